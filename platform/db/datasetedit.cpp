// Dataset editing: edit, insert and append, post, cancel and delete.
#include "dataset.h"

#include "dberrors.h"
#include "filter.h"

namespace db {

using rtl::Variant;

// By default nothing is written elsewhere, so posted and deleted rows change only the store in
// memory.
void TDataSet::InternalPost(const TRecord*, const TRecord&) {}
void TDataSet::InternalDelete(const TRecord&) {}

// Navigation, filter changes and Refresh call this first, so moving away from a changed record
// posts it. If Post raises, the caller stops and the edit stays open.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
        if (FModified) Post();
        else Cancel();
    }
}

void TDataSet::Edit() {
    CheckActive();
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) return;
    // With no row to edit, an insert starts instead.
    if (IsEmpty()) return Insert();
    Fire(BeforeEdit);
    // Edits work on a copy; the store keeps the old row until Post, so Cancel only has to drop the
    // buffer.
    FBuffer = FStore.Row(RowAt(FCur));
    FBuffer.resize(size_t(FFieldDefs.Count()), Variant::Null());
    FModified = false;
    SetState(TDataSetState::dsEdit);
    if (!ControlsDisabled()) emit RecordChanged(nullptr);
    Fire(AfterEdit);
}

void TDataSet::BeginInsert(bool atEnd) {
    CheckActive();
    CheckBrowseMode();
    Fire(BeforeInsert);
    // Worked out after CheckBrowseMode, which may post and shift rows. Insert goes before the
    // current row, Append or an empty view after the last stored row.
    FInsertRow = atEnd || FCur < 0 ? FStore.RowCount() : RowAt(FCur);
    FBuffer.assign(size_t(FFieldDefs.Count()), Variant::Null());
    FModified = false;
    SetState(TDataSetState::dsInsert);
    // Fires once the state is dsInsert and the buffer exists, because setting field values
    // requires both.
    Fire(OnNewRecord);
    if (!ControlsDisabled()) emit RecordChanged(nullptr);
    Fire(AfterInsert);
}

void TDataSet::Insert() { BeginInsert(false); }
void TDataSet::Append() { BeginInsert(true); }

void TDataSet::Post() {
    CheckActive();
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
    Fire(BeforePost);
    // Checked after BeforePost, so that handler can still fill in missing values. Read-only fields
    // are exempt.
    for (const auto& f : FFields)
        if (f->Required() && !f->ReadOnly() && f->IsNull())
            throw rtl::EDatabaseError(
                QStringLiteral("El campo '%1' debe tener un valor").arg(f->DisplayLabel()));
    const bool inserting = FState == TDataSetState::dsInsert;
    if (inserting) {
        InternalPost(nullptr, FBuffer);
    } else {
        const TRecord old = FStore.Row(RowAt(FCur));
        // Runs before the store or the state changes, so an exception here leaves the buffer and
        // edit state intact for another try.
        InternalPost(&old, FBuffer);
    }
    if (inserting) {
        const int row = FInsertRow;
        FStore.InsertRow(row, FBuffer);
        if (FFilterActive) {
            // Stored rows from the insert point on have moved down by one, so their entries
            // follow: inserting at 2 turns {0, 2, 5} into {0, 3, 6}, and the search below then
            // finds index 1 for the new row.
            for (int& r : FView)
                if (r >= row) ++r;
            auto at = std::lower_bound(FView.begin(), FView.end(), row);
            if (RowVisible(row)) FCur = int(FView.insert(at, row) - FView.begin());
            else FCur = std::min(int(at - FView.begin()), int(FView.size()) - 1);
        } else {
            FCur = row;
        }
    } else {
        const int row = RowAt(FCur);
        FStore.SetRow(row, FBuffer);
        // The edited row may no longer match the filter. With FView {1, 4, 6} and FCur 2, removing
        // it leaves {1, 4} and FCur becomes 1; if nothing is left, FCur is -1.
        if (FFilterActive && !RowVisible(row)) {
            FView.erase(FView.begin() + FCur);
            FCur = std::min(FCur, int(FView.size()) - 1);
        }
    }
    FBuffer.clear();
    FModified = false;
    FBof = FEof = RecordCount() == 0;
    SetState(TDataSetState::dsBrowse);
    NotifyDataSetChanged();
    Fire(AfterPost);
}

void TDataSet::Cancel() {
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
    Fire(BeforeCancel);
    // FCur was not touched by Edit or BeginInsert, so the row current before them is current
    // again.
    FBuffer.clear();
    FModified = false;
    SetState(TDataSetState::dsBrowse);
    if (!ControlsDisabled()) emit RecordChanged(nullptr);
    Fire(AfterCancel);
}

void TDataSet::Delete() {
    CheckActive();
    // A row being inserted is not stored yet, so deleting it just cancels the insert.
    if (FState == TDataSetState::dsInsert) return Cancel();
    if (IsEmpty())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos vacío"), this);
    Cancel();
    Fire(BeforeDelete);
    const int row = RowAt(FCur);
    // Called before the row leaves the store, so if it raises, the rows and the view are
    // unchanged.
    InternalDelete(FStore.Row(row));
    FStore.EraseRow(row);
    if (FFilterActive) {
        FView.erase(FView.begin() + FCur);
        // Storage rows after the deleted one moved up: with FView {1, 4, 6} and FCur 1, deleting
        // row 4 gives {1, 6}, then {1, 5}.
        for (int& r : FView)
            if (r > row) --r;
    }
    const int n = RecordCount();
    // The following row takes over the position; after deleting the last one the cursor steps
    // back, to -1 when none remain.
    FCur = std::min(FCur, n - 1);
    FBof = FEof = n == 0;
    NotifyDataSetChanged();
    Fire(AfterDelete);
    Fire(AfterScroll);
}

} // namespace db
