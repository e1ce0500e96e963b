// The export table: every ordinal whose member the module has, served by a C
// function over the object. Objects made through the construction entries
// live in memory the caller gives (at least the class's size); a deleting
// destruction frees an object the caller allocated with operator new.
#include "exchange/export_table.h"

#include <iterator>
#include <new>

#include "exchange/database_copier.h"
#include "exchange/definitions_collector.h"
#include "exchange/exchange_helpers.h"
#include "exchange/exchange_link.h"
#include "exchange/exchange_session.h"
#include "exchange/field_pairs.h"
#include "exchange/filter_export.h"
#include "exchange/filter_import.h"
#include "exchange/filter_registry.h"
#include "exchange/id_maps.h"
#include "exchange/kind_sets.h"
#include "exchange/merge_file.h"
#include "exchange/number_resolver.h"
#include "exchange/pair_enumerator.h"
#include "exchange/progress_scope.h"
#include "exchange/record_reassigner.h"
#include "exchange/record_source.h"
#include "exchange/source_session.h"
#include "exchange/sync_packet.h"
#include "exchange/sync_sender.h"
#include "exchange/tagged_item.h"
#include "exchange/transfer_sessions.h"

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
EXCHANGE_EXPORT void CFilterImport_Destruct(CFilterImport* self) { self->CFilterImport::~CFilterImport(); }
EXCHANGE_EXPORT void CFilterImport_Delete(CFilterImport* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CFilterImport::~CFilterImport();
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
EXCHANGE_EXPORT void CFilterExport_Destruct(CFilterExport* self) { self->CFilterExport::~CFilterExport(); }
EXCHANGE_EXPORT void CFilterExport_Delete(CFilterExport* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CFilterExport::~CFilterExport();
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

// ------------------------------------------------------------------ the exchange link

EXCHANGE_EXPORT CExchangeLink* CExchangeLink_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CExchangeLink(database);
}
EXCHANGE_EXPORT CExchangeLink* CExchangeLink_ConstructEmpty(void* self) { return ::new (self) CExchangeLink(); }
EXCHANGE_EXPORT void CExchangeLink_Destruct(CExchangeLink* self) { self->~CExchangeLink(); }
EXCHANGE_EXPORT void CExchangeLink_Delete(CExchangeLink* self) { delete self; }
EXCHANGE_EXPORT int CExchangeLink_Close(CExchangeLink* self, int toMemory) { return self->Close(toMemory); }
EXCHANGE_EXPORT void CExchangeLink_ResetState(CExchangeLink* self) { self->ResetState(); }
EXCHANGE_EXPORT int CExchangeLink_SetApply(CExchangeLink* self, CDalDatabase* target, int publicOnly) {
    return self->SetApply(target, publicOnly);
}
EXCHANGE_EXPORT int CExchangeLink_SetDefinitionsOnly(CExchangeLink* self, int argument) {
    return self->SetDefinitionsOnly(argument);
}
EXCHANGE_EXPORT int CExchangeLink_SetDecoder(CExchangeLink* self, CItemSink* sink) { return self->SetDecoder(sink); }
EXCHANGE_EXPORT int CExchangeLink_SetBatcher(CExchangeLink* self, CBatchTarget* target) {
    return self->SetBatcher(target);
}
EXCHANGE_EXPORT int CExchangeLink_SetFile(CExchangeLink* self, const char* path) { return self->SetFile(path); }
EXCHANGE_EXPORT int CExchangeLink_WriteBytes(CExchangeLink* self, const void* bytes, int count) {
    return self->WriteBytes(bytes, count);
}
EXCHANGE_EXPORT int CExchangeLink_WriteFile(CExchangeLink* self, const char* path) { return self->WriteFile(path); }
EXCHANGE_EXPORT int CExchangeLink_ReadMemory(const CExchangeLink* self, void* destination, int count) {
    return self->ReadMemory(destination, count);
}
EXCHANGE_EXPORT int CExchangeLink_GetMemorySize(const CExchangeLink* self) { return self->GetMemorySize(); }
EXCHANGE_EXPORT int CExchangeLink_SendRecord(CExchangeLink* self, CDalRecord* record, int flag) {
    return self->SendRecord(*record, flag);
}
EXCHANGE_EXPORT int CExchangeLink_AddRecordId(CExchangeLink* self, int kind, const CVaultId* id, int flag) {
    return self->AddRecordId(kind, *id, flag);
}
EXCHANGE_EXPORT int CExchangeLink_AddRecordIds(CExchangeLink* self, int kind, const CVaultIdArray* ids, int flag) {
    return self->AddRecordIds(kind, *ids, flag);
}
EXCHANGE_EXPORT int CExchangeLink_LoadOwnDefinitions(CExchangeLink* self) { return self->LoadOwnDefinitions(); }
// The host calls it with two arguments and looks for 1; it has nothing to do.
EXCHANGE_EXPORT int CExchangeLink_AnswerOne(void*, void*) { return 1; }

// ------------------------------------------------------------------ numbers to ids

EXCHANGE_EXPORT CNumberIdResolver* CNumberIdResolver_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CNumberIdResolver(database);
}
EXCHANGE_EXPORT void CNumberIdResolver_Destruct(CNumberIdResolver* self) { self->~CNumberIdResolver(); }
EXCHANGE_EXPORT void CNumberIdResolver_Delete(CNumberIdResolver* self) { delete self; }
EXCHANGE_EXPORT int CNumberIdResolver_ResolveNumber(CNumberIdResolver* self, int kind, uint32_t number, CVaultId* out) {
    return self->ResolveNumber(kind, number, *out);
}
EXCHANGE_EXPORT void CNumberIdResolver_NewIdForNumber(CNumberIdResolver* self, uint32_t number, CVaultId* out) {
    self->NewIdForNumber(number, *out);
}
EXCHANGE_EXPORT uint32_t CNumberIdResolver_NewNumber(CNumberIdResolver* self) { return self->NewNumber(); }
EXCHANGE_EXPORT void CNumberIdResolver_NumberOfId(const CNumberIdResolver* self, const CVaultId* id, uint32_t* out) {
    self->NumberOfId(*id, *out);
}

// ------------------------------------------------------------------ merge files

EXCHANGE_EXPORT CMergeFileWriter* CMergeFileWriter_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CMergeFileWriter(*database);
}
EXCHANGE_EXPORT void CMergeFileWriter_Destruct(CMergeFileWriter* self) { self->~CMergeFileWriter(); }
EXCHANGE_EXPORT int CMergeFileWriter_Create(CMergeFileWriter* self, const char* path) { return self->Create(path); }
EXCHANGE_EXPORT int CMergeFileWriter_Close(CMergeFileWriter* self) { return self->Close(); }
EXCHANGE_EXPORT int CMergeFileWriter_AddRecord(CMergeFileWriter* self, CDalRecord* record) {
    return self->AddRecord(*record);
}
EXCHANGE_EXPORT CFileItemSink* CFileItemSink_Construct(void* self) { return ::new (self) CFileItemSink(); }
EXCHANGE_EXPORT BOOL CFileItemSink_Open(CFileItemSink* self, const char* path) { return self->Open(path); }
EXCHANGE_EXPORT int CFileItemSink_WriteBytes(CFileItemSink* self, const void* bytes, int count) {
    return self->WriteBytes(bytes, count);
}
EXCHANGE_EXPORT int CFileItemSink_CloseFile(CFileItemSink* self) { return self->CloseFile(); }
EXCHANGE_EXPORT int CExchangeFileReader_GetFieldIds(const CExchangeFileReader* self, int kind, CVaultFieldList* out) {
    return self->GetFieldIds(kind, *out);
}
EXCHANGE_EXPORT int CExchangeFileReader_GetFieldName(const CExchangeFileReader* self, int kind, int32_t id,
                                                     CString* out) {
    return self->GetFieldName(kind, id, *out);
}
EXCHANGE_EXPORT int CExchangeFileReader_BuildFieldMap(const CExchangeFileReader* self, int kind, CFieldPairArray* out) {
    return self->BuildFieldMap(kind, *out);
}
EXCHANGE_EXPORT CMergeFileReader* CMergeFileReader_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CMergeFileReader(database);
}
EXCHANGE_EXPORT void CMergeFileReader_Destruct(CMergeFileReader* self) { self->~CMergeFileReader(); }
EXCHANGE_EXPORT void CMergeFileReader_Delete(CMergeFileReader* self) { delete self; }
EXCHANGE_EXPORT int CMergeFileReader_CheckSignature(CMergeFileReader* self) { return self->CheckSignature(); }
EXCHANGE_EXPORT int CMergeFileReader_Open(CMergeFileReader* self, const char* path) { return self->Open(path); }
EXCHANGE_EXPORT int CMergeFileReader_Merge(CMergeFileReader* self) { return self->Merge(); }
EXCHANGE_EXPORT int CMergeFileReader_ApplyRecords(CMergeFileReader* self, CItemSink* sink) {
    return self->ApplyRecords(*sink);
}
EXCHANGE_EXPORT int CMergeFileReader_Close(CMergeFileReader* self) { return self->Close(); }
EXCHANGE_EXPORT void CMergeFileReader_SetReassignUser(CMergeFileReader* self, const CVaultId* user) {
    self->SetReassignUser(*user);
}

// ------------------------------------------------------------------ the definitions collector

