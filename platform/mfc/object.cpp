#include "mfc/object.h"

#include <cstdio>

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
void CObject::Serialize(CArchive&) {}
void CObject::AssertValid() const {}
void CObject::Dump(CDumpContext& dc) const {
    dc << "a " << GetRuntimeClass()->m_lpszClassName << " at " << static_cast<const void*>(this) << "\n";
}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

CDumpContext& CDumpContext::operator<<(const char* text) {
    text_ += text ? text : "(null)";
    return *this;
}
CDumpContext& CDumpContext::operator<<(const void* pointer) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", pointer);
    text_ += buf;
    return *this;
}
CDumpContext& CDumpContext::operator<<(int value) { return *this << static_cast<long long>(value); }
CDumpContext& CDumpContext::operator<<(unsigned value) { return *this << static_cast<long long>(value); }
CDumpContext& CDumpContext::operator<<(long long value) {
    text_ += std::to_string(value);
    return *this;
}
CDumpContext& CDumpContext::operator<<(double value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", value);
    text_ += buf;
    return *this;
}
CDumpContext& CDumpContext::operator<<(const CObject* object) {
    if (!object) return *this << "(null object)";
    object->Dump(*this);
    return *this;
}
