// Progress with the scripted cancel, mapped files, staging areas, name
// variants and placeholders: the services the exchange module calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "testkit/temp_dir.h"

namespace {

// The script and the cancel flag are globals that outlive a dialog, so both are cleared before and
// after each test.
class BedrockProgress : public ::testing::Test {
protected:
    void SetUp() override {
        (void)BedrockScriptProgressCancel(0);  // no script left from another test
        g_bedrockCancel = 0;
    }
    void TearDown() override {
        (void)BedrockScriptProgressCancel(0);
        g_bedrockCancel = 0;
    }
};

TEST_F(BedrockProgress, ScriptedCancelStopsAtItsStep) {
    struct Case {
        int script;                 // steps before Cancel; 0 never
        std::vector<BOOL> answers;  // of four position changes
    };
    // The script counts position changes: 3 lets two pass and stops the third, 5 outlasts the four
    // made here, and -2 is taken as 0, which never cancels.
    const Case cases[] = {
        {0, {TRUE, TRUE, TRUE, TRUE}}, {1, {FALSE, FALSE, FALSE, FALSE}}, {3, {TRUE, TRUE, FALSE, FALSE}},
        {5, {TRUE, TRUE, TRUE, TRUE}}, {-2, {TRUE, TRUE, TRUE, TRUE}},
    };
    for (const Case& c : cases) {
        (void)BedrockScriptProgressCancel(c.script);
        // Create clears only the dialog's own mark, so the flag left by the case before has to be
        // cleared by hand.
        g_bedrockCancel = 0;
        CBedrockProgress progress;
        ASSERT_TRUE(progress.Create(0, 100));
        std::vector<BOOL> answers;
        answers.push_back(progress.SetPos(10));
        // Step uses up the script just as SetPos does.
        answers.push_back(progress.Step());
        answers.push_back(progress.SetPos(50));
        answers.push_back(progress.Step());
        EXPECT_EQ(answers, c.answers) << "script " << c.script;
        // A cancelled dialog answers FALSE from then on, so the last answer tells whether the
        // cancel came at all.
        const bool cancelled = !c.answers.back();
        EXPECT_EQ(progress.GetCancelled() != 0, cancelled) << "script " << c.script;
        EXPECT_EQ(g_bedrockCancel != 0, cancelled) << "script " << c.script;
    }
}

TEST_F(BedrockProgress, ScriptCountsAcrossDialogsAndAnswersWhatWasLeft) {
    EXPECT_EQ(BedrockScriptProgressCancel(3), 0);
    CBedrockProgress first;
    ASSERT_TRUE(first.Create(0, 10));
    // Uses one of the three steps. The remaining two are not tied to this dialog and outlive its
    // Destroy.
    EXPECT_TRUE(first.Step());
    first.Destroy();
    EXPECT_FALSE(first.IsShown());
    CBedrockProgress second;
    ASSERT_TRUE(second.Create(0, 10));
    // Setting a script answers what was left of the old one: 3 less the one step taken by the
    // first dialog.
    EXPECT_EQ(BedrockScriptProgressCancel(2), 2);  // re-armed: two from here
    EXPECT_TRUE(second.Step());
    EXPECT_FALSE(second.Step());
    // The cancel marks only the dialog whose step used up the script.
    EXPECT_EQ(first.GetCancelled(), 0);
    EXPECT_NE(second.GetCancelled(), 0);
    // A new dialog starts without the old dialog's cancel; the script is spent.
    ASSERT_TRUE(second.Create(0, 10));
    EXPECT_EQ(second.GetCancelled(), 0);
    // The count has reached 0, which means no script, so further steps pass.
    EXPECT_TRUE(second.Step());
}

// With no script set, each move answers TRUE, even one that is cut to the range: the answer tells
// of a cancel, not of the position.
TEST_F(BedrockProgress, RangeTextAndPosition) {
    CBedrockProgress progress;
    EXPECT_FALSE(progress.IsShown());
    // Create swaps the ends, so the position starts at 0 and not at the 100 given first.
    ASSERT_TRUE(progress.Create(100, 0));  // reversed range
    EXPECT_TRUE(progress.IsShown());
    EXPECT_EQ(progress.GetLow(), 0);
    EXPECT_EQ(progress.GetHigh(), 100);
    EXPECT_EQ(progress.GetPos(), 0);
    progress.SetText("Merging");
    EXPECT_STREQ(progress.GetText(), "Merging");
    struct Move {
        int to;
        int pos;
    };
    // -5 is raised to the low end and 250 lowered to the high end. 99 comes last so that the two
    // steps below start just under the top.
    for (const Move& m : {Move{40, 40}, Move{-5, 0}, Move{250, 100}, Move{99, 99}}) {
        EXPECT_TRUE(progress.SetPos(m.to));
        EXPECT_EQ(progress.GetPos(), m.pos) << m.to;
    }
    EXPECT_TRUE(progress.Step());
    EXPECT_TRUE(progress.Step());
    // From 99 the first step reaches 100 and the second stays there.
    EXPECT_EQ(progress.GetPos(), 100);
    // Created again: the text goes, the position starts at the low end.
    ASSERT_TRUE(progress.Create(5, 9));
    EXPECT_STREQ(progress.GetText(), "");
    EXPECT_EQ(progress.GetPos(), 5);
}

class BedrockMapped : public testkit::TempDirTest {};

TEST_F(BedrockMapped, MapsWholeFilesAndAnEmptyFileToNothing) {
    std::string big(200000, '\0');
    // i * 7 alone would repeat every 256 bytes. Adding i / 256 makes bytes that lie 4096 apart
    // differ by 16, so a block mapped in the wrong place would show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 256);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The length is given for the zero bytes because a plain literal would end at the first of
    // them and make an empty file.
    const Case cases[] = {{"one.bin", "Zl3m1\x09\x01"}, {"big.bin", big}, {"zero.bin", std::string("\0\0\0", 3)}};
    CBedrockMappedFile file;
    for (const Case& c : cases) {
        testkit::WriteFileBytes(File(c.name), c.bytes);
        ASSERT_TRUE(file.Open(File(c.name).c_str())) << c.name;  // each Open closes the one before
        EXPECT_TRUE(file.IsOpen());
        ASSERT_EQ(file.GetSize(), c.bytes.size()) << c.name;
        ASSERT_NE(file.GetData(), nullptr);
        // Compared by size, not as a zero-ended text, since the contents hold zero bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize()), c.bytes) << c.name;
    }
    testkit::WriteFileBytes(File("empty.bin"), "");
    ASSERT_TRUE(file.Open(File("empty.bin").c_str()));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), 0u);
    // An empty file is open and yet has no data pointer, so success must be judged by Open or
    // IsOpen and not by GetData.
    EXPECT_EQ(file.GetData(), nullptr);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(BedrockMapped, FailuresLeaveNothingOpenAndSayWhy) {
    testkit::WriteFileBytes(File("held.bin"), "abc");
    // Share mode 0 shuts out every other open of this file while the handle lives, which gives the
    // sharing violation below.
    HANDLE held = CreateFile(File("held.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    struct Case {
        std::string path;
        DWORD error;
    };
    // A missing file and a missing folder on the way to it are told apart by their error codes.
    const Case cases[] = {
        {File("missing.bin"), ERROR_FILE_NOT_FOUND},
        {File("none/missing.bin"), ERROR_PATH_NOT_FOUND},
        {File("held.bin"), ERROR_SHARING_VIOLATION},
    };
    CBedrockMappedFile file;
    testkit::WriteFileBytes(File("ok.bin"), "ok");
    for (const Case& c : cases) {
        // A good file is opened before each failure, to show that a failed Open also lets go of
        // the mapping held before it.
        ASSERT_TRUE(file.Open(File("ok.bin").c_str()));
        // Cleared so that the code checked below must come from this Open.
        SetLastError(0);
        EXPECT_FALSE(file.Open(c.path.c_str())) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetSize(), 0u);
        EXPECT_EQ(file.GetData(), nullptr);
    }
    CloseHandle(held);
}

