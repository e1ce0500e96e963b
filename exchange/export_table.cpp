// The export table: every ordinal whose member the module has, served by a C
// function over the object. Objects made through the construction entries
// live in memory the caller gives (at least the class's size); a deleting
// destruction frees an object the caller allocated with operator new.
#include "exchange/export_table.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "exchange/definitions_collector.h"
#include "exchange/exchange_link.h"
#include "exchange/exchange_session.h"
#include "exchange/field_pairs.h"
#include "exchange/filter_export.h"
#include "exchange/filter_import.h"
#include "exchange/filter_registry.h"
#include "exchange/merge_file.h"
#include "exchange/number_resolver.h"
#include "exchange/progress_scope.h"
#include "exchange/record_reassigner.h"
#include "exchange/tagged_item.h"
#include "export_table_parts.h"

// Gives callers a flat C surface over the C++ exchange classes, plus a table that pairs ordinals
// with those functions. A caller looks up an ordinal, gets an untyped address and calls it;
// functions for ordinary members take the object first, construction functions take raw memory
// first, and those for static members and free functions take no object. Nearly all the work is
// forwarding: pointers become references, and results come back unchanged. At the end the local
// table is merged with the sync half, sorted by ordinal once, and handed out through a module
// handle or as a plain array. A new function needs both a definition and an ENTRY line to be
// reachable by ordinal.
#define EXCHANGE_EXPORT extern "C" __attribute__((visibility("default")))

// ------------------------------------------------------------------ items and their texts

EXCHANGE_EXPORT int CItemList_Append(CItemList* self, const TaggedItem* item) { return self->Append(*item); }
EXCHANGE_EXPORT void CItemList_Clear(CItemList* self) { self->Clear(); }
// Sink classes have their own functions even where the member has the same name, because C linkage
// allows no overloads. BeginGroup therefore stands in the table three times: 499 for the
// definitions collector, 502 for the null sink and 503 for this list. A caller must use the
// ordinal that belongs to the class of the object it holds.
EXCHANGE_EXPORT int CItemList_BeginGroup(CItemList* self, int kind) { return self->BeginGroup(kind); }
// The out pointer is turned into a reference before the search starts, so it must point to a live
// TaggedItem even when the caller wants just the yes or no answer.
EXCHANGE_EXPORT BOOL CItemList_FindTag(const CItemList* self, int tag, TaggedItem* out) {
    return self->FindTag(tag, *out);
}
EXCHANGE_EXPORT int CNullItemSink_OnItem(CNullItemSink* self, const TaggedItem* item) { return self->OnItem(*item); }
EXCHANGE_EXPORT int CNullItemSink_BeginGroup(CNullItemSink* self, int kind) { return self->BeginGroup(kind); }
EXCHANGE_EXPORT int CNullItemSink_EndGroup(CNullItemSink* self) { return self->EndGroup(); }
EXCHANGE_EXPORT int CNullItemSink_OnMark(CNullItemSink* self, int code, int a, int b) {
    return self->OnMark(code, a, b);
}
// Free functions get the Exchange_ prefix in place of a class name. The prefix also keeps the
// wrapper apart from the C++ function it forwards to: the unprefixed call inside finds ItemToText
// itself, not this function again. The out string must already be constructed by the caller, since
// it is passed on as a reference.
EXCHANGE_EXPORT void Exchange_ItemToText(const TaggedItem* item, CString* out) { ItemToText(*item, *out); }
EXCHANGE_EXPORT void Exchange_DateTimeToText(const CBedrockDateTime* value, CString* out) {
    DateTimeToText(*value, *out);
}
EXCHANGE_EXPORT void Exchange_StampToText(LONG stamp, CString* out) { StampToText(stamp, *out); }
// The same date and seconds pair can be turned into two forms. This one fills a CBedrockDateTime
// and returns an int, while Exchange_DatePairToStamp fills a LONG and returns a BOOL. Both results
// are passed through untouched, so a caller must test each by its own convention and not swap one
// check for the other.
EXCHANGE_EXPORT int Exchange_DatePairToDateTime(int date, int seconds, CBedrockDateTime* out) {
    return DatePairToDateTime(date, seconds, *out);
}
EXCHANGE_EXPORT BOOL Exchange_DatePairToStamp(int date, int seconds, LONG* stamp) {
    return DatePairToStamp(date, seconds, *stamp);
}
// The target comes first here, the reverse of the text functions above, which take it last. The
// length travels beside the bytes and is handed on as given; nothing in this function looks for a
// terminating zero or checks the length against the buffer.
EXCHANGE_EXPORT void Exchange_AssignCountedText(CString* out, const char* bytes, int length) {
    AssignCountedText(*out, bytes, length);
}

// ------------------------------------------------------------------ the importer

