#include "store/helpers.h"

#include <cstdio>
#include <cstring>

#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_value.h"
#include "store/collation.h"
#include "store/encoding.h"
#include "store/status.h"

CBedrockDateTime ParseDateTimeKey(const char* text) {
    if (!text || text[0] == '\0' || text[0] == ' ') return {};
    // Twelve characters at most; a shorter text reads as if blank-padded.
    char key[13] = {};
    std::memset(key, ' ', 12);
    for (int i = 0; i < 12 && text[i] != '\0'; ++i) key[i] = text[i];
    auto part = [&](int from, int length) { return static_cast<int>(BedrockTextToLong(key + from, length)); };
    return CBedrockDateTime(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), 0);
}

int BuildFieldKey(const CVaultValue& value, std::string* key, int* fieldLength, CVaultSchema& schema, int32_t fieldId) {
    CVaultFieldDefinition* definition = nullptr;
    if (const int status = schema.GetFieldDefinition(fieldId, &definition); status != DAL_OK) return status;
    if (!definition) return DAL_NOT_FOUND;
    CVaultFieldAttributes attributes;
    if (const int status = definition->GetAttributes(attributes, VAULT_ATTR_LENGTH | VAULT_ATTR_DECIMALS);
        status != DAL_OK) {
        return status;
    }
    const int length = attributes.m_nLength;
    if (fieldLength) *fieldLength = length;

    char buf[64];
    switch (value.GetValueType()) {
        case VAL_CHARACTER:
            *key = value.GetTextRef().str();
            CollationUpperInPlace(*key);
            return DAL_OK;
        case VAL_NUMERIC:
            *key = FormatNumberKey(value.GetTextRef().view(), length, attributes.m_nDecimals);
            return DAL_OK;
        case VAL_TIMESTAMP: *key = EncodeInt6(value.GetNumberRef()); return DAL_OK;
        case VAL_UNIQUE_ID: key->assign(value.GetIdRef().GetText(), CVaultId::LENGTH); return DAL_OK;
        case VAL_PHONE: *key = value.GetPhoneRef().GetNumber().str(); return DAL_OK;
        case VAL_DATETIME: {
            const CBedrockDateTime& dt = value.GetDateTimeRef();
            if (value.GetType() == VAL_DATE) {
                std::snprintf(buf, sizeof buf, "%4.4d%2.2d%2.2d", dt.GetYear(), dt.GetMonth(), dt.GetDay());
            } else if (value.GetType() == VAL_TIME) {
                std::snprintf(buf, sizeof buf, "%2.2d%2.2d", dt.GetHour(), dt.GetMinute());
            } else {
                std::snprintf(buf, sizeof buf, "%4.4d%2.2d%2.2d%2.2d%2.2d", dt.GetYear(), dt.GetMonth(), dt.GetDay(),
                              dt.GetHour(), dt.GetMinute());
            }
            *key = buf;
            return DAL_OK;
        }
        default: return DAL_BAD_FIELD_TYPE;
    }
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

BOOL SystemMaxComponent(LPCSTR folder, LPDWORD length) {
    return GetVolumeInformationA(folder, nullptr, 0, nullptr, length, nullptr, nullptr, 0);
}

BOOL QueryMaxComponent(const DbfDiskQueries* q, const std::string& folder, DWORD* length) {
    return q && q->maxComponentLength ? q->maxComponentLength(folder.c_str(), length)
                                      : SystemMaxComponent(folder.c_str(), length);
}

BOOL QueryDiskFree(const DbfDiskQueries* q, const std::string& root, DWORD* spc, DWORD* bps, DWORD* freeClusters,
                   DWORD* total) {
    return q && q->diskFreeSpace ? q->diskFreeSpace(root.c_str(), spc, bps, freeClusters, total)
                                 : GetDiskFreeSpaceA(root.c_str(), spc, bps, freeClusters, total);
}

}  // namespace

int CheckPathNameFits(const char* path, const DbfDiskQueries* queries) {
    char full[MAX_PATH];
    char* filePart = nullptr;
    const DWORD n = GetFullPathNameA(path, MAX_PATH, full, &filePart);
    if (n == 0) return 0;
    // A full path that does not fit MAX_PATH cannot be used by any file call.
    if (n >= MAX_PATH) return 1;
    const std::string text(full, n);
    size_t nameStart = text.find_last_of("\\/");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    const size_t nameLength = text.size() - nameStart;
    if (nameLength < 12) return 0;

    // The volumes to ask: on a network path each prefix up to the next
    // separator in turn; otherwise the folder that holds the file, which names
    // its volume here as a drive's root does.
    std::vector<std::string> folders;
    if (text.size() > 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
        for (size_t i = 2; i < nameStart; ++i) {
            if (IsSeparator(text[i])) folders.push_back(text.substr(0, i + 1));
        }
    } else {
        folders.push_back(text.substr(0, nameStart));
    }
    for (const std::string& folder : folders) {
        DWORD longest = 0;
        if (!QueryMaxComponent(queries, folder, &longest)) continue;
        if (longest >= nameLength) continue;
        return longest == 12 ? 2 : 1;
    }
    return 0;
}

