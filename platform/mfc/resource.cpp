#include "mfc/resource.h"

namespace {
// One process-wide current module, switched on the caller's thread only.
HINSTANCE g_resource_module = nullptr;
}  // namespace

HINSTANCE AfxGetResourceHandle() { return g_resource_module; }
void AfxSetResourceHandle(HINSTANCE module) { g_resource_module = module; }
