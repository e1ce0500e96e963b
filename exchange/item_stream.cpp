/*
 * Turns tagged items, groups and marks into a byte stream of opcodes with fixed headers, and turns
 * such a stream back into calls on a sink. The writer's methods all end in WriteBytes, which a
 * subclass supplies; the buffer writer appends to memory. The decoder is a state machine that
 * moves from idle through header and payload back to idle, so input may be cut anywhere. Each
 * Decode call answers the bytes it used, and the caller must offer the rest again. Delivered text
 * points into the input or the payload buffer, so a sink that keeps it must copy it before
 * returning.
 */
#include "exchange/item_stream.h"

#include <cstring>
#include <new>

namespace {

// Bytes after each opcode; 0 marks an opcode outside 1 to 15. Opcode 10 has
// none and is handled on its own.
constexpr int8_t kHeaderSize[16] = {0, 5, 8, 8, 8, 5, 8, 8, 8, 1, 0, 10, 4, 12, 12, 9};

inline void Put(BYTE* at, int32_t value) { BedrockPutLong(at, value); }
inline int32_t Get(const BYTE* at) { return BedrockGetLong(at); }

}  // namespace

// ------------------------------------------------------------------ writer

int CItemStreamWriter::OnItem(const TaggedItem& item) {
    // Room for the longest header, a date: one opcode byte and three 4-byte numbers.
    BYTE head[13];
    // The flag travels only in the choice of opcode, so any nonzero value comes back as 1.
    const bool positional = item.flag != 0;
    switch (item.type) {
        case ITEM_TEXT: {
            const int32_t length = item.length < 0 ? 0 : item.length;
            int size;
            Put(head + 1, item.tag);
            // A length up to 255 fits in one byte and gives a 6-byte header. From 256 on the
            // length takes four bytes and the header nine.
            if (length <= 255) {
                head[0] = positional ? XOP_TEXT8_POS : XOP_TEXT8;
                head[5] = static_cast<BYTE>(length);
                size = 6;
            } else {
                head[0] = positional ? XOP_TEXT32_POS : XOP_TEXT32;
                Put(head + 5, length);
                size = 9;
            }
            if (!WriteBytes(head, size)) return 0;
            // An empty text is complete with its header, so its pointer is never read and may be
            // null.
            return length > 0 ? (WriteBytes(item.text, length) ? 1 : 0) : 1;
        }
        case ITEM_INT:
        case ITEM_STAMP:
            head[0] =
                item.type == ITEM_INT ? (positional ? XOP_INT_POS : XOP_INT) : (positional ? XOP_STAMP_POS : XOP_STAMP);
            Put(head + 1, item.tag);
            Put(head + 5, item.value);
            return WriteBytes(head, 9) ? 1 : 0;
        case ITEM_DATETIME:
            head[0] = positional ? XOP_DATETIME_POS : XOP_DATETIME;
            Put(head + 1, item.tag);
            Put(head + 5, item.value);
            // For a date item the length member carries the time of day, and value carries the
            // date.
            Put(head + 9, item.length);
            return WriteBytes(head, 13) ? 1 : 0;
        // An item of another type writes nothing but answers 1, so it does not look like a failed
        // write.
        default: return 1;
    }
}

int CItemStreamWriter::BeginGroup(int kind) {
    // The kind is cut to one byte, so only 0 to 255 come back unchanged.
    const BYTE bytes[2] = {XOP_BEGIN_GROUP, static_cast<BYTE>(kind)};
    return WriteBytes(bytes, 2);
}

int CItemStreamWriter::EndGroup() {
    const BYTE byte = XOP_END_GROUP;
    return WriteBytes(&byte, 1);
}

// Both numbers must be zero or more, because the decoder treats a negative one as damage and fails
// the stream.
int CItemStreamWriter::OnMark(int code, int a, int b) {
    BYTE bytes[10];
    bytes[0] = XOP_MARK;
    bytes[1] = static_cast<BYTE>(code);
    Put(bytes + 2, a);
    Put(bytes + 6, b);
    return WriteBytes(bytes, 10);
}

