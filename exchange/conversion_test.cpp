// The whole conversion: a scripted reader module over an old database of
// small files, the new database staged and committed, the old files backed
// up or removed, and every failure leaving the old database whole.
#include "exchange/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "exchange/converter.h"
#include "exchange/filter_registry.h"
#include "exchange/record_writers.h"
#include "filter_transfer_test_support.h"
#include "strata/strata.h"
#include "testkit/binary_path.h"
#include "win32/ui_script.h"

namespace exchange_test {
namespace fs = std::filesystem;
namespace {

// Lines of the old reader's script.
struct ScriptLines {
    // Every builder call appends one line here and returns the same object, so calls chain and the
    // script keeps the order in which they were made. Nothing checks that each begin has its end.
    std::string text;
    ScriptLines& Begin(int kind) { return Line("begin " + std::to_string(kind)); }
    ScriptLines& End() { return Line("end"); }
    ScriptLines& Int(int tag, int32_t value) {
        return Line("int " + std::to_string(tag) + " " + std::to_string(value));
    }
    ScriptLines& Text(int tag, const std::string& value) { return Line("text " + std::to_string(tag) + " " + value); }
    // The day is written as one decimal number and the time as seconds: the activity further down
    // passes 20260105 and 9 * 3600, which gives "date <tag> 20260105 32400".
    ScriptLines& Date(int tag, int day, int seconds) {
        return Line("date " + std::to_string(tag) + " " + std::to_string(day) + " " + std::to_string(seconds));
    }
    // One character field of an old table.
    ScriptLines& Field(int code, int32_t id, const std::string& name, int32_t length) {
        // One field definition is a group of seven lines: begin, table, id, name, length, type,
        // end. The type is fixed to character, so a test that needs another type has to build its
        // group by hand.
        return Begin(GRP_FIELD_DEF)
            .Int(TAG_TABLE, code)
            .Int(TAG_FIELD_ID, id)
            .Text(TAG_FIELD_NAME, name)
            .Int(TAG_FIELD_LENGTH, length)
            .Int(TAG_FIELD_TYPE, VAL_CHARACTER)
            .End();
    }
    // The text grows only here. A value that holds a line break would become two script lines, so
    // values must stay on one line.
    ScriptLines& Line(const std::string& line) {
        text += line + "\n";
        return *this;
    }
};

// A plain vector lets a whole list be compared at once, the order of the ids included.
std::vector<int32_t> Ids(const CVaultFieldList& list) { return std::vector<int32_t>(list.begin(), list.end()); }

// Each test writes an old database with WriteOld, runs it through Convert, then looks at the
// folders or opens the result with OpenNew. The old, new and backup folders lie side by side in
// the test's own directory, so a file left in any of them can be seen.
class ConversionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        UnloadFilterList();
        // Joining with an empty name makes the folder path end in a separator.
        SetFilterFolder((fs::path(testkit::BinaryPath("exchange_old_reader")) / "").string().c_str());
        fs::create_directories(OldFolder());
        fs::create_directories(NewFolder());
        // The scripted answers and the log are reached through free functions, not through the
        // fixture, so both are emptied before a test counts its message boxes.
        win32::ClearUiScript();
        win32::ClearUiLog();
    }
    void TearDown() override {
        // The source goes first because after a failed conversion it can still be open with its
        // reader, and the reader must not outlive the list that is unloaded next.
        source.reset();
        UnloadFilterList();
        win32::ClearUiScript();
        SessionTest::TearDown();
    }
    std::string OldFolder() const { return (dir.path() / "old").string(); }
    std::string NewFolder() const { return (dir.path() / "new").string(); }
    std::string Backup() const { return (dir.path() / "backup").string(); }
    std::string Old(const char* name) const { return OldFolder() + "/" + name; }

