/*
 * Walks contacts, groups, activities, histories and emails of a database and hands those that pass
 * the options and time bounds to a CRecordTarget. CChangeScanner is a thin handle on a State that
 * its copies share; the State does the filtering, remembers what went out and drives the progress
 * dialogs. A step answers 0 to end the walk it is called from and 1 to go on, also for a record it
 * skipped. Activities met under a contact and shared histories may be put off, and they go out
 * only when FlushPending is called.
 */
#include "exchange/change_scanner.h"

#include <memory>

#include "exchange/change_collector.h"
#include "exchange/id_maps.h"
#include "exchange/item_records.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/record_writers.h"
#include "strata/strata.h"

namespace {

// The position of a value is its SCAN_ option index, so a new option needs its default at the
// matching place.
constexpr int kDefaultOptions[SCAN_OPTION_COUNT] = {1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0};
// The log's table code of the relation entries.
constexpr int kRelationTable = 6;

// Guards the since and until arrays, which have one slot for each of these five kinds.
bool IsKnownKind(int kind) {
    return kind == KIND_CONTACT || kind == KIND_ACTIVITY || kind == KIND_HISTORY || kind == KIND_EMAIL ||
           kind == KIND_GROUP;
}

CString Titled(const CString& pattern, int kind) {
    CString text(pattern);
    (void)BedrockSubstitute(text, "$r", CDalText::GetTableName(kind, TRUE));
    return text;
}

// Walks a list's selection from the first record to the last; each answers
// whether to go on.
template <class TRecord, class F>
void WalkList(CDalRecordList& list, F&& each) {
    // Without a cursor nothing is visited. A record of another type than TRecord is passed over
    // and does not end the walk, and the cursor is released after an early stop as well.
    CDalCursor* cursor = list.MakeCursor(1, 0, 100, 1, FALSE);
    if (!cursor) return;
    if (cursor->First() == 0) {
        do {
            auto* record = dynamic_cast<TRecord*>((*cursor)[0]);
            if (record && !each(*record)) break;
        } while (cursor->Move(1) > 0);
    }
    (void)list.ReleaseCursor(cursor);
}

// A related list of a record, selected; null when it cannot be made.
std::unique_ptr<CDalRecordList> Related(CDalRecord& record, int kind) {
    std::unique_ptr<CDalRecordList> list(record.CreateRelatedList(kind));
    if (list && list->Refresh() < 0) list.reset();
    return list;
}

// The number of records the list selected; 0 when the driver cannot say.
int CountOf(CDalRecordList& list) {
    const int count = list.GetRecordCount(0);
    return count > 0 ? count : 0;
}

// The percentage of an activity walk after steps of total.
int Percent(int steps, int total) {
    // total must be above 0. Below 1,048,576 steps the result is exact: 30 of 120 gives 25. Beyond
    // that total is divided first, so 2,000,000 of 4,000,000 becomes 2,000,000 / 40,000 = 50.
    if (steps < (1 << 20)) return static_cast<int>(static_cast<int64_t>(steps) * 100 / total);
    return total < 100 ? 100 : steps / (total / 100);
}

}  // namespace

// Everything that outlasts a single call: options, limits, the ids already handled and the work
// put off. The database and the target are plain pointers that the State does not delete, so both
// must outlive it.
struct CChangeScanner::State {
    State(CDalDatabase& db, CRecordTarget* t) : database(&db), target(t) {
        for (int i = 0; i < SCAN_OPTION_COUNT; ++i) options[i] = kDefaultOptions[i];
    }

    // --- the steps
    int Filter(CDalRecord& record, int kind);
    // primary sends the contact itself and its related records. link adds it to the group or
    // activity being sent, and linkKind says to which of the two.
    int Contact(CContactRecord& record, int primary, int link, int linkKind);
    int Activity(CActivityRecord& record, int primary);
    int Group(CGroupRecord& record, int primary);
    int History(CHistoryRecord& record);
    int Email(CEmailRecord& record);
    void Defer(CActivityRecord& record);
    int LinkedActivity(CActivityRecord& record);
    void Owners(CDalRecord& record, int kind);
    void Owner(const CVaultId& owner);
    int Flush();

