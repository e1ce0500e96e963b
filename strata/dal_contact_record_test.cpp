// The contact record and list on the real driver: names and their parts, the
// My Record guards, the primary e-mail pseudo-fields, the automatic history
// entries, defaults from the current user, related lists and what a deletion
// takes with it.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <algorithm>
#include <string>
#include <vector>

#include "strata_family_test_support.h"

using strata_test::AddEmail;
using strata_test::AddRecord;
using strata_test::FamilyTest;
using strata_test::FamilyUsersTest;
using strata_test::IdsOf;

namespace {

std::string Text(CDalRecord& record, int32_t id) {
    CString text;
    record.GetField(id, text, FALSE, nullptr);
    return static_cast<const char*>(text);
}

// A saved activity about the text, linked to the contacts.
CVaultId AddActivity(CDalDatabase& db, const char* regarding, std::initializer_list<CVaultId> contacts,
                     int access = ACCESS_PUBLIC) {
    CActivityRecord record(&db);
    EXPECT_EQ(record.Edit(), 0);
    EXPECT_EQ(record.SetRegarding(regarding), 0);
    EXPECT_EQ(record.SetStart(CBedrockDateTime(2031, 4, 2, 9, 0, 0)), 0);
    EXPECT_EQ(record.SetAccess(access), 0);
    for (const CVaultId& contact : contacts) EXPECT_EQ(record.AddContact(contact), 1);
    EXPECT_EQ(record.EndEdit(TRUE), 0);
    return record.GetRecordIdValue();
}

// The ids of the list's selection as it stands (not selected again).
std::vector<std::string> Selected(CDalRecordList& list) {
    std::vector<std::string> ids;
    CDalCursor* cursor = list.MakeCursor(1, 0, 100, 1, FALSE);
    if (cursor->First() == 0) {
        do {
            ids.push_back((*cursor)[0]->GetRecordIdValue().GetText());
        } while (cursor->Move(1) > 0);
    }
    list.ReleaseCursor(cursor);
    return ids;
}

}  // namespace

