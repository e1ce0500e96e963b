// The memory a message's lParam points to, carried to another process and
// rebuilt there by the message's kind. Nothing a datagram says is taken for a
// pointer: the receiver makes every pointer it hands to a window procedure.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "win32/dde.h"
#include "window_internal.h"

using namespace win32::detail;

namespace {

// The largest buffer a send from another process gets for its answer (a
// window title is far shorter); the answer has to fit one datagram.
constexpr WPARAM kMaxAnswerBuffer = 64 * 1024;

enum class Carried {
    kNumber,     // wParam and lParam are numbers
    kText,       // lParam a text (or null)
    kBuffer,     // lParam a buffer of wParam bytes the receiver fills
    kPointer,    // lParam a structure that does not travel
    kTimer,      // lParam a procedure of the sender's: dropped
    kDdeBlock,   // lParam a memory block (posted WM_DDE_EXECUTE)
    kDdePair,    // lParam a pair of a block and an atom or status
    kDdeAtoms,   // lParam two 16-bit values (atoms, a format, a status)
    kDdeMemory,  // a DDE message that carries memory, sent instead of posted
};

Carried CarriedBy(UINT message, bool posted) {
    switch (message) {
        case WM_SETTEXT:
        case WM_WININICHANGE: return Carried::kText;
        case WM_GETTEXT: return Carried::kBuffer;
        case WM_CREATE: return Carried::kPointer;
        case WM_TIMER: return Carried::kTimer;
        default: break;
    }
    if (message < WM_DDE_FIRST || message > WM_DDE_LAST) return Carried::kNumber;
    if (IsDdePairMessage(message, posted)) return Carried::kDdePair;
    if (message == WM_DDE_EXECUTE) return posted ? Carried::kDdeBlock : Carried::kDdeMemory;
    return Carried::kDdeAtoms;
}

template <typename T>
void Put(std::string* out, T v) {
    out->append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
bool Get(const std::string& in, size_t* at, T* v) {
    if (sizeof *v > in.size() - *at) return false;
    std::memcpy(v, in.data() + *at, sizeof *v);
    *at += sizeof *v;
    return true;
}

// The text of a 'T' payload up to its first NUL, kept with the message.
std::shared_ptr<std::string> TextCopy(const std::string& payload) {
    std::string text = payload.substr(1);
    text.resize(std::strlen(text.c_str()));
    return std::make_shared<std::string>(std::move(text));
}

// The pair of a DDE message rebuilt: a block only where the message carries
// one, every other half a 16-bit value.
bool UnmarshalPair(WireMessage* m) {
    const std::string& p = m->payload;
    if (p.empty() || p[0] != 'P') return false;
    size_t at = 1;
    UINT_PTR halves[2] = {0, 0};
    HGLOBAL blocks[2] = {nullptr, nullptr};
    // The data block of WM_DDE_DATA, POKE and ADVISE is the low half; the
    // block an execute's WM_DDE_ACK hands back is the high half.
    const int block_half = m->message == WM_DDE_ACK ? 1 : 0;
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        if (at >= p.size()) {
            ok = false;
            break;
        }
        char tag = p[at++];
        if (tag == 'b' && i == block_half) {
            blocks[i] = UnpackBlock(p, &at);
            halves[i] = reinterpret_cast<UINT_PTR>(blocks[i]);
            ok = blocks[i] != nullptr;
        } else if (tag == 'r') {
            uint64_t v = 0;
            // A block half of a message that always carries a block holds
            // no number but null; the acknowledgement's may hold an atom.
            const uint64_t most = i == block_half && m->message != WM_DDE_ACK ? 0 : 0xFFFF;
            ok = Get(p, &at, &v) && v <= most;
            halves[i] = static_cast<UINT_PTR>(v);
        } else {
            ok = false;
        }
    }
    LPARAM pair = ok ? PackDDElParam(m->message, halves[0], halves[1]) : 0;
    if (!pair) {
        // A copy made for a message that is not delivered is nobody's.
        for (HGLOBAL b : blocks) {
            if (b) FreeCopiedBlock(b);
        }
        return false;
    }
    m->lparam = static_cast<int64_t>(pair);
    return true;
}

}  // namespace

namespace win32::detail {

bool Marshal(WireMessage* m, bool posted) {
    m->payload.clear();
    LPARAM lparam = static_cast<LPARAM>(m->lparam);
    switch (CarriedBy(m->message, posted)) {
        case Carried::kText:
            if (lparam != 0) {
                m->payload = "T";
                m->payload += reinterpret_cast<LPCSTR>(lparam);
            }
            return true;
        case Carried::kBuffer:
            if (!posted) return true;  // the receiver fills a buffer of its own; the answer brings it back
            return Fail(ERROR_MESSAGE_SYNC_ONLY);
        case Carried::kPointer:
        case Carried::kDdeMemory: return Fail(ERROR_MESSAGE_SYNC_ONLY);
        case Carried::kTimer: m->lparam = 0; return true;
        case Carried::kDdeBlock:
            if (lparam != 0) m->payload = "B" + PackBlock(reinterpret_cast<HGLOBAL>(lparam));
            return true;
        case Carried::kDdePair: break;
        case Carried::kNumber:
        case Carried::kDdeAtoms: return true;
    }
    UINT_PTR low = 0, high = 0;
    if (!UnpackDDElParam(m->message, lparam, &low, &high)) return Fail(ERROR_INVALID_PARAMETER);
    m->payload = "P";
    // Atoms (below 0x10000) are the session's already.
    auto put_half = [&](UINT_PTR v, bool may_be_block) {
        if (may_be_block && v > 0xFFFF) {
            m->payload += 'b';
            m->payload += PackBlock(reinterpret_cast<HGLOBAL>(v));
        } else {
            m->payload += 'r';
            Put(&m->payload, static_cast<uint64_t>(v));
        }
    };
    put_half(low, m->message != WM_DDE_ACK);
    put_half(high, m->message == WM_DDE_ACK);
    return true;
}

bool Unmarshal(WireMessage* m, bool posted) {
    m->copy.reset();
    const std::string& p = m->payload;
    switch (CarriedBy(m->message, posted)) {
        case Carried::kNumber: return true;
        case Carried::kTimer: m->lparam = 0; return true;
        case Carried::kText:
            if (!p.empty() && p[0] == 'T') {
                m->copy = TextCopy(p);
                m->lparam = reinterpret_cast<int64_t>(m->copy->c_str());
                return true;
            }
            return m->lparam == 0;
        case Carried::kBuffer: {
            if (posted) return false;  // nobody would see what the window writes
            const WPARAM size = std::min<WPARAM>(static_cast<WPARAM>(m->wparam), kMaxAnswerBuffer);
            m->copy = std::make_shared<std::string>(size + 1, '\0');
            m->wparam = size;
            m->lparam = reinterpret_cast<int64_t>(m->copy->data());
            return true;
        }
        case Carried::kPointer:
        case Carried::kDdeMemory: return false;
        case Carried::kDdeBlock: {
            if (p.empty()) return m->lparam == 0;
            if (p[0] != 'B') return false;
            size_t at = 1;
            HGLOBAL block = UnpackBlock(p, &at);
            m->lparam = reinterpret_cast<int64_t>(block);
            return block != nullptr;
        }
        case Carried::kDdePair: return UnmarshalPair(m);
        case Carried::kDdeAtoms: return static_cast<uint64_t>(m->lparam) <= 0xFFFFFFFFu;
    }
    return false;
}

std::string AnswerPayload(const WireMessage& served) {
    if (CarriedBy(served.message, false) != Carried::kBuffer || !served.copy || served.wparam == 0) return {};
    // What the window wrote, up to its NUL inside the buffer.
    const std::string& buffer = *served.copy;
    const size_t size = std::min<size_t>(static_cast<size_t>(served.wparam), buffer.size());
    return buffer.substr(0, std::min(size, std::strlen(buffer.c_str())));
}

int64_t CopyAnswer(UINT message, WPARAM wparam, LPARAM lparam, const std::string& payload, int64_t result) {
    if (CarriedBy(message, false) != Carried::kBuffer) return result;
    if (lparam == 0 || wparam == 0) return 0;
    const size_t n = std::min<size_t>(payload.size(), static_cast<size_t>(wparam) - 1);
    char* out = reinterpret_cast<char*>(lparam);
    std::memcpy(out, payload.data(), n);
    out[n] = '\0';
    return static_cast<int64_t>(n);
}

}  // namespace win32::detail
