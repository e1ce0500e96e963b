// The export table: every ordinal whose member the module has, served by a C
// function over the object. Objects made through the construction entries
// live in memory the caller gives (at least the class's size); a deleting
// destruction frees an object the caller allocated with operator new.
#include "exchange/export_table.h"

#include <iterator>
#include <new>

#include "exchange/filter_export.h"
#include "exchange/filter_import.h"
#include "exchange/tagged_item.h"

#define EXCHANGE_EXPORT extern "C" __attribute__((visibility("default")))

// ------------------------------------------------------------------ items and their texts

EXCHANGE_EXPORT int CItemList_Append(CItemList* self, const TaggedItem* item) { return self->Append(*item); }
EXCHANGE_EXPORT void CItemList_Clear(CItemList* self) { self->Clear(); }
EXCHANGE_EXPORT int CItemList_BeginGroup(CItemList* self, int kind) { return self->BeginGroup(kind); }
EXCHANGE_EXPORT BOOL CItemList_FindTag(const CItemList* self, int tag, TaggedItem* out) {
    return self->FindTag(tag, *out);
}
EXCHANGE_EXPORT int CNullItemSink_OnItem(CNullItemSink* self, const TaggedItem* item) { return self->OnItem(*item); }
EXCHANGE_EXPORT int CNullItemSink_BeginGroup(CNullItemSink* self, int kind) { return self->BeginGroup(kind); }
EXCHANGE_EXPORT int CNullItemSink_EndGroup(CNullItemSink* self) { return self->EndGroup(); }
EXCHANGE_EXPORT int CNullItemSink_OnMark(CNullItemSink* self, int code, int a, int b) {
    return self->OnMark(code, a, b);
}
EXCHANGE_EXPORT void Exchange_ItemToText(const TaggedItem* item, CString* out) { ItemToText(*item, *out); }
EXCHANGE_EXPORT void Exchange_DateTimeToText(const CBedrockDateTime* value, CString* out) {
    DateTimeToText(*value, *out);
}
EXCHANGE_EXPORT void Exchange_StampToText(LONG stamp, CString* out) { StampToText(stamp, *out); }
EXCHANGE_EXPORT int Exchange_DatePairToDateTime(int date, int seconds, CBedrockDateTime* out) {
    return DatePairToDateTime(date, seconds, *out);
}
EXCHANGE_EXPORT BOOL Exchange_DatePairToStamp(int date, int seconds, LONG* stamp) {
    return DatePairToStamp(date, seconds, *stamp);
}
EXCHANGE_EXPORT void Exchange_AssignCountedText(CString* out, const char* bytes, int length) {
    AssignCountedText(*out, bytes, length);
}

// ------------------------------------------------------------------ the importer

