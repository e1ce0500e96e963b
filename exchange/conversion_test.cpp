// The whole conversion: a scripted reader module over an old database of
// small files, the new database staged and committed, the old files backed
// up or removed, and every failure leaving the old database whole.
#include "exchange/conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "exchange/filter_registry.h"
#include "filter_transfer_test_support.h"
#include "strata/strata.h"
#include "testkit/binary_path.h"
#include "win32/ui_script.h"

namespace exchange_test {
namespace fs = std::filesystem;
namespace {

class ConversionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        UnloadFilterList();
        SetFilterFolder((fs::path(testkit::BinaryPath("exchange_old_reader")) / "").string().c_str());
        fs::create_directories(OldFolder());
        fs::create_directories(NewFolder());
        win32::ClearUiScript();
        win32::ClearUiLog();
    }
    void TearDown() override {
        source.reset();
        UnloadFilterList();
        win32::ClearUiScript();
        SessionTest::TearDown();
    }
    std::string OldFolder() const { return (dir.path() / "old").string(); }
    std::string NewFolder() const { return (dir.path() / "new").string(); }
    std::string Backup() const { return (dir.path() / "backup").string(); }
    std::string Old(const char* name) const { return OldFolder() + "/" + name; }

    // The old database: its script and a second file.
    void WriteOld() {
        std::string script = "OLDDB\n";
        script += "file " + Old("old.odb") + "\nfile " + Old("old.dat") + "\n";
        script += "begin 7\ntext 10025 Bob\ntext 10026 secret\nend\n";
        script += "begin 1\ntext 25 Ann Co\nend\n";
        testkit::WriteFileBytes(Old("old.odb"), script);
        testkit::WriteFileBytes(Old("old.dat"), "old data");
    }
    int Convert(const std::string* backup, const std::string& commit = "") {
        source = std::make_unique<CFilterSource>(&target);
        CItemForwarder sink;
        if (!source->OpenSourceByExtension(Old("old.odb").c_str(), &sink)) return -1;
        const CBedrockPath backupPath(backup ? backup->c_str() : "");
        return source->ConvertDatabase(&target, CBedrockPath((NewFolder() + "/contacts.dbf").c_str()),
                                       backup ? &backupPath : nullptr, CString(commit.c_str()));
    }
    // The visible files of a folder (set-aside and staging ones start with a dot).
    static std::vector<std::string> Files(const std::string& folder, bool hiddenToo = false) {
        std::vector<std::string> names;
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (hiddenToo || name[0] != '.') names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    bool OldIsWhole() const {
        return testkit::ReadFileBytes(Old("old.dat")) == "old data" &&
               testkit::ReadFileBytes(Old("old.odb")).rfind("OLDDB", 0) == 0;
    }
    bool NewHasAnn() {
        CDalDatabase converted(Driver(), &host);
        if (converted.Open(CBedrockPath((NewFolder() + "/contacts.dbf").c_str()), "Bob", "secret", nullptr) != 0)
            return false;
        const auto found = AllOfKind(&converted, KIND_CONTACT);
        bool ann = false;
        for (const CVaultId& id : found) {
            CContactRecord record(&converted);
            CString company;
            if (record.Init(id.GetText(), nullptr, nullptr) == 0 && record.GetField(FLD_CONTACT_COMPANY, company) == 0)
                ann = ann || company == "Ann Co";
        }
        (void)converted.Close();
        return ann;
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const std::string& line : win32::UiLog())
            if (line.rfind("messagebox", 0) == 0) boxes.push_back(line);
        return boxes;
    }

    CDalDatabase target{Driver(), &host};
    std::unique_ptr<CFilterSource> source;
};

TEST_F(ConversionTest, WithoutABackupTheOldFilesGoOnlyAfterTheCommit) {
    WriteOld();
    ASSERT_EQ(Convert(nullptr), 1);
    EXPECT_TRUE(Files(OldFolder(), true).empty());
    EXPECT_TRUE(NewHasAnn());
    for (const std::string& name : Files(NewFolder(), true)) EXPECT_NE(name[0], '.') << name;
    EXPECT_FALSE(source->IsOpen());
}

TEST_F(ConversionTest, ABackupFolderTakesTheOldFilesAfterOneQuestion) {
    WriteOld();
    fs::create_directories(Backup());
    testkit::WriteFileBytes(Backup() + "/old.dat", "older backup");
    testkit::WriteFileBytes(Backup() + "/old.odb", "older script");
    win32::AddUiScript("IDYES");
    const std::string backup = Backup();
    ASSERT_EQ(Convert(&backup), 1);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Files(Backup(), true), (std::vector<std::string>{"old.dat", "old.odb"}));
    EXPECT_EQ(testkit::ReadFileBytes(Backup() + "/old.dat"), "old data");
    EXPECT_TRUE(Files(OldFolder(), true).empty());
    EXPECT_TRUE(NewHasAnn());
}

