// The database copier filling an empty database of the real driver from a
// filled one: definitions, drop-down lists, options, records with their ids
// and the owner user; and a second attach finishing the first copy.
#include "exchange/database_copier.h"

#include <gtest/gtest.h>

#include "exchange/module_texts.h"
#include "exchange/sync_definitions_merge.h"
#include "sync_test_support.h"

namespace {

class DatabaseCopierTest : public sync_test::SyncDbTest {
protected:
    // A new database object is opened on the file, so the checks that follow read what was stored
    // and not what the copier's target held in memory.
    void Reopen(std::unique_ptr<CDalDatabase>& db, const char* name) {
        db = std::make_unique<CDalDatabase>(strata_test::RealDriver(), &hostC);
        ASSERT_EQ(db->Open(CBedrockPath(File(name).c_str()), "Admin", "pw", nullptr), 0);
    }
    static CDalListItemArray List(std::initializer_list<const char*> texts) {
        CDalListItemArray list;
        for (const char* text : texts) list.Add(CDalListItem(text, "d"));
        return list;
    }
    // A missing field and a failed read both give an empty vector, so comparing with the expected
    // texts also catches a list that was never copied.
    static std::vector<std::string> Texts(const CDalFieldDef* field, int slot) {
        std::vector<std::string> out;
        CDalListItemArray list;
        if (!field || field->GetDropDownList(list, slot) < 0) return out;
        for (int i = 0; i < list.GetSize(); ++i) out.push_back(static_cast<const char*>(list[i].GetText()));
        return out;
    }
    sync_test::SyncHost hostC;
    CVaultId owner;
};

TEST_F(DatabaseCopierTest, AnEmptyDatabaseTakesDefinitionsListsOptionsRecordsAndAnOwnerUser) {
    ASSERT_EQ(a->BeginDefinitionEdit(), 0);
    CDalFieldDef* region = a->GetTableDef(KIND_CONTACT)->AddField("Region", VAL_CHARACTER, 20, 0);
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->SetDropDownList(List({"North", "South"}), 0), 0);
    // Slots 0 and 1 of one field get different texts, so a copy that mixed up the slots would
    // show.
    ASSERT_EQ(a->GetTableDef(KIND_ACTIVITY)->GetFieldDef(FLD_ACTIVITY_REGARDING)->SetDropDownList(List({"Call"}), 1),
              0);
    ASSERT_EQ(a->GetTableDef(KIND_ACTIVITY)->GetFieldDef(FLD_ACTIVITY_REGARDING)->SetDropDownList(List({"Lunch"}), 0),
              0);
    ASSERT_EQ(a->SetDatabaseOption1(5), 0);
    ASSERT_EQ(a->EndDefinitionEdit(TRUE), 0);
    const CVaultId acme = strata_test::AddRecord<CContactRecord>(*a, {{FLD_CONTACT_COMPANY, "Acme"}});
    const CVaultId team = strata_test::AddRecord<CGroupRecord>(*a, {{FLD_GROUP_NAME, "Team"}});

    // Created outside the copier's scope because the copier borrows it and closes it without
    // destroying it.
    auto target = Make("copy.dbf", hostC);
    {
        CDatabaseCopier copier(a.get());
        ASSERT_TRUE(copier.Attach(target.get(), DEFMERGE_ALL));
        // Scanning comes after Attach, which gives the scanner its target, and before Finish,
        // which flushes what the scanner still holds and takes that target away.
        ASSERT_EQ(copier.GetScanner().ScanAll(), 1);
        EXPECT_EQ(copier.Finish(), 0);
        EXPECT_FALSE(target->IsOpen());
        // The id is made in the copier's constructor and not set by this test, so it has to be
        // read before the copier goes away.
        owner = copier.GetDefaultOwner();
    }
    Reopen(target, "copy.dbf");
    CDalTableDef* contacts = target->GetTableDef(KIND_CONTACT);
    // Looked up by name because an added field may have another number in the target; 0 means
    // there is no such field.
    const int32_t copied = contacts->GetFieldIdByName("Region");
    ASSERT_NE(copied, 0);
    EXPECT_EQ(Texts(contacts->GetFieldDef(copied), 0), (std::vector<std::string>{"North", "South"}));
    const CDalFieldDef* regarding = target->GetTableDef(KIND_ACTIVITY)->GetFieldDef(FLD_ACTIVITY_REGARDING);
    EXPECT_EQ(Texts(regarding, 0), (std::vector<std::string>{"Lunch"}));
    EXPECT_EQ(Texts(regarding, 1), (std::vector<std::string>{"Call"}));
    EXPECT_EQ(target->GetDatabaseOption1(), 5);

    CContactRecord contact(target.get());
    // Loading by the id from the source shows that the record kept its id in the copy.
    ASSERT_EQ(contact.Init(acme.GetText(), nullptr, nullptr), 0);
    CString company;
    ASSERT_EQ(contact.GetField(FLD_CONTACT_COMPANY, company), 0);
    EXPECT_STREQ(company, "Acme");
    CGroupRecord group(target.get());
    EXPECT_EQ(group.Init(team.GetText(), nullptr, nullptr), 0);

    // The owner contact existed in neither database: made with the default name, owning itself.
    CDalUser* user = target->GetUsers()->GetUser(LoadModuleString(IDS_EXCHANGE_USER));
    ASSERT_NE(user, nullptr);
    // The user and the contact made for it share one id, which is also the contact's own owner.
    EXPECT_EQ(user->GetUniqueId(), owner);
    EXPECT_EQ(user->GetSecurityLevel(), SECLEVEL_ADMIN);
    CContactRecord own(target.get());
    ASSERT_EQ(own.Init(owner.GetText(), nullptr, nullptr), 0);
    CVaultId ownerOfOwn;
    ASSERT_EQ(own.GetField(FLD_OWNER, ownerOfOwn), 0);
    EXPECT_EQ(ownerOfOwn, owner);
    ASSERT_EQ(target->Close(), 0);
}

TEST_F(DatabaseCopierTest, AttachingAgainFinishesTheEarlierCopyFirst) {
    (void)strata_test::AddRecord<CContactRecord>(*a, {{FLD_CONTACT_COMPANY, "Acme"}});
    auto first = Make("first.dbf", hostC);
    auto second = Make("second.dbf", hostC);
    // Declared after both targets so that it is destroyed before them, since its destructor may
    // still have to close one.
    CDatabaseCopier copier(a.get());
    ASSERT_TRUE(copier.Attach(first.get(), DEFMERGE_PAIR_ONLY));
    // Nothing was scanned into the first target, so the user found in it later can only come from
    // the Finish that this second Attach runs.
    ASSERT_TRUE(copier.Attach(second.get(), DEFMERGE_PAIR_ONLY));
    EXPECT_FALSE(first->IsOpen());
    EXPECT_EQ(copier.GetTarget(), second.get());
    // This closes the second target; the first was already closed by the second Attach.
    EXPECT_EQ(copier.Finish(), 0);
    Reopen(first, "first.dbf");
    EXPECT_NE(first->GetUsers()->GetUser(LoadModuleString(IDS_EXCHANGE_USER)), nullptr);
    ASSERT_EQ(first->Close(), 0);
    // Not attached: the default owner stays and nothing is told.
    const CVaultId before = copier.GetDefaultOwner();
    // Finish has released the session, so the new id is dropped and not kept for a later Attach.
    copier.SetDefaultOwner(CVaultId(TRUE));
    EXPECT_EQ(copier.GetDefaultOwner(), before);
}

}  // namespace
