#pragma once
// Importing a foreign file (delimited text, dBASE, any import filter) into the
// contacts or the groups of a database. The host opens the file through a
// filter, shows its columns and a record-by-record preview so that the user
// can map columns to fields (or lets them be mapped by name), may show the
// filter's options, and then imports every record: merged with the records
// there through an exchange session, or written as new records.
//
// Besides ordinary fields a column may feed pseudo-fields: the notes column
// (each value becomes a note of the record) and, for contacts, the e-mail
// address and e-mail system columns (which become an e-mail address record).
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "exchange/filter_registry.h"
#include "exchange/import_dates.h"
#include "outside/vault/vault_lists.h"
#include "outside/vault/vault_value.h"

class CDalDatabase;
class CDalTableDef;
class CReceiveCallback;
class CBedrockProgress;

// Field ids no table stores.
enum : int32_t {
    FLD_GROUP_NOTES = 200,  // a group's notes column as the host names it
    FLD_CONTACT_NOTES = 201,
    FLD_CONTACT_EMAIL_ADDRESS = 202,
    FLD_CONTACT_EMAIL_SYSTEM = 203,
    FLD_NOTES_COLUMN = 20001,  // each value becomes a separate note of the record
};

// What ImportRecords answers, as the host reads it: the filter's own answer
// (0 when it stopped, a failed read among others), but 1 for a run the user
// or a failed record start cancelled; the records before a cancel stay
// written. A write that failed without stopping the run leaves the answer to
// the filter too, so the host asks HasWriteFailed.
enum : int {
    IMPORT_FAILED = 0,  // no filter, nothing mapped, or the filter stopped
    IMPORT_DONE = 1,
    IMPORT_CANCELLED = 1,  // WasCancelled tells it from a finished run
};

// The names of the columns the general AutoMapColumns maps, by index.
class CColumnNameSource {
public:
    virtual ~CColumnNameSource() = default;
    virtual int GetCount() = 0;
    // FALSE (or an empty name) for a column without a name.
    virtual BOOL GetName(int index, CString& out) = 0;
};

class CFilterImport : public CFilterSelector, public CItemSink {
public:
    // The merge mode starts as the database's option word (1 in a new
    // database: merging). The host object, when given, confirms the merge's
    // updates and duplicate choices.
    explicit CFilterImport(CDalDatabase* database, CReceiveCallback* hostObject = nullptr);
    ~CFilterImport();  // Close
    // Holds a filter object of the list: not copied.
    CFilterImport(const CFilterImport&) = delete;
    CFilterImport& operator=(const CFilterImport&) = delete;

    BOOL AcceptsKind(int kind) const override { return kind == FILTER_KIND_IMPORT; }

    // Opens the file with the n-th import filter (a filter still open is
    // closed first); FALSE when there is none or it does not open the file.
    BOOL OpenWithFilter(const char* path, int n);
    BOOL OpenWithFilter(const CBedrockPath& path, int n) { return OpenWithFilter(static_cast<const char*>(path), n); }
    // The import filters whose extensions hold the path's (without regard to
    // case), in list order: the first that opens the file is kept.
    BOOL OpenByExtension(const char* path);
    BOOL OpenByExtension(const CBedrockPath& path) { return OpenByExtension(static_cast<const char*>(path)); }
    // Closes and releases the filter: the release's answer, 0 when nothing is
    // open.
    int Close();
    BOOL IsOpen() const { return m_pFilter != nullptr; }

    // The filter described an options dialog, or says it has one.
    BOOL HasOptions();
    // The filter's dialog; confirmed (non-zero), the columns are read again.
    int ShowOptions();

    // Whether the columns are named by the filter (otherwise the first
    // record's values name them). Reads the columns when they are not current.
    BOOL HasColumnNames();
    // The column numbers as last read, in the filter's order; their count.
    int GetColumns(CVaultFieldList& out) const;
    BOOL GetColumnName(int column, CString& out) const;
    int GetFilterColumnCount() const { return m_nFilterColumnCount; }

    // The preview: the record at the index (from 0) becomes current. Straight
    // after opening any index lands on record 0.
    BOOL GoToRecord(int n);
    BOOL HasNextRecord();
    int GetRecordIndex() const { return m_nPreviewIndex; }
    // The text of the column in the current preview record.
    BOOL GetPreviewText(int column, CString& out) const;

