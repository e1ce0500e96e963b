// Exporting to the recording fixture export filters from databases of the
// real driver.
#include "exchange/filter_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/filter_import.h"
#include "filter_transfer_test_support.h"
#include "strata/strata.h"

namespace exchange_test {
namespace {

// Positions count here: callers pass 0 and repeated ids, and the tests expect each entry to take a
// column number of its own.
CVaultFieldList List(std::initializer_list<int32_t> ids) {
    CVaultFieldList list;
    for (int32_t id : ids) list.Add(id);
    return list;
}

// Matches a whole recorded line, not a part of one, so "item 0 1 t:Acme" is not found in "item 0 1
// t:Acme Ltd".
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ExportTest : public TransferTest {
protected:
    // A note of the contact on a day of 2020, 2021, ...
    void Note(const CVaultId& contact, const char* text, int year) {
        // An ASSERT leaves only this helper, not the calling test. After a failed step the test
        // runs on without the note, so look at the first failure reported.
        CHistoryRecord note(db.get());
        ASSERT_EQ(note.Edit(), 0);
        ASSERT_EQ(note.SetField25(HIST_NOTE), 0);
        ASSERT_EQ(note.AssignText(text), 0);
        CBedrockDateTime when;
        // Month and day are fixed, so the year alone decides which of a contact's notes is newer.
        when.SetDate(year, 3, 1);
        ASSERT_EQ(note.SetDateTime(when), 0);
        ASSERT_EQ(note.SetContactId(contact), 0);
        ASSERT_EQ(note.EndEdit(TRUE), 0);
    }
    // The index of the filter of the module in the list of export filters.
    int IndexOf(const char* name) {
        // Asks a selector of its own, so the caller's exporter keeps its selection. The index is
        // then used on other exporters, which relies on them listing the same modules in the same
        // order.
        CFilterExport selector(db.get());
        for (int n = 0; n < selector.CountFilters(); ++n) {
            CString filterName;
            if (selector.GetFilterName(filterName, n) && filterName == CString(name)) return n;
        }
        // ASSERT macros need a void function, so this records a failure and hands back -1 for the
        // caller to go on with.
        ADD_FAILURE() << name;
        return -1;
    }
    // With display FALSE this gives the field's plain text, with TRUE the text meant for showing.
    // The result is copied into a std::string before the local CString goes away.
    std::string FieldText(const CVaultId& id, int32_t field, BOOL display) {
        CContactRecord contact(db.get());
        EXPECT_EQ(contact.Init(id.GetText(), nullptr, nullptr), 0);
        CString text;
        EXPECT_EQ(contact.GetField(field, text, display), 0);
        return static_cast<const char*>(text);
    }
    // The lines one column description leaves in the record file. For column 2 with length 0 they
    // are "begin 9", "item 10005 0 i:2", the name under 10008, "item 10010 0 i:0" and "end".
    std::vector<std::string> ColumnGroup(int column, const CString& name, int length) {
        return {"begin 9", "item 10005 0 i:" + std::to_string(column), "item 10008 0 t:" + std::string(name),
                "item 10010 0 i:" + std::to_string(length), "end"};
    }
};

// Eight entries are asked for, and those at positions 1, 4 and 7 (0, 20000 and 20002) get no
// column description. Each record still carries an empty text there, so an item's tag always
// equals its position in the field list.
TEST_F(ExportTest, ColumnsThenOnePositionalRecordEachWithTheRecordsNotesInNotesColumns) {
    Put("recording");
    const CVaultId acme = Contact("Acme", "Ann");
    const CVaultId beta = Contact("Beta", "Bob");
    // The notes are stored oldest first, so the newest-first order expected below can't come from
    // the order of insertion. There are three notes for two notes columns, which leaves "oldest"
    // out.
    for (const auto& [text, year] : {std::pair{"oldest", 2020}, std::pair{"middle", 2021}, std::pair{"newest", 2022}})
        Note(acme, text, year);
    CContactList list(db.get(), 0, 1, 1, 1, 100);
    CVaultIdArray ids;
    // Beta is added first on purpose: Acme can then lead the output only through the list's own
    // sorting.
    ids.Add(beta);
    ids.Add(acme);
    ASSERT_GE(list.SelectIds(ids), 0);

    CFilterExport exporter(db.get());
    EXPECT_EQ(exporter.ExportRecords(&list, nullptr), 0);  // no filter selected yet
    const std::string out = File("out.rec");
    ASSERT_TRUE(exporter.OpenOutput(out.c_str(), 0));
    const CVaultFieldList fields =
        List({FLD_CONTACT_COMPANY, 0, FLD_NOTES_COLUMN, FLD_CONTACT_NAME, 20000, FLD_NOTES_COLUMN, FLD_ACCESS, 20002});
    (void)Recorded();
    // The record file and the host's calls are both emptied after opening. Otherwise the "open"
    // line would stand before "columns 0 8" in the comparison.
    host.calls.clear();
    ASSERT_EQ(exporter.ExportRecords(&list, &fields), 1);

    const CDalTableDef* table = db->GetTableDef(KIND_CONTACT);
    std::vector<std::string> expected = {"columns 0 8"};
    for (const auto& [column, field] :
         {std::pair<int, int32_t>{0, FLD_CONTACT_COMPANY}, std::pair<int, int32_t>{2, FLD_NOTES_COLUMN},
          std::pair<int, int32_t>{3, FLD_CONTACT_NAME}, std::pair<int, int32_t>{5, FLD_NOTES_COLUMN},
          std::pair<int, int32_t>{6, FLD_ACCESS}}) {
        // A notes column has no table field behind it, so its name comes from the history type and
        // its length is 0. The others take name and length from the table definition.
        const std::vector<std::string> group =
            field == FLD_NOTES_COLUMN
                ? ColumnGroup(column, CDalText::GetHistoryTypeText(HIST_NOTE), 0)
                : ColumnGroup(column, table->GetFieldName(field), table->GetFieldDef(field)->GetLength());
        expected.insert(expected.end(), group.begin(), group.end());
    }
    // Company order: Acme before Beta; the newest notes first.
    for (const auto& [id, company, name, first, second] :
         {std::tuple{acme, "Acme", "Ann", "newest", "middle"}, std::tuple{beta, "Beta", "Bob", "", ""}}) {
        // Flag 1 marks positional items. The first notes column takes the newest note and the
        // second the next one; Beta has no notes and gets empty texts in both.
        const std::vector<std::string> record = {"begin 0",
                                                 std::string("item 0 1 t:") + company,
                                                 "item 1 1 t:",
                                                 std::string("item 2 1 t:") + first,
                                                 std::string("item 3 1 t:") + name,
                                                 "item 4 1 t:",
                                                 std::string("item 5 1 t:") + second,
                                                 "item 6 1 t:" + FieldText(id, FLD_ACCESS, FALSE),
                                                 "item 7 1 t:",
                                                 "end"};
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(Recorded(), expected);
    // The loop would pass on an empty call list, so this flag also proves that the host was called
    // at all.
    bool titled = false;
    for (const std::string& call : host.calls) {
        titled = titled || call.find("Exporting Contacts") != std::string::npos;
        EXPECT_NE(call.find("(off)"), std::string::npos) << call;
    }
    EXPECT_TRUE(titled);
}

TEST_F(ExportTest, ValuesGoAsTheirItemsOrAsDisplayTextsWhenTheFilterAsks) {
    Put("recording");
    Put("recording_text");
    const CVaultId acme = Contact("Acme", "Ann");
    CContactList list(db.get(), 0, 1, 1, 1, 100);
    CVaultIdArray ids;
    ids.Add(acme);
    ASSERT_GE(list.SelectIds(ids), 0);
    const CVaultFieldList fields = List({FLD_CONTACT_COMPANY, FLD_CTIME});
    CContactRecord record(db.get());
    ASSERT_EQ(record.Init(acme.GetText(), nullptr, nullptr), 0);
    // Read as a number because the fixture prints a stamp as an unsigned 32-bit value; the cast
    // below brings the expected text to the same form.
    long created = 0;
    ASSERT_EQ(record.GetField(FLD_CTIME, created), 0);

    struct Case {
        const char* filter;
        std::string created;
    };
    // The same field is expected as a stamp item by the first filter and as its display text by
    // the second, both at position 1.
    for (const Case& c : {Case{"Recording", "s:" + std::to_string(static_cast<uint32_t>(created))},
                          Case{"Recording Text", "t:" + FieldText(acme, FLD_CTIME, TRUE)}}) {
        SCOPED_TRACE(c.filter);
        CFilterExport exporter(db.get());
        ASSERT_TRUE(exporter.OpenOutput(File("out").c_str(), IndexOf(c.filter)));
        (void)Recorded();
        ASSERT_EQ(exporter.ExportRecords(&list, &fields), 1);
        const auto lines = Recorded();
        EXPECT_TRUE(Contains(lines, "item 0 1 t:Acme"));
        EXPECT_TRUE(Contains(lines, "item 1 1 " + c.created));
    }
}

// Recorded() hands out only the lines written since its last call, so each comparison here sees
// just the step before it.
TEST_F(ExportTest, OptionsAndOutputsSelectTheFilterByIndexOrByItsOneExtension) {
    Put("recording");
    Put("recording_text");
    Put("recording_stream");
    const int recording = IndexOf("Recording");
    const int text = IndexOf("Recording Text");
    const int stream = IndexOf("Recording Stream");
    CFilterExport exporter(db.get());
    // The options item, the filter's own answer, neither.
    EXPECT_TRUE(exporter.HasOptions(recording));
    EXPECT_TRUE(exporter.HasOptions(text));
    // WantsText and WantsStream take no index; they answer for the filter that the preceding
    // HasOptions call selected, so these lines must keep their order.
    EXPECT_TRUE(exporter.WantsText());
    EXPECT_FALSE(exporter.HasOptions(stream));
    EXPECT_TRUE(exporter.WantsStream());
    // Only three modules are present, so index 9 is out of range and must simply be answered with
    // 0.
    EXPECT_FALSE(exporter.HasOptions(9));
    EXPECT_EQ(exporter.ShowOptions(9), 0);
    (void)Recorded();
    // 7 is the fixture's own return value, which shows that the filter's answer is passed through
    // unchanged.
    EXPECT_EQ(exporter.ShowOptions(recording), 7);
    EXPECT_EQ(Recorded(), std::vector<std::string>{"options"});

    const std::string refused = File("refuse.rec");
    // The fixture refuses a path containing "refuse", but records the call before it decides, so
    // the "open" line is still there.
    EXPECT_FALSE(exporter.OpenOutput(refused.c_str(), recording));
    EXPECT_EQ(Recorded(), std::vector<std::string>{"open " + refused});
    for (const auto& [name, opens] :
         {std::pair{"out.rec", true}, std::pair{"OUT.RTX", true}, std::pair{"out.none", false}}) {
        const std::string path = File(name);
        EXPECT_EQ(exporter.OpenOutputByExtension(path.c_str()) != 0, opens) << name;
        // When no extension matches, no filter is asked to open anything and nothing is recorded.
        EXPECT_EQ(Recorded(), opens ? std::vector<std::string>{"open " + path} : std::vector<std::string>{}) << name;
    }
    exporter.ReleaseFilter();
    EXPECT_FALSE(exporter.HasFilter());
    EXPECT_EQ(exporter.ExportRecords(nullptr, nullptr), 0);

    // A second module with the same extension makes it pick none.
    UnloadFilterList();
    // The folder is set again after the unload so that the list is built anew and includes the
    // copy put next.
    SetFilterFolder(Folder().c_str());
    Put("recording", "recording_copy");
    CFilterExport second(db.get());
    EXPECT_FALSE(second.OpenOutputByExtension(File("out.rec").c_str()));
    // The stream module's extension is still unique, so the refusal above comes from the ambiguity
    // and not from the reloaded list.
    EXPECT_TRUE(second.OpenOutputByExtension(File("out.rst").c_str()));
}

TEST_F(ExportTest, WithoutAListEveryContactGoesAndACancelEndsAfterTheCurrentRecord) {
    Put("recording");
    for (const char* company : {"A1", "A2", "A3", "A4"}) (void)Contact(company);
    // Counted from the database instead of assuming four, so contacts that were there before are
    // included.
    const int contacts = static_cast<int>(AllOfKind(db.get(), KIND_CONTACT).size());
    CFilterExport exporter(db.get());
    ASSERT_TRUE(exporter.OpenOutput(File("out.rec").c_str(), 0));
    (void)Recorded();
    ASSERT_EQ(exporter.ExportRecords(nullptr, nullptr), 1);
    const auto all = Recorded();
    EXPECT_EQ(std::count(all.begin(), all.end(), "begin 0"), contacts);

    host.cancelAtStep = 3;
    // A cancelled export still answers 1, so the return value doesn't tell it from a complete one.
    ASSERT_EQ(exporter.ExportRecords(nullptr, nullptr), 1);
    const auto cancelled = Recorded();
    const auto records = std::count(cancelled.begin(), cancelled.end(), "begin 0");
    // Cancelled at the third record's step: that record still goes.
    EXPECT_EQ(records, 3);
    // With three contacts or fewer, three records would prove nothing about the cancel.
    EXPECT_GT(contacts, 3);
    // Each group begun, whether column or record, must be closed even after a cancel: with three
    // records and n columns there are 3 + n "end" lines.
    EXPECT_EQ(std::count(cancelled.begin(), cancelled.end(), "end"),
              records + std::count(cancelled.begin(), cancelled.end(), "begin 9"));
}

TEST_F(ExportTest, GroupsGoWithTheirOwnTitle) {
    Put("recording");
    CGroupRecord group(db.get());
    ASSERT_EQ(group.Edit(), 0);
    ASSERT_EQ(group.SetField(FLD_GROUP_NAME, "Team"), 0);
    ASSERT_EQ(group.EndEdit(TRUE), 0);
    CGroupList groups(db.get(), 0, 1, 1, 1, 100);
    // The list is filled only after the group has been saved, so that "Team" is in it.
    ASSERT_GE(groups.Refresh(), 0);
    CFilterExport exporter(db.get());
    ASSERT_TRUE(exporter.OpenOutput(File("out.rec").c_str(), 0));
    (void)Recorded();
    host.calls.clear();
    const CVaultFieldList fields = List({FLD_GROUP_NAME});
    ASSERT_EQ(exporter.ExportRecords(&groups, &fields), 1);
    EXPECT_TRUE(Contains(Recorded(), "item 0 1 t:Team"));
    bool titled = false;
    // The title follows the kind of list handed over: a contact list gives "Exporting Contacts"
    // instead.
    for (const std::string& call : host.calls) titled = titled || call.find("Exporting Groups") != std::string::npos;
    EXPECT_TRUE(titled);
}

TEST_F(ExportTest, AFilterThatAsksForTheStreamGetsRecordGroupsWithTheirNotes) {
    Put("recording");
    Put("recording_stream");
    const CVaultId acme = Contact("Acme", "Ann");
    Note(acme, "streamed note", 2022);
    CContactList list(db.get(), 0, 1, 1, 1, 100);
    CVaultIdArray ids;
    ids.Add(acme);
    ASSERT_GE(list.SelectIds(ids), 0);

    CFilterExport exporter(db.get());
    ASSERT_TRUE(exporter.OpenOutput(File("out.rst").c_str(), IndexOf("Recording Stream")));
    (void)Recorded();
    // The filter's wish decides the form: this one asked for the stream, so no field list is
    // needed.
    ASSERT_EQ(exporter.ExportRecordsOrStream(&list, nullptr), 1);
    const auto lines = Recorded();
    EXPECT_FALSE(Contains(lines, "columns 0 0"));
    EXPECT_EQ(lines.front(), "begin 1");  // the contact's group
    // In the stream the tag is a field number and the flag is 0, whereas the positional form below
    // gives the same company as tag 0 with flag 1.
    EXPECT_TRUE(Contains(lines, "item 25 0 t:Acme"));
    EXPECT_TRUE(Contains(lines, "item 1 0 t:" + std::string(acme.GetText())));
    EXPECT_TRUE(Contains(lines, "begin 3"));  // its note, as table code 3
    EXPECT_TRUE(Contains(lines, "item 26 0 t:streamed note"));

    // Without a list every contact goes.
    ASSERT_EQ(exporter.ExportRecordsOrStream(nullptr, nullptr), 1);
    const auto all = Recorded();
    // Notes open their groups with "begin 3", so "begin 1" counts contacts alone.
    EXPECT_EQ(std::count(all.begin(), all.end(), "begin 1"),
              static_cast<long>(AllOfKind(db.get(), KIND_CONTACT).size()));

    // A filter that did not ask gets the columns.
    CFilterExport columns(db.get());
    ASSERT_TRUE(columns.OpenOutput(File("out.rec").c_str(), IndexOf("Recording")));
    const CVaultFieldList fields = List({FLD_CONTACT_COMPANY});
    (void)Recorded();
    ASSERT_EQ(columns.ExportRecordsOrStream(&list, &fields), 1);
    const auto positional = Recorded();
    // Fatal on purpose, since front() on an empty vector is undefined.
    ASSERT_FALSE(positional.empty());
    EXPECT_EQ(positional.front(), "columns 0 1");
    EXPECT_TRUE(Contains(positional, "item 0 1 t:Acme"));
}

}  // namespace
}  // namespace exchange_test
