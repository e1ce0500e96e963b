// The maintenance run over a closed database: purges of old notes, history,
// attachments and cleared activities with their relation records, compress and
// reindex of the tables, blob store compaction and the transaction log's own
// maintenance.
#include "driver/maintenance.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "driver/file_set_ops.h"
#include "outside/vault/vault_recurrence.h"
#include "store/collation.h"
#include "store/encoding.h"
#include "store/helpers.h"
#include "store/resource.h"
#include "store/status.h"
#include "store/strings.h"
#include "win32/locale.h"

namespace {

// The free space a run keeps for the files every operation writes, and the
// sort memory it gives the engine at most.
constexpr DWORD kReservedBytes = 153600;
// Together with the reserve this sets the free space that system kinds 2 and 3 need for a run:
// 153600 + 2097152 = 2250752 bytes.
constexpr DWORD kSortPoolLimit = 2097152;
constexpr uint32_t kSortBuffer = 32768;

// A number read from a stored text: blanks skipped, a sign, digits up to the
// first other character; 0 without digits.
long ReadNumber(std::string_view text) {
    // For example "  -12x" gives -12, "+5" gives 5, and a blank field gives 0, which callers
    // cannot tell from a stored zero.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    // The index moves past either sign, while the comparison makes just a minus count as negative.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    return negative ? -value : value;
}

// Text of nothing but blanks becomes empty: the first loop runs to the end and leaves the second
// nothing to do. Ids from different tables are trimmed this way before they are compared.
std::string Trimmed(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    return std::string(text.substr(first, last - first));
}

// The field's text is a view into the record with no terminator of its own, so it is copied into a
// string before being passed on as a C string.
CBedrockDateTime FieldDateTime(const xbase::DataFile& file, const xbase::Field& field) {
    return ParseDateTimeKey(std::string(file.Text(field)).c_str());
}

// The engine field of a schema field by id; DAL_ERROR when the file lacks it.
int FindSchemaField(CDbfSchema& schema, xbase::DataFile& file, int32_t id, const xbase::Field** out) {
    CVaultFieldDefinition* definition = nullptr;
    const int status = schema.GetFieldDefinition(id, &definition);
    if (status != DAL_OK) return status;
    CString name;
    // The definition was found above; its engine name is only read.
    (void)static_cast<CDbfFieldDefinition*>(definition)->GetEngineName(name);
    *out = file.FieldByName(static_cast<const char*>(name));
    // The engine's error is shared by everything that runs on it. It is cleared here so that a
    // failed name lookup, reported by the null pointer, is not taken for the failure of a later
    // call.
    file.engine().ClearError();
    return *out ? DAL_OK : DAL_ERROR;
}

int FindNamedField(xbase::DataFile& file, const char* name, const xbase::Field** out) {
    *out = file.FieldByName(name);
    file.engine().ClearError();
    return *out ? DAL_OK : DAL_ERROR;
}

// Opens a table's index and rebuilds it; the engine's failure mapped.
int ReindexFile(xbase::DataFile& data, const CBedrockPath& indexPath) {
    // The error is cleared before the open so that whatever is found afterwards belongs to this
    // index. The data file must stay open throughout and is left open for the caller.
    xbase::Engine& engine = data.engine();
    engine.ClearError();
    std::unique_ptr<xbase::IndexFile> index = xbase::IndexFile::Open(data, indexPath.str());
    // An index object can come back with an error set as well, and that counts as a failure too.
    // When there is no object and no error either, kErrOpen stands in, so that the mapped code is
    // still a failure.
    if (!index || engine.error() != 0) {
        const int code = engine.error() != 0 ? engine.error() : static_cast<int>(xbase::kErrOpen);
        if (index) index->Close();
        engine.ClearError();
        return MapEngineError(code);
    }
    const int rc = index->Reindex();
    index->Close();
    return rc < 0 ? MapEngineError(rc) : DAL_OK;
}

// Marks the installed record deleted and stores it at its own number.
int DeleteCurrent(xbase::DataFile& file) {
    // Works on whichever record the file currently stands on, so the caller must not move between
    // choosing a record and calling this. The slot stays in the file until the table is
    // compressed.
    file.Delete();
    const int rc = file.Write();
    return rc < 0 ? MapEngineError(rc) : DAL_OK;
}

// A record whose deletion byte is neither the deleted mark nor a blank is not live either, so
// compressing drops it along with the deleted ones.
bool IsLive(const xbase::DataFile& file) { return !file.Deleted() && file.DeletionByte() == ' '; }

constexpr auto& Sibling = DbfSiblingPath;

UINT PurgeText(bool notes, bool history, bool attachments) {
    // The wider combinations are tested first, since a single flag would match them as well. The
    // last return takes attachments for granted, so at least one flag must be set, as the caller
    // checks.
    if (notes && history && attachments) return IDS_DBF_PURGE_ALL;
    if (notes && history) return IDS_DBF_PURGE_NOTES_HISTORY;
    if (notes && attachments) return IDS_DBF_PURGE_NOTES_ATTACHMENTS;
    if (history && attachments) return IDS_DBF_PURGE_HISTORY_ATTACHMENTS;
    if (notes) return IDS_DBF_PURGE_NOTES;
    if (history) return IDS_DBF_PURGE_HISTORY;
    return IDS_DBF_PURGE_ATTACHMENTS;
}

}  // namespace

