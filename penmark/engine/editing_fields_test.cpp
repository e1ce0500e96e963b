// Merge-field references and their substitution.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "editing_test_fixture.h"

namespace penmark_testing {
namespace {

// A record held in a map. A name that is absent returns FALSE, while one mapped to "" returns TRUE
// with an empty value; the substitution treats the first as a failure and the second as text to
// remove.
class CFakeRecord : public CPenmarkFieldSource {
public:
    std::map<std::string, std::string> values;
    int asked = 0;
    BOOL GetFieldValue(const std::string& name, std::string* value) override {
        ++asked;
        auto it = values.find(name);
        if (it == values.end()) return FALSE;
        *value = it->second;
        return TRUE;
    }
};

using MergeFields = EditingTest;

TEST_F(MergeFields, ReferencesAreFoundAndDoubledOpenersBecomeOne) {
    // One character over the limit and exactly at it, to pin down both sides of the length check.
    const std::string longName(PENMARK_FIELD_NAME_MAX + 1, 'n');
    const std::string longestName(PENMARK_FIELD_NAME_MAX, 'n');
    struct Case {
        const char* what;
        std::string text;
        int result;
        int32_t referenceStart;
        std::string name;
        std::string textAfter;
        int32_t position;
    };
    // The position expected after a find is just past the ">": in "Dear <First>," the reference
    // spans 5 to 11, giving 12. With no reference it is the length after doubled openers shrank,
    // so "a << b" ends at 5, not 6.
    const Case cases[] = {
        {"a reference", "Dear <First>,", PENMARK_FIELD_FOUND, 5, "First", "Dear <First>,", 12},
        {"none", "Dear Sir", PENMARK_FIELD_NONE, 0, "", "Dear Sir", 8},
        {"a doubled opener", "a << b", PENMARK_FIELD_NONE, 0, "", "a < b", 5},
        {"a doubled opener before a name", "<<First>", PENMARK_FIELD_NONE, 0, "", "<First>", 7},
        {"a doubled opener, then a reference", "<<a <b>", PENMARK_FIELD_FOUND, 3, "b", "<a <b>", 6},
        {"unterminated", "a <b", PENMARK_FIELD_UNTERMINATED, 0, "", "a <b", 2},
        {"a name of 127 characters", "<" + longestName + ">", PENMARK_FIELD_FOUND, 0, longestName,
         "<" + longestName + ">", 129},
        {"a longer name is plain text", "<" + longName + "> <x>", PENMARK_FIELD_FOUND, 131, "x",
         "<" + longName + "> <x>", 134},
        {"a longer name without more is plain text", "<" + longName + ">", PENMARK_FIELD_NONE, 0, "",
         "<" + longName + ">", 130},
    };
    for (const Case& c : cases) {
        SetText(c.text);
        int32_t referenceStart = 0, position = 0;
        std::string name;
        EXPECT_EQ(doc.FindFieldReference(Body(), &referenceStart, &position, &name), c.result) << c.what;
        EXPECT_EQ(Text(), c.textAfter) << c.what;
        // The search writes referenceStart only when it finds a reference, so the other results
        // have nothing to compare.
        if (c.result == PENMARK_FIELD_FOUND) {
            EXPECT_EQ(referenceStart, c.referenceStart) << c.what;
            EXPECT_EQ(name, c.name) << c.what;
        }
        if (c.result != PENMARK_FIELD_UNTERMINATED) {
            EXPECT_EQ(position, c.position) << c.what;
        }
        EXPECT_EQ(Check(), "") << c.what;
    }
}

TEST_F(MergeFields, ADeletedOpenerMovesASelectionAfterIt) {
    SetText("a << b");
    // The second "<" at 3 is deleted. The end at 5 lies behind it and drops to 4; the start at 1
    // lies before it and stays.
    Select(1, 5);
    int32_t referenceStart = 0, position = 0;
    std::string name;
    ASSERT_EQ(doc.FindFieldReference(Body(), &referenceStart, &position, &name), PENMARK_FIELD_NONE);
    EXPECT_EQ(Selection(), std::make_pair(1, 4));
}

// Resolves every reference of the body as a merge does.
std::string Merge(CPenmarkEngine& doc, TextBlock* body, CPenmarkFieldSource& record) {
    int32_t position = 0, referenceStart = 0;
    std::string name;
    int found;
    // `position` carries the state between the two calls: a find leaves it after the reference,
    // and a substitution moves it to the end of the inserted value, so that value is not searched.
    while ((found = doc.FindFieldReference(body, &referenceStart, &position, &name)) == PENMARK_FIELD_FOUND) {
        if (doc.SubstituteField(&record, body, referenceStart, &position, name) != PENMARK_FIELD_FOUND) {
            return "failed";
        }
    }
    return found == PENMARK_FIELD_NONE ? "done" : "unterminated";
}

TEST_F(MergeFields, ValuesTakeThePlaceOfTheirReferences) {
    CFakeRecord record;
    // "Lines" mixes a CR LF pair, a control byte, a form feed and a lone LF. Its length of 16 is
    // given explicitly and counts each of those bytes.
    record.values = {{"First", "Ann"},
                     {"Last", "Lee"},
                     {"Empty", ""},
                     {"Quoted", "<First>"},
                     {"Lines", std::string("one\r\ntwo\x01\x0c"
                                           "three\n",
                                           16)}};
    struct Case {
        const char* what;
        const char* text;
        const char* merged;
    };
    // In "A\r<Empty>\rB" the reference at 2 goes, leaving a line end on both sides, so one goes
    // too. At the end of the text no line end follows, and the "\r" before the reference stays.
    const Case cases[] = {
        {"two fields", "Dear <First> <Last>,", "Dear Ann Lee,"},
        {"an empty value on a line of its own removes the line", "A\r<Empty>\rB", "A\rB"},
        {"an empty value in the first line", "<Empty>\rB", "B"},
        {"an empty value within a line", "A <Empty> B", "A  B"},
        {"an empty value at the end", "A\r<Empty>", "A\r"},
        {"a value is never read as a reference", "<Quoted>!", "<First>!"},
        {"line ends from outside become paragraph ends, controls go", "<Lines>", "one\rtwo\rthree\r"},
        {"a doubled opener stays plain text", "<<First> <First>", "<First> Ann"},
    };
    for (const Case& c : cases) {
        SetText(c.text);
        EXPECT_EQ(Merge(doc, Body(), record), "done") << c.what;
        EXPECT_EQ(Text(), c.merged) << c.what;
        EXPECT_EQ(Check(), "") << c.what;
    }
}

TEST_F(MergeFields, AValueKeepsTheFormatOfAReferenceThatStartsARun) {
    CFakeRecord record;
    record.values = {{"First", "Ann"}};
    SetText("Dear <First> x");
    const CharFormat bold = WithStyle(STYLE_BOLD);
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 5, 12, CHAR_ALL, &bold, STYLEMODE_SET, FALSE));
    // Selects the "x" behind the reference. Seven characters go and three come in, so both ends
    // must move back by 4.
    Select(13, 14);
    ASSERT_EQ(Merge(doc, Body(), record), "done");
    EXPECT_EQ(Text(), "Dear Ann x");
    // "Ann" fills 5 to 7 in bold; the space at 8 lay outside the formatted range and must stay
    // plain.
    for (int32_t i = 5; i < 8; ++i) EXPECT_EQ(CharFormatAt(doc, i).style, STYLE_BOLD) << i;
    EXPECT_EQ(CharFormatAt(doc, 8).style, 0);
    EXPECT_EQ(Selection(), std::make_pair(9, 10)) << "moved by the net change";
    EXPECT_EQ(Check(), "");
}

