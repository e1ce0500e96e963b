// Reassigning records between users: a scan per table collects the records
// whose user fields name an old user, then each is changed (or deleted).
#include "exchange/record_reassigner.h"

#include "exchange/exchange_helpers.h"
#include "exchange/exchange_session.h"
#include "exchange/kind_sets.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/record_writers.h"
#include "strata/strata.h"

namespace {

// The tables in the order they are reassigned, with their user fields.
struct ReassignTable {
    int32_t kind;
    int32_t field;
    int32_t second;  // 0: none
};
// Run works through these rows in order. Change picks the fields again by kind instead of reading
// this table, so a new row also needs its kind there, or its records are scanned and then left as
// they are.
constexpr ReassignTable kTables[] = {
    {KIND_CONTACT, FLD_OWNER, 0},
    {KIND_GROUP, FLD_OWNER, 0},
    {KIND_HISTORY, FLD_OWNER, 0},
    {KIND_ACTIVITY, FLD_ACTIVITY_SCHEDULED_FOR, FLD_ACTIVITY_USER2},
};

// One more than the rows of kTables, because m_failed is indexed by KindIndex and not by row. The
// set of a kind without a row stays empty.
constexpr int kTableCount = 5;  // the failed sets, in KindIndex order

}  // namespace

// One reassignment with its resolved map. Each table is scanned into m_collected,
// ReassignCollected loads those ids one by one, and Change writes or deletes the record and puts a
// failure into m_failed. The object outlives Run so that a retry can use the same map without a
// new scan.
class CReassignRun {
public:
    CReassignRun(CDalDatabase* database, const CIdPairMap& map) : m_pDatabase(database) { Build(map); }

    // Also true when Build dropped every pair, for example for a map that holds only x to x.
    bool IsEmpty() const { return m_map.m_pMap->GetCount() == 0; }

    void Run() {
        // A cancel left from earlier work would otherwise stop the run after its first scan,
        // before any record is changed.
        ResetCancel();
        for (const ReassignTable& table : kTables) {
            ScanAndReassign(table);
            if (IsCancelled()) break;
        }
    }

    int GetPendingCount() const {
        int count = 0;
        for (const CVaultIdMap& failed : m_failed) count += failed.GetCount();
        return count;
    }

    int RetryPending() {
        CProgressScope scope(m_pDatabase);
        for (int index = 0; index < kTableCount; ++index) {
            m_collected.RemoveAll();
            POSITION pos = m_failed[index].GetStartPosition();
            while (pos) {
                CVaultId id;
                BYTE unused = 0;
                m_failed[index].GetNextAssoc(pos, id, unused);
                m_collected.Add(id);
            }
            // Emptied before the attempt, because Change adds the ids that fail again to this same
            // set.
            m_failed[index].RemoveAll();
            if (m_collected.GetCount() > 0) ReassignCollected(KindAtIndex(index));
        }
        m_collected.RemoveAll();
        return GetPendingCount() == 0 ? 1 : 0;
    }

    // Loads the contact whose own id is an old user id and hands it straight to Change, past the
    // check in ReassignCollected that keeps it. Change still goes by the owner field: contact x
    // owned by x, with x going to nobody, is deleted.
    void ReassignUserRecords() {
        POSITION pos = m_map.m_pMap->GetStartPosition();
        while (pos) {
            CVaultId oldId;
            CVaultId newId;
            m_map.m_pMap->GetNextAssoc(pos, oldId, newId);
            CContactRecord contact(m_pDatabase);
            if (contact.Init(oldId.GetText(), nullptr, nullptr) == 0) Change(contact, KIND_CONTACT);
        }
    }

private:
    // The host's map with its chains resolved and its cycles left out.
    void Build(const CIdPairMap& map) {
        POSITION pos = map.GetStartPosition();
        while (pos) {
            CVaultId oldId;
            CVaultId newId;
            map.GetNextAssoc(pos, oldId, newId);
            // A null old id names no user, and a pair onto itself changes nothing.
            if (oldId.IsNull() || oldId == newId) continue;
            CVaultIdMap passed;
            passed.Add(oldId);
            bool cycle = false;
            CVaultId next;
            // Follows the new id while it is itself an old one: x to y and y to z gives x to z. A
            // null id ends the walk, so a chain that leads to nobody ends there.
            while (!newId.IsNull() && map.Lookup(newId, next)) {
                // Looking only for the starting id would loop forever on x to y, y to z, z to y:
                // the walk comes back to y, not to x.
                if (passed.Contains(newId)) {
                    cycle = true;
                    break;
                }
                passed.Add(newId);
                newId = next;
            }
            if (cycle || newId == oldId) continue;
            // The stored new id is not an old id of the map, so one lookup is enough and a record
            // already changed does not map again.
            m_map.SetAt(oldId, newId);
        }
    }

