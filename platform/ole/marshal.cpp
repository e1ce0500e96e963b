// The wire form of calls between processes: values, the proxies that stand
// for another process's objects, and the serving of calls to this process's.
//
// A value is its VARTYPE (16 bits) and then:
//   I2, BOOL: 16 bits; I4: 32 bits; R8: a double; EMPTY: nothing
//   BSTR: its length in UTF-16 units (32 bits; all ones for a null BSTR), the units
//   DISPATCH: a byte (0 null, 1 the sender's object, 2 the receiver's) and a 64-bit id
//   ARRAY|UI1: a byte (0 null), the lower bound, the count (32 bits each), the bytes
//   BYREF|x: the value x points at, as x; BYREF|VARIANT: the variant pointed at
// An object of the sender's is registered with the connection under its id for
// as long as the peer holds references to it; the peer's release frame gives
// back the references it was handed.
#include "remote_internal.h"

namespace ole::detail {

// Stands for an object of the peer of one connection.
class Proxy final : public IDispatch {
public:
    // A new proxy starts with one reference, the maker's, and one hand-over already counted for
    // the id that led to it. The apartment and the connection are kept as numbers and looked up at
    // each use, so a proxy can be called or released after either has gone.
    Proxy(uint64_t generation, uint64_t connection, uint64_t remote)
        : generation_(generation), connection_(connection), remote_(remote) {}

    // Both interfaces answer with the same pointer, so comparing IUnknown pointers still tells
    // whether two references mean one object. The peer is not asked: any other interface is
    // refused here, even if the real object has it.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* arg_err) override;

