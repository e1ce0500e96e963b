// Fuzz target for the apply stage of a merge: any bytes as a merge file
// (bytes without the signature get it in front) are opened and merged into
// a small database. A merge answers 0 or 1; one that fails applies nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "apply_fuzz_support.h"
#include "exchange/merge_file.h"

using exchange_fuzz::CountContacts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static exchange_fuzz::CFuzzDatabase fixture(200, exchange_fuzz::TakeAsMade);
    CDalDatabase& db = fixture.Next();
    std::vector<uint8_t> file;
    if (size < static_cast<size_t>(kMergeSignatureSize) || std::memcmp(data, kMergeSignature, kMergeSignatureSize) != 0)
        file.assign(kMergeSignature, kMergeSignature + kMergeSignatureSize);
    file.insert(file.end(), data, data + size);
    CMergeFileReader reader(&db);
    if (!reader.OpenBytes(file.data(), static_cast<int64_t>(file.size()))) return 0;
    const int before = CountContacts(db);
    const int merged = reader.Merge();
    if (merged != 0 && merged != 1) std::abort();
    if (!merged && (CountContacts(db) != before || reader.GetReceivedCount(KIND_CONTACT) != 0)) std::abort();
    return 0;
}
