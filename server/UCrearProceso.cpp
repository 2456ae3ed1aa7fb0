/*
 * Runs one remote call on a worker thread and keeps its outcome for the owner. The owner sets the
 * index and the input before starting it; Execute() then opens a connection, logs in and calls the
 * method that the index picks from a table. Liberar() closes the connection on both the normal and
 * the failing path. Failures end as text in FError, since nothing may be thrown across to the
 * owner's thread.
 */
#include "server/UCrearProceso.h"

#include "host/sdcomconnection.h"
#include "host/ugnproce.h"
#include "rtl/convert.h"
#include "rtl/exceptions.h"

namespace {

// A copy that shares nothing with the caller's value, so neither thread ever writes into
// storage the other one holds.
rtl::Variant Separada(const rtl::Variant& V) {
    // A value that is no array ends the recursion; an array is rebuilt, so [1, [2, 3]] yields a
    // new outer and a new inner array.
    if (!V.IsArray()) return V;
    rtl::VariantArray e;
    e.reserve(V.Count());
    for (const rtl::Variant& x : V.Elements()) e.push_back(Separada(x));
    return rtl::Variant(std::move(e));
}

// Indexed by FIndice: the order here must match the numbers documented at Indice().
const char* const kMetodos[] = {"ProcClientes", "ProcProveedores", "ProcTerceros", "ProcMovContable"};

} // namespace

TThLiquidador::TThLiquidador(bool pBoSusp) {
    if (!pBoSusp) Start();
}

// Waits here and not just in the base destructor, which runs after this class's members are gone
// while Execute() could still be using them.
TThLiquidador::~TThLiquidador() { WaitFor(); }

void TThLiquidador::SetDataIn(const rtl::Variant& V) { FDataIn = Separada(V); }

void TThLiquidador::SetDataOut(const rtl::Variant& V) { FDataOut = Separada(V); }

void TThLiquidador::Liberar() {
    if (FDcomCnction) FDcomCnction->Close();
    FDcomCnction.reset();
    Terminate();
}

void TThLiquidador::Execute() {
    // Created in the body, so the connection is made on the worker thread and not on the
    // constructor's.
    FDcomCnction = std::make_unique<SDCOMConnection>();
    // Each worker has its own connection object: there is no apartment to enter.
    try {
        rtl::Variant error;
        try {
            rtl::Variant datos = rtl::VarArrayOf(
                {gStAliasCnx, gStCodiUsua, gStPassUsua, gStTipoUsuario, rtl::StrToInt(gStCodiEmpr),
                 gStNombProg, gStDirIP, gStProtocolo, QStringLiteral("N")});
            rtl::Variant salida = rtl::VarArrayOf({});
            error = QString();

            // Exactly "DCOM" is the classic server on gStParSrv; anything else the local
            // computer's server with its public-key token.
            FDcomCnction->ConfigurarSesion();
            FDcomCnction->Open();
            const bool dcom = gStProtocolo == QLatin1String("DCOM");
            if (!dcom) {
                rtl::Variant protocolo = gStProtocolo, servidor = gStParSrv;
                FDcomCnction->AppServer().Invoke(QStringLiteral("Set_Appserver"), {&protocolo, &servidor});
            }
            const int32_t r = FDcomCnction->AppServer()
                                  .Invoke(QStringLiteral("ProgramLogin"), {&datos, &salida, &error})
                                  .AsInteger();
            if (r != 0)
                throw rtl::Exception(QStringLiteral("Error al iniciar sesión: ") + error.AsString());

            datos = FDataIn;
            salida = rtl::VarArrayOf({});
            int32_t resultado = 0;
            // An index outside the table skips the call after a good login: the result stays 0 and
            // the output an empty array.
            if (FIndice >= 0 && FIndice < int32_t(std::size(kMetodos)))
                resultado = FDcomCnction->AppServer()
                                .Invoke(QLatin1String(kMetodos[FIndice]), {&datos, &salida, &error})
                                .AsInteger();
            FInResultado = resultado;
            FDataOut = salida;
        } catch (...) {
            // The handlers further out just build the text, so the connection is released before
            // the exception reaches them.
            Liberar();
            throw;
        }
        Liberar();
        // The result and output are already stored, so a method that returns them along with an
        // error text leaves both for the owner.
        if (!error.AsString().isEmpty()) throw rtl::Exception(error.AsString());
    } catch (const rtl::Exception& e) {
        FError = QStringLiteral("Error en la ejecución del hilo de Liquidación: ") + e.Message();
    } catch (const std::exception& e) {
        FError = QStringLiteral("Error en la ejecución del hilo de Liquidación: ") + QString::fromUtf8(e.what());
    }
}
