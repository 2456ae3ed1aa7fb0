/*
 * Follows a query from the button to the statement the server receives, and checks the dialog
 * where its conditions are chosen. The fixture joins a dataset and a query button to an in-process
 * server that logs each request, and its handlers write down the order in which they are called.
 * Most fixture tests replace the dialog with an AskConditions function, so the conditions are
 * given directly and no window opens. The dialog tests work the other way round: they drive the
 * cell widgets of its table and turn the resulting conditions into SQL.
 */
#include "db/appserver.h"
#include "db/param.h"
#include "host/messagebox.h"
#include "host/sclientdataset.h"
#include "host/qbedialog.h"
#include "host/tvsdbqbe.h"
#include "rtl/settings.h"

#include "rtl/exceptions.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

namespace {

/// Answers every provider request with a two-row packet and keeps the statements it got.
class TPacketServer : public db::IAppServer {
public:
    // Builds the answer once from a dataset that lives only inside the constructor; the serialised
    // packet is what remains. Every request gets these same two rows, whatever its statement says,
    // so tests must look at Requests to learn what was asked.
    TPacketServer() {
        db::TClientDataSet src;
        src.FieldDefs().Add("COD_TERC", db::TFieldType::ftString, 15);
        src.FieldDefs().Add("NUM_HIJO", db::TFieldType::ftInteger);
        src.CreateDataSet();
        for (auto [cod, n] : {std::pair{"A1", 1}, std::pair{"B2", 2}}) {
            src.Append();
            src.FieldByName("COD_TERC")->SetAsString(cod);
            src.FieldByName("NUM_HIJO")->SetAsInteger(n);
            src.Post();
        }
        Packet = src.XMLData();
    }
    // Logs "provider|statement", the form the tests compare against. The company is noted only
    // when the request carries that parameter, so a request without it leaves the earlier value.
    QByteArray AS_GetRecords(const QString& Provider, const QString& Command,
                             const db::TParams& Params) override {
        Requests << Provider + "|" + Command;
        if (auto* p = Params.FindParam("PSMCOD_EMPR")) Company = p->AsInteger();
        return Packet;
    }
    QByteArray Packet;
    QStringList Requests;
    // Stays at -1 until a request brings the company parameter, so a missing parameter cannot pass
    // for a real company.
    int Company = -1;
};

// The member order matters: the dataset is given the server's address and the query the dataset's,
// and members are destroyed in reverse, so each outlives the one that points to it.
struct QbeFixture : testing::Test {
    TPacketServer server;
    SClientDataSet cds;
    TVSDBQbe qbe;
    QStringList events;
    // Two lines with one parameter. SetUp splits it at the line break, and the tests expect the
    // same break back in the text that is sent.
    const QString base = "SELECT COD_TERC, NUM_HIJO FROM GN_TERCE\n WHERE COD_EMPR = :PSMCOD_EMPR";

