// The delimited-text filter, loaded through exchange's filter list, on files
// written by this test, by the shell and by Python's csv module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/filter_registry.h"
#include "filter_loader_test_support.h"
#include "win32/dialogs.h"
#include "win32/ui_script.h"

namespace {

using filters_test::ItemRecorder;

// A literal's bytes, zero bytes included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the literal's closing zero, so N - 1 drops it, while the explicit length keeps zero
    // bytes in the middle.
    return std::string(text, N - 1);
}

// Counts records and bytes, and keeps the progress items.
class CountingSink : public CNullItemSink {
public:
    int OnItem(const TaggedItem& item) override {
        // Progress is sorted out first so that it never counts as a field.
        if (item.tag == TAG_PROGRESS && !item.flag) {
            progress.push_back(item.value);
        } else if (item.type == ITEM_TEXT) {
            bytes += static_cast<size_t>(item.length);
            ++fields;
        }
        return 1;
    }
    int BeginGroup(int) override {
        ++records;
        return 1;
    }
    std::vector<int> progress;
    size_t bytes = 0;
    long fields = 0;
    long records = 0;
};

// Loads the filter afresh for each test through the host's filter list. Write puts bytes into a
// file, Records opens and reads it and returns the recorder's text, and Options queues the user's
// actions before showing the dialog. Records leaves the file open on purpose: several tests go on
// to ask for the column count or preview the same file.
class TextImportTest : public filters_test::FilterModuleTest {
protected:
    void SetUp() override {
        // The script and the log outlive a single test, so leftovers from an earlier one have to
        // go before the filter is loaded.
        win32::ClearUiScript();
        win32::ClearUiLog();
        filter_ = Load("textimport.flt", "Text - Delimited");
        ASSERT_NE(filter_, nullptr);
    }
    void TearDown() override {
        // The filter is released before the base fixture is torn down; it is null when loading
        // failed in SetUp.
        if (filter_) Release(filter_);
        win32::ClearUiScript();
        FilterModuleTest::TearDown();
    }
    std::string Write(const std::string& bytes, const std::string& name = "data.csv") {
        testkit::WriteFileBytes(File(name), bytes);
        return File(name);
    }
    // Every record of the file, without the progress items.
    std::string Records(const std::string& path) {
        ItemRecorder sink;
        EXPECT_EQ(filter_->Open(path.c_str()), 1);
        EXPECT_EQ(filter_->ReadRecords(&sink), 1);
        return WithoutProgress(sink.Take());
    }
    static std::string WithoutProgress(const std::string& lines) {
        std::string out;
        size_t start = 0;
        while (start < lines.size()) {
            // The end includes the newline, so the recorder's text must close each line with one.
            size_t end = lines.find('\n', start) + 1;
            std::string line = lines.substr(start, end - start);
            // rfind with position 0 is a prefix test; 10032 is the tag the recorder prints for
            // progress items.
            if (line.rfind("(10032) ", 0) != 0) out += line;
            start = end;
        }
        return out;
    }
    // Chooses the dialog's controls through the UI script.
    int Options(const std::string& actions) {
        // The actions must be queued first, because ShowOptions returns only after the dialog has
        // closed: 1 when accepted, 0 when cancelled.
        win32::AddUiScript(actions);
        return filter_->ShowOptions();
    }

    CImportFilter* filter_ = nullptr;
};

TEST_F(TextImportTest, DescribesItselfAsTheListSeesIt) {
    const FilterDescriptor* d = list_->GetDescriptor(index_);
    EXPECT_EQ(d->kind, FILTER_KIND_IMPORT);
    EXPECT_EQ(std::string(d->name), "Text - Delimited");
    ASSERT_EQ(d->extensions.size(), 2u);
    EXPECT_EQ(std::string(d->extensions[0]), "txt");
    EXPECT_EQ(std::string(d->extensions[1]), "csv");
    ItemRecorder sink;
    EXPECT_EQ(filter_->Describe(&sink), 1);
    // The descriptor's name and extensions checked above match what Describe sends: one 10083 item
    // for the name, then a 10084 item per extension.
    EXPECT_EQ(sink.Take(), "(10083) \"Text - Delimited\"\n(10084) \"txt\"\n(10084) \"csv\"\n");
    EXPECT_EQ(filter_->HasOptions(), 1);
}