EXCHANGE_EXPORT CFilterImport* CFilterImport_Construct(void* self, CDalDatabase* database,
                                                       CReceiveCallback* hostObject) {
    // The leading :: selects the global placement form of new, so no memory is allocated and an
    // operator new declared by the class would not be used. The object is built at the address in
    // self, which must be suitably aligned for the class. Memory that still holds a live object
    // must be destructed first, because building over it does not run the old destructor. The
    // result is the typed pointer to pass to the other CFilterImport functions.
    return ::new (self) CFilterImport(database, hostObject);
}
// The class name before the destructor turns off virtual dispatch: exactly this class's destructor
// runs, whatever the object's real type. The memory stays with the caller, who may release it or
// build a new object in it. Calling this and then CFilterImport_Delete would destroy the object
// twice.
EXCHANGE_EXPORT void CFilterImport_Destruct(CFilterImport* self) { self->CFilterImport::~CFilterImport(); }
// Does by hand what a delete expression does, in the same order: the destructor first, because it
// still needs the object's memory, then the release. It suits just the objects whose memory came
// from operator new; for a buffer on the stack or inside another object, use
// CFilterImport_Destruct. Unlike a delete expression, it makes no allowance for a null self.
EXCHANGE_EXPORT void CFilterImport_Delete(CFilterImport* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CFilterImport::~CFilterImport();
    ::operator delete(self);
}
EXCHANGE_EXPORT BOOL CFilterImport_OpenWithFilter(CFilterImport* self, const char* path, int n) {
    return self->OpenWithFilter(path, n);
}
// C++ has two OpenWithFilter overloads, one for a character path and one for a CBedrockPath; C
// linkage needs two names, hence the Path ending. The static type of the argument picks the
// overload, so changing the parameter type here can silently redirect the call. The pair stands at
// ordinals 514 and 512.
EXCHANGE_EXPORT BOOL CFilterImport_OpenWithFilterPath(CFilterImport* self, const CBedrockPath* path, int n) {
    return self->OpenWithFilter(*path, n);
}
EXCHANGE_EXPORT BOOL CFilterImport_OpenByExtension(CFilterImport* self, const char* path) {
    return self->OpenByExtension(path);
}
// The CBedrockPath form of CFilterImport_OpenByExtension, at ordinal 511 against 513 for the
// character form. Neither takes the extra int that the OpenWithFilter functions need, so the two
// groups cannot stand in for one another behind an untyped address.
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
// Takes a self that is not const, unlike CFilterImport_GetColumns and CFilterImport_GetColumnName.
// Despite its question-like name, a caller may not assume from this signature that the importer is
// left unchanged. The same goes for CFilterImport_HasNextRecord and CFilterImport_HasOptions.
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
// The field list is dereferenced before the import begins, so it must be a live list; an import
// with no columns to map needs an empty list, not null. The contact and group forms below follow
// the same rule but take no kind.
EXCHANGE_EXPORT int CFilterImport_ImportRecords(CFilterImport* self, int kind, const CVaultFieldList* fieldIds) {
    return self->ImportRecords(kind, *fieldIds);
}
EXCHANGE_EXPORT int CFilterImport_ImportContacts(CFilterImport* self, const CVaultFieldList* fieldIds) {
    return self->ImportContacts(*fieldIds);
}
EXCHANGE_EXPORT int CFilterImport_ImportGroups(CFilterImport* self, const CVaultFieldList* fieldIds) {
    return self->ImportGroups(*fieldIds);
}
// The table definition is passed on as a pointer, whereas the out list becomes a reference and
// must exist. Three functions serve the automatic mapping: this one at ordinal 487 works from the
// importer and a table, 488 from the importer and a kind, and 489 from a separate source of names.
EXCHANGE_EXPORT int CFilterImport_AutoMapColumns(CFilterImport* self, const CDalTableDef* table, CVaultFieldList* out) {
    return self->AutoMapColumns(table, *out);
}
EXCHANGE_EXPORT int CFilterImport_AutoMapColumnsFrom(CColumnNameSource* names, const CDalTableDef* table,
                                                     CVaultFieldList* out) {
    // Calls the static overload, so no importer takes part and the name source fills the place
    // where the neighbouring functions expect self. Because that source is dereferenced, it must
    // not be null; the table pointer goes on as given.
    return CFilterImport::AutoMapColumns(*names, table, *out);
}
EXCHANGE_EXPORT int CFilterImport_AutoMapColumnsForKind(CFilterImport* self, int kind, CVaultFieldList* out) {
    return self->AutoMapColumnsForKind(kind, *out);
}

// ------------------------------------------------------------------ the exporter

EXCHANGE_EXPORT CFilterExport* CFilterExport_Construct(void* self, CDalDatabase* database) {
    // The exporter is built from a database alone, while the importer's construction function also
    // takes a callback object. The database is handed over as a pointer, and nothing here takes
    // charge of its lifetime.
    return ::new (self) CFilterExport(database);
}
EXCHANGE_EXPORT void CFilterExport_Destruct(CFilterExport* self) { self->CFilterExport::~CFilterExport(); }
// Takes the same two steps as CFilterImport_Delete and has the same demands: a non-null object,
// built in memory from operator new. The free must stay last, as the destructor works on the
// memory it releases.
EXCHANGE_EXPORT void CFilterExport_Delete(CFilterExport* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CFilterExport::~CFilterExport();
    ::operator delete(self);
}
// Takes an int that the importer's function of the same member name does not. Behind ordinals 442
// and 443 both are plain addresses, so a caller that confuses them gets no help from the compiler
// and would call with the wrong argument list.
EXCHANGE_EXPORT BOOL CFilterExport_HasOptions(CFilterExport* self, int n) { return self->HasOptions(n); }
EXCHANGE_EXPORT int CFilterExport_ShowOptions(CFilterExport* self, int n) { return self->ShowOptions(n); }
EXCHANGE_EXPORT BOOL CFilterExport_OpenOutput(CFilterExport* self, const char* path, int n) {
    return self->OpenOutput(path, n);
}
EXCHANGE_EXPORT BOOL CFilterExport_OpenOutputByExtension(CFilterExport* self, const char* path) {
    return self->OpenOutputByExtension(path);
}
// Returns nothing, so a caller learns no status from it; CFilterImport_Close, by contrast, returns
// an int.
EXCHANGE_EXPORT void CFilterExport_ReleaseFilter(CFilterExport* self) { self->ReleaseFilter(); }
EXCHANGE_EXPORT int CFilterExport_ExportRecords(CFilterExport* self, CDalRecordList* list,
                                                const CVaultFieldList* fieldIds) {
    // The field list goes on as a pointer, so a null reaches ExportRecords and its meaning is
    // decided there. This differs from the importer's functions, which dereference their list;
    // adding a star here would take the null case away from callers.
    return self->ExportRecords(list, fieldIds);
}
EXCHANGE_EXPORT int CFilterExport_ExportRecordsOrStream(CFilterExport* self, CDalRecordList* list,
                                                        const CVaultFieldList* fieldIds) {
    // Has the same signature as CFilterExport_ExportRecords, so the two could be exchanged in the
    // table without a compile error. Ordinal 334 must stay with this one and 336 with the other.
    return self->ExportRecordsOrStream(list, fieldIds);
}

// ------------------------------------------------------------------ the exchange link

