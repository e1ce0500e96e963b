#pragma once
// For the synchronisation tests: fresh databases of the real driver (the
// transaction log off, as a new database has it), ids handed out in a fixed
// order, and packets and item streams read back as lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_helpers.h"
#include "exchange/item_stream.h"
#include "exchange/progress_scope.h"
#include "exchange/sync_packet.h"
#include "exchange/sync_setup.h"
#include "exchange_db_test_support.h"
#include "strata/strata.h"
#include "strata_family_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"

namespace sync_test {

// Ids "T00000000001", "T00000000002", ... so that set walks repeat.
class CountingIds : public CVaultIdGenerator {
public:
    void NextId(char* out) override {
        char text[16];
        std::snprintf(text, sizeof text, "T%011d", ++next);
        std::memcpy(out, text, CVaultId::LENGTH);
    }
    int next = 0;
};

// Items as lines: "[9" opens a group of kind 9, "]" closes it, an item is
// "<tag> <value>" with texts in quotes (12-byte ids through the labels).
class LineSink : public CItemSink {
public:
    explicit LineSink(const std::map<std::string, std::string>* labels = nullptr) : m_pLabels(labels) {}
    int OnItem(const TaggedItem& item) override {
        std::string value;
        switch (item.type) {
            case ITEM_TEXT: value = Text(std::string(item.text ? item.text : "", item.text ? item.length : 0)); break;
            case ITEM_STAMP: value = "@" + std::to_string(static_cast<uint32_t>(item.value)); break;
            case ITEM_DATETIME: value = "d" + std::to_string(item.value); break;
            default: value = std::to_string(item.value); break;
        }
        lines.push_back(std::to_string(item.tag) + " " + value);
        flags.push_back(item.flag);
        return 1;
    }
    int BeginGroup(int kind) override {
        lines.push_back("[" + std::to_string(kind));
        return 1;
    }
    int EndGroup() override {
        lines.push_back("]");
        return 1;
    }
    int OnMark(int code, int a, int b) override {
        lines.push_back("mark " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b));
        return 1;
    }
    std::string Text(const std::string& bytes) const {
        if (m_pLabels && bytes.size() >= 12) {
            auto found = m_pLabels->find(bytes.substr(0, 12));
            if (found != m_pLabels->end()) return found->second + (bytes.size() > 12 ? "+" : "");
        }
        return "'" + bytes + "'";
    }
    std::vector<std::string> lines;
    std::vector<int> flags;  // each item's flag, in order

private:
    const std::map<std::string, std::string>* m_pLabels;
};

inline std::vector<std::string> DecodeLines(const BYTE* bytes, size_t count,
                                            const std::map<std::string, std::string>* labels = nullptr) {
    LineSink sink(labels);
    CItemStreamDecoder decoder(&sink);
    size_t at = 0;
    while (at < count) {
        const int used = decoder.Decode(bytes + at, static_cast<int>(count - at));
        if (used <= 0) break;
        at += static_cast<size_t>(used);
    }
    EXPECT_EQ(at, count) << "the stream decodes to its end; state " << decoder.GetState() << " byte "
                         << (at < count ? int{bytes[at]} : -1) << " after "
                         << (sink.lines.empty() ? "" : sink.lines.back());
    return sink.lines;
}

inline std::vector<BYTE> ReadFile(const std::string& path) {
    std::vector<BYTE> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<BYTE>(c));
    std::fclose(file);
    return bytes;
}

inline bool FileExists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

// A packet read back: its header and the lines of its data part (what
// follows TAG_DEFS_END and any drop-down lists), TAG_END included.
struct Packet {
    std::vector<BYTE> bytes;
    CSyncPacketHeader header;
    std::vector<std::string> all;   // every line of the item stream
    std::vector<std::string> data;  // the lines after TAG_DEFS_END
};

