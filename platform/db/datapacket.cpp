// The packet's in-memory helpers, the field-type tokens and the file helpers.
#include "db/datapacket.h"

#include "rtl/exceptions.h"

#include <QFile>
#include <QHash>

namespace db {

namespace {

// Linear scan in which the first match wins. An attribute that is absent and one that is present
// with an empty value both give an empty string; HasAttribute is what tells them apart.
QString Find(const DataPacketAttributes& Attrs, const QString& Name) {
    for (const auto& [k, v] : Attrs)
        if (k.compare(Name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

// Pieces that are not integers are dropped rather than reported, so "2 x 5" gives {2, 5} and blank
// text gives an empty list.
std::vector<int> Numbers(const QString& Text) {
    std::vector<int> r;
    for (const QString& s : Text.split(' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        int n = s.toInt(&ok);
        if (ok) r.push_back(n);
    }
    return r;
}

// One row of the table searched in both directions. Order matters for reading too: with "bin.hex"
// and no subtype, ftBytes is met before ftVarBytes, so a field written as ftVarBytes reads back as
// ftBytes.
struct TypeToken {
    TFieldType Type;
    const char* FieldType;
    const char* SubType;
};

// The first entry of a type is the form it is written in.
const TypeToken kTypeTokens[] = {
    {TFieldType::ftString, "string", ""},
    {TFieldType::ftFixedChar, "string", "FixedChar"},
    {TFieldType::ftGuid, "string", "Guid"},
    {TFieldType::ftWideString, "string.uni", ""},
    {TFieldType::ftFixedWideChar, "string.uni", "FixedChar"},
    {TFieldType::ftShortint, "i1", ""},
    {TFieldType::ftByte, "ui1", ""},
    {TFieldType::ftSmallint, "i2", ""},
    {TFieldType::ftWord, "ui2", ""},
    {TFieldType::ftInteger, "i4", ""},
    {TFieldType::ftAutoInc, "i4", "Autoinc"},
    {TFieldType::ftLongWord, "ui4", ""},
    {TFieldType::ftLargeint, "i8", ""},
    {TFieldType::ftSingle, "r4", ""},
    {TFieldType::ftFloat, "r8", ""},
    {TFieldType::ftCurrency, "r8", "Money"},
    {TFieldType::ftBCD, "fixed", ""},
    {TFieldType::ftFMTBcd, "fixedFMT", ""},
    {TFieldType::ftBoolean, "boolean", ""},
    {TFieldType::ftDate, "date", ""},
    {TFieldType::ftTime, "time", ""},
    {TFieldType::ftDateTime, "dateTime", ""},
    {TFieldType::ftTimeStamp, "SQLdateTime", ""},
    {TFieldType::ftMemo, "bin.hex", "Text"},
    {TFieldType::ftWideMemo, "bin.hex", "WideText"},
    {TFieldType::ftBlob, "bin.hex", "Binary"},
    {TFieldType::ftGraphic, "bin.hex", "Graphics"},
    {TFieldType::ftFmtMemo, "bin.hex", "Formatted"},
    {TFieldType::ftParadoxOle, "bin.hex", "Ole"},
    {TFieldType::ftDBaseOle, "bin.hex", "dBASEOle"},
    {TFieldType::ftTypedBinary, "bin.hex", "TypedBinary"},
    {TFieldType::ftOraBlob, "bin.hex", "HBinary"},
    {TFieldType::ftOraClob, "bin.hex", "HMemo"},
    {TFieldType::ftBytes, "bin.hex", ""},
    {TFieldType::ftVarBytes, "bin.hex", ""},
    {TFieldType::ftDataSet, "nested", ""},
};

}  // namespace

QString DataPacketParam::Name() const { return Find(Attributes, QStringLiteral("Name")); }
QString DataPacketParam::Value() const { return Find(Attributes, QStringLiteral("Value")); }
QString DataPacketParam::Type() const { return Find(Attributes, QStringLiteral("Type")); }
// Only the first letter counts, in either case; an absent attribute reads as false.
bool DataPacketParam::Roundtrip() const {
    return Find(Attributes, QStringLiteral("Roundtrip")).startsWith('T', Qt::CaseInsensitive);
}

// An empty Type and a false Roundtrip leave their attributes out altogether, which the getters
// then read back as empty and false. Value is stored even when it is empty.
DataPacketParam DataPacketParam::Make(const QString& Name, const QString& Value, const QString& Type, bool Roundtrip) {
    DataPacketParam p;
    p.Attributes = {{QStringLiteral("Name"), Name}, {QStringLiteral("Value"), Value}};
    if (!Type.isEmpty()) p.Attributes.emplace_back(QStringLiteral("Type"), Type);
    if (Roundtrip) p.Attributes.emplace_back(QStringLiteral("Roundtrip"), QStringLiteral("True"));
    return p;
}

QString DataPacketParams::Attribute(const QString& Name) const { return Find(Attributes, Name); }

bool DataPacketParams::HasAttribute(const QString& Name) const {
    for (const auto& a : Attributes)
        if (a.first.compare(Name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

void DataPacketParams::SetAttribute(const QString& Name, const QString& Value) {
    for (auto it = Attributes.begin(); it != Attributes.end(); ++it) {
        if (it->first.compare(Name, Qt::CaseInsensitive) != 0) continue;
        // The erase invalidates the iterator, so the function has to return before the loop
        // advances. Only the first attribute of that name is touched.
        if (Value.isEmpty()) Attributes.erase(it);
        else it->second = Value;
        return;
    }
    if (!Value.isEmpty()) Attributes.emplace_back(Name, Value);
}

// Text that is not a number gives 0 as well, just like a missing attribute.
int DataPacketParams::Lcid() const { return Attribute(QStringLiteral("LCID")).toInt(); }
std::vector<int> DataPacketParams::PrimaryKey() const { return Numbers(Attribute(QStringLiteral("PRIMARY_KEY"))); }
std::vector<int> DataPacketParams::DefaultOrder() const { return Numbers(Attribute(QStringLiteral("DEFAULT_ORDER"))); }

int DataPacketField::ProviderFlags(int Default) const {
    for (const auto& p : Params)
        if (p.Name().compare(QLatin1String("PROVFLAGS"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            int v = p.Value().toInt(&ok);
            // The first PROVFLAGS decides: when its value is not a number the default is returned,
            // with no search for a second one.
            return ok ? v : Default;
        }
    return Default;
}

void DataPacketField::SetProviderFlags(int Flags) {
    for (auto& p : Params)
        if (p.Name().compare(QLatin1String("PROVFLAGS"), Qt::CaseInsensitive) == 0) {
            // The whole parameter is replaced, so any further attributes it carried are lost,
            // while its place among the field's parameters is kept.
            p = DataPacketParam::Make(QStringLiteral("PROVFLAGS"), QString::number(Flags), QStringLiteral("i4"), true);
            return;
        }
    Params.push_back(
        DataPacketParam::Make(QStringLiteral("PROVFLAGS"), QString::number(Flags), QStringLiteral("i4"), true));
}

// Two passes make a real name win over an attribute name, even that of an earlier field. If field
// 0 is named A with attribute name B and field 1 is named B, looking up B gives 1.
int DataPacket::FieldIndex(const QString& Name) const {
    for (size_t i = 0; i < Fields.size(); ++i)
        if (Fields[i].Name.compare(Name, Qt::CaseInsensitive) == 0) return int(i);
    for (size_t i = 0; i < Fields.size(); ++i)
        if (Fields[i].AttrName.compare(Name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

std::vector<int> DataPacket::VisibleRows() const { return VisibleRows(int(Rows.size()), RowStates, ChangeLog); }

// Links each row to its newer image, then walks every chain from its first row and keeps the last
// image. With three rows and the log (2, 1, modified), (3, 0, inserted), row 0 leads to row 1 and
// row 2 stands alone, giving {1, 2}. Results are 0-based although the log is 1-based. Under a log,
// RowStates must hold at least n entries, since it is indexed without a check.
std::vector<int> DataPacket::VisibleRows(int n, const std::vector<int>& RowStates,
                                         const std::vector<DataPacketChange>& ChangeLog) {
    std::vector<int> r;
    if (ChangeLog.empty()) {
        r.resize(n);
        for (int i = 0; i < n; ++i)
            r[i] = i;
        return r;
    }
    // next[i]: the row whose change log entry names i as its previous image.
    std::vector<int> next(n, -1);
    std::vector<int> flags(n, -1);
    for (const auto& c : ChangeLog) {
        // Entries pointing outside the rows are ignored. When several entries name the same row,
        // the last one sets its flags.
        if (c.Row < 1 || c.Row > n) continue;
        flags[c.Row - 1] = c.Flags;
        // A previous of 0 means no earlier image and makes no link; a row naming itself makes none
        // either.
        if (c.Previous >= 1 && c.Previous <= n && c.Previous != c.Row) next[c.Previous - 1] = c.Row - 1;
    }
    std::vector<char> placed(n, 0);
    // The log's flags take precedence over the row's own state; -1 marks a row the log does not
    // mention.
    auto state = [&](int i) { return flags[i] >= 0 ? flags[i] : RowStates[i]; };
    for (int i = 0; i < n; ++i) {
        if (placed[i]) continue;
        placed[i] = 1;
        int cur = i, hops = 0;
        // Stopping at rows already placed ends a circle: if rows 1 and 2 name each other, the walk
        // goes from the first to the second and stops there.
        while (next[cur] >= 0 && !placed[next[cur]] && hops++ < n) {
            cur = next[cur];
            placed[cur] = 1;
        }
        // The last image speaks for its whole chain, so a deletion at the end hides the earlier
        // images too.
        if (state(cur) & rsDeleted) continue;
        if (cur == i && (RowStates[i] & rsOriginal)) continue;  // superseded, chain broken
        r.push_back(cur);
    }
    return r;
}

namespace {

void StripLog(DataPacketParams& P) {
    P.SetAttribute(QStringLiteral("CHANGE_LOG"), {});
    P.SetAttribute(QStringLiteral("DATASET_DELTA"), {});
}

// Applies the logs of the nested fields of Fields to the detail rows of every packet of one
// level: a nested field's log counts all its detail rows at that level in document order.
void ApplyLogs(std::vector<DataPacketField>& Fields, const std::vector<DataPacket*>& Level) {
    for (size_t k = 0; k < Fields.size(); ++k) {
        DataPacketField& f = Fields[k];
        if (f.DataType != TFieldType::ftDataSet) continue;
        // When the details have details of their own, the pooled Details must grow in step with
        // the pooled Rows.
        bool nested = false;
        for (const auto& g : f.Fields)
            nested |= g.DataType == TFieldType::ftDataSet;
        // Every detail row of the field, with the packet it belongs to.
        DataPacket all;
        // Pooling gives the log the numbering it counts in: if one master row has two details and
        // the next has one, log position 3 is the second master's only detail.
        all.Fields = f.Fields;
        all.ChangeLog = std::move(f.ChangeLog);
        f.ChangeLog.clear();
        std::vector<DataPacket*> owners;
        for (DataPacket* p : Level)
            for (auto& row : p->Details) {
                if (k >= row.size()) continue;
                DataPacket& d = row[k];
                for (size_t j = 0; j < d.Rows.size(); ++j) {
                    all.Rows.push_back(std::move(d.Rows[j]));
                    // Missing states are filled with 0 so that row and state indexes stay aligned
                    // for VisibleRows.
                    all.RowStates.push_back(j < d.RowStates.size() ? d.RowStates[j] : 0);
                    if (nested)
                        all.Details.push_back(j < d.Details.size() ? std::move(d.Details[j])
                                                                   : std::vector<DataPacket>(f.Fields.size()));
                    // Runs parallel to the pooled rows. The pointers stay valid because the
                    // vectors holding these detail packets are not resized during the work.
                    owners.push_back(&d);
                }
                d.Rows.clear();
                d.RowStates.clear();
                d.Details.clear();
            }
        // Deeper levels go first, while the pool still holds every row: their logs also count
        // details of rows that this level's log is about to hide, and dropping those rows earlier
        // would shift the positions.
        std::vector<DataPacket*> self{&all};
        ApplyLogs(all.Fields, self);
        StripLog(f.NestedParams);
        // The recursion removed the logs from the pool's copy of the layout, so that copy replaces
        // the field's own.
        f.Fields = all.Fields;
        const std::vector<int> visible = all.VisibleRows();
        // Each surviving row returns to the packet its current image came from, in visible order
        // and with its state cleared.
        for (int i : visible) {
            DataPacket& d = *owners[size_t(i)];
            d.Rows.push_back(std::move(all.Rows[size_t(i)]));
            d.RowStates.push_back(0);
            if (nested) d.Details.push_back(std::move(all.Details[size_t(i)]));
        }
        for (DataPacket* p : Level)
            for (auto& row : p->Details)
                if (k < row.size()) {
                    // Detail packets left without rows get the cleaned layout as well.
                    row[k].Fields = f.Fields;
                    row[k].Params = f.NestedParams;
                    row[k].ChangeLog.clear();
                }
    }
}

}  // namespace

// Treats this packet as a level of one. Its own rows and change log stay as they are, so row
// indexes at the top level still hold afterwards.
void DataPacket::ApplyDetailChangeLogs() {
    std::vector<DataPacket*> self{this};
    ApplyLogs(Fields, self);
}

DataPacket DataPacket::Snapshot() const {
    DataPacket raw = *this;
    // Nested logs must be applied before top rows are dropped, because they count the details of
    // hidden rows too.
    raw.ApplyDetailChangeLogs();
    DataPacket s;
    s.Fields = std::move(raw.Fields);
    s.Params = std::move(raw.Params);
    StripLog(s.Params);
    // Computed on the untouched packet, yet valid for the copy, whose top rows keep their number
    // and order. No index comes up twice, so each row can be moved out.
    for (int i : VisibleRows()) {
        s.Rows.push_back(std::move(raw.Rows[size_t(i)]));
        s.RowStates.push_back(0);
        if (!raw.Details.empty()) s.Details.push_back(std::move(raw.Details[size_t(i)]));
    }
    return s;
}

std::vector<rtl::Variant>& DataPacket::AppendRow() {
    Rows.emplace_back(Fields.size(), rtl::Variant::Null());
    RowStates.push_back(0);
    bool nested = false;
    for (const auto& f : Fields)
        nested |= f.DataType == TFieldType::ftDataSet;
    if (nested || !Details.empty()) {
        // Pads earlier rows that had no details entry, so the one added next lands at the new
        // row's index. The reference returned below lasts only until Rows grows again.
        Details.resize(Rows.size() - 1);
        Details.emplace_back(Fields.size());
    }
    return Rows.back();
}

// Both outputs are left untouched when the type is not in the table.
bool DataPacketFieldType(TFieldType Type, QString& FieldType, QString& SubType) {
    for (const auto& t : kTypeTokens)
        if (t.Type == Type) {
            FieldType = QString::fromLatin1(t.FieldType);
            SubType = QString::fromLatin1(t.SubType);
            return true;
        }
    return false;
}

// An exact pair wins; otherwise the plain type of the field type may stand in. "r4" with "Money"
// gives ftSingle, while "i4" with a subtype found nowhere in the table gives false and leaves Type
// unchanged.
bool DataPacketFieldTypeFromTokens(const QString& FieldType, const QString& SubType, TFieldType& Type) {
    const TypeToken* base = nullptr;
    bool knownSubType = SubType.isEmpty();
    for (const auto& t : kTypeTokens) {
        // Checked before the field type is compared, so a subtype belonging to another field type
        // counts as known.
        if (SubType.compare(QLatin1String(t.SubType), Qt::CaseInsensitive) == 0) knownSubType = true;
        if (FieldType.compare(QLatin1String(t.FieldType), Qt::CaseInsensitive) != 0) continue;
        // Relies on the table listing the entry without a subtype first for each field type other
        // than "bin.hex", which is refused below.
        if (!base) base = &t;
        if (SubType.compare(QLatin1String(t.SubType), Qt::CaseInsensitive) == 0) {
            Type = t.Type;
            return true;
        }
    }
    // A numeric subtype on a sibling width (Money on r4, Autoinc on i2) reads as the plain
    // type. A blob's subtype decides how its value is encoded, so there it must be exact;
    // a token the format does not have is never guessed at.
    if (!base || !knownSubType || FieldType.compare(QLatin1String("bin.hex"), Qt::CaseInsensitive) == 0) return false;
    Type = base->Type;
    return true;
}

DataPacket LoadDataPacketFromFile(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw rtl::EInOutError(
            QStringLiteral("No se puede abrir el archivo \"%1\": %2").arg(FileName, f.errorString()));
    return ReadDataPacket(f.readAll());
}

void SaveDataPacketToFile(const DataPacket& Packet, const QString& FileName, bool Utf8) {
    // The bytes are built before the file is opened, so a packet that fails to write out leaves
    // the existing file as it was.
    const QByteArray bytes = WriteDataPacket(Packet, Utf8);
    QFile f(FileName);
    // Taking fewer bytes than the packet has counts as a failure, just like a file that does not
    // open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw rtl::EInOutError(
            QStringLiteral("No se puede escribir el archivo \"%1\": %2").arg(FileName, f.errorString()));
}

}  // namespace db
