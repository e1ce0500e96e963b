// The WordPerfect add-in: the handler entry points WordPerfect calls, the two
// menu commands that play the system's e-mail and fax macros, and Save As of
// the system's templates and documents in the host's folders.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "perfhook/command_packet.h"
#include "perfhook/shwin20.h"
#include "perfhook/strings.h"
#include "win32/common_dialogs.h"
#include "win32/far_pointers.h"
#include "win32/plugin_exports.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/version_info.h"
#include "win32/windows.h"

namespace {

using namespace perfhook;

// The bridge's call that writes the path of the settings file into buffer. Callers treat a result
// of 0 as no path.
typedef LONG (*ZelGetCmdFilenameProc)(LPSTR buffer, LONG size);

// The calls of SHWIN20, bound when the add-in loads (a 16-bit module imports
// them; a missing one fails the load as an unresolved import would).
struct Shwin20 {
    // Owned: released by ExitInstance, or by BindShwin20 when a name is not found. The pointers
    // below are valid only while it is loaded.
    HMODULE module = nullptr;
    W6AZTOWZ_PROC toWz = nullptr;
    W6WZTOAZ_PROC toAz = nullptr;
    WPIDDYNATHETALISTGETTEMPID_PROC getTempId = nullptr;
    WPIDDYNATHETAGETMODIFICATIONDATE_PROC getModificationDate = nullptr;
    WPIDTHETACREATE_PROC create = nullptr;
    WPIDDYNATHETAADD_PROC add = nullptr;
    WPIDTHETADESTROY_PROC destroy = nullptr;
    WPIDMENUITEMGETID_PROC menuItemGetId = nullptr;
    WPIDMENUITEMGETPOSITION_PROC menuItemGetPosition = nullptr;
    WPIDMENUITEMINSERT_PROC menuItemInsert = nullptr;
};

// The add-in's state between calls from WordPerfect. InitInstance must succeed first, because the
// menu and document code calls through m_shwin without checking its pointers; ExitInstance puts
// the handles, atoms and tokens back to their empty values.
class CTphApp {
public:
    bool InitInstance(HINSTANCE instance);
    void ExitInstance();

    DWORD Version() const;
    WORD Compatibility(ATOM atom, WORD version);
    WORD Entry();
    WORD HandleToken(DWORD packet, WORD window, WORD message);

private:
    bool BindShwin20();
    bool BindMacroInterface();
    std::string ReadSetting(const char* key, const char* fallback);
    std::string LoadText(UINT id) const;
    void ShowMessage(UINT id, UINT type, const std::string& insert = std::string()) const;
    void FindMainWindow();

    WORD RegisterDynamicToken(ATOM atom, const char* name, UINT menuText, UINT helpText);
    void AddZelMenuItems(const BYTE* packet, size_t size);
    WORD RunZelMacro(DWORD windowAndMessage, const char* macro, UINT messageId);
    int GetZelDocumentType(DWORD windowAndMessage);
    WORD SaveZelDocumentAs(DWORD windowAndMessage);

    ATOM m_nOwnAtom = 0;
    ATOM m_nWordPerfectAtom = 0;
    // The atom WordPerfect passed to Compatibility. It is borrowed, so ExitInstance only forgets
    // it, while the two atoms above are deleted because InitInstance added them.
    ATOM m_nCompatibilityAtom = 0;
    // The bridge is loaded on first need, not at start. This handle and the pointer below are set
    // together or both null, so BindMacroInterface can test the handle alone.
    HMODULE m_hBridge = nullptr;
    ZelGetCmdFilenameProc m_pfnGetCmdFilename = nullptr;

