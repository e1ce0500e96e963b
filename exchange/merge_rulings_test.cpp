// The meanings the module settled for items that its writers and readers
// could take two ways, each checked through a writer and its reader.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchange/merge_file.h"
#include "exchange/receive_dispatcher.h"
#include "exchange/record_writers.h"
#include "exchange/sync_packet.h"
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

// TAG_DROPDOWN_FLAGS is the list's index: an activity field's three lists
// travel in a packet and each is set in its own slot.
TEST_F(MergeRulingsTest, TheDropDownFlagsItemIsTheListIndex) {
    auto texts = [](CDalDatabase& db, int slot) {
        CDalListItemArray list;
        std::vector<std::string> out;
        const CDalFieldDef* field = db.GetTableDef(KIND_ACTIVITY)->GetFieldDef(FLD_ACTIVITY_REGARDING);
        if (field && field->GetDropDownList(list, slot) == 0)
            for (int i = 0; i < list.GetSize(); ++i) out.push_back(static_cast<const char*>(list[i].GetText()));
        return out;
    };
    ASSERT_EQ(a->BeginDefinitionEdit(), 0);
    CDalFieldDef* regarding = a->GetTableDef(KIND_ACTIVITY)->GetFieldDef(FLD_ACTIVITY_REGARDING);
    ASSERT_NE(regarding, nullptr);
    const char* names[3] = {"Lunch", "Call", "Todo"};
    for (int slot = 0; slot < 3; ++slot) {
        CDalListItemArray list;
        list.Add(CDalListItem(names[slot], ""));
        ASSERT_EQ(regarding->SetDropDownList(list, slot), 0);
    }
    ASSERT_EQ(a->EndDefinitionEdit(TRUE), 0);

    const std::string path = File("lists.bin");
    {
        CSyncPacketWriter writer(a.get());
        ASSERT_TRUE(writer.GetOutput().Open(path.c_str()));
        writer.WriteDropDowns(KIND_ACTIVITY);
        ASSERT_TRUE(writer.GetOutput().Close());
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());

    struct Lists : CNullItemSink {
        explicit Lists(CDropDownReceiver& r) : receiver(r) {}
        int BeginGroup(int kind) override {
            if (kind == GRP_DROPDOWN) receiver.BeginList();
            return 1;
        }
        int OnItem(const TaggedItem& item) override { return receiver.OnItem(item); }
        int EndGroup() override {
            applied += receiver.EndList();
            return 1;
        }
        CDropDownReceiver& receiver;
        int applied = 0;
    };
    CDropDownReceiver receiver(b.get(), 0);
    Lists lists(receiver);
    CItemStreamDecoder decoder(&lists);
    for (size_t at = 0; at < bytes.size();) {
        const int used = decoder.Decode(bytes.data() + at, static_cast<int>(bytes.size() - at));
        ASSERT_GT(used, 0);
        at += used;
    }
    EXPECT_EQ(lists.applied, 3);
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(texts(*b, slot), std::vector<std::string>{names[slot]});
}

}  // namespace
