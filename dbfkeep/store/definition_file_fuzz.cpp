// Loads a damaged definition file: the load must fail with a status or give
// schemas that can be written and walked, never crash or size an array by a
// damaged count.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "store/blob_store.h"
#include "store/definition_file.h"
#include "store/fake_services.h"
#include "store/keyed_values.h"
#include "store/schema.h"

namespace {

class FuzzOwner : public CDbfFakeServices {
public:
    FuzzOwner() { blobStore = &store; }
    CBlobStore store;
};

FuzzOwner& Owner() {
    static FuzzOwner* owner = [] {
        auto* o = new FuzzOwner;
        const std::string path = "/tmp/dbfkeep_ddf_fuzz_" + std::to_string(getpid()) + ".blb";
        if (o->store.Create(path.c_str())) {
            // A few values for the file's ids to find.
            for (int i = 0; i < 8; ++i) o->store.Append("0123456789abcdef", 8 + i);
        }
        std::remove(path.c_str());  // the open handle keeps it
        return o;
    }();
    return *owner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzOwner& owner = Owner();
    DbfDefinitionHeader header;
    CKeyedValueStore keyed(owner.store, [] { return false; });
    std::unique_ptr<CDbfSchema> schemas[DBF_TABLE_COUNT];
    CDbfSchema* pointers[DBF_TABLE_COUNT];
    for (int i = 0; i < DBF_TABLE_COUNT; ++i) {
        schemas[i] = std::make_unique<CDbfSchema>(&owner, i);
        pointers[i] = schemas[i].get();
    }
    CDbfDefinitionFile file(header, keyed, pointers);
    CBedrockBuffer image(data, static_cast<UINT>(size));
    const DALStatus status = file.Load(image);
    if (status != DAL_OK && status != DAL_FILE_ERROR && status != DAL_NO_MEMORY) __builtin_trap();
    if (status == DAL_OK) {
        file.Upgrade();
        for (CDbfSchema* schema : pointers) {
            CVaultFieldList ids;
            (void)schema->GetFieldIdsByPosition(ids);
            (void)schema->GetBlobFieldIds(ids);
            CVaultNumberList numbers;
            (void)schema->GetAllIndexNumbers(numbers);
            // What was read can be stored again and read back.
            CMemFile memory;
            {
                CArchive ar(&memory, CArchive::store);
                schema->Serialize(ar);
                ar.Close();
            }
            const DWORD length = memory.GetLength();
            BYTE* bytes = memory.Detach();
            CBedrockBuffer again(bytes, length);
            free(bytes);
            CDbfSchema copy(&owner, schema->GetTableIndex());
            CBedrockMemFile in(again);
            CArchive ar(&in, CArchive::load);
            copy.Serialize(ar);
            if (copy.GetIndexSlotCount() != schema->GetIndexSlotCount()) __builtin_trap();
        }
    }
    return 0;
}