// ---------------------------------------------------------------- file helpers

int CompressDataFile(xbase::DataFile& file) {
    // Fills each dead slot from the front with the last live record from the back. With records 1,
    // 3 and 6 of six live, slot 2 receives record 6, slots 5 and 4 are dropped, and records 4 to 6
    // are cut, leaving 1, 6, 3. Record order and numbers change, so an index built before this no
    // longer fits.
    const int32_t n = file.RecordCount();
    int32_t i = 1, last = n, taken = 0;
    auto fail = [](int rc) { return MapEngineError(rc); };
    while (i <= last) {
        int rc = file.Go(i);
        if (rc < 0) return fail(rc);
        if (!IsLive(file)) {
            // Slot `i` is itself dead, so if no live record is found behind it, `last` falls below
            // `i`, the slot is dropped as well and both loops end. A record is therefore never
            // copied onto itself.
            while (i <= last) {
                const int32_t from = last;
                rc = file.Go(from);
                if (rc < 0) return fail(rc);
                --last;
                ++taken;
                if (IsLive(file)) {
                    // The record just read from `from` is still the current one, so writing it at
                    // `i` stores the copy, and the delete and write below act on the same contents
                    // at the old number.
                    rc = file.Write(i);
                    if (rc < 0) return fail(rc);
                    // The old slot goes only once the copy is stored: an
                    // interruption may leave the record twice, never lose it.
                    file.Delete();
                    rc = file.Write(from);
                    if (rc < 0) return fail(rc);
                    break;
                }
            }
        }
        // Vacated slots are cut off in batches of five or more instead of one by one; the check
        // after the loop takes whatever remains.
        if (taken >= 5) {
            rc = file.Zap(last + 1, n);
            if (rc < 0) return fail(rc);
            taken = 0;
        }
        ++i;
    }
    if (taken != 0) {
        const int rc = file.Zap(last + 1, n);
        if (rc < 0) return fail(rc);
    }
    return DAL_OK;
}

