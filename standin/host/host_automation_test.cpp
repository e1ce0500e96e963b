// The host's automation interface as a driver calls it: merge rows only into
// merge data files of the temp folder, history entries only for the contacts
// the host handed over, ids only as 13-byte arrays.
#include "host_automation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testkit/temp_dir.h"
#include "win32/session.h"

namespace {

// Binary mode keeps the CR LF pairs the tests compare. A file that cannot be opened reads as
// empty.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class HostAutomationTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        BedrockSetPasswordHashCost(1, 8);
        std::filesystem::create_directories(File("db"));
        ASSERT_EQ(made_.Create(File("db"), "Admin", ""), 0);
        ASSERT_EQ(made_.AddContact({{FLD_CONTACT_COMPANY, "Acme"}}, acme_), 0);
        ASSERT_EQ(made_.AddContact({{FLD_CONTACT_COMPANY, "Other"}}, other_), 0);
        // The object is reference counted: TearDown lets it go with Release, not delete, and does
        // so before closing the session it refers to.
        host_ = new host::HostAutomation(made_, "C:\\TEMPLATE", "C:\\DOCUMENT");
        // Only Acme is handed over. The other contact exists in the database but in no record set,
        // which the refusal tests depend on.
        set_ = host_->AddRecordSet({acme_});
    }
    void TearDown() override {
        (void)host_->Release();
        (void)made_.Close();
        unsetenv("COMPANION_SESSION");
    }
    // Calls the host as a driver would, with the arguments written in their declared order. It
    // takes over the variants and clears them after the call, so strings and arrays made by the
    // helpers below need no freeing in the tests.
    LONG Invoke(DISPID id, std::vector<VARIANT> args) {
        std::reverse(args.begin(), args.end());  // the last argument first, as automation passes them
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = host_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        for (VARIANT& v : args) (void)VariantClear(&v);
        // A failed call or a result of another type gives -99, which the tests cannot mistake for
        // the 0 or -1 they expect.
        return SUCCEEDED(hr) && result.vt == VT_I4 ? result.lVal : -99;
    }
    static VARIANT I4(LONG n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    }
    static VARIANT Text(const std::string& text) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = ole::AllocAnsi(text);
        return v;
    }
    // Fills up with zeros, where the host's own PutId uses spaces. Another size makes an array
    // IdOfVariant must refuse.
    static VARIANT Id(const std::string& id, size_t size = 13) {
        VARIANT v;
        VariantInit(&v);
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
        void* data = nullptr;
        (void)SafeArrayAccessData(array, &data);
        std::string bytes = id;
        bytes.resize(size, '\0');
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
        (void)SafeArrayUnaccessData(array);
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = array;
        return v;
    }

    host::Session made_{false, false};
    host::HostAutomation* host_ = nullptr;
    std::string acme_, other_;
    LONG set_ = 0;
};

TEST_F(HostAutomationTest, MergeRowsGoOnlyIntoAMergeDataFileOfTheTempFolder) {
    const std::string temp = win32::SessionTempFolder();
    std::filesystem::create_directories(File("elsewhere"));
    // The windows path is what the driver sends; the native one is where the test creates the file
    // and reads it back.
    struct Case {
        std::string windows, native;
        LONG result;
    } cases[] = {
        {"C:\\TEMP\\498.mrg", temp + "/498.mrg", 0},
        {"C:\\TEMP\\498.ini", temp + "/498.ini", -1},                // not a merge data file
        {File("elsewhere/498.mrg"), File("elsewhere/498.mrg"), -1},  // outside the temp folder
        {"C:\\TEMP\\sub\\498.mrg", temp + "/sub/498.mrg", -1},       // below it
    };
    std::filesystem::create_directories(temp + "/sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        // Every file exists with a valid header, so a refusal can only come from its path or name.
        // A refused file must still hold just this line afterwards.
        std::ofstream(c.native, std::ios::binary) << "CONTACTID,C25\r\n";
        EXPECT_EQ(Invoke(28, {I4(set_), Text(c.windows)}), c.result);
        const std::string rows = Read(c.native);
        if (c.result == 0)
            EXPECT_EQ(rows, "CONTACTID,C25\r\n\"" + acme_ + "\",\"Acme\"\r\n");
        else
            EXPECT_EQ(rows, "CONTACTID,C25\r\n");
    }
}

// Each refused call differs from the accepted one in the contact, the array size or the type, and
// must leave the history empty.
TEST_F(HostAutomationTest, HistoryOnlyForTheContactsHandedOverAndOnlyByAWholeId) {
    EXPECT_EQ(Invoke(12, {Id(other_), I4(5), Text("letter.txt"), Text(""), Text("")}), -1);     // not in a record set
    // The short array is read as an empty id, which belongs to no record set.
    EXPECT_EQ(Invoke(12, {Id(acme_, 12), I4(5), Text("letter.txt"), Text(""), Text("")}), -1);  // 12 bytes
    EXPECT_EQ(Invoke(12, {Id(acme_), I4(-3), Text("letter.txt"), Text(""), Text("")}), -1);     // no such type
    EXPECT_TRUE(host_->history().empty());
    EXPECT_EQ(Invoke(12, {Id(acme_), I4(5), Text("letter.txt"), Text("sent"), Text("")}), 0);
    ASSERT_EQ(host_->history().size(), 1u);
    EXPECT_EQ(host_->history()[0], acme_ + " 5 sent (letter.txt)");
    // Checks the database as well as the host's own list: the note is stored on Acme, and the
    // other contact has none.
    std::vector<host::NoteRow> notes;
    ASSERT_EQ(made_.ListNotes(acme_, notes), 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "sent (letter.txt)");
    ASSERT_EQ(made_.ListNotes(other_, notes), 0);
    EXPECT_TRUE(notes.empty());
}

}  // namespace
