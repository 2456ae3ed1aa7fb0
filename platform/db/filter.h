#pragma once
// Filter expressions of datasets: parsed once, bound to the dataset's columns, evaluated per
// row. Grammar: OR of ANDs of [NOT] comparisons; a comparison is operand op operand with op
// one of = <> != < > <= >=, or operand IS [NOT] NULL, or a lone operand (true when it reads
// as a true Boolean); operands are field names (bare or [bracketed]), numbers, 'texts' (''
// for a quote), NULL, and parenthesised expressions. Keywords ignore letter case.
#include "db/fieldtype.h"
#include "rtl/variant.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace db {

class TFilterExpression {
public:
    struct Node;
    /// Raises EDatabaseError naming the position and the fault for text that does not parse.
    explicit TFilterExpression(const QString& text);
    ~TFilterExpression();

    /// Column and type of a field name; the resolver raises for unknown names.
    using TResolver = std::function<std::pair<int, TFieldType>(const QString& name)>;
    /// Binds field names to columns; literals are converted to the fields' kinds.
    void Bind(const TResolver& resolve);
    /// Whether the row passes (unbound fields read as null). Case-insensitive text
    /// comparisons with caseInsensitive; a text literal ending in * compares as a prefix
    /// unless noPartial.
    bool Evaluate(const std::vector<rtl::Variant>& row, bool caseInsensitive = false,
                  bool noPartial = false) const;
    /// The same for a row read column by column (only the columns the expression names).
    using TRowValue = std::function<rtl::Variant(int column)>;
    bool Evaluate(const TRowValue& row, bool caseInsensitive = false, bool noPartial = false) const;

private:
    std::unique_ptr<Node> FRoot;
};

} // namespace db
