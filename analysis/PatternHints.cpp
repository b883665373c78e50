// Choosing the pattern's gamma and size for the analysis, the same for the command line and the window.
#include "analysis/PatternHints.h"

#include "analysis/AnalysisReport.h"
#include "pattern/PatternDescription.h"

namespace ringtide {

TAnalysisOptions ResolvePatternHints(const TPatternHints& given, const std::vector<std::string>& texts,
                                     const std::string& fileName) {
    // The first text that holds the description speaks for the file.
    std::optional<TPatternDescription> described;
    for (const std::string& text : texts)
        if ((described = ParsePatternDescription(text))) break;

    TAnalysisOptions options;
    if (given.Gamma) {
        options.Gamma = given.Gamma;
        options.GammaFrom = "option";
    } else if (described) {
        options.Gamma = described->Gamma;
        options.GammaFrom = "metadata";
    } else if (auto named = GammaFromFileName(fileName)) {
        options.Gamma = std::move(named);
        options.GammaFrom = "name";
    }
    if (given.SourceWidth && given.SourceHeight) {
        options.SourceWidth = given.SourceWidth;
        options.SourceHeight = given.SourceHeight;
        options.SourceFrom = "option";
    } else if (described) {
        options.SourceWidth = described->Width;
        options.SourceHeight = described->Height;
        options.SourceFrom = "metadata";
    }
    return options;
}

}  // namespace ringtide
