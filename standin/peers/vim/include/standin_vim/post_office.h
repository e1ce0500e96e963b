#pragma once
// The stand-in VIM library's post office, which a test fills and reads back.
// The test loads the library itself (LoadLibrary) and takes the post office
// with GetProcAddress(module, "StandinVimPostOffice"); it lives as long as the
// library stays loaded.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace standin_vim {

struct Entry {
    std::string name;
    std::string location;
    int32_t type = 97;
    std::string address;  // "name at post office"
};

struct Item {
    int32_t itemClass = 6;
    std::string type;
    std::string name;
    std::string data;
};

struct Person {
    int32_t recipientClass = 97;  // 97 To, 10 Cc, 9 Bcc
    int32_t form = 101;
    std::string text;
};

struct Message {
    uint32_t id = 0;
    std::string originator;
    std::string sender;
    std::string subject;
    uint32_t date = 0xFFFFFFFFu;
    uint32_t time = 0xFFFFFFFFu;
    bool unread = true;
    int16_t priority = 1;
    int16_t value79 = 0;
    std::vector<Item> items;
    std::vector<Person> recipients;
    bool inInbox = true;
    std::set<std::string> folders;
    std::map<int32_t, std::string> headers;  // as set when sending
    bool sent = false;
    std::string file;  // of a folder post office's message: its file's name in the mailbox
};

struct PostOffice {
    bool needsLogin = true;
    std::map<std::string, std::string> passwords;  // user name -> password
    std::string defaultPath, defaultUser;
    std::string kind = "CCMAIL";  // capability 72
    std::map<int32_t, int32_t> capabilities = {{272, 150}, {46, -1}, {47, -1}};
    std::map<std::string, std::vector<Entry>> books;  // "" is the default book
    std::vector<std::string> bookNames;
    std::vector<Message> messages;  // newest last
    std::vector<Message> outbox;    // what was sent
    // Scripted results: an entry's next calls answer these instead of working.
    std::map<std::string, std::deque<int32_t>> fail;
    // Each call's name and what it was given (never a password).
    std::vector<std::string> calls;
    int initialized = 0;
    int openSessions = 0;
    uint32_t unreadOverride = 0xFFFFFFFFu;  // else counted from the messages
    // A post office kept in a folder (native; empty: none) and the mailbox of its user.
    std::string folder;
    std::string mailbox;

    int Count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(call, 0) == 0 && (c.size() == call.size() || c[call.size()] == ' ');
        return n;
    }
};

}  // namespace standin_vim

extern "C" typedef standin_vim::PostOffice* (*StandinVimPostOfficeProc)();