EXCHANGE_EXPORT CDefinitionsCollector* CDefinitionsCollector_Construct(void* self) {
    return ::new (self) CDefinitionsCollector();
}
EXCHANGE_EXPORT int CDefinitionsCollector_OnItem(CDefinitionsCollector* self, const TaggedItem* item) {
    return self->OnItem(*item);
}
EXCHANGE_EXPORT int CDefinitionsCollector_BeginGroup(CDefinitionsCollector* self, int kind) {
    return self->BeginGroup(kind);
}
EXCHANGE_EXPORT int CDefinitionsCollector_EndGroup(CDefinitionsCollector* self) { return self->EndGroup(); }
EXCHANGE_EXPORT void CDefinitionsCollector_Reset(CDefinitionsCollector* self) { self->Reset(); }
EXCHANGE_EXPORT void CDefinitionsCollector_GetFieldIds(const CDefinitionsCollector* self, int kind,
                                                       CVaultFieldList* out) {
    self->GetFieldIds(kind, *out);
}
EXCHANGE_EXPORT const CFieldDefRecord* CDefinitionsCollector_FindField(const CDefinitionsCollector* self, int kind,
                                                                       int32_t id) {
    return self->FindField(kind, id);
}
EXCHANGE_EXPORT int CDefinitionsCollector_GetFieldName(const CDefinitionsCollector* self, int kind, int32_t id,
                                                       CString* out) {
    return self->GetFieldName(kind, id, *out);
}
EXCHANGE_EXPORT int CDefinitionsCollector_GetFieldLength(const CDefinitionsCollector* self, int kind, int32_t id) {
    return self->GetFieldLength(kind, id);
}
EXCHANGE_EXPORT int CDefinitionsCollector_GetFieldType(const CDefinitionsCollector* self, int kind, int32_t id) {
    return self->GetFieldType(kind, id);
}
EXCHANGE_EXPORT const CVaultFieldList* CDefinitionsCollector_GetFieldOrder(const CDefinitionsCollector* self,
                                                                           int kind) {
    return self->GetFieldOrder(kind);
}
EXCHANGE_EXPORT int CDefinitionsCollector_GetIndexCount(const CDefinitionsCollector* self, int kind) {
    return self->GetIndexCount(kind);
}
EXCHANGE_EXPORT int CDefinitionsCollector_GetIndex(const CDefinitionsCollector* self, int kind, int position,
                                                   CVaultFieldList* out, CString* name) {
    return self->GetIndex(kind, position, *out, *name);
}
EXCHANGE_EXPORT int CDefinitionsCollector_BuildFieldMap(const CDefinitionsCollector* self, CDalDatabase* database,
                                                        int kind, CFieldPairArray* out) {
    return self->BuildFieldMap(database, kind, *out);
}

// ------------------------------------------------------------------ filter selection and sources

EXCHANGE_EXPORT void Exchange_SetFilterFolder(const char* folder) { SetFilterFolder(folder); }
EXCHANGE_EXPORT int CFilterSelector_CountFilters(const CFilterSelector* self) { return self->CountFilters(); }
EXCHANGE_EXPORT int CFilterSelector_FindFilter(const CFilterSelector* self, int n) { return self->FindFilter(n); }
EXCHANGE_EXPORT BOOL CFilterSelector_GetFilterName(const CFilterSelector* self, CString* out, int n) {
    return self->GetFilterName(*out, n);
}
EXCHANGE_EXPORT int CFilterSelector_GetFilterExtensionCount(const CFilterSelector* self, int n) {
    return self->GetFilterExtensionCount(n);
}
EXCHANGE_EXPORT BOOL CFilterSelector_GetFilterExtension(const CFilterSelector* self, CString* out, int n, int j) {
    return self->GetFilterExtension(*out, n, j);
}
EXCHANGE_EXPORT BOOL CFilterSelector_CanRead(const CFilterSelector* self, const char* path, int n) {
    return self->CanRead(path, n);
}
EXCHANGE_EXPORT int CFilterSelector_Probe(const CFilterSelector* self, const char* path, int n) {
    return self->Probe(path, n);
}
EXCHANGE_EXPORT CImportFilterSelector* CImportFilterSelector_Construct(void* self) {
    return ::new (self) CImportFilterSelector();
}
EXCHANGE_EXPORT CImportFilterSelector* CImportFilterSelector_Copy(void* self, const CImportFilterSelector* other) {
    return ::new (self) CImportFilterSelector(*other);
}
EXCHANGE_EXPORT CImportFilterSelector* CImportFilterSelector_Assign(CImportFilterSelector* self,
                                                                    const CImportFilterSelector* other) {
    return &(*self = *other);
}
EXCHANGE_EXPORT CFilterSource* CFilterSource_ConstructEmpty(void* self) { return ::new (self) CFilterSource(); }
EXCHANGE_EXPORT CFilterSource* CFilterSource_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CFilterSource(database);
}
EXCHANGE_EXPORT CFilterSource* CFilterSource_ConstructWithFilter(void* self, CDalDatabase* database,
                                                                 CPreviousVersionReader* filter) {
    return ::new (self) CFilterSource(database, filter);
}
EXCHANGE_EXPORT void CFilterSource_Destruct(CFilterSource* self) { self->~CFilterSource(); }
EXCHANGE_EXPORT void CFilterSource_Delete(CFilterSource* self) { delete self; }
EXCHANGE_EXPORT BOOL CFilterSource_OpenSource(CFilterSource* self, const char* path, int n, CItemForwarder* sink) {
    return self->OpenSource(path, n, sink);
}
EXCHANGE_EXPORT BOOL CFilterSource_OpenSourcePath(CFilterSource* self, const CBedrockPath* path, int n,
                                                  CItemForwarder* sink) {
    return self->OpenSource(*path, n, sink);
}
EXCHANGE_EXPORT BOOL CFilterSource_OpenSourceByExtension(CFilterSource* self, const char* path, CItemForwarder* sink) {
    return self->OpenSourceByExtension(path, sink);
}
EXCHANGE_EXPORT BOOL CFilterSource_OpenSourceByExtensionPath(CFilterSource* self, const CBedrockPath* path,
                                                             CItemForwarder* sink) {
    return self->OpenSourceByExtension(*path, sink);
}
EXCHANGE_EXPORT int CFilterSource_StartSource(CFilterSource* self, CPreviousVersionReader* filter, const char* path,
                                              CItemForwarder* sink) {
    return self->StartSource(filter, path, sink);
}
EXCHANGE_EXPORT int CFilterSource_Close(CFilterSource* self) { return self->Close(); }
EXCHANGE_EXPORT void CFilterSource_SetCountryTable(CFilterSource* self, const CMapStringToPtr* table, const char* key) {
    self->SetCountryTable(table, key);
}
EXCHANGE_EXPORT void CFilterSource_GetConvertedUserId(const CFilterSource* self, CString* out) {
    self->GetConvertedUserId(*out);
}
EXCHANGE_EXPORT int CFilterSource_ConvertDatabase(CFilterSource* self, CDalDatabase* target,
                                                  const CBedrockPath* newPath, const CBedrockPath* backupFolder,
                                                  const CString* commitFolder) {
    return self->ConvertDatabase(target, *newPath, backupFolder, *commitFolder);
}
EXCHANGE_EXPORT int CFilterSource_ConvertDatabaseTo(CFilterSource* self, CDalDatabase* target, const char* newPath) {
    return self->ConvertDatabase(target, newPath);
}
EXCHANGE_EXPORT int CFilterSource_ConvertDatabaseAt(CFilterSource* self, const char* newPath) {
    return self->ConvertDatabase(newPath);
}
EXCHANGE_EXPORT int CFilterSource_ConvertData(CFilterSource* self, CDalDatabase* target, const CBedrockPath* path) {
    return self->ConvertData(target, *path);
}

// ------------------------------------------------------------------ field pairs

EXCHANGE_EXPORT CFieldPairArray* CFieldPairArray_Construct(void* self) { return ::new (self) CFieldPairArray(); }
EXCHANGE_EXPORT CFieldPairArray* CFieldPairArray_Copy(void* self, const CFieldPairArray* other) {
    return ::new (self) CFieldPairArray(*other);
}
EXCHANGE_EXPORT CFieldPairArray* CFieldPairArray_Assign(CFieldPairArray* self, const CFieldPairArray* other) {
    return &(*self = *other);
}
EXCHANGE_EXPORT void CFieldPairArray_Destruct(CFieldPairArray* self) { self->~CFieldPairArray(); }
EXCHANGE_EXPORT void CFieldPairArray_Delete(CFieldPairArray* self) { delete self; }
EXCHANGE_EXPORT void CFieldPairArray_Add(CFieldPairArray* self, int32_t source, int32_t target) {
    self->Add(source, target);
}
// The second form of Add: the same as the first, which it calls.
EXCHANGE_EXPORT void CFieldPairArray_AddPair(CFieldPairArray* self, int32_t source, int32_t target) {
    CFieldPairArray_Add(self, source, target);
}
EXCHANGE_EXPORT void CFieldPairArray_AddLists(CFieldPairArray* self, const CVaultFieldList* sources,
                                              const CVaultFieldList* targets, BOOL skipZero) {
    self->AddLists(*sources, *targets, skipZero);
}
EXCHANGE_EXPORT void CFieldPairArray_AddIfAbsent(CFieldPairArray* self, int32_t id) { self->AddIfAbsent(id); }
EXCHANGE_EXPORT void CFieldPairArray_GetAt(const CFieldPairArray* self, int index, int32_t* source, int32_t* target) {
    self->GetAt(index, *source, *target);
}
EXCHANGE_EXPORT void CFieldPairArray_RemoveAll(CFieldPairArray* self) { self->RemoveAll(); }
EXCHANGE_EXPORT void CFieldPairArray_Swap(CFieldPairArray* self) { self->Swap(); }
EXCHANGE_EXPORT int CFieldPairArray_MapIds(const CFieldPairArray* self, const CVaultFieldList* in,
                                           CVaultFieldList* out) {
    return self->MapIds(*in, *out);
}
EXCHANGE_EXPORT void CFieldPairArray_FillMap(const CFieldPairArray* self, CFieldStampMap* map) { self->FillMap(*map); }

// ------------------------------------------------------------------ reassigning records

