#pragma once
// An object's archive form as bytes, and an object loaded from bytes: for
// tests that compare archives with golden bytes.
#include <cstdint>
#include <vector>

#include "mfc/archive.h"
#include "mfc/file.h"

inline std::vector<uint8_t> Store(CObject& object) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
        ar.Close();
    }
    const DWORD length = file.GetLength();
    BYTE* bytes = file.Detach();
    std::vector<uint8_t> out(bytes, bytes + length);
    CMemFile::Free(bytes);
    return out;
}

inline void Load(CObject& object, std::vector<uint8_t> bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    object.Serialize(ar);
}
