#include "host/application.h"
#include "host/frmformaprocesos.h"
#include "host/messagebox.h"
#include "host/tvsfecha.h"
#include "rtl/exceptions.h"
#include "rtl/settings.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

TEST(FrmFormaProcesos, InheritedLayoutAndAnchorsOnResize) {
    auto* f = new TFrmFormaProcesos;
    f->show();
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
    f->CambiarTamano(855, 590);
    for (const auto& p : parts) EXPECT_EQ(p.W->geometry(), p.Before) << p.W->objectName().toStdString();
    // A control the screen moves later keeps its new place as its reference.
    f->PnlOkCancel->move(100, 400);
    f->CambiarTamano(955, 590);
    EXPECT_EQ(f->PnlOkCancel->pos(), QPoint(141, 400));
    host::Application()->RemoveComponent(f);
}

TEST(Application, ExceptionLeavingAHandlerIsShownAsAMessage) {
    host::TRecordMessages rec;
    host::Application()->SetTitle("Interfaz");
    EXPECT_FALSE(host::Application()->HandleEvent([] { throw rtl::EConvertError("mal dato"); }));
    EXPECT_TRUE(host::Application()->HandleEvent([] {}));
    ASSERT_EQ(rec->Messages.size(), 1u);
    EXPECT_EQ(rec->Messages[0].Kind, host::TMsgKind::Exception);
    EXPECT_EQ(rec->Messages[0].Caption, "Interfaz");
    EXPECT_EQ(rec->Messages[0].Text, "mal dato");
    EXPECT_EQ(rec->Messages[0].Icon, host::TMsgIcon::Error);
    host::MessageBox("Listo", "Proceso", host::MB_OK | host::MB_ICONINFORMATION);
    EXPECT_EQ(rec->Messages[1].Icon, host::TMsgIcon::Information);
    EXPECT_EQ(rec->Messages[1].Caption, "Proceso");
}

TEST(TVsFecha, ChoiceOrUnknownThenOnClick) {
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
    picker.AskDate = [](const QDate&) { return std::optional<QDate>(QDate(2017, 6, 30)); };
    picker.click();
    picker.AskDate = [](const QDate&) { return std::optional<QDate>(); };
    picker.click();
    EXPECT_EQ(seen, QStringList({"30/06/2017", "Unknown"}));
    picker.OnClick = [](QObject*) { throw rtl::Exception("fallo"); };
    picker.click();
    ASSERT_EQ(rec->Messages.size(), 1u);
    EXPECT_EQ(rec->Messages[0].Text, "fallo");
    rtl::FormatSettings() = saved;
}

} // namespace
