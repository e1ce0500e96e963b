#include "tables/activity_criteria.h"

#include <string>

#include "tables/cursor.h"

namespace {

// A leaf's code with a negated range code turned into its opposite, as the
// driver's copy of a tree does, and whether it is still negated.
void Normalised(const CVaultCondition& node, int* code, bool* negated) {
    *code = node.m_nCode;
    *negated = node.m_nFlags == COND_NEGATED;
    if (*negated && *code >= COND_LESS && *code <= COND_GREATER_EQUAL) {
        static const int kOpposite[] = {COND_GREATER_EQUAL, COND_GREATER, COND_LESS_EQUAL, COND_LESS};
        *code = kOpposite[*code - COND_LESS];
        *negated = false;
    }
}

// The operand's text trimmed at both ends and read as a decimal integer;
// `digits` says whether the text was a number and nothing else.
int OperandNumber(const CVaultValue& value, bool* digits) {
    CString text;
    std::string s;
    if (value.GetString(text) != 0) {
        s.assign(text.GetString(), static_cast<size_t>(text.GetLength()));
    } else {
        int32_t n = 0;
        if (value.GetLong(n) != 0) s = std::to_string(n);
    }
    const size_t first = s.find_first_not_of(' ');
    const size_t last = s.find_last_not_of(' ');
    s = first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    bool any = i < s.size();
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') any = false;
    *digits = any;
    return DbfReadDecimal(s);
}

// A bound the scan compares exactly: a date with a time on a whole minute
// (the tag keys hold minutes; a bound between minutes or without a time
// compares otherwise than the stored values do).
bool ExactBound(const CBedrockDateTime& value) { return !value.IsEmpty() && value.HasTime() && value.GetSecond() == 0; }

void Walk(const CVaultCondition* node, std::vector<const CVaultCondition*>& out) {
    if (node == nullptr) return;
    Walk(node->IsInterior() ? node->m_pFirst : nullptr, out);
    out.push_back(node);
    Walk(node->IsInterior() ? node->m_pSecond : nullptr, out);
}

}  // namespace

CDbfActivityCriteria::CDbfActivityCriteria(const CVaultCriteria& criteria) { Build(criteria.GetRoot()); }

CDbfActivityCriteria::CDbfActivityCriteria(const CVaultCondition* root) { Build(root); }

void CDbfActivityCriteria::Build(const CVaultCondition* root) {
    if (root == nullptr) return;
    std::vector<const CVaultCondition*> nodes;
    Walk(root, nodes);
    // The scan serves only a conjunction of: one start bound below (4, 5), one
    // end bound above (6, 7), "cleared = 0", and types and priorities left out
    // by negated equalities of one digit. Anything else is the general
    // selection's.
    bool shape = true;
    int starts = 0, ends = 0;
    for (const CVaultCondition* node : nodes) {
        if (node->m_nCode == COND_OR) {
            shape = false;
            continue;
        }
        if (node->m_nCode == COND_AND) continue;
        int code = 0;
        bool negated = false;
        Normalised(*node, &code, &negated);
        bool digits = false;
        switch (node->m_nFieldId) {
            case FLD_ACTIVITY_TYPE:
            case FLD_ACTIVITY_PRIORITY: {
                const int value = OperandNumber(node->m_operand, &digits);
                (node->m_nFieldId == FLD_ACTIVITY_TYPE ? m_types : m_priorities).push_back(value);
                if (code != COND_EQUAL || !negated || !digits || value < 0 || value > 9) shape = false;
                break;
            }
            case FLD_ACTIVITY_START:
                m_start = node->m_operand.GetDateTimeRef();
                ++starts;
                if ((code != COND_LESS && code != COND_LESS_EQUAL) || negated || !ExactBound(m_start)) shape = false;
                m_nStartCode = code;
                break;
            case FLD_ACTIVITY_END:
                m_end = node->m_operand.GetDateTimeRef();
                ++ends;
                if ((code != COND_GREATER && code != COND_GREATER_EQUAL) || negated || !ExactBound(m_end))
                    shape = false;
                m_nEndCode = code;
                break;
            case FLD_ACTIVITY_TIMELESS:
                m_nField31Value = OperandNumber(node->m_operand, &digits);
                // The status digit of the tag keys is another field's.
                shape = false;
                break;
            case FLD_ACTIVITY_CLEARED:
                m_nField41Seen = 1;
                if (code != COND_EQUAL || negated || OperandNumber(node->m_operand, &digits) != 0 || !digits)
                    shape = false;
                break;
            default: m_nUsable = 0; return;
        }
    }
    if (starts > 1 || ends > 1) shape = false;
    m_nUsable = shape && !m_start.IsEmpty() && (!m_end.IsEmpty() || m_nField41Seen) ? 1 : 0;
}

void CDbfActivityCriteria::GetDateRange(CBedrockDateTime* end, CBedrockDateTime* start) const {
    if (end != nullptr) {
        *end = m_end;
        if (m_nUsable) *end -= 86400;
    }
    if (start != nullptr) *start = m_start;
}