EXCHANGE_EXPORT CExchangeLink* CExchangeLink_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CExchangeLink(database);
}
// The default constructor under its own name, at ordinal 205, far from the database form at 12.
// Both build the same class, so the memory needed is the same and the same destruction functions
// apply afterwards.
EXCHANGE_EXPORT CExchangeLink* CExchangeLink_ConstructEmpty(void* self) { return ::new (self) CExchangeLink(); }
// Written without the class name in front, unlike CFilterImport_Destruct. If the class's
// destructor is virtual, this form runs the destructor of the object's real type; the qualified
// form would not. The memory is left alone in both cases.
EXCHANGE_EXPORT void CExchangeLink_Destruct(CExchangeLink* self) { self->~CExchangeLink(); }
// A delete expression runs the destructor and then releases the memory, and the language defines
// it to do nothing for null. The object must therefore stand in memory from operator new; one
// built in any other buffer goes to CExchangeLink_Destruct.
EXCHANGE_EXPORT void CExchangeLink_Delete(CExchangeLink* self) { delete self; }
EXCHANGE_EXPORT int CExchangeLink_Close(CExchangeLink* self, int toMemory) { return self->Close(toMemory); }
EXCHANGE_EXPORT void CExchangeLink_ResetState(CExchangeLink* self) { self->ResetState(); }
EXCHANGE_EXPORT int CExchangeLink_SetApply(CExchangeLink* self, CDalDatabase* target, int publicOnly) {
    return self->SetApply(target, publicOnly);
}
EXCHANGE_EXPORT int CExchangeLink_SetDefinitionsOnly(CExchangeLink* self, int argument) {
    return self->SetDefinitionsOnly(argument);
}
// The sink stays a pointer here, while CMergeFileReader_ApplyRecords turns its sink into a
// reference. No cast is made for a caller working with bare addresses: what it passes must already
// be the address of the CItemSink part of its object.
EXCHANGE_EXPORT int CExchangeLink_SetDecoder(CExchangeLink* self, CItemSink* sink) { return self->SetDecoder(sink); }
EXCHANGE_EXPORT int CExchangeLink_SetBatcher(CExchangeLink* self, CBatchTarget* target) {
    return self->SetBatcher(target);
}
EXCHANGE_EXPORT int CExchangeLink_SetFile(CExchangeLink* self, const char* path) { return self->SetFile(path); }
// The count is the sole statement of how many bytes there are, and it is a signed int. A block
// longer than 2147483647 bytes cannot be described in one call and must be split up by the caller.
EXCHANGE_EXPORT int CExchangeLink_WriteBytes(CExchangeLink* self, const void* bytes, int count) {
    return self->WriteBytes(bytes, count);
}
EXCHANGE_EXPORT int CExchangeLink_WriteFile(CExchangeLink* self, const char* path) { return self->WriteFile(path); }
// Nothing tells the link how large the destination is; count is the one limit handed on, so it
// must not exceed the room the caller has there. The returned int comes straight from ReadMemory.
EXCHANGE_EXPORT int CExchangeLink_ReadMemory(const CExchangeLink* self, void* destination, int count) {
    return self->ReadMemory(destination, count);
}
EXCHANGE_EXPORT int CExchangeLink_GetMemorySize(const CExchangeLink* self) { return self->GetMemorySize(); }
// The record is passed as a reference that is not const, so the signature does not promise to
// leave it unchanged. It must also be non-null, as it is dereferenced on the way in.
EXCHANGE_EXPORT int CExchangeLink_SendRecord(CExchangeLink* self, CDalRecord* record, int flag) {
    return self->SendRecord(*record, flag);
}
EXCHANGE_EXPORT int CExchangeLink_AddRecordId(CExchangeLink* self, int kind, const CVaultId* id, int flag) {
    return self->AddRecordId(kind, *id, flag);
}
// One kind and one flag are passed for the entire array. Ids of two kinds therefore need two
// calls, for example three ids of one kind in the first and two of another kind in the second. A
// single id can go through CExchangeLink_AddRecordId without building an array.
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
// The number is an unsigned 32-bit value. A caller holding a signed int with -1 would ask for
// 4294967295, not for a negative number. The id comes back through out and the int result reports
// on the call, so the two must not be confused.
EXCHANGE_EXPORT int CNumberIdResolver_ResolveNumber(CNumberIdResolver* self, int kind, uint32_t number, CVaultId* out) {
    return self->ResolveNumber(kind, number, *out);
}
EXCHANGE_EXPORT void CNumberIdResolver_NewIdForNumber(CNumberIdResolver* self, uint32_t number, CVaultId* out) {
    self->NewIdForNumber(number, *out);
}
EXCHANGE_EXPORT uint32_t CNumberIdResolver_NewNumber(CNumberIdResolver* self) { return self->NewNumber(); }
// The number is delivered through out and the function itself returns nothing, unlike
// CNumberIdResolver_NewNumber, which returns its number directly. Calling this one as if it
// returned the value would read a result that was not set.
EXCHANGE_EXPORT void CNumberIdResolver_NumberOfId(const CNumberIdResolver* self, const CVaultId* id, uint32_t* out) {
    self->NumberOfId(*id, *out);
}

// ------------------------------------------------------------------ merge files

EXCHANGE_EXPORT CMergeFileWriter* CMergeFileWriter_Construct(void* self, CDalDatabase* database) {
    // The writer's constructor takes a reference, so the database must exist at this point.
    // CMergeFileReader_Construct hands its database on as a pointer and makes no such demand
    // itself.
    return ::new (self) CMergeFileWriter(*database);
}
// Ends the object but keeps its memory. The matching function that also releases the memory is
// CMergeFileWriter_Delete, which stands further down among the plain copies.
EXCHANGE_EXPORT void CMergeFileWriter_Destruct(CMergeFileWriter* self) { self->~CMergeFileWriter(); }
EXCHANGE_EXPORT int CMergeFileWriter_Create(CMergeFileWriter* self, const char* path) { return self->Create(path); }
EXCHANGE_EXPORT int CMergeFileWriter_Close(CMergeFileWriter* self) { return self->Close(); }
EXCHANGE_EXPORT int CMergeFileWriter_AddRecord(CMergeFileWriter* self, CDalRecord* record) {
    return self->AddRecord(*record);
}
EXCHANGE_EXPORT CFileItemSink* CFileItemSink_Construct(void* self) { return ::new (self) CFileItemSink(); }
EXCHANGE_EXPORT BOOL CFileItemSink_Open(CFileItemSink* self, const char* path) { return self->Open(path); }
// Resembles CExchangeLink_WriteBytes in its arguments, yet the two act on unrelated first
// arguments: ordinal 694 expects a CFileItemSink and 521 a CExchangeLink. The signature is lost in
// the table, so the caller has to keep them apart.
EXCHANGE_EXPORT int CFileItemSink_WriteBytes(CFileItemSink* self, const void* bytes, int count) {
    return self->WriteBytes(bytes, count);
}
EXCHANGE_EXPORT int CFileItemSink_CloseFile(CFileItemSink* self) { return self->CloseFile(); }
// Returns an int, while the definitions collector's function for a member of the same name returns
// nothing. Both fill a list that the caller has constructed beforehand.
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
// The sink is dereferenced, so a caller that wants the records ignored must pass a real sink
// object such as a CNullItemSink, not null. The address must be that of the object's CItemSink
// part, since a caller using untyped pointers gets no base conversion.
EXCHANGE_EXPORT int CMergeFileReader_ApplyRecords(CMergeFileReader* self, CItemSink* sink) {
    return self->ApplyRecords(*sink);
}
EXCHANGE_EXPORT int CMergeFileReader_Close(CMergeFileReader* self) { return self->Close(); }
// The id is passed by reference to const, so this call does not alter the caller's CVaultId. To
// set a blank user the caller needs a blank id object, because a null pointer cannot be turned
// into a reference.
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
// The list is the one channel for the result, since nothing is returned. A caller that needs to
// tell success from failure cannot do so from this call alone.
EXCHANGE_EXPORT void CDefinitionsCollector_GetFieldIds(const CDefinitionsCollector* self, int kind,
                                                       CVaultFieldList* out) {
    self->GetFieldIds(kind, *out);
}
// Hands back the pointer from FindField as it is, without copying the record. The const in the
// type tells the caller to read it, not edit it, and nothing here passes ownership, so the caller
// must not delete it.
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
// Has two separate outputs, the field list and the index name, and both become references. A
// caller interested in one of them must still supply a constructed object for the other.
EXCHANGE_EXPORT int CDefinitionsCollector_GetIndex(const CDefinitionsCollector* self, int kind, int position,
                                                   CVaultFieldList* out, CString* name) {
    return self->GetIndex(kind, position, *out, *name);
}
EXCHANGE_EXPORT int CDefinitionsCollector_BuildFieldMap(const CDefinitionsCollector* self, CDalDatabase* database,
                                                        int kind, CFieldPairArray* out) {
    // The database comes before the kind and goes on as a pointer, while the pair array must be a
    // live object. The file reader's BuildFieldMap function takes no database, so ordinals 484 and
    // 486 differ by one argument.
    return self->BuildFieldMap(database, kind, *out);
}

