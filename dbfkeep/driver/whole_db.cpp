// Whole-database file operations of the database object.
#include "driver/whole_db.h"

#include "driver/database.h"
#include "driver/entry_points.h"
#include "driver/file_set_ops.h"
#include "outside/vault/vault_host.h"
#include "store/file_set.h"
#include "store/helpers.h"
#include "store/resource.h"
#include "store/status.h"
#include "store/strings.h"

namespace {

const DbfDiskQueries* g_diskQueries = nullptr;

constexpr auto& Sibling = DbfSiblingPath;

// Two paths name one database when their definition files are one file; the
// extensions the caller gave do not matter.
bool SameDatabase(const CBedrockPath& a, const CBedrockPath& b) {
    return Sibling(a, DBF_EXT_DEFINITION) == Sibling(b, DBF_EXT_DEFINITION);
}

void ShowNotice(CDbfDatabase& database, const CString& text) {
    CVaultHost* host = database.GetHost();
    if (host && !host->MessagesOff()) host->ShowMessage(text, VAULT_MESSAGE_WARNING);
}

void ShowPathNotice(CDbfDatabase& database, UINT textId, const CBedrockPath& path) {
    CString text;
    text.Format(static_cast<const char*>(DbfLoadString(textId)), static_cast<const char*>(path));
    ShowNotice(database, text);
}

// The object's own set while it is open is neither deleted nor renamed.
bool RefuseOwnOpenSet(CDbfDatabase& database, const CBedrockPath& path, UINT textId) {
    if (!(database.GetState() & DBF_STATE_OPEN) || !SameDatabase(path, database.GetPath())) return false;
    ShowPathNotice(database, textId, path);
    return true;
}

// 0 when the destination's definition file name fits its volume; otherwise
// the message and DAL_ERROR.
int CheckDestinationName(CDbfDatabase& database, const CBedrockPath& destination) {
    const int fits = CheckPathNameFits(Sibling(destination, DBF_EXT_DEFINITION), g_diskQueries);
    if (fits == 0) return DAL_OK;
    if (fits == 2) {
        ShowPathNotice(database, IDS_DBF_NOT_83_NAME, destination);
    } else {
        CString text;
        text.Format(static_cast<const char*>(DbfLoadString(IDS_DBF_PATH_TOO_LONG)),
                    static_cast<const char*>(destination), static_cast<int>(MAX_PATH));
        ShowNotice(database, text);
    }
    return DAL_ERROR;
}

}  // namespace

void SetWholeDatabaseDiskQueries(const DbfDiskQueries* queries) { g_diskQueries = queries; }
const DbfDiskQueries* GetWholeDatabaseDiskQueries() { return g_diskQueries; }

int DbfDeleteDatabase(CDbfDatabase& database, const CBedrockPath& path) {
    try {
        if (RefuseOwnOpenSet(database, path, IDS_DBF_DELETE_OPEN)) return DAL_IN_USE;
        return DeleteDatabaseFiles(path, true);
    } catch (DALStatus status) {
        return status;
    } catch (...) {
        return DAL_ERROR;
    }
}

int DbfRenameDatabase(CDbfDatabase& database, const CBedrockPath& oldPath, const CBedrockPath& newPath) {
    try {
        if (RefuseOwnOpenSet(database, oldPath, IDS_DBF_RENAME_OPEN)) return DAL_IN_USE;
        auto deleteMarkers = [&oldPath] {
            DeleteFileA(Sibling(oldPath, DBF_EXT_MARKER_1));
            DeleteFileA(Sibling(oldPath, DBF_EXT_MARKER_2));
        };
        if (SameDatabase(oldPath, newPath)) {
            deleteMarkers();
            return DAL_OK;
        }
        // Every refusal comes before the first file is touched.
        int status = CheckDestinationName(database, newPath);
        if (status != DAL_OK) return status;
        if (DbfFileExists(Sibling(newPath, DBF_EXT_DEFINITION))) return DAL_CREATE_FAILED;
        deleteMarkers();
        return MoveCarriedFiles(oldPath, newPath);
    } catch (DALStatus status) {
        return status;
    } catch (...) {
        return DAL_ERROR;
    }
}

int DbfCopyDatabase(CDbfDatabase& database, const CBedrockPath& source, const CBedrockPath& destination) {
    try {
        const CBedrockPath from = source.IsEmpty() ? database.GetPath() : source;
        if (SameDatabase(from, destination)) {
            ShowPathNotice(database, IDS_DBF_COPY_SAME, destination);
            return DAL_DUPLICATE;
        }
        CProgressReporter& progress = database.GetProgress();
        const CString text = DbfLoadString(IDS_DBF_COPYING);
        database.SetProgressPosition(0);
        if (progress.Start(0, 16, text, 1, 0) != DAL_OK) return DAL_CANCELLED;

        int status = DAL_OK;
        try {
            ThrowIfFailed(CheckDestinationName(database, destination));
            // A failed copy removes the destination as a database: it must be
            // none before the copy.
            if (DbfFileExists(Sibling(destination, DBF_EXT_DEFINITION))) ThrowStatus(DAL_CREATE_FAILED);
            // Journals are never copied (they name the source's files): what a
            // dead process left is rolled back first, so the copy holds none of
            // its half-made change. One of a live process is in the middle of
            // its operation, as a copy of a database in use always risks.
            (void)DbfSettleJournals(from);
            for (const char* extension : CarriedFileExtensions()) {
                const int position = database.GetProgressPosition() + 1;
                database.SetProgressPosition(position);
                if (progress.Step(position, text) != DAL_OK) {
                    // A part of a file set opens as nothing and would keep the
                    // name from the next copy.
                    // Clean-up after a failure: the failure is what is reported.
                    (void)RemoveDB(destination);
                    return DAL_CANCELLED;
                }
                if (CopyDatabaseFile(Sibling(from, extension), Sibling(destination, extension), FALSE)) continue;
                const DWORD error = GetLastError();
                // Clean-up after a failure: the failure is what is reported.
                (void)RemoveDB(destination);
                ThrowIfFailed(error == ERROR_SHARING_VIOLATION ? DAL_IN_USE : DbfFileFailure(error));
            }
        } catch (DALStatus thrown) {
            status = thrown;
        }
        return progress.Finish(status);
    } catch (DALStatus status) {
        return status;
    } catch (...) {
        return DAL_ERROR;
    }
}

int CDbfDatabase::Delete(const CBedrockPath& path) { return DbfDeleteDatabase(*this, path); }

int CDbfDatabase::Rename(const CBedrockPath& oldPath, const CBedrockPath& newPath) {
    return DbfRenameDatabase(*this, oldPath, newPath);
}

int CDbfDatabase::Copy(const CBedrockPath& source, const CBedrockPath& destination) {
    return DbfCopyDatabase(*this, source, destination);
}
