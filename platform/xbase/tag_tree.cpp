// The B+tree of one tag: descents, steps along the leaves, counts per page,
// and inserting and removing entries with splits and joins.
#include <algorithm>
#include <cstring>

#include "index_impl.h"

namespace xbase {

using cdx::kNoPage;
using cdx::Node;

namespace {
constexpr int kMaxDepth = 64;

void SetEntry(Node* n, size_t i, const char* key, uint32_t recno, size_t kl) {
    std::memcpy(n->keys.data() + i * kl, key, kl);
    n->recnos[i] = recno;
}

void InsertEntry(Node* n, size_t i, const char* key, uint32_t recno, uint32_t child, size_t kl) {
    n->keys.insert(i * kl, key, kl);
    n->recnos.insert(n->recnos.begin() + static_cast<long>(i), recno);
    if (!n->leaf) n->children.insert(n->children.begin() + static_cast<long>(i), child);
}

void EraseEntry(Node* n, size_t i, size_t kl) {
    n->keys.erase(i * kl, kl);
    n->recnos.erase(n->recnos.begin() + static_cast<long>(i));
    if (!n->leaf) n->children.erase(n->children.begin() + static_cast<long>(i));
}

// Moves entries [k, n) of `from` into the empty node `to`.
void MoveTail(Node* from, Node* to, size_t k, size_t kl) {
    to->keys.assign(from->keys, k * kl, std::string::npos);
    to->recnos.assign(from->recnos.begin() + static_cast<long>(k), from->recnos.end());
    if (!from->leaf) to->children.assign(from->children.begin() + static_cast<long>(k), from->children.end());
    from->keys.resize(k * kl);
    from->recnos.resize(k);
    if (!from->leaf) from->children.resize(k);
}

// A tree deeper than this, or a walk along the leaves longer than the file
// has pages, is a damaged (cyclic) tree.
IndexFailure TooDeep(uint32_t page) { return IndexFailure{kErrIndexDamage, "a tree deeper than any index's", page}; }
IndexFailure Cycle(uint32_t page) { return IndexFailure{kErrIndexDamage, "a leaf chain that runs in a circle", page}; }
IndexFailure Misplaced(uint32_t page) {
    return IndexFailure{kErrIndexDamage, "an inner page where a leaf belongs", page};
}

}  // namespace

// Leaf `left`'s last entry against the first of `right`, the leaf after it
// along the chain (both not empty): at or beyond it is a tree out of order.
// And the chain must follow the tree: the inner pages place `left`'s last
// entry in `left`, and the leaf after `left` by the inner pages is `right`
// (past leaves left empty), so a link that ends the chain early or passes a
// leaf is damage, not the end of the walk. A pair found so stays so until
// the tree changes (its version) or either page is read again.
bool IndexCore::JoinedInTree(TagState& t, Node& left, const Node& right) {
    if (left.right == right.offset && left.joined == t.version + 1) return true;
    const size_t last = left.size() - 1;
    char a[kMaxKeyLength], b[kMaxKeyLength];
    if (t.CompareEntries(KeyOf(t, left, last, a), left.recnos[last], KeyOf(t, right, 0, b), right.recnos[0]) >= 0)
        return false;
    if (TreeSuccessor(t, left) != right.offset) return false;
    if (left.right == right.offset) left.joined = t.version + 1;
    return true;
}

// The first leaf holding entries after the not empty leaf `leaf` by the
// inner pages (kNoPage after the last); damage when they do not place the
// leaf's last entry in it.
uint32_t IndexCore::TreeSuccessor(TagState& t, const Node& leaf) {
    const size_t last = leaf.size() - 1;
    char buffer[kMaxKeyLength];
    std::memcpy(buffer, KeyOf(t, leaf, last, buffer), t.key_length);
    const uint32_t recno = leaf.recnos[last], at = leaf.offset;
    std::vector<PathStep> path;
    const Loc found = Descend(
        t, [&](const char* key, uint32_t r) { return t.CompareEntries(key, r, buffer, recno) >= 0; }, &path);
    if (found.leaf != at || found.index != last)
        throw IndexFailure{kErrIndexDamage, "a leaf that the inner pages place elsewhere", at};
    for (size_t depth = path.size(); depth-- > 0;) {
        const Node* parent = Fetch(t, path[depth].page);
        if (path[depth].index + 1 >= parent->size()) continue;
        uint32_t page = parent->children[path[depth].index + 1];
        for (size_t down = depth + 1;; ++down) {
            if (down > static_cast<size_t>(kMaxDepth)) throw TooDeep(page);
            const Node* n = Fetch(t, page);
            if (n->leaf) {
                // Leaves another writer left empty are passed, along the chain.
                for (uint64_t guard = 0; n->size() == 0 && n->right != kNoPage; ++guard) {
                    if (guard > file_end / cdx::kPageSize + 1) throw Cycle(page);
                    page = n->right;
                    n = Fetch(t, page);
                    if (!n->leaf) throw Misplaced(page);
                }
                return n->size() == 0 ? kNoPage : page;
            }
            page = n->children.front();
        }
    }
    return kNoPage;
}

// The first leaf holding an entry by the inner pages (kNoPage: none).
uint32_t IndexCore::TreeFirstLeaf(TagState& t) {
    uint32_t page = First(t).leaf;
    const Node* n = Fetch(t, page);
    for (uint64_t guard = 0; n->size() == 0; ++guard) {
        if (n->right == kNoPage) return kNoPage;
        if (guard > file_end / cdx::kPageSize + 1) throw Cycle(page);
        page = n->right;
        n = Fetch(t, page);
        if (!n->leaf) throw Misplaced(page);
    }
    return page;
}

// ---- descents -------------------------------------------------------------------

// Long keys leave two or three entries on an inner page, so a descent passes
// many of them, most not in the cache: under a change's lock (the cache
// checked against the file as it was taken) those are searched where the
// view of the file holds them, without decoding them into the cache (a change
// of one fetches it then). Reads keep what they fetch: a tree that fits in the
// cache is then searched without the lock.
const uint8_t* IndexCore::InnerInView(TagState& t, uint32_t offset) {
    if (lock_state != 2 || Cached(offset) || offset < cdx::kHeaderSize || offset % cdx::kPageSize != 0) return nullptr;
    if (!InView(offset, cdx::kPageSize)) return nullptr;
    const uint8_t* p = view.base + offset;
    if (inner_checked.Test(offset / cdx::kPageSize)) return p;
    const size_t kl = t.key_length, stride = kl + 8;
    const size_t n = cdx::Get16(p + 2);
    if (cdx::Get16(p) > 1 || n == 0 || kl == 0 || kl > 255 || cdx::kInteriorHeader + n * stride > cdx::kPageSize)
        return nullptr;
    auto page_ok = [&](uint32_t q) {
        return q >= cdx::kHeaderSize && q % cdx::kPageSize == 0 && q + uint64_t{cdx::kPageSize} <= file_end &&
               q != offset;
    };
    const uint32_t left = cdx::Get32(p + 4), right = cdx::Get32(p + 8);
    if ((left != kNoPage && !page_ok(left)) || (right != kNoPage && !page_ok(right))) return nullptr;
    const uint8_t* e = p + cdx::kInteriorHeader;
    for (size_t i = 0; i < n; ++i, e += stride) {
        const uint32_t recno = cdx::GetBig32(e + kl);
        if (!page_ok(cdx::GetBig32(e + kl + 4)) || (recno > 0 && !RecnoInBounds(recno))) return nullptr;
        if (i > 0 && t.CompareEntries(reinterpret_cast<const char*>(e - stride), cdx::GetBig32(e - stride + kl),
                                      reinterpret_cast<const char*>(e), recno) >= 0)
            return nullptr;
    }
    inner_checked.Set(offset / cdx::kPageSize);
    return p;
}

template <class Ge>
Loc IndexCore::Descend(TagState& t, const Ge& ge, std::vector<PathStep>* path) {
    uint32_t page = t.header.root;
    const size_t kl = t.key_length;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) throw TooDeep(page);
        if (const uint8_t* inner = InnerInView(t, page)) {
            const size_t n = cdx::Get16(inner + 2), stride = kl + 8;
            const uint8_t* entries = inner + cdx::kInteriorHeader;
            size_t lo = 0, hi = n;
            while (lo < hi) {
                const size_t mid = (lo + hi) / 2;
                const uint8_t* e = entries + mid * stride;
                if (ge(reinterpret_cast<const char*>(e), cdx::GetBig32(e + kl)))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            if (lo == n) lo = n - 1;
            if (path) path->push_back(PathStep{page, lo});
            page = cdx::GetBig32(entries + lo * stride + kl + 4);
            continue;
        }
        Node* n = Fetch(t, page);
        // First entry at or after the target (entries are in tag order).
        size_t lo = 0, hi = n->size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (ge(n->key(mid, kl), n->recnos[mid]))
                hi = mid;
            else
                lo = mid + 1;
        }
        if (n->leaf) return Loc{page, lo};
        if (lo == n->size()) lo = n->size() - 1;  // beyond every entry: the last child
        if (path) path->push_back(PathStep{page, lo});
        page = n->children[lo];
    }
}

