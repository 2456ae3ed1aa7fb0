/*
 * Decodes a chunked body as a state machine that can pause at any byte, since a partial line, a
 * pending CR and the count of data still due stay in members between calls. Feed copies chunk data
 * in runs and gathers framing byte by byte; each CRLF hands the gathered line to Line, which picks
 * the next part. Size line, data and closing CRLF repeat until a size of zero leads to the
 * trailer, which an empty line ends.
 */
#include "remote/chunked.h"

#include <algorithm>
#include <cstring>

namespace remote::wire {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A field name's characters (an HTTP token).
bool TokenChar(unsigned char c) { return c > 0x20 && c < 0x7f && !std::strchr("\"(),/:;<=>?@[\\]{}", c); }

}  // namespace

size_t TChunkedBody::Feed(const char* data, size_t size) {
    size_t i = 0;
    while (i < size && FState == TState::More) {
        if (FPart == TPart::Data) {
            const size_t take = size_t(std::min<qint64>(FLeft, qint64(size - i)));
            FBody.append(data + i, take);
            i += take;
            FSeen += qint64(take);
            if ((FLeft -= qint64(take)) == 0) FPart = TPart::DataEnd;
            continue;
        }
        // Only framing bytes need this check, as a chunk's size is compared with the remaining
        // room before its data begins. The byte that would pass the limit is not taken.
        if (FSeen == FLimit) return Stop(TState::TooLarge, i);
        const auto c = static_cast<unsigned char>(data[i++]);
        ++FSeen;
        if (FCarriage) {
            if (c != '\n') return Stop(TState::Malformed, i);
            FCarriage = false;
            Line();
            continue;
        }
        if (c == '\r') {
            FCarriage = true;
            continue;
        }
        // A bare line feed, or a control character inside a line, is no HTTP framing.
        if ((c < 0x20 && c != '\t') || c == 0x7f) return Stop(TState::Malformed, i);
        FLine.push_back(char(c));
        const size_t bound = FPart == TPart::SizeLine  ? size_t(kMaxSizeDigits + kMaxExtension)
                             : FPart == TPart::Trailer ? size_t(kMaxTrailerBytes - FTrailerBytes - 2)
                                                       : 0;  // after a chunk's data: CRLF alone
        if (FLine.size() > bound) return Stop(TState::Malformed, i);
    }
    return i;
}

void TChunkedBody::Line() {
    const std::string line = std::move(FLine);
    FLine.clear();
    switch (FPart) {
    case TPart::SizeLine: {
        size_t digits = 0;
        quint64 chunk = 0;
        // Each digit shifts the value by four bits, so 1a gives 26; past 16 digits the top ones
        // would be lost, so the count is checked before the value is used.
        for (int v; digits < line.size() && (v = HexValue(line[digits])) >= 0; ++digits)
            chunk = chunk << 4 | quint64(v);
        if (digits == 0 || digits > size_t(kMaxSizeDigits)) {
            Fail(TState::Malformed);
            return;
        }
        // chunk-ext = *( BWS ";" BWS name [ BWS "=" BWS value ] ): bounded, never read.
        const size_t ext = line.find_first_not_of(" \t", digits);
        if ((ext != std::string::npos && line[ext] != ';') || line.size() - digits > size_t(kMaxExtension)) {
            Fail(TState::Malformed);
            return;
        }
        if (chunk > quint64(FLimit - FSeen)) {
            Fail(TState::TooLarge);
            return;
        }
        FLeft = qint64(chunk);
        FPart = chunk == 0 ? TPart::Trailer : TPart::Data;
        return;
    }
    // The line is empty here, since Feed allows no byte between a chunk's data and its CRLF.
    case TPart::DataEnd: FPart = TPart::SizeLine; return;
    case TPart::Trailer: {
        if (line.empty()) {
            FState = TState::Done;
            return;
        }
        // Trailer fields are counted and checked, never kept.
        const size_t colon = line.find(':');
        if (++FTrailerFields > kMaxTrailerFields || colon == 0 || colon == std::string::npos ||
            !std::all_of(line.begin(), line.begin() + qsizetype(colon), [](char c) { return TokenChar(uchar(c)); })) {
            Fail(TState::Malformed);
            return;
        }
        FTrailerBytes += int(line.size()) + 2;
        return;
    }
    case TPart::Data: return;  // cannot happen: data is not read by lines
    }
}

}  // namespace remote::wire
