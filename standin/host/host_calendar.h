#pragma once
// The user's calendar printed as the host prints it: the database's
// activities of a week or a month handed to the print engine, which draws
// them through the calendar helpers and asks the host for each activity and
// contact through its request callback.
#include <chrono>
#include <string>

#include "host_session.h"

namespace host {

// The user's activities from the first day to the last, printed as a week
// page (from the first day) or a month page to the PDF file; the number of
// activities printed. 0, or strata's status of the list (with the reason in
// `error` when the printing failed, status DAL_ERROR).
int PrintCalendarPage(Session& s, bool week, std::chrono::sys_days first, std::chrono::sys_days last,
                      const std::string& pdf, size_t& printed, std::string& error);

// print-calendar's words after the folder and the user: week|month, the
// date (yyyy-mm-dd) and the PDF file. The week is Sunday to Saturday around
// the date. 0 printed; else the refusal's exit code, its message shown.
int PrintCalendar(Session& s, const Args& a);

}  // namespace host
