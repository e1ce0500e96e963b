// A client's record operation (append, edit of indexed fields, delete) cut
// short at every write it makes: by a kill of a real second process, or by a
// full or failing disk in this one. Opened anew, the database needs no repair,
// every tag of every table matches its records, and what the client reads is
// the database as it was before the operation or as it is after it, nothing
// in between.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/database.h"
#include "driver/driver_test_support.h"
#include "driver/factories_test_support.h"
#include "driver/maintenance.h"
#include "standin/standin_host.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "win32/fault_injection.h"

namespace {

namespace fs = std::filesystem;
using namespace factoriestest;

constexpr int32_t kFieldCity = 30;
constexpr int32_t kFieldPhone = 35;
constexpr int32_t kFieldFirstName = 78;
constexpr int32_t kFieldLastName = 79;
constexpr int32_t kShownFields[] = {kFieldName, kFieldCompany, kFieldCity, kFieldLastName, kFieldFirstName};
constexpr int kSeedContacts = 5;

// What the client sees: one line per record number (up to one past the seed),
// the status of opening it and its fields, then the status of opening each
// seeded contact by its id. The id of an appended record is left out: each
// run gives it another.
using State = std::vector<std::string>;

enum class Op { kAppend, kEdit, kDelete };
struct Operation {
    const char* name;
    Op op;
    FieldTexts texts;
};

const Operation kOperations[] = {
    {"append",
     Op::kAppend,
     {{kFieldName, "Nia Newcomer"},
      {kFieldCompany, "Northwind"},
      {kFieldCity, "Oslo"},
      {kFieldPhone, "555-0101"},
      {kFieldLastName, "Newcomer"},
      {kFieldFirstName, "Nia"}}},
    // Company, city and last name move the record in most tags at once.
    {"edit", Op::kEdit, {{kFieldCompany, "Southwind"}, {kFieldCity, "Bergen"}, {kFieldLastName, "Changed"}}},
    {"delete", Op::kDelete, {}},
};

std::string Words(const FieldTexts& texts) {
    std::string out;
    for (const auto& [field, text] : texts) out += " " + std::to_string(field) + "=" + text;
    return out;
}

class CrashTest : public driver_test::DriverModuleTest {
protected:
    void SetUp() override {
        DriverModuleTest::SetUp();
        seed_ = File("seed");
        fs::create_directories(seed_);
        driver_test::MakeDatabaseAt(Base(seed_));
        standin::StandinHost host;
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(Base(seed_).c_str())), DAL_OK);
        for (int n = 0; n < kSeedContacts; ++n) {
            const std::string s = std::to_string(n);
            std::string id;
            ASSERT_EQ(AddContactWith(db,
                                     {{kFieldName, "Person" + s},
                                      {kFieldCompany, "Company" + s},
                                      {kFieldCity, "City" + s},
                                      {kFieldPhone, "555-010" + s},
                                      {kFieldLastName, "Last" + s},
                                      {kFieldFirstName, "First" + s}},
                                     &id),
                      DAL_OK);
            ids_.push_back(id);
        }
        ASSERT_EQ(db.Close(), DAL_OK);
        before_ = Read(seed_, "seed");
    }

    static std::string Base(const std::string& dir) { return (fs::path(dir) / "zel.ddf").string(); }

    // A copy of the seed database in a folder of its own.
    std::string Fresh(const std::string& name) {
        const std::string dir = File(name);
        fs::remove_all(dir);
        fs::copy(seed_, dir, fs::copy_options::recursive);
        return dir;
    }

    const std::string& Target() const { return ids_[2]; }

    // The operation through the client's interface of a database open in this process.
    int Run(CVaultDatabase& db, const Operation& operation) {
        switch (operation.op) {
            case Op::kAppend: return AddContactWith(db, operation.texts, nullptr);
            case Op::kEdit: return EditContact(db, Target(), operation.texts);
            case Op::kDelete: return DeleteContact(db, Target());
        }
        return DAL_ERROR;
    }

    // The same as a command of the child.
    std::string Command(const Operation& operation) const {
        switch (operation.op) {
            case Op::kAppend: return "addwith" + Words(operation.texts);
            case Op::kEdit: return "edit " + Target() + Words(operation.texts);
            case Op::kDelete: return "delete " + Target();
        }
        return {};
    }

    // Opens the database as the client would (a repair question would be
    // answered yes, but none may come), reads every record, closes it, checks
    // every tag of every table against the records and that no journal is
    // left behind.
    State Read(const std::string& dir, const std::string& when) {
        State state;
        standin::StandinHost host;
        host.SetDefaultAnswer(true);
        CDbfDatabase db(&host);
        const int opened = db.Open(CBedrockPath(Base(dir).c_str()));
        EXPECT_EQ(opened, DAL_OK) << when;
        for (const standin::HostMessage& message : host.Messages())
            ADD_FAILURE() << when << ": the open said " << message.text;
        if (opened != DAL_OK) return state;
        for (int32_t recno = 1; recno <= kSeedContacts + 1; ++recno) {
            CVaultContactCursor* c = nullptr;
            const int status = db.OpenContactCursorAt(&c, recno, nullptr, nullptr);
            std::string line = std::to_string(status);
            if (status == DAL_OK) {
                line += " " + (recno <= kSeedContacts ? ReadId(*c) : std::string("new"));
                for (int32_t field : kShownFields) line += "|" + ReadText(*c, field);
                db.ReleaseContactCursor(c);
            }
            state.push_back(line);
        }
        for (const std::string& id : ids_) {
            CVaultContactCursor* c = nullptr;
            const int status = db.OpenContactCursorById(&c, id.c_str(), nullptr, nullptr);
            if (status == DAL_OK) db.ReleaseContactCursor(c);
            state.push_back(id + " " + std::to_string(status));
        }
        EXPECT_EQ(db.Close(), DAL_OK) << when;
        uint32_t damaged = 0;
        EXPECT_EQ(CDbfMaintenance(db).CheckTables(CBedrockPath(Base(dir).c_str()), &damaged), DAL_OK) << when;
        EXPECT_EQ(damaged, 0u) << when << ": tables whose tags do not match their records";
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().extension(), ".jnl") << when << ": " << entry.path();
        return state;
    }

    static std::string Describe(const State& state) {
        std::string out;
        for (const std::string& line : state) out += "\n  " + line;
        return out;
    }

    void ExpectOldOrNew(const State& state, const State& after, const std::string& when) {
        EXPECT_TRUE(state == before_ || state == after)
            << when << ": neither the old nor the new database:" << Describe(state) << "\nbefore:" << Describe(before_)
            << "\nafter:" << Describe(after);
    }

    std::string seed_;
    std::vector<std::string> ids_;
    State before_;
};

