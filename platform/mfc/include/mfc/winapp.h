#pragma once
// The application object: one per program. It keeps the profile (under a
// registry key, or in an INI file), the recent-file list, the document
// manager and the main window; parses the command line into the shell's
// request; runs the message loop; shows message boxes; and is the last stop
// of the command route.
#include <string>
#include <vector>

#include "mfc/docmanager.h"
#include "mfc/framework_ids.h"
#include "ole/factory.h"

class CCommandLineInfo {
public:
    enum {
        FileNew = 0,
        FileOpen = 1,
        FilePrint = 2,
        FilePrintTo = 3,
        FileDDE = 4,
        AppUnregister = 5,
        FileNothing = -1
    };
    virtual ~CCommandLineInfo() = default;
    // One word of the command line: a flag (after "/" or "-") or a parameter.
    virtual void ParseParam(const char* param, BOOL flag, BOOL last);

    int m_nShellCommand = FileNew;
    CString m_strFileName;
    CString m_strPrinterName;
    CString m_strDriverName;
    CString m_strPortName;
    BOOL m_bRunEmbedded = FALSE;   // "/Embedding": started for a client's object
    BOOL m_bRunAutomated = FALSE;  // "/Automation"
    BOOL m_bShowSplash = TRUE;

private:
    int m_nPrintToArgs = 0;  // printer, driver and port still to come after "/pt <file>"
};

// The most recently used files, newest first, kept in the profile under
// `section` as entries "File1".."File<n>".
class CRecentFileList {
public:
    CRecentFileList(LPCTSTR section, LPCTSTR entryFormat, int size);
    int GetSize() const { return m_nSize; }
    // The n-th entry (0: newest), empty past the end.
    CString operator[](int index) const;
    // The path moves to the front (a path already listed, compared without
    // regard to case, is not listed twice); the oldest falls off.
    void Add(LPCTSTR path);
    void Remove(int index);
    void ReadList();
    void WriteList() const;

private:
    CString EntryName(int index) const;
    CString m_strSection;
    CString m_strEntryFormat;
    int m_nSize;
    std::vector<CString> m_files;
};

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // Becomes the process's application (AfxGetApp); `appName` null: string
    // AFX_IDS_APP_TITLE, else the program's file name.
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance();
    // The message loop: until WM_QUIT, with OnIdle whenever the queue is empty.
    virtual int Run();
    virtual BOOL OnIdle(LONG count);
    virtual BOOL PreTranslateMessage(MSG* msg);

    // ---- profile ----
    // The profile moves to HKEY_CURRENT_USER\Software\<key>\<application name>.
    void SetRegistryKey(LPCTSTR key);
    // The recent-file list with `maxMRU` entries (4 unless told), read now.
    void LoadStdProfileSettings(UINT maxMRU = 4);
    void SaveStdProfileSettings();
    UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
    CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr);
    BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
    // A null value removes the entry.
    BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);
    virtual void AddToRecentFileList(LPCTSTR path);

    // ---- documents ----
    void AddDocTemplate(CDocTemplate* tmpl);
    virtual CDocument* OpenDocumentFile(LPCTSTR path);
    int GetOpenDocumentCount() const;
    BOOL SaveAllModified();
    void CloseAllDocuments(BOOL endSession);
    BOOL DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL openFileDialog, CDocTemplate* tmpl);

    // ---- the shell ----
    // The main frame answers the shell's DDE conversation for the program's
    // name and the "system" topic.
    void EnableShellOpen();
    BOOL ShellOpenEnabled() const { return m_atomApp != 0; }
    void RegisterShellFileTypes(BOOL compat = FALSE);
    // Splits m_strCmdLine (words by the C runtime's rules) into `info`.
    void ParseCommandLine(CCommandLineInfo& info);
    // Carries out the request: a new document, an opened one, a print of a
    // file (opened hidden, printed, closed), or, for DDE or automation,
    // nothing yet (the main window stays hidden). FALSE when it failed.
    BOOL ProcessShellCommand(CCommandLineInfo& info);
    virtual BOOL OnDDECommand(LPTSTR command);

    // ---- messages ----
    // The message box of the program: its name as the caption, owned by the
    // main window; the answer comes from the UI script.
    virtual int DoMessageBox(LPCTSTR prompt, UINT type, UINT promptId);

    CString m_strAppName;
    CString m_strRegistryKey;  // empty: the profile is the INI file m_strProfileName
    CString m_strProfileName;
    CString m_strExeName;
    CString m_strCmdLine;
    HINSTANCE m_hInstance = nullptr;
    int m_nCmdShow = 1;  // SW_SHOWNORMAL
    CWnd* m_pMainWnd = nullptr;
    CDocManager* m_pDocManager = nullptr;
    CRecentFileList* m_pRecentFileList = nullptr;
    // The shell request being carried out (print-to reads its printer).
    CCommandLineInfo* m_pCmdInfo = nullptr;
    ATOM m_atomApp = 0;
    ATOM m_atomSystemTopic = 0;

protected:
    void OnFileNew();
    void OnFileOpen();
    void OnOpenRecentFile(UINT id);
    void OnAppExit();
    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = UINT(-1));
// Formats a string resource (or framework text) with %1 replaced.
void AfxFormatString1(CString& out, UINT id, LPCTSTR arg);
