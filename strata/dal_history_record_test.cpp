// The notes/history record and list on the real driver: defaults, the date
// and time pseudo-fields, display texts, one modify entry per write, and the
// list's filters and newest-first order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strata_family_test_support.h"

using strata_test::AddRecord;
using strata_test::FamilyTest;
using strata_test::FamilyUsersTest;
using strata_test::IdsOf;

namespace {

// Runs one whole edit cycle and returns the id of the written entry. A null contact or group is
// skipped rather than written, so that field stays as a new record has it. The checks are EXPECT
// and not ASSERT because gtest's ASSERT macros need a function returning void. A failed step is
// therefore reported, but the remaining steps still run and an id is still returned.
CVaultId AddEntry(CDalDatabase& db, int type, const CBedrockDateTime& when, const CVaultId& contact,
                  const CVaultId& group) {
    CHistoryRecord entry(&db);
    EXPECT_EQ(entry.Edit(), 0);
    EXPECT_EQ(entry.SetField25(type), 0);
    EXPECT_EQ(entry.SetDateTime(when), 0);
    if (!contact.IsNull()) {
        EXPECT_EQ(entry.SetContactId(contact), 0);
    }
    if (!group.IsNull()) {
        EXPECT_EQ(entry.SetGroupId(group), 0);
    }
    EXPECT_EQ(entry.EndEdit(TRUE), 0);
    return entry.GetRecordIdValue();
}

// A full hour in March 2024, so Day(10, 23) is 10 March 2024, 23:00.
CBedrockDateTime Day(int day, int hour) { return CBedrockDateTime(2024, 3, day, hour, 0, 0); }

}  // namespace

// A new entry without a log-in: a note of today, nobody recorded it. Its
// write logs the insert and one modify entry (50, 51).
TEST_F(FamilyTest, ANewEntry) {
    CHistoryRecord entry(db.get());
    ASSERT_EQ(entry.Edit(), 0);
    EXPECT_EQ(entry.SetNewRecordDefaults(), FALSE);
    EXPECT_EQ(entry.GetType(), HIST_NOTE);
    CBedrockDateTime today;
    today.SetToday();
    // Only the date words are compared, so the result does not depend on the time of day the entry
    // was given.
    EXPECT_EQ(entry.GetDateTimeValue().GetDate(), today.GetDate());
    EXPECT_TRUE(entry.GetOwnerId().IsNull());
    ASSERT_EQ(entry.SetText("Called back"), 0);
    // Taken before EndEdit, so the check below looks only at what this write adds to the log. The
    // id is read after EndEdit, once the record has been written.
    const size_t from = LogEntries().size();
    ASSERT_EQ(entry.EndEdit(TRUE), 0);
    const CVaultId id = entry.GetRecordIdValue();
    EXPECT_EQ(CodesFor(id, from), (std::vector<int>{50, 51}));
    // A second record object opened by id, so the text is checked on the stored record and not on
    // the object that was just edited.
    CHistoryRecord stored(db.get(), id.GetText(), nullptr, nullptr);
    EXPECT_STREQ(stored.GetTextValue(), "Called back");
}

// The date and time pseudo-fields read and replace one part of field 27; a
// time of -1 writes midnight. The driver keeps whole minutes.
TEST_F(FamilyTest, DateAndTimePseudoFields) {
    const CVaultId id = AddEntry(*db, HIST_NOTE, CBedrockDateTime(2024, 3, 5, 14, 30, 0), CVaultId(), CVaultId());
    CHistoryRecord entry(db.get(), id.GetText(), nullptr, nullptr);
    CVaultValue value;
    ASSERT_EQ(entry.GetFieldValue(FLD_HIST_DATE_PART, value), 0);
    EXPECT_EQ(value.GetType(), static_cast<uint32_t>(VAL_DATE));
    // A date is one number built as year, month and day: 5 March 2024 gives 20240305.
    EXPECT_EQ(value.GetDateTimeRef().GetDate(), 20240305);
    ASSERT_EQ(entry.GetFieldValue(FLD_HIST_TIME_PART, value), 0);
    EXPECT_EQ(value.GetType(), static_cast<uint32_t>(VAL_TIME));
    // A time counts seconds from midnight: 14:30 is 50400 + 1800 = 52200.
    EXPECT_EQ(value.GetDateTimeRef().GetTime(), 14 * 3600 + 30 * 60);

    ASSERT_EQ(entry.Edit(), 0);
    CVaultValue date;
    // FromWords takes the date word and the time word, with -1 for no time. Writing this through
    // the date field must leave the stored 14:30 alone, so a missing time here does not mean
    // midnight.
    date.SetDateTime(CBedrockDateTime::FromWords(20231224, -1));
    ASSERT_EQ(entry.SetFieldValue(FLD_HIST_DATE_PART, date), 0);
    EXPECT_EQ(entry.GetDateTimeValue(), CBedrockDateTime(2023, 12, 24, 14, 30, 0));
    CVaultValue time;
    // The date word 0 is ignored by the time field: 32700 seconds become 09:05, and 24 December
    // stays.
    time.SetDateTime(CBedrockDateTime::FromWords(0, 9 * 3600 + 5 * 60));
    ASSERT_EQ(entry.SetFieldValue(FLD_HIST_TIME_PART, time), 0);
    EXPECT_EQ(entry.GetDateTimeValue(), CBedrockDateTime(2023, 12, 24, 9, 5, 0));
    CVaultValue noTime;
    // The same -1 that the date field ignored does count here. It replaces 09:05 with 00:00 and
    // again keeps the date.
    noTime.SetDateTime(CBedrockDateTime::FromWords(0, -1));
    ASSERT_EQ(entry.SetFieldValue(FLD_HIST_TIME_PART, noTime), 0);
    EXPECT_EQ(entry.GetDateTimeValue(), CBedrockDateTime(2023, 12, 24, 0, 0, 0));
    ASSERT_EQ(entry.EndEdit(TRUE), 0);
}

