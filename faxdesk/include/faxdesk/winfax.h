#pragma once
// Faxes through WinFax PRO (or its DelFax variant): the host prints the
// document to the WinFax printer, and the recipients and attachments travel
// to WinFax's fax manager as commands poked over DDE (service "FAXMNG", topic
// "TRANSMIT", item "Sendfax"). The controller program is started when nobody
// answers, the send waits until WinFax says it can print, and WinFax's send
// wizard and preview are switched off while the request is in use.
#include "faxdesk/dialling.h"
#include "faxdesk/request.h"
#include "faxdesk/spooler.h"
#include "win32/dde.h"
#include "win32/registry.h"

class CFaxRequestWinFax : public CFaxRequest {
    DECLARE_DYNAMIC(CFaxRequestWinFax)
public:
    explicit CFaxRequestWinFax(CFaxManager* manager);
    ~CFaxRequestWinFax() override;
    static const CRuntimeClass* GetBaseClass();

    // Opens DDE (when the request owns its instance), marks the printer for
    // direct printing and reads the dialling settings (before version 7).
    BOOL Initialize(DWORD unused) override;
    // Restores the printer and WinFax's settings and ends DDE: TRUE.
    BOOL Terminate() override;
    // WinFax 4 or later with its printer (or DelFax's) listed.
    BOOL IsAvailable() override;
    using CFaxRequest::AddRecipient;
    // FALSE when the number is longer than WinFax takes.
    BOOL AddRecipient(const CFaxRecipient& recipient) override;
    // Nothing to add: the host prints the document to the WinFax printer.
    BOOL AddDocument(const char* path, const char* displayName) override;
    // FALSE for a path that would break out of the command.
    BOOL AddAttachment(const char* path, const char* displayName) override;
    // 1 sent, 2 failed.
    int Send() override;
    void ClearRecipients() override;
    void ClearAttachments() override;
    BOOL SetupPrintInfo(CPrintInfo* info) override;
    // Major version in the high 16 bits, minor in the low.
    DWORD GetVersion() override;

    BOOL Connect();
    // TRUE when a conversation was closed.
    BOOL Disconnect();
    // Starts the controller and waits (at most the timeout) until it is idle.
    BOOL LaunchController();
    BOOL PokeText(const char* text);
    BOOL RequestText(const char* item, CString& answer);
    // TRUE when "CanIPrint" was answered with anything but "Yes".
    BOOL IsNotReadyToPrint();
    // Asks until WinFax is ready, pausing 200 ms between answers: FALSE after
    // 1500 answers that it is not.
    BOOL WaitUntilCanPrint();

    BOOL GetPrinterInfo();
    BOOL SetPrinterDirect(BOOL direct);
    BOOL IsPrinterDirect() const;

    // Each TRUE when it changed the value.
    BOOL SuppressWizard();
    BOOL RestoreWizard();
    // The value, or kNoValue when it cannot be read.
    DWORD QueryDoNotUseWizard() const;
    BOOL WriteDoNotUseWizard(DWORD value) const;
    BOOL SuppressPreview();
    BOOL RestorePreviewFax();
    // The value's first character, 0 when it cannot be read.
    char QueryPreviewFax() const;
    BOOL WritePreviewFax(BOOL preview) const;

    // Always 0: the settings are read or left empty with translation off.
    int ReadDiallingSettings();
    BOOL TranslateNumber(CString& number) const;
    void FormatNumber(int kind, const CString& country, const CString& area, CString& number) const;

    static constexpr DWORD kNoValue = 0xFFFFFFFF;

    const CString& ProgramFolder() const { return programFolder_; }
    const CString& ControllerPath() const { return controllerPath_; }
    const CString& ControllerCommandLine() const { return commandLine_; }
    const CFaxDiallingRules& DiallingRules() const { return rules_; }
    int RecipientCount() const { return recipients_.GetSize(); }
    int AttachmentCount() const { return attachments_.GetSize(); }
    HANDLE Printer() const { return printer_; }

private:
    void ClosePrinterHandle();

    CString alternativeDevice_ = "DelFax";
    CString alternativeDriver_ = "DELFAX.DRV";
    CFaxDiallingRules rules_;
    HCONV conversation_ = nullptr;
    HSZ service_ = nullptr;
    HSZ topic_ = nullptr;
    CONVCONTEXT context_{};
    DWORD ddeTimeout_ = 10000;
    CString serviceName_ = "FAXMNG";
    CString topicName_ = "TRANSMIT";
    CString itemName_ = "Sendfax";
    CString showScreen_ = "showsendscreen(\"1\")";
    CString hideScreen_ = "showsendscreen(\"0\")";
    CString readyItem_ = "CanIPrint";
    CString programFolder_;
    CString controllerPath_;
    CString commandLine_;
    int major_ = 0;
    int minor_ = 0;
    CStringArray recipients_;
    CStringArray attachments_;
    HANDLE printer_ = nullptr;
    BYTE* printerInfo_ = nullptr;
    BOOL directSet_ = FALSE;
    HKEY wizardKey_ = nullptr;
    BOOL wizardChanged_ = FALSE;
    HKEY generalKey_ = nullptr;
    BOOL previewChanged_ = FALSE;
};
