// Reading templates, the highlight conditions, the text expressions and the text tags.
#include "report/condition.h"
#include "report/richtext.h"
#include "report/template.h"
#include "report/textexpr.h"

#include <gtest/gtest.h>

using namespace report;

TEST(Condition, EvaluatesTheCountersAndOperators) {
    const struct {
        const char* Text;
        int64_t Line;
        bool Holds;
    } cases[] = {
        {"(<LINE> MOD 2)<>0", 1, true},  {"(<LINE> MOD 2)<>0", 2, false}, {"(<Line> mod 2) <> 0", 3, true},
        {"<LINE> = 2 OR <LINE> = 4", 4, true}, {"NOT (<LINE> > 3) AND <LINE> >= 2", 3, true},
        {"<LINE> DIV 0 = 0", 7, true},   {"-<LINE> + 10 * 2 <= 15", 5, true}, {"<PAGE#> = 1", 9, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCondition::Parse(QString::fromUtf8(c.Text)).Holds({c.Line, 1}), c.Holds) << c.Text;
}

// The bad texts are, in order, an open parenthesis, a missing operand, an unknown counter, two
// values with no operator between them, and a number that would fit 64 bits but is still refused.
TEST(Condition, SyntaxErrorsNameTheConditionAndPlace) {
    for (const char* bad : {"(<LINE> MOD 2", "<LINE> MOD", "<COLUMNA> = 1", "1 2", "99999999999 = 1"})
        EXPECT_THROW(TCondition::Parse(QString::fromUtf8(bad)), EReportError) << bad;
    try {
        TCondition::Parse(QStringLiteral("<LINE> ?"));
    } catch (const EReportError& e) {
        // Positions count from 1: <LINE> takes 1 to 6, the blank is 7 and the question mark is 8.
        EXPECT_EQ(e.Message(), QStringLiteral("Condición no válida \"<LINE> ?\" (posición 8)"));
    }
    // Deep nesting is refused instead of running out of stack.
    EXPECT_THROW(TCondition::Parse(QString(5000, u'(') + u'1' + QString(5000, u')')), EReportError);
}

// The text between brackets becomes a part of its own, even a single blank. Here five expressions
// alternate with six texts, the last being the bracket that never closes, which makes the 11
// parts. The parser only classifies: it needs no template, so an undeclared name still comes back
// as a variable.
TEST(TextExpression, SplitsFieldsVariablesAndBuiltIns) {
    const auto parts = ParseTextExpression(QStringLiteral("NIT: [cdsGnEmpre.\"NIT_EMPR\"] [gStCodUsua] p[PAGE#] [DATE]"
                                                          " [TIME] [sin cerrar"));
    // A wrong count stops the test here, since the checks below index up to part 10.
    ASSERT_EQ(parts.size(), 11u);
    EXPECT_EQ(parts[10].Text, " [sin cerrar");
    EXPECT_EQ(parts[0].Text, "NIT: ");
    EXPECT_EQ(parts[1].Kind, TTextPart::Field);
    EXPECT_EQ(parts[1].DataSet, "cdsGnEmpre");
    EXPECT_EQ(parts[1].Name, "NIT_EMPR");
    EXPECT_EQ(parts[3].Kind, TTextPart::Variable);
    EXPECT_EQ(parts[3].Name, "gStCodUsua");
    EXPECT_EQ(parts[5].Kind, TTextPart::Page);
    EXPECT_EQ(parts[7].Kind, TTextPart::Date);
    EXPECT_EQ(parts[9].Kind, TTextPart::Time);
    // Brackets that are no expression print as they stand.
    const auto lit = ParseTextExpression(QStringLiteral("[Phys] [a b] x"));
    ASSERT_EQ(lit.size(), 2u);
    EXPECT_EQ(lit[0].Kind, TTextPart::Variable);
    // A name holding a blank is no expression, so its brackets join the text around them in one
    // part instead of splitting it.
    EXPECT_EQ(lit[1].Text, " [a b] x");
    EXPECT_EQ(ParseTextExpression(QStringLiteral("[a b] [ ]"))[0].Text, "[a b] [ ]");
}

// Known tags are removed from the text and turned into format ranges, whatever their case: </I>
// closes <i>. An unknown tag and a lone < stay as text, repeated blanks are kept, and both CRLF
// and <br> become one line separator.
TEST(RichText, ReadsTheReportTagsAndLeavesTheRestAsText) {
    const TRichText r = ParseRichText(QStringLiteral("<b>15</b>  Saldo <i>negativo</I> a < b <script>\r\nfin<br>x"), true);
    EXPECT_EQ(r.Plain, QStringLiteral("15  Saldo negativo a < b <script>") + QChar::LineSeparator +
                           QStringLiteral("fin") + QChar::LineSeparator + QStringLiteral("x"));
    ASSERT_EQ(r.Formats.size(), 2);
    EXPECT_EQ(r.Formats[0].start, 0);
    EXPECT_EQ(r.Formats[0].length, 2);
    EXPECT_EQ(r.Formats[0].format.fontWeight(), QFont::Bold);
    // Ranges count in the plain text, after the tags are gone: "15", two blanks and "Saldo " take
    // 10 characters, so the italic word starts at 10 and runs for its 8 letters.
    EXPECT_EQ(r.Formats[1].start, 10);
    EXPECT_EQ(r.Formats[1].length, 8);
    EXPECT_TRUE(r.Formats[1].format.fontItalic());
    // Without tags allowed the marks are text.
    EXPECT_EQ(ParseRichText(QStringLiteral("<b>15</b>"), false).Plain, QStringLiteral("<b>15</b>"));
    // An unclosed tag runs to the end; a stray closing tag does nothing.
    EXPECT_EQ(ParseRichText(QStringLiteral("</b>a<b>b"), true).Formats.size(), 1);
}

// The template leaves out much on purpose, to show what is filled in. The page gives only a left
// margin, so its width and top margin come from defaults. Fonts are inherited field by field: the
// report says size 8, the band changes it to 9, and the object adds bold, so the object ends up at
// 9 and bold.
TEST(TemplateReader, ReadsPageBandsObjectsAndVariables) {
    const TReportTemplate t = ReadTemplate(R"({
      "page": {"margins": {"left": 12}},
      "variables": [{"category": " Globales", "names": ["gStCodUsua"]}],
      "font": {"name": "Arial", "size": 8},
      "bands": [
        {"kind": "masterData", "name": "Datos", "dataset": "d", "height": 6, "stretch": true, "split": true,
         "child": "Hija", "font": {"size": 9},
         "objects": [{"left": 1, "top": 1, "width": 50, "height": 5, "text": "[gStCodUsua]", "grow": "height",
                      "font": {"bold": true}, "align": "right", "shift": "overlap",
                      "highlights": [{"condition": "(<LINE> MOD 2)<>0", "fill": 15329769}]},
                     {"kind": "line", "left": 0, "top": 1, "width": 195.9}]},
        {"kind": "child", "name": "Hija", "height": 6}]})");
    EXPECT_DOUBLE_EQ(t.PageWidth, 215.9);
    EXPECT_DOUBLE_EQ(t.MarginLeft, 12);
    EXPECT_DOUBLE_EQ(t.MarginTop, 10);
    ASSERT_EQ(t.Bands.size(), 2u);
    const TBand& b = t.Bands[0];
    EXPECT_EQ(b.Kind, TBandKind::MasterData);
    EXPECT_TRUE(b.Stretch && b.AllowSplit);
    EXPECT_EQ(b.Child, "Hija");
    ASSERT_EQ(b.Objects.size(), 2u);
    const TReportObject& o = b.Objects[0];
    EXPECT_EQ(o.Font.Size, 9);
    EXPECT_TRUE(o.Font.Bold);
    EXPECT_EQ(o.HAlign, THAlign::Right);
    EXPECT_EQ(o.Grow, TGrow::Height);
    EXPECT_EQ(o.Shift, TShift::WhenOverlapped);
    ASSERT_EQ(o.Highlights.size(), 1u);
    // The fill is one number holding the three colour bytes: 233 * 65536 + 233 * 256 + 233 =
    // 15329769.
    EXPECT_EQ(o.Highlights[0].Fill, QColor(233, 233, 233));
    EXPECT_EQ(b.Objects[1].Kind, TObjectKind::Line);
    // The name comes from the variables list; a text naming a variable outside that list makes the
    // reader fail, as the next test shows.
    EXPECT_TRUE(t.IsVariable(QStringLiteral("gStCodUsua")));
}

