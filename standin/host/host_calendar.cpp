// print-calendar: the user's activities of the week or month, read through
// strata's activity list, printed by the stand-in print engine; the engine's
// requests for an activity and a contact's texts are answered from the
// database.
#include "host_calendar.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host_folder.h"
#include "standin_print/print_engine.h"

namespace host {

namespace {

using namespace std::chrono;

// What the engine may ask for, by the numbers the host gave it: activities
// read up front (their days are the engine's to know), contacts read when
// asked.
struct Book {
    // Borrowed from PrintCalendarPage: ContactTexts reads through its database, so the session
    // must stay open for as long as the engine may send requests.
    Session* session = nullptr;
    std::map<int32_t, PressActivity> activities;
    std::vector<std::string> contacts;  // record ids; number n is contacts[n - 1]

    // Gives a record id the same number however often it is asked for, by searching the list
    // before adding to it. Numbers start at 1, which leaves 0 free for an activity without a
    // contact. With the user's own id put in first, the first other contact gets 2.
    int32_t ContactNumber(const std::string& id) {
        for (size_t i = 0; i < contacts.size(); ++i)
            if (contacts[i] == id) return static_cast<int32_t>(i + 1);
        contacts.push_back(id);
        return static_cast<int32_t>(contacts.size());
    }
    bool ContactTexts(int32_t number, PressContactTexts& out) {
        // An activity without a contact carries 0, which is refused here along with negative
        // numbers and numbers past the end. The sign is tested first, because the cast to size_t
        // would turn a negative number into a huge one.
        if (number < 1 || static_cast<size_t>(number) > contacts.size()) return false;
        CContactRecord record(session->Db());
        if (record.Init(contacts[static_cast<size_t>(number - 1)].c_str()) != 0) return false;
        // The output is touched only once the record has been read, so a failed request leaves the
        // engine's buffer as it was.
        out = PressContactTexts{};
        // Company, name, and the number a call is made to.
        std::snprintf(out.first, sizeof out.first, "%s", TextOf(record, FLD_CONTACT_COMPANY).c_str());
        std::snprintf(out.second, sizeof out.second, "%s", TextOf(record, FLD_CONTACT_NAME).c_str());
        std::snprintf(out.third, sizeof out.third, "%s", TextOf(record, FLD_CONTACT_PHONE).c_str());
        return true;
    }

