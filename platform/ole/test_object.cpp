// The test server's object (see test_object.h).
#include "test_object.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "win32/windows.h"

namespace ole_test {

namespace {

// Builds the test server's automation object from lambdas that the constructor registers under the
// header's DISPIDs, and the factory that makes such objects. What outlasts a call sits in
// process-wide variables: the shared number, the held object with its text, and the pair through
// which WindowProc tells Relay that the awaited message came. A window that is never shown ties
// this to the message loop. A client first hands over an object to hold, then a text; the posted
// message lets WindowProc call the held object from the loop instead of inside the client's call.
constexpr UINT kCallHeld = WM_USER + 50;
constexpr const char* kWindowClass = "OleTestServerWindow";

LONG g_shared = 0;
IDispatch* g_held = nullptr;
std::string g_held_text;
UINT g_awaited = 0;
bool g_arrived = false;
int g_objects = 0;

void CallHeld() {
    if (g_held == nullptr) return;
    // FALSE keeps the driver from releasing the object when it goes out of scope: the reference
    // belongs to g_held, which later calls use again.
    COleDispatchDriver held(g_held, FALSE);
    try {
        held.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, g_held_text.c_str());
    } catch (const COleException&) {
        // The holder may have gone; nobody waits for this call's answer.
    }
}

LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kCallHeld) {
        CallHeld();
        return 0;
    }
    // Zero means that no relay is waiting. Without that test WM_NULL, whose number is 0, would
    // count as an answer.
    if (g_awaited != 0 && message == g_awaited) {
        g_arrived = true;
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

HWND Window() {
    static HWND window = nullptr;
    static std::string session;
    // A test process moves from session to session.
    const std::string now = std::getenv("COMPANION_SESSION") ? std::getenv("COMPANION_SESSION") : "";
    if (window && session == now && IsWindow(window)) return window;
    WNDCLASS existing;
    // The class is looked up whenever a window is made, not remembered in a flag, so it is
    // registered again wherever the lookup does not find it.
    if (!GetClassInfo(nullptr, kWindowClass, &existing)) {
        WNDCLASS c{};
        c.lpfnWndProc = WindowProc;
        c.lpszClassName = kWindowClass;
        (void)RegisterClass(&c);  // a failure shows as no window below
    }
    window = CreateWindowEx(0, kWindowClass, "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    session = now;
    return window;
}

// Posts the message and serves messages until the answer comes or 10 s pass.
bool Relay(HWND to, UINT message) {
    HWND own = Window();
    // For message 1024 the answer is 1025. Both variables are reset before the loop, since a true
    // left over from an earlier relay would end the wait at once.
    g_awaited = message + 1;
    g_arrived = false;
    if (!PostMessage(to, message, reinterpret_cast<WPARAM>(own), 0)) return false;
    constexpr UINT_PTR kGiveUp = 77;
    (void)SetTimer(own, kGiveUp, 10000, nullptr);
    MSG m;
    // The null window takes in messages for every window of this thread, so other work goes on
    // during the wait. WM_QUIT (0) and an error (-1) end the loop as well, and the answer is then
    // false.
    while (!g_arrived && GetMessage(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER && m.hwnd == own && m.wParam == kGiveUp) break;
        (void)DispatchMessage(&m);
    }
    (void)KillTimer(own, kGiveUp);  // done with, whether it fired or not
    g_awaited = 0;
    return g_arrived;
}

// VARIANT_TRUE is -1, so a C++ true stored directly would give 1 instead.
void SetBool(VARIANT* r, bool value) {
    r->vt = VT_BOOL;
    r->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

// The lambdas capture nothing, so the objects differ in no state of their own here. The
// constructor and destructor keep g_objects in step, which is how the last object knows that it
// must release g_held.
class TestObject : public ole::ServerObject {
public:
    TestObject() {
        ++g_objects;
        Property(kPid, VT_I4, [](const ole::DispatchArgs&, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = static_cast<LONG>(getpid());
        });
        Method(kTwice, {VT_I4 | VT_BYREF, VT_BSTR | VT_BYREF}, [](const ole::DispatchArgs& a, VARIANT* r) {
            *a.Arg(0).plVal *= 2;
            // The text is read before the old BSTR is freed, and the caller's pointer then gets
            // the new one. From 21 and "ab" the caller receives 42 and "abab".
            const std::string text = a.Text(1);
            BSTR twice = ole::AllocAnsi(text + text);
            SysFreeString(*a.Arg(1).pbstrVal);
            *a.Arg(1).pbstrVal = twice;
            SetBool(r, true);
        });
        Method(kCallBack, {VT_DISPATCH, VT_BSTR}, [](const ole::DispatchArgs& a, VARIANT* r) {
            // FALSE again: the argument's reference stays with the caller.
            COleDispatchDriver back(a.Dispatch(0), FALSE);
            BSTR answer = nullptr;
            back.InvokeHelper(1, DISPATCH_METHOD, VT_BSTR, &answer, VTS_BSTR, a.Text(1).c_str());
            // The answer BSTR belongs to this side and is freed once its text is copied. An answer
            // "x" becomes "server(x)".
            const std::string text = "server(" + ole::ToAnsi(answer) + ")";
            SysFreeString(answer);
            r->vt = VT_BSTR;
            r->bstrVal = ole::AllocAnsi(text);
        });
        Method(kRelay, {VT_I4, VT_I4}, [](const ole::DispatchArgs& a, VARIANT* r) {
            SetBool(r, Relay(reinterpret_cast<HWND>(static_cast<uintptr_t>(a.I4(0))), static_cast<UINT>(a.I4(1))));
        });
        // _exit runs no destructors or exit handlers, so the held object is not released on this
        // path.
        Method(kDie, {}, [](const ole::DispatchArgs&, VARIANT*) { _exit(9); });
        Property(
            kShared, VT_I4,
            [](const ole::DispatchArgs&, VARIANT* r) {
                r->vt = VT_I4;
                r->lVal = g_shared;
            },
            [](const ole::DispatchArgs& a, VARIANT*) { g_shared = a.I4(0); });
        Method(kFail, {}, [](const ole::DispatchArgs&, VARIANT*) {
            throw ole::DispatchError{1001, static_cast<SCODE>(0x80040201u), "OleTest", "no such record"};
        });
        Method(kEcho, {VT_VARIANT}, [](const ole::DispatchArgs& a, VARIANT* r) { (void)VariantCopy(r, &a.Arg(0)); });
        Method(kHold, {VT_DISPATCH}, [](const ole::DispatchArgs& a, VARIANT*) {
            IDispatch* d = a.Dispatch(0);
            // The new reference comes first, so that holding the same object again cannot drop its
            // last reference in between. A null object just lets go of the old one.
            if (d) d->AddRef();
            if (g_held) (void)g_held->Release();  // the one held before
            g_held = d;
        });
        Method(kCallHeldLater, {VT_BSTR}, [](const ole::DispatchArgs& a, VARIANT*) {
            // There is one text for the process: a second call before the loop runs replaces the
            // first, and both posted messages then send the later text.
            g_held_text = a.Text(0);
            (void)PostMessage(Window(), kCallHeld, 0, 0);
        });
        Method(kChild, {}, [](const ole::DispatchArgs&, VARIANT* r) {
            r->vt = VT_DISPATCH;
            // The child counts in g_objects too, so the held object stays until parent and child
            // are both gone.
            r->pdispVal = new TestObject;
        });
    }
    ~TestObject() override {
        // The last object lets go of what the process held for the clients.
        if (--g_objects == 0 && g_held) {
            // The variable is emptied before the release, so code that runs during it finds no
            // held object.
            IDispatch* held = g_held;
            g_held = nullptr;
            (void)held->Release();  // the held object's process decides what that ends
        }
    }
};

}  // namespace

// The factory is built at the first call, not at program start, and every later call gives the
// same one.
COleObjectFactory& Factory() {
    static COleObjectFactory factory(kServerClass, kServerProgId, [] { return new TestObject; });
    return factory;
}

}  // namespace ole_test
