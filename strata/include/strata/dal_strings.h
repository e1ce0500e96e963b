#pragma once
// Ids of strata's string table (texts in dal_strings.cpp).
#include "mfc/cstring.h"
#include "win32/plugin_exports.h"

enum : unsigned {
    IDS_DAL_ACCESS_PUBLIC = 15501,
    IDS_DAL_HISTORY_FIRST = 15504,  // history types 0 to 17 follow in order
    IDS_DAL_TABLE_CONTACT = 15524,
    IDS_DAL_TABLE_GROUP = 15525,
    IDS_DAL_TABLE_ACTIVITY = 15526,
    IDS_DAL_TABLE_HISTORY = 15527,
    IDS_DAL_TABLE_EMAIL = 15528,
    IDS_DAL_UNKNOWN_USER = 15559,
    IDS_DAL_UNKNOWN_GROUP = 15560,
    IDS_DAL_UNKNOWN_CONTACT = 15561,
    IDS_DAL_NO_RECORDS_MATCH = 15589,
    IDS_DAL_MODIFY_ALL_OCCURRENCES = 15590,
    IDS_DAL_DISK_ERROR = 15602,
    // The users object's refusals while another holds the security lock.
    IDS_DAL_SECURITY_LOCKED = 15604,
    // The security lock's refusal naming its holder ($u).
    IDS_DAL_SECURITY_LOCKED_BY = 15606,
};

extern const Win32StringEntry g_dalStringTable[];
extern const size_t g_dalStringCount;

// The text of a string id, loaded from strata's module inside a resource
// scope; empty when there is none.
CString DalLoadString(unsigned id);
