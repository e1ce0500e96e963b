/*
 * Helpers that an exchange uses around its main work: packing the definitions mode into flags,
 * tracking skipped numbers, gathering record ids, finding or adding users, and turning raw items
 * into ids. The collecting functions add to the map they are given and do not clear it, so one map
 * can gather several groups or a saved selection. The skipped numbers are inclusive ranges that
 * SkipNumbers merges and TakeSkipped splits again.
 */
#include "exchange/exchange_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "exchange/kind_sets.h"
#include "exchange/tagged_item.h"
#include "strata/strata.h"

// Only the two definitions bits change. Modes 1 to 3 come back unchanged from GetDefinitionsMode,
// while any other mode clears both bits and reads back as 0.
void SetDefinitionsMode(int32_t& flags, int mode) {
    flags &= ~(SYNCSETUP_DEFINITIONS | SYNCSETUP_TAKE_DEFINITIONS);
    switch (mode) {
        case 1: flags |= SYNCSETUP_DEFINITIONS; break;
        case 2: flags |= SYNCSETUP_TAKE_DEFINITIONS; break;
        case 3: flags |= SYNCSETUP_DEFINITIONS | SYNCSETUP_TAKE_DEFINITIONS; break;
        default: break;
    }
}

int GetDefinitionsMode(int32_t flags) {
    return ((flags & SYNCSETUP_DEFINITIONS) ? 1 : 0) | ((flags & SYNCSETUP_TAKE_DEFINITIONS) ? 2 : 0);
}

void CExchangeSyncState::Reset() {
    Clear();
    m_syncId.Generate();
}

// TRUE tells that there was a user, not that a stored state was read: the status of GetSyncState
// is dropped.
BOOL CExchangeSyncState::Load(CDalUser* user) {
    if (!user) {
        Clear();
        return FALSE;
    }
    (void)user->GetSyncState(*this);
    return TRUE;
}

BOOL CExchangeSyncState::Save(CDalUser* user) const { return user && user->SetSyncState(*this) == 0; }

BOOL CExchangeSyncState::HasId() const { return !(m_syncId == CVaultId::s_pszNull); }

// Two states without an id do not count as the same, even though their ids would compare equal.
BOOL CExchangeSyncState::SameId(const CExchangeSyncState& other) const {
    return HasId() && other.HasId() && m_syncId == other.m_syncId;
}

BOOL CExchangeSyncState::IsPartnerOf(const CExchangeSyncState& other) const {
    return HasId() && other.HasId() && m_syncId.Converted() == other.m_syncId;
}

BOOL CExchangeSyncState::IsSkipped(int32_t number) const {
    for (const auto& [first, last] : m_skipped)
        if (first <= number && number <= last) return TRUE;
    return FALSE;
}

// Ranges that overlap or touch become one: with 1-3 and 10-12 held, skipping 4-6 leaves 1-6 and
// 10-12. An empty range, first above last, changes nothing.
void CExchangeSyncState::SkipNumbers(int32_t first, int32_t last) {
    if (first > last) return;
    // Kept sorted and disjoint, whatever a stored state held.
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (const auto& range : m_skipped)
        if (range.first <= range.second) ranges.push_back(range);
    ranges.emplace_back(first, last);
    std::sort(ranges.begin(), ranges.end());
    m_skipped.clear();
    for (const auto& range : ranges) {
        // Widened to 64 bits because adding 1 to a range that ends at the largest int32_t would
        // overflow.
        if (!m_skipped.empty() && int64_t{range.first} <= int64_t{m_skipped.back().second} + 1)
            m_skipped.back().second = std::max(m_skipped.back().second, range.second);
        else
            m_skipped.push_back(range);
    }
    // Over the limit, the ranges with the lowest numbers are dropped, since the list is sorted by
    // now.
    if (m_skipped.size() > static_cast<size_t>(kMaxSkippedRanges))
        m_skipped.erase(m_skipped.begin(), m_skipped.end() - kMaxSkippedRanges);
}

// Taking 5 out of 3-8 leaves 3-4 and 6-8; a number at an end just shortens the range, and one that
// is in no range changes nothing. The upper part is inserted first, so the lower part, put at the
// same index, lands before it and the order holds.
void CExchangeSyncState::TakeSkipped(int32_t number) {
    for (size_t i = 0; i < m_skipped.size(); ++i) {
        auto [first, last] = m_skipped[i];
        if (number < first || number > last) continue;
        m_skipped.erase(m_skipped.begin() + static_cast<std::ptrdiff_t>(i));
        if (number < last) m_skipped.insert(m_skipped.begin() + static_cast<std::ptrdiff_t>(i), {number + 1, last});
        if (first < number) m_skipped.insert(m_skipped.begin() + static_cast<std::ptrdiff_t>(i), {first, number - 1});
        return;
    }
}

