#pragma once
// An activity's repeat pattern and its occurrence rules.
//
// Stored form: 12 bytes, three 32-bit values, least significant byte first:
//   bytes 0-3   kind: 0 none, 1 daily, 2 weekly, 3 monthly
//   bytes 4-7   low 16 bits: interval (every N days, weeks or months; 0 counts as 1)
//               high 16 bits: monthly form (VAULT_MONTHLY_BY_DAYS 31 or
//               VAULT_MONTHLY_BY_WEEKS 5; 0 reads as by days); 0 for the other kinds
//   bytes 8-11  the set of the kind:
//               daily   0
//               weekly  weekday bits, bit 0 Sunday .. bit 6 Saturday
//               monthly by days: bit i = day i + 1 of the month (bits 0-30)
//               monthly by weeks: bit i = the (i + 1)th time the start's weekday
//               comes in the month (bits 0-4)
//               An empty set means the start's own weekday, day or week.
//
// Occurrences: every occurrence has the start's time of day and falls on a date
// that the pattern allows, on or after the start's date, in a day, week or month
// that is a whole number of intervals from the start's (weeks run Sunday to
// Saturday). A month without the listed day or week (the 31st of April, a fifth
// Monday) has no occurrence for it. A series end with a date limits occurrences
// to dates up to that date; an end without a date sets no limit.
#include <cstdint>

#include "outside/bedrock/bedrock.h"

enum {
    VAULT_RECUR_NONE = 0,
    VAULT_RECUR_DAILY = 1,
    VAULT_RECUR_WEEKLY = 2,
    VAULT_RECUR_MONTHLY = 3,
};

enum {
    VAULT_MONTHLY_BY_WEEKS = 5,
    VAULT_MONTHLY_BY_DAYS = 31,
};

class CVaultRecurrence {
public:
    enum { DATA_SIZE = 12 };

    CVaultRecurrence() = default;  // kind 0: does not recur
    // Built from the stored bytes (fewer than 12 give kind 0).
    CVaultRecurrence(const void* data, int length) { SetData(data, length); }

    void Clear();
    // Loads the stored bytes; answers 1, or 0 (and kind 0) when fewer than 12 come.
    int SetData(const void* data, int length);
    // Writes the 12 stored bytes.
    void GetData(uint8_t out[DATA_SIZE]) const;

    void SetDaily(int interval);
    void SetWeekly(int interval, uint32_t weekdaySet);
    void SetMonthly(int interval, uint32_t daySet, uint32_t weekSet, int form);

    int GetKind() const { return static_cast<int>(m_nKind); }
    int GetInterval() const { return static_cast<int>(m_nWordA & 0xFFFF); }
    int GetMonthlyForm() const;
    uint32_t GetSet() const { return m_nSet; }
    bool IsRecurring() const { return m_nKind >= VAULT_RECUR_DAILY && m_nKind <= VAULT_RECUR_MONTHLY; }

    // The earliest occurrence later than after, within the series; non-zero and
    // next filled when there is one, else 0 and next left as it was.
    int GetNextOccurrence(const CBedrockDateTime& start, const CBedrockDateTime& end, const CBedrockDateTime& after,
                          CBedrockDateTime& next) const;
    // The latest occurrence earlier than before, within the series.
    int GetNextOccurrence2(const CBedrockDateTime& start, const CBedrockDateTime& end, const CBedrockDateTime& before,
                           CBedrockDateTime& previous) const;
    // Non-zero when the pattern has an occurrence on the date of day (no end limit).
    int OccursOn(const CBedrockDateTime& start, const CBedrockDateTime& day) const;

    bool operator==(const CVaultRecurrence& other) const = default;

    uint32_t m_nKind = 0;
    uint32_t m_nWordA = 0;
    uint32_t m_nSet = 0;
};
