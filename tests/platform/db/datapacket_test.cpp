// The XML data packet: real files load and write back byte for byte, every field type
// round-trips, the value encodings and escapes are exact, bad input gets a clear error.
#include "db/datapacket.h"
#include "db/recordstore.h"

#include "rtl/exceptions.h"

#include <QFile>
#include <gtest/gtest.h>

using db::DataPacket;
using db::DataPacketField;
using db::TFieldType;
using rtl::Variant;

namespace {

// VARNEK_SOURCE_DIR is pasted to the literals around it, so it has to expand to a string literal
// itself. The resulting path does not depend on the directory the tests are started from.
QString Sample(const char* Name) {
    return QStringLiteral(VARNEK_SOURCE_DIR "/tests/platform/db/datapacket_samples/") + QLatin1String(Name);
}

// A failed open is recorded with EXPECT_TRUE because the ASSERT macros need a void function. The
// test goes on with an empty array, so the caller's byte comparison then fails as well.
QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Path.toStdString();
    return f.readAll();
}

// Size is given in characters: a wide string field of Size 10 is written as WIDTH 20. Whatever is
// not set here, such as Decimals and the flags, keeps its default until the test changes it.
DataPacketField Field(const QString& Name, TFieldType Type, int Size = 0) {
    DataPacketField f;
    f.Name = Name;
    f.DataType = Type;
    f.Size = Size;
    return f;
}

// A one-field, one-row packet and the bytes of its ROW element.
QByteArray RowOf(const DataPacketField& F, const Variant& V, bool Utf8 = true) {
    DataPacket p;
    p.Fields.push_back(F);
    // The field is pushed before the row is appended, because a row is indexed by field position
    // and slot 0 has to exist.
    p.AppendRow()[0] = V;
    const QByteArray x = db::WriteDataPacket(p, Utf8);
    // The blank in the search text keeps it from stopping at ROWDATA. The first "/>" after it ends
    // the element, since a ">" inside a value is written as an entity. A row without attributes is
    // written as <ROW/>, is not found, and gives an empty array.
    const qsizetype a = x.indexOf("<ROW "), b = x.indexOf("/>", a);
    return a < 0 ? QByteArray() : x.mid(a, b + 2 - a);
}

// There is no encoding declaration, so packets built on this head are read as code page 1252. The
// two blanks before DATAPACKET match what the writer puts there, which tests comparing whole
// packets with the writer's output depend on.
const char* kHead = "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">";

// The pieces are spliced in as they stand, with no escaping, so a test can pass broken markup or
// raw bytes. Being C strings, they end at the first zero byte.
QByteArray Packet(const char* Fields, const char* Rows, const char* Params = "<PARAMS/>") {
    return QByteArray(kHead) + "<METADATA><FIELDS>" + Fields + "</FIELDS>" + Params + "</METADATA><ROWDATA>" + Rows +
           "</ROWDATA></DATAPACKET>";
}

}  // namespace

TEST(DataPacket, RealFilesLoad) {
    struct Case {
        const char* File;
        int Fields, Rows, Visible;
    } cases[] = {
        {"country.xml", 5, 18, 18},
        {"customer.xml", 13, 55, 55},
        {"orders.xml", 21, 205, 205},
        {"country_utf8_changelog.xml", 6, 19, 18},
    };
    // The change log file has 19 rows but 18 visible ones, because one row is the modified image
    // of another and the two count as one record. In the three files without a log both numbers
    // agree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        DataPacket p = db::LoadDataPacketFromFile(Sample(c.File));
        EXPECT_EQ(int(p.Fields.size()), c.Fields);
        EXPECT_EQ(int(p.Rows.size()), c.Rows);
        EXPECT_EQ(int(p.VisibleRows().size()), c.Visible);
    }
}

