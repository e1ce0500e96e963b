// Which records lie in a receive's scope and which a send selects, as one
// table over a database with groups, members, private records and the
// database's exclusion lists.
#include "exchange/sync_scope.h"

#include <gtest/gtest.h>

#include "exchange/sync_filter.h"
#include "sync_test_support.h"

namespace {

// Builds one database with groups, members, a private contact and exclusion lists, then asks two
// scope filters and three send selectors about the same records and compares the answers with a
// table. The helpers store each record and return its id, and Open loads it again, so what is
// judged is the stored record. The exclusion lists have to be stored before the filters are made,
// because a filter reads them in its constructor.
class SyncScopeTest : public sync_test::SyncDbTest {
protected:
    CVaultId Contact(const char* company, int access = ACCESS_PUBLIC) {
        CContactRecord record(a.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
        EXPECT_EQ(record.SetField(FLD_ACCESS, access), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // The members are attached in a second edit, on the group opened again by the id that the
    // first edit gave it.
    CVaultId Group(const char* name, const std::vector<CVaultId>& members) {
        CGroupRecord group(a.get());
        EXPECT_EQ(group.Edit(), 0);
        EXPECT_EQ(group.SetField(FLD_GROUP_NAME, name), 0);
        EXPECT_EQ(group.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
        EXPECT_EQ(group.EndEdit(TRUE), 0);
        const CVaultId id = group.GetRecordIdValue();
        CGroupRecord again(a.get(), id.GetText(), nullptr, nullptr);
        EXPECT_EQ(again.Edit(), 0);
        for (const CVaultId& member : members) EXPECT_EQ(again.AttachMember(member), 0);
        EXPECT_EQ(again.EndEdit(TRUE), 0);
        return id;
    }
    // A null id leaves that link out, so two null ids make a note that belongs to nobody.
    CVaultId Note(const CVaultId& contact, const CVaultId& group) {
        CHistoryRecord record(a.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetText("n"), 0);
        EXPECT_EQ(record.SetField(FLD_HIST_TYPE, HIST_NOTE), 0);
        if (!contact.IsNull()) {
            EXPECT_EQ(record.SetContactId(contact), 0);
        }
        if (!group.IsNull()) {
            EXPECT_EQ(record.SetGroupId(group), 0);
        }
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // Stored first and opened again for the attendees; an empty list gives an activity without
    // contacts.
    CVaultId Activity(const std::vector<CVaultId>& attendees) {
        CActivityRecord record(a.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        const CVaultId id = record.GetRecordIdValue();
        CActivityRecord again(a.get());
        EXPECT_EQ(again.Init(id.GetText(), nullptr, nullptr), 0);
        EXPECT_EQ(again.Edit(), 0);
        for (const CVaultId& contact : attendees) EXPECT_EQ(again.Attach(contact), 0);
        EXPECT_EQ(again.EndEdit(TRUE), 0);
        return id;
    }
    std::unique_ptr<CDalRecord> Open(int kind, const CVaultId& id) {
        std::unique_ptr<CDalRecord> record;
        switch (kind) {
            case KIND_CONTACT: record = std::make_unique<CContactRecord>(a.get()); break;
            case KIND_GROUP: record = std::make_unique<CGroupRecord>(a.get()); break;
            case KIND_HISTORY: record = std::make_unique<CHistoryRecord>(a.get()); break;
            case KIND_ACTIVITY: record = std::make_unique<CActivityRecord>(a.get()); break;
            default: break;
        }
        EXPECT_EQ(record->Init(id.GetText(), nullptr, nullptr), 0);
        return record;
    }
};

TEST_F(SyncScopeTest, ScopeAndSelectionFollowGroupsMembersPrivacyAndExclusions) {
    const CVaultId member = Contact("Member");
    const CVaultId loner = Contact("Loner");
    const CVaultId excluded = Contact("Excluded");
    const CVaultId onlyInShut = Contact("OnlyInShut");
    const CVaultId secret = Contact("Secret", ACCESS_PRIVATE);
    // The excluded and the private contact are members of a selected group on purpose, so that
    // exclusion and privacy are tested against a membership that would let them in.
    const CVaultId open = Group("Open", {member, excluded, secret});
    // This group is excluded below and yet selected, and its only member belongs to no other
    // group.
    const CVaultId shut = Group("Shut", {onlyInShut});
    const CVaultId groupNote = Note(CVaultId(), open);
    const CVaultId contactNote = Note(member, CVaultId());
    const CVaultId bareNote = Note(CVaultId(), CVaultId());
    const CVaultId bareActivity = Activity({});
    const CVaultId lonerActivity = Activity({loner});
    const CVaultId memberActivity = Activity({member});
    CVaultIdArray excludedContacts, excludedGroups;
    excludedContacts.Add(excluded);
    excludedGroups.Add(shut);
    ASSERT_TRUE(a->SetSavedSelection(KIND_CONTACT, excludedContacts));
    ASSERT_TRUE(a->SetSavedSelection(KIND_GROUP, excludedGroups));

    // One row for each record, one column for each filter or selector. The scope columns are
    // compared exactly, the send columns only as zero or not.
    struct Case {
        const char* what;
        int kind;
        CVaultId id;
        int scopeAll;       // no groups selected
        int scopeSelected;  // Open and Shut selected
        int sendAll;        // a fresh send selector
        int sendGroup;      // after AddGroup(Open)
        int sendPublic;     // after AddGroup(Open), private records left out
    };
    // The contact only in the excluded group shows how the rules meet: with nothing selected its
    // groups are not looked at and the answer is 1, but with both groups selected the exclusion
    // beats the selection and it is 0. The note of nobody is 0 for the scope even with nothing
    // selected, since a history needs a link, while a fresh send selector takes it.
    const std::vector<Case> cases = {
        {"a member", KIND_CONTACT, member, 1, 1, 1, 1, 1},
        {"a contact in no group", KIND_CONTACT, loner, 1, 0, 1, 0, 0},
        {"an excluded contact in a selected group", KIND_CONTACT, excluded, 0, 0, 0, 0, 0},
        {"a contact only in an excluded group", KIND_CONTACT, onlyInShut, 1, 0, 1, 0, 0},
        {"a private member", KIND_CONTACT, secret, 1, 1, 1, 1, 0},
        {"a selected group", KIND_GROUP, open, 1, 1, 1, 1, 1},
        {"an excluded group", KIND_GROUP, shut, 0, 0, 0, 0, 0},
        {"a note of a selected group only", KIND_HISTORY, groupNote, 1, 1, 1, 1, 1},
        {"a note of a member", KIND_HISTORY, contactNote, 1, 1, 1, 1, 1},
        {"a note of nobody", KIND_HISTORY, bareNote, 0, 0, 1, 0, 0},
        {"an activity of nobody", KIND_ACTIVITY, bareActivity, 0, 0, 1, 0, 0},
        {"an activity of a contact in no group", KIND_ACTIVITY, lonerActivity, 1, 0, 1, 0, 0},
        {"an activity of a member", KIND_ACTIVITY, memberActivity, 1, 1, 1, 1, 1},
    };
    CScopeFilter all(a.get());
    CScopeFilter selected(a.get());
    CVaultIdArray groups;
    groups.Add(open);
    groups.Add(shut);
    selected.AddSelectedGroups(groups);
    CSendSelector fresh(a.get());
    CSendSelector byGroup(a.get());
    byGroup.AddGroup(open);
    CSendSelector publicOnly(a.get());
    publicOnly.AddGroup(open);
    // Differs from the selector before it only in leaving out private records, so among the cases
    // just the private member changes its answer.
    publicOnly.SetPrivateIncluded(0);
    // The filters live through all rows, so a contact found early is remembered when an activity
    // or a note linked to it comes later.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CDalRecord> record = Open(c.kind, c.id);
        EXPECT_EQ(all.IsInScope(*record), c.scopeAll);
        EXPECT_EQ(selected.IsInScope(*record), c.scopeSelected);
        EXPECT_EQ(fresh.ShouldSendRecord(*record) != 0, c.sendAll != 0);
        EXPECT_EQ(byGroup.ShouldSendRecord(*record) != 0, c.sendGroup != 0);
        EXPECT_EQ(publicOnly.ShouldSendRecord(*record) != 0, c.sendPublic != 0);
    }
    // The contacts found through a group are answered again without reading groups.
    const int reads = selected.GetGroupReads();
    EXPECT_EQ(selected.IsContactInScope(member), 1);
    // The count must stand still: the member was remembered in the loop, so its answer comes
    // before the point where the group reads are counted.
    EXPECT_EQ(selected.GetGroupReads(), reads);
    EXPECT_TRUE(selected.GetContactsInScope().Contains(member));

    // The delete filter of a receive judges by the sync groups the same way.
    CSyncDeleteFilter deletions(a.get());
    deletions.SetGroups(groups);
    EXPECT_EQ(deletions.ConfirmDelete(*Open(KIND_CONTACT, member)), 1);
    // A contact outside the sync groups is not confirmed for deletion, just as it was out of scope
    // with the same groups selected.
    EXPECT_EQ(deletions.ConfirmDelete(*Open(KIND_CONTACT, loner)), 0);
}

}  // namespace
