// The library as the host binds it: every ordinal's symbol in the built
// library (code or data as listed), the same addresses by ordinal through
// LoadLibrary, the string table, and the helpers exported beside the classes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "faxdesk/exports.h"
#include "faxdesk/helpers.h"
#include "faxdesk/manager.h"
#include "faxdesk/module.h"
#include "testkit/binary_path.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "win32/user.h"

namespace {

namespace fs = std::filesystem;

// Whether the address lies in an executable segment of a loaded object.
bool IsCode(const void* address) {
    // The search travels through the callback's untyped pointer, since dl_iterate_phdr takes a
    // plain function and the lambda therefore cannot capture.
    struct Search {
        uintptr_t address;
        int found;  // -1 unknown, 0 data, 1 code
    } search{reinterpret_cast<uintptr_t>(address), -1};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                // Segment addresses are relative to where the object was loaded, so the base is
                // added first. The range is half open: the byte at start + p_memsz is already
                // outside.
                const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && s->address >= start && s->address < start + segment.p_memsz) {
                    s->found = (segment.p_flags & PF_X) ? 1 : 0;
                    // A value other than zero ends the walk over the loaded objects.
                    return 1;
                }
            }
            return 0;
        },
        &search);
    // An address in no loaded segment keeps -1 and so does not count as code.
    return search.found == 1;
}

class FaxModule : public testkit::TempDirTest {
protected:
    void SetUp() override { setenv("COMPANION_SESSION", File("session").c_str(), 1); }
    void TearDown() override { unsetenv("COMPANION_SESSION"); }
};

TEST_F(FaxModule, EveryOrdinalIsServedByItsSymbolAsListed) {
    size_t count = 0;
    const FaxOrdinal* ordinals = FaxOrdinals(&count);
    ASSERT_EQ(count, 150u);
    // The module handle carries the library's export table, as LoadLibrary's does.
    HMODULE module = FaxModuleHandle();
    ASSERT_NE(module, nullptr);
    const std::string library = testkit::BinaryPath("libfaxdesk.so");
    for (size_t i = 0; i < count; ++i) {
        const FaxOrdinal& entry = ordinals[i];
        SCOPED_TRACE(entry.symbol);
        // Ordinals run from 1 without gaps, so row i holds ordinal i + 1; the spot checks below
        // rely on it, row 59 being ordinal 60.
        EXPECT_EQ(entry.ordinal, i + 1);
        void* address = dlsym(RTLD_DEFAULT, entry.symbol);
        ASSERT_NE(address, nullptr);
        // Virtual tables and run-time class records are data: 17-23, 146-150.
        const bool data = (entry.ordinal >= 17 && entry.ordinal <= 23) || entry.ordinal >= 146;
        EXPECT_EQ(entry.data, data);
        EXPECT_EQ(IsCode(address), !data);
        if (!data) {
            // Code is the built library's (data may be copied into the program).
            Dl_info where{};
            ASSERT_TRUE(dladdr(address, &where));
            // Both paths are made canonical because the loader may report the library through a
            // link or a relative path.
            EXPECT_EQ(fs::canonical(where.dli_fname), fs::canonical(library));
        }
        // The lookup by ordinal goes through the module's export table and must reach the very
        // address that the dynamic linker gives for the name.
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCE(entry.ordinal))), address);
    }
    // One past the last ordinal.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(151)), nullptr);
    // A few that a wrong row would give away.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, ordinals[59].symbol), dlsym(RTLD_DEFAULT, "_ZN11CFaxRequest3FaxEPKcS1_S1_S1_"));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, ordinals[84].symbol), reinterpret_cast<void*>(&FaxGetOSVersion));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, ordinals[145].symbol), static_cast<const void*>(RUNTIME_CLASS(CFaxManager)));

    char text[64] = {};
    // The answer counts characters without the terminator: "Sent from Valcrest Zel" has 22.
    EXPECT_EQ(LoadString(module, kFaxSubjectText, text, sizeof text), 22);
    EXPECT_STREQ(text, "Sent from Valcrest Zel");
}

TEST_F(FaxModule, TheStringTableServesTheModulesTexts) {
    CString text;
    ASSERT_TRUE(CFaxManager::LoadString(kFaxSubjectText, text));
    EXPECT_STREQ(text, "Sent from Valcrest Zel");
    text = "untouched";
    // No text has the id 1, and the failed call must also clear the old one.
    EXPECT_FALSE(CFaxManager::LoadString(1, text));
    EXPECT_STREQ(text, "");
}

