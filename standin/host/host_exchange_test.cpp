// Two host processes, one per database, keeping their databases in step
// through one folder of packet files, with records changed on both sides
// between the rounds; and the host's exchange runs refusing what the host
// refuses, with its message.
#include "host_exchange.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/filter_registry.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "testkit/temp_folder.h"

namespace {

// Reads the file line by line without the line ends; a newline at the very end gives no extra
// empty entry. A file that can't be opened gives an empty vector rather than an error.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// True when the part occurs anywhere within one line, so a caller may give only the start of a
// value: "contact <id> Bolt" also matches a line that goes on as "Bolt2".
bool Holds(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Gives each test two closed databases, folder a with the user Ann and folder b with the user Bob,
// both without a password, and an empty folder for packets. The sessions that make them end inside
// SetUp, so a test opens the databases itself, in this process or in a child.
class HostExchangeTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        BedrockSetPasswordHashCost(1, 8);
        for (const char* name : {"a", "b"}) {
            std::filesystem::create_directories(dir.path() / name);
            host::Session made(false, false);
            ASSERT_EQ(made.Create((dir.path() / name).string(), name[0] == 'a' ? "Ann" : "Bob", ""), 0);
            ASSERT_EQ(made.Close(), 0);
        }
        std::filesystem::create_directories(dir.path() / "packets");
    }
    std::string Folder(const char* name) const { return (dir.path() / name).string(); }
    std::string Packet(const std::string& name) const { return (dir.path() / "packets" / name).string(); }
    // Has the child write its records to a file and reads that file back. The child answers with
    // the count of records, so a first character that isn't a digit means a failure, and the
    // answer is then printed. The check is an EXPECT because gtest's fatal ASSERT can't be used in
    // a function that returns a value.
    std::vector<std::string> Dump(testkit::ChildProcess& child, const std::string& name) {
        const std::string path = (dir.path() / name).string();
        const std::string count = child.Send("dump " + path);
        EXPECT_TRUE(!count.empty() && std::isdigit(static_cast<unsigned char>(count[0]))) << count;
        return Lines(path);
    }
};