    // --- walks
    int ContactList(CContactList& list);
    int GroupList(CGroupList& list, int primary);
    int ActivityList(CActivityList& list, int primary);
    // Collects the list's ids under a "Scanning" dialog; false on a cancel.
    bool CollectIds(CDalRecordList& list, int kind, CVaultIdSequence& ids);
    void PrepareTableList(CDalRecordList& list);
    // Steps the open dialog; a cancel there sets the cancel word.
    void StepProgress();
    // The walks of a contact's or group's related records, with the
    // countdown of that walk; the countdown of an outer walk comes back.
    void Histories(CDalRecord& owner);
    void ContactRelated(CContactRecord& record);
    const CVaultId& OwnUserId();
    bool Sinceable(int kind) const;
    // The processing dialog's title for the kind.
    CString ProcessingTitle(int kind) const {
        return Titled(progressText.IsEmpty() ? LoadModuleString(IDS_EXCHANGE_PROCESSING) : progressText, kind);
    }

    CDalDatabase* database;
    CRecordTarget* target;
    int32_t options[SCAN_OPTION_COUNT];
    // Filled and consulted only while SCAN_ONCE is on. Nothing empties them, so they hold for the
    // life of the State.
    CVaultIdMap sentContacts, sentGroups, sentActivities;
    // Owners already dealt with, including those whose contact record could not be loaded.
    CVaultIdMap userRecords;
    CVaultIdMap pendingActivities, pendingHistories;
    int32_t pending = 0;
    // The primary value of the outermost list call, which nested list calls use in place of their
    // own.
    int32_t primaryInLists = 0;
    int32_t depth = 0;
    // Both limits apply per walk, and a negative value means no limit.
    int32_t historyLimit = -1;
    int32_t activityLimit = -1;
    // Records the current walk may still take: -1 is unlimited and 0 ends the walk.
    int32_t countdown = -1;
    // Inclusive time bounds, indexed by KindIndex. 0 means no bound.
    uint32_t since[5] = {};
    uint32_t until[5] = {};
    // Set by the first primary contact and kept. From then on groups and activities sent as
    // non-primary walk their contacts too.
    int32_t contactContext = 0;
    int32_t recordCount = 0;
    int32_t stepCount = 0;
    CBedrockProgress* progress = nullptr;
    // Tells StepProgress how to move the dialog. In mode 1 Contact steps it once per contact; in
    // mode 2 ActivityList moves it by percentage, using recordCount and stepCount.
    int32_t progressMode = 0;
    CString progressText;
    // The contact whose activities are being walked; LinkedActivity adds it to each one it sends.
    CVaultId currentContact;
    CVaultId ownUser;
    bool ownUserKnown = false;
};

// ------------------------------------------------------------------ the filter

const CVaultId& CChangeScanner::State::OwnUserId() {
    // The flag, and not the id, tells whether the lookup was done, so a database without a current
    // user is asked only once.
    if (!ownUserKnown) {
        if (CDalUser* user = database->GetCurrentUser()) ownUser = user->GetUniqueId();
        ownUserKnown = true;
    }
    return ownUser;
}

// Answers 1 when the record may go out. The access check covers contacts, groups and activities
// only; histories and emails pass it whatever their access.
int CChangeScanner::State::Filter(CDalRecord& record, int kind) {
    if (!options[SCAN_PRIVATE] && (kind == KIND_CONTACT || kind == KIND_GROUP || kind == KIND_ACTIVITY) &&
        record.GetField(FLD_ACCESS) != ACCESS_PUBLIC)
        return 0;
    if (options[SCAN_OWN_ACTIVITIES] && kind == KIND_ACTIVITY) {
        CVaultId scheduled;
        (void)record.GetField(FLD_ACTIVITY_SCHEDULED_FOR, scheduled);
        if (!(scheduled == OwnUserId())) return 0;
    }
    const int index = KindIndex(kind);
    if (since[index] || until[index]) {
        const uint32_t edited = record.GetEditStamp().GetValue();
        const uint32_t stored = record.GetStamp4().GetValue();
        // The later of the two stamps counts. Edited at 100 and stored at 120, a record passes a
        // since of 110 and an until of 120, but not an until of 119.
        const uint32_t time = edited > stored ? edited : stored;
        if (since[index] && time < since[index]) return 0;
        if (until[index] && time > until[index]) return 0;
    }
    return 1;
}

// ------------------------------------------------------------------ owners

