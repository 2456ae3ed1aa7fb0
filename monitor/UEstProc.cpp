#include "monitor/UEstProc.h"

#include "db/field.h"
#include "db/param.h"
#include "host/application.h"
#include "library/UGnLibre.h"
#include "remote/connection.h"
#include "rtl/text.h"
#include "screen/tgauge.h"

#include <QColor>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>

using db::TFieldType;
using db::TParamType;

TEstTimer* gEstTimer = nullptr;

namespace {

constexpr int kIntervaloMs = 20000;
constexpr int kPausaMs = 1500;

void PonerTexto(QLabel* L, const QString& Texto) {
    if (L) L->setText(Texto);
}

// A colour component truncated to an integer, kept within 0 and 255.
int Componente(double V) {
    // Written as a negation so that NaN, which fails the comparison, also gives 0.
    if (!(V > 0)) return 0;
    return V >= 255 ? 255 : int(V);
}

}  // namespace

// Unset, non-numeric or negative text gives 1500, as does 1500 or more; "200" gives 200 and "0"
// removes the pause.
int PausaEstProc() {
    bool ok = false;
    const int v = qEnvironmentVariable("VARNEK_MONITOR_PAUSA_MS").trimmed().toInt(&ok);
    return ok && v >= 0 && v < kPausaMs ? v : kPausaMs;
}

TEstTimer::TEstTimer() : FPausaMs(PausaEstProc()) {
    FTimer = new QTimer(host::Application());
    FTimer->setObjectName(QStringLiteral("TmrEstProc"));
    FTimer->stop();
    FTimer->setInterval(kIntervaloMs);
    QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] { TimerActualizar(FTimer); });
    // The pause after a refresh: the screen goes on painting and answering while it lasts.
    FPausa = new QTimer(host::Application());
    FPausa->setObjectName(QStringLiteral("TmrEstProcPausa"));
    FPausa->setSingleShot(true);
    QObject::connect(FPausa, &QTimer::timeout, FPausa, [this] { FinPausa(); });
    FCdsGnRgpro = std::make_unique<SClientDataSet>(nullptr);
    FCdsGnRgpro->Params().Clear();
}

TEstTimer::~TEstTimer() {
    if (FTimer) FTimer->stop();
    delete FTimer.data();  // leaves the application's components by itself
    delete FPausa.data();
}

void TEstTimer::FinPausa() {
    FEnRefresco = false;
    if (FReanudar && FTimer) FTimer->start();
    FReanudar = false;
}

void TEstTimer::TimerActualizar(QObject*) {
    host::Application()->HandleEvent([this] { ActEstado(); });
}

void TEstTimer::ActEstado() {
    // A refresh lets the UI process its messages; a timer tick or a click handled there must
    // not start a second refresh on the same dataset.
    if (FEnRefresco) return;
    FEnRefresco = true;
    try {
        Leer();
    } catch (...) {
        FEnRefresco = false;
        FReanudar = false;
        throw;
    }
    // The refresh ends when its pause does; until then no other one starts.
    if (FPausaMs > 0 && FPausa) FPausa->start(FPausaMs);
    else FinPausa();
}

void TEstTimer::Leer() {
    SClientDataSet& cds = *FCdsGnRgpro;
    cds.Close();
    cds.SetRemoteServer(FDComCnction.data());
    cds.SetProviderName(QStringLiteral("DtsPGnRgpro"));
    if (cds.Params().Count() == 0) {
        cds.Params().CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"), TParamType::ptInput);
        cds.Params().CreateParam(TFieldType::ftInteger, QStringLiteral("PIN_RMT_IPRO"), TParamType::ptInput);
        cds.Params().CreateParam(TFieldType::ftString, QStringLiteral("PST_COD_PROG"), TParamType::ptInput);
        cds.Params().CreateParam(TFieldType::ftString, QStringLiteral("PST_COD_USUA"), TParamType::ptInput);
    }
    cds.Params().ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(FCodEmpr);
    cds.Params().ParamByName(QStringLiteral("PIN_RMT_IPRO")).SetAsInteger(FInSessionID);
    cds.Open();

    if (!cds.IsEmpty() && cds.FieldByName(QStringLiteral("COD_EMPL"))->AsFloat() != 0) {
        PonerTexto(FLblInfo, cds.FieldByName(QStringLiteral("COD_EMPL"))->AsString() + u' ' +
                                 rtl::Trim(cds.FieldByName(QStringLiteral("NOM_EMPL"))->AsString()));
        PonerTexto(FLblTiempo, TDtmGnLibre::TimeEllapsed(FDtHorInic, rtl::Now()));
        const int32_t n = cds.FieldByName(QStringLiteral("NUM_RGPR"))->AsInteger();
        if (n > 0 && n != FCantRegis) {
            FCantRegis = n;
            if (FBarra) FBarra->SetMaxValue(n);
        }
        if (FLblDesProc) {
            const QString d = rtl::Trim(cds.FieldByName(QStringLiteral("DES_RGPR"))->AsString());
            if (!d.isEmpty()) FLblDesProc->setText(d);
        }
        const db::TField* nroRegi = cds.FieldByName(QStringLiteral("NRO_REGI"));
        if (FBarra) FBarra->SetProgress(nroRegi->AsInteger());
        PonerTexto(FLblItemActual, nroRegi->AsString() + QStringLiteral(" de ") + QString::number(FCantRegis));
        if (FBarra) {
            // The step counts refreshes: towards yellow up to half done, towards red after.
            const double ratio =
                FBarra->MaxValue() > 0 ? double(FBarra->Progress()) / double(FBarra->MaxValue()) : 0.0;
            if (ratio > 0.5) FColorVerde = std::max(FColorVerde - FPasosDeColor, 0.0);
            else FColorRojo = std::min(FColorRojo + FPasosDeColor, 255.0);
            FBarra->setForeColor(QColor(Componente(FColorRojo), Componente(FColorVerde), 0));
            FBarra->repaint();
        }
        host::Application()->ProcessMessages();
    }
}

