// The default field descriptions of each record kind: what a new database's
// tables hold before any user-defined field is added. The lists are written
// down in README.md; change both together (they become stored definitions).
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_host.h"
#include "outside/vault/vault_value.h"

namespace {

// Definition flags of a description (the field definition's change rights):
// 0x04 label may change, 0x10 decimals may change, 0x20 list data may be set,
// 0x40 keyed values may be set. No default field may be removed or change its
// value type.
constexpr uint32_t kInternal = 0x40;
constexpr uint32_t kStandard = 0x04 | 0x20 | 0x40;
constexpr uint32_t kStandardNumber = kStandard | 0x10;

struct Entry {
    int32_t id;
    uint32_t type;
    const char* label;
    int32_t length;
    int32_t decimals;
    uint32_t flags;
    const char* name;
};

// Lengths of types whose engine width is fixed are the width the type implies.
#define STAMP(id, label, name) \
    { id, VAL_TIMESTAMP, label, 6, 0, kInternal, name }
#define ID(id, label, name, flags) \
    { id, VAL_UNIQUE_ID, label, 12, 0, flags, name }
#define TEXT(id, label, length, name) \
    { id, VAL_CHARACTER, label, length, 0, kStandard, name }
#define TEXT_AS(id, type, label, length, name) \
    { id, type, label, length, 0, kStandard, name }
#define NUMBER(id, label, length, flags, name) \
    { id, VAL_NUMERIC, label, length, 0, flags, name }
#define PHONE(id, label, name) \
    { id, VAL_PHONE, label, 42, 0, kStandard, name }
#define DATETIME(id, type, label, flags, name) \
    { id, type, label, (type) == VAL_DATE ? 8 : (type) == VAL_TIME ? 4 : 12, 0, flags, name }

const Entry kContact[] = {
    ID(1, "Unique ID", "UNIQUE_ID", kInternal),
    STAMP(2, "Create Time Stamp", "CTIME"),
    STAMP(3, "Last Edit Time Stamp", "ETIME"),
    STAMP(4, "Sync Time Stamp", "STIME"),
    NUMBER(5, "Access", 1, kInternal, "PUB_STATUS"),
    ID(6, "Record Manager ID", "USER", kInternal),
    TEXT(25, "Company", 60, "COMPANY"),
    TEXT(26, "Contact", 60, "NAME"),
    TEXT(27, "Address 1", 50, "ADDRESS1"),
    TEXT(28, "Address 2", 50, "ADDRESS2"),
    TEXT(29, "Address 3", 50, "ADDRESS3"),
    TEXT(30, "City", 30, "CITY"),
    TEXT(31, "State", 20, "STATE"),
    TEXT(32, "Zip Code", 12, "ZIP"),
    TEXT(33, "Country", 30, "COUNTRY"),
    TEXT(34, "ID/Status", 30, "IDSTATUS"),
    PHONE(35, "Phone", "PHONE"),
    TEXT(36, "Phone Ext.", 8, "PHONE_EXT"),
    PHONE(37, "Fax", "FAX"),
    PHONE(38, "Phone 2", "PHONE2"),
    TEXT(39, "Phone 2 Ext.", 8, "PHONE2_EXT"),
    TEXT(40, "Short Name", 30, "SHORT_NAME"),
    TEXT(41, "Name Prefix", 10, "PREFIX"),
    TEXT(42, "Middle Name", 30, "MNAME"),
    TEXT(43, "Name Suffix", 10, "SUFFIX"),
    TEXT(44, "Salutation", 30, "SALUTATION"),
    TEXT_AS(45, VAL_URL, "Web Site", 60, "WEBSITE"),
    TEXT(46, "Title", 40, "TITLE"),
    TEXT(47, "Assistant", 40, "ASSISTANT"),
    TEXT(48, "Last Results", 60, "LASTRESULT"),
    TEXT(49, "Referred By", 40, "REFERREDBY"),
    TEXT(50, "User 1", 40, "USER1"),
    TEXT(51, "User 2", 40, "USER2"),
    TEXT(52, "User 3", 40, "USER3"),
    TEXT(53, "User 4", 40, "USER4"),
    TEXT(54, "User 5", 40, "USER5"),
    TEXT(55, "User 6", 40, "USER6"),
    TEXT(56, "User 7", 40, "USER7"),
    TEXT(57, "User 8", 40, "USER8"),
    TEXT(58, "User 9", 40, "USER9"),
    TEXT(59, "User 10", 40, "USER10"),
    TEXT(60, "User 11", 40, "USER11"),
    TEXT(61, "User 12", 40, "USER12"),
    TEXT(62, "User 13", 40, "USER13"),
    TEXT(63, "User 14", 40, "USER14"),
    TEXT(64, "User 15", 40, "USER15"),
    TEXT(65, "Second Address 1", 50, "ADDR2_1"),
    TEXT(66, "Second Address 2", 50, "ADDR2_2"),
    TEXT(67, "Second City", 30, "CITY2"),
    TEXT(68, "Second State", 20, "STATE2"),
    TEXT(69, "Second Zip Code", 12, "ZIP2"),
    TEXT(70, "Second Country", 30, "COUNTRY2"),
    DATETIME(71, VAL_DATE, "Birthday", kStandard, "BIRTHDAY"),
    PHONE(72, "Pager", "PAGER"),
    TEXT(73, "Title 2", 40, "TITLE2"),
    PHONE(74, "Mobile Phone", "MOBILE"),
    PHONE(75, "Home Phone", "HOMEPHONE"),
    TEXT(76, "Title 3", 40, "TITLE3"),
    TEXT(77, "Spouse", 40, "SPOUSE"),
    TEXT(78, "First Name", 30, "FNAME"),
    TEXT(79, "Last Name", 40, "LNAME"),
    PHONE(80, "Alternate Phone", "ALTPHONE"),
    PHONE(81, "Assistant Phone", "ASSTPHONE"),
    TEXT(82, "Source", 30, "SOURCE"),
    TEXT(83, "Category", 30, "CATEGORY"),
    DATETIME(84, VAL_DATE, "Anniversary", kStandard, "ANNIVERS"),
    TEXT(85, "Title 4", 40, "TITLE4"),
    DATETIME(86, VAL_DATETIME, "Last Attempt", kStandard, "LASTATTMPT"),
    DATETIME(87, VAL_DATETIME, "Last Meeting", kStandard, "LASTMEET"),
    TEXT(88, "Department", 40, "DEPARTMENT"),
    DATETIME(89, VAL_DATETIME, "Last Reach", kStandard, "LASTREACH"),
    TEXT(90, "Record Manager", 40, "OWNER_NAME"),
    TEXT(91, "Manager's Company", 60, "OWNER_CO"),
    DATETIME(92, VAL_DATE, "Last Letter", kStandard, "LETTERDATE"),
    TEXT(93, "Edited By", 40, "EDITBY"),
    TEXT(94, "Created By", 40, "CREATEBY"),
    {95, VAL_LARGE_BINARY, "Picture", 6, 0, kStandard, "PICTURE"},
    NUMBER(125, "Record Type", 1, kInternal, "RECTYPE"),
};

const Entry kActivity[] = {
    ID(1, "Unique ID", "UNIQUE_ID", kInternal),
    STAMP(2, "Create Time Stamp", "CTIME"),
    STAMP(3, "Last Edit Time Stamp", "ETIME"),
    STAMP(4, "Sync Time Stamp", "STIME"),
    NUMBER(5, "Access", 1, kInternal, "PUB_STATUS"),
    NUMBER(25, "Type", 2, kStandardNumber, "TYPE"),
    NUMBER(26, "Priority", 1, kStandardNumber, "PRIORITY"),
    TEXT(27, "Regarding", 80, "REGARDING"),
    DATETIME(28, VAL_DATETIME, "Start Date", kStandard, "START_TIME"),
    DATETIME(29, VAL_DATETIME, "End Date", kStandard, "END_TIME"),
    NUMBER(30, "Duration", 6, kStandardNumber, "DURATION"),
    NUMBER(31, "Timeless", 1, kStandardNumber, "TIMELESS"),
    NUMBER(32, "Alarm Lead Time", 5, kStandardNumber, "ALARM_LEAD"),
    NUMBER(33, "Alarm", 1, kStandardNumber, "ALARM"),
    TEXT(34, "Location", 60, "LOCATION"),
    {36, VAL_BINARY, "Recurrence", 12, 0, kStandard, "RECURRENCE"},
    ID(37, "Scheduled For", "SCHEDL_FOR", kStandard),
    ID(38, "Scheduled By", "USER2", kStandard),
    ID(39, "Group ID", "GROUPID", kStandard),
    NUMBER(41, "Cleared", 1, kStandardNumber, "CLEARED"),
    ID(42, "Series ID", "SERIES_ID", kStandard),
    {43, VAL_LARGE_BINARY, "Excluded Days", 6, 0, kStandard, "EXCLUDED"},
    DATETIME(44, VAL_DATE, "Occurrence Date", kStandard, "OCCUR_DATE"),
    NUMBER(46, "Time Status", 1, kInternal, "TM_STATUS"),
    NUMBER(47, "Total Duration", 8, kInternal, "TDURATION"),
    NUMBER(100, "Linked Contacts", 6, kInternal, "CONTACTS"),
    NUMBER(101, "Span", 5, kInternal, "SPAN"),
};

const Entry kHistory[] = {
    ID(1, "Unique ID", "UNIQUE_ID", kInternal),
    STAMP(2, "Create Time Stamp", "CTIME"),
    STAMP(3, "Last Edit Time Stamp", "ETIME"),
    STAMP(4, "Sync Time Stamp", "STIME"),
    NUMBER(5, "Access", 1, kInternal, "PUB_STATUS"),
    ID(6, "Recorded By", "USER", kInternal),
    NUMBER(25, "Type", 3, kStandardNumber, "TYPE"),
    {26, VAL_LARGE_BINARY, "Text", 6, 0, kStandard, "TEXT"},
    DATETIME(27, VAL_DATETIME, "Date", kStandard, "USER_TIME"),
    TEXT(28, "File Path", 200, "PATH"),
    ID(29, "Contact ID", "CONTACTID", kStandard),
    ID(30, "Group ID", "GROUPID", kStandard),
    TEXT(31, "Regarding", 80, "REGARDING"),
    NUMBER(33, "Duration", 6, kInternal, "DURATION"),
};

const Entry kEmail[] = {
    ID(1, "Unique ID", "UNIQUE_ID", kInternal),
    STAMP(2, "Create Time Stamp", "CTIME"),
    STAMP(3, "Last Edit Time Stamp", "ETIME"),
    STAMP(4, "Sync Time Stamp", "STIME"),
    {25, VAL_BINARY, "Address", 128, 0, kStandard, "ADDRESS"},
    TEXT(26, "Carrier", 30, "CARRIER"),
    NUMBER(27, "Primary", 1, kStandardNumber, "PRM_STATUS"),
    ID(28, "Contact ID", "CONTACTID", kStandard),
};

const Entry kGroup[] = {
    ID(1, "Unique ID", "UNIQUE_ID", kInternal),
    STAMP(2, "Create Time Stamp", "CTIME"),
    STAMP(3, "Last Edit Time Stamp", "ETIME"),
    STAMP(4, "Sync Time Stamp", "STIME"),
    NUMBER(5, "Access", 1, kInternal, "PUB_STATUS"),
    ID(6, "Record Manager ID", "USER", kInternal),
    TEXT(25, "Group Name", 60, "GRP_NAME"),
    TEXT(26, "Description", 80, "DESCRIPT"),
    TEXT(27, "Address 1", 50, "ADDRESS1"),
    TEXT(28, "Address 2", 50, "ADDRESS2"),
    TEXT(29, "Address 3", 50, "ADDRESS3"),
    TEXT(30, "City", 30, "CITY"),
    TEXT(31, "State", 20, "STATE"),
    TEXT(32, "Zip Code", 12, "ZIP"),
    TEXT(33, "Country", 30, "COUNTRY"),
    PHONE(34, "Phone", "PHONE"),
    TEXT(35, "Priority", 10, "PRIORITY"),
    PHONE(36, "Fax", "FAX"),
    TEXT_AS(37, VAL_URL, "Web Site", 60, "WEBSITE"),
    TEXT(38, "Category", 30, "CATEGORY"),
    TEXT(39, "User 1", 40, "USER1"),
    TEXT(40, "User 2", 40, "USER2"),
    TEXT(41, "User 3", 40, "USER3"),
    TEXT(42, "User 4", 40, "USER4"),
    TEXT(43, "User 5", 40, "USER5"),
    TEXT(44, "User 6", 40, "USER6"),
    TEXT(45, "User 7", 40, "USER7"),
    TEXT(46, "User 8", 40, "USER8"),
    TEXT(47, "User 9", 40, "USER9"),
    TEXT(48, "User 10", 40, "USER10"),
    TEXT(54, "Record Manager", 40, "OWNER_NAME"),
    NUMBER(100, "Members", 6, kInternal, "MEMBERS"),
};

template <size_t N>
void Fill(const Entry (&entries)[N], CVaultFieldDescList& list) {
    for (const Entry& e : entries) list.Add(e.id, e.type, e.label, e.length, e.decimals, e.flags, e.name);
}

}  // namespace

int VaultFillDefaultFields(int kind, CVaultFieldDescList& list) {
    switch (kind) {
        case KIND_CONTACT: Fill(kContact, list); return DAL_OK;
        case KIND_ACTIVITY: Fill(kActivity, list); return DAL_OK;
        case KIND_HISTORY: Fill(kHistory, list); return DAL_OK;
        case KIND_EMAIL: Fill(kEmail, list); return DAL_OK;
        case KIND_GROUP: Fill(kGroup, list); return DAL_OK;
        default: return DAL_BAD_DEFINITION;
    }
}
