/*
 * Keeps elements in arrays, linked lists and hash maps, and passes them one at a time to a shared
 * helper that settles their byte form in an archive. An array holds its elements in one vector and
 * counts its promised room separately. Lists and maps build theirs by placement new in nodes cut
 * from larger blocks, so an element keeps its address until it is removed. A POSITION is the
 * address of such a node: a walk fetches a start position, and each step moves it on before
 * handing out the current element, until it is null. Lists and maps must run the element
 * destructors themselves before the blocks go, because the block store knows nothing of types.
 */
#pragma once
// The framework collections: growable arrays, doubly linked lists with nodes
// allocated in blocks, and hash maps with a fixed bucket count whose walk order
// (bucket by bucket from 0, newest entry of a bucket first) shows in files.
//
// Array growth: with no grow-by set, an array that must grow takes room for
// size/8 more elements, at least 4 and at most 1024 at a time; SetSize's
// grow-by replaces that rule. The first allocation is exactly the size asked
// (or the grow-by when set and larger).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "mfc/afx_types.h"
#include "mfc/archive.h"
#include "mfc/cstring.h"
#include "mfc/object.h"

namespace mfc {

// How the elements of a collection go into an archive.
template <class T>
void SerializeElement(CArchive& ar, T& element) {
    if constexpr (std::is_same_v<T, CString>) {
        if (ar.IsStoring())
            ar << element;
        else
            ar >> element;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        // Both branches pass the value through a uint32_t and a four-byte buffer, so a wider type
        // would overrun them.
        static_assert(sizeof(T) <= 4, "archives hold integers of at most 32 bits");
        using U = std::make_unsigned_t<std::conditional_t<std::is_enum_v<T>, int, T>>;
        if (ar.IsStoring()) {
            // The low sizeof(T) bytes go out lowest first whatever the host's byte order: the WORD
            // 0x1234 is written as 34 12.
            uint32_t v = static_cast<uint32_t>(static_cast<U>(element));
            BYTE bytes[4];
            for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<BYTE>(v >> (8 * i));
            ar.Write(bytes, sizeof(T));
        } else {
            BYTE bytes[4] = {};
            // A short read throws before the element is assigned, so the element keeps its earlier
            // value.
            if (ar.Read(bytes, sizeof(T)) != sizeof(T)) throw CArchiveException(CArchiveException::endOfFile);
            uint32_t v = 0;
            for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
            // Going through the unsigned type of the same width brings negative values back: bytes
            // FF FF read into a short give 65535, then -1.
            element = static_cast<T>(static_cast<U>(v));
        }
    } else if constexpr (std::is_base_of_v<CObject, T>) {
        element.Serialize(ar);
    } else {
        // Pointers and records have no archive form; their collections are never stored.
        (void)ar;
        (void)element;
        // This is a run-time throw rather than a static_assert because Serialize is virtual and
        // gets compiled for pointer collections too. An empty one stores without reaching it.
        throw CNotSupportedException();
    }
}

// Hash of a map key: integers and pointers by value shifted right by 4; texts
// by h = h * 33 + byte over their bytes.
template <class K>
inline UINT HashKey(K key) {
    if constexpr (std::is_pointer_v<K>) {
        return static_cast<UINT>(reinterpret_cast<uintptr_t>(key) >> 4);
    } else if constexpr (sizeof(K) <= 4) {
        // Dropping the low 4 bits makes 16 neighbouring values share a hash: 0x20 to 0x2F all give
        // 2. Changing this would change the order in which maps are walked and stored.
        return static_cast<UINT>(static_cast<uint32_t>(key) >> 4);
    } else {
        return static_cast<UINT>(static_cast<uint64_t>(key) >> 4);
    }
}
template <>
inline UINT HashKey<const char*>(const char* key) {
    UINT h = 0;
    // Bytes are read as unsigned so that characters above 0x7F add the same amount on every
    // platform. "ab" gives 97, then 97 * 33 + 98 = 3299, which is bucket 1 of 17. A null key
    // hashes to 0 like an empty one.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); p && *p; ++p) h = (h << 5) + h + *p;
    return h;
}
template <>
inline UINT HashKey<const CString&>(const CString& key) {
    // Converts to the character pointer, so a CString and a plain text with the same bytes up to
    // the first zero hash alike.
    return HashKey<const char*>(key);
}

// Fixed-size nodes handed out from blocks of blockSize; all blocks are given
// back at once by FreeAll.
class NodeBlocks {
public:
    // A free node holds the link to the next free node in its own first bytes, so no node may be
    // smaller than a pointer. A block size of 0 becomes 1, since Take needs at least one node from
    // a new block.
    NodeBlocks(size_t nodeSize, size_t blockSize)
        : nodeSize_(std::max(nodeSize, sizeof(void*))), blockSize_(blockSize ? blockSize : 1) {}
    ~NodeBlocks() { FreeAll(); }
    NodeBlocks(const NodeBlocks&) = delete;
    NodeBlocks& operator=(const NodeBlocks&) = delete;
    // Returns raw memory: the caller constructs the contents. A new block is allocated only when
    // no free node is left, so with a block size of 10 the eleventh node in use brings the second
    // block.
    void* Take() {
        if (!free_) {
            char* block =
                static_cast<char*>(::operator new (nodeSize_* blockSize_, std::align_val_t{alignof(std::max_align_t)}));
            blocks_.push_back(block);
            // Threads the block from its last node to its first, which leaves free_ at the first
            // node, and nodes are then handed out in rising address order.
            for (size_t i = blockSize_; i-- > 0;) {
                void* node = block + i * nodeSize_;
                *static_cast<void**>(node) = free_;
                free_ = node;
            }
        }
        void* node = free_;
        free_ = *static_cast<void**>(node);
        return node;
    }
    // The contents must already be destroyed, because the link overwrites their first bytes. The
    // node given back last is the next one taken.
    void Give(void* node) {
        *static_cast<void**>(node) = free_;
        free_ = node;
    }
    // Runs no destructors, and every node taken so far becomes invalid. Clearing free_ makes the
    // next Take allocate a new block instead of following a link into freed memory.
    void FreeAll() {
        for (char* b : blocks_) ::operator delete (b, std::align_val_t{alignof(std::max_align_t)});
        blocks_.clear();
        free_ = nullptr;
    }
    size_t BlockCount() const { return blocks_.size(); }

private:
    size_t nodeSize_;
    size_t blockSize_;
    std::vector<char*> blocks_;
    void* free_ = nullptr;
};

}  // namespace mfc

