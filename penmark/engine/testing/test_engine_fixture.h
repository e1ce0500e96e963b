#pragma once
// The GoogleTest fixture of the engine tests: a session folder of its own, a
// fresh document, and short ways to type, delete and read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine_test_support.h"
#include "testkit/temp_dir.h"

namespace penmark_testing {

class EngineTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1);
        WeftFailAllocation(0, false);
        ASSERT_TRUE(doc.NewContent());
    }
    void TearDown() override {
        WeftFailAllocation(0, false);
        unsetenv("COMPANION_SESSION");
    }
    TextBlock* Body() {
        // Blocks never move here; a test keeps the body locked while it runs
        // (a new content has a new body).
        if (m_bodyHandle != doc.body) {
            m_bodyHandle = doc.body;
            m_bodyLock = static_cast<TextBlock*>(WeftLockHandle(doc.body));
        }
        return m_bodyLock;
    }
    void Type(int32_t position, const std::string& text) {
        ASSERT_TRUE(doc.InsertText(Body(), position, static_cast<int32_t>(text.size()), text.data()));
    }
    void Append(const std::string& text) { Type(Body()->length, text); }
    std::string Text() { return BlockText(doc, Body()); }
    std::string Check() { return CheckEngineInvariants(doc); }
    CharFormat Bold() {
        CharFormat f{};
        f.style = STYLE_BOLD;
        return f;
    }
    CharFormat CharFormatAt(int32_t position) { return CharFormatOfRunAt(doc, Body(), position); }
    ParagraphFormat ParagraphFormatAt(int32_t position) { return ParagraphFormatOfRunAt(doc, Body(), position); }

    CRecordingEngine doc;

private:
    HGLOBAL m_bodyHandle = nullptr;
    TextBlock* m_bodyLock = nullptr;
};

}  // namespace penmark_testing
