#pragma once
// Field definitions: one field of one table as the rest of the system sees it.
// Regular fields (CDalStdFieldDef) stand over a driver field and keep their
// switches, entry rule, list mode, texts, paths, drop-down lists and stamps in
// the driver's per-field storage; the computed fields vault lists per table
// (CDalSysFieldDef) are read-only and held in memory.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_value.h"
#include "strata/dal_codes.h"
#include "strata/dal_lists.h"
#include "strata/dal_object.h"
#include "strata/dal_text.h"

class CDalTableDef;
class CDalValueFormatter;

// The driver field's attribute record: type (mask 0x01), name (0x02), length
// (0x04), decimals (0x08), the driver's permission bits (0x10).
struct CFieldAttributes : CVaultFieldAttributes {
    // Type 1, empty name, length 25, decimals -1, every change allowed.
    void SetDefaults();
};

// The field's data block as the driver stores it: four 32-bit words, least
// significant byte first.
struct CFieldData {
    int32_t m_nAttributes;  // bits 0 to 2: attributes 0 to 2; other bits kept as read
    int32_t m_nReserved;    // kept as read
    int32_t m_nEntryRule;   // an ENTRY_ code
    int32_t m_nListMode;    // read by the host
    // Clears attribute bits 0 to 2, the entry rule and the list mode; the
    // other bits and the reserved word stay.
    void Reset();
};
static_assert(sizeof(CFieldData) == 16, "the field data block is 16 bytes");

// Bits of a regular field's local flags.
enum : int32_t {
    DAL_FIELD_DEFINITION_STAMP_SET = 0x01,
    DAL_FIELD_LIST_STAMP_SET = 0x02,
    DAL_FIELD_TYPE_CHANGED = 0x04,
    DAL_FIELD_LENGTH_SET = 0x08,
    DAL_FIELD_DECIMALS_SET = 0x10,
};

// Keys of the values a regular field keeps in the driver's per-field storage.
enum : uint32_t {
    DAL_FIELD_KEY_TEXTS = 1,     // default text, format text, two paths
    DAL_FIELD_KEY_LIST0 = 2,     // drop-down list of slot n at key n + 2
    DAL_FIELD_KEY_STAMPS = 4096  // version 1, definition stamp, list stamp
};

// The value types whose length means nothing (dates, times, ids, phones,
// large binaries, stamps): their definitions show and send length -1.
bool DalTypeHasNoLength(int type);

class CDalFieldDef : public CDalObject, public CDalListTarget {
public:
    CDalFieldDef(CDalTableDef* tableDef, int32_t flags) : m_pTableDef(tableDef), m_nFlags(flags) {}
    ~CDalFieldDef() override = default;

    // Field definitions belong to no database for messages: their failures
    // are recorded, never shown.
    CDalDatabase* GetOwnerDatabase() const override { return nullptr; }