TEST_F(FaxModule, TheWrappersAnswerAsTheWindowSystem) {
    EXPECT_EQ(FaxGetOSVersion(), 4u);  // version 4.0: major 4, minor 0

    // Each call answers the display count after its change. From a count of 0, hiding gives -1,
    // showing gives 0, and the probe gives 1, less its own 1.
    const int hidden = FaxHideCursor();
    EXPECT_EQ(FaxShowCursor(), hidden + 1);
    EXPECT_EQ(ShowCursor(TRUE) - 1, hidden + 1) << "the count is back where it was";
    (void)ShowCursor(FALSE);  // undoes the probe above

    SIZE size{};
    EXPECT_EQ(FaxGetScreenSize(&size), &size);
    EXPECT_EQ(size.cx, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(size.cy, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(size.cx, 1024);
    EXPECT_EQ(FaxGetSystemMetrics(SM_CYSCREEN), 768);

    // The second point lies off the 1024 by 768 screen on both axes, so x is cut to 1023 and y
    // raised to 0.
    const POINT inside{100, 200}, outside{5000, -3};
    ASSERT_TRUE(FaxSetCursorPos(&inside));
    POINT at{};
    ASSERT_TRUE(FaxGetCursorPos(&at));
    EXPECT_EQ(at.x, 100);
    EXPECT_EQ(at.y, 200);
    ASSERT_TRUE(FaxSetCursorPos(&outside));
    ASSERT_TRUE(FaxGetCursorPos(&at));
    EXPECT_EQ(at.x, 1023);  // kept on the screen
    EXPECT_EQ(at.y, 0);

    auto* arrow = reinterpret_cast<HCURSOR>(0x10);
    // Each call answers the cursor it replaces, so the second one both proves that the arrow was
    // set and puts the earlier cursor back.
    const HCURSOR before = FaxSetCursor(arrow);
    EXPECT_EQ(FaxSetCursor(before), arrow);

    EXPECT_EQ(FaxGetKeyState(0x14), 0);
    win32::SetKeyState(0x14, true, true);  // caps lock pressed, and on
    // The high bit means pressed and the low bit means switched on. The result is a signed short,
    // negative when the high bit is set, so it is cast before the comparison. The asynchronous
    // state is expected to show the pressed bit alone.
    EXPECT_EQ(static_cast<unsigned short>(FaxGetKeyState(0x14)), 0x8001u);
    EXPECT_EQ(static_cast<unsigned short>(FaxGetAsyncKeyState(0x14)), 0x8000u);
    win32::SetKeyState(0x14, false, true);
    EXPECT_EQ(FaxGetKeyState(0x14), 1);
    EXPECT_EQ(FaxGetAsyncKeyState(0x14), 0);
    // Released and switched off again, so that the key's state does not reach later tests.
    win32::SetKeyState(0x14, false, false);

    EXPECT_EQ(FaxGetSysColor(COLOR_WINDOW), 0x00FFFFFFu);
    // Colours are stored as 0x00BBGGRR, so this one is red 255, green 255 and blue 225.
    EXPECT_EQ(FaxGetSysColor(COLOR_INFOBK), 0x00E1FFFFu);
    EXPECT_EQ(FaxGetSysColor(99), 0u);

    const UINT format = FaxRegisterClipboardFormat("Zel Fax Request");
    // Registered clipboard formats start at 0xC000, and their names are compared without case, so
    // the second spelling gets the same number.
    EXPECT_GE(format, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat("zel fax request"), format);

    testkit::ManualClock clock;
    testkit::ScopedManualClock installed(clock);
    // Only the difference is checked, so the clock's starting value does not matter. The manual
    // clock moves by exactly 1234 ms, where a real one would make the result vary.
    const DWORD start = FaxGetTickCount();
    clock.Advance(1234);
    EXPECT_EQ(FaxGetTickCount() - start, 1234u);
}

TEST(FaxHelpers, TheHelperClassesHoldWhatTheyAreGiven) {
    CFaxTextHolder holder;
    CString* text = holder.GetText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(*text, "");
    *text = "kept";
    // The holder gives out the same string each time, so what is written through the pointer is
    // there on the next call.
    EXPECT_EQ(holder.GetText(), text);
    EXPECT_STREQ(*holder.GetText(), "kept");

    CFaxHelper one, two;
    EXPECT_EQ(&(one = two), &one);
    CObject* object = new CFaxHelperObject;
    delete object;  // through the base: the virtual destructor
}

}  // namespace