void CChangeScanner::State::Owner(const CVaultId& owner) {
    if (owner.IsNull() || userRecords.Contains(owner)) return;
    // Noted before the load, so an owner that cannot be loaded is not tried again for each of its
    // records.
    userRecords.Add(owner);
    // A contact already recorded as sent is not put a second time as a user record.
    if (sentContacts.Contains(owner)) return;
    CContactRecord contact(database);
    if (contact.Init(owner.GetText()) == 0) (void)target->PutUserRecord(contact);
}

void CChangeScanner::State::Owners(CDalRecord& record, int kind) {
    CVaultId owner;
    // An activity has two users to look after, where the other kinds have a single owner field.
    if (kind == KIND_ACTIVITY) {
        (void)record.GetField(FLD_ACTIVITY_SCHEDULED_FOR, owner);
        Owner(owner);
        CVaultId second;
        (void)record.GetField(FLD_ACTIVITY_USER2, second);
        Owner(second);
        return;
    }
    (void)record.GetField(FLD_OWNER, owner);
    // A contact that owns itself is the record being handled, so it is marked as done without a
    // separate user record.
    if (kind == KIND_CONTACT && !owner.IsNull() && owner == record.GetRecordIdValue()) {
        userRecords.Add(owner);
        return;
    }
    Owner(owner);
}

// ------------------------------------------------------------------ progress

void CChangeScanner::State::StepProgress() {
    if (!progress || !progress->IsShown()) return;
    ++stepCount;
    BOOL going = TRUE;
    if (progressMode == 2) {
        // An empty or unknown count would make Percent divide by zero.
        if (recordCount <= 0) return;
        going = progress->SetPos(Percent(stepCount, recordCount));
    } else {
        going = progress->Step();
    }
    // A cancel in the dialog only sets the cancel word. The walks end when their next step asks
    // IsCancelled.
    if (!going) CancelTransfer();
}

// ------------------------------------------------------------------ records

int CChangeScanner::State::Contact(CContactRecord& record, int primary, int link, int linkKind) {
    // Returns 0 on a cancel or when the target refuses the record or the link.
    if (IsCancelled()) return 0;
    if (!target) return 1;
    if (primary) contactContext = 1;
    if (progressMode == 1) StepProgress();
    if (!Filter(record, KIND_CONTACT)) return 1;
    const CVaultId id = record.GetRecordIdValue();
    bool sentBefore = false;
    if (options[SCAN_ONCE]) {
        if (sentContacts.Contains(id)) {
            sentBefore = true;
            // A repeated contact has nothing more to send by itself, but as a member of another
            // group or activity it still needs its link.
            if (!link) return 1;
        } else {
            sentContacts.Add(id);
        }
    }
    if (options[SCAN_OWNERS]) Owners(record, KIND_CONTACT);
    if (primary && !target->PutRecord(record)) return 0;
    // With SCAN_ONCE on, a non-primary call links just those contacts whose id was recorded before
    // this call. With it off, each requested link goes out.
    if (link && (primary || sentBefore || !options[SCAN_ONCE])) {
        const int answer = linkKind == KIND_GROUP ? target->AddGroupMember(id) : target->AddActivityContact(id);
        if (!answer) return 0;
    }
    // Related records follow the contact, and a repeated contact does not send them again.
    if (primary && !sentBefore) ContactRelated(record);
    return 1;
}

void CChangeScanner::State::Histories(CDalRecord& owner) {
    // This walk can run inside another one that is counting down, so the outer count is put back
    // at the end. With a limit of 3, the fourth history that History sees ends the walk.
    const int32_t outer = countdown;
    countdown = historyLimit >= 0 ? historyLimit : -1;
    if (auto list = Related(owner, KIND_HISTORY))
        WalkList<CHistoryRecord>(*list, [&](CHistoryRecord& history) { return History(history) != 0; });
    countdown = outer;
}

