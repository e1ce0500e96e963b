#pragma once
// WordPerfect as the driver core drives it: every operation is a macro file
// played through the shell, with its parameters in the command file.
#include <functional>
#include <string>

#include "wpcore/wp_application.h"

namespace perfsteer {

// Shows one of the driver's messages (the program's message box).
using MessageSink = std::function<void(const std::string&)>;

class CPerfectApplication : public wpcore::CWPApplication {
public:
    // commandFile: the driver window's command file; macroFolder without a
    // trailing backslash.
    CPerfectApplication(std::string commandFile, std::string macroFolder, MessageSink message);

    bool Connect() override;
    bool Disconnect() override;
    bool Activate(bool show) override;
    bool NewDocument() override;
    bool NewTemplate() override;
    bool NewDocumentFromTemplate(const std::string& path) override;
    bool OpenTemplate(const std::string& path) override;
    bool OpenDocument(const std::string& path) override;
    bool SpareCommand();
    bool InsertText(const std::string& text);
    bool InsertMergeField(const std::string& reference) override;
    // The shell's "open" on the macro folder's file; false when the shell
    // could not open it.
    bool RunMacro(const std::string& name);
    void GetTemplateExt(std::string& out) const { out = "AWT"; }
    void GetDocumentExt(std::string& out) const { out = "WPD"; }
    void GetTemplateFilter(std::string& out) const { out = "WordPerfect 6.x Template (*.AWT)"; }
    void GetDocumentFilter(std::string& out) const { out = "WordPerfect 6.x Document (*.WPD)"; }
    void GetProgramPath(std::string& path) override;

    // The program WordPerfect's configuration names; "<no exe location>" when
    // its key has no such value, empty when no key is there.
    static std::string ExeLocation();

    bool IsConnected() const { return m_bConnected; }
    // Whether a macro failed to play since the last call; clears it.
    bool TakeMacroFailure();

private:
    bool WriteParameter(const char* section, const char* key, const std::string& value) const;

    std::string m_strCommandFile;
    std::string m_strMacroFolder;
    MessageSink m_message;
    bool m_bConnected = false;
    bool m_bMacroFailed = false;
};

}  // namespace perfsteer
