// What a new database is given: the information block, duplicate-check
// fields, attribute switches, list modes and default lists.
#include <gtest/gtest.h>

#include "strata/strata.h"
#include "strata_driver_test_support.h"

namespace {

// Adds nothing of its own; creating, reopening and table access come from the base fixture.
class NewDatabase : public strata_test::RealDriverTest {};

CVaultFieldList Ids(std::initializer_list<int32_t> ids) {
    CVaultFieldList list;
    for (int32_t id : ids) list.Add(id);
    return list;
}

// Copies the texts of one slot in list order and leaves the descriptions out. An empty slot gives
// an empty array, so callers check the size before they index.
CStringArray Texts(CDalFieldDef* field, int slot) {
    CDalListItemArray items;
    field->GetDropDownList(items, slot);
    CStringArray texts;
    for (int i = 0; i < items.GetSize(); ++i) texts.Add(items[i].GetText());
    return texts;
}

TEST_F(NewDatabase, HoldsTheDefaultsAndKeepsThemWhenReopened) {
    ASSERT_EQ(Create(), 0);
    // The same expectations run twice, first on the database just created and then after reopening
    // it. The second pass shows that the defaults were stored and not merely set in memory.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "created" : "reopened");
        // Reading the block fresh from the driver, not the object's copy.
        CDalDatabaseInfo info{};
        int length = sizeof info;
        ASSERT_EQ(driver->GetDatabaseInfo(&info, &length), 0);
        // The id fills its field without a terminator, so the length has to be given when a string
        // is made from it.
        EXPECT_FALSE(CVaultId::IsNullText(CString(info.m_szId, CVaultId::LENGTH)));
        EXPECT_EQ(info.m_nLogOn, 0);
        EXPECT_EQ(info.m_nOption1, 1);
        EXPECT_EQ(info.m_nOption2, 1);
        EXPECT_EQ(info.m_nPasswordForm, 1);

        // One list serves all the calls, so each successful call must replace what the one before
        // left in it.
        CVaultFieldList keys;
        EXPECT_EQ(Table(KIND_CONTACT)->GetDuplicateFields(keys), 0);
        EXPECT_EQ(keys, Ids({25, 26, 35}));
        EXPECT_EQ(Table(KIND_GROUP)->GetDuplicateFields(keys), 0);
        EXPECT_EQ(keys, Ids({25, 54}));
        EXPECT_EQ(Table(KIND_ACTIVITY)->GetDuplicateFields(keys), 0);
        EXPECT_EQ(keys, Ids({42, 44}));
        // InitNewDatabase gives the e-mail table no duplicate fields, and that is reported as not
        // found instead of as success with an empty list.
        EXPECT_EQ(Table(KIND_EMAIL)->GetDuplicateFields(keys), DAL_NOT_FOUND);

        // Attribute 0 marks Field Changed history; attribute 1 the listed fields.
        struct Attr {
            int kind;
            int32_t id;
            int attr0, attr1;
        };
        // The attributes read as -1 when on, though they are set with TRUE. Some rows are fields
        // that must stay untouched: contact 26 is missing between 25 and 27 in the defaults, and
        // group 25 is not listed either.
        const Attr attrs[] = {
            {KIND_CONTACT, 48, -1, 0}, {KIND_CONTACT, 34, -1, 0}, {KIND_CONTACT, 25, 0, -1}, {KIND_CONTACT, 27, 0, -1},
            {KIND_CONTACT, 36, 0, -1}, {KIND_CONTACT, 26, 0, 0},  {KIND_CONTACT, 34, -1, 0}, {KIND_GROUP, 35, -1, 0},
            {KIND_GROUP, 40, 0, -1},   {KIND_GROUP, 26, 0, -1},   {KIND_GROUP, 33, 0, -1},   {KIND_GROUP, 25, 0, 0},
            {KIND_ACTIVITY, 27, 0, 0},
        };
        for (const Attr& a : attrs) {
            CDalFieldDef* f = Table(a.kind)->GetFieldDef(a.id);
            ASSERT_NE(f, nullptr) << a.kind << "/" << a.id;
            EXPECT_EQ(f->IsAttr0(), a.attr0) << a.kind << "/" << a.id;
            EXPECT_EQ(f->IsAttr1(), a.attr1) << a.kind << "/" << a.id;
            // Bit 0x200 of the field's flags must agree with attribute 1: set for contact 25,
            // clear for contact 26.
            EXPECT_EQ((f->GetFlags() & 0x200) != 0, a.attr1 != 0) << a.kind << "/" << a.id;
        }

        // List modes and lists.
        struct Mode {
            int kind;
            int32_t id;
            int mode;
            bool list;  // a list in slot 0
        };
        const bool intl = DalIntlHandle() != nullptr;  // cities and states come only from ZELINTL
        // The mode is expected even where the list depends on intl, because ApplyList sets it
        // before loading the list. Contact fields 50, 57 and 64 sample the range given mode 1 and
        // an empty list, which counts as having none; 65 lies just past the range and keeps mode
        // 0.
        const Mode modes[] = {
            {KIND_CONTACT, 34, 1, true},  {KIND_CONTACT, 46, 1, true},  {KIND_CONTACT, 85, 1, true},
            {KIND_CONTACT, 48, 1, true},  {KIND_CONTACT, 49, 1, true},  {KIND_CONTACT, 88, 1, true},
            {KIND_CONTACT, 30, 1, intl},  {KIND_CONTACT, 67, 1, intl},  {KIND_CONTACT, 31, 3, intl},
            {KIND_CONTACT, 68, 3, intl},  {KIND_CONTACT, 33, 1, true},  {KIND_CONTACT, 70, 1, true},
            {KIND_CONTACT, 50, 1, false}, {KIND_CONTACT, 57, 1, false}, {KIND_CONTACT, 64, 1, false},
            {KIND_CONTACT, 65, 0, false}, {KIND_CONTACT, 25, 0, false}, {KIND_GROUP, 30, 1, intl},
            {KIND_GROUP, 31, 3, intl},    {KIND_GROUP, 33, 1, true},    {KIND_GROUP, 35, 1, true},
            {KIND_GROUP, 36, 1, false},   {KIND_GROUP, 39, 1, false},   {KIND_GROUP, 47, 1, false},
            {KIND_GROUP, 48, 1, false},   {KIND_GROUP, 40, 0, false},   {KIND_ACTIVITY, 27, 1, true},
        };
        for (const Mode& m : modes) {
            CDalFieldDef* f = Table(m.kind)->GetFieldDef(m.id);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->GetListMode(), m.mode) << m.kind << "/" << m.id;
            EXPECT_EQ(f->HasDropDownList(0) != 0, m.list) << m.kind << "/" << m.id;
        }

