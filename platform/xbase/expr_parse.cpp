// Parser and node kinds of the expression subset.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "expr_nodes.h"
#include "xbase/collation.h"

namespace xbase {

namespace {

// Compiles expression source into a tree of typed nodes and builds index keys from it. Compile
// runs the recursive descent Parser, which holds one token ahead, checks types while it builds
// nodes, and gives up by throwing Failure. Field nodes hold offsets, not data, so one tree serves
// different records of the same layout. MakeKeyPlan flattens a chain of joins into parts that
// KeyPlan::Emit writes in order. SharedKeyParts takes its parts from such plans: Add the
// expressions first, then call Start for a record, then Key for its keys.
constexpr size_t kMaxTextLength = 65535;
// Bounds the parser's recursion. The count rises with the grammar levels, not with brackets: a
// pair of parentheses passes through five levels, so 39 nested pairs are accepted and a 40th is a
// syntax error.
constexpr int kMaxDepth = 200;

struct Failure {
    int code;
};

// ---- nodes -----------------------------------------------------------------

struct FieldTextNode : ExprNode {
    // Counted from the start of the record, where byte 0 is the deletion mark; FieldNode refuses
    // an offset of 0.
    uint32_t offset;
    FieldTextNode(uint32_t off, uint32_t len) : offset(off) { length = len; }
    void Text(const uint8_t* rec, char* out) const override { std::memcpy(out, rec + offset, length); }
    void Emit(const uint8_t* rec, KeyWriter& w) const override {
        w.Put(reinterpret_cast<const char*>(rec + offset), length);
    }
};

struct FieldNumberNode : ExprNode {
    uint32_t offset, width;
    FieldNumberNode(uint32_t off, uint32_t len) : offset(off), width(len) { type = ExprType::kNumber; }
    double Number(const uint8_t* rec) const override {
        return ParseFieldNumber(reinterpret_cast<const char*>(rec + offset), width);
    }
};

// A date field (YYYYMMDD) is its day number, as FoxPro keys dates: the
// Julian day, so that dates sort as numbers; a blank or broken date is 0.
struct FieldDateNode : ExprNode {
    uint32_t offset;
    explicit FieldDateNode(uint32_t off) : offset(off) { type = ExprType::kNumber; }
    double Number(const uint8_t* rec) const override {
        int v[3] = {0, 0, 0};
        const int widths[3] = {4, 2, 2};
        const uint8_t* p = rec + offset;
        for (int part = 0; part < 3; ++part)
            for (int i = 0; i < widths[part]; ++i, ++p) {
                if (*p < '0' || *p > '9') return 0;
                v[part] = v[part] * 10 + (*p - '0');
            }
        const int y = v[0], m = v[1], d = v[2];
        if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
        // The year is counted from March, so the leap day comes last and month lengths follow one
        // formula. For 20000101: a = 1, yy = 6799, mm = 10, and the sum is 1 + 306 + 2481635 +
        // 1699 - 67 + 16 - 32045 = 2451545.
        const int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
        return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
    }
};

struct TextConstNode : ExprNode {
    std::string value;
    explicit TextConstNode(std::string v) : value(std::move(v)) { length = value.size(); }
    void Text(const uint8_t*, char* out) const override { std::memcpy(out, value.data(), length); }
    void Emit(const uint8_t*, KeyWriter& w) const override { w.Put(value.data(), length); }
};

struct NumberConstNode : ExprNode {
    double value;
    explicit NumberConstNode(double v) : value(v) { type = ExprType::kNumber; }
    double Number(const uint8_t*) const override { return value; }
};

struct UpperNode : ExprNode {
    NodePtr child;
    explicit UpperNode(NodePtr c) : child(std::move(c)) { length = child->length; }
    void Text(const uint8_t* rec, char* out) const override {
        child->Text(rec, out);
        UpperInPlace(out, length);
    }
    void Emit(const uint8_t* rec, KeyWriter& w) const override {
        char blank = ' ';
        UpperInPlace(&blank, 1);
        if (blank != ' ') return ExprNode::Emit(rec, w);  // blanks change too: the whole text
        // The child writes first, then the bytes it added are upper-cased in place. That span may
        // begin with blanks counted earlier, which Open wrote out before the text; the test above
        // ensures that they stay blanks. A blank child adds no bytes, so n is 0 and its blanks
        // stay counted.
        const size_t from = w.end;
        child->Emit(rec, w);
        const size_t n = w.end - from;
        UpperInPlace(w.out + from, n);
        w.end = from;
        w.Close(n);  // a letter that became a blank goes on as one
    }
};

struct SubstrNode : ExprNode {
    NodePtr child;
    size_t start;  // 0-based
    // The part of a field is read straight from the record (every key part of
    // the driver's tags is one), without the whole field built first.
    const FieldTextNode* field;
    // Members are set in declaration order, so field looks at child after the move; it points into
    // the node that child owns. The length is cut to what the child has: SUBSTR(F, 4, 10) on a
    // 6-byte field gives start 3 and length 3, and a start past the end gives an empty text.
    SubstrNode(NodePtr c, size_t s, size_t n)
        : child(std::move(c)), start(s), field(dynamic_cast<const FieldTextNode*>(child.get())) {
        length = start >= child->length ? 0 : std::min(n, child->length - start);
    }
    void Text(const uint8_t* rec, char* out) const override {
        if (field != nullptr) {
            std::memcpy(out, rec + field->offset + start, length);
            return;
        }
        std::string buffer(child->length, ' ');
        child->Text(rec, buffer.data());
        std::memcpy(out, buffer.data() + start, length);
    }
    void Emit(const uint8_t* rec, KeyWriter& w) const override {
        if (field == nullptr) return ExprNode::Emit(rec, w);
        w.Put(reinterpret_cast<const char*>(rec + field->offset + start), length);
    }
};

struct StrNode : ExprNode {
    NodePtr child;
    int width, decimals;
    // ConstantArg ensures a width of at least 1, for which FormatStrInto fills exactly that many
    // bytes, as length promises.
    StrNode(NodePtr c, int w, int d) : child(std::move(c)), width(w), decimals(d) { length = w; }
    void Text(const uint8_t* rec, char* out) const override { FormatStrInto(child->Number(rec), width, decimals, out); }
};

struct DeletedNode : ExprNode {
    DeletedNode() { type = ExprType::kLogical; }
    bool Logical(const uint8_t* rec) const override { return rec[0] == '*'; }
};

struct NotNode : ExprNode {
    NodePtr child;
    explicit NotNode(NodePtr c) : child(std::move(c)) { type = ExprType::kLogical; }
    bool Logical(const uint8_t* rec) const override { return !child->Logical(rec); }
};

struct AndNode : ExprNode {
    NodePtr a, b;
    AndNode(NodePtr x, NodePtr y) : a(std::move(x)), b(std::move(y)) { type = ExprType::kLogical; }
    bool Logical(const uint8_t* rec) const override { return a->Logical(rec) && b->Logical(rec); }
};

struct ConcatNode : ExprNode {
    NodePtr a, b;
    bool move_blanks;  // the '-' form: the left side's trailing blanks go to the end
    ConcatNode(NodePtr x, NodePtr y, bool trim) : a(std::move(x)), b(std::move(y)), move_blanks(trim) {
        length = a->length + b->length;
    }
    void Text(const uint8_t* rec, char* out) const override {
        a->Text(rec, out);
        if (!move_blanks) {
            b->Text(rec, out + a->length);
            return;
        }
        // For "AB  " - "C ", kept is 2, "C " goes to place 2, and the 2 blanks taken from the left
        // fill places 4 and 5. The total length is the same as with '+'.
        size_t kept = a->length;
        while (kept > 0 && out[kept - 1] == ' ') --kept;
        b->Text(rec, out + kept);
        std::memset(out + kept + b->length, ' ', a->length - kept);
    }
    void Emit(const uint8_t* rec, KeyWriter& w) const override {
        // Where the left side starts, earlier blanks included. If the writer ends beyond this, the
        // left side wrote text and the blanks now counted are its own; otherwise it was blank and
        // just a->length of them belong to it. With X and 2 blanks before, a blank left side of 3
        // and C on the right, 3 of the 5 blanks move behind C.
        const size_t at = w.total();
        a->Emit(rec, w);
        if (!move_blanks) return b->Emit(rec, w);
        // The left side's trailing blanks (all of it when it is blank) wait
        // until the right side is written.
        const size_t moved = w.end > at ? w.blanks : a->length;
        w.blanks -= moved;
        b->Emit(rec, w);
        w.blanks += moved;
    }
};

// The part a slice of a field stands for, or false.
bool SliceOf(const ExprNode& node, KeyPlan::Part& part) {
    // On false, part is left as it was. Offsets are resolved here: SUBSTR(F, 3, 2) of a field at
    // offset 10 becomes 2 bytes at 12.
    if (const auto* f = dynamic_cast<const FieldTextNode*>(&node)) {
        part.offset = f->offset;
        part.length = static_cast<uint32_t>(f->length);
        return true;
    }
    if (const auto* s = dynamic_cast<const SubstrNode*>(&node); s != nullptr && s->field != nullptr) {
        part.offset = static_cast<uint32_t>(s->field->offset + s->start);
        part.length = static_cast<uint32_t>(s->length);
        return true;
    }
    if (const auto* c = dynamic_cast<const TextConstNode*>(&node)) {
        // Points into the node's own string, so the part must not outlive the tree. data() is not
        // null even for an empty constant, which lets KeyPlan::Emit tell a constant from a record
        // slice.
        part.text = c->value.data();
        part.length = static_cast<uint32_t>(c->length);
        return true;
    }
    return false;
}

enum class CompareOp { kLess, kGreater, kEqual };

struct CompareNode : ExprNode {
    NodePtr a, b;
    CompareOp op;
    CompareNode(NodePtr x, NodePtr y, CompareOp o) : a(std::move(x)), b(std::move(y)), op(o) {
        type = ExprType::kLogical;
    }
    bool Logical(const uint8_t* rec) const override {
        int c;
        if (a->type == ExprType::kNumber) {
            const double x = a->Number(rec), y = b->Number(rec);
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else {
            // Texts compare blank-padded to the longer one; '=' only looks as far
            // as the right operand reaches (a text equals any text it begins).
            const size_t n = op == CompareOp::kEqual ? b->length : std::max(a->length, b->length);
            // Text writes a node's full length, so a buffer needs at least that even when fewer
            // bytes are compared. 'ABC' = 'AB' compares 2 bytes; 'AB' = 'ABC' compares 3, with the
            // left side padded by a blank.
            std::string x(std::max(n, a->length), ' '), y(std::max(n, b->length), ' ');
            a->Text(rec, x.data());
            b->Text(rec, y.data());
            c = CompareKeyBytes(x, y, n);
        }
        switch (op) {
            case CompareOp::kLess: return c < 0;
            case CompareOp::kGreater: return c > 0;
            case CompareOp::kEqual: return c == 0;
        }
        return false;
    }
};

// ---- tokens and grammar ------------------------------------------------------

enum class Tok {
    kEnd,
    kIdent,
    kNumber,
    kText,
    kDotWord,
    kLParen,
    kRParen,
    kComma,
    kPlus,
    kMinus,
    kLess,
    kGreater,
    kEqual
};

struct Token {
    Tok kind = Tok::kEnd;
    std::string text;  // identifier (upper-cased), dot word, or text constant
    double number = 0;
};

class Parser {
public:
    // Reads the first token at once, so construction can throw and belongs inside Compile's try.
    // The source and layout are not copied and must outlive the parser, but the nodes it builds
    // refer to neither.
    Parser(std::string_view src, const RecordLayout& layout) : src_(src), layout_(layout) { Next(); }

