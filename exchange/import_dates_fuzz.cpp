// Any bytes as an imported date text, read in each order of the settings: a
// date read back is a calendar date and a time within a day.
#include <cstdint>
#include <cstdlib>

#include "exchange/import_dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int order = 0; order < 3; ++order) {
        exchange_dates::DateSettings settings;
        settings.order = order;
        int date = 0, seconds = 0;
        if (!exchange_dates::ParseImportDate(reinterpret_cast<const char*>(data), static_cast<int>(size), settings,
                                             date, seconds))
            continue;
        const int month = date / 100 % 100, day = date % 100;
        if (date / 10000 < 1 || month < 1 || month > 12 || day < 1 || day > 31) std::abort();
        if (seconds < -1 || seconds >= 86400) std::abort();
    }
    return 0;
}
