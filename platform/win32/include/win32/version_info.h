#pragma once
// A module file's version block and the calls that read it without loading the
// file: GetFileVersionInfoSize, GetFileVersionInfo, VerQueryValue; and
// SetErrorMode, which callers switch around loading a library.
//
// A shared object carries its version block in the ELF section
// WIN32_VERSION_SECTION, which the build fills from a constant the module
// defines with WIN32_VERSION_BLOCK:
//
//   WIN32_VERSION_BLOCK(kVersion, 0x00030000, 0x00000001, 0x0409, 1252,
//                       "InternalName\0dbfkeep\0FileVersion\0" "3.0.0.1\0");
//
// The readers open the file and read its section table; nothing in the file
// runs. The block's bytes (little-endian, as the section holds them):
//   0   DWORD  length of the whole block
//   4   DWORD  mark WIN32_VERSION_MARK
//   8   VS_FIXEDFILEINFO (13 DWORDs; a signature of 0 means none)
//   60  DWORD  number of translations (0 or 1)
//   64  WORD   language, WORD code page (the translation)
//   68  "key\0value\0" pairs, ended by an empty key
// VerQueryValue answers "\" (the fixed information), "\VarFileInfo\Translation"
// (the language in the low word, the code page in the high word) and
// "\StringFileInfo\LLLLCCCC\key", LLLLCCCC being the translation in hex.
#include <cstddef>

#include "win32/win32.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;
inline constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004u;
inline constexpr DWORD VFT_DLL = 2;
inline constexpr DWORD WIN32_VERSION_MARK = 0x56323357u;  // "W32V"
#define WIN32_VERSION_SECTION "win32_version"

// The block's layout with n bytes of key and value texts.
template <size_t N>
struct Win32VersionBlock {
    DWORD length;
    DWORD mark;
    VS_FIXEDFILEINFO fixed;
    DWORD translationCount;
    WORD language;
    WORD codePage;
    char strings[N];
};

// A block with one translation. `strings` is the "key\0value\0" text; the
// literal's own final NUL ends the pairs. structVersion is for tests of old
// fixed information.
template <size_t N>
constexpr Win32VersionBlock<N + 1> Win32MakeVersionBlock(DWORD fileVersionMS, DWORD fileVersionLS, WORD language,
                                                         WORD codePage, const char (&strings)[N],
                                                         DWORD structVersion = VS_FFI_STRUCVERSION) {
    Win32VersionBlock<N + 1> b{};
    b.length = sizeof b;
    b.mark = WIN32_VERSION_MARK;
    b.fixed = {VS_FFI_SIGNATURE,
               structVersion,
               fileVersionMS,
               fileVersionLS,
               fileVersionMS,
               fileVersionLS,
               0x3F,
               0,
               VOS_NT_WINDOWS32,
               VFT_DLL,
               0,
               0,
               0};
    b.translationCount = 1;
    b.language = language;
    b.codePage = codePage;
    for (size_t i = 0; i < N; ++i) b.strings[i] = strings[i];
    b.strings[N] = '\0';
    return b;
}

// Defines the module's version block in its section (one per module).
#define WIN32_VERSION_BLOCK(name, ...) \
    __attribute__((section(WIN32_VERSION_SECTION), used)) constexpr auto name = Win32MakeVersionBlock(__VA_ARGS__)

// The size of the file's version block; 0 when the file cannot be read (2, 3,
// 5) or has none (1813). *handle is set to 0.
DWORD GetFileVersionInfoSize(LPCSTR file_name, LPDWORD handle);
// Copies at most `length` bytes of the block into data; FALSE as above.
BOOL GetFileVersionInfo(LPCSTR file_name, DWORD handle, DWORD length, LPVOID data);
// Points *value at the answer inside the block and sets *length (the bytes of
// the fixed information or translations, the characters of a text with its
// NUL); FALSE when the block does not hold it.
BOOL VerQueryValue(LPCVOID block, LPCSTR sub_block, LPVOID* value, UINT* length);
inline DWORD GetFileVersionInfoSizeA(LPCSTR f, LPDWORD h) { return GetFileVersionInfoSize(f, h); }
inline BOOL GetFileVersionInfoA(LPCSTR f, DWORD h, DWORD n, LPVOID d) { return GetFileVersionInfo(f, h, n, d); }
inline BOOL VerQueryValueA(LPCVOID b, LPCSTR s, LPVOID* v, UINT* n) { return VerQueryValue(b, s, v, n); }

// The process's error mode: kept and answered, nothing here shows a box.
inline constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;
UINT SetErrorMode(UINT mode);
