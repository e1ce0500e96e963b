// Locks between processes on a data file's lock bytes (see data_layout.h).
// Every lock this handle takes is remembered, so that each release frees only
// what it names and the file lock never swallows a record lock for good.
#include <algorithm>

#include "clock/clock.h"
#include "data_io.h"
#include "data_layout.h"
#include "journal.h"
#include "xbase/data_file.h"

namespace xbase {

using namespace detail;

int DataFile::TryLockRange(uint64_t offset, uint64_t length) { return io_->TryLock(offset, length); }

int DataFile::ReleaseRange(uint64_t offset, uint64_t length) { return io_->Unlock(offset, length); }

uint64_t DataFile::FoxLockByteOf(int32_t n) const {
    const uint64_t offset =
        n == 0 ? 0
               : static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(n - 1) * static_cast<uint64_t>(width_);
    const uint64_t byte = kFoxLockBase + offset;
    return byte < kFileLockStart ? byte : 0;
}

int DataFile::TryLockSlot(int32_t n) {
    int rc = TryLockRange(LockByteOf(n), 1);
    if (rc != kOk) return rc;
    const uint64_t fox = FoxLockByteOf(n);
    if (fox != 0 && (rc = TryLockRange(fox, 1)) != kOk) ReleaseRange(LockByteOf(n), 1);
    return rc;
}

int DataFile::ReleaseSlot(int32_t n) {
    int rc = ReleaseRange(LockByteOf(n), 1);
    const uint64_t fox = FoxLockByteOf(n);
    if (fox != 0) {
        const int urc = ReleaseRange(fox, 1);
        if (rc == kOk) rc = urc;
    }
    return rc;
}

int DataFile::LockSlotWithRetry(int32_t n) {
    const int attempts = std::max(1, engine_->settings().lock_attempts);
    for (int i = 0;; ++i) {
        int rc = TryLockSlot(n);
        if (rc != kLocked) return engine_->Fail(rc);
        if (i + 1 >= attempts) return kLocked;
        companion::CurrentClock().SleepMilliseconds(engine_->settings().lock_retry_ms);
    }
}

// Taking a lock of the table is where journals that dead processes left are
// rolled back, before the caller reads anything under the lock.
int DataFile::CheckJournals() { return journal_ ? journal_->CheckDead(nullptr) : kOk; }

void DataFile::RunDeferredUnlocks() {
    if (InOpenBracket()) return;
    std::vector<int32_t> pending;
    pending.swap(deferred_unlocks_);
    for (int32_t what : pending) {
        if (what == -2)
            Unlock();
        else if (what == -1)
            UnlockFileLock();
        else if (what == 0)
            UnlockAppend();
        else
            UnlockRecord(what);
    }
}

bool DataFile::HoldsRecordLock(int32_t recno) const {
    if (recno < 1) return false;
    return record_locks_.count(recno) > 0 || covered_locks_.count(recno) > 0;
}

int DataFile::LockRecord(int32_t recno) {
    if (!is_open()) return engine_->Fail(kErrParameter);
    if (recno < 1 || recno > kMaxLockableRecord) return engine_->Fail(kErrRecordNumber);
    if (HoldsRecordLock(recno)) return kOk;
    if (file_locked_) {
        covered_locks_.insert(recno);
        return kOk;
    }
    int rc = LockSlotWithRetry(recno);
    if (rc != kOk) return rc;
    if ((rc = CheckJournals()) != kOk) {
        ReleaseSlot(recno);
        return engine_->Fail(rc);
    }
    record_locks_.insert(recno);
    return kOk;
}

int DataFile::LockRecords(const std::vector<int32_t>& recnos) {
    std::vector<int32_t> taken;
    for (int32_t r : recnos) {
        if (HoldsRecordLock(r)) continue;
        int rc = LockRecord(r);
        if (rc != kOk) {
            for (int32_t t : taken) UnlockRecord(t);
            return rc;
        }
        taken.push_back(r);
    }
    return kOk;
}

int DataFile::LockAppend() {
    if (!is_open()) return engine_->Fail(kErrParameter);
    if (append_locked_) return kOk;
    if (file_locked_) {
        covered_locks_.insert(0);
        append_locked_ = true;
        return kOk;
    }
    int rc = LockSlotWithRetry(0);
    if (rc != kOk) return rc;
    if ((rc = CheckJournals()) != kOk) {
        ReleaseSlot(0);
        return engine_->Fail(rc);
    }
    int32_t count = 0;
    if (ReadHeaderCount(&count) != kOk) {
        ReleaseSlot(0);
        return engine_->Fail(kErrRead);
    }
    count_ = count;
    record_locks_.insert(0);
    append_locked_ = true;
    return kOk;
}

// The append lock for one journaled append, which looks for dead journals and
// reads the count under the journal lock itself.
int DataFile::TakeAppendSlot() {
    if (!is_open()) return engine_->Fail(kErrParameter);
    if (append_locked_) return kOk;
    if (file_locked_) return LockAppend();
    const int rc = LockSlotWithRetry(0);
    if (rc != kOk) return rc;
    record_locks_.insert(0);
    append_locked_ = true;
    return kOk;
}

int DataFile::LockAll() {
    if (!is_open()) return engine_->Fail(kErrParameter);
    if (file_locked_) return kOk;
    // Both ranges less the bytes this handle already holds, lowest first.
    std::vector<uint64_t> held;
    for (int32_t r : record_locks_) {
        held.push_back(LockByteOf(r));
        if (const uint64_t fox = FoxLockByteOf(r); fox != 0) held.push_back(fox);
    }
    std::sort(held.begin(), held.end());
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    uint64_t start = kWholeLockStart;
    for (uint64_t byte : held) {
        if (byte > start) pieces.push_back({start, byte - start});
        start = byte + 1;
    }
    if (start <= kLockTop) pieces.push_back({start, kLockTop + 1 - start});

    const int attempts = std::max(1, engine_->settings().lock_attempts);
    for (int attempt = 0;; ++attempt) {
        size_t done = 0;
        int rc = kOk;
        for (; done < pieces.size(); ++done) {
            rc = TryLockRange(pieces[done].first, pieces[done].second);
            if (rc != kOk) break;
        }
        if (rc == kOk) break;
        for (size_t i = 0; i < done; ++i) ReleaseRange(pieces[i].first, pieces[i].second);
        if (rc != kLocked) return engine_->Fail(rc);
        if (attempt + 1 >= attempts) return kLocked;
        companion::CurrentClock().SleepMilliseconds(engine_->settings().lock_retry_ms);
    }
    file_lock_pieces_ = std::move(pieces);
    file_locked_ = true;
    if (int rc = CheckJournals(); rc != kOk) {
        UnlockFileLock();
        return engine_->Fail(rc);
    }
    if (!append_locked_) {
        int32_t count = 0;
        if (ReadHeaderCount(&count) != kOk) {
            UnlockFileLock();
            return engine_->Fail(kErrRead);
        }
        count_ = count;
    }
    return kOk;
}

int DataFile::UnlockRecord(int32_t recno) {
    if (recno < 1) return kOk;
    if (InOpenBracket() && HoldsRecordLock(recno)) {
        deferred_unlocks_.push_back(recno);
        return kOk;
    }
    if (covered_locks_.erase(recno) > 0) return kOk;
    if (record_locks_.erase(recno) == 0) return kOk;
    return engine_->Fail(ReleaseSlot(recno));
}

int DataFile::UnlockAppend() {
    if (!append_locked_) return kOk;
    if (InOpenBracket()) {
        deferred_unlocks_.push_back(0);
        return kOk;
    }
    int rc = kOk;
    if (!file_locked_) rc = FlushAppends();
    append_locked_ = false;
    if (covered_locks_.erase(0) == 0 && record_locks_.erase(0) > 0) {
        int urc = ReleaseSlot(0);
        if (rc == kOk) rc = urc;
    }
    return engine_->Fail(rc);
}

int DataFile::UnlockFileLock() {
    if (!file_locked_) return kOk;
    if (InOpenBracket()) {
        deferred_unlocks_.push_back(-1);
        return kOk;
    }
    int rc = kOk;
    if (!append_locked_) rc = FlushAppends();
    for (const auto& p : file_lock_pieces_) {
        int urc = ReleaseRange(p.first, p.second);
        if (rc == kOk) rc = urc;
    }
    file_lock_pieces_.clear();
    file_locked_ = false;
    // Locks taken under the file lock stay held on their own bytes.
    for (int32_t r : covered_locks_) {
        if (TryLockSlot(r) == kOk) {
            record_locks_.insert(r);
        } else {
            if (r == 0) append_locked_ = false;
            if (rc == kOk) rc = kErrLock;
        }
    }
    covered_locks_.clear();
    return engine_->Fail(rc);
}

int DataFile::Unlock() {
    if (!is_open()) return kOk;
    if (InOpenBracket()) {
        deferred_unlocks_.push_back(-2);
        return kOk;
    }
    int rc = FlushAppends();
    for (const auto& p : file_lock_pieces_) {
        int urc = ReleaseRange(p.first, p.second);
        if (rc == kOk) rc = urc;
    }
    for (int32_t r : record_locks_) {
        int urc = ReleaseSlot(r);
        if (rc == kOk) rc = urc;
    }
    file_lock_pieces_.clear();
    record_locks_.clear();
    covered_locks_.clear();
    file_locked_ = false;
    append_locked_ = false;
    return engine_->Fail(rc);
}

}  // namespace xbase
