// Positioning and field access of the record cursor, the stored-text readers,
// and the table-file access of the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/encoding.h"
#include "tables/cursor.h"
#include "tables/cursor_test_support.h"
#include "testkit/temp_dir.h"

namespace {

using namespace cursortest;

// Gives each test a database of its own, opened in that test's temporary directory. Tests write
// through one cursor and then check the result by a second route: the raw text of the data file, a
// fresh cursor, or the engine's own handle. All cursors from one database share its single
// data-file handle, so many tests check that what one cursor does is not left behind for another.
class CursorTest : public testkit::TempDirTest {
protected:
    // The base SetUp runs first because the database is opened in the directory it provides. A
    // failed assertion here keeps the test body from running, so tests may use db without checking
    // it.
    void SetUp() override {
        TempDirTest::SetUp();
        db = std::make_unique<TestDatabase>(Dir());
        ASSERT_TRUE(db->Open(true));
    }
    std::string Dir() { return File(""); }
    // The field's text as the data file holds it, read through the file's own image.
    std::string FileText(int32_t record, const char* name) {
        // This moves the shared handle itself, not a cursor. The name must be one of the table's
        // engine names, because the field found is dereferenced at once.
        xbase::DataFile& file = db->data();
        EXPECT_EQ(file.Go(record), 0);
        return std::string(file.Text(*file.FieldByName(name)));
    }