// ---------------------------------------------------------------- arrays

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;
    // Copies the elements but not the grow-by setting; assignment likewise leaves the target's own
    // grow-by in place.
    CArray(const CArray& other) : CObject() { Copy(other); }
    CArray& operator=(const CArray& other) {
        if (this != &other) Copy(other);
        return *this;
    }
    ~CArray() override = default;

    int GetSize() const { return size_; }
    int GetCount() const { return size_; }
    BOOL IsEmpty() const { return size_ == 0; }
    int GetUpperBound() const { return size_ - 1; }
    // Elements the array has room for before it must grow again.
    int GetCapacity() const { return max_; }

    // growBy -1 keeps the current rule; 0 selects the size/8 rule.
    void SetSize(int newSize, int growBy = -1) {
        if (newSize < 0) throw std::invalid_argument("CArray::SetSize: negative size");
        if (growBy >= 0) growBy_ = growBy;
        // Size 0 gives the memory back and resets the room, so the next growth counts as a first
        // allocation. The grow-by stays set.
        if (newSize == 0) {
            data_.clear();
            data_.shrink_to_fit();
            size_ = max_ = 0;
            return;
        }
        if (max_ == 0) {
            int room = std::max(newSize, growBy_);
            Reallocate(room);
        } else if (newSize > max_) {
            int grow = growBy_;
            // For example, a full array of 100 asked for 101 elements grows by 100 / 8 = 12 to
            // room for 112. One of 16 would get 2 by division and takes the minimum of 4.
            if (grow == 0) grow = std::min(1024, std::max(4, size_ / 8));
            int room = std::max(newSize, max_ + grow);
            Reallocate(room);
        }
        // The room was reserved above, so this never reallocates. Added elements are
        // value-initialised (numbers 0, pointers null); when shrinking, the surplus ones are
        // destroyed and the room stays.
        data_.resize(static_cast<size_t>(newSize));
        size_ = newSize;
    }
    // An array emptied through RemoveAt still has its room; here that drops to 0, and the next
    // growth is a first allocation.
    void FreeExtra() {
        if (size_ != max_) Reallocate(size_);
    }
    void RemoveAll() { SetSize(0); }

    TYPE GetAt(int i) const { return data_.at(Check(i)); }
    void SetAt(int i, ARG_TYPE e) { data_.at(Check(i)) = e; }
    TYPE& ElementAt(int i) { return data_.at(Check(i)); }
    const TYPE& ElementAt(int i) const { return data_.at(Check(i)); }
    TYPE& operator[](int i) { return ElementAt(i); }
    const TYPE& operator[](int i) const { return ElementAt(i); }
    // The pointer holds only until the array reallocates; an empty array gives null even when it
    // has room.
    TYPE* GetData() { return size_ ? data_.data() : nullptr; }
    const TYPE* GetData() const { return size_ ? data_.data() : nullptr; }

    void SetAtGrow(int i, ARG_TYPE e) {
        if (i < 0) throw std::out_of_range("CArray::SetAtGrow: negative index");
        if (i >= size_) {
            TYPE copy(e);  // e may live inside the array
            // Slots between the old end and i are value-initialised: setting index 5 in an array
            // of 2 gives size 6, with 2 to 4 at their defaults.
            SetSize(i + 1);
            data_[static_cast<size_t>(i)] = std::move(copy);
        } else {
            data_[static_cast<size_t>(i)] = e;
        }
    }
    int Add(ARG_TYPE e) {
        int i = size_;
        SetAtGrow(i, e);
        return i;
    }
    int Append(const CArray& src) {
        int old = size_;
        // The source is copied before the resize, so an array can be appended to itself even
        // though SetSize may move its storage.
        std::vector<TYPE> copy(src.data_.begin(), src.data_.end());
        SetSize(size_ + static_cast<int>(copy.size()));
        std::move(copy.begin(), copy.end(), data_.begin() + old);
        return old;
    }
    void Copy(const CArray& src) {
        if (this == &src) return;
        std::vector<TYPE> copy(src.data_.begin(), src.data_.end());
        SetSize(static_cast<int>(copy.size()));
        std::move(copy.begin(), copy.end(), data_.begin());
    }
    void InsertAt(int i, ARG_TYPE e, int count = 1) {
        if (i < 0 || count < 0) throw std::out_of_range("CArray::InsertAt");
        if (count == 0) return;
        TYPE copy(e);
        if (i >= size_) {
            // Inserting past the end leaves value-initialised slots between the old end and i.
            SetSize(i + count);
        } else {
            int old = size_;
            SetSize(size_ + count);
            // The ranges overlap, so the move runs from the highest element down. With 5 elements,
            // i = 1 and count = 2, elements 1 to 4 go to 3 to 6 and slots 1 and 2 are free to
            // fill.
            std::move_backward(data_.begin() + i, data_.begin() + old, data_.begin() + old + count);
        }
        for (int k = 0; k < count; ++k) data_[static_cast<size_t>(i + k)] = copy;
    }
    void InsertAt(int start, const CArray* src) {
        if (!src || src->size_ == 0) return;
        std::vector<TYPE> copy(src->data_.begin(), src->data_.end());
        // Opens the gap by inserting the first element as often as needed; the loop then writes
        // the real elements over it. The copy taken above lets src be this array.
        InsertAt(start, copy[0], static_cast<int>(copy.size()));
        for (size_t k = 0; k < copy.size(); ++k) data_[static_cast<size_t>(start) + k] = copy[k];
    }
    void RemoveAt(int i, int count = 1) {
        if (i < 0 || count < 0 || i + count > size_) throw std::out_of_range("CArray::RemoveAt");
        // The room stays as it was, even when the last element goes; RemoveAll and FreeExtra are
        // what give memory back.
        data_.erase(data_.begin() + i, data_.begin() + i + count);
        size_ -= count;
    }

    // Archive form: the element count, then each element.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<DWORD>(size_));
            for (auto& e : data_) mfc::SerializeElement(ar, e);
        } else {
            DWORD n = ar.ReadCount();
            // The old contents go only after the count has been read. Elements are then added one
            // by one under the growth rule, so a throw midway leaves those read so far.
            RemoveAll();
            for (DWORD k = 0; k < n; ++k) {
                TYPE e{};
                mfc::SerializeElement(ar, e);
                Add(e);
            }
        }
    }

