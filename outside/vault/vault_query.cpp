// Condition trees and their combination under AND and OR.
#include "outside/vault/vault_query.h"

CVaultCondition::CVaultCondition(int32_t fieldId, int code, uint32_t flags, const CVaultValue& operand)
    : m_nFieldId(fieldId), m_nCode(code), m_nFlags(flags), m_operand(operand) {}

CVaultCondition::CVaultCondition(int code, CVaultCondition* first, CVaultCondition* second)
    : m_nCode(code), m_pFirst(first), m_pSecond(second) {}

CVaultCondition::CVaultCondition(const CVaultCondition& other)
    : m_nFieldId(other.m_nFieldId), m_nCode(other.m_nCode), m_nFlags(other.m_nFlags), m_operand(other.m_operand) {
    // Copy the children first into owners, so a failed copy leaks nothing.
    std::unique_ptr<CVaultCondition> first(other.m_pFirst ? new CVaultCondition(*other.m_pFirst) : nullptr);
    std::unique_ptr<CVaultCondition> second(other.m_pSecond ? new CVaultCondition(*other.m_pSecond) : nullptr);
    m_pFirst = first.release();
    m_pSecond = second.release();
}

CVaultCondition& CVaultCondition::operator=(const CVaultCondition& other) {
    if (this == &other) return *this;
    CVaultCondition copy(other);
    delete m_pFirst;
    delete m_pSecond;
    m_nFieldId = copy.m_nFieldId;
    m_nCode = copy.m_nCode;
    m_nFlags = copy.m_nFlags;
    m_operand = copy.m_operand;
    m_pFirst = copy.m_pFirst;
    m_pSecond = copy.m_pSecond;
    copy.m_pFirst = copy.m_pSecond = nullptr;
    return *this;
}

CVaultCondition::~CVaultCondition() {
    delete m_pFirst;
    delete m_pSecond;
}

int CVaultCondition::CountNodes() const {
    return 1 + (m_pFirst ? m_pFirst->CountNodes() : 0) + (m_pSecond ? m_pSecond->CountNodes() : 0);
}

namespace {

bool SameSubtree(const CVaultCondition* a, const CVaultCondition* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return *a == *b;
}

}  // namespace

bool CVaultCondition::operator==(const CVaultCondition& other) const {
    return m_nFieldId == other.m_nFieldId && m_nCode == other.m_nCode && m_nFlags == other.m_nFlags &&
           m_operand == other.m_operand && SameSubtree(m_pFirst, other.m_pFirst) &&
           SameSubtree(m_pSecond, other.m_pSecond);
}

CVaultCriteria::CVaultCriteria(const CVaultCriteria& other)
    : m_nFlags(other.m_nFlags), m_pRoot(other.m_pRoot ? other.m_pRoot->Clone() : nullptr) {}

CVaultCriteria& CVaultCriteria::operator=(const CVaultCriteria& other) {
    if (this == &other) return *this;
    CVaultCondition* root = other.m_pRoot ? other.m_pRoot->Clone() : nullptr;
    delete m_pRoot;
    m_pRoot = root;
    m_nFlags = other.m_nFlags;
    return *this;
}

CVaultCriteria::~CVaultCriteria() { delete m_pRoot; }

void CVaultCriteria::Join(int code, CVaultCondition* subtree) {
    if (subtree == nullptr) return;
    if (m_pRoot == nullptr) {
        m_pRoot = subtree;
        return;
    }
    std::unique_ptr<CVaultCondition> owned(subtree);
    m_pRoot = new CVaultCondition(code, m_pRoot, owned.release());
}

CVaultCriteria& CVaultCriteria::operator&=(const CVaultCondition& condition) {
    Join(COND_AND, condition.Clone());
    return *this;
}

CVaultCriteria& CVaultCriteria::operator&=(CVaultCondition* condition) {
    Join(COND_AND, condition);
    return *this;
}

CVaultCriteria& CVaultCriteria::operator&=(const CVaultCriteria& other) {
    if (other.m_pRoot) Join(COND_AND, other.m_pRoot->Clone());
    return *this;
}

CVaultCriteria& CVaultCriteria::operator|=(const CVaultCondition& condition) {
    Join(COND_OR, condition.Clone());
    return *this;
}

CVaultCriteria& CVaultCriteria::operator|=(CVaultCondition* condition) {
    Join(COND_OR, condition);
    return *this;
}

CVaultCriteria& CVaultCriteria::operator|=(const CVaultCriteria& other) {
    if (other.m_pRoot) Join(COND_OR, other.m_pRoot->Clone());
    return *this;
}

void CVaultCriteria::RemoveAll() {
    delete m_pRoot;
    m_pRoot = nullptr;
}

CVaultCondition* CVaultCriteria::Detach() {
    CVaultCondition* root = m_pRoot;
    m_pRoot = nullptr;
    return root;
}

bool CVaultCriteria::operator==(const CVaultCriteria& other) const {
    return m_nFlags == other.m_nFlags && SameSubtree(m_pRoot, other.m_pRoot);
}
