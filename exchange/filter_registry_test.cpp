// The process's filter list and the selectors over it, on fixture modules of
// every kind in one folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "exchange/filter_registry.h"
#include "filter_test_support.h"

namespace fs = std::filesystem;

namespace {

using exchange_test::FilterFolderTest;

// Selects every kind, to see the list through a selector.
class AnySelector : public CFilterSelector {
public:
    BOOL AcceptsKind(int) const override { return TRUE; }
};

// The registry is one static for the whole process, so the list and folder are dropped on both
// sides of each test; a list left over would answer for the folder of an earlier test.
class FilterRegistryTest : public FilterFolderTest {
protected:
    void SetUp() override {
        FilterFolderTest::SetUp();
        UnloadFilterList();
    }
    void TearDown() override {
        UnloadFilterList();
        FilterFolderTest::TearDown();
    }
    // One module of every kind, under names that give the list order.
    void PutMixed() {
        // The prefixes a_ to g_ give list indices 0 to 6, which the tests below count on. The
        // eighth module, h_old, gets no index: the selector that accepts every kind counts seven.
        Put("source_a", "a_source");
        Put("text", "b_text");
        Put("export", "c_export");
        Put("source_b", "d_source");
        Put("no_ext", "e_noext");
        Put("text2", "f_text2");
        Put("data", "g_data");
        Put("v21", "h_old");
        SetFilterFolder(Folder().c_str());
        ASSERT_NE(EnsureFilterList(), nullptr);
        Log();  // the describing runs
    }
    // An entry counts as loaded while either its module handle or its reference count is set. A
    // list that cannot be made holds no module and so answers true.
    static bool Unloaded() {
        CFilterList* list = EnsureFilterList();
        for (int i = 0; list && i < list->GetCount(); ++i) {
            if (list->GetDescriptor(i)->module || list->GetDescriptor(i)->refCount) return false;
        }
        return true;
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        testkit::WriteFileBytes(File(name), bytes);
        return File(name);
    }
};

TEST_F(FilterRegistryTest, SelectorsCountNameAndDescribeTheirKinds) {
    PutMixed();
    CImportFilterSelector imports;
    CFilterSource sources;
    AnySelector any;
    // Imports are list indices 1, 4 and 5, sources 0 and 3; the export module at 2 and the data
    // module at 6 count only for the selector of every kind.
    EXPECT_EQ(imports.CountFilters(), 3);
    EXPECT_EQ(sources.CountFilters(), 2);
    EXPECT_EQ(any.CountFilters(), 7);

    // n counts among the kinds a selector accepts, while index runs over the whole list. For
    // imports with n = 2, FindFilter passes index 1 with n at 2 and index 4 with n at 1, and stops
    // at index 5 with n at 0.
    struct Case {
        const CFilterSelector* selector;
        int n;
        int index;
        const char* name;
        int extensions;
        const char* first;
    };
    const Case cases[] = {
        {&imports, 0, 1, "Fixture Text", 2, "txt"},
        {&imports, 1, 4, "No Extensions", 0, ""},
        {&imports, 2, 5, "Second Text", 1, "CSV"},
        {&imports, 3, -1, "", 0, ""},
        {&imports, -1, -1, "", 0, ""},
        {&sources, 0, 0, "Source A", 1, "old"},
        {&sources, 1, 3, "Source B", 2, "dat"},
        {&any, 2, 2, "Fixture Export", 1, "out"},
        {&any, 6, 6, "Data Source", 1, "ds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.name);
        EXPECT_EQ(c.selector->FindFilter(c.n), c.index);
        // Both strings start filled, so a getter that left its output alone on failure would show;
        // the expected result there is an empty string.
        CString name = "stale", extension = "stale";
        EXPECT_EQ(c.selector->GetFilterName(name, c.n), c.index >= 0);
        EXPECT_EQ(std::string(name), c.name);
        EXPECT_EQ(c.selector->GetFilterExtensionCount(c.n), c.extensions);
        EXPECT_EQ(c.selector->GetFilterExtension(extension, c.n, 0), c.extensions > 0);
        EXPECT_EQ(std::string(extension), c.first);
    }
    CString extension;
    EXPECT_FALSE(imports.GetFilterExtension(extension, 0, 2));
    EXPECT_EQ(std::string(extension), "");
    EXPECT_TRUE(Unloaded());
}

TEST_F(FilterRegistryTest, CanReadLeavesNoModuleLoaded) {
    PutMixed();
    CImportFilterSelector imports;
    Log();
    std::string readable = Write("contacts.txt", "TEXT,and more");
    std::string other = Write("other.txt", "something else");

    EXPECT_TRUE(imports.CanRead(readable.c_str(), 0));
    EXPECT_EQ(Log(), "text create\ntext open\ntext close\ntext destroy\n");
    EXPECT_TRUE(Unloaded());
    // Mapped finds only a library that is already loaded, so this checks the process itself and
    // not just the list's own bookkeeping.
    EXPECT_FALSE(Mapped("b_text"));

    EXPECT_FALSE(imports.CanRead(other.c_str(), 0));
    // There is no close line because CanRead closes a filter only after an open that succeeded,
    // but releases it either way.
    EXPECT_EQ(Log(), "text create\ntext refuse\ntext destroy\n");
    EXPECT_FALSE(imports.CanRead(readable.c_str(), 2));  // the second text filter wants "CSV2"
    EXPECT_EQ(Log(), "text2 create\ntext2 refuse\ntext2 destroy\n");
    EXPECT_FALSE(imports.CanRead(readable.c_str(), 3));  // no such filter
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(Unloaded());
    EXPECT_FALSE(Mapped("b_text"));
    EXPECT_FALSE(Mapped("f_text2"));

    // Only import filters open a path through these operations.
    AnySelector any;
    // Position 0 is source_a here, which does open these bytes as a source. CanRead acquires the
    // object before it looks at the kind, hence a create and a destroy with no open between.
    EXPECT_FALSE(any.CanRead(Write("a.old", "OLDA").c_str(), 0));
    EXPECT_EQ(Log(), "source_a create\nsource_a destroy\n");
    EXPECT_TRUE(Unloaded());
}

TEST_F(FilterRegistryTest, ProbeAsksTheReaderAndReleasesIt) {
    PutMixed();
    std::string file = Write("old.dat", "12345");
    CFilterSource sources;
    Log();
    EXPECT_EQ(sources.Probe(file.c_str(), 1), 1005);
    EXPECT_EQ(Log(), "source_b create\nsource_b destroy\n");
    EXPECT_EQ(sources.Probe(file.c_str(), 2), 0);
    CImportFilterSelector imports;
    EXPECT_EQ(imports.Probe(file.c_str(), 0), 0);  // an import filter's slot 1 takes no path
    EXPECT_EQ(Log(), "text create\ntext destroy\n");
    EXPECT_TRUE(Unloaded());
}

TEST_F(FilterRegistryTest, OpeningByExtensionKeepsTheFirstReaderThatOpens) {
    PutMixed();
    struct Case {
        const char* file;
        const char* bytes;
        bool opens;
        const char* log;
        const char* opener;
    };
    // An extension claimed only by an import filter, as txt is, creates nothing, since
    // CFilterSource counts sources alone. The empty extension of the last case matches no claim
    // either.
    const Case cases[] = {
        // both readers claim "old" and would open it: the first in list order
        {"a.old", "OLDA", true, "source_a create\nsource_a open\n", "source_a"},
        // the first refuses, the second (claiming "OLD") opens
        {"b.Old", "OLDB", true, "source_a create\nsource_a refuse\nsource_a destroy\nsource_b create\nsource_b open\n",
         "source_b"},
        {"c.dat", "OLDC", true, "source_b create\nsource_b open\n", "source_b"},
        {"d.old", "none", false,
         "source_a create\nsource_a refuse\nsource_a destroy\nsource_b create\nsource_b refuse\nsource_b destroy\n",
         ""},
        {"e.txt", "OLDA", false, "", ""},
        {"noextension", "OLDA", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Log();
        std::string path = Write(c.file, c.bytes);
        CItemList received;
        CItemForwarder sink(&received);
        {
            CFilterSource source;
            EXPECT_EQ(source.OpenSourceByExtension(path.c_str(), &sink), c.opens);
            EXPECT_EQ(source.IsOpen(), c.opens);
            EXPECT_EQ(source.GetFilter() != nullptr, c.opens);
            EXPECT_EQ(Log(), c.log);
            // the reader's group was closed for it
            EXPECT_FALSE(sink.InGroup());
            if (c.opens) {
                // A reader that refused first, as source_a does for b.Old, has passed no item on,
                // so the single item carries the opener's name.
                ASSERT_EQ(received.GetCount(), 1);
                EXPECT_EQ(std::string(received.GetAt(0)->text, received.GetAt(0)->length), c.opener);
                EXPECT_FALSE(Unloaded());
            }
            EXPECT_EQ(source.Close(), 1);
            EXPECT_EQ(source.GetFilter(), nullptr);
            EXPECT_EQ(Log(), c.opens ? std::string(c.opener) + " close\n" + c.opener + " destroy\n" : "");
            EXPECT_TRUE(Unloaded());
            // the destructor closes what was opened again
            EXPECT_EQ(source.OpenSource(path.c_str(), 1, &sink), std::string(c.bytes).rfind("OLD", 0) == 0);
            // OpenSource goes by position alone, so source_b opens even e.txt, whose bytes begin
            // with OLD. The log lines of that opening are dropped here.
            Log();
        }
        EXPECT_TRUE(Unloaded());
        EXPECT_FALSE(Mapped("a_source"));
        EXPECT_FALSE(Mapped("d_source"));
    }
}

// A reader the caller made itself.
class OwnReader : public CPreviousVersionReader {
public:
    int Describe(CItemSink*) override { return 1; }
    int Probe(const char*) override { return 0; }
    int Open(const char* path, CItemSink* sink) override {
        opened = path;
        // The group stays open on return, whether the answer is 1 or 0, which leaves StartSource
        // to end it.
        sink->BeginGroup(GRP_RECORD);
        return answer;
    }
    int ReadDefinitions(CItemSink*) override { return 1; }
    int ReadRecords(CItemSink*) override { return 1; }
    int Close() override {
        ++closes;
        return 1;
    }
    int ListFiles(CItemSink*) override { return 1; }

    int answer = 1;
    std::string opened;
    int closes = 0;
};

TEST_F(FilterRegistryTest, AHandedInReaderIsOpenedWhateverTheExtensionAndKept) {
    PutMixed();
    OwnReader reader;
    CNullItemSink nothing;
    CItemForwarder sink(&nothing);
    {
        CFilterSource source(nullptr, &reader);
        // A handed-in reader is used before any extension is compared, and this one never touches
        // the file, so neither the odd extension nor the missing file matters.
        EXPECT_TRUE(source.OpenSourceByExtension("/no/such/file.xyz", &sink));
        EXPECT_EQ(reader.opened, "/no/such/file.xyz");
        EXPECT_FALSE(sink.InGroup());
        EXPECT_EQ(source.Close(), 1);
        EXPECT_EQ(reader.closes, 1);
        EXPECT_EQ(source.GetFilter(), &reader);  // not released: it is the caller's
        EXPECT_EQ(source.Close(), 1);            // nothing open: nothing closed
        EXPECT_EQ(reader.closes, 1);

        reader.answer = 0;
        EXPECT_FALSE(source.OpenSourceByExtension("/other.abc", &sink));
        EXPECT_FALSE(source.IsOpen());
        reader.answer = 1;
        EXPECT_TRUE(source.OpenSourceByExtension("/third.abc", &sink));
    }
    // The explicit Close gave the first count; the refused open in between added none.
    EXPECT_EQ(reader.closes, 2);  // the destructor closed it
    EXPECT_EQ(Log(), "");         // no module of the list was used
}

TEST_F(FilterRegistryTest, TheFolderCountsOnlyUntilTheListIsMade) {
    PutMixed();
    CImportFilterSelector imports;
    EXPECT_EQ(imports.CountFilters(), 3);
    fs::create_directories(dir.path() / "other");
    fs::copy_file(testkit::BinaryPath("exchange_filters/text.flt"), dir.path() / "other" / "only.flt");
    // While a list exists, EnsureFilterList returns it without looking at the folder, so the count
    // stays at 3.
    SetFilterFolder((dir.path() / "other").c_str());
    EXPECT_EQ(imports.CountFilters(), 3);
    UnloadFilterList();  // as when exchange is loaded again
    // Unloading emptied the folder setting as well, so it has to be set again; otherwise the
    // program's own folder would be searched.
    SetFilterFolder((dir.path() / "other").c_str());
    EXPECT_EQ(imports.CountFilters(), 1);
}

TEST_F(FilterRegistryTest, WithoutAUsableFolderThereAreNoFilters) {
    PutMixed();
    std::string readable = Write("contacts.txt", "TEXT");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // From the test's directory the relative names below would reach the real module folder, so an
    // empty result shows that they are refused and not merely missing.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The first three fail the test for an absolute path; the last passes it and fails because the
    // folder cannot be read.
    const std::string folders[] = {"filters", "filters/", "./filters", (dir.path() / "missing").string()};
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        // The list PutMixed made must go, or it would answer for every folder here.
        UnloadFilterList();
        SetFilterFolder(folder.c_str());
        CImportFilterSelector imports;
        EXPECT_EQ(EnsureFilterList(), nullptr);
        EXPECT_EQ(imports.CountFilters(), 0);
        EXPECT_EQ(imports.FindFilter(0), -1);
        CString name = "stale";
        EXPECT_FALSE(imports.GetFilterName(name, 0));
        EXPECT_EQ(std::string(name), "");
        EXPECT_FALSE(imports.CanRead(readable.c_str(), 0));
        EXPECT_EQ(Log(), "");  // no module in the current folder ran
    }
    // The working directory belongs to the whole process, so later tests need the old one back.
    ASSERT_EQ(chdir(here), 0);
}

}  // namespace
