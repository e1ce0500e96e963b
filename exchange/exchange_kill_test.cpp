// Exchange files written by a real second process that is killed (SIGKILL)
// at moments spread over the write: nothing but a whole file ever stands
// under the final name, the send state goes forward only with a packet in
// place, and a send run again after a kill brings every change across.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/merge_file.h"
#include "exchange/sync_packet.h"
#include "exchange/sync_sender.h"
#include "exchange/sync_setup.h"
#include "sync_test_support.h"
#include "testkit/child_process.h"

namespace {

namespace fs = std::filesystem;

class ExchangeKillTest : public sync_test::PairedSyncTest {
protected:
    static constexpr int kContacts = 120;

    ExchangeKillTest() : PairedSyncTest(SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE) {}
    void SetUp() override {
        PairedSyncTest::SetUp();
        if (HasFatalFailure()) return;
        for (int i = 0; i < kContacts; ++i)
            contacts.push_back(strata_test::AddContactRecord(*a, ("c" + std::to_string(i)).c_str()));
    }

    void EditAll(const std::string& prefix) {
        clock.AdvanceSeconds(10);
        for (size_t i = 0; i < contacts.size(); ++i) {
            CContactRecord record(a.get());
            ASSERT_EQ(record.Init(contacts[i].GetText()), 0);
            ASSERT_EQ(record.Edit(), 0);
            ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, (prefix + std::to_string(i)).c_str()), 0);
            ASSERT_EQ(record.EndEdit(TRUE), 0);
        }
    }
    int32_t SendCounter() {
        CSyncState state;
        EXPECT_EQ(FindSyncUser(a.get(), userInA)->GetSyncState(state), 0);
        return state.m_nSendCounter;
    }
    // Opens alpha in a child and gives it the command; the child is killed
    // after the delay when it has not answered by then. The answer ("" when
    // killed); elapsed the time the command took when it answered.
    std::string InChild(const std::string& command, int delayMs, int* elapsedMs = nullptr) {
        CloseAlpha();
        std::string answer;
        {
            testkit::ChildProcess child(testkit::BinaryPath("exchange_child"));
            EXPECT_EQ(child.Send("open " + File("alpha.dbf")), "0");
            const auto start = std::chrono::steady_clock::now();
            try {
                answer = child.Send(command, delayMs);
            } catch (const std::runtime_error&) {
                answer.clear();
            }
            if (elapsedMs)
                *elapsedMs = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                        .count());
            child.Kill();
        }
        a = std::make_unique<CDalDatabase>(strata_test::RealDriver(), &hostA);
        EXPECT_EQ(a->Open(CBedrockPath(File("alpha.dbf").c_str()), "Admin", "pw", nullptr), 0);
        return answer;
    }
    // The first half of the rounds' kills covers the run's time in equal
    // slices, the second half its last quarter (the end of the file, its
    // rename and the state's save), each kill at a random moment of its slice.
    static constexpr int kRounds = 10;
    static int KillDelay(std::mt19937& random, int round, int runMs) {
        const int half = kRounds / 2;
        const double span = runMs + 3.0;
        const double start = round <= half ? 0 : span * 0.75;
        const double slice = (round <= half ? span : span * 0.25) / half;
        const int index = (round - 1) % half;
        return 1 + static_cast<int>(start + slice * index + std::uniform_real_distribution<double>(0, slice)(random));
    }
    void CloseAlpha() {
        ASSERT_EQ(a->Close(), 0);
        a.reset();
    }
    void Receive(const std::string& path, const std::string& when) {
        CSyncPacketReader reader(b.get());
        ASSERT_TRUE(reader.Open(path.c_str())) << when << ": error " << reader.GetError();
        ASSERT_EQ(reader.GetResult(), SYNCRES_IN_ORDER) << when;
        ASSERT_EQ(reader.Receive(), 1) << when;
    }
    std::vector<CVaultId> contacts;
};

