// The database object: construction and destruction, the small interface
// operations, and what the schemas, the lock manager, the user list and the
// shared status record reach through it.
#include "driver/database.h"

#include <new>
#include <string>

#include "outside/vault/vault_value.h"
#include "store/collation.h"
#include "store/resource.h"
#include "store/status.h"
#include "store/table_layout.h"

// Joins the parts of one database through m_services, a set of pointers that the constructor fills
// and the destructor clears in step with the objects behind them. The parts work through those
// pointers, and requests that need the database object itself come back through the services'
// hooks. The definition file is found by changing the extension of m_path; code that rewrites or
// probes it lets go of the object's own handle first and then reopens it. Schemas, data slots and
// index slots share one table index.
const char* const g_dbfRelationTagNames[DBF_RELATION_TAGS] = {
    "01GRP_CONT", "02CONT_GRP", "03CONT_ACT", "04ACT_CONT", "05GRP_ACT", "06ACT_GRP", "07ALARM1", "08ALARM2",
};

// Members are built in the order of their declaration, so m_services exists before the user list
// and write batch that receive it, and the blob store before the keyed values. The lambda reads
// m_nState, which is declared after m_keyedValues, so it may only be called once construction has
// passed that member.
CDbfDatabase::CDbfDatabase(CVaultHost* host)
    : m_pHost(host),
      m_services(*this),
      m_keyedValues(m_blobStore, [this] { return IsInDefinitionEdit(); }),
      m_userList(m_services),
      m_currentUser(m_userList),
      m_writeBatch(&m_services) {
    m_header.m_nLocale = GetUserDefaultLCID();
    // These pointers are set before the allocations below, because the lock manager already uses
    // the services while it is being built.
    m_services.host = m_pHost;
    m_services.blobStore = &m_blobStore;
    m_services.userList = &m_userList;
    m_services.currentUser = &m_currentUser;
    m_services.tableFiles = &m_tableFiles;
    m_services.databasePath = &m_path;
    m_services.stateWord = &m_nState;
    m_services.bulkUpdateFlags = &m_nBulkFlags;
    m_services.privateRecordMap = &m_privateRecords;
    m_services.writeBatch = &m_writeBatch;
    // A failed allocation throws nothing here: the owner stays null, and the services receive the
    // same null.
    m_pLookupCache.reset(new (std::nothrow) CDbfLookupCache(this));
    m_services.lookupCache = m_pLookupCache.get();
    m_pProgress.reset(new (std::nothrow) CProgressReporter(host));
    m_services.progress = m_pProgress.get();
    m_pLockManager.reset(new (std::nothrow) CLockManager(m_services));
    m_services.lockManager = m_pLockManager.get();
    // The durable setting covers the tables too: the journal reaches the disk
    // before a record operation changes them, and they reach it before the
    // journal lets the operation go.
    m_engine.settings().journal_sync = m_blobStore.IsDurable();
    m_pLog.reset(new (std::nothrow) CTransactionLog(m_engine));
    m_services.changeLog = m_pLog.get();
    for (int i = 0; i < DBF_TABLE_COUNT; ++i) {
        m_pSchemas[i].reset(new (std::nothrow) CDbfSchema(&m_services, i));
        // The slots are registered by address while still empty, so files opened or reopened later
        // appear in them without a new registration.
        m_tableFiles.SetTable(i, m_pSchemas[i].get(), &m_dataFiles[i], &m_indexFiles[i]);
    }
    for (int i = 0; i < DBF_TABLE_LIST_COUNT; ++i) m_tableFiles.SetTableList(i, &m_tableLists[i]);
    m_tableFiles.SetRelationTags(&m_relationTags);
    SetEngineCollation(m_header.m_nLocale);
}

