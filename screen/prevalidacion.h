#pragma once
// The pre-check of the screen's preview. After each preview opens, the screen asks the
// application server's PreValidar, on a thread and a connection of its own, which rows the
// run would not post: those rows get a light red background and the reasons as their
// tooltip, and the status line says how many. A server without the method (an older one) is
// left alone: nothing is marked and the status line keeps its text. Any change of the
// preview's rows drops the marks, and an answer for rows no longer shown is ignored.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "rtl/datetime.h"

class QLabel;
class QThread;
class TDBGrid;
class TDelegadoMarcas;

/// What the screen asks the pre-check for: the preview's statement as the run sends it.
struct TPedidoPrevalidacion {
    int Empresa = 0;
    QString Programa;
    int Interfaz = 0;
    QString Sentencia;
    rtl::TDateTime Fecha;
    int32_t Consecutivo = 0;
};

class TPrevalidacionVista : public QObject {
    Q_OBJECT
public:
    TPrevalidacionVista(TDBGrid* Grilla, QLabel* Estado, QObject* Owner);
    ~TPrevalidacionVista() override;

    /// Starts the pre-check of the rows the grid shows now; an earlier one still going is
    /// forgotten.
    void Iniciar(const TPedidoPrevalidacion& Pedido);
    /// Drops the marks and gives the status line its text back.
    void Limpiar();

    /// Whether the server offers the pre-check (false once it answered that it has no such
    /// method).
    bool Ofrecida() const { return FOfrecida; }
    /// Whether a pre-check is going on.
    bool EnCurso() const { return FEnCurso; }
    /// The reasons shown for a row of the grid (0-based), empty when it is not marked.
    QString Motivos(int Fila) const { return FMarcas.value(Fila); }
    int Marcadas() const { return int(FMarcas.size()); }
    /// The light red of marked rows.
    static const QColor& ColorRechazo();

signals:
    /// A pre-check ended and what it found is on show (or it was not offered, or failed).
    void Terminada();

private:
    struct TRespuesta;
    /// The call on a connection of the calling thread; only plain values cross threads.
    static void Consultar(const TPedidoPrevalidacion& P, TRespuesta& R);
    void Aplicar(int Generacion, const TRespuesta& R);
    void MostrarEstado(const QString& Texto);

    QPointer<TDBGrid> FGrilla;
    QPointer<QLabel> FEstado;
    TDelegadoMarcas* FDelegado;
    QString FEstadoBase;
    bool FBaseTomada = false;
    bool FOfrecida = true;
    bool FEnCurso = false;
    int FGeneracion = 0;
    QHash<int, QString> FMarcas;  // row -> reasons, one a line
    QList<QPointer<QThread>> FHilos;
};
