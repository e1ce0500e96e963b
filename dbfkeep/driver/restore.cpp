// The restore that Open offers for a damaged database: what fails its own
// check is moved aside and made anew, the definition is rebuilt (from the
// host's default fields when it cannot be used, else from the definition
// file), the table files are repaired, and a new definition file is written.
// Sharing and access errors are not damage: the restore gives up on them.
#include <cstdio>

#include "driver/file_set_ops.h"
#include "driver/maintenance.h"
#include "store/collation.h"
#include "store/helpers.h"
#include "store/resource.h"
#include "store/status.h"
#include "store/strings.h"

namespace {

bool IsSharingError(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

// What a failed open of a database file means for the restore: 0 for damage
// (or absence) that the restore mends, -75 or the access status to give up.
int GiveUpStatus(DWORD code) {
    if (IsSharingError(code)) return DAL_IN_USE;
    if (code == ERROR_ACCESS_DENIED) return DAL_ACCESS_DENIED;
    return DAL_OK;
}

bool IsMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

int DbfMoveAside(const char* path) {
    if (!DbfFileExists(path)) return DAL_OK;
    for (int n = 1; n < 100; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, n == 1 ? ".bad" : ".bad%d", n);
        const std::string target = std::string(path) + suffix;
        if (DbfFileExists(target.c_str())) continue;
        if (MoveFile(path, target.c_str())) {
            // A data file's journal that a killed process left goes with it:
            // put back into a new file of the old name it would spoil it.
            const CBedrockPath journal = DbfJournalPath(path);
            if (DbfFileExists(journal)) MoveFile(journal, DbfJournalPath(target.c_str()));
            return DAL_OK;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS) continue;
        return IsSharingError(code) ? DAL_IN_USE : MapWin32Error(code);
    }
    return DAL_ERROR;
}

int CDbfDatabase::Restore(const CBedrockPath& path) { return CDbfMaintenance(*this).Restore(path); }

int CDbfMaintenance::Restore(const CBedrockPath& path) {
    CProgressReporter& progress = *m_db.m_pProgress;
    if (progress.Start(0, 100, DbfLoadString(IDS_DBF_REPAIRING), 1, 0) != DAL_OK) return DAL_CANCELLED;
    m_db.m_engine.ClearError();
    int rebuildAll = 0;
    int status = PrepareRestore(path, &rebuildAll);
    if (status != DAL_OK) return progress.Finish(status);
    if (progress.Step(-1, nullptr) != DAL_OK) return progress.Finish(DAL_CANCELLED);
    status = RebuildDefinition(path, rebuildAll);
    return progress.Finish(status);
}

int CDbfMaintenance::PrepareRestore(const CBedrockPath& path, int* rebuildAll) {
    *rebuildAll = 0;
    if (m_db.HasSystemTimeFields(path) == 0) return DAL_ENGINE_FAILED;

    const CBedrockPath blob = CDbfDatabase::SiblingOf(path, DBF_EXT_BLOB);
    const CBedrockPath definition = CDbfDatabase::SiblingOf(path, DBF_EXT_DEFINITION);

    // Each of the two checks on its own: the blob store opens; the definition
    // file reads whole and loads completely, its keyed values included.
    bool blobUsable = false, definitionUsable = false, usersReadable = false;
    SetLastError(ERROR_SUCCESS);
    if (m_db.OpenBlobStore(path) == DAL_OK) {
        blobUsable = true;
        m_db.ResetSchemas();
        m_db.m_keyedValues.Reset();
        CBedrockBuffer image;
        if (BedrockReadFileToBuffer(definition, image)) {
            definitionUsable = m_db.DefinitionFile().Load(image) == DAL_OK && DbfDefinitionLoadComplete();
            // A store cut short can open and still have lost the user list's blob.
            CBedrockBuffer users;
            usersReadable = definitionUsable && m_db.m_header.m_nUserListId > 0 &&
                            m_db.m_blobStore.Read(m_db.m_header.m_nUserListId, users);
            m_db.m_blobStore.ClearError();
        } else if (const int giveUp = GiveUpStatus(GetLastError()); giveUp != DAL_OK) {
            m_db.m_blobStore.Close();
            return giveUp;
        }
        for (auto& schema : m_db.m_pSchemas) schema->Clear();
        m_db.m_keyedValues.Reset();
        m_db.m_blobStore.Close();
    } else if (const int giveUp = GiveUpStatus(GetLastError()); giveUp != DAL_OK) {
        return giveUp;
    }

    int status = DAL_OK;
    if (!blobUsable) {
        if ((status = DbfMoveAside(blob)) != DAL_OK) return status;
        if (!m_db.m_blobStore.Create(blob)) return MapBlobError(m_db.m_blobStore.GetError());
        m_db.m_blobStore.Close();
        // Notes, history and e-mail name their texts by blob ids of the lost store.
        for (int table : {DBF_TABLE_HISTORY, DBF_TABLE_EMAIL}) {
            if ((status = DbfMoveAside(CDbfDatabase::SiblingOf(path, g_dbfDataExtensions[table]))) != DAL_OK ||
                (status = DbfMoveAside(CDbfDatabase::SiblingOf(path, g_dbfIndexExtensions[table]))) != DAL_OK)
                return status;
        }
    }
    if (!definitionUsable) {
        if ((status = DbfMoveAside(definition)) != DAL_OK) return status;
        *rebuildAll = 1;
    }
    // The user list lives in the blob store under an id the definition file
    // keeps: with either one lost, the database comes back without its users.
    if (!blobUsable || !definitionUsable || !usersReadable) m_db.ShowNotice(DbfLoadString(IDS_DBF_USERS_LOST));

    // A relation file that cannot be read is made anew by the repair; the
    // activities stay.
    {
        const CBedrockPath relation = CDbfDatabase::SiblingOf(path, g_dbfDataExtensions[DBF_TABLE_RELATION]);
        CFile probe;
        CFileException error;
        if (probe.Open(relation, CFile::modeRead | CFile::shareDenyWrite, &error)) {
            probe.Abort();
        } else {
            const DWORD code = static_cast<DWORD>(error.m_lOsError);
            if (const int giveUp = GiveUpStatus(code); giveUp != DAL_OK) return giveUp;
            if (!IsMissing(code)) {
                if ((status = DbfMoveAside(relation)) != DAL_OK) return status;
                if ((status = DbfMoveAside(CDbfDatabase::SiblingOf(path, g_dbfIndexExtensions[DBF_TABLE_RELATION]))) !=
                    DAL_OK)
                    return status;
            }
        }
    }
    {
        CFile probe;
        CFileException error;
        if (probe.Open(definition, CFile::modeRead | CFile::shareDenyWrite, &error)) {
            probe.Abort();
        } else {
            const DWORD code = static_cast<DWORD>(error.m_lOsError);
            if (const int giveUp = GiveUpStatus(code); giveUp != DAL_OK) return giveUp;
            if (!IsMissing(code) && (status = DbfMoveAside(definition)) != DAL_OK) return status;
            *rebuildAll = 1;
        }
    }
    return DAL_OK;
}

int CDbfMaintenance::BuildDefaultSchemas() {
    CVaultFieldDescList list;
    static const int kKinds[DBF_TABLE_RELATION] = {1, 2, 4, 8, 16};
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        list.RemoveAll();
        if (table == DBF_TABLE_RELATION)
            DbfBuildRelationFieldList(list);
        else if (m_db.m_pHost)
            m_db.m_pHost->GetDefaultFields(kKinds[table], list);
        else
            VaultFillDefaultFields(kKinds[table], list);
        int count = 0;
        const DbfTagDefinition* tags = GetTagTable(table, &count);
        const int status = m_db.m_pSchemas[table]->BuildFromDescriptions(list, tags, count);
        if (status != DAL_OK) return status;
    }
    return DAL_OK;
}