EXCHANGE_EXPORT CRecordReassigner* CRecordReassigner_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CRecordReassigner(database);
}
EXCHANGE_EXPORT void CRecordReassigner_Destruct(CRecordReassigner* self) { self->~CRecordReassigner(); }
EXCHANGE_EXPORT void CRecordReassigner_Delete(CRecordReassigner* self) { delete self; }
EXCHANGE_EXPORT void CRecordReassigner_Reassign(CRecordReassigner* self, const CIdPairMap* map) {
    self->Reassign(*map);
}
EXCHANGE_EXPORT void CRecordReassigner_ReassignOne(CRecordReassigner* self, const CVaultId* oldId,
                                                   const CVaultId* newId) {
    self->Reassign(*oldId, *newId);
}
EXCHANGE_EXPORT void CRecordReassigner_ReassignOnce(CDalDatabase* database, const CIdPairMap* map) {
    CRecordReassigner::ReassignOnce(database, *map);
}
EXCHANGE_EXPORT void CRecordReassigner_ReassignOneOnce(CDalDatabase* database, const CVaultId* oldId,
                                                       const CVaultId* newId) {
    CRecordReassigner::ReassignOnce(database, *oldId, *newId);
}
EXCHANGE_EXPORT int CRecordReassigner_GetPendingCount(const CRecordReassigner* self) { return self->GetPendingCount(); }
EXCHANGE_EXPORT int CRecordReassigner_RetryPending(CRecordReassigner* self) { return self->RetryPending(); }
EXCHANGE_EXPORT void CRecordReassigner_ReassignUserRecords(CRecordReassigner* self) { self->ReassignUserRecords(); }

// ------------------------------------------------------------------ plain copies

EXCHANGE_EXPORT TaggedItem* TaggedItem_Assign(TaggedItem* self, const TaggedItem* other) { return &(*self = *other); }
EXCHANGE_EXPORT CNullItemSink* CNullItemSink_Construct(void* self) { return ::new (self) CNullItemSink(); }
EXCHANGE_EXPORT CNullItemSink* CNullItemSink_Copy(void* self, const CNullItemSink* other) {
    return ::new (self) CNullItemSink(*other);
}
EXCHANGE_EXPORT CNullItemSink* CNullItemSink_Assign(CNullItemSink* self, const CNullItemSink* other) {
    return &(*self = *other);
}
EXCHANGE_EXPORT void CMergeFileWriter_Delete(CMergeFileWriter* self) { delete self; }

// ------------------------------------------------------------------ the exchange session

EXCHANGE_EXPORT CExchangeSession* CExchangeSession_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CExchangeSession(database);
}
EXCHANGE_EXPORT CExchangeSession* CExchangeSession_ConstructWithCallback(void* self, CDalDatabase* database,
                                                                         CReceiveCallback* callback) {
    return ::new (self) CExchangeSession(database, callback);
}
EXCHANGE_EXPORT CExchangeSession* CExchangeSession_Copy(void* self, const CExchangeSession* other) {
    return ::new (self) CExchangeSession(*other);
}
EXCHANGE_EXPORT CExchangeSession* CExchangeSession_Assign(CExchangeSession* self, const CExchangeSession* other) {
    return &(*self = *other);
}
EXCHANGE_EXPORT void CExchangeSession_Destruct(CExchangeSession* self) { self->CExchangeSession::~CExchangeSession(); }
EXCHANGE_EXPORT CReceiveCallback* CExchangeSession_SetReceiveCallback(CExchangeSession* self,
                                                                      CReceiveCallback* callback) {
    return self->SetReceiveCallback(callback);
}
EXCHANGE_EXPORT CDeleteCallback* CExchangeSession_SetDeleteCallback(CExchangeSession* self, CDeleteCallback* callback) {
    return self->SetDeleteCallback(callback);
}
EXCHANGE_EXPORT CReviewCallback* CExchangeSession_SetReviewCallback(CExchangeSession* self, CReviewCallback* callback) {
    return self->SetReviewCallback(callback);
}
EXCHANGE_EXPORT int CExchangeSession_SetSyncMode(CExchangeSession* self, int on) { return self->SetSyncMode(on); }
EXCHANGE_EXPORT int CExchangeSession_SetAddAsNew(CExchangeSession* self, int on) { return self->SetAddAsNew(on); }
EXCHANGE_EXPORT int CExchangeSession_SetPublicOnly(CExchangeSession* self, int on) { return self->SetPublicOnly(on); }
EXCHANGE_EXPORT int CExchangeSession_SetFullPacket(CExchangeSession* self, int on) { return self->SetFullPacket(on); }
EXCHANGE_EXPORT void CExchangeSession_SetDefaultOwner(CExchangeSession* self, const CVaultId* id) {
    self->SetDefaultOwner(*id);
}
EXCHANGE_EXPORT int CExchangeSession_BeginReceiveFrom(CExchangeSession* self, const CVaultId* sender) {
    return self->BeginReceive(*sender);
}
EXCHANGE_EXPORT int CExchangeSession_BeginReceive(CExchangeSession* self) { return self->BeginReceive(); }
EXCHANGE_EXPORT void CExchangeSession_EndReceive(CExchangeSession* self, const char* senderName) {
    self->EndReceive(senderName);
}
EXCHANGE_EXPORT int CExchangeSession_LocateRecord(CExchangeSession* self, CRecordSource* source, int kind) {
    return self->LocateRecord(*source, kind);
}
EXCHANGE_EXPORT int CExchangeSession_ReceiveDeletion(CExchangeSession* self, CExchangeNotice notice) {
    return self->ReceiveDeletion(notice);
}
EXCHANGE_EXPORT int CExchangeSession_ReceiveOccurrenceChange(CExchangeSession* self, CExchangeNotice notice) {
    return self->ReceiveOccurrenceChange(notice);
}
EXCHANGE_EXPORT int CExchangeSession_ReceiveLinkNotice(CExchangeSession* self, CExchangeNotice notice) {
    return self->ReceiveLinkNotice(notice);
}
EXCHANGE_EXPORT int CExchangeSession_MarkActivityCleared(CExchangeSession* self, const CVaultId* activity) {
    return self->MarkActivityCleared(*activity);
}
EXCHANGE_EXPORT int CExchangeSession_AddGroupMember(CExchangeSession* self, const CVaultId* contact) {
    return self->AddGroupMember(*contact);
}
EXCHANGE_EXPORT int CExchangeSession_AddActivityContact(CExchangeSession* self, const CVaultId* contact) {
    return self->AddActivityContact(*contact);
}
EXCHANGE_EXPORT int CExchangeSession_HasCurrentRecord(CExchangeSession* self, int unused) {
    return self->HasCurrentRecord(unused);
}
EXCHANGE_EXPORT int CExchangeSession_SetRules(CExchangeSession* self, int kind, int conflictRule, int unmatchedRule) {
    return self->SetRules(kind, conflictRule, unmatchedRule);
}
EXCHANGE_EXPORT int CExchangeSession_SetRulesOf(CExchangeSession* self, int kind, int conflictRule, int unmatchedRule) {
    return self->SetRulesOf(kind, conflictRule, unmatchedRule);
}
EXCHANGE_EXPORT int CExchangeSession_GetRules(const CExchangeSession* self, int kind, int32_t* rules) {
    return self->GetRules(kind, rules);
}
EXCHANGE_EXPORT void CExchangeSession_SetContactFieldMap(CExchangeSession* self, const CFieldPairArray* pairs) {
    self->SetContactFieldMap(*pairs);
}
EXCHANGE_EXPORT void CExchangeSession_SetGroupFieldMap(CExchangeSession* self, const CFieldPairArray* pairs) {
    self->SetGroupFieldMap(*pairs);
}
EXCHANGE_EXPORT int CExchangeSession_SetFieldMap(CExchangeSession* self, int kind, const CFieldPairArray* pairs) {
    return self->SetFieldMap(kind, *pairs);
}
EXCHANGE_EXPORT int CExchangeSession_SetFieldMapLists(CExchangeSession* self, int kind, const CVaultFieldList* sources,
                                                      const CVaultFieldList* targets) {
    return self->SetFieldMap(kind, *sources, *targets);
}
EXCHANGE_EXPORT void CExchangeSession_SetContactMatchFields(CExchangeSession* self, const CVaultFieldList* ids) {
    self->SetContactMatchFields(*ids);
}
EXCHANGE_EXPORT void CExchangeSession_SetGroupMatchFields(CExchangeSession* self, const CVaultFieldList* ids) {
    self->SetGroupMatchFields(*ids);
}
EXCHANGE_EXPORT CIdTranslationMap* CExchangeSession_GetContactIdMap(CExchangeSession* self) {
    return &self->GetContactIdMap();
}
EXCHANGE_EXPORT CIdTranslationMap* CExchangeSession_GetGroupIdMap(CExchangeSession* self) {
    return &self->GetGroupIdMap();
}
EXCHANGE_EXPORT int CExchangeSession_GetCurrentContactId(CExchangeSession* self, CVaultId* out) {
    return self->GetCurrentContactId(*out);
}
EXCHANGE_EXPORT int CExchangeSession_GetReceivedCount(const CExchangeSession* self, int kind) {
    return self->GetReceivedCount(kind);
}
EXCHANGE_EXPORT int CExchangeSession_GetUpdatedCount(const CExchangeSession* self, int kind) {
    return self->GetUpdatedCount(kind);
}
EXCHANGE_EXPORT int CExchangeSession_MapFieldIds(CExchangeSession* self, CDalDatabase* other, int kind,
                                                 const CVaultFieldList* otherIds, CVaultFieldList* localIds) {
    return self->MapFieldIds(other, kind, *otherIds, *localIds);
}
EXCHANGE_EXPORT int Exchange_BuildFieldPairs(CDalDatabase* database, int kind, CFieldNameSource* source,
                                             CFieldPairArray* pairs) {
    return BuildFieldPairs(database, kind, *source, *pairs);
}
EXCHANGE_EXPORT int Exchange_BuildFieldPairsFrom(CDalDatabase* database, CDalDatabase* other, int kind,
                                                 CFieldPairArray* pairs) {
    return BuildFieldPairs(database, other, kind, *pairs);
}
EXCHANGE_EXPORT CKindRecordSet* CKindRecordSet_Construct(void* self, CDalDatabase* database, int kind) {
    return ::new (self) CKindRecordSet(database, kind);
}
EXCHANGE_EXPORT void CKindRecordSet_Destruct(CKindRecordSet* self) { self->~CKindRecordSet(); }
EXCHANGE_EXPORT CDalRecord* CKindRecordSet_Select(CKindRecordSet* self, int kind) { return self->Select(kind); }
EXCHANGE_EXPORT void CKindRecordSet_Clear(CKindRecordSet* self) { self->Clear(); }
EXCHANGE_EXPORT void CKindRecordSet_Renew(CKindRecordSet* self) { self->Renew(); }
EXCHANGE_EXPORT CContactRecord* CKindRecordSet_GetContactRecord(const CKindRecordSet* self) {
    return self->GetContactRecord();
}
EXCHANGE_EXPORT CGroupRecord* CKindRecordSet_GetGroupRecord(const CKindRecordSet* self) {
    return self->GetGroupRecord();
}
EXCHANGE_EXPORT CHistoryRecord* CKindRecordSet_GetHistoryRecord(const CKindRecordSet* self) {
    return self->GetHistoryRecord();
}
EXCHANGE_EXPORT CEmailRecord* CKindRecordSet_GetEmailRecord(const CKindRecordSet* self) {
    return self->GetEmailRecord();
}
EXCHANGE_EXPORT CActivityRecord* CKindRecordSet_GetActivityRecord(const CKindRecordSet* self) {
    return self->GetActivityRecord();
}

