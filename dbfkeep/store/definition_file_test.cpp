#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "store/definition_file.h"
#include "store/file_set.h"
#include "store/schema_test_support.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"

namespace {

// The archive forms, written out by hand to hold the file against.
struct Bytes {
    std::string out;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void U16(uint32_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    void Text(const std::string& s) {
        if (s.size() < 255) {
            out.push_back(static_cast<char>(s.size()));
        } else {
            out.push_back(static_cast<char>(0xFF));
            U16(static_cast<uint32_t>(s.size()));
        }
        out += s;
    }
};

// A database's definition parts over a real blob store.
class Definition {
public:
    explicit Definition(TestSchemaOwner& owner) : keyed(owner.store, [&owner] { return owner.IsInDefinitionEdit(); }) {
        for (int i = 0; i < DBF_TABLE_COUNT; ++i) schemas[i] = std::make_unique<CDbfSchema>(&owner, i);
        for (int i = 0; i < DBF_TABLE_COUNT; ++i) pointers[i] = schemas[i].get();
    }
    CDbfDefinitionFile File() { return CDbfDefinitionFile(header, keyed, pointers); }

    DbfDefinitionHeader header;
    CKeyedValueStore keyed;
    std::unique_ptr<CDbfSchema> schemas[DBF_TABLE_COUNT];
    CDbfSchema* pointers[DBF_TABLE_COUNT] = {};
};

class DefinitionFileTest : public SchemaTest {
protected:
    // What Create leaves: keyed values, the two record blobs, six new schemas committed.
    void CreateNew(Definition& d) {
        ASSERT_EQ(d.keyed.Create(), DAL_OK);
        d.header.m_nLocale = 0x0409;
        d.header.m_nUserListId = owner.store.Append("", 0);
        d.header.m_nStatusRecordId = owner.store.Append("", 0);
        for (int t = 0; t < DBF_TABLE_COUNT; ++t) BuildNewSchema(*d.schemas[t], owner, t);
        for (int t = 0; t < DBF_TABLE_COUNT; ++t) ASSERT_EQ(d.schemas[t]->CommitEdit(), DAL_OK);
    }
    std::string Written(Definition& d, const char* name = "db.ddf") {
        EXPECT_EQ(d.File().Write(File(name).c_str()), DAL_OK);
        return testkit::ReadFileBytes(File(name));
    }
    DALStatus LoadBytes(Definition& d, const std::string& bytes) {
        CBedrockBuffer image(bytes.data(), static_cast<UINT>(bytes.size()));
        return d.File().Load(image);
    }
};

TEST_F(DefinitionFileTest, NewDatabaseFileHasTheLayoutByteForByte) {
    Definition d(owner);
    CreateNew(d);
    const std::string file = Written(d);

    Bytes want;
    want.Text(DBF_VERSION_TEXT);
    want.U32(301);
    want.U32(0x0409);
    want.U32(static_cast<uint32_t>(d.header.m_nUserListId));
    want.U32(static_cast<uint32_t>(d.header.m_nStatusRecordId));
    want.U32(0);
    want.U32(static_cast<uint32_t>(d.keyed.GetInfoBlobId()));
    want.U32(static_cast<uint32_t>(d.keyed.GetListBlobId()));
    for (int t = 0; t < DBF_TABLE_COUNT; ++t) {
        const CVaultFieldDescList list = DefaultDescriptions(t);
        int32_t largest = 0;
        for (const CVaultFieldDesc& f : list) largest = std::max(largest, f.m_nId);
        int count = 0;
        const DbfTagDefinition* tags = GetTagTable(t, &count);
        want.Text(SchemaName(t));
        want.U32(largest + 1);
        want.U32(0);
        want.U32(count);
        // The default lists come in ascending id order, so positions follow the list.
        int position = 1;
        for (const CVaultFieldDesc& f : list) {
            want.U32(f.m_nId);
            want.U32(f.m_nId);
            want.U32(position++);
            want.Text(f.m_strName);
            want.U32(f.m_nType);
            want.Text(f.m_strLabel);
            want.U32(f.m_nLength);  // the defaults already have their types' lengths
            want.U32(0);
            want.U32(f.m_nFlags);
            want.U32(0);  // no list data
            want.U16(0);  // no values
        }
        want.U32(0x7FFFFFFF);
        for (int i = 0; i < count; ++i) {
            want.U32(i);
            want.U32(i + 1);
            want.U32(0);
            want.U32(0);
            want.Text(tags[i].tagName);
            want.Text(tags[i].description);
            int keys = 0;
            for (int32_t id : tags[i].keyFields) keys += id != 0;
            want.U32(keys);
            for (int32_t id : tags[i].keyFields)
                if (id) want.U32(id);
            want.Text(FormatTagExpression(tags[i].keyExpression));
            want.Text(tags[i].filter);
        }
        want.U32(0x7FFFFFFF);
    }
    EXPECT_EQ(file.size(), want.out.size());
    EXPECT_EQ(file, want.out);

    // The first bytes, literally.
    const std::string head =
        std::string("\x22") + "CodeBase Drive Version for Zel 3.0" + std::string("\x2D\x01\x00\x00\x09\x04\x00\x00", 8);
    EXPECT_EQ(file.substr(0, head.size()), head);
    EXPECT_NE(d.keyed.GetInfoBlobId(), 0);
    EXPECT_NE(d.keyed.GetListBlobId(), 0);
    EXPECT_EQ(d.header.m_strVersion, DBF_VERSION_TEXT);
    EXPECT_EQ(d.header.m_nVersion, 301);
}

TEST_F(DefinitionFileTest, RoundTripKeepsEveryDefinition) {
    Definition d(owner);
    CreateNew(d);
    d.header.m_nReserved = 0x12345678;
    CDbfSchema& contact = *d.schemas[DBF_TABLE_CONTACT];
    ASSERT_EQ(contact.BeginEdit(), DAL_OK);
    CVaultFieldAttributes a;
    a.m_nType = 1;
    a.m_strLabel = "Hobby";
    a.m_nLength = 30;
    a.m_nFlags = 0xFFFF;
    CVaultFieldDefinition* hobby = nullptr;
    ASSERT_EQ(contact.AddField(0, a, "golf\0chess", 10, &hobby), DAL_OK);
    CVaultFieldDefinition* gone = nullptr;
    ASSERT_EQ(contact.AddField(0, a, nullptr, 0, &gone), DAL_OK);
    CVaultFieldList keys;
    keys.Add(1000);
    keys.Add(79);
    CVaultIndexDefinition* index = nullptr;
    ASSERT_EQ(contact.AddIndex("By hobby", keys, 0xFFFF, &index), DAL_OK);
    ASSERT_EQ(contact.SetDuplicateIndexFields(keys), DAL_OK);
    ASSERT_EQ(hobby->SetValue(3, CBedrockBuffer("three", 5)), DAL_OK);
    ASSERT_EQ(contact.CommitEdit(), DAL_OK);
    ASSERT_EQ(contact.BeginEdit(), DAL_OK);
    ASSERT_EQ(contact.RemoveField(gone), DAL_OK);  // deleted, not yet committed
    const std::string file = Written(d);

    Definition back(owner);
    ASSERT_EQ(LoadBytes(back, file), DAL_OK);
    EXPECT_TRUE(DbfDefinitionLoadComplete());
    EXPECT_EQ(back.header.m_nReserved, 0x12345678);
    EXPECT_EQ(back.header.m_nUserListId, d.header.m_nUserListId);
    EXPECT_EQ(back.keyed.GetListBlobId(), d.keyed.GetListBlobId());
    CDbfSchema& loaded = *back.schemas[DBF_TABLE_CONTACT];
    EXPECT_EQ(loaded.GetUserSlotCount(), 2);     // the count of the arrays as written
    EXPECT_EQ(loaded.FindField(1001), nullptr);  // the deleted field is not written
    CDbfFieldDefinition* field = loaded.FindField(1000);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->EngineName(), "USR1000");
    EXPECT_EQ(field->GetLabel(), "Hobby");
    EXPECT_EQ(field->GetState(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field->GetCommittedList().GetData()), 10),
              std::string("golf\0chess", 10));
    CBedrockBuffer value;
    ASSERT_EQ(field->GetValue(3, value), DAL_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.GetData()), value.GetLength()), "three");
    CDbfIndexDefinition* dup = nullptr;
    ASSERT_EQ(loaded.GetDuplicateIndex(&dup), DAL_OK);
    EXPECT_EQ(dup->GetId(), 14);
    EXPECT_EQ(loaded.IndexAtSlot(12)->TagName(), "USRNDX013");
    EXPECT_EQ(loaded.IndexAtSlot(12)->GetFlags(), 0xFFFFu);
    EXPECT_EQ(loaded.GetEditState(), 0u);

    // Written again, the same bytes (the deleted field was never there).
    EXPECT_EQ(Written(back, "again.ddf"), file);
}

