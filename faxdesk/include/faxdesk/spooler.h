#pragma once
// The print spooler's local printers as the fax module asks for them, and the
// printer device contexts it makes. Only this module needs the spooler, so its
// small layer lives here: the session's printer list is the file
// "spooler/printers" in the session folder, one printer a line: name, driver
// and port separated by tabs, then the attributes in hex.
#include <string>

#include "win32/win32.h"

inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
inline constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
inline constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
inline constexpr DWORD PRINTER_ALL_ACCESS = 0x000F000C;
inline constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x00000002;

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

struct PRINTER_DEFAULTSA {
    LPSTR pDatatype;
    void* pDevMode;
    DWORD DesiredAccess;
};

// A handle names its printer; the handle values of closed printers are given
// out again (lowest first), as the system reuses handles, so a handle closed
// twice can close somebody else's printer. Unknown printers give 1801.
BOOL OpenPrinterA(LPSTR name, HANDLE* printer, PRINTER_DEFAULTSA* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2 of an open printer: the record, then its texts. A buffer too small
// gives 122 with the size in `needed`; a printer no longer listed 1801.
BOOL GetPrinterA(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, LPDWORD needed);
// Level 2 writes the record's attributes to the printer's line.
BOOL SetPrinterA(HANDLE printer, DWORD level, BYTE* record, DWORD command);

// A printer device context: made for a device the spooler or WIN.INI's
// [Devices] lists (1801 otherwise). Nothing is drawn on it here.
struct HDC__;
typedef HDC__* HDC;
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void* devmode);
BOOL DeleteDC(HDC dc);

namespace faxdesk {
// What a device context was made for; FALSE for no such context.
BOOL DeviceContextIdentity(HDC dc, std::string* driver, std::string* device, std::string* port);
// The printer handles and device contexts this process holds.
size_t OpenPrinterCount();
size_t DeviceContextCount();
}  // namespace faxdesk
