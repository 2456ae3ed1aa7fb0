/*
 * Builds the common process form at its design size, 855 by 590, and opens its session with the
 * application server. The constructor only lays out controls and creates the data components;
 * DoCreate then runs the virtual FormCreate, which connects, fills the company selector and
 * applies the chosen company. That company lives in three places, which cmbEmpresaChange sets
 * together: the application's Tag, gStCodiEmpr and the record of CdsGnEmpre. An event filter on
 * the accept panel and its buttons follows moves and resizes to silence buttons lying outside it.
 */
#include "host/frmformaprocesos.h"

#include "host/anchors.h"
#include "host/application.h"
#include "host/sclientdataset.h"
#include "host/sdcomconnection.h"
#include "host/session.h"
#include "host/tvsdbqbe.h"
#include "host/ugnproce.h"
#include "rtl/exceptions.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

using namespace host;

namespace {

QFrame* Panel(QWidget* Parent, const char* Name, QRect R, TAnchors A,
              QFrame::Shape Shape = QFrame::StyledPanel) {
    auto* p = new QFrame(Parent);
    p->setObjectName(QLatin1String(Name));
    p->setFrameShape(Shape);
    p->setGeometry(R);
    SetAnchors(p, A);
    return p;
}

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Caption, QRect R,
                    QStyle::StandardPixmap Glyph) {
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(QLatin1String(Name));
    b->setGeometry(R);
    b->setIcon(b->style()->standardIcon(Glyph));
    return b;
}

/// A one-line label that shortens a text too long for it at a word, with "…", instead of
/// cutting it mid-word; its text stays whole.
class TLineaEstado : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* E) override {
        const QFontMetrics fm(font());
        const QString t = host::RecortarEnPalabra(text(), fm, contentsRect().width());
        if (t == text()) return QLabel::paintEvent(E);
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.drawText(contentsRect(), int(alignment()), t);
    }
};

QPixmap Logo(QSize Size) {
    QPixmap pm(Size);
    pm.fill(QColor(0x1F, 0x3A, 0x68));
    QPainter p(&pm);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Tahoma"), 20, QFont::Bold);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("VarneK"));
    return pm;
}

} // namespace

// Drops words from the end until the rest and the mark fit. For "uno dos tres" the last blank is
// at 7, giving "uno dos …"; if that is still too wide, the blank at 3 gives "uno …". With no blank
// left after the first word, the whole text goes to elidedText, which may cut inside a word.
QString host::RecortarEnPalabra(const QString& Texto, const QFontMetrics& Fm, int Ancho) {
    if (Fm.horizontalAdvance(Texto) <= Ancho) return Texto;
    const QString puntos = QStringLiteral(" …");
    QString t = Texto;
    for (;;) {
        const qsizetype blanco = t.lastIndexOf(u' ', t.size() - 2);
        if (blanco <= 0) break;  // a single word: cut where it must be
        t = t.left(blanco).trimmed();
        if (Fm.horizontalAdvance(t + puntos) <= Ancho) return t + puntos;
    }
    return Fm.elidedText(Texto, Qt::ElideRight, Ancho);
}

TFrmFormaProcesos::TFrmFormaProcesos(QWidget* Parent)
    : QWidget(Parent ? Parent : Application()->HandleWidget()) {
    // As a widget, the form is listed by the application but not reparented to it. If its parent
    // widget deletes it first, the list entry just turns null.
    Application()->InsertComponent(this);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(855, 590);
    BuildLayout();
    BuildComponents();
}

TFrmFormaProcesos::~TFrmFormaProcesos() {
    // Runs before QWidget's destructor deletes the children, so LblTitulo can still be read. The
    // message caption is cleared only while it is this form's title; a different one set since by
    // another screen stays.
    if (!LblTitulo->text().isEmpty() && Application()->TituloMensajes() == LblTitulo->text())
        Application()->SetTituloMensajes(QString());
}

