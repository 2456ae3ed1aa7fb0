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
#include <QSqlDatabase>
#include <QSqlQuery>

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
    for (auto it = re.globalMatch(t); it.hasNext();)
        impresas << it.next().captured(1);
    EXPECT_EQ(impresas, lineas);
    EXPECT_EQ(t.count(QStringLiteral("Detalle: ")), lineas.size());

    f->BitBtnErrorSiesa->click();
    EXPECT_EQ(d->frxReporte->PageCount(), paginas);
}

namespace {

// Statements on the demo database beside the server.
int Ejecutar(const QString& Sentencia) {
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reportes"));
        db.setDatabaseName(Demo().BaseDatos);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(Sentencia)) << Sentencia.toStdString();
        n = q.next() ? q.value(0).toInt() : q.numRowsAffected();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reportes"));
    return n;
}

}  // namespace

// A run that ends with the error summary: "Errores de Proceso" prints every error of the run,
// the lines the server logged for the session and the error the worker brought back, the
// one in brackets in the summary.
TEST_F(ReportesDeCorrida, ErroresDeProcesoImprimeCadaErrorDeLaCorrida) {
    // Two of the previewed third parties the server cannot build (a number with a fraction
    // where the tax number is): it logs a line for each.
    Elegir(2);
    Consultar("01/01/2010");
    QStringList malos;
    db::TDataSet* vista = d->CdsTerceros;
    for (vista->First(); !vista->Eof() && malos.size() < 2; vista->Next())
        malos << vista->FieldByName(QStringLiteral("COD_TERC"))->AsString();
    const auto mover = [&](const char* Cambio, const char* Donde) {
        for (const char* t : {"GN_TERCE SET COD_TERC = COD_TERC", "BI_EMPLE SET COD_EMPL = COD_EMPL",
                              "NM_CONTR SET COD_EMPL = COD_EMPL"}) {
            const QString tabla = QString::fromLatin1(t);
            Ejecutar(
                QStringLiteral("UPDATE %1 %2 WHERE COD_EMPR = 1 AND %3 IN (%4)")
                    .arg(tabla, QString::fromLatin1(Cambio), tabla.section(u' ', 2, 2), QString::fromLatin1(Donde)));
        }
    };
    const QString originales = malos.join(u',');
    QStringList movidos;
    for (const QString& m : malos)
        movidos << m + QStringLiteral(".5");
    mover("+ 0.5", originales.toLatin1().constData());
    Consultar("01/01/2010");
    mensajes->Messages.clear();
    Aceptar();
    mover("- 0.5", movidos.join(u',').toLatin1().constData());
    ASSERT_TRUE(f->BitBtnErrProc->isEnabled()) << Textos().join(u'\n').toStdString();
    mensajes->Messages.clear();
    f->BitBtnErrProc->click();
    ASSERT_TRUE(mensajes->Messages.empty()) << mensajes->Messages.front().Text.toStdString();
    QString t = pdftools::Text(Pdf(DtmGnLibre->RptErrores));
    for (const QString& m : movidos)
        EXPECT_TRUE(t.contains(QStringLiteral("no se pudo construir: El campo COD_TERC no es un número entero: ") + m))
            << t.toStdString();

    // The worker's program login refused: nothing reached the server's log.
    const QString clave = gStPassUsua;
    gStPassUsua = QStringLiteral("otra");
    Consultar("01/01/2010");
    mensajes->Messages.clear();
    Aceptar();
    gStPassUsua = clave;
    ASSERT_TRUE(f->BitBtnErrProc->isEnabled());
    ASSERT_EQ(Textos().size(), 2);
    EXPECT_TRUE(Textos()[1].contains(QStringLiteral("Error al iniciar sesión: Usuario o contraseña no válidos")));
    mensajes->Messages.clear();
    f->BitBtnErrProc->click();
    t = pdftools::Text(Pdf(DtmGnLibre->RptErrores));
    EXPECT_TRUE(t.contains(QStringLiteral("Error al iniciar sesión: Usuario o contraseña no válidos")))
        << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("no se pudo construir"))) << "the last run's errors only";
}

TEST_F(ReportesDeCorrida, ErroresDeProcesoNamesTheProgramAndUserOfTheSessionInItsFooter) {
    Elegir(0);
    Consultar("01/01/2016");
    gStPassUsua = "otra";  // the worker's login is refused: the error summary
    Aceptar();
    ASSERT_TRUE(f->BitBtnErrProc->isEnabled());
    mensajes->Messages.clear();
    f->BitBtnErrProc->click();
    ASSERT_TRUE(mensajes->Messages.empty()) << mensajes->Messages.front().Text.toStdString();
    const QString t = pdftools::Text(Pdf(DtmGnLibre->RptErrores));
    EXPECT_TRUE(t.contains(QRegularExpression("VarneK:\\s+VNmTupex"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QRegularExpression("Usuario:\\s+" + gStCodiUsua + "\\b"))) << t.toStdString();
    EXPECT_FALSE(gStCodiUsua.isEmpty());
}
