// The operations that write through the workstation's pattern languages and settings.
#include "library/UGnLibre.h"

#include "estacion.h"
#include "fechas.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

using rtl::Variant;
using L = TDtmGnLibre;

// The result is a number, so the text a pattern yields must read back under the same decimal mark
// that wrote it. Running every case under both marks checks that pairing.
TEST(Patrones, FormatearFloatConPuntoYConComa) {
    for (QChar marca : {QChar(u'.'), QChar(u',')}) {
        EstacionDePrueba e(marca);
        // Halves move away from zero on the decimal reading of the amount: 2.675 gives 2.68 and
        // -2.675 gives -2.68, although binary floating point holds neither exactly.
        struct { const char* p; long double x, esperado; } casos[] = {
            {"0.00", 2.675L, 2.68L}, {"0.00", 1.005L, 1.01L}, {"0", 2.5L, 3},
            {"0.00", -2.675L, -2.68L}, {"0.0", 1234.56L, 1234.6L}, {"#.##", 0.125L, 0.13L},
            {"0", -0.4L, 0}};
        for (auto c : casos)
            EXPECT_EQ(L::FormatearFloat(QString::fromLatin1(c.p), c.x), c.esperado) << c.p << " " << marca.toLatin1();
        // Output that does not read back as a number: the conversion error.
        EXPECT_THROW(L::FormatearFloat(QStringLiteral("#,##0.00"), 1234.5L), rtl::EConvertError);
        // The quoted literal stays in the output, so the text is "$12" and cannot be converted
        // back.
        EXPECT_THROW(L::FormatearFloat(QStringLiteral("'$'0"), 12), rtl::EConvertError);
    }
}

TEST(Patrones, FormatFloatDefYFStFormatearFlotante) {
    {
        // The inner block ends this workstation's lifetime before the one with the comma is built,
        // so the two never coexist.
        EstacionDePrueba e(u'.');
        // Null selects the default, which goes through the same pattern: 7 becomes "7.00".
        EXPECT_EQ(L::FormatFloatDef(QStringLiteral("0.00"), Variant::Null(), 7), QStringLiteral("7.00"));
        EXPECT_EQ(L::FormatFloatDef(QStringLiteral("0.00"), Variant(QStringLiteral("abc")), 1.5L), QStringLiteral("1.50"));
        EXPECT_EQ(L::FormatFloatDef(QStringLiteral("0.00"), Variant(2.5), 7), QStringLiteral("2.50"));
        // An unassigned value counts as zero, unlike Null, so the default 7 is not used.
        EXPECT_EQ(L::FormatFloatDef(QStringLiteral("0.00"), Variant(), 7), QStringLiteral("0.00"));
        EXPECT_EQ(L::FStFormatearFlotante(1234.5L), QStringLiteral("1234.5"));
    }
    EstacionDePrueba e(u',');
    EXPECT_EQ(L::FormatFloatDef(QStringLiteral("0.00"), Variant(QStringLiteral("12,5")), 7), QStringLiteral("12,50"));
    // With the comma as mark, "12.5" is not a number: the default 7 replaces it and is written
    // with a comma.
    EXPECT_EQ(L::FormatFloatDef(QStringLiteral("0.00"), Variant(QStringLiteral("12.5")), 7), QStringLiteral("7,00"));
    EXPECT_TRUE(L::EsNumero(Variant(QStringLiteral("12,5"))));
    EXPECT_FALSE(L::EsNumero(Variant(QStringLiteral("12.5"))));
    for (long double x : {1234.5L, -0.25L, 0.1L})
        EXPECT_FALSE(L::FStFormatearFlotante(x).contains(u',')) << (double)x;
    EXPECT_EQ(L::FStFormatearFlotante(1234.5L), QStringLiteral("1234.5"));
    EXPECT_EQ(L::FStFormatearFlotante(-0.25L), QStringLiteral("-0.25"));
    EXPECT_EQ(L::FStFormatearFlotante(7), QStringLiteral("7"));
    // FormatearNumero writes its own separator whatever the workstation's mark.
    EXPECT_EQ(L::FormatearNumero(2.3L, QStringLiteral("."), 2), QStringLiteral("2.30"));
}

TEST(Patrones, FormatearFecha) {
    EstacionDePrueba e;
    const rtl::TDateTime f = F(2019, 3, 7, 15, 20, 5);
    EXPECT_EQ(L::FormatearFecha(f, QStringLiteral("DD/MM/YYYY")), QStringLiteral("07/03/2019"));
    EXPECT_EQ(L::FormatearFecha(f, QStringLiteral("dd/mm/yyyy")), QStringLiteral("07/03/2019"));
    EXPECT_EQ(L::FormatearFecha(f, QStringLiteral("YYYYMMDD HH:NN:SS")), QStringLiteral("20190307 15:20:05"));
    // Quoted text is lowered along with the rest of the pattern, so "DIA" comes out as "dia". A
    // single D gives the day without a leading zero.
    EXPECT_EQ(L::FormatearFecha(f, QStringLiteral("\"DIA\" D")), QStringLiteral("dia 7"));
}

TEST(Patrones, FechaServidor) {
    EstacionDePrueba e;
    const rtl::TDateTime f = F(2019, 3, 7, 15, 20);
    // Returns the error's message, or "sin error" when nothing is raised, so a call that wrongly
    // succeeds shows up as a text mismatch.
    auto mensaje = [&] {
        try {
            L::FechaServidor(f);
        } catch (const rtl::Exception& ex) {
            return ex.Message();
        }
        return QStringLiteral("sin error");
    };
    const QString sinFormato = QStringLiteral("No se ha configurado un formato para fecha de servidor");
    EXPECT_EQ(mensaje(), sinFormato) << "no settings file";
    e.Escribir(QStringLiteral("varnek/version/textos.ini"), "[VERSION]\r\nMSSQL=80\r\n");
    EXPECT_EQ(mensaje(), sinFormato) << "no key";
    // A key that is present but empty raises the same error as a missing one.
    e.Escribir(QStringLiteral("varnek/version/textos.ini"), "[FormatoFechaServidor]\r\nFormato=\r\n");
    EXPECT_EQ(mensaje(), sinFormato) << "empty value";
    // Section and key are found whatever their letter case, and other sections may come before
    // them.
    e.Escribir(QStringLiteral("varnek/version/textos.ini"),
               "[VERSION]\r\nMSSQL=80\r\n[formatofechaservidor]\r\nFORMATO=yyyy-mm-dd\r\n");
    EXPECT_EQ(L::FechaServidor(f), QStringLiteral("2019-03-07"));
    // Read on every call: a changed pattern is seen at once.
    e.Escribir(QStringLiteral("varnek/version/textos.ini"),
               "[FormatoFechaServidor]\nFormato=yyyymmdd hh:nn 'h'\n");
    EXPECT_EQ(L::FechaServidor(f), QStringLiteral("20190307 15:20 h"));
}
