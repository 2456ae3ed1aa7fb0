/*
 * Keeps a maximum and progress of its own, apart from QProgressBar's range and value, and paints
 * the bar from them.
 */
#include "screen/tgauge.h"

#include <QPainter>

#include <algorithm>

TGauge::TGauge(QWidget* Parent) : QProgressBar(Parent) {
    setTextVisible(true);
}

void TGauge::SetMaxValue(int V) {
    FMax = std::max(V, 0);
    FProgress = std::min(FProgress, FMax);
    update();
}

void TGauge::SetProgress(int V) {
    // The maximum has to be set first: while it is 0, any progress becomes 0.
    FProgress = std::clamp(V, 0, FMax);
    update();
}

int TGauge::PercentDone() const {
    if (FMax <= 0) return 0;
    // Widened before multiplying so large counts don't overflow; the division truncates, so 2 of 3
    // gives 66.
    return int(qint64(FProgress) * 100 / FMax);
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
