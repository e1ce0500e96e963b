#include "store/resource.h"

namespace {
HINSTANCE g_module = nullptr;
}

HINSTANCE DbfModuleHandle() { return g_module; }
void SetDbfModuleHandle(HINSTANCE module) { g_module = module; }

CString DbfLoadString(UINT id) {
    CDbfResourceScope scope;
    CString text;
    text.LoadString(id);
    return text;
}
