// Archive byte forms against literal bytes, and loading past the end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mfc/archive.h"
#include "mfc/collections.h"
#include "mfc/file.h"

namespace {

using Bytes = std::vector<BYTE>;

// Stores through an archive into a memory file and hands back the bytes.
template <class F>
Bytes Store(F&& write, int bufferSize = 4096) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store, bufferSize);
        write(ar);
        ar.Close();
    }
    Bytes out(file.GetLength());
    file.SeekToBegin();
    file.Read(out.data(), static_cast<UINT>(out.size()));
    return out;
}

TEST(ArchiveBytes, IntegersLeastSignificantFirst) {
    Bytes b = Store([](CArchive& ar) {
        ar << static_cast<DWORD>(0x12345678u) << static_cast<LONG>(-2) << static_cast<WORD>(0xABCD)
           << static_cast<BYTE>(7) << 301;
    });
    EXPECT_EQ(b, (Bytes{0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xCD, 0xAB, 0x07, 0x2D, 0x01, 0x00, 0x00}));
}

struct TextCase {
    size_t length;
    Bytes prefix;
};

TEST(ArchiveBytes, TextLengthPrefixes) {
    const TextCase cases[] = {
        {0, {0x00}},
        {3, {0x03}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {300, {0xFF, 0x2C, 0x01}},
        {65534, {0xFF, 0xFE, 0xFF}},
        {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'x');
        for (size_t i = 0; i < c.length; ++i) text[i] = static_cast<char>('a' + i % 26);
        Bytes b = Store([&](CArchive& ar) { ar << CString(text); });
        Bytes want = c.prefix;
        want.insert(want.end(), text.begin(), text.end());
        EXPECT_EQ(b, want);

        CMemFile file(b.data(), static_cast<UINT>(b.size()));
        CArchive ar(&file, CArchive::load);
        CString back;
        ar >> back;
        EXPECT_EQ(back.str(), text);
    }
}

TEST(ArchiveBytes, ShortTextLiteral) {
    Bytes b = Store([](CArchive& ar) { ar << CString("CONTACT SCHEMA"); });
    EXPECT_EQ(b, (Bytes{14, 'C', 'O', 'N', 'T', 'A', 'C', 'T', ' ', 'S', 'C', 'H', 'E', 'M', 'A'}));
}

TEST(ArchiveBytes, CountForms) {
    const std::pair<DWORD, Bytes> cases[] = {
        {0, {0x00, 0x00}},
        {17, {0x11, 0x00}},
        {0xFFFE, {0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {0x12345, {0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00}},
    };
    for (const auto& [count, bytes] : cases) {
        SCOPED_TRACE(count);
        const DWORD written = count;  // clang 14 cannot capture a structured binding
        EXPECT_EQ(Store([&](CArchive& ar) { ar.WriteCount(written); }), bytes);
        Bytes copy = bytes;
        CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
        CArchive ar(&file, CArchive::load);
        EXPECT_EQ(ar.ReadCount(), count);
    }
}

TEST(ArchiveBytes, MapOfDWordsIsCountThenPairs) {
    CMap<DWORD, DWORD, DWORD, DWORD> map;
    map.SetAt(5, 0x0A0B0C0D);
    Bytes b = Store([&](CArchive& ar) { map.Serialize(ar); });
    EXPECT_EQ(b, (Bytes{0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0D, 0x0C, 0x0B, 0x0A}));
}

TEST(ArchiveBytes, LargeMapCountUsesLongForm) {
    CMap<DWORD, DWORD, DWORD, DWORD> map;
    for (DWORD k = 0; k < 0x10000; ++k) map.SetAt(k, k);
    Bytes b = Store([&](CArchive& ar) { map.Serialize(ar); });
    ASSERT_EQ(b.size(), 6u + 8u * 0x10000);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}));

    CMemFile file(b.data(), static_cast<UINT>(b.size()));
    CArchive ar(&file, CArchive::load);
    CMap<DWORD, DWORD, DWORD, DWORD> back;
    back.Serialize(ar);
    ASSERT_EQ(back.GetCount(), 0x10000);
    DWORD v = 0;
    ASSERT_TRUE(back.Lookup(0xFFFF, v));
    EXPECT_EQ(v, 0xFFFFu);
}

TEST(ArchiveBytes, SmallBufferGivesSameBytes) {
    auto write = [](CArchive& ar) {
        for (int i = 0; i < 100; ++i) ar << CString(std::string(static_cast<size_t>(i * 7), 'q')) << i;
    };
    EXPECT_EQ(Store(write, 128), Store(write, 4096));
}

TEST(ArchiveLoad, PastTheEndThrowsEndOfFile) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::function<void(CArchive&)> read;
    };
    const Case cases[] = {
        {"empty long",
         {},
         [](CArchive& ar) {
             DWORD v;
             ar >> v;
         }},
        {"short long",
         {1, 2, 3},
         [](CArchive& ar) {
             DWORD v;
             ar >> v;
         }},
        {"text shorter than its length",
         {5, 'a', 'b'},
         [](CArchive& ar) {
             CString s;
             ar >> s;
         }},
        {"text missing its 16-bit length",
         {0xFF, 0x01},
         [](CArchive& ar) {
             CString s;
             ar >> s;
         }},
        {"long text missing its 32-bit length",
         {0xFF, 0xFF, 0xFF, 0x01},
         [](CArchive& ar) {
             CString s;
             ar >> s;
         }},
        {"huge text length",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},
         [](CArchive& ar) {
             CString s;
             ar >> s;
         }},
        {"count missing", {0x01}, [](CArchive& ar) { ar.ReadCount(); }},
        {"long count missing", {0xFF, 0xFF, 0x01}, [](CArchive& ar) { ar.ReadCount(); }},
        {"map shorter than its count",
         {0x02, 0x00, 1, 0, 0, 0, 2, 0, 0, 0},
         [](CArchive& ar) {
             CMap<DWORD, DWORD, DWORD, DWORD> m;
             m.Serialize(ar);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes copy = c.bytes;
        CMemFile file(copy.empty() ? nullptr : copy.data(), static_cast<UINT>(copy.size()));
        CArchive ar(&file, CArchive::load);
        try {
            c.read(ar);
            ADD_FAILURE() << "no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
    }
}

TEST(ArchiveLoad, ReadsEverythingThatWasStored) {
    Bytes b = Store([](CArchive& ar) {
        ar << CString("version") << 301 << static_cast<short>(-5) << 2.5 << static_cast<float>(1.25);
    });
    CMemFile file(b.data(), static_cast<UINT>(b.size()));
    CArchive ar(&file, CArchive::load);
    CString s;
    int n;
    short sh;
    double d;
    float f;
    ar >> s >> n >> sh >> d >> f;
    EXPECT_EQ(s, "version");
    EXPECT_EQ(n, 301);
    EXPECT_EQ(sh, -5);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(f, 1.25f);
    BYTE extra;
    EXPECT_EQ(ar.Read(&extra, 1), 0u);
}

TEST(ArchiveMode, WrongDirectionThrows) {
    CMemFile file;
    CArchive store(&file, CArchive::store);
    int v = 0;
    try {
        store >> v;
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
    }
    CArchive load(&file, CArchive::load);
    try {
        load << v;
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
    }
}

TEST(ArchiveStore, DestructorFlushesUnlessClosed) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << 7;
    }
    EXPECT_EQ(file.GetLength(), 4u);
    CMemFile quiet;
    {
        CArchive ar(&quiet, CArchive::store | CArchive::bNoFlushOnDelete);
        ar << 7;
    }
    EXPECT_EQ(quiet.GetLength(), 0u);
}

}  // namespace
