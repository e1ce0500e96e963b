#pragma once
// One index of a table's schema: its number, tag name, display name, key
// fields, key expression and filter, and the rights that say what may change.
#include <cstdint>

#include "mfc/archive.h"
#include "mfc/cstring.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_lists.h"

class CDbfSchema;

// Index flags.
enum : uint32_t {
    DBF_INDEX_USER = 0x01,    // may be removed; key, filter, number and tag name may change
    DBF_INDEX_RENAME = 0x02,  // may get a new display name
    DBF_INDEX_ALL_RIGHTS = 0xFFFFFFFFu,
};

// Index state bits; 0 after building, reading or writing.
enum : uint32_t {
    DBF_INDEX_STATE_DELETED = 0x01,
    DBF_INDEX_STATE_NEW = 0x02,
    DBF_INDEX_STATE_CHANGED = 0x04,
};

// How the key parts of an index built from field ids are joined.
enum DbfKeyJoin : int {
    DBF_KEY_JOIN_PLUS = 0,       // "+"
    DBF_KEY_JOIN_SEPARATOR = 1,  // "-'\x1F'-": parts apart by the unit separator
};

// The key builder's limit on the key text, and the engine's limit on the key
// value: a longer key is refused when its fields are set.
inline constexpr int DBF_KEY_TEXT_LIMIT = 220;
inline constexpr int DBF_KEY_VALUE_LIMIT = 240;
// A character field takes at most this many characters into a key.
inline constexpr int DBF_KEY_CHARACTER_PART = 75;

class CDbfIndexDefinition : public CVaultIndexDefinition {
public:
    // A fresh definition: every right granted, state "new".
    explicit CDbfIndexDefinition(CDbfSchema* schema);
    ~CDbfIndexDefinition() override = default;
    CDbfIndexDefinition(const CDbfIndexDefinition&) = delete;
    CDbfIndexDefinition& operator=(const CDbfIndexDefinition&) = delete;

    // The interface, in slot order.
    int32_t GetId() override { return m_nNumber; }
    uint32_t GetState() override { return m_nState; }
    uint32_t GetFlags() override { return m_nFlags; }
    int GetName(CString& name) override {
        name = m_strName;
        return DAL_OK;
    }
    int SetName(const char* name) override;
    int GetFieldIds(CVaultFieldList& keyFields) override {
        keyFields = m_keyFields;
        return DAL_OK;
    }
    int SetFieldIds(const CVaultFieldList& keyFields) override { return BuildKey(keyFields, DBF_KEY_JOIN_PLUS); }

    // The driver's own reads.
    [[nodiscard]] int GetTagName(CString& tagName) const {
        tagName = m_strTagName;
        return DAL_OK;
    }
    [[nodiscard]] int GetKeyExpression(CString& expression) const {
        expression = m_strKeyExpression;
        return DAL_OK;
    }
    [[nodiscard]] int GetFilter(CString& filter) const {
        filter = m_strFilter;
        return DAL_OK;
    }
    const CString& TagName() const { return m_strTagName; }
    const CString& KeyExpression() const { return m_strKeyExpression; }
    const CString& Filter() const { return m_strFilter; }
    const CString& Name() const { return m_strName; }
    const CVaultFieldList& KeyFields() const { return m_keyFields; }
    bool IsDeleted() const { return (m_nState & DBF_INDEX_STATE_DELETED) != 0; }
    bool IsDuplicate() const { return m_nDuplicate == 1; }
    int32_t GetDuplicateMarker() const { return m_nDuplicate; }
    CDbfSchema* GetSchema() const { return m_pSchema; }

    // Stores the flags; a definition change.
    [[nodiscard]] int SetFlags(uint32_t flags);
    // Setters that need the schema open and the user bit (else DAL_BAD_STATE).
    [[nodiscard]] int SetNumber(int32_t number);
    [[nodiscard]] int SetTagName(const char* tagName);
    [[nodiscard]] int SetFilter(const char* filter);  // "" becomes ".NOT.DELETED()"
    [[nodiscard]] int SetKeyExpression(const char* expression, const CVaultFieldList& keyFields);  // ids of 0 skipped
    // Builds the key expression from field ids (see the key rules in schema.h).
    [[nodiscard]] int BuildKey(const CVaultFieldList& keyFields, int joinMode);

    // Steps of the schema, without rights checks.
    void SetState(uint32_t state) { m_nState = state; }
    void SetDuplicateMarker(int32_t marker) { m_nDuplicate = marker; }
    void InitSystem(int32_t number, const char* tagName, const char* name, const CVaultFieldList& keyFields,
                    const char* expression, const char* filter);
    void Detach() { m_pSchema = nullptr; }

    // Definition-file form: number, flags, duplicate marker, tag name, name, key
    // field count, key field ids, key expression, filter. Leaves state 0.
    void Serialize(CArchive& ar) override;

private:
    bool MayChange() const;
    void NoteChange(uint32_t kinds);

    CDbfSchema* m_pSchema;
    uint32_t m_nState = DBF_INDEX_STATE_NEW;
    int32_t m_nNumber = 0;
    CString m_strTagName;
    CString m_strName;
    CVaultFieldList m_keyFields;
    CString m_strKeyExpression;
    CString m_strFilter;
    uint32_t m_nFlags = DBF_INDEX_ALL_RIGHTS;
    int32_t m_nDuplicate = 0;
};
