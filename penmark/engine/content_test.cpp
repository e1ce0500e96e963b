// Blocks, pages, character classes and the text of fields.
#include <string>

#include "clock/clock.h"
#include "test_engine_fixture.h"
#include "win32/profile.h"

namespace penmark_testing {
namespace {

// These tests pin down small pieces of the engine's content model through the fixture's doc:
// header blocks, the page table, format records, byte classification and the text that fields
// show. The first three edit doc or read its tables and then compare counts, handle sizes or
// records. The character and field tests call static engine functions, so they depend on their
// arguments and, for fields, on the time zone, the profile and the current clock, which the test
// sets beforehand and which shape each expected string.
class Content : public EngineTest {};

TEST_F(Content, AHeaderMadeAndDisposedLeavesTheBodyAndPages) {
    Type(0, "body text");
    CharFormat bold{};
    bold.style = STYLE_BOLD;
    // Bold on the first four characters splits the body into two character runs, "body" and "
    // text", which is the count expected after the header has gone.
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 0, 4, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
    const std::string before = ContentImage(doc);
    doc.header = doc.NewTextBlock();
    ASSERT_NE(doc.header, nullptr);
    {
        CHandleLock<TextBlock> header(doc.header);
        ASSERT_TRUE(doc.InsertText(header.Get(), 0, 6, "header"));
        ASSERT_TRUE(doc.ApplyCharAttribute(header.Get(), 0, 3, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
    }
    EXPECT_EQ(Check(), "") << "use counts cover the header's runs";
    // The active block is pointed at the header on purpose: disposing a block must also clear an
    // active handle that names it.
    doc.active = doc.header;
    doc.DisposeTextBlock(doc.header, FALSE);
    EXPECT_EQ(doc.active, nullptr);
    doc.header = nullptr;
    EXPECT_EQ(Check(), "");
    EXPECT_EQ(doc.pageCount, 1);
    EXPECT_EQ(Runs(Body(), false).size(), 2u);
    EXPECT_EQ(Text(), "body text");
    // The tables keep a free slot where the header's own record was.
    std::vector<int32_t> uses = UseCounts(doc, false);
    // The body's two runs are the users left for records 0 and 1, so their counts add up to 2. A
    // header run still counted would raise the sum.
    EXPECT_EQ(uses[0] + uses[1], 2);
}

TEST_F(Content, PagesAreAddedAndRemovedFromTheEnd) {
    ASSERT_TRUE(doc.AddPage());
    ASSERT_TRUE(doc.AddPage());
    EXPECT_EQ(doc.pageCount, 3);
    // The page table is a bare array of handles, so its size in bytes has to follow pageCount
    // exactly.
    EXPECT_EQ(WeftGetHandleSize(doc.pageTable), 3 * static_cast<long>(sizeof(HGLOBAL)));
    {
        CHandleLock<HGLOBAL> pages(doc.pageTable);
        CHandleLock<PageLayout> last(pages[2]);
        EXPECT_EQ(last->state, PAGESTATE_DIRTY);
        // A new page starts as the layout structure with room for one line record behind it.
        EXPECT_EQ(WeftGetHandleSize(pages[2]), static_cast<long>(sizeof(PageLayout) + sizeof(LineRecord)));
    }
    // Two pages go from three, leaving one, and the table shrinks with them.
    doc.RemovePages(2);
    EXPECT_EQ(doc.pageCount, 1);
    EXPECT_EQ(WeftGetHandleSize(doc.pageTable), static_cast<long>(sizeof(HGLOBAL)));
}

TEST_F(Content, FormatsAreCopiedOutOfTheirTables) {
    ParagraphFormat p;
    doc.GetParagraphFormat(0, &p);
    ParagraphFormat zero{};
    EXPECT_TRUE(CPenmarkEngine::SameParagraphFormat(&p, &zero));
    CharFormat c;
    doc.GetCharFormat(0, &c);
    EXPECT_TRUE(CPenmarkEngine::SameCharFormat(&c, &doc.defaultCharFormat));
    // Index 99 lies past the table, and the result must match what index 0 gave.
    doc.GetCharFormat(99, &c);
    EXPECT_TRUE(CPenmarkEngine::SameCharFormat(&c, &doc.defaultCharFormat)) << "an index outside is record 0";
}

TEST_F(Content, CharacterClasses) {
    for (int c = 0; c < 256; ++c) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Comparing with FALSE first turns the BOOL into a plain bool, so a nonzero result other
        // than 1 still counts as true.
        EXPECT_EQ(CPenmarkEngine::IsParagraphEnd(u) != FALSE, c == 12 || c == 13) << c;
        EXPECT_EQ(CPenmarkEngine::IsLineEnd(u) != FALSE, c == 11 || c == 12 || c == 13) << c;
        EXPECT_EQ(CPenmarkEngine::IsFieldChar(u) != FALSE, c >= 1 && c <= 4) << c;
        // Codes 0 to 4 take in the four field characters and also zero, which is a separator but
        // not a field.
        const bool separator = c <= 4 || c == 9 || c == 32 || (c >= 11 && c <= 13) || c == '(' || c == ')';
        EXPECT_EQ(CPenmarkEngine::IsWordSeparator(u) != FALSE, separator) << c;
    }
    for (int c : {int{'a'}, int{'Z'}, int{'0'}, int{'\''}, 0xE9, 0xC0, 0x8A}) {
        EXPECT_TRUE(CPenmarkEngine::IsWordChar(static_cast<unsigned char>(c))) << c;
    }
    // '-' and '.' are neither word characters nor separators, so the two predicates are not
    // opposites. The high bytes in both lists show that a value above 0x7F does not settle the
    // answer by itself.
    for (int c : {int{' '}, int{'-'}, int{'.'}, int{'('}, 0xD7, 0xF7, 0xA9}) {
        EXPECT_FALSE(CPenmarkEngine::IsWordChar(static_cast<unsigned char>(c))) << c;
    }
}

// A clock that stands still at the given second: sleeping returns at once and the monotonic count
// stays 0, so formatted fields come out the same on every run.
class FixedClock : public companion::Clock {
public:
    explicit FixedClock(int64_t seconds) : m_seconds(seconds) {}
    uint64_t MonotonicMilliseconds() override { return 0; }
    int64_t UnixSeconds() override { return m_seconds; }
    void SleepMilliseconds(uint32_t) override {}
    bool MovesByItself() const override { return false; }

private:
    int64_t m_seconds;
};

TEST_F(Content, FieldsShowTheDateTimeAndPage) {
    const char* zone = getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards zone serves just to tell whether TZ was set.
    std::string savedZone = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // Day 9562 after the epoch plus 9900 seconds, which is 2 hours 45 minutes.
    FixedClock clock(826166700);  // 1996-03-07 02:45 UTC
    companion::SetCurrentClock(&clock);
    std::string text;
    CPenmarkEngine::FormatField(CH_FIELD_DATE, 0, &text);
    EXPECT_EQ(text, "3/7/96");
    CPenmarkEngine::FormatField(CH_FIELD_LONGDATE, 0, &text);
    EXPECT_EQ(text, "Thursday, March 7, 1996");
    CPenmarkEngine::FormatField(CH_FIELD_TIME, 0, &text);
    EXPECT_EQ(text, "2:45 AM");
    // With this profile entry the same moment changes from "2:45 AM" to a 24-hour form with a
    // two-digit hour.
    ASSERT_TRUE(WriteProfileString("intl", "iTime", "1"));
    CPenmarkEngine::FormatField(CH_FIELD_TIME, 0, &text);
    EXPECT_EQ(text, "02:45");
    CPenmarkEngine::FormatField(CH_FIELD_PAGE, 0, &text);
    EXPECT_EQ(text, "1");
    // The page argument counts from zero, so 41 shows as "42".
    CPenmarkEngine::FormatField(CH_FIELD_PAGE, 41, &text);
    EXPECT_EQ(text, "42");
    // The string still holds "42" here, so an empty result shows that an unknown field character
    // clears the output.
    CPenmarkEngine::FormatField('x', 3, &text);
    EXPECT_EQ(text, "");
    // The clock is a local object, so it is taken out of use before it goes out of scope.
    companion::SetCurrentClock(nullptr);
    // An unset TZ and an empty one are different states, hence the two ways of putting it back.
    if (zone) {
        setenv("TZ", savedZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
}  // namespace penmark_testing
