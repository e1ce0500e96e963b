#include "store/table_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "store/file_set.h"

namespace {

TEST(FileSet, TableIndexesExtensionsAndNames) {
    struct Row {
        int table;
        const char* data;
        const char* index;
        const char* schema;
        int kind;
    } rows[] = {
        {DBF_TABLE_CONTACT, ".dbf", ".mdx", "CONTACT SCHEMA", 1},
        {DBF_TABLE_ACTIVITY, ".adb", ".adx", "ACTIVITY SCHEMA", 2},
        {DBF_TABLE_HISTORY, ".hdb", ".hdx", "ARCHIVE SCHEMA", 4},
        {DBF_TABLE_EMAIL, ".edb", ".edx", "EMAIL SHEMA", 8},
        {DBF_TABLE_GROUP, ".gdb", ".gdx", "GROUP INFO SCHEMA", 16},
        {DBF_TABLE_RELATION, ".rel", ".rex", "TABLES RELATION SCHEMA", 0},
    };
    const char* const* data = nullptr;
    const char* const* index = nullptr;
    GetFileSetTables(&data, &index);
    for (const Row& r : rows) {
        EXPECT_STREQ(data[r.table], r.data);
        EXPECT_STREQ(index[r.table], r.index);
        EXPECT_STREQ(DataExtension(r.table), r.data);
        EXPECT_STREQ(IndexExtension(r.table), r.index);
        EXPECT_STREQ(SchemaName(r.table), r.schema);
        EXPECT_EQ(RecordKindOfTable(r.table), r.kind);
        if (r.kind) {
            EXPECT_EQ(TableIndexOfKind(r.kind), r.table);
        }
    }
    // The per-table schemas of a database come back in the same order.
    CDbfSchema* own[DBF_TABLE_COUNT];
    for (int t = 0; t < DBF_TABLE_COUNT; ++t) own[t] = reinterpret_cast<CDbfSchema*>(static_cast<intptr_t>(0x100 + t));
    CDbfSchema* const* schemas = nullptr;
    GetFileSetTables(own, &data, &index, &schemas);
    ASSERT_NE(schemas, nullptr);
    for (int t = 0; t < DBF_TABLE_COUNT; ++t) EXPECT_EQ(schemas[t], own[t]);
    EXPECT_STREQ(data[5], ".rel");
    EXPECT_STREQ(SchemaName(6), "??????");
    EXPECT_STREQ(SchemaName(-1), "??????");
    EXPECT_EQ(DataExtension(6), nullptr);
    EXPECT_EQ(TableIndexOfKind(0), -1);
    EXPECT_EQ(TableIndexOfKind(32), -1);
}

TEST(TableLayout, EngineFieldOfEachType) {
    struct Row {
        uint32_t type;
        int length, decimals;
        char engineType;
        int engineLength, engineDecimals;
    } rows[] = {
        {1, 40, 0, 'C', 40, 0},
        {0x10001, 20, 3, 'C', 20, 0},  // subtypes keep the type's rule
        {2, 10, 2, 'N', 10, 2},
        {0x10002, 12, 2, 'N', 12, 2},
        {3, 99, 0, 'C', 6, 0},
        {4, 0, 0, 'C', 6, 0},
        {5, 10, 0, 'C', 18, 0},
        {5, 8, 0, 'C', 12, 0},
        {5, 1, 0, 'C', 6, 0},
        {5, 4, 0, 'C', 6, 0},
        {5, 5, 0, 'C', 12, 0},
        {5, 0, 0, 'C', 6, 0},
        {6, 3, 0, 'C', 12, 0},
        {7, 10, 0, 'C', 42, 0},
        {8, 3, 0, 'C', 12, 0},
        {DBF_TYPE_DATE_ONLY, 30, 0, 'C', 8, 0},
        {DBF_TYPE_TIME_ONLY, 30, 0, 'C', 4, 0},
    };
    for (const Row& r : rows) {
        DbfEngineField f;
        ASSERT_EQ(EngineFieldForType(r.type, r.length, r.decimals, &f), 0) << std::hex << r.type;
        EXPECT_EQ(f.type, r.engineType) << std::hex << r.type;
        EXPECT_EQ(f.length, r.engineLength) << std::hex << r.type << " " << r.length;
        EXPECT_EQ(f.decimals, r.engineDecimals) << std::hex << r.type;
    }
    for (uint32_t bad : {0u, 9u, 0x10009u, 0xFFFFu}) {
        DbfEngineField f;
        EXPECT_EQ(EngineFieldForType(bad, 10, 0, &f), -99) << bad;
    }
}

TEST(TableLayout, SystemFieldsTheDriverNames) {
    for (int t = 0; t < DBF_TABLE_RELATION; ++t) {
        ASSERT_NE(FindSystemField(t, 1), nullptr) << t;
        EXPECT_STREQ(FindSystemField(t, 1)->engineName, "UNIQUE_ID");
    }
    EXPECT_EQ(FindSystemField(DBF_TABLE_RELATION, 1), nullptr);  // a relation record has no id
    for (int t = 0; t < DBF_TABLE_COUNT; ++t) {
        EXPECT_STREQ(FindSystemField(t, 2)->engineName, "CTIME");
        EXPECT_STREQ(FindSystemField(t, 3)->engineName, "ETIME");
    }
    struct Row {
        int table;
        int32_t id;
        const char* name;
    } rows[] = {
        {0, 5, "PUB_STATUS"},  {4, 5, "PUB_STATUS"}, {0, 6, "USER"},        {4, 6, "USER"},        {0, 25, "COMPANY"},
        {0, 26, "NAME"},       {0, 30, "CITY"},      {0, 31, "STATE"},      {0, 32, "ZIP"},        {0, 34, "IDSTATUS"},
        {0, 35, "PHONE"},      {0, 78, "FNAME"},     {0, 79, "LNAME"},      {1, 25, "TYPE"},       {1, 26, "PRIORITY"},
        {1, 28, "START_TIME"}, {1, 29, "END_TIME"},  {1, 37, "SCHEDL_FOR"}, {1, 39, "GROUPID"},    {2, 27, "USER_TIME"},
        {2, 29, "CONTACTID"},  {2, 30, "GROUPID"},   {3, 26, "CARRIER"},    {3, 27, "PRM_STATUS"}, {3, 28, "CONTACTID"},
        {4, 25, "GRP_NAME"},   {4, 30, "CITY"},      {4, 31, "STATE"},      {4, 35, "PRIORITY"},
    };
    for (const Row& r : rows) {
        const DbfSystemField* f = FindSystemField(r.table, r.id);
        ASSERT_NE(f, nullptr) << r.table << "/" << r.id;
        EXPECT_STREQ(f->engineName, r.name);
        EXPECT_EQ(FindSystemFieldByName(r.table, r.name), f);
    }
    EXPECT_EQ(FindSystemField(DBF_TABLE_ACTIVITY, 5), nullptr);
    EXPECT_EQ(FindSystemField(DBF_TABLE_EMAIL, 6), nullptr);
}

TEST(TableLayout, RelationFields) {
    struct Row {
        int32_t id;
        const char* name;
        const char* label;
        uint32_t type;
        int length;
    } rows[] = {
        {2, "CTIME", "Create Time Stamp", 3, 6},
        {3, "ETIME", "Last Edit Time Stamp", 3, 6},
        {101, "TYPE", "Type", 1, 1},
        {102, "FIELD1", "Field1(ID)", 6, 12},
        {103, "FIELD2", "Field2(ID)", 6, 12},
        {104, "TIME", "Field3(Time)", 8, 12},
        {105, "TIME2", "Field4(Time)", 8, 12},
    };
    ASSERT_EQ(DBF_RELATION_FIELD_COUNT, 7);
    for (int i = 0; i < DBF_RELATION_FIELD_COUNT; ++i) {
        const DbfRelationField& f = g_dbfRelationFields[i];
        EXPECT_EQ(f.id, rows[i].id);
        EXPECT_STREQ(f.engineName, rows[i].name);
        EXPECT_STREQ(f.label, rows[i].label);
        EXPECT_EQ(f.type, rows[i].type);
        EXPECT_EQ(f.length, rows[i].length);
        DbfEngineField e;
        ASSERT_EQ(EngineFieldForType(f.type, f.length, 0, &e), 0);
        EXPECT_EQ(e.type, 'C');
        EXPECT_EQ(e.length, rows[i].length);
    }
}

// Each table's tag names in index order, and the filter of each.
TEST(TableLayout, EveryTagInOrderWithItsFilter) {
    const std::string live = ".NOT.DELETED()";
    const std::string dead = "DELETED()";
    struct Expected {
        int table;
        std::vector<std::pair<const char*, std::string>> tags;
    } tables[] = {
        {0,
         {{"01COMPANY", live},
          {"02L_NAME", live},
          {"03F_NAME", live},
          {"04CITY", live},
          {"05STATE", live},
          {"06ZIP", live},
          {"07PHONE", live},
          {"08STATUS", live},
          {"09PRIVATE", ".NOT.DELETED().AND.PUB_STATUS>1"},
          {"10FAST_NM", live},
          {"45RECID", live},
          {"46DEL_REC", dead}}},
        {1,
         {{"01START1", live},
          {"02START2", live},
          {"03START3", ".NOT.DELETED().AND.TDURATION>1440"},
          {"04PRIOR", live},
          {"05TYPE", live},
          {"06NO_CLR", ".NOT.DELETED().AND.CLEARED<1"},
          {"07For", live},
          {"08End", live},
          {"09Group", live},
          {"45RECID", live},
          {"46DEL_REC", dead}}},
        {2, {{"01CONTACT", live}, {"02GROUP", live}, {"03U_TIME", live}, {"45RECID", live}, {"46DEL_REC", dead}}},
        {3, {{"01CONTACT", live}, {"02CARRIER", live}, {"03PSTATUS", live}, {"45RECID", live}}},
        {4,
         {{"01G_NAME", live},
          {"02CITY", live},
          {"03STATE", live},
          {"06PRIOR", live},
          {"09PRIVATE", ".NOT.DELETED().AND.PUB_STATUS>1"},
          {"45RECID", live},
          {"46DEL_REC", dead}}},
        {5,
         {{"01GRP_CONT", ".NOT.DELETED().AND.TYPE='0'"},
          {"02CONT_GRP", ".NOT.DELETED().AND.TYPE='0'"},
          {"03CONT_ACT", ".NOT.DELETED().AND.TYPE='1'"},
          {"04ACT_CONT", ".NOT.DELETED().AND.TYPE='1'"},
          {"05GRP_ACT", ".NOT.DELETED().AND.TYPE='2'"},
          {"06ACT_GRP", ".NOT.DELETED().AND.TYPE='2'"},
          {"07ALARM1", ".NOT.DELETED().AND.TYPE='3'"},
          {"08ALARM2", ".NOT.DELETED().AND.TYPE='3'"},
          {"46DEL_REC", dead}}},
    };
    for (const Expected& e : tables) {
        int count = 0;
        const DbfTagDefinition* tags = GetTagTable(e.table, &count);
        ASSERT_EQ(count, static_cast<int>(e.tags.size())) << e.table;
        for (int i = 0; i < count; ++i) {
            EXPECT_STREQ(tags[i].tagName, e.tags[i].first) << e.table;
            EXPECT_EQ(tags[i].filter, e.tags[i].second) << tags[i].tagName;
            EXPECT_LE(std::strlen(tags[i].tagName), 10u);
            EXPECT_EQ(FindTag(e.table, tags[i].tagName), &tags[i]);
        }
    }
    EXPECT_EQ(FindTag(DBF_TABLE_EMAIL, "46DEL_REC"), nullptr);  // no tag for deleted addresses
    EXPECT_STREQ(FindTag(DBF_TABLE_RELATION, "46DEL_REC")->keyExpression, "TYPE");
    int count = -1;
    EXPECT_EQ(GetTagTable(6, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(TableLayout, KeyExpressionsAndKeyFields) {
    struct Row {
        int table;
        const char* tag;
        const char* description;
        std::vector<int32_t> keys;
        const char* expression;  // as used, after FormatTagExpression
    } rows[] = {
        {0,
         "01COMPANY",
         "Name",
         {25, 79, 78},
         "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-UPPER(SUBSTR(LNAME,1,70))-'\x1F'-UPPER(SUBSTR(FNAME,1,70))-'\x1F'-"
         "STR(PUB_STATUS,1,0)-UNIQUE_ID"},
        {0,
         "02L_NAME",
         "Last Name",
         {79, 78, 25},
         "UPPER(SUBSTR(LNAME,1,70)) -'\x1F'- UPPER(SUBSTR(FNAME,1,70)) -'\x1F'- UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-"
         "STR(PUB_STATUS,1,0)-UNIQUE_ID"},
        {0,
         "07PHONE",
         "Phone",
         {35, 79},
         "SUBSTR(PHONE,1,19) -'\x1F'- UPPER(SUBSTR(LNAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID"},
        {0, "09PRIVATE", "Private Records", {6, 1}, "USER+UNIQUE_ID"},
        {0, "10FAST_NM", "Get Fast Contact Name", {1, 5, 26}, "UNIQUE_ID+STR(PUB_STATUS,1,0)+SUBSTR(NAME,1,100)"},
        {0, "46DEL_REC", "Deleted Unique ID", {1}, "UNIQUE_ID"},
        {1,
         "01START1",
         "Start_Time->Priotity->End_Time->Type",
         {28, 26, 29, 25},
         "START_TIME+STR(PRIORITY,1,0)+END_TIME+STR(TYPE,1,0)+STR(CLEARED,1,0)+STR(TM_STATUS,1,0)"},
        {1, "02START2", "Start_Time->Type->End_Time", {28, 25, 29}, "START_TIME+STR(TYPE,2,0)+END_TIME"},
        {1,
         "06NO_CLR",
         "Start_Time->Priotity->Type->End_Time",
         {28, 26, 25, 29},
         "START_TIME+STR(PRIORITY,1,0)+STR(TYPE,1,0)+STR(TM_STATUS,1,0)+END_TIME"},
        {1, "07For", "Scheduled For", {37}, "SCHEDL_FOR"},
        {2, "01CONTACT", "Contact Record ID", {29, 27}, "CONTACTID+USER_TIME"},
        {3, "03PSTATUS", "Carrier", {27}, "STR(PRM_STATUS,1,0)"},
        {4, "01G_NAME", "Group Name", {25}, "UPPER(SUBSTR(GRP_NAME,1,170))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID"},
        {4,
         "06PRIOR",
         "Priority",
         {35, 25},
         "UPPER(PRIORITY) -'\x1F'- UPPER(SUBSTR(GRP_NAME,1,100))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID"},
        {5,
         "07ALARM1",
         "Contact->Alarm_Time->Activity->ScheduledTime",
         {102, 104, 103, 105},
         "FIELD1+TIME+FIELD2+TIME2"},
        {5,
         "08ALARM2",
         "Activity->Contact->Alarm_Time->ScheduledTime",
         {103, 102, 104, 105},
         "FIELD2+FIELD1+TIME+TIME2"},
        {5, "46DEL_REC", "Deleted Records", {101}, "TYPE"},
    };
    for (const Row& r : rows) {
        const DbfTagDefinition* t = FindTag(r.table, r.tag);
        ASSERT_NE(t, nullptr) << r.tag;
        EXPECT_STREQ(t->description, r.description);
        std::vector<int32_t> keys(r.keys);
        keys.resize(4, 0);
        EXPECT_EQ(std::vector<int32_t>(t->keyFields, t->keyFields + 4), keys) << r.tag;
        EXPECT_EQ(FormatTagExpression(t->keyExpression), r.expression) << r.tag;
    }
    // The unit separator is one character 31 inside quotes.
    EXPECT_NE(std::string(FindTag(0, "01COMPANY")->keyExpression).find(std::string("'") + '\x1F' + "'"),
              std::string::npos);
    EXPECT_EQ(FormatTagExpression("USER+UNIQUE_ID"), "USER+UNIQUE_ID");
}

TEST(TableLayout, UserTagNames) {
    EXPECT_EQ(FormatUserTagName(1), "USRNDX001");
    EXPECT_EQ(FormatUserTagName(42), "USRNDX042");
    EXPECT_EQ(FormatUserTagName(999), "USRNDX999");
    EXPECT_STREQ(DBF_USER_TAG_FILTER, ".NOT.DELETED()");
    EXPECT_STREQ(DBF_DUPLICATE_INDEX_NAME, "Duplicate index");
}

}  // namespace
