#include "store/resource.h"

namespace {
HINSTANCE g_module = nullptr;
}

HINSTANCE DbfModuleHandle() { return g_module; }
void SetDbfModuleHandle(HINSTANCE module) { g_module = module; }

BOOL DbfAttachModuleHandle(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetDbfModuleHandle(instance);
    // A handle kept past the detach would name a module that is gone.
    if (reason == DLL_PROCESS_DETACH && DbfModuleHandle() == instance) SetDbfModuleHandle(nullptr);
    return TRUE;
}

CString DbfLoadString(UINT id) {
    CDbfResourceScope scope;
    CString text;
    text.LoadString(id);
    return text;
}
