// The per-table helpers on a small database: existence, the name lookup and
// the access write.
#include <gtest/gtest.h>

#include <string>

#include "strata/strata.h"
#include "strata_driver_test_support.h"

namespace {

class Helpers : public strata_test::RealDriverTest {
protected:
    // A contact written through a driver cursor; its id and record number.
    void AddContact(const char* name, int access, std::string& id, int32_t& recordNumber) {
        CVaultContactCursor* cursor = nullptr;
        ASSERT_EQ(driver->NewContactCursor(&cursor), 0);
        ASSERT_EQ(cursor->Edit(), 0);
        CVaultValue v;
        const CVaultId made(1);
        v.SetId(made);
        ASSERT_EQ(cursor->SetFieldValue(FLD_UNIQUE_ID, v), 0);
        v.SetString(name);
        ASSERT_EQ(cursor->SetFieldValue(FLD_CONTACT_NAME, v), 0);
        ASSERT_EQ(CDalTableHelpers::SetAccess(db.get(), cursor, access), 1);
        ASSERT_EQ(cursor->EndEdit(1), 0);
        id = made.GetText();
        recordNumber = cursor->GetRecordNumber();
        driver->ReleaseContactCursor(cursor);
    }
};

TEST_F(Helpers, ExistsFindNameAndAccess) {
    ASSERT_EQ(Create(), 0);
    std::string ann, bob;
    int32_t annAt = 0, bobAt = 0;
    AddContact("Ann Archer", ACCESS_PUBLIC, ann, annAt);
    AddContact("Bob Baker", ACCESS_PUBLIC, bob, bobAt);

    EXPECT_TRUE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, ann.c_str()));
    EXPECT_FALSE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, CVaultId(1).GetText()));
    EXPECT_FALSE(CDalTableHelpers::ExistsById(db.get(), KIND_GROUP, ann.c_str()));
    EXPECT_TRUE(CDalTableHelpers::Exists(db.get(), KIND_CONTACT, annAt));
    EXPECT_TRUE(CDalTableHelpers::Exists(db.get(), KIND_CONTACT, bobAt));
    EXPECT_FALSE(CDalTableHelpers::Exists(db.get(), KIND_CONTACT, bobAt + 10));
    EXPECT_FALSE(CDalTableHelpers::Exists(db.get(), KIND_GROUP, annAt));
    EXPECT_FALSE(CDalTableHelpers::Exists(db.get(), 3, annAt));

    CString name;
    int visible = -1;
    EXPECT_TRUE(CDalTableHelpers::FindName(db.get(), ann.c_str(), name));
    EXPECT_STREQ(name, "Ann Archer");
    EXPECT_TRUE(CDalTableHelpers::FindName(db.get(), bob.c_str(), visible));
    EXPECT_EQ(visible, 1);
    name = "untouched";
    EXPECT_FALSE(CDalTableHelpers::FindName(db.get(), CVaultId(1).GetText(), name, visible));

    // The access write goes to field 5 of the record in its edit.
    CVaultContactCursor* cursor = nullptr;
    ASSERT_EQ(driver->OpenContactCursorById(&cursor, bob.c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(cursor->Edit(), 0);
    EXPECT_EQ(CDalTableHelpers::SetAccess(db.get(), cursor, ACCESS_PRIVATE), 1);
    EXPECT_EQ(CDalObject::s_lastStatus, 0);
    ASSERT_EQ(cursor->EndEdit(1), 0);
    CVaultValue v;
    ASSERT_EQ(cursor->GetFieldValue(FLD_ACCESS, v), 0);
    int access = 0;
    v.GetInt(access);
    EXPECT_EQ(access, ACCESS_PRIVATE);
    // Outside an edit the cursor refuses; the status is recorded.
    EXPECT_EQ(CDalTableHelpers::SetAccess(db.get(), cursor, ACCESS_PUBLIC), 0);
    EXPECT_LT(CDalObject::s_lastStatus, 0);

    // A deleted record no longer exists by number or by id.
    ASSERT_EQ(cursor->Delete(), 0);
    driver->ReleaseContactCursor(cursor);
    EXPECT_FALSE(CDalTableHelpers::Exists(db.get(), KIND_CONTACT, bobAt));
    EXPECT_FALSE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, bob.c_str()));
    EXPECT_TRUE(CDalTableHelpers::Exists(db.get(), KIND_CONTACT, annAt));
}

}  // namespace
