// The definitions collector, and databases created with collected
// definitions or like another database.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "exchange/definition_apply.h"
#include "exchange/definitions_collector.h"
#include "exchange/item_stream.h"
#include "exchange/merge_file.h"
#include "exchange/record_writers.h"
#include "sync_test_support.h"

namespace {

// A vector lets the assertions compare whole lists, order included, and print them when they
// differ.
std::vector<int32_t> Ids(const CVaultFieldList& list) { return std::vector<int32_t>(list.begin(), list.end()); }

// Items into a sink, written as a script.
struct Script {
    // The script holds only a reference, so the sink must outlive it. Each call returns the script
    // itself, which lets a whole group be written as one chain.
    CItemSink& sink;
    Script& Begin(int kind) {
        (void)sink.BeginGroup(kind);
        return *this;
    }
    Script& End() {
        (void)sink.EndGroup();
        return *this;
    }
    Script& Int(int tag, int32_t value, int flag = 0) {
        TaggedItem item = TaggedItem::Int(tag, value);
        // A nonzero flag makes an item that the collector skips inside a group.
        item.flag = flag;
        (void)sink.OnItem(item);
        return *this;
    }
    // The item points into the string passed here, which is often a temporary, so a sink must copy
    // whatever it wants to keep beyond this call.
    Script& Text(int tag, const std::string& text) {
        (void)sink.OnItem(TaggedItem::Text(tag, text.data(), static_cast<int32_t>(text.size())));
        return *this;
    }
    Script& Stamp(int tag, int32_t value) {
        (void)sink.OnItem(TaggedItem::Stamp(tag, value));
        return *this;
    }
    // One field definition group of the table code.
    Script& Field(int code, int32_t id, const std::string& name, int32_t length = -2, int32_t type = 0) {
        Begin(GRP_FIELD_DEF).Int(TAG_TABLE, code).Int(TAG_FIELD_ID, id);
        if (!name.empty()) Text(TAG_FIELD_NAME, name);
        // The mark for no length item is -2 because -1 is already the value a record holds when no
        // length came.
        if (length != -2) Int(TAG_FIELD_LENGTH, length);
        if (type != 0) Int(TAG_FIELD_TYPE, type);
        return End();
    }
};

// Filing depends on the table code alone, so groups of different tables may come mixed. The two
// history codes end in one list, in order of arrival: 1002, then 1006.
TEST(DefinitionsCollectorTest, FieldRecordsGoToTheKindTheirTableCodeNames) {
    CDefinitionsCollector defs;
    Script s{defs};
    s.Field(XTABLE_CONTACT, 1001, "Hobby", 30, VAL_CHARACTER)
        .Field(XTABLE_HISTORY_3, 1002, "Mood")
        .Field(XTABLE_EMAIL, 1003, "Tag")
        .Field(XTABLE_GROUP_13, 1004, "Area")
        .Field(XTABLE_ACTIVITY, 1005, "Room")
        .Field(XTABLE_HISTORY, 1006, "Tone")
        .Field(7, 1007, "Lost");  // a code that names no table
    // A group without TAG_TABLE adds nothing.
    s.Begin(GRP_FIELD_DEF).Int(TAG_FIELD_ID, 1008).Text(TAG_FIELD_NAME, "Nowhere").End();
    // An end outside a group files nothing again.
    s.Field(XTABLE_EMAIL, 1009, "Once").End();

    // The last row asks for a kind the collector does not know, which must give an empty list and
    // not read outside its storage.
    const struct {
        int kind;
        std::vector<int32_t> ids;
    } cases[] = {
        {KIND_CONTACT, {1001}}, {KIND_HISTORY, {1002, 1006}}, {KIND_EMAIL, {1003, 1009}},
        {KIND_GROUP, {1004}},   {KIND_ACTIVITY, {1005}},      {0x40, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CVaultFieldList ids;
        defs.GetFieldIds(c.kind, ids);
        EXPECT_EQ(Ids(ids), c.ids);
    }
    CString name;
    EXPECT_EQ(defs.GetFieldName(KIND_CONTACT, 1001, name), 1);
    EXPECT_EQ(std::string(name), "Hobby");
    EXPECT_EQ(defs.GetFieldLength(KIND_CONTACT, 1001), 30);
    EXPECT_EQ(defs.GetFieldType(KIND_CONTACT, 1001), VAL_CHARACTER);
    // What was never described: no name, length 0, type character.
    EXPECT_EQ(defs.GetFieldName(KIND_CONTACT, 1005, name), 0);
    // The variable still held "Hobby" from the earlier call, so this also shows that a failed
    // lookup clears it. Field 1005 exists, but under the activity table.
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(defs.GetFieldLength(KIND_CONTACT, 77), 0);
    EXPECT_EQ(defs.GetFieldType(KIND_GROUP, 77), 1);
    EXPECT_EQ(defs.FindField(KIND_CONTACT, 1008), nullptr);
}

// Two records are compared: one with nothing but an id and a name, which shows the absent values,
// and one with nearly every tag, which shows where each item lands.
TEST(DefinitionsCollectorTest, ARecordHoldsWhatCameAndTheAbsentValuesForTheRest) {
    CDefinitionsCollector defs;
    Script s{defs};
    s.Begin(GRP_FIELD_DEF).Int(TAG_TABLE, XTABLE_GROUP).Int(TAG_FIELD_ID, 1010).Text(TAG_FIELD_NAME, "Zone").End();
    s.Begin(GRP_FIELD_DEF)
        .Int(TAG_TABLE, XTABLE_GROUP)
        .Int(TAG_FIELD_ID, 1011)
        .Text(TAG_FIELD_NAME, "First")
        .Text(TAG_FIELD_NAME, "Second")  // the later item wins
        .Text(TAG_FIELD_ALT_NAME, "Alt")
        .Int(TAG_FIELD_LENGTH, 12)
        .Int(TAG_FIELD_TYPE, 0x10001)
        .Int(TAG_FIELD_PROTECTED, 0)
        .Int(TAG_FIELD_DRIVER_FLAG, 1)
        .Text(TAG_FIELD_TEXT1, "label")
        .Text(TAG_FIELD_TEXT2, "format")
        .Text(TAG_FIELD_STRING1, "c:\\one")
        .Text(TAG_FIELD_STRING2, "c:\\two")
        .Int(TAG_FIELD_FLAG0, 1)
        .Int(TAG_FIELD_FLAG1, 0)
        .Int(TAG_FIELD_OPTION, 1)
        .Int(TAG_FIELD_LIST_MODE, 2)
        .Stamp(TAG_FIELD_STAMP, 123456)
        .Int(TAG_FIELD_ALT_ID, 77)
        .Int(TAG_FIELD_DECIMALS, 3)                // not collected
        .Int(TAG_FIELD_LENGTH, 99, 1)              // positional: ignored in a group
        .Text(TAG_INDEX_NAME, "not a field name")  // only an index keeps it
        .End();

    const CFieldDefRecord* bare = defs.FindField(KIND_GROUP, 1010);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->altName, nullptr);
    // UpdateField applies a length only when it is 0 or more, so -1 leaves the field's own length
    // alone.
    EXPECT_EQ(bare->length, -1);
    EXPECT_EQ(bare->type, 0);
    // The absent values are written out as numbers here, so a changed default in the record shows
    // up as a failure.
    EXPECT_EQ(bare->entryRule, -8997);
    EXPECT_EQ(bare->driverFlag, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(bare->reserved7, -1);
    EXPECT_EQ(bare->text1, nullptr);
    // For the three flags 0 is a real setting, as flag1 of the full record shows, so absence needs
    // a value of its own.
    EXPECT_EQ(bare->flag0, -1);
    EXPECT_EQ(bare->flag1, -1);
    EXPECT_EQ(bare->flag2, -1);
    EXPECT_EQ(bare->listMode, 0);
    EXPECT_EQ(bare->listModeGiven, 0);
    EXPECT_EQ(bare->stamp, 0u);
    EXPECT_EQ(bare->altId, 0);

    const CFieldDefRecord* full = defs.FindField(KIND_GROUP, 1011);
    ASSERT_NE(full, nullptr);
    EXPECT_STREQ(full->name, "Second");
    EXPECT_STREQ(full->altName, "Alt");
    // The later item with 99 carried flag 1 and was skipped; unflagged, it would have won, as the
    // second name did.
    EXPECT_EQ(full->length, 12);
    // The upper bits are kept. When a field may not change its type, UpdateField still accepts one
    // whose low 16 bits, here 1, match the present type.
    EXPECT_EQ(full->type, 0x10001);
    // The item was sent with value 0, which shows that its presence alone protects the field.
    EXPECT_EQ(full->entryRule, ENTRY_PROTECTED);
    EXPECT_EQ(full->driverFlag, 1);
    EXPECT_STREQ(full->text1, "label");
    EXPECT_STREQ(full->text2, "format");
    EXPECT_STREQ(full->string1, "c:\\one");
    EXPECT_STREQ(full->string2, "c:\\two");
    EXPECT_EQ(full->flag0, 1);
    EXPECT_EQ(full->flag1, 0);
    // TAG_FIELD_OPTION is the tag that fills flag2.
    EXPECT_EQ(full->flag2, 1);
    EXPECT_EQ(full->listMode, 2);
    EXPECT_EQ(full->listModeGiven, 1);
    EXPECT_EQ(full->stamp, 123456u);
    EXPECT_EQ(full->altId, 77);
    // The index name sent inside the field group went to the scratch index, and only the end of an
    // index group files that.
    EXPECT_EQ(defs.GetIndexCount(KIND_GROUP), 0);
}

TEST(DefinitionsCollectorTest, IndexesKeyListsMarksAndTheSender) {
    CDefinitionsCollector defs;
    Script s{defs};
    s.Begin(GRP_INDEX_DEF)
        .Int(TAG_TABLE, XTABLE_ACTIVITY)
        .Text(TAG_INDEX_NAME, "ByRoom")
        .Int(TAG_INDEX_FIRST_FIELD, 1005)
        .Int(TAG_INDEX_FIRST_FIELD, 26)  // the first one stays
        .Int(TAG_INDEX_NEXT_FIELD, 27)
        .Int(TAG_INDEX_NEXT_FIELD, 28)
        .End();
    s.Begin(GRP_INDEX_DEF).Int(TAG_TABLE, XTABLE_ACTIVITY).Int(TAG_INDEX_NEXT_FIELD, 27).End();  // no first field
    s.Begin(GRP_INDEX_DEF).Int(TAG_TABLE, XTABLE_EMAIL).Int(TAG_INDEX_FIRST_FIELD, 25).End();
    s.Begin(GRP_FIELD_ORDER).Int(TAG_TABLE, XTABLE_CONTACT).Int(TAG_ORDER_FIELD, 26).Int(TAG_ORDER_FIELD, 25).End();
    // TAG_DEFS_END inside a group completes nothing; a mark counts only at top level too.
    s.Begin(GRP_SENDER).Text(TAG_SENDER_NAME, "Alpha").Int(TAG_DEFS_END, 0).Int(TAG_MERGE_MARK, 1).End();
    // This group is neither a definition nor a sender group. Its integer is still read, but with
    // no table code EndGroup files nothing.
    s.Begin(XTABLE_CONTACT).Int(TAG_MERGE_VALUE, 41).End();
    EXPECT_EQ(defs.IsComplete(), 0);
    EXPECT_EQ(defs.IsMarked(), 0);
    EXPECT_EQ(defs.GetMergeValue(), 41);

    // Two index groups named the activity table; the one without a first field was dropped when it
    // ended.
    ASSERT_EQ(defs.GetIndexCount(KIND_ACTIVITY), 1);
    CVaultFieldList keys;
    CString name;
    ASSERT_EQ(defs.GetIndex(KIND_ACTIVITY, 0, keys, name), 1);
    // The first field leads and the others follow in order of arrival. The second
    // TAG_INDEX_FIRST_FIELD, 26, is in neither part.
    EXPECT_EQ(Ids(keys), (std::vector<int32_t>{1005, 27, 28}));
    EXPECT_EQ(std::string(name), "ByRoom");
    ASSERT_EQ(defs.GetIndex(KIND_EMAIL, 0, keys, name), 1);
    EXPECT_EQ(Ids(keys), (std::vector<int32_t>{25}));
    // GetIndex cleared the "ByRoom" left from the call before, since the e-mail index came without
    // a name.
    EXPECT_TRUE(name.IsEmpty());
    // Position 1 is one past the only e-mail index, the nearest position that must be refused.
    EXPECT_EQ(defs.GetIndex(KIND_EMAIL, 1, keys, name), 0);

    ASSERT_NE(defs.GetDuplicateFields(KIND_CONTACT), nullptr);
    // The key keeps the order it was sent in, 26 before 25, and is not sorted by id.
    EXPECT_EQ(Ids(*defs.GetDuplicateFields(KIND_CONTACT)), (std::vector<int32_t>{26, 25}));
    // No order group named the group table, so the answer is null and not an empty list.
    EXPECT_EQ(defs.GetFieldOrder(KIND_GROUP), nullptr);

    TaggedItem sender;
    ASSERT_TRUE(defs.GetSenderSink().FindTag(TAG_SENDER_NAME, sender));
    // The string is built from pointer and length, so the test does not rely on a terminating
    // zero.
    EXPECT_EQ(std::string(sender.text, static_cast<size_t>(sender.length)), "Alpha");

    // Outside a group both tags count by presence; the value 0 does not turn them off.
    s.Int(TAG_MERGE_MARK, 0).Int(TAG_DEFS_END, 0);
    EXPECT_EQ(defs.IsComplete(), 1);
    EXPECT_EQ(defs.IsMarked(), 1);

    defs.Reset();
    // Every kind is checked because Reset has to clear each one separately.
    for (int kind : {KIND_CONTACT, KIND_HISTORY, KIND_EMAIL, KIND_GROUP, KIND_ACTIVITY}) {
        EXPECT_EQ(defs.GetFieldOrder(kind), nullptr);
        EXPECT_EQ(defs.GetIndexCount(kind), 0);
    }
    EXPECT_EQ(defs.IsComplete(), 0);
    EXPECT_EQ(defs.GetSenderSink().GetCount(), 0);
}

// Databases a and b, called alpha and beta in the comments, come ready from the base fixture.
// Tests that need a database still to be created take one from Fresh.
class DefinitionsDbTest : public sync_test::SyncDbTest {
protected:
    // A user field of the kind in alpha, with a drop-down list when given
    // entries, and an index over it and the kind's field 26.
    int32_t AddUserField(CDalDatabase& db, int kind, const char* name, int length,
                         const std::vector<std::string>& entries = {}) {
        // The tests call this between BeginDefinitionEdit and EndDefinitionEdit, so several fields
        // and indexes go into one edit.
        CDalFieldDef* field = db.GetTableDef(kind)->AddField(name, VAL_CHARACTER, length, 0);
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the next line keeps the null pointer from being used.
        EXPECT_NE(field, nullptr);
        if (!field) return 0;
        if (!entries.empty()) {
            CDalListItemArray list;
            for (const std::string& e : entries) list.Add(CDalListItem(e.c_str(), ""));
            EXPECT_EQ(field->SetDropDownList(list, 0), 0);
        }
        return field->GetId();
    }
    // Writes the database's definitions as a merge file carries them (full
    // when asked) through the stream and collects them from its bytes.
    static void Collect(CDalDatabase& db, int full, CDefinitionsCollector& defs) {
        // Going through bytes tests writer, decoder and collector together, and not just the
        // collector's own interface.
        CItemBufferWriter bytes;
        for (int kind : {KIND_CONTACT, KIND_GROUP, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY}) {
            CDalTableDef* table = db.GetTableDef(kind);
            CVaultFieldList ids;
            (void)GetExchangeFieldIds(*table, ids);
            // ASSERT needs a function that returns void, and a failure leaves only Collect: the
            // calling test goes on with whatever was collected so far.
            ASSERT_EQ(WriteTableDefinitions(&bytes, *table, ids, full, nullptr), 1);
        }
        (void)bytes.PutItem(TaggedItem::Int(TAG_DEFS_END, 0));
        CItemStreamDecoder decoder(&defs);
        const CBedrockBuffer& buffer = bytes.GetBuffer();
        // Decode reports how many bytes it used, which may be fewer than it was offered, so the
        // loop moves on by that number. The check for more than 0 keeps a decoder that stops from
        // looping forever.
        for (UINT at = 0; at < buffer.GetLength();) {
            const int used = decoder.Decode(buffer.GetData() + at, static_cast<int>(buffer.GetLength() - at));
            ASSERT_GT(used, 0);
            at += static_cast<UINT>(used);
        }
        // TAG_DEFS_END was written last and outside any group, so this shows that every group
        // before it was closed and the stream was read to its end.
        ASSERT_EQ(defs.IsComplete(), 1);
    }
    // The names, when asked for, are added in step with the key lists, so position i means the
    // same index in both.
    static std::vector<std::vector<int32_t>> IndexKeys(CDalDatabase& db, int kind, std::vector<std::string>* names) {
        std::vector<std::vector<int32_t>> out;
        CDalObList2 indexes;
        // The mask is the one ApplyKind uses, so the tests see the same indexes that it compares
        // against.
        EXPECT_EQ(db.GetTableDef(kind)->GetIndexes(indexes, 0xFFFF), 0);
        for (int i = 0; i < indexes.GetSize(); ++i) {
            CVaultFieldList keys;
            // An index whose fields cannot be read is left out of both lists, which keeps their
            // positions aligned.
            if (!indexes.GetAt(i) || indexes.GetAt(i)->GetFieldIds(keys) < 0) continue;
            out.push_back(Ids(keys));
            if (names) names->push_back(static_cast<const char*>(indexes.GetAt(i)->GetName()));
        }
        return out;
    }
    static std::string NameOf(CDalDatabase& db, int kind, int32_t id) {
        CDalFieldDef* field = db.GetTableDef(kind)->GetFieldDef(id);
        return field ? static_cast<const char*>(field->GetName()) : "<none>";
    }
    // A third database object, not yet created, with a host of its own.
    std::unique_ptr<CDalDatabase> Fresh() { return std::make_unique<CDalDatabase>(strata_test::RealDriver(), &hostC); }

    // As a fixture member it outlives the databases that tests hold in local variables and that
    // point to it.
    sync_test::SyncHost hostC;
};

// Every table of a database with user fields, drop-down lists and indexes,
// through the stream into the collector.
TEST_F(DefinitionsDbTest, TheCollectorTakesEveryTableOfADatabase) {
    struct Row {
        int kind;
        const char* name;
        int32_t id = 0;
        int32_t listed = 0;
    };
    // The ids are left at 0 here and filled in once the fields exist, so the loop that adds them
    // takes its rows by non-const reference.
    std::vector<Row> rows = {
        {KIND_CONTACT, "Hobby"}, {KIND_HISTORY, "Mood"},  {KIND_EMAIL, "Label"},
        {KIND_GROUP, "Area"},    {KIND_ACTIVITY, "Room"},
    };
    ASSERT_EQ(a->BeginDefinitionEdit(), 0);
    for (Row& row : rows) {
        row.id = AddUserField(*a, row.kind, row.name, 30);
        // This second field has a drop-down list, which is what should make its driverFlag 1
        // further down, against 0 for the plain field.
        row.listed = AddUserField(*a, row.kind, (std::string(row.name) + " List").c_str(), 20, {"North", "South"});
        CVaultFieldList keys;
        keys.Add(row.id);
        keys.Add(row.listed);
        // Each index covers both new fields, so its key list {id, listed} cannot be mistaken for
        // one the table had before.
        ASSERT_NE(a->GetTableDef(row.kind)->AddIndex((std::string("X") + row.name).c_str(), keys), nullptr);
    }
    ASSERT_EQ(a->EndDefinitionEdit(TRUE), 0);

    CDefinitionsCollector defs;
    Collect(*a, 1, defs);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CVaultFieldList ids, ownIds;
        defs.GetFieldIds(row.kind, ids);
        (void)GetExchangeFieldIds(*a->GetTableDef(row.kind), ownIds);
        // Ids are compared in order: the collector must list the fields just as the writer was
        // given them.
        EXPECT_EQ(Ids(ids), Ids(ownIds));
        const CFieldDefRecord* field = defs.FindField(row.kind, row.id);
        const CFieldDefRecord* listed = defs.FindField(row.kind, row.listed);
        ASSERT_NE(field, nullptr);
        ASSERT_NE(listed, nullptr);
        EXPECT_STREQ(field->name, row.name);
        EXPECT_EQ(field->length, 30);
        EXPECT_EQ(field->type, VAL_CHARACTER);
        EXPECT_EQ(field->driverFlag, 0);
        EXPECT_EQ(listed->driverFlag, 1);
        EXPECT_EQ(listed->length, 20);

        std::vector<std::string> names;
        const auto own = IndexKeys(*a, row.kind, &names);
        // Counts and positions are compared with the table's own list, so an index that was lost,
        // repeated or moved in the stream shows up.
        ASSERT_EQ(defs.GetIndexCount(row.kind), static_cast<int>(own.size()));
        bool found = false;
        for (int i = 0; i < defs.GetIndexCount(row.kind); ++i) {
            CVaultFieldList keys;
            CString name;
            ASSERT_EQ(defs.GetIndex(row.kind, i, keys, name), 1);
            EXPECT_EQ(Ids(keys), own[static_cast<size_t>(i)]);
            EXPECT_EQ(std::string(name), names[static_cast<size_t>(i)]);
            found = found || Ids(keys) == std::vector<int32_t>{row.id, row.listed};
        }
        // The e-mail table keeps its user index, but its user fields are
        // internal, so the index is not editable and is not sent.
        EXPECT_EQ(found, row.kind != KIND_EMAIL);
        EXPECT_NE(a->GetTableDef(row.kind)->GetIndexByName((std::string("X") + row.name).c_str()), nullptr);
    }
    // Only a table with a duplicate-check key has group 17.
    for (int kind : {KIND_CONTACT, KIND_GROUP, KIND_HISTORY}) {
        SCOPED_TRACE(kind);
        CVaultFieldList key;
        const bool has = a->GetTableDef(kind)->GetDuplicateFields(key) == 0;
        // The table itself says whether it has a key, so the test does not fix which kinds have
        // one.
        ASSERT_EQ(defs.GetDuplicateFields(kind) != nullptr, has);
        if (has) {
            EXPECT_EQ(Ids(*defs.GetDuplicateFields(kind)), Ids(key));
        }
    }

    // The contact map pairs standard fields with themselves and user fields
    // by name, with beta's own ids.
    ASSERT_EQ(b->BeginDefinitionEdit(), 0);
    ASSERT_NE(AddUserField(*b, KIND_CONTACT, "Spare", 10), 0);
    // With "Spare" added before it, Hobby is beta's second new field but was alpha's first. The
    // pair therefore has to come from the name and not from the position.
    const int32_t hobbyB = AddUserField(*b, KIND_CONTACT, "Hobby", 30);
    ASSERT_EQ(b->EndDefinitionEdit(TRUE), 0);
    CFieldPairArray pairs;
    EXPECT_GT(defs.BuildFieldMap(b.get(), KIND_CONTACT, pairs), 0);
    CVaultFieldList from, to;
    from.Add(rows[0].id);
    from.Add(FLD_CONTACT_COMPANY);
    from.Add(rows[0].listed);
    // Three ids go in and three come out, but only two are paired. "Hobby List" does not exist in
    // beta, so its place holds 0, the value ApplyKind drops when it maps a key.
    EXPECT_EQ(pairs.MapIds(from, to), 2);
    EXPECT_EQ(Ids(to), (std::vector<int32_t>{hobbyB, FLD_CONTACT_COMPANY, 0}));
}

// Beta created like alpha: alpha's renamed standard field, its user fields,
// its indexes (none twice) and its duplicate-check key, and records merged
// from alpha afterwards keep their user field values.
TEST_F(DefinitionsDbTest, CreateLikeMakesTheDatabaseWithTheSourcesDefinitions) {
    ASSERT_EQ(a->BeginDefinitionEdit(), 0);
    CDalTableDef* contacts = a->GetTableDef(KIND_CONTACT);
    ASSERT_EQ(contacts->GetFieldDef(FLD_CONTACT_COMPANY)->SetName("Firm"), 0);
    const int32_t region = AddUserField(*a, KIND_CONTACT, "Region", 20);
    const int32_t zone = AddUserField(*a, KIND_GROUP, "Zone", 15);
    // The index is (region, name) and the key below is (name, region). The opposite orders would
    // show up if the two lists were mixed up or sorted.
    CVaultFieldList byRegion, key;
    byRegion.Add(region);
    byRegion.Add(FLD_CONTACT_NAME);
    ASSERT_NE(contacts->AddIndex("ByRegion", byRegion), nullptr);
    key.Add(FLD_CONTACT_NAME);
    key.Add(region);
    ASSERT_EQ(contacts->SetDuplicateFields(key), 0);
    ASSERT_EQ(a->EndDefinitionEdit(TRUE), 0);
    // The record's id is kept because the same id must find the contact in the new database after
    // the merge.
    const CVaultId acme = strata_test::AddContactRecord(*a, "Acme");
    {
        CContactRecord record(a.get());
        ASSERT_EQ(record.Init(acme.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(region, "North"), 0);
        ASSERT_EQ(record.EndEdit(1), 0);
    }

    auto c = Fresh();
    CDefinitionCopier copier(*c);
    // Only the contact and group definitions are copied by CreateLike, so the checks below stay
    // with those two tables.
    ASSERT_EQ(copier.CreateLike(*a, File("gamma.dbf").c_str()), 1);
    // During creation the host is the object that applies the definitions. That object is local to
    // CreateFromDefinitions, so the database must not keep pointing to it.
    EXPECT_EQ(c->GetHost(), static_cast<CVaultHost*>(&hostC));
    EXPECT_EQ(NameOf(*c, KIND_CONTACT, FLD_CONTACT_COMPANY), "Firm");
    // The field is looked up under alpha's id: AddField is asked for the incoming id, and the new
    // database had it free.
    EXPECT_EQ(NameOf(*c, KIND_CONTACT, region), "Region");
    EXPECT_EQ(c->GetTableDef(KIND_CONTACT)->GetFieldDef(region)->GetLength(), 20);
    EXPECT_EQ(NameOf(*c, KIND_GROUP, zone), "Zone");
    EXPECT_EQ(c->GetTableDef(KIND_GROUP)->GetFieldDef(zone)->GetLength(), 15);
    CVaultFieldList cKey;
    ASSERT_EQ(c->GetTableDef(KIND_CONTACT)->GetDuplicateFields(cKey), 0);
    EXPECT_EQ(Ids(cKey), Ids(key));
    // Every index of alpha once, whatever beta had by default.
    for (int kind : {KIND_CONTACT, KIND_GROUP}) {
        SCOPED_TRACE(kind);
        auto want = IndexKeys(*a, kind, nullptr);
        auto got = IndexKeys(*c, kind, nullptr);
        // The new database lists its default indexes before the added ones, so only the sorted
        // lists can be compared. Sorting keeps duplicates, so an index added twice would still
        // fail.
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
    }
    CVaultFieldList from, to;
    from.Add(region);
    // The copier's map has the region field paired with itself, as no other id had to be chosen
    // for it.
    EXPECT_EQ(copier.GetContactMap().MapIds(from, to), 1);
    EXPECT_EQ(Ids(to), std::vector<int32_t>{region});

    const std::string merge = File("alpha.zlm");
    {
        CMergeFileWriter writer(*a);
        ASSERT_EQ(writer.Create(merge.c_str()), 1);
        CContactRecord record(a.get());
        ASSERT_EQ(record.Init(acme.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(writer.AddRecord(record), 1);
        // The file has to be closed before the reader opens it below.
        ASSERT_EQ(writer.Close(), 1);
    }
    CMergeFileReader reader(c.get());
    ASSERT_EQ(reader.Open(merge.c_str()), 1);
    ASSERT_EQ(reader.Merge(), 1);
    CContactRecord arrived(c.get());
    ASSERT_EQ(arrived.Init(acme.GetText(), nullptr, nullptr), 0);
    CString text;
    (void)arrived.GetField(region, text, 0, 0);
    // The value was set in alpha only, so finding it here shows that the merge matched the user
    // field in both databases.
    EXPECT_EQ(std::string(text), "North");
    (void)c->Close();
}

// Names, lengths and indexes from collected definitions into a new database.
TEST_F(DefinitionsDbTest, CreateFromDefinitionsNamesFieldsAndIndexes) {
    CDefinitionsCollector defs;
    Script s{defs};
    // Both groups carry only an alternate name. KeepsOwnContactName covers 41 to 44, so field 42
    // refuses it, while 46 lies outside all its ranges and takes "Job".
    s.Begin(GRP_FIELD_DEF)
        .Int(TAG_TABLE, XTABLE_CONTACT)
        .Int(TAG_FIELD_ID, 42)
        .Text(TAG_FIELD_ALT_NAME, "Second")
        .End();
    s.Begin(GRP_FIELD_DEF).Int(TAG_TABLE, XTABLE_CONTACT).Int(TAG_FIELD_ID, 46).Text(TAG_FIELD_ALT_NAME, "Job").End();
    // UpdateField looks for a free name only when the names differ by more than case. Otherwise
    // this field would find itself under "CONTACT" and be given a numbered name.
    s.Field(XTABLE_CONTACT, FLD_CONTACT_NAME, "CONTACT")  // only the case differs from its own name
        .Field(XTABLE_CONTACT, 1000, "Region", 20, VAL_CHARACTER)
        .Field(XTABLE_CONTACT, 1001, "REGION", 30, VAL_CHARACTER)
        .Field(XTABLE_CONTACT, 1002, "Title", 10, VAL_CHARACTER)  // field 46 took "Job" just before
        .Field(XTABLE_GROUP, 1000, "Zone", 12, VAL_CHARACTER);
    // No name is sent, so ApplyKind has to make one from a new id.
    s.Begin(GRP_INDEX_DEF).Int(TAG_TABLE, XTABLE_CONTACT).Int(TAG_INDEX_FIRST_FIELD, 1000).End();
    s.Begin(GRP_INDEX_DEF)
        .Int(TAG_TABLE, XTABLE_CONTACT)
        .Text(TAG_INDEX_NAME, "Again")
        .Int(TAG_INDEX_FIRST_FIELD, 1000)
        .End();  // the same fields as the one before
    // Field 1000 is already the sole key of another index. Only the whole list in its order
    // counts, so {1001, 1000} is still new.
    s.Begin(GRP_INDEX_DEF)
        .Int(TAG_TABLE, XTABLE_CONTACT)
        .Text(TAG_INDEX_NAME, "ZoneFirst")
        .Int(TAG_INDEX_FIRST_FIELD, 1001)
        .Int(TAG_INDEX_NEXT_FIELD, 1000)
        .End();

    // A fresh database's own names and indexes, to compare with.
    CDalTableDef* ownContacts = b->GetTableDef(KIND_CONTACT);
    const std::string ownName42 = NameOf(*b, KIND_CONTACT, 42);
    const std::string ownName26 = NameOf(*b, KIND_CONTACT, FLD_CONTACT_NAME);
    // These two checks make sure that the name really differs in case only; with any other default
    // name the "CONTACT" row would test something else.
    ASSERT_NE(ownName26, "CONTACT");
    ASSERT_EQ(CString(ownName26.c_str()).CompareNoCase("CONTACT"), 0);
    // Database b serves as the sample of what a new database has before any definitions are
    // applied.
    auto defaults = IndexKeys(*b, KIND_CONTACT, nullptr);
    ASSERT_FALSE(defaults.empty());
    // One of the default indexes again, under another name: not added.
    s.Begin(GRP_INDEX_DEF).Int(TAG_TABLE, XTABLE_CONTACT).Text(TAG_INDEX_NAME, "Copy");
    // The group opened just above stays open until End: the first key goes under its own tag and
    // the rest, if there are any, under the next-field tag.
    s.Int(TAG_INDEX_FIRST_FIELD, defaults[0][0]);
    for (size_t k = 1; k < defaults[0].size(); ++k) s.Int(TAG_INDEX_NEXT_FIELD, defaults[0][k]);
    s.End();
    (void)ownContacts;

    auto c = Fresh();
    CDefinitionCopier copier(*c);
    ASSERT_EQ(copier.CreateFromDefinitions(defs, File("gamma.dbf").c_str()), 1);
    // A length of -2 means it is not checked. Fields are applied in order, so 1000 has "Region" by
    // the time 1001 asks for "REGION"; the lookup ignores case, and 1001 becomes "REGION 2".
    const struct {
        int32_t id;
        std::string name;
        int length;
    } fields[] = {
        {42, ownName42, -2},  // an alternate name is not taken for these contact fields
        {46, "Job", -2},     {FLD_CONTACT_NAME, "CONTACT", -2}, {1000, "Region", 20}, {1001, "REGION 2", 30},
        {1002, "Title", 10},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.id);
        EXPECT_EQ(NameOf(*c, KIND_CONTACT, f.id), f.name);
        if (f.length != -2) {
            EXPECT_EQ(c->GetTableDef(KIND_CONTACT)->GetFieldDef(f.id)->GetLength(), f.length);
        }
    }
    EXPECT_EQ(NameOf(*c, KIND_GROUP, 1000), "Zone");

    std::vector<std::string> names;
    auto got = IndexKeys(*c, KIND_CONTACT, &names);
    auto want = defaults;
    // Two groups asked for an index over 1000, but it is expected once. The "Copy" of a default
    // index adds nothing either.
    want.push_back({1000});
    want.push_back({1001, 1000});
    // The copy is sorted because got must stay in step with names for the loop below.
    auto sorted = got;
    std::sort(sorted.begin(), sorted.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want);
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == std::vector<int32_t>{1000}) {
            // A length of 12 also rules out "Again": the unnamed group came first, so its index
            // was made and the named one skipped.
            EXPECT_EQ(names[i].size(), 12u) << names[i];  // a generated id's text
        }
        if (got[i] == std::vector<int32_t>{1001, 1000}) {
            EXPECT_EQ(names[i], "ZoneFirst");
        }
    }
    (void)c->Close();
}

// A creation that fails answers 0 and puts the database's own host back.
TEST_F(DefinitionsDbTest, AFailedCreationAnswersZeroWithTheHostBack) {
    CDefinitionsCollector defs;
    Script{defs}.Field(XTABLE_CONTACT, 1000, "Region", 20, VAL_CHARACTER);
    auto c = Fresh();
    CDefinitionCopier copier(*c);
    // The file's folder does not exist, so the creation itself fails, whatever the definitions
    // hold.
    EXPECT_EQ(copier.CreateFromDefinitions(defs, File("missing/gamma.dbf").c_str()), 0);
    // The host is put back on failure too, since CreateFromDefinitions restores it before it looks
    // at the status.
    EXPECT_EQ(c->GetHost(), static_cast<CVaultHost*>(&hostC));
    EXPECT_FALSE(c->IsOpen());
}

// The apply on a database that has some of the fields already: those it
// has are updated, the others added, and user fields the definitions lack
// removed, unless the options keep them and let lengths only grow.
TEST_F(DefinitionsDbTest, ApplyingToADatabaseThatHasSomeOfTheFields) {
    // With options 0 the incoming lengths are taken as they are: 40 becomes 20 and 40 becomes 60.
    // With DEFCOPY_KEEP_AND_GROW a length changes only if it is smaller than the incoming one: 40
    // < 20 fails and 40 stays, 40 < 60 holds and gives 60.
    const struct {
        int32_t options;
        int keepLength;  // "Keep" is 40 long; the definitions say 20
        int wideLength;  // "Wide" is 40 long; the definitions say 60
        bool dropStays;
    } cases[] = {
        {0, 20, 60, false},
        {DEFCOPY_KEEP_AND_GROW, 40, 60, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        auto db = Fresh();
        ASSERT_EQ(
            db->Create(CBedrockPath(File("apply" + std::to_string(++round) + ".dbf").c_str()), "Admin", "pw", nullptr),
            0);
        ASSERT_EQ(db->BeginDefinitionEdit(), 0);
        const int32_t keep = AddUserField(*db, KIND_CONTACT, "Keep", 40);
        const int32_t wide = AddUserField(*db, KIND_CONTACT, "Wide", 40);
        const int32_t drop = AddUserField(*db, KIND_CONTACT, "Drop", 40);
        ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);

        CDefinitionsCollector defs;
        Script s{defs};
        // The id finds the existing field, and the name is then changed from "Keep" to "Kept".
        // Fields are matched by id here, not by name.
        s.Field(XTABLE_CONTACT, keep, "Kept", 20, VAL_CHARACTER)
            .Field(XTABLE_CONTACT, wide, "Wide", 60, VAL_CHARACTER)
            .Field(XTABLE_CONTACT, 0, "Fresh", 20, VAL_CHARACTER);
        CFieldPairArray contactMap;
        // The apply is not set as the database's host, so nothing runs until ApplyAll is called,
        // and the test has to open the definition edit itself. The null group map means that group
        // ids are used untranslated.
        CDefinitionApply apply(defs, db.get(), c.options, &contactMap, nullptr);
        ASSERT_EQ(db->BeginDefinitionEdit(), 0);
        // ApplyAll gives 1 even when a table fails, so only the checks on the fields below show
        // whether the definitions arrived.
        EXPECT_EQ(apply.ApplyAll(), 1);
        ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);

        CDalTableDef* table = db->GetTableDef(KIND_CONTACT);
        EXPECT_EQ(NameOf(*db, KIND_CONTACT, keep), "Kept");
        EXPECT_EQ(table->GetFieldDef(keep)->GetLength(), c.keepLength);
        EXPECT_EQ(table->GetFieldDef(wide)->GetLength(), c.wideLength);
        // The definition had id 0, so the table chose the id and the test can find the field only
        // by name.
        const int32_t fresh = table->GetFieldIdByName("Fresh");
        EXPECT_GE(fresh, FLD_FIRST_USER_FIELD);
        // A lookup that found nothing would give 0, and GetFieldDef could then return null; the
        // failure is already recorded above.
        if (fresh) {
            EXPECT_EQ(table->GetFieldDef(fresh)->GetLength(), 20);  // a new field takes the length as it is
        }
        CVaultFieldList ids;
        (void)table->GetFieldIdsByFlags(ids, static_cast<int32_t>(0xFFFFFFFF), 0);
        // "Drop" is in no definition, so it is removed unless the option keeps it. "Fresh" is
        // missing from the definitions under its new id too, but ApplyKind noted that id as
        // applied and spares it.
        EXPECT_EQ(ContainsFieldId(ids, drop) != 0, c.dropStays);
        // Standard fields are never removed, whatever the definitions lack.
        EXPECT_TRUE(ContainsFieldId(ids, FLD_CONTACT_COMPANY));
        CVaultFieldList from, to;
        from.Add(keep);
        // The incoming id 0 is paired with the id the table chose, so a later lookup of 0 finds
        // the added field.
        from.Add(0);
        (void)contactMap.MapIds(from, to);
        EXPECT_EQ(Ids(to), (std::vector<int32_t>{keep, fresh}));
        (void)db->Close();
    }
}

}  // namespace