    std::unique_ptr<TestDatabase> db;
};

// The type tag belongs to the value handed in. The type of a value read back comes from the field,
// so the two may differ.
CVaultValue Text(const char* text, uint32_t type = VAL_CHARACTER) {
    CVaultValue v;
    v.SetString(text, type);
    return v;
}
CVaultValue Number(int32_t n) {
    CVaultValue v;
    v.SetNumber(n, VAL_TIMESTAMP);
    return v;
}
CVaultValue Bytes(std::vector<uint8_t> bytes) {
    CVaultValue v;
    v.SetBuffer(bytes.data(), static_cast<int>(bytes.size()));
    return v;
}
// Seconds are fixed at 0, because the stored texts end at the minute and anything finer could not
// be compared after a round trip.
CVaultValue When(int y, int mo, int d, int h, int mi, uint32_t type = VAL_DATETIME) {
    CVaultValue v;
    v.SetDateTime(CBedrockDateTime(y, mo, d, h, mi, 0), type);
    return v;
}
// Builds the value from raw date and time words, for states that calendar parts do not express: a
// time of -1 for "no time", or a date of 0 with a time still set.
CVaultValue Words(LONG date, LONG time, uint32_t type) {
    CVaultValue v;
    v.SetDateTime(CBedrockDateTime::FromWords(date, time), type);
    return v;
}
CVaultValue Phone(const char* number) {
    CVaultValue v;
    v.SetPhone(number);
    return v;
}
CVaultValue Id(const char* id) {
    CVaultValue v;
    v.SetId(id);
    return v;
}

// The text must not be longer than width: the subtraction is unsigned and would wrap to a huge
// count. Padded("abc", 10) adds seven blanks.
std::string Padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

// Every field type and subtype: the value written, the text the file holds, the
// value read back and the size.
TEST_F(CursorTest, EveryFieldTypeRoundTrips) {
    // One case of the round trip. The field is addressed twice, by number for the cursor and by
    // engineName for the raw file, and stored is compared in full, padding included.
    struct Row {
        const char* what;
        int32_t field;
        const char* engineName;
        CVaultValue written;
        std::string stored;
        std::function<void(const CVaultValue&)> check;
        int size;
    };
    const std::vector<Row> rows = {
        {"character", F_TEXT, "TEXT", Text("  Hello World "), Padded("  Hello World", 20),
         [](const CVaultValue& v) {
             // The two leading blanks are kept in the file but trimmed on reading, as is the
             // trailing one. The size counts the trimmed text, 11 characters, not the 20 columns.
             EXPECT_STREQ(v.GetTextRef(), "Hello World");
             EXPECT_EQ(v.GetType(), VAL_CHARACTER);
         },
         11},
        {"upper case", F_UPPER, "UPPER", Text("abc"), Padded("abc", 10),
         [](const CVaultValue& v) {
             // The letters are not changed: "abc" stays in lower case. Only the type differs,
             // written as VAL_CHARACTER and read as VAL_UPPERCASE because the field decides it.
             EXPECT_STREQ(v.GetTextRef(), "abc");
             EXPECT_EQ(v.GetType(), VAL_UPPERCASE);
         },
         3},
        {"cut to width", F_UPPER, "UPPER", Text("0123456789ABC"), "0123456789",
         [](const CVaultValue& v) { EXPECT_STREQ(v.GetTextRef(), "0123456789"); }, 10},
        {"url", F_URL, "URL", Text("http://example.org/", VAL_URL), Padded("http://example.org/", 30),
         [](const CVaultValue& v) { EXPECT_EQ(v.GetType(), VAL_URL); }, 19},
        {"numeric", F_NUMBER, "NUMBER", Text("12.5", VAL_NUMERIC), "   12.50",
         [](const CVaultValue& v) {
             // The file holds the number right-aligned with two decimals, "   12.50" in eight
             // columns. Reading drops the padding and the trailing zero, so the size is 4.
             EXPECT_STREQ(v.GetTextRef(), "12.5");
             EXPECT_EQ(v.GetType(), VAL_NUMERIC);
         },
         4},
        {"currency", F_MONEY, "MONEY", Text("-3", VAL_CURRENCY), "     -3.00",
         [](const CVaultValue& v) {
             // With no decimals left the point goes too: "     -3.00" reads as "-3", size 2.
             EXPECT_STREQ(v.GetTextRef(), "-3");
             EXPECT_EQ(v.GetType(), VAL_CURRENCY);
         },
         2},
        {"time stamp", F_STAMP, "STAMP", Number(123456789), EncodeInt6(123456789),
         [](const CVaultValue& v) {
             EXPECT_EQ(v.GetNumberRef(), 123456789);
             EXPECT_EQ(v.GetType(), VAL_TIMESTAMP);
         },
         4},
        {"binary", F_BINARY, "BINARY", Bytes({1, 2, 3, 4, 5, 6, 7, 8}), EncodeInt6(0x04030201) + EncodeInt6(0x08070605),
         [](const CVaultValue& v) {
             // Each group of four bytes is stored as one 32-bit number with the first byte lowest,
             // so 1, 2, 3, 4 becomes 0x04030201. The size is the count of raw bytes, not of
             // encoded characters.
             ASSERT_EQ(v.GetBufferRef().GetLength(), 8u);
             // The escapes are octal, so \10 is the byte 8. A memory comparison is used because
             // binary data may contain zero bytes.
             EXPECT_EQ(std::memcmp(v.GetBufferRef().GetData(), "\1\2\3\4\5\6\7\10", 8), 0);
             EXPECT_EQ(v.GetType(), VAL_BINARY);
         },
         8},
        {"short binary is zero-padded", F_BINARY_ODD, "ODD", Bytes({9, 8}), EncodeInt6(0x0809) + EncodeInt6(0),
         [](const CVaultValue& v) {
             // The field is five bytes wide and reads back at full width whatever was written.
             // Bytes 9 and 8 make 0x0809 in the first group; the second group carries only the
             // fifth byte, here 0.
             ASSERT_EQ(v.GetBufferRef().GetLength(), 5u);
             EXPECT_EQ(std::memcmp(v.GetBufferRef().GetData(), "\x09\x08\0\0\0", 5), 0);
         },
         5},
        {"unique id", F_OTHER_ID, "OTHER_ID", Id("ABCDEFGHIJKL"), "ABCDEFGHIJKL",
         [](const CVaultValue& v) {
             EXPECT_STREQ(v.GetIdRef().GetText(), "ABCDEFGHIJKL");
             EXPECT_EQ(v.GetType(), VAL_UNIQUE_ID);
         },
         12},
        {"phone", F_PHONE, "PHONE", Phone("555-1234"), Padded("555-1234", 42),
         [](const CVaultValue& v) {
             // The number comes back without padding, yet the size is the whole field width of 42,
             // unlike the text fields, whose size is the trimmed length.
             EXPECT_STREQ(v.GetPhoneRef().GetNumber(), "555-1234");
             EXPECT_EQ(v.GetType(), VAL_PHONE);
         },
         42},
        {"date and time", F_WHEN, "WHEN", When(2024, 3, 9, 14, 5), "202403091405",
         [](const CVaultValue& v) {
             EXPECT_EQ(v.GetDateTimeRef(), CBedrockDateTime(2024, 3, 9, 14, 5, 0));
             EXPECT_EQ(v.GetType(), VAL_DATETIME);
         },
         12},
        {"date and time without time", F_WHEN, "WHEN", Words(20240309, -1, VAL_DATETIME), "202403090000",
         [](const CVaultValue& v) { EXPECT_EQ(v.GetDateTimeRef(), CBedrockDateTime(2024, 3, 9, 0, 0, 0)); }, 12},
        {"date 0 is blanks, whatever the time", F_WHEN, "WHEN", Words(0, 3600, VAL_DATETIME), std::string(12, ' '),
         [](const CVaultValue& v) { EXPECT_TRUE(v.GetDateTimeRef().IsEmpty()); }, 12},
        {"date only", F_DATE, "DAY", When(2024, 12, 31, 13, 50, VAL_DATE), "20241231",
         [](const CVaultValue& v) {
             // The 13:50 of the written value is dropped, since the field has columns for the date
             // only.
             EXPECT_EQ(v.GetDateTimeRef(), CBedrockDateTime(2024, 12, 31, 0, 0, 0));
             EXPECT_EQ(v.GetType(), VAL_DATE);
         },
         8},
        {"date only of date 0", F_DATE, "DAY", Words(0, 0, VAL_DATE), std::string(8, ' '),
         [](const CVaultValue& v) { EXPECT_TRUE(v.GetDateTimeRef().IsEmpty()); }, 8},
        {"time only reads on 1 January of year 1", F_TIME, "HOUR", When(2024, 1, 2, 9, 30, VAL_TIME), "0930",
         [](const CVaultValue& v) {
             // The mirror case: the date 2 January 2024 is dropped, and reading supplies 1 January
             // of year 1, so the result is a valid date-time and not an empty one.
             EXPECT_EQ(v.GetDateTimeRef(), CBedrockDateTime(1, 1, 1, 9, 30, 0));
             EXPECT_EQ(v.GetType(), VAL_TIME);
         },
         4},
        {"time only without time", F_TIME, "HOUR", Words(20240102, -1, VAL_TIME), "0000",
         [](const CVaultValue& v) { EXPECT_EQ(v.GetDateTimeRef(), CBedrockDateTime(1, 1, 1, 0, 0, 0)); }, 4},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new cursor stands on no record, so Edit followed by a saving EndEdit appends one.
        // Every row therefore gets its own record and cannot see leftovers of the row before.
        auto cursor = db->NewCursor();
        ASSERT_EQ(cursor->Edit(), DAL_OK);
        ASSERT_EQ(cursor->SetFieldValue(row.field, row.written), DAL_OK);
        EXPECT_TRUE(cursor->GetStatus() & CURSOR_STATUS_MODIFIED);
        // An argument of 1 writes the edit to the file; tests that pass 0 rely on the edit being
        // dropped.
        ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
        const int32_t record = cursor->GetRecordNumber();
        ASSERT_GT(record, 0);
        EXPECT_EQ(FileText(record, row.engineName), row.stored);

        // A second cursor loads the record again, so the value checked has been through the file
        // and is not the writer's buffer.
        auto reader = db->NewCursor();
        ASSERT_EQ(reader->GoToRecord(record, 0), DAL_OK);
        CVaultValue read;
        ASSERT_EQ(reader->GetFieldValue(row.field, read), DAL_OK);
        // A fatal assertion inside a check leaves only that lambda, so the size below is still
        // tested.
        row.check(read);
        int size = -1;
        ASSERT_EQ(reader->GetFieldSize(row.field, &size), DAL_OK);
        EXPECT_EQ(size, row.size);
    }
}

// Reads fill the object a value refers to instead of its own member.
TEST_F(CursorTest, ReadsFillReferencedObjects) {
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    cursor->SetFieldValue(F_TEXT, Text("referenced"));
    cursor->SetFieldValue(F_OTHER_ID, Id("REFERENCEDID"));
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);

