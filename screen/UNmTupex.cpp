#include "screen/UNmTupex.h"

#include "host/anchors.h"
#include "host/application.h"
#include "host/sclientdataset.h"
#include "host/sdcomconnection.h"
#include "host/tvsdbqbe.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "rtl/convert.h"
#include "rtl/exceptions.h"
#include "screen/DNmTupex.h"
#include "screen/autoajuste.h"
#include "screen/bloqueo.h"
#include "screen/prevalidacion.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPalette>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>

rtl::TDateTime gDtFecha;
rtl::TDateTime gDtHorInic;
int32_t gInConsecutivo = 0;
TFrmNmTupex* FrmNmTupex = nullptr;

namespace {

// Radio index of the movements, and the highest one: 0 to 2 share CdsTerceros, so range tests here
// compare against it.
constexpr int kMovContable = 3;

// Turns a list such as "akLeft, akTop" into the set of both flags. Spaces are trimmed, unknown
// names are ignored and an empty text gives no anchors.
host::TAnchors AnchorsOf(const QString& Text) {
    host::TAnchors a;
    for (const QString& k : Text.split(u',', Qt::SkipEmptyParts)) {
        const QString t = k.trimmed();
        if (t == u"akLeft") a |= host::akLeft;
        else if (t == u"akTop") a |= host::akTop;
        else if (t == u"akRight") a |= host::akRight;
        else if (t == u"akBottom") a |= host::akBottom;
    }
    return a;
}

// The box's colour while it takes input; disabled (also during a run) it is always grey.
void Colorear(QWidget* W, const QColor& C) {
    QPalette p = W->palette();
    for (auto g : {QPalette::Active, QPalette::Inactive}) p.setColor(g, QPalette::Base, C);
    p.setColor(QPalette::Disabled, QPalette::Base, clInactiveBorder);
    W->setPalette(p);
}

} // namespace

// Disenar comes first because it creates the widgets used by the rest, and the timer has to exist
// before EnlazarEventos connects to it.
TFrmNmTupex::TFrmNmTupex() {
    setObjectName(QStringLiteral("FrmNmTupex"));
    setWindowTitle(QStringLiteral("FrmNmTupex"));
    SetTitulo(QStringLiteral("Interfaz Nómina - Siesa"));
    FrmNmTupex = this;
    Disenar();
    FPrevalidacion = new TPrevalidacionVista(dbGrdDatos, LblStatus, this);
    FTmrConsecutivo = new QTimer(this);
    // Starting a running timer restarts it, so digits typed less than 400 ms apart lead to one
    // check, after the last of them.
    FTmrConsecutivo->setSingleShot(true);
    FTmrConsecutivo->setInterval(400);
    EnlazarEventos();
    // Design values of the connection: the classic server; the creation handler addresses the
    // session's server.
    DCOMCnction->SetServerGUID(gStServerGUID);
    DCOMCnction->SetServerName(QStringLiteral("VNmTupex.VNmTupexDmr"));
    // The design-time references between the two objects, resolved now that both exist.
    if (DtmNmTupex) {
        DtmNmTupex->ResolverPantalla(this, DCOMCnction);
        DtsFrm->SetDataSet(DtmNmTupex->CdsTerceros);
    }
}

TFrmNmTupex::~TFrmNmTupex() {
    // The data module forgets this screen only if it still points to it, so a screen registered
    // later keeps its place.
    if (DtmNmTupex && DtmNmTupex->Pantalla() == this) DtmNmTupex->ResolverPantalla(nullptr, nullptr);
    if (FrmNmTupex == this) FrmNmTupex = nullptr;
}