// Takes the parts down from users to owners: background lookups and pooled cursors first, then
// schemas, locks and log, then the files, and the engine last.
CDbfDatabase::~CDbfDatabase() {
    // The shared pointer is cleared before the object goes, so nothing that runs during the
    // teardown can reach a half-destroyed cache through it. The progress reporter, lock manager
    // and log follow the same order.
    m_services.lookupCache = nullptr;
    m_pLookupCache.reset();
    // The pooled cursors go back through ReleaseBatchCursor and were made on the schemas and table
    // slots, so this must come before either is freed.
    m_writeBatch.Release();
    // Only the pointers are dropped; the tags belong to the relation index file, which closes
    // further down.
    m_relationTags.clear();
    for (auto& schema : m_pSchemas) schema.reset();
    m_services.progress = nullptr;
    m_pProgress.reset();
    m_services.lockManager = nullptr;
    m_pLockManager.reset();
    m_services.changeLog = nullptr;
    m_pLog.reset();
    ResetSharedStatus(nullptr);
    // Abort closes the file without throwing, which a destructor needs.
    if (m_definitionFile.IsOpen()) m_definitionFile.Abort();
    if (m_hMarker1 != INVALID_HANDLE_VALUE) CloseHandle(m_hMarker1);
    if (m_hMarker2 != INVALID_HANDLE_VALUE) CloseHandle(m_hMarker2);
    for (int i = 0; i < DBF_TABLE_COUNT; ++i) {
        // Each index closes before its data file, and both before the engine context they were
        // opened in.
        m_indexFiles[i].reset();
        m_dataFiles[i].reset();
    }
    m_engine.Release();
}

CVaultDatabase* DbfNewDatabaseObject(CVaultHost* host) { return new (std::nothrow) CDbfDatabase(host); }

// Made anew for each use from the header, keyed values and schemas as they stand, with the schemas
// in table index order.
CDbfDefinitionFile CDbfDatabase::DefinitionFile() {
    CDbfSchema* schemas[DBF_TABLE_COUNT];
    for (int i = 0; i < DBF_TABLE_COUNT; ++i) schemas[i] = m_pSchemas[i].get();
    return CDbfDefinitionFile(m_header, m_keyedValues, schemas);
}

void CDbfDatabase::Serialize(CArchive& ar) { DefinitionFile().Serialize(ar); }

CBedrockPath CDbfDatabase::SiblingOf(const CBedrockPath& path, const char* extension) {
    // The extension is changed on a copy, so the caller's path, often m_path, stays as it is.
    CBedrockPath sibling(path);
    sibling.SetExtension(extension);
    return sibling;
}

CBedrockPath CDbfDatabase::SiblingPath(const char* extension) const { return SiblingOf(m_path, extension); }

bool CDbfDatabase::MayShowMessages() const { return m_pHost != nullptr && !m_pHost->MessagesOff(); }

// Uses the host without a check, so callers must make sure that MayShowMessages is true first.
// ShowNotice does that check itself.
int CDbfDatabase::Ask(UINT textId) {
    const CString text = DbfLoadString(textId);
    return m_pHost->ShowMessage(text, VAULT_MESSAGE_YES_NO);
}

void CDbfDatabase::ShowNotice(const CString& text) {
    if (MayShowMessages()) m_pHost->ShowMessage(text, VAULT_MESSAGE_WARNING);
}

BOOL CDbfDatabase::OpenDefinitionFile(CFileException* error) {
    // A file that is already open counts as success, and the error object is then left untouched.
    if (m_definitionFile.IsOpen()) return TRUE;
    const CBedrockPath path = SiblingPath(DBF_EXT_DEFINITION);
    return m_definitionFile.Open(path, CFile::modeRead | CFile::shareDenyWrite, error);
}

void CDbfDatabase::CloseDefinitionFile() {
    if (m_definitionFile.IsOpen()) m_definitionFile.Abort();
}

int CDbfDatabase::ReloadDefinition() {
    const CBedrockPath path = SiblingPath(DBF_EXT_DEFINITION);
    CBedrockBuffer image;
    // The whole image is read before Load starts, so a failed read leaves the header, values and
    // schemas unchanged. The last error is fetched at once, before another call can replace it.
    if (!BedrockReadFileToBuffer(path, image)) return MapWin32Error(GetLastError());
    return DefinitionFile().Load(image);
}

