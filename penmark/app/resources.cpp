/*
 * Registers the application's string table with the Win32 layer as a module linked into the
 * program, and hands out the module handle for it.
 */
#include "penmark_app/resources.h"

#include "penmark_app/doc_templates.h"
#include "penmark_app/penmark_app.h"
#include "win32/plugin_exports.h"

namespace {

// The first two entries are document template strings: fields split by newlines, in the
// framework's fixed order. The leading newline leaves the window title empty.
const Win32StringEntry kStrings[] = {
    {IDR_PENMARK_DOCUMENT,
     "\nDocument\nZel Word Processor Document\nZel Word Processor Document (*.wpa)\n.wpa\nPenmark.Document\n"
     "Penmark Document"},
    {IDS_PENMARK_TEMPLATE_STRINGS,
     "\nTemplate\nZel Word Processor Template\nZel Word ProcessorTemplate (*.tpl)\n.tpl\nPenmark.Template\n"
     "Penmark Template"},
    {IDS_PENMARK_APP_NAME, "Zel Word Processor"},
    {IDS_PENMARK_NO_MEMORY, "Insufficient memory to perform this operation."},
    {IDS_PENMARK_FILTER_ERROR, "An error occurred while interacting with the filter."},
    {IDS_PENMARK_OPEN_AS_TEXT, "Attempt to open as text file?"},
};

const Win32PluginExports kTable = {WIN32_PLUGIN_EXPORTS_VERSION,         nullptr, 0, kStrings,
                                   sizeof kStrings / sizeof kStrings[0], nullptr};

}  // namespace

HINSTANCE PenmarkResourceModule() {
    // A function-local static registers the table once, on the first call; later calls return the
    // same handle.
    static HINSTANCE module = win32::RegisterStaticModule(&kTable);
    return module;
}
