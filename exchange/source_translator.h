#pragma once
// The data source session's reference translator (private to the module):
// between a source that names records by 32-bit numbers and the database, the
// record references of each record group (its own id fields and its links to
// other records) and the top-level link items become ids on the way in and
// numbers on the way out. Top-level progress items of a read move the
// "Merging" progress and go no further.
#include <memory>

#include "exchange/source_session.h"
#include "exchange/tagged_item.h"
#include "outside/bedrock/bedrock.h"

class CReferenceTranslator : public CItemForwarder {
public:
    // Direction 0: items from the source (numbers become ids); 1: items to
    // the source (ids become numbers).
    CReferenceTranslator(CSourceSession::State& state, int direction, CItemSink* target);
    ~CReferenceTranslator();
    CReferenceTranslator(const CReferenceTranslator&) = delete;
    CReferenceTranslator& operator=(const CReferenceTranslator&) = delete;

    int OnItem(const TaggedItem& item) override;
    // Ends the group; in a sync-group read a contact just applied joins the group.
    int EndGroup() override;

private:
    // The kind a reference item names, 0 for an item that is no reference.
    int ReferencedKind(const TaggedItem& item) const;

    CSourceSession::State& m_state;
    int m_nDirection;
    std::unique_ptr<CBedrockProgress> m_pProgress;
};
