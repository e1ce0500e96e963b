// Saving and loading a 10 MB document in the native format, beside a plain
// sequential write and read of a file of the same size in 64 KB pieces, the
// read into newly allocated memory (the least any format could cost). The document has paragraphs of 60 to 120
// characters and 10,000 character runs. Figures are bytes per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"
#include "testkit/temp_folder.h"

namespace {

// Measures how fast the engine saves and loads one large styled document, and how fast bare write
// and read calls move a file of the same size. One temporary folder and one document are built on
// first use and then shared. The benchmarks run in the order they are registered, and that order
// matters: the plain pair takes its size from doc.wpa, which NativeSave leaves behind. Each rate
// is a file or buffer size multiplied by the number of iterations.
constexpr int32_t kDocumentBytes = 10 * 1024 * 1024;
constexpr int kRuns = 10'000;

const std::string& Folder() {
    static const testkit::TempDir dir("penmark_native_bench");
    static const bool session = [] {
        // Runs once, right after dir is made. Document calls Folder before it touches the engine,
        // so the session folder and the variable are in place by then.
        std::filesystem::create_directories(dir.path() / "session");
        setenv("COMPANION_SESSION", (dir.path() / "session").c_str(), 1);
        return true;
    }();
    (void)session;
    return dir.path().native();
}

std::string NativePath(const char* name) { return Folder() + "/session/" + name; }

WeftFileSpec Spec(const char* name) {
    WeftFileSpec spec;
    (void)WeftMakeFileSpec("C:\\", name, &spec);
    return spec;
}

CPenmarkEngine& Document() {
    static CPenmarkEngine doc;
    static const bool made = [] {
        (void)Folder();
        if (!doc.NewContent()) return false;
        std::string text;
        text.reserve(kDocumentBytes);
        unsigned seed = 7;
        while (text.size() < static_cast<size_t>(kDocumentBytes)) {
            seed = seed * 1103515245u + 12345u;
            // Gives 10 to 19 words. Ten words make 62 characters (4 of "word " and 6 of "letter ")
            // and nineteen make 119. The seed wraps as an unsigned number, so the text is the same
            // in each run.
            size_t words = 10 + (seed >> 16) % 10;
            for (size_t w = 0; w < words; ++w) text += w % 3 ? "letter " : "word ";
            text.back() = '\r';
        }
        // The last paragraph can overshoot the size, and cutting it may remove its end mark, so
        // one is put back.
        text.resize(kDocumentBytes);
        text.back() = '\r';
        auto* body = static_cast<TextBlock*>(WeftLockHandle(doc.body));
        bool ok = doc.InsertText(body, 0, kDocumentBytes, text.data());
        CharFormat bold{};
        bold.style = STYLE_BOLD;
        for (int i = 0; ok && i < kRuns / 2; ++i) {
            // Starts lie about 2,097 characters apart: i = 1 gives 2097 and i = 4999 gives
            // 10483598, so the 20 bold characters neither overlap nor pass the end. 5,000 bold
            // stretches, each followed by plain text, make the 10,000 runs. The product exceeds 32
            // bits, hence int64_t.
            int32_t at = static_cast<int32_t>((static_cast<int64_t>(i) * (kDocumentBytes - 64)) / (kRuns / 2));
            ok = doc.ApplyCharAttribute(body, at, at + 20, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE);
        }
        (void)GlobalUnlock(doc.body);
        return ok;
    }();
    if (!made) std::abort();
    return doc;
}

void NativeSave(benchmark::State& state) {
    CPenmarkEngine& doc = Document();
    WeftFileSpec spec = Spec("doc.wpa");
    for (auto _ : state) {
        (void)WeftCreateFile(&spec);
        int file = WeftOpenFile(&spec, WEFT_OPEN_WRITE | WEFT_OPEN_SHARED);
        if (doc.WriteNative(file) != 0) state.SkipWithError("write failed");
        (void)WeftCloseFile(file);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(NativePath("doc.wpa"))));
}
BENCHMARK(NativeSave)->Unit(benchmark::kMillisecond);

void NativeLoad(benchmark::State& state) {
    CPenmarkEngine& doc = Document();
    WeftFileSpec spec = Spec("load.wpa");
    (void)WeftCreateFile(&spec);
    int file = WeftOpenFile(&spec, WEFT_OPEN_WRITE | WEFT_OPEN_SHARED);
    (void)doc.WriteNative(file);
    (void)WeftCloseFile(file);
    for (auto _ : state) {
        auto back = std::make_unique<CPenmarkEngine>();
        if (!back->NewContent()) state.SkipWithError("no memory");
        file = WeftOpenFile(&spec, WEFT_OPEN_READ);
        if (back->ReadNative(file) != 0) state.SkipWithError("read failed");
        (void)WeftCloseFile(file);
        // Closing the document is not part of loading it.
        state.PauseTiming();
        // Left to the end of the loop body, the destructor would run with the timer going.
        back.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(NativePath("load.wpa"))));
}
BENCHMARK(NativeLoad)->Unit(benchmark::kMillisecond);

// The peer: the same number of bytes, written and read back plainly.
std::vector<char> PlainBytes() {
    (void)Document();
    std::vector<char> bytes(static_cast<size_t>(std::filesystem::file_size(NativePath("doc.wpa"))), 'x');
    return bytes;
}

void PlainWrite(benchmark::State& state) {
    std::vector<char> bytes = PlainBytes();
    std::string path = NativePath("plain.bin");
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (size_t at = 0; at < bytes.size(); at += 65536) {
            // The last piece is whatever remains: 150,000 bytes would go out as 65536, 65536 and
            // 18928.
            size_t n = std::min<size_t>(65536, bytes.size() - at);
            if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) state.SkipWithError("write failed");
        }
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);

void PlainRead(benchmark::State& state) {
    std::vector<char> bytes = PlainBytes();
    std::string path = NativePath("plain.bin");
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        ::close(fd);
    }
    for (auto _ : state) {
        // Into new memory, as a document's text must be.
        std::unique_ptr<char[]> back(new char[bytes.size()]);
        int fd = ::open(path.c_str(), O_RDONLY);
        size_t at = 0;
        while (at < bytes.size()) {
            // A read may return fewer bytes than asked for, so the position moves by what arrived.
            ssize_t n = ::read(fd, back.get() + at, std::min<size_t>(65536, bytes.size() - at));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(back.get());
        state.PauseTiming();
        back.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
