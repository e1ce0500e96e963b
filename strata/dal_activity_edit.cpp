// The edit of an activity: what the commit keeps right before the driver
// writes (alarms, a timeless start, pending links, the cleared state, the end
// and the span, the series start), how one occurrence of a series is detached
// into an activity of its own, and how deleting an occurrence shortens or
// removes the series.
#include "strata/dal_activity_record.h"
#include "strata/dal_callback.h"
#include "strata/dal_changelog.h"
#include "strata/dal_codes.h"
#include "strata/dal_contact_record.h"
#include "strata/dal_database.h"
#include "strata/dal_users.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int32_t kTotalDuration = 47;

CBedrockDateTime Midnight(const CBedrockDateTime& when) { return CBedrockDateTime::FromWords(when.GetDate(), 0); }

// The date of day at the hours and minutes of time (seconds 0; 00:00 when
// time has none).
CBedrockDateTime AtTimeOf(CBedrockDateTime day, const CBedrockDateTime& time) {
    day.SetTime(time.GetHour(), time.GetMinute(), 0);
    return day;
}

CBedrockDateTime MinutesLater(const CBedrockDateTime& from, int minutes) {
    CBedrockDateTime out;
    out.SetMinuteNumber(from.GetMinuteNumber() + minutes);
    return out;
}

}  // namespace

int CActivityRecord::RequireRights() {
    const int status = CDalRecord::RequireRights();
    if (status != 0) return status;
    if (m_pLinked) (void)GetLinkedContacts(1);
    m_nFlags &= ~(ACTIVITY_STATE_SET_ALARM | ACTIVITY_STATE_CLEAR_ALARMS);
    m_savedOccurrence = GetStart();
    return 0;
}

int CActivityRecord::Edit() {
    const int status = CDalRecord::Edit();
    if (status != 0) return status;
    // An occurrence edited on its own becomes this second record at the commit.
    if (m_pDatabase && !m_pDatabase->IsBulkUpdate() && IsRecurring()) {
        delete m_pCompanion;
        m_pCompanion = new CActivityRecord(m_pDatabase);
    }
    return 0;
}

