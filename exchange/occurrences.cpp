#include "exchange/occurrences.h"

#include "exchange/record_source.h"
#include "outside/bedrock/bedrock_intset.h"
#include "strata/strata.h"

namespace {

// Field 4: the 32-bit start time that an excluded day is written with.
constexpr int32_t kFieldStartTime = 4;

}  // namespace

CVaultId FindOccurrence(CDalDatabase* database, const CVaultId& seriesId, const CBedrockDateTime& date) {
    CVaultId found(0);
    if (!database || seriesId == CVaultId::s_pszNull) return found;
    CActivityRecord blank(database);
    CVaultIdArray ids;
    if (blank.Init() < 0 || blank.Edit() < 0) return found;
    // The blank record's key is the pair (series id, occurrence date): the
    // key search gives the activities of the series on that date.
    (void)blank.SetField(FLD_ACTIVITY_SERIES_ID, seriesId);
    (void)blank.SetField(FLD_ACTIVITY_OCCURRENCE_DATE, date);
    const int matched = blank.FindKeyMatches(ids);
    (void)blank.EndEdit(FALSE);  // a search only: nothing is written
    if (matched && ids.GetSize() > 0) found = ids[0];
    return found;
}

CVaultId FindSeriesMaster(CDalDatabase* database, const CVaultId& seriesId) {
    if (seriesId == CVaultId::s_pszNull) return CVaultId(0);
    // The master is the one activity of the series without an occurrence date.
    return FindOccurrence(database, seriesId, CBedrockDateTime());
}

void ExcludeOccurrenceDate(CDalDatabase* database, const CVaultId& masterId, const CBedrockDateTime& date,
                           const long& startTime) {
    if (!database) return;
    CActivityRecord master(database);
    if (master.Init(masterId.GetText(), nullptr, nullptr) < 0 || master.Edit() < 0) return;
    long editStamp = 0;
    if (master.GetField(FLD_ETIME, editStamp) < 0) editStamp = 0;
    CBedrockDateTime day = date;
    day.SetTime(0, 0, 0);
    CBedrockIntSet days;
    days.Add(day.GetMinuteNumber());
    (void)master.AddExcludedDays(days);
    (void)master.SetField(kFieldStartTime, startTime);
    // The exclusion is the sender's change, not a local edit: the edit time stays.
    (void)master.SetField(FLD_ETIME, editStamp);
    (void)master.EndEdit(TRUE);
}

int SkipsClearedActivity(CDalRecord* record, CRecordSource* source) {
    if (!record || !source) return 0;
    CVaultValue cleared;
    if (source->GetValue(FLD_ACTIVITY_CLEARED, cleared) < 0) return 0;
    CDalDatabase* database = record->GetOwnerDatabase();
    CVaultDatabase* driver = database ? database->GetVaultDatabase() : nullptr;
    auto* host = driver ? dynamic_cast<CDalCallback*>(driver->GetHost()) : nullptr;
    if (!host || !host->RemoveClearedActivities()) return 0;
    int value = 0;
    (void)cleared.GetInt(value);
    return value != 0 ? 1 : 0;
}
