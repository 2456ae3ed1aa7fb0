#include "filter.h"

#include "field.h"
#include "rtl/convert.h"
#include "rtl/exceptions.h"

namespace db {

using rtl::Variant;

enum class NodeKind { Or, And, Not, Compare, IsNull, Field, Literal };
enum class CmpOp { Eq, Ne, Lt, Gt, Le, Ge };

struct TFilterExpression::Node {
    NodeKind Kind;
    CmpOp Op = CmpOp::Eq;
    bool Negate = false;  // IS NOT NULL
    std::unique_ptr<Node> A, B;
    QString Name;  // field
    int Column = -1;
    TFieldType Type = TFieldType::ftUnknown;
    Variant Value;  // literal, converted to the compared field's kind when it can be
    Variant Original;  // literal as written
};

using Node = TFilterExpression::Node;

namespace {

constexpr int kMaxDepth = 500;  // about 100 nested parentheses

class Parser {
public:
    explicit Parser(const QString& t) : S(t) {}

    std::unique_ptr<Node> Parse() {
        auto root = ParseOr(0);
        Skip();
        if (P < S.size()) Fail(QStringLiteral("símbolo inesperado '%1'").arg(S[P]));
        return root;
    }

private:
    const QString& S;
    qsizetype P = 0;

    [[noreturn]] void Fail(const QString& what) const {
        throw rtl::EDatabaseError(QStringLiteral("Error en la expresión de filtro, posición %1: %2")
                                      .arg(P + 1)
                                      .arg(what));
    }
    void Skip() {
        while (P < S.size() && S[P].isSpace()) ++P;
    }
    static bool WordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.'; }
    bool Keyword(const char* kw) {
        Skip();
        const QString k = QString::fromLatin1(kw);
        if (S.mid(P, k.size()).compare(k, Qt::CaseInsensitive) != 0) return false;
        qsizetype e = P + k.size();
        if (e < S.size() && WordChar(S[e])) return false;
        P = e;
        return true;
    }
    static std::unique_ptr<Node> Make(NodeKind k) {
        auto n = std::make_unique<Node>();
        n->Kind = k;
        return n;
    }
    void Depth(int d) const {
        if (d > kMaxDepth) Fail(QStringLiteral("expresión demasiado anidada"));
    }

