/*
 * Keeps the one collation in force for the whole process, with two things derived from it: the key
 * weights and whether its upper-case table is idempotent. SetCollation replaces all three
 * together, so it is the way to change any of them. The comparison functions read the rank table
 * at each call, so keys sorted under one collation are not in order under another.
 */
#include "xbase/collation.h"

#include <algorithm>
#include <cstring>

namespace xbase {

namespace {
Collation& Current() {
    static Collation current = Collation::Identity();
    return current;
}

KeyWeights WeightsOf(const Collation& c) {
    KeyWeights w;
    std::array<uint8_t, 256> order{};
    for (int i = 0; i < 256; ++i) order[i] = static_cast<uint8_t>(i);
    // Stable, so bytes of equal rank stay in byte order. CompareKeyBytes breaks rank ties the same
    // way, so comparing mapped keys as plain bytes gives its order.
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return c.rank[a] < c.rank[b]; });
    w.machine = true;
    for (int place = 0; place < 256; ++place) {
        w.to_key[order[place]] = static_cast<uint8_t>(place);
        w.from_key[place] = order[place];
        if (order[place] != place) w.machine = false;
    }
    if (w.machine) {
        w.name = "MACHINE";
    } else if (!c.name.empty() && c.name != "MACHINE") {
        w.name = c.name.substr(0, 8);
    } else {
        // FNV-1a over the order: another table gets another name.
        uint32_t h = 2166136261u;
        for (uint8_t b : order) h = (h ^ b) * 16777619u;
        static const char kHex[] = "0123456789ABCDEF";
        w.name = "R";
        // Seven hex digits, the low 28 bits of the hash, after the R make eight characters, the
        // length other names are cut to.
        for (int i = 6; i >= 0; --i) w.name += kHex[(h >> (4 * i)) & 15];
    }
    return w;
}

KeyWeights& Weights() {
    static KeyWeights weights = WeightsOf(Current());
    return weights;
}

// True when upper-casing twice equals upper-casing once: x to y with y to z fails.
bool IdempotentUpper(const Collation& c) {
    for (uint8_t u : c.upper)
        if (c.upper[u] != u) return false;
    return true;
}

bool& UpperIdempotent() {
    static bool idempotent = IdempotentUpper(Current());
    return idempotent;
}
}  // namespace

Collation Collation::Identity() {
    Collation c;
    for (int i = 0; i < 256; ++i) {
        c.rank[i] = static_cast<uint8_t>(i);
        c.upper[i] = static_cast<uint8_t>((i >= 'a' && i <= 'z') ? i - 32 : i);
    }
    c.name = "MACHINE";
    return c;
}

void SetCollation(const Collation& collation) {
    Current() = collation;
    Weights() = WeightsOf(collation);
    UpperIdempotent() = IdempotentUpper(collation);
}

const KeyWeights& CurrentKeyWeights() { return Weights(); }

const Collation& CurrentCollation() { return Current(); }

int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    const auto& rank = Current().rank;
    // Keys share long prefixes: find the first differing byte eight at a
    // time (where it is does not depend on the collation), then rank it.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    // Finishes the block that differed, or the tail shorter than eight: with n = 11, bytes 8 to
    // 10.
    for (; i < n; ++i) {
        if (a[i] != b[i]) {
            const uint8_t ra = rank[a[i]], rb = rank[b[i]];
            if (ra != rb) return ra < rb ? -1 : 1;
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

int CompareKeyTexts(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    const int c = CompareKeyBytes(a, b, n);
    if (c != 0) return c;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void UpperInPlace(char* text, size_t n) {
    const auto& upper = Current().upper;
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(upper[static_cast<uint8_t>(text[i])]);
}

bool UpperIsIdempotent() { return UpperIdempotent(); }

}  // namespace xbase
