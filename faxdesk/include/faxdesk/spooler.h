#pragma once
// The print spooler's local printers as the fax module asks for them. Only
// this module needs the spooler, so its small layer lives here: the
// session's printer list is the file "spooler/printers" in the session
// folder, one printer a line: name, driver and port separated by tabs, then
// the attributes in hex.
#include "win32/win32.h"

inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;

struct PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName;
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    void* pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

// Level 2 of the local printers: the records, then their texts, in `buffer`.
// A buffer too small gives 122 with the size in `needed`; another level 124.
BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, BYTE* buffer, DWORD size, LPDWORD needed, LPDWORD returned);
