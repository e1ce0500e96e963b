#pragma once
// One fax recipient: a name and a fax number, the number kept as bedrock's
// structured phone number or, when that is empty, as plain text.
#include "mfc/mfc.h"
#include "outside/bedrock/bedrock.h"

class CFaxRecipient : public CObject {
    DECLARE_DYNAMIC(CFaxRecipient)
public:
    CFaxRecipient();
    ~CFaxRecipient() override;
    static const CRuntimeClass* GetBaseClass();

    CString GetName() const;
    void SetName(const char* name);
    // The number as stored, or the number text when the phone is empty.
    CString GetFaxNumber() const;
    // The phone's display form "+CC (AREA) rest", or the number text.
    CString GetDisplayNumber() const;
    void SetFaxNumber(const char* number);
    // Keeps the text as given and empties the structured number.
    void SetFaxNumberText(const char* text);

private:
    CString name_ = "(warning: none)";
    CString numberText_;
    CBedrockPhone number_;
};
