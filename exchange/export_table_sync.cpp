// The export table of the synchronisation half (record sources, kind sets,
// the copier, the sync sender, reader and state, the direct and data source
// sessions): its functions, and its entries in ordinal order.
#include <algorithm>
#include <iterator>
#include <new>

#include "exchange/change_scanner.h"
#include "exchange/database_copier.h"
#include "exchange/exchange_helpers.h"
#include "exchange/exchange_session.h"
#include "exchange/id_maps.h"
#include "exchange/kind_sets.h"
#include "exchange/merge_file.h"
#include "exchange/pair_enumerator.h"
#include "exchange/record_source.h"
#include "exchange/source_session.h"
#include "exchange/sync_packet.h"
#include "exchange/sync_sender.h"
#include "exchange/transfer_sessions.h"
#include "export_table_parts.h"

// Gives callers that know only ordinals a plain C way into the C++ classes of the synchronisation
// half. Wrappers around a member take the object as first parameter, turn pointers into references
// where the member wants them, and forward the call; they do no null checks of their own.
// Construct entries build in room the caller supplies, Destruct entries end the object but leave
// the room, and Delete entries also free it, so they need heap memory. The table at the end ties
// the wrappers to their ordinals, and ExchangeSyncOrdinals hands it to the code that merges the
// halves.
#define EXCHANGE_EXPORT extern "C" __attribute__((visibility("default")))

// ------------------------------------------------------------------ record sources

EXCHANGE_EXPORT CRecordSource* CRecordSource_Assign(CRecordSource* self, const CRecordSource* other) {
    // The pointer handed back is the address of whatever operator= returns, which by the usual
    // convention is self. Both objects must already be constructed.
    return &(*self = *other);
}
// The call has no class qualifier, so if the member is virtual a derived source's version runs.
// The CRecordFieldSource entries further down differ: they name the class and fix the body.
EXCHANGE_EXPORT int CRecordSource_ReadId(CRecordSource* self, int32_t fieldId, CVaultId* out) {
    return self->ReadId(fieldId, *out);
}
EXCHANGE_EXPORT int CRecordSource_GetOwnId(CRecordSource* self, CVaultId* out) { return self->GetOwnId(*out); }
// The id by value: the caller gives the room it is built in.
EXCHANGE_EXPORT CVaultId* CRecordSource_ToId(CRecordSource* self, void* room) {
    // The room must be raw storage of the size and alignment of CVaultId. An id already living
    // there would be overwritten without its destructor running, and the caller has to end the new
    // one.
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
    // Naming the class switches off virtual dispatch, so exactly this destructor runs. The storage
    // stays with the caller.
    self->CIdTranslationMap::~CIdTranslationMap();
}
// The memory is returned with the global operator delete, so it must have come from the global
// operator new and not from a stack room or an array. Unlike a delete expression this does not
// tolerate null, because the destructor is called first.
EXCHANGE_EXPORT void CIdTranslationMap_Delete(CIdTranslationMap* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CIdTranslationMap::~CIdTranslationMap();
    ::operator delete(self);
}
// Both ids have the same type, so swapping them compiles: the incoming id comes first and the
// local one second.
EXCHANGE_EXPORT void CIdTranslationMap_SetAt(CIdTranslationMap* self, const CVaultId* incoming, const CVaultId* local) {
    self->SetAt(*incoming, *local);
}

// ------------------------------------------------------------------ the kind list set

