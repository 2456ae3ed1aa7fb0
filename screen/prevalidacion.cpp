/*
 * Runs the pre-check in the background and shows its answer on the grid and the status label.
 * Iniciar clears the last result and starts a thread in which Consultar calls the server; the
 * answer is queued back to the UI thread, where Aplicar fills FMarcas, the table the delegate
 * reads while painting. Limpiar raises a generation number, so an answer asked for under an
 * earlier one is dropped on arrival. Members and widgets are touched on the UI thread only; the
 * worker fills a TRespuesta of its own.
 */
#include "screen/prevalidacion.h"

#include "db/dataset.h"
#include "db/datasetmodel.h"
#include "db/field.h"
#include "host/sdcomconnection.h"
#include "remote/errors.h"
#include "rtl/exceptions.h"
#include "screen/tdbgrid.h"

#include <QHelpEvent>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QThread>
#include <QToolTip>
#include <vector>

/// Paints marked rows light red and shows their reasons as tooltip.
class TDelegadoMarcas : public QStyledItemDelegate {
public:
    TDelegadoMarcas(const QHash<int, QString>& Marcas, QObject* Parent) : QStyledItemDelegate(Parent), FMarcas(Marcas) {}

protected:
    void initStyleOption(QStyleOptionViewItem* O, const QModelIndex& I) const override {
        QStyledItemDelegate::initStyleOption(O, I);
        // Set after the base call, which fills backgroundBrush from the model and would overwrite
        // the colour.
        if (FMarcas.contains(I.row())) O->backgroundBrush = TPrevalidacionVista::ColorRechazo();
    }
    bool helpEvent(QHelpEvent* E, QAbstractItemView* V, const QStyleOptionViewItem& O, const QModelIndex& I) override {
        if (E->type() == QEvent::ToolTip && FMarcas.contains(I.row())) {
            QToolTip::showText(E->globalPos(), FMarcas.value(I.row()), V);
            return true;
        }
        return QStyledItemDelegate::helpEvent(E, V, O, I);
    }

private:
    // The view's own table, not a copy, so a change of the marks shows at the next repaint.
    const QHash<int, QString>& FMarcas;
};

namespace {

// NoOfrecida stands apart from Fallida because it turns the pre-check off for later requests,
// while a failed one can be asked again.
enum class TFin { Hecha, NoOfrecida, Fallida };

}  // namespace

struct TPrevalidacionVista::TRespuesta {
    TFin Fin = TFin::Hecha;
    QString Error;
    int Leidos = 0;
    struct TFila {
        int Fila;
        QString Motivos;
        QString Clave;
    };
    std::vector<TFila> Filas;
    QStringList Comprobante;
};

const QColor& TPrevalidacionVista::ColorRechazo() {
    static const QColor c(0xFF, 0xD6, 0xD6);
    return c;
}

TPrevalidacionVista::TPrevalidacionVista(TDBGrid* Grilla, QLabel* Estado, QObject* Owner)
    : QObject(Owner), FGrilla(Grilla), FEstado(Estado), FDelegado(new TDelegadoMarcas(FMarcas, Grilla)) {
    Grilla->setItemDelegate(FDelegado);
    // New rows, or none: what was marked belonged to the rows before.
    connect(Grilla->Model(), &QAbstractItemModel::modelReset, this, &TPrevalidacionVista::Limpiar);
}

TPrevalidacionVista::~TPrevalidacionVista() {
    // A worker still running posts its answer to this object, so it must end first; the wait lasts
    // until its server call returns. Threads already deleted have a null pointer here.
    for (const QPointer<QThread>& h : FHilos)
        if (h) h->wait();
}

void TPrevalidacionVista::MostrarEstado(const QString& Texto) {
    if (!FEstado) return;
    // The label's text is taken once, before anything is appended, so a new message replaces the
    // last one instead of piling up after it.
    if (!FBaseTomada) {
        FEstadoBase = FEstado->text();
        FBaseTomada = true;
    }
    const QString t = Texto.isEmpty() ? FEstadoBase : FEstadoBase + QStringLiteral("   ") + Texto;
    FEstado->setText(t);
    FEstado->setToolTip(Texto);
}

void TPrevalidacionVista::Limpiar() {
    ++FGeneracion;
    FEnCurso = false;
    const bool habia = !FMarcas.isEmpty();
    FMarcas.clear();
    if (habia && FGrilla) FGrilla->viewport()->update();
    if (FBaseTomada) MostrarEstado(QString());
}

void TPrevalidacionVista::Iniciar(const TPedidoPrevalidacion& Pedido) {
    Limpiar();
    if (!FOfrecida) return;
    // Read after Limpiar has raised the number: from 4, this request carries 5; another Iniciar
    // moves on to 6 and the answer marked 5 is ignored.
    const int gen = FGeneracion;
    FEnCurso = true;
    MostrarEstado(QStringLiteral("Prevalidación en curso..."));
    // Drops threads already deleted, going backwards so that removeAt doesn't shift entries still
    // to be visited.
    for (qsizetype i = FHilos.size() - 1; i >= 0; --i)
        if (!FHilos[i]) FHilos.removeAt(i);
    QThread* hilo = QThread::create([this, gen, Pedido] {
        TRespuesta r;
        Consultar(Pedido, r);
        // The lambda holds a copy of the answer, so it outlives the thread until the UI thread's
        // event loop runs Aplicar.
        QMetaObject::invokeMethod(this, [this, gen, r] { Aplicar(gen, r); }, Qt::QueuedConnection);
    });
    connect(hilo, &QThread::finished, hilo, &QObject::deleteLater);
    FHilos.append(hilo);
    hilo->start();
}

