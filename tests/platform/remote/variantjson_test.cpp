// The typed encoding of variants and parameters, and the framing of bodies.
#include "db/param.h"
#include "remote/errors.h"
#include "remote/variantjson.h"
#include "remote/wire.h"
#include "rtl/datetime.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

using nlohmann::json;
using rtl::Variant;

// Same kind and same value, at every depth (NaN equals NaN).
bool Same(const Variant& a, const Variant& b) {
    // The kind is checked first, so an int16 5 and an int32 5 differ although their numbers are
    // equal; the round trip below includes both to catch a decoder that widens integers.
    if (a.VarType() != b.VarType()) return false;
    if (a.IsArray()) {
        if (a.Count() != b.Count()) return false;
        for (int i = 0; i < a.Count(); ++i)
            if (!Same(a[i], b[i])) return false;
        return true;
    }
    // NaN compares unequal even to itself, so the comparison below would reject a correct round
    // trip. When only b is NaN, that comparison returns false as it should.
    if (std::isnan(a.RawDouble())) return std::isnan(b.RawDouble());
    // All three raw slots are compared, whichever one the kind uses, so a value that comes back in
    // the wrong slot also counts as different.
    return a.RawInt() == b.RawInt() && a.RawDouble() == b.RawDouble() && a.RawString() == b.RawString();
}

TEST(VariantJson, EveryKindSurvivesTheRoundTrip) {
    // A high surrogate without its partner has no valid UTF-8 form, so the encoder cannot pass
    // this text on as an ordinary JSON string.
    const QString lone = QString(QChar(char16_t(0xD800))) + QStringLiteral("x");
    // The values sit where a JSON number or a double would lose something: -9007199254740993 is
    // -(2^53 + 1), which a double cannot hold exactly, the uint64 maximum exceeds int64, NaN and
    // infinity have no JSON number, and the decimal must keep its trailing zeros.
    const std::vector<Variant> cases = {
        Variant(), Variant::Null(), Variant(int8_t(-5)), Variant(uint8_t(200)), Variant(int16_t(-32768)),
        Variant(uint16_t(65535)), Variant(int32_t(5)), Variant(int16_t(5)), Variant(uint32_t(4000000000u)),
        Variant(int64_t(-9007199254740993LL)), Variant(std::numeric_limits<uint64_t>::max()),
        Variant(float(1.5f)), Variant(0.1), Variant(std::numeric_limits<double>::quiet_NaN()),
        Variant(-std::numeric_limits<double>::infinity()), Variant(rtl::Currency{123456789}),
        Variant::FromDecimal(QStringLiteral("-12345678901234567890.1200")),
        Variant(rtl::EncodeDate(2017, 6, 30)), Variant(rtl::TDateTime(42916.75)), Variant(true), Variant(false),
        Variant(QString()), Variant(QStringLiteral("Año «ñ» \n \"x\"")), Variant::FromOleStr(QStringLiteral("ole")),
        Variant::FromString(QStringLiteral("ansi"), rtl::varString), Variant(lone),
        Variant(rtl::VariantArray{}),
        Variant(rtl::VariantArray{Variant(int16_t(1)), Variant(rtl::VariantArray{Variant::Null(),
                                  Variant(rtl::VariantArray{Variant(), Variant(QStringLiteral("x"))})})}),
    };
    for (const Variant& v : cases) {
        const json j = remote::EncodeVariant(v);
        // Through text, as on the wire.
        const Variant back = remote::DecodeVariant(json::parse(j.dump()));
        EXPECT_TRUE(Same(v, back)) << j.dump();
    }
    // The exact text is pinned as well, because a round trip still passes when encoder and decoder
    // change a tag together.
    EXPECT_EQ(remote::EncodeVariant(Variant()).dump(), R"(["empty"])");
    EXPECT_EQ(remote::EncodeVariant(Variant::Null()).dump(), R"(["null"])");
    EXPECT_EQ(remote::EncodeVariant(Variant(int16_t(7))).dump(), R"(["i2",7])");
    EXPECT_EQ(remote::EncodeVariant(Variant(int32_t(7))).dump(), R"(["i4",7])");
}

TEST(VariantJson, MalformedValuesAreRefused) {
    json deep = json::array({"i4", 1});
    // Each pass adds two JSON levels, the tagged pair and its element list, so 70 passes around
    // the first pair nest 141 deep. Every level is well formed, which leaves depth as the only
    // ground for refusal.
    for (int i = 0; i < 70; ++i) deep = json::array({"array", json::array({deep})});
    // Numbers just outside their kind are among these: 40000 is above the int16 maximum of 32767,
    // and 70000 does not fit a 16-bit character unit.
    const std::vector<json> bad = {
        json::parse(R"(["i9",1])"), json::parse(R"(["i2",40000])"), json::parse(R"(["ui1",-1])"),
        json::parse(R"(["i4","5"])"), json::parse(R"(["bool",1])"), json::parse(R"(["null",1])"),
        json::parse(R"(["i4"])"), json::parse(R"(5)"), json::parse(R"([])"), json::parse(R"(["array",5])"),
        json::parse(R"(["ustr",[70000]])"), json::parse(R"(["dec","1,5"])"), deep,
    };
    // Only EProtocolError passes; an exception of the JSON library's own that escapes the decoder
    // fails the test.
    for (const json& j : bad) EXPECT_THROW(remote::DecodeVariant(j), remote::EProtocolError) << j.dump();
}

