#pragma once
// The fax module's entry object: the system's printers, the fax services
// found among them, and the user's choice of service and of the send dialog
// in the host application's profile.
#include "faxdesk/request.h"
#include "mfc/mfc.h"

class CFaxManager : public CObject {
    DECLARE_DYNAMIC(CFaxManager)
public:
    CFaxManager();
    // Frees the lists only; DeleteRequests deletes the requests.
    ~CFaxManager() override;
    static const CRuntimeClass* GetBaseClass();

    // Deletes any requests, lists the printers (appending to the lists) and
    // keeps a request for each service whose driver is listed. FALSE when
    // the printers cannot be listed (no requests then).
    BOOL Initialize();
    // Deletes every request and empties the request and printer lists: 0.
    int DeleteRequests();
    int GetCount() const;
    // Null outside 0..count-1.
    CFaxRequest* GetRequest(int index) const;
    // The request's device name; empty outside 0..count-1.
    void GetRequestName(int index, CString& name) const;
    // The first request whose device name is exactly `device`, or -1.
    int FindRequest(const char* device) const;
    // [Fax] Default Driver (default "WinFax") found among the requests, or -1.
    int GetDefaultDriver() const;
    // Writes the device of that request; an empty text outside 0..count-1.
    void SetDefaultDriver(int index) const;
    BOOL GetShowSendDialog() const;
    void SetShowSendDialog(BOOL show) const;

    // Appends the system's printers: on system kind 1 the [Devices] names of
    // WIN.INI as driver names only, else the spooler's local printers.
    BOOL EnumeratePrinters();
    void ClearPrinterLists();
    // Compared without regard to case.
    BOOL IsPrinterInstalled(const char* driver) const;
    BOOL GetPrinterPort(const char* printer, CString& port) const;

    // A text of the module's own string table: TRUE when it is not empty.
    static BOOL LoadString(UINT id, CString& text);

    // The lists, in the order found.
    const CStringArray& PrinterNames() const { return printerNames_; }
    const CStringArray& DriverNames() const { return driverNames_; }
    const CStringArray& Ports() const { return ports_; }

private:
    CArray<CFaxRequest*, CFaxRequest*> requests_;
    CStringArray printerNames_, driverNames_, ports_;
    CString section_ = "Fax";
    CString defaultDriverKey_ = "Default Driver";
    CString defaultDriver_ = "WinFax";
    CString showSendDialogKey_ = "Show Send Dialog";
};

// The module's texts.
inline constexpr UINT kFaxSubjectText = 18300;  // the subject of faxes sent as mail

// The host application's profile: "<program name>.INI" in the Windows
// folder, as the framework names it for a program without a registry key.
CString FaxApplicationProfile();
