// The computed fields each table definition lists beside the driver's fields.
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_host.h"
#include "outside/vault/vault_value.h"

namespace {

struct Entry {
    int32_t id;
    const char* name;
    uint32_t type;
};

// Every table: the date parts of fields 2, 3 and 4.
const Entry kStampDates[] = {
    {500, "Create Date", VAL_DATE},
    {501, "Edit Date", VAL_DATE},
    {502, "Sync Date", VAL_DATE},
};

const Entry kContact[] = {
    {200, "E-mail", VAL_CHARACTER},
    {201, "Notes", VAL_LARGE_BINARY},
    {202, "E-mail Address", VAL_CHARACTER},
    {203, "E-mail Carrier", VAL_CHARACTER},
};

const Entry kDateAndTime[] = {
    {200, "Date", VAL_DATE},
    {201, "Time", VAL_TIME},
};

const Entry kGroup[] = {
    {200, "Notes", VAL_LARGE_BINARY},
};

template <size_t N>
void Fill(const Entry (&entries)[N], CVaultEntryList& list) {
    for (const Entry& e : entries) list.Add(CVaultEntry{e.id, e.name, e.type});
}

}  // namespace

int VaultFillEntryList(int kind, CVaultEntryList& list) {
    switch (kind) {
        case KIND_CONTACT: Fill(kContact, list); break;
        case KIND_ACTIVITY:
        case KIND_HISTORY: Fill(kDateAndTime, list); break;
        case KIND_EMAIL: break;
        case KIND_GROUP: Fill(kGroup, list); break;
        default: return DAL_BAD_DEFINITION;
    }
    Fill(kStampDates, list);
    return DAL_OK;
}
