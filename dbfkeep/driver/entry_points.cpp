#include "driver/entry_points.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "driver/file_set_ops.h"
#include "driver/rebuild.h"
#include "outside/vault/vault_interfaces.h"
#include "store/collation.h"
#include "store/file_set.h"
#include "store/helpers.h"
#include "store/resource.h"
#include "store/status.h"
#include "store/strings.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"

namespace {

constexpr auto& Sibling = DbfSiblingPath;

// The definition-file test: -1 no verdict, 0 not one of ours, 1 the version text.
int TestDefinitionFile(const CBedrockPath& path) {
    const CBedrockPath ddf = Sibling(path, DBF_EXT_DEFINITION);
    HANDLE file = CreateFileA(ddf, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const size_t want = std::strlen(DBF_VERSION_TEXT) + 1;
    char bytes[64] = {};
    size_t got = 0;
    while (got < want) {
        DWORD n = 0;
        if (!ReadFile(file, bytes + got, static_cast<DWORD>(want - got), &n, nullptr) || n == 0) break;
        got += n;
    }
    CloseHandle(file);
    if (got != want) return -1;
    // The first byte is the length byte the archive writes before a short text.
    return std::memcmp(bytes + 1, DBF_VERSION_TEXT, want - 1) == 0 ? 1 : 0;
}

// The contact data file test in a private engine context.
int TestContactFile(const CBedrockPath& path) {
    // The collation is process-wide. The test compares no keys, so the tables
    // of any database this process keeps open are put back afterwards.
    const xbase::Collation saved = GetEngineCollation();
    SetEngineCollation(GetUserDefaultLCID());
    int answer = 0;
    {
        xbase::Engine engine;
        std::unique_ptr<xbase::DataFile> data =
            xbase::DataFile::Open(engine, Sibling(path, g_dbfDataExtensions[0]).str());
        if (data && engine.error() == 0) {
            const auto& fields = data->Fields();
            answer = FindFieldByName(fields, "CTIME") >= 0 && FindFieldByName(fields, "ETIME") >= 0 &&
                             FindFieldByName(fields, "UNIQUE_ID") >= 0
                         ? 1
                         : 0;
            data->Close();
        }
    }
    RestoreEngineCollation(saved);
    return answer;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

int GetCapacity(int* first, int* second) {
    if (first) *first = 50000;
    if (second) *second = 1000;
    return DAL_OK;
}

int GetVaultVersion() { return DBF_VAULT_VERSION; }

int GetOpenInfo(CString* extension, CString* description) {
    try {
        if (extension) *extension = g_dbfDataExtensions[DBF_TABLE_CONTACT] + 1;
        if (description) *description = DbfLoadString(IDS_DBF_DATABASE_KIND);
        return DAL_OK;
    } catch (...) {
        return DAL_NO_MEMORY;
    }
}

int CanOpenDB(const CBedrockPath& path) {
    try {
        CompletePendingMove(path);
        if (TestDefinitionFile(path) == 0) return 0;
        return TestContactFile(path);
    } catch (...) {
        return 0;
    }
}

int NewVaultContactDB(CVaultDatabase** database, CVaultHost* host) {
    if (!database) return DAL_ERROR;
    *database = nullptr;
    try {
        *database = DbfNewDatabaseObject(host);
    } catch (...) {
        *database = nullptr;
    }
    return *database ? DAL_OK : DAL_NO_MEMORY;
}

int DeleteVaultContactDB(CVaultDatabase* database) {
    try {
        delete database;
    } catch (...) {}
    return DAL_OK;
}

int RemoveDB(const CBedrockPath& path) {
    try {
        return DeleteDatabaseFiles(path, false);
    } catch (DALStatus status) {
        return status;
    } catch (...) {
        return DAL_ERROR;
    }
}

int RenameDB(const CBedrockPath& oldPath, const CBedrockPath& newPath) {
    try {
        if (Sibling(oldPath, DBF_EXT_DEFINITION) == Sibling(newPath, DBF_EXT_DEFINITION)) return DAL_OK;
        // Never move a file set over another database.
        if (DbfFileExists(Sibling(newPath, DBF_EXT_DEFINITION))) return DAL_CREATE_FAILED;
        return MoveCarriedFiles(oldPath, newPath);
    } catch (DALStatus status) {
        return status;
    } catch (...) {
        return DAL_ERROR;
    }
}

int CopyDB(const CBedrockPath& source, const CBedrockPath& destination) {
    try {
        if (source == destination) return DAL_OK;
        // A failed copy removes what it wrote through RemoveDB: refuse a
        // destination that is a database, before any file is touched.
        if (DbfFileExists(Sibling(destination, DBF_EXT_DEFINITION))) return DAL_CREATE_FAILED;
        for (const char* extension : CarriedFileExtensions()) {
            if (CopyDatabaseFile(Sibling(source, extension), Sibling(destination, extension), FALSE)) continue;
            const DWORD error = GetLastError();
            // Clean-up after a failure: the failure is what is reported.
            (void)RemoveDB(destination);
            return error == ERROR_SHARING_VIOLATION ? DAL_IN_USE : DbfFileFailure(error);
        }
        return DAL_OK;
    } catch (DALStatus status) {
        return status;
    } catch (...) {
        return DAL_ERROR;
    }
}

bool IsOwnRebuildSet(const CBedrockPath& path, const char* replacement) {
    if (!replacement || !*replacement) return false;
    const std::string text = replacement;
    const size_t cut = text.find_last_of("\\/");
    if (cut == std::string::npos) return false;
    const std::string folder = text.substr(0, cut);
    const std::string name = text.substr(cut + 1);

    // "tmp", one to four hex digits, and at most an extension of up to three characters.
    if (name.size() < 4 || (name[0] != 't' && name[0] != 'T') || (name[1] != 'm' && name[1] != 'M') ||
        (name[2] != 'p' && name[2] != 'P')) {
        return false;
    }
    size_t digits = 0;
    while (3 + digits < name.size() && std::isxdigit(static_cast<unsigned char>(name[3 + digits]))) ++digits;
    if (digits < 1 || digits > 4) return false;
    const std::string rest = name.substr(3 + digits);
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() > 4) return false;
        for (size_t i = 1; i < rest.size(); ++i) {
            if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return false;
        }
    }

    CString own = path.GetFolder();
    own += "temp";
    if (folder.empty() || IsSeparator(folder.back())) return false;
    return CBedrockPath(folder.c_str()) == CBedrockPath(own);
}

void CompletePendingMove(const CBedrockPath& path) {
    try {
        const CBedrockPath marker = Sibling(path, DBF_EXT_MOVE_MARKER);
        HANDLE file = CreateFileA(marker, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        char bytes[261] = {};
        DWORD got = 0;
        const BOOL read = ReadFile(file, bytes, sizeof bytes, &got, nullptr);
        CloseHandle(file);
        if (!read) return;
        // The rebuild writes the path and its terminating zero; a marker without
        // the zero within the bytes read names no set that it wrote.
        const size_t length = strnlen(bytes, got < 261 ? got : 261);
        if (length >= got || length >= 261) return;
        const std::string replacement(bytes, length);
        if (!IsOwnRebuildSet(path, replacement.c_str())) return;

        // The set holds exactly the files the interrupted swap had still to
        // move in, each one complete: moving them in finishes the swap whole.
        const CBedrockPath set(replacement.c_str());
        if (CompleteRebuildSwap(path, set) != DAL_OK) return;
        // Clean-up of the temporary set: the operation's own status is what is returned.
        (void)DeleteTemporarySet(set);
        DeleteFileA(marker);
    } catch (...) {}
}

BOOL DbfDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return DbfAttachModuleHandle(instance, reason, reserved);
}
