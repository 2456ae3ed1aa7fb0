#pragma once
// One JSON-RPC request served on an application server, apart from how it arrived: the body
// is decoded (inflated, nesting bounded, checked), dispatched and answered (internal to the
// link; the HTTPS listener calls it for each request it has read whole).
#include "remote/answerbudget.h"
#include "remote/server.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <string_view>

namespace remote {

struct TRpcCall {
    std::string_view Body;            // as received
    bool BodyDeflated = false;        // sent with X-Varnek-Encoding: deflate
    bool AcceptsDeflate = false;      // sent with X-Varnek-Accept: deflate
    QString Peer;                     // the caller's address
    qint64 MaxBytes = 0;              // body limit once inflated
    TAnswerBudget* Budget = nullptr;  // memory for the answer (none: unbounded)
};

struct TRpcAnswer {
    std::string Body;
    QByteArray Attachment;                  // the packet, sent as it is right after Body (empty when Deflated)
    bool Deflated = false;                  // Body is a zlib stream of everything (X-Varnek-Encoding: deflate)
    std::shared_ptr<TAnswerCharge> Charge;  // the answer's memory, until it has been written
};

/// Serves the call; never throws: every failure is answered as a JSON-RPC error.
TRpcAnswer ServeRpc(IServer& server, const TRpcCall& call);

/// The error answer of a body beyond limit bytes (also sent with HTTP status 413).
std::string TooLargeBody(qint64 limit);
/// The error answer of a request whose body length is not told by exactly one Content-Length
/// or a Transfer-Encoding of exactly "chunked", or whose chunked framing is broken or beyond
/// its bounds (also sent with HTTP status 400).
std::string BadFraming();
/// The error answer of a large body that arrives while others take the room for them (also
/// sent with HTTP status 503).
std::string BusyBody();

} // namespace remote
