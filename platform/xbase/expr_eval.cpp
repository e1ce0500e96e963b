// Evaluation of compiled expressions and the number forms they produce.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "expr_nodes.h"

namespace xbase {

// Runs a compiled expression against one raw record and gives text, a number, a logical or an
// index key. The text, number and logical calls check the expression's type first, and a call of
// the wrong kind answers empty, 0 or false. A key goes into a buffer of length_ bytes: text
// through the plan if there is one, else through the root node, and numbers through NumberToKey.
// FormatStrInto does the work of FormatStr.
Expression::~Expression() = default;

std::string Expression::EvaluateText(const uint8_t* record) const {
    if (type_ != ExprType::kText) return {};
    std::string out(length_, ' ');
    root_->Text(record, out.data());
    return out;
}

double Expression::EvaluateNumber(const uint8_t* record) const {
    return type_ == ExprType::kNumber ? root_->Number(record) : 0;
}

bool Expression::EvaluateLogical(const uint8_t* record) const {
    return type_ == ExprType::kLogical && root_->Logical(record);
}

void ExprNode::Emit(const uint8_t* record, KeyWriter& w) const {
    Text(record, w.Open());
    w.Close(length);
}

size_t Expression::EvaluateKey(const uint8_t* record, char* out) const {
    switch (type_) {
        case ExprType::kText: {
            KeyWriter w{out};
            if (plan_)
                plan_->Emit(record, w);
            else
                root_->Emit(record, w);
            // The writer has only counted the trailing blanks, so they are filled in here; the
            // answer is the key's length without them.
            std::memset(out + w.end, ' ', length_ - w.end);
            return KeyWriter::Trimmed(out, w.end);
        }
        case ExprType::kNumber: NumberToKey(root_->Number(record), out); break;
        case ExprType::kLogical: out[0] = root_->Logical(record) ? 'T' : 'F'; break;
    }
    return length_;
}

std::string Expression::EvaluateKey(const uint8_t* record) const {
    std::string out(length_, ' ');
    EvaluateKey(record, out.data());
    return out;
}

// Makes byte order follow number order: a positive value gets its top bit set, a negative one has
// its bits inverted, and the highest byte goes first. So -1 starts with 40 0F and 1 with BF F0.
void NumberToKey(double value, char out[8]) {
    if (value == 0) value = 0;  // -0 and 0 share one key
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    if (bits >> 63)
        bits = ~bits;
    else
        bits |= uint64_t{1} << 63;
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
}

size_t FormatStrInto(double value, int width, int decimals, char* out) {
    if (width < 1) return 0;
    if (decimals < 0) decimals = 0;
    // The point and a digit before it need room: width 5 with 4 decimals becomes 3, and width 2
    // drops the decimals.
    if (decimals > 0 && decimals > width - 2) decimals = width > 2 ? width - 2 : 0;
    char text[400];
    size_t n = 0;
    if (!std::isfinite(value) || std::fabs(value) >= 1e300) value = 0;
    if (decimals == 0 && std::fabs(value) < 9e15) {
        // A whole number (the keys' STR(n,w,0)): its digits without printf.
        const auto rounded = static_cast<long long>(std::round(value));
        n = static_cast<size_t>(std::to_chars(text, text + sizeof text, rounded).ptr - text);
    } else {
        // Halves round away from zero, as dBASE's STR does (printf would round to even).
        const double scale = std::pow(10.0, decimals);
        const double scaled = value * scale;
        if (std::fabs(scaled) < 9e15) value = std::round(scaled) / scale;
        const int printed = std::snprintf(text, sizeof text, "%.*f", decimals, value);
        n = printed < 0 ? 0 : std::min(static_cast<size_t>(printed), sizeof text - 1);
    }
    const char* digits = text;
    if (n > 1 && text[0] == '-') {
        bool zero = true;  // a value that rounds to zero has no sign
        for (size_t i = 1; i < n && zero; ++i) zero = text[i] == '0' || text[i] == '.' || text[i] == '-';
        if (zero) ++digits, --n;
    }
    const size_t w = static_cast<size_t>(width);
    if (n <= w) {
        std::memset(out, ' ', w - n);
        std::memcpy(out + (w - n), digits, n);
    } else {
        // Too wide: the last w characters stay and a negative number keeps its sign in the first,
        // so -12345 at width 3 gives -45.
        std::memcpy(out, digits + (n - w), w);
        if (digits[0] == '-' && out[0] != '-') out[0] = '-';
    }
    return w;
}

std::string FormatStr(double value, int width, int decimals) {
    if (width < 1) return {};
    std::string out(static_cast<size_t>(width), ' ');
    FormatStrInto(value, width, decimals, out.data());
    return out;
}

}  // namespace xbase
