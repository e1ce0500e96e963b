// The database object's lifecycle: create, open and close, and the steps they
// share with maintenance, repair and the definition rebuild (writing a file set,
// closing and reopening the table files, the marker files, the table test).
#include <algorithm>
#include <cstring>

#include "driver/database.h"
#include "driver/file_set_ops.h"
#include "store/collation.h"
#include "store/helpers.h"
#include "store/resource.h"
#include "store/status.h"
#include "store/strings.h"
#include "store/table_layout.h"

namespace {

// Progress texts of the table files, in table order.
const UINT kCreateTexts[DBF_TABLE_COUNT] = {IDS_DBF_CREATE_CONTACT, IDS_DBF_CREATE_ACTIVITY, IDS_DBF_CREATE_HISTORY,
                                            IDS_DBF_CREATE_EMAIL,   IDS_DBF_CREATE_GROUP,    IDS_DBF_CREATE_FINISH};
const UINT kOpenTexts[DBF_TABLE_COUNT] = {IDS_DBF_OPEN_CONTACT, IDS_DBF_OPEN_ACTIVITY, IDS_DBF_OPEN_HISTORY,
                                          IDS_DBF_OPEN_EMAIL,   IDS_DBF_OPEN_GROUP,    IDS_DBF_OPEN_FINISH};

// The statuses after which Open offers a repair.
bool IsRepairable(int status) {
    switch (status) {
        case DAL_OPEN_FAILED:
        case DAL_ERROR:
        case DAL_NO_MATCH:
        case DAL_FILE_ERROR:
        case DAL_NOT_DATA_FILE:
        case DAL_INDEX_ERROR:
        case DAL_BAD_NAME: return true;
        default: return false;
    }
}

// The characters the keys of a tag can hold when each of its key fields is
// an id, a stamp, a date or time or a number (as their key texts are
// written): the engine keeps such a tag in byte order where the collation
// ranks them so, and other tools seek it by text. Empty (any character)
// when a key field holds text.
std::string KeyAlphabet(CDbfSchema& schema, CDbfIndexDefinition& index) {
    static const char kDigits[] = "0123456789";
    std::string chars;
    for (int32_t id : index.KeyFields()) {
        if (id == 0) continue;
        CDbfFieldDefinition* field = schema.FindField(id);
        if (!field) return std::string();
        switch (field->GetType() & 0xFFFF) {
            case VAL_UNIQUE_ID: chars += std::string(kDigits) + "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; break;
            case VAL_DATETIME: chars += kDigits; break;
            case VAL_NUMERIC: chars += std::string(kDigits) + "-."; break;
            case VAL_TIMESTAMP:  // six characters of 32 to 95
                for (int c = 32; c < 96; ++c) chars += static_cast<char>(c);
                break;
            default: return std::string();
        }
    }
    return chars;
}

// A marker file that would not open: another process holds it (`held`), or
// the folder is missing, is a file or may not be used, which is no lock.
constexpr int kMarkerAttempts = 100;
constexpr DWORD kMarkerPauseMs = 10;

int MarkerFailure(DWORD error, int held) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return held;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return DAL_NOT_FOUND;
    return MapWin32Error(error);
}

}  // namespace

// ---------------------------------------------------------------- create

