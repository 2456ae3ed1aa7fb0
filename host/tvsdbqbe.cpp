/*
 * Turns a click into a filtered open of the dataset. Execute asks for conditions, appends them to
 * the remembered base statement, writes the result to the dataset and hands over to Abrir. Client
 * datasets open in the background and report through the hooks; others open before the click
 * returns.
 */
#include "host/tvsdbqbe.h"

#include "host/application.h"
#include "host/qbedialog.h"
#include "host/sclientdataset.h"

#include <QStyle>

TVSDBQbe::TVSDBQbe(QWidget* Parent) : QPushButton(Parent), FDialect(&host::QbeDefaultDialect()) {
    setText(QStringLiteral("&Consultar"));
    setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    connect(this, &QPushButton::clicked, this, [this] { Execute(); });
}

void TVSDBQbe::SetDataset(db::TDataSet* ADataset) {
    // Setting the same dataset again keeps the base and the conditions; another one drops both,
    // since they belong to the old statement.
    if (FDataset == ADataset) return;
    FDataset = ADataset;
    FBase.clear();
    FConditions.clear();
}

QString TVSDBQbe::CurrentStatement() const {
    if (auto* s = qobject_cast<SClientDataSet*>(FDataset.data())) return s->SQLText();
    if (auto* c = qobject_cast<db::TClientDataSet*>(FDataset.data())) return c->CommandText();
    return QString();
}

void TVSDBQbe::SetStatement(const QString& S) {
    if (auto* s = qobject_cast<SClientDataSet*>(FDataset.data())) s->SetSQLText(S);
    else if (auto* c = qobject_cast<db::TClientDataSet*>(FDataset.data())) c->SetCommandText(S);
}

void TVSDBQbe::Inicializar(bool pBoBase) {
    FConditions.clear();
    // Taken after a query has run, the current statement already carries its conditions, and they
    // become part of the base.
    if (pBoBase) FBase = CurrentStatement();
}

bool TVSDBQbe::Execute() {
    bool opened = false;
    host::Application()->HandleEvent([&] {
        if (OnClick) OnClick(this);
        // Tested after OnClick, so the handler may still set the dataset.
        if (!FDataset) return;
        // The base is read only while it is empty. Later clicks start from it again, so new
        // conditions replace the earlier ones and do not pile up.
        if (FBase.isEmpty()) FBase = CurrentStatement();
        std::optional<QList<host::TQbeCondition>> asked =
            AskConditions ? AskConditions(FConditions) : TQbeDialog::Ask(this, *FDataset, FConditions, *FDialect);
        if (!asked) return;
        // Written first, so a bad value stops the query before anything changes.
        const QString statement = host::QbeStatement(FBase, *asked, *FDialect);
        FConditions = *asked;
        SetStatement(statement);
        if (OnSetupParametros) OnSetupParametros();
        FDataset->Close();
        Abrir();
        opened = true;
    });
    return opened;
}

TVSDBQbe::~TVSDBQbe() {
    // The hooks of an open under way reach this button: it stops with it.
    if (auto* c = qobject_cast<db::TClientDataSet*>(FDataset.data())) c->CancelOpen();
}

bool TVSDBQbe::Abriendo() const {
    const auto* c = qobject_cast<const db::TClientDataSet*>(FDataset.data());
    return c && c->Opening();
}

void TVSDBQbe::Cancelar() {
    // A dataset that has finished opening is left open.
    if (Abriendo()) FDataset->Close();
}

void TVSDBQbe::Abrir() {
    auto* c = qobject_cast<db::TClientDataSet*>(FDataset.data());
    if (!c) return FDataset->Open();
    db::TClientDataSet::TBackgroundOpen e;
    e.FirstRowCount = FilasPrimeraVista;
    e.FirstRows = [this](const db::TFieldDefs& Defs, db::TRecordStore& Rows) {
        if (OnPrimerasFilas) OnPrimerasFilas(Defs, Rows);
    };
    e.Ending = [this] {
        if (OnTerminando) OnTerminando();
    };
    // An end before OpenInBackground returns is an open on this thread: its error is the
    // click's; a later one is reported as a click's error is.
    auto background = std::make_shared<bool>(false);
    // The flag is shared because this callback can run after Abrir has returned, when a plain
    // local would be gone.
    e.Done = [this, background](db::TClientDataSet::TOpenEnd End, std::exception_ptr Error) {
        if (End == db::TClientDataSet::TOpenEnd::Failed) {
            if (!*background) std::rethrow_exception(Error);
            host::Application()->HandleEvent([&] { std::rethrow_exception(Error); });
        }
        if (*background && OnAbierto) OnAbierto(End == db::TClientDataSet::TOpenEnd::Opened);
    };
    c->OpenInBackground(std::move(e));
    // The open has already ended, so neither OnAbriendo nor OnAbierto is fired.
    if (!c->Opening()) return;
    *background = true;
    if (OnAbriendo) OnAbriendo();
}
