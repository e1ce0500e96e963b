// Text in chunks, runs that follow insertions and deletions, outside text,
// long insertions and pictures.
#include <string>
#include <vector>

#include "test_engine_fixture.h"

namespace penmark_testing {
namespace {

using Sizes = std::vector<int32_t>;

// Table-driven tests call NewContent at the top of each round, so one case's chunks and runs can't
// leak into the next, while the other tests work on the document the fixture hands them.
class Storage : public EngineTest {};

// Pins the smallest legal document. It has no text, yet one chunk and one run of each kind exist,
// so code that looks up a position finds something to land on even at length 0.
TEST_F(Storage, ANewDocumentHasOneEmptyChunkRunAndPage) {
    EXPECT_EQ(ChunkSizes(Body()), Sizes{0});
    ASSERT_EQ(Runs(Body(), true).size(), 1u);
    ASSERT_EQ(Runs(Body(), false).size(), 1u);
    EXPECT_EQ(Runs(Body(), true)[0].length, 0);
    // Each format table holds one record with one user, the body's single run of that kind. A
    // second user here would mean a count that no run in the body explains.
    EXPECT_EQ(UseCounts(doc, true), Sizes{1});
    EXPECT_EQ(UseCounts(doc, false), Sizes{1});
    EXPECT_EQ(doc.pageCount, 1);
    EXPECT_EQ(doc.pageSize.width, 2550);
    EXPECT_EQ(doc.pageSize.height, 3300);
    // The body rectangle leaves 375 units at the left and right (2550 - 2175) and 300 at the top
    // and bottom (3300 - 3000).
    EXPECT_EQ(doc.bodyRect.left, 375);
    EXPECT_EQ(doc.bodyRect.top, 300);
    EXPECT_EQ(doc.bodyRect.right, 2175);
    EXPECT_EQ(doc.bodyRect.bottom, 3000);
    EXPECT_EQ(doc.flags, DOCFLAG_RULER);
    EXPECT_EQ(doc.filledState, -1);
    EXPECT_STREQ(doc.databaseId, "            ");
    EXPECT_EQ(doc.defaultCharFormat.size, WeftConvertPointSize(10, 1));
    EXPECT_EQ(doc.defaultCharFormat.color, COLOR_BLACK);
    EXPECT_EQ(Body()->preferredX, -1);
    EXPECT_EQ(doc.active, doc.body);
    EXPECT_EQ(WeftGetHandleSize(doc.printRecord), PENMARK_PRINT_RECORD_SIZE);
    WeftRect printerPage;
    ASSERT_TRUE(WeftGetPrintInfo(doc.printRecord, WEFT_PRINT_PAGE_RECT, &printerPage)) << "the printer's defaults";
    // The page width has to agree with the print record's own page rectangle, so a new document
    // fits the default printer page without a separate setup step.
    EXPECT_EQ(printerPage.right - printerPage.left, doc.pageSize.width);
    // The page table is a block of handles, one for each page layout, so reading a page takes two
    // locks. The inner lock is declared last and is therefore released first.
    CHandleLock<HGLOBAL> pages(doc.pageTable);
    CHandleLock<PageLayout> page(pages[0]);
    EXPECT_EQ(page->state, PAGESTATE_DIRTY);
    EXPECT_EQ(page->lineCount, 0);
    EXPECT_EQ(Check(), "");
}

// The margins are fixed amounts taken off the given page and aren't scaled with it: 2480 - 375 =
// 2105 for the right edge and 3508 - 300 = 3208 for the bottom.
TEST_F(Storage, APrinterPageGivesTheGeometry) {
    PenmarkSize a4{2480, 3508};
    ASSERT_TRUE(doc.NewContent(&a4));
    EXPECT_EQ(doc.pageSize.width, 2480);
    EXPECT_EQ(doc.bodyRect.right, 2480 - 375);
    EXPECT_EQ(doc.bodyRect.bottom, 3508 - 300);
}

// Compares the chunk sizes with a table and the text with a plain std::string that gets the same
// edit. The sizes show how text was split, the string shows that no character was lost or moved.
TEST_F(Storage, InsertionsShapeTheChunks) {
    struct Case {
        const char* what;
        std::vector<int32_t> before;  // appended one after another
        int32_t position, count;
        Sizes chunks;
    };
    // A tail joins the chunk before it only while the sum stays below 2048. With 5000 into 100,
    // the last piece holds 954 and takes the tail of 50, giving 1004. With 3996 the last piece
    // holds 1998, and 1998 + 50 is exactly 2048, so the tail gets its own chunk. In the last case
    // 1096 characters lie behind the insertion and move in front of the next 100, giving 1196.
    const Case cases[] = {
        {"below 2048 stays in place", {100}, 50, 1947, {2047}},
        {"2047 + 1 in the middle splits", {2047}, 1000, 1, {1001, 1047}},
        {"2047 + 1 at the end fills up", {2047}, 2047, 1, {2048}},
        {"5000 into the middle of 100", {100}, 50, 5000, {2048, 2048, 1004}},
        {"exactly 2048 into nothing", {}, 0, 2048, {2048}},
        {"exactly 4096 into nothing", {}, 0, 4096, {2048, 2048}},
        {"exactly 6144 into nothing", {}, 0, 6144, {2048, 2048, 2048}},
        {"a tail too long to follow", {100}, 50, 3996, {2048, 1998, 50}},
        {"after a full chunk, a new one", {2048}, 2048, 1, {2048, 1}},
        {"into the front of the next", {2048, 100}, 2048, 10, {2048, 110}},
        {"next too full for it", {2048, 2040}, 2048, 10, {2048, 10, 2040}},
        {"a tail with no next chunk", {2048, 1000}, 2548, 1500, {2048, 2000, 500}},
        {"the tail in front of the next", {2048, 2048, 100}, 3000, 10, {2048, 962, 1196}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(doc.NewContent()) << c.what;
        TextBlock* b = nullptr;
        // The lock is taken inside the loop, after NewContent, so it refers to this case's body
        // and is released before the next round replaces the content.
        CHandleLock<TextBlock> block(doc.body);
        b = block.Get();
        std::string model;
        for (int32_t n : c.before) {
            std::string piece(static_cast<size_t>(n), 'a');
            // Appending at the current length builds the starting chunks. A piece that follows a
            // full chunk of 2048 opens a new one, so the sizes in the table become the chunk
            // sizes.
            ASSERT_TRUE(doc.InsertText(b, b->length, n, piece.data()));
            model += piece;
        }
        std::string text;
        // Capitals mark the new text against the lower-case filling, so a piece stored in the
        // wrong place shows up in the comparison with the model.
        for (int32_t i = 0; i < c.count; ++i) text += static_cast<char>('A' + i % 26);
        ASSERT_TRUE(doc.InsertText(b, c.position, c.count, text.data())) << c.what;
        model.insert(static_cast<size_t>(c.position), text);
        EXPECT_EQ(ChunkSizes(b), c.chunks) << c.what;
        EXPECT_EQ(BlockText(doc, b), model) << c.what;
        EXPECT_EQ(CheckEngineInvariants(doc), "") << c.what;
    }
}

// Covers the opposite direction: which chunks vanish, which stay though empty, and when the
// remainders on both sides of a cut are joined.
TEST_F(Storage, DeletionsShapeTheChunks) {
    struct Case {
        const char* what;
        std::vector<int32_t> before;
        int32_t from, to;
        Sizes chunks;
    };
    // Joining depends on the sum of the two remainders. Deleting 1000 to 5500 leaves 1000 and 6144
    // - 5500 = 644, which fit together as 1644. Deleting up to 5000 leaves 1000 and 1144, and 2144
    // is over 2048, so both chunks stay. The first chunk is kept even when it is empty, which
    // gives {0, 100}.
    const Case cases[] = {
        {"inside one chunk", {2048, 100}, 10, 20, {2038, 100}},
        {"a non-first chunk emptied goes", {2048, 100}, 2048, 2148, {2048}},
        {"the first chunk emptied stays", {2048, 100}, 0, 2048, {0, 100}},
        {"across chunks, the rest joins the first", {2048, 2048, 2048}, 1000, 5500, {1644}},
        {"across chunks, the rest stays in its own", {2048, 2048, 2048}, 1000, 5000, {1000, 1144}},
        {"across chunks, too much to join", {2048, 2048, 2048}, 2000, 2100, {2000, 1996, 2048}},
        {"everything", {2048, 2048, 10}, 0, 4106, {0}},
        {"whole middle chunks", {2048, 2048, 2048, 2048}, 2048, 6144, {2048, 2048}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(doc.NewContent()) << c.what;
        CHandleLock<TextBlock> block(doc.body);
        std::string model;
        for (int32_t n : c.before) {
            std::string piece;
            // The alphabet runs on from piece to piece instead of starting again, so a cut that is
            // off by a few characters changes the text that is left.
            for (int32_t i = 0; i < n; ++i) piece += static_cast<char>('a' + (model.size() + i) % 26);
            ASSERT_TRUE(doc.InsertText(block.Get(), block->length, n, piece.data()));
            model += piece;
        }
        // The expected sizes make sense only if the setup produced one chunk for each piece, so
        // the case stops here when it didn't.
        ASSERT_EQ(ChunkSizes(block.Get()).size(), c.before.size()) << c.what;
        doc.DeleteText(block.Get(), c.from, c.to);
        model.erase(static_cast<size_t>(c.from), static_cast<size_t>(c.to - c.from));
        EXPECT_EQ(ChunkSizes(block.Get()), c.chunks) << c.what;
        EXPECT_EQ(BlockText(doc, block.Get()), model) << c.what;
        EXPECT_EQ(CheckEngineInvariants(doc), "") << c.what;
    }
}

// The text goes in as pieces of at most 32767 characters, and the layout hears of each one
// separately. 100000 gives three full pieces and a last one of 1699.
TEST_F(Storage, ALongInsertionIsStoredInPiecesOfA16BitCount) {
    std::string text(100000, 'x');
    for (size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>(CH_PARAGRAPH);
    Type(0, "ab");
    // Typing "ab" has reported a shift of its own, which would otherwise be counted among the
    // four.
    doc.shifts.clear();
    Type(1, text);
    ASSERT_EQ(doc.shifts.size(), 4u);
    EXPECT_EQ(doc.shifts[0].position, 1);
    EXPECT_EQ(doc.shifts[0].count, 32767);
    // Each piece goes in behind the one before it, so the second starts at 32768. Inserting them
    // all at 1 would store them in reverse order.
    EXPECT_EQ(doc.shifts[1].position, 1 + 32767);
    EXPECT_EQ(doc.shifts[3].count, 100000 - 3 * 32767);
    EXPECT_EQ(Text(), "a" + text + "b");
    // However many pieces and paragraph ends went in, they share one paragraph format, so a single
    // run covers all 100002 characters.
    EXPECT_EQ(Runs(Body(), true)[0].length, 100002);
    EXPECT_EQ(Check(), "");
}

// An insertion is all or nothing to its caller. 70000 characters need three pieces, and when the
// second fails the first is already in the text and has to come out again.
TEST_F(Storage, AFailedLaterPieceTakesTheEarlierOnesOut) {
    Type(0, "ab");
    // The image holds text, runs, picture places and the format tables, but no chunk sizes. The
    // rollback may therefore leave other chunk borders behind, as long as Check accepts them.
    std::string before = ContentImage(doc);
    std::string text(70000, 'y');
    // The first piece needs 16 new chunks and the table; fail in the second.
    WeftFailAllocation(20, true);
    EXPECT_FALSE(doc.InsertText(Body(), 1, static_cast<int32_t>(text.size()), text.data()));
    // Failures are switched off before the checks, so that nothing after this point runs under the
    // injected shortage.
    WeftFailAllocation(0, false);
    EXPECT_EQ(ContentImage(doc), before);
    EXPECT_EQ(Check(), "");
}

// Line ends of different systems become one paragraph character, and control characters the text
// can't hold are dropped without failing the call.
TEST_F(Storage, TextFromOutsideKeepsOnlyTheCharactersTheTextMayHold) {
    struct Case {
        std::string in, out;
    };
    const std::string p(1, static_cast<char>(CH_PARAGRAPH));
    // CR followed by LF counts as one end, while LF followed by CR counts as two. Strings with a
    // NUL are built with an explicit length, and the 9 takes in the literal's own terminator,
    // which is dropped as well. The split literals keep the hex escape from swallowing the "b" of
    // "break".
    const Case cases[] = {
        {"a\r\nb", "a" + p + "b"},
        {"a\nb", "a" + p + "b"},
        {"a\rb", "a" + p + "b"},
        {"a\n\rb", "a" + p + p + "b"},
        {"a\r\r\nb", "a" + p + p + "b"},
        {std::string("x\x01\x02\x03\x04y", 6), "xy"},
        {"page\x0c"
         "break",
         "page" + p + "break"},
        {"line\x0b"
         "break",
         "line" + p + "break"},
        {"tab\there", "tab\there"},
        {std::string("nul\0x\x1b\x7f\xe9", 9), "nulx\x7f\xe9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(doc.NewContent());
        CHandleLock<TextBlock> block(doc.body);
        ASSERT_TRUE(doc.InsertOutsideText(block.Get(), 0, static_cast<int32_t>(c.in.size()), c.in.data()));
        EXPECT_EQ(BlockText(doc, block.Get()), c.out) << c.in;
        EXPECT_EQ(CheckEngineInvariants(doc), "") << c.in;
    }
}

// Reading and locating treat a chunk boundary differently. CharAt(2048) must return the first
// character of the second chunk, whereas LocateChunk(2048) answers with the end of the first,
// where an insertion can still fill up a chunk.
TEST_F(Storage, CharactersAreReadAcrossChunks) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += static_cast<char>('a' + i % 26);
    Type(0, text);
    for (int32_t at : {0, 2047, 2048, 2049, 4095, 4096, 4999}) {
        EXPECT_EQ(doc.CharAt(Body(), at), static_cast<unsigned char>(text[static_cast<size_t>(at)])) << at;
    }
    EXPECT_EQ(doc.CharAt(Body(), 5000), 0) << "past the end";
    std::string part(3000, '\0');
    // Positions 1000 to 3999 cross the boundary at 2048, so the copy has to be put together from
    // two chunks.
    doc.ReadChars(Body(), 1000, 3000, part.data());
    EXPECT_EQ(part, text.substr(1000, 3000));
    int32_t offset;
    EXPECT_EQ(doc.LocateChunk(Body(), 2048, &offset), 0) << "a boundary ends the earlier chunk";
    EXPECT_EQ(offset, 2048);
    EXPECT_EQ(doc.LocateChunk(Body(), 2049, &offset), 1);
    EXPECT_EQ(offset, 1);
}

// A position on a boundary belongs to the run that starts there: with lengths 5 and 3, position 5
// is offset 0 of run 1. At 8 even the empty last run is preferred to the end of run 1.
TEST_F(Storage, RunLookUpTakesTheFollowingRunAtABoundary) {
    const FormatRun runs[] = {{0, 5}, {1, 3}, {2, 0}};
    struct Case {
        int32_t position, index, offset;
    };
    const Case cases[] = {{0, 0, 0}, {4, 0, 4}, {5, 1, 0}, {7, 1, 2}, {8, 2, 0}};
    for (const Case& c : cases) {
        int32_t offset;
        EXPECT_EQ(CPenmarkEngine::FindRun(runs, c.position, 3, &offset), c.index) << c.position;
        EXPECT_EQ(offset, c.offset) << c.position;
        // The hint says that run 1 starts at 5, so positions 0 and 4 lie in front of it and force
        // the search backwards. It is rebuilt for each case because FindRun writes its result into
        // it.
        PenmarkLookupHint hint{1, 5};
        EXPECT_EQ(CPenmarkEngine::FindRun(runs, c.position, 3, &offset, &hint), c.index) << "hinted " << c.position;
        EXPECT_EQ(offset, c.offset) << "hinted " << c.position;
    }
    const FormatRun two[] = {{0, 5}, {1, 3}};
    int32_t offset;
    // Without a run behind it, the end position stays in the last run at an offset equal to that
    // run's length.
    EXPECT_EQ(CPenmarkEngine::FindRun(two, 8, 2, &offset), 1) << "the very end is in the last run";
    EXPECT_EQ(offset, 3);
}

// A hint may speed up the search but must not change its answer. Every position is looked up from
// every seventh run, both before and after the target, and compared with a plain walk from the
// start.
TEST_F(Storage, RunLookUpFromAnyHintAgreesWithTheWalk) {
    std::vector<FormatRun> runs;
    int32_t total = 0;
    for (int i = 0; i < 100; ++i) {
        // The lengths vary between 1 and 11, so the run borders fall at uneven distances. Only the
        // run added after the loop is empty.
        runs.push_back({static_cast<int16_t>(i), 1 + (i * 37) % 11});
        total += runs.back().length;
    }
    runs.push_back({100, 0});
    const int32_t n = static_cast<int32_t>(runs.size());
    std::vector<int32_t> starts;
    for (int32_t i = 0, at = 0; i < n; at += runs[static_cast<size_t>(i)].length, ++i) starts.push_back(at);
    for (int32_t position = 0; position <= total; ++position) {
        int32_t expected = 0;
        while (expected < n - 1 &&
               starts[static_cast<size_t>(expected)] + runs[static_cast<size_t>(expected)].length <= position)
            ++expected;
        for (int32_t h = 0; h < n; h += 7) {
            PenmarkLookupHint hint{h, starts[static_cast<size_t>(h)]};
            int32_t offset;
            ASSERT_EQ(CPenmarkEngine::FindRun(runs.data(), position, n, &offset, &hint), expected)
                << position << " from " << h;
            ASSERT_EQ(offset, position - starts[static_cast<size_t>(expected)]);
            // The hint must come back naming the run that was found and its true start, since the
            // next search trusts both.
            ASSERT_EQ(hint.index, expected);
            ASSERT_EQ(hint.start, starts[static_cast<size_t>(expected)]);
        }
    }
}

// Typed characters take the format of the character before them, but paragraph formats follow the
// paragraph. The two kinds of run therefore treat an insertion at a boundary differently.
TEST_F(Storage, TypingAfterABoldWordContinuesBoldAndAParagraphStartTakesItsParagraph) {
    const std::string p(1, static_cast<char>(CH_PARAGRAPH));
    Type(0, "one bold two" + p + "next");
    CharFormat bold = Bold();
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 4, 8, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
    Type(8, "er");
    EXPECT_EQ(Text().substr(4, 6), "bolder");
    EXPECT_TRUE(CharFormatAt(9).style & STYLE_BOLD) << "typed after the bold word";
    EXPECT_FALSE(CharFormatAt(10).style & STYLE_BOLD);
    ParagraphFormat centre{};
    centre.alignment = ALIGN_CENTER;
    // With "er" added, the first paragraph has 14 characters and its end mark sits at 14, so the
    // second begins at 15.
    const int32_t second = 15;
    // An empty range still formats the whole paragraph it stands in.
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), second, second, PARA_ALIGN, &centre, FALSE));
    Type(second, "the ");
    EXPECT_EQ(ParagraphFormatAt(second).alignment, ALIGN_CENTER) << "the start of a paragraph is its own";
    EXPECT_EQ(ParagraphFormatAt(second - 1).alignment, ALIGN_LEFT);
    // The new text went into the second run, so the first still ends right after its paragraph
    // mark.
    EXPECT_EQ(Runs(Body(), true)[0].length, second);
    EXPECT_EQ(Check(), "");
}

// When a deletion takes a paragraph mark, the two halves become one paragraph and one run. What is
// left of the second loses its right alignment and takes the first one's indent and tabs.
TEST_F(Storage, DeletingAcrossAParagraphEndKeepsTheFirstParagraphsFormat) {
    const std::string p(1, static_cast<char>(CH_PARAGRAPH));
    Type(0, "first" + p + "second" + p + "third");
    ParagraphFormat indented{};
    indented.leftIndent = 300;
    indented.tabCount = 1;
    indented.tabs[0] = {600, TAB_RIGHT, '.', 0};
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 0, 0, PARA_ALL, &indented, FALSE));
    ParagraphFormat right{};
    right.alignment = ALIGN_RIGHT;
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 6, 6, PARA_ALL, &right, FALSE));
    ASSERT_EQ(Runs(Body(), true).size(), 3u);
    doc.DeleteText(Body(), 3, 9);  // "st\rsec"
    EXPECT_EQ(Text(), "firond" + p + "third");
    EXPECT_EQ(ParagraphFormatAt(0).leftIndent, 300);
    EXPECT_EQ(ParagraphFormatAt(4).leftIndent, 300) << "the joined paragraph is the first one";
    EXPECT_EQ(ParagraphFormatAt(4).tabs[0].position, 600);
    // "firond" and its mark make 7 characters, so the run ends on a paragraph end again.
    EXPECT_EQ(Runs(Body(), true)[0].length, 7);
    EXPECT_EQ(ParagraphFormatAt(8).leftIndent, 0);
    EXPECT_EQ(Check(), "");
}

