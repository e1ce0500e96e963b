// csvexport.flt: the export filter the stand-in host installs beside itself,
// as the host application ships its own export filters. It writes the
// records it is handed as comma-separated text: a line of the column names,
// then one line per record, every value as its display text (fields quoted
// when they hold a comma, a quote or a line end; quotes doubled; CR LF line
// ends). The file is complete once each record's line is written, and is
// closed when the filter object goes.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "exchange/filter_module.h"
#include "win32/plugin_exports.h"

namespace {

std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

class CsvExport final : public CExportFilter, public CFilterDescription {
public:
    ~CsvExport() {
        if (!file_) return;
        // An export without records still names its columns.
        if (!headerWritten_ && !names_.empty()) (void)WriteLine(names_);
        std::fclose(file_);
    }

    int Describe(CItemSink* sink) override {
        const std::string name = "Text - Comma Separated", extension = "csv";
        (void)sink->OnItem(TaggedItem::Text(TAG_FILTER_NAME, name.data(), static_cast<int32_t>(name.size())));
        (void)sink->OnItem(TaggedItem::Text(TAG_FILTER_EXT, extension.data(), static_cast<int32_t>(extension.size())));
        (void)sink->OnItem(TaggedItem::Int(TAG_SRCOPT_102, 1));  // every value as its display text
        return 1;
    }
    int HasOptions() override { return 0; }
    int ShowOptions() override { return 0; }
    int OpenOutput(const char* path) override {
        if (file_) std::fclose(file_);
        file_ = std::fopen(path, "wb");
        names_.clear();
        headerWritten_ = false;
        return file_ != nullptr;
    }
    int BeginColumns(int, int count) override {
        names_.assign(count > 0 ? static_cast<size_t>(count) : 0, std::string());
        return 1;
    }

    int BeginGroup(int kind) override {
        kind_ = kind;
        column_ = -1;
        values_.clear();
        return 1;
    }
    int OnItem(const TaggedItem& item) override {
        const std::string text = item.type == ITEM_TEXT && item.text ? std::string(item.text, item.length)
                                 : item.type == ITEM_TEXT            ? std::string()
                                                                     : std::to_string(item.value);
        if (kind_ == GRP_FIELD_DEF) {
            if (item.tag == TAG_COLUMN) column_ = item.value;
            if (item.tag == TAG_FIELD_NAME && column_ >= 0 && static_cast<size_t>(column_) < names_.size())
                names_[static_cast<size_t>(column_)] = text;
        } else if (kind_ == GRP_RECORD && item.flag) {
            values_[item.tag] = text;
        }
        return 1;
    }
    int EndGroup() override {
        if (kind_ != GRP_RECORD || !file_) return 1;
        if (!headerWritten_) {
            headerWritten_ = true;
            if (!WriteLine(names_)) return 0;
        }
        std::vector<std::string> line(names_.size());
        for (const auto& [column, text] : values_)
            if (column >= 0 && static_cast<size_t>(column) < line.size()) line[static_cast<size_t>(column)] = text;
        return WriteLine(line) ? 1 : 0;
    }
    int OnMark(int, int, int) override { return 1; }

private:
    bool WriteLine(const std::vector<std::string>& fields) {
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + Field(fields[i]);
        line += "\r\n";
        return std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0;
    }

    std::FILE* file_ = nullptr;
    std::vector<std::string> names_;
    bool headerWritten_ = false;
    int kind_ = -1;
    int32_t column_ = -1;
    std::map<int32_t, std::string> values_;
};

constexpr const auto& kExports = kFilterModuleExports<CsvExport, CExportFilter, FILTER_KIND_EXPORT>;

}  // namespace

WIN32_PLUGIN_EXPORTS_NO_STRINGS(kExports, nullptr);