private:
    // Throws for negative indexes and for those at or past size_, even where the array has room
    // there.
    size_t Check(int i) const {
        if (i < 0 || i >= size_) throw std::out_of_range("CArray index out of range");
        return static_cast<size_t>(i);
    }
    // Moves the elements into a new vector, so pointers and references into the array become
    // invalid. room must be at least the current size.
    void Reallocate(int room) {
        std::vector<TYPE> fresh;
        fresh.reserve(static_cast<size_t>(room));
        for (auto& e : data_) fresh.push_back(std::move(e));
        data_.swap(fresh);
        max_ = room;
    }

    std::vector<TYPE> data_;
    int size_ = 0;
    // The room promised by the growth rule, tracked here because a vector may reserve more than it
    // was asked for.
    int max_ = 0;
    int growBy_ = 0;
};

class CByteArray : public CArray<BYTE, BYTE> {};
class CWordArray : public CArray<WORD, WORD> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CPtrArray : public CArray<void*, void*> {};
class CObArray : public CArray<CObject*, CObject*> {};
class CStringArray : public CArray<CString, const CString&> {
public:
    // Declaring Add here hides the base's, so the CString form is repeated beside the text form.
    int Add(const CString& e) { return CArray::Add(e); }
    int Add(const char* e) { return CArray::Add(CString(e)); }
};

