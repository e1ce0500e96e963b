// The definitions merge between two databases of the real driver: alpha's
// contact definitions, as a packet carries them, merged into beta in each
// mode, with the pairs it learns and the report it writes.
#include "exchange/sync_definitions_merge.h"

#include <gtest/gtest.h>

#include <functional>

#include "exchange/module_texts.h"
#include "exchange/record_writers.h"
#include "exchange/sync_setup.h"
#include "sync_test_support.h"
#include "win32/profile.h"

namespace {

class DefinitionsMergeTest : public sync_test::SyncDbTest {
protected:
    static void EditField(CDalDatabase& db, int kind, int32_t id, const std::function<void(CDalFieldDef&)>& edit) {
        ASSERT_EQ(db.BeginDefinitionEdit(), 0);
        CDalFieldDef* field = db.GetTableDef(kind)->GetFieldDef(id);
        ASSERT_NE(field, nullptr);
        edit(*field);
        ASSERT_EQ(db.EndDefinitionEdit(TRUE), 0);
    }
    static int32_t AddUserField(CDalDatabase& db, const char* name) {
        EXPECT_EQ(db.BeginDefinitionEdit(), 0);
        CDalFieldDef* field = db.GetTableDef(KIND_CONTACT)->AddField(name, VAL_CHARACTER, 30, 0);
        EXPECT_NE(field, nullptr);
        const int32_t id = field ? field->GetId() : 0;
        EXPECT_EQ(db.EndDefinitionEdit(TRUE), 0);
        return id;
    }
    // Alpha's contact and group definitions as a packet's definitions part.
    void Describe(CReceivedDefinitionList& list, int full) {
        CItemBufferWriter writer;
        for (int kind : {KIND_CONTACT, KIND_GROUP}) {
            CDalTableDef* table = a->GetTableDef(kind);
            CVaultFieldList ids;
            (void)table->GetFieldIdsByFlags(ids, 0x1000, 0);
            (void)WriteTableDefinitions(&writer, *table, ids, full, nullptr);
        }
        (void)writer.OnItem(TaggedItem::Int(TAG_DEFS_END, 0));
        CItemStreamDecoder decoder(&list);
        (void)decoder.SetStopOnRefusal(1);
        const CBedrockBuffer& bytes = writer.GetBuffer();
        UINT at = 0;
        while (at < bytes.GetLength()) {
            const int used = decoder.Decode(bytes.GetData() + at, static_cast<int>(bytes.GetLength() - at));
            if (used <= 0) break;
            at += static_cast<UINT>(used);
        }
        ASSERT_TRUE(list.IsComplete());
    }
    // Beta made again, empty.
    void TearDownB() {
        if (b) (void)b->Close();
        b = Make(("beta" + std::to_string(++m_nBeta) + ".dbf").c_str(), hostB);
    }
    static CString Label(CDalDatabase& db, int32_t id) {
        return db.GetTableDef(KIND_CONTACT)->GetFieldDef(id)->GetDefaultText();
    }
    static CString Name(CDalDatabase& db, int32_t id) { return db.GetTableDef(KIND_CONTACT)->GetFieldName(id); }
    int m_nBeta = 0;
};

// Alpha has a user field beta lacks, a newer label on the company field and
// an older one on the contact name field.
TEST_F(DefinitionsMergeTest, EachModeTakesWhatItShouldAndReportsTheFieldsItChanged) {
    const int32_t region = AddUserField(*a, "Region");
    CBedrockTimeStamp bStamp;
    (void)b->GetTableDef(KIND_CONTACT)->GetFieldDef(FLD_CONTACT_COMPANY)->GetDefinitionStamp(bStamp);
    const DWORD base = bStamp.GetValue();
    EditField(*a, KIND_CONTACT, FLD_CONTACT_COMPANY, [&](CDalFieldDef& f) {
        (void)f.SetDefaultText("newer");
        (void)f.SetDefinitionStamp(CBedrockTimeStamp(base + 100));
    });
    EditField(*a, KIND_CONTACT, FLD_CONTACT_NAME, [&](CDalFieldDef& f) {
        (void)f.SetDefaultText("older");
        (void)f.SetDefinitionStamp(CBedrockTimeStamp(base + 10));
    });
    const CString companyName = Name(*b, FLD_CONTACT_COMPANY);
    const CString contactName = Name(*b, FLD_CONTACT_NAME);

    struct Case {
        int mode;
        bool created;
        const char* company;
        const char* contact;
        std::string report;  // with the names filled in below, in the changed set's order
    };
    const std::string title = static_cast<const char*>(LoadModuleString(IDS_EXCHANGE_CONTACT_FIELDS_MODIFIED));
    const std::vector<Case> cases = {
        {DEFMERGE_PAIR_ONLY, false, "", "", ""},
        {DEFMERGE_NEWER, true, "newer", "", title + "@25, Region"},
        {DEFMERGE_ALL, true, "newer", "older", title + "@26, @25, Region"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh beta for each mode.
        TearDownB();
        // A stamp alone is not stored: the edit must change the definition.
        EditField(*b, KIND_CONTACT, FLD_CONTACT_NAME, [&](CDalFieldDef& f) {
            (void)f.SetEntryRule(ENTRY_REQUIRED);
            (void)f.SetDefinitionStamp(CBedrockTimeStamp(base + 50));
        });
        CReceivedDefinitionList list;
        Describe(list, 1);
        CFieldPairArray contacts, groups;
        CSyncDefinitionsMerge merge(b.get(), nullptr, &contacts, &groups);
        merge.SetMode(c.mode);
        ASSERT_EQ(merge.MergeReceived(list), 1);

        CDalTableDef* own = b->GetTableDef(KIND_CONTACT);
        const int32_t local = own->GetFieldIdByName("Region");
        EXPECT_EQ(local != 0, c.created);
        EXPECT_STREQ(Label(*b, FLD_CONTACT_COMPANY), c.company);
        EXPECT_STREQ(Label(*b, FLD_CONTACT_NAME), c.contact);
        // Standard fields pair with themselves, a created field with the sender's.
        CVaultFieldList in, out;
        in.Add(FLD_CONTACT_COMPANY);
        in.Add(region);
        (void)contacts.MapIds(in, out);
        EXPECT_EQ(out.GetAt(0), FLD_CONTACT_COMPANY);
        EXPECT_EQ(out.GetAt(1), c.created ? local : 0);

        std::string expected = c.report;
        for (auto [mark, name] : {std::pair{"@25", companyName}, std::pair{"@26", contactName}}) {
            const size_t at = expected.find(mark);
            if (at != std::string::npos) expected.replace(at, 3, static_cast<const char*>(name));
        }
        EXPECT_EQ(std::string(static_cast<const char*>(merge.FormatReport())), expected);
        merge.WriteReport();
        const std::vector<std::string> entries = HistoryTexts(*b, HIST_RECEIVED_SYNC);
        EXPECT_EQ(entries, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
    }
}

// The report's field names are separated by the international settings'
// list separator and a blank; a comma when the setting is empty.
TEST_F(DefinitionsMergeTest, TheReportSeparatesTheFieldsAsTheInternationalSettingsSay) {
    setenv("COMPANION_SESSION", File("session").c_str(), 1);
    CDalTableDef* table = b->GetTableDef(KIND_CONTACT);
    CVaultFieldList ids;
    ids.Add(FLD_CONTACT_COMPANY);
    ids.Add(FLD_CONTACT_NAME);
    const std::string names[] = {static_cast<const char*>(Name(*b, FLD_CONTACT_COMPANY)),
                                 static_cast<const char*>(Name(*b, FLD_CONTACT_NAME))};
    const std::string title = static_cast<const char*>(LoadModuleString(IDS_EXCHANGE_CONTACT_FIELDS_MODIFIED));
    for (auto [setting, shown] :
         std::vector<std::pair<const char*, const char*>>{{";", "; "}, {"", ", "}, {"|", "| "}}) {
        SCOPED_TRACE(setting);
        ASSERT_TRUE(WriteProfileString("intl", "sList", setting));
        CString text;
        WriteFieldList(text, table, ids, IDS_EXCHANGE_CONTACT_FIELDS_MODIFIED);
        EXPECT_EQ(std::string(static_cast<const char*>(text)), title + names[0] + shown + names[1]);
    }
    unsetenv("COMPANION_SESSION");
}

// Pairs learnt are stored for the sync user and used again; a stored pair
// whose field went is dropped; a list mode that was not received stays.
TEST_F(DefinitionsMergeTest, PairsAreKeptForTheUserAndAModeNotReceivedStays) {
    const int32_t region = AddUserField(*a, "Region");
    const int32_t zone = AddUserField(*b, "Region");  // same name: paired by name
    EditField(*b, KIND_CONTACT, zone, [](CDalFieldDef& f) { (void)f.SetListMode(2); });
    CExchangeSyncState state;
    state.Reset();
    CDalUser* user = AddPartnerUser(b.get(), "Alpha", state);
    ASSERT_NE(user, nullptr);
    CSyncSetup setup;
    setup.m_nFlags = SYNCSETUP_TAKE_DEFINITIONS;
    ASSERT_EQ(user->SetSyncSetup(setup), 0);

    CReceivedDefinitionList list;
    Describe(list, 0);  // not full: no list mode travels
    CFieldPairArray contacts, groups;
    CSyncDefinitionsMerge merge(b.get(), user, &contacts, &groups);
    ASSERT_EQ(merge.MergeReceived(list), 1);
    EXPECT_EQ(merge.GetMode(), DEFMERGE_ALL);
    EXPECT_EQ(b->GetTableDef(KIND_CONTACT)->GetFieldDef(zone)->GetListMode(), 2);
    CFieldPairArray stored;
    ASSERT_EQ(FindSyncUser(b.get(), "Alpha")->GetItem(KIND_CONTACT, stored), 0);
    CVaultFieldList in, out;
    in.Add(region);
    (void)stored.MapIds(in, out);
    EXPECT_EQ(out.GetAt(0), zone);

    // The local field goes: the stored pair is dropped and stored again.
    ASSERT_EQ(b->BeginDefinitionEdit(), 0);
    ASSERT_EQ(b->GetTableDef(KIND_CONTACT)->RemoveField(zone), 0);
    ASSERT_EQ(b->EndDefinitionEdit(TRUE), 0);
    CFieldPairArray contacts2, groups2;
    CSyncDefinitionsMerge again(b.get(), FindSyncUser(b.get(), "Alpha"), &contacts2, &groups2);
    again.SetMode(DEFMERGE_PAIR_ONLY);
    CSyncSetup off;
    ASSERT_EQ(FindSyncUser(b.get(), "Alpha")->SetSyncSetup(off), 0);
    ASSERT_EQ(again.MergeReceived(list), 1);
    ASSERT_EQ(FindSyncUser(b.get(), "Alpha")->GetItem(KIND_CONTACT, stored), 0);
    (void)stored.MapIds(in, out);
    EXPECT_EQ(out.GetAt(0), 0);
    EXPECT_GT(stored.GetSize(), 0);  // the standard fields stay paired
}

}  // namespace
