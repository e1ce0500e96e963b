// exchange's string table and its module handle.
#include "exchange/module_texts.h"

#include "mfc/resource.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "win32/user.h"
#include "win32/win32.h"

// The ids ascend with gaps (4014, 4015, 4036 and 4037 have no entry), so an id cannot serve as an
// index into the array. Nothing here replaces markers such as $s, $u, $r and $f: LoadModuleString
// hands the text on with the marker in it.
const Win32StringEntry g_exchangeStringTable[] = {
    {4002, "Received: "},
    {4003, "Updated: "},
    {4004, "0 records"},
    {4005, "Initial send to $s: "},
    {4006, "Sent changes to $s: "},
    {4007, "Contact Fields Modified: "},
    {4008, "Group Fields Modified: "},
    {4009, "Sending changes"},
    {4010, "Receiving Changes"},
    {4011, "Exporting Contacts"},
    {4012, "Exporting Groups"},
    {4013, "Merging"},
    {4016, "Sync User"},
    {4017, "Turned on transaction log"},
    {4018, "Deleted:"},
    {4019, "Marked For Deletion:"},
    {4020, "No changes received from $u"},
    {4021, "Importing"},
    {4022, "Processing $r"},
    {4023, "Sending $r"},
    {4024, "Receiving $r"},
    {4025, "Converting..."},
    {4026, "Received from $u:"},
    {4027, "There is not enough disk space to complete this operation."},
    {4028, "Some of the old files already exist in the backup directory.  Do you want to replace them?"},
    {4029, "Could not move $f to the backup directory."},
    {4030, "Deletions: "},
    {4031, "Notes/Histories were not sent last time.  Only the changed ones were sent now."},
    {4032, "Activities were not sent last time.  Only the changed ones were sent now."},
    {4033, "Private data was not sent last time.  Only the changed ones were sent now."},
    {4034,
     "Some of the sync groups were not sent last time.  Some data related to the new groups may not have been "
     "sent."},
    {4035, "Records Sent: "},
    {4038, "Reassigning $r"},
    {4039, "Scanning $r"},
    {4040, "User"},
    {4041, "Modified Match Fields"},
    {4042, "Sending deletions"},
    {4043, "Receiving deletions"},
    {4044, "Not Sent, Marked For Deletion: "},
    {4045,
     "The transaction log could not be turned on, so changes cannot be synchronized. Make sure nobody else has the "
     "database open and try again."},
};
// Taken from the array itself, so an entry added above is counted without a second edit.
const size_t g_exchangeStringCount = sizeof g_exchangeStringTable / sizeof g_exchangeStringTable[0];

namespace {

// The module is registered when the library loads, so that its texts are read
// through the same resource lookup as every other module's.
struct ModuleLife {
    // Registration gets the address of this table, so it is a member and not a temporary. It must
    // stay declared before handle: members are built in order of declaration, and the table has to
    // be filled when handle registers it.
    Win32PluginExports table{WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_exchangeStringTable,
                             g_exchangeStringCount,        nullptr};
    HMODULE handle = win32::RegisterStaticModule(&table);
    // The body runs before the members are destroyed, so the table still exists while the handle
    // is released.
    ~ModuleLife() {
        if (handle) FreeLibrary(handle);
    }
} g_life;

}  // namespace

// The lookup goes through MFC's current resource handle, which other code uses too. It is pointed
// at this module just for the one load and put back before either outcome is handled. The result
// is 1 when the text was found and 0 when not.
int LoadModuleString(CString& out, int id) {
    const HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(g_life.handle);
    const BOOL found = out.LoadString(static_cast<UINT>(id));
    AfxSetResourceHandle(saved);
    // Without this a caller that reuses a string could go on showing its former text after a
    // failed lookup.
    if (!found) out.Empty();
    return found ? 1 : 0;
}

// Drops the found flag, so an unknown id and an empty text look the same to the caller.
CString LoadModuleString(int id) {
    CString text;
    (void)LoadModuleString(text, id);
    return text;
}

// Statuses other than a full disk return silently; a caller that must report them has to do so
// itself.
void ReportExchangeStatus(int status) {
    if (status != DAL_DISK_FULL) return;
    BedrockShowMessage(LoadModuleString(IDS_EXCHANGE_DISK_FULL));
}
