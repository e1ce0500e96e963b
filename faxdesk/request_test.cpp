// The request base: the settings every service shares, the one-recipient fax
// made of the service's own steps, the device-names block and the temporary
// copy of a document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "faxdesk/request.h"
#include "testkit/temp_dir.h"
#include "win32/session.h"

namespace {

// A service that records the calls the base makes of it.
class ProbeRequest : public CFaxRequest {
public:
    // A null manager is enough here, as the base constructor just stores it.
    ProbeRequest() : CFaxRequest(nullptr) {
        name_ = "Probe";
        driver_ = "PROBE.DRV";
        device_ = "Probe Device";
        port_ = "PROBE:";
    }
    void SetIdentity(const char* driver, const char* device, const char* port) {
        driver_ = driver;
        device_ = device;
        port_ = port;
    }
    BOOL Initialize(DWORD) override { return TRUE; }
    BOOL Terminate() override { return TRUE; }
    using CFaxRequest::AddRecipient;
    BOOL AddRecipient(const CFaxRecipient& recipient) override {
        // Logged before the answer is given, so a refused call shows up too. The using line above
        // keeps the base's overload for a name and a number visible, which this override would
        // otherwise hide.
        calls.push_back("recipient " + std::string(recipient.GetName()) + " " +
                        std::string(recipient.GetDisplayNumber()));
        return acceptRecipient;
    }
    BOOL AddDocument(const char* path, const char* name) override {
        calls.push_back("document " + std::string(path) + " " + name);
        return acceptDocument;
    }
    BOOL AddAttachment(const char*, const char*) override { return TRUE; }
    int Send() override {
        calls.push_back("send");
        return 0;
    }
    void ClearRecipients() override {}
    void ClearAttachments() override {}
    BOOL SetupPrintInfo(CPrintInfo*) override { return TRUE; }
    BOOL OwnsDdeInstance() const { return ownsDdeInstance_; }
    DWORD Timeout() const { return timeout_; }

    std::vector<std::string> calls;
    BOOL acceptRecipient = TRUE, acceptDocument = TRUE;
};

// Checks the defaults first and then the setters, each of which returns the value it has stored.
TEST(FaxRequest, SettingsAndTheirDefaults) {
    ProbeRequest request;
    EXPECT_EQ(request.Timeout(), 1500u);
    EXPECT_FALSE(request.IsAvailable());
    EXPECT_FALSE(request.TakesDocumentFile());
    EXPECT_EQ(request.GetVersion(), 0u);
    // A nonzero value is stored as TRUE, so 5 comes back as 1.
    EXPECT_EQ(request.SetShowDialog(5), TRUE);
    EXPECT_EQ(request.SetShowDialog(FALSE), FALSE);
    EXPECT_EQ(request.SetTimeout(30000), 30000u);
    // A nonzero instance belongs to the caller; setting 0 hands ownership back to the request.
    EXPECT_EQ(request.SetDdeInstance(77), 77u);
    EXPECT_FALSE(request.OwnsDdeInstance());
    EXPECT_EQ(request.SetDdeInstance(0), 0u);
    EXPECT_TRUE(request.OwnsDdeInstance());
    EXPECT_TRUE(request.IsKindOf(RUNTIME_CLASS(CFaxRequest)));
    // ProbeRequest declares no runtime class of its own, so the base's name is reported.
    EXPECT_STREQ(request.GetRuntimeClass()->m_lpszClassName, "CFaxRequest");
}

TEST(FaxRequest, FaxAddsTheRecipientThenTheDocumentThenSends) {
    struct Case {
        BOOL recipient, document;
        int result;
        std::vector<std::string> calls;
    };
    // The rows are full success, a refused document and a refused recipient. A refusal cuts off
    // the steps after it and gives 2, while the 0 in the first row is simply what the probe's Send
    // returns.
    const Case cases[] = {
        {TRUE, TRUE, 0, {"recipient Ann +1 (415) 555-1212", "document C:\\a.wpa a.wpa", "send"}},
        {TRUE, FALSE, 2, {"recipient Ann +1 (415) 555-1212", "document C:\\a.wpa a.wpa"}},
        {FALSE, TRUE, 2, {"recipient Ann +1 (415) 555-1212"}},
    };
    for (const Case& c : cases) {
        // A new request for each row, so that the log starts empty.
        ProbeRequest request;
        request.acceptRecipient = c.recipient;
        request.acceptDocument = c.document;
        // The number is parsed into bedrock's phone: its display form reaches the service.
        EXPECT_EQ(request.Fax("Ann", "+1(415)555-1212", "C:\\a.wpa", "a.wpa"), c.result);
        EXPECT_EQ(request.calls, c.calls);
    }
}

// Compares the entire block rather than the three texts, so a wrong offset, a missing terminator
// or a stray byte fails as well.
TEST(FaxRequest, DeviceNamesBlockCutsEachTextTo79Characters) {
    ProbeRequest request;
    const std::string longDevice(100, 'D');
    request.SetIdentity("WINFAX.DRV", longDevice.c_str(), "FaxModem");
    HGLOBAL block = request.CreateDevNames();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(GlobalSize(block), 248u);
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(block));
    // The zeros stand for the terminators and the offsets' high bytes. The device fills 88 to 166,
    // which leaves 167 zero before the port at 168.
    std::string expected(248, '\0');
    expected[0] = 8;
    expected[2] = 88;
    expected[4] = static_cast<char>(168);
    expected.replace(8, 10, "WINFAX.DRV");
    expected.replace(88, 79, std::string(79, 'D'));
    expected.replace(168, 8, "FaxModem");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 248), expected);
    GlobalUnlock(block);
    GlobalFree(block);
}

