#include "server/tthread.h"

TThread::~TThread() { WaitFor(); }

void TThread::SetPriority(QThread::Priority P) {
    FPrioridad = P;
    if (isRunning()) setPriority(P);
}

void TThread::Start() {
    if (FStarted.exchange(true)) return;
    start(FPrioridad);
}

void TThread::WaitFor() {
    if (FStarted.load()) wait();
}

void TThread::run() {
    try {
        Execute();
    } catch (...) {
        // A body lets nothing out; the owner learns of failures from its results.
    }
    FFinished.store(true, std::memory_order_release);
    emit Finalizado();
}
