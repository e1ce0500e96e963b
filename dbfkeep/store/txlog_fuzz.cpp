// A transaction log pair with bytes of its data or index file replaced by the
// input, as another program or a damaged disk could leave them: opened, read
// after a marker, enumerated in both orders, condensed and closed. Every call
// answers a status, with no crash and no read past what the files hold.
//
// Input: byte 0 picks the file (even: data, odd: index), bytes 1-4 the offset
// (little-endian, taken modulo the file's length), the rest replaces the
// bytes from there (the file grows when they run past its end).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "store/transaction_log.h"
#include "xbase/engine.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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
    std::string folder, data, index;
    std::string dataBytes, indexBytes;

    Pristine() {
        char name[] = "/tmp/dbfkeep_txlog_fuzz_XXXXXX";
        if (mkdtemp(name) == nullptr) abort();
        folder = name;
        data = folder + "/t.tdb";
        index = folder + "/t.tdx";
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
        dataBytes = ReadAll(data);
        indexBytes = ReadAll(index);
    }
    ~Pristine() {
        std::error_code ec;
        fs::remove_all(folder, ec);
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
    std::string dataBytes = p.dataBytes, indexBytes = p.indexBytes;
    if (size >= 5) {
        std::string& target = bytes[0] % 2 == 0 ? dataBytes : indexBytes;
        const uint32_t at = static_cast<uint32_t>(bytes[1]) | (static_cast<uint32_t>(bytes[2]) << 8) |
                            (static_cast<uint32_t>(bytes[3]) << 16) | (static_cast<uint32_t>(bytes[4]) << 24);
        const size_t offset = target.empty() ? 0 : at % target.size();
        const std::string patch(reinterpret_cast<const char*>(bytes) + 5, size - 5);
        if (offset + patch.size() > target.size()) target.resize(offset + patch.size());
        target.replace(offset, patch.size(), patch);
    }
    WriteAll(p.data, dataBytes);
    WriteAll(p.index, indexBytes);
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
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(p.folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "t.tdb" && name != "t.tdx") fs::remove(entry.path(), ec);
    }
    return 0;
}
