#pragma once
// Collected table definitions made real: CDefinitionCopier creates a database
// whose fields, indexes and duplicate-check keys follow the collected ones
// (or another open database's), through a CDefinitionApply that stands in
// for the database's host while the driver initialises the new file set.
// For contacts and groups it records which incoming field id became which
// field of the new database.
#include <cstdint>

#include "exchange/definitions_collector.h"
#include "exchange/field_pairs.h"
#include "strata/dal_callback.h"

class CDalDatabase;
class CDalFieldDef;
class CDalTableDef;

// Bits of the options word.
enum : int32_t {
    DEFCOPY_BASICS_ONLY = 0x02,    // only type, name and length are taken
    DEFCOPY_KEEP_AND_GROW = 0x04,  // fields the source lacks stay, and lengths only grow
};

class CDefinitionApply : public CDalCallback {
public:
    // The maps, when given, receive {incoming id, local id} per field applied.
    CDefinitionApply(const CDefinitionsCollector& definitions, CDalDatabase* database, int32_t options,
                     CFieldPairArray* contactMap, CFieldPairArray* groupMap);

    // The new-database step: the base's defaults first (0 when they fail),
    // then the collected definitions of the five kinds. 1.
    int InitializeNewDatabase() override;

    // The definitions of contacts (with the contact map), groups (with the
    // group map), notes/histories, e-mail addresses and activities; the
    // tables must be in a definition edit. 1.
    int ApplyAll();
    // One kind; 0 without a table or when the table refuses a new field
    // (the kinds after it are still applied by ApplyAll).
    int ApplyKind(int kind, CFieldPairArray* map);
    // One field definition from one collected record, as far as the field's
    // permission flags and the options let it; isNew for a field just added.
    void UpdateField(CDalTableDef& table, CDalFieldDef& field, const CFieldDefRecord& record, int isNew) const;

private:
    const CDefinitionsCollector& m_definitions;
    int32_t m_nOptions;
    CFieldPairArray* m_pContactMap;
    CFieldPairArray* m_pGroupMap;
};

class CDefinitionCopier {
public:
    explicit CDefinitionCopier(CDalDatabase& database) : m_database(database) {}
    CDefinitionCopier(const CDefinitionCopier&) = delete;
    CDefinitionCopier& operator=(const CDefinitionCopier&) = delete;

    void SetOptions(int32_t options) { m_nOptions = options; }
    int32_t GetOptions() const { return m_nOptions; }

    // Creates the database at the path with the definitions; the database's
    // own host is back in place afterwards, whatever happened. 1 when the
    // creation succeeded.
    int CreateFromDefinitions(const CDefinitionsCollector& definitions, const char* path);
    // The contact and group definitions of the source (as a merge file
    // carries them), then CreateFromDefinitions.
    int CreateLike(CDalDatabase& source, const char* path);

    // {incoming field id, new database's field id} of the last creation.
    const CFieldPairArray& GetContactMap() const { return m_contactMap; }
    const CFieldPairArray& GetGroupMap() const { return m_groupMap; }

private:
    CDalDatabase& m_database;
    int32_t m_nOptions = 0;
    CFieldPairArray m_contactMap;
    CFieldPairArray m_groupMap;
};
