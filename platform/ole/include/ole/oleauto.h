#pragma once
// Automation values: BSTR, VARIANT and SAFEARRAY, with the names and results of
// the Windows calls that make, copy, convert and free them.
#include <cstdint>
#include <string>
#include <string_view>

#include "win32/win32.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef LONG SCODE;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);

// ---- BSTR ------------------------------------------------------------------
// UTF-16 text with its length in bytes kept before the first character, and a
// NUL after the last. A null BSTR is the empty text for every call that reads.
BSTR SysAllocString(LPCOLESTR text);
// len characters of text (text null: len characters of zero).
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
// Frees *bstr and stores a new copy; FALSE (and *bstr kept) when out of memory.
BOOL SysReAllocString(BSTR* bstr, LPCOLESTR text);
BOOL SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT len);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

namespace ole {
// Windows-1252 text to a new BSTR and back. Every byte has its character, so
// the round trip is exact; a character outside the code page becomes '?'.
BSTR AllocAnsi(std::string_view ansi);
std::string ToAnsi(BSTR bstr);
}  // namespace ole

// ---- SAFEARRAY ---------------------------------------------------------------
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// ---- VARIANT -----------------------------------------------------------------
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct IDispatch;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        SHORT iVal;
        LONG lVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        SHORT* piVal;
        LONG* plVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
};
typedef VARIANT VARIANTARG;

inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

void VariantInit(VARIANT* v);
// Frees what the variant owns (a BSTR, an array, a reference to an object; a
// BYREF variant owns nothing) and leaves it VT_EMPTY. DISP_E_BADVARTYPE for a
// type this layer does not know (the variant is left alone), DISP_E_ARRAYISLOCKED
// for a locked array.
HRESULT VariantClear(VARIANT* v);
// Clears dest, then copies src deeply: a new BSTR, a copied array, one more
// reference to an object. A BYREF variant copies its pointer.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts to VT_BSTR the way the system does under the default locale (US
// English): numbers as "%d", R8 with up to 15 significant digits ("1.5",
// "1E+20"), BOOL as its number ("-1", "0") unless VARIANT_ALPHABOOL asks for
// "True"/"False", EMPTY as "". A BYREF source is read through its pointer; an
// object is asked for its value property (DISPID_VALUE) unless
// VARIANT_NOVALUEPROP. dest may be src. Other targets than VT_BSTR and the
// source's own type answer DISP_E_TYPEMISMATCH: no caller needs them.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// Only one-dimensional arrays of VT_UI1 are made (the automation calls pass
// byte blocks); null otherwise.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG elements);
// DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayLock(SAFEARRAY* array);
// E_UNEXPECTED when not locked.
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks and hands out the data.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
// dim counts from 1; DISP_E_BADINDEX outside the array's dimensions.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* ubound);
// indices[0] is the element's index within the bounds; DISP_E_BADINDEX outside.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
