// The words of the host's command line.
#include "host_text.h"

#include <cstdio>
#include <cstdlib>

#include "standin/text_1252.h"
#include "strata/dal_codes.h"

namespace host {

// Every caller that prints a database text passes it through here; a text already in UTF-8 must
// not be, or its bytes would be converted twice.
std::string Shown(const std::string& text) { return standin::Utf8From1252(text); }

const std::map<std::string, int32_t>& ContactFields() {
    // Built on the first call and shared after that, so the iterators ParseFields takes from
    // separate calls belong to the same map and can be compared.
    static const std::map<std::string, int32_t> fields = {
        {"company", FLD_CONTACT_COMPANY}, {"name", FLD_CONTACT_NAME},   {"first", FLD_CONTACT_FNAME},
        {"last", FLD_CONTACT_LNAME},      {"city", FLD_CONTACT_CITY},   {"state", FLD_CONTACT_STATE},
        {"zip", FLD_CONTACT_ZIP},         {"phone", FLD_CONTACT_PHONE}, {"title", FLD_CONTACT_TITLE},
    };
    return fields;
}

const std::map<std::string, std::vector<int32_t>>& ContactSorts() {
    // Each list starts with the field its key names; the fields after it order the contacts that
    // tie on it.
    static const std::map<std::string, std::vector<int32_t>> sorts = {
        {"company", {FLD_CONTACT_COMPANY, FLD_CONTACT_LNAME, FLD_CONTACT_FNAME}},
        {"last", {FLD_CONTACT_LNAME, FLD_CONTACT_FNAME, FLD_CONTACT_COMPANY}},
        {"first", {FLD_CONTACT_FNAME, FLD_CONTACT_LNAME, FLD_CONTACT_COMPANY}},
        {"city", {FLD_CONTACT_CITY, FLD_CONTACT_COMPANY}},
        {"state", {FLD_CONTACT_STATE, FLD_CONTACT_CITY, FLD_CONTACT_COMPANY}},
        {"zip", {FLD_CONTACT_ZIP, FLD_CONTACT_CITY, FLD_CONTACT_COMPANY}},
    };
    return sorts;
}

// Fills out word by word, so a refusal leaves the fields before the bad word in it. A field given
// twice keeps its last value.
bool ParseFields(const std::vector<std::string>& words, Fields& out) {
    for (const std::string& w : words) {
        const size_t eq = w.find('=');
        // Only the first '=' splits: "title=a=b" gives the value "a=b", and "city=" an empty one.
        auto it = ContactFields().find(eq == std::string::npos ? w : w.substr(0, eq));
        if (eq == std::string::npos || it == ContactFields().end()) {
            std::fprintf(stderr, "standin_host: not a contact field: %s\n", Shown(w).c_str());
            return false;
        }
        out[it->second] = w.substr(eq + 1);
    }
    return true;
}

When ParseWhen(const std::string& text, CBedrockDateTime& out) {
    // With twelve digits certain, atoi below meets no sign, blank or overflow.
    if (text.size() != 12 || text.find_first_not_of("0123456789") != std::string::npos) return When::kNotOfTheForm;
    auto n = [&](size_t at, size_t len) { return std::atoi(text.substr(at, len).c_str()); };
    const int year = n(0, 4), month = n(4, 2), day = n(6, 2), hour = n(8, 2), minute = n(10, 2);
    // The date and time classes roll minute 61 into the next hour; the host
    // takes only what the digits say.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is tested before it indexes kDays. 29 February passes in 2024 (28 + 1) and fails
    // in 2023.
    if (year < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return When::kImpossible;
    // Written only for a real moment; the other answers leave out as it was.
    out = CBedrockDateTime(year, month, day, hour, minute, 0);
    return When::kReal;
}

std::string FormatWhen(const CBedrockDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(),
                  t.GetMinute());
    return text;
}

// Past the last word this gives an empty text, so a command can read an optional word without
// counting first.
const std::string& Args::at(size_t i) const {
    static const std::string none;
    return i < words.size() ? words[i] : none;
}

const std::string& Args::shown(size_t i) const {
    static const std::string none;
    return i < given.size() ? given[i] : none;
}

CVaultId IdOf(const std::string& text) {
    CVaultId id;
    id.SetKey(text.c_str());
    return id;
}

// Hands the code back so that a caller can print and leave in one return statement.
int Refuse(const std::string& message, int code) {
    std::fprintf(stderr, "standin_host: %s\n", message.c_str());
    return code;
}

}  // namespace host
