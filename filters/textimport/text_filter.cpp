// The delimited-text import filter.
#include "text_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mfc/cstring.h"
#include "mfc/resource.h"
#include "win32/dialogs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kProbe = 60000;       // the first bytes that decide the line end
constexpr size_t kChunk = 256 * 1024;  // the read buffer: large reads that stay in the cache
constexpr size_t kSeparatorProbe = 200;
constexpr int kCountedLines = 100;  // counting stops once more lines than this are seen
constexpr char kCtrlZ = 26;
// How far a quoted field's line ends are followed before the field is taken
// as never closed.
constexpr ptrdiff_t kQuotedSpan = 1 << 20;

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

// The separators and quotes of a line, found 64 bytes at a time and taken
// in order: each byte is looked at once, and the next field's start never
// waits on a search begun at the previous one. A separator or a quote is
// taken by the search for its kind; Skip drops the other kind's marks.
class LineMarks {
public:
    LineMarks(const char* line, const char* end, char separator)
        : m_line(line), m_block(line), m_end(end), m_separator(separator) {
        Scan();
    }

    // The next separator not yet taken, or the line's end.
    const char* NextSeparator() {
        while (m_separators == 0) {
            if (!Advance()) return m_end;
        }
        const char* at = m_block + __builtin_ctzll(m_separators);
        m_separators &= m_separators - 1;
        return at;
    }
    // The next quote not yet taken, or the line's end.
    const char* NextQuote() {
        while (m_quotes == 0) {
            if (!Advance()) return m_end;
        }
        const char* at = m_block + __builtin_ctzll(m_quotes);
        m_quotes &= m_quotes - 1;
        return at;
    }
    // Takes every mark before at (at most the line's end).
    void Skip(const char* at) {
        while (at - m_block >= kBlock) {
            if (!Advance()) return;
        }
        const uint64_t kept = ~uint64_t{0} << (at - m_block);
        m_separators &= kept;
        m_quotes &= kept;
    }

private:
    static constexpr ptrdiff_t kBlock = 64;
    static constexpr ptrdiff_t kPiece = 16;

    // Moves on to the next block; false at the line's end.
    bool Advance() {
        if (m_end - m_block <= kBlock) {
            m_separators = 0;
            m_quotes = 0;
            return false;
        }
        m_block += kBlock;
        Scan();
        return true;
    }

    // The masks of the block at m_block: bit i for byte i, up to the line's end.
    void Scan() {
        const ptrdiff_t left = m_end - m_block;
        if (left >= kBlock) {
            Marks64(m_block, m_separators, m_quotes);
        } else if (m_end - m_line >= kBlock) {
            // The last bytes of a longer line: the 64 ending at the line's
            // end, shifted down to the block.
            Marks64(m_end - kBlock, m_separators, m_quotes);
            m_separators >>= kBlock - left;
            m_quotes >>= kBlock - left;
        } else {
            m_separators = 0;
            m_quotes = 0;
            for (ptrdiff_t i = 0; i < left; ++i) {
                m_separators |= static_cast<uint64_t>(m_block[i] == m_separator) << i;
                m_quotes |= static_cast<uint64_t>(m_block[i] == '"') << i;
            }
        }
    }

    // The marks of the 64 bytes at block.
    void Marks64(const char* block, uint64_t& separators, uint64_t& quotes) const {
#if defined(__SSE2__)
        const __m128i separator = _mm_set1_epi8(m_separator);
        const __m128i quote = _mm_set1_epi8('"');
        separators = 0;
        quotes = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * kPiece));
            separators |=
                static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separator))))
                << (i * kPiece);
            quotes |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote))))
                      << (i * kPiece);
        }
#else
        separators = 0;
        quotes = 0;
        for (ptrdiff_t i = 0; i < kBlock; ++i) {
            separators |= static_cast<uint64_t>(block[i] == m_separator) << i;
            quotes |= static_cast<uint64_t>(block[i] == '"') << i;
        }
#endif
    }

    const char* m_line;
    const char* m_block;  // the block the masks are of
    const char* m_end;
    char m_separator;
    uint64_t m_separators = 0;  // the block's marks not yet taken
    uint64_t m_quotes = 0;
};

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

