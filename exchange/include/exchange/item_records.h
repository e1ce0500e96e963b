#pragma once
// Whole records across the item stream. Going out, a scan offers records to a
// CRecordTarget; CItemRecordWriter writes each as one record group (an
// activity, on request, as one group per occurrence) and links as single
// items after the group they refer to. Coming in, CItemRecordReader gathers
// the items of one group and hands the record, as a CRecordSource, to the
// receiving session.
#include <cstdint>

#include "exchange/field_pairs.h"
#include "exchange/item_stream.h"
#include "exchange/record_source.h"
#include "exchange/tagged_item.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"

class CDalRecord;
class CActivityRecord;
class CGroupRecord;
class CEmailRecord;
class CHistoryRecord;
class CContactRecord;

// Receives whole records from a scan. Every operation answers non-zero to go
// on; the typed forms fall back on the generic one.
class CRecordTarget {
public:
    virtual ~CRecordTarget() = default;

    virtual int PutRecord(CActivityRecord& record);
    virtual int PutRecord(CGroupRecord& record);
    virtual int PutRecord(CEmailRecord& record);
    virtual int PutRecord(CHistoryRecord& record);
    virtual int PutRecord(CContactRecord& record);
    virtual int PutRecord(CDalRecord& record) = 0;
    // The contact belongs to the group last put / attends the activity last put.
    virtual int AddGroupMember(const CVaultId& contact);
    virtual int AddActivityContact(const CVaultId& contact);
    // Asked before a record's notes/histories (4) or e-mail addresses (8) go.
    virtual int WantsKind(int kind);
    // The own contact record of a user who owns or is scheduled for a record.
    virtual int PutUserRecord(CContactRecord& record);
    // A record whose link to the contact just put was removed.
    virtual int PutUnlink(const char* id);

protected:
    CRecordTarget() = default;
    CRecordTarget(const CRecordTarget&) = default;
    CRecordTarget& operator=(const CRecordTarget&) = default;
};

// Writes records as record groups through a stream writer (not owned), each
// kind with its own field list or, in map mode, its {field id, tag} map. The
// first record of a kind without fields fixes that kind's default: the
// table's exchange fields, ascending.
class CItemRecordWriter : public CRecordTarget {
public:
    CItemRecordWriter(CItemStreamWriter* writer, int mapMode);

    void SetFieldMap(int kind, const CFieldPairArray& pairs);
    // In map mode identity pairs for every non-zero id.
    void SetFieldList(int kind, const CVaultFieldList& ids);
    // Notes/histories go out with table code 3 instead of 2.
    void SetHistoryAsCode3(int flag) { m_nHistoryAsCode3 = flag; }
    // Activities go out as one group per occurrence; a positive limit stops
    // after that many, a negative one takes all (map mode only).
    void SetOccurrenceMode(int on, int limit) {
        m_nOccurrenceMode = on;
        m_nOccurrenceLimit = limit;
    }

    using CRecordTarget::PutRecord;
    int PutRecord(CDalRecord& record) override;
    int PutRecord(CActivityRecord& record) override;
    // {TAG_LINK_GROUP_ID / TAG_LINK_CONTACT_ID, the 12 characters}; 1.
    int AddGroupMember(const CVaultId& contact) override;
    int AddActivityContact(const CVaultId& contact) override;

    int IsGiven(int kind) const;
    const CFieldPairArray& GetFieldMap(int kind) const;
    const CVaultFieldList& GetFieldList(int kind) const;

private:
    struct KindEntry {
        int32_t given = 0;
        CFieldPairArray map;
        CVaultFieldList list;
    };
    KindEntry& Entry(int kind);
    const KindEntry& Entry(int kind) const;
    int WriteOccurrences(CActivityRecord& record);

    KindEntry m_kinds[5];
    CItemStreamWriter* m_pWriter;
    int32_t m_nMapMode;
    int32_t m_nHistoryAsCode3 = 0;
    int32_t m_nOccurrenceMode = 0;
    int32_t m_nOccurrenceLimit = 0;
};

// What the item record reader hands its records to: the receiving operations
// of the exchange session, which derives from it.
class CRecordReceiver {
public:
    virtual ~CRecordReceiver() = default;
    // A whole record of the kind, read field by field from source.
    virtual int ReceiveRecord(CRecordSource& source, int kind) = 0;
    // The identity of a linked contact (1) or group (16): the local record is
    // found, not written.
    virtual int LocateRecord(CRecordSource& source, int kind) = 0;
    virtual int MarkActivityCleared(const CVaultId& activity) = 0;
    virtual int AddActivityContact(const CVaultId& contact) = 0;
    virtual int AddGroupMember(const CVaultId& contact) = 0;
    virtual int GetCurrentContactId(CVaultId& out) = 0;

protected:
    CRecordReceiver() = default;
};

// A record read from an item list by field id (the first item with the tag
// counts): texts, numbers, stamps and dates as values; 12-byte texts and
// numbers as ids. The list is not owned.
class CItemListSource : public CRecordSource {
public:
    explicit CItemListSource(const CItemList& items) : m_pItems(&items) {}
    // 0, -92 without an item for the field, -1 for an item of no known type.
    int GetValue(int32_t fieldId, CVaultValue& out) override;
    int GetInt(int32_t fieldId, long& out) override;
    int GetId(int32_t fieldId, CVaultId& out) override;
    int CopyField(int32_t sourceFieldId, CDalRecord& record, int32_t targetFieldId) override;

private:
    const CItemList* m_pItems;
};

// The sink behind a decoder: gathers one record group's items and, at the end
// of the group, hands the record to the receiver; link items outside groups
// go to the receiver's link operations. As a record source it reads the
// gathered items by field id (the first item with the tag counts).
class CItemRecordReader : public CItemSink, public CRecordSource {
public:
    explicit CItemRecordReader(CRecordReceiver& receiver) : m_pReceiver(&receiver) {}
    CItemRecordReader(const CItemRecordReader&) = delete;
    CItemRecordReader& operator=(const CItemRecordReader&) = delete;

    int OnItem(const TaggedItem& item) override;
    int BeginGroup(int kind) override;  // refused once the transfer is cancelled
    int EndGroup() override;
    int OnMark(int code, int a, int b) override;

    // 0, -92 without an item for the field, -1 for an item of no known type.
    int GetValue(int32_t fieldId, CVaultValue& out) override;
    int GetInt(int32_t fieldId, long& out) override;
    int GetId(int32_t fieldId, CVaultId& out) override;
    int CopyField(int32_t sourceFieldId, CDalRecord& record, int32_t targetFieldId) override;

    int InGroup() const { return m_bInGroup; }
    const CItemList& GetItems() const { return m_items; }

private:
    CItemList m_items;
    int32_t m_bInGroup = 0;
    int32_t m_nGroupKind = 0;
    CRecordReceiver* m_pReceiver;
};