class BedrockStaging : public testkit::TempDirTest {
protected:
    // The names in a folder, sorted; staging folders show as "<stage>".
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // The rest of a staging folder's name is not fixed, so it is replaced by one word that
            // can be compared.
            names.push_back(name.rfind(".staging-", 0) == 0 ? "<stage>" : name);
        }
        // A directory is walked in no set order. After sorting, "<stage>" comes before the
        // lower-case names because '<' is the smaller byte.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(BedrockStaging, CommitMovesTheStagedFilesIntoPlace) {
    testkit::WriteFileBytes(File("db.dbf"), "old data");
    testkit::WriteFileBytes(File("keep.txt"), "kept");
    CBedrockStaging staging;
    EXPECT_FALSE(staging.IsBegun());
    ASSERT_TRUE(staging.Begin(dir.path().string().c_str()));
    EXPECT_TRUE(staging.IsBegun());
    const std::string stage(staging.GetFolder());
    // The staging folder lies inside the target folder itself, under a name that starts with a
    // dot.
    EXPECT_EQ(stage.rfind(dir.path().string() + "/.staging-", 0), 0u) << stage;
    EXPECT_EQ(stage.back(), '/');
    EXPECT_EQ(std::string(staging.GetPath("db.dbf")), stage + "db.dbf");
    testkit::WriteFileBytes(std::string(staging.GetPath("db.dbf")), "new data");
    testkit::WriteFileBytes(std::string(staging.GetPath("db.mdx")), "new index");
    // Before the commit the target folder shows neither the new index nor any change beyond the
    // staging folder.
    EXPECT_EQ(Names(dir.path().string()), (std::vector<std::string>{"<stage>", "db.dbf", "keep.txt"}));

    ASSERT_TRUE(staging.Commit());
    EXPECT_FALSE(staging.IsBegun());
    // One file replaced, one added, one left alone, and the staging folder is gone.
    EXPECT_EQ(Names(dir.path().string()), (std::vector<std::string>{"db.dbf", "db.mdx", "keep.txt"}));
    EXPECT_EQ(testkit::ReadFileBytes(File("db.dbf")), "new data");
    EXPECT_EQ(testkit::ReadFileBytes(File("db.mdx")), "new index");
    EXPECT_EQ(testkit::ReadFileBytes(File("keep.txt")), "kept");
    // Without a Begin, Commit fails but Reset succeeds, so Reset may be called at any time.
    EXPECT_FALSE(staging.Commit());  // nothing begun
    EXPECT_TRUE(staging.Reset());
}

