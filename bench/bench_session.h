#pragma once
// A session folder of a benchmark's own, named in COMPANION_SESSION. It is
// removed at exit, after the layers' own work at exit (a thread's message
// queue and windows forgotten), which writes into the session and would make
// the folder again if it went at the end of main.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline bool UseBenchSession(const char* name) {
    static std::string path;  // made before the handler is registered, so it outlives it
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return false;
    path = pattern;
    std::atexit([] {
        std::error_code ignored;  // nothing more to do at exit
        std::filesystem::remove_all(path, ignored);
    });
    return setenv("COMPANION_SESSION", path.c_str(), 1) == 0;
}