// Each round: A sends, B receives, B sends, A receives, each process on its
// own database; between rounds both sides change contacts, groups, notes,
// activities, addresses and links, some on records the other side made.
TEST_F(HostExchangeTest, TwoProcessesKeepTheirDatabasesInStepThroughPackets) {
    // Each child holds one database open through all the rounds, so packet files are the only way
    // for a change to get across.
    testkit::ChildProcess a(testkit::BinaryPath("standin_host_child"), {});
    testkit::ChildProcess b(testkit::BinaryPath("standin_host_child"), {});
    // Both processes on one clock that the test moves: each round's changes
    // are later than everything before them.
    for (testkit::ChildProcess* child : {&a, &b}) ASSERT_EQ(child->Send("clock 1800000000"), "ok");
    ASSERT_EQ(a.Send("open " + Folder("a") + " Ann"), "0");
    ASSERT_EQ(b.Send("open " + Folder("b") + " Bob"), "0");
    // Moves both clocks by the same step, so they still agree afterwards. It has to run after one
    // round's sync and before the next round's changes.
    auto later = [&]() {
        for (testkit::ChildProcess* child : {&a, &b}) ASSERT_EQ(child->Send("advance 10"), "ok");
    };
    // Numbers the packet files: the first round writes to-b-1 and to-a-1. The third round's to-b-3
    // is used again at the end of the test.
    int round = 0;
    // The order within a round matters. B has no partner called Head until it receives A's first
    // packet, which makes one, so B can send only after that. A gives no name when it receives,
    // since sync-setup has already made Branch there. As B has A's changes before it sends, both
    // sides hold the same records when the round ends.
    auto sync = [&]() {
        ++round;
        const std::string toB = Packet("to-b-" + std::to_string(round)), toA = Packet("to-a-" + std::to_string(round));
        ASSERT_EQ(a.Send("send Branch " + toB), "ok") << "round " << round;
        ASSERT_EQ(b.Send("receive " + toB + " Head"), "ok") << "round " << round;
        ASSERT_EQ(b.Send("send Head " + toA), "ok") << "round " << round;
        ASSERT_EQ(a.Send("receive " + toA), "ok") << "round " << round;
    };
    ASSERT_EQ(a.Send("sync-setup Branch"), "ok");
    const std::string acme = a.Send("add Acme");
    const std::string bolt = a.Send("add Bolt");
    // Made in B before any exchange, so A learns of this contact only from the packet that comes
    // back in round 1. Its id is the same in both databases, which is why A can be sent commands
    // with it from round 2 on.
    const std::string cove = b.Send("add Cove");
    // The answer to a command that makes a record is the new record's id, twelve characters long;
    // the length tells it from a failure's text.
    ASSERT_EQ(a.Send("email " + acme + " ann@acme.example").size(), 12u);
    ASSERT_EQ(b.Send("note " + cove + " first-call").size(), 12u);
    sync();

    later();
    // Round 2: both change the same contact in different fields, and each
    // links records of its own to the other's.
    ASSERT_EQ(a.Send("city " + cove + " Bergen"), "0");
    // A has just set the city of this contact while B changes its company. Both must survive, as
    // "Cove-Ltd|||Bergen" in the dump below, so neither side's packet may overwrite the whole
    // record.
    ASSERT_EQ(b.Send("edit " + cove + " Cove-Ltd"), "0");
    const std::string team = b.Send("group Team");
    ASSERT_EQ(team.size(), 12u);
    // A group new in B gets a contact that A made, so the packet back to A carries a link to a
    // record A already has.
    ASSERT_EQ(b.Send("join " + team + " " + acme), "0");
    ASSERT_EQ(b.Send("join " + team + " " + cove), "0");
    const std::string visit = a.Send("activity " + cove + " Visit 202703011000");
    ASSERT_EQ(visit.size(), 12u);
    ASSERT_EQ(a.Send("note " + bolt + " quote-sent").size(), 12u);
    sync();

    later();
    // Round 3: A changes B's group, B changes A's contact and address owner.
    ASSERT_EQ(a.Send("leave " + team + " " + acme), "0");
    // With the leave before it, this turns the group from acme and cove into bolt and cove, in the
    // database that did not make it.
    ASSERT_EQ(a.Send("join " + team + " " + bolt), "0");
    ASSERT_EQ(b.Send("edit " + acme + " Acme-Group"), "0");
    ASSERT_EQ(b.Send("email " + bolt + " sales@bolt.example").size(), 12u);
    ASSERT_EQ(b.Send("note " + acme + " from-branch").size(), 12u);
    // Made in the last round, so it can be in A's dump only if B's third packet was received
    // there.
    const std::string dune = b.Send("add Dune");
    ASSERT_EQ(dune.size(), 12u);
    sync();

    // The comparison is line by line in order, which works because the dump sorts by kind and id
    // and not by when a record arrived.
    const std::vector<std::string> inA = Dump(a, "a.txt"), inB = Dump(b, "b.txt");
    EXPECT_EQ(inA, inB);
    // Nothing one side changed was lost on the way.
    for (const std::string& part : std::vector<std::string>{
             "contact " + acme + " Acme-Group", "contact " + cove + " Cove-Ltd|||Bergen", "contact " + dune + " Dune",
             "group " + team + " Team members", "ann@acme.example contact " + acme,
             "sales@bolt.example contact " + bolt, "contact " + cove + " group " + CVaultId().GetText() + " first-call",
             "contact " + bolt + " group " + CVaultId().GetText() + " quote-sent",
             "contact " + acme + " group " + CVaultId().GetText() + " from-branch",
             "activity " + visit + " 2027-03-01 10:00 Visit contacts " + cove}) {
        // Searching A's lines is enough, as B's were just compared with them. In the notes' lines,
        // the text of a default CVaultId stands where a group's id would be: those notes belong to
        // a contact alone.
        EXPECT_TRUE(Holds(inA, part)) << part;
    }
    // Picks out the group's whole line, since the loop above checked only how it begins. The rfind
    // with position 0 matches at the start of a line only.
    std::string members;
    for (const std::string& line : inA)
        if (line.rfind("group " + team, 0) == 0) members = line;
    EXPECT_NE(members.find(bolt), std::string::npos) << members;
    EXPECT_NE(members.find(cove), std::string::npos) << members;
    // B's join of this contact in round 2 is older than A's leave in round 3, so the leave must
    // win and must not be undone by the packet B sends back.
    EXPECT_EQ(members.find(acme), std::string::npos) << members;

    // Received already: refused with the host's message, the database as it was.
    const std::string again = b.Send("receive " + Packet("to-b-3"));
    EXPECT_EQ(again.rfind("failed packet 3 from ", 0), 0u) << again;
    EXPECT_NE(again.find("was received already"), std::string::npos) << again;
    // A new dump equal to the one before the refusal shows that the packet was turned down before
    // it changed a record.
    EXPECT_EQ(Dump(b, "b2.txt"), inB);
    EXPECT_EQ(a.Send("close"), "0");
    EXPECT_EQ(b.Send("close"), "0");
}

