/*
 * Each method here sends one command to Word as an automation call through InvokeHelper, which
 * takes a dispatch id, a result type, a place for the result and a string of VTS_ codes that
 * describes the arguments after it. Codes and arguments must agree in number, order and type,
 * since the compiler can't check them against each other. Calls with VT_EMPTY give nothing back,
 * while those with VT_I2 write into a local short that the method returns.
 */
#include "wordsteer/word_basic.h"

namespace wordsteer {

void CWordBasic::NewDocument() { InvokeHelper(WB_NEWDOCUMENT, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE); }

void CWordBasic::NewFromTemplate(const std::string& path) {
    InvokeHelper(WB_NEWFROMTEMPLATE, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I2, path.c_str(), 0);
}

void CWordBasic::Open(const std::string& path) {
    // Thirteen codes stand against thirteen arguments, and only the path varies. An argument added
    // or dropped needs the same change in the codes, or later values are read as the wrong type.
    InvokeHelper(
        WB_OPEN, DISPATCH_METHOD, VT_EMPTY, nullptr,
        VTS_BSTR VTS_I2 VTS_I2 VTS_I2 VTS_I2 VTS_BSTR VTS_BSTR VTS_I2 VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR,
        path.c_str(), 1, 0, 0, 0, "", "", 0, "", "", "", "", "");
}

void CWordBasic::CharacterFormat(short flag) {
    // The flag is the seventh of eighteen arguments; the others are fixed.
    InvokeHelper(WB_CHARACTERFORMAT, DISPATCH_METHOD, VT_EMPTY, nullptr,
                 VTS_BSTR VTS_I2 VTS_I2 VTS_I2 VTS_I2 VTS_I2 VTS_I2 VTS_I2 VTS_I2 VTS_BSTR VTS_BSTR VTS_I2 VTS_BSTR
                     VTS_BOOL VTS_BSTR VTS_BSTR VTS_I2 VTS_I2,
                 "10", 0, 0, 0, 0, 0, static_cast<int>(flag), 0, 0, "0 pt", "0 pt", 0, "", FALSE, "0",
                 "Times New Roman", 0, 0);
}

void CWordBasic::RunMacro(const std::string& name) {
    InvokeHelper(WB_RUNMACRO, DISPATCH_METHOD, VT_EMPTY, nullptr,
                 VTS_BSTR VTS_BOOL VTS_BOOL VTS_I2 VTS_BOOL VTS_BOOL VTS_BSTR VTS_BSTR VTS_BOOL, name.c_str(), TRUE,
                 FALSE, 0, FALSE, FALSE, "", "", FALSE);
}

void CWordBasic::Spare() { InvokeHelper(WB_SPARE, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE); }

short CWordBasic::LinkTest() {
    short answer = 0;
    // The literal must stay a double: VTS_R8 reads a double, and a plain -1 would be passed as an
    // int.
    InvokeHelper(WB_LINKTEST, DISPATCH_METHOD, VT_I2, &answer, VTS_R8, -1.0);
    return answer;
}

void CWordBasic::Insert(const std::string& text) {
    InvokeHelper(WB_INSERT, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, text.c_str());
}

short CWordBasic::SetDocumentValue(const std::string& name, const std::string& value) {
    short answer = 0;
    InvokeHelper(WB_SETDOCUMENTVALUE, DISPATCH_METHOD, VT_I2, &answer, VTS_BSTR VTS_BSTR, name.c_str(), value.c_str());
    return answer;
}

short CWordBasic::AddTemplate(const std::string& path) {
    short answer = 0;
    InvokeHelper(WB_ADDTEMPLATE, DISPATCH_METHOD, VT_I2, &answer, VTS_BSTR VTS_I2, path.c_str(), 1);
    return answer;
}

}  // namespace wordsteer
