// The comparison of several scaled patterns on three filters whose order is known: the ranked table and
// its differences, the JSON against the single reports', the page as XML, the baseline's changes, and
// the JSON reader the baseline is read with.
#include "analysis/ComparisonReport.h"
#include "analysis/ComparisonTable.h"
#include "analysis/JsonReader.h"
#include "analysis/ReportWords.h"
#include "tests/analysis/TestScalers.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace ringtide {
namespace {

using namespace scalers;

// A Gaussian of 0.8 output pixels: blurs the most, folds back the least.
double Gaussian(double x) { return std::exp(-x * x / (2 * 0.8 * 0.8)); }

// The source pattern is built on the first call and kept, so each filter scales the same picture
// and differences between the results come from the taps. The same taps are passed twice to Scale.
// They must take 1024 samples to 512, since Analyse is told the picture is 512 by 512 and came
// from 1024 by 1024.
TMeasuredImage Measure(const std::string& name, const TTaps& taps) {
    static const auto source = Pattern(1024, 1024, 1);
    const auto scaled = Scale(source, 1024, 1024, taps, taps, 1.0, false);
    return {Analyse(scaled, 512, 512, 65535, 1.0f, std::make_pair(1024, 1024)), {name, "PNG", false}};
}

// A 1024 pattern halved by a triangle (the reference), a 2:1 box and a wide
// Gaussian. By alias: the Gaussian least, then the triangle, the box most;
// by MTF50 the other way round.
const std::vector<TMeasuredImage>& Three() {
    // Measured once and shared by the tests below. The order here is a contract: it makes the
    // triangle #1, the box #2 and the Gaussian #3, the numbers the tests look up, and #1 is the
    // image the others are compared with. A test that wants other figures has to change a copy.
    static const std::vector<TMeasuredImage> images = {Measure("tent.png", KernelScaler(Tent, 1)(1024, 512)),
                                                       Measure("box.png", Box(1024, 2)),
                                                       Measure("gauss.png", KernelScaler(Gaussian, 3)(1024, 512))};
    return images;
}

// Splits at any run of blanks, so the padding that lines up a table's columns gives no empty words
// and a column is found by its index. A file name with a blank in it would shift every later
// column; the names in Three() have none.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The ranked table's rows (rank, #, file, scale, MTF50 h, v, A h 0.25, 0.4,
// A v 0.25, 0.4, alias, working space...) by image number, each with the
// difference row under it: the same columns from scale on, after "vs #1".
struct TTextRow {
    int Rank = 0;
    // The two lists do not share an index: Cells starts at the rank, Differences at the column
    // named Error. Under() does the shift. Differences stays empty for the first image, which has
    // no row under it.
    std::vector<std::string> Cells, Differences;
};

// Returns the rows by their "#n" and appends the same keys to order as the lines come, which is
// the ranking; the map itself sorts by key and loses it. The caller passes an empty order. A row
// printed twice would overwrite its map entry but show up twice in order.
std::map<std::string, TTextRow> TableRows(const std::string& text, std::vector<std::string>& order) {
    std::map<std::string, TTextRow> rows;
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        const std::vector<std::string> w = Words(line);
        // A figures row starts with a digit and has its "#n" second. The header lines per image
        // start with "#n" and so are passed over. Twelve words is the least that lets Cells be
        // read up to Alias, whose index is 11.
        if (w.size() >= 12 && std::isdigit(static_cast<unsigned char>(w[0][0])) && w[1][0] == '#') {
            rows[w[1]] = {std::stoi(w[0]), w, {}};
            order.push_back(w[1]);
            last = w[1];
        } else if (w.size() >= 2 && w[0] == "vs" && w[1] == "#1" && !last.empty()) {
            // Drops the two words "vs" and "#1", so the first word kept belongs to the column
            // Error. The row goes to the figures row read last, which makes the order of lines
            // matter.
            rows[last].Differences.assign(w.begin() + 2, w.end());
        }
    }
    return rows;
}

// Indexes into a row's Cells. Words 0, 1 and 2 are the rank, the "#n" and the file, so the figures
// start at 3 and run on to Alias at 11. A column added to or moved in the printed table has to be
// matched here and in the count of words TableRows asks for.
enum { Error = 3, Scale, Mtf50H, Mtf50V, AH025, AH04, AV025, AV04, Alias };

