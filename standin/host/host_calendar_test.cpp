// print-calendar and diagnostics end to end: each command a process of its
// own on a small database (or a session's registry), the printed calendar
// read back with pdftotext.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "win32/registry.h"

namespace {

struct Ran {
    // Stays -1 when the pipes or the fork failed or the program was ended by a signal, so no such
    // run can pass for an exit status.
    int status = -1;
    std::string out, err;
};

// A program run to its end, its output kept; `program` is a path or, with
// no slash, found on PATH.
Ran RunProgram(const std::string& program, const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        (void)dup2(out[1], 1);
        (void)dup2(err[1], 2);
        (void)close(out[0]);
        (void)close(err[0]);
        // execvp wants the program's name first and a null pointer last. The pointers stay good
        // because the child has its own copy of the strings they point into.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        (void)execvp(program.c_str(), argv.data());
        // Reached only when execvp failed; 127 is the shell's status for a command not found.
        // _exit leaves out the exit handlers and the buffered output the child copied from the
        // test process.
        _exit(127);
    }
    (void)close(out[1]);
    (void)close(err[1]);
    // The parent's copies of the writing ends are closed above; while one stayed open, the reads
    // below would never come to the end of the output.
    Ran ran;
    // Both pipes are watched together. Reading one to its end first could hang: the program might
    // be blocked on the other, full pipe.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* to[2] = {&ran.out, &ran.err};
    for (int open = 2; open > 0;) {
        // Gives up after 60 seconds in which neither pipe had anything to say, or when poll itself
        // fails. The wait starts anew for each round, so it does not limit the whole run.
        if (poll(fds, 2, 60000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as well, because a pipe closed without leftover data may report only
            // that, and the read of 0 bytes is what ends the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                to[i]->append(buffer, static_cast<size_t>(n));
            } else {
                (void)close(fds[i].fd);
                // poll passes over negative descriptors, so a finished stream can keep its place
                // in the array and its index into `to`.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) (void)close(f.fd);
    int status = 0;
    // A failed fork gives -1, and waitpid(-1) would wait for any child at all, hence the test of
    // pid first.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
    return ran;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A word of a printed page where pdftotext finds it, in points from the top left.
struct Word {
    // Since y grows downward, yMin is the word's upper edge, and yMax - yMin its height.
    double xMin, yMin, xMax, yMax;
    std::string text;
};

std::vector<Word> Words(const std::string& bboxHtml) {
    std::vector<Word> words;
    // The five groups stand in the order of Word's members. Other lines of the -bbox output, such
    // as those for pages, do not match and drop out.
    const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (std::sregex_iterator it(bboxHtml.begin(), bboxHtml.end(), word), end; it != end; ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    return words;
}

class HostCalendar : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // The commands are processes of their own and inherit this variable, so all commands of
        // one test share a session folder and different tests do not.
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        // Only the path is set; the folder itself comes into being with a test's create command.
        folder = File("db");
    }
    void TearDown() override { unsetenv("COMPANION_SESSION"); }

    Ran Host(const std::vector<std::string>& args) { return RunProgram(testkit::BinaryPath("standin_host"), args); }
    // A command that must work; its output without the last newline.
    std::string Must(const std::vector<std::string>& args) {
        // The checks here and in PdfText are EXPECT, not ASSERT, because gtest's ASSERT macros can
        // only be used in functions that return void.
        const Ran ran = Host(args);
        EXPECT_EQ(ran.status, 0) << args[0] << ": " << ran.err;
        return Trimmed(ran.out);
    }
    // The text of a printed page, in its layout; empty when pdftotext fails.
    std::string PdfText(const std::string& pdf) {
        const Ran ran = RunProgram("pdftotext", {"-layout", pdf, "-"});
        EXPECT_EQ(ran.status, 0) << "pdftotext (poppler-utils, scripts/install-deps) reads " << pdf << ": " << ran.err;
        return ran.out;
    }

    std::string folder;
};

TEST_F(HostCalendar, TheWeeksActivitiesOfTheDatabasePrintOnItsPage) {
    Must({"create", folder, "Pat"});
    Must({"adduser", folder, "Pat", "Sam"});
    const std::string ann = Must({"add", folder, "Pat", "company=Harbor Supply", "name=Ann Lee"});
    const std::string bo = Must({"add", folder, "Pat", "name=Bo Grant"});
    const std::string login = Must({"login", folder, "Pat"});
    // The login line ends in "(own record <id>)". The id starts after the last blank, and the
    // length takes off both the part up to that blank and the closing bracket.
    const std::string own = login.substr(login.rfind(' ') + 1, login.size() - login.rfind(' ') - 2);
    ASSERT_FALSE(own.empty()) << login;
    Must({"activity", folder, "Pat", ann, "Quarterly budget review", "202612210900"});
    Must({"activity", folder, "Pat", bo, "Follow up on the delivery schedule", "202612221430"});
    Must({"activity", folder, "Pat", own, "Dentist", "202612231100"});
    Must({"activity", folder, "Pat", ann, "Call about the renewal", "202612281000"});  // the week after
    Must({"activity", folder, "Sam", ann, "Sam's own meeting", "202612221000"});       // another user's

    const std::string pdf = File("week.pdf");
    // The 21st, 22nd and 23rd count; the 28th and Sam's meeting do not. The date given is the
    // Wednesday, so the Sunday in the answer shows that the week was worked out.
    EXPECT_EQ(Must({"print-calendar", folder, "Pat", "week", "2026-12-23", pdf}),
              "printed the week of 2026-12-20 to 2026-12-26 (3 activities) to " + pdf);
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("Week of December 20, 2026"), std::string::npos) << text;
    // No duration was given to the activity command, yet the page shows an hour from the start.
    // The blanks are matched loosely, as pdftotext spaces them by the layout.
    EXPECT_TRUE(std::regex_search(text, std::regex("Monday 21\\s+9:00AM - 10:00AM +Ann Lee - Quarterly budget review")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("2:30PM - 3:30PM +Bo Grant - Follow up on the delivery schedule")))
        << text;
    // The user's own entry has no contact before it, and no separator.
    EXPECT_TRUE(std::regex_search(text, std::regex("11:00AM - 12:00PM +Dentist"))) << text;
    EXPECT_EQ(text.find("Call about the renewal"), std::string::npos) << "the week after is not this page's";
    EXPECT_EQ(text.find("Sam's own meeting"), std::string::npos) << "another user's activity";
    EXPECT_FALSE(std::filesystem::exists(File(".week.pdf"))) << "no temporary file is left";

    // The month: its own activities, a time and its description as one line.
    const std::string month = File("month.pdf");
    // The fourth is the call on the 28th, outside the week but inside December; Sam's meeting
    // stays out here as well.
    EXPECT_EQ(Must({"print-calendar", folder, "Pat", "month", "2026-12-05", month}),
              "printed the month of 2026-12-01 to 2026-12-31 (4 activities) to " + month);
    const std::string monthText = PdfText(month);
    EXPECT_NE(monthText.find("December 2026"), std::string::npos);
    EXPECT_TRUE(std::regex_search(monthText, std::regex("11 AM Dentist"))) << monthText;
    // Where the words stand: the description on its time's line, in its
    // size; the month's five weeks share the grid (Letter, 2550 units across
    // 612 points; the grid 1860 units high).
    const Ran bbox = RunProgram("pdftotext", {"-bbox", month, "-"});
    ASSERT_EQ(bbox.status, 0) << bbox.err;
    const std::vector<Word> words = Words(bbox.out);
    const Word* dentist = nullptr;
    const Word* am = nullptr;
    const Word* label20 = nullptr;
    const Word* label27 = nullptr;
    // The pointers taken here point into `words`, which must not grow or be reassigned while they
    // are in use.
    for (const Word& w : words) {
        if (w.text == "Dentist") dentist = &w;
        // The numbers 20 and 27 may stand elsewhere on the page, so a label must also lie at the
        // left edge, be taller than 8 points and start more than 120 points down.
        const bool gridLabel = w.xMin < 50 && w.yMax - w.yMin > 8 && w.yMin > 120;  // the Sunday column
        if (gridLabel && w.text == "20") label20 = &w;
        if (gridLabel && w.text == "27") label27 = &w;
    }
    ASSERT_TRUE(dentist && label20 && label27) << bbox.out;
    // A second pass, since Dentist has to be found first: of the page's several AMs, the one meant
    // ends within 30 points to the left of it.
    for (const Word& w : words)
        if (w.text == "AM" && w.xMax <= dentist->xMin && w.xMax > dentist->xMin - 30) am = &w;
    ASSERT_TRUE(am) << "the time before Dentist";
    EXPECT_NEAR(am->yMax, dentist->yMax, 0.1);
    EXPECT_NEAR(am->yMax - am->yMin, dentist->yMax - dentist->yMin, 0.1);
    // A row is 1860 / 5 = 372 units, or 372 * 612 / 2550 = 89.28 points. With six rows it would be
    // 74.4 points, far outside the tolerance.
    EXPECT_NEAR(label27->yMin - label20->yMin, 1860.0 / 5 * 612 / 2550, 0.5) << "five rows, no sixth";

    // Descriptions too long for a cell are cut after a word, with a mark.
    EXPECT_TRUE(std::regex_search(monthText, std::regex("9 AM +Ann( Lee)?\\.\\.\\."))) << monthText;
    // How much of the name fits depends on the widths of the letters, so a cut after either word
    // is accepted, but the mark must be there.
    EXPECT_TRUE(std::regex_search(monthText, std::regex("2:30 PM +Bo( Grant)?\\.\\.\\."))) << monthText;
    EXPECT_TRUE(std::regex_search(monthText, std::regex("10 AM +Ann( Lee)?\\.\\.\\."))) << monthText;
}

TEST_F(HostCalendar, WrongWordsAndFilesPrintNothing) {
    Must({"create", folder, "Pat"});
    // The words after the user, the exit status and a part of the message. Wrong words give 2; a
    // PDF file that cannot be written gives 1, as the words themselves were in order.
    const struct {
        std::vector<std::string> words;
        int status;
        const char* message;
    } cases[] = {
        {{"year", "2026-12-23", File("a.pdf")}, 2, "needs week or month"},
        {{"week", "2026-02-30", File("a.pdf")}, 2, "not 2026-02-30"},
        {{"week", "2100-01-01", File("a.pdf")}, 2, "in 1901 to 2099"},
        {{"week", "20261223", File("a.pdf")}, 2, "yyyy-mm-dd"},
        {{"month", "2026-12-23"}, 2, "needs the PDF file"},
        {{"week", "2026-12-23", File("no such folder/a.pdf")}, 1, "cannot write in"},
    };
    // Folder and user are good in every case, so each refusal comes from the calendar's own words
    // and not from the log-in.
    for (const auto& c : cases) {
        std::vector<std::string> args{"print-calendar", folder, "Pat"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const Ran ran = Host(args);
        EXPECT_EQ(ran.status, c.status) << c.message;
        EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
    }
    EXPECT_FALSE(std::filesystem::exists(File("a.pdf")));
}

TEST_F(HostCalendar, DiagnosticsTellWhatTracecfgReadsBelowTheHostsKey) {
    // Writes one value into the session's registry from the test process: a string with its ending
    // null when `text` is given, else `number` as a four-byte DWORD. The host processes started
    // afterwards read it from there.
    auto set = [](const char* name, const char* text, DWORD number) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Valcrest\\Zel\\Diagnostics", &key), ERROR_SUCCESS);
        if (text)
            ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                    static_cast<DWORD>(std::strlen(text) + 1)),
                      ERROR_SUCCESS);
        else
            ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    };
    // Every switch has its line even when the key is absent; the empty trace file name leaves no
    // blanks at the end of its line.
    const std::string defaults =
        "diagnostics below HKEY_CURRENT_USER\\Software\\Valcrest\\Zel\\Diagnostics\n"
        "    DiagnosticsOn    0 (off: every switch answers the host's default)\n"
        "    AddSeedData      0\n"
        "    IdleTimer        0\n"
        "    LogTransactions  0\n"
        "    MaintenanceSave  0\n"
        "    TraceOutputFile\n"
        "    TraceWPDriver    0\n";
    EXPECT_EQ(Host({"diagnostics"}).out, defaults) << "a session without the key";

    set("IdleTimer", nullptr, 30);
    set("TraceOutputFile", "C:\\trace.log", 0);
    set("TraceWPDriver", nullptr, 1);
    // The three values set above are in the key by now, yet the output must not change until
    // DiagnosticsOn is set.
    EXPECT_EQ(Host({"diagnostics"}).out, defaults) << "the master switch is off";

    set("DiagnosticsOn", nullptr, 1);
    const Ran on = Host({"diagnostics"});
    EXPECT_EQ(on.status, 0);
    // Values in the key now show, while AddSeedData, LogTransactions and MaintenanceSave, which
    // were never set, still show their defaults.
    EXPECT_EQ(on.out,
              "diagnostics below HKEY_CURRENT_USER\\Software\\Valcrest\\Zel\\Diagnostics\n"
              "    DiagnosticsOn    1 (on: the switches are the key's, the defaults where it has none)\n"
              "    AddSeedData      0\n"
              "    IdleTimer        30\n"
              "    LogTransactions  0\n"
              "    MaintenanceSave  0\n"
              "    TraceOutputFile  C:\\trace.log\n"
              "    TraceWPDriver    1\n");
}

}  // namespace
