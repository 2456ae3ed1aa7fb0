#pragma once
// The session of varnek-interfaz: the session texts written into the globals as a load writes
// them, the two data modules, the connection signed in as the base form signs in, the company
// found as the screen's company list finds it, and the preview the screen would send.
#include "cli/opciones.h"
#include "host/sclientdataset.h"
#include "host/sdcomconnection.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/variant.h"

#include <cstdio>

/// A failure before anything was sent: exit 3 with this reason.
class ENoInicio : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

/// The Spanish message of any failure.
QString MensajeDe(const std::exception& e);

/// A date as the options take it: yyyy-mm-dd, or the workstation's short date format.
rtl::TDateTime LeerFecha(const QString& Texto);

/// The consecutive of Movimiento Contable, with the screen's messages when it is missing or
/// not a number.
int32_t LeerConsecutivo(const QString& Texto);

class TSesionInterfaz {
public:
    explicit TSesionInterfaz(const TOpcionesInterfaz& Opciones) : FOp(Opciones) {}
    ~TSesionInterfaz();

    /// Signs in and finds the company; a refused login or an unknown company is ENoInicio.
    void Conectar();
    /// Opens the preview of the options' interface and date (the last day of the server's
    /// month when no date is given) and returns it.
    SClientDataSet* Consultar();
    /// ENoInicio when the preview brought nothing.
    void ExigirRegistros(SClientDataSet* Vista) const;

    rtl::TDateTime FechaServidor();
    /// Name(DataIn, DataOut, Error) on the connection's server; the method's result.
    int32_t Llamar(const QString& Metodo, rtl::Variant DataIn, rtl::Variant& DataOut, QString& Error);

    SDCOMConnection Conexion;
    SClientDataSet CdsGnEmpre{nullptr, QStringLiteral("CdsGnEmpre")};
    int16_t Empresa = 0;

private:
    const TOpcionesInterfaz& FOp;
};