int CDbfDatabase::Create(const CBedrockPath& path) {
    xbase::Settings& settings = m_engine.settings();
    settings.refresh_without_clock_wait = false;
    settings.lock_attempts = 3;
    m_header.m_strVersion = DBF_VERSION_TEXT;
    m_header.m_nVersion = DDF_VERSION;
    m_path = path;

    if (!CheckDiskSpace(path, DISK_CHECK_BASE)) return DAL_DISK_FULL;

    ResetSchemas();
    m_nState |= DBF_STATE_CREATING;
    int status = BeginDefinitionEdit();
    if (status != DAL_OK) return status;

    if (m_pProgress->Start(0, 15, DbfLoadString(IDS_DBF_CREATE_START), 0, 0) != DAL_OK) return DAL_CANCELLED;

    m_header.m_nLocale = GetUserDefaultLCID();
    SetEngineCollation(m_header.m_nLocale);

    const int fits = CheckPathNameFits(SiblingPath(g_dbfDataExtensions[DBF_TABLE_CONTACT]));
    if (fits != 0) {
        CString text;
        const CString format = DbfLoadString(fits == 2 ? IDS_DBF_NOT_83_NAME : IDS_DBF_PATH_TOO_LONG);
        if (fits == 2)
            text.Format(static_cast<const char*>(format), static_cast<const char*>(path));
        else
            text.Format(static_cast<const char*>(format), static_cast<const char*>(path), static_cast<int>(MAX_PATH));
        ShowNotice(text);
        return DAL_CREATE_FAILED;
    }

    try {
        // Another process that has the database open holds .tl2.
        const CBedrockPath marker2 = SiblingPath(DBF_EXT_MARKER_2);
        HANDLE probe =
            CreateFile(marker2, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) ThrowUnlessOk(MarkerFailure(GetLastError(), DAL_LOCK_FAILED));
        CloseHandle(probe);

        ThrowUnlessOk(OpenSessionFiles());
        if (!m_pLockManager->GetRegistry().Open(path)) ThrowUnlessOk(DAL_CREATE_FAILED);

        if (m_pProgress->Step(1, DbfLoadString(IDS_DBF_CREATE_STEP)) != DAL_OK) return DAL_CANCELLED;

        const CBedrockPath blobPath = SiblingPath(DBF_EXT_BLOB);
        if (!m_blobStore.Create(blobPath)) ThrowUnlessOk(MapBlobError(m_blobStore.GetError()));
        m_blobStore.Close();
        if (!m_blobStore.Open(blobPath)) ThrowUnlessOk(MapBlobError(m_blobStore.GetError()));

        ThrowUnlessOk(m_keyedValues.Create());

        const LONG statusId = m_blobStore.Append(nullptr, 0);
        if (statusId == 0) ThrowUnlessOk(MapBlobError(m_blobStore.GetError()));
        m_header.m_nStatusRecordId = statusId;
        ResetSharedStatus(new CSharedStatusRecord(m_services, statusId));

        LONG listId = 0;
        ThrowUnlessOk(m_userList.Create(&listId));
        m_header.m_nUserListId = listId;

        CVaultFieldDescList list;
        static const int kKinds[DBF_TABLE_RELATION] = {1, 2, 4, 8, 16};
        for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
            list.RemoveAll();
            if (table == DBF_TABLE_RELATION)
                DbfBuildRelationFieldList(list);
            else if (m_pHost)
                m_pHost->GetDefaultFields(kKinds[table], list);
            else
                VaultFillDefaultFields(kKinds[table], list);
            int count = 0;
            const DbfTagDefinition* tags = GetTagTable(table, &count);
            ThrowUnlessOk(m_pSchemas[table]->BuildFromDescriptions(list, tags, count));
        }

        if (m_pHost && m_pHost->InitializeNewDatabase() == 0) ThrowUnlessOk(DAL_ERROR);
        ThrowUnlessOk(m_keyedValues.EndEdit(TRUE));
        for (auto& schema : m_pSchemas) ThrowUnlessOk(schema->CommitEdit());

        const CBedrockPath logData = SiblingPath(DBF_EXT_LOG_DATA);
        const CBedrockPath logIndex = SiblingPath(DBF_EXT_LOG_INDEX);
        if (!m_pLog->Create(logData, logIndex, LargestFieldCount())) ThrowUnlessOk(DAL_ERROR);
        m_pLog->Close();
        if (!m_pLog->Open(logData, logIndex)) ThrowUnlessOk(DAL_ERROR);

        ThrowUnlessOk(CreateFileSet(path, 1, 1));

        // Reloads what was just written and holds the definition file again.
        m_nDefinitionReadStatus = DAL_OK;
        EndDefinitionEdit(0);
        ThrowUnlessOk(m_nDefinitionReadStatus);

        ThrowUnlessOk(OpenRelationTags());

        m_nState &= ~DBF_STATE_CREATING;
        m_nState |= DBF_STATE_OPEN;
        m_engine.UnlockAll();
        return m_pProgress->Finish(DAL_OK);
    } catch (DALStatus thrown) {
        int failure = thrown;
        CloseSessionFiles();
        if (m_nState & DBF_STATE_CREATING) {
            // Everything this create opened is let go, so that its files can
            // go; a create that failed before writing its definition file
            // still takes back what it wrote. A definition file that another
            // process holds keeps the whole set.
            const CBedrockPath created(m_path);
            Close();
            // Clean-up after a failure: the failure is what is reported.
            (void)RemoveFileSet(created, true);
            m_nState &= ~DBF_STATE_CREATING;
        }
        if (failure == DAL_OPEN_FAILED || failure == DAL_ERROR) failure = DAL_CREATE_FAILED;
        return m_pProgress->Finish(failure);
    }
}

