#pragma once
// Failures of the application-server link. Each kind is its own class so callers can tell a
// refused login from an unreachable server; every message is the Spanish text a user sees.
#include "rtl/exceptions.h"

namespace remote {

/// Base of every failure of the link; Code() is the wire code of the kind (see ErrorCode).
class ERemoteError : public rtl::Exception {
public:
    ERemoteError(int code, QString message) : rtl::Exception(std::move(message)), FCode(code) {}
    int Code() const noexcept { return FCode; }

private:
    int FCode;
};

/// Wire codes (the JSON-RPC error codes of the protocol, docs/protocol.md).
enum ErrorCode : int {
    ecParse = -32700,          // the body is not JSON
    ecInvalidRequest = -32600, // not a JSON-RPC 2.0 request
    ecRpcMethod = -32601,      // no such protocol method (login, invoke, ...)
    ecInvalidParams = -32602,  // protocol parameters of the wrong shape or kind
    ecServer = -32000,         // the server failed while serving the call
    ecLoginRefused = -32001,   // wrong user or password
    ecSession = -32002,        // no session, unknown or expired session
    ecUnknownMethod = -32003,  // the application server has no method of that name
    ecProvider = -32004,       // a provider refused or failed the request
    ecArguments = -32005,      // arguments of a method of the wrong number or kind
    ecTooLarge = -32006,       // request body beyond the server's limit
    ecUnreachable = -32010,    // client side: no answer from the server's address
    ecTimeout = -32011,        // client side: the server did not answer in time
    ecActivation = -32012,     // client side: no such server, or its identity does not match
    ecProtocol = -32013,       // client side: the answer is not a valid protocol answer
};

#define REMOTE_EXCEPTION(Name, Code)                                                               \
    class Name : public ERemoteError {                                                             \
    public:                                                                                        \
        explicit Name(QString message) : ERemoteError(Code, std::move(message)) {}               \
    }

REMOTE_EXCEPTION(EServerUnreachable, ecUnreachable);
REMOTE_EXCEPTION(ETimeout, ecTimeout);
REMOTE_EXCEPTION(EActivationError, ecActivation);
REMOTE_EXCEPTION(EProtocolError, ecProtocol);
REMOTE_EXCEPTION(ELoginRefused, ecLoginRefused);
REMOTE_EXCEPTION(ESessionError, ecSession);
REMOTE_EXCEPTION(EUnknownMethod, ecUnknownMethod);
REMOTE_EXCEPTION(EProviderError, ecProvider);
REMOTE_EXCEPTION(EArgumentError, ecArguments);
REMOTE_EXCEPTION(EServerError, ecServer);

#undef REMOTE_EXCEPTION

/// The exception of a wire code with its message (unknown codes give EServerError).
[[noreturn]] void ThrowRemoteError(int code, const QString& message);

/// The wire code and message a server reports for an exception it caught.
struct ErrorReply {
    int Code = ecServer;
    QString Message;
};
ErrorReply ErrorReplyFor(const std::exception& e);

} // namespace remote
