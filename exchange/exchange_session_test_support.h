#pragma once
// The exchange session's tests: an incoming record made of field values, a
// database on a manual clock (so that every stamp is known), and readers of
// what a receive left in the database.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_helpers.h"
#include "exchange/exchange_session.h"
#include "exchange_db_test_support.h"
#include "strata_family_test_support.h"
#include "testkit/manual_clock.h"

namespace exchange_test {

// An incoming record: a value per field id.
class MapSource : public CRecordSource {
public:
    MapSource& Text(int32_t field, const char* text) {
        values[field].SetString(text);
        return *this;
    }
    MapSource& Number(int32_t field, int32_t number) {
        values[field].SetNumber(number, VAL_NUMERIC);
        return *this;
    }
    MapSource& Stamp(int32_t field, uint32_t stamp) {
        values[field].SetNumber(static_cast<int32_t>(stamp), VAL_TIMESTAMP);
        return *this;
    }
    MapSource& Id(int32_t field, const CVaultId& id) {
        values[field].SetId(id);
        return *this;
    }
    MapSource& Date(int32_t field, const CBedrockDateTime& when) {
        values[field].SetDateTime(when, VAL_DATETIME);
        return *this;
    }

    int GetValue(int32_t field, CVaultValue& out) override {
        auto found = values.find(field);
        if (found == values.end()) return DAL_NO_MATCH;
        out = found->second;
        return 0;
    }
    int GetInt(int32_t field, long& out) override {
        auto found = values.find(field);
        int32_t value = 0;
        if (found == values.end() || !found->second.GetLong(value)) return 0;
        out = value;
        return 1;
    }
    int GetId(int32_t field, CVaultId& out) override {
        auto found = values.find(field);
        return found != values.end() && found->second.GetId(out) ? 1 : 0;
    }
    int CopyField(int32_t from, CDalRecord& record, int32_t to) override {
        auto found = values.find(from);
        return found != values.end() && record.SetField(to, found->second) >= 0 ? 1 : 0;
    }

    std::map<int32_t, CVaultValue> values;
};

inline constexpr uint32_t kStart = 1'700'000'000;

class SessionTest : public ExchangeDbTest {
protected:
    void SetUp() override {
        ExchangeDbTest::SetUp();
        admin = Admin()->GetUniqueId();
    }
    void TearDown() override {
        session.reset();
        ExchangeDbTest::TearDown();
    }
    // The seconds since the clock started at kStart.
    uint32_t Now() { return BedrockGetCurrentTime().GetValue(); }
    void Tick(int seconds = 10) { clock.AdvanceSeconds(seconds); }
    CExchangeSession& Session() {
        if (!session) session = std::make_unique<CExchangeSession>(db.get());
        return *session;
    }

    CVaultId Contact(const char* company, const char* name = "", const char* phone = "", int access = ACCESS_PUBLIC) {
        CContactRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
        if (*name) {
            EXPECT_EQ(record.SetField(FLD_CONTACT_NAME, name), 0);
        }
        if (*phone) {
            EXPECT_EQ(record.SetField(FLD_CONTACT_PHONE, phone), 0);
        }
        EXPECT_EQ(record.SetField(FLD_ACCESS, access), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // Writes one text field of a stored record (its edit time moves to now).
    template <class TRecord = CContactRecord>
    void Edit(const CVaultId& id, int32_t field, const char* text) {
        TRecord record(db.get());
        ASSERT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(field, text), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    template <class TRecord = CContactRecord>
    std::string Text(const CVaultId& id, int32_t field) {
        TRecord record(db.get());
        if (record.Init(id.GetText(), nullptr, nullptr) != 0) return "<missing>";
        // The field's text; a phone, which has none, as its number.
        CString text;
        (void)record.GetField(field, text);
        CVaultValue value;
        if (text.IsEmpty() && record.GetFieldValue(field, value) == 0) (void)value.GetString(text);
        return static_cast<const char*>(text);
    }
    template <class TRecord = CContactRecord>
    CVaultId IdField(const CVaultId& id, int32_t field) {
        TRecord record(db.get());
        CVaultId out;
        if (record.Init(id.GetText(), nullptr, nullptr) == 0) (void)record.GetField(field, out);
        return out;
    }
    template <class TRecord = CContactRecord>
    uint32_t EditTime(const CVaultId& id) {
        TRecord record(db.get());
        long stamp = 0;
        if (record.Init(id.GetText(), nullptr, nullptr) == 0) (void)record.GetField(FLD_ETIME, stamp);
        return static_cast<uint32_t>(stamp);
    }
    template <class TRecord = CContactRecord>
    bool Exists(const CVaultId& id) {
        TRecord record(db.get());
        return record.Init(id.GetText(), nullptr, nullptr) == 0;
    }
    // The ids of the records of the kind whose field holds the text.
    std::vector<CVaultId> Having(int kind, int32_t field, const char* text) {
        struct Walk {
            int32_t field;
            std::string text;
            std::vector<CVaultId> ids;
        } walk{field, text, {}};
        (void)ForEachRecordOfKind(db.get(), kind, &walk, [](void* data, CDalRecord* record) {
            auto* w = static_cast<Walk*>(data);
            CString value;
            (void)record->GetField(w->field, value);
            if (w->text == static_cast<const char*>(value)) w->ids.push_back(record->GetRecordIdValue());
            return 1;
        });
        return walk.ids;
    }
    // The texts of the notes/history entries of a type, in list order.
    std::vector<std::string> Histories(int type) {
        std::vector<std::string> out;
        struct Walk {
            int type;
            std::vector<std::string>* out;
        } walk{type, &out};
        (void)ForEachRecordOfKind(db.get(), KIND_HISTORY, &walk, [](void* data, CDalRecord* record) {
            auto* w = static_cast<Walk*>(data);
            auto* entry = static_cast<CHistoryRecord*>(record);
            if (entry->GetType() == w->type) w->out->push_back(static_cast<const char*>(entry->GetTextValue()));
            return 1;
        });
        return out;
    }
    // The log entries about a record from position from on.
    std::vector<CVaultLogEntry> EntriesFor(const CVaultId& id, size_t from = 0) {
        std::vector<CVaultLogEntry> out;
        const auto all = strata_test::ReadLogEntries(*db);
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].GetRecordId() == id) out.push_back(all[i]);
        return out;
    }
    // The log entries about a record written after the last receive bracket
    // opened (entry code 3); reading a record's entries condenses them, so
    // positions counted before a receive do not hold after it.
    std::vector<CVaultLogEntry> EntriesInBracket(const CVaultId& id) {
        std::vector<CVaultLogEntry> out;
        for (const CVaultLogEntry& entry : strata_test::ReadLogEntries(*db)) {
            if (entry.GetCode() == 3) out.clear();
            if (entry.GetRecordId() == id) out.push_back(entry);
        }
        return out;
    }

    testkit::ManualClock clock{1'000'000, kStart};
    testkit::ScopedManualClock scopedClock{clock};
    CVaultId admin;
    std::unique_ptr<CExchangeSession> session;
};

}  // namespace exchange_test