    // The old database: its script and a second file. Its definitions and
    // its records after the user Bob and the contact Ann Co are given.
    void WriteOld(const std::string& definitions = "", const std::string& records = "") {
        // The first line is also the mark that OldIsWhole looks for. The two file lines name what
        // the conversion has to move, old.odb before old.dat; the failing move below depends on
        // that order.
        std::string script = "OLDDB\n";
        script += "file " + Old("old.odb") + "\nfile " + Old("old.dat") + "\n";
        script += "definitions\n" + definitions + "records\n";
        // OpenNew logs in with this name and password, so the new database can be opened only if
        // the user record was converted too.
        script += "begin 7\ntext 10025 Bob\ntext 10026 secret\nend\n";
        script += "begin 1\ntext 25 Ann Co\nend\n";
        script += records;
        testkit::WriteFileBytes(Old("old.odb"), script);
        testkit::WriteFileBytes(Old("old.dat"), "old data");
    }
    // Answers -1 when the old database could not even be opened, so a test that expects the 0 of a
    // failed conversion cannot pass for that reason.
    int Convert(const std::string* backup, const std::string& commit = "") {
        source = std::make_unique<CFilterSource>(&target);
        CItemForwarder sink;
        if (!source->OpenSourceByExtension(Old("old.odb").c_str(), &sink)) return -1;
        // The path is built in either case, but its address is passed only when there is a backup:
        // the null pointer is what selects setting files aside over moving them to a folder. An
        // empty commit text means the folder of the new path.
        const CBedrockPath backupPath(backup ? backup->c_str() : "");
        return source->ConvertDatabase(&target, CBedrockPath((NewFolder() + "/contacts.dbf").c_str()),
                                       backup ? &backupPath : nullptr, CString(commit.c_str()));
    }
    // The visible files of a folder (set-aside and staging ones start with a dot).
    static std::vector<std::string> Files(const std::string& folder, bool hiddenToo = false) {
        std::vector<std::string> names;
        // A folder that does not exist counts as empty, so a test can ask about one that was never
        // made.
        if (!fs::exists(folder)) return names;
        // Subfolders are listed like files, so with hiddenToo a staging folder left behind shows
        // up as well. The sort below is needed because the iterator promises no order.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (hiddenToo || name[0] != '.') names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    bool OldIsWhole() const {
        // The data file must match to the byte; for the script it is enough that it still starts
        // with its mark, which is what rfind at position 0 tests.
        return testkit::ReadFileBytes(Old("old.dat")) == "old data" &&
               testkit::ReadFileBytes(Old("old.odb")).rfind("OLDDB", 0) == 0;
    }
    bool OpenNew(CDalDatabase& converted) {
        return converted.Open(CBedrockPath((NewFolder() + "/contacts.dbf").c_str()), "Bob", "secret", nullptr) == 0;
    }
    bool NewHasAnn() {
        // A separate database object reads the result from disk, independent of the target that
        // the conversion wrote through and closed.
        CDalDatabase converted(Driver(), &host);
        if (!OpenNew(converted)) return false;
        const auto companies = Texts(&converted, KIND_CONTACT, FLD_CONTACT_COMPANY);
        (void)converted.Close();
        return std::find(companies.begin(), companies.end(), "Ann Co") != companies.end();
    }
    // The texts of one field of every record of the kind, in list order.
    static std::vector<std::string> Texts(CDalDatabase* database, int kind, int32_t field) {
        // The callback captures nothing, so the field to read and the texts gathered travel
        // through the data pointer.
        struct Walk {
            int32_t field;
            std::vector<std::string> texts;
        } walk{field, {}};
        (void)ForEachRecordOfKind(database, kind, &walk, [](void* data, CDalRecord* record) {
            auto* w = static_cast<Walk*>(data);
            CString text;
            (void)record->GetField(w->field, text);
            // A text is added whether or not the field could be read, so there is one entry per
            // record. Two calls for the same kind therefore line up index by index, which the test
            // of equal names relies on.
            w->texts.emplace_back(static_cast<const char*>(text));
            return 1;
        });
        return walk.texts;
    }
    // The fields of the kind's table that a database made with the driver's
    // own tables does not have.
    std::vector<int32_t> AddedFields(CDalDatabase& converted, int kind) {
        // The mask has all bits set, so the lists are not narrowed to one sort of field. What the
        // converted table has beyond the table of db is what the conversion added, found without
        // knowing which id the new table chose.
        CVaultFieldList own, fresh;
        (void)converted.GetTableDef(kind)->GetFieldIdsByFlags(own, static_cast<int32_t>(0xFFFFFFFF), 0);
        (void)db->GetTableDef(kind)->GetFieldIdsByFlags(fresh, static_cast<int32_t>(0xFFFFFFFF), 0);
        std::vector<int32_t> added;
        for (int32_t id : own)
            if (!ContainsFieldId(fresh, id)) added.push_back(id);
        return added;
    }
    // Standard names are read from the driver's own table, so the tests hold whatever those names
    // are.
    std::string StandardName(int kind, int32_t id) const {
        return static_cast<const char*>(db->GetTableDef(kind)->GetFieldDef(id)->GetName());
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        // The log can hold other entries, so only lines that begin with "messagebox" are counted.
        for (const std::string& line : win32::UiLog())
            if (line.rfind("messagebox", 0) == 0) boxes.push_back(line);
        return boxes;
    }

