#include "driver/rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/whole_db.h"
#include "rebuild_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "win32/fault_injection.h"

namespace {

using namespace rebuild_test;

constexpr int32_t kCompanyField = 25;
const char kAlice[] = "ID0000000001";
const char kGone[] = "ID0000000002";
const char kBob[] = "ID0000000003";
const char kTeam[] = "GR0000000001";

// A field change of the transaction log as "<record id> f<field id>".
int CollectFieldChange(void* context, const CVaultLogEntry& entry) {
    if (entry.GetCode() == 13)
        static_cast<std::vector<std::string>*>(context)->push_back(std::string(entry.GetRecordId().GetText(), 12) +
                                                                   " f" + std::to_string(entry.GetFieldId()));
    return 1;
}

std::vector<std::string> FieldChanges(CDbfDatabase& db) {
    std::vector<std::string> out;
    EXPECT_EQ(db.GetLog().EnumerateEntries(&out, CollectFieldChange, 0), 0);
    return out;
}

void LogFieldChange(CDbfDatabase& db, const char* id, DWORD time, int32_t field) {
    CVaultLogEntry entry;
    CVaultId record;
    record.SetKey(id);
    entry.SetCodeId(13, CBedrockTime(time), &record, field);
    EXPECT_EQ(db.GetLog().LogChange(entry), 0);
}

std::string Field(int32_t id) { return UserFieldName(id); }

class RebuildTest : public DriverTest {
protected:
    void TearDown() override {
        SetRebuildSwapObserver(nullptr);
        win32::ClearWriteFault();
        DriverTest::TearDown();
    }

    // A database with two live contacts and one deleted, a group, two contact
    // user fields added by a first definition edit, values in them and field
    // changes in the log; closed.
    void MakeTemplate(const std::string& base) {
        standin::StandinHost host;
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Create(CBedrockPath(base.c_str())), DAL_OK);
        Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", kAlice}, {"COMPANY", "Alpha"}, {"LNAME", "Adams"}});
        Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", kGone}, {"COMPANY", "Gone"}}, true);
        Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", kBob}, {"COMPANY", "Beta"}, {"LNAME", "Brown"}});
        Append(db, DBF_TABLE_GROUP, {{"UNIQUE_ID", kTeam}});
        ASSERT_EQ(db.LockExclusive(), DAL_OK);

        ASSERT_EQ(db.BeginDefinitionEdit(), DAL_OK);
        first_ = AddUserField(*db.GetTableSchema(DBF_TABLE_CONTACT), "First", 20);
        second_ = AddUserField(*db.GetTableSchema(DBF_TABLE_CONTACT), "Second", 20);
        host.ClearLog();
        ASSERT_EQ(db.EndDefinitionEdit(1), DAL_OK);
        EXPECT_EQ(db.GetState(), DBF_STATE_OPEN | DBF_STATE_EXCLUSIVE);
        // The deleted record is gone and the others closed up; the new fields start blank.
        xbase::DataFile& contacts = **db.GetDataSlot(DBF_TABLE_CONTACT);
        EXPECT_EQ(
            ReadRows(contacts, {"UNIQUE_ID", "COMPANY", Field(first_), Field(second_)}),
            (std::vector<Row>{{{"UNIQUE_ID", kAlice}, {"COMPANY", "Alpha"}, {Field(first_), ""}, {Field(second_), ""}},
                              {{"UNIQUE_ID", kBob}, {"COMPANY", "Beta"}, {Field(first_), ""}, {Field(second_), ""}}}));
        std::vector<int> positions;
        for (const auto& call : host.CallsOf("StepProgress")) positions.push_back(call.numbers.at(0));
        // The new set's tables (2..7), the contact copy (1), its tags (7), the swap (13..18).
        EXPECT_EQ(positions, (std::vector<int>{2, 3, 4, 5, 6, 7, 1, 7, 13, 14, 15, 16, 17, 18}));
        EXPECT_EQ(host.CallsOf("StartProgress").at(0).numbers, (std::vector<int>{0, 19, 1, 0, 0}));
        EXPECT_EQ(host.CallsOf("StartProgress").at(0).text, "Updating database");
        EXPECT_EQ(host.CountOf("EndProgress"), 1);

        Update(db, DBF_TABLE_CONTACT, 1, {{Field(first_), "a-one"}, {Field(second_), "a-two"}});
        Update(db, DBF_TABLE_CONTACT, 2, {{Field(first_), "b-one"}});
        LogFieldChange(db, kAlice, 100, kCompanyField);
        LogFieldChange(db, kAlice, 100, second_);
        LogFieldChange(db, kBob, 200, first_);
        ASSERT_TRUE(db.GetLog().FlushPending());
        ASSERT_EQ(db.UnlockExclusive(), DAL_OK);
        ASSERT_EQ(db.Close(), DAL_OK);
    }

