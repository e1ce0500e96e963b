// Fuzz target for the item stream decoder: any bytes as a packet's or merge
// file's item stream. Cut into calls of any size, with or without the stream's
// length known, the decoder must deliver the same items and end in the same
// state; what it delivered must encode and decode to the same items again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exchange/item_stream.h"

namespace {

// Everything a sink is told, as one string of bytes.
class Trace : public CItemSink {
public:
    int OnItem(const TaggedItem& item) override {
        Word('I');
        Word(item.tag);
        Word(item.type);
        Word(item.flag);
        if (item.type == ITEM_TEXT) {
            if (item.length < 0 || (item.length > 0 && item.text == nullptr)) std::abort();
            Word(item.length);
            out.append(item.text, static_cast<size_t>(item.length));
        } else {
            Word(item.value);
            Word(item.length);
        }
        kept.Append(item);
        return 1;
    }
    int BeginGroup(int kind) override {
        if (kind < 0 || kind > 255) std::abort();
        Word('B');
        Word(kind);
        kept.Clear();
        return 1;
    }
    int EndGroup() override {
        Word('E');
        return 1;
    }
    int OnMark(int code, int a, int b) override {
        if (code < 0 || code > 255 || a < 0 || b < 0) std::abort();
        Word('M');
        Word(code);
        Word(a);
        Word(b);
        return 1;
    }

    std::string out;
    CItemList kept;  // the pool's copies are read back at the end

private:
    void Word(int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
};

// Decodes in calls of `piece` bytes; answers the final state.
int Run(const uint8_t* data, size_t size, size_t piece, bool known, Trace& trace) {
    CItemStreamDecoder decoder(&trace);
    if (known) decoder.SetBytesLeft(static_cast<int64_t>(size));
    size_t at = 0;
    while (at < size) {
        const int n = static_cast<int>(piece < size - at ? piece : size - at);
        const int used = decoder.Decode(data + at, n);
        if (used < 0 || used > n) std::abort();
        if (used == 0) {
            if (decoder.GetState() != CItemStreamDecoder::STATE_FAILED) std::abort();  // nothing refuses here
            break;
        }
        at += static_cast<size_t>(used);
    }
    for (int i = 0; i < trace.kept.GetCount(); ++i) {
        const TaggedItem* item = trace.kept.GetAt(i);
        if (item->type == ITEM_TEXT && item->length > 0 && (item->text[0] ^ item->text[item->length - 1]) == 0x7F)
            trace.out += '!';  // touches the copy's first and last byte
    }
    return decoder.GetState();
}

class Reencoder : public CItemStreamWriter {
public:
    int WriteBytes(const void* bytes, int count) override {
        out.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
        return 1;
    }
    std::string out;
};

// Passes what it is told to a writer.
class Relay : public CItemSink {
public:
    explicit Relay(CItemSink* to) : to_(to) {}
    int OnItem(const TaggedItem& item) override { return to_->OnItem(item); }
    int BeginGroup(int kind) override { return to_->BeginGroup(kind); }
    int EndGroup() override { return to_->EndGroup(); }
    int OnMark(int code, int a, int b) override { return to_->OnMark(code, a, b); }

private:
    CItemSink* to_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Trace whole;
    const int state = Run(data, size, size ? size : 1, false, whole);
    // The cap on texts that wait for more bytes is far beyond any input here,
    // so only a known length can fail a stream that another cut does not.
    for (size_t piece : {size_t{1}, size_t{7}}) {
        Trace cut;
        if (Run(data, size, piece, false, cut) != state || cut.out != whole.out) std::abort();
    }
    Trace known;
    const int knownState = Run(data, size, 3, true, known);
    if (knownState == CItemStreamDecoder::STATE_FAILED) {
        // A text declaring more than the stream holds fails at once; before it
        // the same items came.
        if (whole.out.compare(0, known.out.size(), known.out) != 0) std::abort();
    } else if (knownState != state || known.out != whole.out) {
        std::abort();
    }

    // What was delivered, written again, decodes to the same.
    Reencoder writer;
    Relay relay(&writer);
    CItemStreamDecoder decoder(&relay);
    size_t at = 0;
    while (at < size) {
        const int used = decoder.Decode(data + at, static_cast<int>(size - at));
        if (used <= 0) break;
        at += static_cast<size_t>(used);
    }
    Trace again;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(writer.out.data());
    if (Run(bytes, writer.out.size(), writer.out.size() ? writer.out.size() : 1, false, again) ==
        CItemStreamDecoder::STATE_FAILED)
        std::abort();
    // The trailing '!' marks of the two runs may differ with the kept lists.
    auto strip = [](std::string s) {
        while (!s.empty() && s.back() == '!') s.pop_back();
        return s;
    };
    if (strip(again.out) != strip(whole.out)) std::abort();
    return 0;
}
