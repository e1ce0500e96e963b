// The host's session through strata on the real driver: the change log read
// back after a close and a reopen, and two host processes on one database.
#include "host_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace {

// A poll acts on other processes' changes once a second has gone by since
// the last one.
std::string Poll(testkit::ChildProcess& child) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    return child.Send("poll");
}

class HostSessionTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        BedrockSetPasswordHashCost(1, 8);
        host::Session made(false, false);
        ASSERT_EQ(made.Create(dir.path().string(), "Admin", ""), 0);
        ASSERT_EQ(made.Close(), 0);
    }
    std::unique_ptr<host::Session> Open() {
        auto s = std::make_unique<host::Session>(false, false);
        EXPECT_EQ(s->Open(dir.path().string(), "Admin", ""), 0);
        return s;
    }
};

// A damaged contact index (every leaf's right link cut, so each chain ends
// early) is never a short list: the open or the first list answers the
// index error, which the host tells as a database that needs repair.
TEST_F(HostSessionTest, ADamagedIndexIsToldAsNeedingRepairNeverAsAShortList) {
    {
        auto s = Open();
        for (int i = 0; i < 150; ++i) {
            std::string id;
            ASSERT_EQ(s->AddContact({{FLD_CONTACT_COMPANY, "Company " + std::to_string(i * 7 % 150)}}, id), 0);
        }
        ASSERT_EQ(s->Close(), 0);
    }
    std::string mdx;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".mdx") mdx = entry.path().string();
    ASSERT_FALSE(mdx.empty());
    std::string bytes = testkit::ReadFileBytes(mdx);
    int cut = 0;
    for (size_t page = 1024; page + 512 <= bytes.size(); page += 512) {
        const unsigned attr = static_cast<uint8_t>(bytes[page]) | (static_cast<uint8_t>(bytes[page + 1]) << 8);
        if (attr != 2 || bytes.compare(page + 8, 4, std::string(4, '\xFF')) == 0) continue;
        bytes.replace(page + 8, 4, std::string(4, '\xFF'));  // a leaf that is not the last of its chain
        ++cut;
    }
    ASSERT_GT(cut, 10);
    testkit::WriteFileBytes(mdx, bytes);
    host::Session s(false, false);
    int status = s.Open(dir.path().string(), "Admin", "");
    if (status == 0) {
        std::vector<host::ContactRow> rows;
        status = s.ListContacts("company", 0, "", rows);
        EXPECT_NE(status, 0) << rows.size() << " of 150 listed";
    }
    EXPECT_EQ(status, DAL_INDEX_ERROR);
    EXPECT_NE(std::string(host::StatusText(status)).find("needs repair"), std::string::npos);
}

// Every change made through the record families is one entry of the log, in
// the order made, and reads back so after the database was closed and opened.
TEST_F(HostSessionTest, TheChangeLogReadsBackOneEntryPerChangeInOrder) {
    std::vector<host::ChangeRow> before;
    std::string ann, bob, note, group, mail;
    {
        auto s = Open();
        ASSERT_TRUE(s->Db()->IsTransactionLogOn());
        ASSERT_EQ(s->ReadChanges(before), 0);
        ASSERT_EQ(s->AddContact({{FLD_CONTACT_COMPANY, "Ann Co"}}, ann), 0);
        ASSERT_EQ(s->AddContact({{FLD_CONTACT_COMPANY, "Bob Co"}}, bob), 0);
        ASSERT_EQ(s->EditContact(ann, {{FLD_CONTACT_CITY, "Bern"}}), 0);
        ASSERT_EQ(s->AddNote(ann, "Called", note), 0);
        ASSERT_EQ(s->AddEmail(ann, "ann@ann.example", "Internet", true, mail), 0);
        ASSERT_EQ(s->AddGroup("Customers", group), 0);
        ASSERT_EQ(s->SetMember(group, ann, true), 0);
        ASSERT_EQ(s->DeleteContact(bob), 0);
        ASSERT_EQ(s->Close(), 0);
    }
    auto s = Open();
    std::vector<host::ChangeRow> after;
    ASSERT_EQ(s->ReadChanges(after), 0);
    ASSERT_GE(after.size(), before.size());
    // The log reads by table, then by record, each record's entries in the
    // order written; a field-change entry names its field.
    std::map<std::string, std::vector<std::string>> got;
    for (size_t i = before.size(); i < after.size(); ++i) {
        const host::ChangeRow& c = after[i];
        got[c.record].push_back(std::to_string(c.code) +
                                (c.code % 10 == DAL_LOG_FIELD_CHANGED ? ":" + std::to_string(c.field) : ""));
    }
    auto codes = [&](const std::string& id) {
        std::string line;
        for (const std::string& c : got[id]) line += (line.empty() ? "" : " ") + c;
        return line;
    };
    // Each write's field entries come as one group in the driver's field
    // order: an insert's carry the stamps, id, access, owner and what the host
    // wrote; the edit's the edit stamp and the city.
    const std::string inserted = "13:1 13:2 13:3 13:5 13:6 13:25 13:90 13:91";
    EXPECT_EQ(codes(ann), "10 13:3 13:30 " + inserted);
    EXPECT_EQ(codes(bob), "10 12 " + inserted);
    // Notes and addresses are logged as a whole: the insert and one change.
    EXPECT_EQ(codes(note), "50 51");
    EXPECT_EQ(codes(mail), "30 31");
    EXPECT_EQ(codes(group), "20 23:1 23:2 23:3 23:5 23:6 23:25 23:54 24");
    // And the Contact Deleted entry on the user's own record, made with Bob's
    // deletion: a note of its own.
    EXPECT_EQ(got.size(), 6u);
    int wholeNotes = 0;
    for (const auto& [record, list] : got) wholeNotes += codes(record) == "50 51";
    EXPECT_EQ(wholeNotes, 2);
}

