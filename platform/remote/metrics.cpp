/*
 * Keeps counters, gauges and histograms in one process-wide registry and renders them as text. The
 * updating functions turn their labels into a key before taking the lock, then find or create the
 * family by name and change the series under that key while holding the registry's mutex. Text
 * takes the same mutex and walks the families in name order. The key is already the text printed
 * between the braces, so rendering never goes back to the separate labels.
 */
#include "remote/metrics.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace remote::metrics {

namespace {

// Latency buckets in seconds: from a cached read to a long interface run.
constexpr std::array<double, 14> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

// Buckets are cumulative: Buckets[i] counts the values at or below kBuckets[i], so one value can
// raise several. Count also covers values above the last bound, which no bucket holds.
struct THistogram {
    std::array<uint64_t, kBuckets.size()> Buckets{};
    uint64_t Count = 0;
    double Sum = 0;
};

// Text uses these values as indexes into its table of type words, so a change of order here must
// be made there too.
enum class TKind { Counter, Gauge, Histogram };

struct TFamily {
    TKind Kind = TKind::Counter;
    std::string Help;
    std::map<std::string, double> Values;          // by label text
    std::map<std::string, THistogram> Histograms;  // by label text
};

// What each figure is; a name not listed here is a counter without help.
struct TDescription {
    const char* Name;
    TKind Kind;
    const char* Help;
};
constexpr TDescription kDescriptions[] = {
    {"vnmtupexd_solicitudes_total", TKind::Counter, "Solicitudes JSON-RPC atendidas, por método y resultado"},
    {"vnmtupexd_solicitud_segundos", TKind::Histogram, "Tiempo de atención de cada solicitud, por método"},
    {"vnmtupexd_conexiones_abiertas", TKind::Gauge, "Conexiones de clientes abiertas"},
    {"vnmtupexd_conexiones_total", TKind::Counter, "Conexiones de clientes aceptadas"},
    {"vnmtupexd_rechazos_total", TKind::Counter, "Conexiones o solicitudes rechazadas, por causa"},
    {"vnmtupexd_sesiones", TKind::Gauge, "Sesiones abiertas"},
    {"vnmtupexd_corridas_total", TKind::Counter, "Corridas de interfaces iniciadas, por interfaz"},
    {"vnmtupexd_envios_total", TKind::Counter, "Envíos terminados, por interfaz y resultado"},
    {"vnmtupexd_registros_total", TKind::Counter, "Registros enviados a Siesa, por interfaz y resultado"},
    {"vnmtupexd_corridas_en_curso", TKind::Gauge, "Corridas en curso en la base (de todos los servidores)"},
    {"vnmtupexd_errores_base_total", TKind::Counter, "Sentencias o transacciones que fallaron en la base"},
};

struct TRegistry {
    std::mutex Mutex;
    std::map<std::string, TFamily, std::less<>> Families;

    // The caller must hold Mutex. kind decides only for a name missing from kDescriptions, and
    // only on its first use; later calls get the family as it was created. The reference survives
    // later insertions, because std::map does not move its elements.
    TFamily& Family(std::string_view name, TKind kind) {
        auto it = Families.find(name);
        if (it != Families.end()) return it->second;
        TFamily f;
        f.Kind = kind;
        for (const auto& d : kDescriptions)
            if (name == d.Name) {
                f.Kind = d.Kind;
                f.Help = d.Help;
            }
        return Families.emplace(std::string(name), std::move(f)).first->second;
    }
};

TRegistry& Registry() {
    static TRegistry* r = new TRegistry;  // lives to the process's end: figures may come late
    return *r;
}

// Label values escaped as the format asks: backslash, quote and new line.
std::string LabelText(TLabels labels) {
    std::string s;
    // Labels keep the order given, so the same pairs in another order make a different key and a
    // separate series.
    for (const auto& [k, v] : labels) {
        if (!s.empty()) s += ',';
        s.append(k).append("=\"");
        for (char c : v) {
            if (c == '\\' || c == '"') s += '\\';
            if (c == '\n') s += "\\n";
            else s += c;
        }
        s += '"';
    }
    return s;
}

std::string Number(double v) {
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    // Whole numbers are printed in full, since six significant digits would turn 1234567 into
    // 1.23457e+06. The bound keeps the cast well inside int64_t.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(int64_t(v));
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

std::string Series(const std::string& name, const std::string& labels, const std::string& extra = {}) {
    std::string all = labels;
    // With labels method="login" and extra le="0.5", the braces hold method="login",le="0.5".
    if (!extra.empty()) all += (all.empty() ? "" : ",") + extra;
    return all.empty() ? name : name + '{' + all + '}';
}

}  // namespace

void Count(std::string_view name, TLabels labels, double by) {
    auto& r = Registry();
    const std::string key = LabelText(labels);
    std::lock_guard lock(r.Mutex);
    r.Family(name, TKind::Counter).Values[key] += by;
}

void Move(std::string_view name, TLabels labels, double by) {
    auto& r = Registry();
    const std::string key = LabelText(labels);
    std::lock_guard lock(r.Mutex);
    r.Family(name, TKind::Gauge).Values[key] += by;
}

void Set(std::string_view name, TLabels labels, double value) {
    auto& r = Registry();
    const std::string key = LabelText(labels);
    std::lock_guard lock(r.Mutex);
    r.Family(name, TKind::Gauge).Values[key] = value;
}

void Observe(std::string_view name, TLabels labels, double seconds) {
    auto& r = Registry();
    const std::string key = LabelText(labels);
    std::lock_guard lock(r.Mutex);
    THistogram& h = r.Family(name, TKind::Histogram).Histograms[key];
    // There is no break at the first match, which is what makes the buckets cumulative: 0.03 s
    // raises the nine from 0.05 up, while 40 s raises none and shows only in Count and Sum.
    for (size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i]) ++h.Buckets[i];
    ++h.Count;
    h.Sum += seconds;
}

std::string Text() {
    auto& r = Registry();
    // Held until the text is complete, so all figures belong to one moment; updates from other
    // threads wait meanwhile.
    std::lock_guard lock(r.Mutex);
    // Every described figure is written, at zero when nothing happened yet.
    for (const auto& d : kDescriptions)
        r.Family(d.Name, d.Kind);
    std::string out;
    for (const auto& [name, f] : r.Families) {
        static const char* const kinds[] = {"counter", "gauge", "histogram"};
        if (!f.Help.empty()) out += "# HELP " + name + ' ' + f.Help + '\n';
        out += "# TYPE " + name + ' ' + kinds[int(f.Kind)] + '\n';
        if (f.Kind != TKind::Histogram) {
            // The bare zero line stands in only until the first series exists.
            if (f.Values.empty()) out += name + " 0\n";
            for (const auto& [labels, v] : f.Values)
                out += Series(name, labels) + ' ' + Number(v) + '\n';
            continue;
        }
        for (const auto& [labels, h] : f.Histograms) {
            for (size_t i = 0; i < kBuckets.size(); ++i)
                out += Series(name + "_bucket", labels, "le=\"" + Number(kBuckets[i]) + '"') + ' ' +
                       Number(double(h.Buckets[i])) + '\n';
            out += Series(name + "_bucket", labels, "le=\"+Inf\"") + ' ' + Number(double(h.Count)) + '\n';
            out += Series(name + "_sum", labels) + ' ' + Number(h.Sum) + '\n';
            out += Series(name + "_count", labels) + ' ' + Number(double(h.Count)) + '\n';
        }
    }
    return out;
}

}  // namespace remote::metrics