// Each faulty template must raise an error that says where the fault is: the document, a band, or
// an object counted from 1 within its band. Band names are compared without case, so B and b
// clash, and a child band that names itself is refused. In the last case header and footer add up
// to 200 + 59.4 = 259.4 mm, exactly what a 279.4 mm page has between two 10 mm margins, so a body
// of zero height is refused too.
TEST(TemplateReader, FaultsAreErrorsNamingWhere) {
    const struct {
        const char* Json;
        const char* Message;
    } cases[] = {
        {"{", "Plantilla de reporte no válida (documento): "},
        {"[]", "Plantilla de reporte no válida (documento): se esperaba un objeto"},
        {R"({"bands": [{"name": "B", "kind": "masterData", "height": 5}]})",
         "Plantilla de reporte no válida (banda B): una banda de datos necesita \"dataset\""},
        {R"({"bands": [{"name": "B", "kind": "pie"}]})", "Plantilla de reporte no válida (banda B): \"kind\" debe ser uno de: "},
        {R"({"bands": [{"name": "B", "kind": "header", "objects": [{"text": "[gStNada]"}]}]})",
         "Plantilla de reporte no válida (banda B, objeto 1): variable desconocida [gStNada]"},
        {R"({"bands": [{"name": "B", "kind": "header", "objects": [{"left": -1}]}]})",
         "Plantilla de reporte no válida (banda B, objeto 1): \"left\" debe ser un número entre 0 y "},
        {R"({"bands": [{"name": "B", "kind": "header", "child": "C"}, {"name": "C", "kind": "child", "child": "C"}]})",
         "Plantilla de reporte no válida (banda "},
        {R"({"bands": [{"name": "B", "kind": "header", "child": "X"}]})",
         "Plantilla de reporte no válida (banda B): la banda hija \"X\" no existe o no es hija"},
        {R"({"bands": [{"name": "B", "kind": "header"}, {"name": "b", "kind": "header"}]})",
         "Plantilla de reporte no válida (banda b): nombre repetido"},
        {R"({"bands": [{"name": "B", "kind": "header", "objects": [{"highlights": [{"condition": "1"}]}]}]})",
         "Plantilla de reporte no válida (banda B, objeto 1): un resaltado necesita \"condition\" y \"fill\""},
        {R"({"bands": [{"kind": "pageHeader", "height": 200}, {"kind": "pageFooter", "height": 59.4}]})",
         "Plantilla de reporte no válida (documento): el encabezado y el pie de página no dejan espacio"},
    };
    for (const auto& c : cases) {
        try {
            ReadTemplate(QByteArray(c.Json));
            // Reached only when the template was accepted. The failure is recorded with its JSON
            // and the loop goes on to the remaining cases.
            ADD_FAILURE() << c.Json;
        } catch (const EReportError& e) {
            // Only the start of the message is compared, so a case can stop before the parser's
            // detail, a list of allowed values or a numeric limit.
            EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.Message))) << e.what();
        }
    }
    // A file that cannot be read raises the same exception type as a faulty template, so a caller
    // needs one handler for both.
    EXPECT_THROW(LoadTemplateFile(QStringLiteral("no-existe.json")), EReportError);
}
