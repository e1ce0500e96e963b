#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "outside/bedrock/bedrock.h"

namespace {

CString WithSeparator(const char* folder) {
    CString text = folder && *folder ? folder : ".";
    const char last = text[text.GetLength() - 1];
    if (last != '/' && last != '\\') text += '/';
    return text;
}

// The plain files of a folder (not its sub-folders), by name.
std::vector<std::string> FilesOf(const CString& folder, bool* folders) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFile(folder + "*", &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (folders) *folders = true;
            continue;
        }
        names.emplace_back(data.cFileName);
    } while (FindNextFile(find, &data));
    FindClose(find);
    return names;
}

}  // namespace

// ------------------------------------------------------------------ mapped files

BOOL CBedrockMappedFile::Open(const char* path) {
    Close();
    // Read through the win32 layer, so that share modes and its file names
    // apply; the bytes then sit in read-only pages of their own, which another
    // process cutting the file short cannot pull away under a reader.
    HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetFileSize(h, &high);
    if ((size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || high != 0) {
        const DWORD err = high != 0 ? ERROR_FILE_TOO_LARGE : GetLastError();
        CloseHandle(h);
        SetLastError(err);
        return FALSE;
    }
    if (size == 0) {
        CloseHandle(h);
        m_bOpen = TRUE;
        return TRUE;
    }
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        CloseHandle(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    BYTE* bytes = static_cast<BYTE*>(block);
    DWORD done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(h, bytes + done, size - done, &got, nullptr) || got == 0) break;
        done += got;
    }
    const DWORD err = done == size ? ERROR_SUCCESS : (GetLastError() != ERROR_SUCCESS ? GetLastError() : 38);
    CloseHandle(h);
    if (done != size) {
        munmap(block, size);
        SetLastError(err);  // 38: the file ended early (cut short while read)
        return FALSE;
    }
    mprotect(block, size, PROT_READ);
    m_pData = bytes;
    m_nSize = size;
    m_bOpen = TRUE;
    return TRUE;
}

void CBedrockMappedFile::Close() {
    if (m_pData) munmap(const_cast<BYTE*>(m_pData), m_nSize);
    m_pData = nullptr;
    m_nSize = 0;
    m_bOpen = FALSE;
}

// ------------------------------------------------------------------ staging

CBedrockStaging::~CBedrockStaging() {
    (void)Reset();  // nothing to tell a destructor's caller; the folder may stay behind
}

BOOL CBedrockStaging::Begin(const char* folder) {
    if (!Reset()) return FALSE;
    const CString target = WithSeparator(folder);
    // A fresh name per process and try: staging folders of other processes
    // (or ones a crash left behind) are never reused.
    static unsigned s_counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        CString stage;
        stage.Format("%s.staging-%d-%u/", target.GetString(), static_cast<int>(getpid()), ++s_counter);
        if (CreateDirectory(stage, nullptr)) {
            m_strTarget = target;
            m_strStage = stage;
            return TRUE;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
    }
    return FALSE;
}

CBedrockPath CBedrockStaging::GetPath(const char* fileName) const {
    return CBedrockPath(m_strStage + (fileName ? fileName : ""));
}

BOOL CBedrockStaging::Commit(const char* folder) {
    if (!IsBegun()) return FALSE;
    const CString target = folder && *folder ? WithSeparator(folder) : m_strTarget;
    bool folders = false;
    for (const std::string& name : FilesOf(m_strStage, &folders)) {
        const CString from = m_strStage + name.c_str();
        const CString to = target + name.c_str();
        if (MoveFileEx(from, to, MOVEFILE_REPLACE_EXISTING)) continue;
        // Another file system: copy over the old file, then drop the staged one.
        if (GetLastError() != ERROR_NOT_SAME_DEVICE || !CopyFile(from, to, FALSE) || !DeleteFile(from)) return FALSE;
    }
    if (folders || !RemoveDirectory(m_strStage)) return FALSE;
    m_strStage.Empty();
    return TRUE;
}

BOOL CBedrockStaging::Reset() {
    if (!IsBegun()) return TRUE;
    bool folders = false;
    BOOL ok = TRUE;
    for (const std::string& name : FilesOf(m_strStage, &folders))
        if (!DeleteFile(m_strStage + name.c_str())) ok = FALSE;
    if (folders || !ok || !RemoveDirectory(m_strStage)) return FALSE;
    m_strStage.Empty();
    return TRUE;
}

// ------------------------------------------------------------------ names

void BedrockNextName(CString& name) {
    std::string text(name.GetString());
    size_t digits = text.size();
    while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
    if (digits == text.size()) {
        name = (text + " 2").c_str();
        return;
    }
    // Decimal increment of the trailing digits, carrying into a new leading 1.
    size_t i = text.size();
    while (i > digits && text[i - 1] == '9') text[--i] = '0';
    if (i > digits)
        ++text[i - 1];
    else
        text.insert(digits, 1, '1');
    name = text.c_str();
}
