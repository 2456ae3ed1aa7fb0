#pragma once
// The client-dataset XML data packet: its in-memory form, the reader and the writer.
//
// Values in rows are variants by field type: strings and memos as Unicode strings; blobs,
// graphics and bytes as narrow strings (varString) whose characters are the bytes 0..255;
// integers of the field's width; Booleans; r4 as single, r8 and currency as double; BCD as
// double (written back with the field's DECIMALS); dates, times and date-times as dates;
// null as Variant::Null(). A nested field's value in Rows is null; its rows are in Details.
#include "db/fieldtype.h"
#include "db/providerflags.h"
#include "rtl/variant.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace db {

class TRecordStore;

/// One attribute as it appears in the document (order kept, so a packet writes back as read).
using DataPacketAttribute = std::pair<QString, QString>;
using DataPacketAttributes = std::vector<DataPacketAttribute>;

/// A `<PARAM .../>` child: Name, Value, Type, Roundtrip and whatever else it carries.
struct DataPacketParam {
    DataPacketAttributes Attributes;
    QString Name() const;
    QString Value() const;
    QString Type() const;  // "i4", "string", ... (empty when absent)
    bool Roundtrip() const;
    static DataPacketParam Make(const QString& Name, const QString& Value, const QString& Type, bool Roundtrip);
};

/// A `<PARAMS>` element: its attributes (LCID, DEFAULT_ORDER, PRIMARY_KEY, CHANGE_LOG,
/// DATASET_DELTA, AUTOINCVALUE, ...) and its `<PARAM>` children.
struct DataPacketParams {
    DataPacketAttributes Attributes;
    std::vector<DataPacketParam> Params;

    /// Value of an attribute by name (case-insensitive); empty when absent.
    QString Attribute(const QString& Name) const;
    bool HasAttribute(const QString& Name) const;
    /// Sets (in place when present, else appended) or, with an empty Value, removes.
    void SetAttribute(const QString& Name, const QString& Value);
    int Lcid() const;                       // 0 when absent
    std::vector<int> PrimaryKey() const;    // 1-based field numbers
    std::vector<int> DefaultOrder() const;  // 1-based field numbers
};

/// RowState bits.
enum TRowStateBit : int {
    rsOriginal = 1,
    rsDeleted = 2,
    rsInserted = 4,
    rsModified = 8,
    rsDetailChanged = 64,
};

/// One CHANGE_LOG triplet: 1-based row positions in document order, previous 0 when none.
struct DataPacketChange {
    int Row = 0;
    int Previous = 0;
    int Flags = 0;
    bool operator==(const DataPacketChange&) const = default;
};

// Provider flags (pfInUpdate, ...) carried by the PROVFLAGS parameter of a field.

/// One FIELD of METADATA.
struct DataPacketField {
    QString Name;      // the real field name (fieldname, or attrname when there is none)
    QString AttrName;  // the name used in ROW; derived from Name when written empty
    TFieldType DataType = TFieldType::ftString;
    int Size = 0;      // characters for strings (WIDTH, halved for string.uni), BCD precision
    int Decimals = 0;  // BCD scale
    bool ReadOnly = false;
    bool Required = false;
    bool Hidden = false;
    bool LinkField = false;
    /// SUBTYPE as read, written back where it still names this type (SQLdateTime's
    /// "Formatted", a subtype in other letter case); empty for the type's own.
    QString SubType;
    /// Attributes the reader does not interpret (MINVALUE, MAXVALUE, ...), in document order.
    DataPacketAttributes Attributes;
    std::vector<DataPacketParam> Params;  // per-field PARAM children (PROVFLAGS, ...)
    // Nested datasets: the detail's own layout, and the change log of the detail rows
    // (their positions counted over every detail row of this field, in document order),
    // written as CHANGE_LOG of NestedParams.
    std::vector<DataPacketField> Fields;
    DataPacketParams NestedParams;
    std::vector<DataPacketChange> ChangeLog;

    /// PROVFLAGS as a number; Default when the field has none.
    int ProviderFlags(int Default = pfInUpdate | pfInWhere) const;
    void SetProviderFlags(int Flags);
};

struct DataPacket {
    std::vector<DataPacketField> Fields;
    DataPacketParams Params;
    /// Every ROW in document order (original images of a change log included).
    std::vector<std::vector<rtl::Variant>> Rows;
    /// RowState of each row (0 when absent); same length as Rows.
    std::vector<int> RowStates;
    /// Detail rows: Details[row][field] for nested fields; empty when no field is nested.
    std::vector<std::vector<DataPacket>> Details;
    /// Parsed CHANGE_LOG; written back into PARAMS when not empty.
    std::vector<DataPacketChange> ChangeLog;

    /// Index of a field by name, real or attribute name, without regard to case; -1 if none.
    int FieldIndex(const QString& Name) const;
    /// The rows a dataset shows, in order: without a change log every row; with one, the
    /// current image of each row (a modification in its original's place), deleted rows and
    /// superseded originals left out.
    std::vector<int> VisibleRows() const;
    /// The same for Count rows of these states under a change log.
    static std::vector<int> VisibleRows(int Count, const std::vector<int>& RowStates,
                                        const std::vector<DataPacketChange>& ChangeLog);
    /// A plain snapshot: the visible rows only, no row states and no change log, at every
    /// level of nested details.
    DataPacket Snapshot() const;
    /// Applies the change logs of nested fields (at every depth) to the detail rows: each
    /// detail keeps its visible rows only, and the nested fields lose their logs.
    void ApplyDetailChangeLogs();
    /// Appends a row of nulls and returns it (keeps RowStates and Details in step).
    std::vector<rtl::Variant>& AppendRow();
};