TEST_F(DefinitionFileTest, LongTextsTakeTheLongPrefix) {
    Definition d(owner);
    CreateNew(d);
    CDbfSchema& group = *d.schemas[DBF_TABLE_GROUP];
    CDbfIndexDefinition* index = group.IndexAtSlot(0);
    (void)index->SetFlags(DBF_INDEX_ALL_RIGHTS);
    ASSERT_EQ(group.BeginEdit(), DAL_OK);
    const std::string longKey(300, 'K');
    ASSERT_EQ(index->SetKeyExpression(longKey.c_str(), index->KeyFields()), DAL_OK);
    const std::string file = Written(d);
    const std::string form = std::string("\xFF\x2C\x01", 3) + longKey;
    EXPECT_NE(file.find(form), std::string::npos);
    Definition back(owner);
    ASSERT_EQ(LoadBytes(back, file), DAL_OK);
    EXPECT_EQ(std::string(back.schemas[DBF_TABLE_GROUP]->IndexAtSlot(0)->KeyExpression()), longKey);
}

TEST_F(DefinitionFileTest, Version300IsUpgradedAndOtherVersionsKept) {
    Definition d(owner);
    CreateNew(d);
    // A version 300 file: other contact and group keys, filters of its own.
    for (int t : {DBF_TABLE_CONTACT, DBF_TABLE_GROUP}) {
        CDbfSchema& s = *d.schemas[t];
        ASSERT_EQ(s.BeginEdit(), DAL_OK);
        for (int i = 0; i < s.GetIndexSlotCount(); ++i) {
            CDbfIndexDefinition* index = s.IndexAtSlot(i);
            (void)index->SetFlags(DBF_INDEX_ALL_RIGHTS);
            CVaultFieldList one;
            one.Add(1);
            ASSERT_EQ(index->SetKeyExpression("UNIQUE_ID", one), DAL_OK);
            ASSERT_EQ(index->SetFilter("1=1"), DAL_OK);
            (void)index->SetFlags(0);
        }
        ASSERT_EQ(s.CommitEdit(), DAL_OK);
    }
    std::string file = Written(d);
    const size_t at = 1 + std::strlen(DBF_VERSION_TEXT);
    file[at] = static_cast<char>(300 & 0xFF);
    file[at + 1] = static_cast<char>(300 >> 8);

    Definition old(owner);
    ASSERT_EQ(LoadBytes(old, file), DAL_OK);
    EXPECT_EQ(old.header.m_nVersion, 300);
    old.File().Upgrade();
    EXPECT_EQ(old.header.m_nVersion, 301);
    for (int t : {DBF_TABLE_CONTACT, DBF_TABLE_GROUP}) {
        int count = 0;
        const DbfTagDefinition* tags = GetTagTable(t, &count);
        CDbfSchema& s = *old.schemas[t];
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(tags[i].tagName);
            CDbfIndexDefinition* index = s.IndexAtSlot(i);
            EXPECT_EQ(index->KeyExpression(), FormatTagExpression(tags[i].keyExpression).c_str());
            CVaultFieldList expected;
            for (int32_t id : tags[i].keyFields)
                if (id) expected.Add(id);
            EXPECT_EQ(index->KeyFields(), expected);
            EXPECT_EQ(index->Filter(), "1=1");
            EXPECT_EQ(index->GetFlags(), 0u);
        }
        EXPECT_NE(s.GetChangeKinds() & SCHEMA_CHANGE_INDEXES, 0u);
    }
    // Other tables are untouched.
    EXPECT_EQ(old.schemas[DBF_TABLE_ACTIVITY]->IndexAtSlot(0)->GetState(), 0u);
    const std::string upgraded = Written(old, "upgraded.ddf");
    EXPECT_EQ(upgraded.substr(at, 4), std::string("\x2D\x01\x00\x00", 4));

    // Any other number is kept, not upgraded, and written back as 301.
    file[at] = static_cast<char>(299 & 0xFF);
    Definition other(owner);
    ASSERT_EQ(LoadBytes(other, file), DAL_OK);
    other.File().Upgrade();
    EXPECT_EQ(other.header.m_nVersion, 299);
    EXPECT_EQ(other.schemas[DBF_TABLE_CONTACT]->IndexAtSlot(0)->KeyExpression(), "UNIQUE_ID");
    EXPECT_EQ(Written(other, "other.ddf").substr(at, 4), std::string("\x2D\x01\x00\x00", 4));
}

