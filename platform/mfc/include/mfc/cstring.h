#pragma once
// The framework string: a run of single-byte Windows-1252 characters with a
// terminating zero, copied by value. Comparisons are by unsigned byte value;
// upper- and lower-casing follow the Windows-1252 letters.
#include <cstdarg>
#include <string>
#include <string_view>

#include "mfc/afx_types.h"

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char* text);  // null gives an empty string
    CString(const unsigned char* text);
    CString(const char* text, int length);  // exactly `length` bytes (stops at none)
    CString(char ch, int repeat = 1);
    explicit CString(const std::string& text) : s_(text) {}
    explicit CString(std::string_view text) : s_(text) {}

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);
    CString& operator=(const unsigned char* text);
    CString& operator=(char ch);

    int GetLength() const { return static_cast<int>(s_.size()); }
    BOOL IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }

    char GetAt(int index) const { return s_.at(static_cast<size_t>(index)); }
    char operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char ch) { s_.at(static_cast<size_t>(index)) = ch; }
    operator const char*() const { return s_.c_str(); }
    const char* GetString() const { return s_.c_str(); }

    // Standard-library views for code inside modules.
    const std::string& str() const { return s_; }
    std::string_view view() const { return s_; }

    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, const char* b);
    friend CString operator+(const char* a, const CString& b);
    friend CString operator+(const CString& a, char b);
    friend CString operator+(char a, const CString& b);

    // <0, 0, >0 by unsigned bytes; NoCase folds Windows-1252 letters first.
    int Compare(const char* text) const;
    int CompareNoCase(const char* text) const;

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* set) const;
    CString SpanExcluding(const char* set) const;

    void MakeUpper();
    void MakeLower();
    void MakeReverse();

    // Without an argument white space (space, tab, CR, LF, VT, FF) is removed.
    void TrimLeft();
    void TrimLeft(char ch);
    void TrimLeft(const char* set);
    void TrimRight();
    void TrimRight(char ch);
    void TrimRight(const char* set);
    void Trim() {
        TrimRight();
        TrimLeft();
    }

    // Positions from 0; -1 when absent.
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* set) const;

    int Replace(char from, char to);
    int Replace(const char* from, const char* to);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    // printf formatting; the UINT form formats the string resource `formatId`.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Format(UINT formatId, ...);
    void FormatV(const char* format, va_list args);

    // Loads string `id` from the current resource module; FALSE (and empty) when absent.
    BOOL LoadString(UINT id);

    // Writable storage for at least minLength characters plus a zero; the
    // string's length is settled by ReleaseBuffer (-1: up to the first zero).
    char* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);
    char* GetBufferSetLength(int newLength);
    void FreeExtra() { s_.shrink_to_fit(); }

private:
    std::string s_;
};

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
bool operator==(const char* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const char* b);
bool operator!=(const char* a, const CString& b);
bool operator<(const CString& a, const CString& b);
bool operator<(const CString& a, const char* b);
bool operator<(const char* a, const CString& b);
bool operator>(const CString& a, const CString& b);
bool operator>(const CString& a, const char* b);
bool operator>(const char* a, const CString& b);
bool operator<=(const CString& a, const CString& b);
bool operator<=(const CString& a, const char* b);
bool operator<=(const char* a, const CString& b);
bool operator>=(const CString& a, const CString& b);
bool operator>=(const CString& a, const char* b);
bool operator>=(const char* a, const CString& b);

namespace mfc {
// Windows-1252 letter case of one byte.
unsigned char UpperChar(unsigned char ch);
unsigned char LowerChar(unsigned char ch);
}  // namespace mfc
