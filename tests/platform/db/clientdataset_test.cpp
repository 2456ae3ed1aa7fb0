/*
 * Exercises TClientDataSet as a whole: loading packets from files, streams and byte arrays,
 * opening through a provider, editing, and writing the rows back as XML. ErrorPacket builds its
 * input with a second data set, and TTableServer plays the application server: it returns a
 * prepared packet and keeps the request so that a test can look at it after Open. Two tests load a
 * good packet first and then a bad one, and check that the earlier content is still there after
 * the exception.
 */
#include "dbfixture.h"
#include "rtl/exceptions.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace db;
using rtl::Variant;

namespace {

// VARNEK_SOURCE_DIR has to be defined by the build as a string literal, because it is joined to
// the path by literal concatenation.
QString Sample(const char* name) {
    return QStringLiteral(VARNEK_SOURCE_DIR "/tests/platform/db/datapacket_samples/") +
           QString::fromLatin1(name);
}

// The error document's layout: seven texts.
void DeclareErrorFields(TClientDataSet& ds) {
    for (const char* n : {"F_NRO_LINEA", "F_TIPO_REG", "F_SUBTIPO_REG", "F_VERSION", "F_NIVEL"})
        ds.AddField(QString::fromLatin1(n), TFieldType::ftString, 32);
    // Wider than the 32 that ErrorPacket gives its columns, so the loads below also show that a
    // packet may declare a smaller size than the persistent field.
    ds.AddField(QStringLiteral("F_VALOR"), TFieldType::ftString, 255);
    ds.AddField(QStringLiteral("F_DETALLE"), TFieldType::ftString, 255);
}

// Produces a one-row packet in which only F_NRO_LINEA and F_DETALLE are set. With withValor false
// the F_VALOR column is left out altogether, which makes a layout that DeclareErrorFields does not
// match.
QByteArray ErrorPacket(const QString& detail, bool withValor = true) {
    TClientDataSet src;
    for (const char* n : {"F_NRO_LINEA", "F_TIPO_REG", "F_SUBTIPO_REG", "F_VERSION", "F_NIVEL",
                          "F_VALOR", "F_DETALLE"})
        if (withValor || QByteArray(n) != "F_VALOR")
            src.FieldDefs().Add(QString::fromLatin1(n), TFieldType::ftString, 32);
    src.CreateDataSet();
    src.Append();
    src.FieldByName(QStringLiteral("F_NRO_LINEA"))->SetAsString(QStringLiteral("1"));
    src.FieldByName(QStringLiteral("F_DETALLE"))->SetAsString(detail);
    src.Post();
    return src.XMLData();
}

// An application server answering from an in-memory dataset, recording each request.
class TTableServer : public IAppServer {
public:
    QString Provider, Command;
    TParams Params;
    QByteArray Answer;
    QByteArray AS_GetRecords(const QString& providerName, const QString& commandText,
                             const TParams& params) override {
        // The request is stored in members because the arguments are only references and the test
        // reads them after Open has returned.
        Provider = providerName;
        Command = commandText;
        Params = params;
        return Answer;
    }
};

} // namespace

