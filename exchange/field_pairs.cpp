/*
 * Keeps an ordered list of source and target field ids and translates ids through it; nothing here
 * sorts the pairs or forbids repeats, so their order decides which one counts.
 */
#include "exchange/field_pairs.h"

#include <algorithm>

// Pairs by position and ignores the tail of the longer list.
void CFieldPairArray::AddLists(const CVaultFieldList& sources, const CVaultFieldList& targets, BOOL skipZero) {
    const int count = std::min(sources.GetSize(), targets.GetSize());
    for (int i = 0; i < count; ++i) {
        if (skipZero && (sources[i] == 0 || targets[i] == 0)) continue;
        Add(sources[i], targets[i]);
    }
}

// An id on either side counts as present: with the pair 4, 9 stored, adding 9 does nothing.
void CFieldPairArray::AddIfAbsent(int32_t id) {
    for (int i = 0; i < GetSize(); ++i) {
        const CDalPair& pair = ElementAt(i);
        if (pair.first == id || pair.second == id) return;
    }
    Add(id, id);
}

void CFieldPairArray::GetAt(int index, int32_t& source, int32_t& target) const {
    const CDalPair& pair = ElementAt(index);
    source = pair.first;
    target = pair.second;
}

void CFieldPairArray::Swap() {
    for (int i = 0; i < GetSize(); ++i) {
        CDalPair& pair = ElementAt(i);
        std::swap(pair.first, pair.second);
    }
}

// The first match wins and an unmatched id becomes 0 in its place: pairs (4, 9) and (4, 7) turn 4,
// 5 into 9, 0 and return 1. The two lists must be different objects, since out is written before
// in is read.
int CFieldPairArray::MapIds(const CVaultFieldList& in, CVaultFieldList& out) const {
    out.SetSize(in.GetSize());
    int found = 0;
    for (int i = 0; i < in.GetSize(); ++i) {
        out[i] = 0;
        for (int k = 0; k < GetSize(); ++k) {
            const CDalPair& pair = ElementAt(k);
            if (pair.first == in[i]) {
                out[i] = pair.second;
                ++found;
                break;
            }
        }
    }
    return found;
}

void CFieldPairArray::FillMap(CFieldStampMap& map) const {
    map.RemoveAll();
    for (int i = 0; i < GetSize(); ++i) {
        const CDalPair& pair = ElementAt(i);
        map.SetAt(pair.first, static_cast<uint32_t>(pair.second));
    }
}