// Compares the record count in the header with the whole records the file's length has room for.
// With a 193-byte header, 50-byte records and a length of 563, (563 - 193) / 50 gives 7. If the
// header claims 10, the count becomes 7 and the file ends after byte 543, where the end mark is
// written.
int DbfRepairDataTail(const char* path, bool* cut) {
    *cut = false;
    HANDLE file = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return MapWin32Error(GetLastError());
    auto finish = [&](int status) {
        CloseHandle(file);
        return status;
    };
    const DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE) return finish(MapWin32Error(GetLastError()));
    BYTE header[12] = {};
    DWORD read = 0;
    if (!ReadFile(file, header, sizeof header, &read, nullptr)) return finish(MapWin32Error(GetLastError()));
    if (read < sizeof header) return finish(DAL_ERROR);
    const uint32_t claimed = static_cast<uint32_t>(BedrockGetLong(header + 4));
    const uint32_t headerLength = header[8] | (header[9] << 8);
    const uint32_t width = header[10] | (header[11] << 8);
    // A zero width would divide by zero below, and a file shorter than its header would wrap the
    // unsigned subtraction into a huge record count.
    if (width == 0 || headerLength < sizeof header || size < headerLength) return finish(DAL_ERROR);
    const uint32_t complete = (size - headerLength) / width;
    // A file with room for as many records as claimed, or more, is left untouched and `cut` stays
    // false.
    if (complete >= claimed) return finish(DAL_OK);

    // The count first, as the engine shrinks a file: no reader takes a record
    // the cut removes.
    BYTE count[4];
    BedrockPutLong(count, static_cast<LONG>(complete));
    DWORD written = 0;
    const DWORD end = headerLength + complete * width;
    const BYTE eof = 0x1A;
    // The steps run left to right and stop at the first that fails. SetEndOfFile cuts at the
    // position just set, so the end mark that follows becomes the last byte. `cut` turns true
    // after the flush has succeeded.
    if (SetFilePointer(file, 4, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !WriteFile(file, count, 4, &written, nullptr) || written != 4 ||
        SetFilePointer(file, static_cast<LONG>(end), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(file) || !WriteFile(file, &eof, 1, &written, nullptr) || written != 1 || !FlushFileBuffers(file))
        return finish(MapWin32Error(GetLastError()));
    *cut = true;
    return finish(DAL_OK);
}

// ---------------------------------------------------------------- the run

int CDbfDatabase::Maintain(const CBedrockPath& path, const MaintenanceRequest* request) {
    if (!request) return DAL_ERROR;
    return CDbfMaintenance(*this).Maintain(path, *request);
}

// Loads the definition and repeats the load when an older version had to be upgraded and written
// first. On success the file stays open exclusively, which keeps other users out for the rest of
// the run.
int CDbfMaintenance::ReadDefinitionForRun(const CBedrockPath& path) {
    const CBedrockPath definition = Sibling(path, DBF_EXT_DEFINITION);
    for (;;) {
        CFileException error;
        if (!m_db.m_definitionFile.Open(definition, CFile::modeReadWrite | CFile::shareExclusive, &error)) {
            const DWORD code = static_cast<DWORD>(error.m_lOsError);
            if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
                // The host is only told who holds the database; the operation fails either way.
                (void)m_db.m_pLockManager->ReportDatabaseLock();
                return DAL_IN_USE;
            }
            return MapWin32Error(code);
        }
        // A second pass comes here with what the first one loaded still in memory, so the schemas
        // and keyed values are emptied before each load.
        m_db.ResetSchemas();
        m_db.m_keyedValues.Reset();
        // From here on Close takes everything down again.
        m_db.m_nState |= DBF_STATE_OPENING;
        try {
            CArchive ar(&m_db.m_definitionFile, CArchive::load, 4096);
            m_db.Serialize(ar);
            ar.Close();
        } catch (const CFileException& e) {
            return MapWin32Error(static_cast<unsigned long>(e.m_lOsError));
        } catch (const CArchiveException&) {
            return DAL_FILE_ERROR;
        } catch (const std::bad_alloc&) {
            return DAL_NO_MEMORY;
        }
        if (m_db.m_header.m_nVersion == DDF_VERSION) return DAL_OK;

        m_db.DefinitionFile().Upgrade();
        // Tells Maintain to reindex even if that was not requested, and tells the table phase to
        // create the indexes anew instead of opening the existing ones.
        m_bDefinitionUpgraded = true;
        // The file is held without sharing, so it must be closed before it can be written through
        // its path. The next pass takes the exclusive hold again.
        m_db.CloseDefinitionFile();
        const int status = m_db.DefinitionFile().Write(definition);
        if (status != DAL_OK) return status;
    }
}

