/*
 * Gives the rest of the program small services for time, phone numbers, kept texts, text
 * conversion, file reading and the kind of system it runs on. The system kind is set from the
 * environment when the library loads, and each change of it also switches how timer callbacks are
 * delivered. A phone number is stored as one text; its parts are split from that text on every
 * request, and setting parts joins them back into it. Most text helpers accept null, while the
 * file reader reports failure through its result and the last error.
 */
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clock/clock.h"
#include "outside/bedrock/bedrock.h"
#include "win32/timers.h"

namespace {

// Only 1 to 3 are known, so 0, -4 and 7 all become 1. The range is checked on the long, before the
// cast could cut a large value down into it.
int KnownKind(long kind) { return kind >= 1 && kind <= 3 ? static_cast<int>(kind) : 1; }

// A system of kind 1 runs timer callbacks only when the program polls for them.
int Applied(int kind) {
    // The kind is handed back unchanged so that the call can stand inside an initializer or an
    // exchange.
    win32::SetTimerDelivery(kind == 1 ? win32::TimerDelivery::Polled : win32::TimerDelivery::Thread);
    return kind;
}

// The whole text must be a number: "2" gives 2, while "2x" and "9" give 1.
int KindFromEnvironment() {
    const char* text = std::getenv("COMPANION_SYSTEM_KIND");
    if (text == nullptr || *text == '\0') return 1;
    char* end = nullptr;
    const long kind = std::strtol(text, &end, 10);
    return *end == '\0' ? KnownKind(kind) : 1;
}

// Read when the library loads, before any timer of a program that uses it is set.
std::atomic<int> g_systemKind{Applied(KindFromEnvironment())};

}  // namespace

// Set to 1 when a scripted cancel falls due in CBedrockProgress::SetPos. Creating another dialog
// does not clear it; whoever starts new work has to.
volatile LONG g_bedrockCancel = 0;

// Stored as four bytes. The casts to LONG here and back to DWORD in the reader keep values above
// 0x7FFFFFFF intact.
CArchive& operator<<(CArchive& ar, const CBedrockTime& time) {
    BYTE bytes[4];
    BedrockPutLong(bytes, static_cast<LONG>(time.GetValue()));
    ar.Write(bytes, 4);
    return ar;
}

CArchive& operator>>(CArchive& ar, CBedrockTime& time) {
    BYTE bytes[4];
    // Throws before the assignment, so a short archive leaves the caller's time as it was.
    if (ar.Read(bytes, 4) != 4) throw CArchiveException(CArchiveException::endOfFile);
    time = CBedrockTime(static_cast<DWORD>(BedrockGetLong(bytes)));
    return ar;
}

// The time is an unsigned 32-bit count of seconds: a clock before 1970 gives 0, one past the range
// gives the largest value.
CBedrockTime BedrockGetCurrentTime() {
    int64_t now = companion::CurrentClock().UnixSeconds();
    if (now < 0) now = 0;
    if (now > 0xFFFFFFFFll) now = 0xFFFFFFFFll;
    return CBedrockTime(static_cast<DWORD>(now));
}

void CBedrockPhone::SetNumber(const char* text) {
    number_ = text;
    number_.TrimRight(' ');
}

CString CBedrockPhone::GetNumber(int) const { return number_; }

namespace {

struct PhoneParts {
    std::string country, area, rest;
};

// One pass from left to right, where each part found moves i on and the remainder is the local
// number. "+44(20)7946-0000" gives country "44", area "20", rest "7946-0000".
PhoneParts SplitPhone(const std::string& text) {
    PhoneParts parts;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    skipBlanks();
    const size_t start = i;
    if (i < text.size() && text[i] == '+') {
        // j looks ahead while i stays put, so a plus sign that starts no country code can be given
        // back whole.
        size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        // "+" must be followed by digits and then a blank or the area code.
        if (j > i + 1 && (j == text.size() || text[j] == ' ' || text[j] == '(')) {
            parts.country = text.substr(i + 1, j - i - 1);
            i = j;
            skipBlanks();
        } else {
            parts.rest = text.substr(start);
            return parts;
        }
    }
    if (i < text.size() && text[i] == '(') {
        // Without a closing parenthesis i does not move, and "(1 2345" stays in the rest.
        const size_t close = text.find(')', i + 1);
        if (close != std::string::npos) {
            parts.area = text.substr(i + 1, close - i - 1);
            i = close + 1;
            skipBlanks();
        }
    }
    parts.rest = text.substr(i);
    return parts;
}

}  // namespace

CString CBedrockPhone::GetCountryCode() const { return CString(SplitPhone(number_.str()).country); }
CString CBedrockPhone::GetAreaCode() const { return CString(SplitPhone(number_.str()).area); }
CString CBedrockPhone::GetLocalNumber() const { return CString(SplitPhone(number_.str()).rest); }

// Null and empty parts are skipped, and the others are joined by one blank. The stored number
// changes only at the end, so the arguments may point into it.
void CBedrockPhone::SetParts(const char* country, const char* area, const char* rest) {
    std::string text;
    auto add = [&](const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += ' ';
        text += part;
    };
    if (country && *country) add(std::string("+") + country);
    if (area && *area) add(std::string("(") + area + ")");
    add(rest ? rest : "");
    SetNumber(text.c_str());
}

