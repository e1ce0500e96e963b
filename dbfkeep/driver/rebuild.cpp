// The rebuild after a committed definition edit and the swap of its files.
#include "driver/rebuild.h"

#include <algorithm>
#include <string>
#include <utility>

#include "driver/database.h"
#include "driver/file_set_ops.h"
#include "driver/whole_db.h"
#include "outside/vault/vault_host.h"
#include "store/file_set.h"
#include "store/helpers.h"
#include "store/resource.h"
#include "store/status.h"
#include "store/strings.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"

namespace {

DbfRebuildSwapObserver g_swapObserver = nullptr;

void NoteSwapStep(int step) {
    if (g_swapObserver) g_swapObserver(step);
}

constexpr auto& Sibling = DbfSiblingPath;

// Puts engine settings back when a step ends, whichever way it ends.
class SettingsScope {
public:
    explicit SettingsScope(xbase::Engine& engine) : settings_(engine.settings()), saved_(engine.settings()) {}
    ~SettingsScope() { settings_ = saved_; }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;
    xbase::Settings& operator*() { return settings_; }
    xbase::Settings* operator->() { return &settings_; }

private:
    xbase::Settings& settings_;
    xbase::Settings saved_;
};

bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The ways a file of the set is moved over its live counterpart: through a
// backup name (the definition file and the data files, as a replacement is
// expected to leave them), or in one rename that replaces the live file.
enum : int { kReplaceAtOnce = -2 };

struct SwapFile {
    const char* extension;
    int number;  // ReplaceFileWithBackup's number, or kReplaceAtOnce
};

// Moves one file of the set in, when the set still holds it. A finished
// replacement whose backup was not yet deleted gets it deleted now; a live
// file that only its backup name holds any more is put back.
int MoveOneIn(const CBedrockPath& live, const CBedrockPath& set, const SwapFile& file, int* step) {
    const CBedrockPath from = Sibling(set, file.extension);
    const CBedrockPath to = Sibling(live, file.extension);
    if (!DbfFileExists(from)) {
        if (file.number != kReplaceAtOnce) {
            const CBedrockPath backup = BackupNameFor(to, file.number);
            if (DbfFileExists(backup)) {
                if (DbfFileExists(to))
                    DeleteFileA(backup);
                else
                    MoveFileA(backup, to);
            }
        }
        return DAL_OK;
    }
    int status = DAL_OK;
    if (file.number == kReplaceAtOnce)
        status = MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? DAL_OK : MapWin32Error(GetLastError());
    else
        status = ReplaceFileWithBackup(from, to, file.number, [step] { NoteSwapStep(++*step); });
    if (status == DAL_OK) NoteSwapStep(++*step);
    return status;
}

// The set's files in the order of the swap: the definition file, each
// table's data and index file, the log pair. `beforeTable` runs before each
// table's pair (progress).
template <typename BeforeTable>
int MoveSetIn(const CBedrockPath& live, const CBedrockPath& set, int* step, BeforeTable beforeTable) {
    int status = MoveOneIn(live, set, {DBF_EXT_DEFINITION, -1}, step);
    if (status != DAL_OK) return status;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        beforeTable(table);
        status = MoveOneIn(live, set, {g_dbfDataExtensions[table], table}, step);
        if (status != DAL_OK) return status;
        status = MoveOneIn(live, set, {g_dbfIndexExtensions[table], kReplaceAtOnce}, step);
        if (status != DAL_OK) return status;
    }
    for (const char* extension : {DBF_EXT_LOG_DATA, DBF_EXT_LOG_INDEX}) {
        status = MoveOneIn(live, set, {extension, kReplaceAtOnce}, step);
        if (status != DAL_OK) return status;
    }
    return DAL_OK;
}

}  // namespace

void SetRebuildSwapObserver(DbfRebuildSwapObserver observer) { g_swapObserver = observer; }

