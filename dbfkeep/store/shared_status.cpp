#include "store/shared_status.h"

#include <algorithm>
#include <cstring>

#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_host.h"
#include "store/blob_store.h"
#include "store/encoding.h"
#include "store/status.h"

CSharedStatusRecord::CSharedStatusRecord(CDbfServices& services, LONG blobId)
    : m_services(services), m_blobId(blobId), m_polling(BedrockGetSystemKind() == 1) {
    // A record that cannot be read now is read again at the first poll; until
    // then nothing counts as seen but zeros.
    if (Read(FALSE) == DAL_OK) m_seen = m_read;
    if (m_polling) {
        m_nextPollTick = GetTickCount() + STATUS_POLL_INTERVAL_MS;
        return;
    }
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
        UINT res = caps.wPeriodMin < 1 ? 1 : caps.wPeriodMin;
        m_resolution = res > caps.wPeriodMax ? caps.wPeriodMax : res;
    }
    timeBeginPeriod(m_resolution);
    m_timerId = timeSetEvent(STATUS_POLL_INTERVAL_MS, m_resolution, &PollCallback, reinterpret_cast<DWORD_PTR>(this),
                             TIME_PERIODIC);
}

CSharedStatusRecord::~CSharedStatusRecord() {
    if (m_polling) return;
    if (m_timerId != 0) timeKillEvent(m_timerId);
    timeEndPeriod(m_resolution);
}

void CSharedStatusRecord::PollCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CSharedStatusRecord*>(user)->m_pollDue = true;
}

std::vector<BYTE> CSharedStatusRecord::BuildRecord(const SharedStatusValues& values, const char* text) {
    size_t length = text ? std::min(std::strlen(text), static_cast<size_t>(STATUS_TEXT_LIMIT)) : 0;
    std::vector<BYTE> bytes(STATUS_HEADER_SIZE + length + 1, 0);
    auto put = [&](size_t at, int32_t v) {
        auto b = IntToBytes4(v);
        std::memcpy(bytes.data() + at, b.data(), 4);
    };
    put(0, values.value);
    put(4, values.sequence);
    for (int t = 0; t < STATUS_TABLE_COUNT; ++t) put(8 + 4 * static_cast<size_t>(t), values.counters[t]);
    if (length) std::memcpy(bytes.data() + STATUS_HEADER_SIZE, text, length);
    return bytes;
}

void CSharedStatusRecord::ParseRecord(const BYTE* bytes, size_t length, SharedStatusValues& values, CString& text) {
    auto get = [&](size_t at) { return at + 4 <= length ? BytesToInt4(bytes + at) : 0; };
    values.value = get(0);
    values.sequence = get(4);
    for (int t = 0; t < STATUS_TABLE_COUNT; ++t) values.counters[t] = get(8 + 4 * static_cast<size_t>(t));
    text = "";
    if (length > static_cast<size_t>(STATUS_HEADER_SIZE)) {
        const char* start = reinterpret_cast<const char*>(bytes) + STATUS_HEADER_SIZE;
        size_t room = length - STATUS_HEADER_SIZE;
        const void* nul = std::memchr(start, 0, room);
        size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - start) : room;
        text = CString(start, static_cast<int>(n));
    }
}

DALStatus CSharedStatusRecord::LockRecord() {
    CBlobStore& store = *m_services.blobStore;
    for (int tries = 0;; ++tries) {
        if (store.LockId(m_blobId)) return DAL_OK;
        if (tries + 1 >= STATUS_LOCK_TRIES) return DAL_BUSY;
        Sleep(STATUS_LOCK_WAIT_MS);
    }
}

void CSharedStatusRecord::UnlockRecord() { m_services.blobStore->UnlockId(m_blobId); }