int CActivityRecord::StampRecord(BOOL save) {
    const int base = CDalRecord::StampRecord(save);
    if (base != 0) return base;

    if (save && GetTimeless()) {
        const CBedrockDateTime start = GetStart();
        if (start != Midnight(start)) (void)SetStart(Midnight(start));
    }
    (void)CommitLinks(save);

    const bool clearing = (m_nFlags & ACTIVITY_STATE_PENDING_CLEAR) != 0;
    const bool reopening = (m_nFlags & ACTIVITY_STATE_PENDING_OPEN) != 0;

    if (save && !IsNew()) {
        if (clearing) {
            auto* host = m_pDatabase ? dynamic_cast<CDalCallback*>(m_pDatabase->GetHost()) : nullptr;
            if (host && host->RemoveClearedActivities()) m_nFlags |= ACTIVITY_STATE_REMOVE;
        }
        if (m_pCompanion && m_pCompanion->Edit() == 0) {
            (void)m_pCompanion->CopyFrom(*this);
            (void)m_pCompanion->SetRecurrence(CVaultRecurrence());
            (void)m_pCompanion->SetSeriesStart(GetStart());
            (void)m_pCompanion->WriteDateTime(FLD_ACTIVITY_OCCURRENCE_DATE, Midnight(m_savedOccurrence));
        }
        if (IsRecurring() && (m_nFlags & (ACTIVITY_STATE_PENDING_CLEAR | ACTIVITY_STATE_OCCURRENCE_ONLY))) {
            (void)DetachOccurrence(clearing);
        } else if (m_pCompanion && m_pCompanion->IsEditing()) {
            (void)m_pCompanion->EndEdit(FALSE);
        }
    }

    const bool alarmOn = IsAlarmOn() != 0;
    const bool recurring = IsRecurring() != 0;
    const bool occurrenceOnly = (m_nFlags & ACTIVITY_STATE_OCCURRENCE_ONLY) != 0;
    if (save && (alarmOn || (m_nFlags & ACTIVITY_STATE_CLEAR_ALARMS)) && !(recurring && occurrenceOnly) &&
        GetActivityCursor()) {
        CVaultActivityCursor* cursor = GetActivityCursor();
        if ((m_nFlags & ACTIVITY_STATE_CLEAR_ALARMS) || clearing) (void)cursor->ClearAlarm(CVaultId().GetText());
        CBedrockDateTime start = GetSeriesStart();
        const CBedrockDateTime end = GetEnd();
        CBedrockDateTime when = GetStart();
        if (occurrenceOnly) {
            start = AtTimeOf(start, m_savedOccurrence);
            when = m_savedOccurrence;
        }
        CBedrockDateTime alarm;
        const int found = ComputeAlarm(start, end, alarm, when);
        if (alarmOn && found &&
            (((m_nFlags & ACTIVITY_STATE_SET_ALARM) && !clearing) || reopening || (recurring && clearing))) {
            CVaultId scheduledFor;
            (void)GetScheduledFor(scheduledFor);
            (void)cursor->SetAlarm(scheduledFor.GetText(), &alarm, &when);
            CDalUsers* users = m_pDatabase ? m_pDatabase->GetUsers() : nullptr;
            if (CDalIdSet* linked = GetLinkedContacts(0); linked && users) {
                for (const CVaultId& id : linked->GetIds())
                    if (users->GetUserById(id.GetText()) && id != scheduledFor)
                        (void)cursor->SetAlarm(id.GetText(), &alarm, &when);
            }
        }
    }
    m_nFlags &= ~(ACTIVITY_STATE_OCCURRENCE_ONLY | ACTIVITY_STATE_CLEAR_ALARMS | ACTIVITY_STATE_SET_ALARM);
    if (!save) return base;

    (void)ApplyClearedState();

    // The end and the span in minutes: a single activity ends its duration
    // less a minute after its start; a series starts at its first occurrence
    // and ends with its last.
    CBedrockDateTime start = GetSeriesStart();
    CBedrockDateTime end;
    CBedrockTimeSpan duration;
    (void)GetDuration(duration);
    const int minutes = static_cast<int>(duration.GetTotalSeconds() / 60);
    const int less = minutes > 0 ? minutes - 1 : 0;
    if ((IsFieldChanged(FLD_ACTIVITY_START) || IsFieldChanged(FLD_ACTIVITY_DURATION)) && !recurring) {
        end = MinutesLater(start, less);
        (void)SetEnd(end);
    } else {
        end = GetEnd();
        CVaultRecurrence pattern;
        (void)GetRecurrence(pattern);
        CBedrockDateTime found;
        if (pattern.GetNextOccurrence(start, end, start - kDay, found)) {
            found = AtTimeOf(found, start);
            (void)SetSeriesStart(found);
            start = found;
        }
        if (pattern.GetNextOccurrence2(start, end, end + kDay, found)) {
            found = AtTimeOf(found, start);
            end = MinutesLater(found, less);
            (void)SetEnd(end);
        }
    }
    const int span = static_cast<int>(end.GetMinuteNumber() - start.GetMinuteNumber());
    (void)WriteInt(FLD_ACTIVITY_SPAN, span);
    // The driver's date-range scan finds an activity that began more than a
    // day before the range (a series, a long meeting) by its total duration.
    if (GetFieldType(kTotalDuration) != 0) (void)WriteInt(kTotalDuration, span);

    if (!GetChangedFields().IsEmpty() && !IsFieldChanged(FLD_ETIME))
        (void)SetField(FLD_ETIME, static_cast<long>(BedrockGetCurrentTime().GetValue()));
    return base;
}

int CActivityRecord::DetachOccurrence(int clearing) {
    if (clearing) {
        m_nFlags &= ~ACTIVITY_STATE_PENDING_CLEAR;
        if (m_pCompanion) {
            if (m_nFlags & ACTIVITY_STATE_REMOVE) {
                (void)m_pCompanion->WriteId(FLD_UNIQUE_ID, CVaultId(TRUE));
                (void)m_pCompanion->LogCleared(1);
            } else {
                (void)m_pCompanion->MarkCleared();
            }
        }
    }
    if (m_nFlags & ACTIVITY_STATE_REMOVE) {
        m_nFlags &= ~ACTIVITY_STATE_REMOVE;
        if (m_pCompanion && m_pCompanion->IsEditing()) (void)m_pCompanion->EndEdit(FALSE);
    }
    CBedrockIntSet days;
    (void)GetExcludedDays(days);
    days.Add(DayNumber(m_savedOccurrence));
    (void)ReplaceExcludedDays(days);

    CVaultRecurrence pattern;
    CBedrockDateTime first;
    (void)GetRecurrence(pattern);
    if (!FindFirstOccurrence(pattern, days, GetSeriesStart(), GetEnd(), first)) {
        m_nFlags |= ACTIVITY_STATE_REMOVE | ACTIVITY_STATE_SERIES_EMPTY;
        (void)SetRecurrence(CVaultRecurrence());
    }
    return 1;
}

