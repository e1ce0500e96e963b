// BSTR, VARIANT and SAFEARRAY.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ole/dispatch.h"
#include "ole/oleauto.h"

namespace {

// The byte count sits in the four bytes before the text.
uint32_t* Header(BSTR b) { return reinterpret_cast<uint32_t*>(b) - 1; }

// Every BSTR of this file is made here. One block holds the byte count, the text and a closing
// zero, and the pointer handed out lies just past the count. "Zel" takes 4 + 4 * 2 = 12 bytes and
// has 6 as its count. A null text gives len zero characters, which AsciiBstr and AllocAnsi then
// fill. Null comes back only when malloc fails.
BSTR AllocBytes(const OLECHAR* text, UINT len) {
    auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + (static_cast<size_t>(len) + 1) * 2));
    if (block == nullptr) return nullptr;
    *block = len * 2;
    BSTR b = reinterpret_cast<BSTR>(block + 1);
    if (text) {
        std::memcpy(b, text, static_cast<size_t>(len) * 2);
    } else {
        std::memset(b, 0, static_cast<size_t>(len) * 2);
    }
    // The closing zero is not in the count. It lets the text be read as a zero-terminated string,
    // while the count allows zeros inside.
    b[len] = 0;
    return b;
}

UINT WideLength(LPCOLESTR text) {
    UINT n = 0;
    while (text[n] != 0) ++n;
    return n;
}

BSTR AsciiBstr(const char* text) {
    const UINT n = static_cast<UINT>(std::strlen(text));
    BSTR b = AllocBytes(nullptr, n);
    if (b == nullptr) return nullptr;
    // The step through unsigned char keeps a byte above 0x7F from being extended as a negative
    // number: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (UINT i = 0; i < n; ++i) b[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[i]));
    return b;
}

// The system's number-to-text under US English: 15 significant digits, no
// trailing zeros, an exponent in "E+nn" form outside its range.
std::string R8Text(double d) {
    char buf[40];
    // %G turns to the exponent form below 0.0001 and from 1E+15 up, so 0.00001 gives "1E-05" and
    // 1e20 gives "1E+20". One third is cut to 0.333333333333333. The longest number, such as
    // -1.23456789012346E-308, has 22 characters and fits the buffer.
    std::snprintf(buf, sizeof buf, "%.15G", d);
    return buf;
}

// The gate for all VARIANT functions below. The BYREF bit is set aside, then the whole value is
// compared, so VT_ARRAY passes only together with VT_UI1. A type added here that owns memory also
// needs its case in VariantClear and VariantCopy, or copies would share one pointer and clearing
// would leak it.
bool KnownType(VARTYPE vt) {
    if (vt & VT_BYREF) vt &= static_cast<VARTYPE>(~VT_BYREF);
    switch (vt) {
        case VT_EMPTY:
        case VT_I2:
        case VT_I4:
        case VT_R8:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_BOOL:
        case VT_ARRAY | VT_UI1: return true;
        default: return false;
    }
}

// Makes a fresh BSTR that the caller must free, reading through the pointer for BYREF types. The
// early returns leave *out untouched, so the caller sets it to null beforehand.
HRESULT TextOf(const VARIANT& src, USHORT flags, BSTR* out) {
    VARTYPE vt = src.vt;
    const bool byref = (vt & VT_BYREF) != 0;
    vt &= static_cast<VARTYPE>(~VT_BYREF);
    if (byref && src.byref == nullptr) return E_INVALIDARG;
    char buf[32];
    switch (vt) {
        // An empty value gives a BSTR of length 0, not a null one, because the last line takes
        // null for a failed allocation.
        case VT_EMPTY: *out = AllocBytes(nullptr, 0); break;
        case VT_I2:
            std::snprintf(buf, sizeof buf, "%d", byref ? *src.piVal : src.iVal);
            *out = AsciiBstr(buf);
            break;
        case VT_I4:
            std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(byref ? *src.plVal : src.lVal));
            *out = AsciiBstr(buf);
            break;
        case VT_R8: *out = AsciiBstr(R8Text(byref ? *src.pdblVal : src.dblVal).c_str()); break;
        case VT_BOOL: {
            // Without VARIANT_ALPHABOOL the number itself is printed, so VARIANT_TRUE becomes
            // "-1".
            const VARIANT_BOOL b = byref ? *src.pboolVal : src.boolVal;
            if (flags & VARIANT_ALPHABOOL) {
                *out = AsciiBstr(b ? "True" : "False");
            } else {
                std::snprintf(buf, sizeof buf, "%d", b);
                *out = AsciiBstr(buf);
            }
            break;
        }
        case VT_BSTR: {
            // The length comes from the count, so zeros inside the text survive. A null BSTR has
            // length 0 and becomes an empty text.
            BSTR s = byref ? *src.pbstrVal : src.bstrVal;
            *out = SysAllocStringLen(s, SysStringLen(s));
            break;
        }
        case VT_DISPATCH: {
            IDispatch* d = byref ? *src.ppdispVal : src.pdispVal;
            // The flag forbids asking the object for its value. The nested call below sets it,
            // which also stops a value that is a BYREF object and so passes the plain VT_DISPATCH
            // comparison.
            if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
            if (d == nullptr) return DISP_E_TYPEMISMATCH;
            DISPPARAMS none = {nullptr, nullptr, 0, 0};
            VARIANT value;
            VariantInit(&value);
            HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
            if (FAILED(hr)) return hr;
            // An object whose value is an object again is not followed further.
            hr = value.vt == VT_DISPATCH ? DISP_E_TYPEMISMATCH : TextOf(value, flags | VARIANT_NOVALUEPROP, out);
            (void)VariantClear(&value);  // a value just made clears
            return hr;
        }
        case VT_ARRAY | VT_UI1: return DISP_E_TYPEMISMATCH;
        default: return DISP_E_BADVARTYPE;
    }
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
    // Null stays null here, while SysAllocStringLen makes a text of zeros from a null pointer.
    if (text == nullptr) return nullptr;
    return AllocBytes(text, WideLength(text));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) { return AllocBytes(text, len); }