    CString text;
    CVaultId id;
    CVaultValue v;
    // From here on a read lands in text, not in the value's own storage; SetIdRef later redirects
    // the same value to id. Both targets are declared before v and so outlive it.
    v.SetTextRef(&text);
    ASSERT_EQ(cursor->GetFieldValue(F_TEXT, v), DAL_OK);
    EXPECT_STREQ(text, "referenced");
    v.SetIdRef(&id);
    ASSERT_EQ(cursor->GetFieldValue(F_OTHER_ID, v), DAL_OK);
    EXPECT_STREQ(id.GetText(), "REFERENCEDID");
}

TEST_F(CursorTest, UnknownFieldsAndStateChecks) {
    ASSERT_GT(AddRecord(*db, "AAAAAAAAAAA1", 1, 1, "one"), 0);
    auto cursor = db->NewCursor();
    CVaultValue v = Text("untouched");
    // Setting and clearing both need an edit in progress. Merely being on a record is not enough,
    // and this cursor is not even on one.
    EXPECT_EQ(cursor->SetFieldValue(F_TEXT, v), DAL_BAD_STATE);
    EXPECT_EQ(cursor->ClearRecord(), DAL_BAD_STATE);
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    EXPECT_EQ(cursor->GetFieldValue(999, v), DAL_BAD_DEFINITION);
    EXPECT_STREQ(v.GetTextRef(), "untouched");
    // 77 is a marker: a failed call must leave the output as it was, which a start value of 0
    // might hide.
    int size = 77;
    EXPECT_EQ(cursor->GetFieldSize(999, &size), DAL_BAD_DEFINITION);
    EXPECT_EQ(size, 77);
    // An unknown field answers 0, the same as a filled one, so a 0 does not prove that the field
    // exists.
    EXPECT_EQ(cursor->IsFieldBlank(999), 0);
    EXPECT_EQ(cursor->IsFieldBlank(F_URL), 1);
    EXPECT_EQ(cursor->IsFieldBlank(F_TEXT), 0);
    int32_t stamp = 0;
    // Only stamp fields can be read this way. A text field exists but is refused just like an
    // unknown number.
    EXPECT_EQ(cursor->GetStampField(F_TEXT, &stamp), DAL_BAD_DEFINITION);
    EXPECT_EQ(cursor->GetStampField(FLD_CTIME, &stamp), DAL_OK);
    EXPECT_EQ(stamp, 1);

    // Clearing blanks the record being edited without marking it modified.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    // The second Edit is refused without ending the first, as the ClearRecord that follows still
    // succeeds.
    EXPECT_EQ(cursor->Edit(), DAL_ALREADY_EDITING);
    ASSERT_EQ(cursor->ClearRecord(), DAL_OK);
    EXPECT_FALSE(cursor->GetStatus() & CURSOR_STATUS_MODIFIED);
    EXPECT_EQ(cursor->IsFieldBlank(F_TEXT), 1);
    // Dropping the edit brings the stored text back, so the clearing touched only the cursor's
    // copy of the record.
    ASSERT_EQ(cursor->EndEdit(0), DAL_OK);
    EXPECT_EQ(cursor->IsFieldBlank(F_TEXT), 0);
}

TEST_F(CursorTest, PositioningOutsideTheTableIsNoRecord) {
    ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA1", 1, 1, "one"), 1);
    ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA2", 2, 2, "two"), 2);
    auto cursor = db->NewCursor();
    // Before any successful move a cursor reports record -1 and no status, and -1 is not accepted
    // as a target either.
    EXPECT_EQ(cursor->GetRecordNumber(), -1);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_NONE);
    EXPECT_EQ(cursor->GoToRecord(-1, 0), DAL_NO_RECORD);
    ASSERT_EQ(cursor->GoToRecord(2, 0), DAL_OK);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    // Record numbers start at 1. With two records, 0 is just before the first and 3 just past the
    // last; the others are far outside on either side.
    for (int32_t bad : {0, 3, 1000, -5}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(cursor->GoToRecord(bad, 0), DAL_NO_RECORD);
        // A failed move changes neither the number nor the loaded fields, so callers may go on
        // using the record they had.
        EXPECT_EQ(cursor->GetRecordNumber(), 2);
        CVaultValue v;
        ASSERT_EQ(cursor->GetFieldValue(F_TEXT, v), DAL_OK);
        EXPECT_STREQ(v.GetTextRef(), "two");
    }
}

