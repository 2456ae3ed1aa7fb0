/*
 * Parses a condition into a tree of nodes and evaluates it for a given line and page. The parser
 * has one method per level of precedence, from Or, the loosest, down to Primary, and raises
 * EReportError with the position when the text does not fit. Parse builds the tree once; Holds can
 * then walk it for many contexts without changing it. Values are 64-bit integers throughout:
 * comparisons and logic give 1 or 0, and any non-zero result counts as true.
 */
#include "report/condition.h"

#include "report/template.h"

#include <vector>

namespace report {

// Num, Line and Page are leaves, Neg and Not use only operand A, and the others use both.
enum class TOp { Num, Line, Page, Neg, Not, Add, Sub, Mul, Div, Mod, Eq, Ne, Lt, Gt, Le, Ge, And, Or };

struct TCondition::TNode {
    TOp Op = TOp::Num;
    int64_t Value = 0;
    std::shared_ptr<const TNode> A, B;
};

namespace {

using TNodeP = std::shared_ptr<const TCondition::TNode>;

// Nesting beyond this is refused, so a hostile template cannot exhaust the stack.
constexpr int kMaxDepth = 64;
// Checked after each digit, so v never passes 10,000,000,009 and cannot overflow.
constexpr int64_t kMaxNumber = 1'000'000'000;

class TParser {
public:
    explicit TParser(const QString& t) : FText(t) {}

    TNodeP Run() {
        TNodeP n = Or(0);
        Blanks();
        // Text left over is an error: "1 2" fails at position 3.
        if (FPos < FText.size()) Fail();
        return n;
    }

private:
    [[noreturn]] void Fail() const {
        throw EReportError(QStringLiteral("Condición no válida \"%1\" (posición %2)").arg(FText).arg(FPos + 1));
    }
    void Blanks() {
        while (FPos < FText.size() && FText[FPos].isSpace()) ++FPos;
    }
    // Matches a whole word in any case, so "ORDER" is not taken as OR. A failed match skips blanks
    // but consumes nothing else.
    bool Word(const char* w) {
        Blanks();
        const QLatin1String word(w);
        if (FText.mid(FPos, word.size()).compare(word, Qt::CaseInsensitive) != 0) return false;
        const qsizetype end = FPos + word.size();
        if (end < FText.size() && (FText[end].isLetterOrNumber() || FText[end] == u'_')) return false;
        FPos = end;
        return true;
    }
    bool Sym(const char* s) {
        Blanks();
        const QLatin1String sym(s);
        if (!FText.mid(FPos).startsWith(sym)) return false;
        FPos += sym.size();
        return true;
    }
    static TNodeP Make(TOp op, TNodeP a = {}, TNodeP b = {}, int64_t v = 0) {
        auto n = std::make_shared<TCondition::TNode>();
        n->Op = op;
        n->A = std::move(a);
        n->B = std::move(b);
        n->Value = v;
        return n;
    }
    // Each grammar level adds one to d, so a pair of brackets costs eight: seven nested pairs pass
    // and an eighth is refused. A repeated NOT or minus costs one.
    void Deeper(int d) const {
        if (d > kMaxDepth) Fail();
    }

