#pragma once
// The exchange module's own texts (ids 4002 to 4043), loaded from the
// module's string table whatever module the host's resource lookups point at,
// and the report of a failed record write.
#include "mfc/cstring.h"
#include "win32/plugin_exports.h"

enum : int {
    IDS_EXCHANGE_RECEIVED = 4002,
    IDS_EXCHANGE_UPDATED = 4003,
    IDS_EXCHANGE_ZERO_RECORDS = 4004,
    IDS_EXCHANGE_INITIAL_SEND = 4005,
    IDS_EXCHANGE_SENT_CHANGES = 4006,
    IDS_EXCHANGE_CONTACT_FIELDS_MODIFIED = 4007,
    IDS_EXCHANGE_GROUP_FIELDS_MODIFIED = 4008,
    IDS_EXCHANGE_SENDING_CHANGES = 4009,
    IDS_EXCHANGE_RECEIVING_CHANGES = 4010,
    IDS_EXCHANGE_EXPORTING_CONTACTS = 4011,
    IDS_EXCHANGE_EXPORTING_GROUPS = 4012,
    IDS_EXCHANGE_MERGING = 4013,
    IDS_EXCHANGE_SYNC_USER = 4016,
    IDS_EXCHANGE_LOG_TURNED_ON = 4017,
    IDS_EXCHANGE_DELETED = 4018,
    IDS_EXCHANGE_MARKED_FOR_DELETION = 4019,
    IDS_EXCHANGE_NO_CHANGES_FROM = 4020,
    IDS_EXCHANGE_IMPORTING = 4021,
    IDS_EXCHANGE_PROCESSING = 4022,
    IDS_EXCHANGE_SENDING = 4023,
    IDS_EXCHANGE_RECEIVING = 4024,
    IDS_EXCHANGE_CONVERTING = 4025,
    IDS_EXCHANGE_RECEIVED_FROM = 4026,
    IDS_EXCHANGE_DISK_FULL = 4027,
    IDS_EXCHANGE_REPLACE_BACKUPS = 4028,
    IDS_EXCHANGE_CANNOT_MOVE = 4029,
    IDS_EXCHANGE_DELETIONS = 4030,
    IDS_EXCHANGE_HISTORIES_NOT_SENT = 4031,
    IDS_EXCHANGE_ACTIVITIES_NOT_SENT = 4032,
    IDS_EXCHANGE_PRIVATE_NOT_SENT = 4033,
    IDS_EXCHANGE_GROUPS_NOT_SENT = 4034,
    IDS_EXCHANGE_RECORDS_SENT = 4035,
    IDS_EXCHANGE_REASSIGNING = 4038,
    IDS_EXCHANGE_SCANNING = 4039,
    IDS_EXCHANGE_USER = 4040,
    IDS_EXCHANGE_MATCH_FIELDS_MODIFIED = 4041,
    IDS_EXCHANGE_SENDING_DELETIONS = 4042,
    IDS_EXCHANGE_RECEIVING_DELETIONS = 4043,
    // Changed records a send left out because the partner deleted them and
    // they wait here, marked for deletion, for the user.
    IDS_EXCHANGE_MARKED_NOT_SENT = 4044,
    // A synchronisation set-up that could not turn the transaction log on.
    IDS_EXCHANGE_LOG_NOT_ON = 4045,
};

extern const Win32StringEntry g_exchangeStringTable[];
extern const size_t g_exchangeStringCount;

// out := the text of the id from the module's own table (empty for an id it
// does not hold); 1 when the text was found.
int LoadModuleString(CString& out, int id);
inline int LoadExchangeText(CString& out, int id) { return LoadModuleString(out, id); }
CString LoadModuleString(int id);

// A failed record write: disk full (-5) is told to the user with text 4027;
// any other status shows nothing.
void ReportExchangeStatus(int status);
inline void ReportWriteFailure(int status) { ReportExchangeStatus(status); }
