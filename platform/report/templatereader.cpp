// Reading a template file: JSON with the page, the variables and the bands. Every value is
// checked as it is read, and a fault names the band and object it is in.
#include "report/template.h"
#include "report/textexpr.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace report {

namespace {

// A template is a small document: these bound what reading and preparing one can cost.
constexpr qsizetype kMaxTemplateBytes = 1 << 20;
// The object limit holds for each band, not for the whole template, so a template can reach 64 ×
// 256 = 16384 objects. Array enforces both limits before any element is read.
constexpr size_t kMaxBands = 64, kMaxObjects = 256;
// Serves both as the longest page side and as the ceiling for an object's top, width and height.
constexpr double kMaxPageMm = 2000;

// Typed access to JSON objects, tied to one place in the template that its error messages name. An
// absent key gives the default or an empty value, while a key that is present with the wrong type,
// JSON null included, raises EReportError. The place is fixed at construction, which is why
// ReadTemplate makes a new reader for each band and object.
class TReader {
public:
    explicit TReader(QString where) : FWhere(std::move(where)) {}

    // Being noreturn, it lets callers go on without a check after a fault and lets Choice end
    // without a return. Both texts go into one arg call, so a "%1" inside a quoted key or name is
    // not replaced again.
    [[noreturn]] void Fail(const QString& what) const {
        throw EReportError(QStringLiteral("Plantilla de reporte no válida (%1): %2").arg(FWhere, what));
    }

    // Both limits are inclusive. The default is returned as it is, without being tested against
    // them.
    double Number(const QJsonObject& o, const char* key, double def, double min, double max) const {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return def;
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < min || v.toDouble() > max)
            Fail(QStringLiteral("\"%1\" debe ser un número entre %2 y %3").arg(QLatin1String(key)).arg(min).arg(max));
        return v.toDouble();
    }
    bool Bool(const QJsonObject& o, const char* key, bool def) const {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return def;
        if (!v.isBool()) Fail(QStringLiteral("\"%1\" debe ser true o false").arg(QLatin1String(key)));
        return v.toBool();
    }
    QString Text(const QJsonObject& o, const char* key, const QString& def = QString()) const {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return def;
        if (!v.isString()) Fail(QStringLiteral("\"%1\" debe ser un texto").arg(QLatin1String(key)));
        return v.toString();
    }
    // Accepts exactly one of the listed words, letter case included. A value that is not a string
    // turns into an empty text, matches none of the words and ends in Fail; the names gathered
    // along the way serve only its message.
    template <class E>
    E Choice(const QJsonObject& o, const char* key, E def, std::initializer_list<std::pair<const char*, E>> items) const {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return def;
        QStringList names;
        for (const auto& [n, e] : items) {
            if (v.toString() == QLatin1String(n)) return e;
            names << QLatin1String(n);
        }
        Fail(QStringLiteral("\"%1\" debe ser uno de: %2").arg(QLatin1String(key), names.join(QStringLiteral(", "))));
    }
    /// "#RRGGBB", or a number with blue in the high byte and red in the low one.
    QColor Color(const QJsonObject& o, const char* key) const {
        // An absent key gives an invalid QColor, which an object's Fill takes as "no fill".
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return {};
        if (v.isDouble()) {
            const double d = v.toDouble();
            // Fractions are refused as well as values outside 24 bits, so the conversion to
            // unsigned below loses nothing.
            if (d < 0 || d > 0xFFFFFF || d != std::floor(d)) Fail(QStringLiteral("color fuera de rango"));
            const unsigned c = unsigned(d);
            // Red is taken from the low byte: 255 is pure red, 65535 (0x00FFFF) is yellow and
            // 16711680 (0xFF0000) is pure blue.
            return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        }
        const QColor c(v.toString());
        // QColor also understands colour names such as "red"; the test for '#' keeps those out.
        if (!v.isString() || !v.toString().startsWith(u'#') || !c.isValid())
            Fail(QStringLiteral("\"%1\" debe ser un color #RRGGBB").arg(QLatin1String(key)));
        return c;
    }
    // An absent key gives an empty object, so the reads inside it all fall back to their defaults.
    // A template without "page" thus becomes Letter with margins of 10 mm.
    QJsonObject Object(const QJsonObject& o, const char* key) const {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return {};
        if (!v.isObject()) Fail(QStringLiteral("\"%1\" debe ser un objeto").arg(QLatin1String(key)));
        return v.toObject();
    }
    // Checks only that the value is a list and how long it is; the caller must check the type of
    // each element.
    QJsonArray Array(const QJsonObject& o, const char* key, size_t max) const {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return {};
        if (!v.isArray()) Fail(QStringLiteral("\"%1\" debe ser una lista").arg(QLatin1String(key)));
        if (size_t(v.toArray().size()) > max) Fail(QStringLiteral("\"%1\" tiene más de %2 elementos").arg(QLatin1String(key)).arg(max));
        return v.toArray();
    }