void TFrmNmTupex::Disenar() {
    setupUi(ScbContenido);
    // Controls the layout places in an inherited panel move there, keeping where they show.
    for (QWidget* w : ScbContenido->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QString panel = w->property("panel").toString();
        if (panel.isEmpty()) continue;
        QWidget* target = findChild<QWidget*>(panel);
        if (!target) continue;
        const QRect r = w->geometry().translated(-target->mapTo(ScbContenido, QPoint(0, 0)));
        w->setParent(target);
        w->setGeometry(r);
        w->show();
    }
    BitBtnAyuda->move(211, 75);
    BitBtnCancela->move(121, 75);

    // Pages get the size of the page control's client area before their children are
    // anchored, so anchors measure from the size the pages will have.
    const QSize page(PgeProceso->width() - 8, PgeProceso->height() - 28);
    for (int i = 0; i < PgeProceso->count(); ++i) PgeProceso->widget(i)->resize(page);
    for (QWidget* w : ScbContenido->findChildren<QWidget*>()) {
        const QString a = w->property("anchors").toString();
        if (!a.isEmpty()) host::SetAnchors(w, AnchorsOf(a));
    }

    // The progress labels grow with their texts ("n de m", the employee's name).
    AutoAjustar(LblItemActual);
    AutoAjustar(LblNomEmpl);
    AutoAjustar(LblEllapsed);

    EdtSecuencial->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), EdtSecuencial));
    dbGrdDatos->horizontalHeader()->setFont(QFont(QStringLiteral("Tahoma"), 8));
    dbGrdDatos->SetDataSource(DtsFrm);
    VSDBQbe1->setProperty("Tag", 1);
    // Glyphs from the style; the disabled state is drawn from the same image.
    const struct {
        QAbstractButton* Boton;
        QStyle::StandardPixmap Imagen;
    } glifos[] = {{BitBtnActualizar, QStyle::SP_BrowserReload},
                  {BitBtnErrProc, QStyle::SP_MessageBoxWarning},
                  {BitBtnErrorSiesa, QStyle::SP_MessageBoxCritical}};
    for (const auto& g : glifos) g.Boton->setIcon(style()->standardIcon(g.Imagen));
    // "Errores de Proceso" as wide as its icon and caption, "Errores Siesa" moved along.
    if (const int falta = BitBtnErrProc->sizeHint().width() - BitBtnErrProc->width(); falta > 0) {
        BitBtnErrProc->resize(BitBtnErrProc->width() + falta, BitBtnErrProc->height());
        BitBtnErrorSiesa->move(BitBtnErrorSiesa->x() + falta, BitBtnErrorSiesa->y());
    }
    // What each control is for, for the clerk who rests the pointer on it.
    const struct {
        QWidget* Control;
        const char* Texto;
    } ayudas[] = {
        {cmbEmpresa, "La empresa cuyos datos se consultan y se envían"},
        {RdgInterfaz, "Qué se envía a Siesa: los terceros (como clientes, proveedores o terceros) o los "
                      "movimientos contables"},
        {EdtFecProc, "La fecha, como dd/mm/aaaa; Alt+Abajo o F4 abre el calendario"},
        {EdtSecuencial, "El número de comprobante que Siesa dará a los movimientos (mayor que cero)"},
        {VSDBQbe1, "Consulta los registros que se enviarían, con las condiciones que agregue"},
        {BitBtnAcepta, "Envía a Siesa los registros consultados"},
        {BitBtnErrorSiesa, "Los registros que Siesa rechazó en el último envío"},
        {BitBtnErrProc, "Los errores que dejó el último envío"},
        {BitBtnActualizar, "Lee de nuevo el avance del envío"},
    };
    for (const auto& a : ayudas) a.Control->setToolTip(QString::fromUtf8(a.Texto));

    // Tab order as the clerk works: company, interface, date, consecutive, "Consultar", the
    // preview, "Aceptar", then the report buttons and the pages. The moved-away Cancelar and
    // Ayuda take no focus.
    QList<QWidget*> order{cmbEmpresa};
    for (int i = 0; i < RdgInterfaz->Items().size(); ++i)
        order.append(RdgInterfaz->Button(i));
    order << EdtFecProc << EdtSecuencial << VSDBQbe1 << dbGrdDatos << BitBtnAcepta << BitBtnErrorSiesa << BitBtnErrProc
          << PgeProceso << BitBtnActualizar;
    // The date picker is a speed button: it takes no focus, and opens on the box's date.
    VsFecha1->setFocusPolicy(Qt::NoFocus);
    VsFecha1->SetEdit(EdtFecProc);
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void TFrmNmTupex::EnlazarEventos() {
    EnlazarConsulta();
    RdgInterfaz->OnClick = [this](QObject* s) { RdgInterfazClick(s); };
    VSDBQbe1->OnClick = [this](QObject* s) { VSDBQbe1Click(s); };
    VSDBQbe1->OnSetupParametros = [this] { VSDBQbe1SetupParametros(); };
    VsFecha1->OnClick = [this](QObject* s) { VsFecha1Click(s); };
    // The voucher's consecutive is checked too: typed after the preview, it is checked again.
    connect(EdtSecuencial, &QLineEdit::textEdited, FTmrConsecutivo, qOverload<>(&QTimer::start));
    // The choice or the preview may have changed during the delay, so both are tested when the
    // timer fires and not when the key is pressed.
    connect(FTmrConsecutivo, &QTimer::timeout, this, [this] {
        if (RdgInterfaz->ItemIndex() == kMovContable && DtmNmTupex && DtmNmTupex->cdsMovContable->Active())
            PrevalidarVista();
    });
    connect(BitBtnErrorSiesa, &QPushButton::clicked, this,
            [this] { host::Application()->HandleEvent([this] { BitBtnErrorSiesaClick(BitBtnErrorSiesa); }); });
    connect(BitBtnErrProc, &QPushButton::clicked, this,
            [this] { host::Application()->HandleEvent([this] { BitBtnErrProcClick(BitBtnErrProc); }); });
    connect(BitBtnAcepta, &QPushButton::clicked, this,
            [this] { host::Application()->HandleEvent([this] { BitBtnAceptaClick(BitBtnAcepta); }); });
    connect(BitBtnActualizar, &QPushButton::clicked, this,
            [this] { host::Application()->HandleEvent([this] { BitBtnActualizarClick(BitBtnActualizar); }); });
}

