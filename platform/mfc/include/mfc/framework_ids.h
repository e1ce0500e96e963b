#pragma once
// The framework's command, window, indicator and text ids, which programs
// built on it share with their menus, bars and string tables.
#include "mfc/afx_types.h"

// ---- standard commands ----
inline constexpr UINT ID_FILE_NEW = 57600;
inline constexpr UINT ID_FILE_OPEN = 57601;
inline constexpr UINT ID_FILE_CLOSE = 57602;
inline constexpr UINT ID_FILE_SAVE = 57603;
inline constexpr UINT ID_FILE_SAVE_AS = 57604;
inline constexpr UINT ID_FILE_PAGE_SETUP = 57605;
inline constexpr UINT ID_FILE_PRINT_SETUP = 57606;
inline constexpr UINT ID_FILE_PRINT = 57607;
inline constexpr UINT ID_FILE_PRINT_DIRECT = 57608;
inline constexpr UINT ID_FILE_MRU_FILE1 = 57616;  // to ID_FILE_MRU_FILE1 + 15
inline constexpr UINT ID_EDIT_COPY = 57634;
inline constexpr UINT ID_EDIT_CUT = 57635;
inline constexpr UINT ID_EDIT_PASTE = 57637;
inline constexpr UINT ID_EDIT_SELECT_ALL = 57642;
inline constexpr UINT ID_EDIT_UNDO = 57643;
inline constexpr UINT ID_WINDOW_ARRANGE = 57649;
inline constexpr UINT ID_WINDOW_CASCADE = 57650;
inline constexpr UINT ID_WINDOW_TILE_HORZ = 57651;
inline constexpr UINT ID_WINDOW_TILE_VERT = 57652;
inline constexpr UINT ID_APP_ABOUT = 57664;
inline constexpr UINT ID_APP_EXIT = 57665;
inline constexpr UINT ID_SEPARATOR = 0;

// ---- bars and their panes ----
inline constexpr UINT AFX_IDW_TOOLBAR = 59392;
inline constexpr UINT AFX_IDW_STATUS_BAR = 59393;
inline constexpr UINT ID_INDICATOR_EXT = 59136;
inline constexpr UINT ID_INDICATOR_CAPS = 59137;
inline constexpr UINT ID_INDICATOR_NUM = 59138;
inline constexpr UINT ID_INDICATOR_SCRL = 59139;

// ---- the property sheet's own controls ----
inline constexpr int AFX_IDC_TAB_CONTROL = 0x3020;
inline constexpr int ID_APPLY_NOW = 0x3021;
// The sheet's dialog resource, in the framework's own module.
inline constexpr UINT AFX_IDD_PROPSHEET = 31232;

// ---- the framework's texts (a program's string table may replace them) ----
inline constexpr UINT AFX_IDS_APP_TITLE = 57344;
inline constexpr UINT AFX_IDS_UNTITLED = 61443;
inline constexpr UINT AFX_IDS_SAVEFILE = 61441;   // "Save As"
inline constexpr UINT AFX_IDS_ALLFILTER = 61442;  // "All Files (*.*)"
inline constexpr UINT AFX_IDS_OPENFILE = 61440;   // "Open"
inline constexpr UINT AFX_IDP_FAILED_TO_OPEN_DOC = 61697;
inline constexpr UINT AFX_IDP_FAILED_TO_SAVE_DOC = 61698;
inline constexpr UINT AFX_IDP_ASK_TO_SAVE = 61699;
inline constexpr UINT AFX_IDP_FAILED_TO_CREATE_DOC = 61700;
inline constexpr UINT AFX_IDP_FILE_TOO_LARGE = 61701;
inline constexpr UINT AFX_IDP_FAILED_MEMORY_ALLOC = 61702;
inline constexpr UINT AFX_IDP_PARSE_INT = 61704;
inline constexpr UINT AFX_IDP_FAILED_INVALID_FORMAT = 61707;
inline constexpr UINT AFX_IDP_FAILED_INVALID_PATH = 61708;
inline constexpr UINT AFX_IDP_FAILED_DISK_FULL = 61709;
inline constexpr UINT AFX_IDP_FAILED_ACCESS_READ = 61710;
inline constexpr UINT AFX_IDP_FAILED_ACCESS_WRITE = 61711;
inline constexpr UINT AFX_IDP_FAILED_IO_ERROR_READ = 61712;
inline constexpr UINT AFX_IDP_FAILED_IO_ERROR_WRITE = 61713;

// The text of a framework id: the current resource module's string, else the
// framework's own; %1 in it is replaced by `arg` when given.
CString AfxFrameworkText(UINT id, LPCTSTR arg = nullptr);
