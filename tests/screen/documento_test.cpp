// The Siesa error document's file: its name by the minute, a free name for a later document
// of the same minute, the write through a temporary name, UTF-8 that reads back to the rows.
#include "db/clientdataset.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/paths.h"
#include "screen/documentoerrores.h"
#include "tests/printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A document the server could return, with text beyond ASCII; Encabezado is its declaration.
QString Documento(const QString& Encabezado, const QString& Detalle) {
    // The two blanks before DATAPACKET follow whatever declaration is passed, so an empty
    // Encabezado gives a document that starts with them. The checks on the saved bytes look for
    // those blanks to show that the body after the declaration is unchanged.
    return Encabezado +
           "  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
           "<FIELD attrname=\"F_NRO_LINEA\" fieldtype=\"string\" WIDTH=\"32\"/>"
           "<FIELD attrname=\"F_TIPO_REG\" fieldtype=\"string\" WIDTH=\"32\"/>"
           "<FIELD attrname=\"F_SUBTIPO_REG\" fieldtype=\"string\" WIDTH=\"32\"/>"
           "<FIELD attrname=\"F_VERSION\" fieldtype=\"string\" WIDTH=\"32\"/>"
           "<FIELD attrname=\"F_NIVEL\" fieldtype=\"string\" WIDTH=\"32\"/>"
           "<FIELD attrname=\"F_VALOR\" fieldtype=\"string\" WIDTH=\"255\"/>"
           "<FIELD attrname=\"F_DETALLE\" fieldtype=\"string\" WIDTH=\"255\"/>"
           "</FIELDS><PARAMS/></METADATA><ROWDATA>"
           "<ROW F_NRO_LINEA=\"1\" F_TIPO_REG=\"0200\" F_SUBTIPO_REG=\"00\" F_VERSION=\"01\" F_NIVEL=\"Error\""
           " F_VALOR=\"Muñoz\" F_DETALLE=\"" + Detalle + "\"/>"
           "<ROW F_NRO_LINEA=\"7\" F_TIPO_REG=\"0200\" F_SUBTIPO_REG=\"00\" F_VERSION=\"01\" F_NIVEL=\"Error\""
           " F_VALOR=\"\" F_DETALLE=\"Teléfono vacío\"/></ROWDATA></DATAPACKET>";
}

// Maps the drive root to a fresh temporary directory for each test, so a path such as
// C:\varnek\garh\nm\wrk lands under unidad. TearDown resets the mapping while unidad still exists,
// because members are destroyed after it runs.
struct Documento_ : testing::Test {
    QTemporaryDir unidad;
    void SetUp() override {
        ASSERT_TRUE(unidad.isValid());
        rtl::SetDriveRoot(unidad.path());
    }
    void TearDown() override { rtl::SetDriveRoot(QString()); }
    // Forms the path without creating the folder; a test that needs it calls mkpath first.
    QString Carpeta() { return unidad.filePath("varnek/garh/nm/wrk"); }
};

QStringList Valores(const QString& Archivo) {
    db::TClientDataSet c;
    c.LoadFromFile(Archivo);
    QStringList r;
    for (c.First(); !c.Eof(); c.Next())
        r << c.FieldByName("F_NRO_LINEA")->AsString() + "|" + c.FieldByName("F_VALOR")->AsString() + "|" +
                 c.FieldByName("F_DETALLE")->AsString();
    return r;
}

}  // namespace

TEST(NombreDocumento, MinutosSinCeroALaIzquierda) {
    const rtl::TDateTime dia = rtl::EncodeDate(2017, 6, 16);
    // The seconds are dropped and the minute is written without padding while the hour keeps two
    // digits: 14:05:59 ends in 145, and midnight in 000.
    EXPECT_EQ(NombreDocumentoErrores(rtl::TDateTime(dia + rtl::EncodeTime(14, 5, 59, 0))), "C:\\varnek\\garh\\nm\\wrk\\VNmCTupex20170616145.xml");
    EXPECT_EQ(NombreDocumentoErrores(rtl::TDateTime(dia + rtl::EncodeTime(14, 35, 0, 0))), "C:\\varnek\\garh\\nm\\wrk\\VNmCTupex201706161435.xml");
    EXPECT_EQ(NombreDocumentoErrores(rtl::TDateTime(dia + rtl::EncodeTime(0, 0, 0, 0))), "C:\\varnek\\garh\\nm\\wrk\\VNmCTupex20170616000.xml");
}