// A null text leaves the caller with a BSTR of length 0, not with a null pointer.
BOOL SysReAllocString(BSTR* bstr, LPCOLESTR text) {
    return SysReAllocStringLen(bstr, text, text ? WideLength(text) : 0);
}

BOOL SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT len) {
    if (bstr == nullptr) return FALSE;
    // The new text may be part of the old one: copy before freeing.
    BSTR fresh = AllocBytes(text, len);
    // On failure the old BSTR is neither freed nor changed, and the caller still owns it.
    if (fresh == nullptr) return FALSE;
    SysFreeString(*bstr);
    *bstr = fresh;
    return TRUE;
}

// Steps back to the start of the block, so it takes only the exact pointer that an allocation
// gave, not one into the text.
void SysFreeString(BSTR bstr) {
    if (bstr) std::free(Header(bstr));
}

// Reads the stored count and does not search for a zero: "a", NUL, "b" has length 3. Null counts
// as length 0.
UINT SysStringLen(BSTR bstr) { return bstr ? *Header(bstr) / 2 : 0; }
UINT SysStringByteLen(BSTR bstr) { return bstr ? *Header(bstr) : 0; }

namespace ole {

BSTR AllocAnsi(std::string_view ansi) {
    BSTR b = AllocBytes(nullptr, static_cast<UINT>(ansi.size()));
    // An empty text is already complete as a BSTR of length 0, and MultiByteToWideChar refuses a
    // length of 0.
    if (b == nullptr || ansi.empty()) return b;
    (void)MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), b,
                              static_cast<int>(ansi.size()));  // every byte converts; the size fits
    return b;
}

std::string ToAnsi(BSTR bstr) {
    const UINT n = SysStringLen(bstr);
    if (n == 0) return std::string();
    std::string out(n, '\0');
    const int written =
        WideCharToMultiByte(CP_ACP, 0, bstr, static_cast<int>(n), out.data(), static_cast<int>(n), nullptr, nullptr);
    // Cuts the string to what was written. A failed conversion reports 0 and so gives an empty
    // string.
    out.resize(static_cast<size_t>(written));
    return out;
}

}  // namespace ole

// ---- VARIANT ---------------------------------------------------------------------

void VariantInit(VARIANT* v) {
    // The old contents are not looked at, so this is for fresh memory or a value already released;
    // anything still owned would leak.
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->dblVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) return E_INVALIDARG;
    if (!KnownType(v->vt)) return DISP_E_BADVARTYPE;
    // The full type is compared, so a BYREF type matches none of the owning cases. What its
    // pointer leads to belongs to someone else and is left alone.
    switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_DISPATCH:
            if (v->pdispVal) v->pdispVal->Release();
            break;
        case VT_ARRAY | VT_UI1: {
            const HRESULT hr = SafeArrayDestroy(v->parray);
            // Leaving before VariantInit keeps the array in the variant, so it can be unlocked and
            // cleared later.
            if (FAILED(hr)) return hr;
            break;
        }
        default: break;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!KnownType(src->vt)) return DISP_E_BADVARTYPE;
    // This must come before the clearing, which would otherwise free the very value to be copied.
    if (dest == src) return S_OK;
    // dest must be an initialized variant, since its old value is released here. If that is a
    // locked array, the copy stops with dest unchanged.
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) return cleared;
    // The plain copy is enough for numbers and BYREF pointers; the cases below give dest its own
    // text, reference or array. dest is written last, so a failed copy leaves it empty and not
    // sharing a pointer with src.
    VARIANT copy = *src;
    switch (src->vt) {
        case VT_BSTR:
            if (src->bstrVal) {
                copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
                if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
            }
            break;
        case VT_DISPATCH:
            if (src->pdispVal) src->pdispVal->AddRef();
            break;
        case VT_ARRAY | VT_UI1:
            if (src->parray) {
                const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
                if (FAILED(hr)) return hr;
            }
            break;
        default: break;
    }
    *dest = copy;
    return S_OK;
}

