// The database object's table definitions: building, reloading and the edit
// bracket of the five, and the defaults a new database is given.
#include <cstring>

#include "strata/dal_codes.h"
#include "strata/dal_database.h"
#include "strata/dal_lists.h"
#include "strata/dal_tabledef.h"

namespace {

// The order the definitions are kept in, and the order of the edit bracket.
constexpr int kTableCodes[5] = {KIND_CONTACT, KIND_ACTIVITY, KIND_HISTORY, KIND_EMAIL, KIND_GROUP};
constexpr int kEditOrder[5] = {KIND_CONTACT, KIND_GROUP, KIND_ACTIVITY, KIND_HISTORY, KIND_EMAIL};

// One default list of a field: its list mode, then the list into slot 0.
struct DefaultList {
    int fieldId;
    int listMode;
    int listId;
    BOOL twoTexts;
};

constexpr DefaultList kContactLists[] = {
    {FLD_CONTACT_IDSTATUS, 1, 1, FALSE},    {FLD_CONTACT_TITLE, 1, 2, FALSE},
    {FLD_CONTACT_TITLE2, 1, 2, FALSE},      {FLD_CONTACT_TITLE3, 1, 2, FALSE},
    {FLD_CONTACT_TITLE4, 1, 2, FALSE},      {FLD_CONTACT_LAST_RESULTS, 1, 3, FALSE},
    {FLD_CONTACT_REFERRED_BY, 1, 4, FALSE}, {FLD_CONTACT_CITY, 1, 5, FALSE},
    {FLD_CONTACT_CITY2, 1, 5, FALSE},       {FLD_CONTACT_DEPARTMENT, 1, 6, FALSE},
    {FLD_CONTACT_STATE, 3, 7, TRUE},        {FLD_CONTACT_STATE2, 3, 7, TRUE},
    {FLD_CONTACT_COUNTRY, 1, 11, FALSE},    {FLD_CONTACT_COUNTRY2, 1, 11, FALSE},
};

constexpr DefaultList kGroupLists[] = {
    {FLD_GROUP_CITY, 1, 5, FALSE},
    {FLD_GROUP_STATE, 3, 7, TRUE},
    {FLD_GROUP_COUNTRY, 1, 11, FALSE},
    {FLD_GROUP_PRIORITY, 1, 12, FALSE},
};

constexpr int kContactAttr1[] = {25, 27, 28, 29, 30, 31, 32, 33, 35, 36};
constexpr int kGroupAttr1[] = {40, 26, 27, 28, 29, 30, 31, 32, 33};
constexpr int kGroupEmptyLists[] = {36, 37, 38, 39, 47, 48};

// The defaults name standard fields only, which every new table has; a field
// the driver did not make is passed over all the same.
void SetAttr0(CDalTableDef* table, int fieldId) {
    if (CDalFieldDef* field = table->GetFieldDef(fieldId)) field->SetAttr0(TRUE);
}

void SetAttr1(CDalTableDef* table, int fieldId) {
    if (CDalFieldDef* field = table->GetFieldDef(fieldId)) field->SetAttr1(TRUE);
}

void ApplyList(CDalTableDef* table, const DefaultList& row) {
    CDalFieldDef* field = table->GetFieldDef(row.fieldId);
    if (!field) return;
    field->SetListMode(row.listMode);
    LoadDefaultList(field, row.listId, row.twoTexts, 0);
}

void EmptyList(CDalTableDef* table, int fieldId) {
    CDalFieldDef* field = table->GetFieldDef(fieldId);
    if (!field) return;
    field->SetListMode(1);
    field->SetDropDownList(CDalListItemArray(), 0);
}

int SlotOf(int tableCode) {
    for (int i = 0; i < 5; ++i)
        if (kTableCodes[i] == tableCode) return i;
    return -1;
}

}  // namespace

CDalTableDef* CDalDatabase::GetTableDef(int tableCode) const {
    const int slot = SlotOf(tableCode);
    return slot < 0 ? nullptr : m_pTableDefs[slot];
}

void CDalDatabase::LoadTableDefs() {
    for (int i = 0; i < 5; ++i) {
        CVaultSchema* schema = nullptr;
        if (m_pVaultDatabase) m_pVaultDatabase->GetSchema(kTableCodes[i], &schema);
        delete m_pTableDefs[i];
        m_pTableDefs[i] = CDalTableDef::New(this, kTableCodes[i], schema);
        m_pTableDefs[i]->Reload();
    }
}

void CDalDatabase::FreeTableDefs() {
    for (CDalTableDef*& table : m_pTableDefs) {
        delete table;
        table = nullptr;
    }
}

BOOL CDalDatabase::ReloadDefinitions() {
    for (CDalTableDef* table : m_pTableDefs)
        if (table) table->Reload();
    return 1;
}

BOOL CDalDatabase::BeginTableDefEdits() {
    for (int code : kEditOrder)
        if (CDalTableDef* table = GetTableDef(code)) table->BeginEdit();
    return TRUE;
}

BOOL CDalDatabase::EndTableDefEdits(BOOL commit) {
    for (int code : kEditOrder) {
        CDalTableDef* table = GetTableDef(code);
        if (table && !table->EndEdit(commit)) return FALSE;
    }
    return TRUE;
}

BOOL CDalDatabase::InitNewDatabase() {
    LoadDefinitions();

    CVaultId id(1);
    std::memcpy(m_info.m_szId, id.GetText(), CVaultId::LENGTH);
    m_info.m_nLogOn = 0;
    m_info.m_nOption1 = 1;
    m_info.m_nOption2 = 1;
    m_info.m_nPasswordForm = 1;
    // Inside the driver's creation the block is taken; its refusal elsewhere is not examined.
    if (m_pVaultDatabase) m_pVaultDatabase->SetDatabaseInfo(&m_info, static_cast<int>(sizeof m_info));

    CDalTableDef* contact = GetTableDef(KIND_CONTACT);
    CDalTableDef* group = GetTableDef(KIND_GROUP);
    CDalTableDef* activity = GetTableDef(KIND_ACTIVITY);
    contact->SetDuplicateFields(s_fieldIdSet2);
    group->SetDuplicateFields(s_fieldIdSet3);
    activity->SetDuplicateFields(s_fieldIdSet1);

    SetAttr0(contact, FLD_CONTACT_LAST_RESULTS);
    SetAttr0(contact, FLD_CONTACT_IDSTATUS);
    for (int fieldId : kContactAttr1) SetAttr1(contact, fieldId);
    for (const DefaultList& row : kContactLists) ApplyList(contact, row);
    for (int fieldId = 50; fieldId <= 64; ++fieldId) EmptyList(contact, fieldId);

    SetAttr0(group, FLD_GROUP_PRIORITY);
    for (int fieldId : kGroupAttr1) SetAttr1(group, fieldId);
    for (const DefaultList& row : kGroupLists) ApplyList(group, row);
    for (int fieldId : kGroupEmptyLists) EmptyList(group, fieldId);

    // One list per activity type: slot n serves type n.
    if (CDalFieldDef* regarding = activity->GetFieldDef(FLD_ACTIVITY_REGARDING)) {
        regarding->SetListMode(1);
        LoadDefaultList(regarding, 8, FALSE, ACTIVITY_CALL);
        LoadDefaultList(regarding, 9, FALSE, ACTIVITY_MEETING);
        LoadDefaultList(regarding, 10, FALSE, ACTIVITY_TODO);
    }
    return 1;
}
