#pragma once
// A VARIANT that frees what it holds, and the id transfer through 13-byte
// arrays. Ids never travel as texts: a BSTR would send bytes above 0x7F
// through a code-page conversion.
#include <cstddef>
#include <string>

#include "ole/oleauto.h"

// An id: 12 characters and a zero. The blank id is 12 spaces.
inline constexpr size_t WPD_ID_SIZE = 13;
inline constexpr const char WPD_BLANK_ID[WPD_ID_SIZE] = "            ";

class CVariantHelper {
public:
    CVariantHelper();
    explicit CVariantHelper(const char* text);
    explicit CVariantHelper(const std::string& text);
    ~CVariantHelper();
    CVariantHelper(const CVariantHelper&) = delete;
    CVariantHelper& operator=(const CVariantHelper&) = delete;

    VARIANT* Get() { return &m_var; }
    const VARIANT* Get() const { return &m_var; }
    // Without ownership the value is left to someone else: clearing only
    // forgets it.
    void SetOwned(bool owned) { m_bOwned = owned; }
    bool IsOwned() const { return m_bOwned; }

    void Clear();
    // The value converted to text (in place); empty when it does not convert.
    std::string GetString();
    // The BSTR after conversion in place; null when the value does not convert.
    BSTR GetBSTR();
    // A null text clears the value.
    void SetString(const char* text);
    void SetString(const std::string& text) { SetString(text.c_str()); }

    bool IsArray() const { return (m_var.vt & VT_ARRAY) != 0; }
    bool CreateArray(VARTYPE vt, LONG lower, LONG upper);
    bool CreateByteArray(LONG count) { return CreateArray(VT_UI1, 0, count - 1); }
    LONG GetLowerBound(UINT dim = 1) const;
    LONG GetUpperBound(UINT dim = 1) const;
    LONG GetElementCount(UINT dim = 1) const;
    void* AccessData();
    void UnaccessData();
    // Copies min(count, elements) bytes into the array; answers how many.
    LONG PutBytes(const void* source, LONG count);
    bool ChangeType(VARTYPE vt);

private:
    SAFEARRAY* Array() const;

    VARIANT m_var;
    bool m_bOwned = true;
};

// Copies the id out of a one-dimensional byte array of exactly 13 elements
// (its last byte made a zero) and answers true; any other value gives the
// blank id and false.
bool GetIdFromVariant(char id[WPD_ID_SIZE], const VARIANT& value);
// Makes the value a 13-element byte array unless it is one already, then
// copies the 13 bytes of the id into it.
void PutIdInVariant(const char id[WPD_ID_SIZE], CVariantHelper& value);
