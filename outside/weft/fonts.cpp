// Windows-1252 case and character classes, the font list, measuring through
// the measuring device's width tables, and justification.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "outside/weft/weft.h"
#include "outside/weft/weft_canvas.h"
#include "weft_internal.h"

namespace {

// Lower-case partner of each upper-case letter of code page 1252 (0 none).
struct CaseTable {
    // Complete maps over the byte values, so a lookup needs no range check.
    unsigned char lower[256], upper[256];
    bool alnum[256];
    CaseTable() {
        for (int c = 0; c < 256; ++c) {
            // Each byte starts as its own partner, so signs, digits and unpaired letters pass
            // through both maps unchanged.
            lower[c] = upper[c] = static_cast<unsigned char>(c);
            alnum[c] = false;
        }
        // One call fills both directions and marks both letters, so the two maps cannot disagree.
        auto pair = [this](int up, int low) {
            lower[up] = static_cast<unsigned char>(low);
            upper[low] = static_cast<unsigned char>(up);
            alnum[up] = alnum[low] = true;
        };
        for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
        // The range stops at 0xDE because 0xDF, sharp s, has no capital in the code page, and 0xFF
        // pairs with 0x9F instead.
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7) pair(c, c + 32);  // not the multiplication and division signs
        pair(0x8A, 0x9A);                    // S caron
        pair(0x8C, 0x9C);                    // OE
        pair(0x8E, 0x9E);                    // Z caron
        pair(0x9F, 0xFF);                    // Y diaeresis
        for (int c = '0'; c <= '9'; ++c) alnum[c] = true;
        // Letters without a partner in the code page: f hook, the ordinals,
        // micro and sharp s.
        for (int c : {0x83, 0xAA, 0xB5, 0xBA, 0xDF}) alnum[c] = true;
    }
};
// Built on the first call, which C++ makes once even with several threads, so it also serves
// callers that run during static initialization.
const CaseTable& Table() {
    static const CaseTable table;
    return table;
}

// What is still to be spread and the spaces still to take it. Both shrink as spaces are drawn, and
// gaps of 0 means no justification.
struct Justification {
    int32_t extra = 0, gaps = 0;
};
Justification g_justify;
int g_printerWidths = 0;
// Borrowed, not owned. While it is null, MeasuringCanvas asks for the default printer's canvas.
WeftCanvas* g_printerMetrics = nullptr;

std::once_flag g_fontsOnce;
// Null until LoadFonts has run, then unchanged and kept for the rest of the program, so reading it
// needs no lock.
std::vector<std::string>* g_fonts = nullptr;

void LoadFonts() {
    auto* names = new std::vector<std::string>;
    std::set<std::string> seen;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
        // The string belongs to the font set, which is destroyed below, so it is copied.
        std::string name(reinterpret_cast<const char*>(family));
        if (name.empty() || name.size() > 63) continue;  // a name the 64-byte record cannot hold
        // Regular, bold and italic fonts share a family name. Only the first insertion reports
        // true, which keeps one entry per family.
        if (seen.insert(name).second) names->push_back(name);
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::sort(names->begin(), names->end());
    g_fonts = names;
}

}  // namespace

unsigned char WeftToLower(unsigned char c) { return Table().lower[c]; }
unsigned char WeftToUpper(unsigned char c) { return Table().upper[c]; }
BOOL WeftIsAlphaNum(unsigned char c) { return Table().alnum[c] ? TRUE : FALSE; }
void WeftLowerText(char* text, long length) {
    for (long i = 0; text && i < length; ++i)
        text[i] = static_cast<char>(WeftToLower(static_cast<unsigned char>(text[i])));
}
void WeftUpperText(char* text, long length) {
    for (long i = 0; text && i < length; ++i)
        text[i] = static_cast<char>(WeftToUpper(static_cast<unsigned char>(text[i])));
}
int WeftCompareStrings(const char* a, const char* b) {
    const auto* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++p, ++q) {
        unsigned char x = WeftToLower(*p), y = WeftToLower(*q);
        if (x != y) return x < y ? -1 : 1;
        // Both strings end here. If only one had ended, its zero byte would have differed above
        // and sorted the shorter string first.
        if (!x) return 0;
    }
}

int WeftCountFonts() {
    std::call_once(g_fontsOnce, LoadFonts);
    return static_cast<int>(g_fonts->size());
}
BOOL WeftGetFontName(int index, char* name) {
    // WeftCountFonts loads the list when needed, so it must be called before g_fonts is used
    // below.
    if (!name || index < 0 || index >= WeftCountFonts()) return FALSE;
    const std::string& family = (*g_fonts)[static_cast<size_t>(index)];
    // The caller's buffer needs 64 bytes. LoadFonts kept only names of up to 63, so name and
    // terminator fit.
    std::memcpy(name, family.c_str(), family.size() + 1);
    return TRUE;
}

