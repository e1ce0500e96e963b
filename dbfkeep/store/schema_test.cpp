/*
 * Pins down how a table schema is built, edited, committed, cleared and reset, and which status
 * each refused call gives. The tests run on a fixture whose owner stands in for the database: it
 * holds the blob store, the edit state and the results it is told to give back. A test opens a
 * schema, either through BuildNewSchema, which leaves it open with the table's own definitions, or
 * by BeginEdit on an empty one, and then changes it, commits and looks again. Change kinds pile up
 * across these steps, so tests that compare them exactly clear them first. Definition pointers
 * stay usable across a commit unless their definition was deleted, which is why some tests fetch
 * them anew.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/schema.h"
#include "store/schema_test_support.h"
#include "xbase/expr.h"
#include "xbase/index.h"

namespace {

// Fills every member, though SetAttributes looks only at those named by its mask. In calls with a
// single mask bit the other arguments are fillers: Attributes(0, "L", 0, 0, 0) with
// VAULT_ATTR_LABEL changes the label and leaves type and length alone.
CVaultFieldAttributes Attributes(uint32_t type, const char* label, int32_t length, int32_t decimals, uint32_t flags) {
    CVaultFieldAttributes a;
    a.m_nType = type;
    a.m_strLabel = label;
    a.m_nLength = length;
    a.m_nDecimals = decimals;
    a.m_nFlags = flags;
    return a;
}

// Keeps the order given, which matters twice: the order of a key list is the order of the parts in
// the key expression, and the list comparisons in the tests depend on it.
CVaultFieldList Ids(std::initializer_list<int32_t> ids) {
    CVaultFieldList list;
    for (int32_t id : ids) list.Add(id);
    return list;
}

// The length comes from strlen, so the terminator is not part of the value and "" gives a value of
// zero length, which the pending-value test relies on.
CBedrockBuffer Bytes(const char* text) { return CBedrockBuffer(text, static_cast<UINT>(std::strlen(text))); }

// Takes the length from the buffer and not from a terminator, since the stored bytes have none.
std::string Text(const CBedrockBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength());
}

// ------------------------------------------------------------------ building

TEST_F(SchemaTest, BuildsEveryTableFromDescriptionsAndTagTables) {
    // Each table gets a schema of its own, so nothing from one table's slots can show up in the
    // next one's counts.
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        SCOPED_TRACE(table);
        CDbfSchema schema;
        BuildNewSchema(schema, owner, table);
        EXPECT_EQ(schema.GetName(), SchemaName(table));
        const CVaultFieldDescList descriptions = DefaultDescriptions(table);

        // Fields: one per description, in its id's slot, numbered 1.. by id.
        int32_t largest = 0;
        for (const CVaultFieldDesc& d : descriptions) largest = std::max(largest, d.m_nId);
        // A system field's slot is its id, so the array reaches to the largest id, with slot 0
        // counted too. The relation table, with seven fields and largest id 105, has 106 slots,
        // most of them empty.
        EXPECT_EQ(schema.GetSystemSlotCount(), largest + 1);
        EXPECT_EQ(schema.GetUserSlotCount(), 0);
        CVaultFieldList ids;
        schema.GetFieldIds(ids);
        // Has to stop the test on a mismatch, because the checks below assume that every
        // description has a field.
        ASSERT_EQ(ids.GetSize(), descriptions.GetSize());
        int32_t position = 0;
        for (int i = 0; i < descriptions.GetSize(); ++i) {
            const CVaultFieldDesc& d = descriptions[i];
            CDbfFieldDefinition* f = Field(schema, d.m_nId);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->GetId(), d.m_nId);
            // Positions must rise strictly from above 0, and the check after the loop wants the
            // last one to equal the number of fields. Together these leave room for nothing but 1,
            // 2, 3 and so on without a gap.
            EXPECT_GT(f->GetPosition(), position);
            position = f->GetPosition();
            EXPECT_EQ(f->EngineName(), d.m_strName.c_str());
            EXPECT_EQ(f->GetLabel(), d.m_strLabel.c_str());
            EXPECT_EQ(f->GetType(), d.m_nType);
            EXPECT_EQ(f->GetFlags(), d.m_nFlags);
            // Fields built from descriptions carry no state bits, whereas AddField leaves a field
            // marked new and changed.
            EXPECT_EQ(f->GetState(), 0u);
        }
        EXPECT_EQ(position, descriptions.GetSize());

        // Indexes: one per tag, numbered from 1, system flags 0.
        int count = 0;
        const DbfTagDefinition* tags = GetTagTable(table, &count);
        // The loop below walks slots by tag position, so the two counts must agree before it
        // starts.
        ASSERT_EQ(schema.GetIndexSlotCount(), count);
        CVaultNumberList numbers;
        schema.GetIndexIds(numbers);
        ASSERT_EQ(numbers.GetSize(), count);
        for (int i = 0; i < count; ++i) {
            CDbfIndexDefinition* index = schema.IndexAtSlot(i);
            ASSERT_NE(index, nullptr);
            EXPECT_EQ(numbers[i], i + 1);
            EXPECT_EQ(index->GetId(), i + 1);
            EXPECT_EQ(index->TagName(), tags[i].tagName);
            EXPECT_EQ(index->Name(), tags[i].description);
            // The tag table's text goes through FormatTagExpression before it is compared, since
            // the schema stores the formatted expression and not the raw entry.
            EXPECT_EQ(index->KeyExpression(), FormatTagExpression(tags[i].keyExpression).c_str());
            EXPECT_EQ(index->Filter(), tags[i].filter);
            EXPECT_EQ(index->GetFlags(), 0u);
            EXPECT_EQ(index->GetState(), 0u);
            CVaultFieldList keys;
            index->GetFieldIds(keys);
            CVaultFieldList expected;
            // A tag has a fixed number of key field places, and a 0 marks an unused one. The
            // schema must skip these, so the expected list skips them as well.
            for (int32_t id : tags[i].keyFields)
                if (id) expected.Add(id);
            EXPECT_EQ(keys, expected);
        }
        CVaultFieldList none;
        // None of the indexes made from a tag table counts as the duplicate index; it exists only
        // once something sets it.
        EXPECT_EQ(schema.GetDuplicateIndexFields(none), DAL_NOT_FOUND);
    }
}

TEST_F(SchemaTest, ContactPhoneKeyAndEngineNames) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    CVaultIndexDefinition* def = nullptr;
    ASSERT_EQ(schema.GetIndexDefinition(7, &def), DAL_OK);
    CString key;
    (void)static_cast<CDbfIndexDefinition*>(def)->GetKeyExpression(key);
    // The literal holds the raw byte 0x1F between single quotes. The closing quote right after it
    // also ends the hex escape, which would otherwise run on through any hex digits that follow.
    EXPECT_EQ(std::string(key),
              "SUBSTR(PHONE,1,19) -'\x1F'- UPPER(SUBSTR(LNAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID");
    EXPECT_EQ(schema.FindFieldIdByEngineName("LNAME"), 79);
    // Engine names are matched with case, so the lower-case spelling finds nothing.
    EXPECT_EQ(schema.FindFieldIdByEngineName("lname"), -1);
    EXPECT_EQ(schema.GetIndexDefinition(0, &def), DAL_BAD_DEFINITION);
    // Numbers run from 1 to 12 for this table, so 0 and 13 are the nearest misses on either side.
    EXPECT_EQ(schema.GetIndexDefinition(13, &def), DAL_BAD_DEFINITION);
    // The lookup of number 7 had left a real pointer in def. Finding null here shows that a failed
    // lookup clears the output instead of leaving the earlier definition in it.
    EXPECT_EQ(def, nullptr);
    CVaultFieldDefinition* field = nullptr;
    EXPECT_EQ(schema.GetFieldDefinition(7, &field), DAL_BAD_DEFINITION);  // an empty slot
    // 1000 is the first user id and would be slot 0 of the user array, which is empty here. It
    // must be refused without an access past the array's end, as must the negative id below.
    EXPECT_EQ(schema.GetFieldDefinition(1000, &field), DAL_BAD_DEFINITION);
    EXPECT_EQ(schema.GetFieldDefinition(-1, &field), DAL_BAD_DEFINITION);
    EXPECT_EQ(schema.GetFieldDefinition(95, &field), DAL_OK);
    CVaultFieldList blobs;
    (void)schema.GetBlobFieldIds(blobs);
    EXPECT_EQ(blobs, Ids({95}));
}

TEST_F(SchemaTest, RelationFieldsAreTheDriversOwn) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_RELATION);
    CVaultFieldList ids;
    schema.GetFieldIds(ids);
    // Ids jump from 3 to 101, so the slots between them are empty, and GetFieldIds has to list the
    // occupied slots alone.
    EXPECT_EQ(ids, Ids({2, 3, 101, 102, 103, 104, 105}));
    CDbfFieldDefinition* type = Field(schema, 101);
    EXPECT_EQ(type->EngineName(), "TYPE");
    EXPECT_EQ(type->GetLabel(), "Type");
    EXPECT_EQ(type->GetLength(), 1);
    EXPECT_EQ(type->GetFlags(), 0u);
    EXPECT_EQ(Field(schema, 104)->GetType(), 8u);
    EXPECT_EQ(Field(schema, 104)->GetLength(), 12);
}

TEST_F(SchemaTest, BuildNeedsAnOpenSchema) {
    // Services and table are set but BeginEdit has not been called, so the open bit is missing and
    // the build must be refused before it makes anything.
    CDbfSchema schema(&owner, DBF_TABLE_CONTACT);
    int count = 0;
    const DbfTagDefinition* tags = GetTagTable(DBF_TABLE_CONTACT, &count);
    EXPECT_EQ(schema.BuildFromDescriptions(DefaultDescriptions(0), tags, count), DAL_BAD_STATE);
    CVaultFieldList ids;
    schema.GetFieldIds(ids);
    EXPECT_TRUE(ids.IsEmpty());
    EXPECT_EQ(schema.GetIndexSlotCount(), 0);

    // Takes the owner out of the definition-edit state. BeginEdit must then fail and leave the
    // schema's own edit state at 0, or later calls would find it open.
    owner.state = 0;
    EXPECT_EQ(schema.BeginEdit(), DAL_BAD_STATE);
    EXPECT_EQ(schema.GetEditState(), 0u);
}

// ------------------------------------------------------------------ attribute rules

TEST_F(SchemaTest, TypesFixTheirLengthsAndDecimals) {
    // Each row gives the length and decimals asked for, followed by those the type allows. Numeric
    // keeps both; a phone asked for with length 10 comes back with 42; the time stamp drops its
    // one decimal.
    struct Case {
        uint32_t type;
        int32_t length, decimals;
        int32_t wantLength, wantDecimals;
    } cases[] = {
        {1, 40, 3, 40, 0},  // character keeps its length
        {2, 10, 2, 10, 2},  // numeric keeps length and decimals
        {3, 20, 1, 6, 0},   // time stamp
        {4, 20, 0, 6, 0},   // large binary: the blob id
        {5, 10, 0, 10, 0},  // binary keeps its byte count
        {6, 1, 0, 12, 0},   // unique id
        {7, 10, 0, 42, 0},  // phone always 42
        {8, 3, 0, 12, 0},   // date and time
        {DBF_TYPE_DATE_ONLY, 20, 0, 8, 0},
        {DBF_TYPE_TIME_ONLY, 20, 0, 4, 0},
        {0x40001, 60, 0, 60, 0},  // a character subtype
    };
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CVaultFieldDefinition* def = nullptr;
        // Id 0 asks for the next free id, so the eleven rows fill 1000 to 1010 of one schema
        // without clashing.
        ASSERT_EQ(schema.AddField(0, Attributes(c.type, "F", c.length, c.decimals, 0xFF), nullptr, 0, &def), DAL_OK);
        CVaultFieldAttributes got;
        def->GetAttributes(got, VAULT_ATTR_ALL);
        EXPECT_EQ(got.m_nType, c.type);
        EXPECT_EQ(got.m_nLength, c.wantLength);
        EXPECT_EQ(got.m_nDecimals, c.wantDecimals);
        // The flags come back as they were given: unlike length and decimals, the type does not
        // adjust them.
        EXPECT_EQ(got.m_nFlags, 0xFFu);
    }
}

TEST_F(SchemaTest, TypeChangeAppliesTheNewTypesLengthAndChangeKinds) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    // Building and adding set change kinds, and CommitEdit leaves them set for the rebuild.
    // Without the clearing here and after the next commit, the exact comparison further down would
    // see those older bits.
    schema.ClearChangeKinds();
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    CVaultFieldDefinition* def = nullptr;
    ASSERT_EQ(schema.AddField(0, Attributes(2, "N", 10, 2, 0xFF), nullptr, 0, &def), DAL_OK);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    schema.ClearChangeKinds();
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);

    // A label alone is a definition change.
    ASSERT_EQ(def->SetAttributes(Attributes(0, "Renamed", 0, 0, 0), VAULT_ATTR_LABEL), DAL_OK);
    EXPECT_EQ(schema.GetChangeKinds(), SCHEMA_CHANGE_DEFINITION);
    EXPECT_EQ(schema.GetEditState(), SCHEMA_EDIT_OPEN | SCHEMA_EDIT_CHANGED);
    EXPECT_EQ(def->GetState() & DBF_FIELD_STATE_CHANGED, DBF_FIELD_STATE_CHANGED);

    // Numeric to date: length from the date rule, decimals dropped.
    ASSERT_EQ(def->SetAttributes(Attributes(DBF_TYPE_DATE_ONLY, "", 0, 0, 0), VAULT_ATTR_TYPE), DAL_OK);
    CVaultFieldAttributes got;
    def->GetAttributes(got, VAULT_ATTR_ALL);
    EXPECT_EQ(got.m_nLength, 8);
    EXPECT_EQ(got.m_nDecimals, 0);
    // Kinds only accumulate between clearings, so the definition bit may still be the one from the
    // label change. The index and layout bits are new and come from the type change, which alters
    // both the key form and the stored width.
    EXPECT_EQ(schema.GetChangeKinds(), SCHEMA_CHANGE_DEFINITION | SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT);

    // The same values again change nothing.
    schema.ClearChangeKinds();
    // got was read back just above, so each value equals the stored one. The call must succeed and
    // yet not note a change, or a dialog that saves untouched values would force a rebuild.
    ASSERT_EQ(def->SetAttributes(got, VAULT_ATTR_ALL), DAL_OK);
    EXPECT_EQ(schema.GetChangeKinds(), 0u);
    // A type of 0 is no type: nothing is stored.
    ASSERT_EQ(def->SetAttributes(Attributes(0, "", 0, 0, 0), VAULT_ATTR_TYPE), DAL_OK);
    def->GetAttributes(got, VAULT_ATTR_TYPE);
    // The call with type 0 succeeded, so the status alone would not show that the type was left as
    // it was.
    EXPECT_EQ(got.m_nType, DBF_TYPE_DATE_ONLY);
    EXPECT_EQ(schema.GetChangeKinds(), 0u);
}

// Each flag bit, with and without it, in and out of the edit state.
TEST_F(SchemaTest, FieldFlagBitsGateEachChange) {
    // Each row is run twice, once with all flags and once with just the named flag taken away, and
    // has an expected status for each run. Where both are the same, the closed state or the kind
    // of change decides and the flag plays no part.
    struct Case {
        const char* what;
        uint32_t flag;
        bool open;
        // The rows hold lambdas without captures, which convert to this plain function pointer.
        // Schema and field are therefore passed in and cannot be captured.
        int (*run)(CVaultSchema&, CVaultFieldDefinition&);
        int withBit, withoutBit;
    } cases[] = {
        {"remove", DBF_FIELD_REMOVABLE, true,
         [](CVaultSchema& s, CVaultFieldDefinition& f) { return s.RemoveField(&f); }, DAL_OK, DAL_BAD_STATE},
        {"remove closed", DBF_FIELD_REMOVABLE, false,
         [](CVaultSchema& s, CVaultFieldDefinition& f) { return s.RemoveField(&f); }, DAL_READ_ONLY, DAL_READ_ONLY},
        {"value type", DBF_FIELD_TYPE_CHANGE, true,
         [](CVaultSchema&, CVaultFieldDefinition& f) {
             // The field is of type 1 and this asks for type 2, a change of the value type itself,
             // which needs the flag.
             return f.SetAttributes(Attributes(2, "", 0, 0, 0), VAULT_ATTR_TYPE);
         },
         DAL_OK, DAL_DUPLICATE},
        {"subtype only", DBF_FIELD_TYPE_CHANGE, true,
         [](CVaultSchema&, CVaultFieldDefinition& f) {
             // 0x10001 keeps the low part 1 of the present type and changes only the upper part.
             // Such a change of subtype passes even without the flag.
             return f.SetAttributes(Attributes(0x10001, "", 0, 0, 0), VAULT_ATTR_TYPE);
         },
         DAL_OK, DAL_OK},
        {"type closed", DBF_FIELD_TYPE_CHANGE, false,
         [](CVaultSchema&, CVaultFieldDefinition& f) {
             return f.SetAttributes(Attributes(2, "", 0, 0, 0), VAULT_ATTR_TYPE);
         },
         DAL_BAD_STATE, DAL_BAD_STATE},
        {"label", DBF_FIELD_LABEL_CHANGE, true,
         [](CVaultSchema&, CVaultFieldDefinition& f) {
             return f.SetAttributes(Attributes(0, "L", 0, 0, 0), VAULT_ATTR_LABEL);
         },
         DAL_OK, DAL_DUPLICATE},
        {"decimals", DBF_FIELD_DECIMALS_CHANGE, true,
         [](CVaultSchema&, CVaultFieldDefinition& f) {
             return f.SetAttributes(Attributes(0, "", 0, 2, 0), VAULT_ATTR_DECIMALS);
         },
         DAL_OK, DAL_DUPLICATE},
        {"list data", DBF_FIELD_LIST_DATA, true,
         [](CVaultSchema&, CVaultFieldDefinition& f) { return f.SetListData("abc", 3); }, DAL_OK, DAL_DUPLICATE},
        {"list data closed", DBF_FIELD_LIST_DATA, false,
         [](CVaultSchema&, CVaultFieldDefinition& f) { return f.SetListData("abc", 3); }, DAL_BAD_STATE, DAL_BAD_STATE},
        {"value", DBF_FIELD_VALUES, true,
         [](CVaultSchema&, CVaultFieldDefinition& f) { return f.SetValue(7, Bytes("v")); }, DAL_OK, DAL_DUPLICATE},
        {"value closed", DBF_FIELD_VALUES, false,
         [](CVaultSchema&, CVaultFieldDefinition& f) { return f.SetValue(7, Bytes("v")); }, DAL_OK, DAL_DUPLICATE},
    };
    for (const Case& c : cases) {
        for (bool withBit : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (withBit ? " with the bit" : " without the bit"));
            // A new schema for each run, because the remove rows mark the field deleted and the
            // others alter it.
            CDbfSchema schema(&owner, DBF_TABLE_CONTACT);
            ASSERT_EQ(schema.BeginEdit(), DAL_OK);
            // Taking away one bit and leaving all others on means that a refusal can be due to
            // this flag alone.
            const uint32_t flags = withBit ? 0xFFFFFFFFu : ~c.flag;
            CVaultFieldDefinition* def = nullptr;
            ASSERT_EQ(schema.AddField(0, Attributes(1, "Text", 10, 0, flags), nullptr, 0, &def), DAL_OK);
            if (!c.open) {
                // Committing closes the schema but keeps the field, so the same pointer serves for
                // the closed rows.
                ASSERT_EQ(schema.CommitEdit(), DAL_OK);
            }
            CVaultFieldAttributes before;
            def->GetAttributes(before, VAULT_ATTR_ALL);
            const uint32_t stateBefore = def->GetState();
            const int status = c.run(schema, *def);
            EXPECT_EQ(status, withBit ? c.withBit : c.withoutBit);
            // Refusals are negative, and the comparison is made for these alone, since an accepted
            // change is meant to differ. It shows that a refused call stored nothing and set no
            // state bit.
            if (status < 0) {
                CVaultFieldAttributes after;
                def->GetAttributes(after, VAULT_ATTR_ALL);
                EXPECT_EQ(after.m_nType, before.m_nType);
                EXPECT_EQ(after.m_strLabel, before.m_strLabel);
                EXPECT_EQ(after.m_nDecimals, before.m_nDecimals);
                EXPECT_EQ(def->GetState(), stateBefore);
            }
        }
    }
}

TEST_F(SchemaTest, RefusedAttributesChangeNothing) {
    CDbfSchema schema(&owner, DBF_TABLE_CONTACT);
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    CVaultFieldDefinition* def = nullptr;
    // Label may change, decimals may not.
    ASSERT_EQ(schema.AddField(0, Attributes(2, "Old", 8, 1, DBF_FIELD_LABEL_CHANGE), nullptr, 0, &def), DAL_OK);
    // The label alone would be allowed, but the same call also asks for 3 decimals, which the
    // flags forbid. All parts must be checked before any is stored, or the field would end up with
    // the new label and the old decimals.
    ASSERT_EQ(def->SetAttributes(Attributes(2, "New", 9, 3, 0), VAULT_ATTR_ALL), DAL_DUPLICATE);
    CVaultFieldAttributes got;
    def->GetAttributes(got, VAULT_ATTR_ALL);
    EXPECT_EQ(got.m_strLabel, "Old");
    EXPECT_EQ(got.m_nLength, 8);
    EXPECT_EQ(got.m_nDecimals, 1);
    // The request carried flags 0 under the full mask, so this shows that the refused call did not
    // strip the field's rights either.
    EXPECT_EQ(got.m_nFlags, static_cast<uint32_t>(DBF_FIELD_LABEL_CHANGE));
}

// ------------------------------------------------------------------ adding and removing

TEST_F(SchemaTest, AddFieldIdsAndNames) {
    CDbfSchema schema(&owner, DBF_TABLE_CONTACT);
    CVaultFieldDefinition* def = nullptr;
    const CVaultFieldAttributes text = Attributes(1, "Text", 20, 0, 0xFFFF);
    EXPECT_EQ(schema.AddField(0, text, nullptr, 0, &def), DAL_DUPLICATE);  // closed
    EXPECT_EQ(def, nullptr);
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    ASSERT_EQ(schema.AddField(0, text, nullptr, 0, &def), DAL_OK);
    EXPECT_EQ(def->GetId(), 1000);
    auto* field = static_cast<CDbfFieldDefinition*>(def);
    EXPECT_EQ(field->EngineName(), "USR1000");
    // A field added in an edit has no position yet; CommitEdit numbers it after the fields that
    // stay.
    EXPECT_EQ(field->GetPosition(), -1);
    EXPECT_EQ(def->GetState(), DBF_FIELD_STATE_NEW | DBF_FIELD_STATE_CHANGED);
    EXPECT_EQ(schema.GetChangeKinds() & (SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT),
              SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT);
    ASSERT_EQ(schema.AddField(0, text, nullptr, 0, &def), DAL_OK);
    EXPECT_EQ(def->GetId(), 1001);
    // An id whose slot is occupied is refused and not overwritten. The status for this is
    // DAL_NOT_FOUND, so callers must not read it as a missing field.
    EXPECT_EQ(schema.AddField(1001, text, nullptr, 0, &def), DAL_NOT_FOUND);
    // Asking for 1005 grows the array past the empty slots 1002 to 1004, which the next call with
    // id 0 starts to fill.
    ASSERT_EQ(schema.AddField(1005, text, nullptr, 0, &def), DAL_OK);
    EXPECT_EQ(static_cast<CDbfFieldDefinition*>(def)->EngineName(), "USR1005");
    ASSERT_EQ(schema.AddField(0, text, nullptr, 0, &def), DAL_OK);  // first empty slot
    EXPECT_EQ(def->GetId(), 1002);
    // Field names carry the id in four digits, so 10000 has no slot and no name.
    EXPECT_EQ(schema.AddField(DBF_LAST_USER_FIELD_ID + 1, text, nullptr, 0, &def), DAL_BAD_DEFINITION);
    EXPECT_EQ(schema.AddField(-5, text, nullptr, 0, &def), DAL_BAD_DEFINITION);

    // Removing 1000 and committing frees its id again.
    CVaultFieldDefinition* first = nullptr;
    ASSERT_EQ(schema.GetFieldDefinition(1000, &first), DAL_OK);
    ASSERT_EQ(schema.RemoveField(first), DAL_OK);
    // The comparison is exact: the field was new and changed in this same edit, and removal
    // replaces those bits with the deleted one.
    EXPECT_EQ(first->GetState(), DBF_FIELD_STATE_DELETED);
    ASSERT_EQ(schema.GetFieldDefinition(1000, &first), DAL_OK);  // still there until commit
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    EXPECT_EQ(schema.GetFieldDefinition(1000, &first), DAL_BAD_DEFINITION);
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    ASSERT_EQ(schema.AddField(0, text, nullptr, 0, &def), DAL_OK);
    // The id goes to an unrelated field once the old one has been destroyed, so an id kept from
    // before a commit may mean another field afterwards.
    EXPECT_EQ(def->GetId(), 1000);
}

TEST_F(SchemaTest, AddFieldWithListDataTheFlagsForbidLeavesNoField) {
    CDbfSchema schema(&owner, DBF_TABLE_CONTACT);
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    CVaultFieldDefinition* def = nullptr;
    // The two calls in this test differ in bit 0x20 of the flags, which is the one that permits
    // list data. The length is passed separately because the data holds a zero byte in the middle.
    EXPECT_EQ(schema.AddField(0, Attributes(1, "T", 5, 0, 0x40), "a\0b", 3, &def), DAL_DUPLICATE);
    EXPECT_EQ(def, nullptr);
    // The refused call leaves the array at its old size, and the next call still gets 1000, so no
    // id is used up by a failure.
    EXPECT_EQ(schema.GetUserSlotCount(), 0);
    ASSERT_EQ(schema.AddField(0, Attributes(1, "T", 5, 0, 0x60), "a\0b", 3, &def), DAL_OK);
    EXPECT_EQ(def->GetId(), 1000);
    EXPECT_EQ(def->GetState() & DBF_FIELD_STATE_LIST_PENDING, DBF_FIELD_STATE_LIST_PENDING);
    // Committed list data is empty until the edit is saved.
    int length = 10;
    // A null buffer asks for the length only. The answer is 0 although three bytes are pending,
    // because GetListData reads the committed list.
    def->GetListData(nullptr, &length);
    EXPECT_EQ(length, 0);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    char buffer[8] = {};
    length = 8;
    def->GetListData(buffer, &length);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("a\0b", 3));
    // With room for 2 of the 3 bytes the call fills what fits and reports 2, so a caller must ask
    // for the length first to notice that data was cut off.
    length = 2;
    def->GetListData(buffer, &length);
    EXPECT_EQ(length, 2);
}

TEST_F(SchemaTest, SystemFieldsAreNotRemovable) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    CVaultFieldDefinition* def = nullptr;
    ASSERT_EQ(schema.GetFieldDefinition(25, &def), DAL_OK);
    // The schema is open here, so the refusal comes from the field's own flags and not from the
    // edit state.
    EXPECT_EQ(schema.RemoveField(def), DAL_BAD_STATE);
    CVaultIndexDefinition* index = nullptr;
    ASSERT_EQ(schema.GetIndexDefinition(1, &index), DAL_OK);
    EXPECT_EQ(schema.RemoveIndex(index), DAL_READ_ONLY);
    EXPECT_EQ(index->SetFieldIds(Ids({25})), DAL_BAD_STATE);
    EXPECT_EQ(index->SetName("x"), DAL_BAD_STATE);
    // A definition of another schema is not this schema's to remove.
    CDbfSchema other;
    BuildNewSchema(other, owner, DBF_TABLE_GROUP);
    // The group table has an index number 1 too. The check must therefore compare the definition
    // object; going by number would mark the wrong schema's index as deleted.
    EXPECT_EQ(other.RemoveIndex(index), DAL_BAD_DEFINITION);
}

TEST_F(SchemaTest, IndexFlagBitsGateEachChange) {
    // The rows show the two bits at work: 0x01 permits removal and new key fields, 0x02 permits
    // renaming. Neither helps when the schema is closed.
    struct Case {
        const char* what;
        uint32_t flags;
        bool open;
        int (*run)(CVaultSchema&, CVaultIndexDefinition&);
        int want;
    } cases[] = {
        {"remove user", 0x01, true, [](CVaultSchema& s, CVaultIndexDefinition& i) { return s.RemoveIndex(&i); },
         DAL_OK},
        {"remove closed", 0x01, false, [](CVaultSchema& s, CVaultIndexDefinition& i) { return s.RemoveIndex(&i); },
         DAL_READ_ONLY},
        {"remove system", 0x02, true, [](CVaultSchema& s, CVaultIndexDefinition& i) { return s.RemoveIndex(&i); },
         DAL_READ_ONLY},
        {"keys user", 0x01, true, [](CVaultSchema&, CVaultIndexDefinition& i) { return i.SetFieldIds(Ids({1001})); },
         DAL_OK},
        {"keys closed", 0x01, false, [](CVaultSchema&, CVaultIndexDefinition& i) { return i.SetFieldIds(Ids({1001})); },
         DAL_BAD_STATE},
        {"keys system", 0x02, true, [](CVaultSchema&, CVaultIndexDefinition& i) { return i.SetFieldIds(Ids({1001})); },
         DAL_BAD_STATE},
        {"rename", 0x02, true, [](CVaultSchema&, CVaultIndexDefinition& i) { return i.SetName("N"); }, DAL_OK},
        {"rename without bit", 0x01, true, [](CVaultSchema&, CVaultIndexDefinition& i) { return i.SetName("N"); },
         DAL_BAD_STATE},
        {"rename closed", 0x03, false, [](CVaultSchema&, CVaultIndexDefinition& i) { return i.SetName("N"); },
         DAL_BAD_STATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDbfSchema schema(&owner, DBF_TABLE_CONTACT);
        ASSERT_EQ(schema.BeginEdit(), DAL_OK);
        CVaultFieldDefinition* field = nullptr;
        ASSERT_EQ(schema.AddField(0, Attributes(1, "A", 10, 0, 0xFFFF), nullptr, 0, &field), DAL_OK);
        // The second field gives the key rows something to change to: the index starts on 1000 and
        // is moved to 1001.
        ASSERT_EQ(schema.AddField(0, Attributes(1, "B", 10, 0, 0xFFFF), nullptr, 0, &field), DAL_OK);
        CVaultIndexDefinition* index = nullptr;
        // Made with all rights and cut down afterwards, because AddIndex itself needs bit 0x01 to
        // set the key and would refuse the rows that lack it.
        ASSERT_EQ(schema.AddIndex("I", Ids({1000}), 0xFFFF, &index), DAL_OK);
        (void)static_cast<CDbfIndexDefinition*>(index)->SetFlags(c.flags);
        if (!c.open) {
            ASSERT_EQ(schema.CommitEdit(), DAL_OK);
        }
        EXPECT_EQ(c.run(schema, *index), c.want);
    }
}

TEST_F(SchemaTest, AddIndexNamesNumbersAndRefusals) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    CVaultFieldDefinition* field = nullptr;
    ASSERT_EQ(schema.AddField(0, Attributes(1, "A", 30, 0, 0xFFFF), nullptr, 0, &field), DAL_OK);
    CVaultIndexDefinition* index = nullptr;
    EXPECT_EQ(schema.AddIndex("I", CVaultFieldList(), 0xFFFF, &index), DAL_DUPLICATE);
    // Without bit 0 the key cannot be set: refused, nothing left behind.
    const uint32_t kinds = schema.GetChangeKinds();
    EXPECT_EQ(schema.AddIndex("I", Ids({1000}), 0xFFFE, &index), DAL_BAD_STATE);
    EXPECT_EQ(index, nullptr);
    // 12 is the number of system indexes, so the index that could not be keyed has left no slot
    // behind.
    EXPECT_EQ(schema.GetIndexSlotCount(), 12);
    EXPECT_EQ(schema.GetChangeKinds(), kinds);
    EXPECT_EQ(schema.AddIndex("I", Ids({999}), 0xFFFF, &index), DAL_BAD_DEFINITION);
    EXPECT_EQ(schema.AddIndex("I", Ids({95}), 0xFFFF, &index), DAL_BAD_FIELD_NAME);  // large binary

    ASSERT_EQ(schema.AddIndex("Mine", Ids({1000, 25}), 0xFFFF, &index), DAL_OK);
    auto* mine = static_cast<CDbfIndexDefinition*>(index);
    EXPECT_EQ(mine->GetId(), 13);
    EXPECT_EQ(mine->TagName(), "USRNDX013");
    // Tag names follow from the number, padded to three digits, so an index that gets another
    // number gets another tag name too.
    EXPECT_EQ(mine->Name(), "Mine");
    EXPECT_EQ(mine->GetFlags(), 0xFFFFu);
    EXPECT_EQ(mine->Filter(), ".NOT.DELETED()");
    // AddIndex joins the parts with a plain plus, while the duplicate index puts a separator byte
    // between them. The order is that of the ids given, not of their numbers.
    EXPECT_EQ(mine->KeyExpression(), "UPPER(SUBSTR(USR1000,1,75))+UPPER(SUBSTR(COMPANY,1,75))");
    EXPECT_EQ(mine->GetState(), DBF_INDEX_STATE_NEW | DBF_INDEX_STATE_CHANGED);
    EXPECT_EQ(mine->KeyFields(), Ids({1000, 25}));
    CVaultNumberList numbers;
    schema.GetIndexIds(numbers);
    EXPECT_EQ(numbers.GetSize(), 13);

    // The tally of live indexes stops new numbers at 63.
    for (int n = 14; n <= 63; ++n) ASSERT_EQ(schema.AddIndex("More", Ids({1000}), 0xFFFF, &index), DAL_OK) << n;
    // 12 system indexes and 51 added ones make 63, and the tally refuses the next although numbers
    // up to 999 have slots.
    EXPECT_EQ(schema.AddIndex("More", Ids({1000}), 0xFFFF, &index), DAL_LIMIT_EXCEEDED);
    // A removed one lowers the tally by two; its slot is not free until commit.
    CVaultIndexDefinition* last = nullptr;
    ASSERT_EQ(schema.GetIndexDefinition(63, &last), DAL_OK);
    ASSERT_EQ(schema.RemoveIndex(last), DAL_OK);
    ASSERT_EQ(schema.AddIndex("More", Ids({1000}), 0xFFFF, &index), DAL_OK);
    // Now 62 indexes are live and 1 is deleted, so the tally is 62 - 1 = 61 and a number is given.
    // Slot 63 is still held by the deleted definition, which makes 64 the first free number.
    EXPECT_EQ(index->GetId(), 64);
}

// ------------------------------------------------------------------ keys

TEST_F(SchemaTest, KeyPartsByFieldType) {
    // The binary types cannot be keyed and have no key text. The phone is stored with 42
    // characters but enters the key with 19, so the key part depends on the type and not on the
    // field's length.
    struct Case {
        uint32_t type;
        int32_t length;
        const char* want;  // the key part of USR1000, or null when refused
        int status;
    } cases[] = {
        {1, 30, "UPPER(SUBSTR(USR1000,1,75))", DAL_OK},
        {2, 5, "STR(USR1000,12,0)", DAL_OK},
        {3, 6, "USR1000", DAL_OK},
        {6, 12, "USR1000", DAL_OK},
        {8, 12, "USR1000", DAL_OK},
        {DBF_TYPE_DATE_ONLY, 8, "USR1000", DAL_OK},
        {7, 42, "SUBSTR(USR1000,1,19)", DAL_OK},
        {4, 6, nullptr, DAL_BAD_FIELD_NAME},
        {5, 10, nullptr, DAL_BAD_FIELD_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CDbfSchema schema(&owner, DBF_TABLE_CONTACT);
        ASSERT_EQ(schema.BeginEdit(), DAL_OK);
        CVaultFieldDefinition* field = nullptr;
        ASSERT_EQ(schema.AddField(0, Attributes(c.type, "F", c.length, 0, 0xFFFF), nullptr, 0, &field), DAL_OK);
        CVaultIndexDefinition* index = nullptr;
        ASSERT_EQ(schema.AddField(0, Attributes(6, "Id", 12, 0, 0xFFFF), nullptr, 0, &field), DAL_OK);
        // The index starts on field 1001, so a refused change has a known earlier key to fall back
        // on.
        ASSERT_EQ(schema.AddIndex("Seed", Ids({1001}), 0xFFFF, &index), DAL_OK);
        auto* def = static_cast<CDbfIndexDefinition*>(index);
        EXPECT_EQ(index->SetFieldIds(Ids({1000})), c.status);
        // A refused SetFieldIds must leave expression and field list as they were, both of them:
        // if just one were replaced, the index would be built from other fields than it reports.
        EXPECT_EQ(std::string(def->KeyExpression()), c.want ? c.want : "USR1001");
        EXPECT_EQ(def->KeyFields(), c.want ? Ids({1000}) : Ids({1001}));
    }
}

// Character fields of a given length with seven-character names; answers how
// many of them a key takes before the builder refuses.
int FieldsAccepted(TestSchemaOwner& owner, int32_t length, int joinMode, std::string* key, int* keyValueLength) {
    // Tries keys of 1, 2, 3 and more fields on one index until BuildKey refuses. It then compiles
    // the last accepted expression with the engine itself, so that the reported key length is
    // measured and not taken from the builder's own sums.
    CDbfSchema schema(&owner, DBF_TABLE_CONTACT);
    EXPECT_EQ(schema.BeginEdit(), DAL_OK);
    CVaultFieldDefinition* field = nullptr;
    // Twelve fields are more than any case accepts, so the loop ends by a refusal and not for lack
    // of fields. All get seven-character names, USR1000 to USR1011, which keeps the text length
    // per part constant.
    for (int i = 0; i < 12; ++i) schema.AddField(0, Attributes(1, "F", length, 0, 0xFFFF), nullptr, 0, &field);
    CVaultIndexDefinition* index = nullptr;
    EXPECT_EQ(schema.AddIndex("Seed", Ids({1000}), 0xFFFF, &index), DAL_OK);
    auto* def = static_cast<CDbfIndexDefinition*>(index);
    int accepted = 0;
    for (int n = 1; n <= 12; ++n) {
        CVaultFieldList ids;
        for (int i = 0; i < n; ++i) ids.Add(1000 + i);
        // A successful call replaces the whole key and a refused one leaves the last, so after the
        // loop the index holds the key with `accepted` fields.
        const int status = def->BuildKey(ids, joinMode);
        if (status != DAL_OK) {
            EXPECT_EQ(status, DAL_TOO_LONG);
            break;
        }
        accepted = n;
    }
    *key = std::string(def->KeyExpression());
    // The engine's own length of the accepted key.
    xbase::RecordLayout layout;
    // The first byte of a dBASE record is the deletion mark, so field data starts at offset 1.
    // Twelve fields of 10 bytes then give a record width of 121.
    uint32_t offset = 1;
    for (int i = 0; i < 12; ++i) {
        layout.fields.push_back(
            {std::string(DbfUserFieldName(1000 + i)), 'C', offset, static_cast<uint32_t>(length), 0});
        offset += static_cast<uint32_t>(length);
    }
    layout.width = offset;
    int error = 0;
    // Field names in the key are resolved against this layout, so it has to list the same names
    // and lengths as the schema.
    auto expression = xbase::Expression::Compile(*key, layout, &error);
    EXPECT_NE(expression, nullptr) << error;
    *keyValueLength = expression ? static_cast<int>(expression->length()) : -1;
    return accepted;
}

TEST_F(SchemaTest, KeyLengthRules) {
    // One part such as UPPER(SUBSTR(USR1000,1,75)) is 27 characters, which makes 28 with a plus
    // and 32 with the five characters around a separator. The rows are chosen so that sometimes
    // the text rule and sometimes the engine's key limit is met first.
    struct Case {
        int32_t length;
        int joinMode;
        int accepted;
        const char* why;
    } cases[] = {
        // Short fields: the 220-character text rule decides (28 more each, plus 10).
        {10, DBF_KEY_JOIN_PLUS, 8, "7 x 28 + 10 = 206; 8 x 28 + 10 = 234 > 220"},
        {10, DBF_KEY_JOIN_SEPARATOR, 7, "6 x 32 + 10 = 202; 7 x 32 + 10 = 234 > 220"},
        // Long fields: each takes 75 bytes of key value; a fourth passes the
        // text rule (83 + 75) but not the engine's 240-byte limit.
        {80, DBF_KEY_JOIN_PLUS, 3, "3 x 75 = 225; 4 x 75 = 300 > 240"},
        {80, DBF_KEY_JOIN_SEPARATOR, 3, "3 x 75 + 2 = 227; 4 x 75 + 3 = 303 > 240"},
        {60, DBF_KEY_JOIN_PLUS, 4, "4 x 60 = 240 is the limit itself"},
        {60, DBF_KEY_JOIN_SEPARATOR, 3, "4 x 60 + 3 = 243 > 240"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string key;
        int keyLength = 0;
        EXPECT_EQ(FieldsAccepted(owner, c.length, c.joinMode, &key, &keyLength), c.accepted);
        // The text rule is checked before a part is added, using the field's length and not the
        // part's own text. The finished expression may thus pass 220: eight short fields joined by
        // plus give 8 x 27 + 7 = 223 characters.
        EXPECT_LE(key.size(), 220u + 75u);
        EXPECT_LE(keyLength, static_cast<int>(xbase::kMaxKeyLength));
        const int part = std::min(c.length, 75);
        // SUBSTR takes at most 75 characters of a field, and each separator adds one byte between
        // two parts. Three fields of 60 with separators give 3 x 60 + 2 = 182.
        EXPECT_EQ(keyLength, c.accepted * part + (c.joinMode == DBF_KEY_JOIN_SEPARATOR ? c.accepted - 1 : 0));
    }
}

TEST_F(SchemaTest, SeparatorJoinText) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    // The three fields are of different kinds, a character field, a phone and a time stamp, so the
    // expected text shows each kind's form together with the separators.
    ASSERT_EQ(schema.SetDuplicateIndexFields(Ids({25, 35, 2})), DAL_OK);
    CDbfIndexDefinition* dup = nullptr;
    ASSERT_EQ(schema.GetDuplicateIndex(&dup), DAL_OK);
    EXPECT_EQ(std::string(dup->KeyExpression()), "UPPER(SUBSTR(COMPANY,1,75))-'\x1F'-SUBSTR(PHONE,1,19)-'\x1F'-CTIME");
}

// ------------------------------------------------------------------ duplicate index

TEST_F(SchemaTest, DuplicateIndexIsReplacedAndRemoved) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    ASSERT_EQ(schema.SetDuplicateIndexFields(Ids({79, 78})), DAL_OK);
    CDbfIndexDefinition* dup = nullptr;
    ASSERT_EQ(schema.GetDuplicateIndex(&dup), DAL_OK);
    EXPECT_EQ(dup->GetId(), 13);
    EXPECT_EQ(dup->TagName(), "USRNDX013");
    EXPECT_EQ(dup->Name(), "Duplicate index");
    EXPECT_EQ(dup->GetFlags(), 0xFFFFFFFFu);
    // The marker is what tells the duplicate index from other user indexes; its tag name follows
    // the common pattern and does not give it away.
    EXPECT_EQ(dup->GetDuplicateMarker(), 1);
    CVaultFieldList keys;
    ASSERT_EQ(schema.GetDuplicateIndexFields(keys), DAL_OK);
    EXPECT_EQ(keys, Ids({79, 78}));
    CVaultNumberList numbers;
    schema.GetIndexIds(numbers);
    // GetIndexIds leaves the duplicate index out while GetAllIndexNumbers includes it, so the
    // choice of call decides whether a caller sees it. Find answers a place in the list, hence 12
    // for number 13.
    EXPECT_EQ(numbers.Find(13), -1);
    (void)schema.GetAllIndexNumbers(numbers);
    EXPECT_EQ(numbers.Find(13), 12);

    // A refused replacement keeps the index the schema had.
    EXPECT_EQ(schema.SetDuplicateIndexFields(Ids({95})), DAL_BAD_FIELD_NAME);
    ASSERT_EQ(schema.GetDuplicateIndexFields(keys), DAL_OK);
    EXPECT_EQ(keys, Ids({79, 78}));

    // Replacing marks the old one deleted and adds a new one after it.
    ASSERT_EQ(schema.SetDuplicateIndexFields(Ids({25})), DAL_OK);
    // dup still points to the old definition, which lives on in its slot until the commit. After
    // that the pointer must not be used, so the test fetches the index again below.
    EXPECT_EQ(dup->GetState(), DBF_INDEX_STATE_DELETED);
    ASSERT_EQ(schema.GetDuplicateIndexFields(keys), DAL_OK);
    EXPECT_EQ(keys, Ids({25}));
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    ASSERT_EQ(schema.GetDuplicateIndex(&dup), DAL_OK);
    // The replacement was placed behind the deleted index, which still held slot 12. The commit
    // destroys the old one and closes up the numbers, so the new one ends with 13 and the matching
    // tag name.
    EXPECT_EQ(dup->GetId(), 13);
    EXPECT_EQ(dup->TagName(), "USRNDX013");

    // An empty list removes it.
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    ASSERT_EQ(schema.SetDuplicateIndexFields(CVaultFieldList()), DAL_OK);
    EXPECT_EQ(schema.GetDuplicateIndexFields(keys), DAL_NOT_FOUND);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    // The emptied last slot is cut off, which leaves the 12 system indexes.
    EXPECT_EQ(schema.GetIndexSlotCount(), 12);
    EXPECT_EQ(schema.SetDuplicateIndexFields(Ids({25})), DAL_DUPLICATE);  // closed
}

// ------------------------------------------------------------------ commit

TEST_F(SchemaTest, CommitRenumbersPositionsIndexesAndTags) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    // Positions of user fields start after this count, so the checks below are written relative to
    // it and hold if the table's descriptions change in number.
    const int systemFields = DefaultDescriptions(0).GetSize();
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    CVaultFieldDefinition* field = nullptr;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(schema.AddField(0, Attributes(1, "U", 10, 0, 0xFFFF), nullptr, 0, &field), DAL_OK);
    CVaultIndexDefinition* index = nullptr;
    ASSERT_EQ(schema.AddIndex("on 1000", Ids({1000}), 0xFFFF, &index), DAL_OK);      // 13
    ASSERT_EQ(schema.AddIndex("on 1001", Ids({1001, 25}), 0xFFFF, &index), DAL_OK);  // 14
    ASSERT_EQ(schema.AddIndex("on 1002", Ids({1002}), 0xFFFF, &index), DAL_OK);      // 15
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    EXPECT_EQ(Field(schema, 1002)->GetPosition(), systemFields + 3);

    // Drops the kinds left from the additions, so the kinds checked at the end can come only from
    // the removals.
    schema.ClearChangeKinds();
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    ASSERT_EQ(schema.GetFieldDefinition(1000, &field), DAL_OK);
    ASSERT_EQ(schema.RemoveField(field), DAL_OK);
    ASSERT_EQ(schema.GetFieldDefinition(1002, &field), DAL_OK);
    ASSERT_EQ(schema.RemoveField(field), DAL_OK);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);

    // Field 1000 and 1002 went, their indexes 13 and 15 with them; 14 moved up.
    EXPECT_EQ(schema.GetEditState() & SCHEMA_EDIT_OPEN, 0u);
    EXPECT_EQ(schema.GetUserSlotCount(), 2);  // shrunk to the last occupied slot
    EXPECT_EQ(Field(schema, 1001)->GetPosition(), systemFields + 1);
    // 12 system indexes and the one user index that is left. Its key includes 25, but neither of
    // the removed fields, which is why it survived.
    EXPECT_EQ(schema.GetIndexSlotCount(), 13);
    CDbfIndexDefinition* moved = schema.IndexAtSlot(12);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->Name(), "on 1001");
    EXPECT_EQ(moved->GetId(), 13);
    // Moving from 14 to 13 renames the tag, so the index file no longer matches the definitions
    // until the rebuild that the change kinds call for.
    EXPECT_EQ(moved->TagName(), "USRNDX013");
    EXPECT_EQ(schema.GetChangeKinds() & (SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT),
              SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT);
    CVaultFieldList byPosition, ids;
    (void)schema.GetFieldIdsByPosition(byPosition);
    schema.GetFieldIds(ids);
    EXPECT_EQ(byPosition, ids);
    // Field 1001 keeps its id while its position moves down by one: ids are stable names for
    // callers, and positions describe the order in the data file.
    EXPECT_EQ(ids[ids.GetSize() - 1], 1001);
}

TEST_F(SchemaTest, FieldIdsByPositionAreStable) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_EMAIL);
    // Positions as a repair might leave them: 25 and 26 tie, 1 goes last.
    Field(schema, 1)->SetPosition(50);
    Field(schema, 25)->SetPosition(3);
    // The build gave field 3 position 3 as well, so three fields now share it. They must come out
    // in id order, 3, 25, 26, and ahead of field 4 at position 4.
    Field(schema, 26)->SetPosition(3);
    CVaultFieldList ids;
    (void)schema.GetFieldIdsByPosition(ids);
    EXPECT_EQ(ids, Ids({2, 3, 25, 26, 4, 27, 28, 1}));
}

TEST_F(SchemaTest, BlobFieldListIsMadeAgainAfterCommit) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_ACTIVITY);
    CVaultFieldList blobs;
    (void)schema.GetBlobFieldIds(blobs);
    // This call also makes the schema collect the list, which it keeps. Had the test not asked
    // before the edit, it could not show that the commit throws the old list away.
    EXPECT_EQ(blobs, Ids({43}));
    CVaultFieldDefinition* field = nullptr;
    ASSERT_EQ(schema.AddField(0, Attributes(4, "Attachment", 6, 0, 0xFFFF), nullptr, 0, &field), DAL_OK);
    ASSERT_EQ(schema.AddField(0, Attributes(0x10004, "Sub", 6, 0, 0xFFFF), nullptr, 0, &field), DAL_OK);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    (void)schema.GetBlobFieldIds(blobs);
    EXPECT_EQ(blobs, Ids({43, 1000}));  // exactly type 4: the subtype is left out
}

// ------------------------------------------------------------------ values

TEST_F(SchemaTest, ValuesArePendingDuringAnEditAndKeepTheirBlobAtCommit) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    CVaultFieldDefinition* def = nullptr;
    ASSERT_EQ(schema.GetFieldDefinition(25, &def), DAL_OK);
    auto* field = static_cast<CDbfFieldDefinition*>(def);

    // Outside an edit a value goes straight to the committed ones.
    CBedrockBuffer value;
    // A key never set gives DAL_ABSENT, which differs from a key that holds an empty value: that
    // one reads with DAL_OK and length 0, as the end of this test shows.
    EXPECT_EQ(def->GetValue(5, value), DAL_ABSENT);
    EXPECT_EQ(def->HasValue(5), 0);
    ASSERT_EQ(def->SetValue(5, Bytes("first")), DAL_OK);
    ASSERT_EQ(field->GetValues().Committed().size(), 1u);
    // The new key reaches the definition file only when the owner writes it.
    EXPECT_EQ(owner.keysAdded, std::vector<int32_t>({25}));
    owner.keyAddedStatus = DAL_FILE_ERROR;
    EXPECT_EQ(def->SetValue(5, Bytes("first")), DAL_OK);  // a rewrite keeps its blob id: no write needed
    EXPECT_EQ(def->SetValue(9, Bytes("nine")), DAL_FILE_ERROR);
    // Taken from what the owner saw when it was told of the new key, so the value was already
    // among the committed ones then. The blob id is needed below, after the value itself has been
    // withdrawn.
    const LONG nineBlob = owner.committedAtAdd.at(9);
    EXPECT_EQ(owner.keysAdded, std::vector<int32_t>({25, 25}));
    owner.keyAddedStatus = DAL_OK;
    // Not in the definition file, so not stored either: no value, no blob left.
    EXPECT_EQ(def->GetValue(9, value), DAL_ABSENT);
    EXPECT_EQ(field->GetValues().Committed().count(9), 0u);
    EXPECT_FALSE(owner.store.Read(nineBlob, value));
    // The failed read leaves an error in the store, which is cleared so that the following calls
    // do not meet it.
    owner.store.ClearError();
    // Refused before anything is written when the owner cannot take a new key.
    owner.canAddStatus = DAL_IN_USE;
    EXPECT_EQ(def->SetValue(9, Bytes("nine")), DAL_IN_USE);
    // Still two entries: the owner is asked whether it can take a key before it is told to add
    // one, and the first answer ended the call.
    EXPECT_EQ(owner.keysAdded.size(), 2u);
    EXPECT_EQ(def->SetValue(5, Bytes("first")), DAL_OK);  // an existing key needs no new key
    owner.canAddStatus = DAL_OK;
    ASSERT_EQ(def->SetValue(9, Bytes("nine")), DAL_OK);
    ASSERT_EQ(def->GetValue(9, value), DAL_OK);
    // Remembered to check later that saving an edit keeps this blob id.
    const LONG committedId = field->GetValues().Committed().at(5);
    ASSERT_EQ(def->GetValue(5, value), DAL_OK);
    EXPECT_EQ(Text(value), "first");
    EXPECT_EQ(def->HasValue(5), 1);

    // During an edit it is pending and read back first.
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    ASSERT_EQ(def->SetValue(5, Bytes("second")), DAL_OK);
    ASSERT_EQ(def->SetValue(6, Bytes("")), DAL_OK);
    EXPECT_EQ(field->GetValues().Pending().size(), 2u);
    EXPECT_EQ(owner.keysAdded.size(), 3u);  // pending keys are saved with the edit
    ASSERT_EQ(def->GetValue(5, value), DAL_OK);
    EXPECT_EQ(Text(value), "second");
    // HasValue answers 0 for an empty value too, so it cannot be used to find out whether a key
    // exists.
    EXPECT_EQ(def->HasValue(6), 0);  // an empty value
    schema.ClearChangeKinds();
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    EXPECT_EQ(schema.GetChangeKinds(), SCHEMA_CHANGE_DEFINITION);
    EXPECT_TRUE(field->GetValues().Pending().empty());
    // The pending value lived in a blob of its own during the edit. At commit its content arrives
    // under the id that the key already had, so anything that refers to the committed id stays
    // valid.
    EXPECT_EQ(field->GetValues().Committed().at(5), committedId);
    ASSERT_TRUE(owner.store.Read(committedId, value));
    EXPECT_EQ(Text(value), "second");
    // Key 6 had no committed value before, so here the commit adds the key itself, with its empty
    // content.
    ASSERT_EQ(def->GetValue(6, value), DAL_OK);
    EXPECT_EQ(value.GetLength(), 0u);
}

TEST_F(SchemaTest, ClearDeletesPendingBlobsAndCommitDeletesRemovedFieldsBlobs) {
    CDbfSchema schema(&owner, DBF_TABLE_CONTACT);
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    CVaultFieldDefinition* def = nullptr;
    ASSERT_EQ(schema.AddField(0, Attributes(1, "T", 10, 0, 0xFFFF), nullptr, 0, &def), DAL_OK);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    ASSERT_EQ(def->SetValue(1, Bytes("kept")), DAL_OK);
    // The blob ids are copied out because Clear destroys the definition, after which def must not
    // be touched.
    const LONG committed = static_cast<CDbfFieldDefinition*>(def)->GetValues().Committed().at(1);

    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    ASSERT_EQ(def->SetValue(2, Bytes("pending")), DAL_OK);
    const LONG pending = static_cast<CDbfFieldDefinition*>(def)->GetValues().Pending().at(2);
    schema.Clear();  // an edit that ends without saving
    CBedrockBuffer value;
    EXPECT_FALSE(owner.store.Read(pending, value));
    // Only the pending blob goes. The committed one belongs to the saved definitions, and deleting
    // it would lose a value when an edit is dropped.
    EXPECT_TRUE(owner.store.Read(committed, value));
    EXPECT_EQ(schema.GetEditState(), 0u);

    CDbfSchema other(&owner, DBF_TABLE_CONTACT);
    ASSERT_EQ(other.BeginEdit(), DAL_OK);
    ASSERT_EQ(other.AddField(0, Attributes(1, "T", 10, 0, 0xFFFF), nullptr, 0, &def), DAL_OK);
    ASSERT_EQ(other.CommitEdit(), DAL_OK);
    ASSERT_EQ(def->SetValue(1, Bytes("committed")), DAL_OK);
    ASSERT_EQ(other.BeginEdit(), DAL_OK);
    ASSERT_EQ(def->SetValue(2, Bytes("pending")), DAL_OK);
    // Both ids are read before the commit destroys the field and its value lists. Unlike Clear,
    // the commit of a removed field has to delete the committed blob as well, since nothing refers
    // to it any longer.
    const LONG a = static_cast<CDbfFieldDefinition*>(def)->GetValues().Committed().at(1);
    const LONG b = static_cast<CDbfFieldDefinition*>(def)->GetValues().Pending().at(2);
    ASSERT_EQ(other.RemoveField(def), DAL_OK);
    ASSERT_EQ(other.CommitEdit(), DAL_OK);
    EXPECT_FALSE(owner.store.Read(a, value));
    EXPECT_FALSE(owner.store.Read(b, value));
}

TEST_F(SchemaTest, EmptyPendingListLeavesTheCommittedList) {
    CDbfSchema schema(&owner, DBF_TABLE_CONTACT);
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    CVaultFieldDefinition* def = nullptr;
    ASSERT_EQ(schema.AddField(0, Attributes(1, "T", 10, 0, 0xFFFF), "one", 3, &def), DAL_OK);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    // Succeeds, but an empty pending list counts as no list at commit. A committed list therefore
    // cannot be emptied in this way.
    ASSERT_EQ(def->SetListData(nullptr, 0), DAL_OK);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    char buffer[4] = {};
    int length = 4;
    def->GetListData(buffer, &length);
    EXPECT_EQ(std::string(buffer, length), "one");
    EXPECT_EQ(def->SetListData("x", -1), DAL_BAD_STATE);  // closed
}

TEST_F(SchemaTest, UpgradeKeysComeBackFromTheTagTable) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    CDbfIndexDefinition* first = schema.IndexAtSlot(0);
    // As an older definition keyed it, with another filter.
    (void)first->SetFlags(DBF_INDEX_ALL_RIGHTS);
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    // A system index has flags 0 and refuses such changes, so the test lends it full rights for
    // this edit and takes them back before the commit.
    ASSERT_EQ(first->SetKeyExpression("UPPER(COMPANY)", Ids({25})), DAL_OK);
    ASSERT_EQ(first->SetFilter("DELETED()"), DAL_OK);
    (void)first->SetFlags(0);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);

    int count = 0;
    const DbfTagDefinition* tags = GetTagTable(DBF_TABLE_CONTACT, &count);
    // Runs on a closed schema and on indexes with flags 0, so it has to get past the checks that
    // stop SetKeyExpression, and it must leave both the flags and the edit state as it found them.
    schema.ReapplyTagTable(tags, 12);
    EXPECT_EQ(first->KeyExpression(), tags[0].keyExpression);
    EXPECT_EQ(first->KeyFields(), Ids({25, 79, 78}));
    // The filter set above survives, which shows that key expression and key fields are replaced
    // and nothing else of the index.
    EXPECT_EQ(first->Filter(), "DELETED()");
    EXPECT_EQ(first->GetFlags(), 0u);
    EXPECT_EQ(schema.GetEditState() & SCHEMA_EDIT_OPEN, 0u);
    EXPECT_EQ(std::string(schema.IndexAtSlot(6)->KeyExpression()).substr(0, 18), "SUBSTR(PHONE,1,19)");
}

TEST_F(SchemaTest, RepairAddsDefinitionsOneByOne) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_GROUP);
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    // Outside the edit no field definition is made.
    CVaultFieldDesc desc{1003, 1, "User defined field 1", 20, 0, 0xFFFF, "USR1003"};
    // Null is the sole sign of failure here, as this call returns no status.
    EXPECT_EQ(schema.AddFieldDefinition(1003, 40, desc), nullptr);
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    // Id and position are given by the caller and taken as they are, unlike AddField, which leaves
    // the position at -1 until the commit.
    CDbfFieldDefinition* field = schema.AddFieldDefinition(1003, 40, desc);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetPosition(), 40);
    // Id 1003 is slot 3, so the array has four slots, and the three before it are empty.
    EXPECT_EQ(schema.GetUserSlotCount(), 4);
    EXPECT_EQ(schema.FindFieldIdByEngineName("USR1003"), 1003);

    CVaultFieldList keys = Ids({1003});
    // The group table ends with index 7, so number 9 leaves slot 7, the place of number 8, empty.
    // The rest of the test depends on this hole.
    CDbfIndexDefinition* index =
        schema.NewIndexDefinition(9, "USRNDX009", "User defined index #1", keys, "UPPER(SUBSTR(USR1003,1,75))", "1=1");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetFlags(), 0u);
    (void)index->SetFlags(DBF_INDEX_ALL_RIGHTS);
    // Makes this the duplicate index, which is why the two listings below differ by one: 8 with it
    // and 7 without.
    index->SetDuplicateMarker(1);
    EXPECT_EQ(schema.GetIndexSlotCount(), 9);
    EXPECT_EQ(schema.NewIndexDefinition(0, "X", "X", keys, "X", ""), nullptr);
    CVaultNumberList numbers;
    (void)schema.GetAllIndexNumbers(numbers);
    EXPECT_EQ(numbers.GetSize(), 8);
    schema.GetIndexIds(numbers);
    EXPECT_EQ(numbers.GetSize(), 7);
    // Only destroyed indexes close up: the empty slot before it stays.
    ASSERT_EQ(schema.CommitEdit(), DAL_OK);
    EXPECT_EQ(schema.IndexAtSlot(7), nullptr);
    EXPECT_EQ(schema.IndexAtSlot(8)->GetId(), 9);
    CVaultFieldList dup;
    ASSERT_EQ(schema.GetDuplicateIndexFields(dup), DAL_OK);
    EXPECT_EQ(dup, keys);
    // AddIndex fills the hole first.
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    CVaultIndexDefinition* added = nullptr;
    ASSERT_EQ(schema.AddIndex("Hole", keys, 0xFFFF, &added), DAL_OK);
    // The first empty slot is taken before the array grows, so the new index gets 8 and not 10.
    EXPECT_EQ(added->GetId(), 8);
}

TEST_F(SchemaTest, ResetKeepsHandedOutDefinitionsAlive) {
    CDbfSchema schema;
    BuildNewSchema(schema, owner, DBF_TABLE_CONTACT);
    CVaultFieldDefinition* kept = nullptr;
    ASSERT_EQ(schema.GetFieldDefinition(25, &kept), DAL_OK);
    schema.Reset(&owner, DBF_TABLE_CONTACT);
    CVaultFieldDefinition* none = nullptr;
    EXPECT_EQ(schema.GetFieldDefinition(25, &none), DAL_BAD_DEFINITION);
    // Reset moves the definitions out of the slots but goes on owning them, so kept stays valid
    // until Clear or the end of the schema.
    EXPECT_EQ(kept->GetId(), 25);  // still a live object
    // A definition the schema no longer holds cannot be removed through it.
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    // The schema is open, so the refusal is due to ownership: the field is alive but no longer in
    // the slot of its id.
    EXPECT_EQ(schema.RemoveField(kept), DAL_BAD_DEFINITION);
}

}  // namespace
