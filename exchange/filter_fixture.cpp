// A filter module for the filter list's tests, built once per variant with
// these definitions (all optional but FIXTURE_ID):
//   FIXTURE_ID        the variant's name, written to the log
//   FIXTURE_NAME      the name it describes (none when not defined)
//   FIXTURE_EXTS      its extensions, separated by '|'
//   FIXTURE_EXT_COUNT describes that many extensions "x0", "x1", ... instead
//   FIXTURE_VERSION   what "Zel3.0" answers (22)
//   FIXTURE_KIND      what ordinal 2 answers (1003)
//   FIXTURE_NO_DESTROY  leaves ordinal 4 out
//   FIXTURE_NULL_OBJECT CreateFilter answers null
//   FIXTURE_OPENS     the first bytes of the files it opens
//   FIXTURE_DELIMITED   an import filter that reads delimited text (below)
//   FIXTURE_RECORDING   an export filter that records every call it gets into
//                       the file FILTER_FIXTURE_RECORD names
//   FIXTURE_WANTS_TEXT, FIXTURE_WANTS_STREAM  describes TAG_SRCOPT_102 / 129
//   FIXTURE_NO_OPTIONS_ITEM  leaves TAG_SRCOPT_92 out of the description
//   FIXTURE_HAS_OPTIONS  the export filter's HasOptions answers 1
//   FIXTURE_SCRIPTED    a reader of previous-version databases that plays a
//                       script file (filter_fixture_scripted.h)
// Every create and destroy appends a line to the file FILTER_FIXTURE_LOG names:
// "<id> create" and "<id> destroy" (or "<id> destroy-stranger" for an address
// that CreateFilter did not give).
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "exchange/filter_protocol.h"
#include "win32/plugin_exports.h"

#ifndef FIXTURE_VERSION
#define FIXTURE_VERSION 22
#endif
#ifndef FIXTURE_KIND
#define FIXTURE_KIND 1003
#endif
#ifndef FIXTURE_OPENS
#define FIXTURE_OPENS "OPEN"
#endif
#ifndef FIXTURE_EXTS
#define FIXTURE_EXTS ""
#endif

namespace {

std::set<void*> g_made;

void Log(const char* what) {
    const char* path = std::getenv("FILTER_FIXTURE_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %s\n", FIXTURE_ID, what);
        std::fclose(f);
    }
}

// Whether the file starts with FIXTURE_OPENS; its size in *size.
bool Opens(const char* path, long* size = nullptr) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char head[64] = {};
    size_t n = std::fread(head, 1, sizeof head - 1, f);
    std::fseek(f, 0, SEEK_END);
    if (size) *size = std::ftell(f);
    std::fclose(f);
    return n >= std::strlen(FIXTURE_OPENS) && std::memcmp(head, FIXTURE_OPENS, std::strlen(FIXTURE_OPENS)) == 0;
}

int Text(CItemSink* sink, int tag, const std::string& text) {
    return sink->OnItem(TaggedItem::Text(tag, text.data(), static_cast<int32_t>(text.size())));
}

// The description: items the list must pass over come first.
int DescribeInto(CItemSink* sink) {
    sink->OnItem(TaggedItem::Int(TAG_FILTER_EXT, 7));   // not a text: no extension
    sink->OnItem(TaggedItem::Int(TAG_FILTER_NAME, 8));  // not a text: no name
    Text(sink, TAG_FIELD_NAME, "not the filter's name");
#ifdef FIXTURE_NAME
    Text(sink, TAG_FILTER_NAME, FIXTURE_NAME);
#endif
#ifdef FIXTURE_EXT_COUNT
    for (int i = 0; i < FIXTURE_EXT_COUNT; ++i) Text(sink, TAG_FILTER_EXT, "x" + std::to_string(i));
#else
    std::string list = FIXTURE_EXTS;
    for (size_t start = 0; !list.empty() && start <= list.size();) {
        size_t bar = list.find('|', start);
        if (bar == std::string::npos) bar = list.size();
        Text(sink, TAG_FILTER_EXT, list.substr(start, bar - start));
        start = bar + 1;
    }
#endif
#ifdef FIXTURE_NAME
    Text(sink, TAG_FILTER_NAME, "a later name");  // only the first counts
#endif
#ifndef FIXTURE_NO_OPTIONS_ITEM
    sink->OnItem(TaggedItem::Int(TAG_SRCOPT_92, 1));
#endif
#ifdef FIXTURE_WANTS_TEXT
    sink->OnItem(TaggedItem::Int(TAG_SRCOPT_102, 1));
#endif
#ifdef FIXTURE_WANTS_STREAM
    sink->OnItem(TaggedItem::Int(TAG_SRCOPT_129, 1));
#endif
    return 1;
}

#include "filter_fixture_records.h"
#include "filter_fixture_scripted.h"

class ImportFixture final : public CImportFilter {
public:
    int Describe(CItemSink* sink) override { return DescribeInto(sink); }
    int GetColumnCount(int which) override { return which == 0 && open_ ? 1 : 0; }
    int WriteColumns(CItemSink*) override { return 1; }
    int ReadRecords(CItemSink*) override { return 1; }
    int Open(const char* path) override {
        open_ = Opens(path);
        Log(open_ ? "open" : "refuse");
        return open_ ? 1 : 0;
    }
    int Close() override {
        open_ = false;
        Log("close");
        return 1;
    }
    int ShowOptions() override { return 0; }
    int NextRecord(CItemSink*) override { return 0; }
    int PreviousRecord(CItemSink*) override { return 0; }

private:
    bool open_ = false;
};

