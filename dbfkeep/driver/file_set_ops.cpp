/*
 * Copies, moves, deletes and replaces the files of one database set, naming each member by
 * swapping the extension of a common path. Replacement goes through a backup name, so a run that
 * stops between its two moves can be taken up by the next call. Moving a set first settles the
 * rollback journals, then tries a rename for each file and falls back to a copy. Failures come
 * from the system's last error, so it has to be read before a cleanup call can overwrite it.
 */
#include "driver/file_set_ops.h"

#include <cstdio>

#include "store/file_set.h"
#include "store/status.h"
#include "xbase/data_file.h"

namespace {

// Runs cleanup calls without losing the last error of the failure they follow.
class KeepLastError {
public:
    // The error is taken at construction, so the object must be made before the cleanup calls
    // whose effect it hides.
    KeepLastError() : error_(GetLastError()) {}
    ~KeepLastError() { SetLastError(error_); }

private:
    DWORD error_;
};

// Leaves the last error at NO_ERROR on success and at the first failure's code otherwise, whatever
// the closing and deleting calls set in between.
BOOL CopyByHand(const char* source, const char* destination, BOOL failIfExists) {
    HANDLE in = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return FALSE;
    // The destination is opened without sharing, so nobody reads a half-written copy.
    // CREATE_ALWAYS empties an existing file at once, so its old contents are lost even when the
    // copy then fails.
    HANDLE out = CreateFileA(destination, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        KeepLastError keep;
        CloseHandle(in);
        return FALSE;
    }
    bool ok = true;
    char block[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, block, sizeof block, &got, nullptr)) {
            ok = false;
            break;
        }
        // A successful read of zero bytes is the end of the file; an empty source therefore gives
        // an empty copy.
        if (got == 0) break;
        DWORD written = 0;
        if (!WriteFile(out, block, got, &written, nullptr)) {
            ok = false;
            break;
        }
        // A short write still counts as a successful call and sets no error, so the reason is
        // supplied here for the GetLastError below.
        if (written != got) {
            SetLastError(ERROR_DISK_FULL);
            ok = false;
            break;
        }
    }
    DWORD error = ok ? NO_ERROR : GetLastError();
    if (!CloseHandle(out) && ok) {
        // A close that fails may have lost buffered bytes: the copy is not whole.
        ok = false;
        error = GetLastError();
    }
    // This has to follow the close of `out`: the handle shares nothing, so the delete would fail
    // while it is open.
    if (!ok) DeleteFileA(destination);
    CloseHandle(in);
    SetLastError(error);
    return ok ? TRUE : FALSE;
}

}  // namespace

BOOL CopyDatabaseFile(const char* source, const char* destination, BOOL failIfExists) {
    if (BedrockGetSystemKind() != 1) return CopyFileA(source, destination, failIfExists);
    return CopyByHand(source, destination, failIfExists);
}

// The marker takes the place of the live file's own extension, so within one set the number alone
// keeps backups apart. Two live files that differ just in extension need different numbers.
CBedrockPath BackupNameFor(const char* liveFile, int number) {
    char extension[32];
    if (number < 0) {
        std::snprintf(extension, sizeof extension, "%s%s", DBF_EXT_MOVE_MARKER, "#");
    } else {
        std::snprintf(extension, sizeof extension, "%s%d", DBF_EXT_MOVE_MARKER, number);
    }
    CBedrockPath backup(liveFile);
    backup.SetExtension(extension);
    return backup;
}

CBedrockPath DbfSiblingPath(const CBedrockPath& path, const char* extension) {
    CBedrockPath sibling(path);
    sibling.SetExtension(extension);
    return sibling;
}

// Looks the name up in the folder without opening the file, so a file that another process holds
// exclusively is still found. A search that fails for whatever reason counts as no file.
bool DbfFileExists(const char* path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int ReplaceFileWithBackup(const char* newFile, const char* liveFile, int number,
                          const std::function<void()>& afterMove) {
    const CBedrockPath backup = BackupNameFor(liveFile, number);
    // After an interruption between moving the live file aside and moving the new
    // one in, the backup is the only copy of the live file: keep it and go on.
    const bool resumed = !DbfFileExists(liveFile) && DbfFileExists(backup);
    if (!resumed) {
        // MoveFile does not overwrite, so a backup left from an earlier run has to go first. The
        // live file is present or the move below fails, so this is not the last copy being deleted
        // while a live one could be missed.
        DeleteFileA(backup);
        if (!MoveFileA(liveFile, backup)) return MapWin32Error(GetLastError());
        if (afterMove) afterMove();
    }
    if (MoveFileA(newFile, liveFile)) {
        if (afterMove) afterMove();
        DeleteFileA(backup);
        return DAL_OK;
    }
    // Saved before the next two calls replace it; once the backup is back in place, this is the
    // error the caller needs.
    const DWORD moveError = GetLastError();
    DeleteFileA(liveFile);
    // If even this fails, the live name is empty and the backup remains, which is the state a
    // later call recognises as resumed.
    if (!MoveFileA(backup, liveFile)) return MapWin32Error(GetLastError());
    return MapWin32Error(moveError);
}

// The definition file comes first and each table's data file is followed by its index.
// MoveCarriedFiles works in this order, so a definition file held open stops it before other files
// have moved.
std::vector<const char*> CarriedFileExtensions() {
    std::vector<const char*> list = {DBF_EXT_DEFINITION, DBF_EXT_BLOB, DBF_EXT_LOG_DATA, DBF_EXT_LOG_INDEX};
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        list.push_back(g_dbfDataExtensions[table]);
        list.push_back(g_dbfIndexExtensions[table]);
    }
    return list;
}

