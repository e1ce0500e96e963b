#pragma once
// WordPerfect command packets: a 26-byte header and 12-byte parameter slots in
// one block, sent to the window and message WordPerfect gave with a token.
// Pointers inside a packet are far pointers (win32/far_pointers.h).
#include <memory>
#include <string>

#include "win32/windows.h"

namespace perfhook {

inline constexpr size_t WPPACKET_HEADER_SIZE = 26;
inline constexpr size_t WPPACKET_SLOT_SIZE = 12;
inline constexpr size_t WPPACKET_SENDER_OFFSET = 4;
inline constexpr size_t WPPACKET_TOKEN_OFFSET = 14;
inline constexpr size_t WPPACKET_COUNT_OFFSET = 16;

// Slot type characters.
inline constexpr WORD WPPARAM_INTEGER = 'I';
inline constexpr WORD WPPARAM_NAME = 'N';
inline constexpr WORD WPPARAM_RESULT = 'R';
inline constexpr WORD WPPARAM_UNSIGNED = 'U';
inline constexpr WORD WPPARAM_VALUE = 'V';

// The result buffer WordPerfect fills: the answer's type at 118, the value from 120.
inline constexpr size_t WPRESULT_SIZE = 1152;
inline constexpr size_t WPRESULT_TYPE_OFFSET = 118;
inline constexpr size_t WPRESULT_VALUE_OFFSET = 120;
inline constexpr size_t WPRESULT_TEXT_OFFSET = 122;
inline constexpr WORD WPRESULT_INTEGER = 133;
inline constexpr WORD WPRESULT_INTEGER2 = 139;
inline constexpr WORD WPRESULT_WPSTRING = 136;
inline constexpr WORD WPRESULT_TEXT = 137;
inline constexpr WORD WPRESULT_TEXT2 = 138;

// Tokens.
inline constexpr WORD WPTOKEN_FILESAVEAS = 0x80E1;
inline constexpr WORD WPTOKEN_MACROPLAY = 0x8133;
inline constexpr WORD WPTOKEN_FILESAVE = 0x814E;
inline constexpr WORD WPTOKEN_DOCINFOGET = 0x8288;
inline constexpr WORD WPSYSVAR_DOCUMENTNAME = 0xC025;
inline constexpr WORD WPTOKEN_MENUINIT = 0xD40C;

// Send results.
inline constexpr LONG WPERR_NOTHANDLED = -93;
inline constexpr LONG WPERR_INVALIDNOW = -94;
inline constexpr LONG WPERR_INVALIDPARAM = -95;
inline constexpr LONG WPERR_FAILED = -96;
inline constexpr LONG WPERR_CANCELLED = -97;
inline constexpr LONG WPERR_NOTFOUND = -98;
inline constexpr LONG WPERR_UNKNOWNTOKEN = -99;

// Window (high word) and message (low word), as the add-in keeps them.
inline constexpr DWORD MakeWindowMessage(WORD window, WORD message) {
    return (static_cast<DWORD>(window) << 16) | message;
}

// A block of memory with a far pointer to it for as long as it lives.
class CFarBlock {
public:
    // Zero-filled; throws std::bad_alloc when there is no memory or no selector.
    explicit CFarBlock(size_t size);
    // A zero-terminated copy of text.
    explicit CFarBlock(const std::string& text);
    ~CFarBlock();
    CFarBlock(const CFarBlock&) = delete;
    CFarBlock& operator=(const CFarBlock&) = delete;

    BYTE* GetData() { return m_pData.get(); }
    const BYTE* GetData() const { return m_pData.get(); }
    size_t GetSize() const { return m_nSize; }
    DWORD GetFarPointer() const { return m_nFarPointer; }

private:
    std::unique_ptr<BYTE[]> m_pData;
    size_t m_nSize = 0;
    DWORD m_nFarPointer = 0;
};

class CWPCommandPacket {
public:
    // Throws std::bad_alloc when the block cannot be had.
    CWPCommandPacket(WORD token, WORD count, WORD sender);
    ~CWPCommandPacket();
    CWPCommandPacket(const CWPCommandPacket&) = delete;
    CWPCommandPacket& operator=(const CWPCommandPacket&) = delete;

    // False, the slot left unset, for an index not below the declared count
    // (and for the pointer kinds, a null pointer).
    bool SetInt(WORD index, DWORD value);
    bool SetUnsigned(WORD index, DWORD value);
    bool SetName(WORD index, DWORD farPointer, WORD length);
    bool SetResult(WORD index, DWORD farPointer, WORD length);
    bool SetValue(WORD index, DWORD farPointer, WORD length);
    // Sends the block synchronously; WordPerfect's result. A packet with a
    // slot left unset is not sent and answers WPERR_INVALIDPARAM.
    LONG Send(DWORD windowAndMessage);

    const BYTE* GetBytes() const { return m_block.GetData(); }
    size_t GetSize() const { return m_block.GetSize(); }
    DWORD GetFarPointer() const { return m_block.GetFarPointer(); }

private:
    bool SetNumber(WORD index, WORD type, DWORD value);
    bool SetPointer(WORD index, WORD type, DWORD farPointer, WORD length);

    WORD m_nCount;
    CFarBlock m_block;
    std::unique_ptr<WORD[]> m_pSetFlags;
};

// The text of a send result (its low 16 bits taken as a signed number), from
// the string table of `resources`.
std::string GetCommandErrorText(HINSTANCE resources, LONG code);

// The value of a filled result buffer as text: integers in decimal, counted
// texts with their length held to the buffer; empty for any other type.
std::string ReadResultText(const BYTE* result);

// Asks WordPerfect for a system variable; on a failed send shows message 8
// (caption `caption`) and answers false. Memory failures answer false.
bool QuerySystemVariable(std::string& out, WORD variable, DWORD windowAndMessage, WORD sender, HINSTANCE resources,
                         const std::string& caption);

// Writes a little-endian 16- or 32-bit number.
void PutWord(BYTE* at, WORD value);
void PutLong(BYTE* at, DWORD value);
WORD GetWord(const BYTE* at);
DWORD GetLong(const BYTE* at);

}  // namespace perfhook
