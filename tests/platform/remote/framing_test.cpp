// The listener's readers of what a client sends before the body is served: a chunked body
// under its bounds, and the PROXY header of a trusted proxy.
#include "remote/chunked.h"
#include "remote/proxyheader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using remote::wire::TChunkedBody;
using remote::wire::TProxyHeader;
using TChunk = TChunkedBody::TState;
using TProxy = TProxyHeader::TState;

struct TChunked {
    TChunk State;
    size_t Taken;
    std::string Body;
};

// Feeds the bytes whole, or one by one; what the decoder made of them.
TChunked Decode(const std::string& bytes, bool byteByByte = false, qint64 limit = 1 << 20) {
    TChunkedBody b(limit);
    size_t taken = 0;
    if (!byteByByte) taken = b.Feed(bytes.data(), bytes.size());
    for (size_t i = 0; byteByByte && i < bytes.size() && b.State() == TChunk::More; ++i)
        taken += b.Feed(bytes.data() + i, 1);
    return {b.State(), taken, b.Body()};
}

TEST(ChunkedBody, WellFormedBodiesWholeOrByteByByte) {
    const struct {
        std::string Bytes;
        std::string Body;
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde"},
        {"A;nombre=valor;otra\r\n0123456789\r\n0;fin\r\nX-Suma: 1\r\nX-Otra:\r\n\r\n", "0123456789"},
        {"0000000000000005 ; a=\"b c\"\r\nhello\r\n0\r\n\r\n", "hello"},  // 16 digits, blanks before ';'
        {"0\r\n\r\n", ""},
    };
    for (const auto& k : cases)
        for (const bool one : {false, true}) {
            SCOPED_TRACE(k.Bytes);
            const TChunked d = Decode(k.Bytes + "POST /rpc", one);  // the next request stays
            EXPECT_EQ(d.State, TChunk::Done);
            EXPECT_EQ(d.Body, k.Body);
            EXPECT_EQ(d.Taken, k.Bytes.size());
        }
}

TEST(ChunkedBody, LinesAndTrailersBeyondTheirBoundsAreRefusedBeforeTheyAreKept) {
    const std::string fields = [] {
        std::string f;
        for (int i = 0; i < TChunkedBody::kMaxTrailerFields + 1; ++i)
            f += "X-" + std::to_string(i) + ": v\r\n";
        return f;
    }();
    const struct {
        std::string Bytes;
        size_t MostTaken;  // refused at most this far in
    } cases[] = {
        {"1;" + std::string(1 << 20, 'a'), 16 + 256 + 1},                     // an endless extension
        {std::string(1 << 20, '0') + "1\r\n", 16 + 256 + 1},                  // endless leading zeros
        {"00000000000000005\r\nhello\r\n0\r\n\r\n", 20},                      // 17 digits
        {"1;" + std::string(256, 'a') + "\r\nx\r\n0\r\n\r\n", 16 + 256 + 3},  // an extension of 257
        {"0\r\n" + std::string(1 << 20, 'X'), 4 + 4096},                      // an endless trailer line
        {"0\r\n" + fields + "\r\n", 3 + fields.size()},                       // one field too many
        {"0\r\nX-Larga: " + std::string(4090, 'v') + "\r\n\r\n", 4096 + 4},
        {"0\r\nsin dos puntos\r\n\r\n", 25},
        {"0\r\n: sin nombre\r\n\r\n", 25},
        {"5x\r\nhello\r\n0\r\n\r\n", 5},   // an extension without ';'
        {";a\r\n", 5},                     // no size
        {"5\nhello\r\n0\r\n\r\n", 2},      // a bare line feed
        {"5\r\nhelloX\r\n0\r\n\r\n", 11},  // data longer than its size
        {"1;a\x01\r\nx\r\n0\r\n\r\n", 4},  // a control character
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Bytes.substr(0, 60));
        const TChunked d = Decode(k.Bytes);
        EXPECT_EQ(d.State, TChunk::Malformed);
        EXPECT_LE(d.Taken, k.MostTaken);
    }
}

