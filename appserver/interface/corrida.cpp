#include "appserver/interface/corrida.h"
#include "appserver/interface/reclamo.h"
#include "appserver/interface/documentoerrores.h"
#include "appserver/interface/logproceso.h"
#include "appserver/interface/marcado.h"
#include "appserver/interface/puntoprueba.h"
#include "appserver/interface/registroproceso.h"
#include "appserver/serverinstance.h"
#include "appserver/serverlog.h"

#include "db/datapacket.h"
#include "db/param.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"

#include <QMutex>
#include <QSet>
#include <QThread>
#include <optional>

namespace interfaz {

namespace {

struct TEntrada {
    int32_t Sesion = 0;
    QString Sentencia;
    int32_t Consecutivo = 0;
    rtl::TDateTime Fecha;
};

[[noreturn]] void ArregloInvalido(const QString& detalle) {
    throw rtl::Exception(QStringLiteral("Arreglo de entrada no válido: ") + detalle);
}

TEntrada LeerEntrada(TInterfaz tipo, const rtl::Variant& v) {
    const bool mov = tipo == TInterfaz::MovContable;
    const int n = mov ? 5 : 4;
    if (!v.IsArray() || v.Count() != n) ArregloInvalido(QStringLiteral("se esperaban %1 elementos").arg(n));
    TEntrada e;
    if (!v[0].IsOrdinal()) ArregloInvalido(QStringLiteral("el elemento 0 (sesión) no es entero"));
    e.Sesion = v[0].AsInteger();
    if (!v[1].IsString()) ArregloInvalido(QStringLiteral("el elemento 1 (identificador) no es texto"));
    if (!v[2].IsString() || v[2].AsString().trimmed().isEmpty())
        ArregloInvalido(QStringLiteral("el elemento 2 (sentencia) no es un texto"));
    e.Sentencia = v[2].AsString();
    if (mov) {
        if (!v[3].IsOrdinal()) ArregloInvalido(QStringLiteral("el elemento 3 (consecutivo) no es entero"));
        e.Consecutivo = v[3].AsInteger();
    }
    const rtl::Variant& f = v[mov ? 4 : 3];
    if ((f.VarType() & rtl::varTypeMask) != rtl::varDate)
        ArregloInvalido(QStringLiteral("el elemento %1 (fecha) no es una fecha").arg(mov ? 4 : 3));
    e.Fecha = f.AsDateTime();
    return e;
}

// Runs of one company, session and program are one at a time in the whole process, so that
// two runs never share a registry row or a log.
QMutex gCandado;
QSet<QString> gEnCurso;

class TCandado {
public:
    explicit TCandado(QString clave) : FClave(std::move(clave)) {
        QMutexLocker l(&gCandado);
        FTomado = !gEnCurso.contains(FClave);
        if (FTomado) gEnCurso.insert(FClave);
    }
    ~TCandado() {
        if (!FTomado) return;
        QMutexLocker l(&gCandado);
        gEnCurso.remove(FClave);
    }
    bool Tomado() const { return FTomado; }

private:
    QString FClave;
    bool FTomado = false;
};

struct TFallo {
    int Fila;
    QString Mensaje;
};

// A run refused before anything was sent.
class ERechazo : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

QString Dia(rtl::TDateTime fecha) { return rtl::FormatDateTime(QStringLiteral("dd/mm/yyyy"), fecha); }

// The refusal of a send whose movements a voucher sent to a remote ERP holds, its answer not
// known yet; empty when none does.
QString Reservados(appserver::TDatabase& db, int16_t empresa, rtl::TDateTime fecha) {
    QSqlQuery q =
        db.Exec("SELECT r.NRO_CONS, r.URL_ERPS FROM SV_RECLA r WHERE r.EST_RECL = 'N' AND r.COD_EMPR = ?"
                " AND EXISTS (SELECT 1 FROM NM_DNCMO m WHERE m.COD_EMPR = r.COD_EMPR AND m.NRO_CONS = r.NRO_CONS"
                " AND m.FEC_PROC = ? AND m.EST_MOVI = ?) ORDER BY r.NRO_CONS",
                {empresa, rtl::TDateTime(rtl::DateOf(fecha)), QString::fromLatin1(kMovimientoEnviando)});
    if (!q.next()) return QString();
    return QStringLiteral("Los movimientos de la fecha %1 están reservados por el comprobante %2, enviado al ERP de %3 "
                          "sin respuesta: no se envían de nuevo hasta que el ERP diga si lo registró")
        .arg(Dia(fecha), q.value(0).toString(), q.value(1).toString());
}

// The vouchers the sent movements of a company and date went in.
QStringList ComprobantesDeLaFecha(appserver::TDatabase& db, int16_t empresa, rtl::TDateTime fecha) {
    QSqlQuery q = db.Exec("SELECT DISTINCT NRO_CONS FROM NM_DNCMO WHERE COD_EMPR = ? AND FEC_PROC = ?"
                          " AND EST_MOVI = ? AND NRO_CONS IS NOT NULL ORDER BY NRO_CONS",
                          {empresa, rtl::TDateTime(rtl::DateOf(fecha)), QString(kMovimientoEnviado)});
    QStringList l;
    while (q.next())
        l << q.value(0).toString();
    return l;
}

QString YaEnviados(rtl::TDateTime fecha, const QStringList& comprobantes) {
    constexpr qsizetype kMostrados = 5;
    if (comprobantes.size() == 1)
        return QStringLiteral("Los movimientos de la fecha %1 ya fueron enviados en el comprobante %2")
            .arg(Dia(fecha), comprobantes.front());
    const qsizetype n = comprobantes.size();
    const QString lista = n > kMostrados ? comprobantes.first(kMostrados).join(QStringLiteral(", ")) +
                                               QStringLiteral(" y %1 más").arg(n - kMostrados)
                                         : comprobantes.first(n - 1).join(QStringLiteral(", ")) +
                                               QStringLiteral(" y ") + comprobantes.last();
    return QStringLiteral("Los movimientos de la fecha %1 ya fueron enviados en los comprobantes %2")
        .arg(Dia(fecha), lista);
}

}  // namespace

QString NadaQueEnviar(appserver::TDatabase& db, int16_t empresa, bool movimientos, rtl::TDateTime fecha) {
    if (!movimientos)
        return QStringLiteral("No hay terceros para enviar con ingreso desde la fecha %1").arg(Dia(fecha));
    if (const QString reservados = Reservados(db, empresa, fecha); !reservados.isEmpty()) return reservados;
    const QStringList comprobantes = ComprobantesDeLaFecha(db, empresa, fecha);
    if (comprobantes.isEmpty()) return QStringLiteral("No hay movimientos pendientes para la fecha %1").arg(Dia(fecha));
    return YaEnviados(fecha, comprobantes);
}

db::TParams ParametrosSentencia(const QString& sql, int16_t empresa, rtl::TDateTime fecha) {
    db::TParams p;
    for (const QString& n : p.ParseSQL(sql, false)) {
        const QString u = n.toUpper();
        if (u == u"PSMCOD_EMPR")
            p.CreateParam(db::TFieldType::ftSmallint, n, db::TParamType::ptInput).SetAsSmallInt(empresa);
        else if (u == u"PDTFEC_INGR" || u == u"PDTFEC_PROC")
            p.CreateParam(db::TFieldType::ftDate, n, db::TParamType::ptInput).SetAsDate(fecha);
        else if (u == u"PSTEST_MOVI")
            p.CreateParam(db::TFieldType::ftString, n, db::TParamType::ptInput).SetAsString(kMovimientoPendiente);
        else throw rtl::Exception(QStringLiteral("La sentencia tiene un parámetro desconocido: :%1").arg(n));
    }
    return p;
}

QString RegistroNoConstruido(int fila, const QString& motivo) {
    return QStringLiteral("El registro %1 no se pudo construir: %2").arg(fila).arg(motivo);
}

QString ComprobanteNoEnviado(int32_t consecutivo, int fallos) {
    return QStringLiteral("El comprobante %1 no se envió: %2 movimientos no se pudieron construir")
        .arg(consecutivo)
        .arg(fallos);
}

namespace {

// The steps of one run, with what they pass each other: read and build, send, and mark the
// movements of a posted voucher (inside the gateway's posting transaction).
class TPasosCorrida {
public:
    TPasosCorrida(appserver::TDatabase& db, IPasarelaErp& pasarela, const TContextoCorrida& contexto,
                  const TEntrada& entrada, bool mov, TLogProceso& log, TRegistroProceso& reg, int pausaMs)
        : FDb(db), FPasarela(pasarela), FContexto(contexto), FEntrada(entrada), FMov(mov), FLog(log), FReg(reg),
          FPausaMs(pausaMs) {
        FComprobante.Consecutivo = entrada.Consecutivo;
        FComprobante.Fecha = entrada.Fecha;
    }