// Each leaf reached from its neighbour must go on where that one ended: a
// walk then only moves forward in (key, record number), so a tree out of
// order (damage, or another tool's changes under another order) is reported
// instead of walked in circles. Keys within one page are the page checks' part.
// The leaves met stay in the cache for the rest of the operation (pages leave
// it between operations, or all at once just before a restart).
bool IndexCore::Normalize(TagState& t, Loc& loc) {
    Node* before = nullptr;  // the last leaf left that was not empty
    for (uint64_t guard = 0;; ++guard) {
        if (guard > file_end / cdx::kPageSize + 1) throw Cycle(loc.leaf);
        Node* n = Peek(t, loc.leaf);
        if (!n->leaf) throw Misplaced(loc.leaf);
        if (before && n->size() > 0 && !JoinedInTree(t, *before, *n)) throw Cycle(loc.leaf);
        if (loc.index < n->size()) return true;
        if (n->right == kNoPage) {
            // The chain's end must be the tree's: a link cut short is damage.
            const Node* last = n->size() > 0 ? n : before;
            if (last && TreeSuccessor(t, *last) != kNoPage) throw Cycle(loc.leaf);
            return false;
        }
        if (n->size() > 0) before = n;
        const uint32_t from = loc.leaf;
        loc = Loc{n->right, 0};
        CrossLeaf(t, from, loc.leaf, true);
    }
}

Loc IndexCore::First(TagState& t) {
    return Descend(
        t, [](const char*, uint32_t) { return true; }, nullptr);
}

bool IndexCore::Last(TagState& t, Loc& loc) {
    uint32_t page = t.header.root;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) throw TooDeep(page);
        Node* n = Fetch(t, page);
        if (n->leaf) {
            // Pass leaves left empty by another writer.
            for (uint64_t guard = 0; n->size() == 0; ++guard) {
                if (n->left == kNoPage) return false;
                if (guard > file_end / cdx::kPageSize + 1) throw Cycle(page);
                page = n->left;
                n = Fetch(t, page);
                if (!n->leaf) throw Misplaced(page);
            }
            loc = Loc{page, n->size() - 1};
            return true;
        }
        page = n->children.back();
    }
}

