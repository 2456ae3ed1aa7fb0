// The daemon under load: logins and provider reads per second with 10, 50 and 200 clients
// at once, with and without 500 idle connections open, p50 and p99 latency, and the daemon's
// memory and descriptors before and after. The baselines do the same work straight through
// the libraries: the login's password hash with OpenSSL, the provider's statement with SQLite.
#include "../../tests/appserver/daemonprocess.h"
#include "../../tests/appserver/rawclient.h"
#include "../db/bench_ratio.h"
#include "db/param.h"
#include "remote/connection.h"
#include "remote/settings.h"

#include <QDir>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <barrier>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIdle = 500;
constexpr int kPasswordRounds = 120000;  // the daemon's default
// The library's lookup of the municipalities.
const QString kSql = QStringLiteral(
    "select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and cod_loca = 0");

// Shared by all the cases. Members are destroyed in reverse order, so the idle clients go before
// the daemon they are connected to.
struct TBench {
    // Idle clients send nothing for the whole run, hence the long timeouts. The per-address limit
    // has to admit 200 load clients coming from one address.
    daemontest::TDaemonProcess Daemon{QStringLiteral(
        "HeaderTimeout=3600\nIdleTimeout=3600\nMaxConnectionsPerAddress=1000\n[Sessions]\nPasswordIterations=%1\n")
                                          .arg(kPasswordRounds)};
    std::vector<std::unique_ptr<daemontest::TRawClient>> Idle;
    db::TParams None;

    // Daemon is a member, so it is built before this body runs; the raised descriptor limit is for
    // this process, which holds up to 500 idle and 200 load clients at once.
    TBench() {
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
            // Raising the soft limit as far as the hard one needs no privilege.
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        if (Daemon.Port() == 0) throw std::runtime_error(Daemon.Output().toStdString());
        // The settings file has to be in place before the first connection opens, because it names
        // the authority that signed the daemon's test certificate.
        QFile ini(Daemon.DataDir() + QStringLiteral("/remote.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[Remote]\nCAFile=%1\nTimeout=120\n").arg(remotetest::TestCerts().CA()).toUtf8());
        ini.close();
        remote::SetSettingsFile(ini.fileName());
        MeasureIdle();
    }
    // Returned configured but not open: the login case times Open itself, while the read case
    // opens during its untimed preparation.
    std::unique_ptr<remote::TRemoteConnection> Connection() {
        auto c = std::make_unique<remote::TRemoteConnection>();
        c->SetComputerName(QStringLiteral("127.0.0.1:%1").arg(Daemon.Port()));
        c->SetUserName(QStringLiteral("DEMO"));
        c->SetPassword(QStringLiteral("demo"));
        return c;
    }
    // Tops the list up from its current size, so asking for open connections twice adds none.
    void SetIdle(bool open) {
        if (!open) return Idle.clear();
        for (int i = int(Idle.size()); i < kIdle; ++i) {
            const std::string from = "127.0.0." + std::to_string(2 + i % 10);
            Idle.push_back(std::make_unique<daemontest::TRawClient>(Daemon.Port(), from.c_str()));
        }
    }
    // What the idle connections cost the daemon, measured first, while its memory has not
    // yet grown and shrunk with the loads.
    void MeasureIdle() {
        const auto [rss, fds] = Usage();
        SetIdle(true);
        // A connect can succeed while the connection still waits in the kernel's queue; without
        // the pause the daemon's descriptors could be counted too early.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all accepted
        const auto [rssIdle, fdsIdle] = Usage();
        SetIdle(false);
        // Usage gives MiB, hence the 1024: growth of 10 MiB over 500 connections is 20.48 KiB
        // each.
        Note("Daemon memory per idle connection", (rssIdle - rss) * 1024 / kIdle, 128, " KiB");
        Note("Daemon descriptors per idle connection", double(fdsIdle - fds) / kIdle, 1, "");
    }
    // A figure of the summary table, kept once however often it is measured.
    static void Note(const std::string& what, double value, double target, const char* unit) {
        auto& all = benchratio::Comparisons();
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.What == what; });
        // The new row is appended last, and the iterator is taken again because appending may
        // invalidate the old one. On later calls the row is found and its value overwritten, so
        // the latest measurement stays.
        if (it == all.end()) {
            benchratio::Figure(what, value, target);
            it = all.end() - 1;
        }
        it->Min = it->Median = value;
        it->Unit = unit;
    }
    // The daemon's resident memory in MiB and its open descriptors.
    std::pair<double, int> Usage() const {
        const QString proc = QStringLiteral("/proc/%1").arg(Daemon.Pid());
        QFile status(proc + QStringLiteral("/status"));
        double rss = 0;
        // A line such as "VmRSS:   20480 kB" loses its label and unit and gives 20480 / 1024 = 20
        // MiB. If the file can't be opened, the figure stays 0.
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:")) rss = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        return {rss, int(QDir(proc + QStringLiteral("/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size())};
    }
};