TEST_F(Documento_, UnSegundoDocumentoDelMismoMinutoTomaUnNombreLibre) {
    ASSERT_TRUE(QDir().mkpath(Carpeta()));
    const QString nombre = "C:\\varnek\\garh\\nm\\wrk\\VNmCTupex201706161435.xml";
    // The same name is passed three times with a UTF-8 declaration, one without an encoding and
    // none at all. The details uno, dos and tres tell later which content reached which file.
    const QString primero = GuardarDocumentoErrores(nombre, Documento("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", "uno"));
    const QString segundo = GuardarDocumentoErrores(nombre, Documento("<?xml version=\"1.0\" standalone=\"yes\"?>", "dos"));
    const QString tercero = GuardarDocumentoErrores(nombre, Documento("", "tres"));
    // The returned path is the real one under the temporary directory, with forward slashes, and
    // the suffix starts at -2 for the second document.
    EXPECT_EQ(primero, Carpeta() + "/VNmCTupex201706161435.xml");
    EXPECT_EQ(segundo, Carpeta() + "/VNmCTupex201706161435-2.xml");
    EXPECT_EQ(tercero, Carpeta() + "/VNmCTupex201706161435-3.xml");
    // Nothing else left in the folder: the temporary names are gone.
    EXPECT_EQ(QDir(Carpeta()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    // Each reads back to its own rows, the text beyond ASCII included, whatever the
    // declaration said; the first keeps its content.
    for (const auto& [archivo, detalle] : {std::pair{primero, "uno"}, {segundo, "dos"}, {tercero, "tres"}})
        EXPECT_EQ(Valores(archivo), QStringList({QString("1|Muñoz|") + detalle, "7||Teléfono vacío"}));
    QFile f(segundo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The declaration passed for this document had no encoding; it is added between version and
    // standalone, where XML requires it. Without it the order would be wrong for a parser.
    EXPECT_TRUE(f.readAll().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET"));
}

TEST_F(Documento_, LaDeclaracionDeOtraCodificacionPasaAUtf8) {
    ASSERT_TRUE(QDir().mkpath(Carpeta()));
    const QString a = GuardarDocumentoErrores("C:\\varnek\\garh\\nm\\wrk\\VNmCTupex1.xml",
                                              Documento("<?xml version='1.0' encoding='windows-1252'?>", "cuatro"));
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Just the encoding part is rewritten, with double quotes, while version keeps its single
    // quotes. Leaving windows-1252 over UTF-8 bytes would make a reader garble the ñ.
    EXPECT_TRUE(f.readAll().startsWith("<?xml version='1.0' encoding=\"UTF-8\"?>  <DATAPACKET"));
    EXPECT_EQ(Valores(a), QStringList({"1|Muñoz|cuatro", "7||Teléfono vacío"}));
}

TEST_F(Documento_, SinCarpetaNadaSeEscribeYElMensajeLaNombra) {
    // The first pass has no folder at all. The second puts a plain file where the folder should
    // be, so a check that merely asks whether the path exists would not be enough. Both must give
    // the same message.
    for (bool archivoEnSuLugar : {false, true}) {
        SCOPED_TRACE(archivoEnSuLugar);
        if (archivoEnSuLugar) {
            ASSERT_TRUE(QDir().mkpath(unidad.filePath("varnek/garh/nm")));
            QFile f(Carpeta());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        try {
            GuardarDocumentoErrores("C:\\varnek\\garh\\nm\\wrk\\VNmCTupex1.xml", Documento("", "x"));
            // Reached when the save returns normally. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "no error";
        } catch (const rtl::EInOutError& e) {
            EXPECT_EQ(e.Message(), "No se pudo guardar el documento de errores de Siesa en la carpeta " + Carpeta() +
                                       ": la carpeta no existe");
        }
    }
}
