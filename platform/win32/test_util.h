#pragma once
// Small helpers shared by the layer's tests.
#include <string>

#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "win32/session.h"
#include "win32/win32.h"

namespace win32_test {

inline HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
    return CreateFile(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline BOOL Lock(HANDLE h, uint64_t offset, uint64_t length) {
    return LockFile(h, static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32), static_cast<DWORD>(length),
                    static_cast<DWORD>(length >> 32));
}

inline BOOL Unlock(HANDLE h, uint64_t offset, uint64_t length) {
    return UnlockFile(h, static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32), static_cast<DWORD>(length),
                      static_cast<DWORD>(length >> 32));
}

inline std::string Err(DWORD e) { return "error " + std::to_string(e); }

// A fresh session folder per test (inherited by child processes), with no
// TMP, TEMP or drive letters from outside.
class SessionTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        session = File("session");
        setenv("COMPANION_SESSION", session.c_str(), 1);
        unsetenv("TMP");
        unsetenv("TEMP");
        for (char d = 'A'; d <= 'Z'; ++d) win32::SetDriveFolder(d, std::string());
    }
    void TearDown() override { unsetenv("COMPANION_SESSION"); }
    std::string session;
};

class Child : public testkit::ChildProcess {
public:
    Child() : testkit::ChildProcess(testkit::BinaryPath("win32_child")) {}
};

}  // namespace win32_test
