// Texts, alerts, cursors, preferences and international settings.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "outside/weft/weft.h"
#include "win32/profile.h"
#include "win32/user.h"

namespace {

// Holds the program-wide settings and the text services built on them. Preferences are addressed
// by number: NameOf turns section and key ids into names through the string resources, and the
// profile calls then use those names in the preferences file. The resource module should therefore
// be set before preferences are read or written, or the names come out differently. Country
// settings are read from the profile at each call, and the date and time texts are put together
// from them. The single values are atomic, while the file name has a mutex because it is a string.
std::atomic<HINSTANCE> g_resourceInstance{nullptr};
std::atomic<HWND> g_mainWindow{nullptr};
std::atomic<int> g_cursor{WEFT_CURSOR_ARROW};
std::mutex g_prefsMutex;
std::string g_prefsFile;

// Returns a copy made under the lock, so a caller keeps one name for its whole operation even if
// another thread sets a new one.
std::string PrefsFile() {
    std::lock_guard<std::mutex> lock(g_prefsMutex);
    return g_prefsFile.empty() ? std::string("weft.ini") : g_prefsFile;
}

// An id without a string still gets a usable name, for example "#12", so its setting can be stored
// and found again.
std::string NameOf(int id) {
    char text[WEFT_STRING_SIZE];
    if (DLLGetStrResource(text, id, nullptr) > 0) return text;
    return "#" + std::to_string(id);
}

// Copies at most size - 1 characters and always ends them with a NUL: size 8 keeps 7.
void CopyCut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

BOOL WeftSetResourceInstance(HINSTANCE module) {
    g_resourceInstance = module;
    return TRUE;
}
HINSTANCE WeftGetResourceInstance() { return g_resourceInstance; }
void WeftSetMainWindow(HWND window) { g_mainWindow = window; }
HWND WeftGetMainWindow() { return g_mainWindow; }

// The caller's buffer must hold WEFT_STRING_SIZE characters, since no size is passed in. A null
// module means the one set by WeftSetResourceInstance.
int DLLGetStrResource(char* buffer, int id, HINSTANCE module) {
    if (!buffer) return 0;
    // Emptied first, so that the early returns below leave a valid empty string.
    buffer[0] = '\0';
    if (!module) module = g_resourceInstance;
    if (!module) return 0;
    int n = LoadString(module, static_cast<UINT>(id), buffer, WEFT_STRING_SIZE);
    if (n <= 0) buffer[0] = '\0';
    return n > 0 ? n : 0;
}

int WeftParamText(char* text, int size, const char* first, const char* second, const char* third) {
    if (!text || size <= 0) return 0;
    const char* values[3] = {first, second, third};
    // The search for the end stops at size, so text without a NUL is not read past its buffer. The
    // result grows in a separate string because a value can be longer than its placeholder.
    std::string in(text, strnlen(text, static_cast<size_t>(size))), out;
    for (size_t i = 0; i < in.size(); ++i) {
        // "&1" to "&3" give 0 to 2. A "&" at the end gives -1, and other characters fall outside
        // the range and are copied. In "&&1" the first "&" is therefore kept and the second begins
        // the placeholder.
        int which = in[i] == '&' && i + 1 < in.size() ? in[i + 1] - '1' : -1;
        // A null value leaves its placeholder in the text, which allows the text to be filled in
        // by a later call.
        if (which >= 0 && which < 3 && values[which]) {
            out += values[which];  // a value's own "&n" is not replaced again
            ++i;
        } else {
            out += in[i];
        }
    }
    CopyCut(out, text, size);
    return static_cast<int>(std::strlen(text));
}

// There is nothing to reset, because WeftGetCIInt and WeftGetCIString keep no values between
// calls.
void WeftResetCountryInfo() {}

void WeftStopAlert(const char* text) {
    (void)MessageBox(g_mainWindow, text ? text : "", "Error", MB_OK | MB_ICONSTOP);  // one button: nothing to decide
}
void WeftSetCursor(int cursor) { g_cursor = cursor; }
int WeftGetCursor() { return g_cursor; }

// A null path returns to the default name, since PrefsFile takes an empty one as not set.
void WeftSetPrefsFile(const char* path) {
    std::lock_guard<std::mutex> lock(g_prefsMutex);
    g_prefsFile = path ? path : "";
}

// Returns the length of the text put in the buffer, or -1 if the key is missing. In that case the
// buffer holds the default.
int WeftGetPrefsString(int section, int key, const char* default_value, char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    std::string file = PrefsFile(), s = NameOf(section), k = NameOf(key);
    // A marker no value holds tells a missing key from one set to the default.
    static const char kMissing[] = "\x01missing\x01";
    // The marker has 9 characters. With a smaller buffer it would arrive cut, fail the comparison
    // below and be returned as a real value, so at least 16 are used.
    std::string value(size > 16 ? size : 16, '\0');
    DWORD n = GetPrivateProfileString(s.c_str(), k.c_str(), kMissing, value.data(), static_cast<DWORD>(value.size()),
                                      file.c_str());
    // n does not count the NUL, so this leaves just the characters read.
    value.resize(n);
    if (value == kMissing) {
        CopyCut(default_value ? default_value : "", buffer, size);
        return -1;
    }
    CopyCut(value, buffer, size);
    // The value may be longer than the caller's buffer, so the result is limited to what CopyCut
    // stored.
    return static_cast<int>(std::min(value.size(), static_cast<size_t>(size - 1)));
}

BOOL WeftWritePrefsString(int section, int key, const char* value) {
    std::string file = PrefsFile(), s = NameOf(section), k = NameOf(key);
    // A null value is written as an empty one. Passing the null on would delete the key instead.
    return WritePrivateProfileString(s.c_str(), k.c_str(), value ? value : "", file.c_str());
}

int WeftGetPrefsInt(int section, int key, int default_value) {
    std::string file = PrefsFile(), s = NameOf(section), k = NameOf(key);
    return static_cast<int>(GetPrivateProfileInt(s.c_str(), k.c_str(), default_value, file.c_str()));
}

// A missing entry gives the default named here, so the clock is a 12-hour one unless iTime says
// otherwise. An unknown code gives 0.
int WeftGetCIInt(int which) {
    switch (which) {
        case WEFT_CI_MEASURE: return static_cast<int>(GetProfileInt("intl", "iMeasure", 1));
        case WEFT_CI_CLOCK: return static_cast<int>(GetProfileInt("intl", "iTime", 0));
        default: return 0;
    }
}

int WeftGetCIString(int which, char* buffer, int size) {
    const char* key = nullptr;
    const char* def = "";
    switch (which) {
        case WEFT_CI_DATE_SEPARATOR: key = "sDate", def = "/"; break;
        case WEFT_CI_TIME_SEPARATOR: key = "sTime", def = ":"; break;
        case WEFT_CI_AM: key = "s1159", def = "AM"; break;
        case WEFT_CI_PM: key = "s2359", def = "PM"; break;
        case WEFT_CI_DECIMAL: key = "sDecimal", def = "."; break;
        default: break;
    }
    if (!buffer || size <= 0) return 0;
    // An unknown code leaves an empty text, so a caller that ignores the result still has a valid
    // string.
    if (!key) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<int>(GetProfileString("intl", key, def, buffer, static_cast<DWORD>(size)));
}

int WeftDateTimeToString(const WeftDateTime* when, const char* format, char* buffer, int size) {
    if (!when || !format || !buffer || size <= 0) return 0;
    char sep[8];
    WeftGetCIString(WEFT_CI_DATE_SEPARATOR, sep, sizeof sep);
    std::string out;
    for (const char* p = format; *p;) {
        // The four-letter year must be tested first, or "yy" would match its first half and write
        // the short year twice.
        if (std::strncmp(p, "yyyy", 4) == 0) {
            out += std::to_string(when->year);
            p += 4;
        } else if (std::strncmp(p, "yy", 2) == 0) {
            char two[8];
            // The second remainder keeps a negative year within 0 to 99: -1 gives 99.
            std::snprintf(two, sizeof two, "%02d", ((when->year % 100) + 100) % 100);
            out += two;
            p += 2;
        } else {
            // Month and day are written without a leading zero, and D stands for the country's
            // date separator. 7 March 1996 with "MDdDyy" gives "3/7/96" with the default
            // separator.
            switch (*p) {
                case 'M': out += std::to_string(when->month); break;
                case 'd': out += std::to_string(when->day); break;
                case 'D': out += sep; break;
                default: out += *p; break;
            }
            ++p;
        }
    }
    CopyCut(out, buffer, size);
    return static_cast<int>(std::strlen(buffer));
}

int WeftGetTimeString(const WeftDateTime* when, char* buffer, int size) {
    if (!when || !buffer || size <= 0) return 0;
    char sep[8], suffix[16];
    WeftGetCIString(WEFT_CI_TIME_SEPARATOR, sep, sizeof sep);
    char text[64];
    if (WeftGetCIInt(WEFT_CI_CLOCK) == 0) {
        // Hours 0 and 12 both show as 12, and 13 shows as 1, so five past midnight reads "12:05
        // AM" with the default settings.
        int hour = when->hour % 12 == 0 ? 12 : when->hour % 12;
        WeftGetCIString(when->hour < 12 ? WEFT_CI_AM : WEFT_CI_PM, suffix, sizeof suffix);
        // The space is written only if there is a suffix, so an empty AM or PM setting leaves no
        // trailing blank.
        std::snprintf(text, sizeof text, "%d%s%02d%s%s", hour, sep, when->minute, suffix[0] ? " " : "", suffix);
    } else {
        // The 24-hour form pads the hour to two digits and has no suffix: 1:35 becomes "01:35".
        std::snprintf(text, sizeof text, "%02d%s%02d", when->hour, sep, when->minute);
    }
    CopyCut(text, buffer, size);
    return static_cast<int>(std::strlen(buffer));
}