bool IndexCore::StepForward(TagState& t, Loc& loc) {
    Loc next{loc.leaf, loc.index + 1};
    if (!Normalize(t, next)) return false;
    loc = next;
    return true;
}

bool IndexCore::StepBackward(TagState& t, Loc& loc) {
    if (loc.index > 0) {
        --loc.index;
        return true;
    }
    uint32_t page = loc.leaf;
    const Node* after = nullptr;  // the first leaf left that was not empty
    for (uint64_t guard = 0;; ++guard) {
        if (guard > file_end / cdx::kPageSize + 1) throw Cycle(page);
        Node* n = Peek(t, page);
        if (!after && n->size() > 0) after = n;
        if (n->left == kNoPage) {
            if (after && TreeFirstLeaf(t) != after->offset) throw Cycle(page);
            return false;
        }
        CrossLeaf(t, page, n->left, false);
        page = n->left;
        Node* left = Peek(t, page);
        if (!left->leaf) throw Misplaced(page);
        if (left->size() > 0) {
            const size_t last = left->size() - 1;
            if (after && !JoinedInTree(t, *left, *after)) throw Cycle(page);
            loc = Loc{page, last};
            return true;
        }
    }
}

// Leaves an append split off lie wherever the file ended then, so a walk
// along them seldom meets the pages one after another that the contiguous
// read-ahead (Fetch) serves. A walk that crossed two leaves in a row and
// misses the next takes the leaves after it along the chain into a window at
// once, under the one lock and change-counter check that the first miss
// took: from the pages kept as bytes as they are stored, else from the file.
// The window is a quarter of the cache at most; the one refilled is the one
// the step does not come from.
void IndexCore::CrossLeaf(TagState& t, uint32_t from, uint32_t to, bool forward) {
    const size_t ahead_leaves = std::clamp<size_t>(owner->options_.cache_pages / 4, 4, 64);
    chain_steps = from == chain_end ? chain_steps + 1 : 1;
    chain_end = to;
    if (chain_steps < 2 || Held(to)) return;
    int w = 1 - window_now, i_from;
    size_t at;
    if (FindInWindow(from, &i_from, &at)) w = 1 - i_from;
    ClearWindow(w);
    uint32_t page = to;
    // Leaves in the cache already are passed over (the walk finds them there);
    // one in a window ends the run (the walk turned, or the chain is a circle).
    for (size_t i = 0, steps = 0; i < ahead_leaves && steps < 2 * ahead_leaves; ++i, ++steps) {
        if (i > 0) {
            int in;
            size_t place;
            if (page == kNoPage || FindInWindow(page, &in, &place)) break;
            if (const Node* held = Cached(page)) {
                if (!held->leaf) break;
                page = forward ? held->right : held->left;
                --i;
                continue;
            }
        }
        std::unique_ptr<Node> n;
        if (i == 0) {
            n = LoadLeaf(t, page);  // the page the walk needs: its failures are the walk's
        } else {
            // A page further on that fails is reported when (and if) the walk gets there.
            try {
                n = LoadLeaf(t, page);
            } catch (const IndexFailure&) {
                break;
            }
        }
        if (!n) break;  // an inner page: the walk finds it out of place itself
        page = forward ? n->right : n->left;
        window[w].pages.push_back(n->offset);
        window_bits.Set(n->offset / cdx::kPageSize);
        ++windowed;
        window[w].nodes.push_back(std::move(n));
    }
    window_now = w;
    window_at = 0;
}

// ---- counts ---------------------------------------------------------------------

uint64_t IndexCore::CountUnder(TagState& t, uint32_t page, int depth) {
    // A page met again while it is being counted is a cycle: every page is
    // counted once at most, whatever the damage.
    constexpr uint64_t kCounting = ~uint64_t{0};
    if (depth > kMaxDepth) throw TooDeep(page);
    auto it = t.counts.find(page);
    if (it != t.counts.end()) {
        if (it->second == kCounting) throw IndexFailure{kErrIndexDamage, "a page that lies under itself", page};
        return it->second;
    }
    t.counts[page] = kCounting;
    Node* n = Fetch(t, page);
    uint64_t total = 0;
    if (n->leaf) {
        total = n->size();
    } else {
        // Children may be fetched (and the cache may grow) below; keep a copy.
        const std::vector<uint32_t> children = n->children;
        for (uint32_t child : children) total += CountUnder(t, child, depth + 1);
        // More entries than the file's pages can hold: pages reached twice.
        if (total > file_end / cdx::kPageSize * (cdx::kPageSize / 3))
            throw IndexFailure{kErrIndexDamage, "pages reached more than once", page};
    }
    t.counts[page] = total;
    return total;
}

template <class Ge>
uint64_t IndexCore::RankOf(TagState& t, const Ge& ge) {
    uint64_t before = 0;
    uint32_t page = t.header.root;
    const size_t kl = t.key_length;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) throw TooDeep(page);
        Node* n = Fetch(t, page);
        size_t lo = 0, hi = n->size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (ge(n->key(mid, kl), n->recnos[mid]))
                hi = mid;
            else
                lo = mid + 1;
        }
        if (n->leaf) return before + lo;
        const std::vector<uint32_t> children = n->children;
        for (size_t i = 0; i < lo && i < children.size(); ++i) before += CountUnder(t, children[i], depth + 1);
        if (lo == children.size()) return before;
        page = children[lo];
    }
}