// Reads the blob into the read copy; *empty tells that it holds nothing yet
// (the read copy is then left as it was).
DALStatus CSharedStatusRecord::Load(bool* empty) {
    CBlobStore& store = *m_services.blobStore;
    CBedrockBuffer buffer;
    if (!store.Read(m_blobId, buffer)) {
        DALStatus mapped = MapBlobError(store.GetError());
        return mapped == DAL_OK ? DAL_ERROR : mapped;
    }
    *empty = buffer.GetLength() == 0;
    m_storedLength = buffer.GetLength();
    if (!*empty) ParseRecord(buffer.GetData(), buffer.GetLength(), m_read, m_text);
    return DAL_OK;
}

DALStatus CSharedStatusRecord::Read(BOOL lock) {
    if (m_suspended) return DAL_OK;
    if (m_blobId < 1) return DAL_ERROR;
    bool locked = false;
    if (lock) {
        DALStatus status = LockRecord();
        if (status != DAL_OK) return status;
        locked = true;
    }
    bool empty = false;
    DALStatus status = Load(&empty);
    if (status == DAL_OK && empty && !locked) {
        // The first content is written under the lock, and only when the blob
        // is still empty once the lock is held, so that it never overwrites
        // what another process wrote meanwhile.
        status = LockRecord();
        if (status != DAL_OK) return status;
        status = Load(&empty);
        if (status == DAL_OK && empty) status = WriteValues(m_read, m_text, false);
        UnlockRecord();
        return status;
    }
    if (status == DAL_OK && empty) status = WriteValues(m_read, m_text, false);
    // The caller that asked for the lock goes on under it only after a success.
    if (status != DAL_OK && locked) UnlockRecord();
    return status;
}

DALStatus CSharedStatusRecord::WriteValues(const SharedStatusValues& values, const CString& text, bool unlock) {
    CBlobStore& store = *m_services.blobStore;
    std::vector<BYTE> bytes = BuildRecord(values, text);
    LONG length = static_cast<LONG>(bytes.size());
    DALStatus status = DAL_OK;
    // A record without a blob yet had no lock to take.
    const bool locked = unlock && m_blobId >= 1;
    if (m_blobId < 1) {
        LONG id = store.Append(bytes.data(), length);
        if (id == 0)
            status = MapBlobError(store.GetError());
        else
            m_blobId = id;
    } else if (!store.Rewrite(m_blobId, bytes.data(), length)) {
        status = MapBlobError(store.GetError());
    }
    if (status == DAL_OK) {
        m_read = values;
        m_text = CString(reinterpret_cast<const char*>(bytes.data()) + STATUS_HEADER_SIZE);
        m_storedLength = bytes.size();
    } else if (status > DAL_OK) {
        status = DAL_ERROR;
    }
    if (locked) UnlockRecord();
    return status;
}

// Writes only the four bytes of one table's counter into the blob as it lies,
// under the id lock that the caller holds. The rest of the blob is what the
// read under that lock found.
DALStatus CSharedStatusRecord::WriteCounter(const SharedStatusValues& values, int tableIndex) {
    CBlobStore& store = *m_services.blobStore;
    const auto bytes = IntToBytes4(values.counters[tableIndex]);
    DALStatus status = DAL_OK;
    if (store.Overwrite(m_blobId, STATUS_COUNTERS_AT + 4 * tableIndex, bytes.data(), 4)) {
        m_read = values;
    } else {
        status = MapBlobError(store.GetError());
        if (status >= DAL_OK) status = DAL_ERROR;
    }
    return status;
}

DALStatus CSharedStatusRecord::Write(BOOL unlock) {
    if (m_suspended) return DAL_OK;
    return WriteValues(m_read, m_text, unlock != FALSE);
}

