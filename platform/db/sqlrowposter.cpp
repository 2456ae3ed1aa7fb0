/*
 * Builds the parameterised INSERT, UPDATE and DELETE that write one record back to a table, and
 * finds that table's name in a SELECT. The name functions share a small scanner that steps over
 * blanks, comments and quoted text. The constructor checks and quotes the table name once and
 * sorts the fields into two lists, which the statement builders then walk, adding each ? and its
 * value in the same step so that both keep one order. The poster holds the dialect by reference
 * and the fields by raw pointer, so both must outlive it.
 */
#include "db/sqlrowposter.h"

#include "db/dberrors.h"

namespace db {

namespace {

bool WordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; }

// Skips blanks and comments from i; returns the new position.
qsizetype SkipSpace(const QString& S, qsizetype i) {
    const qsizetype n = S.size();
    while (i < n) {
        if (S[i].isSpace()) {
            ++i;
        } else if (S[i] == u'-' && i + 1 < n && S[i + 1] == u'-') {
            while (i < n && S[i] != u'\n')
                ++i;
        } else if (S[i] == u'/' && i + 1 < n && S[i + 1] == u'*') {
            const qsizetype end = S.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    return i;
}

// The closing quote of an opening one, or a null character.
QChar CloseOf(QChar c) {
    if (c == u'"' || c == u'`' || c == u'\'') return c;
    if (c == u'[') return u']';
    return QChar();
}

// A quoted text starting at i (doubled closing quotes inside); returns past its end and puts
// its content in Out. -1 when it is not closed.
qsizetype ReadQuoted(const QString& S, qsizetype i, QString& Out) {
    const QChar close = CloseOf(S[i]);
    Out.clear();
    for (++i; i < S.size(); ++i) {
        if (S[i] == close) {
            // A doubled closing quote stands for one character of the content: "a""b" gives a"b,
            // and [a]]b] gives a]b.
            if (i + 1 < S.size() && S[i + 1] == close) {
                Out += close;
                ++i;
                continue;
            }
            return i + 1;
        }
        Out += S[i];
    }
    return -1;
}

// Reads a dotted name from i, allowing blanks and comments around the dots: in dbo . "Mi Tabla" x
// the parts are dbo and Mi Tabla, and End lands on x. An empty or unclosed quoted part gives an
// empty list and leaves End untouched.
QStringList NameAt(const QString& S, qsizetype i, qsizetype* End = nullptr) {
    QStringList parts;
    for (;;) {
        i = SkipSpace(S, i);
        if (i >= S.size()) break;
        QString part;
        if (S[i] == u'"' || S[i] == u'[' || S[i] == u'`') {
            i = ReadQuoted(S, i, part);
            if (i < 0 || part.isEmpty()) return {};
        } else if (WordChar(S[i]) && !S[i].isDigit()) {
            const qsizetype start = i;
            while (i < S.size() && WordChar(S[i]))
                ++i;
            part = S.mid(start, i - start);
        } else {
            break;
        }
        parts << part;
        i = SkipSpace(S, i);
        if (i < S.size() && S[i] == u'.') {
            ++i;
            continue;
        }
        break;
    }
    // Trailing blanks and comments count as part of the name, so a caller can compare End with the
    // text's length.
    if (End) *End = SkipSpace(S, i);
    return parts;
}

// A name usable in a generated statement: not empty, no control characters.
bool ValidName(const QString& N) {
    if (N.trimmed().isEmpty()) return false;
    for (QChar c : N)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

}  // namespace

// Words are read whole, so VALID_FROM does not count as FROM, and the depth count passes over
// subselects and function arguments. In SELECT EXTRACT(YEAR FROM D) FROM dbo.T the first FROM
// stands at depth 1 and is ignored; the second gives dbo and T. A FROM followed by a parenthesis
// gives an empty list, and the search ends there.
QStringList SQLUpdateTableName(const QString& Select) {
    const QString& s = Select;
    const qsizetype n = s.size();
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        // Both characters are tested because SkipSpace would not move on a lone minus or slash and
        // the loop would never end; those fall through to the last branch.
        if ((c == u'-' && i + 1 < n && s[i + 1] == u'-') || (c == u'/' && i + 1 < n && s[i + 1] == u'*')) {
            i = SkipSpace(s, i);
        } else if (!CloseOf(c).isNull()) {
            QString ignored;
            i = ReadQuoted(s, i, ignored);
            if (i < 0) return {};
        } else if (c == u'(') {
            ++depth, ++i;
        } else if (c == u')') {
            --depth, ++i;
        } else if (WordChar(c)) {
            const qsizetype start = i;
            while (i < n && WordChar(s[i]))
                ++i;
            if (depth == 0 && i - start == 4 &&
                QStringView(s).mid(start, 4).compare(QLatin1String("FROM"), Qt::CaseInsensitive) == 0)
                return NameAt(s, i);
        } else {
            ++i;
        }
    }
    return {};
}

// The name must use up the whole text: "T WHERE" stops at position 2 of 7 and so gives an empty
// list.
QStringList SQLTableNameParts(const QString& Name) {
    qsizetype end = 0;
    const QStringList parts = NameAt(Name, 0, &end);
    return end == Name.size() ? parts : QStringList();
}

TSQLRowPoster::TSQLRowPoster(const TSQLDialect& Dialect, const QStringList& Table, const TFields& Fields,
                             const QStringList& KeyNames)
    : FDialect(Dialect) {
    if (Table.isEmpty()) throw rtl::EDatabaseError(QStringLiteral("No se puede determinar la tabla que se actualiza"));
    for (const QString& part : Table) {
        if (!ValidName(part)) throw rtl::EDatabaseError(QStringLiteral("Nombre de tabla no válido: \"%1\"").arg(part));
        if (!FTable.isEmpty()) FTable += u'.';
        FTable += FDialect.QuoteName(part);
    }
    std::vector<const TField*> keys, where;
    for (const auto& f : Fields) {
        // Negative field numbers must stay out of both lists, since the later casts to size_t
        // would turn them into huge indexes.
        if (f->FieldNo() < 0) continue;
        const TProviderFlags flags = f->ProviderFlags();
        if (flags & (pfInUpdate | pfInWhere | pfInKey)) {
            if (!ValidName(f->FieldName()))
                throw rtl::EDatabaseError(QStringLiteral("Nombre de campo no válido: \"%1\"").arg(f->FieldName()));
        }
        // A field can enter both lists. Changing a key from 5 to 7 then sets the column to 7 and
        // looks for the row by 5.
        if ((flags & pfInUpdate) && !f->ReadOnly()) FUpdate.push_back(f.get());
        if ((flags & pfInKey) || KeyNames.contains(f->FieldName(), Qt::CaseInsensitive)) keys.push_back(f.get());
        // Long texts and binaries cannot be compared by every database.
        if ((flags & pfInWhere) && !IsMemoType(f->DataType()) && !IsBlobType(f->DataType())) where.push_back(f.get());
    }
    // A single key field is enough to leave the where fields out altogether.
    FWhere = keys.empty() ? where : keys;
}

QString TSQLRowPoster::Column(const TField& F) const { return FDialect.QuoteName(F.FieldName()); }

QVariant TSQLRowPoster::Bind(const TField& F, const TRecord& R) const {
    const size_t col = size_t(F.FieldNo());
    // A record too short to hold the field's column counts as holding null there.
    const rtl::Variant v = col < R.size() ? R[col] : rtl::Variant::Null();
    return FDialect.ToDatabase(v, F.DataType());
}

void TSQLRowPoster::AppendWhere(TSQLBoundStatement& S, const TRecord& Old) const {
    // Without this stop the statement would go out with no condition and touch every row of the
    // table.
    if (FWhere.empty())
        throw rtl::EDatabaseError(
            QStringLiteral("No hay campos clave para localizar el registro en la tabla %1").arg(FTable));
    S.Text += QStringLiteral(" WHERE ");
    bool first = true;
    for (const TField* f : FWhere) {
        if (!first) S.Text += QStringLiteral(" AND ");
        first = false;
        const size_t col = size_t(f->FieldNo());
        // In SQL a comparison with NULL is never true, so an empty old value needs IS NULL and
        // binds nothing. Old values 5 and null give two conditions but only one bound value.
        if (col >= Old.size() || Old[col].IsEmptyOrNull()) {
            S.Text += Column(*f) + QStringLiteral(" IS NULL");
        } else {
            S.Text += Column(*f) + QStringLiteral(" = ?");
            S.Values.push_back(Bind(*f, Old));
        }
    }
}

TSQLBoundStatement TSQLRowPoster::Insert(const TRecord& New) const {
    TSQLBoundStatement s;
    QString names, marks;
    for (const TField* f : FUpdate) {
        const size_t col = size_t(f->FieldNo());
        // Columns without a value are left out rather than sent as null, so the database applies
        // its own defaults to them.
        if (col >= New.size() || New[col].IsEmptyOrNull()) continue;
        if (!names.isEmpty()) {
            names += QStringLiteral(", ");
            marks += QStringLiteral(", ");
        }
        names += Column(*f);
        marks += u'?';
        s.Values.push_back(Bind(*f, New));
    }
    if (names.isEmpty())
        throw rtl::EDatabaseError(
            QStringLiteral("El registro no tiene valores para insertar en la tabla %1").arg(FTable));
    // The three texts go in one arg call, which replaces all markers in a single pass; chained
    // calls would also expand a %2 found inside a quoted name.
    s.Text = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(FTable, names, marks);
    return s;
}

TSQLBoundStatement TSQLRowPoster::Update(const TRecord& Old, const TRecord& New) const {
    TSQLBoundStatement s;
    QString set;
    for (const TField* f : FUpdate) {
        const size_t col = size_t(f->FieldNo());
        const rtl::Variant& before = col < Old.size() ? Old[col] : rtl::Variant();
        const rtl::Variant& after = col < New.size() ? New[col] : rtl::Variant();
        // A field is skipped when both values are empty or null, or when both are present and
        // equal. Going from null to 3 or from 3 to null is a change, and no null ever reaches the
        // == comparison.
        if (before.IsEmptyOrNull() == after.IsEmptyOrNull() && (before.IsEmptyOrNull() || before == after)) continue;
        if (!set.isEmpty()) set += QStringLiteral(", ");
        set += Column(*f) + QStringLiteral(" = ?");
        s.Values.push_back(Bind(*f, New));
    }
    // An empty statement tells the caller there is nothing to run.
    if (set.isEmpty()) return {};
    s.Text = QStringLiteral("UPDATE %1 SET %2").arg(FTable, set);
    // The condition comes last because its values must follow those of the SET part in the list.
    AppendWhere(s, Old);
    return s;
}

TSQLBoundStatement TSQLRowPoster::Delete(const TRecord& Old) const {
    TSQLBoundStatement s;
    s.Text = QStringLiteral("DELETE FROM %1").arg(FTable);
    AppendWhere(s, Old);
    return s;
}

}  // namespace db
