// Importing through the fixture delimited-text filter into databases of the
// real driver, merged through a session and written as new records.
#include "exchange/filter_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/record_writers.h"
#include "filter_transfer_test_support.h"
#include "strata/strata.h"
#include "win32/fault_injection.h"

namespace exchange_test {
namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A plain vector lets the tests compare a whole mapping with one expected list, in which 0 stands
// for a column without a field.
std::vector<int32_t> Ids(const CVaultFieldList& list) { return std::vector<int32_t>(list.begin(), list.end()); }

CVaultFieldList List(std::initializer_list<int32_t> ids) {
    CVaultFieldList list;
    for (int32_t id : ids) list.Add(id);
    return list;
}

// Adds to the transfer fixture a delimited filter and helpers that read back what a run left in
// the database. The helpers leave the logged-in user's own contact and its planted address out of
// account, as these exist before the import does.
class ImportTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        Put("delimited");
    }
    // The e-mail system of the logged-in user's own address.
    void GiveOwnRecordAnAddress(const char* system) {
        CContactRecord own(db.get());
        ASSERT_EQ(LoadOwnRecord(own), 1);
        // The record is edited without an Init, so this makes a new address. SetContactId ties it
        // to the user's own contact, which is where CFilterImport::DefaultEmailSystem looks for
        // the system.
        CEmailRecord address(db.get());
        ASSERT_EQ(address.Edit(), 0);
        ASSERT_EQ(address.SetAddress("admin@own.test"), 0);
        ASSERT_EQ(address.SetCarrier(system), 0);
        ASSERT_EQ(address.SetPrimary(1), 0);
        ASSERT_EQ(address.SetContactId(own.GetRecordIdValue()), 0);
        ASSERT_EQ(address.EndEdit(TRUE), 0);
    }
    // The fields of an address record copied out, so that a test can compare them after the record
    // object is gone.
    struct Address {
        std::string address;
        std::string system;
        int primary;
        CVaultId contact;
    };
    std::vector<Address> Addresses() {
        std::vector<Address> out;
        for (const CVaultId& id : AllOfKind(db.get(), KIND_EMAIL)) {
            CEmailRecord record(db.get());
            EXPECT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
            const std::string address = static_cast<const char*>(record.GetAddress());
            // The user's own address from GiveOwnRecordAnAddress is not an imported one and would
            // shift the counts and indexes the tests use.
            if (address == "admin@own.test") continue;
            out.push_back(
                {address, static_cast<const char*>(record.GetCarrier()), record.GetPrimary(), record.GetField28()});
        }
        // Sorted by address, so that a test can index the result without relying on the order in
        // which the table lists its records.
        std::sort(out.begin(), out.end(), [](const Address& a, const Address& b) { return a.address < b.address; });
        return out;
    }
    // Every record but the user's own contact and its address.
    void DeleteImported() {
        // Addresses and notes go before the contacts they belong to. Each kind is listed anew when
        // its turn comes, after the kinds before it have been deleted.
        for (int kind : {KIND_EMAIL, KIND_HISTORY, KIND_CONTACT}) {
            for (const CVaultId& id : AllOfKind(db.get(), kind)) {
                // One object of each type is made, but just the one that fits the kind is
                // initialised and deleted, through the base reference.
                CEmailRecord email(db.get());
                CHistoryRecord history(db.get());
                CContactRecord contact(db.get());
                CDalRecord& record = kind == KIND_EMAIL     ? static_cast<CDalRecord&>(email)
                                     : kind == KIND_HISTORY ? static_cast<CDalRecord&>(history)
                                                            : static_cast<CDalRecord&>(contact);
                ASSERT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
                // The address is compared only for the e-mail kind, because the email object holds
                // no loaded record for the other two.
                if (id == admin || (kind == KIND_EMAIL && email.GetAddress() == CString("admin@own.test"))) continue;
                ASSERT_EQ(record.Delete(), 0) << kind;
            }
        }
    }
    // The contact of each note of the text.
    std::vector<CVaultId> NoteContacts(const char* text) {
        std::vector<CVaultId> out;
        for (const CVaultId& id : Having(KIND_HISTORY, FLD_HIST_TEXT, text)) {
            CHistoryRecord entry(db.get());
            EXPECT_EQ(entry.Init(id.GetText(), nullptr, nullptr), 0);
            // Besides collecting the contacts, this checks that the entry is a note and not some
            // other kind of history.
            EXPECT_EQ(entry.GetType(), HIST_NOTE);
            out.push_back(entry.GetField29());
        }
        return out;
    }

    // Two contacts with a notes and an e-mail address column, named as the
    // table names those fields.
    std::string People() {
        // The notes and address headings are taken from the table itself, so AutoMapNames matches
        // them whatever the table calls those fields.
        const CDalTableDef* table = db->GetTableDef(KIND_CONTACT);
        // The line ends inside Ann's note stand in the file as a backslash and a letter, so they
        // do not split the row. They cover the four forms NormaliseLineEnds handles: LF, CR, CR LF
        // and vertical tab. Bob's note is left empty to show that no history entry is made for it.
        return "DELIM names\n"
               "Company,Contact,City," +
               std::string(table->GetFieldName(FLD_CONTACT_NOTES)) + "," +
               std::string(table->GetFieldName(FLD_CONTACT_EMAIL_ADDRESS)) +
               "\n"
               "Acme,Ann,Oslo,first line\\nsecond\\rthird\\r\\nfourth\\vfifth,ann@acme.test\n"
               "Beta,Bob,Rome,,bob@beta.test\n";
    }
};

