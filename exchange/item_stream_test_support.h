#pragma once
// A sink that records what it receives as lines of text, and refuses what a
// test tells it to, for the item stream and tagged-item tests.
#include <string>
#include <vector>

#include "exchange/item_stream.h"
#include "exchange/tagged_item.h"

namespace exchange_test {

// "text 7/1 'abc'", "int 10059/0 0", "stamp 2/1 305419896", "date 3/1 20260105 33000",
// "begin 5", "end", "mark 3 1 2": tag/flag, then the value.
inline std::string Describe(const TaggedItem& item) {
    const std::string head = std::to_string(item.tag) + "/" + std::to_string(item.flag) + " ";
    switch (item.type) {
        case ITEM_TEXT: return "text " + head + "'" + std::string(item.text, static_cast<size_t>(item.length)) + "'";
        case ITEM_INT: return "int " + head + std::to_string(item.value);
        case ITEM_STAMP: return "stamp " + head + std::to_string(item.value);
        case ITEM_DATETIME: return "date " + head + std::to_string(item.value) + " " + std::to_string(item.length);
        default: return "type " + std::to_string(item.type);
    }
}

class RecordingSink : public CItemSink {
public:
    int OnItem(const TaggedItem& item) override { return Answer(Describe(item)); }
    int BeginGroup(int kind) override { return Answer("begin " + std::to_string(kind)); }
    int EndGroup() override { return Answer("end"); }
    int OnMark(int code, int a, int b) override {
        return Answer("mark " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b));
    }

    std::vector<std::string> lines;
    // Lines starting with this are refused (once each time refuseTimes allows).
    std::string refusePrefix;
    int refuseTimes = 0;

private:
    int Answer(std::string line) {
        const bool refuse =
            refuseTimes > 0 && !refusePrefix.empty() && line.compare(0, refusePrefix.size(), refusePrefix) == 0;
        if (refuse) --refuseTimes;
        lines.push_back(std::move(line));
        return refuse ? 0 : 1;
    }
};

// Feeds bytes to a decoder in pieces of at most `piece` bytes, calling again
// with what each call left, until the bytes are used up or a call answers 0.
// Answers the bytes consumed; every answer is added to `answers` when given.
inline size_t FeedInPieces(CItemStreamDecoder& decoder, const std::string& bytes, size_t piece,
                           std::vector<int>* answers = nullptr) {
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t n = std::min(piece, bytes.size() - at);
        const int used = decoder.Decode(bytes.data() + at, static_cast<int>(n));
        if (answers) answers->push_back(used);
        if (used <= 0) break;
        at += static_cast<size_t>(used);
    }
    return at;
}

}  // namespace exchange_test