// A difference row's cell under the column of the figures' row.
const std::string& Under(const TTextRow& row, int column) { return row.Differences.at(static_cast<std::size_t>(column - Error)); }

// Checks the ground the other tests stand on: their expected rankings and signs hold only while
// the three filters measure in this order. The margins keep the gaps well above the last printed
// digit, so that rounding to three decimals cannot turn a sign or a rank round.
TEST(Comparison, FiltersMeasureInTheirKnownOrder) {
    const auto& images = Three();
    const TChannelAnalysis &tent = images[0].Analysis.Channels[0], &box = images[1].Analysis.Channels[0],
                           &gauss = images[2].Analysis.Channels[0];
    EXPECT_GT(box.Alias, tent.Alias + 0.02);
    EXPECT_GT(tent.Alias, gauss.Alias + 0.01);
    // Has to stop the test when either value is missing, because both are dereferenced in the next
    // check.
    ASSERT_TRUE(tent.Mtf50Horizontal && gauss.Mtf50Horizontal);
    EXPECT_GT(*tent.Mtf50Horizontal, *gauss.Mtf50Horizontal + 0.05);
    // The box may keep more than half at every frequency measured, and then there is no crossing
    // to compare. StaysAbove is therefore asked first, and the value is dereferenced only when it
    // is false.
    EXPECT_TRUE(box.Mtf50Horizontal.StaysAbove || *box.Mtf50Horizontal > *tent.Mtf50Horizontal);
}

TEST(Comparison, TextRanksByAliasAndGivesDifferencesToTheFirst) {
    const auto& images = Three();
    const std::string text = ComparisonText(images, TRankBy::Alias);
    std::vector<std::string> order;
    const auto rows = TableRows(text, order);
    // By alias the Gaussian comes first. Ranked by error, the default order used further down, the
    // same images come out as #1, #2, #3, so this also shows that the argument is heeded.
    EXPECT_EQ(order, (std::vector<std::string>{"#3", "#1", "#2"})) << text;
    EXPECT_NE(text.find("Ranked by alias, fewest false rings first"), std::string::npos);
    for (std::size_t i = 0; i < images.size(); ++i) {
        // A header line per image, its summary under it.
        const std::string head = "  #" + std::to_string(i + 1) + " " + images[i].Source.FileName + " (PNG)";
        EXPECT_NE(text.find(head), std::string::npos) << head << " in\n" << text;
        // Looks for the first 40 characters alone, so the test does not depend on how the rest of
        // the summary is laid out.
        EXPECT_NE(text.find(ReportSummary(images[i].Analysis).substr(0, 40)), std::string::npos);
    }
    // The JSON writes null for a figure that has no value; that word must not get into the text.
    EXPECT_EQ(text.find("null"), std::string::npos);
    // The figures are the single report's.
    for (std::size_t i = 0; i < images.size(); ++i) {
        const TTextRow& row = rows.at("#" + std::to_string(i + 1));
        const TChannelAnalysis& c = images[i].Analysis.Channels[0];
        // Compared as text, not as numbers: the table has to round as the single report does, or
        // the two would show different last digits for one measurement.
        EXPECT_EQ(row.Cells[Alias], report::Format(c.Alias, "%.3f"));
        const std::string single = ReportText(images[i].Analysis, images[i].Source);
        const std::vector<std::string> line = Words(single.substr(single.find("    horizontal")));
        // horizontal, then the figures at 0.1, 0.2, 0.25, 0.3, 0.4, 0.5.
        EXPECT_EQ(row.Cells[AH025], line[3]);
        EXPECT_EQ(row.Cells[AH04], line[5]);
        EXPECT_EQ(row.Differences.empty(), i == 0);
    }
    // Each difference is its row's figure less the first image's, signed.
    const TTextRow& first = rows.at("#1");
    // Just the columns whose sign follows from the filters' order. The box's MTF50 is left out,
    // since it may stay above half and then has no number to subtract.
    const struct {
        const char* Image;
        int Column;
        int Sign;
    } signs[] = {{"#2", Alias, +1}, {"#2", AH04, +1}, {"#2", AV04, +1}, {"#2", Error, +1}, {"#3", Alias, -1},
                 {"#3", AH04, -1},  {"#3", AV025, -1}, {"#3", Mtf50H, -1}, {"#3", Mtf50V, -1}};
    for (const auto& s : signs) {
        const TTextRow& row = rows.at(s.Image);
        const std::string& d = Under(row, s.Column);
        ASSERT_TRUE(d[0] == '+' || d[0] == '-') << s.Image << " column " << s.Column << ": " << d;
        EXPECT_EQ(d[0], s.Sign > 0 ? '+' : '-') << s.Image << " column " << s.Column;
        // Three printed figures enter here, each rounded to three decimals and so off by up to
        // 0.0005. Together they can differ by 3 x 0.0005 = 0.0015 even when the difference was
        // taken before rounding.
        EXPECT_NEAR(std::stod(d), std::stod(row.Cells.at(static_cast<std::size_t>(s.Column))) - std::stod(first.Cells.at(static_cast<std::size_t>(s.Column))), 0.0015);
    }
}

