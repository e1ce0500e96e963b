// The lock registry: its file format byte for byte, the passes, live and dead
// entries, expiry, and what a second process (a real child) sees.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/lock_registry.h"
#include "store/lock_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"

namespace {

using testkit::ReadFileBytes;
using testkit::WriteFileBytes;

constexpr int64_t kNow = 1'600'000'000;  // 0x5F5E1000
// Seven days in seconds, written as its own number rather than taken from LOCKREG_EXPIRY_SECONDS,
// so a change of that constant shows up as a failure of the expiry test.
constexpr int64_t kWeek = 604800;

// Builds the four counter bytes lowest first, independent of the host's byte order: 1000001 is
// 0x000F4241 and gives 41 42 0F 00.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
// The zero byte must be added by count, since a plain "\0" literal would convert to an empty
// string.
std::string Header(uint32_t counter) { return std::string(1, '\0') + Le32(counter); }
// Builds an entry as a pass writes it. The precision in %.8X pads with zeros, so slot 1000001
// becomes 000F4241; a 32-bit value has at most eight digits, so both numbers with their three bars
// and the NUL take 20 of the 32 bytes. The closing NUL is part of the returned string.
std::string Entry(const std::string& name, uint32_t time, uint32_t slot, const std::string& text) {
    char numbers[32];
    std::snprintf(numbers, sizeof(numbers), "|%.8X|%.8X|", time, slot);
    return name + numbers + text + std::string(1, '\0');
}
bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Each test starts with an open registry on a new file in its own temporary folder and compares
// the raw file bytes with expected ones. Tests that need a second holder start a child process,
// because only another process shows whether a slot lock really works across processes. Writing
// the file directly with WriteFileBytes puts in entries whose slots nobody locks, which is how
// dead entries are made.
class LockRegistryTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        ASSERT_EQ(1, registry.Open(CBedrockPath(locktest::DatabasePath(dir.path().string()).c_str())));
    }

    std::string Lck() const { return locktest::RegistryPath(dir.path().string()); }
    // Starts a second process on the same database. Its clock is set before it opens the registry,
    // because the manual clock of this process does not reach it; with both at kNow, the child's
    // entries carry the time 5F5E1000 that the tests expect.
    std::unique_ptr<testkit::ChildProcess> StartChild(const std::string& user) {
        auto child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("lock_child"));
        EXPECT_EQ("ok", child->Send("clock " + std::to_string(kNow)));
        EXPECT_EQ("1", child->Send("open " + dir.path().string() + " " + user));
        return child;
    }

    // The order of these members matters: scoped refers to clock, and registry is destroyed first,
    // so a last pass made by its closing still runs on the manual clock.
    testkit::ManualClock clock{1'000'000, kNow};
    testkit::ScopedManualClock scoped{clock};
    CLockRegistry registry;
};

TEST_F(LockRegistryTest, FileFormatMatchesLiteralBytes) {
    // A new file holds counter 1000000 (0x0F4240) and one extra NUL, which is an empty piece. The
    // first entry starts at byte 5 and so overwrites it. The lengths are given explicitly because
    // the literals contain NULs.
    EXPECT_EQ(std::string("\0\x40\x42\x0F\x00\0", 6), ReadFileBytes(Lck()));

    ASSERT_EQ(1, registry.Add("LOCK_DATABASE", "Ann"));
    EXPECT_EQ(1000001u, registry.GetOwnSlot());
    EXPECT_EQ(std::string("\0\x41\x42\x0F\x00", 5) + std::string("LOCK_DATABASE|5F5E1000|000F4241|Ann\0", 36),
              ReadFileBytes(Lck()));

    clock.AdvanceSeconds(0x10);
    // Both kinds of entry draw on one counter. It moves from 1000001 to 1000002, and a log-in adds
    // LOCKREG_LOGIN_OFFSET to it, giving slot 2000002 (0x001E8482), while the header stores the
    // counter without the offset.
    EXPECT_EQ(2000002u, registry.AddLogin("User Login", "Bob|Smith"));
    const std::string expected = std::string("\0\x42\x42\x0F\x00", 5) +
                                 std::string("LOCK_DATABASE|5F5E1000|000F4241|Ann\0", 36) +
                                 std::string("User Login|5F5E1010|001E8482|Bob|Smith\0", 39);
    EXPECT_EQ(expected, ReadFileBytes(Lck()));

    // A pass that changes nothing rewrites the same bytes; "|" in a text survives.
    EXPECT_EQ(0, registry.Remove("LOCK_NOTHING"));
    EXPECT_EQ(expected, ReadFileBytes(Lck()));
    ASSERT_EQ(1, registry.EnumerateLogins("User Login"));
    const char* text = nullptr;
    DWORD time = 0;
    ASSERT_EQ(1, registry.NextLogin(text, time));
    EXPECT_STREQ("Bob|Smith", text);
    EXPECT_EQ(0x5F5E1010u, time);
}

