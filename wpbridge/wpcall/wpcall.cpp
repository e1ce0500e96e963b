// The macro bridge: what word-processor macros call to reach their driver.
// Each request finds the driver's hidden window, writes its keys into the
// driver's command file, posts the driver's message and, when an answer is
// due, serves the caller's messages until the driver sets [Notification] Done.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "fill_value.h"
#include "win32/plugin_exports.h"
#include "win32/profile.h"
#include "win32/user.h"
#include "win32/win32.h"
#include "win32/windows.h"
#include "wpcall/wpcall.h"
#include "wpcall_internal.h"

namespace wpcall {

namespace {

constexpr UINT WM_DRV_EMAILCLIPBOARD = WM_USER + 100;
constexpr UINT WM_DRV_EMAILATTACHMENT = WM_USER + 101;
constexpr UINT WM_DRV_CUTHISTORY = WM_USER + 102;
constexpr UINT WM_DRV_GETHISTORYCOMMENT = WM_USER + 103;
constexpr UINT WM_DRV_FAXQUEUE = WM_USER + 105;
constexpr UINT WM_DRV_GETFIELDINFO = WM_USER + 106;
constexpr UINT WM_DRV_SHOWFIELDNAMESDIALOG = WM_USER + 107;
constexpr UINT WM_DRV_DOATTACHFILE = WM_USER + 108;
constexpr UINT WM_DRV_BUILDMERGEFILE = WM_USER + 109;

struct ModuleState {
    HINSTANCE module = nullptr;
    int mode = WPCALL_16BIT ? kModeAnyDriver : kModeWord;
    std::string tempFolder;
    bool tempKnown = false;
    CMacroInterfaceApp app;
};

ModuleState& State() {
    static ModuleState state;
    return state;
}

// ---- the command file -------------------------------------------------------------------

std::string GetTempDirectory() {
    ModuleState& s = State();
    if (s.tempKnown) return s.tempFolder;
    std::string folder;
#if WPCALL_16BIT
    for (const char* name : {"TMP", "TEMP"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            folder = value;
            break;
        }
    }
    if (folder.empty()) folder = ".";
#else
    char path[MAX_PATH + 1] = "";
    const DWORD n = GetTempPath(MAX_PATH, path);
    if (n > 0 && n < MAX_PATH) folder.assign(path, n);
#endif
    // Here the layer's own paths end in '/', which separates as '\' does.
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    s.tempFolder = folder;
    s.tempKnown = true;
    return folder;
}

std::string WindowTitle(HWND window) {
    char title[256] = "";
    (void)GetWindowText(window, title, sizeof title);  // empty when the window is gone
    return title;
}

std::string TitleChecksumHex(HWND window) {
    int32_t sum = 0;
    for (char c : WindowTitle(window)) sum += static_cast<signed char>(c);
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<uint32_t>(sum));
    return text;
}

std::string GetCommandFilePath(HWND window) { return GetTempDirectory() + "\\" + TitleChecksumHex(window) + ".ini"; }

// A profile value; limit > 0 reads at most that many characters, else all.
std::string Read(const std::string& file, const char* section, const char* key, const char* fallback, DWORD limit = 0) {
    DWORD size = limit > 0 ? limit + 1 : 1024;
    for (;;) {
        std::vector<char> buffer(size, '\0');
        const DWORD n = GetPrivateProfileString(section, key, fallback, buffer.data(), size, file.c_str());
        if (limit > 0 || n + 1 < size) return std::string(buffer.data(), n);
        size *= 4;
    }
}

LONG ReadInt(const std::string& file, const char* section, const char* key, int fallback) {
    return static_cast<LONG>(GetPrivateProfileInt(section, key, fallback, file.c_str()));
}

void Write(const std::string& file, const char* section, const char* key, const std::string& value) {
    // A write that fails leaves the driver its defaults; nothing to tell the macro.
    (void)WritePrivateProfileString(section, key, value.c_str(), file.c_str());
}

void Flush(const std::string& file) {
    (void)WritePrivateProfileString(nullptr, nullptr, nullptr, file.c_str());  // nothing is cached to lose
}

// ---- finding the driver ------------------------------------------------------------------

const char* ModeClass() {
    switch (State().mode) {
        case kModeWord: return kWordDriverClass;
        case kModeWordPerfect: return kWordPerfectDriverClass;
        default: return nullptr;
    }
}

struct WindowSearch {
    bool blankOnly = false;  // the last step in the any-driver mode
    HWND found = nullptr;
};

bool IsDriverClassOfMode(const char* className) {
    const int mode = State().mode;
    if (mode != kModeWordPerfect && std::string(className) == kWordDriverClass) return true;
    return mode != kModeWord && std::string(className) == kWordPerfectDriverClass;
}

}  // namespace