EXCHANGE_EXPORT CKindListSet* CKindListSet_Construct(void* self, CDalDatabase* database, int kind) {
    // The kind picks the first list, which is made right away. Built with KIND_GROUP, the set
    // answers a group list at once and null for the contact list.
    return ::new (self) CKindListSet(database, kind);
}
// For sets built in the caller's own room. Use the Delete entry instead when the room came from
// operator new, and never both on one object.
EXCHANGE_EXPORT void CKindListSet_Destruct(CKindListSet* self) { self->~CKindListSet(); }
EXCHANGE_EXPORT void CKindListSet_Delete(CKindListSet* self) { delete self; }
// Makes the list the first time its kind is chosen and answers the held one after that. Starting
// from KIND_GROUP, choosing KIND_CONTACT makes the contact list, 99 answers that same list, and
// KIND_GROUP answers the first group list again.
EXCHANGE_EXPORT CDalRecordList* CKindListSet_Select(CKindListSet* self, int kind) { return self->Select(kind); }
// This and the four getters below only look: they answer null until the kind has been selected, or
// given to the constructor, and do not make the list themselves.
EXCHANGE_EXPORT CContactList* CKindListSet_GetContactList(const CKindListSet* self) { return self->GetContactList(); }
EXCHANGE_EXPORT CGroupList* CKindListSet_GetGroupList(const CKindListSet* self) { return self->GetGroupList(); }
EXCHANGE_EXPORT CHistoryList* CKindListSet_GetHistoryList(const CKindListSet* self) { return self->GetHistoryList(); }
EXCHANGE_EXPORT CEmailList* CKindListSet_GetEmailList(const CKindListSet* self) { return self->GetEmailList(); }
EXCHANGE_EXPORT CActivityList* CKindListSet_GetActivityList(const CKindListSet* self) {
    return self->GetActivityList();
}
// Returning *self runs the set's conversion to CDalRecordList*, so the caller gets the current
// list and not a copy of the set. The result changes with each Select that switches the kind.
EXCHANGE_EXPORT CDalRecordList* CKindListSet_ToList(const CKindListSet* self) { return *self; }
EXCHANGE_EXPORT void CKindRecordSet_Delete(CKindRecordSet* self) { delete self; }
// The same trick as for the list set: the conversion operator yields the record pointer. For a set
// made with KIND_CONTACT it is the contact record, seen as its base class.
EXCHANGE_EXPORT CDalRecord* CKindRecordSet_ToRecord(const CKindRecordSet* self) { return *self; }
EXCHANGE_EXPORT CDalRecord* CKindRecordSet_GetCurrent(const CKindRecordSet* self) { return self->GetCurrent(); }

// ------------------------------------------------------------------ the database copier

EXCHANGE_EXPORT CDatabaseCopier* CDatabaseCopier_Construct(void* self, CDalDatabase* source) {
    // Takes the source database only; the target arrives later through Attach. The working order
    // is construct, Attach, SetDefaultOwner if wanted, Finish, and then Destruct or Delete
    // depending on where the room came from.
    return ::new (self) CDatabaseCopier(source);
}
EXCHANGE_EXPORT void CDatabaseCopier_Destruct(CDatabaseCopier* self) { self->~CDatabaseCopier(); }
EXCHANGE_EXPORT void CDatabaseCopier_Delete(CDatabaseCopier* self) { delete self; }
// Answers FALSE for a null target, and the copier can still be attached to a real one afterwards.
// After a successful attach the copier has a session.
EXCHANGE_EXPORT BOOL CDatabaseCopier_Attach(CDatabaseCopier* self, CDalDatabase* target, int mergeMode) {
    return self->Attach(target, mergeMode);
}
// Closes the target database when one is attached. Before an attach there is nothing to finish and
// it still answers 0, so the result does not tell the two cases apart.
EXCHANGE_EXPORT int CDatabaseCopier_Finish(CDatabaseCopier* self) { return self->Finish(); }
// Despite its name the last parameter is forwarded to AddUserFor, so the caller's value does reach
// the copier.
EXCHANGE_EXPORT void CDatabaseCopier_AddUserFor(CDatabaseCopier* self, const CVaultId* contactId, int unused) {
    self->AddUserFor(*contactId, unused);
}
EXCHANGE_EXPORT int CDatabaseCopier_AddOwnerUser(CDatabaseCopier* self) { return self->AddOwnerUser(); }
// The owner is held by way of the session, so a call before Attach has no effect: GetDefaultOwner
// keeps its earlier value. Attach first, then set the owner.
EXCHANGE_EXPORT void CDatabaseCopier_SetDefaultOwner(CDatabaseCopier* self, const CVaultId* id) {
    self->SetDefaultOwner(*id);
}
// The default bodies of the two slots, whatever a derived class puts there.
EXCHANGE_EXPORT void CDatabaseCopier_PrepareUserContact(CDatabaseCopier* self, CContactRecord* record) {
    // The qualified call matters for overrides that come back here for the default behaviour: a
    // virtual call would land in the override again and recurse without end. The default body
    // writes the module's user text into the contact name, so the record should be in edit.
    self->CDatabaseCopier::PrepareUserContact(*record);
}
// The default answers 0 and leaves the caller's name untouched, so a caller must not expect it to
// clear the string. Both strings are dereferenced and have to exist.
EXCHANGE_EXPORT int CDatabaseCopier_GetUserLogin(CDatabaseCopier* self, CString* name, CString* password) {
    return self->CDatabaseCopier::GetUserLogin(*name, *password);
}

// ------------------------------------------------------------------ sync sender and packet reader settings

