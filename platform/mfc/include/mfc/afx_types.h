#pragma once
// The basic framework types: those of the win32 layer, plus the framework's
// own position type.
#include <cstddef>
#include <cstdint>

#include "win32/win32.h"

using LPCTSTR = const char*;
using LPTSTR = char*;

// An opaque walking position in a framework list or map.
struct MfcPositionTag;
using POSITION = MfcPositionTag*;

// The position before the first element of a map walk.
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(static_cast<intptr_t>(-1)))