// Sets one bit for each table whose index has to be rebuilt: damage in table 2 alone gives 4.
// Failures other than index damage end the check and are returned, since a reindex would not cure
// them.
int CDbfMaintenance::CheckTables(const CBedrockPath& path, uint32_t* damaged) {
    *damaged = 0;
    xbase::Engine& engine = m_db.m_engine;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        CDbfDataSlot data;
        int status = DbfOpenDataFile(engine, Sibling(path, g_dbfDataExtensions[table]), &data);
        if (status != DAL_OK) return status;
        engine.ClearError();
        CDbfIndexSlot index = xbase::IndexFile::Open(*data, Sibling(path, g_dbfIndexExtensions[table]).str());
        const bool opened = index != nullptr;
        // Without an index object the engine's error is the one account of the failure, so it has
        // to be read before the ClearError below.
        const int rc = opened ? index->Check() : engine.error();
        engine.ClearError();
        if (opened) index->Close();
        index.reset();
        data->Close();
        if (rc == 0) continue;
        // An index that does not open is made anew by the reindex as well.
        if (rc == xbase::kErrIndexDamage || !opened) {
            *damaged |= 1u << table;
            continue;
        }
        return MapEngineError(rc);
    }
    return DAL_OK;
}

// Runs the phases in a fixed order: purges, tables, blob store, log. Purged records are just
// marked deleted, so a table phase that compresses must follow to take them out, and the blob
// store is compacted once the purges have released their blobs.
int CDbfMaintenance::Maintain(const CBedrockPath& path, const MaintenanceRequest& request) {
    m_bDefinitionUpgraded = false;
    int reindex = request.reindex;
    const int compress = request.compress;
    // Space and state are tested before anything is opened, so these two returns have nothing to
    // undo.
    if (!CheckDiskSpace(path, compress ? (DISK_CHECK_INDEX | DISK_CHECK_BLOB) : DISK_CHECK_INDEX)) return DAL_DISK_FULL;
    if (m_db.m_nState != 0) return DAL_NOT_CLOSED;

    int status = m_db.OpenBlobStore(path);
    if (status != DAL_OK) return status;

    xbase::Settings& settings = m_db.m_engine.settings();
    const xbase::Settings saved = settings;
    bool configured = false;
    bool reporting = false;
    status = ReadDefinitionForRun(path);
    // The opening flag is set once the definition file is open, so it tells the two failures
    // apart: without it just the blob store is closed, with it the whole teardown in `end` is
    // needed.
    if (status != DAL_OK && !(m_db.m_nState & DBF_STATE_OPENING)) {
        // Nothing but the blob store was taken.
        m_db.m_blobStore.Close();
        return status;
    }
    // Every failure from here on ends the same way.
    auto end = [&](int result) {
        // The two flags make this usable at every stage: settings are put back once they have been
        // changed, and Finish is called once Start has succeeded. From that point the run's answer
        // is whatever Finish returns.
        if (configured) settings = saved;
        m_db.Close();
        return reporting ? m_db.m_pProgress->Finish(result) : result;
    };
    if (status != DAL_OK) return end(status);
    if (m_bDefinitionUpgraded) reindex = 1;
    // The collation is set before an index is opened or built, since it decides the order of the
    // keys. A locale conversion's target goes before the stored locale; a stored locale that is
    // not installed leaves the engine's collation as it was.
    if (m_nRunLocale != 0)
        SetEngineCollation(m_nRunLocale);
    else if (IsValidLocale(m_db.m_header.m_nLocale, LCID_INSTALLED))
        SetEngineCollation(m_db.m_header.m_nLocale);

    // A bulk run over files this process holds alone.
    settings.auto_open_index = false;
    settings.read_buffering = true;
    settings.write_buffering = true;
    settings.missing_field_is_error = false;
    configured = true;
    const int kind = BedrockGetSystemKind();
    if (kind == 2 || kind == 3) {
        DWORD freeBytes = 0;
        if (GetFreeDiskSpaceAt(path, &freeBytes) != DAL_OK) return end(DAL_DISK_FULL);
        // The first test keeps the unsigned subtraction from wrapping when less than the reserve
        // is free. With 2000000 bytes free the second one fails, since 1846400 is below the
        // 2097152 wanted.
        if (freeBytes < kReservedBytes || freeBytes - kReservedBytes < kSortPoolLimit) return end(DAL_DISK_FULL);
        settings.sort_pool_bytes = std::min<DWORD>(freeBytes - kReservedBytes, kSortPoolLimit);
        settings.sort_buffer_bytes = kSortBuffer;
    }

    // The check is skipped when a reindex is coming anyway. One damaged index is enough to turn on
    // the reindex of all tables.
    if (!reindex) {
        uint32_t damaged = 0;
        status = CheckTables(path, &damaged);
        if (status != DAL_OK) return end(status);
        if (damaged != 0) reindex = 1;
    }

    const bool purgeHistoryPhase = request.purgeNotes || request.purgeHistory || request.purgeAttachments;
    // A reindex that also purges activities gives 6 + 1 + 1 = 8: one step for the activities, one
    // for each of the six tables and one for the log.
    const int total = ((reindex || compress) ? 6 : 0) + (purgeHistoryPhase ? 1 : 0) + (request.purgeLog ? 1 : 0) +
                      (request.purgeActivities ? 1 : 0) + 1;
    int& position = m_db.m_nProgressPosition;
    position = 0;
    // A Start that is refused leaves `reporting` false, so `end` closes the database without
    // calling Finish.
    if (m_db.m_pProgress->Start(0, total, DbfLoadString(IDS_DBF_MAINTENANCE_START), 1, 0) != DAL_OK)
        return end(DAL_CANCELLED);
    reporting = true;

    auto cutoff = [](int32_t date, int32_t time) { return CBedrockDateTime::FromWords(date, time); };
    if (purgeHistoryPhase) {
        const CString text =
            DbfLoadString(PurgeText(request.purgeNotes != 0, request.purgeHistory != 0, request.purgeAttachments != 0));
        if (m_db.m_pProgress->Step(++position, text) != DAL_OK) return end(DAL_CANCELLED);
        status = PurgeNotesAndHistory(
            path, reindex, request.purgeNotes, cutoff(request.notesBeforeDate, request.notesBeforeTime),
            request.purgeHistory, cutoff(request.historyBeforeDate, request.historyBeforeTime),
            request.purgeAttachments, cutoff(request.attachmentsBeforeDate, request.attachmentsBeforeTime));
        if (status != DAL_OK) return end(status);
    }
    if (request.purgeActivities) {
        if (m_db.m_pProgress->Step(++position, DbfLoadString(IDS_DBF_PURGE_ACTIVITIES)) != DAL_OK)
            return end(DAL_CANCELLED);
        status = PurgeActivities(path, reindex, cutoff(request.activitiesBeforeDate, request.activitiesBeforeTime));
        if (status != DAL_OK) return end(status);
    }
    if (reindex) {
        status = CompressAndReindexTables(path, compress);
        if (status != DAL_OK) return end(status);
    }
    if (compress) {
        const CBedrockPath blob = Sibling(path, DBF_EXT_BLOB);
        const CBedrockPath compact = Sibling(path, DBF_EXT_BLOB_COMPACT);
        if (!m_db.m_blobStore.CopyTo(compact)) {
            // A failed compaction costs nothing: the old store stays in use.
            m_db.m_blobStore.ClearError();
            DeleteFile(compact);
        } else {
            // The store is closed before the rename because an open file could not be replaced. It
            // stays closed for the rest of the run, so phases that delete blobs must come earlier.
            m_db.m_blobStore.Close();
            // One rename puts the new store in place: at every moment the
            // store's name holds a whole store.
            if (!MoveFileEx(compact, blob, MOVEFILE_REPLACE_EXISTING)) {
                // Read before the compacted copy is deleted, which could overwrite it. The old
                // store still has its name at this point.
                const DWORD error = GetLastError();
                DeleteFile(compact);
                return end(error == ERROR_SHARING_VIOLATION ? DAL_IN_USE : MapWin32Error(error));
            }
        }
    }
    if (request.purgeLog || compress || reindex) {
        const UINT text = request.purgeLog ? IDS_DBF_PURGE_LOG
                          : compress       ? IDS_DBF_COMPRESS_REINDEX
                                           : IDS_DBF_REINDEXING;
        if (m_db.m_pProgress->Step(++position, DbfLoadString(text)) != DAL_OK) return end(DAL_CANCELLED);
        status = CTransactionLog::MaintainLog(m_db.m_engine, Sibling(path, DBF_EXT_LOG_DATA),
                                              Sibling(path, DBF_EXT_LOG_INDEX), reindex ? TRUE : FALSE,
                                              compress ? TRUE : FALSE, request.purgeLog ? TRUE : FALSE,
                                              CBedrockTime(request.purgeLog ? request.logLimit : 0));
        if (status != DAL_OK) return end(status);
    }
    return end(DAL_OK);
}

