#pragma once
// The driver's hidden window: the macros inside the word processor find it by
// class and title and post their requests to it; parameters and answers go
// through the command file in the driver's temp folder.
#include <deque>
#include <string>

#include "win32/windows.h"
#include "wpkit/driver.h"

namespace wpcore {

inline constexpr UINT WM_DRV_EMAILCLIPBOARD = WM_USER + 100;
inline constexpr UINT WM_DRV_EMAILATTACHMENT = WM_USER + 101;
inline constexpr UINT WM_DRV_CUTHISTORY = WM_USER + 102;
inline constexpr UINT WM_DRV_GETHISTORYCOMMENT = WM_USER + 103;
inline constexpr UINT WM_DRV_HISTORYANDRECIPDLG = WM_USER + 104;
inline constexpr UINT WM_DRV_FAXQUEUE = WM_USER + 105;
inline constexpr UINT WM_DRV_GETFIELDINFO = WM_USER + 106;
inline constexpr UINT WM_DRV_SHOWFIELDNAMESDIALOG = WM_USER + 107;
inline constexpr UINT WM_DRV_DOATTACHFILE = WM_USER + 108;
inline constexpr UINT WM_DRV_BUILDMERGEFILE = WM_USER + 109;

// What the window's requests need of the driver core besides the driver object.
class CDriverRequests {
public:
    // The replacement of a field reference: 0 value, 1 merge field, -1 error.
    virtual LONG GetFieldReplacement(const std::string& reference, bool singleRecord, std::string& text) = 0;
    // Shows the Mail Merge Fields dialog; its previous visibility, 0 without one.
    virtual LONG ShowFieldsDialog(int showCommand) = 0;
    // Writes the merge data file; its path (empty unless the fill merges).
    virtual LONG BuildMergeFile(std::string& path) = 0;

protected:
    ~CDriverRequests() = default;
};

class CDriverWnd {
public:
    // tempFolder: the driver's own temp folder, without a trailing backslash;
    // wpWindowClass: the word processor's main window class.
    CDriverWnd(CWPDriver& driver, CDriverRequests& requests, std::string tempFolder, std::string wpWindowClass);
    ~CDriverWnd();
    CDriverWnd(const CDriverWnd&) = delete;
    CDriverWnd& operator=(const CDriverWnd&) = delete;

    // Registers the window class the driver program's windows use.
    static bool RegisterWindowClass(const char* className);

    // Makes the hidden window titled with the id in hex and writes
    // [Registration]; false when the window cannot be made.
    bool Create(const char* className, const char databaseId[WPD_ID_SIZE]);
    HWND GetHwnd() const { return m_hWnd; }
    std::string GetTitle() const;
    std::string GetCommandFilePath() const;
    std::string GetMergeFilePath() const;
    const std::string& GetTempFolder() const { return m_strTempFolder; }

    // Writes [Settings] DoCutHistory and DoAttachFile from the driver's flags.
    void WriteHistoryFlags();
    // [Notification] Done = 1: the answer is in [Notification Results].
    void SignalDone();

    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    std::string Read(const char* section, const char* key, DWORD size, const char* fallback = "") const;
    void Write(const char* section, const char* key, const std::string& value) const;
    // The slot [Notification] Min names; ConsumeSlot removes it and moves Min on.
    int CurrentSlot() const;
    void ConsumeSlot(int slot) const;

    // One request, while no other is in hand.
    void Handle(UINT message);
    void OnEmailClipboard();
    void OnEmailAttachment();
    void OnCutHistory();
    void OnGetHistoryComment();
    void OnFaxQueue();
    void OnGetFieldInfo();
    void OnShowFieldNamesDialog();
    void OnDoAttachFile();
    void OnBuildMergeFile();

    CWPDriver& m_driver;
    CDriverRequests& m_requests;
    std::string m_strTempFolder;
    std::string m_strWPWindowClass;
    HWND m_hWnd = nullptr;
    // Requests that came while one was in hand (its host call serves messages).
    std::deque<UINT> m_pending;
    bool m_handling = false;
};

}  // namespace wpcore
