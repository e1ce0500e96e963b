#pragma once
// The host's commands: each opens (or creates) a database through strata, does
// one thing and says what failed; and the main job, which runs the whole
// script.
#include <cstdio>
#include <string>

#include "host_text.h"

namespace host {

// What the options ask of the host.
struct Options {
    bool yes = false;         // answer yes to the questions
    bool verbose = false;     // show what reaches the host as it comes
    std::string password;     // the log-in's password (Windows-1252)
    bool replace = false;     // create over a database the folder already holds
    bool ansiExport = false;  // exports in Windows-1252 rather than UTF-8
    std::string fields;       // the fields a list shows, by word or name, comma-separated
    std::string to;           // where a merge goes: document, printer
    std::string driver;       // the word processor's driver of a merge: word or wordperfect
    std::string via;          // the way a fax goes: mapi, winfax
};

// The names of the commands that take a folder.
bool IsCommand(const std::string& command);
int RunCommand(const Options& options, const std::string& command, const Args& args);
int Demo(const Options& options, const Args& args);
int Usage(FILE* out = stderr);

}  // namespace host