TEST_F(MergeFields, ALongValueIsStoredWhole) {
    CFakeRecord record;
    // Longer than a 16-bit length can hold, so a narrowed count anywhere on the way would show in
    // the length or in the closing bracket at 70001.
    record.values = {{"Body", std::string(70000, 'v')}};
    SetText("[<Body>]");
    ASSERT_EQ(Merge(doc, Body(), record), "done");
    EXPECT_EQ(Body()->length, 70002);
    EXPECT_EQ(doc.CharAt(Body(), 70001), ']');
    EXPECT_EQ(Check(), "");
}

TEST_F(MergeFields, AFailedSubstitutionLeavesTheText) {
    CFakeRecord record;
    SetText("Dear <Missing>,");
    EXPECT_EQ(Merge(doc, Body(), record), "failed") << "no value";
    EXPECT_EQ(Text(), "Dear <Missing>,");

    // Now the name has a value, so the substitution gets as far as the insertion, where memory
    // runs out.
    record.values = {{"Missing", std::string(5000, 'v')}};
    WeftFailAllocation(1, true);
    EXPECT_EQ(Merge(doc, Body(), record), "failed") << "no memory";
    WeftFailAllocation(0, false);
    EXPECT_EQ(Text(), "Dear <Missing>,");
    EXPECT_EQ(Check(), "");

    int32_t position = 0;
    // The text has 15 characters, so only 5 remain from 10 while the reference needs 9. The call
    // must return before it touches anything.
    EXPECT_EQ(doc.SubstituteField(&record, Body(), 10, &position, "Missing"), 0) << "a reference past the end";
    EXPECT_EQ(Text(), "Dear <Missing>,");
}

}  // namespace
}  // namespace penmark_testing
