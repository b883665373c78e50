// Times the whole pattern computation, straightforward extended-precision loop against the fast path.
#include "pattern/RingPattern.h"

#include <benchmark/benchmark.h>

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

// Console output as usual, plus the time per run of each benchmark (the
// median when repeated),
// so that the speed-up can be printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                Seconds[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> Seconds;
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
    benchmark::Shutdown();
    return 0;
}
