#pragma once
// The remaining collections synchronisation keeps: a byte per 32-bit number
// and an array of int pairs. (The id set, the id-to-int and id-to-id maps
// are in id_maps.h.)
//
// Archive forms (the framework archive; counts in its count form):
//   CNumberFlagMap  count, then per entry the number (4 bytes, low first) and the byte
//   CIntPairArray   count, then every element as its 8 raw bytes (two ints, low first)
// Loading the map sets map[number] := byte per stored entry; loading the
// array sets its size first.
#include <cstdint>

#include "mfc/collections.h"
#include "mfc/object.h"
#include "strata/dal_object.h"

class CNumberFlagMap : public CMap<DWORD, DWORD, BYTE, BYTE> {
public:
    CNumberFlagMap() : CMap(10) {}
    void Serialize(CArchive& ar) override;
};

class CIntPairArray : public CArray<CDalPair, const CDalPair&> {
public:
    void Serialize(CArchive& ar) override;
};