    virtual int GetId() const = 0;
    virtual int32_t GetDriverFlags() const { return 0; }
    virtual int GetType() const = 0;
    virtual int SetType(int type) {
        (void)type;
        return DAL_NONE;
    }
    virtual int GetName(CString& out) const = 0;
    virtual CString GetName() const = 0;
    virtual int SetName(const char* text) {
        (void)text;
        return DAL_NONE;
    }
    virtual int GetLength() const { return -1; }
    virtual int SetLength(int length) {
        (void)length;
        return DAL_NONE;
    }
    virtual int GetDecimals() const { return -1; }
    virtual int SetDecimals(int decimals) {
        (void)decimals;
        return DAL_NONE;
    }
    // -1 when the attribute is set, else 0.
    virtual int IsAttr0() const { return 0; }
    virtual int SetAttr0(BOOL on) {
        (void)on;
        return DAL_NONE;
    }
    virtual int IsAttr1() const { return 0; }
    virtual int SetAttr1(BOOL on) {
        (void)on;
        return DAL_NONE;
    }
    virtual int IsAttr2() const { return 0; }
    virtual int SetAttr2(BOOL on) {
        (void)on;
        return DAL_NONE;
    }
    virtual int GetEntryRule() const { return ENTRY_NONE; }
    virtual int SetEntryRule(int rule) {
        (void)rule;
        return DAL_NONE;
    }
    virtual int GetDefaultText(CString& out) const {
        out.Empty();
        return 0;
    }
    virtual CString GetDefaultText() const { return CString(); }
    virtual int SetDefaultText(const char* text) {
        (void)text;
        return DAL_NONE;
    }
    virtual int GetFormatText(CString& out) const {
        out.Empty();
        return 0;
    }
    virtual CString GetFormatText() const { return CString(); }
    virtual int SetFormatText(const char* text) {
        (void)text;
        return DAL_NONE;
    }
    virtual CBedrockPath GetFirstPath() const { return CBedrockPath(); }
    virtual CBedrockPath GetSecondPath() const { return CBedrockPath(); }
    virtual int SetFirstPath(const CBedrockPath& path) {
        (void)path;
        return DAL_NONE;
    }
    virtual int SetSecondPath(const CBedrockPath& path) {
        (void)path;
        return DAL_NONE;
    }
    virtual int GetListMode() const { return 0; }
    virtual int SetListMode(int mode) {
        (void)mode;
        return DAL_NONE;
    }
    virtual int GetDropDownList(CDalListItemArray& out, int slot) const {
        (void)slot;
        out.RemoveAll();
        return 0;
    }
    // Also the list target of LoadDefaultList.
    int SetDropDownList(const CDalListItemArray& list, int slot) override {
        (void)list;
        (void)slot;
        return DAL_NONE;
    }
    virtual BOOL HasDropDownList(int slot) const {
        (void)slot;
        return 0;
    }
    virtual CBedrockTimeStamp& GetDefinitionStamp(CBedrockTimeStamp& out) const { return out = CBedrockTimeStamp(); }
    virtual BOOL SetDefinitionStamp(const CBedrockTimeStamp& stamp) {
        (void)stamp;
        return 0;
    }
    virtual CBedrockTimeStamp& GetListStamp(CBedrockTimeStamp& out) const { return out = CBedrockTimeStamp(); }
    virtual BOOL SetListStamp(const CBedrockTimeStamp& stamp) {
        (void)stamp;
        return 0;
    }
    virtual CDalValueFormatter* GetFormatter() const { return nullptr; }
    virtual int IsDeleted() const { return 0; }
    virtual int IsNew() const { return 0; }
    virtual BOOL EndEdit(BOOL commit, const CBedrockTimeStamp& now) {
        (void)commit;
        (void)now;
        return 1;
    }

    int32_t GetFlags() const { return m_nFlags; }
    CDalTableDef* GetTableDef() const { return m_pTableDef; }
    CDalDatabase* GetDatabase() const;

    CString& GetTypeText(CString& out) const { return out = CDalText::GetFieldTypeText(GetType()); }
    CString& GetEntryRuleText(CString& out) const { return out = CDalText::GetEntryRuleText(GetEntryRule()); }
    static CString GetTypeText(int type) { return CDalText::GetFieldTypeText(type); }
    static CString GetEntryRuleText(int rule) { return CDalText::GetEntryRuleText(rule); }
    static void GetTypeTexts(CDalCodeMap& map) { CDalText::GetFieldTypeTexts(map); }
    static void GetEntryRuleTexts(CDalCodeMap& map) { CDalText::GetEntryRuleTexts(map); }

    // The display text of a value: through the given formatter, else the
    // field's own (answer 1); without either through the host's ConvertValue
    // (1 when there is a host and it produced the text, else 0).
    BOOL FormatValue(const CVaultValue& value, CString& out, CDalValueFormatter* formatter) const;

protected:
    CDalTableDef* m_pTableDef;
    int32_t m_nFlags;
};

class CDalStdFieldDef : public CDalFieldDef {
public:
    // Over an existing driver field: reads the data block, texts and stamps,
    // adds 0x200 to the flag word when attribute 1 is set and 0x1000 when
    // attribute 2 is clear, and makes the formatter.
    CDalStdFieldDef(CDalTableDef* tableDef, CVaultFieldDefinition* field, int32_t flags);
    // A new user-defined field: the schema creates it at the requested id (0:
    // the next free one); Valid answers 0 when the schema refused (status in
    // GetCreateStatus).
    CDalStdFieldDef(CDalTableDef* tableDef, const CFieldAttributes& attributes, const CFieldData& data,
                    int32_t requestedId);
    ~CDalStdFieldDef() override;
    CDalStdFieldDef(const CDalStdFieldDef&) = delete;
    CDalStdFieldDef& operator=(const CDalStdFieldDef&) = delete;

    BOOL Valid() const override { return m_pField != nullptr; }
    int GetCreateStatus() const { return m_nCreateStatus; }
    CVaultFieldDefinition* GetDriverField() const { return m_pField; }
    const CFieldData& GetData() const { return m_data; }

