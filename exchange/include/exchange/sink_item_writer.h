#pragma once
// An item stream writer that hands its items to a sink as they are instead of
// making bytes, so that the record and definition writers can feed a sink
// directly (a collector, a data source's write sink).
#include "exchange/item_stream.h"
#include "exchange/item_tags.h"

class CSinkItemWriter : public CItemStreamWriter {
public:
    explicit CSinkItemWriter(CItemSink* sink) : m_pSink(sink) {}

    int OnItem(const TaggedItem& item) override { return m_pSink->OnItem(item); }
    int BeginGroup(int kind) override { return m_pSink->BeginGroup(kind); }
    int EndGroup() override { return m_pSink->EndGroup(); }
    int OnMark(int code, int a, int b) override { return m_pSink->OnMark(code, a, b); }
    int PutStamp(int stamp) override { return m_pSink->OnItem(TaggedItem::Stamp(TAG_STAMP, stamp)); }
    // No bytes are made here.
    int WriteBytes(const void*, int) override { return 0; }

private:
    CItemSink* m_pSink;
};
