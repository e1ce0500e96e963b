// Version blocks read from a module file's ELF section table with plain file
// reads: the file is never mapped for execution, so none of its code runs.
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "win32/version_info.h"

using namespace win32::detail;

namespace {

// Finds the version block that a module carries in an ELF section and answers queries on a
// caller's copy of it. ReadVersionSection locates the section by name and trims it to the block's
// own length; the size and copy functions each read the file afresh through it. VerQueryValue
// works on the copy alone and returns pointers into it, valid only while the caller's buffer
// lives. The block holds its length at 0, a mark at 4, fixed information at 8, a translation flag
// at 60, the translation at 64, and key and text pairs from 68.
constexpr size_t kHeaderSize = 68;  // length, mark, fixed information, translation
// Limits both the section-name table and the block, so a size field in a damaged file cannot
// demand a huge allocation.
constexpr DWORD kMaxBlock = 1u << 20;

std::atomic<UINT> g_errorMode{0};

// Owns one descriptor and closes it on every way out. Copying is ruled out because two owners
// would close it twice; a negative value, from a failed open, is held but not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads exactly `size` bytes or fails. pread may return fewer than asked, so the loop goes on from
// where it stopped; end of file counts as failure.
bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// The bytes of the version section; false with the last error set.
bool ReadVersionSection(LPCSTR file_name, std::vector<char>* block) {
    std::string native;
    if (!file_name || !NativePath(file_name, &native)) return false;
    Fd fd(open(native.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    // A file that is no fitting ELF module and one without a version section give the caller the
    // same error.
    auto none = [] {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    };
    Elf64_Ehdr eh;
    // The entry size must match because the table is read straight into an array of Elf64_Shdr,
    // and e_shstrndx must be below e_shnum because it indexes that array.
    if (!ReadAt(fd.get(), 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum) {
        return none();
    }
    // e_shnum has 16 bits, so this is at most 65535 entries of 64 bytes, just under 4 MiB.
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!ReadAt(fd.get(), eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return none();
    const Elf64_Shdr& names = sections[eh.e_shstrndx];
    if (names.sh_type != SHT_STRTAB || names.sh_size == 0 || names.sh_size > kMaxBlock) return none();
    // The extra zero byte ends the last name even if the file's table does not, so strcmp stays
    // inside the vector.
    std::vector<char> table(names.sh_size + 1, '\0');
    if (!ReadAt(fd.get(), names.sh_offset, table.data(), names.sh_size)) return none();
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= names.sh_size || std::strcmp(&table[s.sh_name], WIN32_VERSION_SECTION) != 0) continue;
        // The first section of this name decides; if it is unfit, no later one is tried.
        if (s.sh_type != SHT_PROGBITS || s.sh_size < kHeaderSize || s.sh_size > kMaxBlock) return none();
        block->assign(s.sh_size, '\0');
        if (!ReadAt(fd.get(), s.sh_offset, block->data(), block->size())) return none();
        DWORD length, mark;
        std::memcpy(&length, block->data(), 4);
        std::memcpy(&mark, block->data() + 4, 4);
        // The section may be longer than the block but not shorter: with 120 bytes and a length of
        // 100, the last 20 are dropped.
        if (mark != WIN32_VERSION_MARK || length < kHeaderSize || length > block->size()) return none();
        block->resize(length);
        return true;
    }
    return none();
}

// Copies the bytes because `p` need not be aligned for a DWORD.
DWORD Word(const char* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

// Folds ASCII letters only. The last comparison is true only if both texts ended together, so "ab"
// and "abc" differ.
bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

DWORD GetFileVersionInfoSize(LPCSTR file_name, LPDWORD handle) {
    // Cleared first, so the caller sees zero on failure too.
    if (handle) *handle = 0;
    std::vector<char> block;
    if (!ReadVersionSection(file_name, &block)) return 0;
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfo(LPCSTR file_name, DWORD, DWORD length, LPVOID data) {
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<char> block;
    if (!ReadVersionSection(file_name, &block)) return FALSE;
    // A buffer larger than the block keeps its remaining bytes as they were.
    std::memcpy(data, block.data(), std::min<size_t>(length, block.size()));
    // A cut block still says its full length; queries stay inside what was copied.
    if (length >= 4 && length < block.size()) {
        DWORD cut = length;
        std::memcpy(data, &cut, 4);
    }
    return TRUE;
}

// The caller's block must have at least four readable bytes, and the length stored there must not
// exceed its buffer, since every later bound comes from it.
BOOL VerQueryValue(LPCVOID block, LPCSTR sub_block, LPVOID* value, UINT* length) {
    if (!block || !sub_block || !value || !length) return Fail(ERROR_INVALID_PARAMETER);
    const char* b = static_cast<const char*>(block);
    // The length first: a copy cut to a few bytes says so, and nothing past it is read.
    DWORD size = Word(b);
    if (size < kHeaderSize || Word(b + 4) != WIN32_VERSION_MARK) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    std::string path(sub_block);
    for (char& c : path)
        if (c == '/') c = '\\';
    if (path == "\\") {
        if (Word(b + 8) == 0) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
        *value = const_cast<char*>(b + 8);
        *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    bool translated = Word(b + 60) != 0;
    if (EqualNoCase(path.c_str(), "\\VarFileInfo\\Translation")) {
        if (!translated) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
        *value = const_cast<char*>(b + 64);
        *length = 4;
        return TRUE;
    }
    static constexpr char kStrings[] = "\\StringFileInfo\\";
    constexpr size_t kPrefix = sizeof kStrings - 1;
    // The prefix is 16 characters; the 10 more are eight hex digits, a backslash and at least one
    // key character. This keeps the index kPrefix + 8 below in range and the key non-empty.
    if (!translated || path.size() < kPrefix + 10 || !EqualNoCase(path.substr(0, kPrefix).c_str(), kStrings)) {
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    WORD language, codePage;
    std::memcpy(&language, b + 64, 2);
    std::memcpy(&codePage, b + 66, 2);
    char table[9];
    // Language 0x0409 and code page 0x04E4 give "040904E4": eight digits and the NUL fill the nine
    // bytes.
    std::snprintf(table, sizeof table, "%04X%04X", language, codePage);
    if (!EqualNoCase(path.substr(kPrefix, 8).c_str(), table) || path[kPrefix + 8] != '\\') {
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    std::string key = path.substr(kPrefix + 9);
    // Walk the pairs; a text that runs past the block ends the walk.
    const char* end = b + size;
    const char* p = b + kHeaderSize;
    // An empty key ends the list before the block does.
    while (p < end && *p) {
        const char* k = p;
        const char* kEnd = static_cast<const char*>(std::memchr(k, '\0', static_cast<size_t>(end - k)));
        // A key whose NUL is the block's last byte has no text after it.
        if (!kEnd || kEnd + 1 >= end) break;
        const char* v = kEnd + 1;
        const char* vEnd = static_cast<const char*>(std::memchr(v, '\0', static_cast<size_t>(end - v)));
        if (!vEnd) break;
        if (EqualNoCase(k, key.c_str())) {
            *value = const_cast<char*>(v);
            *length = static_cast<UINT>(vEnd - v + 1);
            return TRUE;
        }
        p = vEnd + 1;
    }
    return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
}

// Stores the new mode and returns the old one in a single atomic step, so concurrent callers each
// get the value they replaced.
UINT SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }
