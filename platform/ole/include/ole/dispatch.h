#pragma once
// Dispatch interfaces: objects reference counted through IUnknown, called by
// DISPID through IDispatch::Invoke. Arguments travel as Windows passes them,
// the last argument first (rgvarg[0] is the last one); a BYREF argument is
// written back through its pointer. The server side builds objects from
// dispatch maps (ole::DispatchObject), the client side calls them through
// COleDispatchDriver.
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "ole/oleauto.h"

typedef LONG DISPID;
typedef DWORD LCID;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct IDispatch : IUnknown {
    // A property put names its value with the named argument DISPID_PROPERTYPUT.
    // A failure inside the member is DISP_E_EXCEPTION with *excep filled (the
    // caller frees its BSTRs); a wrong argument's index in rgvarg goes to *arg_err.
    virtual HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep, UINT* arg_err) = 0;

protected:
    ~IDispatch() = default;
};

namespace ole {

// What a member of a dispatch map throws to report a dispatch exception.
struct DispatchError {
    WORD code = 0;
    SCODE scode = 0;
    std::string source;       // Windows-1252
    std::string description;  // Windows-1252
};

// The arguments of one call in their natural order (Arg(0) is the first),
// already checked against the member's declared types. The readers look
// through BYREF; the pointers of BYREF arguments write the caller's values.
class DispatchArgs {
public:
    explicit DispatchArgs(DISPPARAMS* params) : params_(params) {}
    UINT Count() const { return params_->cArgs - params_->cNamedArgs; }
    VARIANT& Arg(UINT i) const { return params_->rgvarg[params_->cArgs - 1 - i]; }
    SHORT I2(UINT i) const;
    LONG I4(UINT i) const;
    bool Bool(UINT i) const;
    double R8(UINT i) const;
    std::string Text(UINT i) const;  // a BSTR as Windows-1252
    IDispatch* Dispatch(UINT i) const;
    SAFEARRAY* Array(UINT i) const;
    // The value of a property put.
    VARIANT& Value() const { return params_->rgvarg[0]; }

private:
    DISPPARAMS* params_;
};

// A server object made from a dispatch map: each member has a DISPID, the
// types of its parameters and a handler. A parameter declared VT_BSTR takes
// any value that converts to text; other parameters take their type by value
// or by reference, and a declared BYREF parameter only that BYREF type.
// Reference counted; it deletes itself at its last release.
class DispatchObject : public IDispatch {
public:
    using Handler = std::function<void(const DispatchArgs& args, VARIANT* result)>;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* arg_err) override;

protected:
    DispatchObject() = default;
    virtual ~DispatchObject() = default;
    void Method(DISPID id, std::vector<VARTYPE> params, Handler handler);
    // A property with a getter and, unless put is empty, a setter that gets the
    // new value as Value() after the declared parameters.
    void Property(DISPID id, VARTYPE type, Handler get, Handler put = {});

private:
    struct Member {
        DISPID id;
        bool property;
        std::vector<VARTYPE> params;
        Handler call;  // the method or the getter
        Handler put;
        VARTYPE type;  // a property's
    };
    ULONG refs_ = 1;
    std::vector<Member> members_;
};

}  // namespace ole

// The client's exceptions: an HRESULT that failed, and a dispatch exception
// the server reported.
class COleException : public std::exception {
public:
    explicit COleException(SCODE sc) : m_sc(sc) {}
    const char* what() const noexcept override { return "OLE call failed"; }
    SCODE m_sc;
};

class COleDispatchException : public std::exception {
public:
    COleDispatchException(WORD code, SCODE sc, std::string source, std::string description, DWORD help_context)
        : m_wCode(code),
          m_scError(sc),
          m_strSource(std::move(source)),
          m_strDescription(std::move(description)),
          m_dwHelpContext(help_context) {}
    const char* what() const noexcept override { return m_strDescription.c_str(); }
    WORD m_wCode;
    SCODE m_scError;
    std::string m_strSource;
    std::string m_strDescription;
    DWORD m_dwHelpContext;
};

// Parameter lists for InvokeHelper, one byte a parameter. VTS_BSTR takes a
// Windows-1252 const char*; the VTS_P... kinds take a pointer whose value the
// server may change (VTS_PBSTR: a BSTR* the server may reallocate).
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_R8 "\x05"
#define VTS_BSTR "\x08"
#define VTS_DISPATCH "\x09"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"
#define VTS_PI2 "\x42"
#define VTS_PI4 "\x43"
#define VTS_PR8 "\x45"
#define VTS_PBSTR "\x48"
#define VTS_PDISPATCH "\x49"
#define VTS_PBOOL "\x4B"
#define VTS_PVARIANT "\x4C"
#define VTS_NONE ""
inline constexpr BYTE VT_MFCBYREF = 0x40;

// Holds one IDispatch for a client. Releasing is safe twice: the second time
// there is nothing left to release.
class COleDispatchDriver {
public:
    COleDispatchDriver() = default;
    explicit COleDispatchDriver(IDispatch* dispatch, BOOL auto_release = TRUE)
        : m_lpDispatch(dispatch), m_bAutoRelease(auto_release) {}
    ~COleDispatchDriver() { ReleaseDispatch(); }
    COleDispatchDriver(const COleDispatchDriver&) = delete;
    COleDispatchDriver& operator=(const COleDispatchDriver&) = delete;

    // Through the registry's ProgID entry and the class objects of this process.
    // FALSE with the reason in *error (when given).
    BOOL CreateDispatch(LPCSTR prog_id, COleException* error = nullptr);
    BOOL CreateDispatch(REFCLSID clsid, COleException* error = nullptr);
    // Releases what it held first. With auto_release the driver releases the new one.
    void AttachDispatch(IDispatch* dispatch, BOOL auto_release = TRUE);
    IDispatch* DetachDispatch();
    void ReleaseDispatch();

    // Calls the member with the parameters described by param_info, given in
    // their natural order; throws COleDispatchException for a dispatch exception
    // and COleException for any other failure. ret_type VT_EMPTY wants no result;
    // VT_BSTR stores a BSTR the caller frees, VT_VARIANT a VARIANT, VT_DISPATCH an
    // IDispatch* the caller releases, the numbers and VT_BOOL (a BOOL) their value.
    void InvokeHelper(DISPID id, WORD flags, VARTYPE ret_type, void* ret, const char* param_info, ...);
    void GetProperty(DISPID id, VARTYPE type, void* value);
    // The value is passed as InvokeHelper passes one parameter of that type (the
    // type is a UINT, not a VARTYPE, so that the variable arguments may follow it).
    void SetProperty(DISPID id, UINT type, ...);

    IDispatch* m_lpDispatch = nullptr;
    BOOL m_bAutoRelease = TRUE;
};
