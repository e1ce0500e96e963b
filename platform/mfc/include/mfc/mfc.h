#pragma once
// The framework subset: strings, archives, files, objects, collections, time
// and the resource module switch.
#include "mfc/afx_types.h"
#include "mfc/archive.h"
#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "mfc/exceptions.h"
#include "mfc/file.h"
#include "mfc/object.h"
#include "mfc/resource.h"
#include "mfc/time.h"
