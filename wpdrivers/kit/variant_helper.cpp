// The owning VARIANT wrapper and the id arrays.
#include "wpkit/variant_helper.h"

#include <algorithm>
#include <cstring>

// Wraps one VARIANT with a flag that says whether its contents are freed here, and moves 13-byte
// ids in and out of byte arrays. New contents go through Clear first, except where an owned text
// is reallocated in place. Reading text goes through ChangeType, so a read can change the stored
// type. The bounds and data methods find their array through Array, and AccessData must be paired
// with UnaccessData before that array can be freed.
CVariantHelper::CVariantHelper() { VariantInit(&m_var); }

CVariantHelper::CVariantHelper(const char* text) : CVariantHelper() { SetString(text); }

CVariantHelper::CVariantHelper(const std::string& text) : CVariantHelper() { SetString(text.c_str()); }

CVariantHelper::~CVariantHelper() { Clear(); }

void CVariantHelper::Clear() {
    // A locked array cannot be freed; it is then forgotten rather than kept
    // half-cleared.
    if (m_bOwned) (void)VariantClear(&m_var);
    // Resets the type in both cases: after a failed clear and for a value that is not owned, whose
    // contents stay with their owner.
    VariantInit(&m_var);
}

std::string CVariantHelper::GetString() {
    BSTR text = GetBSTR();  // null both for no text and for a value without one
    return text == nullptr ? std::string() : ole::ToAnsi(text);
}

// Converts the value itself, so a number is a VT_BSTR afterwards. The pointer still belongs to the
// wrapper and must not be freed by the caller.
BSTR CVariantHelper::GetBSTR() {
    if (!ChangeType(VT_BSTR)) return nullptr;
    return m_var.bstrVal;
}

void CVariantHelper::SetString(const char* text) {
    if (text == nullptr) {
        Clear();
        return;
    }
    BSTR fresh = ole::AllocAnsi(text);
    if (m_var.vt == VT_BSTR && m_bOwned) {
        // Copies fresh into the existing string, so the temporary is freed. If that fails, fresh
        // itself becomes the value below.
        if (SysReAllocString(&m_var.bstrVal, fresh)) {
            SysFreeString(fresh);
            return;
        }
    }
    Clear();
    m_var.vt = VT_BSTR;
    m_var.bstrVal = fresh;
    m_bOwned = true;
}

bool CVariantHelper::CreateArray(VARTYPE vt, LONG lower, LONG upper) {
    Clear();
    // An upper bound one below the lower is the valid empty array: 0 to -1 gives 0 elements. The
    // old value is already gone when this fails.
    if (upper < lower - 1) return false;
    SAFEARRAY* array = SafeArrayCreateVector(vt, lower, static_cast<ULONG>(upper - lower + 1));
    if (array == nullptr) return false;
    m_var.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    m_var.parray = array;
    m_bOwned = true;
    return true;
}

SAFEARRAY* CVariantHelper::Array() const {
    if (!IsArray()) return nullptr;
    return (m_var.vt & VT_BYREF) ? *m_var.pparray : m_var.parray;
}

LONG CVariantHelper::GetLowerBound(UINT dim) const {
    LONG bound = 0;
    SAFEARRAY* array = Array();
    if (array == nullptr || FAILED(SafeArrayGetLBound(array, dim, &bound))) return 0;
    return bound;
}

LONG CVariantHelper::GetUpperBound(UINT dim) const {
    LONG bound = 0;
    SAFEARRAY* array = Array();
    if (array == nullptr || FAILED(SafeArrayGetUBound(array, dim, &bound))) return 0;
    return bound;
}

LONG CVariantHelper::GetElementCount(UINT dim) const {
    SAFEARRAY* array = Array();
    LONG lower = 0;
    LONG upper = 0;
    if (array == nullptr || FAILED(SafeArrayGetLBound(array, dim, &lower)) ||
        FAILED(SafeArrayGetUBound(array, dim, &upper))) {
        return 0;
    }
    return upper - lower + 1;
}

void* CVariantHelper::AccessData() {
    SAFEARRAY* array = Array();
    void* data = nullptr;
    if (array == nullptr || FAILED(SafeArrayAccessData(array, &data))) return nullptr;
    return data;
}

void CVariantHelper::UnaccessData() {
    SAFEARRAY* array = Array();
    if (array != nullptr) (void)SafeArrayUnaccessData(array);  // only fails when not accessed
}

LONG CVariantHelper::PutBytes(const void* source, LONG count) {
    // The smaller count wins: 8 bytes into 5 elements copy 5, and a value without an array copies
    // none.
    const LONG n = std::min(count, GetElementCount());
    if (n <= 0) return 0;
    void* data = AccessData();
    if (data == nullptr) return 0;
    std::memcpy(data, source, static_cast<size_t>(n));
    UnaccessData();
    return n;
}

bool CVariantHelper::ChangeType(VARTYPE vt) {
    if (m_var.vt == vt) return true;
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, &m_var, 0, vt))) return false;
    // The old value may go only now, since the conversion read from it. A failed conversion
    // returns earlier and leaves it unchanged.
    Clear();
    m_var = converted;
    m_bOwned = true;
    return true;
}

namespace {

// The array a value holds, looking through references.
SAFEARRAY* ByteArrayOf(const VARIANT& value) {
    const VARIANT* v = &value;
    if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal != nullptr) v = v->pvarVal;
    if (v->vt == (VT_ARRAY | VT_UI1)) return v->parray;
    if (v->vt == (VT_ARRAY | VT_UI1 | VT_BYREF) && v->pparray != nullptr) return *v->pparray;
    return nullptr;
}

}  // namespace

bool GetIdFromVariant(char id[WPD_ID_SIZE], const VARIANT& value) {
    SAFEARRAY* array = ByteArrayOf(value);
    LONG lower = 0;
    LONG upper = -1;
    void* data = nullptr;
    // The lock is taken last, so a rejected array is never left locked.
    if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper - lower + 1 != static_cast<LONG>(WPD_ID_SIZE) ||
        FAILED(SafeArrayAccessData(array, &data))) {
        std::memcpy(id, WPD_BLANK_ID, WPD_ID_SIZE);
        return false;
    }
    std::memcpy(id, data, WPD_ID_SIZE);
    (void)SafeArrayUnaccessData(array);  // accessed just above
    // The last byte always ends the text: 13 letters A to M come back as A to L.
    id[WPD_ID_SIZE - 1] = '\0';
    return true;
}

void PutIdInVariant(const char id[WPD_ID_SIZE], CVariantHelper& value) {
    const VARIANT& v = *value.Get();
    // An array held by reference does not fit and is replaced. The lower bound is not compared, so
    // one running from 1 to 13 is reused.
    const bool fits = v.vt == (VT_ARRAY | VT_UI1) && SafeArrayGetDim(v.parray) == 1 &&
                      value.GetElementCount() == static_cast<LONG>(WPD_ID_SIZE);
    if (!fits && !value.CreateByteArray(static_cast<LONG>(WPD_ID_SIZE))) return;
    (void)value.PutBytes(id, static_cast<LONG>(WPD_ID_SIZE));  // 13 elements, so all 13 bytes
}
