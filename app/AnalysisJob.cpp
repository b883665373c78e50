// TAnalysisJob: the measuring thread, its cancel flag and the outcomes handed to the window's thread.
#include "app/AnalysisJob.h"

#include <utility>

namespace ringtide {

TAnalysisJob::TAnalysisJob(std::vector<std::string> fileNames, TMeasureFunction measure)
    : FFileNames(std::move(fileNames)), FMeasure(std::move(measure)), FThread([this] { Run(); }) {}

TAnalysisJob::~TAnalysisJob() {
    Cancel();
    FThread.join();
}

bool TAnalysisJob::Done() const {
    const std::lock_guard lock(FLock);
    return FDone;
}

std::vector<TAnalysisJob::TOutcome> TAnalysisJob::Take() {
    const std::lock_guard lock(FLock);
    return std::exchange(FArrived, {});
}

void TAnalysisJob::Run() {
    for (std::size_t i = 0; i < FFileNames.size() && !FCancel.load(); ++i) {
        FCurrent.store(i);
        TOutcome outcome;
        outcome.FileName = FFileNames[i];
        try {
            outcome.Image = FMeasure(FFileNames[i], FCancel);
        } catch (const EAnalysisCancelled&) {
            break;
        } catch (...) {
            // Whatever the reader or the analysis raised, to be shown on the
            // window's thread as it would have been there.
            outcome.Error = std::current_exception();
        }
        const std::lock_guard lock(FLock);
        FArrived.push_back(std::move(outcome));
    }
    const std::lock_guard lock(FLock);
    FCurrent.store(FFileNames.size());
    FDone = true;
}

}  // namespace ringtide
