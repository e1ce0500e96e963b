// Exporting through an export filter: the filter's selection, the column
// export (a column list, then one positional record group per record) and
// the stream export (the exchange record stream, as a sync packet carries it).
#include "exchange/filter_export.h"

#include <memory>
#include <vector>

#include "exchange/change_scanner.h"
#include "exchange/filter_import.h"
#include "exchange/item_records.h"
#include "exchange/kind_sets.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/record_writers.h"
#include "exchange/sink_item_writer.h"
#include "strata/strata.h"

namespace {

// Field ids from here up name no field (the notes column among them).
constexpr int32_t kFirstPseudoField = 20000;
constexpr int32_t kRecordManagerField = 6;

CString ExtensionOf(const char* path) {
    CString extension = CBedrockPath(path ? path : "").GetExtension();
    return extension.IsEmpty() ? extension : extension.Mid(1);
}

bool HasTable(int kind) {
    return kind == KIND_CONTACT || kind == KIND_ACTIVITY || kind == KIND_HISTORY || kind == KIND_EMAIL ||
           kind == KIND_GROUP;
}

int Text(CItemSink* sink, int tag, const CString& text, int flag) {
    return sink->OnItem(TaggedItem::Text(tag, text, text.GetLength(), flag));
}

// One run of the column export.
struct ExportRun {
    CExportFilter* filter = nullptr;
    const CVaultFieldList* fields = nullptr;
    CBedrockProgress* progress = nullptr;
    int32_t done = 0;
    BOOL wantsText = FALSE;
    // The notes of the current record, read at its first notes column; each
    // notes column takes the next.
    bool notesSelected = false;
    std::vector<CString> notes;
    size_t nextNote = 0;

    void SelectNotes(CDalRecord& record) {
        notesSelected = true;
        notes.clear();
        nextNote = 0;
        std::unique_ptr<CDalRecordList> list(record.CreateRelatedList(KIND_HISTORY));
        if (!list || list->Refresh() < 0) return;
        (void)list->IterateRecords(this, [](void* data, CDalRecord* entry) {
            CString text;
            // A text that cannot be read goes as an empty text.
            if (entry->GetField(FLD_HIST_TEXT, text) < 0) text.Empty();
            static_cast<ExportRun*>(data)->notes.push_back(text);
            return 1;
        });
    }

    // The column's item; false when nothing was sent for it.
    bool SendField(CDalRecord& record, int column, int32_t field) {
        CItemSink* sink = filter;
        if (field == FLD_NOTES_COLUMN) {
            if (!notesSelected) SelectNotes(record);
            if (nextNote >= notes.size()) return false;
            (void)Text(sink, column, notes[nextNote++], 1);
            return true;
        }
        if (field <= 0 || field >= kFirstPseudoField) return false;
        const uint32_t type = static_cast<uint32_t>(record.GetFieldType(field));
        if (wantsText && (type == VAL_DATE || type == VAL_DATETIME)) {
            // A date as display text is a text an import reads back on any
            // settings: ISO 8601, with the time where the field keeps one.
            CBedrockDateTime when;
            CString text;
            if (record.GetField(field, when) != 0) return false;
            if (when.GetYear() > 0) {
                text.Format("%04d-%02d-%02d", when.GetYear(), when.GetMonth(), when.GetDay());
                CString time;
                if (type == VAL_DATETIME && when.HasTime())
                    time.Format(" %02d:%02d:%02d", when.GetHour(), when.GetMinute(), when.GetSecond());
                text += time;
            }
            (void)Text(sink, column, text, 1);
            return true;
        }
        if (wantsText || field == FLD_ACCESS || field == kRecordManagerField) {
            CString text;
            if (record.GetField(field, text, wantsText) != 0) return false;
            (void)Text(sink, column, text, 1);
            return true;
        }
        CVaultValue value;
        if (record.GetFieldValue(field, value) < 0) return false;
        (void)ValueToItem(sink, value, column, 1);
        return true;
    }

    int Step(CDalRecord& record) {
        if (progress->GetCancelled()) return 0;
        ++done;
        (void)progress->SetPos(done);  // a cancel shows at the next record
        notesSelected = false;
        (void)filter->BeginGroup(GRP_RECORD);  // the record's end answers for it
        for (int i = 0; i < fields->GetSize(); ++i) {
            if (!SendField(record, i, (*fields)[i])) (void)Text(filter, i, CString(), 1);
        }
        return filter->EndGroup();
    }
};

}  // namespace

CFilterExport::~CFilterExport() { ReleaseFilter(); }

void CFilterExport::ReleaseFilter() {
    if (!m_pFilter) return;
    (void)CFilterSelector::ReleaseFilter(m_pFilter);  // the answer is the module's count, not a failure
    m_pFilter = nullptr;
}

void CFilterExport::Select(int n) {
    if (n == m_nFilterIndex && m_pFilter) return;
    ReleaseFilter();
    m_nFilterIndex = n;
    m_bWantsText = FALSE;
    m_bHasOptionsItem = FALSE;
    m_bWantsStream = FALSE;
    void* object = AcquireFilter(n);
    if (!object) return;
    m_pFilter = static_cast<CExportFilter*>(object);
    CItemList description;
    if (CFilterDescription* describer = FilterDescriptionOf(object, FILTER_KIND_EXPORT))
        (void)describer->Describe(&description);  // the description is read from the list, whatever it answers
    TaggedItem unused;
    m_bWantsText = description.FindTag(TAG_SRCOPT_102, unused);
    m_bHasOptionsItem = description.FindTag(TAG_SRCOPT_92, unused);
    m_bWantsStream = description.FindTag(TAG_SRCOPT_129, unused);
}

