#pragma once
// bedrock's formatting objects: each turns a stored value into the text shown
// to the user. A is a number in one of a few styles, B a date in a style, C a
// text laid out by a picture, D a number laid out by a number format text, E a
// date with the end of a span. Each kind answers the operations of its own
// kind; the others leave the output as it was. The forms are written down in
// outside/bedrock/README.md.
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"

class CBedrockSortKey {
public:
    CBedrockSortKey() = default;
    CBedrockSortKey(const CBedrockSortKey&) = default;
    CBedrockSortKey& operator=(const CBedrockSortKey&) = default;
    virtual ~CBedrockSortKey() = default;

    // The format text the object works with (a picture or a number format).
    virtual void SetParameters(const char* text);
    const CString& GetParameters() const { return m_strParameters; }

    // Texts (C): the text laid out by the picture.
    virtual void GetText(const char* text, CString& out) const;
    // Dates (B, E): the date, and its time unless flags has bit 0.
    virtual void FormatDateTime(const CBedrockDateTime& value, CString& out, int flags) const;
    // Dates (E): the start, then " - " and the end `minutes` later (the end's
    // time alone when it falls on the same day); times only with withTime.
    virtual void FormatDateTimeRange(const CBedrockDateTime& value, CString& out, int minutes, int withTime) const;
    // Numbers (A, D): the number a stored text holds, laid out.
    virtual void FormatNumber(const char* text, CString& out) const;
    virtual void FormatLong(LONG value, CString& out) const;
    virtual void FormatDouble(double value, CString& out) const;
    // The stored form of a shown number: sign, digits and the point, nothing else.
    virtual void ParseNumber(const char* text, CString& out) const;
    // As FormatNumber, padded with blanks on the left to at least width characters.
    virtual void FormatNumberWidth(const char* text, CString& out, int width) const;

protected:
    CString m_strParameters;
};

// Numbers in a style: 0 "#,##0", 1 "$#,##0.00", 2 "0"; another style is 0.
class CBedrockSortKeyA : public CBedrockSortKey {
public:
    void Init(int style);
    void FormatNumber(const char* text, CString& out) const override;
    void FormatLong(LONG value, CString& out) const override;
    void FormatDouble(double value, CString& out) const override;
    void ParseNumber(const char* text, CString& out) const override;
    void FormatNumberWidth(const char* text, CString& out, int width) const override;

protected:
    int m_nStyle = 0;
};

// Dates in a style: 0 "1/5/2026", 1 "Monday, January 5, 2026", 2 "2026-01-05",
// 3 "Jan 5, 2026"; another style is 0. A time follows as " 9:05 AM".
class CBedrockSortKeyB : public CBedrockSortKey {
public:
    void Init(int style);
    void FormatDateTime(const CBedrockDateTime& value, CString& out, int flags) const override;

protected:
    int m_nStyle = 0;
};

// Texts through a picture (the parameters): "#" takes a digit, "&" a letter,
// "@" any character, "\\" makes the next character literal, others are
// literals; a leading ">", "<" or "^" sets the case mode for the whole text. caseMode 0 leaves letters, 1 upper
// case, 2 lower case, 3 initial capitals; fill 0 ends the text at the first
// placeholder the value cannot fill, another fills it with that character;
// skipUnfit 1 passes over value characters a placeholder does not take (0 ends
// the layout there); the result is cut at maxLength characters.
class CBedrockSortKeyC : public CBedrockSortKey {
public:
    CBedrockSortKeyC(int caseMode, int fill, int skipUnfit, int maxLength);
    void GetText(const char* text, CString& out) const override;

private:
    int m_nCaseMode;
    int m_nFill;
    int m_nSkipUnfit;
    int m_nMaxLength;
};

// Numbers through a number format text (see BedrockGetNumberFormat).
class CBedrockSortKeyD : public CBedrockSortKey {
public:
    void Init(const char* formatText) { SetParameters(formatText); }
    void FormatNumber(const char* text, CString& out) const override;
    void FormatLong(LONG value, CString& out) const override;
    void FormatDouble(double value, CString& out) const override;
    void ParseNumber(const char* text, CString& out) const override;
    void FormatNumberWidth(const char* text, CString& out, int width) const override;
};

// Dates with spans, in the styles of B.
class CBedrockSortKeyE : public CBedrockSortKeyB {
public:
    void FormatDateTimeRange(const CBedrockDateTime& value, CString& out, int minutes, int withTime) const override;
};

// Lays out the number a stored text holds by a number format text: a literal
// prefix, the digit part ('#', '0', ',' for thousands groups, '.' and the
// decimal places) and a literal suffix; rounded half away from zero; a minus
// sign goes before the prefix.
CString BedrockFormatNumberText(const char* number, const char* formatText);