    // The database at the path opens whole, in the layout before the second
    // edit or after it.
    // With `groupField` the edit also gave the group table a field.
    void ExpectWhole(const std::string& base, bool changed, bool groupField = false) {
        EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 1);
        EXPECT_FALSE(Exists(Sibling(base, ".mv")));
        for (const char* backup : {".mv#", ".mv0", ".mv4"}) EXPECT_FALSE(Exists(Sibling(base, backup))) << backup;
        standin::StandinHost host;
        CDbfDatabase db(&host);
        // Open compares every table's files with the definition file.
        ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
        // The user fields the definition file has.
        auto userFields = [&db](int table) {
            CVaultFieldList ids;
            db.GetTableSchema(table)->GetFieldIds(ids);
            std::vector<int32_t> out;
            for (int32_t id : ids)
                if (id >= DBF_FIRST_USER_FIELD_ID) out.push_back(id);
            return out;
        };
        const std::vector<int32_t> contactUser = userFields(DBF_TABLE_CONTACT);
        int32_t added = 0;
        if (changed) {
            ASSERT_EQ(contactUser.size(), 2u);
            EXPECT_EQ(contactUser[0], second_);
            added = contactUser[1];
            EXPECT_NE(added, first_);
        } else {
            EXPECT_EQ(contactUser, (std::vector<int32_t>{first_, second_}));
        }
        const std::vector<int32_t> groupUser = userFields(DBF_TABLE_GROUP);
        EXPECT_EQ(groupUser.size(), changed && groupField ? 1u : 0u);
        xbase::DataFile& contacts = **db.GetDataSlot(DBF_TABLE_CONTACT);
        const std::vector<std::string> names = FieldNames(contacts);
        auto has = [&names](const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        EXPECT_EQ(has(Field(first_)), !changed);
        EXPECT_TRUE(has(Field(second_)));
        if (changed) {
            EXPECT_TRUE(has(Field(added)));
            EXPECT_EQ(ReadRows(contacts, {"UNIQUE_ID", "COMPANY", "LNAME", Field(second_), Field(added)}),
                      (std::vector<Row>{{{"UNIQUE_ID", kAlice},
                                         {"COMPANY", "Alpha"},
                                         {"LNAME", "Adams"},
                                         {Field(second_), "a-two"},
                                         {Field(added), ""}},
                                        {{"UNIQUE_ID", kBob},
                                         {"COMPANY", "Beta"},
                                         {"LNAME", "Brown"},
                                         {Field(second_), ""},
                                         {Field(added), ""}}}));
            // The first field's changes went with it; the others follow their fields.
            EXPECT_EQ(FieldChanges(db),
                      (std::vector<std::string>{std::string(kAlice) + " f25",
                                                std::string(kAlice) + " f" + std::to_string(second_)}));
        } else {
            EXPECT_EQ(
                ReadRows(contacts, {"UNIQUE_ID", "COMPANY", Field(first_), Field(second_)}),
                (std::vector<Row>{
                    {{"UNIQUE_ID", kAlice}, {"COMPANY", "Alpha"}, {Field(first_), "a-one"}, {Field(second_), "a-two"}},
                    {{"UNIQUE_ID", kBob}, {"COMPANY", "Beta"}, {Field(first_), "b-one"}, {Field(second_), ""}}}));
            EXPECT_EQ(FieldChanges(db), (std::vector<std::string>{std::string(kAlice) + " f25",
                                                                  std::string(kAlice) + " f" + std::to_string(second_),
                                                                  std::string(kBob) + " f" + std::to_string(first_)}));
        }
        // The tags find every record at its number.
        xbase::IndexFile& contactTags = **db.GetIndexSlot(DBF_TABLE_CONTACT);
        EXPECT_EQ(Seek(contactTags, DBF_TAG_RECORD_ID, kAlice), 1u);
        EXPECT_EQ(Seek(contactTags, DBF_TAG_RECORD_ID, kBob), 2u);
        EXPECT_EQ(Seek(contactTags, DBF_TAG_RECORD_ID, kGone), 0u);
        xbase::DataFile& groups = **db.GetDataSlot(DBF_TABLE_GROUP);
        for (int32_t id : groupUser) {
            const std::vector<std::string> groupNames = FieldNames(groups);
            EXPECT_EQ(std::count(groupNames.begin(), groupNames.end(), Field(id)), 1);
        }
        EXPECT_EQ(ReadRows(groups, {"UNIQUE_ID"}), (std::vector<Row>{{{"UNIQUE_ID", kTeam}}}));
        EXPECT_EQ(Seek(**db.GetIndexSlot(DBF_TABLE_GROUP), DBF_TAG_RECORD_ID, kTeam), 1u);
        db.Close();
    }

