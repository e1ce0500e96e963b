// Starting programs: CreateProcess, WinExec, ShellExecute through file types.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "internal.h"
#include "win32/registry.h"
#include "win32/session.h"
#include "win32/shell.h"

// Turns command lines and documents into running programs and hands out handles for them.
// CreateProcess, WinExec and ShellExecute all go through Run, which takes the program name, has
// FindProgram resolve it to a native path, splits the words and calls Start to fork and exec.
// ShellExecute first builds a command line, for a document from the command registered for its
// extension. Errors travel up as Windows codes, and each entry point maps them to its own kind of
// result. Handles index a table of pids that is shared by all threads under g_mutex.
extern char** environ;

using namespace win32::detail;

namespace {

// Process and thread handles: a range of their own, apart from file handles.
constexpr uintptr_t kProcessHandleBase = 0x40000000;
constexpr uintptr_t kCurrentProcess = static_cast<uintptr_t>(-1);

// Guards both the handle table and the priority class.
std::mutex g_mutex;
std::vector<pid_t> g_processes;  // slot -> pid (0 when free)
DWORD g_priority_class = NORMAL_PRIORITY_CLASS;

// The lowest free slot is taken, so the value of a closed handle can come back for another
// process. Slot 2 gives 0x40000008. A pid of 0 marks a free slot and must not be stored.
HANDLE AddProcessHandle(pid_t pid) {
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t slot = 0;
    while (slot < g_processes.size() && g_processes[slot] != 0) ++slot;
    if (slot == g_processes.size()) g_processes.push_back(0);
    g_processes[slot] = pid;
    return reinterpret_cast<HANDLE>(kProcessHandleBase + slot * 4);
}

// The C runtime's rules: blanks separate words, double quotes group, 2n
// backslashes before a quote are n backslashes, 2n + 1 are n and a quote.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            // Backslashes are counted first, because their meaning depends on whether a quote
            // follows the run.
            size_t slashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // With three backslashes before a quote, 3 / 2 adds one backslash and the odd one
                // makes the quote literal. With two, one backslash is added and the quote opens or
                // closes a group.
                word.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    word.push_back('"');
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    // A doubled quote inside a group is one literal quote and the group stays
                    // open: "a""b" is the word a"b.
                    word.push_back('"');
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                // Backslashes with no quote after them stay as they are, so C:\dir\x needs no
                // doubling.
                word.append(slashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) word.push_back(line[i++]);
            }
        }
        // Pushed even when empty, so a bare pair of quotes is an empty argument.
        words.push_back(word);
    }
    return words;
}

// The first word of a command line (in quotes or up to a blank) and the rest.
void FirstWord(const std::string& line, std::string* program, std::string* rest) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) {
        program->clear();
        rest->clear();
        return;
    }
    size_t end;
    if (line[i] == '"') {
        end = line.find('"', i + 1);
        *program = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        // Without a closing quote the program name takes the rest of the line.
        end = end == std::string::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(" \t", i);
        if (end == std::string::npos) end = line.size();
        *program = line.substr(i, end - i);
    }
    *rest = line.substr(end);
}

