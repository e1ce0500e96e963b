// Copies with their formats: between documents, within one block, into an
// empty paragraph, and what a copy that cannot finish leaves behind.
#include <cstring>
#include <string>
#include <vector>

#include "test_engine_fixture.h"

namespace penmark_testing {
namespace {

// The tests copy ranges of one prepared document with CPenmarkEngine::CopyRange and compare text,
// formats, pictures and invariants afterwards. SetUp types a 16-character text into the fixture's
// doc and gives other empty content to serve as a second document. Two tests repeat the same copy
// while a later allocation fails each time, and compare content images to see that a failed copy
// leaves no trace. The expected positions all follow from the text laid down in SetUp.
const std::string kPara(1, static_cast<char>(CH_PARAGRAPH));

class CopyRange : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(other.NewContent());
        // "left" plain and left-aligned, "BOLD" bold in a centred paragraph, "tail" plain.
        Type(0, "left" + kPara + "xBOLDx" + kPara + "tail");
        CharFormat bold{};
        bold.style = STYLE_BOLD;
        // "left" takes 0 to 3, its paragraph end 4 and the first x 5, so "BOLD" is 6 to 9 and the
        // end of the range is exclusive.
        ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 6, 10, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
        ParagraphFormat centre{};
        centre.alignment = ALIGN_CENTER;
        // An empty range at 5 stands for the whole paragraph that contains it, here 5 to 11.
        ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 5, 5, PARA_ALIGN, &centre, FALSE));
    }
    CRecordingEngine other;
};

TEST_F(CopyRange, FormatsTravelToAnotherDocument) {
    CHandleLock<TextBlock> dest(other.body);
    ASSERT_TRUE(other.InsertText(dest.Get(), 0, 5,
                                 "ab"
                                 "cd"
                                 "e"));
    // The twelve characters start at 2 in both documents, so a copied character keeps its position
    // number: "BOLD" is at 6 to 9 on either side.
    ASSERT_TRUE(CPenmarkEngine::CopyRange(&doc, Body(), 2, 14, &other, dest.Get(), 2));
    EXPECT_EQ(BlockText(other, dest.Get()),
              "ab"
              "ft" +
                  kPara + "xBOLDx" + kPara +
                  "ta"
                  "cde");
    // Two steps are needed to reach a format: the run that covers the position, then the record
    // its index names in the table of other.
    auto styleAt = [&](int32_t at) {
        std::vector<FormatRun> runs = Runs(dest.Get(), false);
        int32_t offset;
        int32_t i = CPenmarkEngine::FindRun(runs.data(), at, static_cast<int32_t>(runs.size()), &offset);
        CharFormat f;
        other.GetCharFormat(runs[static_cast<size_t>(i)].index, &f);
        return f.style;
    };
    auto alignAt = [&](int32_t at) {
        std::vector<FormatRun> runs = Runs(dest.Get(), true);
        int32_t offset;
        int32_t i = CPenmarkEngine::FindRun(runs.data(), at, static_cast<int32_t>(runs.size()), &offset);
        ParagraphFormat f;
        other.GetParagraphFormat(runs[static_cast<size_t>(i)].index, &f);
        return f.alignment;
    };
    EXPECT_EQ(styleAt(5), 0);
    for (int32_t at = 6; at < 10; ++at) EXPECT_EQ(styleAt(at), STYLE_BOLD) << at;
    EXPECT_EQ(styleAt(10), 0);
    // Position 2 lies between "ab" and "cde", not in an empty paragraph, so the source's first
    // paragraph format is not applied.
    EXPECT_EQ(alignAt(0), ALIGN_LEFT) << "the paragraph copied into keeps its format";
    EXPECT_EQ(alignAt(6), ALIGN_CENTER) << "the copied paragraph";
    // Position 14 is the "c" that followed the insertion point. It now shares a paragraph with the
    // copied "ta".
    EXPECT_EQ(alignAt(14), ALIGN_LEFT);
    EXPECT_EQ(CheckEngineInvariants(other), "");
    EXPECT_EQ(Check(), "") << "the source keeps its counts";
}

TEST_F(CopyRange, IntoAnEmptyParagraphTheFirstParagraphFormatComesAlong) {
    CHandleLock<TextBlock> dest(other.body);
    // The destination is an empty block, so position 0 is both its start and its end and counts as
    // an empty paragraph. The range 5 to 12 is the centred paragraph with its end.
    ASSERT_TRUE(CPenmarkEngine::CopyRange(&doc, Body(), 5, 12, &other, dest.Get(), 0));
    EXPECT_EQ(BlockText(other, dest.Get()), "xBOLDx" + kPara);
    std::vector<FormatRun> runs = Runs(dest.Get(), true);
    ParagraphFormat f;
    other.GetParagraphFormat(runs[0].index, &f);
    EXPECT_EQ(f.alignment, ALIGN_CENTER);
    EXPECT_EQ(CheckEngineInvariants(other), "");
}

