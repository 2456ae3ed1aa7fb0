/*
 * Turns link failures into a wire code and message and back, so an error caught on one side can be
 * rethrown as its own class on the other.
 */
#include "remote/errors.h"

namespace remote {

void ThrowRemoteError(int code, const QString& message) {
    switch (code) {
    case ecLoginRefused: throw ELoginRefused(message);
    case ecSession: throw ESessionError(message);
    case ecUnknownMethod: throw EUnknownMethod(message);
    case ecProvider: throw EProviderError(message);
    case ecArguments:
    case ecInvalidParams: throw EArgumentError(message);
    case ecServer: throw EServerError(message);
    case ecUnreachable: throw EServerUnreachable(message);
    case ecTimeout: throw ETimeout(message);
    case ecActivation: throw EActivationError(message);
    // These four collapse into one class, so Code() then reads ecProtocol: -32700 comes out as
    // -32013.
    case ecParse:
    case ecInvalidRequest:
    case ecRpcMethod:
    case ecProtocol: throw EProtocolError(message);
    default: throw ERemoteError(code == 0 ? int(ecServer) : code, message);
    }
}

ErrorReply ErrorReplyFor(const std::exception& e) {
    // Must precede the rtl::Exception test, which would also match and flatten every code to
    // ecServer.
    if (auto* r = dynamic_cast<const ERemoteError*>(&e)) return {r->Code(), r->Message()};
    if (auto* x = dynamic_cast<const rtl::Exception*>(&e)) return {ecServer, x->Message()};
    return {ecServer, QStringLiteral("Error interno del servidor de aplicaciones: %1")
                          .arg(QString::fromUtf8(e.what()))};
}

} // namespace remote