    // Declared before the source, which keeps a pointer to it: members are destroyed in reverse
    // order, so the source goes first.
    CDalDatabase target{Driver(), &host};
    std::unique_ptr<CFilterSource> source;
};

TEST_F(ConversionTest, WithoutABackupTheOldFilesGoOnlyAfterTheCommit) {
    WriteOld();
    ASSERT_EQ(Convert(nullptr), 1);
    // Hidden names are included because each old file is first renamed to a dot name in its own
    // folder. An empty listing shows that those were deleted after the commit and not just
    // renamed.
    EXPECT_TRUE(Files(OldFolder(), true).empty());
    EXPECT_TRUE(NewHasAnn());
    for (const std::string& name : Files(NewFolder(), true)) EXPECT_NE(name[0], '.') << name;
    // ConvertData closes the source once the records are converted, so a successful run leaves
    // nothing open.
    EXPECT_FALSE(source->IsOpen());
}

TEST_F(ConversionTest, ABackupFolderTakesTheOldFilesAfterOneQuestion) {
    WriteOld();
    fs::create_directories(Backup());
    // Both old files already have a copy in the backup folder, yet the question covers them all:
    // the loop that asks stops after the first Yes.
    testkit::WriteFileBytes(Backup() + "/old.dat", "older backup");
    testkit::WriteFileBytes(Backup() + "/old.odb", "older script");
    win32::AddUiScript("IDYES");
    const std::string backup = Backup();
    ASSERT_EQ(Convert(&backup), 1);
    EXPECT_EQ(Boxes().size(), 1u);
    // The older copies were set aside in this folder under names numbered by the moves made so
    // far: old.odb's copy gets 0, and after two moves old.dat's gets 2. Listing hidden files too
    // shows that both were discarded after the commit.
    EXPECT_EQ(Files(Backup(), true), (std::vector<std::string>{"old.dat", "old.odb"}));
    EXPECT_EQ(testkit::ReadFileBytes(Backup() + "/old.dat"), "old data");
    EXPECT_TRUE(Files(OldFolder(), true).empty());
    EXPECT_TRUE(NewHasAnn());
}

// Every way the run can fail after the question leaves the old database where
// it was, whole, and no new database behind.
TEST_F(ConversionTest, AFailureAfterTheConversionLosesNothing) {
    // Each row sets up one point of failure; the same expectations about the old and new folders
    // then hold for all rows.
    struct Case {
        const char* name;
        bool backup;
        bool answerNo;       // a backup copy exists and the question is answered No
        bool blockMove;      // a folder in the backup folder stands where the second file would go
        bool missingCommit;  // the commit folder does not exist
        // Counts every message box of the run, the question as well as the message about a failed
        // move.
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
        // All rows share one fixture, so each starts from folders and a log that hold nothing from
        // the row before.
        fs::remove_all(OldFolder());
        fs::remove_all(NewFolder());
        fs::remove_all(Backup());
        fs::create_directories(OldFolder());
        fs::create_directories(NewFolder());
        win32::ClearUiLog();
        WriteOld();
        if (c.backup) fs::create_directories(Backup());
        if (c.answerNo) {
            // One existing copy is enough to raise the question. Answering No ends the run before
            // anything is staged or converted.
            testkit::WriteFileBytes(Backup() + "/old.odb", "older script");
            win32::AddUiScript("IDNO");
        }
        // A folder is not a file to FileExists, so no question is asked and nothing is set aside
        // for it. By then old.odb has been moved to the backup folder; the move of old.dat fails,
        // and old.odb has to come back. The one box is the message about old.dat.
        if (c.blockMove) fs::create_directories(Backup() + "/old.dat");
        // This older copy is set aside during the moves and must return to its name. Undo works
        // backwards for that reason: the newly moved file has to leave the name before the older
        // copy can take it again.
        if (c.missingCommit && c.backup) testkit::WriteFileBytes(Backup() + "/old.odb", "older script");
        if (c.missingCommit && c.backup) win32::AddUiScript("IDYES");
        const std::string backup = Backup();
        // The folder is never created, so the conversion itself succeeds and the failure comes at
        // the commit, after the old files have been moved.
        const std::string commit = c.missingCommit ? (dir.path() / "nowhere").string() : "";
        EXPECT_EQ(Convert(c.backup ? &backup : nullptr, commit), 0);
        EXPECT_TRUE(OldIsWhole());
        EXPECT_EQ(Files(OldFolder(), true), (std::vector<std::string>{"old.dat", "old.odb"}));
        // The staging folder lies inside the new folder, so this also shows that it was removed.
        EXPECT_TRUE(Files(NewFolder(), true).empty());
        if (c.answerNo || (c.missingCommit && c.backup)) {
            EXPECT_EQ(testkit::ReadFileBytes(Backup() + "/old.odb"), "older script");
        }
        const auto boxes = Boxes();
        EXPECT_EQ(static_cast<int>(boxes.size()), c.boxes);
        if (c.blockMove && !boxes.empty()) {
            // The message carries the full path of the old file, put in place of the $f in its
            // text.
            EXPECT_NE(boxes[0].find("Could not move " + Old("old.dat") + " to the backup directory."),
                      std::string::npos)
                << boxes[0];
        }
        // After a refused question the source is still open, since only a completed ConvertData
        // closes it. It is dropped before the next row deletes the folder it was opened from.
        source.reset();
    }
}