    int GetId() const override;
    int32_t GetDriverFlags() const override;
    int GetType() const override;
    int SetType(int type) override;
    int GetName(CString& out) const override;
    CString GetName() const override;
    int SetName(const char* text) override;
    int GetLength() const override;
    int SetLength(int length) override;
    int GetDecimals() const override;
    int SetDecimals(int decimals) override;
    int IsAttr0() const override { return (m_data.m_nAttributes & 0x01) ? -1 : 0; }
    int SetAttr0(BOOL on) override { return SetAttributeBit(0x01, on); }
    int IsAttr1() const override { return (m_data.m_nAttributes & 0x02) ? -1 : 0; }
    int SetAttr1(BOOL on) override { return SetAttributeBit(0x02, on); }
    int IsAttr2() const override { return (m_data.m_nAttributes & 0x04) ? -1 : 0; }
    int SetAttr2(BOOL on) override { return SetAttributeBit(0x04, on); }
    int GetEntryRule() const override { return m_data.m_nEntryRule; }
    int SetEntryRule(int rule) override;
    int GetDefaultText(CString& out) const override {
        out = m_strDefaultText;
        return 0;
    }
    CString GetDefaultText() const override { return m_strDefaultText; }
    int SetDefaultText(const char* text) override;
    int GetFormatText(CString& out) const override {
        out = m_strFormatText;
        return 0;
    }
    CString GetFormatText() const override { return m_strFormatText; }
    int SetFormatText(const char* text) override;
    CBedrockPath GetFirstPath() const override { return m_firstPath; }
    CBedrockPath GetSecondPath() const override { return m_secondPath; }
    int SetFirstPath(const CBedrockPath& path) override;
    int SetSecondPath(const CBedrockPath& path) override;
    int GetListMode() const override { return m_data.m_nListMode; }
    int SetListMode(int mode) override;
    int GetDropDownList(CDalListItemArray& out, int slot) const override;
    int SetDropDownList(const CDalListItemArray& list, int slot) override;
    BOOL HasDropDownList(int slot) const override;
    CBedrockTimeStamp& GetDefinitionStamp(CBedrockTimeStamp& out) const override { return out = m_definitionStamp; }
    BOOL SetDefinitionStamp(const CBedrockTimeStamp& stamp) override;
    CBedrockTimeStamp& GetListStamp(CBedrockTimeStamp& out) const override { return out = m_listStamp; }
    BOOL SetListStamp(const CBedrockTimeStamp& stamp) override;
    CDalValueFormatter* GetFormatter() const override { return m_pFormatter; }
    int IsDeleted() const override { return (State() & 0x01) ? 1 : 0; }
    int IsNew() const override { return (State() & 0x02) ? 1 : 0; }
    BOOL EndEdit(BOOL commit, const CBedrockTimeStamp& now) override;

    // Moving the three stored parts; each records the driver's status.
    int ReadDataBlock();
    int WriteDataBlock();
    int ReadTexts();
    int WriteTexts();
    int ReadStamps();
    int WriteStamps();
    // Driver field state bits 0x04, 0x08, 0x10, and any of them.
    BOOL IsAttributesChanged() const { return (State() & 0x04) != 0; }
    BOOL IsDataBlockChanged() const { return (State() & 0x08) != 0; }
    BOOL IsValueChanged() const { return (State() & 0x10) != 0; }
    BOOL IsChanged() const { return (State() & 0x1C) != 0; }
    int32_t GetLocalFlags() const { return m_nLocalFlags; }

private:
    void InitMembers();
    void Finish();
    uint32_t State() const { return m_pField ? m_pField->GetState() : 0; }
    bool IsEditing() const;
    int Attribute(CVaultFieldAttributes& out, uint32_t mask) const;
    int SetAttributeBit(int32_t bit, BOOL on);
    int GuardedDataWord(int32_t CFieldData::*word, int32_t value);
    template <class T>
    int GuardedText(T& member, const T& value);
    int Capability(int index) const;

    CVaultFieldDefinition* m_pField = nullptr;
    CFieldData m_data{};
    CDalValueFormatter* m_pFormatter = nullptr;
    CString m_strDefaultText;
    CString m_strFormatText;
    CBedrockPath m_firstPath;
    CBedrockPath m_secondPath;
    CBedrockTimeStamp m_definitionStamp;
    CBedrockTimeStamp m_listStamp;
    int32_t m_nLocalFlags = 0;
    int m_nCreateStatus = 0;
};

class CDalSysFieldDef : public CDalFieldDef {
public:
    CDalSysFieldDef(CDalTableDef* tableDef, int type, int32_t fieldId, const char* name, int32_t flags)
        : CDalFieldDef(tableDef, flags), m_nId(fieldId), m_nType(type), m_strName(name) {}
    ~CDalSysFieldDef() override = default;

    int GetId() const override { return m_nId; }
    int GetType() const override { return m_nType; }
    int GetName(CString& out) const override {
        out = m_strName;
        return 0;
    }
    CString GetName() const override { return m_strName; }

private:
    int32_t m_nId;
    int m_nType;
    CString m_strName;
};
