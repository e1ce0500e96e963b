// The stand-in's packet decoder on any bytes: it never reads past them, and
// what it accepts has the slots its count declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "standin_wordperfect/packet_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    standin_perfect::Packet packet;
    std::string why;
    if (standin_perfect::DecodePacket(data, size, packet, &why)) {
        if (packet.slots.size() != packet.count) std::abort();
        if (size < 26 + 12 * (packet.count == 0 ? 1u : packet.count)) std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