void TPrevalidacionVista::Aplicar(int Generacion, const TRespuesta& R) {
    if (Generacion != FGeneracion) return;  // the rows changed meanwhile
    FEnCurso = false;
    if (R.Fin == TFin::NoOfrecida) {
        FOfrecida = false;
        MostrarEstado(QString());
        emit Terminada();
        return;
    }
    if (R.Fin == TFin::Fallida) {
        MostrarEstado(QStringLiteral("Prevalidación no disponible: ") + R.Error);
        emit Terminada();
        return;
    }
    db::TDataSet* ds = FGrilla ? FGrilla->Model()->DataSet() : nullptr;
    const int filas = ds && ds->Active() ? ds->RecordCount() : 0;
    // The key of each marked row tells it is the row the server read; a row that moved is
    // found by its key.
    const db::TField* campo = nullptr;
    if (ds)
        for (const char* n : {"COD_TERC", "COD_CUEN"})
            if (!campo) campo = ds->FindField(QLatin1String(n));
    const auto clave = [&](int fila) {
        const rtl::Variant v = ds->ValueAt(fila, campo->FieldNo());
        if (v.IsEmptyOrNull()) return QString();
        // Numbers become text without decimals, so 900123.0 compares equal to a server key of
        // "900123".
        return v.IsNumeric() ? QString::number(v.AsFloat(), 'f', 0) : v.AsString().trimmed();
    };
    for (const TRespuesta::TFila& f : R.Filas) {
        int fila = f.Fila - 1;
        // Row 3 of the answer is index 2. If the key there differs, the first unmarked row with
        // that key is taken, so two moved rows sharing a key get a mark each. Without a key to
        // compare, the position alone decides; a row not found is left out.
        if (campo && !f.Clave.isEmpty() && (fila < 0 || fila >= filas || clave(fila) != f.Clave)) {
            fila = -1;
            for (int i = 0; i < filas && fila < 0; ++i)
                if (!FMarcas.contains(i) && clave(i) == f.Clave) fila = i;
        }
        if (fila >= 0 && fila < filas) FMarcas.insert(fila, f.Motivos);
    }
    const int n = int(FMarcas.size());
    QString texto = n == 0   ? QStringLiteral("Prevalidación: ningún registro sería rechazado")
                    : n == 1 ? QStringLiteral("Prevalidación: 1 de %1 registros sería rechazado").arg(filas)
                             : QStringLiteral("Prevalidación: %1 de %2 registros serían rechazados").arg(n).arg(filas);
    // An error text that came with a usable answer replaces the count, but the marks stay.
    if (!R.Error.isEmpty()) texto = QStringLiteral("Prevalidación: ") + R.Error;
    else if (!R.Comprobante.isEmpty())
        texto += QStringLiteral("; el comprobante sería rechazado: ") + R.Comprobante.join(QStringLiteral("; "));
    MostrarEstado(texto);
    if (FGrilla) FGrilla->viewport()->update();
    emit Terminada();
}

// The screen's connection stays the UI thread's: the pre-check opens one of its own.
void TPrevalidacionVista::Consultar(const TPedidoPrevalidacion& P, TRespuesta& R) {
    // No exception may leave the thread's function, so the handlers turn it into an outcome for
    // Aplicar.
    try {
        SDCOMConnection c;
        c.ConfigurarSesion();
        c.Open();
        rtl::Variant in = rtl::VarArrayOf(
            {int32_t(P.Empresa), P.Programa, int32_t(P.Interfaz), P.Sentencia, P.Fecha, P.Consecutivo});
        rtl::Variant out = rtl::VarArrayOf({});
        rtl::Variant error = QString();
        c.AppServer().Invoke(QStringLiteral("PreValidar"), {&in, &out, &error});
        c.Close();
        R.Error = error.AsString();
        // Elements 2, 4 and 5 are read below, so a shorter array counts as failed; the server's
        // own error text wins over the generic one.
        if (!out.IsArray() || out.Count() < 6) {
            if (R.Error.isEmpty()) R.Error = QStringLiteral("el servidor no respondió la prevalidación");
            R.Fin = TFin::Fallida;
            return;
        }
        R.Leidos = out[2].AsInteger();
        for (const rtl::Variant& f : out[4].Elements()) {
            QStringList motivos;
            for (const rtl::Variant& m : f[1].Elements())
                motivos << m.AsString();
            R.Filas.push_back({f[0].AsInteger(), motivos.join(u'\n'), f[2].AsString()});
        }
        for (const rtl::Variant& m : out[5].Elements())
            R.Comprobante << m.AsString();
    } catch (const remote::EUnknownMethod&) {
        R.Fin = TFin::NoOfrecida;
    } catch (const rtl::Exception& e) {
        R.Fin = TFin::Fallida;
        R.Error = e.Message();
    } catch (const std::exception& e) {
        R.Fin = TFin::Fallida;
        R.Error = QString::fromUtf8(e.what());
    }
}
