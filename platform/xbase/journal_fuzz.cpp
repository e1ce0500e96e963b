// Plants arbitrary bytes as a dead process's journal beside a small table and
// opens the table: the journal is rolled back, left alone or set aside, never
// a crash, and no file but the table's own changes. The bytes are also parsed
// and checked in memory, where a refusal must be consistent with the files.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "journal_format.h"
#include "testkit/fuzz_scratch.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace {

namespace fs = std::filesystem;
using testkit::ReadAll;
using testkit::WriteAll;

// A scratch folder with the table (t.dbf, t.cdx) in "db/" and a file beside
// that folder that no journal of the table may touch; removed at exit.
struct Scratch {
    testkit::FuzzScratch folder{"xbase_journal_fuzz"};
    std::string db = folder.File("db");
    std::string dbf = folder.File("db/t.dbf");
    std::string cdx = folder.File("db/t.cdx");
    std::string journal = dbf + ".jnl";
    std::string outside = folder.File("victim");

    Scratch() {
        fs::create_directories(db);
        WriteAll(outside, "outside the folder");
        xbase::Engine engine;
        auto data = xbase::DataFile::Create(engine, dbf, {{"NAME", 'C', 20, 0}, {"N", 'N', 4, 0}});
        if (!data) std::abort();
        for (int i = 0; i < 40; ++i) {
            xbase::RecordImage image = data->NewImage();
            xbase::ScopedImage use(*data, image);
            data->AppendStart();
            data->Blank();
            data->AssignText(*data->FieldByName("NAME"), "name " + std::to_string(i * 37 % 41));
            data->AssignLong(*data->FieldByName("N"), i);
            if (data->Append() != 0) std::abort();
        }
        auto index = xbase::IndexFile::Create(*data, cdx, {{"NAME", "UPPER(NAME)", ""}});
        if (!index) std::abort();
        index->Close();
        data->Close();
        folder.Keep("db/t.dbf");
        folder.Keep("db/t.cdx");
    }
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

struct Early {
    Early() { TheScratch(); }
} g_early;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& s = TheScratch();
    // In memory: the parse and the names' check.
    using namespace xbase::detail;
    ParsedJournal parsed;
    const JournalVerdict verdict = ParseJournal(
        [&](uint64_t at, void* buffer, size_t n) {
            if (at > size || n > size - at) return false;
            std::memcpy(buffer, data + at, n);
            return true;
        },
        size, &parsed);
    std::map<int, std::string> paths;
    std::string why;
    if (verdict == JournalVerdict::kWhole && ResolveJournalFiles(PlaceOfJournal(s.journal), parsed, &paths, &why)) {
        for (const auto& [file, path] : paths)
            if (path.compare(0, s.db.size() + 1, s.db + "/") != 0) std::abort();  // outside its folder
    }

    // On disk: a fresh table, the bytes as its journal, an open and a walk.
    s.folder.Restore();
    WriteAll(s.journal, size > 0 ? std::string(reinterpret_cast<const char*>(data), size) : std::string());
    {
        xbase::Engine engine;
        auto file = xbase::DataFile::Open(engine, s.dbf);
        if (file) {
            auto index = xbase::IndexFile::Open(*file, s.cdx);
            if (index) {
                xbase::Tag* tag = index->Tags().empty() ? nullptr : index->Tags()[0];
                int64_t moved = 0;
                if (tag && tag->Top() == 0)
                    for (int steps = 0; steps < 64 && !tag->Eof(); ++steps)
                        if (tag->Skip(1, &moved) != 0 || moved != 1) break;
                index->Close();
            }
            file->Close();
        }
    }
    if (ReadAll(s.outside) != "outside the folder") std::abort();
    // Nothing but the table and what it set aside is left in its folder.
    s.folder.RemoveOthers("db");
    return 0;
}
