// The dBASE import filter.
#include "dbf_filter.h"

#include <cstring>

#include "mfc/cstring.h"
#include "mfc/resource.h"
#include "win32/dialogs.h"
#include "win32/session.h"

namespace {

// Reads a dBASE table and its memo file from mapped memory and hands their columns and records to
// a CItemSink as tagged items. Open checks the header, lays out m_fields and picks from them
// m_columns, the fields that are delivered; WriteColumns and WriteRecord both number a column by
// its place in that list, so the two agree. ReadRecords walks the table while NextRecord and
// PreviousRecord move m_nPreviewRecord, and all three send through WriteRecord. Record offsets
// rely on the checks made in Open, so the reading calls answer 0 until it has succeeded.
constexpr size_t kDescriptorSize = 32;
// Open reads the block size from bytes 20 and 21 of the memo file, so a file shorter than this is
// closed again and the table is read without memos.
constexpr DWORD kMinMemoSize = 24;
// A memo field wider than this, blanks included, is taken as naming no memo.
constexpr int kMaxMemoDigits = 19;
constexpr char kMemoEnd = 0x1A;

HINSTANCE g_module = nullptr;

// LoadString looks in the current resource module, so this module's handle is put in place for the
// load and the previous one restored afterwards. A string that cannot be loaded gives an empty
// text.
CString ModuleText(UINT id) {
    HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(g_module);
    CString text;
    if (!text.LoadString(id)) text.Empty();
    AfxSetResourceHandle(previous);
    return text;
}

// Each byte is widened to unsigned before its shift: a BYTE promotes to int, and a top byte of
// 0x80 or more shifted by 24 would reach the sign bit.
uint32_t Le32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// yyyymmdd from eight digits with a month of 1 to 12 and a day of 1 to 31.
bool ParseDbfDate(const char* p, int* date) {
    int value = 0;
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        value = value * 10 + (p[i] - '0');
    }
    // 19960229 gives month 2 and day 29; 19961301 gives month 13 and is refused, as is 19960132
    // with day 32. On refusal *date is left untouched.
    int month = value / 100 % 100;
    int day = value % 100;
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    *date = value;
    return true;
}

// The block number of a memo field: its text as a decimal number (leading
// blanks skipped, reading stops at the first other character); 0 for none.
int64_t MemoBlock(const char* p, int length) {
    if (length > kMaxMemoDigits) return 0;
    int i = 0;
    while (i < length && p[i] == ' ') ++i;
    int64_t block = 0;
    for (; i < length && p[i] >= '0' && p[i] <= '9'; ++i) block = block * 10 + (p[i] - '0');
    return block;
}

// The memo file beside a table: its extension replaced by "dbt", found
// without regard to the case of its name.
std::string MemoPath(const char* table) {
    std::string path = table;
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "data.d/people" has no extension and
    // becomes "data.d/people.dbt".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    path = path.substr(0, dot) + ".dbt";
    char found[4096];
    DWORD n = win32::FindPathNoCase(path.c_str(), sizeof found, found);
    // When the search answers 0 or a length that does not fit the buffer, the composed path is
    // returned and Open tries that.
    return n > 0 && n < sizeof found ? std::string(found, n) : path;
}

struct OptionsState {
    int charSet;
};
// The dialog procedure has no object of its own, so WM_INITDIALOG leaves the state here for the
// later WM_COMMAND. It points to a local of ShowOptions, which clears it once the dialog has
// ended.
OptionsState* g_options = nullptr;

