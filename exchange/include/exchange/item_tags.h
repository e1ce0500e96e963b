#pragma once
// The vocabulary of tagged items: item types, group kinds, exchange table codes
// and every control and description tag (10000 to 10129). Tags below 10000 are
// field ids, or column numbers when an item's positional flag is set. A tag in
// the control range that is not listed here is ignored by every reader.

// Item types.
enum {
    ITEM_TEXT = 1,      // bytes (texts, 12-byte ids, binary values, packed notices)
    ITEM_INT = 2,       // a signed 32-bit integer
    ITEM_STAMP = 3,     // a 4-byte time stamp
    ITEM_DATETIME = 4,  // date yyyymmdd, seconds since midnight or -1
};

// Group kinds. Record groups of database records open with their exchange
// table code (XTABLE_) as the kind. Groups do not nest.
enum {
    GRP_RECORD = 0,           // one record of a filter, tags = column numbers
    GRP_FIELD_DEF = 9,        // one field definition or import/export column
    GRP_DROPDOWN = 10,        // one drop-down list
    GRP_DELETIONS = 11,       // deletion and drop notices
    GRP_LINKED_CONTACT = 12,  // a contact sent along with a record that links it
    GRP_LINKED_GROUP = 13,    // a group sent along with a record that links it
    GRP_INDEX_DEF = 14,       // one index definition
    GRP_FIELD_ORDER = 17,     // the fields of a table's order list
    GRP_SENDER = 18,          // the sender of a synchronisation packet
};

// Exchange table codes (the kind of a record group).
enum {
    XTABLE_CONTACT = 1,
    XTABLE_HISTORY = 2,
    XTABLE_HISTORY_3 = 3,  // read as notes/history, never written
    XTABLE_EMAIL = 4,
    XTABLE_GROUP = 5,
    XTABLE_ACTIVITY = 6,
    XTABLE_CONTACT_12 = 12,  // a linked contact's identity (GRP_LINKED_CONTACT)
    XTABLE_GROUP_13 = 13,    // a linked group's identity (GRP_LINKED_GROUP)
};

enum {
    TAG_FIRST = 10000,  // the control and description range
    TAG_LAST = 10129,

    // Definitions and columns.
    TAG_COLUMN = 10005,
    TAG_FIELD_ID = 10006,
    TAG_TABLE = 10007,
    TAG_FIELD_NAME = 10008,
    TAG_COLUMN_KIND = 10009,  // 1 text, 2 number, 6 date
    TAG_FIELD_LENGTH = 10010,
    TAG_FIELD_TEXT1 = 10011,
    TAG_FIELD_PROTECTED = 10016,
    TAG_FIELD_FLAG1 = 10017,
    TAG_FIELD_DRIVER_FLAG = 10018,
    TAG_INDEX_NAME = 10034,
    TAG_FIELD_ALT_NAME = 10061,
    TAG_FIELD_ALT_ID = 10066,
    TAG_FIELD_TYPE = 10067,
    TAG_FIELD_TEXT2 = 10069,
    TAG_FIELD_STRING1 = 10070,
    TAG_FIELD_STRING2 = 10071,
    TAG_FIELD_FLAG0 = 10072,
    TAG_FIELD_DECIMALS = 10073,
    TAG_FIELD_LIST_MODE = 10074,
    TAG_INDEX_FIRST_FIELD = 10080,
    TAG_INDEX_NEXT_FIELD = 10081,
    TAG_FIELD_OPTION = 10082,
    TAG_FIELD_STAMP = 10097,
    TAG_ORDER_FIELD = 10103,
    TAG_MERGE_VALUE = 10104,
    TAG_FIELD_ENTRY_RULE = 10124,

    // Drop-down lists.
    TAG_DROPDOWN_PAIR = 10004,
    TAG_DROPDOWN_FLAGS = 10076,
    TAG_DROPDOWN_TEXT = 10077,
    TAG_DROPDOWN_DESC = 10078,
    TAG_KIND = 10079,

