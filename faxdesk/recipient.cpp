/*
 * Holds one recipient's name and fax number, the number kept either parsed in number_ or as free
 * text in numberText_; both number getters prefer the parsed form and fall back to the text when
 * it is empty.
 */
#include "faxdesk/recipient.h"

IMPLEMENT_DYNAMIC(CFaxRecipient, CObject)

CFaxRecipient::CFaxRecipient() = default;

CFaxRecipient::~CFaxRecipient() = default;

const CRuntimeClass* CFaxRecipient::GetBaseClass() { return RUNTIME_CLASS(CObject); }

CString CFaxRecipient::GetName() const { return name_; }

void CFaxRecipient::SetName(const char* name) { name_ = name; }

void CFaxRecipient::SetFaxNumber(const char* number) { number_.SetNumber(number ? number : ""); }

CString CFaxRecipient::GetFaxNumber() const { return number_.IsEmpty() ? numberText_ : number_.GetNumber(); }

CString CFaxRecipient::GetDisplayNumber() const { return number_.IsEmpty() ? numberText_ : number_.GetDisplayText(); }

void CFaxRecipient::SetFaxNumberText(const char* text) {
    numberText_ = text;
    // Without this, a number parsed earlier would hide the new text.
    number_.SetNumber("");
}