int CDbfMaintenance::SettleTableFiles() {
    xbase::Engine& engine = m_db.m_engine;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        CDbfSchema& schema = *m_db.m_pSchemas[table];
        const CBedrockPath dataPath = CDbfDatabase::SiblingOf(m_db.m_path, g_dbfDataExtensions[table]);
        const CBedrockPath indexPath = CDbfDatabase::SiblingOf(m_db.m_path, g_dbfIndexExtensions[table]);
        std::vector<xbase::FieldSpec> fields;
        std::vector<xbase::TagSpec> tags;
        int status = m_db.BuildEngineLists(schema, fields, tags);
        if (status != DAL_OK) return status;
        CDbfDataSlot data;
        CDbfIndexSlot index;
        auto finish = [&](int result) {
            if (index) index->Close();
            index.reset();
            if (data) data->Close();
            data.reset();
            return result;
        };
        if ((status = DbfOpenDataFile(engine, dataPath, &data)) != DAL_OK) return finish(status);
        const std::vector<xbase::Field>& have = data->Fields();
        bool fieldsFit = have.size() == fields.size();
        for (size_t i = 0; fieldsFit && i < fields.size(); ++i)
            fieldsFit = have[i].name() == fields[i].name && have[i].type() == fields[i].type &&
                        have[i].length() == fields[i].length && have[i].decimals() == fields[i].decimals;
        if (!fieldsFit) {
            // Only a new data file in the schema's layout fits them together.
            schema.NoteChange(SCHEMA_CHANGE_LAYOUT | SCHEMA_CHANGE_INDEXES);
            finish(DAL_OK);
            continue;
        }
        engine.ClearError();
        index = xbase::IndexFile::Open(*data, indexPath.str());
        bool tagsFit = index && engine.error() == 0;
        if (tagsFit) {
            const std::vector<xbase::TagSpec> haveTags = index->TagList();
            tagsFit = haveTags.size() == tags.size();
            for (size_t i = 0; tagsFit && i < tags.size(); ++i)
                tagsFit = haveTags[i].name == tags[i].name && haveTags[i].key == tags[i].key &&
                          haveTags[i].filter == tags[i].filter && haveTags[i].unique == tags[i].unique &&
                          haveTags[i].descending == tags[i].descending;
        }
        if (!tagsFit) {
            // The index is made again from the committed schema.
            if (index) index->Close();
            index.reset();
            engine.ClearError();
            status = m_db.CreateTableFiles(schema, "", indexPath, &data, &index);
            if (status != DAL_OK || !index) return finish(status != DAL_OK ? status : DAL_ENGINE_FAILED);
            const int rc = index->Reindex();
            if (rc < 0) return finish(MapEngineError(rc));
        }
        // The files now are what the schema describes: nothing is left for a rebuild.
        schema.ClearChangeKinds();
        finish(DAL_OK);
    }
    return DAL_OK;
}

