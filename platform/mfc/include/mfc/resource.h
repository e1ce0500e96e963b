#pragma once
// The current resource module: the module whose string table CString::LoadString
// and CString::Format(UINT, ...) read (through the win32 layer's LoadString).
// It starts as the null handle, which has no texts; a library that loads its
// own texts switches it to its module for the length of the load and puts the
// previous one back.
#include "mfc/afx_types.h"

HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