// How a full name and its parts follow each other: the host's parts fill what
// the caller did not write, its name order decides the short name, and on a
// new record the parts make the full name until the caller writes it.
TEST_F(FamilyTest, NamesAndTheirParts) {
    struct Case {
        const char* what;
        bool useParts;
        const char* parts[5];
        int order;
        bool stored;  // the record exists before the writes
        std::vector<std::pair<int32_t, const char*>> writes;
        const char* full;
        const char* first;
        const char* last;
        const char* shortName;
    } cases[] = {
        {"order 1: the first part",
         true,
         {"Ann", "Lee", "", "", ""},
         1,
         false,
         {{26, "Ann Lee"}},
         "Ann Lee",
         "Ann",
         "Lee",
         "Ann"},
        {"order 2: part 3, part 2, part 5",
         true,
         {"John", "Smith", "Dr.", "x", "Jr."},
         2,
         false,
         {{26, "Dr. John Smith Jr."}},
         "Dr. John Smith Jr.",
         "John",
         "Smith",
         "Dr. Smith Jr."},
        {"order 2 without part 5",
         true,
         {"John", "Smith", "Dr.", "", ""},
         2,
         false,
         {{26, "x"}},
         "x",
         "John",
         "Smith",
         "Dr. Smith"},
        // The blank before part 2 is written; the driver keeps no leading blank.
        {"order 2 without part 3",
         true,
         {"John", "Smith", "", "", ""},
         2,
         false,
         {{26, "x"}},
         "x",
         "John",
         "Smith",
         "Smith"},
        {"another order leaves the short name",
         true,
         {"A", "B", "C", "", ""},
         0,
         false,
         {{26, "x"}},
         "x",
         "A",
         "B",
         ""},
        {"a last name written first stays",
         false,
         {},
         0,
         true,
         {{79, "Keep"}, {26, "Ann Lee"}},
         "Ann Lee",
         "Ann",
         "Keep",
         ""},
        {"first and last make the full name",
         false,
         {},
         0,
         false,
         {{78, "Ann"}, {79, "Lee"}},
         "Ann Lee",
         "Ann",
         "Lee",
         ""},
        {"a last name alone has no blank", false, {}, 0, false, {{79, "Lee"}}, "Lee", "", "Lee", ""},
        // The full name the parts make is stored as it is: the host's splitter
        // would make the first name's second word the last name.
        {"a first name alone stays the first name, the host splitting",
         true,
         {"Mary", "Ann", "", "", ""},
         1,
         false,
         {{78, "Mary Ann"}},
         "Mary Ann",
         "Mary Ann",
         "",
         ""},
        {"a written full name is left alone",
         false,
         {},
         0,
         false,
         {{26, "Bo Berg"}, {78, "Zed"}},
         "Bo Berg",
         "Zed",
         "Berg",
         ""},
        {"a stored record's parts never make the full name",
         false,
         {},
         0,
         true,
         {{78, "Ann"}},
         "Old Name",
         "Ann",
         "Name",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.useParts = false;
        host.nameOrder = 0;
        CVaultId id;
        if (c.stored) id = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Old Name"}});
        host.useParts = c.useParts;
        for (int i = 0; i < 5; ++i) host.parts[i] = c.useParts ? c.parts[i] : "";
        host.nameOrder = c.order;
        CContactRecord record(db.get());
        if (c.stored) {
            ASSERT_EQ(record.Init(id.GetText()), 0);
        }
        ASSERT_EQ(record.Edit(), 0);
        for (const auto& [field, text] : c.writes) ASSERT_EQ(record.SetField(field, text), 0) << field;
        // A derived name is no change of the caller's.
        for (int32_t field : {FLD_CONTACT_NAME, FLD_CONTACT_FNAME, FLD_CONTACT_LNAME}) {
            const bool written =
                std::any_of(c.writes.begin(), c.writes.end(), [&](const auto& w) { return w.first == field; });
            EXPECT_EQ(record.IsFieldChanged(field) != 0, written) << field;
        }
        EXPECT_EQ(Text(record, FLD_CONTACT_SHORT_NAME), c.shortName);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
        CContactRecord stored(db.get(), record.GetRecordIdValue().GetText(), nullptr, nullptr);
        EXPECT_EQ(Text(stored, FLD_CONTACT_NAME), c.full);
        EXPECT_EQ(Text(stored, FLD_CONTACT_FNAME), c.first);
        EXPECT_EQ(Text(stored, FLD_CONTACT_LNAME), c.last);
        EXPECT_EQ(Text(stored, FLD_CONTACT_SHORT_NAME), c.shortName);
    }
}

// The derived parts log no field entries of their own.
TEST_F(FamilyTest, DerivedNamePartsAreNotLogged) {
    const CVaultId id = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Acme"}});
    const size_t from = LogEntries().size();
    CContactRecord record(db.get(), id.GetText(), nullptr, nullptr);
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetField(FLD_CONTACT_NAME, "Ann Lee"), 0);
    ASSERT_EQ(record.EndEdit(TRUE), 0);
    std::vector<int32_t> fields;
    const auto entries = LogEntries();
    for (size_t i = from; i < entries.size(); ++i)
        if (entries[i].GetRecordId() == id && entries[i].GetCode() == 13) fields.push_back(entries[i].GetFieldId());
    EXPECT_NE(std::find(fields.begin(), fields.end(), FLD_CONTACT_NAME), fields.end());
    EXPECT_EQ(std::find(fields.begin(), fields.end(), FLD_CONTACT_FNAME), fields.end());
    EXPECT_EQ(std::find(fields.begin(), fields.end(), FLD_CONTACT_LNAME), fields.end());
    EXPECT_EQ(Text(record, FLD_CONTACT_FNAME), "Ann");
}

