// Expressions, the collation and the sort object.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "index_test_support.h"
#include "xbase/collation.h"
#include "xbase/engine.h"
#include "xbase/expr.h"
#include "xbase/sort.h"

namespace xbase {
namespace {

using testing::MemorySource;

class ExprTest : public ::testing::Test {
protected:
    ExprTest()
        : source({{"NAME", 'C', 10},
                  {"CITY", 'C', 6},
                  {"PUB_STATUS", 'N', 1},
                  {"AMOUNT", 'N', 8, 2},
                  {"TYPE", 'C', 1},
                  {"TDURATION", 'N', 6}}) {
        rec = source.Blank();
        source.Set(rec, "NAME", "smith");
        source.Set(rec, "CITY", "Z\xfcrich");
        source.Set(rec, "PUB_STATUS", "2");
        source.Set(rec, "AMOUNT", "-12.5");
        source.Set(rec, "TYPE", "0");
        source.Set(rec, "TDURATION", "1441");
    }
    void TearDown() override { SetCollation(Collation::Identity()); }
    std::string Text(const std::string& e) {
        int error = 0;
        auto x = Expression::Compile(e, source.layout(), &error);
        EXPECT_TRUE(x) << e << " error " << error;
        if (!x) return "<error>";
        EXPECT_EQ(x->type(), ExprType::kText) << e;
        const std::string out = x->EvaluateText(rec.data());
        EXPECT_EQ(out.size(), x->length()) << e;
        return out;
    }
    bool Logical(const std::string& e) {
        auto x = Expression::Compile(e, source.layout());
        EXPECT_TRUE(x) << e;
        return x && x->EvaluateLogical(rec.data());
    }
    MemorySource source;
    std::vector<uint8_t> rec;
};

TEST_F(ExprTest, TextResults) {
    SetCollation(testing::MixedCollation());
    const struct {
        const char* expr;
        std::string want;
    } cases[] = {
        {"NAME", "smith     "},
        {"name", "smith     "},
        {"UPPER(NAME)", "SMITH     "},
        {"UPPER(CITY)", "Z\xdcRICH"},  // through the collation's table
        {"SUBSTR(NAME,2,3)", "mit"},
        {"SUBSTR(NAME,1,70)", "smith     "},  // cut to what the field holds
        {"SUBSTR(NAME,9)", "  "},
        {"SUBSTR(UPPER(NAME),2,3)", "MIT"},  // of a text made first
        {"STR(PUB_STATUS,1,0)", "2"},
        {"STR(PUB_STATUS,3)", "  2"},
        {"STR(AMOUNT,8,2)", "  -12.50"},
        {"STR(AMOUNT,3,0)", "-13"},
        {"STR(TDURATION,2,0)", "41"},  // cut on the left
        {"NAME+CITY", std::string("smith     Z\xfcrich")},
        {"NAME-CITY", std::string("smithZ\xfcrich     ")},
        {"NAME -'\x1F'- CITY", std::string("smith\x1FZ\xfcrich     ")},
        {"UPPER(SUBSTR(NAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-TYPE", std::string("SMITH\x1F"
                                                                                 "20     ")},
        {"'ab'+\"cd\"", "abcd"},
        {"(NAME)", "smith     "},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.expr), c.want) << c.expr;
}

TEST_F(ExprTest, LogicalResults) {
    EXPECT_TRUE(Logical(".NOT.DELETED()"));
    EXPECT_FALSE(Logical("DELETED()"));
    EXPECT_TRUE(Logical(".NOT.DELETED().AND.PUB_STATUS>1"));
    EXPECT_TRUE(Logical(".NOT.DELETED().AND.TDURATION>1440"));
    EXPECT_FALSE(Logical("TDURATION<1440"));
    EXPECT_TRUE(Logical(".NOT.DELETED().AND.TYPE='0'"));
    EXPECT_FALSE(Logical("TYPE='1'"));
    EXPECT_TRUE(Logical("NAME='smi'"));  // a text equals any text it begins
    EXPECT_FALSE(Logical("NAME='smx'"));
    EXPECT_TRUE(Logical("NAME<'t'"));
    EXPECT_TRUE(Logical(".not. .not. NAME>'a'"));
    rec[0] = '*';
    EXPECT_TRUE(Logical("DELETED()"));
    EXPECT_FALSE(Logical(".NOT.DELETED().AND.PUB_STATUS>1"));
}

TEST_F(ExprTest, ErrorsAreCodesNotCrashes) {
    const struct {
        const char* expr;
        int code;
    } cases[] = {
        {"", kExprErrorSyntax},
        {"NOPE", kExprErrorUnknownField},
        {"UPPER(NOPE)", kExprErrorUnknownField},
        {"UPPER(NAME", kExprErrorSyntax},
        {"NAME+", kExprErrorSyntax},
        {"'open", kExprErrorSyntax},
        {"NAME+PUB_STATUS", kExprErrorType},
        {"UPPER(PUB_STATUS)", kExprErrorType},
        {"STR(NAME,1,0)", kExprErrorType},
        {"SUBSTR(NAME,0,2)", kExprErrorSyntax},
        {"SUBSTR(NAME,PUB_STATUS,2)", kExprErrorType},
        {".NOT.NAME", kExprErrorType},
        {"NAME.AND.DELETED()", kExprErrorType},
        {"NAME>1", kExprErrorType},
        {"FOO(NAME)", kExprErrorSyntax},
        {".OR.", kExprErrorSyntax},
        {"NAME NAME", kExprErrorSyntax},
        {"#", kExprErrorSyntax},
    };
    for (const auto& c : cases) {
        int error = 0;
        EXPECT_EQ(Expression::Compile(c.expr, source.layout(), &error), nullptr) << c.expr;
        EXPECT_EQ(error, c.code) << c.expr;
    }
    std::string deep(5000, '(');
    int error = 0;
    EXPECT_EQ(Expression::Compile(deep + "NAME" + std::string(5000, ')'), source.layout(), &error), nullptr);
    EXPECT_EQ(error, kExprErrorSyntax);
}

TEST_F(ExprTest, NumberKeysSortLikeNumbers) {
    const double values[] = {-1e9, -12.5, -1, -0.25, 0, 0.25, 1, 2, 12.5, 1e9};
    for (size_t i = 0; i + 1 < std::size(values); ++i) {
        char a[8], b[8];
        NumberToKey(values[i], a);
        NumberToKey(values[i + 1], b);
        EXPECT_LT(std::memcmp(a, b, 8), 0) << values[i];
    }
    auto x = Expression::Compile("AMOUNT", source.layout());
    ASSERT_TRUE(x);
    EXPECT_EQ(x->type(), ExprType::kNumber);
    EXPECT_EQ(x->length(), 8u);
    EXPECT_DOUBLE_EQ(x->EvaluateNumber(rec.data()), -12.5);
}

TEST(CollationTest, RanksUpperAndTotalOrder) {
    Collation c = Collation::Identity();
    c.rank['b'] = c.rank['a'];  // two bytes of one rank still have an order
    SetCollation(c);
    EXPECT_EQ(CompareKeyBytes("a", "b", 1), -1);
    EXPECT_EQ(CompareKeyBytes("b", "a", 1), 1);
    EXPECT_EQ(CompareKeyTexts("AB", "ABC"), -1);
    EXPECT_EQ(CompareKeyTexts("ABC", "AB"), 1);
    EXPECT_EQ(CompareKeyTexts("AB", "AB"), 0);
    SetCollation(testing::MixedCollation());
    EXPECT_EQ(CompareKeyBytes("\x1F", " ", 1), -1);
    EXPECT_EQ(CompareKeyBytes("\x1F", "\x01", 1), -1);
    EXPECT_EQ(CompareKeyBytes("a", "B", 1), -1);
    EXPECT_EQ(CompareKeyBytes("A", "b", 1), -1);
    char text[] = "abc\xe9";
    UpperInPlace(text, 4);
    EXPECT_STREQ(text, "ABC\xc9");
    SetCollation(Collation::Identity());
}

TEST(SortTest, InMemoryAndSpilledGiveTheSameOrder) {
    std::mt19937 rng(9);
    const size_t key_length = 20;
    std::vector<std::pair<std::string, uint32_t>> input;
    for (uint32_t r = 1; r <= 20000; ++r) {
        std::string k(key_length, ' ');
        for (size_t i = 0; i < 3; ++i) k[i] = static_cast<char>('a' + rng() % 5);
        input.emplace_back(k, r);
    }
    std::shuffle(input.begin(), input.end(), rng);
    // Descending by key, through the caller's comparison; ties by record number.
    auto compare = [&](const uint8_t* a, const uint8_t* b) { return -std::memcmp(a, b, key_length); };
    auto want = input;
    std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second < b.second;
    });
    // All in memory; many runs; and one key per run (the smallest allowance).
    for (size_t memory : {size_t{64} << 20, size_t{4096}, size_t{24}}) {
        if (memory == 24) {
            input.resize(3000);
            want = input;
            std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
                if (a.first != b.first) return a.first > b.first;
                return a.second < b.second;
            });
        }
        Sorter sorter(key_length, compare, memory);
        for (const auto& [k, r] : input) ASSERT_EQ(sorter.Put(k.data(), r), 0);
        ASSERT_EQ(sorter.GetInit(), 0);
        if (memory < 10000) {
            EXPECT_GT(sorter.runs(), 1u);
        }
        const uint8_t* key;
        uint32_t recno;
        size_t i = 0;
        while (sorter.Get(&key, &recno) == 1) {
            ASSERT_LT(i, want.size());
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(key), key_length), want[i].first) << memory << " " << i;
            ASSERT_EQ(recno, want[i].second) << memory << " " << i;
            ++i;
        }
        EXPECT_EQ(i, want.size());
        EXPECT_EQ(sorter.Get(&key, &recno), 0);
    }
    Sorter empty(4, [](const uint8_t*, const uint8_t*) { return 0; });
    const uint8_t* key;
    uint32_t recno;
    EXPECT_EQ(empty.Get(&key, &recno), 0);
}

