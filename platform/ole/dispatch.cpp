// Dispatch maps on the server side, the dispatch driver on the client side.
#include "ole/dispatch.h"

#include <cstdarg>
#include <new>

#include "ole/factory.h"

// The iid argument of Invoke has no choice to express: DispatchObject::Invoke refuses a value
// other than this one, so the driver below passes it too.
const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

// Strips only the by-reference bit. VT_ARRAY stays, so VT_ARRAY | VT_UI1 | VT_BYREF becomes
// VT_ARRAY | VT_UI1 and does not match a plain VT_UI1.
constexpr VARTYPE Base(VARTYPE vt) { return static_cast<VARTYPE>(vt & ~VT_BYREF); }

}  // namespace

namespace ole {

// The readers are called after Invoke checked the types, so each argument is
// of its declared type, by value or by reference.
SHORT DispatchArgs::I2(UINT i) const {
    const VARIANT& v = Arg(i);
    return (v.vt & VT_BYREF) ? *v.piVal : v.iVal;
}
LONG DispatchArgs::I4(UINT i) const {
    const VARIANT& v = Arg(i);
    return (v.vt & VT_BYREF) ? *v.plVal : v.lVal;
}
// Compares with VARIANT_FALSE, not with VARIANT_TRUE, so a caller that sends 1 instead of -1 still
// means true.
bool DispatchArgs::Bool(UINT i) const {
    const VARIANT& v = Arg(i);
    return ((v.vt & VT_BYREF) ? *v.pboolVal : v.boolVal) != VARIANT_FALSE;
}
double DispatchArgs::R8(UINT i) const {
    const VARIANT& v = Arg(i);
    return (v.vt & VT_BYREF) ? *v.pdblVal : v.dblVal;
}
std::string DispatchArgs::Text(UINT i) const {
    const VARIANT& v = Arg(i);
    return ToAnsi((v.vt & VT_BYREF) ? *v.pbstrVal : v.bstrVal);
}
// The pointer is borrowed from the caller's argument, with no AddRef here. A handler that keeps
// the object past the call must take its own reference.
IDispatch* DispatchArgs::Dispatch(UINT i) const {
    const VARIANT& v = Arg(i);
    return (v.vt & VT_BYREF) ? *v.ppdispVal : v.pdispVal;
}
SAFEARRAY* DispatchArgs::Array(UINT i) const {
    const VARIANT& v = Arg(i);
    return (v.vt & VT_BYREF) ? *v.pparray : v.parray;
}

// Both interfaces answer with the same IDispatch pointer, so a client comparing IUnknown pointers
// sees one identity.
HRESULT DispatchObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
        // The caller receives a reference of its own and owes a Release for it.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG DispatchObject::AddRef() { return ++refs_; }

// The count is kept in a local because refs_ is gone once the object has deleted itself. A
// subclass must therefore live on the heap.
ULONG DispatchObject::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// The parameter types are listed in declared order, first parameter first; Invoke does the
// reversal. Registering an id twice leaves the later entry in force, since the search in Invoke
// keeps the last match.
void DispatchObject::Method(DISPID id, std::vector<VARTYPE> params, Handler handler) {
    members_.push_back({id, false, std::move(params), std::move(handler), {}, VT_EMPTY});
}

// The getter goes into the slot a method uses for its handler. An empty put makes the property
// read-only: a put then finds no handler and answers DISP_E_MEMBERNOTFOUND.
void DispatchObject::Property(DISPID id, VARTYPE type, Handler get, Handler put) {
    members_.push_back({id, true, {}, std::move(get), std::move(put), type});
}

// Refuses in a fixed order: interface id, argument block, member, named arguments, flags, count,
// then types. The first failing check decides the result, so moving one changes what callers see.
// The handler runs only after all of them pass, which is what lets the DispatchArgs readers pick a
// union field without checks.
HRESULT DispatchObject::Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excep, UINT* arg_err) {
    (void)lcid;
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (params == nullptr || params->cNamedArgs > params->cArgs) return E_INVALIDARG;
    const Member* found = nullptr;
    for (const Member& m : members_) {
        if (m.id == member) found = &m;
    }
    if (found == nullptr) return DISP_E_MEMBERNOTFOUND;

    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    // A put must name exactly one argument, the new value, as DISPID_PROPERTYPUT; other calls may
    // name none.
    if (put) {
        if (params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
            return DISP_E_PARAMNOTFOUND;
        }
    } else if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    const Handler* handler = nullptr;
    // A copy, because a put appends the value's type to it and the registered member must stay as
    // it is. For a VT_BSTR property the list grows from {} to {VT_BSTR}, so a put needs exactly
    // one argument.
    std::vector<VARTYPE> declared = found->params;
    if (found->property) {
        if (put && found->put) {
            handler = &found->put;
            declared.push_back(found->type);  // the value, last of all
        } else if (!put && (flags & DISPATCH_PROPERTYGET)) {
            handler = &found->call;
        }
    } else if (!put && (flags & DISPATCH_METHOD)) {
        handler = &found->call;
    }
    if (handler == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != declared.size()) return DISP_E_BADPARAMCOUNT;

    // The handler sees a shallow copy in which text parameters given as other
    // types are converted; BYREF arguments still point at the caller's values.
    std::vector<VARIANT> args(params->rgvarg, params->rgvarg + params->cArgs);
    // Positions in args whose text was made here. The other elements share their contents with the
    // caller, so clearing them would free what the caller still owns.
    std::vector<size_t> converted;
    auto drop_converted = [&] {
        for (size_t at : converted) (void)VariantClear(&args[at]);  // texts made here
    };
    for (size_t i = 0; i < declared.size(); ++i) {
        // Arguments arrive last first. With two declared, declared[0] is matched with args[1] and
        // declared[1] with args[0].
        const size_t at = declared.size() - 1 - i;
        const VARTYPE want = declared[i];
        const VARTYPE have = args[at].vt;
        bool ok;
        // By reference the type must match exactly, because the handler writes through the pointer
        // and a conversion would leave the result in a temporary.
        if (want & VT_BYREF) {
            ok = have == want;
        } else if (want == VT_VARIANT) {
            ok = true;
        } else if (want == VT_BSTR && Base(have) != VT_BSTR) {
            // Converted into a separate VARIANT: doing it in place would release contents that
            // args[at] only borrows.
            VARIANT text;
            VariantInit(&text);
            ok = SUCCEEDED(VariantChangeType(&text, &args[at], 0, VT_BSTR));
            if (ok) {
                args[at] = text;
                converted.push_back(at);
            }
        } else {
            ok = Base(have) == want;
        }
        if (!ok) {
            drop_converted();
            // The index is the position in rgvarg, not the parameter's number: a bad first
            // argument of two is reported as 1.
            if (arg_err) *arg_err = static_cast<UINT>(at);
            return DISP_E_TYPEMISMATCH;
        }
    }
    DISPPARAMS seen = {args.data(), params->rgdispidNamedArgs, params->cArgs, params->cNamedArgs};
    // The handler fills a local value, so the caller's result is written only on success and stays
    // untouched when the handler fails halfway.
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = S_OK;
    // These two exceptions become result codes here, so that a caller gets an HRESULT and the
    // cleanup below still runs.
    try {
        (*handler)(DispatchArgs(&seen), &value);
    } catch (const DispatchError& e) {
        hr = DISP_E_EXCEPTION;
        if (excep) {
            *excep = EXCEPINFO{};
            excep->wCode = e.code;
            excep->scode = e.scode;
            // Both texts pass to the caller, who frees them with SysFreeString.
            excep->bstrSource = AllocAnsi(e.source);
            excep->bstrDescription = AllocAnsi(e.description);
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Not earlier: the handler reads the converted texts through seen, which points into args.
    drop_converted();
    if (FAILED(hr) || result == nullptr) {
        (void)VariantClear(&value);  // a value the handler made, unwanted
    } else {
        *result = value;
    }
    return hr;
}

}  // namespace ole

// ---- the client's driver ---------------------------------------------------------

BOOL COleDispatchDriver::CreateDispatch(LPCSTR prog_id, COleException* error) {
    BSTR wide = ole::AllocAnsi(prog_id ? prog_id : "");
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(wide, &clsid);
    SysFreeString(wide);
    if (FAILED(hr)) {
        if (error) error->m_sc = hr;
        return FALSE;
    }
    return CreateDispatch(clsid, error);
}

// The reference CoCreateInstance hands back goes to the driver, which will release it. On failure
// the object attached before stays attached, since nothing is released until AttachDispatch.
BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* error) {
    void* object = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, &object);
    if (FAILED(hr)) {
        if (error) error->m_sc = hr;
        return FALSE;
    }
    AttachDispatch(static_cast<IDispatch*>(object), TRUE);
    return TRUE;
}