    TNodeP Or(int d) {
        Deeper(d);
        TNodeP n = And(d + 1);
        while (Word("OR")) n = Make(TOp::Or, n, And(d + 1));
        return n;
    }
    TNodeP And(int d) {
        TNodeP n = Not(d + 1);
        while (Word("AND")) n = Make(TOp::And, n, Not(d + 1));
        return n;
    }
    TNodeP Not(int d) {
        Deeper(d);
        // NOT binds looser than a comparison: NOT 1 = 2 means NOT (1 = 2), which gives 1.
        if (Word("NOT")) return Make(TOp::Not, Not(d + 1));
        return Compare(d + 1);
    }
    TNodeP Compare(int d) {
        TNodeP n = Sum(d + 1);
        // Two-character signs come first because Sym matches prefixes; "<" tried first would split
        // "<=" and leave a stray "=". Only one comparison is taken, so "1 < 2 < 3" ends as an
        // error in Run.
        static const struct {
            const char* S;
            TOp Op;
        } ops[] = {{"<>", TOp::Ne}, {"<=", TOp::Le}, {">=", TOp::Ge}, {"=", TOp::Eq}, {"<", TOp::Lt}, {">", TOp::Gt}};
        for (const auto& o : ops)
            if (Sym(o.S)) return Make(o.Op, n, Sum(d + 1));
        return n;
    }
    TNodeP Sum(int d) {
        TNodeP n = Product(d + 1);
        // Looping rather than recursing groups from the left: 10 - 3 - 2 gives 5, not 9.
        for (;;) {
            if (Sym("+")) n = Make(TOp::Add, n, Product(d + 1));
            else if (Sym("-")) n = Make(TOp::Sub, n, Product(d + 1));
            else return n;
        }
    }
    TNodeP Product(int d) {
        TNodeP n = Unary(d + 1);
        for (;;) {
            if (Sym("*")) n = Make(TOp::Mul, n, Unary(d + 1));
            else if (Word("DIV")) n = Make(TOp::Div, n, Unary(d + 1));
            else if (Word("MOD")) n = Make(TOp::Mod, n, Unary(d + 1));
            else return n;
        }
    }
    TNodeP Unary(int d) {
        Deeper(d);
        // Minus binds tighter than the products, so -7 DIV 2 is (-7) DIV 2, which truncates to -3.
        if (Sym("-")) return Make(TOp::Neg, Unary(d + 1));
        return Primary(d + 1);
    }
    TNodeP Primary(int d) {
        Blanks();
        if (Sym("(")) {
            // Brackets start again at the loosest level but carry the depth on.
            TNodeP n = Or(d + 1);
            if (!Sym(")")) Fail();
            return n;
        }
        // The closing ">" is part of the match, so <LINE#> fails the first test and is found by
        // the second. An opening "<" cannot be mistaken for less-than, which is sought only after
        // an operand.
        if (Counter("LINE") || Counter("LINE#")) return Make(TOp::Line);
        if (Counter("PAGE#")) return Make(TOp::Page);
        if (FPos < FText.size() && FText[FPos].isDigit()) {
            int64_t v = 0;
            while (FPos < FText.size() && FText[FPos].isDigit()) {
                v = v * 10 + FText[FPos].digitValue();
                if (v > kMaxNumber) Fail();
                ++FPos;
            }
            return Make(TOp::Num, {}, {}, v);
        }
        Fail();
    }
    /// A counter written <NAME> in any letter case.
    bool Counter(const char* name) {
        const QString w = QStringLiteral("<") + QLatin1String(name) + QStringLiteral(">");
        if (FText.mid(FPos, w.size()).compare(w, Qt::CaseInsensitive) != 0) return false;
        FPos += w.size();
        return true;
    }

    const QString& FText;
    qsizetype FPos = 0;
};

// Arithmetic wraps around instead of overflowing.
int64_t Wrap(uint64_t v) { return int64_t(v); }

int64_t Eval(const TCondition::TNode& n, const TConditionContext& c) {
    // Operands are evaluated on demand, so And and Or skip the right side when the left one
    // decides.
    auto a = [&] { return Eval(*n.A, c); };
    auto b = [&] { return Eval(*n.B, c); };
    switch (n.Op) {
    case TOp::Num: return n.Value;
    case TOp::Line: return c.Line;
    case TOp::Page: return c.Page;
    // Negating as unsigned lets the lowest int64_t wrap to itself, where signed negation would be
    // undefined.
    case TOp::Neg: return Wrap(0u - uint64_t(a()));
    case TOp::Not: return a() == 0;
    case TOp::Add: return Wrap(uint64_t(a()) + uint64_t(b()));
    case TOp::Sub: return Wrap(uint64_t(a()) - uint64_t(b()));
    case TOp::Mul: return Wrap(uint64_t(a()) * uint64_t(b()));
    // Division by zero gives 0 rather than stopping the report.
    case TOp::Div: { const int64_t x = a(), y = b(); return y == 0 || y == -1 ? Wrap(0u - uint64_t(x)) * (y != 0) : x / y; }
    // A divisor of -1 is set apart because the lowest int64_t % -1 overflows; the remainder is 0
    // anyway. Otherwise the sign follows the dividend: -7 MOD 2 is -1.
    case TOp::Mod: { const int64_t x = a(), y = b(); return y == 0 || y == -1 ? 0 : x % y; }
    case TOp::Eq: return a() == b();
    case TOp::Ne: return a() != b();
    case TOp::Lt: return a() < b();
    case TOp::Gt: return a() > b();
    case TOp::Le: return a() <= b();
    case TOp::Ge: return a() >= b();
    case TOp::And: return a() != 0 && b() != 0;
    case TOp::Or: return a() != 0 || b() != 0;
    }
    return 0;
}

} // namespace

TCondition::TCondition() = default;
TCondition::~TCondition() = default;
TCondition::TCondition(const TCondition&) = default;
TCondition& TCondition::operator=(const TCondition&) = default;
TCondition::TCondition(TCondition&&) noexcept = default;
TCondition& TCondition::operator=(TCondition&&) noexcept = default;

TCondition TCondition::Parse(const QString& Text) {
    TCondition c;
    c.FText = Text;
    // Blank text builds no tree, and Holds then answers false.
    if (!Text.trimmed().isEmpty()) c.FRoot = TParser(Text).Run();
    return c;
}

bool TCondition::Holds(const TConditionContext& Context) const {
    return FRoot && Eval(*FRoot, Context) != 0;
}

} // namespace report