void CChangeScanner::State::ContactRelated(CContactRecord& record) {
    if (options[SCAN_HISTORIES] && target->WantsKind(KIND_HISTORY)) Histories(record);
    if (options[SCAN_EMAILS] && target->WantsKind(KIND_EMAIL)) {
        if (auto list = Related(record, KIND_EMAIL))
            WalkList<CEmailRecord>(*list, [&](CEmailRecord& email) { return Email(email) != 0; });
    }
    if (options[SCAN_ACTIVITIES]) {
        const int32_t outer = countdown;
        countdown = activityLimit >= 0 ? activityLimit : -1;
        if (auto list = Related(record, KIND_ACTIVITY)) {
            // There are two ways to send the activities. Linked ones go out at once with this
            // contact alone; the others wait for Flush, which sends them through Activity together
            // with their contacts.
            if (options[SCAN_LINKED_ACTIVITIES]) {
                // Must be set before the walk, because LinkedActivity reads it.
                currentContact = record.GetRecordIdValue();
                WalkList<CActivityRecord>(*list,
                                          [&](CActivityRecord& activity) { return LinkedActivity(activity) != 0; });
            } else {
                WalkList<CActivityRecord>(*list, [&](CActivityRecord& activity) {
                    Defer(activity);
                    return true;
                });
            }
        }
        countdown = outer;
    }
    if (options[SCAN_REMOVED_LINKS]) {
        CChangeCollector links;
        (void)links.Load(database->GetChangeLog(), kRelationTable, record.GetRecordIdValue().GetText());
        const CIdLinkMap& map = links.GetLinks();
        for (POSITION pos = map.GetStartPosition(); pos;) {
            CVaultId linked;
            CIdLinkChange change;
            map.GetNextAssoc(pos, linked, change);
            // Only links whose latest change is a removal are reported: linked at 7 and unlinked
            // at 9 goes out, the reverse does not.
            if (!change.added) (void)target->PutUnlink(linked.GetText());
        }
    }
}

int CChangeScanner::State::Activity(CActivityRecord& record, int primary) {
    if (!target) return 1;
    if (!Filter(record, KIND_ACTIVITY)) return 1;
    if (options[SCAN_ONCE]) {
        const CVaultId id = record.GetRecordIdValue();
        if (sentActivities.Contains(id)) return 1;
        sentActivities.Add(id);
    }
    if (options[SCAN_OWNERS]) Owners(record, KIND_ACTIVITY);
    if (!target->PutRecord(record)) return 0;
    if (primary || contactContext) {
        // The activity has to be put first, because Contact is called with link 1 and adds each
        // contact to it. With primary set the contacts are sent in full as well.
        if (auto list = Related(record, KIND_CONTACT))
            WalkList<CContactRecord>(
                *list, [&](CContactRecord& contact) { return Contact(contact, primary, 1, KIND_ACTIVITY) != 0; });
    }
    return 1;
}

int CChangeScanner::State::Group(CGroupRecord& record, int primary) {
    if (IsCancelled()) return 0;
    if (!target) return 1;
    if (!Filter(record, KIND_GROUP)) return 1;
    if (options[SCAN_ONCE]) {
        const CVaultId id = record.GetRecordIdValue();
        if (sentGroups.Contains(id)) return 1;
        sentGroups.Add(id);
    }
    if (options[SCAN_OWNERS]) Owners(record, KIND_GROUP);
    if (!target->PutRecord(record)) return 0;
    // The group's own histories go out before its members, whose walks change the countdown only
    // for their own time.
    if (options[SCAN_HISTORIES] && target->WantsKind(KIND_HISTORY)) Histories(record);
    if (primary || contactContext) {
        if (auto list = Related(record, KIND_CONTACT))
            WalkList<CContactRecord>(
                *list, [&](CContactRecord& contact) { return Contact(contact, primary, 1, KIND_GROUP) != 0; });
    }
    return 1;
}

int CChangeScanner::State::History(CHistoryRecord& record) {
    if (IsCancelled()) return 0;
    if (!target) return 1;
    if (countdown == 0) return 0;
    if (!Filter(record, KIND_HISTORY)) return 1;
    // Counted after the filter, so a history that is filtered out does not use up the limit.
    // ActivityList and LinkedActivity count before it.
    if (countdown > 0) --countdown;
    if (options[SCAN_OWNERS]) Owners(record, KIND_HISTORY);
    // A history with both ids set is put off, keyed by its id, so that meeting it again under
    // another record does not send it twice. Its owners are handled here because Flush does not do
    // so.
    if (options[SCAN_DEFER_SHARED_HISTORIES] && !record.GetField29().IsNull() && !record.GetField30().IsNull()) {
        pendingHistories.Add(record.GetRecordIdValue());
        pending = 1;
        return 1;
    }
    return target->PutRecord(record);
}

