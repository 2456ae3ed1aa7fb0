#include "remote/callcancel.h"

namespace remote {

namespace {
thread_local std::shared_ptr<TCallCancel> tToken;
}

void TCallCancel::Cancel() {
    // Under the lock: a registration dropped meanwhile waits, so the stop never reaches a
    // call that has already ended.
    std::lock_guard lock(FMutex);
    if (FCancelled) return;
    FCancelled = true;
    if (FStop) FStop();
}

bool TCallCancel::Cancelled() const {
    std::lock_guard lock(FMutex);
    return FCancelled;
}

std::shared_ptr<void> TCallCancel::OnCancel(std::function<void()> Stop) {
    {
        std::lock_guard lock(FMutex);
        if (!FCancelled) {
            FStop = std::move(Stop);
            return std::shared_ptr<void>(nullptr, [this](void*) {
                std::lock_guard l(FMutex);
                FStop = nullptr;
            });
        }
    }
    Stop();
    return nullptr;
}

std::shared_ptr<TCallCancel> CurrentCallCancel() { return tToken; }

TCallCancelScope::TCallCancelScope(std::shared_ptr<TCallCancel> Token) : FPrevious(std::move(tToken)) {
    tToken = std::move(Token);
}

TCallCancelScope::~TCallCancelScope() { tToken = std::move(FPrevious); }

} // namespace remote
