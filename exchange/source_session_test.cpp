// The data source session with the fixture data sources (source_fixture.cpp)
// on a database of the real driver: selection, start, the read with number
// references turned into ids, the write with ids turned into numbers, both
// in one call, and one group synchronised with the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/exchange_helpers.h"
#include "exchange/source_session.h"
#include "filter_transfer_test_support.h"

namespace {

using exchange_test::AllOfKind;

CVaultIdArray Ids(std::initializer_list<CVaultId> ids) {
    CVaultIdArray out;
    for (const CVaultId& id : ids) out.Add(id);
    return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SourceSessionTest : public exchange_test::TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // The database's own fields: "Spare" takes the id the source's
        // "Region" has, so that the two ids of "Region" differ.
        ASSERT_EQ(db->BeginDefinitionEdit(), 0);
        CDalTableDef* contacts = db->GetTableDef(KIND_CONTACT);
        CDalFieldDef* spare = contacts->AddField("Spare", VAL_CHARACTER, 20, 0);
        CDalFieldDef* region = contacts->AddField("Region", VAL_CHARACTER, 20, 0);
        ASSERT_NE(spare, nullptr);
        ASSERT_NE(region, nullptr);
        spareId = spare->GetId();
        regionId = region->GetId();
        ASSERT_EQ(spareId, 1000);
        CDalListItemArray list;
        list.Add(CDalListItem("East", "the east"));
        ASSERT_EQ(region->SetDropDownList(list, 0), 0);
        ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);
    }
    // The contact whose company is the text; a null id when there is none.
    CVaultId ContactOf(const std::string& company) {
        for (const CVaultId& id : AllOfKind(db.get(), KIND_CONTACT)) {
            CContactRecord record(db.get());
            CString text;
            if (record.Init(id.GetText(), nullptr, nullptr) == 0 && record.GetField(FLD_CONTACT_COMPANY, text) == 0 &&
                std::string(text) == company)
                return id;
        }
        return CVaultId();
    }
    std::string FieldOf(const CVaultId& contact, int32_t field) {
        CContactRecord record(db.get());
        CString text;
        if (record.Init(contact.GetText(), nullptr, nullptr) != 0) return "<none>";
        (void)record.GetField(field, text);
        return std::string(text);
    }
    // The notes/histories of the contact, by text.
    std::vector<std::string> NotesOf(const CVaultId& contact) {
        std::vector<std::string> texts;
        for (const CVaultId& id : AllOfKind(db.get(), KIND_HISTORY)) {
            CHistoryRecord note(db.get());
            CVaultId linked;
            if (note.Init(id.GetText(), nullptr, nullptr) != 0 || note.GetField(FLD_HIST_CONTACT, linked) != 0)
                continue;
            CString text;
            (void)note.GetField(FLD_HIST_TEXT, text);
            CVaultId group;
            (void)note.GetField(FLD_HIST_GROUP, group);
            if (linked == contact) texts.push_back(std::string(text) + (group.IsNull() ? "" : " (in a group)"));
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    static std::string Number(const CVaultId& id) { return "i:" + std::to_string(static_cast<int32_t>(id.HashKey())); }

    int32_t spareId = 0;
    int32_t regionId = 0;
};

// Only data sources count: the second of them is found past an import filter.
TEST_F(SourceSessionTest, SelectionCountsDataSourcesAndReadsTheirCapabilities) {
    Put("text", "a_text");
    Put("source_plain", "b_plain");
    Put("text", "c_text");
    Put("source_numbers", "d_numbers");
    CSourceSession session(db.get());
    EXPECT_EQ(session.CountFilters(), 2);
    EXPECT_EQ(session.Close(), 1);  // never started
    ASSERT_EQ(session.SelectSource(1), 1);
    EXPECT_EQ(session.IsStarted(), 0);
    EXPECT_EQ(session.IsTranslatingReferences(), 1);
    const struct {
        const char* what;
        int got, want;
    } caps[] = {
        {"86", session.HasSrcOpt86(), 1},
        {"87", session.HasSrcOpt87(), 1},
        {"87 value", session.GetSrcOpt87Value(), 7},
        {"91", session.HasSrcOpt91(), 0},
        {"92", session.HasSrcOpt92(), 0},
        {"restriction 0", session.AllowsRestriction0(), 0},  // TAG_SRCOPT_125 5: bits 0 and 2
        {"restriction 1", session.AllowsRestriction1(), 1},
        {"restriction 2", session.AllowsRestriction2(), 0},
    };
    for (const auto& c : caps) EXPECT_EQ(c.got, c.want) << c.what;
    // A selected source is not started: it reads nothing.
    EXPECT_EQ(session.ReadFromSource(), 0);
    std::vector<std::string> log = Logged();
    EXPECT_TRUE(Has(log, "source_numbers describe"));
    EXPECT_FALSE(Has(log, "source_numbers start"));
    EXPECT_FALSE(Has(log, "source_numbers read"));

    ASSERT_EQ(session.SelectSource(0), 1);
    EXPECT_EQ(session.IsTranslatingReferences(), 0);
    EXPECT_EQ(session.SelectSource(2), 0);
    EXPECT_EQ(session.Close(), 1);
}

TEST_F(SourceSessionTest, StartingCollectsTheSourcesDefinitions) {
    Put("source_plain", "a_plain");
    Put("source_refuse", "b_refuse");
    CSourceSession session(db.get());
    ASSERT_EQ(session.Start(0), 1);
    EXPECT_EQ(session.IsStarted(), 1);
    EXPECT_EQ(session.IsSourceReady(), 1);
    EXPECT_TRUE(session.GetDefinitions().IsComplete());
    CVaultFieldList ids;
    session.GetSourceFieldIds(ids);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{25, 26, 1000}));
    CString name;
    EXPECT_EQ(session.GetSourceFieldName(1000, name), 1);
    EXPECT_EQ(std::string(name), "Region");
    // The source's fields as this database's: "Region" by name.
    CVaultFieldList mapped;
    session.GetMappedFieldIds(KIND_CONTACT, mapped);
    EXPECT_EQ(std::vector<int32_t>(mapped.begin(), mapped.end()), (std::vector<int32_t>{25, 26, regionId}));
    session.GetMappedFieldIds(KIND_GROUP, mapped);
    EXPECT_TRUE(mapped.IsEmpty());

    // A source that refuses to start is given back at once.
    EXPECT_EQ(session.Start(1), 0);
    EXPECT_EQ(session.IsStarted(), 0);
    EXPECT_EQ(session.IsSourceReady(), 0);
    session.GetSourceFieldIds(ids);
    EXPECT_TRUE(ids.IsEmpty());
    std::vector<std::string> log = Logged();
    EXPECT_TRUE(Has(log, "a_plain stop") || Has(log, "source_plain stop"));
    EXPECT_TRUE(Has(log, "source_refuse start"));
    EXPECT_FALSE(Has(log, "source_refuse stop"));

    CSourceSession without;
    EXPECT_EQ(without.Start(0), 0);
}

