// Date-time patterns and values from the fuzzer: formatting never crashes, whatever the value.
#include "fuzz_input.h"
#include "rtl/format.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzrtl::TInput in{Data, Size};
    const auto& fs = fuzzrtl::Settings(in.Byte());
    const double value = in.Raw<double>();
    const QString pattern = in.Rest();
    (void)rtl::FormatDateTime(pattern, rtl::TDateTime(value), fs);
    (void)rtl::FormatDateTime(pattern, rtl::TDateTime(value - std::trunc(value)), fs);
    return 0;
}
