/*
 * Holds the calling thread for a minute at the point named by the environment.
 */
#include "appserver/interface/puntoprueba.h"

#include <QByteArray>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace interfaz {

void PuntoDePrueba(const char* nombre) {
    // Read once, at the first call, and kept for the process.
    static const QByteArray punto = qgetenv("VNMTUPEX_PUNTO_PRUEBA");
    if (punto.isEmpty() || std::strcmp(punto.constData(), nombre) != 0) return;
    std::fprintf(stderr, "punto de prueba: %s\n", nombre);
    std::fflush(stderr);
    QThread::sleep(60);
}

}  // namespace interfaz
