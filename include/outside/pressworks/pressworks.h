#pragma once
// pressworks, the host's print engine, as the calendar helpers use it: its
// print context, its lists, and its drawing and text helpers, drawing through
// Weft. Every function is a plain exported function, imported by name.
#include <cstdint>

#include "outside/weft/weft.h"

// Texts of the context: each holds PRESS_TEXT_SIZE bytes with its NUL.
inline constexpr int PRESS_TEXT_SIZE = 1024;
// The leftover text buffer the engine hands to the overflow list: a text cut
// off a row is cut to this size (with its NUL) on its way in.
inline constexpr int PRESS_LEFTOVER_SIZE = 1024;

// Callback requests and the error codes they report on failure.
inline constexpr int PRESS_REQUEST_ACTIVITY = 5;  // in: int32 activity id; out: PressActivity
inline constexpr int PRESS_REQUEST_CONTACT = 6;   // in: int32 contact id; out: PressContactTexts
inline constexpr int PRESS_ERROR_ACTIVITY = 16;
inline constexpr int PRESS_ERROR_CONTACT = 17;
typedef int (*PressRequestProc)(int request, void* userData, void* inOut, void* out);

inline constexpr int32_t PRESS_NO_TIME = 0x7FFFFFFF;   // the start time of a timeless activity
inline constexpr int32_t PRESS_PRINT_PRIORITY = 0x10;  // flags: a priority column is printed
inline constexpr int16_t PRESS_COMPANY_FIRST = 0x10;   // contact flags (bit 4): first text before second

struct PressActivity {
    int16_t priority;  // 0 low, 1 medium, 2 high
    int16_t type;      // its icon is print bitmap `type`
    WeftDateTime date;
    int32_t start;     // minutes after midnight, or PRESS_NO_TIME
    int32_t duration;  // minutes: the engine's time-info record
    int32_t contactId;
    char regarding[PRESS_TEXT_SIZE];
    int32_t done;
};

struct PressContactTexts {
    char first[PRESS_TEXT_SIZE];   // company
    char second[PRESS_TEXT_SIZE];  // name
    char third[PRESS_TEXT_SIZE];
};

struct PressErrorRecord {
    int32_t count;  // errors reported so far
    int32_t code;   // the last one's code and argument
    int32_t argument;
};

// The print context, in the order of the engine's record (its byte offsets do
// not carry over to 64-bit pointers, so fields are reached by name).
struct PressContext {
    int16_t year, month, day;  // the date being printed, the first day of a list
    int32_t flags;
    int16_t contactFlags;
    PressRequestProc request;
    void* userData;
    int32_t contactId;  // whose calendar is printed
    WeftFontRecord activityFont;
    WeftFontRecord normalFont;
    int32_t listLeft, listTop, listRight, listBottom;
    int32_t rowHeight;
    int32_t textOffset;  // of the text baseline above a row's bottom
    int32_t fetched;     // cleared after an activity was fetched
    int32_t stop;        // set by the engine to end a list
    PressActivity activity;
    PressContactTexts contact;
    PressErrorRecord error;
};

// ---- lists of 32-bit values -----------------------------------------------------------------
struct PressListData;
typedef PressListData* PressList;
PressList PressNewList();
void PressDisposeList(PressList list);
BOOL AddToList(PressList list, int32_t value);
int32_t CountList(PressList list);
// The value at `index`; FALSE past the end.
BOOL GetFromList(PressList list, int32_t index, int32_t* value);

// ---- engine helpers ---------------------------------------------------------------------------
// Frames the rectangle in the current colour.
void DLLFrameRect(const WeftRect* rect);
// The engine's print bitmaps: activity type icons by type (0 call, 1 meeting,
// 2 to-do, 3 other) and 4, the check mark; 0 for other numbers.
WeftGraphic GetPrintBitmap(int number);
// A duration in minutes as text ("1 day", "2 days 3 hr", "1 hr 30 min").
int TimeInfoToDurationString(const int32_t* timeInfo, char* buffer, int size);
// Records the error in the context's error record.
void HandleError(PressContext* context, int code, int argument);
// Cuts `text` to what fits `width` in `font`, at the last blank that lets it
// fit (else at a character): the part kept goes to `kept` and the rest, blanks
// at the cut skipped, to `rest`; each is cut to its size. Answers 1 when the
// text was cut.
int DLLClipString(const char* text, int32_t width, const WeftFontRecord* font, char* kept, int keptSize, char* rest,
                  int restSize);
