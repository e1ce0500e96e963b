/*
 * Keeps a separate record list for each of five kinds on one database and hands out the one
 * selected. The constructor goes through Select, which makes a list on first use and gives the
 * same object back later. The set owns the lists, so a pointer from Select dies with it.
 */
#include "exchange/kind_sets.h"

#include <new>

#include "strata/strata.h"

namespace {

// Makes the list once; a failed allocation leaves it null, for the next
// selection to try again.
template <class TList, class... Args>
TList* Made(TList*& held, Args... args) {
    if (!held) held = new (std::nothrow) TList(args...);
    return held;
}

}  // namespace

CKindListSet::CKindListSet(CDalDatabase* database, int kind) : m_pDatabase(database) { (void)Select(kind); }

CKindListSet::~CKindListSet() {
    delete m_pContacts;
    delete m_pGroups;
    delete m_pHistories;
    delete m_pEmails;
    delete m_pActivities;
}

CDalRecordList* CKindListSet::Select(int kind) {
    switch (kind) {
        case KIND_CONTACT: m_pCurrent = Made(m_pContacts, m_pDatabase, FALSE, TRUE, 1, 1, 100); break;
        case KIND_GROUP: m_pCurrent = Made(m_pGroups, m_pDatabase, FALSE, TRUE, 1, 1, 100); break;
        case KIND_ACTIVITY: m_pCurrent = Made(m_pActivities, m_pDatabase, 1, 1, 100); break;
        case KIND_HISTORY: m_pCurrent = Made(m_pHistories, m_pDatabase, 1, 1, 100); break;
        case KIND_EMAIL: m_pCurrent = Made(m_pEmails, m_pDatabase, 1, 1, 100); break;
        // An unknown kind changes nothing and answers the list selected before.
        default: break;
    }
    return m_pCurrent;
}
