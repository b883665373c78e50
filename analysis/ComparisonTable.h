// The comparison's ranking and table, shared by its text, its page and the baseline's changes.
#pragma once

#include "analysis/ComparisonReport.h"
#include "analysis/ImageMeasure.h"
#include "analysis/ReportWords.h"

#include <optional>
#include <string>
#include <vector>

// Private to the comparison's units.
namespace ringtide::comparison {

// The frequencies the comparison's table and page give A at, cycles per
// output pixel: one in the middle of a reduction's band, one near its top,
// where filters part most.
inline constexpr double ComparedFrequencies[] = {0.25, 0.4};

inline const TChannelAnalysis& Figures(const TRingAnalysis& a) { return a.Channels.front(); }

std::string BaseName(const std::string& path);
// A file's name for a column: without its folders, long names cut in the
// middle so that both the start and the extension show, as a person reads it.
std::string ShortName(const std::string& path, std::size_t width = 24);

// A figure as the tables show it: its value, or what stands for none: "-"
// (a gap, or at or beyond the limit), "withheld", ">0.33" (MTF50: above half
// up to that limit) or "none" (alias: nothing finer than the output grid).
struct TFigure {
    std::optional<double> Value;
    std::string None = "-";

    std::string Cell() const { return Value ? report::Format(*Value, "%.3f") : None; }
    // In a sentence the marks read as words.
    std::string Words() const {
        if (Value) return report::Format(*Value, "%.3f");
        if (None == "-") return "unknown";
        if (None == "none") return "none possible";
        if (!None.empty() && None[0] == '>') return "above half up to " + None.substr(1);
        return None;
    }
    bool operator==(const TFigure& o) const = default;
};

TFigure Mtf50Figure(const std::optional<double>& f, bool staysAbove, const std::optional<double>& withheldAbove, double limit);
TFigure AliasFigure(double alias, int tiles, const std::optional<double>& withheldAbove);
TFigure ResponseFigure(const TChannelAnalysis& c, const std::vector<TCurvePoint>& curve, double f, double limit);
// a - b, or "-" where either is missing.
std::string Signed(const std::optional<double>& a, const std::optional<double>& b, const char* format = "%+.3f");
std::string Difference(const TFigure& figure, const TFigure& reference);
// The working space in a word, with its exponent where one was fitted.
std::string SpaceCell(const TChannelAnalysis& c);
std::string ScaleCell(const TRingAnalysis& a);

// One image's figures as the table and the page compare them.
struct TFigures {
    TFigure Mtf50H, Mtf50V;
    std::vector<TFigure> Horizontal, Vertical;  // at ComparedFrequencies
    TFigure Alias;
    TFigure Error;
};

TFigures FiguresOf(const TRingAnalysis& a);

// How far the response lies from the ideal filter, which keeps every ring
// whole up to the limit (A 1) and lets none through beyond it (A 0): the root
// of the mean of two squares, the RMS of A - 1 along both axes up to the
// limit (what was lost, or sharpened past 1) and the alias (what came back
// false). 0 is ideal. An enlargement has no false rings to count.
// "withheld" where figures are.
TFigure ErrorFigure(const TRingAnalysis& a);
inline constexpr const char* ErrorWords =
    "error: the RMS distance of the response from the ideal filter (A 1 up to the limit, 0 beyond): the root of the mean of "
    "the squared loss (1 - A along both axes up to the limit) and the squared alias; 0 is ideal.";

// How the table is ranked, in a sentence.
std::string RankingWords(TRankBy by);
std::vector<std::size_t> Ranking(const std::vector<TMeasuredImage>& images, TRankBy by = TRankBy::Error);

// The table both the text and the page show: a row per image in rank order,
// and under each image but the first its difference to the first.
struct TColumn {
    std::string Group, Name;  // a group's name stands over this column and the next
    bool Left = false;        // words, aligned left; figures align right
};

struct TTableRow {
    std::size_t Image = 0;
    std::vector<std::string> Cells;
    std::vector<std::string> Differences;  // empty for the first image
};

std::vector<TColumn> TableColumns();
std::vector<TTableRow> TableRows(const std::vector<TMeasuredImage>& images, TRankBy by = TRankBy::Error);

inline constexpr const char* MarksWords =
    "MTF50 in cycles per pixel, h horizontal, v vertical; >0.5: above half up to that limit. -: no figure (a gap, or at or "
    "beyond the limit; in a difference, none on either side). withheld: too few rings to measure. alias none: nothing finer "
    "than the output grid, so no false rings possible.";

// Whether the images were scaled by different ratios.
bool ScalesDiffer(const std::vector<TMeasuredImage>& images);
inline constexpr const char* ScalesWords = "The images are at different scales: their figures compare the scalers at different ratios.";

}  // namespace ringtide::comparison
