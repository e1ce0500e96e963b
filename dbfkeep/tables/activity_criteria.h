#pragma once
// The summary of an activity selection that the calendar scan needs: the
// start and end bounds with their comparison codes, the activity types and
// priorities named, whether only uncleared activities are asked for, and
// whether the condition tree has exactly a shape that the scan of the
// start-time tags answers the same way as the general selection. The object
// is also the record-number list that the scan fills.
#include <cstdint>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_query.h"
#include "tables/recno.h"

// Activity fields the scan and the alarms read.
inline constexpr int32_t FLD_ACTIVITY_TYPE = 25;
inline constexpr int32_t FLD_ACTIVITY_PRIORITY = 26;
inline constexpr int32_t FLD_ACTIVITY_START = 28;
inline constexpr int32_t FLD_ACTIVITY_END = 29;
inline constexpr int32_t FLD_ACTIVITY_TIMELESS = 31;
inline constexpr int32_t FLD_ACTIVITY_ALARM_LEAD = 32;
inline constexpr int32_t FLD_ACTIVITY_RECURRENCE = 36;
inline constexpr int32_t FLD_ACTIVITY_GROUP = 39;
inline constexpr int32_t FLD_ACTIVITY_CLEARED = 41;

// The comparison code of a bound that no condition set.
inline constexpr int ACTIVITY_BOUND_NONE = 11;

class CDbfActivityCriteria : public CDbfRecNoArray {
public:
    // Builds the summary from a vault criteria tree.
    explicit CDbfActivityCriteria(const CVaultCriteria& criteria);
    explicit CDbfActivityCriteria(const CVaultCondition* root);

    // End and start operands; when usable the end comes one day earlier.
    void GetDateRange(CBedrockDateTime* end, CBedrockDateTime* start) const;

    int IsUsable() const { return m_nUsable; }

    CBedrockDateTime m_start;
    int m_nStartCode = ACTIVITY_BOUND_NONE;
    CBedrockDateTime m_end;
    int m_nEndCode = ACTIVITY_BOUND_NONE;
    std::vector<int32_t> m_types;
    std::vector<int32_t> m_priorities;
    int m_nField41Seen = 0;
    int m_nField31Value = -1;
    int m_nUsable = 0;

private:
    void Build(const CVaultCondition* root);
};
