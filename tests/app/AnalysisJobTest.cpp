// The measuring thread: outcomes in the files' order, errors handed over, Cancel, and the thread ended with the job.
#include "app/AnalysisJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ringtide {
namespace {

using namespace std::chrono_literals;

// Waits for a condition another thread makes true; false after 20 s.
template <class Pred>
bool WaitUntil(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TMeasuredImage Measured(const std::string& file) {
    TMeasuredImage image;
    image.Source.FileName = file;
    return image;
}

// Holds the measuring of "slow" until the job is cancelled, then stops as the
// analysis does; counts what it was asked to measure.
struct TFakeMeasure {
    std::atomic<int> Calls{0};
    std::atomic<bool> InSlow{false};
    std::atomic<bool> LeftSlow{false};
    TMeasureFunction Function() {
        return [this](const std::string& file, const std::atomic<bool>& cancel) {
            ++Calls;
            if (file == "notes.txt") throw EInvalidGraphic("notes.txt: not an image");
            if (file == "slow.png") {
                InSlow = true;
                while (!cancel.load()) std::this_thread::sleep_for(1ms);
                LeftSlow = true;
                throw EAnalysisCancelled();
            }
            return Measured(file);
        };
    }
};

TEST(AnalysisJob, HandsOverEachFilesOutcomeInOrder) {
    TFakeMeasure measure;
    TAnalysisJob job({"a.png", "notes.txt", "c.png"}, measure.Function());
    ASSERT_TRUE(WaitUntil([&] { return job.Done(); }));
    EXPECT_EQ(job.Current(), 3u);
    EXPECT_FALSE(job.Cancelled());
    std::vector<TAnalysisJob::TOutcome> outcomes = job.Take();
    ASSERT_EQ(outcomes.size(), 3u);
    const char* names[] = {"a.png", "notes.txt", "c.png"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(outcomes[i].FileName, names[i]);
        EXPECT_EQ(outcomes[i].Image.has_value(), i != 1) << names[i];
        EXPECT_EQ(outcomes[i].Error != nullptr, i == 1) << names[i];
    }
    EXPECT_EQ(outcomes[2].Image->Source.FileName, "c.png");
    // The reader's own exception, as it would have been raised on this thread.
    try {
        std::rethrow_exception(outcomes[1].Error);
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "notes.txt: not an image");
    } catch (...) {
        ADD_FAILURE() << "another exception";
    }
    EXPECT_TRUE(job.Take().empty()) << "outcomes are taken once";
}

// Cancelled while the second file is measured: the first file's outcome
// stays, the second has none, and the third is never started.
TEST(AnalysisJob, CancelStopsTheFileMeasuredAndStartsNoOther) {
    TFakeMeasure measure;
    TAnalysisJob job({"a.png", "slow.png", "c.png"}, measure.Function());
    ASSERT_TRUE(WaitUntil([&] { return measure.InSlow.load(); }));
    EXPECT_EQ(job.Current(), 1u);
    EXPECT_FALSE(job.Done());
    job.Cancel();
    ASSERT_TRUE(WaitUntil([&] { return job.Done(); }));
    EXPECT_TRUE(job.Cancelled());
    const std::vector<TAnalysisJob::TOutcome> outcomes = job.Take();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].FileName, "a.png");
    EXPECT_EQ(measure.Calls.load(), 2);
}

// Destroying a job whose file is still measured cancels it and waits for its
// thread: nothing it uses is gone while it runs.
TEST(AnalysisJob, DestroyingItCancelsAndWaitsForTheThread) {
    TFakeMeasure measure;
    {
        TAnalysisJob job({"slow.png", "c.png"}, measure.Function());
        ASSERT_TRUE(WaitUntil([&] { return measure.InSlow.load(); }));
    }
    EXPECT_TRUE(measure.LeftSlow.load());
    EXPECT_EQ(measure.Calls.load(), 1);
}

}  // namespace
}  // namespace ringtide
