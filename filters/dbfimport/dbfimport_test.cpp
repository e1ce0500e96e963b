// The dBASE filter, loaded through exchange's filter list, on tables and memo
// files made by a small dBASE writer of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filter_loader_test_support.h"
#include "win32/dialogs.h"
#include "win32/ui_script.h"

namespace {

using filters_test::ItemRecorder;

// Builds dBASE tables and memo files byte by byte, has the loaded filter module read them, and
// compares the recorded items as text. Dbf and Row make a table from a list of these fields,
// PlainMemo and BlockMemo make the two kinds of memo file, and Put writes either into the test's
// folder. A table and its memo file must share a base name, since the filter derives one path from
// the other. The last test takes its files from Perl's XBase instead, so that reader and writer do
// not share one idea of the format.
struct DbfField {
    std::string name;
    char type;
    int length;
};

// Overwrites bytes already in the string, lowest first, and does not grow it, so the range must
// exist. The value 300 in two bytes becomes 2C 01.
void PutLe(std::string& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// A table as dBASE writes it: the header with its field descriptors and end
// mark, the records (each given whole, deletion byte first), the end-of-file
// byte. The record count is the records' unless given.
std::string Dbf(const std::vector<DbfField>& fields, const std::vector<std::string>& records, uint8_t version = 0x83,
                int64_t count = -1) {
    // The 1 is the deletion byte that begins each record and that Row writes.
    size_t recordLength = 1;
    for (const DbfField& f : fields) recordLength += static_cast<size_t>(f.length);
    std::string out(32, '\0');
    out[0] = static_cast<char>(version);
    // These three bytes are the date of last update as year, month and day; the filter does not
    // read them.
    out[1] = 96;
    out[2] = 2;
    out[3] = 29;
    // A given count may disagree with the records present, which is how the cut table announces
    // five records while holding fewer.
    PutLe(out, 4, static_cast<uint32_t>(count < 0 ? static_cast<int64_t>(records.size()) : count), 4);
    // One field gives 32 + 32 + 1 = 65, the last byte being the end mark 0x0D.
    PutLe(out, 8, static_cast<uint32_t>(32 + 32 * fields.size() + 1), 2);
    PutLe(out, 10, static_cast<uint32_t>(recordLength), 2);
    for (const DbfField& f : fields) {
        std::string d(32, '\0');
        d.replace(0, f.name.size(), f.name);
        d[11] = f.type;
        d[16] = static_cast<char>(f.length & 0xFF);
        d[17] = static_cast<char>(f.type == 'C' ? f.length >> 8 : 0);  // a character field's high length byte
        out += d;
    }
    out += '\x0D';
    for (const std::string& r : records) out += r;
    out += '\x1A';
    return out;
}

// One record: each value padded with blanks to its field's length.
std::string Row(const std::vector<DbfField>& fields, const std::vector<std::string>& values, bool deleted = false) {
    std::string out(1, deleted ? '*' : ' ');
    for (size_t i = 0; i < fields.size(); ++i) {
        std::string v = i < values.size() ? values[i] : "";
        // The resize also cuts a value longer than its field, so the record length stays right.
        // Padding goes on the right, so a right-aligned number must be passed with its leading
        // blanks.
        v.resize(static_cast<size_t>(fields[i].length), ' ');
        out += v;
    }
    return out;
}

// A dBASE III memo file: 512-byte blocks, block 0 the header, each text ended
// by two 0x1A bytes.
std::string PlainMemo(const std::vector<std::string>& texts) {
    std::string out(512, '\0');
    // The number of the next free block, right only while each text fits in one block; the filter
    // does not read it.
    PutLe(out, 0, static_cast<uint32_t>(texts.size() + 1), 4);
    for (const std::string& t : texts) {
        std::string block = t + "\x1A\x1A";
        // The text and its two end bytes are rounded up to whole blocks: 600 + 2 bytes take 1024,
        // that is two blocks. A text that long moves the ones after it, so its successor's block
        // number is no longer its place in the list.
        block.resize((block.size() + 511) / 512 * 512, '\0');
        out += block;
    }
    return out;
}

// A dBASE IV memo file: blocks of blockSize, each text behind an 8-byte block
// header whose length counts the header.
std::string BlockMemo(int blockSize, const std::vector<std::string>& texts) {
    std::string out(static_cast<size_t>(blockSize), '\0');
    PutLe(out, 0, static_cast<uint32_t>(texts.size() + 1), 4);
    // The filter takes this size only for versions 0x8B and 0xF5 and only as a multiple of 256, so
    // a test must pass a matching version and size.
    PutLe(out, 20, static_cast<uint32_t>(blockSize), 2);
    for (const std::string& t : texts) {
        std::string block(8, '\0');
        // With the zero that follows 0x08 these form the mark FF FF 08 00, by which the filter
        // knows a block header even if the version byte does not announce one.
        block[0] = block[1] = '\xFF';
        block[2] = '\x08';
        PutLe(block, 4, static_cast<uint32_t>(t.size() + 8), 4);
        block += t;
        block.resize((block.size() + static_cast<size_t>(blockSize) - 1) / static_cast<size_t>(blockSize) *
                         static_cast<size_t>(blockSize),
                     '\0');
        out += block;
    }
    return out;
}

// A record of these fields is 1 + 20 + 8 + 8 + 10 + 1 + 6 = 54 bytes. ACTIVE and RATE have types
// the filter offers no column for; they check that such fields are skipped but still counted in
// the length.
const std::vector<DbfField> kFields = {{"NAME", 'C', 20},  {"AMOUNT", 'N', 8}, {"BORN", 'D', 8},
                                       {"NOTES", 'M', 10}, {"ACTIVE", 'L', 1}, {"RATE", 'F', 6}};

class DbfImportTest : public filters_test::FilterModuleTest {
protected:
    // A UI script left by an earlier test would answer this test's dialogs, so it is cleared
    // before and after.
    void SetUp() override {
        win32::ClearUiScript();
        filter_ = Load("dbfimport.flt", "dBASE III-V");
        ASSERT_NE(filter_, nullptr);
    }
    // The filter goes back through list_, so it must be released before the base class resets the
    // list. The null check covers a failed Load, after which TearDown still runs.
    void TearDown() override {
        if (filter_) Release(filter_);
        win32::ClearUiScript();
        FilterModuleTest::TearDown();
    }
    std::string Put(const std::string& name, const std::string& bytes) {
        testkit::WriteFileBytes(File(name), bytes);
        return File(name);
    }
    // Reads all records of the open table. The text includes the progress lines, one before each
    // record, deleted ones too.
    std::string Read() {
        ItemRecorder sink;
        EXPECT_EQ(filter_->ReadRecords(&sink), 1);
        return sink.Take();
    }

    CImportFilter* filter_ = nullptr;
};

TEST_F(DbfImportTest, DescribesItselfWithItsOptionsItem) {
    ItemRecorder sink;
    EXPECT_EQ(filter_->Describe(&sink), 1);
    EXPECT_EQ(sink.Take(), "(10083) \"dBASE III-V\"\n(10084) \"dbf\"\n(10092) 1\n");
    // CDbfImportFilter does not override HasOptions, so this 0 is the base class's answer although
    // ShowOptions is implemented.
    EXPECT_EQ(filter_->HasOptions(), 0);
    EXPECT_EQ(list_->GetExtension(index_, 0), "dbf");
}

TEST_F(DbfImportTest, ColumnsAndRecordsOfEveryKind) {
    // The rows cover one edge each: a right-aligned number, a deleted record, leading blanks in a
    // text with all else empty, month 13, day 32, and a memo longer than one block. Block 0 counts
    // as no memo, and block 99 lies past the memo file's 2048 bytes.
    std::vector<std::string> rows = {
        Row(kFields, {"Smith", "   12.50", "19960229", "         1", "T", "  1.50"}),
        Row(kFields, {"Gone", "1", "19990101", "2", "F", "0"}, true),
        Row(kFields, {"  Lead", "", "", "", "F", ""}),
        Row(kFields, {"Month13", "0", "19961301", "0"}),
        Row(kFields, {"Day32", "  -3", "19960132", "99"}),
        Row(kFields, {"Second", "7", "20000101", "2"}),
    };
    std::string table = Put("people.dbf", Dbf(kFields, rows));
    Put("people.dbt", PlainMemo({"First memo\r\nline two", std::string(600, 'm')}));
    ASSERT_EQ(filter_->Open(table.c_str()), 1);
    EXPECT_EQ(filter_->GetColumnCount(0), 4);
    ItemRecorder columns;
    EXPECT_EQ(filter_->WriteColumns(&columns), 1);
    EXPECT_EQ(columns.Take(),
              "{9\n(10007) 0\n(10005) 0\n(10008) \"NAME\"\n(10010) 20\n(10009) 1\n}\n"
              "{9\n(10007) 0\n(10005) 1\n(10008) \"AMOUNT\"\n(10009) 2\n}\n"
              "{9\n(10007) 0\n(10005) 2\n(10008) \"BORN\"\n(10009) 6\n}\n"
              "{9\n(10007) 0\n(10005) 3\n(10008) \"NOTES\"\n(10010) -1\n(10009) 1\n}\n");
    // Progress is 100 * i / 6 rounded down: 0, 16, 33, 50, 66, 83. Bad dates and absent memos
    // leave out their item, so [2] or [3] is missing there, while an empty number still appears as
    // "".
    EXPECT_EQ(Read(),
              "(10032) 0\n{0\n[0] \"Smith\"\n[1] \"12.50\"\n[2] date 19960229 -1\n[3] \"First memo\r\nline two\"\n}\n"
              "(10032) 16\n"  // the deleted record: progress only
              "(10032) 33\n{0\n[0] \"  Lead\"\n[1] \"\"\n}\n"
              "(10032) 50\n{0\n[0] \"Month13\"\n[1] \"0\"\n}\n"
              "(10032) 66\n{0\n[0] \"Day32\"\n[1] \"-3\"\n}\n"
              "(10032) 83\n{0\n[0] \"Second\"\n[1] \"7\"\n[2] date 20000101 -1\n[3] \"" +
                  std::string(600, 'm') + "\"\n}\n");
    EXPECT_EQ(filter_->Close(), 1);
    EXPECT_EQ(filter_->Close(), 0);
}

// 300 is stored as 44 and 1. Read narrow, the record would be 1 + 44 + 3 = 48 bytes against the
// 304 in the header, so the filter reads again with the high byte. The closing y shows that the
// whole width arrives, and abc that the second field is found at offset 301.
TEST_F(DbfImportTest, ACharacterFieldAbove255BytesIsFoundByItsHighLengthByte) {
    std::vector<DbfField> fields = {{"LONG", 'C', 300}, {"CODE", 'C', 3}};
    std::string value(299, 'x');
    value += 'y';
    ASSERT_EQ(filter_->Open(Put("long.dbf", Dbf(fields, {Row(fields, {value, "abc"})})).c_str()), 1);
    ItemRecorder columns;
    filter_->WriteColumns(&columns);
    EXPECT_NE(columns.Take().find("(10010) 300\n"), std::string::npos);
    EXPECT_EQ(Read(), "(10032) 0\n{0\n[0] \"" + value + "\"\n[1] \"abc\"\n}\n");
}

TEST_F(DbfImportTest, WithoutItsMemoFileATableOffersNoMemoColumns) {
    std::vector<std::string> rows = {Row(kFields, {"Smith", "1", "19960229", "1"})};
    ASSERT_EQ(filter_->Open(Put("alone.dbf", Dbf(kFields, rows)).c_str()), 1);
    EXPECT_EQ(filter_->GetColumnCount(0), 3);
    EXPECT_EQ(Read(), "(10032) 0\n{0\n[0] \"Smith\"\n[1] \"1\"\n[2] date 19960229 -1\n}\n");
    // too short to be a memo file
    Put("alone.dbt", std::string(23, '\0'));
    // There is no Close in between: Open closes the table that is still open before it starts.
    ASSERT_EQ(filter_->Open(File("alone.dbf").c_str()), 1);
    EXPECT_EQ(filter_->GetColumnCount(0), 3);
}

TEST_F(DbfImportTest, TheMemoFileIsFoundWhateverTheCaseOfItsName) {
    std::vector<std::string> rows = {Row(kFields, {"Smith", "1", "", "1"})};
    std::string table = Put("People.DBF", Dbf(kFields, rows));
    // The filter asks for "People.dbt", so on a file system that respects case only the search
    // without regard to case finds this file.
    Put("PEOPLE.dbt", PlainMemo({"found"}));
    ASSERT_EQ(filter_->Open(table.c_str()), 1);
    EXPECT_EQ(Read(), "(10032) 0\n{0\n[0] \"Smith\"\n[1] \"1\"\n[3] \"found\"\n}\n");
}

TEST_F(DbfImportTest, BlockHeaderMemosOfDbase4) {
    std::vector<std::string> rows = {Row(kFields, {"One", "", "", "1"}), Row(kFields, {"Two", "", "", "2"}),
                                     Row(kFields, {"Empty", "", "", "3"}), Row(kFields, {"Past", "", "", "4"})};
    // The texts become blocks 1 to 3. The 0x1A inside the first must survive, because the block
    // header's length decides where it ends; the empty third has length 8 and yields no item.
    std::string memo = BlockMemo(1024, {"first\x1A still first", "second", ""});
    // a block whose header claims more than the file holds: read to its 0x1A
    std::string broken(8, '\0');
    broken[0] = broken[1] = '\xFF';
    broken[2] = '\x08';
    PutLe(broken, 4, 100000, 4);
    // The broken block is number 4, at offset 4096, and the file ends 12 bytes later, far short of
    // the claimed 100000. The fallback starts at the block header, so the expected text contains
    // those 8 bytes as well.
    memo += broken + "cut\x1A";
    Put("d4.dbt", memo);
    ASSERT_EQ(filter_->Open(Put("d4.dbf", Dbf(kFields, rows, 0x8B)).c_str()), 1);
    EXPECT_EQ(Read(),
              "(10032) 0\n{0\n[0] \"One\"\n[1] \"\"\n[3] \"first\x1A still first\"\n}\n"
              "(10032) 25\n{0\n[0] \"Two\"\n[1] \"\"\n[3] \"second\"\n}\n"
              "(10032) 50\n{0\n[0] \"Empty\"\n[1] \"\"\n}\n"
              "(10032) 75\n{0\n[0] \"Past\"\n[1] \"\"\n[3] \"" +
                  broken + "cut\"\n}\n");
}

TEST_F(DbfImportTest, BrokenTablesAreRefusedAndCutOnesReadAsFarAsTheyGo) {
    std::vector<DbfField> fields = {{"NAME", 'C', 10}};
    // The sound table is 65 + 2 * 11 + 1 = 88 bytes; each broken one below changes a single thing
    // in it.
    std::string good = Dbf(fields, {Row(fields, {"a"}), Row(fields, {"b"})});
    std::string negative = good;
    // Byte 7 is the top byte of the record count, so this sets its sign bit.
    negative[7] = '\x80';
    std::string longHeader = good;
    // 5000 lies past the 88 bytes of the file.
    PutLe(longHeader, 8, 5000, 2);
    std::string noFields = good;
    // A header of 32 bytes leaves 32 / 32 - 1 = 0 descriptors.
    PutLe(noFields, 8, 32, 2);
    std::string badLengths = good;
    // The record is really 1 + 10 = 11 bytes, and neither reading of the field length gives 12.
    PutLe(badLengths, 10, 12, 2);
    std::string zeroLength = good;
    PutLe(zeroLength, 10, 0, 2);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case refused[] = {{"shorter than a header", good.substr(0, 31)},
                            {"negative record count", negative},
                            {"header past the end", longHeader},
                            {"header cut in its descriptors", good.substr(0, 50)},
                            {"no descriptors", noFields},
                            {"lengths that do not add up", badLengths},
                            {"records of no length", zeroLength}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filter_->Open(Put("broken.dbf", c.bytes).c_str()), 0);
        EXPECT_EQ(filter_->GetColumnCount(0), 0);
        // The null sink is never touched, because ReadRecords answers 0 before using it when no
        // table is open.
        EXPECT_EQ(filter_->ReadRecords(nullptr), 0);
        EXPECT_EQ(filter_->Close(), 0);
    }
    EXPECT_EQ(filter_->Open(File("missing.dbf").c_str()), 0);

    // Five records announced, two and a half there.
    std::string cut = Dbf(fields, {Row(fields, {"a"}), Row(fields, {"b"}), Row(fields, {"c"})}, 0x03, 5);
    // The whole file is 65 + 3 * 11 + 1 = 99 bytes. Less 7 it keeps 27 bytes of records, and 27 /
    // 11 is 2. Progress then counts the two whole records, not the five announced, so the second
    // stands at 50.
    cut.resize(cut.size() - 7);
    ASSERT_EQ(filter_->Open(Put("cut.dbf", cut).c_str()), 1);
    EXPECT_EQ(Read(), "(10032) 0\n{0\n[0] \"a\"\n}\n(10032) 50\n{0\n[0] \"b\"\n}\n");
}

TEST_F(DbfImportTest, DosAndMacintoshLettersInFieldsNamesAndMemos) {
    std::vector<DbfField> fields = {{"N\x8E"
                                     "ME",
                                     'C', 10},
                                    {"NOTES", 'M', 10}};
    std::string table = Put("letters.dbf", Dbf(fields, {Row(fields, {"M\x81ller", "1"})}));
    Put("letters.dbt", PlainMemo({"K\x94ln \x84"}));
    ASSERT_EQ(filter_->Open(table.c_str()), 1);
    // Entry 1 of the list is DOS, and button 1 is IDOK. The table is already open: the new set has
    // to apply to it without another Open.
    win32::AddUiScript("dialog 103 select 1003 1\ndialog 103 click 1\n");
    EXPECT_EQ(filter_->ShowOptions(), 1);
    ItemRecorder columns;
    filter_->WriteColumns(&columns);
    EXPECT_NE(columns.Take().find("(10008) \"N\xC4ME\"\n"), std::string::npos);
    EXPECT_EQ(Read(), "(10032) 0\n{0\n[0] \"M\xFCller\"\n[1] \"K\xF6ln \xE4\"\n}\n");

    // Here the entry is chosen by its text and the dialog closed with Enter, which presses the
    // default button, OK. The same file bytes now go through the Macintosh table, so 0x81 arrives
    // as 0xC5 instead of 0xFC.
    win32::AddUiScript("dialog 103 select 1003 \"Macintosh\"\ndialog 103 enter\n");
    EXPECT_EQ(filter_->ShowOptions(), 1);
    EXPECT_EQ(Read(), "(10032) 0\n{0\n[0] \"M\xC5ller\"\n[1] \"K\xEEln \xD1\"\n}\n");

    // Cancel keeps the set; the dialog opens on it.
    LRESULT shown = -2;
    // The hook reads the selection while the dialog is open. The starting value -2 is neither a
    // list index nor CB_ERR, so it would show that the hook did not run.
    win32::SetModalDialogHook([&](HWND dialog) { shown = SendDlgItemMessage(dialog, 1003, CB_GETCURSEL, 0, 0); });
    // Button 2 is IDCANCEL, so the selection of entry 0 must be dropped.
    win32::AddUiScript("dialog 103 select 1003 0\ndialog 103 click 2\n");
    EXPECT_EQ(filter_->ShowOptions(), 0);
    // The hook holds a reference to a local variable, so it is removed before that variable goes
    // away.
    win32::SetModalDialogHook({});
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Read(), "(10032) 0\n{0\n[0] \"M\xC5ller\"\n[1] \"K\xEEln \xD1\"\n}\n");
}

