// The interface's bulk writes store what writing each row through the generic binding stores:
// the same values, types and null marks, on SQLite and, built as the pg tests, on PostgreSQL
// (there in chunks of arrays); and third parties sent twice leave what sending each in turn
// leaves.
#include "demo.h"

#include "appserver/interface/insercion.h"
#include "appserver/interface/libroerp.h"
#include "appserver/interface/lote.h"
#include "appserver/sqlitebind.h"
#include "appserver/sqlvalues.h"

#include <QSqlRecord>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace interfaz;

namespace {

// Every row of a table in key order, each value with its kind, as one text.
QStringList Filas(appserver::TDatabase& db, const QString& tabla, const QString& extra = QString()) {
    QSqlQuery q = db.Exec(QStringLiteral("SELECT *%1 FROM %2 ORDER BY 1").arg(extra, tabla));
    QStringList r;
    while (q.next()) {
        QStringList f;
        for (int i = 0; i < q.record().count(); ++i)
            f << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        r << f.join(u'|');
    }
    return r;
}

// One row written as the server's generic binding writes it: appserver::ToSqlValue, bound on
// SQLite by appserver::BindSqliteValue, on PostgreSQL by Qt's driver.
void Referencia(appserver::TDatabase& db, const QString& sql, const std::vector<rtl::Variant>& v) {
    sqlite3* h = db.LocalFile() ? appserver::SqliteHandle(db.Writer()) : nullptr;
    if (!h) {
        db.Exec(sql, v);
        return;
    }
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare16_v2(h, sql.utf16(), int(sql.size() * 2), &s, nullptr), SQLITE_OK);
    for (size_t i = 0; i < v.size(); ++i)
        appserver::BindSqliteValue(s, int(i) + 1, appserver::ToSqlValue(v[i]));
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(h);
    sqlite3_finalize(s);
}

const QString kSolo = QString(QChar(0xD800)) + QStringLiteral("x");  // a lone surrogate

// Texts that an array literal or a UTF-8 buffer could get wrong.
const std::vector<QString> kTextos = {QStringLiteral("a\"b\\c"), QStringLiteral("{x,y}"), QStringLiteral("NULL"),
                                      QStringLiteral(" con espacios "), QString::fromUtf8("Peña ñandú €"),
                                      QString::fromUtf8("😀 fin"), QStringLiteral(""), QString(), QStringLiteral("'q'"),
                                      QStringLiteral("línea\r\notra"), kSolo};

class Escritura : public ::testing::Test {
protected:
    void SetUp() override {
        Demo = ifacetest::DemoDeLaPrueba(0);
        if (!Demo) GTEST_SKIP() << "VARNEK_PG_HOST no está definido";
        for (const char* t : {"T_REFE", "T_BLOQ"})
            Demo->Db->Exec(QStringLiteral("CREATE TABLE %1 (K BIGINT PRIMARY KEY, C SMALLINT, T VARCHAR(40),"
                                          " U VARCHAR(40), H TIMESTAMP)")
                               .arg(t));
    }
    std::unique_ptr<ifacetest::TDemo> Demo;
};

}  // namespace

TEST_F(Escritura, LaInsercionEnBloqueGuardaLoDeUnaFilaALaVez) {
    appserver::TDatabase& db = *Demo->Db;
    const QString ahora = appserver::IsoDateText(rtl::TDateTime(rtl::EncodeDate(2026, 12, 24) + rtl::EncodeTime(10, 30, 5, 120)));
    const QString sufijo = QStringLiteral("ON CONFLICT (K) DO UPDATE SET T = excluded.T, U = excluded.U,"
                                          " C = CASE WHEN excluded.C > %1.C THEN excluded.C ELSE %1.C END");
    const std::vector<TColumnaInsercion> columnas{
        {"K", "BIGINT"}, {"C", "SMALLINT"}, {"T", "TEXT"}, {"U", "TEXT"}, {"H", "TIMESTAMP"}};
    // Twice: the second pass updates every row, in chunks of two rows.
    for (int pasada = 0; pasada < 2; ++pasada) {
        appserver::TTransaction tr(db);
        TInsercion bloque(db, QStringLiteral("T_BLOQ"), columnas, sufijo.arg("T_BLOQ"), 2);
        const QString refe = QStringLiteral("INSERT INTO T_REFE (K, C, T, U, H) VALUES (?, ?, ?, ?, ?) ") +
                             sufijo.arg("T_REFE");
        // Enough rows for SQLite's statement of several rows and then some one by one.
        int64_t k = 9000000000;
        for (int vuelta = 0; vuelta < 7; ++vuelta)
            for (const QString& t : kTextos) {
                const QString largo = t.repeated(3 + vuelta);
                const int16_t c = int16_t(pasada ? 7 - k % 5 : k % 5);
                Referencia(db, refe, {k, c, t, largo.left(40), ahora});
                bloque.Agregar({k, c, t, TValor::Corto(largo, 40), ahora});
                ++k;
            }
        bloque.Terminar();
        tr.Commit();
    }
    const QStringList refe = Filas(db, "T_REFE");
    ASSERT_EQ(refe.size(), qsizetype(7 * kTextos.size()));
    EXPECT_EQ(Filas(db, "T_BLOQ"), refe);
}

