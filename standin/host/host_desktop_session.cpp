#include "host_desktop_session.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "perfsteer/perfect_driver.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/session.h"
#include "wordsteer/word_driver_app.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// The stand-in Word's automation class (its program registers the same).
constexpr const char* kWordBasicProgId = "Word.Basic";
constexpr const char* kWordBasicClassId = "{5B1C7E20-6A3D-11D0-A4F1-0040C7D2E901}";
// Before version 7 WinFax dials numbers as given, so the fax module applies
// the dialling rules of the user's location itself.
constexpr const char* kWinFaxVersion = "6.0";
constexpr const char* kWinFaxController = "faxmng.exe";

// The driver's template for the stand-in Word: its macros after a new
// document and after a fill. StartFill fills the document through the
// bridge the driver installed in the Windows folder and keeps what it made.
constexpr const char* kWordTemplate =
    "# the Word driver's macros as the stand-in Word runs them\n"
    "macro zZelAddMenuItems\nend\n"
    "macro ZZelAddMenuItems\nend\n"
    "macro StartFill\n"
    "  fill \"C:\\WINDOWS\\wpcall32.dll\"\n"
    "end\n";

// The WordPerfect driver's macros, played by the stand-in WordPerfect; only
// the fill does something there, the others only note that they played.
constexpr const char* kPerfectMacros[] = {"mnewdoc.wcm",  "mNewTemp.wcm", "mopendoc.wcm",
                                          "mopentmp.wcm", "minsert.wcm",  "mFax.wcm"};
constexpr const char* kPerfectFillMacro =
    "# the WordPerfect driver's fill as the stand-in WordPerfect plays it\n"
    "fill \"C:\\WINDOWS\\wpcall16.dll\"\n";

// Where the user stands, for WinFax's dialling rules: area code, country
// code, international and long-distance prefixes at their offsets. Written
// only when missing; the user's own file is left as it is.
std::string WinFaxLocation() {
    std::string data(714, '\0');
    data.replace(680, 3, "212");
    data.replace(686, 1, "1");
    data.replace(692, 3, "011");
    data.replace(703, 1, "1");
    return data;
}

class Builder {
public:
    explicit Builder(DesktopSession& s) : s_(s) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    void Fail(const std::string& what) {
        if (error_.empty()) error_ = what;
    }

