// The meanings the module settled for items that its writers and readers
// could take two ways, each checked through a writer and its reader.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchange/merge_file.h"
#include "exchange/record_writers.h"
#include "sync_test_support.h"

namespace {

class MergeRulingsTest : public sync_test::SyncRecordTest {};

// Group 17 is a table's duplicate-check key: what the writer takes from
// GetDuplicateFields the reader files as the duplicate fields.
TEST_F(MergeRulingsTest, GroupSeventeenCarriesTheDuplicateCheckKey) {
    const CVaultFieldList empty;
    CVaultFieldList key;
    key.Add(FLD_CONTACT_COMPANY);
    key.Add(FLD_CONTACT_SHORT_NAME);
    for (const CVaultFieldList* want : std::vector<const CVaultFieldList*>{&key, &empty}) {
        SCOPED_TRACE(want->GetSize());
        ASSERT_EQ(a->BeginDefinitionEdit(), 0);
        ASSERT_EQ(a->GetTableDef(KIND_CONTACT)->SetDuplicateFields(*want), 0);
        ASSERT_EQ(a->EndDefinitionEdit(TRUE), 0);
        const std::string path = File("dup.zlm");
        {
            CMergeFileWriter writer(*a);
            ASSERT_EQ(writer.Create(path.c_str()), 1);
            ASSERT_EQ(writer.Close(), 1);
        }
        CMergeFileReader reader(b.get());
        ASSERT_EQ(reader.Open(path.c_str()), 1);
        const CVaultFieldList* got = reader.GetDefinitions().GetDuplicateFields(KIND_CONTACT);
        // A table without a key writes no group 17, and the reader has none.
        std::vector<int32_t> ids;
        if (got) ids.assign(got->begin(), got->end());
        EXPECT_EQ(ids, std::vector<int32_t>(want->begin(), want->end()));
    }
}

// TAG_FIELD_DRIVER_FLAG is 1 when the field has a drop-down list, and the
// reader takes it as the field's list switch.
TEST_F(MergeRulingsTest, TheDriverFlagTellsWhetherTheFieldHasADropDownList) {
    ASSERT_EQ(a->BeginDefinitionEdit(), 0);
    CDalTableDef* table = a->GetTableDef(KIND_CONTACT);
    CDalFieldDef* listed = table->AddField("Listed", VAL_CHARACTER, 20, 0);
    CDalFieldDef* plain = table->AddField("Plain", VAL_CHARACTER, 20, 0);
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(plain, nullptr);
    CDalListItemArray list;
    list.Add(CDalListItem("North", ""));
    ASSERT_EQ(listed->SetDropDownList(list, 0), 0);
    const int32_t listedId = listed->GetId(), plainId = plain->GetId();
    ASSERT_EQ(a->EndDefinitionEdit(TRUE), 0);

    CVaultFieldList ids;
    ids.Add(listedId);
    ids.Add(plainId);
    CItemBufferWriter bytes;
    ASSERT_EQ(WriteTableDefinitions(&bytes, *a->GetTableDef(KIND_CONTACT), ids, 1, nullptr), 1);
    (void)bytes.PutItem(TaggedItem::Int(TAG_DEFS_END, 0));
    CReceivedDefinitionList received;
    CItemStreamDecoder decoder(&received);
    const CBedrockBuffer& buffer = bytes.GetBuffer();
    for (UINT at = 0; at < buffer.GetLength() && !received.IsComplete();) {
        const int used = decoder.Decode(buffer.GetData() + at, static_cast<int>(buffer.GetLength() - at));
        ASSERT_GT(used, 0);
        at += used;
    }
    ASSERT_TRUE(received.IsComplete());
    const CFieldDesc* withList = received.GetFieldDesc(KIND_CONTACT, listedId);
    const CFieldDesc* without = received.GetFieldDesc(KIND_CONTACT, plainId);
    ASSERT_NE(withList, nullptr);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(withList->listSwitch, 1);
    EXPECT_EQ(without->listSwitch, 0);
}

// A top-level reassign marker is the merge's own and never reaches the
// record builder; inside a record group it is an item of that record.
TEST_F(MergeRulingsTest, TheReassignMarkerIsTakenOutOnlyAtTopLevel) {
    const CVaultId acme = Contact("Acme");
    const std::string path = File("marked.zlm");
    {
        CMergeFileWriter writer(*a);
        ASSERT_EQ(writer.Create(path.c_str()), 1);
        (void)writer.GetSink().PutItem(TaggedItem::Int(TAG_REASSIGN_ACTIVITIES, 1));
        CContactRecord record(a.get());
        ASSERT_EQ(record.Init(acme.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(writer.AddRecord(record), 1);
        ASSERT_EQ(writer.Close(), 1);
    }
    CMergeFileReader reader(b.get());
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    sync_test::LineSink lines;
    ASSERT_EQ(reader.ApplyRecords(lines), 1);
    ASSERT_FALSE(lines.lines.empty());
    EXPECT_EQ(lines.lines.front(), "10043 1");  // ApplyRecords hands every item on

    ASSERT_EQ(reader.Merge(), 1);
    EXPECT_EQ(reader.GetReceivedCount(KIND_CONTACT), 1);
    CContactRecord arrived(b.get());
    EXPECT_EQ(arrived.Init(acme.GetText(), nullptr, nullptr), 0);
}

}  // namespace