// Inside a known-count scope a cursor answers as outside one: numbers past
// the count read at the scope's start are checked against the file again, so
// a record appended meanwhile is reached and one past the end is still none.
TEST_F(CursorTest, AKnownCountStillReachesRecordsAppendedSinceItWasRead) {
    ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA1", 1, 1, "one"), 1);
    ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA2", 2, 2, "two"), 2);
    auto cursor = db->NewCursor();
    EXPECT_EQ(CDbfKnownCount::Of(&db->data()), -1);
    {
        CDbfKnownCount known(&db->dataSlot());
        // This call is what fixes the outer count at 2, since a scope reads its count only when
        // asked. Without it the outer scope would first read after the append below and answer 3.
        EXPECT_EQ(CDbfKnownCount::Of(&db->data()), 2);
        {
            // Nested: the innermost count is the one that answers.
            ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA3", 3, 3, "three"), 3);
            CDbfKnownCount inner(&db->dataSlot());
            EXPECT_EQ(CDbfKnownCount::Of(&db->data()), 3);
        }
        // Leaving the inner scope uncovers the outer count, still 2 although the file now holds
        // three records.
        EXPECT_EQ(CDbfKnownCount::Of(&db->data()), 2);
        // Record 3 lies past the kept count of 2, so this succeeds only because the file is
        // consulted again.
        ASSERT_EQ(cursor->GoToRecord(3, 0), DAL_OK);
        CVaultValue v;
        ASSERT_EQ(cursor->GetFieldValue(F_TEXT, v), DAL_OK);
        EXPECT_STREQ(v.GetTextRef(), "three");
        for (int32_t bad : {0, 4, 1000, -5}) {
            SCOPED_TRACE(bad);
            EXPECT_EQ(cursor->GoToRecord(bad, 0), DAL_NO_RECORD);
            EXPECT_EQ(cursor->GetRecordNumber(), 3);
        }
        ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
        ASSERT_EQ(cursor->GetFieldValue(F_TEXT, v), DAL_OK);
        EXPECT_STREQ(v.GetTextRef(), "one");
    }
    EXPECT_EQ(CDbfKnownCount::Of(&db->data()), -1);
    CDbfDataSlot none;
    // A scope over a slot with no file open must be harmless, and asking about a null file must
    // answer -1 and not match that scope.
    CDbfKnownCount empty(&none);
    EXPECT_EQ(CDbfKnownCount::Of(nullptr), -1);
}

// A scope reads the count when first asked for, not when it is made (a
// window fill asks while its records come from the file's mapping), and
// keeps what it read.
TEST_F(CursorTest, AKnownCountIsReadWhenFirstAskedForAndThenKept) {
    ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA1", 1, 1, "one"), 1);
    auto cursor = db->NewCursor();
    CDbfKnownCount known(&db->dataSlot());
    ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA2", 2, 2, "two"), 2);
    // The table had one record when the scope was made and has two now, so the answer 2 shows that
    // the count was read at this call.
    EXPECT_EQ(CDbfKnownCount::Of(&db->data()), 2);
    ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA3", 3, 3, "three"), 3);
    // The third record does not change the answer, yet the moves below still follow the file: 3 is
    // reached and 4 is not.
    EXPECT_EQ(CDbfKnownCount::Of(&db->data()), 2);
    ASSERT_EQ(cursor->GoToRecord(3, 0), DAL_OK);
    EXPECT_EQ(cursor->GoToRecord(4, 0), DAL_NO_RECORD);
}

// A move to a record within the count this handle last learned reads it
// without a look at the header; when another handle has cut the table
// meanwhile, the move still answers that the record is gone.
TEST_F(CursorTest, AMoveToARecordAnotherHandleCutAwayFindsNoRecord) {
    for (int i = 1; i <= 3; ++i) {
        const std::string id = "AAAAAAAAAAA" + std::to_string(i);
        ASSERT_EQ(AddRecord(*db, id.c_str(), i, i, "text"), i);
    }
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->GoToRecord(3, 0), DAL_OK);
    {
        // A separate engine opens the same file, so the database's own handle is not told of the
        // cut and still has the old count of 3.
        xbase::Engine other;
        auto file = xbase::DataFile::Open(other, db->data().path());
        ASSERT_TRUE(file);
        // The range is inclusive: records 2 and 3 go and only record 1 is left.
        ASSERT_EQ(file->Zap(2, 3), 0);
        file->Close();
    }
    EXPECT_EQ(cursor->GoToRecord(3, 0), DAL_NO_RECORD);
    EXPECT_EQ(cursor->GoToRecord(2, 0), DAL_NO_RECORD);
    EXPECT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
}