// ---------------------------------------------------------------- lists

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
    // Lives in raw memory from the block store: NewNode constructs only data, and RemoveAt or
    // RemoveAll must destroy it by hand.
    struct Node {
        Node* next;
        Node* prev;
        TYPE data;
    };

public:
    explicit CList(int blockSize = 10) : blocks_(sizeof(Node), static_cast<size_t>(blockSize)) {}
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() override { RemoveAll(); }

    int GetCount() const { return count_; }
    int GetSize() const { return count_; }
    BOOL IsEmpty() const { return count_ == 0; }

    TYPE& GetHead() { return Need(head_)->data; }
    const TYPE& GetHead() const { return Need(head_)->data; }
    TYPE& GetTail() { return Need(tail_)->data; }
    const TYPE& GetTail() const { return Need(tail_)->data; }

    TYPE RemoveHead() {
        Node* n = Need(head_);
        // The value is copied out first, because RemoveAt destroys the node's element and may free
        // its block.
        TYPE v = n->data;
        RemoveAt(ToPos(n));
        return v;
    }
    TYPE RemoveTail() {
        Node* n = Need(tail_);
        TYPE v = n->data;
        RemoveAt(ToPos(n));
        return v;
    }
    POSITION AddHead(ARG_TYPE e) {
        Node* n = NewNode(nullptr, head_, e);
        if (head_)
            head_->prev = n;
        else
            tail_ = n;
        head_ = n;
        return ToPos(n);
    }
    POSITION AddTail(ARG_TYPE e) {
        Node* n = NewNode(tail_, nullptr, e);
        if (tail_)
            tail_->next = n;
        else
            head_ = n;
        tail_ = n;
        return ToPos(n);
    }
    void AddTail(const CList* other) {
        for (POSITION p = other->GetHeadPosition(); p;) AddTail(other->GetNext(p));
    }
    void AddHead(const CList* other) {
        // Walks the other list from its tail so that its order survives: adding 1, 2 in front of 3
        // puts in 2, then 1, giving 1, 2, 3.
        for (POSITION p = other->GetTailPosition(); p;) AddHead(other->GetPrev(p));
    }
    void RemoveAll() {
        for (Node* n = head_; n;) {
            Node* next = n->next;
            n->data.~TYPE();
            n = next;
        }
        head_ = tail_ = nullptr;
        count_ = 0;
        blocks_.FreeAll();
    }

    POSITION GetHeadPosition() const { return ToPos(head_); }
    POSITION GetTailPosition() const { return ToPos(tail_); }
    TYPE& GetNext(POSITION& p) {
        Node* n = Need(ToNode(p));
        // Moves p on before returning, so the element just returned may be removed without
        // breaking the walk. p is null after the last element.
        p = ToPos(n->next);
        return n->data;
    }
    const TYPE& GetNext(POSITION& p) const {
        Node* n = Need(ToNode(p));
        p = ToPos(n->next);
        return n->data;
    }
    TYPE& GetPrev(POSITION& p) {
        Node* n = Need(ToNode(p));
        p = ToPos(n->prev);
        return n->data;
    }
    const TYPE& GetPrev(POSITION& p) const {
        Node* n = Need(ToNode(p));
        p = ToPos(n->prev);
        return n->data;
    }
    TYPE& GetAt(POSITION p) { return Need(ToNode(p))->data; }
    const TYPE& GetAt(POSITION p) const { return Need(ToNode(p))->data; }
    void SetAt(POSITION p, ARG_TYPE e) { Need(ToNode(p))->data = e; }

    void RemoveAt(POSITION p) {
        Node* n = Need(ToNode(p));
        if (n->prev)
            n->prev->next = n->next;
        else
            head_ = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            tail_ = n->prev;
        n->data.~TYPE();
        blocks_.Give(n);
        // No element is left to destroy at this point, so the call only frees the blocks and
        // resets the ends.
        if (--count_ == 0) RemoveAll();  // an empty list gives its blocks back
    }
    POSITION InsertBefore(POSITION p, ARG_TYPE e) {
        // A null position means the head here, and the tail in InsertAfter.
        if (!p) return AddHead(e);
        Node* at = Need(ToNode(p));
        Node* n = NewNode(at->prev, at, e);
        if (at->prev)
            at->prev->next = n;
        else
            head_ = n;
        at->prev = n;
        return ToPos(n);
    }
    POSITION InsertAfter(POSITION p, ARG_TYPE e) {
        if (!p) return AddTail(e);
        Node* at = Need(ToNode(p));
        Node* n = NewNode(at, at->next, e);
        if (at->next)
            at->next->prev = n;
        else
            tail_ = n;
        at->next = n;
        return ToPos(n);
    }
    // From the node after startAfter (or the head); null when absent.
    POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const {
        // Passing back the last result finds the next match, so repeated calls visit all equal
        // elements.
        Node* n = startAfter ? ToNode(startAfter)->next : head_;
        for (; n; n = n->next)
            if (n->data == value) return ToPos(n);
        return nullptr;
    }
    POSITION FindIndex(int index) const {
        if (index < 0 || index >= count_) return nullptr;
        Node* n = head_;
        while (index-- > 0) n = n->next;
        return ToPos(n);
    }
    // Blocks of nodes currently held (for tests of the block allocation).
    size_t GetBlockCount() const { return blocks_.BlockCount(); }

