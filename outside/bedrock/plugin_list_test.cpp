// The plug-in list: new and changed files are described, unchanged ones come
// from the list file, left-out ones stay out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "testkit/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// An entry is the file's first line; files starting with "skip" are left out.
std::vector<std::string> g_made;
// Counts entries rebuilt from the list file. Together with g_made it shows which way an entry
// came: described from the file itself or read from its record.
int g_read = 0;

// The name is noted before the text is looked at, so a file that is then refused with null still
// shows in g_made. A returned string is on the heap and is what Delete later frees.
void* Make(const char* path) {
    g_made.push_back(fs::path(path).filename().string());
    std::string text = testkit::ReadFileBytes(path);
    if (text.rfind("skip", 0) == 0) return nullptr;
    return new std::string(text);
}
// Takes exactly what Write puts out, one CString; the two must change together.
void* Read(CArchive& ar) {
    ++g_read;
    CString text;
    ar >> text;
    return new std::string(text);
}
void Write(CArchive& ar, void* entry) { ar << CString(static_cast<std::string*>(entry)->c_str()); }
void Delete(void* entry) { delete static_cast<std::string*>(entry); }

// The four callbacks are plain functions without a context pointer, so their notes live in globals
// and have to be reset before each test.
class PluginList : public testkit::TempDirTest {
protected:
    void SetUp() override {
        g_made.clear();
        g_read = 0;
    }
    // The entries, each as "file=text".
    std::vector<std::string> List() {
        // A new list for each call: whatever a second call knows of the first can only have come
        // through dal.lst on disk.
        CBedrockPluginList list(&Make, &Read, &Write, &Delete);
        EXPECT_TRUE(list.Init(dir.path().c_str(), "*.so", "dal.lst"));
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i) {
            CBedrockPath path;
            EXPECT_TRUE(list.GetInfo(i, path));
            out.push_back(std::string(path.GetFileName()) + "=" + *static_cast<std::string*>(list.GetAt(i)));
        }
        return out;
    }
    // Shifts the write time relative to the present one, so a file rewritten within one tick of
    // the file clock still shows a different time.
    void Touch(const std::string& name, int seconds) {
        fs::last_write_time(dir.path() / name, fs::last_write_time(dir.path() / name) + std::chrono::seconds(seconds));
    }
};

using Names = std::vector<std::string>;

TEST_F(PluginList, DescribesOnlyWhatTheListFileDoesNotKnow) {
    testkit::WriteFileBytes(File("b.so"), "bee");
    testkit::WriteFileBytes(File("a.so"), "ay");
    testkit::WriteFileBytes(File("c.so"), "skip me");
    testkit::WriteFileBytes(File("d.txt"), "other");
    // Written as b then a but listed by name; c.so is refused by Make and d.txt does not match the
    // pattern.
    EXPECT_EQ(List(), (Names{"a.so=ay", "b.so=bee"}));
    EXPECT_EQ(g_made, (Names{"a.so", "b.so", "c.so"}));
    std::string cache = testkit::ReadFileBytes(File("dal.lst"));

    g_made.clear();
    EXPECT_EQ(List(), (Names{"a.so=ay", "b.so=bee"}));
    EXPECT_TRUE(g_made.empty());
    // g_read was not reset after the first call, so 2 also shows that the first call read no
    // records. c.so is neither made nor read this time, so its refusal is remembered too.
    EXPECT_EQ(g_read, 2);
    EXPECT_EQ(testkit::ReadFileBytes(File("dal.lst")), cache);

    // A changed file is described again; a removed one leaves the list file.
    testkit::WriteFileBytes(File("b.so"), "bee 2");
    Touch("b.so", 3);
    fs::remove(dir.path() / "a.so");
    testkit::WriteFileBytes(File("c.so"), "now listed");
    Touch("c.so", 3);
    g_made.clear();
    EXPECT_EQ(List(), (Names{"b.so=bee 2", "c.so=now listed"}));
    EXPECT_EQ(g_made, (Names{"b.so", "c.so"}));
    g_made.clear();
    g_read = 0;
    EXPECT_EQ(List(), (Names{"b.so=bee 2", "c.so=now listed"}));
    EXPECT_TRUE(g_made.empty());
    EXPECT_EQ(g_read, 2);
}

TEST_F(PluginList, ADamagedOrMissingListFileMakesEveryFileNew) {
    testkit::WriteFileBytes(File("a.so"), "ay");
    for (const char* damage : {"", "BDPL", "garbage that is no list at all"}) {
        testkit::WriteFileBytes(File("dal.lst"), damage);
        g_made.clear();
        EXPECT_EQ(List(), (Names{"a.so=ay"})) << damage;
        EXPECT_EQ(g_made, (Names{"a.so"})) << damage;
    }
    // A record its owner cannot read counts as new too.
    std::string cache = testkit::ReadFileBytes(File("dal.lst"));
    // Takes the file as the last List call left it and cuts one byte off its end, so the start is
    // still intact.
    cache.resize(cache.size() - 1);
    testkit::WriteFileBytes(File("dal.lst"), cache);
    g_made.clear();
    EXPECT_EQ(List(), (Names{"a.so=ay"}));
    EXPECT_EQ(g_made, (Names{"a.so"}));
}

TEST_F(PluginList, AMissingFolderGivesAnEmptyList) {
    CBedrockPluginList list(&Make, &Read, &Write, &Delete);
    EXPECT_FALSE(list.Init(File("nowhere").c_str(), "*.so", "dal.lst"));
    EXPECT_EQ(list.GetCount(), 0);
    // Index 0 is already out of range here; the accessors answer null and FALSE.
    EXPECT_EQ(list.GetAt(0), nullptr);
    CBedrockPath path;
    EXPECT_FALSE(list.GetInfo(0, path));
}

}  // namespace