    int32_t first_ = 0, second_ = 0;
};

TEST_F(RebuildTest, RemovingAndAddingAUserFieldCopiesByNameRebuildsTagsAndRemapsTheLog) {
    const std::string base = Base();
    MakeTemplate(base);
    ExpectWhole(base, false);

    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
    ASSERT_EQ(db.LockExclusive(), DAL_OK);
    ASSERT_EQ(db.BeginDefinitionEdit(), DAL_OK);
    CDbfSchema& contact = *db.GetTableSchema(DBF_TABLE_CONTACT);
    RemoveUserField(contact, first_);
    const int32_t added = AddUserField(contact, "Added", 20);
    const std::string activity = testkit::ReadFileBytes(Sibling(base, ".adb"));
    ASSERT_EQ(db.EndDefinitionEdit(1), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN | DBF_STATE_EXCLUSIVE);
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) EXPECT_EQ(db.GetTableSchema(table)->GetChangeKinds(), 0u);
    // The log reads its bits by the new positions at once.
    EXPECT_EQ(FieldChanges(db), (std::vector<std::string>{std::string(kAlice) + " f25",
                                                          std::string(kAlice) + " f" + std::to_string(second_)}));
    // Only what changed was replaced; the set and its folder are gone.
    EXPECT_EQ(testkit::ReadFileBytes(Sibling(base, ".adb")), activity);
    EXPECT_FALSE(Exists(File("temp")));
    ASSERT_EQ(db.Close(), DAL_OK);
    ExpectWhole(base, true);
    EXPECT_EQ(added, 1002);
}

TEST_F(RebuildTest, ACommitWithoutChangesTouchesNothingAndALabelReplacesOnlyTheDefinition) {
    const std::string base = Base();
    MakeTemplate(base);
    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
    ASSERT_EQ(db.LockExclusive(), DAL_OK);
    host.ClearLog();
    ASSERT_EQ(db.BeginDefinitionEdit(), DAL_OK);
    ASSERT_EQ(db.EndDefinitionEdit(1), DAL_OK);
    EXPECT_EQ(host.CountOf("StartProgress"), 0);
    EXPECT_FALSE(Exists(File("temp")));

    // An existing temporary folder is used as it is.
    fs::create_directory(File("temp"));
    testkit::WriteFileBytes(File("temp/other.txt"), "kept");
    std::vector<std::string> before;
    for (const char* extension : {".dbf", ".mdx", ".gdb", ".gdx", ".tdb", ".tdx"})
        before.push_back(testkit::ReadFileBytes(Sibling(base, extension)));
    ASSERT_EQ(db.BeginDefinitionEdit(), DAL_OK);
    CVaultFieldDefinition* definition = nullptr;
    ASSERT_EQ(db.GetTableSchema(DBF_TABLE_CONTACT)->GetFieldDefinition(second_, &definition), DAL_OK);
    CVaultFieldAttributes label;
    label.m_strLabel = "Renamed";
    ASSERT_EQ(definition->SetAttributes(label, VAULT_ATTR_LABEL), DAL_OK);
    ASSERT_EQ(db.GetTableSchema(DBF_TABLE_CONTACT)->GetChangeKinds(), SCHEMA_CHANGE_DEFINITION);
    ASSERT_EQ(db.EndDefinitionEdit(1), DAL_OK);
    std::vector<std::string> after;
    for (const char* extension : {".dbf", ".mdx", ".gdb", ".gdx", ".tdb", ".tdx"})
        after.push_back(testkit::ReadFileBytes(Sibling(base, extension)));
    EXPECT_EQ(after, before);
    EXPECT_EQ(testkit::ReadFileBytes(File("temp/other.txt")), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(File("temp")), fs::directory_iterator()), 1);
    ASSERT_EQ(db.Close(), DAL_OK);
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
    ASSERT_EQ(db.GetTableSchema(DBF_TABLE_CONTACT)->GetFieldDefinition(second_, &definition), DAL_OK);
    definition->GetAttributes(label, VAULT_ATTR_LABEL);
    EXPECT_EQ(std::string(static_cast<const char*>(label.m_strLabel)), "Renamed");
    db.Close();
}

