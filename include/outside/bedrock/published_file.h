#pragma once
// A file that other processes see only whole. It is written under a
// temporary name beside its final one; Publish flushes it, syncs it to disk,
// renames it over the final name and syncs the folder. Until then nothing
// appears under the final name, and a writer that is dropped or dies leaves
// the final name as it was (at most a temporary file "<name>.part...").
#include <cstddef>
#include <cstdio>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"

class CBedrockPublishedFile {
public:
    CBedrockPublishedFile() = default;
    ~CBedrockPublishedFile() { Discard(); }
    CBedrockPublishedFile(const CBedrockPublishedFile&) = delete;
    CBedrockPublishedFile& operator=(const CBedrockPublishedFile&) = delete;

    // Drops what was open, then creates the temporary file for the path;
    // non-zero on success.
    BOOL Open(const char* path);
    BOOL IsOpen() const { return m_pFile != nullptr; }
    // Non-zero when the bytes went into the file's buffer or the file.
    BOOL Write(const void* bytes, size_t count);
    // Flush, sync, rename into place, sync the folder; non-zero when the file
    // is now whole under its final name. On failure the temporary file is
    // removed and the final name is left as it was.
    BOOL Publish();
    // Closes and removes the temporary file; the final name is untouched.
    void Discard();
    // The temporary file's path while open ("" otherwise).
    const CString& GetTempPath() const { return m_strTemp; }

private:
    std::FILE* m_pFile = nullptr;
    CString m_strPath;
    CString m_strTemp;
};

// The bytes as the whole file of the path, by the steps above; non-zero on success.
BOOL BedrockPublishFile(const char* path, const void* bytes, size_t count);
