// The print engine's lists, bitmaps, duration texts, errors and text clipping.
#include "outside/pressworks/pressworks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Gives the print engine a growable list of integers behind a handle, a rectangle outline, a few
// small built-in bitmaps, duration texts, an error record and the splitting of text to a width.
// The caller owns a list from PressNewList until PressDisposeList. Drawing and measuring go
// through the Weft calls, which work on a current pen position and a current font; the clipping
// code puts the font back when it is done. Null lists, rectangles and contexts are accepted and
// lead to no action or a zero result.
struct PressListData {
    std::vector<int32_t> values;
};

PressList PressNewList() { return new PressListData; }
// Deleting a null pointer does nothing, so a null list needs no check here.
void PressDisposeList(PressList list) { delete list; }
BOOL AddToList(PressList list, int32_t value) {
    if (!list) return FALSE;
    list->values.push_back(value);
    return TRUE;
}
int32_t CountList(PressList list) { return list ? static_cast<int32_t>(list->values.size()) : 0; }
BOOL GetFromList(PressList list, int32_t index, int32_t* value) {
    // The list is tested before CountList supplies the upper bound. On failure *value keeps its
    // old content.
    if (!list || index < 0 || index >= CountList(list) || !value) return FALSE;
    *value = list->values[static_cast<size_t>(index)];
    return TRUE;
}

void DLLFrameRect(const WeftRect* r) {
    if (!r) return;
    WeftMoveTo(r->left, r->top);
    WeftLineTo(r->right, r->top);
    WeftLineTo(r->right, r->bottom);
    WeftLineTo(r->left, r->bottom);
    // The fourth side leads back to the starting corner and closes the outline.
    WeftLineTo(r->left, r->top);
}

namespace {

// 8 x 8 pictures drawn in one colour: '#' ink, anything else clear.
WeftGraphic MakeBitmap(const char* const rows[8], uint32_t ink, const char* name) {
    std::vector<uint32_t> pixels;
    // Pixels are stored row by row from the top, 64 in all. Ink gets full alpha in the high byte,
    // and a clear pixel is zero throughout.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pixels.push_back(rows[y][x] == '#' ? 0xFF000000u | ink : 0u);
    return WeftNewGraphic(40, 40, pixels.data(), 8, 8, name);
}

}  // namespace

WeftGraphic GetPrintBitmap(int number) {
    static const char* const kCall[8] = {"        ", " ##  ## ", " ###### ", " #    # ",
                                         "  #  #  ", "  ####  ", " ###### ", "        "};
    static const char* const kMeeting[8] = {"        ", " #    # ", "###  ###", " #    # ",
                                            "###  ###", "###  ###", "###  ###", "        "};
    static const char* const kToDo[8] = {"        ", " ###### ", " #    # ", " # ## # ",
                                         " #    # ", " # ## # ", " ###### ", "        "};
    static const char* const kOther[8] = {"        ", "   ##   ", "  ####  ", " ###### ",
                                          " ###### ", "  ####  ", "   ##   ", "        "};
    static const char* const kCheck[8] = {"        ", "       #", "      ##", "#    ## ",
                                          "##  ##  ", " ####   ", "  ##    ", "        "};
    // Made once and kept for the life of the process, as the engine's resources.
    static const WeftGraphic kBitmaps[5] = {MakeBitmap(kCall, 0x000080, "call"),
                                            MakeBitmap(kMeeting, 0x006000, "meeting"),
                                            MakeBitmap(kToDo, 0x800000, "to-do"), MakeBitmap(kOther, 0x404040, "other"),
                                            MakeBitmap(kCheck, 0x000000, "check")};
    // Numbers outside 0 to 4 give null. The handles are shared between calls, so a caller must not
    // dispose of one.
    return number >= 0 && number < 5 ? kBitmaps[number] : nullptr;
}

int TimeInfoToDurationString(const int32_t* timeInfo, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // A null pointer or a negative duration counts as zero minutes.
    int32_t minutes = timeInfo && *timeInfo > 0 ? *timeInfo : 0;
    // 1500 minutes split into 1 day, 1 hour and 0 minutes, which prints as "1 day 1 hr".
    int32_t days = minutes / 1440, hours = minutes % 1440 / 60, rest = minutes % 60;
    std::string text;
    auto add = [&text](int32_t n, const char* one, const char* many) {
        if (!text.empty()) text += ' ';
        text += std::to_string(n) + ' ' + (n == 1 ? one : many);
    };
    if (days) add(days, "day", "days");
    if (hours) add(hours, "hr", "hr");
    // Zero minutes are left out unless nothing else was written, so an empty duration still reads
    // "0 min".
    if (rest || text.empty()) add(rest, "min", "min");
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
    // Measured in the buffer, so a text cut by a small size reports the length that was stored,
    // not the full one.
    return static_cast<int>(std::strlen(buffer));
}

void HandleError(PressContext* context, int code, int argument) {
    if (!context) return;
    // The count grows with each error, while code and argument keep only the latest one.
    ++context->error.count;
    context->error.code = code;
    context->error.argument = argument;
}

int DLLClipString(const char* text, int32_t width, const WeftFontRecord* font, char* kept, int keptSize, char* rest,
                  int restSize) {
    std::string all = text ? text : "";
    // The current font is saved because measuring may need another one, and it is restored once
    // the last width has been taken.
    WeftFontRecord before;
    WeftGetFont(&before);
    if (font) WeftSetFont(font);
    size_t fit = all.size();
    if (WeftStringWidth(all.c_str()) > width) {
        // The longest prefix that fits, then back to its last blank.
        size_t n = 0;
        while (n < all.size() && WeftStringWidth(all.substr(0, n + 1).c_str()) <= width) ++n;
        // The search starts at n, the first character that does not fit, and runs backwards.
        size_t blank = all.rfind(' ', n);
        // If eight characters of "hello world foo" fit, n falls inside "world" and the cut moves
        // back to the blank at 5. If all[n] is itself a blank, a whole word just fits and n
        // stands. A word with no blank before it is cut in the middle, and a blank at index 0 is
        // ignored because it would leave nothing kept.
        fit = blank != std::string::npos && blank > 0 && n < all.size() && all[n] != ' ' ? blank : n;
    }
    WeftSetFont(&before);
    // Blanks at the break belong to neither part, so the rest starts with a word.
    size_t restStart = fit;
    while (restStart < all.size() && all[restStart] == ' ') ++restStart;
    auto copy = [](const std::string& from, char* to, int size) {
        if (!to || size <= 0) return;
        // One byte is reserved for the terminator; longer text is cut to the buffer.
        size_t n = std::min(from.size(), static_cast<size_t>(size - 1));
        std::memcpy(to, from.data(), n);
        to[n] = '\0';
    };
    copy(all.substr(0, fit), kept, keptSize);
    copy(all.substr(restStart), rest, restSize);
    // Reports 1 when the text was cut, even if only blanks followed and the rest is empty.
    return fit < all.size() ? 1 : 0;
}