    uint64_t generation() const { return generation_; }
    uint64_t connection() const { return connection_; }
    uint64_t remote() const { return remote_; }
    // The peer handed this object over once more.
    void Received() { ++received_; }

private:
    // Private, so a proxy ends only through its own Release; a proxy on the stack or a delete from
    // outside does not compile.
    ~Proxy() = default;
    uint64_t generation_;
    uint64_t connection_;
    uint64_t remote_;
    // References held inside this process. They are not reported to the peer one by one; only the
    // drop to zero sends a frame.
    ULONG refs_ = 1;
    // How many times the peer has sent this object's id. The release frame carries this number,
    // not refs_, because the peer counts what it sent and knows nothing of the references taken
    // here.
    ULONG received_ = 1;
};

namespace {

// Once a call's answer has been read: what came after it is taken and served.
struct ResumeAfter {
    uint64_t generation;
    // These two are references on purpose: RemoteFactory::Request may reconnect and take a new
    // call number after this struct is made, and the destructor must use the values of the last
    // attempt.
    const uint64_t& connection;
    const uint64_t& call;
    ~ResumeAfter() {
        // Runs on every way out of the calling method, error returns included, once the return
        // value has been worked out. An apartment that has ended in the meantime is not found and
        // nothing is resumed.
        if (Apartment* a = LiveApartment(generation)) a->Resume(connection, call);
    }
};

constexpr uint32_t kNullText = 0xFFFFFFFFu;
// Checked by the caller before sending and by the server before it sizes its vectors, so both ends
// must agree on it.
constexpr uint32_t kMaxArgs = 4096;

// Drops only the BYREF bit and keeps the array bit: 0x4003 becomes 0x0003 (I4), and 0x6011 becomes
// 0x2011 (an array of UI1).
VARTYPE Base(VARTYPE vt) { return static_cast<VARTYPE>(vt & ~VT_BYREF); }

// The types that can go as a plain value. VT_VARIANT is left out because it is allowed only behind
// BYREF, where PutVariant and GetVariant handle it before asking here. A type added here also
// needs its case in PutValue, GetValue, ValueSize and, if it owns memory, ClearValue.
bool Known(VARTYPE base) {
    switch (base) {
        case VT_EMPTY:
        case VT_I2:
        case VT_I4:
        case VT_R8:
        case VT_BOOL:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ARRAY | VT_UI1: return true;
        default: return false;
    }
}

// The size of the variable a BYREF pointer leads to. WriteBack copies exactly this much: for an I2
// that is 2 bytes, and copying the whole 8-byte union would overwrite whatever lies behind the
// caller's SHORT.
size_t ValueSize(VARTYPE base) {
    switch (base) {
        case VT_I2:
        case VT_BOOL: return sizeof(SHORT);
        case VT_I4: return sizeof(LONG);
        case VT_R8: return sizeof(double);
        case VT_BSTR: return sizeof(BSTR);
        case VT_DISPATCH: return sizeof(IDispatch*);
        case VT_ARRAY | VT_UI1: return sizeof(SAFEARRAY*);
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 0;
    }
}

// Frees what a value of type `base` at `at` owns.
void ClearValue(VARTYPE base, void* at) {
    // Numbers and BOOL own nothing and fall to the default. The variable itself still holds the
    // old pointer afterwards, except for a VARIANT, so the caller must overwrite it at once.
    switch (base) {
        case VT_BSTR: SysFreeString(*static_cast<BSTR*>(at)); break;
        case VT_DISPATCH:
            if (IDispatch* d = *static_cast<IDispatch**>(at)) (void)d->Release();  // the value's reference
            break;
        case VT_ARRAY | VT_UI1:
            (void)SafeArrayDestroy(*static_cast<SAFEARRAY**>(at));  // a locked array stays its locker's
            break;
        case VT_VARIANT: (void)VariantClear(static_cast<VARIANT*>(at)); break;
        default: break;
    }
}

// The 16 bytes go as they lie in memory, with no change of byte order.
void PutGuid(Writer* w, REFGUID g) { w->PutBytes(&g, sizeof g); }
// A frame that is too short shows only in r->ok(), so check that before using the result.
GUID GetGuid(Reader* r) {
    GUID g{};
    r->GetBytes(&g, sizeof g);
    return g;
}

// Null and empty text stay distinct: null is the all-ones length alone, "" is a length of 0. The
// length comes from the BSTR and not from a search for a NUL, so text with zeros inside goes over
// whole.
void PutText(Writer* w, BSTR text) {
    if (text == nullptr) {
        w->Put(kNullText);
        return;
    }
    const UINT n = SysStringLen(text);
    w->Put<uint32_t>(n);
    w->PutBytes(text, n * sizeof(OLECHAR));
}

HRESULT GetText(Reader* r, BSTR* text) {
    *text = nullptr;
    const uint32_t n = r->Get<uint32_t>();
    if (!r->ok()) return RPC_E_INVALID_DATA;
    if (n == kNullText) return S_OK;
    // The length is checked against what the frame really holds before anything is allocated: with
    // 10 bytes left, at most 5 units pass. Dividing instead of multiplying n keeps the test from
    // overflowing for a huge n.
    if (n > r->Left() / sizeof(OLECHAR)) return RPC_E_INVALID_DATA;
    BSTR b = SysAllocStringLen(nullptr, n);
    if (b == nullptr) return E_OUTOFMEMORY;
    r->GetBytes(b, n * sizeof(OLECHAR));
    *text = b;
    return S_OK;
}

// The receiving side's object for an id the sender gave.
HRESULT ImportObject(Apartment* a, uint64_t connection, uint8_t kind, uint64_t id, IDispatch** out) {
    *out = nullptr;
    // The caller of this function receives one reference in *out in each successful case: an added
    // one for a known object, the starting one for a new proxy.
    Connection* c = a->Lookup(connection);
    if (kind == 2) {
        // One of ours, handed back.
        if (c == nullptr) return RPC_E_DISCONNECTED;
        // Kind 2 carries an id this side gave out itself, so it must be in the exports. Answering
        // with the real object spares a proxy that would call back into this same process.
        auto it = c->exports.find(id);
        if (it == c->exports.end()) return RPC_E_INVALID_DATA;
        *out = it->second.object;
        (*out)->AddRef();
        return S_OK;
    }
    if (c && c->fd >= 0) {
        // One id has one proxy per connection, which keeps object identity. Received() must go
        // with each arrival, or the later release frame would report too few and the peer would
        // hold its object on.
        auto it = c->proxies.find(id);
        if (it != c->proxies.end()) {
            it->second->AddRef();
            it->second->Received();
            *out = it->second;
            return S_OK;
        }
    }
    auto* p = new Proxy(a->generation(), connection, id);
    // The map holds a bare pointer without a reference, so it does not keep the proxy alive. If
    // the connection is gone or closed, the proxy is still made but not listed.
    if (c && c->fd >= 0) c->proxies[id] = p;
    *out = p;
    return S_OK;
}

// Writes back a BYREF argument's new value: the old one at `at` is freed and
// the new one put in its place.
HRESULT WriteBack(Reader* r, Apartment* a, uint64_t connection, VARTYPE vt, void* at) {
    const VARTYPE base = Base(vt);
    // The new value is read into this variant first and the old one freed only after that
    // succeeds, so a damaged reply leaves the caller's variable as it was.
    VARIANT fresh;
    VariantInit(&fresh);
    HRESULT hr;
    if (base == VT_VARIANT) {
        hr = GetVariant(r, a, connection, &fresh, nullptr);
        if (FAILED(hr)) return hr;
        ClearValue(VT_VARIANT, at);
        std::memcpy(at, &fresh, sizeof fresh);
        return S_OK;
    }
    // Members of the union share one address, so &fresh.iVal serves as the place for a value of
    // any base type. The type comes from the caller's own argument, since the reply carries none
    // for a plain BYREF value.
    hr = GetValue(r, a, connection, base, &fresh.iVal);
    if (FAILED(hr)) return hr;
    ClearValue(base, at);
    std::memcpy(at, &fresh.iVal, ValueSize(base));
    return S_OK;
}

}  // namespace

// Writes the value without its type; the reader must know vt already. `at` points at the variable
// that holds the value, so for a BSTR, an array or an object it is a pointer to the pointer.
HRESULT PutValue(Writer* w, Apartment* a, Connection* c, VARTYPE vt, const void* at) {
    switch (vt) {
        case VT_EMPTY: return S_OK;
        case VT_I2:
        case VT_BOOL: w->Put(*static_cast<const SHORT*>(at)); return S_OK;
        case VT_I4: w->Put<int32_t>(*static_cast<const LONG*>(at)); return S_OK;
        case VT_R8: w->Put(*static_cast<const double*>(at)); return S_OK;
        case VT_BSTR: PutText(w, *static_cast<BSTR const*>(at)); return S_OK;
        case VT_ARRAY | VT_UI1: {
            const SAFEARRAY* array = *static_cast<SAFEARRAY* const*>(at);
            w->Put<uint8_t>(array != nullptr);
            if (array == nullptr) return S_OK;
            w->Put<int32_t>(array->rgsabound[0].lLbound);
            w->Put<uint32_t>(array->rgsabound[0].cElements);
            // Elements are single bytes here, so the element count is also the byte count.
            w->PutBytes(array->pvData, array->rgsabound[0].cElements);
            return S_OK;
        }
        case VT_DISPATCH: {
            IDispatch* d = *static_cast<IDispatch* const*>(at);
            if (d == nullptr) {
                w->Put<uint8_t>(0);
                w->Put<uint64_t>(0);
                return S_OK;
            }
            auto* p = dynamic_cast<Proxy*>(d);
            // Only a proxy for this very connection goes back as kind 2. One for another
            // connection has an id that means nothing to this peer, so it is exported below like
            // an object of our own.
            if (p && p->generation() == a->generation() && p->connection() == c->id) {
                w->Put<uint8_t>(2);
                w->Put<uint64_t>(p->remote());
                return S_OK;
            }
            // Ours (or a third process's through our proxy): the peer calls us.
            uint64_t id;
            // The same object sent twice keeps its id. The first sending makes the entry with refs
            // 0, raised to 1 below; the second finds it and makes refs 2, while the connection
            // still holds just one COM reference.
            auto known = c->export_ids.find(d);
            if (known != c->export_ids.end()) {
                id = known->second;
            } else {
                id = a->NextObject();
                d->AddRef();  // held while the peer holds any reference
                c->export_ids[d] = id;
                c->exports[id] = {d, 0};
                a->NeedWatcher();
            }
            ++c->exports[id].refs;
            w->Put<uint8_t>(1);
            w->Put<uint64_t>(id);
            return S_OK;
        }
        default: return DISP_E_BADVARTYPE;
    }
}

// The counterpart of PutValue, and it must read the fields in the same order. What it stores at
// `at` belongs to the caller; pointers are set to null before anything can fail.
HRESULT GetValue(Reader* r, Apartment* a, uint64_t connection, VARTYPE vt, void* at) {
    switch (vt) {
        case VT_EMPTY: break;
        case VT_I2:
        case VT_BOOL: *static_cast<SHORT*>(at) = r->Get<SHORT>(); break;
        case VT_I4: *static_cast<LONG*>(at) = r->Get<int32_t>(); break;
        case VT_R8: *static_cast<double*>(at) = r->Get<double>(); break;
        case VT_BSTR: return GetText(r, static_cast<BSTR*>(at));
        case VT_ARRAY | VT_UI1: {
            *static_cast<SAFEARRAY**>(at) = nullptr;
            if (r->Get<uint8_t>() == 0) break;
            const LONG lbound = r->Get<int32_t>();
            const uint32_t count = r->Get<uint32_t>();
            // Comparing the count with the bytes left comes before the allocation, so a wrong
            // count cannot ask for more memory than the frame could fill.
            if (!r->ok() || count > r->Left()) return RPC_E_INVALID_DATA;
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, lbound, count);
            if (array == nullptr) return E_OUTOFMEMORY;
            r->GetBytes(array->pvData, count);
            *static_cast<SAFEARRAY**>(at) = array;
            break;
        }
        case VT_DISPATCH: {
            const uint8_t kind = r->Get<uint8_t>();
            const uint64_t id = r->Get<uint64_t>();
            *static_cast<IDispatch**>(at) = nullptr;
            if (!r->ok() || kind > 2) return RPC_E_INVALID_DATA;
            if (kind == 0) break;
            return ImportObject(a, connection, kind, id, static_cast<IDispatch**>(at));
        }
        default: return DISP_E_BADVARTYPE;
    }
    // Numbers are stored before this test, so after a failure the value at `at` is not to be used.
    return r->ok() ? S_OK : RPC_E_INVALID_DATA;
}

