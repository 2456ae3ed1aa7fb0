// Dataset state, opening and closing, field binding and navigation.
#include "dataset.h"

#include "dberrors.h"
#include "filter.h"

namespace db {

using rtl::Variant;

// Callers get a reference to one function-local static, so it stays valid after the dataset that
// handed it out is gone.
const Variant& TDataSet::NullVariant() {
    static const Variant v = Variant::Null();
    return v;
}

namespace {
const Variant& NullValue() { return TDataSet::NullVariant(); }
} // namespace

TDataSet::TDataSet(QObject* owner, const QString& name) : TComponent(owner, name), FFields(this) {}

TDataSet::~TDataSet() = default;

// Passes in every state except dsInactive, so dsOpening counts as open here.
void TDataSet::CheckActive() const {
    if (!Active())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"), this);
}

void TDataSet::CheckEditing() const {
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        DatabaseError(QStringLiteral("El conjunto de datos no está en modo de edición o inserción"), this);
}

// Emits only on a real change, and not while controls are disabled.
void TDataSet::SetState(TDataSetState s) {
    if (FState == s) return;
    FState = s;
    if (!ControlsDisabled()) emit StateChanged();
}

void TDataSet::NotifyDataSetChanged() {
    if (ControlsDisabled()) FPendingChange = true;
    else emit DataSetChanged();
}

// A scroll held back here sets the same flag as a change of rows, so EnableControls later answers
// it with a full DataSetChanged rather than DataSetScrolled.
void TDataSet::NotifyScrolled() {
    if (ControlsDisabled()) FPendingChange = true;
    else emit DataSetScrolled();
}

void TDataSet::DisableControls() { ++FDisableCount; }

void TDataSet::EnableControls() {
    // Calls nest: after two DisableControls the first EnableControls takes the count from 2 to 1
    // and returns, the second reaches 0 and sends the signals. An extra call at 0 is ignored, so
    // the count cannot go negative.
    if (FDisableCount == 0 || --FDisableCount > 0) return;
    if (FPendingChange) {
        // Cleared before emitting, so a slot that disables and enables controls again does not
        // send the same reset twice.
        FPendingChange = false;
        emit StateChanged();
        emit DataSetChanged();
    }
}

// ---- fields ----

TField& TDataSet::AddField(const QString& name, TFieldType type, int size) {
    if (Active())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos abierto"), this);
    if (FFields.FindField(name))
        DatabaseError(QStringLiteral("Nombre de campo duplicado '%1'").arg(name), this);
    auto f = std::make_unique<TField>(this, name, type, size);
    f->FPersistent = true;
    // FFields owns the field; the returned reference lets callers chain setters and ends with
    // ClearFields.
    return *FFields.Add(std::move(f));
}

// Works through ClearFields and AddField, so an open dataset raises before anything is lost.
// Fields that Source merely derived from its columns are skipped.
void TDataSet::AssignFields(const TDataSet& Source) {
    ClearFields();
    for (const auto& f : Source.Fields()) {
        if (!f->IsPersistent()) continue;
        TField& mine = AddField(f->FieldName(), f->DataType(), f->Size());
        mine.SetPrecision(f->Precision()).SetRequired(f->Required()).SetReadOnly(f->ReadOnly());
        mine.SetVisible(f->Visible()).SetProviderFlags(f->ProviderFlags());
        if (f->DisplayLabel() != f->FieldName()) mine.SetDisplayLabel(f->DisplayLabel());
    }
}

void TDataSet::ClearFields() {
    if (Active())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos abierto"), this);
    FFields.FItems.clear();
}

bool TDataSet::HasPersistentFields() const {
    for (const auto& f : FFields)
        if (f->IsPersistent()) return true;
    return false;
}

// Three ways to fit: the same type, two types of one family, or a declared ftVariant, which takes
// any column.
bool TDataSet::FieldTypeFits(TFieldType declared, TFieldType actual) const {
    return declared == actual || FieldTypeFamily(declared) == FieldTypeFamily(actual) ||
           declared == TFieldType::ftVariant;
}

// Each persistent field needs a column of its name and a fitting type; the first failure raises.
// Columns without a field are accepted and simply not shown.
void TDataSet::CheckFieldLayout(const TFieldDefs& defs) const {
    for (const auto& f : FFields) {
        if (!f->IsPersistent()) continue;
        const TFieldDef* d = defs.Find(f->FieldName());
        if (!d) DatabaseError(QStringLiteral("Campo '%1' no encontrado").arg(f->FieldName()), this);
        if (!FieldTypeFits(f->DataType(), d->DataType))
            DatabaseError(QStringLiteral("No coinciden los tipos del campo '%1'; se esperaba: %2, real: %3")
                              .arg(f->FieldName(), FieldTypeName(f->DataType()),
                                   FieldTypeName(d->DataType)),
                          this);
    }
}

namespace {

// The columns of rows laid out by defs whose values a persistent field of another type
// converts, with that field; texts stay as they are when the field is a text kind too.
struct TConversion {
    // Index into the definitions, and so also the column in each row.
    int Column;
    // Borrowed from the field list, so a TConversion must not outlive the fields it was built
    // from.
    const TField* Field;
    bool Text;
};

// Skips columns whose type already matches and ftVariant fields, which hold any value as it is. An
// ftInteger field over an ftFloat column, for example, yields one entry, while an ftFloat field
// over it yields none.
std::vector<TConversion> Conversions(const TFields& fields, const TFieldDefs& defs) {
    std::vector<TConversion> out;
    for (const auto& f : fields) {
        if (!f->IsPersistent()) continue;
        const int col = defs.IndexOf(f->FieldName());
        if (col < 0) continue;
        const TFieldType actual = defs.Items(col).DataType;
        if (actual == f->DataType() || f->DataType() == TFieldType::ftVariant) continue;
        // Every text kind is stored as a Unicode string: such values stay as they are.
        out.push_back({col, f.get(), IsTextType(f->DataType()) || IsMemoType(f->DataType())});
    }
    return out;
}

}  // namespace

void TDataSet::ConformToFields(const TFieldDefs& defs, TRecords& rows) const {
    // Bring each column to the field's kind once, so reads and Locate compare like with like.
    for (const TConversion& c : Conversions(FFields, defs))
        for (TRecord& r : rows) {
            // A short row is left short here; only values that exist are converted.
            if (size_t(c.Column) >= r.size()) continue;
            Variant& v = r[size_t(c.Column)];
            if (c.Text && v.VarType() == rtl::varUString) continue;
            v = ConvertToFieldType(v, c.Field->DataType(), c.Field->FieldName());
        }
}

// Same rule as the overload for TRecords, but the text case is decided from the cell's kind, so no
// variant is built for values that stay as they are.
void TDataSet::ConformToFields(const TFieldDefs& defs, TRecordStore& rows) const {
    for (const TConversion& c : Conversions(FFields, defs)) {
        if (c.Column >= rows.ColumnCount()) continue;
        for (int r = 0; r < rows.RowCount(); ++r) {
            if (c.Text && rows.Kind(r, c.Column) == rtl::varUString) continue;
            rows.SetValue(r, c.Column, ConvertToFieldType(rows.Value(r, c.Column), c.Field->DataType(),
                                                          c.Field->FieldName()));
        }
    }
}

// Ties the fields to column numbers in one of two ways. With persistent fields, the declared ones
// are kept and matched by name; without them, the whole list is rebuilt from FFieldDefs, one field
// per column in column order.
void TDataSet::BindFields() {
    if (HasPersistentFields()) {
        // Must come before the conversion: a missing column or a type that does not fit then
        // raises while the stored values are still untouched.
        CheckFieldLayout(FFieldDefs);
        ConformToFields(FFieldDefs, FStore);
        for (const auto& f : FFields) f->FFieldNo = FFieldDefs.IndexOf(f->FieldName());
        return;
    }
    FFields.RemoveNonPersistent();
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        const TFieldDef& d = FFieldDefs.Items(i);
        auto f = std::make_unique<TField>(this, d.Name, d.DataType, d.Size);
        f->FPrecision = d.Precision;
        f->FRequired = d.Required;
        f->FReadOnly = d.ReadOnly;
        f->FProviderFlags = d.ProviderFlags;
        f->FFieldNo = i;
        FFields.Add(std::move(f));
    }
}