// Starts with several runs of both kinds, so the deletion has to remove all but one of each. Check
// then confirms that the records of the removed runs gave up their uses.
TEST_F(Storage, DeletingEverythingLeavesTheFirstRunEmpty) {
    const std::string p(1, static_cast<char>(CH_PARAGRAPH));
    Type(0, "a" + p + "b" + p + "c");
    CharFormat bold = Bold();
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 2, 3, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
    ParagraphFormat centre{};
    centre.alignment = ALIGN_CENTER;
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 2, 2, PARA_ALIGN, &centre, FALSE));
    doc.DeleteText(Body(), 0, Body()->length);
    EXPECT_EQ(Runs(Body(), true).size(), 1u);
    EXPECT_EQ(Runs(Body(), false).size(), 1u);
    EXPECT_EQ(Runs(Body(), false)[0].length, 0);
    EXPECT_EQ(ChunkSizes(Body()), Sizes{0});
    EXPECT_EQ(Check(), "");
}

// Each edit reports its position and length to the layout and raises the modified count by one.
// The reports are checked before the two deletions further down, which would add to them.
TEST_F(Storage, EditsReachTheLayoutAndMarkTheDocument) {
    Type(0, "hello");
    doc.DeleteText(Body(), 1, 3);
    ASSERT_EQ(doc.shifts.size(), 1u);
    EXPECT_EQ(doc.shifts[0].count, 5);
    ASSERT_EQ(doc.shrinks.size(), 1u);
    EXPECT_EQ(doc.shrinks[0].position, 1);
    EXPECT_EQ(doc.shrinks[0].count, 2);
    EXPECT_EQ(doc.modified, 2);
    // An empty range deletes nothing. The next range, 2 to 99, is cut to the length of 3 and takes
    // only the "o".
    doc.DeleteText(Body(), 2, 2);
    doc.DeleteText(Body(), 2, 99);
    EXPECT_EQ(Text(), "hl") << "a range past the end is cut to it";
}