// Splitting and joining again gives one uniform spacing: "+44(20)7946-0000" shows as "+44 (20)
// 7946-0000". The stored number stays as entered.
CString CBedrockPhone::GetDisplayText() const {
    const PhoneParts parts = SplitPhone(number_.str());
    CBedrockPhone shown;
    shown.SetParts(parts.country.c_str(), parts.area.c_str(), parts.rest.c_str());
    return shown.number_;
}

// The pointer leads into the stored copy, not to the caller's text, and is good only as long as
// that copy is.
const char* CBedrockPool::Add(const char* text) {
    texts_.emplace_back(text ? text : "");
    return texts_.back().c_str();
}

// Copies exactly length bytes, so the text needs no closing zero.
const char* CBedrockPool::Add(const char* text, int length) {
    if (!text || length <= 0) return Add("");
    texts_.emplace_back(text, static_cast<size_t>(length));
    return texts_.back().c_str();
}

BOOL BedrockLockFileRange(HANDLE file, DWORD offset, DWORD length) {
    return LockFile(file, offset, 0, length, 0) ? TRUE : FALSE;
}

int BedrockGetSystemKind() { return g_systemKind.load(); }

// Answers the kind that was set before. The timer delivery is switched first, then the new kind is
// stored.
int BedrockSetSystemKind(int kind) { return g_systemKind.exchange(Applied(KnownKind(kind))); }

// A negative length means the text ends at its zero. Reading stops at the first byte that is no
// digit: "  -12ab" gives -12, and a text without digits gives 0.
LONG BedrockTextToLong(const char* text, int length) {
    if (!text) return 0;
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    size_t i = 0;
    // A fixed-width field may hold a zero before its end; the text stops there.
    auto at = [&](size_t k) -> char { return k < n ? text[k] : '\0'; };
    while (i < n) {
        char c = at(i);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            ++i;
        else
            break;
    }
    bool negative = false;
    if (at(i) == '+' || at(i) == '-') {
        negative = at(i) == '-';
        ++i;
    }
    int64_t v = 0;
    for (; i < n && at(i) >= '0' && at(i) <= '9'; ++i) {
        v = v * 10 + (at(i) - '0');
        // Holding v at 2147483648 keeps it from overflowing however many digits follow, and still
        // lets -2147483648 through.
        if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;  // clamps below
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<LONG>(v);
}

BOOL BedrockReadFileToBuffer(const char* path, CBedrockBuffer& buffer) {
    buffer.SetLength(0);
    HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    DWORD high = 0;
    // The invalid-size value is also a possible low half of a real size, and only the last error
    // tells them apart, so it is cleared first.
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetFileSize(h, &high);
    if ((size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || high != 0 || size == 0xFFFFFFFFu) {
        DWORD err = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_FILE_TOO_LARGE;
        CloseHandle(h);
        SetLastError(err);
        return FALSE;
    }
    BOOL ok = TRUE;
    if (size > 0) {
        try {
            buffer.SetLength(size);
        } catch (const std::bad_alloc&) {
            CloseHandle(h);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        DWORD done = 0;
        // A single read may return fewer bytes than asked for, so reading goes on until the size
        // is reached or nothing more comes.
        while (done < size) {
            DWORD got = 0;
            if (!ReadFile(h, buffer.GetData() + done, size - done, &got, nullptr)) {
                ok = FALSE;
                break;
            }
            if (got == 0) break;  // the file became shorter while we read
            done += got;
        }
        if (ok) buffer.SetLength(done);
    }
    // Kept before CloseHandle, which may change the last error.
    DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) {
        buffer.SetLength(0);
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

int BedrockSubstitute(CString& text, const char* placeholder, const char* value) {
    if (!placeholder || !*placeholder) return 0;
    std::string in(static_cast<const char*>(text));
    std::string out;
    const size_t n = std::strlen(placeholder);
    int count = 0;
    size_t from = 0;
    // The search goes on behind the placeholder in the input, never in the output, so a value that
    // contains the placeholder is not replaced again. A null value just removes it.
    for (size_t at; (at = in.find(placeholder, from)) != std::string::npos; from = at + n) {
        out.append(in, from, at - from);
        out += value ? value : "";
        ++count;
    }
    out.append(in, from, std::string::npos);
    if (count) text = out.c_str();
    return count;
}

namespace {
// Letters are told by having two cases; the three bytes at the end count even where that test
// misses them.
bool IsWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || c == '\'' || mfc::LowerChar(c) != mfc::UpperChar(c) || c == 0xDF || c == 0xAA ||
           c == 0xBA;
}
}  // namespace

// Only raises first letters and lowers nothing. Apostrophes and digits belong to the word: "o'neil
// 2nd street" becomes "O'neil 2nd Street".
void BedrockMakeInitialCaps(CString& text) {
    std::string s(static_cast<const char*>(text));
    bool start = true;
    for (char& ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (start) ch = static_cast<char>(mfc::UpperChar(c));
        start = !IsWordByte(c);
    }
    text = s.c_str();
}
