#pragma once
// The stand-in host's console texts: the command line and the terminal speak
// UTF-8, the driver Windows-1252.
#include <string>
#include <string_view>

namespace standin {

// A UTF-8 text as Windows-1252. False when the text is not UTF-8 or holds a
// character that Windows-1252 lacks; `bad` then names the first such character
// (as UTF-8, or as "\xNN" for a byte that starts no UTF-8 character) and `out`
// is left as it was.
bool Utf8To1252(std::string_view utf8, std::string& out, std::string* bad = nullptr);

// A Windows-1252 text as UTF-8.
std::string Utf8From1252(std::string_view text);

}  // namespace standin
