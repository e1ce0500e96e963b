// Merge files on databases of the real driver: one database to a file and
// the file into another, the signature check, corrupt record parts, the
// progress formula and the writer's and reader's edges.
#include "exchange/merge_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchange/record_writers.h"
#include "sync_test_support.h"

namespace {

// Sends records from database a through a merge file into b, or into a fresh target, and checks
// what arrives. WriteFile produces the file through the writer, ReadAll fetches its bytes for
// comparing or damaging, and CompanyIn reads a contact back from the receiving side. Tests of
// damage work on changed copies of a good file, handed to the reader through OpenBytes, so each
// case differs from a valid file in a known way. The progress formula is tested alone, without a
// database.
std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MergeFileTest : public sync_test::SyncRecordTest {
protected:
    std::string WriteFile(const std::vector<CVaultId>& contacts, const std::vector<CVaultId>& groups,
                          const char* name = "a.zlm") {
        const std::string path = File(name);
        CMergeFileWriter writer(*a);
        // The helper returns a path, and gtest's ASSERT macros work only in functions returning
        // void, so these checks are EXPECTs and the helper runs on after a failure.
        EXPECT_EQ(writer.Create(path.c_str()), 1);
        for (const CVaultId& id : contacts) {
            CContactRecord record(a.get());
            EXPECT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
            EXPECT_EQ(writer.AddRecord(record), 1);
        }
        for (const CVaultId& id : groups) {
            CGroupRecord record(a.get());
            EXPECT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
            EXPECT_EQ(writer.AddRecord(record), 1);
        }
        EXPECT_EQ(writer.Close(), 1);
        EXPECT_EQ(writer.Close(), 0);  // the second touches nothing
        EXPECT_FALSE(writer.GetSink().HasError());
        return path;
    }
    // Failures come back as texts in brackets, so a test can expect a missing contact with the
    // same comparison it uses for a company name.
    std::string CompanyIn(CDalDatabase& db, const CVaultId& id) {
        CContactRecord record(&db);
        if (record.Init(id.GetText(), nullptr, nullptr) != 0) return "(missing)";
        CString company;
        if (record.GetField(FLD_CONTACT_COMPANY, company) != 0) return "(no company)";
        return static_cast<const char*>(company);
    }
};

TEST_F(MergeFileTest, AnEmptyDatabaseGivesSignatureDefinitionsAndTheEndItemOnly) {
    const std::string path = WriteFile({}, {});
    CItemBufferWriter expected;
    (void)expected.WriteBytes(kMergeSignature, kMergeSignatureSize);
    for (int kind : {KIND_CONTACT, KIND_GROUP, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY})
        ASSERT_EQ(WriteKindDefinition(&expected, *a, kind), 1);
    // TAG_DEFS_END as an integer item with flag 0: opcode 7, tag, value 0.
    const BYTE end[] = {7, 0x39, 0x27, 0, 0, 0, 0, 0, 0};
    (void)expected.WriteBytes(end, sizeof end);
    // The expected definitions come from the same WriteKindDefinition that Create calls. The
    // comparison therefore proves the order and completeness of the parts, not the content of a
    // single definition.
    const CBedrockBuffer& want = expected.GetBuffer();
    EXPECT_EQ(ReadAll(path), std::vector<BYTE>(want.GetData(), want.GetData() + want.GetLength()));

    // The tables come in the order contact, group, notes/history, e-mail, activity.
    struct Tables : CNullItemSink {
        int OnItem(const TaggedItem& item) override {
            // Equal codes in a row count once, so 1, 1, 5 is kept as 1, 5. A table that came back
            // after another one would still show as an extra entry.
            if (item.tag == TAG_TABLE && (codes.empty() || codes.back() != item.value)) codes.push_back(item.value);
            return 1;
        }
        std::vector<int> codes;
    } tables;
    const std::vector<BYTE> bytes = ReadAll(path);
    CItemStreamDecoder decoder(&tables);
    for (size_t at = kMergeSignatureSize; at < bytes.size();) {
        // Decode may take fewer bytes than it is offered, so the position moves by its answer. An
        // answer of 0 would loop forever, which the assertion prevents.
        const int used = decoder.Decode(bytes.data() + at, static_cast<int>(bytes.size() - at));
        ASSERT_GT(used, 0);
        at += used;
    }
    EXPECT_EQ(tables.codes, (std::vector<int>{1, 5, 2, 4, 6}));

    CMergeFileReader reader(b.get());
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    // With no records the definitions reach to the last byte. The record part is empty, and
    // merging it still counts as success.
    EXPECT_EQ(reader.GetConsumed(), reader.GetFileSize());
    EXPECT_EQ(reader.Merge(), 1);
    EXPECT_EQ(reader.GetReceivedCount(KIND_CONTACT), 0);
}

TEST_F(MergeFileTest, RecordsLinksAndDefinitionsArriveInTheOtherDatabase) {
    ASSERT_EQ(a->BeginDefinitionEdit(), 0);
    CDalFieldDef* region = a->GetTableDef(KIND_CONTACT)->AddField("Region", VAL_CHARACTER, 20, 0);
    ASSERT_NE(region, nullptr);
    const int32_t regionA = region->GetId();
    ASSERT_EQ(a->EndDefinitionEdit(TRUE), 0);
    // B has the field under another id: the map pairs them by name.
    ASSERT_EQ(b->BeginDefinitionEdit(), 0);
    // The additional field is there to push Region to another id in b; the assertion on the two
    // ids below makes sure that it did. With equal ids the test could pass without any pairing by
    // name.
    ASSERT_NE(b->GetTableDef(KIND_CONTACT)->AddField("Other", VAL_CHARACTER, 10, 0), nullptr);
    CDalFieldDef* regionB = b->GetTableDef(KIND_CONTACT)->AddField("Region", VAL_CHARACTER, 20, 0);
    ASSERT_NE(regionB, nullptr);
    const int32_t regionIdB = regionB->GetId();
    ASSERT_EQ(b->EndDefinitionEdit(TRUE), 0);
    ASSERT_NE(regionA, regionIdB);

    const CVaultId acme = Contact("Acme");
    {
        CContactRecord record(a.get());
        ASSERT_EQ(record.Init(acme.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(regionA, "North"), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    const CVaultId bolt = Contact("Bolt");
    const CVaultId team = Group("Team", {acme, bolt});
    const std::string path = WriteFile({acme, bolt}, {team});

    CMergeFileReader reader(b.get());
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    CString name;
    ASSERT_EQ(reader.GetFieldName(KIND_CONTACT, regionA, name), 1);
    EXPECT_STREQ(name, "Region");
    CFieldPairArray pairs;
    ASSERT_GT(reader.BuildFieldMap(KIND_CONTACT, pairs), 0);
    bool paired = false;
    // Looks for the pair that starts with a's Region id and notes whether it leads to b's id for
    // the same name.
    for (int i = 0; i < pairs.GetSize(); ++i)
        if (pairs.GetAt(i).first == regionA) paired = pairs.GetAt(i).second == regionIdB;
    EXPECT_TRUE(paired);

    // The pairs built above are only inspected and never handed to SetFieldMap, so Merge has to
    // build its own map. The value North found under b's id further down shows that it did.
    ASSERT_EQ(reader.Merge(), 1);
    // The group brings its members again, each with its link.
    EXPECT_EQ(reader.GetReceivedCount(KIND_CONTACT), 4);
    // The four contacts are the two added by themselves and the same two sent again as members of
    // the group; the group itself counts once.
    EXPECT_EQ(reader.GetReceivedCount(KIND_GROUP), 1);
    EXPECT_EQ(CompanyIn(*b, acme), "Acme");
    EXPECT_EQ(CompanyIn(*b, bolt), "Bolt");
    CContactRecord arrived(b.get());
    ASSERT_EQ(arrived.Init(acme.GetText(), nullptr, nullptr), 0);
    CString value;
    ASSERT_EQ(arrived.GetField(regionIdB, value), 0);
    EXPECT_STREQ(value, "North");
    CGroupRecord group(b.get());
    ASSERT_EQ(group.Init(team.GetText(), nullptr, nullptr), 0);
    EXPECT_EQ(group.GetMemberCount(), 2);
}

TEST_F(MergeFileTest, TheSignatureCheckTellsShortFilesFromForeignOnes) {
    const std::vector<BYTE> good = ReadAll(WriteFile({}, {}));
    auto text = [](const char* s) { return std::vector<BYTE>(s, s + std::strlen(s)); };
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        int opened;
        int error;  // 0 none, else the code stored
    };
    // A file too short for the signature and one without the end of its definitions fail without a
    // code. Only a file long enough to compare, with other bytes at its start, gets the signature
    // error.
    const Case cases[] = {
        {"empty", {}, 0, 0},
        {"four bytes", text("Zl3m"), 0, 0},
        {"a sync packet's signature", text("Zl3s1abcdef"), 0, MERGE_ERR_SIGNATURE},
        {"signature only: no end of the definitions", text("Zl3m1"), 0, 0},
        {"a whole file", good, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMergeFileReader reader(b.get());
        // The empty case may pass a null pointer, since an empty vector need not have storage. The
        // reader refuses it either way, as a null pointer or as a file of size 0.
        EXPECT_EQ(reader.OpenBytes(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.opened);
        EXPECT_EQ(reader.IsOpen(), c.opened);
        // The code is read only when the reader reports an error, so 0 in the table stands for no
        // error at all.
        EXPECT_EQ(reader.HasError() ? reader.GetError() : 0, c.error);
    }
    CMergeFileReader missing(b.get());
    EXPECT_EQ(missing.Open(File("none.zlm").c_str()), 0);
    EXPECT_EQ(missing.Merge(), 0);  // never opened
}

// The whole file is checked before its first record goes in: a damaged
// tail fails the merge and nothing of the file is applied.
TEST_F(MergeFileTest, ACorruptTailFailsTheMergeAndAppliesNothing) {
    const CVaultId acme = Contact("Acme");
    const std::vector<BYTE> file = ReadAll(WriteFile({acme}, {}));
    std::vector<BYTE> badOpcode = file;
    badOpcode.push_back(0x80);
    std::vector<BYTE> cutText = file;
    for (BYTE byte : {BYTE(9), BYTE(XTABLE_CONTACT), BYTE(5), BYTE(0x10), BYTE(0x27), BYTE(0), BYTE(0), BYTE(40)})
        cutText.push_back(byte);  // a group, then a text declared 40 bytes long that ends after none
    // Three bytes of an integer item, which takes nine in all as the end item of the first test
    // shows, so the data stops inside the item.
    std::vector<BYTE> cutNumber = file;
    for (BYTE byte : {BYTE(7), BYTE(0x10), BYTE(0x27)}) cutNumber.push_back(byte);
    // The last record's group without its end, and an end with no group open.
    const std::vector<BYTE> cutRecord(file.begin(), file.end() - 1);
    std::vector<BYTE> strayEnd = file;
    strayEnd.push_back(XOP_END_GROUP);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        // Serves both as the expected answer of Merge and as the expected number of contacts,
        // because the file holds exactly one.
        int merged;
    };
    const Case cases[] = {
        {"intact", file, 1},
        {"a byte that is no opcode", badOpcode, 0},
        {"a text cut short", cutText, 0},
        {"a number cut short", cutNumber, 0},
        {"the last record without its end", cutRecord, 0},
        {"a group end with no group open", strayEnd, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own empty database. In a shared one, the contact merged by the intact
        // file would still be found in the damaged cases after it.
        auto target = Make("target.dbf", hostB);
        CMergeFileReader reader(target.get());
        // Opening succeeds even for the damaged files, because it reads no further than the end of
        // the definitions and the damage lies behind them. Only Merge looks at the record part.
        ASSERT_EQ(reader.OpenBytes(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), 1);
        EXPECT_EQ(reader.Merge(), c.merged);
        EXPECT_EQ(reader.GetReceivedCount(KIND_CONTACT), c.merged);
        EXPECT_EQ(CompanyIn(*target, acme), c.merged ? "Acme" : "(missing)");
        if (!c.merged) {
            EXPECT_EQ(reader.GetError(), MERGE_ERR_DAMAGED);
        }
        ASSERT_EQ(target->Close(), 0);
        // The file is removed after closing so that the next case does not start from this case's
        // records.
        std::remove(File("target.dbf").c_str());
    }
}

TEST(MergeProgress, StepAndPercentageFollowTheFileSize) {
    struct Case {
        int64_t size, position;
        int64_t step;
        int percent;
    };
    // The rows cover each branch of the formula. Position 1,000,000 lies below 0x100000 and is
    // multiplied first, 100,000,000 / 2,000,000 = 50; position 1,500,000 lies above it and is
    // divided by the step, 1,500,000 / 20,000 = 75. The last row needs more than 32 bits:
    // 4,000,000,000 / 50,000,000 = 80.
    const Case cases[] = {
        {0, 0, 100, 0},
        {50, 25, 100, 50},
        {2000000, 1000000, 20000, 50},
        {2000000, 1500000, 20000, 75},
        {2000000, 0x100000, 20000, 52},  // 1048576 / 20000
        {99, 0x100000, 100, 100},        // a position past a tiny size
        {5000000000LL, 4000000000LL, 50000000, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.position));
        EXPECT_EQ(MergeProgressStep(c.size), c.step);
        EXPECT_EQ(MergeProgressPercent(c.position, c.size), c.percent);
    }
}

TEST_F(MergeFileTest, CreateInAMissingFolderFailsWithCodeOne) {
    CMergeFileWriter writer(*a);
    EXPECT_EQ(writer.Create(File("no/such/folder/a.zlm").c_str()), 0);
    EXPECT_EQ(writer.GetSink().GetError(), MERGE_ERR_FILE);
    // The failed Create never marked the writer as open, so there is nothing to close. The same
    // writer can then be used for another try.
    EXPECT_EQ(writer.Close(), 0);
    // A later successful open clears the code.
    EXPECT_EQ(writer.Create(File("a.zlm").c_str()), 1);
    EXPECT_FALSE(writer.GetSink().HasError());
    EXPECT_EQ(writer.Close(), 1);
}

TEST_F(MergeFileTest, AReassignMarkerSchedulesTheActivitiesAfterItForTheGivenUser) {
    // Field 37 must name a user of the receiving database to stay: every
    // activity is scheduled for b's second user, and the marker moves the
    // first two to b's administrator.
    CDalUsers* users = b->GetUsers();
    ASSERT_EQ(users->BeginEdit(), 0);
    CDalUser* added = users->AddUser("Second", "pw");
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(users->EndEdit(TRUE), 0);
    const CVaultId second = users->GetUser("Second")->GetUniqueId();
    const CVaultId admin = users->GetUser("Admin")->GetUniqueId();
    ASSERT_NE(second, admin);
    // Creates an activity in a, scheduled for the id of b's second user, and returns its record id
    // so that the same activity can be looked up in b after the merge.
    auto activity = [&](const char* regarding) {
        CActivityRecord record(a.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetRegarding(regarding), 0);
        EXPECT_EQ(record.SetStart(strata_test::At(2026, 3, 1)), 0);
        EXPECT_EQ(record.SetField(FLD_ACTIVITY_SCHEDULED_FOR, second), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    };
    const CVaultId one = activity("One"), two = activity("Two"), three = activity("Three");
    const CVaultId acme = Contact("Acme");
    const std::string path = File("reassign.zlm");
    {
        CMergeFileWriter writer(*a);
        ASSERT_EQ(writer.Create(path.c_str()), 1);
        (void)writer.GetSink().PutItem(TaggedItem::Int(TAG_REASSIGN_ACTIVITIES, 0));
        // The contact stands between the second and third activity on purpose: it is the record of
        // another kind that ends the marker's run.
        for (const CVaultId* id : {&one, &two, &acme, &three}) {
            // Compares addresses, not ids, to recognise the one entry that needs a contact record
            // instead of an activity.
            if (id == &acme) {
                CContactRecord record(a.get());
                ASSERT_EQ(record.Init(id->GetText(), nullptr, nullptr), 0);
                ASSERT_EQ(writer.AddRecord(record), 1);
                continue;
            }
            CActivityRecord record(a.get());
            ASSERT_EQ(record.Init(id->GetText(), nullptr, nullptr), 0);
            ASSERT_EQ(writer.AddRecord(record), 1);
        }
        ASSERT_EQ(writer.Close(), 1);
    }
    CMergeFileReader reader(b.get());
    // The user has to be set before Merge, which reads it as each marked activity is applied.
    // Setting it before Open works too, since opening a file does not reset it.
    reader.SetReassignUser(admin);
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    ASSERT_EQ(reader.Merge(), 1);
    EXPECT_EQ(reader.GetReceivedCount(KIND_ACTIVITY), 3);
    struct Case {
        const CVaultId* id;
        const CVaultId* scheduledFor;
    };
    // The first two activities follow the marker directly and go to the administrator; the third
    // comes after the contact and keeps the user it was written with.
    for (const Case& c : {Case{&one, &admin}, Case{&two, &admin}, Case{&three, &second}}) {
        CActivityRecord record(b.get());
        ASSERT_EQ(record.Init(c.id->GetText(), nullptr, nullptr), 0);
        CVaultId scheduled;
        ASSERT_EQ(record.GetField(FLD_ACTIVITY_SCHEDULED_FOR, scheduled), 0);
        EXPECT_EQ(scheduled, *c.scheduledFor);
    }
}

}  // namespace
