#include "wordsteer/word_driver_core.h"

#include <algorithm>

#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/windows.h"

namespace wordsteer {

CWordDriverCore::CWordDriverCore(std::string tempFolder, std::string macroFolder, std::string programFolder,
                                 HINSTANCE resources)
    : CWPDriverCore(std::move(tempFolder), std::move(macroFolder)),
      m_strProgramFolder(std::move(programFolder)),
      m_hResources(resources) {}

void CWordDriverCore::Initialize() {
    GetDriver()->SetDescription("Zel Word WP-Driver", "DOC", "Word Document", "ADT", "Zel Word Template");
    m_pWord = nullptr;
    CWPDriverCore::Initialize();
}

LONG CWordDriverCore::Init(const std::string& name) {
    if (!CreateDriverWindow(kDriverWindowClass, kWordWindowClass)) return -1;
    auto word = std::make_unique<CWordApplication>(m_strProgramFolder);
    m_pWord = word.get();
    SetApplication(std::move(word));
    SetResourceModule(m_hResources);
    return CWPDriverCore::Init(name);
}

LONG CWordDriverCore::AddMenuItems(LONG result) {
    if (result != 0) return result;
    return m_pWord->RunMacro("zZelAddMenuItems") ? 0 : -1;
}

// Before Init there is neither Word nor the driver window: a host that
// calls too early is answered -1.
LONG CWordDriverCore::NewDocument() { return m_pWord ? AddMenuItems(CWPDriverCore::NewDocument()) : -1; }
LONG CWordDriverCore::NewTemplate() { return m_pWord ? AddMenuItems(CWPDriverCore::NewTemplate()) : -1; }
LONG CWordDriverCore::EditDocument(const std::string& path) {
    return m_pWord ? AddMenuItems(CWPDriverCore::EditDocument(path)) : -1;
}
LONG CWordDriverCore::EditTemplate(const std::string& path) {
    return m_pWord ? AddMenuItems(CWPDriverCore::EditTemplate(path)) : -1;
}

LONG CWordDriverCore::FillTemplate(const std::string& templatePath, LONG recordSet, LONG destination,
                                   const std::string& comment) {
    if (m_pWord == nullptr) return -1;  // as NewDocument
    const unsigned opened = m_pWord->FillsOpened();
    const LONG result = CWPDriverCore::FillTemplate(templatePath, recordSet, destination, comment);
    if (result != 0) return result;
    // A fill of no records opened nothing: the fill macros would work on the
    // user's own document with the settings of an earlier fill.
    if (m_pWord->FillsOpened() == opened) return 0;
    if (!m_pWord->RunMacro("ZZelAddMenuItems")) return -1;
    return m_pWord->RunMacro("StartFill") ? 0 : -1;
}

LONG CWordDriverCore::PrintFile(const std::string& path) {
    if (m_pWord == nullptr) return -1;  // as NewDocument
    const LONG result = CWPDriverCore::PrintFile(path);
    const std::string saved = wpcore::DefaultDevice();
    std::string name, driver, port;
    GetDriver()->GetFaxPrinter(name, driver, port);
    wpcore::SetDefaultDevice(name + "," + driver + "," + port);
    // The fax macro reports its own troubles; the user's printer comes back whatever it did.
    (void)m_pWord->RunMacro("mFax");
    wpcore::SetDefaultDevice(saved);
    return result;
}

void CWordDriverCore::GetWPPathName(std::string& out, const std::string& path) {
    HKEY word7 = nullptr;
    if (RegOpenKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Word\\7.0", &word7) == ERROR_SUCCESS) {
        (void)RegCloseKey(word7);  // a handle just opened closes
        out = path;
        return;
    }
    char shortPath[260] = "";
    const DWORD n = GetShortPathName(path.c_str(), shortPath, sizeof shortPath);
    // A path with no short form (not there, or too long) goes as it is rather than empty.
    out = n > 0 && n < sizeof shortPath ? std::string(shortPath, n) : path;
}

LONG CWordDriverCore::GetFieldReplacement(const std::string& reference, bool singleRecord, std::string& text) {
    const LONG type = ResolveField(reference, singleRecord, text);
    if (type == 1) text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return type;
}

}  // namespace wordsteer