// The primary e-mail pseudo-fields read the address table: the first primary
// address of the contact in record-id order; nothing for a new record or a
// contact without one; 201 and every write are refused with -92. The host's
// flags word is the same afterwards, its message switches included.
TEST_F(FamilyTest, PrimaryEmailPseudoFields) {
    const CVaultId contact = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    const CVaultId other = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Bo Berg"}});
    AddEmail(*db, contact, "plain@example.com", "Home", 0);
    const CVaultId a = AddEmail(*db, contact, "ann@example.com", "Work", 1);
    const CVaultId b = AddEmail(*db, contact, "lee@example.com", "Mobile", 1);
    AddEmail(*db, other, "bo@example.com", "Work", 1);
    const bool aFirst = std::string(a.GetText()) < std::string(b.GetText());
    const std::string address = aFirst ? "ann@example.com" : "lee@example.com";
    const std::string carrier = aFirst ? "Work" : "Mobile";

    for (uint32_t flags : {0u, 0x01u, 0x03u, 0x06u}) {
        SCOPED_TRACE(flags);
        host.m_nFlags = flags;
        CContactRecord record(db.get(), contact.GetText(), nullptr, nullptr);
        EXPECT_EQ(Text(record, FLD_CONTACT_PRIMARY_EMAIL), address + " - " + carrier);
        EXPECT_EQ(Text(record, FLD_CONTACT_PRIMARY_EMAIL_ADDRESS), address);
        EXPECT_EQ(Text(record, FLD_CONTACT_PRIMARY_EMAIL_CARRIER), carrier);
        EXPECT_EQ(host.m_nFlags, flags);
    }
    host.m_nFlags = 0;

    CVaultValue value;
    CContactRecord record(db.get(), contact.GetText(), nullptr, nullptr);
    EXPECT_EQ(record.GetFieldValue(201, value), DAL_NO_MATCH);
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_NO_MATCH);
    ASSERT_EQ(record.Edit(), 0);
    for (int32_t id : {200, 201, 202, 203}) EXPECT_EQ(record.SetField(id, "x@y"), DAL_NO_MATCH) << id;
    ASSERT_EQ(record.EndEdit(FALSE), 0);

    CContactRecord fresh(db.get());
    CString text = "left";
    EXPECT_EQ(fresh.GetField(FLD_CONTACT_PRIMARY_EMAIL_ADDRESS, text), 0);
    EXPECT_STREQ(text, "");
    const CVaultId none = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "No Mail"}});
    CContactRecord without(db.get(), none.GetText(), nullptr, nullptr);
    text = "left";
    EXPECT_EQ(without.GetField(FLD_CONTACT_PRIMARY_EMAIL, text), 0);
    EXPECT_STREQ(text, "");
}

// A field marked for history (34 and 48 in a new database) gets a Field
// Changed entry on the contact when a write is saved; other fields do not,
// and nothing is written while history logging is off.
TEST_F(FamilyTest, FieldChangedHistory) {
    const CVaultId contact = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    CHistoryList history(db.get(), 1, 1, 100);
    ASSERT_EQ(history.SetFilter(contact, FALSE), 0);
    ASSERT_TRUE(IdsOf(history).empty());

    auto write = [&](int32_t field, const char* text) {
        CContactRecord record(db.get(), contact.GetText(), nullptr, nullptr);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(field, text), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    };
    write(FLD_CONTACT_LAST_RESULTS, "Signed");
    write(FLD_CONTACT_CITY, "Ghent");
    auto ids = IdsOf(history);
    ASSERT_EQ(ids.size(), 1u);
    CHistoryRecord entry(db.get(), ids[0].c_str(), nullptr, nullptr);
    EXPECT_EQ(entry.GetType(), HIST_FIELD_CHANGED);
    CString label = db->GetTableDef(KIND_CONTACT)->GetFieldDef(FLD_CONTACT_LAST_RESULTS)->GetName();
    EXPECT_EQ(std::string(entry.GetTextValue()), std::string(label) + " - Signed");
    EXPECT_TRUE(entry.GetField29() == contact);

    db->SetHistoryLogging(0);
    write(FLD_CONTACT_IDSTATUS, "Lead");
    EXPECT_EQ(IdsOf(history).size(), 1u);
    db->SetHistoryLogging(1);
    write(FLD_CONTACT_IDSTATUS, "Customer");
    EXPECT_EQ(IdsOf(history).size(), 2u);
}