// The old database's custom fields of several tables, its indexes, its
// duplicate-check key and the drop-down lists of its fields are the new
// database's, and the converted records hold their values there.
TEST_F(ConversionTest, TheNewDatabaseHasTheOldDefinitionsAndTheRecordsTheirCustomFields) {
    const int32_t companyLength = db->GetTableDef(KIND_CONTACT)->GetFieldDef(FLD_CONTACT_COMPANY)->GetLength();
    // The script below gives this field the length 5. Unless the driver's own length is greater,
    // the later check that it was not shortened would prove nothing.
    ASSERT_GT(companyLength, 5);
    ScriptLines defs;
    // The old reader describes standard fields too; the duplicate-check key
    // names only fields it described.
    defs.Field(XTABLE_CONTACT, FLD_CONTACT_COMPANY, StandardName(KIND_CONTACT, FLD_CONTACT_COMPANY), 5)
        .Field(XTABLE_CONTACT, FLD_CONTACT_NAME, StandardName(KIND_CONTACT, FLD_CONTACT_NAME), 40)
        .Field(XTABLE_CONTACT, 1005, "Hobby", 25)
        .Field(XTABLE_GROUP, 1001, "Zone", 15)
        .Field(XTABLE_HISTORY, 1003, "Mood", 10)
        .Field(XTABLE_ACTIVITY, 1002, "Room", 12);
    // The index starts with the custom field and then takes the name; the duplicate-check key
    // below has the same two fields the other way round. Each check therefore notices if the order
    // is lost or one list is used for the other.
    defs.Begin(GRP_INDEX_DEF)
        .Int(TAG_TABLE, XTABLE_CONTACT)
        .Text(TAG_INDEX_NAME, "ByHobby")
        .Int(TAG_INDEX_FIRST_FIELD, 1005)
        .Int(TAG_INDEX_NEXT_FIELD, FLD_CONTACT_NAME)
        .End();
    defs.Begin(GRP_FIELD_ORDER)
        .Int(TAG_TABLE, XTABLE_CONTACT)
        .Int(TAG_ORDER_FIELD, FLD_CONTACT_NAME)
        .Int(TAG_ORDER_FIELD, 1005)
        .End();
    ScriptLines records;
    // "Cid Co" has six characters, one more than the old length of 5, so it would be cut if the
    // old length were applied.
    records.Begin(GRP_CONV_CONTACT).Text(FLD_CONTACT_COMPANY, "Cid Co").Text(1005, "Chess").End();
    records.Begin(GRP_CONV_NOTE).Text(FLD_HIST_TEXT, "about Cid").Text(1003, "Calm").End();
    records.Begin(GRP_CONV_GROUP).Text(FLD_GROUP_NAME, "Friends").Text(1001, "North").End();
    records.Begin(GRP_CONV_ACTIVITY)
        .Text(FLD_ACTIVITY_REGARDING, "meeting")
        .Date(FLD_ACTIVITY_START, 20260105, 9 * 3600)
        .Int(FLD_ACTIVITY_TYPE, 2)
        .Text(1002, "Blue room")
        .End();
    // A contact field's list by its old number, a group field's by its id.
    records.Begin(GRP_DROPDOWN).Int(TAG_COLUMN, 1005).Text(TAG_DROPDOWN_PAIR, "Chess").Text(TAG_DROPDOWN_PAIR, "Golf");
    records.End();
    records.Begin(GRP_DROPDOWN).Int(TAG_TABLE, XTABLE_GROUP).Int(TAG_FIELD_ID, 1001);
    records.Text(TAG_DROPDOWN_PAIR, "North").Text(TAG_DROPDOWN_PAIR, "South").End();
    WriteOld(defs.text, records.text);
    ASSERT_EQ(Convert(nullptr), 1);

    CDalDatabase converted(Driver(), &host);
    ASSERT_TRUE(OpenNew(converted));
    // One row per table that got a custom field. An empty list means that the script gave that
    // field no drop-down entries.
    const struct {
        int kind;
        const char* name;
        int32_t length;
        const char* value;
        std::vector<std::string> list;
    } fields[] = {
        {KIND_CONTACT, "Hobby", 25, "Chess", {"Chess", "Golf"}},
        {KIND_GROUP, "Zone", 15, "North", {"North", "South"}},
        {KIND_HISTORY, "Mood", 10, "Calm", {}},
        {KIND_ACTIVITY, "Room", 12, "Blue room", {}},
    };
    // The new table may give the field another id than the old 1005. The id found in the contact
    // row is kept for the index and key checks after the loop.
    int32_t hobby = 0;
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        CDalTableDef* table = converted.GetTableDef(f.kind);
        const std::vector<int32_t> added = AddedFields(converted, f.kind);
        // Exactly one added field also shows that the standard contact fields described in the
        // script were matched to the existing ones and not added a second time.
        ASSERT_EQ(added.size(), 1u);
        CDalFieldDef* field = table->GetFieldDef(added[0]);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(std::string(field->GetName()), f.name);
        EXPECT_EQ(field->GetLength(), f.length);
        const auto values = Texts(&converted, f.kind, added[0]);
        // The other records of the kind have a text in this list too, so the value is counted
        // instead of comparing whole lists.
        EXPECT_EQ(std::count(values.begin(), values.end(), f.value), 1);
        CDalListItemArray list;
        (void)field->GetDropDownList(list, 0);
        std::vector<std::string> texts;
        for (int i = 0; i < list.GetSize(); ++i) texts.emplace_back(list[i].GetText());
        EXPECT_EQ(texts, f.list);
        if (f.kind == KIND_CONTACT) hobby = added[0];
    }
    // A shorter old length does not shorten the new field or its texts.
    EXPECT_EQ(converted.GetTableDef(KIND_CONTACT)->GetFieldDef(FLD_CONTACT_COMPANY)->GetLength(), companyLength);
    const auto companies = Texts(&converted, KIND_CONTACT, FLD_CONTACT_COMPANY);
    EXPECT_EQ(std::count(companies.begin(), companies.end(), "Cid Co"), 1);

    CDalObList2 indexes;
    ASSERT_EQ(converted.GetTableDef(KIND_CONTACT)->GetIndexes(indexes, 0xFFFF), 0);
    bool byHobby = false;
    for (int i = 0; i < indexes.GetSize(); ++i) {
        CVaultFieldList keys;
        // The index is recognised by its exact fields in order, and only then is its name
        // compared, so an index that has the right name over other fields does not pass.
        if (indexes.GetAt(i) && indexes.GetAt(i)->GetFieldIds(keys) >= 0 &&
            Ids(keys) == std::vector<int32_t>{hobby, FLD_CONTACT_NAME})
            byHobby = std::string(indexes.GetAt(i)->GetName()) == "ByHobby";
    }
    EXPECT_TRUE(byHobby);
    CVaultFieldList key;
    ASSERT_EQ(converted.GetTableDef(KIND_CONTACT)->GetDuplicateFields(key), 0);
    // The key must name the custom field by its new id and keep the order of the script: name
    // first, then hobby.
    EXPECT_EQ(Ids(key), (std::vector<int32_t>{FLD_CONTACT_NAME, hobby}));
    (void)converted.Close();
}

