// The demo's desktop part: merges through the Word and WordPerfect drivers, a fax through
// WinFax and a mail through the mail extension from the demo's database, in
// a session of the demo's own folder (so that the word processor it starts
// ends with it).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host_desktop_commands.h"
#include "host_desktop_session.h"
#include "win32/user.h"
#include "win32/windows.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Runs the merge, fax and mail commands end to end on the demo's database and checks the
// documents, outbox, mailbox and history entries they leave. DesktopDemo points COMPANION_SESSION
// at its own folder, prepares the session there, then opens one Session that all the commands
// share. The order matters, because later steps use the contacts, files and history made by
// earlier ones. The checks add up to the returned failure count, and the environment variable is
// put back before the return.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The command's words as the command line gives them (ASCII here).
Args Words(const std::vector<std::string>& words) {
    Args a;
    a.given = a.words = words;
    return a;
}

// Tells a program of the demo's session to end and waits a moment for it.
void Close(const char* windowClass) {
    HWND window = FindWindow(windowClass, nullptr);
    if (window == nullptr) return;
    (void)PostMessage(window, WM_CLOSE, 0, 0);
    // PostMessage does not wait for the window to go, so this polls 300 times at 10 ms, about 3
    // seconds at most, and then carries on even if the window is still there.
    for (int i = 0; i < 300 && IsWindow(window); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int DesktopDemo(const Options& options, const std::string& folder) {
    int failures = 0;
    // Returns the result as well as counting it, so the setup steps can be chained with &&.
    auto check = [&](const std::string& what, bool ok) {
        std::printf("  %-56s %s\n", what.c_str(), ok ? "ok" : "FAILED");
        // Flushed so that a failure's line on stderr comes after its line on stdout when both go
        // to the same place.
        std::fflush(stdout);
        if (!ok) {
            ++failures;
            std::fprintf(stderr, "standin_host: message: the check \"%s\" did not hold\n", what.c_str());
        }
        return ok;
    };
    const char* before = std::getenv("COMPANION_SESSION");
    // Copied because the setenv below may invalidate the pointer from getenv. Afterwards before
    // serves only to tell a variable that was unset from one that was empty.
    const std::string kept = before != nullptr ? before : "";
    setenv("COMPANION_SESSION", (folder + "/session").c_str(), 1);
    DesktopSession session;
    std::string error;
    // The stand-ins are test tools that a build has beside the program; an
    // installed tree has none, and the desktop commands have nothing to drive.
    if (!PrepareDesktopSession(session, error)) {
        std::printf("  Desktop commands skipped: %s (a build's bin/ holds the stand-ins)\n", error.c_str());
    } else {
        Session s(options.yes, options.verbose);
        std::string pat, cy, ann;
        bool open = check("Open the database for the desktop",
                          s.FindDriver() == 0 && s.Open(folder, "Demo User", options.password) == 0);
        // Once a setup step fails, && skips the rest, and open ends up true only if the database
        // and both contacts are there.
        open = open &&
               check("  a contact Pat Lee of Oak Inc in Oslo",
                     s.AddContact(
                         {{FLD_CONTACT_COMPANY, "Oak Inc"}, {FLD_CONTACT_NAME, "Pat Lee"}, {FLD_CONTACT_CITY, "Oslo"}},
                         pat) == 0);
        open = open && check("  a contact Cy Fox of Cogs with a phone in another area",
                             s.AddContact({{FLD_CONTACT_COMPANY, "Cogs"},
                                           {FLD_CONTACT_NAME, "Cy Fox"},
                                           {FLD_CONTACT_CITY, "Reno"},
                                           {FLD_CONTACT_PHONE, "+1 (415) 555-0100"}},
                                          cy) == 0);
        if (open) {
            std::printf("  The session for the host, its stand-ins registered, in %s\n", session.folder.c_str());
            // The temporary stream closes at the end of the statement, so the letter is complete
            // on disk before Merge reads it.
            std::ofstream(folder + "/letter.txt") << "Dear <<Contact>>,\nOur office in <<City>> greets <<Company>>.\n"
                                                  << "<<My:Contact>>\n";
            // A copy, so the printer setting stays out of the later commands, which start from
            // options again.
            Options merge = options;
            merge.to = "printer";
            std::printf("  merge of letter.txt with Pat Lee and Cy Fox through the Word driver:\n");
            // The words are the folder, the user, the template and then the contact ids.
            const int merged = Merge(s, merge, Words({folder, "Demo User", folder + "/letter.txt", pat, cy}));
            const std::string text = ReadAll(fs::path(folder) / "documents" / "letter.txt");
            check("  the merge ran", merged == 0);
            // Both letters are looked for in the same text, so a merge that kept only the last
            // contact would fail here.
            check("  the document holds each contact's values",
                  text.find("Dear Pat Lee,\nOur office in Oslo greets Oak Inc.") != std::string::npos &&
                      text.find("Dear Cy Fox,\nOur office in Reno greets Cogs.") != std::string::npos);
            std::error_code ec;
            check("  and was printed to letter.pdf",
                  fs::file_size(fs::path(folder) / "documents" / "letter.pdf", ec) > 0);
            std::vector<NoteRow> notes;
            // Exactly one entry is expected because both contacts were created above and have been
            // through one merge.
            check("  each contact has its history entry", s.ListNotes(pat, notes) == 0 && notes.size() == 1 &&
                                                              s.ListNotes(cy, notes) == 0 && notes.size() == 1);

            std::ofstream(folder + "/memo.txt") << "Memo for <<Contact>> of <<Company>>\n";
            Options perfect = options;
            perfect.driver = "wordperfect";
            std::printf("  merge of memo.txt with Pat Lee through the WordPerfect driver:\n");
            const int memo = Merge(s, perfect, Words({folder, "Demo User", folder + "/memo.txt", pat}));
            check("  the merge ran", memo == 0);
            // Compared whole, unlike the letter, so any extra text or a changed line ending fails.
            // A missing file reads as an empty string and fails too.
            check("  WordPerfect's document holds Pat Lee's values",
                  ReadAll(fs::path(folder) / "documents" / "memo.txt") == "Memo for Pat Lee of Oak Inc\n");
            // One entry from the letter and one from the memo make two. Another merge with Pat Lee
            // added above would change this count.
            check("  and Pat Lee has a second history entry", s.ListNotes(pat, notes) == 0 && notes.size() == 2);

            std::ofstream(folder + "/prices.txt") << "Price list\n";
            Options fax = options;
            fax.via = "winfax";
            std::printf("  fax of prices.txt to Cy Fox through WinFax:\n");
            const int faxed = Fax(s, fax, Words({folder, "Demo User", cy, folder + "/prices.txt"}));
            std::string outbox;
            // Attachment files are left out, so the search below sees only the other outbox files.
            // If the folder cannot be opened, the error code keeps the loop from throwing, outbox
            // stays empty and the check fails.
            for (const auto& entry : fs::directory_iterator(session.folder + "/outbox", ec))
                if (entry.path().string().find("-attachment-") == std::string::npos) outbox += ReadAll(entry.path());
            check("  the fax went", faxed == 0);
            // The stored +1 (415) 555-0100 must come out as 1 415 555-0100, without the plus sign
            // and the brackets.
            check("  the outbox holds it, dialled as the location dials",
                  outbox.find("to Cy Fox\nnumber 1 415 555-0100\n") != std::string::npos);
            std::string mailId;
            // Added before Mail runs, because the message is expected in the mailbox folder named
            // after this address.
            check("  Cy Fox's e-mail address cy@cogs.example",
                  s.AddEmail(cy, "cy@cogs.example", "Internet", true, mailId) == 0);
            std::printf("  mail of prices.txt to Cy Fox through the mail extension:\n");
            const int mailed = Mail(s, options, Words({folder, "Demo User", cy, "Prices", folder + "/prices.txt"}));
            const std::string box = ReadAll(fs::path(session.folder) / "POSTOFFICE/mail/cy@cogs.example/1.msg");
            check("  the mail went", mailed == 0);
            // The subject comes from the command's words and the price line from the attached
            // file, so finding both shows that the message and its attachment arrived together.
            check("  it is in Cy Fox's mailbox of the post office",
                  box.find("subject Prices\n") != std::string::npos && box.find("Price list\n") != std::string::npos);
            // Done while the database session is still open, and a program that is not running is
            // passed over.
            Close("StandinWinFax");
            Close("OpusApp");
        }
        (void)s.Close();
    }
    // Reached after a skip or a failed setup as well, so the caller gets its environment back on
    // each of these paths.
    if (before != nullptr)
        setenv("COMPANION_SESSION", kept.c_str(), 1);
    else
        unsetenv("COMPANION_SESSION");
    return failures;
}

}  // namespace host
