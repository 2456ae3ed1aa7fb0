#pragma once
// Reads a request body sent with Transfer-Encoding: chunked as its bytes arrive, under bounds
// fixed before any of it is kept: a chunk-size line holds at most 16 hex digits and an
// extension of at most 256 bytes, the trailer at most 16 fields in 4 KiB, and every byte of the
// framing counts against the body limit together with the data (internal to the link).
#include <QtGlobal>
#include <string>

namespace remote::wire {

class TChunkedBody {
public:
    enum class TState {
        More,       // wants more bytes
        Done,       // the body and its trailer are complete
        Malformed,  // not chunked framing, or a line or the trailer beyond its bound
        TooLarge,   // the framing and the data together pass the body limit
    };
    static constexpr int kMaxSizeDigits = 16;
    static constexpr int kMaxExtension = 256;
    static constexpr int kMaxTrailerFields = 16;
    static constexpr int kMaxTrailerBytes = 4096;

    explicit TChunkedBody(qint64 limit) : FLimit(limit) {}
    /// Takes bytes until the body is complete or fails; returns how many it took (the rest
    /// belongs to the next request).
    size_t Feed(const char* data, size_t size);
    TState State() const { return FState; }
    /// The data of the chunks, without the framing.
    std::string& Body() { return FBody; }

private:
    enum class TPart { SizeLine, Data, DataEnd, Trailer };
    // A complete line (without its CRLF) of the part being read.
    void Line();
    void Fail(TState state) { FState = state; }
    size_t Stop(TState state, size_t taken) {
        FState = state;
        return taken;
    }

    qint64 FLimit;
    qint64 FSeen = 0;  // bytes taken, framing and data
    TState FState = TState::More;
    TPart FPart = TPart::SizeLine;
    std::string FLine;       // the line being read, within its part's bound
    bool FCarriage = false;  // the line's last byte was a CR
    qint64 FLeft = 0;        // data bytes of the current chunk still to come
    int FTrailerFields = 0;
    int FTrailerBytes = 0;
    std::string FBody;
};

}  // namespace remote::wire
