#pragma once
// Small shared routines of the driver: date texts, the key of one field value,
// path and disk-space checks, and the search of a field name in an engine field
// list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "win32/win32.h"
#include "xbase/data_file.h"

class CVaultValue;
class CVaultSchema;

// A date-time from the first twelve characters of a key text (yyyymmddhhmm,
// seconds 0); the empty date-time when the text begins with NUL or a blank.
CBedrockDateTime ParseDateTimeKey(const char* text);

// The index key of one field value, by the value's type: upper-cased text,
// the number laid out in the field's length and decimals, the time stamp in six
// characters, the id, the phone number's text, or the date and time texts.
// The field's length is handed back. The schema's status is returned when it
// has no such field; DAL_BAD_FIELD_TYPE (-106) for a value type it cannot key.
[[nodiscard]] int BuildFieldKey(const CVaultValue& value, std::string* key, int* fieldLength, CVaultSchema& schema,
                                int32_t fieldId);

// The system queries behind the path and disk checks. Tests may pass their own
// to stand for volumes that this machine does not have; null means the system's.
struct DbfDiskQueries {
    BOOL(*diskFreeSpace)
    (LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
     LPDWORD totalClusters) = nullptr;
    // The longest file-name component that the volume holding `folder` allows.
    BOOL (*maxComponentLength)(LPCSTR folder, LPDWORD length) = nullptr;
};

// Whether the file name of a path fits its volume: 0 it fits (or no volume
// answers), 2 the volume takes only 8.3 names, 1 any other limit is exceeded or
// the full path is longer than MAX_PATH allows.
[[nodiscard]] int CheckPathNameFits(const char* path, const DbfDiskQueries* queries = nullptr);

// Free bytes at a path, clamped to 2147483647; the folder that answered is
// handed back when asked for. A path that is not a folder is cut back to its
// folders in turn. A failure returns the mapped last error.
[[nodiscard]] int GetFreeDiskSpaceAt(const char* path, DWORD* freeBytes, CString* root = nullptr,
                                     const DbfDiskQueries* queries = nullptr);

// The size of <base><extension>; a failure returns the mapped last error.
[[nodiscard]] int GetDatabaseFileSize(const CBedrockPath& base, const char* extension, DWORD* size);

// Flags of CheckDiskSpace, tested in this order: base, min, data, group, index, blob.
enum : unsigned {
    DISK_CHECK_BASE = 0x01,   // 153600 bytes for the files every operation writes
    DISK_CHECK_MIN = 0x02,    // at least 51200 bytes free
    DISK_CHECK_INDEX = 0x04,  // room for a copy of the contact index file
    DISK_CHECK_BLOB = 0x08,   // room for a copy of the blob store
    DISK_CHECK_DATA = 0x10,   // room for a copy of the contact data file
    DISK_CHECK_GROUP = 0x20,  // room for a copy of the group data file
};
// 1 when there is room for what the flags ask, 0 when there is not. Free space
// or file sizes that cannot be found count as room.
[[nodiscard]] int CheckDiskSpace(const CBedrockPath& base, unsigned flags, const DbfDiskQueries* queries = nullptr);

// Opens an engine data file by name into `out`; DAL_ENGINE_FAILED (nothing
// kept open, the engine's error cleared) when the engine reports an error.
[[nodiscard]] int DbfOpenDataFile(xbase::Engine& engine, const char* path, std::unique_ptr<xbase::DataFile>* out);

// The position, from 0, of the first field whose name equals `name` exactly
// (case-sensitive); -1 when none has it.
[[nodiscard]] int FindFieldByName(const std::vector<xbase::Field>& fields, const char* name);
