#pragma once
// Test helpers: the services of a database with a real blob store, in a
// definition edit unless a test ends it, and the building of new schemas.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "outside/vault/vault_host.h"
#include "store/blob_store.h"
#include "store/fake_services.h"
#include "store/file_set.h"
#include "store/schema.h"
#include "store/table_layout.h"
#include "testkit/temp_dir.h"

class TestSchemaOwner : public CDbfFakeServices {
public:
    TestSchemaOwner() { blobStore = &store; }

    CBlobStore store;
};

// The descriptions a new database builds a table from.
inline CVaultFieldDescList DefaultDescriptions(int table) {
    CVaultFieldDescList list;
    if (table == DBF_TABLE_RELATION)
        DbfBuildRelationFieldList(list);
    else
        VaultFillDefaultFields(RecordKindOfTable(table), list);
    return list;
}

// Builds a schema as a new database does, leaving it open.
inline void BuildNewSchema(CDbfSchema& schema, TestSchemaOwner& owner, int table) {
    schema.Reset(&owner, table);
    ASSERT_EQ(schema.BeginEdit(), DAL_OK);
    int count = 0;
    const DbfTagDefinition* tags = GetTagTable(table, &count);
    ASSERT_EQ(schema.BuildFromDescriptions(DefaultDescriptions(table), tags, count), DAL_OK);
}

class SchemaTest : public testkit::TempDirTest {
protected:
    void SetUp() override { ASSERT_TRUE(owner.store.Create(File("db.blb").c_str())); }
    CDbfFieldDefinition* Field(CDbfSchema& schema, int32_t id) { return schema.FindField(id); }

    TestSchemaOwner owner;
};
