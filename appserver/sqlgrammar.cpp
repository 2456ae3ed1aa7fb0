#include "appserver/sqlgrammar.h"

namespace appserver::sql {

namespace {

bool IsNameStart(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsNameChar(QChar c) { return IsNameStart(c) || IsDigit(c); }
bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

[[noreturn]] void Refuse(const QString& why) { throw ENotGrammar(why); }
[[noreturn]] void RefuseAt(const char* what, qsizetype pos) {
    Refuse(QString::fromUtf8(what) + QStringLiteral(" (posición %1)").arg(pos + 1));
}

// A number as a client writes one: digits, an optional fraction and an optional exponent.
qsizetype NumberEnd(QStringView s, qsizetype i) {
    const qsizetype n = s.size();
    while (i < n && IsDigit(s[i]))
        ++i;
    if (i + 1 < n && s[i] == u'.' && IsDigit(s[i + 1])) {
        ++i;
        while (i < n && IsDigit(s[i]))
            ++i;
    }
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (s[j] == u'+' || s[j] == u'-')) ++j;
        if (j >= n || !IsDigit(s[j])) return -1;
        while (j < n && IsDigit(s[j]))
            ++j;
        i = j;
    }
    return i;
}

}  // namespace

bool TToken::Is(QLatin1StringView word) const {
    if (Kind == TTokenKind::Name) return Text.compare(word, Qt::CaseInsensitive) == 0;
    return Kind == TTokenKind::Symbol && Text == word;
}

bool TToken::Same(const TToken& o) const {
    if (Kind != o.Kind) return false;
    const bool folded = Kind == TTokenKind::Name || Kind == TTokenKind::Param;
    return Text.compare(o.Text, folded ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

std::vector<TToken> Tokenize(QStringView s, bool postgres) {
    const qsizetype n = s.size();
    if (n > kMaxStatementChars)
        Refuse(QStringLiteral("la sentencia tiene %1 caracteres; se admiten hasta %2").arg(n).arg(kMaxStatementChars));
    std::vector<TToken> out;
    out.reserve(size_t(n / 4 + 2));
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (IsBlank(c)) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        if (IsNameStart(c)) {
            while (i < n && IsNameChar(s[i]))
                ++i;
            // E'..', N'..', X'..', B'..', U&'..': texts the database reads its own way.
            if (i < n && (s[i] == u'\'' || s[i] == u'"' || s[i] == u'&'))
                RefuseAt("un texto con prefijo no se admite", i);
            out.push_back({TTokenKind::Name, s.sliced(start, i - start), start});
        } else if (IsDigit(c)) {
            i = NumberEnd(s, i);
            if (i < 0 || (i < n && (IsNameChar(s[i]) || s[i] == u'.' || s[i] == u'\'')))
                RefuseAt("un número mal escrito", start);
            if (i - start > kMaxNumberChars) RefuseAt("un número demasiado largo", start);
            out.push_back({TTokenKind::Number, s.sliced(start, i - start), start});
        } else if (c == u':') {
            ++i;
            if (i >= n || !IsNameStart(s[i])) RefuseAt("un «:» que no empieza un marcador", start);
            while (i < n && IsNameChar(s[i]))
                ++i;
            out.push_back({TTokenKind::Param, s.sliced(start + 1, i - start - 1), start});
        } else if (c == u'\'') {
            qsizetype chars = 0;
            ++i;
            for (;;) {
                if (i >= n) RefuseAt("un texto sin cerrar", start);
                const QChar t = s[i];
                if (t == u'\'') {
                    if (i + 1 < n && s[i + 1] == u'\'') i += 2;
                    else break;
                } else {
                    if (t == u'\\' && postgres) RefuseAt("una barra invertida dentro de un texto no se admite", i);
                    if (t.isNull()) RefuseAt("un carácter nulo dentro de un texto no se admite", i);
                    ++i;
                }
                if (++chars > kMaxTextChars)
                    Refuse(QStringLiteral("un texto de más de %1 caracteres no se admite (posición %2)")
                               .arg(kMaxTextChars)
                               .arg(start + 1));
            }
            out.push_back({TTokenKind::Text, s.sliced(start + 1, i - start - 1), start});
            ++i;
        } else {
            if (c == u'-' && i + 1 < n && s[i + 1] == u'-') RefuseAt("los comentarios no se admiten", i);
            qsizetype len = 0;
            switch (c.unicode()) {
            case '(':
            case ')':
            case ',':
            case '.':
            case '*':
            case '=':
            case '+':
            case '-': len = 1; break;
            case '<': len = i + 1 < n && (s[i + 1] == u'=' || s[i + 1] == u'>') ? 2 : 1; break;
            case '>': len = i + 1 < n && s[i + 1] == u'=' ? 2 : 1; break;
            case '!': len = i + 1 < n && s[i + 1] == u'=' ? 2 : 0; break;
            case '/':
                if (i + 1 < n && s[i + 1] == u'*') RefuseAt("los comentarios no se admiten", i);
                break;
            default: break;
            }
            if (len == 0)
                Refuse(QStringLiteral("el carácter «%1» no se admite (posición %2)")
                           .arg(c.unicode() > 32 && c.unicode() < 127
                                    ? QString(c)
                                    : QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QChar(u'0')))
                           .arg(i + 1));
            i += len;
            out.push_back({TTokenKind::Symbol, s.sliced(start, len), start});
        }
    }
    out.push_back({TTokenKind::End, {}, n});
    return out;
}