void TFrmFormaProcesos::BuildLayout() {
    // Top grid panel: menu panel with the title and the company selector, logo at the right.
    PnlSuperior = Panel(this, "PnlSuperior", {0, 0, 855, 63}, akLeft | akTop | akRight,
                        QFrame::NoFrame);
    PnlMenu = Panel(PnlSuperior, "PnlMenu", {0, 0, 668, 63}, akLeft | akTop | akRight);
    LblTitulo = new QLabel(PnlMenu);
    LblTitulo->setObjectName(QStringLiteral("LblTitulo"));
    LblTitulo->setGeometry(10, 6, 640, 22);
    QFont tf = font();
    tf.setPointSize(12);
    tf.setBold(true);
    LblTitulo->setFont(tf);
    auto* lblEmp = new QLabel(QStringLiteral("Empresa:"), PnlMenu);
    lblEmp->setGeometry(10, 35, 60, 21);
    cmbEmpresa = new QComboBox(PnlMenu);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setGeometry(72, 34, 360, 22);
    PnlVarneK = Panel(PnlSuperior, "PnlVarneK", {669, 0, 186, 63}, akTop | akRight);
    ImgVarneK = new QLabel(PnlVarneK);
    ImgVarneK->setObjectName(QStringLiteral("ImgVarneK"));
    ImgVarneK->setGeometry(3, 3, 181, 57);
    ImgVarneK->setPixmap(Logo({181, 57}));

    // Main panel, inner panel, scroll box, status panel.
    PnlPrincipal = Panel(this, "PnlPrincipal", {0, 63, 855, 527},
                         akLeft | akTop | akRight | akBottom, QFrame::NoFrame);
    PnlInterior = Panel(PnlPrincipal, "PnlInterior", {1, 1, 853, 525},
                        akLeft | akTop | akRight | akBottom);
    ScbPrincipal = new QScrollArea(PnlInterior);
    ScbPrincipal->setObjectName(QStringLiteral("ScbPrincipal"));
    ScbPrincipal->setFrameShape(QFrame::NoFrame);
    ScbPrincipal->setFocusPolicy(Qt::NoFocus);  // a container, not a tab stop
    ScbPrincipal->setGeometry(6, 3, 841, 493);
    SetAnchors(ScbPrincipal, akLeft | akTop | akRight | akBottom);
    // Has no parent yet: setWidget below gives it to the scroll area, which then owns it.
    ScbContenido = new QWidget;
    ScbContenido->setObjectName(QStringLiteral("ScbContenido"));
    ScbContenido->resize(841, 493);
    // Below its design size the controls anchored to the bottom would slide under those
    // anchored to the top: the scroll box scrolls instead.
    ScbContenido->setMinimumSize(841, 493);
    ScbPrincipal->setWidget(ScbContenido);
    ScbPrincipal->setWidgetResizable(true);
    PnlStatus = Panel(PnlInterior, "PnlStatus", {6, 499, 841, 22}, akLeft | akRight | akBottom);
    LblStatus = new TLineaEstado(PnlStatus);
    LblStatus->setObjectName(QStringLiteral("LblStatus"));
    LblStatus->setGeometry(6, 2, 829, 18);
    SetAnchors(LblStatus, akLeft | akTop | akRight);

    // In the scroll box: the accept/cancel/help panel and the progress bar panel.
    PnlOkCancel = Panel(ScbContenido, "PnlOkCancel", {191, 426, 489, 45}, akBottom);
    BitBtnAcepta = Button(PnlOkCancel, "BitBtnAcepta", QStringLiteral("&Aceptar"), {114, 9, 100, 28},
                          QStyle::SP_DialogOkButton);
    BitBtnCancela = Button(PnlOkCancel, "BitBtnCancela", QStringLiteral("&Cancelar"), {220, 9, 100, 28},
                           QStyle::SP_DialogCancelButton);
    BitBtnAyuda = Button(PnlOkCancel, "BitBtnAyuda", QStringLiteral("A&yuda"), {326, 9, 100, 28},
                         QStyle::SP_DialogHelpButton);
    PnlProgreso = Panel(ScbContenido, "PnlProgreso", {0, 474, 841, 19}, akLeft | akRight | akBottom);
    PgbProgreso = new QProgressBar(PnlProgreso);
    PgbProgreso->setObjectName(QStringLiteral("PgbProgreso"));
    PgbProgreso->setGeometry(1, 1, 839, 17);
    PgbProgreso->setTextVisible(false);
    PgbProgreso->setValue(0);
    SetAnchors(PgbProgreso, akLeft | akTop | akRight);

    PnlOkCancel->installEventFilter(this);
    // These buttons existed before the panel got its filter, so their ChildAdded events had
    // already passed and each needs the filter installed here.
    for (QPushButton* b : {BitBtnAcepta, BitBtnCancela, BitBtnAyuda}) b->installEventFilter(this);
    connect(BitBtnCancela, &QPushButton::clicked, this, [this] { close(); });
    connect(cmbEmpresa, &QComboBox::currentIndexChanged, this, [this] {
        // In LlenarEmpresas, clear, addItem and setCurrentIndex can raise this signal too, so
        // FFilling mutes it there. A user's choice goes through HandleEvent, which shows an error
        // instead of letting it pass into Qt's event loop.
        if (!FFilling) Application()->HandleEvent([this] { cmbEmpresaChange(cmbEmpresa); });
    });
}

