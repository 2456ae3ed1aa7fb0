#pragma once
// The client dataset: an in-memory table created from field definitions, loaded from an XML
// data packet (file, stream or text) or fed by a provider of an application server.
#include "db/appserver.h"
#include "db/dataset.h"
#include "db/param.h"

#include <QByteArray>
#include <QIODevice>
#include <QPointer>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace db {

struct DataPacketLayout;
struct DataPacketField;

/// Which form a packet is written in.
enum class TDataPacketFormat { dfXMLUTF8, dfXML };

class TClientDataSet : public TDataSet {
    Q_OBJECT
public:
    explicit TClientDataSet(QObject* owner = nullptr, const QString& name = QString());
    ~TClientDataSet() override;

    const QString& ProviderName() const { return FProviderName; }
    void SetProviderName(const QString& v) { FProviderName = v; }
    /// The server of the provider; nullptr once a server that is a QObject has been freed.
    IAppServer* RemoteServer() const {
        return FRemoteServerIsObject && !FRemoteServerObject ? nullptr : FRemoteServer;
    }
    void SetRemoteServer(IAppServer* server);
    /// The statement sent to the provider.
    const QString& CommandText() const { return FCommandText; }
    void SetCommandText(const QString& v) { FCommandText = v; }
    TParams& Params() { return FParams; }
    const TParams& Params() const { return FParams; }

    /// Opens an empty table laid out by FieldDefs (or, when those are empty, by the
    /// persistent fields).
    void CreateDataSet();
    /// Removes every row of an open dataset.
    void EmptyDataSet();

    // Packets. Loading replaces the content and opens the dataset; with persistent fields the
    // packet's layout must fit them, otherwise an error is raised and nothing changes.
    void LoadFromFile(const QString& fileName);
    void LoadFromStream(QIODevice& stream);
    void SetXMLData(const QByteArray& xml);
    /// Opens with these fields and rows, as a loaded packet does.
    void SetData(TFieldDefs Defs, TRecordStore Rows);
    /// The open dataset as a packet (UTF-8 form).
    QByteArray XMLData() const;
    void SaveToFile(const QString& fileName,
                    TDataPacketFormat format = TDataPacketFormat::dfXMLUTF8) const;
    void SaveToStream(QIODevice& stream,
                      TDataPacketFormat format = TDataPacketFormat::dfXMLUTF8) const;

    /// Owner data sent with a provider request and replaced by the server's.
    std::function<void(TClientDataSet*, rtl::Variant&)> BeforeGetRecords, AfterGetRecords;

    // Opening from the provider in the background.
    enum class TOpenEnd { Opened, Failed, Abandoned };
    struct TBackgroundOpen {
        /// The first rows as soon as they are read, laid out as the dataset will be: once, when
        /// the packet holds more rows than these, before the end.
        std::function<void(const TFieldDefs& Defs, TRecordStore& Rows)> FirstRows;
        int FirstRowCount = 200;
        /// Right before the end of an open that went to the background, on this thread.
        std::function<void()> Ending;
        /// The end: Error holds what Open would have raised when Failed; Abandoned when a
        /// Close or Open of the dataset dropped the open under way.
        std::function<void(TOpenEnd End, std::exception_ptr Error)> Done;
    };
    /// Opens as Open does, with the provider's request and the reading of its packet on a
    /// thread of their own: BeforeOpen and BeforeGetRecords now, the rest from this thread's
    /// event loop once the rows are in. The dataset stays closed meanwhile. A server that
    /// cannot part with its request is asked here, and the open ends before this returns.
    void OpenInBackground(TBackgroundOpen Events);
    /// True while an open in the background is under way.
    bool Opening() const { return FOpening != nullptr; }
    /// Stops an open under way and waits for its thread; the dataset stays closed and Done
    /// is not called.
    void CancelOpen();

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool KeepsDefsOnOpen() const override { return FCreating; }
    void AbandonOpen() override;
    /// Sets what the provider request sends, right before it is made in the background.
    virtual void BeforeRequest() {}

private:
    void LoadPacketBytes(const QByteArray& bytes);
    /// Output parameter values a packet carries, by name.
    using TParamValues = std::vector<std::pair<QString, rtl::Variant>>;
    /// Parses a packet into a layout, rows and the values of its PARAMS.
    /// Layout keeps what the packet carries beyond the field definitions (its PARAMS, the
    /// fields' own attributes and nested layouts), for a save to write back. Nested detail
    /// rows travel in their field's value.
    /// Hook is called after each row read straight into Rows.
    using TReadHook = std::function<void(const std::vector<DataPacketField>& Fields, const TRecordStore& Rows)>;
    static void ReadPacket(const QByteArray& bytes, TFieldDefs& defs, TRecordStore& rows,
                           TParamValues& params, DataPacketLayout& layout, const TReadHook& hook = {});
    static void FieldDefsOf(const std::vector<DataPacketField>& fields, TFieldDefs& defs);
    struct TOpening;
    void OpeningEnded(const std::shared_ptr<TOpening>& o);
    void DropOpening(bool tell);
    void StopWorker();
    /// What the next InternalOpen takes instead of asking the provider.
    void Pend(TFieldDefs Defs, TRecordStore Rows, std::unique_ptr<DataPacketLayout> Layout, TParamValues Params);
    void ClearPending();
    /// Gives the packet's values to the parameters of those names that are not input-only.
    void TakeOutputParams(const TParamValues& values);
    QByteArray PacketBytes(TDataPacketFormat format) const;

    QString FProviderName;
    IAppServer* FRemoteServer = nullptr;
    QPointer<QObject> FRemoteServerObject;  // the same server, when it is a QObject
    bool FRemoteServerIsObject = false;
    QString FCommandText;
    TParams FParams;
    bool FCreating = false;
    bool FHasPending = false;  // a loaded packet's layout and rows for InternalOpen
    TFieldDefs FPendingDefs;
    TRecordStore FPendingRows;
    TParamValues FPendingParams;
    std::shared_ptr<TOpening> FOpening;
    std::unique_ptr<QThread> FWorker;  // reads the opens in the background, made at the first
    std::unique_ptr<QObject> FWorkerContext;  // lives on FWorker: its work is posted to it
    std::unique_ptr<DataPacketLayout> FPendingLayout;
    std::unique_ptr<DataPacketLayout> FLayout;  // of the packet the rows came from; null when created here
};

} // namespace db