int CDbfDatabase::CreateFileSet(const CBedrockPath& path, int createTables, int withIndexes) {
    int status = DefinitionFile().Write(SiblingOf(path, DBF_EXT_DEFINITION));
    if (status != DAL_OK) return status;
    if (!createTables) return DAL_OK;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        if (m_pProgress->Step(2 + table, DbfLoadString(kCreateTexts[table])) != DAL_OK) return DAL_CANCELLED;
        const CBedrockPath data = SiblingOf(path, g_dbfDataExtensions[table]);
        // Without indexes no index file is made.
        const CBedrockPath index = withIndexes ? SiblingOf(path, g_dbfIndexExtensions[table]) : CBedrockPath();
        status = CreateTableFiles(*m_pSchemas[table], data, index, &m_dataFiles[table], &m_indexFiles[table]);
        if (status != DAL_OK) return status;
    }
    m_engine.FlushAll();
    return DAL_OK;
}

int CDbfDatabase::CreateTableFiles(CDbfSchema& schema, const char* dataPath, const char* indexPath,
                                   CDbfDataSlot* dataOut, CDbfIndexSlot* indexOut) {
    std::vector<xbase::FieldSpec> fields;
    std::vector<xbase::TagSpec> tags;
    int status = BuildEngineLists(schema, fields, tags);
    if (status != DAL_OK) return status;
    xbase::Settings& settings = m_engine.settings();
    if (dataPath && *dataPath) {
        if (indexOut) indexOut->reset();
        m_engine.ClearError();
        settings.protect_existing = false;
        *dataOut = xbase::DataFile::Create(m_engine, dataPath, fields);
        settings.protect_existing = true;
        if (m_engine.error() < 0) {
            dataOut->reset();
            return MapEngineError(m_engine.error());
        }
        if (!*dataOut) return DAL_ERROR;
        if ((*dataOut)->FieldCount() != static_cast<int>(fields.size())) return DAL_ERROR;
    }
    if (indexPath && *indexPath) {
        if (!*dataOut) return DAL_ERROR;
        m_engine.ClearError();
        settings.protect_existing = false;
        *indexOut = xbase::IndexFile::Create(**dataOut, indexPath, tags);
        settings.protect_existing = true;
        if (m_engine.error() < 0) {
            indexOut->reset();
            return MapEngineError(m_engine.error());
        }
        if (!*indexOut) return DAL_ERROR;
        (*indexOut)->Close();
        indexOut->reset();
        *indexOut = xbase::IndexFile::Open(**dataOut, indexPath);
        if (!*indexOut) return DAL_ERROR;
    }
    return DAL_OK;
}

int CDbfDatabase::BuildEngineLists(CDbfSchema& schema, std::vector<xbase::FieldSpec>& fields,
                                   std::vector<xbase::TagSpec>& tags) {
    fields.clear();
    tags.clear();
    CVaultFieldList ids;
    // Fills the list from the schema in memory: always DAL_OK.
    (void)schema.GetFieldIdsByPosition(ids);
    for (int32_t id : ids) {
        CDbfFieldDefinition* field = schema.FindField(id);
        if (!field) return DAL_BAD_DEFINITION;
        DbfEngineField engine;
        const int status = EngineFieldForType(field->GetType(), field->GetLength(), field->GetDecimals(), &engine);
        if (status != DAL_OK) return status;
        xbase::FieldSpec spec;
        spec.name = static_cast<const char*>(field->EngineName());
        spec.type = engine.type;
        spec.length = engine.length;
        spec.decimals = engine.decimals;
        fields.push_back(spec);
    }
    CVaultNumberList numbers;
    // Fills the list from the schema in memory: always DAL_OK.
    (void)schema.GetAllIndexNumbers(numbers);
    for (int32_t number : numbers) {
        CDbfIndexDefinition* index = schema.IndexAtSlot(number - 1);
        if (!index) return DAL_BAD_DEFINITION;
        xbase::TagSpec spec;
        spec.name = static_cast<const char*>(index->TagName());
        spec.key = static_cast<const char*>(index->KeyExpression());
        spec.filter = static_cast<const char*>(index->Filter());
        spec.alphabet = KeyAlphabet(schema, *index);
        tags.push_back(spec);
    }
    return DAL_OK;
}

