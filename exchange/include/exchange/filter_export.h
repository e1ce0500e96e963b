#pragma once
// Exporting contacts or groups to a foreign file through an export filter
// (kind 1002), which the host supplies. The host picks the filter by index or
// by the file's extension, may show its options, opens the output and
// exports a record list with a chosen list of fields: a positional column
// list and one positional record group per record, or, for a filter that
// asks for it, the exchange record stream. A filter may also ask for every
// value as display text.
#include <cstdint>

#include "exchange/filter_registry.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;
class CDalRecordList;

class CFilterExport : public CFilterSelector {
public:
    explicit CFilterExport(CDalDatabase* database) : m_pDatabase(database) {}
    ~CFilterExport();  // ReleaseFilter
    // Holds a filter object of the list: not copied.
    CFilterExport(const CFilterExport&) = delete;
    CFilterExport& operator=(const CFilterExport&) = delete;

    BOOL AcceptsKind(int kind) const override { return kind == FILTER_KIND_EXPORT; }

    // Each of these selects the n-th export filter first (kept while the
    // index stays the same).
    // The filter described an options dialog, or says it has one.
    BOOL HasOptions(int n);
    // The filter's own answer; 0 without a filter.
    int ShowOptions(int n);
    BOOL OpenOutput(const char* path, int n);
    // The one export filter with the path's extension (without regard to
    // case); FALSE when none or more than one extension matches.
    BOOL OpenOutputByExtension(const char* path);
    // Releases the selected filter.
    void ReleaseFilter();

    // The records of the list (null: every contact) with the fields given
    // (null: every field of the list's table that travels as a value), as a
    // column list and positional records. 0 without a selected filter or for
    // a list of a kind without a table; 1 otherwise, also when the user
    // cancelled.
    int ExportRecords(CDalRecordList* list, const CVaultFieldList* fieldIds);
    // The exchange record stream for a filter that asked for it, otherwise
    // as ExportRecords.
    int ExportRecordsOrStream(CDalRecordList* list, const CVaultFieldList* fieldIds);

    // What the selected filter described.
    BOOL WantsText() const { return m_bWantsText; }
    BOOL HasOptionsItem() const { return m_bHasOptionsItem; }
    BOOL WantsStream() const { return m_bWantsStream; }
    BOOL HasFilter() const { return m_pFilter != nullptr; }
    // The index of the selected filter (-1 before the first selection).
    int GetFilterIndex() const { return m_nFilterIndex; }

private:
    void Select(int n);
    int ExportColumns(CDalRecordList& list, const CVaultFieldList* fieldIds);
    int ExportStream(CDalRecordList* list);

    CDalDatabase* m_pDatabase;
    CExportFilter* m_pFilter = nullptr;
    int32_t m_nFilterIndex = -1;
    BOOL m_bWantsText = FALSE;
    BOOL m_bHasOptionsItem = FALSE;
    BOOL m_bWantsStream = FALSE;
};