TEST_F(RebuildTest, ANewIndexAloneRebuildsOnlyTheIndexFileOverTheLiveRecords) {
    const std::string base = Base();
    MakeTemplate(base);
    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
    ASSERT_EQ(db.LockExclusive(), DAL_OK);
    ASSERT_EQ(db.BeginDefinitionEdit(), DAL_OK);
    CDbfSchema& contact = *db.GetTableSchema(DBF_TABLE_CONTACT);
    CVaultFieldList keys;
    keys.Add(second_);
    CVaultIndexDefinition* index = nullptr;
    ASSERT_EQ(contact.AddIndex("By second", keys, DBF_INDEX_USER, &index), DAL_OK);
    const int32_t number = index->GetId();
    ASSERT_EQ(contact.GetChangeKinds() & (SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT), SCHEMA_CHANGE_INDEXES);
    const std::string records = testkit::ReadFileBytes(Sibling(base, ".dbf"));
    const std::string log = testkit::ReadFileBytes(Sibling(base, ".tdb"));
    host.ClearLog();
    ASSERT_EQ(db.EndDefinitionEdit(1), DAL_OK);
    EXPECT_EQ(testkit::ReadFileBytes(Sibling(base, ".dbf")), records);
    EXPECT_EQ(testkit::ReadFileBytes(Sibling(base, ".tdb")), log);
    // No record copied; the new tag's keys made from the live records.
    std::vector<int> positions;
    for (const auto& call : host.CallsOf("StepProgress")) positions.push_back(call.numbers.at(0));
    EXPECT_EQ(positions, (std::vector<int>{2, 3, 4, 5, 6, 7, 7, 13, 14, 15, 16, 17, 18}));
    xbase::IndexFile& tags = **db.GetIndexSlot(DBF_TABLE_CONTACT);
    ASSERT_NE(tags.TagByName(FormatUserTagName(number)), nullptr);
    EXPECT_EQ(Seek(tags, FormatUserTagName(number).c_str(), "A-TWO"), 1u);
    EXPECT_EQ(Seek(tags, DBF_TAG_RECORD_ID, kBob), 2u);
    ASSERT_EQ(db.Close(), DAL_OK);
    ExpectWhole(base, false);
}

