// A stand-in for the host's print engine: draws a week or a month page of a
// sample calendar to PDF through the calendar helpers, so that a person can
// look at a printed calendar.
//
//   standin_print week|month <out.pdf> [yyyy-mm-dd]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "companion_version.h"
#include "standin_print/print_engine.h"

namespace {

// The made-up calendar that main prints. The day lists hold ids, and the engine fetches the
// activities and contacts behind them through Request.
struct Sample {
    std::map<int32_t, PressActivity> activities;
    std::map<int32_t, PressContactTexts> contacts;
    std::map<std::chrono::sys_days, std::vector<int32_t>> byDay;
};

// The engine's way to the data: userData is the Sample and inOut points at an id. It returns 1
// with out filled, or 0 with out untouched for an unknown id or request.
int Request(int request, void* userData, void* inOut, void* out) {
    auto* sample = static_cast<Sample*>(userData);
    int32_t id = *static_cast<int32_t*>(inOut);
    if (request == PRESS_REQUEST_ACTIVITY && sample->activities.count(id)) {
        *static_cast<PressActivity*>(out) = sample->activities[id];
        return 1;
    }
    if (request == PRESS_REQUEST_CONTACT && sample->contacts.count(id)) {
        *static_cast<PressContactTexts*>(out) = sample->contacts[id];
        return 1;
    }
    return 0;
}

// The target must have room for PRESS_TEXT_SIZE bytes; a longer text is cut and still terminated.
void SetText(char* to, const char* text) { std::snprintf(to, PRESS_TEXT_SIZE, "%s", text); }

// A month of made-up activities: a few a day, some timeless, some done.
Sample MakeSample(std::chrono::year_month month) {
    using namespace std::chrono;
    // Row i becomes contact 100 + i. The third row has an empty first text, so that case is
    // printed too.
    static const char* const kNames[][3] = {{"Harbor Supply", "Ann Lee", "Purchasing"},
                                            {"Northwind Tools", "Bo Grant", "Service desk"},
                                            {"", "Dr. Cara Holm", "Clinic"},
                                            {"Ellis & Sons", "Dan Ellis", "Head office"}};
    static const char* const kRegarding[] = {
        "Quarterly budget review",
        "Follow up on the delivery schedule and the open invoices",
        "Lunch",
        "Send the signed contract back with the corrected price list and the new terms of delivery for the coming year",
        "Site visit",
        "Call about the renewal"};
    Sample s;
    for (int i = 0; i < 4; ++i) {
        PressContactTexts t{};
        SetText(t.first, kNames[i][0]);
        SetText(t.second, kNames[i][1]);
        SetText(t.third, kNames[i][2]);
        s.contacts[100 + i] = t;
    }
    int32_t id = 1;
    unsigned last = unsigned(year_month_day_last(month.year(), month_day_last(month.month())).day());
    for (unsigned d = 1; d <= last; ++d) {
        sys_days day{month / std::chrono::day(d)};
        // Since 7d and d leave the same remainder by 6, day 1 gets one activity, day 5 five and
        // day 6 none.
        int count = static_cast<int>((d * 7) % 6);
        // The id runs on across the days, so it is unique within the month.
        for (int k = 0; k < count; ++k, ++id) {
            PressActivity a{};
            a.priority = static_cast<int16_t>((d + k) % 3);
            a.type = static_cast<int16_t>((d + k) % 4);
            a.date = WeftDateTime{static_cast<int16_t>(int(month.year())),
                                  static_cast<int16_t>(unsigned(month.month())),
                                  static_cast<int16_t>(d),
                                  0,
                                  0,
                                  0};
            // Every activity whose day and place add up to a multiple of 5 has no time, such as
            // the first one on day 5.
            bool timeless = (d + k) % 5 == 0;
            // Minutes since midnight. The second activity of day 3 starts at (8 + 2 + 0) * 60 + 30
            // = 630, which is 10:30; the latest possible start is 18:00.
            a.start = timeless ? PRESS_NO_TIME : static_cast<int32_t>((8 + 2 * k + d % 3) * 60 + (k % 2) * 30);
            // A day's fourth activity lasts two whole days, so the page also meets one that runs
            // past midnight.
            a.duration = timeless ? 0 : (k == 3 ? 1440 * 2 : 30 + 30 * k);
            // A remainder of 3 means no contact; 0, 1 and 2 give the contacts 100, 101 and 102.
            a.contactId = (d + k) % 4 == 3 ? 0 : 100 + static_cast<int32_t>((d + k) % 4);
            SetText(a.regarding, kRegarding[(d * 3 + k) % 6]);
            a.done = (d + k) % 7 == 0;
            s.activities[id] = a;
            s.byDay[day].push_back(id);
        }
    }
    return s;
}

// The sample months the page shows: the date's and the next (a week may
// reach into it), ids of the next month's kept apart.
Sample SampleFor(std::chrono::year_month month) {
    Sample sample = MakeSample(month);
    // Adding a month to December gives January of the next year.
    Sample next = MakeSample(month + std::chrono::months(1));
    // Both months number their activities from 1, so without the offset the second would overwrite
    // the first. The contacts are the same in both and need no merging.
    for (auto& [id, a] : next.activities) sample.activities[id + 100000] = a;
    for (auto& [day, ids] : next.byDay)
        for (int32_t id : ids) sample.byDay[day].push_back(id + 100000);
    return sample;
}

}  // namespace

