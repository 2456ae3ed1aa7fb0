// Template files from the fuzzer: reading one must succeed or raise the report's error, and a
// template that reads must prepare its pages over a dataset of two rows without crashing or
// hanging.
#include "db/clientdataset.h"
#include "report/report.h"

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

namespace {

struct TFixture {
    db::TClientDataSet Rows;
    report::TReportDataSet Data;
    TFixture() {
        Rows.FieldDefs().Add(QStringLiteral("TXT_ERRO"), db::TFieldType::ftMemo);
        Rows.FieldDefs().Add(QStringLiteral("BMP_REPO"), db::TFieldType::ftBlob);
        Rows.CreateDataSet();
        for (const char* t : {"<b>15</b>  Saldo negativo\r\nsegunda", "[gStCodUsua] <i>x"}) {
            Rows.Append();
            Rows.Fields()[0]->SetAsString(QString::fromUtf8(t));
            Rows.Post();
        }
        Data.DataSet = &Rows;
    }
};

} // namespace

// The font system keeps what it learns about each font name asked for (the fuzzer asks for
// many); that cache is not a leak of the report's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFixture f;
    try {
        report::TReportTemplate t =
            report::ReadTemplate(QByteArray(reinterpret_cast<const char*>(data), int(size)));
        // The font system remembers every family asked for: the layout runs on two, so
        // memory stays bounded however many names the fuzzer invents.
        for (report::TBand& b : t.Bands)
            for (report::TReportObject& o : b.Objects)
                if (o.Font.Name != u"Arial") o.Font.Name = QStringLiteral("Liberation Serif");
        // Every dataset name the template uses is the fixture's rows.
        report::TReport r;
        QList<QPointer<report::TReportDataSet>> sets;
        std::vector<std::unique_ptr<report::TReportDataSet>> own;
        for (const report::TBand& b : t.Bands) {
            QStringList names{b.DataSet};
            for (const report::TReportObject& o : b.Objects) names << o.DataSet;
            for (const QString& n : names) {
                if (n.isEmpty()) continue;
                auto d = std::make_unique<report::TReportDataSet>();
                d->UserName = n;
                d->DataSet = &f.Rows;
                sets.append(d.get());
                own.push_back(std::move(d));
            }
        }
        // Field texts name fields the rows may lack: that is the report's error too.
        r.DataSets = sets;
        r.OnGetValue = [](const QString& n, rtl::Variant& v) { v = rtl::Variant(n); };
        r.SetTemplate(std::move(t));
        r.PrepareReport();
        if (r.PageCount() > 0) (void)r.RenderPage(0, 10);
    } catch (const report::EReportError&) {
    }
    return 0;
}
