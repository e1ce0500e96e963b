// Array growth, list behaviour and map walk order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/collections.h"

namespace {

std::vector<int> Capacities(int adds) {
    CDWordArray a;
    std::vector<int> seen;
    for (int i = 0; i < adds; ++i) {
        a.Add(static_cast<DWORD>(i));
        if (seen.empty() || seen.back() != a.GetCapacity()) seen.push_back(a.GetCapacity());
    }
    return seen;
}

TEST(ArrayGrowth, DefaultRuleIsSizeOverEightAtLeastFour) {
    // First room is exact; then +4 until size/8 exceeds 4 (from size 40 on).
    EXPECT_EQ(Capacities(60), (std::vector<int>{1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 46, 51, 57, 64}));
}

TEST(ArrayGrowth, StepsTable) {
    struct Case {
        int size;      // the array holds this many elements and is full
        int expected;  // room after one more Add
    };
    const Case cases[] = {{100, 112}, {8191, 8191 + 1023}, {8192, 8192 + 1024}, {20000, 21024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CDWordArray a;
        a.SetSize(c.size);
        ASSERT_EQ(a.GetCapacity(), c.size);
        a.Add(1);
        EXPECT_EQ(a.GetCapacity(), c.expected);
        EXPECT_EQ(a.GetSize(), c.size + 1);
    }
}

TEST(ArrayGrowth, ExplicitGrowBy) {
    CDWordArray a;
    a.SetSize(0, 100);
    a.Add(1);
    EXPECT_EQ(a.GetCapacity(), 100);
    for (int i = 0; i < 100; ++i) a.Add(2);
    EXPECT_EQ(a.GetCapacity(), 200);
    a.SetSize(0);
    EXPECT_EQ(a.GetCapacity(), 0);
}

TEST(Array, EditingKeepsOrder) {
    CDWordArray a;
    for (DWORD v : {1u, 2u, 3u, 4u}) a.Add(v);
    a.InsertAt(1, 9, 2);
    a.RemoveAt(4);
    std::vector<DWORD> got(a.GetData(), a.GetData() + a.GetSize());
    EXPECT_EQ(got, (std::vector<DWORD>{1, 9, 9, 2, 4}));
    a.SetAtGrow(7, 5);
    EXPECT_EQ(a.GetSize(), 8);
    EXPECT_EQ(a[6], 0u);  // new elements start as zero
    EXPECT_EQ(a[7], 5u);
    EXPECT_THROW(a.GetAt(8), std::out_of_range);
    EXPECT_THROW(a.RemoveAt(7, 2), std::out_of_range);
}

TEST(Array, StringArrayAndCopies) {
    CStringArray s;
    s.Add("one");
    s.Add(CString("two"));
    s.Add(s[0]);  // an element of itself, across a growth
    CStringArray t;
    t.Copy(s);
    t.Append(s);
    ASSERT_EQ(t.GetSize(), 6);
    EXPECT_EQ(t[2], "one");
    EXPECT_EQ(t[4], "two");

    CPtrArray p;
    int x = 0;
    p.SetAtGrow(3, &x);
    EXPECT_EQ(p[0], nullptr);
    EXPECT_EQ(p[3], &x);
}

TEST(Array, DWordArraySerializesAsCountAndLongs) {
    CDWordArray a;
    a.Add(0x01020304);
    a.Add(5);
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        a.Serialize(ar);
    }
    std::vector<BYTE> b(f.GetLength());
    f.SeekToBegin();
    f.Read(b.data(), static_cast<UINT>(b.size()));
    EXPECT_EQ(b, (std::vector<BYTE>{2, 0, 4, 3, 2, 1, 5, 0, 0, 0}));
    f.SeekToBegin();
    CArchive ar(&f, CArchive::load);
    CDWordArray back;
    back.Serialize(ar);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back[0], 0x01020304u);
}

TEST(List, OrderAndPositions) {
    CPtrList l;
    int v[5];
    POSITION p1 = l.AddTail(&v[1]);
    l.AddTail(&v[3]);
    l.AddHead(&v[0]);
    l.InsertAfter(p1, &v[2]);
    l.InsertBefore(nullptr, &v[4]);  // null: at the head
    std::vector<void*> got;
    for (POSITION p = l.GetHeadPosition(); p;) got.push_back(l.GetNext(p));
    EXPECT_EQ(got, (std::vector<void*>{&v[4], &v[0], &v[1], &v[2], &v[3]}));
    EXPECT_EQ(l.Find(&v[2]), l.FindIndex(3));
    EXPECT_EQ(l.Find(&v[4], l.GetHeadPosition()), nullptr);  // search starts after the head
    l.RemoveAt(l.Find(&v[1]));
    EXPECT_EQ(l.RemoveHead(), &v[4]);
    EXPECT_EQ(l.RemoveTail(), &v[3]);
    EXPECT_EQ(l.GetCount(), 2);
    got.clear();
    for (POSITION p = l.GetTailPosition(); p;) got.push_back(l.GetPrev(p));
    EXPECT_EQ(got, (std::vector<void*>{&v[2], &v[0]}));
    EXPECT_THROW(CPtrList().GetHead(), std::out_of_range);
}

