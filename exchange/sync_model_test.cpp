// Two databases, each in a host process of its own on a clock the test moves,
// kept in step through packet files over a few hundred random steps: contacts,
// notes, activities, addresses and group memberships added, changed and
// deleted on either side (the same record on both sides too), packets sent
// and delivered late, twice, out of order, cut short and damaged. After each
// full exchange both ways the two databases are compared record by record
// with each other and with a small model of the rules: the newer edit of a
// field wins; an edit of the other side in the same second leaves each side
// its own; a note or activity comes back when edited after it was deleted
// elsewhere; a deleted contact is gone on its side and marked on the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace {

constexpr uint32_t kStartSeconds = 1'800'000'000;

struct Edit {
    int side;
    std::string value;
    uint32_t stamp;
};

// A value both sides keep: each ends with the newest edit, and an edit of
// the other side in the same second leaves each side its own.
struct Versioned {
    std::vector<Edit> edits;

    void Set(int side, const std::string& value, uint32_t stamp) { edits.push_back({side, value, stamp}); }
    uint32_t Newest() const {
        uint32_t newest = 0;
        for (const Edit& e : edits) newest = std::max(newest, e.stamp);
        return newest;
    }
    // What the side holds after a full exchange ("" when never set).
    std::string Expected(int side) const {
        const uint32_t newest = Newest();
        std::string own, other;
        bool hasOwn = false;
        for (const Edit& e : edits) {
            if (e.stamp != newest) continue;
            if (e.side == side) {
                own = e.value;
                hasOwn = true;
            } else {
                other = e.value;
            }
        }
        return hasOwn ? own : other;
    }
    // The two sides keep different values for good.
    bool Split() const { return Expected(0) != Expected(1); }
};

struct ContactModel {
    Versioned company, city;
    bool gone = false;
};

// A note or an activity: one text field, deletions on either side.
struct DependentModel {
    std::string contact;
    Versioned text;
    uint32_t deleted = 0;  // the newest deletion's stamp, 0 for none
    bool Alive() const { return deleted == 0 || text.Newest() > deleted; }
};

struct Model {
    std::map<std::string, ContactModel> contacts;
    std::map<std::string, DependentModel> notes, activities;
    std::map<std::string, std::string> emails;                        // id -> contact
    std::map<std::string, std::map<std::string, Versioned>> members;  // group -> contact -> "1"/"0"

    bool Live(const std::string& contact) const {
        auto found = contacts.find(contact);
        return found != contacts.end() && !found->second.gone;
    }
};

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool IsId(const std::string& answer) { return answer.size() == 12 && answer.find(' ') == std::string::npos; }

