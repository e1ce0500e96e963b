// The delimited-text import filter.
#include "text_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mfc/cstring.h"
#include "mfc/resource.h"
#include "win32/dialogs.h"

namespace {

constexpr size_t kChunk = 60000;
constexpr size_t kSeparatorProbe = 200;
constexpr int kCountedLines = 100;  // counting stops once more lines than this are seen
constexpr char kCtrlZ = 26;

HINSTANCE g_module = nullptr;

// A text of the module's string table, with the framework's resource module
// switched to it for the load.
CString ModuleText(UINT id) {
    HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(g_module);
    CString text;
    if (!text.LoadString(id)) text.Empty();
    AfxSetResourceHandle(previous);
    return text;
}

int SendText(CItemSink* sink, int tag, const char* bytes, size_t length, int flag) {
    return sink->OnItem(TaggedItem::Text(tag, bytes, static_cast<int32_t>(length), flag));
}

size_t TrimmedLength(const char* bytes, size_t length) {
    while (length > 0 && bytes[length - 1] == ' ') --length;
    return length;
}

bool ExtensionIs(const char* path, const CString& wanted) {
    const char* dot = std::strrchr(path, '.');
    return dot && !wanted.IsEmpty() && CString(dot + 1).CompareNoCase(wanted) == 0;
}

// The options dialog's state while it runs.
struct OptionsState {
    int separatorIsTab;
    int charSet;
    int importFirstRecord;
};
OptionsState* g_options = nullptr;

INT_PTR OptionsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        g_options = reinterpret_cast<OptionsState*>(lparam);
        CheckRadioButton(dialog, IDC_TEXT_COMMA, IDC_TEXT_TAB,
                         g_options->separatorIsTab ? IDC_TEXT_TAB : IDC_TEXT_COMMA);
        for (UINT id : {IDS_TEXT_CHARSET_ANSI, IDS_TEXT_CHARSET_DOS, IDS_TEXT_CHARSET_MAC}) {
            CString name = ModuleText(id);
            SendDlgItemMessage(dialog, IDC_TEXT_CHARSET, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(static_cast<const char*>(name)));
        }
        SendDlgItemMessage(dialog, IDC_TEXT_CHARSET, CB_SETCURSEL, static_cast<WPARAM>(g_options->charSet), 0);
        CheckDlgButton(dialog, IDC_TEXT_FIRST_RECORD, g_options->importFirstRecord ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    }
    if (message == WM_COMMAND && g_options) {
        int id = LOWORD(wparam);
        if (id == IDOK) {
            g_options->separatorIsTab = IsDlgButtonChecked(dialog, IDC_TEXT_TAB) == BST_CHECKED;
            LRESULT selection = SendDlgItemMessage(dialog, IDC_TEXT_CHARSET, CB_GETCURSEL, 0, 0);
            if (selection >= 0 && selection < IMPORT_CHARSET_COUNT) g_options->charSet = static_cast<int>(selection);
            g_options->importFirstRecord = IsDlgButtonChecked(dialog, IDC_TEXT_FIRST_RECORD) == BST_CHECKED;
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

}  // namespace

void SetTextImportModule(HINSTANCE module) { g_module = module; }

CTextImportFilter::CTextImportFilter() {
    m_cComma = static_cast<char>(std::atoi(ModuleText(IDS_TEXT_COMMA)));
    m_cTab = static_cast<char>(std::atoi(ModuleText(IDS_TEXT_TAB)));
}

CTextImportFilter::~CTextImportFilter() { Close(); }

int CTextImportFilter::Describe(CItemSink* sink) {
    for (auto [tag, id] : {std::pair<int, UINT>{TAG_FILTER_NAME, IDS_TEXT_FILTER_NAME},
                           {TAG_FILTER_EXT, IDS_TEXT_EXT_TXT},
                           {TAG_FILTER_EXT, IDS_TEXT_EXT_CSV}}) {
        CString text = ModuleText(id);
        SendText(sink, tag, text, static_cast<size_t>(text.GetLength()), 0);
    }
    return 1;
}

int CTextImportFilter::WriteColumns(CItemSink* sink) {
    for (int i = 0; i < m_nColumnCount; ++i) {
        sink->BeginGroup(GRP_FIELD_DEF);
        sink->OnItem(TaggedItem::Int(TAG_TABLE, 0));
        sink->OnItem(TaggedItem::Int(TAG_COLUMN, i));
        sink->EndGroup();
    }
    return 1;
}

bool CTextImportFilter::Rewind() {
    return m_hFile != INVALID_HANDLE_VALUE && SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN) == 0;
}

template <typename OnLine>
int CTextImportFilter::WalkLines(bool convert, OnLine onLine) {
    if (!Rewind()) return -1;
    size_t capacity = static_cast<size_t>(std::clamp<int64_t>(m_nFileSize, 1, kChunk));
    std::vector<char> buffer(capacity + 1);
    size_t filled = 0;  // bytes in the buffer
    int64_t base = 0;   // file offset of the buffer's first byte
    bool end = false;
    while (true) {
        if (!end) {
            if (filled == capacity) {
                // A line longer than the buffer: the buffer grows to hold it.
                capacity *= 2;
                buffer.resize(capacity + 1);
            }
            DWORD read = 0;
            if (!ReadFile(m_hFile, buffer.data() + filled, static_cast<DWORD>(capacity - filled), &read, nullptr)) {
                return -1;
            }
            if (read == 0) end = true;
            if (convert) ConvertCharSetBuffer(m_nCharSet, buffer.data() + filled, buffer.data() + filled, read);
            filled += read;
        }
        size_t pos = 0;
        while (pos < filled) {
            const char* start = buffer.data() + pos;
            const char* stop = static_cast<const char*>(std::memchr(start, m_cLineEnd, filled - pos));
            if (!stop) break;
            size_t length = static_cast<size_t>(stop - start);
            size_t ending = 1;
            if (m_cLineEnd == '\r') {
                // The LF of a CR LF may still be unread.
                if (pos + length + 1 == filled && !end) break;
                if (pos + length + 1 < filled && stop[1] == '\n') ending = 2;
            }
            if (!onLine(start, length, base + static_cast<int64_t>(pos), true)) return 0;
            pos += length + ending;
        }
        std::memmove(buffer.data(), buffer.data() + pos, filled - pos);
        filled -= pos;
        base += static_cast<int64_t>(pos);
        if (end) break;
    }
    if (filled > 0 && !onLine(buffer.data(), filled, base, false)) return 0;
    return 1;
}

int CTextImportFilter::CountLineFields(const char* line, size_t length) const {
    if (length == 0 || (length == 1 && line[0] == kCtrlZ)) return 0;
    const char separator = static_cast<char>(m_nSeparator);
    const char* end = line + length;
    const char* p = line;
    int fields = 1;
    while (p < end) {
        if (*p == '"') {
            // A quoted field ends at a quote followed by the separator, as
            // the records are split; the search stops at the line's end.
            const char* q = p + 1;
            while (true) {
                q = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
                if (!q) return fields;
                if (q + 1 < end && q[1] == separator) break;
                q += q + 1 < end && q[1] == '"' ? 2 : 1;  // a pair of quotes is one quote of the text
            }
            p = q + 2;
        } else {
            const char* s = static_cast<const char*>(std::memchr(p, separator, static_cast<size_t>(end - p)));
            if (!s) return fields;
            p = s + 1;
        }
        ++fields;
    }
    return fields;
}

int CTextImportFilter::Open(const char* path) {
    Close();
    m_nColumnCount = 0;
    m_nLineCount = 0;
    m_nPreviewLine = 0;
    m_lines.clear();
    if (!path ||
        (!ExtensionIs(path, ModuleText(IDS_TEXT_EXT_TXT)) && !ExtensionIs(path, ModuleText(IDS_TEXT_EXT_CSV)))) {
        return 0;
    }
    m_hFile = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) return 0;
    DWORD high = 0;
    DWORD low = GetFileSize(m_hFile, &high);
    if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || low > 0x7FFFFFFFu) {
        Close();
        return 0;
    }
    m_nFileSize = low;

    // The separator and the line end from the file's first bytes.
    size_t probe = static_cast<size_t>(std::min<int64_t>(m_nFileSize, kChunk));
    std::vector<char> head(probe + 1);
    DWORD read = 0;
    if (!ReadFile(m_hFile, head.data(), static_cast<DWORD>(probe), &read, nullptr)) {
        Close();
        return 0;
    }
    size_t first = std::min<size_t>(read, kSeparatorProbe);
    m_nSeparator = std::memchr(head.data(), m_cTab, first) ? m_cTab : m_cComma;
    m_cLineEnd = !std::memchr(head.data(), '\r', read) && std::memchr(head.data(), '\n', read) ? '\n' : '\r';

    int counted = 0;
    int walked = WalkLines(false, [&](const char* line, size_t length, int64_t offset, bool terminated) {
        bool blank = length == 0 || (length == 1 && line[0] == kCtrlZ);
        // Only a last line with text in it is a line (no phantom line after
        // the final line end).
        if (terminated || !blank) {
            m_lines.push_back({offset, static_cast<int64_t>(length)});
            m_nColumnCount = std::max(m_nColumnCount, CountLineFields(line, length));
        }
        if (terminated) ++counted;
        return counted <= kCountedLines;
    });
    if (walked < 0 || !Rewind()) {
        Close();
        return 0;
    }
    m_nLineCount = static_cast<int>(m_lines.size());
    return 1;
}

