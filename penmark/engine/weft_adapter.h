#pragma once
// Toolkit services the engine needs that Weft does not offer yet, kept here
// until it does: the decimal separator, the current local date and time, the
// local date texts, font-name comparison, the 1252 alphanumeric test and the
// copy of a graphic.
#include <cstdint>
#include <string>

#include "outside/weft/weft.h"

namespace penmark_engine {

// The country's decimal separator (WIN.INI [intl] sDecimal), "." by default.
std::string DecimalSeparator();
// Now in local time, from the process clock.
void CurrentDateTime(WeftDateTime* when);
// "3/7/96" and "March 7, 1996".
std::string ShortDateText(const WeftDateTime& when);
std::string LongDateText(const WeftDateTime& when);
std::string TimeText(const WeftDateTime& when);
// Font names compare without regard to case, over at most 64 bytes.
bool SameFontName(const char* a, const char* b);
// Letters and digits of Windows-1252.
bool IsAlphanumeric1252(unsigned char c);
// A new graphic with the same picture; null when that cannot be made.
WeftGraphic DuplicateGraphic(WeftGraphic graphic);

}  // namespace penmark_engine