    // operand (kw operand)*, grouped from the left.
    std::unique_ptr<Node> ParseChain(int d, const char* kw, NodeKind kind,
                                     std::unique_ptr<Node> (Parser::*operand)(int)) {
        Depth(d);
        auto left = (this->*operand)(d + 1);
        while (Keyword(kw)) {
            auto n = Make(kind);
            n->A = std::move(left);
            n->B = (this->*operand)(d + 1);
            left = std::move(n);
        }
        return left;
    }
    std::unique_ptr<Node> ParseOr(int d) { return ParseChain(d, "OR", NodeKind::Or, &Parser::ParseAnd); }
    std::unique_ptr<Node> ParseAnd(int d) { return ParseChain(d, "AND", NodeKind::And, &Parser::ParseNot); }
    std::unique_ptr<Node> ParseNot(int d) {
        Depth(d);
        if (Keyword("NOT")) {
            auto n = Make(NodeKind::Not);
            n->A = ParseNot(d + 1);
            return n;
        }
        return ParseComparison(d + 1);
    }
    std::unique_ptr<Node> ParseComparison(int d) {
        auto left = ParseOperand(d + 1);
        if (Keyword("IS")) {
            auto n = Make(NodeKind::IsNull);
            n->Negate = Keyword("NOT");
            if (!Keyword("NULL")) Fail(QStringLiteral("se esperaba NULL"));
            n->A = std::move(left);
            return n;
        }
        Skip();
        static const std::pair<const char*, CmpOp> ops[] = {
            {"<>", CmpOp::Ne}, {"!=", CmpOp::Ne}, {"<=", CmpOp::Le}, {">=", CmpOp::Ge},
            {"=", CmpOp::Eq},  {"<", CmpOp::Lt},  {">", CmpOp::Gt}};
        for (const auto& [text, op] : ops) {
            const QString t = QString::fromLatin1(text);
            if (S.mid(P, t.size()) == t) {
                P += t.size();
                auto n = Make(NodeKind::Compare);
                n->Op = op;
                n->A = std::move(left);
                n->B = ParseOperand(d + 1);
                return n;
            }
        }
        return left;
    }
    std::unique_ptr<Node> ParseOperand(int d) {
        Depth(d);
        Skip();
        if (P >= S.size()) Fail(QStringLiteral("se esperaba un operando"));
        const QChar c = S[P];
        if (c == u'(') {
            ++P;
            auto inner = ParseOr(d + 1);
            Skip();
            if (P >= S.size() || S[P] != u')') Fail(QStringLiteral("se esperaba ')'"));
            ++P;
            return inner;
        }
        if (c == u'\'') return ParseText();
        if (c == u'[') {
            qsizetype e = S.indexOf(u']', P + 1);
            if (e < 0) Fail(QStringLiteral("falta ']'"));
            auto n = Make(NodeKind::Field);
            n->Name = S.mid(P + 1, e - P - 1);
            if (n->Name.trimmed().isEmpty()) Fail(QStringLiteral("nombre de campo vacío"));
            P = e + 1;
            return n;
        }
        if (c.isDigit() || ((c == u'-' || c == u'+' || c == u'.') && P + 1 < S.size() &&
                            (S[P + 1].isDigit() || S[P + 1] == u'.')))
            return ParseNumber();
        if (c.isLetter() || c == u'_') {
            if (Keyword("NULL")) {
                auto n = Make(NodeKind::Literal);
                n->Value = n->Original = Variant::Null();
                return n;
            }
            for (const char* kw : {"AND", "OR", "NOT", "IS"}) {
                qsizetype save = P;
                if (Keyword(kw)) {
                    P = save;
                    Fail(QStringLiteral("se esperaba un operando"));
                }
            }
            qsizetype b = P;
            while (P < S.size() && WordChar(S[P])) ++P;
            auto n = Make(NodeKind::Field);
            n->Name = S.mid(b, P - b);
            return n;
        }
        Fail(QStringLiteral("símbolo inesperado '%1'").arg(c));
    }
    std::unique_ptr<Node> ParseText() {
        QString out;
        ++P;
        for (;;) {
            if (P >= S.size()) Fail(QStringLiteral("texto sin cerrar"));
            if (S[P] == u'\'') {
                if (P + 1 < S.size() && S[P + 1] == u'\'') {
                    out += u'\'';
                    P += 2;
                    continue;
                }
                ++P;
                break;
            }
            out += S[P++];
        }
        auto n = Make(NodeKind::Literal);
        n->Value = n->Original = Variant(out);
        return n;
    }
    std::unique_ptr<Node> ParseNumber() {
        qsizetype b = P;
        if (S[P] == u'-' || S[P] == u'+') ++P;
        bool dot = false, exp = false;
        while (P < S.size()) {
            QChar c = S[P];
            if (c.isDigit()) ++P;
            else if (c == u'.' && !dot && !exp) { dot = true; ++P; }
            else if ((c == u'e' || c == u'E') && !exp && P + 1 < S.size() &&
                     (S[P + 1].isDigit() || ((S[P + 1] == u'-' || S[P + 1] == u'+') &&
                                             P + 2 < S.size() && S[P + 2].isDigit()))) {
                exp = true;
                P += 2;
            } else break;
        }
        const QString t = S.mid(b, P - b);
        auto n = Make(NodeKind::Literal);
        bool ok = false;
        if (!dot && !exp) {
            qlonglong x = t.toLongLong(&ok);
            if (ok) n->Value = Variant(int64_t(x));
        }
        if (!ok) {
            double x = t.toDouble(&ok);  // a period, whatever the workstation's decimal mark
            if (!ok) Fail(QStringLiteral("número no válido '%1'").arg(t));
            n->Value = Variant(x);
        }
        n->Original = n->Value;
        return n;
    }
};

const Variant& NullValue() {
    static const Variant v = Variant::Null();
    return v;
}

Variant Operand(const Node& n, const TFilterExpression::TRowValue& row) {
    if (n.Kind == NodeKind::Literal) return n.Value;
    if (n.Column < 0) return NullValue();
    return row(n.Column);
}

// Same kinds compare directly; mixed kinds by the variant rules.
int CompareValues(const Variant& a, const Variant& b, bool ci) {
    if (a.IsString() && b.IsString()) {
        int c = a.RawString().compare(b.RawString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const uint16_t ka = a.VarType(), kb = b.VarType();
    if (ka == kb && (ka == rtl::varDouble || ka == rtl::varDate))
        return a.RawDouble() < b.RawDouble() ? -1 : a.RawDouble() > b.RawDouble() ? 1 : 0;
    if (a.IsOrdinal() && b.IsOrdinal() && ka != rtl::varUInt64 && kb != rtl::varUInt64)
        return a.RawInt() < b.RawInt() ? -1 : a.RawInt() > b.RawInt() ? 1 : 0;
    if (ci && (a.IsString() || b.IsString())) {
        int c = a.AsString().compare(b.AsString(), Qt::CaseInsensitive);
        if (c == 0) return 0;
    }
    return Variant::Compare(a, b);
}

bool IsPrefixPattern(const Node& lit) {
    return lit.Kind == NodeKind::Literal && lit.Original.IsString() &&
           lit.Original.RawString().endsWith(u'*');
}

bool Eval(const Node& n, const TFilterExpression::TRowValue& row, bool ci, bool noPartial) {
    switch (n.Kind) {
    case NodeKind::Or: return Eval(*n.A, row, ci, noPartial) || Eval(*n.B, row, ci, noPartial);
    case NodeKind::And: return Eval(*n.A, row, ci, noPartial) && Eval(*n.B, row, ci, noPartial);
    case NodeKind::Not: return !Eval(*n.A, row, ci, noPartial);
    case NodeKind::IsNull: return Operand(*n.A, row).IsEmptyOrNull() != n.Negate;
    case NodeKind::Compare: {
        const Variant& a = Operand(*n.A, row);
        const Variant& b = Operand(*n.B, row);
        if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return false;
        if (!noPartial && (n.Op == CmpOp::Eq || n.Op == CmpOp::Ne) && IsPrefixPattern(*n.B)) {
            const QStringView pat = QStringView(n.B->Original.RawString()).chopped(1);
            const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
            const bool m = a.IsString() ? a.RawString().startsWith(pat, cs)
                                        : a.AsString().startsWith(pat, cs);
            return n.Op == CmpOp::Eq ? m : !m;
        }
        int c = CompareValues(a, b, ci);
        switch (n.Op) {
        case CmpOp::Eq: return c == 0;
        case CmpOp::Ne: return c != 0;
        case CmpOp::Lt: return c < 0;
        case CmpOp::Gt: return c > 0;
        case CmpOp::Le: return c <= 0;
        case CmpOp::Ge: return c >= 0;
        }
        return false;
    }
    case NodeKind::Field:
    case NodeKind::Literal: {
        const Variant& v = Operand(n, row);
        if (v.IsEmptyOrNull()) return false;
        try {
            return v.AsBoolean();
        } catch (const rtl::Exception&) {
            return false;
        }
    }
    }
    return false;
}

void BindNode(Node& n, const TFilterExpression::TResolver& resolve) {
    if (n.Kind == NodeKind::Field) {
        auto [col, type] = resolve(n.Name);
        n.Column = col;
        n.Type = type;
        return;
    }
    if (n.A) BindNode(*n.A, resolve);
    if (n.B) BindNode(*n.B, resolve);
    if (n.Kind != NodeKind::Compare) return;
    // A literal compared with a field takes the field's kind, so rows compare directly.
    Node* field = n.A->Kind == NodeKind::Field ? n.A.get() : n.B->Kind == NodeKind::Field ? n.B.get() : nullptr;
    Node* lit = n.A->Kind == NodeKind::Literal ? n.A.get() : n.B->Kind == NodeKind::Literal ? n.B.get() : nullptr;
    if (!field || !lit || lit->Original.IsNull()) return;
    lit->Value = lit->Original;
    if (IsPrefixPattern(*lit)) return;
    // A fraction compared with an integer column keeps its value: rounding it would change
    // which rows pass.
    if (IsIntegerType(field->Type) && lit->Original.VarType() == rtl::varDouble) return;
    try {
        lit->Value = ConvertToFieldType(lit->Original, field->Type);
    } catch (const rtl::Exception&) {
        lit->Value = lit->Original;  // compared by the variant rules instead
    }
}

} // namespace

TFilterExpression::TFilterExpression(const QString& text) : FRoot(Parser(text).Parse()) {}
TFilterExpression::~TFilterExpression() = default;

void TFilterExpression::Bind(const TResolver& resolve) { BindNode(*FRoot, resolve); }

bool TFilterExpression::Evaluate(const std::vector<Variant>& row, bool caseInsensitive,
                                 bool noPartial) const {
    return Evaluate([&](int col) { return size_t(col) < row.size() ? row[size_t(col)] : NullValue(); },
                    caseInsensitive, noPartial);
}

bool TFilterExpression::Evaluate(const TRowValue& row, bool caseInsensitive, bool noPartial) const {
    return Eval(*FRoot, row, caseInsensitive, noPartial);
}

} // namespace db
