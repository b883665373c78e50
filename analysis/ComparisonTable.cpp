// The comparison's ranking and table: each image's figures as cells, and their differences to the first.
#include "analysis/ComparisonTable.h"

#include "analysis/ReadableText.h"
#include "analysis/ReportWords.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ringtide::comparison {

using namespace report;

namespace {

// The ranking's keys.
std::optional<double> AliasKey(const TRingAnalysis& a) {
    // An image that can have no false rings counts as 0 and so ranks with the best. The test for
    // "none" comes before the test for a value, because such a figure has no value either.
    // Rounding makes near-equal images tie, so that MTF50 decides between them: 0.123 and 0.118
    // both become 0.12.
    const TFigure alias = AliasFigure(Figures(a).Alias, Figures(a).AliasTiles, Figures(a).WithheldAbove);
    if (alias.None == "none") return 0.0;
    if (!alias.Value) return std::nullopt;
    return std::round(*alias.Value * 100) / 100;
}

std::optional<double> Mtf50Key(const TRingAnalysis& a) {
    const TChannelAnalysis& c = Figures(a);
    double sum = 0;
    int n = 0;
    // Averages the axes that have something to offer. With 0.30 horizontally and a vertical
    // response that stays above half up to a limit of 0.5, the key is (0.30 + 0.5) / 2 = 0.40; an
    // axis with neither is skipped and does not pull the mean down.
    for (const auto& [m, limit] : {std::pair{&c.Mtf50Horizontal, a.LimitX}, std::pair{&c.Mtf50Vertical, a.LimitY}}) {
        if (m->F) sum += *m->F;
        else if (m->StaysAbove) sum += limit;
        else continue;
        ++n;
    }
    if (n == 0) return std::nullopt;
    return sum / n;
}

}  // namespace

std::string BaseName(const std::string& path) {
#ifdef _WIN32
    // Backslash and drive colon separate only on Windows; elsewhere both may be part of a file
    // name.
    const auto slash = path.find_last_of("/\\:");
#else
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ShortName(const std::string& path, std::size_t width) {
    const std::string name = ReadableText(BaseName(path));
    // Counted and cut in characters, never inside one.
    std::vector<std::size_t> starts;
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so any other byte starts one.
    // The list holds the byte offset of each start, and its length is the number of characters.
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= width) return name;
    // At the default width of 24 the tail is 21 / 2 = 10 and the head 11, which with the three
    // dots makes 24 again. The width has to be at least 5, so that the tail keeps a character and
    // the subtraction does not wrap.
    const std::size_t tail = (width - 3) / 2, head = width - 3 - tail;
    return name.substr(0, starts[head]) + "..." + name.substr(starts[starts.size() - tail]);
}

TFigure Mtf50Figure(const std::optional<double>& f, bool staysAbove, const std::optional<double>& withheldAbove, double limit) {
    if (f) return {f, ""};
    // TFigure::Words recognises this mark by its leading ">" and reads the limit from the rest.
    if (staysAbove) return {std::nullopt, ">" + Short(limit)};
    return {std::nullopt, withheldAbove ? "withheld" : "-"};
}

TFigure AliasFigure(double alias, int tiles, const std::optional<double>& withheldAbove) {
    // Only a threshold at or below zero withholds the alias; with a higher one it is still
    // reported. This goes first, so "withheld" wins over "none" when there are no tiles.
    if (withheldAbove && *withheldAbove <= 0) return {std::nullopt, "withheld"};
    if (tiles == 0) return {std::nullopt, "none"};
    if (!std::isfinite(alias)) return {std::nullopt, "-"};
    return {alias, ""};
}

TFigure ResponseFigure(const TChannelAnalysis& c, const std::vector<TCurvePoint>& curve, double f, double limit) {
    if (const auto v = FigureAt(c, curve, f, limit)) return {v, ""};
    // Tells a withheld frequency from a gap: with a limit of 0.5 and figures withheld above 0.3,
    // 0.4 reads "withheld" but a missing 0.25 reads "-". The 1e-9 keeps a frequency that equals
    // either bound up to rounding from counting as inside the withheld band.
    if (f < limit - 1e-9 && c.WithheldAbove && f > *c.WithheldAbove + 1e-9) return {std::nullopt, "withheld"};
    return {std::nullopt, "-"};
}

std::string Signed(const std::optional<double>& a, const std::optional<double>& b, const char* format) {
    return a && b ? Format(*a - *b, format) : "-";
}

std::string Difference(const TFigure& figure, const TFigure& reference) { return Signed(figure.Value, reference.Value); }

