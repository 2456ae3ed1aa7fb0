#pragma once
// Automation strings: UTF-16 text preceded by its length in bytes (32 bits), terminated by a
// zero character; the pointer points at the first character. Allocated and freed here only;
// whoever receives one frees it with SysFreeString.
#include <QString>
#include <cstdint>

namespace rtl {

using BSTR = char16_t*;

BSTR SysAllocString(const char16_t* Text);
BSTR SysAllocStringLen(const char16_t* Text, uint32_t Length);  // Text may be null: zeroed
BSTR SysAllocQString(const QString& Text);
void SysFreeString(BSTR S);  // null is allowed
uint32_t SysStringLen(BSTR S);      // characters; 0 for null
uint32_t SysStringByteLen(BSTR S);  // bytes; 0 for null
QString OleStrToQString(BSTR S);    // null reads as empty

/// Owns one automation string and frees it.
class TOleStr {
public:
    TOleStr() = default;
    explicit TOleStr(const QString& Text) : FStr(SysAllocQString(Text)) {}
    ~TOleStr() { SysFreeString(FStr); }
    TOleStr(const TOleStr&) = delete;
    TOleStr& operator=(const TOleStr&) = delete;
    BSTR Get() const { return FStr; }
    BSTR Release() { BSTR s = FStr; FStr = nullptr; return s; }
    QString ToString() const { return OleStrToQString(FStr); }

private:
    BSTR FStr = nullptr;
};

} // namespace rtl
