// Invoke by DISPID: the order arguments travel in, by-reference results,
// property get and put, dispatch exceptions, and the client's driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ole/dispatch.h"

namespace {

// Records what arrives exactly as it arrives; counts its references.
class Recorder : public IDispatch {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Counts but does not delete: the tests keep recorders on the stack and read them after the
    // driver is done.
    ULONG Release() override {
        ++releases;
        return --refs;
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        last_member = member;
        last_flags = flags;
        // Cleared on each call, so the expectations see the latest call alone.
        types.clear();
        texts.clear();
        for (UINT i = 0; i < params->cArgs; ++i) {
            const VARIANT& v = params->rgvarg[i];
            types.push_back(v.vt);
            // Values are noted as text, so one list can hold mixed types in travelling order.
            // Other types leave an entry in types only.
            if (v.vt == VT_BSTR) texts.push_back(ole::ToAnsi(v.bstrVal));
            if (v.vt == VT_I2) texts.push_back(std::to_string(v.iVal));
            if (v.vt == VT_I4) texts.push_back(std::to_string(v.lVal));
            if (v.vt == VT_BOOL) texts.push_back(std::to_string(v.boolVal));
            if (v.vt == VT_R8) texts.push_back(std::to_string(v.dblVal));
        }
        // Without named arguments the pointer is null and the count 0, which gives an empty range.
        named.assign(params->rgdispidNamedArgs, params->rgdispidNamedArgs + params->cNamedArgs);
        had_result = result != nullptr;
        // Answers a VT_I4 whatever the caller wants, which makes the driver do the conversion when
        // another type is asked for.
        if (result) {
            result->vt = VT_I4;
            result->lVal = 99;
        }
        return S_OK;
    }
    ULONG refs = 1;
    int releases = 0;
    DISPID last_member = -1;
    WORD last_flags = 0;
    std::vector<VARTYPE> types;
    std::vector<std::string> texts;
    std::vector<DISPID> named;
    bool had_result = false;
};

// Drives a recorder instead of a real server, so the expectations describe what the driver puts in
// DISPPARAMS before a server's own reversal could hide a wrong order.
TEST(OleDispatchDriver, ArgumentsTravelLastFirst) {
    Recorder r;
    COleDispatchDriver driver(&r, FALSE);
    // The literal types matter: the driver reads VTS_I4 with va_arg as a LONG, hence LONG{2},
    // while the VTS_I2 argument is read as a plain int.
    driver.InvokeHelper(7, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I2 VTS_I4 VTS_BSTR VTS_BOOL VTS_R8, 1, LONG{2},
                        "three", TRUE, 4.5);
    EXPECT_EQ(r.last_member, 7);
    EXPECT_EQ(r.last_flags, DISPATCH_METHOD);
    EXPECT_EQ(r.types, (std::vector<VARTYPE>{VT_R8, VT_BOOL, VT_BSTR, VT_I4, VT_I2}));
    // TRUE arrives as -1 because the driver turns a BOOL into VARIANT_TRUE; 4.5 has six decimals
    // from std::to_string.
    EXPECT_EQ(r.texts, (std::vector<std::string>{"4.500000", "-1", "three", "2", "1"}));
    EXPECT_TRUE(r.named.empty());
    // VT_EMPTY as return type makes the driver pass a null result pointer.
    EXPECT_FALSE(r.had_result);

    LONG result = 0;
    driver.InvokeHelper(8, DISPATCH_METHOD, VT_I4, &result, VTS_NONE);
    EXPECT_TRUE(r.had_result);
    EXPECT_EQ(result, 99);
    // A number asked for as text is converted.
    BSTR text = nullptr;
    // The recorder returns VT_I4 99, the driver converts it to the BSTR "99", and that text
    // belongs to the test.
    driver.InvokeHelper(8, DISPATCH_METHOD, VT_BSTR, &text, VTS_NONE);
    EXPECT_EQ(ole::ToAnsi(text), "99");
    SysFreeString(text);

    // A property put names its value, the last argument, DISPID_PROPERTYPUT.
    driver.SetProperty(9, VT_BSTR, "value");
    EXPECT_EQ(r.last_flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(r.named, (std::vector<DISPID>{DISPID_PROPERTYPUT}));
    EXPECT_EQ(r.texts, (std::vector<std::string>{"value"}));
}

// Follows the release count through each way a driver can let go of an object: explicit release,
// replacement, detaching, and its destructor with and without auto-release.
TEST(OleDispatchDriver, ReleaseIsSafeTwiceAndAttachReleasesTheOldObject) {
    Recorder first, second;
    {
        COleDispatchDriver driver;
        driver.AttachDispatch(&first);
        driver.ReleaseDispatch();
        // The first release cleared the pointer, so this one returns at once and the count stays
        // at 1.
        driver.ReleaseDispatch();
        EXPECT_EQ(driver.m_lpDispatch, nullptr);
        EXPECT_EQ(first.releases, 1);
        // With no object attached the driver throws E_UNEXPECTED before it builds any arguments.
        EXPECT_THROW(driver.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE), COleException);

        driver.AttachDispatch(&first);
        // Attaching the second object releases the first, its second release in this test.
        driver.AttachDispatch(&second);
        EXPECT_EQ(first.releases, 2);
        EXPECT_EQ(driver.DetachDispatch(), &second);
        // Nothing is released here, as detaching left the driver empty. FALSE then keeps the
        // destructor from releasing the object at the end of the block.
        driver.AttachDispatch(&second, FALSE);
    }
    // Neither the detached object nor the one attached without auto-release was released.
    EXPECT_EQ(second.releases, 0);
    { COleDispatchDriver driver(&second); }
    EXPECT_EQ(second.releases, 1);
}

// A server from a dispatch map.
class TestServer : public ole::DispatchObject {
public:
    // The constructor and destructor are private, so a server can only be made on the heap, where
    // Release may delete it. It starts with one reference, which belongs to the caller.
    static TestServer* Make(int* deleted) { return new TestServer(deleted); }
    std::string name = "first";

private:
    explicit TestServer(int* deleted) : deleted_(deleted) {
        // 1: Subtract(a, b), the order visible in the result.
        Method(1, {VT_I4, VT_I4}, [](const ole::DispatchArgs& a, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = a.I4(0) - a.I4(1);
        });
        // 2: Fill(text*, count*, flag): results written through the references;
        // the text is reallocated by the callee.
        Method(2, {VT_BSTR | VT_BYREF, VT_I4 | VT_BYREF, VT_BOOL}, [](const ole::DispatchArgs& a, VARIANT*) {
            // The shallow copy in Invoke still holds the caller's own BSTR*, so replacing the text
            // through it changes the variable in the test.
            BSTR* text = a.Arg(0).pbstrVal;
            const std::string grown = ole::ToAnsi(*text) + (a.Bool(2) ? " filled" : " left");
            BSTR fresh = ole::AllocAnsi(grown);
            (void)SysReAllocString(text, fresh);  // small texts always fit
            // SysReAllocString copied the text into a new string, so the temporary is still this
            // handler's to free.
            SysFreeString(fresh);
            *a.Arg(1).plVal = a.I4(1) * 10;
        });
        // The handlers capture this without a reference. They are stored in the server itself, so
        // they cannot outlive it, and a counted reference would keep it alive for good.
        Property(
            3, VT_BSTR,
            [this](const ole::DispatchArgs&, VARIANT* r) {
                r->vt = VT_BSTR;
                // The BSTR moves through Invoke's result to whoever asked for the property, so a
                // fresh one is made for each get.
                r->bstrVal = ole::AllocAnsi(name);
            },
            [this](const ole::DispatchArgs& a, VARIANT*) { name = a.Text(0); });
        Method(4, {}, [](const ole::DispatchArgs&, VARIANT*) {
            throw ole::DispatchError{1001, 0, "Zel Driver", "The database is not open"};
        });
        // 5: Echo(text), any value that converts.
        Method(5, {VT_BSTR}, [](const ole::DispatchArgs& a, VARIANT* r) {
            r->vt = VT_BSTR;
            r->bstrVal = ole::AllocAnsi("<" + a.Text(0) + ">");
        });
        // No put handler, which the table of refused calls relies on for its read-only case.
        Property(6, VT_I4, [](const ole::DispatchArgs&, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = 304;
        });
    }
    // Counts through a pointer into the test, so the int must outlive the server.
    ~TestServer() override { ++*deleted_; }
    int* deleted_;
};

TEST(OleDispatchMap, MethodsPropertiesAndByReferenceResults) {
    int deleted = 0;
    TestServer* server = TestServer::Make(&deleted);
    {
        COleDispatchDriver driver(server);
        LONG diff = 0;
        // Travels as {3, 10}; the server's I4(0) picks the 10 again, so the result is 7. A
        // reversal missing on one side would give -7.
        driver.InvokeHelper(1, DISPATCH_METHOD, VT_I4, &diff, VTS_I4 VTS_I4, LONG{10}, LONG{3});
        EXPECT_EQ(diff, 7);

        // The byte above 0x7F checks that text survives the way from ANSI to BSTR and back.
        BSTR text = ole::AllocAnsi("caf\xe9");
        LONG count = 4;
        // text and count go by reference and the flag by value. The handler turns 4 into 40 and
        // appends " filled" because the flag is true.
        driver.InvokeHelper(2, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_PBSTR VTS_PI4 VTS_BOOL, &text, &count, TRUE);
        EXPECT_EQ(ole::ToAnsi(text), "caf\xe9 filled");
        EXPECT_EQ(count, 40);
        SysFreeString(text);

        BSTR name = nullptr;
        driver.GetProperty(3, VT_BSTR, &name);
        EXPECT_EQ(ole::ToAnsi(name), "first");
        SysFreeString(name);
        driver.SetProperty(3, VT_BSTR, "second \x80");
        EXPECT_EQ(server->name, "second \x80");
        // A text parameter takes a number, converted.
        driver.SetProperty(3, VT_I4, LONG{12});
        // The put sent a VT_I4, but the property is declared VT_BSTR, so Invoke converted it and
        // the handler saw the text "12".
        EXPECT_EQ(server->name, "12");

        BSTR echoed = nullptr;
        // TRUE travels as VARIANT_TRUE, whose number is -1, and the conversion to text gives "-1"
        // inside the handler's brackets.
        driver.InvokeHelper(5, DISPATCH_METHOD, VT_BSTR, &echoed, VTS_BOOL, TRUE);
        EXPECT_EQ(ole::ToAnsi(echoed), "<-1>");
        SysFreeString(echoed);

        LONG version = 0;
        driver.GetProperty(6, VT_I4, &version);
        EXPECT_EQ(version, 304);
        EXPECT_EQ(deleted, 0);
    }
    // The driver held the only reference.
    EXPECT_EQ(deleted, 1);
}

TEST(OleDispatchMap, DispatchExceptionsReachTheClient) {
    // Declared before the driver, so it is destroyed after it: the driver's destructor deletes the
    // server, which writes here.
    int deleted = 0;
    COleDispatchDriver driver(TestServer::Make(&deleted));
    try {
        driver.InvokeHelper(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE);
        FAIL() << "no exception";
    } catch (const COleDispatchException& e) {
        // The code, source and description cross as EXCEPINFO fields and come back as members of
        // the client's exception.
        EXPECT_EQ(e.m_wCode, 1001);
        EXPECT_EQ(e.m_strSource, "Zel Driver");
        EXPECT_EQ(e.m_strDescription, "The database is not open");
    }
    try {
        // One argument for a method that declares two. No handler runs, so the failure arrives as
        // a plain result code in m_sc.
        driver.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4, LONG{1});
        FAIL() << "no exception";
    } catch (const COleException& e) {
        EXPECT_EQ(e.m_sc, DISP_E_BADPARAMCOUNT);
    }
}