int CChangeScanner::State::Email(CEmailRecord& record) {
    if (IsCancelled()) return 0;
    if (!target) return 1;
    if (!Filter(record, KIND_EMAIL)) return 1;
    return target->PutRecord(record);
}

// Only the cleared check happens now. Filter and the owners follow when Flush hands the activity
// to Activity.
void CChangeScanner::State::Defer(CActivityRecord& record) {
    if (options[SCAN_SKIP_CLEARED] && record.GetField(FLD_ACTIVITY_CLEARED)) return;
    pendingActivities.Add(record.GetRecordIdValue());
    pending = 1;
}

// Needs a target, which Contact has checked before it starts the walk. SCAN_ONCE is not consulted,
// so an activity shared by two contacts goes out under each of them. Cleared activities do not use
// up the limit, filtered ones do.
int CChangeScanner::State::LinkedActivity(CActivityRecord& record) {
    if (IsCancelled()) return 0;
    if (options[SCAN_SKIP_CLEARED] && record.GetField(FLD_ACTIVITY_CLEARED)) return 1;
    if (countdown == 0) return 0;
    if (countdown > 0) --countdown;
    if (!Filter(record, KIND_ACTIVITY)) return 1;
    if (options[SCAN_OWNERS]) Owners(record, KIND_ACTIVITY);
    if (!target->PutRecord(record)) return 0;
    return target->AddActivityContact(currentContact);
}

int CChangeScanner::State::Flush() {
    if (!pending) return 1;
    pending = 0;
    {
        CActivityRecord activity(database);
        for (POSITION pos = pendingActivities.GetStartPosition(); pos && !IsCancelled();) {
            CVaultId id;
            BYTE unused;
            pendingActivities.GetNextAssoc(pos, id, unused);
            // The 0 matters: a primary call would send the contacts' related records, and those
            // would put new ids into the map being walked here.
            if (activity.Init(id.GetText(), nullptr, nullptr) == 0) (void)Activity(activity, 0);
        }
        // Emptied after a cancel as well, so a later Flush does not resume the old work.
        pendingActivities.RemoveAll();
    }
    if (target) {
        CHistoryRecord history(database);
        for (POSITION pos = pendingHistories.GetStartPosition(); pos && !IsCancelled();) {
            CVaultId id;
            BYTE unused;
            pendingHistories.GetNextAssoc(pos, id, unused);
            // A history that no longer loads is skipped, while a refusal by the target ends the
            // loop.
            if (history.Init(id.GetText(), nullptr, nullptr) == 0 && !target->PutRecord(history)) break;
        }
    }
    pendingHistories.RemoveAll();
    return 1;
}

// ------------------------------------------------------------------ walks

bool CChangeScanner::State::CollectIds(CDalRecordList& list, int kind, CVaultIdSequence& ids) {
    // The ids are gathered before anything is sent, which also gives the processing dialog its
    // exact range. Whether the dialog can be shown does not affect the result.
    CBedrockProgress dialog;
    const bool shown = dialog.Create(0, CountOf(list)) != 0;
    if (shown) dialog.SetText(Titled(LoadModuleString(IDS_EXCHANGE_SCANNING), kind));
    bool going = true;
    WalkList<CDalRecord>(list, [&](CDalRecord& record) {
        ids.Add(record.GetRecordIdValue());
        if (shown && !dialog.Step()) {
            CancelTransfer();
            going = false;
        }
        return going;
    });
    // Asks again, because a cancel may come from elsewhere when no dialog is shown.
    return going && !IsCancelled();
}

// Answers 1 even after a cancel, so callers must ask IsCancelled if they need to know.
int CChangeScanner::State::ContactList(CContactList& list) {
    CProgressScope scope(database);
    CVaultIdSequence ids;
    if (!CollectIds(list, KIND_CONTACT, ids)) return 1;
    CBedrockProgress dialog;
    CBedrockProgress* outer = progress;
    const int32_t outerMode = progressMode;
    if (dialog.Create(0, static_cast<int>(ids.GetCount()))) {
        dialog.SetText(ProcessingTitle(KIND_CONTACT));
        progress = &dialog;
        // Hands the stepping to Contact, so the loop below does not step the dialog itself.
        progressMode = 1;
    }
    CContactRecord contact(database);
    for (const CVaultId& id : ids.InWalkOrder()) {
        // A contact that cannot be loaded any more since the ids were collected is passed over.
        if (contact.Init(id.GetText()) != 0) continue;
        if (!Contact(contact, 1, 0, 0)) break;
    }
    // progress points to the local dialog, so it has to be put back before this function returns.
    progress = outer;
    progressMode = outerMode;
    return 1;
}