// ---- open and close ----

void TDataSet::Open() {
    // Opening an open dataset does nothing: no events fire and the rows are not read again.
    if (Active()) return;
    StartOpen();
    CompleteOpen();
}

void TDataSet::StartOpen() {
    // Drops any earlier open still under way before BeforeOpen announces the new one.
    AbandonOpen();
    Fire(BeforeOpen);
}

void TDataSet::CompleteOpen() {
    // Assigned directly rather than through SetState, so no StateChanged goes out while rows and
    // fields are half built. The state must already differ from dsInactive, or ApplyFilter would
    // return early and RecordCount would give 0.
    FState = TDataSetState::dsOpening;
    try {
        if (!KeepsDefsOnOpen()) FFieldDefs.Clear();
        FStore.Clear();
        InternalOpen();
        FitStore();
        // Order matters: the store needs its columns before fields bind to them, and the filter
        // resolves names through the bound fields and compares the converted values.
        BindFields();
        ApplyFilter();
    } catch (...) {
        // A failed open ends as a closed dataset without signals or AfterOpen, and the exception
        // goes on to the caller.
        CloseCursor();
        FState = TDataSetState::dsInactive;
        throw;
    }
    const int n = RecordCount();
    // The cursor and both flags are set before SetState, because its signal already lets listeners
    // read the current row. With 3 rows FCur is 0 and Eof false; with none FCur is -1 and Bof and
    // Eof are both true.
    FCur = n > 0 ? 0 : -1;
    FBof = true;
    FEof = n == 0;
    SetState(TDataSetState::dsBrowse);
    NotifyDataSetChanged();
    Fire(AfterOpen);
    Fire(AfterScroll);
}

void TDataSet::FitStore() {
    // Only an empty store is reset, so a query without rows still has the right number of columns,
    // and rows already loaded are never dropped.
    if (FStore.RowCount() == 0 && FStore.ColumnCount() != FFieldDefs.Count()) FStore.Reset(FFieldDefs.Count());
}

void TDataSet::CloseCursor() {
    FStore.Clear();
    FView.clear();
    FFilterActive = false;
    FBuffer.clear();
    FCur = -1;
    FBof = FEof = true;
    FModified = false;
    // Persistent fields survive closing, so the next open binds them again.
    FFields.RemoveNonPersistent();
}

void TDataSet::Close() {
    // On a closed dataset this only cancels an open that is still pending; no close events fire.
    if (!Active()) return AbandonOpen();
    Fire(BeforeClose);
    InternalClose();
    // Also clears the edit buffer, so an edit still in progress at this point is dropped, not
    // posted.
    CloseCursor();
    SetState(TDataSetState::dsInactive);
    NotifyDataSetChanged();
    Fire(AfterClose);
}

void TDataSet::Refresh() {
    CheckActive();
    // Posts or cancels a pending edit first, since its buffer belongs to the rows about to be
    // replaced.
    CheckBrowseMode();
    const int rec = RecNo();
    // The old rows and definitions are kept aside, so a failing InternalOpen, binding or filter
    // can put them back.
    TRecordStore oldRows = std::move(FStore);
    TFieldDefs oldDefs = FFieldDefs;
    try {
        FStore.Clear();
        if (!KeepsDefsOnOpen()) FFieldDefs.Clear();
        InternalOpen();
        FitStore();
        // With equal names and types the existing TField objects and their column numbers stay in
        // use. Persistent fields are bound again even then, because the new rows still need
        // converting.
        bool sameLayout = FFieldDefs.Count() == oldDefs.Count();
        for (int i = 0; sameLayout && i < FFieldDefs.Count(); ++i)
            sameLayout = FFieldDefs.Items(i).Name == oldDefs.Items(i).Name &&
                         FFieldDefs.Items(i).DataType == oldDefs.Items(i).DataType;
        if (!sameLayout || HasPersistentFields()) BindFields();
        ApplyFilter();
    } catch (...) {
        FStore = std::move(oldRows);
        FFieldDefs = std::move(oldDefs);
        BindFields();
        ApplyFilter();
        throw;
    }
    const int n = RecordCount();
    // Clamps the old record number to the new rows: record 8 of 10 with 5 rows left gives min(8,
    // 5) - 1 = 4, the last row. An old number of 0 becomes the first row.
    FCur = n == 0 ? -1 : std::min(std::max(rec, 1), n) - 1;
    FBof = FCur <= 0;
    FEof = n == 0;
    NotifyDataSetChanged();
    Fire(AfterScroll);
}

