/*
 * Turns a DDE execute text such as [open("a.txt")][print("b.txt")] into a list of calls with
 * lowercased names and string arguments. One index moves from left to right through the text, and
 * SkipBlanks steps it over spaces and tabs between the parts. The first thing that does not fit
 * ends the parse with FALSE; calls completed before it stay in the list, so the result must be
 * checked before the list is used.
 */
#include "mfc/dde_command.h"

#include <cctype>

namespace {

void SkipBlanks(const std::string& s, size_t* at) {
    while (*at < s.size() && (s[*at] == ' ' || s[*at] == '\t')) ++*at;
}

}  // namespace

BOOL AfxParseDDECommand(const std::string& s, std::vector<CDDECommandCall>* calls) {
    size_t at = 0;
    SkipBlanks(s, &at);
    if (at == s.size()) return FALSE;
    while (at < s.size()) {
        if (s[at++] != '[') return FALSE;
        CDDECommandCall call;
        // The casts to unsigned char are needed because isalnum and tolower are undefined for
        // negative char values.
        while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_')) {
            call.name += static_cast<char>(std::tolower(static_cast<unsigned char>(s[at++])));
        }
        if (call.name.empty()) return FALSE;
        SkipBlanks(s, &at);
        if (at < s.size() && s[at] == '(') {
            ++at;
            SkipBlanks(s, &at);
            // "()" means no arguments at all, while "(,)" goes through the loop below and yields
            // two empty ones.
            if (at < s.size() && s[at] == ')') {
                ++at;
            } else {
                for (;;) {
                    SkipBlanks(s, &at);
                    std::string arg;
                    if (at < s.size() && s[at] == '"') {
                        // Everything up to the next quote belongs to the argument, commas and
                        // brackets included; there is no way to escape a quote inside it.
                        size_t end = s.find('"', at + 1);
                        if (end == std::string::npos) return FALSE;
                        arg = s.substr(at + 1, end - at - 1);
                        at = end + 1;
                    } else {
                        while (at < s.size() && s[at] != ',' && s[at] != ')') arg += s[at++];
                        while (!arg.empty() && arg.back() == ' ') arg.pop_back();
                    }
                    call.args.push_back(arg);
                    SkipBlanks(s, &at);
                    if (at < s.size() && s[at] == ',') {
                        ++at;
                        continue;
                    }
                    if (at < s.size() && s[at] == ')') {
                        ++at;
                        break;
                    }
                    return FALSE;
                }
            }
        }
        SkipBlanks(s, &at);
        if (at >= s.size() || s[at++] != ']') return FALSE;
        // Stored only once its closing bracket has been read, so a half-read command never reaches
        // the list.
        calls->push_back(std::move(call));
        SkipBlanks(s, &at);
    }
    return TRUE;
}
