// The VIM session: log-on with the host's password prompt, log-off, the
// default session information, the cc:Mail log-in mode and its background
// program.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "internal.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/shell.h"
#include "win32/user.h"
#include "win32/windows.h"

namespace mailbridge {

namespace {

// The password stays complemented between attempts, so that the typed text
// never sits in the host's buffer.
void Complement(char* password) {
    // A null password is accepted. Flipping the bits is its own inverse: 0x41 becomes 0xBE and a
    // second pass brings 0x41 back, which StartMailBackground uses to recover the text.
    if (!password) return;
    for (size_t i = 0; i < std::strlen(password); ++i) password[i] = static_cast<char>(~password[i]);
}

// Looks up the logged-on user's own address and keeps the part from the S_AT text onwards,
// separator included: "Ann at HQ" gives " at HQ". ListEntries depends on that leading separator.
// If the lookup fails, the field stays empty and the call still returns kOk. The book opened here
// is separate from r->book.
int ReadPostOffice() {
    State& g = G();
    MailRecord* r = g.record;
    vim::Handle book = 0;
    if (g.vim.Get<vim::OpenAddressBookProc>(3507)(r->session, "", &book) != vim::kOk) {
        r->postOffice[0] = '\0';
        return kFailed;
    }
    char address[1028] = {};
    vim::AttrDesc attr{vim::kAttrAddressText, sizeof address, address};
    const char* user = g.context && g.context->userName ? g.context->userName : "";
    r->postOffice[0] = '\0';
    if (g.vim.Get<vim::GetABEntryAttributesProc>(3509)(book, 0, user, 1, &attr) == vim::kOk) {
        address[sizeof address - 1] = '\0';
        if (const char* at = std::strstr(address, Str(S_AT).c_str())) CopyField(r->postOffice, at);
    }
    (void)g.vim.Get<vim::CloseAddressBookProc>(3510)(book);  // read only; a failed close loses nothing
    return kOk;
}

// Marks only the current mail system, and does nothing without a context or with a negative
// g.current.
void SetLoggedOn(bool on) {
    State& g = G();
    if (g.context && g.current >= 0) g.context->mailSystems[g.current].loggedOn = on ? 1 : 0;
}

}  // namespace

// The stored post office decides: if it is there, the preferences are used even when the user name
// is empty. Otherwise VIM is asked and its answers replace both values. The caller's buffers must
// hold 1024 bytes for the user and 260 for the post office; either may be null.
int DefaultSessionInfo(char* user, char* post_office) {
    State& g = G();
    if (user) (void)WeftGetPrefsString(H_PREFS_SECTION, H_PREFS_USER, "", user, 1024);  // a missing name stays empty
    int n = post_office ? WeftGetPrefsString(H_PREFS_SECTION, H_PREFS_POST_OFFICE, "", post_office, 260) : -1;
    if (n > 0) return kOk;
    auto info = g.vim.Get<vim::GetDefaultSessionInfoProc>(3503);
    char path[260] = {}, name[1024] = {};
    vim::Status s = info ? info(256, path, 1024, name) : vim::kFailure;
    if (s != vim::kOk) {
        Report(s, H_DEFAULT_INFO);
        return kFailed;
    }
    if (post_office) CopyField(post_office, 260, path);
    if (user) CopyField(user, 1024, name);
    return kOk;
}

int VimLogon(void* window) {
    State& g = G();
    MailRecord* r = g.record;
    if (!r->library) return kFailed;
    if (r->session) return kOk;
    auto open = g.vim.Get<vim::OpenSessionProc>(3502);
    // The first attempt passes no credentials; the password prompt appears only if VIM answers
    // that a log-in is needed.
    vim::Status s = open(nullptr, nullptr, nullptr, 100, 16, &r->session);
    int status = kOk;
    if (s == vim::kAlreadyOpen) {
        HostMessage(H_VIM_ERROR);
    } else if (s == vim::kNeedLogin) {
        HostContext* ctx = g.context;
        if (DefaultSessionInfo(ctx->userName, ctx->postOfficePath) != kOk) {
            SetLoggedOn(false);
            return kFailed;
        }
        // Failure is assumed from the start, so three wrong passwords end the loop with the right
        // result.
        status = kFailed;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (!g.host.askPassword || g.host.askPassword(ctx, window) == 0) {
                status = kCancelled;
                break;
            }
            WeftSetCursor(WEFT_CURSOR_BUSY);
            (void)WeftWritePrefsString(H_PREFS_SECTION, H_PREFS_POST_OFFICE, ctx->postOfficePath);  // best effort
            (void)WeftWritePrefsString(H_PREFS_SECTION, H_PREFS_USER, ctx->userName);               // best effort
            r->session = 0;
            s = open(ctx->postOfficePath, ctx->userName, ctx->password, 100, 16, &r->session);
            WeftSetCursor(WEFT_CURSOR_ARROW);
            // This has to follow open, which needs the typed text. It runs after failed attempts
            // too, and after a success the host's buffer stays complemented.
            Complement(ctx->password);
            if (s == vim::kOk) {
                (void)ReadPostOffice();  // without it addresses keep their post office
                status = kOk;
                break;
            }
            r->session = 0;
            // Only a wrong password earns another try; other errors are reported once and end the
            // loop.
            if (s == vim::kBadPassword) {
                HostMessage(H_BAD_PASSWORD);
                continue;
            }
            Report(s, H_LOGON);
            break;
        }
    } else if (s != vim::kOk) {
        // Only a session that opened counts; anything else is a failure to tell.
        r->session = 0;
        Report(s, H_LOGON);
        status = kFailed;
    }
    // A cancelled prompt also marks the system as logged off, since only kOk counts as logged on.
    SetLoggedOn(status == kOk);
    return status;
}