TEST_F(ImportTest, OpeningByExtensionKeepsTheFirstFilterThatOpensAndThePreviewMovesBothWays) {
    Put("text");  // claims the extension too, but opens only its own files
    const std::string path =
        Write("people.csv", "DELIM names\nCompany,Contact,City\nAcme,Ann,Oslo\nBeta,Bob,Rome\nGamma,Gus,Kiev\n");
    CFilterImport import(db.get());
    ASSERT_TRUE(import.OpenByExtension(path.c_str()));
    const auto logged = Logged();
    EXPECT_TRUE(Contains(logged, "delimited open"));
    EXPECT_FALSE(Contains(logged, "text open"));
    EXPECT_EQ(import.GetFilterColumnCount(), 3);
    // HasColumnNames has to come before GetColumns: it loads the columns on first use, while
    // GetColumns just copies what is already loaded. As the filter gives names here, loading does
    // not read a record, and the preview still stands before the first one when the steps below
    // begin.
    EXPECT_TRUE(import.HasColumnNames());
    CVaultFieldList columns;
    ASSERT_EQ(import.GetColumns(columns), 3);
    std::vector<std::string> names;
    for (int32_t column : columns) {
        CString name;
        EXPECT_TRUE(import.GetColumnName(column, name));
        names.push_back(static_cast<const char*>(name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Company", "Contact", "City"}));
    CString none;
    EXPECT_FALSE(import.GetColumnName(7, none));

    struct Step {
        int to;
        bool moved;
        int index;
        const char* company;
    };
    // Each step starts where the last one ended. From index 0, GoToRecord(2) takes two steps: Beta
    // goes to a sink that drops it and Gamma into the preview. Asking for 1 while at 1 answers
    // true without a read, and -1 is refused before the filter is touched. From 1, asking for 5
    // needs four steps: the first moves the index to 2 and the second finds no record, so the text
    // shown is still Beta's.
    for (const Step& step : {
             Step{2, true, 0, "Acme"},  // from before the first record: record 0 whatever is asked
             Step{2, true, 2, "Gamma"}, Step{0, true, 0, "Acme"}, Step{1, true, 1, "Beta"}, Step{1, true, 1, "Beta"},
             Step{-1, false, 1, "Beta"},
             Step{5, false, 2, "Beta"},  // the record after Gamma is missing: the preview stands at Gamma's index
         }) {
        EXPECT_EQ(import.GoToRecord(step.to) != 0, step.moved) << step.to;
        EXPECT_EQ(import.GetRecordIndex(), step.index) << step.to;
        CString company;
        EXPECT_TRUE(import.GetPreviewText(0, company));
        EXPECT_STREQ(company, step.company) << step.to;
    }
    // Gamma is the last record, so the filter's NextRecord fails and there is no step to take
    // back.
    EXPECT_FALSE(import.HasNextRecord());
    ASSERT_TRUE(import.GoToRecord(1));
    // HasNextRecord really reads Gamma and then steps back, both times into a sink that drops the
    // items. The preview's index and text are therefore untouched. Were the step back left out,
    // the next GoToRecord(2) would ask for a record beyond Gamma.
    EXPECT_TRUE(import.HasNextRecord());
    EXPECT_EQ(import.GetRecordIndex(), 1);
    ASSERT_TRUE(import.GoToRecord(2));  // the filter's own position came back to record 1
    CString city;
    EXPECT_TRUE(import.GetPreviewText(2, city));
    EXPECT_STREQ(city, "Kiev");
    // An absent column empties the output before it answers false, so the "Kiev" from the call
    // above does not linger.
    EXPECT_FALSE(import.GetPreviewText(9, city));
    EXPECT_STREQ(city, "");

    // The first Close answers with the count from releasing the filter. The second finds no filter
    // held and answers 0, which is why the destructor may call Close again.
    EXPECT_NE(import.Close(), 0);
    EXPECT_EQ(import.Close(), 0);
    // Close drops the filter but leaves the columns and the preview index as they were; these are
    // cleared by the next OpenWithFilter. It is the missing filter that makes both calls below
    // fail.
    EXPECT_FALSE(import.GoToRecord(0));
    EXPECT_EQ(import.ImportContacts(CVaultFieldList()), IMPORT_FAILED);

    // The filter is acquired but refuses this content, so OpenWithFilter releases it again and
    // keeps nothing open.
    const std::string other = Write("other.csv", "not delimited\n");
    EXPECT_FALSE(import.OpenWithFilter(other.c_str(), 0));
    EXPECT_FALSE(import.IsOpen());
    // The content is in the delimited form, but no filter claims this extension, so
    // OpenByExtension does not try to open the file.
    EXPECT_FALSE(import.OpenByExtension(Write("people.xyz", "DELIM\nA\n").c_str()));
}

TEST_F(ImportTest, ColumnsTheFilterDoesNotNameAreNamedByTheFirstRecordWhichIsImportedToo) {
    // Without "names" on the first line, the Company row is an ordinary record. The semicolons
    // matter too: until the options change the separator, each row is one single value.
    const std::string path = Write("people.dlm", "DELIM\nCompany;Contact;City\nAcme;Ann;Oslo\n");
    CFilterImport import(db.get());
    import.SetMergeMode(FALSE);
    ASSERT_TRUE(import.OpenWithFilter(path.c_str(), 0));
    EXPECT_TRUE(import.HasOptions());  // described as having a dialog
    // Loading finds no names from the filter, so it moves the preview to record 0 and uses that
    // record's values as names. HasColumnNames still answers false, since it tells whether the
    // filter itself supplied them.
    EXPECT_FALSE(import.HasColumnNames());
    CVaultFieldList columns;
    EXPECT_EQ(import.GetColumns(columns), 1);  // ',' separates until the options say ';'
    // An accepted dialog first reads the preview record again and then reloads the columns. The
    // order matters: the preview already stands at record 0, so GoToRecord(0) reads nothing more,
    // and the names come from whatever the preview holds. Loaded the other way round, they would
    // come from the row as it was split by commas.
    ASSERT_EQ(import.ShowOptions(), 1);
    EXPECT_FALSE(import.HasColumnNames());
    ASSERT_EQ(import.GetColumns(columns), 3);
    CString name;
    ASSERT_TRUE(import.GetColumnName(columns[2], name));
    EXPECT_STREQ(name, "City");

    CVaultFieldList map;
    ASSERT_EQ(import.AutoMapColumnsForKind(KIND_CONTACT, map), 3);
    EXPECT_EQ(Ids(map), (std::vector<int32_t>{FLD_CONTACT_COMPANY, FLD_CONTACT_NAME, FLD_CONTACT_CITY}));
    ASSERT_EQ(import.ImportContacts(map), IMPORT_DONE);
    // The row that lent the columns their names is data as well, so it becomes a contact whose
    // company is "Company". That the preview has already read it does not take it away from the
    // run.
    EXPECT_EQ(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Company").size(), 1u);
    const auto acme = Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Acme");
    ASSERT_EQ(acme.size(), 1u);
    EXPECT_EQ(Text(acme[0], FLD_CONTACT_CITY), "Oslo");
}

TEST_F(ImportTest, NamesMapToTheFirstColumnOfTheirNameAndNotesFieldsToEveryOne) {
    const CDalTableDef* contacts = db->GetTableDef(KIND_CONTACT);
    const CString notes = contacts->GetFieldName(FLD_CONTACT_NOTES);
    const CString address = contacts->GetFieldName(FLD_CONTACT_EMAIL_ADDRESS);
    ASSERT_FALSE(notes.IsEmpty());
    CString lowerNotes = notes;
    lowerNotes.MakeLower();
    CVaultFieldList map;
    // Fields are taken in turn and compared with the columns from left to right, ignoring case.
    // "city" takes the City field and the search for that field stops, so "CITY" gets 0. A notes
    // field searches on and takes both of its columns. With Company and the address that makes
    // five matches; the empty, unknown and "Create Date" columns stay at 0.
    EXPECT_EQ(
        CFilterImport::AutoMapNames(
            {"city", "Company", "CITY", notes, address, lowerNotes, "", "No Such Field", "Create Date"}, contacts, map),
        5);
    EXPECT_EQ(Ids(map), (std::vector<int32_t>{FLD_CONTACT_CITY, FLD_CONTACT_COMPANY, 0, FLD_CONTACT_NOTES,
                                              FLD_CONTACT_EMAIL_ADDRESS, FLD_CONTACT_NOTES, 0, 0, 0}));
    // Without a table the output still gets one entry for each name, all 0, and the nine entries
    // of the mapping above are gone.
    EXPECT_EQ(CFilterImport::AutoMapNames({"Company"}, nullptr, map), 0);
    EXPECT_EQ(Ids(map), (std::vector<int32_t>{0}));

    // The general form asks a provider for the count and each name; a column
    // it cannot name matches nothing.
    class Provider : public CColumnNameSource {
    public:
        int GetCount() override { return 3; }
        BOOL GetName(int index, CString& out) override {
            asked.push_back(index);
            out = index == 1 ? "Company" : "City";  // what a refusal leaves is not used
            return index != 2;
        }
        std::vector<int> asked;
    } provider;
    EXPECT_EQ(CFilterImport::AutoMapColumns(provider, contacts, map), 2);
    EXPECT_EQ(Ids(map), (std::vector<int32_t>{FLD_CONTACT_CITY, FLD_CONTACT_COMPANY, 0}));
    // Each index is asked for once, in order, before the matching starts.
    EXPECT_EQ(provider.asked, (std::vector<int>{0, 1, 2}));
    // The provider's count still sets the size of the mapping when there is no table: three
    // columns, three zeros.
    EXPECT_EQ(CFilterImport::AutoMapColumns(provider, nullptr, map), 0);
    EXPECT_EQ(Ids(map), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(ImportTest, RowsBecomeContactsWithTheirNotesAndAddressInBothModes) {
    GiveOwnRecordAnAddress("OwnNet");
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merge" : "new records");
        // When merging, the contact already there has the company and name of the first row, so
        // the row must find it. Otherwise it is called "Acme Old", so that the search for "Acme"
        // below finds just the contact the run made.
        const CVaultId existing = Contact(merge ? "Acme" : "Acme Old", "Ann");
        const std::string path = Write("people.dlm", People());
        CFilterImport import(db.get());
        // The constructor takes the mode from an option of the database, so it is checked here
        // before the test sets its own.
        EXPECT_TRUE(import.GetMergeMode());  // a new database merges
        import.SetMergeMode(merge);
        ASSERT_TRUE(import.OpenWithFilter(path.c_str(), 0));
        CVaultFieldList map;
        ASSERT_EQ(import.AutoMapColumnsForKind(KIND_CONTACT, map), 5);
        // The last two are not written as fields of the contact. ImportRecords treats them as
        // pseudo fields: OnItem keeps their values aside until the contact has ended, and
        // WritePendingRecords then writes them as a history entry and an e-mail record.
        EXPECT_EQ(Ids(map), (std::vector<int32_t>{FLD_CONTACT_COMPANY, FLD_CONTACT_NAME, FLD_CONTACT_CITY,
                                                  FLD_CONTACT_NOTES, FLD_CONTACT_EMAIL_ADDRESS}));
        ASSERT_EQ(import.ImportContacts(map), IMPORT_DONE);

        const auto acme = Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Acme");
        ASSERT_EQ(acme.size(), 1u);
        const auto beta = Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Beta");
        ASSERT_EQ(beta.size(), 1u);
        // Merging updates the contact there; otherwise the row is a new contact.
        EXPECT_EQ(acme[0] == existing, merge);
        EXPECT_EQ(Text(acme[0], FLD_CONTACT_CITY), "Oslo");
        EXPECT_EQ(Text(beta[0], FLD_CONTACT_NAME), "Bob");
        // The five parts were separated by LF, CR, CR LF and a vertical tab, and each separator
        // comes out as one CR LF. The CR LF pair must count as one line end, or an empty line
        // would appear between "third" and "fourth".
        EXPECT_EQ(NoteContacts("first line\r\nsecond\r\nthird\r\nfourth\r\nfifth"), std::vector<CVaultId>{acme[0]});
        EXPECT_EQ(Histories(HIST_NOTE).size(), 1u);  // an empty value makes no note
        const auto addresses = Addresses();
        ASSERT_EQ(addresses.size(), 2u);
        EXPECT_EQ(addresses[0].address, "ann@acme.test");
        EXPECT_EQ(addresses[0].system, "OwnNet");  // no system column: the user's own
        EXPECT_EQ(addresses[0].primary, 1);
        // The import passes no contact with the address. The link comes from the writer, to which
        // the address is given right after its contact has ended.
        EXPECT_EQ(addresses[0].contact, acme[0]);
        EXPECT_EQ(addresses[1].address, "bob@beta.test");
        // Bob's address on Bob's contact also shows that the values kept aside are cleared between
        // records.
        EXPECT_EQ(addresses[1].contact, beta[0]);

        DeleteImported();  // the next mode starts without them
    }
}

TEST_F(ImportTest, AnEmailSystemColumnAndGroupNotesGoWithTheirRecords) {
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merge" : "new records");
        // Nothing is deleted between the two passes, so the suffix keeps the second from finding
        // the records of the first.
        const std::string suffix = merge ? " (merged)" : " (new)";
        const std::string contactsPath =
            Write("contacts.dlm", "DELIM\nAcme" + suffix + ",ann@acme.test,Carrier" + suffix + "\n");
        const std::string groupsPath = Write("groups.dlm", "DELIM\nTeam" + suffix + ",group note" + suffix + "\n");
        CFilterImport import(db.get());
        import.SetMergeMode(merge);
        ASSERT_TRUE(import.OpenWithFilter(contactsPath.c_str(), 0));
        // The file names no columns, so the fields are given by position. ImportRecords loads the
        // columns itself when nothing has done so yet.
        ASSERT_EQ(
            import.ImportContacts(List({FLD_CONTACT_COMPANY, FLD_CONTACT_EMAIL_ADDRESS, FLD_CONTACT_EMAIL_SYSTEM})),
            IMPORT_DONE);
        // The same object takes a second file: opening closes the filter still held and forgets
        // its columns, but keeps the merge mode.
        ASSERT_TRUE(import.OpenWithFilter(groupsPath.c_str(), 0));
        ASSERT_EQ(import.ImportGroups(List({FLD_GROUP_NAME, FLD_GROUP_NOTES})), IMPORT_DONE);

        const auto contact = Having(KIND_CONTACT, FLD_CONTACT_COMPANY, ("Acme" + suffix).c_str());
        ASSERT_EQ(contact.size(), 1u);
        bool found = false;
        for (const Address& a : Addresses()) {
            // Both passes import the same address, so the system, which carries the suffix, tells
            // their records apart.
            if (a.system != "Carrier" + suffix) continue;
            found = true;
            EXPECT_EQ(a.address, "ann@acme.test");
            EXPECT_EQ(a.contact, contact[0]);
        }
        EXPECT_TRUE(found);
        const auto group = Having(KIND_GROUP, FLD_GROUP_NAME, ("Team" + suffix).c_str());
        ASSERT_EQ(group.size(), 1u);
        const auto notes = Having(KIND_HISTORY, FLD_HIST_TEXT, ("group note" + suffix).c_str());
        ASSERT_EQ(notes.size(), 1u);
        CHistoryRecord note(db.get());
        ASSERT_EQ(note.Init(notes[0].GetText(), nullptr, nullptr), 0);
        // A note of a group is tied through this field, where a note of a contact uses the one
        // NoteContacts reads.
        EXPECT_EQ(note.GetField30(), group[0]);
        EXPECT_EQ(note.GetType(), HIST_NOTE);
    }
}

TEST_F(ImportTest, SingleRecordModeWritesOnlyTheFirstRecordButReadsThemAll) {
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merge" : "new records");
        const std::string tag = merge ? "M" : "N";
        const std::string path =
            Write("three.dlm", "DELIM\nOne" + tag + ",n1\nTwo" + tag + ",n2\nThree" + tag + ",n3\n");
        CFilterImport import(db.get());
        import.SetMergeMode(merge);
        ASSERT_TRUE(import.OpenWithFilter(path.c_str(), 0));
        // This has to follow the opening, because OpenWithFilter resets the single-record setting.
        EXPECT_FALSE(import.SetSingleRecord(TRUE) == FALSE);
        (void)Logged();
        ASSERT_EQ(import.ImportContacts(List({FLD_CONTACT_COMPANY, FLD_CONTACT_NOTES})), IMPORT_DONE);
        // The run does not stop the filter after the first record. BeginGroup goes on answering 1
        // but sets no target, so the items of later records are dropped as they arrive.
        EXPECT_TRUE(Contains(Logged(), "delimited read"));
        EXPECT_EQ(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, ("One" + tag).c_str()).size(), 1u);
        EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, ("Two" + tag).c_str()).empty());
        EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, ("Three" + tag).c_str()).empty());
        // A dropped record must not leave its note behind either: without a target, OnItem returns
        // before it collects one.
        EXPECT_TRUE(Having(KIND_HISTORY, FLD_HIST_TEXT, "n2").empty());
    }
    // One from each pass, as the note's text carries no tag.
    EXPECT_EQ(Having(KIND_HISTORY, FLD_HIST_TEXT, "n1").size(), 2u);
}