TEST_F(Escritura, ElLoteEnlazaCadaClaseDeValorComoElEnlaceGeneral) {
    appserver::TDatabase& db = *Demo->Db;
    if (!db.LocalFile()) GTEST_SKIP() << "en PostgreSQL el lote enlaza con el controlador de Qt, como el enlace general";
    db.Exec("CREATE TABLE V_REFE (I INTEGER PRIMARY KEY, V)");
    db.Exec("CREATE TABLE V_LOTE (I INTEGER PRIMARY KEY, V)");
    db.Exec("CREATE TABLE V_VALO (I INTEGER PRIMARY KEY, V)");
    std::vector<rtl::Variant> valores{rtl::Variant(), rtl::Variant::Null(), true, int16_t(-3), int32_t(70000),
                                      int64_t(9000000000123), uint64_t(18000000000000000000ull), 1.0 / 3,
                                      rtl::Currency{123456}, rtl::EncodeDate(2026, 11, 30),
                                      rtl::TDateTime(rtl::EncodeDate(2026, 11, 30) + rtl::EncodeTime(23, 59, 58, 7)), kSolo};
    for (const QString& t : kTextos)
        if (t != kSolo) valores.emplace_back(t);
    TLote lote(db, "INSERT INTO V_LOTE (I, V) VALUES (?, ?)");
    TLote valo(db, "INSERT INTO V_VALO (I, V) VALUES (?, ?)");
    for (size_t i = 0; i < valores.size(); ++i) {
        Referencia(db, "INSERT INTO V_REFE (I, V) VALUES (?, ?)", {int32_t(i), valores[i]});
        lote.Ejecutar({int32_t(i), valores[i]});
        // The same texts and integers bound without a variant.
        const rtl::Variant& v = valores[i];
        if (v.IsString()) valo.Ejecutar({int64_t(i), TValor(v.RawString())});
        else if (v.IsOrdinal()) valo.Ejecutar({int64_t(i), TValor(v.RawInt())});
        else if (v.IsEmptyOrNull()) valo.Ejecutar({int64_t(i), TValor()});
        else Referencia(db, "INSERT INTO V_VALO (I, V) VALUES (?, ?)", {int32_t(i), v});
    }
    const QStringList refe = Filas(db, "V_REFE", ", typeof(V), hex(V)");
    ASSERT_EQ(refe.size(), qsizetype(valores.size()));
    EXPECT_EQ(Filas(db, "V_LOTE", ", typeof(V), hex(V)"), refe);
    EXPECT_EQ(Filas(db, "V_VALO", ", typeof(V), hex(V)"), refe);
}

TEST_F(Escritura, UnTerceroEnviadoDosVecesQuedaComoSiSeEnviaraCadaVez) {
    appserver::TDatabase& db = *Demo->Db;
    CrearTablasErp(db);
    TLibroErpSql libro(db, "DEMO");
    const auto tercero = [](int64_t nit, const char* nombre) {
        return TTercero{nit, DigitoVerificacion(nit), "C", nombre, "Rojas", "Calle 1", "6015550000", ""};
    };
    const TTercero a = tercero(800197268, "Ana"), b = tercero(900123456, "Beto"), a2 = tercero(800197268, "Ana María");
    libro.RegistrarTerceros(1, TClaseTercero::Cliente, {&b});
    // Beto, a customer already, comes back as a supplier between Ana's two rows.
    libro.RegistrarTerceros(1, TClaseTercero::Proveedor, {&a, &b, &a2});
    QSqlQuery q = db.Exec("SELECT COD_TERC, NOM_TERC, IND_CLIE, IND_PROV FROM SI_TERCE ORDER BY COD_TERC");
    QStringList filas;
    while (q.next())
        filas << QStringLiteral("%1 %2 %3%4")
                     .arg(q.value(0).toLongLong())
                     .arg(q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
    EXPECT_EQ(filas, (QStringList{"800197268 Ana María NS", "900123456 Beto SS"}));
}
