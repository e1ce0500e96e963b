// The plug-in list and its list file.
#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

#include "outside/bedrock/bedrock.h"

namespace {

// Builds a list of objects from the matching files of a folder, and keeps a list file so that
// unchanged files need not be described again. Init reads the old records, walks the folder,
// restores an object from its record when size and write time still match, and otherwise asks the
// make callback. Files that yield no object are remembered as left out. The list file is rewritten
// only when its bytes would change. The list frees its objects through the delete callback.
constexpr DWORD kListMark = 0x4C504442u;  // "BDPL"
constexpr DWORD kListVersion = 1;
// An entry of the list file: the file was listed (its record follows) or left out.
constexpr DWORD kListed = 1;
constexpr DWORD kLeftOut = 0;

// Cached state of one file: the size and write time it had, whether it was listed, and the owner's
// serialised bytes, which stay empty for a file left out.
struct Record {
    DWORD sizeLow, sizeHigh, timeLow, timeHigh, listed;
    CBedrockBuffer bytes;
};

std::string WithSeparator(const char* folder) {
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() != '/' && f.back() != '\\') f += '/';
    return f;
}

// The records of a list file by file name; empty when it is missing or damaged.
std::map<std::string, Record> ReadListFile(const std::string& path, CBedrockBuffer& raw) {
    std::map<std::string, Record> records;
    // The caller keeps raw even when parsing fails, because Init later compares it with the new
    // contents.
    if (!BedrockReadFileToBuffer(path.c_str(), raw) || raw.IsEmpty()) return records;
    try {
        CBedrockMemFile file(raw);
        CArchive ar(&file, CArchive::load);
        DWORD mark, version;
        ar >> mark >> version;
        // A change to the layout below needs a new kListVersion, so that older list files are
        // dropped and rebuilt.
        if (mark != kListMark || version != kListVersion) return {};
        DWORD count = ar.ReadCount();
        for (DWORD i = 0; i < count; ++i) {
            CString name;
            Record r;
            ar >> name >> r.sizeLow >> r.sizeHigh >> r.timeLow >> r.timeHigh >> r.listed;
            // Only a listed entry has bytes after its flag; reading them for the other kind would
            // take the next name as a record.
            if (r.listed == kListed) r.bytes.Serialize(ar);
            records[std::string(name)] = r;
        }
    } catch (const CException&) {
        return {};  // a damaged list file: every file counts as new
    }
    return records;
}

// The cache record of an entry as the owner writes it.
CBedrockBuffer WriteRecord(CBedrockPluginList::WriteProc write, void* object) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar, object);
        // Closing flushes the archive's buffer into the file, so it must come before the length is
        // taken.
        ar.Close();
    }
    CBedrockBuffer bytes;
    DWORD length = file.GetLength();
    // Detach hands over the buffer, which has to be freed here once SetData has taken the bytes.
    BYTE* data = file.Detach();
    bytes.SetData(data, length);
    CMemFile::Free(data);
    return bytes;
}

// A record that cannot be read gives null, which makes Init fall back to the make callback.
void* ReadRecord(CBedrockPluginList::ReadProc read, const CBedrockBuffer& bytes) {
    try {
        CBedrockMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        return read(ar);
    } catch (const CException&) {
        return nullptr;
    }
}