// Without a comparison keys go in byte order, ties by record number: keys
// shorter than the eight bytes looked at first, and longer ones that share
// them and differ only after, held in memory and spilled.
TEST(SortTest, WithoutAComparisonKeysGoInByteOrder) {
    std::mt19937 rng(5);
    for (const size_t key_length : {size_t{3}, size_t{24}}) {
        std::vector<std::pair<std::string, uint32_t>> input;
        for (uint32_t r = 1; r <= 5000; ++r) {
            std::string k(key_length, 'q');
            for (size_t i = 0; i < 2; ++i) k[key_length - 1 - i] = static_cast<char>(0xFE - rng() % 4);
            input.emplace_back(k, r);
        }
        std::shuffle(input.begin(), input.end(), rng);
        auto want = input;
        std::sort(want.begin(), want.end());
        for (const size_t memory : {size_t{64} << 20, size_t{2048}}) {
            Sorter sorter(key_length, Sorter::Compare(), memory);
            for (const auto& [k, r] : input) ASSERT_EQ(sorter.Put(k.data(), r), 0);
            ASSERT_EQ(sorter.GetInit(), 0);
            const uint8_t* key;
            uint32_t recno;
            size_t i = 0;
            while (sorter.Get(&key, &recno) == 1) {
                ASSERT_LT(i, want.size());
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(key), key_length), want[i].first)
                    << key_length << " " << memory << " " << i;
                ASSERT_EQ(recno, want[i].second) << key_length << " " << memory << " " << i;
                ++i;
            }
            EXPECT_EQ(i, want.size());
        }
    }
}

}  // namespace
}  // namespace xbase
