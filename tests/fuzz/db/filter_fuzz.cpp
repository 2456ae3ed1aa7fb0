// Filter texts from the fuzzer: parsing and applying one must raise a database error or
// succeed, never crash or hang.
#include "db/clientdataset.h"
#include "rtl/exceptions.h"

#include <cstddef>
#include <cstdint>

namespace {

// Built on the first input and kept for the life of the process, so each input costs only its
// filter and not a new table.
db::TClientDataSet& Table() {
    static db::TClientDataSet* ds = [] {
        auto* d = new db::TClientDataSet(nullptr, QStringLiteral("Fuzz"));
        d->FieldDefs().Add(QStringLiteral("ID"), db::TFieldType::ftInteger);
        d->FieldDefs().Add(QStringLiteral("NOMBRE"), db::TFieldType::ftString, 20);
        d->FieldDefs().Add(QStringLiteral("VALOR"), db::TFieldType::ftFloat);
        d->FieldDefs().Add(QStringLiteral("FECHA"), db::TFieldType::ftDateTime);
        d->FieldDefs().Add(QStringLiteral("ACTIVO"), db::TFieldType::ftBoolean);
        d->CreateDataSet();
        const char* names[] = {"Ana", "", "O'Neil", "ñandú"};
        // Eight rows with IDs from -2 to 5. Rows 0 and 4 leave NOMBRE null while 1 and 5 hold an
        // empty text, and rows 0, 3 and 6 have no FECHA, so filters meet nulls, empty texts and
        // negative numbers.
        for (int i = 0; i < 8; ++i) {
            d->Append();
            d->Fields()[0]->SetAsInteger(i - 2);
            if (i % 4) d->Fields()[1]->SetAsString(QString::fromUtf8(names[i % 4]));
            d->Fields()[2]->SetAsFloat(i * 1.5);
            if (i % 3) d->Fields()[3]->SetAsDateTime(rtl::TDateTime(45000 + i));
            d->Fields()[4]->SetAsBoolean(i % 2);
            d->Post();
        }
        return d;
    }();
    return *ds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    db::TClientDataSet& ds = Table();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        // The table still carries the filter of the previous input, so it is switched off before
        // options and text change. An odd length selects the comparison that ignores case.
        ds.SetFiltered(false);
        ds.SetFilterOptions(size % 2 ? db::foCaseInsensitive : 0);
        ds.SetFilter(text);
        ds.SetFiltered(true);
        for (ds.First(); !ds.Eof(); ds.Next()) (void)ds.Fields()[1]->AsString();
        (void)ds.Locate(QStringLiteral("NOMBRE"), rtl::Variant(text), db::loPartialKey);
    } catch (const rtl::Exception&) {
    }
    return 0;
}
