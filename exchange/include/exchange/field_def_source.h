#pragma once
// Field definitions as the definitions merge reads them: one description per
// field, handed out by a CFieldDefSource, whether the fields are those a
// packet carried (CReceivedDefSource over a CReceivedDefinitionList) or those
// of a local table (CTableDefSource). A description member that nothing gave
// keeps its "not given" value, which the merge never applies.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "exchange/tagged_item.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_lists.h"
#include "strata/dal_object.h"

class CDalTableDef;

inline constexpr int32_t kListSwitchNotGiven = static_cast<int32_t>(0x80000000u);

struct CFieldDesc {
    int32_t id = 0;
    int32_t hasName = 0;  // a description without a name is ignored
    CString name;
    int32_t length = -1;
    int32_t type = 0;
    int32_t entryRule = -1;
    int32_t listSwitch = kListSwitchNotGiven;  // bit 0: the field has a drop-down list
    int32_t decimals = -1;
    int32_t hasLabel = 0;
    CString label;
    int32_t hasDescription = 0;
    CString description;
    int32_t hasFirstPath = 0;
    CString firstPath;
    int32_t hasSecondPath = 0;
    CString secondPath;
    int32_t attr0 = -1;
    int32_t attr1 = -1;
    int32_t hasListMode = 0;  // a mode that was not given leaves the local one alone
    int32_t listMode = 0;
    CBedrockTimeStamp stamp;  // 0: none

    void Clear() { *this = CFieldDesc(); }
};

class CFieldDefSource {
public:
    virtual ~CFieldDefSource() = default;
    // The fields the source describes, in its order. 1.
    virtual int GetFieldIds(CVaultFieldList& out) = 0;
    // Null when the source has no description of the id; valid until the next call.
    virtual const CFieldDesc* GetFieldDesc(int32_t id) = 0;
    // The field's name; 0 when there is none.
    virtual int GetFieldText(int32_t id, CString& out) = 0;
    // 1 with the duplicate-check fields, 0 when the source has none.
    virtual int GetDuplicateFields(CVaultFieldList& out) = 0;
    virtual int GetIndexCount() = 0;
    // 1 with the key fields of the index at the position.
    virtual int GetIndex(int index, CVaultFieldList& out) = 0;
};

// What a packet's definitions part held: per kind (contacts and groups) the
// field descriptions in the order received, the index definitions and the
// duplicate-check fields; and the items of the sender group. As an item sink
// it is fed the definitions part and answers 0 at TAG_DEFS_END.
class CReceivedDefinitionList : public CNullItemSink {
public:
    struct Index {
        CString name;
        CVaultFieldList fields;
    };
    struct Kind {
        CVaultFieldList ids;
        std::map<int32_t, CFieldDesc> fields;
        std::vector<Index> indexes;
        int32_t hasDuplicates = 0;
        CVaultFieldList duplicates;
    };

    CReceivedDefinitionList();
    CReceivedDefinitionList(const CReceivedDefinitionList&) = delete;
    CReceivedDefinitionList& operator=(const CReceivedDefinitionList&) = delete;

    int OnItem(const TaggedItem& item) override;
    int BeginGroup(int kind) override;
    int EndGroup() override;

    // Empties everything (the end mark too).
    void Reset();
    int IsComplete() const { return m_bDone; }

    // Kinds other than contact and group have nothing.
    int GetFieldIds(int kind, CVaultFieldList& out) const;
    const CFieldDesc* GetFieldDesc(int kind, int32_t id) const;
    const CVaultFieldList* GetDuplicateFields(int kind) const;
    int GetIndexCount(int kind) const;
    int GetIndex(int kind, int index, CVaultFieldList& out, CString& name) const;
    const CItemList& GetSenderItems() const { return m_sender; }
    int FindSenderItem(int tag, TaggedItem& out) const { return m_sender.FindTag(tag, out); }

private:
    Kind* KindOf(int kind);
    const Kind* KindOf(int kind) const;
    void FinishGroup();

    Kind m_kinds[2];  // contacts, groups
    CItemList m_sender;
    int32_t m_nGroup = -1;  // the open group's kind, -1 outside a group
    int32_t m_nGroupKind = 0;
    CFieldDesc m_field;
    Index m_index;
    CVaultFieldList m_order;
    int32_t m_bDone = 0;
};

class CReceivedDefSource : public CFieldDefSource {
public:
    CReceivedDefSource(const CReceivedDefinitionList& list, int kind) : m_list(list), m_nKind(kind) {}
    int GetFieldIds(CVaultFieldList& out) override;
    const CFieldDesc* GetFieldDesc(int32_t id) override;
    int GetFieldText(int32_t id, CString& out) override;
    int GetDuplicateFields(CVaultFieldList& out) override;
    int GetIndexCount() override;
    int GetIndex(int index, CVaultFieldList& out) override;

private:
    const CReceivedDefinitionList& m_list;
    int m_nKind;
};

class CTableDefSource : public CFieldDefSource {
public:
    explicit CTableDefSource(CDalTableDef* table);
    int GetFieldIds(CVaultFieldList& out) override;
    const CFieldDesc* GetFieldDesc(int32_t id) override;
    int GetFieldText(int32_t id, CString& out) override;
    int GetDuplicateFields(CVaultFieldList& out) override;
    int GetIndexCount() override;
    int GetIndex(int index, CVaultFieldList& out) override;

private:
    CDalTableDef* m_pTable;
    CDalObList2 m_indexes;
    CFieldDesc m_desc;
};
