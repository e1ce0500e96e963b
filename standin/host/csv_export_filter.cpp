// csvexport.flt: the export filter the stand-in host installs beside itself,
// as the host application ships its own export filters. It writes the
// records it is handed as comma-separated text: a line of the column names,
// then one line per record, every value as its display text (fields quoted
// when they hold a comma, a quote or a line end;
// quotes doubled; CR LF line ends). The text is UTF-8 behind its byte-order
// mark, or Windows-1252 as the database holds it when the options dialog
// says so. The file is written under a temporary name and put in place
// when the filter object goes, so a reader never meets half an export.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "csv_export_filter.h"
#include "exchange/filter_module.h"
#include "win32/dialogs.h"
#include "win32/plugin_exports.h"

namespace {

HINSTANCE g_module = nullptr;

// Windows-1252 to UTF-8 (the five codes the set leaves empty go as U+FFFD).
std::string Utf8Of(const std::string& text) {
    static const unsigned short kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
    };
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const unsigned code = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    if (reason == DLL_PROCESS_DETACH) g_module = nullptr;
    return TRUE;
}

int* g_charSet = nullptr;  // the dialog's state while it runs

INT_PTR OptionsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        g_charSet = reinterpret_cast<int*>(lparam);
        for (const char* name : {"UTF-8", "Windows (ANSI)"})
            SendDlgItemMessage(dialog, CSVEXPORT_CHARSET_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        SendDlgItemMessage(dialog, CSVEXPORT_CHARSET_COMBO, CB_SETCURSEL, static_cast<WPARAM>(*g_charSet), 0);
        return TRUE;
    }
    if (message == WM_COMMAND && g_charSet) {
        const int id = LOWORD(wparam);
        if (id == IDOK) {
            const LRESULT selection = SendDlgItemMessage(dialog, CSVEXPORT_CHARSET_COMBO, CB_GETCURSEL, 0, 0);
            if (selection == 0 || selection == 1) *g_charSet = static_cast<int>(selection);
            EndDialog(dialog, 1);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
    }
    return FALSE;
}

std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

class CsvExport final : public CExportFilter, public CFilterDescription {
public:
    ~CsvExport() { Finish(); }

    int Describe(CItemSink* sink) override {
        const std::string name = "Text - Comma Separated", extension = "csv";
        (void)sink->OnItem(TaggedItem::Text(TAG_FILTER_NAME, name.data(), static_cast<int32_t>(name.size())));
        (void)sink->OnItem(TaggedItem::Text(TAG_FILTER_EXT, extension.data(), static_cast<int32_t>(extension.size())));
        (void)sink->OnItem(TaggedItem::Int(TAG_SRCOPT_102, 1));  // every value as its display text
        return 1;
    }
    int HasOptions() override { return 1; }
    int ShowOptions() override {
        int charSet = ansi_ ? 1 : 0;
        const INT_PTR answer = DialogBoxParam(g_module, MAKEINTRESOURCE(CSVEXPORT_DIALOG), nullptr, &OptionsProc,
                                              reinterpret_cast<LPARAM>(&charSet));
        g_charSet = nullptr;
        if (answer != 1) return 0;
        ansi_ = charSet == 1;
        return 1;
    }
    int OpenOutput(const char* path) override {
        Finish();
        path_ = path ? path : "";
        temporary_ = path_ + ".part";
        file_ = std::fopen(temporary_.c_str(), "wb");
        names_.clear();
        headerWritten_ = false;
        failed_ = false;
        return file_ != nullptr;
    }
    int BeginColumns(int, int count) override {
        names_.assign(count > 0 ? static_cast<size_t>(count) : 0, std::string());
        return 1;
    }

    int BeginGroup(int kind) override {
        kind_ = kind;
        column_ = -1;
        values_.clear();
        return 1;
    }
    int OnItem(const TaggedItem& item) override {
        const std::string text = item.type == ITEM_TEXT && item.text ? std::string(item.text, item.length)
                                 : item.type == ITEM_TEXT            ? std::string()
                                                                     : std::to_string(item.value);
        if (kind_ == GRP_FIELD_DEF) {
            if (item.tag == TAG_COLUMN) column_ = item.value;
            if (item.tag == TAG_FIELD_NAME && column_ >= 0 && static_cast<size_t>(column_) < names_.size())
                names_[static_cast<size_t>(column_)] = text;
        } else if (kind_ == GRP_RECORD && item.flag) {
            values_[item.tag] = text;
        }
        return 1;
    }
    int EndGroup() override {
        if (kind_ != GRP_RECORD || !file_) return 1;
        if (!headerWritten_ && !WriteHeader()) return 0;
        std::vector<std::string> line(names_.size());
        for (const auto& [column, text] : values_)
            if (column >= 0 && static_cast<size_t>(column) < line.size()) line[static_cast<size_t>(column)] = text;
        return WriteLine(line) ? 1 : 0;
    }
    int OnMark(int, int, int) override { return 1; }

private:
    bool WriteHeader() {
        headerWritten_ = true;
        if (!ansi_ && std::fwrite("\xEF\xBB\xBF", 1, 3, file_) != 3) return Failed();
        return WriteLine(names_);
    }
    bool WriteLine(const std::vector<std::string>& fields) {
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + Field(fields[i]);
        line += "\r\n";
        if (!ansi_) line = Utf8Of(line);
        return std::fwrite(line.data(), 1, line.size(), file_) == line.size() || Failed();
    }
    bool Failed() {
        failed_ = true;
        return false;
    }
    // The whole file synced and put in place; a failed write leaves nothing.
    void Finish() {
        if (!file_) return;
        // An export without records still names its columns.
        if (!headerWritten_ && !names_.empty()) (void)WriteHeader();
        const bool written = !failed_ && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (written && closed && std::rename(temporary_.c_str(), path_.c_str()) == 0) return;
        std::remove(temporary_.c_str());
    }

    std::string path_, temporary_;
    bool ansi_ = false;
    bool failed_ = false;
    std::FILE* file_ = nullptr;
    std::vector<std::string> names_;
    bool headerWritten_ = false;
    int kind_ = -1;
    int32_t column_ = -1;
    std::map<int32_t, std::string> values_;
};

constexpr const auto& kExports = kFilterModuleExports<CsvExport, CExportFilter, FILTER_KIND_EXPORT>;

const Win32DialogItem kOptionsItems[] = {
    {"BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 48, 53, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 102, 53, 50, 14},
    {"STATIC", -1, "In which character set should the file be written?", 0, 14, 7, 124, 16},
    {"STATIC", -1, "Character &set:", 0, 29, 32, 44, 9},
    {"COMBOBOX", CSVEXPORT_CHARSET_COMBO, nullptr, CBS_DROPDOWNLIST | WS_GROUP | WS_TABSTOP, 77, 31, 74, 56},
};
const Win32DialogTemplate kOptions = WIN32_DIALOG_TEMPLATE("Export Options", 161, 74, kOptionsItems);
const Win32ResourceEntry kResources[] = {WIN32_DIALOG_RESOURCE(CSVEXPORT_DIALOG, kOptions)};
const Win32StringEntry kStrings[] = {{1, "Text - Comma Separated"}};

}  // namespace

WIN32_PLUGIN_EXPORTS_WITH_RESOURCES(kExports, kStrings, kResources, DllMain);
