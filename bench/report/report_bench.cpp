// The Siesa error report over an error document of 500 to 5,000 rows: prepared and written
// as PDF by the engine (template screen/frxReporte.json), against the painter alone drawing
// the same texts, lines, frames and bold runs page by page onto a PDF. Both run interleaved
// in one process; the summary gives the min and median ratios and how the time per row grows
// from 500 to 5,000 rows (1 is linear).
#include "db/clientdataset.h"
#include "report/report.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "bench/db/bench_ratio.h"

namespace {

// The position in this list is the field's index everywhere: Valor fills by it, and the painter
// reads 0 to 5 as labelled values and 6 as the detail.
const char* kCampos[] = {"F_NRO_LINEA", "F_TIPO_REG", "F_SUBTIPO_REG", "F_VERSION", "F_NIVEL", "F_VALOR", "F_DETALLE"};

// Depends on the row and field alone, so every run has the same texts. Row 499 gets line number
// 1498, value 900499 and a detail with digit 9 and NIT 17000499.
QString Valor(int fila, int campo) {
    switch (campo) {
    case 0: return QString::number(fila * 3 + 1);
    case 1: return QStringLiteral("0201");
    case 2: return QStringLiteral("00");
    case 3: return QStringLiteral("01");
    case 4: return QStringLiteral("Error");
    case 5: return QString::number(900000 + fila);
    default: return QStringLiteral("El dígito de verificación %1 no corresponde al NIT %2").arg(fila % 10).arg(17000000 + fila);
    }
}

// The report data sets keep pointers to the sibling members, so an object must stay where it was
// built; Datos holds it through a unique_ptr.
struct TDatos {
    db::TClientDataSet Errores, Empresa;
    report::TReportDataSet DsErrores, DsEmpresa;
    explicit TDatos(int filas) {
        for (const char* c : kCampos) Errores.FieldDefs().Add(QLatin1String(c), db::TFieldType::ftString, 255);
        Errores.CreateDataSet();
        for (int i = 0; i < filas; ++i) {
            Errores.Append();
            for (int c = 0; c < 7; ++c) Errores.Fields()[c]->SetAsString(Valor(i, c));
            Errores.Post();
        }
        Empresa.FieldDefs().Add(QStringLiteral("NOM_EMPR"), db::TFieldType::ftString, 60);
        Empresa.FieldDefs().Add(QStringLiteral("NIT_EMPR"), db::TFieldType::ftString, 20);
        // Defined but never given a value, so the company's row has this field empty.
        Empresa.FieldDefs().Add(QStringLiteral("BMP_REPO"), db::TFieldType::ftBlob);
        Empresa.CreateDataSet();
        Empresa.Append();
        Empresa.Fields()[0]->SetAsString(QStringLiteral("INDUSTRIAS ANDINAS DEMO S.A.S."));
        Empresa.Fields()[1]->SetAsString(QStringLiteral("900123456-8"));
        Empresa.Post();
        DsErrores.UserName = QStringLiteral("cdsErrores");
        DsErrores.DataSet = &Errores;
        DsEmpresa.UserName = QStringLiteral("cdsGnEmpre");
        DsEmpresa.DataSet = &Empresa;
    }
};

// Holds both PDFs, overwritten on each iteration; the directory is removed when the static is
// destroyed at exit.
QTemporaryDir& Dir() {
    static QTemporaryDir d;
    return d;
}

// Builds the rows once per size and shares them between both sides. The callers fetch them before
// their timed loops, so filling them is not measured.
TDatos& Datos(int filas) {
    static std::map<int, std::unique_ptr<TDatos>> cache;
    auto& d = cache[filas];
    if (!d) d = std::make_unique<TDatos>(filas);
    return *d;
}

void BM_Motor(benchmark::State& s) {
    TDatos& d = Datos(int(s.range(0)));
    report::TReport r;
    // Loading the template is left out of the time; the loop covers preparing and exporting.
    r.LoadFromFile(QStringLiteral(VARNEK_SOURCE_DIR "/screen/frxReporte.json"));
    r.DataSets = {&d.DsErrores, &d.DsEmpresa};
    const QString pdf = Dir().filePath(QStringLiteral("motor.pdf"));
    for (auto _ : s) {
        r.PrepareReport();
        r.ExportToPdf(pdf);
    }
    s.counters["paginas"] = r.PageCount();
}

/// The same page content with the painter: per row a line, six bold labels, six values and a
/// bold detail; per page the header's texts and frame and the footer's texts.
void BM_Motor_Raw(benchmark::State& s) {
    const int filas = int(s.range(0));
    TDatos& d = Datos(filas);
    // Device units per millimetre, about 47.24. The 1200 must match the writer's resolution below,
    // or every position would be off.
    const double mm = 1200 / 25.4;
    const QString pdf = Dir().filePath(QStringLiteral("pintor.pdf"));
    auto fuente = [](double pt, bool negrita, bool cursiva = false) {
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(pt);
        f.setBold(negrita);
        f.setItalic(cursiva);
        return f;
    };
    const QFont normal = fuente(8, false), negrita = fuente(8, true), titulo = fuente(10, true), pequena = fuente(6, true),
                cursiva = fuente(8, false, true);
    const char* etiquetas[] = {"Número de Lìnea:", "Tipo de Registro:", "Subtipo de Registro:", "Versiòn:", "Nivel:", "Valor:"};
    // Label and value offsets in mm of the three columns, counted from the left edge at 10 mm: the
    // middle label starts at 73.1 and its value at 100.1.
    const double xs[] = {1, 63.1, 119.1};
    const double vx[] = {28, 90.1, 151.1};
    for (auto _ : s) {
        // Created inside the loop so that opening and finishing the file are timed. The painter is
        // declared later and so ends before the writer is destroyed.
        QPdfWriter w(pdf);
        w.setResolution(1200);
        w.setPageSize(QPageSize(QPageSize::Letter));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&w);
        int pagina = 0;
        double y = 0;
        // Top of the footer: the 279.4 mm height of a Letter page less a 10 mm margin and a 4 mm
        // line of text, 265.4 mm.
        const double fondo = (279.4 - 10 - 4) * mm;
        // The x position and the width come in mm, but yy is already in device units.
        auto texto = [&](const QFont& f, double x, double yy, double ancho, const QString& t) {
            p.setFont(f);
            p.drawText(QRectF(x * mm, yy, ancho * mm, 4 * mm), Qt::AlignLeft | Qt::AlignTop, t);
        };
        // Also moves y to where the rows start, 35 mm from the top of the page.
        auto encabezado = [&] {
            ++pagina;
            const double t = 10 * mm;
            texto(titulo, 50, t + 3 * mm, 120, QStringLiteral("INDUSTRIAS ANDINAS DEMO S.A.S."));
            texto(negrita, 120, t + 8 * mm, 50, QStringLiteral("NIT: 900123456-8"));
            texto(negrita, 50, t + 12 * mm, 120, QStringLiteral("Módulo - Reporte Definición"));
            texto(negrita, 50, t + 16 * mm, 120, QStringLiteral("Reporte Definición"));
            texto(pequena, 180, t + 8 * mm, 26, QStringLiteral("Página: %1").arg(pagina));
            texto(pequena, 180, t + 12 * mm, 26, QStringLiteral("Fecha: 25/12/2026"));
            texto(pequena, 180, t + 16 * mm, 26, QStringLiteral("Hora: 09:00:00"));
            y = t + 25 * mm;
        };
        auto pie = [&] {
            const double t = fondo;
            texto(normal, 10, t, 40, QStringLiteral("VarneK: VNmTupex"));
            texto(normal, 70, t, 50, QStringLiteral("Usuario: DEMO"));
            texto(normal, 120, t, 50, QStringLiteral("Varnek by Pendrisa"));
            texto(cursiva, 170, t, 36, QStringLiteral("Morvalis"));
        };
        encabezado();
        // The framed title appears on the first page only, where the rows therefore start at 41 mm
        // instead of 35.
        p.drawRect(QRectF(11 * mm, y, 194 * mm, 5 * mm));
        texto(titulo, 11, y, 194, QStringLiteral("REPORTE DE ERRORES"));
        y += 6 * mm;
        for (int i = 0; i < filas; ++i) {
            // A row takes 19 mm and is never split. The first page holds 11 rows (41 + 11 * 19 =
            // 250, and a twelfth would end at 269), later ones 12, so 500 rows make 42 pages. The
            // footer has to be drawn before newPage leaves the page.
            if (y + 19 * mm > fondo) {
                pie();
                w.newPage();
                encabezado();
            }
            p.drawLine(QPointF(10 * mm, y + mm), QPointF(205.9 * mm, y + mm));
            for (int k = 0; k < 6; ++k) {
                // Fields 0 to 2 go on the first line and 3 to 5 on the second, 5 mm lower: k = 4
                // is the middle column of the second line.
                const double yy = y + (k < 3 ? 1 : 6) * mm;
                texto(negrita, 10 + xs[k % 3], yy, 26, QString::fromUtf8(etiquetas[k]));
                texto(normal, 10 + vx[k % 3], yy, 26, d.Errores.ValueAt(i, k).AsString());
            }
            texto(negrita, 11, y + 14 * mm, 194, QStringLiteral("Detalle: ") + d.Errores.ValueAt(i, 6).AsString());
            y += 19 * mm;
        }
        // The loop draws a footer only when it breaks a page, so the last page gets its own here.
        pie();
    }
}

// Both sides need the same sizes, and main refers to these cases by name, such as "BM_Motor/500".
BENCHMARK(BM_Motor)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Motor_Raw)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Set before the application object is built, because that is when Qt picks its platform
    // plugin; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (int filas : {500, 1000, 2000, 5000}) {
        const std::string n = std::to_string(filas);
        benchratio::Compare("Siesa error report, " + n + " rows: prepared and PDF vs painter alone",
                            "BM_Motor/" + n, "BM_Motor_Raw/" + n, 2.0);
    }
    // The 10 is the ratio of the row counts, 5,000 to 500: a run taking 11 times as long means 1.1
    // times the time per row.
    benchratio::Growth("Siesa error report: time per row at 5,000 vs 500 rows", "BM_Motor/500", "BM_Motor/5000", 10,
                       1.25);
    return benchratio::RunWithRatios(argc, argv, 5);
}
