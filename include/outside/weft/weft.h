#pragma once
// Weft, the maker's portable toolkit: memory handles, units, texts and alerts,
// cursors, preferences, international settings with date and time texts,
// files and code modules, drawing and measuring, windows and key events, the
// clipboard and printing. Every function is a plain exported function,
// imported by name.
#include <cstdint>

#include "win32/win32.h"

// ---- start ------------------------------------------------------------------------
// The toolkit lays out in units of 1/`layoutResolution` inch; only 300 is
// supported. Nonzero when ready. WeftExit gives up a print job still open
// (its file goes) and drops the printers' measuring devices.
int WeftInitialize(int layoutResolution);
void WeftExit();
// The application's module: its string table names the preference sections and
// keys, and DLLGetStrResource reads it when given no module.
BOOL WeftSetResourceInstance(HINSTANCE module);
HINSTANCE WeftGetResourceInstance();
// The owner of the toolkit's alerts.
void WeftSetMainWindow(HWND window);
HWND WeftGetMainWindow();

// ---- memory -----------------------------------------------------------------------
// Movable blocks are global memory handles, zeroed when made; a locked block is
// released with GlobalUnlock. A handle is an address-sized value: records that
// keep one in memory hold it at pointer size, and none is ever written to a file.
HGLOBAL WeftNewHandle(long size);
// Keeps the contents up to the smaller size; added bytes are zero. Nonzero on
// success; a locked block is not resized (0), nor is one when memory runs out,
// and either way it is left as it was.
BOOL WeftSetHandleSize(HGLOBAL handle, long size);
void* WeftLockHandle(HGLOBAL handle);
long WeftGetHandleSize(HGLOBAL handle);
// A new block with the same bytes; 0 when there is no memory.
HGLOBAL WeftDuplicateHandle(HGLOBAL handle);
void WeftDisposeHandle(HGLOBAL handle);
void WeftDisposeIfHandle(HGLOBAL handle);  // accepts 0
// Fixed, zeroed blocks; 0 when there is no memory.
void* WeftNewPointer(long size);
void WeftDisposePointer(void* pointer);
// Test switch for running out of memory: the `nth` allocation from now fails
// (1 = the next one), and with `sticky` every later one too; 0 turns it off.
// Allocations are WeftNewHandle, WeftDuplicateHandle, WeftNewPointer, a
// WeftSetHandleSize that grows a block and WeftNewGraphic. Process-wide.
void WeftFailAllocation(long nth, bool sticky);
// The allocations counted since the switch was last set.
long WeftCountedAllocations();

// ---- units ------------------------------------------------------------------------------
// Layout units are 1/300 inch. Device units are pixels of the device at the
// toolkit's current resolution: the screen's (96 dpi unless set), which a
// caller sets to the printer's around a measuring call and restores. Stored
// units are what goes into files: the same as layout units, so that values
// come back unchanged after a save and load.
struct WeftPoint {
    int32_t x, y;
};
inline constexpr int WEFT_TO_DEVICE = 0;
inline constexpr int WEFT_TO_LAYOUT = 1;    // from device units
inline constexpr int WEFT_TO_STORED = 2;    // from layout units, before writing
inline constexpr int WEFT_FROM_STORED = 3;  // to layout units, after reading
inline constexpr int WEFT_LAYOUT_RESOLUTION = 300;
void WeftSetScreenResolution(int32_t horizontal, int32_t vertical);  // dots per inch, above 0
void WeftGetScreenResolution(int32_t* horizontal, int32_t* vertical);
// Each converts in place, rounded to the nearest (halves away from zero); an
// unknown direction leaves the value alone.
void WeftConvertHorzUnit(int32_t* value, int direction);
void WeftConvertVertUnit(int32_t* value, int direction);
void WeftConvertPoint(WeftPoint* point, int direction);
struct WeftRect;
void WeftConvertRect(WeftRect* rect, int direction);