HRESULT PutVariant(Writer* w, Apartment* a, Connection* c, const VARIANT& v) {
    const VARTYPE base = Base(v.vt);
    if (!(v.vt & VT_BYREF)) {
        if (!Known(base)) return DISP_E_BADVARTYPE;
        w->Put(v.vt);
        return PutValue(w, a, c, base, &v.iVal);
    }
    if (v.byref == nullptr) return E_POINTER;
    if (base == VT_VARIANT) {
        // A variant reached by reference may not itself be a reference, so the recursion below
        // goes one level deep. A BYREF variant holding the I4 7 is written as 0x400C, then 0x0003,
        // then 7.
        if (v.pvarVal->vt & VT_BYREF) return DISP_E_BADVARTYPE;
        w->Put(v.vt);
        return PutVariant(w, a, c, *v.pvarVal);
    }
    if (!Known(base) || base == VT_EMPTY) return DISP_E_BADVARTYPE;
    w->Put(v.vt);
    return PutValue(w, a, c, base, v.byref);
}

// Reads what PutVariant wrote. A BYREF value is stored in *holder and v points into it, so the
// holder must stay at its address as long as v is used. A null holder means that references are
// refused, as for results and for variants inside variants.
HRESULT GetVariant(Reader* r, Apartment* a, uint64_t connection, VARIANT* v, VARIANT* holder) {
    VariantInit(v);
    const VARTYPE vt = r->Get<VARTYPE>();
    if (!r->ok()) return RPC_E_INVALID_DATA;
    const VARTYPE base = Base(vt);
    if (!(vt & VT_BYREF)) {
        if (!Known(base)) return DISP_E_BADVARTYPE;
        const HRESULT hr = GetValue(r, a, connection, base, &v->iVal);
        // The type is set only after the value was read. On failure v stays VT_EMPTY, and clearing
        // it later frees nothing.
        if (SUCCEEDED(hr)) v->vt = vt;
        return hr;
    }
    if (holder == nullptr) return DISP_E_BADVARTYPE;
    VariantInit(holder);
    HRESULT hr;
    if (base == VT_VARIANT) {
        hr = GetVariant(r, a, connection, holder, nullptr);
        if (FAILED(hr)) return hr;
        v->pvarVal = holder;
    } else {
        if (!Known(base) || base == VT_EMPTY) return DISP_E_BADVARTYPE;
        hr = GetValue(r, a, connection, base, &holder->iVal);
        if (FAILED(hr)) return hr;
        // The holder is given the plain type, so VariantClear on it frees whatever value is there
        // when the call is over, including one the called object put in its place.
        holder->vt = base;
        v->byref = &holder->iVal;
    }
    v->vt = vt;
    return S_OK;
}

