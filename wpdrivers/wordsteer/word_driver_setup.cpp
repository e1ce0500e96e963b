/*
 * Supplies the driver's registration strings and looks up the two folders it works with. The
 * startup folder comes from Word's own option or, failing that, from the place of the program in
 * Word's registered command; the temp folder comes from Windows. Both lookups return an empty
 * string when they find nothing, so a caller has to check for that.
 */
#include "wordsteer/word_driver_setup.h"

#include "win32/registry.h"
#include "win32/win32.h"

namespace wordsteer {

// Entries are found by their number, and the bars divide a string into its parts, so neither may
// change alone. The class id in 50001 has to equal the one the factory serves.
const Win32StringEntry kWordDriverStrings[] = {
    {50000, "302|Microsoft Word 6.x - 7.0"},
    {50001, "Zel.Word6Drv.1|{6D2F8B31-4E5A-11D0-8B72-0040C7D2E826}|LocalServer"},
    {50002, "Microsoft Word 6.x - 7.0 Document|Microsoft Word 6.x - 7.0 Document (*.doc)|DOC"},
    {50003, "Microsoft Word 6.x - 7.0 Template|Microsoft Word 6.x - 7.0 Template (*.adt)|ADT"},
    {57344, "Zel Word Driver"},
};
// Computed from the array, so a new entry is counted without further change.
const size_t kWordDriverStringCount = sizeof kWordDriverStrings / sizeof kWordDriverStrings[0];

namespace {

// Removes at most one separator, in place. The test for an empty string comes first because back()
// needs a character.
void DropTrailingSeparator(std::string& folder) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
}

}  // namespace

std::string WordStartupFolder() {
    std::string folder;
    HKEY options = nullptr;
    if (RegOpenKey(HKEY_CURRENT_USER, "Software\\Microsoft\\word\\7.0\\options", &options) == ERROR_SUCCESS) {
        char value[260] = "";
        DWORD size = sizeof value;
        DWORD type = 0;
        // On input size is the buffer's length in bytes; a longer value makes the query fail, and
        // the folder stays empty.
        if (RegQueryValueEx(options, "STARTUP-PATH", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            folder = value;
        (void)RegCloseKey(options);  // a handle just opened closes
        if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    }
    if (!folder.empty()) return folder;
    HKEY command = nullptr;
    if (RegOpenKey(HKEY_CLASSES_ROOT, "Word.Document.6\\Shell\\Open\\Command", &command) != ERROR_SUCCESS &&
        RegOpenKey(HKEY_CLASSES_ROOT, "Word.Document.6\\Shell\\New\\Command", &command) != ERROR_SUCCESS)
        return "";
    char text[260] = "";
    LONG size = sizeof text;
    if (RegQueryValue(command, nullptr, text, &size) != ERROR_SUCCESS) text[0] = '\0';
    (void)RegCloseKey(command);  // as above
    const std::string program = text;
    const size_t slash = program.rfind('\\');
    // A command without a backslash, such as "WINWORD.EXE /n", gives no folder to build on.
    if (slash == std::string::npos) return "";
    return program.substr(0, slash + 1) + "StartUp";
}

std::string WordTempFolder() {
    char temp[260] = "";
    const DWORD n = GetTempPath(sizeof temp, temp);
    std::string folder = n > 0 && n < sizeof temp ? std::string(temp, n) : std::string();
    // The layer's own temp folder ends in "/"; a Windows one in "\".
    DropTrailingSeparator(folder);
    return folder;
}

}  // namespace wordsteer
