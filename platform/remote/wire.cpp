#include "remote/wire.h"

#include <zlib.h>

namespace remote::wire {

namespace {

// The deepest nesting of brackets outside strings; stops counting past limit.
int Nesting(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest && (deepest = depth) > limit) break;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

TParse ParseJson(std::string_view text, nlohmann::json& out) {
    if (Nesting(text, kMaxNesting) > kMaxNesting) return TParse::TooDeep;
    out = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    return out.is_discarded() ? TParse::NotJson : TParse::Ok;
}

QByteArray Deflate(const QByteArray& data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 1) != Z_OK)
        return data;
    out.truncate(qsizetype(size));
    return out;
}

bool Inflate(const QByteArray& data, qint64 limit, QByteArray& out) {
    out.clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    char chunk[64 * 1024];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        const qsizetype got = qsizetype(sizeof chunk - zs.avail_out);
        if (out.size() + got > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, got);
        if (rc == Z_OK && zs.avail_in == 0 && got == 0) break;  // truncated stream
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}

std::string ResponseBody(const nlohmann::json& response, const QByteArray* attachment) {
    // dump() escapes line feeds inside strings, so the first raw line feed ends the object.
    std::string body = response.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (attachment) {
        body.push_back('\n');
        body.append(attachment->constData(), size_t(attachment->size()));
    }
    return body;
}

bool SplitResponse(const std::string& body, nlohmann::json& response, QByteArray& attachment) {
    const size_t lf = body.find('\n');
    const std::string head = lf == std::string::npos ? body : body.substr(0, lf);
    if (ParseJson(head, response) != TParse::Ok || !response.is_object()) return false;
    attachment = lf == std::string::npos ? QByteArray()
                                         : QByteArray(body.data() + lf + 1, qsizetype(body.size() - lf - 1));
    return true;
}

nlohmann::json ErrorResponse(const nlohmann::json& id, int code, const QString& message) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"error", {{"code", code}, {"message", message.toStdString()}}}};
}

} // namespace remote::wire