TEST_F(LockRegistryTest, FirstLoginOfANewRegistryGetsTheFirstLoginSlot) {
    EXPECT_EQ(2000001u, registry.AddLogin("User Login", "Ann"));
    // The file ends right after the entry's NUL; the extra NUL of the new file is gone.
    EXPECT_EQ(Header(1000001) + Entry("User Login", kNow, 2000001, "Ann"), ReadFileBytes(Lck()));
}

TEST_F(LockRegistryTest, OpenClearsAStaleRegistryThatNobodyHasOpen) {
    // The fixture's own handle has to go first, otherwise the registry would count as open and
    // keep its contents. The entry below is dated kNow, so it is cleared because nobody has the
    // file open and not because of its age.
    registry.Close();
    WriteFileBytes(Lck(), Header(1000005) + Entry("LOCK_DATABASE", kNow, 1000005, "Old"));
    ASSERT_EQ(1, registry.Open(CBedrockPath(locktest::DatabasePath(dir.path().string()).c_str())));
    EXPECT_EQ(std::string("\0\x40\x42\x0F\x00\0", 6), ReadFileBytes(Lck()));
}

TEST_F(LockRegistryTest, ANewFileGetsItsFirstBytesOnlyUnderTheWholeFileLock) {
    // Another process has just created the file and is in the middle of a pass.
    const std::string other = dir.File("other.lck");
    testkit::ChildProcess child(testkit::BinaryPath("lock_child"));
    // The child locks byte 0, the byte that serialises the passes, and keeps it until releasebyte.
    ASSERT_EQ("1", child.Send("holdbyte " + other + " 0"));

    CLockRegistry second;
    const uint64_t start = clock.MonotonicMilliseconds();
    EXPECT_EQ(0, second.Open(CBedrockPath(dir.File("other.ddf").c_str())));
    // Open gives up after one second of waiting. The wait runs on the manual clock, so the figure
    // is exact and the test does not really sleep.
    EXPECT_EQ(1000u, clock.MonotonicMilliseconds() - start);
    EXPECT_FALSE(second.IsOpen());
    // The failed Open must leave the file empty: writing the first bytes without the lock could
    // overwrite what the other process is about to put there.
    EXPECT_EQ("", ReadFileBytes(other));

    ASSERT_EQ("1", child.Send("releasebyte 0"));
    EXPECT_EQ(1, second.Open(CBedrockPath(dir.File("other.ddf").c_str())));
    EXPECT_EQ(std::string("\0\x40\x42\x0F\x00\0", 6), ReadFileBytes(other));
}