// ------------------------------------------------------------------ filter selection and sources

EXCHANGE_EXPORT void Exchange_SetFilterFolder(const char* folder) { SetFilterFolder(folder); }
EXCHANGE_EXPORT int CFilterSelector_CountFilters(const CFilterSelector* self) { return self->CountFilters(); }
EXCHANGE_EXPORT int CFilterSelector_FindFilter(const CFilterSelector* self, int n) { return self->FindFilter(n); }
// Here the output string comes before the number, the reverse of CFilterImport_GetColumnName,
// where the column precedes the string. CFilterSelector_GetFilterExtension keeps the same
// out-first order and adds a second number. The order follows the member's, so callers should not
// assume one pattern across classes.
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
// Takes the same arguments as CFilterSelector_CanRead but returns an int where that one returns a
// BOOL. The value is not reduced to yes or no here, so a caller should not compare it with TRUE.
EXCHANGE_EXPORT int CFilterSelector_Probe(const CFilterSelector* self, const char* path, int n) {
    return self->Probe(path, n);
}
EXCHANGE_EXPORT CImportFilterSelector* CImportFilterSelector_Construct(void* self) {
    return ::new (self) CImportFilterSelector();
}
// Builds a new object from other, so self must be memory without a live object while other must be
// fully constructed. For an object that already exists, CImportFilterSelector_Assign is the right
// call; copying over it here would skip its destructor.
EXCHANGE_EXPORT CImportFilterSelector* CImportFilterSelector_Copy(void* self, const CImportFilterSelector* other) {
    return ::new (self) CImportFilterSelector(*other);
}
// Assigns between two live objects and returns the address of what the assignment operator yields,
// as a C++ caller would get from chaining. It constructs nothing, so raw memory has to go through
// one of the construction functions first.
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
    // One of three constructors for this class: ordinal 13 takes a database, 14 adds a filter, and
    // 16 takes neither. The three names exist because C linkage cannot tell the overloads apart;
    // an object from any of them goes to the same Destruct or Delete function.
    return ::new (self) CFilterSource(database, filter);
}
EXCHANGE_EXPORT void CFilterSource_Destruct(CFilterSource* self) { self->~CFilterSource(); }
EXCHANGE_EXPORT void CFilterSource_Delete(CFilterSource* self) { delete self; }
EXCHANGE_EXPORT BOOL CFilterSource_OpenSource(CFilterSource* self, const char* path, int n, CItemForwarder* sink) {
    return self->OpenSource(path, n, sink);
}
EXCHANGE_EXPORT BOOL CFilterSource_OpenSourcePath(CFilterSource* self, const CBedrockPath* path, int n,
                                                  CItemForwarder* sink) {
    // Four functions cover the two ways of opening with the two kinds of path: 509 and 507 take
    // the extra int, with a character path and a CBedrockPath respectively, and 508 and 506 choose
    // by extension in the same order. In all four the sink is the last argument and goes on as a
    // pointer.
    return self->OpenSource(*path, n, sink);
}
EXCHANGE_EXPORT BOOL CFilterSource_OpenSourceByExtension(CFilterSource* self, const char* path, CItemForwarder* sink) {
    return self->OpenSourceByExtension(path, sink);
}
EXCHANGE_EXPORT BOOL CFilterSource_OpenSourceByExtensionPath(CFilterSource* self, const CBedrockPath* path,
                                                             CItemForwarder* sink) {
    return self->OpenSourceByExtension(*path, sink);
}
// Unlike the OpenSource functions, this one is handed the filter object itself, placed ahead of
// the path. No selecting number or extension lookup is involved in this call.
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
    // The three folder and path arguments are not treated alike. The new path and the commit
    // folder are dereferenced and must exist, but the backup folder goes on as a pointer, so a
    // null there is left for ConvertDatabase to interpret. Dereferencing it for the sake of
    // symmetry would remove that possibility.
    return self->ConvertDatabase(target, *newPath, backupFolder, *commitFolder);
}
EXCHANGE_EXPORT int CFilterSource_ConvertDatabaseTo(CFilterSource* self, CDalDatabase* target, const char* newPath) {
    return self->ConvertDatabase(target, newPath);
}
// The shortest of the three ConvertDatabase forms: ordinal 299 takes a target, two paths and a
// folder, 300 a target and a path, and 301 just the path. The number and types of arguments choose
// the overload, so the inner call must keep its exact argument list.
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
    // Goes through the C function instead of the member, so a change made to CFieldPairArray_Add
    // reaches both ordinals, 243 and 244, while a caller still gets a separate function for each.
    CFieldPairArray_Add(self, source, target);
}
EXCHANGE_EXPORT void CFieldPairArray_AddLists(CFieldPairArray* self, const CVaultFieldList* sources,
                                              const CVaultFieldList* targets, BOOL skipZero) {
    self->AddLists(*sources, *targets, skipZero);
}
EXCHANGE_EXPORT void CFieldPairArray_AddIfAbsent(CFieldPairArray* self, int32_t id) { self->AddIfAbsent(id); }
// Both halves of the pair are delivered, and both pointers are turned into references, so neither
// may be null even if the caller needs one half. The order is source, then target, as in
// CFieldPairArray_Add.
EXCHANGE_EXPORT void CFieldPairArray_GetAt(const CFieldPairArray* self, int index, int32_t* source, int32_t* target) {
    self->GetAt(index, *source, *target);
}
EXCHANGE_EXPORT void CFieldPairArray_RemoveAll(CFieldPairArray* self) { self->RemoveAll(); }
EXCHANGE_EXPORT void CFieldPairArray_Swap(CFieldPairArray* self) { self->Swap(); }
// The input list is const and the result goes to a second list. Passing the same list for both
// would make the member read and write one object through two references, so give it two separate
// lists.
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
// The C++ member has the same name as the one taking a map; the two id arguments select this
// overload. A single replacement can thus be made without first building a CIdPairMap.
EXCHANGE_EXPORT void CRecordReassigner_ReassignOne(CRecordReassigner* self, const CVaultId* oldId,
                                                   const CVaultId* newId) {
    self->Reassign(*oldId, *newId);
}
EXCHANGE_EXPORT void CRecordReassigner_ReassignOnce(CDalDatabase* database, const CIdPairMap* map) {
    // Calls a static member with a database in place of a reassigner. The caller is left with no
    // object on which to call CRecordReassigner_GetPendingCount or CRecordReassigner_RetryPending.
    // If those are needed, construct a reassigner and call CRecordReassigner_Reassign on it
    // instead.
    CRecordReassigner::ReassignOnce(database, *map);
}
EXCHANGE_EXPORT void CRecordReassigner_ReassignOneOnce(CDalDatabase* database, const CVaultId* oldId,
                                                       const CVaultId* newId) {
    // The single-pair counterpart of the static call above. The old id comes before the new one,
    // and both have the same type, so swapped arguments would compile and reverse the replacement.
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
    // The second argument fixes the overload at construction, at ordinal 61 against 60 for the
    // database alone. A session built without a callback can still be given one later through
    // CExchangeSession_SetReceiveCallback.
    return ::new (self) CExchangeSession(database, callback);
}
EXCHANGE_EXPORT CExchangeSession* CExchangeSession_Copy(void* self, const CExchangeSession* other) {
    return ::new (self) CExchangeSession(*other);
}
EXCHANGE_EXPORT CExchangeSession* CExchangeSession_Assign(CExchangeSession* self, const CExchangeSession* other) {
    return &(*self = *other);
}
// Runs this class's destructor without virtual dispatch and leaves the memory as it is. Whoever
// supplied that memory to a construction function releases it afterwards, once the session is no
// longer in use.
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
// The sender form of BeginReceive, at ordinal 687; the form without a sender is at 688. The sender
// is dereferenced, so a caller who has none must use the other function and not pass null.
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
// The notice crosses by value, as in the two functions after it. Its size and definition are thus
// part of the calling convention: caller and module must agree on the type exactly, and changing
// it affects ordinals 315, 282 and 468 together.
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
// The int is still handed to the member, so it remains part of the signature and a caller has to
// supply it.
EXCHANGE_EXPORT int CExchangeSession_HasCurrentRecord(CExchangeSession* self, int unused) {
    return self->HasCurrentRecord(unused);
}
EXCHANGE_EXPORT int CExchangeSession_SetRules(CExchangeSession* self, int kind, int conflictRule, int unmatchedRule) {
    return self->SetRules(kind, conflictRule, unmatchedRule);
}
// Has exactly the same argument list as CExchangeSession_SetRules, including two rule values of
// one type. Neither a mix-up of the two functions nor a swap of the conflict rule and the
// unmatched rule would be noticed by the compiler. Ordinal 648 belongs to this one, 649 to the
// other.
EXCHANGE_EXPORT int CExchangeSession_SetRulesOf(CExchangeSession* self, int kind, int conflictRule, int unmatchedRule) {
    return self->SetRulesOf(kind, conflictRule, unmatchedRule);
}
// The output is a bare int32_t pointer without a length, so nothing here can limit how much is
// written. The caller must provide an array large enough for what GetRules stores.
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
    // Calls the SetFieldMap overload that takes two lists, while CExchangeSession_SetFieldMap
    // passes one pair array. Sources come first and targets second; as both are lists of the same
    // type, reversing them would compile and turn the mapping around.
    return self->SetFieldMap(kind, *sources, *targets);
}
EXCHANGE_EXPORT void CExchangeSession_SetContactMatchFields(CExchangeSession* self, const CVaultFieldList* ids) {
    self->SetContactMatchFields(*ids);
}
EXCHANGE_EXPORT void CExchangeSession_SetGroupMatchFields(CExchangeSession* self, const CVaultFieldList* ids) {
    self->SetGroupMatchFields(*ids);
}
EXCHANGE_EXPORT CIdTranslationMap* CExchangeSession_GetContactIdMap(CExchangeSession* self) {
    // GetContactIdMap returns a reference, and this gives out its address, so the caller works on
    // the same map as the session and not on a copy. Changes made through the pointer are seen by
    // the session. The caller must not delete the map or keep the pointer longer than the map
    // lives.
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
    // The arguments are not in the same places as in Exchange_BuildFieldPairs. Here the second is
    // another database and the kind is third; there the kind is second and the name source third.
    // Ordinal 482 is this form and 483 the other, so their calls cannot be exchanged by changing
    // the number alone.
    return BuildFieldPairs(database, other, kind, *pairs);
}
EXCHANGE_EXPORT CKindRecordSet* CKindRecordSet_Construct(void* self, CDalDatabase* database, int kind) {
    return ::new (self) CKindRecordSet(database, kind);
}
EXCHANGE_EXPORT void CKindRecordSet_Destruct(CKindRecordSet* self) { self->~CKindRecordSet(); }
// Returns the general CDalRecord pointer for a kind given at run time. The typed functions below
// take no kind and return a specific record class, so a caller who knows the class in advance
// needs no cast.
EXCHANGE_EXPORT CDalRecord* CKindRecordSet_Select(CKindRecordSet* self, int kind) { return self->Select(kind); }
EXCHANGE_EXPORT void CKindRecordSet_Clear(CKindRecordSet* self) { self->Clear(); }
EXCHANGE_EXPORT void CKindRecordSet_Renew(CKindRecordSet* self) { self->Renew(); }
// The set is const but the record pointer it yields is not, so a caller can alter a record through
// a set it was given for reading. The other typed getters below follow the same pattern.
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

