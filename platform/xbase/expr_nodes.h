#pragma once
// Compiled expression tree (private to the engine).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "xbase/expr.h"

namespace xbase {

// Builds a text key left to right. Trailing blanks are only counted, not
// written, until text follows them: the '-' concatenation moves a part's
// trailing blanks to the end, and a key is mostly such blanks.
struct KeyWriter {
    char* out;
    size_t end = 0;     // bytes written
    size_t blanks = 0;  // blanks that follow them
    size_t total() const { return end + blanks; }
    // Writes the blanks counted so far and answers where text goes next.
    char* Open() {
        if (blanks > 0) {
            std::memset(out + end, ' ', blanks);
            end += blanks;
            blanks = 0;
        }
        return out + end;
    }
    // Takes n bytes written at Open(): their trailing blanks are counted again.
    void Close(size_t n) {
        const size_t from = end;
        end = from + Trimmed(out + from, n);
        blanks += from + n - end;
    }
    // The length of `text` without its trailing blanks (eight at a time).
    static size_t Trimmed(const char* text, size_t n) {
        constexpr uint64_t kBlanks = 0x2020202020202020ull;
        uint64_t eight;
        while (n >= 8 && (std::memcpy(&eight, text + n - 8, 8), eight == kBlanks)) n -= 8;
        while (n > 0 && text[n - 1] == ' ') --n;
        return n;
    }
    void Put(const char* text, size_t n) {
        const size_t used = Trimmed(text, n);
        if (used > 0) {
            std::memcpy(Open(), text, used);
            end += used;
        }
        blanks += n - used;
    }
};

struct ExprNode {
    ExprType type = ExprType::kText;
    size_t length = 0;  // text length of a text node
    virtual ~ExprNode() = default;
    // Text nodes write exactly `length` bytes.
    virtual void Text(const uint8_t*, char*) const {}
    virtual double Number(const uint8_t*) const { return 0; }
    virtual bool Logical(const uint8_t*) const { return false; }
    // A text node's `length` bytes added to a key (by default Text at the
    // writer's place).
    virtual void Emit(const uint8_t* record, KeyWriter& w) const;
};

using NodePtr = std::unique_ptr<ExprNode>;

// FormatStr written to `out` (width bytes); answers the width (0 below 1).
size_t FormatStrInto(double value, int width, int decimals, char* out);

// Reads the number stored as text in a numeric field (blank gives 0).
double ParseFieldNumber(const char* text, size_t n);

}  // namespace xbase