// An old custom field named like a standard field of the new table (in any
// letter case) gets a name of its own; the standard field keeps its name and
// its values, and the custom values stay in the custom field.
TEST_F(ConversionTest, ACustomFieldNamedLikeAStandardOneGetsANameOfItsOwn) {
    const std::string company = StandardName(KIND_CONTACT, FLD_CONTACT_COMPANY);
    // Every letter changes case, so a name like "Company" would become "cOMPANY". The assertion
    // after the loop rejects a name without letters, for which the second pass would only repeat
    // the first.
    std::string otherCase = company;
    for (char& c : otherCase)
        c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
    ASSERT_NE(otherCase, company);
    for (const std::string& name : {company, otherCase}) {
        SCOPED_TRACE(name);
        fs::remove_all(OldFolder());
        fs::remove_all(NewFolder());
        fs::create_directories(OldFolder());
        fs::create_directories(NewFolder());
        // Convert builds the new source before it lets go of the one it replaces, so the previous
        // pass's source is dropped here to keep the two from overlapping.
        source.reset();
        ScriptLines defs, records;
        defs.Field(XTABLE_CONTACT, 1006, name, 30);
        records.Begin(GRP_CONV_CONTACT).Text(FLD_CONTACT_COMPANY, "Dee Co").Text(1006, "Dee Custom").End();
        WriteOld(defs.text, records.text);
        ASSERT_EQ(Convert(nullptr), 1);

        CDalDatabase converted(Driver(), &host);
        ASSERT_TRUE(OpenNew(converted));
        CDalTableDef* table = converted.GetTableDef(KIND_CONTACT);
        EXPECT_EQ(std::string(table->GetFieldDef(FLD_CONTACT_COMPANY)->GetName()), company);
        const std::vector<int32_t> added = AddedFields(converted, KIND_CONTACT);
        ASSERT_EQ(added.size(), 1u);
        const CString own = table->GetFieldDef(added[0])->GetName();
        EXPECT_FALSE(own.IsEmpty());
        // Compared without regard to case, since a name that differs from the standard one only in
        // its letters' case would not count as its own.
        EXPECT_NE(own.CompareNoCase(company.c_str()), 0) << static_cast<const char*>(own);
        // Looking the name up must lead back to the custom field, which fails if the standard
        // field answers to the same name.
        EXPECT_EQ(table->GetFieldIdByName(own), added[0]);
        const auto companies = Texts(&converted, KIND_CONTACT, FLD_CONTACT_COMPANY);
        const auto customs = Texts(&converted, KIND_CONTACT, added[0]);
        // Each list has one entry per record in the same order, so equal sizes let index i stand
        // for the same record in both.
        ASSERT_EQ(companies.size(), customs.size());
        bool dee = false;
        for (size_t i = 0; i < companies.size(); ++i)
            dee = dee || (companies[i] == "Dee Co" && customs[i] == "Dee Custom");
        EXPECT_TRUE(dee);
        // The custom text must not have landed in the standard field of any record.
        EXPECT_EQ(std::count(companies.begin(), companies.end(), "Dee Custom"), 0);
        (void)converted.Close();
    }
}