TEST_F(BedrockStaging, CommitIntoAnotherFolderAndResetThrowsAway) {
    std::filesystem::create_directory(File("other"));
    CBedrockStaging staging;
    // A folder given with a closing slash is taken as well as one without.
    ASSERT_TRUE(staging.Begin((dir.path().string() + "/").c_str()));
    testkit::WriteFileBytes(std::string(staging.GetPath("a.dbf")), "a");
    // The files go to the folder named here, while the staging folder is still removed from where
    // it was begun.
    ASSERT_TRUE(staging.Commit(File("other").c_str()));
    EXPECT_EQ(Names(File("other")), (std::vector<std::string>{"a.dbf"}));
    EXPECT_EQ(Names(dir.path().string()), (std::vector<std::string>{"other"}));

    // The same object can begin again once a commit has ended the earlier round.
    ASSERT_TRUE(staging.Begin(dir.path().string().c_str()));
    testkit::WriteFileBytes(std::string(staging.GetPath("b.dbf")), "b");
    ASSERT_TRUE(staging.Reset());
    EXPECT_FALSE(staging.IsBegun());
    EXPECT_EQ(Names(dir.path().string()), (std::vector<std::string>{"other"}));

    {
        CBedrockStaging dropped;  // begun and never committed: its destructor resets it
        ASSERT_TRUE(dropped.Begin(dir.path().string().c_str()));
        testkit::WriteFileBytes(std::string(dropped.GetPath("c.dbf")), "c");
    }
    EXPECT_EQ(Names(dir.path().string()), (std::vector<std::string>{"other"}));

    // The folder must already exist; Begin does not create it, and the object stays unbegun.
    EXPECT_FALSE(staging.Begin(File("missing").c_str()));
    EXPECT_FALSE(staging.IsBegun());
}

TEST_F(BedrockStaging, AFailedCommitKeepsWhatIsNotMovedForAReset) {
    testkit::WriteFileBytes(File("a.dbf"), "old a");
    // The target is held without delete sharing, so it cannot be replaced.
    HANDLE held = CreateFile(File("a.dbf").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CBedrockStaging staging;
    ASSERT_TRUE(staging.Begin(dir.path().string().c_str()));
    testkit::WriteFileBytes(std::string(staging.GetPath("a.dbf")), "new a");
    // The failed commit leaves both sides whole: the old file in place and the new one still
    // staged. The area stays begun, so the caller can still reach the staged file or reset.
    EXPECT_FALSE(staging.Commit());
    EXPECT_TRUE(staging.IsBegun());
    EXPECT_EQ(testkit::ReadFileBytes(File("a.dbf")), "old a");
    EXPECT_EQ(testkit::ReadFileBytes(std::string(staging.GetPath("a.dbf"))), "new a");
    // Works while the target is still held, because it removes only the staging folder.
    ASSERT_TRUE(staging.Reset());
    EXPECT_EQ(Names(dir.path().string()), (std::vector<std::string>{"a.dbf"}));
    CloseHandle(held);
}

TEST(BedrockNames, NextVariantOfATakenName) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A number at the end is counted up, growing a digit where needed: "Box99" gives "Box100". The
    // zero in "Box09" is used up by the carry. Digits elsewhere do not count, so "A 1b" gets " 2"
    // added like a name without digits.
    const Case cases[] = {
        {"Smith", "Smith 2"}, {"Smith 2", "Smith 3"},   {"Box9", "Box10"}, {"Box09", "Box10"},
        {"Box99", "Box100"},  {"2019", "2020"},         {"9", "10"},       {"", " 2"},
        {"A 1b", "A 1b 2"},   {"Phone 19", "Phone 20"},
    };
    for (const Case& c : cases) {
        CString name = c.in;
        BedrockNextName(name);
        EXPECT_STREQ(name, c.out) << c.in;
    }
}

