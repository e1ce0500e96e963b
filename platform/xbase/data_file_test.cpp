/*
 * Exercises xbase::DataFile from creation to deletion, comparing what its calls report with the
 * raw bytes left on disk. Records flow through a current image: Blank and the Assign calls fill
 * it, Append or Write stores it, and Go, Top, Bottom and Skip load another record and move the
 * position. The fixture's Engine holds the settings and the last error code shared by the files
 * opened on it, so several tests clear that code before a call whose error they check. Time comes
 * from a manual clock, which makes the date bytes in the header predictable. Damaged and foreign
 * files are built by hand as byte strings, so the reader is also tested on input the writer does
 * not produce.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "win32/win32.h"
#include "xbase/data_file.h"

namespace {

using xbase::DataFile;
using xbase::Engine;
using xbase::FieldSpec;

// Turns pairs of hex digits into bytes, so "0A 17" gives two bytes, 10 and 23. Spaces are optional
// and may stand only between pairs, which lets adjacent string literals join without a separator.
// A lone last digit is dropped by the loop condition, and a pair that does not start with a hex
// digit makes std::stoi throw.
std::string Hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Fixture whose member order matters: scoped refers to clock and must follow it. Members are
// destroyed in reverse, so the engine goes first, while the manual clock is still installed.
class DataFileTest : public testkit::TempDirTest {
protected:
    testkit::ManualClock clock{1'000'000, 1'600'000'000};  // 2020-09-13 UTC
    testkit::ScopedManualClock scoped{clock};
    Engine engine;

    // Builds the two-field table most layout numbers here rest on. A record is 1 deletion byte +
    // 10 + 8 = 19 bytes, and the header is 32 + 2 * 32 + 1 = 97 bytes. Changing the fields breaks
    // the sizes and offsets written out in the tests.
    std::unique_ptr<DataFile> MakeSmall(const std::string& name = "t.dbf") {
        return DataFile::Create(engine, File(name), {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}});
    }
};

// Pins the on-disk format, so a change that still reads back its own files but alters the layout
// fails here.
TEST_F(DataFileTest, CreatedFileHasTheFoxProLayoutByteForByte) {
    auto f = MakeSmall();
    ASSERT_TRUE(f);
    f->Blank();
    f->AssignText(*f->FieldByName("NAME"), "Smith");
    f->AssignDouble(*f->FieldByName("AMOUNT"), 123.45);
    ASSERT_EQ(f->Append(), 0);
    ASSERT_EQ(f->Close(), 0);

    // Multi-byte numbers are little-endian: 01 00 00 00 is the record count, 61 00 the header
    // length 97 and 13 00 the record width 19. The date bytes 14 09 0D are 20, 9 and 13, taken
    // from the fixture's clock.
    std::string expected =
        Hex("03 14 09 0D 01 00 00 00 61 00 13 00 00 00 00 00"
            "00 00 00 00 00 00 00 00 00 00 00 00 00 03 00 00"
            // NAME C 10 at offset 1
            "4E 41 4D 45 00 00 00 00 00 00 00 43 01 00 00 00"
            "0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
            // AMOUNT N 8.2 at offset 11
            "41 4D 4F 55 4E 54 00 00 00 00 00 4E 0B 00 00 00"
            "08 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
            "0D");
    // One 19-byte record: a space as the deletion byte, "Smith" padded on the right to 10, then
    // 123.45 right-aligned in 8 columns. The seven spaces in the middle are five of name padding
    // and two of number padding.
    expected += " Smith       123.45";
    expected += '\x1A';
    EXPECT_EQ(testkit::ReadFileBytes(File("t.dbf")), expected);
}

// With no records, Top reports kEof and not an error, which lets the scan loops in other tests run
// zero times on an empty table.
TEST_F(DataFileTest, EmptyFileHasHeaderAndEndByte) {
    auto f = MakeSmall();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->RecordCount(), 0);
    EXPECT_EQ(f->HeaderLength(), 97);
    EXPECT_EQ(f->RecordWidth(), 19);
    EXPECT_EQ(f->FieldCount(), 2);
    EXPECT_EQ(f->Top(), xbase::kEof);
    EXPECT_TRUE(f->Eof());
    f->Close();
    std::string bytes = testkit::ReadFileBytes(File("t.dbf"));
    // The 97 header bytes end with the 0D terminator at index 96, and the end byte follows
    // directly at index 97.
    ASSERT_EQ(bytes.size(), 98u);
    EXPECT_EQ(bytes[96], '\x0D');
    EXPECT_EQ(bytes[97], '\x1A');
}

// Covers field lists that Create must reject, then the protect_existing setting, which decides
// whether an existing file may be replaced.
TEST_F(DataFileTest, CreateRefusesBadFieldsAndProtectsExistingFiles) {
    struct Case {
        std::vector<FieldSpec> fields;
        int error;
    };
    // Names must not be empty, start with a digit, run to 12 characters or repeat, and "A" and "a"
    // count as the same name. For N 5.4 the four decimals leave one column, enough for the point
    // but for no digit before it.
    const Case cases[] = {
        {{}, xbase::kErrFieldName},
        {{{"1BAD", 'C', 5, 0}}, xbase::kErrFieldName},
        {{{"TOOLONGNAME1", 'C', 5, 0}}, xbase::kErrFieldName},
        {{{"A", 'C', 5, 0}, {"a", 'C', 5, 0}}, xbase::kErrFieldName},
        {{{"A", 'M', 10, 0}}, xbase::kErrFieldType},
        {{{"A", 'C', 0, 0}}, xbase::kErrFieldType},
        {{{"A", 'C', 255, 0}}, xbase::kErrFieldType},
        {{{"A", 'N', 21, 0}}, xbase::kErrFieldType},
        {{{"A", 'N', 5, 4}}, xbase::kErrFieldType},
    };
    for (const Case& c : cases) {
        engine.ClearError();
        EXPECT_FALSE(DataFile::Create(engine, File("bad.dbf"), c.fields));
        EXPECT_EQ(engine.error(), c.error);
    }
    // The field widths add up to 256 * 254 = 65024, plus the deletion byte. The refusal is
    // reported as a record length error, not as a fault in one field.
    std::vector<FieldSpec> wide;
    for (int i = 0; i < 256; ++i) wide.push_back({"F" + std::to_string(i), 'C', 254, 0});
    engine.ClearError();
    EXPECT_FALSE(DataFile::Create(engine, File("wide.dbf"), wide));
    EXPECT_EQ(engine.error(), xbase::kErrRecordLength);

    // The returned file is a temporary destroyed at the end of this statement, so the next Create
    // meets an existing file and not one this test still holds open.
    ASSERT_TRUE(MakeSmall("x.dbf"));
    engine.ClearError();
    EXPECT_FALSE(MakeSmall("x.dbf"));
    EXPECT_EQ(engine.error(), xbase::kErrCreate);
    // With protection off, Create replaces the file. Finding OTHER as field 1 proves the old
    // structure is gone.
    engine.settings().protect_existing = false;
    engine.ClearError();
    auto again = DataFile::Create(engine, File("x.dbf"), {{"OTHER", 'C', 3, 0}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->FieldByNumber(1)->name(), "OTHER");
}

// Writes five records, drops the object without calling Close, and reopens the file, so
// destruction alone has to leave complete data behind. The rest walks the position through both
// ends of the table.
TEST_F(DataFileTest, RecordsRoundTripThroughReopen) {
    {
        auto f = MakeSmall();
        const auto* name = f->FieldByName("name");
        const auto* amount = f->FieldByNumber(2);
        ASSERT_TRUE(name && amount);
        for (int i = 1; i <= 5; ++i) {
            ASSERT_EQ(f->AppendStart(), 0);
            f->Blank();
            f->AssignText(*name, "rec" + std::to_string(i));
            // AMOUNT has two decimals, so 10 is stored as "   10.00", and AsLong must still return
            // 10 from that text.
            f->AssignLong(*amount, i * 10);
            ASSERT_EQ(f->Append(), 0);
            EXPECT_EQ(f->RecordNumber(), i);
        }
        ASSERT_EQ(f->Go(3), 0);
        f->Delete();
        ASSERT_EQ(f->Write(), 0);
    }
    auto f = DataFile::Open(engine, File("t.dbf"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->RecordCount(), 5);
    const auto* name = f->FieldByName("NAME");
    const auto* amount = f->FieldByName("AMOUNT");
    std::vector<std::string> seen;
    // Skipping past the last record sets Eof, which ends the loop. The position is then count + 1,
    // here 6, and the image is blank, so AMOUNT reads as eight spaces.
    for (int rc = f->Top(); rc == 0 && !f->Eof(); rc = f->Skip()) {
        seen.push_back(std::string(f->Text(*name)) + (f->Deleted() ? "*" : ""));
        EXPECT_EQ(f->AsLong(*amount), f->RecordNumber() * 10);
        EXPECT_DOUBLE_EQ(f->AsDouble(*amount), f->RecordNumber() * 10.0);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"rec1      ", "rec2      ", "rec3      *", "rec4      ", "rec5      "}));
    EXPECT_TRUE(f->Eof());
    EXPECT_EQ(f->RecordNumber(), 6);
    EXPECT_EQ(f->Text(*amount), "        ");
    ASSERT_EQ(f->Go(3), 0);
    EXPECT_EQ(f->DeletionByte(), '*');
    f->Recall();
    EXPECT_FALSE(f->Deleted());
    ASSERT_EQ(f->Write(3), 0);
    ASSERT_EQ(f->Go(3), 0);
    EXPECT_FALSE(f->Deleted());
    // Moving back five from record 3 would pass the start, so Skip reports kBof and stops on
    // record 1 with Bof set.
    EXPECT_EQ(f->Skip(-5), xbase::kBof);
    EXPECT_TRUE(f->Bof());
    EXPECT_EQ(f->RecordNumber(), 1);
    EXPECT_EQ(f->Bottom(), 0);
    EXPECT_EQ(f->RecordNumber(), 5);
    // Unlike Skip, Go does not clamp: a number outside 1 to 5 is an error, even 6, the position
    // that Eof itself reports.
    EXPECT_EQ(f->Go(0), xbase::kErrRecordNumber);
    EXPECT_EQ(f->Go(6), xbase::kErrRecordNumber);
    EXPECT_EQ(engine.error(), xbase::kErrRecordNumber);
}

// A missing name gives a null pointer either way; missing_field_is_error decides only whether the
// engine's error code is set as well.
TEST_F(DataFileTest, FieldLookupByMissingNameFollowsTheSetting) {
    auto f = MakeSmall();
    EXPECT_EQ(f->FieldByName("nosuch"), nullptr);
    EXPECT_EQ(engine.error(), xbase::kErrFieldName);
    engine.ClearError();
    engine.settings().missing_field_is_error = false;
    EXPECT_EQ(f->FieldByName("nosuch"), nullptr);
    EXPECT_EQ(engine.error(), 0);
    // Field numbers run from 1 to the field count, so both 0 and 3 give null here.
    EXPECT_EQ(f->FieldByNumber(0), nullptr);
    EXPECT_EQ(f->FieldByNumber(3), nullptr);
    EXPECT_EQ(f->Fields().size(), 2u);
    EXPECT_EQ(f->FieldByName("amount")->number(), 2);
    // Offsets count from the deletion byte at 0: NAME starts at 1 and takes 10 bytes, so AMOUNT
    // starts at 11.
    EXPECT_EQ(f->FieldByName("AMOUNT")->offset(), 11);
}

// Checks how values are fitted to a field's width, first by direct assignment and then by
// AssignField between character and numeric fields.
TEST_F(DataFileTest, AssignmentsPadCutAndConvert) {
    auto f = DataFile::Create(engine, File("a.dbf"),
                              {{"C5", 'C', 5, 0}, {"N6", 'N', 6, 0}, {"N82", 'N', 8, 2}, {"C10", 'C', 10, 0}});
    ASSERT_TRUE(f);
    const auto& c5 = *f->FieldByName("C5");
    const auto& n6 = *f->FieldByName("N6");
    const auto& n82 = *f->FieldByName("N82");
    const auto& c10 = *f->FieldByName("C10");
    f->Blank();
    f->AssignText(c5, "abcdefgh");
    EXPECT_EQ(f->Text(c5), "abcde");
    f->AssignText(c5, "ab");
    EXPECT_EQ(f->Text(c5), "ab   ");
    f->AssignLong(n6, -42);
    EXPECT_EQ(f->Text(n6), "   -42");
    // Text that is too long is cut, but a number that does not fit fills the field with asterisks.
    // Eight digits cut to six would read as a different, plausible value.
    f->AssignLong(n6, 12345678);
    EXPECT_EQ(f->Text(n6), "******");
    f->AssignLong(n82, 7);
    EXPECT_EQ(f->Text(n82), "    7.00");
    f->AssignDouble(n82, 3.14159);
    EXPECT_EQ(f->Text(n82), "    3.14");

    struct Case {
        const xbase::Field* to;
        const xbase::Field* from;
        std::string source;
        std::string result;
    };
    // Numeric targets are reformatted, not copied: 12.75 goes into N6 as 13, rounded to no
    // decimals. Going to text, the number's leading spaces are dropped. Text with trailing words
    // gives its leading number, and blank text gives a blank field, not 0.
    const Case cases[] = {
        {&c10, &c5, "xy   ", "xy        "},     {&c5, &c10, "long text!", "long "},
        {&n82, &n6, "   -42", "  -42.00"},      {&n6, &n82, "   12.75", "    13"},
        {&c10, &n82, "   12.75", "12.75     "}, {&n6, &c10, " 99 apples", "    99"},
        {&n6, &c10, "          ", "      "},
    };
    // Source and target lie in the same record image, so the source is set afresh for each case
    // and leftovers from the previous one cannot decide the result.
    for (const Case& c : cases) {
        f->AssignText(*c.from, c.source);
        ASSERT_EQ(f->AssignField(*c.to, *f, *c.from), 0);
        EXPECT_EQ(f->Text(*c.to), c.result) << c.source;
    }
    // From another file's record image.
    auto g = DataFile::Create(engine, File("b.dbf"), {{"X", 'N', 4, 0}});
    g->Blank();
    g->AssignLong(*g->FieldByName("X"), 55);
    ASSERT_EQ(f->AssignField(c5, *g, *g->FieldByName("X")), 0);
    EXPECT_EQ(f->Text(c5), "55   ");
    // The field must belong to the file passed with it. On a mismatch the call returns an error
    // and leaves the target as it was, which the next check confirms.
    EXPECT_EQ(f->AssignField(c5, *f, *g->FieldByName("X")), xbase::kErrParameter);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->FieldPtr(c5)), 5), "55   ");
    EXPECT_EQ(f->FieldPtr(*g->FieldByName("X")), nullptr);
}

// Two images on one open file act as independent cursors. ScopedImage makes one of them current
// for its block, so Go, Skip and the assignments act on that image alone.
TEST_F(DataFileTest, EachCursorImageKeepsItsOwnRecordAndPosition) {
    auto f = MakeSmall();
    const auto& name = *f->FieldByName("NAME");
    for (const char* n : {"one", "two", "three"}) {
        f->AppendStart();
        f->Blank();
        f->AssignText(name, n);
        ASSERT_EQ(f->Append(), 0);
    }
    xbase::RecordImage a = f->NewImage();
    xbase::RecordImage b = f->NewImage();
    {
        xbase::ScopedImage use(*f, a);
        ASSERT_EQ(f->Go(1), 0);
    }
    {
        xbase::ScopedImage use(*f, b);
        ASSERT_EQ(f->Go(3), 0);
        f->AssignText(name, "changed");  // pending in b only
    }
    {
        xbase::ScopedImage use(*f, a);
        EXPECT_EQ(f->RecordNumber(), 1);
        EXPECT_EQ(f->Text(name), "one       ");
        EXPECT_FALSE(a.changed);
        ASSERT_EQ(f->Skip(), 0);
        EXPECT_EQ(f->Text(name), "two       ");
    }
    {
        xbase::ScopedImage use(*f, b);
        EXPECT_EQ(f->RecordNumber(), 3);
        EXPECT_TRUE(b.changed);
        EXPECT_EQ(f->Text(name), "changed   ");
        // Write stores the pending text, clears changed and records in loaded which record the
        // image now matches.
        ASSERT_EQ(f->Write(), 0);
        EXPECT_EQ(b.loaded, 3);
        EXPECT_FALSE(b.changed);
    }
    // a stays on record 2, where its own Skip left it, although b was used on record 3 since.
    EXPECT_EQ(a.recno, 2);
    ASSERT_EQ(f->Go(3), 0);  // the file's own image
    EXPECT_EQ(f->Text(name), "changed   ");
}

// A data file written the way other tools write it: dBASE III style, field
// displacements left as garbage, no end-of-file byte.
std::string ForeignFile(uint32_t claimed_count, const std::vector<std::string>& records, int width = 6) {
    std::string h(32, '\0');
    h[0] = '\x03';
    h[1] = 95;
    h[2] = 1;
    h[3] = 2;
    // The count is written byte by byte, lowest first, so the result does not depend on the byte
    // order of the machine.
    h[4] = static_cast<char>(claimed_count);
    h[5] = static_cast<char>(claimed_count >> 8);
    h[6] = static_cast<char>(claimed_count >> 16);
    h[7] = static_cast<char>(claimed_count >> 24);
    h[8] = 32 + 32 + 32 + 1;
    h[10] = static_cast<char>(width);
    std::string d1(32, '\0');
    std::memcpy(&d1[0], "ID", 2);
    d1[11] = 'N';
    // Read as an offset, this would be 0x5577, far outside a 6-byte record. A reader has to add up
    // the field widths instead, which puts ID at 1 and TAG at 3.
    d1[12] = '\x77';
    d1[13] = '\x55';  // a memory address, as dBASE III kept
    d1[16] = 2;
    std::string d2(32, '\0');
    std::memcpy(&d2[0], "TAG", 3);
    d2[11] = 'C';
    d2[16] = 3;
    std::string out = h + d1 + d2 + "\r";
    for (const auto& r : records) out += r;
    return out;
}

// The file ends right after its third record, so a reader that took the last byte for an end mark
// would damage "ghi".
TEST_F(DataFileTest, ReadsOtherToolsFilesAndKeepsLastRecordWithoutEndByte) {
    testkit::WriteFileBytes(File("f.dbf"), ForeignFile(3, {"  1abc", "  2def", "* 3ghi"}, 6));
    auto f = DataFile::Open(engine, File("f.dbf"));
    ASSERT_TRUE(f) << engine.error();
    EXPECT_EQ(f->RecordCount(), 3);
    ASSERT_EQ(f->Go(3), 0);
    EXPECT_TRUE(f->Deleted());
    EXPECT_EQ(f->Text(*f->FieldByName("TAG")), "ghi");
    EXPECT_EQ(f->AsLong(*f->FieldByName("ID")), 3);
    // Appending after a file without the end byte leaves a sound file.
    f->Blank();
    f->AssignText(*f->FieldByName("TAG"), "new");
    ASSERT_EQ(f->Append(), 0);
    EXPECT_EQ(f->RecordNumber(), 4);
    f->Close();
    std::string bytes = testkit::ReadFileBytes(File("f.dbf"));
    // The last seven bytes are the new record and the end byte: a blank deletion byte, two blanks
    // for ID, "new" and 1A. The blank in front also shows that Blank cleared the deletion mark
    // loaded with record 3.
    EXPECT_EQ(bytes.substr(bytes.size() - 7), "   new\x1A");
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 4);
}

// The record count is limited by the data present: 6 + 6 + 4 = 16 bytes at width 6 make 2 whole
// records, whatever the header says.
TEST_F(DataFileTest, HeaderClaimingMoreRecordsThanPresentCountsWholeRecordsOnly) {
    // Header says 5, the file holds 2 whole records and half of a third.
    testkit::WriteFileBytes(File("d.dbf"), ForeignFile(5, {"  1abc", "  2def", "  3g"}, 6));
    auto f = DataFile::Open(engine, File("d.dbf"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->RecordCount(), 2);
    EXPECT_EQ(f->Go(3), xbase::kErrRecordNumber);
    EXPECT_EQ(f->Go(2), 0);
}

// Each case spoils one thing in a file that is otherwise well formed, so the expected error can be
// traced to that one change.
TEST_F(DataFileTest, LyingHeadersAreRefused) {
    std::string good = ForeignFile(1, {"  1abc"}, 6);
    // Overwrites bytes in a copy without changing the length. Patches that contain zero bytes are
    // built with an explicit length, because a plain C string would stop at the first zero and
    // patch nothing.
    auto patched = [&](size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        std::string name;
        std::string bytes;
        int error;
    };
    // The good file is 103 bytes long. Header length 7FFF (32767) runs past it, and 30 (48) is
    // below the 65 that one field needs. Width 5 is one less than the 6 bytes the fields take up,
    // and offset 96 is the terminator after two descriptors.
    const Case cases[] = {
        {"too short", good.substr(0, 20), xbase::kErrData},
        {"header length beyond file", patched(8, std::string("\xff\x7f", 2)), xbase::kErrData},
        {"header length below one field", patched(8, std::string("\x30\x00", 2)), xbase::kErrData},
        {"width zero", patched(10, std::string("\x00\x00", 2)), xbase::kErrData},
        {"field past record width", patched(10, std::string("\x05\x00", 2)), xbase::kErrData},
        {"no terminator", patched(96, std::string("\x00", 1)), xbase::kErrData},
        {"zero-length field", patched(32 + 16, std::string("\x00", 1)), xbase::kErrData},
        {"memo field", patched(32 + 11, "M"), xbase::kErrFieldType},
        {"empty name", patched(32, std::string("\x00", 1)), xbase::kErrData},
    };
    for (const Case& c : cases) {
        testkit::WriteFileBytes(File("l.dbf"), c.bytes);
        engine.ClearError();
        EXPECT_FALSE(DataFile::Open(engine, File("l.dbf"))) << c.name;
        EXPECT_EQ(engine.error(), c.error) << c.name;
    }
    engine.ClearError();
    EXPECT_FALSE(DataFile::Open(engine, File("missing.dbf")));
    EXPECT_EQ(engine.error(), xbase::kErrOpen);
}

// Zap removes by position and ignores deletion marks, while Pack removes only marked records.
// Values 3, 6 and 9 are marked.
TEST_F(DataFileTest, ZapRemovesARangeAndPackRemovesDeletedRecords) {
    auto f = MakeSmall();
    const auto& amount = *f->FieldByName("AMOUNT");
    for (int i = 1; i <= 10; ++i) {
        f->AppendStart();
        f->Blank();
        f->AssignLong(amount, i);
        if (i % 3 == 0) f->Delete();
        ASSERT_EQ(f->Append(), 0);
    }
    // Removes positions 2 to 4 and moves the later records down, so value 5 becomes record 2.
    ASSERT_EQ(f->Zap(2, 4), 0);
    EXPECT_EQ(f->RecordCount(), 7);
    std::vector<long> values;
    for (int rc = f->Top(); rc == 0 && !f->Eof(); rc = f->Skip()) values.push_back(f->AsLong(amount));
    EXPECT_EQ(values, (std::vector<long>{1, 5, 6, 7, 8, 9, 10}));
    // An end far past the table is cut to the last record: positions 6 and 7, holding 9 and 10, go
    // and five records stay. Of the marked values only 6 is left for Pack.
    ASSERT_EQ(f->Zap(6, 2'000'000'000), 0);
    EXPECT_EQ(f->RecordCount(), 5);
    ASSERT_EQ(f->Pack(), 0);
    values.clear();
    for (int rc = f->Top(); rc == 0 && !f->Eof(); rc = f->Skip()) values.push_back(f->AsLong(amount));
    EXPECT_EQ(values, (std::vector<long>{1, 5, 7, 8}));
    f->Close();
    std::string bytes = testkit::ReadFileBytes(File("t.dbf"));
    // Four records remain, so the file is 97 + 76 + 1 = 174 bytes. It must really shrink, with no
    // old records left behind the end byte.
    EXPECT_EQ(bytes.size(), 97u + 4 * 19 + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_FALSE(f->HoldsFileLock());
}

// Writes each notification down as text, so a test can compare both content and order with a plain
// list of strings.
class RecordingObserver : public xbase::IndexObserver {
public:
    std::vector<std::string> events;
    int OnRecordStored(DataFile& file, int32_t recno, const uint8_t* old_image, const uint8_t* new_image) override {
        // Images are raw record bytes with no terminating zero, so the length comes from
        // RecordWidth and the deletion byte is included. A null image is shown as "-", which is
        // how a newly appended record's old image appears.
        auto text = [&](const uint8_t* p) {
            return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(file.RecordWidth()))
                     : std::string("-");
        };
        events.push_back("stored " + std::to_string(recno) + " [" + text(old_image) + "] [" + text(new_image) + "]");
        return 0;
    }
    int OnRecordsRemoved(DataFile&, int32_t first, int32_t last) override {
        events.push_back("removed " + std::to_string(first) + ".." + std::to_string(last));
        return 0;
    }
    int OnTableRewritten(DataFile&) override {
        events.push_back("rewritten");
        return 0;
    }
    void OnDataFileClosing(DataFile&) override { events.push_back("closing"); }
};

// A change is reported with the image before and after it, here " aa" and "*aa" for the deletion.
// Zap reports the range it removed, and Pack sends a single notice that the table was rewritten.
TEST_F(DataFileTest, AttachedIndexIsToldOfEveryStoredRecord) {
    auto f = DataFile::Create(engine, File("o.dbf"), {{"K", 'C', 2, 0}});
    RecordingObserver obs;
    f->AddObserver(&obs);
    f->Blank();
    f->AssignText(*f->FieldByName("K"), "aa");
    ASSERT_EQ(f->Append(), 0);
    // No Blank is needed here: the image survives the Append, and assigning K replaces its whole
    // content.
    f->AssignText(*f->FieldByName("K"), "bb");
    ASSERT_EQ(f->Append(), 0);
    ASSERT_EQ(f->Go(1), 0);
    f->Delete();
    ASSERT_EQ(f->Write(), 0);
    ASSERT_EQ(f->Zap(2, 2), 0);
    ASSERT_EQ(f->Pack(), 0);
    // obs is declared after f and is destroyed before it, so the file has to be closed here, while
    // the observer can still receive the closing event.
    f->Close();
    EXPECT_EQ(obs.events, (std::vector<std::string>{"stored 1 [-] [ aa]", "stored 2 [-] [ bb]", "stored 1 [ aa] [*aa]",
                                                    "removed 2..2", "rewritten", "closing"}));
}

// Buffering must not change what is read or stored, neither through the file itself nor through a
// second reader.
TEST_F(DataFileTest, BufferedAppendsAndReadsGiveTheSameFile) {
    engine.settings().write_buffering = true;
    engine.settings().read_buffering = true;
    auto f = MakeSmall();
    const auto& amount = *f->FieldByName("AMOUNT");
    ASSERT_EQ(f->LockAppend(), 0);
    for (int i = 1; i <= 20000; ++i) {
        f->AppendStart();
        f->Blank();
        f->AssignLong(amount, i);
        ASSERT_EQ(f->Append(), 0);
    }
    ASSERT_EQ(f->Go(19999), 0);  // still in the buffer
    EXPECT_EQ(f->AsLong(amount), 19999);
    f->AssignLong(amount, -1);
    ASSERT_EQ(f->Write(), 0);
    // Releasing the append lock must bring the buffered records to the file, since the next lines
    // read it through a separate Engine while f is still open.
    ASSERT_EQ(f->UnlockAppend(), 0);
    Engine other;
    auto g = DataFile::Open(other, File("t.dbf"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->RecordCount(), 20000);
    long sum = 0;
    for (int rc = g->Top(); rc == 0 && !g->Eof(); rc = g->Skip()) sum += g->AsLong(*g->FieldByName("AMOUNT"));
    // The sum of 1 to 20000 with 19999 taken out and -1 put in its place: 200010000 - 20000 =
    // 199990000.
    EXPECT_EQ(sum, 20000L * 20001 / 2 - 19999 - 1);
    long buffered_sum = 0;
    for (int rc = f->Top(); rc == 0 && !f->Eof(); rc = f->Skip()) buffered_sum += f->AsLong(amount);
    EXPECT_EQ(buffered_sum, sum);
}

// Files may outlive the Engine they were opened on. Releasing or destroying the Engine closes
// them, and later calls return kErrParameter.
TEST_F(DataFileTest, ReleasingTheContextClosesItsFiles) {
    auto f = MakeSmall();
    auto g = MakeSmall("u.dbf");
    ASSERT_TRUE(f->is_open() && g->is_open());
    engine.Release();
    EXPECT_FALSE(f->is_open());
    EXPECT_FALSE(g->is_open());
    EXPECT_EQ(f->Go(1), xbase::kErrParameter);
    {
        // short_lived is destroyed at the end of this block while g lives on, so the checks after
        // it run on a file whose Engine no longer exists.
        Engine short_lived;
        g = DataFile::Create(short_lived, File("v.dbf"), {{"A", 'C', 1, 0}});
        ASSERT_TRUE(g);
    }
    EXPECT_FALSE(g->is_open());
    EXPECT_EQ(g->Append(), xbase::kErrParameter);  // no use of the gone context
}

// The header date is that of the latest write, taken from the clock, and it has reached the file
// once Flush returns.
TEST_F(DataFileTest, DateOfLastUpdateFollowsWrites) {
    auto f = MakeSmall();
    f->Blank();
    ASSERT_EQ(f->Append(), 0);
    clock.AdvanceSeconds(86400 * 40);  // 2020-10-23
    ASSERT_EQ(f->Go(1), 0);
    // Nothing was assigned since Go, yet this Write still has to bring the date forward: 14 0A 17
    // is 20, 10 and 23.
    ASSERT_EQ(f->Write(), 0);
    ASSERT_EQ(f->Flush(), 0);
    std::string bytes = testkit::ReadFileBytes(File("t.dbf"));
    EXPECT_EQ(bytes.substr(1, 3), Hex("14 0A 17"));

    // Another tool puts its own date there: the next write's flush puts
    // today's back, whether the header was read between or not.
    bytes.replace(1, 3, Hex("01 02 03"));
    testkit::WriteFileBytes(File("t.dbf"), bytes);
    ASSERT_EQ(f->Go(1), 0);
    ASSERT_EQ(f->Write(), 0);
    ASSERT_EQ(f->Flush(), 0);
    EXPECT_EQ(testkit::ReadFileBytes(File("t.dbf")).substr(1, 3), Hex("14 0A 17"));
    bytes = testkit::ReadFileBytes(File("t.dbf"));
    bytes.replace(1, 3, Hex("01 02 03"));
    testkit::WriteFileBytes(File("t.dbf"), bytes);
    ASSERT_EQ(f->Write(), 0);
    EXPECT_GE(f->RecordCount(), 1);  // the header read finds the other date
    ASSERT_EQ(f->Flush(), 0);
    EXPECT_EQ(testkit::ReadFileBytes(File("t.dbf")).substr(1, 3), Hex("14 0A 17"));
}

// While a DataFile is open, other shared opens succeed, but deletion and exclusive opens fail.
TEST_F(DataFileTest, OpenDataFileIsSharedButNotDeletable) {
    const std::string path = File("t.dbf");
    auto f = MakeSmall();
    EXPECT_FALSE(DeleteFile(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    auto second = DataFile::Open(engine, path);  // shared with other handles
    ASSERT_TRUE(second);
    HANDLE exclusive =
        CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(exclusive, INVALID_HANDLE_VALUE);
    second->Close();
    f->Close();

    // Held exclusively elsewhere: the open fails and the last error says why.
    exclusive = CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    engine.ClearError();
    EXPECT_FALSE(DataFile::Open(engine, path));
    EXPECT_EQ(engine.error(), xbase::kErrOpen);
    // Open must keep the system's error code intact on its way out, so that callers can tell a
    // sharing conflict from a missing file; both give kErrOpen.
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(exclusive);
    // Deletion succeeds now that f, second and the exclusive handle are closed, and it would fail
    // if the refused Open had kept a handle.
    EXPECT_TRUE(DeleteFile(path.c_str()));
}

}  // namespace
