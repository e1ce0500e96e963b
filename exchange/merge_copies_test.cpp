// Copies of the merge file writer and reader, and the reader's reassign
// switch, on databases of the real driver.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "exchange/merge_file.h"
#include "sync_test_support.h"

namespace {

std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MergeCopiesTest : public sync_test::SyncRecordTest {
protected:
    int AddContact(CMergeFileWriter& writer, const CVaultId& id) {
        CContactRecord record(a.get());
        EXPECT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
        return writer.AddRecord(record);
    }
    bool Has(CDalDatabase& db, const CVaultId& id) {
        CContactRecord record(&db);
        return record.Init(id.GetText(), nullptr, nullptr) == 0;
    }
};

// A copy of a writer writes into the same file; the last of them to go
// closes it, so the file holds what both added. A writer made without a
// database makes no file.
TEST_F(MergeCopiesTest, WriterCopiesShareOneFile) {
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bob = Contact("Bob Co");
    const std::string path = File("shared.zlm");
    auto first = std::make_unique<CMergeFileWriter>(*a);
    ASSERT_EQ(first->Create(path.c_str()), 1);
    CMergeFileWriter copy(*first);
    CMergeFileWriter assigned;
    assigned = copy;
    EXPECT_EQ(&assigned.GetSink(), &first->GetSink());
    EXPECT_EQ(AddContact(*first, ann), 1);
    EXPECT_EQ(AddContact(assigned, bob), 1);
    first.reset();
    EXPECT_EQ(copy.IsOpen(), 1);
    EXPECT_EQ(assigned.Close(), 1);
    EXPECT_EQ(copy.IsOpen(), 0);
    EXPECT_EQ(copy.Close(), 0);  // closed once, for all of them

    CMergeFileReader reader(b.get());
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    ASSERT_EQ(reader.Merge(), 1);
    EXPECT_TRUE(Has(*b, ann));
    EXPECT_TRUE(Has(*b, bob));

    CMergeFileWriter none;
    const std::string nowhere = File("none.zlm");
    EXPECT_EQ(none.Create(nowhere.c_str()), 0);
    EXPECT_TRUE(ReadAll(nowhere).empty());
    CContactRecord record(a.get());
    ASSERT_EQ(record.Init(ann.GetText(), nullptr, nullptr), 0);
    EXPECT_EQ(none.AddRecord(record), 0);
    EXPECT_EQ(none.Close(), 0);
}

// A copy of a reader shares the file read and its definitions, and keeps
// them when the original closes or opens another file.
TEST_F(MergeCopiesTest, AReaderCopyKeepsTheFileItWasMadeWith) {
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bob = Contact("Bob Co");
    const std::string one = File("one.zlm");
    const std::string two = File("two.zlm");
    for (const auto& [path, id] : {std::pair{one, ann}, std::pair{two, bob}}) {
        CMergeFileWriter writer(*a);
        ASSERT_EQ(writer.Create(path.c_str()), 1);
        ASSERT_EQ(AddContact(writer, id), 1);
        ASSERT_EQ(writer.Close(), 1);
    }
    auto original = std::make_unique<CMergeFileReader>(b.get());
    const CVaultId user = b->GetUsers()->GetUser("Admin")->GetUniqueId();
    original->SetReassignUser(user);
    ASSERT_EQ(original->Open(one.c_str()), 1);
    CMergeFileReader copy(*original);
    EXPECT_EQ(copy.IsOpen(), 1);
    EXPECT_EQ(copy.GetConsumed(), original->GetConsumed());
    EXPECT_EQ(copy.GetFileSize(), original->GetFileSize());
    EXPECT_EQ(&copy.GetDefinitions(), &original->GetDefinitions());
    EXPECT_EQ(copy.GetReassignUser(), user);

    ASSERT_EQ(original->Open(two.c_str()), 1);
    EXPECT_NE(&copy.GetDefinitions(), &original->GetDefinitions());
    ASSERT_EQ(original->Merge(), 1);
    original.reset();
    EXPECT_TRUE(Has(*b, bob));
    EXPECT_FALSE(Has(*b, ann));

    CVaultFieldList ids;
    ASSERT_EQ(copy.GetFieldIds(KIND_CONTACT, ids), 1);
    EXPECT_GT(ids.GetSize(), 0);
    ASSERT_EQ(copy.Merge(), 1);
    EXPECT_TRUE(Has(*b, ann));
    EXPECT_EQ(copy.GetReceivedCount(KIND_CONTACT), 1);
    ASSERT_EQ(copy.Close(), 1);
    EXPECT_EQ(copy.GetFileSize(), 0);
    EXPECT_FALSE(copy.GetDefinitions().IsComplete());
}

// The reassign switch set by the host covers the activities at the start of
// the next merge, up to the first record of another kind, as a marker
// there would; the merge leaves it cleared.
TEST_F(MergeCopiesTest, TheReassignSwitchCoversTheLeadingActivitiesOfTheNextMerge) {
    CDalUsers* users = b->GetUsers();
    ASSERT_EQ(users->BeginEdit(), 0);
    ASSERT_NE(users->AddUser("Second", "pw"), nullptr);
    ASSERT_EQ(users->EndEdit(TRUE), 0);
    const CVaultId second = users->GetUser("Second")->GetUniqueId();
    const CVaultId admin = users->GetUser("Admin")->GetUniqueId();
    auto activity = [&](const char* regarding) {
        CActivityRecord record(a.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetRegarding(regarding), 0);
        EXPECT_EQ(record.SetStart(strata_test::At(2026, 3, 1)), 0);
        EXPECT_EQ(record.SetField(FLD_ACTIVITY_SCHEDULED_FOR, second), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    };
    const CVaultId lead = activity("Lead");
    const CVaultId acme = Contact("Acme");
    const CVaultId after = activity("After");
    const std::string path = File("switch.zlm");
    {
        CMergeFileWriter writer(*a);
        ASSERT_EQ(writer.Create(path.c_str()), 1);
        for (const CVaultId* id : {&lead, &after}) {
            CActivityRecord record(a.get());
            ASSERT_EQ(record.Init(id->GetText(), nullptr, nullptr), 0);
            ASSERT_EQ(writer.AddRecord(record), 1);
            if (id == &lead) {
                ASSERT_EQ(AddContact(writer, acme), 1);
            }
        }
        ASSERT_EQ(writer.Close(), 1);
    }
    CMergeFileReader reader(b.get());
    reader.SetReassignUser(admin);
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    EXPECT_EQ(reader.IsReassigning(), 0);
    reader.SetReassigning();
    EXPECT_EQ(reader.IsReassigning(), 1);
    ASSERT_EQ(reader.Merge(), 1);
    EXPECT_EQ(reader.IsReassigning(), 0);
    EXPECT_EQ(reader.GetReceivedCount(KIND_ACTIVITY), 2);
    for (const auto& [id, want] : {std::pair{&lead, &admin}, std::pair{&after, &second}}) {
        CActivityRecord record(b.get());
        ASSERT_EQ(record.Init(id->GetText(), nullptr, nullptr), 0);
        CVaultId scheduled;
        ASSERT_EQ(record.GetField(FLD_ACTIVITY_SCHEDULED_FOR, scheduled), 0);
        EXPECT_EQ(scheduled, *want);
    }
}

}  // namespace
