// The callback's default answers, its work on the database object, and the
// listener's dispatch of events to handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "strata_test_support.h"

namespace {

using strata_test::StrataTest;

// Checks the callback and the listener from the outside, first with no database, then with one on
// a fake driver. The callback tests compare default answers, check that the host's own method
// names lead to the same overrides, and follow a new database's setup through to the driver's info
// block. The text tests run tables of cases through SplitName and ConvertValue. The listener test
// feeds raw event numbers to OnEvent and reads back the calls that RecordingListener kept as text.
TEST_F(StrataTest, CallbackDefaultsAnswerAsTheDriverAndTheLayerExpect) {
    CDalCallback cb;
    EXPECT_EQ(cb.m_nFlags, 0u);  // messages and progress shown
    EXPECT_EQ(cb.GetDatabase(), nullptr);
    CString name, password;
    EXPECT_EQ(cb.BeginLogIn(), 2);
    EXPECT_EQ(cb.PromptLogIn(name, password, 1), 2);
    EXPECT_EQ(cb.EndLogIn(), 2);
    EXPECT_EQ(cb.GetNameOrder(), 0);
    EXPECT_EQ(cb.RemoveClearedActivities(), 0);
    EXPECT_EQ(cb.ConfirmWait(), 1);
    EXPECT_EQ(cb.StartProgress(0, 10, "x", 0, 0, 0), 0);
    EXPECT_EQ(cb.StepProgress(5, "x"), 0);
    EXPECT_EQ(cb.EndProgress(), 0);
    EXPECT_NE(cb.ReportLocked(LOCK_KIND_SECURITY, "Ann"), VAULT_LOCK_ANSWER_RETRY);
    EXPECT_EQ(cb.ShowMessage("x", 0), 0);
    EXPECT_EQ(cb.OnDefinitionsChanged(), 1);
    EXPECT_EQ(cb.OnDatabaseOpened(), 1);
    EXPECT_EQ(cb.InitializeNewDatabase(), 0);  // no database to set up: the creation fails

    // The default fields are vault's.
    for (int kind : {1, 2, 4, 8, 16, 3}) {
        CVaultFieldDescList mine, vaults;
        // Both the returned number and the filled list must match, so a default that fills the
        // right fields but answers differently still fails.
        EXPECT_EQ(cb.GetDefaultFields(kind, mine), VaultFillDefaultFields(kind, vaults)) << kind;
        EXPECT_TRUE(mine == vaults) << kind;
    }

    // The host's names reach the same slots, overridden or not.
    struct Overriding : CDalCallback {
        // Each override answers its own number, 41 to 44, so a call that lands in the wrong slot
        // shows up in the result.
        int GetDefaultFields(int, CVaultFieldDescList&) override { return 41; }
        int InitializeNewDatabase() override { return 42; }
        int OnDatabaseOpened() override { return 43; }
        int ReportLocked(int, const char*) override { return 44; }
    } overriding;
    // The calls go through a base reference, as a driver would make them, so the overrides are
    // reached by virtual dispatch alone.
    CDalCallback& host = overriding;
    CVaultFieldDescList fields, vaults;
    EXPECT_EQ(host.OnConvertValue(1, fields), 41);
    EXPECT_EQ(host.OnNewDatabase(), 42);
    EXPECT_EQ(host.OnOpenDatabase(), 43);
    EXPECT_EQ(host.OnStep7(LOCK_KIND_SECURITY, "Ann"), 44);
    // The same entry point on a callback without overrides must fall through to the default.
    EXPECT_EQ(cb.OnConvertValue(1, fields), VaultFillDefaultFields(1, vaults));
    EXPECT_TRUE(fields == vaults);
    EXPECT_EQ(cb.OnNewDatabase(), 0);
    EXPECT_EQ(cb.OnStep7(LOCK_KIND_SECURITY, "Ann"), cb.ReportLocked(LOCK_KIND_SECURITY, "Ann"));

    strata_test::FakeVaultDatabase driver;
    strata_test::TestDatabase db(&driver);
    cb.SetDatabase(&db);
    // A database is now attached, so this runs its OnOpened as well; the answer stays 1.
    EXPECT_EQ(cb.OnOpenDatabase(), 1);
    cb.m_nFlags = 0x04;
    // Copy construction and assignment are separate code. The pointer is checked on the one and
    // the flags on the other.
    CDalCallback copy(cb), assigned;
    assigned = cb;
    EXPECT_EQ(copy.GetDatabase(), &db);
    EXPECT_EQ(assigned.m_nFlags, 0x04u);
}

TEST_F(StrataTest, CallbackSetsUpANewDatabaseAndReadsAnOpenedOne) {
    strata_test::RecordingLog log;
    strata_test::FakeVaultDatabase driver;
    // The log is in place before the setup runs, because the change log is expected to hold it
    // afterwards.
    driver.log = &log;
    strata_test::TestDatabase db(&driver);
    CDalCallback cb;
    cb.SetDatabase(&db);

    EXPECT_EQ(cb.InitializeNewDatabase(), 1);
    ASSERT_NE(db.GetChangeLog(), nullptr);
    EXPECT_EQ(db.GetChangeLog()->GetTransactionLog(), &log);
    CVaultId id = db.GetDatabaseId();
    EXPECT_FALSE(id.IsNull());
    // The id takes the first 12 bytes of the info block, which puts the log switch right behind it
    // at byte 12.
    EXPECT_EQ(std::memcmp(driver.info, id.GetText(), 12), 0);  // the block reached the driver
    // A new database starts with its transaction log off, so logging has to be switched on
    // explicitly.
    EXPECT_EQ(db.IsTransactionLogOn(), 0);
    EXPECT_EQ(db.GetDatabaseOption1(), 1);
    EXPECT_EQ(db.GetDatabaseOption2(), 1);
    EXPECT_EQ(db.GetPasswordForm(), 1);

    // Another process turned the log on: an open reads the block again.
    driver.info[12] = 1;
    // The byte was changed in the driver alone, so the switch can read 1 only if the open fetched
    // the block again.
    EXPECT_EQ(cb.OnDatabaseOpened(), 1);
    EXPECT_EQ(db.IsTransactionLogOn(), 1);
}

TEST_F(StrataTest, SplitNameAtTheFirstBlank) {
    struct Case {
        const char* text;
        const char* part1;  // "-" : untouched
        const char* part2;
    };
    const Case cases[] = {
        {"Ann Lee Smith", "Ann", "Lee Smith"},
        {"Cher", "-", "Cher"},
        {" Lee", "", "Lee"},
        {"Ann ", "Ann", ""},
        {"", "-", ""},
    };
    CDalCallback cb;
    for (const Case& c : cases) {
        // The "-" put in beforehand tells an output left alone from one set to empty: "Cher" keeps
        // "-" in p1, while " Lee" makes it "".
        CString p1 = "-", p2 = "-", p3 = "-";
        EXPECT_EQ(cb.SplitName(c.text, &p1, &p2, &p3, nullptr, nullptr), 1);
        EXPECT_EQ(std::string(p1), c.part1) << c.text;
        EXPECT_EQ(std::string(p2), c.part2) << c.text;
        EXPECT_EQ(std::string(p3), "-");
    }
    CString only;
    // A null part1 is skipped without stopping part2 from being filled.
    EXPECT_EQ(cb.SplitName("Ann Lee", nullptr, &only, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(std::string(only), "Lee");
}

// The accented bytes 0xC9 and 0xE9 must change case too, so a conversion limited to ASCII letters
// would fail.
TEST_F(StrataTest, ConvertValueFollowsTheCharacterSubtype) {
    struct Case {
        uint32_t type;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {VAL_LOWERCASE, "MIXED Case \xC9", "mixed case \xE9"},
        {VAL_UPPERCASE, "mixed Case \xE9", "MIXED CASE \xC9"},
        {VAL_INITIAL_CAPS, "ann lee-smith", "Ann Lee-Smith"},
        {VAL_CHARACTER, "Kept AS is", "Kept AS is"},
        {VAL_URL, "Www.Example", "Www.Example"},
    };
    CDalCallback cb;
    for (const Case& c : cases) {
        CVaultValue v;
        v.SetString(c.in);
        // Set after the string, so this is the type that ConvertValue sees, whatever SetString
        // left there.
        v.SetType(c.type);
        // The old content must be gone afterwards, also for the types that leave the case alone.
        CString text = "old";
        EXPECT_EQ(cb.ConvertValue(v, text), 1);
        EXPECT_EQ(std::string(text), c.out) << c.type;
    }
}

// Records every handler call as text.
class RecordingListener : public CDalListener {
public:
    void OnSelectionEnded() override { calls.push_back("SelectionEnded"); }
    void OnPageLoaded(int32_t a, int32_t b) override { Add("PageLoaded", a, b); }
    void OnRowInserted(int32_t a, int32_t b) override { Add("RowInserted", a, b); }
    void OnRowRemoving(int32_t a) override { calls.push_back("RowRemoving " + std::to_string(a)); }
    void OnRowRemoved(int32_t a, int32_t b) override { Add("RowRemoved", a, b); }
    void OnRowMoved(uint32_t from, uint32_t to, int32_t b) override {
        calls.push_back("RowMoved " + std::to_string(from) + " " + std::to_string(to) + " " + std::to_string(b));
    }
    void OnRowsChanged(uint32_t first, uint32_t last, int32_t b) override {
        calls.push_back("RowsChanged " + std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(b));
    }
    void OnWindowNotice(int32_t a, int32_t b) override { Add("WindowNotice", a, b); }
    // Joins the name and both numbers with blanks, for example "RowInserted 4 9", the form used in
    // the table of cases.
    void Add(const char* name, int32_t a, int32_t b) {
        calls.push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    std::vector<std::string> calls;
};

// The events are written as plain numbers, which pins the values behind the DAL_EVENT names. In
// the packed cases (5 << 16) | 3 must arrive as 3 and then 5, low half first.
TEST(StrataListener, EventsReachTheirHandlers) {
    struct Case {
        int event;
        int32_t first;
        int32_t second;
        const char* call;  // nullptr: no handler
    };
    const Case cases[] = {
        {1, 4, 9, "RowInserted 4 9"},
        {2, 4, 9, "RowRemoved 4 9"},
        {3, 4, 9, "RowRemoving 4"},
        {4, (5 << 16) | 3, 9, "RowMoved 3 5 9"},
        {4, static_cast<int32_t>(0xFFFF0001u), 2, "RowMoved 1 65535 2"},  // halves are unsigned
        {5, (7 << 16) | 2, -1, "RowsChanged 2 7 -1"},
        {6, 4, 9, "WindowNotice 4 9"},
        {100, 0, 20, "PageLoaded 0 20"},
        {102, 4, 9, "SelectionEnded"},
        {101, 4, 9, nullptr},
        {7, 4, 9, nullptr},
        {0, 4, 9, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh listener for each case keeps earlier calls out of the count.
        RecordingListener l;
        EXPECT_EQ(l.OnEvent(c.event, c.first, c.second), 0) << c.event;
        if (c.call) {
            // Exactly one call is required, which catches a case that falls through into the next
            // handler.
            ASSERT_EQ(l.calls.size(), 1u) << c.event;
            EXPECT_EQ(l.calls[0], c.call);
        } else {
            EXPECT_TRUE(l.calls.empty()) << c.event;
        }
    }
    // The base handlers do nothing and the dispatcher still answers 0.
    CDalListener plain;
    for (const Case& c : cases) EXPECT_EQ(plain.OnEvent(c.event, c.first, c.second), 0);
    // A new listener's context is 1, not 0; copies and assignments must carry a changed one along.
    EXPECT_EQ(plain.GetContext(), 1);
    plain.SetContext(42);
    CDalListener copy(plain);
    EXPECT_EQ(copy.GetContext(), 42);

    CDalListenerLite lite;
    EXPECT_EQ(lite.GetContext(), 1);
    EXPECT_EQ(lite.OnEvent(1, 2, 3), 0);
    lite.SetContext(5);
    CDalListenerLite liteCopy;
    liteCopy = lite;
    EXPECT_EQ(liteCopy.GetContext(), 5);
}

}  // namespace
