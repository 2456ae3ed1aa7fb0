#pragma once
// The ERP service's HTTPS listener: POST /v1/terceros, /v1/comprobante and /v1/estado with a
// JSON body and the user's credentials (HTTP Basic), GET /v1/salud (docs/erp.md).
#include "appserver/settings.h"
#include "erp/servicio.h"

#include <memory>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace erp {

class TEscucha {
public:
    TEscucha(TServicio& servicio, const appserver::ServerSettings& ajustes);
    ~TEscucha();
    /// Binds and serves on threads of its own; rtl::Exception when the certificate, the key
    /// or the address cannot be used.
    void Iniciar();
    int Puerto() const { return FPuerto; }
    void Detener();

private:
    TServicio& FServicio;
    appserver::ServerSettings FAjustes;
    std::unique_ptr<httplib::SSLServer> FServidor;
    std::thread FHilo;
    int FPuerto = 0;
};

}  // namespace erp
