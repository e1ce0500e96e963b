// The profile calls over profile_format, each under the file's lock.
#include <sys/stat.h>

#include <cstring>

#include "internal.h"
#include "profile_format.h"
#include "win32/profile.h"
#include "win32/session.h"

using namespace win32::detail;

namespace {

bool ProfilePath(LPCSTR file_name, std::string* native) {
    if (file_name == nullptr) file_name = "WIN.INI";
    if (std::strpbrk(file_name, "/\\:") == nullptr) {
        std::string windows = win32::SessionWindowsFolder();
        if (windows.empty()) return false;
        *native = windows + "/" + NativeFromAnsi(file_name);
        return true;
    }
    return NativePath(file_name, native);
}

DWORD CopyValue(const std::string& text, LPSTR buffer, DWORD size) {
    if (size == 0 || buffer == nullptr) return 0;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    if (size == 0 || buffer == nullptr) return 0;
    std::string all;
    for (const std::string& name : names) {
        all += name;
        all.push_back('\0');
    }
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        if (all.empty() && size > 1) buffer[1] = '\0';
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

std::string TrimmedDefault(LPCSTR default_value) {
    std::string d = default_value ? default_value : "";
    while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.pop_back();
    return d;
}

}  // namespace

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                              LPCSTR file_name) {
    std::string native;
    bool listing = section == nullptr || key == nullptr;
    if (!ProfilePath(file_name, &native)) {
        return listing ? CopyList({}, buffer, size) : CopyValue(TrimmedDefault(default_value), buffer, size);
    }
    LockedFile file(native, LockedFile::Mode::kRead);
    std::string bytes;
    if (file.ok() && !file.Read(&bytes)) bytes.clear();
    DWORD error = file.ok() ? ERROR_SUCCESS : GetLastError();
    ProfileText text(std::move(bytes));
    DWORD n;
    if (section == nullptr) {
        n = CopyList(text.SectionNames(), buffer, size);
    } else {
        size_t s = text.FindSection(section);
        bool found_section = s != text.lines().size();
        if (key == nullptr) {
            n = CopyList(found_section ? text.KeyNames(s) : std::vector<std::string>(), buffer, size);
        } else {
            size_t k = found_section ? text.FindKey(s, key) : text.lines().size();
            n = CopyValue(k != text.lines().size() ? text.lines()[k].value : TrimmedDefault(default_value), buffer,
                          size);
        }
    }
    SetLastError(error);
    return n;
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name) {
    char value[64];
    if (GetPrivateProfileString(section, key, "", value, sizeof value, file_name) == 0) {
        return static_cast<UINT>(default_value);
    }
    const char* p = value;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    UINT result = 0;
    for (;; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9') {
            digit = static_cast<unsigned>(*p - '0');
        } else if (base == 16 && (*p | 0x20) >= 'a' && (*p | 0x20) <= 'f') {
            digit = static_cast<unsigned>((*p | 0x20) - 'a' + 10);
        } else {
            break;
        }
        result = result * base + digit;
    }
    return negative ? 0u - result : result;
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name) {
    if (section == nullptr) {
        // All null: a flush of the cache, which does not exist here.
        if (key == nullptr && value == nullptr) return TRUE;
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::string native;
    if (!ProfilePath(file_name, &native)) return FALSE;
    struct stat st;
    // A deletion in a file that is not there has nothing to do.
    if ((key == nullptr || value == nullptr) && stat(native.c_str(), &st) != 0) return TRUE;
    LockedFile file(native, LockedFile::Mode::kWrite);
    if (!file.ok()) return FALSE;
    std::string bytes;
    if (!file.Read(&bytes)) return FALSE;
    ProfileText text(std::move(bytes));
    if (key == nullptr) {
        text.DeleteSection(section);
    } else if (value == nullptr) {
        text.DeleteKey(section, key);
    } else {
        text.SetValue(section, key, value);
    }
    if (!file.Rewrite(text.bytes())) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size) {
    return GetPrivateProfileString(section, key, default_value, buffer, size, "WIN.INI");
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, INT default_value) {
    return GetPrivateProfileInt(section, key, default_value, "WIN.INI");
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
    return WritePrivateProfileString(section, key, value, "WIN.INI");
}
