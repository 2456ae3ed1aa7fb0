/*
 * Exercises the base process form and the host services around it: layout on resize, buttons out
 * of sight, messages, the date picker, the choice of server and the shortening of status text.
 * Most of these share process-wide state, namely the application object, the format settings and
 * the session globals. A test that connects registers the test server first, then fills the
 * globals with LocalSession, adjusts them if needed, and only then calls Create, which logs in
 * from them. Messages are checked through a TRecordMessages that must exist before the action that
 * raises them.
 */
#include "host/application.h"
#include "host/frmformaprocesos.h"
#include "host/messagebox.h"
#include "host/sclientdataset.h"
#include "host/sdcomconnection.h"
#include "host/ugnproce.h"
#include "host/tvsfecha.h"
#include "rtl/exceptions.h"
#include "rtl/settings.h"
#include "tests/host/testserver.h"

#include <QFontMetrics>

#include <QComboBox>

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

// The form is built with plain new and no server is registered, so only layout is at stake here.
TEST(FrmFormaProcesos, InheritedLayoutAndAnchorsOnResize) {
    auto* f = new TFrmFormaProcesos;
    f->show();
    // PnlOkCancel does not simply move by half the growth. Its centre keeps its share of the
    // parent's width, which goes from 841 to 1041: (191 + 244.5) * 1041 / 841 - 244.5 is about
    // 294.6, hence 295.
    const struct {
        QWidget* W;
        QRect Before, After;  // after growing by 200 x 100
    } parts[] = {
        {f->PnlPrincipal, {0, 63, 855, 527}, {0, 63, 1055, 627}},
        {f->PnlInterior, {1, 1, 853, 525}, {1, 1, 1053, 625}},
        {f->ScbPrincipal, {6, 3, 841, 493}, {6, 3, 1041, 593}},
        {f->PnlOkCancel, {191, 426, 489, 45}, {295, 526, 489, 45}},  // centred
        {f->PnlProgreso, {0, 474, 841, 19}, {0, 574, 1041, 19}},
        {f->PgbProgreso, {1, 1, 839, 17}, {1, 1, 1039, 17}},
        {f->PnlStatus, {6, 499, 841, 22}, {6, 599, 1041, 22}},
        {f->PnlMenu, {0, 0, 668, 63}, {0, 0, 868, 63}},
        {f->PnlVarneK, {669, 0, 186, 63}, {869, 0, 186, 63}},
        {f->ImgVarneK, {3, 3, 181, 57}, {3, 3, 181, 57}},
    };
    for (const auto& p : parts) EXPECT_EQ(p.W->geometry(), p.Before) << p.W->objectName().toStdString();
    f->CambiarTamano(1055, 690);
    for (const auto& p : parts) EXPECT_EQ(p.W->geometry(), p.After) << p.W->objectName().toStdString();
    f->CambiarAltura(590);
    // Going back to the design size must give the exact starting rectangles, so rounding such as
    // that of 294.6 to 295 may not build up from one resize to the next.
    f->CambiarTamano(855, 590);
    for (const auto& p : parts) EXPECT_EQ(p.W->geometry(), p.Before) << p.W->objectName().toStdString();
    // A control the screen moves later keeps its new place as its reference.
    f->PnlOkCancel->move(100, 400);
    f->CambiarTamano(955, 590);
    // The new reference is left 100 in a parent 841 wide. At 941 the centre lands at 344.5 * 941 /
    // 841, about 385.5, and taking off 244.5 gives 141. The top stays at 400 because the height
    // did not change.
    EXPECT_EQ(f->PnlOkCancel->pos(), QPoint(141, 400));
    host::Application()->RemoveComponent(f);
}