// ------------------------------------------------------------------ record sources

EXCHANGE_EXPORT CRecordSource* CRecordSource_Assign(CRecordSource* self, const CRecordSource* other) {
    return &(*self = *other);
}
EXCHANGE_EXPORT int CRecordSource_ReadId(CRecordSource* self, int32_t fieldId, CVaultId* out) {
    return self->ReadId(fieldId, *out);
}
EXCHANGE_EXPORT int CRecordSource_GetOwnId(CRecordSource* self, CVaultId* out) { return self->GetOwnId(*out); }
// The id by value: the caller gives the room it is built in.
EXCHANGE_EXPORT CVaultId* CRecordSource_ToId(CRecordSource* self, void* room) {
    return ::new (room) CVaultId(static_cast<CVaultId>(*self));
}
EXCHANGE_EXPORT int CRecordSource_GetValueAs(CRecordSource* self, int32_t fieldId, CVaultValue* target, uint32_t type) {
    return self->GetValueAs(fieldId, *target, type);
}
EXCHANGE_EXPORT int CRecordSource_GetFieldText(CRecordSource* self, int32_t fieldId, CString* out, uint32_t type) {
    return self->GetFieldText(fieldId, *out, type);
}

// ------------------------------------------------------------------ id translation holders

EXCHANGE_EXPORT CIdTranslationMap* CIdTranslationMap_Construct(void* self) { return ::new (self) CIdTranslationMap(); }
EXCHANGE_EXPORT void CIdTranslationMap_Destruct(CIdTranslationMap* self) {
    self->CIdTranslationMap::~CIdTranslationMap();
}
EXCHANGE_EXPORT void CIdTranslationMap_Delete(CIdTranslationMap* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CIdTranslationMap::~CIdTranslationMap();
    ::operator delete(self);
}
EXCHANGE_EXPORT void CIdTranslationMap_SetAt(CIdTranslationMap* self, const CVaultId* incoming, const CVaultId* local) {
    self->SetAt(*incoming, *local);
}

// ------------------------------------------------------------------ the kind list set

EXCHANGE_EXPORT CKindListSet* CKindListSet_Construct(void* self, CDalDatabase* database, int kind) {
    return ::new (self) CKindListSet(database, kind);
}
EXCHANGE_EXPORT void CKindListSet_Destruct(CKindListSet* self) { self->~CKindListSet(); }
EXCHANGE_EXPORT void CKindListSet_Delete(CKindListSet* self) { delete self; }
EXCHANGE_EXPORT CDalRecordList* CKindListSet_Select(CKindListSet* self, int kind) { return self->Select(kind); }
EXCHANGE_EXPORT CContactList* CKindListSet_GetContactList(const CKindListSet* self) { return self->GetContactList(); }
EXCHANGE_EXPORT CGroupList* CKindListSet_GetGroupList(const CKindListSet* self) { return self->GetGroupList(); }
EXCHANGE_EXPORT CHistoryList* CKindListSet_GetHistoryList(const CKindListSet* self) { return self->GetHistoryList(); }
EXCHANGE_EXPORT CEmailList* CKindListSet_GetEmailList(const CKindListSet* self) { return self->GetEmailList(); }
EXCHANGE_EXPORT CActivityList* CKindListSet_GetActivityList(const CKindListSet* self) {
    return self->GetActivityList();
}
EXCHANGE_EXPORT CDalRecordList* CKindListSet_ToList(const CKindListSet* self) { return *self; }
EXCHANGE_EXPORT void CKindRecordSet_Delete(CKindRecordSet* self) { delete self; }
EXCHANGE_EXPORT CDalRecord* CKindRecordSet_ToRecord(const CKindRecordSet* self) { return *self; }
EXCHANGE_EXPORT CDalRecord* CKindRecordSet_GetCurrent(const CKindRecordSet* self) { return self->GetCurrent(); }

// ------------------------------------------------------------------ the database copier

EXCHANGE_EXPORT CDatabaseCopier* CDatabaseCopier_Construct(void* self, CDalDatabase* source) {
    return ::new (self) CDatabaseCopier(source);
}
EXCHANGE_EXPORT void CDatabaseCopier_Destruct(CDatabaseCopier* self) { self->~CDatabaseCopier(); }
EXCHANGE_EXPORT void CDatabaseCopier_Delete(CDatabaseCopier* self) { delete self; }
EXCHANGE_EXPORT BOOL CDatabaseCopier_Attach(CDatabaseCopier* self, CDalDatabase* target, int mergeMode) {
    return self->Attach(target, mergeMode);
}
EXCHANGE_EXPORT int CDatabaseCopier_Finish(CDatabaseCopier* self) { return self->Finish(); }
EXCHANGE_EXPORT void CDatabaseCopier_AddUserFor(CDatabaseCopier* self, const CVaultId* contactId, int unused) {
    self->AddUserFor(*contactId, unused);
}
EXCHANGE_EXPORT int CDatabaseCopier_AddOwnerUser(CDatabaseCopier* self) { return self->AddOwnerUser(); }
EXCHANGE_EXPORT void CDatabaseCopier_SetDefaultOwner(CDatabaseCopier* self, const CVaultId* id) {
    self->SetDefaultOwner(*id);
}
// The default bodies of the two slots, whatever a derived class puts there.
EXCHANGE_EXPORT void CDatabaseCopier_PrepareUserContact(CDatabaseCopier* self, CContactRecord* record) {
    self->CDatabaseCopier::PrepareUserContact(*record);
}
EXCHANGE_EXPORT int CDatabaseCopier_GetUserLogin(CDatabaseCopier* self, CString* name, CString* password) {
    return self->CDatabaseCopier::GetUserLogin(*name, *password);
}

// ------------------------------------------------------------------ sync sender and packet reader settings

EXCHANGE_EXPORT void CSyncSender_SetMode(CSyncSender* self, int mode) { self->SetMode(mode); }
EXCHANGE_EXPORT void CSyncSender_SetSendHistories(CSyncSender* self, int on) { self->SetSendHistories(on); }
EXCHANGE_EXPORT void CSyncSender_SetSendActivities(CSyncSender* self, int on) { self->SetSendActivities(on); }
EXCHANGE_EXPORT void CSyncSender_SetSendPrivate(CSyncSender* self, int on) { self->SetSendPrivate(on); }
EXCHANGE_EXPORT int CSyncSender_GetSendPrivate(const CSyncSender* self) { return self->GetSendPrivate(); }
EXCHANGE_EXPORT void CSyncSender_SetSince(CSyncSender* self, uint32_t stamp) { self->SetSince(stamp); }
EXCHANGE_EXPORT void CSyncSender_ClearSince(CSyncSender* self) { self->ClearSince(); }
EXCHANGE_EXPORT void CSyncSender_SetReceiving(CSyncSender* self) { self->SetReceiving(); }
// The base's bodies, whatever a derived sender puts in the slots.
EXCHANGE_EXPORT int CSyncSender_BeginPacket(CSyncSender* self, CDalUser* user, const CSyncPacketHeader* state) {
    return self->CSyncSender::BeginPacket(user, *state);
}
EXCHANGE_EXPORT int CSyncSender_EndPacket(CSyncSender* self) { return self->CSyncSender::EndPacket(); }
EXCHANGE_EXPORT int CSyncPacketReader_GetResult(const CSyncPacketReader* self) { return self->GetResult(); }
EXCHANGE_EXPORT void CSyncPacketReader_SetNewSender(CSyncPacketReader* self) { self->SetNewSender(); }
EXCHANGE_EXPORT int CSyncPacketReader_NeedsDecision(const CSyncPacketReader* self) { return self->NeedsDecision(); }

// ------------------------------------------------------------------ the filter list

EXCHANGE_EXPORT CFilterList* CFilterList_Construct(void* self, const char* folder) {
    return ::new (self) CFilterList(folder);
}
EXCHANGE_EXPORT void CFilterList_Destruct(CFilterList* self) { self->~CFilterList(); }
EXCHANGE_EXPORT void CFilterList_Delete(CFilterList* self) { delete self; }
EXCHANGE_EXPORT int CFilterList_GetCount(const CFilterList* self) { return self->GetCount(); }
EXCHANGE_EXPORT int CFilterList_GetKind(const CFilterList* self, int index) { return self->GetKind(index); }
EXCHANGE_EXPORT const CString* CFilterList_GetName(const CFilterList* self, int index) { return &self->GetName(index); }
EXCHANGE_EXPORT int CFilterList_GetExtensionCount(const CFilterList* self, int index) {
    return self->GetExtensionCount(index);
}
EXCHANGE_EXPORT const CString* CFilterList_GetExtension(const CFilterList* self, int index, int j) {
    return &self->GetExtension(index, j);
}
EXCHANGE_EXPORT const FilterDescriptor* CFilterList_GetDescriptor(const CFilterList* self, int index) {
    return self->GetDescriptor(index);
}
EXCHANGE_EXPORT void* CFilterList_Acquire(CFilterList* self, int index) { return self->Acquire(index); }
EXCHANGE_EXPORT int CFilterList_Release(CFilterList* self, void* object) { return self->Release(object); }
EXCHANGE_EXPORT void* CFilterList_DescribeFile(const char* path) { return CFilterList::DescribeFile(path); }
EXCHANGE_EXPORT void* CFilterList_ReadDescriptor(CArchive* ar) { return CFilterList::ReadDescriptor(*ar); }
EXCHANGE_EXPORT void CFilterList_WriteDescriptor(CArchive* ar, void* entry) {
    CFilterList::WriteDescriptor(*ar, entry);
}
EXCHANGE_EXPORT void CFilterList_FreeDescriptor(void* entry) { CFilterList::FreeDescriptor(entry); }