int CDbfDatabase::LargestFieldCount() {
    CVaultFieldList contact, group;
    // Fills the list from the schema in memory: always DAL_OK.
    (void)m_pSchemas[DBF_TABLE_CONTACT]->GetFieldIdsByPosition(contact);
    (void)m_pSchemas[DBF_TABLE_GROUP]->GetFieldIdsByPosition(group);
    return std::max(contact.GetSize(), group.GetSize());
}

void CDbfDatabase::HandFieldMapsToLog() {
    for (auto [table, kind] : {std::pair{DBF_TABLE_CONTACT, 1}, std::pair{DBF_TABLE_GROUP, 2}}) {
        CVaultFieldList ids;
        // Fills the list from the schema in memory: always DAL_OK.
        (void)m_pSchemas[table]->GetFieldIdsByPosition(ids);
        m_pLog->SetFieldMap(kind, std::vector<int32_t>(ids.begin(), ids.end()));
    }
}

// ---------------------------------------------------------------- open

int CDbfDatabase::Open(const CBedrockPath& path) {
    xbase::Settings& settings = m_engine.settings();
    settings.refresh_without_clock_wait = false;
    settings.lock_attempts = 3;
    bool offered = false;
    for (;;) {
        int thrown = DAL_OK;
        try {
            return OpenAttempt(path);
        } catch (DALStatus status) {
            thrown = status;
        }
        if (m_nState & DBF_STATE_OPENING) {
            Close();
            m_nState &= ~DBF_STATE_OPENING;
        }
        // Only closes the progress display; the operation's own status is what is returned.
        (void)m_pProgress->Finish(thrown);
        if (thrown == DAL_INCOMPATIBLE || thrown == DAL_NOT_FOUND) return thrown;
        // The system's last error as the clean-up left it tells a file that
        // another process holds from a damaged one.
        const DALStatus system = MapWin32Error(GetLastError());
        if (system == DAL_ACCESS_DENIED || system == DAL_IN_USE) return system;
        if (offered || !MayShowMessages() || !IsRepairable(thrown)) return thrown;
        offered = true;
        if (thrown == DAL_NO_MATCH) {
            if (Ask(IDS_DBF_LOCALE_QUESTION) != VAULT_ANSWER_YES) return DAL_CANCELLED;
            if (ConvertLocale(path, GetUserDefaultLCID()) != DAL_OK) return DAL_OPEN_FAILED;
        } else {
            if (Ask(IDS_DBF_RESTORE_QUESTION) != VAULT_ANSWER_YES) return DAL_CANCELLED;
            const int restored = Restore(path);
            if (restored == DAL_CANCELLED) return DAL_CANCELLED;
            if (restored != DAL_OK) return DAL_OPEN_FAILED;
        }
        Close();
        m_nState &= ~DBF_STATE_OPENING;
    }
}