// A batch of moves answers as the same moves one by one: records next to
// each other, a few apart and far apart (sharing reads or not), a record past
// the end (no record, its cursor stays put), in any order; a second batch
// reads what was written since the first. So read through the file and inside
// mapped reads (where the records come from the file's view).
TEST_F(CursorTest, ABatchOfMovesAnswersAsTheMovesOneByOne) {
    constexpr int kRecords = 80;
    for (int i = 1; i <= kRecords; ++i) {
        // Counting from 101 to 180 keeps the number at three digits, so every id has the same
        // twelve characters.
        const std::string id = "AAAAAAAAA" + std::to_string(100 + i);
        ASSERT_EQ(AddRecord(*db, id.c_str(), i, i, ("record " + std::to_string(i)).c_str()), i);
    }
    for (const bool inMappedReads : {false, true}) {
        SCOPED_TRACE(inMappedReads ? "inside mapped reads" : "read through the file");
        // The scope has to last for the whole pass but exist only in the mapped one, hence the
        // optional. It ends with the loop iteration.
        std::optional<xbase::MappedReadScope> mapped;
        if (inMappedReads) mapped.emplace(&db->data());
        // 3, 4, 5 and 7 are neighbours, 30 and 33 a few apart, 60 and 80 far off, and 81 is one
        // past the end. The order is deliberately mixed.
        const std::vector<int32_t> wanted = {7, 3, 4, 5, 80, 30, 33, kRecords + 1, 1, 60, 2};
        std::vector<std::unique_ptr<CDbfCursor>> cursors;
        std::vector<CDbfCursor::RecordLoad> loads;
        for (int32_t n : wanted) {
            cursors.push_back(db->NewCursor());
            // Every cursor starts on record 10, which is not among the wanted ones, so a cursor
            // that did not move can be told from one that did.
            ASSERT_EQ(cursors.back()->GoToRecord(10, 0), DAL_OK);
            // The load holds a plain pointer; the cursors vector keeps ownership and must live as
            // long as the loads.
            loads.push_back({cursors.back().get(), n, -1});
        }
        std::vector<uint8_t> buffer;
        auto check = [&](const char* what) {
            SCOPED_TRACE(what);
            ASSERT_EQ(loads.size(), wanted.size());
            // GoToRecords reorders the loads by record number, so positions no longer match wanted
            // or cursors. Each load has to be read through its own cursor pointer.
            EXPECT_TRUE(std::is_sorted(loads.begin(), loads.end(),
                                       [](const auto& a, const auto& b) { return a.recordNumber < b.recordNumber; }));
            for (const CDbfCursor::RecordLoad& load : loads) {
                SCOPED_TRACE(load.recordNumber);
                auto alone = db->NewCursor();
                // A fresh cursor making the single move is the reference, both for the status and
                // for the text. The check thus holds in the second pass too, where records 4 and
                // 60 already carry changed texts.
                EXPECT_EQ(load.status, alone->GoToRecord(load.recordNumber, 0));
                if (load.status != DAL_OK) {
                    EXPECT_EQ(load.cursor->GetRecordNumber(), 10);
                    continue;
                }
                EXPECT_EQ(load.cursor->GetRecordNumber(), load.recordNumber);
                CVaultValue mine, theirs;
                ASSERT_EQ(load.cursor->GetFieldValue(F_TEXT, mine), DAL_OK);
                ASSERT_EQ(alone->GetFieldValue(F_TEXT, theirs), DAL_OK);
                EXPECT_STREQ(mine.GetTextRef(), theirs.GetTextRef());
            }
        };
        CDbfCursor::GoToRecords(loads, buffer);
        check("the first batch");
        EXPECT_EQ(std::count_if(loads.begin(), loads.end(), [](const auto& l) { return l.status == DAL_NO_RECORD; }),
                  1);

        // Records written since, among neighbours and far away, are read anew.
        const std::string written = std::string("since, ") + (inMappedReads ? "mapped" : "read");
        // Record 4 sits among the neighbours 3, 5 and 7, while 60 stands alone, so both kinds of
        // read must pick up the new text.
        for (int32_t n : {4, 60}) {
            auto editor = db->NewCursor();
            ASSERT_EQ(editor->GoToRecord(n, 0), DAL_OK);
            ASSERT_EQ(editor->Edit(), DAL_OK);
            ASSERT_EQ(editor->SetFieldValue(F_TEXT, Text(written.c_str())), DAL_OK);
            ASSERT_EQ(editor->EndEdit(1), DAL_OK);
        }
        // The old results are wiped, so that a status left over from the first batch is not taken
        // for an answer of the second.
        for (CDbfCursor::RecordLoad& load : loads) load.status = -1;
        CDbfCursor::GoToRecords(loads, buffer);
        check("the second batch");
        CVaultValue v;
        // In sorted order the loads are 1, 2, 3, 4, 5, 7 and so on, so index 3 is record 4, one of
        // the two just rewritten.
        ASSERT_EQ(loads[3].cursor->GetFieldValue(F_TEXT, v), DAL_OK);
        EXPECT_EQ(std::string(v.GetTextRef()), written);
    }
}

