#pragma once
// Values and the append/rewrite/delete mix shared by the blob store tests and
// their child program, so that the parent can check what a child wrote.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/blob_store.h"

namespace blobtest {

inline std::string Value(const std::string& tag, int k, int version) {
    unsigned h = 0;
    for (char ch : tag) h = h * 131 + static_cast<unsigned char>(ch);
    size_t size = (static_cast<unsigned>(k) * 7919u + static_cast<unsigned>(version) * 3571u + h) % 9000u;
    if (k % 11 == 5) size = 0;
    std::string v(size, '\0');
    for (size_t j = 0; j < size; ++j)
        v[j] = static_cast<char>((h + static_cast<unsigned>(k) * 31u + static_cast<unsigned>(version) * 17u + j * 7u) &
                                 0xFF);
    return v;
}

// In the mix of n steps, value k is rewritten (version 1) at step k + 1 and,
// when k % 7 == 3, deleted at step k + 3.
inline bool MixDeleted(int k, int n) { return k % 7 == 3 && k + 3 < n; }
inline int MixVersion(int k, int n) { return k + 1 < n ? 1 : 0; }

inline std::string RunMix(CBlobStore& store, const std::string& tag, int n) {
    std::vector<LONG> ids;
    for (int i = 0; i < n; ++i) {
        std::string v = Value(tag, i, 0);
        LONG id = store.Append(v.data(), static_cast<LONG>(v.size()));
        if (id <= 0) throw std::runtime_error("append failed " + std::to_string(store.GetError()));
        ids.push_back(id);
        if (i >= 1) {
            std::string w = Value(tag, i - 1, 1);
            if (!store.Rewrite(ids[i - 1], w.data(), static_cast<LONG>(w.size())))
                throw std::runtime_error("rewrite failed " + std::to_string(store.GetError()));
        }
        if (i >= 3 && MixDeleted(i - 3, n) && !store.Delete(ids[i - 3]))
            throw std::runtime_error("delete failed " + std::to_string(store.GetError()));
    }
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
    return out;
}

}  // namespace blobtest