    // Whether the record's field holds an old user id; its new id in out.
    bool Maps(CDalRecord& record, int field, CVaultId& out) const {
        CVaultId value;
        if (record.GetField(field, value) != 0 || value.IsNull()) return false;
        // True with a null out means that the user goes to nobody, so callers must test out as
        // well.
        return m_map.Lookup(value, out) != FALSE;
    }

    // Carries the state through the untyped pointer of the callback. It lives on the stack of
    // ScanAndReassign and is valid only during the iteration.
    struct ScanContext {
        CReassignRun* run;
        const ReassignTable* table;
        CBedrockProgress* progress;
        int seen;
    };

    static int Collect(void* data, CDalRecord* record) {
        auto* context = static_cast<ScanContext*>(data);
        (void)context->progress->SetPos(context->seen++);  // a cancel is looked at when the scan ends
        CVaultId unused;
        const ReassignTable& table = *context->table;
        // Either field is enough: an activity scheduled for w with x as second user is collected
        // when x is mapped. The id is only noted here, so no record changes while the list is
        // being iterated.
        if (context->run->Maps(*record, table.field, unused) ||
            (table.second != 0 && context->run->Maps(*record, table.second, unused)))
            context->run->m_collected.Add(record->GetRecordIdValue());
        return 1;
    }

    // Every record of the table is looked at; those that name an old user
    // are collected and then changed.
    void ScanAndReassign(const ReassignTable& table) {
        CProgressScope scope(m_pDatabase);
        CKindListSet lists(m_pDatabase, table.kind);
        CDalRecordList* list = lists.GetCurrent();
        if (!list) return;
        (void)list->Refresh();  // an empty selection has nothing to change
        // Only a count of exactly 0 ends the work. A negative count still scans, with a progress
        // range of 0.
        const int count = list->GetRecordCount(0);
        if (count == 0) return;
        CBedrockProgress progress;
        (void)progress.Create(0, count > 0 ? count : 0);
        CString text = LoadModuleString(IDS_EXCHANGE_SCANNING);
        (void)BedrockSubstitute(text, "$r", CDalText::GetTableName(table.kind, TRUE));
        progress.SetText(text);
        ScanContext context{this, &table, &progress, 0};
        m_collected.RemoveAll();
        (void)list->IterateRecords(&context, &Collect);
        progress.Destroy();
        // The set may be incomplete after a cancel, so nothing of this table is changed.
        if (IsCancelled()) return;
        ReassignCollected(table.kind);
        m_collected.RemoveAll();
    }

    // Shared by the scan and the retry, which both fill m_collected first. One record object
    // serves all ids and is loaded anew by each Init.
    void ReassignCollected(int kind) {
        CKindRecordSet records(m_pDatabase, kind);
        CDalRecord* record = records.Select(kind);
        if (!record) return;
        CBedrockProgress progress;
        (void)progress.Create(0, m_collected.GetCount());
        CString text = LoadModuleString(IDS_EXCHANGE_REASSIGNING);
        (void)BedrockSubstitute(text, "$r", CDalText::GetTableName(kind, TRUE));
        progress.SetText(text);
        int counter = 0;
        POSITION pos = m_collected.GetStartPosition();
        while (pos) {
            CVaultId id;
            BYTE unused = 0;
            m_collected.GetNextAssoc(pos, id, unused);
            // Stopping here does not undo the records already changed.
            if (!progress.SetPos(counter++)) break;
            CVaultId target;
            // A user's own contact going to nobody stays (only
            // ReassignUserRecords takes it).
            if (kind == KIND_CONTACT && m_map.Lookup(id, target) && target.IsNull()) continue;
            if (record->Init(id.GetText(), nullptr, nullptr) == 0)
                Change(*record, kind);  // a record gone needs nothing
        }
        progress.Destroy();
    }

