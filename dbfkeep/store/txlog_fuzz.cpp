// A transaction log pair with bytes of its data or index file replaced by the
// input, as another program or a damaged disk could leave them: opened, read
// after a marker, enumerated in both orders, condensed and closed. Every call
// answers a status, with no crash and no read past what the files hold.
//
// Input: byte 0 picks the file (even: data, odd: index), bytes 1-4 the offset
// (little-endian, taken modulo the file's length), the rest replaces the
// bytes from there (the file grows when they run past its end).

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "store/transaction_log.h"
#include "testkit/fuzz_scratch.h"
#include "xbase/engine.h"

namespace {

CVaultId MakeId(const char* text) {
    CVaultId id;
    id.SetKey(text);
    return id;
}

int Count(void* context, const CVaultLogEntry&) {
    ++*static_cast<int*>(context);
    return 1;
}

// A log with markers, field changes, links and a session text, made once.
struct Pristine {
    testkit::FuzzScratch folder{"dbfkeep_txlog_fuzz"};
    std::string data = folder.File("t.tdb"), index = folder.File("t.tdx");

    Pristine() {
        {
            xbase::Engine engine;
            CTransactionLog log(engine);
            if (!log.Create(data.c_str(), index.c_str(), 96)) abort();
            log.SetFieldMap(1, {101, 102, 103, 104});
            int32_t n = 0;
            for (int i = 0; i < 3; ++i) (void)log.BeginSession(&n);
            const char* ids[] = {"A", "B", "C"};
            for (int i = 0; i < 6; ++i) {
                CVaultLogEntry e;
                const CVaultId rid = MakeId(ids[i % 3]);
                if (i % 2 == 0) {
                    e.SetCodeId(13, CBedrockTime(static_cast<DWORD>(1'700'000'000 + i)), &rid, 101 + i % 4);
                } else {
                    const CVaultId sid = MakeId("X");
                    e.SetCode2(14, CBedrockTime(static_cast<DWORD>(1'700'000'000 + i)), &rid, &sid);
                }
                (void)log.LogChange(e);
            }
            (void)log.SetSessionText("SYNC");
            (void)log.EndSessionText();
            (void)log.BeginSession(&n);
            if (!log.Close()) abort();
        }
        // The data file first: an even first byte mutates it, an odd one the index.
        folder.Keep("t.tdb");
        folder.Keep("t.tdx");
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
    p.folder.Restore(bytes, size);
    {
        xbase::Engine engine;
        CTransactionLog log(engine);
        if (log.Open(p.data.c_str(), p.index.c_str())) {
            log.SetFieldMap(1, {101, 102, 103, 104});
            (void)log.LastMarkerNumber();
            if (log.StartReading(1, "FUZZ") == 0) {
                CVaultLogEntry e;
                for (int i = 0; i < 256 && log.ReadNext(&e) == 0; ++i) {}
                int32_t n = 0;
                (void)log.EndSession(&n);
            }
            int entries = 0;
            (void)log.EnumerateEntries(&entries, Count, 0);
            (void)log.EnumerateEntries(&entries, Count, 1);
            (void)log.CondenseRecord(1, "A", &entries, Count);
            (void)log.Close();
        }
    }
    // The log's journals and anything set aside go with the run.
    p.folder.RemoveOthers();
    return 0;
}
