// Numbers from texts, byte order, buffers, time values, phones, pools and the
// system kind.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "win32/timers.h"

namespace {

TEST(BedrockTextToLong, DecimalReadingTable) {
    struct Case {
        const char* text;
        int length;
        LONG want;
    };
    const Case cases[] = {
        {"", -1, 0},
        {"   ", -1, 0},
        {"abc", -1, 0},
        {"-", -1, 0},
        {"+", -1, 0},
        {"0", -1, 0},
        {"42", -1, 42},
        {"   42", -1, 42},
        {"\t\r\n 7", -1, 7},
        {"+15", -1, 15},
        {"-15", -1, -15},
        {"- 15", -1, 0},  // the sign must touch the digits
        {"12abc", -1, 12},
        {"12 34", -1, 12},
        {"3.99", -1, 3},  // no rounding: the point ends the number
        {"010", -1, 10},  // leading zeros are decimal, not octal
        {"0x1F", -1, 0},  // no hexadecimal
        {"1e3", -1, 1},
        {"--5", -1, 0},
        {"2147483647", -1, 2147483647},
        {"2147483648", -1, INT32_MAX},
        {"99999999999999999999", -1, INT32_MAX},
        {"-2147483648", -1, INT32_MIN},
        {"-99999999999", -1, INT32_MIN},
        {"123456", 3, 123},  // a fixed-width field: only its bytes count
        {"  99", 2, 0},
        {"20261221", 4, 2026},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BedrockTextToLong(c.text, c.length), c.want);
    }
    EXPECT_EQ(BedrockTextToLong(nullptr), 0);
    const char field[4] = {'1', '2', '\0', '5'};  // a zero inside the width ends the text
    EXPECT_EQ(BedrockTextToLong(field, 4), 12);
}

TEST(BedrockLong, LeastSignificantByteFirst) {
    BYTE b[4];
    BedrockPutLong(b, 0x12345678);
    EXPECT_EQ(std::vector<BYTE>(b, b + 4), (std::vector<BYTE>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(BedrockGetLong(b), 0x12345678);
    BedrockPutLong(b, -2);
    EXPECT_EQ(std::vector<BYTE>(b, b + 4), (std::vector<BYTE>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(BedrockGetLong(b), -2);
    const BYTE odd[5] = {0, 1, 0, 0, 0};  // no alignment needed
    EXPECT_EQ(BedrockGetLong(odd + 1), 1);
}

TEST(BedrockSystem, KindIsOne) { EXPECT_EQ(BedrockGetSystemKind(), 1); }

std::string KindAndDelivery() {
    const bool polled = win32::GetTimerDelivery() == win32::TimerDelivery::Polled;
    return std::to_string(BedrockGetSystemKind()) + (polled ? " polled" : " thread");
}

TEST(BedrockSystem, SetKindSetsTheTimerDeliveryWithIt) {
    struct Case {
        int kind;
        const char* want;
    };
    const Case cases[] = {{2, "2 thread"}, {3, "3 thread"}, {1, "1 polled"}, {2, "2 thread"},
                          {0, "1 polled"}, {4, "1 polled"}, {-2, "1 polled"}};
    int before = BedrockGetSystemKind();
    for (const Case& c : cases) {
        EXPECT_EQ(BedrockSetSystemKind(c.kind), before) << c.kind;
        EXPECT_EQ(KindAndDelivery(), c.want) << c.kind;
        before = BedrockGetSystemKind();
    }
    BedrockSetSystemKind(1);
}

TEST(BedrockSystem, KindComesFromTheEnvironmentWhenTheLibraryLoads) {
    struct Case {
        const char* value;  // null: no variable
        const char* want;
    };
    const Case cases[] = {{nullptr, "1 polled"}, {"", "1 polled"},   {"1", "1 polled"},
                          {"2", "2 thread"},     {"3", "3 thread"},  {"0", "1 polled"},
                          {"4", "1 polled"},     {"2x", "1 polled"}, {"x", "1 polled"}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("COMPANION_SYSTEM_KIND", c.value, 1);
        else
            unsetenv("COMPANION_SYSTEM_KIND");
        testkit::ChildProcess child(testkit::BinaryPath("bedrock_child"));
        EXPECT_EQ(child.Send("kind"), c.want) << (c.value ? c.value : "(none)");
        // Read once: a later change of the variable changes nothing.
        EXPECT_EQ(child.Send("setenv 3"), "ok");
        EXPECT_EQ(child.Send("kind"), c.want) << (c.value ? c.value : "(none)");
    }
    unsetenv("COMPANION_SYSTEM_KIND");
}

TEST(BedrockBuffer, LengthSizeAndAppends) {
    CBedrockBuffer b;
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_EQ(b.GetData(), nullptr);
    b += "abc";
    b.AppendChar('d');
    b.Append("\0e", 2);
    ASSERT_EQ(b.GetLength(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetData()), 6), std::string("abcd\0e", 6));
    EXPECT_EQ(b.GetData()[6], 0);  // a zero follows the contents

    b.Truncate(2);
    EXPECT_EQ(b.GetLength(), 2u);
    UINT room = b.GetSize();
    EXPECT_GE(room, 6u);
    b.Truncate(10);  // never lengthens
    EXPECT_EQ(b.GetLength(), 2u);

    b.SetLength(5);  // grows with zeros
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetData()), 5), std::string("ab\0\0\0", 5));
    b.SetSize(1000);
    EXPECT_GE(b.GetSize(), 1000u);
    EXPECT_EQ(b.GetLength(), 5u);
    b.SetSize(3);  // does not give room back but cuts the length
    EXPECT_EQ(b.GetLength(), 3u);
    b.SetLength(0);
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_EQ(b.GetSize(), 0u);
}