TEST(ClientDataSet, LoadsThePlatformsOwnFiles) {
    struct Case {
        const char* file;
        int rows;
        const char* field;
        const char* firstValue;
    } cases[] = {
        {"country.xml", 18, "Name", "Argentina"},
        {"customer.xml", 55, "CustNo", "1221"},
        {"orders.xml", 205, "OrderNo", "1003"},
        {"country_utf8_changelog.xml", 18, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        TClientDataSet ds;
        ds.LoadFromFile(Sample(c.file));
        EXPECT_TRUE(ds.Active()) << c.file;
        // The change log file stores 19 rows, but one of them is the modified image of another, so
        // the data set counts 18.
        EXPECT_EQ(ds.RecordCount(), c.rows) << c.file;
        // The value is read right after loading, without moving, so the cursor must stand on the
        // first row. A null field means that only the row count is checked.
        if (c.field) {
            EXPECT_EQ(ds.FieldByName(QString::fromLatin1(c.field))->AsString(),
                      QString::fromLatin1(c.firstValue))
                << c.file;
        }
    }
}

TEST(ClientDataSet, RoundTripKeepsLayoutValuesAndNulls) {
    dbtest::FixedFormats formats;
    // The first name holds characters that XML must escape and a letter outside ASCII. The second
    // row has a null name and a tiny negative number that has to come back exactly equal.
    auto src = dbtest::People({{1, "Ñandú <&> \"x\"", 2.5}, {2, nullptr, -1e-7}});
    src->Edit();
    src->FieldByName(QStringLiteral("FECHA"))->SetAsDateTime(rtl::EncodeDate(2024, 2, 29));
    src->Post();
    // The directory and the file in it are deleted when this object goes out of scope, so it has
    // to outlive LoadFromFile.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("errores.xml"));
    src->SaveToFile(file);

    TClientDataSet ds;
    ds.LoadFromFile(file);
    ASSERT_EQ(ds.RecordCount(), 2);
    ASSERT_EQ(ds.FieldDefs().Count(), 4);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOMBRE"))->Size(), 20);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOMBRE"))->AsString(), QStringLiteral("Ñandú <&> \"x\""));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("FECHA"))->AsString(), QStringLiteral("29/02/2024"));
    ds.Next();
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("NOMBRE"))->IsNull());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("VALOR"))->AsFloat(), -1e-7);
    // Comparing the whole packets also covers metadata and cells that the checks above do not
    // name.
    EXPECT_EQ(ds.XMLData(), src->XMLData());

    QBuffer single;
    single.open(QIODevice::ReadWrite);
    src->SaveToStream(single, TDataPacketFormat::dfXML);
    // Writing leaves the buffer's position at the end; without going back the load would find
    // nothing to read.
    single.seek(0);
    TClientDataSet again;
    again.LoadFromStream(single);
    EXPECT_EQ(again.FieldByName(QStringLiteral("NOMBRE"))->AsString(), QStringLiteral("Ñandú <&> \"x\""));
}

TEST(ClientDataSet, PacketWithAnotherLayoutLeavesTheDataSetAsItWas) {
    // The name given here becomes the prefix of the error messages, as in "CdsErrores: Campo ...".
    TClientDataSet ds(nullptr, QStringLiteral("CdsErrores"));
    DeclareErrorFields(ds);
    ds.SetXMLData(ErrorPacket(QStringLiteral("primero")));
    ASSERT_EQ(ds.RecordCount(), 1);
    try {
        ds.SetXMLData(ErrorPacket(QStringLiteral("segundo"), false));
        // FAIL returns from the test, so it is reached only if the load above raised nothing.
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("CdsErrores: Campo 'F_VALOR' no encontrado"));
    }
    // Here the XML itself is cut off inside a tag, so the failure comes from parsing and not from
    // comparing the layout. A missing file, next, raises the other exception type, EInOutError.
    EXPECT_THROW(ds.SetXMLData("<DATAPACKET Version=\"2.0\"><ROWDATA><ROW"), rtl::EDatabaseError);
    EXPECT_THROW(ds.LoadFromFile(QStringLiteral("/nonexistent/x.xml")), rtl::EInOutError);
    // Checked after all three failures: the data set is still open and still shows the row of the
    // first packet.
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("F_DETALLE"))->AsString(), QStringLiteral("primero"));
    ds.SetXMLData(ErrorPacket(QStringLiteral("tercero")));  // loading replaces the content
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("F_DETALLE"))->AsString(), QStringLiteral("tercero"));
}

