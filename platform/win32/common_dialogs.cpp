// The common file dialogs answered from the UI script.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "ui_script_internal.h"
#include "win32/common_dialogs.h"

using win32::detail::UiLogLine;
using win32::detail::UiQuoted;

namespace {

// Answers the open and save dialogs from script lines instead of showing a window. Run peeks at
// the next line, takes it only if it is a file answer, completes the path with the initial folder
// and default extension, and checks it against the caller's flags. A refused path shows a message
// box and the loop goes on to the next line, as a dialog that stays open would. Outcomes are
// written to the UI log, and this variable keeps the last call's error for CommDlgExtendedError.
DWORD g_extended_error = 0;

// The filter's pairs as the user sees them: "name|pattern|name|pattern".
std::string FilterText(LPCSTR filter) {
    std::string out;
    // The filter is a run of NUL-terminated strings closed by an empty one; a null filter gives an
    // empty text.
    for (const char* p = filter; p && *p; p += std::strlen(p) + 1) {
        if (!out.empty()) out += "|";
        out += p;
    }
    return out;
}

// Index just past the last separator or drive colon: 13 for "C:\templates\Letter.awt", 2 for
// "C:a.txt", 0 for a bare name.
size_t NameStart(const std::string& path) {
    size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? 0 : slash + 1;
}

bool IsAbsolute(const std::string& path) {
    // A drive letter is enough, so "C:a.txt" counts as absolute and does not get the initial
    // folder put before it.
    return (!path.empty() && (path[0] == '\\' || path[0] == '/')) || (path.size() >= 2 && path[1] == ':');
}

// stat of a Windows path; false when it names nothing.
bool Stat(const std::string& path, struct stat* st) {
    std::string native;
    // The order matters: native is filled by NativePath before stat reads it.
    return win32::detail::NativePath(path.c_str(), &native) && stat(native.c_str(), st) == 0;
}

bool FolderExists(const std::string& path) {
    size_t start = NameStart(path);
    if (start == 0) return true;  // the current folder
    std::string folder = path.substr(0, start);
    // Drops the trailing separator, turning "C:\nowhere\" into "C:\nowhere", but keeps it for a
    // root such as "C:\" or "\", where it is part of the name.
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') && folder[folder.size() - 2] != ':') {
        folder.pop_back();
    }
    struct stat st;
    return Stat(folder, &st) && S_ISDIR(st.st_mode);
}