// A change-log index damaged while the database was closed: the repair that
// Open offers builds it again from the log, whose changes all stay, so the
// next packet carries everything made since the last one.
TEST_F(HostExchangeTest, ARepairedChangeLogIndexKeepsTheChangesForTheNextPacket) {
    // One way to damage the index file. The function is a plain pointer, so the lambdas in the
    // table can capture nothing and get the path as their argument.
    struct Damage {
        const char* name;
        void (*apply)(const std::filesystem::path& index);
    };
    const Damage damages[] = {
        {"header overwritten",
         [](const std::filesystem::path& index) {
             // Opened for both reading and writing so that the file keeps its length: only the
             // first 23 bytes are replaced. Opening it for output alone would empty it, which is
             // another kind of damage.
             std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
             f.write("garbage garbage garbage", 23);
         }},
        {"cut short", [](const std::filesystem::path& index) { std::filesystem::resize_file(index, 700); }},
        {"removed", [](const std::filesystem::path& index) { std::filesystem::remove(index); }},
    };
    // Both databases carry over from one damage to the next, so the number keeps packet files and
    // companies apart: Acme1 and Bern1, then Acme2 and Bern2.
    int round = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        ++round;
        const std::string first = Packet("a-" + std::to_string(round) + "-1");
        const std::string second = Packet("a-" + std::to_string(round) + "-2");
        const std::string company = "Acme" + std::to_string(round), city = "Bern" + std::to_string(round);
        std::string acme, bolt;
        std::vector<host::ChangeRow> before;
        {
            host::Session a(false, false);
            ASSERT_EQ(a.Open(Folder("a"), "Ann", ""), 0);
            // The partner stays in the database after the first round, and a second setup of the
            // same name is answered with a message that the name is taken.
            if (round == 1) {
                ASSERT_EQ(host::SyncSetup(a, "Branch").status, 0);
            }
            ASSERT_EQ(a.AddContact({{FLD_CONTACT_COMPANY, company}}, acme), 0);
            ASSERT_EQ(host::SyncSend(a, "Branch", first).status, 0);
            // Made after that packet: only the log tells the next send of them.
            ASSERT_EQ(a.EditContact(acme, {{FLD_CONTACT_CITY, city}}), 0);
            ASSERT_EQ(a.AddContact({{FLD_CONTACT_COMPANY, "Bolt" + std::to_string(round)}}, bolt), 0);
            // The log as it stood before the damage, to compare with the log after the repair.
            ASSERT_EQ(a.ReadChanges(before), 0);
            ASSERT_EQ(a.Close(), 0);
        }
        // Done only after Close, so no open session can write the index again over the damage.
        damage.apply(dir.path() / "a" / "contacts.tdx");
        {
            // With false as its first argument the session does not repair, and Open must fail.
            // This proves that the damage is noticed, so the success of the session made with true
            // below is due to the repair.
            host::Session refused(false, false);
            ASSERT_NE(refused.Open(Folder("a"), "Ann", ""), 0) << "the damage was not seen";
        }
        host::Session a(true, false);
        ASSERT_EQ(a.Open(Folder("a"), "Ann", ""), 0);
        std::vector<host::ChangeRow> after;
        ASSERT_EQ(a.ReadChanges(after), 0);
        // Must stop the test on a difference, because the loop reads both lists by the same index.
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i].code, before[i].code) << i;
            EXPECT_EQ(after[i].record, before[i].record) << i;
            EXPECT_EQ(after[i].field, before[i].field) << i;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "a" / "contacts.tdb.bad"));
        // The edit of the city and the contact Bolt were made after the first packet, so they get
        // into this one only if the repaired index still leads to them.
        ASSERT_EQ(host::SyncSend(a, "Branch", second).status, 0);

        // Each round sends two packets, numbered 1 and 2, then 3 and 4, then 5 and 6. B takes them
        // in that order, so none is missing and false is enough. The name Head counts only for the
        // very first, which makes the partner.
        host::Session b(false, false);
        ASSERT_EQ(b.Open(Folder("b"), "Bob", ""), 0);
        ASSERT_EQ(host::SyncReceive(b, first, "Head", false).status, 0);
        ASSERT_EQ(host::SyncReceive(b, second, "Head", false).status, 0);
        std::vector<std::string> inA, inB;
        ASSERT_EQ(host::DumpRecords(a, inA), 0);
        ASSERT_EQ(host::DumpRecords(b, inB), 0);
        // B has its own user's contact besides.
        for (const std::string& line : inA) EXPECT_TRUE(Holds(inB, line)) << line;
        // The company came with the first packet and the city with the second, so this line needs
        // both. The three bars enclose fields left empty.
        EXPECT_TRUE(Holds(inB, "contact " + acme + " " + company + "|||" + city)) << acme;
        EXPECT_TRUE(Holds(inB, "contact " + bolt + " Bolt")) << bolt;
    }
}