// ---- the proxy -------------------------------------------------------------------

ULONG Proxy::Release() {
    const ULONG left = --refs_;
    if (left != 0) return left;
    Apartment* a = LiveApartment(generation_);
    if (a && a->thread() == static_cast<pid_t>(GetCurrentThreadId())) {
        if (Connection* c = a->Find(connection_)) {
            // Taken off the list before the proxy is deleted, since the map does not own it. If
            // the peer sends the same id later, ImportObject makes a new proxy that counts from 1.
            c->proxies.erase(remote_);
            Writer w;
            w.BeginFrame(FrameKind::kRelease);
            w.Put(remote_);
            w.Put<uint32_t>(received_);
            // A peer that has gone no longer counts references.
            (void)a->Send(c, w.Finish());
        }
    }
    delete this;
    return 0;
}

HRESULT Proxy::Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* arg_err) {
    // Automation reserves this parameter, and it must be IID_NULL.
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (params == nullptr || params->cNamedArgs > params->cArgs || params->cArgs > kMaxArgs) return E_INVALIDARG;
    Apartment* a = LiveApartment(generation_);
    if (a == nullptr) return RPC_E_DISCONNECTED;
    if (a->thread() != static_cast<pid_t>(GetCurrentThreadId())) return RPC_E_WRONG_THREAD;
    Connection* c = a->Find(connection_);
    if (c == nullptr) return RPC_E_DISCONNECTED;

    const uint64_t call = a->NextCall();
    Writer w;
    w.BeginFrame(FrameKind::kCall);
    w.Put(call);
    w.Put(remote_);
    w.Put<int32_t>(member);
    w.Put<uint16_t>(flags);
    w.Put<uint32_t>(lcid);
    w.Put<uint8_t>(result != nullptr);
    w.Put<uint32_t>(params->cArgs);
    w.Put<uint32_t>(params->cNamedArgs);
    for (UINT i = 0; i < params->cNamedArgs; ++i) w.Put<int32_t>(params->rgdispidNamedArgs[i]);
    for (UINT i = 0; i < params->cArgs; ++i) {
        // Arguments keep the order of rgvarg, so the index here is the one used for arg_err and
        // for the values written back.
        const HRESULT hr = PutVariant(&w, a, c, params->rgvarg[i]);
        if (FAILED(hr)) {
            if (arg_err) *arg_err = i;
            return hr;
        }
    }
    std::string reply;
    const ResumeAfter resume{generation_, connection_, call};
    HRESULT hr = a->Call(connection_, w.Finish(), call, &reply);
    if (FAILED(hr)) return hr;

    // Skips the frame's kind byte and the 8-byte call number, so reading starts at offset 9 with
    // the object's own HRESULT. The hr from Call above tells only whether an answer came.
    Reader r(reply, 1 + sizeof call);
    hr = r.Get<int32_t>();
    const UINT err = r.Get<uint32_t>();
    if (!r.ok()) return RPC_E_INVALID_DATA;
    if (hr == DISP_E_EXCEPTION) {
        EXCEPINFO e{};
        e.wCode = r.Get<uint16_t>();
        e.scode = r.Get<int32_t>();
        HRESULT got = GetText(&r, &e.bstrSource);
        if (SUCCEEDED(got)) got = GetText(&r, &e.bstrDescription);
        if (SUCCEEDED(got)) got = GetText(&r, &e.bstrHelpFile);
        e.dwHelpContext = r.Get<uint32_t>();
        // The three texts were allocated here. They pass to the caller with *excep, or are freed
        // when there is no taker or the reply broke off; those not reached are still null.
        if (FAILED(got) || !r.ok() || excep == nullptr) {
            SysFreeString(e.bstrSource);
            SysFreeString(e.bstrDescription);
            SysFreeString(e.bstrHelpFile);
        }
        if (FAILED(got) || !r.ok()) return RPC_E_INVALID_DATA;
        if (excep) *excep = e;
        return hr;
    }
    if (FAILED(hr)) {
        if (arg_err) *arg_err = err;
        return hr;
    }
    if (r.Get<uint8_t>()) {
        VARIANT value;
        const HRESULT got = GetVariant(&r, a, connection_, &value, nullptr);
        if (FAILED(got)) return got;
        if (result) {
            *result = value;
        } else {
            (void)VariantClear(&value);  // an answer nobody asked for
        }
    }
    // After the result come pairs of argument index and new value, one for each BYREF argument.
    const uint32_t written = r.Get<uint32_t>();
    for (uint32_t i = 0; i < written && r.ok(); ++i) {
        const uint32_t at = r.Get<uint32_t>();
        // The index must name a BYREF argument of this very call, since WriteBack writes through
        // its pointer.
        if (!r.ok() || at >= params->cArgs || !(params->rgvarg[at].vt & VT_BYREF)) return RPC_E_INVALID_DATA;
        VARIANT& arg = params->rgvarg[at];
        const HRESULT got = WriteBack(&r, a, connection_, arg.vt, arg.byref);
        if (FAILED(got)) return got;
    }
    // hr is returned and not S_OK, so a success code such as S_FALSE reaches the caller.
    return r.ok() ? hr : RPC_E_INVALID_DATA;
}

