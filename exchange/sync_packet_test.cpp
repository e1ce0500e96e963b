// The packet's header bytes, the reader's check of who sent a packet, and
// the record groups and notices the packet writer produces.
#include "exchange/sync_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "exchange/change_collector.h"
#include "exchange/module_texts.h"
#include "exchange/occurrences.h"
#include "exchange/record_writers.h"
#include "exchange/sync_setup.h"
#include "sync_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// The header is compared as raw bytes and then parsed back, so a mistake that the formatter and
// the parser share still shows. The 48 in the length field counts that field too: 4 for the
// length, 12 + 12 for the two ids and 5 x 4 for the numbers and flags. With the 5 signature bytes
// that makes 53.
TEST(SyncHeaderTest, TheHeaderIsTheSignatureAndFortyEightBytesInFileOrder) {
    CSyncPacketHeader state;
    state.m_syncId.SetKey("ABCDEFGHIJKL");
    state.m_secondId.SetKey("mnopqrstuvwx");
    state.m_nSendCounter = 3;
    // Four different byte values make the byte order visible: 0x01020304 must appear in the file
    // as 04 03 02 01, low byte first.
    state.m_nSendPosition = 0x01020304;
    state.m_nLastReceived = 2;
    state.m_nPartnerSendPosition = 9;
    state.m_nFlags = SYNCFLAG_INITIAL | SYNCFLAG_HAS_RECEIVED;
    BYTE bytes[kSyncDataOffset];
    FormatSyncHeader(state, bytes);
    // The strings with zero bytes are given their length, because a plain C string would end at
    // the first zero and shorten the expected header.
    const std::string expected = std::string("Zl3s1") + std::string("\x30\0\0\0", 4) + "ABCDEFGHIJKL" + "mnopqrstuvwx" +
                                 std::string("\x03\0\0\0", 4) + "\x04\x03\x02\x01" + std::string("\x02\0\0\0", 4) +
                                 std::string("\x09\0\0\0", 4) + std::string("\x05\0\0\0", 4);
    ASSERT_EQ(expected.size(), 53u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), expected);

    CSyncPacketHeader back;
    ASSERT_TRUE(ParseSyncHeader(bytes, sizeof bytes, back));
    EXPECT_EQ(back.m_syncId, state.m_syncId);
    EXPECT_EQ(back.m_secondId, state.m_secondId);
    EXPECT_EQ(back.m_nSendCounter, 3);
    EXPECT_EQ(back.m_nSendPosition, 0x01020304);
    EXPECT_EQ(back.m_nLastReceived, 2);
    EXPECT_EQ(back.m_nPartnerSendPosition, 9);
    EXPECT_EQ(back.m_nFlags, 5);

    // A wrong signature or header length, or too few bytes, is no header.
    for (int at : {0, 4, 5}) {
        // Each round starts from a fresh copy, so exactly one bit is wrong. Offsets 0 and 4 are
        // the first and last signature bytes; offset 5 is the low byte of the length, which turns
        // from 0x30 into 0x31, that is 49.
        BYTE bad[kSyncDataOffset];
        std::memcpy(bad, bytes, sizeof bad);
        bad[at] ^= 0x01;
        EXPECT_FALSE(ParseSyncHeader(bad, sizeof bad, back)) << at;
    }
    EXPECT_FALSE(ParseSyncHeader(bytes, kSyncDataOffset - 1, back));
}