// The step that makes the new database answers the copier's maps, old field
// number -> new field id, for contacts and groups; a creation that fails
// answers 0 with both maps empty.
TEST_F(ConversionTest, TheDefinitionsStepAnswersTheOldToNewFieldMaps) {
    ScriptLines defs;
    defs.Field(XTABLE_CONTACT, 1005, "Hobby", 25)
        .Field(XTABLE_CONTACT, 0, "Spare", 10)  // the table chooses its id
        .Field(XTABLE_GROUP, 1001, "Zone", 15)
        .Field(XTABLE_ACTIVITY, 1002, "Room", 12);
    WriteOld(defs.text);
    // The source is opened by hand because the step is called directly here, without the staging,
    // host change and closing that ConvertDatabase and ConvertData put around it.
    source = std::make_unique<CFilterSource>(&target);
    CItemForwarder sink;
    ASSERT_TRUE(source->OpenSourceByExtension(Old("old.odb").c_str(), &sink));

    CCollectedConversionDefinitions step;
    CFieldPairArray contactMap, groupMap;
    contactMap.Add(1, 2);  // what was there before goes
    ASSERT_EQ(step.CreateDatabase(source->GetFilter(), &target, CBedrockPath((NewFolder() + "/direct.dbf").c_str()),
                                  contactMap, groupMap),
              1);
    // The step leaves the new database open for the records to follow, so this test has to close
    // it before the second creation.
    ASSERT_TRUE(target.IsOpen());
    // Maps one old number and answers the name of the field it leads to. A missing mapping and a
    // missing field give different texts, so a failed check shows which of the two happened.
    const auto nameOf = [&](int kind, const CFieldPairArray& map, int32_t old) {
        CVaultFieldList from, to;
        from.Add(old);
        if (map.MapIds(from, to) != 1) return std::string("<unmapped>");
        CDalFieldDef* field = target.GetTableDef(kind)->GetFieldDef(to[0]);
        return field ? std::string(field->GetName()) : std::string("<no field>");
    };
    EXPECT_EQ(nameOf(KIND_CONTACT, contactMap, 1005), "Hobby");
    EXPECT_EQ(nameOf(KIND_CONTACT, contactMap, 0), "Spare");
    // Old number 1 was only in the pair added before the call, so finding it would mean that the
    // map was not emptied.
    EXPECT_EQ(nameOf(KIND_CONTACT, contactMap, 1), "<unmapped>");
    EXPECT_EQ(nameOf(KIND_GROUP, groupMap, 1001), "Zone");
    // Only contacts and groups have maps.
    EXPECT_EQ(contactMap.GetSize() + groupMap.GetSize(), 3);
    // Activities have no map to go through, so the field has to be found under its old number.
    CDalFieldDef* room = target.GetTableDef(KIND_ACTIVITY)->GetFieldDef(1002);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(std::string(room->GetName()), "Room");
    (void)target.Close();

    // With this pair both maps hold something, as the contact map still has its entries from the
    // first creation. The folder "missing" does not exist, so the creation fails, and the maps
    // must be empty all the same.
    groupMap.Add(3, 4);
    EXPECT_EQ(step.CreateDatabase(source->GetFilter(), &target,
                                  CBedrockPath((dir.path() / "missing" / "direct.dbf").string().c_str()), contactMap,
                                  groupMap),
              0);
    EXPECT_FALSE(target.IsOpen());
    EXPECT_EQ(contactMap.GetSize() + groupMap.GetSize(), 0);
}