// ---- the class object of another process ---------------------------------------------

namespace {

class RemoteFactory final : public IClassFactory {
public:
    RemoteFactory(REFCLSID clsid, uint64_t connection, uint64_t generation)
        : clsid_(clsid), connection_(connection), generation_(generation) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // Only IDispatch has a wire form. IUnknown is accepted too because the IDispatch pointer
        // serves as one.
        if (!(iid == IID_IUnknown || iid == IID_IDispatch)) return E_NOINTERFACE;
        std::string reply;
        Apartment* a = nullptr;
        uint64_t call = 0;
        const ResumeAfter resume{generation_, connection_, call};
        // Request fills in a and call, and may replace connection_ when it has to find the server
        // again; the object below is then read as one of the new connection.
        HRESULT hr = Request(FrameKind::kCreate, 0, &reply, &a, &call);
        if (FAILED(hr)) return hr;
        Reader r(reply, 1 + sizeof(uint64_t));
        // Answers to create and lock hold no argument index: the HRESULT is followed at once by
        // the object, or by nothing.
        hr = r.Get<int32_t>();
        if (!r.ok()) return RPC_E_INVALID_DATA;
        if (FAILED(hr)) return hr;
        if (a->thread() != static_cast<pid_t>(GetCurrentThreadId())) return RPC_E_WRONG_THREAD;
        return GetValue(&r, a, connection_, VT_DISPATCH, object);
    }

