// The data packet kept exact: decimals digit for digit, floats bit for bit, every field
// attribute read written back, nested change logs applied, malformed packets refused.
#include "db/clientdataset.h"
#include "db/datapacket.h"
#include "db/field.h"

#include "rtl/exceptions.h"
#include "rtl/settings.h"

#include <QFile>
#include <bit>
#include <cfloat>
#include <gtest/gtest.h>

using db::DataPacket;
using db::DataPacketField;
using db::TFieldType;
using rtl::Variant;

namespace {

// A sample that can't be opened records a failure and yields empty bytes, so the caller's own
// comparison fails as well.
QByteArray Sample(const char* Name) {
    QFile f(QStringLiteral(VARNEK_SOURCE_DIR "/tests/platform/db/datapacket_samples/") + QLatin1String(Name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Name;
    return f.readAll();
}

// The tests compare written packets with this text byte for byte, so the two blanks before
// DATAPACKET and the order of the attributes are part of what is checked.
const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">";

// The pieces are inserted as raw XML, without escaping, so a test can build broken packets as
// easily as good ones. Params stands after FIELDS inside METADATA, and its default is the empty
// element that the writer produces for a packet without parameters.
QByteArray Packet(const QByteArray& Fields, const QByteArray& Rows, const QByteArray& Params = "<PARAMS/>") {
    return kHead + ("<METADATA><FIELDS>" + Fields + "</FIELDS>" + Params + "</METADATA><ROWDATA>" + Rows +
                    "</ROWDATA></DATAPACKET>");
}

// The message a packet is refused with; empty when it loads.
std::string Refusal(const QByteArray& Xml) {
    // Only EDatabaseError counts as a refusal. Another exception type leaves this function and
    // fails the test, so a crash-like error can't pass for a proper message.
    try {
        db::ReadDataPacket(Xml);
        return {};
    } catch (const rtl::EDatabaseError& e) {
        return e.Message().toStdString();
    }
}

// The decimal mark of the workstation, set for one test.
struct TMark {
    // Saved takes the old mark before the constructor body replaces it. The setting is global to
    // the process, so the destructor puts it back even when an ASSERT leaves the test early.
    QChar Saved = rtl::FormatSettings().DecimalSeparator;
    explicit TMark(QChar M) { rtl::FormatSettings().DecimalSeparator = M; }
    ~TMark() { rtl::FormatSettings().DecimalSeparator = Saved; }
};

}  // namespace

// The values have more digits than a double can hold, about 17 at best: the third F has 32. One
// trip through floating point on the way from packet to variant, record store, field or saved text
// would change them.
TEST(DataPacketExact, DecimalsKeepTheirDigitsThroughReadEditSaveAndTheStore) {
    const QByteArray fields = "<FIELD attrname=\"F\" fieldtype=\"fixedFMT\" DECIMALS=\"10\" WIDTH=\"19\"/>"
                              "<FIELD attrname=\"B\" fieldtype=\"fixed\" DECIMALS=\"4\" WIDTH=\"24\"/>";
    struct Case {
        const char* Fmt;
        const char* Bcd;
    } cases[] = {
        {"123456789.1234567891", "12345678901234567890.1234"},
        {"-0.0000000001", "64635.0000"},
        {"9999999999999999999999.9999999999", "-1.5000"},
    };
    // With a comma as the workstation's mark, field texts must show the comma while the packet
    // keeps its point. A mix-up of the two would go unnoticed if both were points.
    TMark mark(u',');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fmt);
        const QByteArray xml = Packet(fields, QByteArray("<ROW F=\"") + c.Fmt + "\" B=\"" + c.Bcd + "\"/>");
        const DataPacket p = db::ReadDataPacket(xml);
        // The decimal is held as digits, and RawString gives them as they stood in the packet,
        // trailing zeros included: "64635.0000" is not shortened to "64635".
        EXPECT_EQ(p.Rows[0][0].VarType(), rtl::varDecimal);
        EXPECT_EQ(p.Rows[0][0].RawString(), QString::fromLatin1(c.Fmt));
        EXPECT_EQ(db::WriteDataPacket(p), xml);

        // Through a client dataset (its record store), its fields and a save.
        db::TClientDataSet ds;
        ds.SetXMLData(xml);
        db::TField* f = ds.FieldByName("F");
        // The same digits as in the packet, with the point exchanged for the workstation's mark.
        EXPECT_EQ(f->AsString(), QString::fromLatin1(c.Fmt).replace('.', ','));
        EXPECT_DOUBLE_EQ(f->AsFloat(), QByteArray(c.Fmt).toDouble());
        EXPECT_EQ(ds.XMLData(), xml);
    }

