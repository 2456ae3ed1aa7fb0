#pragma once
// Shared helpers of the runtime fuzzers: fixed workstation set-ups and the fuzzer's bytes
// split into a selector, a number and a text.
#include "rtl/settings.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzrtl {

/// One of four workstation set-ups, chosen by the low bits of Selector.
inline const rtl::TFormatSettings& Settings(uint8_t Selector) {
    static const std::array<rtl::TFormatSettings, 4> all = [] {
        rtl::TFormatSettings c = rtl::SettingsForLocale(QStringLiteral("C"));
        rtl::TFormatSettings co = c;
        co.DecimalSeparator = ',';
        co.ThousandSeparator = '.';
        rtl::TFormatSettings us = rtl::SettingsForLocale(QStringLiteral("en_US"));
        rtl::TFormatSettings odd = co;
        odd.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        odd.DateSeparator = '-';
        odd.TimeSeparator = '.';
        odd.DecimalSeparator = '.';
        odd.TimeAMString.clear();
        odd.TwoDigitYearCenturyWindow = 0;
        return std::array<rtl::TFormatSettings, 4>{c, co, us, odd};
    }();
    return all[Selector & 3];
}

/// Reads the fuzzer's bytes front to back.
struct TInput {
    const uint8_t* Data;
    size_t Size;

    uint8_t Byte() {
        if (!Size) return 0;
        --Size;
        return *Data++;
    }
    template <class T>
    T Raw() {
        T v{};
        const size_t n = Size < sizeof v ? Size : sizeof v;
        std::memcpy(&v, Data, n);
        Data += n;
        Size -= n;
        return v;
    }
    /// The rest as UTF-8 text (invalid sequences become replacement characters).
    QString Rest() {
        QString s = QString::fromUtf8(reinterpret_cast<const char*>(Data), qsizetype(Size));
        Data += Size;
        Size = 0;
        return s;
    }
};

} // namespace fuzzrtl