// Comparing whole files covers attribute order, escapes, number formats and spacing at once. The
// caller passes the encoding to the writer, so each Utf8 flag has to match how its file is stored.
TEST(DataPacket, RealFilesWriteBackByteForByte) {
    struct Case {
        const char* File;
        bool Utf8;
    } cases[] = {
        {"country.xml", false}, {"customer.xml", false}, {"orders.xml", false}, {"country_utf8_changelog.xml", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const QByteArray bytes = ReadAll(Sample(c.File));
        EXPECT_EQ(db::WriteDataPacket(db::ReadDataPacket(bytes), c.Utf8), bytes);
    }
}

TEST(DataPacket, RealFileValues) {
    DataPacket country = db::LoadDataPacketFromFile(Sample("country.xml"));
    EXPECT_EQ(country.Params.Lcid(), 2057);
    EXPECT_EQ(country.Params.PrimaryKey(), std::vector<int>{1});
    EXPECT_EQ(country.Fields[0].Size, 24);
    EXPECT_EQ(country.Fields[3].DataType, TFieldType::ftFloat);
    EXPECT_EQ(country.Rows[0][0].AsString(), "Argentina");
    EXPECT_EQ(country.Rows[0][3].AsFloat(), 2777815.0);

    DataPacket customer = db::LoadDataPacketFromFile(Sample("customer.xml"));
    const int addr2 = customer.FieldIndex("addr2"), last = customer.FieldIndex("LastInvoiceDate");
    EXPECT_TRUE(customer.Rows[1][addr2].IsNull());  // absent attribute
    // The doubles are compared exactly. This works because the expected value is composed from a
    // date and a time to the millisecond, here 01:05:03.000, and the reader has to arrive at the
    // same bits.
    EXPECT_EQ(customer.Rows[0][last].AsDateTime().Value,
              rtl::ComposeDateTime(rtl::EncodeDate(1995, 2, 2), rtl::EncodeTime(1, 5, 3, 0)).Value);

    DataPacket orders = db::LoadDataPacketFromFile(Sample("orders.xml"));
    EXPECT_TRUE(orders.Fields[1].Required);
    EXPECT_EQ(orders.Fields[orders.FieldIndex("ItemsTotal")].DataType, TFieldType::ftCurrency);
    const int sale = orders.FieldIndex("SaleDate");
    // A date and time field holding midnight equals the bare encoded date, because the time is the
    // fractional part of the value and is zero here.
    EXPECT_EQ(orders.Rows[0][sale].AsDateTime().Value, rtl::EncodeDate(1988, 4, 12).Value);
}

TEST(DataPacket, ChangeLogShowsCurrentImagesOnly) {
    DataPacket p = db::LoadDataPacketFromFile(Sample("country_utf8_changelog.xml"));
    // The count is asserted, not just expected, because back() on an empty vector is undefined.
    ASSERT_EQ(p.ChangeLog.size(), 19u);
    // An entry holds a row, the row it refers to and a code. Rows in the log count from 1 while
    // VisibleRows returns indexes from 0, so row 19 shows up as index 18.
    EXPECT_EQ(p.ChangeLog.back(), (db::DataPacketChange{19, 1, 8}));
    // The modification (row 19) takes the place of its original (row 1).
    const std::vector<int> visible = p.VisibleRows();
    EXPECT_EQ(visible.front(), 18);
    EXPECT_EQ(visible[1], 1);
    // Snapshot copies only the visible rows, in their visible order, and drops the log. Its row 0
    // is therefore the modified image that was at index 18 in the packet, and 19 rows become 18.
    DataPacket s = p.Snapshot();
    ASSERT_EQ(s.Rows.size(), 18u);
    EXPECT_EQ(s.Rows[0][5].AsString(), "This is memo line 1\r\nThis is memo line 2\r\n"
                                       "This is memo line 3\r\nThis is memo line 4\r\n");
    EXPECT_TRUE(s.ChangeLog.empty());
    EXPECT_FALSE(db::WriteDataPacket(s).contains("CHANGE_LOG"));

    // A deletion hides the row; without a change log RowState alone hides nothing.
    const QByteArray del = Packet("<FIELD attrname=\"A\" fieldtype=\"i4\"/>",
                                  "<ROW RowState=\"1\" A=\"1\"/><ROW A=\"2\"/><ROW RowState=\"2\" A=\"1\"/>",
                                  "<PARAMS CHANGE_LOG=\"3 1 2\"/>");
    // The log entry 3 1 2 says that row 3 records the deletion of row 1. Both the original and the
    // deletion record disappear, which leaves only the middle row, index 1.
    EXPECT_EQ(db::ReadDataPacket(del).VisibleRows(), std::vector<int>{1});
    DataPacket plain = db::ReadDataPacket(
        Packet("<FIELD attrname=\"A\" fieldtype=\"i4\"/>", "<ROW RowState=\"1\" A=\"1\"/><ROW A=\"2\"/>"));
    EXPECT_EQ(plain.VisibleRows().size(), 2u);
}

// Rows of a plain snapshot go to the reader's row sink as they are read; a packet with a
// change log, nested fields or no METADATA keeps its rows for the caller to sort out.
TEST(DataPacket, SnapshotRowsStreamToTheSink) {
    const char* i4 = "<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"B\" fieldtype=\"string\" WIDTH=\"5\"/>";
    // In the first case an absent A and a RowState attribute do not stop streaming, so 3 rows
    // reach the sink and none stay in the packet. Without METADATA the fields are gathered from
    // the rows themselves, and a later row may still add one, so those rows stay in the packet.
    const struct {
        QByteArray Bytes;
        int Streamed, Kept;
    } cases[] = {
        {Packet(i4, "<ROW A=\"1\" B=\"x\"/><ROW B=\"y\"/><ROW RowState=\"4\" A=\"3\"/>"), 3, 0},
        {Packet(i4, "<ROW A=\"1\"/><ROW A=\"2\"/>", "<PARAMS CHANGE_LOG=\"2 1 8\"/>"), 0, 2},
        {QByteArray(kHead) + "<ROWDATA><ROW A=\"1\"/></ROWDATA></DATAPACKET>", 0, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<Variant>> got;
        // The sink gets a modifiable reference to the reader's row. The lambda copies it, so the
        // test owns its values whatever happens to that row after the call.
        const DataPacket p = db::ReadDataPacket(c.Bytes, [&](std::vector<Variant>& row) { got.push_back(row); });
        EXPECT_EQ(int(got.size()), c.Streamed) << c.Bytes.constData();
        EXPECT_EQ(int(p.Rows.size()), c.Kept) << c.Bytes.constData();
    }
    std::vector<std::vector<Variant>> got;
    db::ReadDataPacket(Packet(i4, "<ROW A=\"1\" B=\"x\"/><ROW B=\"y\"/>"),
                       [&](std::vector<Variant>& row) { got.push_back(row); });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][0].AsInteger(), 1);
    EXPECT_EQ(got[0][1].AsString(), QStringLiteral("x"));
    // The second row has no A attribute, yet it still arrives with a slot for A. Columns keep
    // their positions and an absent value is null.
    EXPECT_TRUE(got[1][0].IsNull());
}

