// The filter list over fixture modules copied into a folder of the test's own:
// which modules are listed and how, the list file and its reuse, and loading
// and unloading by reference count.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/export_table.h"
#include "exchange/filter_protocol.h"
#include "filter_test_support.h"

namespace fs = std::filesystem;

namespace {

using exchange_test::FilterFolderTest;

// Joins with commas and puts none before the first, as in "txt,csv"; a module without extensions
// gives an empty string.
std::string Extensions(const CFilterList& list, int index) {
    std::string out;
    for (int j = 0; j < list.GetExtensionCount(index); ++j) {
        out += (j ? "," : "") + std::string(list.GetExtension(index, j));
    }
    return out;
}

// Name, kind and extensions of every listed module.
std::string Listing(const CFilterList& list) {
    // One string for the whole list lets a single comparison check count, order and fields
    // together. An empty list gives an empty string.
    std::string out;
    for (int i = 0; i < list.GetCount(); ++i) {
        out += std::string(list.GetName(i)) + "/" + std::to_string(list.GetKind(i)) + "/" + Extensions(list, i) + "\n";
    }
    return out;
}

// The tests rely on Log() answering only what modules ran since it was last asked. Calls that
// ignore its answer are there to empty it.
class FilterListTest : public FilterFolderTest {};

struct ModuleCase {
    const char* fixture;
    const char* listing;  // empty: left out
    const char* log;      // what describing it ran
};

TEST_F(FilterListTest, EachModuleIsCheckedAndDescribedOnce) {
    // An empty log means the module was refused before create was called. null_object gets as far
    // as create, and its null answer leaves nothing to destroy. A missing name or missing
    // extensions do not keep a module out.
    const ModuleCase cases[] = {
        {"text", "Fixture Text/1003/txt,csv\n", "text create\ntext destroy\n"},
        {"v21", "", ""},
        {"no_destroy", "", ""},
        {"kind999", "", ""},
        {"null_object", "", "null_object create\n"},
        // described through its second interface, destroyed through the first
        {"export", "Fixture Export/1002/out\n", "export create\nexport destroy\n"},
        {"no_ext", "No Extensions/1003/\n", "no_ext create\nno_ext destroy\n"},
        {"no_name", "/1003/nn\n", "no_name create\nno_name destroy\n"},
        {"source_a", "Source A/1001/old\n", "source_a create\nsource_a destroy\n"},
        {"data", "Data Source/1004/ds\n", "data create\ndata destroy\n"},
    };
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Emptying the folder also removes the list file, so each case starts by describing its
        // module.
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        Put(c.fixture);
        {
            CFilterList list(Folder().c_str());
            EXPECT_TRUE(list.IsFolderRead());
            EXPECT_EQ(Listing(list), c.listing);
            EXPECT_EQ(Log(), c.log);
            // A left-out module has no descriptor to look at.
            if (list.GetCount() == 1) {
                const FilterDescriptor* d = list.GetDescriptor(0);
                // Describing leaves no trace of its own load: module, entries and count stay unset
                // until Acquire.
                EXPECT_EQ(d->module, nullptr);
                EXPECT_EQ(d->create, nullptr);
                EXPECT_EQ(d->refCount, 0);
                CBedrockPath path;
                ASSERT_TRUE(list.GetPath(0, path));
                EXPECT_EQ(std::string(path), ModulePath(c.fixture));
            }
            // Asked while the list is still alive, so it is describing that unloaded the module,
            // not the list's destructor.
            EXPECT_FALSE(Mapped(c.fixture));
        }
        // The same from the list file, without running the module again.
        CFilterList cached(Folder().c_str());
        EXPECT_EQ(Listing(cached), c.listing);
        // For null_object this also shows that refused modules are remembered, since describing it
        // again would log another create.
        EXPECT_EQ(Log(), "");
    }
}

