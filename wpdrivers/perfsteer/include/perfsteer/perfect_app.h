#pragma once
// The WordPerfect driver program: the application base with WordPerfect's
// driver core, its window class, temp folder, block copy and the add-in's
// registration at start.
#include <memory>
#include <string>

#include "wpcore/driver_app.h"

namespace perfsteer {

class CPerfectDriverApp : public wpcore::CDriverApp {
public:
    CPerfectDriverApp();

    // Registers the driver window's class "perfsteer".
    bool InitApplication() override;
    // The base's start, then the add-in registered through WPREG.DLL; a
    // missing WPREG.DLL or WPReg ends the program.
    bool InitInstance() override;
    bool CopyFileChecked(const std::string& source, const std::string& destination) override;

protected:
    std::string FindTempDir() override;
    std::unique_ptr<CWPDriverImpl> CreateDriverImpl() override;

private:
    void ShowText(const std::string& text);
};

}  // namespace perfsteer
