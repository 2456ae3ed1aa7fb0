// What users read of a database failure: one Spanish line for the failures they can act on,
// whatever the database said (its own text stays in the server's log).
#include "appserver/database.h"

#include <gtest/gtest.h>

TEST(MensajesDeLaBase, UnaLineaEnEspanolPorFallo) {
    const struct {
        const char* Texto;
        const char* Codigo;
        const char* Mensaje;  // "" when the failure keeps the database's first line
    } casos[] = {
        {"FATAL:  terminating connection due to administrator command", "57P01",
         "Se perdió la conexión con la base de datos; intente de nuevo"},
        {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally", "",
         "Se perdió la conexión con la base de datos; intente de nuevo"},
        {"no connection to the server", "", "Se perdió la conexión con la base de datos; intente de nuevo"},
        {"ERROR:  could not extend file \"base/1/2\": No space left on device", "53100", "La base de datos está llena"},
        {"database or disk is full", "13", "La base de datos está llena"},
        {"ERROR:  deadlock detected\nDETAIL:  Process 1 waits for ShareLock (40P01)", "",
         "La base de datos encontró un bloqueo mutuo con otro proceso; intente de nuevo"},
        {"database is locked", "5", "La base de datos está ocupada por otro proceso; intente de nuevo"},
        {"FATAL:  sorry, too many clients already", "53300",
         "La base de datos no admite más conexiones; intente de nuevo"},
        {"ERROR:  relation \"x\" does not exist", "42P01", ""},
        {"UNIQUE constraint failed: T.A", "19", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Texto);
        EXPECT_EQ(appserver::DatabaseFailureMessage(QString::fromUtf8(c.Texto), QString::fromLatin1(c.Codigo)),
                  QString::fromUtf8(c.Mensaje));
    }
}