// A cancelled run answers 1, as a finished one does (the host relies on it);
// WasCancelled tells the two apart.
TEST_F(ImportTest, ACancelledRunAnswersOneAndKeepsWhatCameBefore) {
    std::string text = "DELIM\n";
    for (int i = 0; i < 6; ++i) text += "Row " + std::to_string(i) + "\n";
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merge" : "new records");
        const std::string path = Write("rows.dlm", text);
        CFilterImport import(db.get());
        import.SetMergeMode(merge);
        ASSERT_TRUE(import.OpenWithFilter(path.c_str(), 0));
        // The user cancels when the third record's progress is shown.
        host.calls.clear();
        // The cancel is noticed when the next record begins: BeginGroup then answers 0, which
        // stops the filter. The third row is therefore still written, and "Row 3" is the first one
        // refused.
        host.cancelAtStep = 3;
        EXPECT_EQ(import.ImportContacts(List({FLD_CONTACT_COMPANY})), 1);
        EXPECT_TRUE(import.WasCancelled());
        EXPECT_FALSE(import.HasWriteFailed());
        const std::vector<std::string> calls = host.calls;
        std::vector<std::string> written;
        // All six rows are looked up, not just the first three, so that a row written after the
        // cancel would show.
        for (int i = 0; i < 6; ++i)
            if (!Having(KIND_CONTACT, FLD_CONTACT_COMPANY, ("Row " + std::to_string(i)).c_str()).empty())
                written.push_back("Row " + std::to_string(i));
        EXPECT_EQ(written, (std::vector<std::string>{"Row 0", "Row 1", "Row 2"}));
        const std::string title = merge ? "'Merging'" : "'Importing'";
        // Six rows give 16, 33 and 50 percent after one, two and three of them, rounded down. The
        // dialog is moved only when the percentage changes, which here it does with each row.
        EXPECT_EQ(calls, (std::vector<std::string>{"start 0 100 '' 0 1 (off)", "step 16 " + title + " (off)",
                                                   "step 33 " + title + " (off)", "step 50 " + title + " (off)",
                                                   "end (off)"}));
        host.cancelAtStep = 0;
        // The next run is not cancelled.
        DeleteImported();
        // ImportRecords clears the cancel state at its start, so the same object can run again
        // without being reopened, and it reads from the first row once more.
        EXPECT_EQ(import.ImportContacts(List({FLD_CONTACT_COMPANY})), IMPORT_DONE);
        EXPECT_FALSE(import.WasCancelled());
        // Six rows and the user's own contact.
        EXPECT_EQ(AllOfKind(db.get(), KIND_CONTACT).size(), 7u);
        DeleteImported();
    }
}