INT_PTR OptionsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        g_options = reinterpret_cast<OptionsState*>(lparam);
        // The names are added in the order of the CHARSET_ values, because the list index is used
        // directly as the character set, both here and on OK.
        for (UINT id : {IDS_DBF_CHARSET_ANSI, IDS_DBF_CHARSET_DOS, IDS_DBF_CHARSET_MAC}) {
            CString name = ModuleText(id);
            SendDlgItemMessage(dialog, IDC_DBF_CHARSET, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(static_cast<const char*>(name)));
        }
        SendDlgItemMessage(dialog, IDC_DBF_CHARSET, CB_SETCURSEL, static_cast<WPARAM>(g_options->charSet), 0);
        return TRUE;
    }
    if (message == WM_COMMAND && g_options) {
        int id = LOWORD(wparam);
        if (id == IDOK) {
            LRESULT selection = SendDlgItemMessage(dialog, IDC_DBF_CHARSET, CB_GETCURSEL, 0, 0);
            // With nothing selected CB_GETCURSEL answers CB_ERR, which is -1; the range check then
            // keeps the set the dialog opened with.
            if (selection >= 0 && selection < IMPORT_CHARSET_COUNT) g_options->charSet = static_cast<int>(selection);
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

void SetDbfImportModule(HINSTANCE module) { g_module = module; }

int CDbfImportFilter::Describe(CItemSink* sink) {
    CString name = ModuleText(IDS_DBF_FILTER_NAME);
    CString extension = ModuleText(IDS_DBF_EXT);
    sink->OnItem(TaggedItem::Text(TAG_FILTER_NAME, name, name.GetLength()));
    sink->OnItem(TaggedItem::Text(TAG_FILTER_EXT, extension, extension.GetLength()));
    sink->OnItem(TaggedItem::Int(TAG_SRCOPT_92, 1));
    return 1;
}

// Rebuilds m_fields from at most count descriptors and tells whether their lengths add up to the
// record length. It does not check the descriptors against the file size; ReadDbfHeader does that
// first.
bool CDbfImportFilter::ReadFields(bool wideLengths, int count) {
    m_fields.clear();
    const BYTE* data = m_table.GetData();
    size_t sum = 1;  // the deletion byte
    for (int k = 0; k < count; ++k) {
        const BYTE* d = data + kDescriptorSize * static_cast<size_t>(k + 1);
        if (d[0] == 0x0D) break;  // the header's end mark: no further fields
        Field f{};
        std::memcpy(f.name, d, 11);
        f.type = static_cast<char>(d[11]);
        // Byte 17 is the high length byte only in the wide reading; for a numeric field it holds
        // the number of decimals. That is why ReadDbfHeader tries the narrow reading first and the
        // wide one only if the sum is wrong.
        f.length = d[16] + (wideLengths ? 256 * d[17] : 0);
        f.offset = static_cast<int>(sum);
        sum += static_cast<size_t>(f.length);
        m_fields.push_back(f);
    }
    // This equality keeps every field inside its record, so WriteRecord can use offset and length
    // without further bounds checks.
    return sum == m_nRecordLength;
}

bool CDbfImportFilter::ReadDbfHeader(uint32_t& count) {
    const BYTE* data = m_table.GetData();
    m_nVersion = data[0];
    count = Le32(data + 4);
    m_nHeaderLength = Le16(data + 8);
    m_nRecordLength = Le16(data + 10);
    // Two fields make a header of 32 + 64 + 1 = 97 bytes; 97 / 32 is 3, less the leading 32-byte
    // part gives 2. A header of 32 bytes gives 0 and is refused.
    int descriptors = static_cast<int>(m_nHeaderLength / kDescriptorSize) - 1;
    // The header must lie in the file and hold its descriptors; a record
    // holds at least its deletion byte.
    return !(count & 0x80000000u) && descriptors > 0 && m_nHeaderLength <= m_table.GetSize() && m_nRecordLength >= 1 &&
           (ReadFields(false, descriptors) || ReadFields(true, descriptors));
}

int CDbfImportFilter::Open(const char* path) {
    Close();
    if (!path || !m_table.Open(path) || m_table.GetSize() < kDescriptorSize) {
        m_table.Close();
        return 0;
    }
    uint32_t count = 0;
    if (!ReadDbfHeader(count)) {
        // m_bOpen is still false here, so Close returns at once and the table has to be closed by
        // the next line.
        Close();
        m_table.Close();
        return 0;
    }
    // A table cut short is read as far as its records are whole.
    size_t whole = (m_table.GetSize() - m_nHeaderLength) / m_nRecordLength;
    // The header check refused counts with the top bit set and a record length of 0, so the cast
    // stays positive and the division above is defined.
    m_nRecordCount = static_cast<int>(std::min<size_t>(count, whole));

    m_bBlockHeaders = m_nVersion == 0x8B || m_nVersion == 0xF5;
    m_nBlockSize = 512;
    if (m_memo.Open(MemoPath(path).c_str()) && m_memo.GetSize() >= kMinMemoSize) {
        if (m_bBlockHeaders) {
            // Only a positive multiple of 256 replaces the default of 512: bytes 00 04 give 1024,
            // while 1000 is ignored.
            auto size = static_cast<int16_t>(Le16(m_memo.GetData() + 20));
            if (size > 0 && size % 256 == 0) m_nBlockSize = size;
        }
    } else {
        m_memo.Close();
    }
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // Other field types get no column but stay in m_fields, where their lengths still count
        // towards the record. Without a memo file the memo fields are left out too.
        char t = m_fields[i].type;
        if (t == 'C' || t == 'D' || t == 'N' || (t == 'M' && m_memo.IsOpen())) m_columns.push_back(static_cast<int>(i));
    }
    m_nPreviewRecord = -1;
    m_bOpen = true;
    return 1;
}

// Answers 1 only when a table was open, so a second call answers 0. The character set is kept for
// the next table.
int CDbfImportFilter::Close() {
    if (!m_bOpen) return 0;
    m_bOpen = false;
    m_columns.clear();
    m_fields.clear();
    m_table.Close();
    m_memo.Close();
    return 1;
}

int CDbfImportFilter::WriteColumns(CItemSink* sink) {
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const Field& f = m_fields[static_cast<size_t>(m_columns[i])];
        sink->BeginGroup(GRP_FIELD_DEF);
        sink->OnItem(TaggedItem::Int(TAG_TABLE, 0));
        sink->OnItem(TaggedItem::Int(TAG_COLUMN, static_cast<int32_t>(i)));
        // A name that fills all 11 bytes has no terminating zero, so the length is bounded.
        // Conversion is byte for byte and leaves it unchanged.
        size_t nameLength = strnlen(f.name, 11);
        m_strConverted.assign(f.name, nameLength);
        ConvertCharSetBuffer(m_nCharSet, m_strConverted.data(), m_strConverted.data(), nameLength);
        sink->OnItem(TaggedItem::Text(TAG_FIELD_NAME, m_strConverted.data(), static_cast<int32_t>(nameLength)));
        if (f.type == 'C') sink->OnItem(TaggedItem::Int(TAG_FIELD_LENGTH, f.length));
        if (f.type == 'M') sink->OnItem(TaggedItem::Int(TAG_FIELD_LENGTH, -1));
        sink->OnItem(TaggedItem::Int(TAG_COLUMN_KIND, f.type == 'N' ? 2 : f.type == 'D' ? 6 : 1));
        sink->EndGroup();
    }
    return 1;
}

