// The driver descriptors and the driver list, over the real driver and
// fixture driver files copied into a folder of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "strata/strata.h"
#include "strata_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) { return testkit::BinaryPath("strata_fixtures/" + name + ".so"); }

// Gives each test a drivers folder and a log file, named in an environment variable, to which the
// fixture drivers add their names when loaded. The log tells a file that was really loaded from
// one taken out of dal.lst.
class DriverFolder : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // The status is static and outlives a test, so each one starts from 0.
        CDalObject::s_lastStatus = 0;
        log_ = File("loads.log");
        setenv("STRATA_FIXTURE_LOAD_LOG", log_.c_str(), 1);
        fs::create_directories(dir.path() / "drivers");
    }
    void TearDown() override { unsetenv("STRATA_FIXTURE_LOAD_LOG"); }
    // Ends in a slash because file names are appended to it directly.
    std::string Folder() const { return (dir.path() / "drivers").string() + "/"; }
    // Replaces a file of the same name, so a test can swap the contents of a.so while its path
    // stays the same.
    void Put(const std::string& fixture, const std::string& as = "") {
        fs::copy_file(Fixture(fixture), dir.path() / "drivers" / ((as.empty() ? fixture : as) + ".so"),
                      fs::copy_options::overwrite_existing);
    }
    void PutAll() {
        fs::copy_file(testkit::BinaryPath("dbfkeep.so"), dir.path() / "drivers" / "dbfkeep.so");
        for (const char* f : {"fixture_good", "fixture_v58", "fixture_no_remove", "fixture_no_delete",
                              "fixture_no_version", "fixture_old_fixed"}) {
            Put(f);
        }
    }
    // The fixtures loaded since the last call, one name a line.
    std::string Loads() {
        // Removing the log makes each call report only the loads since the one before. No log
        // means no loads.
        std::string text = fs::exists(log_) ? testkit::ReadFileBytes(log_) : std::string();
        fs::remove(log_);
        return text;
    }
    // Used within a single expression, the child is gone at the end of that statement, and its
    // loaded libraries with it.
    std::unique_ptr<testkit::ChildProcess> Child() {
        return std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("strata_child"));
    }
    static std::string Names(const CDalDriverList& list) {
        std::string out;
        for (int i = 0; i < list.GetCount(); ++i) out += std::string(list[i]->GetInternalName()) + " ";
        return out;
    }
    std::string log_;
};

TEST_F(DriverFolder, ListsTheDriversThatAnswer59AndHaveTheRequiredOrdinals) {
    PutAll();
    CDalDriverList list(CBedrockPath(Folder().c_str()), "so");
    list.Load();
    // Four of seven files remain: fixture_v58 answers another interface version, fixture_no_delete
    // lacks a required ordinal and fixture_no_version has no version block. They come in the order
    // of their names, which the indexes below rely on.
    EXPECT_EQ(Names(list), "dbfkeep fixture_good fixture_no_remove fixture_old_fixed ");
    // A file without a version block is never loaded; the others once each.
    EXPECT_EQ(Loads(), "fixture_good\nfixture_no_delete\nfixture_no_remove\nfixture_old_fixed\nfixture_v58\n");
    EXPECT_TRUE(fs::exists(dir.path() / "drivers" / "dal.lst"));

    CDalDriver* real = list[0];
    int first = 0, second = 0;
    real->GetCapacity(first, second);
    EXPECT_EQ(first, 50000);
    EXPECT_EQ(second, 1000);
    EXPECT_EQ(real->GetInterfaceVersion(), 59);
    real->GetFileVersion(first, second);
    EXPECT_EQ(first, 0x30000);
    EXPECT_EQ(second, 1);
    EXPECT_STREQ(real->GetFileVersionText(), "3.0.0.1");
    EXPECT_STREQ(real->GetDescription(), "xBase database driver");
    EXPECT_STREQ(real->GetExtension(), "dbf");
    EXPECT_FALSE(real->GetFileTypeDescription().IsEmpty());
    EXPECT_EQ(std::string(real->GetFilePath()), Folder() + "dbfkeep.so");
    EXPECT_TRUE(real->IsDescribed());
    EXPECT_FALSE(real->IsBound());

    // Old fixed information: no file version, the texts are still read.
    CDalDriver* old = list[3];
    old->GetFileVersion(first, second);
    // -1 is the default that Describe left in place. The variables held 0x30000 and 1 before, so
    // the call did overwrite them.
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
    EXPECT_STREQ(old->GetFileVersionText(), "2.5.4.9");
    EXPECT_EQ(list[4], nullptr);
    EXPECT_EQ(list[-1], nullptr);
}

