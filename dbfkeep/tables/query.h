#pragma once
// Query evaluation shared by the tables and lookups: the driver's copy of a
// selection's condition tree, the settling of its leaves through index ranges,
// the combination of the partial answers as record-number sets under AND and
// OR, the record-by-record test of what the indexes leave open, the index
// choosers for a sort order and for a field, and the relation filter cache.
#include <cstdint>
#include <string>
#include <vector>

#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"
#include "outside/vault/vault_query.h"
#include "outside/vault/vault_value.h"
#include "store/table_files.h"
#include "tables/recno.h"

class CDbfCursor;
class CDbfSchema;

// What the indexes said of the subtree under a node.
enum {
    QUERY_STATE_UNDECIDED = 0,   // nothing settled: test each record
    QUERY_STATE_IN_SET = 1,      // the matching records are exactly the node's set
    QUERY_STATE_NOT_IN_SET = 2,  // every record matches except those in the set
    QUERY_STATE_ALL = 3,         // every record matches
    QUERY_STATE_NONE = 4,        // no record matches
};

// The private-record tag: never an index for a sort order or a field.
inline constexpr char DBF_TAG_PRIVATE[] = "09PRIVATE";

class CDbfQueryCondition : public CVaultCondition {
public:
    CDbfQueryCondition();
    // A copy of a vault condition's field, code, flags and operand, normalised.
    explicit CDbfQueryCondition(const CVaultCondition& source);
    CDbfQueryCondition(const CDbfQueryCondition&) = delete;
    CDbfQueryCondition& operator=(const CDbfQueryCondition&) = delete;

    bool IsNegated() const { return m_nFlags == COND_NEGATED; }
    bool IsLeaf() const { return m_nCode != COND_AND && m_nCode != COND_OR; }

    int m_nState = QUERY_STATE_UNDECIDED;
    int m_nOrderFlag = 1;  // 1: test the first child first, 0: the second
    CDbfRecNoArray m_set{50};
};

// A negated range code becomes its opposite without the flag; other negated
// codes keep the flag.
void NormalizeNegation(CDbfQueryCondition& condition);

class CDbfQueryNode : public CDbfQueryCondition {
public:
    CDbfQueryNode() = default;
    explicit CDbfQueryNode(const CVaultCondition& source) : CDbfQueryCondition(source) {}

    CDbfQueryNode* m_pFirstChild = nullptr;
    CDbfQueryNode* m_pSecondChild = nullptr;
    CDbfQueryNode* m_pParent = nullptr;
};

// Owns one criteria tree; deleting it frees the tree.
class CDbfCriteriaHolder {
public:
    CDbfCriteriaHolder() = default;
    explicit CDbfCriteriaHolder(CDbfQueryNode* root) : m_pRoot(root) {}
    ~CDbfCriteriaHolder() { FreeTree(); }
    CDbfCriteriaHolder(const CDbfCriteriaHolder&) = delete;
    CDbfCriteriaHolder& operator=(const CDbfCriteriaHolder&) = delete;

    CDbfQueryNode* GetRoot() const { return m_pRoot; }
    bool IsEmpty() const { return m_pRoot == nullptr; }
    // Replaces the tree (the old one is freed).
    void SetRoot(CDbfQueryNode* root);
    // Hands the tree over without freeing it.
    CDbfQueryNode* Detach();
    // Frees the tree: first child, second child, then the node.
    void FreeTree();
    static void FreeTree(CDbfQueryNode* node);

private:
    CDbfQueryNode* m_pRoot = nullptr;
};

// In-order walk (first subtree, node, second subtree) with an explicit stack.
class CDbfCriteriaWalker {
public:
    explicit CDbfCriteriaWalker(const CDbfCriteriaHolder& holder) : m_pHolder(&holder) {}
    // 1 when the tree has a node (the walk then stands on its first).
    [[nodiscard]] int First();
    // 1 on the next node, 0 when the walk is done.
    [[nodiscard]] int Next();
    CDbfQueryNode* Current() const { return m_stack.empty() ? nullptr : m_stack.back(); }

private:
    void PushChain(CDbfQueryNode* node);
    const CDbfCriteriaHolder* m_pHolder;
    std::vector<CDbfQueryNode*> m_stack;
};

// The engine handles of one table as slots (read at each use).
struct CDbfTableHandles {
    CDbfDataSlot* data = nullptr;
    CDbfIndexSlot* index = nullptr;
};

// ------------------------------------------------------------------ trees