// A document whose path, title, flag and save result the tests set directly; saves counts the
// attempts, failed ones included.
class FakeDocument : public CFaxDocument {
public:
    CString path, title = "Letter1", extension = ".wpa";
    BOOL modified = FALSE, saveWorks = TRUE;
    int saves = 0;
    CString GetPathName() const override { return path; }
    CString GetTitle() const override { return title; }
    BOOL IsModified() const override { return modified; }
    void SetModifiedFlag(BOOL m) override { modified = m; }
    BOOL SaveCopy(const char* to) override {
        ++saves;
        modified = FALSE;  // as a save would; the request must put it back
        if (!saveWorks) return FALSE;
        std::ofstream(win32::NativeFileName(to)) << "saved copy";
        return TRUE;
    }
    CString GetFilterExtension() const override { return extension; }
};

class FaxTempFile : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        // GetTempPath normally looks at TMP and TEMP first. With both unset, the machine's own
        // settings cannot steer the files to a folder that TempFiles does not count.
        unsetenv("TMP");
        unsetenv("TEMP");
    }
    void TearDown() override { unsetenv("COMPANION_SESSION"); }
    static std::string Read(const CString& path) {
        std::ifstream in(win32::NativeFileName(path));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t TempFiles() {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(win32::SessionTempFolder())) {
            (void)entry;
            ++n;
        }
        return n;
    }
};

// An empty path with save TRUE takes the SaveCopy branch, and the shown name is built from the
// title: Letter1 has no dot, so .wpa is added.
TEST_F(FaxTempFile, AnUntitledDocumentIsSavedAndNamedWithItsFiltersExtension) {
    ProbeRequest request;
    FakeDocument document;
    document.modified = TRUE;
    CString temp, shown;
    request.PrepareTempFile(document, temp, shown, TRUE);
    EXPECT_STREQ(shown, "Letter1.wpa");
    EXPECT_EQ(Read(temp), "saved copy");
    EXPECT_NE(CString(temp).Find("zel"), -1);
    EXPECT_TRUE(document.modified);  // the document still needs saving
    // A title that already has a dot is shown as it is; otherwise this one would become
    // Letter1.txt.wpa.
    document.title = "Letter1.txt";
    request.PrepareTempFile(document, temp, shown, TRUE);
    EXPECT_STREQ(shown, "Letter1.txt");
}

// A document with a path is copied from disk unless it is modified and a save is wanted as well;
// the three cases are the other combinations. A count of 0 saves shows that SaveCopy was not
// called.
TEST_F(FaxTempFile, WithoutACopyToSaveTheSavedFileIsCopied) {
    const std::string saved = File("Letter.wpa");
    std::ofstream(saved) << "on disk";
    struct Case {
        BOOL modified, save;
    };
    for (const Case c : {Case{FALSE, TRUE}, Case{TRUE, FALSE}, Case{FALSE, FALSE}}) {
        ProbeRequest request;
        FakeDocument document;
        document.path = saved.c_str();
        document.modified = c.modified;
        CString temp, shown;
        request.PrepareTempFile(document, temp, shown, c.save);
        EXPECT_EQ(document.saves, 0);
        EXPECT_STREQ(shown, "Letter.wpa");
        EXPECT_NE(temp, CString(saved.c_str()));  // callers delete the temp path
        EXPECT_EQ(Read(temp), "on disk");         // never an empty fax
    }
}

// Covers a refused save, an untitled document with no save wanted, and a path whose file is
// missing. GetTempFileName has already created its file by then, so a forgotten deletion shows up
// in the folder's count.
TEST_F(FaxTempFile, FailuresSetNothingAndLeaveNoTempFile) {
    ProbeRequest request;
    const size_t before = TempFiles();
    FakeDocument failing;
    failing.saveWorks = FALSE;
    failing.modified = TRUE;
    FakeDocument untitledUnsaved;  // nothing on disk and no copy wanted
    FakeDocument gone;
    gone.path = File("missing.wpa").c_str();
    // Pairs of pointers, so the check after the loop sees the same object the request worked on.
    for (auto [document, save] :
         {std::pair{&failing, TRUE}, std::pair{&untitledUnsaved, FALSE}, std::pair{&gone, FALSE}}) {
        CString temp = "untouched", shown = "untouched";
        request.PrepareTempFile(*document, temp, shown, save);
        EXPECT_STREQ(temp, "untouched");
        EXPECT_STREQ(shown, "untouched");
        EXPECT_EQ(TempFiles(), before);
    }
    // SaveCopy cleared the flag before it failed, and the request has put it back.
    EXPECT_TRUE(failing.modified);
}

}  // namespace
