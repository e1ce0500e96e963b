// Mail as a user sends and checks it: the host process goes through the mail
// extension and the stand-in VIM to the session's post office folder.
#include <filesystem>

#include "test_desktop_fixture.h"
#include "testkit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Drives the host program command by command and judges each run by its exit status, its printed
// text and the files it leaves. The fixture prepares a database, a contact with an address and a
// small file to attach. The tests then follow a mail outward into the post office, inward from the
// user's own inbox into the database's updates folder, and through the refusals. The address must
// be set before the mailing, since a contact without one is refused.
class HostMailTest : public host_test::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        folder_ = Database();
        ann_ = Contact(folder_, {"company=Acme", "name=Ann Lee"});
        // A fatal failure here returns from SetUp, and GoogleTest then skips the test body, so no
        // test mails to a contact without an address.
        ASSERT_EQ(Host({"email", folder_, "Pat", ann_, "ann@acme.example"}).status, 0);
        testkit::WriteFileBytes(File("prices.txt"), "Price list\n");
    }
    std::string folder_, ann_;
};

TEST_F(HostMailTest, TheMailLandsInTheContactsMailboxOfThePostOffice) {
    const host_test::Ran ran = Host({"mail", folder_, "Pat", ann_, "Prices", File("prices.txt")});
    ASSERT_EQ(ran.status, 0) << ran.output;
    const std::string message = testkit::ReadFileBytes(File("session/POSTOFFICE/mail/ann@acme.example/1.msg"));
    // With a start of 0, rfind can match only at the front, so the header lines must open the
    // message in just this order.
    EXPECT_EQ(message.rfind("VIMMSG 1\nfrom Pat\nsubject Prices\nunread 1\n", 0), 0u) << message;
    EXPECT_NE(message.find("\tprices.txt\nPrice list\n"), std::string::npos) << message;
    const host_test::Ran notes = Host({"notes", folder_, "Pat", ann_});
    EXPECT_NE(notes.output.find("Prices to ann@acme.example"), std::string::npos) << notes.output;
    // What the host copied for the extension to attach is gone again.
    EXPECT_FALSE(fs::exists(File("session/MAIL/prices.txt")));
}

TEST_F(HostMailTest, MailCheckTakesTheUpdatesOfTheUsersInboxOnce) {
    const host_test::Ran own = Host({"list", folder_, "Pat", "last=Pat"});
    // The user's own record is the list's one row, its last line.
    const size_t row = own.output.rfind('\n', own.output.size() - 2);
    ASSERT_NE(row, std::string::npos) << own.output;
    // The search above starts before the final newline, so it finds the one that ends the previous
    // line. The id is the last row's first 12 characters after any leading blanks.
    const std::string me = own.output.substr(own.output.find_first_not_of(' ', row + 1), 12);
    // With the address Pat, mail to this record lands in the inbox that mail-check reads for the
    // user Pat.
    ASSERT_EQ(Host({"email", folder_, "Pat", me, "Pat"}).status, 0);
    testkit::WriteFileBytes(File("changes.pkt"), "PACKET");
    ASSERT_EQ(Host({"mail", folder_, "Pat", me, "Zel update", File("changes.pkt")}).status, 0);
    ASSERT_EQ(Host({"mail", folder_, "Pat", me, "Lunch", File("prices.txt")}).status, 0);  // no update

    const host_test::Ran first = Host({"mail-check", folder_, "Pat"});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("1 update in the inbox of Pat"), std::string::npos) << first.output;
    std::vector<std::string> updates;
    for (const auto& entry : fs::directory_iterator(folder_ + "/updates"))
        updates.push_back(testkit::ReadFileBytes(entry.path().string()));
    // Fatal, because updates[0] is read next. The lengths 13 (6 + 3 + 4) and 11 (7 + 4) are given
    // outright since the strings hold zero bytes, at which a plain literal would be cut.
    ASSERT_EQ(updates.size(), 1u);
    // The packet, then who sent it and by which mail system, each with its length.
    EXPECT_EQ(updates[0], std::string("PACKETPat\x03\x00\x00\x00", 13) + std::string("cc:Mail\x07\x00\x00\x00", 11));
    // The first check has taken the update, so a second run must find none.
    const host_test::Ran again = Host({"mail-check", folder_, "Pat"});
    EXPECT_NE(again.output.find("0 updates"), std::string::npos) << again.output;
}

// Status 1 stands for a request that is complete but cannot be met, status 2 for a command that
// lacks a word.
TEST_F(HostMailTest, MailThatCannotGoIsRefusedWithItsReason) {
    const std::string bare = Contact(folder_, {"company=Nomail"});
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* says;
    } cases[] = {
        {{"mail", folder_, "Pat", bare, "Hi", File("prices.txt")}, 1, "has no e-mail address"},
        {{"mail", folder_, "Pat", ann_, "Hi", File("none.txt")}, 1, "there is no file"},
        {{"mail", folder_, "Pat", ann_, "Hi"}, 2, "needs a contact, a subject and a file"},
    };
    for (const Case& c : cases) {
        const host_test::Ran ran = Host(c.words);
        EXPECT_EQ(ran.status, c.status) << ran.output;
        EXPECT_NE(ran.output.find(c.says), std::string::npos) << ran.output;
    }
    // The two refusals that name Ann must not leave even an empty mailbox behind.
    EXPECT_FALSE(fs::exists(File("session/POSTOFFICE/mail/ann@acme.example")));
}

}  // namespace