bool HasExtension(const std::string& name) {
    size_t slash = name.find_last_of("/\\");
    size_t dot = name.rfind('.');
    // The dot must come after the last separator: "dir.d/prog" has no extension.
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool EndsWithExeNoCase(const std::string& name) {
    return name.size() > 4 && EqualNoCase(name.substr(name.size() - 4), ".exe");
}

// The program file for `name`: 0 with its native path, else the error (2, 3 or 193).
DWORD FindProgram(const std::string& name, std::string* native) {
    std::vector<std::string> candidates;
    bool has_folder = name.find_first_of("/\\:") != std::string::npos;
    std::vector<std::string> folders;
    if (has_folder) {
        folders.push_back(std::string());
    } else {
        // A bare name is looked for in this program's own folder, the current folder, the
        // session's Windows folder and then along PATH. The first usable file wins, so the order
        // decides between files of one name.
        char self[MAX_PATH];
        DWORD n = GetModuleFileName(nullptr, self, sizeof self);
        if (n > 0 && n < sizeof self) {
            std::string s(self, n);
            folders.push_back(s.substr(0, s.find_last_of('/') + 1));
        }
        folders.push_back("./");
        std::string windows = win32::SessionWindowsFolder();
        if (!windows.empty()) folders.push_back(AnsiFromNative(windows) + "/");
        if (const char* path = std::getenv("PATH")) {
            std::string p(path);
            size_t i = 0;
            while (i <= p.size()) {
                size_t j = p.find(':', i);
                if (j == std::string::npos) j = p.size();
                // Empty PATH entries are skipped.
                if (j > i) folders.push_back(AnsiFromNative(p.substr(i, j - i)) + "/");
                i = j + 1;
            }
        }
    }
    for (const std::string& folder : folders) {
        candidates.push_back(folder + name);
        // ".exe" is tried both ways, so that a native file without the extension is found too:
        // "foo" tries foo and foo.exe, "foo.exe" tries foo.exe and foo, and "foo.bat" only itself.
        if (!HasExtension(name)) candidates.push_back(folder + name + ".exe");
        if (EndsWithExeNoCase(name)) candidates.push_back(folder + name.substr(0, name.size() - 4));
    }
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (const std::string& candidate : candidates) {
        char found[MAX_PATH];
        DWORD n = win32::FindPathNoCase(candidate.c_str(), sizeof found, found);
        if (n == 0 || n >= sizeof found) {
            // A missing folder is reported only when the caller named one. For a bare name it
            // merely means that one search folder does not exist.
            if (has_folder && GetLastError() == ERROR_PATH_NOT_FOUND) error = ERROR_PATH_NOT_FOUND;
            continue;
        }
        std::string path = NativeFromAnsi(std::string(found, n));
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (access(path.c_str(), X_OK) != 0) {
            // A regular file that may not be executed does not end the search. The error is kept
            // in case no later candidate fits.
            error = ERROR_BAD_EXE_FORMAT;
            continue;
        }
        *native = path;
        return ERROR_SUCCESS;
    }
    return error;
}

// Starts `program` with `words` (the first is replaced by the program's path)
// in `directory`; the started program is reparented at once (the middle child
// exits), so it is nobody's zombie. 0 with its pid, else the error.
DWORD Start(const std::string& program, std::vector<std::string> words, const std::string& directory, UINT show,
            pid_t* pid_out) {
    if (words.empty()) words.push_back(program);
    words[0] = program;
    // argv and envp point into the strings of words and env_text, so neither vector may change
    // once the pointers are taken. Both are built before the fork because allocating memory after
    // it is not async-signal-safe.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    // An inherited show command is dropped, so the new program sees just the one added below.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "COMPANION_SHOW_COMMAND=", 23) != 0) env_text.push_back(*e);
    }
    env_text.push_back("COMPANION_SHOW_COMMAND=" + std::to_string(show));
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // One pipe carries the new program's pid, the other an exec error. Close-on-exec matters for
    // the second: a successful exec closes its write end, and the parent reads that as success.
    int pid_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (null_fd < 0 || pipe2(pid_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        for (int fd : {null_fd, pid_pipe[0], pid_pipe[1], err_pipe[0], err_pipe[1]}) {
            if (fd >= 0) close(fd);
        }
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    const char* dir = directory.empty() ? nullptr : directory.c_str();
    pid_t middle = fork();
    if (middle == 0) {
        // Only async-signal-safe calls from here to exec.
        pid_t child = fork();
        if (child != 0) {
            // The parent knows only the middle child's pid, so the pid of the program itself has
            // to be sent.
            int32_t p = child;
            ssize_t w = write(pid_pipe[1], &p, sizeof p);
            _exit(w == sizeof p ? 0 : 1);
        }
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        // -1 stands for a failed chdir. It cannot be mistaken for an errno value, which is
        // positive.
        int32_t e = -1;
        if (!dir || chdir(dir) == 0) {
            execve(argv[0], argv.data(), envp.data());
            e = errno;
        }
        ssize_t w = write(err_pipe[1], &e, sizeof e);
        (void)w;  // nothing more can be told
        // _exit skips exit handlers and stdio buffers, which are copies of the parent's state
        // here.
        _exit(127);
    }
    // The parent's own write ends must be closed before it reads, or end of file would never
    // arrive and the read of err_pipe would block for as long as the program runs.
    close(pid_pipe[1]);
    close(err_pipe[1]);
    close(null_fd);
    auto read_word = [](int fd, int32_t* word) {
        for (;;) {
            ssize_t n = read(fd, word, sizeof *word);
            if (n < 0 && errno == EINTR) continue;
            return n == sizeof *word;
        }
    };
    int32_t pid = 0, exec_error = 0;
    bool have_pid = false, failed = false;
    if (middle > 0) {
        int status = 0;
        // Reaps the middle child, which exits right after its write. A signal only restarts the
        // wait.
        while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
        have_pid = read_word(pid_pipe[0], &pid);
        // End of file without a word: the exec closed the pipe, the program runs.
        failed = have_pid && read_word(err_pipe[0], &exec_error);
    }
    close(pid_pipe[0]);
    close(err_pipe[0]);
    if (!have_pid) return ERROR_NOT_ENOUGH_MEMORY;
    if (failed) {
        if (exec_error == -1) return ERROR_DIRECTORY;
        return exec_error == ENOEXEC || exec_error == EACCES ? ERROR_BAD_EXE_FORMAT : ErrorFromErrno(exec_error);
    }
    *pid_out = pid;
    return ERROR_SUCCESS;
}

// The whole road from a command line to a started program.
DWORD Run(LPCSTR application, const std::string& command_line, LPCSTR directory, UINT show, pid_t* pid) {
    std::string name, rest;
    FirstWord(command_line, &name, &rest);
    if (application && *application) {
        name = application;
    }
    if (name.empty()) return ERROR_FILE_NOT_FOUND;
    std::string native;
    if (DWORD e = FindProgram(name, &native)) return e;
    std::string dir;
    if (directory && *directory) {
        // A bad directory is refused before anything is forked. Start still reports a chdir that
        // fails later.
        if (!NativePath(directory, &dir)) return ERROR_DIRECTORY;
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
    }
    std::vector<std::string> words = SplitCommandLine(command_line);
    if (application && *application) {
        // The application takes the place of the first word: application "b" with the command line
        // "a x y" gives b, x, y. Start then puts the native path in that first place.
        words.insert(words.begin(), application);  // the command line's own first word is an argument then
        if (words.size() > 1) words.erase(words.begin() + 1);
    }
    return Start(native, words, dir, show, pid);
}

// A failed query and an empty value both come back as an empty string, which ShellExecute answers
// with SE_ERR_NOASSOC.
std::string DefaultValue(const std::string& subkey) {
    char buf[1024];
    LONG size = sizeof buf;
    if (RegQueryValue(HKEY_CLASSES_ROOT, subkey.c_str(), buf, &size) != ERROR_SUCCESS) return std::string();
    return buf;
}

}  // namespace

namespace win32::detail {
bool CloseOtherHandle(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    // The handle from GetCurrentProcess is turned away here as well: its value is -1, which leaves
    // a remainder of 3.
    if (v < kProcessHandleBase || (v - kProcessHandleBase) % 4 != 0) return false;
    size_t slot = (v - kProcessHandleBase) / 4;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (slot >= g_processes.size() || g_processes[slot] == 0) return false;
    // Only the slot is freed. The process itself runs on.
    g_processes[slot] = 0;
    return true;
}

// Gives the pid behind a handle, or 0 when the value is outside the table, misaligned or already
// closed.
int ProcessOfHandle(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < kProcessHandleBase || (v - kProcessHandleBase) % 4 != 0) return 0;
    size_t slot = (v - kProcessHandleBase) / 4;
    std::lock_guard<std::mutex> lock(g_mutex);
    return slot < g_processes.size() ? g_processes[slot] : 0;
}
}  // namespace win32::detail