int CChangeScanner::State::GroupList(CGroupList& list, int primary) {
    CProgressScope scope(database);
    // Nested list calls keep the outermost call's values, which come back
    // when it returns.
    const bool outermost = depth++ == 0;
    const int32_t savedOnce = options[SCAN_ONCE];
    const int32_t savedPrimary = primaryInLists;
    if (outermost) primaryInLists = primary;
    CVaultIdSequence ids;
    if (CollectIds(list, KIND_GROUP, ids)) {
        CBedrockProgress dialog;
        const bool shown = dialog.Create(0, static_cast<int>(ids.GetCount())) != 0;
        if (shown) dialog.SetText(ProcessingTitle(KIND_GROUP));
        CGroupRecord group(database);
        for (const CVaultId& id : ids.InWalkOrder()) {
            // This dialog is stepped here and not through progress, so it counts groups and not
            // their members.
            if (shown && !dialog.Step()) {
                CancelTransfer();
                break;
            }
            if (group.Init(id.GetText(), nullptr, nullptr) != 0) continue;
            if (!Group(group, primaryInLists)) break;
        }
    }
    --depth;
    if (outermost) {
        options[SCAN_ONCE] = savedOnce;
        primaryInLists = savedPrimary;
    }
    return 1;
}

int CChangeScanner::State::ActivityList(CActivityList& list, int primary) {
    CProgressScope scope(database);
    // Nested list calls keep the outermost call's values, which come back
    // when it returns.
    const bool outermost = depth++ == 0;
    const int32_t savedOnce = options[SCAN_ONCE];
    const int32_t savedPrimary = primaryInLists;
    if (outermost) primaryInLists = primary;
    CBedrockProgress dialog;
    CBedrockProgress* outer = progress;
    const int32_t outerMode = progressMode, outerCount = recordCount, outerSteps = stepCount;
    // A dialog already on display is kept together with its mode. Otherwise a new one runs from 0
    // to 100, because StepProgress gives it a percentage of recordCount.
    if (!progress || !progress->IsShown()) {
        if (dialog.Create(0, 100)) {
            dialog.SetText(ProcessingTitle(KIND_ACTIVITY));
            progress = &dialog;
        }
        progressMode = 2;
        recordCount = CountOf(list);
        stepCount = 0;
    }
    const int32_t outerCountdown = countdown;
    countdown = activityLimit >= 0 ? activityLimit : -1;
    WalkList<CActivityRecord>(list, [&](CActivityRecord& activity) {
        if (IsCancelled()) return false;
        // Checked before the countdown, so cleared activities take nothing from the limit. They do
        // not move the dialog either.
        if (options[SCAN_SKIP_CLEARED] && activity.GetField(FLD_ACTIVITY_CLEARED)) return true;
        if (countdown == 0) return false;
        if (countdown > 0) --countdown;
        if (progressMode == 2) StepProgress();
        return Activity(activity, primaryInLists) != 0;
    });
    // All values of the outer walk come back here, among them the pointer that may refer to the
    // local dialog.
    countdown = outerCountdown;
    progress = outer;
    progressMode = outerMode;
    recordCount = outerCount;
    stepCount = outerSteps;
    --depth;
    if (outermost) {
        options[SCAN_ONCE] = savedOnce;
        primaryInLists = savedPrimary;
    }
    return 1;
}

void CChangeScanner::State::PrepareTableList(CDalRecordList& list) {
    CVaultCriteria& criteria = list.GetCriteria();
    // Private records come into the list only when both options are on; in all other cases the
    // filter flag is set. The flags must be settled before SelectAll makes the selection.
    const bool unrestricted = options[SCAN_PRIVATE] && options[SCAN_UNRESTRICTED_LISTS];
    criteria.SetFlags(unrestricted ? (criteria.GetFlags() & ~uint32_t{CRITERIA_PRIVATE_FILTER})
                                   : (criteria.GetFlags() | CRITERIA_PRIVATE_FILTER));
    (void)list.SelectAll();
}

