// Records as record groups and back: the item record writer over the real
// driver's records, the reader into a receiver that records what it is handed.
#include "exchange/item_records.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exchange/record_writers.h"
#include "exchange_db_test_support.h"
#include "item_stream_test_support.h"
#include "strata_family_test_support.h"

namespace {

using exchange_test::ExchangeDbTest;
using exchange_test::RecordingSink;

// Records every call as a line; a record line names the kind, the id and the
// text of the fields listed for that kind.
class RecordingReceiver : public CRecordReceiver {
public:
    // Answers 1, the value the reader takes as accepted. The line is stored before onRecord runs,
    // so a hook sees the record already logged.
    int ReceiveRecord(CRecordSource& source, int kind) override {
        lines.push_back("record " + std::to_string(kind) + Fields(source, kind));
        if (onRecord) onRecord(source);
        return 1;
    }
    int LocateRecord(CRecordSource& source, int kind) override {
        lines.push_back("locate " + std::to_string(kind) + Fields(source, kind));
        return 1;
    }
    int MarkActivityCleared(const CVaultId& activity) override {
        lines.push_back(std::string("cleared ") + activity.GetText());
        return 1;
    }
    int AddActivityContact(const CVaultId& contact) override {
        lines.push_back(std::string("attends ") + contact.GetText());
        return 1;
    }
    int AddGroupMember(const CVaultId& contact) override {
        lines.push_back(std::string("member ") + contact.GetText());
        return 1;
    }
    // Supplies the id that a mark from the stream stands for. The routing test sets it beforehand
    // and then finds it in an "attends" line.
    int GetCurrentContactId(CVaultId& out) override {
        out = currentContact;
        return 1;
    }

    // Builds the tail of a line from what the source can answer. A field that is missing or has no
    // text form is left out without a failure, so expected lines show absence by omission.
    std::string Fields(CRecordSource& source, int kind) {
        std::string out;
        CVaultId id;
        // GetId answers nonzero when it found an id, while GetValue below answers 0 on success. A
        // record that came without an id gets no id in its line, as in "record 4 26='plain'".
        if (source.GetId(FLD_UNIQUE_ID, id)) out += std::string(" ") + id.GetText();
        // Indexing the map adds an empty list for a kind nobody listed, so such a record shows its
        // id alone.
        for (int field : fields[kind]) {
            CVaultValue value;
            CString text;
            if (source.GetValue(field, value) == 0 && value.GetString(text))
                out += " " + std::to_string(field) + "='" + std::string(text) + "'";
        }
        return out;
    }

