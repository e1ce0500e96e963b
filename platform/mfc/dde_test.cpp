// The shell's DDE commands from another process reach the program's
// OnDDECommand through its main frame's "system" conversation.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "test_app.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"

namespace mfc_test {
namespace {

using FrameworkDde = AppTest;

// The child's answer, serving this process's messages meanwhile.
std::string ServeWhile(testkit::ChildProcess& child, const std::string& line) {
    // Send waits for the child's answer, and the child in turn waits for this process to handle
    // its DDE messages. Sending therefore runs on another thread while this one, which owns the
    // windows, keeps dispatching; doing both here in sequence would hang.
    auto answer = std::async(std::launch::async, [&] { return child.Send(line); });
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        MSG m;
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessage(&m);
        } else {
            // The short sleep keeps the wait from using a whole processor while no message is
            // there.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return answer.get();
}

TEST_F(FrameworkDde, OpenAndPrintCommandsFromAnotherProcessAreCarriedOutAndAcknowledged) {
    std::string open = WriteNote("dde.nte", "opened");
    std::string print = WriteNote("print.nte", "printed");
    // Long enough to run past the 519 characters that are kept of a command.
    std::string longPath(600, 'a');
    struct Case {
        std::string command;
        const char* answer;  // the acknowledgement's status word; a negative one is DMLERR_NOTPROCESSED
        std::vector<std::string> log;
        int documents;  // open afterwards
    } cases[] = {
        {"[open(\"" + open + "\")]", "ack 32768", {}, 1},
        {"[print(\"" + print + "\")]", "ack 32768", {"print printed"}, 1},
        {"[printto(\"" + print + "\",\"Fax Printer\",\"winspool\",\"FAX:\")]",
         "ack 32768",
         {"print printed to Fax Printer,winspool,FAX:"},
         1},
        // Printing an open document leaves it open.
        {"[print(\"" + open + "\")]", "ack 32768", {"print opened"}, 1},
        {"[frobnicate()]", "refused 16393", {}, 1},
        {"[open(\"" + open + ")]", "refused 16393", {}, 1},
        {"[open(\"" + File("missing.nte") + "\")]", "refused 16393", {}, 1},
        {"[open(\"" + longPath + "\")]", "refused 16393", {}, 1},
    };
    // One child and one application serve all the cases in order, so the document opened by the
    // first is still open for the later ones and explains their count of 1. The printed note that
    // was not open before is closed again.
    testkit::ChildProcess client(testkit::BinaryPath("mfc_child"));
    for (const Case& c : cases) {
        // Cleared for each case so that the comparison below sees only what this command caused.
        Log().clear();
        EXPECT_EQ(ServeWhile(client, "execute " + app->m_strExeName.str() + " system " + c.command), c.answer)
            << c.command;
        // The program receives at most 519 characters. The long open command has 7 + 600 + 3 =
        // 610, so its closing quote and brackets are lost and it is refused; the shorter ones
        // arrive whole.
        std::string received = c.command.substr(0, 519);
        std::vector<std::string> want{"dde " + received};
        // The command is logged first, before whatever printing it leads to, and refused commands
        // are logged as well.
        want.insert(want.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(Log(), want) << c.command;
        EXPECT_EQ(app->GetOpenDocumentCount(), c.documents) << c.command;
    }
    // After all the refusals the first document must still be the active one, with its text and a
    // visible frame.
    auto* doc = static_cast<CNoteDoc*>(app->Frame()->GetActiveDocument());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_strText, "opened");
    EXPECT_TRUE(doc->Views().front()->GetParentFrame()->IsWindowVisible());

    // Another topic or program name gets no conversation.
    EXPECT_EQ(ServeWhile(client, "execute " + app->m_strExeName.str() + " other [open()]"), "noconnect");
    EXPECT_EQ(ServeWhile(client, "execute NotThisProgram system [open()]"), "noconnect");
}

}  // namespace
}  // namespace mfc_test
