#pragma once
// Stopping a call that another thread is waiting on. The waiting thread puts a token in
// scope; a transport that can break off its call (closing its socket, telling an in-process
// server its client has gone) registers how while the call runs; Cancel, from any thread,
// does it.
#include <functional>
#include <memory>
#include <mutex>

namespace remote {

class TCallCancel {
public:
    void Cancel();
    bool Cancelled() const;
    /// Runs Stop at once when already cancelled; otherwise on Cancel, until the returned
    /// registration is dropped.
    std::shared_ptr<void> OnCancel(std::function<void()> Stop);

private:
    mutable std::mutex FMutex;
    bool FCancelled = false;
    std::function<void()> FStop;
};

/// The token of the calls made on this thread (null: none).
std::shared_ptr<TCallCancel> CurrentCallCancel();

/// Puts a token in scope on this thread and restores the previous one at its end.
class TCallCancelScope {
public:
    explicit TCallCancelScope(std::shared_ptr<TCallCancel> Token);
    ~TCallCancelScope();
    TCallCancelScope(const TCallCancelScope&) = delete;
    TCallCancelScope& operator=(const TCallCancelScope&) = delete;

private:
    std::shared_ptr<TCallCancel> FPrevious;
};

} // namespace remote