std::string SpaceCell(const TChannelAnalysis& c) {
    const std::string word = c.Verdict == "linear" || c.Verdict == "gamma" || c.Verdict == "withheld" ? c.Verdict : "undetermined";
    return c.WorkingGamma ? word + " " + Format(*c.WorkingGamma, "%.2f") : word;
}

std::string ScaleCell(const TRingAnalysis& a) {
    if (!a.ScaleUnknown.empty()) return "unknown";
    // Half a unit of the fourth decimal: axes closer than this are shown as a single ratio.
    if (std::abs(a.ScaleX - a.ScaleY) < 5e-5) return Format(a.ScaleX, "%.4f");
    return Format(a.ScaleX, "%.4f") + "x" + Format(a.ScaleY, "%.4f");
}

TFigures FiguresOf(const TRingAnalysis& a) {
    const TChannelAnalysis& c = Figures(a);
    TFigures f;
    f.Mtf50H = Mtf50Figure(c.Mtf50Horizontal.F, c.Mtf50Horizontal.StaysAbove, c.WithheldAbove, a.LimitX);
    f.Mtf50V = Mtf50Figure(c.Mtf50Vertical.F, c.Mtf50Vertical.StaysAbove, c.WithheldAbove, a.LimitY);
    for (double freq : ComparedFrequencies) {
        f.Horizontal.push_back(ResponseFigure(c, c.Horizontal, freq, a.LimitX));
        f.Vertical.push_back(ResponseFigure(c, c.Vertical, freq, a.LimitY));
    }
    f.Alias = AliasFigure(c.Alias, c.AliasTiles, c.WithheldAbove);
    f.Error = ErrorFigure(a);
    return f;
}

TFigure ErrorFigure(const TRingAnalysis& a) {
    const TChannelAnalysis& c = Figures(a);
    const TFigure alias = AliasFigure(c.Alias, c.AliasTiles, c.WithheldAbove);
    // Stricter than the alias alone: any threshold withholds the error, even one that leaves the
    // lower frequencies measured.
    if (c.WithheldAbove) return {std::nullopt, "withheld"};
    if (!alias.Value && alias.None != "none") return {std::nullopt, "-"};
    // The loss on a grid even in frequency, both axes alike; the band at
    // the limit and the curves' gaps have no figures and do not count.
    constexpr double Step = 0.01;
    // Both axes pool their samples in one sum, taken at the middle of each step: 0.005, 0.015 and
    // so on. An axis with a higher limit can thus contribute more samples and weigh more.
    double sum = 0;
    int n = 0;
    for (const auto& [curve, limit] : {std::pair{&c.Horizontal, a.LimitX}, std::pair{&c.Vertical, a.LimitY}})
        for (int k = 0; (k + 0.5) * Step < limit; ++k)
            if (const auto v = FigureAt(c, *curve, (k + 0.5) * Step, limit)) {
                // Squaring counts loss and oversharpening alike: A of 0.8 and of 1.2 each add
                // 0.04.
                sum += (*v - 1) * (*v - 1);
                ++n;
            }
    if (n == 0) return {std::nullopt, "-"};
    const double falseRings = alias.Value.value_or(0);
    // A mean squared loss of 0.04 with an alias of 0.1 gives the root of (0.04 + 0.01) / 2, about
    // 0.158.
    return {std::sqrt((sum / n + falseRings * falseRings) / 2), ""};
}

std::string RankingWords(TRankBy by) {
    switch (by) {
        // These sentences restate the keys, directions and tie rules coded in Ranking, so the two
        // have to change together.
        case TRankBy::Alias: return "Ranked by alias, fewest false rings first; where the alias is the same to two decimals, by MTF50, the sharper first.";
        case TRankBy::Mtf50: return "Ranked by MTF50, the sharper first; where it is the same to two decimals, by alias, fewest false rings first.";
        case TRankBy::Error: break;
    }
    return "Ranked by error, the distance from the ideal filter counting both the detail lost and the false rings, the smallest first.";
}

