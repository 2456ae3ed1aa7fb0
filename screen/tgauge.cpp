#include "screen/tgauge.h"

#include <QPainter>

TGauge::TGauge(QWidget* Parent) : QProgressBar(Parent) {
    setRange(0, 0);
    setValue(0);
    setTextVisible(true);
}

int TGauge::PercentDone() const {
    const qint64 span = qint64(maximum()) - minimum();
    if (span <= 0) return 0;
    return int((qint64(value()) - minimum()) * 100 / span);
}

void TGauge::setForeColor(const QColor& C) {
    FForeColor = C;
    update();
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, palette().color(QPalette::Base));
    const int filled = r.width() * PercentDone() / 100;
    if (filled > 0) p.fillRect(QRect(r.left(), r.top(), filled, r.height()), FForeColor);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("%1%").arg(PercentDone()));
}
