// The text search: the matcher (case folding, whole words), and the searches
// of the contact and group tables through their own records, notes, e-mail
// addresses, activities and members, with the private rules, the caller's
// order and cancel.
#include <gtest/gtest.h>

#include <set>

#include "driver/contact_table_test_support.h"
#include "tables/contact_table.h"
#include "tables/group_table.h"
#include "tables/text_search.h"

namespace {

using namespace tabletest;

// Prepares a fresh matcher for one pattern and returns what Contains reports for the text. The
// pattern length comes from strlen, so a pattern with an embedded NUL would be cut short. A failed
// Prepare is recorded as a test failure but does not stop the helper.
int Has(const char* pattern, const std::string& text, int wholeWord, int fold = 1) {
    CDbfTextMatcher matcher;
    EXPECT_EQ(matcher.Prepare(pattern, static_cast<int>(std::strlen(pattern)), wholeWord, fold), DAL_OK);
    return matcher.Contains(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

TEST(TextMatcher, FindsFoldedTextAndWholeWords) {
    struct Case {
        const char* pattern;
        const char* text;
        int wholeWord;
        int found;
    };
    // All cases run with folding on, the default of Has. In "Goldsmith, Smith" the hit at offset 4
    // is refused because a letter precedes it, and the search must go on to offset 11. "abab"
    // first fits three characters of "abaabab", fails on the fourth, and matches from offset 3. An
    // empty pattern counts as found.
    const Case cases[] = {
        {"smith", "John SMITH ltd", 0, 1},
        {"SMITH", "john smith", 0, 1},
        {"smith", "Goldsmith", 0, 1},
        {"smith", "Goldsmith", 1, 0},         // only the tail of a longer word
        {"smith", "Goldsmith, Smith", 1, 1},  // a later whole occurrence
        {"smith", "smith, john", 1, 1},       // followed by a comma, at the start
        {"smith", "mr smith", 1, 1},          // at the very end
        {"smith", "smithers", 1, 0},
        {"abab", "abaabab", 0, 1},  // the failure table steps back
        {"aab", "aaab", 0, 1},
        {"xyz", "abc", 0, 0},
        {"", "anything", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
        EXPECT_EQ(Has(c.pattern, c.text, c.wholeWord), c.found);
    }
    EXPECT_EQ(Has("SMITH", "smith", 0, 0), 0);  // without folding bytes must be equal
    CDbfTextMatcher matcher;
    ASSERT_EQ(matcher.Prepare("ab", 2, 0, 1), DAL_OK);
    const std::string text = "xxABxab";
    // In "xxABxab" the pattern stands at 2 and 5. The result counts from the start of the text
    // even when the search begins later: starting at 3 gives 5, not 2. One prepared matcher serves
    // both calls.
    EXPECT_EQ(matcher.Find(reinterpret_cast<const uint8_t*>(text.data()), 7), 2);
    EXPECT_EQ(matcher.Find(reinterpret_cast<const uint8_t*>(text.data()), 7, 3), 5);
}

// Opens the table's protected filter switch to the tests and inherits its constructors. The
// setting stays on the table object until it is changed, so searches before and after the call can
// be compared on the same data.
template <class Table>
class Filtered : public Table {
public:
    using Table::Table;
    void SetPrivateFilter(int on) { this->m_nPrivateFilter = on; }
};

class TextSearchTest : public TablesTest {
protected:
    // Returns the hits as a set, so neither their order nor a record reported twice shows up here;
    // order is tested separately with the raw vector. The index must name the same table as the
    // first argument.
    std::set<int32_t> Hits(CDbfTable& table, int index, const char* text, uint32_t flags, int wholeWord = 0) {
        std::vector<int32_t> records;
        EXPECT_EQ(DbfCollectTextHits(table, *db->Services(), index, CString(text), CVaultSortOrder(), flags, wholeWord,
                                     records),
                  DAL_OK);
        return {records.begin(), records.end()};
    }
};

// Each contact holds "walrus" in a different place: c1 in its name, c2 in a note, c3 in an e-mail
// address, c4 and c5 in a linked activity, and the hidden one in its name. Expected sets therefore
// tell which source was searched.
TEST_F(TextSearchTest, ContactsAreFoundThroughTheirRelatedRecords) {
    const CVaultId bob = Id("BOB000000001");
    const CVaultId c1 = Id("C00000000001"), c2 = Id("C00000000002"), c3 = Id("C00000000003"), c4 = Id("C00000000004"),
                   c5 = Id("C00000000005"), hidden = Id("C00000000006");
    const int32_t r1 = db->AddContact(c1, ACCESS_PUBLIC, "Walrus Trading");
    const int32_t r2 = db->AddContact(c2, ACCESS_PUBLIC, "Plain");
    const int32_t r3 = db->AddContact(c3, ACCESS_PUBLIC, "Plain");
    const int32_t r4 = db->AddContact(c4, ACCESS_PUBLIC, "Plain");
    const int32_t r5 = db->AddContact(c5, ACCESS_PUBLIC, "Plain");
    const int32_t r6 = db->AddContact(hidden, ACCESS_PRIVATE, "Walrus Secret", bob);
    db->AddNote(Id("N00000000001"), c2, "we talked about the WALRUS deal");
    db->AddEmail(Id("E00000000001"), c3, "boss@walrus.example");
    // An activity linked to three contacts through relation records.
    const CVaultId shared = Id("A00000000001");
    db->AddActivity(shared, CBedrockDateTime(2026, 3, 2, 9, 0, 0), 30, 1, 1, 0,
                    {{FLD_ACTIVITY_REGARDING, Text("walrus meeting")}});
    // c1 is linked as well, so it has two reasons to be found and must still turn up when its own
    // record is not searched.
    for (const CVaultId& c : {c1, c4, c5}) db->LinkActivity(c, shared);
    // Another user's private activity, scheduled for a contact.
    db->AddActivity(Id("A00000000002"), CBedrockDateTime(2026, 3, 2, 9, 0, 0), 30, 1, 1, 0,
                    {{FLD_ACTIVITY_REGARDING, Text("walrus secret")},
                     {FLD_ACTIVITY_ACCESS, Number(ACCESS_PRIVATE)},
                     {FLD_ACTIVITY_SCHEDULED_FOR, IdValue(c2)},
                     {FLD_ACTIVITY_USER2, IdValue(bob)}});
    // This text lacks "walrus" on purpose: it must not bring the hidden contact back into the
    // filtered "walrus" search, yet lets "nothing" find it later.
    db->AddNote(Id("N00000000002"), hidden, "nothing here");

    Filtered<CDbfContactTable> contacts(db->Services());
    const uint32_t all = SEARCH_OWN_RECORDS | SEARCH_ACTIVITIES | SEARCH_HISTORY | SEARCH_EMAIL;
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "walrus", all), (std::set<int32_t>{r1, r2, r3, r4, r5, r6}));
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "walrus", SEARCH_HISTORY), (std::set<int32_t>{r2}));
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "walrus", SEARCH_EMAIL), (std::set<int32_t>{r3}));
    // r2 is here through the other user's private activity, since the filter is still off. r6 is
    // absent because its match is in its own record, which this flag does not cover.
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "walrus", SEARCH_ACTIVITIES), (std::set<int32_t>{r1, r2, r4, r5}));
    // For contacts no flags means no source at all; the group test below shows a different rule.
    EXPECT_TRUE(Hits(contacts, DBF_TABLE_CONTACT, "walrus", 0).empty());

    // With the private filter: another user's private contact and private
    // activity are neither searched nor reported.
    contacts.SetPrivateFilter(1);
    // r6 drops out because its one match is in its private name. r2 stays, as its note still
    // matches although the private activity no longer counts.
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "walrus", all), (std::set<int32_t>{r1, r2, r3, r4, r5}));
    // "secret" occurs just in the hidden contact's name and the private activity, so the filter
    // leaves nothing.
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "secret", all), (std::set<int32_t>{}));
    // ... unless it is found through a record of its own that may be shown.
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "nothing", all), (std::set<int32_t>{r6}));

    // Whole words: the note holds "WALRUS" as a word, the address does not.
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "walru", all, 1), (std::set<int32_t>{}));
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "deal", SEARCH_HISTORY, 1), (std::set<int32_t>{r2}));
    // The period before "example" and the end of the address both count as word boundaries.
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "example", SEARCH_EMAIL, 1), (std::set<int32_t>{r3}));
    // The note says "talked", so "talk" is followed by a letter and is no whole word.
    EXPECT_EQ(Hits(contacts, DBF_TABLE_CONTACT, "talk", SEARCH_HISTORY, 1), (std::set<int32_t>{}));
}