TEST(DataPacket, EveryFieldTypeRoundTrips) {
    using T = TFieldType;
    // One millisecond short of 23:59:59 on a leap day: a conversion that rounds the time part
    // carelessly would change the second, and a wrong calendar rule would change the day.
    const rtl::TDateTime when = rtl::ComposeDateTime(rtl::EncodeDate(2024, 2, 29), rtl::EncodeTime(23, 59, 58, 999));
    // The values sit at the edges of their types: the lowest or highest integers, a third that
    // needs every digit, text with quotes, control characters and surrogate pairs, and dates
    // before the zero day of 1899-12-30. Later lines use positions in this table as numbers, so
    // new cases belong at the end.
    struct Case {
        T Type;
        Variant Value;
    } cases[] = {
        {T::ftString, QStringLiteral("Añoño <\"&'>\\\t\r\n€")},
        {T::ftFixedChar, QStringLiteral("AB   ")},
        {T::ftGuid, QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
        {T::ftWideString, QStringLiteral("Ωmega \U0001F600 ä")},
        {T::ftFixedWideChar, QStringLiteral("ñ  ")},
        {T::ftShortint, int8_t(-128)},
        {T::ftByte, uint8_t(255)},
        {T::ftSmallint, int16_t(-32768)},
        {T::ftWord, uint16_t(65535)},
        {T::ftInteger, int32_t(INT32_MIN)},
        {T::ftAutoInc, int32_t(7)},
        {T::ftLongWord, uint32_t(UINT32_MAX)},
        {T::ftLargeint, int64_t(INT64_MIN)},
        {T::ftBoolean, true},
        {T::ftSingle, 0.1f},
        {T::ftFloat, 1.0 / 3.0},
        {T::ftCurrency, 4674.75},
        {T::ftBCD, 64635.25},
        {T::ftFMTBcd, -0.5},
        {T::ftDate, rtl::EncodeDate(1899, 12, 29)},
        {T::ftTime, rtl::EncodeTime(10, 0, 5, 7)},
        {T::ftDateTime, when},
        {T::ftTimeStamp, rtl::EncodeDate(1, 1, 1)},
        {T::ftMemo, QStringLiteral("línea 1\r\nlínea 2\nfin")},
        {T::ftWideMemo, QStringLiteral("Ж\r\n\U0001D11E")},
        {T::ftFmtMemo, QStringLiteral("{\\rtf1}")},
        {T::ftBlob, Variant::FromString(QString::fromLatin1(QByteArray("\0\x01\xff"
                                                                       "abc",
                                                                       6)),
                                        rtl::varString)},
        {T::ftGraphic, Variant::FromString(QStringLiteral("GIF89a"), rtl::varString)},
        {T::ftBytes, Variant::FromString(QString::fromLatin1("\x7f\x80"), rtl::varString)},
    };
    DataPacket p;
    for (const auto& c : cases) {
        QString type, sub;
        // The call reports whether a type has a name in the packet format. A type without one
        // could not be written, so the test stops here before the writer runs.
        ASSERT_TRUE(db::DataPacketFieldType(c.Type, type, sub)) << int(c.Type);
        // The two plain memo types carry no width and stay at Size 0. Other fields with string
        // values get 40, including the blobs and the formatted memo, and that size is compared
        // after reading.
        const bool sized = c.Value.IsString() && c.Type != T::ftMemo && c.Type != T::ftWideMemo;
        p.Fields.push_back(Field(QStringLiteral("F%1").arg(p.Fields.size()), c.Type, sized ? 40 : 0));
    }
    // Index 17 is the ftBCD case. Two decimals are enough to hold 64635.25 without loss.
    p.Fields[17].Decimals = 2;
    // The reference is used up before the next AppendRow, which may move the rows as it adds one.
    auto& row = p.AppendRow();
    for (size_t i = 0; i < std::size(cases); ++i)
        row[i] = cases[i].Value;
    p.AppendRow();  // a row of nulls

    // Both encodings have to give back the same values. Characters outside code page 1252, such as
    // the omega and the surrogate pairs, survive the single-byte form because they are written as
    // numeric references.
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "single-byte");
        const QByteArray bytes = db::WriteDataPacket(p, utf8);
        DataPacket q = db::ReadDataPacket(bytes);
        ASSERT_EQ(q.Fields.size(), p.Fields.size());
        ASSERT_EQ(q.Rows.size(), 2u);
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(q.Fields[i].DataType, cases[i].Type);
            EXPECT_EQ(q.Fields[i].Size, p.Fields[i].Size);
            EXPECT_EQ(q.Rows[0][i], cases[i].Value) << q.Rows[0][i].AsString().toStdString();
            const bool date = i == 19 || i == 20 || i == 21 || i == 22, bcd = i == 17 || i == 18;
            // Reading settles the variant type by field type: indexes 19 to 22 come back as
            // varDate, and 17 and 18 as varDecimal although they went in as doubles. The remaining
            // ones keep the type they were given.
            EXPECT_EQ(q.Rows[0][i].VarType(), date  ? uint16_t(rtl::varDate)
                                              : bcd ? uint16_t(rtl::varDecimal)
                                                    : cases[i].Value.VarType());
            EXPECT_TRUE(q.Rows[1][i].IsNull());
        }
        // Writing what was read must give the same bytes, so a property lost on the way in shows
        // up even if no line above compares it.
        EXPECT_EQ(db::WriteDataPacket(q, utf8), bytes);
    }
}

