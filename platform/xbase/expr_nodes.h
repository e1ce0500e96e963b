#pragma once
// Compiled expression tree (private to the engine).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "xbase/expr.h"

namespace xbase {

// Builds a text key left to right. Trailing blanks are only counted, not
// written, until text follows them: the '-' concatenation moves a part's
// trailing blanks to the end, and a key is mostly such blanks.
struct KeyWriter {
    char* out;
    size_t end = 0;     // bytes written; out[end - 1] is never a blank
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
    // Takes n bytes written at Open(): trailing blanks (theirs, and those
    // written before them) are counted again.
    void Close(size_t n) {
        const size_t total = end + n;
        end = Trimmed(out, total);
        blanks += total - end;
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

// A text key whose expression is a chain of parts joined by + and - (the
// driver's keys), built part after part without walking the tree: a part
// that is a field or a piece of one (upper-cased or not) is copied from the
// record, any other is the node's own Emit.
struct KeyPlan {
    struct Part {
        bool dash = false;   // joined to what comes before by '-'
        bool upper = false;  // a slice upper-cased
        uint32_t offset = 0, length = 0;
        const char* text = nullptr;       // a slice of this text, not of the record
        const ExprNode* node = nullptr;   // none of those: the node itself
        const ExprNode* whole = nullptr;  // an upper-cased slice's own node
    };
    std::vector<Part> parts;
    bool has_upper = false;
    void Emit(const uint8_t* record, KeyWriter& w) const;
};

// Keys of several text expressions made from one record: a slice of a field
// (upper-cased or not) or STR() of a number field that several of them hold
// is made once per record, not once per key (an index build's tags share
// most of theirs).
class SharedKeyParts {
public:
    // The expression's number here, or -1 when its key is not a chain of
    // parts (EvaluateKey makes it as well).
    int Add(const Expression& e);
    // The record whose keys come next; its parts are made when first used.
    void Start(const uint8_t* record);
    // Key `which` of the record: answers how many bytes come before its
    // trailing blanks, which alone are written.
    size_t Key(int which, char* out);

private:
    struct Slice {
        uint32_t offset, length;
        bool upper;
        const ExprNode* number = nullptr;  // STR() of a number field at offset: its text
        uint32_t number_width = 0;
        int decimals = 0;
        uint64_t made = 0;  // the record it was made for
        uint32_t used = 0;  // bytes before its trailing blanks
        const char* bytes = nullptr;
        std::string upper_bytes;
    };
    struct Part {
        bool dash = false;
        int slice = -1;                   // or:
        const char* text = nullptr;       // a constant, `used` bytes before its blanks
        const ExprNode* node = nullptr;   // or the node itself
        const ExprNode* whole = nullptr;  // an upper-cased slice when upper-casing changes blanks
        uint32_t length = 0, used = 0;
    };
    std::vector<Slice> slices_;
    std::vector<std::vector<Part>> keys_;
    const uint8_t* record_ = nullptr;
    uint64_t generation_ = 0;
    bool blanks_stay_ = true;
};

// The plan of a text expression's key, or null when walking the tree is as good.
std::unique_ptr<KeyPlan> MakeKeyPlan(const ExprNode& root);

// FormatStr written to `out` (width bytes); answers the width (0 below 1).
size_t FormatStrInto(double value, int width, int decimals, char* out);

// Reads the number stored as text in a numeric field (blank gives 0).
double ParseFieldNumber(const char* text, size_t n);

}  // namespace xbase
