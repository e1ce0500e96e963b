// The group record and list on the real driver: membership only inside an
// edit, with its change-log entries, counts, defaults, history, related lists,
// the relation filter and what a group's deletion takes with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strata_family_test_support.h"

using strata_test::AddRecord;
using strata_test::FamilyTest;
using strata_test::FamilyUsersTest;
using strata_test::IdsOf;

// Members are added and removed only while the group is being edited (-107
// otherwise, nothing logged); each change is logged as a link (24) or unlink
// (25) entry with the contact, unless change logging is off, when the
// relation is still written.
TEST_F(FamilyTest, MembershipNeedsAnEditAndIsLogged) {
    const CVaultId ann = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    const CVaultId bo = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Bo Berg"}});
    const CVaultId id = AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Friends"}});
    CGroupRecord group(db.get(), id.GetText(), nullptr, nullptr);
    EXPECT_EQ(group.GetMemberCount(), 0);
    EXPECT_FALSE(group.HasMembers());

    size_t from = LogEntries().size();
    CDalObject::s_lastStatus = 4321;
    EXPECT_EQ(group.AttachMember(ann), DAL_BAD_STATE);
    EXPECT_EQ(CDalObject::s_lastStatus, 4321);
    EXPECT_TRUE(CodesFor(id, from).empty());
    EXPECT_EQ(group.GetMemberCount(), 0);

    ASSERT_EQ(group.Edit(), 0);
    ASSERT_EQ(group.AttachMember(ann), 0);
    ASSERT_EQ(group.AttachMember(bo), 0);
    ASSERT_EQ(group.EndEdit(TRUE), 0);
    EXPECT_EQ(group.GetMemberCount(), 2);
    EXPECT_TRUE(group.HasMembers());
    auto entries = LogEntries();
    std::vector<std::pair<int, std::string>> links;
    for (size_t i = from; i < entries.size(); ++i)
        if (entries[i].GetRecordId() == id && entries[i].GetCode() == 24)
            links.push_back({entries[i].GetCode(), entries[i].GetId().GetText()});
    EXPECT_EQ(links, (std::vector<std::pair<int, std::string>>{{24, ann.GetText()}, {24, bo.GetText()}}));

    from = LogEntries().size();
    ASSERT_EQ(group.Edit(), 0);
    ASSERT_EQ(group.DetachMember(bo), 0);
    ASSERT_EQ(group.EndEdit(TRUE), 0);
    EXPECT_EQ(CodesFor(id, from), std::vector<int>{25});
    EXPECT_EQ(group.GetMemberCount(), 1);

    db->SetChangeLogging(0);
    from = LogEntries().size();
    ASSERT_EQ(group.Edit(), 0);
    ASSERT_EQ(group.AttachMember(bo), 0);
    ASSERT_EQ(group.EndEdit(TRUE), 0);
    EXPECT_TRUE(CodesFor(id, from).empty());
    EXPECT_EQ(group.GetMemberCount(), 2);
    db->SetChangeLogging(1);

    // The contact list of the group's members, the group list of a contact's
    // groups.
    CContactList members(db.get(), 0, 1, 1, 1, 100);
    ASSERT_EQ(members.SetRelatedTo(id, FALSE), 0);
    EXPECT_EQ(IdsOf(members).size(), 2u);
    const CVaultId other = AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Others"}});
    CGroupList groups(db.get(), 0, 1, 1, 1, 100);
    EXPECT_EQ(IdsOf(groups).size(), 2u);
    ASSERT_EQ(groups.SetFilter(ann, FALSE), 0);
    EXPECT_EQ(IdsOf(groups), std::vector<std::string>{id.GetText()});
    ASSERT_EQ(groups.ClearFilter(FALSE), 0);
    EXPECT_EQ(IdsOf(groups), (std::vector<std::string>{id.GetText(), other.GetText()}));
}

// A new group filled in one edit: its members name it by the id it is
// written with.
TEST_F(FamilyTest, ANewGroupsMembersNameItsId) {
    const CVaultId ann = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    CGroupRecord group(db.get());
    ASSERT_EQ(group.Edit(), 0);
    ASSERT_EQ(group.SetField(FLD_GROUP_NAME, "Friends"), 0);
    ASSERT_EQ(group.AttachMember(ann), 0);
    ASSERT_EQ(group.EndEdit(TRUE), 0);
    CGroupRecord stored(db.get(), group.GetRecordIdValue().GetText(), nullptr, nullptr);
    EXPECT_EQ(stored.GetMemberCount(), 1);
    CGroupList groups(db.get(), 0, 1, 1, 1, 100);
    ASSERT_EQ(groups.SetFilter(ann, FALSE), 0);
    EXPECT_EQ(IdsOf(groups), std::vector<std::string>{group.GetRecordIdValue().GetText()});
}

