/*
 * Exercises the dataset's row cursor, edit buffer, event handlers, Qt signals and field binding
 * against small tables built inside each test. Most tests take an already open dataset from the
 * People helper, whose rows carry an ID, a name and a number. The last two build a TClientDataSet
 * by hand, because they need fields declared before the open. The flow in the editing tests is
 * Edit, Insert or Append, then field setters, then Post or Cancel. Error texts are compared word
 * for word, so a change of wording breaks them.
 */
#include "dbfixture.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

using namespace db;
using dbtest::People;
using rtl::Variant;

namespace {
// Reads the ID of whichever row is current, as text, so that visited rows can be gathered in a
// QStringList and compared in one go.
QString Id(TDataSet& ds) { return ds.FieldByName(QStringLiteral("ID"))->AsString(); }
} // namespace

TEST(DataSet, NavigationSetsBofEofAndRecNo) {
    auto ds = People({{1, "a", 0}, {2, "b", 0}, {3, "c", 0}});
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 1);
    QStringList seen;
    // Eof turns true only when Next fails to move beyond the last row, so the body runs for row 3
    // too and that row is still current afterwards.
    while (!ds->Eof()) {
        seen << Id(*ds);
        ds->Next();
    }
    EXPECT_EQ(seen, QStringList({"1", "2", "3"}));
    EXPECT_EQ(ds->RecNo(), 3);  // Next past the end stays on the last row
    ds->Prior();
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_FALSE(ds->Eof());
    ds->Last();
    // Last raises Eof at once, unlike arriving on the last row through Next, which needs one more
    // call.
    EXPECT_TRUE(ds->Eof());
    // MoveBy returns the signed distance really covered: from row 3 a request for -10 stops at row
    // 1, giving -2, and Bof is set.
    EXPECT_EQ(ds->MoveBy(-10), -2);
    EXPECT_TRUE(ds->Bof());
    ds->SetRecNo(2);
    EXPECT_EQ(Id(*ds), QStringLiteral("2"));
    EXPECT_EQ(ds->RecordCount(), 3);
}

TEST(DataSet, EmptyAndClosedDataSets) {
    auto ds = People({});
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Bof() && ds->Eof());
    // Record numbers start at 1, which leaves 0 to mean that there is no current row.
    EXPECT_EQ(ds->RecNo(), 0);
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("ID"))->IsNull());
    try {
        ds->Delete();
        // FAIL returns from the test function, so a Delete that does not throw ends the test here.
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Cds: No se puede realizar esta operación en un conjunto de datos vacío"));
    }
    ds->Close();
    EXPECT_FALSE(ds->Active());
    // A closed dataset still answers RecordCount with 0, while moving the cursor throws.
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_THROW(ds->Next(), rtl::EDatabaseError);
    EXPECT_EQ(ds->FieldCount(), 0);  // fields made from metadata go with the close
}

TEST(DataSet, InsertAppendEditCancelDelete) {
    auto ds = People({{1, "a", 0}, {3, "c", 0}});
    // Moves to the row with ID 3, so the insert lands between the two rows and the new record
    // becomes number 2.
    ds->Next();
    ds->Insert();  // before the current row
    EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(2);
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 2);
    ds->Append();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(4);
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 4);

    ds->First();
    ds->Edit();
    ds->FieldByName(QStringLiteral("NOMBRE"))->SetAsString(QStringLiteral("cambiado"));
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NOMBRE"))->AsString(), QStringLiteral("a"));
    ds->Edit();
    ds->FieldByName(QStringLiteral("NOMBRE"))->SetAsString(QStringLiteral("A"));
    ds->Next();  // moving posts the modified record
    // The implicit post was followed by the move to row 2, so the cursor has to come back before
    // the name is read.
    ds->First();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NOMBRE"))->AsString(), QStringLiteral("A"));

    ds->SetRecNo(4);
    ds->Delete();
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(Id(*ds), QStringLiteral("3"));  // the row before a deleted last row
    QStringList ids;
    for (ds->First(); !ds->Eof(); ds->Next()) ids << Id(*ds);
    EXPECT_EQ(ids, QStringList({"1", "2", "3"}));
}

TEST(DataSet, PostChecksRequiredFieldsAndKeepsTheEdit) {
    auto ds = People({});
    // The error message quotes the display label, not the field name, which is why the label
    // differs from it in case.
    ds->FieldByName(QStringLiteral("NOMBRE"))->SetRequired(true).SetDisplayLabel(QStringLiteral("Nombre"));
    ds->Append();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(1);
    try {
        ds->Post();
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("El campo 'Nombre' debe tener un valor"));
    }
    // A refused Post leaves the insert state and the values typed so far, so supplying the missing
    // name and posting again is enough.
    EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
    ds->FieldByName(QStringLiteral("NOMBRE"))->SetAsString(QStringLiteral("x"));
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 1);
}