TEST(DataPacket, ValueEncodings) {
    using T = TFieldType;
    // With two decimals the whole number 64635 is padded to 64635.00, whereas a plain float field
    // writes 2777815 without a fraction.
    DataPacketField bcd = Field("A", T::ftBCD, 32);
    bcd.Decimals = 2;
    struct Case {
        // The field type picks the encoding, so equal text can be written differently. A wide
        // string writes ä as the reference 228 and U+1F600 as its two UTF-16 units, 55357 and
        // 56832. An ordinary string writes both as raw UTF-8, and falls back to a reference for a
        // lone surrogate, which UTF-8 cannot express.
        DataPacketField F;
        // The same number is shortened according to its precision: a third has sixteen digits as a
        // double and eight as a single, and 0.1 stays 0.1 in both. Large and tiny values change to
        // an exponent with a capital E and no plus sign, as in 1E20, while 0.0001 is still written
        // out.
        Variant V;
        // Times run the seconds and three millisecond digits together, so 07:08:09.045 becomes
        // 07:08:09045. A date and time at midnight drops the time part altogether, giving
        // 19880412. Control characters and the backslash become three-digit decimal references,
        // and the five XML specials become named entities.
        const char* Row;
    } cases[] = {
        {Field("A", T::ftFloat), 0.1, "<ROW A=\"0.1\"/>"},
        {Field("A", T::ftFloat), 1.0 / 3.0, "<ROW A=\"0.3333333333333333\"/>"},
        {Field("A", T::ftFloat), 2777815.0, "<ROW A=\"2777815\"/>"},
        {Field("A", T::ftFloat), 1e20, "<ROW A=\"1E20\"/>"},
        {Field("A", T::ftFloat), -1.5e-7, "<ROW A=\"-1.5E-7\"/>"},
        {Field("A", T::ftFloat), 0.0001, "<ROW A=\"0.0001\"/>"},
        {Field("A", T::ftFloat), 123456789012345678.0, "<ROW A=\"1.2345678901234568E17\"/>"},
        {Field("A", T::ftSingle), 0.1f, "<ROW A=\"0.1\"/>"},
        {Field("A", T::ftSingle), 1.0f / 3.0f, "<ROW A=\"0.33333334\"/>"},
        {bcd, 64635.0, "<ROW A=\"64635.00\"/>"},
        {Field("A", T::ftBoolean), false, "<ROW A=\"FALSE\"/>"},
        {Field("A", T::ftDate), rtl::EncodeDate(2024, 1, 5), "<ROW A=\"20240105\"/>"},
        {Field("A", T::ftTime), rtl::EncodeTime(10, 0, 0, 0), "<ROW A=\"10:00:00000\"/>"},
        {Field("A", T::ftTime), rtl::EncodeTime(7, 8, 9, 45), "<ROW A=\"07:08:09045\"/>"},
        {Field("A", T::ftDateTime), rtl::EncodeDate(1988, 4, 12), "<ROW A=\"19880412\"/>"},
        {Field("A", T::ftDateTime), rtl::ComposeDateTime(rtl::EncodeDate(1988, 5, 3), rtl::EncodeTime(12, 0, 0, 0)),
         "<ROW A=\"19880503T12:00:00000\"/>"},
        {Field("A", T::ftString), QStringLiteral("<a href='x'>\"&\"</a>\r\n\t\\"),
         "<ROW A=\"&lt;a href=&apos;x&apos;&gt;&quot;&amp;&quot;&lt;/a&gt;&#013;&#010;&#009;&#092;\"/>"},
        {Field("A", T::ftString), QString(), "<ROW A=\"\"/>"},
        {Field("A", T::ftWideString), QStringLiteral("ä\U0001F600z"), "<ROW A=\"&#228;&#55357;&#56832;z\"/>"},
        {Field("A", T::ftString), QStringLiteral("ñ"), "<ROW A=\"\xc3\xb1\"/>"},
        {Field("A", T::ftString), QStringLiteral("año € \U0001F600!"),
         "<ROW A=\"a\xc3\xb1o \xe2\x82\xac \xf0\x9f\x98\x80!\"/>"},
        {Field("A", T::ftString), QString(QChar(0xD83D)) + QStringLiteral("x"), "<ROW A=\"&#55357;x\"/>"},
        {Field("A", T::ftBlob), Variant::FromString(QStringLiteral("abc"), rtl::varString), "<ROW A=\"YWJj\"/>"},
        {Field("A", T::ftInteger), Variant::Null(), "<ROW/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        const QByteArray row = c.V.IsNull() ? QByteArray("<ROW/>") : RowOf(c.F, c.V);
        EXPECT_EQ(row, QByteArray(c.Row));
    }
    // The single-byte form writes code page 1252 and references for what it cannot hold.
    EXPECT_EQ(RowOf(Field("A", T::ftString), QStringLiteral("ñ€Ω"), false), "<ROW A=\"\xf1\x80&#937;\"/>");
}

TEST(DataPacket, FieldMetadataIsWrittenInOrder) {
    DataPacket p;
    // Blanks and parentheses cannot appear in an XML name, so each becomes an underscore in
    // attrname: the blank and the opening parenthesis give the double one, the closing parenthesis
    // the last. The true name travels in fieldname.
    DataPacketField f = Field("Nombre (completo)", TFieldType::ftWideString, 10);
    f.ReadOnly = f.Required = f.Hidden = f.LinkField = true;
    // The three flags combine to 7. They are written as a PARAM child, so this FIELD needs a
    // closing tag while the one for Valor closes itself.
    f.SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
    p.Fields.push_back(f);
    DataPacketField d = Field("Valor", TFieldType::ftBCD, 18);
    d.Decimals = 2;
    p.Fields.push_back(d);
    p.Params.SetAttribute("LCID", "3082");
    const QByteArray x = db::WriteDataPacket(p);
    EXPECT_TRUE(
        x.contains("<FIELD fieldname=\"Nombre (completo)\" attrname=\"Nombre__completo_\" fieldtype=\"string.uni\" "
                   "readonly=\"true\" required=\"true\" hidden=\"true\" linkfield=\"true\" WIDTH=\"20\">"
                   "<PARAM Name=\"PROVFLAGS\" Value=\"7\" Type=\"i4\" Roundtrip=\"True\"/></FIELD>"))
        << x.toStdString();
    // A name that is already valid in XML is written as attrname alone, without a fieldname.
    // DECIMALS comes before WIDTH.
    EXPECT_TRUE(x.contains("<FIELD attrname=\"Valor\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"18\"/>"));
    // Only the UTF-8 form declares its encoding, which is how the reader tells it from the
    // single-byte form.
    EXPECT_TRUE(x.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET"));
    EXPECT_TRUE(x.endsWith("<PARAMS LCID=\"3082\"/></METADATA><ROWDATA></ROWDATA></DATAPACKET>"));

    DataPacket q = db::ReadDataPacket(x);
    // When both names are present the reader takes fieldname as the field's name. WIDTH 20 is
    // halved back to 10 characters for the wide type.
    EXPECT_EQ(q.Fields[0].Name, "Nombre (completo)");
    EXPECT_EQ(q.Fields[0].Size, 10);
    EXPECT_EQ(q.Fields[0].ProviderFlags(), 7);
    EXPECT_TRUE(q.Fields[0].LinkField);
    EXPECT_EQ(q.Fields[1].Decimals, 2);
}

TEST(DataPacket, NestedDatasetsRoundTrip) {
    DataPacket p;
    p.Fields.push_back(Field("Id", TFieldType::ftInteger));
    DataPacketField det = Field("Lineas", TFieldType::ftDataSet);
    // The detail's own fields are added to det before det is copied into the packet. The local
    // copy stays usable and supplies the structure again for the detail rows below.
    det.Fields.push_back(Field("Texto", TFieldType::ftString, 20));
    p.Fields.push_back(det);
    p.AppendRow()[0] = int32_t(1);
    // Details is indexed by row and then by field, so this is the detail of row 0 in field 1. It
    // is a packet of its own and needs its Fields before rows are appended to it.
    auto& lines = p.Details[0][1];
    lines.Fields = det.Fields;
    lines.AppendRow()[0] = QStringLiteral("uno");
    lines.AppendRow()[0] = QStringLiteral("dos");
    p.AppendRow()[0] = int32_t(2);  // an empty detail

    const QByteArray x = db::WriteDataPacket(p);
    // Detail rows are named ROW plus the field name. The second row has no lines but still writes
    // an empty Lineas element, and it reads back as a detail with no rows.
    EXPECT_TRUE(x.contains("<ROW Id=\"1\"><Lineas><ROWLineas Texto=\"uno\"/><ROWLineas Texto=\"dos\"/>"
                           "</Lineas></ROW><ROW Id=\"2\"><Lineas></Lineas></ROW>"))
        << x.toStdString();
    DataPacket q = db::ReadDataPacket(x);
    ASSERT_EQ(q.Details.size(), 2u);
    ASSERT_EQ(q.Details[0][1].Rows.size(), 2u);
    EXPECT_EQ(q.Details[0][1].Rows[1][0].AsString(), "dos");
    EXPECT_TRUE(q.Details[1][1].Rows.empty());
    EXPECT_EQ(db::WriteDataPacket(q), x);
}

TEST(DataPacket, NamesReadFromAPacketWriteBackAsValidNames) {
    // attrname values the reader tolerates (a blank, an entity, a control character) become
    // name characters when written, for the ROW attribute and the nested element alike.
    const DataPacket p = db::ReadDataPacket(
        Packet("<FIELD attrname=\"A B&amp;\x01\" fieldtype=\"i4\"/><FIELD attrname=\"L s\" fieldtype=\"nested\">"
               "<FIELDS><FIELD attrname=\"x\" fieldtype=\"i2\"/></FIELDS><PARAMS/></FIELD>",
               "<ROW/>"));
    const QByteArray out = db::WriteDataPacket(p);
    // The blank, the ampersand and the control character each become one underscore, so five
    // characters in give A_B__ out. The fieldname keeps the original, with the ampersand escaped,
    // and that is what lets the name survive the next read.
    EXPECT_TRUE(out.contains("<FIELD fieldname=\"A B&amp;\x01\" attrname=\"A_B__\"")) << out.toStdString();
    // The integer is null and writes no attribute, but the nested field still writes its element,
    // under the cleaned name.
    EXPECT_TRUE(out.contains("<ROW><L_s></L_s></ROW>")) << out.toStdString();
    const DataPacket q = db::ReadDataPacket(out);
    ASSERT_EQ(q.Fields.size(), 2u);
    EXPECT_EQ(q.Fields[0].Name, p.Fields[0].Name);
    EXPECT_EQ(q.Rows.size(), 1u);

    // Two names that clean to the same stay apart.
    DataPacket two;
    // The names clean to A_B and a_b, which differ only in case. The reader matches attributes
    // without regard to case and refuses such a pair as a repeated field, so the writer has to
    // number the second one.
    two.Fields = {Field("A B", TFieldType::ftInteger), Field("a?b", TFieldType::ftInteger)};
    // The whole row is replaced, so the list must hold one value per field, in field order.
    two.AppendRow() = {Variant(int32_t(1)), Variant(int32_t(2))};
    const DataPacket back = db::ReadDataPacket(db::WriteDataPacket(two));
    ASSERT_EQ(back.Fields.size(), 2u);
    EXPECT_EQ(back.Fields[1].AttrName, "a_b_2");
    EXPECT_EQ(back.Fields[1].Name, "a?b");
    // The value comes back through the numbered attribute a_b_2, which shows that the FIELD
    // element and the ROW attribute were given the same name.
    EXPECT_EQ(back.Rows[0][1].AsInteger(), 2);
}

TEST(DataPacket, ReaderAcceptsTheFormatsVariations) {
    // BOM, line breaks and indentation, comments, processing instructions, <X></X>, tokens
    // in any case and order, single-byte text without a declaration, surrogate references.
    const QByteArray x = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- hecho a mano -->\n<DATAPACKET Version=\"2.0\">\n"
                         "  <METADATA>\n    <FIELDS>\n"
                         "      <FIELD WIDTH=\"4\" FieldType=\"STRING.UNI\" AttrName=\"W\"></FIELD>\n"
                         "      <FIELD attrname=\"B\" fieldtype=\"Boolean\"/>\n"
                         "      <FIELD attrname=\"N\" fieldtype=\"i4\"/>\n"
                         "    </FIELDS>\n    <PARAMS></PARAMS>\n  </METADATA>\n  <?pi x?>\n"
                         "  <ROWDATA>\n    <row n=\"\" b=\"true\" w=\"&#55357;&#56832;\nx\"></row>\n"
                         "    <ROW B=\"f\" N=\" 42 \"/>\n  </ROWDATA>\n</DATAPACKET>\n";
    DataPacket p = db::ReadDataPacket(x);
    ASSERT_EQ(p.Rows.size(), 2u);
    // WIDTH counts bytes for string.uni, so 4 becomes 2 characters, even with the type name in
    // capitals and WIDTH placed first.
    EXPECT_EQ(p.Fields[0].Size, 2);
    // The references 55357 and 56832 are two halves of one character and must be joined. A
    // standard XML parser would turn the line break in the attribute into a blank.
    EXPECT_EQ(p.Rows[0][0].AsString(), QStringLiteral("\U0001F600\nx"));  // raw LF kept
    // The row lists n, b and w in lower case and in reverse order, so attributes are matched to
    // fields by name, ignoring case, and not by position.
    EXPECT_TRUE(p.Rows[0][1].AsBoolean());
    EXPECT_TRUE(p.Rows[0][2].IsNull());  // an empty number reads as null
    EXPECT_FALSE(p.Rows[1][1].AsBoolean());
    // Blanks around a number are skipped, so " 42 " is accepted.
    EXPECT_EQ(p.Rows[1][2].AsInteger(), 42);

    // Invalid UTF-8 reads as code page 1252.
    DataPacket s =
        db::ReadDataPacket(Packet("<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"9\"/>", "<ROW S=\"Espa\xf1"
                                                                                              "a \x80\"/>"));
    EXPECT_EQ(s.Rows[0][0].AsString(), QStringLiteral("España €"));

    // ROWDATA without METADATA: text fields from the attributes.
    DataPacket r = db::ReadDataPacket("<DATAPACKET Version=\"2.0\"><ROWDATA><ROW A=\"x\"/>"
                                      "<ROW B=\"yy\" A=\"z\"/></ROWDATA></DATAPACKET>");
    ASSERT_EQ(r.Fields.size(), 2u);
    // Fields are numbered in the order their attributes first appear, A and then B. The size of B
    // comes from its text, the two characters of "yy".
    EXPECT_EQ(r.Fields[1].Size, 2);
    // B first appears in the second row, so the row read before it has to be filled up with a
    // null.
    EXPECT_TRUE(r.Rows[0][1].IsNull());
    EXPECT_EQ(r.Rows[1][0].AsString(), "z");
}

TEST(DataPacket, BadInputGivesAClearError) {
    const char* i4 = "<FIELD attrname=\"A\" fieldtype=\"i4\"/>";
    // Three cases cut this packet at different places. Before </ROWDATA> every tag is whole but
    // some elements are open, five bytes from the end the cut falls inside the last closing tag,
    // and three bytes into the attribute the closing quote is gone.
    const QByteArray good = Packet(i4, "<ROW A=\"1\"/>");
    struct Case {
        const char* Name;
        // Several values are well formed but out of range: 40000 exceeds the 32767 of a two-byte
        // integer, 20230230 is a 30 February, and hour 25 does not exist. A DOCTYPE is refused as
        // a whole, so entities declared in one are not expanded.
        QByteArray Xml;
        // Only a fragment of the message, chosen to tell one failure from another. The prefix the
        // messages share is checked separately in the loop.
        const char* Message;
    } cases[] = {
        {"empty", "", "falta el elemento DATAPACKET"},
        {"not xml", "hola", "falta el elemento DATAPACKET"},
        {"other root", "<HTML></HTML>", "falta el elemento DATAPACKET"},
        {"truncated", good.left(good.indexOf("</ROWDATA>")), "el documento termina antes de cerrar ROWDATA"},
        {"truncated mid-tag", good.left(good.size() - 5), "etiqueta incompleta"},
        {"truncated in tag", good.left(good.indexOf("A=\"1\"") + 3), "valor de atributo sin terminar"},
        {"no metadata nor rows", "<DATAPACKET Version=\"2.0\"/>", "no tiene METADATA ni ROWDATA"},
        {"doctype entity", "<!DOCTYPE d [<!ENTITY e \"xxxxxxxx\">]><DATAPACKET Version=\"2.0\"></DATAPACKET>",
         "no se admiten declaraciones"},
        {"unknown entity", Packet(i4, "<ROW A=\"&e;\"/>"), "entidad desconocida \"&e;\""},
        {"unterminated entity", Packet(i4, "<ROW A=\"&amp\"/>"), "sin terminar"},
        {"huge reference", Packet(i4, "<ROW A=\"&#99999999999;\"/>"), "referencia de carácter no válida"},
        {"null reference", Packet(i4, "<ROW A=\"&#0;\"/>"), "referencia de carácter no válida"},
        {"not an integer", Packet(i4, "<ROW A=\"12x\"/>"), "el valor \"12x\" del campo A no es un entero válido"},
        {"integer out of range", Packet("<FIELD attrname=\"A\" fieldtype=\"i2\"/>", "<ROW A=\"40000\"/>"),
         "no es un entero válido"},
        {"bad date", Packet("<FIELD attrname=\"A\" fieldtype=\"date\"/>", "<ROW A=\"20230230\"/>"),
         "no es una fecha válida"},
        {"bad time", Packet("<FIELD attrname=\"A\" fieldtype=\"time\"/>", "<ROW A=\"25:00:00000\"/>"),
         "no es una hora válida"},
        {"bad float", Packet("<FIELD attrname=\"A\" fieldtype=\"r8\"/>", "<ROW A=\"1,5\"/>"), "no es un número válido"},
        {"bad boolean", Packet("<FIELD attrname=\"A\" fieldtype=\"boolean\"/>", "<ROW A=\"quizá\"/>"),
         "no es un valor lógico"},
        {"bad base64", Packet("<FIELD attrname=\"A\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>", "<ROW A=\"@@@\"/>"),
         "no es Base64 válido"},
        {"unknown field type", Packet("<FIELD attrname=\"A\" fieldtype=\"r16\"/>", ""), "tipo de campo desconocido"},
        {"field without name", Packet("<FIELD fieldtype=\"i4\"/>", ""), "no tiene attrname"},
        {"field without type", Packet("<FIELD attrname=\"A\"/>", ""), "no tiene fieldtype"},
        {"repeated field",
         Packet("<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"a\" fieldtype=\"i4\"/>", ""),
         "campo repetido"},
        {"repeated fieldname",
         Packet("<FIELD fieldname=\"Nombre\" attrname=\"N1\" fieldtype=\"i4\"/>"
                "<FIELD fieldname=\"NOMBRE\" attrname=\"N2\" fieldtype=\"i4\"/>",
                ""),
         "campo repetido NOMBRE"},
        {"fieldname equal to an attrname",
         Packet("<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD fieldname=\"a\" attrname=\"B\" fieldtype=\"i4\"/>", ""),
         "campo repetido a"},
        {"unknown blob subtype", Packet("<FIELD attrname=\"A\" fieldtype=\"bin.hex\" SUBTYPE=\"Sonido\"/>", ""),
         "subtipo desconocido \"Sonido\" del tipo bin.hex en el campo A"},
        {"unknown subtype", Packet("<FIELD attrname=\"A\" fieldtype=\"i4\" SUBTYPE=\"Contador\"/>", ""),
         "subtipo desconocido \"Contador\""},
        {"bad width", Packet("<FIELD attrname=\"A\" fieldtype=\"string\" WIDTH=\"99999999999\"/>", ""), "WIDTH"},
        {"bad change log", Packet(i4, "<ROW A=\"1\"/>", "<PARAMS CHANGE_LOG=\"1 0\"/>"), "ternas"},
        {"change log past the rows", Packet(i4, "<ROW A=\"1\"/>", "<PARAMS CHANGE_LOG=\"5 0 4\"/>"),
         "CHANGE_LOG se refiere a la fila 5"},
        {"bad row state", Packet(i4, "<ROW RowState=\"x\" A=\"1\"/>"), "RowState"},
        {"mismatched close", Packet(i4, "<ROW A=\"1\"></FIELDS>"), "cierre inesperado"},
        {"unquoted value", Packet(i4, "<ROW A=1/>"), "entre comillas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            db::ReadDataPacket(c.Xml);
            // ADD_FAILURE does not leave the function, so the remaining cases still run. An
            // exception of another type is not caught here and ends the test as a failure.
            ADD_FAILURE() << "no error";
        } catch (const rtl::EDatabaseError& e) {
            EXPECT_TRUE(e.Message().startsWith("Paquete de datos XML no válido: ")) << e.what();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Message))) << e.what();
        }
    }
}

