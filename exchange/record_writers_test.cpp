// Values, records and table definitions as tagged items, on databases of the
// real driver; the kind maps and the counters' text.
#include "exchange/record_writers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "exchange_db_test_support.h"
#include "item_stream_test_support.h"

namespace {

using exchange_test::Describe;
using exchange_test::ExchangeDbTest;
using exchange_test::RecordingSink;

// A stream writer whose bytes are decoded at once into a recording sink, so a
// test sees the items as a reader of the stream gets them.
class DecodingWriter : public CItemStreamWriter {
public:
    // One item may arrive in several writes, such as a header and then its payload. Bytes
    // therefore collect in pending, and as many whole items as possible are decoded after each
    // write.
    int WriteBytes(const void* bytes, int count) override {
        writes.push_back(count);
        pending.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
        size_t at = 0;
        while (at < pending.size()) {
            const int used = decoder.Decode(pending.data() + at, static_cast<int>(pending.size() - at));
            // Nothing used means that the rest cannot be decoded yet. Without this break the
            // position would stand still and the loop would not end.
            if (used <= 0) break;
            at += static_cast<size_t>(used);
        }
        // Only the decoded part goes; an unfinished item stays in front for the next write to
        // complete.
        pending.erase(0, at);
        return 1;
    }
    RecordingSink sink;
    // The decoder keeps the address of sink, which is declared before it and so is built first and
    // destroyed last.
    CItemStreamDecoder decoder{&sink};
    std::string pending;
    // Holds the size of each write, for tests that care how an item is split up and not only what
    // it decodes to.
    std::vector<int> writes;
};

TEST(KindMapsTest, TableCodesAndIndexesFollowTheStreamsNumbering) {
    struct Case {
        int kind, code, index;
    };
    // Code and index are separate numberings: an email has code 4 but index 2, so neither can
    // stand in for the other.
    const Case cases[] = {
        {KIND_CONTACT, 1, 0}, {KIND_HISTORY, 2, 1}, {KIND_EMAIL, 4, 2}, {KIND_GROUP, 5, 3}, {KIND_ACTIVITY, 6, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(TableCodeFromKind(c.kind), c.code) << c.kind;
        EXPECT_EQ(KindIndex(c.kind), c.index) << c.kind;
        EXPECT_EQ(KindAtIndex(c.index), c.kind) << c.index;
        int kind = 0;
        EXPECT_EQ(KindFromTableCode(c.code, &kind), 1);
        EXPECT_EQ(kind, c.kind);
    }
    // 32 is not one of the five kinds. It has no code, but its index is 0, the same as a
    // contact's.
    EXPECT_EQ(TableCodeFromKind(32), -1);
    EXPECT_EQ(KindIndex(32), 0);
    // These codes are understood when read but are not produced when writing: history goes out as
    // 2, contacts as 1 and groups as 5.
    const std::pair<int, int> extra[] = {{3, KIND_HISTORY}, {12, KIND_CONTACT}, {13, KIND_GROUP}};
    for (auto [code, expected] : extra) {
        int kind = 0;
        EXPECT_EQ(KindFromTableCode(code, &kind), 1) << code;
        EXPECT_EQ(kind, expected) << code;
    }
    for (int code : {0, 7, 11, 14, -1}) {
        // 99 is a marker: an unknown code must answer 0 and leave the caller's kind untouched.
        int kind = 99;
        EXPECT_EQ(KindFromTableCode(code, &kind), 0) << code;
        EXPECT_EQ(kind, 99) << code;
    }
}

TEST(KindCountsTest, TextNamesEachCountedKindSingularOrPlural) {
    CKindCounts counts;
    std::ostringstream none;
    EXPECT_EQ(counts.WriteText(none), 0);
    // With nothing counted not even the leading space is written, so a caller can append the text
    // without a check.
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(counts.Total(), 0);

    counts.m_counts[KindIndex(KIND_EMAIL)] = 1;
    std::ostringstream one;
    EXPECT_EQ(counts.WriteText(one), 1);
    // The expected word comes from the same name lookup with the plural switched off, so the test
    // checks the choice of singular and not the wording.
    EXPECT_EQ(one.str(), std::string(" 1 ") + static_cast<const char*>(CDalText::GetTableName(KIND_EMAIL, FALSE)));

    (void)counts.Reset();
    counts.m_counts[KindIndex(KIND_CONTACT)] = 3;
    counts.m_counts[KindIndex(KIND_GROUP)] = 1;
    std::ostringstream two;
    EXPECT_EQ(counts.WriteText(two), 2);
    // The order is that of the index, contact 0 before group 3. The count of 3 takes the plural
    // and the count of 1 the singular.
    EXPECT_EQ(two.str(), " 3 Contacts 1 Group");
    EXPECT_EQ(counts.Total(), 4);
    EXPECT_EQ(counts.Reset(), 0);
    EXPECT_EQ(counts.Total(), 0);
}

TEST(FieldListHelpersTest, SortRemoveAndContain) {
    CVaultFieldList ids;
    // 30 is in the list twice, to show that sorting keeps repeats and that removal takes only one
    // of them.
    for (int id : {30, -1, 25, 30, 2}) ids.Add(id);
    SortFieldIds(ids);  // unsigned: -1 goes last
    EXPECT_EQ(std::vector<int32_t>(ids.GetData(), ids.GetData() + ids.GetSize()),
              (std::vector<int32_t>{2, 25, 30, 30, -1}));
    RemoveFieldId(ids, 30);
    RemoveFieldId(ids, 77);
    // Five ids less one 30 makes four. Removing 77, which is not in the list, changes nothing.
    EXPECT_EQ(ids.GetSize(), 4);
    EXPECT_EQ(ContainsFieldId(ids, 30), 1);
    EXPECT_EQ(ContainsFieldId(ids, 77), 0);
}

// A recorded line reads as item form, tag, a slash, flag and payload. All cases use tag 40 and
// flag 0, so only the form and payload differ.
TEST(WriteValueItemTest, EachValueTypeBecomesItsItem) {
    CVaultId id;
    id.SetKey("ABCDEFGHIJKL");
    struct Case {
        const char* name;
        CVaultValue value;
        std::string item;
    };
    std::vector<Case> cases;
    // Makes a case with an empty value, lets the filler set it and stores it with the line
    // expected from the decoder.
    auto add = [&](const char* name, auto fill, std::string item) {
        Case c{name, CVaultValue(), std::move(item)};
        fill(c.value);
        cases.push_back(std::move(c));
    };
    add(
        "text", [](CVaultValue& v) { v.SetString("Acme"); }, "text 40/0 'Acme'");
    add(
        "number", [](CVaultValue& v) { v.SetNumber(42, VAL_NUMERIC); }, "text 40/0 '42'");
    add(
        "stamp", [](CVaultValue& v) { v.SetNumber(123456, VAL_TIMESTAMP); }, "stamp 40/0 123456");
    // The expected line contains a zero byte, so its length of 15 is given by hand; built from the
    // literal alone, the string would end after the "a".
    add(
        "binary", [](CVaultValue& v) { v.SetBuffer("a\0b", 3, VAL_BINARY); }, std::string("text 40/0 'a\0b'", 15));
    add(
        "large", [](CVaultValue& v) { v.SetBuffer("xyz", 3, VAL_LARGE_BINARY); }, "text 40/0 'xyz'");
    add(
        "id", [&](CVaultValue& v) { v.SetId(id); }, "text 40/0 'ABCDEFGHIJKL'");
    // The expected number is taken from the phone class itself, so the test does not depend on how
    // it formats the digits.
    add(
        "phone", [](CVaultValue& v) { v.SetPhone("555-1234"); },
        "text 40/0 '" + std::string(static_cast<const char*>(CBedrockPhone("555-1234").GetNumber())) + "'");
    // The time travels as seconds since midnight: 9 * 3600 + 30 * 60 = 34200.
    add(
        "datetime", [](CVaultValue& v) { v.SetDateTime(CBedrockDateTime(2026, 1, 5, 9, 30, 0)); },
        "date 40/0 20260105 34200");
    // -1 stands for a missing time, which keeps the date apart from the same date at midnight.
    add(
        "date without time", [](CVaultValue& v) { v.SetDateTime(CBedrockDateTime::FromWords(20260105, -1), VAL_DATE); },
        "date 40/0 20260105 -1");
    // The same stored words under VAL_TIME give two zeros: the date is dropped, and the missing
    // time becomes 0, not -1.
    add(
        "time without time", [](CVaultValue& v) { v.SetDateTime(CBedrockDateTime::FromWords(20260105, -1), VAL_TIME); },
        "date 40/0 0 0");
    add(
        "time", [](CVaultValue& v) { v.SetDateTime(CBedrockDateTime::FromWords(20260105, 3600), VAL_TIME); },
        "date 40/0 0 3600");
    for (const Case& c : cases) {
        // A new writer for each case keeps the sink to a single line, so an extra item would fail
        // the comparison.
        DecodingWriter writer;
        EXPECT_EQ(WriteValueItem(&writer, c.value, 40, 0), 1) << c.name;
        EXPECT_EQ(writer.sink.lines, (std::vector<std::string>{c.item})) << c.name;
    }
}

TEST(WriteValueItemTest, PositionalFlagAndTheWritersAnswer) {
    CVaultValue value;
    value.SetString("x");
    DecodingWriter writer;
    EXPECT_EQ(WriteValueItem(&writer, value, 3, 1), 1);
    EXPECT_EQ(writer.sink.lines, (std::vector<std::string>{"text 3/1 'x'"}));

    // A destination that takes no bytes. WriteValueItem hands the refusal back as 0, which the
    // record writers would hide behind their 1.
    struct Refusing : CItemStreamWriter {
        int WriteBytes(const void*, int) override { return 0; }
    } refusing;
    EXPECT_EQ(WriteValueItem(&refusing, value, 3, 0), 0);
}

TEST(WriteValueItemTest, ALongTextGoesWithAFourByteLength) {
    const std::string text(300, 'q');
    CVaultValue value;
    value.SetString(text.c_str());
    DecodingWriter writer;
    EXPECT_EQ(WriteValueItem(&writer, value, 26, 0), 1);
    // The header and the payload are two writes, so the decoder has the whole item only after the
    // second. Of the 9 header bytes, 4 are the length, leaving 5 for opcode and tag.
    EXPECT_EQ(writer.writes, (std::vector<int>{9, 300}));  // opcode, tag, 32-bit length; payload
    EXPECT_EQ(writer.sink.lines, (std::vector<std::string>{"text 26/0 '" + text + "'"}));
}

class RecordWritersDbTest : public ExchangeDbTest {};

TEST_F(RecordWritersDbTest, PositionalFieldsKeepTheirPlacesWhenOneDoesNotRead) {
    const CVaultId id = AddContact("Acme");
    CContactRecord contact(db.get());
    ASSERT_EQ(contact.Init(id.GetText(), nullptr, nullptr), 0);
    CVaultFieldList ids;
    // 9999 is no field of the contact and stands in the middle on purpose: if places closed up,
    // the id would come out under tag 1 and not 2.
    for (int f : std::initializer_list<int>{FLD_CONTACT_COMPANY, 9999, FLD_UNIQUE_ID}) ids.Add(f);
    DecodingWriter writer;
    EXPECT_EQ(WriteRecordGroup(&writer, contact, ids, 1), 1);
    EXPECT_EQ(writer.sink.lines, (std::vector<std::string>{"begin 1", "text 0/1 'Acme'",
                                                           "text 2/1 '" + std::string(id.GetText()) + "'", "end"}));

    // The same list without positional puts the field ids in the tags and 0 in the flag. There are
    // no begin and end lines, because only the group functions write them.
    DecodingWriter byId;
    EXPECT_EQ(WriteRecordFields(&byId, contact, ids, 0), 1);
    EXPECT_EQ(byId.sink.lines,
              (std::vector<std::string>{"text 25/0 'Acme'", "text 1/0 '" + std::string(id.GetText()) + "'"}));

    // The company is sent under tag 7. Field 9999 does not read, so tag 8 does not show up at all.
    CFieldPairArray map;
    map.Add(FLD_CONTACT_COMPANY, 7);
    map.Add(9999, 8);
    DecodingWriter mapped;
    EXPECT_EQ(WriteMappedRecordGroup(&mapped, contact, map), 1);
    EXPECT_EQ(mapped.sink.lines, (std::vector<std::string>{"begin 1", "text 7/0 'Acme'", "end"}));
}

TEST_F(RecordWritersDbTest, AnUnknownKindGoesAsGroupByte255) {
    DecodingWriter writer;
    // The kind has no table code, so -1 goes to BeginGroup, and its low byte is 255. The answer is
    // still 1.
    EXPECT_EQ(BeginRecordGroup(&writer, 32), 1);
    EXPECT_EQ(writer.sink.lines, (std::vector<std::string>{"begin 255"}));
    EXPECT_EQ(WriteKindDefinition(&writer, *db, 32), 0);
    // The function takes kinds, not table codes: 3 would be read as history's second code, but as
    // a kind it has no definition to write.
    EXPECT_EQ(WriteKindDefinition(&writer, *db, 3), 0);
}

// The lines of one definition group as a reader gets them, with the stamp's
// value left out (it is the time the definition was made).
std::vector<std::string> WithoutStampValues(std::vector<std::string> lines) {
    // The prefix includes tag and flag, so other stamp items would keep their values. The lines
    // come in by value, which leaves the writer's own record unchanged.
    const std::string stamp = "stamp " + std::to_string(TAG_FIELD_STAMP) + "/0 ";
    for (std::string& line : lines)
        if (line.compare(0, stamp.size(), stamp) == 0) line = stamp + "*";
    return lines;
}

TEST_F(RecordWritersDbTest, FieldDefinitionGroupsShortAndFull) {
    CDalTableDef* table = db->GetTableDef(KIND_CONTACT);
    ASSERT_NE(table, nullptr);
    CVaultFieldList ids;
    for (int f : std::initializer_list<int>{FLD_CONTACT_COMPANY, 9999, FLD_CTIME}) ids.Add(f);
    // Two alternative ids for three fields: 501 goes with the company at position 0, 502 belongs
    // to the undefined 9999 and is not sent, and position 2 has none.
    CVaultFieldList alt;
    alt.Add(501);
    alt.Add(502);

    // Only the field groups: take the lines up to the first index group.
    auto fieldGroups = [](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            // Either group can come first after the fields, since a table without usable indexes
            // goes straight on to its duplicate fields.
            if (line == "begin " + std::to_string(GRP_INDEX_DEF) || line == "begin " + std::to_string(GRP_FIELD_ORDER))
                break;
            out.push_back(line);
        }
        return WithoutStampValues(out);
    };

    DecodingWriter shortForm;
    EXPECT_EQ(WriteTableDefinitions(&shortForm, *table, ids, 0, &alt), 1);
    EXPECT_EQ(fieldGroups(shortForm.sink.lines),
              (std::vector<std::string>{"begin 9", "int 10007/0 1", "int 10006/0 25", "int 10066/0 501",
                                        "text 10008/0 'Company'", "int 10010/0 60", "int 10067/0 1", "int 10073/0 0",
                                        "stamp 10097/0 *", "end",
                                        // 9999 has no definition: its group stays open.
                                        "begin 9", "int 10007/0 1",
                                        // A time stamp field has no length; no alternative id at position 2.
                                        "begin 9", "int 10007/0 1", "int 10006/0 2", "text 10008/0 'Create Time Stamp'",
                                        "int 10010/0 -1", "int 10067/0 3", "int 10073/0 0", "stamp 10097/0 *", "end"}));

    // The full form carries what a definition edit set.
    ASSERT_EQ(db->BeginDefinitionEdit(), 0);
    CDalFieldDef* edited = table->GetFieldDef(FLD_CONTACT_COMPANY);
    ASSERT_EQ(edited->SetDefaultText("Acme"), 0);
    ASSERT_EQ(edited->SetFormatText("!"), 0);
    // The two attributes get opposite values, so mixing them up would show: tag 10072 must carry 1
    // and tag 10017 must carry 0.
    ASSERT_EQ(edited->SetAttr0(TRUE), 0);
    ASSERT_EQ(edited->SetAttr1(FALSE), 0);
    ASSERT_EQ(edited->SetListMode(2), 0);
    ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);
    // The table is fetched again after the edit, so the test does not rely on the earlier pointer.
    table = db->GetTableDef(KIND_CONTACT);
    CVaultFieldList one;
    one.Add(FLD_CONTACT_COMPANY);
    DecodingWriter full;
    // No alternative ids are passed here, so tag 10066 is absent. The extra items of the full form
    // follow the stamp, inside the same group.
    EXPECT_EQ(WriteTableDefinitions(&full, *table, one, 1, nullptr), 1);
    EXPECT_EQ(fieldGroups(full.sink.lines),
              (std::vector<std::string>{"begin 9", "int 10007/0 1", "int 10006/0 25", "text 10008/0 'Company'",
                                        "int 10010/0 60", "int 10067/0 1", "int 10073/0 0", "stamp 10097/0 *",
                                        "int 10124/0 0", "text 10011/0 'Acme'", "text 10069/0 '!'", "text 10070/0 ''",
                                        "text 10071/0 ''", "int 10072/0 1", "int 10017/0 0", "int 10018/0 0",
                                        "int 10074/0 2", "end"}));
}

