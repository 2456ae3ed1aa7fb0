#include "appserver/interface/corrida.h"
#include "appserver/interface/documentoerrores.h"
#include "appserver/interface/logproceso.h"
#include "appserver/interface/marcado.h"
#include "appserver/interface/puntoprueba.h"
#include "appserver/interface/registroproceso.h"
#include "appserver/serverinstance.h"

#include "db/datapacket.h"
#include "db/param.h"
#include "rtl/exceptions.h"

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

}  // namespace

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

    const bool mov = tipo == TInterfaz::MovContable;
    const TClaseTercero clase = tipo == TInterfaz::Clientes      ? TClaseTercero::Cliente
                                : tipo == TInterfaz::Proveedores ? TClaseTercero::Proveedor
                                                                 : TClaseTercero::Tercero;
    TLogProceso log(FDb, FContexto.Empresa, e.Sesion, FContexto.Usuario, FContexto.Programa, e.Fecha);
    std::optional<TRegistroProceso> reg;
    std::vector<TRechazo> rechazos;
    int total = 0, enviados = 0, aceptados = 0;
    QString fatal;
    try {
        // The rows that runs of a crashed server left "going" go first.
        appserver::ClearRunsOfGoneServers(FDb);
        reg.emplace(FDb, TClaveRegistro{FContexto.Empresa, e.Sesion, FContexto.Usuario, FContexto.Programa},
                    FPausaMs > 0 ? 0 : FIntervaloMs, FServidor);
        reg->Paso(QStringLiteral("Leyendo registros"), 0);

        // Read and build; a row that cannot be built is logged and the rest go on.
        std::optional<TConstructorTerceros> cTer;
        std::optional<TConstructorMovimientos> cMov;
        std::vector<TTercero> terceros;
        TComprobante comp;
        comp.Consecutivo = e.Consecutivo;
        comp.Fecha = e.Fecha;
        std::vector<TFallo> fallos;
        // For a voucher, the numbers of the movements it is made of, read from the same
        // snapshot as its lines: exactly those are claimed when it is posted. A statement
        // without that form leaves the claim to the lines' grouping values.
        const db::TParams parametros = ParametrosSentencia(e.Sentencia, FContexto.Empresa, e.Fecha);
        const QString sn = mov ? SentenciaNumeros(e.Sentencia) : QString();
        std::vector<db::DataPacket> lecturas;
        if (!sn.isEmpty()) {
            try {
                lecturas = FDb.ReadOnlyQueries({e.Sentencia, sn}, parametros);
            } catch (const rtl::Exception&) {
            }
        }
        if (lecturas.empty()) lecturas = FDb.ReadOnlyQueries({e.Sentencia}, parametros);
        const db::DataPacket& filas = lecturas.front();
        std::optional<std::vector<qlonglong>> numeros;
        if (lecturas.size() > 1) {
            numeros.emplace();
            numeros->reserve(lecturas[1].Rows.size());
            for (const auto& f : lecturas[1].Rows)
                numeros->push_back(f[0].AsInt64());
        }
        PuntoDePrueba("registros leidos");
        QStringList nombres;
        for (const db::DataPacketField& f : filas.Fields)
            nombres << f.Name;
        const TColumnas columnas(nombres);
        if (mov) cMov.emplace(columnas);
        else cTer.emplace(columnas);
        if (mov) comp.Lineas.reserve(filas.Rows.size());
        else terceros.reserve(filas.Rows.size());
        for (const std::vector<rtl::Variant>& fila : filas.Rows) {
            ++total;
            try {
                if (mov) comp.Lineas.push_back(cMov->Construir(fila));
                else terceros.push_back(cTer->Construir(fila));
            } catch (const EConstruccion& ex) {
                fallos.push_back({total, ex.Message()});
            }
        }
        for (const TFallo& f : fallos)
            log.Grabar(QString::number(f.Fila), RegistroNoConstruido(f.Fila, f.Mensaje));

        reg->Paso(QStringLiteral("Enviando a Siesa"), total);
        const int base = int(fallos.size());
        const auto pausa = [this] {
            if (FPausaMs > 0) QThread::msleep(FPausaMs);
        };
        TResultadoEnvio envio;
        if (!mov && !terceros.empty()) {
            enviados = int(terceros.size());
            envio = FPasarela.EnviarTerceros(FContexto.Empresa, clase, terceros, [&](int i) {
                const TTercero& t = terceros[size_t(i - 1)];
                reg->Avance(base + i, t.Nit, (t.Nombre + u' ' + t.Apellido).trimmed());
                pausa();
            });
        } else if (mov && !fallos.empty()) {
            log.Grabar(QString::number(e.Consecutivo), ComprobanteNoEnviado(e.Consecutivo, int(fallos.size())));
        } else if (mov && !comp.Lineas.empty()) {
            enviados = int(comp.Lineas.size());
            try {
                // The voucher is posted and its movements marked in one transaction: after a
                // crash at any point each movement is in the books once, or still pending.
                envio = FPasarela.EnviarComprobante(
                    FContexto.Empresa, comp,
                    [&](int i) {
                        const TMovimiento& m = comp.Lineas[size_t(i - 1)];
                        bool ok = false;
                        const qlonglong tercero = m.CodTrel.toLongLong(&ok);
                        reg->Avance(i, ok ? tercero : i, QStringLiteral("Cuenta ") + m.CodCuen);
                        pausa();
                    },
                    [&] { MarcarEnviados(FDb, comp, numeros ? &*numeros : nullptr); });
            } catch (const EMovimientosOcupados& ex) {
                fatal = ex.Message();
                log.Grabar(QString::number(e.Consecutivo), fatal);
            } catch (const rtl::Exception& ex) {
                fatal = QStringLiteral("El comprobante %1 no se registró: %2").arg(e.Consecutivo).arg(ex.Message());
                log.Grabar(QString::number(e.Consecutivo), fatal);
            }
            if (envio.ComprobanteRegistrado) PuntoDePrueba("comprobante registrado");
        }
        aceptados = envio.Aceptados;
        rechazos = std::move(envio.Rechazos);
        reg->Paso(rechazos.empty() && log.Cantidad() == 0 ? QStringLiteral("Proceso terminado")
                                                          : QStringLiteral("Proceso terminado con errores"),
                  total);
        reg->Final(total);
    } catch (const std::exception& ex) {
        fatal = dynamic_cast<const rtl::Exception*>(&ex) ? static_cast<const rtl::Exception&>(ex).Message()
                                                         : QString::fromUtf8(ex.what());
        log.Grabar(QStringLiteral("Error"), fatal);
        // The registry row ends too, so the progress monitor does not show the run as going.
        if (reg) {
            try {
                reg->Paso(QStringLiteral("Proceso terminado con errores"), total);
            } catch (const rtl::Exception&) {
            }
        }
    }

    r.Resultado = log.Cantidad();
    r.Error = fatal;
    r.Leidos = total;
    r.Enviados = enviados;
    r.Aceptados = aceptados;
    if (!log.FalloEscritura().isEmpty()) {
        if (!r.Error.isEmpty()) r.Error += QStringLiteral("; ");
        r.Error += QStringLiteral("No se pudo escribir el log de errores: ") + log.FalloEscritura();
    }
    const int procesados = reg ? reg->NroRegistro() : 0;
    if (!rechazos.empty())
        r.DataOut = rtl::VarArrayOf(
            {int32_t(2), QString::fromUtf8(DocumentoErrores(rechazos)), int32_t(procesados), int32_t(rechazos.size())});
    else r.DataOut = rtl::VarArrayOf({int32_t(0), QString(), int32_t(procesados), int32_t(0)});
    return r;
}

}  // namespace interfaz
