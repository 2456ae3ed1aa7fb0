// Client dataset <-> XML data packet: layout, rows and output parameters.
#include "clientdataset.h"

#include "datapacket.h"
#include "datapacket_text.h"
#include "datapacket_writer.h"
#include "dberrors.h"

namespace db {

namespace {

// A PARAM's value text read by its packet type (dates as the packet writes them).
rtl::Variant ParamValue(const DataPacketParam& p) {
    TFieldType t = TFieldType::ftString;
    if (!DataPacketFieldTypeFromTokens(p.Type(), QString(), t)) t = TFieldType::ftString;
    const QString text = p.Value();
    if (IsDateTimeType(t)) {
        const QByteArray b = text.toLatin1();
        rtl::TDateTime v;
        const bool ok = t == TFieldType::ftDate   ? packet::ParseDate(b.begin(), b.end(), v)
                        : t == TFieldType::ftTime ? packet::ParseTime(b.begin(), b.end(), v)
                                                  : packet::ParseDateTime(b.begin(), b.end(), v);
        return ok ? rtl::Variant(v) : rtl::Variant(text);
    }
    try {
        return ConvertToFieldType(rtl::Variant(text), t);
    } catch (const rtl::Exception&) {
        return rtl::Variant(text);
    }
}

// A nested field's value: its detail rows as a packet of their own (bytes as the
// characters 0..255), so they stay with their row through edits, sorts and filters. Rows
// loaded as they were read are kept without the packet's metadata, which is the field's.
rtl::Variant DetailValue(const DataPacket& Detail) {
    return rtl::Variant::FromString(QString::fromLatin1(WriteDataPacket(Detail)), rtl::varString);
}

DataPacket DetailOf(const rtl::Variant& Value, const DataPacketField& Field) {
    DataPacket d;
    d.Fields = Field.Fields;
    d.Params = Field.NestedParams;
    d.Params.SetAttribute(QStringLiteral("CHANGE_LOG"), {});
    d.Params.SetAttribute(QStringLiteral("DATASET_DELTA"), {});
    if (Value.IsEmptyOrNull()) return d;  // a row added here: an empty detail
    const QString text = Value.AsString();
    if (text.startsWith(QLatin1String("<?xml"))) return ReadDataPacket(text.toLatin1());
    // The rows alone: the metadata is the field's.
    return ReadDataPacket(packet::PacketHead(d.Fields, d.Params) + text.toLatin1() + packet::kPacketTail);
}

const DataPacketField* ReadField(const std::vector<DataPacketField>& Fields, const TFieldDef& D) {
    for (const DataPacketField& f : Fields)
        if (f.DataType == D.DataType && f.Name.compare(D.Name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

bool SameNames(const std::vector<DataPacketField>& A, const std::vector<DataPacketField>& B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (A[i].Name.compare(B[i].Name, Qt::CaseInsensitive) != 0) return false;
    return true;
}

}  // namespace

void TClientDataSet::FieldDefsOf(const std::vector<DataPacketField>& fields, TFieldDefs& defs) {
    defs.Clear();
    for (const DataPacketField& f : fields) {
        TFieldDef d;
        d.Name = f.Name;
        d.DataType = f.DataType;
        d.Size = f.Size;
        d.Precision = f.Decimals;
        d.Required = f.Required;
        d.ReadOnly = f.ReadOnly;
        d.ProviderFlags = f.ProviderFlags();
        defs.Add(std::move(d));
    }
}

void TClientDataSet::ReadPacket(const QByteArray& bytes, TFieldDefs& defs, TRecordStore& rows, TParamValues& params,
                                DataPacketLayout& layout, const TReadHook& hook) {
    // Rows of a plain snapshot go to the store as they are read.
    rows.Clear();
    bool streamed = false;
    const std::vector<DataPacketField>* declared = nullptr;
    DataPacket p = ReadDataPacket(
        bytes, rows, streamed,
        [&] {
            if (hook) hook(*declared, rows);
        },
        [&](const std::vector<DataPacketField>& fields) { declared = &fields; });
    FieldDefsOf(p.Fields, defs);
    if (streamed && !p.ChangeLog.empty()) {  // the current images only
        const std::vector<int> visible = DataPacket::VisibleRows(rows.RowCount(), p.RowStates, p.ChangeLog);
        rows.Keep(visible);
    }
    std::vector<size_t> nested;
    for (int i = 0; i < defs.Count(); ++i)
        if (defs.Items(i).DataType == TFieldType::ftDataSet) nested.push_back(size_t(i));
    if (!nested.empty()) p.ApplyDetailChangeLogs();  // each detail shows its current rows
    if (!streamed) {
        for (size_t r = 0; r < p.Rows.size() && !nested.empty(); ++r)
            for (size_t k : nested)
                p.Rows[r][k] = DetailValue(p.Details[r][k]);
        std::vector<int> visible = p.VisibleRows();
        TRecords kept;
        if (visible.size() == p.Rows.size()) {
            kept = std::move(p.Rows);  // a plain snapshot: the rows move as they are
        } else {
            kept.reserve(visible.size());
            for (int i : visible)
                kept.push_back(std::move(p.Rows[size_t(i)]));
        }
        rows = TRecordStore::FromRecords(defs.Count(), std::move(kept));
    }
    params.clear();
    for (const DataPacketParam& pp : p.Params.Params)
        params.emplace_back(pp.Name(), ParamValue(pp));
    // The rows written back are a snapshot: no change log of the packet they came from.
    layout.Params = std::move(p.Params);
    layout.Params.SetAttribute(QStringLiteral("CHANGE_LOG"), {});
    layout.Params.SetAttribute(QStringLiteral("DATASET_DELTA"), {});
    layout.Fields = std::move(p.Fields);
}

void TClientDataSet::TakeOutputParams(const TParamValues& values) {
    for (const auto& [name, value] : values)
        if (TParam* mine = FParams.FindParam(name))
            if (mine->ParamType() != TParamType::ptInput) mine->SetValue(value);
}

QByteArray TClientDataSet::PacketBytes(TDataPacketFormat format) const {
    if (!Active())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"), this);
    DataPacket p;
    std::vector<size_t> nested;
    for (const TFieldDef& d : FieldDefs()) {
        // A field read from a packet keeps what the packet said of it (its own attributes,
        // parameters and a nested layout); what the dataset knows is set over it.
        const DataPacketField* read = FLayout ? ReadField(FLayout->Fields, d) : nullptr;
        DataPacketField f = read ? *read : DataPacketField{};
        f.Name = d.Name;
        f.DataType = d.DataType;
        f.Size = d.Size;
        f.Decimals = d.Precision;
        f.Required = d.Required;
        f.ReadOnly = d.ReadOnly;
        TProviderFlags flags = d.ProviderFlags;
        if (TField* field = FindField(d.Name)) {
            f.Required = field->Required();
            f.ReadOnly = field->ReadOnly();
            flags = field->ProviderFlags();
        }
        if (flags != f.ProviderFlags()) f.SetProviderFlags(flags);
        if (d.DataType == TFieldType::ftDataSet) nested.push_back(p.Fields.size());
        p.Fields.push_back(std::move(f));
    }
    if (FLayout) {
        p.Params = FLayout->Params;
        // Field numbers mean nothing once the fields are others.
        if (!SameNames(p.Fields, FLayout->Fields)) {
            p.Params.SetAttribute(QStringLiteral("PRIMARY_KEY"), {});
            p.Params.SetAttribute(QStringLiteral("DEFAULT_ORDER"), {});
        }
    }
    p.Rows = StoredRows().ToRecords();
    p.RowStates.assign(p.Rows.size(), 0);
    if (!nested.empty()) {
        p.Details.assign(p.Rows.size(), std::vector<DataPacket>(p.Fields.size()));
        for (size_t r = 0; r < p.Rows.size(); ++r)
            for (size_t k : nested) {
                p.Details[r][k] = DetailOf(p.Rows[r][k], p.Fields[k]);
                p.Rows[r][k] = rtl::Variant::Null();
            }
    }
    return WriteDataPacket(p, format == TDataPacketFormat::dfXMLUTF8);
}

}  // namespace db
