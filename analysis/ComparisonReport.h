// Several scaled patterns side by side: a table of their figures, one JSON object, one page of overlaid curves.
#pragma once

#include "analysis/ImageMeasure.h"

#include <optional>
#include <string>
#include <vector>

namespace ringtide {

// What the table and the page rank the images by: the error (the default;
// the distance of the response from the ideal filter, counting both the
// detail lost and the false rings), the alias (fewest false rings first;
// where the same to two decimals, the sharper first) or MTF50 (the mean of
// the axes', a response above half up to the limit counting as the limit;
// the sharper first). Unknown figures rank last; equal ones keep the order
// given.
enum class TRankBy { Error, Alias, Mtf50 };
inline constexpr const char* RankByNames = "error, alias or mtf50";
std::optional<TRankBy> RankByNamed(const std::string& name);
std::string RankByName(TRankBy by);

// The images in the order given; the first is the reference the others'
// differences are taken against. The table and the page rank them.
std::string ComparisonText(const std::vector<TMeasuredImage>& images, TRankBy by = TRankBy::Error);
// {"images": [...]}: each entry holds the keys of the single report's JSON;
// beside them the ranking, what it was ranked by, and each image's error.
std::string ComparisonJson(const std::vector<TMeasuredImage>& images, TRankBy by = TRankBy::Error);
// A self-contained SVG page: the response curves overlaid, the mean levels,
// the table of figures with the differences to the first image.
std::string ComparisonSvg(const std::vector<TMeasuredImage>& images, TRankBy by = TRankBy::Error);

// What changed against an earlier run's JSON (compare --json, or a single
// analyze --json): one sentence per figure that moved by more than the
// tolerance, naming the image, the figure, the old and the new value.
// Images are matched by file name, else by position. Raises Exception when
// the baseline is no such JSON.
std::vector<std::string> BaselineChanges(const std::vector<TMeasuredImage>& images, const std::string& baselineJson,
                                         double tolerance);

}  // namespace ringtide