// Why the dialog does not take `path`, or empty; a refusal shows its box.
std::string Refusal(const OPENFILENAME* ofn, bool save, const std::string& path, const std::string& title) {
    struct stat st;
    bool exists = Stat(path, &st);
    std::string why, text;
    // A file that must exist needs its folder first, so either flag brings the folder check, and
    // the user is told of the missing folder rather than the missing file.
    if ((ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !FolderExists(path)) {
        why = "no such folder";
        text = path + "\nThe folder does not exist.\nCheck the path and try again.";
    } else if ((ofn->Flags & OFN_FILEMUSTEXIST) && !exists) {
        why = "no such file";
        text = path + "\nThe file does not exist.\nCheck the file name and try again.";
    } else if ((ofn->Flags & OFN_NOREADONLYRETURN) && exists && S_ISREG(st.st_mode) &&
               (st.st_mode & 0222) == 0) {  // the read-only attribute
        why = "read-only";
        text = path + "\nThe file is read-only.\nUse another name.";
    }
    if (!why.empty()) {
        UiLogLine("filedialog refused " + UiQuoted(path.c_str()) + " (" + why + ")");
        MessageBox(ofn->hwndOwner, text.c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return why;
    }
    // Asked last, when the path has passed the other checks. MessageBox takes its own answer from
    // the script, so the IDYES or IDNO line has to follow the file line.
    if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && exists) {
        std::string ask = path + " already exists.\nDo you want to replace it?";
        if (MessageBox(ofn->hwndOwner, ask.c_str(), title.c_str(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
            UiLogLine("filedialog refused " + UiQuoted(path.c_str()) + " (not replaced)");
            return "not replaced";
        }
    }
    return std::string();
}

// "file cancel" or "file "<path>" [type <n>]"; false for a malformed line.
bool ParseAnswer(const std::string& line, bool* cancel, std::string* path, int* type) {
    // Skips "file ", which Run has already checked, so the line has at least five characters.
    size_t at = 5;
    while (at < line.size() && line[at] == ' ') ++at;
    *cancel = line.compare(at, std::string::npos, "cancel") == 0;
    if (*cancel) return true;
    // UiUnquote takes the position by pointer, and parsing goes on from where it leaves off.
    if (!win32::detail::UiUnquote(line, &at, path) || path->empty()) return false;
    while (at < line.size() && line[at] == ' ') ++at;
    // Without a type the caller's 0 stays in place, and Run then leaves nFilterIndex as it was.
    if (at == line.size()) return true;
    if (line.compare(at, 5, "type ") != 0) return false;
    char* end = nullptr;
    long n = std::strtol(line.c_str() + at + 5, &end, 10);
    // The number has to fill the rest of the line and be at least 1: "type 2" passes, "type 2x"
    // and "type 0" do not.
    if (*end != '\0' || n < 1) return false;
    *type = static_cast<int>(n);
    return true;
}

BOOL Run(LPOPENFILENAME ofn, bool save) {
    // Reset on entry, so that a cancelled dialog reports 0 and not an earlier call's error.
    g_extended_error = 0;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAME)) {
        g_extended_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        g_extended_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    std::string title = ofn->lpstrTitle ? ofn->lpstrTitle : save ? "Save As" : "Open";
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%x", ofn->Flags);
    std::string head = std::string("filedialog ") + (save ? "save " : "open ") + UiQuoted(title.c_str()) +
                       " flags=" + flags + " filter=" + UiQuoted(FilterText(ofn->lpstrFilter).c_str()) +
                       " folder=" + UiQuoted(ofn->lpstrInitialDir) + " defext=" + UiQuoted(ofn->lpstrDefExt);
    for (;;) {
        std::string line;
        // A line that is not a file dialog's stays for what it answers.
        if (!win32::detail::UiScriptFront(&line) || line.rfind("file ", 0) != 0) {
            UiLogLine(head + " cancel default");
            return FALSE;
        }
        // Removed before it is parsed; a malformed answer is logged and skipped rather than met
        // again on the next round.
        win32::detail::UiScriptPop();
        bool cancel = false;
        std::string path;
        int type = 0;
        if (!ParseAnswer(line, &cancel, &path, &type)) {
            UiLogLine("unmatched script line " + UiQuoted(line.c_str()) + ": not a file dialog answer");
            continue;
        }
        if (cancel) {
            UiLogLine(head + " cancel scripted");
            return FALSE;
        }
        if (!IsAbsolute(path) && ofn->lpstrInitialDir && *ofn->lpstrInitialDir) {
            std::string folder = ofn->lpstrInitialDir;
            if (folder.back() != '\\' && folder.back() != '/') folder += "\\";
            path = folder + path;
        }
        // Looks for a dot in the name alone: "C:\v1.0\Letter" still gets the extension, although
        // its folder has a dot.
        if (path.find('.', NameStart(path)) == std::string::npos && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
            path += std::string(".") + ofn->lpstrDefExt;
        }
        if (!Refusal(ofn, save, path, title).empty()) continue;
        // The NUL counts too: "C:\templates\Letter.awt" has 23 characters and needs 24.
        if (path.size() + 1 > ofn->nMaxFile) {
            UiLogLine(head + " answer=" + UiQuoted(path.c_str()) + " buffer too small");
            g_extended_error = FNERR_BUFFERTOOSMALL;
            if (ofn->nMaxFile >= 2) {
                // The size needed goes into the first two bytes of the caller's buffer, held at
                // 0xFFFF when it does not fit a WORD.
                WORD needed = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
                std::memcpy(ofn->lpstrFile, &needed, sizeof needed);
            }
            return FALSE;
        }
        std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
        size_t name = NameStart(path);
        size_t dot = path.rfind('.');
        ofn->nFileOffset = static_cast<WORD>(name);
        // The offset just past the last dot of the name, 20 for "C:\templates\Letter.awt". A name
        // without a dot gets the path's length, which points at the NUL.
        ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot >= name ? dot + 1 : path.size());
        if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
            // A title that is too long is cut to fit, unlike the path, which fails the call.
            size_t n = std::min<size_t>(path.size() - name, ofn->nMaxFileTitle - 1);
            std::memcpy(ofn->lpstrFileTitle, path.c_str() + name, n);
            ofn->lpstrFileTitle[n] = '\0';
        }
        if (type > 0) ofn->nFilterIndex = static_cast<DWORD>(type);
        UiLogLine(head + " answer=" + UiQuoted(path.c_str()) + " type=" + std::to_string(ofn->nFilterIndex) +
                  " scripted");
        return TRUE;
    }
}

}  // namespace

BOOL GetOpenFileName(LPOPENFILENAME ofn) { return Run(ofn, false); }
BOOL GetSaveFileName(LPOPENFILENAME ofn) { return Run(ofn, true); }
DWORD CommDlgExtendedError() { return g_extended_error; }
