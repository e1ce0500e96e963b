#pragma once
// Tagged items: the item record, the item sink through which every producer
// hands items to every consumer, the sinks that accept, keep, forward, remap
// and dispatch items, and the conversions between items, dates and texts.
// The names of the other half of the module are aliases (see exchange/README.md).
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <unordered_map>

#include "exchange/item_tags.h"
#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"

// One item: five words {tag, type, flag, value, length}. The value word holds
// a text's address, so in memory it is pointer-sized; the item never reaches a
// file as it lies in memory (the item stream has its own byte form).
struct TaggedItem {
    int32_t tag;   // field id, column number (flag set) or TAG_ value
    int32_t type;  // ITEM_
    int32_t flag;  // non-zero: tag is a column number
    union {
        int32_t value;     // ITEM_INT, ITEM_STAMP: the value; ITEM_DATETIME: yyyymmdd
        const char* text;  // ITEM_TEXT: the bytes, not owned by the item
    };
    int32_t length;  // ITEM_TEXT: byte count; ITEM_DATETIME: seconds or -1; else 0

    static TaggedItem Text(int32_t tag, const char* bytes, int32_t length, int32_t flag = 0) {
        TaggedItem item{};
        item.tag = tag;
        item.type = ITEM_TEXT;
        item.flag = flag;
        item.text = bytes;
        item.length = length;
        return item;
    }
    static TaggedItem Int(int32_t tag, int32_t value, int32_t flag = 0) { return Word(tag, ITEM_INT, value, 0, flag); }
    static TaggedItem Stamp(int32_t tag, int32_t value, int32_t flag = 0) {
        return Word(tag, ITEM_STAMP, value, 0, flag);
    }
    static TaggedItem DateTime(int32_t tag, int32_t date, int32_t seconds, int32_t flag = 0) {
        return Word(tag, ITEM_DATETIME, date, seconds, flag);
    }

private:
    static TaggedItem Word(int32_t tag, int32_t type, int32_t value, int32_t length, int32_t flag) {
        TaggedItem item{};
        item.tag = tag;
        item.type = type;
        item.flag = flag;
        item.value = value;
        item.length = length;
        return item;
    }
};
static_assert(std::is_standard_layout_v<TaggedItem> && std::is_trivially_copyable_v<TaggedItem>);
static_assert(offsetof(TaggedItem, tag) == 0 && offsetof(TaggedItem, type) == 4 && offsetof(TaggedItem, flag) == 8);
static_assert(offsetof(TaggedItem, text) == sizeof(void*) * 2 && sizeof(((TaggedItem*)nullptr)->text) == sizeof(void*));
static_assert(offsetof(TaggedItem, length) == offsetof(TaggedItem, text) + sizeof(void*));
static_assert(sizeof(TaggedItem) == 4 * sizeof(void*));
using CTaggedItem = TaggedItem;

// The receiver of items. Each operation answers non-zero to go on and 0 to
// refuse: OnItem 0 refuses the rest of the current record, BeginGroup 0 stops
// the producer altogether (a cancelled run), EndGroup non-zero is success.
// A text item's bytes are valid only during the OnItem call: a sink that keeps
// an item copies them. Nothing is deleted through this interface.
class CItemSink {
public:
    virtual int OnItem(const TaggedItem& item) = 0;
    virtual int BeginGroup(int kind) = 0;
    virtual int EndGroup() = 0;
    virtual int OnMark(int code, int a, int b) = 0;

    int PutItem(const TaggedItem& item) { return OnItem(item); }
    int PutMark(int code, int a, int b) { return OnMark(code, a, b); }

protected:
    CItemSink() = default;
    CItemSink(const CItemSink&) = default;
    CItemSink& operator=(const CItemSink&) = default;
    ~CItemSink() = default;
};

// Accepts everything and keeps nothing.
class CNullItemSink : public CItemSink {
public:
    int OnItem(const TaggedItem&) override { return 1; }
    int BeginGroup(int) override { return 1; }
    int EndGroup() override { return 1; }
    int OnMark(int, int, int) override { return 1; }
};
using CAcceptAllSink = CNullItemSink;

// Keeps a copy of every item since the last BeginGroup: the items of the
// current group and the top-level items after it. Text bytes are copied into
// the list's pool, where they stay at their address until the list is cleared
// or destroyed, however many items follow.
class CItemList : public CNullItemSink {
public:
    CItemList() { m_items.SetSize(0, 0); }
    CItemList(const CItemList&) = delete;  // the copies' texts belong to this pool
    CItemList& operator=(const CItemList&) = delete;