    HINSTANCE m_hInstance = nullptr;
    std::string m_strTitle;
    Shwin20 m_shwin;
    HWND m_hMainWnd = nullptr;
    // For both tokens 0 means not registered. WPID_NONE is held only inside AddZelMenuItems, which
    // turns it back to 0 before returning.
    WORD m_nEmailToken = 0;
    WORD m_nFaxToken = 0;
};

CTphApp g_app;

// A 16-bit export is found whatever the case of the name asked for; its
// name is stored in upper case.
FARPROC GetProcNoCase(HMODULE module, const char* name) {
    // The exact name is tried first, then its upper-case form: "zelGetCmdFilename" is asked for
    // again as "ZELGETCMDFILENAME". Null comes back only when both fail.
    if (FARPROC proc = GetProcAddress(module, name)) return proc;
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return GetProcAddress(module, upper.c_str());
}

// Proc is deduced from the field being filled, so the cast always matches the field's declared
// type. The field is written even on failure, when it becomes null.
template <class Proc>
bool Bind(HMODULE module, const char* name, Proc& proc) {
    proc = reinterpret_cast<Proc>(GetProcNoCase(module, name));
    return proc != nullptr;
}

bool CTphApp::BindShwin20() {
    Shwin20& s = m_shwin;
    s.module = LoadLibrary("SHWIN20.DLL");
    if (s.module == nullptr) return false;
    // The chain stops at the first name not found, so success means that all ten pointers are set.
    if (Bind(s.module, "W6AZTOWZ", s.toWz) && Bind(s.module, "W6WZTOAZ", s.toAz) &&
        Bind(s.module, "WPIDDYNATHETALISTGETTEMPID", s.getTempId) &&
        Bind(s.module, "WPIDDYNATHETAGETMODIFICATIONDATE", s.getModificationDate) &&
        Bind(s.module, "WPIDTHETACREATE", s.create) && Bind(s.module, "WPIDDYNATHETAADD", s.add) &&
        Bind(s.module, "WPIDTHETADESTROY", s.destroy) && Bind(s.module, "WPIDMENUITEMGETID", s.menuItemGetId) &&
        Bind(s.module, "WPIDMENUITEMGETPOSITION", s.menuItemGetPosition) &&
        Bind(s.module, "WPIDMENUITEMINSERT", s.menuItemInsert)) {
        return true;
    }
    (void)FreeLibrary(s.module);  // the load fails either way
    // Clears the pointers already bound, which would otherwise point into a library that may be
    // unloaded.
    s = Shwin20{};
    return false;
}

bool CTphApp::InitInstance(HINSTANCE instance) {
    m_hInstance = instance;
    if (!BindShwin20()) return false;
    // LoadText reads from m_hInstance, so the instance is stored first; the title in turn has to
    // be loaded before it can name the atom below.
    m_strTitle = LoadText(IDS_APP_TITLE);
    // The framework's grey dialog background has nothing to colour here.
    m_nOwnAtom = GlobalAddAtom(m_strTitle.c_str());
    m_nWordPerfectAtom = GlobalAddAtom("WORDPERFECT");
    FindMainWindow();
    return true;
}

void CTphApp::ExitInstance() {
    if (m_nOwnAtom != 0) (void)GlobalDeleteAtom(m_nOwnAtom);  // 0 when deleted; nothing to do otherwise
    if (m_nWordPerfectAtom != 0) (void)GlobalDeleteAtom(m_nWordPerfectAtom);
    m_nOwnAtom = m_nWordPerfectAtom = m_nCompatibilityAtom = 0;
    if (m_hBridge != nullptr) (void)FreeLibrary(m_hBridge);  // unloading: nobody to tell
    m_hBridge = nullptr;
    // The pointer leads into the library just released, and ReadSetting takes a non-null value as
    // permission to call it.
    m_pfnGetCmdFilename = nullptr;
    if (m_shwin.module != nullptr) (void)FreeLibrary(m_shwin.module);
    m_shwin = Shwin20{};
    m_hMainWnd = nullptr;
    m_nEmailToken = m_nFaxToken = 0;
}

void CTphApp::FindMainWindow() {
    // The window is searched for again only when none is known or the known one has been
    // destroyed. If none is found the handle stays null, and message boxes then open without an
    // owner.
    if (m_hMainWnd == nullptr || !IsWindow(m_hMainWnd)) m_hMainWnd = FindWindow("WordPerfect", nullptr);
}

std::string CTphApp::LoadText(UINT id) const {
    char text[512] = "";
    (void)LoadString(m_hInstance, id, text, sizeof text);  // every id used is in the table
    return text;
}

void CTphApp::ShowMessage(UINT id, UINT type, const std::string& insert) const {
    std::string text = LoadText(id);
    // Only the first %1 is replaced. A text without one ignores insert, and a text with one but no
    // insert given simply loses the marker.
    const size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, insert);
    (void)MessageBox(m_hMainWnd, text.c_str(), m_strTitle.c_str(), type);  // only OK to answer
}

