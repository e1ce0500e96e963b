// ZELINTL: the international resource library. It holds data only: the
// fallback drop-down lists that strata does not carry itself, as RCDATA
// resources (UTF-16 little-endian texts, each ended by a NUL, the list ended
// by an empty text; a two-part entry separates its texts by a tab).
#include <bit>

#include "win32/plugin_exports.h"

static_assert(std::endian::native == std::endian::little, "the lists are stored little-endian");

namespace {

// List 5, cities (35 entries).
const char16_t kCities[] =
    u"Atlanta\0"
    u"Austin\0"
    u"Baltimore\0"
    u"Boston\0"
    u"Charlotte\0"
    u"Chicago\0"
    u"Cleveland\0"
    u"Dallas\0"
    u"Denver\0"
    u"Detroit\0"
    u"Houston\0"
    u"Indianapolis\0"
    u"Kansas City\0"
    u"Las Vegas\0"
    u"Los Angeles\0"
    u"Miami\0"
    u"Minneapolis\0"
    u"Montréal\0"
    u"Nashville\0"
    u"New Orleans\0"
    u"New York\0"
    u"Philadelphia\0"
    u"Phoenix\0"
    u"Pittsburgh\0"
    u"Portland\0"
    u"Saint Louis\0"
    u"Salt Lake City\0"
    u"San Antonio\0"
    u"San Diego\0"
    u"San Francisco\0"
    u"San José\0"
    u"Seattle\0"
    u"Toronto\0"
    u"Vancouver\0"
    u"Washington\0";

// List 7, states: name, tab, postal abbreviation (51 entries).
const char16_t kStates[] =
    u"Alabama\tAL\0"
    u"Alaska\tAK\0"
    u"Arizona\tAZ\0"
    u"Arkansas\tAR\0"
    u"California\tCA\0"
    u"Colorado\tCO\0"
    u"Connecticut\tCT\0"
    u"Delaware\tDE\0"
    u"District of Columbia\tDC\0"
    u"Florida\tFL\0"
    u"Georgia\tGA\0"
    u"Hawaii\tHI\0"
    u"Idaho\tID\0"
    u"Illinois\tIL\0"
    u"Indiana\tIN\0"
    u"Iowa\tIA\0"
    u"Kansas\tKS\0"
    u"Kentucky\tKY\0"
    u"Louisiana\tLA\0"
    u"Maine\tME\0"
    u"Maryland\tMD\0"
    u"Massachusetts\tMA\0"
    u"Michigan\tMI\0"
    u"Minnesota\tMN\0"
    u"Mississippi\tMS\0"
    u"Missouri\tMO\0"
    u"Montana\tMT\0"
    u"Nebraska\tNE\0"
    u"Nevada\tNV\0"
    u"New Hampshire\tNH\0"
    u"New Jersey\tNJ\0"
    u"New Mexico\tNM\0"
    u"New York\tNY\0"
    u"North Carolina\tNC\0"
    u"North Dakota\tND\0"
    u"Ohio\tOH\0"
    u"Oklahoma\tOK\0"
    u"Oregon\tOR\0"
    u"Pennsylvania\tPA\0"
    u"Rhode Island\tRI\0"
    u"South Carolina\tSC\0"
    u"South Dakota\tSD\0"
    u"Tennessee\tTN\0"
    u"Texas\tTX\0"
    u"Utah\tUT\0"
    u"Vermont\tVT\0"
    u"Virginia\tVA\0"
    u"Washington\tWA\0"
    u"West Virginia\tWV\0"
    u"Wisconsin\tWI\0"
    u"Wyoming\tWY\0";

const Win32ResourceEntry kResources[] = {
    {10, 5, 1033, kCities, sizeof kCities},
    {10, 7, 1033, kStates, sizeof kStates},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Win32PluginResourceExports Win32PluginExportTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr},
    kResources,
    sizeof kResources / sizeof kResources[0]};
