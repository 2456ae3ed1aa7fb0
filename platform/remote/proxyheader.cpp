/*
 * Recognises a PROXY protocol header, text or binary, at the start of a connection's bytes and
 * extracts the client's address. ReadProxyHeader picks the parser by signature. Nothing is kept
 * between calls, so after More the caller must pass the data again from its first byte, with more
 * added. Done carries the header's length, where the remaining data begins, and a source that may
 * be empty.
 */
#include "remote/proxyheader.h"

#include <arpa/inet.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace remote::wire {

namespace {

constexpr std::string_view kV1 = "PROXY ";
// The explicit length is needed because the signature contains a zero byte.
constexpr std::string_view kV2("\r\n\r\n\0\r\nQUIT\n", 12);
constexpr size_t kMaxV1 = 107;

using TState = TProxyHeader::TState;

TProxyHeader Result(TState state, size_t length = 0, std::string source = {}) {
    return {state, length, std::move(source)};
}

// The address in text of its canonical form; empty when it is not one of that family.
std::string Address(int family, std::string_view text) {
    unsigned char raw[16];
    char out[INET6_ADDRSTRLEN];
    const std::string z(text);
    if (inet_pton(family, z.c_str(), raw) != 1 || !inet_ntop(family, raw, out, sizeof out)) return {};
    return out;
}

bool Port(std::string_view text) {
    // Five digits at most keep v from overflowing; "0" passes, "080" does not.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
    unsigned v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    return v <= 65535;
}

// "PROXY TCP4|TCP6 source destination sport dport\r\n" or "PROXY UNKNOWN ...\r\n".
TProxyHeader Version1(std::string_view data) {
    // The line and its CRLF must fit in kMaxV1 bytes: without a CRLF, 106 bytes still give More,
    // 107 give Bad.
    const size_t end = data.substr(0, kMaxV1).find("\r\n");
    if (end == std::string_view::npos) return Result(data.size() >= kMaxV1 ? TState::Bad : TState::More);
    std::vector<std::string_view> parts;
    // A doubled space yields an empty part, which spoils the count of five checked below.
    for (std::string_view line = data.substr(kV1.size(), end - kV1.size());;) {
        const size_t sp = line.find(' ');
        parts.push_back(line.substr(0, sp));
        if (sp == std::string_view::npos) break;
        line.remove_prefix(sp + 1);
    }
    if (!parts.empty() && parts[0] == "UNKNOWN") return Result(TState::Done, end + 2);
    const int family = parts.empty() ? 0 : parts[0] == "TCP4" ? AF_INET : parts[0] == "TCP6" ? AF_INET6 : 0;
    if (family == 0 || parts.size() != 5) return Result(TState::Bad);
    std::string source = Address(family, parts[1]);
    if (source.empty() || Address(family, parts[2]).empty() || !Port(parts[3]) || !Port(parts[4]))
        return Result(TState::Bad);
    return Result(TState::Done, end + 2, std::move(source));
}

// Signature, version and command, family and protocol, length, then the addresses.
TProxyHeader Version2(std::string_view data) {
    if (data.size() < 16) return Result(TState::More);
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
    const size_t length = size_t(byte(14)) << 8 | byte(15);
    const unsigned version = byte(12) >> 4, command = byte(12) & 0xF, family = byte(13);
    // An excessive length is refused here, before waiting for bytes that would never be accepted.
    if (version != 2 || command > 1 || 16 + length > kMaxProxyHeader) return Result(TState::Bad);
    if (data.size() < 16 + length) return Result(TState::More);
    if (command == 0 || family == 0x00) return Result(TState::Done, 16 + length);  // LOCAL, or UNSPEC
    char out[INET6_ADDRSTRLEN];
    // Two 4-byte addresses and two 2-byte ports make 12; the source comes first. Any bytes beyond
    // them are skipped through the returned length.
    if (family == 0x11 && length >= 12 && inet_ntop(AF_INET, data.data() + 16, out, sizeof out))
        return Result(TState::Done, 16 + length, out);
    if (family == 0x21 && length >= 36 && inet_ntop(AF_INET6, data.data() + 16, out, sizeof out))
        return Result(TState::Done, 16 + length, out);
    return Result(TState::Bad);  // not TCP, or too short for its addresses
}

}  // namespace

TProxyHeader ReadProxyHeader(const char* data, size_t size) {
    const std::string_view d(data, size);
    for (const std::string_view sig : {kV1, kV2}) {
        // Only the bytes present are compared: "PRO" or no data gives More, "GET" matches neither
        // signature and gives Bad.
        const size_t n = std::min(sig.size(), d.size());
        if (d.substr(0, n) != sig.substr(0, n)) continue;
        if (d.size() < sig.size()) return Result(TState::More);
        return sig == kV1 ? Version1(d) : Version2(d);
    }
    return Result(TState::Bad);
}

}  // namespace remote::wire
