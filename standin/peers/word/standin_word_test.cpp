// The stand-in Word as the driver tests rely on it: started as Word, it
// serves word.basic objects that log each call with its argument types,
// refuse the wrong ones, fail or die as scripted, and run template macros
// that call a library's export.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ole/factory.h"
#include "standin_word/word_log.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "win32/registry.h"
#include "win32/windows.h"

namespace {

using standin_word::LogLine;

class StandinWordTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        std::filesystem::create_directories(File("session/WINWORD"));
        std::filesystem::create_symlink(testkit::BinaryPath("standin_word"), File("session/WINWORD/WINWORD"));
        std::filesystem::create_symlink(testkit::BinaryPath("standin_word_echo.so"), File("session/ECHO.DLL"));
        OLECHAR text[39];
        (void)StringFromGUID2(standin_word::kWordBasicClass, text, 39);  // 39 characters always fit
        std::string clsid;
        // A GUID's text is plain ASCII, so narrowing each character loses nothing.
        for (const OLECHAR* c = text; *c; ++c) clsid += static_cast<char>(*c);
        // COM finds the server in two steps, from the program name to the class id and from there
        // to the LocalServer32 command line, so both keys are needed.
        Set("Word.Basic\\CLSID", clsid);
        Set("CLSID\\" + clsid + "\\LocalServer32", "C:\\WINWORD\\WINWORD.EXE /Automation");
    }
    void TearDown() override {
        // Released while Word still runs, so the release has a process to go to; killing comes
        // after.
        word_.ReleaseDispatch();
        for (const LogLine& line : standin_word::ReadLog()) {
            // Word stays when its clients go, so it has to be killed. The first word of a "start"
            // line is its process id.
            if (line.kind == "start") kill(static_cast<pid_t>(std::atol(line.words[0].c_str())), SIGKILL);
        }
        unsetenv("COMPANION_SESSION");
    }
    void Set(const std::string& key, const std::string& value) {
        // A failed ASSERT returns from Set only, so SetUp goes on, though the test is marked as
        // failed.
        ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS);
    }
    // Reads the whole log again at each call, so a result holds everything since the test began,
    // in order and without the kind.
    std::vector<std::vector<std::string>> Lines(const std::string& kind) const {
        std::vector<std::vector<std::string>> out;
        for (const LogLine& line : standin_word::ReadLog()) {
            if (line.kind == kind) out.push_back(line.words);
        }
        return out;
    }

    COleDispatchDriver word_;
};

