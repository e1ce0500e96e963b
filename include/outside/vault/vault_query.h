#pragma once
// Selections: a sort order and criteria, a tree of conditions. Leaves compare a
// field with an operand; interior nodes join two subtrees with AND or OR. Every
// node is owned by its parent and the root by the criteria.
#include <cstdint>
#include <memory>

#include "outside/vault/vault_lists.h"
#include "outside/vault/vault_value.h"

// Comparison codes of a condition.
enum {
    COND_AND = 1,
    COND_OR = 2,
    COND_EQUAL = 3,
    COND_LESS = 4,
    COND_LESS_EQUAL = 5,
    COND_GREATER = 6,
    COND_GREATER_EQUAL = 7,
    COND_BEGINS_WITH = 8,
    COND_ENDS_WITH = 9,
    COND_CONTAINS = 10,
    COND_IS_BLANK = 11,
};

// Condition flags: COND_NEGATED inverts a leaf's result.
enum { COND_NEGATED = 1 };

// Criteria flags: bit 0 leaves other users' private records out.
enum { CRITERIA_PRIVATE_FILTER = 1 };

class CVaultCondition {
public:
    CVaultCondition() = default;
    // A leaf.
    CVaultCondition(int32_t fieldId, int code, uint32_t flags, const CVaultValue& operand);
    // An interior node (COND_AND or COND_OR) that takes ownership of both children.
    CVaultCondition(int code, CVaultCondition* first, CVaultCondition* second);
    // Deep copies.
    CVaultCondition(const CVaultCondition& other);
    CVaultCondition& operator=(const CVaultCondition& other);
    ~CVaultCondition();

    bool IsInterior() const { return m_nCode == COND_AND || m_nCode == COND_OR; }
    CVaultCondition* Clone() const { return new CVaultCondition(*this); }
    // Number of nodes in the subtree.
    int CountNodes() const;
    // Same fields, code, flags, operand and the same subtrees.
    bool operator==(const CVaultCondition& other) const;
    bool operator!=(const CVaultCondition& other) const { return !(*this == other); }

    int32_t m_nFieldId = 0;
    int m_nCode = 0;
    uint32_t m_nFlags = 0;
    CVaultValue m_operand;
    CVaultCondition* m_pFirst = nullptr;   // interior nodes only, owned
    CVaultCondition* m_pSecond = nullptr;  // interior nodes only, owned
};

class CVaultCriteria {
public:
    CVaultCriteria() = default;
    CVaultCriteria(const CVaultCriteria& other);
    CVaultCriteria& operator=(const CVaultCriteria& other);
    ~CVaultCriteria();

    // Joins a subtree to the current tree under a new AND or OR node; with no
    // tree yet the subtree becomes the root. A pointer is taken over (null adds
    // nothing); a reference or another criteria's tree is copied.
    CVaultCriteria& operator&=(const CVaultCondition& condition);
    CVaultCriteria& operator&=(CVaultCondition* condition);
    CVaultCriteria& operator&=(const CVaultCriteria& other);
    CVaultCriteria& operator|=(const CVaultCondition& condition);
    CVaultCriteria& operator|=(CVaultCondition* condition);
    CVaultCriteria& operator|=(const CVaultCriteria& other);

    const CVaultCondition* GetRoot() const { return m_pRoot; }
    CVaultCondition* GetRoot() { return m_pRoot; }
    bool IsEmpty() const { return m_pRoot == nullptr; }
    // Deletes the tree (the flags stay).
    void RemoveAll();
    // Hands the tree over to the caller and leaves the criteria empty.
    CVaultCondition* Detach();

    uint32_t GetFlags() const { return m_nFlags; }
    void SetFlags(uint32_t flags) { m_nFlags = flags; }

    bool operator==(const CVaultCriteria& other) const;

    uint32_t m_nFlags = 0;
    CVaultCondition* m_pRoot = nullptr;

private:
    void Join(int code, CVaultCondition* subtree);
};

class CVaultQuery {
public:
    CVaultSortOrder m_sortOrder;
    CVaultCriteria m_criteria;

    CVaultSortOrder& GetSortOrder() { return m_sortOrder; }
    const CVaultSortOrder& GetSortOrder() const { return m_sortOrder; }
    CVaultCriteria& GetCriteria() { return m_criteria; }
    const CVaultCriteria& GetCriteria() const { return m_criteria; }

    bool operator==(const CVaultQuery& other) const = default;
};