// Calls Invoke directly, without the driver, because the driver could not send some of these
// blocks, such as a put without its named argument.
TEST(OleDispatchMap, RefusedCallsAnswerTheirResults) {
    int deleted = 0;
    TestServer* server = TestServer::Make(&deleted);
    // Three elements, as many as the longest case in the table uses.
    VARIANT args[3];
    for (VARIANT& v : args) VariantInit(&v);
    DISPID put = DISPID_PROPERTYPUT;
    struct Case {
        const char* name;
        DISPID member;
        WORD flags;
        std::vector<VARTYPE> types;  // as they travel, last argument first
        bool named_put;
        HRESULT expected;
        // An index into types, compared only for type mismatches. In {VT_I4, VT_BSTR} the text is
        // the first parameter, so the index is 1.
        UINT arg_err;
    };
    const Case cases[] = {
        {"unknown member", 77, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND, 0},
        {"too many", 1, DISPATCH_METHOD, {VT_I4, VT_I4, VT_I4}, false, DISP_E_BADPARAMCOUNT, 0},
        {"second of two is text", 1, DISPATCH_METHOD, {VT_BSTR, VT_I4}, false, DISP_E_TYPEMISMATCH, 0},
        {"first of two is text", 1, DISPATCH_METHOD, {VT_I4, VT_BSTR}, false, DISP_E_TYPEMISMATCH, 1},
        {"by value for by reference",
         2,
         DISPATCH_METHOD,
         {VT_BOOL, VT_I4, VT_BSTR | VT_BYREF},
         false,
         DISP_E_TYPEMISMATCH,
         1},
        {"put on a method", 1, DISPATCH_PROPERTYPUT, {VT_I4, VT_I4}, true, DISP_E_MEMBERNOTFOUND, 0},
        {"put of a read-only property", 6, DISPATCH_PROPERTYPUT, {VT_I4}, true, DISP_E_MEMBERNOTFOUND, 0},
        {"put without its name", 3, DISPATCH_PROPERTYPUT, {VT_I4}, false, DISP_E_PARAMNOTFOUND, 0},
        {"get with a named argument", 3, DISPATCH_PROPERTYGET, {VT_I4}, true, DISP_E_NONAMEDARGS, 0},
        {"method call of a property", 6, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND, 0},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.types.size(); ++i) {
            VariantInit(&args[i]);
            // Only the type is set for most entries. That is enough, since these calls are refused
            // before a value or a by-reference pointer is read.
            args[i].vt = c.types[i];
            if (c.types[i] == VT_BSTR) args[i].bstrVal = nullptr;  // the null text
        }
        DISPPARAMS params = {args, c.named_put ? &put : nullptr, static_cast<UINT>(c.types.size()),
                             c.named_put ? 1u : 0u};
        VARIANT result;
        VariantInit(&result);
        // A value no case expects, so a mismatch that failed to report its index would show.
        UINT arg_err = 555;
        EXPECT_EQ(server->Invoke(c.member, IID_NULL, 0, c.flags, &params, &result, nullptr, &arg_err), c.expected)
            << c.name;
        if (c.expected == DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(arg_err, c.arg_err) << c.name;
        }
        // A refused call must leave the caller's result as it was.
        EXPECT_EQ(result.vt, VT_EMPTY) << c.name;
    }
    // The exception's text goes to the caller's EXCEPINFO.
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXCEPINFO excep = {};
    // The null result and the null arg_err are both allowed; Invoke checks each before writing.
    EXPECT_EQ(server->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &excep, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(ole::ToAnsi(excep.bstrDescription), "The database is not open");
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    // Drops the one reference Make gave out. Reaching 0 shows that none of the calls above kept
    // another.
    EXPECT_EQ(server->Release(), 0u);
    EXPECT_EQ(deleted, 1);
}

}  // namespace