// ------------------------------------------------------------------ the handle

CChangeScanner::CChangeScanner(CDalDatabase& database) : CChangeScanner(database, nullptr) {}

// Copies of the scanner share this State, so an option set or a record sent through one copy shows
// in the others.
CChangeScanner::CChangeScanner(CDalDatabase& database, CRecordTarget* target)
    : m_pState(std::make_shared<State>(database, target)) {}

CChangeScanner::CChangeScanner(const CChangeScanner& other) = default;

CChangeScanner& CChangeScanner::operator=(const CChangeScanner& other) = default;

CChangeScanner::~CChangeScanner() = default;

void CChangeScanner::SetTarget(CRecordTarget* target) { m_pState->target = target; }

// An index out of range is ignored here, and GetOption answers 0 for it.
void CChangeScanner::SetOption(int index, int value) {
    if (index >= 0 && index < SCAN_OPTION_COUNT) m_pState->options[index] = value;
}

int CChangeScanner::GetOption(int index) const {
    return index >= 0 && index < SCAN_OPTION_COUNT ? m_pState->options[index] : 0;
}

// Null or an empty text brings back the module's own title, which ProcessingTitle falls back on.
void CChangeScanner::SetProgressText(const char* text) { m_pState->progressText = text ? text : ""; }

// A limit of 0 sends no histories of a contact or group, and a negative one sends them all.
void CChangeScanner::SetHistoryLimit(int count) { m_pState->historyLimit = count; }

void CChangeScanner::SetActivityLimit(int count) { m_pState->activityLimit = count; }

// An unknown kind is dropped before KindIndex can be used as an array index. A stamp of 0 removes
// the bound.
void CChangeScanner::SetSince(int kind, uint32_t stamp) {
    if (IsKnownKind(kind)) m_pState->since[KindIndex(kind)] = stamp;
}

void CChangeScanner::SetUntil(int kind, uint32_t stamp) {
    if (IsKnownKind(kind)) m_pState->until[KindIndex(kind)] = stamp;
}

// The table scans hold the progress scope from the selection on, so that the
// driver's own search progress stays off the host's display too.
int CChangeScanner::ScanContacts() {
    CProgressScope scope(m_pState->database);
    // The scan sends contacts whether or not an earlier call recorded them. The option is not put
    // back afterwards.
    m_pState->options[SCAN_ONCE] = 0;
    CContactList list(m_pState->database, FALSE, TRUE, 1, 1, 100);
    m_pState->PrepareTableList(list);
    return SendContactList(list);
}

int CChangeScanner::ScanGroups(int primary) {
    CProgressScope scope(m_pState->database);
    m_pState->options[SCAN_ONCE] = 0;
    CGroupList list(m_pState->database, FALSE, TRUE, 1, 1, 100);
    m_pState->PrepareTableList(list);
    return SendGroupList(list, primary);
}

// Unlike the contact and group scans this one leaves SCAN_ONCE as it finds it.
int CChangeScanner::ScanActivities(int primary) {
    CProgressScope scope(m_pState->database);
    CActivityList list(m_pState->database, 1, 1, 100);
    m_pState->PrepareTableList(list);
    return SendActivityList(list, primary);
}

int CChangeScanner::ScanHistories() {
    State& s = *m_pState;
    CProgressScope scope(s.database);
    const int32_t deferShared = s.options[SCAN_DEFER_SHARED_HISTORIES];
    // The table walk meets each history by itself and not once per contact, so there is no reason
    // to put shared ones off. The option comes back after the walk.
    s.options[SCAN_DEFER_SHARED_HISTORIES] = 0;
    CHistoryList list(s.database, 1, 1, 100);
    s.PrepareTableList(list);
    WalkList<CHistoryRecord>(list, [&](CHistoryRecord& history) { return s.History(history) != 0; });
    s.options[SCAN_DEFER_SHARED_HISTORIES] = deferShared;
    return 1;
}

int CChangeScanner::ScanEmails() {
    State& s = *m_pState;
    if (!s.target) return 1;
    CProgressScope scope(s.database);
    CEmailList list(s.database, 1, 1, 100);
    s.PrepareTableList(list);
    WalkList<CEmailRecord>(list, [&](CEmailRecord& email) { return s.Email(email) != 0; });
    return 1;
}