// ---------------------------------------------------------------- phases

int CDbfMaintenance::PurgeNotesAndHistory(const CBedrockPath& path, int reindex, int purgeNotes,
                                          const CBedrockDateTime& notesBefore, int purgeHistory,
                                          const CBedrockDateTime& historyBefore, int purgeAttachments,
                                          const CBedrockDateTime& attachmentsBefore) {
    // Walks the whole history table and sorts records by type: 100 is a note, 101 an attachment,
    // and everything else history. Each group has its own switch and cutoff date.
    std::unique_ptr<xbase::DataFile> file;
    int status = DbfOpenDataFile(m_db.m_engine, Sibling(path, g_dbfDataExtensions[DBF_TABLE_HISTORY]), &file);
    if (status != DAL_OK) return status;
    auto finish = [&](int result) {
        file->Close();
        return result;
    };
    CDbfSchema& schema = *m_db.m_pSchemas[DBF_TABLE_HISTORY];
    const xbase::Field *when = nullptr, *type = nullptr, *text = nullptr;
    if ((status = FindSchemaField(schema, *file, 27, &when)) != DAL_OK ||
        (status = FindSchemaField(schema, *file, 25, &type)) != DAL_OK ||
        (status = FindSchemaField(schema, *file, 26, &text)) != DAL_OK)
        return finish(status);

    int rc = file->Top();
    while (rc >= 0 && !file->Eof()) {
        if (!file->Deleted()) {
            const CBedrockDateTime at = FieldDateTime(*file, *when);
            const long kind = ReadNumber(file->Text(*type));
            bool purge = false;
            // The history branch excludes 100 and 101 explicitly, so a note stays when notes are
            // not being purged, even if history is. The comparison is strict: a record dated
            // exactly at the cutoff is kept.
            if (purgeNotes && kind == 100)
                purge = at < notesBefore;
            else if (purgeAttachments && kind == 101)
                purge = at < attachmentsBefore;
            else if (purgeHistory && kind != 100 && kind != 101)
                purge = at < historyBefore;
            if (purge) {
                if ((status = DeleteCurrent(*file)) != DAL_OK) return finish(status);
                // The field holds the blob's number in encoded form; a blank field means that
                // there is no blob to delete.
                const std::string_view reference = file->Text(*text);
                // The record no longer names its blob: a failed delete only leaves it unreachable.
                if (reference.find_first_not_of(' ') != std::string_view::npos)
                    m_db.m_blobStore.Delete(DecodeInt6(reference));
            }
        }
        rc = file->Skip(1);
    }
    if (rc < 0) return finish(MapEngineError(rc));
    // The records were changed without their index being kept up here, so it is rebuilt before
    // returning. With `reindex` set this is left to the table phase, which would otherwise do the
    // same work twice.
    if (!reindex) {
        status = ReindexFile(*file, Sibling(path, g_dbfIndexExtensions[DBF_TABLE_HISTORY]));
        if (status != DAL_OK) return finish(status);
    }
    return finish(DAL_OK);
}

