/*
 * Drives the process screen through a run on behalf of the tests and builds the summary texts they
 * expect. Preparar sets up a private drive root, the caller then loads the screen, and Tomar picks
 * up the global screen and data module that the control helpers work through. Consultar comes back
 * after both the query and the pre-check have ended, so Aceptar can follow directly. The helpers
 * that list dataset rows move the cursor and leave it at the end.
 */
#include "corrida.h"

#include "appserver/interface/digitoverificacion.h"
#include "host/sclientdataset.h"
#include "host/tvsdbqbe.h"
#include "module/cnmtupex.h"
#include "rtl/paths.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#include "screen/prevalidacion.h"
#include "tests/screen/esperaconsulta.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QRadioButton>

namespace corrida {

const QString kAviso = QStringLiteral(
    "Podrá consultar el estado del proceso en la pestaña \"Estadísticas del Proceso\".\r"
    "Una vez terminado el proceso se indicará la finalización del mismo.");
const QString kPrefijoHilo = QStringLiteral("Error en la ejecución del hilo de Liquidación: ");

// One count fills both places of "%2 de %2": N = 12 gives "12 de 12", and a run that processed
// nothing gives "0 de 0".
static QString Cabeza(const QString& T, int N) {
    return QStringLiteral("Tiempo Total de Liquidación: %1\rRegistros procesados: %2 de %2\r").arg(T).arg(N);
}

QString Exito(const QString& T, int N) {
    return Cabeza(T, N) + "Proceso Terminado Exitosamente.\rPor favor verifique el resultado del envío a Siesa";
}

// Error is inserted last, so a percent sequence inside it is not taken for a place marker.
// Resultado 0 and Error "x" end the text with "[0],[x]".
QString ConErrores(const QString& T, int N, int Resultado, const QString& Error) {
    return Cabeza(T, N) + QStringLiteral("Proceso Terminado con Errores. Ver Detalle.[%1],[%2]").arg(Resultado).arg(Error);
}

void TCorrida::Preparar() {
    ASSERT_TRUE(unidad.isValid());
    rtl::SetDriveRoot(unidad.path());
    ASSERT_TRUE(QDir().mkpath(Carpeta()));
    // These settings are global; formato copied them when the fixture was built, before this
    // change, so that TearDown can restore them.
    rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    rtl::FormatSettings().DateSeparator = '/';
    qputenv("VARNEK_MONITOR_PAUSA_MS", "0");
}

void TCorrida::Tomar() {
    f = FrmNmTupex;
    d = DtmNmTupex;
    ASSERT_TRUE(f && d);
    // Answers the query's request for conditions without a dialog. The optional holds a value, an
    // empty list, which differs from an optional without one.
    f->VSDBQbe1->AskConditions = [](const QList<host::TQbeCondition>&) {
        return std::optional<QList<host::TQbeCondition>>(QList<host::TQbeCondition>{});
    };
}

void TCorrida::TearDown() {
    VOpUnLoadDll();
    rtl::FormatSettings() = formato;
    rtl::SetDriveRoot(QString());
}

void TCorrida::Elegir(int Item) { f->RdgInterfaz->Button(Item)->click(); }

void TCorrida::Consultar(const QString& Fecha) {
    f->EdtFecProc->setText(Fecha);
    f->VSDBQbe1->click();
    EsperarConsulta(f->VSDBQbe1);
    EsperarPrevalidacion();
}

void TCorrida::EsperarPrevalidacion() {
    QElapsedTimer reloj;
    reloj.start();
    // Events keep being handled during the wait, for at most about 30 seconds. The assertion below
    // then tells a timeout from a normal end, but it leaves just this helper: the calling test
    // goes on.
    while (f->Prevalidacion()->EnCurso() && reloj.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    ASSERT_FALSE(f->Prevalidacion()->EnCurso()) << "la prevalidación no terminó";
}

void TCorrida::Aceptar() { f->BitBtnAcepta->click(); }

QStringList TCorrida::Textos() {
    QStringList r;
    for (const host::TMessage& m : mensajes->Messages) r << m.Text;
    return r;
}

QString TCorrida::Carpeta() const { return unidad.filePath(QStringLiteral("varnek/garh/nm/wrk")); }

QStringList TCorrida::Documentos() const {
    return QDir(Carpeta()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList TCorrida::Filas(db::TDataSet& Ds) {
    QStringList r;
    for (Ds.First(); !Ds.Eof(); Ds.Next()) {
        QStringList v;
        for (int i = 0; i < Ds.Fields().Count(); ++i) v << Ds.Fields()[i]->AsString();
        r << v.join(u'|');
    }
    return r;
}

// Lines are counted from 1 over the whole preview, accepted rows included: if the second and third
// of three rows have a wrong check digit or a blank phone, the result is "2", "3".
QStringList TCorrida::Rechazables() {
    QStringList l;
    auto* c = d->CdsTerceros;
    int i = 0;
    for (c->First(); !c->Eof(); c->Next()) {
        ++i;
        if (interfaz::DigitoVerificacion(int64_t(c->FieldByName("COD_TERC")->AsFloat())) !=
                c->FieldByName("DIG_VERI")->AsInteger() ||
            c->FieldByName("TEL_TERC")->AsString().trimmed().isEmpty())
            l << QString::number(i);
    }
    return l;
}

QStringList TCorrida::LineasCargadas() {
    QStringList l;
    // With no document loaded the dataset is closed, and the answer is an empty list.
    if (!d->CdsErrores->Active()) return l;
    for (d->CdsErrores->First(); !d->CdsErrores->Eof(); d->CdsErrores->Next())
        l << d->CdsErrores->FieldByName("F_NRO_LINEA")->AsString();
    return l;
}

// Tests compare this list with seven equal values, so adding a control here means changing that
// length there.
QList<bool> TCorrida::Bloqueables() const {
    return {f->BitBtnAcepta->isEnabled(), f->BitBtnCancela->isEnabled(), f->VSDBQbe1->isEnabled(),
            f->RdgInterfaz->isEnabled(),  f->EdtFecProc->isEnabled(),    f->VsFecha1->isEnabled(),
            f->cmbEmpresa->isEnabled()};
}

} // namespace corrida