class CrashKillTest : public CrashTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(CrashKillTest, KilledAtEveryWriteLeavesTheOldOrTheNewRecord) {
    const Operation& operation = GetParam();
    State after;
    {
        const std::string dir = Fresh("whole");
        testkit::ChildProcess child(testkit::BinaryPath("factories_child"));
        ASSERT_EQ(child.Send("open " + Base(dir)), "0");
        ASSERT_EQ(child.Send(Command(operation)).substr(0, 1), "0");
        ASSERT_EQ(child.Send("close"), "0");
        after = Read(dir, "uninterrupted");
        ASSERT_NE(after, before_) << "the operation changed nothing";
    }
    for (const char* action : {"kill", "torn"}) {
        bool completed = false;
        int kills = 0;
        for (int nth = 1; nth <= 400 && !completed; ++nth) {
            const std::string when = std::string(action) + " at write " + std::to_string(nth);
            const std::string dir = Fresh("run");
            {
                testkit::ChildProcess child(testkit::BinaryPath("factories_child"));
                ASSERT_EQ(child.Send("open " + Base(dir)), "0") << when;
                ASSERT_EQ(child.Send("fault " + std::to_string(nth) + " " + action), "ok") << when;
                try {
                    const std::string answer = child.Send(Command(operation));
                    EXPECT_EQ(answer.substr(0, 1), "0") << when;
                    EXPECT_LT(std::stoi(child.Send("writes")), nth) << when;
                    completed = true;
                    ASSERT_EQ(child.Send("close"), "0") << when;
                } catch (const std::runtime_error&) {
                    ++kills;
                }
                child.Kill();
            }
            const State state = Read(dir, when);
            if (completed) {
                EXPECT_EQ(state, after) << when << ":" << Describe(state);
            } else {
                ExpectOldOrNew(state, after, when);
            }
            if (HasFatalFailure()) return;
        }
        EXPECT_TRUE(completed) << action;
        EXPECT_GT(kills, 0) << action;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, CrashKillTest, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

// A bulk update's batch goes to the files in one write run at its end, last
// added first, each record committed on its own. Killed at any write of it,
// the database opens without a repair, its tags match, and the records of
// the batch that it holds are the ones written before the kill, whole.
TEST_F(CrashTest, KilledAtEveryWriteOfABatchKeepsTheRecordsWrittenBefore) {
    constexpr int kBatch = 3;
    // Names of contacts 1.. (the seed's, then the batch's), read in a process of its own.
    auto names = [&](const std::string& dir, const std::string& when) {
        (void)Read(dir, when);  // the open, the tags and the journal checked
        std::vector<std::string> out;
        standin::StandinHost host;
        CDbfDatabase db(&host);
        EXPECT_EQ(db.Open(CBedrockPath(Base(dir).c_str())), DAL_OK) << when;
        for (int32_t recno = 1; recno <= kSeedContacts + kBatch + 1; ++recno) {
            CVaultContactCursor* c = nullptr;
            if (db.OpenContactCursorAt(&c, recno, nullptr, nullptr) != DAL_OK) break;
            out.push_back(ReadText(*c, kFieldName));
            db.ReleaseContactCursor(c);
        }
        EXPECT_EQ(db.Close(), DAL_OK) << when;
        return out;
    };
    std::vector<std::string> seeded;
    for (int n = 0; n < kSeedContacts; ++n) seeded.push_back("Person" + std::to_string(n));
    bool completed = false;
    int kills = 0;
    for (int nth = 1; nth <= 600 && !completed; ++nth) {
        const std::string when = "kill at write " + std::to_string(nth);
        const std::string dir = Fresh("run");
        {
            testkit::ChildProcess child(testkit::BinaryPath("factories_child"));
            ASSERT_EQ(child.Send("open " + Base(dir)), "0") << when;
            ASSERT_EQ(child.Send("bulkbegin " + std::to_string(CDbfDatabase::BULK_UPDATE_BATCH)), "0") << when;
            for (int n = 0; n < kBatch; ++n)
                ASSERT_EQ(
                    child.Send("addwith " + std::to_string(kFieldName) + "=Bulk" + std::to_string(n)).substr(0, 1), "0")
                    << when;
            ASSERT_EQ(child.Send("fault " + std::to_string(nth) + " kill"), "ok") << when;
            try {
                EXPECT_EQ(child.Send("bulkend"), "0") << when;
                completed = true;
                ASSERT_EQ(child.Send("close"), "0") << when;
            } catch (const std::runtime_error&) {
                ++kills;
            }
            child.Kill();
        }
        const std::vector<std::string> found = names(dir, when);
        // The seed, then the batch last added first, cut after any of its records.
        std::vector<std::string> expected = seeded;
        bool matched = false;
        for (int kept = 0; kept <= kBatch && !matched; ++kept) {
            if (kept > 0) expected.push_back("Bulk" + std::to_string(kBatch - kept));
            matched = found == expected;
            if (completed) matched = matched && kept == kBatch;
        }
        EXPECT_TRUE(matched) << when << ": " << testing::PrintToString(found);
        if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(kills, kBatch);
}

struct DiskCase {
    const char* name;
    bool sticky;
    DWORD error;
};
const DiskCase kDiskCases[] = {
    {"DiskStaysFull", true, ERROR_DISK_FULL},
    {"OneWriteFails", false, ERROR_WRITE_PROTECT},
};

class CrashDiskTest : public CrashTest, public ::testing::WithParamInterface<std::tuple<Operation, DiskCase>> {};

TEST_P(CrashDiskTest, FailedWriteStoresAllOrNothing) {
    const auto& [operation, disk] = GetParam();
    State after;
    {
        const std::string dir = Fresh("whole");
        standin::StandinHost host;
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(Base(dir).c_str())), DAL_OK);
        ASSERT_EQ(Run(db, operation), DAL_OK);
        ASSERT_EQ(db.Close(), DAL_OK);
        after = Read(dir, "uninterrupted");
    }
    bool completed = false;
    int failures = 0;
    for (int nth = 1; nth <= 400 && !completed; ++nth) {
        const std::string when = std::string(disk.name) + " at write " + std::to_string(nth);
        const std::string dir = Fresh("run");
        int status = DAL_ERROR;
        {
            standin::StandinHost host;
            CDbfDatabase db(&host);
            ASSERT_EQ(db.Open(CBedrockPath(Base(dir).c_str())), DAL_OK) << when;
            win32::WriteFault fault;
            fault.nth = static_cast<uint64_t>(nth);
            fault.error = disk.error;
            fault.sticky = disk.sticky;
            win32::InjectWriteFault(fault);
            status = Run(db, operation);
            completed = win32::CountedWrites() < static_cast<uint64_t>(nth);
            win32::ClearWriteFault();
            if (completed) {
                EXPECT_EQ(status, DAL_OK) << when;
            }
            if (status != DAL_OK) ++failures;
            EXPECT_EQ(db.Close(), DAL_OK) << when;
        }
        const State state = Read(dir, when);
        EXPECT_EQ(state, status == DAL_OK ? after : before_)
            << when << ", status " << status << ":" << Describe(state) << "\nbefore:" << Describe(before_)
            << "\nafter:" << Describe(after);
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, CrashDiskTest,
                         ::testing::Combine(::testing::ValuesIn(kOperations), ::testing::ValuesIn(kDiskCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
