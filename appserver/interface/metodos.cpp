#include "appserver/interface/metodos.h"
#include "appserver/interface/corrida.h"
#include "appserver/interface/ingresoprograma.h"
#include "appserver/interface/libroerp.h"
#include "appserver/interface/pasarelalocal.h"
#include "appserver/interface/registroproceso.h"

#include "appserver/methods.h"
#include "rtl/exceptions.h"

#include <atomic>

namespace interfaz {

namespace {

// The process's override of the server's pacing setting; -1: none.
std::atomic<int> gPausaMs{-1};

// Method(DataIn, DataOut, Error): the array of DataIn, checked to have count elements.
const rtl::VariantArray& Entrada(const QString& metodo, std::vector<rtl::Variant>& args, size_t count) {
    appserver::ExpectArgCount(metodo, args, 3);
    const rtl::VariantArray& in = appserver::ArrayArg(metodo, args[0], count);
    return in;
}

rtl::Variant Responder(std::vector<rtl::Variant>& args, int32_t resultado, rtl::Variant dataOut, const QString& error) {
    args[1] = std::move(dataOut);
    args[2] = error;
    return resultado;
}

// The session number of DataIn must be the caller's, so nobody runs under, or blocks, the
// session of another user. Empty when it is (or when DataIn has no such number to check).
QString SesionAjena(const appserver::TCallContext& call, const rtl::Variant& in, size_t posicion) {
    if (!in.IsArray() || in.Count() <= int(posicion) || !in[int(posicion)].IsOrdinal()) return QString();
    const int32_t numero = in[int(posicion)].AsInteger();
    if (call.IsCallersSession(numero)) return QString();
    return QStringLiteral("La sesión %1 no es del usuario %2").arg(numero).arg(call.Session.User);
}

rtl::Variant ProgramLogin(appserver::TCallContext& call, std::vector<rtl::Variant>& args) {
    const QString m = QStringLiteral("ProgramLogin");
    const rtl::VariantArray& in = Entrada(m, args, 9);
    const TIngreso r =
        IngresarPrograma(call.Database, call.Session, appserver::TextArg(m, in[1]), appserver::TextArg(m, in[2]),
                         appserver::IntArg(m, in[4]), appserver::TextArg(m, in[5]));
    if (r.Resultado != riAceptado) {
        OlvidarIngreso(call.Session.Id);
        return Responder(args, r.Resultado, rtl::VarArrayOf({}), r.Error);
    }
    GuardarIngreso(call.Session.Id, r.Contexto);
    return Responder(args, 0, rtl::VarArrayOf({call.Session.Id, r.NomUsuario, r.NomEmpresa}), QString());
}

appserver::TMethod Interfaz(TInterfaz tipo, const QString& m) {
    return [tipo, m](appserver::TCallContext& call, std::vector<rtl::Variant>& args) {
        Entrada(m, args, 0);
        const QString ajena = SesionAjena(call, args[0], 0);
        if (!ajena.isEmpty()) return Responder(args, 1, rtl::VarArrayOf({}), ajena);
        const auto contexto = IngresoDe(call.Session.Id);
        if (!contexto)
            return Responder(args, 1, rtl::VarArrayOf({}),
                             QStringLiteral("La sesión no ha ingresado a un programa; llame a "
                                            "ProgramLogin antes de %1")
                                 .arg(m));
        try {
            CrearTablasErp(call.Database);
        } catch (const rtl::Exception& e) {
            return Responder(args, 1, rtl::VarArrayOf({}), e.Message());
        }
        TLibroErpSql libro(call.Database, contexto->Usuario);
        TPasarelaLocal pasarela(libro);
        TCorrida corrida(call.Database, pasarela, *contexto);
        const int pausa = gPausaMs.load();
        corrida.SetPausa(pausa >= 0 ? pausa : call.Settings.PaceMs);
        corrida.SetServidor(call.ServerInstance);
        TRespuestaCorrida r = corrida.Ejecutar(tipo, args[0]);
        return Responder(args, r.Resultado, std::move(r.DataOut), r.Error);
    };
}

// Progreso(DataIn [company, session, program, user]): DataOut [total, step, processed,
// employee] of the session's registry row.
rtl::Variant Progreso(appserver::TCallContext& call, std::vector<rtl::Variant>& args) {
    const QString m = QStringLiteral("Progreso");
    const rtl::VariantArray& in = Entrada(m, args, 4);
    const TClaveRegistro clave{int16_t(appserver::IntArg(m, in[0])), appserver::IntArg(m, in[1]),
                               appserver::TextArg(m, in[3]), appserver::TextArg(m, in[2])};
    const QString ajena = SesionAjena(call, args[0], 1);
    if (!ajena.isEmpty()) return Responder(args, 1, rtl::VarArrayOf({0, QString(), 0, 0}), ajena);
    if (clave.Usuario.trimmed().compare(call.Session.User.trimmed(), Qt::CaseInsensitive) != 0)
        return Responder(args, 1, rtl::VarArrayOf({0, QString(), 0, 0}),
                         QStringLiteral("El usuario %1 no es el de la sesión").arg(clave.Usuario));
    TEstadoRegistro e;
    if (!LeerRegistro(call.Database, clave, e))
        return Responder(args, 1, rtl::VarArrayOf({0, QString(), 0, 0}),
                         QStringLiteral("No hay registro del proceso de la sesión %1").arg(clave.Sesion));
    return Responder(args, 0, rtl::VarArrayOf({int32_t(e.Total), e.Descripcion, int32_t(e.NroRegistro), e.CodEmpleado}),
                     QString());
}

const appserver::TMethodRegistrar gRegistro([](appserver::TMethodTable& t) {
    t.Add(QStringLiteral("ProgramLogin"), &ProgramLogin);
    t.Add(QStringLiteral("ProcClientes"), Interfaz(TInterfaz::Clientes, "ProcClientes"));
    t.Add(QStringLiteral("ProcProveedores"), Interfaz(TInterfaz::Proveedores, "ProcProveedores"));
    t.Add(QStringLiteral("ProcTerceros"), Interfaz(TInterfaz::Terceros, "ProcTerceros"));
    t.Add(QStringLiteral("ProcMovContable"), Interfaz(TInterfaz::MovContable, "ProcMovContable"));
    t.Add(QStringLiteral("Progreso"), &Progreso);
});

}  // namespace

int PausaPorRegistroMs() { return gPausaMs.load(); }
void SetPausaPorRegistroMs(int ms) { gPausaMs.store(ms < 0 ? -1 : ms); }

}  // namespace interfaz
