// The change log against a recording transaction log: change codes and their
// payloads, the transaction-log switch and the relation entries that bypass
// it, refusals, the forwarders; and the index-definition holder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strata_test_support.h"

namespace {

using strata_test::RecordingHost;
using strata_test::RecordingLog;

// Runs the change log against a driver log that records calls and entries and answers with a
// status the test picks. The fixture loads the definitions, which supplies the change log, and
// turns the log switch on, so each test starts with writers that write. The tests then vary one
// thing at a time: the table code, the switch, the driver's status, or the presence of a log. The
// index holder is tested apart from this, on a small fake index.
class ChangeLog : public strata_test::StrataTest {
protected:
    void SetUp() override {
        StrataTest::SetUp();
        driver.host = &host;
        // The host and the log must be set before LoadDefinitions, because the change log fetched
        // below is tied to the log the driver has at that moment.
        driver.log = &log;
        db.LoadDefinitions();
        // Without this the table writers would answer 0 and record nothing.
        ASSERT_EQ(db.SetTransactionLogOn(1), 0);
        cl = db.GetChangeLog();
        ASSERT_NE(cl, nullptr);
        a.SetKey("AAAAAAAAAAAA");
        b.SetKey("BBBBBBBBBBBB");
    }
    RecordingHost host;
    RecordingLog log;
    strata_test::FakeVaultDatabase driver;
    // Declared after the driver it points to, so it is built later and destroyed first.
    strata_test::TestDatabase db{&driver};
    CDalChangeLog* cl = nullptr;
    CVaultId a, b;
    CBedrockTimeStamp t{1'700'000'000u};
};

// The last two cases use codes that are no known table and so count as contacts: table 3 with
// operation 5 gives 1 * 10 + 5 = 15.
TEST_F(ChangeLog, TableIndexTimesTenPlusTheOperation) {
    struct Case {
        int tableCode;
        int operation;
        int code;
    };
    const Case cases[] = {
        {KIND_CONTACT, 0, 10}, {KIND_GROUP, 2, 22}, {KIND_EMAIL, 3, 33}, {KIND_ACTIVITY, 6, 46},
        {KIND_HISTORY, 1, 51}, {KIND_GROUP, 4, 24}, {32, 0, 10},         {3, 5, 15},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so entry 0 is the one just written.
        log.entries.clear();
        EXPECT_EQ(cl->LogChange(c.tableCode, c.operation, t, &a), 1);
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].GetCode(), c.code) << c.tableCode << " " << c.operation;
        EXPECT_EQ(log.entries[0].GetTime(), t);
        EXPECT_EQ(log.entries[0].GetRecordId(), a);
    }
    EXPECT_EQ(CDalChangeLog::GetTableIndex(KIND_CONTACT), 1);
    EXPECT_EQ(CDalChangeLog::GetTableIndex(KIND_GROUP), 2);
    EXPECT_EQ(CDalChangeLog::GetTableIndex(KIND_EMAIL), 3);
    EXPECT_EQ(CDalChangeLog::GetTableIndex(KIND_ACTIVITY), 4);
    EXPECT_EQ(CDalChangeLog::GetTableIndex(KIND_HISTORY), 5);
}

TEST_F(ChangeLog, EachWriterFillsItsPayload) {
    CBedrockDateTime day(2024, 5, 6, 0, 0, 0);
    day.ClearTime();
    EXPECT_EQ(cl->LogOperation(KIND_CONTACT, DAL_LOG_FIELD_CHANGED, t, &a, 48), 1);
    EXPECT_EQ(cl->LogTable(KIND_GROUP, DAL_LOG_LINKED, t, &a, &b), 1);
    EXPECT_EQ(cl->LogRelated(KIND_ACTIVITY, DAL_LOG_CLEARED, t, &a, b, day), 1);
    EXPECT_EQ(cl->LogRelation(t, &b, &a), 1);
    ASSERT_EQ(log.entries.size(), 4u);

    // The expected entries are built with literal codes, so a changed constant shows up too. A
    // contact is table 1 and a field change operation 3, hence 13.
    CVaultLogEntry field;
    field.SetCodeId(13, t, &a, 48);
    EXPECT_TRUE(log.entries[0] == field);
    CVaultLogEntry link;
    link.SetCode2(24, t, &a, &b);
    EXPECT_TRUE(log.entries[1] == link);
    CVaultLogEntry cleared;
    cleared.SetCode3(46, t, &a, &b, day);
    EXPECT_TRUE(log.entries[2] == cleared);
    CVaultLogEntry relation;
    // The ids are given in the opposite order to the link entry above, so a writer that swapped
    // them would be noticed.
    relation.SetCode2(65, t, &b, &a);
    EXPECT_TRUE(log.entries[3] == relation);
    // The entry is reused: a later writer leaves nothing of an earlier one.
    EXPECT_EQ(cl->LogChange(KIND_CONTACT, 0, t, &b), 1);
    // Entries before this one carried a second id and field 48. Both must be empty again, or a
    // plain change would be logged with someone else's data.
    EXPECT_TRUE(log.entries[4].GetId().IsNull());
    EXPECT_EQ(log.entries[4].GetFieldId(), 0);
}