// The host's refusals of runs it cannot make, each with its message.
TEST_F(HostExchangeTest, RunsTheHostCannotMakeFailWithItsMessage) {
    host::Session s(false, false);
    ASSERT_EQ(s.Open(Folder("a"), "Ann", ""), 0);
    // The text is 66 bytes, longer than the header it speaks of, so it has to be refused for its
    // content and not for being too short.
    testkit::WriteFileBytes(Packet("junk.syn"), "not a packet at all, and longer than a header of fifty-three bytes");
    // Holds a run that is already over, not one to make: the calls happen in order while the table
    // is filled, before the loop starts. Files the runs read must exist by then, and the partner
    // Branch is set up only later.
    struct Case {
        const char* what;
        host::RunResult run;
        const char* message;
    };
    const Case cases[] = {
        {"send to nobody", host::SyncSend(s, "Nobody", Packet("x.syn")),
         "there is no synchronization partner \"Nobody\" in this database"},
        {"receive junk", host::SyncReceive(s, Packet("junk.syn"), "", false), " is not a synchronization packet"},
        {"receive nothing", host::SyncReceive(s, Packet("missing.syn"), "", false), " could not be read"},
        {"merge junk", host::MergeApply(s, Packet("junk.syn")), " is not a merge file"},
        {"import without a filter", host::Import(s, Packet("junk.syn"), {}, false), "no import filter reads "},
        {"export without a filter", host::Export(s, Packet("out.xyz"), {}), "no export filter writes "},
        {"export an unknown field", host::Export(s, Packet("out.csv"), {"Shoe Size"}),
         "the contacts have no field \"Shoe Size\""},
    };
    for (const Case& c : cases) {
        EXPECT_NE(c.run.status, 0) << c.what;
        // Looks for a part of the message, since several messages also name the file, whose path
        // differs with the temporary folder.
        EXPECT_NE(c.run.message.find(c.message), std::string::npos) << c.what << ": " << c.run.message;
    }
    ASSERT_EQ(host::SyncSetup(s, "Branch").status, 0);
    const host::RunResult twice = host::SyncSetup(s, "Branch");
    EXPECT_EQ(twice.message, "this database has a user named \"Branch\" already");
    // A packet that A wrote for Branch is given back to A itself, which must recognise its own
    // database as the sender.
    ASSERT_EQ(host::SyncSend(s, "Branch", Packet("own.syn")).status, 0);
    const host::RunResult own = host::SyncReceive(s, Packet("own.syn"), "", false);
    EXPECT_NE(own.message.find("was written by this database"), std::string::npos) << own.message;
    // The send to an unknown partner must fail before it makes its file.
    EXPECT_FALSE(std::filesystem::exists(Packet("x.syn")));
}

