/*
 * Fills an in-memory table from a packet, from ready-made rows, from bare field definitions or
 * from a provider, and writes it back as a packet. The sources meet in InternalOpen: loaders park
 * their content with Pend and call Open, CreateDataSet raises FCreating, and a plain Open asks the
 * server. Loaders and CreateDataSet close the dataset first, and undo their parked content or flag
 * when Open fails.
 */
#include "clientdataset.h"

#include "datapacket.h"
#include "dberrors.h"

#include <QFile>

namespace db {

TClientDataSet::TClientDataSet(QObject* owner, const QString& name) : TDataSet(owner, name) {}

// Background work posts its results to this object, so its thread must end before the members are
// destroyed.
TClientDataSet::~TClientDataSet() { StopWorker(); }

// A server that is a QObject is tracked, so RemoteServer() gives null once it is freed; any other
// server must outlive its use here.
void TClientDataSet::SetRemoteServer(IAppServer* server) {
    FRemoteServer = server;
    FRemoteServerObject = dynamic_cast<QObject*>(server);
    FRemoteServerIsObject = FRemoteServerObject != nullptr;
}

// Existing FieldDefs win; the persistent fields are copied into them only when there are none.
// FCreating then makes InternalOpen return before it needs a provider and KeepsDefsOnOpen keep
// these definitions.
void TClientDataSet::CreateDataSet() {
    Close();
    if (FieldDefs().Count() == 0)
        for (const auto& f : Fields()) {
            TFieldDef& d = FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
            d.Precision = f->Precision();
            d.ReadOnly = f->ReadOnly();
            d.ProviderFlags = f->ProviderFlags();
        }
    if (FieldDefs().Count() == 0)
        DatabaseError(QStringLiteral("No se puede crear un conjunto de datos sin campos"), this);
    FCreating = true;
    // The old layout describes an earlier packet and must not be written back with the new table.
    FLayout.reset();
    try {
        Open();
    } catch (...) {
        // Left set, the flag would make the next plain Open skip the provider.
        FCreating = false;
        throw;
    }
    FCreating = false;
}

void TClientDataSet::EmptyDataSet() {
    if (!Active())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"), this);
    SetRecords({});
}

// Order matters: parked content is taken first and serves one open only, then a table being
// created stays empty, and only then is the provider asked, which needs both a name and a live
// server.
void TClientDataSet::InternalOpen() {
    if (FHasPending) {
        FHasPending = false;
        FieldDefs() = std::move(FPendingDefs);
        Store() = std::move(FPendingRows);
        FLayout = std::move(FPendingLayout);
        FPendingDefs.Clear();
        FPendingRows.Clear();
        TParamValues outputs = std::move(FPendingParams);
        FPendingParams.clear();
        TakeOutputParams(outputs);
        return;
    }
    if (FCreating) return;
    if (FProviderName.isEmpty())
        DatabaseError(QStringLiteral("Falta el proveedor de datos o el paquete de datos"), this);
    IAppServer* server = RemoteServer();
    if (!server)
        DatabaseError(QStringLiteral("Falta el servidor remoto del proveedor '%1'").arg(FProviderName), this);
    rtl::Variant ownerData;
    if (BeforeGetRecords) BeforeGetRecords(this, ownerData);
    QByteArray bytes =
        server->AS_GetRecordsWithOwnerData(FProviderName, FCommandText, FParams, ownerData);
    if (AfterGetRecords) AfterGetRecords(this, ownerData);
    TParamValues outputs;
    // Built aside, so FLayout changes only once the packet has been read; definitions and rows are
    // read straight into the dataset.
    auto layout = std::make_unique<DataPacketLayout>();
    ReadPacket(bytes, FieldDefs(), Store(), outputs, *layout);
    FLayout = std::move(layout);
    TakeOutputParams(outputs);
}

void TClientDataSet::InternalClose() {}

void TClientDataSet::LoadFromFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw rtl::EInOutError(QStringLiteral("No se puede abrir el archivo %1").arg(fileName));
    LoadPacketBytes(f.readAll());
}

void TClientDataSet::LoadFromStream(QIODevice& stream) { LoadPacketBytes(stream.readAll()); }

void TClientDataSet::SetXMLData(const QByteArray& xml) { LoadPacketBytes(xml); }

void TClientDataSet::LoadPacketBytes(const QByteArray& bytes) {
    TFieldDefs defs;
    TRecordStore rows;
    TParamValues outputs;
    auto layout = std::make_unique<DataPacketLayout>();
    // Bad input, another layout or a value the fields cannot hold raise here, before anything
    // changes.
    ReadPacket(bytes, defs, rows, outputs, *layout);
    if (HasPersistentFields()) {
        CheckFieldLayout(defs);
        ConformToFields(defs, rows);
    }
    Close();
    // No output values are parked: they are applied after Open succeeds, so a failed load leaves
    // FParams alone.
    Pend(std::move(defs), std::move(rows), std::move(layout), {});
    try {
        Open();
    } catch (...) {
        // Open can fail before InternalOpen takes the parked content, which a later Open would
        // then show as its own.
        ClearPending();
        throw;
    }
    TakeOutputParams(outputs);
}

void TClientDataSet::SetData(TFieldDefs Defs, TRecordStore Rows) {
    Close();
    Pend(std::move(Defs), std::move(Rows), nullptr, {});
    try {
        Open();
    } catch (...) {
        ClearPending();
        throw;
    }
}

void TClientDataSet::Pend(TFieldDefs Defs, TRecordStore Rows, std::unique_ptr<DataPacketLayout> Layout,
                          TParamValues Params) {
    FPendingDefs = std::move(Defs);
    FPendingRows = std::move(Rows);
    FPendingLayout = std::move(Layout);
    FPendingParams = std::move(Params);
    FHasPending = true;
}

void TClientDataSet::ClearPending() {
    FHasPending = false;
    FPendingDefs.Clear();
    FPendingRows.Clear();
    FPendingLayout.reset();
    FPendingParams.clear();
}

QByteArray TClientDataSet::XMLData() const { return PacketBytes(TDataPacketFormat::dfXMLUTF8); }

void TClientDataSet::SaveToFile(const QString& fileName, TDataPacketFormat format) const {
    // The packet is built before the file is opened, because opening truncates it: a failure here
    // leaves an existing file untouched.
    QByteArray bytes = PacketBytes(format);
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw rtl::EInOutError(QStringLiteral("No se puede crear el archivo %1").arg(fileName));
    if (f.write(bytes) != bytes.size())
        throw rtl::EInOutError(QStringLiteral("No se puede escribir el archivo %1").arg(fileName));
}

void TClientDataSet::SaveToStream(QIODevice& stream, TDataPacketFormat format) const {
    QByteArray bytes = PacketBytes(format);
    if (stream.write(bytes) != bytes.size())
        throw rtl::EInOutError(QStringLiteral("No se puede escribir el paquete de datos"));
}

} // namespace db