TEST_F(ChangeLog, TheSwitchGatesEverythingButRelations) {
    ASSERT_EQ(db.SetTransactionLogOn(0), 0);
    EXPECT_EQ(cl->LogChange(KIND_CONTACT, 0, t, &a), 0);
    EXPECT_EQ(cl->LogOperation(KIND_CONTACT, 3, t, &a, 25), 0);
    EXPECT_EQ(cl->LogTable(KIND_GROUP, 4, t, &a, &b), 0);
    EXPECT_EQ(cl->LogRelated(KIND_ACTIVITY, 6, t, &a, b, CBedrockDateTime()), 0);
    // Checks the calls, not just the entries: with the switch off the driver log is not even
    // asked.
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(cl->LogRelation(t, &a, &b), 1);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].GetCode(), 65);

    // A switch the driver refused to store stays as it was.
    driver.infoStatus = DAL_BAD_STATE;
    // The driver's status comes back to the caller, and the switch changes only once the driver
    // has stored it.
    EXPECT_EQ(db.SetTransactionLogOn(1), DAL_BAD_STATE);
    EXPECT_EQ(db.IsTransactionLogOn(), 0);
}

TEST_F(ChangeLog, ARefusedWriteIsRecordedButNeverShown) {
    // The recording log now refuses each write, as a full disk would.
    log.status = DAL_DISK_FULL;
    EXPECT_EQ(cl->LogChange(KIND_CONTACT, 0, t, &a), 0);
    EXPECT_EQ(CDalObject::GetLastStatus(), DAL_DISK_FULL);
    EXPECT_EQ(cl->LogRelation(t, &a, &b), 0);
    EXPECT_TRUE(host.messages.empty());  // -5 has a message, but the change log has no owner
    EXPECT_TRUE(log.entries.empty());
    log.status = 0;
    EXPECT_EQ(cl->LogChange(KIND_CONTACT, 0, t, &a), 1);
    // Success is recorded as well, so the earlier failure does not linger in the last status.
    EXPECT_EQ(CDalObject::GetLastStatus(), 0);
}

TEST_F(ChangeLog, ForwardersPassToTheDriverLog) {
    struct Case {
        const char* call;
        // A plain function pointer is enough because none of the lambdas below captures anything;
        // the change log comes in as the argument.
        int (*run)(CDalChangeLog&);
        bool records;   // the status goes to the register
        int onFailure;  // the answer when the driver answers -6
    };
    const Case cases[] = {
        {"StartReading", [](CDalChangeLog& c) { return c.StartReading(5, "R"); }, true, 0},
        {"StartReadingAfter", [](CDalChangeLog& c) { return c.StartReadingAfter(CBedrockTimeStamp(9), "R"); }, true, 0},
        {"ReadNext",
         [](CDalChangeLog& c) {
             CVaultLogEntry e;
             return c.ReadNext(&e);
         },
         true, 0},
        {"EndSession",
         [](CDalChangeLog& c) {
             int32_t n = 0;
             return c.EndSession(&n);
         },
         true, 0},
        {"SetSessionText", [](CDalChangeLog& c) { return c.SetSessionText("sent"); }, true, 0},
        {"CondenseRecord", [](CDalChangeLog& c) { return c.Replace(1, "AAAAAAAAAAAA", nullptr, nullptr); }, true, 0},
        {"EndSessionText", [](CDalChangeLog& c) { return c.End(); }, true, 0},
        {"TruncateFrom", [](CDalChangeLog& c) { return c.TruncateFrom(3); }, true, 0},
        {"Compact", [](CDalChangeLog& c) { return c.Compact(); }, true, 0},
        {"PurgeBefore", [](CDalChangeLog& c) { return c.PurgeBefore(CBedrockTimeStamp(9)); }, false, 0},
        {"Clear", [](CDalChangeLog& c) { return c.Clear(); }, false, DAL_ERROR},
    };
    for (const Case& c : cases) {
        log.calls.clear();
        log.status = 0;
        // 99 is a marker that no call here answers. If it is still there afterwards the status was
        // not recorded, which a starting value of 0 could not show.
        CDalObject::s_lastStatus = 99;
        int ok = c.run(*cl);
        // Clear hands back the driver's raw 0 where the others turn it into 1.
        EXPECT_EQ(ok, std::string(c.call) == "Clear" ? 0 : 1) << c.call;
        // One driver call per forwarder, and the right one: several have names that differ from
        // the driver's, such as Replace for CondenseRecord.
        ASSERT_EQ(log.calls.size(), 1u) << c.call;
        EXPECT_EQ(log.calls[0], c.call);
        EXPECT_EQ(CDalObject::GetLastStatus(), c.records ? 0 : 99) << c.call;

        log.status = DAL_ERROR;
        CDalObject::s_lastStatus = 99;
        // The same call again with a failing driver. Clear is the one that lets the error code
        // itself through.
        EXPECT_EQ(c.run(*cl), c.onFailure) << c.call;
        EXPECT_EQ(CDalObject::GetLastStatus(), c.records ? DAL_ERROR : 99) << c.call;
    }
    // A purge that answers a soft result still counts as done.
    log.status = 3;
    EXPECT_EQ(cl->PurgeBefore(CBedrockTimeStamp(9)), 1);

    log.status = 0;
    // 7 is the session number the recording log hands out; with a failing driver the answer drops
    // to 0.
    EXPECT_EQ(cl->BeginSession(), 7);
    log.status = DAL_ERROR;
    EXPECT_EQ(cl->BeginSession(), 0);
    log.calls.clear();
    CDalObject::s_lastStatus = 99;
    cl->LogOp18(nullptr, nullptr, 1);
    EXPECT_EQ(log.calls, std::vector<std::string>{"EnumerateEntries"});
    // LogOp18 returns nothing and records nothing, so the marker must survive even though the log
    // is still set to fail.
    EXPECT_EQ(CDalObject::GetLastStatus(), 99);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ChangeLog, WithoutADriverLogEverythingAnswersZero) {
    driver.log = nullptr;
    db.LoadDefinitions();
    // Fetched again after the reload, because cl was taken from the definitions loaded in SetUp.
    CDalChangeLog* none = db.GetChangeLog();
    EXPECT_FALSE(none->Valid());
    EXPECT_EQ(none->GetOwnerDatabase(), nullptr);
    EXPECT_EQ(none->LogChange(KIND_CONTACT, 0, t, &a), 0);
    EXPECT_EQ(none->LogRelation(t, &a, &b), 0);
    EXPECT_EQ(none->BeginSession(), 0);
    EXPECT_EQ(none->StartReading(0, "R"), 0);
    // 0 from Clear with no log looks the same as success, so here the empty call list below is
    // what shows that nothing reached the log.
    EXPECT_EQ(none->Clear(), 0);
    EXPECT_EQ(none->PurgeBefore(t), 0);
    none->LogOp18(nullptr, nullptr, 0);
    EXPECT_TRUE(log.calls.empty());
    db.FreeDefinitions();
    // Freeing the definitions takes the change log with them, so pointers fetched earlier must not
    // be used after this.
    EXPECT_EQ(db.GetChangeLog(), nullptr);
}