DALStatus CSharedStatusRecord::IncrementCounter(int tableIndex) {
    if (m_suspended) return DAL_OK;
    if (tableIndex < 0 || tableIndex >= STATUS_TABLE_COUNT) return DAL_ERROR;
    if (m_blobId < 1) return DAL_ERROR;
    DALStatus status = LockRecord();
    if (status != DAL_OK) return status;
    // The read and the write share one access of the store, taken under the
    // id lock (the order every update takes them in).
    CBlobStore& store = *m_services.blobStore;
    const bool access = store.BeginAccess() != FALSE;
    bool empty = false;
    status = Load(&empty);
    if (status == DAL_OK && empty) status = WriteValues(m_read, m_text, false);
    const int32_t before = m_read.counters[tableIndex];
    if (status == DAL_OK) {
        SharedStatusValues next = m_read;
        next.counters[tableIndex] = before + 1;
        // A blob that holds the counter already changes in its four bytes only.
        const size_t counterEnd = static_cast<size_t>(STATUS_COUNTERS_AT + 4 * (tableIndex + 1));
        status = m_storedLength >= counterEnd ? WriteCounter(next, tableIndex) : WriteValues(next, m_text, false);
    }
    if (access) store.EndAccess();
    // The access's writes reach the file as it ends; a failure among them leaves the error set.
    if (status == DAL_OK && store.GetError() != 0) {
        status = MapBlobError(store.GetError());
        if (status >= DAL_OK) status = DAL_ERROR;
    }
    UnlockRecord();
    // Our own write needs no notification, unless another process's change
    // was still unseen: then the next poll acts on both.
    if (status == DAL_OK && m_seen.counters[tableIndex] == before) m_seen.counters[tableIndex] = before + 1;
    return status;
}

DALStatus CSharedStatusRecord::SetBroadcast(const char* text, int value) {
    if (m_suspended) return DAL_OK;
    DALStatus status = Read(TRUE);
    if (status != DAL_OK) return status;
    int32_t before = m_read.sequence;
    SharedStatusValues next = m_read;
    if (value >= 0) next.value = value;
    next.sequence = before + 1;
    CString nextText = text ? CString(text) : m_text;
    status = WriteValues(next, nextText, true);
    if (status != DAL_OK) return status;
    if (text && *text == '\0') m_shownCount = 0;
    if (m_seen.sequence == before) {
        m_seen.sequence = next.sequence;
        m_seen.value = next.value;
    }
    return DAL_OK;
}

bool CSharedStatusRecord::PollDue() {
    if (m_polling) {
        DWORD now = GetTickCount();
        // Signed difference, so that the wrap of the tick count does not stop polling.
        if (static_cast<int32_t>(now - m_nextPollTick) > 0) {
            m_pollDue = true;
            m_nextPollTick = now + STATUS_POLL_INTERVAL_MS;
        }
    }
    return m_pollDue.exchange(false);
}

DALStatus CSharedStatusRecord::Poll() {
    if (m_suspended) return DAL_OK;
    if (!PollDue()) return DAL_OK;
    DALStatus status = Read(FALSE);
    if (status != DAL_OK) return status;

    if (m_read.sequence != m_seen.sequence) {
        m_seen.sequence = m_read.sequence;
        m_seen.value = m_read.value;
        if (m_text.IsEmpty()) {
            m_shownCount = 0;
        } else {
            if (CVaultHost* host = m_services.host)
                host->ShowBroadcast(m_text, m_read.value, m_shownCount == 0 ? 1 : 0);
            ++m_shownCount;
        }
        // Table counters are looked at on the next poll.
        return DAL_OK;
    }

    for (int t = 0; t < STATUS_TABLE_COUNT - 1; ++t) {
        if (m_read.counters[t] == m_seen.counters[t]) continue;
        m_seen.counters[t] = m_read.counters[t];
        m_services.NotifyTablesChanged(t);
        m_services.RefreshRelationTags(t);
    }
    const int relations = STATUS_TABLE_COUNT - 1;
    if (m_read.counters[relations] != m_seen.counters[relations]) {
        m_seen.counters[relations] = m_read.counters[relations];
        m_services.RefreshRelationTags(relations);
    }
    return DAL_OK;
}
