#pragma once
// The driver's set of record numbers: a growable array of 32-bit words with an
// order word that says how the elements were arranged last. Searches and
// merges compare the elements as unsigned 32-bit values.
//
// Beside the order word the set knows, from every change made to it, whether
// its elements happen to stand in ascending order; a set in insertion order
// whose elements do (the combined answers of a condition tree) is searched by
// halves rather than scanned. The order word and the elements stay as they are.
#include <cstddef>
#include <cstdint>
#include <vector>

enum {
    RECNO_ORDER_INSERTION = 0,
    RECNO_ORDER_ASCENDING = 1,
    RECNO_ORDER_DESCENDING = 2,
};

class CDbfRecNoArray {
public:
    explicit CDbfRecNoArray(int growBy = 0) : m_nGrowBy(growBy) {}

    int GetSize() const { return static_cast<int>(m_data.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_data.empty(); }
    int32_t GetAt(int index) const { return m_data.at(static_cast<size_t>(index)); }
    int32_t operator[](int index) const { return GetAt(index); }
    void SetAt(int index, int32_t value);
    const int32_t* GetData() const { return m_data.data(); }
    int Add(int32_t value);
    void InsertAt(int index, int32_t value);
    // Taking elements out keeps the rest in the order they had.
    void RemoveAt(int index, int count = 1) { m_data.erase(m_data.begin() + index, m_data.begin() + index + count); }
    void RemoveAll() {
        m_data.clear();
        m_bRising = true;
    }
    void SetSize(int count);
    int GetGrowBy() const { return m_nGrowBy; }
    void SetGrowBy(int growBy) { m_nGrowBy = growBy; }
    int GetOrder() const { return m_nOrder; }
    void SetOrder(int order) { m_nOrder = order; }

    // Empty set: 0, order left alone. Otherwise stores the order and sorts for 1
    // (ascending) or 2 (descending); any other order is only stored. Answers 0.
    int Sort(int order);
    // Sorts ascending first when the order is 0, then keeps one element of every
    // run of equal neighbours.
    void RemoveDuplicates();
    // 1 when present; binary-searches a sorted set and a set in insertion
    // order whose elements rise, scans any other in insertion order; other
    // orders answer 0.
    [[nodiscard]] int Contains(int32_t value) const;
    // Sorted sets: before the first larger (ascending) or smaller (descending)
    // element, nothing when an equal one is there; otherwise appended.
    void Insert(int32_t value);
    // Sorted sets: removes the first equal element; insertion order: no effect.
    void Remove(int32_t value);
    // Copies the order word and every element.
    void Assign(const CDbfRecNoArray& other);
    // The sorted intersection of two ascending sets, each element once; the
    // destination's grow-by becomes 10.
    static void Intersect(CDbfRecNoArray& destination, const CDbfRecNoArray& a, const CDbfRecNoArray& b);

    auto begin() const { return m_data.begin(); }
    auto end() const { return m_data.end(); }
    bool operator==(const CDbfRecNoArray& other) const { return m_data == other.m_data; }
    // Whether every element is at most the next (unsigned), whatever the order word says.
    bool IsRising() const { return m_bRising; }

private:
    std::vector<int32_t> m_data;
    int m_nGrowBy = 0;
    int m_nOrder = RECNO_ORDER_INSERTION;
    bool m_bRising = true;
};
