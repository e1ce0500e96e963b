#pragma once
// Word as the driver core drives it: found by its main window or started from
// its registered program, reached through its "word.basic" automation object,
// with the driver's template of macros added to every new object.
#include <memory>
#include <string>

#include "wordsteer/word_basic.h"
#include "wpcore/wp_application.h"

namespace wordsteer {

// Word's main window class, which the macro side also looks for.
inline constexpr const char* kWordWindowClass = "OpusApp";
// The global template of the driver's macros, in the driver program's folder.
inline constexpr const char* kTemplateName = "zel_main.dot";
// How long Connect waits for a started Word's automation windows, and how often it looks.
inline constexpr DWORD kWordStartWaitMs = 45000;
inline constexpr DWORD kWordPollMs = 1000;

class CWordApplication : public wpcore::CWPApplication {
public:
    // programFolder: the driver program's folder, without a trailing backslash.
    explicit CWordApplication(std::string programFolder);
    ~CWordApplication() override;
    CWordApplication(const CWordApplication&) = delete;
    CWordApplication& operator=(const CWordApplication&) = delete;

    // Finds Word (or starts it and waits for its automation windows), checks
    // the automation object is still alive, and makes a new one with the
    // template added when there is none.
    bool Connect() override;
    // Drops the automation object; Word keeps running.
    bool Disconnect() override;
    bool Activate(bool show) override;
    bool NewDocument() override;
    // A new document with the hidden tag the host's ids are filled into.
    bool NewTemplate() override;
    bool NewDocumentFromTemplate(const std::string& path) override;
    bool OpenTemplate(const std::string& path) override;
    bool OpenDocument(const std::string& path) override;
    bool SpareCommand();
    // These two and RunMacro do not connect: without a connection they fail.
    bool InsertText(const std::string& text);
    bool InsertMergeField(const std::string& reference) override;
    bool RunMacro(const std::string& name);
    void GetTemplateExt(std::string& out) const { out = "ADT"; }
    void GetDocumentExt(std::string& out) const { out = "DOC"; }
    void GetTemplateFilter(std::string& out) const { out = "Microsoft Word 6.0 Template (*.ADT)"; }
    void GetDocumentFilter(std::string& out) const { out = "Microsoft Word 6.0 Document (*.DOC)"; }
    // The registered program of Word documents, without its arguments.
    void GetProgramPath(std::string& path) override;

    bool IsConnected() const { return m_pWordBasic != nullptr; }
    // How many fills asked for a document from their template.
    unsigned FillsOpened() const { return m_nFillsOpened; }

protected:
    // The driver's message box.
    virtual void ShowMessage(const std::string& text);

private:
    // Runs WordBasic calls on the connected object; a failure beeps and answers false.
    template <class Calls>
    bool Run(Calls&& calls);
    bool WaitForStartedWord();

    std::unique_ptr<CWordBasic> m_pWordBasic;
    std::string m_strProgramFolder;
    unsigned m_nFillsOpened = 0;
};

}  // namespace wordsteer