    // A value under a root key; written when it differs.
    void Value(HKEY root, const char* rootName, const std::string& key, const char* name, const std::string& value) {
        if (!ok()) return;
        HKEY handle = nullptr;
        if (RegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) !=
            ERROR_SUCCESS)
            return Fail("cannot make the registry key " + std::string(rootName) + "\\" + key);
        char held[1024] = "";
        DWORD size = sizeof held, type = 0;
        const bool same =
            RegQueryValueEx(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(held), &size) == ERROR_SUCCESS &&
            type == REG_SZ && value == held;
        LONG r = ERROR_SUCCESS;
        if (!same)
            r = RegSetValueEx(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1));
        (void)RegCloseKey(handle);  // written already
        if (r != ERROR_SUCCESS) return Fail("cannot write the registry key " + std::string(rootName) + "\\" + key);
        std::string shown = std::string(rootName) + "\\" + key;
        if (name != nullptr) shown += " " + std::string(name);
        s_.entries.push_back({shown, value});
    }
    void Classes(const std::string& key, const std::string& value) {
        Value(HKEY_CLASSES_ROOT, "HKCR", key, nullptr, value);
    }
    void Profile(const char* section, const char* key, const std::string& value) {
        if (!ok()) return;
        char held[512] = "";
        (void)GetProfileString(section, key, "", held, sizeof held);
        if (value != held && !WriteProfileString(section, key, value.c_str()))
            return Fail(std::string("cannot write WIN.INI [") + section + "]");
        s_.entries.push_back({std::string("WIN.INI [") + section + "] " + key, value});
    }

    // A program of the build at a Windows path of the session. A driver
    // program finds its folder by its own file, so it is a hard link (a copy
    // across file systems); the others are symbolic links.
    void Link(const std::string& windowsPath, const std::string& built, bool hard) {
        if (!ok()) return;
        const std::string target = win32::NativeFileName(windowsPath.c_str());
        if (target.empty()) return Fail("no place for " + windowsPath);
        std::error_code ec;
        if (!fs::exists(built, ec)) return Fail(built + " is not built");
        fs::create_directories(fs::path(target).parent_path(), ec);
        bool current = false;
        if (fs::is_symlink(target, ec)) {
            current = !hard && fs::read_symlink(target, ec) == fs::path(built);
        } else if (fs::exists(target, ec)) {
            current = hard && fs::equivalent(target, built, ec);
        }
        if (!current) {
            fs::remove(target, ec);
            if (hard) {
                fs::create_hard_link(built, target, ec);
                if (ec) fs::copy_file(built, target, fs::copy_options::overwrite_existing, ec);
            } else {
                fs::create_symlink(built, target, ec);
            }
            if (ec) return Fail("cannot put " + built + " at " + target + ": " + ec.message());
        }
        s_.entries.push_back({windowsPath, built});
    }
    // A file of the session's own: rewritten when it differs, or only made
    // when `keep` (the user's to change).
    void File(const std::string& windowsPath, const std::string& bytes, bool keep, const char* what) {
        if (!ok()) return;
        const std::string target = win32::NativeFileName(windowsPath.c_str());
        if (target.empty()) return Fail("no place for " + windowsPath);
        std::error_code ec;
        fs::create_directories(fs::path(target).parent_path(), ec);
        std::string held;
        if (std::ifstream in{target, std::ios::binary}) {
            std::stringstream s;
            s << in.rdbuf();
            held = s.str();
            if (keep || held == bytes) {
                s_.entries.push_back({windowsPath, what});
                return;
            }
        }
        // Written whole under another name, so a reader never sees half of it.
        const std::string part = target + ".part";
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out << bytes;
            out.flush();
            if (!out) return Fail("cannot write " + target);
        }
        fs::rename(part, target, ec);
        if (ec) return Fail("cannot write " + target + ": " + ec.message());
        s_.entries.push_back({windowsPath, what});
    }

private:
    DesktopSession& s_;
    std::string error_;
};

}  // namespace

std::string ProgramFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