void TDataSet::SetRecords(TRecords rows) {
    CheckActive();
    // Drops an edit without posting it, as the row it belongs to is being replaced.
    Cancel();
    FStore = TRecordStore::FromRecords(FFieldDefs.Count(), std::move(rows));
    ApplyFilter();
    const int n = RecordCount();
    FCur = n ? 0 : -1;
    FBof = true;
    FEof = n == 0;
    NotifyDataSetChanged();
    Fire(AfterScroll);
}

// ---- filters ----

bool TDataSet::RowVisible(int row) const {
    // Takes a storage row, not a visible position. Without an active filter each row is visible.
    if (!FFilterActive || !FFilter) return true;
    return FFilter->Evaluate([&](int col) { return FStore.Value(row, col); }, FFilterOptions & foCaseInsensitive,
                             FFilterOptions & foNoPartialCompare);
}

void TDataSet::BindFilter(TFilterExpression& expr) const {
    expr.Bind([this](const QString& name) {
        TField* f = FieldByName(name);
        return std::make_pair(f->FieldNo(), f->DataType());
    });
}

void TDataSet::ApplyFilter() {
    // The view is emptied and switched off first, so if binding raises, the dataset is left
    // unfiltered instead of using stale row numbers.
    FView.clear();
    FFilterActive = false;
    if (!FFiltered || !FFilter || FState == TDataSetState::dsInactive) return;
    BindFilter(*FFilter);
    // Has to be set before the loop, since RowVisible accepts every row while it is false.
    // Scanning upwards leaves FView in ascending order, which Post relies on for its binary
    // search.
    FFilterActive = true;
    const int n = FStore.RowCount();
    for (int i = 0; i < n; ++i)
        if (RowVisible(i)) FView.push_back(i);
}

void TDataSet::SetFilter(const QString& text) {
    std::unique_ptr<TFilterExpression> expr;
    // Parsing comes before any member changes, so a syntax error keeps the old filter. Blank text
    // leaves expr null, which means no filter.
    if (!text.trimmed().isEmpty()) expr = std::make_unique<TFilterExpression>(text);
    if (Active() && FFiltered) {
        CheckBrowseMode();
        // Trial binding: an unknown field name raises here, while the old filter is still in
        // place.
        if (expr) BindFilter(*expr);
    }
    FFilterText = text;
    FFilter = std::move(expr);
    if (Active() && FFiltered) {
        ApplyFilter();
        NotifyDataSetChanged();
        First();
    }
}

void TDataSet::SetFiltered(bool v) {
    if (v == FFiltered) return;
    if (!Active()) {
        FFiltered = v;
        return;
    }
    CheckBrowseMode();
    FFiltered = v;
    try {
        ApplyFilter();
    } catch (...) {
        // If the filter cannot be applied, for instance because of an unknown field name, the
        // switch goes back and the previous view is rebuilt.
        FFiltered = !v;
        ApplyFilter();
        throw;
    }
    NotifyDataSetChanged();
    First();
}

