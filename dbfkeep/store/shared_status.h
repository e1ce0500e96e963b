#pragma once
// The shared status record: one small blob of the database's blob store that
// every process working on the database polls about once a second. It carries a
// change counter per table (raised after every record write, so that the other
// processes refresh their open tables) and a broadcast message that one user
// sets for everybody.
//
// Record bytes (integers 4 bytes, most significant byte first, IntToBytes4):
//   0   broadcast value        4   broadcast sequence (raised by every set or clear)
//   8   change counters of table index 0..5 (contact, activity, notes/history,
//       e-mail, group, relations), 4 bytes each
//   32  broadcast text and a NUL (empty text: one NUL)
// The record is built in 256 bytes, so the text holds at most 223 characters;
// a longer text is cut there. The blob holds 32 + text length + 1 bytes.
//
// Each process keeps two copies of value, sequence and counters: as last read
// from the blob, and as seen (acted on). A poll acts on what differs. An update
// (counter or broadcast) writes what it read under the blob's id lock plus its
// own change, and takes as seen only what it changed itself, and only when it
// had seen the value before; so a change another process made since this
// process's last poll is still acted on at the next poll.
//
// The database object hands the record its services, builds the record at
// create (on a new empty blob) and open (on the stored id), counts every record
// write with IncrementCounter, sets, changes and clears the broadcast with
// SetBroadcast (text and value; none and value; "" and -1), suspends the record
// for a bulk update with reindexing, and calls Poll from its change polling.
#include <atomic>
#include <cstdint>
#include <vector>

#include "mfc/cstring.h"
#include "outside/vault/dal_status.h"
#include "store/services.h"
#include "win32/win32.h"

class CBlobStore;
class CVaultHost;

inline constexpr int STATUS_TABLE_COUNT = 6;
inline constexpr int STATUS_RECORD_SIZE = 256;
inline constexpr int STATUS_HEADER_SIZE = 32;
inline constexpr int STATUS_COUNTERS_AT = 8;  // the first table's change counter
inline constexpr int STATUS_TEXT_LIMIT = STATUS_RECORD_SIZE - STATUS_HEADER_SIZE - 1;  // 223
inline constexpr DWORD STATUS_POLL_INTERVAL_MS = 1000;
// The id lock is held only for one read-change-write; a holder that does not let
// go for about ten seconds (200 waits of 50 ms) makes an update give up.
inline constexpr int STATUS_LOCK_TRIES = 200;
inline constexpr DWORD STATUS_LOCK_WAIT_MS = 50;

// Value, sequence and counters of the record.
struct SharedStatusValues {
    int32_t value = 0;
    int32_t sequence = 0;
    int32_t counters[STATUS_TABLE_COUNT] = {};

    bool operator==(const SharedStatusValues&) const = default;
};

class CSharedStatusRecord {
public:
    // Reads the record (initialising an empty blob) and takes what it read as
    // seen; then starts the poll timing.
    CSharedStatusRecord(CDbfServices& services, LONG blobId);
    ~CSharedStatusRecord();
    CSharedStatusRecord(const CSharedStatusRecord&) = delete;
    CSharedStatusRecord& operator=(const CSharedStatusRecord&) = delete;

    // Reads the blob into the read copy. With `lock` the blob's id lock is taken
    // first (DAL_BUSY when it stays refused) and is still held on success; on a
    // failure nothing stays locked. A failed read returns the mapped store error
    // and changes nothing; only an empty blob is given its first content.
    DALStatus Read(BOOL lock);
    // Writes the read copy and the text (appending a new blob when the record has
    // none yet); with `unlock` the id lock is released whatever the outcome.
    DALStatus Write(BOOL unlock);
    // After every record write of table index 0..5.
    DALStatus IncrementCounter(int tableIndex);
    // Sets or clears the broadcast: `text` null keeps the stored text, an empty
    // text clears it; a negative `value` keeps the stored value.
    DALStatus SetBroadcast(const char* text, int value);
    // Acts on other processes' broadcasts and table changes when a poll is due.
    DALStatus Poll();

    // While suspended (bulk update with reindexing) every operation above does
    // nothing and answers 0.
    void SetSuspended(bool suspended) { m_suspended = suspended; }
    bool IsSuspended() const { return m_suspended; }

    LONG GetBlobId() const { return m_blobId; }
    const SharedStatusValues& GetReadValues() const { return m_read; }
    const SharedStatusValues& GetSeenValues() const { return m_seen; }
    const CString& GetText() const { return m_text; }
    int GetShownCount() const { return m_shownCount; }

    // The record bytes of values and text (the text cut at 223 characters).
    static std::vector<BYTE> BuildRecord(const SharedStatusValues& values, const char* text);
    // Reads record bytes bounded by their length: integers that the bytes do not
    // hold read as 0, the text ends at its NUL or at the end of the bytes.
    static void ParseRecord(const BYTE* bytes, size_t length, SharedStatusValues& values, CString& text);

private:
    DALStatus LockRecord();
    void UnlockRecord();
    DALStatus Load(bool* empty);
    DALStatus WriteValues(const SharedStatusValues& values, const CString& text, bool unlock);
    DALStatus WriteCounter(const SharedStatusValues& values, int tableIndex);
    bool PollDue();
    static void PollCallback(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    CDbfServices& m_services;
    LONG m_blobId;
    SharedStatusValues m_read;
    SharedStatusValues m_seen;
    CString m_text;
    size_t m_storedLength = 0;  // of the blob as last read or written
    int m_shownCount = 0;
    bool m_suspended = false;

    bool m_polling;
    UINT m_timerId = 0;
    UINT m_resolution = 1;
    std::atomic<bool> m_pollDue{false};  // set by the timer's callback on the timer thread
    DWORD m_nextPollTick = 0;
};