TEST(ChunkedBody, FramingCountsAgainstTheLimitWithTheData) {
    // A chunk beyond what is left of the limit is refused at its size line.
    EXPECT_EQ(Decode("40000000\r\n{", false, 1 << 20).State, TChunk::TooLarge);
    EXPECT_EQ(Decode("10\r\n", false, 15).State, TChunk::TooLarge);
    // Tiny chunks: the data is small, their lines are not.
    std::string tiny;
    for (int i = 0; i < 2000; ++i)
        tiny += "1;e\r\nx\r\n";
    const TChunked d = Decode(tiny + "0\r\n\r\n", false, 10000);
    EXPECT_EQ(d.State, TChunk::TooLarge);
    EXPECT_LE(d.Taken, 10000u);
    EXPECT_EQ(Decode(tiny + "0\r\n\r\n", false, qint64(tiny.size()) + 5).State, TChunk::Done);
}

TEST(ProxyHeader, VersionsOneAndTwo) {
    const std::string v2 = std::string("\r\n\r\n\0\r\nQUIT\n", 12);
    const std::string tcp4 = v2 + std::string("\x21\x11\x00\x0c", 4) + std::string("\x0a\x01\x02\x03", 4) +
                             std::string("\x7f\x00\x00\x01", 4) + "\x30\x39\x20\xfb";
    std::string tcp6 = v2 + std::string("\x21\x21\x00\x24", 4) + std::string(15, '\0') + "\x01" +
                       std::string(16, '\0') + "\x30\x39\x20\xfb";
    const std::string withTlv =
        v2 + std::string("\x21\x11\x00\x11", 4) + tcp4.substr(16) + std::string("\x04\x00\x02zz", 5);
    const std::string local = v2 + std::string("\x20\x00\x00\x00", 4);
    const struct {
        std::string Bytes;
        TProxy State;
        size_t Length;
        std::string Source;
    } cases[] = {
        {"PROXY TCP4 10.1.2.3 127.0.0.1 12345 8443\r\n", TProxy::Done, 42, "10.1.2.3"},
        {"PROXY TCP6 2001:db8::1 ::1 12345 8443\r\n", TProxy::Done, 39, "2001:db8::1"},
        {"PROXY UNKNOWN\r\n", TProxy::Done, 15, ""},
        {"PROXY TCP4 10.1.2.3 127.0.0.1 12345", TProxy::More, 0, ""},
        {"PRO", TProxy::More, 0, ""},
        {"PROXY TCP4 10.1.2 127.0.0.1 12345 8443\r\n", TProxy::Bad, 0, ""},
        {"PROXY TCP4 2001:db8::1 127.0.0.1 12345 8443\r\n", TProxy::Bad, 0, ""},
        {"PROXY TCP4 10.1.2.3 127.0.0.1 123456 8443\r\n", TProxy::Bad, 0, ""},
        {"PROXY TCP4 10.1.2.3  127.0.0.1 1 2\r\n", TProxy::Bad, 0, ""},
        {"PROXY TCP4 " + std::string(200, '1'), TProxy::Bad, 0, ""},
        {"POST /rpc HTTP/1.1\r\n", TProxy::Bad, 0, ""},
        {"\x16\x03\x01\x02\x00", TProxy::Bad, 0, ""},  // a TLS handshake
        {tcp4, TProxy::Done, 28, "10.1.2.3"},
        {tcp6, TProxy::Done, 52, "::1"},
        {withTlv, TProxy::Done, 33, "10.1.2.3"},
        {local, TProxy::Done, 16, ""},
        {tcp4.substr(0, 20), TProxy::More, 0, ""},
        {v2.substr(0, 7), TProxy::More, 0, ""},
        {v2 + std::string("\x11\x11\x00\x0c", 4) + tcp4.substr(16), TProxy::Bad, 0, ""},     // version 1 in binary
        {v2 + std::string("\x21\x12\x00\x0c", 4) + tcp4.substr(16), TProxy::Bad, 0, ""},     // UDP
        {v2 + std::string("\x21\x11\x00\x08", 4) + tcp4.substr(16, 8), TProxy::Bad, 0, ""},  // short addresses
        {v2 + std::string("\x21\x11\x04\x01", 4), TProxy::Bad, 0, ""},                       // 1025 bytes more
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&k - cases));
        const TProxyHeader h = remote::wire::ReadProxyHeader(k.Bytes.data(), k.Bytes.size());
        EXPECT_EQ(h.State, k.State);
        if (k.State != TProxy::Done) continue;
        EXPECT_EQ(h.Length, k.Length);
        EXPECT_EQ(h.Source, k.Source);
        // What follows the header is not read as part of it.
        const std::string more = k.Bytes + "\x16\x03\x01";
        EXPECT_EQ(remote::wire::ReadProxyHeader(more.data(), more.size()).Length, k.Length);
    }
}

}  // namespace