// The error: the RMS distance from the ideal filter, half the mean square
// of the loss up to the limit and half the alias's square. On made-up
// responses whose distance is known, and on the three filters: the wide
// Gaussian's blur costs it more than the box's false rings, and the
// triangle between them ranks first.
TEST(Comparison, ErrorCountsTheLossAndTheFalseRingsAlike) {
    // Builds one channel with a flat response: 48 points from frequency 0 to 0.47, the same share
    // kept in both directions. With a flat response the mean square of the loss is just (1 - kept)
    // squared, so the error can be worked out by hand. No tiles to measure alias in means that
    // false rings do not count.
    const auto made = [](double kept, double alias, int aliasTiles, std::optional<double> withheldAbove = std::nullopt) {
        TRingAnalysis a;
        TChannelAnalysis c;
        for (int k = 0; k <= 47; ++k) {
            c.Horizontal.push_back({k * 0.01, kept});
            c.Vertical.push_back({k * 0.01, kept});
        }
        c.Alias = alias;
        c.AliasTiles = aliasTiles;
        c.WithheldAbove = withheldAbove;
        a.Channels.push_back(c);
        return a;
    };
    // Each expected error is sqrt((1 - kept)^2 / 2 + alias^2 / 2). Half lost with alias 0.5 gives
    // sqrt(0.125 + 0.125) = 0.5. Sharpening counts as a departure too: kept 1.2 gives sqrt(0.04 /
    // 2) = 0.141. With figures withheld there is no error at all, and the cell says so instead of
    // showing a distance over part of the range.
    const struct {
        const char* Name;
        TRingAnalysis Analysis;
        std::optional<double> Error;
        const char* Cell;
    } cases[] = {
        {"ideal", made(1, 0, 100), 0.0, "0.000"},
        {"all lost, nothing false", made(0, 0, 100), std::sqrt(0.5), "0.707"},
        {"all kept, as strong false rings", made(1, 1, 100), std::sqrt(0.5), "0.707"},
        {"half lost, half as strong false rings", made(0.5, 0.5, 100), 0.5, "0.500"},
        {"sharpened by a fifth", made(1.2, 0, 100), std::sqrt(0.02), "0.141"},
        {"an enlargement: no false rings possible", made(0.5, 0, 0), std::sqrt(0.125), "0.354"},
        {"figures withheld", made(1, 0, 100, 0.3), std::nullopt, "withheld"},
    };
    for (const auto& c : cases) {
        const comparison::TFigure error = comparison::ErrorFigure(c.Analysis);
        // Both must have a value or both must lack one; past this point the value is dereferenced
        // whenever the case expects one.
        ASSERT_EQ(error.Value.has_value(), c.Error.has_value()) << c.Name;
        if (c.Error) {
            EXPECT_NEAR(*error.Value, *c.Error, 1e-9) << c.Name;
        }
        EXPECT_EQ(error.Cell(), c.Cell) << c.Name;
    }

    const auto& images = Three();
    std::vector<std::string> order;
    // No ranking is named here, so this also fixes the default: by error.
    const auto rows = TableRows(ComparisonText(images), order);
    EXPECT_LT(std::stod(rows.at("#2").Cells[Error]), std::stod(rows.at("#3").Cells[Error]));
    EXPECT_EQ(order, (std::vector<std::string>{"#1", "#2", "#3"}));
    // The key gives the image's place: "#2" without its first character is 2, less one is index 1.
    for (const auto& [name, row] : rows) EXPECT_EQ(row.Cells[Error], comparison::ErrorFigure(images[std::stoul(name.substr(1)) - 1].Analysis).Cell());
}