void TDataSet::SetFilterOptions(TFilterOptions o) {
    if (o == FFilterOptions) return;
    FFilterOptions = o;
    if (Active() && FFiltered) {
        CheckBrowseMode();
        ApplyFilter();
        NotifyDataSetChanged();
        First();
    }
}

// ---- navigation ----

int TDataSet::RecNo() const {
    if (!Active() || FCur < 0) return 0;
    return FCur + 1;
}

// The scroll events fire even when the position stays the same; the signal to controls goes out
// only on a real move.
void TDataSet::MoveTo(int pos) {
    Fire(BeforeScroll);
    const bool moved = pos != FCur;
    FCur = pos;
    if (moved) NotifyScrolled();
    Fire(AfterScroll);
}

void TDataSet::SetRecNo(int recNo) {
    CheckActive();
    // Comes before the range check because posting may change the number of visible rows.
    CheckBrowseMode();
    if (recNo < 1 || recNo > RecordCount() || recNo == FCur + 1) return;
    MoveTo(recNo - 1);
    FBof = FEof = false;
}

void TDataSet::First() {
    CheckActive();
    CheckBrowseMode();
    const int n = RecordCount();
    MoveTo(n ? 0 : -1);
    FBof = true;
    FEof = n == 0;
}

void TDataSet::Last() {
    CheckActive();
    CheckBrowseMode();
    const int n = RecordCount();
    MoveTo(n - 1);
    FBof = n == 0;
    FEof = true;
}

int TDataSet::MoveBy(int distance) {
    CheckActive();
    CheckBrowseMode();
    const int n = RecordCount();
    if (n == 0) {
        FBof = FEof = true;
        return 0;
    }
    if ((distance > 0 && FEof) || (distance < 0 && FBof) || distance == 0) return 0;
    // Widened to 64 bits so that a large distance cannot overflow. With 10 rows and FCur 8, a
    // distance of 5 gives 13, clamped to 9, and the method returns 1.
    int target = int(std::clamp<int64_t>(int64_t(FCur) + distance, 0, n - 1));
    const int moved = target - FCur;
    FBof = distance < 0 && int64_t(FCur) + distance < 0;
    // Eof needs a step past the end, not just arrival at the last row: from 8 of 0..9, Next lands
    // on 9 with Eof false, and the following Next computes 10 > 9 and sets it. This lets a loop
    // until Eof process the last row.
    FEof = distance > 0 && int64_t(FCur) + distance > n - 1;
    MoveTo(target);
    return moved;
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

// ---- values ----

Variant TDataSet::CurrentValue(int col) const {
    CheckActive();
    // While editing or inserting, values come from the buffer, so uncommitted changes are visible;
    // a column beyond the buffer reads as null.
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        return size_t(col) < FBuffer.size() ? FBuffer[size_t(col)] : NullValue();
    if (FCur < 0) return NullValue();
    // FCur counts visible rows, so RowAt maps it to the storage row first.
    return FStore.Value(RowAt(FCur), col);
}


void TDataSet::SetCurrentValue(TField& field, const Variant& v) {
    CheckEditing();
    // A field not bound to a column has a negative number, which must not reach the size_t casts
    // below.
    if (field.FFieldNo < 0)
        DatabaseError(QStringLiteral("Campo '%1' no encontrado").arg(field.FieldName()), this);
    if (FBuffer.size() <= size_t(field.FFieldNo)) FBuffer.resize(size_t(field.FFieldNo) + 1, NullValue());
    FBuffer[size_t(field.FFieldNo)] = v;
    // Makes CheckBrowseMode post the record instead of cancelling it, even if the new value equals
    // the old one.
    FModified = true;
    if (!ControlsDisabled()) emit RecordChanged(&field);
}

} // namespace db
