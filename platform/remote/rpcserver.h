#pragma once
// Serves an application server (remote/server.h) over HTTPS: JSON-RPC 2.0 requests on
// POST /rpc, as docs/protocol.md describes. Connections are served by an event loop, so an
// idle or slow client holds a socket and a small buffer, never a thread; a request read
// whole goes to a pool of worker threads.
#include "remote/server.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace remote {

struct RpcServerSettings {
    QString Address = QStringLiteral("127.0.0.1");  // where to listen
    int Port = 8443;                                // 0: any free port (see Port())
    QString CertificateFile;                        // PEM server certificate (chain)
    QString KeyFile;                                // PEM private key
    int Threads = 16;                               // worker threads (calls served at once)
    qint64 MaxRequestBytes = 32 * 1024 * 1024;      // body limit, before and after inflating
    int HeaderTimeoutSeconds = 10;                  // TLS handshake and first request header
    int IdleTimeoutSeconds = 30;                    // a kept-alive connection without a request
    int ReadTimeoutSeconds = 30;                    // a request's body
    int WriteTimeoutSeconds = 120;                  // the client takes the whole answer
    int MaxConnectionsPerAddress = 128;             // beyond it a new connection is closed at once
    int MaxConnections = 4096;                      // also kept below the descriptor limit;
                                                    // when reached, the oldest idle one is closed
    qint64 AnswerBytes = 512LL << 20;               // answers being built or not yet read, in all
    qint64 AnswerBytesPerSession = 256LL << 20;     // the same, of one session
    QStringList TrustedProxies;                     // addresses that send the client's by PROXY
                                                    // header, not held by MaxConnectionsPerAddress
};

class TRpcServer {
public:
    TRpcServer(std::shared_ptr<IServer> server, RpcServerSettings settings);
    ~TRpcServer();
    TRpcServer(const TRpcServer&) = delete;
    TRpcServer& operator=(const TRpcServer&) = delete;

    /// Binds and starts serving on threads of its own; rtl::Exception when the certificate,
    /// the key or the address cannot be used.
    void Start();
    /// Starts and blocks the calling thread until Stop (from another thread).
    void Run();
    /// Closes the port and every connection, after the calls being served have ended.
    void Stop();
    /// Whether the listener's event loop answers within the time (the watchdog's check).
    bool Responsive(std::chrono::milliseconds within);
    /// The port actually bound (after Start or while Run).
    int Port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace remote