// Groups and activities go as non-primary, so their contacts are at most linked and not sent in
// full. An unknown kind answers 0.
int CChangeScanner::ScanKind(int kind) {
    switch (kind) {
        case KIND_CONTACT: return ScanContacts();
        case KIND_ACTIVITY: return ScanActivities(0);
        case KIND_HISTORY: return ScanHistories();
        case KIND_EMAIL: return ScanEmails();
        case KIND_GROUP: return ScanGroups(0);
        default: return 0;
    }
}

int CChangeScanner::ScanAll() {
    State& s = *m_pState;
    s.options[SCAN_ONCE] = 0;
    const int32_t activities = s.options[SCAN_ACTIVITIES];
    // Contacts would otherwise put off their activities, although the activity table is scanned as
    // a whole further down.
    s.options[SCAN_ACTIVITIES] = 0;
    // Contacts come first for a reason: they set contactContext, without which the non-primary
    // groups and activities would go out without their contacts.
    int answer = ScanContacts();
    if (answer) answer = ScanGroups(0);
    s.options[SCAN_ACTIVITIES] = activities;
    if (answer && activities) answer = ScanActivities(0);
    return answer;
}

int CChangeScanner::ScanUserRecords() {
    State& s = *m_pState;
    if (!s.target) return 1;
    CDalUsers* users = s.database->GetUsers();
    if (!users) return 1;
    CDalObList3 list;
    (void)users->GetUserList(list, SYNC_ALL, FALSE);
    CContactRecord contact(s.database);
    for (int i = 0; i < list.GetSize(); ++i) {
        const CVaultId id = list[i]->GetUniqueId();
        // Users without an id or without a loadable contact record are left out. The owners noted
        // in userRecords are not consulted.
        if (!id.IsNull() && contact.Init(id.GetText()) == 0) (void)s.target->PutUserRecord(contact);
    }
    return 1;
}

int CChangeScanner::SendContact(CContactRecord& record) { return m_pState->Contact(record, 1, 0, 0); }

// An id that cannot be loaded answers 1, the same as a skipped record.
int CChangeScanner::SendContactById(const CVaultId& id) {
    CContactRecord record(m_pState->database);
    return record.Init(id.GetText()) == 0 ? SendContact(record) : 1;
}

int CChangeScanner::SendContactList(CContactList& list) { return m_pState->ContactList(list); }

// The single answers are ignored, so one refused contact does not hold up the rest. After a
// cancel, Contact returns at once for each remaining id.
int CChangeScanner::SendContactIds(const CVaultIdArray& ids) {
    for (const CVaultId& id : ids) (void)SendContactById(id);
    return 1;
}

int CChangeScanner::SendActivity(CActivityRecord& record, int primary) { return m_pState->Activity(record, primary); }

int CChangeScanner::SendActivityById(const CVaultId& id, int primary) {
    CActivityRecord record(m_pState->database);
    return record.Init(id.GetText(), nullptr, nullptr) == 0 ? SendActivity(record, primary) : 1;
}

int CChangeScanner::SendActivityList(CActivityList& list, int primary) { return m_pState->ActivityList(list, primary); }

int CChangeScanner::SendActivityIds(const CVaultIdArray& ids, int primary) {
    for (const CVaultId& id : ids) (void)SendActivityById(id, primary);
    return 1;
}

int CChangeScanner::SendGroup(CGroupRecord& record, int primary) { return m_pState->Group(record, primary); }

int CChangeScanner::SendGroupById(const CVaultId& id, int primary) {
    CGroupRecord record(m_pState->database);
    return record.Init(id.GetText(), nullptr, nullptr) == 0 ? SendGroup(record, primary) : 1;
}

int CChangeScanner::SendGroupList(CGroupList& list, int primary) { return m_pState->GroupList(list, primary); }

int CChangeScanner::SendGroupIds(const CVaultIdArray& ids, int primary) {
    for (const CVaultId& id : ids) (void)SendGroupById(id, primary);
    return 1;
}

// To be called once the sends are done: activities and shared histories that were put off leave
// the scanner only through here.
int CChangeScanner::FlushPending() { return m_pState->Flush(); }
