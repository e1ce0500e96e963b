// Random edit scripts: insertions, deletions, attributes, copies, pictures
// and fields, some of them with an allocation made to fail, each checked
// against a plain model of the text and its character formats and by the
// invariant checker.
#include <random>
#include <string>
#include <vector>

#include "test_engine_fixture.h"

namespace penmark_testing {
namespace {

// The expected state of the body, kept with one format for each character and no runs at all, so
// it can't share a mistake in splitting or merging runs. Both containers must keep the same length
// through every change.
struct Model {
    std::string text;
    std::vector<CharFormat> formats;  // one per character
    CharFormat empty{};               // of the single run of an empty block

    // Inserted text takes the format of the character before it, or of the first character when it
    // goes in at the start. It must be asked before the text is inserted, because afterwards the
    // neighbours have moved.
    CharFormat InsertedFormat(int32_t at) const {
        if (at > 0) return formats[static_cast<size_t>(at - 1)];
        return text.empty() ? empty : formats[0];
    }
    void Insert(int32_t at, const std::string& s, const CharFormat& f) {
        text.insert(static_cast<size_t>(at), s);
        formats.insert(formats.begin() + at, s.size(), f);
    }
    void Insert(int32_t at, const std::string& s, const std::vector<CharFormat>& f) {
        text.insert(static_cast<size_t>(at), s);
        formats.insert(formats.begin() + at, f.begin(), f.end());
    }
    void Erase(int32_t from, int32_t to) {
        // When all the text goes, the empty block keeps the format of its first character, which
        // must be saved before the formats are erased. The range may not be empty: on an empty
        // text, 0 to 0 would pass this test and read a format that isn't there.
        if (from == 0 && to == static_cast<int32_t>(text.size())) empty = formats[0];
        text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
        formats.erase(formats.begin() + from, formats.begin() + to);
    }
};

class EditScripts : public EngineTest {
protected:
    std::mt19937 rng;
    // Both ends are included. The standard doesn't fix how the distribution maps numbers, so a
    // seed repeats its script with the same library but may give another one elsewhere.
    int32_t Pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

    std::string RandomText(int32_t n) {
        static const char kChars[] = "abcdefghij klmnop\t\r\r()'";
        std::string s;
        for (int32_t i = 0; i < n; ++i) {
            int r = Pick(0, 40);
            if (r == 0) {
                s += static_cast<char>(Pick(CH_FIELD_DATE, CH_FIELD_LONGDATE));
            } else if (r == 1) {
                s += static_cast<char>(Pick(0, 1) ? CH_PAGEBREAK : CH_LINEBREAK);
            } else {
                // The array's size counts the terminating zero, so the last usable index is the
                // size less 2. The carriage return is listed twice and so comes up twice as often
                // as the other characters.
                s += kChars[Pick(0, sizeof kChars - 2)];
            }
        }
        return s;
    }
    CharFormat RandomCharFormat() {
        CharFormat f{};
        static const char* const kNames[] = {"", "Arial", "Times", "arial"};
        std::snprintf(f.name, sizeof f.name, "%s", kNames[Pick(0, 3)]);
        f.size = Pick(0, 2) * 40;
        static const int16_t kBits[] = {STYLE_BOLD,        STYLE_ITALIC,    STYLE_UNDERLINE, STYLE_WORDUNDERLINE,
                                        STYLE_SUPERSCRIPT, STYLE_SUBSCRIPT, STYLE_UPPERCASE, STYLE_LOWERCASE};
        f.style = kBits[Pick(0, 7)];
        if (Pick(0, 3) == 0) f.style = static_cast<int16_t>(f.style | STYLE_BOLD);
        f.color = static_cast<int16_t>(Pick(0, 7));
        return f;
    }

    // Spreads each run over its characters and compares them one by one with the model, so it
    // doesn't matter how the engine divides its runs. The caller compares the texts first, because
    // the run lengths are used here to index the model's formats.
    void CompareFormats(const Model& model, const std::string& where) {
        std::vector<FormatRun> runs = Runs(Body(), false);
        size_t at = 0;
        for (const FormatRun& run : runs) {
            CharFormat f;
            doc.GetCharFormat(run.index, &f);
            for (int32_t k = 0; k < run.length; ++k, ++at) {
                ASSERT_TRUE(CPenmarkEngine::SameCharFormat(&f, &model.formats[at]))
                    << where << " at " << at << ": " << f.name << "/" << f.size << "/" << f.style << "/" << f.color
                    << " against " << model.formats[at].name << "/" << model.formats[at].size << "/"
                    << model.formats[at].style << "/" << model.formats[at].color;
            }
        }
        if (model.text.empty()) {
            CharFormat f;
            doc.GetCharFormat(runs[0].index, &f);
            ASSERT_TRUE(CPenmarkEngine::SameCharFormat(&f, &model.empty)) << where << " empty block";
        }
    }