EXCHANGE_EXPORT CFilterImport* CFilterImport_Construct(void* self, CDalDatabase* database,
                                                       CReceiveCallback* hostObject) {
    return ::new (self) CFilterImport(database, hostObject);
}
EXCHANGE_EXPORT void CFilterImport_Destruct(CFilterImport* self) { self->~CFilterImport(); }
EXCHANGE_EXPORT void CFilterImport_Delete(CFilterImport* self) {
    // The object is of exactly this class (made through its construction entry).
    self->~CFilterImport();
    ::operator delete(self);
}
EXCHANGE_EXPORT BOOL CFilterImport_OpenWithFilter(CFilterImport* self, const char* path, int n) {
    return self->OpenWithFilter(path, n);
}
EXCHANGE_EXPORT BOOL CFilterImport_OpenWithFilterPath(CFilterImport* self, const CBedrockPath* path, int n) {
    return self->OpenWithFilter(*path, n);
}
EXCHANGE_EXPORT BOOL CFilterImport_OpenByExtension(CFilterImport* self, const char* path) {
    return self->OpenByExtension(path);
}
EXCHANGE_EXPORT BOOL CFilterImport_OpenByExtensionPath(CFilterImport* self, const CBedrockPath* path) {
    return self->OpenByExtension(*path);
}
EXCHANGE_EXPORT int CFilterImport_Close(CFilterImport* self) { return self->Close(); }
EXCHANGE_EXPORT BOOL CFilterImport_HasOptions(CFilterImport* self) { return self->HasOptions(); }
EXCHANGE_EXPORT int CFilterImport_ShowOptions(CFilterImport* self) { return self->ShowOptions(); }
EXCHANGE_EXPORT int CFilterImport_GetColumns(const CFilterImport* self, CVaultFieldList* out) {
    return self->GetColumns(*out);
}
EXCHANGE_EXPORT BOOL CFilterImport_GetColumnName(const CFilterImport* self, int column, CString* out) {
    return self->GetColumnName(column, *out);
}
EXCHANGE_EXPORT BOOL CFilterImport_HasColumnNames(CFilterImport* self) { return self->HasColumnNames(); }
EXCHANGE_EXPORT int CFilterImport_GetFilterColumnCount(const CFilterImport* self) {
    return self->GetFilterColumnCount();
}
EXCHANGE_EXPORT BOOL CFilterImport_GoToRecord(CFilterImport* self, int n) { return self->GoToRecord(n); }
EXCHANGE_EXPORT BOOL CFilterImport_HasNextRecord(CFilterImport* self) { return self->HasNextRecord(); }
EXCHANGE_EXPORT int CFilterImport_GetRecordIndex(const CFilterImport* self) { return self->GetRecordIndex(); }
EXCHANGE_EXPORT BOOL CFilterImport_GetPreviewText(const CFilterImport* self, int column, CString* out) {
    return self->GetPreviewText(column, *out);
}
EXCHANGE_EXPORT BOOL CFilterImport_SetSingleRecord(CFilterImport* self, BOOL on) { return self->SetSingleRecord(on); }
EXCHANGE_EXPORT BOOL CFilterImport_SetMergeMode(CFilterImport* self, BOOL on) { return self->SetMergeMode(on); }
EXCHANGE_EXPORT int CFilterImport_ImportRecords(CFilterImport* self, int kind, const CVaultFieldList* fieldIds) {
    return self->ImportRecords(kind, *fieldIds);
}
EXCHANGE_EXPORT int CFilterImport_ImportContacts(CFilterImport* self, const CVaultFieldList* fieldIds) {
    return self->ImportContacts(*fieldIds);
}
EXCHANGE_EXPORT int CFilterImport_ImportGroups(CFilterImport* self, const CVaultFieldList* fieldIds) {
    return self->ImportGroups(*fieldIds);
}
EXCHANGE_EXPORT int CFilterImport_AutoMapColumns(CFilterImport* self, const CDalTableDef* table, CVaultFieldList* out) {
    return self->AutoMapColumns(table, *out);
}
EXCHANGE_EXPORT int CFilterImport_AutoMapColumnsFrom(CColumnNameSource* names, const CDalTableDef* table,
                                                     CVaultFieldList* out) {
    return CFilterImport::AutoMapColumns(*names, table, *out);
}
EXCHANGE_EXPORT int CFilterImport_AutoMapColumnsForKind(CFilterImport* self, int kind, CVaultFieldList* out) {
    return self->AutoMapColumnsForKind(kind, *out);
}

// ------------------------------------------------------------------ the exporter

EXCHANGE_EXPORT CFilterExport* CFilterExport_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CFilterExport(database);
}
EXCHANGE_EXPORT void CFilterExport_Destruct(CFilterExport* self) { self->~CFilterExport(); }
EXCHANGE_EXPORT void CFilterExport_Delete(CFilterExport* self) {
    // The object is of exactly this class (made through its construction entry).
    self->~CFilterExport();
    ::operator delete(self);
}
EXCHANGE_EXPORT BOOL CFilterExport_HasOptions(CFilterExport* self, int n) { return self->HasOptions(n); }
EXCHANGE_EXPORT int CFilterExport_ShowOptions(CFilterExport* self, int n) { return self->ShowOptions(n); }
EXCHANGE_EXPORT BOOL CFilterExport_OpenOutput(CFilterExport* self, const char* path, int n) {
    return self->OpenOutput(path, n);
}
EXCHANGE_EXPORT BOOL CFilterExport_OpenOutputByExtension(CFilterExport* self, const char* path) {
    return self->OpenOutputByExtension(path);
}
EXCHANGE_EXPORT void CFilterExport_ReleaseFilter(CFilterExport* self) { self->ReleaseFilter(); }
EXCHANGE_EXPORT int CFilterExport_ExportRecords(CFilterExport* self, CDalRecordList* list,
                                                const CVaultFieldList* fieldIds) {
    return self->ExportRecords(list, fieldIds);
}
EXCHANGE_EXPORT int CFilterExport_ExportRecordsOrStream(CFilterExport* self, CDalRecordList* list,
                                                        const CVaultFieldList* fieldIds) {
    return self->ExportRecordsOrStream(list, fieldIds);
}

