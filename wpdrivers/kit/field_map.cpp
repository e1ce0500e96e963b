// The sorted pointer array and the field map over it.
#include "wpkit/field_map.h"

#include <algorithm>
#include <cstring>
#include <memory>

void CSortedPtrArray::DestructElements(void**, LONG) {}

// Does nothing, so new slots hold no defined value unless a derived class fills them.
void CSortedPtrArray::ConstructElements(void**, LONG) {}

// Without an override all elements count as equal, and the array has no order.
int CSortedPtrArray::CompareElements(const void*, const void*) const { return 0; }

CSortedPtrArray::~CSortedPtrArray() {
    // The derived class has already gone, so its elements are its own
    // destructor's business; only the storage is left.
    delete[] m_pData;
}

// Sets the number of elements and lets the two hooks see every slot that comes or goes. Shrinking
// to a positive size keeps the storage for later growth; zero or less frees it.
void CSortedPtrArray::SetSize(LONG newSize, LONG growBy) {
    // -1 leaves the growth step as it is, and 0 chooses the automatic one below.
    if (growBy != -1) m_nGrowBy = growBy;
    if (newSize <= 0) {
        if (m_pData != nullptr) DestructElements(m_pData, m_nSize);
        delete[] m_pData;
        m_pData = nullptr;
        m_nSize = m_nMaxSize = 0;
        return;
    }
    if (m_pData == nullptr) {
        m_pData = new void*[static_cast<size_t>(newSize)];
        ConstructElements(m_pData, newSize);
        m_nSize = m_nMaxSize = newSize;
        return;
    }
    if (newSize <= m_nMaxSize) {
        if (newSize > m_nSize) {
            ConstructElements(m_pData + m_nSize, newSize - m_nSize);
        } else if (newSize < m_nSize) {
            DestructElements(m_pData + newSize, m_nSize - newSize);
        }
        m_nSize = newSize;
        return;
    }
    LONG step = m_nGrowBy;
    // An eighth of the size, but at least 4 and at most 1024: a full array of 40 grows by 5 to 45
    // slots, one of 10 by 4 to 14.
    if (step == 0) step = std::clamp<LONG>(m_nSize / 8, 4, 1024);
    const LONG capacity = std::max(m_nMaxSize + step, newSize);
    // Nothing has been changed in the elements or sizes yet, so the array stays intact if this
    // allocation throws.
    void** grown = new void*[static_cast<size_t>(capacity)];
    std::copy(m_pData, m_pData + m_nSize, grown);
    ConstructElements(grown + m_nSize, newSize - m_nSize);
    delete[] m_pData;
    m_pData = grown;
    m_nSize = newSize;
    m_nMaxSize = capacity;
}

// Puts the same pointer into count slots, moving later elements up. An index past the end is
// allowed: inserting one element at 5 into an array of 3 gives size 6, with slots 3 and 4
// constructed but not filled.
void CSortedPtrArray::InsertAt(LONG index, void* element, LONG count) {
    if (count <= 0 || index < 0) return;
    if (index < m_nSize) {
        // SetSize changes m_nSize, and the move needs the number of elements there were before.
        const LONG old = m_nSize;
        SetSize(m_nSize + count);
        // The slots the growth constructed at the end are overwritten by the
        // move; the gap is constructed again before it is filled.
        std::memmove(m_pData + index + count, m_pData + index, static_cast<size_t>(old - index) * sizeof(void*));
        ConstructElements(m_pData + index, count);
    } else {
        SetSize(index + count);
    }
    for (LONG i = 0; i < count; ++i) m_pData[index + i] = element;
}

// Binary search, valid only while the elements are in CompareElements order. Returns the index of
// a match or -1, and sets position to the match or to where the key belongs. Looking for d in a,
// c, e: c is smaller, e is larger, then c is met again as the last candidate, so position is 2.
// Among equal elements it returns the one it meets first.
LONG CSortedPtrArray::Search(const void* key, LONG* position) const {
    // The loop reads an element before it tests anything, so an empty array must not get that far.
    if (m_nSize == 0) {
        *position = 0;
        return -1;
    }
    LONG lo = 0;
    LONG hi = m_nSize;
    LONG mid = m_nSize / 2;
    int cmp;
    for (;;) {
        cmp = CompareElements(m_pData[mid], key);
        // Once mid equals lo there is no smaller element left to try, and cmp tells on which side
        // of it the key belongs.
        if (mid == lo || cmp == 0) break;
        if (cmp < 0) {
            lo = mid;
            mid = mid + (hi - mid) / 2;
        } else {
            hi = mid;
            mid = lo + (mid - lo) / 2;
        }
    }
    *position = cmp < 0 ? mid + 1 : mid;
    return cmp == 0 ? mid : -1;
}

LONG CSortedPtrArray::Add(void* element) {
    LONG position = 0;
    (void)Search(element, &position);  // an equal element is no obstacle: it goes beside it
    InsertAt(position, element, 1);
    return position;
}

// Found may be null if only the index is wanted; otherwise it is set to null when there is no
// match.
LONG CSortedPtrArray::Find(const void* key, void** found) const {
    LONG position = 0;
    const LONG index = Search(key, &position);
    if (found != nullptr) *found = index >= 0 ? m_pData[index] : nullptr;
    return index;
}

// Only A to Z are folded, without regard to the locale. If one name begins the other, the shorter
// sorts first.
int CompareFieldNames(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes from 0x80 up sort after ASCII whether or not char is signed.
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The map owns its entries, so a slot that goes takes its entry with it; deleting an empty slot is
// harmless.
void CFieldMap::DestructElements(void** elements, LONG count) {
    for (LONG i = 0; i < count; ++i) {
        delete static_cast<CFieldMapEntry*>(elements[i]);
        elements[i] = nullptr;
    }
}

// Empty slots must be null, because comparing and destroying both rely on it.
void CFieldMap::ConstructElements(void** elements, LONG count) { std::fill(elements, elements + count, nullptr); }

int CFieldMap::CompareElements(const void* a, const void* b) const {
    // An empty slot sorts first.
    const auto* x = static_cast<const CFieldMapEntry*>(a);
    const auto* y = static_cast<const CFieldMapEntry*>(b);
    if (x == nullptr || y == nullptr) return x == y ? 0 : (x == nullptr ? -1 : 1);
    return CompareFieldNames(x->name, y->name);
}

// The entries have to go here, while DestructElements is still this class's own and not the empty
// one of the base.
CFieldMap::~CFieldMap() { RemoveAll(); }

LONG CFieldMap::AddEntry(LONG fieldId, const std::string& name, LONG flags) {
    // The pointer keeps the entry until Add has returned, so it is not leaked if the array cannot
    // grow.
    auto entry = std::make_unique<CFieldMapEntry>();
    entry->fieldId = fieldId;
    entry->name = name;
    entry->flags = flags;
    const LONG index = Add(entry.get());
    (void)entry.release();  // the map owns it now
    // Valid only until an entry is added before it or the map is emptied.
    return index;
}

LONG CFieldMap::FindName(const std::string& name) const {
    // The comparison looks at names alone, so the other fields of this temporary key do not
    // matter.
    CFieldMapEntry key;
    key.name = name;
    return Find(&key);
}