TEST_F(LockRegistryTest, OwnEntriesAreLiveAndRemovedOnlyByTheirKind) {
    ASSERT_EQ(1, registry.Add("LOCK_SECURITY", "Ann"));
    const DWORD login = registry.AddLogin("User Login", "Ann");
    ASSERT_EQ(2000002u, login);

    CString holder;
    DWORD time = 0;
    EXPECT_EQ(1, registry.Find("LOCK_SECURITY", holder, time));
    EXPECT_STREQ("Ann", holder);
    EXPECT_EQ(static_cast<DWORD>(kNow), time);

    // Adding a name this registry already holds adds nothing.
    EXPECT_EQ(1, registry.Add("LOCK_SECURITY", "Ann"));
    const std::string bytes = ReadFileBytes(Lck());
    // The first and the last occurrence are the same position, so the name is in the file once.
    EXPECT_EQ(bytes.find("LOCK_SECURITY"), bytes.rfind("LOCK_SECURITY"));

    // Remove never takes a log-in entry, RemoveLogin never an ordinary one.
    EXPECT_EQ(0, registry.Remove("User Login"));
    // 1000001 is the slot of LOCK_SECURITY, which is live and ours; it is refused because it lies
    // below the log-in range.
    EXPECT_EQ(0, registry.RemoveLogin(1000001));
    EXPECT_TRUE(Contains(ReadFileBytes(Lck()), "User Login|"));
    EXPECT_TRUE(Contains(ReadFileBytes(Lck()), "LOCK_SECURITY|"));

    EXPECT_EQ(1, registry.Remove("LOCK_SECURITY"));
    EXPECT_FALSE(Contains(ReadFileBytes(Lck()), "LOCK_SECURITY"));
    EXPECT_EQ(0, registry.Find("LOCK_SECURITY", holder, time));
    // A Find without a hit also empties the caller's text, so "Ann" from the earlier call does not
    // linger.
    EXPECT_STREQ("", holder);
    EXPECT_EQ(0, registry.Remove("LOCK_SECURITY"));

    EXPECT_EQ(1, registry.RemoveLogin(login));
    EXPECT_EQ(0, registry.RemoveLogin(login));
    // Only the five header bytes remain. The counter stays at 1000002: removals do not turn it
    // back, and the second Add of a name already held used no number.
    EXPECT_EQ(Header(1000002), ReadFileBytes(Lck()));
}

TEST_F(LockRegistryTest, ALockAndItsUnlockChangeOnlyTheEndOfTheFile) {
    // Log-ins before the lock: a few (the counter goes out with the entry) or
    // enough to put the entry far from the counter (two writes).
    struct Case {
        int logins;
        uint64_t writes;
    };
    // Each log-in entry here takes 33 bytes, so the new entry starts at byte 71 after 2 log-ins,
    // but at byte 6605 after 200. In the near case the counter and the entry go out in one write,
    // in the far case in one write each.
    for (const Case& c : {Case{2, 1}, Case{200, 2}}) {
        WriteFileBytes(Lck(), Header(1000000));
        for (int i = 0; i < c.logins; ++i) ASSERT_NE(0u, registry.AddLogin("User Login", "Ann"));
        const std::string before = ReadFileBytes(Lck());
        const uint32_t counter = static_cast<uint32_t>(BedrockGetLong(before.data() + 1));

        win32::WriteFault counting;
        // A fault number far above the writes made here lets the injection count them without
        // failing one.
        counting.nth = 1000000;
        counting.path_suffix = ".lck";
        win32::InjectWriteFault(counting);
        ASSERT_EQ(1, registry.Add("LOCK_RECORD:0:7", "Ann"));
        EXPECT_EQ(c.writes, win32::CountedWrites()) << c.logins;
        const DWORD slot = registry.GetOwnSlot();
        // What stood between the header and the new entry must come through byte for byte; only
        // the counter and the end differ.
        EXPECT_EQ(Header(counter + 1) + before.substr(5) + Entry("LOCK_RECORD:0:7", kNow, slot, "Ann"),
                  ReadFileBytes(Lck()))
            << c.logins;

        // The unlock cuts its entry off and writes nothing.
        ASSERT_EQ(1, registry.Remove("LOCK_RECORD:0:7"));
        // The count has not moved since the Add, so the removal made no write. That also means the
        // counter keeps its raised value, as the next comparison shows.
        EXPECT_EQ(c.writes, win32::CountedWrites()) << c.logins;
        win32::ClearWriteFault();
        EXPECT_EQ(Header(counter + 1) + before.substr(5), ReadFileBytes(Lck())) << c.logins;
        // Gives back the slots from 2000001 on. The next round sets the counter to 1000000 again
        // and expects to use the same numbers, which must not still be locked by this registry.
        for (DWORD login = 2000001; login <= 2000000u + static_cast<DWORD>(c.logins); ++login)
            ASSERT_EQ(1, registry.RemoveLogin(login));
    }
}

