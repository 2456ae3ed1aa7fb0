#pragma once
// The daemon's health and figures for load balancers, systemd and monitoring, on a listener
// of its own (plain HTTP, loopback by default): GET /salud answers 200 when the server is
// alive, its database answers and the ERP gateway's books answer, else 503 with the reason;
// GET /metricas answers the figures in the Prometheus text format. Requests are one line
// and a few headers, read under a short deadline, one at a time.
#include <QString>
#include <thread>

namespace remote {
class TRpcServer;
}

namespace appserver {

class TServer;

struct THealthReport {
    bool Healthy = false;
    QString Text;  // one line per check, in Spanish
};

/// Checks the server: the listener's event loop (when given), the database, the gateway's books.
THealthReport CheckHealth(TServer& server, remote::TRpcServer* listener);

class THealthListener {
public:
    THealthListener(TServer& server, remote::TRpcServer* listener);
    ~THealthListener();
    /// Binds address:port (0: any free port); rtl::Exception when it cannot.
    void Start(const QString& address, int port);
    void Stop();
    int Port() const { return FPort; }

private:
    void Serve();
    void Answer(int client);

    TServer& FServer;
    remote::TRpcServer* FListener;
    int FSocket = -1;
    int FWake[2] = {-1, -1};  // a byte here ends Serve
    int FPort = 0;
    bool FHealthy = true;
    std::thread FThread;
};

}  // namespace appserver