    // Edits keep the digits given: a text exactly, a float by its shortest digits.
    db::TClientDataSet ds;
    ds.SetXMLData(Packet(fields, "<ROW F=\"1.0000000000\" B=\"2.0000\"/>"));
    ds.Edit();
    // The text uses the comma because SetAsString reads the workstation's mark. Its 20 digits
    // before the mark exceed a 64-bit integer as well as a double.
    ds.FieldByName("B")->SetAsString(QStringLiteral("-98765432109876543210,5678"));
    // The double nearest to 0.1 is slightly above it, at 0.1000000000000000055. Taking the
    // shortest digits that identify it gives 0.1, which DECIMALS="10" then pads to 0.1000000000 in
    // the saved packet.
    ds.FieldByName("F")->SetAsFloat(0.1);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("B")->AsString(), QStringLiteral("-98765432109876543210,5678"));
    EXPECT_TRUE(ds.XMLData().contains("<ROW F=\"0.1000000000\" B=\"-98765432109876543210.5678\"/>"))
        << ds.XMLData().toStdString();
}

TEST(DataPacketExact, DecimalTextForms) {
    // Forms other writers use read to the same digits; what is no number is refused.
    struct Case {
        const char* In;
        const char* Digits;
    } cases[] = {
        {"+007.50", "7.50"}, {" 1.5E3 ", "1500"}, {"1.25e-3", "0.00125"},
        {"-0.00", "0.00"},   {".5", "0.5"},       {"12", "12"},
    };
    // The field declares no DECIMALS, so the digits come back without padding. A plus sign and
    // leading zeros go, trailing zeros stay: "+007.50" gives "7.50". An exponent moves the point,
    // so "1.25e-3" gives "0.00125", and a negative zero loses its sign.
    for (const auto& c : cases) {
        const DataPacket p = db::ReadDataPacket(
            Packet("<FIELD attrname=\"B\" fieldtype=\"fixed\"/>", QByteArray("<ROW B=\"") + c.In + "\"/>"));
        EXPECT_EQ(p.Rows[0][0].RawString().toStdString(), c.Digits) << c.In;
    }
    // "1,5" is refused because a packet's mark is the point, whatever the workstation uses.
    // "1e999" has the shape of a number, but written out it would be a 1 followed by 999 zeros,
    // and it is refused for its size.
    for (const char* bad : {"1,5", "1e", "--1", "1.2.3", "0x10", "1e999"})
        EXPECT_NE(
            Refusal(Packet("<FIELD attrname=\"B\" fieldtype=\"fixed\"/>", QByteArray("<ROW B=\"") + bad + "\"/>")), "")
            << bad;
}

