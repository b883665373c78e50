// Several scaled patterns side by side: the ranked table as text, and one JSON object.
#include "analysis/ComparisonReport.h"

#include "analysis/ComparisonTable.h"
#include "analysis/ReadableText.h"
#include "analysis/ReportWords.h"

#include <algorithm>

namespace ringtide {

using namespace report;
using namespace comparison;

// Renders measured images as a plain-text report or as one JSON object, and turns the ranking
// criterion into its name and back. The images stay in the order given, with index 0 as the
// reference; only the table's rows and the JSON ranking follow Ranking's order, so the #n labels
// tie a table row to its entry in the list above it. The text table takes two passes: the column
// widths are settled from the cells first, then headings and rows are laid out with them.
std::optional<TRankBy> RankByNamed(const std::string& name) {
    for (const TRankBy by : {TRankBy::Error, TRankBy::Alias, TRankBy::Mtf50})
        if (name == RankByName(by)) return by;
    return std::nullopt;
}

std::string RankByName(TRankBy by) {
    switch (by) {
        case TRankBy::Alias: return "alias";
        case TRankBy::Mtf50: return "mtf50";
        case TRankBy::Error: break;
    }
    // Error leaves the switch and ends here, as would a value outside the enumeration, so every
    // path returns a name.
    return "error";
}

std::string ComparisonText(const std::vector<TMeasuredImage>& images, TRankBy by) {
    constexpr std::size_t Columns = 96;
    std::string out = "Ringtide comparison of " + std::to_string(images.size()) + (images.size() == 1 ? " image" : " images") + "\n";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const TReportSource& s = images[i].Source;
        out += "  #" + std::to_string(i + 1) + " " + ReadableText(s.FileName) + " (" + s.Format +
               (s.Lossy ? ", lossy: its compression distorts the figures" : "") + ")" + (i == 0 ? ", the reference" : "") + "\n";
        for (const std::string& line : Wrap(ReportSummary(images[i].Analysis), Columns - 6)) out += "      " + line + "\n";
    }
    // With no images the report ends after its heading, before a table that would have column
    // names but no rows.
    if (images.empty()) return out;
    out += "\n";
    auto note = [&](const std::string& text) {
        for (const std::string& line : Wrap(text, Columns - 2)) out += "  " + line + "\n";
    };
    note(RankingWords(by) + (images.size() > 1 ? " Under each image, its difference to #1." : ""));

    const std::vector<TColumn> columns = TableColumns();
    const std::vector<TTableRow> rows = TableRows(images, by);
    std::vector<std::size_t> width(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        width[k] = CharacterCount(columns[k].Name);
        for (const TTableRow& row : rows) {
            // Indexing by k relies on TableRows giving each row as many cells, and as many
            // differences where there are any, as TableColumns has columns.
            width[k] = std::max(width[k], CharacterCount(row.Cells[k]));
            if (!row.Differences.empty()) width[k] = std::max(width[k], CharacterCount(row.Differences[k]));
        }
    }
    // A group's name stands over its two columns: the second widens to hold it.
    for (std::size_t k = 0; k + 1 < columns.size(); ++k)
        if (const std::size_t span = width[k] + 2 + width[k + 1]; columns[k].Group.size() > span)
            width[k + 1] += columns[k].Group.size() - span;
    auto trimmed = [](std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + "\n";
    };
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text = "  ";
        for (std::size_t k = 0; k < cells.size(); ++k) {
            // The min keeps the unsigned subtraction from wrapping round to a huge length if a
            // cell were ever wider than its column.
            const std::string pad(width[k] - std::min(width[k], CharacterCount(cells[k])), ' ');
            text += (k > 0 ? "  " : "") + (columns[k].Left ? cells[k] + pad : pad + cells[k]);
        }
        out += trimmed(text);
    };
    // Group names start where their first column does.
    std::string groups = "  ";
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // Repeats the layout of the row lines: a margin of 2, then each column's width plus a gap
        // of 2. After columns 4 and 2 wide, the third starts at 2 + 6 + 4 = 12.
        std::size_t at = 2;
        for (std::size_t j = 0; j < k; ++j) at += width[j] + 2;
        if (!columns[k].Group.empty()) {
            // Pads up to the start first, since replace throws when the position lies past the
            // end; the max keeps the resize from cutting text already there.
            groups.resize(std::max(groups.size(), at), ' ');
            groups.replace(at, std::string::npos, columns[k].Group);
        }
    }
    out += trimmed(groups);
    std::vector<std::string> names;
    for (const TColumn& c : columns) names.push_back(c.Name);
    line(names);
    for (const TTableRow& row : rows) {
        line(row.Cells);
        if (!row.Differences.empty()) line(row.Differences);
    }
    out += "\n";
    note(ErrorWords);
    note(MarksWords);
    note(AWords);
    if (ScalesDiffer(images)) note(ScalesWords);
    return out;
}

std::string ComparisonJson(const std::vector<TMeasuredImage>& images, TRankBy by) {
    std::string out = "{\n";
    // Left out for an empty list, where front() would be undefined; the arrays below then come out
    // empty.
    if (!images.empty()) out += "  \"reference\": " + JsonString(images.front().Source.FileName) + ",\n";
    out += "  \"ranked_by\": " + JsonString(RankByName(by)) + ",\n  \"ranking\": [";
    const std::vector<std::size_t> order = Ranking(images, by);
    for (std::size_t r = 0; r < order.size(); ++r) out += (r ? ", " : "") + JsonString(images[order[r]].Source.FileName);
    // Each image's error in the order given; null where it has none.
    out += "],\n  \"error\": [";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const TFigure error = ErrorFigure(images[i].Analysis);
        // Four decimals, one more than the table's cells show.
        out += (i ? ", " : "") + (error.Value ? Format(*error.Value, "%.4f") : std::string("null"));
    }
    out += "],\n  \"images\": [";
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The single report's object, indented one level deeper. Its strings
        // escape every control character, so each line break lies between
        // tokens and indenting after it changes no value.
        std::string entry = ReportJson(images[i].Analysis, images[i].Source);
        while (!entry.empty() && entry.back() == '\n') entry.pop_back();
        out += i ? ",\n    " : "\n    ";
        for (char c : entry) out += c == '\n' ? std::string("\n    ") : std::string(1, c);
    }
    out += images.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace ringtide