/// What a packet declares beyond its rows: its fields as written and its PARAMS.
struct DataPacketLayout {
    std::vector<DataPacketField> Fields;
    DataPacketParams Params;
};

/// Reads a packet; raises rtl::EDatabaseError with a Spanish message on malformed input.
DataPacket ReadDataPacket(const QByteArray& Xml);
/// The same, handing the rows of ROWDATA one by one to TopRows as they are read (and not
/// keeping them in Rows) when the packet declares all its fields, none nested, and has no
/// change log; other packets keep their rows in Rows.
/// Fields, when given, is told the declared fields once, before the first row is handed over.
using TDataPacketRowSink = std::function<void(std::vector<rtl::Variant>& Row)>;
using TDataPacketFieldsSink = std::function<void(const std::vector<DataPacketField>& Fields)>;
DataPacket ReadDataPacket(const QByteArray& Xml, const TDataPacketRowSink& TopRows,
                          const TDataPacketFieldsSink& Fields = {});
/// The same with the rows of a packet that declares all its fields, none nested, appended
/// straight to Rows (reset to one column per field at the first row), a text decoded into
/// its cell without a variant where it is the UTF-8 bytes as they stand; RowDone runs after
/// each row. A packet with a change log has its rows there too, all of them, their states in
/// the packet's RowStates, and no RowDone. Streamed tells whether the rows went there
/// (otherwise they are in the packet's Rows, and Rows is untouched).
using TDataPacketRowDone = std::function<void()>;
DataPacket ReadDataPacket(const QByteArray& Xml, TRecordStore& Rows, bool& Streamed,
                          const TDataPacketRowDone& RowDone = {}, const TDataPacketFieldsSink& Fields = {});
/// Writes a packet in the UTF-8 form, or in the single-byte (code page 1252) form.
QByteArray WriteDataPacket(const DataPacket& Packet, bool Utf8 = true);

/// Writes a packet row by row straight into its bytes, for a producer that has each value at
/// hand and keeps no rows (a provider reading its statement). The bytes are those
/// WriteDataPacket writes (UTF-8 form) for the same fields, params and values, with rows
/// without a state. The metadata goes in front when the rows are done,
/// so sizes measured on the rows may still be set; or at once with WriteMetadata.
class TDataPacketWriter {
public:
    explicit TDataPacketWriter(std::vector<DataPacketField> Fields, DataPacketParams Params = {});
    ~TDataPacketWriter();
    TDataPacketWriter(const TDataPacketWriter&) = delete;
    TDataPacketWriter& operator=(const TDataPacketWriter&) = delete;

    /// The fields; their sizes may change until the metadata is written.
    std::vector<DataPacketField>& Fields();
    /// Writes the metadata now, before the first row, so the rows need not be moved behind it.
    void WriteMetadata();

    void BeginRow();
    void EndRow();
    /// Opens the element of nested field Index in the row begun (after its values) and
    /// returns the writer of its detail rows, which write into these bytes; the element
    /// closes at the next BeginDetail or at EndRow, and nested fields given none are written
    /// empty. Null, with nothing written, when Index is not nested or not after the nested
    /// field opened last in this row (their elements are written in field order).
    TDataPacketWriter* BeginDetail(int Index);
    /// The value of field Index, as WriteDataPacket writes that variant (a null is left out).
    void Value(int Index, const rtl::Variant& V);
    /// The same without a variant, for a value already of its field's kind: an integer of an
    /// integer field, a double of a float or currency field, a Boolean, a date-time of a date
    /// or time field, the bytes of a binary field. Another field takes it as Value would.
    void Integer(int Index, int64_t V);
    void Float(int Index, double V);
    void Boolean(int Index, bool V);
    void DateTime(int Index, rtl::TDateTime V);
    void Bytes(int Index, const char* P, qsizetype N);
    /// UTF-8 text of a text field, escaped as it is copied; returns its length in UTF-16 code
    /// units. -1, with nothing written, when the bytes are not valid UTF-8 (or begin with a
    /// byte-order mark) or the field is not one whose text is written so: the caller then
    /// hands the value over as a variant.
    qsizetype Text(int Index, const char* P, qsizetype N);

    /// The whole packet.
    QByteArray Finish();
    /// The rows alone, without metadata (for a writer whose metadata was not written).
    QByteArray FinishRows();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

/// Files: read or write a whole file; rtl::EInOutError when it cannot be opened.
DataPacket LoadDataPacketFromFile(const QString& FileName);
void SaveDataPacketToFile(const DataPacket& Packet, const QString& FileName, bool Utf8 = true);

/// Field type to the packet's fieldtype and SUBTYPE tokens, and back (by case-insensitive
/// tokens); false when the type has no packet form or the tokens are unknown.
bool DataPacketFieldType(TFieldType Type, QString& FieldType, QString& SubType);
bool DataPacketFieldTypeFromTokens(const QString& FieldType, const QString& SubType, TFieldType& Type);

}  // namespace db
