#pragma once
// The word processor as the driver core drives it; each driver program
// supplies its own through automation of its word processor.
#include <string>

#include "win32/windows.h"

namespace wpcore {

class CWPApplication {
public:
    virtual ~CWPApplication() = default;
    virtual bool Connect() = 0;
    virtual bool Disconnect() = 0;
    // Connects; with show, brings the main window up.
    virtual bool Activate(bool show) = 0;
    virtual bool NewDocument() = 0;
    virtual bool NewTemplate() = 0;
    virtual bool NewDocumentFromTemplate(const std::string& path) = 0;
    virtual bool OpenTemplate(const std::string& path) = 0;
    virtual bool OpenDocument(const std::string& path) = 0;
    virtual bool InsertMergeField(const std::string& reference) = 0;
    // Empty when the word processor is not installed.
    virtual void GetProgramPath(std::string& path) = 0;
    HWND GetMainWindow() const { return m_hMainWnd; }

protected:
    HWND m_hMainWnd = nullptr;
};

}  // namespace wpcore
