#pragma once
// One interface run: reads the rows of the statement the screen sent (read-only, its markers
// bound, never spliced), builds the records, sends them through the ERP gateway, keeps the
// run's registry row current, logs process failures, marks the movements of a posted voucher
// as sent, and answers with the Siesa error document of the rejected lines.
#include "appserver/database.h"
#include "appserver/interface/pasarela.h"
#include "db/param.h"
#include "rtl/variant.h"

#include <QString>

namespace interfaz {

/// The interface kinds, as the screen numbers them.
enum class TInterfaz { Clientes = 0, Proveedores = 1, Terceros = 2, MovContable = 3 };

/// Who runs: what the program login of the session established.
struct TContextoCorrida {
    int16_t Empresa = 0;
    QString Usuario;
    QString Programa;
    /// The statement reads rows of this company alone, whatever its text says.
    appserver::TCompanyScope Alcance() const { return {{Empresa}}; }
};

/// What a run answers: the method's result, DataOut and the error text; and, for the
/// record of sends, its counts of records.
struct TRespuestaCorrida {
    int32_t Resultado = 0;
    rtl::Variant DataOut;
    QString Error;
    int Leidos = 0;     // rows of the statement
    int Enviados = 0;   // records handed to the ERP (third parties, or the voucher's lines)
    int Aceptados = 0;  // records the ERP posted
    /// Refused before anything was sent: nothing pending, or another run took the movements.
    bool Rechazada = false;
};

/// Value of EST_MOVI for movements pending and sent.
inline constexpr const char* kMovimientoPendiente = "P";
inline constexpr const char* kMovimientoEnviado = "E";

/// The parameters of a statement the screen sent, bound to their values: PSMCOD_EMPR the
/// company, PDTFEC_INGR or PDTFEC_PROC the date, PSTEST_MOVI pending; any other marker is an
/// error.
db::TParams ParametrosSentencia(const QString& sql, int16_t empresa, rtl::TDateTime fecha);
/// The log lines of a row that could not become a record, and of a voucher not sent for them.
QString RegistroNoConstruido(int fila, const QString& motivo);
QString ComprobanteNoEnviado(int32_t consecutivo, int fallos);
/// Why a run whose statement reads no row sends nothing: the movements of the date already
/// posted (and in which vouchers), or nothing pending at all.
QString NadaQueEnviar(appserver::TDatabase& db, int16_t empresa, bool movimientos, rtl::TDateTime fecha);

class TCorrida {
public:
    TCorrida(appserver::TDatabase& db, IPasarelaErp& pasarela, TContextoCorrida contexto)
        : FDb(db), FPasarela(pasarela), FContexto(std::move(contexto)) {}

    /// Milliseconds to wait after each record sent (0: none), so a demo run can be watched.
    void SetPausa(int ms) { FPausaMs = ms; }
    /// The identifier of the server that runs it (serverinstance.h), kept with the run.
    void SetServidor(const QString& id) { FServidor = id; }
    /// Milliseconds between registry writes when not paced.
    void SetIntervaloRegistro(int ms) { FIntervaloMs = ms; }

    /// Runs an interface with its input array (four elements for the third-party kinds, five
    /// for the movements). Never throws: failures come back in the answer.
    TRespuestaCorrida Ejecutar(TInterfaz tipo, const rtl::Variant& dataIn);

private:
    appserver::TDatabase& FDb;
    IPasarelaErp& FPasarela;
    TContextoCorrida FContexto;
    int FPausaMs = 0;
    int FIntervaloMs = 200;
    QString FServidor;
};

}  // namespace interfaz
