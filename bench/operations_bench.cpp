// The three operations through the exported functions against an in-memory
// printer, each beside its floor: the same bytes written and the same replies
// read through the same port functions by a plain loop over precomputed data.
//
// Every benchmark first makes one checked call: the result, the bytes written
// and the port calls must match the exchange, and that call's heap
// allocations, port calls and bytes become the benchmark's counters. The
// timed loop then repeats the call without counting.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <string>

#include "Quillor.h"
#include "counting_heap.h"
#include "exchanges.h"
#include "in_memory_port.h"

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

struct Operation {
    const char *pszName;
    std::int32_t (*pfnRun)(QuillorHandle engine);
    const Exchange &(*pfnExchange)();
    bool (*pfnCheck)(); // null: nothing beyond the result and the bytes
};

const Operation kOperations[] = {
    {"GetFontSetting/all", ReadAll, ReadAllExchange, ReadAllStoredTheValues},
    {"SetFontSetting/all", WriteAll, WriteAllExchange, nullptr},
    {"TestPrint/both", PrintBoth, PrintBothExchange, nullptr},
    {"TestPrint/neither", PrintNeither, PrintNeitherExchange, nullptr},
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

// Wire time of an exchange: at 115200 baud with 10 bits a byte, and at USB
// full speed with bulk transfers at their best, 19 packets of 64 bytes in
// each 1 ms frame.
double SerialNs(double bytes) { return bytes * 10.0 / 115200.0 * 1e9; }
double UsbFullSpeedNs(double bytes) { return bytes / (19.0 * 64.0) * 1e6; }

// The console report, with each library run's ratio to its floor added as
// the counter x_floor, and at the end a table of every operation.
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
            const bool floor = EndsWith(name, kFloorSuffix);
            name.resize(name.size() - (floor ? kFloorSuffix : kLibrarySuffix).size());
            // Times compare only with times: a spread or a coefficient of
            // variation has no ratio.
            const bool isTime = run.run_type == Run::RT_Iteration || run.aggregate_name == "mean" ||
                                run.aggregate_name == "median";
            const double ns = run.GetAdjustedRealTime() * Scale(run.time_unit);
            const std::string key = name + "/" + run.aggregate_name;
            double ratio = std::numeric_limits<double>::quiet_NaN();
            if (floor) {
                m_floorNs[key] = ns;
                ratio = isTime ? 1.0 : ratio;
            } else if (isTime && m_floorNs.count(key) != 0) {
                ratio = ns / m_floorNs[key];
            }
            run.counters["x_floor"] = ratio;
            // The table at the end takes single runs, or the medians of
            // repetitions, which come after them.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                Row &row = m_rows[name];
                (floor ? row.dFloorNs : row.dLibraryNs) = ns;
                if (!floor) {
                    row.counters = run.counters;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        std::ostream &out = GetOutputStream();
        out << "\n| Operation | library ns | floor ns | ratio | allocations | prepare | write | "
               "read | bytes out | bytes in | 115200 baud | share | USB full speed | share |\n"
               "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
        for (const Operation &operation : kOperations) {
            const auto found = m_rows.find(operation.pszName);
            if (found == m_rows.end() || found->second.dLibraryNs <= 0) {
                continue;
            }
            const Row &row = found->second;
            const double bytes = Counter(row, "bytes_out") + Counter(row, "bytes_in");
            const double serial = SerialNs(bytes);
            const double usb = UsbFullSpeedNs(bytes);
            char line[512];
            std::snprintf(line, sizeof line,
                          "| %s | %.0f | %.0f | %.2f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | "
                          "%.2f ms | %.4f%% | %.1f us | %.2f%% |\n",
                          operation.pszName, row.dLibraryNs, row.dFloorNs,
                          row.dFloorNs > 0 ? row.dLibraryNs / row.dFloorNs : 0.0,
                          Counter(row, "allocs"), Counter(row, "prepare"), Counter(row, "write"),
                          Counter(row, "read"), Counter(row, "bytes_out"), Counter(row, "bytes_in"),
                          serial / 1e6, 100.0 * row.dLibraryNs / serial, usb / 1e3,
                          100.0 * row.dLibraryNs / usb);
            out << line;
        }
        out.flush();
    }

    bool Failed() const { return m_bFailed; }

private:
    struct Row {
        double dLibraryNs = 0;
        double dFloorNs = 0;
        benchmark::UserCounters counters;
    };

    static inline const std::string kFloorSuffix = "/floor";
    static inline const std::string kLibrarySuffix = "/library";

    static bool EndsWith(const std::string &text, const std::string &tail)
    {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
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

    static double Counter(const Row &row, const char *name)
    {
        const auto found = row.counters.find(name);
        return found == row.counters.end() ? 0.0 : found->second.value;
    }

    std::map<std::string, double> m_floorNs;
    std::map<std::string, Row> m_rows;
    bool m_bFailed = false;
};

} // namespace
} // namespace quillor::bench

int main(int argc, char **argv)
{
    using namespace quillor::bench;
    for (const Operation &operation : kOperations) {
        // The floor first, so that the library's run can be set beside it.
        benchmark::RegisterBenchmark((std::string(operation.pszName) + "/floor").c_str(),
                                     BenchFloor, &operation);
        benchmark::RegisterBenchmark((std::string(operation.pszName) + "/library").c_str(),
                                     BenchLibrary, &operation);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    FloorReporter reporter;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return ran == 0 || reporter.Failed() ? 1 : 0;
}