bool CDbfImportFilter::ReadMemoBlock(int64_t block, const char** text, size_t* length) const {
    const int64_t size = m_memo.GetSize();
    const BYTE* data = m_memo.GetData();
    // 64-bit offsets: a block number of up to 19 digits may lie past any file.
    if (block < 1 || block > size / m_nBlockSize) return false;
    // The division above has already limited block, so this product cannot exceed size. It can
    // equal it: block 2 of a 1024-byte file with 512-byte blocks starts at the end and is refused
    // below.
    const int64_t start = block * m_nBlockSize;
    if (start >= size) return false;
    // A block that begins with dBASE IV's mark has its header whatever the
    // version byte says (other writers mark a dBASE IV table 0x84).
    static constexpr BYTE kBlockMark[4] = {0xFF, 0xFF, 0x08, 0x00};
    const bool marked = start + 8 <= size && std::memcmp(data + start, kBlockMark, sizeof kBlockMark) == 0;
    // A length with its top bit set is not believed, and neither is one that runs past the file;
    // both fall through to the search for the end byte.
    if ((m_bBlockHeaders || marked) && start + 8 <= size && !(data[start + 7] & 0x80)) {
        int64_t total = Le32(data + start + 4);
        if (start + total <= size) {
            // The stored length counts the 8 header bytes, so 8 means an empty memo, which is
            // reported as no text.
            if (total - 8 < 1) return false;
            *text = reinterpret_cast<const char*>(data + start + 8);
            *length = static_cast<size_t>(total - 8);
            return true;
        }
    }
    // The search starts at the block itself, so when a header was not believed its bytes become
    // part of the text.
    const void* stop = std::memchr(data + start, kMemoEnd, static_cast<size_t>(size - start));
    if (!stop) return false;
    *text = reinterpret_cast<const char*>(data + start);
    *length = static_cast<size_t>(static_cast<const BYTE*>(stop) - (data + start));
    return true;
}