TEST(DataPacketExact, FloatsReadBackBitForBit) {
    // The original's 16 digits where they read back as the same value, else 17.
    struct Case {
        double V;
        const char* Text;
    } doubles[] = {
        {0.30000000000000004, "0.30000000000000004"},
        {DBL_MAX, "1.7976931348623157E308"},
        {-DBL_MAX, "-1.7976931348623157E308"},
        {DBL_MIN, "2.2250738585072014E-308"},
        {4.9406564584124654e-324, "4.940656458412465E-324"},
        {9793.55, "9793.549999999999"},
        {1e20, "1E20"},
        {123456789012345678.0, "1.2345678901234568E17"},
        {2777815, "2777815"},
        {0.1 + 0.7, "0.7999999999999999"},
    };
    // The expected texts show the choice of length. 9793.55 is written as 9793.549999999999, whose
    // 16 digits already read back to the same double. 0.30000000000000004 needs its 17th digit,
    // since 16 would give 0.3, a different value. The limits of the type, down to the smallest
    // subnormal, are included because rounding errors show there first. Exponents are written with
    // a capital E and no plus sign.
    for (const auto& c : doubles) {
        DataPacket p;
        DataPacketField f;
        f.Name = "D";
        f.DataType = TFieldType::ftFloat;
        p.Fields = {f};
        p.AppendRow()[0] = c.V;
        const QByteArray x = db::WriteDataPacket(p);
        EXPECT_TRUE(x.contains(QByteArray("<ROW D=\"") + c.Text + "\"/>")) << x.toStdString();
        const double back = db::ReadDataPacket(x).Rows[0][0].RawDouble();
        // Comparing bit patterns demands the identical double, where EXPECT_DOUBLE_EQ would accept
        // a neighbour a few units away.
        EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(c.V)) << c.Text;
    }
    // 16777217 is 2^24 + 1, which a float can't hold, so the literal is already 16777216 before it
    // is written. 1e-45f is the smallest subnormal float.
    for (float v : {FLT_MAX, FLT_MIN, 0.1f, 16777217.0f, 1.0f / 3.0f, 3.4028235e38f, 1e-45f}) {
        DataPacket p;
        DataPacketField f;
        f.Name = "S";
        f.DataType = TFieldType::ftSingle;
        p.Fields = {f};
        p.AppendRow()[0] = v;
        // RawDouble returns the value widened to double. Widening a float is exact, so narrowing
        // it again recovers the same float if the text kept enough digits.
        const float back = float(db::ReadDataPacket(db::WriteDataPacket(p)).Rows[0][0].RawDouble());
        EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(v)) << v;
    }
    // Every double of the real samples is written as the original wrote it.
    for (const char* name : {"country.xml", "customer.xml", "orders.xml"}) {
        const QByteArray bytes = Sample(name);
        EXPECT_EQ(db::WriteDataPacket(db::ReadDataPacket(bytes), false), bytes) << name;
    }
}

TEST(DataPacketExact, FieldAttributesReadAreWrittenBack) {
    // The subtype takes part in choosing the type: r8 with "money" becomes ftCurrency and
    // SQLdateTime with "Formatted" becomes ftTimeStamp, so losing it would change the field. The
    // quotes in DEFAULT_EXPR must come back as &apos; again, and the MINVALUE inside D checks that
    // the attributes of nested fields are kept too.
    const QByteArray fields =
        "<FIELD attrname=\"N\" fieldtype=\"i4\" required=\"true\" MINVALUE=\"1\" MAXVALUE=\"99\"/>"
        "<FIELD attrname=\"T\" fieldtype=\"SQLdateTime\" SUBTYPE=\"Formatted\"/>"
        "<FIELD attrname=\"M\" fieldtype=\"r8\" SUBTYPE=\"money\" DEFAULT_EXPR=\"&apos;0&apos;\"/>"
        "<FIELD attrname=\"D\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"X\" fieldtype=\"r4\" "
        "MINVALUE=\"-1.5\"/></FIELDS><PARAMS/></FIELD>";
    // The empty detail is spelled <D></D>, not <D/>, because the writer's output is compared with
    // this text byte for byte.
    const QByteArray xml = Packet(fields, "<ROW N=\"5\" T=\"20240229T10:00:00000\" M=\"1.5\"><D></D></ROW>");
    const DataPacket p = db::ReadDataPacket(xml);
    EXPECT_EQ(p.Fields[1].DataType, TFieldType::ftTimeStamp);
    EXPECT_EQ(p.Fields[2].DataType, TFieldType::ftCurrency);
    EXPECT_EQ(db::WriteDataPacket(p), xml);

    // The client dataset keeps them through a load and a save.
    db::TClientDataSet ds;
    ds.SetXMLData(xml);
    EXPECT_EQ(ds.XMLData(), xml);
}