class SyncPacketTest : public sync_test::SyncDbTest {
protected:
    // A packet of the state with a data part of TAG_DEFS_END only (and what follows).
    static std::vector<BYTE> PacketBytes(const CSyncPacketHeader& state, bool withDefsEnd = true) {
        std::vector<BYTE> bytes(kSyncDataOffset);
        FormatSyncHeader(state, bytes.data());
        CItemBufferWriter items;
        (void)items.BeginGroup(GRP_SENDER);
        (void)items.OnItem(TaggedItem::Text(TAG_SENDER_KEY, "Partner", 7));
        (void)items.OnItem(TaggedItem::Text(TAG_SENDER_NAME, "Ada Admin", 9));
        (void)items.EndGroup();
        if (withDefsEnd) (void)items.OnItem(TaggedItem::Int(TAG_DEFS_END, 0));
        (void)items.OnItem(TaggedItem::Int(TAG_END, 0));
        const BYTE* data = items.GetBuffer().GetData();
        bytes.insert(bytes.end(), data, data + items.GetBuffer().GetLength());
        return bytes;
    }
    // Pairs alpha and beta as if beta had received alpha's packet 4: beta's
    // partner user and its state, and the state of alpha's partner user.
    void PairAfterPacketFour(CDalUser*& inB, CSyncState& fromA, CSyncState& stored) {
        CDalUser* inA = nullptr;
        // A failed ASSERT leaves only this helper, so the tests call it inside
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(CreatePairedUsers(a.get(), b.get(), &inA, &inB), 1);
        ASSERT_EQ(inB->GetSyncState(stored), 0);
        // Number 4 is the base of the cases: 5 is next, 7 leaves a gap, and 4 or less is old. It
        // must be stored with SetSyncState, since the reader is given the database and not this
        // copy.
        stored.m_nLastReceived = 4;
        ASSERT_EQ(inB->SetSyncState(stored), 0);
        ASSERT_EQ(inA->GetSyncState(fromA), 0);
    }
};