TEST_F(LockRegistryTest, AFileShorterThanItsHeaderFailsEveryPass) {
    // Four bytes are the zero byte and only three of the four counter bytes. No slot can be
    // derived from that, so each operation reports failure and leaves the file as it is, without
    // repairing it.
    WriteFileBytes(Lck(), std::string("\0\x40\x42\x0F", 4));
    CString holder;
    DWORD time = 0;
    EXPECT_EQ(0, registry.Add("LOCK_DATABASE", "Ann"));
    EXPECT_EQ(0, registry.Find("LOCK_DATABASE", holder, time));
    EXPECT_EQ(0, registry.Remove("LOCK_DATABASE"));
    EXPECT_EQ(0u, registry.AddLogin("User Login", "Ann"));
    EXPECT_EQ(0, registry.EnumerateLogins("User Login"));
    EXPECT_EQ(std::string("\0\x40\x42\x0F", 4), ReadFileBytes(Lck()));
}

TEST_F(LockRegistryTest, PiecesThatAreNotEntriesAreDroppedAndNumbersReadLeniently) {
    // "no bars here" and "a|b|c" lack the three bars an entry needs. LOCK_X has lower-case digits
    // and a short slot, f4250, which is 1000016. OTHER has surplus leading zeros in its time, a
    // slot without any hex digit, which reads as 0, and a bar inside its text. An empty piece
    // follows, and TAIL ends with the file instead of a NUL.
    const std::string written = Header(1000020) + std::string("no bars here\0", 13) + std::string("a|b|c\0", 6) +
                                std::string("LOCK_X|5f5e1000|f4250|lower\0", 28) +
                                std::string("OTHER|00000000005F5E1000|zz|te|xt\0", 34) + std::string("\0", 1) +
                                "TAIL|5F5E1000|000F4260|no closing nul";
    WriteFileBytes(Lck(), written);

    CString holder;
    DWORD time = 0;
    EXPECT_EQ(0, registry.Find("LOCK_X", holder, time));  // nobody holds slot 1000016
    EXPECT_EQ(written, ReadFileBytes(Lck()));             // Find does not rewrite

    EXPECT_EQ(0, registry.Remove("LOCK_NOTHING"));
    // The rewrite puts the readable entries into standard form: eight upper-case digits and a
    // closing NUL for TAIL too. They are dead but young and have other names than the one removed,
    // so they stay, in their old order.
    EXPECT_EQ(Header(1000020) + Entry("LOCK_X", kNow, 1000016, "lower") + Entry("OTHER", kNow, 0, "te|xt") +
                  Entry("TAIL", kNow, 1000032, "no closing nul"),
              ReadFileBytes(Lck()));

    // Looking for the name drops its dead entry; the new one gets the next slot.
    EXPECT_EQ(1, registry.Add("LOCK_X", "Ann"));
    EXPECT_EQ(Header(1000021) + Entry("OTHER", kNow, 0, "te|xt") + Entry("TAIL", kNow, 1000032, "no closing nul") +
                  Entry("LOCK_X", kNow, 1000021, "Ann"),
              ReadFileBytes(Lck()));
}

