// A data source module (kind 1004) for the data source session's tests,
// built once per variant with these definitions (all optional but SOURCE_ID):
//   SOURCE_ID           the variant's name, written to the log
//   SOURCE_NUMBERS      describes TAG_SRCOPT_85 = 4: its records are named by
//                       numbers (otherwise by the ids "SRC" and the number in
//                       nine digits)
//   SOURCE_REFUSE_START Start answers 0
//   SOURCE_NO_SINK      BeginWrite answers null
//   SOURCE_FAIL_READ    ReadRecords answers 0 after its first record
//
// Its contact definitions: 25 "Company" (40), 26 "Contact" (40), 1000
// "Region" (20); its group definitions: 25 "Group Name".
// Its records, in this order: contact 1234 {Company "Acme", Region
// "North"}, progress 50, note 2001 of contact 1234 "first call", note 2002 of
// contact 1234 "second call" (with a progress item inside its group; both
// notes with group link number 0 when named by numbers),
// contact 5678 {Company "Bolt"}, progress 100.
//
// The file FILTER_FIXTURE_LOG names gets a line per call: "<id> describe",
// "start", "ready", "read", "begin-write", "end-write", "stop", and during a
// read "current <answer> <number>" after each contact, "new <number>" and
// "value1 <answer> <value>" before the first record.
// The file FILTER_FIXTURE_RECORD names gets a line per item written to the
// source: "begin <kind>", "end", "item <tag> <value>" with the value
// "t:<text>", "i:<n>" or "s:<n>".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/filter_module.h"
#include "exchange/source_session.h"
#include "win32/plugin_exports.h"

namespace {

void Append(const char* variable, const std::string& line) {
    const char* path = std::getenv(variable);
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

void Log(const std::string& what) { Append("FILTER_FIXTURE_LOG", std::string(SOURCE_ID) + " " + what); }

int Text(CItemSink* sink, int tag, const std::string& text) {
    return sink->OnItem(TaggedItem::Text(tag, text.data(), static_cast<int32_t>(text.size())));
}

int Int(CItemSink* sink, int tag, int32_t value) { return sink->OnItem(TaggedItem::Int(tag, value)); }

// A reference to the record of the number.
int Ref(CItemSink* sink, int tag, int32_t number) {
#ifdef SOURCE_NUMBERS
    return Int(sink, tag, number);
#else
    char id[16];
    std::snprintf(id, sizeof id, "SRC%09d", number);
    return Text(sink, tag, id);
#endif
}

void Field(CItemSink* sink, int code, int32_t id, const std::string& name, int32_t length) {
    sink->BeginGroup(GRP_FIELD_DEF);
    Int(sink, TAG_TABLE, code);
    Int(sink, TAG_FIELD_ID, id);
    Text(sink, TAG_FIELD_NAME, name);
    Int(sink, TAG_FIELD_LENGTH, length);
    Int(sink, TAG_FIELD_TYPE, 1);
    sink->EndGroup();
}

// Writes every item it is given to the record file.
class RecordingSink final : public CItemSink {
public:
    int OnItem(const TaggedItem& item) override {
        std::string value;
        switch (item.type) {
            case ITEM_TEXT: value = "t:" + std::string(item.text ? item.text : "", item.text ? item.length : 0); break;
            case ITEM_STAMP: value = "s:" + std::to_string(static_cast<uint32_t>(item.value)); break;
            default: value = "i:" + std::to_string(item.value); break;
        }
        Append("FILTER_FIXTURE_RECORD", "item " + std::to_string(item.tag) + " " + value);
        return 1;
    }
    int BeginGroup(int kind) override {
        Append("FILTER_FIXTURE_RECORD", "begin " + std::to_string(kind));
        return 1;
    }
    int EndGroup() override {
        Append("FILTER_FIXTURE_RECORD", "end");
        return 1;
    }
    int OnMark(int, int, int) override { return 1; }
};

class SourceFixture final : public CSourceFilter {
public:
    int Describe(CItemSink* sink) override {
        Log("describe");
        Text(sink, TAG_FILTER_NAME, SOURCE_ID);
#ifdef SOURCE_NUMBERS
        Int(sink, TAG_SRCOPT_85, 4);
#else
        Int(sink, TAG_SRCOPT_85, 3);  // any other value names records by id
#endif
        Int(sink, TAG_SRCOPT_86, 1);
        Int(sink, TAG_SRCOPT_87, 7);
        Int(sink, TAG_SRCOPT_125, 5);
        return 1;
    }
    int WriteDefinitions(CItemSink* sink) override {
        Field(sink, XTABLE_CONTACT, 25, "Company", 40);
        Field(sink, XTABLE_CONTACT, 26, "Contact", 40);
        Field(sink, XTABLE_CONTACT, 1000, "Region", 20);
        Field(sink, XTABLE_GROUP, 25, "Group Name", 40);
        return 1;
    }
    int ReadRecords(CItemSink* sink) override {
        Log("read");
        uint32_t number = 0;
        const uint32_t made = callback_->NewRecordNumber(number);
        Log("new " + std::to_string(made == number ? made : 0));
        const int has = callback_->GetSourceValue1(number);
        Log("value1 " + std::to_string(has) + " " + std::to_string(number));

        Contact(sink, 1234, "Acme", "North");
#ifdef SOURCE_FAIL_READ
        return 0;
#endif
        Int(sink, TAG_PROGRESS, 50);
        Note(sink, 2001, 1234, "first call", false);
        Note(sink, 2002, 1234, "second call", true);
        Contact(sink, 5678, "Bolt", "");
        Int(sink, TAG_PROGRESS, 100);
        return 1;
    }
    int Start(CSourceCallback* callback) override {
        Log("start");
        callback_ = callback;
#ifdef SOURCE_REFUSE_START
        return 0;
#else
        return 1;
#endif
    }
    int IsReady() override {
        Log("ready");
        return callback_ != nullptr;
    }
    CItemSink* BeginWrite() override {
        Log("begin-write");
#ifdef SOURCE_NO_SINK
        return nullptr;
#else
        return &recording_;
#endif
    }
    int EndWrite() override {
        Log("end-write");
        return 1;
    }
    void Stop() override {
        Log("stop");
        callback_ = nullptr;
    }

private:
    void Contact(CItemSink* sink, int32_t number, const std::string& company, const std::string& region) {
        sink->BeginGroup(XTABLE_CONTACT);
        Ref(sink, 1, number);
        Text(sink, 25, company);
        if (!region.empty()) Text(sink, 1000, region);
        sink->EndGroup();
        uint32_t current = 0;
        const int has = callback_->GetCurrentRecordNumber(current);
        Log("current " + std::to_string(has) + " " + std::to_string(current));
    }
    void Note(CItemSink* sink, int32_t number, int32_t contact, const std::string& text, bool progressInside) {
        sink->BeginGroup(XTABLE_HISTORY);
        Ref(sink, 1, number);
        Ref(sink, 29, contact);
#ifdef SOURCE_NUMBERS
        Int(sink, 30, 0);  // no group
#endif
        Int(sink, 25, 100);
        if (progressInside) Int(sink, TAG_PROGRESS, 75);
        Text(sink, 26, text);
        sink->EndGroup();
    }

    CSourceCallback* callback_ = nullptr;
    RecordingSink recording_;
};

constexpr const auto& kExports = kFilterModuleExports<SourceFixture, CFilterDescription, FILTER_KIND_DATASOURCE>;

}  // namespace

WIN32_PLUGIN_EXPORTS_NO_STRINGS(kExports, nullptr);