TEST(VariantJson, ParametersKeepNameTypeDirectionAndValue) {
    db::TParams in;
    in.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSMCOD_EMPR"), db::TParamType::ptInput).SetAsSmallInt(3);
    in.CreateParam(db::TFieldType::ftDate, QStringLiteral("PDTFEC_INGR"), db::TParamType::ptInput)
        .SetAsDate(rtl::EncodeDate(2015, 1, 1));
    // This parameter is given no value, so that a null one makes the trip too; it is checked as
    // out[2] below.
    in.CreateParam(db::TFieldType::ftString, QStringLiteral("PST_COD_PROG"), db::TParamType::ptInput);
    db::TParams out;
    remote::DecodeParams(json::parse(remote::EncodeParams(in).dump()), out);
    ASSERT_EQ(out.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].Name(), in[i].Name());
        EXPECT_EQ(out[i].DataType(), in[i].DataType());
        EXPECT_EQ(out[i].ParamType(), in[i].ParamType());
        EXPECT_TRUE(Same(out[i].Value(), in[i].Value())) << i;
    }
    EXPECT_TRUE(out[2].IsNull());
    db::TParams sink;
    EXPECT_THROW(remote::DecodeParams(json::parse(R"([{"name":"X","type":250,"dir":0,"value":["null"]}])"), sink),
                 remote::EProtocolError);
}

TEST(Wire, DeflateRoundTripAndLimits) {
    const QByteArray big(1 << 20, 'a');
    const QByteArray z = remote::wire::Deflate(big);
    // 1048576 equal bytes must shrink to fewer than 10485.
    EXPECT_LT(z.size(), big.size() / 100);
    QByteArray out;
    // The limit is inclusive: an output of exactly big.size() bytes is accepted, and one byte less
    // is refused below.
    EXPECT_TRUE(remote::wire::Inflate(z, big.size(), out));
    EXPECT_EQ(out, big);
    EXPECT_FALSE(remote::wire::Inflate(z, big.size() - 1, out));           // grows beyond the limit
    EXPECT_FALSE(remote::wire::Inflate(z.left(z.size() / 2), big.size(), out));  // truncated
    EXPECT_FALSE(remote::wire::Inflate(QByteArray("not zlib"), 100, out));
}

// An answer arrives in pieces of a few kilobytes: collected as they come, inflated when the
// answer is compressed, and split without copying the packet.
TEST(Wire, AnswersCollectedPieceByPiece) {
    QByteArray packet;
    for (int i = 0; i < 20000; ++i) packet += "<ROW A=\"" + QByteArray::number(i) + "\" B=\"texto\"/>";
    // The object gives the packet's length in bytes and ends with a newline; the raw packet
    // follows directly.
    const std::string head = R"({"id":1,"result":{"packet":)" + std::to_string(packet.size()) + "}}\n";
    const std::string z = remote::wire::Deflate(head, std::string_view(packet.constData(), size_t(packet.size())));
    const QByteArray plain = QByteArray::fromStdString(head) + packet;
    // Yields false whether a piece is refused on the way or Take fails at the end, so the checks
    // below don't depend on when an error is noticed.
    auto collect = [](const char* p, qsizetype n, bool deflated, qint64 limit, qint64 expected, QByteArray& out) {
        remote::wire::TBodyCollector c(deflated, limit, expected);
        for (qsizetype at = 0; at < n; at += 4096)
            if (!c.Add(p + at, std::min<qsizetype>(4096, n - at))) return false;
        return c.Take(out);
    };
    for (const bool deflated : {false, true}) {
        const char* p = deflated ? z.data() : plain.constData();
        const qsizetype n = deflated ? qsizetype(z.size()) : plain.size();
        // The expected size counts bytes as sent, compressed or not, while the limit counts them
        // after inflating; -1 stands for a size not known beforehand.
        for (const qint64 expected : {qint64(-1), qint64(n)}) {
            QByteArray body;
            ASSERT_TRUE(collect(p, n, deflated, plain.size(), expected, body)) << deflated;
            EXPECT_EQ(body, plain);
            json response;
            QByteArray back;
            // The body is given away here, so it has to be compared with plain before this call.
            ASSERT_TRUE(remote::wire::SplitResponse(std::move(body), response, back));
            EXPECT_EQ(back, packet);
            EXPECT_EQ(response["result"]["packet"], packet.size());
        }
    }
    QByteArray body;
    EXPECT_FALSE(collect(z.data(), qsizetype(z.size()), true, plain.size() - 1, -1, body));  // beyond the limit
    EXPECT_FALSE(collect(z.data(), qsizetype(z.size()) / 2, true, plain.size(), -1, body));  // cut short
    EXPECT_FALSE(collect("not zlib at all", 15, true, 100, -1, body));
    json response;
    QByteArray back;
    // A first line that is not JSON is reported by the return value, not by an exception.
    EXPECT_FALSE(remote::wire::SplitResponse(QByteArray("<no es json>\n"), response, back));
}

TEST(Wire, AttachmentTravelsAfterTheObjectUnescaped) {
    // The packet has newlines of its own, so the split must stop at the first one, which ends the
    // object.
    const QByteArray packet("<DATAPACKET>\n<ROW A=\"1\"/>\n</DATAPACKET>");
    const std::string body = remote::wire::ResponseBody({{"id", 1}, {"result", {{"packet", packet.size()}}}}, &packet);
    // Inside a JSON string these quotes would carry backslashes and the search would find nothing.
    EXPECT_NE(body.find("<ROW A=\"1\"/>"), std::string::npos);
    json head;
    QByteArray back;
    ASSERT_TRUE(remote::wire::SplitResponse(body, head, back));
    EXPECT_EQ(back, packet);
    EXPECT_EQ(head["result"]["packet"], packet.size());
}

} // namespace