bool PrepareDesktopSession(DesktopSession& s, std::string& error) {
    s = DesktopSession{};
    s.folder = win32::SessionFolder();
    if (s.folder.empty()) {
        error = "cannot make the session folder (another user's, or no room)";
        return false;
    }
    s.windows = win32::SessionWindowsFolder();
    s.temp = win32::SessionTempFolder();
    if (s.windows.empty() || s.temp.empty()) {
        error = "cannot make the Windows and temp folders in " + s.folder;
        return false;
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string folder = win32::DriveFolder(letter);
        if (!folder.empty()) s.drives.push_back({letter, folder});
    }
    const std::string bin = ProgramFolder();
    const std::string zel = kHostProgramFolder;
    Builder b(s);

    // The driver programs with the bridges they install, the Word driver's
    // template and WordPerfect's add-in, in the host's program folder.
    b.Link(zel + "\\wordsteer", bin + "/wordsteer", true);
    b.Link(zel + "\\perfsteer", bin + "/perfsteer", true);
    // A hard link's own folder is where the driver programs look for our
    // shared layers.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(bin, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("libcompanion-", 0) == 0 && file.size() > 5 && file.compare(file.size() - 5, 5, ".so.1") == 0)
            b.Link(zel + "\\" + file, entry.path().string(), false);
    }
    b.Link(zel + "\\wpcall32.dll", bin + "/wpcall32.dll", false);
    b.Link(zel + "\\wpcall16.dll", bin + "/wpcall16.dll", false);
    b.File(zel + "\\zel_main.dot", kWordTemplate, false, "the Word driver's template");
    using wordsteer::kWordRegistration;
    b.Classes(std::string(kWordRegistration.progId) + "\\CLSID", kWordRegistration.classId);
    b.Classes(std::string("CLSID\\") + kWordRegistration.classId + "\\LocalServer32", zel + "\\WORDSTEER.EXE");
    b.Classes(std::string(perfsteer::kPerfectProgId) + "\\CLSID", perfsteer::kPerfectClassId);
    b.Classes(std::string("CLSID\\") + perfsteer::kPerfectClassId + "\\LocalServer32", zel + "\\PERFSTEER.EXE");

    // Word: its program, its documents' open command and its automation class.
    b.Link("C:\\WINWORD\\WINWORD", bin + "/standin_word", false);
    b.Classes("Word.Document.6\\shell\\open\\command", "C:\\WINWORD\\WINWORD.EXE /n");
    b.Classes(std::string(kWordBasicProgId) + "\\CLSID", kWordBasicClassId);
    b.Classes(std::string("CLSID\\") + kWordBasicClassId + "\\LocalServer32", "C:\\WINWORD\\WINWORD.EXE /Automation");

    // WordPerfect: its program, its macros' open command and its
    // configuration; the driver's macros, WPREG and the add-in beside the
    // driver, which registers the add-in at start.
    b.Link(zel + "\\WPREG.DLL", bin + "/WPREG.DLL", false);
    b.Link(zel + "\\perfhook.dll", bin + "/perfhook.dll", false);
    for (const char* macro : kPerfectMacros)
        b.File(zel + "\\" + macro, "# the WordPerfect driver's macro; the stand-in WordPerfect only notes it\n", false,
               "a WordPerfect driver's macro");
    b.File(zel + "\\mstrtfil.wcm", kPerfectFillMacro, false, "the WordPerfect driver's fill macro");
    b.Link("C:\\WPWIN\\WPWIN", bin + "/standin_wordperfect", false);
    b.Classes(".wcm", "WPWin6.1Macro");
    b.Classes("WPWin6.1Macro\\shell\\open\\command", "C:\\WPWIN\\WPWIN.EXE /m %1");
    b.Classes("WPWin6.1\\shell\\open\\command", "C:\\WPWIN\\WPWIN.EXE");
    b.Classes("WPConfig\\Apps\\WPWin61\\ExeLocation", "C:\\WPWIN\\WPWIN.EXE");

    // Fax: Simple MAPI with its profile, WinFax with its location, and the
    // two fax printers (WIN.INI's devices and the spooler's list).
    b.Link("C:\\WINDOWS\\MAPI32.DLL", bin + "/peers/mapi/standin_mapi_full.so", false);
    b.Value(HKEY_CURRENT_USER, "HKCU", "Software\\Microsoft\\Windows Messaging Subsystem\\Profiles", "DefaultProfile",
            "Host");
    b.Link(std::string(kWinFaxFolder) + kWinFaxController, bin + "/standin_winfax", false);
    b.File(std::string(kWinFaxFolder) + "Data\\wfxcfg.dat", WinFaxLocation(), true, "WinFax's location");
    b.Profile("WinFax", "ExePath", kWinFaxFolder);
    b.Profile("WinFax", "Version", kWinFaxVersion);
    b.Profile("Devices", "Microsoft Fax Driver", "WINSPOOL,FAX:");
    b.Profile("Devices", "WinFax", "WINFAX,FaxModem");
    b.File("C:\\spooler\\printers", "Microsoft Fax\tMicrosoft Fax Driver\tFAX:\t0\nWinFax\tWinFax\tFaxModem\t0\n", true,
           "the printers");

    // Mail: VIM in the Windows folder.
    b.Link("C:\\WINDOWS\\VIM32.DLL", bin + "/peers/vim/standin_vim_full.so", false);

    if (!b.ok()) {
        error = b.error();
        return false;
    }
    return true;
}

void PrintDesktopSession(const DesktopSession& s) {
    std::printf("session folder %s\n", s.folder.c_str());
    std::printf("  Windows folder %s\n", s.windows.c_str());
    std::printf("  temp folder %s\n", s.temp.c_str());
    for (const auto& [letter, folder] : s.drives) std::printf("  drive %c: %s\n", letter, folder.c_str());
    std::printf("registered:\n");
    for (const DesktopEntry& e : s.entries) std::printf("  %s = %s\n", e.name.c_str(), e.value.c_str());
}

int SessionCommand() {
    DesktopSession s;
    std::string error;
    const bool made = PrepareDesktopSession(s, error);
    PrintDesktopSession(s);
    if (made) return 0;
    std::fprintf(stderr, "standin_host: %s\n", error.c_str());
    return 1;
}

}  // namespace host