// The log is read in threes: row, earlier row, state. "3 2 8" says row 3 replaces row 2, "4 0 2"
// that row 4 is deleted and "5 0 4" that row 5 is inserted, with 0 for no earlier row. Rows count
// from 1 to 5 here, so the logs at the end fail for a row 6, an earlier row 9 and a row 0.
TEST(DataPacketExact, NestedChangeLogsAreApplied) {
    // Detail rows count over every detail row of the field in document order: rows 1-3 under
    // master 1, rows 4-5 under master 2. Row 3 is row 2 modified, row 4 is deleted, row 5
    // inserted.
    const QByteArray fields =
        "<FIELD attrname=\"Id\" fieldtype=\"i4\"/><FIELD attrname=\"L\" fieldtype=\"nested\"><FIELDS>"
        "<FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"10\"/></FIELDS>";
    // RowState repeats the log's view of the detail rows: 1 for the replaced original, 8 for its
    // new version, 2 for deleted and 4 for inserted. The 64 on the first master row must survive
    // the raw write and disappear from the snapshot.
    const QByteArray rows =
        "<ROW RowState=\"64\" Id=\"1\"><L><ROWL T=\"a\"/><ROWL RowState=\"1\" T=\"b\"/><ROWL RowState=\"8\" T=\"b2\"/>"
        "</L></ROW><ROW Id=\"2\"><L><ROWL RowState=\"2\" T=\"c\"/><ROWL RowState=\"4\" T=\"d\"/></L></ROW>";
    // The fields text above stops inside the nested FIELD, so that this test can add a different
    // log before closing it.
    const QByteArray xml = Packet(fields + "<PARAMS CHANGE_LOG=\"3 2 8 4 0 2 5 0 4\"/></FIELD>", rows);
    const DataPacket p = db::ReadDataPacket(xml);
    ASSERT_EQ(p.Fields[1].ChangeLog.size(), 3u);
    EXPECT_EQ(db::WriteDataPacket(p), xml);  // the raw packet is written whole

    // Details is indexed by master row, then by field. Master 1 keeps "a" and "b2", since "b" was
    // replaced, and master 2 keeps just "d", since "c" was deleted.
    const DataPacket s = p.Snapshot();
    ASSERT_EQ(s.Rows.size(), 2u);
    ASSERT_EQ(s.Details[0][1].Rows.size(), 2u);
    EXPECT_EQ(s.Details[0][1].Rows[1][0].AsString(), "b2");
    ASSERT_EQ(s.Details[1][1].Rows.size(), 1u);
    EXPECT_EQ(s.Details[1][1].Rows[0][0].AsString(), "d");
    const QByteArray snap = db::WriteDataPacket(s);
    EXPECT_FALSE(snap.contains("CHANGE_LOG")) << snap.toStdString();
    EXPECT_FALSE(snap.contains("RowState")) << snap.toStdString();

    // A client dataset shows the current detail rows and saves them as a plain snapshot.
    db::TClientDataSet ds;
    // The dataset must arrive at the same bytes as the explicit snapshot, which ties its own way
    // of applying the log to that of Snapshot.
    ds.SetXMLData(xml);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.XMLData(), snap);

    // Bad row numbers in a nested log are refused, naming the field.
    for (const char* log : {"6 0 4", "1 9 8", "0 0 4"})
        EXPECT_NE(Refusal(Packet(fields + "<PARAMS CHANGE_LOG=\"" + log + "\"/></FIELD>", rows))
                      .find("CHANGE_LOG del campo L se refiere a la fila"),
                  std::string::npos)
            << log;
}

