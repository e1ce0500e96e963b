#pragma once
// The stand-in WordPerfect's reading of the command packets add-ins send it.
#include <string>
#include <vector>

#include "win32/win32.h"

namespace standin_perfect {

struct PacketSlot {
    WORD type = 0;      // 'I', 'N', 'R', 'U' or 'V'
    DWORD number = 0;   // I, U: bytes 2-5
    WORD length = 0;    // N, R, V: bytes 2-3
    DWORD pointer = 0;  // N, R, V: bytes 4-7, a far pointer
};

struct Packet {
    WORD sender = 0;
    WORD token = 0;
    WORD count = 0;
    std::vector<PacketSlot> slots;  // count of them
};

// False with the reason when the bytes are no packet: shorter than the header
// and max(count, 1) slots, a reserved byte of the header or of a slot not 0,
// a slot type that is none of the five.
bool DecodePacket(const BYTE* bytes, size_t size, Packet& packet, std::string* why);

// A 16- or 32-bit little-endian number.
WORD PeekWord(const BYTE* at);
DWORD PeekLong(const BYTE* at);

// The zero-terminated text a far pointer names, ending within its block;
// false when the pointer is unknown or the text has no end.
bool ResolveText(DWORD far_pointer, std::string& text);

}  // namespace standin_perfect