DWORD CTphApp::Version() const {
    // The instance handle of a 16-bit module is a 16-bit number.
    return 1u | (static_cast<DWORD>(reinterpret_cast<uintptr_t>(m_hInstance) & 0xFFFF) << 16);
}

WORD CTphApp::Compatibility(ATOM atom, WORD version) {
    char name[40] = "";
    (void)GlobalGetAtomName(atom, name, sizeof name);  // an unknown atom leaves the name empty
    // Both conditions must hold: the atom's name is WORDPERFECT in any case, and the version is
    // exactly 2. A refusal leaves the remembered atom as it was.
    if (strcasecmp(name, "WORDPERFECT") != 0 || version != 2) return 0;
    m_nCompatibilityAtom = atom;
    return 1;
}

WORD CTphApp::Entry() {
    FindMainWindow();
    return 1;
}

// Makes the bridge usable, loading it at the first call and answering at once later. A failure
// leaves nothing behind, so the bridge can be installed while WordPerfect runs and be found by the
// next command.
bool CTphApp::BindMacroInterface() {
    if (m_hBridge != nullptr) return true;
    // The drivers install the bridge into the Windows folder; its name there
    // is found without regard to case, as a 16-bit load finds it.
    char folder[MAX_PATH] = "";
    if (GetWindowsDirectory(folder, sizeof folder) == 0) return false;
    const std::string wanted = std::string(folder) + "\\wpcall16.DLL";
    char found[MAX_PATH] = "";
    const DWORD n = win32::FindPathNoCase(wanted.c_str(), sizeof found, found);
    // A length that does not fit the buffer counts as not found, since the path in it could not be
    // relied on.
    if (n == 0 || n >= sizeof found) return false;
    // Keeps Windows from showing its own file-not-found box during the load. The previous mode is
    // restored before the result is tested, so both outcomes leave the process setting as it was.
    const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    m_hBridge = LoadLibrary(found);
    (void)SetErrorMode(mode);  // answers the mode just set
    if (m_hBridge == nullptr) return false;
    m_pfnGetCmdFilename = reinterpret_cast<ZelGetCmdFilenameProc>(GetProcNoCase(m_hBridge, "zelGetCmdFilename"));
    if (m_pfnGetCmdFilename == nullptr) {
        (void)FreeLibrary(m_hBridge);  // the next call tries again
        m_hBridge = nullptr;
        return false;
    }
    return true;
}

// Reads one value from the "Settings" section of the file the bridge names. The path is asked for
// at each call, so a changed file takes effect without a restart. Without a bridge or a path the
// answer is fallback, which must not be null because it becomes a std::string.
std::string CTphApp::ReadSetting(const char* key, const char* fallback) {
    char path[260] = "";
    if (m_pfnGetCmdFilename == nullptr || m_pfnGetCmdFilename(path, sizeof path) == 0) return fallback;
    // Ends the path even if the bridge filled the whole buffer.
    path[sizeof path - 1] = '\0';
    char value[260] = "";
    (void)GetPrivateProfileString("Settings", key, fallback, value, sizeof value, path);  // the default when missing
    return value;
}

