#pragma once
// The table definitions that travel at the head of a merge file, a packet or
// a data source, gathered per record kind (all five): the field records in
// arrival order, the index records and the table's group 17 list, with the
// sender group's items. The definition apply and the data source session
// read them back by kind and field id.
#include <cstdint>
#include <vector>

#include "exchange/field_pairs.h"
#include "exchange/tagged_item.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;

// The values that stand for an item that did not come.
inline constexpr int32_t kDefNoLength = -1;
inline constexpr int32_t kDefNoEntryRule = -8997;
inline constexpr int32_t kDefNoDriverFlag = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kDefNoAttribute = -1;

// One collected field definition. The texts point into the collector's pool
// (null when the item did not come) and stay valid until its Reset.
struct CFieldDefRecord {
    int32_t id = 0;                         // TAG_FIELD_ID
    const char* name = nullptr;             // TAG_FIELD_NAME
    const char* altName = nullptr;          // TAG_FIELD_ALT_NAME
    int32_t length = kDefNoLength;          // TAG_FIELD_LENGTH
    int32_t type = 0;                       // TAG_FIELD_TYPE (VAL_ value with subtype)
    int32_t entryRule = kDefNoEntryRule;    // TAG_FIELD_ENTRY_RULE; TAG_FIELD_PROTECTED gives 3
    int32_t driverFlag = kDefNoDriverFlag;  // TAG_FIELD_DRIVER_FLAG: 1 when the field has a drop-down list
    int32_t reserved7 = -1;                 // never given by an item
    const char* text1 = nullptr;            // TAG_FIELD_TEXT1
    const char* text2 = nullptr;            // TAG_FIELD_TEXT2
    const char* string1 = nullptr;          // TAG_FIELD_STRING1
    const char* string2 = nullptr;          // TAG_FIELD_STRING2
    int32_t flag0 = kDefNoAttribute;        // TAG_FIELD_FLAG0
    int32_t flag1 = kDefNoAttribute;        // TAG_FIELD_FLAG1
    int32_t listMode = 0;                   // TAG_FIELD_LIST_MODE
    int32_t flag2 = kDefNoAttribute;        // TAG_FIELD_OPTION
    uint32_t stamp = 0;                     // TAG_FIELD_STAMP (the definition's stamp)
    int32_t altId = 0;                      // TAG_FIELD_ALT_ID
    int32_t reserved18 = 0;
    // Whether TAG_FIELD_LIST_MODE came: a mode that did not come is not
    // applied (listMode 0 would otherwise clear the local one).
    int32_t listModeGiven = 0;
};

class CDefinitionsCollector : public CItemSink {
public:
    struct IndexRecord {
        int32_t firstField = 0;
        CVaultFieldList nextFields;  // the key fields after the first, in order
        const char* name = nullptr;
    };

    CDefinitionsCollector();
    CDefinitionsCollector(const CDefinitionsCollector&) = delete;  // its records point into its pool
    CDefinitionsCollector& operator=(const CDefinitionsCollector&) = delete;

    // Every sink operation answers 1: the collector refuses nothing.
    int OnItem(const TaggedItem& item) override;
    int BeginGroup(int kind) override;
    int EndGroup() override;
    int OnMark(int code, int a, int b) override;

    // Empties what was collected: records, indexes, group 17 lists, pool,
    // sender items and the flags.
    void Reset();

    // --- queries by KIND_ value (any other kind has nothing) --------------
    // The ids of the kind's field records in arrival order.
    void GetFieldIds(int kind, CVaultFieldList& out) const;
    // The first record with the id (a later one with the same id is kept
    // too, in arrival order, but not found here).
    const CFieldDefRecord* FindField(int kind, int32_t id) const;
    int GetFieldName(int kind, int32_t id, CString& out) const;
    // 0 when there is no record.
    int GetFieldLength(int kind, int32_t id) const;
    // 1 (character) when there is no record.
    int GetFieldType(int kind, int32_t id) const;
    // The kind's group 17 list, the table's duplicate-check key (null when
    // none came).
    const CVaultFieldList* GetDuplicateFields(int kind) const;
    const CVaultFieldList* GetFieldOrder(int kind) const { return GetDuplicateFields(kind); }
    int GetIndexCount(int kind) const;
    // The list becomes the first field followed by the others, the text the
    // index's name (empty when none); 0 outside the kind's indexes.
    int GetIndex(int kind, int position, CVaultFieldList& out, CString& name) const;
    // Pairs from the kind's collected fields to the database's (standard ids
    // with themselves, user fields by name); the number of pairs.
    int BuildFieldMap(CDalDatabase* database, int kind, CFieldPairArray& out) const;

    const std::vector<CFieldDefRecord>& GetFieldRecords(int kind) const;
    const std::vector<IndexRecord>& GetIndexRecords(int kind) const;

    // TAG_DEFS_END came at top level.
    int IsComplete() const { return m_bComplete; }
    // TAG_MERGE_MARK came at top level.
    int IsMarked() const { return m_bMarked; }
    // The last TAG_MERGE_VALUE seen in a group.
    int32_t GetMergeValue() const { return m_nMergeValue; }
    CItemList& GetSenderSink() { return m_sender; }
    const CItemList& GetSenderSink() const { return m_sender; }

private:
    struct Kind {
        std::vector<CFieldDefRecord> fields;
        std::vector<IndexRecord> indexes;
        int32_t hasOrder = 0;
        CVaultFieldList order;
    };
    Kind* KindOf(int kind);
    const Kind* KindOf(int kind) const;
    const char* Keep(const TaggedItem& item);

    Kind m_kinds[5];
    int32_t m_nMergeValue = 0;
    CBedrockPool m_pool;
    int32_t m_bComplete = 0;
    int32_t m_bMarked = 0;
    int32_t m_bInGroup = 0;
    int32_t m_nGroupKind = 0;
    int32_t m_nTableCode = 0;
    CFieldDefRecord m_field;
    IndexRecord m_index;
    CVaultFieldList m_order;
    CItemList m_sender;
};

using CReceivedDefinitions = CDefinitionsCollector;
