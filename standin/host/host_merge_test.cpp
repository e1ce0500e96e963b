// The merge as a user runs it: the host process starts the Word driver, which
// drives the stand-in Word; the document Word keeps holds each contact's
// values and every contact gets its history entry.
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "test_desktop_fixture.h"
#include "testkit/temp_folder.h"
#include "win32/user.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;

// Merges one small template with chosen contacts by running the host program, then compares the
// documents, mails, faxes and notes that result. The fixture supplies the database, the template
// and two contacts with a city; tests add contacts that lack an address, number or city where they
// need a gap. Each destination is checked at its own end: the documents folder, the mailboxes or
// the fax outbox. The notes command then shows which contacts got a history entry. A derived
// fixture for faxing also shuts down the fax controller, which outlives the host's run.
class HostMergeTest : public host_test::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        folder_ = Database();
        acme_ = Contact(folder_, {"company=Acme", "name=Ann Lee", "city=Boston"});
        bolt_ = Contact(folder_, {"company=Bolt", "name=Bob Ray", "city=Denver"});
        // Three lines a contact: two filled from the contact's own fields, the last from the
        // user's record, so it reads Pat in every letter.
        testkit::WriteFileBytes(File("letter.txt"), "Dear <<Contact>>,\nof <<Company>> in <<City>>.\n<<My:Contact>>\n");
    }
    std::string folder_, acme_, bolt_;
};

TEST_F(HostMergeTest, TheMergedDocumentHoldsEachContactsValuesAndEachContactItsHistory) {
    // With neither --to nor --driver given, Merge takes its defaults, a document made through
    // Word.
    const host_test::Ran ran = Host({"merge", folder_, "Pat", File("letter.txt"), acme_, bolt_});
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("merged 2 of 2 contacts"), std::string::npos) << ran.output;
    // Merge copies the result here under the template's name without its extension, so letter.txt
    // gives letter.txt, and a printed merge letter.pdf as well.
    const std::string document = testkit::ReadFileBytes(folder_ + "/documents/letter.txt");
    // One letter a page, in the record set's order, the user's own name from My Record.
    EXPECT_EQ(document, "Dear Ann Lee,\nof Acme in Boston.\nPat\n\fDear Bob Ray,\nof Bolt in Denver.\nPat\n");
    EXPECT_FALSE(fs::exists(folder_ + "/documents/letter.pdf"));  // not printed
    for (const std::string& id : {acme_, bolt_}) {
        const host_test::Ran notes = Host({"notes", folder_, "Pat", id});
        EXPECT_NE(notes.output.find("1 note"), std::string::npos) << notes.output;
        EXPECT_NE(notes.output.find("letter.txt"), std::string::npos) << notes.output;
    }
}

TEST_F(HostMergeTest, ToThePrinterTheDocumentIsAlsoAPdfOfItsText) {
    // A field filter takes the place of ids: company=Bo picks Bolt and leaves Acme out. For the
    // printer Merge refuses unless it finds both the .txt and the .pdf, so status 0 already means
    // that both were copied.
    const host_test::Ran ran = Host({"merge", folder_, "Pat", File("letter.txt"), "company=Bo", "--to=printer"});
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(testkit::ReadFileBytes(folder_ + "/documents/letter.txt"), "Dear Bob Ray,\nof Bolt in Denver.\nPat\n");
    // The dash makes pdftotext write to standard output, where Run picks the text up. The tool
    // must be installed, or the status check below fails.
    const host_test::Ran text = Run("pdftotext '" + folder_ + "/documents/letter.pdf' -");
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("Dear Bob Ray,"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("of Bolt in Denver."), std::string::npos) << text.output;
    EXPECT_EQ(text.output.find("Acme"), std::string::npos) << text.output;
}