TEST(DataPacket, HostileButWellFormedInputLoads) {
    // A very large attribute, deep nesting is refused, many nested levels are bounded.
    const QByteArray big(8 << 20, 'x');
    // The memo is 8 << 20 bytes, or 8388608 characters. The temporary array behind constData lives
    // until the end of this statement, which is long enough because Packet copies the text.
    DataPacket p = db::ReadDataPacket(Packet("<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>",
                                             ("<ROW M=\"" + big + "\"/>").constData()));
    EXPECT_EQ(p.Rows[0][0].AsString().size(), big.size());

    QByteArray fields = "<FIELD attrname=\"A\" fieldtype=\"i4\"/>";
    // The packet is built from the inside out: each pass wraps the previous fields in one more
    // nested field, ending 40 levels deep. The reader has to answer with its ordinary database
    // error.
    for (int i = 0; i < 40; ++i)
        fields = "<FIELD attrname=\"N\" fieldtype=\"nested\"><FIELDS>" + fields + "</FIELDS></FIELD>";
    EXPECT_THROW(db::ReadDataPacket(Packet(fields.constData(), "")), rtl::EDatabaseError);
}

TEST(DataPacket, FilesReportWhatFailed) {
    try {
        // A path that cannot be opened raises EInOutError, while bad content raises
        // EDatabaseError, so a caller can tell the two apart. The message has to name the file.
        db::LoadDataPacketFromFile(QStringLiteral(VARNEK_BINARY_DIR "/no/such/packet.xml"));
        FAIL();
    } catch (const rtl::EInOutError& e) {
        EXPECT_TRUE(e.Message().contains("packet.xml")) << e.what();
    }
    const QString path = QStringLiteral(VARNEK_BINARY_DIR "/datapacket_test_file.xml");
    DataPacket p;
    p.Fields.push_back(Field("A", TFieldType::ftString, 5));
    p.AppendRow()[0] = QStringLiteral("sí");
    // In the single-byte form the í takes one byte and no encoding is declared. Loading therefore
    // has to fall back to the code page to give back the same text.
    db::SaveDataPacketToFile(p, path, false);
    EXPECT_EQ(ReadAll(path), db::WriteDataPacket(p, false));
    EXPECT_EQ(db::LoadDataPacketFromFile(path).Rows[0][0].AsString(), "sí");
    // The checks above are expectations, which do not return early, so the file is removed even
    // when one of them fails.
    QFile::remove(path);
}