TEST_F(DefinitionFileTest, ShortOrDamagedFilesFailTheLoad) {
    Definition d(owner);
    CreateNew(d);
    const std::string file = Written(d);
    // Every cut before the end fails with the file error.
    for (size_t cut = 0; cut < file.size(); cut += (cut < 64 ? 1 : 97)) {
        Definition back(owner);
        ASSERT_EQ(LoadBytes(back, file.substr(0, cut)), DAL_FILE_ERROR) << cut;
    }
    // A schema count no slot array takes.
    const size_t counts = file.find("CONTACT SCHEMA") + std::strlen("CONTACT SCHEMA");
    std::string damaged = file;
    damaged[counts + 3] = '\x7F';  // system slot count 0x7Fxxxxxx
    Definition back(owner);
    EXPECT_EQ(LoadBytes(back, damaged), DAL_FILE_ERROR);
}

TEST_F(DefinitionFileTest, UnreadableKeyedValuesClearTheLoadFlag) {
    Definition d(owner);
    CreateNew(d);
    const std::string file = Written(d);
    Definition back(owner);
    ASSERT_EQ(LoadBytes(back, file), DAL_OK);
    EXPECT_TRUE(DbfDefinitionLoadComplete());
    ASSERT_TRUE(owner.store.Delete(d.keyed.GetListBlobId()));
    Definition lost(owner);
    ASSERT_EQ(LoadBytes(lost, file), DAL_OK);  // the schemas are still read
    EXPECT_FALSE(DbfDefinitionLoadComplete());
    EXPECT_EQ(lost.schemas[DBF_TABLE_RELATION]->GetIndexSlotCount(), 9);
}

