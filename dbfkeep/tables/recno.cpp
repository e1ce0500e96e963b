/*
 * Keeps record numbers in a vector together with two facts about their arrangement: the order
 * word, which callers may set freely, and m_bRising, which follows the elements themselves. The
 * changing methods compare a new value with its neighbours to keep the flag true to the contents.
 * Contains, Insert and Remove pick their search by the order word, so a set marked sorted must
 * really be sorted.
 */
#include "tables/recno.h"

#include <algorithm>

namespace {

// As unsigned values -1 is 4294967295 and sorts last, where a signed compare would put it first.
bool UnsignedLess(int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }
bool UnsignedGreater(int32_t a, int32_t b) { return static_cast<uint32_t>(a) > static_cast<uint32_t>(b); }

}  // namespace

int CDbfRecNoArray::Add(int32_t value) {
    // Reserves m_nGrowBy more places when full; with 0 the vector grows by its own rule.
    if (m_nGrowBy > 0 && m_data.size() == m_data.capacity())
        m_data.reserve(m_data.size() + static_cast<size_t>(m_nGrowBy));
    // After 3 and 7, adding 5 clears the flag, and a later 9 does not bring it back.
    if (m_bRising && !m_data.empty() && UnsignedLess(value, m_data.back())) m_bRising = false;
    m_data.push_back(value);
    return GetSize() - 1;
}

void CDbfRecNoArray::SetAt(int index, int32_t value) {
    // at() throws on a bad index before the flag or an element changes.
    int32_t& slot = m_data.at(static_cast<size_t>(index));
    const size_t at = static_cast<size_t>(index);
    // In 2, 5, 9 replacing 5 by 7 keeps the flag, replacing it by 1 clears it.
    if (m_bRising && ((at > 0 && UnsignedLess(value, m_data[at - 1])) ||
                      (at + 1 < m_data.size() && UnsignedLess(m_data[at + 1], value))))
        m_bRising = false;
    slot = value;
}

void CDbfRecNoArray::InsertAt(int index, int32_t value) {
    // The index must lie between 0 and the size; the size itself appends.
    const size_t at = static_cast<size_t>(index);
    if (m_bRising && ((at > 0 && at <= m_data.size() && UnsignedLess(value, m_data[at - 1])) ||
                      (at < m_data.size() && UnsignedLess(m_data[at], value))))
        m_bRising = false;
    m_data.insert(m_data.begin() + index, value);
}

void CDbfRecNoArray::SetSize(int count) {
    const size_t size = count < 0 ? 0 : static_cast<size_t>(count);
    // Growing adds zeros, which rise only after nothing or after a zero.
    if (size > m_data.size() && !m_data.empty() && m_data.back() != 0) m_bRising = false;
    m_data.resize(size);
    // One element or none rises by itself, even after a shrink from an unordered set.
    if (m_data.size() <= 1) m_bRising = true;
}

int CDbfRecNoArray::Sort(int order) {
    if (m_data.empty()) return 0;
    m_nOrder = order;
    // Unsigned order throughout: it agrees with the signed difference for every
    // record number below 2^31 and stays a total order above it.
    if (order == RECNO_ORDER_ASCENDING) {
        std::sort(m_data.begin(), m_data.end(), UnsignedLess);
        m_bRising = true;
    } else if (order == RECNO_ORDER_DESCENDING) {
        std::sort(m_data.begin(), m_data.end(), UnsignedGreater);
        // Equal ends of a descending run mean all its elements are equal, which also counts as
        // rising.
        m_bRising = m_data.front() == m_data.back();
    }
    return 0;
}

void CDbfRecNoArray::RemoveDuplicates() {
    if (m_nOrder == RECNO_ORDER_INSERTION) Sort(RECNO_ORDER_ASCENDING);
    // unique drops only adjacent equals, so it needs a set that is really sorted.
    m_data.erase(std::unique(m_data.begin(), m_data.end()), m_data.end());
}

int CDbfRecNoArray::Contains(int32_t value) const {
    switch (m_nOrder) {
        case RECNO_ORDER_INSERTION:
            if (m_bRising) return std::binary_search(m_data.begin(), m_data.end(), value, UnsignedLess) ? 1 : 0;
            return std::find(m_data.begin(), m_data.end(), value) != m_data.end() ? 1 : 0;
        case RECNO_ORDER_ASCENDING:
            return std::binary_search(m_data.begin(), m_data.end(), value, UnsignedLess) ? 1 : 0;
        case RECNO_ORDER_DESCENDING:
            return std::binary_search(m_data.begin(), m_data.end(), value, UnsignedGreater) ? 1 : 0;
        default: return 0;
    }
}

void CDbfRecNoArray::Insert(int32_t value) {
    if (m_nOrder == RECNO_ORDER_ASCENDING || m_nOrder == RECNO_ORDER_DESCENDING) {
        auto before = m_nOrder == RECNO_ORDER_ASCENDING ? UnsignedLess : UnsignedGreater;
        // In ascending 2, 5, 9 the value 7 goes in at index 2, while 12 finds no larger element
        // and falls through to Add.
        auto it = std::lower_bound(m_data.begin(), m_data.end(), value, before);
        if (it != m_data.end() && *it == value) return;
        if (it != m_data.end()) {
            InsertAt(static_cast<int>(it - m_data.begin()), value);
            return;
        }
    }
    Add(value);
}

void CDbfRecNoArray::Remove(int32_t value) {
    if (m_nOrder != RECNO_ORDER_ASCENDING && m_nOrder != RECNO_ORDER_DESCENDING) return;
    auto before = m_nOrder == RECNO_ORDER_ASCENDING ? UnsignedLess : UnsignedGreater;
    auto it = std::lower_bound(m_data.begin(), m_data.end(), value, before);
    if (it != m_data.end() && *it == value) m_data.erase(it);
}

void CDbfRecNoArray::Assign(const CDbfRecNoArray& other) {
    if (this == &other) return;
    // The grow-by stays the destination's own.
    m_nOrder = other.m_nOrder;
    m_data = other.m_data;
    m_bRising = other.m_bRising;
}

void CDbfRecNoArray::Intersect(CDbfRecNoArray& destination, const CDbfRecNoArray& a, const CDbfRecNoArray& b) {
    // Collecting aside lets the destination be one of the two inputs.
    CDbfRecNoArray scratch(50);
    size_t i = 0, j = 0;
    bool any = false;
    int32_t last = 0;
    while (i < a.m_data.size() && j < b.m_data.size()) {
        const int32_t x = a.m_data[i], y = b.m_data[j];
        if (UnsignedLess(x, y)) {
            ++i;
        } else if (x == y) {
            // The test of any lets a record number 0 through first time, as last starts at 0 too.
            // From 4, 4, 6 and 4, 4, 7 comes a single 4.
            if (!any || x != last) scratch.Add(x);
            any = true;
            last = x;
            ++i;
            ++j;
        } else {
            ++j;
        }
    }
    destination.m_data = std::move(scratch.m_data);
    destination.m_nGrowBy = 10;
    destination.m_nOrder = RECNO_ORDER_ASCENDING;
    destination.m_bRising = true;
}