// Writes the file beside its final name, then moves it over, so a reader never
// sees half a list.
void ReplaceFile(const std::string& path, const CBedrockBuffer& bytes) {
    // The process id keeps two running programs from writing the same temporary file.
    std::string temp = path + "." + std::to_string(getpid()) + ".new";
    HANDLE h = CreateFile(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // A short write counts as failure: the temporary file is deleted and the old list file stays.
    BOOL ok = WriteFile(h, bytes.GetData(), bytes.GetLength(), &written, nullptr) && written == bytes.GetLength();
    CloseHandle(h);
    if (!ok || !MoveFileEx(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) DeleteFile(temp.c_str());
}

}  // namespace

CBedrockPluginList::CBedrockPluginList(MakeProc make, ReadProc read, WriteProc write, DeleteProc remove)
    : make_(make), read_(read), write_(write), delete_(remove) {}

CBedrockPluginList::~CBedrockPluginList() { Clear(TRUE); }

void* CBedrockPluginList::GetAt(int index) const {
    return index >= 0 && index < GetCount() ? entries_[static_cast<size_t>(index)].object : nullptr;
}

BOOL CBedrockPluginList::GetInfo(int index, CBedrockPath& path) const {
    if (index < 0 || index >= GetCount()) return FALSE;
    path = (folder_ + entries_[static_cast<size_t>(index)].name).c_str();
    return TRUE;
}

void CBedrockPluginList::Clear(BOOL deleteEntries) {
    // With deleteEntries FALSE the objects are forgotten but not freed, so the caller must have
    // taken them over.
    if (deleteEntries && delete_) {
        for (Entry& e : entries_) delete_(e.object);
    }
    entries_.clear();
}

BOOL CBedrockPluginList::Init(const char* folder, const char* pattern, const char* listFileName) {
    // Pointers obtained from GetAt end here, even if this Init then returns FALSE.
    Clear(TRUE);
    folder_ = WithSeparator(folder);
    std::string listPath = folder_ + (listFileName ? listFileName : "");
    CBedrockBuffer oldBytes;
    std::map<std::string, Record> cache = ReadListFile(listPath, oldBytes);

    std::vector<Entry> leftOut;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFile((folder_ + (pattern ? pattern : "*")).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // No matching file is a normal empty list and still updates the list file; another error
        // leaves that file untouched.
        if (error != ERROR_FILE_NOT_FOUND) return FALSE;
    } else {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            // The pattern may match the list file too, and it must not become an entry.
            if (listFileName && std::strcmp(found.cFileName, listFileName) == 0) continue;
            Entry e{found.cFileName,
                    found.nFileSizeLow,
                    found.nFileSizeHigh,
                    found.ftLastWriteTime.dwLowDateTime,
                    found.ftLastWriteTime.dwHighDateTime,
                    nullptr};
            auto it = cache.find(e.name);
            bool known = it != cache.end() && it->second.sizeLow == e.sizeLow && it->second.sizeHigh == e.sizeHigh &&
                         it->second.timeLow == e.timeLow && it->second.timeHigh == e.timeHigh;
            // An unchanged file the owner left out stays out without being described again.
            if (known && it->second.listed != kListed) {
                // Kept so that its record is written again; otherwise the next Init would ask the
                // make callback about it.
                leftOut.push_back(e);
                continue;
            }
            if (known && read_) e.object = ReadRecord(read_, it->second.bytes);
            // Reached for new or changed files and for records that failed to load.
            if (!e.object && make_) e.object = make_((folder_ + e.name).c_str());
            if (e.object)
                entries_.push_back(e);
            else
                leftOut.push_back(e);
        } while (FindNextFile(find, &found));
        FindClose(find);
    }

    if (!write_ || !listFileName || !*listFileName) return TRUE;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << kListMark << kListVersion;
        // One count covers both groups, because ReadListFile reads them in a single loop and tells
        // them apart by the flag.
        ar.WriteCount(static_cast<DWORD>(entries_.size() + leftOut.size()));
        for (Entry& e : entries_) {
            ar << CString(e.name.c_str()) << e.sizeLow << e.sizeHigh << e.timeLow << e.timeHigh << kListed;
            // The owner's bytes go into a buffer of their own, so ReadListFile can pass over them
            // without knowing their layout.
            CBedrockBuffer record = WriteRecord(write_, e.object);
            record.Serialize(ar);
        }
        for (const Entry& e : leftOut) {
            ar << CString(e.name.c_str()) << e.sizeLow << e.sizeHigh << e.timeLow << e.timeHigh << kLeftOut;
        }
        ar.Close();
    }
    CBedrockBuffer newBytes;
    DWORD length = file.GetLength();
    BYTE* data = file.Detach();
    newBytes.SetData(data, length);
    CMemFile::Free(data);
    // Equal lengths are established first, which keeps memcmp inside both buffers.
    if (newBytes.GetLength() != oldBytes.GetLength() ||
        std::memcmp(newBytes.GetData(), oldBytes.GetData(), newBytes.GetLength()) != 0) {
        ReplaceFile(listPath, newBytes);
    }
    return TRUE;
}