// ------------------------------------------------------------------ item arrays, received definitions, scanners

EXCHANGE_EXPORT CItemList* CItemList_Construct(void* self) { return ::new (self) CItemList(); }
EXCHANGE_EXPORT void CItemList_Destruct(CItemList* self) { self->CItemList::~CItemList(); }
EXCHANGE_EXPORT void CItemList_Delete(CItemList* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CItemList::~CItemList();
    ::operator delete(self);
}
EXCHANGE_EXPORT TaggedItem* CItemList_GetAt(CItemList* self, int index) { return self->GetAt(index); }
EXCHANGE_EXPORT int CItemList_GetTagAt(const CItemList* self, int index) { return self->GetTagAt(index); }
EXCHANGE_EXPORT int CItemList_GetCount(const CItemList* self) { return self->GetCount(); }
EXCHANGE_EXPORT void CDefinitionsCollector_Destruct(CDefinitionsCollector* self) {
    self->CDefinitionsCollector::~CDefinitionsCollector();
}
EXCHANGE_EXPORT void CDefinitionsCollector_Delete(CDefinitionsCollector* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CDefinitionsCollector::~CDefinitionsCollector();
    ::operator delete(self);
}
EXCHANGE_EXPORT int CDefinitionsCollector_IsComplete(const CDefinitionsCollector* self) { return self->IsComplete(); }
EXCHANGE_EXPORT int CDefinitionsCollector_IsMarked(const CDefinitionsCollector* self) { return self->IsMarked(); }
EXCHANGE_EXPORT const std::vector<CFieldDefRecord>* CDefinitionsCollector_GetFieldRecords(
    const CDefinitionsCollector* self, int kind) {
    return &self->GetFieldRecords(kind);
}
EXCHANGE_EXPORT CItemList* CDefinitionsCollector_GetSenderSink(CDefinitionsCollector* self) {
    return &self->GetSenderSink();
}
EXCHANGE_EXPORT CChangeScanner* CChangeScanner_Assign(CChangeScanner* self, const CChangeScanner* other) {
    return &(*self = *other);
}
EXCHANGE_EXPORT void CChangeScanner_Delete(CChangeScanner* self) { delete self; }
EXCHANGE_EXPORT void CHostProgressOff_Delete(CHostProgressOff* self) { delete self; }

// ------------------------------------------------------------------ the sync state and the definitions mode

EXCHANGE_EXPORT CExchangeSyncState* CExchangeSyncState_Construct(void* self) {
    return ::new (self) CExchangeSyncState();
}
EXCHANGE_EXPORT CExchangeSyncState* CExchangeSyncState_Copy(void* self, const CExchangeSyncState* other) {
    return ::new (self) CExchangeSyncState(*other);
}
EXCHANGE_EXPORT CExchangeSyncState* CExchangeSyncState_Assign(CExchangeSyncState* self,
                                                              const CExchangeSyncState* other) {
    return &(*self = *other);
}
EXCHANGE_EXPORT void CExchangeSyncState_Destruct(CExchangeSyncState* self) { self->~CExchangeSyncState(); }
EXCHANGE_EXPORT void CExchangeSyncState_Delete(CExchangeSyncState* self) { delete self; }
EXCHANGE_EXPORT void CExchangeSyncState_Reset(CExchangeSyncState* self) { self->Reset(); }
EXCHANGE_EXPORT BOOL CExchangeSyncState_Load(CExchangeSyncState* self, CDalUser* user) { return self->Load(user); }
EXCHANGE_EXPORT BOOL CExchangeSyncState_Save(const CExchangeSyncState* self, CDalUser* user) {
    return self->Save(user);
}
EXCHANGE_EXPORT BOOL CExchangeSyncState_HasId(const CExchangeSyncState* self) { return self->HasId(); }
EXCHANGE_EXPORT BOOL CExchangeSyncState_SameId(const CExchangeSyncState* self, const CExchangeSyncState* other) {
    return self->SameId(*other);
}
EXCHANGE_EXPORT BOOL CExchangeSyncState_IsPartnerOf(const CExchangeSyncState* self, const CExchangeSyncState* other) {
    return self->IsPartnerOf(*other);
}
EXCHANGE_EXPORT void Exchange_SetDefinitionsMode(int32_t* flags, int mode) { SetDefinitionsMode(*flags, mode); }
EXCHANGE_EXPORT int Exchange_GetDefinitionsMode(int32_t flags) { return GetDefinitionsMode(flags); }
// Answers its own object.
EXCHANGE_EXPORT void* Exchange_Identity(void* self) { return self; }

// ------------------------------------------------------------------ the record field source, the direct sessions and
// the pair enumerator

EXCHANGE_EXPORT CDalRecordSource* CRecordFieldSource_Construct(void* self, CDalRecord* record) {
    return ::new (self) CDalRecordSource(record);
}
EXCHANGE_EXPORT CDalRecordSource* CRecordFieldSource_Copy(void* self, const CDalRecordSource* other) {
    return ::new (self) CDalRecordSource(*other);
}
EXCHANGE_EXPORT void CRecordFieldSource_Destruct(CDalRecordSource* self) {
    self->CDalRecordSource::~CDalRecordSource();
}
EXCHANGE_EXPORT int CRecordFieldSource_GetValue(CDalRecordSource* self, int32_t fieldId, CVaultValue* out) {
    return self->CDalRecordSource::GetValue(fieldId, *out);
}
EXCHANGE_EXPORT int CRecordFieldSource_GetInt(CDalRecordSource* self, int32_t fieldId, long* out) {
    return self->CDalRecordSource::GetInt(fieldId, *out);
}
EXCHANGE_EXPORT int CRecordFieldSource_GetId(CDalRecordSource* self, int32_t fieldId, CVaultId* out) {
    return self->CDalRecordSource::GetId(fieldId, *out);
}
EXCHANGE_EXPORT int CRecordFieldSource_CopyField(CDalRecordSource* self, int32_t sourceFieldId, CDalRecord* record,
                                                 int32_t targetFieldId) {
    return self->CDalRecordSource::CopyField(sourceFieldId, *record, targetFieldId);
}
EXCHANGE_EXPORT CLocalScanSession* CDirectSession_Construct(void* self, CDalDatabase* database,
                                                            CReceiveCallback* callback) {
    return ::new (self) CLocalScanSession(database, callback);
}
EXCHANGE_EXPORT void CDirectSession_ConfigureSender(const CLocalScanSession* self, CChangeScanner* sender) {
    self->ConfigureSender(*sender);
}
EXCHANGE_EXPORT int CDirectSession_TransferAll(CLocalScanSession* self, CDalDatabase* source) {
    return self->TransferAll(source);
}
EXCHANGE_EXPORT int CDirectSession_TransferContacts(CLocalScanSession* self, CDalDatabase* source) {
    return self->TransferContacts(source);
}
EXCHANGE_EXPORT int CDirectSession_TransferGroups(CLocalScanSession* self, CDalDatabase* source) {
    return self->TransferGroups(source);
}
EXCHANGE_EXPORT CDatabaseTransferSession* CDirectLink_Construct(void* self, CDalDatabase* source, CDalDatabase* target,
                                                                CReceiveCallback* callback) {
    return ::new (self) CDatabaseTransferSession(source, target, callback);
}
EXCHANGE_EXPORT void CDirectLink_Destruct(CDatabaseTransferSession* self) {
    self->CDatabaseTransferSession::~CDatabaseTransferSession();
}
EXCHANGE_EXPORT int CDirectLink_SetRules(CDatabaseTransferSession* self, int kind, int conflictRule,
                                         int unmatchedRule) {
    return self->CDatabaseTransferSession::SetRules(kind, conflictRule, unmatchedRule);
}
EXCHANGE_EXPORT CPairEnumerator* CPairEnumerator_Construct(void* self) { return ::new (self) CPairEnumerator(); }
EXCHANGE_EXPORT CPairEnumerator* CPairEnumerator_Copy(void* self, const CPairEnumerator* other) {
    return ::new (self) CPairEnumerator(*other);
}
EXCHANGE_EXPORT CPairEnumerator* CPairEnumerator_Assign(CPairEnumerator* self, const CPairEnumerator* other) {
    return &(*self = *other);
}
EXCHANGE_EXPORT void CPairEnumerator_Destruct(CPairEnumerator* self) { self->CPairEnumerator::~CPairEnumerator(); }
EXCHANGE_EXPORT void CPairEnumerator_Delete(CPairEnumerator* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CPairEnumerator::~CPairEnumerator();
    ::operator delete(self);
}
// The base's bodies of the slots, whatever a derived enumerator puts there.
EXCHANGE_EXPORT int CPairEnumerator_Start(CPairEnumerator* self, const char* text, int value) {
    return self->CPairEnumerator::Start(text, value);
}
EXCHANGE_EXPORT BOOL CPairEnumerator_Next(CPairEnumerator* self, void* context, CPairEnumerator::Callback callback) {
    return self->CPairEnumerator::Next(context, callback);
}
EXCHANGE_EXPORT void CPairEnumerator_Rewind(CPairEnumerator* self) { self->CPairEnumerator::Rewind(); }
EXCHANGE_EXPORT BOOL CPairEnumerator_Fetch(CPairEnumerator* self, CString* key, CString* value) {
    return self->CPairEnumerator::Fetch(*key, *value);
}
EXCHANGE_EXPORT int CPairEnumerator_OnStart(CPairEnumerator* self, const char* text, int value) {
    return self->CPairEnumerator::OnStart(text, value);
}

