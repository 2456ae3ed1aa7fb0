#pragma once
// Waits for the preview's open, which reads its rows in the background, to end.
#include "host/tvsdbqbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

/// False when it had not ended within the time.
inline bool EsperarConsulta(const TVSDBQbe* Boton, int Milisegundos = 60000) {
    QDeadlineTimer limite(Milisegundos);
    while (Boton->Abriendo() && !limite.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (Boton->Abriendo()) QThread::msleep(1);
    }
    return !Boton->Abriendo();
}
