// The progress display: redrawn in place on a terminal, one plain line per change elsewhere.
#include "cli/avance.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

namespace {

std::string Escrito(bool Terminal, void (*Uso)(TAvance&)) {
    std::FILE* f = std::tmpfile();
    {
        TAvance a(f, Terminal);
        Uso(a);
        a.Terminar();
    }
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
    std::fclose(f);
    return s;
}

void Corrida(TAvance& a) {
    a.Progreso(0, 4, QStringLiteral("1001 ANA"));
    a.Progreso(2, 4, QStringLiteral("1002 LUIS"));
    a.Progreso(4, 4, QString());
    a.Linea(QStringLiteral("fin"));
}

}  // namespace

TEST(Avance, OnATerminalTheBarIsRedrawnInPlaceAndEndsItsLineBeforeOtherText) {
    const std::string s = Escrito(true, Corrida);
    EXPECT_NE(s.find("\r[------------------------------] 0 de 4 (0%) 1001 ANA\x1b[K"), std::string::npos) << s;
    EXPECT_NE(s.find("\r[###############---------------] 2 de 4 (50%) 1002 LUIS\x1b[K"), std::string::npos) << s;
    EXPECT_NE(s.find("\r[##############################] 4 de 4 (100%)\x1b[K\nfin\n"), std::string::npos) << s;
}

TEST(Avance, ElsewherePlainLinesWithoutControlCharacters) {
    // The first value and the last always print; those in between at most every few seconds.
    EXPECT_EQ(Escrito(false, Corrida),
              "Registros procesados: 0 de 4 (0%)\nRegistros procesados: 4 de 4 (100%)\nfin\n");
    EXPECT_EQ(Escrito(false, [](TAvance& a) { a.Progreso(7, 0, QString()); }),
              "Registros procesados: 7 de 7 (100%)\n");
}
