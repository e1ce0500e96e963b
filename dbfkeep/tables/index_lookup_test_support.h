#pragma once
// Scaffolding of the index lookup and lookup cache tests: the query tests'
// database with a lookup result cache of its own, a table whose record test
// is the criteria tree (with exclusions and a clock tick per record tested),
// contacts from a seed, and the tag order as the reference order.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tables/index_lookup.h"
#include "tables/lookup_cache.h"
#include "tables/query_test_support.h"
#include "testkit/manual_clock.h"
#include "xbase/index.h"

namespace ilookuptest {

using namespace querytest;

class CacheDatabase : public QueryDatabase {
public:
    explicit CacheDatabase(std::string dir) : QueryDatabase(std::move(dir)) { lookupCache = cache.get(); }
    ~CacheDatabase() override {
        lookupCache = nullptr;
        cache.reset();
    }
    int GetCurrentUserId(CVaultId& id) override {
        if (user.empty())
            id.SetNull();
        else
            id.SetKey(user.c_str());
        return DAL_OK;
    }

    std::unique_ptr<CDbfLookupCache> cache = std::make_unique<CDbfLookupCache>(this);
    std::string user;
};

class IndexTable : public CDbfTable {
public:
    explicit IndexTable(CacheDatabase& db) : CDbfTable(&db.files(), DBF_TABLE_CONTACT), db_(db) {}
    int AcceptRecord(int32_t recordNumber, const char*, CDbfCursor* cursor, int recheck) override {
        ++tested;
        if (clock != nullptr) clock->Advance(tickMs);
        if (AskLookupSkip(recordNumber, recheck)) return 0;
        if (hidden != nullptr && hidden(recordNumber)) return 0;
        // A recheck tests the record itself, not the sets the tree keeps.
        return cursor != nullptr ? EvaluateTree(GetCriteria(), recordNumber, *cursor, recheck) == 1 : 1;
    }
    int PrefersQueryLookup() override { return 0; }
    int GetRelationSet(CDbfRecNoArray**) override { return 0; }
    CDbfCursor* OpenCursor() override {
        CDbfTableHandles h = db_.handles();
        return new CDbfCursor(h.data, h.index, &db_.schema(), GetTableList());
    }
    void SetPrivateFilter(int on) { m_nPrivateFilter = on; }
    // What Select stores before it starts a lookup, without starting one.
    void Prepare(const CVaultQuery& query) {
        m_criteria.SetRoot(CopyCriteriaTree(query.GetCriteria().GetRoot()));
        m_sortOrder = query.GetSortOrder();
        m_nDirection = FindSortIndex(*m_pSchema, m_sortOrder, nullptr, nullptr);
        m_nLookupFlags = TABLE_LOOKUP_INDEX;
    }
    int OnTableChangedForTest() { return GetLookup() != nullptr ? GetLookup()->OnTableChanged() : -1; }
    CDbfIndexLookup* Index() { return dynamic_cast<CDbfIndexLookup*>(GetLookup()); }

    int tested = 0;
    testkit::ManualClock* clock = nullptr;
    uint64_t tickMs = 1;
    bool (*hidden)(int32_t) = nullptr;

private:
    CacheDatabase& db_;
};

inline const std::vector<std::string>& Cities() {
    static const std::vector<std::string> cities = {"AMSTERDAM", "BERLIN", "BERN",  "BREMEN", "CAIRO",    "DUBLIN",
                                                    "LYON",      "OSLO",   "PARIS", "ROME",   "SMITHTON", "SMITH"};
    return cities;
}

inline std::string MakeId(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "ID%010d", n);
    return buffer;
}

struct Model {
    int32_t record;
    std::string city, company, name, priority;
};

// n contacts with cities, companies and priorities from the seed.
inline std::vector<Model> AddContacts(QueryDatabase& db, int n, unsigned seed, CDbfRecordNotify* list = nullptr) {
    std::mt19937 random(seed);
    std::vector<Model> made;
    for (int i = 0; i < n; ++i) {
        Contact c;
        c.id = MakeId(i + 1);
        c.city = Cities()[random() % Cities().size()];
        c.company = "CO" + std::to_string(random() % 500);
        c.name = "N" + std::to_string(random() % 1000);
        c.priority = std::to_string(random() % 5);
        const int32_t record = AddContact(db, c, list);
        made.push_back({record, c.city, c.company, c.name, c.priority});
    }
    return made;
}

// The record numbers of a tag, top to bottom.
inline std::vector<int32_t> TagOrder(QueryDatabase& db, const char* tagName) {
    std::vector<int32_t> order;
    xbase::Tag* tag = db.index().TagByName(tagName);
    if (tag == nullptr || tag->Top() != 0) return order;
    while (tag->HasCurrent()) {
        order.push_back(static_cast<int32_t>(tag->RecordNumber()));
        int64_t moved = 0;
        if (tag->Skip(1, &moved) != 0 || moved == 0) break;
    }
    return order;
}

inline CVaultCondition* Leaf(int32_t field, int code, const char* text, uint32_t flags = 0) {
    CVaultValue v;
    v.SetString(text);
    return new CVaultCondition(field, code, flags, v);
}

inline std::vector<int32_t> WindowRecords(CDbfLookup& lookup, int window) {
    std::vector<int32_t> records;
    for (int row = 0; row < lookup.GetWindowFill(window); ++row) {
        CDbfCursor* cursor = nullptr;
        if (lookup.GetWindowEntry(row, &cursor, window) == 0 && cursor != nullptr)
            records.push_back(cursor->GetRecordNumber());
    }
    return records;
}

}  // namespace ilookuptest