TEST_F(HostMergeTest, ByEmailEachContactGetsItsOwnLetterAndOnlyAMailThatWentItsHistory) {
    ASSERT_EQ(Host({"email", folder_, "Pat", acme_, "ann@acme.example"}).status, 0);
    ASSERT_EQ(Host({"email", folder_, "Pat", bolt_, "bob@bolt.example"}).status, 0);
    // Cole goes third of four, so Dale's letter after him shows that one refused mail does not
    // stop the rest.
    const std::string cole = Contact(folder_, {"company=Cole", "name=Cy Cole", "city=Austin"});  // no address
    const std::string dale = Contact(folder_, {"company=Dale", "name=Di Dale", "city=Tulsa"});
    ASSERT_EQ(Host({"email", folder_, "Pat", dale, "di@dale.example"}).status, 0);
    const host_test::Ran ran =
        Host({"merge", folder_, "Pat", File("letter.txt"), acme_, bolt_, cole, dale, "--to=email"});
    // Three history entries for four contacts make Merge end with a refusal, though three mails
    // went. For e-mail it waits on the number of mail requests, not of entries; waiting for a
    // fourth entry would last until its 20-second deadline.
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_NE(ran.output.find("merged 3 of 4 contacts"), std::string::npos) << ran.output;
    // The mailer callback in Merge prints this reason to standard error while the merge goes on.
    EXPECT_NE(ran.output.find("has no e-mail address"), std::string::npos) << ran.output;
    // The id is a reference, which is sound because the fixture's members and the local dale
    // outlive the table. Cole is absent here and checked on his own at the end.
    const struct {
        const std::string& id;
        const char* address;
        const char* letter;
    } sent[] = {{acme_, "ann@acme.example", "Dear Ann Lee,\nof Acme in Boston.\nPat\n"},
                {bolt_, "bob@bolt.example", "Dear Bob Ray,\nof Bolt in Denver.\nPat\n"},
                {dale, "di@dale.example", "Dear Di Dale,\nof Dale in Tulsa.\nPat\n"}};
    for (const auto& c : sent) {
        // One message in each mailbox, holding that contact's letter only.
        const std::string box = File(std::string("session/POSTOFFICE/mail/") + c.address);
        size_t messages = 0;
        // The comparison adds 1 for each .msg file and 0 for any other entry in the mailbox.
        for (const auto& entry : fs::directory_iterator(box)) messages += entry.path().extension() == ".msg";
        EXPECT_EQ(messages, 1u) << c.address;
        const std::string message = testkit::ReadFileBytes(box + "/1.msg");
        // The subject is the template's name without its extension, which Merge hands to the
        // mailer: letter.txt gives letter.
        EXPECT_EQ(message.rfind("VIMMSG 1\nfrom Pat\nsubject letter\n", 0), 0u) << message;
        EXPECT_NE(message.find(c.letter), std::string::npos) << message;
        const host_test::Ran notes = Host({"notes", folder_, "Pat", c.id});
        EXPECT_NE(notes.output.find("1 note"), std::string::npos) << notes.output;
        EXPECT_NE(notes.output.find(std::string("letter to ") + c.address), std::string::npos) << notes.output;
    }
    // The history follows the mail's success, so the contact whose mail was refused has no entry.
    const host_test::Ran none = Host({"notes", folder_, "Pat", cole});
    EXPECT_NE(none.output.find("0 notes"), std::string::npos) << none.output;
}

