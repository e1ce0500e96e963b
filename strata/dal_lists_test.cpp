// The default drop-down lists: strata's own, ZELINTL's, the reader's failures,
// and where ZELINTL is (and is not) loaded from, with real child processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "strata/dal_strings.h"
#include "strata_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class Collect : public CDalListTarget {
public:
    int SetDropDownList(const CDalListItemArray& list, int slot) override {
        ++calls;
        items = list;
        lastSlot = slot;
        return 0;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (int i = 0; i < items.GetSize(); ++i) out.push_back(std::string(items[i].GetText()));
        return out;
    }
    int calls = 0;
    int lastSlot = -1;
    CDalListItemArray items;
};

TEST(StrataLists, StrataCarriesItsOwnLists) {
    Collect priorities;
    LoadDefaultList(&priorities, 12, FALSE, 2);
    EXPECT_EQ(priorities.Texts(), (std::vector<std::string>{"Low", "Medium", "High"}));
    EXPECT_EQ(priorities.lastSlot, 2);
    EXPECT_EQ(priorities.calls, 1);
    EXPECT_EQ(AfxGetResourceHandle(), nullptr);  // the scope put the caller's module back

    Collect countries;
    LoadDefaultList(&countries, 11, FALSE, 0);
    auto texts = countries.Texts();
    ASSERT_EQ(texts.size(), 236u);
    EXPECT_EQ(texts.front(), "Afghanistan");
    EXPECT_EQ(texts.back(), "Zimbabwe");
    EXPECT_EQ(texts[95], "Indonesia ");  // trailing blanks and spellings as stored
    EXPECT_EQ(texts[159], "Palau ");
    EXPECT_EQ(texts[79], "Ginea-Bissau");
    for (int i = 0; i < countries.items.GetSize(); ++i) EXPECT_TRUE(countries.items[i].GetDescription().IsEmpty());

    const std::pair<int, size_t> sizes[] = {{1, 12}, {2, 24}, {3, 8}, {4, 6}, {6, 13}, {8, 12}, {9, 15}, {10, 9}};
    for (auto [id, count] : sizes) {
        Collect c;
        LoadDefaultList(&c, id, FALSE, 0);
        EXPECT_EQ(c.Texts().size(), count) << id;
    }
    Collect subjects;
    LoadDefaultList(&subjects, 9, FALSE, 0);
    EXPECT_EQ(subjects.Texts()[14], "Dinner meeting");
}

TEST(StrataLists, CitiesAndStatesComeFromZelintl) {
    ASSERT_NE(DalIntlHandle(), nullptr) << DalIntlPath();
    EXPECT_EQ(DalIntlPath(), fs::path(testkit::BinaryPath("zelintl.so")).string());

    Collect cities;
    LoadDefaultList(&cities, 5, FALSE, 0);
    auto texts = cities.Texts();
    ASSERT_EQ(texts.size(), 35u);
    EXPECT_EQ(texts[17],
              "Montr\xE9"
              "al");  // converted to Windows-1252

    Collect states;
    LoadDefaultList(&states, 7, TRUE, 1);
    ASSERT_EQ(states.items.GetSize(), 51);
    EXPECT_EQ(std::string(states.items[0].GetText()), "Alabama");
    EXPECT_EQ(std::string(states.items[0].GetDescription()), "AL");
    // Read as a one-part list the tab stays inside the text.
    Collect oneText;
    LoadDefaultList(&oneText, 7, FALSE, 1);
    EXPECT_EQ(oneText.Texts()[0], "Alabama\tAL");

    Collect none;
    LoadDefaultList(&none, 13, FALSE, 0);  // neither has it: the target is left alone
    EXPECT_EQ(none.calls, 0);
}

// A module whose lists are broken in the ways a resource can be.
const char16_t kGood[] = u"One\0Two\0";
const char16_t kDamaged[] = {u'O', u'n', u'e', 0, u'T', u'w'};
const char kEmpty[] = "";
const Win32ResourceEntry kBrokenResources[] = {
    {10, 1, 1033, kGood, sizeof kGood},
    {10, 2, 1033, kDamaged, sizeof kDamaged},
    {10, 3, 1033, kEmpty, 0},
};
const Win32PluginResourceExports kBrokenTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr}, kBrokenResources, 3};

