// Fuzz target for the apply stage of a sync receive: any bytes as a packet
// from a known partner (a whole packet gets the partner's sync id and the
// next number written into its header, other bytes get such a header in
// front) are opened and received into a small database. A packet the open
// refuses is never received and leaves the partner's state as it was; a
// receive that succeeds takes the packet's number.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "apply_fuzz_support.h"
#include "exchange/item_stream.h"
#include "exchange/sync_packet.h"
#include "exchange/sync_setup.h"

namespace {

constexpr char kSender[] = "FUZZSENDER01";
constexpr char kPartner[] = "Fuzz Partner";

std::vector<uint8_t> Header(int32_t number) {
    CSyncPacketHeader header;
    header.m_syncId.SetKey(kSender);
    header.m_nSendCounter = number;
    std::vector<uint8_t> bytes(kSyncDataOffset);
    FormatSyncHeader(header, bytes.data());
    return bytes;
}

int32_t LastReceived(CDalDatabase& db) {
    CSyncState state;
    CDalUser* user = FindSyncUser(&db, kPartner);
    if (!user || user->GetSyncState(state) != 0) std::abort();
    return state.m_nLastReceived;
}

// The partner user, made as a host makes it from its first packet (one with
// nothing in it), taking private records and the partner's definitions.
bool Prepare(CDalDatabase& db) {
    if (!EnsureTransactionLog(&db, HIST_RECEIVED_SYNC)) return false;
    std::vector<uint8_t> packet = Header(1);
    CItemBufferWriter items;
    (void)items.OnItem(TaggedItem::Int(TAG_DEFS_END, 0));
    (void)items.OnItem(TaggedItem::Int(TAG_END, 0));
    const BYTE* at = items.GetBuffer().GetData();
    packet.insert(packet.end(), at, at + items.GetBuffer().GetLength());
    CSyncPacketReader reader(&db);
    if (!reader.OpenBytes(packet.data(), static_cast<int64_t>(packet.size()))) return false;
    if (reader.GetResult() != SYNCRES_NEW_SENDER || !reader.CreateSender(kPartner)) return false;
    CDalUser* user = FindSyncUser(&db, kPartner);
    CSyncSetup setup;
    if (!user || user->GetSyncSetup(setup) < 0) return false;
    setup.m_nFlags |= int32_t{SYNCSETUP_RECEIVE_PRIVATE} | int32_t{SYNCSETUP_TAKE_DEFINITIONS};
    return user->SetSyncSetup(setup) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static exchange_fuzz::CFuzzDatabase fixture(200, Prepare);
    CDalDatabase& db = fixture.Next();
    const int32_t before = LastReceived(db);
    const int32_t number = before + 1;
    std::vector<uint8_t> packet;
    if (size >= static_cast<size_t>(kSyncDataOffset) && std::memcmp(data, kSyncSignature, kSyncSignatureLength) == 0) {
        packet.assign(data, data + size);
        const std::vector<uint8_t> header = Header(number);
        std::memcpy(packet.data() + 9, header.data() + 9, CVaultId::LENGTH);
        std::memcpy(packet.data() + 33, header.data() + 33, 4);
    } else {
        packet = Header(number);
        packet.insert(packet.end(), data, data + size);
    }
    CSyncPacketReader reader(&db);
    if (!reader.OpenBytes(packet.data(), static_cast<int64_t>(packet.size()))) {
        if (!reader.HasError() || reader.Receive() != 0 || LastReceived(db) != before) std::abort();
        return 0;
    }
    if (reader.GetResult() != SYNCRES_IN_ORDER) return 0;  // a header length of the input's own
    const int received = reader.Receive();
    if (received != 0 && received != 1) std::abort();
    if (LastReceived(db) != (received ? number : before)) std::abort();
    return 0;
}
