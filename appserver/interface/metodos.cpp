#include "appserver/interface/metodos.h"
#include "appserver/interface/corrida.h"
#include "appserver/interface/historial.h"
#include "appserver/interface/ingresoprograma.h"
#include "appserver/interface/libroerp.h"
#include "appserver/interface/pasarelalocal.h"
#include "appserver/interface/pasarelaremota.h"
#include "appserver/interface/reclamo.h"
#include "appserver/interface/prevalidacion.h"
#include "appserver/interface/registroproceso.h"

#include "appserver/knownstatements.h"
#include "appserver/methods.h"
#include "appserver/serverlog.h"
#include "remote/errors.h"
#include "rtl/exceptions.h"

#include <optional>

#include <QDateTime>
#include <atomic>

namespace interfaz {

namespace {

// The process's override of the server's pacing setting; -1: none.
std::atomic<int> gPausaMs{-1};

// Minutes a finished run's registry row waits for its client's clean-up before a sweep
// deletes it, and seconds between sweeps of one process.
constexpr int kMinutosRegistroTerminado = 15;
constexpr qint64 kSegundosEntreBarridos = 60;
std::atomic<qint64> gUltimoBarrido{0};

// The run identifier of a run's DataIn (element 1), empty when it has none (the run itself
// then refuses the array).
QString IdentificadorCorrida(const rtl::Variant& dataIn) {
    if (!dataIn.IsArray()) return QString();
    const rtl::VariantArray& v = dataIn.Elements();
    return v.size() > 1 && v[1].IsString() ? v[1].AsString() : QString();
}

// What runs that ended left behind on this live server: sends whose end could not be
// recorded, registry rows their client never cleared. At most once a minute; a failure
// leaves it to the next one.
void Barrer(appserver::TCallContext& call) {
    const qint64 ahora = QDateTime::currentSecsSinceEpoch();
    qint64 ultimo = gUltimoBarrido.load();
    if (ahora - ultimo < kSegundosEntreBarridos || !gUltimoBarrido.compare_exchange_strong(ultimo, ahora)) return;
    try {
        CerrarEnviosSinCorrida(call.Database, call.ServerInstance);
        BorrarRegistrosTerminados(call.Database, kMinutosRegistroTerminado);
    } catch (const rtl::Exception& e) {
        appserver::ServerLog(QStringLiteral("El barrido de envíos terminados falló: ") + e.Message());
    }
}

// Method(DataIn, DataOut, Error): the array of DataIn, checked to have count elements.
const rtl::VariantArray& Entrada(const QString& metodo, std::vector<rtl::Variant>& args, size_t count) {
    appserver::ExpectArgCount(metodo, args, 3);
    const rtl::VariantArray& in = appserver::ArrayArg(metodo, args[0], count);
    return in;
}

// Replaces only the two output arguments and leaves args[0] as it came; the returned code becomes
// the method's own result.
rtl::Variant Responder(std::vector<rtl::Variant>& args, int32_t resultado, rtl::Variant dataOut, const QString& error) {
    args[1] = std::move(dataOut);
    args[2] = error;
    return resultado;
}

// The session number of DataIn must be the caller's, so nobody runs under, or blocks, the
// session of another user. Empty when it is (or when DataIn has no such number to check).
QString SesionAjena(const appserver::TCallContext& call, const rtl::Variant& in, size_t posicion) {
    // The tests run in this order so that the element is read only once it is known to exist.
    if (!in.IsArray() || in.Count() <= int(posicion) || !in[int(posicion)].IsOrdinal()) return QString();
    const int32_t numero = in[int(posicion)].AsInteger();
    if (call.IsCallersSession(numero)) return QString();
    return QStringLiteral("La sesión %1 no es del usuario %2").arg(numero).arg(call.Session.User);
}

rtl::Variant ProgramLogin(appserver::TCallContext& call, std::vector<rtl::Variant>& args) {
    const QString m = QStringLiteral("ProgramLogin");
    // DataIn must bring nine elements, though only 1, 2, 4 and 5 are read.
    const rtl::VariantArray& in = Entrada(m, args, 9);
    const TIngreso r =
        IngresarPrograma(call.Database, call.Session, appserver::TextArg(m, in[1]), appserver::TextArg(m, in[2]),
                         appserver::IntArg(m, in[4]), appserver::TextArg(m, in[5]));
    // A refused login also discards the context of an earlier accepted one, so the session cannot
    // go on sending under its previous program.
    if (r.Resultado != riAceptado) {
        OlvidarIngreso(call.Session.Id);
        return Responder(args, r.Resultado, rtl::VarArrayOf({}), r.Error);
    }
    GuardarIngreso(call.Session.Id, r.Contexto);
    return Responder(args, 0, rtl::VarArrayOf({call.Session.Id, r.NomUsuario, r.NomEmpresa}), QString());
}

// The statement of an interface as the server runs it: one the screen sends, its conditions
// written again (appserver/knownstatements.h); appserver::EStatementRefused naming the method.
QString SentenciaConocida(appserver::TCallContext& call, const QString& m, TInterfaz tipo, const QString& sentencia) {
    return appserver::AcceptStatement(appserver::InterfaceStatementSet(int(tipo)), m, sentencia,
                                      !call.Database.LocalFile())
        .Sql;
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
        Barrer(call);
        // Every send is recorded before it starts; a send that cannot be recorded does not run.
        std::optional<TRegistroEnvio> envio;
        try {
            envio.emplace(call.Database, *contexto, call.Session, tipo, args[0], call.ServerInstance);
        } catch (const rtl::Exception& e) {
            return Responder(args, 1, rtl::VarArrayOf({}), QStringLiteral("No se pudo registrar el envío: ") + e.Message());
        }
        const auto terminar = [&](TRespuestaCorrida r) {
            try {
                envio->Terminar(r);
            } catch (const rtl::Exception& e) {
                if (!r.Error.isEmpty()) r.Error += QStringLiteral("; ");
                r.Error += QStringLiteral("No se pudo completar el registro del envío: ") + e.Message();
            }
            return Responder(args, r.Resultado, std::move(r.DataOut), r.Error);
        };
        const auto fallo = [&](const QString& error) {
            TRespuestaCorrida r;
            r.Resultado = 1;
            r.DataOut = rtl::VarArrayOf({});
            r.Error = error;
            return terminar(std::move(r));
        };
        // What runs is the server's text of the statement; a malformed array is left for the run
        // to refuse.
        rtl::Variant entrada = args[0];
        if (entrada.IsArray() && entrada.Count() > 2 && entrada[2].IsString()) {
            try {
                entrada[2] = SentenciaConocida(call, m, tipo, entrada[2].AsString());
            } catch (const appserver::EStatementRefused& e) {
                return fallo(e.Message());
            }
        }
        TLibroErpSql libro(call.Database, contexto->Usuario);
        TPasarelaLocal local(libro);
        std::optional<TPasarelaRemota> remota;
        try {
            CrearTablasErp(call.Database);
            // The company's ERP: the local stand-in, or one reached over HTTPS. Claims that
            // runs left without the ERP's answer are resolved first.
            for (const QString& l : ResolverReclamos(call.Database, call.Settings, call.ServerInstance, contexto->Empresa))
                appserver::ServerLog(l);
            if (auto destino = DestinoErp(call.Database, contexto->Empresa, call.Settings))
                remota.emplace(call.Database, std::move(*destino), IdentificadorCorrida(entrada), call.ServerInstance);
        } catch (const rtl::Exception& e) {
            return fallo(e.Message());
        }
        TCorrida corrida(call.Database, remota ? static_cast<IPasarelaErp&>(*remota) : local, *contexto);
        const int pausa = gPausaMs.load();
        corrida.SetPausa(pausa >= 0 ? pausa : call.Settings.PaceMs);
        corrida.SetServidor(call.ServerInstance);
        return terminar(corrida.Ejecutar(tipo, entrada));
    };
}

// What a session that logged in may do for a company and program (GN_USEMP), as a program
// login would establish it; the reason in Error when it may not.
std::optional<TContextoCorrida> Permiso(appserver::TCallContext& call, const QString& m, const rtl::Variant& empresa,
                                        const rtl::Variant& programa, QString& error) {
    // Asks with the session's user and the company and program of this call, neither needing nor
    // changing the context ProgramLogin keeps.
    const TIngreso p =
        PermisoPrograma(call.Database, call.Session.User, appserver::IntArg(m, empresa), appserver::TextArg(m, programa));
    if (p.Resultado == riAceptado) return p.Contexto;
    error = p.Error;
    return std::nullopt;
}

// A date element: a date-time value, or nothing when null or unassigned.
std::optional<rtl::TDateTime> FechaOpcional(const QString& m, const rtl::Variant& v, const char* nombre) {
    // Null is left for the caller to judge: PreValidar refuses it, while Historial passes it on as
    // a bound that was not given.
    if (v.IsEmptyOrNull()) return std::nullopt;
    // Only the base type is compared, without its modifier bits. A number or a text holding a date
    // is refused, not converted.
    if ((v.VarType() & rtl::varTypeMask) != rtl::varDate)
        throw remote::EArgumentError(QStringLiteral("%1: el elemento %2 no es una fecha").arg(m, QLatin1String(nombre)));
    return v.AsDateTime();
}

// PreValidar(DataIn [company, program, interface 0-3, statement, date, consecutive]): the
// run's acceptance rules applied to the statement's rows; nothing is written.
rtl::Variant PreValidar(appserver::TCallContext& call, std::vector<rtl::Variant>& args) {
    const QString m = QStringLiteral("PreValidar");
    const rtl::VariantArray& in = Entrada(m, args, 6);
    const int32_t tipo = appserver::IntArg(m, in[2]);
    if (tipo < 0 || tipo > 3)
        throw remote::EArgumentError(QStringLiteral("PreValidar: la interfaz %1 no existe (0 a 3)").arg(tipo));
    QString sentencia = appserver::TextArg(m, in[3]);
    const auto fecha = FechaOpcional(m, in[4], "4 (fecha)");
    if (!fecha) throw remote::EArgumentError(QStringLiteral("PreValidar: el elemento 4 (fecha) no es una fecha"));
    const int32_t consecutivo = appserver::IntArg(m, in[5]);
    QString error;
    const auto contexto = Permiso(call, m, in[0], in[1], error);
    if (!contexto) return Responder(args, 1, rtl::VarArrayOf({}), error);
    try {
        sentencia = SentenciaConocida(call, m, TInterfaz(tipo), sentencia);
    } catch (const appserver::EStatementRefused& e) {
        return Responder(args, 1, rtl::VarArrayOf({}), e.Message());
    }
    const TPrevalidacion r = Prevalidar(call.Database, *contexto, TInterfaz(tipo), sentencia, *fecha, consecutivo);
    return Responder(args, r.Resultado, r.DataOut(), r.Error);
}

// Historial(DataIn [company, program, from, to, maximum rows, send number (optional)]): the
// record of the sends of a company and program.
rtl::Variant Historial(appserver::TCallContext& call, std::vector<rtl::Variant>& args) {
    const QString m = QStringLiteral("Historial");
    const rtl::VariantArray& in = Entrada(m, args, 5);
    TConsultaHistorial k;
    k.Desde = FechaOpcional(m, in[2], "2 (desde)");
    k.Hasta = FechaOpcional(m, in[3], "3 (hasta)");
    // A null maximum means 100 rows; a given one must lie between 1 and kMaximoHistorial, so 0 is
    // an error and not "no limit".
    k.Maximo = in[4].IsEmptyOrNull() ? 100 : appserver::IntArg(m, in[4]);
    if (k.Maximo < 1 || k.Maximo > kMaximoHistorial)
        throw remote::EArgumentError(
            QStringLiteral("Historial: el máximo de filas debe estar entre 1 y %1").arg(kMaximoHistorial));
    // The size is tested first, so a call with only five elements stays valid and leaves the send
    // number unset.
    if (in.size() > 5 && !in[5].IsEmptyOrNull()) k.Numero = appserver::IntArg(m, in[5]);
    QString error;
    const auto contexto = Permiso(call, m, in[0], in[1], error);
    // Both failure answers carry the same two elements, 0 and an empty array, so a client can
    // index DataOut whatever the result.
    if (!contexto) return Responder(args, 1, rtl::VarArrayOf({0, rtl::VarArrayOf({})}), error);
    // Company and program are taken from the granted context, not from DataIn, so the reading
    // covers exactly what was permitted.
    k.Empresa = contexto->Empresa;
    k.Programa = contexto->Programa;
    try {
        return Responder(args, 0, LeerHistorial(call.Database, k), QString());
    } catch (const rtl::Exception& e) {
        return Responder(args, 1, rtl::VarArrayOf({0, rtl::VarArrayOf({})}), e.Message());
    }
}

// Progreso(DataIn [company, session, program, user]): DataOut [total, step, processed,
// employee] of the session's registry row.
rtl::Variant Progreso(appserver::TCallContext& call, std::vector<rtl::Variant>& args) {
    const QString m = QStringLiteral("Progreso");
    const rtl::VariantArray& in = Entrada(m, args, 4);
    // The key takes the user before the program, while DataIn brings the program at 2 and the user
    // at 3; hence the crossed indexes.
    const TClaveRegistro clave{int16_t(appserver::IntArg(m, in[0])), appserver::IntArg(m, in[1]),
                               appserver::TextArg(m, in[3]), appserver::TextArg(m, in[2])};
    // The session number is at position 1 here, after the company, and not at 0 as in the sends.
    const QString ajena = SesionAjena(call, args[0], 1);
    if (!ajena.isEmpty()) return Responder(args, 1, rtl::VarArrayOf({0, QString(), 0, 0}), ajena);
    // Outer spaces and case are ignored, so "ANA " matches "ana"; the row is then looked up with
    // the user as it was sent.
    if (clave.Usuario.trimmed().compare(call.Session.User.trimmed(), Qt::CaseInsensitive) != 0)
        return Responder(args, 1, rtl::VarArrayOf({0, QString(), 0, 0}),
                         QStringLiteral("El usuario %1 no es el de la sesión").arg(clave.Usuario));
    TEstadoRegistro e;
    // A missing row is answered as a failure with the same four elements as a success, zeros and
    // an empty text.
    if (!LeerRegistro(call.Database, clave, e))
        return Responder(args, 1, rtl::VarArrayOf({0, QString(), 0, 0}),
                         QStringLiteral("No hay registro del proceso de la sesión %1").arg(clave.Sesion));
    return Responder(args, 0, rtl::VarArrayOf({int32_t(e.Total), e.Descripcion, int32_t(e.NroRegistro), e.CodEmpleado}),
                     QString());
}

// The four sends share one body and differ only in the type and in the name used in their
// messages.
const appserver::TMethodRegistrar gRegistro([](appserver::TMethodTable& t) {
    t.Add(QStringLiteral("ProgramLogin"), &ProgramLogin);
    t.Add(QStringLiteral("ProcClientes"), Interfaz(TInterfaz::Clientes, "ProcClientes"));
    t.Add(QStringLiteral("ProcProveedores"), Interfaz(TInterfaz::Proveedores, "ProcProveedores"));
    t.Add(QStringLiteral("ProcTerceros"), Interfaz(TInterfaz::Terceros, "ProcTerceros"));
    t.Add(QStringLiteral("ProcMovContable"), Interfaz(TInterfaz::MovContable, "ProcMovContable"));
    t.Add(QStringLiteral("Progreso"), &Progreso);
    t.Add(QStringLiteral("PreValidar"), &PreValidar);
    t.Add(QStringLiteral("Historial"), &Historial);
});

}  // namespace

// Returns -1 when no override is set, not the pace the server would then use.
int PausaPorRegistroMs() { return gPausaMs.load(); }
// Every negative collapses to -1, so -5 also removes the override. A change reaches sends that
// have not yet read the value; a run already under way keeps its pace.
void SetPausaPorRegistroMs(int ms) { gPausaMs.store(ms < 0 ? -1 : ms); }

}  // namespace interfaz