TEST_F(TextImportTest, LinesSplitIntoFieldsExactly) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string items;
    };
    // In the expected texts "{0" opens a record group, "[n]" is field n, and the outer quotes are
    // the recorder's own. A quote opens a quoted field only as its first byte: a"b,c" still splits
    // at the comma into a"b and c". When text follows the closing quote, the field runs on to the
    // line's end, so "a"b,c gives the single field a"b,c. Trailing blanks are dropped inside
    // quotes too. The separator is chosen once for the file, so a TAB in the first line also
    // governs the second.
    const Case cases[] = {
        {"empty middle field", "a,,b\r\n", "{0\n[0] \"a\"\n[1] \"\"\n[2] \"b\"\n}\n"},
        {"separator at the end", "a,\r\n", "{0\n[0] \"a\"\n[1] \"\"\n}\n"},
        {"quoted separator", "\"x,y\",z\r\n", "{0\n[0] \"x,y\"\n[1] \"z\"\n}\n"},
        {"doubled quotes", "\"say \"\"hi\"\"\",b\r\n", "{0\n[0] \"say \"hi\"\"\n[1] \"b\"\n}\n"},
        {"quotes at the line's end", "\"a\",\"b\"\r\n", "{0\n[0] \"a\"\n[1] \"b\"\n}\n"},
        {"doubled quote at the end", "\"a\",\"b\"\"\"\r\n", "{0\n[0] \"a\"\n[1] \"b\"\"\n}\n"},
        {"quoted field never closed", "\"a,b\r\n", "{0\n[0] \"a,b\"\n}\n"},
        {"quote inside an unquoted field", "a\"b,c\"\r\n", "{0\n[0] \"a\"b\"\n[1] \"c\"\"\n}\n"},
        {"quote followed by text", "\"a\"b,c\r\n", "{0\n[0] \"a\"b,c\"\n}\n"},
        {"trailing blanks go, leading stay", "  a  ,   , b \r\n", "{0\n[0] \"  a\"\n[1] \"\"\n[2] \" b\"\n}\n"},
        {"quoted blanks", "\" x \",\"  \"\r\n", "{0\n[0] \" x\"\n[1] \"\"\n}\n"},
        {"Ctrl-Z and empty lines", "\x1a\r\n\r\nq\r\n\x1a", "{0\n[0] \"q\"\n}\n"},
        {"CR alone ends lines", "a\rb\r", "{0\n[0] \"a\"\n}\n{0\n[0] \"b\"\n}\n"},
        {"LF alone ends lines", "a,b\nc\n", "{0\n[0] \"a\"\n[1] \"b\"\n}\n{0\n[0] \"c\"\n}\n"},
        {"LF inside a CR file is text", "a\nb\r\n", "{0\n[0] \"a\nb\"\n}\n"},
        {"NUL bytes are ordinary", Bytes("a\0b,c\r\n"), Bytes("{0\n[0] \"a\0b\"\n[1] \"c\"\n}\n")},
        {"TAB in the first bytes", "a,b\tc\r\nd,e\tf\r\n",
         "{0\n[0] \"a,b\"\n[1] \"c\"\n}\n{0\n[0] \"d,e\"\n[1] \"f\"\n}\n"},
        {"last line without a line end", "h\r\nx,y", "{0\n[0] \"h\"\n}\n{0\n[0] \"x\"\n[1] \"y\"\n}\n"},
        {"an empty file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Records(Write(c.bytes)), c.items);
    }
}

