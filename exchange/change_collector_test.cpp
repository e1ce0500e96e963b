// The change collector's folding of log entries, on hand-made entries and on
// the real driver's transaction log; the sendable-record test.
#include "exchange/change_collector.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exchange_db_test_support.h"

namespace {

using exchange_test::ExchangeDbTest;

CVaultId Id(const char* key) {
    CVaultId id;
    id.SetKey(key);
    return id;
}

// Entry and Link name these as default arguments, so both must stay above the helpers.
const CVaultId kRecord = Id("RECORD000001");
const CVaultId kOther = Id("OTHERLINK001");

// The log code is the table code times ten plus the operation, so table 4 with operation 2 is code
// 42. This form carries no second id and no date.
CVaultLogEntry Entry(int table, int operation, uint32_t stamp, const CVaultId& id = kRecord) {
    CVaultLogEntry entry;
    entry.SetCode1(table * 10 + operation, CBedrockTime(stamp), &id);
    return entry;
}
// A field change of kRecord. The table defaults to 1, the code the contact tests use, and another
// one makes the same id a different record to the collector.
CVaultLogEntry Field(uint32_t stamp, int32_t field, int table = 1) {
    CVaultLogEntry entry;
    entry.SetCodeId(table * 10 + DAL_LOG_FIELD_CHANGED, CBedrockTime(stamp), &kRecord, field);
    return entry;
}
// Codes from 60 on belong to table 6, the relations. kRecord is the record whose links are folded,
// and linked is the id the change is stored under.
CVaultLogEntry Link(int operation, uint32_t stamp, const CVaultId& linked = kOther) {
    CVaultLogEntry entry;
    entry.SetCode2(60 + operation, CBedrockTime(stamp), &kRecord, &linked);
    return entry;
}

// A field that is not held fails the test here but does not stop it, and 0 comes back. The field
// id is printed, since callers check several fields.
uint32_t FieldStamp(const CChangeCollector& c, int32_t field) {
    uint32_t stamp = 0;
    EXPECT_TRUE(c.GetFieldStamps().Lookup(field, stamp)) << field;
    return stamp;
}
CIdLinkChange LinkOf(const CChangeCollector& c, const CVaultId& id = kOther) {
    CIdLinkChange change;
    EXPECT_TRUE(c.GetLinks().Lookup(id, change));
    return change;
}

// Field 26 arrives with stamp 5 and then 3. The second is earlier, so 5 stays, and field 25, which
// was not touched, is not reported.
TEST(ChangeCollectorTest, AFieldKeepsItsLatestStampAndTheFirstOfEqualOnes) {
    CChangeCollector c;
    EXPECT_EQ(c.GetState(), 0);
    EXPECT_EQ(c.AddEntry(Field(5, 26)), 1);
    EXPECT_EQ(c.AddEntry(Field(3, 26)), 1);
    EXPECT_EQ(FieldStamp(c, 26), 5u);
    EXPECT_EQ(c.HasFieldChange(26), 1);
    EXPECT_EQ(c.HasFieldChange(25), 0);
    EXPECT_EQ(c.GetState(), 1);
    EXPECT_EQ(c.GetTableCode(), 1);
    EXPECT_EQ(c.GetId(), kRecord);

    // Equal stamps: the first stays (the link's switch shows which one).
    CChangeCollector links;
    (void)links.AddEntry(Link(DAL_LOG_UNLINKED, 9));
    (void)links.AddEntry(Link(DAL_LOG_LINKED, 9));
    // With both stamps at 9 the later arrival is ignored. Its added value would have been 1, so
    // the 0 proves that the unlink stayed.
    EXPECT_EQ(LinkOf(links), (CIdLinkChange{9, 0}));
}

// Runs each pair of link changes through a fresh collector. Stamps decide before order of arrival
// does, and the order counts only for a tie.
TEST(ChangeCollectorTest, ALinksLatestChangeDecides) {
    struct Case {
        int firstOp;
        uint32_t first;
        int secondOp;
        uint32_t second;
        CIdLinkChange expected;
    };
    // In the first and last rows the second change is later and wins. In the second row the stamps
    // tie, and in the third the link is older, so the unlink at 9 stays in both.
    const Case cases[] = {
        {DAL_LOG_LINKED, 7, DAL_LOG_UNLINKED, 9, {9, 0}},
        {DAL_LOG_UNLINKED, 9, DAL_LOG_LINKED, 9, {9, 0}},
        {DAL_LOG_UNLINKED, 9, DAL_LOG_LINKED, 7, {9, 0}},
        {DAL_LOG_UNLINKED, 7, DAL_LOG_LINKED, 9, {9, 1}},
    };
    for (const Case& k : cases) {
        CChangeCollector c;
        (void)c.AddEntry(Link(k.firstOp, k.first));
        (void)c.AddEntry(Link(k.secondOp, k.second));
        EXPECT_EQ(LinkOf(c), k.expected) << k.first << " " << k.second;
    }
}

// Pins down the comparison in IsDeleted and IsDropped, which only a strictly later change of the
// record itself can turn back to 0.
TEST(ChangeCollectorTest, DeletedUnlessARecordChangeIsLater) {
    struct Case {
        std::vector<CVaultLogEntry> entries;
        int deleted;
    };
    // The change at 12 outlives the deletion at 10, but a change at 10 does not. In the third row
    // the later entry is a field change, which leaves the deletion in force.
    const Case cases[] = {
        {{Entry(1, DAL_LOG_DELETED, 10), Entry(1, DAL_LOG_CHANGED, 12)}, 0},
        {{Entry(1, DAL_LOG_DELETED, 10), Entry(1, DAL_LOG_CHANGED, 10)}, 1},
        {{Entry(1, DAL_LOG_DELETED, 10), Field(12, 26)}, 1},
        {{Entry(1, DAL_LOG_CHANGED, 12)}, 0},
        {{Entry(1, DAL_LOG_CHANGED, 8), Entry(1, DAL_LOG_DELETED, 10)}, 1},
    };
    int row = 0;
    for (const Case& k : cases) {
        CChangeCollector c;
        for (const CVaultLogEntry& e : k.entries) (void)c.AddEntry(e);
        EXPECT_EQ(c.IsDeleted(), k.deleted) << row;
        EXPECT_EQ(c.IsDropped(), 0) << row;
        ++row;
    }

    // The drop follows the same rule in table 4: the change at 11 cancels the drop at 10. Both
    // stamps can still be read afterwards, because only the answer of IsDropped changes.
    CChangeCollector drop;
    (void)drop.AddEntry(Entry(4, DAL_LOG_CLEARED, 10));
    EXPECT_EQ(drop.IsDropped(), 1);
    (void)drop.AddEntry(Entry(4, DAL_LOG_CHANGED, 11));
    EXPECT_EQ(drop.IsDropped(), 0);
    uint32_t stamp = 0;
    EXPECT_EQ(drop.GetDropStamp(stamp), 1);
    EXPECT_EQ(stamp, 10u);
    EXPECT_EQ(drop.GetModifyStamp(stamp), 1);
    EXPECT_EQ(stamp, 11u);
    // Nothing was added or deleted, so both getters answer 0. A drop must not show up as a
    // deletion.
    EXPECT_EQ(drop.GetInsertStamp(stamp), 0);
    EXPECT_EQ(drop.GetDeletionStamp(stamp), 0);
}

// Checks that the occurrence follows the accepted stamp and not the last entry seen.
TEST(ChangeCollectorTest, OperationStampsKeepTheLatestAndActivitiesKeepTheirOccurrence) {
    CChangeCollector c;
    const CVaultId series = Id("SERIES000001");
    CVaultLogEntry early, late, older;
    // Code 42 is a deletion in the activity table. The stamps arrive as 20, 30, 25, so the second
    // replaces the first and the third is refused along with its date, which leaves 12 January.
    early.SetCode3(42, CBedrockTime(20), &kRecord, &series, CBedrockDateTime(2026, 1, 5, 9, 0, 0));
    late.SetCode3(42, CBedrockTime(30), &kRecord, &series, CBedrockDateTime(2026, 1, 12, 9, 0, 0));
    older.SetCode3(42, CBedrockTime(25), &kRecord, &series, CBedrockDateTime(2026, 1, 19, 9, 0, 0));
    for (const CVaultLogEntry* e : {&early, &late, &older}) (void)c.AddEntry(*e);
    uint32_t stamp = 0;
    EXPECT_EQ(c.GetDeletionStamp(stamp), 1);
    EXPECT_EQ(stamp, 30u);
    CVaultId gotSeries;
    CBedrockDateTime gotDate;
    c.GetDeletionOccurrence().Get(gotSeries, gotDate);
    EXPECT_EQ(gotSeries, series);
    EXPECT_EQ(gotDate.GetDate(), 20260112);

    (void)c.AddEntry(Entry(4, DAL_LOG_ADDED, 4));
    (void)c.AddEntry(Entry(4, DAL_LOG_ADDED, 2));
    EXPECT_EQ(c.GetInsertStamp(stamp), 1);
    // The same rule holds for additions: 4 arrives first, and the later arrival with stamp 2 is
    // refused.
    EXPECT_EQ(stamp, 4u);
}

// Either half of the identity starts the collector over: first the table changes with the id kept,
// then the id changes with the table kept.
TEST(ChangeCollectorTest, AnEntryOfAnotherRecordStartsOver) {
    CChangeCollector c;
    (void)c.AddEntry(Field(5, 26));
    (void)c.AddEntry(Entry(1, DAL_LOG_ADDED, 1));
    (void)c.AddEntry(Field(6, 25, 2));  // same id, another table
    EXPECT_EQ(c.GetTableCode(), 2);
    // Field 26 and the insert stamp belonged to table 1, so both must be gone after the entry of
    // table 2.
    EXPECT_EQ(c.HasFieldChange(26), 0);
    EXPECT_EQ(c.HasFieldChange(25), 1);
    uint32_t stamp = 0;
    EXPECT_EQ(c.GetInsertStamp(stamp), 0);
    (void)c.AddEntry(Entry(2, DAL_LOG_ADDED, 1, kOther));
    EXPECT_EQ(c.GetId(), kOther);
    EXPECT_EQ(c.HasFieldChange(25), 0);
    c.Reset();
    EXPECT_EQ(c.GetState(), 0);
    EXPECT_TRUE(c.GetId().IsNull());
}

// Finish compares stamps for each field and link. A change held only by the other collector is not
// brought over.
TEST(ChangeCollectorTest, FinishDropsWhatTheOtherHoldsAsLateOrLater) {
    CChangeCollector mine, theirs;
    for (int field : {25, 26, 27}) (void)mine.AddEntry(Field(5, field));
    (void)theirs.AddEntry(Field(5, 25));  // same stamp: dropped
    (void)theirs.AddEntry(Field(4, 26));  // earlier: kept
    (void)theirs.AddEntry(Field(9, 28));  // not mine: nothing
    mine.Finish(theirs);
    EXPECT_EQ(mine.HasFieldChange(25), 0);
    EXPECT_EQ(mine.HasFieldChange(26), 1);
    EXPECT_EQ(mine.HasFieldChange(27), 1);
    EXPECT_EQ(mine.HasFieldChange(28), 0);

    // Links live in the relation table's entries.
    CChangeCollector myLinks, theirLinks;
    (void)myLinks.AddEntry(Link(DAL_LOG_LINKED, 5));
    (void)myLinks.AddEntry(Link(DAL_LOG_LINKED, 5, kRecord));
    (void)theirLinks.AddEntry(Link(DAL_LOG_UNLINKED, 6));
    (void)theirLinks.AddEntry(Link(DAL_LOG_UNLINKED, 4, kRecord));
    // The link to kOther loses, 5 against 6, while the link to kRecord stays, 5 against 4. Linking
    // on one side and unlinking on the other makes no difference, since only the stamps are
    // compared.
    myLinks.Finish(theirLinks);
    CIdLinkChange change;
    EXPECT_FALSE(myLinks.GetLinks().Lookup(kOther, change));
    EXPECT_TRUE(myLinks.GetLinks().Lookup(kRecord, change));
}

// A table filled from entries of several records, interleaved, gives each
// record what folding its own entries gives; a record it does not hold
// comes out empty, and markers and progress entries are not kept.
TEST(ChangeTableTest, EachRecordComesOutAsItsOwnEntriesFold) {
    const CVaultId series = Id("SERIES000001");
    CVaultLogEntry cleared;
    cleared.SetCode3(40 + DAL_LOG_CLEARED, CBedrockTime(8), &kRecord, &series, CBedrockDateTime(2026, 1, 5, 9, 0, 0));
    CVaultLogEntry progress;
    progress.SetCode(1, CBedrockTime());
    CVaultLogEntry marker = Entry(0, 3, 9);
    // The records are interleaved on purpose. Fed to one collector in this order, they would start
    // it over again and again.
    const std::vector<CVaultLogEntry> entries = {Field(5, 26),
                                                 Entry(1, DAL_LOG_ADDED, 2),
                                                 Entry(2, DAL_LOG_ADDED, 1, kOther),
                                                 Field(3, 26),
                                                 Field(4, 27),
                                                 Link(DAL_LOG_LINKED, 7),
                                                 Link(DAL_LOG_UNLINKED, 9),
                                                 Link(DAL_LOG_LINKED, 9),
                                                 Entry(1, DAL_LOG_DELETED, 6),
                                                 cleared,
                                                 Entry(4, DAL_LOG_ADDED, 3),
                                                 progress,
                                                 marker};
    CChangeTable table;
    for (const CVaultLogEntry& entry : entries) table.Add(entry);
    // Thirteen entries go in. The progress entry and the marker have codes below 10 and so belong
    // to group 0, which Add refuses.
    EXPECT_EQ(table.GetEntryCount(), 11);

    struct Case {
        int tableCode;
        CVaultId id;
    };
    std::vector<std::pair<int, std::string>> walked;
    table.ForEachRecord([&](int tableCode, const CVaultId& id) {
        walked.emplace_back(tableCode, id.GetText());
        return true;
    });
    // The walk goes by table code and then by id. In order of arrival table 6 would come before
    // table 4, so this also shows that the records are sorted.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, kRecord.GetText()}, {2, kOther.GetText()}, {4, kRecord.GetText()}, {6, kRecord.GetText()}};
    EXPECT_EQ(walked, expected);
    // Only the contact's entries hold a deletion and the activity's a drop.
    walked.clear();
    table.ForEachRecord(
        [&](int tableCode, const CVaultId& id) {
            walked.emplace_back(tableCode, id.GetText());
            return true;
        },
        true);
    EXPECT_EQ(walked, (std::vector<std::pair<int, std::string>>{{1, kRecord.GetText()}, {4, kRecord.GetText()}}));
    EXPECT_EQ(table.GetEndedCount(), 2);
    EXPECT_EQ(table.GetRecordCount(), 4);

    // For each record a collector fed with just its own entries serves as the yardstick for what
    // Fill produces.
    for (const Case& c : {Case{1, kRecord}, Case{2, kOther}, Case{4, kRecord}, Case{6, kRecord}}) {
        SCOPED_TRACE(std::to_string(c.tableCode) + " " + c.id.GetText());
        CChangeCollector folded;
        for (const CVaultLogEntry& entry : entries)
            if (entry.GetGroup() == c.tableCode && entry.GetRecordId() == c.id) (void)folded.AddEntry(entry);
        CChangeCollector looked;
        (void)looked.AddEntry(Entry(3, DAL_LOG_ADDED, 99));  // what the collector held before goes
        EXPECT_EQ(table.Fill(looked, c.tableCode, c.id), folded.GetFieldStamps().GetCount() > 0 ? 1 : 0);
        EXPECT_EQ(looked.GetState(), 1);
        EXPECT_EQ(looked.GetTableCode(), c.tableCode);
        EXPECT_EQ(looked.GetId(), c.id);
        // A getter that finds nothing leaves its argument alone, so the two variables still match
        // when neither collector holds the stamp.
        uint32_t mine = 0, theirs = 0;
        EXPECT_EQ(looked.GetInsertStamp(mine), folded.GetInsertStamp(theirs));
        EXPECT_EQ(mine, theirs);
        EXPECT_EQ(looked.GetDeletionStamp(mine), folded.GetDeletionStamp(theirs));
        EXPECT_EQ(mine, theirs);
        EXPECT_EQ(looked.GetDropStamp(mine), folded.GetDropStamp(theirs));
        EXPECT_EQ(mine, theirs);
        EXPECT_EQ(looked.IsDeleted(), folded.IsDeleted());
        // Equal counts together with equal stamps for the fields that folded holds rule out an
        // extra field in looked.
        EXPECT_EQ(looked.GetFieldStamps().GetCount(), folded.GetFieldStamps().GetCount());
        for (int32_t field : {26, 27})
            if (folded.HasFieldChange(field)) {
                EXPECT_EQ(FieldStamp(looked, field), FieldStamp(folded, field));
            }
        EXPECT_EQ(looked.GetLinks().GetCount(), folded.GetLinks().GetCount());
        // LinkOf fails the test when the link is missing, so it is asked only for the record that
        // has one.
        if (folded.GetLinks().GetCount() != 0) {
            EXPECT_EQ(LinkOf(looked).stamp, LinkOf(folded).stamp);
            EXPECT_EQ(LinkOf(looked).added, LinkOf(folded).added);
        }
        CVaultId lookedSeries, foldedSeries;
        CBedrockDateTime lookedDate, foldedDate;
        looked.GetDropOccurrence().Get(lookedSeries, lookedDate);
        folded.GetDropOccurrence().Get(foldedSeries, foldedDate);
        EXPECT_EQ(lookedSeries, foldedSeries);
        EXPECT_EQ(lookedDate.GetDate(), foldedDate.GetDate());
    }
    // The activity's drop kept its occurrence; the link's latest change won.
    CChangeCollector c;
    (void)table.Fill(c, 4, kRecord);
    CVaultId gotSeries;
    CBedrockDateTime gotDate;
    c.GetDropOccurrence().Get(gotSeries, gotDate);
    EXPECT_EQ(gotSeries, series);
    EXPECT_EQ(gotDate.GetDate(), 20260105);
    (void)table.Fill(c, 6, kRecord);
    // The three link entries have stamps 7, 9 and 9. The unlink replaces the first link, and the
    // link that ties with it is ignored.
    EXPECT_EQ(LinkOf(c).stamp, 9u);
    EXPECT_EQ(LinkOf(c).added, 0);

    // The table has no entries for table code 3. Fill must still empty the collector, which held
    // the links of the previous call.
    EXPECT_EQ(table.Fill(c, 3, kRecord), 0);
    EXPECT_EQ(c.GetState(), 0);
    // After Clear even a record that was held before comes out empty.
    table.Clear();
    EXPECT_EQ(table.GetRecordCount(), 0);
    EXPECT_EQ(table.GetEndedCount(), 0);
    EXPECT_EQ(table.Fill(c, 1, kRecord), 0);
    EXPECT_EQ(c.GetState(), 0);
}

class ChangeCollectorDbTest : public ExchangeDbTest {};

// The contact is created and then edited, so the log should yield both an insert stamp and a
// change of the city field. The field change is what makes Load answer 1.
TEST_F(ChangeCollectorDbTest, LoadFoldsTheRecordsLogEntries) {
    const CVaultId id = AddContact("Acme");
    CDalTableRecord record(db.get(), KIND_CONTACT);
    ASSERT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetField(FLD_CONTACT_CITY, "Leeds"), 0);
    ASSERT_EQ(record.EndEdit(TRUE), 0);

