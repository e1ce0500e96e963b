#pragma once
// Word's "word.basic" automation object, one WordBasic command a method, each
// a late-bound call by its fixed DISPID. Every method throws what the call
// throws (COleException, COleDispatchException).
#include <string>

#include "ole/dispatch.h"

namespace wordsteer {

enum : DISPID {
    WB_NEWFROMTEMPLATE = 79,
    WB_OPEN = 80,
    WB_CHARACTERFORMAT = 174,
    WB_RUNMACRO = 215,
    WB_NEWDOCUMENT = 301,
    WB_SPARE = 302,
    WB_LINKTEST = 32769,
    WB_INSERT = 32786,
    WB_SETDOCUMENTVALUE = 33100,
    WB_ADDTEMPLATE = 33144,
};

class CWordBasic : public COleDispatchDriver {
public:
    void NewDocument();
    void NewFromTemplate(const std::string& path);
    void Open(const std::string& path);
    // The character format around a hidden tag: flag 1 before its text, 0 after.
    void CharacterFormat(short flag);
    void RunMacro(const std::string& name);
    void Spare();
    // Raises when Word has gone since the object was made.
    short LinkTest();
    void Insert(const std::string& text);
    short SetDocumentValue(const std::string& name, const std::string& value);
    // Adds a global template (an add-in), loaded at once.
    short AddTemplate(const std::string& path);
};

}  // namespace wordsteer
