#pragma once
// A report template: the page, the report variables and the bands with their objects, as read
// from a template file. Positions and sizes are in millimetres from the band's top left.
#include "report/condition.h"
#include "rtl/exceptions.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <vector>

namespace report {

/// A report that cannot be read, prepared or written.
class EReportError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

enum class TBandKind { PageHeader, Header, MasterData, Child, PageFooter };
enum class TObjectKind { Text, Line, Picture };
enum class THAlign { Left, Center, Right };
enum class TVAlign { Top, Center, Bottom };
/// How a text adapts to its content: keeps its size, grows in height, widens.
enum class TGrow { None, Height, Width };
/// How an object moves when objects above it grow: never, always by their growth, or only
/// when a grown object now overlaps it.
enum class TShift { None, Always, WhenOverlapped };

struct TFontSpec {
    QString Name = QStringLiteral("Arial");
    double Size = 8;  // points
    bool Bold = false, Italic = false, Underline = false;
};

/// Frame lines of an object.
enum TFrameLine : unsigned { flLeft = 1, flTop = 2, flRight = 4, flBottom = 8, flAll = 15 };
struct TFrameSpec {
    unsigned Lines = 0;
    bool Double = false;
    double Width = 0.26;  // mm
};

struct THighlight {
    TCondition Condition;
    QColor Fill;
};

struct TReportObject {
    TObjectKind Kind = TObjectKind::Text;
    QString Name;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    // Texts.
    QString Text;
    TFontSpec Font;
    THAlign HAlign = THAlign::Left;
    TVAlign VAlign = TVAlign::Top;
    TGrow Grow = TGrow::None;
    bool Html = false;
    bool WordWrap = true;
    QColor Fill;  // invalid: no fill
    TFrameSpec Frame;
    std::vector<THighlight> Highlights;
    // Every object.
    TShift Shift = TShift::None;
    // Lines: thickness in mm.
    double LineWidth = 0.26;
    // Pictures: a blob field, scaled to fit keeping its proportions.
    QString DataSet, Field;
    bool Center = true;
};

struct TBand {
    TBandKind Kind = TBandKind::MasterData;
    QString Name;
    double Height = 0;
    bool Stretch = false;
    bool AllowSplit = false;
    QString DataSet;         // master data: the report dataset iterated
    QString Child;           // the child band printed after this one
    bool KeepChild = false;  // the band and its children on one page
    std::vector<TReportObject> Objects;
};

struct TVariableCategory {
    QString Category;
    QStringList Names;
};

struct TReportTemplate {
    QString Title;  // caption of the preview and name of a saved copy
    double PageWidth = 215.9, PageHeight = 279.4;  // Letter
    double MarginLeft = 10, MarginTop = 10, MarginRight = 10, MarginBottom = 10;
    std::vector<TVariableCategory> Variables;
    std::vector<TBand> Bands;

    double PrintableWidth() const { return PageWidth - MarginLeft - MarginRight; }
    double PrintableHeight() const { return PageHeight - MarginTop - MarginBottom; }
    const TBand* FindBand(const QString& Name) const;
    bool IsVariable(const QString& Name) const;
};

/// Reads a template from its JSON text; every fault raises EReportError naming where it is.
TReportTemplate ReadTemplate(const QByteArray& Json);
/// Reads the template file (also a resource path ":/...").
TReportTemplate LoadTemplateFile(const QString& FileName);

} // namespace report
