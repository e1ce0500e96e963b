// Table definitions: the flag-word and source-field rules of the five tables,
// and the queries over a real database's tables.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "strata/strata.h"
#include "strata_driver_test_support.h"
#include "strata_test_support.h"

namespace {

// A schema with no fields whose indexes lead on the fields a case names.
class IndexOnly : public CVaultIndexDefinition {
public:
    IndexOnly(int32_t id, CVaultFieldList keys) : id_(id), keys_(std::move(keys)) {}
    int32_t GetId() override { return id_; }
    // Deletion is told through state bit 0x01, not by dropping the index from the schema. A
    // deleted index is still listed by GetIndexIds and can be fetched, so a reader has to test the
    // state.
    uint32_t GetState() override { return deleted ? 0x01u : 0u; }
    uint32_t GetFlags() override { return 0; }
    int GetName(CString& name) override {
        name.Format("index %d", id_);
        return 0;
    }
    int SetName(const char*) override { return DAL_NOT_SUPPORTED; }
    int GetFieldIds(CVaultFieldList& keys) override {
        keys = keys_;
        return 0;
    }
    int SetFieldIds(const CVaultFieldList&) override { return DAL_NOT_SUPPORTED; }
    bool deleted = false;

private:
    int32_t id_;
    CVaultFieldList keys_;
};

// Has indexes but no fields. It owns the index objects and hands out bare pointers, so it has to
// outlive any table definition built over it; the tests declare the schema first, and so it is
// destroyed last.
class IndexSchema : public CVaultSchema {
public:
    // Appends an index that leads on the first element of keys. Its number is the size before the
    // insert plus one, so the first call makes index 1. The deleted mark is set afterwards on the
    // object, which lies on the heap and stays put when the vector grows.
    void Lead(std::vector<int32_t> keys, bool deleted = false) {
        CVaultFieldList list;
        for (int32_t k : keys) list.Add(k);
        indexes.push_back(std::make_unique<IndexOnly>(static_cast<int32_t>(indexes.size()) + 1, list));
        indexes.back()->deleted = deleted;
    }
    // Fails for each id, in step with the empty list from GetFieldIds. The flag words expected
    // over this schema therefore come from the table's own rules and the indexes, not from a field
    // definition.
    int GetFieldDefinition(int32_t, CVaultFieldDefinition**) override { return DAL_BAD_DEFINITION; }
    int GetIndexDefinition(int32_t number, CVaultIndexDefinition** out) override {
        // Index numbers count from 1, the vector from 0. With three indexes, number 3 gives slot
        // 2, while 0 and 4 are refused and leave the out pointer as it was.
        if (number < 1 || number > static_cast<int32_t>(indexes.size())) return DAL_BAD_DEFINITION;
        *out = indexes[static_cast<size_t>(number) - 1].get();
        return 0;
    }
    int AddField(int32_t, const CVaultFieldAttributes&, const void*, int, CVaultFieldDefinition**) override {
        return DAL_DUPLICATE;
    }
    int AddIndex(const char*, const CVaultFieldList&, uint32_t, CVaultIndexDefinition**) override {
        return DAL_DUPLICATE;
    }
    int RemoveField(CVaultFieldDefinition*) override { return DAL_DUPLICATE; }
    int RemoveIndex(CVaultIndexDefinition*) override { return DAL_DUPLICATE; }
    int GetFieldIds(CVaultFieldList& ids) override {
        ids.RemoveAll();
        return 0;
    }
    int GetIndexIds(CVaultNumberList& numbers) override {
        numbers.RemoveAll();
        for (auto& i : indexes) numbers.Add(i->GetId());
        return 0;
    }
    uint32_t GetEditState() override { return 0; }
    int SetDuplicateIndexFields(const CVaultFieldList&) override { return DAL_DUPLICATE; }
    int GetDuplicateIndexFields(CVaultFieldList&) override { return DAL_NOT_FOUND; }
    std::vector<std::unique_ptr<IndexOnly>> indexes;
};

using strata_test::StrataTest;

// Many ids sit on both sides of a range edge, such as contact 95, 96, 97 and 125, 126, 127, so
// that a bound that is off by one shows up.
TEST_F(StrataTest, FieldFlagWordsPerTable) {
    struct Case {
        int kind;
        int32_t id;
        bool indexLeads;  // a (non-deleted) index has the field as its first key
        int32_t want;
    };
    // Comes to 0x1ACF9. Without 0x88A8 that leaves 0x12451, without 0x8088 it is 0x12C71 and
    // without 0x880 it is 0x1A479. The user field rows carry 0x04 in place of 0x01, which gives
    // 0x1ACFC.
    constexpr int32_t kStd = 0x1ACF8 | 0x01;
    // A row with indexLeads set expects 0x100 as well, except for contact fields 1 and 5: both get
    // a leading index and are still expected without the bit, as 0x02 and 0x205A.
    const Case cases[] = {
        // The base rule.
        {KIND_CONTACT, 1, true, 0x02},  // the record-id index never marks field 1
        {KIND_CONTACT, 2, true, 0x102},
        {KIND_CONTACT, 4, false, 0x02},
        {KIND_CONTACT, 5, true, 0x2058 | 0x02},
        {KIND_GROUP, 6, false, 0x2058 | 0x02},
        {KIND_ACTIVITY, 500, false, 0x4000 | 0x2050},
        {KIND_HISTORY, 502, true, 0x4000 | 0x2050 | 0x100},
        {KIND_EMAIL, 501, false, 0x4000 | 0x2050 | 0x02},  // e-mail: every other id is internal
        // Contact.
        {KIND_CONTACT, 25, false, kStd},
        {KIND_CONTACT, 25, true, kStd | 0x100},
        {KIND_CONTACT, 34, true, kStd | 0x100},
        {KIND_CONTACT, 48, false, kStd},
        {KIND_CONTACT, 95, false, kStd},
        {KIND_CONTACT, 42, false, kStd & ~0x88A8},
        {KIND_CONTACT, 90, true, (kStd & ~0x88A8) | 0x100},
        {KIND_CONTACT, 79, false, kStd & ~0x8088},
        {KIND_CONTACT, 78, true, (kStd & ~0x8088) | 0x100},
        {KIND_CONTACT, 91, false, kStd & ~0x880},
        {KIND_CONTACT, 1000, false, 0x1ACF8 | 0x04},
        {KIND_CONTACT, 1234, true, 0x1ACF8 | 0x04 | 0x100},
        {KIND_CONTACT, 7, false, 0},
        {KIND_CONTACT, 24, false, 0},
        {KIND_CONTACT, 96, false, 0},
        {KIND_CONTACT, 126, false, 0},
        {KIND_CONTACT, 97, false, 0x02},
        {KIND_CONTACT, 125, true, 0x102},
        {KIND_CONTACT, 127, false, 0x4000},
        {KIND_CONTACT, 200, false, 0x4010},
        {KIND_CONTACT, 201, false, 0x4020},
        {KIND_CONTACT, 202, false, 0x4060},
        {KIND_CONTACT, 203, false, 0x4060},
        {KIND_CONTACT, 204, false, 0},
        // Activity.
        {KIND_ACTIVITY, 25, false, 0x419},
        {KIND_ACTIVITY, 27, false, 0x419},
        {KIND_ACTIVITY, 28, true, 0x409 | 0x100},
        {KIND_ACTIVITY, 29, false, 0x009},
        {KIND_ACTIVITY, 33, false, 0x009},
        {KIND_ACTIVITY, 37, false, 0x019},
        {KIND_ACTIVITY, 40, false, 0x009},
        {KIND_ACTIVITY, 41, false, 0x419},
        {KIND_ACTIVITY, 44, false, 0x009},
        {KIND_ACTIVITY, 45, false, 0},
        {KIND_ACTIVITY, 46, false, 0x02},
        {KIND_ACTIVITY, 101, false, 0x02},
        {KIND_ACTIVITY, 102, false, 0},
        {KIND_ACTIVITY, 103, false, 0x4000},
        {KIND_ACTIVITY, 200, false, 0x4018},
        {KIND_ACTIVITY, 1000, false, 0},
        // Notes/history.
        {KIND_HISTORY, 25, false, 0x419},
        {KIND_HISTORY, 26, false, 0x019},
        {KIND_HISTORY, 27, false, 0x409},
        {KIND_HISTORY, 31, false, 0x019},
        {KIND_HISTORY, 32, false, 0},
        {KIND_HISTORY, 33, false, 0x02},
        {KIND_HISTORY, 100, false, 0},
        {KIND_HISTORY, 1000, false, 0},
        {KIND_HISTORY, 201, false, 0x4018},
        // E-mail.
        {KIND_EMAIL, 1, false, 0x02},
        {KIND_EMAIL, 25, true, 0x2079 | 0x100},
        {KIND_EMAIL, 28, false, 0x2079},
        {KIND_EMAIL, 29, false, 0x02},
        {KIND_EMAIL, 1000, false, 0x02},  // user fields too
        {KIND_EMAIL, 1000, true, 0x102},
        // Group.
        {KIND_GROUP, 25, true, kStd | 0x100},
        {KIND_GROUP, 53, false, kStd},
        {KIND_GROUP, 54, false, kStd & ~0x88A8},
        {KIND_GROUP, 55, false, 0},
        {KIND_GROUP, 100, false, 0x02},
        {KIND_GROUP, 101, false, 0},
        {KIND_GROUP, 150, false, 0x4000},
        {KIND_GROUP, 200, false, 0x4020},
        {KIND_GROUP, 1001, false, 0x1ACF8 | 0x04},
    };
    for (const Case& c : cases) {
        // A new schema for each row, so that the leading index of one row can't mark the field of
        // a later one.
        IndexSchema schema;
        schema.Lead({3000, 3001});  // an index that leads on another field
        // Only this index may bring 0x100. The other three are present in each row, so a row with
        // indexLeads false shows that they don't set the bit by themselves.
        if (c.indexLeads) schema.Lead({c.id, 3002});
        schema.Lead({3003, c.id});  // a second key does not count
        schema.Lead({c.id}, true);  // nor does a deleted index
        std::unique_ptr<CDalTableDef> table(CDalTableDef::New(nullptr, c.kind, &schema));
        ASSERT_NE(table, nullptr);
        table->Load();
        EXPECT_EQ(table->GetFieldFlags(c.id), c.want) << "table " << c.kind << " field " << c.id;
        EXPECT_EQ(table->GetKind(), c.kind);
    }
}

// Ids without a rule come back unchanged, such as contact 25 or e-mail 200. The same id can differ
// by table: 200 gives 0 for contact and group, 28 for activity and 27 for history.
TEST_F(StrataTest, SourceFieldsAndIndexKeys) {
    struct Case {
        int kind;
        int32_t id;
        int want;
    };
    const Case cases[] = {
        {KIND_CONTACT, 500, 2},   {KIND_ACTIVITY, 501, 3},  {KIND_HISTORY, 501, 3},  {KIND_EMAIL, 501, 3},
        {KIND_GROUP, 502, 4},     {KIND_CONTACT, 200, 0},   {KIND_CONTACT, 203, 0},  {KIND_CONTACT, 204, 204},
        {KIND_ACTIVITY, 200, 28}, {KIND_ACTIVITY, 201, 28}, {KIND_HISTORY, 200, 27}, {KIND_HISTORY, 201, 27},
        {KIND_GROUP, 200, 0},     {KIND_EMAIL, 200, 200},   {KIND_CONTACT, 25, 25},
    };
    IndexSchema schema;
    for (const Case& c : cases) {
        // Load isn't called and the schema has no indexes yet, so the answers rest on the table
        // kind and the field id alone.
        std::unique_ptr<CDalTableDef> table(CDalTableDef::New(nullptr, c.kind, &schema));
        EXPECT_EQ(table->GetSourceFieldId(c.id), c.want) << c.kind << "/" << c.id;
    }
    EXPECT_EQ(CDalTableDef::New(nullptr, 3, &schema), nullptr);

    schema.Lead({25, 79, 78});
    schema.Lead({30}, true);
    std::unique_ptr<CDalTableDef> contact(CDalTableDef::New(nullptr, KIND_CONTACT, &schema));
    contact->Load();
    // The first argument is the key position counted from 1, and 0 accepts any position. With the
    // keys 25, 79, 78, field 79 is found at 2 and not at 1. Position 4 lies past the last key and
    // simply gives false.
    EXPECT_TRUE(contact->IsIndexKey(1, 25));
    EXPECT_TRUE(contact->IsIndexKey(2, 79));
    EXPECT_TRUE(contact->IsIndexKey(0, 78));
    EXPECT_FALSE(contact->IsIndexKey(1, 79));
    EXPECT_FALSE(contact->IsIndexKey(4, 78));
    EXPECT_FALSE(contact->IsIndexKey(0, 30));  // deleted
}

// ------------------------------------------------------------------ over the real driver

class TableDefs : public strata_test::RealDriverTest {};

TEST_F(TableDefs, QueriesWalkTableOrderAndSkipWhatTheyShould) {
    ASSERT_EQ(Create(), 0);
    CDalTableDef* contact = Table(KIND_CONTACT);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(Table(3), nullptr);
    EXPECT_EQ(contact->GetDatabase(), db.get());
    EXPECT_EQ(contact->GetOwnerDatabase(), db.get());
    CVaultSchema* schema = nullptr;
    driver->GetSchema(KIND_CONTACT, &schema);
    EXPECT_EQ(contact->GetSchema(), schema);

    // Driver fields in the schema's order, then the computed ones vault lists.
    CVaultFieldList driverIds;
    schema->GetFieldIds(driverIds);
    const CVaultFieldList& order = contact->GetFieldOrder();
    // Seven computed ids follow the driver's. The size is asserted first because the lines below
    // index order with positions taken from driverIds.
    ASSERT_EQ(order.GetSize(), driverIds.GetSize() + 7);
    for (int i = 0; i < driverIds.GetSize(); ++i) EXPECT_EQ(order[i], driverIds[i]);
    EXPECT_EQ(order[driverIds.GetSize()], 200);
    EXPECT_EQ(order[order.GetUpperBound()], 502);
    EXPECT_EQ(contact->GetFieldDefCount(), order.GetSize());

    CVaultFieldList all;
    // The second argument names flags to include, the third flags to leave out. -1 has every bit
    // set, so the exclusion does the narrowing: 200 and 500 fall out as computed, while 1 and 125
    // stay.
    contact->GetFieldIdsByFlags(all, -1, DAL_FIELD_COMPUTED);
    EXPECT_EQ(all.Find(500), -1);
    EXPECT_EQ(all.Find(200), -1);
    EXPECT_GE(all.Find(1), 0);    // internal kept
    EXPECT_GE(all.Find(125), 0);  // internal kept
    // Strictly rising positions prove two things: the result keeps the table's order, and no id
    // comes twice.
    for (int i = 1; i < all.GetSize(); ++i) EXPECT_LT(order.Find(all[i - 1]), order.Find(all[i]));

    CVaultFieldList synced;
    contact->GetFieldIdsByFlags(synced, DAL_FIELD_SYNCHRONISED, 0);
    // Checks both directions: a field with 0x1000 has to be in the list and one without it must
    // not be. If no field had the bit, an empty list would pass the loop, so field 25 is asked for
    // separately afterwards.
    for (int32_t id : order) {
        const CDalFieldDef* f = contact->GetFieldDef(id);
        EXPECT_EQ(synced.Find(id) >= 0, (f->GetFlags() & 0x1000) != 0) << id;
    }
    EXPECT_GE(synced.Find(25), 0);

    EXPECT_EQ(contact->GetFieldFlags(1) & 0x100, 0);
    EXPECT_EQ(contact->GetFieldDef(25)->GetFlags() & 0x100, 0x100);  // the company index leads on 25

    // Names: exact and without regard to case.
    EXPECT_EQ(contact->GetFieldIdByName("Company"), 25);
    // GetFieldIdByName and HasFieldName compare exactly, and a miss gives 0 or false.
    // GetFieldDefByName ignores case, so swapping one for the other changes which names match.
    EXPECT_EQ(contact->GetFieldIdByName("company"), 0);
    EXPECT_EQ(contact->GetFieldDefByName("COMPANY"), contact->GetFieldDef(25));
    EXPECT_TRUE(contact->HasFieldName("Create Date"));
    EXPECT_FALSE(contact->HasFieldName("create date"));
    EXPECT_STREQ(contact->GetFieldName(26), "Contact");
    EXPECT_TRUE(contact->GetFieldName(9999).IsEmpty());
    CString kept = "kept";
    // On an unknown id this form returns 0 and leaves the caller's string alone, while the form
    // above returns an empty string.
    EXPECT_EQ(contact->GetFieldName(9999, kept), 0);
    EXPECT_STREQ(kept, "kept");
    EXPECT_EQ(contact->GetFieldType(35), static_cast<int>(VAL_PHONE));
    EXPECT_EQ(contact->GetFieldType(9999), 0);
    CString name;
    EXPECT_STREQ(contact->GetTableName(name, TRUE), "Contacts");

    // Indexes: mask 0xFFFF keeps only those whose keys are free of 0x02.
    CDalObList2 editable;
    contact->GetIndexes(editable, 0xFFFF);
    ASSERT_GT(editable.GetSize(), 0);
    for (int i = 0; i < editable.GetSize(); ++i) {
        CVaultFieldList keys;
        editable[i]->GetFieldIds(keys);
        for (int32_t k : keys) EXPECT_EQ(contact->GetFieldFlags(k) & 0x02, 0) << k;
    }
    const CVaultNumberList& indexOrder = contact->GetIndexOrder();
    int withInternal = 0;
    // Counts the indexes that aren't editable. Together with the editable ones they must add up to
    // the whole order, so an index that is missing from both groups, or is in both, upsets the
    // sum.
    for (int32_t id : indexOrder) withInternal += contact->IsIndexEditable(id) ? 0 : 1;
    EXPECT_GT(withInternal, 0);  // the record-id index
    EXPECT_EQ(editable.GetSize() + withInternal, indexOrder.GetSize());
    CStringArray names;
    contact->GetIndexNames(names, 0xFFFF);
    EXPECT_EQ(names.GetSize(), editable.GetSize());
    EXPECT_EQ(contact->GetIndexByName(names[0]), editable[0]);
    EXPECT_EQ(contact->GetIndexById(indexOrder[0])->GetId(), indexOrder[0]);
}

// Goes through a refused change outside an edit, a committed edit and a discarded one. The stages
// depend on each other: the discarded edit removes what the committed one left behind.
TEST_F(TableDefs, UserFieldsAndIndexesThroughADefinitionEdit) {
    ASSERT_EQ(Create(), 0);
    CDalTableDef* contact = Table(KIND_CONTACT);

    // Outside an edit the schema refuses and nothing is added.
    EXPECT_EQ(contact->AddField("Outside", VAL_CHARACTER, 20, 0), nullptr);
    // The null result doesn't say why the call failed. The reason is in the static s_lastStatus,
    // which has to be read before another call can change it.
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_DUPLICATE);

