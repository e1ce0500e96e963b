// Importing through an import filter: opening, columns, preview, mapping and
// the run, whose records go through this object's sink to the run's writer.
#include "exchange/filter_import.h"

#include <memory>

#include "exchange/converter.h"
#include "exchange/exchange_session.h"
#include "exchange/item_records.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/record_writers.h"
#include "exchange/table_field_source.h"
#include "session_handlers.h"
#include "strata/strata.h"

namespace {

// The computed fields are never written.
constexpr int32_t kComputedFieldFlag = 0x4000;
// The fields the user sees and maps (the notes and e-mail fields among them).
constexpr int32_t kMappableFieldFlag = 0x20;
// The first argument of the run's bulk update.
constexpr int kImportBulkFlags = 2;
// The values a run that refused some keeps to show.
constexpr size_t kShownRefusals = 5;

CString ExtensionOf(const char* path) {
    CString extension = CBedrockPath(path ? path : "").GetExtension();
    return extension.IsEmpty() ? extension : extension.Mid(1);
}

bool IsNotesField(int kind, int32_t id) {
    return id == FLD_NOTES_COLUMN || (kind == KIND_CONTACT && id == FLD_CONTACT_NOTES) ||
           (kind == KIND_GROUP && id == FLD_GROUP_NOTES);
}

// Every line end (CR LF, a lone CR or LF, a vertical tab) as CR LF.
CString NormaliseLineEnds(const CString& text) {
    CString out;
    const int length = text.GetLength();
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < length && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n' || c == '\v') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Gathers the filter's column list: each group is one column, numbered by
// TAG_COLUMN or TAG_FIELD_ID and named by TAG_FIELD_NAME.
class CColumnCollector : public CNullItemSink {
public:
    int BeginGroup(int) override {
        Restart();
        m_bInGroup = true;
        return 1;
    }
    int OnItem(const TaggedItem& item) override {
        if (!m_bInGroup) return 1;
        if ((item.tag == TAG_COLUMN || item.tag == TAG_FIELD_ID) && item.type == ITEM_INT) {
            m_nNumber = item.value;
            m_bHasNumber = true;
        } else if (item.tag == TAG_FIELD_NAME && item.type == ITEM_TEXT) {
            AssignCountedText(m_strName, item.text, item.length);
        }
        return 1;
    }
    int EndGroup() override {
        if (m_bInGroup && m_bHasNumber) {
            columns.Add(m_nNumber);
            names[m_nNumber] = m_strName;
        }
        Restart();
        return 1;
    }

    CVaultFieldList columns;
    std::map<int32_t, CString> names;

private:
    void Restart() {
        m_bInGroup = false;
        m_bHasNumber = false;
        m_nNumber = 0;
        m_strName.Empty();
    }

    bool m_bInGroup = false;
    bool m_bHasNumber = false;
    int32_t m_nNumber = 0;
    CString m_strName;
};

}  // namespace

CFilterImport::CFilterImport(CDalDatabase* database, CReceiveCallback* hostObject)
    : m_pDatabase(database), m_pHostObject(hostObject) {
    m_bMergeMode = database && database->GetDatabaseOption1() != 0 ? TRUE : FALSE;
}

CFilterImport::~CFilterImport() { (void)Close(); }  // the release's count is of no use here

void CFilterImport::Forget() {
    m_pFilter = nullptr;
    m_previewItems.Clear();
    m_columnNames.clear();
    m_columns.RemoveAll();
    m_bColumnsLoaded = FALSE;
    m_bNamesFromFilter = FALSE;
    m_bSingleRecord = FALSE;
    m_bRecordEnded = FALSE;
    m_nPreviewIndex = -1;
    m_nFilterColumnCount = 0;
    m_bHasOptionsItem = FALSE;
}

BOOL CFilterImport::OpenWithFilter(const char* path, int n) {
    // A filter still open would otherwise stay acquired for good.
    (void)Close();  // its count is of no use here
    Forget();
    void* object = AcquireFilter(n);
    if (!object) return FALSE;
    auto* filter = static_cast<CImportFilter*>(object);
    if (!filter->Open(path ? path : "")) {
        (void)ReleaseFilter(object);  // the answer is the module's count, not a failure
        return FALSE;
    }
    m_pFilter = filter;
    m_nFilterColumnCount = filter->GetColumnCount(0);
    CItemList description;
    (void)filter->Describe(&description);  // the description is read from the list, whatever it answers
    TaggedItem unused;
    m_bHasOptionsItem = description.FindTag(TAG_SRCOPT_92, unused);
    return TRUE;
}

BOOL CFilterImport::OpenByExtension(const char* path) {
    const CString extension = ExtensionOf(path);
    const int count = CountFilters();
    for (int n = 0; n < count; ++n) {
        const int extensions = GetFilterExtensionCount(n);
        for (int j = 0; j < extensions; ++j) {
            CString candidate;
            if (!GetFilterExtension(candidate, n, j) || candidate.CompareNoCase(extension) != 0) continue;
            if (OpenWithFilter(path, n)) return TRUE;
            break;  // this filter does not open the file: the next one may
        }
    }
    return FALSE;
}

int CFilterImport::Close() {
    if (!m_pFilter) return 0;
    CImportFilter* filter = m_pFilter;
    m_pFilter = nullptr;
    (void)filter->Close();  // a filter's close always succeeds; the release answers
    return ReleaseFilter(filter);
}

BOOL CFilterImport::HasOptions() {
    if (!m_pFilter) return FALSE;
    return m_bHasOptionsItem || m_pFilter->HasOptions() != 0;
}

int CFilterImport::ShowOptions() {
    if (!m_pFilter) return 0;
    const int answer = m_pFilter->ShowOptions();
    if (answer) {
        RefreshPreview();
        LoadColumns();
    }
    return answer;
}

void CFilterImport::RefreshPreview() {
    // The settings change how the records read: the preview record is read
    // again, by a step away from it and back.
    if (m_nPreviewIndex < 0) return;
    CNullItemSink skipped;
    if (m_pFilter->NextRecord(&skipped)) {
        (void)m_pFilter->PreviousRecord(&m_previewItems);  // back where it stood
    } else if (m_pFilter->PreviousRecord(&skipped)) {
        (void)m_pFilter->NextRecord(&m_previewItems);  // as above
    }
}

void CFilterImport::LoadColumns() {
    m_columnNames.clear();
    m_columns.RemoveAll();
    m_bNamesFromFilter = FALSE;
    if (!m_pFilter) return;
    CColumnCollector collector;
    (void)m_pFilter->WriteColumns(&collector);  // the columns it wrote are what counts
    m_columns.Copy(collector.columns);
    m_columnNames = collector.names;
    for (const auto& [column, name] : m_columnNames)
        if (!name.IsEmpty()) m_bNamesFromFilter = TRUE;
    if (!m_bNamesFromFilter && GoToRecord(0)) {
        // The first record's values name the columns.
        for (int i = 0; i < m_previewItems.GetCount(); ++i) {
            const TaggedItem* item = m_previewItems.GetAt(i);
            CString name;
            ItemToText(*item, name);
            m_columnNames[item->tag] = name;
        }
    }
    m_bColumnsLoaded = TRUE;
}

BOOL CFilterImport::HasColumnNames() {
    if (!m_pFilter) return FALSE;
    if (!m_bColumnsLoaded) LoadColumns();
    return m_bNamesFromFilter;
}

int CFilterImport::GetColumns(CVaultFieldList& out) const {
    out.Copy(m_columns);
    return out.GetSize();
}

BOOL CFilterImport::GetColumnName(int column, CString& out) const {
    const auto found = m_columnNames.find(column);
    if (found == m_columnNames.end()) {
        out.Empty();
        return FALSE;
    }
    out = found->second;
    return TRUE;
}

bool CFilterImport::StepPreview(bool forward, int steps) {
    CNullItemSink skipped;
    for (int i = 0; i < steps; ++i) {
        CItemSink* into = i + 1 == steps ? static_cast<CItemSink*>(&m_previewItems) : &skipped;
        const int moved = forward ? m_pFilter->NextRecord(into) : m_pFilter->PreviousRecord(into);
        if (!moved) return false;
        m_nPreviewIndex += forward ? 1 : -1;
    }
    return true;
}

BOOL CFilterImport::GoToRecord(int n) {
    if (!m_pFilter || n < 0) return FALSE;
    if (n == m_nPreviewIndex) return TRUE;
    if (m_nPreviewIndex < 0) {
        if (!m_pFilter->NextRecord(&m_previewItems)) return FALSE;
        m_nPreviewIndex = 0;
        return TRUE;
    }
    const bool forward = n > m_nPreviewIndex;
    return StepPreview(forward, forward ? n - m_nPreviewIndex : m_nPreviewIndex - n) ? TRUE : FALSE;
}

BOOL CFilterImport::HasNextRecord() {
    if (!m_pFilter) return FALSE;
    CNullItemSink skipped;
    if (!m_pFilter->NextRecord(&skipped)) return FALSE;
    (void)m_pFilter->PreviousRecord(&skipped);  // back where the preview stood
    return TRUE;
}

BOOL CFilterImport::GetPreviewText(int column, CString& out) const {
    out.Empty();
    TaggedItem item;
    if (!m_previewItems.FindTag(column, item)) return FALSE;
    ItemToText(item, out);
    return TRUE;
}

int CFilterImport::AutoMapNames(const std::vector<CString>& names, const CDalTableDef* table, CVaultFieldList& out) {
    out.RemoveAll();
    out.SetSize(static_cast<int>(names.size()));
    if (!table) return 0;
    const int kind = table->GetKind();
    int matched = 0;
    for (int32_t id : table->GetFieldOrder()) {
        const CDalFieldDef* field = table->GetFieldDef(id);
        if (!field || field->IsDeleted() || (table->GetFieldFlags(id) & kMappableFieldFlag) == 0) continue;
        const CString name = table->GetFieldName(id);
        if (name.IsEmpty()) continue;
        const bool notes = IsNotesField(kind, id);
        for (size_t column = 0; column < names.size(); ++column) {
            if (name.CompareNoCase(names[column]) != 0) continue;
            out[static_cast<int>(column)] = id;
            ++matched;
            if (!notes) break;
        }
    }
    return matched;
}

int CFilterImport::AutoMapColumns(CColumnNameSource& names, const CDalTableDef* table, CVaultFieldList& out) {
    std::vector<CString> list;
    const int count = names.GetCount();
    for (int i = 0; i < count; ++i) {
        CString name;
        if (!names.GetName(i, name)) name.Empty();  // matches no field
        list.push_back(name);
    }
    return AutoMapNames(list, table, out);
}

int CFilterImport::AutoMapColumns(const CDalTableDef* table, CVaultFieldList& out) {
    if (m_pFilter && !m_bColumnsLoaded) LoadColumns();
    std::vector<CString> names;
    for (int32_t column : m_columns) {
        CString name;
        (void)GetColumnName(column, name);  // an unnamed column matches no field
        names.push_back(name);
    }
    return AutoMapNames(names, table, out);
}

int CFilterImport::AutoMapColumnsForKind(int kind, CVaultFieldList& out) {
    const CDalTableDef* table = m_pDatabase && (kind == KIND_CONTACT || kind == KIND_GROUP || kind == KIND_ACTIVITY ||
                                                kind == KIND_HISTORY || kind == KIND_EMAIL)
                                    ? m_pDatabase->GetTableDef(kind)
                                    : nullptr;
    return AutoMapColumns(table, out);
}

const CString& CFilterImport::DefaultEmailSystem() {
    if (!m_bDefaultEmailSystemLoaded) {
        m_bDefaultEmailSystemLoaded = TRUE;
        CContactRecord own(m_pDatabase);
        if (LoadOwnRecord(own)) (void)own.GetField(FLD_CONTACT_EMAIL_SYSTEM, m_strDefaultEmailSystem);
    }
    return m_strDefaultEmailSystem;
}

// ------------------------------------------------------------------ the run

int CFilterImport::BeginGroup(int kind) {
    m_noteTexts.clear();
    m_strEmailAddress.Empty();
    m_strEmailSystem.Empty();
    m_pTarget = nullptr;
    if (m_pProgress && m_pProgress->GetCancelled()) return 0;
    if (m_bSingleRecord && m_bRecordEnded) return 1;  // read and dropped
    const int code = m_nTargetKind == KIND_CONTACT ? XTABLE_CONTACT : XTABLE_GROUP;
    if (!m_pHandler || (kind != 0 && kind != code)) return 1;
    // A writer that failed refuses the record, which stops the filter.
    if (!m_pHandler->BeginGroup(code)) return 0;
    m_pTarget = m_pHandler;
    return 1;
}

int CFilterImport::OnItem(const TaggedItem& item) {
    if (item.tag == TAG_PROGRESS && item.type == ITEM_INT && m_pProgress) {
        // The filter reports every line; the dialog moves when the percent does.
        if (item.value != m_nProgressShown) (void)m_pProgress->SetPos(item.value);
        m_nProgressShown = item.value;
        return 1;
    }
    if (!m_pTarget) return 1;
    const auto found = m_columnMap.find(item.tag);
    if (found == m_columnMap.end()) return 1;
    const int32_t field = found->second;
    if (field == FLD_NOTES_COLUMN) {
        // An empty value makes no note.
        if (item.type == ITEM_TEXT && item.length > 0) {
            CString text;
            AssignCountedText(text, item.text, item.length);
            m_noteTexts.push_back(text);
        }
        return 1;
    }
    if (m_nTargetKind == KIND_CONTACT && (field == FLD_CONTACT_EMAIL_ADDRESS || field == FLD_CONTACT_EMAIL_SYSTEM)) {
        if (item.type == ITEM_TEXT)
            AssignCountedText(field == FLD_CONTACT_EMAIL_ADDRESS ? m_strEmailAddress : m_strEmailSystem, item.text,
                              item.length);
        return 1;
    }
    TaggedItem copy = item;
    copy.tag = field;
    copy.flag = 0;
    if (item.type == ITEM_TEXT && !m_dateFields.empty()) {
        if (const auto date = m_dateFields.find(field); date != m_dateFields.end()) {
            // A date field takes a date item: a text that reads as none is
            // reported, and an empty text leaves the field alone.
            int day = 0, seconds = -1;
            int length = item.length;
            while (length > 0 && item.text[length - 1] == ' ') --length;
            int start = 0;
            while (start < length && item.text[start] == ' ') ++start;
            if (start == length) return 1;
            if (!exchange_dates::ParseImportDate(item.text, item.length, m_dateSettings, day, seconds)) {
                ++m_nRefusedValues;
                if (m_refusedValues.size() < kShownRefusals) {
                    CString text;
                    AssignCountedText(text, item.text + start, length - start);
                    const CDalTableDef* table = m_pDatabase->GetTableDef(m_nTargetKind);
                    m_refusedValues.push_back("\"" + text + "\" (" + (table ? table->GetFieldName(field) : CString()) +
                                              ")");
                }
                return 1;
            }
            // A date field keeps the day; a time of day stays with the fields that hold one.
            if (date->second == VAL_DATE) seconds = -1;
            copy = TaggedItem::DateTime(field, day, seconds, 0);
        }
    }
    return m_pTarget->OnItem(copy);
}

void CFilterImport::WritePendingRecords() {
    for (const CString& note : m_noteTexts) {
        const CString text = NormaliseLineEnds(note);
        if (!m_pHandler->BeginGroup(XTABLE_HISTORY)) break;
        (void)m_pHandler->OnItem(TaggedItem::Int(FLD_HIST_TYPE, HIST_NOTE));
        (void)m_pHandler->OnItem(TaggedItem::Text(FLD_HIST_TEXT, text, text.GetLength()));
        (void)m_pHandler->EndGroup();  // a failed write shows at the writer's next record
    }
    if (!m_strEmailAddress.IsEmpty() && m_pHandler->BeginGroup(XTABLE_EMAIL)) {
        const CString& system = m_strEmailSystem.IsEmpty() ? DefaultEmailSystem() : m_strEmailSystem;
        (void)m_pHandler->OnItem(TaggedItem::Text(FLD_EMAIL_ADDRESS, m_strEmailAddress, m_strEmailAddress.GetLength()));
        (void)m_pHandler->OnItem(TaggedItem::Text(FLD_EMAIL_CARRIER, system, system.GetLength()));
        (void)m_pHandler->OnItem(TaggedItem::Int(FLD_EMAIL_PRIMARY, 1));
        (void)m_pHandler->EndGroup();  // as above
    }
}

int CFilterImport::EndGroup() {
    m_bRecordEnded = TRUE;
    if (!m_pTarget) return 1;
    const int result = m_pTarget->EndGroup();
    m_pTarget = nullptr;
    WritePendingRecords();
    m_noteTexts.clear();
    m_strEmailAddress.Empty();
    m_strEmailSystem.Empty();
    return result;
}

int CFilterImport::OnMark(int code, int a, int b) { return m_pTarget ? m_pTarget->OnMark(code, a, b) : 1; }

int CFilterImport::ImportRecords(int kind, const CVaultFieldList& fieldIds) {
    ResetCancel();
    m_bCancelled = FALSE;
    m_bWriteFailed = FALSE;
    if (!m_pFilter || !m_pDatabase || (kind != KIND_CONTACT && kind != KIND_GROUP)) return IMPORT_FAILED;
    const CDalTableDef* table = m_pDatabase->GetTableDef(kind);
    if (!table) return IMPORT_FAILED;
    if (!m_bColumnsLoaded) LoadColumns();
    m_nTargetKind = kind;

    m_columnMap.clear();
    m_dateFields.clear();
    m_nRefusedValues = 0;
    m_refusedValues.clear();
    m_dateSettings = exchange_dates::ReadDateSettings();
    CVaultFieldList fields;  // the table's fields the run writes
    for (int i = 0; i < m_columns.GetSize(); ++i) {
        int32_t field = i < fieldIds.GetSize() ? fieldIds[i] : 0;
        if ((kind == KIND_CONTACT && field == FLD_CONTACT_NOTES) || (kind == KIND_GROUP && field == FLD_GROUP_NOTES))
            field = FLD_NOTES_COLUMN;
        if (field == 0 || field == FLD_CTIME || field == FLD_ACCESS) continue;
        const bool pseudo =
            field == FLD_NOTES_COLUMN ||
            (kind == KIND_CONTACT && (field == FLD_CONTACT_EMAIL_ADDRESS || field == FLD_CONTACT_EMAIL_SYSTEM));
        if (!pseudo && (table->GetFieldFlags(field) & kComputedFieldFlag) != 0) continue;
        m_columnMap[m_columns[i]] = field;
        if (!pseudo) fields.Add(field);
        if (const CDalFieldDef* def = pseudo ? nullptr : table->GetFieldDef(field)) {
            const uint32_t type = static_cast<uint32_t>(def->GetType());
            if (type == VAL_DATE || type == VAL_DATETIME) m_dateFields[field] = type;
        }
    }
    if (m_columnMap.empty()) return IMPORT_FAILED;
    // Read before the bulk update closes the indexes the look-up goes through.
    for (const auto& [column, field] : m_columnMap)
        if (kind == KIND_CONTACT && field == FLD_CONTACT_EMAIL_ADDRESS) (void)DefaultEmailSystem();
    m_bRecordEnded = FALSE;
    m_pTarget = nullptr;

    int answer = 0;
    bool writeFailed = false;
    bool cancelled = false;
    {
        CProgressScope scope(m_pDatabase);
        CBedrockProgress progress;
        (void)progress.Create(0, 100);  // without a dialog the run goes on unseen
        m_pProgress = &progress;
        m_nProgressShown = -1;
        (void)m_pDatabase->BeginBulkUpdate(m_bMergeMode ? kImportBulkFlags : kImportBulkFlags | 1,
                                           0);  // the records are written either way
        if (m_bMergeMode) {
            progress.SetText(LoadModuleString(IDS_EXCHANGE_MERGING));
            CExchangeSession session(m_pDatabase, m_pHostObject);
            CTableFieldSource source(m_pDatabase, kind, fields);
            CFieldPairArray pairs;
            (void)BuildFieldPairs(m_pDatabase, kind, source, pairs);  // the pairs, however many
            (void)session.SetFieldMap(kind, pairs);                   // answers the kind
            CItemRecordReader reader(session);
            m_pHandler = &reader;
            answer = m_pFilter->ReadRecords(this);
            m_pHandler = nullptr;
            writeFailed = session.GetCore()->writeFailed != 0;
        } else {
            progress.SetText(LoadModuleString(IDS_EXCHANGE_IMPORTING));
            CConverter converter(m_pDatabase, CFieldPairArray(), CFieldPairArray());
            m_pHandler = &converter;
            answer = m_pFilter->ReadRecords(this);
            m_pHandler = nullptr;
            writeFailed = converter.HasFailed() != 0;
        }
        // A record the filter began and never ended (its read failed) is
        // dropped with its notes and address: nothing is written after a
        // failed read.
        m_pTarget = nullptr;
        m_noteTexts.clear();
        m_strEmailAddress.Empty();
        m_strEmailSystem.Empty();
        // The batched writes reach the files here: a failure is a failed write.
        if (m_pDatabase->EndBulkUpdate() < 0) writeFailed = true;
        cancelled = progress.GetCancelled() != 0 || g_bedrockCancel;
        progress.Destroy();
        m_pProgress = nullptr;
    }
    m_bCancelled = cancelled && !writeFailed;
    m_bWriteFailed = writeFailed;
    // The host relies on these answers: a cancelled run (a failed record
    // start cancels too) answers 1 whatever the filter said.
    if (cancelled) return 1;
    return answer;
}