// ------------------------------------------------------------------ the filter list

EXCHANGE_EXPORT CFilterList* CFilterList_Construct(void* self, const char* folder) {
    return ::new (self) CFilterList(folder);
}
EXCHANGE_EXPORT void CFilterList_Destruct(CFilterList* self) { self->~CFilterList(); }
EXCHANGE_EXPORT void CFilterList_Delete(CFilterList* self) { delete self; }
EXCHANGE_EXPORT int CFilterList_GetCount(const CFilterList* self) { return self->GetCount(); }
EXCHANGE_EXPORT int CFilterList_GetKind(const CFilterList* self, int index) { return self->GetKind(index); }
// The member returns a reference and this passes on its address, so no string is copied. The
// caller must not delete it, and should copy the text if it is needed beyond the life of the
// string behind it.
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
// The result is an untyped pointer, which lets one function serve five ordinals: 353, 362, 394,
// 399 and 421. The caller must cast it to the type that fits the entry it asked for. Keep the
// pointer exactly as received, because CFilterList_Release takes the object and not the index.
EXCHANGE_EXPORT void* CFilterList_Acquire(CFilterList* self, int index) { return self->Acquire(index); }
// Takes the address that CFilterList_Acquire returned. A pointer cast to a base class on the way
// may hold a different address, so the original void pointer is the one to give back, to the same
// list.
EXCHANGE_EXPORT int CFilterList_Release(CFilterList* self, void* object) { return self->Release(object); }
EXCHANGE_EXPORT void* CFilterList_DescribeFile(const char* path) { return CFilterList::DescribeFile(path); }
// The descriptor functions are static, so they need no filter list. The untyped pointer keeps the
// descriptor's real type out of the C surface; the caller should treat it as a token to pass to
// CFilterList_WriteDescriptor or CFilterList_FreeDescriptor.
EXCHANGE_EXPORT void* CFilterList_ReadDescriptor(CArchive* ar) { return CFilterList::ReadDescriptor(*ar); }
EXCHANGE_EXPORT void CFilterList_WriteDescriptor(CArchive* ar, void* entry) {
    CFilterList::WriteDescriptor(*ar, entry);
}
// Descriptors go back through this function because the caller does not know their type. Applying
// delete to a void pointer is undefined in C++, and no destructor could be chosen for it.
EXCHANGE_EXPORT void CFilterList_FreeDescriptor(void* entry) { CFilterList::FreeDescriptor(entry); }