// Considers activities marked as cleared. One that ended before the cutoff is deleted; a recurring
// one that began before it but ends later is moved on to its next occurrence, or deleted if there
// is none. The ids of deleted activities are collected for the relation records.
int CDbfMaintenance::PurgeActivities(const CBedrockPath& path, int reindex, const CBedrockDateTime& before) {
    std::unique_ptr<xbase::DataFile> file;
    int status = DbfOpenDataFile(m_db.m_engine, Sibling(path, g_dbfDataExtensions[DBF_TABLE_ACTIVITY]), &file);
    if (status != DAL_OK) return status;
    auto finish = [&](int result) {
        if (file) file->Close();
        return result;
    };
    CDbfSchema& schema = *m_db.m_pSchemas[DBF_TABLE_ACTIVITY];
    const xbase::Field *cleared = nullptr, *start = nullptr, *end = nullptr, *recurrence = nullptr, *id = nullptr;
    if ((status = FindSchemaField(schema, *file, 41, &cleared)) != DAL_OK ||
        (status = FindSchemaField(schema, *file, 28, &start)) != DAL_OK ||
        (status = FindSchemaField(schema, *file, 29, &end)) != DAL_OK ||
        (status = FindSchemaField(schema, *file, 36, &recurrence)) != DAL_OK ||
        (status = FindSchemaField(schema, *file, 1, &id)) != DAL_OK)
        return finish(status);

    std::set<std::string> purged;
    int rc = file->Top();
    while (rc >= 0 && !file->Eof()) {
        const std::string mark = Trimmed(file->Text(*cleared));
        // A blank mark and a stored zero both mean not cleared, and such records are passed over
        // whatever their dates.
        if (!file->Deleted() && !mark.empty() && ReadNumber(mark) != 0) {
            const CBedrockDateTime from = FieldDateTime(*file, *start);
            const CBedrockDateTime to = FieldDateTime(*file, *end);
            const std::string_view pattern = file->Text(*recurrence);
            uint8_t stored[CVaultRecurrence::DATA_SIZE] = {};
            // The pattern is three groups of six characters, each decoded to four bytes:
            // characters 0, 6 and 12 start the groups that fill bytes 0, 4 and 8. A group that
            // starts past the end of the text counts as zero.
            for (int word = 0; word < 3; ++word) {
                const size_t at = static_cast<size_t>(word) * 6;
                const uint32_t value =
                    at < pattern.size() ? static_cast<uint32_t>(DecodeInt6(pattern.substr(at, 6))) : 0;
                std::memcpy(stored + word * 4, &value, 4);
            }
            const CVaultRecurrence rule(stored, CVaultRecurrence::DATA_SIZE);
            const std::string activityId = Trimmed(file->Text(*id));
            bool remove = false;
            if (to < before) {
                remove = true;
            } else if (from < before && rule.GetKind() != 0) {
                CBedrockDateTime next;
                if (rule.GetNextOccurrence(from, to, before, next)) {
                    // Just the start is rewritten. The end is not before the cutoff in this
                    // branch, and it is kept as stored.
                    file->AssignText(*start, FormatDateTimeKey(next.GetDate(), next.GetTime()));
                    rc = file->Write();
                    if (rc < 0) return finish(MapEngineError(rc));
                } else {
                    remove = true;
                }
            }
            if (remove) {
                if ((status = DeleteCurrent(*file)) != DAL_OK) return finish(status);
                // The id was trimmed when it was read, as FIELD2 is in the relation table; without
                // that, differing padding would keep the two from matching.
                purged.insert(activityId);
            }
        }
        rc = file->Skip(1);
    }
    if (rc < 0) return finish(MapEngineError(rc));
    if (!reindex) {
        status = ReindexFile(*file, Sibling(path, g_dbfIndexExtensions[DBF_TABLE_ACTIVITY]));
        if (status != DAL_OK) return finish(status);
    }
    // The activity table is closed before the relation table is opened. If the relation phase
    // fails, the activities are already gone and its status becomes the result.
    finish(DAL_OK);
    file.reset();
    return PurgeActivityRelations(path, purged, reindex, before);
}

