// Running out of memory at any allocation of an operation leaves the text,
// the runs and the tables as they were; the operation reports the failure.
#include <functional>
#include <string>

#include "test_engine_fixture.h"

namespace penmark_testing {
namespace {

// Makes a chosen allocation fail while an engine operation runs, then checks what is left behind.
// WeftFailAllocation is armed just before the operation and switched off right after it, so that
// preparing and checking the document are not affected. The loops raise the number of the failing
// allocation until the operation succeeds, which takes them through its allocations one by one.
const std::string kPara(1, static_cast<char>(CH_PARAGRAPH));

class MemoryFailure : public EngineTest {
protected:
    // Gives 1543 characters, 300 times "word " and 43 paragraph marks, with a bold stretch and a
    // centred one, so that a run or paragraph entry left changed shows up in the comparison.
    void Fill() {
        ASSERT_TRUE(doc.NewContent());
        std::string text;
        for (int i = 0; i < 300; ++i) text += "word " + std::string(i % 7 == 0 ? kPara : "");
        Type(0, text);
        CharFormat bold{};
        bold.style = STYLE_BOLD;
        ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 100, 200, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
        ParagraphFormat centre{};
        centre.alignment = ALIGN_CENTER;
        ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 300, 400, PARA_ALIGN, &centre, FALSE));
    }
};

TEST_F(MemoryFailure, LeavesEverythingAsItWas) {
    struct Case {
        const char* what;
        std::function<BOOL()> run;
    };
    CharFormat italic{};
    italic.style = STYLE_ITALIC;
    ParagraphFormat indent{};
    indent.leftIndent = 225;
    const std::string big(9000, 'z');
    // The ranges meet existing formats on purpose: the italic toggle from 150 to 600 crosses the
    // end of the bold run at 200, and the copy of 90 to 450 goes to 3, ahead of its source.
    const Case cases[] = {
        {"a split of a chunk", [&]() { return doc.InsertText(Body(), 50, 2040, std::string(2040, 'q').data()); }},
        {"a long insertion",
         [&]() { return doc.InsertText(Body(), 700, static_cast<int32_t>(big.size()), big.data()); }},
        {"an insertion in pieces",
         [&]() {
             std::string s(80000, 'p');
             return doc.InsertText(Body(), 10, static_cast<int32_t>(s.size()), s.data());
         }},
        {"a character attribute",
         [&]() { return doc.ApplyCharAttribute(Body(), 150, 600, CHAR_STYLE, &italic, STYLEMODE_TOGGLE, TRUE); }},
        {"a paragraph attribute",
         [&]() { return doc.ApplyParagraphAttribute(Body(), 10, 1200, PARA_LEFT, &indent, TRUE); }},
        {"a copy within the block",
         [&]() { return CPenmarkEngine::CopyRange(&doc, Body(), 90, 450, &doc, Body(), 3); }},
        {"a picture",
         [&]() {
             const char c = static_cast<char>(CH_PICTURE);
             // The picture needs its placeholder character in the text first, so this case has two
             // steps and must undo the first if the second fails.
             if (!doc.InsertText(Body(), 5, 1, &c)) return FALSE;
             uint32_t pixel = 0;
             WeftGraphic g = WeftNewGraphic(10, 10, &pixel, 1, 1, "p");
             if (g && doc.InsertPicture(Body(), 5, g)) return TRUE;
             // A graphic that InsertPicture did not accept still belongs to the caller.
             if (g) WeftDisposeGraphic(g);
             // Runs while allocations may still be failing, so taking the placeholder out has to
             // work without new memory.
             doc.DeleteText(Body(), 5, 6);
             return FALSE;
         }},
    };
    for (const Case& c : cases) {
        int failures = 0;
        bool succeeded = false;
        // An operation with three allocations fails for 1 to 3 and succeeds at 4, which ends the
        // loop; 400 is only a limit.
        for (long nth = 1; nth < 400 && !succeeded; ++nth) {
            // First only the nth allocation fails, then the nth and all later ones, which also
            // denies memory to any clean-up.
            for (bool sticky : {false, true}) {
                // Each run needs new content, as a successful one has changed the document.
                Fill();
                const std::string before = ContentImage(doc);
                WeftFailAllocation(nth, sticky);
                BOOL done = c.run();
                WeftFailAllocation(0, false);
                ASSERT_EQ(Check(), "") << c.what << " failing allocation " << nth;
                if (done) {
                    if (!sticky) succeeded = true;
                    continue;
                }
                ++failures;
                ASSERT_EQ(ContentImage(doc), before)
                    << c.what << " failing allocation " << nth << (sticky ? " on" : "");
            }
        }
        EXPECT_TRUE(succeeded) << c.what;
        // Without a single failure the case would have tested nothing.
        EXPECT_GT(failures, 0) << c.what << " never allocated";
    }
}

TEST_F(MemoryFailure, ANewTextBlockOrContentIsAllOrNothing) {
    for (long nth = 1; nth < 20; ++nth) {
        WeftFailAllocation(nth, false);
        HGLOBAL block = doc.NewTextBlock();
        WeftFailAllocation(0, false);
        if (block) {
            doc.DisposeTextBlock(block, FALSE);
            // Six allocations are needed, so the first attempt that can succeed is the one where
            // the seventh would fail.
            EXPECT_GE(nth, 7) << "a block needs six blocks";
            break;
        }
        EXPECT_EQ(UseCounts(doc, true)[0], 1) << nth;
    }
    for (long nth = 1; nth < 30; ++nth) {
        // Created before the failure is armed, so only NewContent's own allocations are counted
        // and each attempt starts empty.
        CRecordingEngine fresh;
        WeftFailAllocation(nth, false);
        BOOL made = fresh.NewContent();
        WeftFailAllocation(0, false);
        if (made) {
            EXPECT_EQ(CheckEngineInvariants(fresh), "");
            break;
        }
        EXPECT_EQ(fresh.body, nullptr);
        EXPECT_EQ(fresh.paragraphTable, nullptr);
        EXPECT_EQ(fresh.pageTable, nullptr);
    }
}

TEST_F(MemoryFailure, APageThatCannotBeAddedLeavesTheCount) {
    WeftFailAllocation(1, true);
    EXPECT_FALSE(doc.AddPage());
    WeftFailAllocation(0, false);
    EXPECT_EQ(doc.pageCount, 1);
    ASSERT_TRUE(doc.AddPage());
    ASSERT_TRUE(doc.AddPage());
    EXPECT_EQ(doc.pageCount, 3);
    // Asks for more pages than the three there are.
    doc.RemovePages(5);
    EXPECT_EQ(doc.pageCount, 1) << "the first page stays";
}

}  // namespace
}  // namespace penmark_testing