// In the ANSI set the item points straight into the mapped file; otherwise it points into
// m_strConverted, which the next conversion overwrites. The sink's answer is returned, but
// WriteRecord does not act on it.
int CDbfImportFilter::SendConverted(CItemSink* sink, int column, const char* bytes, size_t length, bool trimLeading) {
    if (m_nCharSet != CHARSET_ANSI) {
        m_strConverted.assign(bytes, length);
        ConvertCharSetBuffer(m_nCharSet, m_strConverted.data(), m_strConverted.data(), length);
        bytes = m_strConverted.data();
    }
    if (trimLeading) {
        while (length > 0 && *bytes == ' ') {
            ++bytes;
            --length;
        }
    }
    return sink->OnItem(TaggedItem::Text(column, bytes, static_cast<int32_t>(length), 1));
}

// A blank character or numeric field is sent as an empty text, whereas an invalid date or a memo
// that leads nowhere sends no item, leaving a gap in the column numbers.
void CDbfImportFilter::WriteRecord(int index, CItemSink* sink) {
    const char* record = reinterpret_cast<const char*>(m_table.GetData() + RecordOffset(index));
    sink->BeginGroup(GRP_RECORD);
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const Field& f = m_fields[static_cast<size_t>(m_columns[i])];
        const char* value = record + f.offset;
        const int column = static_cast<int>(i);
        if (f.type == 'C' || f.type == 'N') {
            size_t length = static_cast<size_t>(f.length);
            while (length > 0 && value[length - 1] == ' ') --length;
            // A number stands right-aligned in its field: the blanks before it are padding.
            SendConverted(sink, column, value, length, f.type == 'N');
        } else if (f.type == 'D') {
            int date = 0;
            if (f.length >= 8 && ParseDbfDate(value, &date)) sink->OnItem(TaggedItem::DateTime(column, date, -1, 1));
        } else if (f.type == 'M') {
            const char* text = nullptr;
            size_t length = 0;
            if (ReadMemoBlock(MemoBlock(value, f.length), &text, &length) && length >= 1) {
                SendConverted(sink, column, text, length, false);
            }
        }
    }
    sink->EndGroup();
}

int CDbfImportFilter::ReadRecords(CItemSink* sink) {
    if (!m_bOpen) return 0;
    for (int i = 0; i < m_nRecordCount; ++i) {
        // The product is 64-bit because 100 * i would overflow an int above record 21,474,836. The
        // result stays below 100, and deleted records are counted too.
        int64_t percent = 100 * static_cast<int64_t>(i) / m_nRecordCount;
        sink->OnItem(TaggedItem::Int(TAG_PROGRESS, static_cast<int32_t>(percent)));
        if (IsValid(i)) WriteRecord(i, sink);
    }
    return 1;
}

int CDbfImportFilter::NextRecord(CItemSink* sink) {
    if (!m_bOpen) return 0;
    for (int i = m_nPreviewRecord + 1; i < m_nRecordCount; ++i) {
        if (!IsValid(i)) continue;
        m_nPreviewRecord = i;
        WriteRecord(i, sink);
        return 1;
    }
    return 0;  // the preview stays where it was
}

int CDbfImportFilter::PreviousRecord(CItemSink* sink) {
    if (!m_bOpen) return 0;
    for (int i = m_nPreviewRecord - 1; i >= 0; --i) {
        if (!IsValid(i)) continue;
        m_nPreviewRecord = i;
        WriteRecord(i, sink);
        return 1;
    }
    // Running off the front goes back to before the first record, so the next NextRecord delivers
    // the first valid one again.
    m_nPreviewRecord = -1;
    return 0;
}

// The dialog edits a copy, so only OK changes m_nCharSet. Texts are converted as they are sent, so
// a new set applies to the open table without reopening it.
int CDbfImportFilter::ShowOptions() {
    OptionsState state{m_nCharSet};
    INT_PTR answer = DialogBoxParam(g_module, MAKEINTRESOURCE(IDD_DBF_OPTIONS), nullptr, &OptionsProc,
                                    reinterpret_cast<LPARAM>(&state));
    g_options = nullptr;
    if (answer != 1) return 0;
    m_nCharSet = state.charSet;
    return 1;
}
