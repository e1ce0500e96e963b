// Tagged items: the item list and its pool, the forwarding, remapping and
// typed sinks, and the conversions between items, dates and texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "exchange/tagged_item.h"
#include "item_stream_test_support.h"

namespace {

using exchange_test::Describe;
using exchange_test::RecordingSink;
using Lines = std::vector<std::string>;

TEST(ItemList, KeptTextsStayValidAfterManyAppends) {
    CItemList list;
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        // The producer's bytes are overwritten after each call, as a decoder's are.
        std::string scratch = "value " + std::to_string(i) + std::string(static_cast<size_t>(i % 40), '*');
        texts.push_back(scratch);
        EXPECT_EQ(list.Append(TaggedItem::Text(i, scratch.data(), static_cast<int32_t>(scratch.size()))), 1);
        scratch.assign(scratch.size(), '#');
        if (i % 3 == 0) {
            EXPECT_EQ(list.PutItem(TaggedItem::Int(100000 + i, i)), 1);
        }
    }
    const TaggedItem* first = list.GetAt(0);
    ASSERT_EQ(list.GetCount(), 20000 + 6667);
    int text = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        const TaggedItem* item = list.GetAt(i);
        EXPECT_EQ(list.GetTagAt(i), item->tag);
        if (item->type != ITEM_TEXT) continue;
        ASSERT_EQ(std::string(item->text, static_cast<size_t>(item->length)), texts[static_cast<size_t>(text)]) << i;
        ++text;
    }
    EXPECT_EQ(text, 20000);
    EXPECT_EQ(std::string(first->text, static_cast<size_t>(first->length)), "value 0");
}

TEST(ItemList, CopiesOfAnItemShareItsBytes) {
    CItemList list;
    list.Append(TaggedItem::Text(1, "abc", 3));
    TaggedItem a = *list.GetAt(0);
    TaggedItem b;
    b = a;
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.text, list.GetAt(0)->text);
}

TEST(ItemList, ABeginGroupKeepsOnlyTheCurrentGroup) {
    CItemList list;
    EXPECT_EQ(list.BeginGroup(1), 1);
    list.Append(TaggedItem::Text(1, "first", 5));
    list.Append(TaggedItem::Int(2, 7));
    EXPECT_EQ(list.EndGroup(), 1);
    EXPECT_EQ(list.OnMark(1, 2, 3), 1);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.BeginGroup(5), 1);
    EXPECT_EQ(list.GetCount(), 0);
    list.Append(TaggedItem::Text(3, "second", 6));
    list.EndGroup();
    list.Append(TaggedItem::Int(TAG_PROGRESS, 50));  // top level, after the group
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Describe(*list.GetAt(0)), "text 3/0 'second'");
    EXPECT_EQ(Describe(*list.GetAt(1)), "int 10032/0 50");
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(ItemList, FindTagGivesTheFirstInArrivalOrder) {
    CItemList list;
    list.Append(TaggedItem::Text(TAG_FILTER_NAME, "Text", 4));
    list.Append(TaggedItem::Text(TAG_FILTER_EXT, "txt", 3));
    list.Append(TaggedItem::Text(TAG_FILTER_EXT, "csv", 3));
    list.Append(TaggedItem::Int(TAG_SRCOPT_92, 1));
    struct Case {
        int tag;
        BOOL found;
        const char* item;
    };
    for (const Case& c :
         {Case{TAG_FILTER_EXT, TRUE, "text 10084/0 'txt'"}, Case{TAG_SRCOPT_92, TRUE, "int 10092/0 1"},
          Case{TAG_FILTER_NAME, TRUE, "text 10083/0 'Text'"}, Case{TAG_SRCOPT_85, FALSE, "int 9/0 9"}}) {
        TaggedItem out = TaggedItem::Int(9, 9);
        EXPECT_EQ(list.FindTag(c.tag, out), c.found) << c.tag;
        EXPECT_EQ(Describe(out), c.item) << c.tag;
    }
}

TEST(ItemList, OddTextsAreKeptSafely) {
    CItemList list;
    const char binary[] = {'a', '\0', 'b', '\xff'};
    list.Append(TaggedItem::Text(1, binary, 4));
    list.Append(TaggedItem::Text(2, nullptr, 5));  // no bytes: kept as empty
    list.Append(TaggedItem::Text(3, "xyz", -2));   // negative: empty
    list.Append(TaggedItem::Text(4, "", 0));
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(std::string(list.GetAt(0)->text, 4), std::string(binary, 4));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(list.GetAt(i)->length, 0) << i;
        EXPECT_NE(list.GetAt(i)->text, nullptr) << i;
    }
}