    int OnItem(const TaggedItem& item) override { return Append(item); }
    int BeginGroup(int) override {
        Clear();
        return 1;
    }

    int Append(const TaggedItem& item);
    void Clear();
    // Copies the first item with the tag (in arrival order) into out.
    BOOL FindTag(int tag, TaggedItem& out) const;

    int GetCount() const { return m_items.GetSize(); }
    // The item at an index from 0 to GetCount() - 1 (not checked further).
    TaggedItem* GetAt(int index) { return &m_items.GetData()[index]; }
    const TaggedItem* GetAt(int index) const { return &m_items.GetData()[index]; }
    int GetTagAt(int index) const { return m_items.GetData()[index].tag; }

private:
    CArray<TaggedItem> m_items;
    CBedrockPool m_pool;
};
using CItemArray = CItemList;

// Passes items on to a target (none: every operation answers 1), knowing
// whether a group is open and of which kind.
class CItemForwarder : public CItemSink {
public:
    explicit CItemForwarder(CItemSink* target = nullptr) : m_pTarget(target) {}

    int OnItem(const TaggedItem& item) override { return m_pTarget ? m_pTarget->OnItem(item) : 1; }
    int BeginGroup(int kind) override;
    int EndGroup() override;
    int OnMark(int code, int a, int b) override { return m_pTarget ? m_pTarget->OnMark(code, a, b) : 1; }

    void SetTarget(CItemSink* target) { m_pTarget = target; }
    CItemSink* GetTarget() const { return m_pTarget; }
    bool InGroup() const { return m_bInGroup; }
    int GetGroupKind() const { return m_nGroupKind; }

protected:
    bool m_bInGroup = false;
    int m_nGroupKind = 0;
    CItemSink* m_pTarget;
};

// A forwarder that renames tags: an item whose tag is mapped goes on with the
// mapped tag and the positional flag cleared (a column becomes a field id);
// any other item goes on unchanged.
class CTagRemapForwarder : public CItemForwarder {
public:
    using CItemForwarder::CItemForwarder;

    int OnItem(const TaggedItem& item) override;

    void SetMapping(int from, int to) { m_tags[from] = to; }
    void RemoveMapping(int from) { m_tags.erase(from); }
    void ClearMappings() { m_tags.clear(); }
    // The mapped tag, or -1 when the tag is not mapped.
    int Lookup(int from) const;

private:
    std::unordered_map<int, int> m_tags;
};

// A sink for consumers that want values by type: OnItem dispatches to one of
// four typed operations; items of another type, and date/time items whose
// date does not convert, are dropped with 1.
class CTypedItemReceiver : public CNullItemSink {
public:
    int OnItem(const TaggedItem& item) override;

    virtual int OnStamp(int tag, const CBedrockTimeStamp& stamp) = 0;
    virtual int OnDateTime(int tag, const CBedrockDateTime& value) = 0;
    virtual int OnInt(int tag, int value) = 0;
    virtual int OnText(int tag, const char* bytes, int length) = 0;
};

// The text of an item: a text's bytes; an integer in decimal; a stamp as its
// local date and time ("0" for 0, "" when it has no local time); a date/time
// by FormatDateTime. Items of another type leave out unchanged.
void ItemToText(const TaggedItem& item, CString& out);
// The date text of the shared date formatter and, when hour is not -1, a blank
// and the time text.
void FormatDateTime(CString& out, int year, int month, int day, int hour, int minute, int second);
// A date-time object's text: the date alone when it has no time.
void DateTimeToText(const CBedrockDateTime& value, CString& out);
// A stamp's text, as ItemToText gives it.
void StampToText(LONG stamp, CString& out);
// Date (yyyymmdd) and seconds since midnight (negative: no time) to a
// date-time object; answers 1, or 0 (out unchanged) when the date is neither
// 0 nor a calendar day or the seconds run past the day.
int DatePairToDateTime(int date, int seconds, CBedrockDateTime& out);
// The same pair to the stamp of that local date and time; FALSE when the date
// is not a calendar date or the time has no stamp (before 1970, after 2106).
BOOL DatePairToStamp(int date, int seconds, LONG& stamp);
// Sets out to length bytes (a counted run that may hold no terminating zero).
void AssignCountedText(CString& out, const char* bytes, int length);