// Packets that come out of order: a later packet of a sender not known yet
// is refused, one with packets missing before it is received only when the
// user says yes, and a packet skipped that way is taken when it comes late
// (once: a second time it was received already).
TEST_F(HostExchangeTest, PacketsOutOfOrderAreRefusedOrReceivedOnlyWhenTheUserSaysYes) {
    host::Session a(false, false), b(false, false);
    ASSERT_EQ(a.Open(Folder("a"), "Ann", ""), 0);
    ASSERT_EQ(b.Open(Folder("b"), "Bob", ""), 0);
    ASSERT_EQ(host::SyncSetup(a, "Branch").status, 0);
    std::string id;
    // One contact and one send each time, so the packets are named after what they add: Acme is
    // number 1, Bolt 2 and Cove 3.
    for (const char* company : {"Acme", "Bolt", "Cove"}) {
        ASSERT_EQ(a.AddContact({{FLD_CONTACT_COMPANY, company}}, id), 0);
        ASSERT_EQ(host::SyncSend(a, "Branch", Packet(std::string(company) + ".syn")).status, 0);
    }
    // The rows are steps of one sequence on B, so their order counts. Bolt is refused at first and
    // makes no partner; Acme makes Head and the last received is 1. Cove would skip 2 and needs
    // yes, which moves the last received to 3. Bolt then fills the gap without a yes and leaves
    // the last received at 3. After that even yes does not let in a packet a second time.
    struct Case {
        const char* packet;
        bool yes;
        const char* message;  // null: received
    } const cases[] = {
        {"Bolt.syn", false, "comes from a database this one does not synchronize with, and is not its first"},
        {"Acme.syn", false, nullptr},
        {"Cove.syn", false, "packets from Head are missing: the last one received is 1 and this is 3"},
        {"Cove.syn", true, nullptr},
        {"Bolt.syn", false, nullptr},
        {"Bolt.syn", true, "packet 2 from Head was received already (the last one received is 3)"},
        {"Cove.syn", true, "packet 3 from Head was received already (the last one received is 3)"},
    };
    for (const Case& c : cases) {
        const host::RunResult run = host::SyncReceive(b, Packet(c.packet), "Head", c.yes);
        if (!c.message) {
            EXPECT_EQ(run.status, 0) << c.packet << ": " << run.message;
            EXPECT_EQ(run.summary.rfind("Received from Head: ", 0), 0u) << c.packet << ": " << run.summary;
        } else {
            EXPECT_NE(run.status, 0) << c.packet;
            EXPECT_NE(run.message.find(c.message), std::string::npos) << c.packet << ": " << run.message;
        }
    }
    std::vector<host::ContactRow> rows;
    ASSERT_EQ(b.ListContacts("company", FLD_CONTACT_COMPANY, "", rows), 0);
    std::string companies;
    for (const host::ContactRow& r : rows) companies += r.company + ";";
    // What the skipped packet carried arrived with it after all.
    EXPECT_EQ(companies, ";;Acme;Bolt;Cove;");
}