// The outcome of the check from the packet's sync id, number and flags
// against what this database holds for its sender.
TEST_F(SyncPacketTest, TheCheckTellsWhoSentThePacketAndWhetherItIsTheNextOne) {
    CDalUser* inB = nullptr;
    CSyncState fromA, stored;
    ASSERT_NO_FATAL_FAILURE(PairAfterPacketFour(inB, fromA, stored));
    const CString nameInB = inB->GetName();
    const CVaultId stranger(TRUE);

    struct Case {
        const char* what;
        CVaultId syncId;
        int32_t packet;
        int32_t flags;
        int result;
        int decide;
    };
    // For a known partner the packet number is compared with the stored 4. For an unknown id,
    // packet 1 without SYNCFLAG_HAS_RECEIVED is a new sender, while either the flag or number 2
    // makes it an unknown one. An empty id is handled like a new sender's, and beta's own id is
    // told apart from both.
    const std::vector<Case> cases = {
        {"the next packet", fromA.m_syncId, 5, 0, SYNCRES_IN_ORDER, 0},
        {"a packet missed", fromA.m_syncId, 7, 0, SYNCRES_GAP, 1},
        {"the same packet again", fromA.m_syncId, 4, 0, SYNCRES_ALREADY_RECEIVED, 0},
        {"an older packet", fromA.m_syncId, 2, 0, SYNCRES_ALREADY_RECEIVED, 0},
        {"a new sender's first packet", stranger, 1, 0, SYNCRES_NEW_SENDER, 1},
        {"a new sender that received from us", stranger, 1, SYNCFLAG_HAS_RECEIVED, SYNCRES_UNKNOWN_SENDER, 1},
        {"an unknown sender's later packet", stranger, 2, 0, SYNCRES_UNKNOWN_SENDER, 1},
        {"our own packet", stored.m_syncId, 1, 0, SYNCRES_OWN_PACKET, 1},
        {"no sync id", CVaultId(), 1, 0, SYNCRES_NEW_SENDER, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSyncPacketHeader header;
        header.m_syncId = c.syncId;
        header.m_nSendCounter = c.packet;
        header.m_nFlags = c.flags;
        const std::vector<BYTE> bytes = PacketBytes(header);
        CSyncPacketReader reader(b.get());
        EXPECT_EQ(reader.GetResult(), SYNCRES_NOT_CHECKED);
        ASSERT_TRUE(reader.OpenBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
        EXPECT_EQ(reader.GetResult(), c.result);
        EXPECT_EQ(reader.NeedsDecision(), c.decide);
        // A user is set just when the id matched a partner's; our own packet carries an id that
        // beta holds but still yields no sender.
        EXPECT_EQ(reader.GetSenderUser() != nullptr,
                  c.result == SYNCRES_IN_ORDER || c.result == SYNCRES_GAP || c.result == SYNCRES_ALREADY_RECEIVED);
        if (reader.GetSenderUser()) {
            EXPECT_STREQ(reader.GetSenderUserName(), nameInB);
        }
        CString text;
        EXPECT_EQ(reader.GetSenderName(text), 1);
        EXPECT_STREQ(text, "Ada Admin");
        EXPECT_EQ(reader.GetAddresseeKey(text), 1);
        EXPECT_STREQ(text, "Partner");
        // The data part starts behind TAG_DEFS_END: TAG_END is what is left.
        EXPECT_EQ(reader.GetReadPosition(), static_cast<int64_t>(bytes.size()) - 9);
    }
}

// A message about the packet names its sender, its number and the last one
// received before it, in the module's texts.
TEST_F(SyncPacketTest, AMessageAboutThePacketFillsInSenderAndNumbers) {
    CDalUser* inB = nullptr;
    CSyncState fromA, stored;
    ASSERT_NO_FATAL_FAILURE(PairAfterPacketFour(inB, fromA, stored));
    const std::string sender = static_cast<const char*>(inB->GetName());
    CSyncPacketHeader header;
    header.m_syncId = fromA.m_syncId;
    // With 4 stored, 17 is a gap, and the two numbers differ so that the cases can tell which one
    // a text takes: 17 in the initial send text, 4 in the sending text.
    header.m_nSendCounter = 17;
    const std::vector<BYTE> bytes = PacketBytes(header);
    CSyncPacketReader reader(b.get());
    ASSERT_TRUE(reader.OpenBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
    ASSERT_EQ(reader.GetResult(), SYNCRES_GAP);

    const struct {
        int id;
        std::string expected;
    } cases[] = {
        {IDS_EXCHANGE_RECEIVED_FROM, "Received from " + sender + ":"},
        {IDS_EXCHANGE_NO_CHANGES_FROM, "No changes received from " + sender},
        {IDS_EXCHANGE_INITIAL_SEND, "Initial send to 17: "},
        {IDS_EXCHANGE_SENDING, "Sending 4"},
        {IDS_EXCHANGE_RECEIVED, "Received: "},
        {4001, ""},
    };
    for (const auto& c : cases) {
        // The old text shows that FormatMessage replaces its argument; for 4001, an id without a
        // text, the result must be empty and not "left over".
        CString text = "left over";
        reader.FormatMessage(text, c.id);
        EXPECT_EQ(std::string(static_cast<const char*>(text)), c.expected) << c.id;
    }
}

TEST_F(SyncPacketTest, BytesThatAreNoPacketFailTheCheckWithErrorTwo) {
    CSyncPacketHeader header;
    header.m_syncId.SetKey("ABCDEFGHIJKL");
    header.m_nSendCounter = 1;
    std::vector<BYTE> full = PacketBytes(header);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<BYTE> signature = full;
    signature[2] = 'X';
    std::vector<BYTE> length = full;
    length[5] = 47;
    // The cuts cover both sides of the header's end: 20 bytes are too few for a header, while 53
    // give a valid header with no definitions behind it.
    const std::vector<Case> cases = {
        {"header only", std::vector<BYTE>(full.begin(), full.begin() + kSyncDataOffset)},
        {"short", std::vector<BYTE>(full.begin(), full.begin() + 20)},
        {"wrong signature", signature},
        {"wrong header length", length},
        {"no end of the definitions", PacketBytes(header, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSyncPacketReader reader(b.get());
        EXPECT_FALSE(reader.OpenBytes(c.bytes.data(), static_cast<int64_t>(c.bytes.size())));
        EXPECT_TRUE(reader.HasError());
        EXPECT_EQ(reader.GetError(), 2);
    }
    // A file that can't be opened gives 1, so a caller can tell it from a file whose content is no
    // packet, which gives 2.
    CSyncPacketReader missing(b.get());
    EXPECT_FALSE(missing.Open(File("none.syn").c_str()));
    EXPECT_EQ(missing.GetError(), 1);
}

// An unknown sender bound to a new user: the user's state holds the
// partner form of the packet's id, so the sender's next packet finds it.
TEST_F(SyncPacketTest, AnUnknownSenderIsCreatedAndFoundAgain) {
    CSyncPacketHeader header;
    header.m_syncId.Generate();
    header.m_nSendCounter = 1;
    const std::vector<BYTE> first = PacketBytes(header);
    CSyncPacketReader reader(b.get());
    ASSERT_TRUE(reader.OpenBytes(first.data(), static_cast<int64_t>(first.size())));
    ASSERT_EQ(reader.GetResult(), SYNCRES_NEW_SENDER);
    ASSERT_EQ(reader.CreateSender("Admin"), 1);  // taken: the next free variant
    EXPECT_STREQ(reader.GetSenderUserName(), "Admin 2");
    // CreateSender has already bound the packet to a user, so AttachSender must answer 0 even for
    // a user that exists.
    EXPECT_EQ(reader.AttachSender(b->GetUsers()->GetUser("Admin")), 0);  // one sender only
    CDalUser* user = b->GetUsers()->GetUser("Admin 2");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetAccessFlags(), SYNC_REMOTE);
    EXPECT_EQ(user->GetSecurityLevel(), kPartnerUserLevel);

    CSyncState stored;
    ASSERT_EQ(user->GetSyncState(stored), 0);
    // The test stores 1 by hand in place of a full receive, so packet 2 is the next one.
    // GetSyncState comes first so that the id CreateSender stored is written back with it.
    stored.m_nLastReceived = 1;
    ASSERT_EQ(user->SetSyncState(stored), 0);
    header.m_nSendCounter = 2;
    const std::vector<BYTE> second = PacketBytes(header);
    CSyncPacketReader next(b.get());
    ASSERT_TRUE(next.OpenBytes(second.data(), static_cast<int64_t>(second.size())));
    EXPECT_EQ(next.GetResult(), SYNCRES_IN_ORDER);
    EXPECT_STREQ(next.GetSenderUserName(), "Admin 2");
}

class SyncWriterTest : public sync_test::SyncDbTest {
protected:
    // Decodes what the writer has put in out so far into one text line per item: "[5" opens group
    // 5, "]" closes it, "10045 @100" is a stamp and "25 'Friends'" a field with its text.
    Lines Written() {
        const CBedrockBuffer& buffer = out.GetBuffer();
        return sync_test::DecodeLines(buffer.GetData(), buffer.GetLength());
    }
    static CVaultLogEntry FieldEntry(const CVaultId& id, int32_t field, uint32_t stamp) {
        CVaultLogEntry entry;
        entry.SetCodeId(13, CBedrockTime(stamp), &id, field);
        return entry;
    }
    CItemBufferWriter out;
};

// Fields without a change entry come first, unstamped; the changed ones
// follow by stamp, ascending, each stamp once.
TEST_F(SyncWriterTest, ChangedFieldsGoByStampAscendingAfterTheUnchangedOnes) {
    const CVaultId id = strata_test::AddRecord<CGroupRecord>(
        *a, {{FLD_GROUP_NAME, "Friends"}, {FLD_GROUP_CITY, "Oslo"}, {FLD_GROUP_STATE, "OS"}});
    CGroupRecord group(a.get(), id.GetText(), nullptr, nullptr);
    CSyncRecordWriter writer(a.get(), KIND_GROUP, &out);
    // The entries go in as 300, 100, 300, 200, so the ascending order in the output can't come
    // from the order of entry.
    CChangeCollector changes;
    (void)changes.AddEntry(FieldEntry(id, FLD_GROUP_STATE, 300));
    (void)changes.AddEntry(FieldEntry(id, FLD_GROUP_NAME, 100));
    (void)changes.AddEntry(FieldEntry(id, FLD_GROUP_CITY, 300));
    (void)changes.AddEntry(FieldEntry(id, FLD_ACCESS, 200));
    ASSERT_EQ(writer.Write(group, changes), 1);
    Lines lines = Written();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "[5");
    EXPECT_EQ(lines.back(), "]");
    // Where each changed field and stamp stands.
    auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    const auto s100 = at("10045 @100"), s200 = at("10045 @200"), s300 = at("10045 @300");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "10045 @300"), 1);
    EXPECT_EQ(lines[static_cast<size_t>(s100) + 1], "25 'Friends'");
    EXPECT_EQ(lines[static_cast<size_t>(s200) + 1], "5 '1'");
    // The range runs from behind the 300 stamp to before the closing bracket. It is compared as a
    // set, since two fields with one stamp may come in either order, and an extra field would
    // still show.
    const Lines last(lines.begin() + s300 + 1, lines.end() - 1);
    EXPECT_EQ(std::set<std::string>(last.begin(), last.end()), (std::set<std::string>{"30 'Oslo'", "31 'OS'"}));
    EXPECT_LT(s100, s200);
    EXPECT_LT(s200, s300);
    // Everything before the first stamp is an unchanged sent field.
    for (long i = 1; i < s100; ++i) {
        const std::string tag = lines[static_cast<size_t>(i)].substr(0, lines[static_cast<size_t>(i)].find(' '));
        EXPECT_TRUE(tag != "25" && tag != "30" && tag != "31") << lines[static_cast<size_t>(i)];
        EXPECT_TRUE(ContainsFieldId(writer.GetSentFields(), std::stoi(tag))) << tag;
    }
}

TEST_F(SyncWriterTest, NoticesNameTheirKindAndAnActivityNeedsItsSeries) {
    CSyncPacketWriter packet(a.get());
    ASSERT_TRUE(packet.GetOutput().Open(File("n.syn").c_str()));
    COccurrenceHolder series;
    CVaultId seriesId;
    seriesId.SetKey("SERIES000001");
    // Of this value only the first word goes into a notice: 20260315 is 0x013525DB, stored low
    // byte first as DB 25 35 01.
    series.Set(seriesId, CBedrockDateTime::FromWords(20260315, -1));
    struct Case {
        int kind;
        const COccurrenceInfo* occurrence;
        int answer;
        std::string line;
    };
    // An activity notice joins the record id, the series id and the date word, 12 + 12 + 4 bytes.
    // Without a series it is refused, as is kind 3; a group takes the series but writes its record
    // id alone.
    const std::vector<Case> cases = {
        {KIND_CONTACT, nullptr, 1, "10048 'CONTACT00001'"},
        {KIND_HISTORY, nullptr, 1, "10049 'CONTACT00001'"},
        {KIND_EMAIL, nullptr, 1, "10050 'CONTACT00001'"},
        {KIND_GROUP, &series, 1, "10051 'CONTACT00001'"},
        {KIND_ACTIVITY, &series, 1, "10052 'CONTACT00001SERIES000001" + std::string("\xdb\x25\x35\x01", 4) + "'"},
        {KIND_ACTIVITY, nullptr, 0, ""},
        {3, nullptr, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(packet.WriteDeletion("CONTACT00001", c.kind, 77, c.occurrence), c.answer);
    EXPECT_EQ(packet.WriteOccurrence("CONTACT00001", KIND_ACTIVITY, 78, &series), 1);
    EXPECT_EQ(packet.WriteOccurrence("CONTACT00001", KIND_ACTIVITY, 78, nullptr), 0);
    // A contact with a valid series is refused too, so the kind counts and not only the series.
    EXPECT_EQ(packet.WriteOccurrence("CONTACT00001", KIND_CONTACT, 78, &series), 0);
    // Links are single items with neither a group nor a stamp around them, unlike the notices.
    EXPECT_EQ(packet.WriteGroupLink("CONTACT00002"), 1);
    EXPECT_EQ(packet.WriteContactLink("CONTACT00003"), 1);
    ASSERT_TRUE(packet.GetOutput().Close());
    const std::vector<BYTE> bytes = sync_test::ReadFile(File("n.syn"));
    Lines expected;
    for (const Case& c : cases) {
        // A refused call adds no expected lines, so the comparison of the whole file also proves
        // that it wrote nothing.
        if (!c.answer) continue;
        for (const std::string& line : {std::string("[11"), std::string("10045 @77"), c.line, std::string("]")})
            expected.push_back(line);
    }
    for (const char* line : {"[11", "10045 @78"}) expected.push_back(line);
    expected.push_back("10126 'CONTACT00001SERIES000001" + std::string("\xdb\x25\x35\x01", 4) + "'");
    for (const char* line : {"]", "10038 'CONTACT00002'", "10037 'CONTACT00003'"}) expected.push_back(line);
    EXPECT_EQ(sync_test::DecodeLines(bytes.data(), bytes.size()), expected);
}

}  // namespace
