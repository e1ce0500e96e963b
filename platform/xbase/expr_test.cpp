// Expressions, the collation and the sort object.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expr_nodes.h"
#include "index_test_support.h"
#include "xbase/collation.h"
#include "xbase/engine.h"
#include "xbase/expr.h"
#include "xbase/sort.h"

namespace xbase {
namespace {

using testing::MemorySource;

// Compiles expression texts against one small layout and evaluates them on a single record that
// each test may alter. The record starts the same for every test because gtest builds a new
// fixture object each time, but the collation is shared by the whole process, so a test that sets
// one depends on TearDown to put it back.
class ExprTest : public ::testing::Test {
protected:
    // The widths decide the expected texts. NAME holds "smith" in 10 bytes and so ends in five
    // blanks, while the six bytes of "Z\xfcrich" fill CITY completely and leave none.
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
    // Runs after a failed ASSERT too, so a test that stops halfway cannot leave its collation to
    // the next one.
    void TearDown() override { SetCollation(Collation::Identity()); }
    // ASSERT macros cannot be used in a function that returns a value, so a failed compile is
    // recorded and a marker text is returned instead of going on with a null pointer. The size
    // check holds the evaluated text to the length promised at compile time.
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
    // A failed compile also returns false, which would satisfy an EXPECT_FALSE caller; the
    // EXPECT_TRUE inside is what makes the test fail then.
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
    // A minus moves the trailing blanks of its left side to the end of the result: "smith" with
    // five blanks, minus the six bytes of CITY, gives 5 + 6 + 5 = 16 bytes. In a chain the blanks
    // keep moving right, so the long case ends as SMITH, \x1F, 2, 0 and then the five blanks. STR
    // rounds, so -12.5 without decimals becomes -13.
    const struct {
        const char* expr;
        // A std::string, so that the results compare by length and content. Where a digit follows
        // \x1F the literal is split in two, because a hex escape takes in every hex digit after
        // it.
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

// A key is built without its blanks written until text follows them: it is
// the text itself, with its length before the trailing blanks answered, for
// parts blank, full, blank inside or in front, and under collations whose
// upper-casing turns a letter into a blank or a blank into something else.
// Made together, sharing the parts they hold, the keys are the same.
TEST_F(ExprTest, KeysAreTheTextsTheyStandFor) {
    // Order matters at both ends: the checks after compiling expect the first entry to be a single
    // part and the last one to be a chain.
    const char* expressions[] = {
        "NAME",
        "UPPER(NAME)",
        "SUBSTR(NAME,3,4)",
        "NAME+CITY",
        "NAME-CITY",
        "NAME-CITY-TYPE",
        "NAME+CITY-TYPE",
        "(NAME-CITY)+TYPE",
        "NAME-(CITY+TYPE)",
        "NAME-(CITY-TYPE)",
        "NAME+(CITY-TYPE)",
        "(NAME+SUBSTR(CITY-NAME,12,5))-TYPE",
        "NAME+SUBSTR(CITY-NAME,12,5)-TYPE",
        "CITY+UPPER(NAME-TYPE)-CITY",
        "'  '-NAME-'x '-CITY",
        "UPPER(NAME-CITY)-TYPE",
        "UPPER(SUBSTR(NAME,1,70)) -'\x1F'- UPPER(SUBSTR(CITY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-TYPE",
        "SUBSTR(NAME-CITY,4,9)-TYPE",
        "SUBSTR(UPPER(NAME),2,5)-CITY",
        "STR(AMOUNT,8,2)-NAME",
        "STR(TDURATION,3)-CITY-STR(PUB_STATUS,1,0)",
        "UPPER(SUBSTR(CITY,1,70)) -'\x1F'- UPPER(SUBSTR(NAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-TYPE",
        "SUBSTR(NAME,1,70)-'\x1F'-UPPER(SUBSTR(NAME,1,70))-' '-CITY",
        "STR(TDURATION,5)-STR(TDURATION,5,1)-STR(PUB_STATUS,1,0)",
    };
    // Here a name ending in q gains a trailing blank only once it is upper-cased, so the used
    // length of UPPER(NAME) cannot be taken from the bytes of the field.
    Collation blanking = Collation::Identity();
    blanking.upper['q'] = ' ';
    // The reverse case: the blanks that pad a field become underscores under UPPER, so they count
    // as text and a following minus must not move them.
    Collation marking = Collation::Identity();
    marking.upper[' '] = '_';
    const Collation collations[] = {Collation::Identity(), testing::MixedCollation(), blanking, marking};
    // A fixed seed gives the same records on every run, so a failure can be repeated.
    std::mt19937 rng(17);
    // Needs n of at least 1, because case 1 takes a remainder by n. One text in five is wholly
    // blank, one has at most a single letter, and the other three are random. The eight letters
    // include a blank, and % 8 keeps the literal's closing zero byte out.
    auto text = [&](size_t n) {
        static const char letters[] = "abq Q\x1Fz\xe9";
        std::string v(n, ' ');
        switch (rng() % 5) {
            case 0: break;                                     // blank
            case 1: v[rng() % n] = letters[rng() % 8]; break;  // one letter somewhere
            default:
                for (char& c : v) c = letters[rng() % 8];  // anything, blanks too
        }
        return v;
    };
    // The collation is set before anything is compiled, and all expressions are compiled anew for
    // each one. The vector of expressions is declared before the shared parts, so it is destroyed
    // after them and the expressions outlive the object they were added to.
    for (const Collation& collation : collations) {
        SetCollation(collation);
        std::vector<std::unique_ptr<Expression>> together;
        SharedKeyParts shared;
        std::vector<int> which;
        for (const char* e : expressions) {
            together.push_back(Expression::Compile(e, source.layout()));
            ASSERT_TRUE(together.back()) << e;
            // Runs parallel to the expressions. A negative value means the expression was not
            // taken for shared building, and the loop below skips it.
            which.push_back(shared.Add(*together.back()));
        }
        // Single parts are made the tree's way, chains by their parts.
        EXPECT_EQ(which[0], -1);
        EXPECT_GE(which.back(), 0);
        for (int round = 0; round < 300; ++round) {
            source.Set(rec, "NAME", text(10));
            source.Set(rec, "CITY", text(6));
            source.Set(rec, "TYPE", text(1));
            source.Set(rec, "TDURATION", std::to_string(rng() % 2000));
            // Called once per round, after the fields are set and before the first Key, since the
            // keys of a round are all built from the record given here.
            shared.Start(rec.data());
            for (size_t i = 0; i < together.size(); ++i) {
                if (which[i] < 0) continue;
                const std::string want = together[i]->EvaluateKey(rec.data());
                // Filled with a byte that no field or literal here contains, so a position left
                // unwritten cannot pass for a blank or for text.
                std::string key(want.size(), '#');
                const size_t used = shared.Key(which[i], key.data());
                const size_t end = want.find_last_not_of(' ');
                // An all-blank key has a used length of 0; one such as "ab" followed by blanks has
                // 2. Only that many bytes are compared next, because the shared way need not write
                // the trailing blanks.
                ASSERT_EQ(used, end == std::string::npos ? 0 : end + 1) << expressions[i];
                EXPECT_EQ(key.substr(0, used), want.substr(0, used)) << expressions[i];
            }
            // The same expressions compiled alone and evaluated straight into a buffer. Unlike the
            // shared keys, these must match over their full length, trailing blanks included,
            // besides returning the used length.
            for (const char* e : expressions) {
                auto x = Expression::Compile(e, source.layout());
                ASSERT_TRUE(x) << e;
                const std::string want = x->EvaluateText(rec.data());
                std::string key(x->length(), '#');
                const size_t used = x->EvaluateKey(rec.data(), key.data());
                ASSERT_EQ(key, want) << e << " on " << std::string(rec.begin(), rec.end());
                const size_t end = want.find_last_not_of(' ');
                EXPECT_EQ(used, end == std::string::npos ? 0 : end + 1) << e;
            }
        }
    }
}

// The fixture values sit close to the limits tested: TDURATION is 1441 against 1440 and PUB_STATUS
// is 2 against 1.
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
    // Byte 0 of a record holds its deletion mark. With it set, the last expression turns false
    // through .NOT.DELETED() alone, as PUB_STATUS>1 still holds.
    rec[0] = '*';
    EXPECT_TRUE(Logical("DELETED()"));
    EXPECT_FALSE(Logical(".NOT.DELETED().AND.PUB_STATUS>1"));
}

// Fixes which code each mistake gets. An unknown name followed by a parenthesis is a syntax error,
// while a bare unknown name is an unknown field. SUBSTR counts from 1, so a start of 0 is refused
// as syntax, and a field used as its start is a type error.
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
        // Reset for each case, so a code left by the case before cannot satisfy the check.
        int error = 0;
        EXPECT_EQ(Expression::Compile(c.expr, source.layout(), &error), nullptr) << c.expr;
        EXPECT_EQ(error, c.code) << c.expr;
    }
    // The parentheses balance, and "(NAME)" compiles elsewhere in these tests, so it is the depth
    // of 5000 alone that is refused, with an ordinary error code.
    std::string deep(5000, '(');
    int error = 0;
    EXPECT_EQ(Expression::Compile(deep + "NAME" + std::string(5000, ')'), source.layout(), &error), nullptr);
    EXPECT_EQ(error, kExprErrorSyntax);
}

TEST_F(ExprTest, NumberKeysSortLikeNumbers) {
    // Must stay in ascending order, since only neighbours are compared. The values cross zero and
    // include several negatives, where the raw bytes of a double would not sort by value under
    // memcmp.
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
    // With equal ranks the byte values decide, so "a" still comes before "b" and the comparison
    // returns 0 only for identical bytes.
    c.rank['b'] = c.rank['a'];  // two bytes of one rank still have an order
    SetCollation(c);
    EXPECT_EQ(CompareKeyBytes("a", "b", 1), -1);
    EXPECT_EQ(CompareKeyBytes("b", "a", 1), 1);
    // A text that begins a longer one sorts before it.
    EXPECT_EQ(CompareKeyTexts("AB", "ABC"), -1);
    EXPECT_EQ(CompareKeyTexts("ABC", "AB"), 1);
    EXPECT_EQ(CompareKeyTexts("AB", "AB"), 0);
    SetCollation(testing::MixedCollation());
    EXPECT_EQ(CompareKeyBytes("\x1F", " ", 1), -1);
    // Ranks override byte values: \x1F comes before \x01 here although its byte is larger.
    // Likewise "a" comes before "B" below, which plain byte order would reverse.
    EXPECT_EQ(CompareKeyBytes("\x1F", "\x01", 1), -1);
    EXPECT_EQ(CompareKeyBytes("a", "B", 1), -1);
    EXPECT_EQ(CompareKeyBytes("A", "b", 1), -1);
    char text[] = "abc\xe9";
    UpperInPlace(text, 4);
    EXPECT_STREQ(text, "ABC\xc9");
    // These tests use no fixture, so the shared collation has to be put back by hand.
    SetCollation(Collation::Identity());
}

TEST(SortTest, InMemoryAndSpilledGiveTheSameOrder) {
    std::mt19937 rng(9);
    const size_t key_length = 20;
    std::vector<std::pair<std::string, uint32_t>> input;
    for (uint32_t r = 1; r <= 20000; ++r) {
        std::string k(key_length, ' ');
        // Three letters out of five give 125 different keys for 20000 records, about 160 records
        // to a key, so the tie rule is exercised throughout.
        for (size_t i = 0; i < 3; ++i) k[i] = static_cast<char>('a' + rng() % 5);
        input.emplace_back(k, r);
    }
    // Mixes the record numbers, so equal keys come out in record order only if the sorter compares
    // the numbers, not because they went in that way.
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
        // With one key per run the full input would make 20000 runs, so it is cut to 3000 and the
        // expected order rebuilt from what remains. This size must stay last in the list, because
        // the cut is permanent.
        if (memory == 24) {
            input.resize(3000);
            want = input;
            std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
                if (a.first != b.first) return a.first > b.first;
                return a.second < b.second;
            });
        }
        Sorter sorter(key_length, compare, memory);
        // The order of calls is Put for every key, GetInit once, then Get for as long as it
        // returns 1.
        for (const auto& [k, r] : input) ASSERT_EQ(sorter.Put(k.data(), r), 0);
        ASSERT_EQ(sorter.GetInit(), 0);
        // Makes sure that the small allowances really spilled; otherwise the test would only
        // repeat the in-memory case.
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
        // Asking again after the end keeps returning 0.
        EXPECT_EQ(sorter.Get(&key, &recno), 0);
    }
    // A sorter that was given no keys answers 0 at once, even without GetInit.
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
            // Only the last two bytes vary, from 0xFB to 0xFE. In a 24-byte key the first 22 bytes
            // are therefore equal, and the difference lies well past the first eight. The 16
            // possible endings also leave many equal keys.
            for (size_t i = 0; i < 2; ++i) k[key_length - 1 - i] = static_cast<char>(0xFE - rng() % 4);
            input.emplace_back(k, r);
        }
        std::shuffle(input.begin(), input.end(), rng);
        auto want = input;
        // Pairs compare by key and then by record number, and std::string orders its characters as
        // unsigned bytes, which is the order expected of the sorter.
        std::sort(want.begin(), want.end());
        for (const size_t memory : {size_t{64} << 20, size_t{2048}}) {
            // An empty comparison is what selects byte order.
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

// Keys held without the fill that ends them sort as the whole keys do: keys
// of every length up to the whole (bytes above and below the fill after a
// shorter key's end, the fill inside a key, groups sharing their first 8, 16
// and 24 bytes, equal keys ordered by record number), in memory and spilled,
// handed back whole or as held.
TEST(SortTest, KeysHeldWithoutTheirFillSortAsWholeKeys) {
    constexpr size_t kKeyLength = 30;
    // One fill lies below the letters and the other above them, so a shorter key can belong before
    // or after a longer one that it begins. "a" filled with blanks sorts before "az", but filled
    // with \x80 it sorts after it.
    for (const char fill : {' ', '\x80'}) {
        std::mt19937 rng(static_cast<unsigned>(fill) + 3);
        const std::string stems[] = {"", std::string(8, 'm'), std::string(16, 'm'), std::string(24, 'm') + "n"};
        // The fill is among the bytes, so it can stand inside a key or at its end, where it merges
        // with the padding: "a" plus one fill byte is the same whole key as "a".
        const char bytes[] = {'\x01', 'a', 'z', '\xff', fill};
        std::vector<std::pair<std::string, uint32_t>> input;
        for (uint32_t r = 1; r <= 4000; ++r) {
            std::string k = stems[rng() % 4];
            const size_t length = std::min(kKeyLength, k.size() + rng() % 4);
            while (k.size() < length) k += bytes[rng() % 5];
            // The expected order is worked out from whole keys of 30 bytes, whatever length the
            // sorter keeps.
            k.resize(kKeyLength, fill);
            input.emplace_back(k, r);
            // The offset lies beyond the 4000 record numbers in use, so the duplicate has a number
            // of its own and the order of the two is settled.
            if (rng() % 8 == 0) input.emplace_back(k, r + 100000);  // an equal key
        }
        std::shuffle(input.begin(), input.end(), rng);
        auto want = input;
        std::sort(want.begin(), want.end());
        for (const size_t memory : {size_t{64} << 20, size_t{4096}, size_t{512}}) {
            for (const bool whole : {true, false}) {
                Sorter sorter(kKeyLength, fill, memory);
                for (const auto& [k, r] : input) {
                    // Callers may tell where the fill starts, or leave it to the sorter.
                    const size_t end = k.find_last_not_of(fill);
                    // Odd records pass the full length and even ones the exact end. For eight m's
                    // and then fill that is 30 or 8, and a key made only of fill gives 0. Both
                    // kinds go into one sorter, so they must compare alike.
                    const size_t used = r % 2 ? kKeyLength : (end == std::string::npos ? 0 : end + 1);
                    ASSERT_EQ(sorter.Put(k.data(), r, used), 0);
                }
                ASSERT_EQ(sorter.GetInit(), 0);
                if (memory < 10000) {
                    EXPECT_GT(sorter.runs(), 1u);
                }
                const uint8_t* key;
                uint32_t recno;
                size_t used = 0, i = 0;
                // The form with a third argument hands the key back as held, and only its first
                // used bytes may be read. The fill is put back before comparing, so both forms are
                // checked against the same whole keys.
                while ((whole ? sorter.Get(&key, &recno) : sorter.Get(&key, &recno, &used)) == 1) {
                    ASSERT_LT(i, want.size());
                    std::string got(reinterpret_cast<const char*>(key), whole ? kKeyLength : used);
                    if (!whole) {
                        ASSERT_LE(used, kKeyLength);
                        got.resize(kKeyLength, fill);
                    }
                    ASSERT_EQ(got, want[i].first) << memory << " " << i;
                    ASSERT_EQ(recno, want[i].second) << memory << " " << i;
                    ++i;
                }
                // The loop also ends early if Get fails or runs dry, so the count is what shows
                // that no key was lost.
                EXPECT_EQ(i, want.size()) << memory;
            }
        }
    }
}

}  // namespace
}  // namespace xbase
