// Client dataset <-> XML data packet: layout, rows and output parameters.
#include "clientdataset.h"

#include "datapacket.h"
#include "datapacket_text.h"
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

} // namespace

void TClientDataSet::ReadPacket(const QByteArray& bytes, TFieldDefs& defs, TRecords& rows,
                                TParamValues& params) {
    DataPacket p = ReadDataPacket(bytes);
    defs.Clear();
    for (const DataPacketField& f : p.Fields) {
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
    std::vector<int> visible = p.VisibleRows();
    rows.clear();
    if (visible.size() == p.Rows.size()) {
        rows = std::move(p.Rows);  // a plain snapshot: the rows move as they are
    } else {
        rows.reserve(visible.size());
        for (int i : visible) rows.push_back(std::move(p.Rows[size_t(i)]));
    }
    params.clear();
    for (const DataPacketParam& pp : p.Params.Params) params.emplace_back(pp.Name(), ParamValue(pp));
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
    for (const TFieldDef& d : FieldDefs()) {
        DataPacketField f;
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
        if (flags != (pfInUpdate | pfInWhere)) f.SetProviderFlags(flags);
        p.Fields.push_back(std::move(f));
    }
    p.Rows = Records();
    p.RowStates.assign(p.Rows.size(), 0);
    return WriteDataPacket(p, format == TDataPacketFormat::dfXMLUTF8);
}

} // namespace db