// ---------------------------------------------------------------- interface

CVaultHost* CDbfDatabase::SetHost(CVaultHost* host) {
    // A null host changes nothing, so passing null simply asks for the present one.
    CVaultHost* previous = m_pHost;
    if (host) {
        m_pHost = host;
        // The services and the progress reporter keep their own host pointers, which must change
        // together with m_pHost.
        m_services.host = host;
        if (m_pProgress) m_pProgress->SetHost(host);
    }
    return previous;
}

int CDbfDatabase::GetDatabaseInfo(void* buffer, int* length) { return m_keyedValues.GetDatabaseInfo(buffer, length); }

int CDbfDatabase::SetDatabaseInfo(const void* buffer, int length) {
    return m_keyedValues.SetDatabaseInfo(buffer, length);
}

int CDbfDatabase::GetValue(uint32_t key, CBedrockBuffer& value) { return m_keyedValues.GetValue(key, value); }

int CDbfDatabase::SetValue(uint32_t key, const CBedrockBuffer& value) { return m_keyedValues.SetValue(key, value); }

int CDbfDatabase::HasValue(uint32_t key) { return m_keyedValues.HasValue(key); }

int CDbfDatabase::GetSchema(int kind, CVaultSchema** schema) {
    const int table = TableIndexOfKind(kind);
    // The relation table is internal and is kept back by the upper bound. For it, or for a kind
    // without a table, the answer is still DAL_OK and *schema keeps its old value, so callers
    // should set it to null beforehand.
    if (schema && table >= 0 && table < DBF_TABLE_RELATION) *schema = m_pSchemas[table].get();
    return DAL_OK;
}

int CDbfDatabase::GetUserList(CVaultUserList** userList) {
    // The list is a member of the database: the caller borrows it and must not free it.
    if (userList) *userList = &m_userList;
    return DAL_OK;
}

int CDbfDatabase::GetTransactionLog(CVaultTransactionLog** log) {
    if (log) *log = m_pLog.get();
    return DAL_OK;
}

int CDbfDatabase::GetCapabilities(int32_t capabilities[VAULT_CAPABILITY_COUNT]) {
    // The array parameter is really a pointer, so the caller has to provide room for
    // VAULT_CAPABILITY_COUNT values.
    for (int i = 0; i < VAULT_CAPABILITY_COUNT; ++i) capabilities[i] = DBF_CAPABILITIES[i];
    return DAL_OK;
}

// ---------------------------------------------------------------- accessors

CDbfSchema* CDbfDatabase::GetTableSchema(int tableIndex) const {
    return tableIndex >= 0 && tableIndex < DBF_TABLE_COUNT ? m_pSchemas[tableIndex].get() : nullptr;
}

CDbfDataSlot* CDbfDatabase::GetDataSlot(int tableIndex) {
    return tableIndex >= 0 && tableIndex < DBF_TABLE_COUNT ? &m_dataFiles[tableIndex] : nullptr;
}

CDbfIndexSlot* CDbfDatabase::GetIndexSlot(int tableIndex) {
    return tableIndex >= 0 && tableIndex < DBF_TABLE_COUNT ? &m_indexFiles[tableIndex] : nullptr;
}

CDbfTableList* CDbfDatabase::GetTableList(int tableIndex) {
    return tableIndex >= 0 && tableIndex < DBF_TABLE_LIST_COUNT ? &m_tableLists[tableIndex] : nullptr;
}

int CDbfDatabase::GetCurrentUserName(CString& name) {
    name = m_currentUser.GetName();
    return DAL_OK;
}

bool CDbfDatabase::IsPrivateRecord(const char* id, int32_t recordNumber) const {
    return m_services.IsPrivateRecord(id, recordNumber);
}

void CDbfDatabase::AddPrivateRecord(const CVaultId& id, int32_t recordNumber) {
    m_services.AddPrivateRecord(id, recordNumber);
}

void CDbfDatabase::RemovePrivateRecord(const CVaultId& id) { m_services.RemovePrivateRecord(id); }