EXCHANGE_EXPORT void CSyncSender_SetMode(CSyncSender* self, int mode) { self->SetMode(mode); }
// The sender's histories and activities switches sit at 645 and 611, right beside the packet
// reader's at 644 and 610. A slip of one in the ordinal therefore reaches a function with the same
// signature but made for another class.
EXCHANGE_EXPORT void CSyncSender_SetSendHistories(CSyncSender* self, int on) { self->SetSendHistories(on); }
EXCHANGE_EXPORT void CSyncSender_SetSendActivities(CSyncSender* self, int on) { self->SetSendActivities(on); }
EXCHANGE_EXPORT void CSyncSender_SetSendPrivate(CSyncSender* self, int on) { self->SetSendPrivate(on); }
EXCHANGE_EXPORT int CSyncSender_GetSendPrivate(const CSyncSender* self) { return self->GetSendPrivate(); }
EXCHANGE_EXPORT void CSyncSender_SetSince(CSyncSender* self, uint32_t stamp) { self->SetSince(stamp); }
EXCHANGE_EXPORT void CSyncSender_ClearSince(CSyncSender* self) { self->ClearSince(); }
// Takes no value, unlike the setters above, so a caller cannot pass an off state through it.
EXCHANGE_EXPORT void CSyncSender_SetReceiving(CSyncSender* self) { self->SetReceiving(); }
// The base's bodies, whatever a derived sender puts in the slots.
EXCHANGE_EXPORT int CSyncSender_BeginPacket(CSyncSender* self, CDalUser* user, const CSyncPacketHeader* state) {
    // The qualifier lets a derived sender's override reach the base body without calling itself.
    // The user goes on as a pointer, so a null arrives in the member as it is, but the header is
    // dereferenced here and must exist.
    return self->CSyncSender::BeginPacket(user, *state);
}
EXCHANGE_EXPORT int CSyncSender_EndPacket(CSyncSender* self) { return self->CSyncSender::EndPacket(); }
EXCHANGE_EXPORT int CSyncPacketReader_GetResult(const CSyncPacketReader* self) { return self->GetResult(); }
EXCHANGE_EXPORT void CSyncPacketReader_SetNewSender(CSyncPacketReader* self) { self->SetNewSender(); }
// Served under two ordinals, 261 and 265, so a change here shows through both.
EXCHANGE_EXPORT int CSyncPacketReader_NeedsDecision(const CSyncPacketReader* self) { return self->NeedsDecision(); }

// ------------------------------------------------------------------ the sync state and the definitions mode

EXCHANGE_EXPORT CExchangeSyncState* CExchangeSyncState_Construct(void* self) {
    return ::new (self) CExchangeSyncState();
}
// Builds a new state in raw room, while the Assign entry below needs a self that is already
// constructed. Copying onto a live state would skip its destructor, and assigning to raw room
// would work on garbage.
EXCHANGE_EXPORT CExchangeSyncState* CExchangeSyncState_Copy(void* self, const CExchangeSyncState* other) {
    return ::new (self) CExchangeSyncState(*other);
}
EXCHANGE_EXPORT CExchangeSyncState* CExchangeSyncState_Assign(CExchangeSyncState* self,
                                                              const CExchangeSyncState* other) {
    return &(*self = *other);
}
EXCHANGE_EXPORT void CExchangeSyncState_Destruct(CExchangeSyncState* self) { self->~CExchangeSyncState(); }
// A delete expression, so it runs the destructor and frees the memory; null is harmless here, as
// the language defines it. The state must have been built in memory from operator new.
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
// The two sides are not declared interchangeable: self is the state being asked and other the one
// it is compared with. Other is dereferenced, so it must not be null.
EXCHANGE_EXPORT BOOL CExchangeSyncState_IsPartnerOf(const CExchangeSyncState* self, const CExchangeSyncState* other) {
    return self->IsPartnerOf(*other);
}
// The flag word belongs to the caller and is changed in place through the pointer. The matching
// getter takes the word by value, since it only reads it.
EXCHANGE_EXPORT void Exchange_SetDefinitionsMode(int32_t* flags, int mode) { SetDefinitionsMode(*flags, mode); }
EXCHANGE_EXPORT int Exchange_GetDefinitionsMode(int32_t flags) { return GetDefinitionsMode(flags); }
// Answers its own object.
EXCHANGE_EXPORT void* Exchange_Identity(void* self) { return self; }

// ------------------------------------------------------------------ the record field source, the direct sessions and
// the pair enumerator