// Every write to a table's data file from now on fails, as on a full disk.
void FillTheDiskUnderTheTables() {
    win32::WriteFault fault;
    // The fault starts with the first matching write and stays, so a test has to call
    // ClearWriteFault before it expects a write to succeed again.
    fault.nth = 1;
    fault.sticky = true;
    // Just the data files match; writes to files with other endings go through.
    fault.path_suffix = ".dbf";
    win32::InjectWriteFault(fault);
}

// A full disk under an import of new records: the batched writes fail when
// the bulk update ends. The run answers what the filter answered (it read
// every row: 1), and the host learns of the failure from HasWriteFailed,
// never as a cancel.
TEST_F(ImportTest, AFailedWriteIsToldApartFromAFinishedRunAndFromACancel) {
    std::string text = "DELIM\n";
    for (int i = 0; i < 4; ++i) text += "Full " + std::to_string(i) + "\n";
    const std::string path = Write("full.dlm", text);
    CFilterImport import(db.get());
    import.SetMergeMode(FALSE);
    ASSERT_TRUE(import.OpenWithFilter(path.c_str(), 0));
    // Set right before the run, so that the set-up of the database and the opening of the file are
    // not affected.
    FillTheDiskUnderTheTables();
    const int answer = import.ImportContacts(List({FLD_CONTACT_COMPANY}));
    win32::ClearWriteFault();
    EXPECT_EQ(answer, 1);
    // The failure comes from EndBulkUpdate, which answers below 0 when the batched writes cannot
    // reach the files.
    EXPECT_TRUE(import.HasWriteFailed());
    // A failed write takes precedence: WasCancelled is true only for a cancelled run whose writes
    // succeeded.
    EXPECT_FALSE(import.WasCancelled());
    ResetCancel();
    // The next run, on a disk with room, has no failure to tell.
    EXPECT_EQ(import.ImportContacts(List({FLD_CONTACT_COMPANY})), 1);
    EXPECT_FALSE(import.HasWriteFailed());
    // The last row is there once, from the second run; the failed one left no copy of it.
    EXPECT_EQ(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Full 3").size(), 1u);
}

// The same disk under a merging import: the session's record writes fail
// one by one, and the run tells it the same way.
TEST_F(ImportTest, AFailedWriteInAMergeIsReported) {
    std::string text = "DELIM\n";
    for (int i = 0; i < 4; ++i) text += "Merged " + std::to_string(i) + "\n";
    const std::string path = Write("fullmerge.dlm", text);
    CFilterImport import(db.get());
    import.SetMergeMode(TRUE);
    ASSERT_TRUE(import.OpenWithFilter(path.c_str(), 0));
    FillTheDiskUnderTheTables();
    // In this mode the failure is taken from the session's own flag, read after the filter has
    // finished and before the bulk update ends.
    const int answer = import.ImportContacts(List({FLD_CONTACT_COMPANY}));
    win32::ClearWriteFault();
    EXPECT_TRUE(import.HasWriteFailed());
    EXPECT_FALSE(import.WasCancelled());
    EXPECT_EQ(answer, 1);  // the filter read every row
    ResetCancel();
    EXPECT_EQ(import.ImportContacts(List({FLD_CONTACT_COMPANY})), 1);
    EXPECT_FALSE(import.HasWriteFailed());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, ("Merged " + std::to_string(i)).c_str()).size(), 1u);
}

