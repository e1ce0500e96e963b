// The maintenance check of an index file: every tag's tree walked page by
// page, and its keys compared with the records.
#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "index_impl.h"

namespace xbase {

namespace {

// Walks a tag's tree depth first, gathering its leaf entries in tree order, then builds the
// entries the records should give, sorts them the same way and merges the two lists until they
// differ. CheckTag stops at a tag's first fault and puts it into words; Check runs it for each
// tag, joins the texts and marks the file once damage was found. The structure has to hold before
// the records are read, because the merge relies on the entries the walk collected.
constexpr int kMaxDepth = 64;

struct KeyEntry {
    std::string key;
    uint32_t recno;
};

std::string PageName(uint32_t page) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%X", page);
    return text;
}

}  // namespace

int IndexCore::CheckTag(TagState& t, std::string* description) {
    if (!t.valid) return kErrTagName;
    const size_t kl = t.key_length;
    // Tree entries and expected entries are ordered by this one comparison, which also takes the
    // record number, so equal keys of different records still have a fixed place.
    auto less = [&](const KeyEntry& a, const KeyEntry& b) {
        return t.CompareEntries(a.key.data(), a.recno, b.key.data(), b.recno) < 0;
    };
    std::string& problem = *description;

    // The tree, depth first: each page once, every entry above the entry
    // before its subtree (low) and at most the entry over it (high), every
    // leaf at one depth.
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> leaves;
    std::vector<KeyEntry> entries;
    int leaf_depth = -1;
    std::function<void(uint32_t, int, const KeyEntry*, const KeyEntry*)> visit =
        [&](uint32_t page, int depth, const KeyEntry* low, const KeyEntry* high) {
            // The text doubles as the stop signal for the whole recursion, so it must be empty
            // when CheckTag starts.
            if (!problem.empty()) return;
            if (depth > kMaxDepth) {
                problem = "a tree deeper than any index's";
                return;
            }
            // This also ends a walk whose child pointers lead back to a page above.
            if (!seen.insert(page).second) {
                problem = "page " + PageName(page) + " is reached twice";
                return;
            }
            const cdx::Node* n = Fetch(t, page);
            // Keys are copied out because the bounds handed to the children must outlive this
            // page's stay in the cache.
            std::vector<KeyEntry> here;
            for (size_t i = 0; i < n->size(); ++i)
                here.push_back(KeyEntry{std::string(n->key(i, kl), kl), n->recnos[i]});
            // The lower bound is exclusive and the upper inclusive; null, as for the root, means
            // no bound. Order within a page is not tested here, but a misplaced entry shows up in
            // the merge.
            for (const KeyEntry& e : here)
                if ((low && !less(*low, e)) || (high && less(*high, e))) {
                    problem = "page " + PageName(page) + " holds a key outside the range its parent gives";
                    return;
                }
            if (n->leaf) {
                if (leaf_depth < 0) leaf_depth = depth;
                if (leaf_depth != depth) {
                    problem = "leaves at different depths";
                    return;
                }
                leaves.push_back(page);
                entries.insert(entries.end(), here.begin(), here.end());
                return;
            }
            // Children are fetched below and may push this page out of the cache.
            const std::vector<uint32_t> children = n->children;
            // Child i is paired with entry i. With entries 10 and 20, the first child may hold
            // keys above the inherited low and up to 10, the second those above 10 and up to 20.
            for (size_t i = 0; i < children.size() && problem.empty(); ++i)
                visit(children[i], depth + 1, i > 0 ? &here[i - 1] : low, &here[i]);
        };
    visit(t.header.root, 0, nullptr, nullptr);
    if (!problem.empty()) return kErrIndexDamage;

    // The leaf chain runs through the leaves in tree order, both ways.
    for (size_t i = 0; i < leaves.size(); ++i) {
        // For leaves A, B, C, page B must name A on its left and C on its right; the outer ends
        // must hold kNoPage.
        const cdx::Node* n = Fetch(t, leaves[i]);
        const uint32_t left = i > 0 ? leaves[i - 1] : cdx::kNoPage;
        const uint32_t right = i + 1 < leaves.size() ? leaves[i + 1] : cdx::kNoPage;
        if (n->left != left || n->right != right) {
            problem = "the leaf chain leaves the tree at page " + PageName(leaves[i]);
            return kErrIndexDamage;
        }
    }
    if (CountUnder(t, t.header.root, 0) != entries.size()) {
        problem = "counts that do not match the leaves";
        return kErrIndexDamage;
    }

    // The keys the records give.
    RecordSource* source = owner->source_;
    if (!source) return kErrParameter;
    const int32_t count = source->Count();
    if (count < 0) return count;
    std::vector<uint8_t> record(source->layout().width + 1, 0);
    std::vector<KeyEntry> expected;
    char key[kMaxKeyLength];
    for (int32_t r = 1; r <= count; ++r) {
        const int rc = source->Read(r, record.data());
        // A failed read says nothing about the index, so it is returned as its own error and not
        // as damage.
        if (rc != 0) return rc < 0 ? rc : kErrRead;
        // A record that does not pass gives no expected entry, so a key the tree holds for it is
        // reported.
        if (!t.Passes(record.data())) continue;
        t.MakeKey(record.data(), key);  // as stored: collated texts by weight
        expected.push_back(KeyEntry{std::string(key, kl), static_cast<uint32_t>(r)});
    }
    std::sort(expected.begin(), expected.end(), less);
    auto same_key = [&](const KeyEntry& a, const KeyEntry& b) {
        return t.CompareKeys(a.key.data(), b.key.data()) == 0;
    };
    auto describe = [](const char* what, uint32_t recno) { return std::string(what) + std::to_string(recno); };
    size_t i = 0, j = 0;
    // With 5, 7 in the tree and 5, 6, 7 expected, the fives pair off, then 6 sorts before 7 and
    // its record is reported as having no key. When one list runs out, whatever remains in the
    // other is the fault.
    while (i < entries.size() || j < expected.size()) {
        if (!t.unique) {
            if (i < entries.size() && j < expected.size() && !less(entries[i], expected[j]) &&
                !less(expected[j], entries[i])) {
                ++i;
                ++j;
                continue;
            }
            if (j >= expected.size() || (i < entries.size() && less(entries[i], expected[j])))
                problem = describe("a key for record ", entries[i].recno) + " that the record does not give";
            else
                problem = describe("no key for record ", expected[j].recno);
            return kErrIndexDamage;
        }
        // A unique tag: each key once, held by one of the records that give it.
        size_t group_end = j;
        while (group_end < expected.size() && same_key(expected[group_end], expected[j])) ++group_end;
        // If records 2, 5 and 9 give the same key, the group spans three expected entries and one
        // tree entry for any of them satisfies it: i moves by one, j by three.
        if (i < entries.size() && j < expected.size() && same_key(entries[i], expected[j])) {
            bool holder = false;
            for (size_t k = j; k < group_end; ++k) holder = holder || expected[k].recno == entries[i].recno;
            if (!holder) {
                problem = describe("a key for record ", entries[i].recno) + " that the record does not give";
                return kErrIndexDamage;
            }
            // Equal keys are neighbours in tree order, so looking at the next entry is enough.
            if (i + 1 < entries.size() && same_key(entries[i + 1], entries[i])) {
                problem = describe("a unique key held twice, by record ", entries[i + 1].recno);
                return kErrIndexDamage;
            }
            ++i;
            j = group_end;
            continue;
        }
        if (j >= expected.size() || (i < entries.size() && less(entries[i], expected[j])))
            problem = describe("a key for record ", entries[i].recno) + " that the record does not give";
        else
            problem = describe("no key for record ", expected[j].recno);
        return kErrIndexDamage;
    }
    return 0;
}

