#pragma once
// Texts as the report prints them: the few HTML tags a report text may carry (<b>, <i>, <u>,
// <s>, <sub>, <sup>, <br>) turned into format runs, everything else printed as it stands, and
// the text laid out in lines for a width.
#include "report/template.h"

#include <QFont>
#include <QList>
#include <QTextLayout>
#include <memory>

class QPainter;

namespace report {

/// Layout units: dots of 1/1200 inch.
constexpr double kDotsPerInch = 1200;
constexpr double kDotsPerMm = kDotsPerInch / 25.4;
inline double MmToDots(double mm) { return mm * kDotsPerMm; }

struct TRichText {
    QString Plain;  // line breaks as U+2028
    QList<QTextLayout::FormatRange> Formats;
};

/// The text with its tags read when Html is set; line breaks (CR LF, LF, CR) kept.
TRichText ParseRichText(const QString& Text, bool Html);

/// The font a template object asks for, sized for laying out at kDotsPerInch.
QFont MakeFont(const TFontSpec& Spec);

/// A laid-out text: its lines, which a page break may share out between two pages.
class TTextBlock {
public:
    /// Lays out the text in Width dots (no wrapping when Width is 0).
    TTextBlock(const TRichText& Text, const QFont& Font, THAlign Align, double Width, bool WordWrap);

    int LineCount() const;
    /// Top and height of a line, in dots from the block's top.
    double LineTop(int i) const;
    double LineHeight(int i) const;
    double Height() const;
    /// The widest line.
    double NaturalWidth() const;
    /// The text laid out (line breaks as U+2028).
    QString Text() const { return FLayout->text(); }
    /// Draws lines [first, last) with the top of line `first` at Origin's y.
    void Draw(QPainter& P, const QPointF& Origin, int First, int Last) const;

private:
    std::shared_ptr<QTextLayout> FLayout;
};

} // namespace report
