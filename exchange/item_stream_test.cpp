// The item stream: golden bytes of every opcode, the writer's bytes and calls,
// round trips, the refusal and stop rules, and damaged input.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "exchange/item_stream.h"
#include "item_stream_test_support.h"

namespace {

using exchange_test::FeedInPieces;
using exchange_test::RecordingSink;
using Lines = std::vector<std::string>;

// Taking ints lets a table spell bytes such as 0xFF without a narrowing error. Bytes are appended
// one at a time, so zeros inside a stream are kept, which a C string would cut off.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

// One complete stream and the lines a RecordingSink must hold after it, in order of delivery.
struct Golden {
    const char* name;
    std::string bytes;
    Lines lines;
};

// Numbers are little-endian: after the opcode, 0x4B 0x27 0 0 is tag 0x274B, which is 10059. The
// opcode alone decides the flag, so 3 and 7 both carry an int but deliver it with flag 1 and flag
// 0. Opcode 12 has no tag bytes and still arrives under tag 10045, and opcode 11 swallows the ten
// bytes after it without a delivery, even when one of them looks like an opcode.
std::vector<Golden> GoldenStreams() {
    const std::string text256(256, 'x');
    return {
        {"text8 positional", Bytes({1, 7, 0, 0, 0, 3}) + "abc", {"text 7/1 'abc'"}},
        {"text32 positional, short", Bytes({2, 8, 0, 0, 0, 2, 0, 0, 0}) + "hi", {"text 8/1 'hi'"}},
        {"int positional", Bytes({3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), {"int 0/1 -1"}},
        {"stamp positional", Bytes({4, 2, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}), {"stamp 2/1 305419896"}},
        {"text8 empty", Bytes({5, 0x16, 0x27, 0, 0, 0}), {"text 10006/0 ''"}},
        {"text32 of 256", Bytes({6, 0x1A, 0, 0, 0, 0, 1, 0, 0}) + text256, {"text 26/0 '" + text256 + "'"}},
        {"int", Bytes({7, 0x4B, 0x27, 0, 0, 0, 0, 0, 0}), {"int 10059/0 0"}},
        {"stamp", Bytes({8, 3, 0, 0, 0, 1, 0, 0, 0x80}), {"stamp 3/0 -2147483647"}},
        {"groups", Bytes({9, 5, 10, 9, 0xFF, 10}), {"begin 5", "end", "begin 255", "end"}},
        {"skip10", Bytes({11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF, 10}), {"end"}},
        {"short stamp", Bytes({12, 1, 2, 3, 4}), {"stamp 10045/0 67305985"}},
        {"datetime positional",
         Bytes({13, 3, 0, 0, 0, 0x09, 0x25, 0x35, 0x01, 0xE8, 0x80, 0, 0}),
         {"date 3/1 20260105 33000"}},
        {"datetime without time",
         Bytes({14, 4, 0, 0, 0, 0xBF, 0x0A, 0x31, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
         {"date 4/0 19991231 -1"}},
        {"mark", Bytes({15, 3, 1, 0, 0, 0, 2, 0, 0, 0}), {"mark 3 1 2"}},
        {"record group",
         Bytes({9, 1, 5, 1, 0, 0, 0, 2}) + "Jo" + Bytes({12, 9, 0, 0, 0, 7, 2, 0, 0, 0, 5, 0, 0, 0, 10}),
         {"begin 1", "text 1/0 'Jo'", "stamp 10045/0 9", "int 2/0 5", "end"}},
    };
}

TEST(ItemStreamDecoder, GoldenBytesOfEveryOpcodeWholeAndByteByByte) {
    for (const Golden& g : GoldenStreams()) {
        // Small pieces cut the streams inside tags, lengths and values, so the decoder has to
        // carry a half-read header from one call to the next. The lines must not depend on where
        // the cuts fall.
        for (size_t piece : {g.bytes.size(), size_t{1}, size_t{2}, size_t{5}}) {
            RecordingSink sink;
            CItemStreamDecoder decoder(&sink);
            std::vector<int> answers;
            EXPECT_EQ(FeedInPieces(decoder, g.bytes, piece, &answers), g.bytes.size()) << g.name << " by " << piece;
            EXPECT_EQ(sink.lines, g.lines) << g.name << " by " << piece;
            EXPECT_TRUE(decoder.IsIdle()) << g.name;
            // A call that only collects part of an item still answers the bytes it took. An answer
            // of 0 is kept for a decoder that cannot go on, or for an empty call.
            for (int answer : answers) EXPECT_GE(answer, 1) << g.name << " by " << piece;
        }
    }
}

TEST(ItemStreamDecoder, OneCallFinishesAtMostOneItem) {
    RecordingSink sink;
    CItemStreamDecoder decoder(&sink);
    // Three items of 9, 1 and 5 bytes in one buffer. Although the first call is offered all 15, it
    // takes only the int, so a caller must loop and advance by the answer.
    const std::string bytes = Bytes({7, 1, 0, 0, 0, 2, 0, 0, 0, 10, 12, 1, 0, 0, 0});
    EXPECT_EQ(decoder.Decode(bytes.data(), static_cast<int>(bytes.size())), 9);
    EXPECT_EQ(decoder.Decode(bytes.data() + 9, 6), 1);
    EXPECT_EQ(decoder.Decode(bytes.data() + 10, 5), 5);
    EXPECT_EQ(sink.lines, (Lines{"int 1/0 2", "end", "stamp 10045/0 1"}));
    // Neither an empty call nor a negative count disturbs the decoder: the first answers 0, the
    // second -1, and it is idle afterwards. A 0 for an empty call therefore does not mean that the
    // decoder has stopped.
    EXPECT_EQ(decoder.Decode(bytes.data(), 0), 0);
    EXPECT_EQ(decoder.Decode(bytes.data(), -3), -1);
    EXPECT_TRUE(decoder.IsIdle());
}

TEST(ItemStreamDecoder, TextsInTheInputAreDeliveredInPlace) {
    RecordingSink sink;
    // Keeps the bare pointer rather than a copy, because the test compares addresses and not
    // contents.
    struct Pointer : CNullItemSink {
        int OnItem(const TaggedItem& item) override {
            text = item.text;
            return 1;
        }
        const char* text = nullptr;
    } pointer;
    CItemStreamDecoder decoder(&pointer);
    const std::string bytes = Bytes({5, 1, 0, 0, 0, 3}) + "abc";
    ASSERT_EQ(decoder.Decode(bytes.data(), 9), 9);
    // The text begins after one opcode byte, four tag bytes and one length byte, hence offset 6.
    // Since the item points into the caller's buffer, a sink that needs the text later has to copy
    // it.
    EXPECT_EQ(pointer.text, bytes.data() + 6);
}

TEST(ItemStreamDecoder, ATextHeaderAndItsPayloadInTwoCalls) {
    RecordingSink sink;
    CItemStreamDecoder decoder(&sink);
    const std::string head = Bytes({6, 9, 0, 0, 0, 5, 0, 0, 0});
    EXPECT_EQ(decoder.Decode(head.data(), 9), 9);
    // The header is complete and the declared five bytes are still due, so the decoder waits in
    // the payload state and the sink has heard nothing yet.
    EXPECT_EQ(decoder.GetState(), CItemStreamDecoder::STATE_PAYLOAD);
    EXPECT_TRUE(sink.lines.empty());
    // A copy made half way holds its own payload and finishes on its own.
    CItemStreamDecoder copy(decoder);
    EXPECT_EQ(decoder.Decode("hel", 3), 3);
    // Two bytes complete the five declared, so the exclamation mark is not consumed and stays with
    // the caller as the start of the next item.
    EXPECT_EQ(decoder.Decode("lo!", 3), 2);
    EXPECT_EQ(copy.Decode("HELLO", 5), 5);
    // Both decoders deliver to the same sink, because the copy takes over the sink pointer. The
    // lines stand in the order in which the texts were finished.
    EXPECT_EQ(sink.lines, (Lines{"text 9/0 'hello'", "text 9/0 'HELLO'"}));
}

// One item with the exact bytes it must produce and how they are split over the write calls.
struct Written {
    const char* name;
    TaggedItem item;
    std::string bytes;
    std::vector<size_t> writes;  // the sizes of the WriteBytes calls
};

// Stores what is written through the base class, notes the size of each write and can make a
// single chosen write fail.
class CountingWriter : public CItemBufferWriter {
public:
    int WriteBytes(const void* bytes, int count) override {
        // Noted before the failure is decided, so a failed write also shows up in the list. The
        // tests use this to see which calls were attempted.
        writes.push_back(static_cast<size_t>(count));
        // The counter drops with each call and the write fails when it stood at 0. Starting at 1,
        // the first write passes, the second fails and later ones pass again. Starting at -1 it
        // moves away from 0, so nothing fails. A failed write leaves the buffer as it was.
        return failAfter-- == 0 ? 0 : CItemBufferWriter::WriteBytes(bytes, count);
    }
    std::string Text() const {
        return std::string(reinterpret_cast<const char*>(GetBuffer().GetData()), GetBuffer().GetLength());
    }
    std::vector<size_t> writes;
    int failAfter = -1;  // the call with this index (0 first) fails
};

TEST(ItemStreamWriter, WritesEachItemInItsForm) {
    const std::string s255(255, 'a'), s256(256, 'b');
    // The length picks the form: up to 255 bytes it fits one byte and the header is 6 bytes long,
    // from 256 on it takes four and the header is 9. A text goes out as two writes, header then
    // payload, but an empty one is the header alone. The other item types are one write each.
    const std::vector<Written> cases = {
        {"empty text", TaggedItem::Text(10006, "", 0), Bytes({5, 0x16, 0x27, 0, 0, 0}), {6}},
        {"positional text", TaggedItem::Text(2, "ab", 2, 1), Bytes({1, 2, 0, 0, 0, 2}) + "ab", {6, 2}},
        {"flag 2 counts as set", TaggedItem::Text(2, "ab", 2, 2), Bytes({1, 2, 0, 0, 0, 2}) + "ab", {6, 2}},
        {"negative length is empty", TaggedItem::Text(3, "zz", -4), Bytes({5, 3, 0, 0, 0, 0}), {6}},
        {"255 bytes", TaggedItem::Text(4, s255.data(), 255), Bytes({5, 4, 0, 0, 0, 0xFF}) + s255, {6, 255}},
        {"256 bytes", TaggedItem::Text(4, s256.data(), 256, 1), Bytes({2, 4, 0, 0, 0, 0, 1, 0, 0}) + s256, {9, 256}},
        {"int", TaggedItem::Int(10059, -2), Bytes({7, 0x4B, 0x27, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}), {9}},
        {"positional int", TaggedItem::Int(1, 1, 1), Bytes({3, 1, 0, 0, 0, 1, 0, 0, 0}), {9}},
        {"stamp", TaggedItem::Stamp(2, 0x12345678), Bytes({8, 2, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}), {9}},
        {"positional stamp", TaggedItem::Stamp(2, 1, 1), Bytes({4, 2, 0, 0, 0, 1, 0, 0, 0}), {9}},
        {"datetime",
         TaggedItem::DateTime(3, 20260105, 33000),
         Bytes({14, 3, 0, 0, 0, 0x09, 0x25, 0x35, 0x01, 0xE8, 0x80, 0, 0}),
         {13}},
        {"positional datetime",
         TaggedItem::DateTime(3, 19991231, -1, 1),
         Bytes({13, 3, 0, 0, 0, 0xBF, 0x0A, 0x31, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
         {13}},
    };
    for (const Written& c : cases) {
        CountingWriter writer;
        EXPECT_EQ(writer.PutItem(c.item), 1) << c.name;
        EXPECT_EQ(writer.Text(), c.bytes) << c.name;
        EXPECT_EQ(writer.writes, c.writes) << c.name;
    }
    CountingWriter writer;
    TaggedItem odd = TaggedItem::Int(1, 1);
    // Overwrites the type of a valid item, since the factory functions used here each set a type
    // that has a form. Success is answered although no write is made, so the list of writes below
    // starts with the group.
    odd.type = 9;
    EXPECT_EQ(writer.PutItem(odd), 1);  // a type of no form writes nothing
    // The kind travels as one byte, so 0x105 arrives in the stream as 5.
    EXPECT_EQ(writer.BeginGroup(0x105), 1);
    EXPECT_EQ(writer.EndGroup(), 1);
    // The code is cut to its low byte, 0x203 becoming 3, while the two numbers keep all 32 bits.
    // The writer accepts -1 here although the decoder treats a negative number in a mark as
    // damage.
    EXPECT_EQ(writer.PutMark(0x203, -1, 7), 1);  // written unchanged
    EXPECT_EQ(writer.PutStamp(9), 1);
    // As a sink the writer takes a short stamp too, and it comes out in the same five-byte form as
    // PutStamp.
    EXPECT_EQ(writer.OnStampShort(10), 1);
    EXPECT_EQ(writer.Text(),
              Bytes({9, 5, 10, 15, 3, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 12, 9, 0, 0, 0, 12, 10, 0, 0, 0}));
    EXPECT_EQ(writer.writes, (std::vector<size_t>{2, 1, 10, 5, 5}));
}

TEST(ItemStreamWriter, AFailedWriteIsReportedAndAFailedHeaderSendsNoPayload) {
    struct Case {
        const char* name;
        int failAfter;
        std::vector<size_t> writes;
    };
    // A text of three bytes needs two writes. If the first fails, the payload must not be
    // attempted, because its bytes would be read as opcodes without their header. If the second
    // fails, both sizes are on the list.
    for (const Case& c : {Case{"header", 0, {6}}, Case{"payload", 1, {6, 3}}}) {
        CountingWriter writer;
        writer.failAfter = c.failAfter;
        EXPECT_EQ(writer.PutItem(TaggedItem::Text(1, "abc", 3)), 0) << c.name;
        EXPECT_EQ(writer.writes, c.writes) << c.name;
    }
    // Each of these calls makes a single write, so failing the first write fails the whole call
    // and the repeated call meets a working writer.
    const std::vector<std::function<int(CItemStreamWriter&)>> calls = {
        [](CItemStreamWriter& w) { return w.PutItem(TaggedItem::Int(1, 2)); },
        [](CItemStreamWriter& w) { return w.PutItem(TaggedItem::DateTime(1, 2, 3)); },
        [](CItemStreamWriter& w) { return w.BeginGroup(1); },
        [](CItemStreamWriter& w) { return w.EndGroup(); },
        [](CItemStreamWriter& w) { return w.PutMark(1, 2, 3); },
        [](CItemStreamWriter& w) { return w.PutStamp(4); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        CountingWriter writer;
        writer.failAfter = 0;
        EXPECT_EQ(calls[i](writer), 0) << i;
        EXPECT_EQ(calls[i](writer), 1) << i;  // no state kept: the next write goes through
    }
}

// A mixed stream: records of every item type, long and empty texts, groups,
// marks and short stamps.
std::vector<std::string> WriteMixed(CItemStreamWriter& writer, int records) {
    std::vector<std::string> expected;
    // The fixed seed makes two runs with the same record count build the same items. The round
    // trip test relies on this when it compares the lists from two writers.
    std::mt19937 random(7);
    for (int r = 0; r < records; ++r) {
        const int kind = 1 + r % 6;
        writer.BeginGroup(kind);
        expected.push_back("begin " + std::to_string(kind));
        writer.PutStamp(1000 + r);
        expected.push_back("stamp 10045/0 " + std::to_string(1000 + r));
        for (int f = 0; f < 6; ++f) {
            // Every third field is positional and takes its index as tag. In record 0 these are
            // fields 0 and 3, while field 1 gets flag 0 and tag 17.
            const int flag = (r + f) % 3 == 0 ? 1 : 0;
            const int tag = flag ? f : 10 + f * 7;
            TaggedItem item{};
            // The item is built from this string's data, so the string lives outside the switch
            // and is still there when PutItem and Describe read the item.
            std::string text;
            switch (static_cast<int>(random() % 4)) {
                case 0: {
                    // Lengths from 0 to 299 fall on both sides of the change of form at 256. A
                    // text drawn in every fiftieth record is 70000 bytes long, more than the
                    // largest piece of 4096, so it must be collected over many calls.
                    const size_t length = r % 50 == 0 ? 70000 : random() % 300;
                    for (size_t i = 0; i < length; ++i) text += static_cast<char>(random());
                    item = TaggedItem::Text(tag, text.data(), static_cast<int32_t>(text.size()), flag);
                    break;
                }
                case 1: item = TaggedItem::Int(tag, static_cast<int32_t>(random()), flag); break;
                case 2: item = TaggedItem::Stamp(tag, static_cast<int32_t>(random()), flag); break;
                default:
                    // These are plain numbers from 19000101 to 21000100 and need not be real
                    // calendar dates. Odd records use -1 as the time, even ones a value from 0 to
                    // 86399.
                    item = TaggedItem::DateTime(tag, 19000101 + static_cast<int32_t>(random() % 2000000),
                                                r % 2 ? -1 : static_cast<int32_t>(random() % 86400), flag);
                    break;
            }
            writer.PutItem(item);
            expected.push_back(exchange_test::Describe(item));
        }
        if (r % 7 == 0) {
            // The code is reduced to what one byte can hold, so record 259 writes 3, and the
            // expected line is reduced in the same way. Both numbers stay at 0 or above, as the
            // decoder demands.
            writer.PutMark(r % 256, r, 2 * r);
            expected.push_back("mark " + std::to_string(r % 256) + " " + std::to_string(r) + " " +
                               std::to_string(2 * r));
        }
        writer.EndGroup();
        expected.push_back("end");
    }
    return expected;
}

TEST(ItemStream, RoundTripsHoweverTheBytesAreCut) {
    CountingWriter writer;
    const std::vector<std::string> expected = WriteMixed(writer, 300);
    const std::string bytes = writer.Text();
    // Apart from the whole stream, the sizes cut inside headers (1 and 3) and inside long texts
    // (64 and 4096).
    for (size_t piece : {bytes.size(), size_t{1}, size_t{3}, size_t{64}, size_t{4096}}) {
        RecordingSink sink;
        CItemStreamDecoder decoder(&sink);
        EXPECT_EQ(FeedInPieces(decoder, bytes, piece), bytes.size()) << piece;
        EXPECT_EQ(sink.lines, expected) << piece;
        EXPECT_TRUE(decoder.IsIdle());
    }
    // The writer's own calls, each straight into a decoder, as a direct feed does.
    struct DirectFeed : CItemStreamWriter {
        explicit DirectFeed(CItemSink* sink) : decoder(sink) {}
        // Loops because Decode may take less than it is offered. An answer of 0 or less has to end
        // the loop, which would otherwise spin without progress, and it is passed on as a failed
        // write. A text's header and payload arrive here as separate calls.
        int WriteBytes(const void* bytes, int count) override {
            const char* at = static_cast<const char*>(bytes);
            while (count > 0) {
                const int used = decoder.Decode(at, count);
                if (used <= 0) return 0;
                at += used;
                count -= used;
            }
            return 1;
        }
        CItemStreamDecoder decoder;
    };
    RecordingSink sink;
    DirectFeed feed(&sink);
    // Equal lists show that the second writer was given the same items, so the lines in the sink
    // can be held against the first list.
    EXPECT_EQ(WriteMixed(feed, 300), expected);
    EXPECT_EQ(sink.lines, expected);
}

struct Refusal {
    const char* name;
    std::string refuse;  // prefix of the refused line
    int stop;            // the stop flag
    bool stops;          // whether the refusal stops the decoder
};

TEST(ItemStreamDecoder, RefusalAndStopTable) {
    // A stream with one of each delivery, then an int that shows whether the
    // decoder went on.
    const std::string bytes = Bytes({9, 2}) + Bytes({5, 1, 0, 0, 0, 1}) + "t" + Bytes({6, 2, 0, 0, 0, 1, 0, 0, 0}) +
                              "u" + Bytes({7, 3, 0, 0, 0, 4, 0, 0, 0}) + Bytes({8, 4, 0, 0, 0, 5, 0, 0, 0}) +
                              Bytes({12, 6, 0, 0, 0}) + Bytes({14, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0}) +
                              Bytes({15, 1, 2, 0, 0, 0, 3, 0, 0, 0}) + Bytes({10}) +
                              Bytes({7, 99, 0, 0, 0, 0, 0, 0, 0});
    const Lines all = {"begin 2",         "text 1/0 't'", "text 2/0 'u'", "int 3/0 4", "stamp 4/0 5",
                       "stamp 10045/0 6", "date 7/0 8 9", "mark 1 2 3",   "end",       "int 99/0 0"};
    // Texts and group ends stop the decoder whatever the flag says. Ints, stamps and datetimes
    // stop it only when the flag is set, and the start of a group or a mark does not stop it even
    // then.
    const Refusal cases[] = {
        {"text", "text 1", 0, true},
        {"text, flag set", "text 2", 1, true},
        {"int", "int 3", 0, false},
        {"int, flag set", "int 3", 1, true},
        {"stamp", "stamp 4", 0, false},
        {"stamp, flag set", "stamp 4", 1, true},
        {"short stamp", "stamp 10045", 0, false},
        {"short stamp, flag set", "stamp 10045", 1, true},
        {"datetime", "date", 0, false},
        {"datetime, flag set", "date", 1, true},
        {"end group", "end", 0, true},
        {"begin group, flag set", "begin", 1, false},
        {"mark, flag set", "mark", 1, false},
    };
    for (const Refusal& c : cases) {
        RecordingSink sink;
        sink.refusePrefix = c.refuse;
        // Only the first matching line is refused, so the rest of the stream can run through after
        // resuming.
        sink.refuseTimes = 1;
        CItemStreamDecoder decoder(&sink);
        EXPECT_EQ(decoder.SetStopOnRefusal(c.stop), c.stop);
        // The call that delivers a refused item still answers its bytes, and the next call answers
        // 0 and ends the feed. For a refused "int 3" with the flag set, used is 2 + 7 + 10 + 9 =
        // 28.
        const size_t used = FeedInPieces(decoder, bytes, bytes.size());
        if (!c.stops) {
            EXPECT_EQ(used, bytes.size()) << c.name;
            EXPECT_EQ(sink.lines, all) << c.name;
            continue;
        }
        // Stopped right after the refused item: that call still counted its bytes.
        ASSERT_FALSE(sink.lines.empty());
        // The sink records a line even when it refuses it, so the refused item must be the last
        // one there.
        EXPECT_EQ(sink.lines.back().compare(0, c.refuse.size(), c.refuse), 0) << c.name;
        EXPECT_EQ(decoder.GetState(), CItemStreamDecoder::STATE_STOPPED) << c.name;
        EXPECT_EQ(decoder.Decode(bytes.data() + used, static_cast<int>(bytes.size() - used)), 0) << c.name;
        EXPECT_FALSE(decoder.IsIdle());
        // Resuming goes on with the byte after the refused item.
        decoder.SetStopOnRefusal(c.stop);
        EXPECT_TRUE(decoder.IsIdle()) << c.name;
        EXPECT_EQ(FeedInPieces(decoder, bytes.substr(used), 1), bytes.size() - used) << c.name;
        // The list holds each item once: the refused one is neither delivered again nor dropped.
        EXPECT_EQ(sink.lines, all) << c.name;
    }
}

TEST(ItemStreamDecoder, ARefusedTextFromThePayloadBufferStopsToo) {
    RecordingSink sink;
    sink.refusePrefix = "text";
    sink.refuseTimes = 1;
    CItemStreamDecoder decoder(&sink);
    // Fed byte by byte, the text is put together inside the decoder instead of being delivered
    // from the input, and this path must obey the same stop rule. Six header bytes and four of
    // text make the 10 consumed, leaving the group end unread.
    const std::string bytes = Bytes({5, 1, 0, 0, 0, 4}) + "abcd" + Bytes({10});
    EXPECT_EQ(FeedInPieces(decoder, bytes, 1), 10u);
    EXPECT_EQ(decoder.GetState(), CItemStreamDecoder::STATE_STOPPED);
    EXPECT_EQ(sink.lines, (Lines{"text 1/0 'abcd'"}));
}

TEST(ItemStreamDecoder, DamagedBytesFailForGood) {
    struct Damage {
        const char* name;
        std::string bytes;
        Lines before;  // what came before the damage
    };
    // Opcodes run from 1 to 15, and lengths and mark numbers must not be negative. Items ahead of
    // the damage are delivered as usual and not taken back, as the "end" before opcode 16 shows.
    const Damage cases[] = {
        {"opcode 0", Bytes({0}), {}},
        {"opcode 16", Bytes({10, 16}), {"end"}},
        {"opcode 0x80", Bytes({0x80, 10}), {}},
        {"opcode 0xFF", Bytes({0xFF}), {}},
        {"negative text length", Bytes({6, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), {}},
        {"negative mark a", Bytes({9, 1, 15, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), {"begin 1"}},
        {"negative mark b", Bytes({15, 1, 0, 0, 0, 0, 0, 0, 0, 0x80, 10}), {}},
    };
    for (const Damage& c : cases) {
        for (size_t piece : {c.bytes.size(), size_t{1}}) {
            RecordingSink sink;
            CItemStreamDecoder decoder(&sink);
            std::vector<int> answers;
            FeedInPieces(decoder, c.bytes, piece, &answers);
            // The call that meets the damage answers 0 itself, unlike a refusal, where the call
            // still counts the item's bytes.
            EXPECT_EQ(answers.back(), 0) << c.name << " by " << piece;
            EXPECT_EQ(decoder.GetState(), CItemStreamDecoder::STATE_FAILED) << c.name;
            EXPECT_EQ(sink.lines, c.before) << c.name;
            // In a working decoder this byte would deliver "end", so an unchanged list proves that
            // it was not decoded.
            EXPECT_EQ(decoder.Decode(Bytes({10}).data(), 1), 0) << c.name;
            decoder.SetStopOnRefusal(1);  // does not revive a failed decoder
            EXPECT_EQ(decoder.Decode(Bytes({10}).data(), 1), 0) << c.name;
            EXPECT_EQ(sink.lines, c.before) << c.name;
        }
    }
}

TEST(ItemStreamDecoder, AStreamEndingInsideAnItemDeliversNothingOfIt) {
    struct Cut {
        std::string bytes;
        int state;
    };
    // The first two stop inside a header, with 3 of 9 and 10 of 13 bytes present. The others have
    // a full header and 3 bytes of a text declared as 9 and as 65536 bytes long.
    const Cut cases[] = {
        {Bytes({7, 1, 0}), CItemStreamDecoder::STATE_HEADER},
        {Bytes({13, 1, 0, 0, 0, 1, 0, 0, 0, 1}), CItemStreamDecoder::STATE_HEADER},
        {Bytes({5, 1, 0, 0, 0, 9}) + "abc", CItemStreamDecoder::STATE_PAYLOAD},
        {Bytes({6, 1, 0, 0, 0, 0, 0, 1, 0}) + "abc", CItemStreamDecoder::STATE_PAYLOAD},
    };
    for (const Cut& c : cases) {
        RecordingSink sink;
        CItemStreamDecoder decoder(&sink);
        // All bytes are taken without complaint, so a caller learns that the stream was cut short
        // only by looking at the state afterwards.
        EXPECT_EQ(FeedInPieces(decoder, c.bytes, 2), c.bytes.size());
        EXPECT_EQ(decoder.GetState(), c.state);
        EXPECT_TRUE(sink.lines.empty());
    }
}

TEST(ItemStreamDecoder, ADeclaredLengthBeyondWhatCanFollowFails) {
    const std::string huge = Bytes({6, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});  // 2 GiB - 1
    struct Case {
        const char* name;
        std::string bytes;
        int64_t left;  // SetBytesLeft before the feed; -1 unknown
        int state;
    };
    // With the length unknown, a fixed cap applies: 0x10000000 bytes are accepted and one more is
    // refused. With a known length, the text must fit into what remains after the header. Of 12
    // bytes the header uses 9 and leaves 3, too few for a text of 4, while 13 leave just enough.
    const Case cases[] = {
        {"2 GiB, length unknown", huge, -1, CItemStreamDecoder::STATE_FAILED},
        {"over the cap, length unknown", Bytes({6, 1, 0, 0, 0, 1, 0, 0, 0x10}), -1, CItemStreamDecoder::STATE_FAILED},
        {"up to the cap, length unknown", Bytes({6, 1, 0, 0, 0, 0, 0, 0, 0x10}), -1, CItemStreamDecoder::STATE_PAYLOAD},
        {"2 GiB in a short file", huge + "abc", 12, CItemStreamDecoder::STATE_FAILED},
        {"one more than the file holds", Bytes({6, 1, 0, 0, 0, 4, 0, 0, 0}) + "abc", 12,
         CItemStreamDecoder::STATE_FAILED},
        {"exactly what the file holds", Bytes({6, 1, 0, 0, 0, 4, 0, 0, 0}) + "abc", 13,
         CItemStreamDecoder::STATE_PAYLOAD},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        CItemStreamDecoder decoder(&sink);
        // Has to come before the first byte is fed, because the count includes the header.
        decoder.SetBytesLeft(c.left);
        FeedInPieces(decoder, c.bytes, 9);  // the header alone first
        EXPECT_EQ(decoder.GetState(), c.state) << c.name;
        EXPECT_TRUE(sink.lines.empty()) << c.name;
    }
    // A known length counts down as bytes are consumed, over several items.
    RecordingSink sink;
    CItemStreamDecoder decoder(&sink);
    const std::string bytes = Bytes({10, 10}) + Bytes({5, 1, 0, 0, 0, 3}) + "abc";
    // The 11 bytes shrink to 9 after the two group ends and to 3 after the text header, which just
    // fits the declared length. Counting some byte twice would make this text fail.
    decoder.SetBytesLeft(static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(FeedInPieces(decoder, bytes, 1), bytes.size());
    EXPECT_EQ(sink.lines, (Lines{"end", "end", "text 1/0 'abc'"}));
}

TEST(ItemStreamDecoder, ALongTextArrivingInSmallPiecesIsCollected) {
    std::string text(1 << 20, '\0');
    // The shifted term changes every 512 bytes, so the pattern repeats only after 131072 bytes and
    // a lost, doubled or misplaced piece shows up in the comparison.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 31 + (i >> 9));
    CountingWriter writer;
    writer.PutItem(TaggedItem::Text(5, text.data(), static_cast<int32_t>(text.size())));
    struct Keep : CNullItemSink {
        int OnItem(const TaggedItem& item) override {
            // Copies by length, since the text contains zero bytes, and during the call, since the
            // collected text belongs to the decoder.
            got.assign(item.text, static_cast<size_t>(item.length));
            return 1;
        }
        std::string got;
    } keep;
    CItemStreamDecoder decoder(&keep);
    EXPECT_EQ(FeedInPieces(decoder, writer.Text(), 4000), writer.Text().size());
    EXPECT_EQ(keep.got, text);
}

}  // namespace
