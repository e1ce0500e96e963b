// Activity rows of the overflow list: times, descriptions, leftover text,
// day and section headers.
#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "internal.h"
#include "win32/user.h"

namespace {

using calendar::Text;

// Minutes in a day, the limit at which DrawTheTime stops naming an end time and prints the
// duration instead.
constexpr int kMinutesPerDay = 1440;

// The activity's own time text: by the clock setting, the separator, two-digit
// minutes and the suffix with no blank before it.
std::string TimeText(int hour, int minutes) {
    char buffer[32];
    std::string suffix;
    // The suffix is chosen from the 24-hour value, so it must be read before hour is reduced, and
    // copied out before the separator reuses buffer. Hour 0 becomes 12 with the AM text, and 13
    // becomes 1 with the PM text.
    if (WeftGetCIInt(WEFT_CI_CLOCK) == 0) {
        (void)WeftGetCIString(hour >= 12 ? WEFT_CI_PM : WEFT_CI_AM, buffer, sizeof buffer);  // the length
        suffix = buffer;
        if (hour > 12) hour -= 12;
        if (hour == 0) hour = 12;
    }
    (void)WeftGetCIString(WEFT_CI_TIME_SEPARATOR, buffer, sizeof buffer);  // as above
    std::string text = std::to_string(hour) + buffer;
    if (minutes < 10) text += '0';
    return text + std::to_string(minutes) + suffix;
}

// Works on a copy, so the strike style never sticks to the context's own activity font.
WeftFontRecord ActivityFont(const PressContext* context, bool strike) {
    WeftFontRecord font = context->activityFont;
    if (strike) font.style = static_cast<int16_t>(font.style | WEFT_STYLE_STRIKE);
    return font;
}

void DrawAt(int32_t x, int32_t y, const std::string& text) {
    WeftMoveTo(x, y);
    WeftDrawString(text.c_str());
}

// A grey row, framed, in the bold activity font.
struct HeaderRow {
    // The grey goes down before the caller draws its text, which would otherwise be covered. The
    // frame waits for the destructor, so it lies on top of both. The bold font is not put back
    // here: callers select normalFont once the header's scope has closed.
    HeaderRow(PressContext* context, const WeftRect& row) : row_(row) {
        WeftFontRecord font = context->activityFont;
        font.style = static_cast<int16_t>(font.style | WEFT_STYLE_BOLD);
        WeftSetFont(&font);
        mode_ = WeftSetTextMode(WEFT_TEXT_TRANSPARENT);
        GrayOutRect(&row_);
    }
    ~HeaderRow() {
        DLLFrameRect(&row_);
        (void)WeftSetTextMode(mode_);  // the mode we set
    }
    // A copy would draw the frame and restore the text mode a second time.
    HeaderRow(const HeaderRow&) = delete;
    HeaderRow& operator=(const HeaderRow&) = delete;
    WeftRect row_;
    int mode_;
};

// The day number stands at the first column and the day name ends 10 units before the list's right
// edge. The name is measured inside the header's scope because its width depends on the bold font
// selected there.
void DrawDayHeader(PressContext* context, const WeftDateTime& date, const WeftRect& row, const int32_t* columns) {
    char name[WEFT_STRING_SIZE], number[16];
    WeftGetDayOfWeekString(WeftGetDayofTheWeek(&date), 1, name, sizeof name);
    (void)WeftNumToStr(date.day, number);  // the length
    int32_t baseline = row.bottom - context->textOffset;
    {
        HeaderRow header(context, row);
        DrawAt(columns[0], baseline, number);
        DrawAt(context->listRight - 10 - WeftStringWidth(name), baseline, name);
    }
    WeftSetFont(&context->normalFont);
}

// Negative list values stand for sections, not activities. A value without a text here still gets
// its grey framed row, only empty.
void DrawSectionHeader(PressContext* context, int32_t value, const WeftRect& row, const int32_t* columns) {
    int id = value == -1   ? calendar::S_OVERFLOW
             : value == -2 ? calendar::S_TIMELESS
             : value == -3 ? calendar::S_NEW
                           : 0;
    {
        HeaderRow header(context, row);
        if (id) DrawAt(columns[1], row.bottom - context->textOffset, Text(id));
    }
    WeftSetFont(&context->normalFont);
}

// The contact's part of a description, fetching the texts of a contact other
// than the one whose calendar is printed; nothing when there is no other contact.
void ContactPart(PressContext* context, int errorArgument, bool hasTime, std::string& description) {
    const PressActivity& a = context->activity;
    if (a.contactId == 0 || a.contactId == context->contactId) return;
    const std::string sep = Text(calendar::S_SEPARATOR);
    // A failed request leaves no texts: never the previous contact's.
    std::memset(&context->contact, 0, sizeof context->contact);
    // The callback gets the address of a local copy, so writing through it cannot change the
    // activity's contactId.
    int32_t id = a.contactId;
    if (!context->request || !context->request(PRESS_REQUEST_CONTACT, context->userData, &id, &context->contact)) {
        std::memset(&context->contact, 0, sizeof context->contact);
        HandleError(context, PRESS_ERROR_CONTACT, errorArgument);
    }
    PressContactTexts& t = context->contact;
    // The texts were filled by the callback, so each is terminated by force before the strings are
    // built from it.
    t.first[PRESS_TEXT_SIZE - 1] = t.second[PRESS_TEXT_SIZE - 1] = t.third[PRESS_TEXT_SIZE - 1] = '\0';
    std::string first = t.first, second = t.second, third = t.third;
    if (hasTime) description = sep;
    // With the flag set, first leads and second follows after a separator. Without it just one of
    // them appears: second, or first when second is empty.
    if (context->contactFlags & PRESS_COMPANY_FIRST) {
        if (!first.empty()) description += first + sep;
        description += second;
    } else {
        description += second.empty() ? first : second;
    }
    if (a.type == 0 && !third.empty()) {
        if (!first.empty() || !second.empty()) description += sep;
        description += third;
    }
    // A separator with nothing after it is dropped, because DrawActivityDescString puts its own
    // before the regarding text and two would appear in a row.
    if (description == sep) description.clear();
}

}  // namespace