    /// Reads the rows of the statement and builds the records; a row that cannot be built is
    /// logged and the rest go on.
    void LeerYConstruir() {
        bool conNumeros = false;
        const db::DataPacket filas = Leer(conNumeros);
        if (conNumeros) {
            // The numbers of each line's movements, in the statement's last column.
            FNumeros.emplace();
            const size_t c = filas.Fields.size() - 1;
            for (const auto& f : filas.Rows)
                if (!LeerNumeros(f[c], *FNumeros)) {
                    appserver::ServerLog(QStringLiteral("Los números de los movimientos no se pudieron leer; se "
                                                        "marcan por sus valores de agrupación"));
                    FNumeros.reset();
                    break;
                }
        }
        PuntoDePrueba("registros leidos");
        QStringList nombres;
        for (const db::DataPacketField& f : filas.Fields)
            nombres << f.Name;
        const TColumnas columnas(nombres);
        std::optional<TConstructorTerceros> cTer;
        std::optional<TConstructorMovimientos> cMov;
        if (FMov) {
            cMov.emplace(columnas);
            FComprobante.Lineas.reserve(filas.Rows.size());
        } else {
            cTer.emplace(columnas);
            FTerceros.reserve(filas.Rows.size());
        }
        for (const std::vector<rtl::Variant>& fila : filas.Rows) {
            ++FTotal;
            try {
                if (FMov) FComprobante.Lineas.push_back(cMov->Construir(fila));
                else FTerceros.push_back(cTer->Construir(fila));
            } catch (const EConstruccion& ex) {
                FFallos.push_back({FTotal, ex.Message()});
            }
        }
        std::vector<std::pair<QString, QString>> lineas;
        lineas.reserve(FFallos.size());
        for (const TFallo& f : FFallos)
            lineas.emplace_back(QString::number(f.Fila), RegistroNoConstruido(f.Fila, f.Mensaje));
        FLog.Grabar(lineas);
    }

