#pragma once
// Faxes through Microsoft Fax by way of Simple MAPI: every recipient a MAPI
// recipient with a "FAX:" address, every document a file attachment, one
// MAPISendMail per send. MAPI32.DLL is bound at run time, so the module
// loads on systems without it.
#include <vector>

#include "faxdesk/request.h"
#include "faxdesk/simple_mapi.h"

class CFaxRequestExchange : public CFaxRequest {
    DECLARE_DYNAMIC(CFaxRequestExchange)
public:
    explicit CFaxRequestExchange(CFaxManager* manager);
    ~CFaxRequestExchange() override;
    static const CRuntimeClass* GetBaseClass();

    // Loads MAPI32.DLL and binds its twelve entry points: FALSE when the
    // library or any entry is missing.
    BOOL Initialize(DWORD unused) override;
    // Clears the lists and frees the library with every entry bound from it.
    BOOL Terminate() override;
    // The manager lists the Microsoft Fax driver.
    BOOL IsAvailable() override;
    using CFaxRequest::AddRecipient;
    BOOL AddRecipient(const CFaxRecipient& recipient) override;
    // The document travels as one more attachment.
    BOOL AddDocument(const char* path, const char* displayName) override;
    BOOL AddAttachment(const char* path, const char* displayName) override;
    // 0 sent, 2 failed, 3 out of memory (the lists are kept then).
    int Send() override;
    void ClearRecipients() override;
    void ClearAttachments() override;
    // Nothing to prepare: the document is sent as a file, not printed.
    BOOL SetupPrintInfo(CPrintInfo* info) override;
    BOOL TakesDocumentFile() override;

    BOOL Connect();
    BOOL Disconnect();
    // The default messaging profile from the registry, empty when none.
    void GetDefaultProfile();

    const CString& ProfileName() const { return profile_; }
    const CString& SenderName() const { return sender_; }
    int RecipientCount() const { return static_cast<int>(recipients_.size()); }
    int AttachmentCount() const { return static_cast<int>(attachments_.size()); }

private:
    HMODULE mapi_ = nullptr;
    FARPROC entries_[12] = {};
    ULONG ui_ = 0;
    LHANDLE session_ = 0;
    CString profile_;
    CString sender_;
    char address_[100] = {};
    MapiRecipDesc originator_{};
    std::vector<MapiRecipDesc*> recipients_;
    std::vector<MapiFileDesc*> attachments_;
    CString subject_;
};
