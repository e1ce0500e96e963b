/*
 * Answers the Windows printer and device-context calls from a text file in the session folder.
 * Each usable line of that file is a printer: name, driver, port and an optional attributes field,
 * separated by tabs. The file is read again whenever a call needs it, so an open handle stores
 * just a name, and GetPrinterA and SetPrinterA look the printer up anew. Open handles and device
 * contexts live in two maps guarded by g_mutex, and the two count functions tell how many are
 * still open.
 */
#include "faxdesk/spooler.h"

#include <strings.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "win32/profile.h"
#include "win32/session.h"

namespace {

struct Printer {
    std::string name, driver, port;
    DWORD attributes = 0;
};

std::vector<Printer> ReadPrinters() {
    std::vector<Printer> printers;
    // A missing file gives no lines and so an empty list.
    std::ifstream in(win32::SessionPath("spooler/printers"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        size_t start = 0;
        // Empty fields are kept, so two tabs in a row do not shift the later fields; the text
        // after the last tab is added below.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (fields.size() < 3 || fields[0].empty()) continue;
        Printer p{fields[0], fields[1], fields[2], 0};
        // The field is hexadecimal, so 40 is read as 64. Without it the attributes stay 0.
        if (fields.size() > 3) p.attributes = static_cast<DWORD>(std::strtoul(fields[3].c_str(), nullptr, 16));
        printers.push_back(p);
    }
    return printers;
}

// Returns a pointer into the caller's vector, which must outlive it. Case is ignored and the first
// match wins.
const Printer* FindPrinter(const std::vector<Printer>& printers, const std::string& name) {
    for (const Printer& p : printers)
        if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return &p;
    return nullptr;
}

// Sets the attributes on the printer's line, keeping every other line's bytes.
bool WriteAttributes(const std::string& name, DWORD attributes) {
    const std::string path = win32::SessionPath("spooler/printers");
    // Binary mode leaves carriage returns in the text, so each line can be put back with the
    // ending it had.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.pop_back();
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (!found && fields.size() >= 3 && strcasecmp(fields[0].c_str(), name.c_str()) == 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%X", attributes);
            // A line of three fields grows an attributes field here, and anything past the fourth
            // is dropped.
            fields.resize(4);
            fields[3] = hex;
            line = fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields[3];
            found = true;
        }
        out << line << (cr ? "\r\n" : "\n");
    }
    // The new text is complete in memory before the file is opened again, because trunc empties
    // it. When no printer matched, the file is not touched.
    in.close();
    if (!found) return false;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out.str();
    return true;
}

std::mutex g_mutex;
std::map<uintptr_t, std::string> g_printers;  // open handle -> printer name
constexpr uintptr_t kFirstPrinterHandle = 0x7000;

struct DeviceContext {
    std::string driver, device, port;
};
std::map<HDC, std::unique_ptr<DeviceContext>> g_contexts;

// Gives back a copy, so callers can go on to read the file without holding the lock.
std::string NameOf(HANDLE printer, bool* open) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_printers.find(reinterpret_cast<uintptr_t>(printer));
    *open = it != g_printers.end();
    return *open ? it->second : std::string();
}

// Level 2 of the printers, their records first and their texts after them.
BOOL PutRecords(const std::vector<Printer>& printers, BYTE* buffer, DWORD size, LPDWORD needed) {
    // Each text takes its length plus a terminator, hence the 3 per printer: WinFax, WINFAX.DRV
    // and FaxModem need 6 + 10 + 8 + 3 = 27 bytes besides the record. The total is reported on
    // success and failure alike, so a caller can ask for it first with no buffer; an empty list
    // succeeds with none.
    size_t total = printers.size() * sizeof(PRINTER_INFO_2A);
    for (const Printer& p : printers) total += p.name.size() + p.driver.size() + p.port.size() + 3;
    if (needed) *needed = static_cast<DWORD>(total);
    if (size < total || (total && !buffer)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* records = reinterpret_cast<PRINTER_INFO_2A*>(buffer);
    char* texts = reinterpret_cast<char*>(buffer + printers.size() * sizeof(PRINTER_INFO_2A));
    // Copies one text with its zero to the next spare place and returns that address. The records
    // thus point into the caller's own buffer, which must stay where it is while they are used.
    auto put = [&](const std::string& text) {
        char* at = texts;
        std::memcpy(at, text.c_str(), text.size() + 1);
        texts += text.size() + 1;
        return at;
    };
    for (size_t i = 0; i < printers.size(); ++i) {
        PRINTER_INFO_2A record{};
        record.pPrinterName = put(printers[i].name);
        record.pDriverName = put(printers[i].driver);
        record.pPortName = put(printers[i].port);
        record.Attributes = printers[i].attributes;
        // Copied as bytes because the caller's buffer need not be aligned for the record.
        std::memcpy(&records[i], &record, sizeof record);
    }
    return TRUE;
}

}  // namespace

