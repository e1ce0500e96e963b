#pragma once
// Table definitions: the structure of one table of the open database, its
// field definitions by id, its index holders by id, and the flag word of each
// field that tells the rest of the system how to treat it.
#include <cstdint>

#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_interfaces.h"
#include "strata/dal_changelog.h"
#include "strata/dal_fielddef.h"
#include "strata/dal_object.h"
#include "strata/dal_text.h"

// Bits of a field's flag word that the system reads; the others that the
// rules set are carried for the host.
enum : int32_t {
    DAL_FIELD_STANDARD = 0x01,
    DAL_FIELD_INTERNAL = 0x02,
    DAL_FIELD_USER = 0x04,
    DAL_FIELD_DEFAULT_TEXT = 0x08,
    DAL_FIELD_INDEX_KEY = 0x100,
    DAL_FIELD_ATTR1 = 0x200,
    DAL_FIELD_SYNCHRONISED = 0x1000,
    DAL_FIELD_COMPUTED = 0x4000,
};

class CDalTableDef : public CDalObject {
public:
    // The definition of a table code (1, 2, 4, 8, 16) over the schema, not
    // yet loaded; null for any other code.
    static CDalTableDef* New(CDalDatabase* database, int tableCode, CVaultSchema* schema);

    CDalTableDef(CDalDatabase* database, CVaultSchema* schema);
    ~CDalTableDef() override;
    CDalTableDef(const CDalTableDef&) = delete;
    CDalTableDef& operator=(const CDalTableDef&) = delete;

    // Failures a table definition records are shown through its database.
    CDalDatabase* GetOwnerDatabase() const override { return m_pDatabase; }

    virtual int GetKind() const = 0;
    // The field's flag word: the base rule, then the table's own.
    virtual int32_t GetFieldFlags(int32_t fieldId) const;
    // 1 unless one of the index's key fields has flag 0x02.
    virtual BOOL IsIndexEditable(int32_t indexId) const;
    // The stored field a computed field stands for (0: another table's).
    virtual int GetSourceFieldId(int32_t fieldId) const;
    virtual BOOL BeginEdit();
    // Every field definition's EndEdit with one time taken now; 1.
    virtual BOOL EndEdit(BOOL commit);
    virtual BOOL Reload();

    int Load();
    void LoadFields();
    void LoadDriverFields();
    void AddSystemFields();
    void LoadIndexes();

    // Bit 0 of the schema's edit state.
    BOOL IsEditing() const;
    // A non-deleted index has the field as key field number `position`
    // (counted from 1), or at any position for 0.
    BOOL IsIndexKey(int position, int32_t fieldId) const;

    CDalFieldDef* GetFieldDef(int32_t fieldId) const;
    int GetFieldType(int32_t fieldId) const;
    CString GetFieldName(int32_t fieldId) const;
    int GetFieldName(int32_t fieldId, CString& out) const;
    // Name lookups walk the field map (bucket by bucket, each from its head).
    CDalFieldDef* GetFieldDefByName(const char* name) const;  // without regard to case
    int GetFieldIdByName(const char* name) const;             // exact
    BOOL HasFieldName(const char* name) const;                // exact
    // In table order, the fields not deleted whose flag word shares a bit with
    // include and none with exclude. Each empties `out` first; 0.
    int GetFieldIdsByFlags(CVaultFieldList& out, int32_t include, int32_t exclude) const;
    int GetFieldDefsByFlags(CDalObList& out, int32_t include, int32_t exclude) const;
    int GetFieldNamesByFlags(CStringArray& out, int32_t include, int32_t exclude) const;

    CDalObjectRef* GetIndexById(int32_t indexId) const;
    CDalObjectRef* GetIndexByName(const char* name) const;  // exact
    // Appends, in index order, the holders not deleted whose value shares a
    // bit with mask; 0.
    int GetIndexes(CDalObList2& out, int32_t mask) const;
    int GetIndexNames(CStringArray& out, int32_t mask) const;

    // A user-defined field at the requested id (0: the next free one); null
    // when the schema refuses (its status is the last status).
    CDalFieldDef* AddField(int32_t requestedId);
    CDalFieldDef* AddField(const char* name, int type, int length, int32_t requestedId);
    // -2 for a computed field, else the schema's status; by id -92 without a
    // definition.
    int RemoveField(CDalFieldDef* field);
    int RemoveField(int32_t fieldId);
    // A user-defined index; its status is recorded and a failure shown.
    CDalObjectRef* AddIndex(const char* name, const CVaultFieldList& keyFields);
    int RemoveIndex(CDalObjectRef* index);
    int RemoveIndex(int32_t indexId);
    int SetDuplicateFields(const CVaultFieldList& keyFields);
    // -77 when the table has no duplicate-check index.
    int GetDuplicateFields(CVaultFieldList& out) const;

    CBedrockTimeStamp& GetNewestDefinitionStamp(CBedrockTimeStamp& out) const;
    CBedrockTimeStamp& GetNewestListStamp(CBedrockTimeStamp& out) const;
    int GetFieldDefCount() const { return static_cast<int>(m_fields.GetCount()); }

    CDalDatabase* GetDatabase() const { return m_pDatabase; }
    CVaultSchema* GetSchema() const { return m_pSchema; }
    operator CVaultSchema*() const { return m_pSchema; }
    const CVaultFieldList& GetFieldOrder() const { return m_fieldOrder; }
    const CVaultNumberList& GetIndexOrder() const { return m_indexOrder; }

    CString& GetTableName(CString& out, BOOL plural) const;
    static CString GetTableName(int tableCode, BOOL plural) { return CDalText::GetTableName(tableCode, plural); }
    static void GetTableNames(CDalCodeMap& map, BOOL plural) { CDalText::GetTableNames(map, plural); }

protected:
    // The rule every table applies first.
    int32_t BaseFieldFlags(int32_t fieldId) const;
    static int BaseSourceFieldId(int32_t fieldId);

private:
    using FieldMap = CMap<DWORD, DWORD, CDalFieldDef*, CDalFieldDef*>;
    using IndexMap = CMap<DWORD, DWORD, CDalObjectRef*, CDalObjectRef*>;

    void FreeFields();
    void FreeIndexes();
    // The definitions that the flag queries select, in table order.
    template <class F>
    void ForSelected(int32_t include, int32_t exclude, F each) const;

    CDalDatabase* m_pDatabase;
    CVaultSchema* m_pSchema;
    FieldMap m_fields;
    CVaultFieldList m_fieldOrder;
    IndexMap m_indexes;
    CVaultNumberList m_indexOrder;
};