    // Starts from the inherited font and replaces only the keys given. ReadTemplate chains it from
    // document to band to object: with size 10 in the document, bold in the band and italic in the
    // object, the text comes out at size 10, bold and italic.
    TFontSpec Font(const QJsonObject& o, const TFontSpec& base) const {
        TFontSpec f = base;
        if (!o.contains(QLatin1String("font"))) return f;
        const QJsonObject j = Object(o, "font");
        f.Name = Text(j, "name", f.Name);
        if (f.Name.trimmed().isEmpty() || f.Name.size() > 64) Fail(QStringLiteral("nombre de fuente no válido"));
        f.Size = Number(j, "size", f.Size, 1, 200);
        f.Bold = Bool(j, "bold", f.Bold);
        f.Italic = Bool(j, "italic", f.Italic);
        f.Underline = Bool(j, "underline", f.Underline);
        return f;
    }

    // Without "frame" the object has no frame lines. Once "frame" is there, "lines" is mandatory:
    // a missing one is neither "all" nor a list and fails.
    TFrameSpec Frame(const QJsonObject& o) const {
        TFrameSpec f;
        if (!o.contains(QLatin1String("frame"))) return f;
        const QJsonObject j = Object(o, "frame");
        const QJsonValue lines = j.value(QLatin1String("lines"));
        if (lines.toString() == u"all") f.Lines = flAll;
        else if (lines.isArray()) {
            // Sides are combined as flags, so ["left", "bottom"] gives 1 | 8 = 9 and a repeated
            // side changes nothing. An entry that is not a string reads as empty and is refused as
            // an unknown side.
            for (const QJsonValue& l : lines.toArray()) {
                const QString s = l.toString();
                if (s == u"left") f.Lines |= flLeft;
                else if (s == u"top") f.Lines |= flTop;
                else if (s == u"right") f.Lines |= flRight;
                else if (s == u"bottom") f.Lines |= flBottom;
                else Fail(QStringLiteral("línea de marco desconocida"));
            }
        } else Fail(QStringLiteral("\"lines\" debe ser \"all\" o una lista de lados"));
        f.Double = Choice(j, "style", false, {{"single", false}, {"double", true}});
        f.Width = Number(j, "width", f.Width, 0.05, 5);
        return f;
    }

    // Only the left edge is held to the band width; the other three values are bounded by the page
    // limit alone.
    void Place(const QJsonObject& j, TReportObject& r, double bandWidth) const {
        r.Left = Number(j, "left", 0, 0, bandWidth);
        r.Top = Number(j, "top", 0, 0, kMaxPageMm);
        r.Width = Number(j, "width", 0, 0, kMaxPageMm);
        r.Height = Number(j, "height", 0, 0, kMaxPageMm);
    }