// The fixture's records through both kinds of source: a source that names
// its records by numbers has them made ids, the same number the same id
// each time, so both notes of contact 1234 link its contact.
class SourceReadTest : public SourceSessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SourceReadTest, ReadingTurnsTheSourcesNumbersIntoIds) {
    const std::string module = GetParam();
    Put(module);
    CSourceSession session(db.get());
    const uint32_t value = 77;
    session.SetSourceValues(&value, nullptr);
    ASSERT_EQ(session.Start(0), 1);
    host.calls.clear();
    ASSERT_EQ(session.ReadFromSource(), 1);

    const CVaultId acme = ContactOf("Acme");
    const CVaultId bolt = ContactOf("Bolt");
    ASSERT_FALSE(acme.IsNull());
    ASSERT_FALSE(bolt.IsNull());
    EXPECT_EQ(FieldOf(acme, regionId), "North");  // the source's 1000 is this database's "Region"
    EXPECT_EQ(FieldOf(acme, spareId), "");
    EXPECT_EQ(NotesOf(acme), (std::vector<std::string>{"first call", "second call"}));
    if (module == "source_numbers") {
        // A new number's id: the number's own id's first six characters.
        CVaultId asNumber;
        asNumber.SetNumber(1234);
        EXPECT_EQ(std::string(acme.GetText(), 6), std::string(asNumber.GetText(), 6));
    } else {
        EXPECT_EQ(std::string(acme.GetText()), "SRC000001234");  // an id comes as it is
    }

