// The flags writer (a flags text file and GN_DLOGF rows numbered per company) and the table
// sequences of GN_CORMT.
//
// GenerarRMT reads the stored maximum, the table's own maximum and stores the new one inside
// one transaction that holds a lock on the company's and table's sequence for its whole
// length, so two connections asking at once never get the same number and the first insert
// of a sequence row never races: an immediate transaction on SQLite, a transaction-scoped
// advisory lock on PostgreSQL, update and range locks on SQL Server, a table lock on Oracle.
// The table and column names a caller gives are checked as plain identifiers and quoted.
#include "library/UGnLibre.h"

#include "rtl/exceptions.h"
#include "rtl/paths.h"
#include "rtl/text.h"

#include <QRegularExpression>
#include <limits>

namespace {

const QString kLeerMaximo = QStringLiteral(
    " SELECT RMT_MAXI  FROM GN_CORMT {IF MSSQL}WITH (UPDLOCK, HOLDLOCK) {fi} WHERE (COD_EMPR = :P_COD_EMPR) AND "
    " (UPPER (NOM_TABL) = UPPER (:P_NOM_TABL)) ");
const QString kGuardarMaximo = QStringLiteral(
    " UPDATE GN_CORMT SET RMT_MAXI = :P_RMT_MAXI  WHERE (COD_EMPR = :P_COD_EMPR) AND "
    " (UPPER (NOM_TABL) = UPPER (:P_NOM_TABL)) ");
const QString kCrearMaximo =
    QStringLiteral(" INSERT INTO GN_CORMT  VALUES (:P_COD_EMPR, UPPER (:P_NOM_TABL), :P_RMT_MAXI) ");

const QStringList kInsertarBandera = {
    QStringLiteral("INSERT INTO GN_DLOGF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG,"),
    QStringLiteral("  FEC_PROC, RMT_FLAG, TXT_FLAG)"),
    QStringLiteral("VALUES (:PSTACT_USUA, :PDTACT_HORA, :PSTACT_ESTA, :PSMCOD_EMPR, :PINRMT_LOGP, :PSTCOD_USUA,"),
    QStringLiteral("  :PSTCOD_PROG, :PDTFEC_PROC, :PINRMT_FLAG, :PSTTXT_FLAG)"),
};

// The longest name each database takes.
int LargoMaximo(const QString& DriverId) {
    if (DriverId == u"ORA") return 30;
    if (DriverId == u"PG") return 63;
    return 128;
}

// A caller's table or column name written into a statement: a plain identifier (letters,
// digits and "_", not starting with a digit, no longer than the database takes), folded to
// the case the database gives unquoted names and quoted, so it can only name.
QString Identificador(const QString& Nombre, const char* Que, const QString& DriverId) {
    static const QRegularExpression plano(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const int largo = LargoMaximo(DriverId);
    if (!plano.match(Nombre).hasMatch() || Nombre.size() > largo)
        throw rtl::EDatabaseError(
            QStringLiteral("GenerarRMT: el nombre de %1 \"%2\" no es válido; se admiten letras, dígitos y _, sin "
                           "empezar por un dígito, hasta %3 caracteres")
                .arg(QString::fromLatin1(Que), Nombre)
                .arg(largo));
    if (DriverId == u"MSSQL") return u'[' + Nombre + u']';
    if (DriverId == u"ORA") return u'"' + Nombre.toUpper() + u'"';
    if (DriverId == u"PG") return u'"' + Nombre.toLower() + u'"';
    return u'"' + Nombre + u'"';
}

// The transaction of one sequence request, with its lock; rolled back when left by an error.
// A transaction the caller already opened on the connection is used as it is.
class TTransaccionSecuencia {
public:
    TTransaccionSecuencia(db::TSQLConnection& Cnx, int16_t Empresa, const QString& Tabla)
        : FTransaccion(Cnx, /*Immediate=*/true, /*JoinOpen=*/true) {
        const QString id = Cnx.DriverId();
        if (id == u"PG") {
            db::TParams p;
            p.CreateParam(db::TFieldType::ftInteger, QStringLiteral("E"), db::TParamType::ptInput).SetAsInteger(Empresa);
            p.CreateParam(db::TFieldType::ftString, QStringLiteral("T"), db::TParamType::ptInput)
                .SetAsString(Tabla.toUpper());
            Cnx.Execute(QStringLiteral("SELECT pg_advisory_xact_lock(:E, hashtext(:T))"), &p, true,
                        QStringLiteral("GenerarRMT"));
        } else if (id == u"ORA") {
            Cnx.ExecSQL(QStringLiteral("LOCK TABLE GN_CORMT IN EXCLUSIVE MODE"));
        }
    }
    void Confirmar() { FTransaccion.Commit(); }

private:
    db::TSQLTransaction FTransaccion;
};

db::TParam& Parametro(db::TParams& p, db::TFieldType Tipo, const char* Nombre) {
    return p.CreateParam(Tipo, QString::fromLatin1(Nombre), db::TParamType::ptInput);
}

} // namespace

int32_t TDtmGnLibre::GenerarRMT(const rtl::Variant& pDataIn) {
    const int32_t empresa = pDataIn[0].AsInteger();
    if (empresa < std::numeric_limits<int16_t>::min() || empresa > std::numeric_limits<int16_t>::max())
        throw rtl::ERangeError(
            QStringLiteral("GenerarRMT: el código de empresa %1 está fuera del rango de -32768 a 32767").arg(empresa));
    const int16_t C = int16_t(empresa);
    const QString T = pDataIn[1].AsString();
    const QString F = pDataIn[2].AsString();

    db::TSQLConnection& cnx = *DBGnLibre;
    const QString id = cnx.DriverId();
    const QString S = QStringLiteral(" SELECT MAX (") + Identificador(F, "columna", id) +
                      QStringLiteral(") AS SECUENCIAL ") + QStringLiteral(" FROM ") + Identificador(T, "tabla", id) +
                      QStringLiteral(" WHERE (COD_EMPR = :P_COD_EMPR) ");

    db::TParams clave;
    Parametro(clave, db::TFieldType::ftSmallint, "P_COD_EMPR").SetAsSmallInt(C);
    Parametro(clave, db::TFieldType::ftString, "P_NOM_TABL").SetAsString(T);
    db::TParams empresaSola;
    Parametro(empresaSola, db::TFieldType::ftSmallint, "P_COD_EMPR").SetAsSmallInt(C);

    TTransaccionSecuencia tr(cnx, C, T);
    QSqlQuery guardado = cnx.Execute(kLeerMaximo, &clave, true, QStringLiteral("GenerarRMT"));
    const bool hayFila = guardado.next();
    const QVariant maximo = hayFila ? guardado.value(0) : QVariant();
    guardado.finish();

    QSqlQuery enTabla = cnx.Execute(S, &empresaSola, true, QStringLiteral("GenerarRMT"));
    const QVariant m = enTabla.next() ? enTabla.value(0) : QVariant();
    enTabla.finish();

    // One more than the larger of both; a row whose maximum is missing is raised, not
    // inserted a second time.
    int64_t N = maximo.isNull() ? 0 : maximo.toLongLong();
    if (!m.isNull() && m.toLongLong() > N) N = m.toLongLong();
    ++N;
    if (N > std::numeric_limits<int32_t>::max())
        throw rtl::ERangeError(QStringLiteral("GenerarRMT: la secuencia de la tabla %1 llegó a su máximo").arg(T));

    db::TParams guardar;
    Parametro(guardar, db::TFieldType::ftSmallint, "P_COD_EMPR").SetAsSmallInt(C);
    Parametro(guardar, db::TFieldType::ftString, "P_NOM_TABL").SetAsString(T);
    Parametro(guardar, db::TFieldType::ftInteger, "P_RMT_MAXI").SetAsInteger(int32_t(N));
    cnx.ExecSQL(hayFila ? kGuardarMaximo : kCrearMaximo, guardar);
    tr.Confirmar();
    return int32_t(N);
}

void TDtmGnLibre::InicBanderas(const QString& pStArchivoBanderas, SDatabase* pDataBase, const QString& pStCodUsua,
                               rtl::TDateTime pDtFecProc) {
    const QString carpeta = rtl::ExtractFileDir(pStArchivoBanderas);
    if (!carpeta.isEmpty()) rtl::ForceDirectories(carpeta);  // a failure shows when the file opens
    EnlazarConsultas(pDataBase);
    delete gQrTemporalB;
    gQrTemporalB = new SQuery(nullptr, QStringLiteral("gQrTemporalB"));
    gQrTemporalB->SetConnection(DBGnLibre);
    if (gStCodProg.isEmpty()) gStCodProg = ProgramaDelEjecutable();
    if (gStCodUsua.isEmpty()) gStCodUsua = pStCodUsua;
    gDtFecProc = pDtFecProc;
    gDataIB = rtl::VarArrayOf({rtl::Variant(gSmCodigoEmpresa), QStringLiteral("GN_DLOGF"), QStringLiteral("RMT_FLAG")});

    // The flags file: opened for appending, created when missing.
    if (gBoBanderasAbierto) gTxArcBand.CloseFile();
    gBoBanderasAbierto = false;
    gTxArcBand.AssignFile(pStArchivoBanderas);
    if (rtl::FileExists(pStArchivoBanderas))
        gTxArcBand.Append();
    else
        gTxArcBand.Rewrite();
    gBoBanderasAbierto = true;
}

void TDtmGnLibre::GenerarBandera(const QString& pStMenBand) {
    if (!gQrTemporalB)
        throw rtl::EDatabaseError(QStringLiteral("GenerarBandera se llamó sin InicBanderas: no hay dónde grabar la bandera"));
    if (gBoBanderasAbierto) gTxArcBand.WriteLn(pStMenBand);
    gQrTemporalB->Close();
    gQrTemporalB->SetSQL({});
    gQrTemporalB->SetSQL(kInsertarBandera);
    auto p = [this](const char* n) -> db::TParam& { return gQrTemporalB->ParamByName(QString::fromLatin1(n)); };
    p("PSTACT_USUA").SetAsString(gStCodUsua);
    p("PDTACT_HORA").SetAsDateTime(rtl::Now());
    p("PSTACT_ESTA").SetAsString(QStringLiteral("A"));
    p("PSMCOD_EMPR").SetAsSmallInt(gSmCodigoEmpresa);
    p("PINRMT_LOGP").SetAsInteger(gInRmtLogP);
    p("PSTCOD_USUA").SetAsString(gStCodUsua);
    p("PSTCOD_PROG").SetAsString(gStCodProg);
    p("PDTFEC_PROC").SetAsDateTime(rtl::TDateTime(gDtFecProc));
    p("PINRMT_FLAG").SetAsInteger(GenerarRMT(gDataIB));
    p("PSTTXT_FLAG").SetAsString(pStMenBand);
    gQrTemporalB->ExecSQL();
}

void TDtmGnLibre::CerrarBanderas(rtl::TDateTime, rtl::TDateTime) {
    if (gBoBanderasAbierto) gTxArcBand.CloseFile();
    gBoBanderasAbierto = false;
    delete gQrTemporalB;
    gQrTemporalB = nullptr;
}