// ------------------------------------------------------------------ the data source session

EXCHANGE_EXPORT CSourceSession* CSourceSession_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CSourceSession(database);
}
EXCHANGE_EXPORT CSourceSession* CSourceSession_ConstructEmpty(void* self) { return ::new (self) CSourceSession(); }
EXCHANGE_EXPORT void CSourceSession_Destruct(CSourceSession* self) { self->CSourceSession::~CSourceSession(); }
EXCHANGE_EXPORT void CSourceSession_Delete(CSourceSession* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CSourceSession::~CSourceSession();
    ::operator delete(self);
}
EXCHANGE_EXPORT BOOL CSourceSession_AcceptsKind(const CSourceSession* self, int kind) {
    return self->CSourceSession::AcceptsKind(kind);
}
EXCHANGE_EXPORT int CSourceSession_SelectSource(CSourceSession* self, int n) { return self->SelectSource(n); }
EXCHANGE_EXPORT int CSourceSession_Start(CSourceSession* self, int n) { return self->Start(n); }
EXCHANGE_EXPORT int CSourceSession_StartOn(CSourceSession* self, CDalDatabase* database, int n) {
    return self->StartOn(database, n);
}
EXCHANGE_EXPORT int CSourceSession_Close(CSourceSession* self) { return self->Close(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt86(const CSourceSession* self) { return self->HasSrcOpt86(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt87(const CSourceSession* self) { return self->HasSrcOpt87(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt91(const CSourceSession* self) { return self->HasSrcOpt91(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt92(const CSourceSession* self) { return self->HasSrcOpt92(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt93(const CSourceSession* self) { return self->HasSrcOpt93(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt94(const CSourceSession* self) { return self->HasSrcOpt94(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt95(const CSourceSession* self) { return self->HasSrcOpt95(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt96(const CSourceSession* self) { return self->HasSrcOpt96(); }
EXCHANGE_EXPORT int CSourceSession_AllowsRestriction0(const CSourceSession* self) { return self->AllowsRestriction0(); }
EXCHANGE_EXPORT int CSourceSession_AllowsRestriction1(const CSourceSession* self) { return self->AllowsRestriction1(); }
EXCHANGE_EXPORT int CSourceSession_AllowsRestriction2(const CSourceSession* self) { return self->AllowsRestriction2(); }
EXCHANGE_EXPORT int CSourceSession_IsSourceReady(const CSourceSession* self) { return self->IsSourceReady(); }
EXCHANGE_EXPORT void CSourceSession_SetSendOptionA(CSourceSession* self, int value) { self->SetSendOptionA(value); }
EXCHANGE_EXPORT void CSourceSession_SetSendOptionB(CSourceSession* self, int value) { self->SetSendOptionB(value); }
EXCHANGE_EXPORT void CSourceSession_SetSendLimits(CSourceSession* self, const uint32_t* lower, const uint32_t* upper) {
    self->SetSendLimits(lower, upper);
}
EXCHANGE_EXPORT void CSourceSession_SetSourceValues(CSourceSession* self, const uint32_t* first,
                                                    const uint32_t* second) {
    self->SetSourceValues(first, second);
}
EXCHANGE_EXPORT void CSourceSession_EnableFieldDescription1(CSourceSession* self) { self->EnableFieldDescription1(); }
EXCHANGE_EXPORT void CSourceSession_EnableFieldDescription2(CSourceSession* self) { self->EnableFieldDescription2(); }
EXCHANGE_EXPORT void CSourceSession_EnableDropDownDescription(CSourceSession* self) {
    self->EnableDropDownDescription();
}
EXCHANGE_EXPORT void CSourceSession_GetSourceFieldIds(const CSourceSession* self, CVaultFieldList* out) {
    self->GetSourceFieldIds(*out);
}
EXCHANGE_EXPORT int CSourceSession_GetSourceFieldName(const CSourceSession* self, int32_t id, CString* out) {
    return self->GetSourceFieldName(id, *out);
}
EXCHANGE_EXPORT int CSourceSession_BuildContactFieldMap(const CSourceSession* self, CFieldPairArray* out) {
    return self->BuildContactFieldMap(*out);
}
EXCHANGE_EXPORT void CSourceSession_GetMappedFieldIds(CSourceSession* self, int kind, CVaultFieldList* out) {
    self->GetMappedFieldIds(kind, *out);
}
EXCHANGE_EXPORT void CSourceSession_SetContactFieldMap(CSourceSession* self, const CFieldPairArray* pairs) {
    self->SetContactFieldMap(*pairs);
}
EXCHANGE_EXPORT int CSourceSession_ReadFromSource(CSourceSession* self) { return self->ReadFromSource(); }
EXCHANGE_EXPORT int CSourceSession_WriteToSource(CSourceSession* self, CContactList* list) {
    return self->WriteToSource(*list);
}
EXCHANGE_EXPORT int CSourceSession_RunTransfers(CSourceSession* self, CContactList* list, int flags) {
    return self->RunTransfers(list, flags);
}
EXCHANGE_EXPORT int CSourceSession_SyncGroup(CSourceSession* self, const char* groupId, int flags) {
    return self->SyncGroup(groupId, flags);
}

// ------------------------------------------------------------------ the packet reader's switches, the merge reader's

EXCHANGE_EXPORT void CSyncPacketReader_SetReceiveHistories(CSyncPacketReader* self, int on) {
    self->SetReceiveHistories(on);
}
EXCHANGE_EXPORT void CSyncPacketReader_SetReceiveActivities(CSyncPacketReader* self, int on) {
    self->SetReceiveActivities(on);
}
EXCHANGE_EXPORT void CMergeFileReader_SetReassigning(CMergeFileReader* self) { self->SetReassigning(); }
EXCHANGE_EXPORT int CMergeFileReader_BuildFieldMap(const CExchangeFileReader* self, int kind, CFieldPairArray* out) {
    return CExchangeFileReader_BuildFieldMap(self, kind, out);
}

// ------------------------------------------------------------------ the table

namespace {

#define ENTRY(ordinal, function) \
    { ordinal, #function, reinterpret_cast<FARPROC>(&function) }

// clang-format off
const Win32ExportEntry kExports[] = {
    ENTRY(1, CMergeFileWriter_Construct),
    ENTRY(2, CDefinitionsCollector_Construct),
    ENTRY(3, CMergeFileReader_Construct),
    ENTRY(8, CFileItemSink_Construct),
    ENTRY(9, CKindListSet_Construct),
    ENTRY(10, CKindRecordSet_Construct),
    ENTRY(11, CIdTranslationMap_Construct),
    ENTRY(12, CExchangeLink_Construct),
    ENTRY(13, CFilterSource_Construct),
    ENTRY(14, CFilterSource_ConstructWithFilter),
    ENTRY(16, CFilterSource_ConstructEmpty),
    ENTRY(17, CDatabaseCopier_Construct),
    ENTRY(21, CFilterExport_Construct),
    ENTRY(23, CPairEnumerator_Copy),
    ENTRY(24, CPairEnumerator_Construct),
    ENTRY(26, CFilterImport_Construct),
    ENTRY(28, CSourceSession_Construct),
    ENTRY(30, CSourceSession_ConstructEmpty),
    ENTRY(31, CDirectSession_Construct),
    ENTRY(35, CDirectLink_Construct),
    ENTRY(37, CNumberIdResolver_Construct),
    ENTRY(41, CFieldPairArray_Copy),
    ENTRY(42, CFieldPairArray_Construct),
    ENTRY(45, CFilterList_Construct),
    ENTRY(48, CImportFilterSelector_Copy),
    ENTRY(49, CImportFilterSelector_Construct),
    ENTRY(51, CNullItemSink_Copy),
    ENTRY(52, CNullItemSink_Construct),
    ENTRY(53, CItemList_Construct),
    ENTRY(60, CExchangeSession_Construct),
    ENTRY(61, CExchangeSession_ConstructWithCallback),
    ENTRY(62, CExchangeSession_Copy),
    ENTRY(69, CExchangeSyncState_Copy),
    ENTRY(70, CExchangeSyncState_Construct),
    ENTRY(73, CRecordReassigner_Construct),
    ENTRY(76, CRecordFieldSource_Construct),
    ENTRY(77, CRecordFieldSource_Copy),
    ENTRY(78, CMergeFileWriter_Destruct),
    ENTRY(79, CDefinitionsCollector_Destruct),
    ENTRY(80, CMergeFileReader_Destruct),
    ENTRY(83, CKindListSet_Destruct),
    ENTRY(84, CKindRecordSet_Destruct),
    ENTRY(85, CIdTranslationMap_Destruct),
    ENTRY(86, CExchangeLink_Destruct),
    ENTRY(87, CFilterSource_Destruct),
    ENTRY(88, CDatabaseCopier_Destruct),
    ENTRY(89, CFilterExport_Destruct),
    ENTRY(90, CPairEnumerator_Destruct),
    ENTRY(92, CFilterImport_Destruct),
    ENTRY(93, CSourceSession_Destruct),
    ENTRY(96, CDirectLink_Destruct),
    ENTRY(97, CNumberIdResolver_Destruct),
    ENTRY(99, CFieldPairArray_Destruct),
    ENTRY(101, CFilterList_Destruct),
    ENTRY(103, CItemList_Destruct),
    ENTRY(105, CExchangeSession_Destruct),
    ENTRY(109, CExchangeSyncState_Destruct),
    ENTRY(111, CRecordReassigner_Destruct),
    ENTRY(112, CRecordFieldSource_Destruct),
    ENTRY(118, CPairEnumerator_Assign),
    ENTRY(121, CChangeScanner_Assign),
    ENTRY(122, CFieldPairArray_Assign),
    ENTRY(124, CImportFilterSelector_Assign),
    ENTRY(125, CNullItemSink_Assign),
    ENTRY(127, CExchangeSession_Assign),
    ENTRY(128, TaggedItem_Assign),
    ENTRY(129, CExchangeSyncState_Assign),
    ENTRY(130, CRecordSource_Assign),
    ENTRY(131, CItemList_GetAt),
    ENTRY(132, CKindListSet_ToList),
    ENTRY(133, CKindRecordSet_ToRecord),
    ENTRY(134, CRecordSource_ToId),
    ENTRY(205, CExchangeLink_ConstructEmpty),
    ENTRY(206, CMergeFileWriter_Delete),
    ENTRY(207, CDefinitionsCollector_Delete),
    ENTRY(208, CMergeFileReader_Delete),
    ENTRY(211, CKindListSet_Delete),
    ENTRY(212, CKindRecordSet_Delete),
    ENTRY(213, CIdTranslationMap_Delete),
    ENTRY(214, CExchangeLink_Delete),
    ENTRY(215, CFilterSource_Delete),
    ENTRY(216, CDatabaseCopier_Delete),
    ENTRY(217, CFilterExport_Delete),
    ENTRY(218, CPairEnumerator_Delete),
    ENTRY(220, CFilterImport_Delete),
    ENTRY(221, CSourceSession_Delete),
    ENTRY(223, CChangeScanner_Delete),
    ENTRY(225, CNumberIdResolver_Delete),
    ENTRY(227, CFieldPairArray_Delete),
    ENTRY(229, CFilterList_Delete),
    ENTRY(231, CItemList_Delete),
    ENTRY(234, CHostProgressOff_Delete),
    ENTRY(237, CExchangeSyncState_Delete),
    ENTRY(239, CRecordReassigner_Delete),
    ENTRY(241, CFieldPairArray_AddLists),
    ENTRY(243, CFieldPairArray_Add),
    ENTRY(244, CFieldPairArray_AddPair),
    ENTRY(247, CExchangeSession_AddActivityContact),
    ENTRY(250, CExchangeSession_AddGroupMember),
    ENTRY(252, CFieldPairArray_AddIfAbsent),
    ENTRY(254, CPairEnumerator_Rewind),
    ENTRY(257, CSyncSender_BeginPacket),
    ENTRY(258, CSourceSession_HasSrcOpt86),
    ENTRY(259, CFilterImport_HasNextRecord),
    ENTRY(260, CSourceSession_HasSrcOpt87),
    ENTRY(261, CSyncPacketReader_NeedsDecision),
    ENTRY(262, CFilterSelector_Probe),
    ENTRY(263, CFilterSelector_CanRead),
    ENTRY(264, CSourceSession_AllowsRestriction1),
    ENTRY(265, CSyncPacketReader_NeedsDecision),
    ENTRY(266, CSourceSession_AllowsRestriction0),
    ENTRY(267, CSourceSession_HasSrcOpt95),
    ENTRY(268, CSourceSession_HasSrcOpt94),
    ENTRY(269, CSourceSession_HasSrcOpt96),
    ENTRY(270, CSourceSession_AllowsRestriction2),
    ENTRY(275, CDefinitionsCollector_Reset),
    ENTRY(276, CKindRecordSet_Clear),
    ENTRY(277, CExchangeLink_ResetState),
    ENTRY(278, CFieldPairArray_RemoveAll),
    ENTRY(279, CItemList_Clear),
    ENTRY(282, CExchangeSession_ReceiveOccurrenceChange),
    ENTRY(285, CExchangeSession_MarkActivityCleared),
    ENTRY(288, CMergeFileWriter_Close),
    ENTRY(289, CMergeFileReader_Close),
    ENTRY(290, CFileItemSink_CloseFile),
    ENTRY(291, CFilterSource_Close),
    ENTRY(292, CDatabaseCopier_Finish),
    ENTRY(293, CFilterExport_ReleaseFilter),
    ENTRY(294, CFilterImport_Close),
    ENTRY(295, CSourceSession_Close),
    ENTRY(297, CExchangeSession_HasCurrentRecord),
    ENTRY(298, CFilterSource_ConvertData),
    ENTRY(299, CFilterSource_ConvertDatabase),
    ENTRY(300, CFilterSource_ConvertDatabaseTo),
    ENTRY(301, CFilterSource_ConvertDatabaseAt),
    ENTRY(302, CExchangeLink_LoadOwnDefinitions),
    ENTRY(303, CRecordFieldSource_CopyField),
    ENTRY(305, CMergeFileWriter_Create),
    ENTRY(306, CFileItemSink_Open),
    ENTRY(307, CDatabaseCopier_Attach),
    ENTRY(308, CFilterExport_OpenOutputByExtension),
    ENTRY(309, CFilterExport_OpenOutput),
    ENTRY(312, CDatabaseCopier_AddUserFor),
    ENTRY(313, CDatabaseCopier_AddOwnerUser),
    ENTRY(314, CFilterList_FreeDescriptor),
    ENTRY(315, CExchangeSession_ReceiveDeletion),
    ENTRY(316, CFilterExport_ShowOptions),
    ENTRY(317, CFilterImport_ShowOptions),
    ENTRY(318, CSourceSession_IsSourceReady),
    ENTRY(319, CMergeFileReader_SetReassigning),
    ENTRY(321, CPairEnumerator_Fetch),
    ENTRY(322, CDefinitionsCollector_EndGroup),
    ENTRY(324, CNullItemSink_EndGroup),
    ENTRY(326, CExchangeSession_EndReceive),
    ENTRY(328, CSyncSender_EndPacket),
    ENTRY(330, CSourceSession_WriteToSource),
    ENTRY(334, CFilterExport_ExportRecordsOrStream),
    ENTRY(336, CFilterExport_ExportRecords),
    ENTRY(337, CDatabaseCopier_PrepareUserContact),
    ENTRY(338, CDatabaseCopier_GetUserLogin),
    ENTRY(339, CItemList_FindTag),
    ENTRY(340, CFilterSelector_FindFilter),
    ENTRY(342, Exchange_ItemToText),
    ENTRY(343, Exchange_DateTimeToText),
    ENTRY(344, Exchange_StampToText),
    ENTRY(346, CFieldPairArray_GetAt),
    ENTRY(347, CKindRecordSet_GetActivityRecord),
    ENTRY(348, CKindListSet_GetActivityList),
    ENTRY(349, CKindRecordSet_GetCurrent),
    ENTRY(350, CKindRecordSet_GetContactRecord),
    ENTRY(351, CKindListSet_GetContactList),
    ENTRY(352, CExchangeSession_GetContactIdMap),
    ENTRY(353, CFilterList_Acquire),
    ENTRY(354, CFilterList_GetDescriptor),
    ENTRY(355, CExchangeLink_ReadMemory),
    ENTRY(356, CFilterSource_GetConvertedUserId),
    ENTRY(357, CFilterList_GetName),
    ENTRY(358, CFilterSelector_GetFilterName),
    ENTRY(360, CKindRecordSet_GetEmailRecord),
    ENTRY(361, CKindListSet_GetEmailList),
    ENTRY(362, CFilterList_Acquire),
    ENTRY(363, CFilterList_GetExtension),
    ENTRY(364, CFilterSelector_GetFilterExtension),
    ENTRY(365, CDefinitionsCollector_FindField),
    ENTRY(366, CFilterImport_GetPreviewText),
    ENTRY(367, CItemList_GetAt),
    ENTRY(368, CRecordSource_GetValueAs),
    ENTRY(369, CRecordSource_GetFieldText),
    ENTRY(370, CRecordFieldSource_GetId),
    ENTRY(371, CRecordFieldSource_GetInt),
    ENTRY(372, CRecordFieldSource_GetValue),
    ENTRY(373, CItemList_GetTagAt),
    ENTRY(374, CExchangeFileReader_GetFieldName),
    ENTRY(375, CFilterImport_GetColumnName),
    ENTRY(376, CSourceSession_GetSourceFieldName),
    ENTRY(377, CDefinitionsCollector_GetFieldRecords),
    ENTRY(378, CDefinitionsCollector_GetFieldIds),
    ENTRY(380, CExchangeFileReader_GetFieldIds),
    ENTRY(381, CFilterImport_GetColumns),
    ENTRY(382, CSourceSession_GetSourceFieldIds),
    ENTRY(387, CKindRecordSet_GetGroupRecord),
    ENTRY(388, CKindListSet_GetGroupList),
    ENTRY(389, CExchangeSession_GetGroupIdMap),
    ENTRY(390, CDefinitionsCollector_GetSenderSink),
    ENTRY(393, Exchange_Identity),
    ENTRY(394, CFilterList_Acquire),
    ENTRY(395, CDefinitionsCollector_GetIndex),
    ENTRY(396, CExchangeSession_GetCurrentContactId),
    ENTRY(397, CDefinitionsCollector_GetFieldLength),
    ENTRY(398, CExchangeLink_GetMemorySize),
    ENTRY(399, CFilterList_Acquire),
    ENTRY(400, CPairEnumerator_Fetch),
    ENTRY(401, CFieldPairArray_FillMap),
    ENTRY(402, CDefinitionsCollector_GetFieldOrder),
    ENTRY(403, CDefinitionsCollector_GetFieldName),
    ENTRY(404, CSourceSession_GetSourceFieldName),
    ENTRY(405, CNumberIdResolver_NewNumber),
    ENTRY(406, CNumberIdResolver_NewIdForNumber),
    ENTRY(407, CFilterList_DescribeFile),
    ENTRY(408, CKindRecordSet_GetHistoryRecord),
    ENTRY(409, CKindListSet_GetHistoryList),
    ENTRY(410, CFilterList_GetCount),
    ENTRY(411, CRecordReassigner_GetPendingCount),
    ENTRY(412, CFilterList_GetExtensionCount),
    ENTRY(413, CFilterSelector_GetFilterExtensionCount),
    ENTRY(414, CFilterImport_GetFilterColumnCount),
    ENTRY(415, CItemList_GetCount),
    ENTRY(416, CFilterList_GetCount),
    ENTRY(417, CFilterSelector_CountFilters),
    ENTRY(418, CDefinitionsCollector_GetIndexCount),
    ENTRY(419, CExchangeSession_GetReceivedCount),
    ENTRY(420, CExchangeSession_GetUpdatedCount),
    ENTRY(421, CFilterList_Acquire),
    ENTRY(422, CExchangeSession_GetRules),
    ENTRY(424, CSyncSender_GetSendPrivate),
    ENTRY(425, CFilterImport_GetRecordIndex),
    ENTRY(427, Exchange_GetDefinitionsMode),
    ENTRY(430, CItemList_GetCount),
    ENTRY(431, CSyncPacketReader_GetResult),
    ENTRY(436, CDefinitionsCollector_GetFieldType),
    ENTRY(437, CFilterList_GetKind),
    ENTRY(438, CRecordSource_GetOwnId),
    ENTRY(439, CRecordSource_ReadId),
    ENTRY(440, CExchangeLink_AnswerOne),
    ENTRY(441, CFilterImport_HasColumnNames),
    ENTRY(442, CFilterExport_HasOptions),
    ENTRY(443, CFilterImport_HasOptions),
    ENTRY(444, CSourceSession_HasSrcOpt92),
    ENTRY(445, CDefinitionsCollector_IsMarked),
    ENTRY(446, Exchange_DatePairToStamp),
    ENTRY(447, Exchange_DatePairToDateTime),
    ENTRY(448, CFilterImport_ImportRecords),
    ENTRY(449, CSourceSession_ReadFromSource),
    ENTRY(451, CFilterImport_ImportContacts),
    ENTRY(452, CFilterImport_ImportGroups),
    ENTRY(454, CFieldPairArray_Swap),
    ENTRY(456, CDefinitionsCollector_IsComplete),
    ENTRY(457, CSyncPacketReader_SetNewSender),
    ENTRY(458, CExchangeSyncState_IsPartnerOf),
    ENTRY(459, CExchangeSyncState_SameId),
    ENTRY(460, CExchangeSyncState_HasId),
    ENTRY(462, CSourceSession_SetSendOptionB),
    ENTRY(464, CSourceSession_SetSendOptionA),
    ENTRY(466, CSourceSession_RunTransfers),
    ENTRY(467, CSourceSession_SyncGroup),
    ENTRY(468, CExchangeSession_ReceiveLinkNotice),
    ENTRY(470, CNullItemSink_OnMark),
    ENTRY(473, CExchangeSyncState_Load),
    ENTRY(475, CNumberIdResolver_ResolveNumber),
    ENTRY(476, CNumberIdResolver_NumberOfId),
    ENTRY(477, CFieldPairArray_MapIds),
    ENTRY(478, CRecordReassigner_Reassign),
    ENTRY(479, CRecordReassigner_ReassignOne),
    ENTRY(480, CRecordReassigner_ReassignOnce),
    ENTRY(481, CRecordReassigner_ReassignOneOnce),
    ENTRY(482, Exchange_BuildFieldPairsFrom),
    ENTRY(483, Exchange_BuildFieldPairs),
    ENTRY(484, CDefinitionsCollector_BuildFieldMap),
    ENTRY(485, CMergeFileReader_BuildFieldMap),
    ENTRY(486, CExchangeFileReader_BuildFieldMap),
    ENTRY(487, CFilterImport_AutoMapColumns),
    ENTRY(488, CFilterImport_AutoMapColumnsForKind),
    ENTRY(489, CFilterImport_AutoMapColumnsFrom),
    ENTRY(490, CSourceSession_BuildContactFieldMap),
    ENTRY(491, CSourceSession_GetMappedFieldIds),
    ENTRY(492, CExchangeSession_MapFieldIds),
    ENTRY(493, CMergeFileReader_Merge),
    ENTRY(494, CDirectSession_TransferAll),
    ENTRY(495, CDirectSession_TransferContacts),
    ENTRY(496, CDirectSession_TransferGroups),
    ENTRY(497, CSourceSession_HasSrcOpt91),
    ENTRY(498, CSourceSession_HasSrcOpt93),
    ENTRY(499, CDefinitionsCollector_BeginGroup),
    ENTRY(502, CNullItemSink_BeginGroup),
    ENTRY(503, CItemList_BeginGroup),
    ENTRY(505, CMergeFileReader_Open),
    ENTRY(506, CFilterSource_OpenSourceByExtensionPath),
    ENTRY(507, CFilterSource_OpenSourcePath),
    ENTRY(508, CFilterSource_OpenSourceByExtension),
    ENTRY(509, CFilterSource_OpenSource),
    ENTRY(510, CFilterSource_StartSource),
    ENTRY(511, CFilterImport_OpenByExtensionPath),
    ENTRY(512, CFilterImport_OpenWithFilterPath),
    ENTRY(513, CFilterImport_OpenByExtension),
    ENTRY(514, CFilterImport_OpenWithFilter),
    ENTRY(515, CSourceSession_Start),
    ENTRY(516, CSourceSession_StartOn),
    ENTRY(519, CExchangeLink_SendRecord),
    ENTRY(520, CExchangeLink_WriteFile),
    ENTRY(521, CExchangeLink_WriteBytes),
    ENTRY(522, CExchangeLink_AddRecordIds),
    ENTRY(523, CExchangeLink_AddRecordId),
    ENTRY(544, CDefinitionsCollector_OnItem),
    ENTRY(546, CNullItemSink_OnItem),
    ENTRY(547, CItemList_Append),
    ENTRY(566, CExchangeSession_LocateRecord),
    ENTRY(569, CMergeFileReader_ApplyRecords),
    ENTRY(570, CFilterList_ReadDescriptor),
    ENTRY(571, CMergeFileReader_CheckSignature),
    ENTRY(573, CFilterList_Release),
    ENTRY(574, CPairEnumerator_Next),
    ENTRY(575, CKindRecordSet_Renew),
    ENTRY(576, CRecordReassigner_RetryPending),
    ENTRY(578, CExchangeSyncState_Save),
    ENTRY(579, CMergeFileWriter_AddRecord),
    ENTRY(585, CSourceSession_AcceptsKind),
    ENTRY(599, CSourceSession_EnableFieldDescription2),
    ENTRY(600, CSourceSession_EnableFieldDescription1),
    ENTRY(601, CSourceSession_EnableDropDownDescription),
    ENTRY(609, CExchangeSession_SetFullPacket),
    ENTRY(610, CSyncPacketReader_SetReceiveActivities),
    ENTRY(611, CSyncSender_SetSendActivities),
    ENTRY(613, CIdTranslationMap_SetAt),
    ENTRY(614, CExchangeSession_SetReceiveCallback),
    ENTRY(615, CExchangeSession_SetContactFieldMap),
    ENTRY(616, CExchangeSession_SetContactMatchFields),
    ENTRY(617, CExchangeSession_SetAddAsNew),
    ENTRY(618, CPairEnumerator_Start),
    ENTRY(619, CPairEnumerator_OnStart),
    ENTRY(620, CMergeFileReader_SetReassignUser),
    ENTRY(621, CFilterSource_SetCountryTable),
    ENTRY(622, CExchangeSession_SetDeleteCallback),
    ENTRY(623, CSyncSender_SetMode),
    ENTRY(624, CSourceSession_SetSendLimits),
    ENTRY(625, CPairEnumerator_Start),
    ENTRY(626, CSourceSession_SetContactFieldMap),
    ENTRY(629, Exchange_SetFilterFolder),
    ENTRY(631, CExchangeSession_SetGroupFieldMap),
    ENTRY(632, CExchangeSession_SetGroupMatchFields),
    ENTRY(635, CExchangeSession_SetPublicOnly),
    ENTRY(636, CSourceSession_SetSourceValues),
    ENTRY(637, CExchangeSession_SetFieldMapLists),
    ENTRY(638, CExchangeSession_SetFieldMap),
    ENTRY(640, CFilterImport_SetMergeMode),
    ENTRY(642, CDatabaseCopier_SetDefaultOwner),
    ENTRY(643, CExchangeSyncState_Reset),
    ENTRY(644, CSyncPacketReader_SetReceiveHistories),
    ENTRY(645, CSyncSender_SetSendHistories),
    ENTRY(647, CDirectLink_SetRules),
    ENTRY(648, CExchangeSession_SetRulesOf),
    ENTRY(649, CExchangeSession_SetRules),
    ENTRY(650, CExchangeLink_SetDefinitionsOnly),
    ENTRY(651, CExchangeLink_SetApply),
    ENTRY(652, CExchangeLink_SetDecoder),
    ENTRY(653, CExchangeLink_SetBatcher),
    ENTRY(654, CExchangeLink_SetFile),
    ENTRY(655, CExchangeLink_Close),
    ENTRY(656, CSyncSender_SetSendPrivate),
    ENTRY(660, CDirectSession_ConfigureSender),
    ENTRY(661, CSyncSender_SetReceiving),
    ENTRY(662, CFilterImport_GoToRecord),
    ENTRY(663, CExchangeSession_SetReviewCallback),
    ENTRY(666, Exchange_SetDefinitionsMode),
    ENTRY(668, Exchange_AssignCountedText),
    ENTRY(669, CExchangeSession_SetSyncMode),
    ENTRY(671, CKindListSet_Select),
    ENTRY(672, CKindRecordSet_Select),
    ENTRY(673, CExchangeSession_SetDefaultOwner),
    ENTRY(674, CSourceSession_SelectSource),
    ENTRY(676, CFilterImport_SetSingleRecord),
    ENTRY(684, CRecordReassigner_ReassignUserRecords),
    ENTRY(685, CSyncSender_ClearSince),
    ENTRY(686, CSyncSender_SetSince),
    ENTRY(687, CExchangeSession_BeginReceiveFrom),
    ENTRY(688, CExchangeSession_BeginReceive),
    ENTRY(694, CFileItemSink_WriteBytes),
    ENTRY(695, CFilterList_WriteDescriptor),
};
// clang-format on

// Not under the plug-in table's symbol: the module is linked into the host,
// and every plug-in the host loads defines that symbol itself.
const Win32PluginExports kTable = {WIN32_PLUGIN_EXPORTS_VERSION, kExports, std::size(kExports), nullptr, 0, nullptr};

}  // namespace

HMODULE ExchangeModuleHandle() {
    static const HMODULE handle = win32::RegisterStaticModule(&kTable);
    return handle;
}

const Win32ExportEntry* ExchangeOrdinals(size_t* count) {
    *count = std::size(kExports);
    return kExports;
}