    std::vector<std::string> log = Logged();
    EXPECT_TRUE(Has(log, module + " value1 1 77"));
    EXPECT_TRUE(Has(log, module + " current 1 " + std::to_string(acme.HashKey())));
    EXPECT_TRUE(Has(log, module + " current 1 " + std::to_string(bolt.HashKey())));
    EXPECT_FALSE(Has(log, module + " new 0"));
    // The top-level progress items move the "Merging" progress.
    EXPECT_TRUE(std::any_of(host.calls.begin(), host.calls.end(),
                            [](const std::string& call) { return call.rfind("step 50 'Merging'", 0) == 0; }));

    // A second read finds the same records again through the same numbers.
    ASSERT_EQ(session.ReadFromSource(), 1);
    EXPECT_EQ(AllOfKind(db.get(), KIND_CONTACT).size(), 3u);  // the two and the user's own
    EXPECT_EQ(ContactOf("Acme"), acme);
    EXPECT_EQ(NotesOf(acme).size(), 2u);
    EXPECT_EQ(session.Close(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceReadTest, ::testing::Values("source_numbers", "source_plain"));

// The database's contacts to the source: ids become numbers for a source
// that names records by numbers, the fields go out under the source's ids,
// and the descriptions and lists go first when asked for.
TEST_F(SourceSessionTest, WritingTurnsIdsIntoTheSourcesNumbers) {
    const CVaultId acme = Contact("Acme");
    Edit(acme, regionId, "South");
    Edit(acme, spareId, "Wrong");
    CHistoryRecord note(db.get());
    ASSERT_EQ(note.Edit(), 0);
    ASSERT_EQ(note.SetField(FLD_HIST_CONTACT, acme), 0);
    ASSERT_EQ(note.SetField(FLD_HIST_TYPE, 100), 0);
    ASSERT_EQ(note.SetField(FLD_HIST_TEXT, "a note"), 0);
    ASSERT_EQ(note.EndEdit(TRUE), 0);
    Put("source_numbers", "a_numbers");
    Put("source_plain", "b_plain");
    Put("source_no_sink", "c_no_sink");

    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        CSourceSession session(db.get());
        ASSERT_EQ(session.Start(n), 1);
        session.SetSendOptionA(5);  // notes/histories go, up to five a contact
        session.EnableFieldDescription1();
        session.EnableDropDownDescription();
        CContactList list(db.get(), FALSE, TRUE, 1, 1, 100);
        ASSERT_GE(list.SelectIds(Ids({acme})), 0);
        ASSERT_EQ(session.WriteToSource(list), 1);
        const std::vector<std::string> lines = Recorded();
        const std::string acmeRef = n == 0 ? Number(acme) : std::string("t:") + acme.GetText();
        // The description of "Region" under the source's id, then its list.
        const std::vector<std::string> described = {"begin 9", "item 10007 i:1", "item 10006 i:1000",
                                                    "item 10008 t:Region", "item 10011 t:"};
        EXPECT_NE(std::search(lines.begin(), lines.end(), described.begin(), described.end()), lines.end());
        const std::vector<std::string> listed = {"begin 10",          "item 10007 i:1",        "item 10006 i:1000",
                                                 "item 10077 t:East", "item 10078 t:the east", "end"};
        EXPECT_NE(std::search(lines.begin(), lines.end(), listed.begin(), listed.end()), lines.end());
        EXPECT_TRUE(Has(lines, "item 1 " + acmeRef));
        EXPECT_TRUE(Has(lines, "item 1000 t:South"));
        EXPECT_FALSE(Has(lines, "item 1000 t:Wrong"));
        EXPECT_TRUE(Has(lines, "begin 2"));
        EXPECT_TRUE(Has(lines, "item 29 " + acmeRef));
        // The note's empty group link: 0 for a source of numbers, which reads back as no link.
        EXPECT_TRUE(Has(lines, n == 0 ? std::string("item 30 i:0") : "item 30 t:" + std::string(CVaultId::s_pszNull)));
        EXPECT_TRUE(Has(Logged(), std::string(n == 0 ? "source_numbers" : "source_plain") + " end-write"));
    }

    // The contacts written lie within the limits; a null limit leaves that end open.
    const uint32_t earlier = Now() - 1000, later = Now() + 1000;
    const struct {
        const uint32_t* lower;
        const uint32_t* upper;
        bool sent;
    } limits[] = {
        {&later, nullptr, false},
        {nullptr, &earlier, false},
        {nullptr, &later, true},
        {&earlier, &later, true},
    };
    CContactList list(db.get(), FALSE, TRUE, 1, 1, 100);
    ASSERT_GE(list.SelectIds(Ids({acme})), 0);
    for (const auto& c : limits) {
        SCOPED_TRACE(std::to_string(c.lower ? *c.lower : 0) + " " + std::to_string(c.upper ? *c.upper : 0));
        CSourceSession limited(db.get());
        ASSERT_EQ(limited.Start(0), 1);
        limited.SetSendLimits(c.lower, c.upper);
        ASSERT_EQ(limited.WriteToSource(list), 1);
        EXPECT_EQ(Has(Recorded(), "item 1 " + Number(acme)), c.sent);
    }

    // A source that gives no sink is written nothing.
    CSourceSession refused(db.get());
    ASSERT_EQ(refused.Start(2), 1);
    EXPECT_EQ(refused.WriteToSource(list), 0);
    EXPECT_TRUE(Recorded().empty());
    const std::vector<std::string> log = Logged();
    EXPECT_TRUE(Has(log, "source_no_sink begin-write"));
    EXPECT_FALSE(Has(log, "source_no_sink end-write"));
}

// Read and write in one call; a read that fails is followed by no write.
TEST_F(SourceSessionTest, RunTransfersWritesOnlyAfterAGoodRead) {
    Put("source_fail_read", "a_fail");
    Put("source_numbers", "b_numbers");
    const struct {
        int source;
        bool start;
        int flags;
        int answer;
        bool read, written;
    } cases[] = {
        {0, true, SOURCE_READ | SOURCE_WRITE, 0, true, false},
        {0, true, SOURCE_WRITE, 1, false, true},
        {1, true, SOURCE_READ | SOURCE_WRITE, 1, true, true},
        {1, false, SOURCE_READ | SOURCE_WRITE, 0, false, false},  // selected, never started
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source * 100 + c.flags + (c.start ? 10 : 0));
        CSourceSession session(db.get());
        ASSERT_EQ(c.start ? session.Start(c.source) : session.SelectSource(c.source), 1);
        CContactList list(db.get(), FALSE, TRUE, 1, 1, 100);
        EXPECT_EQ(session.RunTransfers(&list, c.flags), c.answer);
        const std::vector<std::string> log = Logged();
        const std::string id = c.source == 0 ? "source_fail_read" : "source_numbers";
        EXPECT_EQ(Has(log, id + " read"), c.read);
        EXPECT_EQ(Has(log, id + " begin-write"), c.written);
        (void)Recorded();
    }
}