TEST_F(TextSearchTest, WholeWordsInsideLargeBinaryValues) {
    const int32_t note = db->AddNote(Id("N00000000001"), ann, "Three walruses, one Seal.");
    CDbfHistoryCursor cursor(db->db->GetDataSlot(DBF_TABLE_HISTORY), db->db->GetIndexSlot(DBF_TABLE_HISTORY),
                             db->db->GetTableSchema(DBF_TABLE_HISTORY), nullptr);
    cursor.Reset();
    // The checks below read the cursor's current record, so the test must stop if the note cannot
    // be reached.
    ASSERT_EQ(cursor.GoToRecord(note, 0), DAL_OK);
    // The two switches are fold case, then whole word, the reverse of CDbfTextMatcher::Prepare.
    // "WALRUS" is found inside "walruses" when folded, but fails as a whole word because "es"
    // follows. "seal" needs folding to match "Seal", whose closing period ends the word.
    EXPECT_EQ(cursor.ContainsSearchText("WALRUS", 6, TRUE, FALSE), 1);
    EXPECT_EQ(cursor.ContainsSearchText("WALRUS", 6, TRUE, TRUE), 0);
    EXPECT_EQ(cursor.ContainsSearchText("seal", 4, TRUE, TRUE), 1);
    EXPECT_EQ(cursor.ContainsSearchText("seal", 4, FALSE, TRUE), 0);
    EXPECT_EQ(cursor.ContainsSearchText("walruses", 8, FALSE, TRUE), 1);
}

