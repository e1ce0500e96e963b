// The stored form of a tag's keys. Numbers (and dates, as day numbers) are
// 8-byte sortable forms already; texts under the byte order are stored as
// they are; texts under another collation are stored by weight, one byte per
// character, so that a reader walking the tree in byte order sees the
// collation's order. The collation is named in the tag header.
#include <algorithm>
#include <cstring>

#include "index_impl.h"

namespace xbase {

namespace {
bool RankedInByteOrder(std::string chars) {
    chars += ' ';
    std::sort(chars.begin(), chars.end(), [](char a, char b) { return uint8_t(a) < uint8_t(b); });
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    for (size_t i = 1; i < chars.size(); ++i)
        if (CompareKeyBytes(chars.substr(i - 1, 1), chars.substr(i, 1), 1) >= 0) return false;
    return true;
}
}  // namespace

int PrepareKeyForm(TagState& t, std::string collation, bool from_file) {
    t.weighted = false;
    t.key_fill = t.fill;
    for (int i = 0; i < 256; ++i) t.to_key[i] = t.from_key[i] = static_cast<uint8_t>(i);
    const uint8_t stored_layout = t.header.key_layout;
    t.header.collation = cdx::kMachineCollation;
    t.header.key_layout = 0;
    if (!t.key || t.key->type() != ExprType::kText) return 0;
    const KeyWeights& current = CurrentKeyWeights();
    // A file that names no collation (older writers) is in byte order.
    const std::string wanted = from_file ? (collation.empty() ? cdx::kMachineCollation : collation) : current.name;
    if (wanted == cdx::kMachineCollation) return 0;
    // Keys of characters the collation ranks in byte order (the blank that
    // pads them too) order alike either way: kept as they are.
    if (!from_file && !t.alphabet.empty() && RankedInByteOrder(t.alphabet)) return 0;
    if (current.machine || wanted != current.name) return kErrIndexLayout;
    // Leaves of the earlier layout dropped a blank's weight, which readers
    // pad back as a blank: such a tag is rebuilt, never read.
    if (from_file && stored_layout != cdx::kKeyLayoutBlankPadded) return kErrIndexLayout;
    t.weighted = true;
    t.to_key = current.to_key;
    t.from_key = current.from_key;
    t.header.collation = current.name;
    t.header.key_layout = cdx::kKeyLayoutBlankPadded;
    t.key_fill = static_cast<char>(t.to_key[static_cast<uint8_t>(' ')]);
    return 0;
}

size_t TagState::MakeKey(const uint8_t* record, char* out) const {
    const size_t used = key->EvaluateKey(record, out);
    if (!weighted) return used;
    // A blank's weight is the key fill, and no other byte has it.
    for (size_t i = 0; i < used; ++i) out[i] = static_cast<char>(to_key[static_cast<uint8_t>(out[i])]);
    std::memset(out + used, key_fill, key_length - used);
    return used;
}

std::string TagState::ToStored(std::string_view text) const {
    std::string out(text);
    if (weighted)
        for (char& c : out) c = static_cast<char>(to_key[static_cast<uint8_t>(c)]);
    return out;
}

std::string TagState::FromStored(std::string_view stored) const {
    std::string out;
    FromStored(stored, out);
    return out;
}

void TagState::FromStored(std::string_view stored, std::string& out) const {
    out.assign(stored);
    if (!weighted) return;
    // Keys end in a long run of the key fill (the blanks of every part): it
    // goes back as one run, the rest byte by byte.
    size_t used = out.size();
    uint64_t fills = 0;
    std::memset(&fills, key_fill, sizeof fills);
    for (uint64_t word = 0; used >= sizeof word; used -= sizeof word) {
        std::memcpy(&word, out.data() + used - sizeof word, sizeof word);
        if (word != fills) break;
    }
    while (used > 0 && out[used - 1] == key_fill) --used;
    for (size_t i = 0; i < used; ++i) out[i] = static_cast<char>(from_key[static_cast<uint8_t>(out[i])]);
    if (used < out.size()) std::memset(out.data() + used, from_key[static_cast<uint8_t>(key_fill)], out.size() - used);
}

}  // namespace xbase
