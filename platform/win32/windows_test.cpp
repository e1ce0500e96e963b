// Windows, posted and sent messages, timers and broadcasts within a process
// and between processes of a session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "win32/windows.h"

namespace {

using win32_test::SessionTest;
using Win32Windows = SessionTest;

// Runs the helper program win32_window_child and drives it over Send, one text command and one
// text answer at a time. Its windows belong to another process and thread, so what the tests do to
// them has to cross the process boundary. Send returns once the answer is there, which is why
// tests that need the child to pump while they work call it from a second thread.
class WindowChild : public testkit::ChildProcess {
public:
    WindowChild() : testkit::ChildProcess(testkit::BinaryPath("win32_window_child")) {}
    // The child answers with the handle as a decimal number. Any answer that does not start with a
    // number makes stoull throw, which fails the test at this point.
    HWND Window(const std::string& cls, const std::string& title) {
        std::string answer = Send("window " + cls + " " + title);
        return reinterpret_cast<HWND>(std::stoull(answer));
    }
};

// Writes a handle in decimal, the form the child's commands take and the form in which its answers
// name handles.
std::string Number(HWND w) { return std::to_string(reinterpret_cast<uintptr_t>(w)); }

// What the test's own windows received.
std::vector<std::string> g_seen;

// 0x502 answers wParam * 10; 0x500 answers wParam + lParam; WM_CLOSE ends the loop.
LRESULT TestProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Must stand before the WM_USER test below: this message lies under WM_USER and would
    // otherwise go to DefWindowProc unrecorded. lParam is read as a C string, so a sender has to
    // pass one.
    if (m == WM_WININICHANGE) {
        g_seen.push_back(std::string("ini:") + reinterpret_cast<const char*>(lp));
        return 0;
    }
    if (m == WM_CLOSE) {
        // Destroying the window does not by itself end a message loop; the posted quit makes the
        // thread's GetMessage return 0.
        DestroyWindow(w);
        PostQuitMessage(0);
        return 0;
    }
    // Keeps system messages, such as those sent during creation, out of g_seen, so tests can
    // compare the whole list exactly.
    if (m < WM_USER) return DefWindowProc(w, m, wp, lp);
    // All three numbers are written in decimal: 0x464 with 7 and 8 becomes "1124:7:8". The child's
    // pump answers use hex for the message number instead.
    g_seen.push_back(std::to_string(m) + ":" + std::to_string(wp) + ":" + std::to_string(lp));
    if (m == 0x502) return static_cast<LRESULT>(wp) * 10;
    if (m == 0x500) return static_cast<LRESULT>(wp) + lp;
    return 0;
}

// Creates a window owned by the calling thread, so its messages arrive in that thread's queue. The
// class is registered on first use and then found again, since several tests may run in one
// process. g_seen is emptied on each call, so check what an earlier window received before calling
// this again. The caller ends the window.
HWND OwnWindow(const char* title = "own") {
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, "TestWindow", &existing)) {
        WNDCLASS wc{};
        wc.lpfnWndProc = TestProc;
        wc.lpszClassName = "TestWindow";
        EXPECT_NE(RegisterClass(&wc), 0);
    }
    g_seen.clear();
    HWND w =
        CreateWindowEx(0, "TestWindow", title, WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr) << GetLastError();
    return w;
}

