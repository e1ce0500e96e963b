// The e-mail address record and list on the real driver: the address read back
// byte for byte, one modify entry per write, the contact and primary filters
// and what is left when both are off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strata_family_test_support.h"

using strata_test::AddEmail;
using strata_test::AddRecord;
using strata_test::FamilyTest;
using strata_test::IdsOf;

// Addresses come back as the exact characters written, whatever they hold
// and however long (up to the field's 128 bytes).
TEST_F(FamilyTest, AnAddressReadsBackByteForByte) {
    const CVaultId contact = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    const std::string addresses[] = {
        "a@b",
        "Ann.Lee+news@example.com",
        " spaced out @ example.com ",
        "caf\xE9@\xE9xample.com",
        std::string(128, 'x'),
    };
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        const CVaultId id = AddEmail(*db, contact, address.c_str(), "Work", 0);
        CEmailRecord record(db.get(), id.GetText(), nullptr, nullptr);
        CString text;
        EXPECT_EQ(record.GetAddressText(text), 0);
        EXPECT_EQ(std::string(text, static_cast<size_t>(text.GetLength())), address);
        EXPECT_EQ(std::string(record.GetAddress()), address);
        EXPECT_STREQ(record.GetCarrier(), "Work");
        EXPECT_TRUE(record.GetField28() == contact);
    }
    // Without a cursor the read fails, recorded, with an empty text.
    CEmailRecord none(db.get(), "NOSUCHRECORD", nullptr, nullptr);
    CString text = "left";
    EXPECT_EQ(none.GetAddressText(text), DAL_NO_CURRENT_RECORD);
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_NO_CURRENT_RECORD);
    EXPECT_STREQ(text, "");
}

// A new address logs its insert and one modify entry (30, 31); a later write
// of several fields one modify entry.
TEST_F(FamilyTest, AnAddressWriteIsLoggedAsAWhole) {
    const CVaultId contact = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    const size_t from = LogEntries().size();
    const CVaultId id = AddEmail(*db, contact, "ann@example.com", "Work", 1);
    EXPECT_EQ(CodesFor(id, from), (std::vector<int>{30, 31}));
    const size_t later = LogEntries().size();
    CEmailRecord record(db.get(), id.GetText(), nullptr, nullptr);
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetCarrier("Home"), 0);
    ASSERT_EQ(record.SetPrimary(0), 0);
    ASSERT_EQ(record.EndEdit(TRUE), 0);
    EXPECT_EQ(CodesFor(id, later), std::vector<int>{31});
}

// The filters: by contact, by primary status, both; in record-id order. A
// clear without a contact filter does nothing (no selection is made), and
// once both filters are off the list holds every address again.
TEST_F(FamilyTest, EmailFilters) {
    const CVaultId ann = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Ann Lee"}});
    const CVaultId bo = AddRecord<CContactRecord>(*db, {{FLD_CONTACT_NAME, "Bo Berg"}});
    const std::string a1 = AddEmail(*db, ann, "a1@x", "Work", 1).GetText();
    const std::string a2 = AddEmail(*db, ann, "a2@x", "Home", 0).GetText();
    const std::string a3 = AddEmail(*db, ann, "a3@x", "Mobile", 1).GetText();
    const std::string b1 = AddEmail(*db, bo, "b1@x", "Work", 1).GetText();

    CEmailList list(db.get(), 1, 1, 100);
    EXPECT_FALSE(list.HasFilter());
    EXPECT_EQ(list.ClearFilter(TRUE), 0);
    EXPECT_FALSE(list.IsQueried());

    struct Case {
        const char* what;
        const CVaultId* contact;
        int primary;
        std::vector<std::string> ids;
    } cases[] = {
        {"one contact", &ann, 0, {a1, a2, a3}},
        {"its primary addresses", &ann, 1, {a1, a3}},
        {"every primary address", nullptr, 1, {a1, a3, b1}},
        {"both off", nullptr, 0, {a1, a2, a3, b1}},
        {"the other contact", &bo, 0, {b1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.contact) {
            ASSERT_EQ(list.SetFilter(*c.contact, FALSE), 0);
        } else {
            ASSERT_EQ(list.ClearFilter(FALSE), 0);
        }
        ASSERT_EQ(list.SetPrimaryFilter(c.primary, FALSE), 0);
        EXPECT_EQ(list.HasFilter() != 0, c.contact != nullptr || c.primary != 0);
        EXPECT_EQ(IdsOf(list), c.ids);
    }
    EXPECT_EQ(list.Revert(), DAL_NONE);
    ASSERT_EQ(list.GetSortOrder().GetSize(), 1);
    EXPECT_EQ(list.GetSortOrder()[0].m_nFieldId, FLD_UNIQUE_ID);
}
