// Loading a 100,000-row packet into a client dataset (beside libxml2's SAX2 parser reading
// the same bytes, values decoded), Locate on a 100,000-row dataset and the item model's first
// screen (beside plain arrays of the same values searched and read); min and median ratios
// are printed at the end.
#include "bench_ratio.h"
#include "xml_baseline.h"

#include "db/clientdataset.h"
#include "db/dataset.h"
#include "db/datasetmodel.h"

#include <cstring>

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

// The same values in plain arrays: the keys, and each row's texts as UTF-16 in one buffer.
struct TRawRows {
    std::vector<int64_t> Ids;
    std::vector<char16_t> Chars;
    std::vector<size_t> Start;  // kTextFields + 1 offsets a row
    TRawRows() {
        for (const TRecord& r : Rows()) {
            Ids.push_back(r[0].RawInt());
            for (int f = 1; f <= kTextFields; ++f) {
                Start.push_back(Chars.size());
                const QString& s = r[size_t(f)].RawString();
                Chars.insert(Chars.end(), s.utf16(), s.utf16() + s.size());
            }
        }
        Start.push_back(Chars.size());
    }
    const char16_t* Text(size_t Row, int Field, size_t& Len) const {
        const size_t i = Row * kTextFields + size_t(Field);
        Len = Start[i + 1] - Start[i];
        return Chars.data() + Start[i];
    }
};

const TRawRows& RawRows() {
    static const TRawRows r;
    return r;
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
        TRecords rows = Rows();
        Store() = TRecordStore::FromRecords(FieldDefs().Count(), std::move(rows));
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
    const std::vector<int64_t>& ids = RawRows().Ids;
    const int64_t key = kLastId.RawInt();
    for (auto _ : st) {
        int found = -1;
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == key) {
                found = int(i);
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
    const TRawRows& raw = RawRows();
    const QString& key = kLastText.RawString();
    const size_t keyLen = size_t(key.size());
    for (auto _ : st) {
        int found = -1;
        for (size_t i = 0; i < raw.Ids.size(); ++i) {
            size_t len;
            const char16_t* t = raw.Text(i, 3, len);
            if (len == keyLen && std::memcmp(t, key.utf16(), len * sizeof(char16_t)) == 0) {
                found = int(i);
                break;
            }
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

// The texts a grid needs for the same cells, made from the plain arrays.
void BM_ModelFirstScreen_Raw(benchmark::State& st) {
    const TRawRows& raw = RawRows();
    for (auto _ : st) {
        for (int c = 0; c <= kTextFields; ++c)
            benchmark::DoNotOptimize(QVariant(QStringLiteral("F%1").arg(c)));
        for (int r = 0; r < kScreenRows; ++r) {
            benchmark::DoNotOptimize(QVariant(QString::number(raw.Ids[size_t(r)])));
            for (int c = 0; c < kTextFields; ++c) {
                size_t len;
                const char16_t* t = raw.Text(size_t(r), c, len);
                benchmark::DoNotOptimize(QVariant(QString(reinterpret_cast<const QChar*>(t), qsizetype(len))));
            }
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

// libxml2's SAX2 parser alone: every element and attribute of the same bytes, values decoded.
void BM_LoadPacket_Raw(benchmark::State& st) {
    const QByteArray& bytes = TextPacket();
    for (auto _ : st) benchmark::DoNotOptimize(benchratio::ParseXmlAlone(bytes));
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

int main(int argc, char** argv) {
    benchratio::Compare("100,000-row packet load into a client dataset", "BM_LoadPacket", "BM_LoadPacket_Raw", 2.0);
    benchratio::Compare("Locate on an integer key, 100,000 rows", "BM_LocateInteger", "BM_LocateInteger_Raw", 2.0);
    benchratio::Compare("Locate on a text key, 100,000 rows", "BM_LocateText", "BM_LocateText_Raw", 2.0);
    benchratio::Compare("Grid model, first screen of 40 rows", "BM_ModelFirstScreen", "BM_ModelFirstScreen_Raw", 2.0);
    return benchratio::RunWithRatios(argc, argv);
}
