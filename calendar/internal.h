#pragma once
// What the calendar's two halves share: the module and its texts.
#include <string>

#include "win32/win32.h"

namespace calendar {

inline constexpr int S_SEPARATOR = 10001;
inline constexpr int S_LOW = 10003;
inline constexpr int S_MEDIUM = 10004;
inline constexpr int S_HIGH = 10005;
inline constexpr int S_OVERFLOW = 10007;
inline constexpr int S_TIMELESS = 10008;
inline constexpr int S_NEW = 10009;

// The module handle kept from the process-attach notification.
HINSTANCE Module();
void SetModule(HINSTANCE module);
// A text of our string table.
std::string Text(int id);

}  // namespace calendar