bool IndexCore::AtOrdinal(TagState& t, uint64_t ordinal, Loc& loc) {
    uint32_t page = t.header.root;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) throw TooDeep(page);
        Node* n = Fetch(t, page);
        if (n->leaf) {
            if (ordinal >= n->size()) return false;
            loc = Loc{page, static_cast<size_t>(ordinal)};
            return true;
        }
        const std::vector<uint32_t> children = n->children;
        size_t i = 0;
        for (; i < children.size(); ++i) {
            const uint64_t c = CountUnder(t, children[i], depth + 1);
            if (ordinal < c) break;
            ordinal -= c;
        }
        if (i == children.size()) return false;
        page = children[i];
    }
}

// ---- the tag's position ---------------------------------------------------------------

void IndexCore::SetPosition(TagState& t, const Loc& loc) {
    Node* n = Peek(t, loc.leaf);
    t.pos = TagState::Pos::kEntry;
    t.key_ready = false;
    t.cur_recno = n->recnos[loc.index];
    t.leaf = loc.leaf;
    t.index = loc.index;
    t.pos_version = t.version;
}

void IndexCore::SetEnd(TagState& t) {
    t.pos = TagState::Pos::kEnd;
    t.cur_key.clear();
    t.key_ready = true;
    t.cur_recno = 0;
}

void IndexCore::PinKey(TagState& t) {
    if (t.key_ready) return;
    t.key_ready = true;
    const Node* n = Held(t.leaf);
    if (n && n->leaf && t.index < n->size() && n->recnos[t.index] == t.cur_recno) {
        char buffer[kMaxKeyLength];
        t.cur_key.assign(KeyOf(t, *n, t.index, buffer), t.key_length);
        return;
    }
    // Every way a leaf leaves the cache or changes pins the keys on it first;
    // a position found without its leaf has nothing to be found again by.
    t.pos = TagState::Pos::kNone;
    t.cur_key.clear();
    t.cur_recno = 0;
}

void IndexCore::PinKeysOn(uint32_t offset) {
    for (auto& tag : tags) {
        TagState& t = *tag->state_;
        if (!t.key_ready && t.leaf == offset) PinKey(t);
    }
}

int IndexCore::Locate(TagState& t, Loc& loc) {
    if (t.pos != TagState::Pos::kEntry) return kSeekEnd;
    if (t.pos_version == t.version) {
        loc = Loc{t.leaf, t.index};
        Node* n = Peek(t, loc.leaf);
        // The tree has not changed since the position was taken.
        if (n->leaf && loc.index < n->size() && n->recnos[loc.index] == t.cur_recno) return kSeekFound;
    }
    // The tree changed since: find the entry again by key and record number.
    const std::string key = CurrentKey(t);
    const uint32_t recno = t.cur_recno;
    loc = Descend(
        t, [&](const char* k, uint32_t r) { return t.CompareEntries(k, r, key.data(), recno) >= 0; }, nullptr);
    if (!Normalize(t, loc)) return kSeekEnd;
    Node* n = Peek(t, loc.leaf);
    char buffer[kMaxKeyLength];
    const bool same =
        n->recnos[loc.index] == recno && std::memcmp(KeyOf(t, *n, loc.index, buffer), key.data(), t.key_length) == 0;
    return same ? kSeekFound : kSeekAfter;
}

// ---- changes ------------------------------------------------------------------------

bool IndexCore::HasKey(TagState& t, const char* key) {
    Loc loc = Descend(
        t, [&](const char* k, uint32_t) { return t.CompareKeys(k, key) >= 0; }, nullptr);
    if (!Normalize(t, loc)) return false;
    return std::memcmp(Fetch(t, loc.leaf)->key(loc.index, t.key_length), key, t.key_length) == 0;
}