// Without a log-in a new contact gets only its access.
TEST_F(FamilyTest, DefaultsWithoutALogIn) {
    const CVaultId id = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    CContactRecord record(db.get(), id.GetText(), nullptr, nullptr);
    EXPECT_EQ(record.GetField(FLD_ACCESS), ACCESS_PUBLIC);
    CVaultId owner;
    record.GetField(FLD_OWNER, owner);
    EXPECT_TRUE(owner.IsNull());
    EXPECT_EQ(Text(record, FLD_CONTACT_OWNER_NAME), "");
    EXPECT_EQ(Text(record, FLD_CONTACT_OWNER_COMPANY), "");
    EXPECT_FALSE(record.IsMyRecord());
}

// Related lists hold the contact's addresses, notes and groups; other kinds
// have none.
TEST_F(FamilyTest, RelatedListsOfAContact) {
    const CVaultId contact = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    const CVaultId other = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Bo Berg"}});
    const CVaultId mail = AddEmail(*db, contact, "ann@example.com", "Work", 0);
    AddEmail(*db, other, "bo@example.com", "Work", 0);
    CHistoryRecord note(db.get());
    ASSERT_EQ(note.Edit(), 0);
    ASSERT_EQ(note.SetContactId(contact), 0);
    ASSERT_EQ(note.EndEdit(TRUE), 0);
    CGroupRecord group(db.get());
    ASSERT_EQ(group.Edit(), 0);
    ASSERT_EQ(group.SetField(FLD_GROUP_NAME, "Friends"), 0);
    ASSERT_EQ(group.AttachMember(contact), 0);
    ASSERT_EQ(group.EndEdit(TRUE), 0);

    const CVaultId meeting = AddActivity(*db, "Meeting", {contact});
    AddActivity(*db, "Other", {other});

    CContactRecord record(db.get(), contact.GetText(), nullptr, nullptr);
    const struct {
        int kind;
        std::string id;
    } related[] = {{KIND_ACTIVITY, meeting.GetText()},
                   {KIND_EMAIL, mail.GetText()},
                   {KIND_HISTORY, note.GetRecordIdValue().GetText()},
                   {KIND_GROUP, group.GetRecordIdValue().GetText()}};
    for (const auto& r : related) {
        std::unique_ptr<CDalRecordList> list(record.CreateRelatedList(r.kind));
        ASSERT_NE(list, nullptr) << r.kind;
        EXPECT_EQ(list->GetKind(), r.kind);
        EXPECT_EQ(IdsOf(*list), std::vector<std::string>{r.id}) << r.kind;
    }
    for (int kind : {static_cast<int>(KIND_CONTACT), 3, 32}) EXPECT_EQ(record.CreateRelatedList(kind), nullptr) << kind;
}

