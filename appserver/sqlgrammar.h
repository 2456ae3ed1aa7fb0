#pragma once
// The little SQL a client may write: a tokenizer that knows plain names, :NAME markers, plain
// numbers, texts in single quotes and a few symbols and refuses everything else (other
// quotes, comments, dollar quotes, escapes, prefixed texts), and a recursive-descent parser of
// the conditions a query-by-example adds to a statement. The conditions are written again from
// the parse, so no text of the client reaches the database as the client wrote it.
#include "rtl/exceptions.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace appserver::sql {

/// Why a text is not of the grammar, in Spanish.
class ENotGrammar : public rtl::Exception {
public:
    using Exception::Exception;
};

/// Bounds of what a client may write.
inline constexpr qsizetype kMaxStatementChars = 65536;
inline constexpr qsizetype kMaxTextChars = 4000;  // one text literal
inline constexpr qsizetype kMaxNumberChars = 40;
inline constexpr int kMaxDepth = 32;        // parentheses and NOT, nested
inline constexpr int kMaxPredicates = 100;  // comparisons in the conditions

enum class TTokenKind { Name, Param, Number, Text, Symbol, End };

struct TToken {
    TTokenKind Kind = TTokenKind::End;
    QStringView Text;  // Param: the name without ':'; Text: between the quotes, quotes still doubled
    qsizetype Pos = 0;

    /// A name equal to the keyword (case-insensitive), or the symbol itself.
    bool Is(QLatin1StringView word) const;
    /// The same token as the other: names and markers without regard to case.
    bool Same(const TToken& other) const;
};

/// The tokens of the text, an End token last; ENotGrammar for anything it does not know.
/// postgres: a backslash inside a text is refused (the server may read it as an escape).
std::vector<TToken> Tokenize(QStringView text, bool postgres);

/// How a token reads in a message: «WHERE», «'abc'», the end of the statement.
QString Describe(const TToken& t);

/// Conditions read from tokens and written again: columns in the spelling of the statement's
/// own column list, texts quoted anew, numbers and markers as read.
struct TConditions {
    QString Sql;          // the conditions, in parentheses
    QStringList Params;   // the markers they name, in order
    QStringList Columns;  // the columns they compare
    size_t Next = 0;      // the first token after them
};

/// An ordering read from tokens and written again: "ORDER BY" and columns of the list, each
/// with ASC or DESC when it had one.
struct TOrder {
    QString Sql;
    size_t Next = 0;
};

/// Parses "ORDER BY column [ASC|DESC] {, ...}" at tokens[from]; ENotGrammar when it is not.
TOrder ParseOrder(const std::vector<TToken>& tokens, size_t from, const QStringList& columns);

/// Parses the conditions that start at tokens[from]; columns must be among the given names.
/// ENotGrammar when they are not conditions of the grammar; stops at the first token that
/// cannot continue them.
TConditions ParseConditions(const std::vector<TToken>& tokens, size_t from, const QStringList& columns);

}  // namespace appserver::sql