private:
    static POSITION ToPos(Node* n) { return reinterpret_cast<POSITION>(n); }
    static Node* ToNode(POSITION p) { return reinterpret_cast<Node*>(p); }
    static Node* Need(Node* n) {
        if (!n) throw std::out_of_range("CList: no such element");
        return n;
    }
    Node* NewNode(Node* prev, Node* next, ARG_TYPE e) {
        // The copy is made before a node is taken, so a copy constructor that throws leaves the
        // list unchanged. Only the new node's own links are set here; the caller must link its
        // neighbours and the list's ends.
        TYPE copy(e);  // e may live in a node of this list
        void* raw = blocks_.Take();
        Node* n = static_cast<Node*>(raw);
        n->next = next;
        n->prev = prev;
        new (&n->data) TYPE(std::move(copy));
        ++count_;
        return n;
    }

    mfc::NodeBlocks blocks_;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int count_ = 0;
};

// Holds bare pointers: removing an entry or destroying the list does not delete what they point
// to.
class CPtrList : public CList<void*, void*> {
public:
    explicit CPtrList(int blockSize = 10) : CList(blockSize) {}
};
class CObList : public CList<CObject*, CObject*> {
public:
    explicit CObList(int blockSize = 10) : CList(blockSize) {}
};
class CStringList : public CList<CString, const CString&> {
public:
    explicit CStringList(int blockSize = 10) : CList(blockSize) {}
};