TEST_F(ImportTest, AFailedReadIsNotFollowedByAWriteAndTheRunFails) {
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merge" : "new records");
        const std::string tag = merge ? "M" : "N";
        // The "!fail" line makes the filter's read fail between two good rows. The tag keeps the
        // rows of the two passes apart.
        const std::string path =
            Write("broken.dlm", "DELIM\nBefore" + tag + ",kept note\n!fail\nAfter" + tag + ",lost note\n");
        CFilterImport import(db.get());
        import.SetMergeMode(merge);
        ASSERT_TRUE(import.OpenWithFilter(path.c_str(), 0));
        EXPECT_EQ(import.ImportContacts(List({FLD_CONTACT_COMPANY, FLD_CONTACT_NOTES})), IMPORT_FAILED);
        EXPECT_EQ(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, ("Before" + tag).c_str()).size(), 1u);
        // The filter had begun a record when it failed. With no EndGroup for it, the run drops it,
        // together with a note or address kept aside for it.
        EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "partial").empty());
        EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, ("After" + tag).c_str()).empty());
        EXPECT_TRUE(Having(KIND_HISTORY, FLD_HIST_TEXT, "lost note").empty());
    }
    EXPECT_EQ(Having(KIND_HISTORY, FLD_HIST_TEXT, "kept note").size(), 2u);
}

