#pragma once
// The thread class a worker derives from: created suspended or running, a body (Execute) to
// override (an exception leaving it is dropped), a priority set before it starts, and a finished flag that the owner may poll.
// The flag is set once the body has returned, with release order, so everything the body
// wrote is visible to an owner that has read it set. Finalizado() is emitted right after,
// from the thread itself: an owner waiting in its event loop connects to it to wake up.
#include <QThread>
#include <atomic>

class TThread : public QThread {
    Q_OBJECT
public:
    ~TThread() override;

    /// Priority the thread starts with (the platform's levels; default normal).
    QThread::Priority Priority() const { return FPrioridad; }
    void SetPriority(QThread::Priority P);

    /// Starts a suspended thread; a thread already started is left alone.
    void Start();
    /// True once the body has returned.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    /// True once the thread has marked itself terminated.
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    /// Blocks until the thread has finished (at once when it never started).
    void WaitFor();

signals:
    /// The body has returned (emitted by the thread, after Finished() became true).
    void Finalizado();

protected:
    /// Created suspended: the most derived class starts it at the end of its constructor
    /// when it is asked to run at once, so the body never runs on a half-built object.
    TThread() = default;
    /// The thread's body.
    virtual void Execute() = 0;
    /// Marks the thread terminated; nothing else reads it here.
    void Terminate() { FTerminated.store(true, std::memory_order_release); }

private:
    void run() final;
    QThread::Priority FPrioridad = QThread::NormalPriority;
    std::atomic<bool> FFinished{false}, FTerminated{false}, FStarted{false};
};
