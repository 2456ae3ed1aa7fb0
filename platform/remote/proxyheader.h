#pragma once
// The PROXY protocol header (versions 1 and 2) a trusted proxy in front of the server sends
// before the TLS handshake, naming the client it connects for (internal to the link).
#include <cstddef>
#include <string>

namespace remote::wire {

/// The longest header taken: a version 2 header with up to 1 KiB of addresses and extensions
/// (a version 1 line has at most 107 bytes).
inline constexpr size_t kMaxProxyHeader = 16 + 1024;

struct TProxyHeader {
    enum class TState { More, Done, Bad };
    TState State = TState::More;
    size_t Length = 0;   // the header's bytes, once Done (what follows is the client's)
    std::string Source;  // the client's address as text; empty: the proxy's own connection
                         // (a version 2 LOCAL command, a version 1 UNKNOWN)
};

/// Reads a header from the first bytes of a connection: More while they may still become
/// one, Bad when they cannot (or pass kMaxProxyHeader).
TProxyHeader ReadProxyHeader(const char* data, size_t size);

}  // namespace remote::wire
