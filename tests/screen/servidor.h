#pragma once
// The application server the screen tests talk to: the reference server over the demo
// database, running in this process behind a recorder that keeps every provider request
// and can answer the server's date with a fixed one (the server's clock cannot be set).
#include "db/param.h"
#include "remote/server.h"
#include "rtl/datetime.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct TPeticion {
    QString Proveedor;
    QString Sentencia;
    db::TParams Parametros;
};

class TServidorGrabador : public remote::IServer {
public:
    explicit TServidorGrabador(std::shared_ptr<remote::IServer> Real) : FReal(std::move(Real)) {}

    QString Login(const QString& user, const QString& password, const QString& peer) override;
    remote::TLoginAnswer LoginUser(const QString& user, const QString& password, const QString& peer) override;
    void Logout(const QString& session) override;
    rtl::Variant Invoke(const QString& session, const QString& method,
                        std::vector<rtl::Variant>& args) override;
    QByteArray GetRecords(const QString& session, const QString& provider,
                          const QString& commandText, const db::TParams& params) override;
    QStringList ProviderNames(const QString& session) override;

    std::vector<TPeticion> Peticiones;
    /// While set, a provider read waits before reading; it gives up, as the server's read
    /// does, when its client has gone. Soltadas counts the reads given up that way.
    std::atomic<bool> Retener{false};
    std::atomic<int> Retenidas{0}, Soltadas{0};
    /// A provider read fails with this text, when set.
    QString Falla;
    /// Answers as a server of before the pre-check: it has no method PreValidar.
    std::atomic<bool> SinPrevalidar{false};
    std::optional<rtl::TDateTime> FechaFija;
    /// Dates the server's date answers first, one per call, before FechaFija.
    void FijarFechas(std::initializer_list<rtl::TDateTime> Fechas);
    /// The methods called so far, from any thread, in order; Olvidar clears the list.
    QStringList Metodos();
    void Olvidar();
    /// The input array of the last interface method called (Proc...).
    rtl::Variant UltimaEntrada();

private:
    std::shared_ptr<remote::IServer> FReal;
    std::mutex FM;  // the worker thread calls too
    std::deque<rtl::TDateTime> FFechas;
    QStringList FMetodos;
    rtl::Variant FUltimaEntrada;
};

/// The demo database and server, made once per test process in a temporary folder.
struct TDemo {
    QString Carpeta;     // data folder of the server
    QString BaseDatos;   // the SQLite file
    std::shared_ptr<TServidorGrabador> Servidor;
};
TDemo& Demo();

/// Loads the module through its load entry as the host does, for the demo user and a
/// company, reaching the test server of the local computer, in the task area of that window
/// (none: a window of its own); returns the screen's window.
uintptr_t CargarPantalla(uintptr_t pTareas = 0, const char16_t* pEmpresa = u"1");
/// The same with a protocol and a server computer of the caller's choice ("DCOM" and
/// "127.0.0.1:port" reach a daemon over HTTPS).
uintptr_t CargarPantallaEn(const char16_t* pProtocolo, const char16_t* pServidor, uintptr_t pTareas = 0);