// ---- texts, alerts, cursors ---------------------------------------------------------
inline constexpr int WEFT_STRING_SIZE = 256;
// Loads string `id` of `module` (0: the resource instance) into `buffer`, which
// holds WEFT_STRING_SIZE bytes; answers its length, 0 (empty text) when absent.
int DLLGetStrResource(char* buffer, int id, HINSTANCE module);
// Replaces "&1", "&2" and "&3" in `text` (held in `size` bytes, cut to fit)
// by the three values (null: left as they are); answers the new length.
int WeftParamText(char* text, int size, const char* first, const char* second, const char* third);
// A stop alert with an OK button, owned by the main window.
void WeftStopAlert(const char* text);
inline constexpr int WEFT_CURSOR_ARROW = 0;
inline constexpr int WEFT_CURSOR_IBEAM = 2;
inline constexpr int WEFT_CURSOR_BUSY = 3;
void WeftSetCursor(int cursor);
int WeftGetCursor();

// ---- preferences ----------------------------------------------------------------------
// Sections and keys are named by string ids of the resource instance (an id
// without a text is named "#<id>"). They live in one profile file, by default
// "weft.ini" in the Windows folder.
void WeftSetPrefsFile(const char* path);  // null: the default
// Copies the value (cut to size - 1) and answers its length; -1 with the
// default copied when the key is missing.
int WeftGetPrefsString(int section, int key, const char* default_value, char* buffer, int size);
BOOL WeftWritePrefsString(int section, int key, const char* value);
int WeftGetPrefsInt(int section, int key, int default_value);

// ---- international settings ---------------------------------------------------------------
// Country settings by number, from WIN.INI [intl].
inline constexpr int WEFT_CI_MEASURE = 12;  // iMeasure: 0 metric, 1 US (default)
inline constexpr int WEFT_CI_CLOCK = 13;    // iTime: 0 twelve-hour (default), 1 24-hour
int WeftGetCIInt(int which);
inline constexpr int WEFT_CI_DATE_SEPARATOR = 1;  // sDate, "/"
inline constexpr int WEFT_CI_TIME_SEPARATOR = 2;  // sTime, ":"
inline constexpr int WEFT_CI_AM = 3;              // s1159, "AM"
inline constexpr int WEFT_CI_PM = 4;              // s2359, "PM"
inline constexpr int WEFT_CI_DECIMAL = 5;         // sDecimal, "."
int WeftGetCIString(int which, char* buffer, int size);
// Country settings are read from WIN.INI at every call, so there is nothing
// cached to drop; callers reset after a settings change as the toolkit asks.
void WeftResetCountryInfo();

struct WeftDateTime {
    int16_t year;  // four digits
    int16_t month;
    int16_t day;
    int16_t hour;
    int16_t minute;
    int16_t second;
};
// Date text by a format: "M" month, "d" day, "yy" two-digit year, "yyyy"
// the whole year, "D" the date separator; anything else is copied.
// ("MDdDyy" gives "3/7/96".) Answers the length.
int WeftDateTimeToString(const WeftDateTime* when, const char* format, char* buffer, int size);
// Hours and minutes by the clock setting ("9:05 AM", or "09:05" on a 24-hour clock).
int WeftGetTimeString(const WeftDateTime* when, char* buffer, int size);

// The date-time record documents keep: the date and the second of the day.
struct WeftDateTimeRecord {
    int16_t year, month, day;
    int32_t seconds;  // since midnight, local time
};
// Now, in local time, from the process's clock.
void WeftGetCurrentDateTime(WeftDateTimeRecord* now);
// Date texts: form 0 short by the country settings ("3/7/96": WIN.INI [intl]
// sShortDate, default "M/d/yy"), form 1 long ("Thursday, March 7, 1996":
// sLongDate, default "dddd, MMMM d, yyyy"). Answers the length.
int WeftGetLocalDateString(const WeftDateTimeRecord* when, int form, char* buffer, int size);
int WeftGetLocalTimeString(const WeftDateTimeRecord* when, char* buffer, int size);
int WeftGetCurrentLocalDateString(int form, char* buffer, int size);
int WeftGetCurrentLocalTimeString(char* buffer, int size);
// Milliseconds from a fixed start (the process's clock); for timing waits.
uint32_t WeftGetCurrentTime();

