#pragma once
// The driver core as Word needs it: the Word application object, the
// template's macros run after each operation, the fax hand-off through the
// default printer, short paths for Word 6, and merge fields without blanks.
#include <string>

#include "wordsteer/word_application.h"
#include "wpcore/driver_core.h"

namespace wordsteer {

// The driver window's class, registered by the program.
inline constexpr const char* kDriverWindowClass = "wordsteer";

class CWordDriverCore : public wpcore::CWPDriverCore {
public:
    // tempFolder, macroFolder and programFolder without a trailing backslash;
    // resources: the module with the Mail Merge Fields dialog.
    CWordDriverCore(std::string tempFolder, std::string macroFolder, std::string programFolder, HINSTANCE resources);

    void Initialize() override;
    LONG Init(const std::string& name) override;
    LONG NewDocument() override;
    LONG NewTemplate() override;
    LONG EditDocument(const std::string& path) override;
    LONG EditTemplate(const std::string& path) override;
    LONG FillTemplate(const std::string& templatePath, LONG recordSet, LONG destination,
                      const std::string& comment) override;
    LONG PrintFile(const std::string& path) override;
    // Word 6 takes short paths; Word 7 (its key is there) long ones.
    void GetWPPathName(std::string& out, const std::string& path) override;
    // A merge field loses its blanks on the way to Word; a value keeps them.
    LONG GetFieldReplacement(const std::string& reference, bool singleRecord, std::string& text) override;

    CWordApplication* GetWordApplication() const { return m_pWord; }

private:
    // The template's menu macro after an operation that succeeded.
    LONG AddMenuItems(LONG result);

    CWordApplication* m_pWord = nullptr;  // owned by the core
    std::string m_strProgramFolder;
    HINSTANCE m_hResources;
};

}  // namespace wordsteer
