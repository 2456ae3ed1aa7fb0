// Request bodies from the fuzzer, served on a server that accepts every call: whatever the
// bytes, the answer is one JSON-RPC object, a result or an error of a protocol code, and
// nothing crashes, overflows the stack or hangs. The first byte chooses the body's framing.
#include "db/param.h"
#include "remote/errors.h"
#include "remote/rpcrequest.h"
#include "remote/wire.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Echoes arguments back, as a method that changes nothing would.
class TAnyServer : public remote::IServer {
public:
    QString Login(const QString& user, const QString&, const QString&) override { return user; }
    void Logout(const QString&) override {}
    rtl::Variant Invoke(const QString&, const QString&, std::vector<rtl::Variant>& args) override {
        return args.empty() ? rtl::Variant() : args.front();
    }
    QByteArray GetRecords(const QString&, const QString&, const QString&, const db::TParams& p) override {
        return QByteArray::number(p.Count());
    }
    QStringList ProviderNames(const QString&) override { return {QStringLiteral("DtsTerceros")}; }
};

[[noreturn]] void Broken(const char* what, const std::string& body) {
    std::fprintf(stderr, "%s: %.400s\n", what, body.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static TAnyServer server;
    remote::TRpcCall call;
    call.BodyDeflated = data[0] & 1;
    call.AcceptsDeflate = data[0] & 2;
    call.Body = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
    call.Peer = QStringLiteral("127.0.0.1");
    call.MaxBytes = 1 << 20;
    remote::TRpcAnswer answer = remote::ServeRpc(server, call);
    if (answer.Deflated && !answer.Attachment.isEmpty()) Broken("a compressed answer with bytes after it", answer.Body);
    answer.Body.append(answer.Attachment.constData(), size_t(answer.Attachment.size()));  // as the wire has it
    if (answer.Deflated) {
        QByteArray plain;
        if (!remote::wire::Inflate(QByteArray::fromStdString(answer.Body), qint64(1) << 30, plain))
            Broken("a compressed answer does not inflate", answer.Body);
        answer.Body = plain.toStdString();
    }
    nlohmann::json response;
    QByteArray attachment;
    if (!remote::wire::SplitResponse(answer.Body, response, attachment)) Broken("not an answer", answer.Body);
    if (response.contains("error")) {
        // Only codes a server sends: the client-side ones (-32010 and on) never come back.
        const int code = response["error"].value("code", 0);
        static const int served[] = {remote::ecParse, remote::ecInvalidRequest, remote::ecRpcMethod,
                                     remote::ecInvalidParams, remote::ecServer, remote::ecTooLarge};
        if (std::find(std::begin(served), std::end(served), code) == std::end(served))
            Broken("an error code the server should not send", answer.Body);
    } else if (!response.contains("result")) {
        Broken("neither result nor error", answer.Body);
    }
    return 0;
}
