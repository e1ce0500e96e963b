#pragma once
// The WordPerfect driver: its driver core, the registration strings the host
// reads, the install copy of the macro bridge and the add-in's registration
// with WordPerfect.
#include <string>

#include "perfsteer/perfect_application.h"
#include "wpcore/driver_app.h"
#include "wpcore/driver_core.h"

namespace perfsteer {

inline constexpr char kPerfectProgId[] = "Zel.WordPerfect6Drv.1";
inline constexpr char kPerfectClassId[] = "{7E3A9C42-5F6B-11D0-8B72-0040C7D2E826}";
inline constexpr char kDriverWindowClass[] = "perfsteer";

// What the host registers the driver by (strings 50000 to 50003); the server
// string names the program's own class factory.
inline constexpr wpcore::CDriverRegistration kPerfectRegistration = {
    303,
    "WordPerfect 6.x for Windows",
    kPerfectProgId,
    kPerfectClassId,
    {"WordPerfect 6 Document", "WordPerfect 6.x Document (*.wpd)", "WPD"},
    {"Zel WordPerfect 6 Template", "WordPerfect 6.x Template (*.awt)", "AWT"}};

class CPerfectDriverCore : public wpcore::CWPDriverCore {
public:
    // resources: the module with the Mail Merge Fields dialog.
    CPerfectDriverCore(std::string tempFolder, std::string macroFolder, HINSTANCE resources, MessageSink message);

    void Initialize() override;
    LONG Init(const std::string& name) override;
    // A macro that cannot be played fails these with -1.
    LONG NewDocument() override;
    LONG NewTemplate() override;
    LONG EditDocument(const std::string& path) override;
    LONG EditTemplate(const std::string& path) override;
    LONG FillTemplate(const std::string& templatePath, LONG recordSet, LONG destination,
                      const std::string& comment) override;
    LONG PrintFile(const std::string& path) override;
    LONG InsertMergeField(const std::string& reference) override;

    CPerfectApplication* GetPerfectApplication() const { return m_pPerfect; }

private:
    template <class Operation>
    LONG WithMacro(Operation&& operation);

    std::string m_strMacroFolder;
    HINSTANCE m_hResources;
    MessageSink m_message;
    CPerfectApplication* m_pPerfect = nullptr;
};

// The temp folder of the 16-bit driver: TMP, else TEMP, else "."; one
// trailing backslash removed.
std::string PerfectTempDir();

// Copies in blocks of 2048 bytes; false when the source cannot be read to
// its end or the destination written, which is then removed.
bool BlockCopyFile(const std::string& source, const std::string& destination);

// Registers the add-in (programFolder\perfhook.dll) with WordPerfect through
// programFolder\WPREG.DLL; false when WPREG.DLL cannot be loaded (with its
// message) or has no WPReg.
bool RegisterAddIn(const std::string& programFolder, const MessageSink& message);

}  // namespace perfsteer