int CompleteRebuildSwap(const CBedrockPath& path, const CBedrockPath& set) {
    int step = 0;
    return MoveSetIn(path, set, &step, [](int) {});
}

int DeleteTemporarySet(const CBedrockPath& path) {
    const CString folder = path.GetFolder();
    const CBedrockPath pattern = Sibling(path, ".*");
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            CString name = folder;
            name += found.cFileName;
            DeleteFileA(name);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    // Fails harmlessly while other sets or files remain in the folder.
    std::string bare = static_cast<const char*>(folder);
    while (bare.size() > 1 && (bare.back() == '/' || bare.back() == '\\')) bare.pop_back();
    if (!bare.empty()) RemoveDirectoryA(bare.c_str());
    return DAL_OK;
}

// ---------------------------------------------------------------- the rebuild

bool CDbfRebuild::MayShowMessages() const {
    CVaultHost* host = m_db.GetHost();
    return host != nullptr && !host->MessagesOff();
}

int CDbfRebuild::StepProgress(int position, UINT textId) {
    m_db.SetProgressPosition(position);
    return m_db.GetProgress().Step(position, DbfLoadString(textId));
}

int CDbfRebuild::ApplyDefinitionChanges() {
    uint32_t kinds[DBF_TABLE_COUNT] = {};
    bool any = false;
    m_bLayout = m_bIndexes = false;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        kinds[table] = m_db.GetTableSchema(table)->GetChangeKinds();
        any = any || kinds[table] != 0;
        m_bLayout = m_bLayout || (kinds[table] & SCHEMA_CHANGE_LAYOUT) != 0;
        m_bIndexes = m_bIndexes || (kinds[table] & SCHEMA_CHANGE_INDEXES) != 0;
    }
    if (!any) return DAL_OK;

    const CBedrockPath live(m_db.GetPath());
    unsigned flags = DISK_CHECK_BASE;
    const uint32_t contact = kinds[DBF_TABLE_CONTACT];
    const uint32_t group = kinds[DBF_TABLE_GROUP];
    if (contact & SCHEMA_CHANGE_LAYOUT) flags |= DISK_CHECK_DATA | DISK_CHECK_INDEX;
    if (contact & SCHEMA_CHANGE_INDEXES) flags |= DISK_CHECK_INDEX;
    if (group & SCHEMA_CHANGE_LAYOUT) flags |= DISK_CHECK_GROUP | DISK_CHECK_INDEX;
    if (group & SCHEMA_CHANGE_INDEXES) flags |= DISK_CHECK_INDEX;
    if (!CheckDiskSpace(live, flags)) return DAL_DISK_FULL;

    CString folder;
    int status = GetTemporaryFolder(&folder);
    if (status != DAL_OK) return status;
    char name[MAX_PATH] = {};
    if (GetTempFileNameA(folder, DBF_TEMPORARY_PREFIX, 0, name) == 0) return MapWin32Error(GetLastError());
    const CBedrockPath temp(name);

    CProgressReporter& progress = m_db.GetProgress();
    m_db.SetProgressPosition(0);
    if (progress.Start(0, DBF_REBUILD_PROGRESS_HIGH, DbfLoadString(IDS_DBF_UPDATE_START), 1, 0) != DAL_OK) {
        // Clean-up of the temporary set: the operation's own status is what is returned.
        (void)DeleteTemporarySet(temp);
        return DAL_CANCELLED;
    }

    // Closing the table files always answers DAL_OK.
    (void)m_db.CloseTableFiles();
    m_bMarkerWritten = false;
    try {
        ThrowUnlessOk(m_db.CreateFileSet(temp, (m_bLayout || m_bIndexes) ? 1 : 0, 1));
        // Closing the table files always answers DAL_OK.
        (void)m_db.CloseTableFiles();
        CFieldPositionMaps maps;
        int largest = 0;
        m_db.SetProgressPosition(0);
        ThrowUnlessOk(CopyChangedTables(live, temp, maps, &largest));
        ThrowUnlessOk(ReindexChangedTables(live, temp));
        ThrowUnlessOk(RemapTransactionLog(live, temp, largest, maps));
        ThrowUnlessOk(SwapInRebuiltFiles(live, temp));
    } catch (DALStatus thrown) {
        if (!m_bMarkerWritten) {
            // No live file was touched: the set goes, and the database is
            // back as it was before the commit, so the edit can be discarded.
            // Closing the table files always answers DAL_OK.
            (void)m_db.CloseTableFiles();
            // Clean-up of the temporary set: the operation's own status is what is returned.
            (void)DeleteTemporarySet(temp);
            // Not checked: live files that cannot be reopened are not reported here.
            (void)m_db.ReopenTableFiles(live);
        }
        return progress.Finish(thrown);
    }
    // Clean-up of the temporary set after the swap: the files are already in place.
    (void)DeleteTemporarySet(temp);

    // The rebuild is complete: a cancel answered at the end changes nothing.
    (void)progress.Finish(DAL_OK);
    status = m_db.ReopenTableFiles(live);
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) m_db.GetTableSchema(table)->ClearChangeKinds();
    if (status != DAL_OK) return status;
    // The log was rewritten for the new positions inside the set; it now
    // reads its bits by the new field order.
    for (auto [table, groupCode] :
         {std::pair{DBF_TABLE_CONTACT, DBF_LOG_GROUP_CONTACT}, std::pair{DBF_TABLE_GROUP, DBF_LOG_GROUP_GROUP}}) {
        CVaultFieldList ids;
        // Fills the list from the schema in memory: always DAL_OK.
        (void)m_db.GetTableSchema(table)->GetFieldIdsByPosition(ids);
        m_db.GetLog().SetFieldMap(groupCode, std::vector<int32_t>(ids.begin(), ids.end()));
    }
    return DAL_OK;
}