// Having no session, or no close function in the library, counts as success. If VIM refuses, the
// handle and the logged-on mark are kept, so a later call can try again. The host's status display
// is ended either way.
int Logoff() {
    State& g = G();
    MailRecord* r = g.record;
    char text[512] = {};
    CopyField(text, Str(S_LOGGING_OFF).c_str());
    if (g.host.writeSystemName)
        g.host.writeSystemName(g.context, g.context->mailSystems[g.current].id, text + std::strlen(text));
    if (g.host.showStatus) g.host.showStatus(g.context, H_LOGGING_OFF, text);
    int status = kOk;
    auto close = g.vim.Get<vim::CloseSessionProc>(3504);
    vim::Status s = close && r->session ? close(r->session) : vim::kOk;
    if (s != vim::kOk) {
        Report(s, H_VIM_ERROR);
        status = kFailed;
    } else {
        r->session = 0;
        SetLoggedOn(false);
    }
    if (g.host.endStatus) g.host.endStatus(g.context);
    return status;
}

// Gives 0 when the profile has no entry or says "default". Otherwise the preferences decide, and
// the profile text only supplies the fallback: 1 for the S_MOBILE text, 2 for others.
int16_t LoginMode() {
    char value[51] = {};
    GetProfileString(Str(S_INI_SECTION).c_str(), Str(S_LAST_LOGIN_MODE).c_str(), "default", value, sizeof value);
    if (EqualNoCase(value, "default")) return 0;
    int fallback = EqualNoCase(value, Str(S_MOBILE)) ? 1 : 2;
    return static_cast<int16_t>(WeftGetPrefsInt(H_PREFS_MODE_SECTION, H_PREFS_MODE, fallback));
}

std::string CurrentDrive() {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) {
        std::string here = cwd;
        for (char letter = 'C'; letter <= 'Z'; ++letter) {
            std::string folder = win32::DriveFolder(letter);
            // The added slash keeps a drive folder "/x/c" from matching a working directory such
            // as "/x/cd". The first matching letter wins, and "C:" is the answer when none matches
            // or the directory cannot be read.
            if (!folder.empty() && (here == folder || here.rfind(folder + "/", 0) == 0))
                return std::string(1, letter) + ":";
        }
    }
    return "C:";
}