TEST(FrmFormaProcesos, ButtonsOutOfSightTakeNoFocusNorKey) {
    auto* f = new TFrmFormaProcesos;
    f->show();
    for (QPushButton* b : {f->BitBtnAcepta, f->BitBtnCancela, f->BitBtnAyuda}) {
        EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
        EXPECT_FALSE(b->shortcut().isEmpty());
    }
    // Moved below the panel's edge, as a screen may place them.
    f->BitBtnCancela->move(121, 75);
    // The panel is 45 high, so a top of 75 is wholly outside it. Qt clips such a button but still
    // counts it as shown, and it would go on taking Tab and its Alt key.
    f->BitBtnAyuda->move(211, 75);
    for (QPushButton* b : {f->BitBtnCancela, f->BitBtnAyuda}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        // Qt derives a button's shortcut from the '&' in its caption, so the shortcut has to be
        // cleared apart from the text, which keeps its mark.
        EXPECT_TRUE(b->shortcut().isEmpty());
        EXPECT_TRUE(b->text().contains('&'));  // the caption stays
    }
    EXPECT_EQ(f->BitBtnAcepta->shortcut(), QKeySequence(Qt::ALT | Qt::Key_A));
    // A button that comes back into sight answers again.
    f->BitBtnCancela->move(220, 9);
    EXPECT_EQ(f->BitBtnCancela->focusPolicy(), Qt::StrongFocus);
    // The shortcut returns without the caption being set again, so moving the button back is
    // enough to restore it.
    EXPECT_EQ(f->BitBtnCancela->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    // The base form shows whole from its design size on.
    EXPECT_EQ(f->minimumSizeHint(), QSize(855, 590));
    EXPECT_EQ(f->ScbContenido->minimumSize(), QSize(841, 493));
    host::Application()->RemoveComponent(f);
}

TEST(Application, ExceptionLeavingAHandlerIsShownAsAMessage) {
    host::TRecordMessages rec;
    host::Application()->SetTitle("Interfaz");
    // HandleEvent returns false when the handler threw and true when it finished; the exception
    // itself does not reach the caller.
    EXPECT_FALSE(host::Application()->HandleEvent([] { throw rtl::EConvertError("mal dato"); }));
    EXPECT_TRUE(host::Application()->HandleEvent([] {}));
    // Exactly one message: the handler that finished normally adds none.
    ASSERT_EQ(rec->Messages.size(), 1u);
    EXPECT_EQ(rec->Messages[0].Kind, host::TMsgKind::Exception);
    EXPECT_EQ(rec->Messages[0].Caption, "Interfaz");
    EXPECT_EQ(rec->Messages[0].Text, "mal dato");
    EXPECT_EQ(rec->Messages[0].Icon, host::TMsgIcon::Error);
    // The text comes first and the caption second, so "Proceso" is the caption expected below.
    host::MessageBox("Listo", "Proceso", host::MB_OK | host::MB_ICONINFORMATION);
    EXPECT_EQ(rec->Messages[1].Icon, host::TMsgIcon::Information);
    EXPECT_EQ(rec->Messages[1].Caption, "Proceso");
}

TEST(TVsFecha, ChoiceOrUnknownThenOnClick) {
    // The format settings are global to the process, and the picker's text depends on them, so
    // they are put back at the end.
    rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    rtl::FormatSettings().DateSeparator = '/';
    host::TRecordMessages rec;
    TVsFecha picker;
    QStringList seen;
    picker.OnClick = [&](QObject* s) {
        EXPECT_EQ(s, &picker);
        seen << picker.Fecha();
    };
    // AskDate stands in for the calendar dialog. A date is the user's choice and an empty optional
    // is a dialog closed without one.
    picker.AskDate = [](const QDate&) { return std::optional<QDate>(QDate(2017, 6, 30)); };
    picker.click();
    picker.AskDate = [](const QDate&) { return std::optional<QDate>(); };
    picker.click();
    // OnClick runs in both cases, and it runs after Fecha has been updated, so a handler must be
    // ready for the text "Unknown".
    EXPECT_EQ(seen, QStringList({"30/06/2017", "Unknown"}));
    // An exception from the screen's handler must end as a message and not escape from click().
    picker.OnClick = [](QObject*) { throw rtl::Exception("fallo"); };
    picker.click();
    ASSERT_EQ(rec->Messages.size(), 1u);
    EXPECT_EQ(rec->Messages[0].Text, "fallo");
    rtl::FormatSettings() = saved;
}

} // namespace