// Collects the top-level windows from front to back; tests rely on that order. The callback has no
// captures because it must convert to a plain function pointer, so the vector travels through the
// LPARAM. Returning TRUE keeps the enumeration going.
std::vector<HWND> Enumerate() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND w, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST_F(Win32Windows, AnotherProcessFindsHiddenWindowsByClassTitleAndEnumeration) {
    WindowChild a;
    const std::string title = "414243444546474849505152";
    HWND first = a.Window("wordsteer", title);
    HWND second = a.Window("wordsteer", "202020202020202020202020");
    ASSERT_NE(first, nullptr);
    EXPECT_LE(reinterpret_cast<uintptr_t>(first), 0xFFFFu) << "handles fit 16 bits";
    EXPECT_NE(first, second);
    EXPECT_EQ(FindWindow("wordsteer", title.c_str()), first);
    EXPECT_EQ(FindWindow("WordSteer", nullptr), second) << "the newest first, classes without regard to case";
    EXPECT_EQ(FindWindow("perfsteer", nullptr), nullptr);
    EXPECT_EQ(Enumerate(), (std::vector<HWND>{second, first}));

    char buf[256];
    EXPECT_EQ(GetClassName(first, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "wordsteer");
    EXPECT_EQ(GetWindowText(first, buf, 255), 24);
    EXPECT_EQ(buf, title);
    // The size counts the terminator: 5 leaves room for four characters of the 24, "4142".
    EXPECT_EQ(GetWindowText(first, buf, 5), 4);
    EXPECT_STREQ(buf, "4142");
    EXPECT_FALSE(IsWindowVisible(first));
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(first, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(a.pid()));
    EXPECT_EQ(std::to_string(tid), a.Send("thread"));
    std::vector<HWND> of_thread;
    EXPECT_TRUE(EnumThreadWindows(
        tid,
        [](HWND w, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&of_thread)));
    EXPECT_EQ(of_thread, (std::vector<HWND>{second, first}));
    // The callback returns TRUE, so the FALSE here comes from this thread having no windows.
    EXPECT_FALSE(EnumThreadWindows(
        GetCurrentThreadId(), [](HWND, LPARAM) { return TRUE; }, 0));

    // Visibility and the order change from any process.
    EXPECT_FALSE(ShowWindow(first, SW_SHOWNA));
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_FALSE(IsIconic(first));
    // ShowWindow returns whether the window was visible before, not whether it succeeded. A
    // minimized window still counts as visible, so the restore and the hide below also get TRUE.
    EXPECT_TRUE(ShowWindow(first, SW_SHOWMINNOACTIVE));
    EXPECT_TRUE(IsIconic(first));
    EXPECT_TRUE(ShowWindow(first, SW_RESTORE));
    EXPECT_FALSE(IsIconic(first));
    EXPECT_TRUE(ShowWindow(first, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(first));
    // Brings the hidden window to the front, which swaps the enumeration order and makes a search
    // by class alone answer first instead of second.
    EXPECT_TRUE(SetForegroundWindow(first));
    EXPECT_EQ(GetForegroundWindow(), first);
    EXPECT_EQ(Enumerate(), (std::vector<HWND>{first, second}));
    EXPECT_EQ(FindWindow("wordsteer", nullptr), first);
    // Only the owner destroys a window.
    EXPECT_FALSE(DestroyWindow(first));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(first));
}

TEST_F(Win32Windows, IsWindowTurnsFalseWhenTheOwnerIsKilled) {
    WindowChild a;
    HWND w = a.Window("wordsteer", "202020202020202020202020");
    ASSERT_TRUE(IsWindow(w));
    // Nobody calls DestroyWindow for w. The owner's death alone must make the handle stale, and
    // lookup, enumeration, posting and sending must all agree on it.
    a.Kill();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(FindWindow("wordsteer", nullptr), nullptr);
    EXPECT_TRUE(Enumerate().empty());
    EXPECT_FALSE(PostMessage(w, WM_USER + 100, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A live child window answers 0x500 with the sum, here 3, so 0 shows that nothing was
    // delivered.
    EXPECT_EQ(SendMessage(w, 0x500, 1, 2), 0);
    // Starts non-empty so the check below proves that a failed GetWindowText still writes an empty
    // string.
    char buf[8] = "x";
    EXPECT_EQ(GetWindowText(w, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // A fresh window does not take the dead one's handle back.
    HWND own = OwnWindow();
    EXPECT_NE(own, w);
    EXPECT_TRUE(DestroyWindow(own));
    EXPECT_FALSE(IsWindow(own));
}

TEST_F(Win32Windows, ChangesAnotherProcessMakesAreSeenAtOnce) {
    WindowChild a;
    HWND w = a.Window("wordsteer", "414243");
    // Each change leaves a table of the same size, quicker than the file
    // system's clock may tick; none may be missed by what this process keeps.
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(IsWindowVisible(w));
        // The child passes back ShowWindow's result, the visibility before the call: "0" when
        // showing the hidden window, "1" when hiding it again. The check at the top of the next
        // round covers the hide.
        EXPECT_EQ(a.Send("show " + Number(w) + " " + std::to_string(SW_SHOWNA)), "0");
        EXPECT_TRUE(IsWindowVisible(w)) << i;
        EXPECT_EQ(a.Send("show " + Number(w) + " " + std::to_string(SW_HIDE)), "1");
    }
    EXPECT_FALSE(IsWindowVisible(w));
    HWND second = a.Window("wordsteer", "444546");
    EXPECT_EQ(FindWindow("wordsteer", nullptr), second);
}

TEST_F(Win32Windows, PostsBetweenProcessesArriveInOrder) {
    WindowChild a;
    HWND w = a.Window("wordsteer", "414243");
    HWND found = FindWindow("wordsteer", "414243");
    ASSERT_EQ(found, w);
    // The child is busy meanwhile: its queue keeps them.
    std::string want;
    // Ten messages, 0x464 to 0x46D, matching the "pump 10" below. The negative lParam checks that
    // the sign survives the trip between processes.
    for (UINT m = 0x464; m <= 0x46D; ++m) {
        ASSERT_TRUE(PostMessage(found, m, m - 0x464, -static_cast<LPARAM>(m))) << GetLastError();
        char entry[40];
        // Builds the child's answer format, with the message in hex: the first entry is
        // "464:0:-1124", the second " 465:1:-1125".
        std::snprintf(entry, sizeof entry, "%s%x:%u:%d", want.empty() ? "" : " ", m, m - 0x464, -static_cast<int>(m));
        want += entry;
    }
    EXPECT_EQ(a.Send("pump 10"), want);

    // The other way: the child posts to this thread's window.
    HWND own = OwnWindow();
    EXPECT_EQ(a.Send("post " + Number(own) + " 0x464 7 8"), "ok");
    EXPECT_EQ(a.Send("post " + Number(own) + " 0x465 9 10"), "ok");
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.hwnd, own);
    EXPECT_EQ(m.message, 0x464u);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, 8);
    DispatchMessage(&m);
    // GetMessage just fetches; the procedure runs from DispatchMessage. The second message is
    // fetched but not dispatched, so it would not show up in g_seen.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"1124:7:8"}));
    ASSERT_TRUE(GetMessage(&m, own, 0, 0));
    EXPECT_EQ(m.message, 0x465u);
    DestroyWindow(own);
}

TEST_F(Win32Windows, PeekMessageLooksWithAndWithoutRemovingAndFilters) {
    HWND own = OwnWindow();
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PostMessage(own, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessage(own, WM_USER + 2, 2, 0));
    ASSERT_TRUE(PostMessage(nullptr, WM_USER + 3, 3, 0));  // to the thread
    // PM_NOREMOVE leaves message +1 in the queue, where the peek for own finds it again further
    // down.
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    // The range skips the older +1 without disturbing it.
    EXPECT_TRUE(PeekMessage(&m, nullptr, WM_USER + 2, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2);
    // A window of -1 selects messages posted to the thread itself, so +3 comes out although +1 for
    // own is older.
    EXPECT_TRUE(PeekMessage(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 3);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_TRUE(PeekMessage(&m, own, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    // WM_QUIT comes after what is already waiting, and GetMessage answers 0.
    ASSERT_TRUE(PostMessage(own, WM_USER + 4, 0, 0));
    PostQuitMessage(5);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 4);
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 5u);
    // A send to the thread's own window is a call.
    EXPECT_EQ(SendMessage(own, 0x500, 30, 12), 42);
    DestroyWindow(own);
}

TEST_F(Win32Windows, MsgWaitForDescriptorEndsForTheDescriptorOrAMessage) {
    HWND own = OwnWindow();
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Neither source is ready, so the wait runs out. Otherwise WAIT_OBJECT_0 stands for the
    // descriptor and WAIT_OBJECT_0 + 1 for a message.
    EXPECT_EQ(win32::MsgWaitForDescriptor(pipe_fds[0], 30), WAIT_TIMEOUT);
    // A message already waiting ends the wait at once and stays in the queue.
    ASSERT_TRUE(PostMessage(own, WM_USER + 7, 0, 0));
    EXPECT_EQ(win32::MsgWaitForDescriptor(pipe_fds[0], INFINITE), WAIT_OBJECT_0 + 1);
    MSG m;
    // The message has to be taken out before the next wait, which would otherwise end at once and
    // prove nothing about waking up.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 7);
    // What arrives while the thread waits wakes it: a post from another
    // thread, then the descriptor becoming readable.
    std::thread poster([own] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessage(own, WM_USER + 8, 0, 0);
    });
    EXPECT_EQ(win32::MsgWaitForDescriptor(pipe_fds[0], INFINITE), WAIT_OBJECT_0 + 1);
    poster.join();
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 8);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(write(pipe_fds[1], "x", 1), 1);
    });
    EXPECT_EQ(win32::MsgWaitForDescriptor(pipe_fds[0], INFINITE), WAIT_OBJECT_0);
    writer.join();
    // The byte is still unread, but waiting on a descriptor does not register it as a message
    // source as WatchDescriptor does.
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(win32::MsgWaitForDescriptor(-1, 0), WAIT_FAILED);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    DestroyWindow(own);
}

