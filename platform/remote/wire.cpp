/*
 * Frames the bodies of the HTTPS path: JSON is parsed only after its nesting is measured, bodies
 * are compressed and inflated, and a JSON line is joined to or split from a raw attachment. A body
 * arriving in pieces goes through the collector's Add for each piece and then Take once; Inflate
 * runs the same two steps on a body already whole. Malformed input is reported by a false or a
 * TParse value, so callers must test the result before using the output.
 */
#include "remote/wire.h"

#include <zlib.h>

#include <cstring>

namespace remote::wire {

namespace {

// The deepest nesting of brackets outside strings; stops counting past limit.
int Nesting(std::string_view text, int limit) {
    // Brackets within strings do not count: [{"a":"]["}] measures 2. Whether they match is left to
    // the parser.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash shields just the next character, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Breaks off with deepest at limit + 1, which is enough for the caller's comparison.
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
    // The last argument turns exceptions off; a syntax error yields a discarded value instead.
    out = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    return out.is_discarded() ? TParse::NotJson : TParse::Ok;
}

QByteArray Deflate(const QByteArray& data) {
    // The worst-case size, so one call can hold the whole result. compress2 then replaces it with
    // the length really written. Level 1 favours speed over size.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 1) != Z_OK)
        return data;
    out.truncate(qsizetype(size));
    return out;
}

std::string Deflate(std::string_view first, std::string_view second) {
    std::string out(compressBound(uLong(first.size() + second.size())), '\0');
    z_stream zs{};
    if (deflateInit(&zs, 1) != Z_OK) throw std::bad_alloc();
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const std::string_view pieces[] = {first, second};
    int rc = Z_OK;
    // Z_NO_FLUSH keeps the stream open after the first piece and Z_FINISH closes it with the
    // second, so the pieces need not be joined in memory. Only the last rc matters.
    for (int i = 0; i < 2; ++i) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pieces[i].data()));
        zs.avail_in = uInt(pieces[i].size());
        rc = deflate(&zs, i == 1 ? Z_FINISH : Z_NO_FLUSH);
    }
    const size_t size = zs.total_out;
    // Frees the stream before the check below can throw.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::bad_alloc();  // the bound was too small: cannot happen
    out.resize(size);
    return out;
}

struct TBodyCollector::Impl {
    bool Deflated;
    qint64 Limit;
    // Its size is the room available; only the first Len bytes are data until Take trims it.
    QByteArray Out;
    qsizetype Len = 0;
    z_stream Zs{};
    bool Started = false;  // the inflater is set up
    bool Ended = false;    // the zlib stream is complete
    bool Failed = false;

    // Room for at least n more bytes after what is written.
    char* Room(qsizetype n) {
        // Doubling keeps repeated growth cheap: size 100, Len 90 and n 20 give 200. A resize may
        // move the buffer, so the pointer is asked for again before each write.
        if (Out.size() - Len < n) Out.resize(std::max(Out.size() * 2, Len + n));
        return Out.data() + Len;
    }
};

TBodyCollector::TBodyCollector(bool deflated, qint64 limit, qint64 expected) : FImpl(std::make_unique<Impl>()) {
    FImpl->Deflated = deflated;
    FImpl->Limit = limit;
    // Room for what the length announces, up to a bound: more grows as it arrives.
    if (expected > 0 && !deflated) FImpl->Out.resize(qsizetype(std::min<qint64>(expected, qint64(256) << 20)));
    // Started is set only if inflateInit succeeds, which tells the destructor whether to call
    // inflateEnd; otherwise Failed makes Add and Take return false.
    if (deflated) FImpl->Failed = !(FImpl->Started = inflateInit(&FImpl->Zs) == Z_OK);
}

TBodyCollector::~TBodyCollector() {
    if (FImpl->Started) inflateEnd(&FImpl->Zs);
}

bool TBodyCollector::Add(const char* data, qsizetype size) {
    Impl& d = *FImpl;
    if (d.Failed) return false;
    if (!d.Deflated) {
        // Plain pieces are not measured against Limit, which bounds inflated output.
        std::memcpy(d.Room(size), data, size_t(size));
        d.Len += size;
        return true;
    }
    d.Zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    d.Zs.avail_in = uInt(size);
    while (d.Zs.avail_in > 0 && !d.Ended) {
        // Inflated bytes run about four to ten times the stream's.
        const qsizetype room = std::max<qsizetype>(64 * 1024, qsizetype(d.Zs.avail_in) * 4);
        d.Zs.next_out = reinterpret_cast<Bytef*>(d.Room(room));
        d.Zs.avail_out = uInt(room);
        const int rc = inflate(&d.Zs, Z_NO_FLUSH);
        // The room offered less what inflate left unused is what it wrote.
        d.Len += room - qsizetype(d.Zs.avail_out);
        // Z_BUF_ERROR only means no progress was possible, so it is no failure. The limit is
        // checked after each step, so the buffer can pass it by at most one room before the
        // refusal.
        if (d.Len > d.Limit || (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)) return !(d.Failed = true);
        d.Ended = rc == Z_STREAM_END;
        if (rc == Z_BUF_ERROR && d.Zs.avail_out > 0) break;  // wants more input
    }
    return true;  // bytes after the end of the stream are left, as they always were
}

bool TBodyCollector::Take(QByteArray& body) {
    Impl& d = *FImpl;
    // A stream cut short never reaches Z_STREAM_END and is refused here.
    if (d.Failed || (d.Deflated && !d.Ended)) return false;
    d.Out.truncate(d.Len);
    body = std::move(d.Out);
    d.Len = 0;
    return true;
}

bool Inflate(const QByteArray& data, qint64 limit, QByteArray& out) {
    out.clear();
    TBodyCollector c(true, limit, -1);
    return c.Add(data.constData(), data.size()) && c.Take(out);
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

// For {"a":1}, a line feed and XY, lf is 7 and the attachment is the 2 bytes after it. No line
// feed and nothing after one both give an empty attachment.
bool SplitResponse(const std::string& body, nlohmann::json& response, QByteArray& attachment) {
    const size_t lf = body.find('\n');
    const std::string head = lf == std::string::npos ? body : body.substr(0, lf);
    if (ParseJson(head, response) != TParse::Ok || !response.is_object()) return false;
    attachment = lf == std::string::npos ? QByteArray()
                                         : QByteArray(body.data() + lf + 1, qsizetype(body.size() - lf - 1));
    return true;
}

bool SplitResponse(QByteArray body, nlohmann::json& response, QByteArray& attachment) {
    const qsizetype lf = body.indexOf('\n');
    // Head points into body, so it must be parsed before remove shifts the bytes.
    const std::string_view head(body.constData(), size_t(lf < 0 ? body.size() : lf));
    if (ParseJson(head, response) != TParse::Ok || !response.is_object()) return false;
    if (lf < 0) {
        attachment = QByteArray();
    } else {
        body.remove(0, lf + 1);  // moves the start only: the packet is not copied
        attachment = std::move(body);
    }
    return true;
}

nlohmann::json ErrorResponse(const nlohmann::json& id, int code, const QString& message) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"error", {{"code", code}, {"message", message.toStdString()}}}};
}

} // namespace remote::wire