int CDbfRebuild::GetTemporaryFolder(CString* folder) {
    *folder = m_db.GetPath().GetFolder();
    *folder += DBF_TEMPORARY_FOLDER;
    if (!CreateDirectoryA(*folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return MapWin32Error(GetLastError());
    return DAL_OK;
}

int CDbfRebuild::CopyChangedTables(const CBedrockPath& live, const CBedrockPath& temp, CFieldPositionMaps& maps,
                                   int* largest) {
    xbase::Engine& engine = m_db.GetEngine();
    std::vector<int> contactMap, groupMap;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        const int position = m_db.GetProgressPosition() + 1;
        m_db.SetProgressPosition(position);
        const uint32_t kinds = m_db.GetTableSchema(table)->GetChangeKinds();
        const CBedrockPath liveData = Sibling(live, g_dbfDataExtensions[table]);
        const CBedrockPath tempData = Sibling(temp, g_dbfDataExtensions[table]);
        int count = 0;
        if (kinds & SCHEMA_CHANGE_LAYOUT) {
            if (StepProgress(position, IDS_DBF_UPDATE_COPY) != DAL_OK) return DAL_CANCELLED;
            std::vector<int> map;
            const int status = CopyTableRecords(liveData, tempData, &map, &count);
            if (status != DAL_OK) return status;
            if (table == DBF_TABLE_CONTACT) contactMap = std::move(map);
            if (table == DBF_TABLE_GROUP) groupMap = std::move(map);
        } else {
            std::unique_ptr<xbase::DataFile> data;
            if (DbfOpenDataFile(engine, liveData, &data) != DAL_OK) return DAL_ENGINE_FAILED;
            count = data->FieldCount();
            data->Close();
            DeleteFileA(tempData);
        }
        *largest = std::max(*largest, count);
        // New record numbers need new keys: a new layout always takes new tags.
        if (!(kinds & (SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT)))
            DeleteFileA(Sibling(temp, g_dbfIndexExtensions[table]));
    }
    if (!contactMap.empty()) maps.SetMap(DBF_LOG_GROUP_CONTACT, std::move(contactMap));
    if (!groupMap.empty()) maps.SetMap(DBF_LOG_GROUP_GROUP, std::move(groupMap));
    return DAL_OK;
}

int CDbfRebuild::CopyTableRecords(const char* oldFile, const char* newFile, std::vector<int>* fieldMap,
                                  int* newFieldCount) {
    xbase::Engine& engine = m_db.GetEngine();
    std::unique_ptr<xbase::DataFile> from, to;
    if (DbfOpenDataFile(engine, oldFile, &from) != DAL_OK) return DAL_ENGINE_FAILED;
    if (DbfOpenDataFile(engine, newFile, &to) != DAL_OK) {
        from->Close();
        return DAL_ENGINE_FAILED;
    }
    *newFieldCount = to->FieldCount();

    SettingsScope settings(engine);
    std::vector<std::pair<const xbase::Field*, const xbase::Field*>> matched;  // old, new
    fieldMap->clear();
    settings->missing_field_is_error = false;
    for (const xbase::Field& field : from->Fields()) {
        const xbase::Field* same = to->FieldByName(field.name());
        fieldMap->push_back(same ? same->number() - 1 : -1);
        if (same) matched.emplace_back(&field, same);
    }
    settings->missing_field_is_error = true;

    // Both files are this process's alone for the copy (the database is held
    // exclusively): read ahead, and collect the appends under the append lock.
    settings->read_buffering = true;
    settings->write_buffering = true;
    int result = to->LockAppend();
    int rc = result == xbase::kOk ? from->Top() : result;
    for (; result == xbase::kOk && rc == xbase::kOk && !from->Eof(); rc = from->Skip(1)) {
        if (from->Deleted()) continue;
        to->AppendStart();
        to->Blank();
        for (const auto& [oldField, newField] : matched) {
            if (IsBlank(from->Text(*oldField))) continue;
            const int assigned = to->AssignField(*newField, *from, *oldField);
            if (assigned != xbase::kOk) result = assigned;
        }
        if (result == xbase::kOk) result = to->Append();
    }
    // A read that failed part way must not pass for the end of the table.
    if (result == xbase::kOk && rc < 0) result = rc;
    if (result == xbase::kOk) result = to->Flush();
    const int closedNew = to->Close();
    if (result == xbase::kOk) result = closedNew;
    from->Close();
    engine.ClearError();
    // Any answer but success (a lock another process holds included) means
    // that not every record reached the new file.
    return result != xbase::kOk ? MapEngineError(result) : DAL_OK;
}

int CDbfRebuild::ReindexChangedTables(const CBedrockPath& live, const CBedrockPath& temp) {
    xbase::Engine& engine = m_db.GetEngine();
    SettingsScope settings(engine);
    settings->auto_open_index = false;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        const int position = DBF_TABLE_COUNT + 1 + table;
        m_db.SetProgressPosition(position);
        const uint32_t kinds = m_db.GetTableSchema(table)->GetChangeKinds();
        if (!(kinds & (SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT))) continue;
        if (StepProgress(position, IDS_DBF_REINDEXING) != DAL_OK) return DAL_CANCELLED;
        const CBedrockPath dataPath = Sibling((kinds & SCHEMA_CHANGE_LAYOUT) ? temp : live, g_dbfDataExtensions[table]);
        std::unique_ptr<xbase::DataFile> data;
        if (DbfOpenDataFile(engine, dataPath, &data) != DAL_OK) return DAL_ENGINE_FAILED;
        std::unique_ptr<xbase::IndexFile> index =
            xbase::IndexFile::Open(*data, Sibling(temp, g_dbfIndexExtensions[table]).str());
        int result =
            index && engine.error() == 0 ? index->Reindex() : (engine.error() ? engine.error() : xbase::kErrOpen);
        if (index) {
            const int closed = index->Close();
            if (result == xbase::kOk) result = closed;
        }
        data->Close();
        engine.ClearError();
        if (result != xbase::kOk) return MapEngineError(result);
    }
    return DAL_OK;
}

