// INI text from the fuzzer: parsing and every lookup never crash, and each key listed in a
// section is found there.
#include "rtl/inifile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    rtl::TIniFile ini{QString()};
    ini.LoadFromText(QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size)));
    for (const QString& section : ini.ReadSections()) {
        if (!ini.SectionExists(section)) std::abort();
        for (const QString& key : ini.ReadSection(section)) {
            if (!ini.ValueExists(section, key)) std::abort();
            (void)ini.ReadString(section.toUpper(), key.toLower(), QString());
            (void)ini.ReadInteger(section, key, 0);
        }
    }
    return 0;
}
