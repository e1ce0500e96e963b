#pragma once
// The word processor's application object: its settings (the framework
// profile in the registry, the host's INI file and the registry), the two
// hidden working documents, and its help.
#include "mfc/app.h"
#include "mfc/collections.h"
#include "penmark_app/help.h"
#include "penmark_engine/filter_modules.h"

class CPenmarkDoc;
class CPenmarkNativeDocTemplate;
class CPenmarkTemplateDocTemplate;

inline constexpr UINT IDS_PENMARK_APP_NAME = 57344;  // "Zel Word Processor"
inline constexpr const char* PENMARK_REGISTRY_KEY = "Valcrest\\";
inline constexpr const char* PENMARK_HOST_INI = "zelwin2.ini";

// Messages.
inline constexpr UINT IDS_PENMARK_NO_MEMORY = 1080;     // "Insufficient memory to perform this operation."
inline constexpr UINT IDS_PENMARK_FILTER_ERROR = 1083;  // "An error occurred while interacting with the filter."
inline constexpr UINT IDS_PENMARK_OPEN_AS_TEXT = 1084;  // "Attempt to open as text file?"

// Measurement units.
inline constexpr int PENMARK_UNITS_INCHES = 0;
inline constexpr int PENMARK_UNITS_CENTIMETERS = 1;
inline constexpr int PENMARK_UNITS_POINTS = 2;
inline constexpr int PENMARK_UNITS_PICAS = 3;

// The system's window placement record as the profile keeps it.
struct PenmarkWindowPlacement {
    UINT flags;
    UINT showCmd;
    int minX, minY;
    int maxX, maxY;
    int normalLeft, normalTop, normalRight, normalBottom;
};

class CPenmarkApp : public CWinApp {
    DECLARE_DYNAMIC(CPenmarkApp)
public:
    CPenmarkApp();
    ~CPenmarkApp() override;

    // The settings the start needs: the profile under the registry key, the
    // recent-file list, the templates, the measurement units and the help
    // files. FALSE when the program's strings are missing.
    BOOL InitSettings();
    // The hidden Clipboard Document and Undo Document, handed to the engine.
    BOOL CreateHiddenDocuments();
    void DeleteHiddenDocuments();
    int ExitInstance() override;

    // "-" or "/" followed by `name` (case-sensitive, a longer word also
    // matches): TRUE, and the switch is taken out of the line.
    static BOOL FindCommandSwitch(CString& commandLine, LPCTSTR name);

    // Units: the profile's "Settings"/"Units", else the host INI's
    // "Prefs"/"WP Measure", else centimeters on a metric system.
    int ReadMeasurementUnits();
    // The default of "Spelling"/"Dialect": the host INI's "English Dialect",
    // else the installed country version.
    static int DefaultDialect();
    int GetDialect();
    // "Software\Valcrest\Zel" "Spelling Dictionary File Type", with a
    // backslash appended (alone when the value cannot be read).
    static CString GetSpellingFolder();
    // Hands the spelling folder to the spelling checker; without a folder
    // value the checker keeps the system's dictionaries. Whether spelling can
    // run.
    static BOOL SetSpellingDictionary();
    // The face names of the installed font families, in the toolkit's order.
    void BuildFontList();
    CString GetProgramFolder() const;

    // "Settings"/"WindowPos": FALSE when absent or not ten numbers.
    BOOL ReadWindowPlacement(PenmarkWindowPlacement& placement);
    void WriteWindowPlacement(const PenmarkWindowPlacement& placement);

    // Describes the "*.awf" modules of the program folder once and adds a
    // document template for each that can import.
    void LoadDocumentFilters();
    // A message box with string `stringId` (and Cancel when asked): FALSE
    // only when the user chose Cancel.
    BOOL ShowMessage(UINT type, UINT stringId, BOOL withCancel);

    // The program's help: a help id becomes a context of the program's own
    // help file or the host's "zel.hlp", shown through the help layer.
    virtual void WinHelp(DWORD data, UINT command = PENMARK_HELP_CONTEXT);

    CPenmarkNativeDocTemplate* m_pNativeTemplate = nullptr;
    CPenmarkTemplateDocTemplate* m_pTemplateTemplate = nullptr;
    CPenmarkDoc* m_pClipboardDoc = nullptr;
    CPenmarkDoc* m_pUndoDoc = nullptr;
    DWORD m_bClipboardStale = 1;
    DocumentFilterList m_filters;
    CStringArray m_fontList;
    DWORD m_nHelpControlId = 0;
    CString m_strModuleFileName;
    CString m_strHelpFilePath;  // the program's own: its path with ".hlp"
    CString m_strHostHelpFile;  // "zel.hlp" in the program folder

    static int s_nUnits;

protected:
    void OnHelpTopics() { WinHelp(0, PENMARK_HELP_FINDER); }
    void OnHelpHowTo() { WinHelp(PENMARK_HOWTO_CONTEXT, PENMARK_HELP_CONTEXT); }
    DECLARE_MESSAGE_MAP()
};