    /// Sends the records built: the third parties, or the voucher when every line was built
    /// (otherwise the voucher is logged as not sent). A voucher the gateway refuses ends the
    /// run with its reason, logged.
    TResultadoEnvio Enviar(TClaseTercero clase) {
        TResultadoEnvio envio;
        const int base = int(FFallos.size());
        if (!FMov && !FTerceros.empty()) {
            FEnviados = int(FTerceros.size());
            envio = FPasarela.EnviarTerceros(FContexto.Empresa, clase, FTerceros, [&](int i) {
                const TTercero& t = FTerceros[size_t(i - 1)];
                // The name is put together for the writes alone; the last record is always
                // written, by the steps that follow, with its own.
                if (i == FEnviados || FReg.Escribira())
                    FReg.Avance(base + i, t.Nit, (t.Nombre + u' ' + t.Apellido).trimmed());
                else FReg.Contar(base + i, t.Nit);
                Pausa();
            });
        } else if (FMov && !FFallos.empty()) {
            FLog.Grabar(QString::number(FEntrada.Consecutivo), ComprobanteNoEnviado(FEntrada.Consecutivo, int(FFallos.size())));
        } else if (FMov && !FComprobante.Lineas.empty()) {
            FEnviados = int(FComprobante.Lineas.size());
            try {
                // The voucher is posted and its movements marked in one transaction: after a
                // crash at any point each movement is in the books once, or still pending.
                envio = FPasarela.EnviarComprobante(
                    FContexto.Empresa, FComprobante,
                    [&](int i) {
                        const TMovimiento& m = FComprobante.Lineas[size_t(i - 1)];
                        bool ok = false;
                        const qlonglong tercero = m.CodTrel.toLongLong(&ok);
                        FReg.Avance(i, ok ? tercero : i, QStringLiteral("Cuenta ") + m.CodCuen);
                        Pausa();
                    },
                    [&](const QString& estado) { MarcarPublicados(estado); });
            } catch (const EMovimientosOcupados& ex) {
                // Another run posted them meanwhile (its post is what this one waited for):
                // said as the vouchers they went in, when they are in the books already.
                FRechazada = true;
                const QStringList otros = ComprobantesDeLaFecha(FDb, FContexto.Empresa, FEntrada.Fecha);
                FFatal = otros.isEmpty() ? ex.Message() : YaEnviados(FEntrada.Fecha, otros);
                FLog.Grabar(QString::number(FEntrada.Consecutivo), FFatal);
            } catch (const rtl::Exception& ex) {
                FFatal = QStringLiteral("El comprobante %1 no se registró: %2").arg(FEntrada.Consecutivo).arg(ex.Message());
                FLog.Grabar(QString::number(FEntrada.Consecutivo), FFatal);
            }
            if (envio.ComprobanteRegistrado) PuntoDePrueba("comprobante registrado");
        }
        return envio;
    }