BOOL CFilterExport::HasOptions(int n) {
    Select(n);
    return m_pFilter && (m_bHasOptionsItem || m_pFilter->HasOptions() != 0) ? TRUE : FALSE;
}

int CFilterExport::ShowOptions(int n) {
    Select(n);
    return m_pFilter ? m_pFilter->ShowOptions() : 0;
}

BOOL CFilterExport::OpenOutput(const char* path, int n) {
    Select(n);
    return m_pFilter && m_pFilter->OpenOutput(path ? path : "") != 0 ? TRUE : FALSE;
}

BOOL CFilterExport::OpenOutputByExtension(const char* path) {
    const CString extension = ExtensionOf(path);
    int found = -1;
    int matches = 0;
    const int count = CountFilters();
    for (int n = 0; n < count; ++n) {
        const int extensions = GetFilterExtensionCount(n);
        for (int j = 0; j < extensions; ++j) {
            CString candidate;
            if (!GetFilterExtension(candidate, n, j) || candidate.CompareNoCase(extension) != 0) continue;
            found = n;
            ++matches;
        }
    }
    // An extension two filters claim (or one filter twice) picks none.
    return matches == 1 ? OpenOutput(path, found) : FALSE;
}

int CFilterExport::ExportRecords(CDalRecordList* list, const CVaultFieldList* fieldIds) {
    if (!m_pFilter || !m_pDatabase) return 0;
    if (list) return ExportColumns(*list, fieldIds);
    CKindListSet contacts(m_pDatabase, KIND_CONTACT);
    CDalRecordList* all = contacts.GetCurrent();
    if (!all || all->Refresh() < 0) return 0;
    return ExportColumns(*all, fieldIds);
}

int CFilterExport::ExportRecordsOrStream(CDalRecordList* list, const CVaultFieldList* fieldIds) {
    if (!m_pFilter || !m_pDatabase) return 0;
    return m_bWantsStream ? ExportStream(list) : ExportRecords(list, fieldIds);
}

int CFilterExport::ExportColumns(CDalRecordList& list, const CVaultFieldList* fieldIds) {
    const int kind = list.GetKind();
    const CDalTableDef* table = HasTable(kind) ? m_pDatabase->GetTableDef(kind) : nullptr;
    if (!table) return 0;
    CVaultFieldList fields;
    if (fieldIds)
        fields.Copy(*fieldIds);
    else
        (void)GetExchangeFieldIds(*table, fields);

    (void)m_pFilter->BeginColumns(0, fields.GetSize());  // the columns follow whatever it answers
    for (int i = 0; i < fields.GetSize(); ++i) {
        const int32_t field = fields[i];
        CString name;
        int32_t length = 0;
        if (field > 0 && field < kFirstPseudoField) {
            const CDalFieldDef* def = table->GetFieldDef(field);
            if (def) name = def->GetName();
            length = def ? def->GetLength() : -1;
        } else if (field == FLD_NOTES_COLUMN) {
            name = CDalText::GetHistoryTypeText(HIST_NOTE);
        } else {
            continue;  // announced in no group; the column still counts
        }
        (void)m_pFilter->BeginGroup(GRP_FIELD_DEF);  // a column list is written whole
        (void)m_pFilter->OnItem(TaggedItem::Int(TAG_COLUMN, i));
        (void)Text(m_pFilter, TAG_FIELD_NAME, name, 0);
        (void)m_pFilter->OnItem(TaggedItem::Int(TAG_FIELD_LENGTH, length));
        (void)m_pFilter->EndGroup();
    }

    CProgressScope scope(m_pDatabase);
    CBedrockProgress progress;
    const int total = list.GetRecordCount(0);
    (void)progress.Create(0, total > 0 ? total : 0);  // without a dialog the export goes on unseen
    progress.SetText(
        LoadModuleString(kind == KIND_CONTACT ? IDS_EXCHANGE_EXPORTING_CONTACTS : IDS_EXCHANGE_EXPORTING_GROUPS));
    ExportRun run;
    run.filter = m_pFilter;
    run.fields = &fields;
    run.progress = &progress;
    run.wantsText = m_bWantsText;
    (void)list.IterateRecords(&run, [](void* data, CDalRecord* record) {
        return static_cast<ExportRun*>(data)->Step(*record);
    });  // a walk the user or the filter ended still exported what it reached
    progress.Destroy();
    return 1;
}

int CFilterExport::ExportStream(CDalRecordList* list) {
    // The record encoder's items go straight to the filter's sink.
    CSinkItemWriter writer(m_pFilter);
    CItemRecordWriter encoder(&writer, 1);
    encoder.SetHistoryAsCode3(1);
    CChangeScanner sender(*m_pDatabase, &encoder);
    for (int option : {SCAN_SKIP_CLEARED, SCAN_HISTORIES, SCAN_ACTIVITIES, SCAN_LINKED_ACTIVITIES})
        sender.SetOption(option, 1);
    if (!list)
        (void)sender.ScanContacts();  // 1 however the walk ended
    else if (auto* contacts = dynamic_cast<CContactList*>(list))
        (void)sender.SendContactList(*contacts);  // as above
    else if (auto* groups = dynamic_cast<CGroupList*>(list))
        (void)sender.SendGroupList(*groups, 1);  // as above
    else if (auto* activities = dynamic_cast<CActivityList*>(list))
        (void)sender.SendActivityList(*activities, 1);  // as above
    (void)sender.FlushPending();                        // as above
    return 1;
}
