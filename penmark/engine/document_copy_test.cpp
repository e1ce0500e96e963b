// Insert File and the document copy.
#include <cstring>
#include <memory>
#include <string>

#include "editing_test_fixture.h"

namespace penmark_testing {
namespace {

// The tests run InsertDocument and CopyContentFrom on a source that has bold text, a picture, a
// header and a final paragraph end. InsertDocument should bring over the body alone and leave the
// caret after it, while CopyContentFrom should reproduce the whole content under handles of its
// own. For both, a copy that runs out of memory must leave the target's content image as it was.
// MakeSource prepares the source, and PictureWidth reads a graphic back to show that it is still
// usable.
class DocumentCopy : public EditingTest {
protected:
    // A source with a bold word, a picture, a header and a final paragraph end.
    void MakeSource(CEditingEngine& source) {
        ASSERT_TRUE(source.NewContent());
        SetText(source, std::string("Dear ") + char(CH_PICTURE) + " friend\r");
        TextBlock* body = BodyOf(source);
        WeftGraphic picture = WeftNewGraphic(40, 30, nullptr, 2, 2, "");
        ASSERT_NE(picture, nullptr);
        // "Dear " fills 0 to 4, so the picture character typed above is at 5, where its entry has
        // to go.
        ASSERT_TRUE(source.InsertPicture(body, 5, picture));
        CharFormat bold{};
        bold.style = STYLE_BOLD;
        ASSERT_TRUE(source.ApplyCharAttribute(body, 0, 4, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
        ASSERT_NE(source.CreateHeaderFooter(BLOCK_HEADER, 150, FALSE), nullptr);
        CHandleLock<TextBlock> header(source.header);
        ASSERT_TRUE(source.InsertText(header.Get(), 0, 4, "Head"));
    }
    // Asks the toolkit for the graphic's width instead of reading the entry's stored one, so the
    // graphic itself has to be alive. The body must hold at least one picture.
    static int32_t PictureWidth(CPenmarkEngine& d) {
        CHandleLock<TextBlock> body(d.body);
        CHandleLock<PictureEntry> pictures(body->pictures);
        int32_t width = 0, height = 0;
        WeftGetGraphicDimensions(pictures[0].graphic, &width, &height);
        return width;
    }
};

TEST_F(DocumentCopy, InsertFileBringsTheBodyAloneToTheCaret) {
    CEditingEngine source;
    MakeSource(source);
    struct Case {
        int32_t from, to;
        std::string expected;
    };
    const std::string inserted = std::string("Dear ") + char(CH_PICTURE) + " friend\r";
    // The first case inserts at a bare caret, the second replaces the selected "world".
    for (const Case& c : {Case{6, 6, "Hello " + inserted + "world"}, Case{6, 11, "Hello " + inserted}}) {
        SCOPED_TRACE(c.expected);
        SetText("Hello world");
        Select(c.from, c.to);
        int reflowsBefore = doc.reflows;
        UseUndoDocument();
        ASSERT_TRUE(doc.InsertDocument(&source));
        EXPECT_EQ(Text(), c.expected) << "the header stays behind";
        // The inserted body has 14 characters, so the caret ends at 20 in both cases.
        int32_t end = 6 + static_cast<int32_t>(inserted.size());
        EXPECT_EQ(Selection(), std::make_pair(end, end));
        EXPECT_EQ(Body()->caretAtNextLine, 1u) << "the inserted text ends with a paragraph end";
        // Position 6 is the "D" of the bold word, and 11, five further on, is the picture
        // character, which is plain.
        EXPECT_EQ(CharFormatAt(doc, 6).style, STYLE_BOLD);
        EXPECT_EQ(CharFormatAt(doc, 11).style, 0);
        EXPECT_EQ(PictureWidth(doc), 40);
        EXPECT_GT(doc.reflows, reflowsBefore) << "laid out at once";
        EXPECT_EQ(doc.undoKinds.back(), UNDO_NONE) << "Insert File cannot be undone";
        EXPECT_EQ(CPenmarkEngine::UndoRecord().kind, UNDO_NONE);
        EXPECT_EQ(Check(), "");
    }
    SetText("ab");
    Select(1, 1);
    CEditingEngine plain;
    ASSERT_TRUE(plain.NewContent());
    SetText(plain, "xyz");
    // This source has no final paragraph end, so the caret stays on the line of the inserted text.
    ASSERT_TRUE(doc.InsertDocument(&plain));
    EXPECT_EQ(Text(), "axyzb");
    EXPECT_EQ(Body()->caretAtNextLine, 0u);
}

TEST_F(DocumentCopy, InsertFileWithoutMemoryLeavesTheText) {
    CEditingEngine source;
    MakeSource(source);
    SetText("Hello world");
    Select(6, 6);
    std::string before = ContentImage(doc);
    WeftFailAllocation(1, true);
    EXPECT_FALSE(doc.InsertDocument(&source));
    WeftFailAllocation(0, false);
    EXPECT_EQ(ContentImage(doc), before);
    ASSERT_FALSE(doc.messages.empty());
    EXPECT_EQ(doc.messages.back(), PENMARK_MSG_NOMEMORY);
}

TEST_F(DocumentCopy, ACopyHoldsEverythingAndEditsOnItsOwn) {
    // Held by pointer so that the source can be destroyed partway through the test.
    auto source = std::make_unique<CEditingEngine>();
    MakeSource(*source);
    // The twelve characters are stored without a terminating zero, so the check below gives the
    // length explicitly.
    std::memcpy(source->contactId, "CONTACT00001", 12);
    source->flags |= DOCFLAG_TITLEPAGE;
    // The source's value is made nonzero so that the 0 expected in the copy shows a reset and not
    // a copied field.
    source->loaded = 1;
    // With the header active, the copy must translate the handle to its own header. A copy that
    // fell back to the body would be noticed.
    source->active = source->header;
    ASSERT_TRUE(source->LayoutAll());

    CEditingEngine copy;
    // The target gets content first, so the copy has to replace something and not merely fill an
    // empty document.
    ASSERT_TRUE(copy.NewContent());
    ASSERT_TRUE(copy.CopyContentFrom(source.get()));
    EXPECT_EQ(ContentImage(copy), ContentImage(*source));
    EXPECT_EQ(CheckEngineInvariants(copy), "");
    EXPECT_EQ(std::string(copy.contactId, 12), "CONTACT00001");
    EXPECT_EQ(copy.flags, source->flags);
    EXPECT_EQ(copy.loaded, 0);
    EXPECT_EQ(copy.active, copy.header) << "the copy of the source's active block";
    EXPECT_NE(copy.body, source->body);
    EXPECT_EQ(copy.pageCount, source->pageCount);
    {
        CHandleLock<HGLOBAL> a(copy.pageTable), b(source->pageTable);
        // Just the handles are compared: equal ones would mean that both documents own the same
        // layout.
        EXPECT_NE(a[0], b[0]) << "page layouts of its own";
    }

    // Edits of either leave the other alone; the picture outlives its source.
    std::string sourceImage = ContentImage(*source);
    SetText(copy, "Changed");
    EXPECT_EQ(ContentImage(*source), sourceImage);
    auto second = std::make_unique<CEditingEngine>();
    ASSERT_TRUE(second->NewContent());
    ASSERT_TRUE(second->CopyContentFrom(source.get()));
    // Destroying the source disposes its graphics, so the width read next must come from the
    // second document's own copy.
    source.reset();
    EXPECT_EQ(PictureWidth(*second), 40);
    EXPECT_EQ(CheckEngineInvariants(*second), "");
}

TEST_F(DocumentCopy, ACopyWithoutMemoryLeavesTheDocumentAsItWas) {
    CEditingEngine source;
    MakeSource(source);
    SetText("Mine");
    const std::string before = ContentImage(doc);
    bool copied = false;
    // The failing allocation moves one step later each round, until a round meets none and the
    // copy succeeds. The assertion after the loop catches the case where 99 rounds were not
    // enough.
    for (long nth = 1; nth < 100 && !copied; ++nth) {
        WeftFailAllocation(nth, false);
        copied = doc.CopyContentFrom(&source);
        WeftFailAllocation(0, false);
        if (!copied) {
            // ASSERT stops at the first damaged image, since later rounds would start from a
            // changed document.
            ASSERT_EQ(ContentImage(doc), before) << "allocation " << nth;
        }
    }
    ASSERT_TRUE(copied);
    EXPECT_EQ(ContentImage(doc), ContentImage(source));
}

}  // namespace
}  // namespace penmark_testing