CDbfQueryNode* CopyCriteriaTree(const CVaultCondition* root);
// 1 when the tree is empty or holds no node of code 2, 9, 10 or 11.
[[nodiscard]] int IsIndexResolvable(const CDbfCriteriaHolder& tree);
// 1 when the tree is empty or every leaf tests the first sort key's field
// without negation (an empty sort order has no such field).
[[nodiscard]] int IsOnSortField(const CDbfCriteriaHolder& tree, const CVaultSortOrder& order);
void MarkTreeAll(CDbfCriteriaHolder& tree);
// Settles the leaves that an index can answer; 0 or the first failure.
[[nodiscard]] int ResolveLeaves(CDbfCriteriaHolder& tree, const CVaultSortOrder& order, const CDbfTableHandles& handles,
                                CDbfSchema& schema, int skipSortField, int forceRanges);
[[nodiscard]] int ResolveLeaf(CDbfQueryCondition& condition, const CDbfTableHandles& handles, CDbfSchema& schema,
                              int forceRanges);

// A key range over the first key part of a tag, compared on the key text of
// each entry: the key up to its first character 31, or the first part's width
// without trailing blanks (id keys keep them). The operand's key text is
// trimmed the same way, so equal texts compare equal whichever way the tag
// joins its parts.
struct CDbfKeyRange {
    int code = COND_EQUAL;  // COND_EQUAL .. COND_BEGINS_WITH
    std::string key;        // the operand's key text
    int partWidth = 0;      // width of the first key part in a key without separators
    int idKey = 0;          // id keys keep their blanks
    // Numeric parts: compared as numbers in this length and these decimals.
    int numeric = 0;
    int numericLength = 0;
    int numericDecimals = 0;
};
// Fills the set (ascending) with the record numbers of the entries in range;
// DAL_ERROR when the tag is missing, an engine failure mapped.
[[nodiscard]] int CollectTagRange(const CDbfTableHandles& handles, const char* tagName, const CDbfKeyRange& range,
                                  CDbfRecNoArray& set);
// Whether an entry's key text lies in the range; `past` (when given) says
// that no later entry of the tag can lie in it.
bool DbfKeyRangeHolds(const CDbfKeyRange& range, const std::string& keyText, bool* past = nullptr);
// The key text of one entry as the range compares it.
std::string DbfEntryKeyText(const std::string& key, int partWidth, int idKey);

int ResolveTree(CDbfCriteriaHolder& tree);
void CombineStates(CDbfQueryNode* node);
void AddQueryNode(CDbfCriteriaHolder& tree, CDbfQueryNode* subtree, int code, int combineNow);
void EstimateTreeCost(CDbfCriteriaHolder& tree);
[[nodiscard]] int FindCandidateSet(const CDbfCriteriaHolder& tree, const CDbfRecNoArray** set);
[[nodiscard]] int EvaluateTree(const CDbfCriteriaHolder& tree, int32_t recordNumber, CDbfCursor& cursor, int fullTest);
[[nodiscard]] int EvaluateCondition(const CDbfQueryCondition& condition, int32_t recordNumber, CDbfCursor& cursor);
// A record joins (leaving 0) or leaves (leaving 1) the result.
void ApplyRecordChange(CDbfCriteriaHolder& tree, int32_t recordNumber, int leaving);

// +1 ascending, -1 descending, 0 none (also for the private-record tag, whose
// id and name are handed back all the same).
int FindSortIndex(CDbfSchema& schema, const CVaultSortOrder& order, int32_t* indexId, std::string* tagName);
int FindFieldIndex(CDbfSchema& schema, int32_t fieldId, int32_t* indexId, std::string* tagName);

// The first part of an index's key expression and what it says of the field:
// whether the part is the field's stored text in a form the driver's key text
// of an operand matches, and the part's width.
struct CDbfKeyPart {
    bool matches = false;
    bool separator = false;  // the key joins its parts with character 31
    int width = 0;
};
CDbfKeyPart DbfAnalyseKeyPart(const std::string& keyExpression, const std::string& engineName, uint32_t fieldType,
                              int fieldLength, int fieldDecimals);

// ------------------------------------------------------------------ relation filter cache

class CDbfRelationFilterCache {
public:
    void SetIds(const CVaultIdArray& ids);
    [[nodiscard]] int HasIds(const CVaultIdArray& ids) const;

    CDbfRecNoArray m_records;
    uint32_t m_nTime = 0;
    CVaultIdArray m_ids;
};