// Acts only in log-in mode 1. It returns kOk on every path, so the caller cannot tell from the
// result whether the program was started.
int StartMailBackground(int ask, void* window) {
    State& g = G();
    if (LoginMode() != 1) return kOk;
    g.context->mailSystems[g.current].mobileSent = 0;
    HWND owner = static_cast<HWND>(window);
    std::string caption = Str(S_CAPTION);
    if (ask &&
        MessageBox(owner, Str(S_ACTIVATE_BACKGROUND).c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return kOk;
    std::string window_class = Str(S_ROUTER_CLASS);
    // A router window that already exists is brought forward instead of starting a second program.
    if (HWND router = FindWindow(window_class.c_str(), nullptr)) {
        // Whether it was visible, or came to the top, changes nothing here.
        if (IsIconic(router))
            (void)ShowWindow(router, SW_RESTORE);
        else
            (void)BringWindowToTop(router);
        return kOk;
    }
    static const char kProgram[] = "\\CCBKGRND.EXE";
    char folder[51] = {};
    std::string fallback = Str(S_DEFAULT_PROGRAM_PATH);
    GetProfileString(Str(S_INI_SECTION).c_str(), Str(S_PROGRAM_PATH).c_str(), fallback.c_str(), folder, sizeof folder);
    auto exists = [](const std::string& path) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFile(path.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return false;
        (void)FindClose(find);  // only whether it was there
        return true;
    };
    std::string program = std::string(folder) + kProgram;
    // The configured folder is tried first, then the default one. kProgram begins with a
    // backslash, so it can be joined directly to either.
    if (!exists(program)) program = fallback + kProgram;
    if (!exists(program)) {
        (void)MessageBox(owner, Format(Str(S_CANNOT_FIND), kProgram).c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
        return kOk;
    }
    HostContext* ctx = g.context;
    const char* user = ctx->userName ? ctx->userName : "";
    if (std::strchr(user, '"')) {
        // A quote would end the name early and turn its rest into more words.
        MessageBeep(MB_ICONSTOP);
        return kOk;
    }
    std::string password = ctx->password ? ctx->password : "";
    // Undoes the complement on a copy; the host's buffer is left as it was.
    for (char& c : password) c = static_cast<char>(~c);
    std::string arguments =
        std::string(ctx->postOfficePath ? ctx->postOfficePath : "") + " \"" + user + "\" " + password;
    if (program.find(':') == std::string::npos) program = CurrentDrive() + program;
    std::string directory = program.substr(0, program.find_last_of('\\'));
    // For "C:\CCBKGRND.EXE" the cut leaves "C:", which would mean the current directory of that
    // drive, so the backslash is put back to name its root.
    if (directory.size() == 2) directory += '\\';
    std::string command = "\"" + program + "\" " + arguments;
    std::fill(password.begin(), password.end(), '\0');
    STARTUPINFO startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (CreateProcess(program.c_str(), command.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      directory.c_str(), &startup, &started)) {
        (void)CloseHandle(started.hProcess);  // not waited for
        (void)CloseHandle(started.hThread);
    }
    // The command line contains the plain password and CreateProcess needs it intact, so it is
    // overwritten only after that call.
    std::fill(command.begin(), command.end(), '\0');
    std::fill(arguments.begin(), arguments.end(), '\0');
    if (HWND router = FindWindow(window_class.c_str(), nullptr)) {
        // Posting to a window that has just gone fails harmlessly.
        (void)PostMessage(router, WM_ACTIVATE, 1, reinterpret_cast<LPARAM>(router));
        (void)PostMessage(router, WM_SHOWWINDOW, 1, 0);
    }
    return kOk;
}

}  // namespace mailbridge
