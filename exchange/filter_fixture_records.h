// The fixture modules' filters that carry records, part of filter_fixture.cpp
// (included inside its namespace, after DescribeInto and Log).
//
// DelimitedFixture reads a small delimited text file:
//   the first line is FIXTURE_OPENS, alone or followed by " names" (the next
//   line then names the columns in the column list);
//   every further line is a record, its fields separated by ',' (by ';' once
//   the options dialog was confirmed), with "\n", "\r" and "\v" standing for
//   LF, CR and VT inside a field;
//   a record line "!fail" makes the read fail inside that record: the record's
//   group is begun, its first column written, and the read answers 0.
//
// RecordingFixture appends a line per call to the file FILTER_FIXTURE_RECORD
// names: "open <path>", "options", "columns <a> <b>", "begin <kind>", "end",
// "mark <code> <a> <b>" and "item <tag> <flag> <value>", where the value is
// "t:<text>" (CR, LF and VT as \r, \n, \v), "i:<n>", "s:<n>" or "d:<date>/<seconds>".

class DelimitedFixture final : public CImportFilter {
public:
    int Describe(CItemSink* sink) override { return DescribeInto(sink); }
    int GetColumnCount(int which) override {
        if (which != 0 || !open_) return 0;
        size_t count = names_.size();
        for (const std::string& line : records_) count = std::max(count, Split(line).size());
        return static_cast<int>(count);
    }
    int WriteColumns(CItemSink* sink) override {
        const int count = GetColumnCount(0);
        for (int i = 0; i < count; ++i) {
            sink->BeginGroup(GRP_FIELD_DEF);
            sink->OnItem(TaggedItem::Int(TAG_TABLE, 0));
            sink->OnItem(TaggedItem::Int(TAG_COLUMN, i));
            if (static_cast<size_t>(i) < names_.size()) Text(sink, TAG_FIELD_NAME, names_[static_cast<size_t>(i)]);
            sink->EndGroup();
        }
        return 1;
    }
    int ReadRecords(CItemSink* sink) override {
        Log("read");
        const size_t count = records_.size();
        for (size_t r = 0; r < count; ++r) {
            if (records_[r] == "!fail") {
                if (!sink->BeginGroup(GRP_RECORD)) return 0;
                Text(sink, 0, "partial", 1);
                return 0;
            }
            if (!WriteRecord(r, sink)) return 0;
            sink->OnItem(TaggedItem::Int(TAG_PROGRESS, static_cast<int32_t>(100 * (r + 1) / count)));
        }
        return 1;
    }
    int Open(const char* path) override {
        names_.clear();
        records_.clear();
        separator_ = ',';
        position_ = -1;
        FILE* f = std::fopen(path, "rb");
        if (!f) return 0;
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
        std::vector<std::string> lines;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        const std::string marker = FIXTURE_OPENS;
        if (lines.empty() || (lines[0] != marker && lines[0] != marker + " names")) {
            Log("refuse");
            return 0;
        }
        size_t first = 1;
        if (lines[0] != marker && lines.size() > 1) {
            names_ = Split(lines[1]);
            first = 2;
        }
        records_.assign(lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())), lines.end());
        open_ = true;
        Log("open");
        return 1;
    }
    int Close() override {
        open_ = false;
        Log("close");
        return 1;
    }
    int ShowOptions() override {
        separator_ = ';';
        return 1;
    }
    int NextRecord(CItemSink* sink) override {
        if (position_ + 1 >= static_cast<int>(records_.size())) return 0;
        ++position_;
        return WriteRecord(static_cast<size_t>(position_), sink);
    }
    int PreviousRecord(CItemSink* sink) override {
        if (position_ <= 0) return 0;
        --position_;
        return WriteRecord(static_cast<size_t>(position_), sink);
    }

private:
    std::vector<std::string> Split(const std::string& line) const {
        std::vector<std::string> fields;
        std::string field;
        for (size_t i = 0; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == separator_) {
                fields.push_back(field);
                field.clear();
            } else if (line[i] == '\\' && i + 1 < line.size() && std::strchr("nrv", line[i + 1])) {
                ++i;
                field += line[i] == 'n' ? '\n' : line[i] == 'r' ? '\r' : '\v';
            } else {
                field += line[i];
            }
        }
        return fields;
    }
    // One record's group; 0 when the sink refused it.
    int WriteRecord(size_t index, CItemSink* sink) {
        if (!sink->BeginGroup(GRP_RECORD)) return 0;
        const std::vector<std::string> fields = Split(records_[index]);
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!Text(sink, static_cast<int>(i), fields[i], 1)) break;  // the record's remaining columns go
        }
        sink->EndGroup();
        return 1;
    }
    static int Text(CItemSink* sink, int tag, const std::string& text, int flag = 0) {
        return sink->OnItem(TaggedItem::Text(tag, text.data(), static_cast<int32_t>(text.size()), flag));
    }

    bool open_ = false;
    char separator_ = ',';
    int position_ = -1;
    std::vector<std::string> names_;
    std::vector<std::string> records_;
};

class RecordingFixture final : public CExportFilter, public CFilterDescription {
public:
    int OnItem(const TaggedItem& item) override {
        std::string line = "item " + std::to_string(item.tag) + " " + std::to_string(item.flag) + " ";
        switch (item.type) {
            case ITEM_TEXT:
                line += "t:";
                for (int i = 0; i < item.length; ++i) {
                    const char c = item.text[i];
                    line += c == '\r' ? std::string("\\r") : c == '\n' ? "\\n" : c == '\v' ? "\\v" : std::string(1, c);
                }
                break;
            case ITEM_INT: line += "i:" + std::to_string(item.value); break;
            case ITEM_STAMP: line += "s:" + std::to_string(static_cast<uint32_t>(item.value)); break;
            case ITEM_DATETIME: line += "d:" + std::to_string(item.value) + "/" + std::to_string(item.length); break;
            default: line += "?"; break;
        }
        Record(line);
        return 1;
    }
    int BeginGroup(int kind) override {
        Record("begin " + std::to_string(kind));
        return 1;
    }
    int EndGroup() override {
        Record("end");
        return 1;
    }
    int OnMark(int code, int a, int b) override {
        Record("mark " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b));
        return 1;
    }
#ifdef FIXTURE_HAS_OPTIONS
    int HasOptions() override { return 1; }
#else
    int HasOptions() override { return 0; }
#endif
    int ShowOptions() override {
        Record("options");
        return 7;
    }
    int OpenOutput(const char* path) override {
        Record(std::string("open ") + path);
        return std::strstr(path, "refuse") ? 0 : 1;
    }
    int BeginColumns(int a, int b) override {
        Record("columns " + std::to_string(a) + " " + std::to_string(b));
        return 1;
    }
    int Describe(CItemSink* sink) override { return DescribeInto(sink); }

private:
    static void Record(const std::string& line) {
        const char* path = std::getenv("FILTER_FIXTURE_RECORD");
        if (!path || !*path) return;
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
};
static_assert(sizeof(RecordingFixture) == 2 * sizeof(void*));