TEST(DataPacket, EveryBlobSubtypeIsKnownAndWrittenBack) {
    using T = TFieldType;
    // Binary kinds hold bytes; the formatted and the large memo hold text, in Base64 as well.
    struct Case {
        const char* SubType;
        T Type;
        // For text kinds the Base64 wraps code page 1252 bytes, not UTF-8: the HMemo sample
        // decodes to 61 E9 2C 80, the last byte being the euro sign.
        const char* Base64;
        // Binary values are strings with one character per byte, 0 to 255. Samples containing a
        // zero byte pass their length explicitly, because fromLatin1 would otherwise stop at it.
        Variant Value;
    } cases[] = {
        {"Binary", T::ftBlob, "AAH/", Variant::FromString(QString::fromLatin1("\0\x01\xff", 3), rtl::varString)},
        {"Graphics", T::ftGraphic, "R0lG", Variant::FromString(QStringLiteral("GIF"), rtl::varString)},
        {"Ole", T::ftParadoxOle, "AAE=", Variant::FromString(QString::fromLatin1("\0\x01", 2), rtl::varString)},
        {"dBASEOle", T::ftDBaseOle, "AgM=", Variant::FromString(QString::fromLatin1("\x02\x03", 2), rtl::varString)},
        {"TypedBinary", T::ftTypedBinary, "YWJj", Variant::FromString(QStringLiteral("abc"), rtl::varString)},
        {"HBinary", T::ftOraBlob, "/w==", Variant::FromString(QString::fromLatin1("\xff"), rtl::varString)},
        {"Formatted", T::ftFmtMemo, "e1xydGYxIGFc6X0=", QStringLiteral("{\\rtf1 a\\\u00e9}")},
        {"HMemo", T::ftOraClob, "YeksgA==", QStringLiteral("a\u00e9,\u20ac")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SubType);
        const QByteArray field = QByteArray("<FIELD attrname=\"B\" fieldtype=\"bin.hex\" SUBTYPE=\"") + c.SubType + "\"/>";
        const QByteArray xml = Packet(field.constData(), (QByteArray("<ROW B=\"") + c.Base64 + "\"/>").constData());
        const DataPacket p = db::ReadDataPacket(xml);
        EXPECT_EQ(p.Fields[0].DataType, c.Type);
        EXPECT_EQ(p.Rows[0][0], c.Value) << p.Rows[0][0].AsString().toStdString();
        // The packet has no encoding declaration, so it is written back in the single-byte form.
        // Equal bytes show that the subtype name kept its exact spelling.
        EXPECT_EQ(db::WriteDataPacket(p, false), xml);
    }
}