int CDbfDatabase::OpenAttempt(const CBedrockPath& path) {
    m_path = path;
    ResetSchemas();
    m_nState |= DBF_STATE_OPENING;
    const size_t journalNotes = m_engine.journals_set_aside().size();
    if (m_pProgress->Start(0, 9, DbfLoadString(IDS_DBF_OPEN_START), 0, 0) != DAL_OK) return DAL_CANCELLED;

    int status = OpenSessionFiles();
    if (status != DAL_OK) return status;
    // Without its definition file and its contact file a folder holds no
    // database, and nothing that a restore could mend.
    if (!DbfFileExists(SiblingPath(DBF_EXT_DEFINITION)) &&
        !DbfFileExists(SiblingPath(g_dbfDataExtensions[DBF_TABLE_CONTACT])))
        ThrowUnlessOk(DAL_NOT_FOUND);

    if (m_pProgress->Step(1, DbfLoadString(IDS_DBF_OPEN_STEP)) != DAL_OK) return DAL_CANCELLED;
    ThrowUnlessOk(OpenBlobStore(path));

    CFileException error;
    if (!OpenDefinitionFile(&error)) {
        if (error.m_lOsError == ERROR_SHARING_VIOLATION || error.m_lOsError == ERROR_LOCK_VIOLATION) {
            // The registry names the holder; it is not open yet at this step.
            CLockRegistry& registry = m_pLockManager->GetRegistry();
            // Only to name the holder in the host's message; the open fails either way.
            if (!registry.IsOpen()) (void)registry.Open(path);
            // The host is only told who holds the database; the operation fails either way.
            (void)m_pLockManager->ReportDatabaseLock();
            ThrowUnlessOk(DAL_DB_LOCKED);
        }
        ThrowUnlessOk(DAL_FILE_ERROR);
    }
    ThrowUnlessOk(ReloadDefinition());

    if (!IsValidLocale(m_header.m_nLocale, LCID_INSTALLED)) ThrowUnlessOk(DAL_NO_MATCH);
    SetEngineCollation(m_header.m_nLocale);

    xbase::Settings& settings = m_engine.settings();
    settings.auto_open_index = false;
    settings.lock_attempts = 5;
    ResetSharedStatus(new CSharedStatusRecord(m_services, m_header.m_nStatusRecordId));

    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        if (m_pProgress->Step(2 + table, DbfLoadString(kOpenTexts[table])) != DAL_OK) return DAL_CANCELLED;
        m_engine.ClearError();
        m_dataFiles[table] = xbase::DataFile::Open(m_engine, SiblingPath(g_dbfDataExtensions[table]).str());
        if (m_engine.error() != 0) ThrowUnlessOk(DAL_NOT_DATA_FILE);
        if (table == DBF_TABLE_CONTACT && HasSystemTimeFields(path) != 1) ThrowUnlessOk(DAL_INCOMPATIBLE);
    }
    // Records another program changed while the database was closed, or an
    // index a page check found damaged since its last rebuild: the repair
    // (which rebuilds it) is offered once the tables passed their other checks.
    bool indexMissedChanges = false;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        if (m_pProgress->Step(8 + table, DbfLoadString(kOpenTexts[table])) != DAL_OK) return DAL_CANCELLED;
        if (!m_dataFiles[table]) continue;
        m_engine.ClearError();
        xbase::IndexOptions checked;
        checked.check_data = true;
        const std::string indexPath = SiblingPath(g_dbfIndexExtensions[table]).str();
        m_indexFiles[table] = xbase::IndexFile::Open(*m_dataFiles[table], indexPath, checked);
        if (m_engine.error() == xbase::kErrIndexStale || m_engine.error() == xbase::kErrIndexDamage) {
            indexMissedChanges = true;
            m_engine.ClearError();
            m_indexFiles[table] = xbase::IndexFile::Open(*m_dataFiles[table], indexPath);
        }
        if (m_engine.error() == xbase::kErrIndexLayout) {
            // An index of the earlier layout, or keyed under another collation
            // table, is made anew from the records, once.
            m_engine.ClearError();
            m_indexFiles[table].reset();
            ThrowUnlessOk(
                CreateTableFiles(*m_pSchemas[table], "", indexPath.c_str(), &m_dataFiles[table], &m_indexFiles[table]));
        }
        if (m_engine.error() != 0) ThrowUnlessOk(DAL_INDEX_ERROR);
    }
    for (int table = 0; table < DBF_TABLE_COUNT; ++table)
        if (!m_dataFiles[table] || !m_indexFiles[table]) ThrowUnlessOk(DAL_OPEN_FAILED);

    if (!m_pLockManager->GetRegistry().Open(path)) ThrowUnlessOk(DAL_OPEN_FAILED);
    if (m_pProgress->Step(14, DbfLoadString(IDS_DBF_OPEN_LAST)) != DAL_OK) return DAL_CANCELLED;

    if (!m_pLog->Open(SiblingPath(DBF_EXT_LOG_DATA), SiblingPath(DBF_EXT_LOG_INDEX))) ThrowUnlessOk(DAL_OPEN_FAILED);
    ThrowUnlessOk(OpenRelationTags());
    ThrowUnlessOk(m_userList.Load(m_header.m_nUserListId));

    if (m_pProgress->Step(15, DbfLoadString(IDS_DBF_TESTING)) != DAL_OK) return DAL_CANCELLED;
    if (VerifyAllTables() != 1) ThrowUnlessOk(DAL_OPEN_FAILED);
    // A dead process's journal refused (it named files that are not the
    // table's, or made no sense) was not rolled back: the table may hold that
    // process's half-made change, which the repair mends. One cut short in
    // its own write held nothing that had begun.
    const std::vector<xbase::JournalSetAside>& notes = m_engine.journals_set_aside();
    for (size_t i = journalNotes; i < notes.size(); ++i)
        if (!notes[i].cut_short) indexMissedChanges = true;
    if (indexMissedChanges) ThrowUnlessOk(DAL_INDEX_ERROR);
    if (m_pHost && m_pHost->OnDatabaseOpened() == 0) ThrowUnlessOk(DAL_OPEN_FAILED);
    ThrowUnlessOk(m_pLockManager->IsDatabaseLocked());

    m_nState &= ~DBF_STATE_OPENING;
    m_nState |= DBF_STATE_OPEN;
    HandFieldMapsToLog();
    return m_pProgress->Finish(DAL_OK);
}