// One Word process serves the whole test, so the order of the steps matters: the log grows,
// add-ins stay loaded, and no document may be open until the check that needs none.
TEST_F(StandinWordTest, ServesWordBasicLogsCallsAndRunsTemplateMacros) {
    std::ofstream(File("session/t.dot")) << "macro Echo\n  call \"C:\\ECHO.DLL\" StandinEcho \"abc\" buffer 16 16\n"
                                            "end\nmacro Broken\n  fail\nend\n"
                                            // Quoted, a text stays a text however it starts.
                                            "macro Quoted\n"
                                            "  call \"C:\\ECHO.DLL\" StandinEcho \"123\" buffer 16 16\n"
                                            "  call \"C:\\ECHO.DLL\" StandinEcho \"-1\" buffer 16 16\n"
                                            "  call \"C:\\ECHO.DLL\" StandinEcho \"0x41A\" buffer 16 16\n"
                                            "  call \"C:\\ECHO.DLL\" StandinEcho \"buffer\" buffer 16 16\n"
                                            "end\n";
    // Own stands in the script and not in the template, so running it shows that script macros are
    // found as well.
    std::ofstream(standin_word::ScriptPath()) << "fail 301\nmacro Own\n  profile \"WIN.INI\" \"Windows\" \"device\"\n"
                                                 "end\n";
    // Created by its class, Word is started as its automation server.
    ASSERT_TRUE(word_.CreateDispatch(standin_word::kWordBasicProgId));
    EXPECT_EQ(Lines("start").size(), 1u);
    EXPECT_NE(FindWindow(standin_word::kMainWindowClass, nullptr), nullptr);

    short index = 0;
    // The first add-in gets number 1. It must be loaded before run is used on the template's
    // macros.
    word_.InvokeHelper(33144, DISPATCH_METHOD, VT_I2, &index, VTS_BSTR VTS_I2, "C:\\t.dot", 1);
    EXPECT_EQ(index, 1);
    auto run = [&](const char* name) {
        word_.InvokeHelper(215, DISPATCH_METHOD, VT_EMPTY, nullptr,
                           VTS_BSTR VTS_BOOL VTS_BOOL VTS_I2 VTS_BOOL VTS_BOOL VTS_BSTR VTS_BSTR VTS_BOOL, name, TRUE,
                           FALSE, 0, FALSE, FALSE, "", "", FALSE);
    };
    run("echo");  // macro names in any case
    // Object number, export, returned length and buffer: the length of abc is 3, and the copy in
    // the buffer shows that the export could write to it.
    EXPECT_EQ(Lines("bridge"), (std::vector<std::vector<std::string>>{{"1", "StandinEcho", "3", "abc"}}));
    run("quoted");
    // The first entry is left from the run before. The lengths 3, 2, 5 and 6 show that the quoted
    // words arrived as texts, not as numbers or as the buffer keyword.
    EXPECT_EQ(Lines("bridge"), (std::vector<std::vector<std::string>>{{"1", "StandinEcho", "3", "abc"},
                                                                      {"1", "StandinEcho", "3", "123"},
                                                                      {"1", "StandinEcho", "2", "-1"},
                                                                      {"1", "StandinEcho", "5", "0x41A"},
                                                                      {"1", "StandinEcho", "6", "buffer"}}));
    run("OWN");
    EXPECT_EQ(Lines("profile").size(), 1u);
    // Broken is found and fails at its step, Missing is found nowhere; the client gets the same
    // kind of exception for both.
    EXPECT_THROW(run("Broken"), COleDispatchException);
    EXPECT_THROW(run("Missing"), COleDispatchException);
    // The script's "fail 301" rule stops this before a document is made, so the next check still
    // finds none open.
    EXPECT_THROW(word_.InvokeHelper(301, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE), COleDispatchException);
    // Without a document, document commands raise as Word's do.
    EXPECT_THROW(word_.InvokeHelper(32786, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, "x"), COleDispatchException);

    // A wrong type or count is refused, and logged as it came.
    try {
        word_.InvokeHelper(79, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I4, "C:\\t.dot", 0);
        ADD_FAILURE() << "a long where a short belongs was taken";
    } catch (const COleException& e) {
        EXPECT_EQ(e.m_sc, DISP_E_TYPEMISMATCH);
    }
    try {
        word_.InvokeHelper(79, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, "C:\\t.dot");
        ADD_FAILURE() << "a call without its short was taken";
    } catch (const COleException& e) {
        EXPECT_EQ(e.m_sc, DISP_E_BADPARAMCOUNT);
    }
    const auto calls = standin_word::ReadCalls();
    ASSERT_GE(calls.size(), 2u);
    // The last call is the one with the missing argument, so the one before it has the wrong type.
    // The first of all is the loading of the template.
    EXPECT_EQ(calls[calls.size() - 2].args, (std::vector<std::string>{"BSTR:C:\\t.dot", "I4:0"}));
    EXPECT_EQ(calls.front().args, (std::vector<std::string>{"BSTR:C:\\t.dot", "I2:1"}));

    // A scripted death ends Word in the middle of the call.
    std::ofstream(standin_word::ScriptPath(), std::ios::trunc) << "die 32769\n";
    // The new script needs no restart, because Word reads it again at each call.
    short answer = 0;
    try {
        word_.InvokeHelper(32769, DISPATCH_METHOD, VT_I2, &answer, VTS_R8, -1.0);
        ADD_FAILURE() << "Word answered";
    } catch (const COleException& e) {
        // The process ended without answering, so the error comes from the broken connection and
        // not from Word.
        EXPECT_EQ(e.m_sc, RPC_E_CALL_FAILED);
    }
    EXPECT_EQ(Lines("die"), (std::vector<std::vector<std::string>>{{"1", "32769"}}));
}

}  // namespace