bool IndexCore::Insert(TagState& t, const char* key, uint32_t recno) {
    const size_t kl = t.key_length;
    std::vector<PathStep> path;
    path.reserve(16);  // a tree about ten deep: one allocation
    Loc loc = Descend(
        t, [&](const char* k, uint32_t r) { return t.CompareEntries(k, r, key, recno) >= 0; }, &path);
    Node* leaf = Fetch(t, loc.leaf);
    if (loc.index < leaf->size() && leaf->recnos[loc.index] == recno &&
        std::memcmp(leaf->key(loc.index, kl), key, kl) == 0)
        return false;  // already there
    for (const PathStep& s : path) t.counts.erase(s.page);
    t.counts.erase(loc.leaf);
    PinKey(t);
    ++t.version;

    const bool at_end = loc.index == leaf->size();
    // A bound on the new size spares encoding the leaf on every insert: the
    // new key stores at most its whole length, the key after it only gets
    // shorter (it shares at least as much with the new key as with the one
    // before), and the packed numbers may widen by a byte or so each.
    size_t bound = 0;
    if (leaf->bytes_bound) {
        uint32_t max_recno = 0;
        for (uint32_t r : leaf->recnos) max_recno = std::max(max_recno, r);
        const size_t old_entry = cdx::LeafEntryBytes(kl, max_recno);
        const size_t new_entry = cdx::LeafEntryBytes(kl, std::max(max_recno, recno));
        const char* prev = loc.index > 0 ? leaf->key(loc.index - 1, kl) : nullptr;
        bound = leaf->bytes_bound + cdx::StoredKeyBytes(prev, key, kl, t.fill) + new_entry +
                leaf->size() * (new_entry - old_entry);
    }
    InsertEntry(leaf, loc.index, key, recno, 0, kl);
    MarkDirty(leaf);
    Node* split = nullptr;
    if (bound == 0 || bound > cdx::kPageSize) bound = cdx::LeafBytes(*leaf, kl, t.fill);
    leaf->bytes_bound = bound;
    if (bound > cdx::kPageSize) {
        leaf->bytes_bound = 0;
        // Split where both halves fit; an append at the far right keeps the
        // left page full, as sequential keys would otherwise leave half-empty pages.
        const size_t n = leaf->size();
        std::vector<size_t> candidates;
        if (at_end && leaf->right == kNoPage) candidates.push_back(n - 1);
        for (size_t d = 0; d < n; ++d) {
            if (n / 2 + d < n && n / 2 + d >= 1) candidates.push_back(n / 2 + d);
            if (d && n / 2 >= d + 1) candidates.push_back(n / 2 - d);
        }
        size_t k = 0;
        for (size_t c : candidates) {
            if (c == 0 || c >= n) continue;
            if (cdx::LeafBytes(*leaf, kl, t.fill, 0, c) <= cdx::kPageSize &&
                cdx::LeafBytes(*leaf, kl, t.fill, c, n) <= cdx::kPageSize) {
                k = c;
                break;
            }
        }
        if (k == 0) throw IndexFailure{kErrIndex};
        const uint32_t leaf_page = leaf->offset;
        split = NewNode(t, true);
        leaf = Fetch(t, leaf_page);
        MoveTail(leaf, split, k, kl);
        split->right = leaf->right;
        split->left = leaf->offset;
        if (leaf->right != kNoPage) {
            Node* after = Fetch(t, leaf->right);
            after->left = split->offset;
            MarkDirty(after);
        }
        leaf->right = split->offset;
        if (leaf->root) {
            leaf->root = false;
        }
    }

    // An entry put before the leaf's last, without a split, leaves the pages
    // above as they are (each holds its children's last entries): they are
    // not fetched at all, as the descent searched them in the view.
    if (!split && !at_end) return true;

    // Carry the new last entries and any split up the path.
    Node* child = leaf;
    const size_t capacity = cdx::InteriorCapacity(kl);
    for (size_t level = path.size(); level-- > 0;) {
        Node* parent = Fetch(t, path[level].page);
        const size_t i = path[level].index;
        const size_t old_size = parent->size();
        bool last_changed = false;
        const size_t cl = child->size() - 1;
        if (parent->recnos[i] != child->recnos[cl] || std::memcmp(parent->key(i, kl), child->key(cl, kl), kl) != 0) {
            SetEntry(parent, i, child->key(cl, kl), child->recnos[cl], kl);
            MarkDirty(parent);
            last_changed = i == old_size - 1;
        }
        Node* parent_split = nullptr;
        if (split) {
            const size_t sl = split->size() - 1;
            InsertEntry(parent, i + 1, split->key(sl, kl), split->recnos[sl], split->offset, kl);
            MarkDirty(parent);
            if (i == old_size - 1) last_changed = true;
            // Long keys leave room for only two or three entries per interior
            // page; shifting one entry to a sibling with room keeps the pages
            // fuller and the tree shallower than splitting would.
            if (parent->size() > capacity && level > 0) {
                Node* grand = Fetch(t, path[level - 1].page);
                const size_t gi = path[level - 1].index;
                const uint32_t parent_page = parent->offset;
                Node* left = gi > 0 ? Fetch(t, grand->children[gi - 1]) : nullptr;
                parent = Fetch(t, parent_page);
                if (left && !left->leaf && left->size() < capacity) {
                    InsertEntry(left, left->size(), parent->key(0, kl), parent->recnos[0], parent->children[0], kl);
                    EraseEntry(parent, 0, kl);
                    SetEntry(grand, gi - 1, left->key(left->size() - 1, kl), left->recnos.back(), kl);
                    MarkDirty(left);
                    MarkDirty(grand);
                    t.counts.erase(left->offset);
                } else {
                    Node* right = gi + 1 < grand->size() ? Fetch(t, grand->children[gi + 1]) : nullptr;
                    parent = Fetch(t, parent_page);
                    if (right && !right->leaf && right->size() < capacity) {
                        const size_t last = parent->size() - 1;
                        InsertEntry(right, 0, parent->key(last, kl), parent->recnos[last], parent->children[last], kl);
                        EraseEntry(parent, last, kl);
                        MarkDirty(right);
                        t.counts.erase(right->offset);
                        last_changed = true;  // the grandparent takes the parent's new last entry
                    }
                }
            }
            if (parent->size() > capacity) {
                const size_t n = parent->size();
                const size_t k = (i + 1 == n - 1 && parent->right == kNoPage) ? n - 1 : n / 2;
                const uint32_t parent_page = parent->offset;
                parent_split = NewNode(t, false);
                parent = Fetch(t, parent_page);
                MoveTail(parent, parent_split, k, kl);
                parent_split->right = parent->right;
                parent_split->left = parent->offset;
                if (parent->right != kNoPage) {
                    Node* after = Fetch(t, parent->right);
                    after->left = parent_split->offset;
                    MarkDirty(after);
                }
                parent->right = parent_split->offset;
                parent->root = false;
            }
        }
        if (!parent_split && !last_changed) return true;
        child = parent;
        split = parent_split;
    }
    if (split) {
        // The root split: a new root above the two halves.
        const uint32_t child_page = child->offset, split_page = split->offset;
        Node* root = NewNode(t, false);
        child = Fetch(t, child_page);
        split = Fetch(t, split_page);
        child->root = false;
        root->root = true;
        InsertEntry(root, 0, child->key(child->size() - 1, kl), child->recnos.back(), child_page, kl);
        InsertEntry(root, 1, split->key(split->size() - 1, kl), split->recnos.back(), split_page, kl);
        t.header.root = root->offset;
        RootMoved(t);
    }
    return true;
}