TEST_F(DbfImportTest, ThePreviewStepsOverDeletedRecordsAndStaysAtTheEnd) {
    std::vector<DbfField> fields = {{"NAME", 'C', 5}};
    std::vector<std::string> rows = {Row(fields, {"r0"}, true), Row(fields, {"r1"}), Row(fields, {"r2"}, true),
                                     Row(fields, {"r3"}), Row(fields, {"r4"}, true)};
    ASSERT_EQ(filter_->Open(Put("preview.dbf", Dbf(fields, rows)).c_str()), 1);
    ItemRecorder sink;
    // Before the first step the preview stands in front of record 0, so there is nothing to go
    // back to.
    EXPECT_EQ(filter_->PreviousRecord(&sink), 0);
    EXPECT_EQ(filter_->NextRecord(&sink), 1);
    EXPECT_EQ(filter_->NextRecord(&sink), 1);
    EXPECT_EQ(sink.Take(), "{0\n[0] \"r1\"\n}\n{0\n[0] \"r3\"\n}\n");
    // Only the deleted r4 follows r3, so the step fails and sends nothing.
    EXPECT_EQ(filter_->NextRecord(&sink), 0);
    EXPECT_EQ(sink.Take(), "");
    // The failed step left the preview on r3: back is r1.
    EXPECT_EQ(filter_->PreviousRecord(&sink), 1);
    EXPECT_EQ(sink.Take(), "{0\n[0] \"r1\"\n}\n");
    // Only the deleted r0 precedes r1. Unlike the failed step forward, this one resets the preview
    // to before the first record, which is why the next step forward gives r1 again and not r3.
    EXPECT_EQ(filter_->PreviousRecord(&sink), 0);
    EXPECT_EQ(filter_->NextRecord(&sink), 1);
    EXPECT_EQ(sink.Take(), "{0\n[0] \"r1\"\n}\n");
}

