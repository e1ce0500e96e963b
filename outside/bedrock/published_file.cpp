#include "outside/bedrock/published_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace {

std::atomic<unsigned> g_publishCounter{0};

// Syncs the folder that holds the path, so that the rename itself survives a
// crash; a folder that cannot be opened for it is left as the system keeps it.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

}  // namespace

BOOL CBedrockPublishedFile::Open(const char* path) {
    Discard();
    if (!path || !*path) return FALSE;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = std::string(path) + ".part" + std::to_string(getpid()) + "-" +
                                 std::to_string(g_publishCounter.fetch_add(1));
        // Exclusive, so that another writer's file is never taken over; the
        // mode is what a plain create would give.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return FALSE;
        }
        m_pFile = fdopen(fd, "wb");
        if (!m_pFile) {
            close(fd);
            unlink(temp.c_str());
            return FALSE;
        }
        // Packets run to megabytes: the writes go out in large pieces.
        (void)setvbuf(m_pFile, nullptr, _IOFBF, 1 << 16);
        m_strPath = path;
        m_strTemp = temp.c_str();
        return TRUE;
    }
    return FALSE;
}

BOOL CBedrockPublishedFile::Write(const void* bytes, size_t count) {
    if (!m_pFile) return FALSE;
    return count == 0 || std::fwrite(bytes, 1, count, m_pFile) == count;
}

BOOL CBedrockPublishedFile::Publish() {
    if (!m_pFile) return FALSE;
    bool ok = std::fflush(m_pFile) == 0 && fsync(fileno(m_pFile)) == 0;
    ok = std::fclose(m_pFile) == 0 && ok;
    m_pFile = nullptr;
    if (ok) ok = rename(m_strTemp.GetString(), m_strPath.GetString()) == 0;
    if (!ok) {
        (void)unlink(m_strTemp.GetString());
    } else {
        SyncFolderOf(m_strPath.GetString());
    }
    m_strTemp.Empty();
    m_strPath.Empty();
    return ok;
}

void CBedrockPublishedFile::Discard() {
    if (m_pFile) {
        (void)std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    if (!m_strTemp.IsEmpty()) (void)unlink(m_strTemp.GetString());
    m_strTemp.Empty();
    m_strPath.Empty();
}

BOOL BedrockPublishFile(const char* path, const void* bytes, size_t count) {
    CBedrockPublishedFile file;
    return file.Open(path) && file.Write(bytes, count) && file.Publish();
}