TEST_F(ConversionTest, ACountryTableGivesPhonesWithoutACountryTheirCode) {
    CCountryEntry france{"France", 33};
    CMapStringToPtr table;
    table.SetAt("France", &france);
    // The pass without a phone number of the user comes first, because the second one saves that
    // number in the shared database, where it would remain.
    for (bool withUser : {false, true}) {
        SCOPED_TRACE(withUser);
        // The host remembers that it has looked for the default and does not look again, so each
        // pass needs a new one.
        CConversionHost conversion(db->GetHost(), db.get());
        // The key is not in the table, so the table supplies no default code, and a default can
        // come only from the current user's phone.
        conversion.SetCountryTable(&table, "nowhere");
        CContactRecord own(db.get(), admin.GetText(), nullptr, nullptr);
        if (withUser) {
            ASSERT_EQ(own.Edit(), 0);
            // The host reads the country code "44" from this number, turns it into 44 and puts it
            // before numbers whose record has no known country.
            ASSERT_EQ(own.SetField(FLD_CONTACT_PHONE, CBedrockPhone("+44 (20) 7946 0000")), 0);
            ASSERT_EQ(own.EndEdit(TRUE), 0);
        }
        CContactRecord french(db.get());
        ASSERT_EQ(french.Edit(), 0);
        ASSERT_EQ(french.SetField(FLD_CONTACT_COUNTRY, "France"), 0);
        CContactRecord elsewhere(db.get());
        // The four rows take the three ways through AdjustText: a country found in the table gives
        // +33, two records without one fall back to the default, and a number that already starts
        // with +1 is returned untouched.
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
            // AdjustText changes the phone in place, so each row works on an object of its own.
            // The record is only read.
            CBedrockPhone phone(p.number);
            conversion.AdjustText(*p.record, phone);
            EXPECT_EQ(std::string(phone.GetDisplayText()), p.expected) << p.number;
        }
        (void)french.EndEdit(FALSE);
    }
}

}  // namespace
}  // namespace exchange_test