// The short form saves the four bytes of the tag. The decoder puts TAG_STAMP back, so a sink gets
// an ordinary stamp item.
int CItemStreamWriter::PutStamp(int stamp) {
    BYTE bytes[5];
    bytes[0] = XOP_STAMP_SHORT;
    Put(bytes + 1, stamp);
    return WriteBytes(bytes, 5);
}

int CItemBufferWriter::WriteBytes(const void* bytes, int count) {
    // Checked before the cast, which would turn a negative count into a huge unsigned one.
    if (count < 0) return 0;
    try {
        m_buffer.Append(bytes, static_cast<UINT>(count));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// ------------------------------------------------------------------ decoder

int CItemStreamDecoder::SetStopOnRefusal(int flag) {
    m_nStop = flag;
    // Setting the flag also resumes a stopped decoder. It stops only after a complete element, so
    // idle is the right state to go on from. A failed decoder stays failed.
    if (m_nState == STATE_STOPPED) m_nState = STATE_IDLE;
    return flag;
}

// A refused text always stops decoding, while other items stop it only when the stop flag is set.
void CItemStreamDecoder::Deliver(const TaggedItem& item, bool alwaysStops) {
    if (!m_pSink->OnItem(item) && (alwaysStops || m_nStop)) m_nState = STATE_STOPPED;
}

int CItemStreamDecoder::Decode(const void* bytes, int count) {
    if (count < 0) return -1;
    // A stopped or failed decoder also answers 0, so on 0 for nonempty input the caller has to
    // look at the state.
    if (count == 0 || m_nState == STATE_STOPPED || m_nState == STATE_FAILED) return 0;
    const BYTE* in = static_cast<const BYTE*>(bytes);

    if (m_nState == STATE_PAYLOAD) {
        const int take = count < m_nMissing ? count : m_nMissing;
        try {
            // Grown as the bytes arrive, never to a declared length up front.
            m_payload.Append(in, static_cast<UINT>(take));
        } catch (const std::bad_alloc&) {
            m_nState = STATE_FAILED;
            return 0;
        }
        m_nMissing -= take;
        m_nCollected += take;
        if (m_nMissing > 0) return Consumed(take);
        // Set before the delivery, since Deliver may change the state to stopped and a later
        // assignment would undo that.
        m_nState = STATE_IDLE;
        TaggedItem item =
            TaggedItem::Text(m_nTag, reinterpret_cast<const char*>(m_payload.GetData()),
                             static_cast<int32_t>(m_payload.GetLength()), m_nOpcode == XOP_TEXT8_POS ? 1 : 0);
        Deliver(item, true);
        // Must follow the delivery, because the item's text points into this buffer.
        ReleasePayload();
        return Consumed(take);
    }

    int used = 0;
    const BYTE* header;
    if (m_nState == STATE_IDLE) {
        // Read as signed, so bytes from 0x80 up become negative and fail the range check, which
        // also protects the table lookup below.
        const int opcode = static_cast<int8_t>(in[0]);
        used = 1;
        if (opcode < 1 || opcode > 15) {
            m_nState = STATE_FAILED;
            return 0;
        }
        m_nOpcode = opcode;
        if (opcode == XOP_END_GROUP) {
            if (!m_pSink->EndGroup()) m_nState = STATE_STOPPED;
            return Consumed(1);
        }
        m_nMissing = kHeaderSize[opcode];
        m_nCollected = 0;
        if (count - used >= m_nMissing) {
            // The whole header lies in the input: read it there.
            header = in + used;
            used += m_nMissing;
            m_nMissing = 0;
            return Complete(header, in, used, count);
        }
        m_nState = STATE_HEADER;
    }
    // Collecting a header that spans calls.
    const int take = count - used < m_nMissing ? count - used : m_nMissing;
    // Appends to what earlier calls left. If an 8-byte header arrives with three bytes first,
    // those go to offset 0 and the other five to offset 3 on the next call.
    std::memcpy(m_header + m_nCollected, in + used, static_cast<size_t>(take));
    m_nCollected += take;
    m_nMissing -= take;
    used += take;
    if (m_nMissing > 0) return Consumed(used);
    return Complete(m_header, in, used, count);
}

int CItemStreamDecoder::Complete(const BYTE* header, const BYTE* in, int used, int count) {
    // Idle is the default outcome. The branches below override it when the sink refuses, the data
    // is damaged or a payload is still to come.
    m_nState = STATE_IDLE;
    switch (m_nOpcode) {
        case XOP_TEXT8_POS:
        case XOP_TEXT8:
        case XOP_TEXT32_POS:
        case XOP_TEXT32: {
            const int32_t tag = Get(header);
            int32_t length;
            if (m_nOpcode == XOP_TEXT8_POS || m_nOpcode == XOP_TEXT8) {
                length = header[4];
            } else {
                length = Get(header + 4);
                // From here on the opcode only has to tell positional from plain, so the payload
                // branch in Decode needs just one comparison.
                m_nOpcode = m_nOpcode == XOP_TEXT32_POS ? XOP_TEXT8_POS : XOP_TEXT8;
                if (length < 0) {
                    m_nState = STATE_FAILED;
                    return 0;
                }
            }
            const int32_t flag = m_nOpcode == XOP_TEXT8_POS ? 1 : 0;
            // A text that lies whole in the input is delivered from there without a copy. Length 0
            // always ends here, so the payload state never waits for zero bytes.
            if (length <= count - used) {
                Deliver(TaggedItem::Text(tag, reinterpret_cast<const char*>(in + used), length, flag), true);
                return Consumed(used + length);
            }
            // The payload follows in later calls. A length that more bytes
            // than can still come (or, when that is not known, than any text
            // may pend) is damage, not a reason to wait.
            const int64_t after = m_nLeft >= 0 ? m_nLeft - used : -1;
            // With 20 bytes left and 9 used, 11 can still come, so a declared length of 12 fails
            // at once.
            if (after >= 0 ? length > after : length > kMaxPendingText) {
                m_nState = STATE_FAILED;
                return 0;
            }
            m_payload.Truncate(0);
            m_nTag = tag;
            m_nMissing = length;
            m_nCollected = 0;
            m_nState = STATE_PAYLOAD;
            return Consumed(used);
        }
        case XOP_INT_POS:
        case XOP_INT:
            Deliver(TaggedItem::Int(Get(header), Get(header + 4), m_nOpcode == XOP_INT_POS ? 1 : 0), false);
            break;
        case XOP_STAMP_POS:
        case XOP_STAMP:
            Deliver(TaggedItem::Stamp(Get(header), Get(header + 4), m_nOpcode == XOP_STAMP_POS ? 1 : 0), false);
            break;
        case XOP_STAMP_SHORT: Deliver(TaggedItem::Stamp(TAG_STAMP, Get(header)), false); break;
        case XOP_DATETIME_POS:
        case XOP_DATETIME:
            Deliver(TaggedItem::DateTime(Get(header), Get(header + 4), Get(header + 8),
                                         m_nOpcode == XOP_DATETIME_POS ? 1 : 0),
                    false);
            break;
        case XOP_BEGIN_GROUP:
            (void)m_pSink->BeginGroup(header[0]);  // a refused group is the sink's own business
            break;
        case XOP_SKIP10: break;
        case XOP_MARK: {
            const int32_t a = Get(header + 1), b = Get(header + 5);
            if (a < 0 || b < 0) {
                m_nState = STATE_FAILED;
                return 0;
            }
            (void)m_pSink->OnMark(header[0], a, b);  // marks pass through; a refusal changes nothing
            break;
        }
        default: break;
    }
    // The element counts as used even if the sink refused it, so a resumed decoder does not
    // deliver it twice.
    return Consumed(used);
}

void CItemStreamDecoder::ReleasePayload() {
    // A long text's room goes back at once; short ones keep it for the next.
    if (m_payload.GetSize() > 64 * 1024)
        m_payload.SetLength(0);
    else
        m_payload.Truncate(0);
}

// Any negative count means unknown, and then kMaxPendingText alone limits a text that waits for
// more bytes.
void CItemStreamDecoder::SetBytesLeft(int64_t bytes) { m_nLeft = bytes < 0 ? -1 : bytes; }
