#pragma once
// One JSON-RPC request served on an application server, apart from how it arrived: the body
// is decoded (inflated, nesting bounded, checked), dispatched and answered (internal to the
// link; the HTTPS listener calls it for each request it has read whole).
#include "remote/server.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace remote {

struct TRpcCall {
    std::string_view Body;        // as received
    bool BodyDeflated = false;    // sent with X-Varnek-Encoding: deflate
    bool AcceptsDeflate = false;  // sent with X-Varnek-Accept: deflate
    QString Peer;                 // the caller's address
    qint64 MaxBytes = 0;          // body limit once inflated
};

struct TRpcAnswer {
    std::string Body;
    QByteArray Attachment;  // the packet, sent as it is right after Body (empty when Deflated)
    bool Deflated = false;  // Body is a zlib stream of everything (X-Varnek-Encoding: deflate)
};

/// Serves the call; never throws: every failure is answered as a JSON-RPC error.
TRpcAnswer ServeRpc(IServer& server, const TRpcCall& call);

/// The error answer of a body beyond limit bytes (also sent with HTTP status 413).
std::string TooLargeBody(qint64 limit);
/// The error answer of a large body that arrives while others take the room for them (also
/// sent with HTTP status 503).
std::string BusyBody();

} // namespace remote