    CChangeCollector c;
    EXPECT_EQ(c.Load(db->GetChangeLog(), 1, id.GetText()), 1);
    EXPECT_EQ(c.GetId(), id);
    EXPECT_EQ(c.HasFieldChange(FLD_CONTACT_CITY), 1);
    uint32_t stamp = 0;
    EXPECT_EQ(c.GetInsertStamp(stamp), 1);
    EXPECT_EQ(c.IsDeleted(), 0);

    // Another record's id: nothing held.
    EXPECT_EQ(c.Load(db->GetChangeLog(), 1, "NOSUCHRECORD"), 0);
    EXPECT_EQ(c.GetState(), 0);
    // Without a log the answer is 0 too, and not a crash.
    EXPECT_EQ(c.Load(nullptr, 1, id.GetText()), 0);
}

// The first four history types must be held back and the letter and the fax must pass. Each is
// stored first, so the type is read from a real record.
TEST_F(ChangeCollectorDbTest, SyncAndDeletionNotesAreNotSendable) {
    const std::pair<int, int> cases[] = {{HIST_CONTACT_DELETED, 0}, {HIST_SENT_SYNC, 0},   {HIST_RECEIVED_SYNC, 0},
                                         {HIST_ERROR, 0},           {HIST_LETTER_SENT, 1}, {HIST_FAX_SENT, 1}};
    for (auto [type, sendable] : cases) {
        CHistoryRecord history(db.get());
        ASSERT_EQ(history.Edit(), 0);
        ASSERT_EQ(history.SetField(FLD_HIST_TYPE, type), 0);
        ASSERT_EQ(history.EndEdit(TRUE), 0);
        EXPECT_EQ(IsSendableRecord(history), sendable) << type;
    }
    const CVaultId id = AddContact("Acme");
    CDalTableRecord contact(db.get(), KIND_CONTACT);
    ASSERT_EQ(contact.Init(id.GetText(), nullptr, nullptr), 0);
    // A contact passes whatever it contains, because the type is looked at only for histories.
    EXPECT_EQ(IsSendableRecord(contact), 1);
}

}  // namespace
