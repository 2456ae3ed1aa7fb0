// The run of the process screen: "Aceptar" runs the chosen interface once on a worker thread
// while the screen shows the progress page, then shows the summary and, when Siesa rejected
// records, saves the returned error document and loads it for the Siesa error report.
// "Actualizar" refreshes the progress page on demand.
#include "screen/UNmTupex.h"

#include "host/application.h"
#include "host/messagebox.h"
#include "host/sclientdataset.h"
#include "host/sdcomconnection.h"
#include "host/session.h"
#include "host/tvsdbqbe.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "monitor/UEstProc.h"
#include "remote/errors.h"
#include "rtl/convert.h"
#include "rtl/exceptions.h"
#include "rtl/guid.h"
#include "screen/DNmTupex.h"
#include "screen/bloqueo.h"
#include "screen/documentoerrores.h"
#include "screen/resumen.h"
#include "screen/prevalidacion.h"
#include "server/UCrearProceso.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QRadioButton>
#include <exception>
#include <memory>

namespace {

constexpr int kMovContable = 3;
const QChar CR = u'\r';

} // namespace

void TFrmNmTupex::ValidarDatos() {
    DtmNmTupex->ValidarWebse();
    const QString sinRegistros = QStringLiteral("Por favor seleccione los registros a procesar");
    if (RdgInterfaz->ItemIndex() != kMovContable) {
        if (DtmNmTupex->CdsTerceros->IsEmpty()) throw rtl::Exception(sinRegistros);
        gInConsecutivo = 0;
        return;
    }
    if (DtmNmTupex->cdsMovContable->IsEmpty()) throw rtl::Exception(sinRegistros);
    const QString consecutivo = EdtSecuencial->text().trimmed();
    if (consecutivo.isEmpty())
        throw rtl::Exception(
            QStringLiteral("Por favor asigne el consecutivo para ser enviado al proceso de interfaz"));
    try {
        gInConsecutivo = rtl::StrToInt(consecutivo);
    } catch (const rtl::EConvertError& e) {
        throw rtl::Exception(QStringLiteral("Por favor asigne un consecutivo de tipo numérico,") + e.Message());
    }
    // Siesa numbers its vouchers from 1: a voucher 0 would be posted under no number.
    if (gInConsecutivo <= 0) throw rtl::Exception(QStringLiteral("Por favor asigne un consecutivo mayor que cero"));
}

rtl::Variant TFrmNmTupex::EntradaCorrida(const QString& pStIdCorrida) const {
    return DtmNmTupex->EntradaCorrida(RdgInterfaz->ItemIndex(), pStIdCorrida, gInConsecutivo, gDtFecha);
}

void TFrmNmTupex::BitBtnAceptaClick(QObject*) {
    rtl::Variant salida = rtl::VarArrayOf({}), progreso = rtl::VarArrayOf({});
    BitBtnErrorSiesa->setEnabled(false);
    BitBtnErrProc->setEnabled(false);
    const QString idCorrida = rtl::CreateGuidString();

    DtmGnLibre->LimpiarLogErrores(DCOMCnction, CodEmpr(), gInSessionID, gStCodiUsua, gStNombProg);
    DtmGnLibre->InicLog();
    gDtHorInic = BuscarFechaServidor();
    // A server that restarted since the screen connected gave the connection a new session on
    // the first call above; the run, its log and its registry row go under that session.
    gInSessionID = host::SessionNumber(DCOMCnction->SessionId());
    ValidarDatos();
    const rtl::Variant entrada = EntradaCorrida(idCorrida);

    // From here the screen answers the user while it waits; nothing may start a second run
    // or change what this one was given.
    TBloqueoControles bloqueo{BitBtnAcepta, BitBtnCancela, VSDBQbe1, RdgInterfaz, GrbFecProc,
                            GroupBox1, cmbEmpresa};
    FEnCorrida = true;
    const std::unique_ptr<bool, void (*)(bool*)> fin(&FEnCorrida, [](bool* b) { *b = false; });
    auto hilo = std::make_unique<TThLiquidador>(true);
    hilo->SetPriority(QThread::HighPriority);
    hilo->SetDataIn(entrada);
    hilo->SetIndice(RdgInterfaz->ItemIndex());
    // The worker's end posts an event to this thread, which wakes the wait below.
    connect(hilo.get(), &TThread::Finalizado, this, [] {}, Qt::QueuedConnection);
    hilo->Start();

    IniciarEstProc(GgePorProc, VSDBQbe1->Dataset() ? VSDBQbe1->Dataset()->RecordCount() : 0, LblNomEmpl,
                   LblEllapsed, LblItemActual, nullptr);
    PgeProceso->setTabVisible(PgeProceso->indexOf(TbsProgreso), true);
    host::Application()->ProcessMessages();
    PgeProceso->setCurrentWidget(TbsProgreso);
    host::MessageBox(QStringLiteral("Podrá consultar el estado del proceso en la pestaña \"Estadísticas del "
                                    "Proceso\".") +
                         CR + QStringLiteral("Una vez terminado el proceso se indicará la finalización del mismo."),
                     Titulo(), host::MB_OK | host::MB_ICONINFORMATION);

    std::exception_ptr fallo;
    try {
        while (!hilo->Finished())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        salida = hilo->DataOut();
        MostrarResumen(*hilo, progreso);
    } catch (...) {
        fallo = std::current_exception();
    }

    // Clean-up, whatever happened above; the worker is freed even when the registry row
    // cannot be deleted.
    std::exception_ptr falloLimpieza;
    try {
        // What was previewed has been sent: the grid no longer offers it for a second send.
        DtmNmTupex->CdsTerceros->Close();
        DtmNmTupex->cdsMovContable->Close();
        DtmGnLibre->LimpiarRegistroProc(DCOMCnction, CodEmpr(), gInSessionID, gStCodiUsua, gStNombProg);
    } catch (...) {
        falloLimpieza = std::current_exception();
    }
    hilo.reset();
    // What the pre-check marked was before the send.
    FPrevalidacion->Limpiar();
    if (fallo) std::rethrow_exception(fallo);

    // The rejections are kept even when the registry row could not be deleted.
    const bool hayDocumento = salida.IsArray() && salida.Count() > 1 && salida[0] == rtl::Variant(2);
    BitBtnErrorSiesa->setEnabled(false);
    if (hayDocumento) CargarDocumentoErrores(salida[1].AsString());
    if (falloLimpieza) std::rethrow_exception(falloLimpieza);
}