// Every way the run can fail after the question leaves the old database where
// it was, whole, and no new database behind.
TEST_F(ConversionTest, AFailureAfterTheConversionLosesNothing) {
    struct Case {
        const char* name;
        bool backup;
        bool answerNo;       // a backup copy exists and the question is answered No
        bool blockMove;      // a folder in the backup folder stands where the second file would go
        bool missingCommit;  // the commit folder does not exist
        int boxes;
    };
    const Case cases[] = {
        {"question answered no", true, true, false, false, 1},
        {"move fails", true, false, true, false, 1},
        {"commit fails with a backup", true, false, false, true, 1},
        {"commit fails without a backup", false, false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(OldFolder());
        fs::remove_all(NewFolder());
        fs::remove_all(Backup());
        fs::create_directories(OldFolder());
        fs::create_directories(NewFolder());
        win32::ClearUiLog();
        WriteOld();
        if (c.backup) fs::create_directories(Backup());
        if (c.answerNo) {
            testkit::WriteFileBytes(Backup() + "/old.odb", "older script");
            win32::AddUiScript("IDNO");
        }
        if (c.blockMove) fs::create_directories(Backup() + "/old.dat");
        if (c.missingCommit && c.backup) testkit::WriteFileBytes(Backup() + "/old.odb", "older script");
        if (c.missingCommit && c.backup) win32::AddUiScript("IDYES");
        const std::string backup = Backup();
        const std::string commit = c.missingCommit ? (dir.path() / "nowhere").string() : "";
        EXPECT_EQ(Convert(c.backup ? &backup : nullptr, commit), 0);
        EXPECT_TRUE(OldIsWhole());
        EXPECT_EQ(Files(OldFolder(), true), (std::vector<std::string>{"old.dat", "old.odb"}));
        EXPECT_TRUE(Files(NewFolder(), true).empty());
        if (c.answerNo || (c.missingCommit && c.backup)) {
            EXPECT_EQ(testkit::ReadFileBytes(Backup() + "/old.odb"), "older script");
        }
        const auto boxes = Boxes();
        EXPECT_EQ(static_cast<int>(boxes.size()), c.boxes);
        if (c.blockMove && !boxes.empty()) {
            EXPECT_NE(boxes[0].find("Could not move " + Old("old.dat") + " to the backup directory."),
                      std::string::npos)
                << boxes[0];
        }
        source.reset();
    }
}

TEST_F(ConversionTest, ACountryTableGivesPhonesWithoutACountryTheirCode) {
    CCountryEntry france{"France", 33};
    CMapStringToPtr table;
    table.SetAt("France", &france);
    for (bool withUser : {false, true}) {
        SCOPED_TRACE(withUser);
        CConversionHost conversion(db->GetHost(), db.get());
        conversion.SetCountryTable(&table, "nowhere");
        CContactRecord own(db.get(), admin.GetText(), nullptr, nullptr);
        if (withUser) {
            ASSERT_EQ(own.Edit(), 0);
            ASSERT_EQ(own.SetField(FLD_CONTACT_PHONE, CBedrockPhone("+44 (20) 7946 0000")), 0);
            ASSERT_EQ(own.EndEdit(TRUE), 0);
        }
        CContactRecord french(db.get());
        ASSERT_EQ(french.Edit(), 0);
        ASSERT_EQ(french.SetField(FLD_CONTACT_COUNTRY, "France"), 0);
        CContactRecord elsewhere(db.get());
        struct Phone {
            CDalRecord* record;
            const char* number;
            const char* expected;
        };
        // Without a user to take the default from, a number without a known
        // country is left as it is (and the lookup is made once only).
        for (const Phone& p : {Phone{&french, "(1) 23 45", "+33 (1) 23 45"},
                               Phone{&elsewhere, "555 0100", withUser ? "+44 555 0100" : "555 0100"},
                               Phone{&elsewhere, "555 0101", withUser ? "+44 555 0101" : "555 0101"},
                               Phone{&elsewhere, "+1 555 0102", "+1 555 0102"}}) {
            CBedrockPhone phone(p.number);
            conversion.AdjustText(*p.record, phone);
            EXPECT_EQ(std::string(phone.GetDisplayText()), p.expected) << p.number;
        }
        (void)french.EndEdit(FALSE);
    }
}

}  // namespace
}  // namespace exchange_test
