// The data packet reader and writer on a 100,000-row packet of seven text fields, beside
// libxml2's SAX2 parser reading the same bytes, values decoded.
#include "bench_ratio.h"
#include "xml_baseline.h"

#include "db/datapacket.h"

using namespace db;

namespace {

// One packet is built in memory and turned into XML bytes once, and both are kept for the whole
// run. The read cases parse those bytes, so the reader and libxml2 are both given what
// WriteDataPacket produced, while the write cases start from the packet's rows. The names
// registered at the end are the strings main hands to Compare, so the two must change together.
constexpr int kRows = 100000;
constexpr int kTextFields = 7;

const DataPacket& Packet() {
    static const DataPacket p = [] {
        DataPacket p;
        for (int f = 0; f < kTextFields; ++f) {
            DataPacketField d;
            d.Name = QStringLiteral("CAMPO_%1").arg(f);
            d.DataType = TFieldType::ftString;
            d.Size = 40;
            p.Fields.push_back(d);
        }
        // Rows are indexed by field position straight after AppendRow, so the fields are declared
        // first. Field 3 of row 12 holds "texto 3 de la fila 12 & ñ": the & has to be escaped and
        // the ñ takes two bytes in UTF-8.
        for (int i = 0; i < kRows; ++i) {
            auto& row = p.AppendRow();
            for (int f = 0; f < kTextFields; ++f)
                row[size_t(f)] = rtl::Variant(QStringLiteral("texto %1 de la fila %2 & ñ").arg(f).arg(i));
        }
        return p;
    }();
    return p;
}

const QByteArray& Bytes() {
    static const QByteArray b = WriteDataPacket(Packet());
    return b;
}

void BM_ReadPacket(benchmark::State& st) {
    // Fetched before the loop, so a first call that builds the packet and its bytes is not timed.
    const QByteArray& bytes = Bytes();
    for (auto _ : st)
        benchmark::DoNotOptimize(ReadDataPacket(bytes).Rows.size());
    st.SetBytesProcessed(int64_t(st.iterations()) * bytes.size());
}

// libxml2 alone: every element and attribute of the same bytes, values decoded.
void BM_ReadPacket_Raw(benchmark::State& st) {
    const QByteArray& bytes = Bytes();
    for (auto _ : st)
        benchmark::DoNotOptimize(benchratio::ParseXmlAlone(bytes));
    st.SetBytesProcessed(int64_t(st.iterations()) * bytes.size());
}

void BM_WritePacket(benchmark::State& st) {
    const DataPacket& p = Packet();
    for (auto _ : st)
        benchmark::DoNotOptimize(WriteDataPacket(p).size());
}

// The same document written with the C library: each value escaped into one growing buffer.
void BM_WritePacket_Raw(benchmark::State& st) {
    const DataPacket& p = Packet();
    // The texts become UTF-8 strings ahead of the loop, which leaves escaping and appending as the
    // timed work.
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : p.Rows) {
        rows.emplace_back();
        for (const rtl::Variant& v : row) rows.back().push_back(v.RawString().toStdString());
    }
    for (auto _ : st) {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET><ROWDATA>";
        for (const auto& row : rows) {
            out += "<ROW";
            for (size_t f = 0; f < row.size(); ++f) {
                out += " CAMPO_";
                // One character per field number: 7 fields give CAMPO_0 to CAMPO_6, and an
                // eleventh field would run past '9'.
                out += char('0' + f);
                out += "=\"";
                for (char c : row[f]) {
                    if (c == '&') out += "&amp;";
                    else if (c == '"') out += "&quot;";
                    else if (c == '<') out += "&lt;";
                    else out += c;
                }
                out += '"';
            }
            out += "/>";
        }
        out += "</ROWDATA></DATAPACKET>";
        benchmark::DoNotOptimize(out.size());
    }
}

BENCHMARK(BM_ReadPacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPacket_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePacket_Raw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchratio::Compare("100,000-row packet read", "BM_ReadPacket", "BM_ReadPacket_Raw", 2.0);
    benchratio::Compare("100,000-row packet write", "BM_WritePacket", "BM_WritePacket_Raw", 2.0);
    return benchratio::RunWithRatios(argc, argv);
}
