#include "store/helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_value.h"
#include "store/collation.h"
#include "testkit/temp_dir.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"

namespace {

TEST(DateTexts, ParseDateTimeKey) {
    const CBedrockDateTime a = ParseDateTimeKey("202612210102");
    EXPECT_EQ(a.GetDate(), 20261221);
    EXPECT_EQ(a.GetTime(), 3720);
    EXPECT_TRUE(ParseDateTimeKey(" 02612210102").IsEmpty());
    EXPECT_TRUE(ParseDateTimeKey("").IsEmpty());
    EXPECT_TRUE(ParseDateTimeKey(nullptr).IsEmpty());
    const CBedrockDateTime b = ParseDateTimeKey("19990101");  // no time part: midnight
    EXPECT_EQ(b.GetDate(), 19990101);
    EXPECT_EQ(b.GetTime(), 0);
}

// A schema that knows a few fields by id, for the key of one value.
class FakeField : public CVaultFieldDefinition {
public:
    FakeField(int32_t id, int length, int decimals) : id_(id), length_(length), decimals_(decimals) {}
    int32_t GetId() override { return id_; }
    uint32_t GetState() override { return 0; }
    int GetAttributes(CVaultFieldAttributes& a, uint32_t) override {
        a.m_nLength = length_;
        a.m_nDecimals = decimals_;
        return 0;
    }
    int SetAttributes(const CVaultFieldAttributes&, uint32_t) override { return DAL_NOT_SUPPORTED; }
    int GetListData(void*, int*) override { return DAL_NOT_SUPPORTED; }
    int SetListData(const void*, int) override { return DAL_NOT_SUPPORTED; }
    int GetValue(uint32_t, CBedrockBuffer&) override { return DAL_NOT_SUPPORTED; }
    int SetValue(uint32_t, const CBedrockBuffer&) override { return DAL_NOT_SUPPORTED; }
    int HasValue(uint32_t) override { return 0; }

private:
    int32_t id_;
    int length_, decimals_;
};

class FakeSchema : public CVaultSchema {
public:
    std::map<int32_t, FakeField*> fields;
    int GetFieldDefinition(int32_t id, CVaultFieldDefinition** d) override {
        auto it = fields.find(id);
        *d = it == fields.end() ? nullptr : it->second;
        return *d ? 0 : DAL_NOT_FOUND;
    }
    int GetIndexDefinition(int32_t, CVaultIndexDefinition**) override { return DAL_NOT_SUPPORTED; }
    int AddField(int32_t, const CVaultFieldAttributes&, const void*, int, CVaultFieldDefinition**) override {
        return DAL_NOT_SUPPORTED;
    }
    int AddIndex(const char*, const CVaultFieldList&, uint32_t, CVaultIndexDefinition**) override {
        return DAL_NOT_SUPPORTED;
    }
    int RemoveField(CVaultFieldDefinition*) override { return DAL_NOT_SUPPORTED; }
    int RemoveIndex(CVaultIndexDefinition*) override { return DAL_NOT_SUPPORTED; }
    int GetFieldIds(CVaultFieldList&) override { return DAL_NOT_SUPPORTED; }
    int GetIndexIds(CVaultNumberList&) override { return DAL_NOT_SUPPORTED; }
    uint32_t GetEditState() override { return 0; }
    int SetDuplicateIndexFields(const CVaultFieldList&) override { return DAL_NOT_SUPPORTED; }
    int GetDuplicateIndexFields(CVaultFieldList&) override { return DAL_NOT_SUPPORTED; }
};

TEST(FieldKeys, EachValueType) {
    RestoreEngineCollation(xbase::Collation::Identity());
    FakeField text(25, 40, 0), number(40, 8, 2), stamp(2, 6, 0), id(1, 12, 0), phone(35, 42, 0), when(28, 12, 0);
    FakeSchema schema;
    for (FakeField* f : {&text, &number, &stamp, &id, &phone, &when}) schema.fields[f->GetId()] = f;

    struct Case {
        CVaultValue value;
        int32_t field;
        int status;
        std::string key;
        int length;
    };
    std::vector<Case> cases;
    auto add = [&](int32_t field, int status, std::string key, int length, auto&& build) {
        Case c;
        build(c.value);
        c.field = field;
        c.status = status;
        c.key = std::move(key);
        c.length = length;
        cases.push_back(std::move(c));
    };
    add(25, 0, "ACME LTD", 40, [](CVaultValue& v) { v.SetString("Acme Ltd"); });
    add(25, 0, "MIXED", 40, [](CVaultValue& v) { v.SetString("mIxEd", VAL_UPPERCASE); });
    add(40, 0, "   12.50", 8, [](CVaultValue& v) { v.SetString("12.5", VAL_NUMERIC); });
    add(2, 0, "      ", 6, [](CVaultValue& v) { v.GetNumberForWrite() = 0; });
    add(2, 0, "     !", 6, [](CVaultValue& v) { v.GetNumberForWrite() = 1; });
    add(1, 0, "ABCDEFGHIJKL", 12, [](CVaultValue& v) { v.SetId("ABCDEFGHIJKL"); });
    add(35, 0, "555-1234", 42, [](CVaultValue& v) { v.SetPhone("555-1234"); });
    add(28, 0, "202612210102", 12, [](CVaultValue& v) { v.SetDateTime(CBedrockDateTime(2026, 12, 21, 1, 2, 3)); });
    add(28, 0, "20261221", 12,
        [](CVaultValue& v) { v.SetDateTime(CBedrockDateTime(2026, 12, 21, 1, 2, 3), VAL_DATE); });
    add(28, 0, "0102", 12, [](CVaultValue& v) { v.SetDateTime(CBedrockDateTime(2026, 12, 21, 1, 2, 3), VAL_TIME); });
    add(25, -106, "", 40, [](CVaultValue& v) { v.SetBuffer("ab", 2, VAL_BINARY); });
    add(25, -106, "", 40, [](CVaultValue& v) { v.SetBuffer("ab", 2, VAL_LARGE_BINARY); });
    add(99, DAL_NOT_FOUND, "", -1, [](CVaultValue& v) { v.SetString("x"); });

    for (const Case& c : cases) {
        std::string key;
        int length = -1;
        EXPECT_EQ(BuildFieldKey(c.value, &key, &length, schema, c.field), c.status) << c.key;
        if (c.status == 0) {
            EXPECT_EQ(key, c.key);
        }
        EXPECT_EQ(length, c.length) << c.key;
    }
}

// A stand-in for volumes and disks this machine does not have.
struct FakeDisk {
    static inline DWORD longest = 255;
    static inline DWORD freeClusters = 1000, sectorsPerCluster = 1, bytesPerSector = 512;
    static inline std::vector<std::string> asked;
    static BOOL Volume(LPCSTR folder, LPDWORD length) {
        asked.push_back(folder);
        *length = longest;
        return TRUE;
    }
    static BOOL NoVolume(LPCSTR, LPDWORD) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    static BOOL Free(LPCSTR root, LPDWORD spc, LPDWORD bps, LPDWORD fc, LPDWORD total) {
        asked.push_back(root);
        *spc = sectorsPerCluster;
        *bps = bytesPerSector;
        *fc = freeClusters;
        *total = freeClusters;
        return TRUE;
    }
    static DbfDiskQueries Queries() {
        DbfDiskQueries q;
        q.maxComponentLength = &Volume;
        q.diskFreeSpace = &Free;
        return q;
    }
};

class PathsAndDisks : public testkit::TempDirTest {
protected:
    void SetUp() override {
        FakeDisk::longest = 255;
        FakeDisk::freeClusters = 1000;
        FakeDisk::sectorsPerCluster = 1;
        FakeDisk::bytesPerSector = 512;
        FakeDisk::asked.clear();
    }
};

TEST_F(PathsAndDisks, PathNameFits) {
    const DbfDiskQueries q = FakeDisk::Queries();
    struct Case {
        std::string name;
        DWORD longest;
        int answer;
    } cases[] = {
        {"abcdefgh.dbf", 12, 0},      // 8.3 fits
        {"abcdefg.dbf", 8, 0},        // shorter than 12 characters always passes
        {"contactsdata.dbf", 12, 2},  // 16 characters on an 8.3 volume
        {"contactsdata.dbf", 14, 1},  // another limit
        {"contactsdata.dbf", 16, 0}, {"contactsdata.dbf", 255, 0},
    };
    for (const Case& c : cases) {
        FakeDisk::longest = c.longest;
        EXPECT_EQ(CheckPathNameFits(File(c.name).c_str(), &q), c.answer) << c.name << " " << c.longest;
    }
    // The folder holding the file is the volume asked.
    FakeDisk::asked.clear();
    FakeDisk::longest = 255;
    (void)CheckPathNameFits(File("contactsdata.dbf").c_str(), &q);
    ASSERT_EQ(FakeDisk::asked.size(), 1u);
    EXPECT_EQ(std::filesystem::path(FakeDisk::asked[0]), std::filesystem::path(dir.path().string() + "/"));
    // No volume that answers: the name passes.
    DbfDiskQueries none = q;
    none.maxComponentLength = &FakeDisk::NoVolume;
    EXPECT_EQ(CheckPathNameFits(File("contactsdata.dbf").c_str(), &none), 0);
    // A full path beyond MAX_PATH cannot be used.
    EXPECT_EQ(CheckPathNameFits((dir.path().string() + "/" + std::string(300, 'a')).c_str(), &q), 1);
    // The real volume takes long names.
    EXPECT_EQ(CheckPathNameFits(File("a rather long database name.dbf").c_str()), 0);
}

TEST_F(PathsAndDisks, FreeSpaceIsClampedAndCutBackToAFolder) {
    DWORD bytes = 0;
    CString root;
    ASSERT_EQ(GetFreeDiskSpaceAt(File("missing/zel.dbf").c_str(), &bytes, &root), 0);
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(std::filesystem::path(root.GetString()), std::filesystem::path(dir.path().string() + "/"));

    const DbfDiskQueries q = FakeDisk::Queries();
    FakeDisk::freeClusters = 0xFFFFFFFFu;
    FakeDisk::sectorsPerCluster = 0xFFFFFFFFu;
    FakeDisk::bytesPerSector = 0xFFFFFFFFu;
    ASSERT_EQ(GetFreeDiskSpaceAt(File("x").c_str(), &bytes, nullptr, &q), 0);
    EXPECT_EQ(bytes, 2147483647u);
    FakeDisk::freeClusters = 300;
    FakeDisk::sectorsPerCluster = 8;
    FakeDisk::bytesPerSector = 512;
    ASSERT_EQ(GetFreeDiskSpaceAt(File("x").c_str(), &bytes, nullptr, &q), 0);
    EXPECT_EQ(bytes, 300u * 8u * 512u);
}

TEST_F(PathsAndDisks, DiskSpaceChecks) {
    const DbfDiskQueries q = FakeDisk::Queries();
    const CBedrockPath base(File("zel").c_str());
    auto setFree = [](DWORD bytes) {
        FakeDisk::sectorsPerCluster = 1;
        FakeDisk::bytesPerSector = 1;
        FakeDisk::freeClusters = bytes;
    };
    // Flags 1 needs no file sizes.
    setFree(153599);
    EXPECT_EQ(CheckDiskSpace(base, DISK_CHECK_BASE, &q), 0);
    setFree(153600);
    EXPECT_EQ(CheckDiskSpace(base, DISK_CHECK_BASE, &q), 1);
    // Other flags need the four sizes; without them the answer is room.
    setFree(1000);
    EXPECT_EQ(CheckDiskSpace(base, DISK_CHECK_BASE | DISK_CHECK_DATA, &q), 1);

    testkit::WriteFileBytes(File("zel.dbf"), std::string(100000, 'd'));
    testkit::WriteFileBytes(File("zel.gdb"), std::string(20000, 'g'));
    testkit::WriteFileBytes(File("zel.mdx"), std::string(30000, 'i'));
    testkit::WriteFileBytes(File("zel.blb"), std::string(40000, 'b'));
    struct Case {
        unsigned flags;
        DWORD free;
        int answer;
    } cases[] = {
        {DISK_CHECK_MIN, 51199, 0},
        {DISK_CHECK_MIN, 51200, 1},
        {DISK_CHECK_BASE | DISK_CHECK_DATA, 153600 + 100000 + 51199, 0},
        {DISK_CHECK_BASE | DISK_CHECK_DATA, 153600 + 100000 + 51200, 1},
        {DISK_CHECK_DATA, 100000 + 51200, 1},  // no base reserve without the base flag
        {DISK_CHECK_BASE | DISK_CHECK_DATA | DISK_CHECK_INDEX, 153600 + 130000 + 51199, 0},
        {DISK_CHECK_BASE | DISK_CHECK_DATA | DISK_CHECK_INDEX, 153600 + 130000 + 51200, 1},
        {DISK_CHECK_GROUP | DISK_CHECK_BLOB, 60000 + 51200, 1},
        {DISK_CHECK_GROUP | DISK_CHECK_BLOB, 60000 + 51199, 0},
        {0x3F, 153600 + 190000 + 51200, 1},
        {0x3F, 153600 + 190000 + 51199, 0},
        {DISK_CHECK_BASE | DISK_CHECK_MIN, 153599, 0},
    };
    for (const Case& c : cases) {
        setFree(c.free);
        EXPECT_EQ(CheckDiskSpace(base, c.flags, &q), c.answer) << std::hex << c.flags << std::dec << " " << c.free;
    }
    // The clamp counts as room whatever the files need.
    FakeDisk::freeClusters = FakeDisk::sectorsPerCluster = FakeDisk::bytesPerSector = 0xFFFFFFFFu;
    EXPECT_EQ(CheckDiskSpace(base, 0x3F, &q), 1);
}

TEST_F(PathsAndDisks, DatabaseFileSize) {
    testkit::WriteFileBytes(File("zel.dbf"), std::string(1234, 'x'));
    DWORD size = 0;
    EXPECT_EQ(GetDatabaseFileSize(CBedrockPath(File("zel").c_str()), ".dbf", &size), 0);
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(GetDatabaseFileSize(CBedrockPath(File("zel").c_str()), ".gdb", &size), -50);
}

TEST_F(PathsAndDisks, FindFieldByNameIsExact) {
    xbase::Engine engine;
    auto file = xbase::DataFile::Create(engine, File("f.dbf"),
                                        {{"UNIQUE_ID", 'C', 12, 0}, {"CTIME", 'C', 6, 0}, {"ETIME", 'C', 6, 0}});
    ASSERT_NE(file, nullptr);
    const auto& fields = file->Fields();
    EXPECT_EQ(FindFieldByName(fields, "UNIQUE_ID"), 0);
    EXPECT_EQ(FindFieldByName(fields, "ETIME"), 2);
    EXPECT_EQ(FindFieldByName(fields, "etime"), -1);
    EXPECT_EQ(FindFieldByName(fields, "TIME"), -1);
    EXPECT_EQ(FindFieldByName(fields, nullptr), -1);
}

}  // namespace