// Display texts: the type's text, the contact's full name, the group's name.
TEST_F(FamilyTest, DisplayTextsOfAnEntry) {
    // The contact and the group are stored first because the entry holds only their ids. GetField
    // turns those ids into names, where GetFieldValue in the test above returns typed values.
    const CVaultId contact = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    const CVaultId group = AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Friends"}});
    const CVaultId id = AddEntry(*db, HIST_LETTER_SENT, Day(1, 9), contact, group);
    CHistoryRecord entry(db.get(), id.GetText(), nullptr, nullptr);
    CString text;
    EXPECT_EQ(entry.GetField(FLD_HIST_TYPE, text), 0);
    EXPECT_STREQ(text, CDalText::GetHistoryTypeText(HIST_LETTER_SENT));
    EXPECT_STREQ(entry.GetTypeName(text), CDalText::GetHistoryTypeText(HIST_LETTER_SENT));
    EXPECT_EQ(entry.GetField(FLD_HIST_CONTACT, text), 0);
    EXPECT_STREQ(text, "Ann Lee");
    EXPECT_EQ(entry.GetField(FLD_HIST_GROUP, text), 0);
    EXPECT_STREQ(text, "Friends");
}

// The filters of a history list, each case from a fresh list, newest first.
TEST_F(FamilyTest, HistoryFiltersAndOrder) {
    const CVaultId ann = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    const CVaultId bo = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Bo Berg"}});
    const CVaultId friends = AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Friends"}});
    const CVaultId none;
    // The entries are added oldest first, so the expected newest-first results are the reverse of
    // the order of insertion. The kinds matter too: the note answers to HideNotes, the attachment
    // to HideAttachments, and the call, letter and meeting to HideHistories.
    const std::string note = AddEntry(*db, HIST_NOTE, Day(1, 9), ann, none).GetText();
    const std::string call = AddEntry(*db, HIST_CALL_COMPLETED, Day(2, 10), ann, none).GetText();
    const std::string file = AddEntry(*db, HIST_ATTACHMENT, Day(3, 11), ann, friends).GetText();
    // Set at 23:00 on the last day of the reversed range case. That range, 10 March back to 2
    // March without times, must still include it, so an end date without a time covers its whole
    // day. The note of 1 March and the meeting of 20 March fall outside.
    const std::string letter = AddEntry(*db, HIST_LETTER_SENT, Day(10, 23), bo, none).GetText();
    const std::string meet = AddEntry(*db, HIST_MEETING_HELD, Day(20, 8), bo, friends).GetText();

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture anything and receive the contact
        // and group ids as arguments.
        void (*set)(CHistoryList&, const CVaultId& ann, const CVaultId& group);
        // Compared as a vector, so each case checks the order as well as the selection.
        std::vector<std::string> ids;
    } cases[] = {
        {"no filter", [](CHistoryList&, const CVaultId&, const CVaultId&) {}, {meet, letter, file, call, note}},
        {"notes hidden",
         [](CHistoryList& l, const CVaultId&, const CVaultId&) { (void)l.HideNotes(FALSE); },
         {meet, letter, file, call}},
        {"notes and histories hidden",
         [](CHistoryList& l, const CVaultId&, const CVaultId&) {
             (void)l.HideNotes(FALSE);
             (void)l.HideHistories(FALSE);
         },
         {file}},
        {"everything hidden",
         [](CHistoryList& l, const CVaultId&, const CVaultId&) {
             (void)l.HideNotes(FALSE);
             (void)l.HideHistories(FALSE);
             (void)l.HideAttachments(FALSE);
         },
         {}},
        {"hidden and shown again",
         [](CHistoryList& l, const CVaultId&, const CVaultId&) {
             (void)l.HideNotes(FALSE);
             (void)l.ShowNotes(FALSE);
         },
         {meet, letter, file, call, note}},
        {"a range given later date first, both ends in",
         [](CHistoryList& l, const CVaultId&, const CVaultId&) {
             (void)l.SetDateRange(CBedrockDateTime::FromWords(20240310, -1), CBedrockDateTime::FromWords(20240302, -1),
                                  FALSE);
         },
         {letter, file, call}},
        {"a start only",
         [](CHistoryList& l, const CVaultId&, const CVaultId&) {
             (void)l.SetDateRange(CBedrockDateTime::FromWords(20240303, -1), CBedrockDateTime(), FALSE);
         },
         {meet, letter, file}},
        {"one contact",
         [](CHistoryList& l, const CVaultId& a, const CVaultId&) { (void)l.SetFilter(a, FALSE); },
         {file, call, note}},
        {"one group",
         [](CHistoryList& l, const CVaultId&, const CVaultId& g) { (void)l.SetFilter2(g, FALSE); },
         {meet, file}},
        {"contact and group",
         [](CHistoryList& l, const CVaultId& a, const CVaultId& g) {
             (void)l.SetFilter(a, FALSE);
             (void)l.SetFilter2(g, FALSE);
         },
         {file}},
        {"a contact's histories of one range",
         [](CHistoryList& l, const CVaultId& a, const CVaultId&) {
             (void)l.SetFilter(a, FALSE);
             (void)l.HideNotes(FALSE);
             (void)l.HideAttachments(FALSE);
             (void)l.SetDateRange(Day(1, 0), Day(31, 0), FALSE);
         },
         {call}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filters stay set on a list and combine, as the contact and group case shows, so each
        // case needs a new one.
        CHistoryList list(db.get(), 1, 1, 100);
        c.set(list, ann, friends);
        EXPECT_EQ(IdsOf(list), c.ids);
        EXPECT_EQ(list.Revert(), DAL_NONE);
    }
    // The sort starts with the contact of a contact filter.
    CHistoryList list(db.get(), 1, 1, 100);
    ASSERT_EQ(list.SetFilter(ann, FALSE), 0);
    ASSERT_EQ(list.SetFilter2(friends, FALSE), 0);
    // The filters above were set with FALSE, and the sort order is read only after this explicit
    // refresh.
    ASSERT_EQ(list.Refresh(), 0);
    // Two keys although two filters are set: the contact filter adds its field in front of the
    // time, the group filter adds none. ASSERT stops the test before the indexing below if a key
    // is missing.
    ASSERT_EQ(list.GetSortOrder().GetSize(), 2);
    EXPECT_EQ(list.GetSortOrder()[0].m_nFieldId, FLD_HIST_CONTACT);
    EXPECT_EQ(list.GetSortOrder()[0].m_nOrder, 2);
    EXPECT_EQ(list.GetSortOrder()[1].m_nFieldId, FLD_HIST_USER_TIME);
}