TEST(BedrockTexts, EveryPlaceholderOfTheMessageTexts) {
    struct Case {
        const char* placeholder;
        const char* value;
        const char* out;
        int count;
    };
    // $f stands here twice, so its case proves that each occurrence is replaced and counted; $x
    // does not occur and must leave the text alone.
    const char* text = "Could not move $f; $u asked $r of $s ($f).";
    const Case cases[] = {
        {"$f", "/data/old.dbf", "Could not move /data/old.dbf; $u asked $r of $s (/data/old.dbf).", 2},
        {"$u", "Ann", "Could not move $f; Ann asked $r of $s ($f).", 1},
        {"$r", "3", "Could not move $f; $u asked 3 of $s ($f).", 1},
        {"$s", "Main", "Could not move $f; $u asked $r of Main ($f).", 1},
        {"$x", "?", "Could not move $f; $u asked $r of $s ($f).", 0},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, since the substitution changes the text in place.
        CString t = text;
        EXPECT_EQ(BedrockSubstitute(t, c.placeholder, c.value), c.count) << c.placeholder;
        EXPECT_STREQ(t, c.out) << c.placeholder;
    }
}

}  // namespace

namespace {

TEST(BedrockPhone, PartsAndDisplayForm) {
    struct Case {
        const char *text, *country, *area, *rest, *display;
    };
    // The display column differs from the input only in blanks: missing ones are added around the
    // area code, surplus ones between the parts and at both ends go. Text that forms no valid code
    // stays in the rest unchanged.
    const Case cases[] = {
        {"+1 (415) 555-1212", "1", "415", "555-1212", "+1 (415) 555-1212"},
        {"+44(20)7946-0000", "44", "20", "7946-0000", "+44 (20) 7946-0000"},
        {"  +49   30 1234  ", "49", "", "30 1234", "+49 30 1234"},
        {"(212) 555-1212", "", "212", "555-1212", "(212) 555-1212"},
        {"555-1212", "", "", "555-1212", "555-1212"},
        {"+1-555", "", "", "+1-555", "+1-555"},               // no blank after the code: not a code
        {"+ 1 555", "", "", "+ 1 555", "+ 1 555"},            // a plus without digits
        {"+33 (1 2345", "33", "", "(1 2345", "+33 (1 2345"},  // unclosed area code is rest
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBedrockPhone phone(c.text);
        EXPECT_STREQ(phone.GetCountryCode(), c.country);
        EXPECT_STREQ(phone.GetAreaCode(), c.area);
        EXPECT_STREQ(phone.GetLocalNumber(), c.rest);
        EXPECT_STREQ(phone.GetDisplayText(), c.display);
    }
}

TEST(BedrockPhone, SetPartsStoresTheDisplayForm) {
    CBedrockPhone phone;
    // The parts come without plus sign or parentheses; SetParts adds them.
    phone.SetParts("44", "20", "7946-0000");
    EXPECT_STREQ(phone.GetNumber(), "+44 (20) 7946-0000");
    // An empty country and the null area below both mean that the part is absent and leave no
    // stray blank behind.
    phone.SetParts("", "415", "555-1212");
    EXPECT_STREQ(phone.GetNumber(), "(415) 555-1212");
    phone.SetParts("1", nullptr, "555 1234");
    EXPECT_STREQ(phone.GetNumber(), "+1 555 1234");
    // With no parts at all the earlier number is replaced by an empty one, not kept.
    phone.SetParts(nullptr, nullptr, nullptr);
    EXPECT_TRUE(phone.IsEmpty());
}

}  // namespace