// The tests tell pictures apart by the width given here.
WeftGraphic Graphic(int32_t width, int32_t height) {
    uint32_t pixel = 0xFF000000;
    return WeftNewGraphic(width, height, &pixel, 1, 1, "test");
}

// A picture entry stores its distance from the picture before it, not its position. The first
// counts from the start of the text, so pictures at 2 and 5 have offsets 2 and 3.
TEST_F(Storage, PicturesMoveWithTheTextAndGoWithTheirCharacters) {
    const std::string pic(1, static_cast<char>(CH_PICTURE));
    Type(0, "ab" + pic + "cd" + pic + "e");
    // The characters are already in the text and this adds the entries for them. Check would
    // report a mismatch until both are in, so it is called after the second.
    ASSERT_TRUE(doc.InsertPicture(Body(), 2, Graphic(100, 50)));
    ASSERT_TRUE(doc.InsertPicture(Body(), 5, Graphic(30, 20)));
    EXPECT_FALSE(doc.InsertPicture(Body(), 2, nullptr)) << "no graphic";
    EXPECT_EQ(Check(), "");
    PictureEntry entry;
    doc.GetPicture(Body(), 5, &entry);
    EXPECT_EQ(entry.width, 30);
    EXPECT_EQ(entry.offset, 3);
    Type(1, "xyz");  // before both: only the first offset grows
    doc.GetPicture(Body(), 5, &entry);
    EXPECT_EQ(entry.width, 100);
    EXPECT_EQ(entry.offset, 5);
    doc.GetPicture(Body(), 8, &entry);
    EXPECT_EQ(entry.width, 30);
    EXPECT_EQ(entry.offset, 3);
    doc.DeleteText(Body(), 4, 6);  // "b" and the first picture
    EXPECT_EQ(Body()->pictureCount, 1);
    doc.GetPicture(Body(), 6, &entry);
    EXPECT_EQ(entry.width, 30);
    // The entry behind a deleted picture inherits its distance: 5 + 3, less the two deleted
    // characters, is 6.
    EXPECT_EQ(entry.offset, 6);
    doc.GetPicture(Body(), 0, &entry);
    EXPECT_EQ(entry.width, 30) << "no picture there: the first entry";
    EXPECT_EQ(Check(), "");
}

// Position 1 holds an ordinary letter and 3 is the end of the text, so both are refused. The
// graphic stays with the caller after a refusal, which is why one serves both calls and is
// disposed of here.
TEST_F(Storage, APictureNeedsItsCharacter) {
    Type(0, "abc");
    WeftGraphic g = Graphic(10, 10);
    EXPECT_FALSE(doc.InsertPicture(Body(), 1, g));
    EXPECT_FALSE(doc.InsertPicture(Body(), 3, g));
    WeftDisposeGraphic(g);
    EXPECT_EQ(Body()->pictureCount, 0);
}

}  // namespace
}  // namespace penmark_testing