    void RunScript(unsigned seed, int steps) {
        rng.seed(seed);
        ASSERT_TRUE(doc.NewContent());
        CRecordingEngine other;
        ASSERT_TRUE(other.NewContent());
        // The source document is only read once its random formats are in place, so sourceText and
        // sourceFormats describe it for the whole script.
        CHandleLock<TextBlock> source(other.body);
        std::string sourceText = RandomText(300);
        ASSERT_TRUE(other.InsertText(source.Get(), 0, static_cast<int32_t>(sourceText.size()), sourceText.data()));
        std::vector<CharFormat> sourceFormats(sourceText.size(), other.defaultCharFormat);
        for (int k = 0; k < 10; ++k) {
            int32_t a = Pick(0, 299), b = Pick(a, 300);
            CharFormat f = RandomCharFormat();
            ASSERT_TRUE(other.ApplyCharAttribute(source.Get(), a, b, CHAR_ALL, &f, 0, FALSE));
            for (int32_t i = a; i < b; ++i) sourceFormats[static_cast<size_t>(i)] = f;
        }
        Model model;
        model.empty = doc.defaultCharFormat;
        for (int step = 0; step < steps; ++step) {
            TextBlock* block = Body();
            const int32_t length = block->length;
            const bool inject = Pick(0, 4) == 0;
            // The image is taken before a failure is armed, so that making it can't use up the
            // failure meant for the operation.
            const std::string before = ContentImage(doc);
            if (inject) WeftFailAllocation(Pick(1, 6), Pick(0, 1) == 1);
            BOOL done = TRUE;
            std::string what;
            // Ten equally likely numbers: inserting gets three of them and character attributes
            // two. Deleting and copying within the document do nothing on an empty block, but the
            // checks after the step still run.
            int op = Pick(0, 9);
            if (op <= 2) {  // typing and pasting, now and then a long text
                int32_t at = Pick(0, length);
                int32_t n = Pick(0, 8) == 0 ? Pick(2000, 7000) : Pick(1, 12);
                std::string s = RandomText(n);
                what = "insert " + std::to_string(n) + " at " + std::to_string(at);
                CharFormat f = model.InsertedFormat(at);
                done = doc.InsertText(block, at, n, s.data());
                if (done) model.Insert(at, s, f);
            } else if (op == 3 && length > 0) {
                int32_t from = Pick(0, length - 1);
                int32_t to = Pick(from + 1, std::min(length, from + (Pick(0, 5) == 0 ? 6000 : 20)));
                what = "delete " + std::to_string(from) + ".." + std::to_string(to);
                // No result is looked at and the model always follows, so a deletion has to
                // succeed even in a step where an allocation is made to fail.
                doc.DeleteText(block, from, to);
                model.Erase(from, to);
            } else if (op == 4 || op == 5) {
                int32_t from = Pick(0, length), to = Pick(from, length);
                CharFormat f = RandomCharFormat();
                int kind = Pick(CHAR_FONT, CHAR_ALL);
                int mode = Pick(STYLEMODE_TOGGLE, STYLEMODE_REMOVE);
                what = "char attribute " + std::to_string(kind) + "/" + std::to_string(mode) + " " +
                       std::to_string(from) + ".." + std::to_string(to);
                block->selStart = block->selEnd = from;
                done = doc.ApplyCharAttribute(block, from, to, kind, &f, mode, Pick(0, 1));
                // An empty range changes the model only when the block itself is empty, where it
                // sets the format kept for text still to come. Within existing text the character
                // formats must stay as they are.
                if (done && (from < to || length == 0)) {
                    CharFormat& first = from < to ? model.formats[static_cast<size_t>(from)] : model.empty;
                    int resolved = mode;
                    if (kind == CHAR_STYLE && mode == STYLEMODE_TOGGLE) {
                        // A toggle is settled once, by the first character, and then applied to
                        // the whole range. If the first is bold and the second plain, toggling
                        // bold removes it from both; in the opposite order both become bold.
                        resolved =
                            (first.style & f.style) == f.style && f.style != 0 ? STYLEMODE_REMOVE : STYLEMODE_ADD;
                    }
                    if (from < to) {
                        for (int32_t i = from; i < to; ++i) {
                            (void)CPenmarkEngine::SetCharAttribute(&model.formats[static_cast<size_t>(i)], kind, &f,
                                                                   resolved);
                        }
                    } else {
                        (void)CPenmarkEngine::SetCharAttribute(&model.empty, kind, &f, resolved);
                    }
                }
            } else if (op == 6) {
                int32_t from = Pick(0, length), to = Pick(from, length);
                ParagraphFormat f{};
                f.leftIndent = Pick(0, 3) * 75;
                f.alignment = Pick(0, 3);
                f.tabCount = static_cast<int16_t>(Pick(0, 2));
                f.tabs[0] = {Pick(1, 4) * 150, TAB_LEFT, '.', 0};
                f.tabs[1] = {900, TAB_RIGHT, '.', 1};
                int kind = Pick(PARA_LEFT, PARA_ALL);
                what = "paragraph attribute " + std::to_string(kind);
                // Paragraph formats aren't in the model. What is tested is that the invariants
                // hold, that text and character formats stay unchanged, and that a failed call
                // leaves the content as it was.
                done = doc.ApplyParagraphAttribute(block, from, to, kind, &f, Pick(0, 1));
            } else if (op == 7) {
                int32_t from = Pick(0, 299), to = Pick(from, std::min(300, from + 80));
                int32_t at = Pick(0, length);
                what = "copy from another document " + std::to_string(from) + ".." + std::to_string(to);
                done = CPenmarkEngine::CopyRange(&other, source.Get(), from, to, &doc, block, at);
                if (done) {
                    model.Insert(at, sourceText.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)),
                                 std::vector<CharFormat>(sourceFormats.begin() + from, sourceFormats.begin() + to));
                }
            } else if (op == 8 && length > 0) {
                int32_t from = Pick(0, length - 1), to = Pick(from + 1, std::min(length, from + 40));
                int32_t at = Pick(0, length);
                what = "copy within " + std::to_string(from) + ".." + std::to_string(to) + " to " + std::to_string(at);
                // The piece and its formats are copied out before anything changes, because the
                // target may lie inside the source range, as when 2..5 is copied to 3.
                std::string piece = model.text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
                std::vector<CharFormat> formats(model.formats.begin() + from, model.formats.begin() + to);
                done = CPenmarkEngine::CopyRange(&doc, block, from, to, &doc, block, at);
                if (done) model.Insert(at, piece, formats);
            } else if (op == 9) {
                int32_t at = Pick(0, length);
                what = "picture at " + std::to_string(at);
                const char c = static_cast<char>(CH_PICTURE);
                CharFormat f = model.InsertedFormat(at);
                done = doc.InsertText(block, at, 1, &c);
                if (done) {
                    uint32_t pixel = 0xFF00FF00;
                    WeftGraphic g = WeftNewGraphic(Pick(1, 300), Pick(1, 300), &pixel, 1, 1, "p");
                    // The picture takes two calls, first its character and then the graphic. If
                    // the graphic can't be made or put in, the test still owns it, so it disposes
                    // of it and deletes the character again. The model then stays as it was.
                    if (!g || !doc.InsertPicture(block, at, g)) {
                        if (g) WeftDisposeGraphic(g);
                        doc.DeleteText(block, at, at + 1);
                        done = FALSE;
                    } else {
                        model.Insert(at, std::string(1, c), f);
                    }
                }
            }
            // Clears the failure before the checks, which allocate memory themselves, and keeps
            // one that the operation never reached from going over into the next step.
            WeftFailAllocation(0, false);
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what;
            // A failed operation must leave the content exactly as it was. The picture step is
            // left out because it undoes its first call with a deletion; its text and formats are
            // still compared with the model below.
            if (!done && op != 9) {
                ASSERT_EQ(ContentImage(doc), before) << where;
            }
            ASSERT_EQ(Check(), "") << where;
            ASSERT_EQ(Text(), model.text) << where;
            CompareFormats(model, where);
            // A failed ASSERT inside CompareFormats returns only from that method, so the script
            // has to look for it and stop here.
            if (HasFatalFailure()) return;
        }
    }
};

TEST_F(EditScripts, KeepTextRunsAndRecordsTogether) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        RunScript(seed, 250);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace penmark_testing