BOOL CreateProcess(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                   LPSECURITY_ATTRIBUTES thread_security, BOOL inherit_handles, DWORD creation_flags,
                   LPVOID environment, LPCSTR directory, LPSTARTUPINFO startup, LPPROCESS_INFORMATION information) {
    (void)process_security;
    (void)thread_security;
    (void)inherit_handles;
    (void)creation_flags;
    // Start passes on this process's environment, so a caller's own block is refused and not
    // silently dropped.
    if (environment != nullptr || information == nullptr || (application == nullptr && command_line == nullptr)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    UINT show = startup && (startup->dwFlags & STARTF_USESHOWWINDOW) ? startup->wShowWindow : SW_SHOWNORMAL;
    pid_t pid = 0;
    if (DWORD e = Run(application, command_line ? command_line : application, directory, show, &pid)) return Fail(e);
    // The two handles take separate slots with the same pid, so each has to be closed by itself.
    information->hProcess = AddProcessHandle(pid);
    information->hThread = AddProcessHandle(pid);
    information->dwProcessId = static_cast<DWORD>(pid);
    information->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

UINT WinExec(LPCSTR command_line, UINT show) {
    if (command_line == nullptr) return ERROR_FILE_NOT_FOUND;
    pid_t pid = 0;
    DWORD e = Run(nullptr, command_line, nullptr, show, &pid);
    // Results above 31 mean success to callers of WinExec. The codes 2 and 3 pass through, and
    // other failures become 0.
    if (e == ERROR_SUCCESS) return 33;
    if (e == ERROR_BAD_EXE_FORMAT) return 11;
    return e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? e : 0;
}

HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
    (void)owner;
    auto answer = [](DWORD code) { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(code)); };
    if (file == nullptr || *file == '\0') return answer(ERROR_FILE_NOT_FOUND);
    std::string action = verb && *verb ? verb : "open";
    std::string name(file);
    pid_t pid = 0;
    std::string program;
    bool is_program = FindProgram(name, &program) == ERROR_SUCCESS;
    std::string command;
    // Only "open" starts a program directly. Any other verb is looked up under the file's type,
    // even for a program.
    if (is_program && EqualNoCase(action, "open")) {
        // The quotes keep a name with blanks together when Run takes the first word.
        command = "\"" + name + "\"" + (parameters && *parameters ? std::string(" ") + parameters : std::string());
    } else {
        char full[MAX_PATH];
        DWORD n = win32::FindPathNoCase(name.c_str(), sizeof full, full);
        if (n == 0 || n >= sizeof full) return answer(GetLastError() == ERROR_PATH_NOT_FOUND ? 3 : 2);
        std::string path(full, n);
        // The command may run in another directory, where a relative path would no longer lead to
        // the document.
        if (path[0] != '/') {
            n = GetFullPathName(path.c_str(), sizeof full, full, nullptr);
            if (n == 0 || n >= sizeof full) return answer(ERROR_FILE_NOT_FOUND);
            path.assign(full, n);
        }
        size_t dot = name.rfind('.');
        size_t slash = name.find_last_of("/\\");
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return answer(SE_ERR_NOASSOC);
        // Two lookups lead to the command: the extension gives a type name, and the type's
        // shell\<verb>\command key gives the command line.
        std::string type = DefaultValue(name.substr(dot));
        if (type.empty()) return answer(SE_ERR_NOASSOC);
        command = DefaultValue(type + "\\shell\\" + action + "\\command");
        if (command.empty()) return answer(SE_ERR_NOASSOC);
        // The first "%1" is replaced as it stands, so quotes around it in the command then enclose
        // the path. A command without "%1" gets the path added at its end, in quotes.
        size_t at = command.find("%1");
        if (at == std::string::npos) {
            command += " \"" + path + "\"";
        } else {
            command.replace(at, 2, path);
        }
    }
    DWORD e = Run(nullptr, command, directory, static_cast<UINT>(show), &pid);
    if (e == ERROR_SUCCESS) return answer(42);
    if (e == ERROR_BAD_EXE_FORMAT) return answer(11);
    return answer(e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? e : 0);
}

// This constant has no slot in the table, so it needs no closing.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(kCurrentProcess); }

BOOL SetPriorityClass(HANDLE process, DWORD priority_class) {
    if (process != GetCurrentProcess()) return Fail(ERROR_INVALID_HANDLE);
    if (priority_class != NORMAL_PRIORITY_CLASS && priority_class != HIGH_PRIORITY_CLASS) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // The class is only recorded, for GetPriorityClass to give back.
    g_priority_class = priority_class;
    return TRUE;
}

DWORD GetPriorityClass(HANDLE process) {
    if (process != GetCurrentProcess()) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_priority_class;
}
