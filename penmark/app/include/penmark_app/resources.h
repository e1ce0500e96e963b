#pragma once
// The program's own resources (its string table), as a module of the win32
// layer that the framework loads texts from.
#include "win32/windows.h"

HINSTANCE PenmarkResourceModule();
