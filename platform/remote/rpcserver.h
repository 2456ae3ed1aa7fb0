#pragma once
// Serves an application server (remote/server.h) over HTTPS: JSON-RPC 2.0 requests on
// POST /rpc, as docs/protocol.md describes. Runs its own listener and worker threads.
#include "remote/server.h"

#include <QString>
#include <memory>

namespace remote {

struct RpcServerSettings {
    QString Address = QStringLiteral("127.0.0.1");  // where to listen
    int Port = 8443;                                // 0: any free port (see Port())
    QString CertificateFile;                        // PEM server certificate (chain)
    QString KeyFile;                                // PEM private key
    int Threads = 16;                               // worker threads (concurrent clients)
    qint64 MaxRequestBytes = 32 * 1024 * 1024;      // body limit, before and after inflating
    int ReadTimeoutSeconds = 30;                    // a client that sends nothing is dropped
};

class TRpcServer {
public:
    TRpcServer(std::shared_ptr<IServer> server, RpcServerSettings settings);
    ~TRpcServer();
    TRpcServer(const TRpcServer&) = delete;
    TRpcServer& operator=(const TRpcServer&) = delete;

    /// Binds and starts serving on a thread of its own; rtl::Exception when the certificate,
    /// the key or the address cannot be used.
    void Start();
    /// Blocks serving on the calling thread until Stop (from another thread or a signal).
    void Run();
    void Stop();
    /// The port actually bound (after Start or while Run).
    int Port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace remote
