// Texts from the fuzzer read as dates, times, numbers, variants and formats: each reads or
// fails cleanly, and a date that reads is a valid one.
#include "fuzz_input.h"
#include "rtl/convert.h"
#include "rtl/exceptions.h"
#include "rtl/strformat.h"
#include "rtl/variant.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzrtl::TInput in{Data, Size};
    const auto& fs = fuzzrtl::Settings(in.Byte());
    const QString text = in.Rest();
    rtl::TDateTime v;
    if (rtl::TryStrToDate(text, v, fs) && (v.Value < -693593 || v.Value > 2958465 || v.Value != int64_t(v.Value)))
        std::abort();
    if (rtl::TryStrToTime(text, v, fs) && (v.Value < 0 || v.Value >= 1)) std::abort();
    if (rtl::TryStrToDateTime(text, v, fs) && (v.Value < -693594 || v.Value >= 2958466)) std::abort();
    long double f;
    (void)rtl::TryStrToFloat(text, f, fs);
    int64_t i;
    (void)rtl::TryStrToInt64(text, i);
    rtl::FormatSettings() = fs;
    const rtl::Variant var(text);
    try { (void)var.AsFloat(); } catch (const rtl::Exception&) {}
    try { (void)var.AsInteger(); } catch (const rtl::Exception&) {}
    try { (void)var.AsDateTime(); } catch (const rtl::Exception&) {}
    try { (void)var.AsBoolean(); } catch (const rtl::Exception&) {}
    (void)rtl::Variant::Compare(var, rtl::Variant(int32_t(5)));
    (void)rtl::Variant::Compare(rtl::Variant(rtl::TDateTime(42902.5)), var);
    // The same text as a format with %-specifiers.
    try { (void)rtl::Format(text, {rtl::Variant(int32_t(-5)), var, rtl::Variant(1.5), rtl::Variant::Null()}, fs); }
    catch (const rtl::EConvertError&) {}
    return 0;
}