// Keeps the contacts and template of the base fixture and adds only the shutdown, which GoogleTest
// runs even after a fatal failure in the test body.
class HostFaxMergeTest : public HostMergeTest {
protected:
    void TearDown() override {
        // WinFax's controller stays until it is told to end.
        if (HWND window = FindWindow("StandinWinFax", nullptr)) {
            (void)PostMessage(window, WM_CLOSE, 0, 0);
            // PostMessage returns before the window has handled the close, so this polls until the
            // window is gone, at most 500 times 10 ms, or 5 seconds.
            for (int i = 0; i < 500 && IsWindow(window); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Comes after the wait, so that the base fixture's teardown does not normally run while
        // the controller is still up.
        HostMergeTest::TearDown();
    }
};

TEST_F(HostFaxMergeTest, ByFaxEachContactsLetterIsInTheOutboxDialledByTheUsersLocation) {
    const std::string cole = Contact(folder_, {"company=Cole", "name=Cy Cole", "city=Austin"});  // no number
    // Dale and Eve have no city, so their letters read "in ." with nothing between. Their numbers
    // differ in country code to bring out both ways of dialling.
    const std::string dale = Contact(folder_, {"company=Dale", "name=Di Dale", "phone=+1 (415) 555-0100"});
    const std::string eve = Contact(folder_, {"company=Eve", "name=Ed Eve", "phone=+44 (20) 7946 0000"});
    // Cole stands between the two on purpose: the letters are numbered by place in the merge, so
    // the outbox holds letter.1.txt and letter.3.txt.
    const host_test::Ran ran = Host({"merge", folder_, "Pat", File("letter.txt"), dale, cole, eve, "--to=fax"});
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_NE(ran.output.find("merged 2 of 3 contacts"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("has no fax or phone number"), std::string::npos) << ran.output;
    std::vector<std::string> faxes;
    std::map<std::string, std::string> attached;  // the copies of the faxed letters, by name
    for (const auto& entry : fs::directory_iterator(File("session/outbox"))) {
        const std::string name = entry.path().filename().string();
        const std::string bytes = testkit::ReadFileBytes(entry.path().string());
        // Tested before the extension, since the copied letters end in .txt too and would be
        // counted as faxes. The marker is 12 characters long, so what follows it is the letter's
        // own name, such as letter.1.txt.
        if (name.find("-attachment-") != std::string::npos)
            attached[name.substr(name.find("-attachment-") + 12)] = bytes;
        else if (entry.path().extension() == ".txt")
            faxes.push_back(bytes);
    }
    ASSERT_EQ(faxes.size(), 2u);
    // The user's location shares country code 1 with Dale, so his number is dialled 1 415
    // 555-0100, while Eve's +44 needs the international prefix and becomes 011 44 20 7946 0000.
    const struct {
        const char* to;
        const char* number;
        const char* file;
        const char* letter;
    } sent[] = {{"Di Dale", "number 1 415 555-0100\n", "letter.1.txt", "Dear Di Dale,\nof Dale in .\nPat\n"},
                {"Ed Eve", "number 011 44 20 7946 0000\n", "letter.3.txt", "Dear Ed Eve,\nof Eve in .\nPat\n"}};
    for (const auto& c : sent) {
        // A directory is listed in no set order, so each fax is found by its "to" line. If none
        // matches, the string stays empty and the checks below fail.
        std::string fax;
        for (const std::string& f : faxes)
            if (f.find(std::string("to ") + c.to + "\n") != std::string::npos) fax = f;
        EXPECT_NE(fax.find("via WinFax\n"), std::string::npos) << fax;
        EXPECT_NE(fax.find(c.number), std::string::npos) << fax;
        EXPECT_NE(fax.find(std::string("attachment C:\\FAX\\") + c.file + "\n"), std::string::npos) << fax;
        // Indexing the map with a name it lacks adds an empty string, so a missing letter shows up
        // as a mismatch.
        EXPECT_EQ(attached[c.file], c.letter) << c.file;
    }
    for (const std::string& id : {dale, eve}) {
        const host_test::Ran notes = Host({"notes", folder_, "Pat", id});
        EXPECT_NE(notes.output.find("1 note"), std::string::npos) << notes.output;
    }
    const host_test::Ran none = Host({"notes", folder_, "Pat", cole});
    EXPECT_NE(none.output.find("0 notes"), std::string::npos) << none.output;
}

TEST_F(HostMergeTest, ThroughWordPerfectTheFillMacroMakesTheDocumentAndEachContactItsHistory) {
    // The driver and its macros find their temp folder as a user's machine gives it, or the host's.
    for (const char* tmp : {"", "C:\\TEMP"}) {
        SCOPED_TRACE(tmp);
        // The line is built by hand because the variables must stand before the program's name in
        // the shell. Merge counts an empty TMP as unset, so the first pass makes it supply its own
        // temp folder; in the second it finds TMP set and leaves it alone.
        std::string line = std::string("TMP='") + tmp + "' TEMP= " + Quoted(testkit::BinaryPath("standin_host"));
        for (const std::string& w : {std::string("merge"), folder_, std::string("Pat"), File("letter.txt"), acme_,
                                     bolt_, std::string("--driver=wordperfect")})
            line += " " + Quoted(w);
        const host_test::Ran ran = Run(line);
        ASSERT_EQ(ran.status, 0) << ran.output;
        EXPECT_NE(ran.output.find("merged 2 of 2 contacts"), std::string::npos) << ran.output;
        // The same text as through Word: the choice of driver must not change the document.
        EXPECT_EQ(testkit::ReadFileBytes(folder_ + "/documents/letter.txt"),
                  "Dear Ann Lee,\nof Acme in Boston.\nPat\n\fDear Bob Ray,\nof Bolt in Denver.\nPat\n");
        EXPECT_FALSE(fs::exists(folder_ + "/documents/letter.pdf"));
        // The driver played its fill macro in the stand-in WordPerfect, which filled through the 16-bit bridge.
        const std::string log = testkit::ReadFileBytes(File("session/wordperfect/log"));
        EXPECT_NE(log.find("/mstrtfil.wcm [OpenDocument]FileName=C:\\TEMPLATE\\letter.txt"), std::string::npos) << log;
        // The macro fills into the host's document folder under the template's name, which is
        // where Merge looks for the file to copy beside the database.
        EXPECT_NE(log.find("fill \"C:\\DOCUMENT\\letter.txt\"\n"), std::string::npos) << log;
    }
    // Two merges, two history entries each.
    for (const std::string& id : {acme_, bolt_}) {
        const host_test::Ran notes = Host({"notes", folder_, "Pat", id});
        EXPECT_NE(notes.output.find("2 notes"), std::string::npos) << notes.output;
        EXPECT_NE(notes.output.find("letter.txt"), std::string::npos) << notes.output;
    }
    EXPECT_FALSE(fs::exists(File("session/standin_word/calls.log"))) << "Word has no part in it";
}

TEST_F(HostMergeTest, ThroughWordPerfectToThePrinterTheDocumentIsAlsoAPdf) {
    const host_test::Ran ran =
        Host({"merge", folder_, "Pat", File("letter.txt"), "company=Ac", "--to=printer", "--driver=wordperfect"});
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(testkit::ReadFileBytes(folder_ + "/documents/letter.txt"), "Dear Ann Lee,\nof Acme in Boston.\nPat\n");
    const host_test::Ran text = Run("pdftotext '" + folder_ + "/documents/letter.pdf' -");
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("of Acme in Boston."), std::string::npos) << text.output;
    // The filter company=Ac picked Acme alone, so nothing of the other contact may be printed.
    EXPECT_EQ(text.output.find("Bolt"), std::string::npos) << text.output;
}

// Merge checks the destination, the driver, the template and then the contacts, all before it
// creates the driver. Unknown words for --to or --driver give status 2; a template or contact that
// is not there gives 1. The id in the second case has the right form but belongs to no contact,
// while company=Zz is a valid filter that matches none.
TEST_F(HostMergeTest, WordsItCannotTakeAreRefusedBeforeAnyDriverStarts) {
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* says;
    } cases[] = {
        {{"merge", folder_, "Pat", File("none.txt")}, 1, "there is no template"},
        {{"merge", folder_, "Pat", File("letter.txt"), "ID0000000000"}, 1, "there is no contact"},
        {{"merge", folder_, "Pat", File("letter.txt"), "--to=fridge"},
         2,
         "--to=document, --to=printer, --to=email or --to=fax"},
        {{"merge", folder_, "Pat", File("letter.txt"), "--driver=ink"}, 2, "--driver=word"},
        {{"merge", folder_, "Pat", File("letter.txt"), "company=Zz"}, 1, "no contact to merge"},
    };
    for (const Case& c : cases) {
        const host_test::Ran ran = Host(c.words);
        EXPECT_EQ(ran.status, c.status) << ran.output;
        EXPECT_NE(ran.output.find(c.says), std::string::npos) << ran.output;
    }
    // The log of calls to Word would exist had one of these runs got as far as driving it.
    EXPECT_FALSE(fs::exists(File("session/standin_word/calls.log")));
}

}  // namespace