const char* CTextImportFilter::FindRecordEnd(const char* start, const char* end, bool atEnd) const {
    const char* stop = static_cast<const char*>(std::memchr(start, m_cLineEnd, static_cast<size_t>(end - start)));
    if (!stop || !std::memchr(start, '"', static_cast<size_t>(stop - start))) return stop;
    // A quoted field keeps its line ends when it is closed as a field is (a
    // quote before the separator or a line end): the fields are walked as
    // the split walks them. A field that is never closed, or that holds a
    // lone quote, ends at its first line end as any line does.
    const char separator = static_cast<char>(m_nSeparator);
    const char* p = start;
    while (p < end) {
        if (*p != '"') {
            // Unquoted: the field runs to the separator or the line end; the
            // line end after the field's start is known (stop).
            if (stop && stop < p)
                stop = static_cast<const char*>(std::memchr(p, m_cLineEnd, static_cast<size_t>(end - p)));
            const char* limit = stop ? stop : end;
            const char* s = static_cast<const char*>(std::memchr(p, separator, static_cast<size_t>(limit - p)));
            if (!s) return stop;  // null: the line goes on past what is read
            p = s + 1;
            continue;
        }
        const char* q = p + 1;
        const char* firstBreak = nullptr;  // the field's first line end
        bool stray = false;                // a lone quote was text of the field
        while (true) {
            const char* quote = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
            if (!firstBreak) {
                const char* until = quote ? quote : end;
                firstBreak = static_cast<const char*>(std::memchr(q, m_cLineEnd, static_cast<size_t>(until - q)));
                if (firstBreak && stray) return firstBreak;
            }
            if (!quote || quote + 1 == end) {
                // Not closed in what is read: at the file's end (or far past
                // the line end) it ends at its line end; otherwise read on.
                if (firstBreak && (atEnd || end - firstBreak > kQuotedSpan)) return firstBreak;
                return nullptr;
            }
            if (quote[1] == separator) {
                p = quote + 2;
                break;
            }
            if (quote[1] == m_cLineEnd) return quote + 1;
            if (quote[1] == '"') {
                q = quote + 2;  // a pair is one quote of the text
                continue;
            }
            if (firstBreak) return firstBreak;
            stray = true;
            q = quote + 1;
        }
    }
    return nullptr;
}