    std::vector<std::string> lines;
    std::map<int, std::vector<int>> fields;
    std::function<void(CRecordSource&)> onRecord;
    CVaultId currentContact;
};

// Decodes the bytes a buffer writer gathered into a sink, in one go.
void DecodeInto(const CItemBufferWriter& writer, CItemSink& sink) {
    // Feeds the decoder the whole buffer, but each call takes only one element, such as an item or
    // a group start, and answers how many bytes it used. The loop therefore moves on by that count
    // until nothing is left.
    CItemStreamDecoder decoder(&sink);
    const BYTE* data = writer.GetBuffer().GetData();
    int left = static_cast<int>(writer.GetBuffer().GetLength());
    while (left > 0) {
        const int used = decoder.Decode(data, left);
        // A stopped or failed decoder answers 0 for ever, which would make this loop endless. The
        // assertion leaves only this helper, so the caller goes on and compares whatever the sink
        // got so far.
        ASSERT_GT(used, 0);
        data += used;
        left -= used;
    }
}

// Adds records through the real driver's edit cycle: Edit, then the setters, then EndEdit(TRUE),
// and only then is the id read. The helpers use EXPECT because the fatal ASSERT macros cannot be
// used in a function that returns a value.
class ItemRecordsDbTest : public ExchangeDbTest {
protected:
    CVaultId AddHistory(const char* text) {
        CHistoryRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetText(text), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // The callback runs between Edit and EndEdit, so it may call setters but must not open or
    // close the edit itself.
    CVaultId AddActivity(const std::function<void(CActivityRecord&)>& fill) {
        CActivityRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        fill(record);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
};

// Sends one record of each kind through writer, bytes, decoder and reader, and compares what the
// receiver was told. Links are put right after the record they belong to, because the stream ties
// them to it by order alone.
TEST_F(ItemRecordsDbTest, TheFiveKindsGoOutAsGroupsAndComeBackWithTheirLinks) {
    const CVaultId contactId = AddContact("Acme");
    const CVaultId groupId = strata_test::AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Friends"}});
    const CVaultId historyId = AddHistory("Called back");
    const CVaultId emailId = strata_test::AddEmail(*db, contactId, "ada@example.com", "Internet", 1);
    const CVaultId activityId = AddActivity([](CActivityRecord& r) {
        EXPECT_EQ(r.SetRegarding("Lunch"), 0);
        EXPECT_EQ(r.SetStart(strata_test::At(2026, 2, 3, 12)), 0);
    });

    CItemBufferWriter stream;
    CItemRecordWriter writer(&stream, 0);
    CContactRecord contact(db.get());
    CGroupRecord group(db.get());
    CHistoryRecord history(db.get());
    CEmailRecord email(db.get());
    CActivityRecord activity(db.get());
    ASSERT_EQ(contact.Init(contactId.GetText(), nullptr, nullptr), 0);
    ASSERT_EQ(group.Init(groupId.GetText(), nullptr, nullptr), 0);
    ASSERT_EQ(history.Init(historyId.GetText(), nullptr, nullptr), 0);
    ASSERT_EQ(email.Init(emailId.GetText(), nullptr, nullptr), 0);
    ASSERT_EQ(activity.Init(activityId.GetText(), nullptr, nullptr), 0);
    // The calls go through the CRecordTarget base, so the test covers the writer as a sender sees
    // it.
    CRecordTarget& target = writer;
    EXPECT_EQ(target.PutRecord(contact), 1);
    EXPECT_EQ(target.PutRecord(group), 1);
    EXPECT_EQ(target.AddGroupMember(contactId), 1);
    EXPECT_EQ(target.PutRecord(history), 1);
    EXPECT_EQ(target.PutRecord(email), 1);
    EXPECT_EQ(target.PutRecord(activity), 1);
    EXPECT_EQ(target.AddActivityContact(contactId), 1);
    // The kinds took the tables' exchange fields, ascending.
    for (int kind : {KIND_CONTACT, KIND_GROUP, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY}) {
        // No field list was set on this writer, so the first record of each kind has to make it
        // settle on that kind's defaults.
        EXPECT_EQ(writer.IsGiven(kind), 1) << kind;
        // The expectation is taken from the table definition itself and sorted, so it follows the
        // schema when exchange fields are added.
        CVaultFieldList expected;
        (void)GetExchangeFieldIds(*db->GetTableDef(kind), expected);
        SortFieldIds(expected);
        const CVaultFieldList& got = writer.GetFieldList(kind);
        EXPECT_EQ(std::vector<int32_t>(got.GetData(), got.GetData() + got.GetSize()),
                  std::vector<int32_t>(expected.GetData(), expected.GetData() + expected.GetSize()))
            << kind;
    }

    RecordingReceiver receiver;
    // Limits the lines to a few fields. The writer sends the other exchange fields as well, and
    // those do not show up here. The email's contact field is listed because that id is its link
    // back to the contact.
    receiver.fields = {{KIND_CONTACT, {FLD_CONTACT_COMPANY}},
                       {KIND_GROUP, {FLD_GROUP_NAME}},
                       {KIND_HISTORY, {FLD_HIST_TEXT}},
                       {KIND_EMAIL, {FLD_EMAIL_CARRIER, FLD_EMAIL_CONTACT}},
                       {KIND_ACTIVITY, {FLD_ACTIVITY_REGARDING}}};
    CItemRecordReader reader(receiver);
    DecodeInto(stream, reader);
    const std::string c = contactId.GetText();
    // Lines come in the order of the put calls, each link directly after its record. The numbers
    // 1, 16, 4, 8 and 2 are the kinds as the receiver sees them.
    EXPECT_EQ(receiver.lines, (std::vector<std::string>{
                                  "record 1 " + c + " 25='Acme'",
                                  "record 16 " + std::string(groupId.GetText()) + " 25='Friends'",
                                  "member " + c,
                                  "record 4 " + std::string(historyId.GetText()) + " 26='Called back'",
                                  "record 8 " + std::string(emailId.GetText()) + " 26='Internet' 28='" + c + "'",
                                  "record 2 " + std::string(activityId.GetText()) + " 27='Lunch'",
                                  "attends " + c,
                              }));
    EXPECT_EQ(reader.InGroup(), 0);
}

// With the second constructor argument 1 the writer works from pairs of source field and tag
// instead of a plain field list. Here each pair maps a field to itself.
TEST_F(ItemRecordsDbTest, MapModeAndHistoryAsCodeThree) {
    const CVaultId historyId = AddHistory("Met");
    CHistoryRecord history(db.get());
    ASSERT_EQ(history.Init(historyId.GetText(), nullptr, nullptr), 0);
    RecordingSink sink;
    CItemBufferWriter stream;
    CItemRecordWriter writer(&stream, 1);
    CVaultFieldList ids;
    // The pairs keep the order in which they were given: field 26 goes out before field 1 below,
    // whereas default field lists are sorted.
    for (int id : std::initializer_list<int>{FLD_HIST_TEXT, 0, FLD_UNIQUE_ID}) ids.Add(id);
    writer.SetFieldList(KIND_HISTORY, ids);  // identity pairs, the 0 left out
    ASSERT_EQ(writer.GetFieldMap(KIND_HISTORY).GetSize(), 2);
    // Changes only the group's code, which becomes 3 below. The fields inside are written as
    // before.
    writer.SetHistoryAsCode3(1);
    EXPECT_EQ(writer.PutRecord(history), 1);
    DecodeInto(stream, sink);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"begin 3", "text 26/0 'Met'",
                                                    "text 1/0 '" + std::string(historyId.GetText()) + "'", "end"}));
}

