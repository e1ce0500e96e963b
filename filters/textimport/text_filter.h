#pragma once
// The delimited-text import filter: one record per line, fields separated by
// a comma or a TAB, optionally in double quotes, in the ANSI, DOS or
// Macintosh character set.
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/filter_protocol.h"
#include "import_charsets/import_charsets.h"
#include "win32/win32.h"

// The module's texts and its options dialog.
enum : UINT {
    IDS_TEXT_COMMA = 6002,
    IDS_TEXT_TAB = 6004,
    IDS_TEXT_CHARSET_ANSI = 6005,
    IDS_TEXT_CHARSET_DOS = 6006,
    IDS_TEXT_CHARSET_MAC = 6007,
    IDS_TEXT_FILTER_NAME = 6008,
    IDS_TEXT_EXT_TXT = 6009,
    IDS_TEXT_EXT_CSV = 6010,
};
enum : int {
    IDD_TEXT_OPTIONS = 129,
    IDC_TEXT_COMMA = 1000,
    IDC_TEXT_TAB = 1001,
    IDC_TEXT_CHARSET = 1003,
    IDC_TEXT_CHARSET_LABEL = 1004,
    IDC_TEXT_FIRST_RECORD = 1005,
};

// The module handle its texts and dialog are loaded from (set at attach).
void SetTextImportModule(HINSTANCE module);

class CTextImportFilter final : public CImportFilter {
public:
    CTextImportFilter();
    ~CTextImportFilter();  // closes the file
    CTextImportFilter(const CTextImportFilter&) = delete;
    CTextImportFilter& operator=(const CTextImportFilter&) = delete;

    int Describe(CItemSink* sink) override;
    int GetColumnCount(int which) override { return which == 0 ? m_nColumnCount : 0; }
    int WriteColumns(CItemSink* sink) override;
    int ReadRecords(CItemSink* sink) override;
    int Open(const char* path) override;
    int Close() override;
    int HasOptions() override { return 1; }
    int ShowOptions() override;
    int NextRecord(CItemSink* sink) override;
    int PreviousRecord(CItemSink* sink) override;

    // Parses one line (already in ANSI) into a GRP_RECORD group; 0 when the
    // sink refused the group. An empty line or a lone Ctrl-Z yields nothing.
    int SplitDelimitedRecord(const char* line, size_t length, CItemSink* sink);

    int GetLineCount() const { return m_nLineCount; }
    int GetSeparator() const { return m_nSeparator; }
    int GetCharSet() const { return m_nCharSet; }
    bool GetImportFirstRecord() const { return m_bImportFirstRecord; }

private:
    struct LineSpan {
        int64_t offset;
        int64_t length;  // without its line end
    };
    // Calls onLine(bytes, length, offset, terminated) for each line from the
    // file's start until it answers false; converts each chunk once when
    // asked. -1 on a read error, 0 when stopped, 1 at the end of the file.
    template <typename OnLine>
    int WalkLines(bool convert, OnLine onLine);
    // At open: the separator from the file's first bytes (TAB when they hold
    // one, comma otherwise).
    void DetectSeparator(const char* head, size_t read);
    // At open: the lines, and the columns of the widest of them; rewinds.
    // False on a read error.
    bool CountFields();
    // The number of fields the line splits into (0 for a line that yields
    // no record).
    int CountLineFields(const char* line, size_t length) const;
    // The line end that ends the record starting at start, outside quotes;
    // null when the record runs on past end (atEnd: end is the file's).
    const char* FindRecordEnd(const char* start, const char* end, bool atEnd) const;
    int WritePreviewLine(int line, CItemSink* sink);
    bool Rewind();

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    int m_nColumnCount = 0;
    int64_t m_nFileSize = 0;
    int m_nLineCount = 0;
    int m_nCharSet = CHARSET_ANSI;
    int m_nSeparator = 0;
    char m_cComma = ',';
    char m_cTab = '\t';
    char m_cLineEnd = '\r';  // LF in a file whose first chunk has no CR
    bool m_bImportFirstRecord = true;
    bool m_bUtf8 = false;           // the file begins with the UTF-8 byte-order mark
    int64_t m_nDataStart = 0;       // the first byte after the mark
    int m_nPreviewLine = 0;         // 1-based preview line, 0 before the first
    std::vector<LineSpan> m_lines;  // the lines counted at open
    std::string m_strPreview;       // the converted copy of the line written
    std::string m_strField;         // a quoted field without its quotes
    std::string m_strRecord;        // a UTF-8 record in Windows-1252
};
