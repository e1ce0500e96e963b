#pragma once
// Activity occurrences as exchange handles them: a detached occurrence is an
// activity of its own carrying the series id (field 42) and the date it
// replaces (field 44); a dropped occurrence is an excluded day of the series
// master (field 43). The helpers find either, exclude a day on a master and
// decide whether an incoming cleared activity is left out; the holders carry
// one occurrence (series id and date) from the change collector to its readers.
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_id.h"

class CDalDatabase;
class CDalRecord;
class CRecordSource;

// The detached occurrence of the series on the date (field 44 equal to the
// date), found through the activity table's key (fields 42 and 44); the
// not-yet-set id when there is none or the series id is null.
CVaultId FindOccurrence(CDalDatabase* database, const CVaultId& seriesId, const CBedrockDateTime& date);
// The series master: the activity of the series whose field 44 is empty.
CVaultId FindSeriesMaster(CDalDatabase* database, const CVaultId& seriesId);
// Adds the date's day to the master's excluded days and writes the start time
// into field 4, keeping the master's edit stamp. Nothing when the master
// cannot be opened or edited.
void ExcludeOccurrenceDate(CDalDatabase* database, const CVaultId& masterId, const CBedrockDateTime& date,
                           const long& startTime);
// 1 when the incoming activity is cleared (field 41 non-zero) and the host
// removes cleared activities: it is then not added. Else 0.
int SkipsClearedActivity(CDalRecord* record, CRecordSource* source);

// One occurrence of an activity: its series and its date.
class COccurrenceInfo {
public:
    virtual ~COccurrenceInfo() = default;
    virtual void Set(const CVaultId& seriesId, const CBedrockDateTime& dateTime) = 0;
    virtual void Get(CVaultId& seriesId, CBedrockDateTime& dateTime) const = 0;
};

// The holder of one occurrence: the not-yet-set id and the empty date-time
// until it is set.
class COccurrenceHolder : public COccurrenceInfo {
public:
    void Set(const CVaultId& seriesId, const CBedrockDateTime& dateTime) override {
        m_seriesId = seriesId;
        m_dateTime = dateTime;
    }
    void Get(CVaultId& seriesId, CBedrockDateTime& dateTime) const override {
        seriesId = m_seriesId;
        dateTime = m_dateTime;
    }

private:
    CVaultId m_seriesId{0};
    CBedrockDateTime m_dateTime;
};

// The occurrence of the collector's latest deletion entry, and of its latest
// drop entry.
class CDeletionOccurrence : public COccurrenceHolder {};
class CDropOccurrence : public COccurrenceHolder {};