// A sink that refuses the group start must get neither items nor a group end, and PutRecord has to
// pass the refusal on as 0.
TEST_F(ItemRecordsDbTest, ARefusedGroupWritesNothingMoreAndAnswersZero) {
    const CVaultId id = AddContact("Acme");
    CContactRecord contact(db.get());
    ASSERT_EQ(contact.Init(id.GetText(), nullptr, nullptr), 0);
    // BeginGroup is overridden to refuse without writing, while OnItem and EndGroup keep the base
    // versions that go through WriteBytes. Any item or group end sent after the refusal would
    // therefore raise the counter.
    struct Refusing : CItemStreamWriter {
        int WriteBytes(const void*, int) override {
            ++writes;
            return 1;
        }
        int BeginGroup(int) override { return 0; }
        int writes = 0;
    } refusing;
    CItemRecordWriter writer(&refusing, 0);
    EXPECT_EQ(writer.PutRecord(contact), 0);
    EXPECT_EQ(refusing.writes, 0);
}

// Expands a recurring activity into separate groups. The series runs on Mondays from January 5 to
// the end of February 2026 with January 12 excluded, which leaves seven occurrences.
TEST_F(ItemRecordsDbTest, AWeeklySeriesGoesAsOneGroupPerOccurrenceFromItsFirst) {
    const CVaultId id = AddActivity([](CActivityRecord& r) {
        EXPECT_EQ(r.SetRegarding("Standup"), 0);
        EXPECT_EQ(r.SetStart(strata_test::At(2026, 1, 5, 9)), 0);  // a Monday
        EXPECT_EQ(r.SetDuration(CBedrockTimeSpan(30 * 60)), 0);
        CVaultRecurrence weekly;
        weekly.SetWeekly(1, 0);
        EXPECT_EQ(r.SetRecurrenceUntil(weekly, strata_test::At(2026, 2, 28)), 0);
        CBedrockIntSet skip;
        // An exclusion names a day number and no time, so it drops the occurrence of that day
        // although the series starts at 9:00.
        skip.Add(CActivityRecord::DayNumber(strata_test::At(2026, 1, 12)));
        EXPECT_EQ(r.ReplaceExcludedDays(skip), 0);
    });
    CActivityRecord activity(db.get());
    ASSERT_EQ(activity.Init(id.GetText(), nullptr, nullptr), 0);

    // Writes the activity with a fresh stream and writer on each call, so the limits do not affect
    // each other, and returns the decoded lines.
    auto occurrences = [&](int limit) {
        CItemBufferWriter stream;
        CItemRecordWriter writer(&stream, 1);
        CVaultFieldList ids;
        // Only the regarding field is asked for. The dates in fields 28 and 29 and the duration in
        // 30 that show up in each group are added by occurrence mode.
        ids.Add(FLD_ACTIVITY_REGARDING);
        writer.SetFieldList(KIND_ACTIVITY, ids);
        writer.SetOccurrenceMode(1, limit);
        EXPECT_EQ(writer.PutRecord(activity), 1);
        RecordingSink sink;
        DecodeInto(stream, sink);
        return sink.lines;
    };
    // Times are seconds since midnight: 9:00 is 32400, and the end is 1800 seconds later, 34200.
    // The duration was set as 1800 seconds but goes out as text in minutes, '30'.
    auto group = [](const char* date, int start) {
        return std::vector<std::string>{"begin 6",
                                        "text 27/0 'Standup'",
                                        std::string("date 28/0 ") + date + " " + std::to_string(start),
                                        std::string("date 29/0 ") + date + " " + std::to_string(start + 1800),
                                        "text 30/0 '30'",
                                        "end"};
    };
    // The limit counts groups written, not weeks passed. The excluded January 12 uses up none of
    // the three, so the third group is January 26.
    std::vector<std::string> three;
    for (const char* date : {"20260105", "20260119", "20260126"}) {
        const auto lines = group(date, 9 * 3600);
        three.insert(three.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(occurrences(3), three);
    // A limit of -1 means no limit, and the end of the series stops the expansion. Seven groups of
    // six lines make 42.
    EXPECT_EQ(occurrences(-1).size(), 7u * 6u);  // Jan 5, 19, 26, Feb 2, 9, 16, 23

    // Without map mode or with limit 0 nothing goes.
    CItemBufferWriter stream;
    CItemRecordWriter plain(&stream, 0);
    plain.SetOccurrenceMode(1, 3);
    EXPECT_EQ(plain.PutRecord(activity), 0);
    CItemRecordWriter none(&stream, 1);
    none.SetOccurrenceMode(1, 0);
    EXPECT_EQ(none.PutRecord(activity), 0);
    // Both writers share this stream, so an empty buffer shows that neither wrote even a group
    // start before answering 0.
    EXPECT_EQ(stream.GetBuffer().GetLength(), 0u);

    // The default occurrence fields leave out the series fields.
    CItemRecordWriter defaults(&stream, 1);
    // No field list is set here, so PutRecord has to build the default map, which is read back
    // afterwards.
    defaults.SetOccurrenceMode(1, 1);
    EXPECT_EQ(defaults.PutRecord(activity), 1);
    const CFieldPairArray& map = defaults.GetFieldMap(KIND_ACTIVITY);
    for (int i = 0; i < map.GetSize(); ++i) {
        int32_t source = 0, tag = 0;
        map.GetAt(i, source, tag);
        EXPECT_EQ(source, tag);
        // Fields 28 and 29 are on this list because each occurrence gets its own start and end.
        // Taking them from the record as well would send the dates of the series.
        for (int series : {36, 28, 29, 101, 43, 44}) EXPECT_NE(source, series);
    }
    // Without this check an empty map would pass the loop above with nothing tested.
    EXPECT_GT(map.GetSize(), 0);
}

// Drives the reader directly as a sink, without bytes or decoder. The calls answer 1 even for
// input that is ignored, so the receiver's lines at the end are what tells routed input from
// dropped input.
TEST_F(ItemRecordsDbTest, ReaderRoutesGroupsLinksAndMarks) {
    RecordingReceiver receiver;
    receiver.fields = {{KIND_CONTACT, {25}}, {KIND_GROUP, {25}}, {KIND_HISTORY, {26}}};
    // This id occurs in no item, so its line can only come from the receiver's own
    // GetCurrentContactId.
    receiver.currentContact.SetKey("CURRENTCONTA");
    CItemRecordReader reader(receiver);
    const char* a = "AAAAAAAAAAAA";
    const char* b = "BBBBBBBBBBBB";
    const char* act = "ACTIVITY0001";
    auto text = [](int tag, const char* bytes) {
        return TaggedItem::Text(tag, bytes, static_cast<int32_t>(strlen(bytes)));
    };
    EXPECT_EQ(reader.OnItem(text(TAG_LINK_CONTACT_ID, a)), 1);  // before any group
    // An id has 12 bytes. This one has five, so it is accepted but gives no "member" line.
    EXPECT_EQ(reader.OnItem(text(TAG_LINK_GROUP_ID, "SHORT")), 1);
    // An ordinary field outside a group belongs to no record and is dropped.
    EXPECT_EQ(reader.OnItem(text(25, "outside")), 1);
    EXPECT_EQ(reader.BeginGroup(XTABLE_CONTACT), 1);
    EXPECT_EQ(reader.OnItem(text(1, a)), 1);
    EXPECT_EQ(reader.OnItem(text(25, "Acme")), 1);
    EXPECT_EQ(reader.OnItem(text(TAG_LINK_GROUP_ID, b)), 1);  // gathered with the record
    EXPECT_EQ(reader.EndGroup(), 1);
    // The same link as the one inside the group, now on its own. Only this one gives a "member"
    // line, which is why the expected list has just one.
    EXPECT_EQ(reader.OnItem(text(TAG_LINK_GROUP_ID, b)), 1);
    // Just one of these two marks leads to an "attends" line for the current contact, though both
    // answer 1.
    EXPECT_EQ(reader.OnMark(1, -1, -1), 1);
    EXPECT_EQ(reader.OnMark(1, 0, -1), 1);
    // Code 3 with an activity in field 31 clears it instead of storing a note.
    EXPECT_EQ(reader.BeginGroup(XTABLE_HISTORY_3), 1);
    // The activity id turns the whole group into a clear call, so the note text that follows is
    // never stored.
    EXPECT_EQ(reader.OnItem(text(31, act)), 1);
    EXPECT_EQ(reader.OnItem(text(26, "note")), 1);
    EXPECT_EQ(reader.EndGroup(), 1);
    EXPECT_EQ(reader.InGroup(), 0);
    // With a null id there it is a note.
    EXPECT_EQ(reader.BeginGroup(XTABLE_HISTORY_3), 1);
    // The null id is as long as a real one, so the reader has to look at its content and not just
    // at its length.
    EXPECT_EQ(reader.OnItem(TaggedItem::Text(31, CVaultId::s_pszNull, 12)), 1);
    EXPECT_EQ(reader.OnItem(text(26, "plain")), 1);
    EXPECT_EQ(reader.EndGroup(), 1);
    // Codes 12 and 13 lead to the same kinds as ordinary contact and group records, 1 and 16, but
    // arrive through LocateRecord instead of ReceiveRecord.
    EXPECT_EQ(reader.BeginGroup(XTABLE_CONTACT_12), 1);
    EXPECT_EQ(reader.OnItem(text(1, b)), 1);
    EXPECT_EQ(reader.EndGroup(), 1);
    EXPECT_EQ(reader.BeginGroup(XTABLE_GROUP_13), 1);
    EXPECT_EQ(reader.OnItem(text(1, a)), 1);
    EXPECT_EQ(reader.EndGroup(), 1);
    // An unknown code stores nothing; a group never ended is dropped.
    EXPECT_EQ(reader.BeginGroup(7), 1);
    EXPECT_EQ(reader.EndGroup(), 1);
    // A record is handed over when its group ends. The second BeginGroup comes first here, so the
    // gathered "dropped" is discarded and does not mix with "kept".
    EXPECT_EQ(reader.BeginGroup(XTABLE_GROUP), 1);
    EXPECT_EQ(reader.OnItem(text(25, "dropped")), 1);
    EXPECT_EQ(reader.BeginGroup(XTABLE_GROUP), 1);
    EXPECT_EQ(reader.OnItem(text(25, "kept")), 1);
    EXPECT_EQ(reader.EndGroup(), 1);
    EXPECT_EQ(reader.EndGroup(), 1);  // outside a group: nothing

    EXPECT_EQ(receiver.lines, (std::vector<std::string>{
                                  std::string("attends ") + a,
                                  std::string("record 1 ") + a + " 25='Acme'",
                                  std::string("member ") + b,
                                  "attends CURRENTCONTA",
                                  std::string("cleared ") + act,
                                  "record 4 26='plain'",
                                  std::string("locate 1 ") + b,
                                  std::string("locate 16 ") + a,
                                  "record 16 25='kept'",
                              }));

    // A cancelled transfer refuses the next group.
    g_bedrockCancel = 1;
    EXPECT_EQ(reader.BeginGroup(XTABLE_CONTACT), 0);
    // The refused start must not leave the reader inside a group, or later items would be gathered
    // for a record that never began.
    EXPECT_EQ(reader.InGroup(), 0);
    // The cancel flag is global, so leaving it set would make later tests in the same process
    // fail.
    ResetCancel();
}

// Reads one open group through the reader's record source side. The group is never ended, as the
// fields can be read while it is being gathered.
TEST_F(ItemRecordsDbTest, ReaderFieldsByItemType) {
    RecordingReceiver receiver;
    CItemRecordReader reader(receiver);
    ASSERT_EQ(reader.BeginGroup(XTABLE_CONTACT), 1);
    (void)reader.OnItem(TaggedItem::Text(25, "Acme", 4));
    (void)reader.OnItem(TaggedItem::Text(25, "second", 6));  // the first one counts
    (void)reader.OnItem(TaggedItem::Text(26, "Ada Lovelace", 12));
    (void)reader.OnItem(TaggedItem::Text(40, "ELEVENCHARS", 11));
    (void)reader.OnItem(TaggedItem::Int(41, 77));
    (void)reader.OnItem(TaggedItem::Stamp(42, 123456));
    (void)reader.OnItem(TaggedItem::DateTime(43, 20260105, 34200));
    (void)reader.OnItem(TaggedItem::DateTime(44, 20260105, -1));
    (void)reader.OnItem(TaggedItem::DateTime(45, INT32_MIN, -1));  // no calendar day: never a date

    CVaultValue value;
    EXPECT_EQ(reader.GetValue(25, value), 0);
    EXPECT_EQ(value.GetType(), VAL_CHARACTER);
    EXPECT_EQ(std::string(value.GetTextRef()), "Acme");
    // A tag that never came answers -92. An item that came but cannot be converted, such as field
    // 45 below, answers -1, so a caller can tell the two apart.
    EXPECT_EQ(reader.GetValue(99, value), -92);
    EXPECT_EQ(reader.GetValue(41, value), 0);
    EXPECT_EQ(value.GetValueType(), VAL_NUMERIC);
    int32_t number = 0;
    EXPECT_TRUE(value.GetLong(number));
    EXPECT_EQ(number, 77);
    EXPECT_EQ(reader.GetValue(42, value), 0);
    EXPECT_EQ(value.GetType(), VAL_TIMESTAMP);
    EXPECT_EQ(value.GetNumberRef(), 123456);
    EXPECT_EQ(reader.GetValue(43, value), 0);
    EXPECT_EQ(value.GetType(), VAL_DATE);
    EXPECT_EQ(value.GetDateTimeRef().GetDate(), 20260105);
    EXPECT_EQ(value.GetDateTimeRef().GetTime(), 34200);
    EXPECT_EQ(reader.GetValue(44, value), 0);
    // A time of -1 in the item means a date without a time of day, which is not the same as
    // midnight.
    EXPECT_FALSE(value.GetDateTimeRef().HasTime());
    EXPECT_EQ(reader.GetValue(45, value), -1);

    long n = 0;
    // GetInt answers 1 for found and 0 for not, the reverse of GetValue. Text gives 0 here, just
    // like a missing tag.
    EXPECT_EQ(reader.GetInt(25, n), 0);
    EXPECT_EQ(reader.GetInt(41, n), 1);
    EXPECT_EQ(n, 77);
    EXPECT_EQ(reader.GetInt(42, n), 1);
    EXPECT_EQ(n, 123456);
    EXPECT_EQ(reader.GetInt(43, n), 1);  // the seconds of the time of day
    EXPECT_EQ(n, 34200);
    EXPECT_EQ(reader.GetInt(99, n), 0);

    CVaultId id;
    // Text serves as an id by its length alone: "Ada Lovelace" has exactly 12 bytes, so even a
    // name passes.
    EXPECT_EQ(reader.GetId(26, id), 1);
    EXPECT_EQ(std::string(id.GetText()), "Ada Lovelace");
    EXPECT_EQ(reader.GetId(40, id), 0);  // 11 bytes are no id
    // A number is turned into an id the way SetNumber does it, so the result must equal an id
    // built from 77 directly.
    EXPECT_EQ(reader.GetId(41, id), 1);
    CVaultId fromNumber;
    fromNumber.SetNumber(77);
    EXPECT_EQ(id, fromNumber);
    EXPECT_EQ(reader.GetId(43, id), 0);

    // CopyField writes the item of one field into another field of a record.
    const CVaultId contactId = AddContact("Before");
    CContactRecord contact(db.get());
    ASSERT_EQ(contact.Init(contactId.GetText(), nullptr, nullptr), 0);
    ASSERT_EQ(contact.Edit(), 0);
    // Tag and target field are independent: the text of tag 26 lands in the company field,
    // although the group also holds "Acme" under tag 25.
    EXPECT_EQ(reader.CopyField(26, contact, FLD_CONTACT_COMPANY), 1);
    // A tag that is not there answers 0 and leaves the target as it was, which is why the name is
    // still empty below.
    EXPECT_EQ(reader.CopyField(99, contact, FLD_CONTACT_NAME), 0);
    CString company, name;
    EXPECT_EQ(contact.GetField(FLD_CONTACT_COMPANY, company), 0);
    EXPECT_EQ(std::string(company), "Ada Lovelace");
    EXPECT_EQ(contact.GetField(FLD_CONTACT_NAME, name), 0);
    EXPECT_EQ(std::string(name), "");
    EXPECT_EQ(contact.EndEdit(FALSE), 0);
}

}  // namespace