int CTextImportFilter::Close() {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    return 1;
}

int CTextImportFilter::SplitDelimitedRecord(const char* line, size_t length, CItemSink* sink) {
    if (length == 0 || (length == 1 && line[0] == kCtrlZ)) return 1;
    if (!sink->BeginGroup(GRP_RECORD)) return 0;
    const char separator = static_cast<char>(m_nSeparator);
    const char* end = line + length;
    const char* p = line;
    for (int field = 0;; ++field) {
        const char* text = p;
        size_t size = 0;
        bool last = false;
        if (p < end && *p == '"') {
            // Quoted: a quote and the separator close it, two quotes are
            // one, any other quote is text; unclosed, it runs to the line's end.
            const char* q = p + 1;
            const char* close = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
            if (close && (close + 1 == end || close[1] == separator)) {
                // The usual quoted field, with no quote inside: sent from the line itself.
                text = q;
                size = static_cast<size_t>(close - q);
                if (close + 1 == end)
                    last = true;
                else
                    p = close + 2;
                if (!SendText(sink, field, text, TrimmedLength(text, size), 1)) break;
                if (last) break;
                if (p == end) {
                    SendText(sink, field + 1, p, 0, 1);
                    break;
                }
                continue;
            }
            m_strField.clear();
            while (true) {
                const char* quote = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
                if (!quote) {
                    m_strField.append(q, end);
                    last = true;
                    break;
                }
                if (quote + 1 == end) {
                    m_strField.append(q, quote);  // the line's closing quote goes
                    last = true;
                    break;
                }
                if (quote[1] == separator) {
                    m_strField.append(q, quote);
                    p = quote + 2;
                    break;
                }
                m_strField.append(q, quote + 1);  // one quote of a pair, or a quote as text
                q = quote[1] == '"' ? quote + 2 : quote + 1;
            }
            text = m_strField.data();
            size = m_strField.size();
        } else {
            const char* s = static_cast<const char*>(std::memchr(p, separator, static_cast<size_t>(end - p)));
            size = static_cast<size_t>((s ? s : end) - p);
            if (s)
                p = s + 1;
            else
                last = true;
        }
        if (!SendText(sink, field, text, TrimmedLength(text, size), 1)) break;  // the rest of the line is dropped
        if (last) break;
        if (p == end) {
            // A separator at the line's end leaves an empty last field.
            SendText(sink, field + 1, p, 0, 1);
            break;
        }
    }
    sink->EndGroup();
    return 1;
}

