/*
 * Keeps the framework string as plain bytes in one std::string, s_, and wraps it with int lengths
 * and positions, where -1 means not found. Null text pointers count as empty text, and positions
 * or counts outside the text are clamped instead of failing. Left, Right and the Span methods cut
 * their piece through Mid. Case changes and CompareNoCase share the Windows-1252 mapping at the
 * top, and both Format overloads end in FormatV. GetBuffer hands out s_ itself for writing, and
 * ReleaseBuffer must follow to set the real length again.
 */
#include "mfc/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mfc/resource.h"

namespace mfc {

// Windows-1252: a-z, the accented small letters 0xE0-0xFE except the division
// sign 0xF7, and the pairs s/z/oe caron and y diaeresis.
unsigned char UpperChar(unsigned char c) {
    // Capitals lie 0x20 below their small letters here, so 'a' (0x61) becomes 'A' (0x41).
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
        case 0x9A: return 0x8A;
        case 0x9C: return 0x8C;
        case 0x9E: return 0x8E;
        case 0xFF: return 0x9F;
        default: return c;
    }
}

// Exact inverse of UpperChar. The multiplication sign 0xD7 sits among the capitals and is left
// alone, and sharp s (0xDF) lies just past the range, so it stays too. UpperChar and LowerChar
// must be changed together, or a text would not survive going up and down.
unsigned char LowerChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    switch (c) {
        case 0x8A: return 0x9A;
        case 0x8C: return 0x9C;
        case 0x8E: return 0x9E;
        case 0x9F: return 0xFF;
        default: return c;
    }
}

}  // namespace mfc

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Orders by unsigned byte value, as memcmp does, so 0xE9 comes after 'a' even where char is
// signed. When the shared part is equal the shorter text is smaller: "ab" against "abc" gives -1.
// The result is exactly -1, 0 or 1.
int CompareBytes(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    // An empty view may hold a null pointer, which memcmp must not be given even for zero bytes.
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// A string_view must not be built from a null pointer, so null becomes the empty view here, once
// for all its callers.
std::string_view View(const char* s) { return s ? std::string_view(s) : std::string_view(); }

}  // namespace

