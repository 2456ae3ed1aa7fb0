#pragma once
// The expressions in a report text: [dataset."FIELD"], [VARIABLE] and the built-in [PAGE#],
// [LINE#], [DATE] and [TIME]. Text outside brackets is literal; a bracket that is not one of
// these forms (or is never closed) is literal too.
#include <QString>
#include <vector>

namespace report {

struct TTextPart {
    enum TKind { Literal, Field, Variable, Page, Line, Date, Time } Kind = Literal;
    QString Text;     // the literal text
    QString DataSet;  // fields: the report dataset's user name
    QString Name;     // fields: the field; variables: the variable
};

std::vector<TTextPart> ParseTextExpression(const QString& Text);

} // namespace report