    // Reads the keys common to all objects, then those of its kind; keys belonging to another kind
    // are ignored without an error. The template passed in must already hold its variables,
    // because texts are checked against them here.
    TReportObject ReadObject(const QJsonObject& j, const TFontSpec& font, double bandWidth,
                             const TReportTemplate& t) const {
        TReportObject r;
        r.Kind = Choice(j, "kind", TObjectKind::Text,
                        {{"text", TObjectKind::Text}, {"line", TObjectKind::Line}, {"picture", TObjectKind::Picture}});
        r.Name = Text(j, "name");
        Place(j, r, bandWidth);
        r.Shift = Choice(j, "shift", TShift::None,
                         {{"none", TShift::None}, {"always", TShift::Always}, {"overlap", TShift::WhenOverlapped}});
        switch (r.Kind) {
        case TObjectKind::Text: {
            r.Text = Text(j, "text");
            // Tested before parsing, so the expression parser gets at most 4096 characters.
            if (r.Text.size() > 4096) Fail(QStringLiteral("texto demasiado largo"));
            // Every bracket must name something the report knows.
            for (const TTextPart& p : ParseTextExpression(r.Text))
                if (p.Kind == TTextPart::Variable && !t.IsVariable(p.Name))
                    Fail(QStringLiteral("variable desconocida [%1]").arg(p.Name));
            r.Font = Font(j, font);
            r.HAlign = Choice(j, "align", THAlign::Left,
                              {{"left", THAlign::Left}, {"center", THAlign::Center}, {"right", THAlign::Right}});
            r.VAlign = Choice(j, "valign", TVAlign::Top,
                              {{"top", TVAlign::Top}, {"center", TVAlign::Center}, {"bottom", TVAlign::Bottom}});
            r.Grow = Choice(j, "grow", TGrow::None,
                            {{"none", TGrow::None}, {"height", TGrow::Height}, {"width", TGrow::Width}});
            r.Html = Bool(j, "html", false);
            r.WordWrap = Bool(j, "wordWrap", true);
            r.Fill = Color(j, "fill");
            r.Frame = Frame(j);
            // Unlike the object's own fill, a highlight's fill is required: an absent one comes
            // back from Color as invalid and is refused, as is an empty condition.
            for (const QJsonValue& h : Array(j, "highlights", 8)) {
                if (!h.isObject()) Fail(QStringLiteral("cada resaltado debe ser un objeto"));
                THighlight hl;
                hl.Condition = TCondition::Parse(Text(h.toObject(), "condition"));
                hl.Fill = Color(h.toObject(), "fill");
                if (hl.Condition.IsEmpty() || !hl.Fill.isValid())
                    Fail(QStringLiteral("un resaltado necesita \"condition\" y \"fill\""));
                r.Highlights.push_back(std::move(hl));
            }
            break;
        }
        case TObjectKind::Line:
            r.LineWidth = Number(j, "lineWidth", r.LineWidth, 0.05, 5);
            break;
        case TObjectKind::Picture:
            // Only the presence of both names can be checked here, since a template lists its
            // variables but not its datasets.
            r.DataSet = Text(j, "dataset");
            r.Field = Text(j, "field");
            if (r.DataSet.isEmpty() || r.Field.isEmpty())
                Fail(QStringLiteral("una imagen necesita \"dataset\" y \"field\""));
            r.Center = Bool(j, "center", true);
            break;
        }
        return r;
    }

private:
    QString FWhere;
};

// Uses the band's name, so that must be set first. Objects are counted from 1 in messages: index 0
// reads "objeto 1", and -1 names the band alone.
QString Where(const TBand& b, int objectIndex = -1) {
    QString w = QStringLiteral("banda %1").arg(b.Name);
    if (objectIndex >= 0) w += QStringLiteral(", objeto %1").arg(objectIndex + 1);
    return w;
}

} // namespace

