#pragma once
// A fax request: one fax service seen through one interface. The host fills
// it with recipients and a document and sends it; the services derive from it.
#include "faxdesk/recipient.h"
#include "mfc/mfc.h"
#include "win32/user.h"

class CFaxManager;
class CPrintInfo;

// The host's document as a fax request sees it.
class CFaxDocument {
public:
    virtual ~CFaxDocument() = default;
    virtual CString GetPathName() const = 0;  // empty while untitled
    virtual CString GetTitle() const = 0;
    virtual BOOL IsModified() const = 0;
    virtual void SetModifiedFlag(BOOL modified) = 0;
    // Writes a copy to `path` without taking it as the document's own path.
    virtual BOOL SaveCopy(const char* path) = 0;
    // The extension of its template's filter (".wpa"), empty for none.
    virtual CString GetFilterExtension() const = 0;
};

class CFaxRequest : public CObject {
    DECLARE_DYNAMIC(CFaxRequest)
public:
    explicit CFaxRequest(CFaxManager* manager);
    ~CFaxRequest() override;
    // The run-time class of the base, for callers that bind it by ordinal.
    static const CRuntimeClass* GetBaseClass();

    // Prepares the service: TRUE when ready. The argument is not used.
    virtual BOOL Initialize(DWORD unused) = 0;
    virtual BOOL Terminate() = 0;
    // TRUE when the service is installed.
    virtual BOOL IsAvailable();
    virtual BOOL SetShowDialog(BOOL show);
    virtual HWND SetParentWindow(HWND parent);
    // A non-zero id is an instance the request borrows; 0 makes the request
    // own the instance its Initialize creates.
    virtual DWORD SetDdeInstance(DWORD instance);
    // A recipient made from the name and the number's text.
    virtual BOOL AddRecipient(const char* name, const char* number);
    virtual BOOL AddRecipient(const CFaxRecipient& recipient) = 0;
    virtual DWORD SetTimeout(DWORD milliseconds);
    virtual BOOL AddDocument(const char* path, const char* displayName) = 0;
    virtual BOOL AddAttachment(const char* path, const char* displayName) = 0;
    // One recipient, one document, sent: Send's result, or 2 when either
    // cannot be added.
    virtual int Fax(const char* name, const char* number, const char* path, const char* displayName);
    virtual int Send() = 0;
    virtual void ClearRecipients() = 0;
    virtual void ClearAttachments() = 0;
    virtual CString GetName() const;
    virtual CString GetDriver() const;
    virtual CString GetDevice() const;
    virtual CString GetPort() const;
    // Prepares the host's print information for printing the document to
    // the service's printer: TRUE when it can print.
    virtual BOOL SetupPrintInfo(CPrintInfo* info) = 0;
    // TRUE when documents travel as attached files rather than printed.
    virtual BOOL TakesDocumentFile();
    // A temporary file holding the document ("zel....tmp" in the temp
    // folder) and the name to show for it. Neither is set on failure, and
    // no temporary file is left behind then.
    virtual void PrepareTempFile(CFaxDocument& document, CString& tempPath, CString& displayName, BOOL save);
    // The service program's version (major high, minor low 16 bits); 0 unknown.
    virtual DWORD GetVersion();

    // The device-names block (248 bytes, moveable): offsets 8, 88, 168 of the
    // driver, device and port texts, each cut to 79 characters. Null when the
    // memory cannot be had.
    HGLOBAL CreateDevNames() const;

protected:
    BOOL showDialog_ = TRUE;
    HWND parent_ = nullptr;
    DWORD ddeInstance_ = 0;
    BOOL ownsDdeInstance_ = FALSE;
    DWORD timeout_ = 1500;
    CFaxManager* manager_;
    CString name_, driver_, device_, port_;
};