TEST_F(LockRegistryTest, SlotCounterWrapsAndSkipsSlotsInUse) {
    // The counter would go to 2000000, past LOCKREG_LAST_SLOT, so it wraps to 1000000. An entry in
    // the file already names that slot; although it is dead, the slot is passed over and 1000001
    // is taken.
    WriteFileBytes(Lck(), Header(1999999) + Entry("OTHER", kNow, 1000000, "dead"));
    EXPECT_EQ(1, registry.Add("LOCK_A", "Ann"));
    EXPECT_EQ(1000001u, registry.GetOwnSlot());
    EXPECT_EQ(Header(1000001) + Entry("OTHER", kNow, 1000000, "dead") + Entry("LOCK_A", kNow, 1000001, "Ann"),
              ReadFileBytes(Lck()));

    // A counter below the range starts from its bottom.
    (void)registry.Remove("LOCK_A");
    WriteFileBytes(Lck(), Header(17));
    // 17 is raised to the bottom of the range, 1000000, and then counted up as usual: counter
    // 1000001, log-in slot 2000001.
    EXPECT_EQ(2000001u, registry.AddLogin("User Login", "Ann"));
    (void)registry.RemoveLogin(2000001);

    // Damaged counters: the top of the 32-bit range wraps, a negative one starts over.
    const struct {
        uint32_t counter;
        // Values above the range wrap to 1000000 itself. 0x80000000 and 0xFFFFFFFF are negative as
        // signed numbers, so they count as below the range and the next slot is 1000001.
        DWORD slot;
    } damaged[] = {{0x7FFFFFFFu, 1000000}, {0x80000000u, 1000001}, {0xFFFFFFFFu, 1000001}, {2500000, 1000000}};
    for (const auto& row : damaged) {
        WriteFileBytes(Lck(), Header(row.counter));
        EXPECT_EQ(1, registry.Add("LOCK_A", "Ann")) << row.counter;
        EXPECT_EQ(row.slot, registry.GetOwnSlot()) << row.counter;
        EXPECT_EQ(Header(row.slot) + Entry("LOCK_A", kNow, row.slot, "Ann"), ReadFileBytes(Lck())) << row.counter;
        // Frees the slot before the next row, since several rows expect the same one.
        EXPECT_EQ(1, registry.Remove("LOCK_A"));
    }
}

TEST_F(LockRegistryTest, DeadEntriesExpireAfterSevenDaysButLiveOnesNever) {
    ASSERT_EQ(1, registry.Add("MINE", "Ann"));
    clock.AdvanceSeconds(8 * 86400);
    const uint32_t now = static_cast<uint32_t>(kNow + 8 * 86400);
    // OLD is 604801 seconds old and EDGE exactly 604800; only an age above the limit expires.
    // Nobody locks their slots, whereas the slot of MINE stays locked by the open registry while
    // the file is rewritten here.
    WriteFileBytes(Lck(), ReadFileBytes(Lck()) + Entry("OLD", now - kWeek - 1, 1000500, "gone") +
                              Entry("EDGE", now - kWeek, 1000501, "stays"));

    // RemoveLogin does not expire anything.
    EXPECT_EQ(0, registry.RemoveLogin(2000999));
    EXPECT_TRUE(Contains(ReadFileBytes(Lck()), "OLD|"));

    EXPECT_EQ(0, registry.Remove("LOCK_NOTHING"));
    const std::string bytes = ReadFileBytes(Lck());
    EXPECT_FALSE(Contains(bytes, "OLD|"));
    EXPECT_TRUE(Contains(bytes, "EDGE|"));
    EXPECT_TRUE(Contains(bytes, "MINE|"));  // live, however old
    CString holder;
    DWORD time = 0;
    EXPECT_EQ(1, registry.Find("MINE", holder, time));
}

TEST_F(LockRegistryTest, EnumerationListsOnlyLiveLoginsOfTheName) {
    registry.AddLogin("User Login", "Ann");
    registry.AddLogin("User Login", "Bob");
    (void)registry.Add("User Login", "not a login");
    // The right name and a slot in the log-in range, but nobody locks 2000400, so the enumeration
    // must leave it out.
    WriteFileBytes(Lck(), ReadFileBytes(Lck()) + Entry("User Login", kNow, 2000400, "Dead"));

    ASSERT_EQ(1, registry.EnumerateLogins("User Login"));
    const char* text = nullptr;
    DWORD time = 0;
    ASSERT_EQ(1, registry.NextLogin(text, time));
    EXPECT_STREQ("Ann", text);
    ASSERT_EQ(1, registry.NextLogin(text, time));
    EXPECT_STREQ("Bob", text);
    EXPECT_EQ(0, registry.NextLogin(text, time));

    // The list belongs to the enumeration; any later operation empties it.
    ASSERT_EQ(1, registry.EnumerateLogins("User Login"));
    CString holder;
    (void)registry.Find("LOCK_NOTHING", holder, time);
    EXPECT_EQ(0, registry.NextLogin(text, time));
    // A result of 1 only says that the pass worked; whether there is a log-in of that name shows
    // in the first NextLogin.
    ASSERT_EQ(1, registry.EnumerateLogins("Someone Else"));
    EXPECT_EQ(0, registry.NextLogin(text, time));
}

