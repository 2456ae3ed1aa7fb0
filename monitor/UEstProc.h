#pragma once
// UEstProc: the progress monitor of a run. It reads the run's process-registry row (provider
// DtsPGnRgpro) and shows it on the progress page: the last employee handled, the elapsed time,
// the "n de m" counter and a gauge whose colour walks from green through yellow to red.
// Everything here runs on the UI thread.
#include "host/sclientdataset.h"
#include "rtl/datetime.h"

#include <QPointer>
#include <cstdint>
#include <memory>

class QLabel;
class QTimer;
class TGauge;
namespace remote { class TRemoteConnection; }

/// The monitor: not a component; one instance serves every run of the module.
class TEstTimer {
public:
    TEstTimer();
    virtual ~TEstTimer();  // Destroy
    TEstTimer(const TEstTimer&) = delete;
    TEstTimer& operator=(const TEstTimer&) = delete;

    /// One refresh: reads the registry row, updates labels, gauge and colour, then pauses
    /// without blocking the screen (the pause runs on after the call returns). A refresh asked
    /// for while another is still unfinished, its pause included, is skipped.
    void ActEstado();
    /// The timer's handler: one refresh, an error shown by the application's standard display.
    void TimerActualizar(QObject* Sender);

    // Widgets and the connection belong to the screen; the guarded pointers become null when
    // the screen frees them, so a late refresh never touches freed memory.
    QPointer<remote::TRemoteConnection> FDComCnction;
    QPointer<QTimer> FTimer;  // owned by the application object; freed by Destroy
    int16_t FCodEmpr = 0;
    int32_t FCantRegis = 0;
    int32_t FInSessionID = 0;
    QPointer<TGauge> FBarra;
    QPointer<QLabel> FLblDesProc;
    QPointer<QLabel> FLblInfo;
    QPointer<QLabel> FLblTiempo;
    QPointer<QLabel> FLblItemActual;
    std::unique_ptr<SClientDataSet> FCdsGnRgpro;
    rtl::TDateTime FDtHorInic;
    double FColorRojo = 0;
    double FColorVerde = 255;
    double FPasosDeColor = 0;

    /// Milliseconds of the pause after each refresh (1500 unless a setting shortens it).
    int FPausaMs = 1500;

    /// Whether a refresh is under way (its pause included).
    bool EnRefresco() const { return FEnRefresco; }
    /// Set by ActualizarEstProc: the refresh timer starts again when the pause ends.
    bool FReanudar = false;

private:
    void Leer();               // the read and the display of one refresh
    void FinPausa();           // the refresh is over
    QPointer<QTimer> FPausa;   // owned by the application object; freed by Destroy
    bool FEnRefresco = false;  // a refresh is under way
};

/// The module's monitor: none until the first IniciarEstProc.
extern TEstTimer* gEstTimer;

/// Resets the display for a new run of pInCantRegis records (at least 1) and stops the refresh
/// timer until the next ActualizarEstProc. A description label of nullptr keeps the one given
/// before.
void IniciarEstProc(TGauge* pGgeBarra, int32_t pInCantRegis, QLabel* pLblInfo, QLabel* pLblTiempo,
                    QLabel* pLblItemActual, QLabel* pLblDesProc = nullptr);

/// Binds the run (connection, company, session id, widgets, start instant), refreshes at once
/// and leaves the 20-second refresh timer running from the end of that refresh's pause. Before
/// any IniciarEstProc it does nothing.
void ActualizarEstProc(remote::TRemoteConnection* pDComCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                       TGauge* pGgeBarra, QLabel* pLblInfo, QLabel* pLblTiempo, QLabel* pLblItemActual,
                       rtl::TDateTime pDtHorInic, QLabel* pLblDesProc = nullptr);

/// Stops and frees the monitor, its timer and its dataset (at module unload).
void LiberarEstProc();

/// The pause after each refresh: 1500 ms, or less when VARNEK_MONITOR_PAUSA_MS holds a
/// smaller number of milliseconds (0 or more).
int PausaEstProc();