int CActivityRecord::EndEdit(BOOL save) {
    if (int status = NeedCursor(); status != 0) return status;
    if (!IsEditing()) return CDalRecord::EndEdit(save);

    const bool pendingClear = (m_nFlags & ACTIVITY_STATE_PENDING_CLEAR) != 0;
    int status = StampRecord(save);
    if (status != 0) return SetStatus(status);

    const bool remove = save && (m_nFlags & ACTIVITY_STATE_REMOVE);
    const bool seriesEmpty = (m_nFlags & ACTIVITY_STATE_SERIES_EMPTY) != 0;
    m_nFlags &= ~ACTIVITY_STATE_SERIES_EMPTY;
    CVaultId removed(FALSE);
    if (remove) {
        m_nFlags &= ~ACTIVITY_STATE_REMOVE;
        removed = GetRecordIdValue();
    }

    CActivityRecord* companion = m_pCompanion;
    m_pCompanion = nullptr;

    if (companion && companion->IsEditing() && !remove) {
        // The occurrence goes its own way: the series is written back with
        // only its excluded days and its start, not this record's changes.
        CBedrockIntSet days;
        (void)GetExcludedDays(days);
        const CBedrockDateTime seriesStart = AtTimeOf(GetSeriesStart(), m_savedOccurrence);
        status = m_pCursor->EndEdit(FALSE);
        (void)PrepareWrite(FALSE);
        CActivityRecord series(*this, nullptr, nullptr);
        if (series.Edit() == 0) {
            (void)series.ReplaceExcludedDays(days);
            (void)series.SetSeriesStart(seriesStart);
            (void)series.EndEdit(TRUE);
        }
    } else {
        // Logged only once the driver holds the write, as for every record.
        status = m_pCursor->EndEdit(save);
        if (status == 0 || !save) (void)PrepareWrite(save);
    }

    if (remove && !removed.IsNull()) {
        const int logging = m_pDatabase->GetChangeLogging();
        if (pendingClear && m_pDatabase->GetChangeLog()) {
            CContactList contacts(m_pDatabase, 0, 1, 1, 1, 100);
            (void)contacts.SetSequential(0);
            if (contacts.SetRelatedToOne(removed, TRUE) == 0) {
                std::vector<CVaultId> ids;
                (void)contacts.IterateRecords(&ids, [](void* out, CDalRecord* contact) {
                    static_cast<std::vector<CVaultId>*>(out)->push_back(contact->GetRecordIdValue());
                    return 1;
                });
                for (const CVaultId& id : ids)
                    (void)m_pDatabase->GetChangeLog()->LogRelation(BedrockGetCurrentTime(), &id, &removed);
            }
        }
        // A cleared occurrence that was the series' last is sent as the
        // clearing; its deletion is not logged besides.
        const bool quiet = pendingClear && !seriesEmpty;
        if (quiet) m_pDatabase->SetChangeLogging(0);
        (void)DeleteById(m_pDatabase, removed.GetText());
        if (quiet) m_pDatabase->SetChangeLogging(logging);
    }

    if (companion) {
        if (companion->IsEditing()) (void)companion->EndEdit(TRUE);
        delete companion;
    }
    return SetStatus(status);
}

int CActivityRecord::Delete() {
    if ((m_pDatabase && m_pDatabase->IsBulkUpdate()) || !IsRecurring()) {
        // The entry of the removal names the series and the occurrence day,
        // which can no longer be read once the driver deleted the record.
        m_removedSeries = CVaultId(FALSE);
        m_removedDate = CBedrockDateTime();
        (void)GetSeriesId(m_removedSeries);
        (void)ReadDateTime(FLD_ACTIVITY_OCCURRENCE_DATE, m_removedDate);
        return CDalRecord::Delete();
    }
    if (!IsEditing()) {
        if (int status = Edit(); status != 0) return status;
    }
    const CBedrockDateTime occurrence = GetStart();
    if (m_nFlags & ACTIVITY_STATE_OCCURRENCE_ONLY) {
        m_nFlags |= ACTIVITY_STATE_REMOVE;
    } else if (GetSeriesStart() == occurrence) {
        m_nFlags |= ACTIVITY_STATE_OCCURRENCE_ONLY | ACTIVITY_STATE_REMOVE;
        (void)SetRecurrence(CVaultRecurrence());
    } else {
        (void)SetEnd(occurrence - kDay);
    }
    return EndEdit(TRUE);
}
