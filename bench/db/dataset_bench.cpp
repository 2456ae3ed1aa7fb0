// Loading a 100,000-row packet into a client dataset, Locate on a 100,000-row dataset and the
// item model's first screen, each beside a raw baseline doing the same work on the bare input;
// the ratios are printed at the end.
#include "bench_ratio.h"

#include "db/clientdataset.h"
#include "db/dataset.h"
#include "db/datasetmodel.h"

#include <QXmlStreamReader>

using namespace db;
using rtl::Variant;

namespace {

constexpr int kRows = 100000;
constexpr int kTextFields = 7;
constexpr int kScreenRows = 40;

TRecords MakeRows() {
    TRecords rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        TRecord r;
        r.reserve(kTextFields + 1);
        r.emplace_back(int32_t(i));
        for (int f = 0; f < kTextFields; ++f)
            r.emplace_back(QStringLiteral("campo %1 fila %2").arg(f).arg(i));
        rows.push_back(std::move(r));
    }
    return rows;
}

const TRecords& Rows() {
    static const TRecords rows = MakeRows();
    return rows;
}

// A dataset fed from prepared rows, as a query or a packet feeds one.
class TMemoryDataSet : public TDataSet {
public:
    TMemoryDataSet() : TDataSet(nullptr, QStringLiteral("Bench")) {}

protected:
    void InternalOpen() override {
        FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftInteger);
        for (int f = 0; f < kTextFields; ++f)
            FieldDefs().Add(QStringLiteral("F%1").arg(f), TFieldType::ftString, 40);
        Records() = Rows();
    }
};

TMemoryDataSet& OpenDataSet() {
    static TMemoryDataSet* ds = [] {
        auto* d = new TMemoryDataSet;
        d->Open();
        return d;
    }();
    return *ds;
}

const Variant kLastId(int32_t(kRows - 1));
const Variant kLastText(QStringLiteral("campo 3 fila %1").arg(kRows - 1));

void BM_LocateInteger(benchmark::State& st) {
    TMemoryDataSet& ds = OpenDataSet();
    for (auto _ : st) {
        ds.First();
        benchmark::DoNotOptimize(ds.Locate(QStringLiteral("ID"), kLastId));
    }
}

void BM_LocateInteger_Raw(benchmark::State& st) {
    const TRecords& rows = Rows();
    for (auto _ : st) {
        int found = -1;
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[size_t(i)][0].RawInt() == kLastId.RawInt()) {
                found = i;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}

void BM_LocateText(benchmark::State& st) {
    TMemoryDataSet& ds = OpenDataSet();
    for (auto _ : st) {
        ds.First();
        benchmark::DoNotOptimize(ds.Locate(QStringLiteral("F3"), kLastText));
    }
}

void BM_LocateText_Raw(benchmark::State& st) {
    const TRecords& rows = Rows();
    for (auto _ : st) {
        int found = -1;
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[size_t(i)][4].RawString() == kLastText.RawString()) {
                found = i;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}

void BM_ModelFirstScreen(benchmark::State& st) {
    TMemoryDataSet& ds = OpenDataSet();
    for (auto _ : st) {
        TDataSetModel model(&ds);
        const int rows = std::min(model.rowCount(), kScreenRows);
        const int cols = model.columnCount();
        for (int c = 0; c < cols; ++c)
            benchmark::DoNotOptimize(model.headerData(c, Qt::Horizontal));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) benchmark::DoNotOptimize(model.data(model.index(r, c)));
    }
}

void BM_ModelFirstScreen_Raw(benchmark::State& st) {
    const TRecords& rows = Rows();
    for (auto _ : st) {
        for (int c = 0; c <= kTextFields; ++c)
            benchmark::DoNotOptimize(QVariant(QStringLiteral("F%1").arg(c)));
        for (int r = 0; r < kScreenRows; ++r) {
            const TRecord& row = rows[size_t(r)];
            benchmark::DoNotOptimize(QVariant(QString::number(row[0].RawInt())));
            for (int c = 1; c <= kTextFields; ++c)
                benchmark::DoNotOptimize(QVariant(row[size_t(c)].RawString()));
        }
    }
}

// A packet of kRows rows with seven text fields, as the preview of third parties sends.
const QByteArray& TextPacket() {
    static const QByteArray bytes = [] {
        TClientDataSet ds;
        for (int f = 0; f < kTextFields; ++f)
            ds.FieldDefs().Add(QStringLiteral("CAMPO_%1").arg(f), TFieldType::ftString, 40);
        ds.CreateDataSet();
        ds.DisableControls();
        for (int i = 0; i < kRows; ++i) {
            ds.Append();
            for (int f = 0; f < kTextFields; ++f)
                ds.Fields()[f]->SetAsString(QStringLiteral("texto %1 de la fila %2").arg(f).arg(i));
            ds.Post();
        }
        return ds.XMLData();
    }();
    return bytes;
}

// Loaded as the preview datasets load theirs: into persistent fixed-length text fields.
void BM_LoadPacket(benchmark::State& st) {
    const QByteArray& bytes = TextPacket();
    for (auto _ : st) {
        TClientDataSet ds;
        for (int f = 0; f < kTextFields; ++f)
            ds.AddField(QStringLiteral("CAMPO_%1").arg(f), TFieldType::ftFixedChar, 40);
        ds.SetXMLData(bytes);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
}

// The XML parser alone: every element and attribute of the same bytes, values decoded.
void BM_LoadPacket_Raw(benchmark::State& st) {
    const QByteArray& bytes = TextPacket();
    for (auto _ : st) {
        QXmlStreamReader xml(bytes);
        int64_t chars = 0;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement)
                for (const QXmlStreamAttribute& a : xml.attributes()) chars += a.value().size();
        benchmark::DoNotOptimize(chars);
    }
}

BENCHMARK(BM_LoadPacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPacket_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateInteger);
BENCHMARK(BM_LocateInteger_Raw);
BENCHMARK(BM_LocateText);
BENCHMARK(BM_LocateText_Raw);
BENCHMARK(BM_ModelFirstScreen);
BENCHMARK(BM_ModelFirstScreen_Raw);

} // namespace

int main(int argc, char** argv) { return benchratio::RunWithRatios(argc, argv); }
