// The id maps: the framework's buckets and walk order, the growth of the
// translation and status holders, archive bytes and loading over a filled
// map; the field-pair array's operations; the id forms the maps rely on.
#include "exchange/id_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "exchange/field_pairs.h"
#include "exchange/sync_filter.h"
#include "mfc/file.h"

namespace {

CVaultId Id(const char* text) {
    CVaultId id;
    id.SetKey(text);
    return id;
}

// The twelve characters of the n-th test id.
CVaultId NumberedId(int n) {
    CVaultId id;
    id.SetNumber(static_cast<uint32_t>(n + 1));
    return id;
}

std::vector<uint8_t> Bytes(std::initializer_list<std::string> parts) {
    std::vector<uint8_t> out;
    for (const std::string& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

template <class TMap>
std::vector<typename TMap::KeyType> WalkKeys(const TMap& map) {
    std::vector<typename TMap::KeyType> keys;
    POSITION pos = map.GetStartPosition();
    while (pos) {
        typename TMap::KeyType key{};
        typename TMap::ValueType value{};
        map.GetNextAssoc(pos, key, value);
        keys.push_back(key);
    }
    return keys;
}

// What the framework's table does, written out: buckets by hash modulo the
// count, each new key at the head of its bucket, a walk bucket by bucket.
struct ModelTable {
    explicit ModelTable(size_t n) : buckets(n) {}
    void Insert(const CVaultId& id) {
        auto& b = buckets[id.HashKey() % buckets.size()];
        for (const CVaultId& k : b)
            if (k == id) return;
        b.insert(b.begin(), id);
    }
    std::vector<CVaultId> Walk() const {
        std::vector<CVaultId> out;
        for (const auto& b : buckets) out.insert(out.end(), b.begin(), b.end());
        return out;
    }
    size_t Count() const { return Walk().size(); }
    std::vector<std::vector<CVaultId>> buckets;
};

TEST(IdMapsTest, IdsHashStablyAndConvertWithoutFixedPoints) {
    // The hash shows in partner user names and index names made by earlier
    // runs: these values never change.
    const std::pair<const char*, uint32_t> golden[] = {
        {"AAAAAAAAAAAA", 2516578209u}, {"BBBBBBBBBBBB", 413021381u},  {"CCCCCCCCCCCC", 260034241u},
        {"000000000001", 2245567202u}, {"0K3ZQ8A00001", 3362143250u}, {"ZZZZZZZZZZZZ", 869497701u},
    };
    for (const auto& [text, hash] : golden) EXPECT_EQ(Id(text).HashKey(), hash) << text;

    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        CVaultId id(TRUE);
        const CVaultId partner = id.Converted();
        EXPECT_NE(partner, id) << id.GetText();
        EXPECT_EQ(partner.Converted(), id) << id.GetText();
        seen.insert(id.GetText());
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(IdMapsTest, WalkGoesBucketByBucketNewestFirst) {
    CFieldStampMap stamps;
    for (int32_t key : {16, 17, 3}) stamps.SetAt(key, static_cast<uint32_t>(key * 10));
    // 16 and 17 both fall into bucket 1 (key >> 4); 3 into bucket 0.
    EXPECT_EQ(WalkKeys(stamps), (std::vector<int32_t>{3, 17, 16}));

    CVaultIdMap ids;
    for (const char* text : {"AAAAAAAAAAAA", "BBBBBBBBBBBB", "CCCCCCCCCCCC", "DDDDDDDDDDDD"}) ids.Add(Id(text));
    // Buckets 5, 6, 14 and 5.
    EXPECT_EQ(WalkKeys(ids),
              (std::vector<CVaultId>{Id("DDDDDDDDDDDD"), Id("AAAAAAAAAAAA"), Id("BBBBBBBBBBBB"), Id("CCCCCCCCCCCC")}));
    EXPECT_EQ(ids.GetHashTableSize(), 17u);
    ids.Add(Id("AAAAAAAAAAAA"));
    EXPECT_EQ(ids.GetCount(), 4);
    EXPECT_TRUE(ids.Contains(Id("CCCCCCCCCCCC")));
    EXPECT_FALSE(ids.Contains(Id("ZZZZZZZZZZZZ")));
}

// A sequence walks its ids as a map holding them would, over many ids and
// with ids added again.
TEST(IdMapsTest, SequenceWalksAsTheMapWould) {
    CVaultIdMap map;
    CVaultIdSequence sequence;
    // The second half adds the first half's ids again, among new ones.
    for (int i = 0; i < 4000; ++i) {
        const int n = i < 2000 ? i : (i % 2 ? i - 2000 : i);
        char text[16];
        std::snprintf(text, sizeof text, "%c%011d", 'A' + n % 7, (n * 7919) % 10007);
        map.Add(Id(text));
        sequence.Add(Id(text));
    }
    EXPECT_EQ(map.GetCount(), 3000);
    EXPECT_EQ(sequence.GetCount(), map.GetCount());
    EXPECT_EQ(sequence.InWalkOrder(), WalkKeys(map));
    EXPECT_TRUE(CVaultIdSequence().InWalkOrder().empty());
}

// A selection's set is walked in the map's order until the callback answers 0.
TEST(IdMapsTest, ForEachIdStopsAtTheFirstZero) {
    CVaultIdMap ids;
    for (const char* text : {"AAAAAAAAAAAA", "BBBBBBBBBBBB", "CCCCCCCCCCCC", "DDDDDDDDDDDD"}) ids.Add(Id(text));
    struct Seen {
        std::vector<CVaultId> ids;
        size_t stopAt;
    };
    for (const size_t stopAt : {size_t{2}, size_t{99}}) {
        Seen seen{{}, stopAt};
        CSendSelector::ForEachId(
            ids,
            [](void* user, const CVaultId& id) {
                auto& s = *static_cast<Seen*>(user);
                s.ids.push_back(id);
                return s.ids.size() < s.stopAt ? 1 : 0;
            },
            &seen);
        std::vector<CVaultId> expected = WalkKeys(ids);
        expected.resize(std::min(expected.size(), stopAt));
        EXPECT_EQ(seen.ids, expected);
    }
}

TEST(IdMapsTest, TranslationMapRebuildsAtExactlyTheGivenCounts) {
    CIdTranslationMap map;
    ModelTable model(17);
    const CIdPairMap* before = map.m_pMap;
    auto add = [&](int n) {
        map.SetAt(NumberedId(n), NumberedId(n + 5000));
        model.Insert(NumberedId(n));
    };
    for (int n = 0; n < 69; ++n) add(n);
    // 68 entries before the 69th insert: no rebuild.
    EXPECT_EQ(map.m_pMap, before);
    EXPECT_EQ(map.m_pMap->GetHashTableSize(), 17u);
    EXPECT_EQ(WalkKeys(*map.m_pMap), model.Walk());

    // 69 entries: the next insert first moves them into 137 buckets, in walk order.
    ModelTable grown(137);
    for (const CVaultId& id : model.Walk()) grown.Insert(id);
    add(69);
    grown.Insert(NumberedId(69));
    EXPECT_EQ(map.m_pMap->GetHashTableSize(), 137u);
    EXPECT_EQ(map.m_pMap->GetCount(), 70);
    EXPECT_EQ(WalkKeys(*map.m_pMap), grown.Walk());

    model = grown;
    for (int n = 70; n < 549; ++n) {
        add(n);
        ASSERT_EQ(map.m_pMap->GetHashTableSize(), 137u) << n;
    }
    ModelTable third(1097);
    for (const CVaultId& id : model.Walk()) third.Insert(id);
    add(549);
    third.Insert(NumberedId(549));
    EXPECT_EQ(map.m_pMap->GetHashTableSize(), 1097u);
    EXPECT_EQ(WalkKeys(*map.m_pMap), third.Walk());
    for (int n = 0; n < 550; ++n) {
        CVaultId local;
        ASSERT_TRUE(map.Lookup(NumberedId(n), local)) << n;
        EXPECT_EQ(local, NumberedId(n + 5000));
    }

    // An incoming id set again keeps one entry with the later local id.
    map.SetAt(NumberedId(3), Id("ZZZZZZZZZZZZ"));
    EXPECT_EQ(map.m_pMap->GetCount(), 550);
    CVaultId local;
    ASSERT_TRUE(map.Lookup(NumberedId(3), local));
    EXPECT_EQ(local, Id("ZZZZZZZZZZZZ"));
}

TEST(IdMapsTest, StatusMapGrowsByTheSameRuleAndOtherMapsNever) {
    CIdStatusMap statuses;
    CVaultIdMap set;
    for (int n = 0; n < 70; ++n) {
        statuses.SetAt(NumberedId(n), n % 2 ? 3 : 4);
        set.Add(NumberedId(n));
    }
    EXPECT_EQ(statuses.m_pMap->GetHashTableSize(), 137u);
    EXPECT_EQ(set.GetHashTableSize(), 17u);
    int32_t status = 0;
    ASSERT_TRUE(statuses.Lookup(NumberedId(11), status));
    EXPECT_EQ(status, 3);

    // A map filled by loading is not rebuilt, however many entries it gets.
    CIdTranslationMap loaded;
    CIdPairMap source;
    for (int n = 0; n < 100; ++n) source.SetAt(NumberedId(n), NumberedId(n));
    Load(loaded, Store(source));
    EXPECT_EQ(loaded.m_pMap->GetCount(), 100);
    EXPECT_EQ(loaded.m_pMap->GetHashTableSize(), 17u);
}

TEST(IdMapsTest, ArchivesHoldTheEntriesInWalkOrder) {
    const std::string a = "AAAAAAAAAAAA", b = "BBBBBBBBBBBB", c = "CCCCCCCCCCCC", d = "DDDDDDDDDDDD";
    CVaultIdMap set;
    set.SetAt(Id("AAAAAAAAAAAA"), 1);
    set.SetAt(Id("BBBBBBBBBBBB"), 2);
    set.SetAt(Id("CCCCCCCCCCCC"), 3);
    set.SetAt(Id("DDDDDDDDDDDD"), 4);
    EXPECT_EQ(Store(set), Bytes({std::string("\x04\x00", 2), d, "\x04", a, "\x01", b, "\x02", c, "\x03"}));

    CIdPairMap pairs;
    pairs.SetAt(Id("AAAAAAAAAAAA"), Id("BBBBBBBBBBBB"));
    pairs.SetAt(Id("DDDDDDDDDDDD"), Id("CCCCCCCCCCCC"));
    EXPECT_EQ(Store(pairs), Bytes({std::string("\x02\x00", 2), d, c, a, b}));

    CIdIntMap ints;
    ints.SetAt(Id("CCCCCCCCCCCC"), -2);
    ints.SetAt(Id("BBBBBBBBBBBB"), 0x01020304);
    EXPECT_EQ(Store(ints), Bytes({std::string("\x02\x00", 2), b, "\x04\x03\x02\x01", c, "\xfe\xff\xff\xff"}));

    CFieldStampMap stamps;
    stamps.SetAt(16, 0xA1B2C3D4u);
    stamps.SetAt(17, 7);
    stamps.SetAt(1000, 1);  // bucket (1000 >> 4) % 17 = 11
    EXPECT_EQ(Store(stamps), Bytes({std::string("\x03\x00", 2), std::string("\x11\x00\x00\x00\x07\x00\x00\x00", 8),
                                    std::string("\x10\x00\x00\x00\xd4\xc3\xb2\xa1", 8),
                                    std::string("\xe8\x03\x00\x00\x01\x00\x00\x00", 8)}));

    CIdLinkMap links;
    links.SetAt(Id("BBBBBBBBBBBB"), CIdLinkChange{0x10203040u, 1});
    links.SetAt(Id("AAAAAAAAAAAA"), CIdLinkChange{5, 0});
    EXPECT_EQ(Store(links), Bytes({std::string("\x02\x00", 2), a, std::string("\x05\x00\x00\x00\x00\x00\x00\x00", 8), b,
                                   std::string("\x40\x30\x20\x10\x01\x00\x00\x00", 8)}));

    // Round trips into fresh maps give the same bytes.
    CIdLinkMap linksAgain;
    Load(linksAgain, Store(links));
    EXPECT_EQ(Store(linksAgain), Store(links));
    CIdTranslationMap holder;
    holder.SetAt(Id("AAAAAAAAAAAA"), Id("BBBBBBBBBBBB"));
    holder.SetAt(Id("DDDDDDDDDDDD"), Id("CCCCCCCCCCCC"));
    EXPECT_EQ(Store(holder), Store(pairs));  // the holder adds nothing of its own
    CIdTranslationMap reloaded;
    Load(reloaded, Store(holder));
    CVaultId local;
    ASSERT_TRUE(reloaded.Lookup(Id("DDDDDDDDDDDD"), local));
    EXPECT_EQ(local, Id("CCCCCCCCCCCC"));

    CVaultIdMap empty;
    EXPECT_EQ(Store(empty), Bytes({std::string("\x00\x00", 2)}));
    Load(set, Store(empty));
    EXPECT_EQ(set.GetCount(), 4);
}

TEST(IdMapsTest, LoadingMergesIntoWhatTheMapHolds) {
    CIdIntMap map;
    map.SetAt(Id("AAAAAAAAAAAA"), 1);
    map.SetAt(Id("BBBBBBBBBBBB"), 2);
    const std::string a = "AAAAAAAAAAAA", b = "BBBBBBBBBBBB", c = "CCCCCCCCCCCC";
    // B twice (the later value wins) and C new; A is not named.
    Load(map, Bytes({std::string("\x03\x00", 2), b, std::string("\x05\x00\x00\x00", 4), c,
                     std::string("\x06\x00\x00\x00", 4), b, std::string("\x09\x00\x00\x00", 4)}));
    EXPECT_EQ(map.GetCount(), 3);
    int32_t value = 0;
    ASSERT_TRUE(map.Lookup(Id("AAAAAAAAAAAA"), value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(map.Lookup(Id("BBBBBBBBBBBB"), value));
    EXPECT_EQ(value, 9);
    ASSERT_TRUE(map.Lookup(Id("CCCCCCCCCCCC"), value));
    EXPECT_EQ(value, 6);

    // A cut archive throws the framework's exception and keeps what was read.
    CVaultIdMap set;
    EXPECT_THROW(Load(set, Bytes({std::string("\x02\x00", 2), a, "\x01", "BBBB"})), CArchiveException);
    EXPECT_EQ(set.GetCount(), 1);
}

TEST(FieldPairsTest, BuildsMapsSwapsAndFills) {
    CVaultFieldList sources, targets;
    for (int32_t id : {10, 0, 30, 40, 50}) sources.Add(id);
    for (int32_t id : {11, 21, 0, 41}) targets.Add(id);

    CFieldPairArray pairs;
    pairs.AddLists(sources, targets, TRUE);
    ASSERT_EQ(pairs.GetSize(), 2);
    int32_t s = 0, t = 0;
    pairs.GetAt(1, s, t);
    EXPECT_EQ(s, 40);
    EXPECT_EQ(t, 41);

    CFieldPairArray all;
    all.AddLists(sources, targets, FALSE);  // up to the shorter list, zeros kept
    EXPECT_EQ(all.GetSize(), 4);

    pairs.Add(10, 99);      // a later pair of the same source
    pairs.AddIfAbsent(41);  // already a target
    pairs.AddIfAbsent(7);
    ASSERT_EQ(pairs.GetSize(), 4);
    pairs.GetAt(3, s, t);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(t, 7);

    CVaultFieldList in, out;
    for (int32_t id : {40, 10, 5, 7}) in.Add(id);
    EXPECT_EQ(pairs.MapIds(in, out), 3);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), (std::vector<int32_t>{41, 11, 0, 7}));  // first pair wins

    CFieldStampMap map;
    map.SetAt(500, 1);  // emptied first
    pairs.FillMap(map);
    EXPECT_EQ(map.GetCount(), 3);
    uint32_t mapped = 0;
    ASSERT_TRUE(map.Lookup(10, mapped));
    EXPECT_EQ(mapped, 99u);  // the later pair wins in the map
    EXPECT_FALSE(map.Lookup(500, mapped));

    pairs.Swap();
    pairs.GetAt(0, s, t);
    EXPECT_EQ(s, 11);
    EXPECT_EQ(t, 10);
    CVaultFieldList back;
    EXPECT_EQ(pairs.MapIds(in, back), 1);  // only 7 -> 7 is left as a source among them
    EXPECT_EQ(std::vector<int32_t>(back.begin(), back.end()), (std::vector<int32_t>{0, 0, 0, 7}));

    CFieldPairArray identity;
    identity.AddIdentity(sources, TRUE);
    EXPECT_EQ(identity.GetSize(), 4);
    identity.RemoveAll();
    EXPECT_EQ(identity.GetSize(), 0);
}

}  // namespace