// Takes over the caller's reference without an AddRef. With auto_release FALSE the driver only
// borrows the object, which must then outlive its use here.
void COleDispatchDriver::AttachDispatch(IDispatch* dispatch, BOOL auto_release) {
    ReleaseDispatch();
    m_lpDispatch = dispatch;
    m_bAutoRelease = auto_release;
}

// The reference, if the driver held one, moves to the caller; clearing the pointer keeps a later
// ReleaseDispatch from dropping it.
IDispatch* COleDispatchDriver::DetachDispatch() {
    IDispatch* d = m_lpDispatch;
    m_lpDispatch = nullptr;
    return d;
}

void COleDispatchDriver::ReleaseDispatch() {
    if (m_lpDispatch == nullptr) return;
    if (m_bAutoRelease) (void)m_lpDispatch->Release();  // the count left is the object's business
    m_lpDispatch = nullptr;
}

namespace {

// Texts made for VTS_BSTR parameters are the driver's to free.
struct OwnedArgs {
    std::vector<VARIANT> args;
    // Indexes into args of the BSTRs to free. The destructor does it, so they are freed also when
    // an unknown parameter type or a failed call throws.
    std::vector<size_t> owned;
    ~OwnedArgs() {
        for (size_t at : owned) (void)VariantClear(&args[at]);  // BSTRs made here
    }
};

// Turns a C argument list into a DISPPARAMS, makes the call, and turns the outcome into a typed
// value in ret or an exception. Each character of param_info is one parameter's type and steers
// how far va_arg advances, so a string that disagrees with the arguments passed is undefined
// behaviour.
void Invoke(IDispatch* dispatch, DISPID id, WORD flags, VARTYPE ret_type, void* ret, const char* param_info,
            va_list ap) {
    if (dispatch == nullptr) throw COleException(E_UNEXPECTED);
    const size_t n = param_info ? std::char_traits<char>::length(param_info) : 0;
    OwnedArgs list;
    list.args.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // The first parameter goes last, as Windows passes them.
        VARIANT& v = list.args[n - 1 - i];
        VariantInit(&v);
        const BYTE kind = static_cast<BYTE>(param_info[i]);
        const VARTYPE vt = static_cast<VARTYPE>(kind & ~VT_MFCBYREF);
        // By reference only the pointer travels: the callee writes straight into the caller's
        // variable, which needs no copying back.
        if (kind & VT_MFCBYREF) {
            v.vt = static_cast<VARTYPE>(vt | VT_BYREF);
            v.byref = va_arg(ap, void*);
            continue;
        }
        v.vt = vt;
        switch (vt) {
            // A SHORT is promoted to int when passed through an ellipsis, so it has to be read as
            // int.
            case VT_I2: v.iVal = static_cast<SHORT>(va_arg(ap, int)); break;
            case VT_I4: v.lVal = va_arg(ap, LONG); break;
            case VT_R8: v.dblVal = va_arg(ap, double); break;
            case VT_BOOL: v.boolVal = va_arg(ap, BOOL) ? VARIANT_TRUE : VARIANT_FALSE; break;
            case VT_DISPATCH: v.pdispVal = va_arg(ap, IDispatch*); break;
            case VT_BSTR: {
                const char* text = va_arg(ap, const char*);
                v.bstrVal = ole::AllocAnsi(text ? text : "");
                list.owned.push_back(n - 1 - i);
                break;
            }
            // A shallow copy that is not listed in owned: its contents stay the caller's.
            case VT_VARIANT: v = *va_arg(ap, const VARIANT*); break;
            default: throw COleException(DISP_E_BADVARTYPE);
        }
    }
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {list.args.data(), nullptr, static_cast<UINT>(n), 0};
    // Only the value is named. It is the last parameter and so sits in rgvarg[0], where a named
    // argument belongs.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep = {};
    UINT arg_err = 0;
    HRESULT hr =
        dispatch->Invoke(id, IID_NULL, 0, flags, &params, ret_type != VT_EMPTY ? &result : nullptr, &excep, &arg_err);
    if (hr == DISP_E_EXCEPTION) {
        if (excep.pfnDeferredFillIn) (void)excep.pfnDeferredFillIn(&excep);  // fills what it can
        // The exception is built before the BSTRs are freed, because its texts are read from them.
        COleDispatchException e(excep.wCode, excep.scode, ole::ToAnsi(excep.bstrSource),
                                ole::ToAnsi(excep.bstrDescription), excep.dwHelpContext);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        throw e;
    }
    if (FAILED(hr)) throw COleException(hr);
    if (ret_type == VT_EMPTY) return;
    if (ret_type == VT_VARIANT) {
        *static_cast<VARIANT*>(ret) = result;
        return;
    }
    // Converts in place, so a BSTR that becomes a number is released by the conversion and needs
    // no clearing after it.
    if (result.vt != ret_type) {
        hr = VariantChangeType(&result, &result, 0, ret_type);
        if (FAILED(hr)) {
            (void)VariantClear(&result);  // the unusable result goes
            throw COleException(hr);
        }
    }
    switch (ret_type) {
        case VT_I2: *static_cast<SHORT*>(ret) = result.iVal; break;
        case VT_I4: *static_cast<LONG*>(ret) = result.lVal; break;
        case VT_R8: *static_cast<double*>(ret) = result.dblVal; break;
        case VT_BOOL: *static_cast<BOOL*>(ret) = result.boolVal != VARIANT_FALSE; break;
        // Ownership moves out with the pointer: the caller frees the BSTR, and for VT_DISPATCH
        // releases the object.
        case VT_BSTR: *static_cast<BSTR*>(ret) = result.bstrVal; break;
        case VT_DISPATCH: *static_cast<IDispatch**>(ret) = result.pdispVal; break;
        default:
            (void)VariantClear(&result);  // a kind of result no caller takes
            // Found out only after the call has been made, so its effects on the server stand
            // although the caller gets an exception.
            throw COleException(DISP_E_BADVARTYPE);
    }
}

}  // namespace

// Catches and rethrows only so that va_end runs on each way out of a function that used va_start.
void COleDispatchDriver::InvokeHelper(DISPID id, WORD flags, VARTYPE ret_type, void* ret, const char* param_info, ...) {
    va_list ap;
    va_start(ap, param_info);
    try {
        Invoke(m_lpDispatch, id, flags, ret_type, ret, param_info, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
}

void COleDispatchDriver::GetProperty(DISPID id, VARTYPE type, void* value) {
    InvokeHelper(id, DISPATCH_PROPERTYGET, type, value, VTS_NONE);
}

// The type is a UINT, not a VARTYPE, because va_start needs a last named parameter that promotion
// leaves unchanged. It becomes a one-character parameter string, so the value follows the same
// path as a method's single argument.
void COleDispatchDriver::SetProperty(DISPID id, UINT type, ...) {
    const char info[2] = {static_cast<char>(type), 0};
    va_list ap;
    va_start(ap, type);
    try {
        Invoke(m_lpDispatch, id, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, info, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
}
