/*
 * Turns a tree of query conditions into sets of record numbers read from index tags, and tests
 * records directly where the tags give no answer. ResolveLeaves has ResolveLeaf try to fill the
 * leaf sets; ResolveTree then merges them upwards, so it must run second. The steps share the
 * state on each node: undecided, in its set, not in its set, all or none. EvaluateTree answers
 * from these states and reads the record below undecided nodes, or at the leaves on a full test.
 * EstimateTreeCost and FindCandidateSet build on the same states, and ApplyRecordChange adjusts
 * them when a record joins or leaves.
 */
#include "tables/query.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "store/collation.h"
#include "store/encoding.h"
#include "store/helpers.h"
#include "store/schema.h"
#include "store/status.h"
#include "tables/cursor.h"
#include "xbase/index.h"

// ------------------------------------------------------------------ conditions

CDbfQueryCondition::CDbfQueryCondition() = default;

// Takes over the field, code, flags and operand but not the source's child links; CopyNode
// rebuilds those for a whole tree.
CDbfQueryCondition::CDbfQueryCondition(const CVaultCondition& source) {
    m_nFieldId = source.m_nFieldId;
    m_nCode = source.m_nCode;
    m_nFlags = source.m_nFlags;
    m_operand = source.m_operand;
    NormalizeNegation(*this);
}

// Rewrites a negated comparison as its opposite, so "not less than 5" becomes "greater or equal 5"
// with the flag cleared. ResolveLeaf can then give the leaf an in-set state, which FindCandidates
// can offer as candidates, where a negated leaf would only get a not-in-set state. Equality and
// the text codes have no opposite code and stay negated.
void NormalizeNegation(CDbfQueryCondition& condition) {
    if (condition.m_nFlags != COND_NEGATED) return;
    int code = condition.m_nCode;
    switch (code) {
        case COND_LESS: code = COND_GREATER_EQUAL; break;
        case COND_LESS_EQUAL: code = COND_GREATER; break;
        case COND_GREATER: code = COND_LESS_EQUAL; break;
        case COND_GREATER_EQUAL: code = COND_LESS; break;
        default: return;
    }
    condition.m_nCode = code;
    condition.m_nFlags = 0;
}

// The holder owns its root and frees the old tree here. The check for the same root matters:
// without it the tree would be deleted and then stored again as a dangling pointer.
void CDbfCriteriaHolder::SetRoot(CDbfQueryNode* root) {
    if (root == m_pRoot) return;
    FreeTree();
    m_pRoot = root;
}

// Hands the tree to the caller without freeing it. AddQueryNode needs this to hang the old tree
// under a new root before it calls SetRoot.
CDbfQueryNode* CDbfCriteriaHolder::Detach() {
    CDbfQueryNode* root = m_pRoot;
    m_pRoot = nullptr;
    return root;
}

void CDbfCriteriaHolder::FreeTree() {
    FreeTree(m_pRoot);
    m_pRoot = nullptr;
}

void CDbfCriteriaHolder::FreeTree(CDbfQueryNode* node) {
    if (node == nullptr) return;
    FreeTree(node->m_pFirstChild);
    FreeTree(node->m_pSecondChild);
    delete node;
}

// Stacks a node and its chain of first children, so the top of the stack is the next node in
// order: first subtree, node, second subtree.
void CDbfCriteriaWalker::PushChain(CDbfQueryNode* node) {
    for (; node != nullptr; node = node->m_pFirstChild) m_stack.push_back(node);
}

int CDbfCriteriaWalker::First() {
    m_stack.clear();
    PushChain(m_pHolder->GetRoot());
    return m_stack.empty() ? 0 : 1;
}

int CDbfCriteriaWalker::Next() {
    if (m_stack.empty()) return 0;
    // The last node stays on the stack when the walk ends, so the walker still stands on it and
    // further calls keep returning 0. For an AND over a and b the stack goes [AND, a], [AND], [b],
    // and the next call stops here with b in place.
    if (m_stack.size() == 1 && m_stack.back()->m_pSecondChild == nullptr) return 0;
    CDbfQueryNode* node = m_stack.back();
    m_stack.pop_back();
    PushChain(node->m_pSecondChild);
    return m_stack.empty() ? 0 : 1;
}

// ------------------------------------------------------------------ trees

namespace {

// Visits the first subtree, the node, then the second subtree. The callable is passed down by
// reference, so what a lambda gathers in captured variables covers the whole tree. The walk can't
// be cut short; a callback that wants to stop has to ignore the remaining nodes, as in
// ResolveLeaves.
template <class F>
void ForEachNode(CDbfQueryNode* node, F&& f) {
    if (node == nullptr) return;
    ForEachNode(node->m_pFirstChild, f);
    f(*node);
    ForEachNode(node->m_pSecondChild, f);
}

// Copies both subtrees before the node and then links the parent pointers, which the source
// conditions are not asked for. The caller owns the result and normally passes it to a
// CDbfCriteriaHolder.
CDbfQueryNode* CopyNode(const CVaultCondition* source) {
    if (source == nullptr) return nullptr;
    CDbfQueryNode* first = CopyNode(source->m_pFirst);
    CDbfQueryNode* second = CopyNode(source->m_pSecond);
    auto* node = new CDbfQueryNode(*source);
    node->m_pFirstChild = first;
    node->m_pSecondChild = second;
    if (first != nullptr) first->m_pParent = node;
    if (second != nullptr) second->m_pParent = node;
    return node;
}

}  // namespace

CDbfQueryNode* CopyCriteriaTree(const CVaultCondition* root) { return CopyNode(root); }

// Looks at the codes alone: one OR, ends-with, contains or is-blank node anywhere makes the answer
// 0. It doesn't check that a fitting index exists, so ResolveLeaf may still leave a leaf undecided
// after a 1 here. An empty tree gives 1.
int IsIndexResolvable(const CDbfCriteriaHolder& tree) {
    bool resolvable = true;
    ForEachNode(tree.GetRoot(), [&](CDbfQueryNode& node) {
        switch (node.m_nCode) {
            case COND_OR:
            case COND_ENDS_WITH:
            case COND_CONTAINS:
            case COND_IS_BLANK: resolvable = false; break;
            default: break;
        }
    });
    return resolvable ? 1 : 0;
}

