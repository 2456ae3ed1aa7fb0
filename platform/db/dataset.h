#pragma once
// The dataset: fields over rows held in memory, a current row, browse/edit/insert states,
// filters and Locate. Subclasses supply the rows through InternalOpen and write posted rows
// through InternalPost / InternalDelete; storage, navigation, editing and filtering are shared.
//
// Events are std::function members called with the dataset (unset members are skipped).
// Data-aware controls follow the dataset through its Qt signals (or a TDataSource).
#include "db/component.h"
#include "db/field.h"
#include "db/recordstore.h"
#include "rtl/variant.h"

#include <functional>
#include <memory>
#include <vector>

namespace db {

class TFilterExpression;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsOpening };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet*)>;

class TDataSet : public TComponent {
    Q_OBJECT
public:
    explicit TDataSet(QObject* owner = nullptr, const QString& name = QString());
    ~TDataSet() override;

    // State.
    bool Active() const { return FState != TDataSetState::dsInactive; }
    void SetActive(bool v) { v ? Open() : Close(); }
    void Open();
    void Close();
    TDataSetState State() const { return FState; }
    /// Closes and reopens, staying on the same record number when it still exists.
    virtual void Refresh();

    // Navigation over the visible (filtered) rows.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    /// 1-based position of the current row among the visible rows; 0 when there is none.
    int RecNo() const;
    void SetRecNo(int recNo);
    int RecordCount() const {
        if (FState == TDataSetState::dsInactive) return 0;
        return FFilterActive ? int(FView.size()) : FStore.RowCount();
    }
    bool IsEmpty() const { return RecordCount() == 0; }

    // Editing.
    void Append();
    void Insert();
    void Edit();
    /// Checks required fields ("El campo '%s' debe tener un valor"), writes the row.
    void Post();
    void Cancel();
    void Delete();
    /// Leaves edit or insert state: posts a modified record, cancels an unmodified one.
    void CheckBrowseMode();
    bool Modified() const { return FModified; }

    // Fields.
    TFields& Fields() { return FFields; }
    const TFields& Fields() const { return FFields; }
    int FieldCount() const { return FFields.Count(); }
    TField* FindField(const QString& name) const { return FFields.FindField(name); }
    /// "%dataset%: Campo '%s' no encontrado" when absent.
    TField* FieldByName(const QString& name) const { return FFields.FieldByName(name); }
    TFieldDefs& FieldDefs() { return FFieldDefs; }
    const TFieldDefs& FieldDefs() const { return FFieldDefs; }
    /// Declares a persistent field (only while inactive). Its column is bound by name when
    /// the dataset opens; a dataset with persistent fields shows only those.
    TField& AddField(const QString& name, TFieldType type, int size = 0);
    /// Removes every persistent field (only while inactive).
    void ClearFields();
    /// Declares the persistent fields of Source here, with their labels and flags, in place of
    /// this dataset's own (only while inactive).
    void AssignFields(const TDataSet& Source);
    bool HasPersistentFields() const;

    /// Finds the first visible row whose key fields ("a;b") equal the values (one value, or
    /// a variant array with one element per key field) and makes it current. Exact unless
    /// the options say otherwise; the current row moves only when a row is found.
    bool Locate(const QString& keyFields, const rtl::Variant& keyValues,
                TLocateOptions options = 0);
    /// The result fields' values ("a;b": an array) of the first row found, null otherwise;
    /// the current row does not move.
    rtl::Variant Lookup(const QString& keyFields, const rtl::Variant& keyValues,
                        const QString& resultFields);

    // Filters: comparisons (= <> < > <= >=), AND, OR, NOT, parentheses, numbers, 'texts',
    // IS [NOT] NULL, field names (also [in brackets]). A text ending in * compares as a
    // prefix unless foNoPartialCompare.
    const QString& Filter() const { return FFilterText; }
    /// Syntax errors raise EDatabaseError and keep the previous filter.
    void SetFilter(const QString& text);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool v);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    void SetFilterOptions(TFilterOptions o);

    /// While disabled (counted), no change signals are sent; enabling sends one reset.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    /// Read access to any visible row without moving: value of field column col (FieldNo)
    /// in the row at 0-based visible position pos. The row being edited shows its buffer.
    rtl::Variant ValueAt(int pos, int col) const {
        if (pos < 0 || pos >= RecordCount() || col < 0) return NullVariant();
        if (FState == TDataSetState::dsEdit && pos == FCur)
            return size_t(col) < FBuffer.size() ? FBuffer[size_t(col)] : NullVariant();
        return FStore.Value(RowAt(pos), col);
    }
    /// The stored rows, for reads that need no variant (grids, scans): the storage row of
    /// visible position pos is StorageRow(pos); the row being edited is not among them.
    const TRecordStore& StoredRows() const { return FStore; }
    int StorageRow(int pos) const { return RowAt(pos); }
    /// Whether the row at visible position pos is the one being edited (its values are
    /// in the edit buffer, not yet in the store).
    bool IsEditedRow(int pos) const { return FState == TDataSetState::dsEdit && pos == FCur; }
    /// A shared null value.
    static const rtl::Variant& NullVariant();

    // Events.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord;

