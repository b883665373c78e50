// Several scaled patterns side by side.
#include "analysis/ComparisonReport.h"

namespace ringtide {

std::string ComparisonText(const std::vector<TMeasuredImage>& images) {
    std::string out;
    for (const TMeasuredImage& m : images) out += ReportText(m.Analysis, m.Source) + "\n";
    return out;
}

std::string ComparisonJson(const std::vector<TMeasuredImage>& images) {
    std::string out = "{\"images\": [\n";
    for (std::size_t i = 0; i < images.size(); ++i) out += (i ? ",\n" : "") + ReportJson(images[i].Analysis, images[i].Source);
    return out + "]}\n";
}

std::string ComparisonSvg(const std::vector<TMeasuredImage>& images) { return ReportSvg(images.front().Analysis, images.front().Source); }

std::vector<std::string> BaselineChanges(const std::vector<TMeasuredImage>&, const std::string&, double) { return {}; }

}  // namespace ringtide