TEST_F(CopyRange, WithinOneBlockTheSourceIsReadBeforeItMoves) {
    struct Case {
        int32_t from, to, at;
    };
    // The targets lie before the range, inside it, and at the end of the text, and the last two
    // cases copy the whole text into or after itself.
    const Case cases[] = {{6, 10, 0}, {6, 10, 8}, {6, 10, 16}, {0, 16, 3}, {0, 16, 16}};
    for (const Case& c : cases) {
        // The previous case has changed the text, so the 16 characters and their formats are laid
        // down afresh.
        SetUp();
        std::string text = Text();
        std::string expected = text;
        // The expected text takes its piece from an unchanged copy. For 6 to 10 at 8, "BOLD" goes
        // between "BO" and "LD", giving "BOBOLDLD".
        expected.insert(static_cast<size_t>(c.at),
                        text.substr(static_cast<size_t>(c.from), static_cast<size_t>(c.to - c.from)));
        ASSERT_TRUE(CPenmarkEngine::CopyRange(&doc, Body(), c.from, c.to, &doc, Body(), c.at)) << c.at;
        EXPECT_EQ(Text(), expected) << c.from << " " << c.to << " " << c.at;
        EXPECT_EQ(Check(), "") << c.at;
        for (int32_t i = 0; i < c.to - c.from; ++i) {
            bool boldThere = CharFormatAt(c.at + i).style & STYLE_BOLD;
            int32_t source = c.from + i;
            // Boldness is judged by where a character came from: those from 6 to 9 must be bold in
            // the copy, the rest must not.
            EXPECT_EQ(boldThere, source >= 6 && source < 10) << c.at << " +" << i;
        }
    }
}

TEST_F(CopyRange, ACopyThatCannotFinishTakesEverythingBack) {
    CHandleLock<TextBlock> dest(other.body);
    ASSERT_TRUE(other.InsertText(dest.Get(), 0, 3, "abc"));
    std::string before = ContentImage(other);
    std::string sourceBefore = ContentImage(doc);
    int failed = 0;
    // Each round fails a later allocation, and the first round that meets no failure makes the
    // copy and ends the loop. The limit of 200 keeps a copy that goes on failing from looping
    // forever.
    for (long nth = 1; nth < 200; ++nth) {
        WeftFailAllocation(nth, false);
        BOOL done = CPenmarkEngine::CopyRange(&doc, Body(), 2, 14, &other, dest.Get(), 1);
        WeftFailAllocation(0, false);
        if (done) break;
        ++failed;
        EXPECT_EQ(ContentImage(other), before) << "failure at allocation " << nth;
        EXPECT_EQ(CheckEngineInvariants(other), "") << nth;
    }
    // At least four failed rounds are required, so the test cannot pass by succeeding at once.
    EXPECT_GT(failed, 3);
    // One copy of the text is expected, since the failed rounds must have left nothing behind.
    EXPECT_EQ(BlockText(other, dest.Get()),
              "a"
              "ft" +
                  kPara + "xBOLDx" + kPara +
                  "ta"
                  "bc");
    EXPECT_EQ(ContentImage(doc), sourceBefore);
}

TEST_F(CopyRange, PicturesComeAlongWithACopyOfTheirGraphic) {
    const std::string pic(1, static_cast<char>(CH_PICTURE));
    Type(2, pic);
    // This position counts the picture character just typed at 2: the second one lands between the
    // "BO" and "LD" of the bold word.
    Type(9, pic);
    uint32_t pixels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80808080};
    ASSERT_TRUE(doc.InsertPicture(Body(), 2, WeftNewGraphic(120, 60, pixels, 2, 2, "p")));
    ASSERT_TRUE(doc.InsertPicture(Body(), 9, WeftNewGraphic(30, 40, pixels, 1, 1, "q")));
    CHandleLock<TextBlock> dest(other.body);
    ASSERT_TRUE(other.InsertText(dest.Get(), 0, 2, "xy"));
    // The range and the target both start at 1, so the pictures are at 2 and 9 in the copy as
    // well.
    ASSERT_TRUE(CPenmarkEngine::CopyRange(&doc, Body(), 1, 12, &other, dest.Get(), 1));
    ASSERT_EQ(dest->pictureCount, 2);
    PictureEntry copied, original;
    other.GetPicture(dest.Get(), 2, &copied);
    doc.GetPicture(Body(), 2, &original);
    EXPECT_NE(copied.graphic, original.graphic) << "a graphic of its own";
    EXPECT_EQ(copied.width, 120);
    EXPECT_EQ(copied.height, 60);
    other.GetPicture(dest.Get(), 9, &copied);
    EXPECT_EQ(copied.width, 30);
    // The stored offset is relative to the previous picture: 9 - 2 = 7.
    EXPECT_EQ(copied.offset, 7);
    EXPECT_EQ(CheckEngineInvariants(other), "");
    // Disposing the source leaves the copies whole.
    doc.DeleteText(Body(), 0, Body()->length);
    int32_t w = 0, h = 0;
    other.GetPicture(dest.Get(), 2, &copied);
    WeftGetGraphicDimensions(copied.graphic, &w, &h);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 60);
}

TEST_F(CopyRange, ACopyWithPicturesThatCannotFinishTakesEverythingBack) {
    const std::string pic(1, static_cast<char>(CH_PICTURE));
    Type(3, pic);
    uint32_t pixel = 0xFF123456;
    ASSERT_TRUE(doc.InsertPicture(Body(), 3, WeftNewGraphic(10, 10, &pixel, 1, 1, "p")));
    CHandleLock<TextBlock> dest(other.body);
    const std::string before = ContentImage(other);
    int failed = 0;
    for (long nth = 1; nth < 200; ++nth) {
        WeftFailAllocation(nth, false);
        // The range includes the picture at 3, so the failing allocation can also fall while the
        // graphic is being duplicated or attached.
        BOOL done = CPenmarkEngine::CopyRange(&doc, Body(), 0, 12, &other, dest.Get(), 0);
        WeftFailAllocation(0, false);
        if (done) break;
        ++failed;
        ASSERT_EQ(ContentImage(other), before) << nth;
        ASSERT_EQ(CheckEngineInvariants(other), "") << nth;
    }
    EXPECT_GT(failed, 3);
    // A picture entry left by a failed round would make this more than one.
    EXPECT_EQ(dest->pictureCount, 1);
}

}  // namespace
}  // namespace penmark_testing