std::vector<std::size_t> Ranking(const std::vector<TMeasuredImage>& images, TRankBy by) {
    std::vector<std::size_t> order(images.size());
    // Indices are sorted, not the images, so each result still points into the list as given.
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Known before unknown; then the lower (alias, error) or higher (MTF50) first.
    auto before = [](const std::optional<double>& a, const std::optional<double>& b, bool lowerFirst) -> int {
        if (a.has_value() != b.has_value()) return a ? -1 : 1;
        // Past the line above both are known or both unknown, so testing a alone is enough before
        // reading the two values.
        if (!a || *a == *b) return 0;
        return (*a < *b) == lowerFirst ? -1 : 1;
    };
    // Rounding to fixed steps, unlike a tolerance between pairs, keeps "equal" transitive, which
    // the sort needs for a consistent order. 0.304 and 0.296 both become 0.30 and fall through to
    // the alias.
    const auto rounded = [](std::optional<double> v) { return v ? std::optional<double>(std::round(*v * 100) / 100) : v; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        const TRingAnalysis &a = images[i].Analysis, &b = images[j].Analysis;
        switch (by) {
            case TRankBy::Alias:
                if (const int k = before(AliasKey(a), AliasKey(b), true)) return k < 0;
                return before(Mtf50Key(a), Mtf50Key(b), false) < 0;
            case TRankBy::Mtf50:
                if (const int k = before(rounded(Mtf50Key(a)), rounded(Mtf50Key(b)), false)) return k < 0;
                return before(AliasKey(a), AliasKey(b), true) < 0;
            case TRankBy::Error: break;
        }
        // The error is compared unrounded, so two rows whose cells read the same may still be
        // ordered by a smaller difference.
        return before(ErrorFigure(a).Value, ErrorFigure(b).Value, true) < 0;
    });
    return order;
}

std::vector<TColumn> TableColumns() {
    // The order here is a contract with TableRows, which fills cells and differences by position;
    // a column added or moved in one must be in the other. The second column of a group leaves its
    // group name empty.
    std::vector<TColumn> columns = {{"", "rank"}, {"", "#"}, {"", "file", true}, {"", "error"}, {"", "scale"}, {"MTF50", "h"}, {"", "v"}};
    static_assert(std::size(ComparedFrequencies) == 2, "a group spans two columns");
    for (const char* group : {"A horizontal", "A vertical"})
        for (std::size_t i = 0; i < std::size(ComparedFrequencies); ++i)
            columns.push_back({i == 0 ? group : "", Short(ComparedFrequencies[i])});
    columns.push_back({"", "alias"});
    columns.push_back({"", "working space", true});
    return columns;
}

std::vector<TTableRow> TableRows(const std::vector<TMeasuredImage>& images, TRankBy by) {
    std::vector<TTableRow> rows;
    // Returns before front() is read, which an empty list does not have.
    if (images.empty()) return rows;
    const TRingAnalysis& first = images.front().Analysis;
    const TFigures reference = FiguresOf(first);
    const std::vector<std::size_t> order = Ranking(images, by);
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const std::size_t i = order[rank];
        const TRingAnalysis& a = images[i].Analysis;
        const TFigures f = FiguresOf(a);
        TTableRow row;
        row.Image = i;
        row.Cells = {std::to_string(rank + 1), "#" + std::to_string(i + 1), ShortName(images[i].Source.FileName), f.Error.Cell(), ScaleCell(a),
                     f.Mtf50H.Cell(), f.Mtf50V.Cell()};
        for (const auto* side : {&f.Horizontal, &f.Vertical})
            for (const TFigure& figure : *side) row.Cells.push_back(figure.Cell());
        row.Cells.push_back(f.Alias.Cell());
        row.Cells.push_back(SpaceCell(Figures(a)));
        // Tested on the image's position in the list, not its rank: the reference goes without
        // differences wherever it lands in the table.
        if (i != 0) {
            // Blank rank and number cells keep the figures under their columns. The scale's
            // difference is that of the horizontal ratio alone.
            row.Differences = {"", "", "vs #1", Difference(f.Error, reference.Error), Signed(a.ScaleX, first.ScaleX, "%+.4f"), Difference(f.Mtf50H, reference.Mtf50H),
                               Difference(f.Mtf50V, reference.Mtf50V)};
            for (std::size_t k = 0; k < f.Horizontal.size(); ++k)
                row.Differences.push_back(Difference(f.Horizontal[k], reference.Horizontal[k]));
            for (std::size_t k = 0; k < f.Vertical.size(); ++k)
                row.Differences.push_back(Difference(f.Vertical[k], reference.Vertical[k]));
            row.Differences.push_back(Difference(f.Alias, reference.Alias));
            row.Differences.push_back(Signed(Figures(a).WorkingGamma, Figures(first).WorkingGamma, "%+.2f"));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool ScalesDiffer(const std::vector<TMeasuredImage>& images) {
    // The tolerance is relative, a thousandth of the first image's ratio: against 0.5, a scale
    // must be off by more than 0.0005 on either axis. An empty list skips the loop and gives
    // false.
    for (const TMeasuredImage& m : images)
        if (std::abs(m.Analysis.ScaleX - images.front().Analysis.ScaleX) > 1e-3 * images.front().Analysis.ScaleX ||
            std::abs(m.Analysis.ScaleY - images.front().Analysis.ScaleY) > 1e-3 * images.front().Analysis.ScaleY)
            return true;
    return false;
}

}  // namespace ringtide::comparison
