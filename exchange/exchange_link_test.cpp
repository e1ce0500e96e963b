// The exchange link on databases of the real driver: records of one database
// through memory, a file or straight into another database; the definitions
// only; the decoder and batch modes; the link's state across Close.
#include "exchange/exchange_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchange/record_writers.h"
#include "sync_test_support.h"

namespace {

using Lines = std::vector<std::string>;

std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<BYTE> Memory(const CExchangeLink& link) {
    std::vector<BYTE> bytes(static_cast<size_t>(link.GetMemorySize()));
    if (!bytes.empty()) {
        EXPECT_EQ(link.ReadMemory(bytes.data(), static_cast<int>(bytes.size())), link.GetMemorySize());
    }
    return bytes;
}

// The bytes a stream writer makes of the items.
std::vector<BYTE> Encoded(const std::vector<TaggedItem>& items) {
    CItemBufferWriter writer;
    for (const TaggedItem& item : items) (void)writer.OnItem(item);
    const CBedrockBuffer& buffer = writer.GetBuffer();
    return std::vector<BYTE>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

class ExchangeLinkTest : public sync_test::SyncRecordTest {
protected:
    // The companies of the contacts linked to the activity.
    static Lines Attendees(CDalDatabase& db, const CVaultId& activity) { return RelatedCompanies(db, activity, true); }
    CVaultId Activity(const char* regarding, const std::vector<CVaultId>& attendees) {
        CActivityRecord record(a.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetRegarding(regarding), 0);
        EXPECT_EQ(record.SetStart(strata_test::At(2026, 3, 1)), 0);
        for (const CVaultId& contact : attendees) {
            EXPECT_EQ(record.AddContact(contact), 1);
        }
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return Label(record.GetRecordIdValue(), regarding);
    }
    // A's sample: two contacts, a group, a note on the first contact and an
    // activity the first contact attends.
    void MakeSample() {
        ann = Contact("Ann Co");
        bob = Contact("Bob Co");
        friends = Group("Friends", {ann});
        note = Note("ann-note", ann);
        meeting = Activity("Meeting", {ann});
    }
    // Sends the sample through the link, records first by id.
    void SendSample(CExchangeLink& link) {
        for (const CVaultId* id : {&ann, &bob}) {
            ASSERT_EQ(link.AddRecordId(KIND_CONTACT, *id, 1), 1);
        }
        ASSERT_EQ(link.AddRecordId(KIND_GROUP, friends, 1), 1);
        ASSERT_EQ(link.AddRecordId(KIND_HISTORY, note, 1), 1);
        CActivityRecord activity(a.get());
        ASSERT_EQ(activity.Init(meeting.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(link.SendRecord(activity, 1), 1);
    }
    // What the sample looks like once it arrived.
    void ExpectSampleIn(CDalDatabase& db) {
        EXPECT_EQ(Texts(db, KIND_CONTACT, FLD_CONTACT_COMPANY), (Lines{"Ann Co", "Bob Co"}));
        EXPECT_EQ(Texts(db, KIND_GROUP, FLD_GROUP_NAME), Lines{"Friends"});
        EXPECT_EQ(HistoryTexts(db, HIST_NOTE), Lines{"ann-note"});
        EXPECT_EQ(Texts(db, KIND_ACTIVITY, FLD_ACTIVITY_REGARDING), Lines{"Meeting"});
        EXPECT_EQ(Attendees(db, meeting), Lines{"Ann Co"});
        CHistoryRecord history(&db);
        ASSERT_EQ(history.Init(note.GetText(), nullptr, nullptr), 0);
        EXPECT_EQ(history.GetField29(), ann);
    }

    CVaultId ann, bob, friends, note, meeting;
};

// Each road from A ends with the same records in a fresh database: the
// stream in memory poured into a link that applies it, the stream in a file
// applied from the file, and the records applied straight from A's link.
TEST_F(ExchangeLinkTest, RecordsArriveThroughMemoryAFileAndStraightIntoAnotherDatabase) {
    MakeSample();
    enum Road { VIA_MEMORY, VIA_FILE, DIRECT };
    struct Case {
        Road road;
        const char* target;
    };
    sync_test::SyncHost hostT;
    for (const Case& c : {Case{VIA_MEMORY, "memory.dbf"}, Case{VIA_FILE, "file.dbf"}, Case{DIRECT, "direct.dbf"}}) {
        SCOPED_TRACE(c.target);
        std::unique_ptr<CDalDatabase> target = Make(c.target, hostT);
        const std::string path = File(std::string(c.target) + ".link");
        if (c.road == DIRECT) {
            CExchangeLink link(a.get());
            ASSERT_EQ(link.SetApply(target.get(), 0), 1);
            ASSERT_EQ(link.GetMode(), LINK_MODE_APPLY);
            ASSERT_NE(link.GetSession(), nullptr);
            ASSERT_EQ(link.LoadOwnDefinitions(), 1);
            SendSample(link);
            EXPECT_EQ(link.GetSession()->GetReceivedCount(KIND_CONTACT), 2);
            ASSERT_EQ(link.Close(1), 1);
            EXPECT_EQ(link.GetSession(), nullptr);
        } else {
            std::vector<BYTE> bytes;
            {
                CExchangeLink link(a.get());
                if (c.road == VIA_FILE) {
                    ASSERT_EQ(link.SetFile(path.c_str()), 1);
                }
                SendSample(link);
                EXPECT_EQ(link.AreDefinitionsSent(), 1);
                if (c.road == VIA_MEMORY) bytes = Memory(link);
                ASSERT_EQ(link.Close(1), 1);
                EXPECT_EQ(link.GetMode(), LINK_MODE_MEMORY);
                // The file stays when the link lets go of it.
                if (c.road == VIA_FILE) bytes = ReadAll(path);
            }
            ASSERT_FALSE(bytes.empty());
            // The stream starts with the contact and group definitions.
            CItemBufferWriter head;
            ASSERT_EQ(WriteKindDefinition(&head, *a, KIND_CONTACT), 1);
            ASSERT_EQ(WriteKindDefinition(&head, *a, KIND_GROUP), 1);
            (void)head.OnItem(TaggedItem::Int(TAG_DEFS_END, 0));
            const CBedrockBuffer& want = head.GetBuffer();
            ASSERT_GE(bytes.size(), want.GetLength());
            EXPECT_EQ(std::memcmp(bytes.data(), want.GetData(), want.GetLength()), 0);

            CExchangeLink apply(nullptr);
            ASSERT_EQ(apply.SetApply(target.get(), 0), 1);
            if (c.road == VIA_MEMORY)
                ASSERT_EQ(apply.WriteBytes(bytes.data(), static_cast<int>(bytes.size())), 1);
            else
                ASSERT_EQ(apply.WriteFile(path.c_str()), 1);
            EXPECT_EQ(apply.AreDefinitionsRead(), 1);
            EXPECT_EQ(apply.GetSession()->GetReceivedCount(KIND_GROUP), 1);
            ASSERT_EQ(apply.Close(1), 1);
        }
        ExpectSampleIn(*target);
        ASSERT_EQ(target->Close(), 0);
    }
}

// Bytes poured in one at a time reach the same records: the decoders keep
// what a call leaves unfinished.
TEST_F(ExchangeLinkTest, AStreamPouredByteByByteAppliesAsWhole) {
    MakeSample();
    CExchangeLink link(a.get());
    SendSample(link);
    const std::vector<BYTE> bytes = Memory(link);
    CExchangeLink apply(nullptr);
    ASSERT_EQ(apply.SetApply(b.get(), 0), 1);
    for (BYTE byte : bytes) {
        ASSERT_EQ(apply.WriteBytes(&byte, 1), 1);
    }
    ASSERT_EQ(apply.Close(1), 1);
    ExpectSampleIn(*b);
}

// Definitions only: the whole stream is taken, the definitions are read and
// nothing after them reaches any database.
TEST_F(ExchangeLinkTest, DefinitionsOnlyReadsTheDefinitionsAndDropsTheRecords) {
    MakeSample();
    CExchangeLink link(a.get());
    SendSample(link);
    const std::vector<BYTE> bytes = Memory(link);

    CExchangeLink defs(nullptr);
    ASSERT_EQ(defs.SetDefinitionsOnly(0), 1);
    ASSERT_EQ(defs.WriteBytes(bytes.data(), static_cast<int>(bytes.size())), 1);
    EXPECT_EQ(defs.AreDefinitionsRead(), 1);
    EXPECT_EQ(defs.GetSession(), nullptr);
    const CReceivedDefinitionList& read = defs.GetDefinitions();
    EXPECT_TRUE(read.IsComplete());
    for (int kind : {KIND_CONTACT, KIND_GROUP}) {
        CVaultFieldList got;
        CVaultFieldList want;
        ASSERT_EQ(read.GetFieldIds(kind, got), 1);
        ASSERT_EQ(GetExchangeFieldIds(*a->GetTableDef(kind), want), 0);
        EXPECT_EQ(got.GetSize(), want.GetSize()) << kind;
    }
    const CFieldDesc* company = read.GetFieldDesc(KIND_CONTACT, FLD_CONTACT_COMPANY);
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->name, a->GetTableDef(KIND_CONTACT)->GetFieldName(FLD_CONTACT_COMPANY));
    // More bytes after the definitions are taken and dropped.
    ASSERT_EQ(defs.WriteBytes(bytes.data(), static_cast<int>(bytes.size())), 1);
    EXPECT_EQ(Texts(*b, KIND_CONTACT, FLD_CONTACT_COMPANY), Lines{});

    // The next target reads its definitions afresh: a part of them is not
    // all of them.
    ASSERT_EQ(defs.Close(1), 1);
    ASSERT_EQ(defs.SetDefinitionsOnly(0), 1);
    ASSERT_EQ(defs.WriteBytes(bytes.data(), 40), 1);
    EXPECT_EQ(defs.AreDefinitionsRead(), 0);
    EXPECT_FALSE(defs.GetDefinitions().IsComplete());
    // Applying to no database reads the definitions and drops the records.
    CExchangeLink nowhere(nullptr);
    ASSERT_EQ(nowhere.SetApply(nullptr, 0), 1);
    ASSERT_EQ(nowhere.WriteBytes(bytes.data(), static_cast<int>(bytes.size())), 1);
    EXPECT_EQ(nowhere.AreDefinitionsRead(), 1);
    EXPECT_EQ(nowhere.GetSession(), nullptr);

    // The database's own definitions: every table's, read at once.
    CExchangeLink own(a.get());
    ASSERT_EQ(own.LoadOwnDefinitions(), 1);
    EXPECT_EQ(own.AreDefinitionsRead(), 1);
    EXPECT_NE(own.GetDefinitions().GetFieldDesc(KIND_GROUP, FLD_GROUP_NAME), nullptr);
    // Without a database nothing is read.
    CExchangeLink none(nullptr);
    ASSERT_EQ(none.LoadOwnDefinitions(), 1);
    EXPECT_EQ(none.AreDefinitionsRead(), 0);
}

// A link without a database writes no definitions: memory, a file and a
// decoder get exactly the items sent.
TEST_F(ExchangeLinkTest, WithoutADatabaseNoModeWritesDefinitions) {
    const std::vector<TaggedItem> items = {TaggedItem::Int(25, 7), TaggedItem::Text(26, "abc", 3)};
    const std::vector<BYTE> want = Encoded(items);
    struct Case {
        int mode;
    };
    for (const Case& c : {Case{LINK_MODE_MEMORY}, Case{LINK_MODE_FILE}, Case{LINK_MODE_DECODE}}) {
        SCOPED_TRACE(c.mode);
        CExchangeLink link(nullptr);
        sync_test::LineSink sink;
        const std::string path = File("plain" + std::to_string(c.mode));
        if (c.mode == LINK_MODE_FILE) {
            ASSERT_EQ(link.SetFile(path.c_str()), 1);
        }
        if (c.mode == LINK_MODE_DECODE) {
            ASSERT_EQ(link.SetDecoder(&sink), 1);
        }
        ASSERT_EQ(link.GetMode(), c.mode);
        for (const TaggedItem& item : items) {
            ASSERT_EQ(link.OnItem(item), 1);
        }
        EXPECT_EQ(link.AreDefinitionsSent(), 0);
        if (c.mode == LINK_MODE_MEMORY) {
            EXPECT_EQ(Memory(link), want);
        }
        if (c.mode == LINK_MODE_DECODE) {
            EXPECT_EQ(sink.lines, (Lines{"25 7", "26 'abc'"}));
        }
        ASSERT_EQ(link.Close(1), 1);
        if (c.mode == LINK_MODE_FILE) {
            EXPECT_EQ(ReadAll(path), want);
        }
    }
}

// The decoder mode hands A's definitions and records to the host's sink; a
// sink that refuses a text item, and bytes no stream holds, make WriteBytes
// answer 0 while the link stays in its mode.
TEST_F(ExchangeLinkTest, TheDecoderModeFeedsTheHostsSinkAndAnswersZeroWhenItStops) {
    const CVaultId ann = Contact("Ann Co");
    struct Refusing : sync_test::LineSink {
        int OnItem(const TaggedItem& item) override {
            LineSink::OnItem(item);
            return item.type == ITEM_TEXT && item.tag == FLD_CONTACT_COMPANY ? 0 : 1;
        }
    };
    {
        sync_test::LineSink sink(&labels);
        CExchangeLink link(a.get());
        ASSERT_EQ(link.SetDecoder(&sink), 1);
        CContactRecord record(a.get());
        ASSERT_EQ(record.Init(ann.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(link.SendRecord(record, 1), 1);
        const std::string defsEnd = std::to_string(TAG_DEFS_END) + " 0";
        auto end = std::find(sink.lines.begin(), sink.lines.end(), defsEnd);
        ASSERT_NE(end, sink.lines.end());
        EXPECT_GT(std::count(sink.lines.begin(), end, "[9"), 0);
        EXPECT_NE(std::find(end, sink.lines.end(), std::to_string(FLD_CONTACT_COMPANY) + " 'Ann Co'"),
                  sink.lines.end());
    }
    {
        Refusing sink;
        CExchangeLink link(nullptr);
        ASSERT_EQ(link.SetDecoder(&sink), 1);
        const std::vector<BYTE> bytes =
            Encoded({TaggedItem::Text(FLD_CONTACT_COMPANY, "x", 1), TaggedItem::Int(25, 1)});
        EXPECT_EQ(link.WriteBytes(bytes.data(), static_cast<int>(bytes.size())), 0);
        EXPECT_EQ(link.GetMode(), LINK_MODE_DECODE);
        EXPECT_EQ(sink.lines, Lines{std::to_string(FLD_CONTACT_COMPANY) + " 'x'"});
    }
    {
        sync_test::LineSink sink;
        CExchangeLink link(nullptr);
        ASSERT_EQ(link.SetDecoder(&sink), 1);
        const BYTE bad[] = {0x7f, 1, 2, 3};
        EXPECT_EQ(link.WriteBytes(bad, sizeof bad), 0);
        EXPECT_TRUE(sink.lines.empty());
    }
}

// The batcher hands each record group of a known table code to its target
// with the kind; the list is the target's to empty.
TEST_F(ExchangeLinkTest, TheBatcherHandsEachRecordToItsTarget) {
    struct Target : CBatchTarget {
        int OnRecord(CItemList& items, int kind) override {
            calls.push_back(std::to_string(kind) + ":" + std::to_string(items.GetCount()));
            if (clear) items.Clear();
            return 1;
        }
        int clear = 0;
        Lines calls;
    };
    CItemBufferWriter writer;
    for (int code : {int{XTABLE_CONTACT}, 99, int{XTABLE_GROUP}, int{XTABLE_ACTIVITY}}) {
        (void)writer.BeginGroup(code);
        (void)writer.OnItem(TaggedItem::Int(25, code));
        (void)writer.OnItem(TaggedItem::Text(26, "t", 1));
        (void)writer.EndGroup();
        (void)writer.OnItem(TaggedItem::Int(27, 0));  // outside: not kept
    }
    const CBedrockBuffer& bytes = writer.GetBuffer();
    struct Case {
        int clear;
        Lines calls;
    };
    const Case cases[] = {
        {0, {"1:2", "16:6", "2:8"}},  // the group of code 99 is gathered but not handed over
        {1, {"1:2", "16:4", "2:2"}},
    };
    for (const Case& c : cases) {
        Target target;
        target.clear = c.clear;
        CExchangeLink link(a.get());
        ASSERT_EQ(link.SetBatcher(&target), 1);
        ASSERT_EQ(link.WriteBytes(bytes.GetData(), static_cast<int>(bytes.GetLength())), 1);
        EXPECT_EQ(link.AreDefinitionsSent(), 0);  // the batch mode writes none
        EXPECT_EQ(target.calls, c.calls) << c.clear;
    }
}

// Two activities of one contact: the contact goes once, with the first, and
// its link follows each activity.
TEST_F(ExchangeLinkTest, AContactOfTwoActivitiesIsWrittenOnceAndLinkedAfterEach) {
    const CVaultId carol = Contact("Carol Co");
    const CVaultId first = Activity("First", {carol});
    const CVaultId second = Activity("Second", {carol});
    CExchangeLink link(a.get());
    for (const CVaultId* id : {&first, &second}) {
        ASSERT_EQ(link.AddRecordId(KIND_ACTIVITY, *id, 1), 1);
    }
    const std::vector<BYTE> bytes = Memory(link);
    const Lines lines = sync_test::DecodeLines(bytes.data(), bytes.size(), &labels);
    // The groups, the contact's company, the activities' subjects and the links.
    Lines shape;
    bool afterDefs = false;
    std::string open;
    for (const std::string& line : lines) {
        if (line == std::to_string(TAG_DEFS_END) + " 0") afterDefs = true;
        if (!afterDefs) continue;
        if (line[0] == '[') open = line;
        const std::string tag = line.substr(0, line.find(' '));
        const bool wanted = line[0] == '[' || tag == std::to_string(TAG_LINK_CONTACT_ID) ||
                            (open == "[12" && tag == std::to_string(FLD_CONTACT_COMPANY)) ||
                            (open == "[6" && tag == std::to_string(FLD_ACTIVITY_REGARDING));
        if (wanted) shape.push_back(line);
    }
    const std::string link10037 = std::to_string(TAG_LINK_CONTACT_ID) + " Carol Co";
    const std::string company = std::to_string(FLD_CONTACT_COMPANY) + " 'Carol Co'";
    const std::string regarding = std::to_string(FLD_ACTIVITY_REGARDING) + " ";
    EXPECT_EQ(shape,
              (Lines{"[12", company, "[6", regarding + "'First'", link10037, "[6", regarding + "'Second'", link10037}));
    // The linked contact's group starts with its id.
    const auto group = std::find(lines.begin(), lines.end(), "[12");
    ASSERT_NE(group, lines.end());
    ASSERT_NE(group + 1, lines.end());
    EXPECT_EQ(*(group + 1), std::to_string(FLD_UNIQUE_ID) + " Carol Co");
}

// Flag 0 only notes ids (kept until the state is reset); without a database
// nothing is sent.
TEST_F(ExchangeLinkTest, NotedIdsStayUntilTheStateIsResetAndNothingIsSentWithoutADatabase) {
    const CVaultId ann = Contact("Ann Co");
    CExchangeLink link(a.get());
    CContactRecord record(a.get());
    ASSERT_EQ(record.Init(ann.GetText(), nullptr, nullptr), 0);
    ASSERT_EQ(link.SendRecord(record, 0), 1);
    CVaultIdArray more;
    more.Add(CVaultId(1));
    more.Add(CVaultId(1));
    ASSERT_EQ(link.AddRecordIds(KIND_GROUP, more, 0), 1);
    ASSERT_EQ(link.AddRecordId(KIND_EMAIL, ann, 0), 1);
    EXPECT_EQ(link.AddRecordId(3, ann, 0), 0);
    EXPECT_EQ(link.GetRecordIds(KIND_CONTACT)->GetSize(), 1);
    EXPECT_EQ(link.GetRecordIds(KIND_GROUP)->GetSize(), 2);
    EXPECT_EQ(link.GetRecordIds(KIND_EMAIL)->GetSize(), 1);
    EXPECT_EQ(link.GetMemorySize(), 0);  // noting writes nothing
    // An id of no record sends nothing; many ids with flag 1 send nothing either.
    EXPECT_EQ(link.AddRecordId(KIND_CONTACT, CVaultId(1), 1), 0);
    EXPECT_EQ(link.AddRecordIds(KIND_CONTACT, more, 1), 1);
    EXPECT_EQ(link.GetMemorySize(), 0);
    link.ResetState();
    for (int kind : {KIND_CONTACT, KIND_HISTORY, KIND_EMAIL, KIND_GROUP, KIND_ACTIVITY})
        EXPECT_EQ(link.GetRecordIds(kind)->GetSize(), 0) << kind;

    CExchangeLink none(nullptr);
    EXPECT_EQ(none.SendRecord(record, 1), 0);
    EXPECT_EQ(none.SendRecord(record, 0), 0);
    EXPECT_EQ(none.AddRecordId(KIND_CONTACT, ann, 1), 0);
    EXPECT_EQ(none.AddRecordIds(KIND_CONTACT, more, 1), 0);
    EXPECT_EQ(none.GetMemorySize(), 0);
}

// Close: in memory mode nothing changes; elsewhere 1 goes back to memory
// with the memory kept and the definitions to be written again, 0 empties
// everything and drops what comes after. A file that cannot be made leaves
// the link discarding.
TEST_F(ExchangeLinkTest, CloseKeepsOrResetsTheStateAsAsked) {
    const CVaultId ann = Contact("Ann Co");
    CExchangeLink link(a.get());
    ASSERT_EQ(link.OnItem(TaggedItem::Int(25, 1)), 1);
    const int withDefinitions = link.GetMemorySize();
    ASSERT_GT(withDefinitions, 9);
    ASSERT_EQ(link.AddRecordId(KIND_CONTACT, ann, 0), 1);
    ASSERT_EQ(link.Close(1), 1);
    EXPECT_EQ(link.GetMemorySize(), withDefinitions);
    EXPECT_EQ(link.AreDefinitionsSent(), 1);

    ASSERT_EQ(link.SetDecoder(nullptr), 1);
    EXPECT_EQ(link.AreDefinitionsSent(), 0);
    ASSERT_EQ(link.OnItem(TaggedItem::Int(25, 1)), 1);  // into no sink
    EXPECT_EQ(link.AreDefinitionsSent(), 1);
    ASSERT_EQ(link.Close(1), 1);
    EXPECT_EQ(link.GetMemorySize(), withDefinitions);
    EXPECT_EQ(link.GetRecordIds(KIND_CONTACT)->GetSize(), 1);
    // Back in memory the definitions go again before the next bytes.
    ASSERT_EQ(link.OnItem(TaggedItem::Int(25, 1)), 1);
    EXPECT_EQ(link.GetMemorySize(), 2 * withDefinitions);

    ASSERT_EQ(link.SetDefinitionsOnly(0), 1);
    ASSERT_EQ(link.Close(0), 1);
    EXPECT_EQ(link.GetMode(), LINK_MODE_DISCARD);
    EXPECT_EQ(link.GetMemorySize(), 0);
    EXPECT_EQ(link.GetRecordIds(KIND_CONTACT)->GetSize(), 0);
    EXPECT_EQ(link.OnItem(TaggedItem::Int(25, 1)), 1);
    EXPECT_EQ(link.GetMemorySize(), 0);
    ASSERT_EQ(link.Close(1), 1);
    EXPECT_EQ(link.GetMode(), LINK_MODE_MEMORY);

    EXPECT_EQ(link.SetFile(File("missing/folder/out.link").c_str()), 0);
    EXPECT_EQ(link.GetMode(), LINK_MODE_DISCARD);
    EXPECT_EQ(link.WriteFile(File("missing/in.link").c_str()), 0);
}

// Reading memory copies at most the bytes there are, from the start each
// time; the rest of the destination is left alone.
TEST_F(ExchangeLinkTest, ReadingMemoryStopsAtTheEndOfTheBlock) {
    CExchangeLink link(nullptr);
    const std::vector<BYTE> want = Encoded({TaggedItem::Text(26, "0123456789", 10)});
    ASSERT_EQ(link.WriteBytes(want.data(), static_cast<int>(want.size())), 1);
    const int size = link.GetMemorySize();
    ASSERT_EQ(size, static_cast<int>(want.size()));
    struct Case {
        int asked, copied;
    };
    for (const Case& c : {Case{size + 100, size}, Case{size, size}, Case{3, 3}, Case{0, 0}, Case{-5, 0}}) {
        std::vector<BYTE> out(static_cast<size_t>(size + 100), 0xEE);
        EXPECT_EQ(link.ReadMemory(out.data(), c.asked), c.copied) << c.asked;
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + c.copied, out.begin())) << c.asked;
        EXPECT_TRUE(std::all_of(out.begin() + c.copied, out.end(), [](BYTE v) { return v == 0xEE; })) << c.asked;
    }
    EXPECT_EQ(link.ReadMemory(nullptr, 4), 0);
    CExchangeLink empty(nullptr);
    BYTE one = 0xEE;
    EXPECT_EQ(empty.ReadMemory(&one, 1), 0);
    EXPECT_EQ(one, 0xEE);
}

}  // namespace
