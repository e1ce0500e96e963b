// Document filter modules with the real test module: describing a folder of
// modules, importing text with formats, a picture and a header, exporting in
// pieces, and a module that answers hostile counts, names and pictures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "penmark_engine/filter_modules.h"
#include "test_engine_fixture.h"
#include "testkit/binary_path.h"
#include "win32/session.h"

namespace {

using penmark_testing::EngineTest;

// Drives the engine's document filter calls from end to end, with modules copied into a temporary
// folder that stands for drive D. A test writes a small command script to in.tfl, has the engine
// import it and looks at the document; export goes the other way, and the lines the module wrote
// are compared. Environment variables steer the module, which runs in the same process: one names
// an opcode log, the others refuse a record or force a block. The drive must be mapped and
// test.awf installed before anything is imported or exported.
class FilterModules : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        win32::SetDriveFolder('D', dir.path().string());
        // The environment outlives a test within one process, so a refusal or forced block set by
        // an earlier test is cleared before this one starts.
        unsetenv("PENMARK_TEST_FILTER_REFUSE");
        unsetenv("PENMARK_TEST_FILTER_BLOCK");
        setenv("PENMARK_TEST_FILTER_LOG", File("opcodes.log").c_str(), 1);
        Install("penmark_test_filter.so", "test.awf");
    }
    void TearDown() override {
        unsetenv("PENMARK_TEST_FILTER_LOG");
        unsetenv("PENMARK_TEST_FILTER_REFUSE");
        unsetenv("PENMARK_TEST_FILTER_BLOCK");
        win32::SetDriveFolder('D', "");
        EngineTest::TearDown();
    }
    void Install(const std::string& built, const std::string& as, const std::string& folder = "") {
        std::filesystem::create_directories(dir.path() / folder);
        std::filesystem::copy_file(testkit::BinaryPath(built), dir.path() / folder / as,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    static WeftFileSpec Spec(const std::string& name) {
        WeftFileSpec spec;
        EXPECT_TRUE(WeftMakeFileSpec("D:\\", name.c_str(), &spec));
        return spec;
    }
    int Import(const std::string& source) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the engine opens it.
        std::ofstream(File("in.tfl")) << source;
        WeftFileSpec file = Spec("in.tfl"), module = Spec("test.awf");
        return doc.ImportWithFilter(&file, &module);
    }
    // Hands back the lines the module wrote and leaves the engine's answer in result, so a test
    // can check the answer before it indexes the lines.
    std::vector<std::string> Export() {
        WeftFileSpec file = Spec("out.tfl"), module = Spec("test.awf");
        result = doc.ExportWithFilter(&file, &module);
        std::vector<std::string> lines;
        std::ifstream in(File("out.tfl"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Removing the log after reading it makes each call return just the opcodes since the last
    // one, because the module appends. With no log written yet it returns an empty string.
    std::string Opcodes() {
        std::ifstream in(File("opcodes.log"));
        std::stringstream s;
        s << in.rdbuf();
        std::filesystem::remove(File("opcodes.log"));
        return s.str();
    }
    std::string HeaderText() {
        CHandleLock<TextBlock> header(doc.header);
        return penmark_testing::BlockText(doc, header.Get());
    }
    int result = -1;
};

TEST_F(FilterModules, AFolderIsDescribedModuleByModule) {
    DocumentFilterList list;
    std::filesystem::create_directories(dir.path() / "empty");
    LoadDocumentFilters("D:\\empty", &list);
    EXPECT_TRUE(list.loaded);
    EXPECT_TRUE(list.filters.empty()) << "a folder without modules";

    // The names decide what is expected: a.AWF is installed after b.awf yet comes first in the
    // list, its upper-case extension still counts, and the good module under d.dll is not picked
    // up.
    Install("penmark_test_filter.so", "b.awf", "filters");
    Install("penmark_hostile_filter.so", "a.AWF", "filters");
    Install("penmark_failing_filter.so", "c.awf", "filters");
    Install("penmark_test_filter.so", "d.dll", "filters");
    std::ofstream(File("filters/e.awf")) << "not a module";
    LoadDocumentFilters("D:\\filters", &list);
    ASSERT_EQ(list.filters.size(), 2u) << "the failing description, the text file and the .dll are left out";

    const FilterInfo& hostile = list.filters[0];
    EXPECT_STREQ(hostile.fileSpec, "D:\\filters\\a.AWF") << "the module's own writing there is undone";
    EXPECT_EQ(std::string(hostile.description), std::string(63, 'X')) << "names are terminated";
    EXPECT_EQ(std::string(hostile.extension), std::string(11, 'Y'));
    EXPECT_EQ(hostile.flags & DOCFILTER_CAN_IMPORT, 0) << "export only";

    const FilterInfo& plain = list.filters[1];
    EXPECT_STREQ(plain.fileSpec, "D:\\filters\\b.awf");
    EXPECT_STREQ(plain.description, "Test Document") << "described with parameter 7 and a cleared scratch area";
    EXPECT_STREQ(plain.extension, "tfl");
    EXPECT_EQ(plain.flags, DOCFILTER_CAN_IMPORT);
}

TEST_F(FilterModules, ImportFillsBlocksWithFormatsAPictureAndAHeader) {
    ASSERT_EQ(Import("setup 2400 3000 150 200 150 200 65\n"
                     "block 0\n"
                     "text Arial 40 0 0|Plain \n"
                     "text Arial 40 1 0|bold\\r\n"
                     "picture 120 90\n"
                     "text Times 50 0 1|centred\\r\n"
                     "block 1\n"
                     "text Arial 40 0 0|head\n"),
              DOCFILTER_OK);
    // Opcode 10 asks for a block, 12 reads a record and 11 ends the block. The body's four records
    // take five reads, since the fifth answers 0 at the block 1 line; the header takes two. The
    // third 10 finds no block, then 13 closes the file and 2 ends the session.
    EXPECT_EQ(Opcodes(), "1 8 9 10 12 12 12 12 12 11 10 12 12 11 10 13 2 ");
    // The NUL at index 11 is the picture's place. It is added as a char because a string literal
    // would be cut off there.
    EXPECT_EQ(Text(), std::string("Plain bold\r") + '\0' + "centred\r");
    EXPECT_EQ(Check(), "");
    EXPECT_EQ(doc.pageSize.width, 2400);
    EXPECT_EQ(doc.margins.left, 150);
    EXPECT_EQ(doc.margins.bottom, 200);
    EXPECT_EQ(doc.flags & DOCFLAG_TITLEPAGE, DOCFLAG_TITLEPAGE);
    EXPECT_EQ(doc.flags & DOCFLAG_HEADER, DOCFLAG_HEADER) << "the header flag follows the block made";

    EXPECT_EQ(CharFormatAt(0).style, 0);
    EXPECT_EQ(CharFormatAt(6).style, STYLE_BOLD);
    EXPECT_STREQ(CharFormatAt(13).name, "Times");
    EXPECT_EQ(CharFormatAt(13).size, 50);
    EXPECT_EQ(ParagraphFormatAt(0).alignment, ALIGN_LEFT);
    EXPECT_EQ(ParagraphFormatAt(13).alignment, ALIGN_CENTER);
    PictureEntry picture;
    doc.GetPicture(Body(), 11, &picture);
    ASSERT_NE(picture.graphic, nullptr);
    EXPECT_EQ(picture.width, 120);
    EXPECT_EQ(picture.height, 90);
    EXPECT_EQ(Body()->pictureCount, 1);

    ASSERT_NE(doc.header, nullptr);
    EXPECT_EQ(HeaderText(), "head");
    EXPECT_EQ(doc.headerRect.bottom - doc.headerRect.top, DOCFILTER_HEADER_HEIGHT);
    EXPECT_EQ(doc.footer, nullptr);
}

TEST_F(FilterModules, HostileRecordsAreBoundedAndForgedPicturesRefused) {
    // Counting what each record leaves: 512 characters from 30000, none from -7 or the forged
    // tokens, then a and b from mixed, one picture from the first reuse, one from picture 30 30
    // and none from the last reuse. That is 516 characters, 2 of them pictures.
    ASSERT_EQ(Import("block 0\n"
                     "hostile 30000\n"
                     "hostile -7\n"
                     "forged 1\n"
                     "forged 4294967295\n"
                     "mixed\n"
                     "reuse\n"
                     "picture 30 30\n"
                     "reuse\n"),
              DOCFILTER_OK);
    EXPECT_EQ(Check(), "");
    std::string text = Text();
    // The picture handed over for the refused "a?b" record is still unused, so
    // the first reuse takes it; its second use is refused.
    EXPECT_EQ(text, std::string(512, 'h') + "ab" + '\0' + '\0')
        << "the count is clamped to the record; a picture only alone";
    EXPECT_EQ(Body()->pictureCount, 2) << "no picture from a forged, embedded or used token";
    // Position 0 belongs to the first hostile record, which sent size -40, colour 50, 99 tabs and
    // alignment 77 with an unterminated name. The checks show what the engine accepts in their
    // place.
    CharFormat hostile = CharFormatAt(0);
    EXPECT_EQ(std::string(hostile.name), std::string(63, 'F'));
    EXPECT_GT(hostile.size, 0);
    EXPECT_EQ(hostile.color, COLOR_BLACK);
    ParagraphFormat paragraph = ParagraphFormatAt(0);
    EXPECT_LE(paragraph.tabCount, PENMARK_TAB_COUNT);
    EXPECT_EQ(paragraph.alignment, ALIGN_LEFT);

    // Graphics handed over and never taken are bounded too.
    ASSERT_TRUE(doc.NewContent());
    // The first flood hands over 64 graphics but its record takes only the last. The second hands
    // over two: the first brings the waiting ones back to 64, the other gets no usable token, so
    // its record adds no picture.
    ASSERT_EQ(Import("block 0\nflood 64\nflood 2\n"), DOCFILTER_OK);
    EXPECT_EQ(Body()->pictureCount, 1) << "63 wait after the first record; one more may, the next is refused";
    EXPECT_EQ(Check(), "");
}

TEST_F(FilterModules, FailuresAbortTheModule) {
    struct Case {
        const char* source;
        const char* why;
    } cases[] = {
        {"refuse\n", "the file is refused"},
        {"block 7\ntext Arial 40 0 0|x\n", "a block that does not exist"},
        {"block 0\ntext Arial 40 0 0|x\nblock 0\n", "the body twice"},
        {"block 0\nendless\n", "records of nothing without end"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(doc.NewContent());
        EXPECT_EQ(Import(c.source), DOCFILTER_FAILED) << c.why;
        std::string log = Opcodes();
        // The spaces in front matter: each logged number ends with a space, so a search for "3 "
        // or "2 " alone would also match the tail of 13 or 12.
        EXPECT_NE(log.find(" 3 "), std::string::npos) << c.why << ": " << log;
        EXPECT_EQ(log.find(" 2 "), std::string::npos) << c.why << ": aborted, not ended";
    }
    WeftFileSpec file = Spec("in.tfl"), missing = Spec("missing.awf");
    EXPECT_EQ(doc.ImportWithFilter(&file, &missing), DOCFILTER_FAILED);
    EXPECT_EQ(doc.ExportWithFilter(&file, &missing), DOCFILTER_FAILED);
}

TEST_F(FilterModules, ExportSendsPiecesWithinRunsAndPicturesAlone) {
    Append(std::string(1200, 'x'));
    std::vector<std::string> lines = Export();
    ASSERT_EQ(result, DOCFILTER_OK);
    // 1200 characters in one format go out as 512 + 512 + 176, which with the setup, block and end
    // lines makes six.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "setup 2550 3300 375 1 fonts ") << "the default format's empty name";
    EXPECT_EQ(lines[1], "block 0");
    EXPECT_EQ(lines[2].substr(0, 10), "write 512 ");
    EXPECT_EQ(lines[3].substr(0, 10), "write 512 ");
    EXPECT_EQ(lines[4].substr(0, 10), "write 176 ");
    EXPECT_EQ(lines[5], "end");
    EXPECT_NE(lines[2].find(" rect1 375 300 395 "), std::string::npos) << lines[2];
}

TEST_F(FilterModules, APictureAndAFormatChangeSplitTheRecords) {
    // The NUL at 3 is the place for the picture, so inserting the graphic there does not shift the
    // text. Positions stay as written: d is 4, e is 5, bold is 8 to 11.
    Append(std::string("abc") + '\0' + "def bold");
    WeftGraphic graphic = WeftNewGraphic(60, 40, nullptr, 1, 1, nullptr);
    ASSERT_TRUE(doc.InsertPicture(Body(), 3, graphic));
    CharFormat bold = Bold();
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 8, 12, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
    auto font = [&](int32_t from, int32_t to, const char* name) {
        CharFormat f{};
        std::snprintf(f.name, sizeof f.name, "%s", name);
        ASSERT_TRUE(doc.ApplyCharAttribute(Body(), from, to, CHAR_FONT, &f, 0, FALSE));
    };
    // times is applied first, at the end of the text, and ARIAL second, at its start; the font
    // list below keeps that order, not the order of the text.
    font(11, 12, "times");
    font(0, 1, "ARIAL");
    font(5, 6, "arial");
    std::vector<std::string> lines = Export();
    ASSERT_EQ(result, DOCFILTER_OK);
    EXPECT_EQ(lines[0], "setup 2550 3300 375 1 fonts  times ARIAL") << "each name once, without regard to case";
    std::vector<std::string> records;
    for (const std::string& line : lines) {
        if (line.rfind("write ", 0) != 0) continue;
        size_t bar = line.find('|');
        size_t rect = line.find(" rect");
        records.push_back(line.substr(6, rect - 6) + line.substr(bar));
    }
    // "arial" is the same format as "ARIAL" to the engine, so "e" shares its record.
    std::vector<std::string> expected = {
        R"(1 "ARIAL" 0 0 0 0 0|a)", R"(2 "" 0 0 0 0 0|bc)", R"(1 "" 0 0 1 60 40|#)", R"(1 "" 0 0 0 0 0|d)",
        R"(1 "ARIAL" 0 0 0 0 0|e)", R"(2 "" 0 0 0 0 0|f )", R"(3 "" 1 0 0 0 0|bol)", R"(1 "times" 1 0 0 0 0|d)",
    };
    EXPECT_EQ(records, expected) << "records end at every run and a picture travels alone with its token";
}

TEST_F(FilterModules, ExportOfHeaderAndARefusedRecord) {
    Append(std::string(1100, 'b'));
    ASSERT_EQ(Import("block 1\ntext Arial 40 0 0|top\n"), DOCFILTER_OK);
    // The refusal counts per block: the body would need 512 + 512 + 76 and loses everything from
    // its second record on, while the header's single record is its first and goes through.
    setenv("PENMARK_TEST_FILTER_REFUSE", "2", 1);
    std::vector<std::string> lines = Export();
    ASSERT_EQ(result, DOCFILTER_OK);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "block 0");
    EXPECT_EQ(lines[2].substr(0, 10), "write 512 ");
    EXPECT_EQ(lines[3], "end") << "the refused second record ends the block";
    EXPECT_EQ(lines[4], "block 1");
    EXPECT_EQ(lines[5].substr(lines[5].find('|')), "|top");
    EXPECT_NE(lines[5].find(" rect1 375 300 395 "), std::string::npos) << "the header's area: " << lines[5];

    unsetenv("PENMARK_TEST_FILTER_REFUSE");
    setenv("PENMARK_TEST_FILTER_BLOCK", "2", 1);
    // Throws away the log of the import and the first export, so that the check below sees one
    // session only.
    Opcodes();
    Export();
    EXPECT_EQ(result, DOCFILTER_FAILED) << "the footer it asks for does not exist";
    std::string log = Opcodes();
    EXPECT_EQ(log, "1 14 15 16 3 ");
}

}  // namespace
