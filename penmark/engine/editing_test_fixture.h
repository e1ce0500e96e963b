/*
 * Gives each test three engines whose layout work is replaced by counters, so that edits run
 * without laying out text. SetUp gives each engine new content before a helper locks its body, and
 * most helpers then work on the body of the main one. Edits go through the engine's own insert,
 * delete and replace calls, and Check looks for broken invariants afterwards. The undo engine
 * stays unconnected until a test calls UseUndoDocument.
 */
#pragma once
// The fixture of the editing, undo and clipboard tests: documents whose undo
// hook reaches the real undo record, and the hidden Undo and Clipboard
// Documents beside them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "penmark_engine/undo_record.h"
#include "test_engine_fixture.h"

namespace penmark_testing {

class CEditingEngine : public CRecordingEngine {
public:
    std::vector<std::pair<int, std::string>> paramMessages;
    int reflows = 0;
    int scrolls = 0;

protected:
    BOOL BeginUndoable(int kind) override {
        undoKinds.push_back(kind);
        // The kind is logged before the refusal is decided, so undoKinds also holds refused
        // attempts. The qualified call goes straight to the engine, past any override in
        // CRecordingEngine.
        return refuseUndo ? FALSE : CPenmarkEngine::BeginUndoable(kind);
    }
    void ShowParamMessage(int id, const char* param) override { paramMessages.push_back({id, param ? param : ""}); }
    // Reports success without laying anything out, so the caller carries on as after a real
    // reflow.
    BOOL Reflow(TextBlock*, int32_t, int32_t, BOOL, BOOL) override {
        ++reflows;
        return TRUE;
    }
    void ScrollToCaret(BOOL) override { ++scrolls; }
};

class EditingTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1);
        WeftFailAllocation(0, false);
        ASSERT_TRUE(doc.NewContent());
        ASSERT_TRUE(undoDoc.NewContent());
        ASSERT_TRUE(clipDoc.NewContent());
    }
    void TearDown() override {
        // These settings are static and outlast the test, while the documents are members
        // destroyed after TearDown.
        CPenmarkEngine::SetUndoDocument(nullptr);
        CPenmarkEngine::SetClipboardDocument(nullptr);
        WeftFailAllocation(0, false);
        unsetenv("COMPANION_SESSION");
    }
    void UseUndoDocument() { CPenmarkEngine::SetUndoDocument(&undoDoc); }

    static TextBlock* BodyOf(CPenmarkEngine& d) {
        // A test keeps the bodies locked while it runs; blocks never move here.
        return static_cast<TextBlock*>(WeftLockHandle(d.body));
    }
    TextBlock* Body() { return BodyOf(doc); }
    void SetText(CPenmarkEngine& d, const std::string& text) {
        TextBlock* b = BodyOf(d);
        d.DeleteText(b, 0, b->length);
        ASSERT_TRUE(d.InsertText(b, 0, static_cast<int32_t>(text.size()), text.data()));
        b->selStart = b->selEnd = 0;
    }
    void SetText(const std::string& text) { SetText(doc, text); }
    void Select(int32_t from, int32_t to) {
        Body()->selStart = from;
        Body()->selEnd = to;
    }
    std::string Text(CPenmarkEngine& d) { return BlockText(d, BodyOf(d)); }
    std::string Text() { return Text(doc); }
    // An empty string means both documents passed. A fault in doc hides one in undoDoc, and
    // clipDoc is not looked at.
    std::string Check() {
        std::string fault = CheckEngineInvariants(doc);
        return fault.empty() ? CheckEngineInvariants(undoDoc) : fault;
    }
    std::pair<int32_t, int32_t> Selection() { return {Body()->selStart, Body()->selEnd}; }
    CharFormat CharFormatAt(CPenmarkEngine& d, int32_t position) { return CharFormatOfRunAt(d, BodyOf(d), position); }
    ParagraphFormat ParagraphFormatAt(int32_t position) { return ParagraphFormatOfRunAt(doc, Body(), position); }
    // The style replaces the one at position 0 rather than adding to it, and doc itself stays
    // unchanged.
    CharFormat WithStyle(int16_t style) {
        CharFormat f = CharFormatAt(doc, 0);
        f.style = style;
        return f;
    }
    // Types as the keyboard does: one character replacing the selection.
    void Type(const std::string& text) {
        for (char c : text) ASSERT_TRUE(doc.ReplaceSelection(1, &c, UNDO_TYPING, TRUE));
    }
    // Backspace: the character before the caret selected and deleted.
    void Backspace() {
        // A caret at 5 becomes the selection 4 to 5, while an existing selection is deleted as it
        // stands. The caret must be past 0.
        if (Body()->selStart == Body()->selEnd) --Body()->selStart;
        ASSERT_TRUE(doc.ReplaceSelection(0, nullptr, UNDO_DELETE, TRUE));
    }

    CEditingEngine doc;
    CEditingEngine undoDoc;
    CEditingEngine clipDoc;
};

}  // namespace penmark_testing