// Whether the entry of `step` (a page and entry the descent passed) holds
// the last entry of `child` already, answered where the view holds the page
// (false when it is not there: the caller fetches it).
bool IndexCore::ParentEntryIs(TagState& t, const PathStep& step, const Node& child) {
    const uint8_t* inner = InnerInView(t, step.page);
    if (!inner || step.index >= cdx::Get16(inner + 2) || child.size() == 0) return false;
    const size_t kl = t.key_length, last = child.size() - 1;
    const uint8_t* e = inner + cdx::kInteriorHeader + step.index * (kl + 8);
    char buffer[kMaxKeyLength];
    return cdx::GetBig32(e + kl) == child.recnos[last] && std::memcmp(e, KeyOf(t, child, last, buffer), kl) == 0;
}

bool IndexCore::Remove(TagState& t, const char* key, uint32_t recno) {
    const size_t kl = t.key_length;
    std::vector<PathStep> path;
    path.reserve(16);  // a tree about ten deep: one allocation
    Loc loc = Descend(
        t, [&](const char* k, uint32_t r) { return t.CompareEntries(k, r, key, recno) >= 0; }, &path);
    Node* leaf = Fetch(t, loc.leaf);
    if (loc.index >= leaf->size() || leaf->recnos[loc.index] != recno ||
        std::memcmp(leaf->key(loc.index, kl), key, kl) != 0)
        return false;
    for (const PathStep& s : path) t.counts.erase(s.page);
    t.counts.erase(loc.leaf);
    PinKey(t);
    ++t.version;

    EraseEntry(leaf, loc.index, kl);
    MarkDirty(leaf);
    leaf->bytes_bound = 0;  // the key after it may now store more
    Node* child = leaf;
    bool child_emptied = leaf->size() == 0;
    for (size_t level = path.size(); level-- > 0;) {
        if (!child_emptied && ParentEntryIs(t, path[level], *child)) break;
        Node* parent = Fetch(t, path[level].page);
        const size_t i = path[level].index;
        const bool was_last = i == parent->size() - 1;
        if (child_emptied) {
            // Unlink the empty page from its level and drop it from the parent.
            // Its page is not reused; a reindex gives the space back.
            const uint32_t left = child->left, right = child->right, dead = child->offset;
            if (left != kNoPage) {
                Node* l = Fetch(t, left);
                l->right = right;
                MarkDirty(l);
            }
            if (right != kNoPage) {
                Node* r = Fetch(t, right);
                r->left = left;
                MarkDirty(r);
            }
            memo_node = nullptr;
            Forget(dead);
            t.counts.erase(dead);
            parent = Fetch(t, path[level].page);
            EraseEntry(parent, i, kl);
            MarkDirty(parent);
            if (parent->size() == 0) {
                if (level == 0) {
                    // The tree is empty: the root becomes an empty leaf.
                    parent->leaf = true;
                    parent->root = true;
                    parent->left = parent->right = kNoPage;
                    parent->children.clear();
                    return true;
                }
                child = parent;
                child_emptied = true;
                continue;
            }
            child_emptied = false;
            if (!was_last) break;
            child = parent;
            continue;
        }
        const size_t cl = child->size() - 1;
        if (parent->recnos[i] == child->recnos[cl] && std::memcmp(parent->key(i, kl), child->key(cl, kl), kl) == 0)
            break;
        SetEntry(parent, i, child->key(cl, kl), child->recnos[cl], kl);
        MarkDirty(parent);
        if (!was_last) break;
        child = parent;
    }
    // A root left with one child hands the root over to it.
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        // Most often an inner page of more entries, as the view holds it.
        if (const uint8_t* inner = InnerInView(t, t.header.root); inner && cdx::Get16(inner + 2) != 1) break;
        Node* root = Fetch(t, t.header.root);
        if (root->leaf || root->size() != 1) break;
        const uint32_t only = root->children[0];
        Node* next = Fetch(t, only);
        next->root = true;
        next->left = next->right = kNoPage;
        MarkDirty(next);
        t.counts.erase(t.header.root);
        t.header.root = only;
        RootMoved(t);
    }
    return true;
}

// ---- tag operations -----------------------------------------------------------------