    HRESULT LockServer(BOOL lock) override {
        std::string reply;
        Apartment* a = nullptr;
        uint64_t call = 0;
        const ResumeAfter resume{generation_, connection_, call};
        HRESULT hr = Request(FrameKind::kLock, lock ? 1 : 0, &reply, &a, &call);
        if (FAILED(hr)) return hr;
        Reader r(reply, 1 + sizeof(uint64_t));
        hr = r.Get<int32_t>();
        return r.ok() ? hr : RPC_E_INVALID_DATA;
    }

private:
    ~RemoteFactory() = default;

    // A create or lock frame and its answer. A server that went away (or is
    // ending) before answering is looked for, or started, once more.
    HRESULT Request(FrameKind kind, uint8_t lock, std::string* reply, Apartment** apartment, uint64_t* call_out) {
        HRESULT hr = E_FAIL;
        for (int attempt = 0; attempt < 2; ++attempt) {
            Apartment* a = LiveApartment(generation_);
            if (a == nullptr) return RPC_E_DISCONNECTED;
            if (a->thread() != static_cast<pid_t>(GetCurrentThreadId())) return RPC_E_WRONG_THREAD;
            if (attempt > 0) {
                // Stores the new connection in the member, so later requests of this factory use
                // it as well.
                hr = ConnectToClass(clsid_, a, &connection_);
                if (FAILED(hr)) return hr;
            }
            // Each attempt has its own number, so an answer to the first is not taken for one to
            // the second.
            const uint64_t call = a->NextCall();
            *call_out = call;
            Writer w;
            w.BeginFrame(kind);
            w.Put(call);
            PutGuid(&w, clsid_);
            if (kind == FrameKind::kCreate) {
                PutGuid(&w, IID_IDispatch);
            } else {
                w.Put(lock);
            }
            hr = a->Call(connection_, w.Finish(), call, reply);
            *apartment = a;
            // Only a lost connection or a failed call leads to the second attempt. An error from
            // the server's class object is inside the reply and does not show in this hr.
            if (hr != RPC_E_DISCONNECTED && hr != RPC_E_CALL_FAILED) return hr;
        }
        return hr;
    }

    CLSID clsid_;
    uint64_t connection_;
    uint64_t generation_;
    ULONG refs_ = 1;
};

// ---- serving ------------------------------------------------------------------

