// Image files measured one after another on a thread of their own, while the window's thread asks how far it got.
#pragma once

#include "analysis/ImageMeasure.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ringtide {

// How one file is measured on the job's thread. It stops early, raising
// EAnalysisCancelled, once cancel is set; MeasureImageFile by default.
using TMeasureFunction = std::function<TMeasuredImage(const std::string& fileName, const std::atomic<bool>& cancel)>;

// Starts measuring the files in the order given as soon as it is made; its
// owner polls it from the window's thread and takes what has arrived. A file
// that cannot be measured leaves its exception, and the next one is measured.
// Destroying the job cancels it and waits for its thread.
class TAnalysisJob {
public:
    // What became of one file: its figures, or why it has none.
    struct TOutcome {
        std::string FileName;
        std::optional<TMeasuredImage> Image;
        std::exception_ptr Error;
    };

    TAnalysisJob(std::vector<std::string> fileNames, TMeasureFunction measure);
    ~TAnalysisJob();
    TAnalysisJob(const TAnalysisJob&) = delete;
    TAnalysisJob& operator=(const TAnalysisJob&) = delete;

    const std::vector<std::string>& FileNames() const { return FFileNames; }
    // The file being measured (an index into FileNames); FileNames().size()
    // once the last has been.
    std::size_t Current() const { return FCurrent.load(); }
    // True once the thread has nothing more to do: every file measured, or cancelled.
    bool Done() const;

    // Asks the thread to stop: the file being measured stops at the
    // analysis's next check, and no other file is started.
    void Cancel() { FCancel.store(true); }
    bool Cancelled() const { return FCancel.load(); }

    // The outcomes that arrived since the last call, in the files' order;
    // none for a file whose measuring was cancelled.
    std::vector<TOutcome> Take();

private:
    void Run();

    const std::vector<std::string> FFileNames;
    const TMeasureFunction FMeasure;
    std::atomic<bool> FCancel{false};
    std::atomic<std::size_t> FCurrent{0};
    mutable std::mutex FLock;
    std::vector<TOutcome> FArrived;  // under FLock
    bool FDone = false;              // under FLock
    // Last, so that it starts once everything it uses is there.
    std::thread FThread;
};

}  // namespace ringtide