TEST_F(RecordWritersDbTest, IndexAndDuplicateGroupsFollowTheFields) {
    CDalTableDef* table = db->GetTableDef(KIND_CONTACT);
    ASSERT_NE(table, nullptr);
    DecodingWriter writer;
    // With an empty field list no field groups are written, so the output starts with the first
    // index.
    EXPECT_EQ(WriteTableDefinitions(&writer, *table, CVaultFieldList(), 0, nullptr), 1);

    // Expected from the table's own index holders and duplicate key.
    std::vector<std::string> expected;
    CDalObList2 indexes;
    ASSERT_EQ(table->GetIndexes(indexes, 0xFFFF), 0);
    int written = 0;
    for (int i = 0; i < indexes.GetSize(); ++i) {
        CVaultFieldList keys;
        (void)indexes.GetAt(i)->GetFieldIds(keys);
        // Follows the writer's own rule: an index without keys gets no group, not even an empty
        // one.
        if (keys.IsEmpty()) continue;
        ++written;
        expected.push_back("begin 14");
        expected.push_back("int 10007/0 1");
        expected.push_back("text 10034/0 '" + std::string(static_cast<const char*>(indexes.GetAt(i)->GetName())) + "'");
        expected.push_back("int 10080/0 " + std::to_string(keys.GetAt(0)));
        // The keys after the first share one tag, so their order in the stream is the only sign of
        // their rank in the index.
        for (int k = 1; k < keys.GetSize(); ++k) expected.push_back("int 10081/0 " + std::to_string(keys.GetAt(k)));
        expected.push_back("end");
    }
    // Makes sure that at least one index was compared; otherwise an empty result on both sides
    // would pass.
    EXPECT_GT(written, 0);
    CVaultFieldList duplicates;
    // The group is expected whenever the list can be read, even if it is empty, just as the writer
    // does it.
    if (table->GetDuplicateFields(duplicates) == 0) {
        expected.push_back("begin 17");
        expected.push_back("int 10007/0 1");
        for (int k = 0; k < duplicates.GetSize(); ++k)
            expected.push_back("int 10103/0 " + std::to_string(duplicates.GetAt(k)));
        expected.push_back("end");
    }
    EXPECT_EQ(writer.sink.lines, expected);
}