int WeftSetPrinterWidths(int on) {
    // The old setting is returned so that a caller can put it back afterwards.
    int before = g_printerWidths;
    g_printerWidths = on ? 1 : 0;
    return before;
}
WeftCanvas* WeftSetPrinterMetrics(WeftCanvas* canvas) {
    WeftCanvas* before = g_printerMetrics;
    g_printerMetrics = canvas;
    return before;
}
void WeftSetJustification(int32_t extra, int32_t gaps) {
    // With no gaps both fields are reset, so no leftover extra reaches a later line.
    g_justify = gaps > 0 ? Justification{extra, gaps} : Justification{};
}

WeftCanvas* weft::detail::MeasuringCanvas() {
    // The printer measures only while the switch is on and a printer canvas can be had; otherwise
    // the current canvas does. The result may be null, which callers test.
    if (g_printerWidths) {
        WeftCanvas* printer = g_printerMetrics ? g_printerMetrics : weft::detail::DefaultPrinterMetrics();
        if (printer) return printer;
    }
    return weft::detail::CurrentCanvas();
}

int32_t weft::detail::JustifyNextSpace() {
    if (g_justify.gaps <= 0) return 0;
    // The first extra % gaps spaces take one unit more (one less when condensing).
    int32_t share = g_justify.extra / g_justify.gaps;
    // Division truncates toward zero, so the remainder has the sign of extra: 7 over 3 gaps gives
    // 3, 2, 2, and -7 gives -3, -2, -2.
    if (g_justify.extra % g_justify.gaps != 0) share += g_justify.extra > 0 ? 1 : -1;
    // Each share comes off the total before the next division, so the last gap takes exactly what
    // is left.
    g_justify.extra -= share;
    --g_justify.gaps;
    return share;
}

bool weft::detail::Justifying() { return g_justify.gaps > 0; }

void WeftFontMetrics(WeftFontInfo* info) {
    if (!info) return;
    WeftCanvas* canvas = weft::detail::MeasuringCanvas();
    *info = canvas ? canvas->DeviceMetrics(weft::detail::CurrentFont()) : WeftFontInfo{0, 0};
}
int32_t WeftTextWidth(const char* text, long length) {
    WeftCanvas* canvas = weft::detail::MeasuringCanvas();
    if (!canvas || !text || length <= 0) return 0;
    const int32_t* widths = canvas->CachedCharWidths(weft::detail::CurrentFont());
    // The widths are added byte by byte in 64 bits and then capped, so a very long text gives
    // INT32_MAX instead of wrapping.
    int64_t sum = 0;
    for (long i = 0; i < length; ++i) sum += widths[static_cast<unsigned char>(text[i])];
    return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}
int32_t WeftStringWidth(const char* text) {
    return text ? WeftTextWidth(text, static_cast<long>(std::strlen(text))) : 0;
}
int32_t WeftCharWidth(unsigned char c) {
    char one = static_cast<char>(c);
    return WeftTextWidth(&one, 1);
}

// ---- the device's tables ------------------------------------------------------------------

WeftFontInfo WeftCanvas::DeviceMetrics(const WeftFontRecord& font) {
    // Metrics answers in units of 1/300 inch. Adding 150 before the division rounds to the nearest
    // device unit: 25 at 96 dpi is 2400, plus 150 is 2550, giving 8.
    WeftFontInfo info = Metrics(font);
    int32_t dpi = Resolution();
    return {static_cast<int32_t>((static_cast<int64_t>(info.ascent) * dpi + 150) / 300),
            static_cast<int32_t>((static_cast<int64_t>(info.descent) * dpi + 150) / 300)};
}

void WeftCanvas::DeviceCharWidths(const WeftFontRecord& font, int32_t widths[256]) {
    int32_t dpi = Resolution();
    for (int c = 0; c < 256; ++c) {
        char one[2] = {static_cast<char>(c), '\0'};
        // Multiplying in 64 bits before dividing keeps both range and precision. The zero byte
        // would be an empty string, so its width is set directly.
        widths[c] = c == 0 ? 0 : static_cast<int32_t>((static_cast<int64_t>(TextWidth(one, font)) * dpi + 150) / 300);
    }
}

const int32_t* WeftCanvas::CachedCharWidths(const WeftFontRecord& font) {
    char name[sizeof font.name + 1];
    std::memcpy(name, font.name, sizeof font.name);
    name[sizeof font.name] = '\0';  // a record need not end its name
    std::string family(name);
    // Folding the case lets differently written names of one family share a table.
    for (char& c : family) c = static_cast<char>(WeftToLower(static_cast<unsigned char>(c)));
    auto key = std::make_tuple(family, font.size, font.style);
    auto it = widthCache_.find(key);
    if (it != widthCache_.end()) return it->second.data();
    // The returned pointers lead into this cache, so clearing it ends those handed out earlier.
    // Callers should use a table at once and not keep it.
    if (widthCache_.size() >= 64) widthCache_.clear();  // a document uses a few; keep the table small
    std::array<int32_t, 256> widths{};
    WeftFontRecord copy = font;
    copy.name[sizeof copy.name - 1] = '\0';
    DeviceCharWidths(copy, widths.data());
    return widthCache_.emplace(key, widths).first->second.data();
}