class SourceFixture final : public CPreviousVersionReader {
public:
    int Describe(CItemSink* sink) override { return DescribeInto(sink); }
    int Probe(const char* path) override {
        long size = -1;
        Opens(path, &size);
        return static_cast<int>(1000 + size);
    }
    // Opens and leaves a group open, which the opener must close.
    int Open(const char* path, CItemSink* sink) override {
        if (!Opens(path)) {
            Log("refuse");
            return 0;
        }
        Log("open");
        sink->BeginGroup(GRP_RECORD);
        Text(sink, 0, FIXTURE_ID);
        return 1;
    }
    int ReadDefinitions(CItemSink*) override { return 1; }
    int ReadRecords(CItemSink*) override { return 1; }
    int Close() override {
        Log("close");
        return 1;
    }
    int ListFiles(CItemSink*) override { return 1; }
};

// An export object: a sink first, then its description one word in.
class ExportFixture final : public CExportFilter, public CFilterDescription {
public:
    int OnItem(const TaggedItem&) override { return 1; }
    int BeginGroup(int) override { return 1; }
    int EndGroup() override { return 1; }
    int OnMark(int, int, int) override { return 1; }
    int HasOptions() override { return 0; }
    int ShowOptions() override { return 0; }
    int OpenOutput(const char*) override { return 1; }
    int BeginColumns(int, int) override { return 1; }
    int Describe(CItemSink* sink) override { return DescribeInto(sink); }
};
static_assert(sizeof(ExportFixture) == 2 * sizeof(void*));

// Any other kind: only the description.
class PlainFixture final : public CFilterDescription {
public:
    int Describe(CItemSink* sink) override { return DescribeInto(sink); }
};

int Version() { return FIXTURE_VERSION; }
int Kind() { return FIXTURE_KIND; }

void* Create() {
    Log("create");
#ifdef FIXTURE_NULL_OBJECT
    return nullptr;
#else
    void* object = nullptr;
    switch (FIXTURE_KIND) {
#ifdef FIXTURE_DELIMITED
        case FILTER_KIND_IMPORT: object = static_cast<CImportFilter*>(new DelimitedFixture); break;
#else
        case FILTER_KIND_IMPORT: object = static_cast<CImportFilter*>(new ImportFixture); break;
#endif
#ifdef FIXTURE_SCRIPTED
        case FILTER_KIND_SOURCE: object = static_cast<CPreviousVersionReader*>(new ScriptedSourceFixture); break;
#else
        case FILTER_KIND_SOURCE: object = static_cast<CPreviousVersionReader*>(new SourceFixture); break;
#endif
#ifdef FIXTURE_RECORDING
        case FILTER_KIND_EXPORT: object = static_cast<CExportFilter*>(new RecordingFixture); break;
#else
        case FILTER_KIND_EXPORT: object = static_cast<CExportFilter*>(new ExportFixture); break;
#endif
        default: object = static_cast<CFilterDescription*>(new PlainFixture); break;
    }
    g_made.insert(object);
    return object;
#endif
}

[[maybe_unused]] void Destroy(void* object) {
    if (!object) return;
    if (!g_made.erase(object)) {
        Log("destroy-stranger");
        return;
    }
    Log("destroy");
    switch (FIXTURE_KIND) {
#ifdef FIXTURE_DELIMITED
        case FILTER_KIND_IMPORT: delete static_cast<DelimitedFixture*>(static_cast<CImportFilter*>(object)); break;
#else
        case FILTER_KIND_IMPORT: delete static_cast<ImportFixture*>(static_cast<CImportFilter*>(object)); break;
#endif
        case FILTER_KIND_SOURCE:
#ifdef FIXTURE_SCRIPTED
            delete static_cast<ScriptedSourceFixture*>(static_cast<CPreviousVersionReader*>(object));
#else
            delete static_cast<SourceFixture*>(static_cast<CPreviousVersionReader*>(object));
#endif
            break;
#ifdef FIXTURE_RECORDING
        case FILTER_KIND_EXPORT: delete static_cast<RecordingFixture*>(static_cast<CExportFilter*>(object)); break;
#else
        case FILTER_KIND_EXPORT: delete static_cast<ExportFixture*>(static_cast<CExportFilter*>(object)); break;
#endif
        default: delete static_cast<PlainFixture*>(static_cast<CFilterDescription*>(object)); break;
    }
}

const Win32ExportEntry kExports[] = {
    {FILTER_ORDINAL_VERSION, FILTER_VERSION_ENTRY, WIN32_EXPORT_PROC(Version)},
    {FILTER_ORDINAL_KIND, nullptr, WIN32_EXPORT_PROC(Kind)},
    {FILTER_ORDINAL_CREATE, nullptr, WIN32_EXPORT_PROC(Create)},
#ifndef FIXTURE_NO_DESTROY
    {FILTER_ORDINAL_DESTROY, nullptr, WIN32_EXPORT_PROC(Destroy)},
#endif
};

}  // namespace

WIN32_PLUGIN_EXPORTS_NO_STRINGS(kExports, nullptr);
