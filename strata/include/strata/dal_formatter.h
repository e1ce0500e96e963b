#pragma once
// Value formatters: turn a field value into the text shown to the user, each
// through one of bedrock's formatting objects. A copy shares the other's
// object, which lives while any formatter holds it.
#include <memory>

#include "mfc/cstring.h"
#include "outside/bedrock/sort_keys.h"
#include "outside/vault/vault_value.h"

class CDalValueFormatter {
public:
    CDalValueFormatter() = default;
    CDalValueFormatter(const CDalValueFormatter&) = default;
    // Copies nothing.
    CDalValueFormatter& operator=(const CDalValueFormatter&) { return *this; }
    virtual ~CDalValueFormatter() = default;

    virtual BOOL Convert(const CVaultValue& value, CString& out) = 0;
    // The formatting object; null in the root.
    virtual CBedrockSortKey* GetFormatter() const { return nullptr; }
};

// Texts laid out by a format text (a picture, see bedrock's README).
class CDalTextFormatter : public CDalValueFormatter {
public:
    explicit CDalTextFormatter(const char* formatText);
    CDalTextFormatter(const CDalTextFormatter&) = default;
    CDalTextFormatter& operator=(const CDalTextFormatter&) = default;
    ~CDalTextFormatter() override = default;

    // FALSE without an object or with an empty format text; else the laid-out
    // text of the value's text, TRUE.
    BOOL Convert(const CVaultValue& value, CString& out) override;
    BOOL ConvertCode(int code, CString& out);
    CBedrockSortKey* GetFormatter() const override { return m_pKey.get(); }

private:
    std::shared_ptr<CBedrockSortKeyC> m_pKey;
};

// The base of the formatters that hold an object of their own kind.
class CDalOwnedFormatter : public CDalValueFormatter {
public:
    CDalOwnedFormatter() = default;
    CDalOwnedFormatter(const CDalOwnedFormatter&) = default;
    CDalOwnedFormatter& operator=(const CDalOwnedFormatter&) = default;
    ~CDalOwnedFormatter() override = default;

    CBedrockSortKey* GetFormatter() const override { return m_pKey.get(); }

protected:
    std::shared_ptr<CBedrockSortKey> m_pKey;
};

// Dates in a style of bedrock's date object.
class CDalDateFormatter : public CDalOwnedFormatter {
public:
    explicit CDalDateFormatter(int style);
    BOOL Convert(const CVaultValue& value, CString& out) override;
    BOOL FormatDate(const CBedrockDateTime& date, CString& out);
    // The text read as a date: "yyyymmdd", optionally followed by
    // "hhmm" or "hhmmss".
    BOOL FormatDateText(const char* text, CString& out);
};

// Dates with the end of a span, in a style.
class CDalDateRangeFormatter : public CDalOwnedFormatter {
public:
    explicit CDalDateRangeFormatter(int style);
    BOOL Convert(const CVaultValue& value, CString& out) override;
    // minutes: the span to the end (0: the start alone).
    BOOL FormatDate(const CBedrockDateTime& date, CString& out, int minutes);
    BOOL FormatDateText(const char* text, CString& out, int minutes);
};

// Numbers through a number format text.
class CDalNumberFormatter : public CDalOwnedFormatter {
public:
    explicit CDalNumberFormatter(const char* formatText);
    BOOL Convert(const CVaultValue& value, CString& out) override;
    BOOL FormatLong(LONG value, CString& out);
    BOOL FormatDouble(double value, CString& out);
    BOOL ParseNumber(const char* text, CString& out);
    BOOL FormatNumberWidth(const char* text, CString& out, int width);
};

// Numbers in a style of bedrock's number object.
class CDalNumberFormatter2 : public CDalOwnedFormatter {
public:
    explicit CDalNumberFormatter2(int style);
    BOOL Convert(const CVaultValue& value, CString& out) override;
    BOOL FormatLong(LONG value, CString& out);
    BOOL FormatDouble(double value, CString& out);
    BOOL ParseNumber(const char* text, CString& out);
    BOOL FormatNumberWidth(const char* text, CString& out, int width);
};

// A date read from "yyyymmdd[hhmm[ss]]"; the empty value when the text does
// not start with eight digits.
CBedrockDateTime DalParseDateText(const char* text);
