// Times the whole pattern computation, the exact path against the fast one, and the fast path against its x87-backed predecessor.
#include "pattern/RingPattern.h"
#include "tests/pattern/X87Oracle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using ringtide::TRingMethod;

void Pattern(benchmark::State& state, TRingMethod method) {
    const int size = static_cast<int>(state.range(0));
    const auto geometry = ringtide::RingGeometry(size, size);
    const auto table = ringtide::MakeGammaTable(ringtide::GammaExponent(2));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    // Row by row with a progress hook, as the window draws.
    for (auto _ : state) {
        ringtide::DrawRingPattern(geometry, table, [&](int row) { return pixels.data() + static_cast<std::ptrdiff_t>(row) * size; },
                                  [] {}, method);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

BENCHMARK_CAPTURE(Pattern, Exact, TRingMethod::Exact)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pattern, Fast, TRingMethod::Fast)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// What the command line computes for an image: the whole pattern through the
// gamma table, without progress reports, so on every core for large images.
void Render(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const auto geometry = ringtide::RingGeometry(w, h);
    const auto table = ringtide::MakeGammaTable(ringtide::GammaExponent(-1));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (auto _ : state) {
        ringtide::DrawRingPattern(geometry, table, [&](int row) { return pixels.data() + static_cast<std::ptrdiff_t>(row) * w; },
                                  nullptr);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

BENCHMARK(Render)->Args({1024, 1024})->Args({3840, 2160})->Args({8192, 8192})->Unit(benchmark::kMillisecond)->UseRealTime();

#if RINGTIDE_X87_ORACLE
// The fast path as it was while the 80-bit computation was the program's
// definition: the same double arithmetic, with every phase or index it could
// not prove (and every phase beyond 4096 pi) handed to the x87 computation.
namespace x87backed {

constexpr double Tolerance = 1e-9;
constexpr double WidenDown = 1.0 - 0x1p-48;
constexpr double WidenUp = 1.0 + 0x1p-48;
constexpr double RoundingMagic = 0x1.8p52;
constexpr double Pi1 = std::bit_cast<double>(std::bit_cast<std::uint64_t>(3.141592653589793) & ~std::uint64_t{0xFFF});
constexpr double Pi2 = static_cast<double>(ringtide::x87::Pi - static_cast<long double>(Pi1));
constexpr double InvPi = 0.3183098861837907;
constexpr double S3 = -1.0 / 6, S5 = 1.0 / 120, S7 = -1.0 / 5040, S9 = 1.0 / 362880, S11 = -1.0 / 39916800,
                 S13 = 1.0 / 6227020800, S15 = -1.0 / 1307674368000, S17 = 1.0 / 355687428096000,
                 S19 = -1.0 / 121645100408832000, S21 = 1.0 / 51090942171709440000.0;

inline double SinOfFloat(double p, bool& inRange) {
    const double shifted = p * InvPi + RoundingMagic;
    const double n = shifted - RoundingMagic;
    inRange = n <= 4096;
    const double r = (p - n * Pi1) - n * Pi2;
    const double z = r * r;
    const double poly =
        S3 + z * (S5 + z * (S7 + z * (S9 + z * (S11 + z * (S13 + z * (S15 + z * (S17 + z * (S19 + z * S21))))))));
    const double s = r + r * z * poly;
    const std::uint64_t odd = std::bit_cast<std::uint64_t>(shifted) & 1;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(s) ^ (odd << 63));
}

// Not inlined, so that an instruction count (callgrind) finds it as one
// function, as it finds the program's TRingQuadrant::ComputeOwn.
[[gnu::noinline]] void Indices(const float* xv, int count, float yv, float K, std::uint8_t* out) {
    const double yy = static_cast<double>(yv) * yv;
    const double k = K;
    for (int i = 0; i < count; ++i) {
        const double x = xv[i];
        const double q = (x * x + yy) * k;
        const auto p = static_cast<float>(q);
        const bool phaseSure = static_cast<float>(q * WidenDown) == p && static_cast<float>(q * WidenUp) == p;
        bool inRange = false;
        const double t = 127.5 - 127.5 * SinOfFloat(p, inRange);
        const int index = static_cast<int>(t);
        const double fraction = t - index;
        if (phaseSure && inRange && fraction > Tolerance && fraction < 1 - Tolerance)
            out[i] = static_cast<std::uint8_t>(index);
        else
            out[i] = ringtide::x87::RingIndexOfPhase(ringtide::x87::RingPhase(xv[i], yv, K));
    }
}

}  // namespace x87backed

// A square's quadrant row by row on one thread, each row's columns before
// the diagonal copied from earlier rows: by the program's fast path, or by
// the x87-backed one in the same loop.
void Quadrant(benchmark::State& state, bool portable) {
    const int size = static_cast<int>(state.range(0));
    const auto g = ringtide::RingGeometry(size, size);
    const auto columns = static_cast<std::size_t>(g.nx + 1);
    std::vector<float> xv(columns);
    for (int i = 0; i <= g.nx; ++i) xv[static_cast<std::size_t>(i)] = ringtide::RingCoordinate(i, size % 2 == 1, g.R);
    std::vector<std::uint8_t> rows(columns * columns);
    for (auto _ : state) {
        if (portable) {
            ringtide::TRingQuadrant quadrant(g, ringtide::TRingMethod::Fast, 1);
            for (int j = 0; j <= g.ny; ++j) benchmark::DoNotOptimize(quadrant.Row(j).data());
        } else {
            for (std::size_t j = 0; j < columns; ++j) {
                std::uint8_t* out = rows.data() + j * columns;
                for (std::size_t i = 0; i < j; ++i) out[i] = rows[i * columns + j];
                x87backed::Indices(xv.data() + j, static_cast<int>(columns - j), xv[j], g.K, out + j);
                benchmark::DoNotOptimize(out);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size * size / 4);
}

// The fastest of many repetitions: this machine's speed varies by a third
// from one run to the next, and a slow run says nothing of the code.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK_CAPTURE(Quadrant, Portable, true)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK_CAPTURE(Quadrant, X87Backed, false)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
#endif

// Console output as usual, plus the time per run of each benchmark (the
// median when repeated, and the fastest where that is computed), so that the
// ratios can be printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                Seconds[run.run_name.str()] = run.GetAdjustedRealTime();
            if (run.aggregate_name == "min") Fastest[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> Seconds, Fastest;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"256", "1024"}) {
        const auto exact = reporter.Seconds.find(std::string("Pattern/Exact/") + size);
        const auto fast = reporter.Seconds.find(std::string("Pattern/Fast/") + size);
        if (exact == reporter.Seconds.end() || fast == reporter.Seconds.end()) continue;
        std::printf("size %4s: exact %8.3f ms, fast %8.3f ms, fast is %.1f times faster\n", size, exact->second,
                    fast->second, exact->second / fast->second);
    }
    for (const char* size : {"1024", "4096"}) {
        // The fastest run where repeated, else the only one.
        const auto& times = reporter.Fastest.empty() ? reporter.Seconds : reporter.Fastest;
        const auto portable = times.find(std::string("Quadrant/Portable/") + size);
        const auto backed = times.find(std::string("Quadrant/X87Backed/") + size);
        if (portable == times.end() || backed == times.end()) continue;
        std::printf("quadrant of %4s: portable %8.3f ms, x87-backed %8.3f ms, portable / x87-backed %.3f%s\n", size,
                    portable->second, backed->second, portable->second / backed->second,
                    reporter.Fastest.empty() ? "" : " (fastest runs)");
    }
    benchmark::Shutdown();
    return 0;
}