// Defaults without a log-in (access only), groups sorted by name, history of a
// marked field on the group, related lists of kinds 1 and 4 only.
TEST_F(FamilyTest, GroupDefaultsOrderHistoryAndRelatedLists) {
    const CVaultId b = AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Beta"}});
    const CVaultId a = AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Alpha"}});
    CGroupRecord group(db.get(), b.GetText(), nullptr, nullptr);
    EXPECT_EQ(group.GetField(FLD_ACCESS), ACCESS_PUBLIC);
    CVaultId owner;
    group.GetField(FLD_OWNER, owner);
    EXPECT_TRUE(owner.IsNull());
    CString text;
    group.GetField(FLD_GROUP_OWNER_NAME, text);
    EXPECT_STREQ(text, "");
    CGroupList list(db.get(), 0, 1, 1, 1, 100);
    EXPECT_EQ(IdsOf(list), (std::vector<std::string>{a.GetText(), b.GetText()}));

    ASSERT_EQ(group.Edit(), 0);
    ASSERT_EQ(group.SetField(FLD_GROUP_PRIORITY, "High"), 0);
    ASSERT_EQ(group.SetField(FLD_GROUP_CITY, "Ghent"), 0);
    ASSERT_EQ(group.EndEdit(TRUE), 0);
    std::unique_ptr<CDalRecordList> history(group.CreateRelatedList(KIND_HISTORY));
    ASSERT_NE(history, nullptr);
    const auto entries = IdsOf(*history);
    ASSERT_EQ(entries.size(), 1u);
    CHistoryRecord entry(db.get(), entries[0].c_str(), nullptr, nullptr);
    EXPECT_EQ(entry.GetType(), HIST_FIELD_CHANGED);
    EXPECT_TRUE(entry.GetField30() == b);
    EXPECT_TRUE(entry.GetField29().IsNull());

    // The group's activities name it in their group field.
    const auto addActivity = [&](const CVaultId& of) {
        CActivityRecord activity(db.get());
        EXPECT_EQ(activity.Edit(), 0);
        EXPECT_EQ(activity.SetStart(CBedrockDateTime(2031, 4, 2, 9, 0, 0)), 0);
        EXPECT_EQ(activity.SetField(FLD_ACTIVITY_GROUP, of), 0);
        EXPECT_EQ(activity.EndEdit(TRUE), 0);
        return activity.GetRecordIdValue();
    };
    const CVaultId ours = addActivity(b);
    (void)addActivity(a);
    std::unique_ptr<CDalRecordList> activities(group.CreateRelatedList(KIND_ACTIVITY));
    ASSERT_NE(activities, nullptr);
    EXPECT_EQ(activities->GetKind(), KIND_ACTIVITY);
    EXPECT_EQ(IdsOf(*activities), std::vector<std::string>{ours.GetText()});

    std::unique_ptr<CDalRecordList> members(group.CreateRelatedList(KIND_CONTACT));
    ASSERT_NE(members, nullptr);
    EXPECT_TRUE(IdsOf(*members).empty());
    for (int kind : {static_cast<int>(KIND_EMAIL), static_cast<int>(KIND_GROUP)})
        EXPECT_EQ(group.CreateRelatedList(kind), nullptr) << kind;
}

// Deleting a group removes its memberships and its notes; its members stay.
TEST_F(FamilyUsersTest, DeletingAGroupTakesItsRelationsWithIt) {
    OpenAs("Standard");
    ASSERT_FALSE(HasFatalFailure());
    const CVaultId ann = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    CGroupRecord group(db.get());
    ASSERT_EQ(group.Edit(), 0);
    ASSERT_EQ(group.SetField(FLD_GROUP_NAME, "Friends"), 0);
    ASSERT_EQ(group.AttachMember(ann), 0);
    ASSERT_EQ(group.EndEdit(TRUE), 0);
    const CVaultId id = group.GetRecordIdValue();
    // The current user's defaults.
    CString text;
    group.GetField(FLD_GROUP_OWNER_NAME, text);
    EXPECT_STREQ(text, "Standard");
    CHistoryRecord note(db.get());
    ASSERT_EQ(note.Edit(), 0);
    ASSERT_EQ(note.SetGroupId(id), 0);
    ASSERT_EQ(note.EndEdit(TRUE), 0);

    EXPECT_EQ(CGroupRecord::DeleteById(db.get(), id.GetText()), 0);
    EXPECT_TRUE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, ann.GetText()));
    CGroupList groups(db.get(), 0, 1, 1, 1, 100);
    ASSERT_EQ(groups.SetFilter(ann, FALSE), 0);
    EXPECT_TRUE(IdsOf(groups).empty());
    CContactList members(db.get(), 0, 1, 1, 1, 100);
    ASSERT_EQ(members.SetRelatedTo(id, FALSE), 0);
    EXPECT_TRUE(IdsOf(members).empty());
    CHistoryList notes(db.get(), 1, 1, 100);
    ASSERT_EQ(notes.SetFilter2(id, FALSE), 0);
    EXPECT_TRUE(IdsOf(notes).empty());
}