void CollectListIds(CDalRecordList& list, CVaultIdMap& ids) {
    (void)list.IterateRecords(&ids, [](void* data, CDalRecord* record) {
        static_cast<CVaultIdMap*>(data)->Add(record->GetRecordIdValue());
        return 1;
    });
}

void CollectGroupContactIds(CDalDatabase* database, const CVaultId& groupId, CVaultIdMap& ids) {
    CContactList contacts(database, FALSE, TRUE, 1, 1, 100);
    if (contacts.SetRelatedTo(groupId, TRUE) < 0) return;
    CDalCursor* cursor = contacts.MakeCursor(100, 0, 100, 1, FALSE);
    if (!cursor) return;
    // A page larger than the selection answers that the move stopped at the
    // end of the set (DAL_PARTIAL), with the records loaded.
    const int first = cursor->First();
    if (first == DAL_OK || first == DAL_PARTIAL) {
        // The record under the cursor is read before the move, or the first contact would be
        // missed.
        do {
            if (CDalRecord* record = (*cursor)[0]) ids.Add(record->GetRecordIdValue());
        } while (cursor->Move(1) > 0);
    }
    (void)contacts.ReleaseCursor(cursor);
}

void CollectGroupsContactIds(CDalDatabase* database, const CVaultIdArray& groupIds, CVaultIdMap& ids) {
    for (const CVaultId& group : groupIds) CollectGroupContactIds(database, group, ids);
}

// The name is advanced until it is free, so the caller finds the name really used in it
// afterwards. With wantSync, a user met on the way whose access is exactly SYNC_REMOTE is returned
// instead of a new one.
CDalUser* FindOrAddUser(CDalUsers* users, CString& name, int wantSync) {
    if (!users) return nullptr;
    while (CDalUser* user = users->GetUser(name)) {
        if (wantSync && user->GetAccessFlags() == SYNC_REMOTE) return user;
        BedrockNextName(name);
    }
    return users->AddUser(name, "");
}

void AddSavedSelection(CDalDatabase* database, CVaultIdMap& ids, int kind) {
    if (!database) return;
    CVaultIdArray saved;
    if (!database->GetSavedSelection(kind, saved)) return;
    for (const CVaultId& id : saved) ids.Add(id);
}

void MakeNumberText(CString& text) {
    CString number;
    number.Format("%u", static_cast<unsigned>(CVaultId(TRUE).HashKey()));
    text += number;
}

// The input needs no terminator: at most LENGTH bytes are copied into a zeroed buffer one byte
// longer. The caller's out must have room for LENGTH + 1 bytes.
void IdTextFromBytes(const char* bytes, int count, char* out) {
    char key[CVaultId::LENGTH + 1] = {};
    if (bytes && count > 0) std::memcpy(key, bytes, static_cast<size_t>(std::min(count, int{CVaultId::LENGTH})));
    CVaultId id;
    id.SetKey(key);
    std::memcpy(out, id.GetText(), CVaultId::LENGTH + 1);
}

BOOL IsUserId(CDalDatabase* database, const CVaultId& id) {
    CDalUsers* users = database ? database->GetUsers() : nullptr;
    return users && users->GetUserById(id.GetText()) != nullptr;
}

int ForEachRecordOfKind(CDalDatabase* database, int kind, void* data, int (*callback)(void*, CDalRecord*)) {
    CKindListSet lists(database, kind);
    CDalRecordList* list = lists.GetCurrent();
    if (!list) return 0;
    (void)list->Refresh();
    return list->IterateRecords(data, callback);
}

// Numbers are taken as unsigned 32-bit, so -1 becomes 4294967295. For other item types the answer
// is 0 and out stays as it was.
int IdFromItem(const TaggedItem& item, CVaultId& out) {
    switch (item.type) {
        case ITEM_TEXT: {
            char text[CVaultId::LENGTH + 1];
            IdTextFromBytes(item.text, item.length, text);
            out.SetKey(text);
            return 1;
        }
        case ITEM_INT:
        case ITEM_STAMP: out.SetNumber(static_cast<uint32_t>(item.value)); return 1;
        default: return 0;
    }
}

// The caller's bytes are replaced only after a complete read. An empty file succeeds with an empty
// vector.
bool ReadWholeFile(const char* path, std::vector<BYTE>& bytes) {
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return false;
    std::vector<BYTE> read;
    BYTE chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) read.insert(read.end(), chunk, chunk + got);
    // A read of 0 bytes means either the end or an error; only ferror tells them apart, and it
    // must be asked before the file is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);  // read only: nothing to lose
    if (failed) return false;
    bytes.swap(read);
    return true;
}