int CDbfRebuild::RemapTransactionLog(const CBedrockPath& live, const CBedrockPath& temp, int newBits,
                                     const CFieldPositionMaps& maps) {
    if (maps.IsEmpty() || maps.IsIdentity()) return DAL_OK;
    const CBedrockPath liveData = Sibling(live, DBF_EXT_LOG_DATA);
    const CBedrockPath liveIndex = Sibling(live, DBF_EXT_LOG_INDEX);
    if (!DbfFileExists(liveData)) return DAL_OK;  // a database without a log
    const CBedrockPath tempData = Sibling(temp, DBF_EXT_LOG_DATA);
    const CBedrockPath tempIndex = Sibling(temp, DBF_EXT_LOG_INDEX);
    if (!CopyDatabaseFile(liveData, tempData, FALSE) || !CopyDatabaseFile(liveIndex, tempIndex, FALSE))
        return MapWin32Error(GetLastError());
    CTransactionLog log(m_db.GetEngine());
    if (!log.Open(tempData, tempIndex)) return DAL_ERROR;
    const BOOL rebuilt = log.Rebuild(newBits, maps);
    const BOOL closed = log.Close();
    return rebuilt && closed ? DAL_OK : DAL_ERROR;
}

int CDbfRebuild::SwapInRebuiltFiles(const CBedrockPath& live, const CBedrockPath& temp) {
    // Every check comes before the marker: a marker stands for a swap that
    // the next open is to finish.
    const CBedrockPath definition = Sibling(temp, DBF_EXT_DEFINITION);
    const int fits = CheckPathNameFits(definition, GetWholeDatabaseDiskQueries());
    if (fits != 0) {
        if (MayShowMessages()) {
            CString text;
            const CString format = DbfLoadString(fits == 2 ? IDS_DBF_NOT_83_NAME : IDS_DBF_PATH_TOO_LONG);
            if (fits == 2)
                text.Format(static_cast<const char*>(format), static_cast<const char*>(definition));
            else
                text.Format(static_cast<const char*>(format), static_cast<const char*>(definition),
                            static_cast<int>(MAX_PATH));
            m_db.GetHost()->ShowMessage(text, VAULT_MESSAGE_WARNING);
        }
        return DAL_ERROR;
    }
    // The marker is read back as at most 261 bytes with the terminating zero.
    const std::string setText = temp.str();
    if (setText.size() >= 261) return DAL_BAD_NAME;

    NoteSwapStep(0);
    const CBedrockPath markerPath = Sibling(live, DBF_EXT_MOVE_MARKER);
    // Held without sharing until the swap is done, so that no other process
    // starts finishing it meanwhile.
    HANDLE marker = CreateFileA(markerPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return MapWin32Error(GetLastError());
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(setText.size() + 1);
    if (!WriteFile(marker, setText.c_str(), length, &written, nullptr) || written != length ||
        !FlushFileBuffers(marker)) {
        DWORD error = GetLastError();
        if (error == ERROR_SUCCESS) error = ERROR_DISK_FULL;
        CloseHandle(marker);
        DeleteFileA(markerPath);
        return MapWin32Error(error);
    }
    m_bMarkerWritten = true;
    int step = 0;
    NoteSwapStep(++step);

    // From here on the swap only goes forward; the user's cancel is not
    // taken, since the next open would finish the swap anyway.
    const int status = MoveSetIn(live, temp, &step, [this](int table) {
        // From here the swap only goes forward: a cancel is not taken.
        (void)StepProgress(2 * DBF_TABLE_COUNT + 1 + table, IDS_DBF_UPDATE_REPLACE);
    });
    CloseHandle(marker);
    if (status != DAL_OK) return status;
    DeleteFileA(markerPath);
    NoteSwapStep(++step);
    return DAL_OK;
}

int CDbfDatabase::ApplyDefinitionChanges() { return CDbfRebuild(*this).ApplyDefinitionChanges(); }