    ASSERT_EQ(BeginEdit(), 0);
    CDalFieldDef* kept = contact->AddField("Hobby", VAL_CHARACTER, 20, 0);
    ASSERT_NE(kept, nullptr);
    // User ids start at 1000 and rise by one: Hobby gets 1000, Home Page 1001 and the field added
    // by number 1002.
    EXPECT_EQ(kept->GetId(), 1000);
    // Comes to 0x1BCFC: the 0x1ACFC of a contact user field in the flag test plus 0x1000, which
    // the bare schema there doesn't bring.
    EXPECT_EQ(kept->GetFlags(), 0x1ACF8 | 0x04 | 0x1000);
    EXPECT_EQ(kept->GetListMode(), 3);
    EXPECT_EQ(kept->GetLength(), 20);
    CDalFieldDef* url = contact->AddField("Home Page", VAL_URL, 60, 0);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->GetListMode(), 0);
    // Passing 0 lets the table pick the next id, with character and 25 as the default type and
    // length. An explicit id that is taken, such as 1000 below, gives null.
    CDalFieldDef* plain = contact->AddField(0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetId(), 1002);
    EXPECT_EQ(plain->GetType(), static_cast<int>(VAL_CHARACTER));
    EXPECT_EQ(plain->GetLength(), 25);
    EXPECT_EQ(plain->GetListMode(), 0);           // the first form leaves the reset mode
    EXPECT_EQ(contact->AddField(1000), nullptr);  // in use
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_NOT_FOUND);
    EXPECT_EQ(contact->GetFieldOrder()[contact->GetFieldOrder().GetUpperBound()], 1002);

    CVaultFieldList keys;
    keys.Add(1000);
    keys.Add(25);
    CDalObjectRef* index = contact->AddIndex("By hobby", keys);
    ASSERT_NE(index, nullptr);
    // 1 marks an editable index: its keys 1000 and 25 are free of 0x02. The index over field 1
    // gets 0 below, because that field carries the bit.
    EXPECT_EQ(index->GetValue(), 1);
    EXPECT_STREQ(index->GetName(), "By hobby");
    CVaultFieldList internalKey;
    internalKey.Add(1);
    CDalObjectRef* notEditable = contact->AddIndex("By id", internalKey);
    ASSERT_NE(notEditable, nullptr);
    EXPECT_EQ(notEditable->GetValue(), 0);

    // Removing: computed fields are refused, unknown ids have no match, and a
    // removed field leaves the queries at once but stays findable.
    EXPECT_EQ(contact->RemoveField(500), DAL_NONE);
    EXPECT_EQ(contact->RemoveField(4321), DAL_NO_MATCH);
    EXPECT_EQ(contact->RemoveIndex(4321), DAL_NO_MATCH);
    EXPECT_EQ(contact->RemoveField(1002), 0);
    EXPECT_NE(contact->GetFieldDef(1002), nullptr);
    EXPECT_TRUE(contact->GetFieldDef(1002)->IsDeleted());
    CVaultFieldList users;
    contact->GetFieldIdsByFlags(users, DAL_FIELD_USER, 0);
    EXPECT_EQ(users.GetSize(), 2);
    EXPECT_EQ(users.Find(1002), -1);
    EXPECT_EQ(contact->RemoveIndex(notEditable), 0);
    EXPECT_TRUE(notEditable->IsDeleted());
    ASSERT_EQ(EndEdit(TRUE), 0);

    // Committed: the reload after the edit shows what it made, and so does a reopen.
    for (int pass = 0; pass < 2; ++pass) {
        // Fetched again on each pass, since the tables are reloaded after the edit and Reopen
        // opens the database anew. No pointer from before is relied on.
        contact = Table(KIND_CONTACT);
        ASSERT_NE(contact->GetFieldDef(1000), nullptr) << pass;
        EXPECT_STREQ(contact->GetFieldDef(1000)->GetName(), "Hobby");
        EXPECT_EQ(contact->GetFieldDef(1000)->GetListMode(), 3);
        EXPECT_NE(contact->GetFieldDef(1001), nullptr);
        EXPECT_EQ(contact->GetFieldDef(1002), nullptr);
        EXPECT_EQ(contact->GetFieldDef(1000)->GetFlags() & 0x100, 0x100);  // the new index leads on it
        ASSERT_NE(contact->GetIndexByName("By hobby"), nullptr);
        EXPECT_EQ(contact->GetIndexByName("By id"), nullptr);
        CBedrockTimeStamp stamp;
        EXPECT_NE(contact->GetNewestDefinitionStamp(stamp).GetValue(), 0u);
        // Pass 0 checks what the commit left in the open database, pass 1 what the reopened one
        // brings back.
        if (pass == 0) {
            ASSERT_EQ(Reopen(), 0);
        }
    }

    // Discarded: neither the field nor the index removal survives.
    contact = Table(KIND_CONTACT);
    ASSERT_EQ(BeginEdit(), 0);
    ASSERT_NE(contact->AddField("Dropped", VAL_NUMERIC, 5, 0), nullptr);
    EXPECT_EQ(contact->RemoveIndex(contact->GetIndexByName("By hobby")), 0);
    EXPECT_EQ(contact->RemoveField(1000), 0);
    ASSERT_EQ(EndEdit(FALSE), 0);
    contact = Table(KIND_CONTACT);
    EXPECT_FALSE(contact->HasFieldName("Dropped"));
    ASSERT_NE(contact->GetFieldDef(1000), nullptr);
    // A removed field can still be found during the edit, so a non-null result alone doesn't show
    // that the discard worked; the deleted mark has to be gone too.
    EXPECT_FALSE(contact->GetFieldDef(1000)->IsDeleted());
    EXPECT_NE(contact->GetIndexByName("By hobby"), nullptr);
    // Repeated after a reopen, to rule out that the changes were undone in memory but had reached
    // the stored database.
    ASSERT_EQ(Reopen(), 0);
    EXPECT_FALSE(Table(KIND_CONTACT)->HasFieldName("Dropped"));
    EXPECT_NE(Table(KIND_CONTACT)->GetIndexByName("By hobby"), nullptr);
}

