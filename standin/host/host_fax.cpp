// The host's fax: a file faxed to a contact through the fax module, by
// Microsoft Fax over Simple MAPI or by WinFax over DDE, as the host's fax
// screen sends one, with its history entry on the contact.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_desktop_commands.h"
#include "host_desktop_session.h"
#include "win32/registry.h"
#include "win32/session.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Where the host puts what it faxes, as a Windows folder of the session.
constexpr const char* kFaxFolder = "C:\\FAX";
constexpr int kFaxSent = 18;  // the history type

// The user's own name, as the fax module reads it for the sender.
void SetSender(Session& s) {
    std::string name;
    if (s.ContactName(s.CurrentUserId(), name) != 0) return;  // then the sender stays unnamed
    HKEY key = nullptr;
    const std::string path = std::string(kHostKey) + "\\My Record";
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    (void)RegSetValueEx(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                        static_cast<DWORD>(name.size() + 1));
    (void)RegCloseKey(key);  // written already
}

// Runs a program with these words (no shell between) and waits for it; its
// exit status, and what it said on standard error.
int RunProgram(const std::vector<std::string>& words, std::string& said) {
    said.clear();
    char errors[] = "/tmp/standin-host-fax-XXXXXX";
    const int fd = mkstemp(errors);
    if (fd < 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (spawned == 0) (void)waitpid(pid, &status, 0);
    (void)close(fd);
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    (void)unlink(errors);
    said = text.str();
    while (!said.empty() && said.back() == '\n') said.pop_back();
    if (said.rfind("standin_host_fax: ", 0) == 0) said.erase(0, 18);
    if (spawned != 0) said = "cannot start " + words[0];
    return spawned == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int Fax(Session& s, const Options& options, const Args& a) {
    const bool mapi = options.via.empty() || options.via == "mapi";
    if (!mapi && options.via != "winfax") return Refuse("a fax goes --via=mapi or --via=winfax, not " + options.via, 2);
    const std::string& contact = a.at(2);
    if (contact.empty() || a.at(3).empty()) return Refuse("fax needs a contact and a file", 2);
    if (a.words.size() > 4) return Refuse("fax takes one contact and one file, not " + a.shown(4), 2);
    if (s.ContactExists(contact) != 0) return Refuse("there is no contact " + a.shown(2));
    const fs::path file = a.shown(3);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return Refuse("there is no file " + a.shown(3));
    const std::string name = a.words[3].substr(a.words[3].find_last_of('/') + 1);
    if (name.empty() || name.find_first_of("<>:\"|?*\\") != std::string::npos || name[0] == '.')
        return Refuse("a faxed file's name has no < > : \" | ? * \\ and does not start with a dot: " + a.shown(3), 2);

    std::string history, told, error;
    if (FaxToContact(s, contact, file.string(), name, mapi, history, told, error) != 0) return Refuse(error);
    std::printf("faxed %s to %s; the stand-in's outbox is %s/outbox\n", a.shown(3).c_str(), told.c_str(),
                win32::SessionFolder().c_str());
    return 0;
}

int FaxToContact(Session& s, const std::string& contact, const std::string& file, const std::string& name, bool mapi,
                 std::string& history, std::string& told, std::string& error) {
    // The contact's fax number, else its phone; the name its contact, else its company.
    CContactRecord record(s.Db());
    if (int status = record.Init(contact.c_str()); status != 0) {
        error = "the contact: " + s.Explain(status);
        return 1;
    }
    std::string number = TextOf(record, 37);
    if (number.empty()) number = TextOf(record, FLD_CONTACT_PHONE);
    std::string recipient = TextOf(record, FLD_CONTACT_NAME);
    if (recipient.empty()) recipient = TextOf(record, FLD_CONTACT_COMPANY);
    if (number.empty()) {
        error = Shown(recipient) + " has no fax or phone number";
        return 1;
    }
    if (name.empty() || name.find_first_of("<>:\"|?*\\/") != std::string::npos || name[0] == '.') {
        error = "a faxed file's name has no < > : \" | ? * \\ and does not start with a dot: " + Shown(name);
        return 1;
    }

    DesktopSession session;
    if (!PrepareDesktopSession(session, error)) return 1;
    SetSender(s);
    const std::string windowsPath = std::string(kFaxFolder) + "\\" + name;
    const std::string native = win32::NativeFileName(windowsPath.c_str());
    std::error_code ec;
    fs::create_directories(fs::path(native).parent_path(), ec);
    if (native.empty() || !CopyWhole(file, native, error)) return 1;

    // The fax module sends from a process of its own (standin_host_fax).
    const char* via = mapi ? "Microsoft Fax" : "WinFax";
    const std::string sender = ProgramFolder() + "/standin_host_fax";
    std::vector<std::string> words = {sender, mapi ? "mapi" : "winfax", recipient, number, windowsPath, name};
    const int sent = RunProgram(words, error);
    fs::remove(native, ec);
    if (sent != 0) {
        if (error.empty()) error = std::string(via) + " did not send the fax";
        return 1;
    }
    history = "Fax " + name + " to " + number;
    if (int status = AddHistoryEntry(s, contact, kFaxSent, history); status != 0) {
        error = "the fax went, but its history entry was not written: " + s.Explain(status);
        return 1;
    }
    told = Shown(recipient) + " at " + Shown(number) + " through " + via;
    return 0;
}

}  // namespace host