TEST_F(RecordWritersDbTest, AllDefinitionsGoContactGroupHistoryEmailActivity) {
    DecodingWriter writer;
    EXPECT_EQ(WriteAllDefinitions(&writer, *db), 1);
    // The table of each group, in order, without repeats.
    std::vector<std::string> tables;
    // Only a line equal to the one before it in the result is dropped. A table that came back
    // after another one would be listed twice and fail the check.
    for (const std::string& line : writer.sink.lines)
        if (line.compare(0, 10, "int 10007/") == 0 && (tables.empty() || tables.back() != line)) tables.push_back(line);
    EXPECT_EQ(tables, (std::vector<std::string>{"int 10007/0 1", "int 10007/0 5", "int 10007/0 2", "int 10007/0 4",
                                                "int 10007/0 6"}));
    // Every field of the exchange list has its group, closed.
    CVaultFieldList contactIds;
    (void)GetExchangeFieldIds(*db->GetTableDef(KIND_CONTACT), contactIds);
    EXPECT_GT(contactIds.GetSize(), 0);
    int contactFieldGroups = 0;
    // A field group is known by its first two lines together, since the table line also appears in
    // index and duplicate groups. The bound keeps i + 1 inside the list.
    for (size_t i = 0; i + 2 < writer.sink.lines.size(); ++i)
        if (writer.sink.lines[i] == "begin 9" && writer.sink.lines[i + 1] == "int 10007/0 1") ++contactFieldGroups;
    EXPECT_EQ(contactFieldGroups, contactIds.GetSize());
}

