// Model test of the query lookup: random adds, changes and deletes by this
// process and by another one (a child process on the same files) while four
// windows and a handful of snapshots are open, with random moves of every
// kind in between. After every step the result, each window's rows and
// position, the snapshots and what a client rebuilt from the owner
// notifications alone must equal a brute-force model: the filtered records
// this process knows of, sorted afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "standin/standin_host.h"
#include "tables/qlookup_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

using namespace qltest;

namespace {

constexpr int kWindows = 4;
const int kSizes[kWindows] = {5, 3, -1, 4};  // window 2 grows

// How the selection starts.
enum StartKind { START_CRITERIA, START_IDS, START_GROWING_LIST };

struct Record {
    Person person;
    bool live = true;
};

// The selection: PARIS or priority below 2, sorted by company ascending and
// name descending, ties by record number.
bool Matches(const Person& p) { return p.city == "PARIS" || std::atoi(p.priority.c_str()) < 2; }

class Model {
public:
    std::map<int32_t, Record> records;
    std::set<int32_t> members;  // the records the lookup should hold (ghosts included)
    std::set<int32_t> ghosts;   // deleted by the other process, not yet met

    bool Before(int32_t a, int32_t b) const {
        const Person& x = records.at(a).person;
        const Person& y = records.at(b).person;
        if (x.company != y.company) return x.company < y.company;
        if (x.name != y.name) return x.name > y.name;
        return a < b;
    }
    std::vector<int32_t> Sorted() const {
        std::vector<int32_t> v(members.begin(), members.end());
        std::sort(v.begin(), v.end(), [&](int32_t a, int32_t b) { return Before(a, b); });
        return v;
    }
};

struct WindowModel {
    int size = 0;
    int first = 0;
};

struct SnapshotModel {
    CVaultSnapshot* snapshot = nullptr;
    int row = 0;
    int32_t record = 0;
    bool valid = false;
};

class QueryLookupModelTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        db = std::make_unique<QlDatabase>(dir.path().string(), &host);
        ASSERT_TRUE(db->Open(true));
        table = std::make_unique<QlTable>(*db);
        (void)table->SetOwner(&owner);
        owner.readRows = [this](int window) { return Rows(window); };
        child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("qlookup_child"));
        ASSERT_EQ(child->Send("open " + dir.path().string()), "0");
    }
    void TearDown() override {
        child.reset();
        table.reset();
        db.reset();
    }

    Person RandomPerson() {
        static const char* companies[] = {"ACME", "BOLT", "CREST", "DUNE", "EMBER", "FJORD"};
        static const char* names[] = {"ADAMS", "BROWN", "CLARK"};
        static const char* cities[] = {"PARIS", "LYON", "NICE"};
        Person p;
        p.id = "QL" + std::string(8 - std::to_string(nextId).size(), '0') + std::to_string(nextId) + "AA";
        ++nextId;
        p.company = companies[rng() % 6];
        p.name = names[rng() % 3];
        p.city = cities[rng() % 3];
        p.priority = std::to_string(rng() % 4);
        return p;
    }

    int32_t RowRecord(int window, int row) {
        CDbfCursor* c = nullptr;
        if (table->OpenCursorInWindow(row, &c, window) != 0 || c == nullptr) return -1;
        return c->GetRecordNumber();
    }
    std::vector<int32_t> Rows(int window) {
        std::vector<int32_t> rows;
        for (int i = 0; i < table->GetWindowFill(window); ++i) rows.push_back(RowRecord(window, i));
        return rows;
    }

    // What the client does after a move of its own: reads the window again.
    void Reload(int window) { mirror[window] = Rows(window); }

    // What the client does with the notifications alone, reading a row only
    // when told it joined or was re-read.
    void Replay(int expectedKind) {
        int pendingKind = -1;
        for (const Notice& n : owner.notices) {
            switch (n.op) {
                case 8: pendingKind = n.a; break;
                case 1:
                case 2:
                case 3:
                case 4: {
                    const int w = n.op == 1 || n.op == 2 ? n.c : n.d;
                    const int fill = n.op == 1 || n.op == 2 ? n.b : n.c;
                    const bool wholeRefill = n.op == 4 && n.a == 0 && n.b == fill;
                    if (!wholeRefill) {
                        EXPECT_EQ(pendingKind, expectedKind) << "a row notification without its change kind";
                    }
                    pendingKind = -1;
                    auto& m = mirror[w];
                    auto seen = [&](int row) {
                        return row >= 0 && row < static_cast<int>(n.rows.size()) ? n.rows[static_cast<size_t>(row)]
                                                                                 : -1;
                    };
                    if (n.op == 1) {
                        m.insert(m.begin() + std::min<int>(n.a, static_cast<int>(m.size())), seen(n.a));
                    } else if (n.op == 2) {
                        if (n.a < static_cast<int>(m.size())) m.erase(m.begin() + n.a);
                    } else if (n.op == 3) {
                        ASSERT_LT(n.a, static_cast<int>(m.size()));
                        const int32_t moved = m[static_cast<size_t>(n.a)];
                        m.erase(m.begin() + n.a);
                        m.insert(m.begin() + std::min<int>(n.b, static_cast<int>(m.size())), moved);
                    } else {
                        if (static_cast<int>(m.size()) < n.a + n.b) m.resize(static_cast<size_t>(n.a + n.b), -1);
                        for (int i = n.a; i < n.a + n.b; ++i) m[static_cast<size_t>(i)] = seen(i);
                    }
                    if (static_cast<int>(m.size()) > fill) m.resize(static_cast<size_t>(fill));
                    // A row that came in at the end (the one that followed) is read.
                    while (static_cast<int>(m.size()) < fill) m.push_back(seen(static_cast<int>(m.size())));
                    break;
                }
                case 5: position[n.c] = n.a; break;
                case 6: count = n.a; break;
                default: break;
            }
        }
        owner.notices.clear();
    }

    // The lookup against the model, the notifications against both.
    void Check(const std::string& step) {
        SCOPED_TRACE(step);
        const std::vector<int32_t> expected = model.Sorted();
        const CDbfRecNoArray& got = table->Query()->GetResult();
        ASSERT_EQ(std::vector<int32_t>(got.begin(), got.end()), expected);
        const int n = static_cast<int>(expected.size());
        EXPECT_EQ(count, n) << "the count the owner was told";
        for (int w = 0; w < kWindows; ++w) {
            SCOPED_TRACE("window " + std::to_string(w));
            const WindowModel& wm = windows[w];
            std::vector<int32_t> rows;
            if (n > 0) {
                const int end = wm.size < 0 ? n : std::min(n, wm.first + wm.size);
                for (int i = wm.first; i < end; ++i) rows.push_back(expected[static_cast<size_t>(i)]);
            }
            EXPECT_EQ(Rows(w), rows);
            EXPECT_EQ(mirror[w], rows) << "rows rebuilt from the notifications";
            int pos = -1;
            (void)table->GetPosition(&pos, w, 1);
            EXPECT_EQ(pos, n > 0 ? wm.first + 1 : 0);
            EXPECT_EQ(position[w], n > 0 ? wm.first + 1 : 0) << "position the owner was told";
        }
        for (const SnapshotModel& s : snapshots) {
            const auto* row = dynamic_cast<CDbfRowSnapshot*>(s.snapshot);
            EXPECT_EQ(row->m_nRow, s.row);
            if (s.valid) {
                ASSERT_LT(s.row, n);
                EXPECT_EQ(expected[static_cast<size_t>(s.row)], s.record);
            }
        }
    }

    // ---- the model's rules for the windows and snapshots

    int ModelFill(int w, int n) const {
        const WindowModel& wm = windows[w];
        if (n == 0) return 0;
        return wm.size < 0 ? n - wm.first : std::min(wm.size, n - wm.first);
    }
    void Inserted(int r, int nAfter) {
        for (int w = 0; w < kWindows; ++w) {
            WindowModel& wm = windows[w];
            if (wm.size == 0) continue;
            if (nAfter == 1) {
                wm.first = 0;
                continue;
            }
            const int fill = ModelFill(w, nAfter - 1);
            const int last = wm.first + fill - 1;
            const bool full = wm.size > 0 && fill >= wm.size;
            const bool within = (wm.size < 0 && r >= wm.first) ||
                                (wm.size > 0 && nAfter <= wm.size && !full && r >= wm.first) ||
                                (wm.first < r && r <= last) || (r > last && !full && fill > 0);
            if (!within && r <= wm.first) ++wm.first;
        }
        for (SnapshotModel& s : snapshots)
            if (s.row >= r) ++s.row;
    }
    void Removed(int o, int nAfter, int skipWindow) {
        for (int w = 0; w < kWindows; ++w) {
            if (w == skipWindow) continue;
            WindowModel& wm = windows[w];
            const int fill = ModelFill(w, nAfter + 1);
            const int last = wm.first + fill - 1;
            if (fill > 0 && wm.first <= o && o <= last) {
                if (last >= nAfter && fill == 1) wm.first = std::max(nAfter - 1, 0);
            } else if (o < wm.first) {
                --wm.first;
            }
        }
        for (SnapshotModel& s : snapshots)
            if (s.row > o) --s.row;
    }
    void Changed(int o, int n, int count) {
        for (int w = 0; w < kWindows; ++w) {
            WindowModel& wm = windows[w];
            const int fill = ModelFill(w, count);
            if (fill == 0) continue;
            const int f = wm.first, l = f + fill - 1;
            const bool full = wm.size > 0 && fill >= wm.size;
            (void)full;
            if ((o < f && n < f) || (o > l && n > l)) {
                ++seen["change outside"];
                continue;
            }
            if (o < f) {
                ++seen[n <= l ? "change in from before" : "change past from before"];
                --wm.first;
            } else if (o <= l && n < f) {
                ++seen["change out towards start"];
                if (l + 1 < count || fill > 1)
                    ++wm.first;
                else
                    wm.first = count - 1;
            } else if (o <= l && n <= l) {
                ++seen[n == o ? "change in place" : "change within"];
            } else if (o <= l) {
                ++seen["change out towards end"];
            } else if (n <= f) {
                ++seen["change past from after"];
                ++wm.first;
            } else {
                ++seen["change in from after"];
            }
        }
    }

    // ---- steps

    void LocalAdd() {
        const Person p = RandomPerson();
        const int32_t record = AppendPerson(*db, p, &db->list());
        ASSERT_GT(record, 0);
        model.records[record] = {p, true};
        if (!unfiltered && Matches(p)) {
            model.members.insert(record);
            const std::vector<int32_t> sorted = model.Sorted();
            const int r = static_cast<int>(std::find(sorted.begin(), sorted.end(), record) - sorted.begin());
            Inserted(r, static_cast<int>(sorted.size()));
        }
        Replay(1);
    }

    int32_t PickLive() {
        std::vector<int32_t> live;
        for (const auto& [r, rec] : model.records)
            if (rec.live) live.push_back(r);
        return live.empty() ? 0 : live[rng() % live.size()];
    }

    void LocalChange() {
        const int32_t record = PickLive();
        if (record == 0) return;
        Person p = model.records[record].person;
        const Person fresh = RandomPerson();
        switch (rng() % 4) {
            case 0: p.company = fresh.company; break;
            case 1:
                p.city = fresh.city;
                p.priority = fresh.priority;
                break;
            case 2: p.note = "N" + std::to_string(rng() % 100); break;
            default:
                p.company = fresh.company;
                p.name = fresh.name;
                p.city = fresh.city;
                break;
        }
        const std::vector<int32_t> before = model.Sorted();
        const int count = static_cast<int>(before.size());
        const auto at = std::find(before.begin(), before.end(), record);
        const int o = at == before.end() ? -1 : static_cast<int>(at - before.begin());
        model.records[record].person = p;
        ASSERT_EQ(ChangePerson(*db, record, p, &db->list()), 0);
        // A lookup started without criteria keeps every record it holds and
        // takes in none.
        if (o < 0 && (unfiltered || !Matches(p))) {
            Replay(1);
            return;
        }
        if (o < 0) {
            model.members.insert(record);
            const std::vector<int32_t> sorted = model.Sorted();
            Inserted(static_cast<int>(std::find(sorted.begin(), sorted.end(), record) - sorted.begin()),
                     static_cast<int>(sorted.size()));
        } else if (!unfiltered && !Matches(p)) {
            model.members.erase(record);
            for (SnapshotModel& s : snapshots)
                if (s.record == record) s.valid = false;
            Removed(o, count - 1, -1);
        } else {
            const std::vector<int32_t> after = model.Sorted();
            const int m = static_cast<int>(std::find(after.begin(), after.end(), record) - after.begin());
            const int n = m == o ? o : (m < o ? m : m + 1);
            if (m != o) {
                for (SnapshotModel& s : snapshots) {
                    if (s.row == o && s.record == record) {
                        s.row = m;
                        continue;
                    }
                    if (s.row > o) --s.row;
                    if (s.row >= m) ++s.row;
                }
            }
            Changed(o, n, count);
        }
        Replay(1);
    }

    void LocalDelete() {
        const int32_t record = PickLive();
        if (record == 0) return;
        const std::vector<int32_t> before = model.Sorted();
        const auto at = std::find(before.begin(), before.end(), record);
        ASSERT_EQ(DeletePerson(*db, record, &db->list()), 0);
        model.records[record].live = false;
        if (at != before.end()) {
            model.members.erase(record);
            for (SnapshotModel& s : snapshots)
                if (s.record == record) s.valid = false;
            Removed(static_cast<int>(at - before.begin()), static_cast<int>(before.size()) - 1, -1);
        }
        Replay(9);
    }

    // The other process: adds (unseen until this process changes the record),
    // notes (no move) and deletes (met by the next fills).
    void OtherProcess() {
        const int what = static_cast<int>(rng() % 3);
        if (what == 0) {
            const Person p = RandomPerson();
            const std::string answer =
                child->Send("add " + p.id + " " + p.company + " " + p.name + " " + p.city + " " + p.priority);
            const int32_t record = std::atoi(answer.c_str());
            ASSERT_GT(record, 0) << answer;
            model.records[record] = {p, true};
        } else {
            const int32_t record = PickLive();
            if (record == 0) return;
            if (what == 1) {
                ASSERT_EQ(child->Send("note " + std::to_string(record) + " OTHER"), "0");
                model.records[record].person.note = "OTHER";
            } else {
                ASSERT_EQ(child->Send("delete " + std::to_string(record)), "0");
                model.records[record].live = false;
                if (model.members.count(record)) model.ghosts.insert(record);
            }
        }
        // The status poll tells the table; the query lookup keeps its result.
        const std::vector<int32_t> before(table->Query()->GetResult().begin(), table->Query()->GetResult().end());
        (void)db->list().NotifyTables(&db->indexSlot(), 1);
        EXPECT_EQ(std::vector<int32_t>(table->Query()->GetResult().begin(), table->Query()->GetResult().end()), before);
        if (model.ghosts.empty()) return;
        // The client pages window 0 through the result: every deleted record
        // is met and dropped; the other windows follow each drop.
        std::vector<int32_t> sorted = model.Sorted();
        std::vector<int> dropAt;
        for (int i = 0, dropped = 0; i < static_cast<int>(sorted.size()); ++i)
            if (model.ghosts.count(sorted[static_cast<size_t>(i)])) dropAt.push_back(i - dropped++);
        int fill = 0;
        int skip = 0;
        (void)table->MoveFirst(&skip, &fill, 0);
        for (int guard = 0; guard < 100; ++guard) {
            int pos = 0;
            (void)table->GetPosition(&pos, 0, 1);
            int total = 0;
            (void)table->GetCount(&total, 1);
            if (pos - 1 + table->GetWindowFill(0) >= total) break;
            int rows = -1;
            (void)table->MoveNext(&rows, &fill, 0);
        }
        for (int32_t g : model.ghosts) {
            model.members.erase(g);
            for (SnapshotModel& s : snapshots)
                if (s.record == g) s.valid = false;
        }
        int remaining = static_cast<int>(sorted.size());
        for (int o : dropAt) Removed(o, --remaining, 0);
        seen["deleted by the other process, dropped"] += static_cast<int>(dropAt.size());
        model.ghosts.clear();
        skip = 0;
        (void)table->MoveFirst(&skip, &fill, 0);
        windows[0].first = 0;
        Replay(1);
        Reload(0);
    }

    void RandomMove() {
        const int w = static_cast<int>(rng() % kWindows);
        WindowModel& wm = windows[w];
        const std::vector<int32_t> sorted = model.Sorted();
        const int n = static_cast<int>(sorted.size());
        int fill = -1;
        int arg = 0;
        int status = 0;
        const bool growing = wm.size < 0;
        static const int kGrowingMoves[] = {0, 1, 2, 3, 6};
        const int kind = growing ? kGrowingMoves[rng() % 5] : static_cast<int>(rng() % 7);
        const int fillBefore = ModelFill(w, n);
        ++seen["move " + std::to_string(kind)];
        switch (kind) {
            case 0:
                arg = static_cast<int>(rng() % (n + 2));
                status = table->MoveFirst(&arg, &fill, w);
                if (n > 0) wm.first = std::clamp(arg, 0, n - 1);
                break;
            case 1: {
                if (n == 0) return;
                const int32_t record = sorted[rng() % sorted.size()];
                status = rng() % 2 ? table->MoveToRecordNumber(record, &fill, w)
                                   : table->MoveToId(model.records[record].person.id.c_str(), &fill, w);
                wm.first = static_cast<int>(std::find(sorted.begin(), sorted.end(), record) - sorted.begin());
                break;
            }
            case 2: {
                if (snapshots.empty() || n == 0) return;
                const SnapshotModel& s = snapshots[rng() % snapshots.size()];
                const int offset = static_cast<int>(rng() % 3);
                arg = offset;
                status = table->MoveToEntry(s.snapshot, &arg, w);
                if (s.row + offset < n)
                    wm.first = s.row + offset;
                else
                    EXPECT_EQ(status, DAL_NO_RECORD);
                break;
            }
            case 3: {
                const int asked = static_cast<int>(rng() % (n + 2));
                arg = asked;
                status = table->MoveLast(&arg, &fill, w);
                if (n > 0) {
                    const int back = std::clamp(asked, 0, n - 1);
                    const int target = n - 1 - back;
                    if (growing || target < wm.size) {
                        wm.first = 0;
                        EXPECT_EQ(arg, growing ? 0 : std::max(n - wm.size, 0));
                    } else {
                        wm.first = target - wm.size + 1;
                        EXPECT_EQ(arg, back);
                    }
                }
                break;
            }
            case 4: {
                arg = static_cast<int>(rng() % 4) - 1;
                const int asked = arg;
                status = table->MoveNext(&arg, &fill, w);
                if (n > 0 && asked != 0) {
                    const int last = wm.first + fillBefore - 1;
                    const int target = asked < 0 ? (fillBefore > 0 && last < n - 1 ? last + 1 : n - 1)
                                                 : std::min(wm.first + asked, n - 1);
                    EXPECT_EQ(arg, std::max(target, wm.first) - wm.first);
                    wm.first = std::max(target, wm.first);
                }
                break;
            }
            case 5: {
                arg = static_cast<int>(rng() % 4) - 1;
                const int asked = arg;
                status = table->MovePrevious(&arg, &fill, w);
                if (n > 0 && asked != 0 && wm.first > 0) {
                    const int from = wm.first;
                    if (asked > 0 && asked >= from)
                        wm.first = 0;
                    else if (asked < 0)
                        wm.first = std::max(from - wm.size, 0);
                    else
                        wm.first = from - asked;
                    EXPECT_EQ(arg, from - wm.first);
                }
                break;
            }
            default: {
                // Refill in place, told through the owner.
                status = table->Query()->FillWindow(0, 1, &fill, w);
                break;
            }
        }
        if (n == 0) {
            EXPECT_TRUE(status == DAL_ABSENT || status == DAL_NO_RECORD || status == DAL_PARTIAL) << status;
        } else if (status >= 0 && kind != 2) {
            const int expectedFill = ModelFill(w, n);
            if (fill >= 0 && kind != 6) {
                EXPECT_EQ(fill, expectedFill);
            }
            const bool partial = growing || expectedFill < wm.size;
            EXPECT_EQ(status, partial ? DAL_PARTIAL : 0) << "move " << kind;
        }
        if (kind != 6) {
            Replay(1);
            Reload(w);
        } else {
            Replay(1);
        }
    }

    void RandomSnapshot() {
        const int w = static_cast<int>(rng() % kWindows);
        const int fill = table->GetWindowFill(w);
        if (fill <= 0) return;
        SnapshotModel s;
        ASSERT_EQ(table->NewSnapshot(&s.snapshot), 0);
        const int row = static_cast<int>(rng() % fill);
        ASSERT_EQ(table->SetSnapshotAt(row, s.snapshot, w), 0);
        s.row = windows[w].first + row;
        s.record = model.Sorted()[static_cast<size_t>(s.row)];
        s.valid = true;
        snapshots.push_back(s);
    }

    standin::StandinHost host;
    std::unique_ptr<QlDatabase> db;
    std::unique_ptr<QlTable> table;
    std::unique_ptr<testkit::ChildProcess> child;
    RecordingOwner owner;
    Model model;
    WindowModel windows[kWindows];
    std::vector<int32_t> mirror[kWindows];
    int position[kWindows] = {0, 0, 0, 0};
    int count = 0;
    std::vector<SnapshotModel> snapshots;
    std::mt19937 rng{20261227};
    std::map<std::string, int> seen;
    int nextId = 1;
    bool unfiltered = false;
    int sizes[kWindows] = {kSizes[0], kSizes[1], kSizes[2], kSizes[3]};
};