// Finds or makes the dynamic token called name and answers its id, or WPID_NONE on failure. The
// texts are converted first because both the lookup and the creation take WordPerfect strings.
WORD CTphApp::RegisterDynamicToken(ATOM atom, const char* name, UINT menuText, UINT helpText) {
    // Sizes are in 16-bit characters, not bytes, and must agree with the limits passed to toWz
    // below.
    WPCHAR wzName[64], wzMenu[128], wzSecond[2], wzHelp[256];
    (void)m_shwin.toWz(name, wzName, 64);
    (void)m_shwin.toWz(LoadText(menuText).c_str(), wzMenu, 128);
    (void)m_shwin.toWz("", wzSecond, 2);
    (void)m_shwin.toWz(LoadText(helpText).c_str(), wzHelp, 256);
    WORD id = m_shwin.getTempId(atom, wzName);
    if (id != WPID_NONE) {
        const WORD date = static_cast<WORD>(m_shwin.getModificationDate(atom, id) >> 16);
        // An existing token is reused only if all bits of both masks are set in the high word of
        // its date: 0x1B40 passes, 0x1A00 fails on the second mask. Otherwise a new definition is
        // added under the same name.
        if ((date & 0x1A00) == 0x1A00 && (date & 0x0140) == 0x0140) return id;
    }
    const DWORD definition = m_shwin.create(wzName, 0, wzMenu, wzSecond, wzHelp, 0, 0, 0x10000, 0, 0, 0, 0);
    if (definition == 0) return WPID_NONE;
    if (!m_shwin.add(atom, definition)) {
        m_shwin.destroy(definition);
        return WPID_NONE;
    }
    // Adding answers only yes or no, so the id is looked up by name. The definition is destroyed
    // after that, as it is when adding fails.
    id = m_shwin.getTempId(atom, wzName);
    m_shwin.destroy(definition);
    return id;
}

// Puts a separator and the two commands into the send menu of the menu bar named in the packet. It
// may run for each menu set-up, so it first checks that the menu exists and does not hold the
// e-mail command yet.
void CTphApp::AddZelMenuItems(const BYTE* packet, size_t size) {
    if (size < WPPACKET_HEADER_SIZE + WPPACKET_SLOT_SIZE) return;
    // The value of the first parameter slot, at offset 26 + 4 = 30. The size test above asks for
    // 38 bytes, a header and one whole slot, so this read stays inside the block.
    const DWORD menuBar = GetLong(packet + WPPACKET_HEADER_SIZE + 4);
    if (menuBar == 0) return;
    // Asking for item 1 serves as a test that this menu bar has the menu at all; bars without it
    // are left alone, with no message.
    const WORD menu = m_shwin.menuItemGetId(menuBar, WPMENU_SEND, 0, 0, 1);
    if (menu == 0 || menu == WPMENU_MISSING) return;
    if (m_nEmailToken != 0 &&
        m_shwin.menuItemGetPosition(menuBar, WPMENU_SEND, 0, 0, m_nEmailToken) != WPMENU_MISSING) {
        // The commands are already here. Going on would insert them a second time.
        return;
    }
    // Tokens are registered under the atom WordPerfect itself passed, with the add-in's own
    // WORDPERFECT atom standing in when Compatibility has not accepted one.
    const ATOM atom = m_nCompatibilityAtom != 0 ? m_nCompatibilityAtom : m_nWordPerfectAtom;
    if (m_nEmailToken == 0) m_nEmailToken = RegisterDynamicToken(atom, "perfhookEmail", IDS_EMAIL_MENU, IDS_EMAIL_HELP);
    if (m_nFaxToken == 0) m_nFaxToken = RegisterDynamicToken(atom, "perfhookFax", IDS_FAX_MENU, IDS_FAX_HELP);
    if (m_nEmailToken == WPID_NONE || m_nFaxToken == WPID_NONE) {
        // A failed registration is tried again at the next menu set-up.
        if (m_nEmailToken == WPID_NONE) m_nEmailToken = 0;
        if (m_nFaxToken == WPID_NONE) m_nFaxToken = 0;
        ShowMessage(IDS_MENU_FAILED, MB_OK | MB_ICONSTOP);
        return;
    }
    // A failed separator is reported but does not stop the commands from being added, unlike a
    // failed e-mail command, which ends the set-up before the fax command is tried.
    if (!m_shwin.menuItemInsert(menuBar, WPMENU_SEND, 13, WPMENUKIND_SEPARATOR, 0)) {
        ShowMessage(IDS_MENU_FAILED, MB_OK | MB_ICONSTOP);
    }
    if (!m_shwin.menuItemInsert(menuBar, WPMENU_SEND, 14, WPMENUKIND_COMMAND, m_nEmailToken)) {
        // With the token at 0, HandleToken no longer matches it, and the next set-up registers it
        // again.
        m_nEmailToken = 0;
        ShowMessage(IDS_MENU_FAILED, MB_OK | MB_ICONSTOP);
        return;
    }
    if (!m_shwin.menuItemInsert(menuBar, WPMENU_SEND, 15, WPMENUKIND_COMMAND, m_nFaxToken)) {
        m_nFaxToken = 0;
        ShowMessage(IDS_MENU_FAILED, MB_OK | MB_ICONSTOP);
    }
}