TEST_F(FilterListTest, ListsInNameOrderAndAnswersEmptyOutsideTheList) {
    // The files are put in the order c, a, b, d to show that the listing follows file names. b is
    // refused and notes.txt does not match the pattern, which leaves three entries.
    Put("source_a", "c");
    Put("text", "a");
    Put("v21", "b");
    Put("export", "d");
    testkit::WriteFileBytes(Folder() + "notes.txt", "not a module");
    CFilterList list(Folder().c_str());
    EXPECT_EQ(Listing(list), "Fixture Text/1003/txt,csv\nSource A/1001/old\nFixture Export/1002/out\n");
    // The indexes just outside a list of three, one on each side.
    for (int index : {-1, 3}) {
        EXPECT_EQ(list.GetKind(index), 0);
        EXPECT_EQ(std::string(list.GetName(index)), "");
        EXPECT_EQ(list.GetExtensionCount(index), 0);
        EXPECT_EQ(list.GetDescriptor(index), nullptr);
        EXPECT_EQ(list.Acquire(index), nullptr);
    }
    // The first module has two extensions, so 2 is the first position past its end.
    EXPECT_EQ(std::string(list.GetExtension(0, 2)), "");
    EXPECT_EQ(std::string(list.GetExtension(0, -1)), "");
}

