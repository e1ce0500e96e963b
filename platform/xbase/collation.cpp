#include "xbase/collation.h"

#include <algorithm>
#include <cstring>

namespace xbase {

namespace {
Collation& Current() {
    static Collation current = Collation::Identity();
    return current;
}
}  // namespace

Collation Collation::Identity() {
    Collation c;
    for (int i = 0; i < 256; ++i) {
        c.rank[i] = static_cast<uint8_t>(i);
        c.upper[i] = static_cast<uint8_t>((i >= 'a' && i <= 'z') ? i - 32 : i);
    }
    return c;
}

void SetCollation(const Collation& collation) { Current() = collation; }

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

}  // namespace xbase