void IniciarEstProc(TGauge* pGgeBarra, int32_t pInCantRegis, QLabel* pLblInfo, QLabel* pLblTiempo,
                    QLabel* pLblItemActual, QLabel* pLblDesProc) {
    if (!gEstTimer) gEstTimer = new TEstTimer();
    TEstTimer& t = *gEstTimer;
    // A new run: no refresh may show it against the previous run's start; "Actualizar" binds
    // this run and starts the refreshes again.
    if (t.FTimer) t.FTimer->stop();
    t.FReanudar = false;
    t.FCantRegis = pInCantRegis;
    t.FBarra = pGgeBarra;
    t.FLblInfo = pLblInfo;
    t.FLblTiempo = pLblTiempo;
    t.FLblItemActual = pLblItemActual;
    if (pLblDesProc) t.FLblDesProc = pLblDesProc;
    PonerTexto(pLblInfo, QString());
    PonerTexto(pLblTiempo, QStringLiteral("0D:0H:0M:0S"));
    PonerTexto(pLblItemActual, QStringLiteral("0 de ") + QString::number(pInCantRegis));
    PonerTexto(pLblDesProc, QStringLiteral("Procesando..."));
    if (pGgeBarra) {
        pGgeBarra->SetMaxValue(pInCantRegis);
        pGgeBarra->SetProgress(0);
    }
    t.FColorRojo = 0;
    t.FColorVerde = 255;
    if (pGgeBarra) pGgeBarra->setForeColor(QColor(0, 255, 0));
    t.FPasosDeColor = 255.0 / (double(pInCantRegis) / 2.0);
}

void ActualizarEstProc(remote::TRemoteConnection* pDComCnction, int16_t pSmCodEmpr,
                       int32_t pInSessionID, TGauge* pGgeBarra, QLabel* pLblInfo,
                       QLabel* pLblTiempo, QLabel* pLblItemActual, rtl::TDateTime pDtHorInic,
                       QLabel* pLblDesProc) {
    // The progress page can be refreshed before the first run: there is nothing to show yet.
    if (!gEstTimer) return;
    TEstTimer& t = *gEstTimer;
    if (t.FDComCnction != pDComCnction) t.FDComCnction = pDComCnction;
    if (t.FCodEmpr != pSmCodEmpr) t.FCodEmpr = pSmCodEmpr;
    if (t.FInSessionID != pInSessionID) t.FInSessionID = pInSessionID;
    if (t.FBarra != pGgeBarra) t.FBarra = pGgeBarra;
    if (t.FLblInfo != pLblInfo) t.FLblInfo = pLblInfo;
    if (t.FLblTiempo != pLblTiempo) t.FLblTiempo = pLblTiempo;
    if (t.FLblItemActual != pLblItemActual) t.FLblItemActual = pLblItemActual;
    if (pLblDesProc && t.FLblDesProc != pLblDesProc) t.FLblDesProc = pLblDesProc;
    t.FDtHorInic = pDtHorInic;
    // Stopped while refreshing and started when the refresh's pause ends, so the next tick
    // comes a full interval after this refresh ends.
    t.FTimer->stop();
    t.FReanudar = true;
    t.ActEstado();
}

// Harmless without a monitor, as deleting null does nothing; nulling the pointer makes
// ActualizarEstProc return at once again.
void LiberarEstProc() {
    delete gEstTimer;
    gEstTimer = nullptr;
}
