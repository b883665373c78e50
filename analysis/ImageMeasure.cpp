// Reading, hinting and measuring one image file.
#include "analysis/ImageMeasure.h"

#include "imaging/ImageReader.h"

namespace ringtide {

// Reads the file, settles the pattern's hints from the caller, the file's texts and its name, then
// analyses the samples, turning a cancelled read into the analysis's own cancellation exception.
TMeasuredImage MeasureImageFile(const std::string& fileName, const TPatternHints& given, const std::atomic<bool>* cancel,
                                bool regularFileOnly) {
    TSampleImage image;
    try {
        image = ReadImageFile(fileName, {cancel, regularFileOnly});
    } catch (const EImageReadCancelled&) {
        throw EAnalysisCancelled();
    }
    // Catches a cancel set as the read finished, before the analysis starts.
    CheckCancelled(cancel);
    TAnalysisOptions options = ResolvePatternHints(given, image.Texts, fileName);
    options.Cancel = cancel;
    TMeasuredImage measured;
    try {
        measured.Analysis = AnalyzeRingImage(image.Width, image.Height, image.Channels, image.MaxValue, image.Samples.data(), options);
    } catch (const ENotRingPattern& e) {
        // Rethrown to put the file name before the reason; the advice passes on unchanged.
        throw ENotRingPattern(fileName + ": " + e.Message(), e.Advice);
    }
    measured.Source.FileName = fileName;
    measured.Source.Format = image.Format;
    measured.Source.Lossy = image.Lossy;
    return measured;
}

}  // namespace ringtide