// The text search finds contacts through their own fields and their related
// records, as the flags say, in the list's order.
TEST_F(FamilyTest, TheTextSearchOfTheContactList) {
    const CVaultId trading =
        AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Walrus Trading"}, {FLD_CONTACT_NAME, "Ann Lee"}});
    const CVaultId noted =
        AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Beta"}, {FLD_CONTACT_NAME, "Bo Berg"}});
    const CVaultId mailed =
        AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Gamma"}, {FLD_CONTACT_NAME, "Cy Cole"}});
    const CVaultId met =
        AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Alpha"}, {FLD_CONTACT_NAME, "Di Dunn"}});
    (void)AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Delta"}, {FLD_CONTACT_NAME, "Ed Eng"}});
    CHistoryRecord note(db.get());
    ASSERT_EQ(note.Edit(), 0);
    ASSERT_EQ(note.SetContactId(noted), 0);
    ASSERT_EQ(note.SetText("we talked about the WALRUS deal"), 0);
    ASSERT_EQ(note.EndEdit(TRUE), 0);
    AddEmail(*db, mailed, "boss@walrus.example", "Work", 0);
    AddActivity(*db, "walrus meeting", {met});

    const uint32_t all = 0x1 | 0x2 | 0x4 | 0x8;  // own fields, activities, notes, addresses
    const struct {
        const char* text;
        uint32_t flags;
        int wholeWord;
        std::vector<std::string> ids;
    } cases[] = {
        {"walrus", all, 0, {met.GetText(), noted.GetText(), mailed.GetText(), trading.GetText()}},
        {"walrus", 0x1, 0, {trading.GetText()}},
        {"walrus", 0x2, 0, {met.GetText()}},
        {"walrus", 0x4, 0, {noted.GetText()}},
        {"walrus", 0x8, 0, {mailed.GetText()}},
        {"deal", all, 1, {noted.GetText()}},
        {"walru", all, 1, {}},
        {"nowhere", all, 0, {}},
    };
    for (const auto& c : cases) {
        CContactList list(db.get(), 0, 1, 1, 1, 100);
        CDalObject::s_lastStatus = -1;
        const int status = list.LookupRelated(c.text, static_cast<int>(c.flags), c.wholeWord);
        EXPECT_GE(status, 0) << c.text << " " << c.flags;
        EXPECT_EQ(CDalObject::s_lastStatus, status) << c.text;
        EXPECT_EQ(Selected(list), c.ids) << c.text << " " << c.flags << " " << c.wholeWord;
    }
    EXPECT_TRUE(host.messages.empty());
}

// The contacts of a selection of activities: without a log-in every listed
// activity counts; the query's criteria go; a selection without activities
// leaves the list as it was, told only when the list drops empty results.
TEST_F(FamilyTest, ContactsOfASelectionOfActivities) {
    const CVaultId acme = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Acme"}});
    const CVaultId bolt = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Bolt"}});
    const CVaultId cork = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Cork"}});
    const CVaultId dune = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Dune"}});
    AddActivity(*db, "first", {acme, cork});
    AddActivity(*db, "second", {cork}, ACCESS_PRIVATE);
    (void)dune;

    CActivityList activities(db.get());
    ASSERT_GE(activities.Refresh(), 0);
    CContactList contacts(db.get(), 0, 1, 1, 1, 100);
    ASSERT_EQ(contacts.LookupRelated("Bolt", 0x1, 0), 0);
    ASSERT_EQ(Selected(contacts), std::vector<std::string>{bolt.GetText()});
    EXPECT_TRUE(contacts.SelectForActivities(activities));
    EXPECT_EQ(CDalObject::s_lastStatus, 0);
    EXPECT_EQ(Selected(contacts), (std::vector<std::string>{acme.GetText(), cork.GetText()}));
    EXPECT_TRUE(contacts.TestFilterFlags(DAL_CONTACT_BY_RELATION_LIST));
    EXPECT_FALSE(contacts.TestFilterFlags(DAL_FILTERS_CHANGED));

    // Timed and timeless only together select nothing.
    ASSERT_EQ(activities.ShowTimedOnly(0), 0);
    ASSERT_GE(activities.ShowTimelessOnly(1), 0);
    ASSERT_EQ(activities.GetCountNow(), 0);
    CContactList others(db.get(), 0, 1, 1, 1, 100);
    ASSERT_GE(others.Refresh(), 0);
    const auto before = Selected(others);
    ASSERT_EQ(before.size(), 4u);
    host.messages.clear();
    EXPECT_FALSE(others.SelectForActivities(activities));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Selected(others), before);
    EXPECT_TRUE(others.SetKeepEmpty(FALSE));
    EXPECT_FALSE(others.SelectForActivities(activities));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "No records were found that match the specified criteria.");
    EXPECT_EQ(Selected(others), before);
}

