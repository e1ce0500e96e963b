// Building, sending and reading WordPerfect command packets.
#include "perfhook/command_packet.h"

#include <cstring>
#include <new>

#include "win32/far_pointers.h"

namespace perfhook {

void PutWord(BYTE* at, WORD value) {
    at[0] = static_cast<BYTE>(value & 0xFF);
    at[1] = static_cast<BYTE>(value >> 8);
}

void PutLong(BYTE* at, DWORD value) {
    PutWord(at, static_cast<WORD>(value & 0xFFFF));
    PutWord(at + 2, static_cast<WORD>(value >> 16));
}

WORD GetWord(const BYTE* at) { return static_cast<WORD>(at[0] | (at[1] << 8)); }

DWORD GetLong(const BYTE* at) { return GetWord(at) | (static_cast<DWORD>(GetWord(at + 2)) << 16); }

CFarBlock::CFarBlock(size_t size) : m_pData(new BYTE[size == 0 ? 1 : size]()), m_nSize(size == 0 ? 1 : size) {
    m_nFarPointer = win32::MakeFarPointer(m_pData.get(), m_nSize);
    if (m_nFarPointer == 0) throw std::bad_alloc();
}

CFarBlock::CFarBlock(const std::string& text) : CFarBlock(text.size() + 1) {
    std::memcpy(m_pData.get(), text.data(), text.size());
}

CFarBlock::~CFarBlock() { win32::FreeFarPointer(m_nFarPointer); }

CWPCommandPacket::CWPCommandPacket(WORD token, WORD count, WORD sender)
    : m_nCount(count),
      m_block(WPPACKET_HEADER_SIZE + WPPACKET_SLOT_SIZE * (count == 0 ? 1 : count)),
      m_pSetFlags(new WORD[count == 0 ? 1 : count]()) {
    BYTE* p = m_block.GetData();
    PutLong(p + WPPACKET_SENDER_OFFSET, sender);
    PutWord(p + WPPACKET_TOKEN_OFFSET, token);
    PutWord(p + WPPACKET_COUNT_OFFSET, count);
}

CWPCommandPacket::~CWPCommandPacket() = default;

bool CWPCommandPacket::SetNumber(WORD index, WORD type, DWORD value) {
    if (index >= m_nCount) return false;
    BYTE* slot = m_block.GetData() + WPPACKET_HEADER_SIZE + WPPACKET_SLOT_SIZE * index;
    std::memset(slot, 0, WPPACKET_SLOT_SIZE);
    PutWord(slot, type);
    PutLong(slot + 2, value);
    m_pSetFlags[index] = 1;
    return true;
}

bool CWPCommandPacket::SetPointer(WORD index, WORD type, DWORD farPointer, WORD length) {
    if (index >= m_nCount || farPointer == 0) return false;
    BYTE* slot = m_block.GetData() + WPPACKET_HEADER_SIZE + WPPACKET_SLOT_SIZE * index;
    std::memset(slot, 0, WPPACKET_SLOT_SIZE);
    PutWord(slot, type);
    PutWord(slot + 2, length);
    PutLong(slot + 4, farPointer);
    m_pSetFlags[index] = 1;
    return true;
}

bool CWPCommandPacket::SetInt(WORD index, DWORD value) { return SetNumber(index, WPPARAM_INTEGER, value); }
bool CWPCommandPacket::SetUnsigned(WORD index, DWORD value) { return SetNumber(index, WPPARAM_UNSIGNED, value); }
bool CWPCommandPacket::SetName(WORD index, DWORD farPointer, WORD length) {
    return SetPointer(index, WPPARAM_NAME, farPointer, length);
}
bool CWPCommandPacket::SetResult(WORD index, DWORD farPointer, WORD length) {
    return SetPointer(index, WPPARAM_RESULT, farPointer, length);
}
bool CWPCommandPacket::SetValue(WORD index, DWORD farPointer, WORD length) {
    return SetPointer(index, WPPARAM_VALUE, farPointer, length);
}

LONG CWPCommandPacket::Send(DWORD windowAndMessage) {
    for (WORD k = 0; k < m_nCount; ++k) {
        if (m_pSetFlags[k] == 0) return WPERR_INVALIDPARAM;
    }
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(windowAndMessage >> 16));
    const UINT message = windowAndMessage & 0xFFFF;
    return static_cast<LONG>(SendMessage(window, message, 0, static_cast<LPARAM>(m_block.GetFarPointer())));
}

std::string GetCommandErrorText(HINSTANCE resources, LONG code) {
    UINT id = 18329;
    switch (static_cast<SHORT>(code & 0xFFFF)) {
        case WPERR_NOTHANDLED: id = 18328; break;
        case WPERR_INVALIDNOW: id = 18325; break;
        case WPERR_INVALIDPARAM: id = 18326; break;
        case WPERR_FAILED: id = 18324; break;
        case WPERR_CANCELLED: id = 18323; break;
        case WPERR_NOTFOUND: id = 18327; break;
        case WPERR_UNKNOWNTOKEN: id = 18330; break;
        case 0: return "";
        default: break;
    }
    char text[256] = "";
    (void)LoadString(resources, id, text, sizeof text);  // an empty text when the table lacks it
    return text;
}

std::string ReadResultText(const BYTE* result) {
    switch (GetWord(result + WPRESULT_TYPE_OFFSET)) {
        case WPRESULT_INTEGER:
        case WPRESULT_INTEGER2: return std::to_string(static_cast<LONG>(GetLong(result + WPRESULT_VALUE_OFFSET)));
        case WPRESULT_TEXT:
        case WPRESULT_TEXT2: {
            // The length comes from WordPerfect: held to what the buffer has.
            size_t length = GetWord(result + WPRESULT_VALUE_OFFSET);
            if (length > WPRESULT_SIZE - WPRESULT_TEXT_OFFSET) length = WPRESULT_SIZE - WPRESULT_TEXT_OFFSET;
            return std::string(reinterpret_cast<const char*>(result + WPRESULT_TEXT_OFFSET), length);
        }
        default: return "";
    }
}

bool QuerySystemVariable(std::string& out, WORD variable, DWORD windowAndMessage, WORD sender, HINSTANCE resources,
                         const std::string& caption) {
    out.clear();
    try {
        CFarBlock result(WPRESULT_SIZE);
        CWPCommandPacket packet(variable, 1, sender);
        (void)packet.SetResult(0, result.GetFarPointer(), 0);  // slot 0 of one: always taken
        const LONG code = packet.Send(windowAndMessage);
        if (code != 0) {
            char format[256] = "";
            (void)LoadString(resources, 8, format, sizeof format);  // an empty text when the table lacks it
            std::string text = format;
            const size_t at = text.find("%1");
            if (at != std::string::npos) text.replace(at, 2, GetCommandErrorText(resources, code));
            (void)MessageBox(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);  // only OK to answer
            return false;
        }
        out = ReadResultText(result.GetData());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace perfhook