TEST_F(Win32Windows, AWatchedDescriptorComesAsAMessageWhileReadable) {
    HWND own = OwnWindow();
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_TRUE(win32::WatchDescriptor(pipe_fds[0], own, WM_USER + 9));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(write(pipe_fds[1], "ab", 2), 2);
    // Posted messages come first; the descriptor comes at every look until read.
    ASSERT_TRUE(PostMessage(own, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    // PM_REMOVE does not use the message up: it reflects the state of the pipe and returns for as
    // long as bytes are unread.
    for (int look = 0; look < 2; ++look) {
        ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << look;
        EXPECT_EQ(m.message, WM_USER + 9);
        EXPECT_EQ(m.hwnd, own);
        EXPECT_EQ(m.wParam, static_cast<WPARAM>(pipe_fds[0]));
    }
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_USER + 10, WM_USER + 20, PM_REMOVE));  // filtered out
    char got[2];
    // Takes both bytes, so the pipe is no longer readable and the messages stop.
    ASSERT_EQ(read(pipe_fds[0], got, 2), 2);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    // GetMessage wakes for it.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(write(pipe_fds[1], "c", 1), 1);
    });
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 9);
    writer.join();
    // Ended, the readable descriptor is no message any more.
    ASSERT_TRUE(win32::WatchDescriptor(pipe_fds[0], nullptr, 0));
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    // Closed while watched, it is forgotten.
    ASSERT_TRUE(win32::WatchDescriptor(pipe_fds[0], own, WM_USER + 9));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(own);
}

