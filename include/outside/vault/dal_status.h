#pragma once
// The status word of every database-side operation. 0 is success, 2 to 8 are soft
// results (never failures, never thrown), negative values are failures. Deep steps
// throw the value as a DALStatus and the interface operation returns it as an int.
// The type is [[nodiscard]]: a DALStatus that is returned is looked at, or dropped
// on purpose with (void).

// clang-format 14 takes the attribute for a brace initializer and joins "int{".
// clang-format off
enum [[nodiscard]] DALStatus : int {
    // clang-format on
    DAL_OK = 0,

    // Soft results.
    DAL_PARTIAL = 2,               // a move stopped at the end or start of the set
    DAL_ABSENT = 3,                // nothing there: no stored value, empty set, no such key
    DAL_COUNT_UNKNOWN = 4,         // quick count not known yet
    DAL_COUNT_PROVISIONAL = 5,     // quick count known, recount pending
    DAL_POSITION_UNKNOWN = 6,      // quick position not known yet
    DAL_POSITION_PROVISIONAL = 7,  // quick position known, recount pending
    DAL_CANCELLED = 8,             // the user cancelled through the host's progress answer

    // Failures.
    DAL_FAILED = -1,
    DAL_NONE = -2,  // nothing to return: default of optional operations
    DAL_NO_MEMORY = -3,
    DAL_NOT_SUPPORTED = -4,  // default of operations an implementation does not offer
    DAL_DISK_FULL = -5,
    DAL_ERROR = -6,  // general failure; default of every error translation
    DAL_ENGINE_FAILED = -7,
    DAL_NOT_CLOSED = -8,
    DAL_ALREADY_OPEN = -9,
    DAL_DB_LOCKED = -10,
    DAL_BAD_NAME = -50,
    DAL_IN_USE = -75,
    DAL_NO_PRIVILEGE = -76,
    DAL_NOT_FOUND = -77,
    DAL_INCOMPATIBLE = -78,
    DAL_OPEN_FAILED = -79,
    DAL_CREATE_FAILED = -80,
    DAL_DISK_ERROR = -82,
    DAL_LOCK_FAILED = -86,
    DAL_CANNOT_OPEN = -87,
    DAL_CANNOT_CREATE = -88,
    DAL_INDEX_ERROR = -89,
    DAL_NOT_DATA_FILE = -90,
    DAL_FILE_ERROR = -91,
    DAL_NO_MATCH = -92,
    DAL_TOO_LONG = -96,
    DAL_DUPLICATE = -97,
    DAL_BAD_DEFINITION = -98,
    DAL_BAD_FIELD_NAME = -99,
    DAL_READ_ONLY = -101,
    DAL_NO_RECORD = -104,
    DAL_BAD_VALUE_TYPE = -105,
    DAL_BAD_FIELD_TYPE = -106,
    DAL_BAD_STATE = -107,
    DAL_ACCESS_DENIED = -108,
    DAL_LIMIT_EXCEEDED = -109,
    DAL_BUSY = -493,
    DAL_RECORD_CHANGED = -494,
    DAL_RECORD_DELETED = -495,
    DAL_NO_LOOKUP = -496,
    DAL_NO_CURRENT_RECORD = -497,
    DAL_ALREADY_EDITING = -498,
    DAL_RECORD_LOCKED = -500,
    DAL_NOT_EDITABLE = -750,  // the data access layer's refusal of a change made out of turn
    DAL_MY_RECORD = -1000,
    DAL_SECURITY_LOCKED = -1500,
    DAL_BAD_LOG_ENTRY = -1999,
};
