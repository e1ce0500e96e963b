#pragma once
// The Word driver program: the driver application base with Word's
// registration, the driver window class, the macro bridge for Word, Word's
// startup folder as the macro folder, and message boxes that come to the front.
#include <memory>
#include <string>

#include "wpcore/driver_app.h"

namespace wordsteer {

inline constexpr wpcore::CDriverRegistration kWordRegistration = {
    302,
    "Microsoft Word 6.x - 7.0",
    "Zel.Word6Drv.1",
    "{6D2F8B31-4E5A-11D0-8B72-0040C7D2E826}",
    {"Microsoft Word 6.x - 7.0 Document", "Microsoft Word 6.x - 7.0 Document (*.doc)", "DOC"},
    {"Microsoft Word 6.x - 7.0 Template", "Microsoft Word 6.x - 7.0 Template (*.adt)", "ADT"}};

// Word's startup folder, where Word runs the driver's macros from: Word 7's
// STARTUP-PATH option, else "StartUp" beside the program registered for
// Word documents; empty when neither is known. No trailing backslash.
std::string WordStartupFolder();
// The system's temp folder without its trailing separator.
std::string WordTempFolder();

class CWordDriverApp : public wpcore::CDriverApp {
public:
    // Raises the program's priority: Word's start blocks its only thread.
    CWordDriverApp();
    // Registers the driver window's class.
    bool InitApplication() override;
    // The base's start, then the 32-bit macro bridge into the Windows folder.
    bool InitInstance() override;
    int DoMessageBox(const std::string& text, UINT type) override;

protected:
    std::string FindTempDir() override;
    std::string FindMacroDir() override;
    std::unique_ptr<CWPDriverImpl> CreateDriverImpl() override;
};

}  // namespace wordsteer