// Knows two conversions: to the same type, which is a copy, and to text. Everything else is a type
// mismatch, even VT_I2 to VT_I4 or a BYREF number to its plain type.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!KnownType(src->vt) || !KnownType(vt)) return DISP_E_BADVARTYPE;
    // Holds the new value until the old one is gone. The assignment at the end hands ownership to
    // dest, so result is not cleared on success.
    VARIANT result;
    VariantInit(&result);
    if (vt == src->vt) {
        const HRESULT hr = VariantCopy(&result, src);
        if (FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
        BSTR text = nullptr;
        const HRESULT hr = TextOf(*src, flags, &text);
        if (FAILED(hr)) return hr;
        result.vt = VT_BSTR;
        result.bstrVal = text;
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    // Cleared only now, so that dest may be src.
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) {
        (void)VariantClear(&result);  // our own fresh value clears
        return cleared;
    }
    *dest = result;
    return S_OK;
}

// ---- SAFEARRAY -------------------------------------------------------------------

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
    // The functions below rely on these limits: they use only rgsabound[0] and treat an element as
    // one byte.
    if (vt != VT_UI1 || dims != 1 || bounds == nullptr) return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY{};
    if (array == nullptr) return nullptr;
    array->cDims = 1;
    array->cbElements = 1;
    array->rgsabound[0] = bounds[0];
    // At least one byte is requested, because calloc may answer null for a size of 0 and that
    // would look like a failure. The elements start as zeros.
    array->pvData = std::calloc(bounds[0].cElements ? bounds[0].cElements : 1, 1);
    if (array->pvData == nullptr) {
        delete array;
        return nullptr;
    }
    return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG elements) {
    // The bound takes the count first and the lower bound second, the reverse of this function's
    // parameters.
    SAFEARRAYBOUND bound = {elements, lbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    // A lock means that someone may still use the data pointer, so the array stays whole until the
    // count is back at 0.
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    delete array;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    // The count must not go below 0: being unsigned, it would wrap to a huge number and the array
    // could no longer be destroyed.
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

// Each success adds a lock, which SafeArrayUnaccessData must take back before the array can be
// destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(array);
    if (FAILED(hr)) return hr;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lbound) {
    if (array == nullptr || lbound == nullptr) return E_INVALIDARG;
    // Dimensions count from 1, so 0 is refused as well as 2.
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    *lbound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* ubound) {
    if (array == nullptr || ubound == nullptr) return E_INVALIDARG;
    // With lower bound 10 and 4 elements the result is 10 + 4 - 1 = 13. An array without elements
    // reports one less than its lower bound.
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    *ubound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
    return S_OK;
}

namespace {
BYTE* ElementAt(SAFEARRAY* array, const LONG* indices) {
    if (array == nullptr || indices == nullptr) return nullptr;
    // Computed in 64 bits, so that far apart indices and bounds do not overflow. With lower bound
    // 10 and 4 elements, index 13 gives offset 3, while 9 gives -1 and is refused.
    const int64_t offset = static_cast<int64_t>(indices[0]) - array->rgsabound[0].lLbound;
    if (offset < 0 || offset >= static_cast<int64_t>(array->rgsabound[0].cElements)) return nullptr;
    return static_cast<BYTE*>(array->pvData) + offset;
}
}  // namespace

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
    if (array == nullptr || value == nullptr) return E_INVALIDARG;
    BYTE* at = ElementAt(array, indices);
    // Missing indices also end here, as ElementAt answers null for them just as for an index out
    // of bounds.
    if (at == nullptr) return DISP_E_BADINDEX;
    *static_cast<BYTE*>(value) = *at;
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
    if (array == nullptr || value == nullptr) return E_INVALIDARG;
    BYTE* at = ElementAt(array, indices);
    if (at == nullptr) return DISP_E_BADINDEX;
    *at = *static_cast<BYTE*>(value);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
    if (array == nullptr || copy == nullptr) return E_INVALIDARG;
    // The copy gets the same bounds and starts without locks, even when the source is locked.
    SAFEARRAY* fresh = SafeArrayCreate(VT_UI1, 1, array->rgsabound);
    if (fresh == nullptr) return E_OUTOFMEMORY;
    std::memcpy(fresh->pvData, array->pvData, array->rgsabound[0].cElements);
    *copy = fresh;
    return S_OK;
}
