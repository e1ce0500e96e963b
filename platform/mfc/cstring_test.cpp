// The framework string: pieces, searching, trimming, case, formatting, buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "mfc/cstring.h"

namespace {

TEST(CString, PiecesClampToTheText) {
    const CString s("abcdef");
    struct Case {
        CString got;
        const char* want;
    };
    // Mid(-3, 2) moves the start to 0 but keeps the count of 2, so it gives "ab" and not an empty
    // piece.
    const Case cases[] = {
        {s.Mid(2), "cdef"},
        {s.Mid(2, 2), "cd"},
        {s.Mid(4, 99), "ef"},
        {s.Mid(9), ""},
        {s.Mid(-3, 2), "ab"},
        {s.Left(3), "abc"},
        {s.Left(99), "abcdef"},
        {s.Left(-1), ""},
        {s.Right(2), "ef"},
        {s.Right(99), "abcdef"},
        {s.Right(0), ""},
        {s.SpanIncluding("abx"), "ab"},
        {s.SpanExcluding("dz"), "abc"},
        {s.SpanExcluding(""), "abcdef"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CString, Searching) {
    const CString s("a.b.c");
    EXPECT_EQ(s.Find('.'), 1);
    // Starting at 2 passes over the dot at 1, and the answer still counts from the beginning of
    // the text.
    EXPECT_EQ(s.Find('.', 2), 3);
    EXPECT_EQ(s.Find("b.c"), 2);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.Find("c", 99), -1);
    EXPECT_EQ(s.ReverseFind('.'), 3);
    // The earliest position in the text wins, not the order within the set: 'b' at 2 comes before
    // 'c' at 4.
    EXPECT_EQ(s.FindOneOf("cb"), 2);
    EXPECT_EQ(s.FindOneOf(""), -1);
}

TEST(CString, Trimming) {
    CString s(" \t x y \r\n");
    s.TrimLeft();
    EXPECT_EQ(s, "x y \r\n");
    s.TrimRight();
    EXPECT_EQ(s, "x y");
    CString z("00120");
    z.TrimLeft('0');
    EXPECT_EQ(z, "120");
    // The set's order does not matter: '0' goes first, then '2', and '1' stops the trimming.
    z.TrimRight("02");
    EXPECT_EQ(z, "1");
    CString blank("   ");
    blank.Trim();
    EXPECT_TRUE(blank.IsEmpty());
}

TEST(CString, Windows1252Case) {
    // a-z, à..þ (not ÷), š œ ž ÿ map to their capitals; ß and other bytes stay.
    CString s(
        "az\xE0\xE9\xF7\xFE\xFF\x9A\x9C\x9E\xDF"
        "1");
    s.MakeUpper();
    EXPECT_EQ(s,
              "AZ\xC0\xC9\xF7\xDE\x9F\x8A\x8C\x8E\xDF"
              "1");
    // Going back down must restore the first text byte for byte, which shows that the two mappings
    // are inverses.
    s.MakeLower();
    EXPECT_EQ(s,
              "az\xE0\xE9\xF7\xFE\xFF\x9A\x9C\x9E\xDF"
              "1");
    // The literals are split because "c" is a hex digit and would otherwise be read as part of the
    // \xC9 escape.
    EXPECT_EQ(CString("\xC9"
                      "cole")
                  .CompareNoCase("\xE9"
                                 "COLE"),
              0);
    EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
}

TEST(CString, ComparisonIsByUnsignedBytes) {
    EXPECT_LT(CString("a"), CString("\xE9"));  // 0xE9 sorts after 'a'
    EXPECT_LT(CString("ab"), "abc");
    EXPECT_GT("b", CString("abc"));
    EXPECT_EQ(CString("x").Compare("x"), 0);
    EXPECT_TRUE(CString() == "");
    EXPECT_TRUE(CString("a") != "b");
}

TEST(CString, EditingAndConcatenation) {
    CString s("a-b-c");
    EXPECT_EQ(s.Replace('-', '+'), 2);
    EXPECT_EQ(s.Replace("+", "::"), 2);
    EXPECT_EQ(s, "a::b::c");
    // Removing the four colons leaves "abc"; the next three edits make "a_bc", "a_bc!" and finally
    // "bc!".
    EXPECT_EQ(s.Remove(':'), 4);
    s.Insert(1, '_');
    s.Insert(99, "!");
    s.Delete(0, 2);
    EXPECT_EQ(s, "bc!");
    CString t = "x" + s + 'y' + CString('z', 3);
    EXPECT_EQ(t, "xbc!yzzz");
    t += '.';
    t += ".";
    // Eight characters from the concatenation plus the two dots.
    EXPECT_EQ(t.GetLength(), 10);
    EXPECT_EQ(CString(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(CString("abc", 2), "ab");
}

TEST(CString, Format) {
    CString s;
    s.Format("LOCK_RECORD:%d:%d", 2, 17);
    EXPECT_EQ(s, "LOCK_RECORD:2:17");
    s.Format("%s-%05.1f", "n", 2.25);
    // 2.25 lies exactly between two candidates and rounds to the even digit, 2.2; the width of 5
    // is filled with zeros.
    EXPECT_EQ(s, "n-002.2");
    // Long enough to show that formatting has no fixed limit on its result.
    std::string big(5000, 'b');
    s.Format("%s!", big.c_str());
    EXPECT_EQ(s.GetLength(), 5001);
}

TEST(CString, BufferAccess) {
    CString s("abc");
    char* p = s.GetBuffer(255);
    // A zero byte in the middle is where ReleaseBuffer without a length ends the text.
    p[1] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s, "a");
    p = s.GetBuffer(10);
    std::memcpy(p, "12345", 5);
    // No terminator was written, so the explicit length decides, and the '5' is dropped.
    s.ReleaseBuffer(4);
    EXPECT_EQ(s, "1234");
    p = s.GetBufferSetLength(2);
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_EQ(p[0], '1');
    EXPECT_EQ(s[1], '2');
    s.SetAt(0, 'Z');
    EXPECT_EQ(s, "Z2");
    EXPECT_THROW(s.GetAt(2), std::out_of_range);
}

}  // namespace
