// List resources read entry by entry: one-part and two-part lists, the end
// mark, and data that ends too early.
#include <gtest/gtest.h>

#include <string>

#include "outside/bedrock/bedrock.h"

namespace {

// The bytes of a char16_t literal, little-endian, without the literal's own NUL.
std::string Bytes(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

struct Read {
    int answer;
    std::u16string first, second;
};

std::vector<Read> ReadAll(const std::string& bytes, int mode) {
    CBedrockListFile* f = BedrockOpenListFile(bytes.data(), static_cast<DWORD>(bytes.size()));
    EXPECT_NE(f, nullptr);
    std::vector<Read> out;
    for (int i = 0; i < 10; ++i) {
        Read r;
        r.answer = BedrockReadListEntry(f, mode, r.first, r.second);
        out.push_back(r);
        if (r.answer != BEDROCK_LIST_ENTRY) {
            // Once over, the answer repeats.
            std::u16string a, b;
            EXPECT_EQ(BedrockReadListEntry(f, mode, a, b), r.answer);
            break;
        }
    }
    BedrockCloseListFile(f);
    return out;
}

TEST(BedrockLists, OnePartEntriesUpToTheEmptyText) {
    auto reads = ReadAll(Bytes(std::u16string(u"Low\0Med\u00efum\0High\0\0ignored\0", 22)), 1);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].first, u"Low");
    EXPECT_EQ(reads[1].first, u"Med\u00efum");
    EXPECT_EQ(reads[2].first, u"High");
    EXPECT_EQ(reads[3].answer, BEDROCK_LIST_END);
    for (const Read& r : reads) EXPECT_TRUE(r.second.empty());
}

TEST(BedrockLists, TwoPartEntriesSplitAtTheFirstTab) {
    auto reads = ReadAll(Bytes(std::u16string(u"Ohio\tOH\0Guam\0a\tb\tc\0\0", 21)), 2);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].first, u"Ohio");
    EXPECT_EQ(reads[0].second, u"OH");
    EXPECT_EQ(reads[1].first, u"Guam");  // no tab: no second text
    EXPECT_EQ(reads[1].second, u"");
    EXPECT_EQ(reads[2].first, u"a");
    EXPECT_EQ(reads[2].second, u"b\tc");
    // Mode 1 keeps the tab inside the one text.
    auto one = ReadAll(Bytes(std::u16string(u"Ohio\tOH\0\0", 9)), 1);
    EXPECT_EQ(one[0].first, u"Ohio\tOH");
}

TEST(BedrockLists, DataThatEndsEarlyIsDamaged) {
    struct Case {
        std::string bytes;
        size_t entries;
    };
    const std::string full = Bytes(std::u16string(u"One\0Two\0\0", 9));
    const Case cases[] = {
        {full.substr(0, full.size() - 2), 2},  // no end mark
        {full.substr(0, 9), 1},                // cut inside "Two", and an odd byte count
        {std::string(), 0},                    // nothing at all
    };
    for (const Case& c : cases) {
        auto reads = ReadAll(c.bytes, 1);
        ASSERT_EQ(reads.size(), c.entries + 1) << c.bytes.size();
        EXPECT_EQ(reads.back().answer, BEDROCK_LIST_DAMAGED);
    }
    EXPECT_EQ(BedrockOpenListFile(nullptr, 4), nullptr);
}

}  // namespace