    void SetUp() override {
        cds.SetProviderName("DtsTerceros");
        cds.SetRemoteServer(&server);
        cds.SetSQL(base.split('\n'));
        qbe.SetDialect(*db::TSQLDialect::Find("SQLITE"));
        qbe.SetDataset(&cds);
        qbe.Inicializar(true);
        qbe.OnClick = [&](QObject*) { events << "click"; };
        // Gives the company its value at this point and not in SetUp, so the 7 reaching the server
        // proves that the handler ran before the dataset was opened.
        qbe.OnSetupParametros = [&] {
            events << "setup";
            cds.Params().ParamByName("PSMCOD_EMPR").SetAsInteger(7);
        };
    }
};

// Setting the statement again replaces the parameter list instead of adding to it. A name used
// twice makes one parameter: A = :PA, B = :PB, C = :PA gives two, PA and then PB.
TEST_F(QbeFixture, LinesRebuildParametersAndSetTheStatement) {
    ASSERT_EQ(cds.Params().Count(), 1);
    EXPECT_EQ(cds.Params()[0].Name(), "PSMCOD_EMPR");
    cds.SetSQL({"SELECT * FROM X WHERE A = :PA AND B = :PB AND C = :PA"});
    ASSERT_EQ(cds.Params().Count(), 2);
    EXPECT_EQ(cds.Params()[1].Name(), "PB");
    EXPECT_EQ(cds.Company(), 0);
    EXPECT_FALSE(cds.SAuditFields());
}

TEST_F(QbeFixture, NoConditionOpensTheBaseStatement) {
    // An empty list and no list are different answers. The empty one means the user accepted
    // without conditions, so the query runs; an empty optional means cancelled.
    qbe.AskConditions = [&](const auto&) {
        events << "ask";
        return std::optional<QList<host::TQbeCondition>>(QList<host::TQbeCondition>{});
    };
    EXPECT_TRUE(qbe.Execute());
    // Fixes the order: the click handler first, then the conditions, and the parameters last, just
    // before opening.
    EXPECT_EQ(events, QStringList({"click", "ask", "setup"}));
    EXPECT_EQ(server.Requests, QStringList({"DtsTerceros|" + base}));
    EXPECT_EQ(server.Company, 7);
    EXPECT_EQ(cds.RecordCount(), 2);
}

TEST_F(QbeFixture, ConditionsAreAppendedToTheBaseEachTime) {
    QList<host::TQbeCondition> conds = {{"COD_TERC", db::TFieldType::ftString, "=", "O'Hara"}};
    // Holds conds by reference, so assigning a new list below changes the answer to the next
    // Execute.
    qbe.AskConditions = [&](const auto&) { return std::optional(conds); };
    qbe.Execute();
    conds = {{"NUM_HIJO", db::TFieldType::ftInteger, ">", "1"}};
    qbe.Execute();
    ASSERT_EQ(server.Requests.size(), 2);
    // The quote inside the value is doubled, so O'Hara is sent as 'O''Hara' and the literal does
    // not end early.
    EXPECT_EQ(server.Requests[0], "DtsTerceros|" + base + "\n   AND COD_TERC = 'O''Hara'");
    // The COD_TERC condition of the first run is gone: each run starts from the base statement and
    // not from the one last opened.
    EXPECT_EQ(server.Requests[1], "DtsTerceros|" + base + "\n   AND NUM_HIJO > 1");
    EXPECT_EQ(cds.SQLText(), base + "\n   AND NUM_HIJO > 1");  // as last opened
    // A marker typed inside a value stays text: no parameter comes from it.
    conds = {{"COD_TERC", db::TFieldType::ftString, "=", "x' = :PX --"}};
    qbe.Execute();
    EXPECT_EQ(server.Requests.last(), "DtsTerceros|" + base + "\n   AND COD_TERC = 'x'' = :PX --'");
    // Still only PSMCOD_EMPR. The doubled quote keeps :PX inside the literal, where the search for
    // parameters passes over it.
    EXPECT_EQ(cds.Params().Count(), 1);
}

// Three ways to stop before the server is asked: a handler that throws, a value that cannot be
// written as SQL, and a cancelled dialog. The handler's exception does not escape Execute; it
// becomes a message and a false result.
TEST_F(QbeFixture, ErrorsAndCancelStopTheQuery) {
    host::TRecordMessages rec;
    qbe.OnClick = [](QObject*) { throw rtl::Exception("Por favor asigne una fecha de ingreso"); };
    qbe.AskConditions = [](const auto&) { return std::optional(QList<host::TQbeCondition>{}); };
    EXPECT_FALSE(qbe.Execute());
    qbe.OnClick = nullptr;
    qbe.AskConditions = [](const auto&) {
        return std::optional(QList<host::TQbeCondition>{{"NUM_HIJO", db::TFieldType::ftInteger, "=", "uno"}});
    };
    EXPECT_FALSE(qbe.Execute());
    qbe.AskConditions = [](const auto&) { return std::optional<QList<host::TQbeCondition>>(); };
    EXPECT_FALSE(qbe.Execute());
    EXPECT_TRUE(server.Requests.isEmpty());
    EXPECT_EQ(cds.SQLText(), base);
    // Two messages for three failed runs: cancelling is the user's own choice and is not reported.
    ASSERT_EQ(rec->Messages.size(), 2u);
    EXPECT_EQ(rec->Messages[0].Text, "Por favor asigne una fecha de ingreso");
    EXPECT_EQ(rec->Messages[1].Text, "'uno' no es un número entero válido");
}

TEST(TQbeDialog, AcceptsOnlyConditionsThatCanBeWritten) {
    rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    rtl::FormatSettings().DateSeparator = '/';
    db::TClientDataSet ds;
    ds.FieldDefs().Add("NUM_HIJO", db::TFieldType::ftInteger);
    ds.FieldDefs().Add("FEC_INGR", db::TFieldType::ftDate);
    ds.CreateDataSet();
    host::TRecordMessages rec;
    // The condition passed in becomes row 0 of the table. The tests rely on its columns: field in
    // 0, comparison in 1, value in 2.
    TQbeDialog dlg(nullptr, ds, {{"FEC_INGR", db::TFieldType::ftDate, ">=", "31/02/2017"}});
    auto* table = dlg.findChild<QTableWidget*>();
    ASSERT_TRUE(table);
    auto* value = static_cast<QLineEdit*>(table->cellWidget(0, 2));
    // The hint shows the date format in force, so it depends on the settings changed above.
    EXPECT_EQ(value->placeholderText(), "dd/mm/yyyy");
    dlg.accept();  // not a date: the dialog stays open with the text as typed
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(rec->Messages.size(), 1u);
    EXPECT_TRUE(rec->Messages[0].Text.startsWith("Condición 1: ")) << rec->Messages[0].Text.toStdString();
    EXPECT_EQ(value->text(), "31/02/2017");
    value->setText("28/02/2017");
    // IS NULL takes no value, so the value box of the new row is disabled and its empty text does
    // not block accept().
    dlg.AddRow({"NUM_HIJO", db::TFieldType::ftInteger, "IS NULL", ""});
    EXPECT_FALSE(static_cast<QLineEdit*>(table->cellWidget(1, 2))->isEnabled());
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QList<host::TQbeCondition> c = dlg.Conditions();
    ASSERT_EQ(c.size(), 2);
    // The date is typed in the user's format but written year first: 28/02/2017 becomes
    // '2017-02-28'.
    EXPECT_EQ(host::QbeConditionSql(c[0], *db::TSQLDialect::Find("SQLITE")), "FEC_INGR >= '2017-02-28'");
    EXPECT_EQ(host::QbeConditionSql(c[1], *db::TSQLDialect::Find("SQLITE")), "NUM_HIJO IS NULL");
    rtl::FormatSettings() = saved;
}

TEST(TQbeDialog, ComparisonsInSpanishWriteTheSameSql) {
    db::TClientDataSet ds;
    ds.FieldDefs().Add("NOM_TERC", db::TFieldType::ftString, 40);
    ds.CreateDataSet();
    const auto& sqlite = *db::TSQLDialect::Find("SQLITE");
    // As the user chooses them: the comparison's name, the value typed, the SQL sent.
    const struct {
        const char* Nombre;
        const char* Valor;
        const char* Sql;
    } casos[] = {
        {"igual a", "ANA", "NOM_TERC = 'ANA'"},       {"distinto de", "ANA", "NOM_TERC <> 'ANA'"},
        {"contiene", "AN", "NOM_TERC LIKE '%AN%'"},   {"empieza con", "AN", "NOM_TERC LIKE 'AN%'"},
        {"termina con", "NA", "NOM_TERC LIKE '%NA'"}, {"se parece a (% y _)", "A_A", "NOM_TERC LIKE 'A_A'"},
        {"está vacío", "", "NOM_TERC IS NULL"},       {"no está vacío", "", "NOM_TERC IS NOT NULL"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Nombre);
        TQbeDialog dlg(nullptr, ds, {});
        // An empty condition adds a row to fill in; its field is left as the dialog starts it, and
        // NOM_TERC is the only one in the dataset.
        dlg.AddRow({});
        auto* table = dlg.findChild<QTableWidget*>();
        auto* op = static_cast<QComboBox*>(table->cellWidget(0, 1));
        // The SQL operators themselves must not be offered; the list holds only their Spanish
        // names.
        EXPECT_FALSE(op->findText("LIKE") >= 0 || op->findText("IS NULL") >= 0);
        op->setCurrentIndex(op->findText(c.Nombre));
        // findText gives -1 for a name that is not in the list, which leaves the combo with no
        // choice; this check catches it before the conditions are read.
        ASSERT_GE(op->currentIndex(), 0);
        static_cast<QLineEdit*>(table->cellWidget(0, 2))->setText(c.Valor);
        const QList<host::TQbeCondition> conds = dlg.Conditions();
        ASSERT_EQ(conds.size(), 1);
        EXPECT_EQ(host::QbeConditionSql(conds[0], sqlite), c.Sql);
        // Opened again on its conditions, the dialog shows them as they were chosen.
        TQbeDialog otra(nullptr, ds, conds);
        auto* t2 = otra.findChild<QTableWidget*>();
        // Four of the names end up as LIKE, so the dialog has to tell them apart again: the
        // condition sent as 'AN%' must come back as "empieza con" with the value AN, without the
        // wildcard.
        EXPECT_EQ(static_cast<QComboBox*>(t2->cellWidget(0, 1))->currentText(), c.Nombre);
        if (std::string(c.Valor).size()) EXPECT_EQ(static_cast<QLineEdit*>(t2->cellWidget(0, 2))->text(), c.Valor);
    }
}

TEST(TQbeDialog, QuitarRemovesTheRowBeingEditedOrTheLast) {
    db::TClientDataSet ds;
    ds.FieldDefs().Add("NOM_TERC", db::TFieldType::ftString, 40);
    ds.CreateDataSet();
    TQbeDialog dlg(nullptr, ds, {});
    for (const char* v : {"A", "B", "C"})
        dlg.AddRow({"NOM_TERC", db::TFieldType::ftString, "=", v});
    dlg.show();
    auto* table = dlg.findChild<QTableWidget*>();
    QPushButton* quitar = nullptr;
    // The button is found by its visible text, with the accelerator mark removed, so a changed
    // caption stops the test at the ASSERT below.
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text().remove('&') == "Quitar condición") quitar = b;
    ASSERT_TRUE(quitar);
    // Reads the conditions from the dialog again at each call, so it reflects the rows left after
    // each removal.
    auto valores = [&] {
        QStringList r;
        for (const host::TQbeCondition& c : dlg.Conditions())
            r << c.Value;
        return r;
    };
    // No row chosen: the last one goes.
    quitar->click();
    EXPECT_EQ(valores(), QStringList({"A", "B"}));
    // The value box of the first row has the focus: that row goes.
    QWidget* caja = table->cellWidget(0, 2);
    dlg.activateWindow();
    caja->setFocus();
    // Lets the focus change be delivered, which is what makes row 0 the table's current row.
    // Without it the next click could still find no row chosen and remove the last one.
    QCoreApplication::processEvents();
    EXPECT_EQ(table->currentRow(), 0);
    quitar->click();
    // Row 0 held A, so B remains. Had the last row been removed, A would be left instead.
    EXPECT_EQ(valores(), QStringList({"B"}));
}

}  // namespace