TEST_F(RecordWritersDbTest, ReferenceFieldsAndTheExchangeList) {
    struct Case {
        int kind;
        std::vector<int> references;
    };
    const Case cases[] = {{KIND_CONTACT, {125}},
                          {KIND_ACTIVITY, {37, 38, 39, 40, 100}},
                          {KIND_HISTORY, {29, 30, 31}},
                          {KIND_EMAIL, {28}},
                          {KIND_GROUP, {100}}};
    for (const Case& c : cases) {
        const CDalTableDef* table = db->GetTableDef(c.kind);
        ASSERT_NE(table, nullptr) << c.kind;
        // Ids 1 to 6 count as references in every table, ahead of the lists by kind.
        for (int id = 1; id < 7; ++id) EXPECT_EQ(IsReferenceField(*table, id), 1) << c.kind << " " << id;
        for (int id : c.references) EXPECT_EQ(IsReferenceField(*table, id), 1) << c.kind << " " << id;
        // Field 25 is the counterexample: an ordinary field in all five tables, which must also
        // survive the removal below.
        EXPECT_EQ(IsReferenceField(*table, 25), 0) << c.kind;
        CVaultFieldList ids;
        EXPECT_EQ(GetExchangeFieldIds(*table, ids), 0);
        RemoveReferenceFields(*table, ids);
        // Looks for leftovers, such as the second of two neighbouring references that a forward
        // removal would step over.
        for (int i = 0; i < ids.GetSize(); ++i) EXPECT_EQ(IsReferenceField(*table, ids.GetAt(i)), 0);
        EXPECT_EQ(ContainsFieldId(ids, 25), 1) << c.kind;
    }
}

TEST_F(RecordWritersDbTest, OwnRecordIsTheLoggedInUsersContact) {
    CContactRecord record(db.get());
    // The record is fresh, so its id and name can only come from this call, which finds the user
    // through the record's own database.
    ASSERT_EQ(LoadOwnRecord(record), 1);
    EXPECT_EQ(record.GetRecordIdValue(), db->GetCurrentUser()->GetUniqueId());
    CString name;
    EXPECT_EQ(record.GetField(FLD_CONTACT_NAME, name), 0);
    EXPECT_EQ(std::string(name), "Ada Admin");
}

}  // namespace