int DbfFileFailure(DWORD error) {
    const int status = MapWin32Error(error);
    return status == DAL_OK ? DAL_ERROR : status;
}

CBedrockPath DbfJournalPath(const char* dataFile) { return CBedrockPath((std::string(dataFile) + ".jnl").c_str()); }

std::vector<CBedrockPath> DbfJournalPaths(const CBedrockPath& path) {
    std::vector<CBedrockPath> list;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table)
        list.push_back(DbfJournalPath(DbfSiblingPath(path, g_dbfDataExtensions[table])));
    list.push_back(DbfJournalPath(DbfSiblingPath(path, DBF_EXT_LOG_DATA)));
    return list;
}

int DbfSettleJournals(const CBedrockPath& path) {
    std::vector<const char*> data;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) data.push_back(g_dbfDataExtensions[table]);
    data.push_back(DBF_EXT_LOG_DATA);
    int result = DAL_OK;
    for (const char* extension : data) {
        const CBedrockPath dataFile = DbfSiblingPath(path, extension);
        const CBedrockPath journal = DbfJournalPath(dataFile);
        if (!DbfFileExists(journal)) continue;
        if (!DbfFileExists(dataFile)) {
            // Nothing is left to put back.
            DeleteFileA(journal);
            continue;
        }
        {
            // Declared before the data file so that it is destroyed after it. The scope closes
            // both before the journal is looked for again.
            xbase::Engine engine;
            // The open rolls the journal back under the table's journal lock;
            // whether it could is told by the journal being gone.
            std::unique_ptr<xbase::DataFile> file = xbase::DataFile::Open(engine, dataFile.str());
            if (file) file->Close();
        }
        // One journal that stays does not end the loop: the others are still settled, and the
        // result keeps DAL_IN_USE. An open that fails for another reason and leaves the journal is
        // reported the same way.
        if (DbfFileExists(journal)) result = DAL_IN_USE;
    }
    return result;
}

int DeleteDatabaseFiles(const CBedrockPath& path, bool withMarkers) {
    // The definition file acts as the gate: while it cannot be deleted, nothing else of the set is
    // touched.
    if (!DeleteFileA(DbfSiblingPath(path, DBF_EXT_DEFINITION))) {
        const DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION ? DAL_IN_USE : DbfFileFailure(error);
    }
    if (withMarkers) {
        DeleteFileA(DbfSiblingPath(path, DBF_EXT_MARKER_1));
        DeleteFileA(DbfSiblingPath(path, DBF_EXT_MARKER_2));
    }
    for (const char* extension : {DBF_EXT_LOCKS, DBF_EXT_BLOB, DBF_EXT_LOG_DATA, DBF_EXT_LOG_INDEX})
        DeleteFileA(DbfSiblingPath(path, extension));
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        DeleteFileA(DbfSiblingPath(path, g_dbfDataExtensions[table]));
        DeleteFileA(DbfSiblingPath(path, g_dbfIndexExtensions[table]));
    }
    // A journal left by a killed process belongs to files that are gone.
    for (const CBedrockPath& journal : DbfJournalPaths(path)) DeleteFileA(journal);
    return DAL_OK;
}

int MoveCarriedFiles(const CBedrockPath& from, const CBedrockPath& to) {
    // Moved, a journal would name the index files where they were.
    if (const int settled = DbfSettleJournals(from); settled != DAL_OK) return settled;
    for (const char* extension : CarriedFileExtensions()) {
        const CBedrockPath source = DbfSiblingPath(from, extension);
        const CBedrockPath destination = DbfSiblingPath(to, extension);
        if (MoveFileA(source, destination)) continue;
        if (GetLastError() == ERROR_SHARING_VIOLATION) return DAL_IN_USE;
        // Reached for a move that failed other than by a sharing violation, such as one onto an
        // existing name. FALSE lets the copy replace that file. Files moved before a failure stay
        // at the destination.
        if (!CopyDatabaseFile(source, destination, FALSE)) return DbfFileFailure(GetLastError());
        DeleteFileA(source);
    }
    return DAL_OK;
}