int16_t TFrmNmTupex::CodEmpr() const { return int16_t(host::Application()->Tag()); }

// Nothing is cached: every call asks the application server, so the date does not depend on this
// machine's clock.
rtl::TDateTime TFrmNmTupex::BuscarFechaServidor() {
    return DCOMCnction->AppServer().Invoke(QStringLiteral("BuscarFechaServidor"), {}).AsDateTime();
}

// The handler is called directly after the index is set, so the first interface gets its statement
// and controls without relying on setItemIndex to raise the click.
void TFrmNmTupex::FormCreate(QObject* Sender) {
    gStNombProg = QStringLiteral("VNmTupex");
    EnlazarDataset(DtmNmTupex ? DtmNmTupex->CdsTerceros : nullptr);
    TFrmFormaProcesos::FormCreate(Sender);
    gDtFecha = BuscarFechaServidor();
    RdgInterfaz->setItemIndex(0);
    RdgInterfazClick(RdgInterfaz);
}

// The base handler runs first, so CodEmpr reads the Tag as that handler leaves it.
void TFrmNmTupex::cmbEmpresaChange(QObject* Sender) {
    TFrmFormaProcesos::cmbEmpresaChange(Sender);
    if (DtmGnLibre) DtmGnLibre->gSmCodigoEmpresa = CodEmpr();
    // What was previewed, and the last run's reports, belong to the company left behind.
    BitBtnErrorSiesa->setEnabled(false);
    BitBtnErrProc->setEnabled(false);
    if (DtmNmTupex) {
        DtmNmTupex->CdsTerceros->Close();
        DtmNmTupex->cdsMovContable->Close();
    }
    PgeProceso->setTabVisible(PgeProceso->indexOf(TbsProgreso), false);
    // This fills the box only; gDtFecha keeps its earlier value until the next query click.
    EdtFecProc->setText(rtl::DateToStr(TDtmGnLibre::UltimoDiaDelMes(BuscarFechaServidor())));
}

// The query control and the grid's source change together; otherwise the query would open one
// dataset while the grid showed another.
void TFrmNmTupex::EnlazarDataset(db::TDataSet* Ds) {
    VSDBQbe1->SetDataset(Ds);
    DtsFrm->SetDataSet(Ds);
}

void TFrmNmTupex::RdgInterfazClick(QObject*) {
    BitBtnErrorSiesa->setEnabled(false);
    BitBtnErrProc->setEnabled(false);
    if (!DtmNmTupex) return;
    // Closed even when the new choice uses the same dataset: going from 0 to 1 stays on
    // CdsTerceros but changes its statement, which must be set while it is closed.
    DtmNmTupex->CdsTerceros->Close();
    DtmNmTupex->cdsMovContable->Close();
    const int item = RdgInterfaz->ItemIndex();
    DtmNmTupex->SentenciaInterfaz(item);
    if (item >= 0 && item < kMovContable) {
        AjustarControles(false);
        EnlazarDataset(DtmNmTupex->CdsTerceros);
    } else if (item == kMovContable) {
        AjustarControles(true);
        EnlazarDataset(DtmNmTupex->cdsMovContable);
    }
    // Comes after the binding, so the query control is initialised against the dataset of the new
    // choice.
    VSDBQbe1->Inicializar(true);
    dbGrdDatos->SetDataSource(DtsFrm);
}

