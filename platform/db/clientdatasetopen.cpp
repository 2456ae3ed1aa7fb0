// Client dataset: opening from the provider with the request and the packet's reading on a
// thread of their own, the dataset's thread free meanwhile. The thread is the dataset's for
// its life, so what a server keeps per thread (an in-process server's database connection)
// serves every open.
#include "clientdataset.h"

#include "datapacket.h"

#include <QPointer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace db {

struct TClientDataSet::TOpening {
    std::unique_ptr<IGetRecordsCall> Call;
    TBackgroundOpen Events;
    rtl::Variant OwnerData;
    std::atomic<bool> Cancelled{false};
    // Set by the worker when it is done with the request, whatever its end.
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Finished = false;
    void Finish() {
        std::lock_guard lock(Mutex);
        Finished = true;
        Changed.notify_all();
    }
    void WaitFinished() {
        std::unique_lock lock(Mutex);
        Changed.wait(lock, [this] { return Finished; });
    }
    // Left by the worker; read on the dataset's thread once the end has been posted.
    bool Fetched = false;
    std::exception_ptr Error;
    TFieldDefs Defs;
    TRecordStore Rows;
    TParamValues Params;
    std::unique_ptr<DataPacketLayout> Layout;
};

namespace {

struct TAbandoned {};

// The first Count rows of a store, as a store of their own.
void CopyFirstRows(const TRecordStore& From, int Count, TRecordStore& To) {
    To.Reset(From.ColumnCount());
    for (int r = 0; r < Count && r < From.RowCount(); ++r) {
        for (int c = 0; c < From.ColumnCount(); ++c) To.Append(c, From.Value(r, c));
        To.EndRow();
    }
}

} // namespace

void TClientDataSet::OpenInBackground(TBackgroundOpen Events) {
    const auto end = [&](TOpenEnd e, std::exception_ptr error) {
        if (Events.Done) Events.Done(e, std::move(error));
    };
    if (Active()) return end(TOpenEnd::Opened, nullptr);
    std::unique_ptr<IGetRecordsCall> call;
    rtl::Variant ownerData;
    std::exception_ptr failed;
    try {
        StartOpen();
        BeforeRequest();
        IAppServer* server = RemoteServer();
        if (!FHasPending && !FCreating && !FProviderName.isEmpty() && server)
            call = server->AS_DetachGetRecords(FProviderName, FCommandText, FParams);
        // Anything else opens here, with the errors Open raises.
        if (!call) CompleteOpen();
        else if (BeforeGetRecords) BeforeGetRecords(this, ownerData);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) return end(TOpenEnd::Failed, failed);
    if (!call) return end(TOpenEnd::Opened, nullptr);
    auto o = std::make_shared<TOpening>();
    o->Call = std::move(call);
    o->Events = std::move(Events);
    o->OwnerData = std::move(ownerData);
    TClientDataSet* self = this;
    if (!FWorker) {
        FWorker = std::make_unique<QThread>();
        FWorker->setObjectName(QStringLiteral("%1 (lectura)").arg(Name()));
        FWorkerContext = std::make_unique<QObject>();
        FWorkerContext->moveToThread(FWorker.get());
        FWorker->start();
    }
    FOpening = o;
    QMetaObject::invokeMethod(FWorkerContext.get(), [o, self] {
        // Whatever the end, the canceller may stop waiting once this body is left.
        struct TDone {
            TOpening& O;
            ~TDone() { O.Finish(); }
        } done{*o};
        if (o->Cancelled) return;
        try {
            const QByteArray bytes = o->Call->Run();
            o->Fetched = true;
            if (o->Cancelled) return;
            auto layout = std::make_unique<DataPacketLayout>();
            bool shown = false;
            ReadPacket(bytes, o->Defs, o->Rows, o->Params, *layout,
                       [&](const std::vector<DataPacketField>& fields, const TRecordStore& rows) {
                           if (o->Cancelled.load(std::memory_order_relaxed)) throw TAbandoned{};
                           if (shown || !o->Events.FirstRows || rows.RowCount() < o->Events.FirstRowCount) return;
                           shown = true;
                           auto first = std::make_shared<std::pair<TFieldDefs, TRecordStore>>();
                           FieldDefsOf(fields, first->first);
                           CopyFirstRows(rows, o->Events.FirstRowCount, first->second);
                           QMetaObject::invokeMethod(
                               self,
                               [self, o, first] {
                                   if (self->FOpening != o) return;
                                   // Only a foretaste: a layout the receiver cannot show now
                                   // is reported by the open's end, which meets it again.
                                   try {
                                       o->Events.FirstRows(first->first, first->second);
                                   } catch (...) {
                                       // Reported by the open's end, as said above.
                                   }
                               },
                               Qt::QueuedConnection);
                       });
            o->Layout = std::move(layout);
        } catch (const TAbandoned&) {
            return;
        } catch (...) {
            o->Error = std::current_exception();
        }
        if (o->Cancelled) return;
        QMetaObject::invokeMethod(self, [self, o] { self->OpeningEnded(o); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void TClientDataSet::OpeningEnded(const std::shared_ptr<TOpening>& o) {
    if (FOpening != o) return;  // dropped meanwhile
    o->WaitFinished();
    FOpening.reset();
    o->Call->Finish();
    if (o->Events.Ending) o->Events.Ending();
    try {
        if (o->Fetched && AfterGetRecords) AfterGetRecords(this, o->OwnerData);
        if (o->Error) std::rethrow_exception(o->Error);
        Pend(std::move(o->Defs), std::move(o->Rows), std::move(o->Layout), std::move(o->Params));
        CompleteOpen();
    } catch (...) {
        ClearPending();
        if (o->Events.Done) o->Events.Done(TOpenEnd::Failed, std::current_exception());
        return;
    }
    if (o->Events.Done) o->Events.Done(TOpenEnd::Opened, nullptr);
}

void TClientDataSet::DropOpening(bool tell) {
    if (!FOpening) return;
    std::shared_ptr<TOpening> o = std::move(FOpening);
    FOpening.reset();
    o->Cancelled = true;
    o->Call->Cancel();
    o->WaitFinished();
    if (!tell) return;
    if (o->Events.Ending) o->Events.Ending();
    if (o->Events.Done) o->Events.Done(TOpenEnd::Abandoned, nullptr);
}

void TClientDataSet::AbandonOpen() { DropOpening(true); }

void TClientDataSet::CancelOpen() { DropOpening(false); }

void TClientDataSet::StopWorker() {
    CancelOpen();
    if (!FWorker) return;
    FWorker->quit();
    FWorker->wait();
    FWorkerContext.reset();
    FWorker.reset();
}

} // namespace db