    // Static, so that its address fits the job's plain callback pointer; userData brings the Book
    // back. The answer is 1 when `out` was filled and 0 for an unknown number, an unreadable
    // contact or a request of another kind.
    static int Request(int request, void* userData, void* inOut, void* out) {
        auto* self = static_cast<Book*>(userData);
        if (!self || !inOut || !out) return 0;
        const int32_t number = *static_cast<const int32_t*>(inOut);
        if (request == PRESS_REQUEST_ACTIVITY) {
            auto it = self->activities.find(number);
            if (it == self->activities.end()) return 0;
            *static_cast<PressActivity*>(out) = it->second;
            return 1;
        }
        if (request == PRESS_REQUEST_CONTACT) return self->ContactTexts(number, *static_cast<PressContactTexts*>(out));
        return 0;
    }
};

// "yyyy-mm-dd" of a day the calendar's arithmetic holds (1901 to 2099).
bool ParseDay(const std::string& text, sys_days& out) {
    unsigned y = 0, m = 0, d = 0;
    char end = 0;
    // The final %c only matches when something follows the day, which makes the count 4; exactly 3
    // therefore means a whole date and nothing after it. The length turns away 20261223, which has
    // no dashes.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &end) != 3) return false;
    const year_month_day ymd{year(static_cast<int>(y)), month(m), day(d)};
    // Building a year_month_day checks nothing, so a date such as 2026-02-30 is only caught by
    // ok().
    if (!ymd.ok() || y < 1901 || y > 2099) return false;
    out = sys_days{ymd};
    return true;
}

std::string DayText(sys_days day) {
    const year_month_day ymd(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return text;
}

// The engine's record of an activity: its types and priorities are the
// database's in the engine's numbering.
PressActivity EngineActivity(CActivityRecord& r, const year_month_day& day, int32_t contact) {
    PressActivity a{};
    const int priority = r.GetPriority();  // the database's 0 is high, 2 low
    // The numbering is turned round: the database's 0 becomes 2, 1 stays 1 and 2 becomes 0. A
    // priority outside the range becomes 1, the middle one.
    a.priority = static_cast<int16_t>(priority >= PRIORITY_HIGH && priority <= PRIORITY_LOW ? 2 - priority : 1);
    const int type = r.GetType();
    // Types 0 to 2 keep their numbers, and whatever lies outside them is folded into 3.
    a.type = static_cast<int16_t>(type >= 0 && type <= 2 ? type : 3);
    a.date = WeftDateTime{static_cast<int16_t>(int(day.year())),
                          static_cast<int16_t>(unsigned(day.month())),
                          static_cast<int16_t>(unsigned(day.day())),
                          0,
                          0,
                          0};
    const CBedrockDateTime start = r.GetStart();
    // Minutes since midnight, so 14:30 becomes 14 * 60 + 30 = 870. An activity without a time gets
    // the marker instead, since 0 would mean midnight.
    a.start = r.GetTimeless() ? PRESS_NO_TIME : start.GetHour() * 60 + start.GetMinute();
    CBedrockTimeSpan span;
    // Whole minutes, the rest dropped: 5400 seconds become 90. A duration that cannot be read, or
    // is zero or negative, leaves the 0 set by the initializer.
    if (r.GetDuration(span) == 0 && span.GetTotalSeconds() > 0) a.duration = span.GetTotalSeconds() / 60;
    a.contactId = contact;
    std::snprintf(a.regarding, sizeof a.regarding, "%s", r.GetRegarding().GetString());
    a.done = r.IsCleared() ? 1 : 0;
    return a;
}

}  // namespace

int PrintCalendarPage(Session& s, bool week, sys_days first, sys_days last, const std::string& pdf, size_t& printed,
                      std::string& error) {
    printed = 0;
    const year_month_day from(first), to(last);

    // The job holds a pointer to this local, so the book has to outlive the PrintPdf call below.
    Book book;
    book.session = &s;
    const std::string own = s.CurrentUserId();
    book.contacts.push_back(own);  // number 1: the user, whose calendar it is
    standin_print::Job job;
    job.request = &Book::Request;
    job.userData = &book;
    job.contactId = 1;

    CActivityList list(s.Db());
    // Both ends belong to the range: it runs from the first second of the first day to the last
    // second of the last.
    int status = list.SetDateRange(CBedrockDateTime(int(from.year()), static_cast<int>(unsigned(from.month())),
                                                    static_cast<int>(unsigned(from.day())), 0, 0, 0),
                                   CBedrockDateTime(int(to.year()), static_cast<int>(unsigned(to.month())),
                                                    static_cast<int>(unsigned(to.day())), 23, 59, 59),
                                   0);
    if (status == 0) {
        status = WalkList(list, [&](CDalRecord& r) {
            auto& activity = static_cast<CActivityRecord&>(r);
            // The user's calendar: what is scheduled for the user, not every
            // public activity the user may see.
            CVaultId scheduledFor;
            // Returning from the lambda passes over this one activity; one whose user cannot be
            // read is passed over too.
            if (activity.GetScheduledFor(scheduledFor) != 0 || own != scheduledFor.GetText()) return;
            const CBedrockDateTime start = activity.GetStart();
            const year_month_day on{year(start.GetYear()), month(static_cast<unsigned>(start.GetMonth())),
                                    day(static_cast<unsigned>(start.GetDay()))};
            // The day is tested again so that job.days holds no day outside the page, whatever the
            // list delivers. ok() has to come first, as the conversion to sys_days needs a valid
            // date.
            if (!on.ok() || sys_days{on} < first || sys_days{on} > last) return;
            const CDalIdSet* linked = activity.GetLinkedContacts(0);
            const std::vector<CVaultId> ids = linked ? linked->GetIds() : std::vector<CVaultId>();
            // An activity may be linked to several contacts; the page gets the first id of the
            // set, or 0 when there is none.
            const int32_t contact = ids.empty() ? 0 : book.ContactNumber(ids.front().GetText());
            // Entries are never removed while the list is walked, so the size plus one is always a
            // fresh number: 1, 2, 3 and so on.
            const auto number = static_cast<int32_t>(book.activities.size() + 1);
            book.activities[number] = EngineActivity(activity, on, contact);
            job.days[sys_days{on}].push_back(number);
        });
    }
    // This return leaves `error` empty, which is how PrintCalendar tells a failed list from a
    // failed printing.
    if (status != 0) return status;

    auto library = standin_print::CalendarLibrary::Load(ProgramFolder(), error);
    if (!library) return DAL_ERROR;
    if (!standin_print::PrintPdf(library->helpers(), job,
                                 week ? standin_print::Page::kWeek : standin_print::Page::kMonth, first, pdf, error))
        return DAL_ERROR;
    printed = book.activities.size();
    return 0;
}

int PrintCalendar(Session& s, const Args& a) {
    const std::string& page = a.at(2);
    if (page != "week" && page != "month")
        return Refuse("print-calendar needs week or month, a date as yyyy-mm-dd and a PDF file", 2);
    sys_days date;
    if (!ParseDay(a.at(3), date))
        return Refuse("print-calendar needs a date as yyyy-mm-dd in 1901 to 2099, not " + a.shown(3), 2);
    if (a.at(4).empty()) return Refuse("print-calendar needs the PDF file to write", 2);

    const year_month_day ymd(date);
    const bool week = page == "week";
    // weekday minus Sunday is 0 to 6 days. For Wednesday 2026-12-23 it is 3, so the week starts on
    // 2026-12-20 and, six days on, ends on 2026-12-26. A Sunday is its own first day.
    const sys_days first = week ? date - (weekday(date) - Sunday) : sys_days{ymd.year() / ymd.month() / 1};
    const sys_days last = week ? first + days(6) : sys_days{ymd.year() / ymd.month() / std::chrono::last};
    size_t n = 0;
    std::string error;
    const int status = PrintCalendarPage(s, week, first, last, a.shown(4), n, error);
    // A reason in `error` comes from the library or the print engine and is shown as it is;
    // without one, the status is the list's and is explained below.
    if (status != 0 && !error.empty()) return Refuse("print-calendar: " + error);
    if (status != 0) {
        std::fprintf(stderr, "standin_host: print-calendar: reading the activities failed: %s %s\n",
                     s.Explain(status).c_str(), StatusShown(status).c_str());
        return 1;
    }
    std::printf("printed %s of %s to %s (%zu %s) to %s\n", week ? "the week" : "the month", DayText(first).c_str(),
                DayText(last).c_str(), n, n == 1 ? "activity" : "activities", a.shown(4).c_str());
    return 0;
}

}  // namespace host
