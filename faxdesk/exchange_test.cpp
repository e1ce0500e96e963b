// Faxes through the stand-in Simple MAPI library: the message, its
// recipients and attachments as the library receives them, the logon by
// profile, the results, and the library let go at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "faxdesk/exchange.h"
#include "faxdesk/manager.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "win32/registry.h"
#include "win32/session.h"

namespace {

namespace fs = std::filesystem;

class FaxExchange : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // The variable is set before InstallMapi, which asks win32 for the session's Windows
        // folder.
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        InstallMapi("full");
    }
    void TearDown() override { unsetenv("COMPANION_SESSION"); }
    void InstallMapi(const char* variant) {
        const std::string link = win32::SessionWindowsFolder() + "/MAPI32.DLL";
        // Creating a symlink throws when the name is taken, so an earlier variant is removed
        // first. Removing a name that does not exist is no error, which lets SetUp use the same
        // path.
        fs::remove(link);
        fs::create_symlink(testkit::BinaryPath(std::string("peers/mapi/standin_mapi_") + variant + ".so"), link);
    }
    // A null name creates the key without any value. A failed ASSERT leaves only this helper, so
    // the calling test carries on.
    static void SetUserText(const char* key, const char* name, const char* value) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        if (name) {
            // The size counts the terminating null, as REG_SZ data expects.
            ASSERT_EQ(RegSetValueEx(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                    static_cast<DWORD>(std::strlen(value) + 1)),
                      ERROR_SUCCESS);
        }
        ASSERT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next library call. Opening truncates, so each script replaces the one before.
    static void Script(const std::string& lines) { std::ofstream(win32::SessionPath("mapi/script")) << lines; }
    // Reads the whole log afresh on each call. A log that does not exist yet gives an empty list
    // rather than an error.
    static std::vector<std::string> Log() {
        std::vector<std::string> lines;
        std::ifstream in(win32::SessionPath("mapi/log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(FaxExchange, OneMessageCarriesEveryRecipientAndAttachment) {
    SetUserText("Software\\Microsoft\\Windows Messaging Subsystem\\Profiles", "DefaultProfile", "Office");
    SetUserText("Software\\Valcrest\\Zel\\My Record", "Name", "Pat Sender");
    CFaxRequestExchange request(nullptr);
    EXPECT_STREQ(request.ProfileName(), "Office");
    EXPECT_STREQ(request.SenderName(), "Pat Sender");
    EXPECT_TRUE(request.TakesDocumentFile());
    (void)request.SetParentWindow(reinterpret_cast<HWND>(0x1234));
    ASSERT_TRUE(request.Initialize(0));
    ASSERT_TRUE(request.AddRecipient("Ann", "+44(20)7946-0000"));
    CFaxRecipient bo;
    bo.SetName("Bo");
    bo.SetFaxNumberText("555 1234");
    ASSERT_TRUE(request.AddRecipient(bo));
    ASSERT_TRUE(request.AddDocument("C:\\docs\\letter.tmp", "Letter1.wpa"));
    ASSERT_TRUE(request.AddAttachment("C:\\docs\\price list.txt", nullptr));
    EXPECT_EQ(request.Send(), 0);
    // The window 0x1234 appears as ui=4660. The logon has flags 0 because a profile is named, and
    // the send has flags 8, MAPI_DIALOG, because the dialog is on unless switched off. Ann's
    // number comes out in display form while Bo's text stays as given, and the attachment without
    // a display name takes the last part of its path.
    const std::vector<std::string> expected = {
        "logon ui=4660 profile=\"Office\" password=null flags=0",
        "send session=24149 ui=4660 flags=8 subject=\"Sent from Valcrest Zel\" note=null from=0\"Pat Sender\"",
        "to class=1 name=\"Ann\" address=\"FAX:+44 (20) 7946-0000\"",
        "to class=1 name=\"Bo\" address=\"FAX:555 1234\"",
        "file position=-1 path=\"C:\\docs\\letter.tmp\" name=\"Letter1.wpa\"",
        "file position=-1 path=\"C:\\docs\\price list.txt\" name=\"price list.txt\"",
        "logoff session=24149",
    };
    EXPECT_EQ(Log(), expected);
    // Each send empties the lists.
    EXPECT_EQ(request.RecipientCount(), 0);
    EXPECT_EQ(request.AttachmentCount(), 0);
    // With the lists empty, Send gives 2 before any logon, so the log keeps its seven lines.
    EXPECT_EQ(request.Send(), 2);
    EXPECT_EQ(Log().size(), expected.size());  // nothing sent without recipients
    EXPECT_TRUE(request.Terminate());
}

TEST_F(FaxExchange, WithoutAProfileTheLogonAsksAndFailuresGiveTwo) {
    SetUserText("Software\\Valcrest\\Zel\\My Record", nullptr, nullptr);  // the key without a name
    CFaxRequestExchange request(nullptr);
    EXPECT_STREQ(request.SenderName(), "");
    (void)request.SetShowDialog(FALSE);
    ASSERT_TRUE(request.Initialize(0));
    // The library's 3 must come back as 2, because a 3 from Send itself means out of memory with
    // the lists kept.
    Script("send 3\n");
    EXPECT_EQ(request.Fax("Ann", "555 1234", "C:\\a.tmp", "a.wpa"), 2);
    // Without a profile the name is passed as null and flags=1, MAPI_LOGON_UI, lets the library
    // ask the user.
    EXPECT_EQ(Log().front(), "logon ui=0 profile=null password=null flags=1");
    EXPECT_EQ(Log().at(1).substr(0, 36), "send session=24149 ui=0 flags=0 subj");
    EXPECT_NE(Log().at(1).find(" from=0\"\""), std::string::npos);  // an originator without a name
    // A failed send empties the list too, so the next Fax does not send to Ann twice.
    EXPECT_EQ(request.RecipientCount(), 0);

    Script("logon 1\n");
    const size_t before = Log().size();
    EXPECT_EQ(request.Fax("Ann", "555 1234", "C:\\a.tmp", "a.wpa"), 2);
    // Exactly one more line also shows that no logoff follows a logon that was refused.
    EXPECT_EQ(Log().size(), before + 1);  // the refused logon, nothing sent
    EXPECT_TRUE(request.Terminate());
}

TEST_F(FaxExchange, AMissingLibraryOrEntryFailsInitializeAndTerminateLetsItAllGo) {
    fs::remove(win32::SessionWindowsFolder() + "/MAPI32.DLL");
    {
        // The scope destroys this request before another variant is linked in its place.
        CFaxRequestExchange request(nullptr);
        EXPECT_FALSE(request.Initialize(0));
        EXPECT_EQ(request.Fax("Ann", "555", "C:\\a.tmp", nullptr), 2);
    }
    InstallMapi("partial");
    {
        CFaxRequestExchange request(nullptr);
        EXPECT_FALSE(request.Initialize(0));
    }
    InstallMapi("full");
    CFaxRequestExchange request(nullptr);
    ASSERT_TRUE(request.Initialize(0));
    ASSERT_TRUE(request.AddRecipient("Ann", "555"));
    EXPECT_TRUE(request.Terminate());
    EXPECT_EQ(request.RecipientCount(), 0);
    // The entries went with the library: a send after Terminate fails, it
    // does not call into unloaded code.
    ASSERT_TRUE(request.AddRecipient("Ann", "555"));
    // The recipient was added again so that this 2 comes from the unbound entries and not from an
    // empty list.
    EXPECT_EQ(request.Send(), 2);
    EXPECT_TRUE(Log().empty());
}

TEST_F(FaxExchange, OfferedWhenTheManagerListsTheMicrosoftFaxDriver) {
    CFaxManager manager;
    CFaxRequestExchange request(&manager);
    EXPECT_FALSE(request.IsAvailable());
    std::ofstream(win32::SessionPath("spooler/printers")) << "Microsoft Fax\tmicrosoft fax driver\tFAX:\t0\n";
    const int kind = BedrockSetSystemKind(2);  // the spooler's printers
    // The result is kept and checked only after the system kind is restored, since a failing
    // ASSERT here would leave the test with the kind still changed.
    const BOOL listed = manager.EnumeratePrinters();
    (void)BedrockSetSystemKind(kind);  // answers 2, set just above
    ASSERT_TRUE(listed);
    // The printer line spells the driver in lower case, and the manager compares driver names
    // without regard to case.
    EXPECT_TRUE(request.IsAvailable());
    EXPECT_STREQ(request.GetDevice(), "Microsoft Fax");
    // This is the request's own driver text, not the driver name listed by the spooler.
    EXPECT_STREQ(request.GetDriver(), "WPSUNI.DRV");
    EXPECT_STREQ(request.GetPort(), "FAX:");
}

}  // namespace
