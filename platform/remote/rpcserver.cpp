#include "remote/rpcserver.h"

#include "remote/rpcrequest.h"
#include "remote/wire.h"
#include "rtl/exceptions.h"

#include <QFileInfo>
#include <httplib.h>

#include <thread>

namespace remote {

struct TRpcServer::Impl {
    std::shared_ptr<IServer> Server;
    RpcServerSettings Settings;
    std::unique_ptr<httplib::SSLServer> Http;
    std::thread Thread;
    int BoundPort = 0;

    void Bind() {
        auto& d = *this;
        const auto& s = d.Settings;
        for (const QString& f : {s.CertificateFile, s.KeyFile})
            if (f.isEmpty() || !QFileInfo(f).isReadable())
                throw rtl::Exception(QStringLiteral("No se puede leer el archivo de certificado o clave «%1»").arg(f));
        d.Http = std::make_unique<httplib::SSLServer>(s.CertificateFile.toLocal8Bit().constData(),
                                                      s.KeyFile.toLocal8Bit().constData());
        if (!d.Http->is_valid())
            throw rtl::Exception(QStringLiteral("El certificado «%1» o la clave «%2» no son válidos")
                                     .arg(s.CertificateFile, s.KeyFile));
        const int threads = std::max(1, s.Threads);
        d.Http->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
        d.Http->set_payload_max_length(size_t(s.MaxRequestBytes));
        d.Http->set_read_timeout(std::chrono::seconds(s.ReadTimeoutSeconds));
        d.Http->set_keep_alive_max_count(1000);
        d.Http->set_tcp_nodelay(true);
        d.Http->Post(wire::kPath, [&d](const httplib::Request& req, httplib::Response& res) { d.Handle(req, res); });
        const std::string host = s.Address.toStdString();
        d.BoundPort = s.Port == 0 ? d.Http->bind_to_any_port(host) : (d.Http->bind_to_port(host, s.Port) ? s.Port : -1);
        if (d.BoundPort <= 0)
            throw rtl::Exception(QStringLiteral("No se pudo escuchar en %1:%2").arg(s.Address).arg(s.Port));
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        TRpcCall call;
        call.Body = req.body;
        call.BodyDeflated = req.get_header_value(wire::kEncodingHeader) == wire::kDeflate;
        call.AcceptsDeflate = req.get_header_value(wire::kAcceptHeader) == wire::kDeflate;
        call.Peer = QString::fromStdString(req.remote_addr);
        call.MaxBytes = Settings.MaxRequestBytes;
        TRpcAnswer answer = ServeRpc(*Server, call);
        if (answer.Deflated) res.set_header(wire::kEncodingHeader, wire::kDeflate);
        res.set_content(std::move(answer.Body), wire::kContentType);
    }
};

TRpcServer::TRpcServer(std::shared_ptr<IServer> server, RpcServerSettings settings)
    : FImpl(std::make_unique<Impl>()) {
    FImpl->Server = std::move(server);
    FImpl->Settings = std::move(settings);
}

TRpcServer::~TRpcServer() { Stop(); }

void TRpcServer::Start() {
    FImpl->Bind();
    FImpl->Thread = std::thread([this] { FImpl->Http->listen_after_bind(); });
    // Until the loop runs, a stop would be lost and the thread never joined.
    for (int i = 0; i < 5000 && !FImpl->Http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TRpcServer::Run() {
    FImpl->Bind();
    FImpl->Http->listen_after_bind();
}

void TRpcServer::Stop() {
    if (FImpl->Http) FImpl->Http->stop();
    if (FImpl->Thread.joinable()) FImpl->Thread.join();
}

int TRpcServer::Port() const { return FImpl->BoundPort; }

} // namespace remote