TEST_F(TextSearchTest, HitsComeInTheCallersOrderAndCancelStopsTheSearch) {
    // Added as Beta, Alpha, Gamma, so the order by name (a, b, c) differs from the order of adding
    // (b, a, c) and an unsorted result would fail.
    const int32_t b = db->AddContact(Id("C00000000001"), ACCESS_PUBLIC, "Beta walrus");
    const int32_t a = db->AddContact(Id("C00000000002"), ACCESS_PUBLIC, "Alpha walrus");
    const int32_t c = db->AddContact(Id("C00000000003"), ACCESS_PUBLIC, "Gamma walrus");
    CDbfContactTable contacts(db->Services());
    CVaultSortOrder byName;
    byName.Add(FLD_CONTACT_NAME, 1);
    std::vector<int32_t> records;
    ASSERT_EQ(DbfCollectTextHits(contacts, *db->Services(), DBF_TABLE_CONTACT, CString("WALRUS"), byName,
                                 SEARCH_OWN_RECORDS, 0, records),
              DAL_OK);
    EXPECT_EQ(records, (std::vector<int32_t>{a, b, c}));
    // The search ends in the table's list lookup over the hits.
    int count = -1;
    ASSERT_EQ(contacts.Search(CString("walrus"), byName, SEARCH_OWN_RECORDS, 0, &count), DAL_OK);
    int total = -1;
    // GetCount now sees the three hits as the table's list, which ties Search to the later
    // lookups. Starting total at -1 keeps an unwritten result from passing.
    ASSERT_GE(contacts.GetCount(&total, 0), 0);
    EXPECT_EQ(total, 3);
    contacts.Reset();
    // Armed after the searches that have to run to their end. Just the return code is checked;
    // what records holds after a cancel is left open.
    host.CancelAfterSteps(2);
    EXPECT_EQ(DbfCollectTextHits(contacts, *db->Services(), DBF_TABLE_CONTACT, CString("walrus"), byName,
                                 SEARCH_OWN_RECORDS, 0, records),
              DAL_CANCELLED);
}

// One source per group: g1 matches by name, g2 by a public member, g3 by a note, g4 by an
// activity. g5 has just another user's private contact as member, so with the filter on it must
// stay out of every result.
TEST_F(TextSearchTest, GroupsAreFoundThroughMembersNotesAndActivities) {
    const CVaultId g1 = Id("G00000000001"), g2 = Id("G00000000002"), g3 = Id("G00000000003"), g4 = Id("G00000000004"),
                   g5 = Id("G00000000005");
    const CVaultId member = Id("C00000000001"), bob = Id("BOB000000001"), secret = Id("C00000000002");
    const int32_t r1 = db->AddGroup(g1, ACCESS_PUBLIC, "Otters");
    const int32_t r2 = db->AddGroup(g2, ACCESS_PUBLIC, "Plain");
    const int32_t r3 = db->AddGroup(g3, ACCESS_PUBLIC, "Plain");
    const int32_t r4 = db->AddGroup(g4, ACCESS_PUBLIC, "Plain");
    db->AddGroup(g5, ACCESS_PUBLIC, "Plain");
    db->AddContact(member, ACCESS_PUBLIC, "Otter Lee");
    db->Member(member, g2);
    db->AddContact(secret, ACCESS_PRIVATE, "Otter Hidden", bob);
    db->Member(secret, g5);
    // The note has an empty contact id and belongs to the group alone, so g3 cannot be reached by
    // way of a member.
    db->AddNote(Id("N00000000001"), CVaultId(), "otters again", g3);
    db->AddActivity(Id("A00000000001"), CBedrockDateTime(2026, 3, 2, 9, 0, 0), 30, 1, 1, 0,
                    {{FLD_ACTIVITY_REGARDING, Text("otter outing")}, {FLD_ACTIVITY_GROUP, IdValue(g4)}});
    Filtered<CDbfGroupTable> groups(db->Services());
    groups.SetPrivateFilter(1);
    const uint32_t all = SEARCH_OWN_RECORDS | SEARCH_ACTIVITIES | SEARCH_HISTORY;
    EXPECT_EQ(Hits(groups, DBF_TABLE_GROUP, "otter", all), (std::set<int32_t>{r1, r2, r3, r4}));
    // Members are searched under the own-records flag: r2 appears here through "Otter Lee" and is
    // gone with flags 0, where the group's name still counts. A change to the flag tests must keep
    // these two steps apart.
    EXPECT_EQ(Hits(groups, DBF_TABLE_GROUP, "otter", SEARCH_OWN_RECORDS), (std::set<int32_t>{r1, r2}));
    // Flags 0 still search the groups' own records.
    EXPECT_EQ(Hits(groups, DBF_TABLE_GROUP, "otter", 0), (std::set<int32_t>{r1}));
}

}  // namespace