EXCHANGE_EXPORT CDalRecordSource* CRecordFieldSource_Construct(void* self, CDalRecord* record) {
    // The source refers to the caller's record and does not copy it, so the record has to outlive
    // the source and every copy made from it.
    return ::new (self) CDalRecordSource(record);
}
EXCHANGE_EXPORT CDalRecordSource* CRecordFieldSource_Copy(void* self, const CDalRecordSource* other) {
    return ::new (self) CDalRecordSource(*other);
}
// Ends the source only. The record it reads from stays alive and remains the caller's to end.
EXCHANGE_EXPORT void CRecordFieldSource_Destruct(CDalRecordSource* self) {
    self->CDalRecordSource::~CDalRecordSource();
}
// Naming the class fixes the body to CDalRecordSource's own, so a derived source can use this
// entry as its fallback. The result needs care: success is 0 or more here, while GetId signals it
// with a non-zero value.
EXCHANGE_EXPORT int CRecordFieldSource_GetValue(CDalRecordSource* self, int32_t fieldId, CVaultValue* out) {
    return self->CDalRecordSource::GetValue(fieldId, *out);
}
// The output is a long, whose width depends on the platform. Where long has 8 bytes, passing the
// address of an int32_t would let the write run past it.
EXCHANGE_EXPORT int CRecordFieldSource_GetInt(CDalRecordSource* self, int32_t fieldId, long* out) {
    return self->CDalRecordSource::GetInt(fieldId, *out);
}
EXCHANGE_EXPORT int CRecordFieldSource_GetId(CDalRecordSource* self, int32_t fieldId, CVaultId* out) {
    return self->CDalRecordSource::GetId(fieldId, *out);
}
// Reads from the record behind self and writes to the record passed in. The two field ids have the
// same type and stand on either side of that record, source first, so swapping them compiles.
EXCHANGE_EXPORT int CRecordFieldSource_CopyField(CDalRecordSource* self, int32_t sourceFieldId, CDalRecord* record,
                                                 int32_t targetFieldId) {
    return self->CDalRecordSource::CopyField(sourceFieldId, *record, targetFieldId);
}
// The database given here is the receiving one; each transfer call names its source separately.
// The callback may be null.
EXCHANGE_EXPORT CLocalScanSession* CDirectSession_Construct(void* self, CDalDatabase* database,
                                                            CReceiveCallback* callback) {
    return ::new (self) CLocalScanSession(database, callback);
}
EXCHANGE_EXPORT void CDirectSession_ConfigureSender(const CLocalScanSession* self, CChangeScanner* sender) {
    // The session is const and the scanner is not, so the settings flow from the session into the
    // scanner.
    self->ConfigureSender(*sender);
}
EXCHANGE_EXPORT int CDirectSession_TransferAll(CLocalScanSession* self, CDalDatabase* source) {
    return self->TransferAll(source);
}
// Answers 0 for a null source and 1 when the contacts came across, and they keep their ids in the
// receiving database. The session's EndReceive is called after the last transfer and before the
// session is ended.
EXCHANGE_EXPORT int CDirectSession_TransferContacts(CLocalScanSession* self, CDalDatabase* source) {
    return self->TransferContacts(source);
}
EXCHANGE_EXPORT int CDirectSession_TransferGroups(CLocalScanSession* self, CDalDatabase* source) {
    return self->TransferGroups(source);
}
// Both databases are bound at construction, source before target. They have the same type, so
// swapping them compiles and turns the direction round. The direct session above differs in that
// it learns its source with each transfer.
EXCHANGE_EXPORT CDatabaseTransferSession* CDirectLink_Construct(void* self, CDalDatabase* source, CDalDatabase* target,
                                                                CReceiveCallback* callback) {
    return ::new (self) CDatabaseTransferSession(source, target, callback);
}
EXCHANGE_EXPORT void CDirectLink_Destruct(CDatabaseTransferSession* self) {
    self->CDatabaseTransferSession::~CDatabaseTransferSession();
}
EXCHANGE_EXPORT int CDirectLink_SetRules(CDatabaseTransferSession* self, int kind, int conflictRule,
                                         int unmatchedRule) {
    // The rules end up as options of the link's scanner. For KIND_ACTIVITY the rules 0 and 2 give
    // SCAN_ACTIVITIES the value 1, while 2 and 2 give 0; the answer is 1 in both cases, so it does
    // not say whether scanning is on.
    return self->CDatabaseTransferSession::SetRules(kind, conflictRule, unmatchedRule);
}
EXCHANGE_EXPORT CPairEnumerator* CPairEnumerator_Construct(void* self) { return ::new (self) CPairEnumerator(); }
EXCHANGE_EXPORT CPairEnumerator* CPairEnumerator_Copy(void* self, const CPairEnumerator* other) {
    return ::new (self) CPairEnumerator(*other);
}
// Self must already hold a constructed enumerator; for raw room use the Copy entry above.
EXCHANGE_EXPORT CPairEnumerator* CPairEnumerator_Assign(CPairEnumerator* self, const CPairEnumerator* other) {
    return &(*self = *other);
}
EXCHANGE_EXPORT void CPairEnumerator_Destruct(CPairEnumerator* self) { self->CPairEnumerator::~CPairEnumerator(); }
// Ends the enumerator in the same two steps as the id map, so it too needs memory from the global
// operator new and does not accept null.
EXCHANGE_EXPORT void CPairEnumerator_Delete(CPairEnumerator* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CPairEnumerator::~CPairEnumerator();
    ::operator delete(self);
}
// The base's bodies of the slots, whatever a derived enumerator puts there.
EXCHANGE_EXPORT int CPairEnumerator_Start(CPairEnumerator* self, const char* text, int value) {
    // The qualifier fixes only this outer call: virtual calls that Start itself makes still reach
    // a derived class. The function is served at both 618 and 625.
    return self->CPairEnumerator::Start(text, value);
}
EXCHANGE_EXPORT BOOL CPairEnumerator_Next(CPairEnumerator* self, void* context, CPairEnumerator::Callback callback) {
    // The context is handed on without being looked at here, so its meaning is a matter between
    // the caller and its callback.
    return self->CPairEnumerator::Next(context, callback);
}
EXCHANGE_EXPORT void CPairEnumerator_Rewind(CPairEnumerator* self) { self->CPairEnumerator::Rewind(); }
// Key and value are both dereferenced, so a caller interested in only one still has to supply two
// strings. Served at both 321 and 400.
EXCHANGE_EXPORT BOOL CPairEnumerator_Fetch(CPairEnumerator* self, CString* key, CString* value) {
    return self->CPairEnumerator::Fetch(*key, *value);
}
// Has the same parameters as Start but runs the base hook alone, so an override can call it
// without starting again.
EXCHANGE_EXPORT int CPairEnumerator_OnStart(CPairEnumerator* self, const char* text, int value) {
    return self->CPairEnumerator::OnStart(text, value);
}