// ---- files ------------------------------------------------------------------------------
// A file specification is a whole Windows path. File calls answer a negative
// value on failure (-(last error)).
struct WeftFileSpec {
    char path[MAX_PATH];
};
BOOL WeftMakeFileSpec(const char* folder, const char* name, WeftFileSpec* spec);
// A name that no file in `folder` (null: the temp folder) has, with or without
// an extension; the file is not made. FALSE when the folder is missing.
BOOL WeftCreateUniqueFileName(const char* folder, WeftFileSpec* spec);
// Appends "." and the extension (a leading dot in `ext` is skipped).
BOOL WeftAppendFileExt(WeftFileSpec* spec, const char* ext);
// Makes an empty file (an existing one is emptied); 0 or negative.
int WeftCreateFile(const WeftFileSpec* spec);
// Open modes: bits of WEFT_OPEN_READ / WEFT_OPEN_WRITE, and WEFT_OPEN_SHARED to
// let others read and write meanwhile. Callers pass 34 (write, shared).
inline constexpr int WEFT_OPEN_READ = 0x01;
inline constexpr int WEFT_OPEN_WRITE = 0x02;
inline constexpr int WEFT_OPEN_SHARED = 0x20;
// A file number above 0, or negative.
int WeftOpenFile(const WeftFileSpec* spec, int mode);
inline constexpr int WEFT_FROM_START = 0;
inline constexpr int WEFT_FROM_CURRENT = 1;
inline constexpr int WEFT_FROM_END = 2;
long WeftSetFilePos(int file, int from, long offset);         // the new position
long WeftWriteFile(int file, const void* data, long length);  // bytes written
long WeftReadFile(int file, void* data, long length);         // bytes read
int WeftCloseFile(int file);
int WeftDeleteFile(const WeftFileSpec* spec);
// The files of `folder` whose names match `pattern` ("*.awf"; Windows
// wildcards, without regard to case), in name order, each handed to `proc`
// until it answers FALSE. Folders are left out. Answers how many were handed
// over, or a negative value when the folder cannot be read.
typedef BOOL (*WeftFileProc)(const WeftFileSpec* spec, void* user);
int WeftEnumerateFiles(const char* folder, const char* pattern, WeftFileProc proc, void* user);

// ---- code modules ---------------------------------------------------------------------------
// Loads the code module (a plug-in, win32/plugin_exports.h) and answers its
// entry, the export of ordinal 1, or 0 when it does not load or has none;
// `module` receives the module to close (0 on failure).
FARPROC WeftOpenCode(const WeftFileSpec* spec, HMODULE* module);
void WeftCloseCode(HMODULE module);

