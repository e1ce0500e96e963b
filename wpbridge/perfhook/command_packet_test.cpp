// Command packets byte for byte, their sending rule, the result buffer and the
// error texts.
#include "perfhook/command_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "perfhook/strings.h"
#include "testkit/temp_dir.h"
#include "win32/far_pointers.h"
#include "win32/ui_script.h"

namespace {

using namespace perfhook;

const Win32PluginExports kTable = {WIN32_PLUGIN_EXPORTS_VERSION,
                                   nullptr,
                                   0,
                                   kPerfhookStrings,
                                   sizeof kPerfhookStrings / sizeof kPerfhookStrings[0],
                                   nullptr};

std::vector<BYTE> g_received;
WPARAM g_wparam = 99;
LRESULT g_answer = 0;
int g_sends = 0;

LRESULT PacketProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_USER + 7) return DefWindowProc(window, message, wparam, lparam);
    ++g_sends;
    g_wparam = wparam;
    size_t left = 0;
    const auto* at = static_cast<const BYTE*>(win32::ResolveFarPointer(static_cast<DWORD>(lparam), &left));
    g_received.assign(at, at + left);
    return g_answer;
}

class CommandPacketTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        resources_ = win32::RegisterStaticModule(&kTable);
        WNDCLASS wc = {};
        wc.lpfnWndProc = PacketProc;
        wc.lpszClassName = "packettest";
        (void)RegisterClass(&wc);  // already there after the first test
        window_ = CreateWindowEx(0, "packettest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        g_received.clear();
        g_sends = 0;
        g_answer = 0;
        win32::ClearUiLog();
    }
    void TearDown() override {
        (void)DestroyWindow(window_);
        (void)FreeLibrary(resources_);
        unsetenv("COMPANION_SESSION");
    }
    DWORD Target() const {
        return MakeWindowMessage(static_cast<WORD>(reinterpret_cast<uintptr_t>(window_)), WM_USER + 7);
    }
    static std::vector<BYTE> Bytes(const CWPCommandPacket& p) {
        return std::vector<BYTE>(p.GetBytes(), p.GetBytes() + p.GetSize());
    }

    HWND window_ = nullptr;
    HMODULE resources_ = nullptr;
};

TEST_F(CommandPacketTest, AMacroPlayPacketIsThirtyEightBytesAndArrivesAsBuilt) {
    CFarBlock path(std::string("C:\\WP\\MACROS\\ME_MAIL.WCM"));
    CWPCommandPacket packet(WPTOKEN_MACROPLAY, 1, 0xC123);
    ASSERT_TRUE(packet.SetValue(0, path.GetFarPointer(), 0));
    const DWORD p = path.GetFarPointer();
    const std::vector<BYTE> expected = {
        0,
        0,
        0,
        0,  // reserved
        0x23,
        0xC1,
        0,
        0,  // sender atom, high half 0
        0,
        0,
        0,
        0,
        0,
        0,  // reserved
        0x33,
        0x81,  // token
        1,
        0,  // count
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,  // reserved
        0x56,
        0,  // 'V'
        0,
        0,  // length
        static_cast<BYTE>(p),
        static_cast<BYTE>(p >> 8),
        static_cast<BYTE>(p >> 16),
        static_cast<BYTE>(p >> 24),  // far pointer: offset, then selector
        0,
        0,
        0,
        0,
    };
    ASSERT_EQ(packet.GetSize(), 38u);
    EXPECT_EQ(Bytes(packet), expected);

    g_answer = 0;
    EXPECT_EQ(packet.Send(Target()), 0);
    EXPECT_EQ(g_sends, 1);
    EXPECT_EQ(g_wparam, 0u);
    EXPECT_EQ(g_received, expected) << "lParam is the far pointer to the block";
}