namespace {

const char kUsage[] =
    "usage: standin_print week|month <out.pdf> [yyyy-mm-dd]\n"
    "The stand-in print engine: prints a week or a month page of calendar activities to a\n"
    "PDF file through the calendar helpers.\n";

}  // namespace

int main(int argc, char** argv) {
    // A true answer means the call has dealt with the arguments, so the program ends before it
    // asks for a page and a file.
    if (companion::AnswerProgramWords(argc, argv, "standin_print", kUsage)) return 0;
    if (argc < 3 || (std::strcmp(argv[1], "week") != 0 && std::strcmp(argv[1], "month") != 0)) {
        std::fprintf(stderr, "usage: standin_print week|month <out.pdf> [yyyy-mm-dd]\n");
        return 2;
    }
    // These values stand when no date is given.
    int y = 1996, m = 12, d = 23;
    if (argc > 3 && std::sscanf(argv[3], "%d-%d-%d", &y, &m, &d) != 3) {
        std::fprintf(stderr, "standin_print: a date is yyyy-mm-dd\n");
        return 2;
    }
    std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                     std::chrono::day(static_cast<unsigned>(d))};
    // ok() turns down a date that reads well but does not exist, such as 30 February.
    if (!date.ok() || y < 1901 || y > 2099) {
        std::fprintf(stderr, "standin_print: the date must lie in 1901 to 2099\n");
        return 2;
    }

    // The calendar helpers live beside the engine.
    std::string self = argv[0];
    // A program started as "bin/standin_print" looks in "bin"; a name without a slash means the
    // current folder.
    std::string folder = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
    std::string error;
    auto library = standin_print::CalendarLibrary::Load(folder, error);
    // Failures to load or to print end with 1, wrong arguments with 2.
    if (!library) {
        std::fprintf(stderr, "standin_print: %s\n", error.c_str());
        return 1;
    }
    const std::chrono::sys_days day{date};
    const bool week = std::strcmp(argv[1], "week") == 0;
    Sample sample = SampleFor(date.year() / date.month());
    standin_print::Job job;
    job.request = &Request;
    // The job only points at the sample, which therefore has to outlive the printing below.
    job.userData = &sample;
    job.contactId = 1;
    job.days = sample.byDay;
    if (!standin_print::PrintPdf(library->helpers(), job,
                                 week ? standin_print::Page::kWeek : standin_print::Page::kMonth, day, argv[2],
                                 error)) {
        std::fprintf(stderr, "standin_print: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