// A list cursor that shows the company alone: each row's company and city
// read right on every page, and an edit through a row keeps the fields the
// row did not show.
TEST_F(FamilyTest, ContactListShowingSomeFields) {
    std::map<std::string, std::pair<std::string, std::string>> made;  // id: company, city
    for (int i = 0; i < 25; ++i) {
        const std::string company = "Co" + std::to_string(100 + (i * 7) % 25), city = "City" + std::to_string(i);
        const CVaultId id =
            AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, company.c_str()}, {FLD_CONTACT_CITY, city.c_str()}});
        made[id.GetText()] = {company, city};
    }
    CContactList list(db.get(), 0, 1, 4, 1, 100);
    CDalCursor* cursor = list.GetMainCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->SetShownFields({FLD_CONTACT_COMPANY}), 0);
    ASSERT_GE(list.Refresh(), 0);
    ASSERT_EQ(list.First(), 0);
    std::set<std::string> seen;
    std::string edited;
    do {
        for (int i = 0; i < list.GetCountNow(); ++i) {
            CDalRecord& row = *(*cursor)[i];
            const std::string id = row.GetRecordIdValue().GetText();
            ASSERT_EQ(made.count(id), 1u);
            EXPECT_EQ(Text(row, FLD_CONTACT_COMPANY), made[id].first);
            EXPECT_EQ(Text(row, FLD_CONTACT_CITY), made[id].second);
            seen.insert(id);
            if (edited.empty() && seen.size() == 6) {
                // Rows read afresh after the edit still hold parts of their records.
                ASSERT_EQ(row.Edit(), 0);
                ASSERT_EQ(row.SetField(FLD_CONTACT_TITLE, "Edited"), 0);
                ASSERT_EQ(row.EndEdit(TRUE), 0);
                edited = id;
            }
        }
    } while (list.Move(-1) > 0);
    EXPECT_EQ(seen.size(), made.size());
    ASSERT_FALSE(edited.empty());
    CContactRecord again(db.get(), edited.c_str(), nullptr, nullptr);
    EXPECT_EQ(Text(again, FLD_CONTACT_TITLE), "Edited");
    EXPECT_EQ(Text(again, FLD_CONTACT_COMPANY), made[edited].first);
    EXPECT_EQ(Text(again, FLD_CONTACT_CITY), made[edited].second);
}

// The list's default order: company, then last name, both ascending.
TEST_F(FamilyTest, ContactListOrder) {
    const CVaultId c = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Beta"}, {FLD_CONTACT_NAME, "A Aa"}});
    const CVaultId b = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Alpha"}, {FLD_CONTACT_NAME, "Z Zz"}});
    const CVaultId a = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Alpha"}, {FLD_CONTACT_NAME, "M Mm"}});
    CContactList list(db.get(), 0, 1, 1, 1, 100);
    EXPECT_EQ(IdsOf(list), (std::vector<std::string>{a.GetText(), b.GetText(), c.GetText()}));
    ASSERT_EQ(list.GetSortOrder().GetSize(), 2);
    EXPECT_EQ(list.GetSortOrder()[0].m_nFieldId, FLD_CONTACT_COMPANY);
    EXPECT_EQ(list.GetSortOrder()[1].m_nFieldId, FLD_CONTACT_LNAME);
}

// ------------------------------------------------------------------ with users

// The current user's defaults go into a new contact: owner, owner name and
// the company of the user's own record.
TEST_F(FamilyUsersTest, DefaultsFromTheCurrentUser) {
    OpenAs("Standard");
    ASSERT_FALSE(HasFatalFailure());
    const CVaultId id = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    CContactRecord record(db.get(), id.GetText(), nullptr, nullptr);
    EXPECT_EQ(record.GetField(FLD_ACCESS), ACCESS_PUBLIC);
    CVaultId owner;
    record.GetField(FLD_OWNER, owner);
    EXPECT_TRUE(owner == OwnRecordOf("Standard"));
    EXPECT_EQ(Text(record, FLD_OWNER), "Standard");
    EXPECT_EQ(Text(record, FLD_CONTACT_OWNER_NAME), "Standard");
    EXPECT_EQ(Text(record, FLD_CONTACT_OWNER_COMPANY), "Standard Co");
}