void TFrmFormaProcesos::BuildComponents() {
    DCOMCnction = new SDCOMConnection(this, QStringLiteral("DCOMCnction"));
    CdsGnEmpre = new SClientDataSet(this, QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre->SetProviderName(QStringLiteral("DtsGnEmpre"));
    CdsGnEmpre->SetRemoteServer(DCOMCnction);
    CdsGnEmpre->SetSQL({QStringLiteral("SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO"),
                        QStringLiteral("  FROM GN_EMPRE"), QStringLiteral(" ORDER BY COD_EMPR")});
    DtsFrm = new SDataSource(this, QStringLiteral("DtsFrm"));
    VSDBQbe1 = new TVSDBQbe(PnlOkCancel);
    VSDBQbe1->setObjectName(QStringLiteral("VSDBQbe1"));
    VSDBQbe1->setGeometry(8, 9, 100, 28);
    // Needed here as well: the panel's ChildAdded event arrives while a child is still being
    // constructed, when eventFilter's cast cannot yet recognise it as a button.
    VSDBQbe1->installEventFilter(this);
    // Tab order: the company, then the panel's buttons from left to right; the screen goes on
    // from the last of them.
    setTabOrder(cmbEmpresa, VSDBQbe1);
    setTabOrder(VSDBQbe1, BitBtnAcepta);
    setTabOrder(BitBtnAcepta, BitBtnCancela);
    setTabOrder(BitBtnCancela, BitBtnAyuda);
}

bool TFrmFormaProcesos::eventFilter(QObject* O, QEvent* E) {
    switch (E->type()) {
    case QEvent::ChildAdded:
        // Judged when it moves or shows: a button placed in the panel while the form is being
        // built has its place only after that.
        if (O == PnlOkCancel)
            if (auto* b = qobject_cast<QAbstractButton*>(static_cast<QChildEvent*>(E)->child()))
                b->installEventFilter(this);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show: AjustarBotonesOcultos(); break;
    default: break;
    }
    return QWidget::eventFilter(O, E);
}

// Walks the panel's direct button children and compares each rectangle with the panel's, both in
// the panel's coordinates. In the 489 by 45 panel a button at x = 489 is hidden, while one at x =
// 480 still overlaps by 9 pixels and stays active.
void TFrmFormaProcesos::AjustarBotonesOcultos() {
    const QRect panel = PnlOkCancel->rect();
    for (QAbstractButton* b : PnlOkCancel->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        const bool oculto = !panel.intersects(b->geometry());
        // Acts only when the state changes. A button without the property reads as false, so one
        // that has been in sight from the start keeps its own focus policy and shortcut.
        if (b->property("fuera_de_vista").toBool() == oculto) continue;
        b->setProperty("fuera_de_vista", oculto);
        b->setFocusPolicy(oculto ? Qt::NoFocus : Qt::StrongFocus);
        // The caption gives the shortcut back: "&Aceptar" becomes Alt+A.
        b->setShortcut(oculto ? QKeySequence() : QKeySequence::mnemonic(b->text()));
    }
}

QSize TFrmFormaProcesos::minimumSizeHint() const { return {855, 590}; }

void TFrmFormaProcesos::DoCreate() {
    try {
        // Called after construction, since a virtual call from the constructor would not reach the
        // screen's own FormCreate.
        FormCreate(this);
    } catch (...) {
        // This deletes the form, so no member may be used after it; throw passes on the exception
        // still being handled.
        Application()->RemoveComponent(this);
        throw;
    }
}

// The order matters: the session globals are filled before the connection is configured, and the
// user type and session id are read once it is open. The final cmbEmpresaChange is needed because
// LlenarEmpresas mutes the selector's signal. It is a direct call, so an error in it reaches
// DoCreate and ends the creation.
void TFrmFormaProcesos::FormCreate(QObject*) {
    FillSessionFromParameters();
    DCOMCnction->ConfigurarSesion();
    DCOMCnction->Open();
    FillSessionFromServer(DCOMCnction->UserType(), SessionNumber(DCOMCnction->SessionId()));
    LlenarEmpresas();
    LblStatus->setText(QStringLiteral("Usuario: %1   Servidor: %2")
                           .arg(gStCodiUsua, gStParSrv.isEmpty() ? QStringLiteral("local") : gStParSrv));
    // The company change runs once now, so the screen starts on the session's company.
    cmbEmpresaChange(cmbEmpresa);
}

// Selects the company of gStCodiEmpr among those listed. With codes 1, 2 and 5 and a session on 2,
// the second item sets selected to 1. With an empty gStCodiEmpr the first company is taken; a code
// that is not listed is an error, as is an empty list.
void TFrmFormaProcesos::LlenarEmpresas() {
    FFilling = true;
    try {
        cmbEmpresa->clear();
        CdsGnEmpre->Close();
        CdsGnEmpre->Open();
        int selected = -1;
        for (CdsGnEmpre->First(); !CdsGnEmpre->Eof(); CdsGnEmpre->Next()) {
            const int code = CdsGnEmpre->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger();
            cmbEmpresa->addItem(QStringLiteral("%1 - %2").arg(code).arg(
                                    CdsGnEmpre->FieldByName(QStringLiteral("NOM_EMPR"))->AsString()),
                                code);
            if (QString::number(code) == gStCodiEmpr) selected = cmbEmpresa->count() - 1;
        }
        // The server lists only the companies granted to the user.
        if (cmbEmpresa->count() == 0)
            throw rtl::Exception(QStringLiteral("El usuario %1 no tiene permiso en ninguna empresa").arg(gStCodiUsua));
        if (selected < 0 && !gStCodiEmpr.isEmpty())
            throw rtl::Exception(
                QStringLiteral("El usuario %1 no tiene permiso en la empresa %2").arg(gStCodiUsua, gStCodiEmpr));
        cmbEmpresa->setCurrentIndex(std::max(selected, 0));
    } catch (...) {
        // Cleared on failure too, or the selector would go on ignoring the user's choices.
        FFilling = false;
        throw;
    }
    FFilling = false;
}

void TFrmFormaProcesos::cmbEmpresaChange(QObject*) {
    bool ok = false;
    const int code = cmbEmpresa->currentData().toInt(&ok);
    // With no current item, currentData is an invalid QVariant, ok is false and the previous
    // company is kept.
    if (!ok) return;
    Application()->SetTag(int16_t(code));
    gStCodiEmpr = QString::number(code);
    // LlenarEmpresas leaves the dataset past its last record, so this also brings it back to the
    // chosen company.
    if (CdsGnEmpre->Active()) CdsGnEmpre->Locate(QStringLiteral("COD_EMPR"), rtl::Variant(int32_t(code)));
}

// At height 490, 100 below the design, the scroll box shrinks to 393 while its content stays at
// 493 and scrolls.
void TFrmFormaProcesos::CambiarAltura(int pInAlto) { resize(width(), pInAlto); }

void TFrmFormaProcesos::CambiarTamano(int pInAncho, int pInAlto) { resize(pInAncho, pInAlto); }

QString TFrmFormaProcesos::Titulo() const {
    // A screen that sets no title of its own shows the application's in its message boxes.
    return LblTitulo->text().isEmpty() ? Application()->Title() : LblTitulo->text();
}

void TFrmFormaProcesos::SetTitulo(const QString& Titulo) {
    LblTitulo->setText(Titulo);
    // Every box of the screen, its own and those of its errors, under one title.
    Application()->SetTituloMensajes(Titulo);
}

void TFrmFormaProcesos::closeEvent(QCloseEvent* E) { E->accept(); }
