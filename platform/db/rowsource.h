#pragma once
// The rows of an executed reading statement as a query fills its record store from them:
// the layout of each column, then row by row each value in the kind its field type stores.
#include "db/field.h"
#include "db/fieldtype.h"

#include <QSqlError>

namespace db {

class TRecordStore;

class TRowSource {
public:
    virtual ~TRowSource() = default;
    virtual int ColumnCount() const = 0;
    /// Name, type, size and scale of column Col.
    virtual TFieldDef ColumnDef(int Col) const = 0;
    /// Moves to the next row (the first on the first call); false at the end or on an error.
    virtual bool Next() = 0;
    /// Appends the value of column Col of the current row to column Col of Rows, for a field
    /// of type T.
    virtual void AppendTo(TRecordStore& Rows, int Col, TFieldType T) const = 0;
    /// The failure that ended the rows, if any, as the driver reports it.
    virtual QSqlError Error() const = 0;
};

}  // namespace db