signals:
    /// Open, close, state changes.
    void StateChanged();
    /// Rows changed as a whole (open, close, filter, insert, delete, refresh): reread all.
    void DataSetChanged();
    /// The current row moved.
    void DataSetScrolled();
    /// A value of the current record changed (field is nullptr for the whole record).
    void RecordChanged(db::TField* field);

protected:
    /// Fills FieldDefs() and Store() (one column per definition, see TRecordStore::Reset) for
    /// an opening dataset. Called with both cleared unless KeepsDefsOnOpen() says otherwise.
    /// Each row holds one value per definition, of the kind ConvertToFieldType gives for its
    /// type (or null): reads, Locate and filters compare raw values of that kind first.
    /// Persistent fields of another type than their column are converted when the dataset
    /// binds them.
    virtual void InternalOpen() = 0;
    /// Drops an open still under way elsewhere (Open and Close of a closed dataset call it).
    virtual void AbandonOpen() {}
    /// Open up to its BeforeOpen, and after it: the rows, the fields, browse state, AfterOpen, AfterScroll.
    void StartOpen();
    void CompleteOpen();
    virtual void InternalClose() {}
    /// Writes a posted row to where the rows came from; oldRecord is nullptr for inserts. An
    /// exception leaves the dataset in its edit state with its buffer.
    virtual void InternalPost(const TRecord* oldRecord, const TRecord& newRecord);
    virtual void InternalDelete(const TRecord& record);
    /// True when the subclass's field definitions are set beforehand (CreateDataSet).
    virtual bool KeepsDefsOnOpen() const { return false; }
    /// Whether a column of type actual can back a persistent field of type declared.
    virtual bool FieldTypeFits(TFieldType declared, TFieldType actual) const;
    /// Raises the layout error when persistent fields do not fit defs (nothing is changed).
    void CheckFieldLayout(const TFieldDefs& defs) const;
    /// Converts the columns of rows laid out by defs to the kinds of the persistent fields
    /// bound to them (a value a field cannot hold raises; rows may then be half converted).
    void ConformToFields(const TFieldDefs& defs, TRecords& rows) const;
    void ConformToFields(const TFieldDefs& defs, TRecordStore& rows) const;

    /// Replaces the rows of the open dataset (same layout), reapplies the filter and moves
    /// to the first row.
    void SetRecords(TRecords rows);
    TRecordStore& Store() { return FStore; }
    /// Sends the signals of a change of the rows, unless controls are disabled.
    void NotifyDataSetChanged();

private:
    friend class TField;
    rtl::Variant CurrentValue(int col) const;
    void SetCurrentValue(TField& field, const rtl::Variant& v);
    void BindFields();
    /// Gives an opened dataset's empty store one column per definition.
    void FitStore();
    void ApplyFilter();
    /// Binds the expression's field names to this dataset's columns (unknown names raise).
    void BindFilter(TFilterExpression& expr) const;
    bool RowVisible(int row) const;
    int RowAt(int pos) const { return FFilterActive ? FView[size_t(pos)] : pos; }
    void CheckActive() const;
    void CheckEditing() const;
    void SetState(TDataSetState s);
    void MoveTo(int pos);
    void NotifyScrolled();
    void Fire(const TDataSetNotifyEvent& e) { if (e) e(this); }
    void CloseCursor();
    void BeginInsert(bool atEnd);
    int FindRow(const QString& keyFields, const rtl::Variant& keyValues,
                TLocateOptions options) const;

    TDataSetState FState = TDataSetState::dsInactive;
    TFieldDefs FFieldDefs;
    TFields FFields;
    TRecordStore FStore;
    std::vector<int> FView;  // storage rows visible under the filter
    bool FFilterActive = false;  // FView is in use
    int FCur = -1;  // visible position of the current row
    bool FBof = true, FEof = true;
    TRecord FBuffer;  // the row being edited or inserted
    int FInsertRow = -1;  // storage row an insert goes before
    bool FModified = false;
    QString FFilterText;
    bool FFiltered = false;
    TFilterOptions FFilterOptions = 0;
    std::unique_ptr<TFilterExpression> FFilter;
    int FDisableCount = 0;
    bool FPendingChange = false;
};

} // namespace db