TEST(ClientDataSet, OpensFromTheProviderWithCommandAndParams) {
    TTableServer server;
    auto table = dbtest::People({{7, "Siete", 1}, {8, "Ocho", 2}});
    server.Answer = table->XMLData();

    TClientDataSet ds(nullptr, QStringLiteral("CdsTerceros"));
    ds.AddField(QStringLiteral("NOMBRE"), TFieldType::ftFixedChar, 20);
    // ID is declared after NOMBRE and as a float; the declaration, not the packet, settles the
    // type seen at the end of the test.
    ds.AddField(QStringLiteral("ID"), TFieldType::ftFloat).SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    ds.SetProviderName(QStringLiteral("DtsTerceros"));
    ds.SetRemoteServer(&server);
    ds.SetCommandText(QStringLiteral("SELECT * FROM T WHERE ID > :PID"));
    // Builds the parameter list from the command text, where :PID gives a parameter named PID. It
    // must run after SetCommandText and before ParamByName asks for PID.
    ds.Params().ParseSQL(ds.CommandText(), true);
    ds.Params().ParamByName(QStringLiteral("PID")).SetAsInteger(5);
    // Starting at -1 tells a handler that never ran from one that saw no rows. Reading RecordCount
    // inside the handler also shows that the rows are loaded before AfterOpen is raised.
    int opened = -1;
    ds.AfterOpen = [&](TDataSet* d) { opened = d->RecordCount(); };
    ds.Open();
    EXPECT_EQ(server.Provider, QStringLiteral("DtsTerceros"));
    EXPECT_EQ(server.Command, ds.CommandText());
    EXPECT_EQ(server.Params.ParamByName(QStringLiteral("PID")).AsInteger(), 5);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(ds.FieldCount(), 2);  // columns without a persistent field are not shown
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->Value().VarType(), rtl::varDouble);
    // The search value is an integer while the field holds doubles, so Locate has to match 8 with
    // 8.0.
    EXPECT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(8)));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOMBRE"))->AsString(), QStringLiteral("Ocho"));
}

TEST(ClientDataSet, OpenWithoutProviderOrServerSaysWhatIsMissing) {
    TClientDataSet ds(nullptr, QStringLiteral("CdsX"));
    try {
        ds.Open();
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("CdsX: Falta el proveedor de datos o el paquete de datos"));
    }
    ds.SetProviderName(QStringLiteral("DtsWebse"));
    // Now there is a provider name but no server to ask, which is an error of its own.
    EXPECT_THROW(ds.Open(), rtl::EDatabaseError);
    TTableServer server;
    // The server answers, but with text that is no packet; the error passes through Open and the
    // data set stays closed.
    server.Answer = "not a packet";
    ds.SetRemoteServer(&server);
    EXPECT_THROW(ds.Open(), rtl::EDatabaseError);
    EXPECT_FALSE(ds.Active());

    // A server that is a component and has been freed is forgotten, not called.
    struct TComponentServer : QObject, TTableServer {};
    auto* owned = new TComponentServer;
    ds.SetRemoteServer(owned);
    // The server is converted to its IAppServer base first, since that is the pointer type
    // RemoteServer returns.
    EXPECT_EQ(ds.RemoteServer(), static_cast<IAppServer*>(owned));
    delete owned;
    EXPECT_EQ(ds.RemoteServer(), nullptr);
    try {
        ds.Open();
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        // The provider name is still set, so the message differs from the first one: it names the
        // provider whose server is gone.
        EXPECT_EQ(e.Message(), QStringLiteral("CdsX: Falta el servidor remoto del proveedor 'DtsWebse'"));
    }
}

TEST(ClientDataSet, CreateFromPersistentFieldsAndEmpty) {
    TClientDataSet ds;
    DeclareErrorFields(ds);
    // No definitions were added by hand, so CreateDataSet has to derive all seven from the
    // persistent fields.
    ds.CreateDataSet();
    EXPECT_EQ(ds.FieldDefs().Count(), 7);
    ds.Append();
    ds.Fields()[0]->SetAsString(QStringLiteral("1"));
    ds.Post();
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
}