TEST_F(Win32Windows, SendsBetweenProcessesAreAnsweredWhileTheSenderServesSendsToIt) {
    WindowChild a;
    HWND theirs = a.Window("wordsteer", "41");
    HWND own = OwnWindow();
    // "pump 2" is answered after the child has handled two messages, and those are sent by this
    // thread below. Sending the command from here directly would leave both sides waiting.
    auto pumped = std::async(std::launch::async, [&a] { return a.Send("pump 2"); });
    EXPECT_EQ(SendMessage(theirs, 0x500, 3, 4), 7);
    // The child's procedure sends 0x502 back to us while we wait for its answer.
    EXPECT_EQ(SendMessage(theirs, 0x501, reinterpret_cast<WPARAM>(own), 5), 51);
    // 0x502 is 1282 in decimal. TestProc ran inside the SendMessage above and answered 5 * 10 =
    // 50; the child's final answer was 51. Had this thread not served sends while waiting, each
    // process would have waited for the other.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"1282:5:0"}));
    EXPECT_EQ(pumped.get(), "500:3:4 501:" + Number(own) + ":5");

    // The child sends to a window of a thread of ours that runs a message loop.
    std::promise<HWND> made;
    // The window must be created inside the new thread, since that thread owns it and has to pump
    // for it. The promise hands the handle over once it exists. OwnWindow also empties g_seen, so
    // the check above has to come first.
    std::thread loop([&made] {
        HWND w = OwnWindow("looping");
        made.set_value(w);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
    });
    HWND looping = made.get_future().get();
    EXPECT_EQ(a.Send("send " + Number(looping) + " 0x500 20 22"), "42");
    // TestProc destroys the window and posts the quit, GetMessage returns 0 and the thread can be
    // joined.
    EXPECT_TRUE(PostMessage(looping, WM_CLOSE, 0, 0));
    loop.join();
    EXPECT_FALSE(IsWindow(looping));

    // A send to an owner that ends before it answers gives 0.
    EXPECT_EQ(a.Send("die 300"), "ok");
    // Clears the old code so that the error checked below comes from this send. A live window
    // would have answered 1 + 1 = 2.
    SetLastError(0);
    EXPECT_EQ(SendMessage(theirs, 0x500, 1, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    DestroyWindow(own);
}

TEST_F(Win32Windows, WinIniChangeIsBroadcastToEveryTopLevelWindow) {
    WindowChild a;
    a.Window("wordsteer", "41");
    HWND own = OwnWindow();
    auto pumped = std::async(std::launch::async, [&a] { return a.Send("pump 1"); });
    // Sending waits for the receivers, so the child pumps from the second thread meanwhile. The
    // child reports the text itself: a pointer into this process would mean nothing there, so the
    // string has to be carried across.
    EXPECT_EQ(SendMessage(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("Windows")), 0);
    EXPECT_EQ(pumped.get(), "1a:Windows");
    EXPECT_EQ(g_seen, (std::vector<std::string>{"ini:Windows"}));
    // A post to every window.
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, WM_USER + 9, 1, 2));
    // WM_USER + 9 is 0x409. A post does not wait for the receiver, so here the pump can follow on
    // the same thread.
    EXPECT_EQ(a.Send("pump 1"), "409:1:2");
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, own, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 9);
    DestroyWindow(own);
}

