/*
 * Fixes the behaviour of Format, which fills a pattern with Variant arguments. The first table
 * covers widths, precisions, argument indexes and number forms, with settings passed in so that
 * the marks are known. The second covers the two messages of EConvertError: one for a specifier
 * that is malformed or does not suit its argument, the other for an argument that is not there.
 */
#include "fixed_settings.h"
#include "rtl/exceptions.h"
#include "rtl/strformat.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(Format, Specifiers) {
    const TFormatSettings us = rtltest::UnitedStates(), co = rtltest::Colombia();
    // For whole numbers the precision is a minimum count of digits without the sign, so -7 with
    // %.3d gives -007. Width pads with blanks, even when written as %05d. An index also moves the
    // position for what follows: in "%1:s %0:s %s" the last specifier takes argument 1, giving "b
    // a b". An asterisk takes the width from the next argument.
    const struct { const char* Fmt; VariantArray Args; const TFormatSettings* Fs; const char* Expected; } cases[] = {
        {"%s%s_%s%s", {"C:\\wrk\\", "errores", "001", ".txt"}, &us, "C:\\wrk\\errores_001.txt"},
        {"%.3d", {int32_t(7)}, &us, "007"},
        {"%.3d", {int32_t(1000)}, &us, "1000"},
        {"%.3d", {int32_t(-7)}, &us, "-007"},
        {"No se ha asignado el parámetro %d de la consulta %s", {int32_t(1), "QryInsGnDloge"}, &us,
         "No se ha asignado el parámetro 1 de la consulta QryInsGnDloge"},
        {"%s ", {"mensaje"}, &us, "mensaje "},
        {"%5d|%-5d|%05d", {int32_t(42), int32_t(42), int32_t(42)}, &us, "   42|42   |   42"},
        {"%*d", {int32_t(4), int32_t(7)}, &us, "   7"},
        {"%1:s %0:s %s", {"a", "b"}, &us, "b a b"},
        {"%x %.4x %X", {int32_t(255), int32_t(255), int32_t(-1)}, &us, "FF 00FF FFFFFFFF"},
        {"%u", {int32_t(-1)}, &us, "4294967295"},
        {"%d", {int64_t(-9000000000LL)}, &us, "-9000000000"},
        {"%d", {uint64_t(18446744073709551615ULL)}, &us, "18446744073709551615"},
        {"%f|%.0f|%.3f", {1234.5, 2.5, -0.0005}, &us, "1234.50|3|-0.001"},
        {"%n", {1234567.891}, &us, "1,234,567.89"},
        {"%n", {1234567.891}, &co, "1.234.567,89"},
        {"%f", {int32_t(3)}, &co, "3,00"},
        {"%e|%.3e", {1234.5, -0.00012345}, &us, "1.23450000000000E+003|-1.23E-004"},
        {"%g|%.3g|%g", {1234.5, 1234.5, 0.00001}, &us, "1234.5|1.23E3|1E-5"},
        {"%.2s|%10s|%-4s|", {"abcdef", "x", "y"}, &us, "ab|         x|y   |"},
        {"%s|%s|%s", {Variant::Null(), Variant(), int32_t(5)}, &us, "||5"},
        {"100%% %s", {"listo"}, &us, "100% listo"},
        {"sin especificadores", {}, &us, "sin especificadores"},
    };
    // The casts in the table choose the Variant's type, and this matters: -1 as a 32-bit integer
    // prints as FFFFFFFF with %X and 4294967295 with %u. A whole number is accepted by %f, while
    // null and unset values print as nothing.
    for (const auto& c : cases) EXPECT_EQ(Format(QString::fromUtf8(c.Fmt), c.Args, *c.Fs), QString::fromUtf8(c.Expected)) << c.Fmt;
}

TEST(Format, Errors) {
    // Arguments are not converted to fit: %d refuses 1.5 and %f refuses the text "1". The message
    // quotes the whole pattern, not just the faulty specifier. In "%*d" with one argument the
    // width uses it up, so none is left for the number.
    const struct { const char* Fmt; VariantArray Args; const char* Message; } cases[] = {
        {"%d", {"x"}, "El formato '%d' no es válido o no es compatible con el argumento"},
        {"%d", {1.5}, "El formato '%d' no es válido o no es compatible con el argumento"},
        {"%f", {"1"}, "El formato '%f' no es válido o no es compatible con el argumento"},
        {"%s", {VarArrayOf({1})}, "El formato '%s' no es válido o no es compatible con el argumento"},
        {"%q", {int32_t(1)}, "El formato '%q' no es válido o no es compatible con el argumento"},
        {"abc %", {}, "El formato 'abc %' no es válido o no es compatible con el argumento"},
        {"%5", {int32_t(1)}, "El formato '%5' no es válido o no es compatible con el argumento"},
        {"%s %s", {"a"}, "No hay argumento para el formato '%s %s'"},
        {"%3:s", {"a"}, "No hay argumento para el formato '%3:s'"},
        {"%*d", {int32_t(1)}, "No hay argumento para el formato '%*d'"},
    };
    for (const auto& c : cases) {
        try {
            Format(QString::fromUtf8(c.Fmt), c.Args);
            // Reached when nothing was raised; it records the failure and lets the remaining cases
            // run.
            ADD_FAILURE() << c.Fmt;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message)) << c.Fmt;
        }
    }
}