extern "C" {

// Returns the width of the drawn text, without the 5 unit inset, so the caller can place what
// follows; an hour of -1 draws nothing and gives 0. With useActivityFont, y is the bottom of the
// row and textOffset lifts the baseline from it. Otherwise y is the baseline itself and the text
// is measured in whatever font is already selected.
int DrawTheTime(PressContext* context, int16_t hour, int16_t minutes, int x, int, int right, int y, int useActivityFont,
                int16_t rightAligned) {
    if (hour == -1) return 0;
    std::string text;
    int32_t baseline = y;
    if (useActivityFont) {
        WeftSetFont(&context->activityFont);
        text = TimeText(hour, minutes);
        int32_t d = context->activity.duration;
        if (!rightAligned && d != 0) {
            // Counts from the start of the starting hour, not from midnight. For 23:30 and a
            // duration of 90, t is 120, so the end hour is 23 + 2 = 25, which wraps to 1, and the
            // minutes are 0. As t stays below 1440, at most 23 hours are added and one subtraction
            // of 24 is enough.
            int32_t t = minutes + d;
            text += Text(calendar::S_SEPARATOR);
            if (t < kMinutesPerDay) {
                int32_t endHour = hour + t / 60;
                if (endHour >= 24) endHour -= 24;
                text += TimeText(endHour, t % 60);
            } else {
                char duration[64];
                (void)TimeInfoToDurationString(&context->activity.duration, duration, sizeof duration);  // the length
                text += duration;
            }
        }
        baseline = y - context->textOffset;
    } else {
        char buffer[64];
        (void)WeftGetDayWeekTimeString(minutes, hour, minutes != 0 && hour != 12 ? 1 : 0, buffer, sizeof buffer);
        text = buffer;
    }
    int32_t width = WeftStringWidth(text.c_str());
    DrawAt(rightAligned ? right - width : x + 5, baseline, text);
    if (useActivityFont) WeftSetFont(&context->normalFont);
    return width;
}

// Draws one row's description, made of the contact's texts and the regarding text, and then the
// priority. What does not fit before right goes into leftover, which DrawOverflowActivities prints
// on the following row. Color, font and text mode are set again at the end for the next drawing
// call.
void DrawActivityDescString(PressContext* context, char* leftover, const int32_t* columns, int x, int, int right, int y,
                            int strike, int errorArgument) {
    WeftFontRecord font = ActivityFont(context, strike != 0);
    WeftSetFont(&font);
    int mode = WeftSetTextMode(WEFT_TEXT_TRANSPARENT);
    // Emptied first, since callers take a non-empty leftover to mean that text is waiting.
    leftover[0] = '\0';
    const PressActivity& a = context->activity;
    const std::string sep = Text(calendar::S_SEPARATOR);
    bool hasTime = a.start != PRESS_NO_TIME;

    std::string description;
    ContactPart(context, errorArgument, hasTime, description);
    // The length is bounded by the field size, so a regarding text that fills its array without a
    // terminator is still read correctly.
    std::string regarding(a.regarding, strnlen(a.regarding, PRESS_TEXT_SIZE));
    if (!regarding.empty()) {
        // The separator follows the time or the contact's texts: a contact
        // that gave none leaves nothing for it to stand after.
        if (hasTime || !description.empty()) description += sep;
        description += regarding;
    }

    // Room for the whole description and its terminator, so the width is what limits the text and
    // not this buffer.
    std::vector<char> kept(description.size() + 1);
    (void)DLLClipString(description.c_str(), right - x, &font, kept.data(), static_cast<int>(kept.size()), leftover,
                        PRESS_LEFTOVER_SIZE);  // whether it was cut shows in the leftover
    WeftSetFont(&font);
    DrawAt(x, y - context->textOffset, kept.data());

    if ((context->flags & PRESS_PRINT_PRIORITY) && a.priority >= 0 && a.priority <= 2) {
        static const int kIds[] = {calendar::S_LOW, calendar::S_MEDIUM, calendar::S_HIGH};
        std::string text = Text(kIds[a.priority]);
        // Starts from the description's font, so a struck activity has its priority struck too;
        // only priority 2 adds bold.
        WeftFontRecord priorityFont = font;
        if (a.priority == 2) priorityFont.style = static_cast<int16_t>(priorityFont.style | WEFT_STYLE_BOLD);
        WeftSetFont(&priorityFont);
        // The text is centred between the third column and 10 units before the list's edge: in a
        // column of 60, a text 40 wide starts 10 in. One that is too wide shrinks to its first
        // character and is measured again for centring.
        int32_t columnWidth = context->listRight - 10 - columns[2];
        if (WeftStringWidth(text.c_str()) > columnWidth) text = text.substr(0, 1);
        DrawAt(columns[2] + (columnWidth - WeftStringWidth(text.c_str())) / 2, y - context->textOffset, text);
    }
    WeftSetColor(1);
    WeftSetFont(&context->normalFont);
    (void)WeftSetTextMode(mode);  // the mode we set
}

// Returns 1 when no text was waiting and 0 after drawing a row. A description gets one
// continuation row at most: whatever still does not fit is dropped, and dots mark the cut.
int DrawLeftOverDescStr(PressContext* context, char* text, int x, int, int right, int y, int strike) {
    if (!text || !text[0]) {
        WeftSetFont(&context->normalFont);
        return 1;
    }
    WeftSetColor(1);
    WeftFontRecord font = ActivityFont(context, strike != 0);
    // Leaves 10 units free on both sides. With x at 100 and right at 400 the width is 280, and
    // drawing from 110 ends by 390.
    int32_t width = right - x - 20;
    std::vector<char> kept(std::strlen(text) + 1);
    // The remainder is not wanted, so this buffer is tiny; the return value alone tells whether
    // the text was cut.
    char rest[2];
    bool cut = DLLClipString(text, width, &font, kept.data(), static_cast<int>(kept.size()), rest, sizeof rest) != 0;
    std::string shown = kept.data();
    WeftSetFont(&font);
    if (cut) {
        if (shown.size() >= 3) {
            shown.replace(shown.size() - 3, 3, "...");
        } else {
            // Too little kept to give up three characters: only the dots that fit.
            shown = "...";
            while (!shown.empty() && WeftStringWidth(shown.c_str()) > width) shown.pop_back();
        }
    }
    DrawAt(x + 10, y - context->textOffset, shown);
    // Marks the text as used up, so the caller's next row goes on to the next list entry.
    text[0] = '\0';
    WeftSetFont(&context->normalFont);
    return 0;
}

// Fills up to rows rows from the list, beginning at *nextIndex, which is advanced past each entry
// dealt with so that a later call can continue there. A row goes first to the opening day header,
// then to text left over from the row above, then to the next entry, and finally to blank writing
// lines.
void DrawOverflowActivities(PressContext* context, char* leftover, const int32_t* columns, int16_t rows, PressList list,
                            int16_t* nextIndex, int dayHeaders, int noFirstHeader, int strikeDone, int errorArgument) {
    int32_t count = CountList(list);
    int newActivitiesRow = -1;
    bool leftoverStrike = false;
    leftover[0] = '\0';
    WeftDateTime current;
    // With the minimum date as the last header's day, the first activity differs from it and gets
    // a day header, unless the opening header already named its day.
    WeftSetToMinDate(&current);

    const int32_t rh = context->rowHeight, top = context->listTop;
    WeftRect icon{columns[1], top, columns[1] + rh, top + rh};
    WeftSetFont(&context->activityFont);
    char ten[64];
    (void)WeftGetDayWeekTimeString(0, 10, 1, ten, sizeof ten);  // the length
    // The time column is sized for a range of two ten o'clock times and a separator, measured in
    // the activity font, so that font must be selected first.
    std::string widest = Text(calendar::S_SEPARATOR) + ten + ten;
    WeftRect time{icon.right, top, icon.right + WeftStringWidth(widest.c_str()), top + rh};
    WeftRect text{time.right, top, columns[2] - 10, top + rh};
    WeftSetFont(&context->normalFont);
    // Reads icon by reference at each call, so the result follows the row that icon currently
    // stands on.
    auto row = [&]() { return WeftRect{context->listLeft, icon.top, context->listRight, icon.bottom}; };

    for (int i = 0; i < rows; ++i) {
        bool last = i == rows - 1;
        if (i == 0 && dayHeaders && !noFirstHeader) {
            current = WeftDateTime{context->year, context->month, context->day, 0, 0, 0};
            DrawDayHeader(context, current, row(), columns);
        } else if (leftover[0]) {
            (void)DrawLeftOverDescStr(context, leftover, time.left, 0, text.right, time.bottom,
                                      leftoverStrike);  // something waited, so 0
        } else if (*nextIndex < count) {
            int32_t value = 0;
            (void)GetFromList(list, *nextIndex, &value);  // the index is below the count
            if (value < 0) {
                // A header on the last row would have nothing below it. Returning before
                // *nextIndex moves leaves the entry for the next call; the day header below
                // follows the same rule.
                if (last) return;
                DrawSectionHeader(context, value, row(), columns);
                if (value == -3) newActivitiesRow = i;
            } else {
                int32_t id = value;
                bool fetched = context->request &&
                               context->request(PRESS_REQUEST_ACTIVITY, context->userData, &id, &context->activity);
                if (fetched)
                    context->fetched = 0;
                else
                    HandleError(context, PRESS_ERROR_ACTIVITY, errorArgument);
                // Stopping here leaves *nextIndex on this entry, while the check after the
                // increment counts the entry as done because its row has been drawn.
                if (context->stop) return;
                // A failed fetch leaves the row empty rather than repeating the
                // previous activity.
                if (fetched) {
                    PressActivity& a = context->activity;
                    a.regarding[PRESS_TEXT_SIZE - 1] = '\0';
                    if (dayHeaders && WeftCompareDates(&a.date, &current) != 0) {
                        if (last) return;
                        DrawDayHeader(context, a.date, row(), columns);
                        current = a.date;
                        ResizeStdRects(context, &icon, &time, &text, 0);
                        // The day header took a row of its own, so the activity now uses the next
                        // one. The check of last above guarantees that this row exists.
                        ++i;
                    }
                    int32_t descriptionX = time.left;
                    if (a.start != PRESS_NO_TIME) {
                        // The start is held in minutes from midnight: 825 becomes 13 and 45.
                        int width =
                            DrawTheTime(context, static_cast<int16_t>(a.start / 60), static_cast<int16_t>(a.start % 60),
                                        time.left, 0, time.right, time.bottom, 1, 0);
                        // The time text begins 5 units in, so adding 10 to its width leaves a gap
                        // of 5 before the description.
                        descriptionX = time.left + width + 10;
                    }
                    DrawCenteredGraphic(GetPrintBitmap(a.type), &icon);
                    // Kept outside the loop body because a continuation row must be struck like
                    // its activity, after the activity itself is no longer looked at.
                    leftoverStrike = strikeDone && a.done;
                    DrawActivityDescString(context, leftover, columns, descriptionX, 0, text.right, text.bottom,
                                           leftoverStrike, errorArgument);
                    WeftMoveTo(columns[0], icon.bottom);
                    WeftLineTo(columns[0] + rh, icon.bottom);
                    if (a.done) {
                        WeftRect square{columns[0], icon.top, columns[0] + rh, icon.bottom};
                        DrawCenteredGraphic(GetPrintBitmap(4), &square);
                    }
                }
            }
            ++*nextIndex;
            // Once the list is used up, every second row below the new activities header gets
            // lines to write on. With the header in row 5, rows 7, 9 and so on are ruled, which
            // gives each entry two rows of height.
            if (context->stop) return;
        } else if (newActivitiesRow >= 0 && i % 2 == newActivitiesRow % 2) {
            auto line = [&](int32_t from, int32_t to) {
                WeftMoveTo(from, icon.bottom);
                WeftLineTo(to, icon.bottom);
            };
            line(columns[0], columns[1] - 10);
            line(columns[1], columns[2] - 10);
            if (context->flags & PRESS_PRINT_PRIORITY) line(columns[2], context->listRight - 10);
        }
        ResizeStdRects(context, &icon, &time, &text, 0);
    }
}

// Appends the ids from firstIndex up to but not including endIndex. A missing list or handle, or a
// block that cannot be locked, adds nothing.
void SaveToOverflowList(HGLOBAL ids, int16_t firstIndex, int16_t endIndex, PressList list) {
    if (!list || !ids) return;
    const int32_t* values = static_cast<const int32_t*>(WeftLockHandle(ids));
    if (!values) return;
    // Never past the block, whatever the indexes say.
    int32_t held = static_cast<int32_t>(WeftGetHandleSize(ids) / 4);
    // A block of 40 bytes holds 10 ids, so a request from -2 to 15 adds entries 0 to 9.
    for (int32_t i = std::max<int32_t>(firstIndex, 0); i < endIndex && i < held; ++i) (void)AddToList(list, values[i]);
    (void)GlobalUnlock(ids);  // the lock we took
}

}  // extern "C"
