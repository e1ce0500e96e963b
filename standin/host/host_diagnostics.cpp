// diagnostics: tracecfg loaded from the program's folder and bound by its
// export table, as the host binds it; initialised with the host's key, every
// switch read through it, and the master switch said, since while it is off
// every switch answers the host's default.
#include "host_diagnostics.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host_folder.h"
#include "host_text.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"

namespace host {

namespace {

// The host's settings below the current user's registry.
constexpr const char* kHostKey = "Software\\Valcrest\\Zel";
// The one switch that is text; the others are numbers.
constexpr const char* kTextSwitch = "TraceOutputFile";

using GetIntProc = int (*)(const char*, int);
using GetStringProc = int (*)(const char*, const CString&, CString&, int);
using InitializeProc = int (*)(const CString&);
using TerminateProc = int (*)();

}  // namespace

int Diagnostics(const char* indent) {
    const std::string path = ProgramFolder() + "/tracecfg.so";
    HMODULE module = LoadLibrary(path.c_str());
    if (!module) return Refuse("diagnostics: cannot load " + path);
    auto getInt = reinterpret_cast<GetIntProc>(GetProcAddress(module, MAKEINTRESOURCE(1)));
    auto getString = reinterpret_cast<GetStringProc>(GetProcAddress(module, MAKEINTRESOURCE(2)));
    auto initialize = reinterpret_cast<InitializeProc>(GetProcAddress(module, MAKEINTRESOURCE(3)));
    auto terminate = reinterpret_cast<TerminateProc>(GetProcAddress(module, MAKEINTRESOURCE(4)));
    // The key names are data: each entry holds the address of a name.
    std::vector<std::string> names;
    for (int ordinal = 5; ordinal <= 10; ++ordinal) {
        auto* name = reinterpret_cast<const char* const*>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
        if (!name || !*name) break;
        names.push_back(*name);
    }
    if (!getInt || !getString || !initialize || !terminate || names.size() != 6) {
        (void)FreeLibrary(module);  // bound nothing of it
        return Refuse("diagnostics: " + path + " lacks the diagnostics exports");
    }

    const CString base(kHostKey);
    (void)initialize(base);  // always 1
    const CString key = base + "\\Diagnostics";
    // The master switch, read as tracecfg reads it, to say why the values
    // below may all be defaults.
    CBedrockSettings store(key.GetString(), 0);
    const int on = store.GetInt("DiagnosticsOn", 0, 1);
    std::printf("%sdiagnostics below HKEY_CURRENT_USER\\%s\n", indent, Shown(key.GetString()).c_str());
    std::printf("%s    %-16s %d (%s)\n", indent, "DiagnosticsOn", on,
                on ? "on: the switches are the key's, the defaults where it has none"
                   : "off: every switch answers the host's default");
    for (const std::string& name : names) {
        if (name == kTextSwitch) {
            CString value;
            (void)getString(name.c_str(), CString(""), value, 0);  // the length
            std::string line =
                "    " + name + std::string(name.size() < 17 ? 17 - name.size() : 1, ' ') + Shown(value.GetString());
            line.erase(line.find_last_not_of(' ') + 1);  // an empty text leaves no blanks
            std::printf("%s%s\n", indent, line.c_str());
        } else {
            std::printf("%s    %-16s %d\n", indent, name.c_str(), getInt(name.c_str(), 0));
        }
    }
    (void)terminate();          // always 1
    (void)FreeLibrary(module);  // the last use of it
    return 0;
}

}  // namespace host