// ------------------------------------------------------------------ the data source session

EXCHANGE_EXPORT CSourceSession* CSourceSession_Construct(void* self, CDalDatabase* database) {
    return ::new (self) CSourceSession(database);
}
// Makes a session without a database. StartOn accepts a database as an argument, whereas Start
// takes only the number.
EXCHANGE_EXPORT CSourceSession* CSourceSession_ConstructEmpty(void* self) { return ::new (self) CSourceSession(); }
EXCHANGE_EXPORT void CSourceSession_Destruct(CSourceSession* self) { self->CSourceSession::~CSourceSession(); }
// Like the other entries that free memory themselves, this suits only a session built in memory
// from the global operator new, whichever of the two constructors made it.
EXCHANGE_EXPORT void CSourceSession_Delete(CSourceSession* self) {
    // The object is of exactly this class (made through its construction entry).
    self->CSourceSession::~CSourceSession();
    ::operator delete(self);
}
EXCHANGE_EXPORT BOOL CSourceSession_AcceptsKind(const CSourceSession* self, int kind) {
    // Runs the base class's test even if a derived session overrides it, unlike the unqualified
    // calls in the entries that follow.
    return self->CSourceSession::AcceptsKind(kind);
}
EXCHANGE_EXPORT int CSourceSession_SelectSource(CSourceSession* self, int n) { return self->SelectSource(n); }
EXCHANGE_EXPORT int CSourceSession_Start(CSourceSession* self, int n) { return self->Start(n); }
EXCHANGE_EXPORT int CSourceSession_StartOn(CSourceSession* self, CDalDatabase* database, int n) {
    return self->StartOn(database, n);
}
EXCHANGE_EXPORT int CSourceSession_Close(CSourceSession* self) { return self->Close(); }
// The number in the name is not the ordinal. HasSrcOpt86 is served at 258, 87 at 260 and 91 at
// 497, so look the ordinal up in the table instead of deriving it.
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt86(const CSourceSession* self) { return self->HasSrcOpt86(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt87(const CSourceSession* self) { return self->HasSrcOpt87(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt91(const CSourceSession* self) { return self->HasSrcOpt91(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt92(const CSourceSession* self) { return self->HasSrcOpt92(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt93(const CSourceSession* self) { return self->HasSrcOpt93(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt94(const CSourceSession* self) { return self->HasSrcOpt94(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt95(const CSourceSession* self) { return self->HasSrcOpt95(); }
EXCHANGE_EXPORT int CSourceSession_HasSrcOpt96(const CSourceSession* self) { return self->HasSrcOpt96(); }
// The three restriction queries are not in numeric order in the table: 0 is at 266, 1 at 264 and 2
// at 270.
EXCHANGE_EXPORT int CSourceSession_AllowsRestriction0(const CSourceSession* self) { return self->AllowsRestriction0(); }
EXCHANGE_EXPORT int CSourceSession_AllowsRestriction1(const CSourceSession* self) { return self->AllowsRestriction1(); }
EXCHANGE_EXPORT int CSourceSession_AllowsRestriction2(const CSourceSession* self) { return self->AllowsRestriction2(); }
EXCHANGE_EXPORT int CSourceSession_IsSourceReady(const CSourceSession* self) { return self->IsSourceReady(); }
// A is served at 464 and B at 462, the reverse of what the letters suggest, and both take the same
// arguments, so a mix-up goes unnoticed by the compiler.
EXCHANGE_EXPORT void CSourceSession_SetSendOptionA(CSourceSession* self, int value) { self->SetSendOptionA(value); }
EXCHANGE_EXPORT void CSourceSession_SetSendOptionB(CSourceSession* self, int value) { self->SetSendOptionB(value); }
// The limits are passed on as pointers and not read here, so a null on either side reaches the
// session as it is. Lower comes before upper, and swapping them compiles.
EXCHANGE_EXPORT void CSourceSession_SetSendLimits(CSourceSession* self, const uint32_t* lower, const uint32_t* upper) {
    self->SetSendLimits(lower, upper);
}
EXCHANGE_EXPORT void CSourceSession_SetSourceValues(CSourceSession* self, const uint32_t* first,
                                                    const uint32_t* second) {
    self->SetSourceValues(first, second);
}
// The ordinals run against the names here as well: description 1 is at 600 and description 2 at
// 599.
EXCHANGE_EXPORT void CSourceSession_EnableFieldDescription1(CSourceSession* self) { self->EnableFieldDescription1(); }
EXCHANGE_EXPORT void CSourceSession_EnableFieldDescription2(CSourceSession* self) { self->EnableFieldDescription2(); }
EXCHANGE_EXPORT void CSourceSession_EnableDropDownDescription(CSourceSession* self) {
    self->EnableDropDownDescription();
}
EXCHANGE_EXPORT void CSourceSession_GetSourceFieldIds(const CSourceSession* self, CVaultFieldList* out) {
    self->GetSourceFieldIds(*out);
}
// Served at both 376 and 404. The name goes into the caller's string, and the int result is the
// member's own.
EXCHANGE_EXPORT int CSourceSession_GetSourceFieldName(const CSourceSession* self, int32_t id, CString* out) {
    return self->GetSourceFieldName(id, *out);
}
// The session is const here, so building the map only fills the caller's array. Putting pairs into
// the session is the separate job of SetContactFieldMap.
EXCHANGE_EXPORT int CSourceSession_BuildContactFieldMap(const CSourceSession* self, CFieldPairArray* out) {
    return self->BuildContactFieldMap(*out);
}
// Takes a session that is not const, unlike GetSourceFieldIds, so it cannot be called on one that
// is held as const.
EXCHANGE_EXPORT void CSourceSession_GetMappedFieldIds(CSourceSession* self, int kind, CVaultFieldList* out) {
    self->GetMappedFieldIds(kind, *out);
}
EXCHANGE_EXPORT void CSourceSession_SetContactFieldMap(CSourceSession* self, const CFieldPairArray* pairs) {
    self->SetContactFieldMap(*pairs);
}
EXCHANGE_EXPORT int CSourceSession_ReadFromSource(CSourceSession* self) { return self->ReadFromSource(); }
// The list is dereferenced and must exist. RunTransfers below passes its list on as a pointer
// instead, so there a null reaches the session.
EXCHANGE_EXPORT int CSourceSession_WriteToSource(CSourceSession* self, CContactList* list) {
    return self->WriteToSource(*list);
}
EXCHANGE_EXPORT int CSourceSession_RunTransfers(CSourceSession* self, CContactList* list, int flags) {
    return self->RunTransfers(list, flags);
}
// The group is named by the text of its id and not by a CVaultId, so a caller holding an id object
// has to pass its text.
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
// Self is declared as CExchangeFileReader although the name says otherwise, so the call relies on
// nothing beyond that class.
EXCHANGE_EXPORT int CMergeFileReader_BuildFieldMap(const CExchangeFileReader* self, int kind, CFieldPairArray* out) {
    return self->BuildFieldMap(kind, *out);  // what 486 does
}

// ------------------------------------------------------------------ the table

namespace {

// Builds one row from the ordinal, the function's name as text and its address: ENTRY(9,
// CKindListSet_Construct) gives 9, "CKindListSet_Construct" and the pointer. The cast to FARPROC
// drops the signature, so changing a wrapper's parameters still compiles while callers go on using
// the old ones. Callers depend on the ordinals, so keep existing numbers and insert new rows in
// ascending order.
#define ENTRY(ordinal, function) \
    { ordinal, #function, reinterpret_cast<FARPROC>(&function) }

// clang-format off
const Win32ExportEntry kSyncExports[] = {
    ENTRY(9, CKindListSet_Construct),
    ENTRY(11, CIdTranslationMap_Construct),
    ENTRY(17, CDatabaseCopier_Construct),
    ENTRY(23, CPairEnumerator_Copy),
    ENTRY(24, CPairEnumerator_Construct),
    ENTRY(28, CSourceSession_Construct),
    ENTRY(30, CSourceSession_ConstructEmpty),
    ENTRY(31, CDirectSession_Construct),
    ENTRY(35, CDirectLink_Construct),
    ENTRY(69, CExchangeSyncState_Copy),
    ENTRY(70, CExchangeSyncState_Construct),
    ENTRY(76, CRecordFieldSource_Construct),
    ENTRY(77, CRecordFieldSource_Copy),
    ENTRY(83, CKindListSet_Destruct),
    ENTRY(85, CIdTranslationMap_Destruct),
    ENTRY(88, CDatabaseCopier_Destruct),
    ENTRY(90, CPairEnumerator_Destruct),
    ENTRY(93, CSourceSession_Destruct),
    ENTRY(96, CDirectLink_Destruct),
    ENTRY(109, CExchangeSyncState_Destruct),
    ENTRY(112, CRecordFieldSource_Destruct),
    ENTRY(118, CPairEnumerator_Assign),
    ENTRY(129, CExchangeSyncState_Assign),
    ENTRY(130, CRecordSource_Assign),
    ENTRY(132, CKindListSet_ToList),
    ENTRY(133, CKindRecordSet_ToRecord),
    ENTRY(134, CRecordSource_ToId),
    ENTRY(211, CKindListSet_Delete),
    ENTRY(212, CKindRecordSet_Delete),
    ENTRY(213, CIdTranslationMap_Delete),
    ENTRY(216, CDatabaseCopier_Delete),
    ENTRY(218, CPairEnumerator_Delete),
    ENTRY(221, CSourceSession_Delete),
    ENTRY(237, CExchangeSyncState_Delete),
    ENTRY(254, CPairEnumerator_Rewind),
    ENTRY(257, CSyncSender_BeginPacket),
    ENTRY(258, CSourceSession_HasSrcOpt86),
    ENTRY(260, CSourceSession_HasSrcOpt87),
    ENTRY(261, CSyncPacketReader_NeedsDecision),
    ENTRY(264, CSourceSession_AllowsRestriction1),
    ENTRY(265, CSyncPacketReader_NeedsDecision),
    ENTRY(266, CSourceSession_AllowsRestriction0),
    ENTRY(267, CSourceSession_HasSrcOpt95),
    ENTRY(268, CSourceSession_HasSrcOpt94),
    ENTRY(269, CSourceSession_HasSrcOpt96),
    ENTRY(270, CSourceSession_AllowsRestriction2),
    ENTRY(292, CDatabaseCopier_Finish),
    ENTRY(295, CSourceSession_Close),
    ENTRY(303, CRecordFieldSource_CopyField),
    ENTRY(307, CDatabaseCopier_Attach),
    ENTRY(312, CDatabaseCopier_AddUserFor),
    ENTRY(313, CDatabaseCopier_AddOwnerUser),
    ENTRY(318, CSourceSession_IsSourceReady),
    ENTRY(319, CMergeFileReader_SetReassigning),
    ENTRY(321, CPairEnumerator_Fetch),
    ENTRY(328, CSyncSender_EndPacket),
    ENTRY(330, CSourceSession_WriteToSource),
    ENTRY(337, CDatabaseCopier_PrepareUserContact),
    ENTRY(338, CDatabaseCopier_GetUserLogin),
    ENTRY(348, CKindListSet_GetActivityList),
    ENTRY(349, CKindRecordSet_GetCurrent),
    ENTRY(351, CKindListSet_GetContactList),
    ENTRY(361, CKindListSet_GetEmailList),
    ENTRY(368, CRecordSource_GetValueAs),
    ENTRY(369, CRecordSource_GetFieldText),
    ENTRY(370, CRecordFieldSource_GetId),
    ENTRY(371, CRecordFieldSource_GetInt),
    ENTRY(372, CRecordFieldSource_GetValue),
    ENTRY(376, CSourceSession_GetSourceFieldName),
    ENTRY(382, CSourceSession_GetSourceFieldIds),
    ENTRY(388, CKindListSet_GetGroupList),
    ENTRY(393, Exchange_Identity),
    ENTRY(400, CPairEnumerator_Fetch),
    ENTRY(404, CSourceSession_GetSourceFieldName),
    ENTRY(409, CKindListSet_GetHistoryList),
    ENTRY(424, CSyncSender_GetSendPrivate),
    ENTRY(427, Exchange_GetDefinitionsMode),
    ENTRY(431, CSyncPacketReader_GetResult),
    ENTRY(438, CRecordSource_GetOwnId),
    ENTRY(439, CRecordSource_ReadId),
    ENTRY(444, CSourceSession_HasSrcOpt92),
    ENTRY(449, CSourceSession_ReadFromSource),
    ENTRY(457, CSyncPacketReader_SetNewSender),
    ENTRY(458, CExchangeSyncState_IsPartnerOf),
    ENTRY(459, CExchangeSyncState_SameId),
    ENTRY(460, CExchangeSyncState_HasId),
    ENTRY(462, CSourceSession_SetSendOptionB),
    ENTRY(464, CSourceSession_SetSendOptionA),
    ENTRY(466, CSourceSession_RunTransfers),
    ENTRY(467, CSourceSession_SyncGroup),
    ENTRY(473, CExchangeSyncState_Load),
    ENTRY(485, CMergeFileReader_BuildFieldMap),
    ENTRY(490, CSourceSession_BuildContactFieldMap),
    ENTRY(491, CSourceSession_GetMappedFieldIds),
    ENTRY(494, CDirectSession_TransferAll),
    ENTRY(495, CDirectSession_TransferContacts),
    ENTRY(496, CDirectSession_TransferGroups),
    ENTRY(497, CSourceSession_HasSrcOpt91),
    ENTRY(498, CSourceSession_HasSrcOpt93),
    ENTRY(515, CSourceSession_Start),
    ENTRY(516, CSourceSession_StartOn),
    ENTRY(574, CPairEnumerator_Next),
    ENTRY(578, CExchangeSyncState_Save),
    ENTRY(585, CSourceSession_AcceptsKind),
    ENTRY(599, CSourceSession_EnableFieldDescription2),
    ENTRY(600, CSourceSession_EnableFieldDescription1),
    ENTRY(601, CSourceSession_EnableDropDownDescription),
    ENTRY(610, CSyncPacketReader_SetReceiveActivities),
    ENTRY(611, CSyncSender_SetSendActivities),
    ENTRY(613, CIdTranslationMap_SetAt),
    ENTRY(618, CPairEnumerator_Start),
    ENTRY(619, CPairEnumerator_OnStart),
    ENTRY(623, CSyncSender_SetMode),
    ENTRY(624, CSourceSession_SetSendLimits),
    ENTRY(625, CPairEnumerator_Start),
    ENTRY(626, CSourceSession_SetContactFieldMap),
    ENTRY(636, CSourceSession_SetSourceValues),
    ENTRY(642, CDatabaseCopier_SetDefaultOwner),
    ENTRY(643, CExchangeSyncState_Reset),
    ENTRY(644, CSyncPacketReader_SetReceiveHistories),
    ENTRY(645, CSyncSender_SetSendHistories),
    ENTRY(647, CDirectLink_SetRules),
    ENTRY(656, CSyncSender_SetSendPrivate),
    ENTRY(660, CDirectSession_ConfigureSender),
    ENTRY(661, CSyncSender_SetReceiving),
    ENTRY(666, Exchange_SetDefinitionsMode),
    ENTRY(671, CKindListSet_Select),
    ENTRY(674, CSourceSession_SelectSource),
    ENTRY(685, CSyncSender_ClearSince),
    ENTRY(686, CSyncSender_SetSince),
};
// clang-format on

}  // namespace

// Count must not be null, as it is written without a check. The size is taken from the array
// itself, so a row added to the table is counted without further changes.
const Win32ExportEntry* ExchangeSyncOrdinals(size_t* count) {
    *count = std::size(kSyncExports);
    // The table is static, so the pointer stays valid while the module is loaded and the caller
    // must not free it.
    return kSyncExports;
}
