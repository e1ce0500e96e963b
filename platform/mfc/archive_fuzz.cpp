// Loads arbitrary bytes through an archive the way a definition file is read:
// texts, counts, integers and maps in an order the input's first byte picks.
// Every failure must be the archive's end-of-file exception, never a crash.
#include <cstddef>
#include <cstdint>

#include "mfc/archive.h"
#include "mfc/collections.h"
#include "mfc/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unsigned plan = data[0];
    CMemFile file(const_cast<BYTE*>(data + 1), static_cast<UINT>(size - 1));
    CArchive ar(&file, CArchive::load, 128);
    try {
        for (int step = 0; step < 64; ++step) {
            switch ((plan >> (2 * (step % 4))) & 3) {
                case 0: {
                    CString text;
                    ar >> text;
                    break;
                }
                case 1: {
                    int v;
                    ar >> v;
                    break;
                }
                case 2: {
                    CMap<DWORD, DWORD, DWORD, DWORD> map;
                    map.Serialize(ar);
                    break;
                }
                default: {
                    CStringArray texts;
                    texts.Serialize(ar);
                    break;
                }
            }
            plan = plan * 33 + 7;
        }
    } catch (const CArchiveException& e) {
        if (e.m_cause != CArchiveException::endOfFile) __builtin_trap();
    }
    return 0;
}