TEST_F(DriverFolder, ASecondListComesFromDalLstWithoutLoadingAnything) {
    PutAll();
    CDalDriverList first(CBedrockPath(Folder().c_str()), "so");
    first.Load();
    // Drops the loads of the first listing, so that the next check sees the second listing alone.
    Loads();
    std::string cache = testkit::ReadFileBytes(File("drivers/dal.lst"));

    CDalDriverList second(CBedrockPath(Folder().c_str()), "so");
    second.Load();
    EXPECT_EQ(Loads(), "");
    EXPECT_EQ(testkit::ReadFileBytes(File("drivers/dal.lst")), cache);
    ASSERT_EQ(Names(second), Names(first));
    for (int i = 0; i < second.GetCount(); ++i) {
        const CDalDriver& a = *first[i];
        const CDalDriver& b = *second[i];
        int a1, a2, b1, b2;
        a.GetCapacity(a1, a2);
        b.GetCapacity(b1, b2);
        EXPECT_EQ(a1, b1);
        EXPECT_EQ(a2, b2);
        a.GetFileVersion(a1, a2);
        b.GetFileVersion(b1, b2);
        EXPECT_EQ(a1, b1);
        EXPECT_EQ(a2, b2);
        EXPECT_EQ(a.GetInterfaceVersion(), b.GetInterfaceVersion());
        EXPECT_STREQ(a.GetDescription(), b.GetDescription());
        EXPECT_STREQ(a.GetFileTypeDescription(), b.GetFileTypeDescription());
        EXPECT_STREQ(a.GetExtension(), b.GetExtension());
        EXPECT_STREQ(a.GetFileVersionText(), b.GetFileVersionText());
        EXPECT_EQ(std::string(a.GetFilePath()), std::string(b.GetFilePath()));
        EXPECT_TRUE(b.IsDescribed());
    }
    // A record in the cache binds like a described file.
    CDalDriver copy(*second[1]);
    EXPECT_TRUE(copy.Load());
    EXPECT_EQ(copy.CanOpen(CBedrockPath("/x/a.fix")), 1);
}

// Each listing runs in a child of its own, so that a file replaced under the
// same name is really loaded afresh.
TEST_F(DriverFolder, AChangedFileIsReadAgain) {
    Put("fixture_good", "a");
    Put("fixture_no_remove", "b");
    EXPECT_EQ(Child()->Send("drivers " + Folder() + " so"), "2 fixture_good:59 fixture_no_remove:59");
    EXPECT_EQ(Loads(), "fixture_good\nfixture_no_remove\n");

    // a.so now answers 58; b.so is unchanged.
    Put("fixture_v58", "a");
    // Both copies could be made within one tick of the file clock. Moving the time 5 seconds on
    // makes the change visible; the next swap uses 10 to stand apart from this one.
    fs::last_write_time(dir.path() / "drivers" / "a.so",
                        fs::last_write_time(dir.path() / "drivers" / "a.so") + std::chrono::seconds(5));
    EXPECT_EQ(Child()->Send("drivers " + Folder() + " so"), "1 fixture_no_remove:59");
    // Only a.so was loaded, b.so came from the list file. A changed file has to be loaded even if
    // it is then rejected.
    EXPECT_EQ(Loads(), "fixture_v58\n");

    // Back to a driver that answers 59, under a name it never had.
    Put("fixture_old_fixed", "a");
    fs::last_write_time(dir.path() / "drivers" / "a.so",
                        fs::last_write_time(dir.path() / "drivers" / "a.so") + std::chrono::seconds(10));
    EXPECT_EQ(Child()->Send("drivers " + Folder() + " so"), "2 fixture_old_fixed:59 fixture_no_remove:59");
    EXPECT_EQ(Loads(), "fixture_old_fixed\n");
}

TEST_F(DriverFolder, ADamagedListFileCountsEveryFileAsNew) {
    Put("fixture_good");
    testkit::WriteFileBytes(File("drivers/dal.lst"), "not a list");
    CDalDriverList list(CBedrockPath(Folder().c_str()), "so");
    list.Load();
    EXPECT_EQ(Names(list), "fixture_good ");
    EXPECT_EQ(Loads(), "fixture_good\n");
    // The damaged contents must be replaced, not just ignored.
    EXPECT_NE(testkit::ReadFileBytes(File("drivers/dal.lst")), "not a list");
}

// A relative folder would be the current one: nothing there is looked at.
TEST_F(DriverFolder, TheCurrentFolderIsNeverScanned) {
    Put("fixture_good");
    // From inside the folder the bare name used below does exist, so the refusals come from the
    // path rule and not from a missing file.
    ASSERT_EQ(chdir((dir.path() / "drivers").c_str()), 0);
    for (const char* folder : {"", ".", "drivers", "./"}) {
        CDalDriverList list(CBedrockPath(folder), "so");
        list.Load();
        EXPECT_EQ(list.GetCount(), 0) << folder;
    }
    CDalDriver bare(CBedrockPath("fixture_good.so"));
    EXPECT_FALSE(bare.Load());
    // No code of the driver was run to ask for its interface version, so the default stays.
    EXPECT_EQ(bare.GetInterfaceVersion(), -1);
    EXPECT_EQ(Loads(), "");
    EXPECT_FALSE(fs::exists(dir.path() / "drivers" / "dal.lst"));
}

