#pragma once
// The lock registry: one small file beside the database (<base>.lck) that names
// the holders of the named locks and the logged-in users of every process that
// works on the database.
//
// File layout: byte 0 is a zero byte and also the byte whose lock serialises the
// passes of all processes; bytes 1..4 are the slot counter (BedrockPutLong); from
// byte 5 on, the entries, each "name|TTTTTTTT|SSSSSSSS|text" and a NUL (time and
// slot as at least eight upper-case hex digits).
//
// Each entry owns a slot: a byte offset far beyond the end of the file that its
// owner keeps locked while it holds the entry. Whoever can lock a slot's byte
// knows the entry is dead, so an entry of a crashed process stops counting
// without anybody removing it.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "win32/win32.h"

// The operations of one registry pass.
enum LockRegistryOperation : int {
    LOCKREG_REMOVE = 0,
    LOCKREG_ADD = 1,
    LOCKREG_FIND = 2,
    LOCKREG_ADD_LOGIN = 3,
    LOCKREG_REMOVE_LOGIN = 4,
    LOCKREG_ENUM_LOGINS = 5,
    // Writes the file without this registry's released entries (see Release).
    LOCKREG_DROP_RELEASED = 6,
};

// Slot ranges: ordinary entries (named locks) and log-in entries.
inline constexpr DWORD LOCKREG_FIRST_SLOT = 1000000;
inline constexpr DWORD LOCKREG_LAST_SLOT = 1999999;
inline constexpr DWORD LOCKREG_LOGIN_OFFSET = 1000000;
inline constexpr DWORD LOCKREG_SLOT_LIMIT = 3000000;
// A dead entry older than this (seconds) is dropped by any rewrite.
inline constexpr long long LOCKREG_EXPIRY_SECONDS = 604800;

// Writes the rewritten registry through a 2048-byte buffer: out whenever the
// buffer is full and once more at the end. Any failed or short write sticks.
class CLockFileWriter {
public:
    explicit CLockFileWriter(HANDLE file) : file_(file) {}
    void Write(const void* data, size_t length);
    // Writes out what is buffered; false when any write failed or came up short.
    bool Finish();

private:
    bool Drain();
    HANDLE file_;
    char buffer_[2048];
    size_t used_ = 0;
    bool failed_ = false;
};

class CLockRegistry {
public:
    CLockRegistry() = default;
    ~CLockRegistry();  // closes the file
    CLockRegistry(const CLockRegistry&) = delete;
    CLockRegistry& operator=(const CLockRegistry&) = delete;

    // Opens <base>.lck beside `path` (its extension is replaced), clearing a
    // stale registry that no process has open. 1 on success, 0 on failure.
    [[nodiscard]] int Open(const CBedrockPath& path);
    // Closes the file; every slot lock of this registry ends with it.
    void Close();
    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }

    // Named locks. Add: 1 when added with its slot locked, and also when this
    // registry already holds a live entry of that name (nothing is added twice);
    // 0 when another holder's live entry has the name, or on any failure.
    [[nodiscard]] int Add(const char* name, const char* text);
    // Removes this registry's entries of that name and the dead ones; a live
    // entry of another holder stays. 1 when one of ours was removed.
    [[nodiscard]] int Remove(const char* name);
    // Gives up this registry's live entry of that name by unlocking its slot
    // only: the entry reads as dead to everybody at once, and the next pass
    // of this registry that writes the file drops it (Close runs one when any
    // is left). Without such an entry it is Remove. 1 when one was ours.
    [[nodiscard]] int Release(const char* name);
    // 1 with the holder's text and time when a live entry of that name exists.
    [[nodiscard]] int Find(const char* name, CString& holderText, DWORD& holderTime);

    // Log-in entries. AddLogin answers the new entry's slot, 0 on failure.
    DWORD AddLogin(const char* name, const char* text);
    [[nodiscard]] int RemoveLogin(DWORD slot);
    // Collects the live log-in entries of that name; NextLogin hands them out
    // one per call (1 while there is one). The texts stay valid until the next
    // operation on this registry.
    [[nodiscard]] int EnumerateLogins(const char* name);
    [[nodiscard]] int NextLogin(const char*& text, DWORD& time);

    // The one pass every operation runs (see the operation codes).
    [[nodiscard]] int Perform(int operation, const char* name, const char* text);

    // What the last Add or Find met: the live entry's holder text and time.
    const CString& GetHolderText() const { return holder_text_; }
    DWORD GetHolderTime() const { return holder_time_; }
    // The slot this registry added last (for RemoveLogin: the slot removed).
    DWORD GetOwnSlot() const { return own_slot_; }

private:
    struct Entry {
        std::string name;
        DWORD time = 0;
        DWORD slot = 0;
        std::string text;
    };
    static bool ParseEntry(const char* piece, size_t length, Entry& entry);
    static bool IsLoginSlot(DWORD slot) { return slot >= LOCKREG_FIRST_SLOT + LOCKREG_LOGIN_OFFSET; }
    bool IsLive(DWORD slot);
    bool IsExpired(const Entry& entry, long long now);
    [[nodiscard]] int RunPass(int operation, const char* name, const char* text);
    static void AppendEntry(const Entry& entry, std::string& out);
    bool Rewrite(LONG counter, const std::vector<Entry>& entries);
    bool WriteEnd(const std::vector<char>& file, LONG counter, size_t keptEnd, const Entry* added);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    CString holder_text_;
    DWORD holder_time_ = 0;
    DWORD own_slot_ = 0;
    // Slots whose byte this registry's handle holds locked: its live entries.
    std::set<DWORD> held_slots_;
    // Ordinary entries this registry added, by slot: name and time as written.
    // Live ones are in held_slots_ too; released ones wait in released_ for the
    // next writing pass, which knows them by all three without a lock test.
    std::map<DWORD, std::pair<std::string, DWORD>> own_entries_;
    std::map<DWORD, std::pair<std::string, DWORD>> released_;
    CBedrockPool pool_;
    std::vector<std::pair<const char*, DWORD>> logins_;
    size_t login_position_ = 0;
};
