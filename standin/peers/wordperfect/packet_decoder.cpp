// Decoding of command packets, checked against the layout byte for byte.
#include "standin_wordperfect/packet_decoder.h"

#include "win32/far_pointers.h"

namespace standin_perfect {

// Turns the flat bytes of a command packet into a Packet, or refuses them with a reason.
// DecodePacket settles the size first, so that the little-endian reads of the 26-byte header and
// the 12-byte slots stay inside the block. A slot's far pointer is only copied out; ResolveText
// follows it later, when a caller wants the text behind it.
WORD PeekWord(const BYTE* at) { return static_cast<WORD>(at[0] | (at[1] << 8)); }
DWORD PeekLong(const BYTE* at) { return PeekWord(at) | (static_cast<DWORD>(PeekWord(at + 2)) << 16); }

namespace {
bool Zero(const BYTE* at, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (at[i] != 0) return false;
    }
    return true;
}
bool Fail(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
}
}  // namespace

bool DecodePacket(const BYTE* bytes, size_t size, Packet& packet, std::string* why) {
    packet = Packet{};
    if (bytes == nullptr || size < 26) return Fail(why, "shorter than the header");
    if (!Zero(bytes, 4) || !Zero(bytes + 6, 8) || !Zero(bytes + 18, 8)) return Fail(why, "reserved header bytes set");
    packet.sender = PeekWord(bytes + 4);
    packet.token = PeekWord(bytes + 14);
    packet.count = PeekWord(bytes + 16);
    const size_t slots = packet.count == 0 ? 1 : packet.count;
    // Dividing keeps the check free of overflow. A count of 0 still needs room for one slot: 26
    // bytes are refused, 38 pass. Extra bytes at the end are accepted.
    if ((size - 26) / 12 < slots) return Fail(why, "shorter than its slots");
    for (size_t k = 0; k < packet.count; ++k) {
        const BYTE* s = bytes + 26 + 12 * k;
        PacketSlot slot;
        slot.type = PeekWord(s);
        if (!Zero(s + 8, 4)) return Fail(why, "reserved slot bytes set in slot " + std::to_string(k));
        switch (slot.type) {
            case 'I':
            case 'U':
                // A number ends at byte 5, so bytes 6 and 7 must be zero; in the pointer types
                // they are the pointer's upper half.
                if (!Zero(s + 6, 2)) return Fail(why, "reserved slot bytes set in slot " + std::to_string(k));
                slot.number = PeekLong(s + 2);
                break;
            case 'N':
            case 'R':
            case 'V':
                slot.length = PeekWord(s + 2);
                slot.pointer = PeekLong(s + 4);
                break;
            default: return Fail(why, "slot " + std::to_string(k) + " of no known type");
        }
        packet.slots.push_back(slot);
    }
    return true;
}

// The terminator must lie inside the block; without one the partial text is dropped.
bool ResolveText(DWORD far_pointer, std::string& text) {
    text.clear();
    size_t left = 0;
    const char* at = static_cast<const char*>(win32::ResolveFarPointer(far_pointer, &left));
    if (at == nullptr) return false;
    for (size_t i = 0; i < left; ++i) {
        if (at[i] == '\0') return true;
        text.push_back(at[i]);
    }
    text.clear();
    return false;
}

}  // namespace standin_perfect
