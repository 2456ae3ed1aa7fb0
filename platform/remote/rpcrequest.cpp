/*
 * Turns one received JSON-RPC request body into a finished answer. ServeRpc inflates and parses
 * the body, checks the envelope and hands the method to Dispatch, which checks the parameters,
 * calls the application server and returns the result, with any packet set aside as an attachment.
 * Failures in those steps are thrown and meet in a single catch that builds the error answer. The
 * answer is then measured against the memory budget, compressed if the caller accepts it and there
 * is room, and counted in the metrics. The remaining functions build ready error bodies for
 * requests that are turned away before a call is served.
 */
#include "remote/rpcrequest.h"

#include "db/param.h"
#include "remote/errors.h"
#include "remote/listenerlog.h"
#include "remote/metrics.h"
#include "remote/variantjson.h"
#include "remote/wire.h"

#include <chrono>
#include <zlib.h>

namespace remote {

using nlohmann::json;

namespace {

// Throws if the value is not a string, so callers test the type first, through Member or
// is_string.
QString Text(const json& j) { return QString::fromStdString(j.get_ref<const std::string&>()); }

[[noreturn]] void BadParams(const QString& message) { throw ERemoteError(ecInvalidParams, message); }

// The reference returned points into params and lives only as long as it does. A missing member
// and one of the wrong type give different messages under the same code.
const json& Member(const json& params, const char* name, json::value_t kind) {
    const auto it = params.find(name);
    if (it == params.end()) BadParams(QStringLiteral("Falta el parámetro «%1»").arg(QLatin1String(name)));
    // Only array and string are known here: any other kind makes the check fail whatever the
    // value, so a new kind needs its own test.
    const bool ok = kind == json::value_t::array ? it->is_array() : kind == json::value_t::string && it->is_string();
    if (!ok) BadParams(QStringLiteral("El parámetro «%1» es de otro tipo").arg(QLatin1String(name)));
    return *it;
}

// A variant or parameter list the client sent that does not decode is a fault of the call's
// parameters, answered as such (the client-side code is for answers that do not decode).
template <typename F>
auto Decoded(F&& decode) -> decltype(decode()) {
    // Only the decoding goes inside this wrapper. An EProtocolError thrown by the server's own
    // work must not be blamed on the client's parameters.
    try {
        return decode();
    } catch (const EProtocolError& e) {
        BadParams(e.Message());
    }
}

// Serves one decoded request; returns the result and sets attachment for packets.
json Dispatch(IServer& server, const std::string& method, const json& params, const QString& peer,
              QByteArray& attachment, bool& hasAttachment) {
    if (!params.is_object()) BadParams(QStringLiteral("Los parámetros deben ser un objeto"));
    if (method == "login") {
        const TLoginAnswer a = server.LoginUser(Text(Member(params, "user", json::value_t::string)),
                                                Text(Member(params, "password", json::value_t::string)), peer);
        return {{"session", a.Session.toStdString()}, {"userType", a.UserType.toStdString()}};
    }
    // Login is the one method served without a session. An unknown method sent without one is
    // therefore answered as a missing parameter, not as an unknown method.
    const QString session = Text(Member(params, "session", json::value_t::string));
    if (method == "logout") {
        server.Logout(session);
        return nullptr;
    }
    if (method == "invoke") {
        const QString name = Text(Member(params, "name", json::value_t::string));
        const json& list = Member(params, "args", json::value_t::array);
        std::vector<rtl::Variant> args;
        args.reserve(list.size());
        Decoded([&] {
            for (const auto& a : list) args.push_back(DecodeVariant(a));
        });
        rtl::Variant result = server.Invoke(session, name, args);
        json back = json::array();
        // The arguments are encoded after the call and in their original order, so what goes back
        // is whatever Invoke left in them.
        for (const auto& a : args) back.push_back(EncodeVariant(a));
        return {{"result", EncodeVariant(result)}, {"args", std::move(back)}};
    }
    if (method == "getRecords") {
        db::TParams p;
        const json& list = Member(params, "params", json::value_t::array);
        Decoded([&] { DecodeParams(list, p); });
        attachment = server.GetRecords(session, Text(Member(params, "provider", json::value_t::string)),
                                       Text(Member(params, "commandText", json::value_t::string)), p);
        hasAttachment = true;
        // Only the packet's size goes in the JSON. The reader needs it to know how many bytes to
        // take after the object.
        return {{"packet", uint64_t(attachment.size())}};
    }
    if (method == "providerNames") {
        json names = json::array();
        for (const auto& n : server.ProviderNames(session)) names.push_back(n.toStdString());
        return {{"names", std::move(names)}};
    }
    throw ERemoteError(ecRpcMethod,
                       QStringLiteral("Método de protocolo desconocido «%1»").arg(QString::fromStdString(method)));
}

// The method as a figure's label: one of the protocol's, or "otro" (a client's text never
// becomes a label).
std::string_view MethodLabel(const std::string& method) {
    // Returns the literal, not a view of the caller's text, so the label outlives the request. A
    // method added to Dispatch but not here is counted as "otro".
    for (std::string_view m : {"login", "logout", "invoke", "getRecords", "providerNames"})
        if (method == m) return m;
    return "otro";
}

} // namespace

// The id is null because the request was refused without being parsed, so there is none to echo.
std::string TooLargeBody(qint64 limit) {
    return wire::ResponseBody(wire::ErrorResponse(
        nullptr, ecTooLarge,
        QStringLiteral("La solicitud excede el tamaño máximo de %1 bytes que admite el servidor").arg(limit)));
}

std::string BadFraming() {
    return wire::ResponseBody(wire::ErrorResponse(
        nullptr, ecInvalidRequest,
        QStringLiteral("La solicitud no indica bien la longitud de su cuerpo: un solo Content-Length, o "
                       "Transfer-Encoding «chunked» con trozos bien formados")));
}

std::string BusyBody() {
    return wire::ResponseBody(wire::ErrorResponse(
        nullptr, ecServer,
        QStringLiteral("El servidor de aplicaciones está recibiendo otras solicitudes grandes; intente de nuevo en un momento")));
}

TRpcAnswer ServeRpc(IServer& server, const TRpcCall& call) {
    const auto started = std::chrono::steady_clock::now();
    std::string_view method = "otro";
    std::string result = "ok";
    TRpcAnswer answer;
    // Created before anything can fail, so error answers carry a charge too.
    answer.Charge = std::make_shared<TAnswerCharge>(call.Budget);
    json id = nullptr;
    json response;
    QByteArray attachment;
    bool hasAttachment = false;
    bool readOnly = true;  // the call reads only (a refused or failed call changed nothing)
    try {
        std::string_view body = call.Body;
        QByteArray inflated;
        if (call.BodyDeflated) {
            // fromRawData does not copy: it reads the caller's buffer in place, which must stay
            // alive during the call. MaxBytes bounds the inflated size, so a small body cannot
            // expand without limit.
            if (!wire::Inflate(QByteArray::fromRawData(body.data(), qsizetype(body.size())), call.MaxBytes, inflated))
                throw ERemoteError(ecTooLarge,
                                   QStringLiteral("La solicitud comprimida no es válida o excede el tamaño máximo"));
            // The view now points into inflated, which is declared outside this block so that it
            // is still there when the body is parsed.
            body = std::string_view(inflated.constData(), size_t(inflated.size()));
        }
        json request;
        switch (wire::ParseJson(body, request)) {
        case wire::TParse::NotJson:
            throw ERemoteError(ecParse, QStringLiteral("La solicitud no es un documento JSON válido"));
        case wire::TParse::TooDeep:
            throw ERemoteError(ecInvalidRequest,
                               QStringLiteral("La solicitud anida arreglos u objetos a más de %1 niveles")
                                   .arg(wire::kMaxNesting));
        case wire::TParse::Ok: break;
        }
        // The id is taken before the envelope is checked, so a bad request can still be matched by
        // its sender: {"id":7,"method":5} is refused with id 7. An id of another type is answered
        // as null.
        if (request.is_object() && request.contains("id")) {
            const json& i = request["id"];
            if (i.is_number() || i.is_string() || i.is_null()) id = i;
        }
        // The object test comes first because the lookups after it need an object. A batch (an
        // array) and a notification (no id) are both refused here.
        if (!request.is_object() || request.value("jsonrpc", json()) != "2.0" || !request.contains("method") ||
            !request["method"].is_string() || !request.contains("id"))
            throw ERemoteError(ecInvalidRequest, QStringLiteral("La solicitud no es una llamada JSON-RPC 2.0"));
        static const json noParams = json::object();
        const auto params = request.find("params");
        const std::string name = request["method"].get<std::string>();
        method = MethodLabel(name);
        // Decides how the budget treats the answer below. A new method that only reads must be
        // added here, or its answer will be kept even past the budget.
        readOnly = name == "getRecords" || name == "providerNames";
        if (params != request.end() && params->is_object()) {
            const auto session = params->find("session");
            if (session != params->end() && session->is_string()) answer.Charge->SetSession(Text(*session));
        }
        // The server's readers grow the answer's charge as they go.
        TAnswerScope scope(answer.Charge.get());
        // Absent params count as an empty object, so the client is told which parameter is
        // missing.
        json reply = Dispatch(server, name, params == request.end() ? noParams : *params, call.Peer, attachment,
                              hasAttachment);
        response = {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(reply)}};
    } catch (const std::exception& e) {
        // The system's own errors are the client's to read; anything else is a fault here.
        if (!dynamic_cast<const rtl::Exception*>(&e))
            ListenerLog("excepcion", QStringLiteral("Error interno al atender «%1» de %2: %3")
                                         .arg(QLatin1String(method), call.Peer, QString::fromUtf8(e.what())));
        const ErrorReply r = ErrorReplyFor(e);
        result = std::to_string(r.Code);
        response = wire::ErrorResponse(id, r.Code, r.Message);
        // Keeps a packet fetched before the failure from being sent behind the error object.
        hasAttachment = false;
    }
    // The packet stays where the provider wrote it: it goes out after the object, or into the
    // same zlib stream, never copied behind the object first.
    answer.Body = wire::ResponseBody(response);
    // The newline parts the object from the packet and counts towards the size: a 40-byte object
    // with a 1000-byte packet makes 41 + 1000 = 1041 bytes.
    if (hasAttachment) {
        answer.Body.push_back('\n');
        answer.Attachment = std::move(attachment);
    }
    // Computed anew at each use, since the body and the attachment change below.
    const auto size = [&] { return qint64(answer.Body.size()) + answer.Attachment.size(); };
    // A read past the budgets is refused; a call that may have changed something keeps its
    // answer, so its outcome is never hidden.
    const QString refusal = readOnly ? answer.Charge->Resize(size()) : QString();
    if (!readOnly) answer.Charge->Keep(size());
    // An empty text means the budget accepted the answer. Otherwise the packet is dropped first,
    // and the charge is then set to the size of the short error that replaces it.
    if (!refusal.isEmpty()) {
        result = std::to_string(ecServer);
        answer.Attachment = QByteArray();
        answer.Body = wire::ResponseBody(wire::ErrorResponse(id, ecServer, refusal));
        answer.Charge->Resize(size());
    }
    // Compressing needs room for the stream beside the answer; without it the answer goes as it is.
    if (call.AcceptsDeflate && size() > wire::kCompressAbove &&
        answer.Charge->Grow(qint64(compressBound(uLong(size())))).isEmpty()) {
        answer.Body = wire::Deflate(answer.Body,
                                    std::string_view(answer.Attachment.constData(), size_t(answer.Attachment.size())));
        // Cleared only after Deflate has read it through the view. Left in place, the packet would
        // be sent a second time, uncompressed, after the stream.
        answer.Attachment = QByteArray();
        answer.Deflated = true;
        // Gives back the room reserved above: the charge falls to the size of the compressed body
        // alone.
        answer.Charge->Resize(size());
    }
    // The result label is "ok" or the error code as text, including the code of a budget refusal.
    // A request that fails before its method is read is counted under "otro".
    metrics::Count("vnmtupexd_solicitudes_total", {{"metodo", method}, {"resultado", result}});
    metrics::Observe("vnmtupexd_solicitud_segundos", {{"metodo", method}},
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return answer;
}

} // namespace remote