// Answers 1 when each leaf tests the first sort field without negation. An empty tree passes even
// without a sort order, so the order of the two checks decides that case. Inner nodes are not
// looked at, so an OR doesn't change the answer.
int IsOnSortField(const CDbfCriteriaHolder& tree, const CVaultSortOrder& order) {
    if (tree.IsEmpty()) return 1;
    if (order.IsEmpty()) return 0;
    const int32_t field = order[0].m_nFieldId;
    bool all = true;
    ForEachNode(tree.GetRoot(), [&](CDbfQueryNode& node) {
        if (node.IsLeaf() && (node.m_nFieldId != field || node.IsNegated())) all = false;
    });
    return all ? 1 : 0;
}

// Marks the root alone: EvaluateNode stops at a settled root, so the states below don't matter
// until a full test, which ignores states altogether.
void MarkTreeAll(CDbfCriteriaHolder& tree) {
    if (CDbfQueryNode* root = tree.GetRoot()) root->m_nState = QUERY_STATE_ALL;
}

int ResolveLeaves(CDbfCriteriaHolder& tree, const CVaultSortOrder& order, const CDbfTableHandles& handles,
                  CDbfSchema& schema, int skipSortField, int forceRanges) {
    const bool hasSortField = !order.IsEmpty();
    const int32_t sortField = hasSortField ? order[0].m_nFieldId : 0;
    int status = 0;
    ForEachNode(tree.GetRoot(), [&](CDbfQueryNode& node) {
        // Keeps the first error: later nodes are still visited but left as they were, so after a
        // nonzero status the tree is only partly resolved.
        if (status != 0) return;
        if (!node.IsLeaf()) {
            node.m_nState = QUERY_STATE_UNDECIDED;
            return;
        }
        // A leaf on the sort field is set to accept everything instead of being looked up. From
        // then on only a full test checks its condition, so a caller passing skipSortField must
        // limit the records on that field in another way.
        if (skipSortField && hasSortField && node.m_nFieldId == sortField && !node.IsNegated()) {
            node.m_nState = QUERY_STATE_ALL;
            return;
        }
        status = ResolveLeaf(node, handles, schema, forceRanges);
    });
    return status;
}

// ------------------------------------------------------------------ key parts

namespace {

// Brings key expressions and field names to one spelling so that they can be compared as text.
// Blanks inside quotes are dropped too.
std::string UpperNoBlanks(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') continue;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

// The first part of a key expression: up to the first + or - outside
// parentheses and quotes.
std::string FirstPart(const std::string& expression) {
    // For "UPPER(SUBSTR(NAME,1,10))+STR(NO,5)" the depth is back at 0 only at the plus sign, so
    // the result is "UPPER(SUBSTR(NAME,1,10))". Signs within parentheses or quotes don't end the
    // part.
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"')
            quote = c;
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (depth == 0 && (c == '+' || c == '-'))
            return expression.substr(0, i);
    }
    return expression;
}

// Reads "<prefix><digits>[,<digits>]<suffix>"; false when the text has another form.
bool ReadNumbers(const std::string& text, const std::string& prefix, const std::string& suffix, int* a, int* b,
                 bool secondOptional) {
    // Rules out texts in which prefix and suffix would overlap, and keeps the subtractions below
    // from wrapping around.
    if (text.size() < prefix.size() + suffix.size()) return false;
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string inner = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    const size_t comma = inner.find(',');
    auto digits = [](const std::string& s, int* out) {
        // At most four digits are accepted, so std::stoi can neither overflow nor throw.
        if (s.empty() || s.size() > 4) return false;
        for (char c : s)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        *out = std::stoi(s);
        return true;
    };
    // With prefix "STR(AMT," and suffix ")", the text "STR(AMT,8,2)" gives 8 and 2, and
    // "STR(AMT,8)" gives 8 and 0.
    if (comma == std::string::npos) {
        if (!secondOptional) return false;
        *b = 0;
        return digits(inner, a);
    }
    // The first number may already be stored when the second one fails, so the outputs count only
    // when the result is true.
    return digits(inner.substr(0, comma), a) && digits(inner.substr(comma + 1), b);
}

}  // namespace

// Finds how wide the leading part of a key is and whether comparing it gives the same answer as
// EvaluateCondition does on the record. ResolveLeaf uses a tag only if matches is set; an
// expression of any other form leaves the part at its defaults.
CDbfKeyPart DbfAnalyseKeyPart(const std::string& keyExpression, const std::string& engineName, uint32_t fieldType,
                              int fieldLength, int fieldDecimals) {
    CDbfKeyPart part;
    part.separator = keyExpression.find('\x1f') != std::string::npos;
    const std::string p = UpperNoBlanks(FirstPart(keyExpression));
    const std::string name = UpperNoBlanks(engineName);
    const uint32_t vt = VaultValueType(fieldType);
    const bool textual = vt == VAL_CHARACTER || vt == VAL_UNIQUE_ID || vt == VAL_PHONE;
    int n = 0, d = 0;
    if (p == name) {
        part.width = fieldLength;
        // A character key must be folded as the record test folds; every other
        // field's stored text is its key text.
        part.matches = vt != VAL_CHARACTER;
    } else if (p == "UPPER(" + name + ")") {
        part.width = fieldLength;
        part.matches = textual;
    } else if (ReadNumbers(p, "UPPER(SUBSTR(" + name + ",1,", "))", &n, &d, true) && d == 0) {
        // A part cut shorter than the field can't decide a comparison: with 10 of 30 characters in
        // the key, two names that differ from the eleventh on look equal. So matches requires the
        // full field length.
        part.width = std::min(n, fieldLength);
        part.matches = textual && n >= fieldLength;
    } else if (ReadNumbers(p, "SUBSTR(" + name + ",1,", ")", &n, &d, true) && d == 0) {
        part.width = std::min(n, fieldLength);
        // Character fields are missing here because the part isn't upper-cased, while TextMatch
        // compares upper-cased text.
        part.matches = (vt == VAL_UNIQUE_ID || vt == VAL_PHONE || vt == VAL_DATETIME) && n >= fieldLength;
    } else if (ReadNumbers(p, "STR(" + name + ",", ")", &n, &d, true)) {
        // Only a part laid out in the field's own length and decimals holds
        // the text the operand's key is formatted in.
        part.width = n;
        part.matches = vt == VAL_NUMERIC && n == fieldLength && d == fieldDecimals;
    }
    return part;
}

