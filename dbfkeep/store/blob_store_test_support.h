/*
 * Stores are checked at two levels here. ReadBlob and ReadInPieces go through the store's own
 * calls and turn a failure into an error text, so a plain string comparison reports it. CheckStore
 * and Word decode the raw bytes of a file image such as FileBytes loads, and PutWord changes such
 * an image in memory. CheckStore enters tables, chains and free lists in one ownership map, so its
 * empty answer means that none of the structures it walked overlap.
 */
#pragma once
// Test helpers of the blob store: values made up and read back, a walk of a
// store file that finds bytes claimed twice, and the fixture of a store in a
// temporary folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/blob_store.h"
#include "testkit/temp_dir.h"
#include "testkit/temp_folder.h"
#include "win32/fault_injection.h"

namespace blob_store_test {

// Unsigned, so that offsets compare and add up without a sign. There is no bounds check: the
// caller keeps at + 4 within the file.
inline DWORD Word(const std::string& file, size_t at) { return static_cast<DWORD>(BedrockGetLong(file.data() + at)); }

// The seed shifts the whole pattern: seed 1 starts 108, 121, 134. It repeats after 256 bytes, and
// seeds a multiple of 256 apart give equal strings.
inline std::string Bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed) * 101 + 7) & 0xFF);
    return s;
}

inline std::string ReadBlob(CBlobStore& store, LONG id) {
    CBedrockBuffer buffer;
    if (!store.Read(id, buffer)) return "<error " + std::to_string(store.GetError()) + ">";
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength());
}

inline LONG AppendText(CBlobStore& store, const std::string& s) {
    return store.Append(s.data(), static_cast<LONG>(s.size()));
}

// A value through a reader, `piece` bytes at a time.
inline std::string ReadInPieces(CBlobStore& store, LONG id, LONG piece) {
    CBlobReader reader(store, id);
    if (!reader.IsOpen()) return "<error " + std::to_string(store.GetError()) + ">";
    std::string out;
    std::vector<char> buffer(static_cast<size_t>(piece));
    // Read answers 0 at the end and also on a failure, so the check after the loop has to tell
    // them apart.
    for (LONG got; (got = reader.Read(buffer.data(), piece)) > 0;) out.append(buffer.data(), static_cast<size_t>(got));
    if (reader.Failed() || reader.GetRemaining() != 0) return "<error " + std::to_string(store.GetError()) + ">";
    return out;
}

// Walks a store file as the format describes it and answers what is wrong: a
// byte that two structures claim (a chain and a free list, two chains, ...) or
// a structure outside the file. Unclaimed (leaked) space is allowed.
inline std::string CheckStore(const std::string& f) {
    if (f.size() < 512) return "short file";
    // One slot for each 8 bytes of the file; 0 means that nothing has claimed them yet.
    std::vector<int> owner(f.size() / 8 + 1, 0);
    int next = 1;
    std::string problem;
    auto claim = [&](DWORD at, DWORD size, const std::string& what) {
        if (at < 512 || uint64_t(at) + size > f.size() || (size <= 4096 && at % size)) {
            problem = what + " outside the file or misaligned at " + std::to_string(at);
            return false;
        }
        int tag = next++;
        for (DWORD u = at / 8; u < (at + size) / 8; ++u) {
            if (owner[u]) {
                problem = what + " at " + std::to_string(at) + " overlaps another structure";
                return false;
            }
            owner[u] = tag;
        }
        return true;
    };
    auto word = [&](DWORD at) { return Word(f, at); };
    DWORD flat = word(472), table = word(476), depth = word(452), root = word(456), highest = word(460);
    // A table above 4096 bytes takes whole pages: 600 entries need 4800 bytes and claim 8192,
    // while 128 entries claim just 1024.
    if (flat && !claim(table, flat * 8 > 4096 ? (flat * 8 + 4095) / 4096 * 4096 : flat * 8, "flat table"))
        return problem;
    std::map<DWORD, DWORD> leaves;  // leaf number -> offset
    std::function<bool(DWORD, DWORD, DWORD)> walk = [&](DWORD node, DWORD level, DWORD prefix) {
        if (!claim(node, 512, level ? "node" : "leaf")) return false;
        if (level == 0) {
            leaves[prefix] = node;
            return true;
        }
        for (DWORD d = 0; d < 128; ++d) {
            DWORD child = word(node + d * 4);
            // Each level adds 7 bits to the leaf number: with depth 2, child 3 of the root and
            // then child 5 lead to leaf 3 * 128 + 5 = 389.
            if (child && !walk(child, level - 1, prefix | (d << (7 * (level - 1))))) return false;
        }
        return true;
    };
    if (root && !walk(root, depth, 0)) return problem;
    for (DWORD id = 1; id <= highest; ++id) {
        DWORD at = 0;
        if (id < flat) {
            at = table + id * 8;
        } else {
            // A leaf holds 64 entries of 8 bytes. With flat = 128, id 300 gives r = 172, which is
            // leaf 2, slot 44, byte 352.
            DWORD r = id - flat;
            auto leaf = leaves.find(r >> 6);
            if (leaf == leaves.end()) continue;
            at = leaf->second + (r & 63) * 8;
        }
        DWORD length = word(at), block = word(at + 4);
        if (length == 0) continue;
        if (length > f.size()) return "id " + std::to_string(id) + " too long";
        for (LONG size : BlobChainLayout(static_cast<LONG>(length))) {
            // The claim comes before the link is read, since it proves that the block, and so its
            // last word, lies inside the file.
            if (!claim(block, static_cast<DWORD>(size), "chain of id " + std::to_string(id))) return problem;
            block = length > 256 ? word(block + static_cast<DWORD>(size) - 4) : 0;
        }
    }
    for (int c = 0; c < 10; ++c) {
        DWORD size = static_cast<DWORD>(BLOB_SIZE_CLASSES[c]);
        int steps = 0;
        // The list heads are 12 bytes apart, so class 3 starts at 100. The first word of a free
        // block is the offset of the next one.
        for (DWORD at = word(64 + c * 12); at; at = word(at)) {
            if (++steps > static_cast<int>(f.size() / 8)) return "free list loops";
            if (!claim(at, size, "free block of class " + std::to_string(c))) return problem;
        }
    }
    int pages = 0;
    for (DWORD at = word(464); at; at = word(at)) {
        if (++pages > 100000) return "free-id list loops";
        if (!claim(at, 128, "free-id page")) return problem;
    }
    return "";
}

inline void PutWord(std::string& file, size_t at, DWORD v) { BedrockPutLong(file.data() + at, static_cast<LONG>(v)); }

class BlobStoreTest : public testkit::TempDirTest {
protected:
    // Runs after a failed test body too, so a write fault set in one test does not reach the next.
    void TearDown() override { win32::ClearWriteFault(); }
    std::string Path() { return File("db.blb"); }
    std::string FileBytes() { return testkit::ReadFileBytes(Path()); }
};

}  // namespace blob_store_test