template <typename OnLine>
int CTextImportFilter::WalkLines(bool convert, OnLine onLine) {
    if (!Rewind()) return -1;
    // A byte-order mark is no text of the first field.
    if (m_nDataStart > 0 &&
        SetFilePointer(m_hFile, static_cast<LONG>(m_nDataStart), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return -1;
    if (m_bUtf8) convert = false;  // converted a record at a time (a character may straddle two reads)
    size_t capacity = static_cast<size_t>(std::clamp<int64_t>(m_nFileSize, 1, kChunk));
    std::vector<char> buffer(capacity + 1);
    size_t filled = 0;            // bytes in the buffer
    int64_t base = m_nDataStart;  // file offset of the buffer's first byte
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
            const char* stop = FindRecordEnd(start, buffer.data() + filled, end);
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
    size_t probe = static_cast<size_t>(std::min<int64_t>(m_nFileSize, kProbe));
    std::vector<char> head(probe + 1);
    DWORD read = 0;
    if (!ReadFile(m_hFile, head.data(), static_cast<DWORD>(probe), &read, nullptr)) {
        Close();
        return 0;
    }
    m_bUtf8 = read >= IMPORT_UTF8_BOM_LENGTH && std::memcmp(head.data(), IMPORT_UTF8_BOM, IMPORT_UTF8_BOM_LENGTH) == 0;
    m_nDataStart = m_bUtf8 ? static_cast<int64_t>(IMPORT_UTF8_BOM_LENGTH) : 0;
    DetectSeparator(head.data(), read);
    m_cLineEnd = !std::memchr(head.data(), '\r', read) && std::memchr(head.data(), '\n', read) ? '\n' : '\r';

    if (!CountFields()) {
        Close();
        return 0;
    }
    return 1;
}

void CTextImportFilter::DetectSeparator(const char* head, size_t read) {
    size_t first = std::min<size_t>(read, kSeparatorProbe);
    m_nSeparator = std::memchr(head, m_cTab, first) ? m_cTab : m_cComma;
}

bool CTextImportFilter::CountFields() {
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
    if (walked < 0 || !Rewind()) return false;
    m_nLineCount = static_cast<int>(m_lines.size());
    return true;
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
    const char* const end = line + length;
    LineMarks marks(line, end, separator);
    // One item for the line's fields: each changes only its column and text.
    TaggedItem item = TaggedItem::Text(0, nullptr, 0, 1);
    // The next field's start: every separator before it is taken.
    const char* p = line;
    for (;; ++item.tag) {
        if (p == end) {
            // A separator at the line's end leaves an empty last field.
            item.text = p;
            item.length = 0;
            sink->OnItem(item);
            break;
        }
        const char* text = p;
        size_t size;
        bool last;
        if (*p != '"') {
            // The quotes before the separator are text; they stay marked
            // until a quoted field skips them.
            const char* s = marks.NextSeparator();
            size = static_cast<size_t>(s - p);
            last = s == end;
            p = s + !last;
        } else {
            // Quoted: a quote and the separator close it, two quotes are
            // one, any other quote is text; unclosed, it runs to the line's end.
            marks.Skip(p + 1);  // the opening quote and the marks before it
            const char* q = p + 1;
            const char* quote = marks.NextQuote();
            if (quote != end && (quote + 1 == end || quote[1] == separator)) {
                // The usual quoted field, with no quote inside: sent from the line itself.
                text = q;
                size = static_cast<size_t>(quote - q);
                last = quote + 1 == end;
                p = last ? end : quote + 2;
            } else {
                m_strField.clear();
                while (true) {
                    if (quote == end) {
                        m_strField.append(q, end);
                        p = end;
                        last = true;
                        break;
                    }
                    if (quote + 1 == end) {
                        m_strField.append(q, quote);  // the line's closing quote goes
                        p = end;
                        last = true;
                        break;
                    }
                    if (quote[1] == separator) {
                        m_strField.append(q, quote);
                        p = quote + 2;
                        last = false;
                        break;
                    }
                    m_strField.append(q, quote + 1);  // one quote of a pair, or a quote as text
                    if (quote[1] == '"') {
                        marks.NextQuote();  // the pair's second
                        q = quote + 2;
                    } else {
                        q = quote + 1;
                    }
                    quote = marks.NextQuote();
                }
                text = m_strField.data();
                size = m_strField.size();
            }
            marks.Skip(p);  // the separators inside the quotes, and the one after
        }
        item.text = text;
        item.length = static_cast<int32_t>(TrimmedLength(text, size));
        if (!sink->OnItem(item) || last) break;  // refused: the rest of the line is dropped
    }
    sink->EndGroup();
    return 1;
}

int CTextImportFilter::ReadRecords(CItemSink* sink) {
    int passed = 0;
    // The percentage of the line starts, stepped up as the offset passes the
    // next whole percent rather than divided out for each line.
    int64_t percent = m_nFileSize > 0 ? 0 : 100;
    int64_t nextPercentAt = (m_nFileSize + 99) / 100;  // the first offset of percent + 1
    bool refused = false;
    int walked = WalkLines(true, [&](const char* line, size_t length, int64_t offset, bool terminated) {
        if (m_bUtf8) {
            m_strRecord.resize(length);
            m_strRecord.resize(ConvertUtf8ToAnsi(line, m_strRecord.data(), length));
            line = m_strRecord.data();
            length = m_strRecord.size();
        }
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
        while (percent < 100 && offset >= nextPercentAt) {
            ++percent;
            nextPercentAt = ((percent + 1) * m_nFileSize + 99) / 100;
        }
        sink->OnItem(TaggedItem::Int(TAG_PROGRESS, static_cast<int32_t>(percent)));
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
    if (m_bUtf8)
        m_strPreview.resize(ConvertUtf8ToAnsi(m_strPreview.data(), m_strPreview.data(), m_strPreview.size()));
    else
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
