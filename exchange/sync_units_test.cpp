// The pieces of a receive that need little of a database: the remaining id
// collections' archive bytes, the number-to-id resolver, and what the
// receive dispatcher hands the session for each kind of item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_test_support.h"
#include "exchange/number_resolver.h"
#include "exchange/receive_dispatcher.h"
#include "exchange/sync_id_collections.h"
#include "mfc/file.h"
#include "sync_test_support.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(SyncIdCollectionsTest, ArchivesHoldTheEntriesInWalkOrderAndLoadOverWhatIsThere) {
    CNumberFlagMap flags;
    flags.SetAt(0x25, 2);  // bucket 2
    flags.SetAt(0x10, 1);  // bucket 1: walked first
    EXPECT_EQ(Store(flags), Bytes(std::string("\x02\x00"
                                              "\x10\x00\x00\x00\x01"
                                              "\x25\x00\x00\x00\x02",
                                              12)));

    CNumberFlagMap loaded;
    loaded.SetAt(0x10, 9);
    loaded.SetAt(0x99, 7);
    Load(loaded, Store(flags));
    BYTE value = 0;
    EXPECT_EQ(loaded.GetCount(), 3);
    EXPECT_TRUE(loaded.Lookup(0x10, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(loaded.Lookup(0x99, value));

    CIntPairArray pairs;
    pairs.Add(CDalPair{1, 2});
    pairs.Add(CDalPair{-1, 3});
    const std::vector<uint8_t> expected =
        Bytes(std::string("\x02\x00"
                          "\x01\x00\x00\x00\x02\x00\x00\x00"
                          "\xff\xff\xff\xff\x03\x00\x00\x00",
                          18));
    EXPECT_EQ(Store(pairs), expected);
    CIntPairArray back;
    back.Add(CDalPair{5, 5});
    back.Add(CDalPair{6, 6});
    back.Add(CDalPair{7, 7});
    Load(back, expected);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back[1], (CDalPair{-1, 3}));

    // Removing the only entry frees the table; the next insertion makes one again.
    CNumberFlagMap once;
    once.SetAt(5, 1);
    EXPECT_TRUE(once.RemoveKey(5));
    EXPECT_EQ(once.GetCount(), 0);
    EXPECT_EQ(once.GetStartPosition(), nullptr);
    once.SetAt(6, 1);
    EXPECT_EQ(once.GetCount(), 1);
}

TEST(SyncIdCollectionsTest, TheNumberMapArchivesNumberThenId) {
    CNumberIdMap map;
    CVaultId id;
    id.SetKey("ABCDEFGHIJKL");
    map.SetAt(0x31, id);
    EXPECT_EQ(Store(map), Bytes(std::string("\x01\x00"
                                            "\x31\x00\x00\x00"
                                            "ABCDEFGHIJKL",
                                            18)));
    CNumberIdMap back;
    Load(back, Store(map));
    CVaultId found;
    ASSERT_TRUE(back.Lookup(0x31, found));
    EXPECT_EQ(found, id);
}

class NumberResolverTest : public sync_test::SyncDbTest {};

TEST_F(NumberResolverTest, NumbersResolveThroughTheDatabaseOnceAndNewOnesNeverCollide) {
    CNumberIdResolver resolver(a.get());
    // A contact whose id is the id of the number 77.
    CVaultId stored;
    stored.SetNumber(77);
    CContactRecord record(a.get());
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetField(FLD_UNIQUE_ID, stored), 0);
    ASSERT_EQ(record.EndEdit(TRUE), 0);

    CVaultId out;
    ASSERT_EQ(resolver.ResolveNumber(KIND_CONTACT, 77, out), 1);
    EXPECT_EQ(out, stored);
    // Gone from the database, still known to the resolver.
    ASSERT_EQ(record.Init(stored.GetText()), 0);
    ASSERT_EQ(record.Delete(), 0);
    CVaultId again;
    EXPECT_EQ(resolver.ResolveNumber(KIND_CONTACT, 77, again), 1);
    EXPECT_EQ(again, stored);

    // Unknown: nothing stored; a new id then keeps the number's first six characters.
    EXPECT_EQ(resolver.ResolveNumber(KIND_CONTACT, 123456789, out), 0);
    EXPECT_EQ(resolver.GetMap().GetCount(), 1);
    resolver.NewIdForNumber(123456789, out);
    EXPECT_EQ(std::string(out.GetText(), 6), "000123");
    EXPECT_EQ(resolver.ResolveNumber(KIND_CONTACT, 123456789, again), 1);
    EXPECT_EQ(again, out);

    // A generated id whose hash is taken already is generated again.
    const int next = ids.next;
    CVaultId taken;
    char text[16];
    std::snprintf(text, sizeof text, "T%011d", next + 1);
    taken.SetKey(text);
    resolver.GetMap().SetAt(taken.HashKey(), stored);
    const uint32_t number = resolver.NewNumber();
    EXPECT_NE(number, taken.HashKey());
    CVaultId made;
    ASSERT_TRUE(resolver.GetMap().Lookup(number, made));
    uint32_t back = 0;
    resolver.NumberOfId(made, back);
    EXPECT_EQ(back, number);
    CVaultId kept;
    ASSERT_TRUE(resolver.GetMap().Lookup(taken.HashKey(), kept));
    EXPECT_EQ(kept, stored);
}