    // Only the first record of a run is written (the others are read and
    // dropped).
    BOOL SetSingleRecord(BOOL on) { return m_bSingleRecord = on ? TRUE : FALSE; }
    // Merge through an exchange session (TRUE) or write new records (FALSE).
    BOOL SetMergeMode(BOOL on) { return m_bMergeMode = on ? TRUE : FALSE; }
    BOOL GetMergeMode() const { return m_bMergeMode; }

    // Reads every record and writes it into the contacts (1) or the groups
    // (16): column i feeds field fieldIds[i] (0 or beyond the list: not
    // imported). An IMPORT_ value.
    int ImportRecords(int kind, const CVaultFieldList& fieldIds);
    // Of the last run: cancelled (it answered 1), and a record write failed.
    BOOL WasCancelled() const { return m_bCancelled; }
    BOOL HasWriteFailed() const { return m_bWriteFailed; }
    int ImportContacts(const CVaultFieldList& fieldIds) { return ImportRecords(KIND_CONTACT, fieldIds); }
    int ImportGroups(const CVaultFieldList& fieldIds) { return ImportRecords(KIND_GROUP, fieldIds); }

    // out[i] := the field of the table whose name is column i's (without
    // regard to case), among the fields the user maps (attribute 0x20); the
    // number of columns mapped. A field maps to its first column only, but a
    // notes field to every column of its name.
    int AutoMapColumns(const CDalTableDef* table, CVaultFieldList& out);
    int AutoMapColumnsForKind(int kind, CVaultFieldList& out);
    // The general form: the columns a provider names.
    static int AutoMapColumns(CColumnNameSource& names, const CDalTableDef* table, CVaultFieldList& out);
    // The same over a list of names.
    static int AutoMapNames(const std::vector<CString>& names, const CDalTableDef* table, CVaultFieldList& out);

    // Values of the last run that their fields could not hold (a text that
    // is no date in a date field): left out of their records, counted, and
    // the first few kept as they read ("text" (field name)).
    int GetRefusedValueCount() const { return m_nRefusedValues; }
    const std::vector<CString>& GetRefusedValues() const { return m_refusedValues; }

    // The sink the filter writes the run's records into.
    int OnItem(const TaggedItem& item) override;
    int BeginGroup(int kind) override;
    int EndGroup() override;
    int OnMark(int code, int a, int b) override;

private:
    void Forget();
    void LoadColumns();
    void RefreshPreview();
    bool StepPreview(bool forward, int steps);
    void WritePendingRecords();
    const CString& DefaultEmailSystem();

    CDalDatabase* m_pDatabase;
    CImportFilter* m_pFilter = nullptr;
    int32_t m_nFilterColumnCount = 0;
    BOOL m_bHasOptionsItem = FALSE;
    CVaultFieldList m_columns;
    std::map<int32_t, CString> m_columnNames;
    BOOL m_bColumnsLoaded = FALSE;
    BOOL m_bNamesFromFilter = FALSE;
    int32_t m_nPreviewIndex = -1;
    CItemList m_previewItems;
    BOOL m_bSingleRecord = FALSE;
    BOOL m_bRecordEnded = FALSE;
    std::vector<CString> m_noteTexts;
    CString m_strEmailAddress;
    CString m_strEmailSystem;
    std::unordered_map<int32_t, int32_t> m_columnMap;
    std::unordered_map<int32_t, uint32_t> m_dateFields;  // the mapped date fields, by their value types
    int m_nRefusedValues = 0;
    BOOL m_bCancelled = FALSE;
    BOOL m_bWriteFailed = FALSE;
    std::vector<CString> m_refusedValues;
    BOOL m_bMergeMode = FALSE;
    CItemSink* m_pHandler = nullptr;
    int32_t m_nTargetKind = 0;
    CString m_strDefaultEmailSystem;
    BOOL m_bDefaultEmailSystemLoaded = FALSE;
    CReceiveCallback* m_pHostObject;
    CBedrockProgress* m_pProgress = nullptr;
    int32_t m_nProgressShown = -1;  // the position last given to the dialog
    CItemSink* m_pTarget = nullptr;
    exchange_dates::DateSettings m_dateSettings;
};