int IndexFile::Check(std::string* description) {
    if (!open_) return engine_->Fail(kErrParameter);
    std::string all;
    int result = 0;
    for (Tag* tag : tag_list_) {
        TagState& t = *tag->state_;
        std::string problem;
        // Cleared for each tag, so that one tag's damage text is not reported for the next.
        impl_->last_damage.clear();
        const int rc = impl_->Run(false, [&]() -> int {
            // An attempt broken off midway may leave text behind, which would make a further
            // attempt's walk return at once.
            problem.clear();
            return impl_->CheckTag(t, &problem);
        });
        if (rc == 0) continue;
        // Damage lets the remaining tags be checked; another error ends the check here, with only
        // this tag in the description.
        if (rc != kErrIndexDamage) {
            if (description) *description = "tag " + t.name + ": not readable";
            return rc;
        }
        // CheckTag leaves no text when the damage was raised beneath it, while a page was being
        // fetched.
        if (problem.empty()) problem = impl_->last_damage.empty() ? "a damaged page" : impl_->last_damage;
        if (!all.empty()) all += "; ";
        all += "tag " + t.name + ": " + problem;
        result = kErrIndexDamage;
    }
    if (description) *description = all;
    // Found by the check as by a read: the next open that compares stamps tells it.
    if (result == kErrIndexDamage) impl_->MarkDamaged();
    return result;
}

}  // namespace xbase