// Two host processes on one database: the list each holds open from the start
// shows the other's additions, edits and deletions once it polled, and adds
// made at the same time lose nothing.
TEST_F(HostSessionTest, TwoProcessesSeeEachOthersChangesAfterAPoll) {
    testkit::ChildProcess first(testkit::BinaryPath("standin_host_child"));
    testkit::ChildProcess second(testkit::BinaryPath("standin_host_child"));
    ASSERT_EQ(first.Send("open " + dir.path().string() + " Admin"), "0");
    ASSERT_EQ(second.Send("open " + dir.path().string() + " Admin"), "0");
    ASSERT_EQ(first.Send("list").substr(0, 2), "1 ");  // the administrator's own record

    const std::string bravo = second.Send("add Bravo");
    ASSERT_EQ(bravo.size(), 12u) << bravo;
    ASSERT_EQ(Poll(first), "0");
    EXPECT_NE(first.Send("list").find(bravo + "=Bravo"), std::string::npos);

    // The first edits what the second added; the second's list follows.
    ASSERT_EQ(Poll(second), "0");
    ASSERT_EQ(first.Send("edit " + bravo + " Charlie"), "0");
    ASSERT_EQ(Poll(second), "0");
    EXPECT_NE(second.Send("list").find(bravo + "=Charlie"), std::string::npos);

    // The second deletes it; the first's list lets it go.
    ASSERT_EQ(second.Send("delete " + bravo), "0");
    ASSERT_EQ(Poll(first), "0");
    EXPECT_EQ(first.Send("list").substr(0, 2), "1 ");

    // Adds at the same time from both.
    std::string a, b;
    std::thread one([&] { a = first.Send("addmany 60 A", 120000); });
    std::thread two([&] { b = second.Send("addmany 60 B", 120000); });
    one.join();
    two.join();
    ASSERT_EQ(a, "60");
    ASSERT_EQ(b, "60");
    for (testkit::ChildProcess* child : {&first, &second}) {
        ASSERT_EQ(Poll(*child), "0");
        const std::string listed = child->Send("list");
        std::istringstream in(listed);
        int count = 0;
        std::string rows;
        in >> count >> rows;
        EXPECT_EQ(count, 121) << listed;
        std::set<std::string> ids, companies;
        std::istringstream each(rows);
        for (std::string row; std::getline(each, row, ',');) {
            ids.insert(row.substr(0, 12));
            companies.insert(row.substr(13));
        }
        EXPECT_EQ(ids.size(), 121u);
        EXPECT_EQ(companies.count("A59") + companies.count("B59") + companies.count("A0") + companies.count("B0"), 4u);
    }
    EXPECT_EQ(first.Send("close"), "0");
    EXPECT_EQ(second.Send("close"), "0");
}

}  // namespace
