// How far a second daemon carries the load: provider reads of 100 rows by 50 and 200 clients
// at once, through HAProxy to one daemon and to two on the same PostgreSQL database. Both
// pairs run in this process, interleaved; the figure is the time two daemons take over the
// time one takes for the same reads (goal: at most 0.59, two carrying 1.7 times the load).
#include "../../tests/appserver/pair.h"
#include "../../tests/appserver/rawclient.h"
#include "../db/bench_ratio.h"

#include <sys/resource.h>

#include <barrier>
#include <map>

namespace {

constexpr int kReadsPerClient = 20;
const QString kSql = QStringLiteral("SELECT COD_TERC, NOM_TERC, APE_TERC FROM GN_TERCE ORDER BY COD_TERC LIMIT 100");

std::map<int, std::unique_ptr<pairtest::TPair>> gPairs;  // ended before main returns

pairtest::TPair& Pair(int daemons) {
    auto& p = gPairs[daemons];
    if (!p) {
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        p = std::make_unique<pairtest::TPair>(QStringLiteral("par_banco_%1").arg(daemons), 0, daemons, "leastconn");
        if (!p->Ok()) throw std::runtime_error(p->Error().toStdString());
    }
    return *p;
}

// A client on a kept-alive TLS connection of its own from an address of its own, as a
// workstation: its session lives on the daemon the proxy gave that connection to.
struct TClient {
    std::unique_ptr<daemontest::TRawClient> Link;
    std::string Session;
    TClient(int port, int i) {
        const std::string from = "127.0.1." + std::to_string(1 + i % 250);
        Link = std::make_unique<daemontest::TRawClient>(port, from.c_str());
        if (!Link->Handshake()) return;
        Link->Post(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":"DEMO","password":"demo"}})");
        const std::string a = Link->Answer(std::chrono::seconds(60));
        const size_t at = a.find("\"session\":\"");
        if (at != std::string::npos) Session = a.substr(at + 11, a.find('"', at + 11) - at - 11);
    }
    bool Read() {
        Link->Post(R"({"jsonrpc":"2.0","id":2,"method":"getRecords","params":{"session":")" + Session +
                   R"(","provider":"DtsPTemporal","commandText":")" + kSql.toStdString() + R"(","params":[]}})");
        const std::string a = Link->Answer(std::chrono::seconds(60));
        size_t rows = 0;
        for (size_t at = a.find("<ROW "); at != std::string::npos; at = a.find("<ROW ", at + 1))
            ++rows;
        return rows == 100;
    }
};

void BM_ProviderReads(benchmark::State& st) {
    const int daemons = int(st.range(0)), clients = int(st.range(1));
    auto& pair = Pair(daemons);
    std::vector<std::unique_ptr<TClient>> own;
    for (int i = 0; i < clients; ++i)
        own.push_back(std::make_unique<TClient>(pair.ProxyPort(), i));
    std::atomic<int> failures{0};
    for (auto _ : st) {
        std::barrier start(clients + 1);
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                for (int k = 0; k < kReadsPerClient; ++k)
                    if (!own[size_t(i)]->Read()) ++failures;
            });
        start.arrive_and_wait();
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& t : threads)
            t.join();
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    if (failures) st.SkipWithError("reads failed");
    st.SetItemsProcessed(int64_t(st.iterations()) * clients * kReadsPerClient);
}

BENCHMARK(BM_ProviderReads)
    ->ArgNames({"daemons", "clients"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Args({1, 50})
    ->Args({2, 50})
    ->Args({1, 200})
    ->Args({2, 200});

}  // namespace

int main(int argc, char** argv) {
    if (const QString missing = pairtest::Missing(); !missing.isEmpty()) {
        std::printf("bench_pair: skipped, %s\n", missing.toUtf8().constData());
        return 0;
    }
    for (const char* clients : {"50", "200"})
        benchratio::Compare(std::string("Provider reads through HAProxy, two daemons against one, ") + clients +
                                " clients",
                            std::string("BM_ProviderReads/daemons:2/clients:") + clients,
                            std::string("BM_ProviderReads/daemons:1/clients:") + clients, 1 / 1.7);
    const int rc = benchratio::RunWithRatios(argc, argv, 3);
    gPairs.clear();
    return rc;
}