QString Describe(const TToken& t) {
    switch (t.Kind) {
    case TTokenKind::End: return QStringLiteral("el final de la sentencia");
    case TTokenKind::Param: return QStringLiteral("«:%1»").arg(t.Text);
    case TTokenKind::Text:
        return QStringLiteral("«'%1'»").arg(t.Text.size() > 20 ? t.Text.left(20).toString() + QStringLiteral("…")
                                                               : t.Text.toString());
    default: return QStringLiteral("«%1»").arg(t.Text);
    }
}

namespace {

// conditions  := conjunction                      (at the top: OR only inside parentheses)
// disjunction := conjunction { OR conjunction }
// conjunction := negation { AND negation }
// negation    := NOT negation | '(' disjunction ')' | predicate
// predicate   := column ( compare value | [NOT] LIKE value | IS [NOT] NULL
//                       | [NOT] IN '(' value { ',' value } ')' | [NOT] BETWEEN value AND value )
// value       := :marker | 'text' | [+|-] number | TRUE | FALSE | (DATE|TIME|TIMESTAMP) 'text'
// order       := ORDER BY column [ASC|DESC] { ',' column [ASC|DESC] }
class TParser {
public:
    TParser(const std::vector<TToken>& tokens, size_t from, const QStringList& columns)
        : T(tokens), I(from), Columns(columns) {}

    TOrder Order() {
        Expect("ORDER");
        Expect("BY");
        QString s = QStringLiteral("ORDER BY ");
        do {
            if (++Predicates > kMaxPredicates)
                Refuse(QStringLiteral("el orden tiene más de %1 columnas").arg(kMaxPredicates));
            if (Predicates > 1) s += QStringLiteral(", ");
            s += Column();
            if (Accept("DESC")) s += QStringLiteral(" DESC");
            else if (Accept("ASC")) s += QStringLiteral(" ASC");
        } while (Accept(","));
        return {s, I};
    }

    TConditions Top() {
        const size_t start = I;
        R.Sql = Conjunction();
        // One group already: not put in parentheses again, so what runs reads as itself.
        if (!(GroupOpen == start && GroupClose + 1 == I)) R.Sql = QStringLiteral("(") + R.Sql + QStringLiteral(")");
        if (T[I].Is(QLatin1StringView("OR")))
            Refuse(QStringLiteral("una condición OR fuera de paréntesis leería filas ajenas a la consulta (posición "
                                  "%1); escríbala entre paréntesis")
                       .arg(T[I].Pos + 1));
        R.Next = I;
        return std::move(R);
    }

private:
    const TToken& Peek() const { return T[I]; }
    bool Accept(const char* w) {
        if (!T[I].Is(QLatin1StringView(w))) return false;
        ++I;
        return true;
    }
    void Expect(const char* w) {
        if (!Accept(w))
            Refuse(QStringLiteral("se esperaba «%1» y llegó %2").arg(QLatin1StringView(w), Describe(Peek())));
    }
    void Enter() {
        if (++Depth > kMaxDepth) Refuse(QStringLiteral("las condiciones anidan más de %1 niveles").arg(kMaxDepth));
    }

    QString Disjunction() {
        QString s = Conjunction();
        while (Accept("OR"))
            s += QStringLiteral(" OR ") + Conjunction();
        return s;
    }
    QString Conjunction() {
        QString s = Negation();
        while (Accept("AND"))
            s += QStringLiteral(" AND ") + Negation();
        return s;
    }
    QString Negation() {
        if (Accept("NOT")) {
            Enter();
            QString s = QStringLiteral("NOT ") + Negation();
            --Depth;
            return s;
        }
        if (T[I].Is(QLatin1StringView("("))) {
            const size_t open = I++;
            Enter();
            QString s = QStringLiteral("(") + Disjunction() + QStringLiteral(")");
            Expect(")");
            --Depth;
            GroupOpen = open;
            GroupClose = I - 1;
            return s;
        }
        return Predicate();
    }

