// The index lookup's start: the key range that narrows the tag to the
// selection, and the rule by which it declines a selection it cannot serve.
#include "tables/index_lookup_internal.h"

#include <algorithm>

#include "outside/vault/vault_interfaces.h"
#include "store/collation.h"
#include "store/helpers.h"
#include "store/progress_reporter.h"
#include "store/resource.h"
#include "store/schema.h"
#include "store/status.h"
#include "tables/query.h"
#include "tables/table_base.h"
#include "xbase/index.h"

using dbfindex::Cmp;

// ------------------------------------------------------------------ start and range

int CDbfIndexLookup::Start(CDbfTable* table, int windowSize, int* count) {
    if (count != nullptr) *count = 0;
    if (table != nullptr) m_pTable = table;
    CProgressReporter* progress = m_pProgress;
    if (progress != nullptr && progress->Start(0, 100, DbfLoadString(16003).GetString(), 0, 1) != 0)
        return DAL_CANCELLED;
    int status = 0;
    try {
        CDbfTableHandles handles;
        CDbfSchema* schema = nullptr;
        CDbfCriteriaHolder* criteria = nullptr;
        CVaultSortOrder* order = nullptr;
        m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
        if (schema == nullptr || criteria == nullptr || order == nullptr) ThrowStatus(DAL_ERROR);
        std::string tagName;
        FindSortIndex(*schema, *order, nullptr, &tagName);
        m_tagName = tagName;
        m_pTag = nullptr;
        xbase::Tag* tag = Tag();
        if (tag == nullptr) ThrowStatus(DAL_ERROR);
        m_pClassData = tag;
        // The record number orders entries of equal key, so 0 on the lower bound and
        // INDEX_HIGH_RECORD on the upper one keep a bound's own key inside the range. Start and
        // end follow the scan, hence the swap for a descending lookup.
        if (m_nDirection == 1) {
            m_start.Set("", 0);
            m_end.Set(m_maximal, INDEX_HIGH_RECORD);
        } else {
            m_start.Set(m_maximal, INDEX_HIGH_RECORD);
            m_end.Set("", 0);
        }
        tag->Top();
        const int resolvable = IsIndexResolvable(*criteria);
        bool decided = false;
        if (resolvable) {
            // Only narrows the bounds: always 0.
            (void)NarrowRange(*criteria, *order, *schema);
            // Here the narrowed range does the selecting: the tree is marked as a whole, and leaf
            // resolution, the decline rule and the cost estimate are skipped.
            if (IsOnSortField(*criteria, *order)) {
                MarkTreeAll(*criteria);
                decided = true;
            }
        }
        if (!decided) {
            if (progress != nullptr && progress->Step(10) != 0) ThrowStatus(DAL_CANCELLED);
            ThrowUnlessOk(ResolveLeaves(*criteria, *order, handles, *schema, resolvable, 0));
            if (progress != nullptr && progress->Step(40) != 0) ThrowStatus(DAL_CANCELLED);
            ResolveTree(*criteria);
            if (CDbfQueryNode* root = criteria->GetRoot(); root != nullptr && root->m_nState == QUERY_STATE_IN_SET) {
                const int n = root->m_set.GetSize();
                xbase::DataFile* data = handles.data != nullptr ? handles.data->get() : nullptr;
                const int records = data != nullptr ? static_cast<int>(data->RecordCount()) : 0;
                // Declines an exact set of n records if n is below 2, or if it is a small, sparse
                // part of a larger table. With 600 records, n = 5 gives 120 > 20 and declines, n =
                // 30 gives 20 and is served, and n = 150 is over the limit of 100. The status is
                // the same as for a cancelled progress display.
                if (n < 2 || (records > 500 && n < 100 && records / std::max(n, 1) > 20)) ThrowStatus(DAL_CANCELLED);
            }
            if (progress != nullptr && progress->Step(70) != 0) ThrowStatus(DAL_CANCELLED);
            EstimateTreeCost(*criteria);
            if (progress != nullptr && progress->Step(90) != 0) ThrowStatus(DAL_CANCELLED);
        }
        int window = -1;
        ThrowUnlessOk(AddWindow(&window, windowSize));
        int skip = 0;
        status = MoveFirst(&skip, count, window);
    } catch (DALStatus thrown) {
        status = thrown;
    }
    if (progress != nullptr) {
        const int finished = progress->Finish(status);
        if (status >= 0 && finished == DAL_CANCELLED) status = DAL_CANCELLED;
    }
    return status;
}