// ---- drawing ------------------------------------------------------------------------------
// Coordinates are layout units of 1/300 inch; y grows downwards. Drawing goes to
// the current canvas (weft_canvas.h), which the print engine or a test sets;
// without one, drawing calls do nothing and measures are 0.
struct WeftRect {
    int32_t left, top, right, bottom;
};
// The font record: a family name, the size in layout units (the stored form,
// see WeftConvertPointSize) and a style word at byte 68.
struct WeftFontRecord {
    char name[64];
    int32_t size;
    int16_t style;
    int16_t reserved;
};
static_assert(sizeof(WeftFontRecord) == 72);
inline constexpr int16_t WEFT_STYLE_BOLD = 0x01;
inline constexpr int16_t WEFT_STYLE_ITALIC = 0x02;
inline constexpr int16_t WEFT_STYLE_UNDERLINE = 0x04;
inline constexpr int16_t WEFT_STYLE_STRIKE = 0x20;
struct WeftFontInfo {
    int32_t ascent, descent;
};
inline constexpr uint32_t WeftRGB(int r, int g, int b) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
// Drawing colours by index: 0 white, 1 black, 2 red, 3 green, 4 blue, 5 yellow,
// 6 cyan, 7 magenta, 8 grey, 9 light grey; WeftSetColor2 takes any colour by
// value. Each selects the colour of later drawing.
void WeftSetColor(int index);
void WeftSetColor2(uint32_t rgb);
uint32_t WeftGetColor();
// The system's colours by Windows' numbers (5 window background, white; 8
// window text, black; others black unless set).
inline constexpr int WEFT_SYSCOLOR_WINDOW = 5;
inline constexpr int WEFT_SYSCOLOR_WINDOWTEXT = 8;
void WeftSetSystemColor(int which);  // selects it for later drawing
uint32_t WeftGetSystemColor(int which);
void WeftSetSystemColorValue(int which, uint32_t rgb);  // the display's settings (tests)
// Later coordinates are relative to the origin: drawing at (x, y) lands at
// (x, y) - origin on the canvas. The clip (null: none) is given the same way.
void WeftSetOrigin(int32_t x, int32_t y);
void WeftGetOrigin(WeftPoint* origin);
void WeftSetClip(const WeftRect* rect);
void WeftFillRect(const WeftRect* rect);
void WeftFrameRect(const WeftRect* rect);   // one device pixel inside the rectangle
void WeftInvertRect(const WeftRect* rect);  // each colour becomes white minus it
void WeftMoveTo(int32_t x, int32_t y);
void WeftLineTo(int32_t x, int32_t y);
// Text at the pen (its baseline), which then moves past the text by its width
// as measured (see WeftStringWidth) in layout units; NUL bytes of a counted
// text show as spaces.
void WeftDrawString(const char* text);
void WeftDrawText(const char* text, long length);
void WeftGetPen(WeftPoint* pen);
// Text modes: opaque texts clear their box to white before drawing.
inline constexpr int WEFT_TEXT_OPAQUE = 0;
inline constexpr int WEFT_TEXT_TRANSPARENT = 1;
int WeftSetTextMode(int mode);  // answers the mode before
void WeftSetFont(const WeftFontRecord* font);
void WeftGetFont(WeftFontRecord* font);
// Measures of the current font, in device units of the measuring device: the
// current canvas, or the printer's in printer-widths mode. Widths come from a
// 256-entry table per font, size and style that the device keeps.
void WeftFontMetrics(WeftFontInfo* info);
int32_t WeftStringWidth(const char* text);
int32_t WeftTextWidth(const char* text, long length);
int32_t WeftCharWidth(unsigned char c);
// Point sizes: direction 1 from points to the stored form (layout units, so
// the font record's size is its height in layout units), 0 back; rounded to
// the nearest, so whole points survive the trip there and back.
int32_t WeftConvertPointSize(int32_t size, int direction);

// Graphics: pictures of pixelWidth x pixelHeight pixels (0xAARRGGBB; null:
// transparent), drawn scaled to their size of width x height layout units.
struct WeftGraphicData;
typedef WeftGraphicData* WeftGraphic;
WeftGraphic WeftNewGraphic(int32_t width, int32_t height, const uint32_t* pixels, int32_t pixelWidth,
                           int32_t pixelHeight, const char* name);
void WeftDisposeGraphic(WeftGraphic graphic);
void WeftGetGraphicDimensions(WeftGraphic graphic, int32_t* width, int32_t* height);
// Raster operations: copy (the picture's pixels replace the page's where they
// are opaque), mask (the page keeps its colour under white and turns black
// under black: Windows' AND) and invert (the page's colour becomes its
// difference from the picture's; white inverts). Each honours the alpha.
inline constexpr uint32_t WEFT_ROP_COPY = 0xCC0020;
inline constexpr uint32_t WEFT_ROP_MASK = 0x8800C6;
inline constexpr uint32_t WEFT_ROP_INVERT = 0x660046;
void WeftDrawGraphic(WeftGraphic graphic, const WeftRect* where, uint32_t rop);
// An offscreen buffer over `rect`: drawing goes to it until the end, which
// copies it to the canvas at once (redrawing a line without flicker).
void WeftBeginOffscreen(const WeftRect* rect);
void WeftEndOffscreen();

