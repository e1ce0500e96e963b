#include "store/status.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    long code;
    int status;
};

TEST(StatusValues, EnumerationHasTheDriversValues) {
    const Row rows[] = {
        {DAL_OK, 0},
        {DAL_PARTIAL, 2},
        {DAL_ABSENT, 3},
        {DAL_COUNT_UNKNOWN, 4},
        {DAL_COUNT_PROVISIONAL, 5},
        {DAL_POSITION_UNKNOWN, 6},
        {DAL_POSITION_PROVISIONAL, 7},
        {DAL_CANCELLED, 8},
        {DAL_FAILED, -1},
        {DAL_NONE, -2},
        {DAL_NO_MEMORY, -3},
        {DAL_NOT_SUPPORTED, -4},
        {DAL_DISK_FULL, -5},
        {DAL_ERROR, -6},
        {DAL_ENGINE_FAILED, -7},
        {DAL_NOT_CLOSED, -8},
        {DAL_ALREADY_OPEN, -9},
        {DAL_DB_LOCKED, -10},
        {DAL_BAD_NAME, -50},
        {DAL_IN_USE, -75},
        {DAL_NO_PRIVILEGE, -76},
        {DAL_NOT_FOUND, -77},
        {DAL_INCOMPATIBLE, -78},
        {DAL_OPEN_FAILED, -79},
        {DAL_CREATE_FAILED, -80},
        {DAL_DISK_ERROR, -82},
        {DAL_LOCK_FAILED, -86},
        {DAL_CANNOT_OPEN, -87},
        {DAL_CANNOT_CREATE, -88},
        {DAL_INDEX_ERROR, -89},
        {DAL_NOT_DATA_FILE, -90},
        {DAL_FILE_ERROR, -91},
        {DAL_NO_MATCH, -92},
        {DAL_TOO_LONG, -96},
        {DAL_DUPLICATE, -97},
        {DAL_BAD_DEFINITION, -98},
        {DAL_BAD_FIELD_NAME, -99},
        {DAL_READ_ONLY, -101},
        {DAL_NO_RECORD, -104},
        {DAL_BAD_VALUE_TYPE, -105},
        {DAL_BAD_FIELD_TYPE, -106},
        {DAL_BAD_STATE, -107},
        {DAL_ACCESS_DENIED, -108},
        {DAL_LIMIT_EXCEEDED, -109},
        {DAL_BUSY, -493},
        {DAL_RECORD_CHANGED, -494},
        {DAL_RECORD_DELETED, -495},
        {DAL_NO_LOOKUP, -496},
        {DAL_NO_CURRENT_RECORD, -497},
        {DAL_ALREADY_EDITING, -498},
        {DAL_RECORD_LOCKED, -500},
        {DAL_MY_RECORD, -1000},
        {DAL_SECURITY_LOCKED, -1500},
        {DAL_BAD_LOG_ENTRY, -1999},
    };
    for (const Row& r : rows) EXPECT_EQ(r.code, r.status);
}

TEST(StatusMapping, EngineCodes) {
    const Row rows[] = {
        {0, 0},
        {-20, -80},
        {-60, -79},
        {-120, -5},
        {-200, -90},
        {-210, -99},
        {-220, -106},
        {-230, -96},
        {-300, -89},
        {-310, -89},
        {-330, -89},
        // Indexes to rebuild: of the earlier layout, stale, damaged.
        {-340, -89},
        {-350, -89},
        {-360, -89},
        {-920, -3},
        // Unlisted failures (read, seek, close, remove, lock, unlock, rename, length,
        // unique key, expression) and every positive engine result.
        {-10, -6},
        {-30, -6},
        {-40, -6},
        {-50, -6},
        {-70, -6},
        {-80, -6},
        {-90, -6},
        {-100, -6},
        {-400, -6},
        {-950, -6},
        {1, -6},
        {2, -6},
        {3, -6},
        {50, -6},
        {-1, -6},
    };
    for (const Row& r : rows) EXPECT_EQ(MapEngineError(static_cast<int>(r.code)), r.status) << r.code;
}

TEST(StatusMapping, Win32Codes) {
    const Row rows[] = {
        {0, 0},
        {2, -50},
        {3, -50},
        {5, -108},
        {14, -3},
        {32, -75},
        {33, -75},
        {62, -5},
        {110, -79},
        {112, -5},
        {123, -50},
        {161, -50},
        {206, -50},
        // Not enough memory (8) is not the out-of-memory code; other codes are general.
        {8, -6},
        {1, -6},
        {4, -6},
        {80, -6},
        {144, -6},
        {158, -6},
        {183, -6},
        {0xFFFFFFFFul, -6},
    };
    for (const Row& r : rows) EXPECT_EQ(MapWin32Error(static_cast<unsigned long>(r.code)), r.status) << r.code;
}

TEST(StatusMapping, BlobStoreCodes) {
    const Row rows[] = {
        {0, 0},    {1, -6},  {2, -90}, {3, -6},  {4, -6},  {5, -6},    {6, -5},
        {7, -104}, {8, -98}, {9, -79}, {10, -6}, {11, -6}, {1000, -6},
    };
    for (const Row& r : rows) EXPECT_EQ(MapBlobError(static_cast<unsigned>(r.code)), r.status) << r.code;
}

TEST(StatusMapping, ThrownStatusKeepsItsValue) {
    // What reaches the catch at the interface operation (0: nothing thrown).
    auto caught = [](auto&& step) -> int {
        try {
            step();
            return 0;
        } catch (DALStatus status) {
            return status;
        }
    };
    struct Case {
        int status;
        int ifFailed;  // ThrowIfFailed: failures only
        int unlessOk;  // ThrowUnlessOk: everything but success
    };
    const Case cases[] = {
        {DAL_NOT_DATA_FILE, -90, -90},     {DAL_BAD_LOG_ENTRY, -1999, -1999},
        {DAL_CANCELLED, 0, DAL_CANCELLED},  // soft results go on unless only success may
        {DAL_PARTIAL, 0, DAL_PARTIAL},     {DAL_OK, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(caught([&] { ThrowIfFailed(c.status); }), c.ifFailed) << c.status;
        EXPECT_EQ(caught([&] { ThrowUnlessOk(c.status); }), c.unlessOk) << c.status;
    }
    EXPECT_EQ(caught([] { ThrowStatus(DAL_CANCELLED); }), DAL_CANCELLED);
    EXPECT_EQ(caught([] { ThrowStatus(DAL_NO_RECORD); }), DAL_NO_RECORD);
}

}  // namespace