int CDbfDatabase::OpenBlobStore(const CBedrockPath& path) {
    const CBedrockPath blob = SiblingOf(path, DBF_EXT_BLOB);
    const CBedrockPath compact = SiblingOf(path, DBF_EXT_BLOB_COMPACT);
    if (!DbfFileExists(blob)) {
        if (DbfFileExists(compact)) {
            if (!MoveFile(compact, blob)) {
                if (GetLastError() == ERROR_SHARING_VIOLATION) return DAL_IN_USE;
                if (!CopyDatabaseFile(compact, blob, FALSE)) return MapWin32Error(GetLastError());
                DeleteFile(compact);
            }
        } else {
            // Leaves the system's answer for the missing file as the last error.
            HANDLE probe = CreateFile(blob, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
            return MapWin32Error(GetLastError());
        }
    }
    if (!m_blobStore.Open(blob)) return MapBlobError(m_blobStore.GetError());
    return DAL_OK;
}

int CDbfDatabase::OpenSessionFiles() {
    const CBedrockPath marker1 = SiblingPath(DBF_EXT_MARKER_1);
    // Every opener makes and deletes this marker, and a transaction holds it
    // for a moment: a conflict that passes is no lock, so it is tried again
    // as long as the lock registry waits for a lock.
    HANDLE first = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kMarkerAttempts; ++attempt) {
        if (attempt > 0) Sleep(kMarkerPauseMs);
        first =
            CreateFile(marker1, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (first != INVALID_HANDLE_VALUE) break;
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) break;
    }
    if (first == INVALID_HANDLE_VALUE) return MarkerFailure(GetLastError(), DAL_DB_LOCKED);
    if (m_hMarker2 == INVALID_HANDLE_VALUE) {
        m_hMarker2 = CreateFile(SiblingPath(DBF_EXT_MARKER_2), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_hMarker2 == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            CloseHandle(first);
            return MapWin32Error(error);
        }
    }
    CloseHandle(first);
    DeleteFile(marker1);
    return DAL_OK;
}

void CDbfDatabase::CloseSessionFiles() {
    if (m_hMarker2 != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hMarker2);
        m_hMarker2 = INVALID_HANDLE_VALUE;
    }
    // Another process that still has the database open keeps the file.
    if (!m_path.IsEmpty()) DeleteFile(SiblingPath(DBF_EXT_MARKER_2));
}