    NodePtr ParseAll() {
        NodePtr n = ParseAnd(0);
        if (tok_.kind != Tok::kEnd) throw Failure{kExprErrorSyntax};
        return n;
    }

private:
    static bool Letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    void Next() {
        while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t')) ++pos_;
        tok_ = Token{};
        if (pos_ >= src_.size()) return;
        const char c = src_[pos_];
        if (Letter(c)) {
            size_t s = pos_;
            while (pos_ < src_.size() && (Letter(src_[pos_]) || Digit(src_[pos_]))) ++pos_;
            tok_.kind = Tok::kIdent;
            tok_.text = Upper(src_.substr(s, pos_ - s));
            return;
        }
        // Tested before the dot words, so .5 is a number and .AND. is not. A dot right after
        // digits belongs to the number, so a blank must separate 1 from .AND. after it. A sign is
        // not part of the token, and ParsePrimary takes no leading '-', so constants cannot be
        // negative.
        if (Digit(c) || (c == '.' && pos_ + 1 < src_.size() && Digit(src_[pos_ + 1]))) {
            size_t s = pos_;
            while (pos_ < src_.size() && Digit(src_[pos_])) ++pos_;
            if (pos_ < src_.size() && src_[pos_] == '.') {
                ++pos_;
                while (pos_ < src_.size() && Digit(src_[pos_])) ++pos_;
            }
            tok_.kind = Tok::kNumber;
            tok_.number = ParseFieldNumber(src_.data() + s, pos_ - s);
            return;
        }
        if (c == '.') {
            size_t end = src_.find('.', pos_ + 1);
            if (end == std::string_view::npos) throw Failure{kExprErrorSyntax};
            tok_.kind = Tok::kDotWord;
            tok_.text = Upper(src_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            if (tok_.text != "NOT" && tok_.text != "AND") throw Failure{kExprErrorSyntax};
            return;
        }
        if (c == '\'' || c == '"') {
            // The text ends at the next quote of the kind that opened it; the other kind may stand
            // inside, and there is no escape.
            size_t end = src_.find(c, pos_ + 1);
            if (end == std::string_view::npos) throw Failure{kExprErrorSyntax};
            tok_.kind = Tok::kText;
            tok_.text = std::string(src_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            return;
        }
        ++pos_;
        switch (c) {
            case '(': tok_.kind = Tok::kLParen; return;
            case ')': tok_.kind = Tok::kRParen; return;
            case ',': tok_.kind = Tok::kComma; return;
            case '+': tok_.kind = Tok::kPlus; return;
            case '-': tok_.kind = Tok::kMinus; return;
            case '<': tok_.kind = Tok::kLess; return;
            case '>': tok_.kind = Tok::kGreater; return;
            case '=': tok_.kind = Tok::kEqual; return;
            default: throw Failure{kExprErrorSyntax};
        }
    }

    static std::string Upper(std::string_view s) {
        std::string r(s);
        for (char& ch : r) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return r;
    }

    void Expect(Tok kind) {
        if (tok_.kind != kind) throw Failure{kExprErrorSyntax};
        Next();
    }

    static void Need(const NodePtr& n, ExprType t) {
        if (n->type != t) throw Failure{kExprErrorType};
    }

    static void CheckDepth(int depth) {
        if (depth > kMaxDepth) throw Failure{kExprErrorSyntax};
    }

    // The loosest level, entered again for brackets and arguments. Without .AND. the operand
    // passes through with its type unchanged, which is how a text or number expression comes out
    // of here.
    NodePtr ParseAnd(int depth) {
        CheckDepth(depth);
        NodePtr left = ParseNot(depth + 1);
        while (tok_.kind == Tok::kDotWord && tok_.text == "AND") {
            Next();
            NodePtr right = ParseNot(depth + 1);
            Need(left, ExprType::kLogical);
            Need(right, ExprType::kLogical);
            left = std::make_unique<AndNode>(std::move(left), std::move(right));
        }
        return left;
    }

    // Binds looser than a comparison, so .NOT. A = B negates the whole comparison. It calls itself
    // so that .NOT. can be repeated, with depth growing each time.
    NodePtr ParseNot(int depth) {
        CheckDepth(depth);
        if (tok_.kind == Tok::kDotWord && tok_.text == "NOT") {
            Next();
            NodePtr child = ParseNot(depth + 1);
            Need(child, ExprType::kLogical);
            return std::make_unique<NotNode>(std::move(child));
        }
        return ParseCompare(depth + 1);
    }

    // Takes at most one comparison: in A = B = C the second '=' is left over and ends in a syntax
    // error. Logical operands are refused, so brackets around A = B give a type error instead.
    NodePtr ParseCompare(int depth) {
        NodePtr left = ParseAdd(depth + 1);
        CompareOp op;
        switch (tok_.kind) {
            case Tok::kLess: op = CompareOp::kLess; break;
            case Tok::kGreater: op = CompareOp::kGreater; break;
            case Tok::kEqual: op = CompareOp::kEqual; break;
            default: return left;
        }
        Next();
        NodePtr right = ParseAdd(depth + 1);
        if (left->type == ExprType::kLogical || left->type != right->type) throw Failure{kExprErrorType};
        return std::make_unique<CompareNode>(std::move(left), std::move(right), op);
    }

    // Joins from the left, so A + B - C becomes (A + B) - C; MakeKeyPlan depends on that shape.
    // Numbers cannot be added: 1 + 2 is a type error. The length is tested before the join is
    // made, so no joined text exceeds kMaxTextLength.
    NodePtr ParseAdd(int depth) {
        CheckDepth(depth);
        NodePtr left = ParsePrimary(depth + 1);
        while (tok_.kind == Tok::kPlus || tok_.kind == Tok::kMinus) {
            const bool trim = tok_.kind == Tok::kMinus;
            Next();
            NodePtr right = ParsePrimary(depth + 1);
            Need(left, ExprType::kText);
            Need(right, ExprType::kText);
            if (left->length + right->length > kMaxTextLength) throw Failure{kExprErrorTooLong};
            left = std::make_unique<ConcatNode>(std::move(left), std::move(right), trim);
        }
        return left;
    }

    // A whole number constant argument (SUBSTR's and STR's sizes fix the key length).
    int ConstantArg(int depth, int low, int high) {
        // Parses a full expression and then insists on a plain constant, so (10) is accepted, a
        // field is a type error and 2.5 a syntax error. The range is tested before the cast, which
        // keeps the conversion to int defined.
        NodePtr n = ParseAnd(depth + 1);
        auto* c = dynamic_cast<NumberConstNode*>(n.get());
        if (!c) throw Failure{kExprErrorType};
        if (!(c->value >= low && c->value <= high) || c->value != std::floor(c->value)) throw Failure{kExprErrorSyntax};
        return static_cast<int>(c->value);
    }

    NodePtr ParsePrimary(int depth) {
        CheckDepth(depth);
        switch (tok_.kind) {
            case Tok::kNumber: {
                auto n = std::make_unique<NumberConstNode>(tok_.number);
                Next();
                return n;
            }
            case Tok::kText: {
                if (tok_.text.size() > kMaxTextLength) throw Failure{kExprErrorTooLong};
                auto n = std::make_unique<TextConstNode>(tok_.text);
                Next();
                return n;
            }
            case Tok::kLParen: {
                Next();
                NodePtr n = ParseAnd(depth + 1);
                Expect(Tok::kRParen);
                return n;
            }
            case Tok::kIdent: break;
            default: throw Failure{kExprErrorSyntax};
        }
        // Copied because Next overwrites tok_. A name without '(' after it is a field, so a field
        // may be called STR or UPPER.
        const std::string name = tok_.text;
        Next();
        if (tok_.kind != Tok::kLParen) return FieldNode(name);
        Next();
        if (name == "DELETED") {
            Expect(Tok::kRParen);
            return std::make_unique<DeletedNode>();
        }
        if (name == "UPPER") {
            NodePtr arg = ParseAnd(depth + 1);
            Need(arg, ExprType::kText);
            Expect(Tok::kRParen);
            return std::make_unique<UpperNode>(std::move(arg));
        }
        if (name == "SUBSTR") {
            NodePtr arg = ParseAnd(depth + 1);
            Need(arg, ExprType::kText);
            Expect(Tok::kComma);
            // SUBSTR counts from 1, the node from 0. Without a third argument, count stays at the
            // largest text length and SubstrNode cuts it to what is left.
            const int start = ConstantArg(depth, 1, static_cast<int>(kMaxTextLength));
            int count = static_cast<int>(kMaxTextLength);
            if (tok_.kind == Tok::kComma) {
                Next();
                count = ConstantArg(depth, 0, static_cast<int>(kMaxTextLength));
            }
            Expect(Tok::kRParen);
            return std::make_unique<SubstrNode>(std::move(arg), static_cast<size_t>(start - 1),
                                                static_cast<size_t>(count));
        }
        if (name == "STR") {
            NodePtr arg = ParseAnd(depth + 1);
            Need(arg, ExprType::kNumber);
            // STR(n) alone means STR(n, 10, 0). Decimals that do not fit the width are not refused
            // here; FormatStrInto reduces them.
            int width = 10, decimals = 0;
            if (tok_.kind == Tok::kComma) {
                Next();
                width = ConstantArg(depth, 1, 255);
                if (tok_.kind == Tok::kComma) {
                    Next();
                    decimals = ConstantArg(depth, 0, 18);
                }
            }
            Expect(Tok::kRParen);
            return std::make_unique<StrNode>(std::move(arg), width, decimals);
        }
        throw Failure{kExprErrorSyntax};
    }

    NodePtr FieldNode(const std::string& name) {
        const int i = layout_.Find(name);
        if (i < 0) throw Failure{kExprErrorUnknownField};
        const ExprField& f = layout_.fields[static_cast<size_t>(i)];
        // Nodes read the record without checks of their own, so a field that reaches past the
        // record width or sits on the deletion mark is refused here, as unknown.
        if (f.offset + f.length > layout_.width || f.offset == 0) throw Failure{kExprErrorUnknownField};
        if (f.type == 'N' || f.type == 'F') return std::make_unique<FieldNumberNode>(f.offset, f.length);
        // A date field of another length is treated as text.
        if (f.type == 'D' && f.length == 8) return std::make_unique<FieldDateNode>(f.offset);
        return std::make_unique<FieldTextNode>(f.offset, f.length);
    }

    std::string_view src_;
    const RecordLayout& layout_;
    size_t pos_ = 0;
    Token tok_;
};

}  // namespace

std::unique_ptr<KeyPlan> MakeKeyPlan(const ExprNode& root) {
    // A lone field, SUBSTR or UPPER gets no plan; its own Emit writes the key, and
    // SharedKeyParts::Add answers -1 for it.
    if (root.type != ExprType::kText || dynamic_cast<const ConcatNode*>(&root) == nullptr) return nullptr;
    // The chain's parts, last first: a chain is parsed left to right, so each
    // join holds the chain before it on its left.
    std::vector<std::pair<bool, const ExprNode*>> chain;
    const ExprNode* node = &root;
    // Left sides alone are opened. A + B - C gives C with '-', B with '+', then A, which the loop
    // below reads backwards. A bracketed join on the right, as in A + (B - C), stays one part
    // written by its node.
    while (const auto* c = dynamic_cast<const ConcatNode*>(node)) {
        chain.emplace_back(c->move_blanks, c->b.get());
        node = c->a.get();
    }
    chain.emplace_back(false, node);
    auto plan = std::make_unique<KeyPlan>();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        KeyPlan::Part part;
        part.dash = it->first;
        const ExprNode& n = *it->second;
        // UPPER of a slice keeps two forms: the slice for a quick copy, and the node in whole for
        // when upper-casing changes blanks.
        if (const auto* u = dynamic_cast<const UpperNode*>(&n); u != nullptr && SliceOf(*u->child, part)) {
            part.upper = true;
            part.whole = u;
            plan->has_upper = true;
        } else if (!SliceOf(n, part)) {
            part = KeyPlan::Part{};
            part.dash = it->first;
            part.node = &n;
        }
        plan->parts.push_back(part);
    }
    return plan;
}

// Expects a writer that holds nothing but this chain, as EvaluateKey gives it: '-' takes the
// blanks counted so far as the chain's own, where ConcatNode::Emit has to work out which ones are.
void KeyPlan::Emit(const uint8_t* record, KeyWriter& w) const {
    bool blanks_stay = true;  // upper-casing leaves a blank a blank
    if (has_upper) {
        char blank = ' ';
        UpperInPlace(&blank, 1);
        blanks_stay = blank == ' ';
    }
    for (const Part& part : parts) {
        // '-': the chain's trailing blanks (all of it when it is blank) wait
        // until the part is written.
        const size_t moved = part.dash ? w.blanks : 0;
        w.blanks -= moved;
        if (part.node != nullptr) {
            part.node->Emit(record, w);
        } else if (part.upper && !blanks_stay) {
            part.whole->Emit(record, w);
        } else {
            const char* from = part.text ? part.text : reinterpret_cast<const char*>(record + part.offset);
            const size_t at = w.end;
            w.Put(from, part.length);
            if (part.upper) {
                const size_t n = w.end - at;
                UpperInPlace(w.out + at, n);
                w.end = at;
                w.Close(n);  // a letter that became a blank goes on as one
            }
        }
        w.blanks += moved;
    }
}

// Numbers run from 0 in the order of successful calls. The parts keep pointers into e's nodes and
// constants, so e must outlive this object. Finish the Add calls before Start: a growing slices_
// may move strings that bytes points at.
int SharedKeyParts::Add(const Expression& e) {
    if (e.type_ != ExprType::kText || !e.plan_) return -1;
    std::vector<Part> key;
    for (const KeyPlan::Part& p : e.plan_->parts) {
        Part part;
        part.dash = p.dash;
        part.length = p.length;
        const auto* str = dynamic_cast<const StrNode*>(p.node);
        const auto* field = str ? dynamic_cast<const FieldNumberNode*>(str->child.get()) : nullptr;
        if (field != nullptr) {
            Slice made;
            made.offset = field->offset;
            made.length = static_cast<uint32_t>(str->length);
            made.upper = false;
            made.number = str;
            made.number_width = field->width;
            made.decimals = str->decimals;
            // A plan part that is a node has length 0, but Key needs the real width to count the
            // blanks after this slice.
            part.length = made.length;
            size_t i = 0;
            while (i < slices_.size() &&
                   (slices_[i].number == nullptr || slices_[i].offset != made.offset ||
                    slices_[i].length != made.length || slices_[i].number_width != made.number_width ||
                    slices_[i].decimals != made.decimals))
                ++i;
            if (i == slices_.size()) slices_.push_back(made);
            part.slice = static_cast<int>(i);
        } else if (p.node != nullptr) {
            part.node = p.node;
        } else if (p.text != nullptr) {
            part.text = p.text;
            part.used = static_cast<uint32_t>(KeyWriter::Trimmed(p.text, p.length));
        } else {
            part.whole = p.upper ? p.whole : nullptr;
            // F and UPPER(F) become separate slices because their bytes can differ.
            size_t i = 0;
            while (i < slices_.size() && (slices_[i].number != nullptr || slices_[i].offset != p.offset ||
                                          slices_[i].length != p.length || slices_[i].upper != p.upper))
                ++i;
            if (i == slices_.size()) {
                slices_.emplace_back();
                slices_.back().offset = p.offset;
                slices_.back().length = p.length;
                slices_.back().upper = p.upper;
            }
            part.slice = static_cast<int>(i);
        }
        key.push_back(part);
    }
    keys_.push_back(std::move(key));
    return static_cast<int>(keys_.size() - 1);
}

// Keeps the pointer, not a copy, so the record must stay in place unchanged until its keys are
// made. Raising the generation puts the slices out of date without touching them. New slices hold
// 0 and the first call gives 1, so Start has to come before Key.
void SharedKeyParts::Start(const uint8_t* record) {
    record_ = record;
    ++generation_;
    char blank = ' ';
    UpperInPlace(&blank, 1);
    blanks_stay_ = blank == ' ';
}

// For AB with 2 blanks and then, after '-', C with 1 blank: AB is written and 2 blanks counted;
// those are set aside, C goes to place 2, its blank is counted and the 2 come back. The answer is
// 3, and the last 3 of the 6 bytes are left unwritten.
size_t SharedKeyParts::Key(int which, char* out) {
    KeyWriter w{out};
    for (const Part& part : keys_[static_cast<size_t>(which)]) {
        // '-': the chain's trailing blanks wait until the part is written.
        const size_t moved = part.dash ? w.blanks : 0;
        w.blanks -= moved;
        const char* bytes = part.text;
        size_t used = part.used;
        if (part.node != nullptr || (part.whole != nullptr && !blanks_stay_)) {
            (part.node ? part.node : part.whole)->Emit(record_, w);
            // The node has already added its bytes and blanks, so the copy below is skipped.
            bytes = nullptr;
        } else if (part.slice >= 0) {
            Slice& s = slices_[static_cast<size_t>(part.slice)];
            if (s.made != generation_) {
                s.made = generation_;
                if (s.number != nullptr) {
                    s.upper_bytes.resize(s.length);
                    s.number->Text(record_, s.upper_bytes.data());
                    s.bytes = s.upper_bytes.data();
                } else {
                    s.bytes = reinterpret_cast<const char*>(record_ + s.offset);
                }
                s.used = static_cast<uint32_t>(KeyWriter::Trimmed(s.bytes, s.length));
                if (s.upper) {
                    s.upper_bytes.assign(s.bytes, s.used);
                    UpperInPlace(s.upper_bytes.data(), s.used);
                    // a letter that became a blank goes on as one
                    s.used = static_cast<uint32_t>(KeyWriter::Trimmed(s.upper_bytes.data(), s.used));
                    s.bytes = s.upper_bytes.data();
                }
            }
            bytes = s.bytes;
            used = s.used;
        }
        if (bytes != nullptr) {
            // Open writes out the blanks counted so far, so a blank part must not call it: those
            // blanks may still turn out to be trailing ones.
            if (used > 0) {
                std::memcpy(w.Open(), bytes, used);
                w.end += used;
            }
            w.blanks += part.length - used;
        }
        w.blanks += moved;
    }
    return w.end;
}

// Skips leading blanks, reads a sign, digits and a fraction, and stops at the first other byte
// without reporting it: 12A gives 12, and 1E3 gives 1. 1.25 is built as 1 + 2 * 0.1 + 5 * 0.01.
// The tokenizer uses it too, so constants and fields read alike.
double ParseFieldNumber(const char* text, size_t n) {
    size_t i = 0;
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    double value = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    if (i < n && text[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            value += (text[i++] - '0') * scale;
            scale /= 10;
        }
    }
    return negative ? -value : value;
}

// Ignores case; the first field of that name wins and -1 means none. Testing the sizes first keeps
// name[k] in range.
int RecordLayout::Find(std::string_view name) const {
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& f = fields[i].name;
        if (f.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < f.size() && same; ++k)
            same = std::toupper(static_cast<unsigned char>(f[k])) == std::toupper(static_cast<unsigned char>(name[k]));
        if (same) return static_cast<int>(i);
    }
    return -1;
}

// Answers null on failure, with the reason in *error if the caller passed a pointer; on success
// *error is 0.
std::unique_ptr<Expression> Expression::Compile(std::string_view source, const RecordLayout& layout, int* error) {
    if (error) *error = 0;
    try {
        Parser parser(source, layout);
        NodePtr root = parser.ParseAll();
        std::unique_ptr<Expression> e(new Expression());
        e->source_ = std::string(source);
        e->type_ = root->type;
        // A number key takes the 8 bytes NumberToKey writes, a logical one the single T or F.
        e->length_ = root->type == ExprType::kText ? root->length : (root->type == ExprType::kNumber ? 8 : 1);
        // The plan points at the nodes, not at root; moving the unique_ptr leaves them in place,
        // so the plan stays valid beside the tree.
        e->plan_ = MakeKeyPlan(*root);
        e->root_ = std::move(root);
        return e;
    } catch (const Failure& f) {
        if (error) *error = f.code;
    } catch (const std::bad_alloc&) {
        if (error) *error = kExprErrorTooLong;
    }
    return nullptr;
}

}  // namespace xbase