TEST(DataPacketExact, FlatDetailsLoadAsTheyDoThroughTheirRows) {
    // Details without nested fields or a log of their own are written into their field's
    // value as they are read; the dataset holds what the rows read as variants would give.
    const QByteArray fields =
        "<FIELD attrname=\"Id\" fieldtype=\"i4\"/><FIELD attrname=\"L\" fieldtype=\"nested\"><FIELDS>"
        "<FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"10\"/><FIELD attrname=\"N\" fieldtype=\"fixed\" "
        "DECIMALS=\"2\"/></FIELDS><PARAMS DATASET_DELTA=\"1\" LCID=\"3082\"/></FIELD>"
        "<FIELD attrname=\"V\" fieldtype=\"string\" WIDTH=\"5\"/>";
    // The rows collect the awkward shapes: escaped characters in master and detail values, a
    // two-byte UTF-8 letter, detail fields left out, two L elements in one master row, a master
    // with no L, an empty L in both spellings, and an unknown element OTRO that must be passed
    // over.
    const QByteArray rows =
        "<ROW Id=\"1\" V=\"a&amp;b\"><L><ROWL RowState=\"4\" T=\"x&lt;y\" N=\"1.5\"/><ROWL T=\"\xc3\xb1\"/></L>"
        "<L><ROWL N=\"-2\"/></L></ROW><ROW Id=\"2\"/><ROW Id=\"3\"><L/></ROW><ROW Id=\"4\"><L></L><OTRO/></ROW>";
    const QByteArray xml = Packet(fields, rows);
    db::TClientDataSet ds;
    ds.SetXMLData(xml);
    EXPECT_EQ(ds.RecordCount(), 4);
    // The right-hand side reads the rows as variants and takes the snapshot, which makes it the
    // reference for the dataset's direct route. A difference in escaping, nulls or row order shows
    // up as different bytes.
    EXPECT_EQ(ds.XMLData(), db::WriteDataPacket(db::ReadDataPacket(xml).Snapshot()));
    const QByteArray saved = ds.XMLData();
    const DataPacket d = db::ReadDataPacket(saved).Details[0][1];
    // The two L elements of the first master are joined in document order: two rows from the first
    // and one from the second.
    ASSERT_EQ(d.Rows.size(), 3u);
    EXPECT_EQ(d.Rows[0][0].AsString(), "x<y");
    EXPECT_EQ(d.Rows[1][0].AsString(), QStringLiteral("\u00f1"));
    // The packet said "-2"; DECIMALS="2" fills it up to two decimals.
    EXPECT_EQ(d.Rows[2][1].RawString(), "-2.00");
    EXPECT_FALSE(saved.contains("DATASET_DELTA")) << saved.toStdString();
}

TEST(DataPacketExact, DetailsOfDetailsLoadAsTheyDoThroughTheirRows) {
    // Details with nested fields of their own are written into their field's value as they
    // are read too; a detail whose elements come out of field order is read the other way.
    const QByteArray sub = "<FIELD attrname=\"S\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"X\" "
                           "fieldtype=\"string\" WIDTH=\"5\"/></FIELDS><PARAMS/></FIELD>";
    // The second nested field is a copy of S renamed to R, so the declared order is T, S, R. That
    // order decides which of the cases below count as out of order.
    const QByteArray fields =
        "<FIELD attrname=\"Id\" fieldtype=\"i4\"/><FIELD attrname=\"L\" fieldtype=\"nested\"><FIELDS>"
        "<FIELD attrname=\"T\" fieldtype=\"string\" WIDTH=\"10\"/>" +
        sub + QByteArray(sub).replace("\"S\"", "\"R\"") + "</FIELDS><PARAMS LCID=\"3082\"/></FIELD>";
    // Row elements are named after their field, hence ROWL, ROWS and ROWR. The first case keeps
    // the declared order and mixes empty, missing and filled details on both levels. The second
    // puts R before S, and the third gives S twice in one detail row, so neither can be written
    // straight through in field order.
    const struct {
        const char* What;
        QByteArray Rows;
    } cases[] = {
        {"two levels", "<ROW Id=\"1\"><L><ROWL T=\"a\"><S><ROWS X=\"x&amp;\"/><ROWS/></S><R/></ROWL><ROWL T=\"b\"/>"
                       "<ROWL><R><ROWR X=\"\xc3\xb1\"/></R></ROWL></L><L><ROWL T=\"c\"/></L></ROW><ROW Id=\"2\"/>"
                       "<ROW Id=\"3\"><L/></ROW>"},
        {"out of field order",
         "<ROW Id=\"1\"><L><ROWL T=\"a\"><R><ROWR X=\"r\"/></R><S><ROWS X=\"s\"/></S></ROWL></L></ROW>"},
        {"an element twice", "<ROW Id=\"1\"><L><ROWL><S><ROWS X=\"1\"/></S><S><ROWS X=\"2\"/></S></ROWL></L></ROW>"},
    };
    for (const auto& c : cases) {
        const QByteArray xml = Packet(fields, c.Rows);
        db::TClientDataSet ds;
        ds.SetXMLData(xml);
        // Whichever route the dataset takes, its saved text must equal the one obtained through
        // the rows.
        EXPECT_EQ(ds.XMLData(), db::WriteDataPacket(db::ReadDataPacket(xml).Snapshot())) << c.What;
        // Reading the saved packet and writing it again must change nothing, so the nested values
        // are also well formed by themselves.
        EXPECT_EQ(db::WriteDataPacket(db::ReadDataPacket(ds.XMLData())), ds.XMLData()) << c.What;
    }
}