    /// Marks the movements of the posted voucher as sent: exactly the numbers read with its
    /// lines, or, without them, the lines' grouping values. Runs inside the posting's
    /// transaction.
    void MarcarPublicados(const QString& estado) {
        MarcarEnviados(FDb, FContexto.Empresa, FComprobante, FNumeros ? &*FNumeros : nullptr, estado);
    }

    int Total() const { return FTotal; }
    int Enviados() const { return FEnviados; }
    const QString& Fatal() const { return FFatal; }
    bool Rechazada() const { return FRechazada; }

private:
    // For a voucher, the numbers of the movements it is made of, read with its lines (conNumeros):
    // exactly those are claimed when it is posted. A statement without that form, or whose
    // numbers cannot be read, leaves the claim to the lines' grouping values.
    db::DataPacket Leer(bool& conNumeros) {
        const db::TParams parametros = ParametrosSentencia(FEntrada.Sentencia, FContexto.Empresa, FEntrada.Fecha);
        const QString sn = FMov ? SentenciaConNumeros(FEntrada.Sentencia, FDb.LocalFile()) : QString();
        if (!sn.isEmpty()) {
            try {
                db::DataPacket p = FDb.ReadOnlyQuery(sn, parametros, FContexto.Alcance());
                conNumeros = !p.Fields.empty() && p.Fields.back().Name.compare(kColumnaNumeros, Qt::CaseInsensitive) == 0;
                return p;
            } catch (const rtl::Exception& ex) {
                appserver::ServerLog(QStringLiteral("Los números de los movimientos no se pudieron leer; se marcan por "
                                                    "sus valores de agrupación: ") +
                                     ex.Message());
            }
        }
        return FDb.ReadOnlyQuery(FEntrada.Sentencia, parametros, FContexto.Alcance());
    }

    void Pausa() const {
        if (FPausaMs > 0) QThread::msleep(FPausaMs);
    }