TEST(BedrockBuffer, SetDataCopiesAndCopiesAreDeep) {
    CBedrockBuffer a;
    a.SetData("hello", 5);
    CBedrockBuffer b(a);
    a.SetData("xy", 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetData())), "hello");
    b = a;
    EXPECT_EQ(b.GetLength(), 2u);
    b.Append(b.GetData(), b.GetLength());  // a piece of itself
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetData())), "xyxy");
    b.SetData(b.GetData() + 2, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetData())), "xy");
    b.SetData(nullptr, 0);
    EXPECT_TRUE(b.IsEmpty());
}

std::vector<BYTE> Stored(CBedrockBuffer& b) {
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        b.Serialize(ar);
    }
    std::vector<BYTE> out(f.GetLength());
    f.SeekToBegin();
    f.Read(out.data(), static_cast<UINT>(out.size()));
    return out;
}

TEST(BedrockBuffer, ArchiveFormIsLengthThenBytes) {
    CBedrockBuffer b;
    EXPECT_EQ(Stored(b), (std::vector<BYTE>{0, 0, 0, 0}));
    b.SetData("A\0B", 3);
    std::vector<BYTE> bytes = Stored(b);
    EXPECT_EQ(bytes, (std::vector<BYTE>{3, 0, 0, 0, 'A', 0, 'B'}));

    bytes.push_back(0x99);  // whatever follows is left for the next item
    CBedrockBuffer whole;
    whole.SetData(bytes.data(), static_cast<UINT>(bytes.size()));
    CBedrockMemFile f(whole);
    CArchive ar(&f, CArchive::load);
    CBedrockBuffer back;
    back.Serialize(ar);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetData()), back.GetLength()), std::string("A\0B", 3));
    BYTE next = 0;
    ar >> next;
    EXPECT_EQ(next, 0x99);
}

TEST(BedrockBuffer, LoadPastTheEndFails) {
    const std::vector<BYTE> cases[] = {{5, 0, 0, 0, 'a'}, {0xFF, 0xFF, 0xFF, 0x7F}, {1, 0}};
    for (const auto& bytes : cases) {
        CBedrockBuffer whole;
        whole.SetData(bytes.data(), static_cast<UINT>(bytes.size()));
        CBedrockMemFile f(whole);
        CArchive ar(&f, CArchive::load);
        CBedrockBuffer back;
        EXPECT_THROW(back.Serialize(ar), CArchiveException);
    }
}

TEST(BedrockMemFile, ReadsTheBufferAndRefusesWrites) {
    CBedrockBuffer b;
    b += "0123456789";
    CBedrockMemFile f(b);
    EXPECT_EQ(f.GetLength(), 10u);
    char out[4] = {};
    f.Seek(-3, CFile::end);
    EXPECT_EQ(f.Read(out, 4), 3u);
    EXPECT_STREQ(out, "789");
    EXPECT_THROW(f.Write("x", 1), CFileException);
    CBedrockBuffer empty;
    CBedrockMemFile e(empty);
    EXPECT_EQ(e.Read(out, 1), 0u);
}