// A previous-version database through the reader of its extension among the
// filters of the host's folder (here the folder of a scripted reader).
TEST_F(HostExchangeTest, APreviousVersionDatabaseIsConvertedThroughTheReaderOfItsExtension) {
    // The filter list and its folder belong to the process, so a list loaded before is dropped
    // first, and the conversions then look in the new folder. Joining the path with an empty name
    // gives it the separator at its end.
    UnloadFilterList();
    SetFilterFolder((std::filesystem::path(testkit::BinaryPath("exchange_old_reader")) / "").string().c_str());
    const std::string old = Folder("old");
    std::filesystem::create_directories(old);
    std::filesystem::create_directories(Folder("new"));
    // Writes a script for the reader: the files that make up the old database (the script itself
    // and old.dat), a record with the Carl and pw that the conversions log in with, then the
    // caller's records. It writes old.dat anew each time and returns the path of the script.
    auto write = [&](const std::string& name, const std::string& records) {
        testkit::WriteFileBytes(old + "/" + name, "OLDDB\nfile " + old + "/" + name + "\nfile " + old +
                                                      "/old.dat\nbegin 7\ntext 10025 Carl\ntext 10026 pw\nend\n" +
                                                      records);
        testkit::WriteFileBytes(old + "/old.dat", "old data");
        return old + "/" + name;
    };
    struct Case {
        const char* what;
        std::string path;
        std::string message;
    };
    // Written here but converted last, because a conversion that succeeds takes the old files
    // away, and the failing cases need old.dat in place.
    const std::string good = write("good.odb", "begin 1\ntext 25 Ann Co\nend\nbegin 1\ntext 25 Bolt\nend\n");
    const Case cases[] = {
        {"no reader", old + "/old.dat", "no reader of previous-version databases opens "},
        {"a damaged old database", write("bad.odb", "begin 1\ntext 25 Ann Co\nend\nfail\n"),
         "the conversion of " + old + "/bad.odb failed; the old database is as it was"},
    };
    for (const Case& c : cases) {
        host::Session s(false, false);
        // No backup folder is given, so a success would remove the old files; the check of old.dat
        // below therefore shows that a failed run did not get that far.
        const host::RunResult run = host::Convert(s, c.path, Folder("new"), "", "Carl", "pw");
        EXPECT_NE(run.status, 0) << c.what;
        EXPECT_NE(run.message.find(c.message), std::string::npos) << c.what << ": " << run.message;
        EXPECT_EQ(testkit::ReadFileBytes(old + "/old.dat"), "old data") << c.what;
        // A failed run must leave no database in the new folder, which the next case and the good
        // conversion use again.
        EXPECT_FALSE(std::filesystem::exists(host::Session::PathIn(Folder("new")))) << c.what;
    }

    host::Session s(false, false);
    const host::RunResult run = host::Convert(s, good, Folder("new"), Folder("backup"), "Carl", "pw");
    ASSERT_EQ(run.status, 0) << run.message;
    EXPECT_NE(run.summary.find("logged in as Carl"), std::string::npos) << run.summary;
    std::vector<host::ContactRow> rows;
    // No Open comes before this: a conversion that succeeds leaves the session open on the new
    // database, logged in as the user given.
    ASSERT_EQ(s.ListContacts("company", FLD_CONTACT_COMPANY, "", rows), 0);
    std::string companies;
    for (const host::ContactRow& r : rows) companies += r.company + ";";
    // Searches for the two companies side by side instead of comparing the whole text, so other
    // contacts in the new database do no harm.
    EXPECT_NE(companies.find("Ann Co;Bolt;"), std::string::npos) << companies;
    // The test never makes the backup folder itself. The old file must be there with its content
    // unchanged, and the script must be gone from the old folder.
    EXPECT_EQ(testkit::ReadFileBytes(Folder("backup") + "/old.dat"), "old data");
    EXPECT_FALSE(std::filesystem::exists(old + "/good.odb"));
    // Puts the process back, so that a later test does not find the scripted reader among its
    // filters.
    UnloadFilterList();
    SetFilterFolder("");
}

}  // namespace
