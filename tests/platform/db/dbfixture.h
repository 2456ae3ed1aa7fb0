#pragma once
// Small in-memory datasets for the dataset tests.
#include "db/clientdataset.h"
#include "rtl/settings.h"

#include <initializer_list>
#include <memory>

namespace dbtest {

/// Day/month/year dates and a decimal period for the life of the object.
struct FixedFormats {
    rtl::TFormatSettings Saved = rtl::FormatSettings();
    FixedFormats() {
        auto& fs = rtl::FormatSettings();
        fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        fs.DateSeparator = u'/';
        fs.DecimalSeparator = u'.';
        fs.ThousandSeparator = u',';
    }
    ~FixedFormats() { rtl::FormatSettings() = Saved; }
};

/// An open client dataset "Cds" with fields ID integer, NOMBRE string(20), VALOR float,
/// FECHA date, filled with the rows given (ID, NOMBRE, VALOR; FECHA null).
inline std::unique_ptr<db::TClientDataSet> People(
    std::initializer_list<std::tuple<int, const char*, double>> rows) {
    using db::TFieldType;
    auto ds = std::make_unique<db::TClientDataSet>(nullptr, QStringLiteral("Cds"));
    ds->FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftInteger);
    ds->FieldDefs().Add(QStringLiteral("NOMBRE"), TFieldType::ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("VALOR"), TFieldType::ftFloat);
    ds->FieldDefs().Add(QStringLiteral("FECHA"), TFieldType::ftDate);
    ds->CreateDataSet();
    for (const auto& [id, name, value] : rows) {
        ds->Append();
        ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
        if (name) ds->FieldByName(QStringLiteral("NOMBRE"))->SetAsString(QString::fromUtf8(name));
        ds->FieldByName(QStringLiteral("VALOR"))->SetAsFloat(value);
        ds->Post();
    }
    ds->First();
    return ds;
}

} // namespace dbtest