// A My Record: never deleted (-1000, shown), its owner fixed once set, and a
// write of the current user's own record is told to the host.
TEST_F(FamilyUsersTest, MyRecordGuards) {
    OpenAs("Admin");
    ASSERT_FALSE(HasFatalFailure());
    const CVaultId admin = OwnRecordOf("Admin");
    const CVaultId standard = OwnRecordOf("Standard");

    CContactRecord own(db.get(), admin.GetText(), nullptr, nullptr);
    EXPECT_TRUE(own.IsMyRecord());
    EXPECT_TRUE(own.IsCurrentUsersRecord());
    EXPECT_EQ(own.Delete(), DAL_MY_RECORD);
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_MY_RECORD);
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(CContactRecord::DeleteById(db.get(), standard.GetText()), DAL_MY_RECORD);
    EXPECT_TRUE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, admin.GetText()));
    EXPECT_TRUE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, standard.GetText()));

    // The owner of a My Record that has one does not change; the refusal
    // leaves the last status alone.
    ASSERT_EQ(own.Edit(), 0);
    CDalObject::s_lastStatus = 12345;
    EXPECT_EQ(own.SetField(FLD_OWNER, standard), DAL_NOT_EDITABLE);
    EXPECT_EQ(CDalObject::s_lastStatus, 12345);
    ASSERT_EQ(own.SetField(FLD_CONTACT_CITY, "Ghent"), 0);
    ASSERT_EQ(own.EndEdit(TRUE), 0);
    EXPECT_EQ(host.myRecordNotices, 1);
    ASSERT_EQ(own.Edit(), 0);
    ASSERT_EQ(own.SetField(FLD_CONTACT_CITY, "Bruges"), 0);
    ASSERT_EQ(own.Update(), 0);
    ASSERT_EQ(own.EndEdit(FALSE), 0);
    EXPECT_EQ(host.myRecordNotices, 2);

    // Another user's own record is a My Record, but not the current user's.
    CContactRecord theirs(db.get(), standard.GetText(), nullptr, nullptr);
    EXPECT_TRUE(theirs.IsMyRecord());
    EXPECT_FALSE(theirs.IsCurrentUsersRecord());
    ASSERT_EQ(theirs.Edit(), 0);
    ASSERT_EQ(theirs.SetField(FLD_CONTACT_CITY, "Ghent"), 0);
    ASSERT_EQ(theirs.EndEdit(TRUE), 0);
    EXPECT_EQ(host.myRecordNotices, 2);

    // A record marked as own with an empty owner takes one, once.
    CContactRecord marked(db.get());
    ASSERT_EQ(marked.Edit(), 0);
    ASSERT_EQ(marked.SetField(FLD_OWNER, CVaultId()), 0);
    ASSERT_EQ(marked.SetField(FLD_CONTACT_RECORD_TYPE, 2), 0);
    EXPECT_EQ(marked.SetField(FLD_OWNER, standard), 0);
    EXPECT_EQ(marked.SetField(FLD_OWNER, admin), DAL_NOT_EDITABLE);
    ASSERT_EQ(marked.EndEdit(FALSE), 0);
}

