// Message boxes and beeps answered from the UI script, and their log.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "internal.h"
#include "ui_script_internal.h"
#include "win32/ui_script.h"
#include "win32/user.h"

namespace {

// Answers message boxes without a screen. Lines added by AddUiScript or read from the file named
// in COMPANION_UI_SCRIPT wait in one queue; MessageBox takes the front line, and each box or beep
// is written to the log in memory and, if COMPANION_UI_LOG is set, to that file. One mutex guards
// the queue, the log and the file-read flag. The helpers that touch this state take no lock
// themselves, and the mutex is not recursive, so the public functions lock first and call only
// helpers, not each other.
std::mutex g_mutex;
std::deque<std::string> g_answers;
std::vector<std::string> g_log;
// Set before the file is looked for, so an unset variable or an unreadable file is not tried
// again.
bool g_file_read = false;

// Appends to the queue; the caller holds g_mutex. Trailing spaces and CR go and blank lines are
// dropped, so "IDNO \r\n\r\nIDOK" queues IDNO and IDOK. Leading spaces stay and would keep a
// button name from matching.
void AddLines(const std::string& lines) {
    size_t at = 0;
    while (at < lines.size()) {
        size_t nl = lines.find('\n', at);
        std::string line = lines.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? lines.size() : nl + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) g_answers.push_back(line);
    }
}

void ReadScriptFileOnce() {
    if (g_file_read) return;
    g_file_read = true;
    const char* path = std::getenv("COMPANION_UI_SCRIPT");
    if (!path || !*path) return;
    win32::detail::LockedFile file(path, win32::detail::LockedFile::Mode::kRead);
    std::string bytes;
    // Lines that AddUiScript queued before the first read stay ahead of those from the file.
    if (file.ok() && file.Read(&bytes)) AddLines(bytes);
}

void Log(const std::string& line) {
    g_log.push_back(line);
    // Looked up for each line, so a change of the variable takes effect at the next entry.
    const char* path = std::getenv("COMPANION_UI_LOG");
    if (!path || !*path) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t n = write(fd, text.data(), text.size());  // one append: lines of several processes stay whole
    (void)n;                                          // a log that cannot be written changes no answer
    close(fd);
}

// A name must match exactly, in capitals; any other word must be a decimal number to its last
// character. "7" gives 7, while "7x" and an empty word give 0, which is no button's id and so
// selects nothing in MessageBox.
int ButtonNumber(const std::string& word) {
    static const struct {
        const char* name;
        int id;
    } kButtons[] = {{"IDOK", IDOK},         {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
                    {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},       {"IDNO", IDNO}};
    for (const auto& b : kButtons) {
        if (word == b.name) return b.id;
    }
    char* end = nullptr;
    long n = std::strtol(word.c_str(), &end, 10);
    return end && *end == '\0' && !word.empty() ? static_cast<int>(n) : 0;
}

// The buttons of a box type, in their order on the box.
std::vector<int> Buttons(UINT type) {
    // The low four bits hold the box type, with icon and default-button bits above them: 0x24
    // gives 4, MB_YESNO.
    switch (type & 0xF) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        // Types not listed get a single OK button, so the list is never empty and MessageBox can
        // index its first entry.
        default: return {IDOK};
    }
}

}  // namespace

namespace win32::detail {

// A null text comes out as "", the same as an empty one.
std::string UiQuoted(LPCSTR text) {
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') {
            out += "\\n";
        } else if (*p == '\r') {
            out += "\\r";
        } else {
            if (*p == '"' || *p == '\\') out.push_back('\\');
            out.push_back(*p);
        }
    }
    return out + "\"";
}

// `at` must stand on the opening quote and moves only on success. On a missing closing quote
// `text` may hold a partial result. A path ending in a backslash needs it doubled, or the closing
// quote reads as escaped.
bool UiUnquote(const std::string& line, size_t* at, std::string* text) {
    size_t i = *at;
    if (i >= line.size() || line[i] != '"') return false;
    text->clear();
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        // Only \" and \\ are escapes, so Windows paths read as written.
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) c = line[++i];
        text->push_back(c);
    }
    return false;  // no closing quote
}

bool IsDialogScriptLine(const std::string& line) {
    // The blank is part of each prefix, so a line such as "filename" is not taken for a file
    // dialog's.
    return line.rfind("dialog ", 0) == 0 || line.rfind("file ", 0) == 0;
}

// Only looks: the line stays queued until UiScriptPop, and *line is untouched when the answer is
// false.
bool UiScriptFront(std::string* line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ReadScriptFileOnce();
    if (g_answers.empty()) return false;
    *line = g_answers.front();
    return true;
}

void UiScriptPop() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_answers.empty()) g_answers.pop_front();
}

void UiLogLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Log(line);
}

}  // namespace win32::detail

using win32::detail::UiQuoted;

namespace win32 {

void AddUiScript(const std::string& lines) {
    std::lock_guard<std::mutex> lock(g_mutex);
    AddLines(lines);
}

// Leaves the file-read flag alone: if the script file has not been read yet, its lines still
// arrive at the next question.
void ClearUiScript() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.clear();
}

// Returns a copy made under the lock, so the caller can walk it while other threads log.
std::vector<std::string> UiLog() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_log;
}

void ClearUiLog() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
}

}  // namespace win32

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    (void)owner;
    std::lock_guard<std::mutex> lock(g_mutex);
    ReadScriptFileOnce();
    std::vector<int> buttons = Buttons(type);
    // Bits 8 to 11 hold the default button's index: 0x104 gives 1, the second button. An index
    // past the last button falls back to the first.
    size_t default_index = (type >> 8) & 0xF;
    int answer = buttons[default_index < buttons.size() ? default_index : 0];
    bool scripted = false;
    // A line for a dialog stays for the dialog: this box was not expected.
    if (!g_answers.empty() && !win32::detail::IsDialogScriptLine(g_answers.front())) {
        int wanted = ButtonNumber(g_answers.front());
        // The line is used up even when it names no button of this box; the default then answers
        // and the next box gets the next line.
        g_answers.pop_front();
        for (int b : buttons) {
            if (b == wanted) {
                answer = b;
                scripted = true;
            }
        }
    }
    // Room enough: "0x", at most eight hex digits and the NUL make 11.
    char type_text[16];
    std::snprintf(type_text, sizeof type_text, "0x%x", type);
    Log("messagebox " + UiQuoted(caption ? caption : "Error") + " " + UiQuoted(text) + " type=" + type_text +
        " answer=" + std::to_string(answer) + (scripted ? " scripted" : " default"));
    return answer;
}

BOOL MessageBeep(UINT type) {
    std::lock_guard<std::mutex> lock(g_mutex);
    char text[32];
    std::snprintf(text, sizeof text, "beep type=0x%x", type);
    Log(text);
    return TRUE;
}