TEST_F(FilterListTest, AFolderThatCannotBeReadGivesAnEmptyList) {
    // The subfolder is never created. IsFolderRead is what tells this case from a readable folder
    // without modules.
    CFilterList list((Folder() + "missing/").c_str());
    EXPECT_FALSE(list.IsFolderRead());
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(FilterListTest, AListMadeAndUsedThroughTheExportTable) {
    // Entries are fetched by ordinal and called as plain functions: the list is passed as the
    // first argument, and a reference result arrives as a pointer.
    const HMODULE module = ExchangeModuleHandle();
    auto at = [module](int ordinal) { return GetProcAddress(module, MAKEINTRESOURCE(ordinal)); };
    Put("text");
    // This entry constructs the list in memory the caller supplies, so the test allocates raw
    // space of the class's size first.
    auto* list = reinterpret_cast<CFilterList* (*)(void*, const char*)>(at(45))(::operator new(sizeof(CFilterList)),
                                                                                Folder().c_str());
    EXPECT_EQ(Log(), "text create\ntext destroy\n");
    ASSERT_EQ(reinterpret_cast<int (*)(const CFilterList*)>(at(410))(list), 1);
    EXPECT_EQ(reinterpret_cast<int (*)(const CFilterList*)>(at(416))(list), 1);
    EXPECT_EQ(reinterpret_cast<int (*)(const CFilterList*, int)>(at(437))(list, 0), FILTER_KIND_IMPORT);
    EXPECT_EQ(std::string(*reinterpret_cast<const CString* (*)(const CFilterList*, int)>(at(357))(list, 0)),
              "Fixture Text");
    EXPECT_EQ(reinterpret_cast<int (*)(const CFilterList*, int)>(at(412))(list, 0), 2);
    EXPECT_EQ(std::string(*reinterpret_cast<const CString* (*)(const CFilterList*, int, int)>(at(363))(list, 0, 1)),
              "csv");
    EXPECT_EQ(reinterpret_cast<const FilterDescriptor* (*)(const CFilterList*, int)>(at(354))(list, 0),
              list->GetDescriptor(0));

    void* object = reinterpret_cast<void* (*)(CFilterList*, int)>(at(421))(list, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(Mapped("text"));
    // Passes the address of the local variable instead of the object it holds. Release only looks
    // the address up, so it answers 0 and destroys nothing.
    EXPECT_EQ(reinterpret_cast<int (*)(CFilterList*, void*)>(at(573))(list, &object), 0);  // not one of its objects
    EXPECT_NE(reinterpret_cast<int (*)(CFilterList*, void*)>(at(573))(list, object), 0);   // the last: unloaded
    EXPECT_FALSE(Mapped("text"));
    // The log was emptied after construction, so these lines come from the Acquire and the Release
    // alone.
    EXPECT_EQ(Log(), "text create\ntext destroy\n");

    // Describes one file without any list. The caller owns the result and hands it to the entry at
    // 314 to be freed.
    void* described = reinterpret_cast<void* (*)(const char*)>(at(407))(ModulePath("text").c_str());
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(static_cast<FilterDescriptor*>(described)->kind, FILTER_KIND_IMPORT);
    reinterpret_cast<void (*)(void*)>(at(314))(described);
    EXPECT_EQ(reinterpret_cast<void* (*)(const char*)>(at(407))((Folder() + "missing.flt").c_str()), nullptr);
    reinterpret_cast<void (*)(CFilterList*)>(at(229))(list);  // frees it too
}

TEST_F(FilterListTest, TheListFileIsReusedUntilAModuleChanges) {
    Put("text", "a");
    Put("export", "b");
    Put("v21", "c");
    { CFilterList first(Folder().c_str()); }
    EXPECT_EQ(Log(), "text create\ntext destroy\nexport create\nexport destroy\n");
    // Kept to show below that a run over an unchanged folder leaves the list file byte for byte
    // the same.
    std::string cache = testkit::ReadFileBytes(Folder() + "flt.lst");

    {
        CFilterList again(Folder().c_str());
        EXPECT_EQ(Listing(again), "Fixture Text/1003/txt,csv\nFixture Export/1002/out\n");
    }
    EXPECT_EQ(Log(), "");  // neither the listed nor the left-out module ran
    EXPECT_EQ(testkit::ReadFileBytes(Folder() + "flt.lst"), cache);

    // A newer write time makes a module new again; only that one is described.
    fs::last_write_time(ModulePath("b"), fs::last_write_time(ModulePath("b")) + std::chrono::seconds(5));
    { CFilterList touched(Folder().c_str()); }
    // Only b runs; the entry for a still comes from the list file.
    EXPECT_EQ(Log(), "export create\nexport destroy\n");

    // Another module under a listed name is described as what it now is.
    Put("source_a", "a");
    // Moves the write time on explicitly, so the test does not depend on how soon the second copy
    // follows the first.
    fs::last_write_time(ModulePath("a"), fs::last_write_time(ModulePath("a")) + std::chrono::seconds(5));
    {
        CFilterList replaced(Folder().c_str());
        // The new module keeps first place, because the order comes from the file name a and not
        // from the module's own name.
        EXPECT_EQ(Listing(replaced), "Source A/1001/old\nFixture Export/1002/out\n");
    }
    EXPECT_EQ(Log(), "source_a create\nsource_a destroy\n");

    // A module that went away leaves the list and its file.
    fs::remove(ModulePath("a"));
    {
        CFilterList fewer(Folder().c_str());
        EXPECT_EQ(Listing(fewer), "Fixture Export/1002/out\n");
    }
    // Dropping an entry runs nothing, and the module that remains is still taken from the list
    // file.
    EXPECT_EQ(Log(), "");
}

TEST_F(FilterListTest, TheListFileHoldsAtMost255ExtensionsOfAModule) {
    Put("many", "a");
    Put("text", "b");
    std::vector<std::string> expected;
    // The fixture's extensions run from x0 to x299, more than a one-byte count can hold.
    for (int i = 0; i < 300; ++i) expected.push_back("x" + std::to_string(i));
    {
        CFilterList described(Folder().c_str());
        ASSERT_EQ(described.GetCount(), 2);
        // The first list describes the module itself, so it has all 300; the limit applies only to
        // what is written to the file.
        ASSERT_EQ(described.GetExtensionCount(0), 300);
        EXPECT_EQ(std::string(described.GetExtension(0, 299)), "x299");
    }
    Log();
    CFilterList cached(Folder().c_str());
    EXPECT_EQ(Log(), "");
    ASSERT_EQ(cached.GetCount(), 2);
    EXPECT_EQ(std::string(cached.GetName(0)), "Many");
    ASSERT_EQ(cached.GetExtensionCount(0), 255);
    // The cut falls at the end: x0 to x254 survive in their order.
    for (int j = 0; j < 255; ++j) ASSERT_EQ(std::string(cached.GetExtension(0, j)), expected[static_cast<size_t>(j)]);
    // Drops the first line and compares the rest. The record after the long one reads correctly
    // only if the stored count matches the strings written.
    EXPECT_EQ(Listing(cached).substr(Listing(cached).find('\n') + 1), "Fixture Text/1003/txt,csv\n");
}

TEST_F(FilterListTest, AModuleStaysLoadedWhileItsObjectsLive) {
    Put("text", "a");
    Put("export", "b");
    CFilterList list(Folder().c_str());
    // Discards what describing the two modules logged, so later checks see only Acquire and
    // Release.
    Log();
    // Acquire and Release change this same descriptor in place, so the pointer can be used to
    // watch the module and its count throughout.
    const FilterDescriptor* d = list.GetDescriptor(0);

    void* first = list.Acquire(0);
    void* second = list.Acquire(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two separate objects share one load of the module, and the count tells them apart from a
    // single one.
    EXPECT_NE(first, second);
    EXPECT_NE(d->module, nullptr);
    EXPECT_EQ(d->refCount, 2);
    EXPECT_TRUE(Mapped("a"));
    // Acquiring from one module does not load the others in the list.
    EXPECT_FALSE(Mapped("b"));

    EXPECT_EQ(list.Release(first), 1);  // one object left
    EXPECT_EQ(d->refCount, 1);
    EXPECT_TRUE(Mapped("a"));
    // The address left the map with the first release. Lowering the count again would unload the
    // module under the second object.
    EXPECT_EQ(list.Release(first), 0);  // released already
    EXPECT_EQ(d->refCount, 1);

    int stranger = 0;
    EXPECT_EQ(list.Release(&stranger), 0);
    EXPECT_EQ(list.Release(nullptr), 0);

    EXPECT_EQ(list.Release(second), TRUE);  // the last object: FreeLibrary's answer
    EXPECT_EQ(d->module, nullptr);
    EXPECT_EQ(d->refCount, 0);
    EXPECT_FALSE(Mapped("a"));
    // One create for each Acquire and one destroy for each accepted Release; the three refused
    // calls add nothing.
    EXPECT_EQ(Log(), "text create\ntext create\ntext destroy\ntext destroy\n");

    // Loaded again for the next object; an export object is handed out as
    // its first interface and destroyed from that address.
    void* again = list.Acquire(0);
    void* exporter = list.Acquire(1);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(exporter, nullptr);
    CItemList items;
    // The description is reached one word in, while exporter itself stays unchanged for Release.
    EXPECT_EQ(FilterDescriptionOf(exporter, FILTER_KIND_EXPORT)->Describe(&items), 1);
    std::string names;
    for (int i = 0; i < items.GetCount(); ++i) {
        const TaggedItem* item = items.GetAt(i);
        if (item->tag == TAG_FILTER_NAME && item->type == ITEM_TEXT)
            names += std::string(item->text, item->length) + ";";
    }
    // The module reports two names, and the list shows only the first of them.
    EXPECT_EQ(names, "Fixture Export;a later name;");
    EXPECT_EQ(list.Release(exporter), TRUE);
    EXPECT_EQ(list.Release(again), TRUE);
    // Released in the opposite order to their creation, which shows that each object finds its own
    // module through the map.
    EXPECT_EQ(Log(), "text create\nexport create\nexport destroy\ntext destroy\n");
    EXPECT_FALSE(Mapped("a"));
    EXPECT_FALSE(Mapped("b"));
}

TEST_F(FilterListTest, AcquireFailsWithoutLeavingTheModuleLoaded) {
    Put("text", "a");
    Put("text", "b");
    Put("text", "c");
    CFilterList list(Folder().c_str());
    ASSERT_EQ(list.GetCount(), 3);
    // Empties the log of the three descriptions, so that only the failing Acquire calls are
    // checked.
    Log();

    // Changed since it was listed: now without its destroy entry, or gone,
    // or making no object.
    Put("no_destroy", "a");
    fs::remove(ModulePath("b"));
    Put("null_object", "c");
    // The list keeps its entries as first read, so each call goes to the changed folder. The first
    // fails on the missing entry, the second on loading, the third on a null object.
    EXPECT_EQ(list.Acquire(0), nullptr);
    EXPECT_EQ(list.Acquire(1), nullptr);
    EXPECT_EQ(list.Acquire(2), nullptr);
    // The module without a destroy entry logs nothing, because Acquire refuses it before calling
    // create.
    EXPECT_EQ(Log(), "null_object create\n");
    for (int i = 0; i < 3; ++i) {
        // A failed Acquire leaves the descriptor as it was after listing, with nothing to release.
        EXPECT_EQ(list.GetDescriptor(i)->module, nullptr);
        EXPECT_EQ(list.GetDescriptor(i)->refCount, 0);
    }
    EXPECT_FALSE(Mapped("a"));
    EXPECT_FALSE(Mapped("c"));
}

TEST_F(FilterListTest, TheListUnloadsWhatIsStillLoadedWhenItGoes) {
    Put("text", "a");
    {
        CFilterList list(Folder().c_str());
        Log();
        // The object is deliberately not released, which leaves it to the list's destructor.
        ASSERT_NE(list.Acquire(0), nullptr);
        EXPECT_TRUE(Mapped("a"));
    }
    EXPECT_FALSE(Mapped("a"));
    // The destroy line shows that the destructor destroyed the object and did not merely unload
    // its module.
    EXPECT_EQ(Log(), "text create\ntext destroy\n");
}

}  // namespace
