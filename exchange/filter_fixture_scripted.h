// Part of filter_fixture.cpp: a reader of previous-version databases that
// plays a script. The "old database" is a text file starting with
// FIXTURE_OPENS; its lines after the first are:
//   file <path>               a file of the old database (ListFiles)
//   begin <kind> | end        a group
//   int <tag> <value>         an integer item (flag 0)
//   pos <tag> <value>         an integer item with the positional flag
//   text <tag> <text>         a text item: the rest of the line, with \t a
//                             TAB and \0 a zero byte
//   stamp <tag> <value>       a stamp item
//   date <tag> <yyyymmdd> <seconds>  a date/time item
//   mark <code> <a> <b>
//   fail                      the reading stops here and answers 0
//   definitions | records     the lines after it, up to the next of these,
//                             are played by ReadDefinitions / ReadRecords
// The script starts with records. A refused BeginGroup stops the reading
// with 0.

class ScriptedSourceFixture final : public CPreviousVersionReader {
public:
    int Describe(CItemSink* sink) override { return DescribeInto(sink); }
    int Probe(const char* path) override { return Opens(path) ? 1 : 0; }
    int Open(const char* path, CItemSink*) override {
        lines_.clear();
        if (!Opens(path)) {
            Log("refuse");
            return 0;
        }
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);  // the signature
        while (std::getline(in, line)) lines_.push_back(line);
        Log("open");
        return 1;
    }
    int ReadDefinitions(CItemSink* sink) override {
        Log("definitions");
        return Play(sink, true);
    }
    int ReadRecords(CItemSink* sink) override {
        Log("read");
        return Play(sink, false);
    }
    int Close() override {
        Log("close");
        return 1;
    }
    int ListFiles(CItemSink* sink) override {
        for (const std::string& line : lines_)
            if (line.rfind("file ", 0) == 0) Text(sink, 0, line.substr(5));
        return 1;
    }

private:
    // The lines of one part of the script into the sink.
    int Play(CItemSink* sink, bool definitions) {
        bool inPart = !definitions;
        for (const std::string& line : lines_) {
            if (line == "definitions" || line == "records") {
                inPart = (line == "definitions") == definitions;
                continue;
            }
            if (!inPart) continue;
            const size_t space = line.find(' ');
            const std::string word = line.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            int a = 0, b = 0, c = 0;
            if (word == "begin") {
                if (!sink->BeginGroup(std::atoi(rest.c_str()))) return 0;
            } else if (word == "end") {
                sink->EndGroup();
            } else if (word == "int" || word == "pos") {
                std::sscanf(rest.c_str(), "%d %d", &a, &b);
                sink->OnItem(TaggedItem::Int(a, b, word == "pos" ? 1 : 0));
            } else if (word == "stamp") {
                std::sscanf(rest.c_str(), "%d %d", &a, &b);
                sink->OnItem(TaggedItem::Stamp(a, b));
            } else if (word == "date") {
                std::sscanf(rest.c_str(), "%d %d %d", &a, &b, &c);
                sink->OnItem(TaggedItem::DateTime(a, b, c));
            } else if (word == "mark") {
                std::sscanf(rest.c_str(), "%d %d %d", &a, &b, &c);
                sink->OnMark(a, b, c);
            } else if (word == "text") {
                const size_t gap = rest.find(' ');
                a = std::atoi(rest.c_str());
                const std::string text = Unescape(gap == std::string::npos ? "" : rest.substr(gap + 1));
                Text(sink, a, text);
            } else if (word == "fail") {
                return 0;
            }
        }
        return 1;
    }
    static std::string Unescape(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 't' || text[i + 1] == '0')) {
                out += text[++i] == 't' ? '\t' : '\0';
                continue;
            }
            out += text[i];
        }
        return out;
    }

    std::vector<std::string> lines_;
};