int CTextImportFilter::ReadRecords(CItemSink* sink) {
    int passed = 0;
    bool refused = false;
    int walked = WalkLines(true, [&](const char* line, size_t length, int64_t offset, bool terminated) {
        if (!terminated) {
            // A last line without a line end is always a record.
            if (!SplitDelimitedRecord(line, length, sink)) refused = true;
            return !refused;
        }
        if ((passed > 0 || m_bImportFirstRecord) && !SplitDelimitedRecord(line, length, sink)) {
            refused = true;
            return false;
        }
        ++passed;
        int64_t percent = m_nFileSize > 0 ? offset * 100 / m_nFileSize : 100;
        sink->OnItem(TaggedItem::Int(TAG_PROGRESS, static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100))));
        return true;
    });
    if (walked < 0 || refused) {
        Rewind();
        return 0;
    }
    Rewind();
    sink->OnItem(TaggedItem::Int(TAG_PROGRESS, 100));
    return 1;
}

int CTextImportFilter::WritePreviewLine(int line, CItemSink* sink) {
    const LineSpan& span = m_lines[static_cast<size_t>(line - 1)];
    m_strPreview.assign(static_cast<size_t>(span.length), '\0');
    DWORD read = 0;
    if (m_hFile == INVALID_HANDLE_VALUE ||
        SetFilePointer(m_hFile, static_cast<LONG>(span.offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(m_hFile, m_strPreview.data(), static_cast<DWORD>(span.length), &read, nullptr)) {
        return 0;
    }
    m_strPreview.resize(read);
    ConvertCharSetBuffer(m_nCharSet, m_strPreview.data(), m_strPreview.data(), m_strPreview.size());
    return SplitDelimitedRecord(m_strPreview.data(), m_strPreview.size(), sink);
}

int CTextImportFilter::NextRecord(CItemSink* sink) {
    if (m_nLineCount == 0) return 0;
    if (m_nPreviewLine >= m_nLineCount) {
        WritePreviewLine(m_nLineCount, sink);  // the end: the last line again
        m_nPreviewLine = m_nLineCount;
        return 0;
    }
    ++m_nPreviewLine;
    WritePreviewLine(m_nPreviewLine, sink);
    return 1;
}

int CTextImportFilter::PreviousRecord(CItemSink* sink) {
    if (m_nPreviewLine == 0) return 0;
    if (m_nLineCount == 1) {
        // A single line: moving back goes before it.
        WritePreviewLine(1, sink);
        m_nPreviewLine = 0;
        return 1;
    }
    if (m_nPreviewLine == 1) return 0;
    --m_nPreviewLine;
    WritePreviewLine(m_nPreviewLine, sink);
    return 1;
}

int CTextImportFilter::ShowOptions() {
    OptionsState state{m_nSeparator == m_cTab ? 1 : 0, m_nCharSet, m_bImportFirstRecord ? 1 : 0};
    INT_PTR answer = DialogBoxParam(g_module, MAKEINTRESOURCE(IDD_TEXT_OPTIONS), nullptr, &OptionsProc,
                                    reinterpret_cast<LPARAM>(&state));
    g_options = nullptr;
    if (answer != 1) return 0;
    m_nSeparator = state.separatorIsTab ? m_cTab : m_cComma;
    m_nCharSet = state.charSet;
    m_bImportFirstRecord = state.importFirstRecord != 0;
    return 1;
}
