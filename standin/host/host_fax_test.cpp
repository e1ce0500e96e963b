// The fax as a user sends it: the host process faxes through the fax module,
// the stand-in Simple MAPI or WinFax puts what it would send in the
// session's outbox, and the contact gets its history entry.
#include <chrono>
#include <filesystem>
#include <thread>

#include "test_desktop_fixture.h"
#include "testkit/temp_folder.h"
#include "win32/user.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;

// Each test starts with one contact that has a phone number but no fax number, so FaxToContact
// falls back to the phone, and with a small text file to send. The tests run the host through
// Host() and judge it by its exit status, its output, the session's outbox folder and the
// contact's notes.
class HostFaxTest : public host_test::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        folder_ = Database();
        contact_ = Contact(folder_, {"company=Cogs", "name=Cy Fox", "phone=+1 (415) 555-0100"});
        testkit::WriteFileBytes(File("prices.txt"), "Price list\n");
    }
    void TearDown() override {
        // WinFax's controller stays until it is told to end.
        if (HWND window = FindWindow("StandinWinFax", nullptr)) {
            (void)PostMessage(window, WM_CLOSE, 0, 0);
            // PostMessage returns before the window has handled WM_CLOSE, so this polls until the
            // window is gone, at most 500 times 10 ms or about five seconds, and then goes on
            // either way.
            for (int i = 0; i < 500 && IsWindow(window); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        DesktopTest::TearDown();
    }
    // The outbox's messages (not their attachments' copies), each whole.
    std::vector<std::string> Outbox() const {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code a missing outbox folder gives an empty list instead of an exception,
        // which the test of refused faxes relies on. The order of the entries is unspecified, so
        // callers look for a message by its content.
        for (const auto& entry : fs::directory_iterator(File("session/outbox"), ec)) {
            const std::string name = entry.path().filename().string();
            // A copy named like x-attachment-prices.txt also ends in .txt, so the extension alone
            // would count it as a message.
            if (name.find("-attachment-") == std::string::npos && entry.path().extension() == ".txt")
                out.push_back(testkit::ReadFileBytes(entry.path().string()));
        }
        return out;
    }
    std::string folder_, contact_;
};

TEST_F(HostFaxTest, TheOutboxHoldsTheRecipientTheNumberAndTheAttachment) {
    struct Case {
        const char* via;
        const char* says;
        const char* number;  // WinFax before 7 dials by the user's location: another area, same country
    } cases[] = {
        {"winfax", "via WinFax\n", "number 1 415 555-0100\n"},
        {"mapi", "via Microsoft Fax\n", "number +1 (415) 555-0100\n"},
    };
    size_t sent = 0;
    // Both faxes go into the same session, so the outbox grows: one message after the WinFax case,
    // two after the Microsoft Fax case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.via);
        const host_test::Ran ran =
            Host({"fax", folder_, "Pat", contact_, File("prices.txt"), std::string("--via=") + c.via});
        ASSERT_EQ(ran.status, 0) << ran.output;
        const std::vector<std::string> outbox = Outbox();
        ASSERT_EQ(outbox.size(), ++sent);
        std::string message;
        // The line naming the service picks out this case's message, since the earlier one is
        // still in the list.
        for (const std::string& m : outbox)
            if (m.find(c.says) != std::string::npos) message = m;
        EXPECT_NE(message.find("to Cy Fox\n"), std::string::npos) << message;
        EXPECT_NE(message.find(c.number), std::string::npos) << message;
        EXPECT_NE(message.find("attachment C:\\FAX\\prices.txt\n"), std::string::npos) << message;
        EXPECT_NE(message.find("cover "), std::string::npos) << message;
    }
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(File("session/outbox")))
        if (entry.path().filename().string().find("-attachment-prices.txt") != std::string::npos) {
            // The host removes its own copy under C:\FAX after sending, so the bytes are checked
            // on the copy in the outbox.
            EXPECT_EQ(testkit::ReadFileBytes(entry.path().string()), "Price list\n");
            ++copies;
        }
    EXPECT_EQ(copies, 2u);
    const host_test::Ran notes = Host({"notes", folder_, "Pat", contact_});
    EXPECT_NE(notes.output.find("2 notes"), std::string::npos) << notes.output;
    // The entry holds the number as the contact has it, not the form WinFax dials.
    EXPECT_NE(notes.output.find("Fax prices.txt to +1 (415) 555-0100"), std::string::npos) << notes.output;
}

TEST_F(HostFaxTest, AFaxThatCannotGoLeavesNoEntryAndSaysWhy) {
    const std::string bare = Contact(folder_, {"company=Nofax"});
    // The script has to be there before the host runs; only the last case gets as far as the fax
    // program.
    fs::create_directories(File("session/mapi"));
    testkit::WriteFileBytes(File("session/mapi/script"), "send 2\n");  // Microsoft Fax refuses the message
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* says;
    } cases[] = {
        {{"fax", folder_, "Pat", contact_, File("prices.txt"), "--via=carrier-pigeon"}, 2, "--via=mapi or"},
        {{"fax", folder_, "Pat", contact_, File("none.txt")}, 1, "there is no file"},
        {{"fax", folder_, "Pat", bare, File("prices.txt")}, 1, "has no fax or phone number"},
        {{"fax", folder_, "Pat", contact_, File("prices.txt"), "--via=mapi"}, 1, "did not send the fax"},
    };
    // Status 2 stands for wrong command words, status 1 for a fax that was asked for correctly but
    // could not go.
    for (const Case& c : cases) {
        const host_test::Ran ran = Host(c.words);
        EXPECT_EQ(ran.status, c.status) << ran.output;
        EXPECT_NE(ran.output.find(c.says), std::string::npos) << ran.output;
    }
    EXPECT_TRUE(Outbox().empty());
    const host_test::Ran notes = Host({"notes", folder_, "Pat", contact_});
    // FaxToContact adds the history entry only after the fax program ends with 0, so none of the
    // four cases leaves one.
    EXPECT_NE(notes.output.find("0 notes"), std::string::npos) << notes.output;
}

}  // namespace
