/*
 * Keeps each string in one malloc block: a 4-byte length, the characters and a closing zero.
 * Callers hold the address just past the length, so freeing and measuring step back 4 bytes and
 * accept only pointers allocated here.
 */
#include "olestr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace rtl {

BSTR SysAllocStringLen(const char16_t* Text, uint32_t Length) {
    // Keeps the byte count, with the 6 extra bytes, inside 32 bits.
    if (Length > (std::numeric_limits<uint32_t>::max() - 8) / 2) return nullptr;
    size_t bytes = size_t(Length) * 2;
    auto* block = static_cast<unsigned char*>(std::malloc(4 + bytes + 2));
    if (!block) return nullptr;
    uint32_t len = uint32_t(bytes);
    std::memcpy(block, &len, 4);
    auto* chars = reinterpret_cast<char16_t*>(block + 4);
    if (Text) std::memcpy(chars, Text, bytes);
    else std::memset(chars, 0, bytes);
    chars[Length] = 0;
    return chars;
}

BSTR SysAllocString(const char16_t* Text) {
    if (!Text) return nullptr;
    uint32_t n = 0;
    while (Text[n]) ++n;
    return SysAllocStringLen(Text, n);
}

BSTR SysAllocQString(const QString& Text) {
    return SysAllocStringLen(reinterpret_cast<const char16_t*>(Text.utf16()), uint32_t(Text.size()));
}

void SysFreeString(BSTR S) {
    if (S) std::free(reinterpret_cast<unsigned char*>(S) - 4);
}

uint32_t SysStringByteLen(BSTR S) {
    if (!S) return 0;
    uint32_t len;
    std::memcpy(&len, reinterpret_cast<unsigned char*>(S) - 4, 4);
    return len;
}

uint32_t SysStringLen(BSTR S) { return SysStringByteLen(S) / 2; }

QString OleStrToQString(BSTR S) {
    if (!S) return QString();
    // Passing the length keeps zero characters inside the text.
    return QString::fromUtf16(S, qsizetype(SysStringLen(S)));
}

} // namespace rtl
