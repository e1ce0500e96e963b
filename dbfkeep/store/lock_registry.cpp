#include "store/lock_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mfc/time.h"

namespace {

constexpr DWORD kHeaderBytes = 5;
// The read buffer of a pass holds this many zero bytes past the file.
constexpr size_t kTailRoom = 6;
// An added entry this close to the start goes out in one write with the counter
// and the bytes between, which are written again as they were read.
constexpr size_t kJoinedWriteLimit = 4096;
constexpr LONG kInitialCounter = 1000000;

// Reads an unsigned hexadecimal number of any case and length; reading stops at
// the first other character and a field without digits reads as 0. Values too
// large for 32 bits read as the largest one, which no slot range contains.
DWORD ParseHex(const char* text, size_t length) {
    unsigned long long value = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<DWORD>(value);
}

// The time of a pass: seconds since 1970 from the framework's clock, kept to
// the 32 bits that the entries carry.
DWORD PassTime() {
    long long now = CTime::GetCurrentTime().GetTime();
    if (now < 0) return 0;
    if (now > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    return static_cast<DWORD>(now);
}

bool LockByte(HANDLE file, DWORD offset) { return LockFile(file, offset, 0, 1, 0) != FALSE; }
bool UnlockByte(HANDLE file, DWORD offset) { return UnlockFile(file, offset, 0, 1, 0) != FALSE; }

// Releases the whole-file lock on every way out of a pass.
class ScopedFileLock {
public:
    explicit ScopedFileLock(HANDLE file) : file_(file) {}
    ~ScopedFileLock() { UnlockByte(file_, 0); }
    ScopedFileLock(const ScopedFileLock&) = delete;
    ScopedFileLock& operator=(const ScopedFileLock&) = delete;

private:
    HANDLE file_;
};

}  // namespace

// ---------------------------------------------------------------- the writer

void CLockFileWriter::Write(const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (length > 0 && !failed_) {
        size_t room = sizeof(buffer_) - used_;
        size_t part = std::min(room, length);
        std::memcpy(buffer_ + used_, bytes, part);
        used_ += part;
        bytes += part;
        length -= part;
        if (used_ == sizeof(buffer_)) Drain();
    }
}

bool CLockFileWriter::Drain() {
    if (failed_) return false;
    if (used_ == 0) return true;
    DWORD written = 0;
    if (!WriteFile(file_, buffer_, static_cast<DWORD>(used_), &written, nullptr) || written != used_) {
        failed_ = true;
        return false;
    }
    used_ = 0;
    return true;
}

bool CLockFileWriter::Finish() { return Drain() && !failed_; }

// ---------------------------------------------------------------- the registry

CLockRegistry::~CLockRegistry() { Close(); }

int CLockRegistry::Open(const CBedrockPath& path) {
    Close();
    CBedrockPath lck(path);
    lck.SetExtension(".lck");

    // Succeeds only when no process has the registry open: the first process to
    // open the database starts with a clean registry.
    DeleteFile(lck);
    HANDLE created = CreateFile(lck, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) CloseHandle(created);

    file_ = CreateFile(lck, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return 0;

    DWORD high = 0;
    if (GetFileSize(file_, &high) != 0 || high != 0) return 1;

    // A new file gets its first bytes under the whole-file lock, and only if it
    // is still empty then: two processes opening at once must not write the
    // first bytes over an entry the other one has added meanwhile.
    bool locked = false;
    for (int attempt = 0; attempt <= 100 && !locked; ++attempt) {
        if (attempt > 0) Sleep(10);
        locked = BedrockLockFileRange(file_, 0, 1) != FALSE;
    }
    bool ok = locked;
    if (locked) {
        DWORD size = GetFileSize(file_, &high);
        if (size == 0 && high == 0) {
            BYTE first[6] = {0, 0, 0, 0, 0, 0};
            BedrockPutLong(first + 1, kInitialCounter);
            DWORD written = 0;
            ok = SetFilePointer(file_, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
                 WriteFile(file_, first, sizeof(first), &written, nullptr) && written == sizeof(first);
        }
        UnlockByte(file_, 0);
    }
    if (!ok) {
        Close();
        return 0;
    }
    return 1;
}

void CLockRegistry::Close() {
    // Released entries read as dead already; the pass only keeps the file short.
    if (file_ != INVALID_HANDLE_VALUE && !released_.empty()) (void)Perform(LOCKREG_DROP_RELEASED, "", "");
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    held_slots_.clear();
    own_entries_.clear();
    released_.clear();
}

int CLockRegistry::Add(const char* name, const char* text) { return Perform(LOCKREG_ADD, name, text); }

int CLockRegistry::Remove(const char* name) { return Perform(LOCKREG_REMOVE, name, ""); }

int CLockRegistry::Release(const char* name) {
    if (file_ == INVALID_HANDLE_VALUE || name == nullptr) return 0;
    for (auto it = own_entries_.begin(); it != own_entries_.end(); ++it) {
        if (it->second.first != name || held_slots_.count(it->first) == 0) continue;
        if (!UnlockByte(file_, it->first)) break;  // left to a pass
        held_slots_.erase(it->first);
        released_.insert(*it);
        own_entries_.erase(it);
        return 1;
    }
    return Remove(name);
}

int CLockRegistry::Find(const char* name, CString& holderText, DWORD& holderTime) {
    int found = Perform(LOCKREG_FIND, name, "");
    holderText = holder_text_;
    holderTime = holder_time_;
    return found;
}

DWORD CLockRegistry::AddLogin(const char* name, const char* text) {
    return static_cast<DWORD>(Perform(LOCKREG_ADD_LOGIN, name, text));
}

int CLockRegistry::RemoveLogin(DWORD slot) {
    own_slot_ = slot;
    return Perform(LOCKREG_REMOVE_LOGIN, "", "");
}

int CLockRegistry::EnumerateLogins(const char* name) { return Perform(LOCKREG_ENUM_LOGINS, name, ""); }

int CLockRegistry::NextLogin(const char*& text, DWORD& time) {
    if (login_position_ >= logins_.size()) return 0;
    text = logins_[login_position_].first;
    time = logins_[login_position_].second;
    ++login_position_;
    return 1;
}

bool CLockRegistry::ParseEntry(const char* piece, size_t length, Entry& entry) {
    const char* end = piece + length;
    const char* bars[3];
    const char* p = piece;
    for (auto& bar : bars) {
        bar = static_cast<const char*>(std::memchr(p, '|', static_cast<size_t>(end - p)));
        if (bar == nullptr) return false;
        p = bar + 1;
    }
    entry.name.assign(piece, bars[0]);
    entry.time = ParseHex(bars[0] + 1, static_cast<size_t>(bars[1] - bars[0] - 1));
    entry.slot = ParseHex(bars[1] + 1, static_cast<size_t>(bars[2] - bars[1] - 1));
    entry.text.assign(bars[2] + 1, end);
    return true;
}

bool CLockRegistry::IsLive(DWORD slot) {
    if (slot < LOCKREG_FIRST_SLOT || slot > LOCKREG_SLOT_LIMIT) return false;
    if (held_slots_.count(slot) != 0) return true;
    if (!LockByte(file_, slot)) return true;  // somebody holds it (or we cannot tell: keep it)
    UnlockByte(file_, slot);
    return false;
}

bool CLockRegistry::IsExpired(const Entry& entry, long long now) {
    return now - static_cast<long long>(entry.time) > LOCKREG_EXPIRY_SECONDS && !IsLive(entry.slot);
}

int CLockRegistry::Perform(int operation, const char* name, const char* text) {
    pool_.Empty();
    logins_.clear();
    login_position_ = 0;
    if (file_ == INVALID_HANDLE_VALUE) return 0;
    return RunPass(operation, name != nullptr ? name : "", text != nullptr ? text : "");
}

int CLockRegistry::RunPass(int operation, const char* name, const char* text) {
    const DWORD now = PassTime();
    holder_text_.Empty();
    holder_time_ = 0;

    if (!BedrockLockFileRange(file_, 0, 1)) return 0;
    ScopedFileLock whole_file(file_);

    DWORD high = 0;
    const DWORD size = GetFileSize(file_, &high);
    if (size == INVALID_FILE_SIZE || high != 0) return 0;
    if (size < kHeaderBytes) return 0;

    std::vector<char> buffer(static_cast<size_t>(size) + kTailRoom, 0);
    DWORD read = 0;
    if (SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return 0;
    if (!ReadFile(file_, buffer.data(), size, &read, nullptr) || read != size) return 0;
    LONG counter = BedrockGetLong(buffer.data() + 1);

    std::vector<Entry> kept;
    bool removed = false;
    const std::string wanted(name);
    // Whether the file is exactly what a rewrite of its entries would write, and
    // whether the entries kept are the first ones of the file: then the pass
    // needs to change only the file's end.
    bool canonical = true;
    bool keptAfterDrop = false;
    size_t pieces = 0;
    size_t keptEnd = kHeaderBytes;
    size_t pieceEnd = kHeaderBytes;
    std::string image;
    auto keep = [&](Entry&& entry) {
        if (kept.size() + 1 != pieces) keptAfterDrop = true;
        keptEnd = pieceEnd;
        kept.push_back(std::move(entry));
    };
    size_t start = kHeaderBytes;
    while (start < size) {
        const char* piece = buffer.data() + start;
        const void* nul = std::memchr(piece, 0, size - start);
        size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - piece) : size - start;
        start += length + 1;
        pieceEnd = std::min<size_t>(start, size);
        ++pieces;

        Entry entry;
        if (!ParseEntry(piece, length, entry)) {
            canonical = false;
            continue;
        }
        if (canonical) {
            image.clear();
            AppendEntry(entry, image);
            canonical = nul != nullptr && image.size() == length + 1 && std::memcmp(image.data(), piece, length) == 0;
        }

        // An entry this registry released: dead since its slot was unlocked.
        if (auto it = released_.find(entry.slot);
            it != released_.end() && it->second.first == entry.name && it->second.second == entry.time) {
            continue;
        }
        if (operation == LOCKREG_REMOVE_LOGIN) {
            if (IsLoginSlot(entry.slot) && entry.slot == own_slot_ && UnlockByte(file_, entry.slot)) {
                held_slots_.erase(entry.slot);
                removed = true;
                continue;
            }
            keep(std::move(entry));
            continue;
        }
        if (operation == LOCKREG_ADD_LOGIN || entry.name != wanted) {
            if (!IsExpired(entry, now)) keep(std::move(entry));
            continue;
        }
        // Same name.
        switch (operation) {
            case LOCKREG_REMOVE:
                if (!IsLoginSlot(entry.slot)) {
                    if (UnlockByte(file_, entry.slot)) {
                        held_slots_.erase(entry.slot);
                        own_entries_.erase(entry.slot);
                        removed = true;
                        continue;
                    }
                    // Not ours: it goes only when nobody holds it. Another
                    // process's live entry must survive our removal.
                    if (GetLastError() == ERROR_NOT_LOCKED && !IsLive(entry.slot)) continue;
                }
                keep(std::move(entry));
                break;
            case LOCKREG_ADD:
            case LOCKREG_FIND:
                if (!IsLoginSlot(entry.slot)) {
                    if (!IsLive(entry.slot)) continue;
                    holder_text_ = entry.text.c_str();
                    holder_time_ = entry.time;
                    if (operation == LOCKREG_FIND) return 1;
                    // Our own entry already names us: nothing to add.
                    return held_slots_.count(entry.slot) != 0 ? 1 : 0;
                }
                keep(std::move(entry));
                break;
            case LOCKREG_ENUM_LOGINS:
                if (IsLoginSlot(entry.slot) && IsLive(entry.slot)) {
                    logins_.emplace_back(pool_.Add(entry.text.c_str(), static_cast<int>(entry.text.size())),
                                         entry.time);
                }
                keep(std::move(entry));
                break;
            default: keep(std::move(entry)); break;
        }
    }

    if (operation == LOCKREG_ENUM_LOGINS) return 1;
    if (operation == LOCKREG_FIND) return 0;

    DWORD new_slot = 0;
    const bool adding = operation == LOCKREG_ADD || operation == LOCKREG_ADD_LOGIN;
    if (adding) {
        const DWORD offset = operation == LOCKREG_ADD_LOGIN ? LOCKREG_LOGIN_OFFSET : 0;
        // Wide arithmetic: a damaged counter near the top of the 32-bit range
        // must wrap to the bottom of the slot range like any other.
        long long next = counter < static_cast<LONG>(LOCKREG_FIRST_SLOT) ? LOCKREG_FIRST_SLOT : counter;
        std::set<DWORD> used;
        for (const Entry& e : kept) used.insert(e.slot);
        bool chosen = false;
        // One round through the range is enough to meet every free slot.
        for (DWORD tries = 0; tries <= LOCKREG_LAST_SLOT - LOCKREG_FIRST_SLOT && !chosen; ++tries) {
            next += 1;
            if (next > LOCKREG_LAST_SLOT) next = LOCKREG_FIRST_SLOT;
            chosen = used.count(static_cast<DWORD>(next) + offset) == 0;
        }
        counter = static_cast<LONG>(next);
        if (!chosen) return 0;
        new_slot = static_cast<DWORD>(counter) + offset;
        Entry added;
        added.name = name;
        added.time = now;
        added.slot = new_slot;
        added.text = text;
        kept.push_back(std::move(added));
    }

    if (canonical && !keptAfterDrop) {
        if (!WriteEnd(buffer, counter, keptEnd, adding ? &kept.back() : nullptr)) return 0;
    } else if (!Rewrite(counter, kept)) {
        return 0;
    }
    // What this pass read of them is gone from the file; the rest was gone before.
    released_.clear();

    if (adding) {
        if (!LockByte(file_, new_slot)) return 0;  // the entry stays and reads as dead
        held_slots_.insert(new_slot);
        if (operation == LOCKREG_ADD) own_entries_[new_slot] = {name, now};
        own_slot_ = new_slot;
        return operation == LOCKREG_ADD_LOGIN ? static_cast<int>(new_slot) : 1;
    }
    return removed ? 1 : 0;
}

void CLockRegistry::AppendEntry(const Entry& e, std::string& out) {
    char numbers[48];
    int n = std::snprintf(numbers, sizeof(numbers), "|%.8lX|%.8lX|", static_cast<unsigned long>(e.time),
                          static_cast<unsigned long>(e.slot));
    out.append(e.name);
    out.append(numbers, static_cast<size_t>(n));
    out.append(e.text);
    out.push_back('\0');
}

bool CLockRegistry::Rewrite(LONG counter, const std::vector<Entry>& entries) {
    if (SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    CLockFileWriter writer(file_);
    BYTE header[kHeaderBytes] = {0, 0, 0, 0, 0};
    BedrockPutLong(header + 1, counter);
    writer.Write(header, sizeof(header));
    std::string bytes;
    for (const Entry& e : entries) {
        bytes.clear();
        AppendEntry(e, bytes);
        writer.Write(bytes.data(), bytes.size());
    }
    if (!writer.Finish()) return false;
    return SetEndOfFile(file_) != FALSE;
}

// The pass kept the file's first entries as they were written: the file gets
// the new counter and the added entry after them, and is cut after that. A
// pass that only removes its own last entry cuts the file; one that adds
// writes once when the counter lies close before the end.
bool CLockRegistry::WriteEnd(const std::vector<char>& file, LONG counter, size_t keptEnd, const Entry* added) {
    auto writeAt = [&](size_t at, const void* data, size_t length) {
        DWORD written = 0;
        return SetFilePointer(file_, static_cast<LONG>(at), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               WriteFile(file_, data, static_cast<DWORD>(length), &written, nullptr) && written == length;
    };
    const size_t size = file.size() - kTailRoom;
    const bool counterChanged = BedrockGetLong(file.data() + 1) != counter;
    std::string entry;
    if (added) AppendEntry(*added, entry);
    const size_t end = keptEnd + entry.size();
    if (counterChanged && added && keptEnd <= kJoinedWriteLimit) {
        std::string joined(file.data() + 1, keptEnd - 1);
        BedrockPutLong(joined.data(), counter);
        joined += entry;
        if (!writeAt(1, joined.data(), joined.size())) return false;
    } else {
        BYTE number[4];
        BedrockPutLong(number, counter);
        if (counterChanged && !writeAt(1, number, sizeof number)) return false;
        if (added && !writeAt(keptEnd, entry.data(), entry.size())) return false;
    }
    if (size <= end) return true;
    return SetFilePointer(file_, static_cast<LONG>(end), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           SetEndOfFile(file_) != FALSE;
}