        const CStringArray priorities = Texts(Table(KIND_GROUP)->GetFieldDef(35), 0);
        ASSERT_EQ(priorities.GetSize(), 3);
        EXPECT_STREQ(priorities[0], "Low");
        EXPECT_STREQ(priorities[1], "Medium");
        EXPECT_STREQ(priorities[2], "High");
        // The titles of all four title fields are one list.
        const CStringArray titles = Texts(Table(KIND_CONTACT)->GetFieldDef(46), 0);
        // Without this check two empty lists would pass the comparison below.
        EXPECT_GT(titles.GetSize(), 0);
        const CStringArray titles4 = Texts(Table(KIND_CONTACT)->GetFieldDef(85), 0);
        ASSERT_EQ(titles4.GetSize(), titles.GetSize());
        for (int i = 0; i < titles.GetSize(); ++i) EXPECT_STREQ(titles4[i], titles[i]);
        if (intl) {
            CDalListItemArray states;
            Table(KIND_CONTACT)->GetFieldDef(31)->GetDropDownList(states, 0);
            ASSERT_GT(states.GetSize(), 0);
            // The state lists are loaded with twoTexts on, so an entry carries a description
            // beside its text.
            EXPECT_FALSE(states[0].GetDescription().IsEmpty());  // two texts per state
        }

        // The regarding field has one list per activity type.
        CDalFieldDef* regarding = Table(KIND_ACTIVITY)->GetFieldDef(FLD_ACTIVITY_REGARDING);
        for (int slot = 0; slot < 3; ++slot) EXPECT_TRUE(regarding->HasDropDownList(slot)) << slot;
        // Three activity types fill slots 0 to 2, so slot 3 must be empty.
        EXPECT_FALSE(regarding->HasDropDownList(3));
        const CStringArray calls = Texts(regarding, ACTIVITY_CALL), meetings = Texts(regarding, ACTIVITY_MEETING);
        ASSERT_GT(calls.GetSize(), 0);
        ASSERT_GT(meetings.GetSize(), 0);
        // Different first texts show that the lists for calls and meetings were not loaded into
        // each other's place or taken from one source.
        EXPECT_STRNE(calls[0], meetings[0]);

        // Reopening is needed once, between the passes. Field pointers are fetched anew inside
        // each pass, since loading the table definitions deletes the old ones.
        if (pass == 0) {
            ASSERT_EQ(Reopen(), 0);
        }
    }
}

}  // namespace