TEST(Comparison, UnknownFiguresShowAsTheReportShowsThemNeverAsZero) {
    // A copy, because the figures are overwritten below and Three() is shared with the other
    // tests.
    std::vector<TMeasuredImage> images = Three();
    TChannelAnalysis& c = images[1].Analysis.Channels[0];
    // The limit lies between two of the table's columns: the box's figure at 0.25 is below 0.3 and
    // must still be printed, the one at 0.4 must not.
    c.WithheldAbove = 0.3;
    // Neither a crossing nor the flag for staying above half. In a channel with withheld figures
    // that has to read "withheld", not as a number.
    c.Mtf50Horizontal = c.Mtf50Vertical = TMtf50{};
    // No crossing, but the flag set: the response never fell to half, which is a finding and reads
    // ">0.5". It is still no number, so its difference is "-" like that of a withheld figure.
    images[2].Analysis.Channels[0].Mtf50Vertical = TMtf50{std::nullopt, true};
    std::vector<std::string> order;
    const auto rows = TableRows(ComparisonText(images), order);
    const TTextRow &box = rows.at("#2"), &gauss = rows.at("#3");
    EXPECT_EQ(box.Cells[Mtf50H], "withheld");
    EXPECT_EQ(box.Cells[AH04], "withheld");
    EXPECT_NE(box.Cells[AH025], "withheld");
    EXPECT_EQ(Under(box, Mtf50H), "-");
    EXPECT_EQ(Under(box, AH04), "-");
    EXPECT_EQ(gauss.Cells[Mtf50V], ">0.5");
    EXPECT_EQ(Under(gauss, Mtf50V), "-");
}

// The keys in the order the reader holds them. QJsonObject sorts its keys, so a comparison through
// Qt cannot see the order in which they were written.
std::vector<std::string> Keys(const json::TValue& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.Object) keys.push_back(key);
    return keys;
}

TEST(Comparison, JsonHoldsEachImagesReportWhole) {
    const auto& images = Three();
    const std::string text = ComparisonJson(images);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
    EXPECT_EQ(object["reference"].toString(), "tent.png");
    EXPECT_EQ(object["ranking"].toArray(), QJsonArray({"tent.png", "box.png", "gauss.png"}));
    EXPECT_EQ(object["ranked_by"].toString(), "error");
    // The same images ranked the other way must change both the list and the word that says how it
    // was ranked.
    const QJsonObject byAlias = QJsonDocument::fromJson(QByteArray::fromStdString(ComparisonJson(images, TRankBy::Alias))).object();
    EXPECT_EQ(byAlias["ranking"].toArray(), QJsonArray({"gauss.png", "tent.png", "box.png"}));
    EXPECT_EQ(byAlias["ranked_by"].toString(), "alias");
    const json::TValue ours = json::Parse(text);
    const json::TValue* list = ours.Find("images");
    ASSERT_TRUE(list != nullptr && list->Kind == json::TValue::TKind::Array);
    ASSERT_EQ(list->Array.size(), images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string single = ReportJson(images[i].Analysis, images[i].Source);
        // Two checks on each entry: Qt compares all the values, nested ones included, whatever the
        // order of the keys; our own reader then compares the order of the top keys.
        EXPECT_EQ(object["images"][static_cast<int>(i)].toObject(), QJsonDocument::fromJson(QByteArray::fromStdString(single)).object())
            << images[i].Source.FileName;
        EXPECT_EQ(Keys(list->Array[i]), Keys(json::Parse(single)));
    }
}