    appserver::TDatabase& FDb;
    IPasarelaErp& FPasarela;
    const TContextoCorrida& FContexto;
    const TEntrada& FEntrada;
    const bool FMov;
    TLogProceso& FLog;
    TRegistroProceso& FReg;
    const int FPausaMs;
    int FTotal = 0, FEnviados = 0;
    QString FFatal;
    bool FRechazada = false;
    std::vector<TTercero> FTerceros;
    TComprobante FComprobante;
    std::optional<std::vector<qlonglong>> FNumeros;
    std::vector<TFallo> FFallos;
};

TClaseTercero ClaseDe(TInterfaz tipo) {
    return tipo == TInterfaz::Clientes      ? TClaseTercero::Cliente
           : tipo == TInterfaz::Proveedores ? TClaseTercero::Proveedor
                                            : TClaseTercero::Tercero;
}

}  // namespace

TRespuestaCorrida TCorrida::Ejecutar(TInterfaz tipo, const rtl::Variant& dataIn) {
    TRespuestaCorrida r;
    r.DataOut = rtl::VarArrayOf({int32_t(0), QString(), int32_t(0), int32_t(0)});
    TEntrada e;
    try {
        e = LeerEntrada(tipo, dataIn);
    } catch (const rtl::Exception& ex) {
        r.Resultado = 1;
        r.Error = ex.Message();
        return r;
    }
    const TCandado candado(
        QStringLiteral("%1|%2|%3").arg(FContexto.Empresa).arg(e.Sesion).arg(FContexto.Programa.trimmed().toUpper()));
    if (!candado.Tomado()) {
        r.Resultado = 1;
        r.Error = QStringLiteral("Ya hay un proceso en curso para la sesión %1").arg(e.Sesion);
        return r;
    }

    TLogProceso log(FDb, FContexto.Empresa, e.Sesion, FContexto.Usuario, FContexto.Programa, e.Fecha);
    std::optional<TRegistroProceso> reg;
    std::optional<TPasosCorrida> pasos;
    std::vector<TRechazo> rechazos;
    int aceptados = 0;
    QString fatal;
    try {
        // The rows that runs of a crashed server left "going" go first.
        appserver::ClearRunsOfGoneServers(FDb);
        reg.emplace(FDb, TClaveRegistro{FContexto.Empresa, e.Sesion, FContexto.Usuario, FContexto.Programa},
                    FPausaMs > 0 ? 0 : FIntervaloMs, FServidor);
        pasos.emplace(FDb, FPasarela, FContexto, e, tipo == TInterfaz::MovContable, log, *reg, FPausaMs);
        reg->Paso(QStringLiteral("Leyendo registros"), 0);
        pasos->LeerYConstruir();
        // Nothing read: nothing pending, or another run took it since the preview. Never a
        // success of nothing.
        if (pasos->Total() == 0)
            throw ERechazo(NadaQueEnviar(FDb, FContexto.Empresa, tipo == TInterfaz::MovContable, e.Fecha));
        reg->Paso(QStringLiteral("Enviando a Siesa"), pasos->Total());
        TResultadoEnvio envio = pasos->Enviar(ClaseDe(tipo));
        fatal = pasos->Fatal();
        r.Rechazada = pasos->Rechazada();
        aceptados = envio.Aceptados;
        rechazos = std::move(envio.Rechazos);
        reg->Paso(rechazos.empty() && log.Cantidad() == 0 ? QStringLiteral("Proceso terminado")
                                                          : QStringLiteral("Proceso terminado con errores"),
                  pasos->Total());
        reg->Final(pasos->Total());
    } catch (const std::exception& ex) {
        fatal = dynamic_cast<const rtl::Exception*>(&ex) ? static_cast<const rtl::Exception&>(ex).Message()
                                                         : QString::fromUtf8(ex.what());
        const bool rechazo = dynamic_cast<const ERechazo*>(&ex) != nullptr;
        r.Rechazada = rechazo;
        log.Grabar(rechazo && tipo == TInterfaz::MovContable ? QString::number(e.Consecutivo) : QStringLiteral("Error"),
                   fatal);
        // The registry row ends too, so the progress monitor does not show the run as going.
        if (reg) {
            try {
                reg->Paso(QStringLiteral("Proceso terminado con errores"), pasos ? pasos->Total() : 0);
            } catch (const rtl::Exception& fin) {
                appserver::ServerLog(QStringLiteral("El registro de la corrida no se pudo cerrar: ") + fin.Message());
            }
        }
    }

    const int total = pasos ? pasos->Total() : 0;
    r.Resultado = log.Cantidad();
    r.Error = fatal;
    r.Leidos = total;
    // A refused run handed nothing to the ERP, whatever it had built.
    r.Enviados = pasos && !r.Rechazada ? pasos->Enviados() : 0;
    r.Aceptados = aceptados;
    if (!log.FalloEscritura().isEmpty()) {
        if (!r.Error.isEmpty()) r.Error += QStringLiteral("; ");
        r.Error += QStringLiteral("No se pudo escribir el log de errores: ") + log.FalloEscritura();
    }
    const int procesados = reg ? reg->NroRegistro() : 0;
    // Element 4 tells a client that the run was refused and sent nothing.
    const int32_t rechazada = r.Rechazada ? 1 : 0;
    if (!rechazos.empty())
        r.DataOut = rtl::VarArrayOf({int32_t(2), QString::fromUtf8(DocumentoErrores(rechazos)), int32_t(procesados),
                                     int32_t(rechazos.size()), rechazada});
    else r.DataOut = rtl::VarArrayOf({int32_t(0), QString(), int32_t(procesados), int32_t(0), rechazada});
    return r;
}

}  // namespace interfaz