int CDbfDatabase::OpenRelationTags() {
    m_relationTags.assign(DBF_RELATION_TAGS, nullptr);
    xbase::IndexFile* index = m_indexFiles[DBF_TABLE_RELATION].get();
    for (int i = 0; i < DBF_RELATION_TAGS; ++i) {
        xbase::Tag* tag = index ? index->TagByName(g_dbfRelationTagNames[i]) : nullptr;
        if (!tag) {
            m_relationTags.clear();
            return DAL_ERROR;
        }
        m_relationTags[i] = tag;
    }
    return DAL_OK;
}

void CDbfDatabase::ReleaseRelationTags() { m_relationTags.clear(); }

int CDbfDatabase::HasSystemTimeFields(const CBedrockPath& path) {
    m_engine.ClearError();
    std::unique_ptr<xbase::DataFile> file =
        xbase::DataFile::Open(m_engine, SiblingOf(path, g_dbfDataExtensions[DBF_TABLE_CONTACT]).str());
    if (m_engine.error() != 0 || !file) {
        m_engine.ClearError();
        return 0;
    }
    const auto& fields = file->Fields();
    const bool all = FindFieldByName(fields, DBF_FIELD_CTIME) >= 0 && FindFieldByName(fields, DBF_FIELD_ETIME) >= 0 &&
                     FindFieldByName(fields, DBF_FIELD_UNIQUE_ID) >= 0;
    file->Close();
    return all ? 1 : 0;
}

