// The settings store over the registry.
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "win32/registry.h"

namespace {

// Reads one value of the key; false when the key or the value is missing.
bool QueryValue(const CString& keyPath, const char* name, DWORD& type, std::vector<BYTE>& data) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    // With a null buffer this call only reports the type and the byte count, so that the buffer
    // can be sized before the second call fills it.
    LONG status = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        // The extra zero byte stays behind the stored bytes, because size still tells the second
        // call the stored length. A text saved without its terminator therefore still ends when it
        // is read as a C string.
        data.assign(size + 1, 0);
        status = RegQueryValueEx(key, name, nullptr, &type, data.data(), &size);
    }
    (void)RegCloseKey(key);  // a read-only handle has nothing to flush
    return status == ERROR_SUCCESS;
}

}  // namespace

CBedrockSettings::CBedrockSettings(const char* keyPath, int /*flags*/) : m_strKeyPath(keyPath) {}

int CBedrockSettings::GetInt(const char* name, int defaultValue, int /*flags*/) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!QueryValue(m_strKeyPath, name, type, data)) return defaultValue;
    if (type == REG_DWORD && data.size() >= 4) {
        // The bytes are joined lowest first, whatever the byte order of the host. FF FF FF FF
        // becomes 0xFFFFFFFF and is returned as -1.
        DWORD value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
                      static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
        return static_cast<int>(value);
    }
    if (type == REG_SZ) {
        const char* text = reinterpret_cast<const char*>(data.data());
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old error would otherwise
        // reject a good number.
        errno = 0;
        long value = std::strtol(text, &end, 10);
        // The whole text must be a number: "12x" stops at the x and "" moves end nowhere, so both
        // give the default.
        if (end != text && *end == '\0' && errno == 0) return static_cast<int>(value);
    }
    return defaultValue;
}

int CBedrockSettings::GetString(const char* name, const CString& defaultValue, CString& value, int /*reserved*/,
                                int /*flags*/) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (QueryValue(m_strKeyPath, name, type, data) && type == REG_SZ)
        value = reinterpret_cast<const char*>(data.data());
    else
        value = defaultValue;
    return value.GetLength();
}