CString::CString(const char* text) : s_(text ? text : "") {}
CString::CString(const unsigned char* text) : CString(reinterpret_cast<const char*>(text)) {}
// Copies exactly length bytes without looking for a terminator, so the source must hold that many,
// and zero bytes among them are kept. A null text or a length of zero or less leaves the string
// empty.
CString::CString(const char* text, int length) {
    if (text && length > 0) s_.assign(text, static_cast<size_t>(length));
}
CString::CString(char ch, int repeat) {
    if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(const char* text) {
    s_ = text ? text : "";
    return *this;
}
CString& CString::operator=(const unsigned char* text) { return *this = reinterpret_cast<const char*>(text); }
CString& CString::operator=(char ch) {
    s_.assign(1, ch);
    return *this;
}

CString& CString::operator+=(const CString& other) {
    s_ += other.s_;
    return *this;
}
CString& CString::operator+=(const char* text) {
    if (text) s_ += text;
    return *this;
}
CString& CString::operator+=(char ch) {
    s_ += ch;
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, const char* b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const char* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, char b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(char a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

int CString::Compare(const char* text) const { return CompareBytes(s_, View(text)); }

// Folds to small letters, which decides where the signs between 'Z' and 'a' sort: '_' (0x5F) comes
// before "A", because 'A' is compared as 0x61. The order therefore differs from Compare, and a
// sorted list must stay with one of the two.
int CString::CompareNoCase(const char* text) const {
    std::string_view b = View(text);
    size_t n = std::min(s_.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = mfc::LowerChar(static_cast<unsigned char>(s_[i]));
        unsigned char y = mfc::LowerChar(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (s_.size() == b.size()) return 0;
    return s_.size() < b.size() ? -1 : 1;
}

// A start past the end makes the count negative, for example 6 - 9 = -3, and the two-argument form
// turns that into an empty piece.
CString CString::Mid(int first) const { return Mid(first, GetLength() - std::max(first, 0)); }

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    int len = GetLength();
    if (first >= len || count == 0) return CString();
    // Comparing against len - first avoids the sum first + count, which could overflow for a huge
    // count. Mid(4, 99) of six characters takes min(99, 2) = 2.
    count = std::min(count, len - first);
    return CString(std::string_view(s_).substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    int len = GetLength();
    if (count >= len) return *this;
    return Mid(len - count, count);
}

// The length of the leading run of characters from set. A null or empty set matches nothing, so
// position 0 is already outside it and the result is empty; npos means the whole text belongs to
// the set.
CString CString::SpanIncluding(const char* set) const {
    size_t n = s_.find_first_not_of(set ? set : "");
    return Left(n == std::string::npos ? GetLength() : static_cast<int>(n));
}

// The counterpart of SpanIncluding: it stops at the first character from set. With a null or empty
// set nothing can stop it, so the whole text comes back.
CString CString::SpanExcluding(const char* set) const {
    size_t n = set && *set ? s_.find_first_of(set) : std::string::npos;
    return Left(n == std::string::npos ? GetLength() : static_cast<int>(n));
}

void CString::MakeUpper() {
    for (char& c : s_) c = static_cast<char>(mfc::UpperChar(static_cast<unsigned char>(c)));
}
void CString::MakeLower() {
    for (char& c : s_) c = static_cast<char>(mfc::LowerChar(static_cast<unsigned char>(c)));
}
void CString::MakeReverse() { std::reverse(s_.begin(), s_.end()); }

void CString::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && IsWhite(s_[i])) ++i;
    s_.erase(0, i);
}
void CString::TrimLeft(char ch) {
    size_t i = 0;
    while (i < s_.size() && s_[i] == ch) ++i;
    s_.erase(0, i);
}
void CString::TrimLeft(const char* set) {
    size_t i = s_.find_first_not_of(set ? set : "");
    // npos means that no character outside the set was found, so everything goes. An empty set
    // gives index 0 and removes nothing.
    s_.erase(0, i == std::string::npos ? s_.size() : i);
}
void CString::TrimRight() {
    size_t n = s_.size();
    while (n > 0 && IsWhite(s_[n - 1])) --n;
    s_.resize(n);
}
void CString::TrimRight(char ch) {
    size_t n = s_.size();
    while (n > 0 && s_[n - 1] == ch) --n;
    s_.resize(n);
}
void CString::TrimRight(const char* set) {
    size_t i = s_.find_last_not_of(set ? set : "");
    // i is the last character to keep, hence i + 1: "120" trimmed of "02" finds '1' at 0 and keeps
    // one character.
    s_.resize(i == std::string::npos ? 0 : i + 1);
}

int CString::Find(char ch, int start) const {
    if (start < 0) start = 0;
    size_t i = s_.find(ch, static_cast<size_t>(start));
    return i == std::string::npos ? -1 : static_cast<int>(i);
}
int CString::Find(const char* sub, int start) const {
    if (start < 0) start = 0;
    // A start equal to the length is still allowed, because an empty sub is found there; a null or
    // empty sub is found right at start.
    if (static_cast<size_t>(start) > s_.size()) return -1;
    size_t i = s_.find(View(sub), static_cast<size_t>(start));
    return i == std::string::npos ? -1 : static_cast<int>(i);
}
int CString::ReverseFind(char ch) const {
    size_t i = s_.rfind(ch);
    return i == std::string::npos ? -1 : static_cast<int>(i);
}
int CString::FindOneOf(const char* set) const {
    if (!set || !*set) return -1;
    size_t i = s_.find_first_of(set);
    return i == std::string::npos ? -1 : static_cast<int>(i);
}

int CString::Replace(char from, char to) {
    int n = 0;
    for (char& c : s_)
        if (c == from) {
            c = to;
            ++n;
        }
    return n;
}
// Builds the result in a second string and goes on searching behind each hit in the old text, so
// replacement text is never searched again and replacing "a" by "aa" ends. A null to deletes the
// hits. Since s_ stays unchanged until the swap, from and to may point into this same string.
int CString::Replace(const char* from, const char* to) {
    std::string_view f = View(from), t = View(to);
    if (f.empty()) return 0;
    int n = 0;
    std::string out;
    size_t i = 0;
    for (size_t hit; (hit = s_.find(f, i)) != std::string::npos; i = hit + f.size(), ++n) {
        out.append(s_, i, hit - i);
        out.append(t);
    }
    // Without a hit the text is left as it is; otherwise the rest behind the last hit still has to
    // be copied.
    if (n) {
        out.append(s_, i, std::string::npos);
        s_.swap(out);
    }
    return n;
}
int CString::Remove(char ch) {
    size_t before = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(before - s_.size());
}
int CString::Insert(int index, char ch) {
    // Any index is accepted: a negative one inserts at the front and one past the end appends.
    index = std::clamp(index, 0, GetLength());
    s_.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}
int CString::Insert(int index, const char* text) {
    index = std::clamp(index, 0, GetLength());
    s_.insert(static_cast<size_t>(index), View(text));
    return GetLength();
}
int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    // A count reaching past the end is cut by erase itself, so only the start needs checking.
    if (count > 0 && index < GetLength()) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

// Formats in two passes, one to measure and one to write. The first pass uses up its argument
// list, so it runs on a copy and args is still fresh for the second. The result goes to a separate
// buffer, which lets an argument point at this string's own text. A null format or a formatting
// error leaves the string empty.
void CString::FormatV(const char* format, va_list args) {
    if (!format) {
        s_.clear();
        return;
    }
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        s_.clear();
        return;
    }
    // n does not count the terminator that vsnprintf writes, hence one byte more.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    s_.assign(buf.data(), static_cast<size_t>(n));
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// Takes the format from the string resources. If the id cannot be loaded the format is empty, and
// so is the result.
void CString::Format(UINT formatId, ...) {
    CString format;
    format.LoadString(formatId);
    va_list args;
    va_start(args, formatId);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    FormatV(format, args);
#pragma GCC diagnostic pop
    va_end(args);
}

BOOL CString::LoadString(UINT id) {
    // Texts are short; grow once for a long one.
    for (int size = 256; size <= 65536; size *= 16) {
        std::vector<char> buf(static_cast<size_t>(size));
        int n = ::LoadString(AfxGetResourceHandle(), id, buf.data(), size);
        if (n <= 0) {
            s_.clear();
            return FALSE;
        }
        // A result that fills the buffer, such as 255 characters in 256 bytes, may have been cut,
        // so the next size is tried. At the largest size the text is taken as it came.
        if (n < size - 1 || size == 65536) {
            s_.assign(buf.data(), static_cast<size_t>(n));
            return TRUE;
        }
    }
    return FALSE;
}

// Grows the text with zero bytes to at least minLength and never shrinks it. Until ReleaseBuffer
// is called, GetLength reports the grown size. The pointer is good only until the string is next
// changed in size.
char* CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength));
    return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
    // A negative length asks for the text up to its first zero byte; a larger length than the
    // buffer has is cut to it, so releasing never grows the string.
    if (newLength < 0) newLength = static_cast<int>(std::strlen(s_.c_str()));
    s_.resize(std::min(static_cast<size_t>(newLength), s_.size()));
}

char* CString::GetBufferSetLength(int newLength) {
    s_.resize(static_cast<size_t>(std::max(newLength, 0)));
    return s_.data();
}

bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
// A null pointer compares equal to an empty string.
bool operator==(const CString& a, const char* b) { return a.view() == View(b); }
bool operator==(const char* a, const CString& b) { return View(a) == b.view(); }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
bool operator<(const CString& a, const char* b) { return a.Compare(b) < 0; }
// With the plain pointer on the left the comparison is turned round, so a < b is answered as b >
// a.
bool operator<(const char* a, const CString& b) { return b.Compare(a) > 0; }
bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
bool operator>(const CString& a, const char* b) { return a.Compare(b) > 0; }
bool operator>(const char* a, const CString& b) { return b.Compare(a) < 0; }
bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
bool operator<=(const CString& a, const char* b) { return a.Compare(b) <= 0; }
bool operator<=(const char* a, const CString& b) { return b.Compare(a) >= 0; }
bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
bool operator>=(const CString& a, const char* b) { return a.Compare(b) >= 0; }
bool operator>=(const char* a, const CString& b) { return b.Compare(a) <= 0; }
