// The export table over databases of the real driver: a kind list set and a
// database copier made, used and ended through their ordinals.
#include <gtest/gtest.h>

#include "exchange/change_scanner.h"
#include "exchange/database_copier.h"
#include "exchange/export_table.h"
#include "exchange/kind_sets.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/record_source.h"
#include "exchange/sync_definitions_merge.h"
#include "exchange/transfer_sessions.h"
#include "sync_test_support.h"

namespace {

// Drives the exchange module the way an outside caller does: each test looks functions up by
// ordinal, casts them to the expected signature and checks the results against the C++ objects.
// The databases a and b come from the base fixture. Objects ended by a destruct entry are built in
// aligned stack rooms, while those ended by a delete entry are made on the heap, and mixing the
// two would free stack memory. Within a test the order matters, since later checks rely on the
// state that earlier calls left behind.
class ExportTableDbTest : public sync_test::SyncDbTest {
protected:
    template <typename F>
    static F At(int ordinal) {
        // MAKEINTRESOURCE packs the number into the name argument, so the lookup goes by ordinal.
        // The cast to F is unchecked: a wrong signature still compiles and fails only when called.
        return reinterpret_cast<F>(GetProcAddress(ExchangeModuleHandle(), MAKEINTRESOURCE(ordinal)));
    }
};

// The constructor already makes the list of the kind it is given, so the group list exists at once
// while the contact list stays null until Select asks for it.
TEST_F(ExportTableDbTest, AKindListSetMakesEachListOnceAndAnswersTheCurrentOne) {
    alignas(CKindListSet) unsigned char room[sizeof(CKindListSet)];
    auto* set = At<CKindListSet* (*)(void*, CDalDatabase*, int)>(9)(room, a.get(), KIND_GROUP);
    CGroupList* groups = At<CGroupList* (*)(const CKindListSet*)>(388)(set);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(At<CDalRecordList* (*)(const CKindListSet*)>(132)(set), static_cast<CDalRecordList*>(groups));
    EXPECT_EQ(At<CContactList* (*)(const CKindListSet*)>(351)(set), nullptr);  // not made yet
    using Select = CDalRecordList* (*)(CKindListSet*, int);
    CDalRecordList* contacts = At<Select>(671)(set, KIND_CONTACT);
    ASSERT_NE(contacts, nullptr);
    EXPECT_EQ(static_cast<CDalRecordList*>(At<CContactList* (*)(const CKindListSet*)>(351)(set)), contacts);
    // Kind 99 matches no list, so Select answers the contact list chosen just before instead of
    // null.
    EXPECT_EQ(At<Select>(671)(set, 99), contacts);  // an unknown kind leaves the current list
    EXPECT_EQ(At<Select>(671)(set, KIND_GROUP), static_cast<CDalRecordList*>(groups));  // held, not made again
    EXPECT_EQ(At<CHistoryList* (*)(const CKindListSet*)>(409)(set), nullptr);
    EXPECT_EQ(At<CEmailList* (*)(const CKindListSet*)>(361)(set), nullptr);
    EXPECT_EQ(At<CActivityList* (*)(const CKindListSet*)>(348)(set), nullptr);
    // Ordinal 83 only runs the destructor, which suits the stack room; 211 would also try to free
    // it.
    At<void (*)(CKindListSet*)>(83)(set);

    // The memory comes from operator new because ordinal 212 ends the set with a delete
    // expression.
    auto* records = At<CKindRecordSet* (*)(void*, CDalDatabase*, int)>(10)(::operator new(sizeof(CKindRecordSet)),
                                                                           a.get(), KIND_CONTACT);
    ASSERT_NE(records->GetContactRecord(), nullptr);
    EXPECT_EQ(At<CDalRecord* (*)(const CKindRecordSet*)>(133)(records),
              static_cast<CDalRecord*>(records->GetContactRecord()));
    EXPECT_EQ(At<CDalRecord* (*)(const CKindRecordSet*)>(349)(records), records->GetCurrent());
    At<void (*)(CKindRecordSet*)>(212)(records);  // frees it too
}

TEST_F(ExportTableDbTest, ACopierAttachesFinishesAndKeepsItsDefaultSlotBodies) {
    auto* copier = At<CDatabaseCopier* (*)(void*, CDalDatabase*)>(17)(::operator new(sizeof(CDatabaseCopier)), a.get());
    // Before an attach: no session to take an owner, nothing to finish.
    CVaultId owner = copier->GetDefaultOwner();
    // The number only has to differ from the default owner, or the unchanged check below would
    // prove nothing.
    CVaultId other;
    other.SetNumber(99);
    At<void (*)(CDatabaseCopier*, const CVaultId*)>(642)(copier, &other);
    EXPECT_TRUE(copier->GetDefaultOwner() == owner);
    EXPECT_EQ(At<int (*)(CDatabaseCopier*)>(292)(copier), 0);
    EXPECT_FALSE(At<BOOL (*)(CDatabaseCopier*, CDalDatabase*, int)>(307)(copier, nullptr, DEFMERGE_ALL));

    auto target = Make("copy.dbf", hostB);
    ASSERT_TRUE(At<BOOL (*)(CDatabaseCopier*, CDalDatabase*, int)>(307)(copier, target.get(), DEFMERGE_ALL));
    ASSERT_NE(copier->GetSession(), nullptr);
    At<void (*)(CDatabaseCopier*, const CVaultId*)>(642)(copier, &other);
    EXPECT_TRUE(copier->GetDefaultOwner() == other);
    // Finish answers 0 here just as it did before the attach, so the closed target is what shows
    // that it did its work.
    EXPECT_EQ(At<int (*)(CDatabaseCopier*)>(292)(copier), 0);
    EXPECT_FALSE(target->IsOpen());

    CString name = "kept";
    CString password = "kept";
    // The default login body answers 0 and leaves the name as the caller set it.
    EXPECT_EQ(At<int (*)(CDatabaseCopier*, CString*, CString*)>(338)(copier, &name, &password), 0);
    EXPECT_STREQ(name, "kept");
    CContactRecord contact(a.get());
    ASSERT_EQ(contact.Init(), 0);
    // The edit is opened first because the slot body writes the contact name into this record;
    // EndEdit closes it again below.
    ASSERT_EQ(contact.Edit(), 0);
    At<void (*)(CDatabaseCopier*, CContactRecord*)>(337)(copier, &contact);
    CString written;
    ASSERT_EQ(contact.GetField(FLD_CONTACT_NAME, written), 0);
    EXPECT_STREQ(written, LoadModuleString(IDS_EXCHANGE_USER));
    (void)contact.EndEdit(FALSE);
    At<void (*)(CDatabaseCopier*)>(216)(copier);  // frees it too
}

// Assignment shares the options instead of copying them: 7 set through first is read through
// second, then 8 set through second is read through first. The state also survives the end of one
// handle.
TEST_F(ExportTableDbTest, AnAssignedScannerSharesItsStateAndAProgressScopeEndsThroughTheTable) {
    CChangeScanner first(*a);
    auto* second = new CChangeScanner(*b);
    first.SetOption(3, 7);
    EXPECT_NE(second->GetOption(3), 7);
    EXPECT_EQ(At<CChangeScanner* (*)(CChangeScanner*, const CChangeScanner*)>(121)(second, &first), second);
    EXPECT_EQ(second->GetOption(3), 7);
    second->SetOption(3, 8);
    EXPECT_EQ(first.GetOption(3), 8);  // one state behind both handles
    At<void (*)(CChangeScanner*)>(223)(second);
    EXPECT_EQ(first.GetOption(3), 8);

    // The whole flag word is saved, so the last check shows that ending the scope restores every
    // host flag and not just the progress one.
    const uint32_t before = a->GetHostFlags();
    auto* off = new CHostProgressOff(a.get());
    EXPECT_NE(a->GetHostFlags() & VAULT_HOST_NO_PROGRESS, 0u);
    At<void (*)(CHostProgressOff*)>(234)(off);
    EXPECT_EQ(a->GetHostFlags(), before);
}

TEST_F(ExportTableDbTest, ARecordSourceAndTheDirectSessionsThroughTheTable) {
    const CVaultId acme = strata_test::AddRecord<CContactRecord>(*a, {{FLD_CONTACT_COMPANY, "Acme"}});
    CContactRecord record(a.get());
    ASSERT_EQ(record.Init(acme.GetText(), nullptr, nullptr), 0);
    alignas(CDalRecordSource) unsigned char room[sizeof(CDalRecordSource)];
    auto* source = At<CDalRecordSource* (*)(void*, CDalRecord*)>(76)(room, &record);
    CVaultValue value;
    EXPECT_GE(At<int (*)(CDalRecordSource*, int32_t, CVaultValue*)>(372)(source, FLD_CONTACT_COMPANY, &value), 0);
    EXPECT_EQ(value.GetTextRef(), "Acme");
    CVaultId id;
    // GetId reports success with a non-zero result, whereas GetValue above is checked for a result
    // of 0 or more.
    EXPECT_NE(At<int (*)(CDalRecordSource*, int32_t, CVaultId*)>(370)(source, FLD_UNIQUE_ID, &id), 0);
    EXPECT_TRUE(id == acme);
    alignas(CDalRecordSource) unsigned char copyRoom[sizeof(CDalRecordSource)];
    auto* copy = At<CDalRecordSource* (*)(void*, const CDalRecordSource*)>(77)(copyRoom, source);
    // Both sources point at the same record object, so ending the copy must leave the record
    // usable for the other one.
    EXPECT_EQ(copy->GetRecord(), &record);
    At<void (*)(CDalRecordSource*)>(112)(copy);
    At<void (*)(CDalRecordSource*)>(112)(source);

    // A direct session brings the other database's contacts in.
    alignas(CLocalScanSession) unsigned char sessionRoom[sizeof(CLocalScanSession)];
    auto* session =
        At<CLocalScanSession* (*)(void*, CDalDatabase*, CReceiveCallback*)>(31)(sessionRoom, b.get(), nullptr);
    // A null source is refused with 0; the real one answers 1.
    EXPECT_EQ(At<int (*)(CLocalScanSession*, CDalDatabase*)>(495)(session, nullptr), 0);
    EXPECT_EQ(At<int (*)(CLocalScanSession*, CDalDatabase*)>(495)(session, a.get()), 1);
    session->EndReceive(nullptr);
    session->~CLocalScanSession();
    CContactRecord copied(b.get());
    // The contact is found in b under the id text it had in a, so the transfer kept its id.
    EXPECT_EQ(copied.Init(acme.GetText(), nullptr, nullptr), 0);

    // A direct link's rules set its scanner's options.
    alignas(CDatabaseTransferSession) unsigned char linkRoom[sizeof(CDatabaseTransferSession)];
    auto* link = At<CDatabaseTransferSession* (*)(void*, CDalDatabase*, CDalDatabase*, CReceiveCallback*)>(35)(
        linkRoom, a.get(), b.get(), nullptr);
    using Rules = int (*)(CDatabaseTransferSession*, int, int, int);
    // With the last rule held at 2, a conflict rule of 0 turns activity scanning on and 2 turns it
    // off; both calls answer 1.
    EXPECT_EQ(At<Rules>(647)(link, KIND_ACTIVITY, 0, 2), 1);
    EXPECT_EQ(link->GetScanner().GetOption(SCAN_ACTIVITIES), 1);
    EXPECT_EQ(At<Rules>(647)(link, KIND_ACTIVITY, 2, 2), 1);
    EXPECT_EQ(link->GetScanner().GetOption(SCAN_ACTIVITIES), 0);
    At<void (*)(CDatabaseTransferSession*)>(96)(link);
}

}  // namespace
