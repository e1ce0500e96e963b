#pragma once
// The dBASE expression subset that tag keys and filters are written in: field
// names, UPPER, SUBSTR, STR, DELETED(), .NOT., .AND., + and - concatenation,
// the comparisons > < =, quoted texts and numbers. An expression is compiled
// once against a record layout and evaluated on raw record images.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

// Engine codes for expressions (negative, as every engine failure).
constexpr int kExprErrorSyntax = -400;        // does not parse
constexpr int kExprErrorUnknownField = -210;  // names a field the layout lacks
constexpr int kExprErrorType = -410;          // operands of the wrong kind
constexpr int kExprErrorTooLong = -420;       // a text value beyond the limit

// One field of a record image; offsets count from the deletion byte at 0.
struct ExprField {
    std::string name;
    char type = 'C';
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t decimals = 0;
};

struct RecordLayout {
    std::vector<ExprField> fields;
    uint32_t width = 0;  // record width including the deletion byte
    // Position of a field by name, compared without regard to case; -1 if none.
    int Find(std::string_view name) const;
};

enum class ExprType { kText, kNumber, kLogical };

struct ExprNode;
struct KeyPlan;
class SharedKeyParts;

class Expression {
public:
    // Compiles `source`. On failure returns null and sets *error (when given)
    // to one of the kExprError codes.
    static std::unique_ptr<Expression> Compile(std::string_view source, const RecordLayout& layout,
                                               int* error = nullptr);
    ~Expression();

    const std::string& source() const { return source_; }
    ExprType type() const { return type_; }
    // Length of a text result; 8 for a number (its key form), 1 for a logical.
    size_t length() const { return length_; }

    // Results on a record image of the layout's width.
    std::string EvaluateText(const uint8_t* record) const;
    double EvaluateNumber(const uint8_t* record) const;
    bool EvaluateLogical(const uint8_t* record) const;
    // The index key: the text itself, or a number in its 8-byte ordered form.
    // Writes length() bytes to `out` and answers how many of them come
    // before a text's trailing blanks (length() for a number or logical).
    size_t EvaluateKey(const uint8_t* record, char* out) const;
    std::string EvaluateKey(const uint8_t* record) const;

private:
    friend class SharedKeyParts;
    Expression() = default;
    std::string source_;
    ExprType type_ = ExprType::kText;
    size_t length_ = 0;
    std::unique_ptr<ExprNode> root_;
    std::unique_ptr<KeyPlan> plan_;  // the key built without walking the tree
};

// The 8-byte key of a number: IEEE bits, big-endian, sign-adjusted so that the
// bytes compare in numeric order.
void NumberToKey(double value, char out[8]);

// STR(value, width, decimals): rounded to the decimals and right-aligned in
// the width; digits that do not fit are cut on the left, and a lost minus
// sign takes the first position.
std::string FormatStr(double value, int width, int decimals);

}  // namespace xbase