TEST_F(TextImportTest, FieldsSplitTheSameAtEveryPlaceInALongLine) {
    // Each field form after a first field of 0 to 140 bytes, so that its
    // quotes and separators fall on every byte position of a long line.
    struct Case {
        const char* what;
        std::string tail;   // after the first field and a comma
        std::string items;  // the items after the first field's
    };
    // Two of these tails hold a quote that is not properly closed. Each such line must still end
    // as its own record and not swallow the lines after it.
    const Case cases[] = {
        {"plain", "ab,z", "[1] \"ab\"\n[2] \"z\"\n"},
        {"quoted separator", "\"x,y\",z", "[1] \"x,y\"\n[2] \"z\"\n"},
        {"doubled quotes", "\"q\"\"r\",z", "[1] \"q\"r\"\n[2] \"z\"\n"},
        {"empty quotes", "\"\",z", "[1] \"\"\n[2] \"z\"\n"},
        {"trailing blanks", "t  ,z", "[1] \"t\"\n[2] \"z\"\n"},
        {"quote followed by text", "\"a\"b,z", "[1] \"a\"b,z\"\n"},
        {"quote inside a plain field", "a\"b,\"z\"", "[1] \"a\"b\"\n[2] \"z\"\n"},
        {"quoted at the end", "\"x,y\"", "[1] \"x,y\"\n"},
        {"never closed", "\"x,y", "[1] \"x,y\"\n"},
        {"separator at the end", "", "[1] \"\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        std::string items;
        for (size_t first = 0; first <= 140; ++first) {
            std::string field(first, 'p');
            // The last byte varies with the length, so a field cut one byte off shows up: length 3
            // gives "ppd", since 'a' + 3 is 'd'.
            if (first > 0) field[first - 1] = static_cast<char>('a' + first % 26);
            bytes += field + "," + c.tail + "\r\n";
            // The 141 lines form one file, so the forms are also met at shifting offsets within
            // the file and not just within a line.
            items += "{0\n[0] \"" + field + "\"\n" + c.items + "}\n";
        }
        EXPECT_EQ(Records(Write(bytes)), items);
    }
}

TEST_F(TextImportTest, ColumnsAreCountedOnTheFirstLinesAtOpen) {
    // The widest line sets the count: the last one splits into last, q", 4 and 5, hence four
    // columns although the first line has two.
    std::string path = Write("a,b\r\n\"x,y\",2,3\r\nlast,\"q\"\"\",4,5");
    EXPECT_EQ(filter_->GetColumnCount(0), 0);
    ASSERT_EQ(filter_->Open(path.c_str()), 1);
    EXPECT_EQ(filter_->GetColumnCount(0), 4);
    // The filter has a single table, numbered 0; other numbers report no columns.
    EXPECT_EQ(filter_->GetColumnCount(1), 0);
    ItemRecorder sink;
    EXPECT_EQ(filter_->WriteColumns(&sink), 1);
    std::string expected;
    // A column is described by a group of kind 9 holding a 10007 item of 0 and a 10005 item with
    // the column's index.
    for (int i = 0; i < 4; ++i) expected += "{9\n(10007) 0\n(10005) " + std::to_string(i) + "\n}\n";
    EXPECT_EQ(sink.Take(), expected);

    // Only the first 101 lines are counted.
    std::string many;
    // The wide line is the 102nd, just past the counted ones, so the count stays 1. A record may
    // therefore hold more fields than GetColumnCount reports.
    for (int i = 0; i < 101; ++i) many += "a\r\n";
    many += "a,b,c\r\n";
    ASSERT_EQ(filter_->Open(Write(many).c_str()), 1);
    EXPECT_EQ(filter_->GetColumnCount(0), 1);
}

TEST_F(TextImportTest, OpenRefusesOtherExtensionsAndMissingFiles) {
    // The extension decides before the content matters: the same bytes are refused as .dat or
    // without an extension, and accepted as .TXT in capitals.
    EXPECT_EQ(filter_->Open(Write("a\r\n", "data.dat").c_str()), 0);
    EXPECT_EQ(filter_->Open(Write("a\r\n", "noextension").c_str()), 0);
    EXPECT_EQ(filter_->Open(File("missing.csv").c_str()), 0);
    EXPECT_EQ(filter_->Open(Write("a\r\n", "DATA.TXT").c_str()), 1);
    EXPECT_EQ(filter_->Close(), 1);
}

TEST_F(TextImportTest, ProgressFollowsTheLineStartsAndEndsAt100) {
    ItemRecorder sink;
    ASSERT_EQ(filter_->Open(Write("ab\r\ncd\r\n").c_str()), 1);
    EXPECT_EQ(filter_->ReadRecords(&sink), 1);
    // Progress is sent after the line's record and gives the line's start as a percentage of the
    // file size: the second line starts at byte 4 of 8, so 50. The closing 100 is an item of its
    // own.
    EXPECT_EQ(sink.Take(), "{0\n[0] \"ab\"\n}\n(10032) 0\n{0\n[0] \"cd\"\n}\n(10032) 50\n(10032) 100\n");
}

TEST_F(TextImportTest, ProgressStaysInRangeOnAFileAbove21Megabytes) {
    std::string line(98, 'x');
    line[10] = ',';
    line += "\r\n";
    std::string bytes;
    // 230000 lines of 100 bytes make 23,000,000 bytes. An offset near the end times 100 comes to
    // about 2.3 billion, more than a 32-bit int holds (2,147,483,647), so the percentage has to be
    // worked out in 64 bits.
    bytes.reserve(230000 * line.size());
    for (int i = 0; i < 230000; ++i) bytes += line;
    CountingSink sink;
    ASSERT_EQ(filter_->Open(Write(bytes).c_str()), 1);
    EXPECT_EQ(filter_->ReadRecords(&sink), 1);
    EXPECT_EQ(sink.records, 230000);
    // A line's 98 characters lose their one separator, leaving 97 bytes of field text.
    EXPECT_EQ(sink.bytes, 230000u * 97u);
    // One item per line and the final 100.
    ASSERT_EQ(sink.progress.size(), 230001u);
    for (size_t i = 1; i < sink.progress.size(); ++i) {
        ASSERT_GE(sink.progress[i], sink.progress[i - 1]) << i;
        ASSERT_LE(sink.progress[i], 100) << i;
    }
    EXPECT_EQ(sink.progress[115000], 50);
    EXPECT_EQ(sink.progress.back(), 100);
}

TEST_F(TextImportTest, LinesLongerThanTheBufferAreReadWhole) {
    std::string longField(150000, 'L');
    // one long line among short ones, then a file that never ends a line
    ASSERT_EQ(filter_->Open(Write("a\r\n" + longField + ",b\r\nc\r\n").c_str()), 1);
    CountingSink sink;
    EXPECT_EQ(filter_->ReadRecords(&sink), 1);
    EXPECT_EQ(sink.records, 3);
    // The three extra bytes are the fields a, b and c.
    EXPECT_EQ(sink.bytes, 150000u + 3u);
    // With no line end anywhere, the whole file of 300,001 bytes has to be gathered before its
    // single record can be split.
    ASSERT_EQ(filter_->Open(Write(longField + "," + longField).c_str()), 1);
    CountingSink whole;
    EXPECT_EQ(filter_->ReadRecords(&whole), 1);
    EXPECT_EQ(whole.records, 1);
    EXPECT_EQ(whole.fields, 2);
    EXPECT_EQ(whole.bytes, 300000u);
}

TEST_F(TextImportTest, ASinkRefusingAGroupStopsAndRefusingAnItemEndsTheRecord) {
    std::string path = Write("a,b,c\r\nd,e,f\r\ng\r\n");
    ItemRecorder items;
    // Refusing an item costs only the rest of that record: its group is still closed, the next
    // record starts afresh and ReadRecords still returns 1.
    items.refuseItemsFrom = 2;
    ASSERT_EQ(filter_->Open(path.c_str()), 1);
    EXPECT_EQ(filter_->ReadRecords(&items), 1);
    EXPECT_EQ(WithoutProgress(items.Take()),
              "{0\n[0] \"a\"\n[1] \"b\"\n}\n{0\n[0] \"d\"\n[1] \"e\"\n}\n{0\n[0] \"g\"\n}\n");
    ItemRecorder groups;
    groups.refuseGroupsAfter = 1;
    EXPECT_EQ(filter_->ReadRecords(&groups), 0);
    // A refused group gets no fields and no closing brace, and the read stops there without
    // sending the final 100.
    EXPECT_EQ(groups.Take(), "{0\n[0] \"a\"\n[1] \"b\"\n[2] \"c\"\n}\n(10032) 0\n{0\n");
    // The file is rewound for the next read.
    ItemRecorder again;
    EXPECT_EQ(filter_->ReadRecords(&again), 1);
    EXPECT_EQ(WithoutProgress(again.Take()).substr(0, 10), "{0\n[0] \"a\"");
}

TEST_F(TextImportTest, TheDialogShowsTheOptionsAndChangesTheNextRead) {
    // Without a TAB in the file, Open settles on the comma, which is what the dialog is expected
    // to show first.
    std::string path = Write("name,\x8A\r\nx,\x80\r\nlast,one");
    ASSERT_EQ(filter_->Open(path.c_str()), 1);
    std::string seen;
    // The hook notes the state of each dialog before the script acts on it: three digits for
    // comma, TAB and first record, then the list's entries and the selected index.
    win32::SetModalDialogHook([&](HWND dialog) {
        seen += std::to_string(IsDlgButtonChecked(dialog, 1000)) + std::to_string(IsDlgButtonChecked(dialog, 1001)) +
                std::to_string(IsDlgButtonChecked(dialog, 1005));
        char text[64];
        for (int i = 0; i < SendDlgItemMessage(dialog, 1003, CB_GETCOUNT, 0, 0); ++i) {
            SendDlgItemMessage(dialog, 1003, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            seen += std::string(" ") + text;
        }
        seen += " sel" + std::to_string(SendDlgItemMessage(dialog, 1003, CB_GETCURSEL, 0, 0)) + ";";
    });
    // Cancel changes nothing.
    EXPECT_EQ(Options("dialog 129 click 1001\ndialog 129 select 1003 2\ndialog 129 click 2\n"), 0);
    EXPECT_EQ(Records(path),
              "{0\n[0] \"name\"\n[1] \"\x8A\"\n}\n{0\n[0] \"x\"\n[1] \"\x80\"\n}\n{0\n[0] \"last\"\n[1] \"one\"\n}\n");

    // TAB, Macintosh, and the first record skipped; the counts stay as opened.
    ASSERT_EQ(filter_->Open(path.c_str()), 1);
    // Options are chosen after Open, because Open picks the separator from the file's bytes and
    // would replace an earlier choice.
    EXPECT_EQ(Options("dialog 129 click 1001\ndialog 129 select 1003 \"Macintosh\"\ndialog 129 click 1005\n"
                      "dialog 129 enter\n"),
              1);
    // The new separator leaves one field per line, yet the count is still the one taken at open.
    EXPECT_EQ(filter_->GetColumnCount(0), 2);
    ItemRecorder sink;
    EXPECT_EQ(filter_->ReadRecords(&sink), 1);
    // The skipped first line still reports its progress of 0. The second starts at byte 8 of 21,
    // and 800 / 21 gives 38. The last line has no line end, so no item for its start at byte 13
    // appears, just the closing 100. Byte 0x80, read as Macintosh, arrives as 0xC4.
    EXPECT_EQ(sink.Take(), "(10032) 0\n{0\n[0] \"x,\xC4\"\n}\n(10032) 38\n{0\n[0] \"last,one\"\n}\n(10032) 100\n");

    // The dialog opens on the options chosen.
    EXPECT_EQ(Options("dialog 129 escape\n"), 0);
    // The hook refers to the local string seen, so it must be removed before the test returns.
    win32::SetModalDialogHook({});
    // In the third entry 010 means comma off, TAB on and first record off: the choices accepted in
    // the second dialog, untouched by its later escape.
    EXPECT_EQ(seen,
              "101 Windows (ANSI) DOS Macintosh sel0;"
              "101 Windows (ANSI) DOS Macintosh sel0;"
              "010 Windows (ANSI) DOS Macintosh sel2;");
}

TEST_F(TextImportTest, APreviewBackAndForthGivesTheSameLinesConvertedOnce) {
    // 60 lines of about 100 bytes: more than one preview window.
    std::string bytes;
    for (int i = 0; i < 60; ++i) {
        bytes += "line " + std::to_string(i) + ",\x80\x8A," + std::string(90, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    std::string path = Write(bytes);
    ASSERT_EQ(filter_->Open(path.c_str()), 1);
    // Entry 2 of the list is Macintosh, and control 1 is the OK button.
    ASSERT_EQ(Options("dialog 129 select 1003 2\ndialog 129 click 1\n"), 1);
    ItemRecorder all;
    // The full read supplies the reference that each preview step is compared with.
    ASSERT_EQ(filter_->ReadRecords(&all), 1);
    std::vector<std::string> records;
    std::string read = WithoutProgress(all.Take());
    for (size_t start = 0; start < read.size();) {
        // Cutting at the closing brace works because no field here contains one.
        size_t end = read.find("}\n", start) + 2;
        records.push_back(read.substr(start, end - start));
        start = end;
    }
    ASSERT_EQ(records.size(), 60u);
    // Proves that the reference itself is converted; otherwise a preview that skipped the
    // conversion could match it.
    EXPECT_NE(records[0].find("\xC4\xE4"), std::string::npos);

    ItemRecorder sink;
    // Before the first NextRecord there is no line to go back to, so the call is refused and
    // nothing is written.
    EXPECT_EQ(filter_->PreviousRecord(&sink), 0);
    EXPECT_EQ(sink.Take(), "");
    for (size_t i = 0; i < 60; ++i) {
        ASSERT_EQ(filter_->NextRecord(&sink), 1) << i;
        ASSERT_EQ(sink.Take(), records[i]) << i;
    }
    EXPECT_EQ(filter_->NextRecord(&sink), 0);  // the end: the last line again
    EXPECT_EQ(sink.Take(), records[59]);
    // The test comes before the decrement, so i runs from 58 down to 0 without wrapping the
    // unsigned counter.
    for (size_t i = 59; i-- > 0;) {
        ASSERT_EQ(filter_->PreviousRecord(&sink), 1) << i;
        ASSERT_EQ(sink.Take(), records[i]) << i;
    }
    // Refused at the first line, the preview writes nothing and stays there, which is why the next
    // move forward gives the second line and not the first again.
    EXPECT_EQ(filter_->PreviousRecord(&sink), 0);
    EXPECT_EQ(sink.Take(), "");
    EXPECT_EQ(filter_->NextRecord(&sink), 1);
    EXPECT_EQ(sink.Take(), records[1]);
}

TEST_F(TextImportTest, ThePreviewEndsAtTheLastLineWithNoPhantomLine) {
    struct Case {
        const char* bytes;
        int lines;
    };
    // A line end at the end of the file starts no further line, and neither does a lone Ctrl-Z
    // after it, so the four files count two lines each.
    for (const Case& c : {Case{"a\r\nb\r\n", 2}, Case{"a\r\nb", 2}, Case{"a\r\nb\r\n\x1a", 2}, Case{"a\rb\r", 2}}) {
        SCOPED_TRACE(c.bytes);
        ASSERT_EQ(filter_->Open(Write(c.bytes).c_str()), 1);
        ItemRecorder sink;
        EXPECT_EQ(filter_->NextRecord(&sink), 1);
        EXPECT_EQ(filter_->NextRecord(&sink), 1);
        EXPECT_EQ(sink.Take(), "{0\n[0] \"a\"\n}\n{0\n[0] \"b\"\n}\n");
        EXPECT_EQ(filter_->NextRecord(&sink), 0);
        EXPECT_EQ(sink.Take(), "{0\n[0] \"b\"\n}\n");
    }
    ItemRecorder sink;
    ASSERT_EQ(filter_->Open(Write("").c_str()), 1);
    // At the end of a file with lines a refused NextRecord repeats the last one; an empty file has
    // none to repeat.
    EXPECT_EQ(filter_->NextRecord(&sink), 0);
    EXPECT_EQ(filter_->PreviousRecord(&sink), 0);
    EXPECT_EQ(sink.Take(), "");
}

TEST_F(TextImportTest, APreviewOfOneLineMovesOntoItAndBeforeIt) {
    ASSERT_EQ(filter_->Open(Write("only\r\n").c_str()), 1);
    ItemRecorder sink;
    const std::string line = "{0\n[0] \"only\"\n}\n";
    EXPECT_EQ(filter_->NextRecord(&sink), 1);
    EXPECT_EQ(filter_->NextRecord(&sink), 0);
    // With a single line, going back succeeds once and leaves the preview before that line, unlike
    // a longer file, where it stops on the first. That lets the last NextRecord succeed again.
    // Five calls write the line four times.
    EXPECT_EQ(filter_->PreviousRecord(&sink), 1);
    EXPECT_EQ(filter_->PreviousRecord(&sink), 0);
    EXPECT_EQ(filter_->NextRecord(&sink), 1);
    EXPECT_EQ(sink.Take(), line + line + line + line);
}

TEST_F(TextImportTest, ThePreviewKeepsItsPlaceAcrossAFullRead) {
    ASSERT_EQ(filter_->Open(Write("a\r\nb\r\nc\r\n").c_str()), 1);
    ItemRecorder sink;
    EXPECT_EQ(filter_->NextRecord(&sink), 1);
    ItemRecorder all;
    // The read goes through the same open file as the preview, so the preview's place must not
    // depend on where the file pointer was left.
    EXPECT_EQ(filter_->ReadRecords(&all), 1);
    // Drops the first line's output so that the comparison below sees the second line alone.
    sink.Take();
    EXPECT_EQ(filter_->NextRecord(&sink), 1);
    EXPECT_EQ(sink.Take(), "{0\n[0] \"b\"\n}\n");
}

TEST_F(TextImportTest, FilesFromTheShellAndFromPythonsCsvModule) {
    // printf writes LF-only lines, as shell scripts do.
    std::string shell = File("shell.txt");
    // iconv turns the two umlauts into the single bytes 0xFC and 0xF6. The empty third line yields
    // no record.
    ASSERT_EQ(std::system(("printf 'Name,City\\nMüller,\"Köln, Mitte\"\\n\\nSmith,Bath\\n' | iconv -f UTF-8 -t "
                           "WINDOWS-1252 > '" +
                           shell + "'")
                              .c_str()),
              0);
    EXPECT_EQ(Records(shell),
              "{0\n[0] \"Name\"\n[1] \"City\"\n}\n{0\n[0] \"M\xFCller\"\n[1] \"K\xF6ln, Mitte\"\n}\n"
              "{0\n[0] \"Smith\"\n[1] \"Bath\"\n}\n");

    // The csv module's default dialect: CR LF, quotes doubled, fields with
    // separators, quotes or line breaks quoted.
    std::string python = File("python.csv");
    std::string script =
        "import csv,sys\n"
        "w=csv.writer(open(sys.argv[1],'w',newline='',encoding='cp1252'))\n"
        "w.writerow(['Name','Notes','Phone'])\n"
        "w.writerow(['O\\'Brien','said \"hi\", then left','555-1234'])\n"
        "w.writerow(['Two lines','first\\nsecond',''])\n"
        "w.writerow(['  padded  ','',' x'])\n";
    testkit::WriteFileBytes(File("write.py"), script);
    ASSERT_EQ(std::system(("python3 '" + File("write.py") + "' '" + python + "'").c_str()), 0);
    // The line break inside quotes belongs to the field, so the third row stays one record. Blanks
    // before the text survive and those after it go.
    EXPECT_EQ(Records(python),
              "{0\n[0] \"Name\"\n[1] \"Notes\"\n[2] \"Phone\"\n}\n"
              "{0\n[0] \"O'Brien\"\n[1] \"said \"hi\", then left\"\n[2] \"555-1234\"\n}\n"
              "{0\n[0] \"Two lines\"\n[1] \"first\nsecond\"\n[2] \"\"\n}\n"
              "{0\n[0] \"  padded\"\n[1] \"\"\n[2] \" x\"\n}\n");
    EXPECT_EQ(filter_->GetColumnCount(0), 3);
}

TEST_F(TextImportTest, EveryValueOfPythonsCsvDialectsReadsBack) {
    // Python's csv module writes the rows in each dialect and the records
    // the filter must deliver for them (trailing blanks go, as the filter
    // says; a UTF-8 file's texts arrive in Windows-1252).
    const std::string script =
        "import csv,sys\n"
        "path,expected,dialect=sys.argv[1:4]\n"
        "rows=[['Name','Notes','City'],\n"
        "      ['Ann','line one\\r\\nline two','Paris'],\n"
        "      ['B\\u00e9a \\u20ac','say \"hi\", twice',''],\n"
        "      ['  lead','a,b,\\r\\n,c','x'],\n"
        "      ['','','only'],\n"
        "      ['long','w'*300000+'\\r\\nend','y']]\n"
        "kw=dict(lineterminator='\\r\\n')\n"
        "enc='cp1252'\n"
        "if dialect=='tab': kw['delimiter']='\\t'\n"
        "if dialect=='all': kw['quoting']=csv.QUOTE_ALL\n"
        "if dialect=='utf8': enc='utf-8-sig'\n"
        "if dialect=='lf':\n"
        "    kw['lineterminator']='\\n'\n"
        "    rows=[[v.replace('\\r\\n','\\n') for v in r] for r in rows]\n"
        "with open(path,'w',newline='',encoding=enc) as f: csv.writer(f,**kw).writerows(rows)\n"
        "out=''\n"
        "for r in rows: out+='{0\\n'+''.join('[%d] \"%s\"\\n'%(i,v.rstrip(' ')) for i,v in enumerate(r))+'}\\n'\n"
        "open(expected,'w',newline='',encoding='cp1252').write(out)\n";
    // The script writes two files: the CSV in the chosen dialect and the recorder text expected
    // for it, with trailing blanks already stripped. In the lf dialect the breaks inside fields
    // become LF as well, because a CR near the file's start would make CR the line end. The row
    // with 300,000 letters has a quoted CR LF behind them, so the end of a record must be found
    // across a very long quoted field.
    testkit::WriteFileBytes(File("dialects.py"), script);
    for (const char* dialect : {"excel", "tab", "all", "utf8", "lf"}) {
        SCOPED_TRACE(dialect);
        const std::string path = File(std::string(dialect) + ".csv"), expected = File(std::string(dialect) + ".txt");
        ASSERT_EQ(
            std::system(("python3 '" + File("dialects.py") + "' '" + path + "' '" + expected + "' " + dialect).c_str()),
            0);
        EXPECT_EQ(Records(path), testkit::ReadFileBytes(expected));
        // Counted with line breaks inside quotes, the columns stay 3; a count that cut records at
        // those breaks could differ.
        EXPECT_EQ(filter_->GetColumnCount(0), 3);
        // The preview walks the same records.
        ItemRecorder preview;
        // Six rows take six moves, although some of them span several physical lines.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(filter_->NextRecord(&preview), 1);
        EXPECT_EQ(preview.Take(), testkit::ReadFileBytes(expected));
        filter_->Close();
    }
}

TEST_F(TextImportTest, AByteOrderMarkIsNoTextAndMarksTheFileUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string items;
    };
    // The mark switches the conversion on: the bytes E2 82 AC become 0x80, a character missing
    // from Windows-1252 becomes a question mark, and a byte that is not valid UTF-8 passes
    // unchanged. Without the mark, C3 B6 stays two bytes.
    const Case cases[] = {
        {"the mark alone goes", "\xEF\xBB\xBFName,City\r\n", "{0\n[0] \"Name\"\n[1] \"City\"\n}\n"},
        {"UTF-8 texts in Windows-1252", "\xEF\xBB\xBF\"K\xC3\xB6ln\",\xE2\x82\xAC 5\r\n",
         "{0\n[0] \"K\xF6ln\"\n[1] \"\x80 5\"\n}\n"},
        {"a character the set lacks",
         "\xEF\xBB\xBF"
         "a\xE2\x88\x9A"
         "b\r\n",
         "{0\n[0] \"a?b\"\n}\n"},
        {"a stray byte stays", "\xEF\xBB\xBFM\xFCller\r\n", "{0\n[0] \"M\xFCller\"\n}\n"},
        {"no mark: the bytes as they are", "\xC3\xB6,x\r\n", "{0\n[0] \"\xC3\xB6\"\n[1] \"x\"\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Records(Write(c.bytes)), c.items);
        ItemRecorder preview;
        // The preview has to skip the mark and convert just as the full read does, so it is held
        // to the same text.
        EXPECT_EQ(filter_->NextRecord(&preview), 1);
        EXPECT_EQ(preview.Take(), c.items);
        filter_->Close();
    }
}

TEST_F(TextImportTest, TwoObjectsOfTheModuleKeepTheirOwnState) {
    CImportFilter* second = Another();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(filter_->Open(Write("a\r\n", "one.csv").c_str()), 1);
    // One file needs the comma and the other TAB, so a separator or preview place shared between
    // the objects would show in the output below.
    ASSERT_EQ(second->Open(Write("b\tc\r\n", "two.txt").c_str()), 1);
    ItemRecorder sink;
    EXPECT_EQ(second->NextRecord(&sink), 1);
    EXPECT_EQ(filter_->NextRecord(&sink), 1);
    EXPECT_EQ(sink.Take(), "{0\n[0] \"b\"\n[1] \"c\"\n}\n{0\n[0] \"a\"\n}\n");
    // TearDown releases just filter_, so the second object has to be released here.
    Release(second);
}

}  // namespace

namespace {

// The host's way: the filter folder is the program's own, where both import
// filters are installed beside it.
TEST(ImportFiltersInTheProgramFolder, AreListedAndOpenFilesThroughTheSelectors) {
    testkit::TempDir dir;
    // Dropping the list first makes the next use build it again from the folder set below.
    UnloadFilterList();
    SetFilterFolder("");
    CImportFilterSelector imports;
    std::string names;
    for (int n = 0; n < imports.CountFilters(); ++n) {
        CString name;
        ASSERT_TRUE(imports.GetFilterName(name, n));
        names += std::string(name) + ";";
    }
    EXPECT_EQ(names, "dBASE III-V;Text - Delimited;");
    testkit::WriteFileBytes(dir.File("people.csv"), "a,b\r\n");
    // The second argument is the filter's place in the list just checked: 1 is the text filter, 0
    // the dBASE one, which must turn the same file down.
    EXPECT_TRUE(imports.CanRead(dir.File("people.csv").c_str(), 1));
    EXPECT_FALSE(imports.CanRead(dir.File("people.csv").c_str(), 0));  // not a table
    // Once the questions are answered, no descriptor may still hold a loaded module.
    for (int i = 0; i < EnsureFilterList()->GetCount(); ++i)
        EXPECT_EQ(EnsureFilterList()->GetDescriptor(i)->module, nullptr);
    // Leaves no list built from this folder for tests that run later.
    UnloadFilterList();
}

}  // namespace
