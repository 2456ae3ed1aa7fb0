// Number patterns and amounts from the fuzzer: formatting never crashes, and a finite amount
// shown with a plain pattern reads back as a number.
#include "fuzz_input.h"
#include "rtl/convert.h"
#include "rtl/format.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzrtl::TInput in{Data, Size};
    const auto& fs = fuzzrtl::Settings(in.Byte());
    const auto value = in.Raw<long double>();
    (void)rtl::FormatFloat(in.Rest(), value, fs);
    const QString general = rtl::FloatToStrF15(value, fs);
    if (std::isfinite(value)) {
        long double back;
        if (!rtl::TryStrToFloat(general, back, fs)) std::abort();
        if (std::fabs(value) < 1e18L && !rtl::TryStrToFloat(rtl::FormatFloat(QStringLiteral("0.00"), value, fs), back, fs))
            std::abort();
    }
    return 0;
}
