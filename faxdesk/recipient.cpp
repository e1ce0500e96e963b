#include "faxdesk/recipient.h"

IMPLEMENT_DYNAMIC(CFaxRecipient, CObject)

CString CFaxRecipient::GetFaxNumber() const { return number_.IsEmpty() ? numberText_ : number_.GetNumber(); }

CString CFaxRecipient::GetDisplayNumber() const { return number_.IsEmpty() ? numberText_ : number_.GetDisplayText(); }

void CFaxRecipient::SetFaxNumberText(const char* text) {
    numberText_ = text;
    number_.SetNumber("");
}
