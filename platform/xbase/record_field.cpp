// Field values inside the installed record image: text, numbers and the
// conversion between character and numeric fields.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xbase/data_file.h"

namespace xbase {

namespace {

bool IsNumericType(char t) { return t == 'N' || t == 'F'; }

// Right-aligned number text of exactly `width` characters; asterisks when the
// number does not fit, as xBase tools show an overflowing numeric field.
std::string FormatNumber(double value, int width, int decimals) {
    char buf[64];
    if (!std::isfinite(value)) value = 0;
    int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
    if (n < 0 || n > width) return std::string(static_cast<size_t>(width), '*');
    return std::string(buf, static_cast<size_t>(n));
}

double ParseNumber(std::string_view text) {
    char buf[64];
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t n = std::min(text.size() - i, sizeof buf - 1);
    std::memcpy(buf, text.data() + i, n);
    buf[n] = 0;
    char* end = nullptr;
    double v = std::strtod(buf, &end);
    if (end == buf || !std::isfinite(v)) return 0;
    return v;
}

bool AllBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ') return false;
    return true;
}

}  // namespace

bool DataFile::Owns(const Field& field) const {
    return !fields_.empty() && &field >= fields_.data() && &field < fields_.data() + fields_.size();
}

std::string_view DataFile::Text(const Field& field) const {
    if (!Owns(field)) return {};
    return std::string_view(reinterpret_cast<const char*>(image_->bytes.data()) + field.offset(),
                            static_cast<size_t>(field.length()));
}

void DataFile::AssignText(const Field& field, std::string_view text) {
    if (!Owns(field)) {
        engine_->Fail(kErrParameter);
        return;
    }
    uint8_t* p = image_->bytes.data() + field.offset();
    size_t len = static_cast<size_t>(field.length());
    size_t n = std::min(len, text.size());
    std::memcpy(p, text.data(), n);
    std::memset(p + n, ' ', len - n);
    image_->changed = true;
}

void DataFile::AssignDouble(const Field& field, double value) {
    if (!Owns(field)) {
        engine_->Fail(kErrParameter);
        return;
    }
    AssignText(field, FormatNumber(value, field.length(), IsNumericType(field.type()) ? field.decimals() : 0));
}

void DataFile::AssignLong(const Field& field, long value) {
    if (!Owns(field)) {
        engine_->Fail(kErrParameter);
        return;
    }
    int decimals = IsNumericType(field.type()) ? field.decimals() : 0;
    if (decimals == 0) {
        char buf[32];
        int n = std::snprintf(buf, sizeof buf, "%*ld", field.length(), value);
        if (n < 0 || n > field.length())
            AssignText(field, std::string(static_cast<size_t>(field.length()), '*'));
        else
            AssignText(field, std::string_view(buf, static_cast<size_t>(n)));
        return;
    }
    AssignText(field, FormatNumber(static_cast<double>(value), field.length(), decimals));
}

double DataFile::AsDouble(const Field& field) const { return ParseNumber(Text(field)); }

long DataFile::AsLong(const Field& field) const {
    std::string_view text = Text(field);
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        if (value > (__LONG_MAX__ - 9) / 10) break;  // keep what fits
        value = value * 10 + (text[i] - '0');
    }
    if (!digits) return static_cast<long>(ParseNumber(text));
    return negative ? -value : value;
}

int DataFile::AssignField(const Field& to, DataFile& from_file, const Field& from) {
    if (!Owns(to) || !from_file.Owns(from)) return engine_->Fail(kErrParameter);
    // Copy first: the source may be this very image.
    std::string source(from_file.Text(from));
    if (AllBlank(source)) {
        AssignText(to, "");
        return kOk;
    }
    const bool to_num = IsNumericType(to.type());
    const bool from_num = IsNumericType(from.type());
    if (to_num && (!from_num || to.length() != from.length() || to.decimals() != from.decimals())) {
        AssignDouble(to, ParseNumber(source));
        return kOk;
    }
    if (!to_num && from_num) {
        size_t i = source.find_first_not_of(' ');
        AssignText(to, std::string_view(source).substr(i == std::string::npos ? source.size() : i));
        return kOk;
    }
    AssignText(to, source);
    return kOk;
}

}  // namespace xbase
