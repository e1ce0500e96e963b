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

// Deep steps throw their status as a DALStatus, through these three and no
// other way; the interface operation catches it and returns it, so that no
// status crosses the plug-in's boundary as an exception.

// A failure is thrown; 0 and the soft results go on.
inline void ThrowIfFailed(int status) {
    if (status < 0) throw static_cast<DALStatus>(status);
}

// Any status but success is thrown, a cancel and the other soft results too:
// for steps after which nothing but DAL_OK lets the operation go on.
inline void ThrowUnlessOk(int status) {
    if (status != DAL_OK) throw static_cast<DALStatus>(status);
}

// The status the step has decided ends the operation.
[[noreturn]] inline void ThrowStatus(DALStatus status) { throw status; }
