// Fixture: the clock reaches the win32 layer after it.
#include "win32/win32.h"
