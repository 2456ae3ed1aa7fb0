#pragma once
// TFrmNmTupex: the process screen of the payroll-to-Siesa interface. On the base process form
// it adds the choice of interface, the date and consecutive inputs, the preview grid, the
// progress page and the two error-report buttons. The controls and their places come from
// the layout resource UNmTupex.ui; this class binds their handlers and runs them.
#include "host/frmformaprocesos.h"
#include "rtl/datetime.h"
#include "rtl/variant.h"
#include "ui_UNmTupex.h"  // generated from UNmTupex.ui

#include <QColor>
#include <cstdint>
#include <memory>

namespace db {
class TDataSet;
class TClientDataSet;
}
class TBloqueoControles;
class TThLiquidador;
class TPrevalidacionVista;
class QTimer;

/// The chosen date: the server's date-time at creation, then the date of the last accepted
/// query click.
extern rtl::TDateTime gDtFecha;
/// Start time of the current run.
extern rtl::TDateTime gDtHorInic;
/// Consecutive of the last run.
extern int32_t gInConsecutivo;

/// The system colour of inactive window borders (disabled consecutive box): the classic
/// grey, which tells a disabled box from an enabled white one at a glance.
inline const QColor clInactiveBorder{0xD4, 0xD0, 0xC8};

class TFrmNmTupex : public TFrmFormaProcesos, public Ui::FrmNmTupexDiseno {
    Q_OBJECT
public:
    TFrmNmTupex();
    ~TFrmNmTupex() override;

    void FormCreate(QObject* Sender) override;
    void cmbEmpresaChange(QObject* Sender) override;
    void RdgInterfazClick(QObject* Sender);
    void VSDBQbe1Click(QObject* Sender);
    void VSDBQbe1SetupParametros();
    void VsFecha1Click(QObject* Sender);
    /// "Errores Siesa": the Siesa error report over CdsErrores, prepared afresh, in its preview.
    void BitBtnErrorSiesaClick(QObject* Sender);
    /// "Errores de Proceso": the library's report of the session's logged errors.
    void BitBtnErrProcClick(QObject* Sender);
    /// Runs the chosen interface once on a worker thread and presents its outcome.
    void BitBtnAceptaClick(QObject* Sender);
    /// Refreshes the progress page from the run's registry row, then every 20 seconds.
    void BitBtnActualizarClick(QObject* Sender);
    /// The checks before a run: web-service row, a preview with records, the consecutive.
    void ValidarDatos();

    /// The current company: the application object's Tag, read each time.
    int16_t CodEmpr() const;
    /// Consecutive box and date caption for the movements (True) or the third parties.
    void AjustarControles(bool pBoMovContable);

    /// The application server's date and time.
    rtl::TDateTime BuscarFechaServidor();

    /// Asks the server's pre-check about the open preview (prevalidacion.h); the data
    /// module calls it after each preview opens.
    void PrevalidarVista();
    TPrevalidacionVista* Prevalidacion() const { return FPrevalidacion; }

protected:
    /// While a run waits the screen stays open: closing it then would free what the run uses.
    void closeEvent(QCloseEvent* E) override;

private:
    bool FEnCorrida = false;  // a run is waiting for its worker
    // The preview while its rows are read in the background (consultavista.cpp): the
    // controls that use it are held, and the grid shows the first rows read.
    std::unique_ptr<TBloqueoControles> FBloqueoConsulta;
    db::TClientDataSet* FCdsAvance = nullptr;
    void EnlazarConsulta();
    TPrevalidacionVista* FPrevalidacion = nullptr;
    QTimer* FTmrConsecutivo = nullptr;  // the consecutive typed: the voucher checked again
    // The run's steps (corrida.cpp).
    rtl::Variant EntradaCorrida(const QString& pStIdCorrida) const;
    void MostrarResumen(const TThLiquidador& pThLiquidador, rtl::Variant& pVaProgreso);
    void CargarDocumentoErrores(const QString& pStDocumento);

    void Disenar();
    void EnlazarEventos();
    void EnlazarDataset(db::TDataSet* Ds);
};

/// The one process screen while the module is loaded.
extern TFrmNmTupex* FrmNmTupex;