int CDbfMaintenance::PurgeActivityRelations(const CBedrockPath& path, const std::set<std::string>& activityIds,
                                            int reindex, const CBedrockDateTime& before) {
    std::unique_ptr<xbase::DataFile> file;
    int status = DbfOpenDataFile(m_db.m_engine, Sibling(path, g_dbfDataExtensions[DBF_TABLE_RELATION]), &file);
    if (status != DAL_OK) return status;
    auto finish = [&](int result) {
        file->Close();
        return result;
    };
    const xbase::Field *type = nullptr, *second = nullptr, *time = nullptr;
    // These fields are looked up by their names in the file, without going through a schema as the
    // other two purges do.
    if (FindNamedField(*file, "TYPE", &type) != DAL_OK || FindNamedField(*file, "FIELD2", &second) != DAL_OK ||
        FindNamedField(*file, "TIME", &time) != DAL_OK)
        return finish(DAL_ERROR);

    int rc = file->Top();
    while (rc >= 0 && !file->Eof()) {
        if (!file->Deleted()) {
            const std::string kind = Trimmed(file->Text(*type));
            // Relations of type 0 are kept in every case. Others go when FIELD2 names a purged
            // activity. Types 3 and 4 also go when their own time lies before the cutoff, so a
            // type 3 record of a surviving activity can be removed while a type 1 record stays.
            if (kind != "0") {
                bool remove = activityIds.count(Trimmed(file->Text(*second))) != 0;
                if (!remove && (kind == "3" || kind == "4")) remove = FieldDateTime(*file, *time) < before;
                if (remove && (status = DeleteCurrent(*file)) != DAL_OK) return finish(status);
            }
        }
        rc = file->Skip(1);
    }
    if (rc < 0) return finish(MapEngineError(rc));
    if (!reindex) {
        status = ReindexFile(*file, Sibling(path, g_dbfIndexExtensions[DBF_TABLE_RELATION]));
        if (status != DAL_OK) return finish(status);
    }
    return finish(DAL_OK);
}