TEST_F(ImportTest, ARunWithNothingToWriteFailsWithoutReading) {
    const std::string path = Write("people.dlm", People());
    CFilterImport import(db.get());
    ASSERT_TRUE(import.OpenWithFilter(path.c_str(), 0));
    (void)Logged();
    struct Case {
        int kind;
        CVaultFieldList ids;
    };
    // The first three cases leave no column to write: a column without an entry counts as 0, and
    // 0, the two time fields and computed fields are skipped. The fourth is refused for its kind,
    // before the columns are looked at, as only contacts and groups can be imported.
    for (const Case& c : {Case{KIND_CONTACT, CVaultFieldList()}, Case{KIND_CONTACT, List({0, FLD_CTIME, FLD_ACCESS})},
                          Case{KIND_CONTACT, List({FLD_COMPUTED_500})}, Case{KIND_ACTIVITY, List({25})}}) {
        EXPECT_EQ(import.ImportRecords(c.kind, c.ids), IMPORT_FAILED);
    }
    // The refusal comes before the bulk update and the progress dialog are started, so the filter
    // is not asked for its records.
    EXPECT_FALSE(Contains(Logged(), "delimited read"));
    EXPECT_EQ(AllOfKind(db.get(), KIND_CONTACT).size(), 1u);  // the user's own record
}

}  // namespace
}  // namespace exchange_test
