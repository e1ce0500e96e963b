// The merge as a user runs it: the host process starts the Word driver, which
// drives the stand-in Word; the document Word keeps holds each contact's
// values and every contact gets its history entry.
#include <filesystem>

#include "test_desktop_fixture.h"
#include "testkit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class HostMergeTest : public host_test::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        folder_ = Database();
        acme_ = Contact(folder_, {"company=Acme", "name=Ann Lee", "city=Boston"});
        bolt_ = Contact(folder_, {"company=Bolt", "name=Bob Ray", "city=Denver"});
        testkit::WriteFileBytes(File("letter.txt"), "Dear <<Contact>>,\nof <<Company>> in <<City>>.\n<<My:Contact>>\n");
    }
    std::string folder_, acme_, bolt_;
};

TEST_F(HostMergeTest, TheMergedDocumentHoldsEachContactsValuesAndEachContactItsHistory) {
    const host_test::Ran ran = Host({"merge", folder_, "Pat", File("letter.txt"), acme_, bolt_});
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("merged 2 of 2 contacts"), std::string::npos) << ran.output;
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
    const host_test::Ran ran = Host({"merge", folder_, "Pat", File("letter.txt"), "company=Bo", "--to=printer"});
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(testkit::ReadFileBytes(folder_ + "/documents/letter.txt"), "Dear Bob Ray,\nof Bolt in Denver.\nPat\n");
    const host_test::Ran text = Run("pdftotext '" + folder_ + "/documents/letter.pdf' -");
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("Dear Bob Ray,"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("of Bolt in Denver."), std::string::npos) << text.output;
    EXPECT_EQ(text.output.find("Acme"), std::string::npos) << text.output;
}

TEST_F(HostMergeTest, ThroughWordPerfectTheFillMacroMakesTheDocumentAndEachContactItsHistory) {
    // The driver and its macros find their temp folder as a user's machine gives it, or the host's.
    for (const char* tmp : {"", "C:\\TEMP"}) {
        SCOPED_TRACE(tmp);
        std::string line = std::string("TMP='") + tmp + "' TEMP= " + Quoted(testkit::BinaryPath("standin_host"));
        for (const std::string& w : {std::string("merge"), folder_, std::string("Pat"), File("letter.txt"), acme_,
                                     bolt_, std::string("--driver=wordperfect")})
            line += " " + Quoted(w);
        const host_test::Ran ran = Run(line);
        ASSERT_EQ(ran.status, 0) << ran.output;
        EXPECT_NE(ran.output.find("merged 2 of 2 contacts"), std::string::npos) << ran.output;
        EXPECT_EQ(testkit::ReadFileBytes(folder_ + "/documents/letter.txt"),
                  "Dear Ann Lee,\nof Acme in Boston.\nPat\n\fDear Bob Ray,\nof Bolt in Denver.\nPat\n");
        EXPECT_FALSE(fs::exists(folder_ + "/documents/letter.pdf"));
        // The driver played its fill macro in the stand-in WordPerfect, which filled through the 16-bit bridge.
        const std::string log = testkit::ReadFileBytes(File("session/wordperfect/log"));
        EXPECT_NE(log.find("/mstrtfil.wcm [OpenDocument]FileName=C:\\TEMPLATE\\letter.txt"), std::string::npos) << log;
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
    EXPECT_EQ(text.output.find("Bolt"), std::string::npos) << text.output;
}

TEST_F(HostMergeTest, WordsItCannotTakeAreRefusedBeforeAnyDriverStarts) {
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* says;
    } cases[] = {
        {{"merge", folder_, "Pat", File("none.txt")}, 1, "there is no template"},
        {{"merge", folder_, "Pat", File("letter.txt"), "ID0000000000"}, 1, "there is no contact"},
        {{"merge", folder_, "Pat", File("letter.txt"), "--to=fridge"}, 2, "--to=document or --to=printer"},
        {{"merge", folder_, "Pat", File("letter.txt"), "--driver=ink"}, 2, "--driver=word"},
        {{"merge", folder_, "Pat", File("letter.txt"), "company=Zz"}, 1, "no contact to merge"},
    };
    for (const Case& c : cases) {
        const host_test::Ran ran = Host(c.words);
        EXPECT_EQ(ran.status, c.status) << ran.output;
        EXPECT_NE(ran.output.find(c.says), std::string::npos) << ran.output;
    }
    EXPECT_FALSE(fs::exists(File("session/standin_word/calls.log")));
}

}  // namespace
