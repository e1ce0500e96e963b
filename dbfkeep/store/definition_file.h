#pragma once
// The definition file (".ddf"): the archive image of what a database is
// beyond its records: version text and number, locale, the blob ids of the
// user list, the shared status record, the information block and the keyed
// values, and the six schemas in table index order.
//
// Bytes (framework archive forms: 32-bit numbers least significant first,
// texts with a one-byte length below 255, else 0xFF and a 16-bit length):
//   version text, version number (301), locale, user-list blob id, status
//   record blob id, reserved word, information blob id, keyed-value list blob
//   id, then each schema as CDbfSchema::Serialize writes it.
#include <cstdint>

#include "mfc/archive.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "store/file_set.h"
#include "store/keyed_values.h"
#include "store/schema.h"

// The version number written; a file of the older number is upgraded.
inline constexpr int DDF_VERSION = 301;
inline constexpr int DDF_VERSION_300 = 300;
// How many indexes of the contact and the group table a version 300 file keys
// differently.
inline constexpr int DDF_UPGRADE_CONTACT_INDEXES = 12;
inline constexpr int DDF_UPGRADE_GROUP_INDEXES = 7;

// The database object's members that the file holds besides keyed values and schemas.
struct DbfDefinitionHeader {
    CString m_strVersion;           // DBF_VERSION_TEXT once created or loaded
    int32_t m_nVersion = 0;         // DDF_VERSION once created
    uint32_t m_nLocale = 0;         // LCID whose collation orders the index keys
    int32_t m_nUserListId = 0;      // blob of the user records
    int32_t m_nStatusRecordId = 0;  // blob of the shared status record
    int32_t m_nReserved = 0;        // written back as read
};

// Whether the last load read the keyed values back (process-wide; set when a
// load starts, cleared when the keyed-value blobs cannot be read).
bool DbfDefinitionLoadComplete();

// A view of the parts of a database that make up its definition file.
class CDbfDefinitionFile {
public:
    CDbfDefinitionFile(DbfDefinitionHeader& header, CKeyedValueStore& keyedValues,
                       CDbfSchema* const (&schemas)[DBF_TABLE_COUNT]);
    CDbfDefinitionFile(DbfDefinitionHeader& header, CKeyedValueStore& keyedValues,
                       CDbfSchema (&schemas)[DBF_TABLE_COUNT]);

    // Stores (setting the version text and 301 first) or loads the whole file.
    // Archive and allocation failures are thrown as the archive throws them.
    void Serialize(CArchive& ar);

    // Writes the file at the path: the image is written beside it and then
    // replaces it in one rename, so a failure leaves the previous file whole.
    // 0, or the status mapped from the system error.
    DALStatus Write(const char* path);
    // Loads from a whole-file image. DAL_FILE_ERROR when the image ends before
    // its contents do or holds what no schema can take; DAL_NO_MEMORY.
    DALStatus Load(const CBedrockBuffer& image);
    // Reads the file whole and loads it; a read failure gives the mapped system error.
    DALStatus Read(const char* path);

    // A version 300 definition becomes 301, with the contact and group index
    // keys rewritten from the tag tables; any other version is left alone.
    void Upgrade();

private:
    DALStatus WriteImage(const char* path);
    DbfDefinitionHeader& m_header;
    CKeyedValueStore& m_keyedValues;
    CDbfSchema* m_schemas[DBF_TABLE_COUNT];
};