// Takes each table through tail repair, optional compression and a rebuild of its index, and
// closes it before the next one. A cancel is noticed between tables, so those already handled are
// complete.
int CDbfMaintenance::CompressAndReindexTables(const CBedrockPath& path, int compress) {
    const CString text = DbfLoadString(compress ? IDS_DBF_COMPRESS_REINDEX : IDS_DBF_REINDEXING);
    if (!CheckDiskSpace(path, DISK_CHECK_INDEX)) return DAL_DISK_FULL;
    xbase::Engine& engine = m_db.m_engine;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        engine.ClearError();
        if (m_db.m_pProgress->Step(++m_db.m_nProgressPosition, text) != DAL_OK) return DAL_CANCELLED;
        const CBedrockPath dataPath = Sibling(path, g_dbfDataExtensions[table]);
        const CBedrockPath indexPath = Sibling(path, g_dbfIndexExtensions[table]);

        bool cut = false;
        // Done before the engine opens the file, so that it never works with a record count larger
        // than the records present.
        int status = DbfRepairDataTail(dataPath, &cut);
        if (status != DAL_OK) return status;

        CDbfDataSlot data;
        CDbfIndexSlot index;
        if ((status = DbfOpenDataFile(engine, dataPath, &data)) != DAL_OK) return status;
        auto finish = [&](int result) {
            // The index was opened on the data file, so it is closed first.
            if (index) index->Close();
            if (data) data->Close();
            return result;
        };
        if (compress) {
            // The index goes before records move, so that an interrupted run
            // never leaves one that points at the wrong records.
            if (!DeleteFile(indexPath) && GetLastError() != ERROR_FILE_NOT_FOUND)
                return finish(MapWin32Error(GetLastError()));
            if ((status = CompressDataFile(*data)) != DAL_OK) return finish(status);
            // The moved records are written out before an index is built over their new numbers.
            if (data->Flush() < 0) return finish(MapEngineError(engine.error()));
        }
        // After compression the index file is gone, and after an upgrade a new one is wanted, so
        // in both cases the index stays null and is created below.
        if (!m_bDefinitionUpgraded && !compress) {
            engine.ClearError();
            index = xbase::IndexFile::Open(*data, indexPath.str());
            // An index that opened with an error is dropped, and a new one is created in its
            // place.
            if (index && engine.error() != 0) {
                index->Close();
                index.reset();
            }
        }
        if (!index) {
            engine.ClearError();
            if (m_db.CreateTableFiles(*m_db.m_pSchemas[table], "", indexPath, &data, &index) != DAL_OK || !index)
                return finish(DAL_ENGINE_FAILED);
        }
        const int rc = index->Reindex();
        if (rc < 0) return finish(MapEngineError(rc));
        status = finish(DAL_OK);
        // The index goes before the data file it refers to. On the early returns the order of
        // declaration does the same, since locals are destroyed in reverse.
        index.reset();
        data.reset();
    }
    return DAL_OK;
}