// A rebuild that stops before its swap leaves the live files as they were and
// the database open in its edit, which the caller then discards.
TEST_F(RebuildTest, ACancelOrAFullDiskBeforeTheSwapLeavesTheDatabaseAsItWas) {
    const std::string base = Base();
    MakeTemplate(base);
    struct Case {
        const char* name;
        int cancelAfter;  // steps before the host cancels, or -1
        int fullDisk;     // the write to a data file that finds the disk full, or 0
        int want;
        int lastStep;  // the position of the last progress step
    } cases[] = {
        // The database ends a cancelled commit by discarding the edit.
        {"cancel at the copy", 6, 0, DAL_OK, 1},
        {"cancel at the tags", 7, 0, DAL_OK, 7},
        // The rebuild writes three times to data files: the new contact
        // file's header, its records, its record count.
        {"full disk making the set", -1, 1, DAL_DISK_FULL, 2},
        {"full disk copying the records", -1, 2, DAL_DISK_FULL, 1},
        {"full disk ending the copy", -1, 3, DAL_DISK_FULL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> before;
        for (const std::string& extension : kCarried)
            before.push_back(testkit::ReadFileBytes(Sibling(base, extension)));
        standin::StandinHost host;
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
        ASSERT_EQ(db.LockExclusive(), DAL_OK);
        ASSERT_EQ(db.BeginDefinitionEdit(), DAL_OK);
        RemoveUserField(*db.GetTableSchema(DBF_TABLE_CONTACT), first_);
        host.ClearLog();
        host.CancelAfterSteps(c.cancelAfter);
        if (c.fullDisk) {
            win32::WriteFault fault;
            fault.nth = static_cast<uint64_t>(c.fullDisk);
            fault.sticky = true;
            fault.path_suffix = ".dbf";
            win32::InjectWriteFault(fault);
        }
        const int status = db.EndDefinitionEdit(1);
        win32::ClearWriteFault();
        EXPECT_EQ(status, c.want);
        ASSERT_FALSE(host.CallsOf("StepProgress").empty());
        EXPECT_EQ(host.CallsOf("StepProgress").back().numbers.at(0), c.lastStep);
        if (c.want != DAL_OK) {
            // The edit stays open for the caller to discard.
            EXPECT_EQ(db.GetState(), DBF_STATE_OPEN | DBF_STATE_EXCLUSIVE | DBF_STATE_DEFINITION_EDIT);
            ASSERT_EQ(db.EndDefinitionEdit(0), DAL_OK);
        }
        EXPECT_EQ(db.GetState(), DBF_STATE_OPEN | DBF_STATE_EXCLUSIVE);
        CVaultFieldDefinition* definition = nullptr;
        EXPECT_EQ(db.GetTableSchema(DBF_TABLE_CONTACT)->GetFieldDefinition(first_, &definition), DAL_OK);
        EXPECT_NE(db.GetDataSlot(DBF_TABLE_CONTACT)->get(), nullptr);
        EXPECT_FALSE(Exists(Sibling(base, ".mv")));
        EXPECT_FALSE(Exists(File("temp")));
        EXPECT_EQ(host.CountOf("EndProgress"), 1);
        ASSERT_EQ(db.Close(), DAL_OK);
        std::vector<std::string> after;
        for (const std::string& extension : kCarried) after.push_back(testkit::ReadFileBytes(Sibling(base, extension)));
        EXPECT_EQ(after, before);
        ExpectWhole(base, false);
    }
}

// A replacement that fails part way leaves the marker; the next CanOpenDB
// finishes the swap.
TEST_F(RebuildTest, ASwapThatFailsPartWayIsFinishedByTheNextCanOpenDB) {
    const std::string base = Base();
    MakeTemplate(base);
    testkit::ChildProcess child(testkit::BinaryPath("rebuild_child"));
    {
        standin::StandinHost host;
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
        ASSERT_EQ(db.LockExclusive(), DAL_OK);
        ASSERT_EQ(db.BeginDefinitionEdit(), DAL_OK);
        RemoveUserField(*db.GetTableSchema(DBF_TABLE_CONTACT), first_);
        AddUserField(*db.GetTableSchema(DBF_TABLE_CONTACT), "Added", 20);
        AddUserField(*db.GetTableSchema(DBF_TABLE_GROUP), "Extra", 10);
        // Another program holds the live group file while the swap runs.
        ASSERT_EQ(child.Send("holdopen " + Sibling(base, ".gdb")), "ok");
        host.ClearLog();
        EXPECT_EQ(db.EndDefinitionEdit(1), DAL_IN_USE);
        EXPECT_EQ(db.GetState(), 0u);
        EXPECT_EQ(db.GetDataSlot(DBF_TABLE_CONTACT)->get(), nullptr);
        EXPECT_TRUE(Exists(Sibling(base, ".mv")));
        EXPECT_EQ(host.CountOf("EndProgress"), 1);
        // The held file was not moved aside.
        EXPECT_FALSE(Exists(Sibling(base, ".mv4")));
        EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 1);
        EXPECT_TRUE(Exists(Sibling(base, ".mv")));
    }
    ASSERT_EQ(child.Send("release"), "ok");
    ExpectWhole(base, true, true);
    EXPECT_FALSE(Exists(File("temp")));
}

// A process killed at any step of the swap leaves a database that the next
// CanOpenDB completes (or, killed before the marker, the old one untouched).
TEST_F(RebuildTest, AProcessKilledAtEveryStepOfTheSwapLeavesAWholeDatabase) {
    const std::string templateBase = Base("template");
    MakeTemplate(templateBase);
    bool finished = false;
    int killed = 0;
    for (int step = 0; step < 40 && !finished; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        const std::string folder = "run" + std::to_string(step);
        const std::string base = Base(folder);
        fs::copy(dir.path() / "template", dir.path() / folder, fs::copy_options::recursive);
        {
            testkit::ChildProcess child(testkit::BinaryPath("rebuild_child"));
            std::string answer;
            try {
                answer = child.Send("edit " + base + " " + std::to_string(step) + " " + std::to_string(first_));
            } catch (const std::runtime_error&) {
                ++killed;
            }
            if (!answer.empty()) {
                // The swap ended before this step: the rebuild ran through.
                ASSERT_EQ(answer.substr(0, 2), "0 ") << answer;
                ASSERT_EQ(child.Send("close"), "0");
                finished = true;
            }
        }
        ExpectWhole(base, step > 0, true);
        if (finished) {
            EXPECT_FALSE(Exists(dir.path() / folder / "temp"));
        }
    }
    EXPECT_TRUE(finished);
    // Before the marker; after it; after each of the three steps of the
    // definition, contact data and group data replacements (live file aside,
    // new one in, backup deleted); after the contact and group index and the
    // log pair moves; after the marker's deletion.
    EXPECT_EQ(killed, 16);
}

}  // namespace