inline Packet ReadPacket(const std::string& path, const std::map<std::string, std::string>* labels = nullptr) {
    Packet packet;
    packet.bytes = ReadFile(path);
    EXPECT_TRUE(ParseSyncHeader(packet.bytes.data(), static_cast<int64_t>(packet.bytes.size()), packet.header));
    if (packet.bytes.size() < static_cast<size_t>(kSyncDataOffset)) return packet;
    packet.all = DecodeLines(packet.bytes.data() + kSyncDataOffset, packet.bytes.size() - kSyncDataOffset, labels);
    const std::string defsEnd = std::to_string(TAG_DEFS_END) + " 0";
    bool after = false;
    for (const std::string& line : packet.all) {
        if (after) packet.data.push_back(line);
        if (line == defsEnd) after = true;
    }
    return packet;
}

// A host that lets a test act at each progress step (the text shown then).
class SyncHost : public exchange_test::ProgressHost {
public:
    int StepProgress(int position, const char* text) override {
        if (onStep) onStep(text ? text : "");
        return ProgressHost::StepProgress(position, text);
    }
    std::function<void(const std::string&)> onStep;
};

// Two fresh databases, alpha and beta, each logged in as "Admin".
class SyncDbTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        CDalObject::s_lastStatus = 0;
        ResetCancel();
        BedrockSetPasswordHashCost(1, 8);
        VaultSetIdGenerator(&ids);
        a = Make("alpha.dbf", hostA);
        b = Make("beta.dbf", hostB);
    }
    void TearDown() override {
        for (auto* db : {&a, &b}) {
            if (*db) (void)(*db)->Close();
            db->reset();
        }
        VaultSetIdGenerator(nullptr);
        ResetCancel();
        (void)BedrockScriptProgressCancel(0);
    }
    std::unique_ptr<CDalDatabase> Make(const char* name, SyncHost& host) {
        auto db = std::make_unique<CDalDatabase>(strata_test::RealDriver(), &host);
        EXPECT_EQ(db->Create(CBedrockPath(File(name).c_str()), "Admin", "pw", nullptr), 0);
        host.calls.clear();
        return db;
    }
    void Reopen(std::unique_ptr<CDalDatabase>& db, const char* name, SyncHost& host) {
        ASSERT_EQ(db->Close(), 0);
        db = std::make_unique<CDalDatabase>(strata_test::RealDriver(), &host);
        ASSERT_EQ(db->Open(CBedrockPath(File(name).c_str()), "Admin", "pw", nullptr), 0);
    }
    // The notes/history entries of the type, by text.
    static std::vector<std::string> HistoryTexts(CDalDatabase& db, int type) {
        struct Walk {
            int type;
            std::vector<std::string> texts;
        } walk{type, {}};
        (void)ForEachRecordOfKind(&db, KIND_HISTORY, &walk, [](void* data, CDalRecord* record) {
            auto* w = static_cast<Walk*>(data);
            if (record->GetField(FLD_HIST_TYPE) == w->type) {
                auto* history = dynamic_cast<CHistoryRecord*>(record);
                w->texts.push_back(history ? static_cast<const char*>(history->GetTextValue()) : "?");
            }
            return 1;
        });
        return walk.texts;
    }

    CountingIds ids;
    SyncHost hostA, hostB;
    std::unique_ptr<CDalDatabase> a, b;
};

// Alpha and beta paired for synchronisation: each with its transaction log
// on and a partner user for the other (userInA in alpha, userInB in beta)
// whose set-up has the flags the test gives, under a manual clock so that
// edits made one after the other get later stamps.
class PairedSyncTest : public SyncDbTest {
protected:
    explicit PairedSyncTest(int flags) : m_nFlags(flags) {}
    void SetUp() override {
        SyncDbTest::SetUp();
        scopedClock = std::make_unique<testkit::ScopedManualClock>(clock);
        ASSERT_EQ(EnsureTransactionLog(a.get(), HIST_SENT_SYNC), 1);
        ASSERT_EQ(EnsureTransactionLog(b.get(), HIST_SENT_SYNC), 1);
        CDalUser* inA = nullptr;
        CDalUser* inB = nullptr;
        ASSERT_EQ(CreatePairedUsers(a.get(), b.get(), &inA, &inB), 1);
        userInA = inA->GetName();
        userInB = inB->GetName();
        SetFlags(*a, userInA, m_nFlags);
        SetFlags(*b, userInB, m_nFlags);
    }
    void TearDown() override {
        SyncDbTest::TearDown();
        scopedClock.reset();
    }
    static void SetFlags(CDalDatabase& db, const CString& user, int flags) {
        CDalUser* partner = FindSyncUser(&db, user);
        ASSERT_NE(partner, nullptr);
        CSyncSetup setup;
        ASSERT_EQ(partner->GetSyncSetup(setup), 0);
        setup.m_nFlags = flags;
        ASSERT_EQ(partner->SetSyncSetup(setup), 0);
    }
    // The company of the contact, "-" when there is no such contact.
    static std::string Company(CDalDatabase& db, const CVaultId& id) {
        CContactRecord record(&db);
        if (record.Init(id.GetText()) != 0) return "-";
        CString text;
        (void)record.GetField(FLD_CONTACT_COMPANY, text);
        return static_cast<const char*>(text);
    }

