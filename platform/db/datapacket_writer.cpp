// Writer of the XML data packet, byte for byte in the layout the format prescribes.
#include "db/datapacket_writer.h"
#include "db/datapacket.h"
#include "db/datapacket_text.h"
#include "db/field.h"

#include "rtl/decimaltext.h"
#include "rtl/exceptions.h"

namespace db {

namespace {

using namespace packet;

// The name a field has in ROW: an attribute and, for nested fields, an element name, so
// only ASCII name characters survive (a name read from a packet may hold anything).
QString AttrNameOf(const DataPacketField& F) {
    // Each UTF-16 unit outside the allowed set becomes one underscore, so "Año" gives "A_o". The
    // field's own name is not lost, since Field writes it as fieldname when the two differ.
    QString r = F.AttrName.isEmpty() ? F.Name : F.AttrName;
    for (QChar& c : r) {
        const char16_t u = c.unicode();
        const bool nameChar = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                              u == '-' || u == '.' || u == ':';
        if (!nameChar) c = QLatin1Char('_');
    }
    return r.isEmpty() ? QStringLiteral("_") : r;
}

// The ROW names of a layout, made distinct (without regard to case, as readers compare
// them) where cleaning left two alike.
std::vector<QString> AttrNamesOf(const std::vector<DataPacketField>& L) {
    // The result depends only on the layout and its order, so Fields and RowNames, which both call
    // this, agree on the names. The first of two equal names keeps its form: "A b" and "a_b"
    // become "A_b" and "a_b_2".
    std::vector<QString> names;
    names.reserve(L.size());
    auto taken = [&](const QString& n) {
        for (const QString& m : names)
            if (m.compare(n, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    for (const auto& f : L) {
        QString n = AttrNameOf(f);
        // Each try starts again from the cleaned name, so a third duplicate ends in "_3" and not
        // in "_2_3". The loop also steps past a suffixed name that an earlier field already has.
        for (int k = 2; taken(n); ++k)
            n = AttrNameOf(f) + QLatin1Char('_') + QString::number(k);
        names.push_back(n);
    }
    return names;
}

bool IsWide(TFieldType T) {
    return T == TFieldType::ftWideString || T == TFieldType::ftFixedWideChar || T == TFieldType::ftWideMemo;
}

// Builds a packet front to back in FOut, where the private methods append directly; nested
// datasets are handled by Fields and Rows calling themselves. FUtf8 sets both the XML declaration
// and how characters from 0x80 up are written, so the two cannot disagree. Write and PacketHead
// move the buffer out at the end, so a Writer serves for one result.
class Writer {
public:
    explicit Writer(bool Utf8) : FUtf8(Utf8) {}

    QByteArray Write(const DataPacket& Pk) {
        // A rough guess of 24 bytes a value, with one extra per row for its tag. It only saves
        // reallocations; the buffer still grows past it, for instance for nested rows, which are
        // not counted.
        FOut.reserve(4096 + qsizetype(Pk.Rows.size()) * qsizetype(Pk.Fields.size() + 1) * 24);
        Head(Pk.Fields, Pk.Params, Pk.ChangeLog);
        Rows(Pk, Pk.Fields, "ROW");
        FOut.append(kPacketTail);
        return std::move(FOut);
    }

    // Everything before the first row.
    void Head(const std::vector<DataPacketField>& L, const DataPacketParams& P,
              const std::vector<DataPacketChange>& Log) {
        FOut.append(FUtf8 ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  "
                          : "<?xml version=\"1.0\" standalone=\"yes\"?>  ");
        FOut.append("<DATAPACKET Version=\"2.0\"><METADATA>");
        Fields(L);
        // CHANGE_LOG is set from the entries in Log, on a copy because P belongs to the caller.
        DataPacketParams params = P;
        params.SetAttribute(QStringLiteral("CHANGE_LOG"), ChangeLogText(Log));
        Params(params);
        FOut.append("</METADATA><ROWDATA>");
    }

    // The value of a field as a row's attribute holds it.
    void Value(const DataPacketField& F, const rtl::Variant& V);
    // The ROW attribute names of a layout, escaped.
    std::vector<QByteArray> RowNames(const std::vector<DataPacketField>& L) {
        // Escaping the names once per layout saves doing it again for each row.
        std::vector<QByteArray> names;
        for (const QString& n : AttrNamesOf(L))
            names.push_back(NameBytes(n));
        return names;
    }
    QByteArray& Out() { return FOut; }

private:
    bool FUtf8;
    QByteArray FOut;

    // Writes three numbers per entry, all separated by single spaces: entries 1, 0, 4 and 2, 1, 8
    // give "1 0 4 2 1 8". An empty log gives an empty text.
    static QString ChangeLogText(const std::vector<DataPacketChange>& Log) {
        QByteArray s;
        for (const auto& c : Log) {
            if (!s.isEmpty()) s += ' ';
            s += QByteArray::number(c.Row) + ' ' + QByteArray::number(c.Previous) + ' ' + QByteArray::number(c.Flags);
        }
        return QString::fromLatin1(s);
    }

    // ASCII characters written as they are (the others below have an entity).
    static bool PlainAscii(char c) {
        switch (c) {
        case '<':
        case '>':
        case '"':
        case '&':
        case '\'':
        case '\r':
        case '\n':
        case '\t':
        case '\\': return false;
        default: return true;
        }
    }

    // Escaped text. Wide values write every code unit of 0x80 and above as a reference; the
    // single-byte form writes code page 1252 bytes and references for what it cannot hold.
    void Escaped(const QString& S, bool Wide) {
        const char16_t* p = reinterpret_cast<const char16_t*>(S.constData());
        const char16_t* e = p + S.size();
        for (; p < e; ++p) {
            // A run of plain ASCII goes in at once.
            const char16_t* run = p;
            while (run < e && *run < 0x80 && PlainAscii(char(*run)))
                ++run;
            if (run != p) {
                const qsizetype at = FOut.size();
                FOut.resize(at + (run - p));
                char* d = FOut.data() + at;
                for (; p < run; ++p)
                    *d++ = char(*p);
                // The run may have ended the text, and *p below would then read past it.
                if (p == e) break;
            }
            const char16_t c = *p;
            // Each continue belongs to the for loop, so it moves on to the next character and
            // skips the encoding branches below.
            switch (c) {
            case '<': FOut.append("&lt;"); continue;
            case '>': FOut.append("&gt;"); continue;
            case '"': FOut.append("&quot;"); continue;
            case '&': FOut.append("&amp;"); continue;
            case '\'': FOut.append("&apos;"); continue;
            case '\r': FOut.append("&#013;"); continue;
            case '\n': FOut.append("&#010;"); continue;
            case '\t': FOut.append("&#009;"); continue;
            case '\\': FOut.append("&#092;"); continue;
            default: break;
            }
            if (c < 0x80) {
                FOut.append(char(c));
            } else if (Wide) {
                // A character outside the basic plane becomes two references, one for each
                // surrogate: U+1F600 gives the numbers 55357 and 56832.
                Reference(c);
            } else if (FUtf8) {
                // A surrogate pair must become one four-byte sequence: U+1F600 gives F0 9F 98 80.
                // The extra step of p below skips the low half, which would otherwise be written
                // again as a lone one.
                if (QChar::isHighSurrogate(c) && p + 1 < e && QChar::isLowSurrogate(p[1])) {
                    const char32_t u = QChar::surrogateToUcs4(c, p[1]);
                    const char b[4] = {char(0xF0 | (u >> 18)), char(0x80 | ((u >> 12) & 0x3F)),
                                       char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
                    FOut.append(b, 4);
                    ++p;
                } else if (QChar::isSurrogate(c)) {
                    Reference(c);  // a lone half has no UTF-8 form
                } else if (c < 0x800) {
                    // Two bytes hold up to 11 bits: U+00F1 gives C3 B1.
                    const char b[2] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
                    FOut.append(b, 2);
                } else {
                    // Three bytes hold the remaining 16-bit values: U+20AC gives E2 82 AC.
                    const char b[3] = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
                    FOut.append(b, 3);
                }
            } else {
                // U+20AC is written as the single byte 0x80, while U+0416 has no place in the code
                // page and becomes a reference with the number 1046.
                const int b = UnicodeToCp1252(c);
                if (b >= 0) FOut.append(char(b));
                else Reference(c);
            }
        }
    }

    void Reference(char16_t c) {
        FOut.append("&#");
        FOut.append(QByteArray::number(int(c)));
        FOut.append(';');
    }

    // Name goes out unescaped, so it must be a plain literal as in Field. Those calls leave Wide
    // off, so metadata text follows the packet's encoding even for wide fields.
    void Attribute(const char* Name, const QString& Value, bool Wide = false) {
        FOut.append(' ');
        FOut.append(Name);
        FOut.append("=\"");
        Escaped(Value, Wide);
        FOut.append('"');
    }

    void Attributes(const DataPacketAttributes& A) {
        for (const auto& [k, v] : A) {
            FOut.append(' ');
            // Names are escaped like values, since they are data here and not literals.
            Escaped(k, false);
            FOut.append("=\"");
            Escaped(v, false);
            FOut.append('"');
        }
    }

    void Params(const DataPacketParams& P) {
        FOut.append("<PARAMS");
        Attributes(P.Attributes);
        if (P.Params.empty()) {
            FOut.append("/>");
            return;
        }
        FOut.append('>');
        ParamList(P.Params);
        FOut.append("</PARAMS>");
    }

    void ParamList(const std::vector<DataPacketParam>& L) {
        for (const auto& p : L) {
            FOut.append("<PARAM");
            Attributes(p.Attributes);
            FOut.append("/>");
        }
    }

    void Fields(const std::vector<DataPacketField>& L) {
        FOut.append("<FIELDS>");
        // Names are made for the whole layout at once, because whether one needs a suffix depends
        // on those before it.
        const std::vector<QString> names = AttrNamesOf(L);
        for (size_t i = 0; i < L.size(); ++i)
            Field(L[i], names[i]);
        FOut.append("</FIELDS>");
    }

    void Field(const DataPacketField& F, const QString& attr) {
        QString type, sub;
        // A type without a packet form stops the save with an exception, before any part of this
        // FIELD element is appended.
        if (!DataPacketFieldType(F.DataType, type, sub))
            throw rtl::EDatabaseError(
                QStringLiteral("El campo %1 tiene un tipo que no se puede guardar en un paquete de datos").arg(F.Name));
        FOut.append("<FIELD");
        // fieldname is written only when cleaning, a suffix or a separate AttrName made the ROW
        // name differ from the field's name.
        if (F.Name != attr) Attribute("fieldname", F.Name);
        Attribute("attrname", attr);
        Attribute("fieldtype", type);
        if (F.ReadOnly) FOut.append(" readonly=\"true\"");
        if (F.Required) FOut.append(" required=\"true\"");
        if (F.Hidden) FOut.append(" hidden=\"true\"");
        if (F.LinkField) FOut.append(" linkfield=\"true\"");
        // A subtype as read stays where it still names this type.
        TFieldType read;
        // read is looked at only after the call has succeeded, so it can start unset. When the
        // field's type has been changed since, the subtype from DataPacketFieldType stands.
        if (!F.SubType.isEmpty() && DataPacketFieldTypeFromTokens(type, F.SubType, read) && read == F.DataType)
            sub = F.SubType;
        if (!sub.isEmpty()) Attribute("SUBTYPE", sub);
        const bool bcd = F.DataType == TFieldType::ftBCD || F.DataType == TFieldType::ftFMTBcd;
        if (bcd && F.Decimals > 0) Attribute("DECIMALS", QString::number(F.Decimals));
        const bool uni = F.DataType == TFieldType::ftWideString || F.DataType == TFieldType::ftFixedWideChar;
        // The width of wide strings is given in bytes, two per UTF-16 unit: Size 20 is written as
        // 40.
        if (HasWidth(F)) Attribute("WIDTH", QString::number(uni ? F.Size * 2 : F.Size));
        Attributes(F.Attributes);
        const bool nested = F.DataType == TFieldType::ftDataSet;
        // A nested dataset needs the open form even without parameters, because its FIELDS and
        // PARAMS go inside the element.
        if (!nested && F.Params.empty()) {
            FOut.append("/>");
            return;
        }
        FOut.append('>');
        if (nested) {
            // The inner layout goes through the same code, so datasets can be nested to further
            // levels. Its names need to be distinct only among themselves.
            Fields(F.Fields);
            DataPacketParams params = F.NestedParams;
            params.SetAttribute(QStringLiteral("CHANGE_LOG"), ChangeLogText(F.ChangeLog));
            Params(params);
        }
        ParamList(F.Params);
        FOut.append("</FIELD>");
    }

    // Strings and decimals give a width even when Size is 0, binary and memo types only when they
    // have a size, and the other types none.
    static bool HasWidth(const DataPacketField& F) {
        using T = TFieldType;
        switch (F.DataType) {
        case T::ftString:
        case T::ftFixedChar:
        case T::ftGuid:
        case T::ftWideString:
        case T::ftFixedWideChar:
        case T::ftBCD:
        case T::ftFMTBcd: return true;
        case T::ftBlob:
        case T::ftGraphic:
        case T::ftMemo:
        case T::ftWideMemo:
        case T::ftFmtMemo:
        case T::ftBytes:
        case T::ftVarBytes:
        case T::ftParadoxOle:
        case T::ftDBaseOle:
        case T::ftTypedBinary:
        case T::ftOraBlob:
        case T::ftOraClob: return F.Size > 0;
        default: return false;
        }
    }

    // Layout is passed apart from Pk because nested rows follow the Fields of the dataset field,
    // and the Fields of the detail packet are not consulted. RowTag is written as it stands, so it
    // must already be escaped.
    void Rows(const DataPacket& Pk, const std::vector<DataPacketField>& Layout, const QByteArray& RowTag) {
        const std::vector<QByteArray> names = RowNames(Layout);
        bool nested = false;
        // Decided once for the layout: with a dataset field present, each row is written as an
        // open element, even one without detail rows.
        for (const auto& f : Layout)
            nested |= f.DataType == TFieldType::ftDataSet;
        for (size_t r = 0; r < Pk.Rows.size(); ++r) {
            const auto& row = Pk.Rows[r];
            // The loops below index row by the layout's positions, so the sizes must match. The
            // row number in the message counts from 1.
            if (row.size() != Layout.size())
                throw rtl::EDatabaseError(
                    QStringLiteral("La fila %1 del paquete de datos tiene %2 valores y hay %3 campos")
                        .arg(r + 1)
                        .arg(row.size())
                        .arg(Layout.size()));
            FOut.append('<');
            FOut.append(RowTag);
            // RowStates may be shorter than Rows; a row without an entry counts as state 0, which
            // is not written.
            const int state = r < Pk.RowStates.size() ? Pk.RowStates[r] : 0;
            if (state != 0) {
                FOut.append(" RowState=\"");
                FOut.append(QByteArray::number(state));
                FOut.append('"');
            }
            for (size_t i = 0; i < Layout.size(); ++i) {
                // An empty or null value is shown by leaving its attribute out. Datasets cannot be
                // attributes and wait for the second loop.
                if (row[i].IsEmptyOrNull() || Layout[i].DataType == TFieldType::ftDataSet) continue;
                FOut.append(' ');
                FOut.append(names[i]);
                FOut.append("=\"");
                Value(Layout[i], row[i]);
                FOut.append('"');
            }
            if (!nested) {
                FOut.append("/>");
                continue;
            }
            FOut.append('>');
            // A second pass is needed because child elements can only come after the start tag
            // with all its attributes is closed.
            for (size_t i = 0; i < Layout.size(); ++i) {
                if (Layout[i].DataType != TFieldType::ftDataSet) continue;
                FOut.append('<');
                FOut.append(names[i]);
                FOut.append('>');
                // Details may have fewer rows or columns than the layout; the field's element is
                // then written with nothing in it.
                if (r < Pk.Details.size() && i < Pk.Details[r].size())
                    Rows(Pk.Details[r][i], Layout[i].Fields, "ROW" + names[i]);
                FOut.append("</");
                FOut.append(names[i]);
                FOut.append('>');
            }
            FOut.append("</");
            FOut.append(RowTag);
            FOut.append('>');
        }
    }

    // A memo kept in Base64 holds code page bytes; a character the code page lacks would be
    // lost, so it stops the save instead.
    static QByteArray CodePageBytes(const DataPacketField& F, const QString& S) {
        QByteArray r;
        r.reserve(S.size());
        for (QChar c : S) {
            // The lookup goes by UTF-16 unit, so a character made of a surrogate pair fails at its
            // first half.
            const int b = UnicodeToCp1252(c.unicode());
            if (b < 0)
                throw rtl::EDatabaseError(QStringLiteral("El campo %1 tiene el carácter \"%2\", que no se puede "
                                                         "guardar en un memo con formato")
                                              .arg(F.Name, QString(c)));
            r.append(char(b));
        }
        return r;
    }

    QByteArray NameBytes(const QString& Name) {
        // Escaped can write only to FOut, so the text built so far is set aside and put back
        // afterwards. That lets Rows ask for names in the middle of a packet.
        QByteArray saved = std::move(FOut);
        FOut.clear();
        Escaped(Name, false);
        QByteArray r = std::move(FOut);
        FOut = std::move(saved);
        return r;
    }
};

// Appends just the text, without name or quotes. Null values are filtered out by Rows beforehand,
// not here.
void Writer::Value(const DataPacketField& F, const rtl::Variant& V) {
    using T = TFieldType;
    switch (F.DataType) {
    case T::ftShortint:
    case T::ftByte:
    case T::ftSmallint:
    case T::ftWord:
    case T::ftInteger:
    case T::ftAutoInc:
    case T::ftLongWord:
    case T::ftLargeint: FOut.append(QByteArray::number(qlonglong(V.AsInt64()))); return;
    case T::ftBoolean: FOut.append(V.AsBoolean() ? "TRUE" : "FALSE"); return;
    // The cast to float selects the eight-digit form: 0.1 is written "0.1", where the same single
    // widened to a double would give 0.1000000014901161.
    case T::ftSingle: AppendSingle(FOut, float(V.AsFloat())); return;
    case T::ftFloat:
    case T::ftCurrency: AppendFloat(FOut, V.AsFloat()); return;
    case T::ftBCD:
    case T::ftFMTBcd: {
        // A decimal keeps its digits, with at least the field's scale; a double (a database
        // column read as one) is written to that scale.
        const rtl::Variant d = V.VarType() == rtl::varDouble ? V : ConvertToFieldType(V, F.DataType, F.Name);
        if (d.VarType() == rtl::varDecimal) FOut.append(rtl::DecimalWithScale(d.RawString(), F.Decimals).toLatin1());
        else if (F.Decimals > 0) FOut.append(QByteArray::number(d.AsFloat(), 'f', F.Decimals));
        else AppendFloat(FOut, d.AsFloat());
        return;
    }
    case T::ftDate: AppendDate(FOut, V.AsDateTime()); return;
    case T::ftTime: AppendTime(FOut, V.AsDateTime()); return;
    case T::ftDateTime:
    case T::ftTimeStamp: AppendDateTime(FOut, V.AsDateTime()); return;
    case T::ftBlob:
    case T::ftGraphic:
    case T::ftBytes:
    case T::ftVarBytes:
    case T::ftParadoxOle:
    case T::ftDBaseOle:
    case T::ftTypedBinary:
    // toLatin1 makes one byte of each character, so the string is taken as raw bytes 0 to 255 and
    // no code page is applied.
    case T::ftOraBlob: FOut.append(V.AsString().toLatin1().toBase64()); return;
    case T::ftFmtMemo:
    // Here the text does go through code page 1252, so U+20AC becomes byte 0x80 before Base64, and
    // a character without a byte throws.
    case T::ftOraClob: FOut.append(CodePageBytes(F, V.AsString()).toBase64()); return;
    // Strings and plain memos end up here as escaped text; only the wide types get numeric
    // references for characters from 0x80 up.
    default: Escaped(V.AsString(), IsWide(F.DataType)); return;
    }
}

}  // namespace

QByteArray WriteDataPacket(const DataPacket& Packet, bool Utf8) { return Writer(Utf8).Write(Packet); }

namespace packet {

// The result stops right after the opening ROWDATA tag, so the caller has to add the rows and the
// closing tail. It declares UTF-8 and has an empty change log, and RowNames and AppendValue below
// use UTF-8 to match it.
QByteArray PacketHead(const std::vector<DataPacketField>& Fields, const DataPacketParams& Params) {
    Writer w(true);
    w.Head(Fields, Params, {});
    return std::move(w.Out());
}

std::vector<QByteArray> RowNames(const std::vector<DataPacketField>& Fields) { return Writer(true).RowNames(Fields); }

void AppendValue(QByteArray& Out, const DataPacketField& F, const rtl::Variant& V) {
    Writer w(true);
    // The buffer is moved into the writer and back, so the value is added to the caller's bytes
    // without copying what is already there.
    w.Out() = std::move(Out);
    w.Value(F, V);
    Out = std::move(w.Out());
}

}  // namespace packet

}  // namespace db
