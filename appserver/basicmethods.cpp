#include "appserver/basicmethods.h"

#include "appserver/database.h"
#include "appserver/sqlcheck.h"
#include "remote/errors.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"

#include <QSqlQuery>

namespace appserver {

using rtl::Variant;
using rtl::VariantArray;

// The list is built on the first call and shared afterwards; C++ runs that initialization once
// even when several threads arrive together. The statements all take four markers in the same
// order, two numbers and then two texts with the user first, and EjecutarSQL checks values by
// position on that basis. A statement with another shape would need its own check there.
const QStringList& CleanupStatements() {
    static const QStringList list = {
        QStringLiteral(" DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND (UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(LTRIM(RTRIM(:PST_COD_USUA))))    AND (UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(LTRIM(RTRIM(:PST_COD_PROG)))) "),
        QStringLiteral(" DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND (UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(LTRIM(RTRIM(:PST_COD_USUA))))    AND (UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(LTRIM(RTRIM(:PST_COD_PROG)))) "),
        QStringLiteral(" DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) "),
    };
    return list;
}

namespace {

const QString kNoExiste = QStringLiteral("NO EXISTE");

// A failure answered the way three-argument methods answer: result 1, reason in Error.
Variant Refuse(std::vector<Variant>& args, const QString& reason) {
    // Index 2 is written without a test, so the caller must have established the count of three
    // arguments first.
    args[2] = Variant(reason);
    return Variant(int32_t(1));
}

// EjecutarSQL(DataIn, DataOut, Error): DataIn = [statement, then one value per parameter].
// Only the clean-up statements run: the server's own text of the one the client's equals after
// folding runs of blanks. The values are bound as parameters, and the user they name must be
// the session's. DataOut receives the number of rows the statement changed.
Variant EjecutarSQL(TCallContext& call, std::vector<Variant>& args) {
    const QString name = QStringLiteral("EjecutarSQL");
    ExpectArgCount(name, args, 3);
    if (!args[0].IsArray() || args[0].Count() < 1 || !args[0][0].IsString())
        return Refuse(args, QStringLiteral("EjecutarSQL espera un arreglo con la sentencia y sus valores"));
    const VariantArray& in = args[0].Elements();
    const QString folded = FoldBlanks(in[0].RawString());
    const QString* known = nullptr;
    for (const QString& s : CleanupStatements())
        if (FoldBlanks(s) == folded) known = &s;
    if (!known) return Refuse(args, QStringLiteral("La sentencia no está entre las que este servidor ejecuta"));
    if (in.size() != 5)
        return Refuse(args, QStringLiteral("La sentencia tiene 4 parámetros y llegaron %1 valores").arg(in.size() - 1));
    for (size_t i = 1; i < in.size(); ++i) {
        const bool number = i <= 2;
        if (in[i].IsArray() || in[i].IsEmptyOrNull() || (number ? !in[i].IsOrdinal() : !in[i].IsString()))
            return Refuse(args, QStringLiteral("El valor %1 de la sentencia es de otro tipo").arg(i));
    }
    // The rows named are the session's own: another user's log and registry stay.
    if (in[3].RawString().trimmed().compare(call.Session.User.trimmed(), Qt::CaseInsensitive) != 0)
        return Refuse(args, QStringLiteral("Solo se borran las filas del usuario de la sesión"));
    try {
        QSqlQuery q = call.Database.Exec(*known, {in[1], in[2], in[3], in[4]});
        args[1] = Variant(int32_t(q.numRowsAffected()));
    } catch (const rtl::Exception& e) {
        return Refuse(args, e.Message());
    }
    return Variant(int32_t(0));
}

// Reads the first column of the first row. A row whose name is blank gives an empty text; "NO
// EXISTE" is kept for the case where no row came back.
QString FirstName(TDatabase& db, const QString& sql, const std::vector<Variant>& keys) {
    QSqlQuery q = db.Exec(sql, keys);
    return q.next() ? q.value(0).toString().trimmed() : kNoExiste;
}

// DiviPol(DataIn, DataOut, Error): DataIn = [country, department, municipality(, locality)];
// DataOut = [country name, department name, municipality name, locality name], each
// "NO EXISTE" when not found; the locality's name is empty when its code is 0 or missing.
Variant DiviPol(TCallContext& call, std::vector<Variant>& args) {
    const QString name = QStringLiteral("DiviPol");
    ExpectArgCount(name, args, 3);
    if (!args[0].IsArray() || args[0].Count() < 3 || args[0].Count() > 4)
        return Refuse(args, QStringLiteral("DiviPol espera un arreglo con país, departamento, municipio y localidad"));
    // With three elements the loop never reaches the fourth place, so the locality keeps its 0 and
    // is treated as not given.
    int32_t code[4] = {0, 0, 0, 0};
    const VariantArray& in = args[0].Elements();
    for (size_t i = 0; i < in.size(); ++i) {
        try {
            // An empty or null code becomes 0, which the "> 0" conditions below can never match,
            // so that level answers "NO EXISTE" and the call still succeeds.
            code[i] = in[i].IsEmptyOrNull() ? 0 : in[i].AsInteger();
        } catch (const rtl::Exception&) {
            return Refuse(args, QStringLiteral("El código %1 de la división política no es un número").arg(i + 1));
        }
    }
    TDatabase& db = call.Database;
    // One table holds three levels and zeros tell them apart: municipality 0 is a department,
    // locality 0 a municipality. With the demonstration data the codes 169, 11, 1, 2 give
    // COLOMBIA, BOGOTA D.C., BOGOTA D.C. and CHAPINERO. The text ends in AND because each lookup
    // appends its own conditions, and the order of its keys must follow the markers.
    const QString select = QStringLiteral("SELECT nom_mpio FROM gn_divip WHERE cod_pais = ? AND cod_dpto = ? AND ");
    VariantArray out;
    out.push_back(Variant(FirstName(db, QStringLiteral("SELECT nom_pais FROM gn_paise WHERE cod_pais = ? AND cod_pais > 0"),
                                    {code[0]})));
    out.push_back(Variant(FirstName(db, select + QStringLiteral("cod_mpio = 0 AND cod_dpto > 0"), {code[0], code[1]})));
    out.push_back(Variant(FirstName(db, select + QStringLiteral("cod_mpio = ? AND cod_mpio > 0 AND cod_loca = 0"),
                                    {code[0], code[1], code[2]})));
    out.push_back(Variant(code[3] == 0 ? QString()
                                       : FirstName(db, select + QStringLiteral("cod_mpio = ? AND cod_loca = ? AND cod_loca > 0"),
                                                   {code[0], code[1], code[2], code[3]})));
    args[1] = Variant(std::move(out));
    return Variant(int32_t(0));
}

Variant BuscarFechaServidor(TCallContext&, std::vector<Variant>& args) {
    ExpectArgCount(QStringLiteral("BuscarFechaServidor"), args, 0);
    return Variant(rtl::Now());
}

// Set_Appserver(protocol, server): recorded in the session for the methods that follow. Both
// are short names, bounded so that what a session keeps stays small.
constexpr int kMaxAppserverText = 256;

Variant SetAppserver(TCallContext& call, std::vector<Variant>& args) {
    const QString name = QStringLiteral("Set_Appserver");
    ExpectArgCount(name, args, 2);
    const QString protocol = TextArg(name, args[0]), server = TextArg(name, args[1]);
    if (protocol.size() > kMaxAppserverText || server.size() > kMaxAppserverText)
        throw remote::EArgumentError(
            QStringLiteral("%1: el protocolo y el servidor admiten hasta %2 caracteres cada uno")
                .arg(name)
                .arg(kMaxAppserverText));
    call.Session.Protocol = protocol;
    call.Session.Server = server;
    return Variant();
}

// The closure keeps its own copy of the name, since it outlives this call. Registering it costs
// nothing; the error is raised on each call and names the method that was asked for.
TMethod NotImplemented(const QString& name) {
    return [name](TCallContext&, std::vector<Variant>&) -> Variant {
        throw remote::EServerError(
            QStringLiteral("El método %1 no está implementado en este servidor de aplicaciones").arg(name));
    };
}

} // namespace

void AddBasicMethods(TMethodTable& table) {
    table.Add(QStringLiteral("BuscarFechaServidor"), BuscarFechaServidor);
    table.Add(QStringLiteral("EjecutarSQL"), EjecutarSQL);
    table.Add(QStringLiteral("DiviPol"), DiviPol);
    table.Add(QStringLiteral("Set_Appserver"), SetAppserver);
    for (const char* m : {"ProgramLogin", "ProcClientes", "ProcProveedores", "ProcTerceros", "ProcMovContable", "Progreso"})
        table.Add(QString::fromLatin1(m), NotImplemented(QString::fromLatin1(m)));
}

} // namespace appserver