TEST_F(ExchangeKillTest, AKilledSendLeavesNoPartOfAPacketAndTheRerunSendsTheChanges) {
    ASSERT_EQ(InChild("send " + std::string(userInA) + " " + File("first.syn"), 60000), "1");
    Receive(File("first.syn"), "the first packet");
    // A send of changes run to its end tells how long one takes here; the
    // kills fall all through that time.
    EditAll("r0-");
    int runMs = 0;
    ASSERT_EQ(InChild("send " + std::string(userInA) + " " + File("second.syn"), 60000, &runMs), "1");
    Receive(File("second.syn"), "the second packet");

    std::mt19937 random(70);
    for (int round = 1; round <= kRounds; ++round) {
        const std::string when = "round " + std::to_string(round);
        const std::string prefix = "r" + std::to_string(round) + "-";
        EditAll(prefix);
        const int32_t before = SendCounter();
        const std::string killed = File("killed" + std::to_string(round) + ".syn");
        const int delay = KillDelay(random, round, runMs);
        const std::string answer = InChild("send " + std::string(userInA) + " " + killed, delay);
        const int32_t after = SendCounter();
        SCOPED_TRACE(when + ", killed after " + std::to_string(delay) + " ms of about " + std::to_string(runMs));

        // Whatever stands under the final name is a whole packet, and the
        // state went forward only with its packet in place.
        if (fs::exists(killed)) {
            CSyncPacketReader probe(b.get());
            EXPECT_TRUE(probe.Open(killed.c_str())) << "error " << probe.GetError();
        }
        ASSERT_TRUE(after == before || after == before + 1);
        if (after == before + 1) {
            ASSERT_TRUE(fs::exists(killed));
        }
        if (answer == "1") {
            ASSERT_EQ(after, before + 1);
        }

        if (after == before + 1) Receive(killed, when + ": the killed run's packet");
        const std::string rerun = File("rerun" + std::to_string(round) + ".syn");
        CSyncFileSender sender(a.get());
        ASSERT_EQ(sender.SendToFile(userInA, rerun.c_str()), 1);
        Receive(rerun, when + ": the rerun's packet");
        for (size_t i = 0; i < contacts.size(); ++i)
            ASSERT_EQ(Company(*b, contacts[i]), prefix + std::to_string(i)) << "contact " << i;
    }
}

// The same order without a kill: a packet that cannot be renamed into place
// (a folder holds its name) fails the send before the state moves, and the
// next send carries the changes.
TEST_F(ExchangeKillTest, ASendWhosePacketCannotBePutInPlaceKeepsTheState) {
    CSyncFileSender first(a.get());
    ASSERT_EQ(first.SendToFile(userInA, File("first.syn").c_str()), 1);
    Receive(File("first.syn"), "the first packet");
    EditAll("changed-");
    const int32_t before = SendCounter();
    fs::create_directories(File("taken.syn") + "/inside");
    CSyncFileSender blocked(a.get());
    EXPECT_EQ(blocked.SendToFile(userInA, File("taken.syn").c_str()), 0);
    EXPECT_EQ(SendCounter(), before);
    EXPECT_TRUE(fs::is_directory(File("taken.syn")));
    CSyncFileSender rerun(a.get());
    ASSERT_EQ(rerun.SendToFile(userInA, File("rerun.syn").c_str()), 1);
    Receive(File("rerun.syn"), "the rerun's packet");
    for (size_t i = 0; i < contacts.size(); ++i) ASSERT_EQ(Company(*b, contacts[i]), "changed-" + std::to_string(i));
}

TEST_F(ExchangeKillTest, AKilledMergeWriteLeavesNoPartOfAFile) {
    int runMs = 0;
    ASSERT_EQ(InChild("mergewrite " + File("first.mrg"), 60000, &runMs), "1");
    const std::vector<BYTE> whole = sync_test::ReadFile(File("first.mrg"));

    std::mt19937 random(8);
    for (int round = 1; round <= kRounds; ++round) {
        const std::string path = File("killed" + std::to_string(round) + ".mrg");
        const int delay = KillDelay(random, round, runMs);
        const std::string answer = InChild("mergewrite " + path, delay);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay) + " ms");
        if (answer == "1") {
            ASSERT_TRUE(fs::exists(path));
        }
        if (!fs::exists(path)) continue;
        // The same records as the whole file, so the same bytes.
        EXPECT_EQ(sync_test::ReadFile(path), whole);
    }
}

}  // namespace