TEST(DataPacket, TimesWithoutMillisecondsReadAsWritten) {
    // Wraps one text in a packet with a single field of the given type and returns the value by
    // copy, so nothing refers to the temporary packet afterwards.
    const auto time = [](const char* Type, const char* Text) {
        const QByteArray f = QByteArray("<FIELD attrname=\"T\" fieldtype=\"") + Type + "\"/>";
        return db::ReadDataPacket(Packet(f.constData(), (QByteArray("<ROW T=\"") + Text + "\"/>").constData()))
            .Rows[0][0]
            .AsDateTime()
            .Value;
    };
    const double day = rtl::EncodeDate(1995, 2, 2).Value;
    EXPECT_EQ(time("time", "10:00:30"), rtl::EncodeTime(10, 0, 30, 0).Value);
    EXPECT_EQ(time("time", "10:00:30000"), rtl::EncodeTime(10, 0, 30, 0).Value);
    // Five digits are two of seconds and three of milliseconds, so 30045 is 30 s and 45 ms. With a
    // point the digits are a decimal fraction, so 30.5 is 30 s and 500 ms, not 5.
    EXPECT_EQ(time("time", "10:00:30045"), rtl::EncodeTime(10, 0, 30, 45).Value);
    EXPECT_EQ(time("time", "10:00:30.5"), rtl::EncodeTime(10, 0, 30, 500).Value);
    EXPECT_EQ(time("dateTime", "19950202T01:05:03"),
              rtl::ComposeDateTime(rtl::TDateTime{day}, rtl::EncodeTime(1, 5, 3, 0)).Value);
    EXPECT_EQ(time("SQLdateTime", "19950202T01:05:03120"),
              rtl::ComposeDateTime(rtl::TDateTime{day}, rtl::EncodeTime(1, 5, 3, 120)).Value);
    // Second 61 is an error and is not carried over into the next minute.
    EXPECT_THROW(time("time", "10:00:61"), rtl::EDatabaseError);
}