    QString Column() {
        const TToken& t = Peek();
        if (t.Kind != TTokenKind::Name) Refuse(QStringLiteral("se esperaba una columna y llegó %1").arg(Describe(t)));
        if (T[I + 1].Is(QLatin1StringView("(")))
            Refuse(QStringLiteral("las funciones no se admiten en las condiciones (%1)").arg(Describe(t)));
        for (const QString& c : Columns)
            if (t.Text.compare(c, Qt::CaseInsensitive) == 0) {
                ++I;
                R.Columns << c;
                return c;
            }
        Refuse(QStringLiteral("%1 no es una columna de la sentencia").arg(Describe(t)));
    }

    QString Predicate() {
        if (++Predicates > kMaxPredicates)
            Refuse(QStringLiteral("las condiciones tienen más de %1 comparaciones").arg(kMaxPredicates));
        const QString column = Column();
        for (const char* op : {"=", "<>", "<", ">", "<=", ">="})
            if (Accept(op))
                return column + QStringLiteral(" ") + QString::fromLatin1(op) + QStringLiteral(" ") + Value();
        if (Accept("!=")) return column + QStringLiteral(" <> ") + Value();
        if (Accept("IS")) {
            const bool no = Accept("NOT");
            Expect("NULL");
            return column + (no ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
        }
        const QString no = Accept("NOT") ? QStringLiteral(" NOT") : QString();
        if (Accept("LIKE")) return column + no + QStringLiteral(" LIKE ") + Value();
        if (Accept("BETWEEN")) {
            QString s = column + no + QStringLiteral(" BETWEEN ") + Value();
            Expect("AND");
            return s + QStringLiteral(" AND ") + Value();
        }
        if (Accept("IN")) {
            Expect("(");
            QString s = column + no + QStringLiteral(" IN (") + Value();
            while (Accept(","))
                s += QStringLiteral(", ") + Value();
            Expect(")");
            return s + QStringLiteral(")");
        }
        Refuse(QStringLiteral("se esperaba una comparación después de %1 y llegó %2").arg(column, Describe(Peek())));
    }

    QString Value() {
        const TToken& t = Peek();
        switch (t.Kind) {
        case TTokenKind::Param:
            ++I;
            R.Params << t.Text.toString();
            return QStringLiteral(":") + t.Text.toString();
        case TTokenKind::Text: ++I; return QStringLiteral("'") + t.Text.toString() + QStringLiteral("'");
        case TTokenKind::Number: ++I; return t.Text.toString();
        case TTokenKind::Symbol:
            if ((t.Is(QLatin1StringView("-")) || t.Is(QLatin1StringView("+"))) && T[I + 1].Kind == TTokenKind::Number) {
                I += 2;
                return (t.Text == u"-" ? QStringLiteral("-") : QString()) + T[I - 1].Text.toString();
            }
            break;
        case TTokenKind::Name:
            for (const char* w : {"TRUE", "FALSE"})
                if (Accept(w)) return QString::fromLatin1(w);
            for (const char* w : {"DATE", "TIME", "TIMESTAMP"})
                if (t.Is(QLatin1StringView(w)) && T[I + 1].Kind == TTokenKind::Text) {
                    I += 2;
                    return QString::fromLatin1(w) + QStringLiteral(" '") + T[I - 1].Text.toString() +
                           QStringLiteral("'");
                }
            break;
        default: break;
        }
        Refuse(QStringLiteral("se esperaba un valor (un texto, un número o un marcador) y llegó %1").arg(Describe(t)));
    }

    const std::vector<TToken>& T;
    size_t I;
    const QStringList& Columns;
    int Depth = 0;
    int Predicates = 0;
    size_t GroupOpen = size_t(-1), GroupClose = 0;  // the last group read, by its parentheses' tokens
    TConditions R;
};

}  // namespace

TOrder ParseOrder(const std::vector<TToken>& tokens, size_t from, const QStringList& columns) {
    return TParser(tokens, from, columns).Order();
}

TConditions ParseConditions(const std::vector<TToken>& tokens, size_t from, const QStringList& columns) {
    return TParser(tokens, from, columns).Top();
}

}  // namespace appserver::sql