TEST_F(DriverFolder, DescriptorsBindForOneOffOperationsOnly) {
    Put("fixture_no_remove");
    Put("fixture_no_delete");
    Put("fixture_good");
    CDalDriver noRemove(CBedrockPath((Folder() + "fixture_no_remove.so").c_str()));
    EXPECT_TRUE(noRemove.IsDescribed());
    EXPECT_FALSE(noRemove.IsBound());
    EXPECT_FALSE(noRemove.Remove(CBedrockPath("/x/a.fix")));  // ordinal 60 is missing
    EXPECT_FALSE(noRemove.IsBound());
    // The failed Remove unloaded the driver again, and this call loads it anew for itself.
    EXPECT_TRUE(noRemove.Rename(CBedrockPath("/x/a.fix"), CBedrockPath("/x/b.fix")));
    EXPECT_TRUE(noRemove.Load());
    EXPECT_NE(noRemove.GetEntryPoints()->canOpenDB, nullptr);
    EXPECT_EQ(noRemove.GetEntryPoints()->removeDB, nullptr);
    EXPECT_EQ(noRemove.CanOpen(CBedrockPath("/x/a.fix")), 1);
    // CanOpen found the driver bound and left it so; the unbound driver further down is released
    // after the same call.
    EXPECT_TRUE(noRemove.IsBound());
    EXPECT_TRUE(noRemove.Unload());
    EXPECT_FALSE(noRemove.IsBound());
    EXPECT_TRUE(noRemove.Unload());

    CDalDriver noDelete(CBedrockPath((Folder() + "fixture_no_delete.so").c_str()));
    EXPECT_FALSE(noDelete.HasRequiredEntries());
    EXPECT_FALSE(noDelete.Load());
    EXPECT_EQ(noDelete.CanOpen(CBedrockPath("/x/a.fix")), 0);

    CDalDriver good(CBedrockPath((Folder() + "fixture_good.so").c_str()));
    EXPECT_EQ(good.CanOpen(CBedrockPath("/x/a.fix")), 1);
    EXPECT_FALSE(good.IsBound());

    // Assigning a bound descriptor binds the target to a fresh load.
    ASSERT_TRUE(good.Load());
    noRemove.Load();
    // Both are bound, to different files. The target has to drop its own module and entries:
    // removeDB, which fixture_no_remove lacks, is non-null afterwards only if the entries come
    // from fixture_good.
    noRemove = good;
    EXPECT_TRUE(noRemove.IsBound());
    EXPECT_STREQ(noRemove.GetInternalName(), "fixture_good");
    EXPECT_NE(noRemove.GetEntryPoints()->removeDB, nullptr);
    // Assigning a descriptor to itself keeps it bound.
    CDalDriver& same = noRemove;
    noRemove = same;
    EXPECT_TRUE(noRemove.IsBound());
    CDalDriver empty;
    EXPECT_FALSE(empty.IsDescribed());
    EXPECT_EQ(empty.GetInterfaceVersion(), -1);
    // An unbound source unbinds the target, and its defaults replace the description.
    noRemove = empty;
    EXPECT_FALSE(noRemove.IsBound());
    EXPECT_FALSE(noRemove.IsDescribed());
}

// A driver file that makes no database object leaves the database object
// without one: the status is recorded, and no host exists to show it.
TEST_F(DriverFolder, ADatabaseObjectOverADriverThatMakesNoDatabaseIsNotValid) {
    Put("fixture_good");
    Put("fixture_no_delete");
    strata_test::RecordingHost host;
    CDalDatabase db(CDalDriver(CBedrockPath((Folder() + "fixture_good.so").c_str())), &host);
    EXPECT_FALSE(db.Valid());
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_NO_MEMORY);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.GetDatabase(), &db);
    EXPECT_EQ(db.Open(CBedrockPath("/x/a.fix"), "", "", nullptr), DAL_OPEN_FAILED);

    // Cleared so that the last check shows that a driver which fails to bind records no status,
    // unlike one that binds but makes no database.
    CDalObject::s_lastStatus = 0;
    CDalDatabase unbound(CDalDriver(CBedrockPath((Folder() + "fixture_no_delete.so").c_str())), &host);
    EXPECT_FALSE(unbound.Valid());
    EXPECT_FALSE(unbound.GetDriver().IsBound());
    EXPECT_EQ(CDalObject::s_lastStatus, 0);
}

}  // namespace