// ------------------------------------------------------------------ the table

namespace {

#define ENTRY(ordinal, function) \
    { ordinal, #function, reinterpret_cast<FARPROC>(&function) }

// clang-format off
const Win32ExportEntry kExports[] = {
    ENTRY(21, CFilterExport_Construct),
    ENTRY(26, CFilterImport_Construct),
    ENTRY(89, CFilterExport_Destruct),
    ENTRY(92, CFilterImport_Destruct),
    ENTRY(217, CFilterExport_Delete),
    ENTRY(220, CFilterImport_Delete),
    ENTRY(259, CFilterImport_HasNextRecord),
    ENTRY(279, CItemList_Clear),
    ENTRY(293, CFilterExport_ReleaseFilter),
    ENTRY(294, CFilterImport_Close),
    ENTRY(308, CFilterExport_OpenOutputByExtension),
    ENTRY(309, CFilterExport_OpenOutput),
    ENTRY(316, CFilterExport_ShowOptions),
    ENTRY(317, CFilterImport_ShowOptions),
    ENTRY(324, CNullItemSink_EndGroup),
    ENTRY(334, CFilterExport_ExportRecordsOrStream),
    ENTRY(336, CFilterExport_ExportRecords),
    ENTRY(339, CItemList_FindTag),
    ENTRY(342, Exchange_ItemToText),
    ENTRY(343, Exchange_DateTimeToText),
    ENTRY(344, Exchange_StampToText),
    ENTRY(366, CFilterImport_GetPreviewText),
    ENTRY(375, CFilterImport_GetColumnName),
    ENTRY(381, CFilterImport_GetColumns),
    ENTRY(414, CFilterImport_GetFilterColumnCount),
    ENTRY(425, CFilterImport_GetRecordIndex),
    ENTRY(441, CFilterImport_HasColumnNames),
    ENTRY(442, CFilterExport_HasOptions),
    ENTRY(443, CFilterImport_HasOptions),
    ENTRY(446, Exchange_DatePairToStamp),
    ENTRY(447, Exchange_DatePairToDateTime),
    ENTRY(448, CFilterImport_ImportRecords),
    ENTRY(451, CFilterImport_ImportContacts),
    ENTRY(452, CFilterImport_ImportGroups),
    ENTRY(470, CNullItemSink_OnMark),
    ENTRY(487, CFilterImport_AutoMapColumns),
    ENTRY(488, CFilterImport_AutoMapColumnsForKind),
    ENTRY(489, CFilterImport_AutoMapColumnsFrom),
    ENTRY(502, CNullItemSink_BeginGroup),
    ENTRY(503, CItemList_BeginGroup),
    ENTRY(511, CFilterImport_OpenByExtensionPath),
    ENTRY(512, CFilterImport_OpenWithFilterPath),
    ENTRY(513, CFilterImport_OpenByExtension),
    ENTRY(514, CFilterImport_OpenWithFilter),
    ENTRY(546, CNullItemSink_OnItem),
    ENTRY(547, CItemList_Append),
    ENTRY(640, CFilterImport_SetMergeMode),
    ENTRY(662, CFilterImport_GoToRecord),
    ENTRY(668, Exchange_AssignCountedText),
    ENTRY(676, CFilterImport_SetSingleRecord),
};
// clang-format on

}  // namespace

WIN32_PLUGIN_EXPORTS_NO_STRINGS(kExports, nullptr);

const Win32ExportEntry* ExchangeOrdinals(size_t* count) {
    *count = std::size(kExports);
    return kExports;
}
