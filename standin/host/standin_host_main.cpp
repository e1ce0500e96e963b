// Stand-in for the host application: works on databases through strata the
// way the host does (the driver from strata's driver list, the database object
// with its log-in, the record families and their lists). `standin_host --help`
// tells the commands; `demo` is the main job.
//
// The command line and the terminal speak UTF-8, the database Windows-1252:
// every word is converted before it reaches strata, and every text that comes
// back before it is printed. A command exits 1 when a step fails and 2 when
// its words are wrong, with a message on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "companion_version.h"
#include "host_commands.h"
#include "host_desktop_session.h"
#include "standin/text_1252.h"

int main(int argc, char** argv) {
    host::Options options;
    std::string password;
    std::vector<std::string> given;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        if (!optionsEnd && w == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && (w == "--yes" || w == "-y")) {
            options.yes = true;
        } else if (!optionsEnd && w == "--replace") {
            options.replace = true;
        } else if (!optionsEnd && (w == "--verbose" || w == "-v")) {
            options.verbose = true;
        } else if (!optionsEnd && w.compare(0, 11, "--password=") == 0) {
            password = w.substr(11);
        } else if (!optionsEnd && w.compare(0, 9, "--fields=") == 0) {
            options.fields = w.substr(9);
        } else if (!optionsEnd && w.compare(0, 5, "--to=") == 0) {
            options.to = w.substr(5);
        } else if (!optionsEnd && w.compare(0, 9, "--driver=") == 0) {
            options.driver = w.substr(9);
        } else if (!optionsEnd && w.compare(0, 6, "--via=") == 0) {
            options.via = w.substr(6);
        } else if (!optionsEnd && w == "--version") {
            std::printf("standin_host %s\n", COMPANION_VERSION);
            return 0;
        } else if (!optionsEnd && w.compare(0, 10, "--charset=") == 0) {
            if (w != "--charset=1252" && w != "--charset=utf-8")
                return host::Refuse("an export's character set is 1252 or utf-8, not " + w.substr(10), 2);
            options.ansiExport = w == "--charset=1252";
        } else if (!optionsEnd && (w == "--help" || w == "-h")) {
            return host::Usage(stdout), 0;
        } else if (!optionsEnd && w.size() > 2 && w.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "standin_host: unknown option '%s'\n", w.c_str());
            return host::Usage();
        } else {
            given.push_back(w);
        }
    }
    if (given.empty()) return host::Usage();
    const std::string command = given[0];
    if (command == "status") {
        std::printf("standin_host: running\n");
        return 0;
    }
    if (command == "session") return given.size() == 1 ? host::SessionCommand() : host::Usage();
    if (!host::IsCommand(command)) {
        std::fprintf(stderr, "standin_host: unknown command '%s'\n", command.c_str());
        return host::Usage();
    }
    host::Args args;
    args.given.assign(given.begin() + 1, given.end());
    args.given.push_back(password);  // converted with the words, then taken off
    for (const std::string& w : args.given) {
        std::string text, bad;
        if (standin::Utf8To1252(w, text, &bad)) {
            args.words.push_back(text);
        } else if (bad[0] == '\\') {
            return host::Refuse("\"" + w + "\" is not UTF-8 text (byte 0x" + bad.substr(2) + ")", 2);
        } else {
            return host::Refuse(
                "\"" + w + "\" holds " + bad + ", a character the system's character set (Windows-1252) lacks", 2);
        }
    }
    options.password = args.words.back();
    args.words.pop_back();
    args.given.pop_back();
    return command == "demo" ? host::Demo(options, args) : host::RunCommand(options, command, args);
}