// ---------------------------------------------------------------- maps

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
    struct Assoc {
        Assoc* next;
        // Kept so that a walk can go on to the next bucket without hashing the key again.
        UINT bucket;
        KEY key;
        VALUE value;
    };

public:
    using KeyType = KEY;
    using ValueType = VALUE;
    static constexpr UINT kDefaultHashTableSize = 17;

    explicit CMap(int blockSize = 10) : blocks_(sizeof(Assoc), static_cast<size_t>(blockSize)) {}
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    ~CMap() override { RemoveAll(); }

    int GetCount() const { return count_; }
    int GetSize() const { return count_; }
    BOOL IsEmpty() const { return count_ == 0; }
    UINT GetHashTableSize() const { return tableSize_; }

    // Takes effect while the map is empty (the table is made at the first insertion).
    void InitHashTable(UINT size, BOOL allocNow = TRUE) {
        // Entries sit in buckets chosen by the hash modulo the table size, so a new size would
        // make the existing ones unfindable.
        if (count_ != 0) throw std::logic_error("CMap::InitHashTable on a filled map");
        if (size == 0) size = 1;
        table_.clear();
        tableSize_ = size;
        if (allocNow) table_.assign(size, nullptr);
    }

    BOOL Lookup(ARG_KEY key, VALUE& value) const {
        const Assoc* a = Find(key);
        if (!a) return FALSE;
        // Only a hit writes to value; after a miss the caller's variable is unchanged.
        value = a->value;
        return TRUE;
    }
    // A missing key is inserted with a default value, so use Lookup to test for a key. The
    // reference stays good until that entry is removed, since entries do not move.
    VALUE& operator[](ARG_KEY key) {
        Assoc* a = Find(key);
        if (!a) {
            if (table_.empty()) table_.assign(tableSize_, nullptr);
            UINT b = mfc::HashKey<ARG_KEY>(key) % tableSize_;
            void* raw = blocks_.Take();
            a = static_cast<Assoc*>(raw);
            new (&a->key) KEY(key);
            new (&a->value) VALUE();
            a->bucket = b;
            a->next = table_[b];  // the newest entry leads its bucket
            table_[b] = a;
            ++count_;
        }
        return a->value;
    }
    // Setting an existing key replaces its value and keeps the entry's place in the walk order.
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
    BOOL RemoveKey(ARG_KEY key) {
        if (table_.empty()) return FALSE;
        UINT b = mfc::HashKey<ARG_KEY>(key) % tableSize_;
        // link points at the pointer that leads to the entry, either the bucket's head or the
        // previous entry's next, so both are unlinked the same way.
        for (Assoc** link = &table_[b]; *link; link = &(*link)->next) {
            if ((*link)->key == key) {
                Assoc* a = *link;
                *link = a->next;
                Drop(a);
                if (--count_ == 0) RemoveAll();
                return TRUE;
            }
        }
        return FALSE;
    }
    void RemoveAll() {
        for (Assoc* head : table_)
            for (Assoc* a = head; a;) {
                Assoc* next = a->next;
                a->key.~KEY();
                a->value.~VALUE();
                a = next;
            }
        table_.clear();  // the table size stays as set
        count_ = 0;
        blocks_.FreeAll();
    }

    // The start marker is neither null nor an entry's address; the first GetNextAssoc turns it
    // into the first filled bucket's entry.
    POSITION GetStartPosition() const { return count_ == 0 ? nullptr : BEFORE_START_POSITION; }
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
        if (!pos || table_.empty()) throw std::out_of_range("CMap::GetNextAssoc past the end");
        const Assoc* a;
        if (pos == BEFORE_START_POSITION) {
            a = FirstFrom(0);
        } else {
            a = reinterpret_cast<const Assoc*>(pos);
        }
        if (!a) throw std::out_of_range("CMap::GetNextAssoc past the end");
        // The following entry is settled before returning, so the one just handed out may be
        // removed during the walk. Removing the entry pos now names would leave pos dangling.
        const Assoc* next = a->next ? a->next : FirstFrom(a->bucket + 1);
        pos = reinterpret_cast<POSITION>(const_cast<Assoc*>(next));
        key = a->key;
        value = a->value;
    }

    // Archive form: the element count, then key and value of each entry in walk order.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<DWORD>(count_));
            // The table size is not written, yet it decides the buckets and so the order of
            // entries in the file.
            for (UINT b = 0; b < table_.size(); ++b)
                for (Assoc* a = table_[b]; a; a = a->next) {
                    mfc::SerializeElement(ar, a->key);
                    mfc::SerializeElement(ar, a->value);
                }
        } else {
            DWORD n = ar.ReadCount();
            RemoveAll();
            for (DWORD k = 0; k < n; ++k) {
                KEY key{};
                VALUE value{};
                mfc::SerializeElement(ar, key);
                mfc::SerializeElement(ar, value);
                // Each entry read becomes the newest of its bucket, so loading reverses the order
                // within a bucket: stored as B, A, it is then walked as A, B. A repeated key keeps
                // the last value read.
                SetAt(key, value);
            }
        }
    }