TEST_F(Win32Windows, TimersComeAsTimerMessagesUntilKilled) {
    HWND own = OwnWindow();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SetTimer(own, 7, 30, nullptr), 7u);
    MSG m;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
        EXPECT_EQ(m.message, WM_TIMER);
        EXPECT_EQ(m.hwnd, own);
        EXPECT_EQ(m.wParam, 7u);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Three periods of 30 ms make 90 ms; 85 allows a little for rounding.
    EXPECT_GE(elapsed, std::chrono::milliseconds(85));
    EXPECT_TRUE(KillTimer(own, 7));
    EXPECT_FALSE(KillTimer(own, 7));
    // Longer than one 30 ms period, so a timer that survived KillTimer would be due by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));

    // A windowless timer takes a new id and its procedure runs from DispatchMessage.
    static std::vector<UINT_PTR> fired;
    fired.clear();
    UINT_PTR id = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR timer, DWORD) { fired.push_back(timer); });
    ASSERT_NE(id, 0u);
    // Posted messages come before a timer that is due.
    ASSERT_TRUE(PostMessage(own, WM_USER + 1, 0, 0));
    // Sleeps past the 20 ms period, so timer and posted message are both ready when GetMessage has
    // to choose.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    DispatchMessage(&m);
    EXPECT_EQ(fired, (std::vector<UINT_PTR>{id}));
    EXPECT_TRUE(KillTimer(nullptr, id));
    // A destroyed window's timers end with it.
    EXPECT_EQ(SetTimer(own, 8, 10, nullptr), 8u);
    EXPECT_TRUE(DestroyWindow(own));
    EXPECT_FALSE(KillTimer(own, 8));
}

TEST_F(Win32Windows, WaitForInputIdleWaitsForTheProgramsFirstLookForMessages) {
    // Puts the child program under the name idleprobe into the session's Windows folder, where
    // CreateProcess finds it by its bare name.
    std::filesystem::create_symlink(testkit::BinaryPath("win32_window_child"),
                                    win32::SessionWindowsFolder() + "/idleprobe");
    // A writable array, since CreateProcess takes the command line as a non-const buffer.
    char line[] = "idleprobe 400";
    STARTUPINFO si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) << GetLastError();
    EXPECT_EQ(WaitForInputIdle(pi.hProcess, 50), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForInputIdle(pi.hProcess, 10000), 0u);
    HWND probe = FindWindow("IdleProbe", "ready");
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(PostMessage(probe, WM_CLOSE, 0, 0));
    // The post returns before the other process has acted on it, so this polls for up to 500 * 10
    // ms = 5 s and stops as soon as the window is gone.
    for (int i = 0; i < 500 && IsWindow(probe); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(IsWindow(probe));
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    EXPECT_EQ(WaitForInputIdle(pi.hProcess, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
