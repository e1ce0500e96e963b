#pragma once
// Translation of raw error codes into the driver's status words. Each raw code is
// translated once, where it is first seen; a status handed up from a lower step is
// passed on as it is, because statuses and raw codes share the integer range.
#include "outside/vault/dal_status.h"

// An xBase engine result or error-field value. 0 gives DAL_OK; any code without
// an entry of its own, including every positive engine result, gives DAL_ERROR.
DALStatus MapEngineError(int engineCode);

// The system's last-error value, read at once after a failed file, directory,
// volume or disk call.
DALStatus MapWin32Error(unsigned long win32Code);

// The blob store's error code, read through the store's error query.
DALStatus MapBlobError(unsigned int blobCode);

// Deep steps throw their status; the interface operation catches and returns it.
// A status of 0 (or a soft positive result) is not thrown.
inline void ThrowIfFailed(int status) {
    if (status < 0) throw static_cast<DALStatus>(status);
}
