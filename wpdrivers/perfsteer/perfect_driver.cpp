// The WordPerfect driver core, its registration strings, the block copy that
// installs the bridge and the add-in's registration through WPREG.
#include "perfsteer/perfect_driver.h"

#include <cstdlib>
#include <memory>

#include "win32/far_pointers.h"
#include "win32/version_info.h"
#include "win32/windows.h"

namespace perfsteer {

// Runs the host's operations through the shared driver core and turns WordPerfect macros that
// could not be started into error results. Init has to come first: it creates the window, whose
// command file the application object needs, and keeps a pointer to that object. Most operations
// then run inside WithMacro, which reads the failure flag that RunMacro sets. The free functions
// below serve the program's start and installation: they find the temp folder, copy files and
// register the add-in.
CPerfectDriverCore::CPerfectDriverCore(std::string tempFolder, std::string macroFolder, HINSTANCE resources,
                                       MessageSink message)
    : CWPDriverCore(std::move(tempFolder), macroFolder),
      m_strMacroFolder(std::move(macroFolder)),
      m_hResources(resources),
      m_message(std::move(message)) {}

void CPerfectDriverCore::Initialize() {
    GetDriver()->SetDescription("Zel WordPerfect 6 WP-Driver", "WPD", "WordPerfect 6 Document", "AWT",
                                "Zel WordPerfect 6 Template");
    CWPDriverCore::Initialize();
}

LONG CPerfectDriverCore::Init(const std::string& name) {
    // The window comes first, because the application is built with its command file path.
    if (!CreateDriverWindow(kDriverWindowClass, "WordPerfect")) return -1;
    auto application =
        std::make_unique<CPerfectApplication>(GetDriverWindow()->GetCommandFilePath(), m_strMacroFolder, m_message);
    // Taken before the move empties the unique_ptr. SetApplication receives the ownership; this
    // pointer only borrows.
    m_pPerfect = application.get();
    SetApplication(std::move(application));
    SetResourceModule(m_hResources);
    return CWPDriverCore::Init(name);
}

template <class Operation>
LONG CPerfectDriverCore::WithMacro(Operation&& operation) {
    // The pointer is null until Init has set it, so an earlier call fails here instead of reaching
    // the core.
    if (m_pPerfect == nullptr) return -1;
    (void)m_pPerfect->TakeMacroFailure();  // only this operation's macros count
    const LONG result = operation();
    // The flag is read first and so cleared whatever the result. A failed macro turns 0 into -1,
    // while another result such as 5 is passed on unchanged.
    return m_pPerfect->TakeMacroFailure() && result == 0 ? -1 : result;
}

LONG CPerfectDriverCore::NewDocument() {
    return WithMacro([&] { return CWPDriverCore::NewDocument(); });
}

LONG CPerfectDriverCore::NewTemplate() {
    return WithMacro([&] { return CWPDriverCore::NewTemplate(); });
}

LONG CPerfectDriverCore::EditDocument(const std::string& path) {
    return WithMacro([&] { return CWPDriverCore::EditDocument(path); });
}

LONG CPerfectDriverCore::EditTemplate(const std::string& path) {
    return WithMacro([&] { return CWPDriverCore::EditTemplate(path); });
}

LONG CPerfectDriverCore::InsertMergeField(const std::string& reference) {
    return WithMacro([&] { return CWPDriverCore::InsertMergeField(reference); });
}

LONG CPerfectDriverCore::FillTemplate(const std::string& templatePath, LONG recordSet, LONG destination,
                                      const std::string& comment) {
    // The return type is spelled out because the two returns differ, a LONG and an int.
    return WithMacro([&]() -> LONG {
        const LONG result = CWPDriverCore::FillTemplate(templatePath, recordSet, destination, comment);
        // The fill macro is started only once the core has succeeded.
        if (result != 0) return result;
        return m_pPerfect->RunMacro("mstrtfil.wcm") ? 0 : -1;
    });
}

LONG CPerfectDriverCore::PrintFile(const std::string& path) {
    // Not wrapped in WithMacro: a fax macro that fails to start leaves the flag set, and the next
    // wrapped operation discards it.
    const LONG result = CWPDriverCore::PrintFile(path);
    // The fax macro's own faults are its to report, as in the other driver.
    if (result == 0 && m_pPerfect != nullptr) (void)m_pPerfect->RunMacro("mFax.wcm");
    return result;
}

std::string PerfectTempDir() {
    std::string folder;
    for (const char* variable : {"TMP", "TEMP"}) {
        const char* value = std::getenv(variable);
        // A variable set to nothing counts as missing, so an empty TMP still lets TEMP decide.
        if (value != nullptr && *value != '\0') {
            folder = value;
            break;
        }
    }
    if (folder.empty()) folder = ".";
    // "C:\TEMP\" becomes "C:\TEMP"; the size check keeps a lone backslash from becoming empty.
    if (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
    return folder;
}

bool BlockCopyFile(const std::string& source, const std::string& destination) {
    const HANDLE in = CreateFile(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    const HANDLE out =
        CreateFile(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        (void)CloseHandle(in);  // a handle just opened
        return false;
    }
    bool ok = true;
    std::unique_ptr<char[]> block(new (std::nothrow) char[2048]);
    // Goes through the common end instead of returning, so both handles are closed and the new
    // file is deleted.
    if (block == nullptr) ok = false;
    while (ok) {
        DWORD got = 0;
        // A read error is no end of the file: the copy would be cut short.
        if (!ReadFile(in, block.get(), 2048, &got, nullptr)) {
            ok = false;
            break;
        }
        // A successful read of 0 bytes marks the end. A file of 5000 bytes arrives as 2048, 2048
        // and 904, then 0.
        if (got == 0) break;
        DWORD written = 0;
        // A short write counts as a failure too, even when the call itself succeeds.
        if (!WriteFile(out, block.get(), got, &written, nullptr) || written != got) ok = false;
    }
    (void)CloseHandle(in);  // read-only: nothing to lose
    // Closed before the delete below, which could not remove a file still open without sharing. A
    // failed close also fails the copy.
    if (!CloseHandle(out)) ok = false;
    if (!ok) (void)DeleteFile(destination.c_str());  // a partial library must not look installed
    return ok;
}

bool RegisterAddIn(const std::string& programFolder, const MessageSink& message) {
    const HMODULE wpreg = LoadLibrary((programFolder + "\\WPREG.DLL").c_str());
    if (wpreg == nullptr) {
        message("Error loading WPREG.DLL! Menu items\nwill not be added to WordPerfect");
        return false;
    }
    // A 16-bit export is found whatever the case asked for; its name is stored in upper case.
    FARPROC entry = GetProcAddress(wpreg, "WPReg");
    // Win32 matches export names by exact case, so the upper-case spelling is tried as well.
    if (entry == nullptr) entry = GetProcAddress(wpreg, "WPREG");
    auto wpReg = reinterpret_cast<SHORT (*)(SHORT, DWORD)>(entry);
    if (wpReg == nullptr) {
        (void)FreeLibrary(wpreg);  // the start fails either way
        return false;
    }
    const std::string path = programFolder + "\\perfhook.dll";
    // The length includes the closing zero, so the callee sees a terminated path.
    const DWORD farPath = win32::MakeFarPointer(path.c_str(), path.size() + 1);
    (void)wpReg(0, farPath);  // WordPerfect's answer is not read
    // Released only after the call has returned, while path is still alive.
    win32::FreeFarPointer(farPath);
    (void)FreeLibrary(wpreg);  // done with it
    return true;
}

}  // namespace perfsteer