void TFrmNmTupex::AjustarControles(bool pBoMovContable) {
    EdtSecuencial->setEnabled(pBoMovContable);
    GrbFecProc->setTitle(pBoMovContable ? QStringLiteral("Fecha de Proceso")
                                        : QStringLiteral("Fecha de Ingreso"));
    Colorear(EdtSecuencial, pBoMovContable ? QColor(Qt::white) : clInactiveBorder);
}

void TFrmNmTupex::VSDBQbe1Click(QObject*) {
    const QString w = RdgInterfaz->ItemIndex() == kMovContable ? QStringLiteral("proceso")
                                                               : QStringLiteral("ingreso");
    if (EdtFecProc->text().isEmpty())
        throw rtl::Exception(QStringLiteral("Por favor asigne una fecha de ") + w);
    try {
        // Assigned only once the conversion succeeds, so a rejected text leaves the previous date
        // in force. Editing the box later affects neither the pre-check nor the run until the
        // query is clicked again.
        gDtFecha = rtl::StrToDate(EdtFecProc->text());
    } catch (const rtl::EConvertError& e) {
        throw rtl::Exception(QStringLiteral("Formato de fecha no válido ") + e.Message());
    }
}

// Passes gDtFecha and not the box's text, so the click handler must have accepted the date
// beforehand.
void TFrmNmTupex::VSDBQbe1SetupParametros() {
    if (DtmNmTupex) DtmNmTupex->ParametrosInterfaz(RdgInterfaz->ItemIndex(), CodEmpr(), gDtFecha);
}

void TFrmNmTupex::PrevalidarVista() {
    const int item = RdgInterfaz->ItemIndex();
    if (!DtmNmTupex || item < 0 || item > kMovContable) return;
    SClientDataSet* ds = item == kMovContable ? DtmNmTupex->cdsMovContable : DtmNmTupex->CdsTerceros;
    // With no rows there is nothing to ask the server, and marks left by an earlier preview are
    // removed.
    if (!ds->Active() || ds->IsEmpty()) return FPrevalidacion->Limpiar();
    TPedidoPrevalidacion p;
    p.Empresa = CodEmpr();
    p.Programa = gStNombProg;
    p.Interfaz = item;
    p.Sentencia = ds->SQLText();
    p.Fecha = gDtFecha;
    bool ok = false;
    const int consecutivo = EdtSecuencial->text().trimmed().toInt(&ok);
    // For the movements " 125 " gives 125, while a blank or a number too large for an int gives 0.
    // The third-party interfaces send 0 whatever the disabled box holds.
    p.Consecutivo = item == kMovContable && ok ? consecutivo : 0;
    FPrevalidacion->Iniciar(p);
}

// When the picker reports "Unknown" the box keeps its text. A picked date is only written to the
// box and takes effect at the next query click.
void TFrmNmTupex::VsFecha1Click(QObject*) {
    if (VsFecha1->Fecha() != u"Unknown") EdtFecProc->setText(VsFecha1->Fecha());
}

void TFrmNmTupex::BitBtnErrorSiesaClick(QObject*) {
    if (DtmNmTupex) DtmNmTupex->frxReporte->ShowReport(this);
}

void TFrmNmTupex::BitBtnErrProcClick(QObject*) {
    if (!DtmGnLibre) return;
    // The report's footer names the program and the user of the log; a run of the screen
    // starts its log without them, so they are the session's.
    if (DtmGnLibre->gStCodUsua.trimmed().isEmpty()) DtmGnLibre->gStCodUsua = gStCodiUsua;
    if (DtmGnLibre->gStCodProg.trimmed().isEmpty()) DtmGnLibre->gStCodProg = gStNombProg;
    DtmGnLibre->GenerarRptError(gInSessionID, CdsGnEmpre, false);
}
