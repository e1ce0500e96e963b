// A whole database folder with one of its files mutated, as another program
// or a damaged disk could leave it: opened through the driver (no messages,
// so no repair is offered) and, when it opens, every table walked through its
// cursors. Every call answers a status, with no crash; the run leaves no file.
//
// Input: byte 0 picks the file (among the files renaming and copying carry),
// bytes 1-4 the offset (little-endian, modulo the file's length), the rest
// replaces the bytes from there (the file grows when they run past its end).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/database.h"
#include "driver/entry_points.h"
#include "driver/factories_test_support.h"
#include "driver/file_set_ops.h"
#include "standin/standin_host.h"
#include "store/strings.h"
#include "testkit/fuzz_scratch.h"
#include "win32/plugin_exports.h"

namespace {

using namespace factoriestest;

// Reads a few fields of the first records of a table through its cursors.
template <class Cursor, class Open, class Release>
void Walk(Open open, Release release) {
    for (int32_t recno = 1; recno <= 6; ++recno) {
        Cursor* cursor = nullptr;
        if (open(&cursor, recno) != DAL_OK || cursor == nullptr) continue;
        for (int32_t field = 1; field <= 90; field += 3) {
            CVaultValue value;
            CString text;
            if (cursor->GetFieldValue(field, value) == DAL_OK) (void)value.GetString(text);
        }
        (void)release(cursor);
    }
}

// The database, made once: a few contacts in the driver's file set.
struct Pristine {
    testkit::FuzzScratch folder{"dbfkeep_folder_fuzz"};
    std::string base = folder.File("zel.ddf");
    HMODULE module = nullptr;

    Pristine() {
        static const Win32PluginExports table = {
            WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfDllMain};
        module = win32::RegisterStaticModule(&table);
        {
            standin::StandinHost host;
            CDbfDatabase db(&host);
            if (db.Create(CBedrockPath(base.c_str())) != DAL_OK) abort();
            if (db.Close() != DAL_OK) abort();
            if (db.Open(CBedrockPath(base.c_str())) != DAL_OK) abort();
            for (int n = 0; n < 4; ++n) {
                const std::string s = std::to_string(n);
                if (AddContact(db, "Person " + s, "Company " + s, nullptr) != DAL_OK) abort();
            }
            if (db.Close() != DAL_OK) abort();
        }
        // In the order of the extensions: the first byte of an input picks among them.
        for (const char* extension : CarriedFileExtensions()) folder.Keep(std::string("zel") + extension);
    }
    ~Pristine() {
        if (module) FreeLibrary(module);
    }
};

Pristine& ThePristine() {
    static Pristine pristine;
    return pristine;
}

struct Early {
    Early() { ThePristine(); }
} g_early;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Pristine& p = ThePristine();
    // Only the carried files, as made or with the input's mutation.
    p.folder.RemoveOthers();
    p.folder.Restore(bytes, size);
    {
        standin::StandinHost host;
        host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES;
        CDbfDatabase db(&host);
        if (db.Open(CBedrockPath(p.base.c_str())) == DAL_OK) {
            Walk<CVaultContactCursor>(
                [&](CVaultContactCursor** c, int32_t r) { return db.OpenContactCursorAt(c, r, nullptr, nullptr); },
                [&](CVaultContactCursor* c) { return db.ReleaseContactCursor(c); });
            Walk<CVaultActivityCursor>(
                [&](CVaultActivityCursor** c, int32_t r) { return db.OpenActivityCursorAt(c, r, nullptr, nullptr); },
                [&](CVaultActivityCursor* c) { return db.ReleaseActivityCursor(c); });
            Walk<CVaultHistoryCursor>(
                [&](CVaultHistoryCursor** c, int32_t r) { return db.OpenHistoryCursorAt(c, r, nullptr, nullptr); },
                [&](CVaultHistoryCursor* c) { return db.ReleaseHistoryCursor(c); });
            Walk<CVaultEmailCursor>(
                [&](CVaultEmailCursor** c, int32_t r) { return db.OpenEmailCursorAt(c, r, nullptr, nullptr); },
                [&](CVaultEmailCursor* c) { return db.ReleaseEmailCursor(c); });
            Walk<CVaultGroupCursor>(
                [&](CVaultGroupCursor** c, int32_t r) { return db.OpenGroupCursorAt(c, r, nullptr, nullptr); },
                [&](CVaultGroupCursor* c) { return db.ReleaseGroupCursor(c); });
        }
        (void)db.Close();
    }
    return 0;
}