    // Control, links, deletions and sender.
    TAG_USER_NAME = 10025,
    TAG_LINK_CONTACT_ID = 10037,
    TAG_LINK_GROUP_ID = 10038,
    TAG_DEFS_END = 10041,
    TAG_REASSIGN_ACTIVITIES = 10043,
    TAG_LINK_TYPE = 10044,
    TAG_STAMP = 10045,
    TAG_LINK_ID1 = 10046,
    TAG_LINK_ID2 = 10047,
    TAG_DELETED_CONTACT = 10048,
    TAG_DELETED_HISTORY = 10049,
    TAG_DELETED_EMAIL = 10050,
    TAG_DELETED_GROUP = 10051,
    TAG_DELETED_ACTIVITY = 10052,  // 12-byte id, 12-byte second id, 32-bit date
    TAG_DROP_NOTICE_1 = 10053,
    TAG_DROP_NOTICE_0 = 10054,
    TAG_END = 10059,
    TAG_MERGE_MARK = 10075,
    TAG_SENDER_KEY = 10114,
    TAG_SENDER_NAME = 10115,
    TAG_SENDER_KEY2 = 10122,
    TAG_SENDER_DB_NAME = 10123,
    TAG_ACTIVITY_OCCURRENCE = 10126,  // as TAG_DELETED_ACTIVITY

    // Filters, progress and capabilities.
    TAG_PROGRESS = 10032,
    TAG_FILTER_NAME = 10083,
    TAG_FILTER_EXT = 10084,
    TAG_SRCOPT_85 = 10085,
    TAG_SRCOPT_86 = 10086,
    TAG_SRCOPT_87 = 10087,
    TAG_SRCOPT_88 = 10088,
    TAG_SRCOPT_89 = 10089,
    TAG_SRCOPT_91 = 10091,
    TAG_SRCOPT_92 = 10092,
    TAG_SRCOPT_93 = 10093,
    TAG_SRCOPT_94 = 10094,
    TAG_SRCOPT_95 = 10095,
    TAG_SRCOPT_96 = 10096,
    TAG_SRCOPT_102 = 10102,
    TAG_SRCOPT_125 = 10125,
    TAG_SRCOPT_127 = 10127,
    TAG_SRCOPT_128 = 10128,
    TAG_SRCOPT_129 = 10129,

    // Input of the conversion of previous-version databases.
    TAG_PRIVATE_RECORD = 10002,
    TAG_USER_PASSWORD = 10026,
    TAG_USER_SECURITY = 10027,
    TAG_USER_RECORD_ID = 10029,
    TAG_CONV_TEXT_A = 10030,
    TAG_OLD_SCHEDULED_FOR = 10035,
    TAG_OLD_USER_REF = 10036,
    TAG_CONV_VALUE_55 = 10055,
    TAG_CONV_TEXT_B = 10056,
    TAG_CONV_TEXT_C = 10057,
    TAG_OLD_USER_REF2 = 10058,
    TAG_OLD_GROUP_MEMBER = 10060,
    TAG_RECUR_VALUE = 10062,
    TAG_RECUR_WEEKDAYS = 10064,
    TAG_RECUR_MONTHDAYS = 10065,
    TAG_COMMIT = 10068,
    TAG_USER_FLAG = 10099,
    TAG_OLD_USER_REF_F38 = 10107,
    TAG_CONV_FLAGS = 10108,
    TAG_CONV_FLAG40 = 10109,
    TAG_CONV_VALUE_110 = 10110,
    TAG_CONV_VALUE_111 = 10111,
    TAG_OLD_RECORD_NUMBER = 10112,
    TAG_RECORD_ID = 10113,
    TAG_OLD_GROUP_REF = 10116,
    TAG_OLD_GROUP_REF2 = 10117,
    TAG_OLD_CONTACT_REF = 10118,
    TAG_OLD_CONTACT_NUMBER = 10119,
    TAG_OLD_GROUP_NUMBER = 10120,
    TAG_OLD_CONTACT_REF2 = 10121,
};
