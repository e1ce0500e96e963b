#pragma once
// Loading the driver's own texts. The module handle is kept when the library is
// attached; a CDbfResourceScope points the framework's resource lookups at it
// for as long as it lives.
#include "mfc/cstring.h"
#include "mfc/resource.h"

// The driver's module handle (null until the library entry point has run).
HINSTANCE DbfModuleHandle();
void SetDbfModuleHandle(HINSTANCE module);
// The module handle's part of a library entry point: kept at the attach and
// dropped at the detach of that module (the plug-in's DbfDllMain, and tests
// that register the string table as a module of their own).
BOOL DbfAttachModuleHandle(HINSTANCE instance, DWORD reason, LPVOID reserved);

class CDbfResourceScope {
public:
    CDbfResourceScope() : saved_(AfxGetResourceHandle()) { AfxSetResourceHandle(DbfModuleHandle()); }
    ~CDbfResourceScope() { AfxSetResourceHandle(saved_); }
    CDbfResourceScope(const CDbfResourceScope&) = delete;
    CDbfResourceScope& operator=(const CDbfResourceScope&) = delete;

private:
    HINSTANCE saved_;
};

// The text of a string id of the driver's table, loaded inside a resource
// scope; empty when the module has no such text.
CString DbfLoadString(UINT id);