// An index over a user field is kept by every table through the commit and a
// reopen, and leads on its field there; only the tables whose user fields are
// internal (e-mail) keep it out of the list of editable indexes.
TEST_F(TableDefs, AUserIndexOfEveryTableSurvivesAndIsListedWhenEditable) {
    struct Case {
        int kind;
        bool listed;
    };
    const Case cases[] = {
        {KIND_CONTACT, true}, {KIND_ACTIVITY, true}, {KIND_HISTORY, true}, {KIND_EMAIL, false}, {KIND_GROUP, true},
    };
    ASSERT_EQ(Create(), 0);
    ASSERT_EQ(BeginEdit(), 0);
    // Filled in the order of cases, so fieldIds[i] belongs to cases[i]. The ASSERT on each field
    // ends the test before a missing one could shift the pairs.
    std::vector<int32_t> fieldIds;
    for (const Case& c : cases) {
        CDalFieldDef* field = Table(c.kind)->AddField("Label", VAL_CHARACTER, 20, 0);
        ASSERT_NE(field, nullptr) << c.kind;
        fieldIds.push_back(field->GetId());
        CVaultFieldList keys;
        keys.Add(field->GetId());
        CDalObjectRef* index = Table(c.kind)->AddIndex("By label", keys);
        ASSERT_NE(index, nullptr) << c.kind;
        EXPECT_EQ(index->GetValue(), c.listed ? 1 : 0) << c.kind;
    }
    ASSERT_EQ(EndEdit(TRUE), 0);

    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(testing::Message() << "table " << c.kind << " pass " << pass);
            CDalTableDef* table = Table(c.kind);
            CDalObjectRef* index = table->GetIndexByName("By label");
            ASSERT_NE(index, nullptr);
            EXPECT_EQ(index->GetValue(), c.listed ? 1 : 0);
            EXPECT_EQ(table->IsIndexEditable(index->GetId()), c.listed ? 1 : 0);
            // This holds for e-mail as well: an index that isn't editable is kept out of the
            // filtered lists, not out of the table's order.
            EXPECT_GE(table->GetIndexOrder().Find(index->GetId()), 0);
            CVaultFieldList keys;
            ASSERT_GE(index->GetFieldIds(keys), 0);
            ASSERT_EQ(keys.GetSize(), 1);
            EXPECT_EQ(keys[0], fieldIds[i]);
            EXPECT_EQ(table->GetFieldDef(fieldIds[i])->GetFlags() & 0x100, 0x100);

            CDalObList2 editable;
            ASSERT_EQ(table->GetIndexes(editable, 0xFFFF), 0);
            bool inList = false;
            // Compares addresses: GetIndexes has to list the very object that GetIndexByName
            // found, not just an equal one.
            for (int k = 0; k < editable.GetSize(); ++k) inList = inList || editable[k] == index;
            EXPECT_EQ(inList, c.listed);
            CStringArray names;
            ASSERT_EQ(table->GetIndexNames(names, 0xFFFF), 0);
            bool named = false;
            for (int k = 0; k < names.GetSize(); ++k) named = named || names[k] == "By label";
            EXPECT_EQ(named, c.listed);
        }
        if (pass == 0) {
            ASSERT_EQ(Reopen(), 0);
        }
    }
}

}  // namespace
