#pragma once
// Framing shared by both ends of the HTTPS path (internal to the link).
#include <QByteArray>
#include <QString>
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
/// Inflates a zlib stream; false when it is corrupt or grows beyond limit bytes.
bool Inflate(const QByteArray& data, qint64 limit, QByteArray& out);

/// A response body: the JSON object on one line; with an attachment, a line feed and then
/// the attachment's bytes (the object's result names their length).
std::string ResponseBody(const nlohmann::json& response, const QByteArray* attachment = nullptr);
/// Splits a response body; false when it is not one.
bool SplitResponse(const std::string& body, nlohmann::json& response, QByteArray& attachment);

nlohmann::json ErrorResponse(const nlohmann::json& id, int code, const QString& message);

} // namespace remote::wire
