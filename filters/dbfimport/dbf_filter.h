#pragma once
// The dBASE import filter: dBASE III to V tables and their .dbt memo files,
// both mapped whole and read-only; character, date, numeric and memo fields
// as columns, the records not marked deleted as records.
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/filter_protocol.h"
#include "import_charsets/import_charsets.h"
#include "outside/bedrock/bedrock.h"

enum : UINT {
    IDS_DBF_EXT = 6501,
    IDS_DBF_FILTER_NAME = 6502,
    IDS_DBF_CHARSET_ANSI = 6503,
    IDS_DBF_CHARSET_DOS = 6504,
    IDS_DBF_CHARSET_MAC = 6505,
};
enum : int {
    IDD_DBF_OPTIONS = 103,
    IDC_DBF_CHARSET = 1003,
    IDC_DBF_CHARSET_LABEL = 1004,
};

void SetDbfImportModule(HINSTANCE module);

class CDbfImportFilter final : public CImportFilter {
public:
    CDbfImportFilter() = default;
    ~CDbfImportFilter() { Close(); }
    CDbfImportFilter(const CDbfImportFilter&) = delete;
    CDbfImportFilter& operator=(const CDbfImportFilter&) = delete;

    int Describe(CItemSink* sink) override;
    int GetColumnCount(int which) override { return which == 0 ? static_cast<int>(m_columns.size()) : 0; }
    int WriteColumns(CItemSink* sink) override;
    int ReadRecords(CItemSink* sink) override;
    int Open(const char* path) override;
    int Close() override;
    int ShowOptions() override;
    int NextRecord(CItemSink* sink) override;
    int PreviousRecord(CItemSink* sink) override;

    int GetCharSet() const { return m_nCharSet; }
    int GetRecordCount() const { return m_nRecordCount; }
    bool HasMemo() const { return m_memo.IsOpen(); }

private:
    struct Field {
        char name[12];
        char type;
        int length;
        int offset;
    };
    // The header's numbers and the field descriptors of the mapped table;
    // false when they do not fit the file. count: the records it declares.
    bool ReadDbfHeader(uint32_t& count);
    bool ReadFields(bool wideLengths, int count);
    void WriteRecord(int index, CItemSink* sink);
    // The memo text of a block; false when the block leads nowhere.
    bool ReadMemoBlock(int64_t block, const char** text, size_t* length) const;
    bool IsValid(int index) const { return m_table.GetData()[RecordOffset(index)] == ' '; }
    size_t RecordOffset(int index) const {
        return m_nHeaderLength + static_cast<size_t>(index) * static_cast<size_t>(m_nRecordLength);
    }
    int SendConverted(CItemSink* sink, int column, const char* bytes, size_t length, bool trimLeading);

    bool m_bOpen = false;
    CBedrockMappedFile m_table;
    int m_nRecordCount = 0;  // the records the file holds whole
    size_t m_nRecordLength = 0;
    size_t m_nHeaderLength = 0;
    BYTE m_nVersion = 0;
    std::vector<Field> m_fields;
    CBedrockMappedFile m_memo;
    int64_t m_nBlockSize = 512;
    bool m_bBlockHeaders = false;
    std::vector<int> m_columns;  // field indexes, in descriptor order
    int m_nCharSet = CHARSET_ANSI;
    std::string m_strConverted;
    int m_nPreviewRecord = -1;
};