void TFrmNmTupex::MostrarResumen(const TThLiquidador& pThLiquidador, rtl::Variant& pVaProgreso) {
    rtl::Variant entrada = rtl::VarArrayOf(
        {int32_t(host::Application()->Tag()), gInSessionID, gStNombProg, gStCodiUsua});
    rtl::Variant error = QString();
    // A server that went away during the run cannot tell the totals; the summary still tells
    // the run's outcome, with the failure in its brackets when the worker had none of its own.
    QString falloProgreso;
    try {
        DCOMCnction->AppServer().Invoke(QStringLiteral("Progreso"), {&entrada, &pVaProgreso, &error});
    } catch (const remote::ERemoteError& e) {
        falloProgreso = e.Message();
        pVaProgreso = rtl::VarArrayOf({0, QString(), 0, 0});
    }
    PgeProceso->setTabVisible(PgeProceso->indexOf(TbsProgreso), false);
    const rtl::TDateTime fin = falloProgreso.isEmpty() ? BuscarFechaServidor() : rtl::Now();
    host::Application()->ProcessMessages();

    const QString t = TDtmGnLibre::TimeEllapsed(gDtHorInic, fin);
    const QString detalle = pThLiquidador.Error().isEmpty() ? falloProgreso : pThLiquidador.Error();
    const bool conErrores = CorridaConErrores(pThLiquidador.Resultado(), detalle);
    host::MessageBox(ResumenCorrida(t, pVaProgreso[2].AsInteger(), pThLiquidador.Resultado(), detalle), Titulo(),
                     host::MB_OK | (conErrores ? host::MB_ICONERROR : host::MB_ICONINFORMATION));
    if (conErrores) AnotarErrorDeCorrida(detalle);
    BitBtnErrProc->setEnabled(conErrores);
    host::Application()->ProcessMessages();
}

void TFrmNmTupex::CargarDocumentoErrores(const QString& pStDocumento) {
    const QString archivo =
        GuardarDocumentoErrores(NombreDocumentoErrores(rtl::Now()), pStDocumento);
    DtmNmTupex->CdsErrores->Close();
    DtmNmTupex->CdsErrores->LoadFromFile(archivo);
    DtmNmTupex->CdsErrores->Open();
    BitBtnErrorSiesa->setEnabled(true);
}

void TFrmNmTupex::closeEvent(QCloseEvent* E) {
    if (!FEnCorrida) {
        // A preview still being read is dropped with the screen.
        VSDBQbe1->Cancelar();
        return TFrmFormaProcesos::closeEvent(E);
    }
    E->ignore();
    host::MessageBox(QStringLiteral("Hay un proceso en ejecución; la pantalla podrá cerrarse cuando termine."),
                     Titulo(), host::MB_OK | host::MB_ICONINFORMATION);
}

void TFrmNmTupex::BitBtnActualizarClick(QObject*) {
    ActualizarEstProc(DCOMCnction, CodEmpr(), gInSessionID, GgePorProc, LblNomEmpl, LblEllapsed, LblItemActual,
                      gDtHorInic, nullptr);
}