class SyncModelTest : public testkit::TempDirTest, public ::testing::WithParamInterface<unsigned> {
protected:
    struct Side {
        std::unique_ptr<testkit::ChildProcess> child;
        std::string partner;               // the other side's partner name here
        std::vector<std::string> pending;  // packets on their way to this side
        int sent = 0;
    };

    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "packets");
        for (int s = 0; s < 2; ++s) {
            side[s].child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("standin_host_child"),
                                                                    std::vector<std::string>{});
            ASSERT_EQ(Ask(s, "clock " + std::to_string(now)), "ok");
            const std::filesystem::path folder = dir.path() / (s == 0 ? "a" : "b");
            std::filesystem::create_directories(folder);
            ASSERT_EQ(Ask(s, "create " + folder.string() + (s == 0 ? " Ann" : " Bob")), "0");
        }
        side[0].partner = "Branch";
        side[1].partner = "Head";
        ASSERT_EQ(Ask(0, "sync-setup Branch"), "ok");
        for (const char* name : {"Team", "Club"}) {
            const std::string id = Ask(0, std::string("group ") + name);
            ASSERT_TRUE(IsId(id)) << id;
            groups.push_back(id);
            model.members[id];
        }
        // The first packets go in full; the second side learns its partner.
        const std::string first = Send(0);
        ASSERT_EQ(Ask(1, "receive " + first + " Head"), "ok");
        side[1].pending.clear();
        ASSERT_EQ(Ask(0, "receive-yes " + Send(1)), "ok");
        side[0].pending.clear();
    }

    std::string Ask(int s, const std::string& line) {
        const std::string answer = side[s].child->Send(line);
        if (std::getenv("SYNC_MODEL_TRACE"))
            std::fprintf(stderr, "%c@%u %s -> %s\n", 'a' + s, now - kStartSeconds, line.c_str(), answer.c_str());
        return answer;
    }

    void Advance(int seconds) {
        if (seconds == 0) return;
        now += static_cast<uint32_t>(seconds);
        for (int s = 0; s < 2; ++s) ASSERT_EQ(Ask(s, "advance " + std::to_string(seconds)), "ok");
    }

    // A packet from the side, on its way to the other; the clock moves on, so
    // that no later edit of the side shares a second with what it sent.
    std::string Send(int s) {
        const std::string path =
            (dir.path() / "packets" / ((s == 0 ? "a-" : "b-") + std::to_string(++side[s].sent) + ".syn")).string();
        const std::string answer = Ask(s, "send-summary " + side[s].partner + " " + path);
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << answer;
        side[1 - s].pending.push_back(path);
        Advance(1);
        return path;
    }

    // A damaged copy of the packet: cut short, or a byte the format checks
    // (the signature, the end item's opcode) with a bit flipped so that it is
    // wrong. The format carries no checksum, so a flip inside a value (or one
    // turning an opcode into another of the same size) is not one a reader
    // can tell.
    std::string Damaged(const std::string& path, bool cut) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cut) {
            const size_t most = std::min<size_t>(40, bytes.size() > 60 ? bytes.size() - 60 : 1);
            bytes.resize(bytes.size() - 1 - rng() % most);
        } else {
            // An opcode from 16 on is none of the format's.
            const bool signature = rng() % 2 == 0;
            const size_t at = signature ? rng() % 5 : bytes.size() - 9;
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (signature ? rng() % 8 : 4 + rng() % 4)));
        }
        const std::string out = (dir.path() / "packets" / ("damaged-" + std::to_string(++damaged) + ".syn")).string();
        std::ofstream(out, std::ios::binary) << bytes;
        return out;
    }

    // One of the packets on their way to the side, not necessarily the
    // oldest; sometimes a damaged copy arrives first, sometimes it arrives
    // twice.
    void Deliver(int s) {
        auto& pending = side[s].pending;
        if (pending.empty()) return;
        const size_t pick = rng() % 3 == 0 ? rng() % pending.size() : 0;
        const std::string path = pending[pick];
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(pick));
        const int roll = static_cast<int>(rng() % 10);
        if (roll < 2) {
            const std::string answer = Ask(s, "receive-yes " + Damaged(path, roll == 0));
            EXPECT_EQ(answer.rfind("failed", 0), 0u) << "a damaged packet was taken: " << answer;
        }
        const std::string answer = Ask(s, "receive-yes " + path);
        EXPECT_EQ(answer, "ok") << path;
        if (roll == 9) {
            const std::string again = Ask(s, "receive-yes " + path);
            EXPECT_NE(again.find("was received already"), std::string::npos) << again;
        }
    }

    // Everything on its way delivered, then both ways until the echoes settle.
    void FullExchange() {
        for (int s = 0; s < 2; ++s)
            while (!side[s].pending.empty()) Deliver(s);
        for (int leg = 0; leg < 3; ++leg) {
            const int from = leg % 2;
            (void)Send(from);
            while (!side[1 - from].pending.empty()) Deliver(1 - from);
        }
    }

    // ------------------------------------------------------------ steps

    // One of the ids, in the order they were made: ids are random, so a
    // choice by their order would not repeat with the seed.
    std::string Any(const std::vector<std::string>& ids) { return ids.empty() ? "" : ids[rng() % ids.size()]; }
    std::string Value(const char* prefix) { return prefix + std::to_string(++values); }
    bool Exists(int s, const char* kind, const std::string& id) {
        return !id.empty() && Ask(s, std::string("exists ") + kind + " " + id) == "1";
    }
    // A contact alive in the model and held by the side.
    std::string LiveContact(int s) {
        for (int tries = 0; tries < 4; ++tries) {
            const std::string id = Any(contactIds);
            if (model.Live(id) && Exists(s, "contact", id)) return id;
        }
        return "";
    }

    void EditContact(int s, const std::string& id) {
        const bool company = rng() % 2 == 0;
        const std::string value = Value(company ? "co" : "city");
        ASSERT_EQ(Ask(s, "set " + id + (company ? " company=" : " city=") + value), "0");
        (company ? model.contacts[id].company : model.contacts[id].city).Set(s, value, now);
    }

    void EditText(int s, bool note, const std::string& id) {
        const std::string value = Value(note ? "note" : "subject");
        const std::string answer = Ask(s, (note ? "notetext " : "regarding ") + id + " " + value);
        ASSERT_EQ(answer, "0") << id;
        (note ? model.notes : model.activities)[id].text.Set(s, value, now);
    }

    void Step() {
        const int s = static_cast<int>(rng() % 2);
        const int roll = static_cast<int>(rng() % 100);
        if (roll < 10) {
            const std::string company = Value("co");
            const std::string id = Ask(s, "add " + company);
            ASSERT_TRUE(IsId(id)) << id;
            model.contacts[id].company.Set(s, company, now);
            contactIds.push_back(id);
        } else if (roll < 30) {
            const std::string id = LiveContact(s);
            if (id.empty()) return;
            EditContact(s, id);
            // The same contact changed on the other side too, in the same
            // second or the next.
            if (rng() % 3 == 0 && Exists(1 - s, "contact", id)) {
                Advance(static_cast<int>(rng() % 2));
                EditContact(1 - s, id);
            }
        } else if (roll < 34) {
            const std::string id = LiveContact(s);
            if (id.empty()) return;
            ASSERT_EQ(Ask(s, "delete " + id), "0");
            model.contacts[id].gone = true;
        } else if (roll < 36) {
            // A contact the partner deleted, changed where it waits marked.
            const std::vector<std::string> marked = Words(Ask(s, "marked"));
            if (marked.size() < 2) return;
            const std::string id = marked[1 + rng() % (marked.size() - 1)];
            if (Exists(s, "contact", id)) {
                ASSERT_EQ(Ask(s, "set " + id + " city=" + Value("late")), "0");
            }
        } else if (roll < 44 || (roll >= 52 && roll < 58)) {
            const bool note = roll < 44;
            const std::string contact = LiveContact(s);
            if (contact.empty()) return;
            const std::string text = Value(note ? "note" : "subject");
            const std::string id =
                Ask(s, note ? "note " + contact + " " + text : "activity " + contact + " " + text + " 202801011000");
            ASSERT_TRUE(IsId(id)) << id;
            (note ? noteIds : activityIds).push_back(id);
            DependentModel& made = (note ? model.notes : model.activities)[id];
            made.contact = contact;
            made.text.Set(s, text, now);
        } else if (roll < 52 || (roll >= 58 && roll < 66)) {
            const bool note = roll < 52;
            auto& records = note ? model.notes : model.activities;
            const std::string id = Any(note ? noteIds : activityIds);
            if (!Exists(s, note ? "note" : "activity", id) || !model.Live(records[id].contact)) return;
            if (rng() % 4 == 0) {
                ASSERT_EQ(Ask(s, std::string("remove ") + (note ? "note " : "activity ") + id), "0");
                records[id].deleted = std::max(records[id].deleted, now);
                return;
            }
            EditText(s, note, id);
            if (rng() % 3 == 0 && Exists(1 - s, note ? "note" : "activity", id)) {
                Advance(static_cast<int>(rng() % 2));
                EditText(1 - s, note, id);
            }
        } else if (roll < 70) {
            const std::string contact = LiveContact(s);
            if (contact.empty()) return;
            const std::string id = Ask(s, "email " + contact + " " + Value("mail") + "@example.com");
            ASSERT_TRUE(IsId(id)) << id;
            model.emails[id] = contact;
        } else if (roll < 80) {
            const std::string group = groups[rng() % groups.size()];
            const std::string contact = LiveContact(s);
            if (contact.empty()) return;
            const bool in = Ask(s, "member " + group + " " + contact) == "1";
            ASSERT_EQ(Ask(s, (in ? "leave " : "join ") + group + " " + contact), "0");
            model.members[group][contact].Set(s, in ? "0" : "1", now);
            // A link and an unlink in one second on one side cannot be told
            // apart by their stamps: the next change goes a second later.
            Advance(1);
        } else if (roll < 88) {
            (void)Send(s);
        } else if (roll < 96) {
            Deliver(s);
        } else {
            Advance(1 + static_cast<int>(rng() % 3));
        }
    }

    // ------------------------------------------------------------ checks

    std::vector<std::string> Dump(int s) {
        const std::string path = (dir.path() / (std::string("dump-") + char('a' + s) + ".txt")).string();
        const std::string count = Ask(s, "dump " + path);
        EXPECT_FALSE(count.empty() || !std::isdigit(static_cast<unsigned char>(count[0]))) << count;
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The side's records as the model sees them: records of deleted contacts
    // left out, the members of a group that are alive, an address without
    // its primary mark (either side's first address is its primary one).
    std::map<std::string, std::string> Shown(const std::vector<std::string>& lines) {
        std::map<std::string, std::string> shown;
        for (const std::string& line : lines) {
            std::vector<std::string> w = Words(line);
            if (w.size() < 2) continue;
            const std::string& id = w[1];
            if (w[0] == "contact") {
                if (model.contacts.count(id) && !model.Live(id)) continue;
            } else if (w[0] == "group") {
                std::string kept = "group " + id;
                bool after = false;
                for (size_t i = 2; i < w.size(); ++i) {
                    if (after && model.contacts.count(w[i]) && !model.Live(w[i])) continue;
                    if (w[i] == "members") after = true;
                    kept += " " + w[i];
                }
                shown[id] = kept;
                continue;
            } else if (w[0] == "note" || w[0] == "activity") {
                // A deleted contact's notes and activities went with it.
                const auto& records = w[0] == "note" ? model.notes : model.activities;
                if (auto known = records.find(id); known != records.end() && !model.Live(known->second.contact))
                    continue;
                if (w[0] == "note" && w.size() > 5 && model.contacts.count(w[5]) && !model.Live(w[5])) continue;
            } else if (w[0] == "email" && w.size() > 4) {
                if (model.contacts.count(w[4]) && !model.Live(w[4])) continue;
                shown[id] = w[0] + " " + id + " " + w[2] + " contact " + w[4];
                continue;
            }
            shown[id] = line;
        }
        return shown;
    }

    // Whether a record's two sides may differ for good: a field both sides
    // changed in the same second.
    bool Split(const std::string& id) {
        if (auto c = model.contacts.find(id); c != model.contacts.end())
            return c->second.company.Split() || c->second.city.Split();
        if (auto n = model.notes.find(id); n != model.notes.end()) return n->second.text.Split();
        if (auto a = model.activities.find(id); a != model.activities.end()) return a->second.text.Split();
        if (auto g = model.members.find(id); g != model.members.end())
            for (const auto& [contact, member] : g->second)
                if (model.Live(contact) && member.Split()) return true;
        return false;
    }

    static std::string History(const Versioned& v) {
        std::string out;
        for (const Edit& e : v.edits)
            out += " " + std::string(1, char('a' + e.side)) + ":" + e.value + "@" +
                   std::to_string(e.stamp - kStartSeconds);
        return out;
    }

    void CheckSide(int s, const std::map<std::string, std::string>& shown) {
        SCOPED_TRACE(s == 0 ? "side a" : "side b");
        const std::vector<std::string> markedWords = Words(Ask(s, "marked"));
        const std::set<std::string> marked(markedWords.begin() + (markedWords.empty() ? 0 : 1), markedWords.end());
        for (const auto& [id, contact] : model.contacts) {
            if (contact.gone) {
                // Gone where it was deleted, marked where the deletion arrived.
                if (Exists(s, "contact", id)) {
                    EXPECT_TRUE(marked.count(id)) << "contact " << id << " not marked";
                }
                continue;
            }
            auto found = shown.find(id);
            ASSERT_NE(found, shown.end()) << "contact " << id << " missing";
            const std::string expected =
                "contact " + id + " " + contact.company.Expected(s) + "|||" + contact.city.Expected(s) + "|";
            EXPECT_EQ(found->second, expected);
        }
        for (const bool note : {true, false}) {
            for (const auto& [id, record] : note ? model.notes : model.activities) {
                if (!model.Live(record.contact)) continue;
                auto found = shown.find(id);
                if (!record.Alive()) {
                    EXPECT_EQ(found, shown.end()) << "deleted " << (note ? "note " : "activity ") << id << " is here";
                    continue;
                }
                ASSERT_NE(found, shown.end()) << (note ? "note " : "activity ") << id << " missing";
                // A note's text follows its group id (blanks for none), an
                // activity's subject its date and time.
                const std::string& line = found->second;
                const size_t group = line.find(" group ");
                const std::vector<std::string> w = Words(line);
                const std::string text =
                    note ? (group == std::string::npos ? "" : line.substr(group + 20)) : (w.size() > 4 ? w[4] : "");
                EXPECT_EQ(text, record.text.Expected(s)) << found->second;
                EXPECT_NE(found->second.find(record.contact), std::string::npos) << found->second;
            }
        }
        for (const auto& [id, contact] : model.emails)
            if (model.Live(contact)) {
                EXPECT_EQ(shown.count(id), 1u) << "address " << id << " missing";
            }
        for (const auto& [group, members] : model.members) {
            auto found = shown.find(group);
            ASSERT_NE(found, shown.end()) << "group " << group;
            for (const auto& [contact, member] : members) {
                if (!model.Live(contact)) continue;
                const bool in = found->second.find(contact) != std::string::npos;
                EXPECT_EQ(in, member.Expected(s) == "1")
                    << "group " << group << " member " << contact << History(member);
            }
        }
    }

    void Check(int round) {
        SCOPED_TRACE("seed " + std::to_string(GetParam()) + " round " + std::to_string(round));
        const std::map<std::string, std::string> a = Shown(Dump(0)), b = Shown(Dump(1));
        CheckSide(0, a);
        CheckSide(1, b);
        std::set<std::string> ids;
        for (const auto* shown : {&a, &b})
            for (const auto& [id, line] : *shown) ids.insert(id);
        for (const std::string& id : ids) {
            if (Split(id)) continue;
            auto inA = a.find(id), inB = b.find(id);
            EXPECT_EQ(inA == a.end() ? "(missing)" : inA->second, inB == b.end() ? "(missing)" : inB->second);
        }
    }

    Side side[2];
    Model model;
    std::vector<std::string> groups, contactIds, noteIds, activityIds;
    std::mt19937 rng{GetParam()};
    uint32_t now = kStartSeconds;
    int values = 0;
    int damaged = 0;
};

TEST_P(SyncModelTest, BothDatabasesEndAsTheModelSaysAfterEachFullExchange) {
    constexpr int kSteps = 240;
    constexpr int kStepsPerRound = 40;
    for (int step = 1; step <= kSteps && !HasFatalFailure(); ++step) {
        Step();
        if (step % kStepsPerRound == 0) {
            FullExchange();
            Check(step / kStepsPerRound);
            Advance(1);
        }
    }
    for (int s = 0; s < 2; ++s) EXPECT_EQ(Ask(s, "close"), "0");
}

// The first seeds, and seeds that once failed: 13 (an activity whose
// contact's packet came late lost its link), 34 (likewise an address).
INSTANTIATE_TEST_SUITE_P(Seeds, SyncModelTest, ::testing::Values(1u, 2u, 3u, 13u, 34u));

}  // namespace