// Cuts the leading field out of an index entry: up to the 0x1f separator if the key has one,
// otherwise by width, a negative width counting as 0. With width 10, "SMITH     00012" becomes
// "SMITH".
std::string DbfEntryKeyText(const std::string& key, int partWidth, int idKey) {
    const size_t cut = key.find('\x1f');
    std::string text = cut != std::string::npos
                           ? key.substr(0, cut)
                           : key.substr(0, std::min(key.size(), static_cast<size_t>(std::max(partWidth, 0))));
    // Padding blanks would make an entry differ from an operand without them. Id keys keep theirs,
    // so a trailing blank counts in the comparison.
    if (!idKey) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    return text;
}

namespace {

// The numeric comparison of the record test: both texts laid out with zeros
// in the field's length and decimals, compared byte by byte, the order
// reversed when both are negative.
int CompareNumberTexts(std::string_view a, std::string_view b, int length, int decimals) {
    const std::string x = FormatSignedNumberKey(TrimNumberText(a), length, decimals);
    const std::string y = FormatSignedNumberKey(TrimNumberText(b), length, decimals);
    int c = x.compare(y);
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    // Byte order puts -0005 before -0012, though -5 is the larger number, hence the swap. With
    // mixed signs none is needed, as '-' sorts before the digits.
    if (!x.empty() && !y.empty() && x[0] == '-' && y[0] == '-') c = -c;
    return c;
}

// Expects c as the sign of entry against operand. Codes other than the five comparisons give
// false, so begins-with and the other text codes must be handled before this is called.
bool CodeHolds(int code, int c) {
    switch (code) {
        case COND_EQUAL: return c == 0;
        case COND_LESS: return c < 0;
        case COND_LESS_EQUAL: return c <= 0;
        case COND_GREATER: return c > 0;
        case COND_GREATER_EQUAL: return c >= 0;
        default: return false;
    }
}

// Looks a tag up without a missing one counting as an error. The setting belongs to the engine and
// is shared with its other users, so it is put back before returning, and an error left by the
// failed lookup is cleared.
xbase::Tag* FindTagQuietly(xbase::IndexFile& index, const char* name) {
    xbase::Settings& settings = index.engine().settings();
    const bool saved = settings.missing_tag_is_error;
    settings.missing_tag_is_error = false;
    xbase::Tag* tag = index.TagByName(name);
    settings.missing_tag_is_error = saved;
    if (tag == nullptr) index.engine().ClearError();
    return tag;
}

}  // namespace

// Tests one entry against the range. The result says whether to take it; past, which may be null,
// says that no later entry in key order can match. DbfEntryKeyText must have prepared t.
bool DbfKeyRangeHolds(const CDbfKeyRange& range, const std::string& t, bool* past) {
    const std::string& k = range.key;
    bool take = false;
    bool stop = false;
    if (range.numeric) {
        // Number texts do not sort as numbers (a minus sign among blanks, a
        // blank that reads as 0), so every entry is tested as the record test
        // compares.
        take = CodeHolds(range.code, CompareNumberTexts(t, k, range.numericLength, range.numericDecimals));
    } else if (range.code == COND_BEGINS_WITH) {
        // Keys with a common prefix lie together, so the first greater key without the prefix ends
        // the walk. A smaller one is merely passed over.
        if (t.size() >= k.size() && t.compare(0, k.size(), k) == 0)
            take = true;
        else
            stop = CollationCompareTexts(t, k) > 0;
    } else {
        // Each bound is tested on the entry's key text itself, so an entry
        // equal to the operand never passes a strict bound.
        const int c = CollationCompareTexts(t, k);
        take = CodeHolds(range.code, c);
        // For "less than M" the entry M is refused and ends the walk; for "less or equal M" it is
        // taken and the first greater entry ends it. The greater codes never stop early, since all
        // that follows is larger still.
        stop = (range.code == COND_EQUAL || range.code == COND_LESS_EQUAL) ? c > 0
               : range.code == COND_LESS                                   ? c >= 0
                                                                           : false;
    }
    if (past != nullptr) *past = stop;
    return take;
}

// Walks a tag over the range and adds the matching record numbers to the set. A missing index or
// tag is an error, while an empty range leaves an empty set and returns 0. On an engine error the
// set may be partly filled, which is why ResolveLeaf collects into a local one.
int CollectTagRange(const CDbfTableHandles& handles, const char* tagName, const CDbfKeyRange& range,
                    CDbfRecNoArray& set) {
    xbase::IndexFile* index = handles.index != nullptr ? handles.index->get() : nullptr;
    xbase::Tag* tag = index != nullptr ? FindTagQuietly(*index, tagName) : nullptr;
    if (tag == nullptr) return DAL_ERROR;
    const bool numericWalk = range.numeric != 0;
    int rc;
    // Ranges open at the lower end start at the first entry. Numeric ranges do too, because their
    // entries don't lie in number order and the whole tag has to be read.
    if (numericWalk || range.code == COND_LESS || range.code == COND_LESS_EQUAL)
        rc = tag->Top();
    else
        rc = tag->Seek(range.key);
    // Only negative codes are failures. A seek that finds no exact key may still leave the tag on
    // an entry, and DbfKeyRangeHolds judges that one.
    if (rc < 0) return MapEngineError(rc);
    set.SetGrowBy(250);
    while (tag->HasCurrent()) {
        const std::string t = DbfEntryKeyText(tag->CurrentKey(), range.partWidth, range.idKey);
        bool stop = false;
        const bool take = DbfKeyRangeHolds(range, t, &stop);
        if (stop) break;
        if (take) set.Add(static_cast<int32_t>(tag->RecordNumber()));
        int64_t moved = 0;
        rc = tag->Skip(1, &moved);
        if (rc < 0) return MapEngineError(rc);
        // No movement means the last entry has been handled; without this check the loop could add
        // that entry forever.
        if (moved == 0) break;
    }
    // Entries arrive in key order, but MergeSets, UniteSets and SubtractSets need ascending record
    // numbers.
    set.Sort(RECNO_ORDER_ASCENDING);
    set.SetOrder(RECNO_ORDER_ASCENDING);
    return 0;
}