struct TPage {
    bool WellFormed = false;
    std::vector<std::string> Texts, LegendTexts, LegendColours, LegendDashes;
};

// Walks the page once and collects its texts in document order, the legend's also in lists of
// their own. A legend sample adds one colour and one dash entry, even when it has no dash pattern,
// so the two lists match index for index.
TPage ReadPage(const std::string& svg) {
    TPage page;
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    // depth counts the open elements. legendDepth is the depth of the legend's group while the
    // reader is inside it and 0 outside; an open element has a depth of at least 1, so 0 can't be
    // mistaken for one.
    int legendDepth = 0, depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Compared before the count goes down: the element now closing is at the old depth.
            // When that is the legend's own group the reader has left the legend, while groups
            // nested in it close at greater depths and change nothing.
            if (depth-- == legendDepth) legendDepth = 0;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        ++depth;
        const auto attributes = xml.attributes();
        if (xml.name() == QStringLiteral("g") && attributes.value("id") == QStringLiteral("legend")) legendDepth = depth;
        // A sample is a stretch of line; the markers' strokes are short.
        if (legendDepth > 0 && xml.name() == QStringLiteral("line") &&
            attributes.value("x2").toDouble() - attributes.value("x1").toDouble() > 20) {
            page.LegendColours.push_back(attributes.value("stroke").toString().toStdString());
            page.LegendDashes.push_back(attributes.value("stroke-dasharray").toString().toStdString());
        }
        if (xml.name() == QStringLiteral("text")) {
            // readElementText reads on past the closing tag, so the loop never sees that end. The
            // depth is taken back by hand, or it would drift by one for each text and the legend
            // would never be seen to close.
            const std::string t = xml.readElementText().toStdString();
            --depth;
            page.Texts.push_back(t);
            if (legendDepth > 0) page.LegendTexts.push_back(t);
        }
    }
    // The loop also ends at the first error, since atEnd() is then true. This tells a page read to
    // its end from one broken off; in the second case the lists hold what came before the error.
    page.WellFormed = !xml.hasError();
    return page;
}

// CIE lightness L* of "#rrggbb".
double Lightness(const std::string& colour) {
    double y = 0;
    // The shares of red, green and blue in luminance. They add up to 1, so white gives y = 1 and
    // an L* of 100, black gives 0.
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int k = 0; k < 3; ++k) {
        // The two hex digits of channel k, after the "#": green, k = 1, is at characters 3 and 4.
        // The next line undoes the sRGB curve, as luminance adds up in linear light and not in the
        // coded values.
        const double c = std::stoi(colour.substr(1 + 2 * static_cast<std::size_t>(k), 2), nullptr, 16) / 255.0;
        y += weights[k] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
}

TEST(Comparison, PageIsWellFormedAndNamesEachImageInStylesAGreyPrintTellsApart) {
    // Three is the usual case; eleven goes past the eight styles that are told apart below and
    // repeats the three measurements. The larger run also has names with blanks and "<&>", which
    // break the XML unless they are escaped, and which the reader must give back unchanged.
    for (const std::size_t count : {std::size_t{3}, std::size_t{11}}) {
        std::vector<TMeasuredImage> images;
        for (std::size_t i = 0; i < count; ++i) {
            images.push_back(Three()[i % 3]);
            if (count > 3) images.back().Source.FileName = "scaler " + std::to_string(i + 1) + " <&>.png";
        }
        const TPage page = ReadPage(ComparisonSvg(images));
        ASSERT_TRUE(page.WellFormed) << count;
        ASSERT_FALSE(page.Texts.empty());
        EXPECT_EQ(page.Texts[0], "Ringtide comparison of " + std::to_string(count) + " images");
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = "#" + std::to_string(i + 1) + " " + images[i].Source.FileName + (i == 0 ? " (reference)" : "");
            EXPECT_NE(std::find(page.LegendTexts.begin(), page.LegendTexts.end(), name), page.LegendTexts.end()) << name;
        }
        // One sample line per image; the first eight darkest first, their
        // lightness rising by a step a grey print shows, each dashed its own way.
        ASSERT_EQ(page.LegendColours.size(), count);
        // Neighbours must be more than 4 apart in L*, and as the values rise, any two of the eight
        // are then at least that far apart. Dashes have no such order, so each is compared with
        // all before it.
        for (std::size_t i = 1; i < std::min<std::size_t>(count, 8); ++i) {
            EXPECT_GT(Lightness(page.LegendColours[i]), Lightness(page.LegendColours[i - 1]) + 4) << i;
            for (std::size_t j = 0; j < i; ++j) EXPECT_NE(page.LegendDashes[i], page.LegendDashes[j]) << i << " " << j;
        }
        // The table in rank order after its heading.
        const auto table = std::find(page.Texts.begin(), page.Texts.end(), "Figures, ranked");
        ASSERT_NE(table, page.Texts.end());
        std::vector<std::string> ranked;
        // Starts at the heading and takes only texts that are nothing but "#n". A legend name such
        // as "#1 tent.png (reference)" does not match as a whole.
        for (auto it = table; it != page.Texts.end(); ++it)
            if (std::regex_match(*it, std::regex("#[0-9]+"))) ranked.push_back(*it);
        // With eleven images the measurements repeat, so several errors tie and no one order is
        // asked for; the count still shows that each has its row.
        if (count == 3) {
            EXPECT_EQ(ranked, (std::vector<std::string>{"#1", "#2", "#3"}));
        }
        EXPECT_EQ(ranked.size(), count);
    }
}

