#pragma once
// strata's module: its own handle (for its string table, lists and version
// block) and the handle of ZELINTL, loaded from strata's own folder.
#include <string>

#include "mfc/resource.h"
#include "win32/win32.h"

// strata's module handle; null only before the library has started.
HINSTANCE DalModuleHandle();
// ZELINTL's handle, null when it was not found beside strata.
HMODULE DalIntlHandle();
// The file ZELINTL is loaded from: "zelintl.so" in the folder of the strata
// shared object. It is never looked for anywhere else.
std::string DalIntlPath();

// Points the framework's resource lookups at strata's module while it lives.
class CDalResourceScope {
public:
    CDalResourceScope() : saved_(AfxGetResourceHandle()) { AfxSetResourceHandle(DalModuleHandle()); }
    ~CDalResourceScope() { AfxSetResourceHandle(saved_); }
    CDalResourceScope(const CDalResourceScope&) = delete;
    CDalResourceScope& operator=(const CDalResourceScope&) = delete;

private:
    HINSTANCE saved_;
};

// The version block of strata's module (an RT_VERSION resource, id 1): the
// framework's fixed file information, then "key\0value\0" pairs ended by an
// empty key.
inline constexpr unsigned DAL_VERSION_SIGNATURE = 0xFEEF04BDu;