TEST(ItemForwarders, ForwardKnowingTheGroupAndAnswerOneWithoutATarget) {
    CItemForwarder alone;
    EXPECT_EQ(alone.OnItem(TaggedItem::Int(1, 1)), 1);
    EXPECT_EQ(alone.BeginGroup(9), 1);
    EXPECT_TRUE(alone.InGroup());
    EXPECT_EQ(alone.GetGroupKind(), 9);
    EXPECT_EQ(alone.OnMark(1, 2, 3), 1);
    EXPECT_EQ(alone.EndGroup(), 1);
    EXPECT_FALSE(alone.InGroup());
    EXPECT_EQ(alone.GetGroupKind(), 9);

    RecordingSink sink;
    sink.refusePrefix = "int";
    sink.refuseTimes = 1;
    CItemForwarder forwarder(&sink);
    EXPECT_EQ(forwarder.BeginGroup(0), 1);
    EXPECT_EQ(forwarder.PutItem(TaggedItem::Int(1, 2, 1)), 0);  // the target's answer
    EXPECT_EQ(forwarder.PutMark(4, 5, 6), 1);
    EXPECT_EQ(forwarder.EndGroup(), 1);
    EXPECT_EQ(sink.lines, (Lines{"begin 0", "int 1/1 2", "mark 4 5 6", "end"}));
}

TEST(ItemForwarders, RemapTurnsMappedColumnsIntoFields) {
    RecordingSink sink;
    CTagRemapForwarder remap(&sink);
    remap.SetMapping(0, 26);
    remap.SetMapping(2, 30);
    remap.SetMapping(TAG_PROGRESS, TAG_PROGRESS + 1);
    remap.SetMapping(2, 31);  // the later mapping counts
    EXPECT_EQ(remap.Lookup(2), 31);
    EXPECT_EQ(remap.Lookup(1), -1);
    const TaggedItem items[] = {TaggedItem::Text(0, "Ann", 3, 1), TaggedItem::Int(1, 5, 1),
                                TaggedItem::DateTime(2, 20260105, -1, 1), TaggedItem::Int(TAG_PROGRESS, 10)};
    remap.BeginGroup(GRP_RECORD);
    for (const TaggedItem& item : items) EXPECT_EQ(remap.OnItem(item), 1);
    remap.EndGroup();
    EXPECT_EQ(sink.lines,
              (Lines{"begin 0", "text 26/0 'Ann'", "int 1/1 5", "date 31/0 20260105 -1", "int 10033/0 10", "end"}));
    remap.RemoveMapping(0);
    remap.ClearMappings();
    EXPECT_EQ(remap.Lookup(2), -1);
}

TEST(ItemForwarders, TypedReceiverDispatchesByType) {
    struct Typed : CTypedItemReceiver {
        int OnStamp(int tag, const CBedrockTimeStamp& stamp) override {
            return Log("stamp " + std::to_string(tag) + " " + std::to_string(stamp.GetValue()));
        }
        int OnDateTime(int tag, const CBedrockDateTime& value) override {
            return Log("date " + std::to_string(tag) + " " + std::to_string(value.GetDate()) + " " +
                       std::to_string(value.GetTime()));
        }
        int OnInt(int tag, int value) override {
            return Log("int " + std::to_string(tag) + " " + std::to_string(value));
        }
        int OnText(int tag, const char* bytes, int length) override {
            return Log("text " + std::to_string(tag) + " " + std::string(bytes, static_cast<size_t>(length)));
        }
        int Log(std::string line) {
            lines.push_back(std::move(line));
            return answer;
        }
        Lines lines;
        int answer = 7;
    } typed;
    TaggedItem odd = TaggedItem::Int(5, 5);
    odd.type = 0;
    struct Case {
        TaggedItem item;
        int result;
        const char* line;
    };
    const Case cases[] = {
        {TaggedItem::Stamp(1, -1), 7, "stamp 1 4294967295"},
        {TaggedItem::DateTime(2, 20260105, 3661), 7, "date 2 20260105 3661"},
        {TaggedItem::DateTime(2, 20260105, -1), 7, "date 2 20260105 -1"},
        {TaggedItem::Int(3, -9), 7, "int 3 -9"},
        {TaggedItem::Text(4, "ab", 2), 7, "text 4 ab"},
        {odd, 1, nullptr},
    };
    for (const Case& c : cases) {
        typed.lines.clear();
        EXPECT_EQ(typed.OnItem(c.item), c.result);
        EXPECT_EQ(typed.lines, c.line ? Lines{c.line} : Lines{});
    }
}

// Local time for the stamp texts: a fixed zone for the test, put back after.
class ItemTexts : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        if (had_) saved_ = tz;
        Zone("UTC0");
    }
    void TearDown() override {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void Zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    bool had_ = false;
    std::string saved_;
};

