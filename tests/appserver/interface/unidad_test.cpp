// The pure parts of the interface: the check digit rule and the Siesa error document.
#include "appserver/interface/digitoverificacion.h"
#include "appserver/interface/documentoerrores.h"

#include "db/datapacket.h"

#include <gtest/gtest.h>

using namespace interfaz;

// Digits are weighted from the right by 3, 7, 13 and so on, and the sum is taken modulo 11. For 15
// that is 5*3 + 1*7 = 22, remainder 0; for 4 it is 12, remainder 1; for 1 it is 3, and 11 - 3 = 8.
// Zero, negatives and numbers over 15 digits give -1.
TEST(DigitoVerificacion, ReglaColombiana) {
    const struct {
        int64_t Nit;
        int Digito;
    } casos[] = {
        {800197268, 4}, {900123456, 8}, {15, 0},                                   // remainder 0 gives 0
        {4, 1},                                                                    // remainder 1 gives 1
        {1, 8},         {0, -1},        {-800197268, -1}, {1000000000000000, -1},  // 16 digits
    };
    for (const auto& c : casos)
        EXPECT_EQ(DigitoVerificacion(c.Nit), c.Digito) << c.Nit;
    // The text overload drops blanks around the number, but a letter, a dash or a sixteenth digit
    // inside it makes the answer -1.
    EXPECT_EQ(DigitoVerificacion(QStringLiteral(" 800197268 ")), 4);
    for (const char* t : {"", "80019726a", "8001-97268", "1234567890123456"})
        EXPECT_EQ(DigitoVerificacion(QString::fromLatin1(t)), -1) << t;
}

TEST(DocumentoErrores, SieteCamposUnaFilaPorRechazoEnOrdenDeLinea) {
    const QString largo(300, u'x');
    const QByteArray xml = DocumentoErrores({
        {3, "0200", "00", "01", "Error", "5", "El dígito de verificación 5 no corresponde"},
        {1, "0200", "00", "01", "Error", "", "El campo NOM_TERC es obligatorio"},
        {3, "0200", "00", "01", "Error", "", largo},
    });
    EXPECT_TRUE(xml.startsWith(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"));
    EXPECT_TRUE(xml.contains(R"(<FIELDS><FIELD attrname="F_NRO_LINEA" fieldtype="string" WIDTH="32"/>)"
                             R"(<FIELD attrname="F_TIPO_REG" fieldtype="string" WIDTH="32"/>)"
                             R"(<FIELD attrname="F_SUBTIPO_REG" fieldtype="string" WIDTH="32"/>)"
                             R"(<FIELD attrname="F_VERSION" fieldtype="string" WIDTH="32"/>)"
                             R"(<FIELD attrname="F_NIVEL" fieldtype="string" WIDTH="32"/>)"
                             R"(<FIELD attrname="F_VALOR" fieldtype="string" WIDTH="255"/>)"
                             R"(<FIELD attrname="F_DETALLE" fieldtype="string" WIDTH="255"/></FIELDS>)"))
        << xml.toStdString();
    const db::DataPacket p = db::ReadDataPacket(xml);
    ASSERT_EQ(p.Fields.size(), 7u);
    ASSERT_EQ(p.Rows.size(), 3u);
    // Sorted by line; within a line the gateway's order stays.
    EXPECT_EQ(p.Rows[0][0].AsString(), "1");
    EXPECT_EQ(p.Rows[1][0].AsString(), "3");
    EXPECT_EQ(p.Rows[1][6].AsString(), QStringLiteral("El dígito de verificación 5 no corresponde"));
    // The 300 character detail is cut to 255, the width its field declares in the metadata checked
    // above.
    EXPECT_EQ(p.Rows[2][6].AsString(), largo.left(255));
    // An empty document still has the seven fields.
    EXPECT_EQ(db::ReadDataPacket(DocumentoErrores({})).Fields.size(), 7u);
}