// The enumeration callback; wpcall16 exports it, as Windows 3.1 wants of callbacks.
extern "C" BOOL EnumWindowsProc(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    char className[256] = "";
    if (GetClassName(window, className, sizeof className) == 0 || !IsDriverClassOfMode(className)) return TRUE;
    const std::string title = WindowTitle(window);
    const bool blank = title == kBlankTitle;
    if (search->blankOnly ? blank : (!title.empty() && !blank)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// At load the 16-bit variant serves the word processor whose windows the
// loading task has.
extern "C" BOOL EnumTaskWindowsProc(HWND window, LPARAM param) {
    auto* mode = reinterpret_cast<int*>(param);
    char className[256] = "";
    (void)GetClassName(window, className, sizeof className);  // empty for a window gone meanwhile
    const std::string name = className;
    if (name == "OpusApp") *mode = kModeWord;
    if (name == "MXWIN20_WndClass") *mode = kModeWordPerfect;
    return *mode == kModeAnyDriver;
}

namespace {

HWND FindDriverWindow(const std::string& title) {
    const char* modeClass = ModeClass();
    if (!title.empty()) {
        // Without a mode only the two drivers' classes are looked at, never
        // another program's window that happens to carry the title.
        for (const char* cls : {kWordDriverClass, kWordPerfectDriverClass}) {
            if (modeClass != nullptr && std::string(cls) != modeClass) continue;
            if (HWND w = FindWindow(cls, title.c_str())) return w;
        }
    }
    WindowSearch search;
    (void)EnumWindows(&EnumWindowsProc, reinterpret_cast<LPARAM>(&search));  // stops at the first found
    if (search.found != nullptr) return search.found;
    if (modeClass != nullptr) return FindWindow(modeClass, kBlankTitle);
    search.blankOnly = true;
    (void)EnumWindows(&EnumWindowsProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void PostDriverRequest(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Write(GetCommandFilePath(window), "Notification", "Done", "0");
    // A window gone since it was found shows in the wait, or not at all for a
    // request that is not answered, as on Windows.
    (void)PostMessage(window, message, wparam, lparam);
}

void PumpOne(const MSG& msg) {
    (void)TranslateMessage(&msg);  // answers whether it translated
    (void)DispatchMessage(&msg);   // the window procedure's answer is not ours
}

// True when the driver set Done; false when its window went away first.
bool WaitForDriverDone(HWND window) {
    const std::string file = GetCommandFilePath(window);
    MSG msg;
    for (;;) {
#if WPCALL_16BIT
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            PumpOne(msg);
            continue;
        }
        if (ReadInt(file, "Notification", "Done", 0) != 0) return true;
        if (!IsWindow(window)) return false;
        // Windows 3.1 switched tasks inside PeekMessage; a yield is its part here.
        std::this_thread::yield();
#else
        Sleep(100);
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) PumpOne(msg);
        if (ReadInt(file, "Notification", "Done", 0) != 0) return true;
        if (!IsWindow(window)) return false;
#endif
    }
}

// Runs an export's body; a failure of memory and the like answers `failed`,
// so that nothing is thrown into the word processor.
template <typename Body>
LONG Guarded(LONG failed, Body body) {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

// Writes a numbered queue slot's keys, moves Max on and flushes.
void WriteQueueSlot(const std::string& file, LONG slot, const std::vector<std::pair<const char*, std::string>>& keys) {
    const std::string section = "Notification" + std::to_string(slot);
    for (const auto& [key, value] : keys) Write(file, section.c_str(), key, value);
    // The number is the file's word: counted on wide, never overflowed.
    Write(file, "Notification", "Max", std::to_string(int64_t{slot} + 1));
    Flush(file);
}

// The clipboard's text into its file; false (nothing left behind) when the
// file cannot be written.
bool WriteClipboardFile(const std::string& path, const char* text) {
    HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const DWORD size = static_cast<DWORD>(std::strlen(text));
    DWORD written = 0;
    const bool ok = size == 0 || (WriteFile(file, text, size, &written, nullptr) && written == size);
    const bool closed = CloseHandle(file) != FALSE;
    if (!(ok && closed)) (void)DeleteFile(path.c_str());  // a cut text must not be mailed
    return ok && closed;
}

}  // namespace

CMacroInterfaceApp& App() { return State().app; }
HINSTANCE Module() { return State().module; }
int HostMode() { return State().mode; }

void Attach(HINSTANCE module) {
    ModuleState& s = State();
    s = ModuleState{};
    s.module = module;
    s.app.InitInstance();
#if WPCALL_16BIT
    int mode = kModeAnyDriver;
    (void)EnumTaskWindows(GetCurrentTask(), &EnumTaskWindowsProc, reinterpret_cast<LPARAM>(&mode));  // stops early
    s.mode = mode;
#endif
}

void ShowMessage(const char* text) { (void)MessageBox(nullptr, text, App().m_pszAppName, MB_OK); }  // only OK

LONG CopyOut(const std::string& text, LPSTR buffer, LONG size) {
    if (buffer == nullptr || size <= 0) return 0;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<LONG>(n);
}

// ---- the exports ---------------------------------------------------------------------------

extern "C" {

LONG zelAdd(LONG a, LONG b) { return static_cast<LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

LONG zelEmailAttachment(LPCSTR databaseId, LPCSTR contactId, LONG recipientFlag, LPCSTR comment, LPCSTR fileName) {
    return Guarded(0, [&] {
        HWND window = FindDriverWindow(databaseId != nullptr ? databaseId : "");
        if (window == nullptr) return 0;
        const std::string file = GetCommandFilePath(window);
        const std::string contact = contactId != nullptr ? contactId : "";
        const std::string name = fileName != nullptr ? fileName : "";
        const std::string text = comment != nullptr ? comment : "";
        const std::string flag = std::to_string(recipientFlag);
        // The shared keys hold only the last request, and a macro mails one
        // document after another without waiting: each request also takes a
        // queue slot of its own, which the driver reads, so none overwrites
        // one the driver has not read yet. The shared keys stay for a driver
        // that reads only those.
        Write(file, "Notification", "ContactID", contact);
        Write(file, "Notification", "Filename", name);
        Write(file, "Notification", "HistoryComment", text);
        Write(file, "Notification", "RecipFlag", flag);
        const LONG slot = ReadInt(file, "Notification", "Max", 0);
        WriteQueueSlot(file, slot,
                       {{"ContactID", contact}, {"Filename", name}, {"HistoryComment", text}, {"RecipFlag", flag}});
        PostDriverRequest(window, WM_DRV_EMAILATTACHMENT, 0, slot);
        return 1;
    });
}

LONG zelEmailClipboard(LPCSTR databaseId, LPCSTR contactId, LONG recipientFlag, LPCSTR comment) {
    return Guarded(0, [&] {
        if (!IsClipboardFormatAvailable(CF_TEXT)) return 0;
        HWND window = FindDriverWindow(databaseId != nullptr ? databaseId : "");
        if (window == nullptr) return 0;
        if (!OpenClipboard(nullptr)) return 0;
        HANDLE data = GetClipboardData(CF_TEXT);
        const char* text = data != nullptr ? static_cast<const char*>(GlobalLock(data)) : nullptr;
        if (text == nullptr) {
            (void)CloseClipboard();  // ours to close; nothing else to undo
            return 0;
        }
        const std::string file = GetCommandFilePath(window);
        const LONG slot = ReadInt(file, "Notification", "Max", 0);
        const std::string textFile =
            GetTempDirectory() + "\\" + TitleChecksumHex(window) + "." + std::to_string(slot % 1000);
        const bool written = WriteClipboardFile(textFile, text);
        (void)GlobalUnlock(data);  // answers whether locks remain
        (void)CloseClipboard();    // ours to close
        if (!written) return 0;    // Max as it was: the slot stays free
        WriteQueueSlot(file, slot,
                       {{"ContactID", contactId != nullptr ? contactId : ""},
                        {"HistoryComment", comment != nullptr ? comment : ""},
                        {"RecipFlag", std::to_string(recipientFlag)},
                        {"Filename", textFile}});
        PostDriverRequest(window, WM_DRV_EMAILCLIPBOARD, 0, slot);
        return 1;
    });
}

LONG zelCutHistory(LPCSTR databaseId, LPCSTR contactId, LONG historyType, LPCSTR fileName, LPCSTR comment) {
    return Guarded(0, [&] {
        HWND window = FindDriverWindow(databaseId != nullptr ? databaseId : "");
        if (window == nullptr) return 0;
        const std::string file = GetCommandFilePath(window);
        if (ReadInt(file, "Settings", "DoCutHistory", 0) == 0) return 1;
        const LONG slot = ReadInt(file, "Notification", "Max", 0);
        WriteQueueSlot(file, slot,
                       {{"ContactID", contactId != nullptr ? contactId : ""},
                        {"HistoryType", std::to_string(historyType)},
                        {"Filename", fileName != nullptr ? fileName : ""},
                        {"HistoryComment", comment != nullptr ? comment : ""}});
        PostDriverRequest(window, WM_DRV_CUTHISTORY, 0, 0);
        return 1;
    });
}

LONG zelGetHistoryComment(WindowArg, LPCSTR databaseId, LONG destinationFlag, LPCSTR fileName, LPSTR buffer,
                          LONG size) {
    return Guarded(3, [&] {
        HWND window = FindDriverWindow(databaseId != nullptr ? databaseId : "");
        if (window == nullptr) return 3;
        const std::string file = GetCommandFilePath(window);
        Write(file, "Notification", "FileName", fileName != nullptr ? fileName : "");
        Write(file, "Notification", "DestFlag", std::to_string(destinationFlag));
        PostDriverRequest(window, WM_DRV_GETHISTORYCOMMENT, 0, 0);
        if (!WaitForDriverDone(window)) return 3;
        (void)CopyOut(Read(file, "Notification Results", "HistoryComment", ""), buffer, size);
        return ReadInt(file, "Notification Results", "Result", 0);
    });
}

LONG zelFaxQueue() {
    return Guarded(0, [&] {
        const std::string queue = GetTempDirectory() + "\\FaxQue.log";
        HWND window = FindDriverWindow(Read(queue, "Info", "DatabaseID", "", 255));
        if (window == nullptr) return 0;
        PostDriverRequest(window, WM_DRV_FAXQUEUE, 0, 0);
        return 1;
    });
}

LONG zelGetFieldInfo(LPCSTR databaseId, LPCSTR fieldText, LONG fillFlag, LPSTR buffer, LONG size) {
    (void)CopyOut("", buffer, size);
    return Guarded(-1, [&] {
        HWND window = FindDriverWindow(databaseId != nullptr ? databaseId : "");
        if (window == nullptr) return 0;
        const std::string file = GetCommandFilePath(window);
        const std::string field = fieldText != nullptr ? fieldText : "";
        std::string value;
        const FillLookup cached = ReadFillValue(file, field, &value);
        if (cached == FillLookup::kEmpty) {
            ShowMessage("replaceLength <= 0 in wpcall.DLL");
            return 0;
        }
        if (cached != FillLookup::kNotCached) {
            (void)CopyOut(value, buffer, size);
            if (cached == FillLookup::kMergeField) return 1;
            if (cached == FillLookup::kBadType) ShowMessage("Bad replacement type in wpcall.DLL");
            return 0;
        }
        Write(file, "Notification", "Tag", field);
        Write(file, "Notification", "Fill", std::to_string(fillFlag));
        PostDriverRequest(window, WM_DRV_GETFIELDINFO, 0, 0);
        if (!WaitForDriverDone(window)) return 0;
        (void)CopyOut(Read(file, "Notification Results", "Replacement", ""), buffer, size);
        return static_cast<LONG>(std::atol(Read(file, "Notification Results", "Type", "-1", 254).c_str()));
    });
}

LONG zelShowFieldNamesDialog(LPCSTR databaseId, LONG showCommand) {
    return Guarded(-1, [&] {
        HWND window = FindDriverWindow(databaseId != nullptr ? databaseId : "");
        if (window == nullptr) return 0;
        const std::string file = GetCommandFilePath(window);
        Write(file, "Notification", "ShowCmd", std::to_string(showCommand));
        PostDriverRequest(window, WM_DRV_SHOWFIELDNAMESDIALOG, 0, 0);
        if (!WaitForDriverDone(window)) return 0;
        return ReadInt(file, "Notification Results", "Result", 0);
    });
}

LONG zelDoAttachFile(LPCSTR databaseId) {
    return Guarded(0, [&] {
        HWND window = FindDriverWindow(databaseId != nullptr ? databaseId : "");
        if (window == nullptr) return 0;
        PostDriverRequest(window, WM_DRV_DOATTACHFILE, 0, 0);
        if (!WaitForDriverDone(window)) return 0;
        const std::string file = GetCommandFilePath(window);
        return static_cast<LONG>(std::atol(Read(file, "Notification Results", "DoAttachFile", "0", 255).c_str()));
    });
}

LONG zelBuildMergeFile(LPCSTR databaseId, LPSTR buffer, LONG size) {
    (void)CopyOut("", buffer, size);
    return Guarded(0, [&] {
        HWND window = FindDriverWindow(databaseId != nullptr ? databaseId : "");
        if (window == nullptr) return 0;
        PostDriverRequest(window, WM_DRV_BUILDMERGEFILE, 0, 0);
        if (!WaitForDriverDone(window)) return 0;
        (void)CopyOut(Read(GetCommandFilePath(window), "Notification Results", "MergeFile", ""), buffer, size);
        return 1;
    });
}

LONG zelGetCmdFilename(LPSTR buffer, LONG size) {
    return Guarded(0, [&] {
        HWND window = FindDriverWindow("");
        if (window == nullptr) return 0;
        const std::string path = GetCommandFilePath(window);
        (void)CopyOut(path, buffer, size);
        return static_cast<LONG>(path.size());
    });
}

LONG zelGetTemplateToOpen(LPSTR buffer, LONG size) {
    return Guarded(0, [&] {
        HWND window = FindDriverWindow("");
        if (window == nullptr) return 0;
        return CopyOut(Read(GetCommandFilePath(window), "OpenTemplate", "Filename", ""), buffer, size);
    });
}

LONG zelGetDocumentToOpen(LPSTR buffer, LONG size) {
    return Guarded(0, [&] {
        HWND window = FindDriverWindow("");
        if (window == nullptr) return 0;
        const std::string file = GetCommandFilePath(window);
        std::string name = Read(file, "OpenDocument", "Filename", "");
        if (name.find('\\') == std::string::npos) {
            // The drivers write the folder as the host gives it, mostly without
            // a trailing backslash: one goes between when it is missing.
            std::string folder = Read(file, "Settings", "DefaultTemplateDir", "", 255);
            if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
            name = folder + name;
        }
        return CopyOut(name, buffer, size);
    });
}

LONG zelLookupString(LONG stringId, LPSTR buffer, LONG size) {
    return Guarded(0, [&] {
        char text[1024] = "";
        const int n = LoadString(Module(), static_cast<UINT>(stringId), text, sizeof text);
        if (n <= 0) return 0;
        (void)CopyOut(text, buffer, size);
        return 1;
    });
}

LONG zelSelectionDlg(WindowArg parent, LPSTR answer) {
    return Guarded(IDCANCEL, [&] {
        CFaxSelectionDlg dialog(WindowFromArg(parent));
        const INT_PTR end = dialog.DoModal();
        if (end == IDOK) (void)CopyOut(std::to_string(dialog.m_nChoice + 1), answer, 2);
        return static_cast<LONG>(end);
    });
}

LONG zelEmailOptionsDlg(WindowArg parent, LONG skipFlag, LONG selectionFlag, LPSTR answer) {
    return Guarded(3, [&] {
        if (selectionFlag == 0 && skipFlag != 0) {
            (void)CopyOut("1", answer, 2);
            return 1;
        }
        CEmailOptionsDlg dialog(WindowFromArg(parent));
        dialog.m_bSelectionAllowed = selectionFlag != 0 ? TRUE : FALSE;
        const INT_PTR end = dialog.DoModal();
        (void)CopyOut(std::to_string(dialog.m_nChoice), answer, 2);
        return static_cast<LONG>(end);
    });
}

LONG zelSetFaxDriver() { return 1; }
LONG zelRestorePrintDriver() { return 1; }

LONG zelFillTemplate(LONG, LONG, LONG) {
    ShowMessage("Obsolete call to zelFillTemplate()");
    return 0;
}

LONG zelGetHistoryAndRecipInfo(WindowArg, LPCSTR, LONG, LPCSTR, LPSTR, LONG) {
    ShowMessage("Obsolete call to zelGetHistoryAndRecipInfo()");
    return 1;
}

}  // extern "C"

}  // namespace wpcall
