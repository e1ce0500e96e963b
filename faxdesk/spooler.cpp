#include "faxdesk/spooler.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "win32/session.h"

namespace {

struct Printer {
    std::string name, driver, port;
    DWORD attributes = 0;
};

std::vector<Printer> ReadPrinters() {
    std::vector<Printer> printers;
    std::ifstream in(win32::SessionPath("spooler/printers"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (fields.size() < 3 || fields[0].empty()) continue;
        Printer p{fields[0], fields[1], fields[2], 0};
        if (fields.size() > 3) p.attributes = static_cast<DWORD>(std::strtoul(fields[3].c_str(), nullptr, 16));
        printers.push_back(p);
    }
    return printers;
}

}  // namespace

BOOL EnumPrintersA(DWORD flags, LPSTR, DWORD level, BYTE* buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    const std::vector<Printer> printers = (flags & PRINTER_ENUM_LOCAL) ? ReadPrinters() : std::vector<Printer>{};
    size_t total = printers.size() * sizeof(PRINTER_INFO_2A);
    for (const Printer& p : printers) total += p.name.size() + p.driver.size() + p.port.size() + 3;
    if (needed) *needed = static_cast<DWORD>(total);
    if (returned) *returned = 0;
    if (size < total || (total && !buffer)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* records = reinterpret_cast<PRINTER_INFO_2A*>(buffer);
    char* texts = reinterpret_cast<char*>(buffer + printers.size() * sizeof(PRINTER_INFO_2A));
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
        std::memcpy(&records[i], &record, sizeof record);
    }
    if (returned) *returned = static_cast<DWORD>(printers.size());
    return TRUE;
}
