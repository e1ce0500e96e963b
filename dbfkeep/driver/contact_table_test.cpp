// The contact and group tables' record tests: the relation filters (group
// intersection, group union, activity links), the private-record rule, and
// the relation hooks.
#include <gtest/gtest.h>

#include <set>

#include "driver/contact_table_test_support.h"
#include "tables/activity_table.h"
#include "tables/contact_table.h"
#include "tables/group_table.h"
#include "tables/history_table.h"

namespace {

using namespace tabletest;

// Tables whose private filter a test sets as a selection would.
template <class Table>
class Filtered : public Table {
public:
    using Table::Table;
    // Needs `this->` because the base depends on the template parameter: a bare m_nPrivateFilter
    // would not be looked up there and would not compile.
    void SetPrivateFilter(int on) { this->m_nPrivateFilter = on; }
};

// Asks the table about each record number with an empty key and no recheck, so what comes back is
// the filter's own verdict on every record. Only an answer of exactly 1 counts as accepted.
template <class Table>
std::set<int32_t> Accepted(Table& table, int32_t records) {
    std::set<int32_t> accepted;
    // Record numbers start at 1, so the record count is itself the last number to ask for.
    for (int32_t r = 1; r <= records; ++r)
        if (table.AcceptRecord(r, "", nullptr, 0) == 1) accepted.insert(r);
    return accepted;
}

// Adds nothing to TablesTest but a suite name. Each test still gets a new database, so counts and
// record numbers do not carry over from one to the next.
class TableFilterTest : public TablesTest {};

TEST_F(TableFilterTest, GroupFiltersIntersectOnContactsAndUniteOnGroups) {
    const CVaultId c1 = Id("C00000000001"), c2 = Id("C00000000002"), c3 = Id("C00000000003"), c4 = Id("C00000000004"),
                   loner = Id("C00000000005");
    const CVaultId ga = Id("GA0000000001"), gb = Id("GB0000000001"), gc = Id("GC0000000001");
    // Tables answer in record numbers while relations are written with ids; this map translates
    // between them.
    std::map<CVaultId, int32_t> rec;
    for (const CVaultId& c : {c1, c2, c3, c4, loner}) rec[c] = db->AddContact(c, ACCESS_PUBLIC, "someone");
    for (const CVaultId& g : {ga, gb, gc}) rec[g] = db->AddGroup(g, ACCESS_PUBLIC, "group");
    // The memberships are ga = {c1, c2, c3}, gb = {c2, c3, c4} and gc = {c1}; loner is in none.
    for (const CVaultId& c : {c1, c2, c3}) db->Member(c, ga);
    for (const CVaultId& c : {c2, c3, c4}) db->Member(c, gb);
    db->Member(c1, gc);

    CDbfContactTable contacts(db->Services());
    // The count takes in Ann's own contact, added at login. She belongs to no group, so the group
    // filters below must leave her out too.
    const int32_t n = db->Count(DBF_TABLE_CONTACT);
    EXPECT_EQ(Accepted(contacts, n).size(), static_cast<size_t>(n));  // no filter
    ASSERT_EQ(contacts.FilterByRelation(ga.GetText()), DAL_OK);
    EXPECT_EQ(Accepted(contacts, n), (std::set<int32_t>{rec[c1], rec[c2], rec[c3]}));
    // A second filter without a Reset narrows the first: {c1, c2, c3} and {c2, c3, c4} leave {c2,
    // c3}. Contact c4 is in gb but was already out.
    ASSERT_EQ(contacts.FilterByRelation(gb.GetText()), DAL_OK);
    EXPECT_EQ(Accepted(contacts, n), (std::set<int32_t>{rec[c2], rec[c3]}));
    // The end marker is an element of the set, so GetSize is one more than the number of records
    // held. The relation id is that of the latest filter.
    EXPECT_EQ(contacts.GetRelationSetRef().GetAt(contacts.GetRelationSetRef().GetSize() - 1), RELATION_SET_END);
    EXPECT_EQ(contacts.GetRelationId(), gb);
    contacts.Reset();
    EXPECT_FALSE(contacts.HasRelationFilter());
    EXPECT_EQ(contacts.PrefersQueryLookup(), 0);

    // A group without members: only the end marker, every contact rejected.
    const CVaultId empty = Id("GE0000000001");
    db->AddGroup(empty, ACCESS_PUBLIC, "nobody");
    // The Reset above matters: intersected with the earlier groups, the result would be empty
    // whatever this group held.
    ASSERT_EQ(contacts.FilterByRelation(empty.GetText()), DAL_OK);
    EXPECT_EQ(contacts.GetRelationSetRef().GetSize(), 1);
    EXPECT_TRUE(Accepted(contacts, n).empty());
    // A filter that matches nothing prefers the lookup, while a table with no filter at all
    // answered 0 above.
    EXPECT_EQ(contacts.PrefersQueryLookup(), 1);

    CDbfGroupTable groups(db->Services());
    // Taken after the group without members was added, so that group is asked about as well and
    // must not turn up in the sets below.
    const int32_t g = db->Count(DBF_TABLE_GROUP);
    ASSERT_EQ(groups.FilterByRelation(c1.GetText()), DAL_OK);
    EXPECT_EQ(Accepted(groups, g), (std::set<int32_t>{rec[ga], rec[gc]}));
    // Groups add up where contacts narrow: c1 gives {ga, gc}, c4 gives {gb}, together all three.
    // An intersection would be empty here.
    ASSERT_EQ(groups.FilterByRelation(c4.GetText()), DAL_OK);
    EXPECT_EQ(Accepted(groups, g), (std::set<int32_t>{rec[ga], rec[gb], rec[gc]}));
    // Without this Reset the three groups would stay in the union and hide that loner contributes
    // none.
    groups.Reset();
    ASSERT_EQ(groups.FilterByRelation(loner.GetText()), DAL_OK);
    EXPECT_TRUE(Accepted(groups, g).empty());
    EXPECT_EQ(groups.PrefersQueryLookup(), 1);
}

TEST_F(TableFilterTest, ActivityLinksSelectContactsAndActivities) {
    const CVaultId c1 = Id("C00000000001"), c2 = Id("C00000000002"), c3 = Id("C00000000003");
    const CVaultId a1 = Id("A00000000001"), a2 = Id("A00000000002"), a3 = Id("A00000000003");
    std::map<CVaultId, int32_t> rec;
    for (const CVaultId& c : {c1, c2, c3}) rec[c] = db->AddContact(c, ACCESS_PUBLIC, "someone");
    const CBedrockDateTime when(2026, 3, 2, 9, 0, 0);
    rec[a1] = db->AddActivity(a1, when, 30);
    rec[a2] = db->AddActivity(a2, when, 30);
    // Activity a3 gets no link record; c3 is named just in its scheduled-for field. That is what
    // separates the two kinds of match below.
    rec[a3] = db->AddActivity(a3, when, 30, 1, 1, 0, {{FLD_ACTIVITY_SCHEDULED_FOR, IdValue(c3)}});
    db->LinkActivity(c1, a1);
    db->LinkActivity(c2, a1);
    db->LinkActivity(c2, a2);

    CDbfContactTable contacts(db->Services());
    CVaultIdArray ids;
    ids.Add(a2);
    ids.Add(a3);
    // The list gives c2 through its link to a2. The scheduled-for field of a3 does not select
    // contacts, so c3 stays out.
    ASSERT_EQ(contacts.FilterByRelationList(ids), DAL_OK);
    EXPECT_EQ(Accepted(contacts, db->Count(DBF_TABLE_CONTACT)), (std::set<int32_t>{rec[c2]}));
    contacts.Reset();
    ids.RemoveAll();
    ids.Add(a1);
    ASSERT_EQ(contacts.FilterByRelationList(ids), DAL_OK);
    EXPECT_EQ(Accepted(contacts, db->Count(DBF_TABLE_CONTACT)), (std::set<int32_t>{rec[c1], rec[c2]}));

    const int32_t n = db->Count(DBF_TABLE_ACTIVITY);
    CDbfActivityTable activities(db->Services());
    ASSERT_EQ(activities.FilterByRelation(c2.GetText()), DAL_OK);
    EXPECT_EQ(Accepted(activities, n), (std::set<int32_t>{rec[a1], rec[a2]}));
    // From {a1, a2} for c2 and {a1} for c1, only a1 is left.
    ASSERT_EQ(activities.FilterByRelation(c1.GetText()), DAL_OK);  // intersection
    EXPECT_EQ(Accepted(activities, n), (std::set<int32_t>{rec[a1]}));
    activities.Reset();
    // The list filter: linked to the id, or scheduled for it.
    CVaultIdArray people;
    people.Add(c3);
    people.Add(c1);
    // Activity a3 comes in through its scheduled-for field and a1 through c1's link; a2 is linked
    // to c2 alone and stays out.
    ASSERT_EQ(activities.FilterByRelationList(people), DAL_OK);
    EXPECT_EQ(Accepted(activities, n), (std::set<int32_t>{rec[a1], rec[a3]}));
}

TEST_F(TableFilterTest, PrivateRecordRule) {
    const CVaultId bob = Id("BOB000000001");
    // One record and its expected answer with the filter on. With the filter off every case is
    // accepted, so that needs no field.
    struct Case {
        const char* id;
        int access;
        bool annOwns;
        bool shownFiltered;
    };
    const Case cases[] = {
        {"PUB000000001", ACCESS_PUBLIC, false, true},          // public
        {"OWN000000001", ACCESS_PRIVATE, true, true},          // Ann's own private record
        {"BOB000000002", ACCESS_PRIVATE, false, false},        // another user's private record
        {"OWN000000002", ACCESS_GROUP_PRIVATE, true, true},    // Ann's group-private record
        {"BOB000000003", ACCESS_GROUP_PRIVATE, false, false},  // another user's group-private record
    };
    for (int table : {DBF_TABLE_CONTACT, DBF_TABLE_GROUP}) {
        SCOPED_TRACE(table);
        // Both tables are built on each pass, but accept asks just the one that matches the table
        // number.
        Filtered<CDbfContactTable> contacts(db->Services());
        Filtered<CDbfGroupTable> groups(db->Services());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            const CVaultId id = Id(c.id);
            const CVaultId owner = c.annOwns ? ann : bob;
            const int32_t record = table == DBF_TABLE_CONTACT ? db->AddContact(id, c.access, "x", owner)
                                                              : db->AddGroup(id, c.access, "x", owner);
            // Among the cases this holds for OWN000000002 alone: a group-private record of Ann's
            // is also entered in the database's list of private records.
            if (c.annOwns && c.access == ACCESS_GROUP_PRIVATE) db->db->AddPrivateRecord(id, record);
            // An empty key makes the table read access and id from the record; a full key supplies
            // them.
            auto accept = [&](const char* key) {
                return table == DBF_TABLE_CONTACT ? contacts.AcceptRecord(record, key, nullptr, 0)
                                                  : groups.AcceptRecord(record, key, nullptr, 0);
            };
            // The access digit and id from the index key, or read from the record.
            const std::string key = std::string("X\x1F") + std::to_string(c.access) + c.id;
            contacts.SetPrivateFilter(0);
            groups.SetPrivateFilter(0);
            // With the filter off even another user's private record is accepted.
            EXPECT_EQ(accept(""), 1);
            contacts.SetPrivateFilter(1);
            groups.SetPrivateFilter(1);
            // Both ways of finding access and id must give the same answer, or a record's
            // visibility would depend on how it was reached.
            EXPECT_EQ(accept(""), c.shownFiltered ? 1 : 0);
            EXPECT_EQ(accept(key.c_str()), c.shownFiltered ? 1 : 0);
        }
    }
}