TEST(DataSet, EventsRunInOrder) {
    auto ds = People({{1, "a", 0}});
    QStringList log;
    // Builds one handler per event name; the handler ignores the dataset it is given and appends
    // the name to the shared log.
    auto note = [&log](const char* what) { return [&log, what](TDataSet*) { log << what; }; };
    ds->BeforeOpen = note("BeforeOpen");
    ds->AfterOpen = note("AfterOpen");
    ds->BeforePost = note("BeforePost");
    ds->AfterPost = note("AfterPost");
    ds->AfterScroll = note("AfterScroll");
    ds->BeforeClose = note("BeforeClose");
    ds->Edit();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(9);
    ds->Post();
    ds->Close();
    // The open handlers were attached after the dataset was opened, and editing and posting in
    // place does not scroll, so those three names are absent.
    EXPECT_EQ(log, QStringList({"BeforePost", "AfterPost", "BeforeClose"}));
}

TEST(DataSet, ChangeSignalsAndDisabledControls) {
    auto ds = People({{1, "a", 0}, {2, "b", 0}});
    int changed = 0, scrolled = 0, record = 0;
    QObject::connect(ds.get(), &TDataSet::DataSetChanged, [&] { ++changed; });
    QObject::connect(ds.get(), &TDataSet::DataSetScrolled, [&] { ++scrolled; });
    QObject::connect(ds.get(), &TDataSet::RecordChanged, [&] { ++record; });
    ds->Next();
    EXPECT_EQ(scrolled, 1);
    ds->Edit();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(5);
    // Only a lower bound is checked, so the test does not depend on how many times the signal
    // fires during an edit.
    EXPECT_GE(record, 1);
    ds->Post();
    EXPECT_EQ(changed, 1);

    changed = scrolled = 0;
    ds->DisableControls();
    for (ds->First(); !ds->Eof(); ds->Next()) {}
    EXPECT_EQ(scrolled, 0);
    // Moves made while controls are disabled emit no scroll signal; enabling them again sends a
    // single DataSetChanged in their place.
    ds->EnableControls();
    EXPECT_EQ(changed, 1);
}

TEST(DataSet, PersistentFieldsBindByNameAndSurviveClose) {
    auto src = People({{1, "a", 2.5}});
    // A second dataset over the same layout declares two of the four columns.
    TClientDataSet ds(nullptr, QStringLiteral("CdsP"));
    // Declaration order fixes the field index: VALOR comes first here although ID leads the
    // declared layout elsewhere, and the returned reference is the very object the dataset keeps.
    TField& valor = ds.AddField(QStringLiteral("VALOR"), TFieldType::ftCurrency);
    ds.AddField(QStringLiteral("ID"), TFieldType::ftSmallint).SetDisplayLabel(QStringLiteral("Código"));
    ds.FieldDefs() = src->FieldDefs();
    ds.CreateDataSet();
    EXPECT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.Fields()[0], &valor);
    ds.Append();
    ds.FieldByName(QStringLiteral("ID"))->SetAsInteger(3);
    valor.SetAsFloat(1.5);
    ds.Post();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->Value().VarType(), rtl::varSmallint);
    // NOMBRE is in the layout, but declaring some fields by hand means that no others are created
    // for the remaining columns.
    EXPECT_THROW(ds.FieldByName(QStringLiteral("NOMBRE")), rtl::EDatabaseError);
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 2);
    EXPECT_THROW(ds.AddField(QStringLiteral("ID"), TFieldType::ftInteger), rtl::EDatabaseError);
}

TEST(DataSet, PersistentFieldMissingOrOfAnotherTypeFailsTheOpen) {
    struct Case {
        TFieldType type;
        const char* name;
        const char* message;
    } cases[] = {
        {TFieldType::ftString, "OTRO", "CdsP: Campo 'OTRO' no encontrado"},
        {TFieldType::ftDate, "NOMBRE",
         "CdsP: No coinciden los tipos del campo 'NOMBRE'; se esperaba: Date, real: String"},
    };
    for (const Case& c : cases) {
        TClientDataSet ds(nullptr, QStringLiteral("CdsP"));
        ds.AddField(QString::fromLatin1(c.name), c.type);
        // The layout holds a single string column, so OTRO finds no match by name, while NOMBRE
        // matches by name and then clashes on its type.
        ds.FieldDefs().Add(QStringLiteral("NOMBRE"), TFieldType::ftString, 10);
        try {
            ds.CreateDataSet();
            FAIL();
        } catch (const rtl::EDatabaseError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
        EXPECT_FALSE(ds.Active());
    }
}