// A user filter lists what the given users recorded; the current user is the
// one a new entry names.
TEST_F(FamilyUsersTest, EntriesOfTheRecordingUsers) {
    OpenAs("Standard");
    // A fatal failure inside a helper ends only that helper, so the test has to ask for it before
    // going on.
    ASSERT_FALSE(HasFatalFailure());
    CHistoryRecord entry(db.get());
    ASSERT_EQ(entry.Edit(), 0);
    // SetNewRecordDefaults is not called here: Edit on a new record has already filled in the
    // owner.
    ASSERT_TRUE(entry.GetOwnerId() == OwnRecordOf("Standard"));
    ASSERT_EQ(entry.EndEdit(TRUE), 0);
    CHistoryList list(db.get(), 1, 1, 100);
    CVaultIdArray users;
    // Admin recorded nothing, so this filter alone must give an empty list. With Standard added
    // the entry appears, which shows that an entry needs to match just one of the given users.
    users.Add(OwnRecordOf("Admin"));
    ASSERT_EQ(list.SetUserFilter(users, FALSE), 0);
    EXPECT_TRUE(IdsOf(list).empty());
    users.Add(OwnRecordOf("Standard"));
    // Set again after the array has grown; this second call puts the longer selection in force.
    ASSERT_EQ(list.SetUserFilter(users, FALSE), 0);
    EXPECT_EQ(IdsOf(list), std::vector<std::string>{entry.GetRecordIdValue().GetText()});
    ASSERT_EQ(list.ClearUserFilter(FALSE), 0);
    EXPECT_EQ(IdsOf(list).size(), 1u);
}