// ------------------------------------------------------------------ item arrays, received definitions, scanners

EXCHANGE_EXPORT CItemList* CItemList_Construct(void* self) { return ::new (self) CItemList(); }
EXCHANGE_EXPORT void CItemList_Destruct(CItemList* self) { self->CItemList::~CItemList(); }
// Uses the qualified destructor and a separate release, as the importer and exporter do, so self
// must be non-null and from operator new. An object of a class derived from CItemList must not
// come here, since its own part would not be destroyed.
EXCHANGE_EXPORT void CItemList_Delete(CItemList* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CItemList::~CItemList();
    ::operator delete(self);
}
// Gives out the pointer from GetAt with no copy, and it is not const, so the item can be changed
// in place. It is served at two ordinals, 131 and 367, both leading to this one function.
EXCHANGE_EXPORT TaggedItem* CItemList_GetAt(CItemList* self, int index) { return self->GetAt(index); }
EXCHANGE_EXPORT int CItemList_GetTagAt(const CItemList* self, int index) { return self->GetTagAt(index); }
EXCHANGE_EXPORT int CItemList_GetCount(const CItemList* self) { return self->GetCount(); }
EXCHANGE_EXPORT void CDefinitionsCollector_Destruct(CDefinitionsCollector* self) {
    self->CDefinitionsCollector::~CDefinitionsCollector();
}
// The collector's memory must come from operator new, and the pointer must not be null. For a
// collector embedded in other memory, CDefinitionsCollector_Destruct ends the object without the
// release.
EXCHANGE_EXPORT void CDefinitionsCollector_Delete(CDefinitionsCollector* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CDefinitionsCollector::~CDefinitionsCollector();
    ::operator delete(self);
}
EXCHANGE_EXPORT int CDefinitionsCollector_IsComplete(const CDefinitionsCollector* self) { return self->IsComplete(); }
EXCHANGE_EXPORT int CDefinitionsCollector_IsMarked(const CDefinitionsCollector* self) { return self->IsMarked(); }
EXCHANGE_EXPORT const std::vector<CFieldDefRecord>* CDefinitionsCollector_GetFieldRecords(
    const CDefinitionsCollector* self, int kind) {
    // The member returns a reference to a vector and its address is passed on, so the caller sees
    // the collection itself. If that vector later grows or is cleared, element pointers and
    // iterators taken from it are no longer valid. The caller must share the same std::vector
    // layout as this module.
    return &self->GetFieldRecords(kind);
}
// Gives the address of a sink that is returned by reference, not a newly made list. It can be used
// with the CItemList functions, but not with CItemList_Delete or CItemList_Destruct, as the caller
// does not own it.
EXCHANGE_EXPORT CItemList* CDefinitionsCollector_GetSenderSink(CDefinitionsCollector* self) {
    return &self->GetSenderSink();
}
EXCHANGE_EXPORT CChangeScanner* CChangeScanner_Assign(CChangeScanner* self, const CChangeScanner* other) {
    return &(*self = *other);
}
// A plain delete expression, so null is accepted and does nothing, unlike in
// CDefinitionsCollector_Delete above. A non-null scanner must have been allocated with operator
// new.
EXCHANGE_EXPORT void CChangeScanner_Delete(CChangeScanner* self) { delete self; }
EXCHANGE_EXPORT void CHostProgressOff_Delete(CHostProgressOff* self) { delete self; }

// ------------------------------------------------------------------ the table