// The graphic stream: the picture's bytes handed to or asked of a callback
// piece by piece; the callback answers a negative value on failure. The form:
// width and height in layout units, pixel width and height (int32 each,
// little-endian), then the pixels (0xAARRGGBB words) row by row. Sizes above
// 32767 units or 4096 pixels are refused.
typedef long (*WeftStreamProc)(void* data, long length, void* user);
int WeftWriteGraphicStream(WeftGraphic graphic, WeftStreamProc write, void* user);  // 0 or negative
WeftGraphic WeftReadGraphicStream(WeftStreamProc read, void* user);                 // null on failure
// A picture from bitmap resource `id` of `module` (0: the resource instance);
// a bitmap resource holds the graphic stream form. Null when missing or bad.
inline constexpr WORD WEFT_RT_BITMAP = 2;
WeftGraphic WeftLoadPicture(int id, HINSTANCE module);

// ---- windows, scrolling and input -------------------------------------------------------------
// A window draws through the canvas attached to it (weft_canvas.h,
// WeftSetWindowCanvas): the front end's, or a test's recording canvas.
// The drawing window: later drawing goes to its canvas (0 or none: nowhere).
void WeftSetDrawingWindow(HWND window);
HWND WeftGetDrawingWindow();
// Opens painting on the window: its canvas becomes current with no origin
// and no clip. FALSE when the window has no canvas. WeftEndUpdate ends open
// offscreen buffers, marks the window painted and restores the drawing before.
BOOL WeftBeginUpdate(HWND window);
void WeftEndUpdate(HWND window);
inline constexpr int WEFT_SCROLL_HORZ = 0;
inline constexpr int WEFT_SCROLL_VERT = 1;
// A negative maximum counts as 0; the position is kept within 0..max.
void WeftSetScrollMax(HWND window, int bar, int32_t max);
void WeftSetScrollPos(HWND window, int bar, int32_t position);
int32_t WeftGetScrollMax(HWND window, int bar);
int32_t WeftGetScrollPos(HWND window, int bar);
// The part of the window to paint again, in layout units (null: all of it).
// Scrolling moves what is painted by (dx, dy) inside `area` and leaves the
// uncovered strips to paint; no area: the whole window is painted again.
void WeftInvalidateRect(HWND window, const WeftRect* rect);
void WeftScrollWindow(HWND window, int32_t dx, int32_t dy, const WeftRect* area);
// The bounding box of what waits for painting; FALSE when nothing does. A
// whole window reads as {0, 0, INT32_MAX, INT32_MAX}.
BOOL WeftGetInvalidRect(HWND window, WeftRect* rect);
// The caret's blink time in milliseconds.
UINT WeftGetCaretTime();
// System cursors: WEFT_CURSOR_ARROW, WEFT_CURSOR_IBEAM, WEFT_CURSOR_BUSY.
void WeftSetSystemCursor(int cursor);
// A warning beep of the given kind (0 the standard one), logged by the UI log.
void WeftBeep(int kind);

// Key events: kind 3 a typed character (code: the character), 18 a key press
// (code: the Windows virtual-key code), with the modifiers held at the time.
struct WeftEvent {
    int16_t kind;
    int16_t modifiers;
    int32_t code;
    HWND window;
    DWORD when;
};
inline constexpr int16_t WEFT_EVENT_CHAR = 3;
inline constexpr int16_t WEFT_EVENT_KEY = 18;
inline constexpr int16_t WEFT_MOD_SHIFT = 0x1;
inline constexpr int16_t WEFT_MOD_ALT = 0x2;
inline constexpr int16_t WEFT_MOD_WIN = 0x4;  // the Windows keys
inline constexpr int16_t WEFT_MOD_CTRL = 0x8;
// WM_CHAR and WM_KEYDOWN/WM_SYSKEYDOWN become events; FALSE for any other
// message (the caller then does nothing).
struct MSG;  // win32/windows.h
BOOL WeftConvertEvent(const MSG* msg, WeftEvent* event);
// The next key or character message waiting for `window` (0: any of the
// thread's windows), converted; with `remove` it is taken off the queue.
// FALSE when none waits. Typing look-ahead reads on while this answers
// characters.
BOOL WeftPeekEvent(HWND window, WeftEvent* event, BOOL remove);

