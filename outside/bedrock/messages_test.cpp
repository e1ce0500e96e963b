// The message boxes (answered by the UI script), the memory block and the
// list separator of the international settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "testkit/temp_dir.h"
#include "win32/profile.h"
#include "win32/ui_script.h"

namespace {

class BedrockMessages : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        win32::ClearUiScript();
        win32::ClearUiLog();
    }
    void TearDown() override {
        win32::ClearUiScript();
        unsetenv("COMPANION_SESSION");
    }
};

// A question is Yes only when Yes is answered; the information box offers OK
// alone; each shows its text.
TEST_F(BedrockMessages, BoxesShowTheTextAndAnswerYesOnlyForYes) {
    win32::AddUiScript("IDNO\nIDYES\n7\n");
    EXPECT_FALSE(BedrockAskYesNo("Replace?"));
    EXPECT_TRUE(BedrockAskYesNo("Replace?"));
    EXPECT_FALSE(BedrockAskYesNo("Replace?"));
    BedrockShowMessage("Done");
    const std::vector<std::string> log = win32::UiLog();
    ASSERT_EQ(log.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(log[i].find("\"Replace?\""), std::string::npos) << log[i];
        EXPECT_NE(log[i].find("type=0x24"), std::string::npos) << log[i];
    }
    EXPECT_NE(log[3].find("\"Done\""), std::string::npos) << log[3];
    EXPECT_NE(log[3].find("type=0x40"), std::string::npos) << log[3];
}

TEST(BedrockMemBlock, GrowsWithZerosAndAppends) {
    CBedrockMemBlock block;
    EXPECT_EQ(block.GetSize(), 0u);
    EXPECT_EQ(block.GetData(), nullptr);
    block.Append("ab", 2);
    block.SetSize(4);
    ASSERT_EQ(block.GetSize(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.GetData()), 4), std::string("ab\0\0", 4));
    block.Append("cd", 2);
    block.Append(nullptr, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize()), std::string("ab\0\0cd", 6));
    block.SetSize(1);
    EXPECT_EQ(block.GetSize(), 1u);
    block.Free();
    EXPECT_EQ(block.GetSize(), 0u);
}

// The separator follows WIN.INI as it is now; unset or empty, a comma.
TEST_F(BedrockMessages, TheListSeparatorFollowsTheIntlSettings) {
    EXPECT_STREQ(g_bedrockIntl.GetListSeparator(), ", ");
    ASSERT_TRUE(WriteProfileString("intl", "sList", ";"));
    EXPECT_STREQ(g_bedrockIntl.GetListSeparator(), "; ");
    ASSERT_TRUE(WriteProfileString("intl", "sList", ""));
    EXPECT_STREQ(g_bedrockIntl.GetListSeparator(), ", ");
    EXPECT_STREQ(g_bedrockIntl.FormatDate(2031, 4, 2), "4/2/2031");
    EXPECT_STREQ(g_bedrockIntl.FormatTime(0, 5), "12:05 AM");
    EXPECT_STREQ(g_bedrockIntl.FormatTime(13, 30), "1:30 PM");
}

}  // namespace