// Ignores letter case and returns null when nothing matches. The pointer leads into Bands, so
// adding a band can invalidate it.
const TBand* TReportTemplate::FindBand(const QString& Name) const {
    for (const TBand& b : Bands)
        if (b.Name.compare(Name, Qt::CaseInsensitive) == 0) return &b;
    return nullptr;
}

// Looks through all the categories and, unlike FindBand, compares names exactly, letter case
// included.
bool TReportTemplate::IsVariable(const QString& Name) const {
    for (const TVariableCategory& c : Variables)
        if (c.Names.contains(Name)) return true;
    return false;
}

// The reading order matters: page and margins come first because they limit band heights and
// object positions, variables before bands because texts refer to them, and the document font
// before the band fonts built on it. A fault leaves by exception, so the caller gets a complete
// template or none.
TReportTemplate ReadTemplate(const QByteArray& Json) {
    const TReader top(QStringLiteral("documento"));
    // Repeats the limit of LoadTemplateFile for callers that pass the bytes directly, and comes
    // before the parser does any work.
    if (Json.size() > kMaxTemplateBytes) top.Fail(QStringLiteral("el archivo es demasiado grande"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(Json, &err);
    if (err.error != QJsonParseError::NoError)
        top.Fail(QStringLiteral("%1 en la posición %2").arg(err.errorString()).arg(err.offset));
    if (!doc.isObject()) top.Fail(QStringLiteral("se esperaba un objeto"));
    const QJsonObject root = doc.object();

    TReportTemplate t;
    t.Title = top.Text(root, "title");
    if (t.Title.size() > 200) top.Fail(QStringLiteral("título demasiado largo"));
    const QJsonObject page = top.Object(root, "page");
    const TReader pr(QStringLiteral("página"));
    t.PageWidth = pr.Number(page, "width", t.PageWidth, 20, kMaxPageMm);
    t.PageHeight = pr.Number(page, "height", t.PageHeight, 20, kMaxPageMm);
    const QJsonObject m = pr.Object(page, "margins");
    // Each margin given may take up to a third of its page side, so two opposite ones still leave
    // at least a third to print on.
    t.MarginLeft = pr.Number(m, "left", t.MarginLeft, 0, t.PageWidth / 3);
    t.MarginTop = pr.Number(m, "top", t.MarginTop, 0, t.PageHeight / 3);
    t.MarginRight = pr.Number(m, "right", t.MarginRight, 0, t.PageWidth / 3);
    t.MarginBottom = pr.Number(m, "bottom", t.MarginBottom, 0, t.PageHeight / 3);

    const TReader vr(QStringLiteral("variables"));
    for (const QJsonValue& v : top.Array(root, "variables", 32)) {
        if (!v.isObject()) vr.Fail(QStringLiteral("cada categoría debe ser un objeto"));
        TVariableCategory c;
        c.Category = vr.Text(v.toObject(), "category");
        for (const QJsonValue& n : vr.Array(v.toObject(), "names", 256)) {
            // Blank names are refused, but the others are stored untrimmed, and IsVariable will
            // match them with their spaces.
            if (!n.isString() || n.toString().trimmed().isEmpty())
                vr.Fail(QStringLiteral("nombre de variable no válido"));
            c.Names << n.toString();
        }
        t.Variables.push_back(std::move(c));
    }

    const TFontSpec font = top.Font(root, TFontSpec());
    const QJsonArray bands = top.Array(root, "bands", kMaxBands);
    for (qsizetype i = 0; i < bands.size(); ++i) {
        if (!bands[i].isObject()) top.Fail(QStringLiteral("cada banda debe ser un objeto"));
        const QJsonObject j = bands[i].toObject();
        TBand b;
        // Read with the document's reader because the band's own reader needs this name. Unnamed
        // bands are numbered from 1, and a default can clash: if the first band is called
        // "Banda2", an unnamed second one is refused as repeated.
        b.Name = top.Text(j, "name", QStringLiteral("Banda%1").arg(i + 1));
        const TReader br(Where(b));
        // The band is not in the list yet, so it cannot find itself. Names differing only in
        // letter case count as repeated, as FindBand could not tell them apart.
        if (t.FindBand(b.Name)) br.Fail(QStringLiteral("nombre repetido"));
        b.Kind = br.Choice(j, "kind", TBandKind::MasterData,
                           {{"pageHeader", TBandKind::PageHeader}, {"header", TBandKind::Header},
                            {"masterData", TBandKind::MasterData}, {"child", TBandKind::Child},
                            {"pageFooter", TBandKind::PageFooter}});
        b.Height = br.Number(j, "height", 0, 0, t.PrintableHeight());
        b.Stretch = br.Bool(j, "stretch", false);
        b.AllowSplit = br.Bool(j, "split", false);
        b.DataSet = br.Text(j, "dataset");
        b.Child = br.Text(j, "child");
        b.KeepChild = br.Bool(j, "keepChild", false);
        if (b.Kind == TBandKind::MasterData && b.DataSet.isEmpty())
            br.Fail(QStringLiteral("una banda de datos necesita \"dataset\""));
        const TFontSpec bandFont = br.Font(j, font);
        const QJsonArray objs = br.Array(j, "objects", kMaxObjects);
        for (qsizetype k = 0; k < objs.size(); ++k) {
            // Made before the element is checked, so that even an entry that is not an object is
            // reported with its position.
            const TReader orr(Where(b, int(k)));
            if (!objs[k].isObject()) orr.Fail(QStringLiteral("se esperaba un objeto"));
            b.Objects.push_back(orr.ReadObject(objs[k].toObject(), bandFont, t.PrintableWidth(), t));
        }
        t.Bands.push_back(std::move(b));
    }
    // Children must exist, be child bands, and form no loop.
    for (const TBand& b : t.Bands) {
        // Runs only after all the bands are read, so a band may name a child that comes later in
        // the file, and the pointers stay valid because the list no longer grows.
        const TBand* c = &b;
        for (size_t steps = 0; !c->Child.isEmpty(); ++steps) {
            const TBand* next = t.FindBand(c->Child);
            if (!next || next->Kind != TBandKind::Child)
                TReader(Where(*c)).Fail(QStringLiteral("la banda hija \"%1\" no existe o no es hija").arg(c->Child));
            // A chain without a loop has fewer steps than there are bands, so passing that count
            // proves a loop. With two child bands naming each other, steps 0, 1 and 2 go round and
            // step 3 raises the error.
            if (steps > t.Bands.size()) TReader(Where(b)).Fail(QStringLiteral("las bandas hijas forman un ciclo"));
            c = next;
        }
    }
    // Each band fits the page on its own, but page headers and footers share it. On the default
    // page, 279.4 - 20 = 259.4 mm are printable, so a 200 mm header with a 60 mm footer is
    // refused; so is a sum that fills the page exactly.
    double fixed = 0;
    for (const TBand& b : t.Bands)
        if (b.Kind == TBandKind::PageHeader || b.Kind == TBandKind::PageFooter) fixed += b.Height;
    if (fixed >= t.PrintableHeight())
        top.Fail(QStringLiteral("el encabezado y el pie de página no dejan espacio en la página"));
    return t;
}

TReportTemplate LoadTemplateFile(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("No se puede abrir la plantilla de reporte \"%1\": %2")
                               .arg(FileName, f.errorString()));
    // Checked on the file's size, before readAll brings the content into memory.
    if (f.size() > kMaxTemplateBytes)
        throw EReportError(QStringLiteral("La plantilla de reporte \"%1\" es demasiado grande").arg(FileName));
    try {
        return ReadTemplate(f.readAll());
    } catch (const EReportError& e) {
        // Raised anew to put the file name before the place and the fault, which ReadTemplate
        // cannot know. Exceptions of other types pass through unchanged.
        throw EReportError(QStringLiteral("%1: %2").arg(FileName, e.Message()));
    }
}

} // namespace report