// Takes ownership of the record and frees the previous one; null just drops it. Changing m_pStatus
// directly would leave the services pointing at the freed record.
void CDbfDatabase::ResetSharedStatus(CSharedStatusRecord* status) {
    m_pStatus.reset(status);
    m_services.sharedStatus = m_pStatus.get();
}

// ---------------------------------------------------------------- services' hooks

int CDbfDatabaseServices::CanAddFieldValueKey() { return m_database.CanAddFieldValueKey(); }

int CDbfDatabaseServices::OnFieldValueKeyAdded(CDbfSchema& schema, int32_t fieldId) {
    return m_database.OnFieldValueKeyAdded(schema, fieldId);
}

int CDbfDatabaseServices::NewBatchCursor(CDbfCursor** cursor) { return m_database.NewBatchCursor(cursor); }

void CDbfDatabaseServices::ReleaseBatchCursor(CDbfCursor* cursor) { m_database.ReleaseBatchCursor(cursor); }

int CDbfDatabase::CanAddFieldValueKey() {
    // Every process that has the database open holds the definition file with
    // writes denied, so it can be written again only when no other one does.
    if (m_path.IsEmpty()) return DAL_OK;
    const bool wasOpen = m_definitionFile.IsOpen();
    // The object's own handle denies writing too, so the probe below would be refused because of
    // it and report the database as in use.
    CloseDefinitionFile();
    const CBedrockPath path = SiblingPath(DBF_EXT_DEFINITION);
    // Asks for write access without keeping it: a process that holds the file with writes denied
    // makes this fail with a sharing violation, which becomes DAL_IN_USE. A missing file or
    // another error is mapped as it is.
    HANDLE probe = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Fetched before CloseHandle or the reopening can change the last error.
    const DWORD error = probe == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    int status = DAL_OK;
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        status = DAL_IN_USE;
    else if (error != 0)
        status = MapWin32Error(error);
    // The order of the conditions matters: the file is reopened even when the probe failed, but a
    // failed reopening is reported only if there is no earlier status to keep.
    if (wasOpen && !OpenDefinitionFile() && status == DAL_OK) status = MapWin32Error(GetLastError());
    return status;
}

int CDbfDatabase::OnFieldValueKeyAdded(CDbfSchema&, int32_t) {
    // The new key's blob id lives only in the definition file: write it again,
    // letting go of our own read handle for the moment.
    if (m_path.IsEmpty()) return DAL_OK;
    const bool wasOpen = m_definitionFile.IsOpen();
    CloseDefinitionFile();
    const CBedrockPath path = SiblingPath(DBF_EXT_DEFINITION);
    // Writes the present state of the object, new key included. The read handle is taken again
    // afterwards even if this fails, and the write's status wins over that of the reopening.
    int status = DefinitionFile().Write(path);
    if (wasOpen && !OpenDefinitionFile() && status == DAL_OK) status = MapWin32Error(GetLastError());
    return status;
}

int CDbfDatabase::NewBatchCursor(CDbfCursor** cursor) {
    // The batch pools contact cursors that the cursor factory makes.
    if (cursor) *cursor = nullptr;
    CVaultContactCursor* made = nullptr;
    const int status = NewContactCursor(&made);
    // A factory that reports success but delivers no cursor is turned into DAL_NO_MEMORY, so
    // DAL_OK from this method means there is a cursor.
    if (status != DAL_OK || !made) return status != DAL_OK ? status : DAL_NO_MEMORY;
    *cursor = dynamic_cast<CDbfCursor*>(made);
    if (!*cursor) {
        // The cast gave null, so the cursor has to go back through the interface pointer it came
        // with, or it would be lost.
        ReleaseContactCursor(made);
        return DAL_ERROR;
    }
    return DAL_OK;
}

void CDbfDatabase::ReleaseBatchCursor(CDbfCursor* cursor) {
    // Casts back to the interface type that the factory handed out, the reverse of the cast in
    // NewBatchCursor.
    if (cursor) ReleaseContactCursor(dynamic_cast<CVaultContactCursor*>(cursor));
}