// Tries to answer a leaf from an index. A result of 0 with the state still undecided is no error:
// it leaves the leaf to EvaluateCondition. A nonzero result is a failure and leaves the set empty.
int ResolveLeaf(CDbfQueryCondition& condition, const CDbfTableHandles& handles, CDbfSchema& schema, int forceRanges) {
    // A leaf that is already settled keeps its set, so resolving it afresh requires its state to
    // be set back to undecided first.
    if (condition.m_nState != QUERY_STATE_UNDECIDED) return 0;
    condition.m_set.RemoveAll();
    condition.m_set.SetGrowBy(100);
    condition.m_set.SetOrder(RECNO_ORDER_INSERTION);
    condition.m_nState = QUERY_STATE_UNDECIDED;

    int32_t indexId = 0;
    std::string tagName;
    if (!FindFieldIndex(schema, condition.m_nFieldId, &indexId, &tagName)) return 0;
    const int code = condition.m_nCode;
    // Relies on the numeric order of the codes: the comparisons and begins-with lie between these
    // two bounds, and a code outside them can't be found by key.
    if (code < COND_EQUAL || code > COND_BEGINS_WITH) return 0;

    CDbfFieldDefinition* field = schema.FindField(condition.m_nFieldId);
    CVaultIndexDefinition* found = nullptr;
    if (field == nullptr || schema.GetIndexDefinition(indexId, &found) != DAL_OK || found == nullptr) return 0;
    const auto* index = static_cast<CDbfIndexDefinition*>(found);
    const uint32_t fieldType = field->GetType();
    const uint32_t vt = VaultValueType(fieldType);
    const CVaultValue& operand = condition.m_operand;

    // Leave to the record test every leaf whose answer the key order cannot
    // give the way the record test gives it.
    if (VaultValueType(operand.GetType()) != vt) {
        // An operand of another type is keyed in another form.
        if (vt != VAL_CHARACTER && vt != VAL_NUMERIC) return 0;
        // Character and numeric fields accept each other's operands, because the operand is turned
        // into text of the field's type below.
        if (operand.GetValueType() != VAL_CHARACTER && operand.GetValueType() != VAL_NUMERIC) return 0;
    }
    switch (vt) {
        case VAL_CHARACTER:
        case VAL_UNIQUE_ID:
        case VAL_PHONE: break;
        case VAL_NUMERIC:
            if (code == COND_BEGINS_WITH) return 0;  // the record test matches no number so
            break;
        case VAL_TIMESTAMP:
            // Six-character stamps keep their order only by byte value.
            if (code != COND_EQUAL) return 0;
            break;
        case VAL_DATETIME:
            if (code == COND_BEGINS_WITH || operand.GetType() != fieldType) return 0;
            if (operand.GetDateTimeRef().IsEmpty()) return 0;  // stored as blanks, keyed as zeros
            break;
        default: return 0;
    }
    const CDbfKeyPart part = DbfAnalyseKeyPart(index->KeyExpression().GetString(), field->EngineName().GetString(),
                                               fieldType, field->GetLength(), field->GetDecimals());
    if (!part.matches) return 0;

    CDbfKeyRange range;
    range.code = code;
    range.partWidth = part.width;
    // Decided by the operand, not the field. It makes DbfEntryKeyText keep trailing blanks.
    range.idKey = operand.GetValueType() == VAL_UNIQUE_ID ? 1 : 0;
    int keyLength = 0;
    CVaultValue keyed = operand;
    if (vt == VAL_NUMERIC || vt == VAL_CHARACTER) {
        // The key is built from the operand as a value of the field's type.
        CString text;
        operand.GetString(text);
        keyed.SetString(text.GetString(), fieldType);
    }
    if (int status = BuildFieldKey(keyed, &range.key, &keyLength, schema, condition.m_nFieldId); status != DAL_OK)
        return status;
    // CompareNumberTexts lays out both sides itself, so the range carries the operand's plain text
    // and not the key just built. BuildFieldKey can still reject the operand before this point.
    if (vt == VAL_NUMERIC) {
        range.numeric = 1;
        range.numericLength = field->GetLength();
        range.numericDecimals = field->GetDecimals();
        CString text;
        operand.GetString(text);
        range.key = text.GetString();
    }
    // On a table with no open data file or no records, the four range codes stay undecided unless
    // forceRanges is set. Equality and begins-with are looked up regardless.
    if (code >= COND_LESS && code <= COND_GREATER_EQUAL && !forceRanges) {
        xbase::DataFile* data = handles.data != nullptr ? handles.data->get() : nullptr;
        if (data == nullptr || data->RecordCount() < 1) return 0;
    }
    CDbfRecNoArray set(250);
    if (int status = CollectTagRange(handles, tagName.c_str(), range, set); status != 0) return status;
    condition.m_set.Assign(set);
    condition.m_set.SetGrowBy(100);
    // The set holds the records that satisfy the condition without its negation. For "not equal 5"
    // it lists the records equal to 5, and the state turns it into the ones to reject.
    condition.m_nState = condition.IsNegated() ? QUERY_STATE_NOT_IN_SET : QUERY_STATE_IN_SET;
    return 0;
}

