/*
 * Turns report text into plain characters plus format runs, then lays it out in lines measured in
 * layout dots. ParseRichText produces the runs, MakeFont a font sized for the same resolution, and
 * the TTextBlock constructor combines both into a finished layout that the measuring methods and
 * Draw only read. Fonts and layouts share one measuring device, so line breaks do not depend on
 * the screen or printer.
 */
#include "report/richtext.h"

#include <QImage>
#include <QPainter>
#include <QTextCharFormat>

namespace report {

namespace {

/// A device of kDotsPerInch that fonts are measured on.
QPaintDevice* LayoutDevice() {
    // Built once and kept. One pixel is enough because only the resolution is read: 1200 / 0.0254
    // rounds to 47244 dots per metre.
    static QImage img = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        const int dpm = int(kDotsPerInch / 0.0254 + 0.5);
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return &img;
}

// The width of a line that does not wrap.
constexpr double kUnbounded = 1e7;

enum TTag { tBold, tItalic, tUnder, tStrike, tSub, tSup, tCount };

/// The tag at Pos ("<b>", "</I>", "<br>", "<br/>"), its length, or 0 when there is none.
int ReadTag(const QString& s, qsizetype pos, int& tag, bool& closing, bool& lineBreak) {
    static const struct {
        const char* Name;
        int Tag;
    } names[] = {{"b", tBold}, {"i", tItalic}, {"u", tUnder}, {"s", tStrike},
                 {"sub", tSub}, {"sup", tSup}, {"br", -1}};
    const qsizetype close = s.indexOf(u'>', pos);
    // Gives up early on a distant '>'. The longest closing tag, "</sub>", has its '>' 5 characters
    // after the '<', so every listed tag fits.
    if (close < 0 || close - pos > 6) return 0;
    QString inner = s.mid(pos + 1, close - pos - 1).trimmed().toLower();
    closing = inner.startsWith(u'/');
    if (closing) inner.remove(0, 1);
    if (inner.endsWith(u'/')) inner.chop(1);
    for (const auto& n : names)
        if (inner == QLatin1String(n.Name)) {
            tag = n.Tag;
            lineBreak = n.Tag < 0;
            return int(close - pos + 1);
        }
    return 0;
}

// Counts above zero switch a style on; when both are open, subscript wins over superscript.
QTextCharFormat FormatOf(const int (&depth)[tCount]) {
    QTextCharFormat f;
    if (depth[tBold] > 0) f.setFontWeight(QFont::Bold);
    if (depth[tItalic] > 0) f.setFontItalic(true);
    if (depth[tUnder] > 0) f.setFontUnderline(true);
    if (depth[tStrike] > 0) f.setFontStrikeOut(true);
    if (depth[tSub] > 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    else if (depth[tSup] > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    return f;
}

} // namespace

TRichText ParseRichText(const QString& Text, bool Html) {
    TRichText r;
    r.Plain.reserve(Text.size());
    int depth[tCount] = {};
    bool formatted = false;
    qsizetype runStart = 0;
    // Closes the run that began at runStart, using the styles in depth, so it must be called
    // before depth changes. In "a<b>bc</b>d" the plain text is "abcd" and the closing tag adds a
    // bold run at 1 with length 2.
    auto endRun = [&] {
        if (formatted && r.Plain.size() > runStart)
            r.Formats.append({int(runStart), int(r.Plain.size() - runStart), FormatOf(depth)});
        runStart = r.Plain.size();
        formatted = false;
        for (int d : depth) formatted = formatted || d > 0;
    };
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == u'\r') {
            // Skips the LF of a CR LF pair, which would otherwise give two line breaks.
            if (i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
            r.Plain += QChar::LineSeparator;
        } else if (c == u'\n') {
            r.Plain += QChar::LineSeparator;
        } else if (Html && c == u'<') {
            int tag = 0;
            bool closing = false, lineBreak = false;
            const int len = ReadTag(Text, i, tag, closing, lineBreak);
            // Not a known tag: the '<' is kept and the characters after it follow as ordinary
            // text, so "<p>" prints as written.
            if (len == 0) {
                r.Plain += c;
                continue;
            }
            // One less than the tag's length, since the loop adds the last step.
            i += len - 1;
            // Handled before depth is touched, because a line break carries tag -1, which is no
            // valid index.
            if (lineBreak) {
                r.Plain += QChar::LineSeparator;
                continue;
            }
            endRun();
            // Counting lets equal tags nest: in "<b><b>x</b>y</b>" the y is still bold. A closing
            // tag with no opening one leaves the count at 0.
            if (closing) depth[tag] = std::max(0, depth[tag] - 1);
            else ++depth[tag];
            formatted = false;
            for (int d : depth) formatted = formatted || d > 0;
        } else {
            r.Plain += c;
        }
    }
    // Adds the last run when a tag is still open at the end of the text, as in "<i>x".
    endRun();
    return r;
}

QFont MakeFont(const TFontSpec& Spec) {
    QFont f(Spec.Name);
    f.setPointSizeF(Spec.Size);
    f.setBold(Spec.Bold);
    f.setItalic(Spec.Italic);
    f.setUnderline(Spec.Underline);
    // Glyph positions as designed, so texts measure the same on every device.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    // Binding the font to the device turns points into dots: 8 points become 8 / 72 * 1200, about
    // 133 dots.
    return QFont(f, LayoutDevice());
}

TTextBlock::TTextBlock(const TRichText& Text, const QFont& Font, THAlign Align, double Width, bool WordWrap)
    : FLayout(std::make_shared<QTextLayout>(Text.Plain, Font, LayoutDevice())) {
    QTextOption opt;
    opt.setAlignment(Align == THAlign::Center  ? Qt::AlignHCenter
                     : Align == THAlign::Right ? Qt::AlignRight
                                               : Qt::AlignLeft);
    // Breaks between words where it can, and inside a word that is wider than the line.
    opt.setWrapMode(WordWrap && Width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    FLayout->setTextOption(opt);
    FLayout->setFormats(Text.Formats);
    FLayout->setCacheEnabled(true);
    FLayout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = FLayout->createLine();
        if (!line.isValid()) break;
        // The width decides how much text the line takes, so it must be set before the height is
        // read to place the next line.
        line.setLineWidth(Width > 0 ? Width : kUnbounded);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    FLayout->endLayout();
}

int TTextBlock::LineCount() const { return FLayout->lineCount(); }
double TTextBlock::LineTop(int i) const { return FLayout->lineAt(i).y(); }
double TTextBlock::LineHeight(int i) const { return FLayout->lineAt(i).height(); }

double TTextBlock::Height() const {
    const int n = LineCount();
    return n == 0 ? 0 : LineTop(n - 1) + LineHeight(n - 1);
}

double TTextBlock::NaturalWidth() const {
    double w = 0;
    // Measures the text in each line, not the width the line was given.
    for (int i = 0; i < LineCount(); ++i) w = std::max(w, FLayout->lineAt(i).naturalTextWidth());
    return w;
}

void TTextBlock::Draw(QPainter& P, const QPointF& Origin, int First, int Last) const {
    if (First >= Last) return;
    // Lines draw at their own y within the block, so the top of the first one is taken off. With
    // First at 300 and Origin at 1000 the shift is 700, which puts that line at 1000.
    const QPointF shift(Origin.x(), Origin.y() - LineTop(First));
    for (int i = First; i < Last; ++i) FLayout->lineAt(i).draw(&P, shift);
}

} // namespace report