TEST_F(DefinitionFileTest, AFailedWriteLeavesThePreviousFileWhole) {
    Definition d(owner);
    CreateNew(d);
    const std::string path = File("db.ddf");
    ASSERT_EQ(d.File().Write(path.c_str()), DAL_OK);
    const std::string before = testkit::ReadFileBytes(path);
    for (uint64_t nth : {1, 2}) {
        win32::InjectWriteFault({nth, ERROR_DISK_FULL, true, ""});
        EXPECT_EQ(d.File().Write(path.c_str()), DAL_DISK_FULL) << nth;
        win32::ClearWriteFault();
        EXPECT_EQ(testkit::ReadFileBytes(path), before) << nth;
        EXPECT_FALSE(std::filesystem::exists(path + ".new")) << nth;
    }
    ASSERT_EQ(d.File().Write(path.c_str()), DAL_OK);
    EXPECT_EQ(testkit::ReadFileBytes(path), before);
}

TEST_F(DefinitionFileTest, WriteAndReadThroughFiles) {
    Definition d(owner);
    CreateNew(d);
    ASSERT_EQ(d.File().Write(File("db.ddf").c_str()), DAL_OK);
    Definition back(owner);
    ASSERT_EQ(back.File().Read(File("db.ddf").c_str()), DAL_OK);
    EXPECT_EQ(back.header.m_nLocale, 0x0409u);
    EXPECT_EQ(back.File().Read(File("missing.ddf").c_str()), DAL_BAD_NAME);
    EXPECT_NE(d.File().Write(File("no/such/folder.ddf").c_str()), DAL_OK);

    // A database that keeps its six schemas as members.
    CDbfSchema members[DBF_TABLE_COUNT];
    for (int i = 0; i < DBF_TABLE_COUNT; ++i) members[i].Reset(&owner, i);
    DbfDefinitionHeader header;
    CKeyedValueStore keyed(owner.store, [] { return false; });
    ASSERT_EQ(CDbfDefinitionFile(header, keyed, members).Read(File("db.ddf").c_str()), DAL_OK);
    EXPECT_EQ(members[DBF_TABLE_GROUP].GetIndexSlotCount(), 7);
    EXPECT_EQ(members[DBF_TABLE_GROUP].GetServices(), &owner);
}

}  // namespace