BOOL EnumPrintersA(DWORD flags, LPSTR, DWORD level, BYTE* buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    const std::vector<Printer> printers = (flags & PRINTER_ENUM_LOCAL) ? ReadPrinters() : std::vector<Printer>{};
    // Cleared first, so that a short buffer reports no records.
    if (returned) *returned = 0;
    if (!PutRecords(printers, buffer, size, needed)) return FALSE;
    if (returned) *returned = static_cast<DWORD>(printers.size());
    return TRUE;
}

BOOL OpenPrinterA(LPSTR name, HANDLE* printer, PRINTER_DEFAULTSA*) {
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *printer = nullptr;
    const std::vector<Printer> printers = ReadPrinters();
    const Printer* found = name ? FindPrinter(printers, name) : nullptr;
    if (!found) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // Takes the lowest spare value in steps of 4, so a closed handle's number comes back: with
    // 0x7000 and 0x7008 open, the next is 0x7004.
    uintptr_t value = kFirstPrinterHandle;
    while (g_printers.count(value)) value += 4;
    g_printers[value] = found->name;
    *printer = reinterpret_cast<HANDLE>(value);
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_printers.erase(reinterpret_cast<uintptr_t>(printer))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL GetPrinterA(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, LPDWORD needed) {
    bool open = false;
    const std::string name = NameOf(printer, &open);
    if (!open) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    const std::vector<Printer> printers = ReadPrinters();
    const Printer* found = FindPrinter(printers, name);
    if (!found) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    return PutRecords({*found}, buffer, size, needed);
}

BOOL SetPrinterA(HANDLE printer, DWORD level, BYTE* record, DWORD) {
    bool open = false;
    const std::string name = NameOf(printer, &open);
    if (!open) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (level != 2 || !record) {
        SetLastError(level != 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PRINTER_INFO_2A info;
    // Just the attributes are used; a different name, driver or port in the record has no effect.
    std::memcpy(&info, record, sizeof info);
    if (!WriteAttributes(name, info.Attributes)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    return TRUE;
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void*) {
    char value[256] = {};
    // A device counts when the printer list has it or when its entry in the profile's Devices
    // section is not empty.
    const bool listed = device && (FindPrinter(ReadPrinters(), device) ||
                                   GetProfileString("Devices", device, "", value, sizeof value) > 0);
    if (!listed) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    auto context = std::make_unique<DeviceContext>(DeviceContext{driver ? driver : "", device, port ? port : ""});
    // The object's address serves as the handle. Moving the unique_ptr into the map does not move
    // the object, so the value holds until DeleteDC.
    HDC dc = reinterpret_cast<HDC>(context.get());
    std::lock_guard<std::mutex> lock(g_mutex);
    g_contexts[dc] = std::move(context);
    return dc;
}

BOOL DeleteDC(HDC dc) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_contexts.erase(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL faxdesk::DeviceContextIdentity(HDC dc, std::string* driver, std::string* device, std::string* port) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_contexts.find(dc);
    // An unknown context leaves the three outputs untouched.
    if (it == g_contexts.end()) return FALSE;
    *driver = it->second->driver;
    *device = it->second->device;
    *port = it->second->port;
    return TRUE;
}

size_t faxdesk::OpenPrinterCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_printers.size();
}

size_t faxdesk::DeviceContextCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_contexts.size();
}
