#pragma once
// Prepared pages: what each page of a prepared report draws, in layout dots from the page's
// top left corner. Painting a page needs nothing but this list.
#include "report/richtext.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <memory>
#include <vector>

class QPainter;

namespace report {

struct TPageItem {
    enum TKind { Fill, Text, Line, Frame, Picture } Kind = Fill;
    QRectF Rect;  // dots; lines run from top-left to top-right (or bottom-left for verticals)
    QColor Color = Qt::black;
    double Pen = 0;  // line and frame thickness, dots
    unsigned Lines = 0;  // frames: the sides
    bool Double = false;
    // Texts: a block and the lines of it this item draws, the first line's top left at
    // Origin, clipped to Rect.
    QPointF Origin;
    bool Clip = false;  // the text overflows Rect
    std::shared_ptr<const TTextBlock> Block;
    int First = 0, Last = 0;
    // Pictures: the image, drawn centred in Rect keeping its proportions.
    QImage Image;
};

struct TPreparedPage {
    double Width = 0, Height = 0;  // dots
    std::vector<TPageItem> Items;
};

using TPreparedPages = std::vector<TPreparedPage>;

/// Draws a page on a painter whose coordinates are layout dots.
void PaintPage(QPainter& P, const TPreparedPage& Page);

} // namespace report