    // Changes one loaded record. The edit is opened by the first write, so a record without a
    // mapped user is neither edited nor saved.
    void Change(CDalRecord& record, int kind) {
        bool editing = false;
        CVaultIdMap& failed = m_failed[KindIndex(kind)];
        const CVaultId id = record.GetRecordIdValue();
        const int field = kind == KIND_ACTIVITY ? FLD_ACTIVITY_SCHEDULED_FOR
                          : kind == KIND_CONTACT || kind == KIND_GROUP || kind == KIND_HISTORY ? FLD_OWNER
                                                                                               : 0;
        if (field == 0) return;
        // Answers false both when the edit cannot be opened and when the field is refused. Only in
        // the second case is editing set, which tells the caller whether there is an edit to drop.
        auto write = [&](int which, const CVaultId& value) {
            if (!editing) {
                if (record.Edit() != 0) {
                    failed.Add(id);
                    return false;
                }
                editing = true;
            }
            return record.SetField(which, value) == 0;
        };
        CVaultId newId;
        if (Maps(record, field, newId)) {
            // Nobody as first user deletes the whole record, even an activity whose second user
            // would remain.
            if (newId.IsNull()) {
                if (record.Delete() != 0) failed.Add(id);
                return;
            }
            if (!write(field, newId)) {
                if (editing) (void)record.EndEdit(FALSE);  // nothing of the record is kept
                failed.Add(id);
                return;
            }
        }
        if (kind == KIND_ACTIVITY && Maps(record, FLD_ACTIVITY_USER2, newId)) {
            // A second user going to nobody is replaced by the first: scheduled for w with second
            // user x becomes w and w.
            if (newId.IsNull()) (void)record.GetField(FLD_ACTIVITY_SCHEDULED_FOR, newId);
            if (!write(FLD_ACTIVITY_USER2, newId)) {
                if (editing) (void)record.EndEdit(FALSE);  // nothing of the record is kept
                failed.Add(id);
                return;
            }
        }
        // A save that fails keeps the old user: the record is tried again.
        if (editing && record.EndEdit(TRUE) != 0) failed.Add(id);
    }

    CDalDatabase* m_pDatabase;
    // Old id to final id; a null final id stands for nobody.
    CIdTranslationMap m_map;
    // Work set for one table at a time, refilled by each scan and each retry.
    CVaultIdMap m_collected;
    CVaultIdMap m_failed[kTableCount];
};

CRecordReassigner::CRecordReassigner(CDalDatabase* database) : m_pDatabase(database) {}

CRecordReassigner::~CRecordReassigner() = default;

// Drops the previous run and its pending records first. The new run is kept afterwards, so that
// RetryPending and ReassignUserRecords work with its map.
void CRecordReassigner::Reassign(const CIdPairMap& map) {
    m_pRun.reset();
    if (!m_pDatabase) return;
    auto run = std::make_unique<CReassignRun>(m_pDatabase, map);
    if (run->IsEmpty()) return;
    m_pRun = std::move(run);
    // Messages are off only during Run, and the caller's setting is put back after it. The later
    // calls on the run leave the setting alone.
    const BOOL messages = m_pDatabase->MessagesEnabled();
    (void)m_pDatabase->EnableMessages(FALSE);  // answers whether there is a host, nothing to act on
    m_pRun->Run();
    (void)m_pDatabase->EnableMessages(messages);
}

void CRecordReassigner::Reassign(const CVaultId& oldId, const CVaultId& newId) {
    CIdPairMap map;
    map.SetAt(oldId, newId);
    Reassign(map);
}

// The run ends with the local object, so the caller learns nothing of pending records and cannot
// retry them.
void CRecordReassigner::ReassignOnce(CDalDatabase* database, const CIdPairMap& map) {
    CRecordReassigner reassigner(database);
    reassigner.Reassign(map);
}

void CRecordReassigner::ReassignOnce(CDalDatabase* database, const CVaultId& oldId, const CVaultId& newId) {
    CRecordReassigner reassigner(database);
    reassigner.Reassign(oldId, newId);
}

int CRecordReassigner::GetPendingCount() const { return m_pRun ? m_pRun->GetPendingCount() : 0; }

// Answers 1 when nothing is pending, which includes having no run.
int CRecordReassigner::RetryPending() { return m_pRun ? m_pRun->RetryPending() : 1; }

// Does nothing unless a Reassign with a usable map came before.
void CRecordReassigner::ReassignUserRecords() {
    if (m_pRun) m_pRun->ReassignUserRecords();
}