TEST_F(ItemTexts, ItemToTextByType) {
    TaggedItem odd = TaggedItem::Int(1, 1);
    odd.type = 7;
    struct Case {
        TaggedItem item;
        const char* text;
    };
    const Case cases[] = {
        {TaggedItem::Text(1, "Smith\0x", 5), "Smith"},
        {TaggedItem::Text(1, "", 0), ""},
        {TaggedItem::Int(1, -42), "-42"},
        {TaggedItem::Stamp(1, 0), "0"},
        {TaggedItem::Stamp(1, 86400 + 13 * 3600 + 5 * 60 + 9), "1/2/1970 1:05 PM"},
        {TaggedItem::Stamp(1, -1), "2/7/2106 6:28 AM"},  // unsigned seconds
        {TaggedItem::DateTime(1, 20260105, -1), "1/5/2026"},
        {TaggedItem::DateTime(1, 20260105, 9 * 3600 + 5 * 60), "1/5/2026 9:05 AM"},
        {TaggedItem::DateTime(1, 20261231, 0), "12/31/2026 12:00 AM"},
        {TaggedItem::DateTime(1, 20261231, 12 * 3600 + 59 * 60 + 59), "12/31/2026 12:59 PM"},
        {TaggedItem::DateTime(1, 0, 8 * 3600), "8:00 AM"},  // a time without a date
        {odd, "unchanged"},
    };
    for (const Case& c : cases) {
        CString out = "unchanged";
        ItemToText(c.item, out);
        EXPECT_STREQ(out, c.text) << Describe(c.item);
    }
    Zone("EST5");
    CString out;
    ItemToText(TaggedItem::Stamp(1, 86400), out);
    EXPECT_STREQ(out, "1/1/1970 7:00 PM");
    StampToText(0, out);
    EXPECT_STREQ(out, "0");
}

TEST_F(ItemTexts, DateTimeObjectsAndCountedTexts) {
    CString out;
    DateTimeToText(CBedrockDateTime(2026, 1, 5, 17, 30, 0), out);
    EXPECT_STREQ(out, "1/5/2026 5:30 PM");
    CBedrockDateTime day(2026, 1, 5, 0, 0, 0);
    day.ClearTime();
    DateTimeToText(day, out);
    EXPECT_STREQ(out, "1/5/2026");
    DateTimeToText(CBedrockDateTime(), out);
    EXPECT_STREQ(out, "");
    FormatDateTime(out, 1999, 12, 31, 23, 59, 59);
    EXPECT_STREQ(out, "12/31/1999 11:59 PM");
    AssignCountedText(out, "abcdef", 3);
    EXPECT_STREQ(out, "abc");
    AssignCountedText(out, nullptr, 3);
    EXPECT_STREQ(out, "");
}

TEST_F(ItemTexts, DatePairsToDateTimesAndStamps) {
    struct Case {
        int date, seconds;
        LONG dateWord, timeWord;
    };
    for (const Case& c : {Case{20260105, -1, 20260105, -1}, Case{20260105, 3661, 20260105, 3661},
                          Case{19991231, 0, 19991231, 0}, Case{20260105, -7, 20260105, -1}}) {
        CBedrockDateTime out;
        EXPECT_EQ(DatePairToDateTime(c.date, c.seconds, out), 1);
        EXPECT_EQ(out.GetDate(), c.dateWord) << c.date;
        EXPECT_EQ(out.GetTime(), c.timeWord) << c.date << " " << c.seconds;
    }
    // A pair that is no calendar day, or a time past the day, is refused and
    // leaves the value as it was: a date-time item from a file is never a bogus date.
    for (const Case& c : {Case{INT32_MIN, -1, 0, 0}, Case{-20260105, -1, 0, 0}, Case{20261305, -1, 0, 0},
                          Case{20260230, 0, 0, 0}, Case{20260105, 86400, 0, 0}, Case{INT32_MAX, -1, 0, 0}}) {
        CBedrockDateTime out(2001, 2, 3, 4, 5, 6);
        EXPECT_EQ(DatePairToDateTime(c.date, c.seconds, out), 0) << c.date << " " << c.seconds;
        EXPECT_EQ(out, CBedrockDateTime(2001, 2, 3, 4, 5, 6));
    }
    struct Stamp {
        const char* zone;
        int date, seconds;
        BOOL ok;
        DWORD stamp;
    };
    const Stamp stamps[] = {
        {"UTC0", 19700101, 0, TRUE, 0},
        {"UTC0", 19700102, -1, TRUE, 86400},
        {"UTC0", 20000229, 3600, TRUE, 951786000},
        {"UTC0", 21060207, 6 * 3600 + 28 * 60 + 15, TRUE, 0xFFFFFFFFu},
        {"UTC0", 21060207, 6 * 3600 + 28 * 60 + 16, FALSE, 0},
        {"UTC0", 19691231, 86399, FALSE, 0},
        {"UTC0", 20260230, 0, FALSE, 0},
        {"UTC0", 19000229, 0, FALSE, 0},
        {"UTC0", 20261301, 0, FALSE, 0},
        {"UTC0", 0, 0, FALSE, 0},
        {"EST5", 19700101, 0, TRUE, 5 * 3600},
    };
    for (const Stamp& s : stamps) {
        Zone(s.zone);
        LONG stamp = 12345;
        EXPECT_EQ(DatePairToStamp(s.date, s.seconds, stamp), s.ok) << s.date << " " << s.seconds;
        if (s.ok) {
            EXPECT_EQ(static_cast<DWORD>(stamp), s.stamp) << s.date << " " << s.seconds;
        }
    }
}

}  // namespace
