#include "screen/autoajuste.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace {

// A new text asks the label's parent (which has no layout) to lay out again; the label is
// then given its own width.
class TAutoAjuste : public QObject {
public:
    TAutoAjuste(QLabel* Etiqueta) : QObject(Etiqueta), FEtiqueta(Etiqueta) {
        Etiqueta->parentWidget()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* E) override {
        // A text set while the page is hidden asks for no layout: it is fitted when shown.
        if ((E->type() == QEvent::LayoutRequest || E->type() == QEvent::Show) && FEtiqueta) {
            QRect r = FEtiqueta->geometry();
            const int ancho = FEtiqueta->sizeHint().width();
            if (ancho != r.width()) {
                if (FEtiqueta->alignment() & Qt::AlignRight) r.setLeft(r.right() + 1 - ancho);
                else r.setWidth(ancho);
                FEtiqueta->setGeometry(r);
            }
        }
        return false;
    }

private:
    QPointer<QLabel> FEtiqueta;
};

} // namespace

void AutoAjustar(QLabel* Etiqueta) {
    if (Etiqueta && Etiqueta->parentWidget()) new TAutoAjuste(Etiqueta);
}
