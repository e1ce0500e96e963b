// The database object's table and alarm-list factories and releases. A table
// enters the table list of its index when it is built and leaves it when it
// is destroyed; the database keeps no list of what it handed out.
#include <new>

#include "driver/database.h"
#include "tables/activity_table.h"
#include "tables/alarm_list.h"
#include "tables/contact_table.h"
#include "tables/email_table.h"
#include "tables/group_table.h"
#include "tables/history_table.h"

// One factory body for the five tables: Table is the driver class, Iface the
// vault interface the client holds.
template <class Table, class Iface>
static int NewTableOf(CDbfTableServices* services, Iface** out, int windowSize) {
    if (!out) return DAL_ERROR;  // nowhere to hand the table
    *out = nullptr;
    Table* table = new (std::nothrow) Table(services);
    if (table == nullptr) return DAL_NO_MEMORY;
    // The first selection opens window 0 with this size; the answer does not
    // concern the factory.
    static_cast<Iface*>(table)->SetWindowSize(windowSize, nullptr, 0);
    *out = table;
    return DAL_OK;
}

#define DBF_TABLE_FACTORIES(Name)                                                     \
    int CDbfDatabase::New##Name##Table(CVault##Name##Table** table, int windowSize) { \
        return NewTableOf<CDbf##Name##Table>(&m_services, table, windowSize);         \
    }                                                                                 \
    int CDbfDatabase::Release##Name##Table(CVault##Name##Table* table) {              \
        delete table;                                                                 \
        return DAL_OK;                                                                \
    }

DBF_TABLE_FACTORIES(Group)
DBF_TABLE_FACTORIES(Email)
DBF_TABLE_FACTORIES(History)
DBF_TABLE_FACTORIES(Activity)
DBF_TABLE_FACTORIES(Contact)

#undef DBF_TABLE_FACTORIES

int CDbfDatabase::NewAlarmList(CVaultAlarmList** list) {
    if (!list) return DAL_ERROR;
    *list = new (std::nothrow) CDbfAlarmList(&m_services);
    return *list != nullptr ? DAL_OK : DAL_NO_MEMORY;
}

int CDbfDatabase::ReleaseAlarmList(CVaultAlarmList* list) {
    delete list;
    return DAL_OK;
}
