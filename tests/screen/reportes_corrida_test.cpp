// Both error reports after a real run of the screen: Aceptar on the previewed third parties
// loads Siesa's error document, and "Errores Siesa" prints one data band with its detail
// per row of it, in document order; a refused run's "Errores de Proceso" prints the
// session's log.
#include "corrida.h"
#include "servidor.h"
#include "tests/platform/report/pdftools.h"

#include "host/application.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "report/preview.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"

#include <QRegularExpression>

using namespace corrida;

namespace {

struct ReportesDeCorrida : TCorrida {
    void SetUp() override {
        Preparar();
        CargarPantalla();
        Tomar();
    }
    QString Pdf(report::TReport* R) {
        const QString p = unidad.filePath(R->Name() + QStringLiteral(".pdf"));
        R->ExportToPdf(p);
        return p;
    }
};

}  // namespace

TEST_F(ReportesDeCorrida, ErroresSiesaPrintsTheRunsDocumentInItsOrderAndTheSamePagesTwice) {
    Elegir(2);
    Consultar("01/01/2010");
    Aceptar();
    ASSERT_TRUE(f->BitBtnErrorSiesa->isEnabled());
    const QStringList lineas = LineasCargadas();
    ASSERT_GT(lineas.size(), 1);
    mensajes->Messages.clear();

    f->BitBtnErrorSiesa->click();
    ASSERT_TRUE(mensajes->Messages.empty()) << mensajes->Messages.front().Text.toStdString();
    ASSERT_NE(d->frxReporte->Preview(), nullptr);
    const int paginas = d->frxReporte->PageCount();
    const QString t = pdftools::Text(Pdf(d->frxReporte));
    // The line numbers as printed, in order: one data band per row of the document.
    QStringList impresas;
    QRegularExpression re(QStringLiteral("Número de Lìnea:\\s+(\\S+)"));
    for (auto it = re.globalMatch(t); it.hasNext();) impresas << it.next().captured(1);
    EXPECT_EQ(impresas, lineas);
    EXPECT_EQ(t.count(QStringLiteral("Detalle: ")), lineas.size());

    f->BitBtnErrorSiesa->click();
    EXPECT_EQ(d->frxReporte->PageCount(), paginas);
}
