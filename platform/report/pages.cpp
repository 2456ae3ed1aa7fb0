/*
 * Replays a page's prepared items on a painter in list order, so later items cover earlier ones
 * and a fill must precede its text. Positions, line ranges and clipping were settled beforehand;
 * nothing is measured or moved here. The caller scales the painter from dots to its device.
 */
#include "report/pages.h"

#include <QPainter>

namespace report {

namespace {

// Sides are drawn one by one because a text split across pages loses its bottom side on one page
// and its top side on the next.
void PaintFrame(QPainter& P, const TPageItem& it) {
    P.setPen(QPen(it.Color, it.Pen, Qt::SolidLine, Qt::FlatCap));
    P.setBrush(Qt::NoBrush);
    auto sides = [&](const QRectF& r) {
        if (it.Lines & flLeft) P.drawLine(r.topLeft(), r.bottomLeft());
        if (it.Lines & flTop) P.drawLine(r.topLeft(), r.topRight());
        if (it.Lines & flRight) P.drawLine(r.topRight(), r.bottomRight());
        if (it.Lines & flBottom) P.drawLine(r.bottomLeft(), r.bottomRight());
    };
    sides(it.Rect);
    // A double frame: a second line inside the first, one and a half thicknesses apart.
    if (it.Double) {
        // Measured between line centres: a pen of 4 insets the second line by 10, leaving a gap of
        // 6.
        const double d = it.Pen * 2.5;
        sides(it.Rect.adjusted(d, d, -d, -d));
    }
}

} // namespace

void PaintPage(QPainter& P, const TPreparedPage& Page) {
    for (const TPageItem& it : Page.Items) {
        switch (it.Kind) {
        case TPageItem::Fill:
            P.fillRect(it.Rect, it.Color);
            break;
        case TPageItem::Text:
            if (P.pen().color() != it.Color) P.setPen(it.Color);
            if (!it.Clip) {
                it.Block->Draw(P, it.Origin, it.First, it.Last);
                break;
            }
            P.save();
            // Intersecting keeps a clip the caller may have set; restore then lifts this one for
            // the following items.
            P.setClipRect(it.Rect, Qt::IntersectClip);
            it.Block->Draw(P, it.Origin, it.First, it.Last);
            P.restore();
            break;
        case TPageItem::Line:
            P.setPen(QPen(it.Color, it.Pen, Qt::SolidLine, Qt::FlatCap));
            // Zero width means a vertical line.
            P.drawLine(it.Rect.topLeft(), it.Rect.width() > 0 ? it.Rect.topRight() : it.Rect.bottomLeft());
            break;
        case TPageItem::Frame:
            PaintFrame(P, it);
            break;
        case TPageItem::Picture: {
            if (it.Image.isNull()) break;
            QSizeF s = it.Image.size();
            // A 200 x 100 image in a 50 x 50 place becomes 50 x 25, with 12.5 left free above and
            // below.
            s.scale(it.Rect.size(), Qt::KeepAspectRatio);
            const QRectF target(it.Rect.center() - QPointF(s.width() / 2, s.height() / 2), s);
            P.save();
            P.setRenderHint(QPainter::SmoothPixmapTransform);
            P.drawImage(target, it.Image);
            P.restore();
            break;
        }
        }
    }
}

} // namespace report