namespace {

/// Session globals for the local test server.
void LocalSession(const QString& Company) {
    // Resetting comes first so that nothing set by an earlier test remains. A test that needs
    // another value, such as a wrong password, must assign it after this call.
    host::ResetSessionGlobals();
    gStProtocolo = "NET";
    // The blanks are deliberate test data: the logged-in user in gStCodiUsua comes out as "ana",
    // while the connection's UserName keeps " ana ".
    gStParUsu = " ana ";
    gStParPas = "clave";
    gStParEmp = Company;
    // Both server identities are filled in, this pair and the Net one below, so the protocol alone
    // decides which of them the connection takes.
    gStServerGUID = "{11111111-1111-1111-1111-111111111111}";
    gStServerName = "VNmTupex.VNmTupexDmr";
    gStServerGUIDNet = QString::fromUtf16(modulo::kDefServerGUIDNet);
    gStServerNameNet = modulo::kServerNameNet;
    gStPublicKeyToken = QString::fromUtf16(modulo::kDefPublicKeyToken);
}

TEST(FrmFormaProcesos, FormCreateConnectsAndTheCompanySelectorSetsTag) {
    auto server = hosttest::RegisterTestServer();
    host::TRecordMessages rec;
    LocalSession("2");
    auto* f = TFrmFormaProcesos::Create<TFrmFormaProcesos>();
    EXPECT_TRUE(f->DCOMCnction->Connected());
    EXPECT_EQ(server->Logins, 1);
    EXPECT_EQ(gStCodiUsua, "ana");
    EXPECT_EQ(gStPassUsua, "clave");
    EXPECT_EQ(gInSessionID, 1001);
    EXPECT_FALSE(gStDirIP.isEmpty());
    ASSERT_EQ(f->cmbEmpresa->count(), 2);
    EXPECT_EQ(f->cmbEmpresa->currentText(), "2 - Comercial Caribe");
    // Tag holds the company's number and not its position in the list: company 2 is at index 1,
    // and choosing index 0 below gives 1.
    EXPECT_EQ(host::Application()->Tag(), 2);
    EXPECT_EQ(f->CdsGnEmpre->FieldByName("NOM_EMPR")->AsString(), "Comercial Caribe");
    // The user picks the other company: Tag and the company record follow.
    f->cmbEmpresa->setCurrentIndex(0);
    EXPECT_EQ(host::Application()->Tag(), 1);
    EXPECT_EQ(gStCodiEmpr, "1");
    EXPECT_EQ(f->CdsGnEmpre->FieldByName("NIT_EMPR")->AsString(), "900123456-1");
    EXPECT_EQ(f->CdsGnEmpre->FieldByName("NOM_EMPR")->AsString(), "Industrias Andinas");
    // Neither connecting nor changing company may raise a message.
    EXPECT_TRUE(rec->Messages.empty());
    // The title: the application's until the screen sets its own.
    EXPECT_EQ(f->Titulo(), host::Application()->Title());
    f->SetTitulo("Interfaz");
    EXPECT_EQ(f->Titulo(), "Interfaz");
    host::Application()->RemoveComponent(f);
}

// The comparison is case-sensitive: "dcom" gets the same server as "NET". The computer name is
// used for "DCOM" only, and stays empty in the other rows although gStParSrv is set each time.
TEST(SDCOMConnection, ProtocolChoosesTheServer) {
    const struct {
        QString Protocolo, Computer, GUID, Name, Token;
    } cases[] = {
        {"DCOM", "srv01", "{11111111-1111-1111-1111-111111111111}", "VNmTupex.VNmTupexDmr", ""},
        {"NET", "", QString::fromUtf16(modulo::kDefServerGUIDNet), "VNmTupexBD.VNmTupex",
         QString::fromUtf16(modulo::kDefPublicKeyToken)},
        {"dcom", "", QString::fromUtf16(modulo::kDefServerGUIDNet), "VNmTupexBD.VNmTupex",
         QString::fromUtf16(modulo::kDefPublicKeyToken)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Protocolo.toStdString());
        LocalSession("1");
        gStProtocolo = c.Protocolo;
        gStParSrv = "srv01";
        SDCOMConnection cn;
        // Only the settings are worked out here; the test never connects, so it needs no
        // registered server.
        cn.ConfigurarSesion();
        EXPECT_EQ(cn.ComputerName(), c.Computer);
        EXPECT_EQ(cn.ServerGUID(), c.GUID);
        EXPECT_EQ(cn.ServerName(), c.Name);
        EXPECT_EQ(cn.PublicKeyToken(), c.Token);
        EXPECT_EQ(cn.UserName(), " ana ");
    }
}

TEST(FrmFormaProcesos, FailedFormCreateFreesTheFormAndPassesTheErrorOn) {
    auto server = hosttest::RegisterTestServer();
    LocalSession("1");
    gStParPas = "mala";
    // Counted before the attempt, so an equal count afterwards shows that the half-built form did
    // not stay among the application's components.
    const int before = host::Application()->Components().size();
    EXPECT_THROW(TFrmFormaProcesos::Create<TFrmFormaProcesos>(), rtl::Exception);
    EXPECT_EQ(host::Application()->Components().size(), before);
}

TEST(LineaDeEstado, ALongTextIsShortenedAtAWord) {
    const QFontMetrics fm(QFont(QStringLiteral("Tahoma"), 8));
    const QString largo = QStringLiteral("Prevalidación: 14 de 600 registros serían rechazados; el comprobante "
                                         "sería rechazado: El consecutivo del comprobante debe ser mayor que cero");
    // The last width is one pixel short of the full text, the tightest case that must still be
    // shortened. With exactly the full width, checked after the loop, the text comes back
    // unchanged.
    for (int ancho : {200, 400, fm.horizontalAdvance(largo) - 1}) {
        SCOPED_TRACE(ancho);
        const QString t = host::RecortarEnPalabra(largo, fm, ancho);
        EXPECT_LE(fm.horizontalAdvance(t), ancho);
        ASSERT_TRUE(t.endsWith(QStringLiteral(" …"))) << t.toStdString();
        // What is left ends with a whole word of the text.
        const QString resto = t.chopped(2);
        // Requiring a space right after what is left proves that the cut fell between words; the
        // two characters removed above are the blank and the ellipsis.
        EXPECT_TRUE(largo.startsWith(resto + u' ')) << t.toStdString();
    }
    EXPECT_EQ(host::RecortarEnPalabra(largo, fm, fm.horizontalAdvance(largo)), largo);
    // One word longer than the room is cut where it must be.
    const QString palabra = QStringLiteral("Prevalidaciónsinespaciosdeningúntipo");
    EXPECT_LE(fm.horizontalAdvance(host::RecortarEnPalabra(palabra, fm, 40)), 40);
}

} // namespace
