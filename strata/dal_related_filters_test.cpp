// The record classes' own existence tests, name lookup and access write; the
// filters that list a contact's or a group's related records; the list
// assignments and the lists' filter accessors.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "strata_family_test_support.h"

using strata_test::AddEmail;
using strata_test::AddRecord;
using strata_test::FamilyTest;
using strata_test::FamilyUsersTest;
using strata_test::IdsOf;

namespace {

// Gives nine o'clock on a day of April 2031, so Day(2) is 2 April 2031, 09:00. The helpers below
// put activities on Day(2) and notes on Day(3), both inside the Day(1) to Day(20) range that the
// list test sets; moving either outside it would change what those lists select.
CBedrockDateTime Day(int day) { return CBedrockDateTime(2031, 4, day, 9, 0, 0); }

// Stores one activity linked to the contact and returns its id, read after EndEdit has stored the
// record. The checks are EXPECT because a function with a return value cannot use ASSERT; a failed
// step is therefore reported, but the helper carries on and still returns an id.
CVaultId AddActivity(CDalDatabase& db, const CVaultId& contact, int type = 1) {
    CActivityRecord activity(&db);
    EXPECT_EQ(activity.Edit(), 0);
    EXPECT_EQ(activity.SetStart(Day(2)), 0);
    EXPECT_EQ(activity.SetField(FLD_ACTIVITY_TYPE, type), 0);
    // AddContact answers 1 on success, where the setters around it answer 0.
    EXPECT_EQ(activity.AddContact(contact), 1);
    EXPECT_EQ(activity.EndEdit(TRUE), 0);
    return activity.GetRecordIdValue();
}

// Stores one history record of type HIST_NOTE for the contact, in the same edit, set and end order
// as AddActivity. The fields have to be set between Edit and EndEdit.
CVaultId AddNote(CDalDatabase& db, const CVaultId& contact) {
    CHistoryRecord note(&db);
    EXPECT_EQ(note.Edit(), 0);
    EXPECT_EQ(note.SetField25(HIST_NOTE), 0);
    EXPECT_EQ(note.SetDateTime(Day(3)), 0);
    EXPECT_EQ(note.SetContactId(contact), 0);
    EXPECT_EQ(note.EndEdit(TRUE), 0);
    return note.GetRecordIdValue();
}

// Each filter shows the related records of its own record only, and answers
// the refresh's status; a contact without groups gets an empty group list.
TEST_F(FamilyTest, RelatedFiltersListTheRecordsOfOneContactOrGroup) {
    const CVaultId ann = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    const CVaultId bo = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Bo Berg"}});
    // Friends gets one member below and the second group gets none, so a filter that ignored
    // membership would list two groups for the first contact instead of one.
    const CVaultId friends = AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Friends"}});
    (void)AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Others"}});
    {
        // The membership is written through a record object that lives only in this block.
        // EndEdit(TRUE) stores it before the filters run, and the group is opened afresh further
        // down.
        CGroupRecord group(db.get(), friends.GetText(), nullptr, nullptr);
        ASSERT_EQ(group.Edit(), 0);
        ASSERT_EQ(group.AttachMember(ann), 0);
        ASSERT_EQ(group.EndEdit(TRUE), 0);
    }
    // Both contacts get one activity, one note and one e-mail address. A filter that ignored its
    // contact would return two ids, and one that used the wrong contact would return the other id,
    // so either mistake shows in the comparison.
    const CVaultId annActivity = AddActivity(*db, ann);
    const CVaultId boActivity = AddActivity(*db, bo);
    const CVaultId annNote = AddNote(*db, ann);
    const CVaultId boNote = AddNote(*db, bo);
    const CVaultId annMail = AddEmail(*db, ann, "ann@example.org", "Internet", 1);
    const CVaultId boMail = AddEmail(*db, bo, "bo@example.org", "Internet", 1);

    CContactRecord annRecord(db.get(), ann.GetText(), nullptr, nullptr);
    CContactRecord boRecord(db.get(), bo.GetText(), nullptr, nullptr);
    // One row per kind of related record. The filter function creates a list of the concrete
    // class, because the Filter methods are called with that class, and hands it out as a
    // CDalRecordList so that the loop can treat the rows alike.
    struct Case {
        const char* what;
        std::function<int(CContactRecord&, std::unique_ptr<CDalRecordList>&)> filter;
        std::vector<std::string> annIds, boIds;
    };
    const std::vector<Case> cases = {
        {"activities",
         [&](CContactRecord& c, std::unique_ptr<CDalRecordList>& out) {
             auto* list = new CActivityList(db.get(), 1, 1, 100);
             // The unique_ptr takes the list over before the filter runs, so it is freed whatever
             // the filter answers. The raw pointer stays valid for the call on the next line. When
             // the loop calls again for the second contact, reset destroys the first contact's
             // list.
             out.reset(list);
             return c.FilterActivities(*list);
         },
         {annActivity.GetText()},
         {boActivity.GetText()}},
        {"history",
         [&](CContactRecord& c, std::unique_ptr<CDalRecordList>& out) {
             auto* list = new CHistoryList(db.get(), 1, 1, 100);
             out.reset(list);
             return c.FilterHistory(*list);
         },
         {annNote.GetText()},
         {boNote.GetText()}},
        {"groups",
         [&](CContactRecord& c, std::unique_ptr<CDalRecordList>& out) {
             auto* list = new CGroupList(db.get(), 0, 1, 1, 1, 100);
             out.reset(list);
             // For the second contact this must still answer 0: finding no group counts as a
             // successful refresh, not as an error.
             return c.FilterGroups(*list);
         },
         {friends.GetText()},
         {}},
        {"e-mail",
         [&](CContactRecord& c, std::unique_ptr<CDalRecordList>& out) {
             auto* list = new CEmailList(db.get(), 1, 1, 100);
             out.reset(list);
             return c.FilterEmail(*list);
         },
         {annMail.GetText()},
         {boMail.GetText()}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CDalRecordList> list;
        EXPECT_EQ(c.filter(annRecord, list), 0) << c.what;
        EXPECT_EQ(IdsOf(*list), c.annIds) << c.what;
        EXPECT_EQ(c.filter(boRecord, list), 0) << c.what;
        EXPECT_EQ(IdsOf(*list), c.boIds) << c.what;
    }

    // The group's members; the filter is the list's relation filter.
    CGroupRecord group(db.get(), friends.GetText(), nullptr, nullptr);
    // The opposite direction: the group fills a contact list. The group's id must then be readable
    // from the list as its relation filter, and the single attached member is the whole selection.
    CContactList members(db.get(), 0, 1, 1, 1, 100);
    EXPECT_EQ(group.FilterContacts(members), 0);
    EXPECT_TRUE(members.GetRelatedTo() == friends);
    EXPECT_EQ(IdsOf(members), std::vector<std::string>{ann.GetText()});
    CGroupList groups(db.get(), 0, 1, 1, 1, 100);
    EXPECT_EQ(annRecord.FilterGroups(groups), 0);
    // A group list keeps the contact's id in its own filter, read with GetFilter, whereas the
    // contact list above is asked through GetRelatedTo.
    EXPECT_TRUE(groups.GetFilter() == ann);
}

// Each class answers for its own table: at the record's own number, at a
// number and by id; once the record is deleted, none of the three.
TEST_F(FamilyUsersTest, EachRecordClassTellsWhetherItsRecordsExist) {
    OpenAs("Admin");
    // A fatal failure inside a helper only leaves that helper, so the test has to ask for it and
    // stop here before it uses the database.
    ASSERT_FALSE(HasFatalFailure());
    const CVaultId ann = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    // One row per record class. The open and exists members must be built for the same class,
    // since exists casts the record down to the class that open created.
    struct Case {
        const char* what;
        CVaultId id;
        std::function<std::unique_ptr<CDalRecord>(const char*)> open;
        std::function<BOOL(CDalRecord&)> exists;
        // The pointer type selects the static form of Exists that takes a database and a record
        // number; the form without arguments is called through the exists member above.
        BOOL (*existsAt)(CDalDatabase*, int32_t);
        BOOL (*existsById)(CDalDatabase*, const char*);
    };
    // The unnamed pointer parameter only carries the type: a call passes a null T* and T is
    // deduced from it. The database is a fixture member, so the returned function holds the
    // fixture's this pointer and stays usable after opener has returned.
    auto opener = [&]<class T>(T*) {
        return [&](const char* id) -> std::unique_ptr<CDalRecord> {
            return std::make_unique<T>(db.get(), id, nullptr, nullptr);
        };
    };
    // The static_cast is unchecked, so the function may only be given records that opener made for
    // the same T.
    auto instance = []<class T>(T*) { return [](CDalRecord& r) { return static_cast<T&>(r).Exists(); }; };
    // The records are created while the table is built. The contact row uses a contact of its own,
    // because its record gets deleted first, while the one above must survive: the note, the
    // activity and the e-mail belong to it, and its id serves as the foreign id in the loop.
    std::vector<Case> cases = {
        {"contact", AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Bo Berg"}}),
         opener(static_cast<CContactRecord*>(nullptr)), instance(static_cast<CContactRecord*>(nullptr)),
         &CContactRecord::Exists, &CContactRecord::ExistsById},
        {"group", AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Friends"}}),
         opener(static_cast<CGroupRecord*>(nullptr)), instance(static_cast<CGroupRecord*>(nullptr)),
         &CGroupRecord::Exists, &CGroupRecord::ExistsById},
        {"history", AddNote(*db, ann), opener(static_cast<CHistoryRecord*>(nullptr)),
         instance(static_cast<CHistoryRecord*>(nullptr)), &CHistoryRecord::Exists, &CHistoryRecord::ExistsById},
        {"activity", AddActivity(*db, ann), opener(static_cast<CActivityRecord*>(nullptr)),
         instance(static_cast<CActivityRecord*>(nullptr)), &CActivityRecord::Exists, &CActivityRecord::ExistsById},
        {"e-mail", AddEmail(*db, ann, "ann@example.org", "Internet", 1), opener(static_cast<CEmailRecord*>(nullptr)),
         instance(static_cast<CEmailRecord*>(nullptr)), &CEmailRecord::Exists, &CEmailRecord::ExistsById},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CDalRecord> record = c.open(c.id.GetText());
        ASSERT_TRUE(record->HasCursor()) << c.what;
        // The number is read now because it is needed again after the deletion, when it must no
        // longer be found.
        const int32_t at = record->GetRecordNumber();
        // A marker value. The existence tests, hits and misses alike, must leave the shared status
        // as it was, which is checked before Delete gets a chance to change it.
        CDalObject::s_lastStatus = 4321;
        EXPECT_TRUE(c.exists(*record)) << c.what;
        EXPECT_TRUE(c.existsAt(db.get(), at)) << c.what;
        EXPECT_TRUE(c.existsById(db.get(), c.id.GetText())) << c.what;
        // Another table's id is not one of this table's.
        if (std::string(c.what) != "contact") {
            // The contact row is left out because this id does name an existing contact.
            EXPECT_FALSE(c.existsById(db.get(), ann.GetText())) << c.what;
        }
        EXPECT_FALSE(c.existsById(db.get(), CVaultId(1).GetText())) << c.what;
        EXPECT_EQ(CDalObject::s_lastStatus, 4321) << c.what;

        // The deletion goes through a second object, so the first one still stands as it was
        // opened. Its Exists must nevertheless answer FALSE, which it could not do by relying on
        // having been loaded once.
        std::unique_ptr<CDalRecord> victim = c.open(c.id.GetText());
        ASSERT_EQ(victim->Delete(), 0) << c.what;
        EXPECT_FALSE(c.exists(*record)) << c.what;
        EXPECT_FALSE(c.existsAt(db.get(), at)) << c.what;
        EXPECT_FALSE(c.existsById(db.get(), c.id.GetText())) << c.what;
    }
}

// The contact's name lookup and the access write of the contact and group
// records: 1 on success; outside an edit 0, with the driver's status recorded.
TEST_F(FamilyTest, ContactAndGroupRecordsLookUpNamesAndWriteAccess) {
    const CVaultId ann = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    CString name;
    // Starts at -1 so that the check below can tell that the lookup wrote to it.
    int visible = -1;
    EXPECT_TRUE(CContactRecord::FindName(db.get(), ann.GetText(), name, visible));
    EXPECT_STREQ(name, "Ann Lee");
    EXPECT_NE(visible, -1);
    CString only;
    EXPECT_TRUE(CContactRecord::FindName(db.get(), ann.GetText(), only));
    EXPECT_STREQ(only, "Ann Lee");
    // The argument types choose among three forms of FindName: name and flag, name alone, flag
    // alone. The last must give the same flag as the first.
    int onlyVisible = -1;
    EXPECT_TRUE(CContactRecord::FindName(db.get(), ann.GetText(), onlyVisible));
    EXPECT_EQ(onlyVisible, visible);
    EXPECT_FALSE(CContactRecord::FindName(db.get(), CVaultId(1).GetText(), name));

    CContactRecord contact(db.get(), ann.GetText(), nullptr, nullptr);
    const CVaultId friends = AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Friends"}});
    CGroupRecord group(db.get(), friends.GetText(), nullptr, nullptr);
    // The base pointer serves the calls both classes share, and the function reaches SetAccess on
    // the concrete record. Both hold on to the local records, which therefore have to outlive this
    // table.
    const std::vector<std::pair<CDalRecord*, std::function<BOOL(int)>>> cases = {
        {&contact, [&](int a) { return contact.SetAccess(a); }},
        {&group, [&](int a) { return group.SetAccess(a); }},
    };
    for (const auto& [record, setAccess] : cases) {
        ASSERT_EQ(record->Edit(), 0);
        EXPECT_TRUE(setAccess(ACCESS_PRIVATE));
        EXPECT_EQ(CDalObject::s_lastStatus, 0);
        ASSERT_EQ(record->EndEdit(TRUE), 0);
        EXPECT_EQ(record->GetField(FLD_ACCESS), ACCESS_PRIVATE) << record->GetKind();
        // The edit has ended, so the write is refused. It asks for a value other than the stored
        // one, so that a write slipping through would show in the field read afterwards.
        EXPECT_FALSE(setAccess(ACCESS_PUBLIC));
        EXPECT_EQ(CDalObject::s_lastStatus, DAL_BAD_STATE);
        EXPECT_EQ(record->GetField(FLD_ACCESS), ACCESS_PRIVATE) << record->GetKind();
    }
}

// An assigned list carries the other's filters and selects what it selects;
// the accessors hand the filters back.
TEST_F(FamilyTest, AssignedListsCarryTheFiltersAndTheAccessorsShowThem) {
    const CVaultId ann = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    const CVaultId bo = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Bo Berg"}});
    const CVaultId friends = AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Friends"}});
    // Of the three activities, this is the only one left at the end: the second has the left-out
    // type 2 and the third belongs to the other contact.
    const CVaultId call = AddActivity(*db, ann, 1);
    (void)AddActivity(*db, ann, 2);
    (void)AddActivity(*db, bo, 1);
    (void)AddNote(*db, ann);
    (void)AddNote(*db, bo);
    (void)AddEmail(*db, ann, "ann@example.org", "Internet", 1);
    const CVaultId second = AddEmail(*db, ann, "lee@example.org", "Internet", 2);

    // History: range, contact, group, users and the switches.
    CHistoryList history(db.get(), 1, 1, 100);
    CVaultIdArray users;
    users.Add(ann);
    ASSERT_EQ(history.SetDateRange(Day(1), Day(20), FALSE), 0);
    ASSERT_EQ(history.SetFilter(ann, FALSE), 0);
    ASSERT_EQ(history.SetFilter2(friends, FALSE), 0);
    ASSERT_EQ(history.SetUserFilter(users, FALSE), 0);
    ASSERT_EQ(history.HideHistories(FALSE), 0);
    ASSERT_EQ(history.HideAttachments(FALSE), 0);
    CHistoryList historyCopy(db.get(), 1, 1, 100);
    // The target hides notes before the assignment and the source does not. The copy must report 0
    // afterwards, which shows that assigning replaces the target's switches instead of adding to
    // them.
    ASSERT_EQ(historyCopy.HideNotes(FALSE), 0);
    historyCopy = history;
    CBedrockDateTime start, end;
    historyCopy.GetDateRange(start, end);
    EXPECT_TRUE(start == Day(1) && end == Day(20));
    EXPECT_STREQ(historyCopy.GetFilter(), ann.GetText());
    EXPECT_STREQ(historyCopy.GetFilter2(), friends.GetText());
    EXPECT_EQ(historyCopy.GetUserFilter(), users);
    EXPECT_EQ(historyCopy.AreNotesHidden(), 0);
    EXPECT_EQ(historyCopy.AreHistoriesHidden(), 1);
    EXPECT_EQ(historyCopy.AreAttachmentsHidden(), 1);
    // The copy is compared with what the source selects, not with fixed ids, so this holds
    // whatever the combined filters let through.
    EXPECT_EQ(IdsOf(historyCopy), IdsOf(history));

    // Activities: range with its settings, types, priorities, contact, group,
    // contact list, and the query option in the cloned query.
    CActivityList activities(db.get());
    ASSERT_EQ(activities.SetDateRange(Day(1), Day(20), FALSE, 0, -1), 0);
    // The type and priority filters name what is left out: after adding 2, the set of left-out
    // types contains 2 and not 1.
    ASSERT_EQ(activities.AddTypeFilter(2, FALSE), 0);
    ASSERT_EQ(activities.AddPriorityFilter(3, FALSE), 0);
    ASSERT_EQ(activities.SetContactFilter(ann.GetText(), FALSE), 0);
    ASSERT_EQ(activities.SetGroupFilter(friends.GetText(), FALSE), 0);
    // The group filter, like the contact list filter below, is set and cleared again before the
    // copy is made. The copy is then compared with the source's state after clearing.
    ASSERT_EQ(activities.ClearGroupFilter(FALSE), 0);
    CVaultIdArray contacts;
    contacts.Add(bo);
    ASSERT_EQ(activities.AddContactListFilter(contacts, FALSE), 0);
    ASSERT_EQ(activities.ClearContactListFilter(FALSE), 0);
    ASSERT_EQ(activities.SetQueryOption(1, FALSE), 0);
    CActivityList activityCopy(db.get());
    // The list is constructed first and assigned on its own line, so the assignment operator is
    // what runs; an initialisation would call the copy constructor instead.
    activityCopy = activities;
    // Both start at 9, which is neither of the expected values 0 and -1, so a call that left them
    // unwritten would fail.
    int overlap = 9, inclusive = 9;
    activityCopy.GetDateRange(start, end, &overlap, &inclusive);
    EXPECT_TRUE(start == Day(1) && end == Day(20));
    EXPECT_EQ(overlap, 0);
    EXPECT_EQ(inclusive, -1);
    CBedrockDateTime onlyStart, onlyEnd;
    // The two settings are optional outputs: null pointers are accepted and the range is still
    // filled in.
    activityCopy.GetDateRange(onlyStart, onlyEnd, nullptr, nullptr);
    EXPECT_TRUE(onlyStart == Day(1) && onlyEnd == Day(20));
    CBedrockIntSet types, priorities;
    activityCopy.GetLeftOutTypes(types);
    activityCopy.GetLeftOutPriorities(priorities);
    EXPECT_TRUE(types.Contains(2) && !types.Contains(1));
    EXPECT_TRUE(priorities.Contains(3));
    EXPECT_STREQ(activityCopy.GetContactFilter(), ann.GetText());
    EXPECT_STREQ(activityCopy.GetGroupFilter(), activities.GetGroupFilter());
    EXPECT_EQ(activityCopy.GetContactListFilter(), activities.GetContactListFilter());
    EXPECT_EQ(activityCopy.GetCriteriaFlag(), 1);
    EXPECT_EQ(activityCopy.GetFilterMask(), activities.GetFilterMask());
    // The source is switched back only after the filter masks were compared, so that comparison
    // sees both lists with the same settings.
    ASSERT_EQ(activities.SetQueryOption(0, FALSE), 0);
    EXPECT_EQ(activities.GetCriteriaFlag(), 0);
    EXPECT_EQ(IdsOf(activityCopy), std::vector<std::string>{call.GetText()});

    // E-mail: the contact and the primary filter.
    CEmailList mail(db.get(), 1, 1, 100);
    ASSERT_EQ(mail.SetFilter(ann, FALSE), 0);
    // The contact has two addresses, added with 1 and 2 as last argument. Filtering for 2 leaves
    // the second one, so a copy that lost this filter would list both.
    ASSERT_EQ(mail.SetPrimaryFilter(2, FALSE), 0);
    CEmailList mailCopy(db.get(), 1, 1, 100);
    mailCopy = mail;
    EXPECT_TRUE(mailCopy.GetFilter() == ann);
    EXPECT_EQ(mailCopy.GetPrimaryFilter(), 2);
    EXPECT_EQ(IdsOf(mailCopy), std::vector<std::string>{second.GetText()});

    // Contacts: the relation filters live in the query holder.
    CContactList contactList(db.get(), 0, 1, 1, 1, 100);
    // Reuses the array filled for the activity filter, which still holds the second contact's id.
    ASSERT_EQ(contactList.SetRelatedToList(contacts, FALSE), 0);
    CContactList contactCopy(db.get(), 0, 1, 1, 1, 100);
    contactCopy = contactList;
    EXPECT_EQ(contactCopy.GetRelatedToList(), contacts);
    // Only the list form of the relation filter was set, so the single form must stay null in the
    // copy.
    EXPECT_TRUE(contactCopy.GetRelatedTo().IsNull());
}

}  // namespace