    CString userInA, userInB;
    testkit::ManualClock clock{1'000'000, 1'700'000'000};
    std::unique_ptr<testkit::ScopedManualClock> scopedClock;

private:
    int m_nFlags;
};

// SyncDbTest with records made in alpha and labelled for reading packets
// and sinks back.
class SyncRecordTest : public SyncDbTest {
protected:
    CVaultId Label(const CVaultId& id, const std::string& label) {
        labels[std::string(id.GetText(), 12)] = label;
        return id;
    }
    CVaultId Contact(const char* company, int access = ACCESS_PUBLIC) {
        CContactRecord record(a.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
        EXPECT_EQ(record.SetField(FLD_ACCESS, access), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return Label(record.GetRecordIdValue(), company);
    }
    CVaultId Group(const char* name, const std::vector<CVaultId>& members) {
        const CVaultId id = strata_test::AddRecord<CGroupRecord>(*a, {{FLD_GROUP_NAME, name}});
        CGroupRecord group(a.get(), id.GetText(), nullptr, nullptr);
        EXPECT_EQ(group.Edit(), 0);
        EXPECT_EQ(group.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
        for (const CVaultId& member : members) EXPECT_EQ(group.AttachMember(member), 0);
        EXPECT_EQ(group.EndEdit(TRUE), 0);
        return Label(id, name);
    }
    CVaultId Note(const char* text, const CVaultId& contact, int type = HIST_NOTE) {
        CHistoryRecord record(a.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetText(text), 0);
        EXPECT_EQ(record.SetField(FLD_HIST_TYPE, type), 0);
        EXPECT_EQ(record.SetContactId(contact), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return Label(record.GetRecordIdValue(), text);
    }

    // The values of a text field over the database's records of the kind,
    // sorted, empty ones left out.
    static std::vector<std::string> Texts(CDalDatabase& db, int kind, int32_t field) {
        struct Walk {
            int32_t field;
            std::vector<std::string> texts;
        } walk{field, {}};
        (void)ForEachRecordOfKind(&db, kind, &walk, [](void* data, CDalRecord* record) {
            auto* w = static_cast<Walk*>(data);
            CString value;
            if (record->GetField(w->field, value) == 0 && !value.IsEmpty())
                w->texts.push_back(static_cast<const char*>(value));
            return 1;
        });
        std::sort(walk.texts.begin(), walk.texts.end());
        return walk.texts;
    }
    // The companies, sorted, of a group's members, or (one) of the contacts
    // linked to one activity.
    static std::vector<std::string> RelatedCompanies(CDalDatabase& db, const CVaultId& id, bool one) {
        std::vector<std::string> companies;
        CContactList list(&db, FALSE, TRUE, 1, 1, 100);
        if ((one ? list.SetRelatedToOne(id, TRUE) : list.SetRelatedTo(id, TRUE)) < 0) return {"(no list)"};
        CDalCursor* cursor = list.MakeCursor(1, 0, 100, 1, FALSE);
        if (!cursor) return {"(no cursor)"};
        if (cursor->First() == 0) {
            do {
                CString company;
                if ((*cursor)[0]->GetField(FLD_CONTACT_COMPANY, company) == 0)
                    companies.push_back(static_cast<const char*>(company));
            } while (cursor->Move(1) > 0);
        }
        (void)list.ReleaseCursor(cursor);
        std::sort(companies.begin(), companies.end());
        return companies;
    }

    std::map<std::string, std::string> labels;
};

}  // namespace sync_test