namespace {

// Makes one table row from an ordinal and a function: ENTRY(1, CMergeFileWriter_Construct) gives
// the number 1, the text "CMergeFileWriter_Construct" and the address. The cast erases the
// signature, so a wrong pairing compiles and shows itself at the call. A function may fill several
// rows, as CItemList_GetCount does at 415 and 430; its name then repeats, so a name does not
// identify a single ordinal. Numbers may have gaps but must not be reassigned, since callers rely
// on them.
#define ENTRY(ordinal, function) \
    { ordinal, #function, reinterpret_cast<FARPROC>(&function) }

// clang-format off
const Win32ExportEntry kExports[] = {
    ENTRY(1, CMergeFileWriter_Construct),
    ENTRY(2, CDefinitionsCollector_Construct),
    ENTRY(3, CMergeFileReader_Construct),
    ENTRY(8, CFileItemSink_Construct),
    ENTRY(10, CKindRecordSet_Construct),
    ENTRY(12, CExchangeLink_Construct),
    ENTRY(13, CFilterSource_Construct),
    ENTRY(14, CFilterSource_ConstructWithFilter),
    ENTRY(16, CFilterSource_ConstructEmpty),
    ENTRY(21, CFilterExport_Construct),
    ENTRY(26, CFilterImport_Construct),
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
    ENTRY(73, CRecordReassigner_Construct),
    ENTRY(78, CMergeFileWriter_Destruct),
    ENTRY(79, CDefinitionsCollector_Destruct),
    ENTRY(80, CMergeFileReader_Destruct),
    ENTRY(84, CKindRecordSet_Destruct),
    ENTRY(86, CExchangeLink_Destruct),
    ENTRY(87, CFilterSource_Destruct),
    ENTRY(89, CFilterExport_Destruct),
    ENTRY(92, CFilterImport_Destruct),
    ENTRY(97, CNumberIdResolver_Destruct),
    ENTRY(99, CFieldPairArray_Destruct),
    ENTRY(101, CFilterList_Destruct),
    ENTRY(103, CItemList_Destruct),
    ENTRY(105, CExchangeSession_Destruct),
    ENTRY(111, CRecordReassigner_Destruct),
    ENTRY(121, CChangeScanner_Assign),
    ENTRY(122, CFieldPairArray_Assign),
    ENTRY(124, CImportFilterSelector_Assign),
    ENTRY(125, CNullItemSink_Assign),
    ENTRY(127, CExchangeSession_Assign),
    ENTRY(128, TaggedItem_Assign),
    ENTRY(131, CItemList_GetAt),
    ENTRY(205, CExchangeLink_ConstructEmpty),
    ENTRY(206, CMergeFileWriter_Delete),
    ENTRY(207, CDefinitionsCollector_Delete),
    ENTRY(208, CMergeFileReader_Delete),
    ENTRY(214, CExchangeLink_Delete),
    ENTRY(215, CFilterSource_Delete),
    ENTRY(217, CFilterExport_Delete),
    ENTRY(220, CFilterImport_Delete),
    ENTRY(223, CChangeScanner_Delete),
    ENTRY(225, CNumberIdResolver_Delete),
    ENTRY(227, CFieldPairArray_Delete),
    ENTRY(229, CFilterList_Delete),
    ENTRY(231, CItemList_Delete),
    ENTRY(234, CHostProgressOff_Delete),
    ENTRY(239, CRecordReassigner_Delete),
    ENTRY(241, CFieldPairArray_AddLists),
    ENTRY(243, CFieldPairArray_Add),
    ENTRY(244, CFieldPairArray_AddPair),
    ENTRY(247, CExchangeSession_AddActivityContact),
    ENTRY(250, CExchangeSession_AddGroupMember),
    ENTRY(252, CFieldPairArray_AddIfAbsent),
    ENTRY(259, CFilterImport_HasNextRecord),
    ENTRY(262, CFilterSelector_Probe),
    ENTRY(263, CFilterSelector_CanRead),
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
    ENTRY(293, CFilterExport_ReleaseFilter),
    ENTRY(294, CFilterImport_Close),
    ENTRY(297, CExchangeSession_HasCurrentRecord),
    ENTRY(298, CFilterSource_ConvertData),
    ENTRY(299, CFilterSource_ConvertDatabase),
    ENTRY(300, CFilterSource_ConvertDatabaseTo),
    ENTRY(301, CFilterSource_ConvertDatabaseAt),
    ENTRY(302, CExchangeLink_LoadOwnDefinitions),
    ENTRY(305, CMergeFileWriter_Create),
    ENTRY(306, CFileItemSink_Open),
    ENTRY(308, CFilterExport_OpenOutputByExtension),
    ENTRY(309, CFilterExport_OpenOutput),
    ENTRY(314, CFilterList_FreeDescriptor),
    ENTRY(315, CExchangeSession_ReceiveDeletion),
    ENTRY(316, CFilterExport_ShowOptions),
    ENTRY(317, CFilterImport_ShowOptions),
    ENTRY(322, CDefinitionsCollector_EndGroup),
    ENTRY(324, CNullItemSink_EndGroup),
    ENTRY(326, CExchangeSession_EndReceive),
    ENTRY(334, CFilterExport_ExportRecordsOrStream),
    ENTRY(336, CFilterExport_ExportRecords),
    ENTRY(339, CItemList_FindTag),
    ENTRY(340, CFilterSelector_FindFilter),
    ENTRY(342, Exchange_ItemToText),
    ENTRY(343, Exchange_DateTimeToText),
    ENTRY(344, Exchange_StampToText),
    ENTRY(346, CFieldPairArray_GetAt),
    ENTRY(347, CKindRecordSet_GetActivityRecord),
    ENTRY(350, CKindRecordSet_GetContactRecord),
    ENTRY(352, CExchangeSession_GetContactIdMap),
    ENTRY(353, CFilterList_Acquire),
    ENTRY(354, CFilterList_GetDescriptor),
    ENTRY(355, CExchangeLink_ReadMemory),
    ENTRY(356, CFilterSource_GetConvertedUserId),
    ENTRY(357, CFilterList_GetName),
    ENTRY(358, CFilterSelector_GetFilterName),
    ENTRY(360, CKindRecordSet_GetEmailRecord),
    ENTRY(362, CFilterList_Acquire),
    ENTRY(363, CFilterList_GetExtension),
    ENTRY(364, CFilterSelector_GetFilterExtension),
    ENTRY(365, CDefinitionsCollector_FindField),
    ENTRY(366, CFilterImport_GetPreviewText),
    ENTRY(367, CItemList_GetAt),
    ENTRY(373, CItemList_GetTagAt),
    ENTRY(374, CExchangeFileReader_GetFieldName),
    ENTRY(375, CFilterImport_GetColumnName),
    ENTRY(377, CDefinitionsCollector_GetFieldRecords),
    ENTRY(378, CDefinitionsCollector_GetFieldIds),
    ENTRY(380, CExchangeFileReader_GetFieldIds),
    ENTRY(381, CFilterImport_GetColumns),
    ENTRY(387, CKindRecordSet_GetGroupRecord),
    ENTRY(389, CExchangeSession_GetGroupIdMap),
    ENTRY(390, CDefinitionsCollector_GetSenderSink),
    ENTRY(394, CFilterList_Acquire),
    ENTRY(395, CDefinitionsCollector_GetIndex),
    ENTRY(396, CExchangeSession_GetCurrentContactId),
    ENTRY(397, CDefinitionsCollector_GetFieldLength),
    ENTRY(398, CExchangeLink_GetMemorySize),
    ENTRY(399, CFilterList_Acquire),
    ENTRY(401, CFieldPairArray_FillMap),
    ENTRY(402, CDefinitionsCollector_GetFieldOrder),
    ENTRY(403, CDefinitionsCollector_GetFieldName),
    ENTRY(405, CNumberIdResolver_NewNumber),
    ENTRY(406, CNumberIdResolver_NewIdForNumber),
    ENTRY(407, CFilterList_DescribeFile),
    ENTRY(408, CKindRecordSet_GetHistoryRecord),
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
    ENTRY(425, CFilterImport_GetRecordIndex),
    ENTRY(430, CItemList_GetCount),
    ENTRY(436, CDefinitionsCollector_GetFieldType),
    ENTRY(437, CFilterList_GetKind),
    ENTRY(440, CExchangeLink_AnswerOne),
    ENTRY(441, CFilterImport_HasColumnNames),
    ENTRY(442, CFilterExport_HasOptions),
    ENTRY(443, CFilterImport_HasOptions),
    ENTRY(445, CDefinitionsCollector_IsMarked),
    ENTRY(446, Exchange_DatePairToStamp),
    ENTRY(447, Exchange_DatePairToDateTime),
    ENTRY(448, CFilterImport_ImportRecords),
    ENTRY(451, CFilterImport_ImportContacts),
    ENTRY(452, CFilterImport_ImportGroups),
    ENTRY(454, CFieldPairArray_Swap),
    ENTRY(456, CDefinitionsCollector_IsComplete),
    ENTRY(468, CExchangeSession_ReceiveLinkNotice),
    ENTRY(470, CNullItemSink_OnMark),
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
    ENTRY(486, CExchangeFileReader_BuildFieldMap),
    ENTRY(487, CFilterImport_AutoMapColumns),
    ENTRY(488, CFilterImport_AutoMapColumnsForKind),
    ENTRY(489, CFilterImport_AutoMapColumnsFrom),
    ENTRY(492, CExchangeSession_MapFieldIds),
    ENTRY(493, CMergeFileReader_Merge),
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
    ENTRY(575, CKindRecordSet_Renew),
    ENTRY(576, CRecordReassigner_RetryPending),
    ENTRY(579, CMergeFileWriter_AddRecord),
    ENTRY(609, CExchangeSession_SetFullPacket),
    ENTRY(614, CExchangeSession_SetReceiveCallback),
    ENTRY(615, CExchangeSession_SetContactFieldMap),
    ENTRY(616, CExchangeSession_SetContactMatchFields),
    ENTRY(617, CExchangeSession_SetAddAsNew),
    ENTRY(620, CMergeFileReader_SetReassignUser),
    ENTRY(621, CFilterSource_SetCountryTable),
    ENTRY(622, CExchangeSession_SetDeleteCallback),
    ENTRY(629, Exchange_SetFilterFolder),
    ENTRY(631, CExchangeSession_SetGroupFieldMap),
    ENTRY(632, CExchangeSession_SetGroupMatchFields),
    ENTRY(635, CExchangeSession_SetPublicOnly),
    ENTRY(637, CExchangeSession_SetFieldMapLists),
    ENTRY(638, CExchangeSession_SetFieldMap),
    ENTRY(640, CFilterImport_SetMergeMode),
    ENTRY(648, CExchangeSession_SetRulesOf),
    ENTRY(649, CExchangeSession_SetRules),
    ENTRY(650, CExchangeLink_SetDefinitionsOnly),
    ENTRY(651, CExchangeLink_SetApply),
    ENTRY(652, CExchangeLink_SetDecoder),
    ENTRY(653, CExchangeLink_SetBatcher),
    ENTRY(654, CExchangeLink_SetFile),
    ENTRY(655, CExchangeLink_Close),
    ENTRY(662, CFilterImport_GoToRecord),
    ENTRY(663, CExchangeSession_SetReviewCallback),
    ENTRY(668, Exchange_AssignCountedText),
    ENTRY(669, CExchangeSession_SetSyncMode),
    ENTRY(672, CKindRecordSet_Select),
    ENTRY(673, CExchangeSession_SetDefaultOwner),
    ENTRY(676, CFilterImport_SetSingleRecord),
    ENTRY(684, CRecordReassigner_ReassignUserRecords),
    ENTRY(687, CExchangeSession_BeginReceiveFrom),
    ENTRY(688, CExchangeSession_BeginReceive),
    ENTRY(694, CFileItemSink_WriteBytes),
    ENTRY(695, CFilterList_WriteDescriptor),
};
// clang-format on

// Both halves in ordinal order, made once.
const std::vector<Win32ExportEntry>& AllExports() {
    // A local static is initialised on the first call, once even if several threads arrive
    // together. The lambda allows the vector to be filled and sorted before it becomes const.
    // Nothing changes it afterwards, which is why pointers into it can be given out and stay valid
    // until the program's static objects are destroyed.
    static const std::vector<Win32ExportEntry> all = [] {
        size_t count = 0;
        // This call sets count as well as returning the start of the other half, so it has to come
        // before the insertion that reads count.
        const Win32ExportEntry* sync = ExchangeSyncOrdinals(&count);
        std::vector<Win32ExportEntry> entries(std::begin(kExports), std::end(kExports));
        // The range runs from sync up to, but not including, sync + count. The entries are copied,
        // names and addresses as pointers, so the merged table does not refer back to the array
        // itself. A count of zero adds nothing.
        entries.insert(entries.end(), sync, sync + count);
        // The local rows are already ascending, but appending the other half breaks the order, so
        // the whole is sorted: a row numbered 5 from there would move between 3 and 8. The sort is
        // not stable and drops nothing. If both halves held the same ordinal, both rows would
        // remain, in no defined order, so a number should belong to one half alone.
        std::sort(entries.begin(), entries.end(),
                  [](const Win32ExportEntry& x, const Win32ExportEntry& y) { return x.ordinal < y.ordinal; });
        return entries;
    }();
    // Returned by reference, so all callers share one vector and its data pointer is the same on
    // each call.
    return all;
}

}  // namespace

// Turns the merged table into a module handle. The first call fills the static description and
// registers it; later calls return the same handle. The description must stay ahead of the handle
// in the function, because registration receives its address.
HMODULE ExchangeModuleHandle() {
    // Not under the plug-in table's symbol: the module is linked into the
    // host, and every plug-in the host loads defines that symbol itself.
    static const Win32PluginExports table = {
        WIN32_PLUGIN_EXPORTS_VERSION, AllExports().data(), AllExports().size(), nullptr, 0, nullptr};
    // Being static, the handle is registered a single time however often the function is called.
    // The description passed here is static too, so its address remains valid after this function
    // returns; a local one would be gone by then.
    static const HMODULE handle = win32::RegisterStaticModule(&table);
    return handle;
}

// Offers the merged table directly, without registering a module. The count pointer is written
// unconditionally and must not be null. The rows belong to this module and are read-only: the
// caller must not free them, and may walk exactly count of them in ascending order of ordinal.
const Win32ExportEntry* ExchangeOrdinals(size_t* count) {
    *count = AllExports().size();
    return AllExports().data();
}