// A descending tag is its tree read from the end: these give the tag's own
// order over the tree's.
namespace {
// The ordinal of the entry at `loc` in the tree.
uint64_t RankAt(IndexCore& impl, TagState& t, const Loc& loc) {
    Node* node = impl.Fetch(t, loc.leaf);
    const std::string key(node->key(loc.index, t.key_length), t.key_length);
    const uint32_t recno = node->recnos[loc.index];
    return impl.RankOf(t, [&](const char* k, uint32_t r) { return t.CompareEntries(k, r, key.data(), recno) >= 0; });
}

bool FirstInOrder(IndexCore& impl, TagState& t, Loc& loc) {
    if (t.descending) return impl.Last(t, loc);
    loc = impl.First(t);
    return impl.Normalize(t, loc);
}

bool LastInOrder(IndexCore& impl, TagState& t, Loc& loc) {
    if (!t.descending) return impl.Last(t, loc);
    loc = impl.First(t);
    return impl.Normalize(t, loc);
}

bool StepInOrder(IndexCore& impl, TagState& t, Loc& loc, bool forward) {
    return forward != t.descending ? impl.StepForward(t, loc) : impl.StepBackward(t, loc);
}

uint64_t RankInOrder(IndexCore& impl, TagState& t, const Loc& loc) {
    const uint64_t rank = RankAt(impl, t, loc);
    return t.descending ? impl.CountUnder(t, t.header.root, 0) - 1 - rank : rank;
}

bool AtInOrder(IndexCore& impl, TagState& t, uint64_t ordinal, Loc& loc) {
    if (t.descending) {
        const uint64_t total = impl.CountUnder(t, t.header.root, 0);
        if (ordinal >= total) return false;
        ordinal = total - 1 - ordinal;
    }
    return impl.AtOrdinal(t, ordinal, loc) && impl.Normalize(t, loc);
}

// Locate in the tag's order: kSeekAfter lands on the entry that follows the
// one that left, in the tag's order.
int LocateInOrder(IndexCore& impl, TagState& t, Loc& loc) {
    const int where = impl.Locate(t, loc);
    if (!t.descending || where == kSeekFound) return where;
    if (where == kSeekAfter) return impl.StepBackward(t, loc) ? kSeekAfter : kSeekEnd;
    if (t.pos != TagState::Pos::kEntry) return kSeekEnd;
    return impl.Last(t, loc) ? kSeekAfter : kSeekEnd;  // its entry left and was the tree's last
}

// After a descent to the first entry past the target, the entry before it in
// the tree is the first at or after the target in a descending tag.
bool BeforeInTree(IndexCore& impl, TagState& t, Loc& loc) { return impl.StepBackward(t, loc); }

int Prefix(const char* key, const std::string& bound) {
    const int c = std::memcmp(key, bound.data(), bound.size());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

int Tag::Top() {
    TagState& t = *state_;
    IndexCore& impl = *file_->impl_;
    return impl.Run(false, [&]() -> int {
        if (!t.valid) return kErrTagName;
        Loc loc;
        if (!FirstInOrder(impl, t, loc)) {
            impl.SetEnd(t);
            return kSeekEnd;
        }
        impl.SetPosition(t, loc);
        return kSeekFound;
    });
}

int Tag::Bottom() {
    TagState& t = *state_;
    IndexCore& impl = *file_->impl_;
    return impl.Run(false, [&]() -> int {
        if (!t.valid) return kErrTagName;
        Loc loc;
        if (!LastInOrder(impl, t, loc)) {
            impl.SetEnd(t);
            return kSeekEnd;
        }
        impl.SetPosition(t, loc);
        return kSeekFound;
    });
}

int Tag::Seek(std::string_view key) {
    TagState& t = *state_;
    IndexCore& impl = *file_->impl_;
    const size_t m = std::min(key.size(), t.key_length);
    const std::string wanted = t.ToStored(key.substr(0, m));
    return impl.Run(false, [&]() -> int {
        if (!t.valid) return kErrTagName;
        Loc loc;
        bool found;
        if (!t.descending) {
            loc = impl.Descend(
                t, [&](const char* k, uint32_t) { return Prefix(k, wanted) >= 0; }, nullptr);
            found = impl.Normalize(t, loc);
        } else {
            loc = impl.Descend(
                t, [&](const char* k, uint32_t) { return Prefix(k, wanted) > 0; }, nullptr);
            found = BeforeInTree(impl, t, loc);
        }
        if (!found) {
            impl.SetEnd(t);
            return kSeekEnd;
        }
        impl.SetPosition(t, loc);
        return std::memcmp(impl.CurrentKey(t).data(), wanted.data(), m) == 0 ? kSeekFound : kSeekAfter;
    });
}

int Tag::SeekEntry(std::string_view key, uint32_t recno) {
    TagState& t = *state_;
    IndexCore& impl = *file_->impl_;
    std::string wanted = t.ToStored(key.substr(0, std::min(key.size(), t.key_length)));
    wanted.resize(t.key_length, t.key_fill);
    return impl.Run(false, [&]() -> int {
        if (!t.valid) return kErrTagName;
        Loc loc;
        bool found;
        if (!t.descending) {
            loc = impl.Descend(
                t, [&](const char* k, uint32_t r) { return t.CompareEntries(k, r, wanted.data(), recno) >= 0; },
                nullptr);
            found = impl.Normalize(t, loc);
        } else {
            loc = impl.Descend(
                t, [&](const char* k, uint32_t r) { return t.CompareEntries(k, r, wanted.data(), recno) > 0; },
                nullptr);
            found = BeforeInTree(impl, t, loc);
        }
        if (!found) {
            impl.SetEnd(t);
            return kSeekEnd;
        }
        impl.SetPosition(t, loc);
        return (t.cur_recno == recno && impl.CurrentKey(t) == wanted) ? kSeekFound : kSeekAfter;
    });
}

int Tag::GoToOrdinal(int64_t ordinal) {
    TagState& t = *state_;
    IndexCore& impl = *file_->impl_;
    return impl.Run(false, [&]() -> int {
        if (!t.valid) return kErrTagName;
        Loc loc;
        if (ordinal < 0 || !AtInOrder(impl, t, static_cast<uint64_t>(ordinal), loc)) {
            impl.SetEnd(t);
            return kSeekEnd;
        }
        impl.SetPosition(t, loc);
        return kSeekFound;
    });
}

int Tag::Skip(int64_t n, int64_t* moved_out) {
    TagState& t = *state_;
    IndexCore& impl = *file_->impl_;
    int64_t moved = 0;
    const int rc = impl.Run(false, [&]() -> int {
        moved = 0;
        if (!t.valid) return kErrTagName;
        if (n == 0) return 0;
        // One step that stays on the position's leaf, over a tree unchanged
        // since the position was taken: the neighbouring entry of that leaf,
        // as the walk below would find it, without finding the position again.
        if ((n == 1 || n == -1) && t.pos == TagState::Pos::kEntry && t.pos_version == t.version) {
            const Node* leaf = impl.Peek(t, t.leaf);
            const bool up = (n > 0) != t.descending;
            if (leaf->leaf && t.index < leaf->size() && leaf->recnos[t.index] == t.cur_recno &&
                (up ? t.index + 1 < leaf->size() : t.index > 0)) {
                t.index = up ? t.index + 1 : t.index - 1;
                t.cur_recno = leaf->recnos[t.index];
                t.key_ready = false;
                moved = n;
                return 0;
            }
        }
        Loc loc;
        const int where = LocateInOrder(impl, t, loc);
        int64_t remaining = n > 0 ? n : -n;
        if (n > 0) {
            if (where == kSeekEnd) {
                if (t.pos == TagState::Pos::kEntry) impl.SetEnd(t);  // its entry left and nothing follows
                return 0;
            }
            if (where == kSeekAfter) {  // the entry left the tag: the next one is the first step
                ++moved;
                --remaining;
            }
            if (remaining > 32) {
                const uint64_t at = RankInOrder(impl, t, loc);
                const uint64_t total = impl.CountUnder(t, t.header.root, 0);
                const uint64_t target = std::min<uint64_t>(at + static_cast<uint64_t>(remaining), total - 1);
                moved += static_cast<int64_t>(target - at);
                if (!AtInOrder(impl, t, target, loc))
                    throw IndexFailure{kErrIndexDamage, "counts that do not match the leaves", t.header.root};
            } else {
                while (remaining > 0 && StepInOrder(impl, t, loc, true)) {
                    ++moved;
                    --remaining;
                }
            }
        } else {
            if (where == kSeekEnd) {  // from the end a step back reaches the last entry
                if (!LastInOrder(impl, t, loc)) {
                    impl.SetEnd(t);
                    return 0;
                }
                --moved;
                --remaining;
            }
            if (remaining > 32) {
                const uint64_t at = RankInOrder(impl, t, loc);
                const uint64_t target =
                    at > static_cast<uint64_t>(remaining) ? at - static_cast<uint64_t>(remaining) : 0;
                moved -= static_cast<int64_t>(at - target);
                if (!AtInOrder(impl, t, target, loc))
                    throw IndexFailure{kErrIndexDamage, "counts that do not match the leaves", t.header.root};
            } else {
                while (remaining > 0 && StepInOrder(impl, t, loc, false)) {
                    --moved;
                    --remaining;
                }
            }
        }
        impl.SetPosition(t, loc);
        return 0;
    });
    if (moved_out) *moved_out = rc < 0 ? 0 : moved;
    return rc;
}

bool Tag::Eof() const { return state_->pos != TagState::Pos::kEntry; }
bool Tag::HasCurrent() const { return state_->pos == TagState::Pos::kEntry; }
std::string Tag::CurrentKey() {
    return HasCurrent() ? state_->FromStored(file_->impl_->CurrentKey(*state_)) : std::string();
}
void Tag::CurrentKey(std::string& out) {
    if (HasCurrent())
        state_->FromStored(file_->impl_->CurrentKey(*state_), out);
    else
        out.clear();
}
uint32_t Tag::RecordNumber() { return HasCurrent() ? state_->cur_recno : 0; }

int64_t Tag::Count() {
    TagState& t = *state_;
    IndexCore& impl = *file_->impl_;
    int64_t out = 0;
    const int rc = impl.Run(false, [&]() -> int {
        if (!t.valid) return kErrTagName;
        out = static_cast<int64_t>(impl.CountUnder(t, t.header.root, 0));
        return 0;
    });
    return rc < 0 ? rc : out;
}

int64_t Tag::Ordinal() {
    TagState& t = *state_;
    IndexCore& impl = *file_->impl_;
    int64_t out = 0;
    const int rc = impl.Run(false, [&]() -> int {
        if (!t.valid) return kErrTagName;
        Loc loc;
        if (LocateInOrder(impl, t, loc) == kSeekEnd) {
            out = static_cast<int64_t>(impl.CountUnder(t, t.header.root, 0));
            return 0;
        }
        out = static_cast<int64_t>(RankInOrder(impl, t, loc));
        return 0;
    });
    return rc < 0 ? rc : out;
}

int64_t Tag::CountRange(std::string_view low, std::string_view high) {
    TagState& t = *state_;
    IndexCore& impl = *file_->impl_;
    std::string lo = t.ToStored(low.substr(0, std::min(low.size(), t.key_length)));
    std::string hi = t.ToStored(high.substr(0, std::min(high.size(), t.key_length)));
    // The range is of keys; a descending tag's lower bound is the greater key.
    if (t.descending) std::swap(lo, hi);
    int64_t out = 0;
    const int rc = impl.Run(false, [&]() -> int {
        if (!t.valid) return kErrTagName;
        const uint64_t first =
            lo.empty() ? 0 : impl.RankOf(t, [&](const char* k, uint32_t) { return Prefix(k, lo) >= 0; });
        const uint64_t end = hi.empty() ? impl.CountUnder(t, t.header.root, 0)
                                        : impl.RankOf(t, [&](const char* k, uint32_t) { return Prefix(k, hi) > 0; });
        out = end > first ? static_cast<int64_t>(end - first) : 0;
        return 0;
    });
    return rc < 0 ? rc : out;
}

int Tag::Refresh() { return file_->Refresh(); }

}  // namespace xbase