// Built on first use, which Load triggers on the main thread before it starts its clients; the
// direct cases therefore start the daemon too.
TBench& Bench() {
    static TBench b;
    return b;
}

// Rounds of calls by clients threads at once, each call timed; items are calls.
template <typename Prepare, typename Call>
void Load(benchmark::State& st, const char* what, int perClient, Prepare&& prepare, Call&& call) {
    const int clients = int(st.range(0));
    const bool idle = st.range(1) != 0;
    auto& b = Bench();
    b.SetIdle(idle);
    // Taken after the idle connections are set but before the clients are prepared. Whatever the
    // prepared clients still hold at the end counts in the after figures alone.
    const auto [rssBefore, fdsBefore] = b.Usage();
    std::vector<decltype(prepare())> own;
    for (int i = 0; i < clients; ++i) own.push_back(prepare());
    std::vector<double> latencies;
    std::mutex mutex;
    int failures = 0;
    for (auto _ : st) {
        // The extra place is for the main thread, so 10 clients make a barrier of 11. No call
        // begins until all threads exist, which keeps thread creation out of the time.
        std::barrier start(clients + 1);
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                // Latencies collect locally and are merged once under the lock, so clients don't
                // wait for each other between timed calls.
                std::vector<double> mine;
                int failed = 0;
                start.arrive_and_wait();
                for (int k = 0; k < perClient; ++k) {
                    const auto t0 = Clock::now();
                    failed += call(own[size_t(i)]) ? 0 : 1;
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                }
                std::lock_guard lock(mutex);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
                failures += failed;
            });
        start.arrive_and_wait();
        const auto t0 = Clock::now();
        for (auto& t : threads) t.join();
        // The cases use manual time, so this is the time that counts: from the barrier's release
        // until the slowest client is joined.
        st.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // The index is rounded down: with 100 latencies, 0.99 * 99 = 98.01 picks index 98, the second
    // largest.
    auto at = [&](double q) { return latencies.empty() ? 0 : latencies[size_t(q * double(latencies.size() - 1))]; };
    const auto [rssAfter, fdsAfter] = b.Usage();
    st.SetItemsProcessed(int64_t(st.iterations()) * clients * perClient);
    // The direct cases never run with idle connections, so just the two daemon cases add a row
    // here.
    if (clients == 10 && idle)
        TBench::Note(std::string("p99 of ") + what + ", 10 clients, 500 idle connections open", at(0.99), 1000, " ms");
    st.counters["p50_ms"] = at(0.5);
    st.counters["p99_ms"] = at(0.99);
    st.counters["failed"] = failures;
    st.counters["rss_MiB_before"] = rssBefore;
    st.counters["rss_MiB_after"] = rssAfter;
    st.counters["fds_before"] = fdsBefore;
    st.counters["fds_after"] = fdsAfter;
}