// The JSON with the value after marker, in the entry of file, replaced.
std::string Edit(std::string json, const std::string& file, const std::string& marker, const std::string& value) {
    const std::size_t entry = json.find("\"file\": \"" + file + "\"");
    // Searches from the file's own entry on, so an earlier image's value under the same key is
    // left alone. This relies on the file name being written before the figures in an entry.
    const std::size_t at = json.find(marker, entry);
    EXPECT_TRUE(entry != std::string::npos && at != std::string::npos) << file << " " << marker;
    // The value ends at the first comma, closing brace or line break. That suits numbers and plain
    // words; a value holding one of these characters would be cut short.
    const std::size_t from = at + marker.size(), to = json.find_first_of(",}\n", from);
    return json.replace(from, to - from, value);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // Goes on after the text just put in. The curve case below replaces a piece by one that begins
    // with the same piece, and searching from the old place would find it again without end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

TEST(Comparison, BaselineNamesWhatChangedBeyondTheTolerance) {
    const auto& images = Three();
    const std::string json = ComparisonJson(images);
    const double boxAlias = images[1].Analysis.Channels[0].Alias;
    const std::string edited = report::Format(boxAlias + 0.05, "%.4f");
    // A figure as the JSON writes it and reads it back.
    const auto written = [](double v) { return std::stod(report::Format(v, "%.4f")); };
    // Rounded twice on purpose, to four decimals as in the JSON and then to three for the message.
    // Rounding the measured value once can give another last digit.
    const std::string tentMtf50 = report::Format(written(*images[0].Analysis.Channels[0].Mtf50Horizontal), "%.3f");
    const std::vector<TMeasuredImage> firstTwo(images.begin(), images.begin() + 2);
    // Above half up to a limit that the JSON's four decimals round across a hundredth (0.43 to 0.42).
    TMeasuredImage above = images[0];
    above.Analysis.LimitX = 0.42505;
    above.Analysis.Channels[0].Mtf50Horizontal.F.reset();
    above.Analysis.Channels[0].Mtf50Horizontal.StaysAbove = true;
    // Images is the run of now, Baseline the JSON of the earlier one, and messages read old -> new
    // with new less old in brackets. Raising the baseline's alias by 0.05 therefore reports about
    // -0.050 at a tolerance of 0.01 and nothing at 0.06. Changes is compared whole, so an extra
    // message fails as well as a missing one. When every name differs, the images are paired by
    // position. Control and direction characters come out as U+FFFD.
    const struct {
        const char* Name;
        std::vector<TMeasuredImage> Images;
        std::string Baseline;
        double Tolerance;
        std::vector<std::string> Changes;
    } cases[] = {
        {"itself", images, json, 0.01, {}},
        {"a single analysis", {images[0]}, ReportJson(images[0].Analysis, images[0].Source), 0.01, {}},
        {"above half up to a limit the JSON rounds", {above}, ReportJson(above.Analysis, above.Source), 0.01, {}},
        // Both sides at the precision the JSON writes: the run against its own JSON moves by nothing at all.
        {"itself at no tolerance", images, json, 0, {}},
        {"an alias edited", images, Edit(json, "box.png", "\"alias\": ", edited), 0.01,
         {"box.png: alias " + report::Format(std::stod(edited), "%.3f") + " -> " + report::Format(written(boxAlias), "%.3f") + " (" +
          report::Format(written(boxAlias) - std::stod(edited), "%+.3f") + ")"}},
        {"an alias within the tolerance", images, Edit(json, "box.png", "\"alias\": ", report::Format(boxAlias + 0.05, "%.4f")), 0.06, {}},
        {"a figure that appeared", images, Edit(json, "tent.png", "\"mtf50\": {\"horizontal\": ", "null"), 0.01,
         {"tent.png: MTF50 horizontal unknown -> " + tentMtf50}},
        {"renamed files matched by position", images, Replace(Replace(Replace(json, "box.png", "b.png"), "tent.png", "t.png"), "gauss.png", "g.png"), 0.01, {}},
        {"an image added", images, ComparisonJson(firstTwo), 0.01, {"gauss.png: not in the baseline"}},
        {"an image gone", firstTwo, json, 0.01, {"gauss.png: in the baseline, not measured now"}},
        {"the working space", images, Edit(json, "gauss.png", "\"verdict\": ", "\"gamma\""), 0.01,
         {"gauss.png: working space gamma -> " + images[2].Analysis.Channels[0].Verdict}},
        // What the baseline says is shown, never sent to the terminal.
        {"terminal escapes in the baseline's words", images,
         Edit(Edit(json, "gauss.png", "\"verdict\": ", "\"\\u001b[2J\\u202e\""), "gauss.png", "\"convention\": ", "\"\\u009b31m\""), 0.01,
         {"gauss.png: working space \uFFFD[2J\uFFFD -> " + images[2].Analysis.Channels[0].Verdict,
          "gauss.png: convention \uFFFD31m -> " + images[2].Analysis.Convention}},
    };
    for (const auto& c : cases) EXPECT_EQ(BaselineChanges(c.Images, c.Baseline, c.Tolerance), c.Changes) << c.Name;
}

// An object of count keys, the first of them given again at its end.
std::string ManyKeys(int count) {
    // For count 2 this gives k0, k1 and k0 again. The repeat stands as far from its first as
    // possible. With 200000 keys, comparing each new key with all the earlier ones would take some
    // 2 x 10^10 comparisons.
    std::string json = "{";
    for (int i = 0; i < count; ++i) json += "\"k" + std::to_string(i) + "\": 0, ";
    return json + "\"k0\": 1}";
}

TEST(Comparison, BaselineThatIsNoSuchJsonRaises) {
    const std::string json = ComparisonJson(Three());
    // Says is a piece of the message, enough to show that the input was refused for its own reason
    // and not for some other one. The 100000 open brackets must be stopped by the depth limit, not
    // by running out of stack.
    const struct {
        const char* Name;
        std::string Baseline;
        const char* Says;
    } cases[] = {
        {"empty", "", "empty"},
        {"truncated", json.substr(0, json.size() / 2), "ends inside"},
        {"cut before the last brace", json.substr(0, json.size() - 2), "ends inside an object"},
        {"trailing text", json + "x", "text follows the value"},
        {"neither kind", "[1, 2]", "neither a comparison's JSON"},
        {"an entry that is no object", "{\"images\": [1]}", "image 1 is not a JSON object"},
        {"a key missing", Replace(json, "\"mtf50\": ", "\"mtf5O\": "), "has no \"mtf50\""},
        {"a figure of the wrong kind", Edit(json, "box.png", "\"alias\": ", "\"high\""), "\"alias\" is not a number"},
        {"a curve of the wrong shape", Replace(json, "\"horizontal\": [[", "\"horizontal\": [[1, 2, "), "[frequency, A] pairs"},
        {"nested without end", std::string(100000, '['), "nested deeper than 64"},
        {"a bad escape", "{\"file\": \"a\\x\"}", "unknown escape \\x"},
        {"a lone surrogate", "{\"file\": \"\\ud800\"}", "surrogate"},
        {"a raw line break in a string", "{\"file\": \"a\nb\"}", "control character"},
        {"a leading zero", "{\"alias\": 01}", "leading zero"},
        {"no digits after the point", "{\"alias\": 1.}", "decimal point"},
        {"out of range", "{\"alias\": 1e999}", "range of a double"},
        {"a key twice", "{\"file\": \"a\", \"file\": \"b\"}", "given twice"},
        {"a key twice among many", ManyKeys(200000), "the key \"k0\" is given twice"},
        {"a count beyond an integer's range", Edit(json, "box.png", "\"alias_tiles\": ", "1e300"),
         "(box.png): \"alias_tiles\" is not a whole number from 0 to 2147483647"},
        {"a count that is no whole number", Edit(json, "box.png", "\"alias_tiles\": ", "-2.5"), "\"alias_tiles\" is not a whole number"},
        {"single quotes", "{'file': 'a'}", "line 1, column 2"},
    };
    for (const auto& c : cases) {
        try {
            BaselineChanges(Three(), c.Baseline, 0.01);
            // Records the failure and goes on, so one run shows each case that was wrongly
            // accepted. An exception of a type other than Exception is not caught here and fails
            // the test as a whole.
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.Says), std::string::npos) << c.Name << ": " << e.Message();
            // The message has to open with these words, so the user knows which input is at fault.
            EXPECT_EQ(e.Message().find("The baseline"), 0u) << c.Name << ": " << e.Message();
        }
    }
}