TEST_F(TableFilterTest, RelationHooksFollowMemberships) {
    const CVaultId c1 = Id("C00000000001"), c2 = Id("C00000000002"), grp = Id("G00000000001");
    const int32_t r1 = db->AddContact(c1, ACCESS_PUBLIC, "one");
    const int32_t r2 = db->AddContact(c2, ACCESS_PUBLIC, "two");
    const int32_t gr = db->AddGroup(grp, ACCESS_PUBLIC, "group");
    db->Member(c1, grp);
    CDbfContactTable contacts(db->Services());
    CDbfGroupTable groups(db->Services());
    // Both filters are set before c2 joins the group, so neither set can hold the new pair yet.
    // Whatever appears in them later has come through the hooks.
    ASSERT_EQ(contacts.FilterByRelation(grp.GetText()), DAL_OK);
    ASSERT_EQ(groups.FilterByRelation(c2.GetText()), DAL_OK);
    EXPECT_FALSE(contacts.GetRelationSetRef().Contains(r2));
    EXPECT_FALSE(groups.GetRelationSetRef().Contains(gr));

    // The group cursor's member operation tells both table lists.
    CDbfGroupCursor cursor(db->db->GetDataSlot(DBF_TABLE_GROUP), db->db->GetIndexSlot(DBF_TABLE_GROUP),
                           db->db->GetTableSchema(DBF_TABLE_GROUP), db->db->GetTableList(DBF_TABLE_GROUP));
    cursor.Reset();
    // Going to an existing record first makes Edit change that group; the builders call Edit
    // straight after Reset to add a new one.
    ASSERT_EQ(cursor.GoToRecord(gr, 0), DAL_OK);
    ASSERT_EQ(cursor.Edit(), DAL_OK);
    // The member is added between Edit and EndEdit, and the sets are looked at only after EndEdit,
    // so the test does not fix which of the two calls updates them.
    ASSERT_EQ(cursor.AddMembers(c2.GetText()), DAL_OK);
    ASSERT_EQ(cursor.EndEdit(1), DAL_OK);
    EXPECT_TRUE(contacts.GetRelationSetRef().Contains(r2));
    EXPECT_TRUE(groups.GetRelationSetRef().Contains(gr));
    // A hook for a group that is not the filter's does nothing.
    EXPECT_EQ(contacts.OnRelationAdded(c2.GetText(), "OTHER0000001"), 0);

    // A membership removed behind the set: a recheck drops the member.
    xbase::Tag* tag = DbfRelationTag(db->db->GetTableFiles(), DBF_TAG_GRP_CONT);
    ASSERT_NE(tag, nullptr);
    int removed = 0;
    // Keys of this tag start with the group, then the contact. The full pair as prefix matches
    // c1's membership alone and leaves c2's in place, hence the count of 1.
    ASSERT_EQ(
        DbfRemoveRelationsByPrefix(db->db->GetTableFiles(), DBF_TAG_GRP_CONT, DbfIdKey(grp) + DbfIdKey(c1), &removed),
        DAL_OK);
    ASSERT_EQ(removed, 1);
    EXPECT_EQ(contacts.AcceptRecord(r1, "", nullptr, 0), 1);  // the set still holds it
    // The call that finds the membership gone still answers 1. It reports r1 as dropped and takes
    // it out of the set, so the refusal shows from the next call on.
    EXPECT_EQ(contacts.AcceptRecord(r1, "", nullptr, 1), 1);
    EXPECT_EQ(contacts.GetDroppedRecord(), r1);
    EXPECT_FALSE(contacts.GetRelationSetRef().Contains(r1));
    EXPECT_EQ(contacts.AcceptRecord(r1, "", nullptr, 0), 0);
}

TEST_F(TableFilterTest, HistoryTableAcceptsWhatTheCriteriaAccept) {
    const int32_t note = db->AddNote(Id("N00000000001"), ann, "hello");
    CDbfHistoryTable notes(db->Services());
    EXPECT_EQ(notes.AcceptRecord(note, "", nullptr, 0), 1);
    CVaultValue none;
    // An empty id to compare with: the note belongs to Ann, so the equality fails and the note is
    // refused.
    none.SetId(CVaultId());
    CVaultCondition condition(FLD_HIST_CONTACT, COND_EQUAL, 0, none);
    // The condition is a local of this test, so the criteria are given a copy of the tree and not
    // its address.
    notes.GetCriteria().SetRoot(CopyCriteriaTree(&condition));
    EXPECT_EQ(notes.AcceptRecord(note, "", nullptr, 0), 0);
    // Criteria are no relation filter: the history table neither prefers the lookup nor offers a
    // relation set.
    EXPECT_EQ(notes.PrefersQueryLookup(), 0);
    CDbfRecNoArray* set = nullptr;
    EXPECT_EQ(notes.GetRelationSet(&set), 0);
}

}  // namespace