void BM_Daemon_Login(benchmark::State& st) {
    // Nothing to prepare, so a dummy int stands for each client. Every call makes a new connection
    // and reads the session id before Close.
    Load(st, "logins", 3, [] { return 0; }, [](int) {
        auto c = Bench().Connection();
        c->Open();
        const bool ok = !c->SessionId().isEmpty();
        c->Close();
        return ok;
    });
}

void BM_Daemon_ProviderRead(benchmark::State& st) {
    Load(
        st, "provider reads", 10,
        [] {
            auto c = Bench().Connection();
            c->Open();
            return c;
        },
        [](std::unique_ptr<remote::TRemoteConnection>& c) {
            return c->AS_GetRecords(QStringLiteral("DtsPTemporal"), kSql, Bench().None).count("<ROW ") > 0;
        });
}

// The login's own work: the password's PBKDF2-SHA256 hash.
void BM_Direct_PasswordHash(benchmark::State& st) {
    Load(st, "password hashes", 3, [] { return 0; }, [](int) {
        // 32 bytes is one SHA-256 output, so PBKDF2 runs its rounds once; a longer key would
        // repeat them for a second block.
        unsigned char key[32];
        static const unsigned char salt[16] = {1, 2, 3};
        return PKCS5_PBKDF2_HMAC("demo", 4, salt, sizeof salt, kPasswordRounds, EVP_sha256(), sizeof key, key) == 1;
    });
}

// The provider's own work: the statement stepped on the daemon's database, every column read.
void BM_Direct_Statement(benchmark::State& st) {
    const QByteArray file = (Bench().Daemon.DataDir() + QStringLiteral("/vnmtupex.db")).toUtf8();
    const QByteArray sql = kSql.toUtf8();
    Load(st, "statements", 10, [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        return std::shared_ptr<sqlite3>(db, sqlite3_close);
    }, [&](std::shared_ptr<sqlite3>& db) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db.get(), sql.constData(), -1, &s, nullptr);
        int rows = 0;
        int64_t n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < 4; ++c)
                n += sqlite3_column_bytes(s, c) + (sqlite3_column_text(s, c) != nullptr);
        }
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(n);
        return rows > 0;
    });
}

// Gives six cases with idle connections and three without. The argument names become part of the
// case names that main puts together.
void Clients(benchmark::internal::Benchmark* b, bool withIdle) {
    b->ArgNames({"clients", "idle500"})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
    for (int idle : {0, 1})
        if (idle == 0 || withIdle)
            for (int clients : {10, 50, 200}) b->Args({clients, idle});
}
void Daemon(benchmark::internal::Benchmark* b) { Clients(b, true); }
void Direct(benchmark::internal::Benchmark* b) { Clients(b, false); }

// Each baseline beside the daemon's figures for the same work.
BENCHMARK(BM_Direct_PasswordHash)->Apply(Direct);
BENCHMARK(BM_Daemon_Login)->Apply(Daemon);
BENCHMARK(BM_Direct_Statement)->Apply(Direct);
BENCHMARK(BM_Daemon_ProviderRead)->Apply(Daemon);

} // namespace

int main(int argc, char** argv) {
    for (const char* idle : {"0", "1"})
        for (const char* clients : {"10", "50", "200"}) {
            const std::string args = std::string("/clients:") + clients + "/idle500:";
            const std::string with = *idle == '1' ? ", 500 idle connections open" : "";
            benchratio::Compare(std::string("Logins, ") + clients + " clients" + with, "BM_Daemon_Login" + args + idle,
                                "BM_Direct_PasswordHash" + args + "0", 2.0);
            benchratio::Compare(std::string("Provider reads of the municipalities, ") + clients + " clients" + with,
                                "BM_Daemon_ProviderRead" + args + idle, "BM_Direct_Statement" + args + "0", 4.0);
        }
    return benchratio::RunWithRatios(argc, argv, 3);
}