// Two cursors on one table keep their own records whatever order they run in.
TEST_F(CursorTest, InterleavedCursorsKeepTheirOwnRecords) {
    for (int i = 1; i <= 5; ++i) {
        const std::string id = "AAAAAAAAAAA" + std::to_string(i);
        ASSERT_EQ(AddRecord(*db, id.c_str(), i, i, ("record " + std::to_string(i)).c_str()), i);
    }
    auto a = db->NewCursor();
    auto b = db->NewCursor();
    ASSERT_EQ(a->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(b->GoToRecord(4, 0), DAL_OK);
    CVaultValue v;
    ASSERT_EQ(a->GetFieldValue(F_TEXT, v), DAL_OK);
    EXPECT_STREQ(v.GetTextRef(), "record 2");
    ASSERT_EQ(b->GetFieldValue(F_TEXT, v), DAL_OK);
    EXPECT_STREQ(v.GetTextRef(), "record 4");

    // An edit of one does not reach the other, and each writes its own record.
    ASSERT_EQ(a->Edit(), DAL_OK);
    ASSERT_EQ(b->Edit(), DAL_OK);
    ASSERT_EQ(a->SetFieldValue(F_TEXT, Text("changed by a")), DAL_OK);
    ASSERT_EQ(b->GetFieldValue(F_TEXT, v), DAL_OK);
    EXPECT_STREQ(v.GetTextRef(), "record 4");
    ASSERT_EQ(b->SetFieldValue(F_TEXT, Text("changed by b")), DAL_OK);
    // The edits end in the reverse of the order they began. Each must go to its own record number,
    // not to wherever the shared handle last stood; record 3 between them must stay as it was.
    ASSERT_EQ(b->EndEdit(1), DAL_OK);
    ASSERT_EQ(a->EndEdit(1), DAL_OK);
    EXPECT_EQ(FileText(2, "TEXT"), Padded("changed by a", 20));
    EXPECT_EQ(FileText(4, "TEXT"), Padded("changed by b", 20));
    EXPECT_EQ(FileText(3, "TEXT"), Padded("record 3", 20));
    ASSERT_EQ(a->GetFieldValue(F_TEXT, v), DAL_OK);
    EXPECT_STREQ(v.GetTextRef(), "changed by a");

    // The shared handle keeps no cursor's record once an operation is over.
    xbase::RecordImage* installed = db->data().Install(nullptr);
    EXPECT_EQ(installed, &db->data().image());
}

TEST_F(CursorTest, FindByIdNeedsTheWholeId) {
    ASSERT_EQ(AddRecord(*db, "ABCDEF000001", 1, 1, "first"), 1);
    ASSERT_EQ(AddRecord(*db, "ABCDEF000002", 2, 2, "second"), 2);
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->FindById("ABCDEF000002", 0), DAL_OK);
    EXPECT_EQ(cursor->GetRecordNumber(), 2);
    // As a C string this ends after "ABCDEF". Behind the zero byte follow characters that line up
    // with the stored id "ABCDEF000001", so a lookup that took twelve bytes without regard to the
    // end would read them.
    const char cut[] = {'A', 'B', 'C', 'D', 'E', 'F', '\0', '0', '0', '0', '0', '1', '\0'};
    // Prefixes, an id one character short, an unknown id, and one of thirteen characters whose
    // first twelve are a stored id: none may match, although the index could position on several
    // of them as a partial key.
    for (const char* id : {"ABCDEF", "", "ABCDEF00000", cut, "ABCDEF000003", "ABCDEF0000011"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(cursor->FindById(id, 0), DAL_NO_RECORD);
        EXPECT_EQ(cursor->GetRecordNumber(), 2);
    }
    EXPECT_EQ(cursor->FindById(nullptr, 0), DAL_NO_RECORD);

    // A deleted record is not found by its id.
    auto deleter = db->NewCursor();
    ASSERT_EQ(deleter->GoToRecord(1, 0), DAL_OK);
    ASSERT_EQ(deleter->DeleteRecord(0), DAL_OK);
    // The deletion was made through another cursor, and this one must respect it at its next
    // search.
    EXPECT_EQ(cursor->FindById("ABCDEF000001", 0), DAL_NO_RECORD);
}

TEST_F(CursorTest, NumberTextsAndBlobIdsFromStoredTexts) {
    struct Case {
        const char* text;
        int value;
    } numbers[] = {{"2", 2},
                   {"  12x", 12},
                   {"-7", -7},
                   {"", 0},
                   {"abc", 0},
                   {" +3", 3},
                   {"99999999999999999999", 2147483647},
                   {"-99999999999999999999", -2147483647 - 1}};
    // Leading blanks and a sign are accepted, and reading stops at the first character that is no
    // digit: "  12x" gives 12. Without digits the result is 0, and numbers too large stop at the
    // limits of int. The lowest int is written as a subtraction because 2147483648 itself does not
    // fit one.
    for (const Case& c : numbers) EXPECT_EQ(DbfReadDecimal(c.text), c.value) << c.text;

    // 0 is the answer for the empty text and -1 for a text that holds no valid id, so callers can
    // tell the two apart.
    EXPECT_EQ(DbfBlobIdFromText(EMPTY_BLOB_TEXT), 0);
    EXPECT_EQ(DbfBlobIdFromText(EncodeInt6(4711)), 4711);
    EXPECT_EQ(DbfBlobIdFromText("abc"), -1);                        // short
    EXPECT_EQ(DbfBlobIdFromText(std::string("  \x01   ", 6)), -1);  // outside the encoding
    EXPECT_EQ(DbfBlobIdFromText("zzzzzz"), -1);
    // The length is given explicitly, since a plain literal would end at its first zero byte and
    // test a short text instead.
    EXPECT_EQ(DbfBlobIdFromText(std::string("\0\0\0\0\0\0", 6)), -1);
    // The text itself comes from the encoder, but the number in it is negative and so no id.
    EXPECT_EQ(DbfBlobIdFromText(EncodeInt6(-5)), -1);
}

TEST_F(CursorTest, DateTimeTextsAreBoundsChecked) {
    struct Case {
        const char* text;
        uint32_t type;
        CBedrockDateTime expected;
    } cases[] = {
        {"202403091405", VAL_DATETIME, CBedrockDateTime(2024, 3, 9, 14, 5, 0)},
        {"20240309", VAL_DATE, CBedrockDateTime(2024, 3, 9, 0, 0, 0)},
        {"2359", VAL_TIME, CBedrockDateTime(1, 1, 1, 23, 59, 0)},
        {"  2359  ", VAL_TIME, CBedrockDateTime(1, 1, 1, 23, 59, 0)},
        {"            ", VAL_DATETIME, CBedrockDateTime()},
        // Shorter than the subtype's columns: nothing is read past the text.
        {"2024", VAL_DATETIME, CBedrockDateTime()},
        {"20240309", VAL_DATETIME, CBedrockDateTime()},
        {"202403", VAL_DATE, CBedrockDateTime()},
        {"9", VAL_TIME, CBedrockDateTime()},
        // Parts no date or time has.
        {"202413091405", VAL_DATETIME, CBedrockDateTime()},
        {"202403321405", VAL_DATETIME, CBedrockDateTime()},
        {"202403092505", VAL_DATETIME, CBedrockDateTime()},
        {"202403091475", VAL_DATETIME, CBedrockDateTime()},
        {"2460", VAL_TIME, CBedrockDateTime()},
        {"2024-3091405", VAL_DATETIME, CBedrockDateTime()},
    };
    // The type selects the columns expected: twelve for date and time, eight for a date, four for
    // a time. So "20240309" is a full date as VAL_DATE but too short, and hence empty, as
    // VAL_DATETIME.
    for (const Case& c : cases) EXPECT_EQ(DbfParseDateTimeText(c.text, c.type), c.expected) << c.text;

    // A damaged text in the file reads as an empty date-time.
    ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA1", 1, 1), 1);
    xbase::DataFile& file = db->data();
    ASSERT_EQ(file.Go(1), 0);
    // Writing through the file handle goes round the cursor's own checks, which is how a
    // four-character text gets into a twelve-column field.
    file.AssignText(*file.FieldByName("WHEN"), "2024");
    ASSERT_EQ(file.Write(1), 0);
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    CVaultValue v;
    // The read itself succeeds: damage shows as an empty value, not as an error status.
    ASSERT_EQ(cursor->GetFieldValue(F_WHEN, v), DAL_OK);
    EXPECT_TRUE(v.GetDateTimeRef().IsEmpty());
}

// Dates and times that do not exist are refused where a field is set, not
// stored as a text that reads back empty.
TEST_F(CursorTest, DateTimesThatDoNotExistAreRefusedWhenSet) {
    ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA1", 1, 1), 1);
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    const CBedrockDateTime kept(2024, 3, 9, 14, 5, 0);
    CVaultValue v;
    // A valid value goes in first, so that the refused ones after it have something to leave
    // unchanged.
    v.SetDateTime(kept);
    ASSERT_EQ(cursor->SetFieldValue(F_WHEN, v), DAL_OK);
    // The rejected days include 29 February of 2023 and 1900, while 2024 and 2000 are accepted: a
    // century year is a leap year only when 400 divides it. Hour 24 and minute 60 are the first
    // values out of range.
    struct Case {
        int32_t field;
        CBedrockDateTime value;
        int status;
    } cases[] = {
        {F_WHEN, CBedrockDateTime(2024, 13, 1, 10, 0, 0), DAL_BAD_VALUE_TYPE},
        {F_WHEN, CBedrockDateTime(2024, 0, 1, 10, 0, 0), DAL_BAD_VALUE_TYPE},
        {F_WHEN, CBedrockDateTime(2023, 2, 30, 10, 0, 0), DAL_BAD_VALUE_TYPE},
        {F_WHEN, CBedrockDateTime(2023, 2, 29, 10, 0, 0), DAL_BAD_VALUE_TYPE},
        {F_WHEN, CBedrockDateTime(1900, 2, 29, 10, 0, 0), DAL_BAD_VALUE_TYPE},
        {F_WHEN, CBedrockDateTime(2024, 4, 31, 10, 0, 0), DAL_BAD_VALUE_TYPE},
        {F_WHEN, CBedrockDateTime(2024, 3, 9, 25, 0, 0), DAL_BAD_VALUE_TYPE},
        {F_WHEN, CBedrockDateTime(2024, 3, 9, 23, 60, 0), DAL_BAD_VALUE_TYPE},
        {F_DATE, CBedrockDateTime(2024, 2, 30, 0, 0, 0), DAL_BAD_VALUE_TYPE},
        {F_TIME, CBedrockDateTime(1, 1, 1, 24, 0, 0), DAL_BAD_VALUE_TYPE},
        {F_WHEN, CBedrockDateTime(2024, 2, 29, 23, 59, 0), DAL_OK},
        {F_WHEN, CBedrockDateTime(2000, 2, 29, 0, 0, 0), DAL_OK},
        {F_DATE, CBedrockDateTime(2024, 12, 31, 0, 0, 0), DAL_OK},
        {F_TIME, CBedrockDateTime(1, 1, 1, 23, 59, 0), DAL_OK},
        {F_WHEN, CBedrockDateTime(), DAL_OK},  // the empty value clears the field
    };
    // All cases run within one edit, so the order counts: the refused F_WHEN rows come before the
    // accepted ones and are compared against the value set above.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.value.GetDate() << " " << c.value.GetTime());
        CVaultValue before, after, set;
        ASSERT_EQ(cursor->GetFieldValue(c.field, before), DAL_OK);
        // The value is given the type of its field, which leaves the date or time as the only
        // thing wrong with a refused one.
        set.SetDateTime(c.value, c.field == F_DATE ? VAL_DATE : c.field == F_TIME ? VAL_TIME : VAL_DATETIME);
        EXPECT_EQ(cursor->SetFieldValue(c.field, set), c.status);
        ASSERT_EQ(cursor->GetFieldValue(c.field, after), DAL_OK);
        if (c.status != DAL_OK) {
            // A refusal must not clear or partly change the field. For accepted rows the old and
            // new values may differ, so they are not compared.
            EXPECT_EQ(after.GetDateTimeRef(), before.GetDateTimeRef());
        }
    }
    // Nothing here needs to reach the file, since the checks read the record being edited.
    ASSERT_EQ(cursor->EndEdit(0), DAL_OK);
}

