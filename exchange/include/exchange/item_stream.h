#pragma once
// The item stream: the byte form of a sequence of tagged items, its writer and
// its incremental decoder. Every item starts with a one-byte opcode; every
// 32-bit number is written least significant byte first (BedrockPutLong).
// The layout is in exchange/README.md.
#include <cstdint>

#include "exchange/tagged_item.h"
#include "outside/bedrock/bedrock.h"

enum {
    XOP_TEXT8_POS = 1,      // tag, length (1 byte), payload; positional
    XOP_TEXT32_POS = 2,     // tag, length (4 bytes), payload; positional
    XOP_INT_POS = 3,        // tag, value
    XOP_STAMP_POS = 4,      // tag, value
    XOP_TEXT8 = 5,          // as 1, flag 0
    XOP_TEXT32 = 6,         // as 2, flag 0
    XOP_INT = 7,            // as 3, flag 0
    XOP_STAMP = 8,          // as 4, flag 0
    XOP_BEGIN_GROUP = 9,    // kind (1 byte)
    XOP_END_GROUP = 10,     // nothing
    XOP_SKIP10 = 11,        // 10 bytes, skipped (never written)
    XOP_STAMP_SHORT = 12,   // value: a TAG_STAMP stamp
    XOP_DATETIME_POS = 13,  // tag, date, seconds
    XOP_DATETIME = 14,      // as 13, flag 0
    XOP_MARK = 15,          // code (1 byte), a, b
};

// A sink that turns items into stream bytes and hands them to WriteBytes.
// A text item goes out as two writes, its header and then its payload. The
// writer keeps no state: after a failed write the caller decides what next.
class CItemStreamWriter : public CItemSink {
public:
    int OnItem(const TaggedItem& item) override;
    int BeginGroup(int kind) override;
    int EndGroup() override;
    int OnMark(int code, int a, int b) override;

    // Sends count bytes on; non-zero on success.
    virtual int WriteBytes(const void* bytes, int count) = 0;
    // The short form of a TAG_STAMP item.
    virtual int PutStamp(int stamp);

    int OnStampShort(int stamp) { return PutStamp(stamp); }

protected:
    CItemStreamWriter() = default;
    ~CItemStreamWriter() = default;
};
using CItemEncoder = CItemStreamWriter;

// A writer whose bytes are appended to a buffer of its own.
class CItemBufferWriter : public CItemStreamWriter {
public:
    int WriteBytes(const void* bytes, int count) override;
    CBedrockBuffer& GetBuffer() { return m_buffer; }
    const CBedrockBuffer& GetBuffer() const { return m_buffer; }

private:
    CBedrockBuffer m_buffer;
};

// Turns stream bytes back into calls on a sink, however the bytes are cut
// into calls. One Decode call finishes at most one item.
class CItemStreamDecoder {
public:
    enum {
        STATE_IDLE = 0,     // between items
        STATE_HEADER = 1,   // collecting the bytes after an opcode
        STATE_PAYLOAD = 2,  // collecting a text payload
        STATE_STOPPED = 3,  // a refusal stopped it (SetStopOnRefusal resumes)
        STATE_FAILED = 4,   // bad bytes; final
    };
    // The longest text whose payload may arrive over later calls when the
    // stream's length is not known (SetBytesLeft): a longer declared length
    // fails the decoder. A text that lies whole in one call's bytes is taken
    // at any length.
    static constexpr int32_t kMaxPendingText = 256 * 1024 * 1024;

    explicit CItemStreamDecoder(CItemSink* sink) : m_pSink(sink) {}
    CItemStreamDecoder(const CItemStreamDecoder&) = default;
    CItemStreamDecoder& operator=(const CItemStreamDecoder&) = default;

    // Feeds the next bytes: answers the number consumed (1 or more), 0 when
    // nothing usable was consumed (no bytes, stopped, failed, bad bytes), -1
    // for a negative count. The caller calls again with what is left.
    int Decode(const void* bytes, int count);
    // Sets the stop flag: with it set, a refused number, stamp or date/time
    // item stops the decoder too. A decoder stopped by a refusal goes on with
    // the next item. Answers the flag.
    int SetStopOnRefusal(int flag);
    BOOL IsIdle() const { return m_nState == STATE_IDLE; }
    // Tells how many bytes the stream still holds from here (a mapped file's
    // rest); a text declaring more than can follow then fails the decoder.
    // Negative: not known (the default).
    void SetBytesLeft(int64_t bytes);
    int GetState() const { return m_nState; }

    int Feed(const void* bytes, int count) { return Decode(bytes, count); }

private:
    int Complete(const BYTE* header, const BYTE* in, int used, int count);
    void Deliver(const TaggedItem& item, bool alwaysStops);
    void ReleasePayload();
    int Consumed(int count) {
        if (m_nLeft >= 0) m_nLeft = m_nLeft > count ? m_nLeft - count : 0;
        return count;
    }

    int32_t m_nState = STATE_IDLE;
    int32_t m_nOpcode = 0;
    BYTE m_header[20] = {};
    int32_t m_nMissing = 0;
    int32_t m_nCollected = 0;
    CItemSink* m_pSink;
    CBedrockBuffer m_payload;
    int32_t m_nTag = 0;
    int32_t m_nStop = 0;
    int64_t m_nLeft = -1;
};
using CItemDecoder = CItemStreamDecoder;