void ServeCall(Apartment* a, uint64_t connection, Reader* r) {
    const uint64_t call = r->Get<uint64_t>();
    const uint64_t object = r->Get<uint64_t>();
    const DISPID member = r->Get<int32_t>();
    const WORD flags = r->Get<uint16_t>();
    const LCID lcid = r->Get<uint32_t>();
    const bool want_result = r->Get<uint8_t>() != 0;
    const uint32_t count = r->Get<uint32_t>();
    const uint32_t named_count = r->Get<uint32_t>();
    // The counts are checked before the vectors are sized by them. A bad frame still runs on to
    // the end and gets an answer, so the client is not left waiting.
    HRESULT hr = r->ok() && count <= kMaxArgs && named_count <= count ? S_OK : RPC_E_INVALID_DATA;
    std::vector<DISPID> named;
    std::vector<VARIANT> args;
    std::vector<VARIANT> holders;
    if (SUCCEEDED(hr)) {
        for (uint32_t i = 0; i < named_count; ++i) named.push_back(r->Get<int32_t>());
        args.resize(count);
        // Sized once, before any argument is read: BYREF arguments point into these elements, and
        // growing the vector later would move them.
        holders.resize(count);
        for (VARIANT& v : args) VariantInit(&v);
        for (VARIANT& v : holders) VariantInit(&v);
        for (uint32_t i = 0; i < count && SUCCEEDED(hr); ++i) hr = GetVariant(r, a, connection, &args[i], &holders[i]);
    }
    IDispatch* target = nullptr;
    if (SUCCEEDED(hr)) {
        Connection* c = a->Find(connection);
        // Without a connection there is no map to search and the iterator is a blank one. The null
        // test must stay first in the condition below, because a blank iterator may not be
        // compared with end().
        auto it = c ? c->exports.find(object) : std::map<uint64_t, Connection::Export>::iterator{};
        if (c == nullptr || it == c->exports.end()) {
            hr = RPC_E_DISCONNECTED;
        } else {
            target = it->second.object;
            target->AddRef();  // a release during the call does not end it under us
        }
    }
    VARIANT value;
    VariantInit(&value);
    EXCEPINFO excep{};
    UINT arg_err = 0;
    if (target) {
        DISPPARAMS params = {args.data(), named.data(), count, named_count};
        // A C++ exception must not leave here: the client would get no answer and the arguments
        // would not be freed.
        try {
            hr = target->Invoke(member, IID_NULL, lcid, flags, &params, want_result ? &value : nullptr, &excep,
                                &arg_err);
        } catch (...) {
            hr = RPC_E_SERVERFAULT;
        }
        (void)target->Release();  // the call's reference
        // Has to run before the texts are sent, as it may supply them; the function pointer itself
        // has no use in another process.
        if (hr == DISP_E_EXCEPTION && excep.pfnDeferredFillIn) (void)excep.pfnDeferredFillIn(&excep);
    }

    // The client may have gone while the call ran.
    if (Connection* c = a->Find(connection)) {
        Writer w;
        w.BeginFrame(FrameKind::kReply);
        w.Put(call);
        // Built apart from the frame because the status goes first, yet turning the results into
        // wire form can still fail. If it does, this body is dropped and the failure is sent in
        // place of hr.
        Writer body;
        HRESULT put = S_OK;
        if (hr == DISP_E_EXCEPTION) {
            body.Put<uint16_t>(excep.wCode);
            body.Put<int32_t>(excep.scode);
            PutText(&body, excep.bstrSource);
            PutText(&body, excep.bstrDescription);
            PutText(&body, excep.bstrHelpFile);
            body.Put<uint32_t>(excep.dwHelpContext);
        } else if (SUCCEEDED(hr)) {
            body.Put<uint8_t>(want_result);
            if (want_result) put = PutVariant(&body, a, c, value);
            uint32_t written = 0;
            // The client reads exactly this many pairs, so the count and the loop below must use
            // the same test.
            for (const VARIANT& v : args) written += (v.vt & VT_BYREF) ? 1 : 0;
            body.Put(written);
            for (uint32_t i = 0; i < count && SUCCEEDED(put); ++i) {
                if (!(args[i].vt & VT_BYREF)) continue;
                body.Put(i);
                // A plain value goes without its type, which the client knows from its own
                // argument; a variant goes with it, since the call may have changed what it holds.
                const VARTYPE base = Base(args[i].vt);
                put = base == VT_VARIANT ? PutVariant(&body, a, c, holders[i])
                                         : PutValue(&body, a, c, base, &holders[i].iVal);
            }
        }
        if (FAILED(put)) {
            w.Put<int32_t>(put);
            w.Put<uint32_t>(0);
        } else {
            w.Put<int32_t>(hr);
            w.Put<uint32_t>(arg_err);
            w.PutBytes(body.bytes().data(), body.bytes().size());
        }
        (void)a->Send(c, w.Finish());  // a client that has gone is dropped by Send
    }
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    (void)VariantClear(&value);  // sent; the copy here goes
    for (uint32_t i = 0; i < args.size(); ++i) {
        // What the call left in the arguments (and their BYREF values) is ours to free.
        if (args[i].vt & VT_BYREF) {
            (void)VariantClear(&holders[i]);  // the value a BYREF argument pointed at
        } else {
            (void)VariantClear(&args[i]);  // a by-value argument made here
        }
    }
}

// On success the caller owns one reference to the factory and must release it; on failure it gets
// null and the reason in *hr.
IClassFactory* LocalFactory(REFCLSID clsid, HRESULT* hr) {
    void* factory = nullptr;
    // Only this process's own class objects: never a server elsewhere.
    *hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &factory);
    return SUCCEEDED(*hr) ? static_cast<IClassFactory*>(factory) : nullptr;
}

