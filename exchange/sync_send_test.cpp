// The send run into packet files on databases of the real driver: the
// first packet in full, the changes of the second, a cancelled send, and
// another process editing while the first packet is written.
#include "exchange/sync_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "exchange/sync_setup.h"
#include "exchange/user_records.h"
#include "sync_test_support.h"
#include "testkit/child_process.h"
#include "win32/fault_injection.h"

namespace {

using Lines = std::vector<std::string>;

std::string Tag(int tag) { return std::to_string(tag); }

class SyncSendTest : public sync_test::SyncRecordTest {
protected:
    void SetUp() override {
        SyncRecordTest::SetUp();
        ASSERT_EQ(EnsureTransactionLog(a.get(), HIST_SENT_SYNC), 1);
        CExchangeSyncState state;
        state.Reset();
        partner = AddPartnerUser(a.get(), "Partner", state);
        ASSERT_NE(partner, nullptr);
        SetSetup(SYNCSETUP_FULL_SEND | SYNCSETUP_PRIVATE);
        Label(a->GetCurrentUser()->GetUniqueId(), "Admin");
    }
    void SetSetup(int flags) {
        CSyncSetup setup;
        setup.m_nFlags = flags;
        ASSERT_EQ(Partner()->SetSyncSetup(setup), 0);
    }
    CDalUser* Partner() { return a->GetUsers()->GetUser("Partner"); }
    CSyncState PartnerState() {
        CSyncState state;
        EXPECT_EQ(Partner()->GetSyncState(state), 0);
        return state;
    }
    void SetCompany(const CVaultId& id, const char* company) {
        CContactRecord record(a.get());
        ASSERT_EQ(record.Init(id.GetText()), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    int Send(const std::string& name) {
        CSyncFileSender sender(a.get());
        return sender.SendToFile(CString("Partner"), File(name).c_str());
    }
    sync_test::Packet Read(const std::string& name) { return sync_test::ReadPacket(File(name), &labels); }

    // The data lines reduced to what identifies them: in a record group the
    // id (1), the user name and a contact's company (25); stamps without
    // their value (the clock's); notices and links as they are.
    static Lines Outline(const Lines& data) {
        Lines out;
        bool inRecord = false;
        int kind = -1;
        for (const std::string& line : data) {
            if (line[0] == '[') {
                kind = std::stoi(line.substr(1));
                inRecord = kind <= 6 || kind == 12 || kind == 13;
                out.push_back(line);
                continue;
            }
            if (line == "]") {
                inRecord = false;
                out.push_back(line);
                continue;
            }
            if (inRecord) {
                const std::string tag = line.substr(0, line.find(' '));
                if (tag == Tag(TAG_STAMP))
                    out.push_back(tag + " @");
                else if (tag == "1" || tag == Tag(TAG_USER_NAME) || (tag == "25" && kind == XTABLE_CONTACT))
                    out.push_back(line);
                continue;
            }
            out.push_back(line.rfind(Tag(TAG_STAMP) + " ", 0) == 0 ? Tag(TAG_STAMP) + " @" : line);
        }
        return out;
    }

    CDalUser* partner = nullptr;
};

// The 53 bytes a header must be, built by hand from the stored state.
std::vector<BYTE> ExpectedHeader(const CSyncState& state, int32_t packet, int32_t position, int32_t flags) {
    std::vector<BYTE> bytes = {'Z', 'l', '3', 's', '1', 48, 0, 0, 0};
    bytes.insert(bytes.end(), state.m_syncId.GetText(), state.m_syncId.GetText() + 12);
    bytes.insert(bytes.end(), state.m_secondId.GetText(), state.m_secondId.GetText() + 12);
    for (int32_t word : {packet, position, 0, 0, flags})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<BYTE>(static_cast<uint32_t>(word) >> shift));
    return bytes;
}

TEST_F(SyncSendTest, FirstPacketIsFullWithFlagOneAndHoldsEveryRecordForThePartner) {
    SetSetup(SYNCSETUP_FULL_SEND);  // private records stay home
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bob = Contact("Bob Co");
    const CVaultId pat = Contact("Pat Co", ACCESS_PRIVATE);
    Note("ann-note", ann);
    Note("pat-note", pat);
    Label(strata_test::AddEmail(*a, ann, "ann@example.org", "", 1), "ann-mail");
    Group("Friends", {ann, bob});
    ASSERT_EQ(Send("p1.syn"), 1);
    const sync_test::Packet p = Read("p1.syn");
    const CSyncState state = PartnerState();
    EXPECT_EQ(state.m_nSendCounter, 1);
    EXPECT_GT(state.m_nSendPosition, 0);
    EXPECT_NE(state.m_timeLastSend.GetValue(), 0u);
    ASSERT_GE(p.bytes.size(), 53u);
    EXPECT_EQ(std::vector<BYTE>(p.bytes.begin(), p.bytes.begin() + 53),
              ExpectedHeader(state, 1, 0, SYNCFLAG_INITIAL | SYNCFLAG_NO_SYNC_GROUPS));

    // The contact and group definitions, then the sender group.
    const size_t head = p.all.size() - p.data.size();
    ASSERT_GE(head, 7u);
    for (size_t i = 0; i + 7 < head; ++i) {
        const std::string& line = p.all[i];
        if (line[0] == '[' && line != "[9" && line != "[14" && line != "[17") ADD_FAILURE() << line;
    }
    EXPECT_EQ(Lines(p.all.begin() + static_cast<long>(head) - 6, p.all.begin() + static_cast<long>(head)),
              (Lines{"[18", "10114 'Partner'", "10123 '" + std::string(GetDatabaseNameText(a.get())) + "'",
                     "10115 'Ada Admin'", "]", "10041 0"}));
    // Every record for the partner, each with its stamped changes, the
    // group with its links; the private contact and its note stay home.
    EXPECT_EQ(Outline(p.data), (Lines{"[1",
                                      "10025 'Admin'",
                                      "1 Admin",
                                      "25 ''",
                                      "]",  //
                                      "[1",
                                      "10045 @",
                                      "1 Ann Co",
                                      "25 'Ann Co'",
                                      "]",  //
                                      "[2",
                                      "1 ann-note",
                                      "]",  //
                                      "[4",
                                      "1 ann-mail",
                                      "]",  //
                                      "[1",
                                      "10045 @",
                                      "1 Bob Co",
                                      "25 'Bob Co'",
                                      "]",  //
                                      "[5",
                                      "10045 @",
                                      "1 Friends",
                                      "]",  //
                                      "[11",
                                      "10045 @",
                                      "10053 Ann Co",
                                      "10045 @",
                                      "10053 Bob Co",
                                      "]",  //
                                      "10038 Ann Co",
                                      "10038 Bob Co",
                                      "10059 0"}));
    EXPECT_EQ(HistoryTexts(*a, HIST_SENT_SYNC),
              (Lines{"Initial send to Partner: \r\nRecords Sent:  3 Contacts 1 Notes/History 1 E-mail Address 1 Group",
                     "Turned on transaction log"}));
}

TEST_F(SyncSendTest, SecondPacketHoldsExactlyTheChanges) {
    SetSetup(SYNCSETUP_FULL_SEND);
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bob = Contact("Bob Co");
    const CVaultId carl = Contact("Carl Co");
    const CVaultId pat = Contact("Pat Co", ACCESS_PRIVATE);
    const CVaultId dee = Contact("Dee Co");
    Note("pat-note", pat);
    const CVaultId deeNote = Note("dee-note", dee);
    const CVaultId friends = Group("Friends", {ann, bob});
    const CVaultId club = Group("Club", {pat});
    (void)club;
    ASSERT_EQ(Send("p1.syn"), 1);
    SetSetup(0);
    SetCompany(ann, "Ann Ltd");
    {
        CContactRecord record(a.get());
        ASSERT_EQ(record.Init(bob.GetText()), 0);
        ASSERT_EQ(record.Delete(), 0);
    }
    {
        CGroupRecord group(a.get(), friends.GetText(), nullptr, nullptr);
        ASSERT_EQ(group.Edit(), 0);
        ASSERT_EQ(group.AttachMember(carl), 0);
        ASSERT_EQ(group.DetachMember(ann), 0);
        ASSERT_EQ(group.EndEdit(TRUE), 0);
    }
    {
        CContactRecord record(a.get());
        ASSERT_EQ(record.Init(pat.GetText()), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    {
        CHistoryRecord note(a.get());
        ASSERT_EQ(note.Init(deeNote.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(note.Edit(), 0);
        ASSERT_EQ(note.SetText("dee-note, later"), 0);
        ASSERT_EQ(note.EndEdit(TRUE), 0);
    }
    ASSERT_EQ(Send("p2.syn"), 1);
    const sync_test::Packet p = Read("p2.syn");
    const CSyncState state = PartnerState();
    EXPECT_EQ(state.m_nSendCounter, 2);
    EXPECT_EQ(p.header.m_nSendCounter, 2);
    EXPECT_EQ(p.header.m_nFlags, SYNCFLAG_NO_SYNC_GROUPS);
    // The owner's record; Ann's new company under its stamp; Bob's deletion;
    // Pat, made public, with its note and its group (links to it) along;
    // Carl, who joined Friends, in full; Friends with the joined and the
    // removed member; Dee's identity before her edited note.
    EXPECT_EQ(Outline(p.data), (Lines{"[1",
                                      "10025 'Admin'",
                                      "1 Admin",
                                      "25 ''",
                                      "]",  //
                                      "[1",
                                      "1 Ann Co",
                                      "10045 @",
                                      "25 'Ann Ltd'",
                                      "]",  //
                                      "[11",
                                      "10045 @",
                                      "10048 Bob Co",
                                      "]",  //
                                      "[1",
                                      "1 Pat Co",
                                      "25 'Pat Co'",
                                      "10045 @",
                                      "]",  //
                                      "[2",
                                      "1 pat-note",
                                      "]",  //
                                      "[1",
                                      "10045 @",
                                      "1 Carl Co",
                                      "25 'Carl Co'",
                                      "]",  //
                                      "[5",
                                      "1 Friends",
                                      "]",  //
                                      "[11",
                                      "10045 @",
                                      "10054 Ann Co",
                                      "10045 @",
                                      "10053 Carl Co",
                                      "]",  //
                                      "[12",
                                      "1 Dee Co",
                                      "]",  //
                                      "[2",
                                      "1 dee-note",
                                      "]",  //
                                      "[5",
                                      "10045 @",
                                      "1 Club",
                                      "]",  //
                                      "[11",
                                      "10045 @",
                                      "10053 Pat Co",
                                      "]",  //
                                      "10038 Pat Co",
                                      "10059 0"}));
    EXPECT_EQ(HistoryTexts(*a, HIST_SENT_SYNC)[0],
              "Sent changes to Partner: \r\nRecords Sent:  4 Contacts 2 Notes/Histories 2 Groups\r\n"
              "Deletions:  1 Contact");
}

// The first packet tells the partner of the records deleted here before it
// (after everything the database still holds), and of no other.
TEST_F(SyncSendTest, AnInitialSendNoticesTheRecordsAlreadyGone) {
    SetSetup(SYNCSETUP_FULL_SEND);
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bob = Contact("Bob Co");
    const CVaultId annNote = Note("ann-note", ann);
    Note("bob-note", bob);
    SetCompany(ann, "Ann Ltd");
    {
        CContactRecord record(a.get());
        ASSERT_EQ(record.Init(bob.GetText()), 0);
        ASSERT_EQ(record.Delete(), 0);
    }
    {
        CHistoryRecord note(a.get());
        ASSERT_EQ(note.Init(annNote.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(note.Delete(), 0);
    }
    ASSERT_EQ(Send("p1.syn"), 1);
    // Ann, still here, goes in full and is noticed nowhere; Bob's note went
    // with Bob and is neither sent nor noticed.
    EXPECT_EQ(Outline(Read("p1.syn").data), (Lines{"[1", "10025 'Admin'", "1 Admin", "25 ''",
                                                   "]",  //
                                                   "[1", "10045 @", "1 Ann Co", "25 'Ann Ltd'",
                                                   "]",  //
                                                   "[11", "10045 @", "10048 Bob Co",
                                                   "]",  //
                                                   "[11", "10045 @", "10049 ann-note",
                                                   "]",  //
                                                   "10059 0"}));
    EXPECT_EQ(HistoryTexts(*a, HIST_SENT_SYNC)[0],
              "Initial send to Partner: \r\nRecords Sent:  2 Contacts\r\nDeletions:  1 Contact 1 Notes/History");
}

// A full disk under the log fails an initial send before anything is
// published or the state moves; a single failed write of the log's marker
// makes the send read each record's entries as the scan reaches it, and
// the packet is the same.
TEST_F(SyncSendTest, AnInitialSendOverALogThatCannotBeReadWholeFailsOrGoesRecordByRecord) {
    SetSetup(SYNCSETUP_FULL_SEND);
    const CVaultId ann = Contact("Ann Co");
    SetCompany(ann, "Ann Ltd");
    Contact("Bob Co");
    win32::WriteFault full;
    full.nth = 1;
    full.sticky = true;
    full.path_suffix = ".tdb";
    win32::InjectWriteFault(full);
    EXPECT_EQ(Send("p1.syn"), 0);
    win32::ClearWriteFault();
    EXPECT_FALSE(sync_test::FileExists(File("p1.syn")));
    EXPECT_EQ(PartnerState().m_nSendCounter, 0);

    win32::WriteFault once;
    once.nth = 1;
    once.path_suffix = ".tdb";
    win32::InjectWriteFault(once);
    ASSERT_EQ(Send("p1.syn"), 1);
    EXPECT_GE(win32::CountedWrites(), 1u);
    win32::ClearWriteFault();
    EXPECT_EQ(PartnerState().m_nSendCounter, 1);
    const Lines expected = {"[1",     "10025 'Admin'", "1 Admin",  "25 ''",        "]",  //
                            "[1",     "10045 @",       "1 Ann Co", "25 'Ann Ltd'", "]",  //
                            "[1",     "10045 @",       "1 Bob Co", "25 'Bob Co'",  "]",  //
                            "10059 0"};
    EXPECT_EQ(Outline(Read("p1.syn").data), expected);
}

// The progress texts a run shows name the direction: a sender set to
// receiving (the reverse half of a pairing) shows "Receiving" where a
// sending one shows "Sending", for the scan and for the changes pass.
// A contact the partner deleted waits here marked for deletion (in the
// saved selection); its changes are not sent, nor is it in a full send, and
// the summary says so instead of reporting nothing.
TEST_F(SyncSendTest, ChangesOfAContactMarkedForDeletionStayHereAndTheSummarySaysSo) {
    SetSetup(SYNCSETUP_FULL_SEND);
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bob = Contact("Bob Co");
    ASSERT_EQ(Send("p1.syn"), 1);
    SetSetup(0);
    CVaultIdArray marked;
    marked.Add(bob);
    ASSERT_TRUE(a->SetSavedSelection(KIND_CONTACT, marked));
    SetCompany(bob, "Bob Ltd");
    ASSERT_EQ(Send("p2.syn"), 1);
    EXPECT_EQ(Outline(Read("p2.syn").data), (Lines{Tag(TAG_END) + " 0"}));
    SetCompany(ann, "Ann Ltd");
    SetCompany(bob, "Bob Corp");
    ASSERT_EQ(Send("p3.syn"), 1);
    // Ann goes, after her owner's own record.
    EXPECT_EQ(Outline(Read("p3.syn").data),
              (Lines{"[1", Tag(TAG_USER_NAME) + " 'Admin'", "1 Admin", "25 ''", "]", "[1", "1 Ann Co",
                     Tag(TAG_STAMP) + " @", "25 'Ann Ltd'", "]", Tag(TAG_END) + " 0"}));
    // A full send leaves it out too, and says so.
    SetSetup(SYNCSETUP_FULL_SEND);
    ASSERT_EQ(Send("p4.syn"), 1);
    const Lines texts = HistoryTexts(*a, HIST_SENT_SYNC);
    std::string all;
    for (const std::string& text : texts) all += "[" + text + "] ";
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Sent changes to Partner: 0 records\r\nNot Sent, Marked For Deletion:  1 Contact"),
              texts.end())
        << all;
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Sent changes to Partner: \r\nRecords Sent:  2 Contacts\r\n"
                        "Not Sent, Marked For Deletion:  1 Contact"),
              texts.end())
        << all;
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Initial send to Partner: \r\nRecords Sent:  2 Contacts\r\n"
                        "Not Sent, Marked For Deletion:  1 Contact"),
              texts.end())
        << all;
}

TEST_F(SyncSendTest, TheDirectionChoosesTheProgressTexts) {
    Contact("Ann Co");
    Group("Friends", {});
    // The texts of the progress steps, without their duplicates.
    using Texts = std::set<std::string>;
    const auto runTexts = [&](bool receiving, const char* file) {
        hostA.calls.clear();
        CSyncFileSender sender(a.get());
        if (receiving) sender.SetReceiving();
        EXPECT_EQ(sender.SendToFile(CString("Partner"), File(file).c_str()), 1);
        Texts texts;
        for (const std::string& call : hostA.calls) {
            const size_t open = call.find('\'');
            if (call.rfind("step ", 0) == 0) texts.insert(call.substr(open + 1, call.rfind('\'') - open - 1));
        }
        return texts;
    };
    struct Case {
        bool receiving;
        std::string word;
    };
    for (const Case& c : {Case{false, "Sending"}, Case{true, "Receiving"}}) {
        SCOPED_TRACE(c.word);
        SetSetup(SYNCSETUP_FULL_SEND);
        EXPECT_EQ(runTexts(c.receiving, "full.syn"),
                  (Texts{"Scanning Contacts", "Scanning Groups", c.word + " Contacts", c.word + " Groups",
                         c.word + " deletions"}));
        SetSetup(0);
        EXPECT_EQ(runTexts(c.receiving, "changes.syn"), Texts{c.receiving ? "Receiving Changes" : "Sending changes"});
    }
}

// A copy of a sender takes its options and shares its last run and its
// packet writer; a run of the copy is its own.
TEST_F(SyncSendTest, ACopyOfASenderSharesItsLastRunUntilItRunsItself) {
    Contact("Ann Co");
    Contact("Bob Co");
    CSyncFileSender sender(a.get());
    sender.SetSendHistories(0);
    ASSERT_EQ(sender.SendToFile(CString("Partner"), File("p1.syn").c_str()), 1);
    ASSERT_EQ(sender.GetRecordsSent().m_counts[KindIndex(KIND_CONTACT)], 3);
    sender.SetSince(1234);
    sender.SetReceiving();

    CSyncFileSender copy(sender);
    EXPECT_EQ(copy.GetMode(), SYNCMODE_FULL);
    EXPECT_EQ(copy.GetSince(), 1);
    EXPECT_EQ(copy.GetSinceStamp(), 1234u);
    EXPECT_EQ(copy.GetDirection(), 1);
    EXPECT_EQ(&copy.GetWriter(), &sender.GetWriter());
    EXPECT_EQ(&copy.GetRecordsSent(), &sender.GetRecordsSent());

    copy.ClearSince();
    EXPECT_EQ(copy.GetSince(), 0);
    EXPECT_EQ(sender.GetSince(), 1);
    SetSetup(0);
    Contact("Carl Co");
    ASSERT_EQ(copy.SendToFile(CString("Partner"), File("p2.syn").c_str()), 1);
    EXPECT_EQ(copy.GetRecordsSent().m_counts[KindIndex(KIND_CONTACT)], 2);  // Carl and the owner
    EXPECT_EQ(sender.GetRecordsSent().m_counts[KindIndex(KIND_CONTACT)], 3);
    // The partner's state went on with the copy's packet.
    EXPECT_EQ(Read("p2.syn").header.m_nSendCounter, 2);
}

// A cancel during the scan fails the send: no file, no summary, the state as
// it was, so the next packet is number 1 again.
TEST_F(SyncSendTest, ACancelledSendKeepsThePacketNumber) {
    Contact("Ann Co");
    Contact("Bob Co");
    hostA.cancelAtStep = 1;
    EXPECT_EQ(Send("p1.syn"), 0);
    EXPECT_FALSE(sync_test::FileExists(File("p1.syn")));
    EXPECT_EQ(PartnerState().m_nSendCounter, 0);
    EXPECT_EQ(HistoryTexts(*a, HIST_SENT_SYNC), Lines{"Turned on transaction log"});
    CLastSendRecord last;
    EXPECT_EQ(last.Load(Partner()), 0);

    hostA.cancelAtStep = 0;
    ASSERT_EQ(Send("p1.syn"), 1);
    EXPECT_EQ(Read("p1.syn").header.m_nSendCounter, 1);
    EXPECT_EQ(PartnerState().m_nSendCounter, 1);
    ASSERT_EQ(last.Load(Partner()), 1);
    EXPECT_EQ(last.GetOptions(), LASTSEND_INITIAL | LASTSEND_HISTORIES | LASTSEND_ACTIVITIES | LASTSEND_PRIVATE);
}

// Another process changes a contact that the initial send has already
// scanned: the change goes with the next packet.
TEST_F(SyncSendTest, AChangeMadeElsewhereDuringTheInitialSendReachesTheNextPacket) {
    const CVaultId ann = Contact("Ann Co");
    Group("Friends", {ann});
    testkit::ChildProcess child(testkit::BinaryPath("strata_child"));
    ASSERT_EQ(child.Send("open " + File("alpha.dbf") + " Admin pw"), "0");
    bool edited = false;
    // Contacts are scanned before groups: at the groups' first step Ann has gone.
    hostA.onStep = [&](const std::string& text) {
        if (edited || text.find("Groups") == std::string::npos) return;
        edited = true;
        EXPECT_EQ(child.Send(std::string("edit ") + ann.GetText() + " Ann_Elsewhere"), "0");
        // The next record's entries push the edit's entry into the log file.
        EXPECT_EQ(child.Send("add Other_Co").size(), 12u);
    };
    ASSERT_EQ(Send("p1.syn"), 1);
    hostA.onStep = nullptr;
    ASSERT_TRUE(edited);
    const Lines first = Outline(Read("p1.syn").data);
    EXPECT_NE(std::find(first.begin(), first.end(), "25 'Ann Co'"), first.end());

    SetSetup(0);
    ASSERT_EQ(Send("p2.syn"), 1);
    const Lines second = Outline(Read("p2.syn").data);
    EXPECT_NE(std::find(second.begin(), second.end(), "25 'Ann_Elsewhere'"), second.end())
        << ::testing::PrintToString(second);
    EXPECT_EQ(child.Send("close"), "0");
}

}  // namespace
