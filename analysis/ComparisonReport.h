// Several scaled patterns side by side: a table of their figures, one JSON object, one page of overlaid curves.
#pragma once

#include "analysis/ImageMeasure.h"

#include <string>
#include <vector>

namespace ringtide {

// The images in the order given; the first is the reference the others'
// differences are taken against. The table and the page rank them.
std::string ComparisonText(const std::vector<TMeasuredImage>& images);
// {"images": [...]}: each entry holds the keys of the single report's JSON.
std::string ComparisonJson(const std::vector<TMeasuredImage>& images);
// A self-contained SVG page: the response curves overlaid, the mean levels,
// the table of figures with the differences to the first image.
std::string ComparisonSvg(const std::vector<TMeasuredImage>& images);

// What changed against an earlier run's JSON (compare --json, or a single
// analyze --json): one sentence per figure that moved by more than the
// tolerance, naming the image, the figure, the old and the new value.
// Images are matched by file name, else by position. Raises Exception when
// the baseline is no such JSON.
std::vector<std::string> BaselineChanges(const std::vector<TMeasuredImage>& images, const std::string& baselineJson,
                                         double tolerance);

}  // namespace ringtide