TEST_F(LockRegistryTest, AHoldersNameAppearsToTheOtherProcessAndSurvivesItsRemove) {
    auto child = StartChild("Carol");
    EXPECT_EQ("1", child->Send("add LOCK_RECORD:0:5 Carol"));
    EXPECT_NE(0u, std::stoul(child->Send("login User_Login Carol")));

    CString holder;
    DWORD time = 0;
    EXPECT_EQ(1, registry.Find("LOCK_RECORD:0:5", holder, time));
    EXPECT_STREQ("Carol", holder);
    EXPECT_EQ(0, registry.Add("LOCK_RECORD:0:5", "Ann"));
    // A refused Add leaves the text of the holder in its way, so a caller can name that user
    // without a second pass.
    EXPECT_STREQ("Carol", registry.GetHolderText());

    // Our Remove must not drop another process's live entry.
    EXPECT_EQ(0, registry.Remove("LOCK_RECORD:0:5"));
    EXPECT_EQ("1 Carol", child->Send("find LOCK_RECORD:0:5"));
    EXPECT_EQ(1, registry.Find("LOCK_RECORD:0:5", holder, time));

    ASSERT_EQ(1, registry.EnumerateLogins("User_Login"));
    const char* text = nullptr;
    ASSERT_EQ(1, registry.NextLogin(text, time));
    EXPECT_STREQ("Carol", text);

    // A process opening the registry while another has it open keeps its entries.
    CLockRegistry second;
    // This time the file is in use, so Open must not clear it as it does a stale one.
    ASSERT_EQ(1, second.Open(CBedrockPath(locktest::DatabasePath(dir.path().string()).c_str())));
    EXPECT_EQ(1, second.Find("LOCK_RECORD:0:5", holder, time));

    EXPECT_EQ("1", child->Send("remove LOCK_RECORD:0:5"));
    EXPECT_EQ(0, registry.Find("LOCK_RECORD:0:5", holder, time));
    EXPECT_EQ(1, registry.Add("LOCK_RECORD:0:5", "Ann"));
    EXPECT_EQ("1 Ann", child->Send("find LOCK_RECORD:0:5"));
}

