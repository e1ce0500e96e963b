// The driver object calling a host in another process: the stand-in host
// served by its own program, started by the automation layer.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "test_kit_fixture.h"
#include "testkit/binary_path.h"
#include "testkit/process_watch.h"
#include "win32/registry.h"

namespace {

using namespace wpkit_test;
using standin_wp::Call;
using standin_wp::WpHost;

using testkit::ProcessEndsWithin;
using testkit::ProcessRuns;

// A failed ASSERT leaves only this function, which has to return void for it, so the calling test
// runs on and fails at CreateDispatch instead.
void SetClasses(const std::string& key, const std::string& value) {
    // The length leaves out the terminating zero, as RegSetValue expects for REG_SZ.
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
}

std::string ClassText() {
    OLECHAR text[39];
    (void)StringFromGUID2(standin_wp::kHostClass, text, 39);  // 39 characters always fit
    std::string out;
    // A GUID in text form is braces, hyphens and hex digits, so cutting each wide character down
    // to a char loses nothing.
    for (const OLECHAR* c = text; *c; ++c) out += static_cast<char>(*c);
    return out;
}

TEST_F(KitTest, CallsAHostInAnotherProcess) {
    std::filesystem::create_directories(File("session/SERVERS"));
    // The link carries the name that the registered server path below has to lead to, though that
    // path is in capitals and ends in .EXE.
    std::filesystem::create_symlink(testkit::BinaryPath("standin_wphost"), File("session/SERVERS/wphost"));
    // CreateDispatch goes from the ProgID to the class ID and from there to LocalServer32, so both
    // keys must be in place before it is called.
    SetClasses(std::string(standin_wp::kHostProgId) + "\\CLSID", ClassText());
    SetClasses("CLSID\\" + ClassText() + "\\LocalServer32", "C:\\SERVERS\\WPHOST.EXE");

    COleDispatchDriver host;
    COleException error(S_OK);
    ASSERT_TRUE(host.CreateDispatch(standin_wp::kHostProgId, &error)) << std::hex << error.m_sc;
    LONG pid = 0;
    host.InvokeHelper(standin_wp::kProcessId, DISPATCH_METHOD, VT_I4, &pid, VTS_NONE);
    // Another process id proves that the calls really cross a process border.
    ASSERT_NE(pid, static_cast<LONG>(getpid()));
    // Starting at -1 means that the 0 checked below must have come from the host.
    LONG scripted = -1;
    host.InvokeHelper(standin_wp::kScript, DISPATCH_METHOD, VT_I4, &scripted, VTS_BSTR,
                      "prefixes \"My\" \"Label\"\n"
                      "database \"DB00000000\xE9\x80\"\n"
                      "field 36 \"Company\"\n"
                      "field 35 \"Phone\" 1\n"
                      "record 7 \"ID0000000001\" 35=\"555 0100\"\n");
    ASSERT_EQ(scripted, 0);
    // An error inside the other process has to come back as a dispatch exception, not just as a
    // bad answer.
    EXPECT_THROW(host.InvokeHelper(standin_wp::kScript, DISPATCH_METHOD, VT_I4, &scripted, VTS_BSTR, "nonsense"),
                 COleDispatchException);

    // The host hands the driver its interface, as it does in real life.
    LONG r = -9;
    BSTR name = ole::AllocAnsi("Zel");
    client_.InvokeHelper(WPDDISP_INITDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_DISPATCH VTS_I4 VTS_PBSTR,
                         host.m_lpDispatch, DRVFLAG_CUTHISTORY, &name);
    SysFreeString(name);
    ASSERT_EQ(r, 0);
    client_.InvokeHelper(WPDDISP_UPDATEFIELDIDTONAMEMAP, DISPATCH_METHOD, VT_I4, &r, VTS_I4, 0);
    ASSERT_EQ(r, 0);
    // Two fields were scripted; the log below shows three GetNextField calls, the last of which
    // finds the end of the list.
    ASSERT_EQ(driver_->GetFieldCount(), 2);
    EXPECT_STREQ(driver_->GetFieldName(0), "Company");

    char id[WPD_ID_SIZE];
    driver_->GetDatabaseID(id);
    EXPECT_EQ(IdText(id), "DB00000000\xE9\x80");  // bytes, not text, on the way
    std::string value;
    // The "Label:" prefix asks for the field's label, so the answer is its name and not the
    // record's value.
    EXPECT_EQ(driver_->GetFieldValue(7, "Label:Phone", value), 0);
    EXPECT_EQ(value, "Phone");
    EXPECT_EQ(driver_->GetFieldValue(7, "Phone", value), 0);
    EXPECT_EQ(value, "555 0100");
    driver_->SetSingleFaxFlag(true);

    BSTR log = nullptr;
    host.InvokeHelper(standin_wp::kCallLog, DISPATCH_METHOD, VT_BSTR, &log, VTS_NONE);
    // The host's memory is out of reach here, so its call log travels as one string and is split
    // up again.
    const std::vector<Call> calls = WpHost::ParseCalls(ole::ToAnsi(log));
    SysFreeString(log);
    std::vector<std::string> methods;
    for (const Call& c : calls) methods.push_back(c.method);
    EXPECT_EQ(methods, (std::vector<std::string>{"GetMyRecordPrefix", "GetFieldLabelPrefix", "OpenFieldList",
                                                 "GetNextField", "GetNextField", "GetNextField", "CloseFieldList",
                                                 "GetDatabaseID", "GetFieldValue", "GetFieldValue", "SetDriverFlags"}));
    EXPECT_EQ(calls[7].args, std::vector<std::string>{"[13]            \\0"});
    // Field 35 with the top bit set, -2147483613 as a LONG, is how the request for a label reaches
    // the host.
    EXPECT_EQ(calls[8].args, (std::vector<std::string>{"7", std::to_string(static_cast<LONG>(35 | 0x80000000u)), ""}));
    // 18 is 0x12: the cut-history flag 0x02 from the start and the single-fax bit 0x10 added to
    // it.
    EXPECT_EQ(calls.back().args, std::vector<std::string>{"18"});

    // The driver lets the host go at its close; the server ends once the
    // test has let go too.
    EXPECT_EQ(driver_->wpdCloseDriver(), 0);
    host.ReleaseDispatch();
    EXPECT_TRUE(ProcessEndsWithin(static_cast<pid_t>(pid), 10000));
    // A server that outlives the wait is killed, so that a failed test leaves no process behind.
    if (ProcessRuns(static_cast<pid_t>(pid))) kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace
