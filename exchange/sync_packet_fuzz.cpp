// Fuzz target for sync packet files: any bytes as a packet, and any bytes
// after a valid header (so that the definitions part is reached). The reader
// must refuse or read the file without reading outside it, its data part
// must start inside the file, and every field it lists must be described.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exchange/field_def_source.h"
#include "exchange/sync_packet.h"
#include "outside/vault/vault_value.h"

namespace {

void Check(const uint8_t* data, size_t size) {
    CSyncPacketReader reader(nullptr);
    if (!reader.OpenBytes(data, static_cast<int64_t>(size))) return;
    if (reader.GetReadPosition() < kSyncDataOffset || reader.GetReadPosition() > static_cast<int64_t>(size))
        std::abort();
    const CReceivedDefinitionList& list = reader.GetReceivedDefinitions();
    if (!list.IsComplete()) std::abort();
    for (int kind : {KIND_CONTACT, KIND_GROUP}) {
        CReceivedDefSource source(list, kind);
        CVaultFieldList ids;
        (void)source.GetFieldIds(ids);
        for (int32_t id : ids) {
            const CFieldDesc* desc = source.GetFieldDesc(id);
            if (!desc || desc->id != id) std::abort();
            CString name;
            if (source.GetFieldText(id, name) && name.GetLength() != desc->name.GetLength()) std::abort();
        }
        for (int i = 0; i < source.GetIndexCount(); ++i) {
            CVaultFieldList keys;
            if (!source.GetIndex(i, keys) || keys.IsEmpty()) std::abort();
        }
        CVaultFieldList duplicates;
        (void)source.GetDuplicateFields(duplicates);
    }
    CString text;
    (void)reader.GetSenderName(text);
    (void)reader.GetAddresseeKey(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(data, size);
    CSyncPacketHeader header;
    header.m_nSendCounter = 1;
    std::vector<uint8_t> packet(kSyncDataOffset);
    FormatSyncHeader(header, packet.data());
    packet.insert(packet.end(), data, data + size);
    Check(packet.data(), packet.size());
    return 0;
}
