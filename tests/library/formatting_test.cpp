/*
 * Checks the static formatting and checking functions of TDtmGnLibre, mostly through tables of
 * inputs with the expected result. They are called without an object or a database. Only the
 * number and date test depends on the workstation settings, so it is the only one that creates an
 * EstacionDePrueba.
 */
#include "library/UGnLibre.h"

#include "estacion.h"
#include "fechas.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

using rtl::Variant;
using L = TDtmGnLibre;

TEST(Formato, FormatearNumero) {
    // Halves round away from zero and the carry reaches the whole part: 999.995 gives 1000.00. The
    // separator is written even without decimals, so 2.3 gives "2,", and an empty one joins the
    // digits. A count of -1 acts like 0.
    struct { long double x; const char* sep; int16_t dec; const char* texto; } casos[] = {
        {2.3L, ",", 2, "2,30"},      {2.05L, ",", 2, "2,05"},     {2.7L, ",", 2, "2,70"},
        {2.996L, ",", 2, "3,00"},    {1234.5L, "", 2, "123450"},  {2.3L, ",", 0, "2,"},
        {2.7L, ",", 0, "3,"},        {6843.315L, ",", 2, "6843,32"}, {0.0005L, ",", 3, "0,001"},
        {0.0004L, ",", 3, "0,000"},  {999.995L, ".", 2, "1000.00"}, {0, ",", 2, "0,00"},
        {0.5L, "", 0, "1"},          {0.05L, ",", 1, "0,1"},      {12345678901234.56L, ",", 2, "12345678901234,56"},
        {1e20L, ",", 1, "100000000000000000000,0"}, {1.5L, " y ", 4, "1 y 5000"},
        {2.5L, ",", -1, "3,"},
        // A negative amount: a minus sign in front, none when it rounds to zero.
        {-2.996L, ",", 2, "-3,00"},  {-6843.315L, ",", 2, "-6843,32"}, {-0.001L, ",", 2, "0,00"},
        {-1234.5L, "", 1, "-12345"}};
    for (auto c : casos)
        EXPECT_EQ(L::FormatearNumero(c.x, QString::fromUtf8(c.sep), c.dec), QString::fromUtf8(c.texto))
            << (double)c.x << " " << c.dec;
}

TEST(Formato, CorregirLongitud) {
    struct { int16_t n; const char* s; char16_t t, r, j; const char* texto; } casos[] = {
        {5, "ABCDEFG", u'D', u'x', u'D', "ABCDE"}, {5, "ABCDEFG", u'I', u'x', u'D', "CDEFG"},
        {6, "42", u'D', u'0', u'D', "000042"},     {6, "42", u'D', u'*', u'I', "42****"},
        {2, "ABC", u'X', u'0', u'D', ""},          {3, "ABC", u'X', u'Y', u'Z', "ABC"},
        {6, "42", u'D', u'0', u'd', ""},           {2, "ABC", u'd', u'0', u'D', ""},
        {0, "ABC", u'D', u'0', u'D', ""},          {-1, "ABC", u'I', u'0', u'D', ""},
        {-1, "", u'D', u'0', u'D', ""},            {3, "", u'D', u' ', u'I', "   "},
        {4, "ñá", u'D', u'.', u'D', "..ñá"}};
    // Lengths count characters, not bytes: "ñá" is two, so length 4 adds two dots.
    for (auto c : casos)
        EXPECT_EQ(L::CorregirLongitud(c.n, QString::fromUtf8(c.s), c.t, c.r, c.j), QString::fromUtf8(c.texto))
            << c.n << " " << c.s;
}

TEST(Formato, NombreMes) {
    EXPECT_EQ(L::NombreMes(9, u'C'), QStringLiteral("SEPTIEMBRE"));
    EXPECT_EQ(L::NombreMes(9, u'c'), QStringLiteral("SEP"));
    EXPECT_EQ(L::NombreMes(1, u'C'), QStringLiteral("ENERO"));
    EXPECT_EQ(L::NombreMes(12, u'L'), QStringLiteral("DIC"));
    EXPECT_EQ(L::NombreMes(12, u'C'), QStringLiteral("DICIEMBRE"));
    // Months outside 1 to 12 give an empty name.
    for (int16_t m : {0, 13, -1, 32767}) EXPECT_TRUE(L::NombreMes(m, u'C').isEmpty()) << m;
}

TEST(Formato, EsNumeroYEsFecha) {
    // Fixes the decimal point and dd/mm/yyyy, on which "1.5" and "31/01/2019" depend.
    EstacionDePrueba e;
    // An unassigned Variant passes both checks, while Null fails both.
    struct { Variant v; bool numero, fecha; } casos[] = {
        {Variant(QStringLiteral("12x")), false, false},
        {Variant(), true, true},
        {Variant::Null(), false, false},
        {Variant(int32_t(12)), true, true},
        {Variant(QStringLiteral("1.5")), true, false},
        {Variant(true), true, true},
        {Variant(F(2019, 1, 31)), true, true},
        {Variant(QStringLiteral("31/01/2019")), false, true},
        {rtl::VarArrayOf({1, 2}), false, false}};
    for (auto& c : casos) {
        EXPECT_EQ(L::EsNumero(c.v), c.numero) << c.v.VarType();
        EXPECT_EQ(L::EsFecha(c.v), c.fecha) << c.v.VarType();
    }
}

// Takes the higher lower bound and the lower upper bound; ranges touching at 5 give 5 to 5, and
// separate ones give two nulls.
TEST(Formato, IntersecRangNum) {
    auto r = L::IntersecRangNum(1, 10, 5, 20);
    EXPECT_EQ(r[0].AsInteger(), 5);
    EXPECT_EQ(r[1].AsInteger(), 10);
    r = L::IntersecRangNum(1, 5, 5, 9);
    EXPECT_EQ(r[0].AsInteger(), 5);
    EXPECT_EQ(r[1].AsInteger(), 5);
    r = L::IntersecRangNum(1, 4, 5, 9);
    EXPECT_TRUE(r[0].IsNull());
    EXPECT_TRUE(r[1].IsNull());
    // On equal bounds the second range's bound is the one returned.
    r = L::IntersecRangNum(1, 10, 1.0, 10.0);
    // The values are equal, so only the type shows which bound was returned.
    EXPECT_EQ(r[0].VarType(), rtl::varDouble);
    EXPECT_EQ(r[1].VarType(), rtl::varDouble);
    r = L::IntersecRangNum(2.5, 7.25, 1, 8);
    EXPECT_EQ(r[0].AsFloat(), 2.5);
    EXPECT_EQ(r[1].AsFloat(), 7.25);
}
