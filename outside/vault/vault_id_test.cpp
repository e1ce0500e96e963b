#include <set>
#include <string>

#include <gtest/gtest.h>

#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"
#include "testkit/manual_clock.h"

namespace {

class FixedGenerator : public CVaultIdGenerator {
public:
    void NextId(char* out) override {
        std::string text = "TEST" + std::to_string(10000000 + count_++);
        std::memcpy(out, text.data(), 12);
    }
    int count_ = 0;
};

TEST(VaultId, NullIdIsTwelveBlanksLikeABlankField) {
    CVaultId id;
    EXPECT_STREQ(id.GetText(), "            ");
    EXPECT_STREQ(CVaultId::s_pszNull, "            ");
    EXPECT_TRUE(id.IsNull());
    EXPECT_TRUE(CVaultId(0).IsNull());
    EXPECT_TRUE(id == CVaultId::s_pszNull);
    // A blank field read from a file is the same value.
    CVaultId blank;
    blank.SetKey("            ");
    EXPECT_EQ(blank, id);
    CVaultId number;
    number.SetNumber(0);
    EXPECT_EQ(number, id);
}

TEST(VaultId, NullTextsAreBlanksOrTheEarlierZeros) {
    const struct {
        const char* text;
        bool null;
    } cases[] = {
        {"            ", true},  {"", true},      {"   ", true},           {"000000000000", true},
        {"00000000000A", false}, {"0000", false}, {"0 0 0 0 0 0 ", false}, {"      X     ", false},
        {"0ABCXYZ12345", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CVaultId::IsNullText(c.text), c.null) << '"' << c.text << '"';
    EXPECT_FALSE(CVaultId::IsNullText(nullptr));
    CVaultId earlier;
    earlier.SetKey("000000000000");
    EXPECT_TRUE(earlier.IsNull());
}

TEST(VaultId, GeneratedIdsAreUniqueBase36AndNeverNull) {
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) {
        CVaultId id(1);
        ASSERT_EQ(std::strlen(id.GetText()), 12u);
        for (char c : std::string(id.GetText())) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << c;
        ASSERT_FALSE(id.IsNull());
        ASSERT_TRUE(seen.insert(id.GetText()).second) << id.GetText();
    }
}

TEST(VaultId, TimePartFollowsTheProcessClock) {
    testkit::ManualClock clock;
    clock.SetUnixSeconds(36);  // "0000010" in seven base-36 digits
    testkit::ScopedManualClock scoped(clock);
    CVaultId first(1);
    EXPECT_EQ(std::string(first.GetText(), 7), "0000010");
    clock.SetUnixSeconds(1767225600);  // 2026-01-01
    CVaultId later(1);
    EXPECT_GT(std::string(later.GetText()), std::string(first.GetText()));
}

TEST(VaultId, GeneratorCanBeReplaced) {
    FixedGenerator generator;
    VaultSetIdGenerator(&generator);
    CVaultId a(1), b(1);
    VaultSetIdGenerator(nullptr);
    EXPECT_STREQ(a.GetText(), "TEST10000000");
    EXPECT_STREQ(b.GetText(), "TEST10000001");
    CVaultId c(1);
    EXPECT_NE(std::string(c.GetText(), 4), "TEST");
}

TEST(VaultId, SetKeyTakesTwelveCharactersAndPadsShortTexts) {
    CVaultId id;
    id.SetKey("ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(id.GetText(), "ABCDEFGHIJKL");
    id.SetKey("XYZ");
    EXPECT_STREQ(id.GetText(), "XYZ         ");
    id.SetKey(nullptr);
    EXPECT_STREQ(id.GetText(), "            ");
    EXPECT_TRUE(id.IsNull());
}

TEST(VaultId, SetNumberGivesZeroPaddedDecimal) {
    CVaultId id;
    id.SetNumber(4294967295u);
    EXPECT_STREQ(id.GetText(), "004294967295");
    id.SetNumber(0);
    EXPECT_TRUE(id.IsNull());
}

TEST(VaultId, HashKeyIsStableFnv1a) {
    CVaultId id;
    id.SetKey("000000000000");
    // FNV-1a of twelve '0' bytes, fixed so stored map orders never move.
    EXPECT_EQ(id.HashKey(), 0x86D8A475u);
    CVaultId other;
    other.SetKey("00000000000A");
    EXPECT_NE(other.HashKey(), id.HashKey());
}

TEST(VaultId, ConvertedRoundTripsAndDiffers) {
    const char* cases[] = {"000000000000", "0ABCXYZ12345", "ZZZZZZZZZZZZ", "0U5QK7RTA0B9", "abc-def_ghiz"};
    for (const char* text : cases) {
        CVaultId id;
        id.SetKey(text);
        CVaultId partner = id.Converted();
        EXPECT_NE(partner, id) << text;
        EXPECT_EQ(partner.Converted(), id) << text;
    }
    CVaultId id;
    id.SetKey("0123456789AZ");
    EXPECT_STREQ(id.Converted().GetText(), "ZYXWVUTSRQP0");
}

TEST(VaultId, ComparisonsAndArrays) {
    CVaultId a, b;
    a.SetKey("AAAAAAAAAAAA");
    b.SetKey("AAAAAAAAAAAB");
    EXPECT_LT(a, b);
    EXPECT_TRUE(a == "AAAAAAAAAAAA");
    EXPECT_FALSE(a == "AAAAAAAAAAA");  // a shorter text differs
    CVaultIdArray ids;
    ids.Add(a);
    ids.Add(b);
    CVaultIdArray copy;
    copy = ids;
    EXPECT_EQ(copy, ids);
    EXPECT_EQ(copy.Find("AAAAAAAAAAAB"), 1);
    EXPECT_EQ(copy.Find(CVaultId()), -1);
    copy.RemoveAt(0);
    EXPECT_EQ(copy.GetSize(), 1);
    EXPECT_EQ(copy[0], b);
}

}  // namespace

#include "mfc/exceptions.h"
#include "mfc/file.h"
#include "outside/vault/vault_archive.h"

namespace {

TEST(VaultIdArchive, IdsAndListsRoundTripWithFixedBytes) {
    CMemFile file;
    CVaultId id;
    id.SetKey("0ABCXYZ12345");
    CVaultIdArray ids;
    ids.Add(id);
    ids.Add(CVaultId());
    CVaultFieldList fields;
    fields.Add(25);
    fields.Add(-1);
    {
        CArchive ar(&file, CArchive::store);
        VaultWriteId(ar, id);
        VaultWriteIdArray(ar, ids);
        VaultWriteNumbers(ar, fields);
        ar.Close();
    }
    const std::string expected = std::string("0ABCXYZ12345") + std::string("\x02\x00", 2) + "0ABCXYZ12345" +
                                 "            " + std::string("\x02\x00\x19\x00\x00\x00\xFF\xFF\xFF\xFF", 10);
    ASSERT_EQ(file.GetLength(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), expected.size()), expected);

    file.SeekToBegin();
    CArchive in(&file, CArchive::load);
    CVaultId readId;
    CVaultIdArray readIds;
    CVaultFieldList readFields;
    VaultReadId(in, readId);
    VaultReadIdArray(in, readIds);
    VaultReadNumbers(in, readFields);
    EXPECT_EQ(readId, id);
    EXPECT_EQ(readIds, ids);
    EXPECT_EQ(readFields, fields);
    EXPECT_THROW(VaultReadId(in, readId), CArchiveException);
}

}  // namespace