TEST(DataPacketExact, MalformedPacketsAreRefused) {
    const QByteArray i4 = "<FIELD attrname=\"A\" fieldtype=\"i4\"/>";
    const QByteArray s = "<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"9\"/>";
    const QByteArray good = Packet(i4, "<ROW A=\"1\"/>");
    // The packet in UTF-16 with its mark, still declaring UTF-8.
    const auto Utf16 = [](const QByteArray& Utf8) {
        // The mark FF FE announces the low byte first, which is how a little-endian host stores
        // the units that utf16() returns. A unit takes two bytes, hence the size times two.
        const QString text = QString::fromUtf8(Utf8);
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    // Keeps the good packet from its root element on and swaps just the declaration, so the stated
    // encoding is the one thing that differs.
    const QByteArray cp = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + good.mid(good.indexOf("<DATAPACKET"));
    // Message is a part of the expected text, not the whole. The NUL case passes its length, 13,
    // because the constructor would otherwise stop at the zero byte. The literals with \xf1 are
    // split before the "a", which the compiler would otherwise read as another hex digit of the
    // escape.
    struct Case {
        const char* Name;
        QByteArray Xml;
        const char* Message;
    } cases[] = {
        {"row attribute twice", Packet(i4, "<ROW A=\"1\" A=\"2\"/>"), "el atributo A está repetido en el elemento ROW"},
        {"in another case", Packet(i4, "<ROW A=\"1\" a=\"2\"/>"), "el atributo a está repetido"},
        {"row state twice", Packet(i4, "<ROW RowState=\"4\" RowState=\"8\"/>"), "el atributo RowState está repetido"},
        {"field attribute twice", Packet("<FIELD attrname=\"A\" fieldtype=\"i4\" fieldtype=\"r8\"/>", ""),
         "el atributo fieldtype está repetido en el elemento FIELD"},
        {"params attribute twice", Packet(i4, "", "<PARAMS LCID=\"1\" LCID=\"2\"/>"), "el atributo LCID está repetido"},
        {"root attribute twice", QByteArray(good).replace("Version=\"2.0\"", "Version=\"2.0\" Version=\"2.0\""),
         "el atributo Version está repetido"},
        {"version 3.0", QByteArray(good).replace("\"2.0\"", "\"3.0\""), "versión de paquete desconocida \"3.0\""},
        {"version banana", QByteArray(good).replace("\"2.0\"", "\"banana\""), "versión de paquete desconocida"},
        {"second root", good + "<DATAPACKET Version=\"2.0\"/>", "hay contenido después de </DATAPACKET>"},
        {"text after the root", good + "basura", "hay contenido después de </DATAPACKET>"},
        {"NUL byte", Packet(i4, QByteArray("<ROW A=\"1\0\"/>", 13)), "el paquete contiene un byte nulo"},
        {"UTF-8 mark, single-byte declaration", "\xEF\xBB\xBF" + cp,
         "la marca de orden de bytes es de UTF-8 y la declaración dice \"windows-1252\""},
        {"UTF-16 mark, UTF-8 declaration", Utf16(good),
         "la marca de orden de bytes es de UTF-16 y la declaración dice \"utf-8\""},
        {"invalid UTF-8 declared",
         Packet(s, "<ROW S=\"Espa\xf1"
                   "a\"/>"),
         "el byte 0xF1 no es UTF-8 válido"},
        {"invalid UTF-8 after a mark",
         "\xEF\xBB\xBF" + Packet(s, "<ROW S=\"\xc3\"/>").replace(" encoding=\"UTF-8\"", ""),
         "el byte 0xC3 no es UTF-8 válido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Two things are required: the common opening, which shows the refusal came from the
        // packet reader, and the case's own reason. A packet that loads gives an empty text and
        // fails both.
        const std::string got = Refusal(c.Xml);
        EXPECT_NE(got.find("Paquete de datos XML no válido: "), std::string::npos) << got;
        EXPECT_NE(got.find(c.Message), std::string::npos) << got;
    }
    // The offset named is the bad byte's own.
    const QByteArray bad = Packet(s, "<ROW S=\"Espa\xf1"
                                     "a\"/>");
    // The offset counts bytes of the packet from 0, as indexOf does, and covers the declaration
    // and metadata before the row.
    EXPECT_NE(Refusal(bad).find("(byte " + std::to_string(bad.indexOf('\xf1')) + ")"), std::string::npos)
        << Refusal(bad);

    // What real writers produce still loads: versions 1.0 and 2.0 or none, blanks, comments
    // and instructions after the root, a UTF-8 mark on a UTF-8 packet (whose text it decodes).
    const QByteArray fine[] = {
        QByteArray(good).replace("\"2.0\"", "\"1.0\""),
        QByteArray(good).replace(" Version=\"2.0\"", ""),
        good + "\r\n<!-- fin --><?pi x?>\n",
        "\xEF\xBB\xBF" + Packet(s, "<ROW S=\"a\xc3\xb1o\"/>"),
        "\xEF\xBB\xBF" + Packet(s, "<ROW S=\"a\xc3\xb1o\"/>").replace(" encoding=\"UTF-8\"", ""),
    };
    for (const QByteArray& x : fine)
        EXPECT_EQ(Refusal(x), "") << x.toStdString();
    // This packet has the UTF-8 mark and no declared encoding, so the mark alone must decide how
    // the two bytes of the ñ are decoded.
    EXPECT_EQ(db::ReadDataPacket(fine[4]).Rows[0][0].AsString(), QStringLiteral("a\u00f1o"));
    for (const char* name : {"country.xml", "customer.xml", "orders.xml", "country_utf8_changelog.xml"})
        EXPECT_EQ(Refusal(Sample(name)), "") << name;
    // A second PARAMS replaces the first one's attributes: what is written reads again.
    const DataPacket twice = db::ReadDataPacket(Packet(i4, "", "<PARAMS LCID=\"1\"/><PARAMS LCID=\"2\"/>"));
    // If the writer gave out both LCID values, the result would be refused for a repeated
    // attribute.
    EXPECT_EQ(Refusal(db::WriteDataPacket(twice)), "");
    EXPECT_EQ(twice.Params.Lcid(), 2);
}

// The three limits are tested with 10001 items, one more than the 10000 named in the messages.
TEST(DataPacketExact, HostileMetadataIsBounded) {
    const QByteArray i4 = "<FIELD attrname=\"A\" fieldtype=\"i4\"/>";
    QByteArray params;
    for (int i = 0; i < 10001; ++i)
        params += "<PARAM Name=\"P\" Value=\"1\"/>";
    EXPECT_NE(Refusal(Packet(i4, "", "<PARAMS>" + params + "</PARAMS>")).find("más de 10000 elementos PARAM"),
              std::string::npos);
    QByteArray attrs;
    // The names are all different, so the refusal must come from the count and not from the check
    // for repeated attributes.
    for (int i = 0; i < 10001; ++i)
        attrs += " X" + QByteArray::number(i) + "=\"\"";
    EXPECT_NE(Refusal(Packet(i4, "", "<PARAMS" + attrs + "/>")).find("el elemento PARAMS tiene más de 10000 atributos"),
              std::string::npos);
    QByteArray fields;
    // Distinct field names again, leaving the number of fields as the sole reason to refuse.
    for (int i = 0; i < 10001; ++i)
        fields += "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    EXPECT_NE(Refusal(Packet(fields, "")).find("más de 10000 campos"), std::string::npos);
    // Many attributes of distinct names on one element are checked quickly and load.
    QByteArray many;
    // 5000 stays under the limit, so these attributes must load. The number is large enough for a
    // check that compares each name with all the others to become noticeably slow.
    for (int i = 0; i < 5000; ++i)
        many += " X" + QByteArray::number(i) + "=\"\"";
    EXPECT_EQ(Refusal(Packet(i4, "", "<PARAMS" + many + "/>")), "");
    // x17 differs from X17 in case alone and still counts as a repetition, even among thousands of
    // names.
    EXPECT_NE(Refusal(Packet(i4, "", "<PARAMS" + many + " x17=\"\"/>")).find("está repetido en el elemento PARAMS"),
              std::string::npos);
}
