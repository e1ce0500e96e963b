#pragma once
// Table layouts: the engine field each field type becomes, the system fields the
// driver's own code names, the relation table's fixed fields, and every table's
// index tags with their key expressions and filters. Schemas are built from these
// tables and the engine's field and tag lists from the schemas.
#include <cstdint>
#include <string>

// Field type word: value type in the low 16 bits, subtype in the high 16.
inline constexpr uint32_t DBF_TYPE_DATE_ONLY = 0x10008;
inline constexpr uint32_t DBF_TYPE_TIME_ONLY = 0x20008;

// The engine field of a field type: 'C' or 'N', its length and decimals.
struct DbfEngineField {
    char type = 'C';
    int length = 0;
    int decimals = 0;
};

// Applies the length rule of a field type. Answers 0 and fills `out`, or
// DAL_BAD_FIELD_NAME (-99) for a value type outside 1 to 8, which no data file
// can hold. A binary field takes 6 characters for every 4 bytes or part of 4;
// a binary field of length 0 is given the 6 characters of length 1.
[[nodiscard]] int EngineFieldForType(uint32_t type, int length, int decimals, DbfEngineField* out);
// The width that a field type fixes, whatever length is asked; -1 for the
// types whose length is their own (character, numeric, binary) and unknown ones.
[[nodiscard]] int FixedFieldLength(uint32_t type);
// The length a field of this type really has (the engine length for the types
// whose length is fixed, the given length otherwise); -1 for an unknown type.
[[nodiscard]] int FieldLengthForType(uint32_t type, int length);

// A field that the driver's own code names by id and engine name.
struct DbfSystemField {
    int table;               // table index
    int32_t id;              // field id
    const char* engineName;  // xBase field name
};
extern const DbfSystemField g_dbfSystemFields[];
extern const int g_dbfSystemFieldCount;
// Looks a system field up; nullptr when the table does not name that id.
const DbfSystemField* FindSystemField(int table, int32_t id);
const DbfSystemField* FindSystemFieldByName(int table, const char* engineName);

// Engine names of the fields that every table but the relation table carries.
inline constexpr const char DBF_FIELD_UNIQUE_ID[] = "UNIQUE_ID";
inline constexpr const char DBF_FIELD_CTIME[] = "CTIME";
inline constexpr const char DBF_FIELD_ETIME[] = "ETIME";

// One field of the relation table, which the driver defines itself.
struct DbfRelationField {
    int32_t id;
    const char* engineName;
    const char* label;
    uint32_t type;
    int length;
};
inline constexpr int DBF_RELATION_FIELD_COUNT = 7;
extern const DbfRelationField g_dbfRelationFields[DBF_RELATION_FIELD_COUNT];

// The one-character TYPE of a relation record.
inline constexpr char REL_GROUP_CONTACT = '0';
inline constexpr char REL_CONTACT_ACTIVITY = '1';
inline constexpr char REL_GROUP_ACTIVITY = '2';
inline constexpr char REL_ALARM = '3';

// One index tag of a table. The index number of an entry is its place in its
// table's list, from 1. Keys and filters are dBASE expressions handed to the
// engine unchanged (after FormatTagExpression); "\x1F" is the unit separator.
struct DbfTagDefinition {
    const char* tagName;  // at most 10 characters
    const char* description;
    int32_t keyFields[4];  // key field ids in key order, padded with 0
    const char* keyExpression;
    const char* filter;
};
// The tag table of a table index; nullptr (and a count of 0) outside 0 to 5.
const DbfTagDefinition* GetTagTable(int table, int* count);
// Finds a tag of a table by name, exactly; nullptr when it has none.
const DbfTagDefinition* FindTag(int table, const char* tagName);

// The phone part of a contact key is cut to this many characters.
inline constexpr int DBF_PHONE_KEY_LENGTH = 19;
// A key expression as it is used: one that names PHONE gets the phone key
// length for its "%d"; any other is returned unchanged.
std::string FormatTagExpression(const char* keyExpression);

// Tags of user-defined indexes.
inline constexpr const char DBF_USER_TAG_FILTER[] = ".NOT.DELETED()";
inline constexpr const char DBF_DUPLICATE_INDEX_NAME[] = "Duplicate index";
std::string FormatUserTagName(int indexNumber);  // "USRNDX%3.3d"

// Tags that cursors find records by.
inline constexpr const char DBF_TAG_RECORD_ID[] = "45RECID";
inline constexpr const char DBF_TAG_DELETED[] = "46DEL_REC";