// ---- clipboard -------------------------------------------------------------------------------
// Formats: 1 text (CF_TEXT), 2 picture (a graphic, kept in the graphic stream
// form under the registered format "Weft Picture"). Putting replaces what the
// clipboard held and makes this process its owner until another one puts.
inline constexpr int WEFT_CLIP_TEXT = 1;
inline constexpr int WEFT_CLIP_PICTURE = 2;
BOOL WeftPutClipText(HWND owner, const char* text, long length);
BOOL WeftPutClipPicture(HWND owner, WeftGraphic graphic);
BOOL WeftIsClipTypeAvail(int type);
// The clipboard's text as a new movable block (its bytes and a NUL); 0 when
// there is none or no memory.
HGLOBAL WeftGetClipText();
// A new graphic from the clipboard's picture; null when none or damaged.
WeftGraphic WeftGetClipPicture();
// TRUE while the clipboard still holds what this process put there last.
BOOL WeftOwnsClipboard();

// ---- printing ------------------------------------------------------------------------------
// Printers are the layer's list, each "name,driver,port" with a resolution
// and a page: by default a PDF printer and the fax printer "Microsoft Fax".
// Jobs on either are written as PDF files (WeftSetPrintFile).
BOOL WeftIsPrinterInstalled();
int WeftCountPrinters();
// Copies entry `index` as "name,driver,port"; FALSE past the end.
BOOL WeftGetPrinterEntry(int index, char* buffer, int size);
// Adds a printer (or replaces one of the same name, without regard to case);
// page size in layout units. FALSE for an empty name or one with a comma.
BOOL WeftAddPrinter(const char* name, const char* driver, const char* port, int32_t dpi, int32_t pageWidth,
                    int32_t pageHeight);
BOOL WeftRemovePrinter(const char* name);
// The current printer as "name,driver,port" (FALSE when there is none), and
// selecting one by such a text; the name alone decides (without regard to
// case), and a printer not in the list is refused (FALSE).
BOOL WeftGetPrinter(char* buffer, int size);
BOOL WeftSetPrinter(const char* printer);
// Takes over the system's default printer (WIN.INI [windows] device=) when it
// names a listed printer other than the one last taken over; TRUE when the
// current printer changed so.
BOOL WeftCheckForSysPrinterChange();

// The print record: 148 bytes in a movable block, one per document, kept in
// its file verbatim. Its layout is the toolkit's (README); a record read back
// is checked before use, and a damaged one counts as no settings.
inline constexpr long WEFT_PRINT_RECORD_SIZE = 148;
HGLOBAL WeftNewPrintRecord();  // with the current printer's defaults; 0 without memory
// The current printer's defaults into `record`; FALSE without printer or record.
BOOL WeftDefaultPrintSettings(HGLOBAL record);
// Selects the record's printer as the current one; FALSE when it is not listed
// or the record is damaged.
BOOL WeftApplyPrintSettings(HGLOBAL record);
// The print dialog on the record: TRUE for OK (the record then holds the
// choices), FALSE for Cancel. Headless: each run takes the next scripted
// answer; with none left it is OK with the record as it is.
BOOL WeftPrintDialog(HGLOBAL record);
struct WeftPrintAnswer {
    bool ok;
    const char* printer;          // a listed name, or null to keep the record's
    int32_t copies;               // 0: keep
    int32_t firstPage, lastPage;  // both 0: all pages
    int32_t collate;              // -1: keep
};
void WeftScriptPrintDialog(const WeftPrintAnswer* answer);  // null clears the script
// Information codes of a record: 0 the page rectangle (a WeftRect, layout
// units), 1 copies, 2 whether a page range was chosen, 3 first page, 4 last
// page, 5 collate (each an int32_t). FALSE for a damaged record or code.
inline constexpr int WEFT_PRINT_PAGE_RECT = 0;
inline constexpr int WEFT_PRINT_COPIES = 1;
inline constexpr int WEFT_PRINT_HAS_RANGE = 2;
inline constexpr int WEFT_PRINT_FIRST_PAGE = 3;
inline constexpr int WEFT_PRINT_LAST_PAGE = 4;
inline constexpr int WEFT_PRINT_COLLATE = 5;
BOOL WeftGetPrintInfo(HGLOBAL record, int code, void* value);
// The current printer's resolution in dots per inch (0 without a printer).
int32_t WeftGetPrinterResolution();