private:
    Assoc* Find(ARG_KEY key) const {
        if (table_.empty()) return nullptr;
        UINT b = mfc::HashKey<ARG_KEY>(key) % tableSize_;
        for (Assoc* a = table_[b]; a; a = a->next)
            if (a->key == key) return a;
        return nullptr;
    }
    // After the last bucket the index equals the table size, the loop does not run, and null ends
    // the walk.
    const Assoc* FirstFrom(UINT bucket) const {
        for (UINT b = bucket; b < table_.size(); ++b)
            if (table_[b]) return table_[b];
        return nullptr;
    }
    // The caller must already have unlinked the entry, and lowers count_ itself.
    void Drop(Assoc* a) {
        a->key.~KEY();
        a->value.~VALUE();
        blocks_.Give(a);
    }

    mfc::NodeBlocks blocks_;
    // Empty until the first insertion or InitHashTable, and again after RemoveAll; otherwise it
    // has exactly tableSize_ buckets. Code that indexes it checks for the empty state first.
    std::vector<Assoc*> table_;
    UINT tableSize_ = kDefaultHashTableSize;
    int count_ = 0;
};

// With the default 17 buckets, keys 0 to 15 share bucket 0 and 16 to 31 bucket 1, while 272 (272
// >> 4 = 17, 17 % 17 = 0) is back in bucket 0.
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
public:
    explicit CMapWordToPtr(int blockSize = 10) : CMap(blockSize) {}
};
// Keys are hashed and compared by address, so the walk order can differ from run to run.
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
public:
    explicit CMapPtrToPtr(int blockSize = 10) : CMap(blockSize) {}
};
class CMapPtrToWord : public CMap<void*, void*, WORD, WORD> {
public:
    explicit CMapPtrToWord(int blockSize = 10) : CMap(blockSize) {}
};
class CMapWordToOb : public CMap<WORD, WORD, CObject*, CObject*> {
public:
    explicit CMapWordToOb(int blockSize = 10) : CMap(blockSize) {}
};
// Looked up by plain text but stored as a CString, so the caller's key buffer need not outlive the
// call.
class CMapStringToPtr : public CMap<CString, const char*, void*, void*> {
public:
    explicit CMapStringToPtr(int blockSize = 10) : CMap(blockSize) {}
};
class CMapStringToOb : public CMap<CString, const char*, CObject*, CObject*> {
public:
    explicit CMapStringToOb(int blockSize = 10) : CMap(blockSize) {}
};
// Keys and values are both kept as CString copies of the texts passed in.
class CMapStringToString : public CMap<CString, const char*, CString, const char*> {
public:
    explicit CMapStringToString(int blockSize = 10) : CMap(blockSize) {}
};
