// The analysis stopped from outside: its cancel flag raises EAnalysisCancelled instead of figures, for planes and files.
#include "analysis/ImageMeasure.h"
#include "imaging/GreyImageFiles.h"
#include "platform/Streams.h"
#include "tests/analysis/TestScalers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ringtide {
namespace {

using namespace scalers;

// Measures with the flag clear and then set: figures first, EAnalysisCancelled then.
void ExpectCancelStops(const std::string& what, const std::function<TRingAnalysis(const std::atomic<bool>*)>& measure) {
    std::atomic<bool> cancel{false};
    const TRingAnalysis measured = measure(&cancel);
    EXPECT_NEAR(measured.ScaleX, 0.5, 1e-3) << what;
    EXPECT_FALSE(measured.Channels.empty()) << what;
    cancel = true;
    EXPECT_THROW(measure(&cancel), EAnalysisCancelled) << what;
}

TEST(AnalysisCancel, ASetFlagStopsTheAnalysis) {
    const auto src = Pattern(512, 512, 1);
    const TTaps box = Box(512, 2), nearest = Nearest(512, 256);
    const auto grey = Scale(src, 512, 512, box, box, 1.0, false, 255);
    const auto other = Scale(src, 512, 512, nearest, nearest, 1.0, false, 255);
    // Channels through different scalers: the mean and each channel measured.
    std::vector<std::uint16_t> rgb;
    for (std::size_t i = 0; i < grey.size(); ++i) rgb.insert(rgb.end(), {grey[i], other[i], grey[i]});

    ExpectCancelStops("grey", [&](const std::atomic<bool>* cancel) {
        TAnalysisOptions options{512, 512, "option", "1.0"};
        options.Cancel = cancel;
        return AnalyzeRingImage(256, 256, 1, 255, grey.data(), options);
    });
    ExpectCancelStops("colour", [&](const std::atomic<bool>* cancel) {
        TAnalysisOptions options{512, 512, "option", "1.0"};
        options.Cancel = cancel;
        return AnalyzeRingImage(256, 256, 3, 255, rgb.data(), options);
    });

    // A file: read whole, then stopped before it is measured.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ringtide-cancel-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "ringtide-512x512-gamma-1.0.pgm").string();
    {
        TSaveFileStream stream(file, {.SyncToDisk = false});
        WritePgm(stream, 256, 256, [&](int r) {
            static thread_local std::vector<std::uint8_t> row;
            row.assign(grey.begin() + r * 256, grey.begin() + (r + 1) * 256);
            return row.data();
        });
        stream.Commit();
    }
    ExpectCancelStops("file", [&](const std::atomic<bool>* cancel) { return MeasureImageFile(file, {}, cancel).Analysis; });
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ringtide