TEST_F(CursorTest, SnapshotsAndCopies) {
    ASSERT_EQ(AddRecord(*db, "AAAAAAAAAAA1", 1, 1, "one"), 1);
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    EXPECT_FALSE(cursor->HasSnapshot());
    cursor->SwapSnapshot();  // nothing without a snapshot
    EXPECT_EQ(cursor->GetSnapshotSwapped(), 0);
    // The snapshot is taken before the edit and so holds "one", while the live record goes on to
    // "edited".
    cursor->TakeSnapshot();
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_TEXT, Text("edited")), DAL_OK);
    // Swapping exchanges the two states and loses neither: reads now give "one", and the second
    // swap brings "edited" back.
    cursor->SwapSnapshot();
    EXPECT_EQ(cursor->GetSnapshotSwapped(), 1);
    CVaultValue v;
    ASSERT_EQ(cursor->GetFieldValue(F_TEXT, v), DAL_OK);
    EXPECT_STREQ(v.GetTextRef(), "one");
    cursor->SwapSnapshot();
    ASSERT_EQ(cursor->GetFieldValue(F_TEXT, v), DAL_OK);
    EXPECT_STREQ(v.GetTextRef(), "edited");

    CDbfCursor copy;
    // The copy is made in the middle of the edit and takes over the unsaved text, the status and
    // the snapshot, although it was not created by the database.
    copy.CopyFrom(*cursor);
    EXPECT_EQ(copy.GetRecordNumber(), 1);
    EXPECT_EQ(copy.GetStatus(), cursor->GetStatus());
    EXPECT_TRUE(copy.HasSnapshot());
    EXPECT_EQ(copy.GetSnapshotSwapped(), 0);
    ASSERT_EQ(copy.GetFieldValue(F_TEXT, v), DAL_OK);
    EXPECT_STREQ(v.GetTextRef(), "edited");
    ASSERT_EQ(cursor->EndEdit(0), DAL_OK);
}