// Intersects the current bounds with the usable leaves on the first sort field: low moves up, high
// moves down. Thus >= BERN and >= PARIS give PARIS in either order, and contradicting conditions
// leave low above high, an empty range.
int CDbfIndexLookup::NarrowRange(CDbfCriteriaHolder& criteria, const CVaultSortOrder& order, CDbfSchema& schema) {
    if (order.IsEmpty()) return 0;
    Tag();
    const int32_t field = order[0].m_nFieldId;
    if (CDbfFieldDefinition* def = schema.FindField(field)) m_nSortFieldLength = def->GetLength();
    CDbfCriteriaWalker walker(criteria);
    CDbfKeySnapshot& lowSnap = Low();
    CDbfKeySnapshot& highSnap = High();
    std::string low = lowSnap.m_key;
    std::string high = highSnap.m_key;
    for (int more = walker.First(); more; more = walker.Next()) {
        CDbfQueryNode* node = walker.Current();
        // Skipping a leaf leaves the range wider, so it loses no matching record. A negated leaf
        // must be skipped because its code describes the records it rejects.
        if (!node->IsLeaf() || node->IsNegated() || node->m_nFieldId != field) continue;
        std::string v;
        int length = 0;
        if (BuildFieldKey(node->m_operand, &v, &length, schema, field) != DAL_OK) continue;
        const int cmpLow = Cmp(low, v);
        const int cmpHigh = Cmp(high, v);
        switch (node->m_nCode) {
            case COND_EQUAL:
                // A key without separators holds the field at full width, so N12 in a field of 20
                // becomes N12 and 17 spaces. If the key is longer still, the maximal key is added
                // to high below, to cover what follows the field.
                if (!m_bSeparator && static_cast<int>(v.size()) < m_nSortFieldLength)
                    v.resize(static_cast<size_t>(m_nSortFieldLength), ' ');
                if (cmpLow < 0) low = v;
                if (cmpHigh > 0) {
                    high = v;
                    if (!m_bSeparator && high.size() < m_nKeyLength) high += m_maximal;
                }
                break;
            case COND_LESS:
                // An operand without characters has none to lower.
                if (cmpHigh >= 0 && !v.empty()) {
                    // SMITH becomes SMIT, the character before H in the collation, then the
                    // maximal key. The test above admits an equal high bound because < BERN after
                    // <= BERN must still drop BERN.
                    v.back() = static_cast<char>(CollationPredecessor(static_cast<unsigned char>(v.back())));
                    high = v + m_maximal;
                }
                break;
            case COND_LESS_EQUAL:
                if (cmpHigh > 0) high = v;
                break;
            case COND_GREATER:
                if (cmpLow < 0) low = v + '\x02';
                break;
            case COND_GREATER_EQUAL:
                if (cmpLow < 0) low = v;
                break;
            case COND_BEGINS_WITH:
                if (cmpLow < 0) low = v;
                // Compared with the finished bound, not the bare prefix: if <= BERN has already
                // set high to BERN, cmpHigh for the prefix BER is positive, and relying on it
                // would widen the range again.
                if (Cmp(high, v + m_maximal) > 0) high = v + m_maximal;
                break;
            default: break;
        }
    }
    lowSnap.m_key = low;
    highSnap.m_key = high;
    return 0;
}

// Takes over the subtree, also when it fails. The bounds are narrowed from where they stand, not
// reset, so a refinement adds to the selection made before it.
int CDbfIndexLookup::Restrict(CDbfTable* table, CDbfQueryNode* subtree) {
    if (table != nullptr) m_pTable = table;
    // The old count described the wider range, so it is forgotten before anything can fail.
    m_nCount = INDEX_COUNT_UNKNOWN;
    m_nCounted = 0;
    CDbfTableHandles handles;
    CDbfSchema* schema = nullptr;
    CDbfCriteriaHolder* criteria = nullptr;
    CVaultSortOrder* order = nullptr;
    m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
    if (schema == nullptr || criteria == nullptr || order == nullptr) {
        CDbfCriteriaHolder::FreeTree(subtree);
        return DAL_ERROR;
    }
    CDbfCriteriaHolder temporary(subtree);
    int status = 0;
    bool decided = false;
    if (IsIndexResolvable(temporary)) {
        // Only narrows the bounds: always 0.
        (void)NarrowRange(temporary, *order, *schema);
        // When the range settles the condition, the tree is not joined to the table's criteria;
        // the narrowed bounds are all that remains of it.
        if (IsOnSortField(temporary, *order)) {
            MarkTreeAll(temporary);
            decided = true;
        }
    }
    if (!decided) {
        status = ResolveLeaves(temporary, *order, handles, *schema, 0, 0);
        if (status == 0) {
            ResolveTree(temporary);
            if (CDbfQueryNode* root = temporary.GetRoot(); root != nullptr && root->m_nState == QUERY_STATE_NONE) {
                // A root in this state matches nothing, so the low bound goes to the top of the
                // order, which empties the range.
                Low().Set(m_maximal, INDEX_HIGH_RECORD);
            }
            // Detach takes the tree out of the holder, which would otherwise free nodes that the
            // table's criteria now use.
            AddQueryNode(*criteria, temporary.Detach(), COND_AND, 1);
        }
    }
    // The tree joined the table's criteria or is freed with the holder.
    if (decided) temporary.FreeTree();
    return status;
}

int CDbfIndexLookup::RefreshTag() {
    // The same clock-wait setting as the database's own tag refresh.
    xbase::Tag* tag = Tag();
    if (tag == nullptr) return 0;
    DbfRefreshTag(*tag);
    return 0;
}
