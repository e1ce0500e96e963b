// The native document format: the bytes of a small document written out by
// hand from the layout, round trips of every record kind, the reader's edge
// cases, and files whose counts, indexes and bounds do not hold together.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "test_engine_fixture.h"
#include "win32/fault_injection.h"

namespace penmark_testing {
namespace {

using Bytes = std::string;

// Little-endian fields in file order, for the documents the tests write by hand.
class ByteBuilder {
public:
    // Masks each half instead of casting, so negative and positive values follow one path: 2550 is
    // 0x09F6 and goes out as F6 09, and -1 as FF FF. Bits above the sixteenth are dropped without
    // a check, so a field that needs more must go through I32.
    ByteBuilder& I16(int v) {
        m_bytes += static_cast<char>(v & 0xFF);
        m_bytes += static_cast<char>((v >> 8) & 0xFF);
        return *this;
    }
    // Sends the low half first, then the high half, which puts all four bytes in little-endian
    // order: 3600 is 0x0E10 and becomes 10 0E 00 00. The 64-bit parameter takes both signed values
    // such as -1 and unsigned flag words without narrowing at the call.
    ByteBuilder& I32(int64_t v) {
        I16(static_cast<int>(v & 0xFFFF));
        return I16(static_cast<int>((v >> 16) & 0xFFFF));
    }
    ByteBuilder& Raw(const std::string& s) {
        m_bytes += s;
        return *this;
    }
    ByteBuilder& Zeros(size_t n) { return Raw(std::string(n, '\0')); }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// Overwrites two bytes in place, in the same byte order as ByteBuilder. The file keeps its length,
// so every other offset a test has worked out stays valid. The caller must keep at + 1 inside the
// string, since operator[] does not check.
void Put16At(Bytes& b, size_t at, int v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32At(Bytes& b, size_t at, int64_t v) {
    Put16At(b, at, static_cast<int>(v & 0xFFFF));
    Put16At(b, at + 2, static_cast<int>((v >> 16) & 0xFFFF));
}

// Sum of the fixed fields before it: magic 4, version 2, page size 4, margins 8, body 8, header
// and footer rectangles 16, counts, reserved and flags 10, creation time 10, title 32, filled
// state 4, page count 4, contact id 12. The literal offsets the tests patch, such as 42 for the
// paragraph count, 48 for the flags and 98 for the page count, come from the same list and move
// with it.
constexpr size_t kPrintSizeAt = 114;  // the print record's size, then the record
// A 4-byte use count comes first, which puts the alignment at offset 10 and the tab count at 16,
// where the cases below patch them.
constexpr size_t kParagraphBytes = 78;
// Use count 4, name 64, then size, style and colour at 2 bytes each, so the colour is at offset
// 72.
constexpr size_t kFontBytes = 74;
// Eight 4-byte fields (length, two selection ends, two anchor ends, then the paragraph run,
// character run and picture counts), a 2-byte kind at offset 32 and one byte for the caret flag:
// 32 + 2 + 1 = 35.
constexpr size_t kBlockHeadBytes = 35;

// Fixture that moves documents through real files in a session folder. Save and Load are the two
// halves of a round trip, and LoadChecked is the form for altered bytes, where only the result
// code and the soundness of an accepted document matter.
class NativeFormat : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::filesystem::create_directories(dir.path() / "session");
        // A known print record, so that the bytes of the file are known.
        CHandleLock<unsigned char> record(doc.printRecord);
        // Each byte equals its own index, so a record that is shifted or cut short cannot compare
        // equal. The value 13 is among them, which matters to any search of the file for a
        // carriage return.
        for (int i = 0; i < 148; ++i) record[i] = static_cast<unsigned char>(i);
    }
    void TearDown() override {
        // Disarms here and not in the test that injects the fault, so that a test which stops
        // early cannot leave it armed for the next one.
        win32::ClearWriteFault();
        EngineTest::TearDown();
    }
    // The host's path to the file that Spec names for the toolkit. Save and Load need both,
    // because one side of each goes through the toolkit and the other through a standard stream.
    std::string Native(const std::string& name) { return (dir.path() / "session" / name).string(); }
    WeftFileSpec Spec(const std::string& name) {
        WeftFileSpec spec;
        EXPECT_TRUE(WeftMakeFileSpec("C:\\", name.c_str(), &spec));
        return spec;
    }
    // Writes `d` to a file and answers the file's bytes.
    Bytes Save(CPenmarkEngine& d, int* result = nullptr) {
        WeftFileSpec spec = Spec("saved.wpa");
        // Creates the file before opening it for writing. The checks in this helper are EXPECT and
        // not ASSERT because a fatal assertion can only be used in a function that returns void.
        EXPECT_EQ(WeftCreateFile(&spec), 0);
        int file = WeftOpenFile(&spec, WEFT_OPEN_WRITE | WEFT_OPEN_SHARED);
        EXPECT_GT(file, 0);
        int r = d.WriteNative(file);
        // Closes before the stream below reads the file, so the bytes compared are those of a
        // finished write.
        EXPECT_EQ(WeftCloseFile(file), 0);
        if (result) *result = r;
        std::ifstream in(Native("saved.wpa"), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Reads `bytes` as a file into `into` (made fresh by NewContent).
    int Load(const Bytes& bytes, CPenmarkEngine& into) {
        {
            // The inner scope ends the stream's life, which flushes and closes the file before the
            // toolkit opens it. Without it the reader could see a file that is still partly in the
            // stream's buffer.
            std::ofstream out(Native("loaded.wpa"), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        WeftFileSpec spec = Spec("loaded.wpa");
        int file = WeftOpenFile(&spec, WEFT_OPEN_READ);
        EXPECT_GT(file, 0);
        int r = into.ReadNative(file);
        EXPECT_EQ(WeftCloseFile(file), 0);
        return r;
    }
    std::unique_ptr<CRecordingEngine> Fresh() {
        auto d = std::make_unique<CRecordingEngine>();
        EXPECT_TRUE(d->NewContent());
        return d;
    }
    // Loads `bytes` into a fresh document and answers the result; a document
    // that loads must hold together.
    int LoadChecked(const Bytes& bytes) {
        auto d = Fresh();
        int r = Load(bytes, *d);
        // Only an accepted document is checked. After any other result the content may be partly
        // filled, and it is simply destroyed on return.
        if (r == 0) {
            EXPECT_EQ(CheckEngineInvariants(*d), "");
        }
        return r;
    }
    static TextBlock* Lock(HGLOBAL block) { return static_cast<TextBlock*>(WeftLockHandle(block)); }
    static void Unlock(HGLOBAL block) { (void)GlobalUnlock(block); }

    // A document with every kind of record: two paragraph formats with tabs
    // and leaders, three character formats, a picture, a header with a page
    // field and a footer, a title block and a contact id.
    void FillEveryKind(CPenmarkEngine& d) {
        TextBlock* body = Lock(d.body);
        // The picture character is code 0, so it is appended as a char; inside a literal it would
        // end the string. Offsets used later: the picture at 5, the first paragraph end at 13, the
        // second paragraph from 14 to 26, "End" from 27, 30 characters in all.
        std::string text = std::string("Dear ") + char(CH_PICTURE) + " reader\r\tTotal\t12.50\rEnd";
        ASSERT_TRUE(d.InsertText(body, 0, static_cast<int32_t>(text.size()), text.data()));
        WeftGraphic picture = WeftNewGraphic(30, 20, nullptr, 3, 2, "");
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(d.InsertPicture(body, 5, picture));
        ParagraphFormat tabs{};
        tabs.leftIndent = 150;
        tabs.rightIndent = 75;
        // Negative here and in the spacing below, so that a reader which forgets to extend the
        // sign of a 16-bit field gives back a different value.
        tabs.firstIndent = -75;
        tabs.alignment = ALIGN_JUSTIFY;
        tabs.spacing = -120;
        tabs.flags = PARAFLAG_KEEPWITHNEXT;
        tabs.tabCount = 2;
        // Field by field: a copied temporary would bring its padding bytes along.
        tabs.tabs[0].position = 600;
        tabs.tabs[0].alignment = TAB_LEFT;
        tabs.tabs[0].alignChar = '.';
        tabs.tabs[0].leader = 1;
        tabs.tabs[1].position = 1500;
        tabs.tabs[1].alignment = TAB_CHARACTER;
        tabs.tabs[1].alignChar = ',';
        tabs.tabs[1].leader = '-';
        ASSERT_TRUE(d.ApplyParagraphAttribute(body, 14, 28, PARA_ALL, &tabs, FALSE));
        CharFormat serif{};
        std::strcpy(serif.name, "Liberation Serif");
        serif.size = WeftConvertPointSize(14, 1);
        serif.style = STYLE_BOLD | STYLE_UNDERLINE;
        serif.color = COLOR_RED;
        ASSERT_TRUE(d.ApplyCharAttribute(body, 0, 4, CHAR_ALL, &serif, STYLEMODE_SET, FALSE));
        CharFormat italic{};
        italic.style = STYLE_ITALIC;
        ASSERT_TRUE(d.ApplyCharAttribute(body, 20, 25, CHAR_STYLE, &italic, STYLEMODE_ADD, FALSE));
        // The selection and anchor differ from each other and from zero, so swapped fields show.
        // The "selection backwards" case relies on the end being 9: it moves the start to 10.
        body->selStart = 3;
        body->selEnd = 9;
        body->anchorStart = 3;
        body->anchorEnd = 4;
        body->caretAtNextLine = 1;
        Unlock(d.body);

        d.header = d.NewTextBlock();
        d.footer = d.NewTextBlock();
        ASSERT_TRUE(d.header && d.footer);
        for (HGLOBAL handle : {d.header, d.footer}) {
            TextBlock* b = Lock(handle);
            // The kind is stored with each block, and the reader refuses a block whose kind does
            // not fit its place in the file.
            b->kind = handle == d.header ? BLOCK_HEADER : BLOCK_FOOTER;
            std::string t = handle == d.header ? std::string("Page ") + char(CH_FIELD_PAGE) : "Footer";
            ASSERT_TRUE(d.InsertText(b, 0, static_cast<int32_t>(t.size()), t.data()));
            Unlock(handle);
        }
        d.flags |= DOCFLAG_HEADER | DOCFLAG_FOOTER | DOCFLAG_TITLEPAGE | DOCFLAG_PAGEGUIDES;
        // Both rectangles keep the body's left and right edges, 375 and 2175. The header ends at
        // 250, above the body's top at 300, and the footer starts at 3050, below its bottom at
        // 3000.
        d.headerRect = {375, 100, 2175, 250};
        d.footerRect = {375, 3050, 2175, 3200};
        // 45296 is above 32767, so a seconds field handled as a signed 16-bit number would not
        // survive the round trip.
        d.created = {1996, 3, 7, 45296};
        // Copies 22 characters and the closing zero. The bytes after the inner zero show that the
        // title is kept as a raw 32-byte block and not cut at the end of a string.
        std::memcpy(d.titleBlock, "Letter to the board\0\x7f\x01", 23);
        d.filledState = 0;
        std::memcpy(d.storedContactId, "ABCDEFGHIJKL", 12);
        d.reserved = 7;
        ASSERT_EQ(CheckEngineInvariants(d), "");
    }
};

TEST_F(NativeFormat, ASmallDocumentHasTheBytesOfTheLayout) {
    TextBlock* body = Body();
    Type(0, "Hi\rx");
    CharFormat bold = Bold();
    ASSERT_TRUE(doc.ApplyCharAttribute(body, 3, 4, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
    body->selStart = 1;
    body->selEnd = 2;
    doc.created = {1996, 3, 7, 3600};
    ASSERT_EQ(WeftConvertPointSize(10, 1), 42) << "10 points are 42 layout units";

    // The expected file is built without the writer, so a mistake shared by writer and reader
    // cannot hide. It comes to 547 bytes: 264 up to the tables, 78 for one paragraph record, 148
    // for two font records, 35 for the block head, 18 for three runs and 4 of text.
    ByteBuilder b;
    b.Raw("WLEZ").I16(5);                       // magic, version
    b.I16(2550).I16(3300);                      // page size
    b.I16(375).I16(300).I16(375).I16(300);      // margins
    b.I16(375).I16(300).I16(2175).I16(3000);    // body
    b.Zeros(8).Zeros(8);                        // header and footer rectangles
    b.I16(1).I16(2).I16(0).I32(DOCFLAG_RULER);  // P, F, reserved, flags
    b.I16(1996).I16(3).I16(7).I32(3600);        // created
    b.Zeros(32).I32(-1).I32(1).Zeros(12);       // title, filled state, pages, contact id
    b.I16(148);
    for (int i = 0; i < 148; ++i) b.Raw(std::string(1, static_cast<char>(i)));
    b.I32(1).Zeros(kParagraphBytes - 4);       // the default paragraph, used by one run
    b.I32(1).Zeros(64).I16(42).I16(0).I16(1);  // plain, 10 points, black
    b.I32(1).Zeros(64).I16(42).I16(STYLE_BOLD).I16(1);
    b.I32(4).I32(1).I32(2).I32(0).I32(0);  // length, selection, anchor
    b.I32(1).I32(2).I32(0).I16(BLOCK_BODY).Raw(std::string(1, '\0'));
    // One run covers both paragraphs because they share record 0. The character runs split at 3,
    // since only the "x" at offset 3 is bold.
    b.I16(0).I32(4);                // paragraph run
    b.I16(0).I32(3).I16(1).I32(1);  // character runs
    b.Raw("Hi\rx");
    EXPECT_EQ(Save(doc), b.bytes());
    EXPECT_EQ(doc.loaded, 1);

    auto back = Fresh();
    // Loads the handwritten bytes and not the saved ones, so the reader is held to the layout on
    // its own.
    ASSERT_EQ(Load(b.bytes(), *back), 0);
    EXPECT_EQ(ContentImage(*back), ContentImage(doc));
    EXPECT_EQ(CheckEngineInvariants(*back), "");
    EXPECT_EQ(back->typingFormat.style, 0) << "the caret at 1 sits in plain text";
}

TEST_F(NativeFormat, EveryRecordKindComesBackUnchanged) {
    FillEveryKind(doc);
    Bytes first = Save(doc);
    auto back = Fresh();
    ASSERT_EQ(Load(first, *back), 0);
    EXPECT_EQ(CheckEngineInvariants(*back), "");
    EXPECT_EQ(ContentImage(*back), ContentImage(doc));
    EXPECT_EQ(back->flags, doc.flags);
    EXPECT_EQ(back->reserved, 7);
    EXPECT_EQ(std::memcmp(&back->headerRect, &doc.headerRect, sizeof doc.headerRect), 0);
    EXPECT_EQ(std::memcmp(&back->footerRect, &doc.footerRect, sizeof doc.footerRect), 0);
    EXPECT_EQ(back->created.year, 1996);
    EXPECT_EQ(back->created.seconds, 45296);
    EXPECT_EQ(std::memcmp(back->titleBlock, doc.titleBlock, 32), 0);
    EXPECT_EQ(back->filledState, 0);
    EXPECT_EQ(std::string(back->contactId, 12), "ABCDEFGHIJKL");
    {
        CHandleLock<unsigned char> a(doc.printRecord), c(back->printRecord);
        EXPECT_EQ(std::memcmp(a.Get(), c.Get(), 148), 0);
    }
    {
        CHandleLock<TextBlock> b(back->body);
        EXPECT_EQ(b->selStart, 3);
        EXPECT_EQ(b->selEnd, 9);
        EXPECT_EQ(b->anchorEnd, 4);
        EXPECT_EQ(b->caretAtNextLine, 1u);
        // The block head has no field for this value; a loaded block starts with it at -1.
        EXPECT_EQ(b->preferredX, -1);
        CHandleLock<PictureEntry> pictures(b->pictures);
        int32_t width = 0, height = 0;
        WeftGetGraphicDimensions(pictures[0].graphic, &width, &height);
        EXPECT_EQ(width, 30);
        EXPECT_EQ(height, 20);
    }
    EXPECT_NE(back->headerLayout, nullptr);
    EXPECT_NE(back->footerLayout, nullptr);
    EXPECT_EQ(back->active, back->body);
    // Compares whole files, which also catches a stored field that none of the checks above looks
    // at.
    EXPECT_EQ(Save(*back), first) << "a second save writes the same bytes";
}

TEST_F(NativeFormat, EdgeCasesOfTheReader) {
    Bytes plain = Save(doc);
    {
        SCOPED_TRACE("a print record of another size is skipped and the printer page flag cleared");
        // Swaps the 150 bytes of size and record for 102 bytes. The reader finds the tables only
        // if it steps over the size the file states, not over a fixed 148.
        Bytes b = plain.substr(0, kPrintSizeAt);
        Put32At(b, 48, DOCFLAG_RULER | DOCFLAG_PRINTERPAGE);
        ByteBuilder odd;
        odd.I16(100).Raw(std::string(100, 'p'));
        b += odd.bytes() + plain.substr(kPrintSizeAt + 2 + 148);
        auto d = Fresh();
        ASSERT_EQ(Load(b, *d), 0);
        EXPECT_EQ(d->flags, DOCFLAG_RULER);
    }
    for (int64_t pages : {0LL, 3LL, 0x7FFFFFFFLL}) {
        SCOPED_TRACE("stored page count " + std::to_string(pages));
        Bytes b = plain;
        Put32At(b, 98, pages);
        auto d = Fresh();
        ASSERT_EQ(Load(b, *d), 0);
        // Zero is raised to 1 and 3 is kept. For the huge count only the upper bound below is
        // checked, because the exact cap is the reader's own affair.
        if (pages <= 3) {
            EXPECT_EQ(d->pageCount, pages == 0 ? 1 : pages);
        }
        EXPECT_LE(d->pageCount, static_cast<int32_t>(b.size())) << "the count is only a capped hint";
    }
    // The lengths sit on and around the 2048-character chunk: an empty text still gets one chunk
    // of size 0, an exact multiple gets no empty chunk after it, and 2049 leaves a last chunk of
    // 1.
    for (size_t length : {size_t{0}, size_t{2048}, size_t{2049}, size_t{4096}}) {
        SCOPED_TRACE("a body of " + std::to_string(length) + " characters");
        auto d = Fresh();
        TextBlock* body = Lock(d->body);
        std::string text(length, 'a');
        ASSERT_TRUE(d->InsertText(body, 0, static_cast<int32_t>(length), text.data()));
        Unlock(d->body);
        auto back = Fresh();
        ASSERT_EQ(Load(Save(*d), *back), 0);
        CHandleLock<TextBlock> b(back->body);
        std::vector<int32_t> expected = length == 0      ? std::vector<int32_t>{0}
                                        : length == 2049 ? std::vector<int32_t>{2048, 1}
                                        : length == 4096 ? std::vector<int32_t>{2048, 2048}
                                                         : std::vector<int32_t>{2048};
        EXPECT_EQ(ChunkSizes(b.Get()), expected);
        EXPECT_EQ(CheckEngineInvariants(*back), "");
    }
    {
        SCOPED_TRACE("twelve zero bytes of contact id leave the document's id as it was");
        auto d = Fresh();
        // Set after NewContent and before the load, so the check sees what the load itself does to
        // the id.
        std::memcpy(d->contactId, "KEEPTHISIDXX", 12);
        ASSERT_EQ(Load(plain, *d), 0);
        EXPECT_EQ(std::string(d->contactId, 12), "KEEPTHISIDXX");
    }
    // The versions on either side of 5, the one the writer stores; a newer file is refused just
    // like an older one.
    for (int version : {4, 6}) {
        Bytes b = plain;
        Put16At(b, 4, version);
        EXPECT_EQ(LoadChecked(b), 1) << "version " << version;
    }
    Bytes wrongMagic = plain;
    wrongMagic[0] = 'Z';
    EXPECT_EQ(LoadChecked(wrongMagic), 1);
    EXPECT_EQ(LoadChecked(plain.substr(0, 3)), 2) << "a file that ends inside the magic";
    // Tries every proper prefix, the empty file included, and stops short of the full size, which
    // would load. Both codes are accepted because a shortened file can also hold a count that its
    // remaining bytes cannot satisfy, which is bad format.
    for (size_t cut = 0; cut < plain.size(); ++cut) {
        int r = LoadChecked(plain.substr(0, cut));
        EXPECT_TRUE(r == 1 || r == 2) << "cut at " << cut << " answered " << r;
    }
}

// Each case breaks one thing the reader must check; every one answers
// "bad format" and allocates nothing out of proportion to the file.
TEST_F(NativeFormat, InconsistentFilesAreBadFormat) {
    FillEveryKind(doc);
    Bytes good = Save(doc);
    const int P = doc.paragraphCount, F = doc.fontCount;
    // The tables start at 114 + 2 + 148 = 264. With two paragraph and three font records the fonts
    // are at 420, the body at 642 and its first run at 677.
    const size_t tables = kPrintSizeAt + 2 + 148;
    const size_t fonts = tables + P * kParagraphBytes;
    const size_t bodyAt = fonts + F * kFontBytes;
    int32_t length;
    {
        CHandleLock<TextBlock> b(doc.body);
        length = b->length;
    }
    const size_t runsAt = bodyAt + kBlockHeadBytes;
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; the offsets that depend on the
        // document are passed in instead. In the cases they appear as t, f, at and r.
        void (*patch)(Bytes&, size_t tables, size_t fonts, size_t bodyAt, size_t runsAt);
    };
    const Case cases[] = {
        {"no paragraph records", [](Bytes& b, size_t, size_t, size_t, size_t) { Put16At(b, 42, 0); }},
        {"a negative paragraph count", [](Bytes& b, size_t, size_t, size_t, size_t) { Put16At(b, 42, -3); }},
        {"more paragraph records than the file holds",
         [](Bytes& b, size_t, size_t, size_t, size_t) { Put16At(b, 42, 30000); }},
        {"no font records", [](Bytes& b, size_t, size_t, size_t, size_t) { Put16At(b, 44, 0); }},
        {"an empty page", [](Bytes& b, size_t, size_t, size_t, size_t) { Put16At(b, 6, 0); }},
        {"a body outside the page", [](Bytes& b, size_t, size_t, size_t, size_t) { Put16At(b, 22, 9000); }},
        {"eleven tabs", [](Bytes& b, size_t t, size_t, size_t, size_t) { Put16At(b, t + 16, 11); }},
        {"a negative tab count", [](Bytes& b, size_t t, size_t, size_t, size_t) { Put16At(b, t + 16, -1); }},
        {"an alignment that does not exist", [](Bytes& b, size_t t, size_t, size_t, size_t) { Put16At(b, t + 10, 9); }},
        {"a font name without its end",
         [](Bytes& b, size_t, size_t f, size_t, size_t) { b.replace(f + 4, 64, std::string(64, 'A')); }},
        {"a colour that does not exist", [](Bytes& b, size_t, size_t f, size_t, size_t) { Put16At(b, f + 72, 300); }},
        {"a negative text length", [](Bytes& b, size_t, size_t, size_t at, size_t) { Put32At(b, at, -1); }},
        {"a text longer than the file",
         [](Bytes& b, size_t, size_t, size_t at, size_t) { Put32At(b, at, 0x7FFFFFFF); }},
        {"a selection past the end", [](Bytes& b, size_t, size_t, size_t at, size_t) { Put32At(b, at + 8, 5000); }},
        {"a selection backwards", [](Bytes& b, size_t, size_t, size_t at, size_t) { Put32At(b, at + 4, 10); }},
        {"an anchor past the end", [](Bytes& b, size_t, size_t, size_t at, size_t) { Put32At(b, at + 16, 5000); }},
        {"no paragraph runs", [](Bytes& b, size_t, size_t, size_t at, size_t) { Put32At(b, at + 20, 0); }},
        {"a billion character runs", [](Bytes& b, size_t, size_t, size_t at, size_t) { Put32At(b, at + 24, 1 << 30); }},
        {"more pictures than characters",
         [](Bytes& b, size_t, size_t, size_t at, size_t) { Put32At(b, at + 28, 1000000); }},
        {"a footer where the body belongs",
         [](Bytes& b, size_t, size_t, size_t at, size_t) { Put16At(b, at + 32, 2); }},
        {"a paragraph run naming a record that is not there",
         [](Bytes& b, size_t, size_t, size_t, size_t r) { Put16At(b, r, 77); }},
        {"a run of negative length", [](Bytes& b, size_t, size_t, size_t, size_t r) { Put32At(b, r + 2, -5); }},
    };
    for (const Case& c : cases) {
        // Starts from the good file each time, so no case inherits the damage of the one before.
        Bytes b = good;
        c.patch(b, tables, fonts, bodyAt, runsAt);
        EXPECT_EQ(LoadChecked(b), 1) << c.what;
    }

    // Cases that need the body's own shape.
    int32_t paragraphRuns, charRuns;
    {
        CHandleLock<TextBlock> b(doc.body);
        paragraphRuns = b->paragraphRunCount;
        charRuns = b->charRunCount;
    }
    // A run takes 6 bytes, a 2-byte record index and a 4-byte length. The character runs follow
    // the paragraph runs, and the picture entries follow them.
    const size_t charRunsAt = runsAt + 6 * static_cast<size_t>(paragraphRuns);
    const size_t picturesAt = charRunsAt + 6 * static_cast<size_t>(charRuns);
    {
        Bytes b = good;
        // The length follows the 2-byte index, hence the + 2. One run of 31 is already more than
        // the 30 characters of text.
        Put32At(b, charRunsAt + 2, length + 1);  // the first character run outgrows the text
        EXPECT_EQ(LoadChecked(b), 1) << "character runs that do not add up to the text";
    }
    {
        Bytes b = good;
        // Points the first two runs at record 0 and leaves their lengths alone, so the runs still
        // add up to the text.
        Put16At(b, charRunsAt + 6, 0);
        Put16At(b, charRunsAt, 0);  // two neighbours on one record
        EXPECT_EQ(LoadChecked(b), 1) << "neighbouring runs on one record";
    }
    {
        Bytes b = good;
        Put32At(b, picturesAt, 6);  // the picture stands on 'Dear ' + picture: offset 5
        EXPECT_EQ(LoadChecked(b), 1) << "a picture entry off its code-0 character";
    }
    {
        Bytes b = good;
        // The entry's own first 8 bytes, which begin with its text offset, are stepped over; the
        // graphic's data comes after them.
        Put32At(b, picturesAt + 8 + 8, 4096);  // pixel width and height of the graphic
        Put32At(b, picturesAt + 8 + 12, 4096);
        EXPECT_EQ(LoadChecked(b), 1) << "a graphic larger than the file";
    }
    {
        // The text's first byte becomes a second code 0 without an entry.
        size_t textAt = good.size();
        // Walks back from the end of the file, where the blocks stand in the order body, header,
        // footer. The footer and header are taken off whole, the body by its text alone. With one
        // run of each kind "Footer" takes 35 + 6 + 6 + 6 = 53 bytes. Neither block holds a
        // picture; if one did, its entries would have to be counted too.
        for (HGLOBAL h : {doc.footer, doc.header, doc.body}) {
            CHandleLock<TextBlock> blk(h);
            if (h == doc.body) {
                textAt -= static_cast<size_t>(blk->length);
            } else {
                textAt -= static_cast<size_t>(blk->length) + kBlockHeadBytes +
                          6 * static_cast<size_t>(blk->paragraphRunCount) + 6 * static_cast<size_t>(blk->charRunCount);
            }
        }
        // Proves the offset before it is used: the body's text starts with "Dear". If it were
        // wrong, the cases below would damage some other field and could pass for the wrong
        // reason.
        ASSERT_EQ(good[textAt], 'D');
        Bytes b = good;
        b[textAt] = '\0';
        EXPECT_EQ(LoadChecked(b), 1) << "a code-0 character without a picture entry";
        b = good;
        b[textAt + 5] = 'x';
        EXPECT_EQ(LoadChecked(b), 1) << "a picture entry without its code-0 character";
        for (char control : {'\x05', '\x0a', '\x1f'}) {
            b = good;
            b[textAt + 1] = control;
            EXPECT_EQ(LoadChecked(b), 1) << "control byte " << int(control) << ", which is never stored";
        }
        b = good;
        // Searches from the text on, because the print record earlier in the file holds a byte 13
        // as well. It finds offset 13 of the text, the last character of the first paragraph run.
        size_t firstParagraphEnd = good.find('\r', textAt);
        b[firstParagraphEnd] = 'x';
        EXPECT_EQ(LoadChecked(b), 1) << "a paragraph run that does not end at a paragraph end";
    }
}

TEST_F(NativeFormat, RunningOutOfMemoryAnswersThreeAndLeavesNothingBehind) {
    FillEveryKind(doc);
    Bytes file = Save(doc);
    bool sawFailure = false, sawSuccess = false;
    // Moves the failure one allocation further on each pass until the load makes fewer than nth
    // and succeeds. The bound of 200 ends the loop if that never happens, and sawSuccess then
    // fails the test.
    for (long nth = 1; nth < 200 && !sawSuccess; ++nth) {
        auto d = Fresh();
        // Armed after Fresh, so the allocations of the empty document are not counted, and
        // disarmed straight after the load, so that the checks run with memory to spare.
        WeftFailAllocation(nth, false);
        int r = Load(file, *d);
        WeftFailAllocation(0, false);
        ASSERT_TRUE(r == 0 || r == 3) << "allocation " << nth << " answered " << r;
        if (r == 3) sawFailure = true;
        if (r == 0) {
            sawSuccess = true;
            EXPECT_EQ(ContentImage(*d), ContentImage(doc));
        }
        // The partly filled document is disposed here; the sanitizer build
        // finds a leak or a double free.
    }
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawSuccess);
}

TEST_F(NativeFormat, AFullDiskIsAFailedWrite) {
    FillEveryKind(doc);
    // Cleared beforehand because a successful write leaves it at 1, as the small document's test
    // shows; a failed one must not touch it.
    doc.loaded = 0;
    win32::WriteFault fault;
    fault.nth = 1;
    // Limits the fault to the file Save writes, and nth picks the first write to it.
    fault.path_suffix = "saved.wpa";
    win32::InjectWriteFault(fault);
    // Starts at a value the test does not expect, so the 1 checked below can only have come from
    // WriteNative.
    int result = -1;
    (void)Save(doc, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(doc.loaded, 0);
}

}  // namespace
}  // namespace penmark_testing
