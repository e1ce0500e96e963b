// The stand-in SHWIN20: WordPerfect strings, dynamic tokens and menu items,
// kept in memory for the stand-in WordPerfect in the same process.
#include <algorithm>
#include <cctype>
#include <string>

#include "perfhook/shwin20.h"
#include "standin_wordperfect/shwin20_state.h"
#include "win32/plugin_exports.h"
#include "win32/user.h"

namespace {

using namespace standin_perfect;
using perfhook::WPCHAR;

// Lives while the library is loaded, as SHWIN20's tables do.
Shwin20State& State() {
    // Built on the first call and shared by every export, so a failure switch set through
    // StandinShwin20State takes effect on the next call an add-in makes.
    static Shwin20State state;
    return state;
}

// Keeps the low byte of each character and drops the upper one; a null string gives an empty text.
std::string ToText(const WPCHAR* string) {
    std::string text;
    for (; string != nullptr && *string != 0; ++string) text.push_back(static_cast<char>(*string & 0xFF));
    return text;
}

// Joins the atom's name, not its number, with the token's name and upper-cases both, so lookups
// ignore case: owner "WordPerfect" and name "Send" give "WORDPERFECT/SEND".
std::string TokenKey(ATOM owner, const WPCHAR* name) {
    char atom[256] = "";
    (void)GlobalGetAtomName(owner, atom, sizeof atom);  // an unknown owner has an empty name
    std::string key = std::string(atom) + "/" + ToText(name);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace

extern "C" {

// The size counts characters with the terminator: "Hello" into size 4 stores "Hel" and returns 3.
// The cast to unsigned char keeps a byte such as 0xE9 from being sign-extended.
WORD W6AZTOWZ(LPCSTR text, WPCHAR* string, WORD size) {
    if (size == 0) return 0;
    WORD n = 0;
    for (; text[n] != '\0' && n + 1 < size; ++n) string[n] = static_cast<unsigned char>(text[n]);
    string[n] = 0;
    return n;
}

WORD W6WZTOAZ(const WPCHAR* string, LPSTR text, WORD size) {
    if (size == 0) return 0;
    WORD n = 0;
    for (; string[n] != 0 && n + 1 < size; ++n) text[n] = static_cast<char>(string[n] & 0xFF);
    text[n] = '\0';
    return n;
}

WORD WPIDDYNATHETALISTGETTEMPID(ATOM owner, const WPCHAR* name) {
    auto it = State().tokens.find(TokenKey(owner, name));
    return it == State().tokens.end() ? perfhook::WPID_NONE : it->second.id;
}

// Tokens are keyed by owner and name, so an id has to be searched for; 0 means that no token has
// it.
DWORD WPIDDYNATHETAGETMODIFICATIONDATE(ATOM, WORD id) {
    for (const auto& [key, token] : State().tokens) {
        if (token.id == id) return token.modification_date;
    }
    return 0;
}

// Keeps only the three texts, under a new handle; 0 means failure. The call is recorded before the
// failure switch is looked at, so a refused attempt shows in calls too. No token exists until
// WPIDDYNATHETAADD is given the handle.
DWORD WPIDTHETACREATE(const WPCHAR* name, WORD, const WPCHAR* menu_text, const WPCHAR*, const WPCHAR* help_text, WORD,
                      WORD, DWORD, WORD, WORD, WORD, WORD) {
    Shwin20State& s = State();
    s.calls.push_back("create " + ToText(name));
    if (s.fail_create) return 0;
    const DWORD handle = s.next_definition++;
    s.definitions[handle] = {ToText(name), ToText(menu_text), ToText(help_text)};
    return handle;
}

// Copies the definition's texts into the token, so the definition can be destroyed afterwards
// without harm to the token.
BOOL WPIDDYNATHETAADD(ATOM owner, DWORD definition) {
    Shwin20State& s = State();
    auto it = s.definitions.find(definition);
    if (it == s.definitions.end()) return FALSE;
    WPCHAR name[256];
    (void)W6AZTOWZ(it->second.name.c_str(), name, 256);
    DynamicToken& token = s.tokens[TokenKey(owner, name)];
    // An id of 0 marks an entry that operator[] has just made. Adding the same owner and name
    // again keeps the id and renews the date and texts.
    if (token.id == 0) token.id = s.next_token++;
    token.modification_date = s.new_token_date;
    token.menu_text = it->second.menu_text;
    token.help_text = it->second.help_text;
    s.calls.push_back("add " + it->second.name);
    return TRUE;
}

void WPIDTHETADESTROY(DWORD definition) { State().definitions.erase(definition); }

WORD WPIDMENUITEMGETID(DWORD menu_bar, WORD menu, WORD, WORD, WORD) {
    auto bar = State().menus.find(menu_bar);
    // Looks up with find and count, since operator[] would create the very menu being asked about.
    if (bar == State().menus.end() || bar->second.count(menu) == 0) return perfhook::WPMENU_MISSING;
    return menu;
}

WORD WPIDMENUITEMGETPOSITION(DWORD menu_bar, WORD menu, WORD, WORD, WORD token) {
    auto bar = State().menus.find(menu_bar);
    if (bar == State().menus.end() || bar->second.count(menu) == 0) return perfhook::WPMENU_MISSING;
    const auto& items = bar->second[menu];
    for (size_t i = 0; i < items.size(); ++i) {
        // A separator is passed over even if its token matches, but it still counts in the
        // position returned.
        if (items[i].token == token && items[i].kind != perfhook::WPMENUKIND_SEPARATOR) return static_cast<WORD>(i);
    }
    return perfhook::WPMENU_MISSING;
}

BOOL WPIDMENUITEMINSERT(DWORD menu_bar, WORD menu, WORD position, WORD kind, WORD token) {
    Shwin20State& s = State();
    s.calls.push_back("insert " + std::to_string(position));
    // Compares the position as asked for, before it is clamped to the menu's end, and after the
    // attempt has been recorded.
    if (s.fail_insert_at == position) return FALSE;
    auto bar = s.menus.find(menu_bar);
    if (bar == s.menus.end() || bar->second.count(menu) == 0) return FALSE;
    auto& items = bar->second[menu];
    // A position past the end appends, as a menu insert does.
    items.insert(items.begin() + std::min<size_t>(position, items.size()), MenuItem{kind, token});
    return TRUE;
}

// StandinWordPerfect::Start fetches this export by name; the pointer is good only while the
// library stays loaded.
Shwin20State* StandinShwin20State() { return &State(); }

}  // extern "C"

namespace {
const Win32ExportEntry kExports[] = {
    {0, "W6AZTOWZ", WIN32_EXPORT_PROC(W6AZTOWZ)},
    {0, "W6WZTOAZ", WIN32_EXPORT_PROC(W6WZTOAZ)},
    {0, "WPIDDYNATHETALISTGETTEMPID", WIN32_EXPORT_PROC(WPIDDYNATHETALISTGETTEMPID)},
    {0, "WPIDDYNATHETAGETMODIFICATIONDATE", WIN32_EXPORT_PROC(WPIDDYNATHETAGETMODIFICATIONDATE)},
    {0, "WPIDTHETACREATE", WIN32_EXPORT_PROC(WPIDTHETACREATE)},
    {0, "WPIDDYNATHETAADD", WIN32_EXPORT_PROC(WPIDDYNATHETAADD)},
    {0, "WPIDTHETADESTROY", WIN32_EXPORT_PROC(WPIDTHETADESTROY)},
    {0, "WPIDMENUITEMGETID", WIN32_EXPORT_PROC(WPIDMENUITEMGETID)},
    {0, "WPIDMENUITEMGETPOSITION", WIN32_EXPORT_PROC(WPIDMENUITEMGETPOSITION)},
    {0, "WPIDMENUITEMINSERT", WIN32_EXPORT_PROC(WPIDMENUITEMINSERT)},
    {0, "StandinShwin20State", WIN32_EXPORT_PROC(StandinShwin20State)},
};
}  // namespace

WIN32_PLUGIN_EXPORTS_NO_STRINGS(kExports, nullptr);