TEST(ClientDataSet, ValueTheFieldsCannotHoldLeavesTheDataSetAndParamsAsTheyWere) {
    auto packet = [](const char* n, const char* out) {
        // The packet declares N as i4, while the data set's field is a smallint. A number can
        // therefore be valid in the packet and still not fit the field.
        return QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\">"
                          "<METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"i4\"/></FIELDS>"
                          "<PARAMS><PARAM Name=\"PSALIDA\" Value=\"") +
               out + "\" Type=\"i4\"/></PARAMS></METADATA><ROWDATA><ROW N=\"" + n +
               "\"/></ROWDATA></DATAPACKET>";
    };
    TClientDataSet ds(nullptr, QStringLiteral("CdsN"));
    ds.AddField(QStringLiteral("N"), TFieldType::ftSmallint);
    ds.Params().CreateParam(TFieldType::ftInteger, QStringLiteral("PSALIDA"), TParamType::ptOutput);
    ds.Params().CreateParam(TFieldType::ftInteger, QStringLiteral("PENTRA"), TParamType::ptInput)
        .SetAsInteger(3);
    ds.SetXMLData(packet("5", "1"));
    EXPECT_EQ(ds.Params().ParamByName(QStringLiteral("PSALIDA")).AsInteger(), 1);

    // 70000 reads well as i4 but exceeds 32767, the smallint limit, so the load fails after
    // parsing. The same packet brings PSALIDA=42, which must not be applied either: it stays at 1.
    EXPECT_THROW(ds.SetXMLData(packet("70000", "42")), rtl::Exception);
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("N"))->AsInteger(), 5);
    EXPECT_EQ(ds.Params().ParamByName(QStringLiteral("PSALIDA")).AsInteger(), 1);

    ds.SetXMLData(packet("-7", "42"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("N"))->AsInteger(), -7);
    EXPECT_EQ(ds.Params().ParamByName(QStringLiteral("PSALIDA")).AsInteger(), 42);
    EXPECT_EQ(ds.Params().ParamByName(QStringLiteral("PENTRA")).AsInteger(), 3);  // input stays
}

TEST(ClientDataSet, LoadThenSaveKeepsWhatItDoesNotChange) {
    // The packet's PARAMS, a formatted memo, per-field attributes and nested detail rows.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"Id\" fieldtype=\"i4\" required=\"true\"/>"
        "<FIELD attrname=\"Nota\" fieldtype=\"bin.hex\" hidden=\"true\" SUBTYPE=\"Formatted\"/>"
        "<FIELD attrname=\"Lineas\" fieldtype=\"nested\"><FIELDS>"
        "<FIELD attrname=\"Texto\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS><PARAMS LCID=\"3082\"/></FIELD>"
        "</FIELDS><PARAMS LCID=\"9226\" DEFAULT_ORDER=\"1\" PRIMARY_KEY=\"1\"/></METADATA><ROWDATA>"
        "<ROW Id=\"1\" Nota=\"e1xydGYxfQ==\"><Lineas><ROWLineas Texto=\"uno\"/><ROWLineas Texto=\"dos\"/></Lineas></ROW>"
        "<ROW Id=\"2\"><Lineas></Lineas></ROW></ROWDATA></DATAPACKET>";
    TClientDataSet ds;
    ds.SetXMLData(xml);
    ASSERT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("Nota"))->AsString(), QStringLiteral("{\\rtf1}"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("Lineas"))->AsString(), QStringLiteral("(DataSet)"));
    // Byte for byte equality covers what the data set does not show through its fields, such as
    // the PARAMS attributes and the detail rows.
    EXPECT_EQ(ds.XMLData(), xml);

    // A change to a row keeps its details; a new row gets an empty detail.
    ds.Edit();
    ds.FieldByName(QStringLiteral("Id"))->SetAsInteger(7);
    ds.Post();
    ds.Append();
    ds.FieldByName(QStringLiteral("Id"))->SetAsInteger(3);
    ds.Post();
    QByteArray changed = xml;
    // The expected text is the original with two edits: Id 1 becomes 7 in the first row, whose
    // details uno and dos stay, and a third row is put in before the closing ROWDATA.
    changed.replace("<ROW Id=\"1\"", "<ROW Id=\"7\"");
    changed.replace("</ROWDATA>", "<ROW Id=\"3\"><Lineas></Lineas></ROW></ROWDATA>");
    EXPECT_EQ(ds.XMLData(), changed);

    // A table created here has nothing of an earlier packet.
    ds.Close();
    // Without clearing, the definitions taken from the packet would still be there when the new Id
    // is added.
    ds.FieldDefs().Clear();
    ds.FieldDefs().Add(QStringLiteral("Id"), TFieldType::ftInteger, 0);
    ds.CreateDataSet();
    EXPECT_TRUE(ds.XMLData().contains("<PARAMS/>")) << ds.XMLData().toStdString();
}