TEST(List, NodesComeInBlocksAndGoWhenEmpty) {
    CPtrList l(10);
    for (int i = 0; i < 10; ++i) l.AddTail(static_cast<void*>(nullptr));
    EXPECT_EQ(l.GetBlockCount(), 1u);
    l.AddTail(static_cast<void*>(nullptr));
    EXPECT_EQ(l.GetBlockCount(), 2u);
    l.RemoveTail();
    EXPECT_EQ(l.GetBlockCount(), 2u);  // kept while the list has nodes
    while (!l.IsEmpty()) l.RemoveHead();
    EXPECT_EQ(l.GetBlockCount(), 0u);
}

TEST(List, StringListCopiesValues) {
    CStringList l;
    CString s("abc");
    l.AddTail(s);
    s = "changed";
    l.AddHead(l.GetHead());
    EXPECT_EQ(l.GetTail(), "abc");
    EXPECT_EQ(l.GetCount(), 2);
}

template <class M, class K, class V>
std::vector<K> WalkKeys(const M& m) {
    std::vector<K> keys;
    POSITION p = m.GetStartPosition();
    while (p) {
        K k;
        V v;
        m.GetNextAssoc(p, k, v);
        keys.push_back(k);
    }
    return keys;
}

TEST(Map, WalkIsBucketByBucketNewestFirst) {
    // 17 buckets; a 32-bit key falls in bucket (key >> 4) % 17.
    CMap<DWORD, DWORD, DWORD, DWORD> m;
    EXPECT_EQ(m.GetHashTableSize(), 17u);
    for (DWORD k : {16u, 272u, 1u, 0u, 300u}) m.SetAt(k, k * 10);
    // Buckets: 16 -> 1; 272 -> 0; 1 -> 0; 0 -> 0; 300 -> 18 % 17 = 1.
    EXPECT_EQ((WalkKeys<decltype(m), DWORD, DWORD>(m)), (std::vector<DWORD>{0, 1, 272, 300, 16}));

    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        m.Serialize(ar);
    }
    std::vector<BYTE> b(f.GetLength());
    f.SeekToBegin();
    f.Read(b.data(), static_cast<UINT>(b.size()));
    ASSERT_EQ(b.size(), 2u + 5 * 8);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[10], 1);
    EXPECT_EQ(b[18], 0x10);  // 272 = 0x110
    EXPECT_EQ(b[19], 0x01);
}

TEST(Map, ReplaceRemoveAndLookup) {
    CMap<DWORD, DWORD, DWORD, DWORD> m;
    m.SetAt(1, 10);
    m.SetAt(1, 11);  // replaces in place
    m[2] = 20;
    DWORD v = 0;
    EXPECT_EQ(m.GetCount(), 2);
    EXPECT_TRUE(m.Lookup(1, v));
    EXPECT_EQ(v, 11u);
    EXPECT_TRUE(m.RemoveKey(1));
    EXPECT_FALSE(m.RemoveKey(1));
    EXPECT_FALSE(m.Lookup(1, v));
    m.RemoveAll();
    EXPECT_EQ(m.GetStartPosition(), nullptr);
}

TEST(Map, InitHashTableChangesBuckets) {
    CMap<DWORD, DWORD, DWORD, DWORD> m;
    m.InitHashTable(3);
    for (DWORD k : {0x10u, 0x20u, 0x30u}) m.SetAt(k, 0);  // buckets 1, 2, 0
    EXPECT_EQ((WalkKeys<decltype(m), DWORD, DWORD>(m)), (std::vector<DWORD>{0x30, 0x10, 0x20}));
    EXPECT_THROW(m.InitHashTable(17), std::logic_error);
}

TEST(Map, StringKeysHashByTimesThirtyThree) {
    // "a" = 97 -> bucket 12, "b" = 98 -> 13, "ab" = 97 * 33 + 98 = 3299 -> 1.
    CMapStringToPtr m;
    int x = 0;
    m.SetAt("a", &x);
    m.SetAt("b", nullptr);
    m.SetAt("ab", &x);
    EXPECT_EQ((WalkKeys<CMapStringToPtr, CString, void*>(m)), (std::vector<CString>{"ab", "a", "b"}));
    void* got = nullptr;
    EXPECT_TRUE(m.Lookup("a", got));
    EXPECT_EQ(got, &x);
    EXPECT_FALSE(m.Lookup("A", got));
}

TEST(Map, StringToStringRoundTrip) {
    CMapStringToString m;
    m.SetAt("key", "value");
    m.SetAt(CString(std::string(300, 'k')), "long key");
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        m.Serialize(ar);
    }
    f.SeekToBegin();
    CArchive ar(&f, CArchive::load);
    CMapStringToString back;
    back.Serialize(ar);
    CString v;
    ASSERT_TRUE(back.Lookup("key", v));
    EXPECT_EQ(v, "value");
    EXPECT_EQ(back.GetCount(), 2);
}

TEST(Map, PointerMapsHaveNoArchiveForm) {
    CMapPtrToPtr m;
    m.SetAt(nullptr, nullptr);
    CMemFile f;
    CArchive ar(&f, CArchive::store);
    EXPECT_THROW(m.Serialize(ar), CNotSupportedException);
}

}  // namespace
