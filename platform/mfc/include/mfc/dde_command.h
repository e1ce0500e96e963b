#pragma once
// The shell's DDE execute texts: one or more commands [name(args)], each
// argument a double-quoted text (no quotes inside) or a bare word, separated
// by commas, blanks allowed between the parts. Names are case-blind and come
// back in lower case.
#include <string>
#include <vector>

#include "mfc/afx_types.h"

struct CDDECommandCall {
    std::string name;
    std::vector<std::string> args;
};

// FALSE for a text that is not a list of commands (nothing is carried out
// then); `calls` gets the commands in order.
BOOL AfxParseDDECommand(const std::string& text, std::vector<CDDECommandCall>* calls);