TEST(BedrockTime, CurrentTimeFollowsTheClock) {
    testkit::ManualClock clock(1000, 1'700'000'000);
    testkit::ScopedManualClock scoped(clock);
    CBedrockTime t0 = BedrockGetCurrentTime();
    EXPECT_EQ(t0.GetValue(), 1'700'000'000u);
    clock.AdvanceSeconds(5);
    CBedrockTime t1 = BedrockGetCurrentTime();
    EXPECT_EQ(t1.GetValue(), 1'700'000'005u);
    EXPECT_TRUE(t1 > t0);
    EXPECT_TRUE(t1 >= t0);
    EXPECT_TRUE(t0 < t1);
    EXPECT_TRUE(t0 == CBedrockTime(1'700'000'000u));
    // Unsigned: times after 2038 still order after earlier ones.
    EXPECT_TRUE(CBedrockTime(0x80000001u) > CBedrockTime(0x7FFFFFFFu));
    clock.SetUnixSeconds(-5);
    EXPECT_EQ(BedrockGetCurrentTime().GetValue(), 0u);
    clock.SetUnixSeconds(0x1'0000'0005ll);
    EXPECT_EQ(BedrockGetCurrentTime().GetValue(), 0xFFFFFFFFu);
}

TEST(BedrockPhone, KeepsTextWithoutTrailingBlanks) {
    CBedrockPhone p;
    EXPECT_TRUE(p.IsEmpty());
    p.SetNumber("(555) 123-4567      ");
    EXPECT_EQ(p.GetNumber(), "(555) 123-4567");
    EXPECT_EQ(p.GetNumber(1), p.GetNumber());
    p.SetNumber(nullptr);
    EXPECT_TRUE(p.IsEmpty());
}

TEST(BedrockPool, CopiesStayUntilEmptied) {
    CBedrockPool pool;
    std::string source = "user one";
    const char* a = pool.Add(source.c_str());
    source = "changed";
    std::vector<const char*> more;
    for (int i = 0; i < 1000; ++i) more.push_back(pool.Add("x"));
    const char* b = pool.Add("abcdef", 3);
    EXPECT_STREQ(a, "user one");  // still valid after many additions
    EXPECT_STREQ(b, "abc");
    EXPECT_EQ(pool.GetCount(), 1002);
    pool.Empty();
    EXPECT_EQ(pool.GetCount(), 0);
}

TEST(BedrockTexts, PlaceholdersAreReplacedEverywhere) {
    CString t = "$u cannot open $r; ask $u.";
    EXPECT_EQ(BedrockSubstitute(t, "$u", "Ann"), 2);
    EXPECT_EQ(std::string(t), "Ann cannot open $r; ask Ann.");
    EXPECT_EQ(BedrockSubstitute(t, "$s", "x"), 0);
    EXPECT_EQ(BedrockSubstitute(t, "$r", nullptr), 1);
    EXPECT_EQ(std::string(t), "Ann cannot open ; ask Ann.");
}

TEST(BedrockTexts, InitialCapitalsRaiseTheFirstLetterOfEachWord) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"john smith", "John Smith"},
        {"mcDonald o'neil", "McDonald O'neil"},
        {"anne-marie  \xe9mile", "Anne-Marie  \xc9mile"},
        {"3rd street", "3rd Street"},
        {"", ""},
    };
    for (const Case& c : cases) {
        CString t = c.in;
        BedrockMakeInitialCaps(t);
        EXPECT_EQ(std::string(t), c.out) << c.in;
    }
}

TEST(BedrockTime, ArchiveFormIsFourBytesLowFirst) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << CBedrockTimeStamp(0x11223344u);
    }
    ASSERT_EQ(file.GetLength(), 4u);
    BYTE bytes[4];
    file.SeekToBegin();
    file.Read(bytes, 4);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[3], 0x11);
    file.SeekToBegin();
    CArchive in(&file, CArchive::load);
    CBedrockTimeStamp t;
    in >> t;
    EXPECT_EQ(t.GetValue(), 0x11223344u);
    EXPECT_THROW(in >> t, CArchiveException);
}

}  // namespace