TEST_F(LockRegistryTest, AReleasedEntryIsDeadAtOnceAndLeavesTheFileWithTheNextWritingPass) {
    auto child = StartChild("Carol");
    ASSERT_EQ(1, registry.Add("LOCK_RECORD:0:5", "Ann"));
    EXPECT_EQ("1 Ann", child->Send("find LOCK_RECORD:0:5"));
    const std::string held = ReadFileBytes(Lck());

    // Only the slot is unlocked: the bytes stay, the entry is dead for everybody.
    EXPECT_EQ(1, registry.Release("LOCK_RECORD:0:5"));
    EXPECT_EQ(held, ReadFileBytes(Lck()));
    // The child's answer is the result and the holder text, which is empty here.
    EXPECT_EQ("0 ", child->Send("find LOCK_RECORD:0:5"));
    CString holder;
    DWORD time = 0;
    EXPECT_EQ(0, registry.Find("LOCK_RECORD:0:5", holder, time));

    // Our next writing pass drops it, whatever name that pass is for.
    ASSERT_EQ(1, registry.Add("LOCK_RECORD:0:6", "Ann"));
    // The entry for LOCK_RECORD:0:5 is gone although it is young and has another name: a registry
    // drops what it released itself without waiting for expiry. The counter still moves on to
    // 1000002.
    EXPECT_EQ(Header(1000002) + Entry("LOCK_RECORD:0:6", kNow, 1000002, "Ann"), ReadFileBytes(Lck()));

    // The other process may take the name of a released entry at once.
    EXPECT_EQ(1, registry.Release("LOCK_RECORD:0:6"));
    // The child's add finds our dead entry of the same name, replaces it and takes slot 1000003
    // (000F4243), which is looked for again below.
    EXPECT_EQ("1", child->Send("add LOCK_RECORD:0:6 Carol"));
    EXPECT_EQ(1, registry.Find("LOCK_RECORD:0:6", holder, time));
    EXPECT_STREQ("Carol", holder);
    // A name that is not ours is left to an ordinary remove, which keeps another's live entry.
    EXPECT_EQ(0, registry.Release("LOCK_RECORD:0:6"));
    EXPECT_EQ("1 Carol", child->Send("find LOCK_RECORD:0:6"));
    EXPECT_EQ("1", child->Send("release LOCK_RECORD:0:6"));
    EXPECT_EQ(0, registry.Find("LOCK_RECORD:0:6", holder, time));

    // Closing writes out what this registry released; the other's released entry waits for its own pass.
    ASSERT_EQ(1, registry.Add("LOCK_SECURITY", "Ann"));
    EXPECT_EQ(1, registry.Release("LOCK_SECURITY"));
    registry.Close();
    const std::string closed = ReadFileBytes(Lck());
    EXPECT_FALSE(Contains(closed, "LOCK_SECURITY"));
    // To our closing pass the child's released entry is just a young dead entry of another name,
    // so it stays; the child's own next add drops it.
    EXPECT_TRUE(Contains(closed, "LOCK_RECORD:0:6|5F5E1000|000F4243|Carol"));
    EXPECT_EQ("1", child->Send("add LOCK_A Carol"));
    EXPECT_FALSE(Contains(ReadFileBytes(Lck()), "LOCK_RECORD:0:6"));
}

TEST_F(LockRegistryTest, AKilledHoldersEntriesAreDeadAndDroppedByLaterPasses) {
    auto child = StartChild("Dave");
    EXPECT_EQ("1", child->Send("add LOCK_SECURITY Dave"));
    EXPECT_NE(0u, std::stoul(child->Send("login User_Login Dave")));
    // The system drops a process's file locks when it ends, so both slots become free although the
    // entries are still in the file.
    child->Kill();

    const std::string before = ReadFileBytes(Lck());
    EXPECT_TRUE(Contains(before, "LOCK_SECURITY|5F5E1000|"));
    CString holder;
    DWORD time = 0;
    EXPECT_EQ(0, registry.Find("LOCK_SECURITY", holder, time));
    ASSERT_EQ(1, registry.EnumerateLogins("User_Login"));
    const char* text = nullptr;
    EXPECT_EQ(0, registry.NextLogin(text, time));

    // A pass for another name keeps young dead entries ...
    EXPECT_EQ(0, registry.Remove("LOCK_NOTHING"));
    EXPECT_EQ(before, ReadFileBytes(Lck()));
    // ... a pass for the same name drops them ...
    EXPECT_EQ(1, registry.Add("LOCK_SECURITY", "Eve"));
    std::string bytes = ReadFileBytes(Lck());
    // Eve's entry has slot 1000003, after Dave's lock at 1000001 and his log-in at 1000002 plus
    // the offset. The log-in has another name, so it stays for now.
    EXPECT_FALSE(Contains(bytes, "000F4241|Dave"));
    EXPECT_TRUE(Contains(bytes, "User_Login|5F5E1000|001E8482|Dave"));
    // ... and after seven days any rewrite drops them.
    clock.AdvanceSeconds(kWeek + 1);
    EXPECT_EQ(0, registry.Remove("LOCK_NOTHING"));
    bytes = ReadFileBytes(Lck());
    EXPECT_FALSE(Contains(bytes, "Dave"));
    // Eve's entry is just as old as Dave's log-in, but its slot is still locked, so age does not
    // count.
    EXPECT_TRUE(Contains(bytes, "LOCK_SECURITY|5F5E1000|000F4243|Eve"));
}

}  // namespace
