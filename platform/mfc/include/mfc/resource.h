#pragma once
// The current resource module: the module whose string table CString::LoadString
// and CString::Format(UINT, ...) read. It starts as the program itself (the
// null module handle); a library that loads its own texts switches it for the
// length of the load and puts the previous one back.
#include "mfc/afx_types.h"

HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);

