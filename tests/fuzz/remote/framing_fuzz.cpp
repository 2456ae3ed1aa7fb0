// Bytes from the fuzzer read as a chunked body and as a PROXY header: whatever they are, the
// readers stay within their bounds, take no byte beyond what they were given, and a chunked
// body fed in two pieces reads as it does fed whole.
#include "remote/chunked.h"
#include "remote/proxyheader.h"

#include <cstdio>
#include <cstdlib>

namespace {

using remote::wire::TChunkedBody;

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const size_t n = size - 1, cut = n ? data[0] % (n + 1) : 0;
    const qint64 limit = 64 + data[0] * 16;

    TChunkedBody whole(limit), split(limit);
    const size_t taken = whole.Feed(bytes, n);
    size_t splitTaken = split.Feed(bytes, cut);
    if (split.State() == TChunkedBody::TState::More) splitTaken += split.Feed(bytes + cut, n - cut);
    if (taken > n || qint64(taken) > limit) Broken("chunked: took more than it was given or allowed");
    if (qint64(whole.Body().size()) > limit) Broken("chunked: body beyond the limit");
    if (whole.State() != split.State() || taken != splitTaken || whole.Body() != split.Body())
        Broken("chunked: two pieces read otherwise than one");
    if (whole.State() == TChunkedBody::TState::More && taken != n) Broken("chunked: wants more but left bytes");

    const auto h = remote::wire::ReadProxyHeader(bytes, n);
    using TState = remote::wire::TProxyHeader::TState;
    if (h.State == TState::Done && (h.Length > n || h.Length > remote::wire::kMaxProxyHeader))
        Broken("proxy: header longer than its bytes or its bound");
    if (h.State == TState::More && n >= remote::wire::kMaxProxyHeader) Broken("proxy: wants more past its bound");
    return 0;
}
