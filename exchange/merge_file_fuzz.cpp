// Fuzz target for merge files: any bytes as a merge file, and any bytes
// after the signature. The reader must refuse or read them without reading
// outside them, its record part must start inside the file, every field it
// lists must be described, and the record part must decode to an answer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "exchange/merge_file.h"

namespace {

void Check(const uint8_t* data, size_t size) {
    CMergeFileReader reader(nullptr);
    if (!reader.OpenBytes(data, static_cast<int64_t>(size))) {
        if (reader.IsOpen()) std::abort();
        return;
    }
    if (reader.GetConsumed() <= kMergeSignatureSize || reader.GetConsumed() > static_cast<int64_t>(size)) std::abort();
    if (!reader.GetDefinitions().IsComplete()) std::abort();
    for (int kind : {KIND_CONTACT, KIND_GROUP}) {
        CVaultFieldList ids;
        (void)reader.GetFieldIds(kind, ids);
        for (int32_t id : ids)
            if (!reader.GetDefinitions().GetFieldDesc(kind, id)) std::abort();
    }
    CItemList items;
    const int result = reader.ApplyRecords(items);
    if (result != 0 && result != 1) std::abort();
    if (reader.Merge() != 0) std::abort();  // no database to merge into
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(data, size);
    std::vector<uint8_t> file(kMergeSignature, kMergeSignature + kMergeSignatureSize);
    file.insert(file.end(), data, data + size);
    Check(file.data(), file.size());
    return 0;
}