// ------------------------------------------------------------------ combining

namespace {

// Both inputs must be ascending and out empty. {2,5,9} and {5,7,9} give {5,9}. Record numbers are
// compared as unsigned, here and in the two functions below.
void MergeSets(CDbfRecNoArray& out, const CDbfRecNoArray& a, const CDbfRecNoArray& b) {
    // Intersection.
    size_t i = 0, j = 0;
    while (i < static_cast<size_t>(a.GetSize()) && j < static_cast<size_t>(b.GetSize())) {
        const uint32_t x = static_cast<uint32_t>(a[static_cast<int>(i)]);
        const uint32_t y = static_cast<uint32_t>(b[static_cast<int>(j)]);
        if (x < y)
            ++i;
        else if (y < x)
            ++j;
        else {
            out.Add(static_cast<int32_t>(x));
            ++i;
            ++j;
        }
    }
}

// {2,5} and {5,7} give {2,5,7}, a shared number being added once. The size checks come before each
// element access, so either set may run out first.
void UniteSets(CDbfRecNoArray& out, const CDbfRecNoArray& a, const CDbfRecNoArray& b) {
    int i = 0, j = 0;
    while (i < a.GetSize() || j < b.GetSize()) {
        if (j >= b.GetSize() || (i < a.GetSize() && static_cast<uint32_t>(a[i]) < static_cast<uint32_t>(b[j]))) {
            out.Add(a[i++]);
        } else if (i >= a.GetSize() || static_cast<uint32_t>(b[j]) < static_cast<uint32_t>(a[i])) {
            out.Add(b[j++]);
        } else {
            out.Add(a[i]);
            ++i;
            ++j;
        }
    }
}

// a without b.
void SubtractSets(CDbfRecNoArray& out, const CDbfRecNoArray& a, const CDbfRecNoArray& b) {
    // j moves only forward, which works because both sets are ascending: {2,5,9} without {5,7}
    // leaves {2,9}.
    int j = 0;
    for (int i = 0; i < a.GetSize(); ++i) {
        const uint32_t x = static_cast<uint32_t>(a[i]);
        while (j < b.GetSize() && static_cast<uint32_t>(b[j]) < x) ++j;
        if (j < b.GetSize() && static_cast<uint32_t>(b[j]) == x) continue;
        out.Add(a[i]);
    }
}

void CopySet(CDbfRecNoArray& out, const CDbfRecNoArray& a) {
    for (int32_t v : a) out.Add(v);
}

// How CombineChildren builds the parent's set from the left and right sets; kNone leaves it empty.
enum Op { kNone, kAnd, kOr, kLminusR, kRminusL, kCopyL, kCopyR };
// One table entry: the parent's state and the operation for its set. The numbers are the state
// values themselves, as CombineChildren indexes with m_nState: 0 undecided, 1 in set, 2 not in
// set, 3 all, 4 none. Under AND, "in {2,5,9}" with "not in {5}" is cell {1, kLminusR}, giving in
// {2,9}.
struct Cell {
    int state;
    Op op;
};

// Rows L, columns R.
constexpr Cell kAndTable[5][5] = {
    {{0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {4, kNone}},
    {{0, kNone}, {1, kAnd}, {1, kLminusR}, {1, kCopyL}, {4, kNone}},
    {{0, kNone}, {1, kRminusL}, {2, kOr}, {2, kCopyL}, {4, kNone}},
    {{0, kNone}, {1, kCopyR}, {2, kCopyR}, {3, kNone}, {4, kNone}},
    {{4, kNone}, {4, kNone}, {4, kNone}, {4, kNone}, {4, kNone}},
};
// Rejected sets shrink under OR: "in {2,5}" or "not in {5,8}" is cell {2, kRminusL}, giving not in
// {8}. Two rejected sets are intersected, since a record fails only if both sides reject it.
constexpr Cell kOrTable[5][5] = {
    {{0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}},
    {{0, kNone}, {1, kOr}, {2, kRminusL}, {3, kNone}, {1, kCopyL}},
    {{0, kNone}, {2, kLminusR}, {2, kAnd}, {3, kNone}, {2, kCopyL}},
    {{3, kNone}, {3, kNone}, {3, kNone}, {3, kNone}, {3, kNone}},
    {{0, kNone}, {1, kCopyR}, {2, kCopyR}, {3, kNone}, {4, kNone}},
};

void CombineChildren(CDbfQueryNode& node) {
    static const CDbfRecNoArray empty;
    // An absent child counts as accepting everything, as it does in EvaluateNode.
    const int l = node.m_pFirstChild != nullptr ? node.m_pFirstChild->m_nState : QUERY_STATE_ALL;
    const int r = node.m_pSecondChild != nullptr ? node.m_pSecondChild->m_nState : QUERY_STATE_ALL;
    const CDbfRecNoArray& ls = node.m_pFirstChild != nullptr ? node.m_pFirstChild->m_set : empty;
    const CDbfRecNoArray& rs = node.m_pSecondChild != nullptr ? node.m_pSecondChild->m_set : empty;
    // The states index the tables, so a value outside 0 to 4 must not get past this point.
    if (l < 0 || l > 4 || r < 0 || r > 4) {
        node.m_nState = QUERY_STATE_UNDECIDED;
        node.m_set.RemoveAll();
        return;
    }
    const Cell cell = node.m_nCode == COND_OR ? kOrTable[l][r] : kAndTable[l][r];
    CDbfRecNoArray result(50);
    switch (cell.op) {
        case kNone: break;
        case kAnd: MergeSets(result, ls, rs); break;
        case kOr: UniteSets(result, ls, rs); break;
        case kLminusR: SubtractSets(result, ls, rs); break;
        case kRminusL: SubtractSets(result, rs, ls); break;
        case kCopyL: CopySet(result, ls); break;
        case kCopyR: CopySet(result, rs); break;
    }
    // The combined set keeps the order word of a fresh set.
    node.m_set.RemoveAll();
    node.m_set.SetOrder(RECNO_ORDER_INSERTION);
    for (int32_t v : result) node.m_set.Add(v);
    node.m_nState = cell.state;
    // Two disjoint sets under AND give an empty in-set, which is turned into none. Parents can
    // then use the none and all cells, and ResolveTree can tell that nothing matches.
    if (node.m_nState == QUERY_STATE_IN_SET && node.m_set.IsEmpty()) node.m_nState = QUERY_STATE_NONE;
    if (node.m_nState == QUERY_STATE_NOT_IN_SET && node.m_set.IsEmpty()) node.m_nState = QUERY_STATE_ALL;
}

}  // namespace

// Settles the children before their parent, because CombineChildren reads their states and sets.
// Undecided children keep their own state, so the settled parts below an undecided node remain
// usable.
void CombineStates(CDbfQueryNode* node) {
    if (node == nullptr) return;
    if (node->m_pFirstChild == nullptr && node->m_pSecondChild == nullptr) {
        // A settled leaf with an empty set says the same as the combined
        // nodes do: nothing matches, or everything does.
        if (node->m_nState == QUERY_STATE_IN_SET && node->m_set.IsEmpty()) node->m_nState = QUERY_STATE_NONE;
        if (node->m_nState == QUERY_STATE_NOT_IN_SET && node->m_set.IsEmpty()) node->m_nState = QUERY_STATE_ALL;
        return;
    }
    CombineStates(node->m_pFirstChild);
    CombineStates(node->m_pSecondChild);
    CombineChildren(*node);
}

// Returns 0 only if no record can match, so the caller can skip the search; an empty tree
// restricts nothing and gives 1. Leaves must have been through ResolveLeaves, or they count with
// whatever state they hold.
int ResolveTree(CDbfCriteriaHolder& tree) {
    CDbfQueryNode* root = tree.GetRoot();
    if (root == nullptr) return 1;
    CombineStates(root);
    return root->m_nState == QUERY_STATE_NONE ? 0 : 1;
}

// Joins a subtree to the tree under a new root and takes ownership of it. In an empty tree the
// subtree becomes the root, and code and combineNow have no effect.
void AddQueryNode(CDbfCriteriaHolder& tree, CDbfQueryNode* subtree, int code, int combineNow) {
    if (subtree == nullptr) return;
    if (tree.IsEmpty()) {
        subtree->m_pParent = nullptr;
        tree.SetRoot(subtree);
        return;
    }
    auto* node = new CDbfQueryNode();
    node->m_nCode = code;
    // Detach empties the holder, so the SetRoot call below finds nothing to free. Without it the
    // old tree would be deleted while hanging under the new node.
    node->m_pFirstChild = tree.Detach();
    node->m_pSecondChild = subtree;
    node->m_pFirstChild->m_pParent = node;
    subtree->m_pParent = node;
    tree.SetRoot(node);
    // Combines just the new root, so both children must already carry settled states for this to
    // be of use.
    if (combineNow) CombineChildren(*node);
}

namespace {

// Estimates the work of testing a node and sets m_nOrderFlag so that the cheaper child is tested
// first. An undecided leaf costs 1000000 because the record must be read; beside a set of 40
// records it is tested second. Settled nodes return at once, leaving the flags beneath them
// untouched.
long long NodeCost(CDbfQueryNode* node) {
    if (node == nullptr) return 0;
    switch (node->m_nState) {
        case QUERY_STATE_NONE: return -1;
        case QUERY_STATE_ALL: return 0;
        case QUERY_STATE_IN_SET:
        case QUERY_STATE_NOT_IN_SET: return node->m_set.GetSize();
        default: break;
    }
    if (node->IsLeaf()) return 1000000;
    const long long first = NodeCost(node->m_pFirstChild);
    const long long second = NodeCost(node->m_pSecondChild);
    node->m_nOrderFlag = second < first ? 0 : 1;
    return first + second;
}

// Searches for an in-set node that every matching record must belong to. Only undecided AND nodes
// are entered: below an OR, a record outside one child's set may still match through the other.
// The first set found is used, without comparing sizes.
int FindCandidates(const CDbfQueryNode* node, const CDbfRecNoArray** set) {
    if (node == nullptr) return 1;
    switch (node->m_nState) {
        case QUERY_STATE_IN_SET: *set = &node->m_set; return 1;
        case QUERY_STATE_NOT_IN_SET:
        case QUERY_STATE_ALL: return 1;
        case QUERY_STATE_NONE: return 0;
        default: break;
    }
    if (node->m_nCode != COND_AND) return 1;
    if (FindCandidates(node->m_pFirstChild, set) == 0) return 0;
    if (*set != nullptr) return 1;
    return FindCandidates(node->m_pSecondChild, set);
}

// With fullTest the stored states are ignored and the leaves read the record, which is needed when
// its values may have changed since the sets were built.
int EvaluateNode(const CDbfQueryNode& node, int32_t recordNumber, CDbfCursor& cursor, int fullTest) {
    if (!fullTest) {
        switch (node.m_nState) {
            case QUERY_STATE_NONE: return 0;
            case QUERY_STATE_ALL: return 1;
            case QUERY_STATE_IN_SET: return node.m_set.Contains(recordNumber);
            case QUERY_STATE_NOT_IN_SET: return node.m_set.Contains(recordNumber) ? 0 : 1;
            default: break;
        }
    }
    if (node.IsLeaf()) return EvaluateCondition(node, recordNumber, cursor);
    const CDbfQueryNode* first = node.m_nOrderFlag ? node.m_pFirstChild : node.m_pSecondChild;
    const CDbfQueryNode* second = node.m_nOrderFlag ? node.m_pSecondChild : node.m_pFirstChild;
    auto test = [&](const CDbfQueryNode* child) {
        return child == nullptr ? 1 : EvaluateNode(*child, recordNumber, cursor, fullTest);
    };
    // Only a result of 1 counts as a match, so an error status from a child acts as a refusal. A
    // root that is itself a leaf passes its status on unchanged.
    const int a = test(first);
    if (node.m_nCode == COND_AND) {
        if (a != 1) return 0;
        return test(second) == 1 ? 1 : 0;
    }
    if (a == 1) return 1;
    return test(second) == 1 ? 1 : 0;
}

}  // namespace

// The sum is dropped; the order flags set along the way are the result. Run it after ResolveTree,
// since the costs come from the states.
void EstimateTreeCost(CDbfCriteriaHolder& tree) { NodeCost(tree.GetRoot()); }

// Returns 0 if nothing can match. With 1, a null set means there is no narrower start than the
// whole table. A returned set belongs to the tree and lists candidates only: other conditions may
// still refuse them, so EvaluateTree is needed for each record.
int FindCandidateSet(const CDbfCriteriaHolder& tree, const CDbfRecNoArray** set) {
    *set = nullptr;
    return FindCandidates(tree.GetRoot(), set);
}

// An empty tree accepts each record. Callers should compare the result with 1, as a lone condition
// can return a negative status.
int EvaluateTree(const CDbfCriteriaHolder& tree, int32_t recordNumber, CDbfCursor& cursor, int fullTest) {
    const CDbfQueryNode* root = tree.GetRoot();
    if (root == nullptr) return 1;
    return EvaluateNode(*root, recordNumber, cursor, fullTest);
}

// ------------------------------------------------------------------ the record test

namespace {

// Takes its texts by value because both are upper-cased in place. Begins-with, ends-with and
// contains compare bytes, so an empty operand matches any text; the other codes use the collation,
// as DbfKeyRangeHolds does.
int TextMatch(int code, CString v, CString x) {
    v.MakeUpper();
    x.MakeUpper();
    const std::string_view a(v.GetString(), static_cast<size_t>(v.GetLength()));
    const std::string_view b(x.GetString(), static_cast<size_t>(x.GetLength()));
    switch (code) {
        case COND_BEGINS_WITH: return a.size() >= b.size() && a.compare(0, b.size(), b) == 0 ? 1 : 0;
        case COND_ENDS_WITH: return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0 ? 1 : 0;
        case COND_CONTAINS: return a.find(b) != std::string_view::npos ? 1 : 0;
        default: return CodeHolds(code, CollationCompareTexts(a, b)) ? 1 : 0;
    }
}

}  // namespace

// Tests the record's stored value, converting the operand to the field's type. ResolveLeaf must
// settle a leaf only where the key gives this same answer, so a change to a comparison here has to
// be matched there and in DbfAnalyseKeyPart.
int EvaluateCondition(const CDbfQueryCondition& condition, int32_t recordNumber, CDbfCursor& cursor) {
    // The cursor is moved only if it stands elsewhere, and it stays on the record afterwards. A
    // record that can't be reached returns 0 before the negation is applied, so it fails negated
    // conditions too.
    if (cursor.GetRecordNumber() != recordNumber) {
        if (cursor.GoToRecord(recordNumber, 0) != DAL_OK) return 0;
    }
    CDbfSchema* schema = cursor.GetSchema();
    if (schema == nullptr) return DAL_BAD_DEFINITION;
    CVaultFieldDefinition* found = nullptr;
    if (int status = schema->GetFieldDefinition(condition.m_nFieldId, &found); status != DAL_OK) return status;
    const int code = condition.m_nCode;
    int result = 0;
    if (code == COND_IS_BLANK) {
        result = cursor.IsFieldBlank(condition.m_nFieldId);
    } else {
        CVaultValue v;
        if (int status = cursor.GetFieldValue(condition.m_nFieldId, v); status < 0) return status;
        const CVaultValue& x = condition.m_operand;
        const bool textCode = code >= COND_BEGINS_WITH && code <= COND_CONTAINS;
        switch (v.GetValueType()) {
            case VAL_CHARACTER: {
                CString xs;
                x.GetString(xs);
                result = TextMatch(code, v.GetTextRef(), xs);
                break;
            }
            case VAL_UNIQUE_ID: {
                CVaultId xi;
                x.GetId(xi);
                result = TextMatch(code, CString(v.GetIdRef().GetText()), CString(xi.GetText()));
                break;
            }
            case VAL_PHONE: {
                CBedrockPhone xp;
                x.GetPhone(xp);
                result = TextMatch(code, v.GetPhoneRef().GetNumber(1), xp.GetNumber(1));
                break;
            }
            case VAL_NUMERIC: {
                // A text code on a number leaves the result at 0, which the negation at the end
                // turns into a match.
                if (textCode) break;
                auto* field = static_cast<CDbfFieldDefinition*>(found);
                CString xs;
                x.GetString(xs);
                const CString& vs = v.GetTextRef();
                result = CodeHolds(code, CompareNumberTexts(std::string_view(vs.GetString(), vs.GetLength()),
                                                            std::string_view(xs.GetString(), xs.GetLength()),
                                                            field->GetLength(), field->GetDecimals()))
                             ? 1
                             : 0;
                break;
            }
            case VAL_TIMESTAMP: {
                if (textCode) break;
                int32_t xn = 0;
                x.GetLong(xn);
                const int32_t vn = v.GetNumberRef();
                // Compares instead of subtracting, as a difference of two 32-bit values could
                // overflow.
                result = CodeHolds(code, vn < xn ? -1 : (vn > xn ? 1 : 0)) ? 1 : 0;
                break;
            }
            case VAL_DATETIME: {
                if (textCode) break;
                CBedrockDateTime a = v.GetDateTimeRef();
                CBedrockDateTime b;
                x.GetDateTime(b);
                // Date fields get the same time word on both sides and time fields the same empty
                // date, so only the part the field stores takes part in the comparison.
                if (v.GetType() == VAL_DATE) {
                    a = CBedrockDateTime::FromWords(a.GetDate(), -1);
                    b = CBedrockDateTime::FromWords(b.GetDate(), -1);
                } else if (v.GetType() == VAL_TIME) {
                    a.SetDate(0, 0, 0);
                    b.SetDate(0, 0, 0);
                }
                const auto c = a <=> b;
                result = CodeHolds(code, c < 0 ? -1 : (c > 0 ? 1 : 0)) ? 1 : 0;
                break;
            }
            default: result = 0; break;
        }
    }
    if (condition.IsNegated()) result = result ? 0 : 1;
    return result;
}

// ------------------------------------------------------------------ change upkeep

void ApplyRecordChange(CDbfCriteriaHolder& tree, int32_t recordNumber, int leaving) {
    // Applies the same verdict to each settled node, whatever that node's own condition says about
    // the record. EvaluateTree then gives the new answer without a full test; undecided nodes are
    // left to the record test.
    ForEachNode(tree.GetRoot(), [&](CDbfQueryNode& node) {
        switch (node.m_nState) {
            case QUERY_STATE_ALL:
                if (leaving) {
                    // Accepting all but one record is written as not in {record}. The opposite
                    // case below turns none into in {record}.
                    node.m_nState = QUERY_STATE_NOT_IN_SET;
                    node.m_set.RemoveAll();
                    node.m_set.Add(recordNumber);
                    node.m_set.SetOrder(RECNO_ORDER_ASCENDING);
                }
                break;
            case QUERY_STATE_NONE:
                if (!leaving) {
                    node.m_nState = QUERY_STATE_IN_SET;
                    node.m_set.RemoveAll();
                    node.m_set.Add(recordNumber);
                    node.m_set.SetOrder(RECNO_ORDER_ASCENDING);
                }
                break;
            case QUERY_STATE_IN_SET:
                // Sets from CollectTagRange and from the merges are already ascending, though
                // CombineChildren labels its sets as insertion order; the label is corrected
                // before searching and inserting.
                node.m_set.SetOrder(RECNO_ORDER_ASCENDING);
                if (!leaving && !node.m_set.Contains(recordNumber))
                    node.m_set.Insert(recordNumber);
                else if (leaving && node.m_set.Contains(recordNumber))
                    node.m_set.Remove(recordNumber);
                break;
            case QUERY_STATE_NOT_IN_SET:
                node.m_set.SetOrder(RECNO_ORDER_ASCENDING);
                if (leaving && !node.m_set.Contains(recordNumber))
                    node.m_set.Insert(recordNumber);
                else if (!leaving && node.m_set.Contains(recordNumber))
                    node.m_set.Remove(recordNumber);
                break;
            default: break;
        }
    });
}

// ------------------------------------------------------------------ index choosers

namespace {

CDbfIndexDefinition* IndexById(CDbfSchema& schema, int32_t id) {
    CVaultIndexDefinition* found = nullptr;
    if (schema.GetIndexDefinition(id, &found) != DAL_OK || found == nullptr) return nullptr;
    return static_cast<CDbfIndexDefinition*>(found);
}

}  // namespace

// Looks for an index whose leading fields are the sort fields in the same order; extra key fields
// do no harm. Returns 1 to read it forwards, -1 to read it backwards and 0 for none.
int FindSortIndex(CDbfSchema& schema, const CVaultSortOrder& order, int32_t* indexId, std::string* tagName) {
    if (order.IsEmpty()) return 0;
    CVaultNumberList ids;
    schema.GetIndexIds(ids);
    const bool descending = order[0].IsDescending();
    for (int32_t id : ids) {
        CDbfIndexDefinition* index = IndexById(schema, id);
        if (index == nullptr) continue;
        CVaultFieldList fields;
        index->GetFieldIds(fields);
        if (fields.GetSize() < order.GetSize()) continue;
        bool matches = true;
        for (int k = 0; k < order.GetSize(); ++k) {
            // One index can be read in one direction only, so an order mixing ascending and
            // descending fields ends the search.
            if (k > 0 && order[k].IsDescending() != descending) return 0;
            if (order[k].m_nFieldId != fields[k]) {
                matches = false;
                break;
            }
        }
        if (!matches) continue;
        if (indexId != nullptr) *indexId = id;
        if (tagName != nullptr) *tagName = index->TagName().GetString();
        // A match on the private tag returns 0 with indexId and tagName already filled, so callers
        // must go by the return value.
        if (index->TagName() == DBF_TAG_PRIVATE) return 0;
        return descending ? -1 : 1;
    }
    return 0;
}

// Finds the first index whose key starts with the field. Unlike FindSortIndex it passes over the
// private tag and goes on looking.
int FindFieldIndex(CDbfSchema& schema, int32_t fieldId, int32_t* indexId, std::string* tagName) {
    CVaultNumberList ids;
    schema.GetIndexIds(ids);
    for (int32_t id : ids) {
        CDbfIndexDefinition* index = IndexById(schema, id);
        if (index == nullptr) continue;
        const CVaultFieldList& fields = index->KeyFields();
        if (fields.IsEmpty() || fields[0] != fieldId) continue;
        if (index->TagName() == DBF_TAG_PRIVATE) continue;
        if (indexId != nullptr) *indexId = id;
        if (tagName != nullptr) *tagName = index->TagName().GetString();
        return 1;
    }
    return 0;
}

// ------------------------------------------------------------------ relation filter cache

void CDbfRelationFilterCache::SetIds(const CVaultIdArray& ids) {
    m_ids.RemoveAll();
    for (const CVaultId& id : ids) m_ids.Add(id);
}

// Compares position by position, so the same ids in another order count as different.
int CDbfRelationFilterCache::HasIds(const CVaultIdArray& ids) const {
    if (ids.GetSize() != m_ids.GetSize()) return 0;
    for (int i = 0; i < ids.GetSize(); ++i)
        if (std::strcmp(ids[i].GetText(), m_ids[i].GetText()) != 0) return 0;
    return 1;
}
