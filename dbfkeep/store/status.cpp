#include "store/status.h"

DALStatus MapEngineError(int engineCode) {
    switch (engineCode) {
        case 0: return DAL_OK;
        case -20: return DAL_CREATE_FAILED;    // creating a file
        case -60: return DAL_OPEN_FAILED;      // opening a file
        case -120: return DAL_DISK_FULL;       // writing to a file
        case -200: return DAL_NOT_DATA_FILE;   // not a data file
        case -210: return DAL_BAD_FIELD_NAME;  // unrecognised field name
        case -220: return DAL_BAD_FIELD_TYPE;  // unrecognised field type
        case -230: return DAL_TOO_LONG;        // record length too large
        case -300:                             // tag entry missing
        case -310:                             // not a correct index file
        case -330:                             // tag name not found
        case -340:                             // an index of the earlier layout or another collation
        case -350:                             // the data file changed while its index was closed
        case -360: return DAL_INDEX_ERROR;     // an index page failed its checks
        case -920: return DAL_NO_MEMORY;       // out of memory
        default: return DAL_ERROR;
    }
}

DALStatus MapWin32Error(unsigned long win32Code) {
    switch (win32Code) {
        case 0: return DAL_OK;
        case 2:                       // file not found
        case 3: return DAL_BAD_NAME;  // path not found
        case 5: return DAL_ACCESS_DENIED;
        case 14: return DAL_NO_MEMORY;  // out of memory (8, not enough memory, is not listed)
        case 32:                        // sharing violation
        case 33: return DAL_IN_USE;     // lock violation
        case 62: return DAL_DISK_FULL;  // no spool space
        case 110: return DAL_OPEN_FAILED;
        case 112: return DAL_DISK_FULL;
        case 123:                       // invalid name
        case 161:                       // bad path name
        case 206: return DAL_BAD_NAME;  // file name too long
        default: return DAL_ERROR;
    }
}

DALStatus MapBlobError(unsigned int blobCode) {
    switch (blobCode) {
        case 0: return DAL_OK;
        case 2: return DAL_NOT_DATA_FILE;   // a long value's page chain ran outside the file
        case 6: return DAL_DISK_FULL;       // flushing the file failed
        case 7: return DAL_NO_RECORD;       // the id counter is exhausted
        case 8: return DAL_BAD_DEFINITION;  // an id not positive or not in the id table
        case 9: return DAL_OPEN_FAILED;     // the file could not be opened or created
        default: return DAL_ERROR;          // 1 i/o, 3 range, 10 file layer and the rest
    }
}
