#include "store/collation.h"

#include <array>
#include <cstdio>

#include "win32/locale.h"

namespace {

unsigned char LastRanked(const xbase::Collation& c) {
    int best = 0;
    for (int b = 1; b < 256; ++b) {
        if (c.rank[b] > c.rank[best]) best = b;
    }
    return static_cast<unsigned char>(best);
}

}  // namespace

void SetEngineCollation(LCID locale) {
    std::array<unsigned char, 256> order{};
    for (int i = 0; i < 256; ++i) order[i] = static_cast<unsigned char>(i);
    // Insertion sort of the values 2 to 255 from the byte order: each moves down
    // past every earlier value that compares greater, one character against one;
    // values that compare equal keep their byte order.
    for (int i = 2; i < 256; ++i) {
        const unsigned char v = order[i];
        const char vc = static_cast<char>(v);
        int j = i;
        while (j > 0) {
            const char prev = static_cast<char>(order[j - 1]);
            if (CompareStringA(locale, 0, &prev, 1, &vc, 1) != CSTR_GREATER_THAN) break;
            order[j] = order[j - 1];
            --j;
        }
        order[j] = v;
    }

    xbase::Collation c;
    for (int place = 0; place < 256; ++place) c.rank[order[place]] = static_cast<uint8_t>(place);
    c.rank[31] = 1;
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        char out[8] = {};
        const int n = LCMapStringA(locale, LCMAP_UPPERCASE, &in, 1, out, sizeof out);
        c.upper[b] = n > 0 ? static_cast<uint8_t>(out[0]) : static_cast<uint8_t>(b);
    }
    // The name index files record: the locale and its table's version, so
    // that a changed table makes the indexes built under the old one be rebuilt.
    win32::CollationInfo info{};
    if (win32::GetCollationInfo(locale, &info)) {
        char name[16];
        std::snprintf(name, sizeof name, "L%04X%03X", static_cast<unsigned>(info.locale & 0xFFFF),
                      static_cast<unsigned>(info.version & 0xFFF));
        c.name = name;
    }
    RestoreEngineCollation(c);
}

xbase::Collation GetEngineCollation() { return xbase::CurrentCollation(); }

void RestoreEngineCollation(const xbase::Collation& collation) { xbase::SetCollation(collation); }

int CollationRank(unsigned char ch) { return xbase::CurrentCollation().rank[ch]; }

void CollationUpperInPlace(char* text, size_t length) { xbase::UpperInPlace(text, length); }

void CollationUpperInPlace(std::string& text) { xbase::UpperInPlace(text.data(), text.size()); }

bool CollationUpperIsIdempotent() { return xbase::UpperIsIdempotent(); }

int CollationCompareBytes(const char* a, const char* b, size_t n) {
    return xbase::CompareKeyBytes(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b), n);
}

int CollationCompareTexts(std::string_view a, std::string_view b) { return xbase::CompareKeyTexts(a, b); }

unsigned char CollationPredecessor(unsigned char ch) {
    const auto& rank = xbase::CurrentCollation().rank;
    if (rank[ch] == 0) return ch;
    for (int b = 0; b < 256; ++b) {
        if (rank[b] + 1 == rank[ch]) return static_cast<unsigned char>(b);
    }
    return ch;
}

std::string CollationMaximalKey() {
    // Before any locale is set the engine's identity order holds; its last byte is 255.
    return std::string(50, static_cast<char>(LastRanked(xbase::CurrentCollation())));
}
