#include "store/table_layout.h"

#include <cstdio>
#include <cstring>

#include "outside/vault/dal_status.h"
#include "store/file_set.h"

int FixedFieldLength(uint32_t type) {
    if (type == DBF_TYPE_DATE_ONLY) return 8;
    if (type == DBF_TYPE_TIME_ONLY) return 4;
    switch (type & 0xFFFF) {
        case 3:  // time stamp
        case 4:  // large binary: the blob id
            return 6;
        case 6:  // record id
            return 12;
        case 7:  // phone
            return 42;
        case 8:  // date and time
            return 12;
        default: return -1;
    }
}

int FieldLengthForType(uint32_t type, int length) {
    const int fixed = FixedFieldLength(type);
    if (fixed >= 0) return fixed;
    switch (type & 0xFFFF) {
        case 1:  // character
        case 2:  // numeric
            return length;
        case 5:  // binary in the record: 6 characters per 4 bytes or part of 4
            return 6 * (((length < 1 ? 1 : length) + 3) / 4);
        default: return -1;
    }
}

int EngineFieldForType(uint32_t type, int length, int decimals, DbfEngineField* out) {
    const int engineLength = FieldLengthForType(type, length);
    if (engineLength < 0) return DAL_BAD_FIELD_NAME;
    out->type = (type & 0xFFFF) == 2 ? 'N' : 'C';
    out->length = engineLength;
    out->decimals = out->type == 'N' ? decimals : 0;
    return DAL_OK;
}

const DbfSystemField g_dbfSystemFields[] = {
    {DBF_TABLE_CONTACT, 1, "UNIQUE_ID"},  {DBF_TABLE_CONTACT, 2, "CTIME"},
    {DBF_TABLE_CONTACT, 3, "ETIME"},      {DBF_TABLE_CONTACT, 5, "PUB_STATUS"},
    {DBF_TABLE_CONTACT, 6, "USER"},       {DBF_TABLE_CONTACT, 25, "COMPANY"},
    {DBF_TABLE_CONTACT, 26, "NAME"},      {DBF_TABLE_CONTACT, 30, "CITY"},
    {DBF_TABLE_CONTACT, 31, "STATE"},     {DBF_TABLE_CONTACT, 32, "ZIP"},
    {DBF_TABLE_CONTACT, 34, "IDSTATUS"},  {DBF_TABLE_CONTACT, 35, "PHONE"},
    {DBF_TABLE_CONTACT, 78, "FNAME"},     {DBF_TABLE_CONTACT, 79, "LNAME"},
    {DBF_TABLE_ACTIVITY, 1, "UNIQUE_ID"}, {DBF_TABLE_ACTIVITY, 2, "CTIME"},
    {DBF_TABLE_ACTIVITY, 3, "ETIME"},     {DBF_TABLE_ACTIVITY, 25, "TYPE"},
    {DBF_TABLE_ACTIVITY, 26, "PRIORITY"}, {DBF_TABLE_ACTIVITY, 28, "START_TIME"},
    {DBF_TABLE_ACTIVITY, 29, "END_TIME"}, {DBF_TABLE_ACTIVITY, 37, "SCHEDL_FOR"},
    {DBF_TABLE_ACTIVITY, 39, "GROUPID"},  {DBF_TABLE_HISTORY, 1, "UNIQUE_ID"},
    {DBF_TABLE_HISTORY, 2, "CTIME"},      {DBF_TABLE_HISTORY, 3, "ETIME"},
    {DBF_TABLE_HISTORY, 27, "USER_TIME"}, {DBF_TABLE_HISTORY, 29, "CONTACTID"},
    {DBF_TABLE_HISTORY, 30, "GROUPID"},   {DBF_TABLE_EMAIL, 1, "UNIQUE_ID"},
    {DBF_TABLE_EMAIL, 2, "CTIME"},        {DBF_TABLE_EMAIL, 3, "ETIME"},
    {DBF_TABLE_EMAIL, 26, "CARRIER"},     {DBF_TABLE_EMAIL, 27, "PRM_STATUS"},
    {DBF_TABLE_EMAIL, 28, "CONTACTID"},   {DBF_TABLE_GROUP, 1, "UNIQUE_ID"},
    {DBF_TABLE_GROUP, 2, "CTIME"},        {DBF_TABLE_GROUP, 3, "ETIME"},
    {DBF_TABLE_GROUP, 5, "PUB_STATUS"},   {DBF_TABLE_GROUP, 6, "USER"},
    {DBF_TABLE_GROUP, 25, "GRP_NAME"},    {DBF_TABLE_GROUP, 30, "CITY"},
    {DBF_TABLE_GROUP, 31, "STATE"},       {DBF_TABLE_GROUP, 35, "PRIORITY"},
    {DBF_TABLE_RELATION, 2, "CTIME"},     {DBF_TABLE_RELATION, 3, "ETIME"},
};
const int g_dbfSystemFieldCount = static_cast<int>(sizeof g_dbfSystemFields / sizeof g_dbfSystemFields[0]);

