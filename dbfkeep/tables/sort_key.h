#pragma once
// Sort keys for the engine's sort: one fixed-width text per sort field of a
// record, concatenated, compared part by part (a descending part the other
// way round). The layout lives on the stack of the operation that sorts; the
// process-wide pointer names the layout of the sort in progress.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/vault/vault_lists.h"
#include "xbase/sort.h"

class CDbfCursor;
class CDbfSchema;

class CDbfSortKeys {
public:
    CDbfSortKeys() = default;
    // Frees the engine sort and clears the process-wide pointer.
    ~CDbfSortKeys();
    CDbfSortKeys(const CDbfSortKeys&) = delete;
    CDbfSortKeys& operator=(const CDbfSortKeys&) = delete;

    // Builds the layout from the sort order and sets up the engine sort; 0,
    // DAL_BAD_VALUE_TYPE for a field type that cannot be sorted, or a status.
    [[nodiscard]] int Init(CDbfSchema& schema, const CVaultSortOrder& order);
    // Puts the key of the cursor's record with its record number; 0 or a status.
    [[nodiscard]] int PutRecord(CDbfCursor& cursor);
    // The key of the cursor's record (without putting it).
    [[nodiscard]] int BuildKey(CDbfCursor& cursor, std::string* key) const;
    // Ends the puts; 0 or a mapped engine status.
    [[nodiscard]] int GetInit();
    // 1 with the next record number in sorted order, 0 when done, or a status.
    [[nodiscard]] int Get(int32_t* recordNumber);

    bool IsInitialised() const { return m_bInitialised; }
    int KeyLength() const { return m_nKeyLength; }
    const std::vector<int32_t>& FieldIds() const { return m_fieldIds; }
    const std::vector<int>& Widths() const { return m_widths; }
    const std::vector<int>& Decimals() const { return m_decimals; }
    const std::vector<uint32_t>& Types() const { return m_types; }

    // Marks this layout as the one the engine's compare routine reads.
    void MakeCurrent();
    static CDbfSortKeys* Current();
    // Compares two keys of this layout.
    [[nodiscard]] int Compare(const uint8_t* a, const uint8_t* b) const;

private:
    std::unique_ptr<xbase::Sorter> m_pSort;
    std::vector<int32_t> m_fieldIds;
    std::vector<int> m_widths;  // negative for a descending key
    std::vector<int> m_decimals;
    std::vector<uint32_t> m_types;
    int m_nKeyLength = 0;
    bool m_bInitialised = false;
};

// The engine sort's compare routine: compares two keys by the layout of the
// sort in progress; 0 when none is in progress.
[[nodiscard]] int CompareSortKeys(const uint8_t* a, const uint8_t* b);