// ------------------------------------------------------------------ table files

TEST_F(CursorTest, TableFilesAndLists) {
    // The pointers start as a non-null marker that is never dereferenced, so a null afterwards
    // proves that the call wrote to it.
    CDbfSchema* schema = reinterpret_cast<CDbfSchema*>(1);
    CDbfDataSlot* data = reinterpret_cast<CDbfDataSlot*>(1);
    CDbfIndexSlot* index = reinterpret_cast<CDbfIndexSlot*>(1);
    EXPECT_EQ(db->files().GetTableFiles(DBF_TABLE_CONTACT, &schema, &data, &index), 0);
    EXPECT_EQ(schema, &db->schema());
    EXPECT_EQ(data, &db->dataSlot());
    EXPECT_EQ(index, &db->indexSlot());
    // The return value is 0 for a table without files as well, so callers have to test the
    // pointers.
    EXPECT_EQ(db->files().GetTableFiles(6, &schema, &data, &index), 0);
    EXPECT_EQ(schema, nullptr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(index, nullptr);
    EXPECT_EQ(db->files().GetTableFiles(-1, &schema, &data, &index), 0);
    EXPECT_EQ(schema, nullptr);

    CDbfTableFiles files;
    // Only the address matters: the list is stored and handed back, never used as a list.
    auto* list = reinterpret_cast<CDbfTableList*>(&files);
    files.SetTableList(DBF_TABLE_GROUP, list);
    CDbfTableList* out = nullptr;
    EXPECT_EQ(files.GetTableList(DBF_TABLE_GROUP, &out), 0);
    EXPECT_EQ(out, list);
    // Preset to a non-null value, so that the null for a table with no list must have come from
    // the call.
    out = list;
    EXPECT_EQ(files.GetTableList(DBF_TABLE_RELATION, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(CursorTest, CollectKeyMatchesWalksThePrefix) {
    for (const char* id : {"GRP000000001", "GRP000000002", "CON000000001", "GRP000000003"})
        ASSERT_GT(AddRecord(*db, id, 1, 1), 0);
    // The 99 already in the vector shows that matches are appended and earlier contents kept.
    // "CON000000001" is record 3, so the matches are 1, 2 and 4.
    std::vector<int32_t> found = {99};
    EXPECT_EQ(db->files().CollectKeyMatches(DBF_TABLE_CONTACT, "GRP", DBF_TAG_RECORD_ID, found), 0);
    EXPECT_EQ(found, (std::vector<int32_t>{99, 1, 2, 4}));

    // An unknown prefix, an unknown tag and tables without files all return 0 and add nothing, so
    // the caller sees no difference between them.
    std::vector<int32_t> none = {7};
    EXPECT_EQ(db->files().CollectKeyMatches(DBF_TABLE_CONTACT, "XYZ", DBF_TAG_RECORD_ID, none), 0);
    EXPECT_EQ(db->files().CollectKeyMatches(DBF_TABLE_CONTACT, "GRP", "NOSUCHTAG", none), 0);
    EXPECT_EQ(db->files().CollectKeyMatches(6, "GRP", DBF_TAG_RECORD_ID, none), 0);
    EXPECT_EQ(db->files().CollectKeyMatches(DBF_TABLE_ACTIVITY, "GRP", DBF_TAG_RECORD_ID, none), 0);
    EXPECT_EQ(none, (std::vector<int32_t>{7}));
    // The search with an unknown tag name must not leave an error code behind on the engine.
    EXPECT_EQ(db->engine().error(), 0);

    // Every tag of the table and every relation tag ends on its first entry.
    xbase::Tag* tag = db->index().TagByName(DBF_TAG_RECORD_ID);
    ASSERT_NE(tag, nullptr);
    // The last entry is "GRP000000003", record 4. Starting there makes the return to the first
    // entry, record 3, visible.
    ASSERT_EQ(tag->Bottom(), 0);
    const std::vector<xbase::Tag*> relationTags = {tag};
    // The database is given the address of a local vector, so it has to be reset to null before
    // this block ends.
    db->files().SetRelationTags(&relationTags);
    db->engine().settings().refresh_without_clock_wait = false;
    // The tag is passed as a relation tag here; the later call for the contact table has no
    // relation tags, so there the tag must be reached as one of the table's own.
    EXPECT_EQ(db->files().RefreshRelationTags(DBF_TABLE_RELATION), 0);
    EXPECT_EQ(tag->RecordNumber(), 3u);  // "CON..." sorts first
    // The setting was turned off beforehand to show that a refresh leaves it as the caller had it.
    EXPECT_FALSE(db->engine().settings().refresh_without_clock_wait);
    ASSERT_EQ(tag->Bottom(), 0);
    db->files().SetRelationTags(nullptr);
    EXPECT_EQ(db->files().RefreshRelationTags(DBF_TABLE_CONTACT), 0);
    EXPECT_EQ(tag->RecordNumber(), 3u);
}

}  // namespace
