// Evaluation of compiled expressions and the number forms they produce.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "expr_nodes.h"

namespace xbase {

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

void Expression::EvaluateKey(const uint8_t* record, char* out) const {
    switch (type_) {
        case ExprType::kText: root_->Text(record, out); break;
        case ExprType::kNumber: NumberToKey(root_->Number(record), out); break;
        case ExprType::kLogical: out[0] = root_->Logical(record) ? 'T' : 'F'; break;
    }
}

std::string Expression::EvaluateKey(const uint8_t* record) const {
    std::string out(length_, ' ');
    EvaluateKey(record, out.data());
    return out;
}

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

std::string FormatStr(double value, int width, int decimals) {
    if (width < 1) return {};
    if (decimals < 0) decimals = 0;
    if (decimals > 0 && decimals > width - 2) decimals = width > 2 ? width - 2 : 0;
    char buffer[400];
    if (!std::isfinite(value) || std::fabs(value) >= 1e300) value = 0;
    std::string text;
    if (decimals == 0 && std::fabs(value) < 9e15) {
        // A whole number (the keys' STR(n,w,0)): its digits without printf.
        const auto rounded = static_cast<long long>(std::round(value));
        text.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, rounded).ptr);
    } else {
        // Halves round away from zero, as dBASE's STR does (printf would round to even).
        const double scale = std::pow(10.0, decimals);
        const double scaled = value * scale;
        if (std::fabs(scaled) < 9e15) value = std::round(scaled) / scale;
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
        text = buffer;
    }
    if (text == "-0" || (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos))
        text.erase(0, 1);  // a value that rounds to zero has no sign
    const size_t w = static_cast<size_t>(width);
    if (text.size() <= w) return std::string(w - text.size(), ' ') + text;
    std::string cut = text.substr(text.size() - w);
    if (text[0] == '-' && cut[0] != '-') cut[0] = '-';
    return cut;
}

}  // namespace xbase