// Plays a macro from the configured macro folder. The answer is 1 only when WordPerfect accepted
// the packet; each earlier exit answers 0. messageId is shown when the bridge cannot be loaded.
WORD CTphApp::RunZelMacro(DWORD windowAndMessage, const char* macro, UINT messageId) {
    if (!BindMacroInterface()) {
        ShowMessage(messageId, MB_OK);
        return 0;
    }
    char path[260] = "";
    // The path itself is not used here. The call stops the command when the bridge names no
    // settings file, before ReadSetting would quietly return its fallback.
    if (m_pfnGetCmdFilename(path, sizeof path) == 0) return 0;
    std::string folder = ReadSetting("DefaultMacroDir", "");
    if (folder.empty()) return 0;
    if (folder.back() != '\\') folder += '\\';
    try {
        // The packet stores only a far pointer to this text, so the block must live until Send has
        // returned. Send is synchronous, which makes the scope of this try block long enough.
        CFarBlock text(folder + macro);
        CWPCommandPacket packet(WPTOKEN_MACROPLAY, 1, m_nOwnAtom);
        (void)packet.SetValue(0, text.GetFarPointer(), 0);  // slot 0 of one: always taken
        const LONG code = packet.Send(windowAndMessage);
        if (code != 0) {
            ShowMessage(IDS_MACRO_FAILED, MB_OK | MB_ICONSTOP, GetCommandErrorText(m_hInstance, code));
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Tells whether the current document belongs to the system: 1 for a template, 2 for a document, 0
// for neither. It asks WordPerfect for up to 51 items in turn and stops at the first whose text is
// one of the two markers, compared without regard to case.
int CTphApp::GetZelDocumentType(DWORD windowAndMessage) {
    for (DWORD item = 1; item <= 51; ++item) {
        // A fresh zero-filled buffer for each item, so an answer cannot be mistaken for one left
        // by the item before.
        CFarBlock result(WPRESULT_SIZE);
        CWPCommandPacket packet(WPTOKEN_DOCINFOGET, 5, m_nOwnAtom);
        (void)packet.SetResult(0, result.GetFarPointer(), 0);  // the five slots of five: always taken
        (void)packet.SetInt(1, 0x20000);
        (void)packet.SetInt(2, 0x10000);
        (void)packet.SetInt(3, 0);
        (void)packet.SetUnsigned(4, item * 0x10000);
        // The first failed query ends the search as "neither"; later items are not tried. The item
        // number travels in the high word, so item 3 is sent as 0x30000.
        if (packet.Send(windowAndMessage) != 0) return 0;
        BYTE* data = result.GetData();
        // Only WordPerfect strings can hold a marker, so answers of other types are skipped and
        // the search goes on.
        if (GetWord(data + WPRESULT_TYPE_OFFSET) != WPRESULT_WPSTRING) continue;
        // The string ends within the buffer, and its text within 512 bytes.
        data[WPRESULT_SIZE - 2] = data[WPRESULT_SIZE - 1] = 0;
        // (1152 - 122) / 2 = 515 characters. The last one is the pair of bytes just zeroed, so the
        // copy ends with a 0 whatever WordPerfect wrote.
        WPCHAR string[(WPRESULT_SIZE - WPRESULT_TEXT_OFFSET) / 2];
        std::memcpy(string, data + WPRESULT_TEXT_OFFSET, sizeof string);
        char text[512] = "";
        (void)m_shwin.toAz(string, text, sizeof text);
        text[sizeof text - 1] = '\0';
        if (strcasecmp(text, "Zel Template") == 0) return 1;
        if (strcasecmp(text, "Zel Document") == 0) return 2;
    }
    return 0;
}

// Runs the system's own Save As for its templates and documents. It answers 0 for any other
// document, 1 after a successful save, and 3 when the dialog gives no file name or the save fails.
// BindMacroInterface should come first, or the settings fall back to their defaults.
WORD CTphApp::SaveZelDocumentAs(DWORD windowAndMessage) {
    const int type = GetZelDocumentType(windowAndMessage);
    if (type == 0) return 0;
    const bool isTemplate = type == 1;
    std::string extension = ReadSetting(isTemplate ? "WPTemplateExt" : "WPDocumentExt", isTemplate ? "awt" : "wpd");
    if (extension.size() > 255) extension.resize(255);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string kind = isTemplate ? "Template" : "Document";
    std::string filter = "Zel " + kind + " (*." + extension + ")|*." + extension + "|All Files (*.*)|*.*||";
    // The dialog wants zero-separated pairs of label and pattern with an empty string at the end.
    // For wpd the pairs are "Zel Document (*.wpd)" with "*.wpd", then "All Files (*.*)" with
    // "*.*"; the closing bars supply the end. The std::string keeps the embedded zeros.
    std::replace(filter.begin(), filter.end(), '|', '\0');
    const std::string title = "Save Zel " + kind + " As";
    const std::string folder = ReadSetting(isTemplate ? "DefaultTemplateDir" : "DefaultDocumentDir", "");
    char file[260] = "";
    OPENFILENAME ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hMainWnd;
    ofn.hInstance = m_hInstance;
    // The structure holds bare pointers into filter, file, folder, title and extension, so these
    // must stay alive and unchanged until the dialog closes.
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN;
    ofn.lpstrDefExt = extension.c_str();
    if (!GetSaveFileName(&ofn)) return 3;
    // The braces matter: with parentheses this line would declare a function instead of a block.
    CFarBlock name{std::string(file)};
    // This packet carries three parameters, and HandleToken passes over a file-save token whose
    // count is not 0. If WordPerfect offers this save to the add-in, it is therefore not taken for
    // a new request.
    CWPCommandPacket packet(WPTOKEN_FILESAVE, 3, m_nOwnAtom);
    (void)packet.SetName(0, name.GetFarPointer(), 0);  // the three slots of three: always taken
    (void)packet.SetInt(1, 0x40000);
    (void)packet.SetInt(2, 0x20000);
    return packet.Send(windowAndMessage) == 0 ? 1 : 3;
}

// Sorts each token WordPerfect offers. An answer of 0 leaves the work to WordPerfect, and so do
// unreadable packets and unknown tokens. The window and message of the call are joined and used as
// the address for packets sent in reply.
WORD CTphApp::HandleToken(DWORD packetPointer, WORD window, WORD message) {
    size_t size = 0;
    const BYTE* packet = static_cast<const BYTE*>(win32::ResolveFarPointer(packetPointer, &size));
    // The token at 14 and the count at 16 are read below, so a block shorter than the 26-byte
    // header is turned away first.
    if (packet == nullptr || size < WPPACKET_HEADER_SIZE) return 0;
    const DWORD windowAndMessage = MakeWindowMessage(window, message);
    const WORD token = GetWord(packet + WPPACKET_TOKEN_OFFSET);
    try {
        if (token == WPTOKEN_FILESAVEAS) return BindMacroInterface() ? SaveZelDocumentAs(windowAndMessage) : 0;
        if (token == WPTOKEN_FILESAVE) {
            // Only a save without parameters is considered. Of those, only a document that has no
            // name yet goes on to Save As; a named one, or a failed query, is left to WordPerfect.
            if (!BindMacroInterface() || GetWord(packet + WPPACKET_COUNT_OFFSET) != 0) return 0;
            std::string name;
            if (!QuerySystemVariable(name, WPSYSVAR_DOCUMENTNAME, windowAndMessage, m_nOwnAtom, m_hInstance,
                                     m_strTitle) ||
                !name.empty()) {
                return 0;
            }
            return SaveZelDocumentAs(windowAndMessage);
        }
        if (token == WPTOKEN_MENUINIT) {
            AddZelMenuItems(packet, size);
            // Answers 0 even after adding commands, so WordPerfect still carries out its own menu
            // set-up.
            return 0;
        }
        // The test for 0 keeps an unregistered command from matching a packet whose token is 0.
        if (m_nEmailToken != 0 && token == m_nEmailToken) {
            return RunZelMacro(windowAndMessage, "ME_MAIL.WCM", IDS_EMAIL_NOBRIDGE);
        }
        if (m_nFaxToken != 0 && token == m_nFaxToken) {
            return RunZelMacro(windowAndMessage, "MSENDFAX.WCM", IDS_FAX_NOBRIDGE);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: WordPerfect does the work its own way.
    }
    return 0;
}

}  // namespace

extern "C" {

DWORD TPHVERSION() { return g_app.Version(); }
WORD COMPATIBILITY(ATOM atom, WORD version) { return g_app.Compatibility(atom, version); }
DWORD TIMESTAMP() { return 0; }
WORD ENTRY(WORD) { return g_app.Entry(); }
WORD EXIT() { return 1; }
// HandleToken catches std::bad_alloc itself, which keeps running out of memory from throwing into
// WordPerfect through this C entry point.
WORD HANDLETOKEN(DWORD packet, WORD window, WORD message) { return g_app.HandleToken(packet, window, message); }
WORD VALIDATETOKEN(WORD, WORD, WORD, WORD) { return 0; }

}  // extern "C"

namespace {

// Answering FALSE on attach makes the load fail, so the entry points are not used with SHWIN20
// unbound. Detach releases what was acquired; other reasons need no work.
BOOL PerfhookMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return g_app.InitInstance(instance) ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH) g_app.ExitInstance();
    return TRUE;
}

// The names are in upper case, the form GetProcNoCase describes for 16-bit exports.
const Win32ExportEntry kExports[] = {
    {0, "TPHVERSION", WIN32_EXPORT_PROC(TPHVERSION)},
    {0, "COMPATIBILITY", WIN32_EXPORT_PROC(COMPATIBILITY)},
    {0, "TIMESTAMP", WIN32_EXPORT_PROC(TIMESTAMP)},
    {0, "ENTRY", WIN32_EXPORT_PROC(ENTRY)},
    {0, "EXIT", WIN32_EXPORT_PROC(EXIT)},
    {0, "HANDLETOKEN", WIN32_EXPORT_PROC(HANDLETOKEN)},
    {0, "VALIDATETOKEN", WIN32_EXPORT_PROC(VALIDATETOKEN)},
};

}  // namespace

WIN32_PLUGIN_EXPORTS(kExports, perfhook::kPerfhookStrings, PerfhookMain);
