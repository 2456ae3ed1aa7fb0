#pragma once
// A report over two real client datasets: rows (LINEA, TEXTO) iterated by a data band and a
// company record (NOM_EMPR, BMP_REPO) read in the page header. Templates are written to a
// temporary folder and read back through the report's own loading.
#include "db/clientdataset.h"
#include "pdftools.h"
#include "report/report.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class ReportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Filas.FieldDefs().Add(QStringLiteral("LINEA"), db::TFieldType::ftString, 32);
        Filas.FieldDefs().Add(QStringLiteral("TEXTO"), db::TFieldType::ftMemo);
        Filas.CreateDataSet();
        Empresa.FieldDefs().Add(QStringLiteral("NOM_EMPR"), db::TFieldType::ftString, 250);
        Empresa.FieldDefs().Add(QStringLiteral("BMP_REPO"), db::TFieldType::ftBlob);
        Empresa.CreateDataSet();
        DsFilas.UserName = QStringLiteral("Filas");
        DsFilas.DataSet = &Filas;
        DsEmpresa.UserName = QStringLiteral("Empresa");
        DsEmpresa.DataSet = &Empresa;
        R.DataSets = {&DsFilas, &DsEmpresa};
    }

    void Cargar(const QByteArray& Json) {
        const QString f = Dir.filePath(QStringLiteral("plantilla.json"));
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Json);
        out.close();
        R.LoadFromFile(f);
    }

    void Fila(const QString& Linea, const QString& Texto) {
        Filas.Append();
        Filas.FieldByName(QStringLiteral("LINEA"))->SetAsString(Linea);
        Filas.FieldByName(QStringLiteral("TEXTO"))->SetAsString(Texto);
        Filas.Post();
    }

    /// A company with a logo: a red square of this many pixels.
    void Compania(const QString& Nombre, int Logo = 0) {
        Empresa.Append();
        Empresa.FieldByName(QStringLiteral("NOM_EMPR"))->SetAsString(Nombre);
        if (Logo > 0) {
            QImage img(Logo, Logo, QImage::Format_RGB32);
            img.fill(Qt::red);
            QByteArray png;
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            img.save(&b, "PNG");
            Empresa.FieldByName(QStringLiteral("BMP_REPO"))->SetAsBytes(png);
        }
        Empresa.Post();
    }

    /// Prepares and writes the PDF; its path.
    QString Pdf(const QString& Name = QStringLiteral("r.pdf")) {
        R.PrepareReport();
        const QString f = Dir.filePath(Name);
        R.ExportToPdf(f);
        return f;
    }

    /// The colour at a point given in millimetres of a page rendered at 100 dpi.
    static QColor At(const QImage& Page, double XMm, double YMm) {
        return Page.pixelColor(int(XMm / 25.4 * 100), int(YMm / 25.4 * 100));
    }

    QTemporaryDir Dir;
    db::TClientDataSet Filas, Empresa;
    report::TReportDataSet DsFilas, DsEmpresa;
    report::TReport R;
};

/// A template with a page header (company name, logo, page number), a data band over Filas
/// with a growing text that splits and highlights odd lines, a child band and a footer.
inline QByteArray PlantillaBasica(const char* Extra = "") {
    return QByteArray(R"({
  "title": "Filas de prueba",
  "page": {"width": 215.9, "height": 279.4,
           "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10}},
  "variables": [{"category": " Globales", "names": ["gStUsuario", "gStTitulo"]}],
  "font": {"name": "Arial", "size": 8},
  "bands": [
    {"kind": "pageHeader", "name": "Encabezado", "height": 25, "stretch": true, "objects": [
      {"kind": "picture", "left": 0, "top": 0, "width": 40, "height": 25,
       "dataset": "Empresa", "field": "BMP_REPO"},
      {"left": 40, "top": 3, "width": 120, "height": 5, "text": "[Empresa.\"NOM_EMPR\"]",
       "font": {"size": 10, "bold": true}, "grow": "height"},
      {"left": 110, "top": 8, "width": 50, "height": 4, "text": "NIT: 900", "shift": "overlap"},
      {"left": 40, "top": 12, "width": 120, "height": 4, "text": "[gStTitulo]", "shift": "overlap"},
      {"left": 170, "top": 8, "width": 26, "height": 4, "text": "Página: [PAGE#]",
       "font": {"size": 6, "bold": true}, "valign": "center"}]},
    {"kind": "header", "name": "Titulo", "height": 6, "objects": [
      {"left": 1, "top": 0, "width": 194, "height": 5, "text": "LISTA DE FILAS", "align": "center",
       "frame": {"lines": "all", "style": "double"}}]},
    {"kind": "masterData", "name": "Datos", "dataset": "Filas", "height": 6, "stretch": true,
     "split": true, "child": "Hija", "objects": [
      {"left": 0, "top": 1, "width": 195.9, "height": 5, "text": "[Filas.\"TEXTO\"]",
       "html": true, "grow": "height",
       "highlights": [{"condition": "(<LINE> MOD 2)<>0", "fill": 15329769}]}]},
    {"kind": "child", "name": "Hija", "height": 5, "objects": [
      {"left": 1, "top": 0, "width": 40, "height": 4, "text": "Detalle [Filas.\"LINEA\"]", "grow": "width"}]},
    {"kind": "pageFooter", "name": "Pie", "height": 4, "objects": [
      {"left": 0, "top": 0, "width": 60, "height": 4, "text": "Usuario: [gStUsuario]"},
      {"left": 160, "top": 0, "width": 36, "height": 4, "text": "Morvalis", "font": {"italic": true}}]})") +
           Extra + "]}";
}