TEST(DataPacket, UndeclaredEncodingIsTheCodePage) {
    const char* s = "<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"9\"/>";
    // Bytes that happen to form UTF-8 are still code page characters without a declaration.
    EXPECT_EQ(db::ReadDataPacket(Packet(s, "<ROW S=\"\xc3\xa9\"/>")).Rows[0][0].AsString(), QStringLiteral("\u00c3\u00a9"));
    // The same two bytes, C3 A9, now sit under a UTF-8 declaration and give one character, é,
    // instead of two.
    const QByteArray utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">"
                            "<METADATA><FIELDS><FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"9\"/></FIELDS><PARAMS/>"
                            "</METADATA><ROWDATA><ROW S=\"\xc3\xa9\"/></ROWDATA></DATAPACKET>";
    EXPECT_EQ(db::ReadDataPacket(utf8).Rows[0][0].AsString(), QStringLiteral("\u00e9"));

    // What the single-byte writer saves reads back to the same text.
    for (const QString& text : {QStringLiteral("\u00c3\u00a9"), QStringLiteral("\u00e9"), QStringLiteral("\u00e2\u20ac\u2122 \u03a9")}) {
        DataPacket p;
        p.Fields.push_back(Field("S", TFieldType::ftString, 9));
        p.AppendRow()[0] = text;
        // The first text is saved as the bytes C3 A9 and the third begins with E2 80 99, both of
        // which are also valid UTF-8. A reader guessing from the bytes would return é and an
        // apostrophe. The omega lies outside the code page and travels as a reference.
        EXPECT_EQ(db::ReadDataPacket(db::WriteDataPacket(p, false)).Rows[0][0].AsString(), text);
    }
}

// Rows read straight into a record store hold what the variant rows gave: texts without
// entities from their bytes, the rest as before, in packets of each kind.
TEST(DataPacket, RowsIntoTheStoreHoldWhatTheVariantRowsHold) {
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">"
                            "<METADATA><FIELDS><FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"40\"/>"
                            "<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
                            "<FIELD attrname=\"N\" fieldtype=\"i4\"/><FIELD attrname=\"W\" fieldtype=\"string.uni\" WIDTH=\"20\"/>"
                            "</FIELDS><PARAMS NOTA=\"año\"/></METADATA><ROWDATA>";  // never all ASCII
    const QByteArray tail = "</ROWDATA></DATAPACKET>";
    // Some literals are split after a hex escape because the letter that follows is itself a hex
    // digit: \xBF followed directly by the b of bom would be read as one longer number.
    const QByteArray rows[] = {
        "<ROW S=\"corto\" M=\"un texto algo más largo\" N=\"7\" W=\"ñandú\"/>",
        "<ROW S=\"\" N=\"-1\"/><ROW/>",
        "<ROW S=\"a&lt;b&amp;c\" M=\"x&#010;y\" W=\"&#241;\"/>",
        "<ROW S=\"\xEF\xBB\xBF" "bom\" M=\"x\xEF\xBB\xBF\" N=\"1\"/>",  // byte-order marks
        "<ROW S=\"a\xFF" "b\"/>",  // bytes that are not UTF-8 in a UTF-8 packet: refused alike
        "<ROW S=\"primero\" S=\"segundo\" N=\"1\" N=\"2\"/>",                 // a field twice: refused alike
        "<ROW S=\"a&amp;b\" S=\"llano\"/><ROW S=\"llano\" S=\"a&amp;b\"/>",
        "<ROW OTRO=\"x\" RowState=\"4\" S=\"ab\"><HIJO/></ROW>",
        "<ROW S=\"😀 y más de cuatro\" M=\"😀\"/>",
    };
    const QByteArray cp1252 = "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                              "<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"9\"/></FIELDS><PARAMS/></METADATA>"
                              "<ROWDATA><ROW S=\"\xc3\xa9\"/></ROWDATA></DATAPACKET>";
    std::vector<QByteArray> packets;
    for (const QByteArray& r : rows) packets.push_back(head + r + tail);
    packets.push_back(cp1252);
    // The copy is needed because replace changes the array in place. Without the ñ in NOTA the
    // whole packet is ASCII, a further kind of input for the direct path.
    packets.push_back(QByteArray(head).replace("año", "ano") + "<ROW S=\"ascii\" W=\"a&amp;b\"/>" + tail);
    packets.push_back(head + "<ROW N=\"x\"/>" + tail);  // a bad number fails alike
    for (const QByteArray& packet : packets) {
        // Each packet is read twice, once through variant rows appended by hand and once straight
        // into a store. The first result is the yardstick for the second.
        db::TRecordStore viaVariants, direct;
        std::string failedVia, failedDirect;
        int doneRows = 0;
        bool streamed = false;
        try {
            bool first = true;
            db::ReadDataPacket(packet, [&](std::vector<rtl::Variant>& row) {
                // The number of columns is known only when the first row arrives, so the store is
                // set up there. After that, each row takes one Append per column, nulls included,
                // and then EndRow.
                if (first) viaVariants.Reset(int(row.size()));
                first = false;
                for (int i = 0; i < int(row.size()); ++i) viaVariants.Append(i, row[size_t(i)]);
                viaVariants.EndRow();
            });
        } catch (const rtl::Exception& e) {
            // The message is kept and not reported, because some packets are meant to fail. An
            // empty string stands for success.
            failedVia = e.Message().toStdString();
        }
        try {
            db::ReadDataPacket(packet, direct, streamed, [&] { ++doneRows; });
        } catch (const rtl::Exception& e) {
            failedDirect = e.Message().toStdString();
        }
        // Equal strings mean that both paths succeeded or both failed with the same message. After
        // a failure the stores may hold part of the rows, so their contents are not compared.
        EXPECT_EQ(failedDirect, failedVia) << packet.constData();
        if (!failedVia.empty()) continue;
        // These packets have METADATA, no change log and no nested fields, so their rows must go
        // directly to the store.
        EXPECT_TRUE(streamed);
        ASSERT_EQ(direct.RowCount(), viaVariants.RowCount()) << packet.constData();
        // The callback has to run once for each row stored.
        EXPECT_EQ(doneRows, direct.RowCount());
        ASSERT_EQ(direct.ColumnCount(), viaVariants.ColumnCount());
        for (int r = 0; r < direct.RowCount(); ++r)
            for (int c = 0; c < direct.ColumnCount(); ++c) {
                // The kind is compared apart from the text because the helper below shows a null
                // and an empty string alike. For the row with S="" and the bare ROW after it, this
                // check is the one that keeps the two apart.
                EXPECT_EQ(direct.Kind(r, c), viaVariants.Kind(r, c)) << packet.constData() << " " << r << "," << c;
                auto shown = [](const rtl::Variant& v) { return v.IsEmptyOrNull() ? QString() : v.AsString(); };
                EXPECT_EQ(shown(direct.Value(r, c)), shown(viaVariants.Value(r, c)))
                    << packet.constData() << " " << r << "," << c;
            }
    }
}