void ServeCreate(Apartment* a, uint64_t connection, Reader* r) {
    const uint64_t call = r->Get<uint64_t>();
    const CLSID clsid = GetGuid(r);
    const IID iid = GetGuid(r);
    HRESULT hr = r->ok() ? S_OK : RPC_E_INVALID_DATA;
    IDispatch* made = nullptr;
    if (SUCCEEDED(hr)) {
        IClassFactory* factory = LocalFactory(clsid, &hr);
        if (factory) {
            void* object = nullptr;
            // A request for IUnknown is turned into IDispatch, the interface that PutValue can
            // send.
            hr = factory->CreateInstance(nullptr, iid == IID_IUnknown ? IID_IDispatch : iid, &object);
            (void)factory->Release();  // needed for this one object
            made = static_cast<IDispatch*>(object);
        }
    }
    if (Connection* c = a->Find(connection)) {
        Writer w;
        w.BeginFrame(FrameKind::kReply);
        w.Put(call);
        w.Put<int32_t>(hr);
        if (made) (void)PutValue(&w, a, c, VT_DISPATCH, &made);  // an object always has its wire form
        (void)a->Send(c, w.Finish());
    }
    if (made) (void)made->Release();  // the connection holds its own reference now
}

void ServeLock(Apartment* a, uint64_t connection, Reader* r) {
    const uint64_t call = r->Get<uint64_t>();
    const CLSID clsid = GetGuid(r);
    const bool lock = r->Get<uint8_t>() != 0;
    HRESULT hr = r->ok() ? S_OK : RPC_E_INVALID_DATA;
    Connection* c = a->Find(connection);
    // The count is kept per connection: after two locks and one unlock it is 1, and one more
    // unlock is allowed. ReleaseConnection gives back whatever is left.
    if (SUCCEEDED(hr) && c && !lock && c->server_locks <= 0) {
        // An unlock the peer never locked would undo another client's lock
        // or an object's hold on the application, and end it under them.
        hr = E_UNEXPECTED;
    } else if (SUCCEEDED(hr) && c) {
        if (IClassFactory* factory = LocalFactory(clsid, &hr)) {
            hr = factory->LockServer(lock ? TRUE : FALSE);
            (void)factory->Release();  // needed for this one call
            // A client that goes keeps no locks.
            if (SUCCEEDED(hr)) c->server_locks += lock ? 1 : -1;
        }
    }
    if (c) {
        Writer w;
        w.BeginFrame(FrameKind::kReply);
        w.Put(call);
        w.Put<int32_t>(hr);
        (void)a->Send(c, w.Finish());  // a client that has gone is dropped by Send
    }
}

void ServeRelease(Apartment* a, uint64_t connection, Reader* r) {
    const uint64_t object = r->Get<uint64_t>();
    const uint32_t count = r->Get<uint32_t>();
    Connection* c = a->Find(connection);
    if (!r->ok() || c == nullptr) return;
    auto it = c->exports.find(object);
    if (it == c->exports.end()) return;
    // The peer may let go while another copy of the id is on its way. Sent 4 times with 3 reported
    // leaves refs at 1, and the entry stays for the copy still to arrive; 3 of 3 removes it.
    if (it->second.refs > count) {
        it->second.refs -= count;
        return;
    }
    IDispatch* d = it->second.object;
    // Both maps are cleaned before the object is released, because its end may run code that comes
    // back to this connection. No answer is sent for a release.
    c->export_ids.erase(d);
    c->exports.erase(it);
    (void)d->Release();  // the connection's reference; the object may end here
}

}  // namespace

// The factory starts with one reference, which belongs to the caller.
IClassFactory* NewRemoteFactory(REFCLSID clsid, uint64_t connection, uint64_t generation) {
    return new RemoteFactory(clsid, connection, generation);
}

void ServeFrame(Apartment* a, uint64_t connection, const std::string& frame) {
    Reader r(frame, 1);
    // The first byte is the kind, so the reader starts at 1. Answers are not served here: the
    // method that waits in Apartment::Call receives them.
    switch (static_cast<FrameKind>(frame[0])) {
        case FrameKind::kCall: ServeCall(a, connection, &r); break;
        case FrameKind::kCreate: ServeCreate(a, connection, &r); break;
        case FrameKind::kLock: ServeLock(a, connection, &r); break;
        case FrameKind::kRelease: ServeRelease(a, connection, &r); break;
        default: break;  // a kind this side does not know is skipped
    }
}

void ReleaseConnection(Connection* c) {
    std::map<uint64_t, Connection::Export> exports;
    // Emptied before any object is released, so code run by an ending object finds no entries here
    // and cannot disturb the loop below.
    exports.swap(c->exports);
    c->export_ids.clear();
    c->proxies.clear();  // they find the connection gone and answer RPC_E_DISCONNECTED
    for (long i = 0; i < c->server_locks; ++i) AfxOleUnlockApp();
    c->server_locks = 0;
    // One Release for each object whatever its refs say: an object sent 5 times was still given
    // only one AddRef in PutValue.
    for (auto& [id, e] : exports) (void)e.object->Release();  // the peer's references, all at once
}

}  // namespace ole::detail