TEST_F(CommandPacketTest, NumbersFillBytesTwoToFiveOfTheirSlot) {
    CFarBlock buffer(WPRESULT_SIZE);
    CWPCommandPacket packet(WPTOKEN_DOCINFOGET, 5, 1);
    ASSERT_TRUE(packet.SetResult(0, buffer.GetFarPointer(), 0));
    const struct {
        WORD index;
        bool unsignedKind;
        DWORD value;
        std::vector<BYTE> slot;
    } cases[] = {
        {1, false, 0x40000, {'I', 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}},
        {2, false, 0x20000, {'I', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
        {3, false, 0, {'I', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {4, true, 51 * 0x10000, {'U', 0, 0, 0, 51, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.unsignedKind ? packet.SetUnsigned(c.index, c.value) : packet.SetInt(c.index, c.value));
        const BYTE* slot = packet.GetBytes() + 26 + 12 * c.index;
        EXPECT_EQ(std::vector<BYTE>(slot, slot + 12), c.slot) << "slot " << c.index;
    }
    EXPECT_EQ(packet.GetSize(), 26u + 60u);
    EXPECT_EQ(packet.Send(Target()), 0);
    EXPECT_EQ(g_sends, 1);
}

TEST_F(CommandPacketTest, RefusedSlotsStayUnsetAndAnUnsetSlotIsNeverSent) {
    CFarBlock text(std::string("x"));
    CWPCommandPacket packet(WPTOKEN_FILESAVE, 3, 1);
    EXPECT_FALSE(packet.SetInt(3, 5));
    EXPECT_FALSE(packet.SetUnsigned(7, 5));
    EXPECT_FALSE(packet.SetName(0, 0, 0)) << "a null pointer";
    EXPECT_FALSE(packet.SetResult(3, text.GetFarPointer(), 0));
    EXPECT_FALSE(packet.SetValue(0xFFFF, text.GetFarPointer(), 0));
    ASSERT_EQ(packet.GetSize(), 26u + 36u);
    for (size_t i = 26; i < packet.GetSize(); ++i) EXPECT_EQ(packet.GetBytes()[i], 0) << "byte " << i;
    ASSERT_TRUE(packet.SetName(0, text.GetFarPointer(), 0));
    ASSERT_TRUE(packet.SetInt(1, 0x40000));
    EXPECT_EQ(packet.Send(Target()), WPERR_INVALIDPARAM);
    EXPECT_EQ(g_sends, 0);
    ASSERT_TRUE(packet.SetInt(2, 0x20000));
    g_answer = WPERR_CANCELLED;
    EXPECT_EQ(packet.Send(Target()), WPERR_CANCELLED);
    EXPECT_EQ(g_sends, 1);
}

TEST_F(CommandPacketTest, APacketWithoutParametersHasRoomForOneSlotAndIsSent) {
    CWPCommandPacket packet(WPTOKEN_FILESAVE, 0, 9);
    EXPECT_EQ(packet.GetSize(), 38u);
    EXPECT_EQ(GetWord(packet.GetBytes() + WPPACKET_COUNT_OFFSET), 0);
    EXPECT_EQ(packet.Send(Target()), 0);
    EXPECT_EQ(g_sends, 1);
}

TEST_F(CommandPacketTest, ErrorTextsByTheLowSixteenBits) {
    const struct {
        LONG code;
        const char* text;
    } cases[] = {
        {-93, "Function not handled"},
        {-94, "Function invalid at this time"},
        {-95, "Invalid parameter on function"},
        {-96, "Function resulted in error"},
        {-97, "Operation was cancelled"},
        {-98, "Resulted in a 'not found' condition"},
        {-99, "Unknown token passed"},
        {5, "<no description available>"},
        {-100, "<no description available>"},
        {0xFFFF9F, "Operation was cancelled"},  // the high half is not read
        {0x10000, ""},                          // its low half is success
    };
    for (const auto& c : cases) EXPECT_EQ(GetCommandErrorText(resources_, c.code), c.text) << c.code;
}

TEST_F(CommandPacketTest, ResultBufferValuesByType) {
    const struct {
        WORD type;
        DWORD value;
        std::string text;
        std::string expected;
    } cases[] = {
        {133, static_cast<DWORD>(-5), "", "-5"},
        {139, 42, "", "42"},
        {137, 0, "ignored", ""},
        {138, 3, "abcdef", "abc"},
        {137, 0xFFFF, std::string(1030, 'q'), std::string(1030, 'q')},  // held to the buffer
        {136, 3, "abc", ""},
        {129, 3, "abc", ""},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> result(WPRESULT_SIZE, 0);
        PutWord(result.data() + WPRESULT_TYPE_OFFSET, c.type);
        PutLong(result.data() + WPRESULT_VALUE_OFFSET, c.value);
        if (c.type >= 136) PutWord(result.data() + WPRESULT_VALUE_OFFSET, static_cast<WORD>(c.value));
        std::memcpy(result.data() + WPRESULT_TEXT_OFFSET, c.text.data(), c.text.size());
        EXPECT_EQ(ReadResultText(result.data()), c.expected) << c.type << " " << c.value;
    }
}

TEST_F(CommandPacketTest, AFailedSystemVariableQueryShowsMessageEight) {
    g_answer = WPERR_CANCELLED;
    std::string out = "stale";
    EXPECT_FALSE(QuerySystemVariable(out, WPSYSVAR_DOCUMENTNAME, Target(), 3, resources_, "Zel"));
    EXPECT_EQ(out, "");
    ASSERT_EQ(g_sends, 1);
    EXPECT_EQ(GetWord(g_received.data() + WPPACKET_TOKEN_OFFSET), WPSYSVAR_DOCUMENTNAME);
    EXPECT_EQ(GetWord(g_received.data() + WPPACKET_COUNT_OFFSET), 1);
    EXPECT_EQ(GetWord(g_received.data() + 26), 'R');
    const auto log = win32::UiLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\"Zel\" \"Unable to query system variable: Operation was cancelled.\" type=0x10"),
              std::string::npos)
        << log[0];
}

}  // namespace
