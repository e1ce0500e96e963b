// Repeat patterns: the stored bytes and the occurrence rules (see the header).
#include "outside/vault/vault_recurrence.h"

#include <algorithm>

namespace {

// The largest year a four-digit yyyymmdd word can hold. DayOfWord refuses later years, the forward
// month search stops past it, and a series without an end runs to its last day.
constexpr int kMaxYear = 9999;
// The Gregorian calendar repeats every 4800 months, so stepping through that many
// intervals visits every month position a pattern can reach.
constexpr int kMonthSteps = 4800;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, because it indexes the table directly. DayOfWord tests the month earlier
// in the same condition for that reason.
int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DayNumber(int year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of its year.
    int y = year - (month <= 2 ? 1 : 0);
    // Shifting negative years by 399 makes the division round down, which keeps yearOfEra within 0
    // to 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yearOfEra = y - era * 400;
    // Gives the days before the month, counted from March: March yields 0, April (153 * 1 + 2) / 5
    // = 31, May 61.
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years hold 146097 days, and 719468 moves day 0 to 1970-01-01. For that date era is 4 and
    // dayOfEra 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

struct Civil {
    int year, month, day;
};

// Inverse of DayNumber: it undoes the same offset, era and March-based year in reverse order.
Civil CivilOf(int64_t dayNumber) {
    int64_t z = dayNumber + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days gathered so far, so that dividing by 365 gives a whole year from 0
    // to 399, even on the last day of a leap year.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 0 to 9 are March to December, and 10 and 11 are January and
    // February of the next civil year.
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

// 0 Sunday .. 6 Saturday; day 0 (1970-01-01) was a Thursday.
int WeekdayOf(int64_t dayNumber) { return static_cast<int>(((dayNumber % 7) + 11) % 7); }

// The day number of a yyyymmdd word, or false when it is not a calendar date.
bool DayOfWord(int32_t word, int64_t& dayNumber) {
    if (word <= 0) return false;
    // 20260310 splits into year 2026, month 3 and day 10.
    int year = word / 10000, month = word / 100 % 100, day = word % 100;
    if (year < 1 || year > kMaxYear || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    dayNumber = DayNumber(year, month, day);
    return true;
}

// Inverse of DayOfWord. The four-digit year keeps the result within 32 bits.
int32_t WordOfDay(int64_t dayNumber) {
    Civil c = CivilOf(dayNumber);
    return c.year * 10000 + c.month * 100 + c.day;
}

// Numbers months consecutively so that intervals can cross year ends: March 2026 is 2026 * 12 + 2
// = 24314. Dividing by 12 gives back the year, and the remainder plus 1 the month.
int MonthIndex(const Civil& c) { return c.year * 12 + (c.month - 1); }

// One pattern bound to one series start.
class Rule {
public:
    // Works out once what the searches share: the interval, the start's month and week, and the
    // effective day set. The pattern is kept by reference, so it must outlive the rule.
    Rule(const CVaultRecurrence& pattern, int64_t startDay) : pattern_(pattern), startDay_(startDay) {
        // A stored interval of 0 counts as 1. The remainders and divisions below need a value
        // above zero.
        interval_ = std::max(1, pattern.GetInterval());
        Civil start = CivilOf(startDay);
        startMonth_ = MonthIndex(start);
        // The Sunday on or before the start. Weekly intervals are counted between such Sundays,
        // not from the start day itself.
        startWeek_ = startDay - WeekdayOf(startDay);
        uint32_t set = pattern.GetSet();
        switch (pattern.GetKind()) {
            // SetData takes the set word unmasked, so stray bits are dropped here. An empty set
            // falls back to the start's own weekday.
            case VAULT_RECUR_WEEKLY: set_ = (set & 0x7F) ? (set & 0x7F) : (1u << WeekdayOf(startDay)); break;
            case VAULT_RECUR_MONTHLY:
                // Bit n stands for days 7n + 1 to 7n + 7. A start on the 10th with no weeks given
                // sets bit (10 - 1) / 7 = 1, the second such weekday of the month.
                if (pattern.GetMonthlyForm() == VAULT_MONTHLY_BY_WEEKS)
                    set_ = (set & 0x1F) ? (set & 0x1F) : (1u << ((start.day - 1) / 7));
                else
                    set_ = (set & 0x7FFFFFFF) ? (set & 0x7FFFFFFF) : (1u << (start.day - 1));
                break;
            default: set_ = 0;
        }
    }

    // Whether day (not before the start) is an occurrence day.
    bool Allows(int64_t day) const {
        if (day < startDay_) return false;
        switch (pattern_.GetKind()) {
            case VAULT_RECUR_DAILY: return (day - startDay_) % interval_ == 0;
            case VAULT_RECUR_WEEKLY: {
                // Both sides are Sundays, so the division is exact. With a start on Tuesday
                // 2026-03-03, Monday 2026-03-16 belongs to the week of the 15th, two weeks after
                // that of the 1st.
                int64_t weeks = (day - WeekdayOf(day) - startWeek_) / 7;
                return weeks % interval_ == 0 && (set_ & (1u << WeekdayOf(day)));
            }
            case VAULT_RECUR_MONTHLY: {
                Civil c = CivilOf(day);
                if ((MonthIndex(c) - startMonth_) % interval_ != 0) return false;
                // The weekday always comes from the start. Bit 4 can match only days 29 to 31, so
                // months without a fifth such weekday are skipped.
                if (pattern_.GetMonthlyForm() == VAULT_MONTHLY_BY_WEEKS)
                    return WeekdayOf(day) == WeekdayOf(startDay_) && (set_ & (1u << ((c.day - 1) / 7)));
                // A day the month lacks is passed over, not moved: a set holding just the 31st has
                // no match in April.
                return (set_ & (1u << (c.day - 1))) != 0;
            }
            default: return false;
        }
    }

    // The first occurrence day from `from` on (from >= start) up to `last`.
    bool First(int64_t from, int64_t last, int64_t& found) const {
        from = std::max(from, startDay_);
        if (from > last) return false;
        switch (pattern_.GetKind()) {
            case VAULT_RECUR_DAILY: {
                // Rounds up to the next multiple of the interval. Two days after the start with
                // interval 3, k = (2 + 2) / 3 = 1, which gives start + 3.
                int64_t k = (from - startDay_ + interval_ - 1) / interval_;
                found = startDay_ + k * interval_;
                return found <= last;
            }
            case VAULT_RECUR_WEEKLY: {
                // The next active week begins at most interval weeks after the current one, so one
                // further week is enough to cover it. The set is not empty, so that week holds a
                // match.
                int64_t limit = std::min(last, from + 7 * static_cast<int64_t>(interval_) + 7);
                for (int64_t day = from; day <= limit; ++day)
                    if (Allows(day)) return found = day, true;
                return false;
            }
            case VAULT_RECUR_MONTHLY: {
                Civil c = CivilOf(from);
                int month = MonthIndex(c);
                int offset = ((month - startMonth_) % interval_ + interval_) % interval_;
                int firstDay = c.day;
                if (offset != 0) {
                    // Jumps to the next active month and takes it from day 1. Starting in November
                    // with interval 3, a search from December has offset 1 and moves on two months
                    // to February.
                    month += interval_ - offset;
                    firstDay = 1;
                }
                for (int step = 0; step <= kMonthSteps; ++step, month += interval_, firstDay = 1) {
                    int year = month / 12, mon = month % 12 + 1;
                    // Leaving here also keeps the month counter small when the interval is large.
                    if (year > kMaxYear) return false;
                    int64_t monthStart = DayNumber(year, mon, 1);
                    if (monthStart > last) return false;
                    for (int d = firstDay; d <= DaysInMonth(year, mon); ++d) {
                        int64_t day = monthStart + d - 1;
                        if (day > last) return false;
                        // The comma expression stores the day in found and then returns true.
                        if (Allows(day)) return found = day, true;
                    }
                }
                return false;
            }
            default: return false;
        }
    }

    // The last occurrence day from `from` back to the start.
    bool Last(int64_t from, int64_t& found) const {
        if (from < startDay_) return false;
        switch (pattern_.GetKind()) {
            // Rounds down to a multiple of the interval: four days after the start with interval 3
            // gives start + 3. The check above keeps the difference from being negative.
            case VAULT_RECUR_DAILY: found = startDay_ + (from - startDay_) / interval_ * interval_; return true;
            case VAULT_RECUR_WEEKLY: {
                int64_t limit = std::max(startDay_, from - 7 * static_cast<int64_t>(interval_) - 7);
                for (int64_t day = from; day >= limit; --day)
                    if (Allows(day)) return found = day, true;
                return false;
            }
            case VAULT_RECUR_MONTHLY: {
                Civil c = CivilOf(from);
                int month = MonthIndex(c);
                int offset = ((month - startMonth_) % interval_ + interval_) % interval_;
                // When the month of from is itself active, only its days up to from may count. An
                // earlier active month is searched from its last day.
                bool partial = offset == 0;
                month -= offset;
                for (int step = 0; step <= kMonthSteps && month >= startMonth_; ++step, month -= interval_) {
                    int year = month / 12, mon = month % 12 + 1;
                    int lastDay = partial ? c.day : DaysInMonth(year, mon);
                    partial = false;
                    int64_t monthStart = DayNumber(year, mon, 1);
                    for (int d = lastDay; d >= 1; --d) {
                        int64_t day = monthStart + d - 1;
                        // Days run backwards here, so once one lies before the start no later step
                        // can match.
                        if (day < startDay_) return false;
                        if (Allows(day)) return found = day, true;
                    }
                }
                return false;
            }
            default: return false;
        }
    }

private:
    const CVaultRecurrence& pattern_;
    int64_t startDay_;
    int interval_ = 1;
    int startMonth_ = 0;
    int64_t startWeek_ = 0;
    uint32_t set_ = 0;
};

// Reads the least significant byte first, whatever the byte order of the machine. Widening before
// the shift keeps the top byte out of a sign bit.
uint32_t ReadWord(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void WriteWord(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The interval must fit the low 16 bits, because SetMonthly puts the form in the high half of the
// same word.
uint32_t IntervalWord(int interval) { return static_cast<uint32_t>(std::clamp(interval, 0, 0xFFFF)); }

}  // namespace

void CVaultRecurrence::Clear() { *this = CVaultRecurrence(); }

// Clearing first means that null or short data leaves an empty pattern instead of the previous
// one. Bytes past DATA_SIZE are ignored, and the words are taken over without checking their
// values.
int CVaultRecurrence::SetData(const void* data, int length) {
    Clear();
    if (data == nullptr || length < DATA_SIZE) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_nKind = ReadWord(bytes);
    m_nWordA = ReadWord(bytes + 4);
    m_nSet = ReadWord(bytes + 8);
    return 1;
}

// Writes the words in the order SetData reads them: kind, interval with form, set.
void CVaultRecurrence::GetData(uint8_t out[DATA_SIZE]) const {
    WriteWord(out, m_nKind);
    WriteWord(out + 4, m_nWordA);
    WriteWord(out + 8, m_nSet);
}

void CVaultRecurrence::SetDaily(int interval) {
    m_nKind = VAULT_RECUR_DAILY;
    m_nWordA = IntervalWord(interval);
    m_nSet = 0;
}

void CVaultRecurrence::SetWeekly(int interval, uint32_t weekdaySet) {
    m_nKind = VAULT_RECUR_WEEKLY;
    m_nWordA = IntervalWord(interval);
    m_nSet = weekdaySet & 0x7F;
}

// Only the set that belongs to the chosen form is stored. A form other than VAULT_MONTHLY_BY_WEEKS
// is stored as by days.
void CVaultRecurrence::SetMonthly(int interval, uint32_t daySet, uint32_t weekSet, int form) {
    m_nKind = VAULT_RECUR_MONTHLY;
    bool byWeeks = form == VAULT_MONTHLY_BY_WEEKS;
    m_nWordA = IntervalWord(interval) | static_cast<uint32_t>(byWeeks ? VAULT_MONTHLY_BY_WEEKS : VAULT_MONTHLY_BY_DAYS)
                                            << 16;
    m_nSet = byWeeks ? (weekSet & 0x1F) : (daySet & 0x7FFFFFFF);
}

// Returns 0 for patterns that are not monthly. An unknown high half reads as by days, so SetData
// input still gets a usable form.
int CVaultRecurrence::GetMonthlyForm() const {
    if (m_nKind != VAULT_RECUR_MONTHLY) return 0;
    return (m_nWordA >> 16) == VAULT_MONTHLY_BY_WEEKS ? VAULT_MONTHLY_BY_WEEKS : VAULT_MONTHLY_BY_DAYS;
}

// Finds the first occurrence strictly later than after, or the first of the series when after is
// empty. The result carries the start's time of day, and next is written only on success. The end
// limits by date alone, so its time has no effect.
int CVaultRecurrence::GetNextOccurrence(const CBedrockDateTime& start, const CBedrockDateTime& end,
                                        const CBedrockDateTime& after, CBedrockDateTime& next) const {
    int64_t startDay = 0, endDay = DayNumber(kMaxYear, 12, 31), afterDay = 0;
    if (!IsRecurring() || !DayOfWord(start.GetDate(), startDay)) return 0;
    if (!end.IsEmpty() && !DayOfWord(end.GetDate(), endDay)) return 0;
    int64_t from = startDay;
    if (!after.IsEmpty()) {
        if (!DayOfWord(after.GetDate(), afterDay)) return 0;
        // An occurrence on the after day counts only when its time is later.
        CBedrockDateTime sameDay = CBedrockDateTime::FromWords(after.GetDate(), start.GetTime());
        from = std::max(from, sameDay > after ? afterDay : afterDay + 1);
    }
    Rule rule(*this, startDay);
    int64_t found = 0;
    if (!rule.First(from, endDay, found)) return 0;
    next = CBedrockDateTime::FromWords(WordOfDay(found), start.GetTime());
    return 1;
}

// Searches the other way, for the last occurrence strictly before the given moment. That moment is
// required, unlike after in GetNextOccurrence.
int CVaultRecurrence::GetNextOccurrence2(const CBedrockDateTime& start, const CBedrockDateTime& end,
                                         const CBedrockDateTime& before, CBedrockDateTime& previous) const {
    int64_t startDay = 0, endDay = DayNumber(kMaxYear, 12, 31), beforeDay = 0;
    if (!IsRecurring() || !DayOfWord(start.GetDate(), startDay)) return 0;
    if (!end.IsEmpty() && !DayOfWord(end.GetDate(), endDay)) return 0;
    if (before.IsEmpty() || !DayOfWord(before.GetDate(), beforeDay)) return 0;
    CBedrockDateTime sameDay = CBedrockDateTime::FromWords(before.GetDate(), start.GetTime());
    // The before day itself counts only if the start's time is earlier than the given time. An end
    // on 2026-03-20 pulls a search from 2026-04-01 back to the 20th.
    int64_t from = std::min(endDay, sameDay < before ? beforeDay : beforeDay - 1);
    Rule rule(*this, startDay);
    int64_t found = 0;
    if (!rule.Last(from, found)) return 0;
    previous = CBedrockDateTime::FromWords(WordOfDay(found), start.GetTime());
    return 1;
}

// Compares dates alone and takes no end, so a caller with a bounded series has to check the end
// itself.
int CVaultRecurrence::OccursOn(const CBedrockDateTime& start, const CBedrockDateTime& day) const {
    int64_t startDay = 0, dayNumber = 0;
    if (!IsRecurring() || !DayOfWord(start.GetDate(), startDay) || !DayOfWord(day.GetDate(), dayNumber)) return 0;
    return Rule(*this, startDay).Allows(dayNumber) ? 1 : 0;
}