// An index definition kept in plain members, so a test can set its state and see what was stored
// through the holder.
class FakeIndex : public CVaultIndexDefinition {
public:
    int32_t GetId() override { return 1001; }
    uint32_t GetState() override { return state; }
    uint32_t GetFlags() override { return 0x30; }
    int GetName(CString& name) override {
        // The parameter hides the member of the same name, hence this->.
        name = this->name;
        return 0;
    }
    int SetName(const char* text) override {
        name = text;
        return 0;
    }
    int GetFieldIds(CVaultFieldList& list) override {
        list = fields;
        return 0;
    }
    int SetFieldIds(const CVaultFieldList& list) override {
        fields = list;
        // Stores the list but still answers an error, which lets the test check the forwarding and
        // the returned status separately.
        return DAL_BAD_STATE;
    }
    uint32_t state = 0;
    CString name = "By City";
    CVaultFieldList fields;
};

TEST(StrataObjectRef, ForwardsToTheIndexDefinition) {
    FakeIndex index;
    CDalObjectRef ref(&index, 1);
    EXPECT_TRUE(ref.Valid());
    EXPECT_EQ(ref.GetOwnerDatabase(), nullptr);
    EXPECT_EQ(ref.GetValue(), 1);
    EXPECT_EQ(ref.GetId(), 1001);
    EXPECT_EQ(ref.GetFlags(), 0x30u);
    EXPECT_EQ(std::string(ref.GetName()), "By City");
    EXPECT_EQ(ref.SetName("By State"), 0);
    CString name;
    EXPECT_EQ(ref.GetNameInto(name), 0);
    EXPECT_EQ(std::string(name), "By State");
    CVaultFieldList in, out;
    in.Add(30);
    EXPECT_EQ(ref.SetFieldIds(in), DAL_BAD_STATE);  // the driver's answer, unchanged
    EXPECT_EQ(ref.GetFieldIds(out), 0);
    // The list arrived even though the call answered DAL_BAD_STATE, so the holder adds no decision
    // of its own.
    EXPECT_TRUE(out == in);
    // Covers all four combinations of the two bits, so a test on the whole state value instead of
    // one bit would fail at 3.
    for (uint32_t state : {0u, 1u, 2u, 3u}) {
        index.state = state;
        EXPECT_EQ(ref.IsDeleted(), (state & 1) ? 1 : 0);
        EXPECT_EQ(ref.IsNew(), (state & 2) ? 1 : 0);
    }
    // With no index behind it the holder answers 0 or false and does not dereference the null
    // pointer.
    CDalObjectRef empty(nullptr, 0);
    EXPECT_FALSE(empty.Valid());
    EXPECT_EQ(empty.GetId(), 0);
    EXPECT_FALSE(empty.IsDeleted());
}

}  // namespace
