// Version blocks read from a module file: the fixed information, the
// translation and texts, and copies cut short by the caller's buffer.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "testkit/binary_path.h"
#include "win32/version_info.h"

namespace {

// Checks version queries against a plug-in with a known block, a program without one, and copies
// cut to chosen lengths. Each cut copy lies right up against an unreadable page, so a query that
// reads one byte too far crashes the test. Text folds an answer or its error number into one
// string, which lets a single expected value cover both outcomes.
const std::string& PluginPath() {
    static const std::string path = testkit::BinaryPath("win32_test_plugin.so");
    return path;
}

// Bytes that end where an unreadable page begins: a read past them faults in
// every build, not only under the sanitizer.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        base_ =
            static_cast<char*>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // MAP_FAILED is not null; turning it into null lets the later checks and the destructor
        // test for one value.
        if (base_ == MAP_FAILED) base_ = nullptr;
        if (base_ != nullptr) mprotect(base_ + page_, page_, PROT_NONE);
        // Places the data so that its last byte is the last readable one: with 4096-byte pages, 68
        // bytes start at offset 4028. A size above one page gives null, which the caller must
        // check.
        data_ = base_ != nullptr && size <= page_ ? base_ + page_ - size : nullptr;
    }
    ~GuardedBytes() {
        if (base_ != nullptr) munmap(base_, 2 * page_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    char* data() const { return data_; }

private:
    size_t page_;
    char* base_ = nullptr;
    char* data_ = nullptr;
};

std::string Text(const void* block, const char* sub_block) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValue(block, sub_block, &value, &length)) return "(none " + std::to_string(GetLastError()) + ")";
    // The length includes the NUL, so the result does too. That is why expected texts are built
    // with a count: "win32_test_plugin" has 17 characters and is compared with 18.
    return std::string(static_cast<const char*>(value), length);
}

TEST(Win32Version, ReadsTheBlockOfAModuleFile) {
    // Starts at a value other than zero, so the check below proves that the call cleared it.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSize(PluginPath().c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    ASSERT_GE(size, 68u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfo(PluginPath().c_str(), 0, size, block.data()));

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    // Each half holds two 16-bit parts: 1 and 2 here, 3 and 4 in the next, together version
    // 1.2.3.4.
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
    ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    DWORD translation;
    std::memcpy(&translation, value, 4);
    // In little-endian order the language 0x0409 comes first and the code page 0x04E4 second,
    // which gives the table name 040904E4 used below.
    EXPECT_EQ(translation, 0x04E40409u);
    // Lower-case digits and key must match here, and forward slashes in the next query.
    EXPECT_EQ(Text(block.data(), "\\StringFileInfo\\040904e4\\internalname"), std::string("win32_test_plugin", 18));
    EXPECT_EQ(Text(block.data(), "/StringFileInfo/040904E4/FileVersion"), std::string("1.2.3.4", 8));
    // 1814 is ERROR_RESOURCE_NAME_NOT_FOUND: the table is right but the key is absent.
    EXPECT_EQ(Text(block.data(), "\\StringFileInfo\\040904E4\\CompanyName"), "(none 1814)");
}

TEST(Win32Version, AFileWithoutABlockHasNone) {
    const std::string self = testkit::BinaryPath("win32_child");
    EXPECT_EQ(GetFileVersionInfoSize(self.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    char block[68];
    EXPECT_FALSE(GetFileVersionInfo(self.c_str(), 0, sizeof block, block));
    EXPECT_EQ(GetFileVersionInfoSize("/nowhere/at/all.so", nullptr), 0u);
}

TEST(Win32Version, ACutCopyAnswersOnlyFromWhatItHolds) {
    const DWORD size = GetFileVersionInfoSize(PluginPath().c_str(), nullptr);
    ASSERT_GT(size, 68u);
    // The translation is at 64..67 and the texts begin at 68: below 68 bytes
    // the copy is no block at all, and a text cut inside its value is not found.
    struct Case {
        // Four bytes hold only the length and seven cut the mark, but any length below 68 is
        // refused with 1813 before the mark is read. At 68 the header is whole and no text is
        // left, so the error becomes 1814. At size - 1 the name's text still lies inside the copy.
        DWORD cut;
        // Whether the fixed information can still be had from a copy of this length.
        bool fixed;
        std::string name;
    } cases[] = {
        {4, false, "(none 1813)"},      {7, false, "(none 1813)"},
        {67, false, "(none 1813)"},     {68, true, "(none 1814)"},
        {68 + 20, true, "(none 1814)"}, {size - 1, true, std::string("win32_test_plugin", 18)},
    };
    for (const Case& c : cases) {
        GuardedBytes copy(c.cut);
        ASSERT_NE(copy.data(), nullptr);
        ASSERT_TRUE(GetFileVersionInfo(PluginPath().c_str(), 0, c.cut, copy.data())) << c.cut;
        DWORD length;
        std::memcpy(&length, copy.data(), 4);
        // The copy states its own length, not the full block's; VerQueryValue takes its bounds
        // from this word.
        EXPECT_EQ(length, c.cut);
        LPVOID value = nullptr;
        UINT n = 0;
        EXPECT_EQ(VerQueryValue(copy.data(), "\\", &value, &n), c.fixed ? TRUE : FALSE) << c.cut;
        EXPECT_EQ(Text(copy.data(), "\\StringFileInfo\\040904E4\\InternalName"), c.name) << c.cut;
    }
}

}  // namespace
