#pragma once
// Pairs of field ids (source field, target field) that say which field of one
// table or stream feeds which field of another. The array form (growth, archive)
// is strata's pair array's; the pairs keep the order they were added in.
#include <cstdint>

#include "exchange/id_maps.h"
#include "outside/vault/vault_lists.h"
#include "strata/dal_object.h"

class CFieldPairArray : public CDalSerialArray {
public:
    CFieldPairArray() = default;
    CFieldPairArray(const CFieldPairArray&) = default;
    CFieldPairArray& operator=(const CFieldPairArray&) = default;
    ~CFieldPairArray() override = default;

    using CDalSerialArray::Add;
    using CDalSerialArray::GetAt;

    void Add(int32_t source, int32_t target) { (void)CDalSerialArray::Add(CDalPair{source, target}); }
    // (sources[i], targets[i]) for each position both lists have; with skipZero
    // the positions where either id is 0 are left out.
    void AddLists(const CVaultFieldList& sources, const CVaultFieldList& targets, BOOL skipZero);
    // Every id paired with itself.
    void AddIdentity(const CVaultFieldList& ids, BOOL skipZero) { AddLists(ids, ids, skipZero); }
    // (id, id) unless the id is already the source or the target of a pair.
    void AddIfAbsent(int32_t id);
    void GetAt(int index, int32_t& source, int32_t& target) const;
    // Source and target change places in every pair.
    void Swap();
    // out[i] := the target of the first pair whose source is in[i], else 0; the
    // number of ids found.
    int MapIds(const CVaultFieldList& in, CVaultFieldList& out) const;
    // Empties the map, then source -> target for each pair (a later pair with
    // the same source wins).
    void FillMap(CFieldStampMap& map) const;
};
