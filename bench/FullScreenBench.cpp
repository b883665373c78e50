// Full screen at 3840 x 2160: a gamma key maps the kept indices through the new table, against drawing the whole pattern again.
#include "app/FullScreenPattern.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace ringtide {
namespace {

constexpr int Width = 3840, Height = 2160;

// What keys 1 to 4 cost in full screen: one table lookup per pixel. A 60 Hz
// frame is 16.7 ms.
void BM_FullScreenGammaSwitch(benchmark::State& state) {
    TFullScreenPattern pattern;
    pattern.Draw(Width, Height);
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(Width) * Height);
    const TGammaTable tables[] = {MakeGammaTable(GammaExponent(0)), MakeGammaTable(GammaExponent(3))};
    int next = 0;
    for (auto _ : state) {
        pattern.Paint(tables[next], [&](int r) { return screen.data() + static_cast<std::size_t>(r) * Width; });
        next ^= 1;
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Width * Height);
}
BENCHMARK(BM_FullScreenGammaSwitch)->Unit(benchmark::kMillisecond)->UseRealTime();

// What they cost before: the whole pattern computed again, on every core.
void BM_FullScreenRedraw(benchmark::State& state) {
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(Width) * Height);
    const TGammaTable table = MakeGammaTable(GammaExponent(3));
    for (auto _ : state) {
        DrawRingPattern(RingGeometry(Width, Height), table,
                        [&](int r) { return screen.data() + static_cast<std::size_t>(r) * Width; }, nullptr);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Width * Height);
}
BENCHMARK(BM_FullScreenRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ringtide

BENCHMARK_MAIN();