const DbfSystemField* FindSystemField(int table, int32_t id) {
    for (const DbfSystemField& f : g_dbfSystemFields) {
        if (f.table == table && f.id == id) return &f;
    }
    return nullptr;
}

const DbfSystemField* FindSystemFieldByName(int table, const char* engineName) {
    if (!engineName) return nullptr;
    for (const DbfSystemField& f : g_dbfSystemFields) {
        if (f.table == table && std::strcmp(f.engineName, engineName) == 0) return &f;
    }
    return nullptr;
}

const DbfRelationField g_dbfRelationFields[DBF_RELATION_FIELD_COUNT] = {
    {2, "CTIME", "Create Time Stamp", 3, 6},
    {3, "ETIME", "Last Edit Time Stamp", 3, 6},
    {101, "TYPE", "Type", 1, 1},
    {102, "FIELD1", "Field1(ID)", 6, 12},
    {103, "FIELD2", "Field2(ID)", 6, 12},
    {104, "TIME", "Field3(Time)", 8, 12},
    {105, "TIME2", "Field4(Time)", 8, 12},
};

namespace {

const DbfTagDefinition kContactTags[] = {
    {"01COMPANY",
     "Name",
     {25, 79, 78, 0},
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-UPPER(SUBSTR(LNAME,1,70))-'\x1F'-UPPER(SUBSTR(FNAME,1,70))-'\x1F'-STR(PUB_"
     "STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"02L_NAME",
     "Last Name",
     {79, 78, 25, 0},
     "UPPER(SUBSTR(LNAME,1,70)) -'\x1F'- UPPER(SUBSTR(FNAME,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"03F_NAME",
     "First Name",
     {78, 79, 25, 0},
     "UPPER(SUBSTR(FNAME,1,70)) -'\x1F'- UPPER(SUBSTR(LNAME,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"04CITY",
     "City",
     {30, 25, 0, 0},
     "UPPER(SUBSTR(CITY,1,70)) -'\x1F'- UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"05STATE",
     "State",
     {31, 30, 25, 0},
     "UPPER(SUBSTR(STATE,1,70)) -'\x1F'- UPPER(SUBSTR(CITY,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"06ZIP",
     "Zip Code",
     {32, 30, 25, 0},
     "UPPER(SUBSTR(ZIP,1,70)) -'\x1F'- UPPER(SUBSTR(CITY,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"07PHONE",
     "Phone",
     {35, 79, 0, 0},
     "SUBSTR(PHONE,1,%d) -'\x1F'- UPPER(SUBSTR(LNAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"08STATUS",
     "ID Status",
     {34, 25, 79, 0},
     "UPPER(SUBSTR(IDSTATUS,1,70)) -'\x1F'- UPPER(SUBSTR(COMPANY,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(LNAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"09PRIVATE", "Private Records", {6, 1, 0, 0}, "USER+UNIQUE_ID", ".NOT.DELETED().AND.PUB_STATUS>1"},
    {"10FAST_NM",
     "Get Fast Contact Name",
     {1, 5, 26, 0},
     "UNIQUE_ID+STR(PUB_STATUS,1,0)+SUBSTR(NAME,1,100)",
     ".NOT.DELETED()"},
    {"45RECID", "Unique ID", {1, 0, 0, 0}, "UNIQUE_ID", ".NOT.DELETED()"},
    {"46DEL_REC", "Deleted Unique ID", {1, 0, 0, 0}, "UNIQUE_ID", "DELETED()"},
};
const DbfTagDefinition kActivityTags[] = {
    {"01START1",
     "Start_Time->Priotity->End_Time->Type",
     {28, 26, 29, 25},
     "START_TIME+STR(PRIORITY,1,0)+END_TIME+STR(TYPE,1,0)+STR(CLEARED,1,0)+STR(TM_STATUS,1,0)",
     ".NOT.DELETED()"},
    {"02START2", "Start_Time->Type->End_Time", {28, 25, 29, 0}, "START_TIME+STR(TYPE,2,0)+END_TIME", ".NOT.DELETED()"},
    {"03START3",
     "Start_Time->Priotity->End_Time->Type",
     {28, 26, 29, 25},
     "START_TIME+STR(PRIORITY,1,0)+END_TIME+STR(TYPE,1,0)+STR(CLEARED,1,0)+STR(TM_STATUS,1,0)",
     ".NOT.DELETED().AND.TDURATION>1440"},
    {"04PRIOR",
     "Priotity->Start_Time->End_Time",
     {26, 28, 29, 0},
     "STR(PRIORITY,1,0)+START_TIME+END_TIME",
     ".NOT.DELETED()"},
    {"05TYPE", "Type->Start_Time->End_Time", {25, 28, 29, 0}, "STR(TYPE,2,0)+START_TIME+END_TIME", ".NOT.DELETED()"},
    {"06NO_CLR",
     "Start_Time->Priotity->Type->End_Time",
     {28, 26, 25, 29},
     "START_TIME+STR(PRIORITY,1,0)+STR(TYPE,1,0)+STR(TM_STATUS,1,0)+END_TIME",
     ".NOT.DELETED().AND.CLEARED<1"},
    {"07For", "Scheduled For", {37, 0, 0, 0}, "SCHEDL_FOR", ".NOT.DELETED()"},
    {"08End", "End_Time", {29, 0, 0, 0}, "END_TIME", ".NOT.DELETED()"},
    {"09Group", "Group_ID", {39, 0, 0, 0}, "GROUPID", ".NOT.DELETED()"},
    {"45RECID", "Unique ID", {1, 0, 0, 0}, "UNIQUE_ID", ".NOT.DELETED()"},
    {"46DEL_REC", "Deleted Unique ID", {1, 0, 0, 0}, "UNIQUE_ID", "DELETED()"},
};
const DbfTagDefinition kHistoryTags[] = {
    {"01CONTACT", "Contact Record ID", {29, 27, 0, 0}, "CONTACTID+USER_TIME", ".NOT.DELETED()"},
    {"02GROUP", "Group Record ID", {30, 27, 0, 0}, "GROUPID+USER_TIME", ".NOT.DELETED()"},
    {"03U_TIME", "User Time", {27, 0, 0, 0}, "USER_TIME", ".NOT.DELETED()"},
    {"45RECID", "Unique ID", {1, 0, 0, 0}, "UNIQUE_ID", ".NOT.DELETED()"},
    {"46DEL_REC", "Deleted Unique ID", {1, 0, 0, 0}, "UNIQUE_ID", "DELETED()"},
};
const DbfTagDefinition kEmailTags[] = {
    {"01CONTACT", "Contact Record ID", {28, 27, 0, 0}, "CONTACTID+STR(PRM_STATUS,1,0)", ".NOT.DELETED()"},
    {"02CARRIER", "Carrier", {26, 27, 0, 0}, "CARRIER+STR(PRM_STATUS,1,0)", ".NOT.DELETED()"},
    {"03PSTATUS", "Carrier", {27, 0, 0, 0}, "STR(PRM_STATUS,1,0)", ".NOT.DELETED()"},
    {"45RECID", "Unique ID", {1, 0, 0, 0}, "UNIQUE_ID", ".NOT.DELETED()"},
};
const DbfTagDefinition kGroupTags[] = {
    {"01G_NAME",
     "Group Name",
     {25, 0, 0, 0},
     "UPPER(SUBSTR(GRP_NAME,1,170))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"02CITY",
     "City",
     {30, 25, 0, 0},
     "UPPER(SUBSTR(CITY,1,70)) -'\x1F'- UPPER(SUBSTR(GRP_NAME,1,100))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"03STATE",
     "State",
     {31, 25, 0, 0},
     "UPPER(SUBSTR(STATE,1,70)) -'\x1F'- UPPER(SUBSTR(GRP_NAME,1,100))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"06PRIOR",
     "Priority",
     {35, 25, 0, 0},
     "UPPER(PRIORITY) -'\x1F'- UPPER(SUBSTR(GRP_NAME,1,100))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     ".NOT.DELETED()"},
    {"09PRIVATE", "Private Records", {6, 1, 0, 0}, "USER+UNIQUE_ID", ".NOT.DELETED().AND.PUB_STATUS>1"},
    {"45RECID", "Unique ID", {1, 0, 0, 0}, "UNIQUE_ID", ".NOT.DELETED()"},
    {"46DEL_REC", "Deleted Unique ID", {1, 0, 0, 0}, "UNIQUE_ID", "DELETED()"},
};
const DbfTagDefinition kRelationTags[] = {
    {"01GRP_CONT", "Group->Contact", {103, 102, 0, 0}, "FIELD2+FIELD1", ".NOT.DELETED().AND.TYPE='0'"},
    {"02CONT_GRP", "Contact->Group", {102, 103, 0, 0}, "FIELD1+FIELD2", ".NOT.DELETED().AND.TYPE='0'"},
    {"03CONT_ACT", "Contact->Activity", {102, 103, 0, 0}, "FIELD1+FIELD2", ".NOT.DELETED().AND.TYPE='1'"},
    {"04ACT_CONT", "Activity->Contact", {103, 102, 0, 0}, "FIELD2+FIELD1", ".NOT.DELETED().AND.TYPE='1'"},
    {"05GRP_ACT", "Group->Activity", {102, 103, 0, 0}, "FIELD1+FIELD2", ".NOT.DELETED().AND.TYPE='2'"},
    {"06ACT_GRP", "Activity->Group", {103, 102, 0, 0}, "FIELD2+FIELD1", ".NOT.DELETED().AND.TYPE='2'"},
    {"07ALARM1",
     "Contact->Alarm_Time->Activity->ScheduledTime",
     {102, 104, 103, 105},
     "FIELD1+TIME+FIELD2+TIME2",
     ".NOT.DELETED().AND.TYPE='3'"},
    {"08ALARM2",
     "Activity->Contact->Alarm_Time->ScheduledTime",
     {103, 102, 104, 105},
     "FIELD2+FIELD1+TIME+TIME2",
     ".NOT.DELETED().AND.TYPE='3'"},
    {"46DEL_REC", "Deleted Records", {101, 0, 0, 0}, "TYPE", "DELETED()"},
};

struct TagTable {
    const DbfTagDefinition* tags;
    int count;
};
template <size_t N>
constexpr TagTable Table(const DbfTagDefinition (&tags)[N]) {
    return {tags, static_cast<int>(N)};
}
const TagTable kTagTables[DBF_TABLE_COUNT] = {
    Table(kContactTags), Table(kActivityTags), Table(kHistoryTags),
    Table(kEmailTags),   Table(kGroupTags),    Table(kRelationTags),
};

}  // namespace

const DbfTagDefinition* GetTagTable(int table, int* count) {
    if (table < 0 || table >= DBF_TABLE_COUNT) {
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = kTagTables[table].count;
    return kTagTables[table].tags;
}

const DbfTagDefinition* FindTag(int table, const char* tagName) {
    int count = 0;
    const DbfTagDefinition* tags = GetTagTable(table, &count);
    for (int i = 0; tagName && i < count; ++i) {
        if (std::strcmp(tags[i].tagName, tagName) == 0) return &tags[i];
    }
    return nullptr;
}

std::string FormatTagExpression(const char* keyExpression) {
    std::string text = keyExpression ? keyExpression : "";
    if (text.find("PHONE") == std::string::npos) return text;
    if (const size_t at = text.find("%d"); at != std::string::npos) {
        text.replace(at, 2, std::to_string(DBF_PHONE_KEY_LENGTH));
    }
    return text;
}

std::string FormatUserTagName(int indexNumber) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "USRNDX%3.3d", indexNumber);
    return buf;
}
