// Times the analysis of scaled patterns against libpng's decoding of the same PNG files, and the reading of a large baseline.
#include "analysis/JsonReader.h"
#include "analysis/Placement.h"
#include "analysis/RingAnalysis.h"
#include "imaging/GreyImageFiles.h"
#include "imaging/ImageReader.h"
#include "platform/Streams.h"
#include "pattern/RingPattern.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct TCase {
    int SourceW, SourceH, W, H;
};

// The pattern at gamma 2.2, scaled by averaging 2 x 2 blocks or, for other
// sizes, by linear interpolation, as 8-bit grey.
std::vector<std::uint8_t> ScaledPattern(const TCase& c) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(c.SourceW) * static_cast<std::size_t>(c.SourceH));
    ringtide::DrawRingPattern(ringtide::RingGeometry(c.SourceW, c.SourceH), ringtide::MakeGammaTable(2.2f),
                              [&](int r) { return src.data() + static_cast<std::ptrdiff_t>(r) * c.SourceW; }, nullptr);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.W) * static_cast<std::size_t>(c.H));
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, c.SourceW - 1);
        y = std::clamp(y, 0, c.SourceH - 1);
        return static_cast<double>(src[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.SourceW) + static_cast<std::size_t>(x)]);
    };
    const double sx = static_cast<double>(c.W) / c.SourceW, sy = static_cast<double>(c.H) / c.SourceH;
    for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x) {
            double v;
            if (c.SourceW == 2 * c.W && c.SourceH == 2 * c.H) {
                v = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4;
            } else {
                const double fx = (x + 0.5) / sx - 0.5, fy = (y + 0.5) / sy - 0.5;
                const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
                const double tx = fx - x0, ty = fy - y0;
                v = (1 - ty) * ((1 - tx) * at(x0, y0) + tx * at(x0 + 1, y0)) + ty * ((1 - tx) * at(x0, y0 + 1) + tx * at(x0 + 1, y0 + 1));
            }
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.W) + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::lround(v));
        }
    return out;
}

// The PNG as the program itself writes it.
std::vector<std::uint8_t> EncodePng(const std::vector<std::uint8_t>& pixels, int w, int h) {
    ringtide::TMemoryStream stream;
    ringtide::WritePng(stream, w, h, [&](int r) { return pixels.data() + static_cast<std::ptrdiff_t>(r) * w; });
    return stream.Bytes();
}

const std::vector<std::uint8_t>& PngFor(const TCase& c) {
    static std::map<std::tuple<int, int, int, int>, std::vector<std::uint8_t>> files;
    auto& file = files[{c.SourceW, c.SourceH, c.W, c.H}];
    if (file.empty()) file = EncodePng(ScaledPattern(c), c.W, c.H);
    return file;
}

TCase CaseOf(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
            static_cast<int>(state.range(3))};
}

// libpng alone: the file decoded into 8-bit rows.
void LibpngDecode(benchmark::State& state) {
    const TCase c = CaseOf(state);
    const auto& file = PngFor(c);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.W) * static_cast<std::size_t>(c.H));
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        image.format = PNG_FORMAT_GRAY;
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// The program's reader: libpng and the samples widened to 16 bits.
void ReadImage(benchmark::State& state) {
    const auto& file = PngFor(CaseOf(state));
    for (auto _ : state) benchmark::DoNotOptimize(ringtide::DecodeImage(file).Samples.data());
}

// The analysis of the decoded image, source size and gamma given, on one
// thread and on one per core (0).
void Analyze(benchmark::State& state) {
    const TCase c = CaseOf(state);
    const ringtide::TSampleImage image = ringtide::DecodeImage(PngFor(c));
    ringtide::TAnalysisOptions options;
    options.SourceWidth = c.SourceW;
    options.SourceHeight = c.SourceH;
    options.Gamma = "2.2";
    options.Threads = static_cast<unsigned>(state.range(4));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ringtide::AnalyzeRingImage(image.Width, image.Height, image.Channels, image.MaxValue, image.Samples.data(), options));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({1024, 1024, 512, 512})->Args({1024, 1024, 700, 700})->Args({3840, 2160, 1920, 1080});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(LibpngDecode)->Apply(Sizes);
BENCHMARK(ReadImage)->Apply(Sizes);
BENCHMARK(Analyze)->Apply([](benchmark::internal::Benchmark* b) {
    for (int threads : {1, 0}) b->Args({1024, 1024, 512, 512, threads})->Args({1024, 1024, 700, 700, threads})->Args({3840, 2160, 1920, 1080, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});

// The ring-spacing search on a line of noise, which no crossing of the mean
// times (they lie too close): the chirp matches alone, on lines up to the
// longest an image can have. Its cost grows with the line's length, not with
// its square.
void ChirpRateOfNoise(benchmark::State& state) {
    std::vector<double> profile(static_cast<std::size_t>(state.range(0)));
    std::uint32_t seed = 99;
    for (double& v : profile) v = ((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0;
    for (auto _ : state) benchmark::DoNotOptimize(ringtide::ChirpRateAlong(profile));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(ChirpRateOfNoise)->RangeMultiplier(4)->Range(256, 65536)->Complexity()->Unit(benchmark::kMillisecond);

// The whole analysis of noise in long and tall shapes, refused in the end:
// the time a hostile image of that shape costs, on one thread.
void RefuseNoise(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::uint32_t seed = 7;
    for (auto& v : samples) v = static_cast<std::uint16_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    ringtide::TAnalysisOptions options;
    options.Threads = 1;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ringtide::AnalyzeRingImage(w, h, 1, 255, samples.data(), options));
            state.SkipWithError("noise was measured");
        } catch (const ringtide::ENotRingPattern&) {
        }
    }
}
BENCHMARK(RefuseNoise)->Args({65523, 122})->Args({122, 65523})->Args({4096, 4096})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// A baseline's JSON with n keys in one object: reading it, the check for a
// key given twice included, grows with n, not with its square.
void BaselineKeys(benchmark::State& state) {
    std::string json = "{";
    for (std::int64_t i = 0; i < state.range(0); ++i) json += "\"key" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    json += "\"end\": 0}";
    for (auto _ : state) benchmark::DoNotOptimize(ringtide::json::Parse(json));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BaselineKeys)->RangeMultiplier(8)->Range(1 << 10, 1 << 19)->Complexity()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