int CDbfMaintenance::RebuildDefinition(const CBedrockPath& path, int rebuildAll) {
    m_db.m_header.m_strVersion = DBF_VERSION_TEXT;
    m_db.m_header.m_nVersion = DDF_VERSION;
    m_db.m_path = path;
    m_db.ResetSchemas();
    m_db.m_nState |= DBF_STATE_CREATING;
    auto fail = [&](int status) {
        m_db.Close();
        m_db.m_nState = 0;
        return status;
    };
    int status = m_db.BeginDefinitionEdit();
    if (status != DAL_OK) return fail(status);
    if ((status = m_db.OpenBlobStore(path)) != DAL_OK) return fail(status);

    const CBedrockPath definition = CDbfDatabase::SiblingOf(path, DBF_EXT_DEFINITION);
    if (rebuildAll) {
        if (!m_db.m_pLockManager->GetRegistry().Open(path)) return fail(DAL_ERROR);
        if ((status = m_db.m_keyedValues.Create()) != DAL_OK) return fail(status);
        const LONG statusId = m_db.m_blobStore.Append(nullptr, 0);
        if (statusId == 0) return fail(MapBlobError(m_db.m_blobStore.GetError()));
        m_db.m_header.m_nStatusRecordId = statusId;
        m_db.ResetSharedStatus(new CSharedStatusRecord(m_db.m_services, statusId));
        LONG listId = 0;
        if ((status = m_db.m_userList.Create(&listId)) != DAL_OK) return fail(status);
        m_db.m_header.m_nUserListId = listId;
        m_db.m_header.m_nLocale = GetUserDefaultLCID();
        if ((status = BuildDefaultSchemas()) != DAL_OK) return fail(status);
    } else {
        CFile file;
        CFileException error;
        if (!file.Open(definition, CFile::modeRead | CFile::shareDenyWrite, &error))
            return fail(MapWin32Error(static_cast<unsigned long>(error.m_lOsError)));
        try {
            CArchive ar(&file, CArchive::load, 4096);
            m_db.Serialize(ar);
            ar.Close();
            file.Close();
        } catch (const CFileException& e) {
            file.Abort();
            return fail(MapWin32Error(static_cast<unsigned long>(e.m_lOsError)));
        } catch (const CArchiveException&) {
            file.Abort();
            return fail(DAL_FILE_ERROR);
        } catch (const std::bad_alloc&) {
            file.Abort();
            return fail(DAL_NO_MEMORY);
        }
        for (auto& schema : m_db.m_pSchemas) schema->BeginEdit();
        // A version 300 definition is brought up to date before it is written back.
        if (m_db.m_header.m_nVersion != DDF_VERSION) m_db.DefinitionFile().Upgrade();
    }
    if (IsValidLocale(m_db.m_header.m_nLocale, LCID_INSTALLED)) SetEngineCollation(m_db.m_header.m_nLocale);

    if ((status = RepairTables(rebuildAll)) != DAL_OK) return fail(status);

    // The schemas are committed here, so that the definition file written
    // below is the one Open reads, and only what the files still lack is left
    // to the rebuild that ends the definition edit.
    for (auto& schema : m_db.m_pSchemas)
        if ((status = schema->CommitEdit()) != DAL_OK) return fail(status);
    if ((status = SettleTableFiles()) != DAL_OK) return fail(status);
    if ((status = m_db.DefinitionFile().Write(definition)) != DAL_OK) return fail(status);

    const CBedrockPath logData = CDbfDatabase::SiblingOf(path, DBF_EXT_LOG_DATA);
    const CBedrockPath logIndex = CDbfDatabase::SiblingOf(path, DBF_EXT_LOG_INDEX);
    // A damaged index is rebuilt from the entries, which are kept: the
    // partners still need every change they hold.
    if (!m_db.m_pLog->OpenRepairingIndex(logData, logIndex)) {
        m_db.m_engine.ClearError();
        HANDLE probe = CreateFile(logData, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE)
            CloseHandle(probe);
        else if (const int giveUp = GiveUpStatus(GetLastError()); giveUp != DAL_OK)
            return fail(giveUp);
        // Only a data file that is not the log's any more goes aside, with
        // its index; a new pair takes their place.
        if ((status = DbfMoveAside(logData)) != DAL_OK || (status = DbfMoveAside(logIndex)) != DAL_OK)
            return fail(status);
        if (!m_db.m_pLog->Create(logData, logIndex, m_db.LargestFieldCount())) return fail(DAL_ERROR);
    }
    m_db.m_pLog->Close();

    if ((status = m_db.EndDefinitionEdit(1)) != DAL_OK) return fail(status);
    m_db.Close();
    m_db.m_nState = 0;
    return DAL_OK;
}
