// A small demonstration of the runtime: prints a few values in the workstation's forms.
#include "rtl/convert.h"
#include "rtl/variant.h"

#include <cstdio>

int main() {
    using namespace rtl;
    TDateTime d = EncodeDate(2017, 6, 16);
    Variant v = VarArrayOf({Variant(int16_t(1)), Variant(QStringLiteral("VNmTupex")), Variant(d)});
    std::printf("Fecha: %s\n", qPrintable(DateToStr(d)));
    std::printf("Arreglo de %d elementos: %s, %s, %s\n", v.Count(), qPrintable(v[0].AsString()),
                qPrintable(v[1].AsString()), qPrintable(v[2].AsString()));
    return 0;
}