int GetFreeDiskSpaceAt(const char* path, DWORD* freeBytes, CString* root, const DbfDiskQueries* queries) {
    std::string at = path ? path : "";
    for (;;) {
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        if (QueryDiskFree(queries, at, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
            // Three 32-bit factors: multiply in steps and stop at the clamp.
            constexpr uint64_t kClamp = 2147483647;
            uint64_t bytes = uint64_t{freeClusters} * sectorsPerCluster;
            if (bytes > kClamp) bytes = kClamp;
            bytes *= bytesPerSector;
            if (bytes > kClamp) bytes = kClamp;
            if (freeBytes) *freeBytes = static_cast<DWORD>(bytes);
            if (root) *root = at.c_str();
            return DAL_OK;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_DIR_NOT_ROOT && error != ERROR_INVALID_NAME) return MapWin32Error(error);
        if (!at.empty() && IsSeparator(at.back())) at.pop_back();
        const size_t cut = at.find_last_of("\\/");
        if (cut == std::string::npos) return MapWin32Error(error);
        at.resize(cut + 1);
    }
}

int GetDatabaseFileSize(const CBedrockPath& base, const char* extension, DWORD* size) {
    CBedrockPath file(base);
    file.SetExtension(extension);
    OFSTRUCT info{};
    const HFILE hfile = OpenFile(file, &info, OF_READWRITE | OF_SHARE_DENY_NONE);
    if (hfile == HFILE_ERROR) return MapWin32Error(GetLastError());
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(hfile));
    SetLastError(NO_ERROR);
    const DWORD bytes = GetFileSize(handle, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (bytes == INVALID_FILE_SIZE && error != NO_ERROR) return MapWin32Error(error);
    if (size) *size = bytes;
    return DAL_OK;
}

int CheckDiskSpace(const CBedrockPath& base, unsigned flags, const DbfDiskQueries* queries) {
    DWORD freeBytes = 0;
    if (GetFreeDiskSpaceAt(base, &freeBytes, nullptr, queries) != DAL_OK) return 1;
    if (freeBytes == 2147483647u) return 1;

    DWORD dataSize = 0, groupSize = 0, indexSize = 0, blobSize = 0;
    if (flags != DISK_CHECK_BASE) {
        if (GetDatabaseFileSize(base, ".dbf", &dataSize) != DAL_OK ||
            GetDatabaseFileSize(base, ".gdb", &groupSize) != DAL_OK ||
            GetDatabaseFileSize(base, ".mdx", &indexSize) != DAL_OK ||
            GetDatabaseFileSize(base, ".blb", &blobSize) != DAL_OK) {
            return 1;
        }
    }
    const int64_t available = freeBytes;
    int64_t reserve = 0;
    if (flags & DISK_CHECK_BASE) {
        if (available < 153600) return 0;
        reserve = 153600;
    }
    if ((flags & DISK_CHECK_MIN) && available < 51200) return 0;
    const struct {
        unsigned flag;
        DWORD size;
    } copies[] = {{DISK_CHECK_DATA, dataSize},
                  {DISK_CHECK_GROUP, groupSize},
                  {DISK_CHECK_INDEX, indexSize},
                  {DISK_CHECK_BLOB, blobSize}};
    for (const auto& c : copies) {
        if (!(flags & c.flag)) continue;
        reserve += c.size;
        if (available - reserve < 51200) return 0;
    }
    return 1;
}

int FindFieldByName(const std::vector<xbase::Field>& fields, const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (std::strcmp(fields[i].name().c_str(), name) == 0) return static_cast<int>(i);
    }
    return -1;
}

int DbfOpenDataFile(xbase::Engine& engine, const char* path, std::unique_ptr<xbase::DataFile>* out) {
    engine.ClearError();
    *out = xbase::DataFile::Open(engine, path);
    if (!*out || engine.error() != 0) {
        if (*out) (*out)->Close();
        out->reset();
        engine.ClearError();
        return DAL_ENGINE_FAILED;
    }
    return DAL_OK;
}