struct RunParam {
    unsigned seed;
    StartKind start;
};

class QueryLookupModelRun : public QueryLookupModelTest, public ::testing::WithParamInterface<RunParam> {};

TEST_P(QueryLookupModelRun, ResultWindowsSnapshotsAndNotificationsFollowRandomChanges) {
    rng.seed(GetParam().seed);
    const StartKind start = GetParam().start;
    std::vector<int32_t> list;
    for (int i = 0; i < 24; ++i) {
        const Person p = RandomPerson();
        const int32_t record = AppendPerson(*db, p, nullptr);
        ASSERT_GT(record, 0);
        model.records[record] = {p, true};
        const bool listed = start == START_CRITERIA || rng() % 3 != 0;
        if (listed) list.push_back(record);
        if (listed && (start == START_IDS || Matches(p))) model.members.insert(record);
    }
    std::shuffle(list.begin(), list.end(), rng);
    CVaultQuery q;
    q.GetSortOrder().Add(F_COMPANY, VAULT_SORT_ASCENDING);
    q.GetSortOrder().Add(F_NAME, VAULT_SORT_DESCENDING);
    auto* either = new CVaultCondition(COND_OR, new CVaultCondition(F_CITY, COND_EQUAL, 0, Text("PARIS")),
                                       new CVaultCondition(F_PRIORITY, COND_LESS, 0, Text("2", VAL_NUMERIC)));
    q.GetCriteria() &= either;
    if (start == START_GROWING_LIST) sizes[0] = -1;
    (void)table->SetWindowSize(sizes[0], nullptr, -1);
    int fill = 0;
    int started = 0;
    if (start == START_CRITERIA) {
        started = table->Select(&q, &fill);
    } else if (start == START_IDS) {
        unfiltered = true;
        CVaultIdArray ids;
        for (int32_t record : list) {
            CVaultId id;
            id.SetKey(model.records[record].person.id.c_str());
            ids.Add(id);
        }
        CVaultId missing;
        missing.SetKey("QLNOSUCHID00");
        ids.Add(missing);
        started = table->SelectIds(q.GetSortOrder(), ids, &fill);
    } else {
        started = table->StartQueryListLookup(&q, list, &fill);
    }
    ASSERT_TRUE(started == 0 || started == DAL_PARTIAL) << started;
    ASSERT_NE(table->Query(), nullptr);
    windows[0] = {sizes[0], 0};
    for (int w = 1; w < kWindows; ++w) {
        int number = -1;
        ASSERT_GE(table->OpenWindow(&number, sizes[w], &fill), 0);
        ASSERT_EQ(number, w);
        windows[w] = {sizes[w], 0};
    }
    (void)table->SetAutoRefresh(1);
    for (int w = 0; w < kWindows; ++w) (void)table->SetWindowAutoRefresh(1, w);
    Replay(1);
    for (int w = 0; w < kWindows; ++w) Reload(w);
    Check("start");

    for (int step = 0; step < 400 && !HasFatalFailure(); ++step) {
        const int what = static_cast<int>(rng() % 12);
        std::string name;
        if (what < 3) {
            name = "add";
            LocalAdd();
        } else if (what < 6) {
            name = "change";
            LocalChange();
        } else if (what < 7) {
            name = "delete";
            LocalDelete();
        } else if (what < 8) {
            name = "other process";
            OtherProcess();
        } else if (what < 11) {
            name = "move";
            RandomMove();
        } else {
            name = "snapshot";
            RandomSnapshot();
        }
        Check("step " + std::to_string(step) + " " + name);
        if (::testing::Test::HasFailure()) break;
    }
    // The run went through the cases that matter (a list start holds fewer
    // records, as none join it, and meets fewer of them).
    const std::vector<const char*> criteriaCases = {"change in from before",
                                                    "change out towards start",
                                                    "change within",
                                                    "change in place",
                                                    "change out towards end",
                                                    "change in from after",
                                                    "deleted by the other process, dropped",
                                                    "move 4",
                                                    "move 5"};
    const std::vector<const char*> listCases = {"change within", "change in place", "move 0", "move 1"};
    for (const char* what : start == START_CRITERIA ? criteriaCases : listCases) EXPECT_GT(seen[what], 0) << what;
}

std::string RunName(const ::testing::TestParamInfo<RunParam>& info) {
    static const char* const kinds[] = {"Criteria", "Ids", "GrowingList"};
    return std::string(kinds[info.param.start]) + "Seed" + std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(Starts, QueryLookupModelRun,
                         ::testing::Values(RunParam{20261227u, START_CRITERIA}, RunParam{7u, START_CRITERIA},
                                           RunParam{1234567u, START_CRITERIA}, RunParam{99u, START_CRITERIA},
                                           RunParam{5u, START_IDS}, RunParam{11u, START_IDS},
                                           RunParam{3u, START_GROWING_LIST}, RunParam{17u, START_GROWING_LIST}),
                         RunName);

}  // namespace
