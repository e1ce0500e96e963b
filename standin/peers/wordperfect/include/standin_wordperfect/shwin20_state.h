#pragma once
// What the stand-in SHWIN20 keeps: the menus of WordPerfect's menu bars and
// the dynamic tokens add-ins registered. The stand-in WordPerfect reaches it
// through the library's export StandinShwin20State.
#include <map>
#include <string>
#include <vector>

#include "win32/win32.h"

namespace standin_perfect {

struct MenuItem {
    WORD kind = 0;
    WORD token = 0;
};

struct DynamicToken {
    WORD id = 0;
    DWORD modification_date = 0;
    std::string menu_text;
    std::string help_text;
};

struct TokenDefinition {
    std::string name;
    std::string menu_text;
    std::string help_text;
};

struct Shwin20State {
    // menu bar -> menu id -> items by position
    std::map<DWORD, std::map<WORD, std::vector<MenuItem>>> menus;
    // (owner atom's name, token name) without regard to case: name folded to upper case
    std::map<std::string, DynamicToken> tokens;
    std::map<DWORD, TokenDefinition> definitions;
    DWORD next_definition = 0x00E10001;
    WORD next_token = 0x9101;
    // The date new tokens get: bits 0x1A00 and 0x0140 of the high word set.
    DWORD new_token_date = 0x1B400000;
    // Faults a test sets: the menu insert at this position fails (-1: none);
    // creating definitions fails.
    int fail_insert_at = -1;
    bool fail_create = false;
    std::vector<std::string> calls;
};

typedef Shwin20State* (*StandinShwin20StateProc)();

}  // namespace standin_perfect