TEST(StrataLists, ReadListResourceReportsWhatWentWrong) {
    HMODULE m = win32::RegisterStaticModule(&kBrokenTable);
    ASSERT_NE(m, nullptr);
    Collect target;
    EXPECT_EQ(ReadListResource(&target, FALSE, 0, m, RT_RCDATA, MAKEINTRESOURCE(1), 0), S_OK);
    EXPECT_EQ(target.Texts(), (std::vector<std::string>{"One", "Two"}));

    // A damaged list: the reader's negative answer, and what was read is handed over.
    Collect partial;
    EXPECT_EQ(ReadListResource(&partial, FALSE, 0, m, RT_RCDATA, MAKEINTRESOURCE(2), 0), BEDROCK_LIST_DAMAGED);
    EXPECT_EQ(partial.Texts(), std::vector<std::string>{"One"});
    EXPECT_EQ(partial.calls, 1);

    struct Case {
        CDalListTarget* target;
        HMODULE module;
        LPCSTR type;
        LPCSTR name;
        HRESULT result;
    };
    Collect untouched;
    const Case cases[] = {
        {nullptr, m, RT_RCDATA, MAKEINTRESOURCE(1), E_INVALIDARG},
        {&untouched, m, nullptr, MAKEINTRESOURCE(1), E_INVALIDARG},
        {&untouched, m, RT_RCDATA, nullptr, E_INVALIDARG},
        {&untouched, m, RT_RCDATA, MAKEINTRESOURCE(3), E_UNEXPECTED},        // size 0
        {&untouched, m, RT_RCDATA, MAKEINTRESOURCE(4), E_UNEXPECTED},        // missing
        {&untouched, nullptr, RT_RCDATA, MAKEINTRESOURCE(1), E_UNEXPECTED},  // no module (no ZELINTL)
    };
    for (const Case& c : cases) EXPECT_EQ(ReadListResource(c.target, FALSE, 0, c.module, c.type, c.name, 0), c.result);
    EXPECT_EQ(untouched.calls, 0);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST(StrataModule, StartUpFillsTheFieldListsAndKeepsAVersionBlock) {
    EXPECT_TRUE(CDalDatabase::s_fieldIdSet1 == ([] {
                    CVaultFieldList l;
                    l.Add(42);
                    l.Add(44);
                    return l;
                }()));
    ASSERT_EQ(CDalDatabase::s_fieldIdSet2.GetSize(), 3);
    EXPECT_EQ(CDalDatabase::s_fieldIdSet2[2], 35);
    ASSERT_EQ(CDalDatabase::s_fieldIdSet3.GetSize(), 2);
    EXPECT_EQ(CDalDatabase::s_fieldIdSet3[1], 54);

    HRSRC r = FindResourceExA(DalModuleHandle(), RT_VERSION, MAKEINTRESOURCE(1), 0);
    ASSERT_NE(r, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(DalModuleHandle(), r)));
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned>(bytes[3]) << 24, DAL_VERSION_SIGNATURE);
    std::string strings(reinterpret_cast<const char*>(bytes) + 52, SizeofResource(DalModuleHandle(), r) - 52);
    EXPECT_EQ(strings.substr(0, 20), std::string("InternalName\0strata\0", 20));
    // The string table is strata's too.
    char text[64];
    EXPECT_GT(LoadString(DalModuleHandle(), 15524, text, sizeof text), 0);
    EXPECT_STREQ(text, "Contact");
}

// strata's library copied into a folder of its own, and a child that loads it
// from there, started in another folder.
class StrataFolder : public testkit::TempDirTest {
protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "strata");
        fs::create_directories(dir.path() / "cwd");
        // Under the name programs ask for (the library's versioned name).
        const fs::path linked = fs::read_symlink(testkit::BinaryPath("libstrata.so"));
        fs::copy_file(testkit::BinaryPath("libstrata.so"), dir.path() / "strata" / linked.filename());
    }
    // search: extra folders appended to the library search path, which ends
    // with the build's folder for the libraries strata links.
    std::unique_ptr<testkit::ChildProcess> Start(const std::string& search = "") {
        std::string path = (dir.path() / "strata").string() + (search.empty() ? "" : ":" + search) + ":" +
                           fs::path(testkit::BinaryPath("libstrata.so")).parent_path().string();
        std::string command = "cd '" + (dir.path() / "cwd").string() + "' && LD_LIBRARY_PATH='" + path + "' exec '" +
                              testkit::BinaryPath("strata_child") + "'";
        return std::make_unique<testkit::ChildProcess>("/bin/sh", std::vector<std::string>{"-c", command});
    }
    void Plant(const fs::path& where) {
        fs::copy_file(testkit::BinaryPath("strata_planted_intl.so"), where / "zelintl.so");
    }
};

TEST_F(StrataFolder, WithoutZelintlThereAreNoCityOrStateLists) {
    auto child = Start();
    EXPECT_EQ(child->Send("intl"), "0 " + (dir.path() / "strata" / "zelintl.so").string());
    EXPECT_EQ(child->Send("list 5 0"), "none");
    EXPECT_EQ(child->Send("list 7 1"), "none");
    EXPECT_EQ(child->Send("list 12 0"), "3|Low|Medium|High");
}

TEST_F(StrataFolder, AZelintlBesideStrataIsLoaded) {
    fs::copy_file(testkit::BinaryPath("zelintl.so"), dir.path() / "strata" / "zelintl.so");
    auto child = Start();
    EXPECT_EQ(child->Send("intl").substr(0, 2), "1 ");
    EXPECT_EQ(child->Send("list 7 1").substr(0, 14), "51|Alabama=AL|");
}

TEST_F(StrataFolder, APlantedLibraryIsNeverLoaded) {
    // In the current folder, and in a folder of the library search path: a
    // load by bare name would find either.
    Plant(dir.path() / "cwd");
    fs::create_directories(dir.path() / "search");
    Plant(dir.path() / "search");
    auto child = Start((dir.path() / "cwd").string() + ":" + (dir.path() / "search").string());
    EXPECT_EQ(child->Send("intl").substr(0, 2), "0 ");
    EXPECT_EQ(child->Send("list 5 0"), "none");
    EXPECT_EQ(child->Send("list 12 0"), "3|Low|Medium|High");
}

}  // namespace