// Deleting a contact writes the Contact Deleted entry on the deleting user's
// own record and takes the contact's addresses, notes and memberships with
// it; a group list filtered on the contact is then empty.
TEST_F(FamilyUsersTest, DeletingAContactTakesItsRecordsWithIt) {
    OpenAs("Admin");
    ASSERT_FALSE(HasFatalFailure());
    const CVaultId contact =
        AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Bo Berg"}, {FLD_CONTACT_COMPANY, "Beta"}});
    AddEmail(*db, contact, "bo@example.com", "Work", 1);
    CHistoryRecord note(db.get());
    ASSERT_EQ(note.Edit(), 0);
    ASSERT_EQ(note.SetContactId(contact), 0);
    ASSERT_EQ(note.EndEdit(TRUE), 0);
    CGroupRecord group(db.get());
    ASSERT_EQ(group.Edit(), 0);
    ASSERT_EQ(group.SetField(FLD_GROUP_NAME, "Friends"), 0);
    ASSERT_EQ(group.AttachMember(contact), 0);
    ASSERT_EQ(group.EndEdit(TRUE), 0);
    ASSERT_EQ(group.GetMemberCount(), 1);

    EXPECT_EQ(CContactRecord::DeleteById(db.get(), contact.GetText()), 0);
    EXPECT_FALSE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, contact.GetText()));

    CEmailList mails(db.get(), 1, 1, 100);
    ASSERT_EQ(mails.SetFilter(contact, FALSE), 0);
    EXPECT_TRUE(IdsOf(mails).empty());
    CHistoryList notes(db.get(), 1, 1, 100);
    ASSERT_EQ(notes.SetFilter(contact, FALSE), 0);
    EXPECT_TRUE(IdsOf(notes).empty());
    CGroupList groups(db.get(), 0, 1, 1, 1, 100);
    ASSERT_EQ(groups.SetFilter(contact, FALSE), 0);
    EXPECT_TRUE(IdsOf(groups).empty());
    CGroupRecord reread(db.get(), group.GetRecordIdValue().GetText(), nullptr, nullptr);
    EXPECT_EQ(reread.GetMemberCount(), 0);
    EXPECT_FALSE(reread.HasMembers());

    CHistoryList mine(db.get(), 1, 1, 100);
    ASSERT_EQ(mine.SetFilter(OwnRecordOf("Admin"), FALSE), 0);
    const auto entries = IdsOf(mine);
    ASSERT_EQ(entries.size(), 1u);
    CHistoryRecord deleted(db.get(), entries[0].c_str(), nullptr, nullptr);
    EXPECT_EQ(deleted.GetType(), HIST_CONTACT_DELETED);
    EXPECT_STREQ(deleted.GetTextValue(), "Bo Berg - Beta");

    // A record that cannot be opened is not deleted: the open's status.
    EXPECT_LT(CContactRecord::DeleteById(db.get(), contact.GetText()), 0);
}

// With a log-in, an activity counts when it is scheduled for the current
// user: public, or the user's own private one.
TEST_F(FamilyUsersTest, ContactsOfActivitiesScheduledForTheCurrentUser) {
    OpenAs("Admin");
    ASSERT_FALSE(HasFatalFailure());
    const CVaultId acme = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Acme"}});
    const CVaultId bolt = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_COMPANY, "Bolt"}});
    AddActivity(*db, "public", {acme});
    {
        CActivityRecord record(db.get());
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetStart(CBedrockDateTime(2031, 4, 2, 9, 0, 0)), 0);
        ASSERT_EQ(record.SetAccess(ACCESS_PRIVATE), 0);
        ASSERT_EQ(record.SetScheduledFor(OwnRecordOf("Standard")), 0);
        ASSERT_EQ(record.SetUser2(OwnRecordOf("Standard")), 0);
        ASSERT_EQ(record.AddContact(bolt), 1);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    const struct {
        const char* user;
        std::vector<std::string> ids;
    } cases[] = {{"Admin", {acme.GetText()}}, {"Standard", {acme.GetText(), bolt.GetText()}}};
    for (const auto& c : cases) {
        OpenAs(c.user);
        ASSERT_FALSE(HasFatalFailure());
        CActivityList activities(db.get());
        ASSERT_GE(activities.Refresh(), 0);
        ASSERT_EQ(activities.GetRecordCount(0), 2) << c.user;  // both are listed
        CContactList contacts(db.get(), 0, 1, 1, 1, 100);
        EXPECT_TRUE(contacts.SelectForActivities(activities)) << c.user;
        EXPECT_EQ(Selected(contacts), c.ids) << c.user;
    }
}