TEST_F(DbfImportTest, ProgressOfTwoRecordsIsZeroThenFifty) {
    std::vector<DbfField> fields = {{"NAME", 'C', 5}};
    ASSERT_EQ(filter_->Open(Put("two.dbf", Dbf(fields, {Row(fields, {"a"}), Row(fields, {"b"})})).c_str()), 1);
    EXPECT_EQ(Read(), "(10032) 0\n{0\n[0] \"a\"\n}\n(10032) 50\n{0\n[0] \"b\"\n}\n");
}

}  // namespace

namespace {

// Perl exits with 0 only if it runs and can load the module; the redirections keep its messages
// out of the test's output.
bool HavePerlXBase() { return std::system("perl -MXBase -e 1 >/dev/null 2>&1") == 0; }

// Tables with memos written by an independent dBASE library: Perl's XBase
// (dBASE III with its plain memo file, dBASE IV with block headers).
TEST_F(DbfImportTest, TablesWithMemosWrittenByPerlsXBaseReadBackWhole) {
    if (!HavePerlXBase()) GTEST_SKIP() << "perl or its XBase module (Debian: libdbd-xbase-perl) is missing";
    // The script takes the table's path and version as arguments. AMOUNT has two decimals, so 12.5
    // is read back as "12.50"; the 1500-byte memo needs more than one 512-byte block, and the last
    // record has neither date nor memo.
    const std::string script =
        "use strict; use XBase;\n"
        "my ($path, $version) = @ARGV;\n"
        "my $t = XBase->create('name' => $path, 'version' => $version,\n"
        "  'field_names' => ['NAME', 'BORN', 'AMOUNT', 'NOTES'], 'field_types' => ['C', 'D', 'N', 'M'],\n"
        "  'field_lengths' => [20, 8, 8, 10], 'field_decimals' => [0, 0, 2, 0]) or die XBase->errstr;\n"
        "$t->set_record(0, 'Ann', '20200105', 12.5, \"first\\r\\nsecond\") or die $t->errstr;\n"
        "$t->set_record(1, 'Gone', '19990101', 1, 'dropped') or die $t->errstr;\n"
        "$t->delete_record(1) or die $t->errstr;\n"
        "$t->set_record(2, 'Long memo', '19960229', -3, 'x' x 1500) or die $t->errstr;\n"
        "$t->set_record(3, 'No memo', '', 0, '') or die $t->errstr;\n"
        "$t->close;\n";
    testkit::WriteFileBytes(File("write.pl"), script);
    struct Case {
        const char* what;
        int version;
    };
    for (const Case& c : {Case{"dBASE III", 3}, Case{"dBASE IV", 4}}) {
        SCOPED_TRACE(c.what);
        const std::string table = File("xbase" + std::to_string(c.version) + ".dbf");
        ASSERT_EQ(std::system(("perl '" + File("write.pl") + "' '" + table + "' " + std::to_string(c.version)).c_str()),
                  0);
        ASSERT_EQ(filter_->Open(table.c_str()), 1);
        EXPECT_EQ(filter_->GetColumnCount(0), 4);  // the memo file was found and opened
        const std::string read = Read();
        // The records are searched for one by one instead of comparing the whole text, which also
        // holds the progress lines.
        EXPECT_NE(read.find("{0\n[0] \"Ann\"\n[1] date 20200105 -1\n[2] \"12.50\"\n[3] \"first\r\nsecond\"\n}\n"),
                  std::string::npos)
            << read;
        // Record 1 was deleted after it was written, so its text is still expected in the file but
        // must not be delivered.
        EXPECT_EQ(read.find("Gone"), std::string::npos);
        EXPECT_NE(read.find("[0] \"Long memo\"\n[1] date 19960229 -1\n[2] \"-3.00\"\n[3] \"" + std::string(1500, 'x') +
                            "\"\n}\n"),
                  std::string::npos);
        EXPECT_NE(read.find("{0\n[0] \"No memo\"\n[2] \"0.00\"\n}\n"), std::string::npos) << read;
        EXPECT_EQ(filter_->Close(), 1);
    }
}

}  // namespace
