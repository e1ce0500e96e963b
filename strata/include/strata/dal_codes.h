#pragma once
// The numbers every record-handling module speaks: record kinds and value types
// (from vault), status codes (vault's DALStatus), field ids and the codes kept
// in fields.
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_value.h"

// Fields that several tables share.
enum : int {
    FLD_UNIQUE_ID = 1,
    FLD_CTIME = 2,
    FLD_ETIME = 3,
    FLD_ACCESS = 5,
    FLD_OWNER = 6,
    // Computed in every table: the date part of fields 2, 3 and 4.
    FLD_COMPUTED_500 = 500,
    FLD_COMPUTED_501 = 501,
    FLD_COMPUTED_502 = 502,
    // User-defined fields are numbered from here by the driver.
    FLD_FIRST_USER_FIELD = 1000,
};

// Contact fields (table code 1).
enum : int {
    FLD_CONTACT_COMPANY = 25,
    FLD_CONTACT_NAME = 26,
    FLD_CONTACT_CITY = 30,
    FLD_CONTACT_STATE = 31,
    FLD_CONTACT_ZIP = 32,
    FLD_CONTACT_COUNTRY = 33,
    FLD_CONTACT_IDSTATUS = 34,
    FLD_CONTACT_PHONE = 35,
    FLD_CONTACT_SHORT_NAME = 40,
    FLD_CONTACT_TITLE = 46,
    FLD_CONTACT_LAST_RESULTS = 48,
    FLD_CONTACT_REFERRED_BY = 49,
    FLD_CONTACT_CITY2 = 67,
    FLD_CONTACT_STATE2 = 68,
    FLD_CONTACT_COUNTRY2 = 70,
    FLD_CONTACT_TITLE2 = 73,
    FLD_CONTACT_TITLE3 = 76,
    FLD_CONTACT_FNAME = 78,
    FLD_CONTACT_LNAME = 79,
    FLD_CONTACT_TITLE4 = 85,
    FLD_CONTACT_DEPARTMENT = 88,
    FLD_CONTACT_OWNER_NAME = 90,
    FLD_CONTACT_OWNER_COMPANY = 91,
    FLD_CONTACT_RECORD_TYPE = 125,  // 2 marks a user's own contact record
    FLD_CONTACT_PRIMARY_EMAIL = 200,
    FLD_CONTACT_PRIMARY_EMAIL_ADDRESS = 202,
    FLD_CONTACT_PRIMARY_EMAIL_CARRIER = 203,
};

// Activity fields (table code 2).
enum : int {
    FLD_ACTIVITY_TYPE = 25,
    FLD_ACTIVITY_PRIORITY = 26,
    FLD_ACTIVITY_REGARDING = 27,
    FLD_ACTIVITY_START = 28,
    FLD_ACTIVITY_END = 29,
    FLD_ACTIVITY_DURATION = 30,
    FLD_ACTIVITY_TIMELESS = 31,
    FLD_ACTIVITY_ALARM_LEAD = 32,
    FLD_ACTIVITY_ALARM = 33,
    FLD_ACTIVITY_RECURRENCE = 36,
    FLD_ACTIVITY_SCHEDULED_FOR = 37,
    FLD_ACTIVITY_USER2 = 38,
    FLD_ACTIVITY_GROUP = 39,
    FLD_ACTIVITY_CLEARED = 41,
    FLD_ACTIVITY_SERIES_ID = 42,
    FLD_ACTIVITY_EXCLUDED_DAYS = 43,
    FLD_ACTIVITY_OCCURRENCE_DATE = 44,
    FLD_ACTIVITY_SPAN = 101,
    FLD_ACTIVITY_DATE = 200,
    FLD_ACTIVITY_TIME = 201,
};

// Notes/history fields (table code 4).
enum : int {
    FLD_HIST_TYPE = 25,
    FLD_HIST_TEXT = 26,
    FLD_HIST_USER_TIME = 27,
    FLD_HIST_PATH = 28,
    FLD_HIST_CONTACT = 29,
    FLD_HIST_GROUP = 30,
    FLD_HIST_DATE_PART = 200,
    FLD_HIST_TIME_PART = 201,
};

// E-mail address fields (table code 8).
enum : int {
    FLD_EMAIL_ADDRESS = 25,  // the address's bytes in a binary field
    FLD_EMAIL_CARRIER = 26,
    FLD_EMAIL_PRIMARY = 27,
    FLD_EMAIL_CONTACT = 28,
};

// Group fields (table code 16).
enum : int {
    FLD_GROUP_NAME = 25,
    FLD_GROUP_CITY = 30,
    FLD_GROUP_STATE = 31,
    FLD_GROUP_COUNTRY = 33,
    FLD_GROUP_PRIORITY = 35,
    FLD_GROUP_OWNER_NAME = 54,
};

// Record access (FLD_ACCESS).
enum : int { ACCESS_PUBLIC = 1, ACCESS_PRIVATE = 2, ACCESS_GROUP_PRIVATE = 3 };

// Entry rules of a field definition.
enum : int { ENTRY_NONE = 0, ENTRY_REQUIRED = 1, ENTRY_DROPDOWN_ONLY = 2, ENTRY_PROTECTED = 3 };

// User security levels.
enum : int { SECLEVEL_BROWSE = 0, SECLEVEL_STANDARD = 1, SECLEVEL_ADMIN = 2 };

// Synchronisation scopes.
enum : int { SYNC_LOCAL = 1, SYNC_REMOTE = 2, SYNC_NONE = 4, SYNC_ALL = 0xFFFF };

// Activity types and priorities.
enum : int { ACTIVITY_CALL = 0, ACTIVITY_MEETING = 1, ACTIVITY_TODO = 2 };
enum : int { PRIORITY_HIGH = 0, PRIORITY_MEDIUM = 1, PRIORITY_LOW = 2 };

// History types (FLD_HIST_TYPE).
enum : int {
    HIST_CALL_ATTEMPTED = 0,
    HIST_CALL_COMPLETED = 1,
    HIST_CALL_RECEIVED = 2,
    HIST_FIELD_CHANGED = 3,
    HIST_ACCESS = 4,
    HIST_LETTER_SENT = 5,
    HIST_MEETING_HELD = 6,
    HIST_MEETING_NOT_HELD = 7,
    HIST_TODO_DONE = 8,
    HIST_TODO_NOT_DONE = 9,
    HIST_TIMER = 10,
    HIST_CALL_ERASED = 11,
    HIST_CONTACT_DELETED = 12,
    HIST_UPDATE_CONTACT = 13,
    HIST_UPDATE_ACTIVITY = 14,
    HIST_DELETE_ACTIVITY = 15,
    HIST_EMAIL_SENT = 16,
    HIST_CALL_LEFT_MESSAGE = 17,
    HIST_FAX_SENT = 50,
    HIST_SENT_SYNC = 51,
    HIST_RECEIVED_SYNC = 52,
    HIST_REPLACE_FIELDS_LOG = 53,
    HIST_TODO_ERASED = 54,
    HIST_MEETING_ERASED = 55,
    HIST_ERROR = 56,
    HIST_NOTE = 100,
    HIST_ATTACHMENT = 101,
};