// Jobs: open (the title, and the number of pages to come or -1), start a page
// (drawing then goes to it), end it (the drawing before comes back), close.
// Each answers 0 or an error code: WEFT_PRINT_ERROR when there is no printer,
// no job, a job already open, or the output cannot be written. The file is
// written under a temporary name and appears whole at the close; a failed job
// leaves none.
inline constexpr int WEFT_PRINT_ERROR = 2;
int WeftOpenPrintJob(const char* title, int32_t pages);
int WeftStartPage();
int WeftEndPage();
int WeftClosePrintJob();
// The Windows path the next job writes (null: a new unique name in the temp
// folder), and the path of the last job closed.
void WeftSetPrintFile(const char* path);
int WeftGetLastPrintFile(char* buffer, int size);

// ---- characters and fonts -------------------------------------------------------------------
// Text is Windows-1252. Case mapping and the alphanumeric test use a fixed
// table of that code page, whatever the C locale says.
unsigned char WeftToLower(unsigned char c);
unsigned char WeftToUpper(unsigned char c);
BOOL WeftIsAlphaNum(unsigned char c);
void WeftLowerText(char* text, long length);
void WeftUpperText(char* text, long length);
// Compares by the lower-case table (font names): -1, 0 or 1.
int WeftCompareStrings(const char* a, const char* b);

// Printer widths: measures come from the printer's device (weft_canvas.h,
// WeftSetPrinterMetrics) at its resolution, so that the screen shows the
// printed line breaks. Answers the mode before (0 off, 1 on).
int WeftSetPrinterWidths(int on);
// Spreads `extra` layout units over the next `gaps` spaces that text drawing
// draws (the first extra % gaps of them one unit more), across drawing calls,
// until set again; 0 gaps switches it off. Measures leave it out.
void WeftSetJustification(int32_t extra, int32_t gaps);

// The font families fontconfig knows, sorted, each once (the font boxes).
int WeftCountFonts();
// Copies family `index` (from 0) into `name` (64 bytes); FALSE past the end.
BOOL WeftGetFontName(int index, char* name);

// ---- dates and their names ------------------------------------------------------------------
// Names: form 0 short ("Jan", "Sun"), form 1 long ("January", "Sunday").
int WeftGetMonthString(int month, int form, char* buffer, int size);
int WeftGetDayOfWeekString(int weekday, int form, char* buffer, int size);  // 0 Sunday
int WeftGetDayofTheWeek(const WeftDateTime* when);                          // 0 Sunday
void WeftSetToMinDate(WeftDateTime* when);                                  // 1 January 1601
int WeftCompareDates(const WeftDateTime* a, const WeftDateTime* b);         // by date: -1, 0, 1
int WeftNumToStr(long number, char* buffer);                                // decimal; 12 bytes suffice
// A time of day by the clock setting: with flag 1 hours and minutes ("10:30 AM",
// "10:30"), with flag 0 the hour alone ("10 AM", "10:00" on a 24-hour clock).
int WeftGetDayWeekTimeString(int minutes, int hour, int flag, char* buffer, int size);