TEST(JsonReader, ReadsWhatJsonAllows) {
    const json::TValue v = json::Parse(
        " {\"s\": \"a\\\"b\\\\c\\/d\\n\\u00e9\\ud83d\\ude00\", \"n\": [-0.5e2, 0, 1E+2, 12.25], \"k\": [true, false, null, {}, []]}\r\n");
    // Must hold before the lookups below, which dereference Find's result without asking; for an
    // absent key it is a null pointer.
    ASSERT_EQ(Keys(v), (std::vector<std::string>{"s", "n", "k"}));
    EXPECT_EQ(v.Find("s")->String, "a\"b\\c/d\n\xc3\xa9\xf0\x9f\x98\x80");
    const auto& n = v.Find("n")->Array;
    ASSERT_EQ(n.size(), 4u);
    // Exact comparison is right here: all four numbers have an exact double, so any deviation is
    // the reader's.
    EXPECT_EQ(n[0].Number, -50);
    EXPECT_EQ(n[1].Number, 0);
    EXPECT_EQ(n[2].Number, 100);
    EXPECT_EQ(n[3].Number, 12.25);
    const auto& k = v.Find("k")->Array;
    ASSERT_EQ(k.size(), 5u);
    EXPECT_TRUE(k[0].Kind == json::TValue::TKind::Bool && k[0].Bool);
    EXPECT_TRUE(k[1].Kind == json::TValue::TKind::Bool && !k[1].Bool);
    EXPECT_EQ(k[2].Kind, json::TValue::TKind::Null);
    EXPECT_EQ(k[3].Kind, json::TValue::TKind::Object);
    EXPECT_EQ(k[4].Kind, json::TValue::TKind::Array);
    EXPECT_EQ(v.Find("missing"), nullptr);
    // Nesting up to the bound is read, one level more is not.
    const auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
    EXPECT_NO_THROW(json::Parse(nested(json::MaxDepth)));
    EXPECT_THROW(json::Parse(nested(json::MaxDepth + 1)), Exception);
    // Each of these breaks a single rule of JSON: a word cut short, a sign without digits or a
    // plus in front, a comma with nothing after it, a missing colon, too few hex digits, and the
    // second half of a surrogate pair without its first.
    for (const char* bad : {"tru", "nul", "-", "+1", "[1,]", "{\"a\" 1}", "{\"a\": 1,}", "\"\\u12\"", "\"\\udc00\""})
        EXPECT_THROW(json::Parse(bad), Exception) << bad;
}

}  // namespace
}  // namespace ringtide