// A session that records what the dispatcher hands it.
class RecordingSession : public CExchangeSession {
public:
    explicit RecordingSession(CDalDatabase* db) : CExchangeSession(db) {}
    int ReceiveRecord(CRecordSource& source, int kind, const CFieldStampMap* stamps) override {
        CVaultValue company;
        CString value;
        if (source.GetValue(FLD_CONTACT_COMPANY, company) == 0) (void)company.GetString(value);
        const std::string text = static_cast<const char*>(value);
        std::string line = "record " + std::to_string(kind) + " " + text;
        for (int field : {FLD_CONTACT_COMPANY, FLD_CONTACT_NAME}) {
            uint32_t stamp = 0;
            if (stamps && stamps->Lookup(field, stamp))
                line += " " + std::to_string(field) + "@" + std::to_string(stamp);
        }
        calls.push_back(line);
        return 1;
    }
    int LocateRecord(CRecordSource&, int kind) override {
        calls.push_back("locate " + std::to_string(kind));
        return 1;
    }
    int AddGroupMember(const CVaultId& contact) override {
        calls.push_back(std::string("member ") + contact.GetText());
        return 1;
    }
    int AddActivityContact(const CVaultId& contact) override {
        calls.push_back(std::string("attendee ") + contact.GetText());
        return 1;
    }
    std::vector<std::string> calls;
};

class DispatcherTest : public sync_test::SyncDbTest {};

TEST_F(DispatcherTest, GroupsBecomeRecordsWithTheirStampsAndOnlyIdTextsLink) {
    RecordingSession session(b.get());
    CReceiveDispatcher dispatcher(session, nullptr);
    auto text = [](int tag, const char* value) {
        return TaggedItem::Text(tag, value, static_cast<int>(strlen(value)));
    };
    // A stamp at the top level is ignored.
    EXPECT_EQ(dispatcher.OnItem(TaggedItem::Stamp(TAG_STAMP, 5)), 1);
    (void)dispatcher.BeginGroup(XTABLE_CONTACT);
    (void)dispatcher.OnItem(text(FLD_CONTACT_COMPANY, "Acme"));
    (void)dispatcher.OnItem(TaggedItem::Stamp(TAG_STAMP, 40));
    (void)dispatcher.OnItem(text(FLD_CONTACT_NAME, "Ann"));
    (void)dispatcher.EndGroup();
    (void)dispatcher.BeginGroup(XTABLE_GROUP);
    (void)dispatcher.OnItem(text(FLD_CONTACT_NAME, "Team"));  // no stamp: none pending in a new group
    (void)dispatcher.EndGroup();
    (void)dispatcher.BeginGroup(GRP_LINKED_CONTACT);
    (void)dispatcher.EndGroup();
    // Top-level links: a 12-character text only.
    EXPECT_EQ(dispatcher.OnItem(TaggedItem::Int(TAG_LINK_GROUP_ID, 12345)), 1);
    EXPECT_EQ(dispatcher.OnItem(text(TAG_LINK_GROUP_ID, "SHORT")), 1);
    EXPECT_EQ(dispatcher.OnItem(text(TAG_LINK_GROUP_ID, "ABCDEFGHIJKLM")), 1);
    EXPECT_EQ(dispatcher.OnItem(text(TAG_LINK_GROUP_ID, "ABCDEFGHIJKL")), 1);
    EXPECT_EQ(dispatcher.OnItem(text(TAG_LINK_CONTACT_ID, "MNOPQRSTUVWX")), 1);
    // An unknown group kind after a record group leaves the top level in force.
    (void)dispatcher.BeginGroup(77);
    EXPECT_EQ(dispatcher.GetMode(), CReceiveDispatcher::TOP_LEVEL);
    EXPECT_EQ(dispatcher.OnItem(TaggedItem::Int(TAG_END, 0)), 0);
    EXPECT_TRUE(dispatcher.HasSeenEnd());
    EXPECT_EQ(session.calls, (std::vector<std::string>{"record 1 Acme 26@40", "record 16 ", "locate 1",
                                                       "member ABCDEFGHIJKL", "attendee MNOPQRSTUVWX"}));
}

}  // namespace
