// Peak memory of reading and loading hostile packets: what the input holds at its peak
// (its own bytes included) against the input's size, for packets built to cost the most per
// byte. The target is 4x; bounded metadata is refused before it costs more than a constant.
#include "bench_ratio.h"
#include "heap_counter.h"

#include "db/clientdataset.h"
#include "db/datapacket.h"
#include "rtl/exceptions.h"

#include <cstdio>
#include <functional>

using namespace db;

namespace {

const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">";

QByteArray Packet(const QByteArray& Fields, const QByteArray& Rows, const QByteArray& Params = "<PARAMS/>") {
    return kHead + ("<METADATA><FIELDS>" + Fields + "</FIELDS>" + Params + "</METADATA><ROWDATA>" + Rows +
                    "</ROWDATA></DATAPACKET>");
}

QByteArray Repeat(int N, const std::function<QByteArray(int)>& One) {
    QByteArray r;
    for (int i = 0; i < N; ++i)
        r += One(i);
    return r;
}

// The peak, the input included, over the input's size; Refused tells whether it was refused.
double PeakRatio(const QByteArray& Xml, bool Load, bool& Refused) {
    const int64_t before = benchratio::HeapInUse();
    benchratio::ResetHeapPeak();
    Refused = false;
    try {
        if (Load) {
            TClientDataSet ds;
            ds.SetXMLData(Xml);
        } else {
            (void)ReadDataPacket(Xml);
        }
    } catch (const rtl::EDatabaseError&) {
        Refused = true;
    }
    return double(benchratio::HeapPeak() - before + Xml.size()) / double(Xml.size());
}

void Measure(const char* What, const QByteArray& Xml) {
    for (bool load : {false, true}) {
        bool refused = false;
        const double r = PeakRatio(Xml, load, refused);
        char name[200];
        std::snprintf(name, sizeof name, "Peak memory / input, %s, %s (%.1f MB%s)", What,
                      load ? "load into a client dataset" : "read", double(Xml.size()) / 1e6,
                      refused ? ", refused" : "");
        benchratio::Figure(name, r, 4.0);
    }
}

void BM_Nothing(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(0);
}
BENCHMARK(BM_Nothing);

}  // namespace

int main(int argc, char** argv) {
    const QByteArray i4 = "<FIELD attrname=\"A\" fieldtype=\"i4\"/>";
    const QByteArray memo = "<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>";
    constexpr int kMany = 1000000;
    Measure("10^6 PARAM children", Packet(i4, "", "<PARAMS>" + Repeat(kMany, [](int) {
                                                      return "<PARAM Name=\"P\" Value=\"1\" Type=\"i4\"/>";
                                                  }) + "</PARAMS>"));
    Measure("10^6 PARAMS attributes", Packet(i4, "", "<PARAMS" + Repeat(kMany, [](int i) {
                                                         return " P" + QByteArray::number(i) + "=\"\"";
                                                     }) + "/>"));
    Measure(
        "10^6 fields",
        Packet(Repeat(kMany,
                      [](int i) { return "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>"; }),
               ""));
    Measure("10^6 change-log entries",
            Packet(i4, "<ROW RowState=\"4\" A=\"1\"/>",
                   "<PARAMS CHANGE_LOG=\"" + Repeat(kMany, [](int) { return QByteArray("1 0 4 "); }) + "\"/>"));
    Measure("10^6 rows under a change log",
            Packet(i4, Repeat(kMany, [](int) { return QByteArray("<ROW RowState=\"4\" A=\"1\"/>"); }),
                   "<PARAMS CHANGE_LOG=\"" + Repeat(kMany, [](int i) { return QByteArray::number(i + 1) + " 0 4 "; }) +
                       "\"/>"));
    Measure("10^6 one-value rows", Packet(i4, Repeat(kMany, [](int) { return QByteArray("<ROW A=\"1\"/>"); })));
    Measure(
        "10^6 one-value detail rows",
        Packet(i4 + "<FIELD attrname=\"L\" fieldtype=\"nested\"><FIELDS>" + i4 + "</FIELDS><PARAMS/></FIELD>",
               "<ROW A=\"1\"><L>" + Repeat(kMany, [](int) { return QByteArray("<ROWL A=\"1\"/>"); }) + "</L></ROW>"));
    // A detail with a nested field of its own: 10^6 rows of one master's detail, each with a
    // one-row detail; and 10^6 rows of one detail of a detail.
    const QByteArray sub = "<FIELD attrname=\"S\" fieldtype=\"nested\"><FIELDS>" + i4 + "</FIELDS><PARAMS/></FIELD>";
    const QByteArray twoLevels =
        i4 + "<FIELD attrname=\"L\" fieldtype=\"nested\"><FIELDS>" + i4 + sub + "</FIELDS><PARAMS/></FIELD>";
    Measure("10^6 detail rows with a detail each",
            Packet(twoLevels, "<ROW A=\"1\"><L>" + Repeat(kMany, [](int) {
                                  return QByteArray("<ROWL A=\"1\"><S><ROWS A=\"1\"/></S></ROWL>");
                              }) + "</L></ROW>"));
    Measure("10^6 rows of a detail of a detail",
            Packet(twoLevels, "<ROW A=\"1\"><L><ROWL A=\"1\"><S>" + Repeat(kMany, [](int) {
                                  return QByteArray("<ROWS A=\"1\"/>");
                              }) + "</S></ROWL></L></ROW>"));
    // A detail's own change log: 10^6 entries over 10^6 inserted detail rows of one master.
    Measure("10^6 change-log entries of a detail",
            Packet(i4 + "<FIELD attrname=\"L\" fieldtype=\"nested\"><FIELDS>" + i4 + "</FIELDS><PARAMS CHANGE_LOG=\"" +
                       Repeat(kMany, [](int i) { return QByteArray::number(i + 1) + " 0 4 "; }) + "\"/></FIELD>",
                   "<ROW A=\"1\"><L>" +
                       Repeat(kMany, [](int) { return QByteArray("<ROWL RowState=\"4\" A=\"1\"/>"); }) + "</L></ROW>"));
    // Many masters, each with a one-row detail: every detail value is a packet of its own.
    Measure("10^6 masters with a one-row detail",
            Packet(i4 + "<FIELD attrname=\"L\" fieldtype=\"nested\"><FIELDS>" + i4 + "</FIELDS><PARAMS/></FIELD>",
                   Repeat(kMany, [](int) { return QByteArray("<ROW A=\"1\"><L><ROWL A=\"1\"/></L></ROW>"); })));
    // Characters the writer escapes but a reader takes as they stand: a detail's value grows.
    Measure("a detail text of apostrophes",
            Packet(i4 + "<FIELD attrname=\"L\" fieldtype=\"nested\"><FIELDS>" + memo + "</FIELDS><PARAMS/></FIELD>",
                   "<ROW A=\"1\"><L><ROWL M=\"" + QByteArray(16 << 20, '\'') + "\"/></L></ROW>"));
    const QByteArray big(64 << 20, 'x');
    Measure("a 64 MiB string", Packet(memo, "<ROW M=\"" + big + "\"/>"));
    Measure("a string of entities", Packet(memo, "<ROW M=\"" + Repeat(64 << 20 >> 4, [](int) {
                                                     return QByteArray("&amp;&lt;&gt;x&#9;");
                                                 }) + "\"/>"));
    return benchratio::RunWithRatios(argc, argv);
}
