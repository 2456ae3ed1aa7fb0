#pragma once
// Framing shared by both ends of the HTTPS path (internal to the link).
#include <QByteArray>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace remote::wire {

inline constexpr const char* kPath = "/rpc";
inline constexpr const char* kContentType = "application/json";
/// Header naming the body's compression ("deflate": a zlib stream). A request that sends
/// kAcceptHeader: deflate may get a compressed answer.
inline constexpr const char* kEncodingHeader = "X-Varnek-Encoding";
inline constexpr const char* kAcceptHeader = "X-Varnek-Accept";
inline constexpr const char* kDeflate = "deflate";
/// Bodies smaller than this travel uncompressed.
inline constexpr qsizetype kCompressAbove = 16 * 1024;

/// The deepest nesting of arrays and objects a request or an answer may have: room for every
/// variant the encoding allows (arrays nested 64 levels, two JSON levels each), and far too
/// little to exhaust a thread's stack.
inline constexpr int kMaxNesting = 160;

enum class TParse { Ok, NotJson, TooDeep };
/// Parses a JSON text. Its nesting is measured first, so a deeper document is refused before
/// anything of it is built, copied or walked.
TParse ParseJson(std::string_view text, nlohmann::json& out);

QByteArray Deflate(const QByteArray& data);
/// One zlib stream of two pieces one after the other.
std::string Deflate(std::string_view first, std::string_view second);
/// Inflates a zlib stream; false when it is corrupt or grows beyond limit bytes.
bool Inflate(const QByteArray& data, qint64 limit, QByteArray& out);

/// Collects a body as its pieces arrive, inflating them as they come when the body is a zlib
/// stream, into one buffer (no piece kept twice).
class TBodyCollector {
public:
    /// Deflated: the pieces are a zlib stream, inflated to at most limit bytes. Expected: the
    /// length announced, room made for it at once (-1: unknown).
    TBodyCollector(bool deflated, qint64 limit, qint64 expected);
    ~TBodyCollector();
    TBodyCollector(const TBodyCollector&) = delete;
    TBodyCollector& operator=(const TBodyCollector&) = delete;
    /// False when the stream is corrupt or grows beyond the limit (then every later piece too).
    bool Add(const char* data, qsizetype size);
    /// The body once every piece has come; false when a zlib stream ended early or failed.
    bool Take(QByteArray& body);

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

/// A response body: the JSON object on one line; with an attachment, a line feed and then
/// the attachment's bytes (the object's result names their length).
std::string ResponseBody(const nlohmann::json& response, const QByteArray* attachment = nullptr);
/// Splits a response body; false when it is not one.
bool SplitResponse(const std::string& body, nlohmann::json& response, QByteArray& attachment);
/// The same for a body in a QByteArray, whose bytes the attachment then keeps (no copy).
bool SplitResponse(QByteArray body, nlohmann::json& response, QByteArray& attachment);

nlohmann::json ErrorResponse(const nlohmann::json& id, int code, const QString& message);

} // namespace remote::wire
