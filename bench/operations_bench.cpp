// The three operations through the exported functions against an in-memory
// printer, each beside two references: its floor, the same bytes written and
// the same replies read through the same port functions by a plain loop over
// precomputed data; and "required", the least code that does the work the
// library's rules fix (required_work.h). Repetitions run in random order.
//
// Every benchmark first makes one checked call: the result, the bytes written
// and the port calls must match the exchange, and that call's heap
// allocations, port calls and bytes become the benchmark's counters. The
// timed loop then repeats the call without counting.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Quillor.h"
#include "counting_heap.h"
#include "exchanges.h"
#include "in_memory_port.h"
#include "required_work.h"

namespace quillor::bench {
namespace {

// A host's progress callback that does nothing with the reports.
std::int32_t QUILLOR_CALL IgnoreProgress(std::int32_t percent, void *userData)
{
    benchmark::DoNotOptimize(percent);
    benchmark::DoNotOptimize(userData);
    return 0;
}

FontSetting g_readBack;

std::int32_t ReadAll(QuillorHandle engine)
{
    g_readBack = {0, 0, 0, 0, QUILLOR_VALID_ALL};
    return GetFontSetting(engine, &g_readBack);
}

bool ReadAllStoredTheValues()
{
    return g_readBack.wSetting111 == kPrinterValues[0].wValue &&
           g_readBack.wSetting112 == kPrinterValues[1].wValue &&
           g_readBack.wSetting8 == kPrinterValues[2].wValue &&
           g_readBack.wSetting9 == kPrinterValues[3].wValue;
}

std::int32_t WriteAll(QuillorHandle engine)
{
    FontSetting setting = kWriteAllRecord;
    return SetFontSetting(engine, &setting);
}

std::int32_t PrintBoth(QuillorHandle engine)
{
    TestPrintOptions options{1, 1};
    return TestPrint(engine, &options);
}

std::int32_t PrintNeither(QuillorHandle engine)
{
    TestPrintOptions options{0, 0};
    return TestPrint(engine, &options);
}

std::int32_t RequiredReadAll(const RequiredHost &host)
{
    g_readBack = {0, 0, 0, 0, QUILLOR_VALID_ALL};
    return RequiredGetFontSetting(host, &g_readBack);
}

std::int32_t RequiredWriteAll(const RequiredHost &host)
{
    return RequiredSetFontSetting(host, kWriteAllRecord);
}

std::int32_t RequiredPrintBoth(const RequiredHost &host)
{
    return RequiredTestPrint(host, TestPrintOptions{1, 1});
}

std::int32_t RequiredPrintNeither(const RequiredHost &host)
{
    return RequiredTestPrint(host, TestPrintOptions{0, 0});
}

struct Operation {
    const char *pszName;
    std::int32_t (*pfnRun)(QuillorHandle engine);
    std::int32_t (*pfnRequired)(const RequiredHost &host);
    const Exchange &(*pfnExchange)();
    bool (*pfnCheck)(); // null: nothing beyond the result and the bytes
};

const Operation kOperations[] = {
    {"GetFontSetting/all", ReadAll, RequiredReadAll, ReadAllExchange, ReadAllStoredTheValues},
    {"SetFontSetting/all", WriteAll, RequiredWriteAll, WriteAllExchange, nullptr},
    {"TestPrint/both", PrintBoth, RequiredPrintBoth, PrintBothExchange, nullptr},
    {"TestPrint/neither", PrintNeither, RequiredPrintNeither, PrintNeitherExchange, nullptr},
};

// The floor: each command through prepare and one write, each reply through
// one read, as the exchange needs at the least.
void RunFloor(const PortTable &table, const Exchange &exchange)
{
    std::uint8_t chunk[128];
    for (const Step &step : exchange.steps) {
        std::uint32_t count = 0;
        if (step.bRead) {
            table.pfnRead(chunk, sizeof chunk, &count, QUILLOR_PORT_WAIT_DEFAULT);
        } else {
            table.pfnPrepare();
            table.pfnWrite(step.pData, step.nLength, &count, QUILLOR_PORT_WAIT_DEFAULT);
        }
        benchmark::DoNotOptimize(count);
    }
    benchmark::ClobberMemory();
}

// The checked call: what it cost in allocations and port traffic, or an
// error when it did not do what the exchange says.
struct CheckedCall {
    const char *pszError = nullptr;
    std::uint64_t nAllocations = 0;
    PortCounts counts;
};

template <typename Call> CheckedCall CheckCall(const Exchange &exchange, Call call)
{
    CheckedCall checked;
    ResetPortCounts();
    StartRecording();
    CountingHeapStart();
    const bool succeeded = call();
    checked.nAllocations = CountingHeapStop();
    const WriteLog &log = StopRecording();
    checked.counts = GetPortCounts();
    ResetPortCounts();

    if (!succeeded) {
        checked.pszError = "the operation failed";
    } else if (log.bOverflow || log.nBytes != exchange.bytes.size() ||
               std::memcmp(log.abyBytes, exchange.bytes.data(), log.nBytes) != 0) {
        checked.pszError = "the bytes written differ from the exchange";
    } else if (checked.counts.nPrepares != exchange.nWrites ||
               checked.counts.nWrites != exchange.nWrites ||
               checked.counts.nReads != exchange.nReads) {
        checked.pszError = "more port calls than the exchange needs";
    } else if (checked.counts.nBytesIn != exchange.nBytesIn) {
        checked.pszError = "the replies read differ from the exchange";
    }
    return checked;
}

void SetCounters(benchmark::State &state, const CheckedCall &checked)
{
    state.counters["allocs"] = static_cast<double>(checked.nAllocations);
    state.counters["prepare"] = static_cast<double>(checked.counts.nPrepares);
    state.counters["write"] = static_cast<double>(checked.counts.nWrites);
    state.counters["read"] = static_cast<double>(checked.counts.nReads);
    state.counters["bytes_out"] = static_cast<double>(checked.counts.nBytesOut);
    state.counters["bytes_in"] = static_cast<double>(checked.counts.nBytesIn);
}

void BenchLibrary(benchmark::State &state, const Operation *operation)
{
    PortTable table = InMemoryPortTable();
    QuillorHandle engine = Initialize(&table);
    int sink = 0;
    if (engine == nullptr || RegisterCallback(engine, IgnoreProgress, &sink) != QUILLOR_OK) {
        state.SkipWithError("no engine");
        Finalize(&engine);
        return;
    }
    const CheckedCall checked = CheckCall(operation->pfnExchange(), [&] {
        return operation->pfnRun(engine) == QUILLOR_OK &&
               (operation->pfnCheck == nullptr || operation->pfnCheck());
    });
    if (checked.pszError != nullptr) {
        state.SkipWithError(checked.pszError);
        Finalize(&engine);
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(operation->pfnRun(engine));
    }
    SetCounters(state, checked);
    Finalize(&engine);
}

void BenchRequired(benchmark::State &state, const Operation *operation)
{
    int sink = 0;
    const RequiredHost host{InMemoryPortTable(), IgnoreProgress, &sink};
    const CheckedCall checked = CheckCall(operation->pfnExchange(), [&] {
        return operation->pfnRequired(host) == QUILLOR_OK &&
               (operation->pfnCheck == nullptr || operation->pfnCheck());
    });
    if (checked.pszError != nullptr) {
        state.SkipWithError(checked.pszError);
        RequiredReleaseReply();
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(operation->pfnRequired(host));
    }
    SetCounters(state, checked);
    RequiredReleaseReply();
}

void BenchFloor(benchmark::State &state, const Operation *operation)
{
    const PortTable table = InMemoryPortTable();
    const Exchange &exchange = operation->pfnExchange();
    const CheckedCall checked = CheckCall(exchange, [&] {
        RunFloor(table, exchange);
        return true;
    });
    if (checked.pszError != nullptr) {
        state.SkipWithError(checked.pszError);
        return;
    }
    for (auto _ : state) {
        RunFloor(table, exchange);
    }
    SetCounters(state, checked);
}

// The time an exchange takes on a real line, in nanoseconds.
//
// Serial: the bytes out and the bytes in one after the other, as the printer
// answers only after the request, at 10 bits a byte (start, 8 data, stop).
double SerialNs(const Exchange &exchange, double baud)
{
    return static_cast<double>(exchange.bytes.size() + exchange.nBytesIn) * 10.0 / baud * 1e9;
}

// USB full speed: bulk transfers go in 1 ms frames, 19 packets of 64 bytes
// each at best. Every command costs at least a frame (more when it does not
// fit one), and every reply at least another.
double UsbFullSpeedNs(const Exchange &exchange)
{
    constexpr double kFrameBytes = 19.0 * 64.0;
    double frames = 0;
    for (const Step &step : exchange.steps) {
        frames += step.bRead ? 1.0 : std::max(1.0, std::ceil(step.nLength / kFrameBytes));
    }
    return frames * 1e6;
}

// A LAN printer with round-trip time rtt: every reply costs a round trip; an
// exchange without one costs at least the one-way trip of its last bytes. The
// bytes themselves take microseconds.
double LanNs(const Exchange &exchange, double rttMs)
{
    return (exchange.nReads > 0 ? exchange.nReads : 0.5) * rttMs * 1e6;
}

// The console report, with each library run's ratios to its floor and to
// "required" added as the counters x_floor and x_required, and at the end two
// tables of every operation.
class FloorReporter : public benchmark::ConsoleReporter {
public:
    FloorReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &reports) override
    {
        std::vector<Run> runs = reports;
        for (Run &run : runs) {
            if (run.error_occurred) {
                m_bFailed = true;
                continue;
            }
            std::string name = run.run_name.function_name;
            const Kind kind = KindOf(name);
            name.resize(name.size() - std::strlen(kSuffixes[kind]));
            // Times compare only with times: a spread or a coefficient of
            // variation has no ratio.
            const bool isTime = run.run_type == Run::RT_Iteration || run.aggregate_name == "mean" ||
                                run.aggregate_name == "median";
            const double ns = run.GetAdjustedRealTime() * Scale(run.time_unit);
            const std::string key = name + "/" + run.aggregate_name;
            if (kind != kLibrary) {
                m_referenceNs[kind][key] = ns;
            } else {
                run.counters["x_floor"] = isTime ? Ratio(ns, kFloor, key) : kNaN;
                run.counters["x_required"] = isTime ? Ratio(ns, kRequired, key) : kNaN;
            }
            // The tables at the end take single runs, or the medians of
            // repetitions, which come after them.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                Row &row = m_rows[name];
                row.adNs[kind] = ns;
                row.aCounters[kind] = run.counters;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        std::ostream &out = GetOutputStream();
        out << "\n| Operation | library ns | required ns | floor ns | x required | x floor | "
               "allocations | prepare | write | read | bytes out | bytes in |\n"
               "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
        char line[512];
        for (const Operation &operation : kOperations) {
            const Row *row = RowOf(operation);
            if (row == nullptr) {
                continue;
            }
            std::snprintf(line, sizeof line,
                          "| %s | %.0f | %.0f | %.0f | %.2f | %.2f | %.0f | %.0f | %.0f | %.0f | "
                          "%.0f | %.0f |\n",
                          operation.pszName, row->adNs[kLibrary], row->adNs[kRequired],
                          row->adNs[kFloor], Divide(row->adNs[kLibrary], row->adNs[kRequired]),
                          Divide(row->adNs[kLibrary], row->adNs[kFloor]),
                          Counter(*row, kLibrary, "allocs"), Counter(*row, kLibrary, "prepare"),
                          Counter(*row, kLibrary, "write"), Counter(*row, kLibrary, "read"),
                          Counter(*row, kLibrary, "bytes_out"),
                          Counter(*row, kLibrary, "bytes_in"));
            out << line;
            // "Required" makes the same allocations by construction; a
            // difference is a fault of the benchmark or of the library.
            if (Counter(*row, kRequired, "allocs") != Counter(*row, kLibrary, "allocs")) {
                out << "error: " << operation.pszName
                    << ": the library and \"required\" make different numbers of allocations\n";
                m_bFailed = true;
            }
        }

        out << "\n| Operation | library | 9600 baud | share | 115200 baud | share | USB full "
               "speed | share | LAN, 0.2-1 ms round trip | share |\n"
               "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
        for (const Operation &operation : kOperations) {
            const Row *row = RowOf(operation);
            if (row == nullptr) {
                continue;
            }
            const Exchange &exchange = operation.pfnExchange();
            const double library = row->adNs[kLibrary];
            const double slow = SerialNs(exchange, 9600.0);
            const double fast = SerialNs(exchange, 115200.0);
            const double usb = UsbFullSpeedNs(exchange);
            const double lanLow = LanNs(exchange, 0.2);
            const double lanHigh = LanNs(exchange, 1.0);
            std::snprintf(line, sizeof line,
                          "| %s | %.2f us | %.1f ms | %.5f%% | %.2f ms | %.4f%% | %.0f ms | %.4f%% "
                          "| %.1f-%.1f ms | %.3f%% |\n",
                          operation.pszName, library / 1e3, slow / 1e6, 100.0 * library / slow,
                          fast / 1e6, 100.0 * library / fast, usb / 1e6, 100.0 * library / usb,
                          lanLow / 1e6, lanHigh / 1e6, 100.0 * library / lanLow);
            out << line;
        }
        out.flush();
    }

    bool Failed() const { return m_bFailed; }

private:
    enum Kind { kFloor, kRequired, kLibrary, kKinds };
    static constexpr const char *kSuffixes[kKinds] = {"/floor", "/required", "/library"};
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    struct Row {
        double adNs[kKinds] = {0, 0, 0};
        benchmark::UserCounters aCounters[kKinds];
    };

    static Kind KindOf(const std::string &name)
    {
        for (int kind = 0; kind < kKinds; ++kind) {
            const std::size_t length = std::strlen(kSuffixes[kind]);
            if (name.size() >= length &&
                name.compare(name.size() - length, length, kSuffixes[kind]) == 0) {
                return static_cast<Kind>(kind);
            }
        }
        return kLibrary;
    }

    double Ratio(double ns, Kind reference, const std::string &key)
    {
        const auto found = m_referenceNs[reference].find(key);
        return found == m_referenceNs[reference].end() ? kNaN : Divide(ns, found->second);
    }

    static double Divide(double a, double b) { return b > 0 ? a / b : kNaN; }

    const Row *RowOf(const Operation &operation) const
    {
        const auto found = m_rows.find(operation.pszName);
        if (found == m_rows.end() || found->second.adNs[kLibrary] <= 0) {
            return nullptr;
        }
        return &found->second;
    }

    static double Scale(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1.0;
        }
    }

    static double Counter(const Row &row, Kind kind, const char *name)
    {
        const auto found = row.aCounters[kind].find(name);
        return found == row.aCounters[kind].end() ? 0.0 : found->second.value;
    }

    // With random interleaving a library run can come before its references:
    // the ratios are then left out of the console lines, never of the tables.
    std::map<std::string, double> m_referenceNs[kKinds];
    std::map<std::string, Row> m_rows;
    bool m_bFailed = false;
};

} // namespace
} // namespace quillor::bench

int main(int argc, char **argv)
{
    using namespace quillor::bench;
    for (const Operation &operation : kOperations) {
        const std::string name = operation.pszName;
        benchmark::RegisterBenchmark((name + "/floor").c_str(), BenchFloor, &operation);
        benchmark::RegisterBenchmark((name + "/required").c_str(), BenchRequired, &operation);
        benchmark::RegisterBenchmark((name + "/library").c_str(), BenchLibrary, &operation);
    }
    // Repetitions of all benchmarks in random order, so that a drift of the
    // machine's speed falls on every kind alike; a later flag overrides it.
    std::vector<char *> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 2;
    }
    FloorReporter reporter;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return ran == 0 || reporter.Failed() ? 1 : 0;
}