int CDbfDatabase::VerifyTableFiles(CDbfSchema& schema, xbase::DataFile* data, xbase::IndexFile* index,
                                   const char* dataExtension) {
    if (!data || !index) return 0;
    // The size the header promises, read from the file's own header: the
    // engine counts only the records a short file really holds.
    HANDLE file = CreateFile(SiblingPath(dataExtension), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return MapWin32Error(GetLastError());
    BYTE header[12] = {};
    DWORD read = 0;
    const BOOL gotHeader = ReadFile(file, header, sizeof header, &read, nullptr) && read == sizeof header;
    const DWORD size = GetFileSize(file, nullptr);
    CloseHandle(file);
    if (!gotHeader || size == INVALID_FILE_SIZE) return 0;
    const uint64_t count = BedrockGetLong(header + 4);
    const uint64_t headerLength = header[8] | (header[9] << 8);
    const uint64_t width = header[10] | (header[11] << 8);
    // The end-of-file byte is optional: only a missing part of a record is damage.
    if (size < count * width + headerLength) return 0;

    std::vector<xbase::FieldSpec> fields;
    std::vector<xbase::TagSpec> tags;
    if (BuildEngineLists(schema, fields, tags) != DAL_OK) return 0;
    const std::vector<xbase::Field>& have = data->Fields();
    const std::vector<xbase::TagSpec> haveTags = index->TagList();
    if (have.size() != fields.size() || haveTags.size() != tags.size()) return 0;
    // The engine keeps field and tag names upper-cased, as the file formats do.
    auto upper = [](std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    for (size_t i = 0; i < fields.size(); ++i) {
        if (have[i].name() != upper(fields[i].name) || have[i].type() != fields[i].type ||
            have[i].length() != fields[i].length || have[i].decimals() != fields[i].decimals)
            return 0;
    }
    for (size_t i = 0; i < tags.size(); ++i) {
        if (haveTags[i].name != upper(tags[i].name) || haveTags[i].key != tags[i].key ||
            haveTags[i].filter != tags[i].filter || haveTags[i].unique != tags[i].unique ||
            haveTags[i].descending != tags[i].descending)
            return 0;
    }
    return 1;
}

int CDbfDatabase::VerifyAllTables() {
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        if (VerifyTableFiles(*m_pSchemas[table], m_dataFiles[table].get(), m_indexFiles[table].get(),
                             g_dbfDataExtensions[table]) == 0)
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- close

int CDbfDatabase::Close() {
    if (!(m_nState & (DBF_STATE_OPEN | DBF_STATE_CREATING | DBF_STATE_OPENING))) return DAL_OK;
    if ((m_nState & DBF_STATE_EXCLUSIVE) || m_bExclusivePending) UnlockExclusive();
    // Giving up the log-in entry on the way out: the operation goes on either way.
    if (m_nLoginSlot != 0) (void)m_pLockManager->GetRegistry().RemoveLogin(m_nLoginSlot);
    m_nLoginSlot = 0;

    m_pLog->Close();
    ReleaseRelationTags();
    m_header.m_nStatusRecordId = 0;
    ResetSharedStatus(nullptr);
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        if (m_indexFiles[table]) m_indexFiles[table]->Close();
        m_indexFiles[table].reset();
        if (m_dataFiles[table]) m_dataFiles[table]->Close();
        m_dataFiles[table].reset();
    }

    for (auto& schema : m_pSchemas) schema->Clear();
    m_blobStore.Close();
    m_pLockManager->GetRegistry().Close();
    m_userList.Reset();
    m_header.m_nUserListId = 0;
    m_privateRecords.clear();

    CloseDefinitionFile();
    CloseSessionFiles();

    m_path.Empty();
    m_keyedValues.Reset();
    m_nState = 0;
    return DAL_OK;
}

int CDbfDatabase::CloseTableFiles() {
    m_pLog->Close();
    ReleaseRelationTags();
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        if (m_indexFiles[table]) m_indexFiles[table]->Close();
        m_indexFiles[table].reset();
        if (m_dataFiles[table]) m_dataFiles[table]->Close();
        m_dataFiles[table].reset();
    }
    if (m_nSavedState == 0) m_nSavedState = m_nState;
    m_nState = 0;
    return DAL_OK;
}

int CDbfDatabase::ReopenTableFiles(const CBedrockPath& path) {
    m_engine.settings().auto_open_index = false;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        m_engine.ClearError();
        m_dataFiles[table] = xbase::DataFile::Open(m_engine, SiblingOf(path, g_dbfDataExtensions[table]).str());
        if (m_dataFiles[table])
            m_indexFiles[table] =
                xbase::IndexFile::Open(*m_dataFiles[table], SiblingOf(path, g_dbfIndexExtensions[table]).str());
    }
    m_engine.ClearError();
    if (!m_pLog->Open(SiblingOf(path, DBF_EXT_LOG_DATA), SiblingOf(path, DBF_EXT_LOG_INDEX))) return DAL_ERROR;
    const int status = OpenRelationTags();
    if (status != DAL_OK) {
        Close();
        return status;
    }
    m_nState = m_nSavedState;
    m_nSavedState = 0;
    HandFieldMapsToLog();
    if (m_nState & DBF_STATE_OPEN) {
        if (m_pHost) m_pHost->OnDefinitionsChanged();
        for (CDbfTableList& list : m_tableLists)
            for (int i = 0; i < list.GetCount(); ++i)
                if (CDbfTable* table = list.GetAt(i))
                    if (CVaultListOwner* owner = table->GetOwner()) owner->Reselect();
    }
    return DAL_OK;
}

void CDbfDatabase::ResetSchemas() {
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) m_pSchemas[table]->Reset(&m_services, table);
    m_nState = 0;
    m_nSavedState = 0;
    m_nBulkFlags = 0;
    m_nLoginSlot = 0;
}

int CDbfDatabase::RemoveFileSet(const CBedrockPath& path, bool withoutDefinition) {
    if (!DeleteFile(SiblingOf(path, DBF_EXT_DEFINITION))) {
        const DWORD error = GetLastError();
        if (!(withoutDefinition && error == ERROR_FILE_NOT_FOUND))
            return error == ERROR_SHARING_VIOLATION ? DAL_IN_USE : MapWin32Error(error);
    }
    for (const char* extension :
         {DBF_EXT_MARKER_1, DBF_EXT_MARKER_2, DBF_EXT_LOCKS, DBF_EXT_BLOB, DBF_EXT_LOG_DATA, DBF_EXT_LOG_INDEX})
        DeleteFile(SiblingOf(path, extension));
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        DeleteFile(SiblingOf(path, g_dbfDataExtensions[table]));
        DeleteFile(SiblingOf(path, g_dbfIndexExtensions[table]));
    }
    for (const CBedrockPath& journal : DbfJournalPaths(path)) DeleteFile(journal);
    return DAL_OK;
}
