// The converter as a record writer: groups of items fed straight into it
// over a database of the real driver.
#include "exchange/converter.h"

#include <gtest/gtest.h>

#include <string>

#include "filter_transfer_test_support.h"
#include "strata/strata.h"

namespace exchange_test {
namespace {

class ConverterTest : public SessionTest {
protected:
    // A refused item is a non-fatal failure that prints its tag, so the rest of the group still
    // runs.
    static void Text(CItemSink& sink, int tag, const std::string& text) {
        EXPECT_EQ(sink.OnItem(TaggedItem::Text(tag, text.data(), static_cast<int32_t>(text.size()))), 1) << tag;
    }
    // The ids of the notes/history entries whose text is the text.
    std::vector<CVaultId> HistoriesWith(const char* text) { return Having(KIND_HISTORY, FLD_HIST_TEXT, text); }
    std::vector<CVaultId> All(int kind) { return AllOfKind(db.get(), kind); }
};

// Groups come one after another, each ended before the next begins, so attachment rests on order
// and not on nesting: a note or history entry links to the contact or group ended last.
TEST_F(ConverterTest, NotesAndAddressesAttachToTheRecordBeforeThemAndOwnerlessRecordsGetTheUser) {
    CFieldPairArray contactMap;
    contactMap.Add(100, FLD_CONTACT_COMPANY);  // an old field number
    // Only the group is sent an owner, so the checks below tell a supplied owner, which is kept,
    // from a missing one, which becomes admin.
    CVaultId owner(TRUE);
    {
        // The scope matters: history logging is off while the converter lives and must be back on
        // once it is destroyed.
        CConverter converter(db.get(), contactMap, CFieldPairArray());
        EXPECT_EQ(db->GetHistoryLogging(), 0);
        // With no record ahead of it the note is still accepted and saved; it is expected back
        // with both links null.
        ASSERT_EQ(converter.BeginGroup(GRP_CONV_NOTE), 1);
        Text(converter, FLD_HIST_TEXT, "before any record");
        EXPECT_EQ(converter.EndGroup(), 1);

        ASSERT_EQ(converter.BeginGroup(GRP_CONV_CONTACT), 1);
        Text(converter, 100, "Mapped Co");
        Text(converter, FLD_CONTACT_NAME, "Ann");
        EXPECT_EQ(converter.EndGroup(), 1);
        ASSERT_EQ(converter.BeginGroup(GRP_CONV_NOTE), 1);
        Text(converter, FLD_HIST_TEXT, "about Ann");
        EXPECT_EQ(converter.EndGroup(), 1);
        ASSERT_EQ(converter.BeginGroup(GRP_CONV_EMAIL), 1);
        Text(converter, FLD_EMAIL_ADDRESS, "ann@mapped.test");
        EXPECT_EQ(converter.OnItem(TaggedItem::Int(FLD_EMAIL_PRIMARY, 1)), 1);
        EXPECT_EQ(converter.EndGroup(), 1);

        // Ending this group puts it in Ann's place as the record to attach to, so the entry after
        // it has a group link and a null contact link.
        ASSERT_EQ(converter.BeginGroup(GRP_CONV_GROUP), 1);
        Text(converter, FLD_GROUP_NAME, "Team");
        // Text expects 1, so OnItem accepts a tag that has no mapping for this kind, and the group
        // does not fail.
        Text(converter, 100, "not mapped for groups");  // the contact map is the contacts' only
        EXPECT_EQ(converter.OnItem(TaggedItem::Text(FLD_OWNER, owner.GetText(), 12)), 1);
        EXPECT_EQ(converter.EndGroup(), 1);
        ASSERT_EQ(converter.BeginGroup(GRP_CONV_HISTORY), 1);
        EXPECT_EQ(converter.OnItem(TaggedItem::Int(FLD_HIST_TYPE, HIST_CALL_COMPLETED)), 1);
        Text(converter, FLD_HIST_TEXT, "about the team");
        EXPECT_EQ(converter.EndGroup(), 1);
        EXPECT_EQ(converter.HasFailed(), 0);
        // Notes and addresses are not counted here: six groups are fed in, but the lists hold one
        // contact and one group.
        EXPECT_EQ(converter.GetContext().contactIds.GetSize(), 1);
        EXPECT_EQ(converter.GetContext().groupIds.GetSize(), 1);
    }
    EXPECT_EQ(db->GetHistoryLogging(), 1);

    const auto contacts = Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Mapped Co");
    ASSERT_EQ(contacts.size(), 1u);
    const CVaultId ann = contacts[0];
    EXPECT_EQ(IdField(ann, FLD_OWNER), admin);
    const auto groups = Having(KIND_GROUP, FLD_GROUP_NAME, "Team");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ((IdField<CGroupRecord>(groups[0], FLD_OWNER)), owner);

    struct Expected {
        const char* text;
        int type;
        CVaultId contact;
        CVaultId group;
    };
    for (const Expected& e : {Expected{"before any record", HIST_NOTE, CVaultId(), CVaultId()},
                              Expected{"about Ann", HIST_NOTE, ann, CVaultId()},
                              Expected{"about the team", HIST_CALL_COMPLETED, CVaultId(), groups[0]}}) {
        const auto found = HistoriesWith(e.text);
        ASSERT_EQ(found.size(), 1u) << e.text;
        CHistoryRecord entry(db.get());
        ASSERT_EQ(entry.Init(found[0].GetText(), nullptr, nullptr), 0);
        EXPECT_EQ(entry.GetType(), e.type) << e.text;
        EXPECT_EQ(entry.GetField29(), e.contact) << e.text;
        EXPECT_EQ(entry.GetField30(), e.group) << e.text;
        EXPECT_EQ(entry.GetOwnerId(), admin) << e.text;
    }
    const auto addresses = All(KIND_EMAIL);
    ASSERT_EQ(addresses.size(), 1u);
    CEmailRecord address(db.get());
    ASSERT_EQ(address.Init(addresses[0].GetText(), nullptr, nullptr), 0);
    EXPECT_STREQ(address.GetAddress(), "ann@mapped.test");
    EXPECT_EQ(address.GetField28(), ann);
}

TEST_F(ConverterTest, TheFirstFailedWriteRefusesEveryLaterGroupAndNothingIsSaved) {
    CDalUsers* users = db->GetUsers();
    ASSERT_EQ(users->BeginEdit(), 0);
    CDalUser* viewer = users->AddUser("Viewer", "pw");
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(viewer->SetSecurityLevel(SECLEVEL_BROWSE), 0);
    ASSERT_EQ(users->EndEdit(TRUE), 0);
    // Privileges follow the login, so the file is closed and opened again as Viewer before the
    // converter writes anything.
    ASSERT_EQ(db->Close(), 0);
    db = std::make_unique<CDalDatabase>(Driver(), &host);
    ASSERT_EQ(db->Open(Path(), "Viewer", "pw", nullptr), 0);

    CConverter converter(db.get(), CFieldPairArray(), CFieldPairArray());
    // BeginGroup still answers 1, which is no proof that the record was begun; the refusal first
    // shows in the return of OnItem.
    ASSERT_EQ(converter.BeginGroup(GRP_CONV_CONTACT), 1);  // the record that cannot be begun
    EXPECT_EQ(converter.OnItem(TaggedItem::Text(FLD_CONTACT_COMPANY, "Browse Co", 9)), 0);
    EXPECT_EQ(converter.EndGroup(), 0);
    EXPECT_EQ(converter.HasFailed(), 1);
    EXPECT_EQ(converter.GetFailureStatus(), DAL_NO_PRIVILEGE);
    EXPECT_NE(g_bedrockCancel, 0);  // a record that cannot be begun stops the run
    // Clearing the global flag leaves the failure kept in the converter as the reason for the
    // refusals below.
    ResetCancel();
    // The refusal is not tied to the kind that failed: all four return 0, and the status stays
    // that of the first failure.
    for (int kind : {GRP_CONV_CONTACT, GRP_CONV_NOTE, GRP_CONV_EMAIL, GRP_CONV_GROUP})
        EXPECT_EQ(converter.BeginGroup(kind), 0) << kind;
    EXPECT_EQ(converter.GetFailureStatus(), DAL_NO_PRIVILEGE);
    EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Browse Co").empty());
}

TEST_F(ConverterTest, AGroupThatNeverEndsIsNotSaved) {
    {
        CConverter converter(db.get(), CFieldPairArray(), CFieldPairArray());
        ASSERT_EQ(converter.BeginGroup(GRP_CONV_CONTACT), 1);
        Text(converter, FLD_CONTACT_COMPANY, "Left Open");
        // Beginning a group while another is open drops the open one: the EndGroup below saves
        // "Ended" and not "Left Open".
        ASSERT_EQ(converter.BeginGroup(GRP_CONV_CONTACT), 1);
        Text(converter, FLD_CONTACT_COMPANY, "Ended");
        EXPECT_EQ(converter.EndGroup(), 1);
        ASSERT_EQ(converter.BeginGroup(GRP_CONV_CONTACT), 1);
        // Still open when the scope ends, to show that destroying the converter does not save a
        // pending record.
        Text(converter, FLD_CONTACT_COMPANY, "Open At The End");
    }
    EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Left Open").empty());
    EXPECT_EQ(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Ended").size(), 1u);
    EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Open At The End").empty());
}

}  // namespace
}  // namespace exchange_test