// One group with the source: every contact read joins it, and a write sends
// only its members.
TEST_F(SourceSessionTest, SyncGroupAddsTheContactsReadAndWritesTheMembers) {
    Put("source_numbers");
    CGroupRecord group(db.get());
    ASSERT_EQ(group.Edit(), 0);
    ASSERT_EQ(group.SetField(FLD_GROUP_NAME, "Sources"), 0);
    ASSERT_EQ(group.EndEdit(TRUE), 0);
    const CVaultId groupId = group.GetRecordIdValue();
    const CVaultId outside = Contact("Outside");

    CSourceSession session(db.get());
    ASSERT_EQ(session.Start(0), 1);
    EXPECT_EQ(session.SyncGroup(CVaultId::s_pszNull, SOURCE_READ), 0);
    EXPECT_FALSE(Has(Logged(), "source_numbers read"));

    ASSERT_EQ(session.SyncGroup(groupId.GetText(), SOURCE_READ), 1);
    CVaultIdMap members;
    CollectGroupContactIds(db.get(), groupId, members);
    EXPECT_EQ(members.GetCount(), 2);
    EXPECT_TRUE(members.Contains(ContactOf("Acme")));
    EXPECT_TRUE(members.Contains(ContactOf("Bolt")));
    EXPECT_FALSE(members.Contains(outside));
    (void)Logged();

    ASSERT_EQ(session.SyncGroup(groupId.GetText(), SOURCE_WRITE), 1);
    const std::vector<std::string> lines = Recorded();
    EXPECT_TRUE(Has(lines, "item 25 t:Acme"));
    EXPECT_TRUE(Has(lines, "item 25 t:Bolt"));
    EXPECT_FALSE(Has(lines, "item 25 t:Outside"));
    EXPECT_FALSE(Has(Logged(), "source_numbers read"));
}

}  // namespace
