// The report's words, JSON and page for analyses made by hand: each case sets the figures a
// measurement could give and checks what a reader and a script are told of them.
#include "analysis/AnalysisReport.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace ringtide {
namespace {

// Curve points every 0.01 cycles per pixel from 0.01 up to and including to.
std::vector<TCurvePoint> Points(double to, const std::function<double(double)>& response) {
    std::vector<TCurvePoint> out;
    // Frequencies come from the integer i, so rounding does not add up from point to point. The
    // 1e-9 keeps the last one when i * 0.01 lands a hair above the end: Points(0.46, ...) gives 46
    // points.
    for (int i = 1; i * 0.01 <= to + 1e-9; ++i) out.push_back({i * 0.01, response(i * 0.01)});
    return out;
}

// A soft reduction's response: 1 - 2.35 f^2 falls to half at 0.4613.
double Soft(double f) { return 1 - 2.35 * f * f; }

// One channel as a gamma-averaging scaler would leave it. The other fixtures start from this one
// and change the fields their case is about.
TChannelAnalysis Channel(const std::string& name) {
    TChannelAnalysis c;
    c.Name = name;
    // The curve stops at 0.46, just short of the crossing at 0.4613, so the MTF50 is set by hand
    // below and cannot be read off the points.
    c.Horizontal = c.Vertical = Points(0.46, Soft);
    // Diagonal frequencies reach further: the output grid's limit there is 0.5 times the square
    // root of 2, about 0.707.
    c.Diagonal = Points(0.69, Soft);
    c.Mtf50Horizontal.F = c.Mtf50Vertical.F = 0.4613;
    c.Alias = 0.104;
    c.AliasTiles = 2520;
    c.Verdict = "gamma";
    c.WorkingGamma = 2.24;
    // The mean steps from 0.5 to 0.43 at the limit, the same two levels as LinearMean and
    // GammaSpaceMean in Reduction, which agrees with the "gamma" verdict.
    c.MeanLevel = Points(1.2, [](double f) { return f < 0.5 ? 0.5 : 0.43; });
    c.TilesX = c.TilesY = 8;
    for (int ty = 0; ty < 8; ++ty)
        for (int tx = 0; tx < 8; ++tx) {
            // Tiles are stored row by row, 64 pixels apart from 8 to 456, inside the 512 x 512
            // image.
            TTileFit t;
            t.X = static_cast<float>(8 + 64 * tx);
            t.Y = static_cast<float>(8 + 64 * ty);
            t.A = 0.8f;
            // The 8 tiles on the grid's diagonal are invalid and the other 56 valid, so the report
            // has both sorts to deal with.
            t.Valid = tx != ty;
            c.Tiles.push_back(t);
        }
    return c;
}

// A 1024 pattern at gamma 2.2 halved by a scaler that averages gamma-encoded values.
TRingAnalysis Reduction() {
    // The base for the other analyses. It leaves LimitX and LimitY at their defaults, which the
    // first case below expects to be reported as 0.5.
    TRingAnalysis a;
    a.Width = a.Height = 512;
    a.SourceWidth = a.SourceHeight = 1024;
    a.SourceEstimated = true;
    a.SourceFrom = "rings";
    a.GammaText = "2.2";
    // Text and number are set from the same string; a case that changes one must change the other
    // as well.
    a.Gamma = GammaOfText("2.2");
    a.GammaFrom = "option";
    a.PatternRight = a.PatternBottom = 512;
    a.ScaleX = a.ScaleY = 0.5;
    // With pixels numbered from 0, the middle of 512 is (512 - 1) / 2 = 255.5. The enlargement's
    // 383.5 comes from 768 in the same way.
    a.CentreX = a.CentreY = 255.5;
    a.Convention = "pixel centres";
    a.LinearMean = 0.5;
    // Lower than the linear mean, so averaging encoded values makes fine detail darker. A later
    // test raises it to 0.6 to get the opposite words.
    a.GammaSpaceMean = 0.43;
    a.Channels.push_back(Channel("grey"));
    return a;
}

// A 512 pattern enlarged 1.5 times: the source's rings end at 0.5 / 1.5 cycles
// per output pixel, and the response stays above half up to there. Beyond it
// the curves hold what a measurement may still find, which the report must not show.
TRingAnalysis Enlargement() {
    TRingAnalysis a = Reduction();
    a.Width = a.Height = 768;
    a.SourceWidth = a.SourceHeight = 512;
    a.ScaleX = a.ScaleY = 1.5;
    a.CentreX = a.CentreY = 383.5;
    a.LimitX = a.LimitY = 0.5 / 1.5;
    TChannelAnalysis& c = a.Channels.front();
    const double limit = a.LimitX;
    // Just below the limit, at 0.33, the curve is still 0.703. From 0.34 on it is 0.05, a value
    // that would show up in the table or spoil "stays above half" if the report read past the
    // limit.
    c.Horizontal = c.Vertical = Points(0.49, [&](double f) { return f < limit ? 1 - 0.9 * f : 0.05; });
    // The diagonal limit is 1.414 / 3 = 0.471, so the point at 0.47 still follows the line and the
    // one at 0.48 is a leftover.
    c.Diagonal = Points(0.69, [&](double f) { return f < std::sqrt(2.0) * limit ? 1 - 0.9 * f : 0.05; });
    // No frequency but the flag set: the response did not fall to half within the limit. An empty
    // TMtf50 has neither and means unknown.
    c.Mtf50Horizontal = c.Mtf50Vertical = TMtf50{std::nullopt, true};
    c.Alias = 0.01;
    c.AliasTiles = 300;
    c.Verdict = "linear";
    c.WorkingGamma = 1.0;
    return a;
}

// A strong reduction from a small source: too few rings below 0.3 to measure above it.
TRingAnalysis Withheld() {
    TRingAnalysis a = Reduction();
    TChannelAnalysis& c = a.Channels.front();
    // The curves still run to 0.46, so the report itself has to leave out what lies above 0.3.
    c.WithheldAbove = 0.3;
    c.WithheldReason = "too few of the source's rings lie below 0.5 cycles per pixel; a source of 2048 x 2048 would measure them";
    c.Mtf50Horizontal = c.Mtf50Vertical = TMtf50{};
    return a;
}

// What the measurement gives where a strong reduction of a small source
// leaves too few rings: every figure of the response withheld.
TRingAnalysis AllWithheld() {
    TRingAnalysis a = Reduction();
    a.Width = a.Height = 64;
    a.SourceWidth = a.SourceHeight = 256;
    a.ScaleX = a.ScaleY = 0.25;
    TChannelAnalysis& c = a.Channels.front();
    // Zero is a real value here and differs from an unset one: it withholds the whole response,
    // and the report must say "all figures" rather than "above 0".
    c.WithheldAbove = 0.0;
    c.WithheldReason = "figures withheld: at scale 0.25 a 256 x 256 source leaves too few rings inside the new grid's limit; "
                       "a source of 1024 x 1024 or larger measures this scale";
    c.Horizontal.clear();
    c.Vertical.clear();
    c.Diagonal.clear();
    c.Mtf50Horizontal = c.Mtf50Vertical = TMtf50{};
    // A NaN with no tiles means not measured. An alias of 0 with no tiles is another case, where
    // nothing finer than the output grid exists, and has its own words in the summary test.
    c.Alias = std::nan("");
    c.AliasTiles = 0;
    return a;
}

// The three renderings of one analysis, with the JSON parsed as well so that the checks can look
// up its members.
struct TReport {
    std::string Text, Json, Svg;
    QJsonObject Object;
};

// Uses EXPECT throughout, since gtest's ASSERT macros return without a value and do not compile in
// a function that returns one. If the JSON does not parse, the raw text is printed and Object
// stays empty.
TReport Report(const TRingAnalysis& a, const TReportSource& source = {"half.png", "PNG", false}) {
    TReport r{ReportText(a, source), ReportJson(a, source), ReportSvg(a, source), {}};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(r.Json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << r.Json;
    EXPECT_TRUE(document.isObject());
    r.Object = document.object();
    return r;
}

// The six figures of a table row ("-" where there is none), by the row's name.
std::vector<std::string> Row(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        // Table rows are told apart by their indent of four spaces or more; a line elsewhere in
        // the report that starts with the same word is passed over.
        if (first != name || line.rfind("    ", 0) != 0) continue;
        std::vector<std::string> figures;
        for (std::string w; words >> w;) figures.push_back(w);
        return figures;
    }
    // No such row gives an empty list, which then fails the comparison with the six expected
    // figures.
    return {};
}

// The text with each wrapped value joined up again: a line break and the
// indent under it read as one space.
std::string Flat(const std::string& text) { return std::regex_replace(text, std::regex("\n +"), " "); }

// The page's words, each text element's in order, separated by spaces.
std::string PageWords(const std::string& svg) {
    std::string out;
    // Matches elements that hold plain words and no nested tags. The regex needs a name of its own
    // because the iterators keep a pointer to it.
    const std::regex text(R"(<text[^>]*>([^<]*)</text>)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it)
        out += (*it)[1].str() + " ";
    return out;
}

// A zero written with a minus sign: "-0", "-0.000", not "-0.001" or "-0.5".
bool HasNegativeZero(const std::string& s) { return std::regex_search(s, std::regex(R"(-0(\.0*)?([^0-9.]|$))")); }

// One row of the table of cases. The lists are phrases to look for, not whole lines, and CheckJson
// may be empty.
struct TWordsCase {
    const char* Name;
    std::function<TRingAnalysis()> Make;
    std::vector<std::string> InText;       // in the text report, each
    std::vector<std::string> NotInText;    // in neither the text nor the page
    std::vector<std::string> InSummary;
    std::function<void(const QJsonObject&)> CheckJson;
    std::vector<std::string> InSvg;
};

// gtest finds this by argument-dependent lookup and prints the case's name on failure, where it
// would otherwise dump the struct's bytes.
void PrintTo(const TWordsCase& c, std::ostream* os) { *os << c.Name; }

class ReportWords : public ::testing::TestWithParam<TWordsCase> {};

// Makes the analysis, renders it in all three forms and checks the case's own phrases, then the
// rules that hold for every case.
TEST_P(ReportWords, SayWhatTheFiguresMean) {
    const TWordsCase& c = GetParam();
    const TRingAnalysis a = c.Make();
    const TReport r = Report(a);
    // Worked out separately and compared with both places that quote it. In the text it stands
    // between two spaces and a line break, hence three characters more than its own length.
    const std::string summary = ReportSummary(a);
    // The plain line is the one after the title, and the JSON's summary.
    EXPECT_EQ(r.Text.substr(r.Text.find('\n') + 1, summary.size() + 3), "  " + summary + "\n");
    EXPECT_EQ(r.Object["summary"].toString().toStdString(), summary);
    // A phrase may match the text as printed or with its wrapped lines joined, so a case can give
    // a sentence without knowing where it breaks, or spell out the break when the layout matters.
    for (const std::string& s : c.InText)
        EXPECT_TRUE(r.Text.find(s) != std::string::npos || Flat(r.Text).find(s) != std::string::npos) << "'" << s << "' in\n" << r.Text;
    for (const std::string& s : c.InSummary) EXPECT_NE(summary.find(s), std::string::npos) << "'" << s << "' in " << summary;
    // Joining the elements with spaces lets a phrase match even where the page splits it over two
    // lines of text.
    const std::string words = PageWords(r.Svg);
    for (const std::string& s : c.InSvg) EXPECT_NE(words.find(s), std::string::npos) << "'" << s << "' in the page: " << words;
    for (const std::string& s : c.NotInText) {
        EXPECT_EQ(r.Text.find(s), std::string::npos) << "'" << s << "' in\n" << r.Text;
        EXPECT_EQ(words.find(s), std::string::npos) << "'" << s << "' in the page: " << words;
    }
    // Words for people never print a missing figure as null, nor a zero with a sign.
    EXPECT_EQ(r.Text.find("null"), std::string::npos) << r.Text;
    EXPECT_EQ(r.Svg.find("null"), std::string::npos);
    // Guards against a label repeated in front of a value that already begins with it.
    EXPECT_EQ(r.Text.find("gamma: gamma"), std::string::npos) << r.Text;
    EXPECT_FALSE(HasNegativeZero(r.Text)) << r.Text;
    EXPECT_FALSE(HasNegativeZero(r.Json)) << r.Json;
    EXPECT_FALSE(HasNegativeZero(r.Svg));
    // Every line but the title and the plain summary fits a narrow window.
    std::istringstream lines(r.Text);
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i) {
        if (i >= 2) {
            EXPECT_LE(line.size(), 96u) << line;
        }
    }
    // Cases that give nullptr have nothing to check in the JSON; calling an empty std::function
    // would throw.
    if (c.CheckJson) c.CheckJson(r.Object);
}

// Works on its own copy, so a case can change a fixture in place and return it in one expression.
TRingAnalysis With(TRingAnalysis a, const std::function<void(TRingAnalysis&)>& change) {
    change(a);
    return a;
}

// The fields follow TWordsCase: name, analysis, phrases in the text, phrases in neither text nor
// page, phrases in the summary, JSON checks, phrases on the page. The analyses are functions, so
// they are built when the test runs. In the first case 91 % is Soft(0.2) = 1 - 2.35 x 0.04 =
// 0.906, rounded.
const TWordsCase WordsCases[] = {
    {"ReductionWithAlias", Reduction,
     {"working space  gamma-encoded values (working gamma 2.24): fine detail darkens",
      "pattern gamma  2.2 (given)", "1024 x 1024 pixels before scaling (estimated from the ring spacing)",
      "MTF50          horizontal 0.461, vertical 0.461 cycles per pixel", "alias          0.104, some false rings",
      "the output grid's limit of 0.5 cycles per pixel", "0 none, 1 as strong as the rings themselves"},
     {"overshoot", "levels ", "pattern place", "withheld", "source's limit"},
     {"keeps 91 % at 0.2, half at 0.46; some false rings (alias 0.104); averages gamma-encoded values: fine detail darkens"},
     [](const QJsonObject& o) {
         EXPECT_DOUBLE_EQ(o["alias"].toDouble(), 0.104);
         EXPECT_EQ(o["alias_tiles"].toInt(), 2520);
         EXPECT_NEAR(o["mtf50"]["horizontal"].toDouble(), 0.4613, 1e-9);
         // The default of true makes a missing member fail as well; with the usual default of
         // false it would pass unnoticed.
         EXPECT_FALSE(o["mtf50"]["horizontal_stays_above"].toBool(true));
         // Qt reads a missing member as undefined, which is not null, so this also proves that the
         // member was written.
         EXPECT_TRUE(o["withheld"].isNull());
         EXPECT_DOUBLE_EQ(o["limit"]["x"].toDouble(), 0.5);
         EXPECT_EQ(o["source"]["from"].toString(), "rings");
         EXPECT_TRUE(o["source"]["estimated"].toBool());
         EXPECT_EQ(o["gamma"]["verdict"].toString(), "gamma");
         EXPECT_EQ(o["gamma"]["pattern_text"].toString(), "2.2");
         EXPECT_EQ(o["gamma"]["pattern_from"].toString(), "option");
         EXPECT_TRUE(o["gamma"]["fits"].isNull());
         EXPECT_FALSE(o["levels"]["changed"].toBool(true));
         EXPECT_FALSE(o["pattern"]["framed"].toBool(true));
         EXPECT_TRUE(o["notes"].isArray());
         EXPECT_EQ(o["notes"].toArray().size(), 0);
         // One entry for each of the 46 points from 0.01 to 0.46.
         EXPECT_EQ(o["response"]["horizontal"].toArray().size(), 46);
     },
     {"limit 0.5", "(output grid)", "white dashes: the output grid's limit of 0.5"}},
    {"EnlargementUpToTheSourcesLimit", Enlargement,
     {"stays above half up to the limit, horizontally and vertically", "the source's limit of 0.33 cycles per pixel",
      "working space  linear light (working gamma 1.00): levels kept", "(enlarged)",
      // False rings are those beyond the output grid's limit, whatever the source's.
      "alias          0.010, no false rings: the RMS of A over 300 tiles beyond the output grid's limit of 0.5",
      "- : no figure. At or above the source's limit of 0.33 cycles per pixel the source holds no rings"},
     {"phase decides", "half at"},
     {"keeps 82 % at 0.2, above half up to the limit", "no false rings (alias 0.010)", "averages in linear light: levels kept"},
     [](const QJsonObject& o) {
         // Null together with stays_above true says that the response never fell to half below the
         // limit. The withheld case further down has null with false, which is unknown.
         EXPECT_TRUE(o["mtf50"]["horizontal"].isNull());
         EXPECT_TRUE(o["mtf50"]["vertical"].isNull());
         EXPECT_TRUE(o["mtf50"]["horizontal_stays_above"].toBool());
         EXPECT_TRUE(o["mtf50"]["vertical_stays_above"].toBool());
         // The tolerance leaves room for a limit written with few decimals.
         EXPECT_NEAR(o["limit"]["y"].toDouble(), 1 / 3.0, 1e-4);
         // The curves as measured, for scripts: the report leaves out, the JSON keeps.
         EXPECT_EQ(o["response"]["horizontal"].toArray().size(), 49);
     },
     {"limit 0.33", "(the source's)", "white dashes: the source's limit of 0.33"}},
    {"WithheldFigures", Withheld,
     {"withheld       above 0.3 cycles per pixel: too few of the source's rings lie below 0.5",
      "a source of 2048 x 2048 would measure them", "unknown (figures withheld above 0.3), horizontally and vertically",
      "above 0.3 the figures are withheld"},
     {"stays above"},
     {"unknown where it halves", "figures above 0.3 withheld"},
     [](const QJsonObject& o) {
         EXPECT_TRUE(o["mtf50"]["horizontal"].isNull());
         EXPECT_FALSE(o["mtf50"]["horizontal_stays_above"].toBool(true));
         EXPECT_DOUBLE_EQ(o["withheld"]["above"].toDouble(), 0.3);
         EXPECT_TRUE(o["withheld"]["reason"].toString().contains("2048 x 2048"));
     },
     {"withheld: too few rings"}},
    {"AllFiguresWithheld", AllWithheld,
     {"withheld       all figures: at scale 0.25 a 256 x 256 source leaves too few rings",
      "a source of 1024 x 1024 or larger measures this scale", "MTF50          unknown (figures withheld), horizontally and vertically",
      "alias          not measured (figures withheld)", "- : no figure. All the figures are withheld."},
     {"figures withheld: at scale", "above 0 "},
     {"response withheld: too few rings to measure it; averages gamma-encoded values"},
     [](const QJsonObject& o) {
         // JSON has no NaN, so an alias that was not measured has to appear as null.
         EXPECT_TRUE(o["alias"].isNull());
         EXPECT_EQ(o["alias_tiles"].toInt(), 0);
         // The default of -1 tells a missing member from the 0.0 that is expected here.
         EXPECT_DOUBLE_EQ(o["withheld"]["above"].toDouble(-1), 0.0);
         EXPECT_TRUE(o["withheld"]["reason"].toString().startsWith("figures withheld: at scale 0.25"));
         EXPECT_EQ(o["response"]["horizontal"].toArray().size(), 0);
     },
     {"withheld: too few rings", "withheld: all figures: at scale 0.25"}},
    {"GapLeavesMtf50Unknown", [] { return With(Reduction(), [](TRingAnalysis& a) { a.Channels[0].Mtf50Vertical = {}; }); },
     {"horizontal 0.461 cycles per pixel; vertical unknown (a gap where it may cross)"},
     {},
     {"half at 0.46 horizontally, unknown where it halves vertically"},
     [](const QJsonObject& o) { EXPECT_TRUE(o["mtf50"]["vertical"].isNull()); },
     {}},
    {"Overshoot",
     [] {
         return With(Reduction(), [](TRingAnalysis& a) {
             // The peak is at the point 0.31: 1 + 0.4 x 0.31 = 1.124, printed as 1.12. The switch
             // at 0.315 lies between two points, so rounding cannot move the peak to a neighbour.
             a.Channels[0].Horizontal = Points(0.46, [](double f) { return f < 0.315 ? 1 + 0.4 * f * f / 0.31 : Soft(f); });
         });
     },
     {"overshoot      up to 1.12 at 0.31 cycles per pixel: A above 1, the scaler sharpens", "above 1 sharpened"},
     {},
     {"sharpened: overshoot up to 1.12 at 0.31"},
     nullptr,
     {"overshoot: up to 1.12"}},
    {"NoiseAboveOneIsNoOvershoot",
     [] { return With(Reduction(), [](TRingAnalysis& a) { a.Channels[0].Horizontal[3].A = 1.015; }); },
     {},
     {"overshoot", "sharpened:"},
     {},
     nullptr,
     {}},
    {"LevelsUndone",
     [] {
         return With(Reduction(), [](TRingAnalysis& a) {
             // Black, white and the flag that the levels were changed; the report shows the line
             // only with the flag set, as the first case's ban on "levels " checks.
             a.Levels = {16, 235, true};
         });
     },
     {"levels         black 16, white 235 (undone before measuring)"},
     {},
     {},
     [](const QJsonObject& o) {
         EXPECT_DOUBLE_EQ(o["levels"]["black"].toDouble(), 16);
         EXPECT_DOUBLE_EQ(o["levels"]["white"].toDouble(), 235);
         EXPECT_TRUE(o["levels"]["changed"].toBool());
     },
     {"levels: black 16, white 235"}},
    {"FramedAndCropped",
     [] {
         return With(Reduction(), [](TRingAnalysis& a) {
             // The pattern keeps its 512 x 512 size but is moved: 64 columns of margin on the left
             // and 20 rows at the bottom, with 64 columns cut off on the right and 20 rows at the
             // top. So it is framed and cropped at once.
             a.PatternLeft = 64;
             a.PatternRight = 576;
             a.PatternTop = -20;
             a.PatternBottom = 492;
             a.Framed = a.Cropped = true;
             a.Convention = "unknown";
         });
     },
     {"pattern place  x 64.0 to 576.0, y -20.0 to 492.0 in the image: inside a frame (letterbox or canvas); cropped",
      "centre         (255.500, 255.500): pixel-grid convention unknown (the pattern is cropped)"},
     {},
     {},
     [](const QJsonObject& o) {
         EXPECT_DOUBLE_EQ(o["pattern"]["left"].toDouble(), 64);
         EXPECT_DOUBLE_EQ(o["pattern"]["top"].toDouble(), -20);
         EXPECT_TRUE(o["pattern"]["framed"].toBool());
         EXPECT_TRUE(o["pattern"]["cropped"].toBool());
     },
     {}},
    {"GammaFromTheDescription", [] { return With(Reduction(), [](TRingAnalysis& a) { a.GammaFrom = "metadata"; }); },
     {"pattern gamma  2.2 (from the file's description)"}, {}, {},
     [](const QJsonObject& o) { EXPECT_EQ(o["gamma"]["pattern_from"].toString(), "metadata"); }, {}},
    {"GammaFromTheName", [] { return With(Reduction(), [](TRingAnalysis& a) { a.GammaFrom = "name"; }); },
     {"pattern gamma  2.2 (from the file name)"}, {}, {}, nullptr, {"pattern gamma 2.2 (from the file name)"}},
    {"GammaDetected",
     [] {
         return With(Reduction(), [](TRingAnalysis& a) {
             a.GammaFrom = "detected";
             // Changed together with Gamma, so that the name and the number still agree.
             a.GammaText = "1.5";
             a.Gamma = GammaOfText("1.5");
         });
     },
     {"pattern gamma  1.5 (detected from the image)"}, {"fits"}, {},
     [](const QJsonObject& o) {
         EXPECT_EQ(o["gamma"]["pattern_from"].toString(), "detected");
         EXPECT_EQ(o["gamma"]["pattern_text"].toString(), "1.5");
     },
     {}},
    {"GammaContradicted",
     [] {
         return With(Reduction(), [](TRingAnalysis& a) {
             // The pattern gamma stays at the given 2.2 and the report names both. The verdict
             // goes, because it would rest on a gamma the image contradicts.
             a.GammaFits = "1.5";
             a.VerdictWithheld = "the image fits gamma 1.5, not the given 2.2";
             a.Channels[0].Verdict = "withheld";
             // Without the value the report must not print "working gamma" at all, which the list
             // of banned phrases checks.
             a.Channels[0].WorkingGamma.reset();
         });
     },
     {"pattern gamma  2.2 (given)\n                 the image fits gamma 1.5 instead; the figures are measured with 2.2",
      "working space  withheld: the image fits gamma 1.5, not the given 2.2"},
     {"working gamma"},
     {"working space withheld: the image fits gamma 1.5, not the given 2.2"},
     [](const QJsonObject& o) {
         // The JSON keeps the two apart: which gamma the image fits, and why the verdict is
         // missing.
         EXPECT_EQ(o["gamma"]["fits"].toString(), "1.5");
         EXPECT_EQ(o["gamma"]["verdict"].toString(), "withheld");
         EXPECT_EQ(o["gamma"]["verdict_withheld"].toString(), "the image fits gamma 1.5, not the given 2.2");
         EXPECT_TRUE(o["gamma"]["working_gamma"].isNull());
     },
     {"the image fits gamma 1.5 instead", "working space: withheld: the image fits gamma 1.5"}},
    {"UndeterminedVerdict",
     [] {
         return With(Reduction(), [](TRingAnalysis& a) {
             a.Channels[0].Verdict = "undetermined";
             a.Channels[0].WorkingGamma.reset();
         });
     },
     {"working space  undetermined: the scaler blends too little to tell"},
     {"working gamma"},
     {"blends too little to tell how it averages"},
     [](const QJsonObject& o) { EXPECT_TRUE(o["gamma"]["working_gamma"].isNull()); },
     {}},
    {"NegativeZeros",
     [] {
         return With(Reduction(), [](TRingAnalysis& a) {
             // Two sorts of signed zero: a true -0.0, and small negatives such as -0.0002, which
             // become one when rounded to three decimals. A numeric comparison cannot tell -0.0
             // from 0.0, so the search of the raw text, JSON and page is what finds the sign.
             a.OffsetX = -0.0;
             a.OffsetY = -0.0002;
             a.CentreX = -1e-9;
             a.PatternTop = -0.01;
             a.Levels = {-0.01, 255, true};
             TChannelAnalysis& c = a.Channels[0];
             c.Alias = -0.0;
             c.Diagonal.back().A = -0.00001;
             // Adds a point past the end of the curve, so a true negative zero goes through the
             // printing of curve values too.
             c.Diagonal.push_back({0.7, -0.0});
         });
     },
     {"offset +0.000, +0.000 pixels", "black 0, white 255"},
     {},
     {"no false rings (alias 0.000)"},
     [](const QJsonObject& o) { EXPECT_EQ(o["offset"]["x"].toDouble(), 0.0); },
     {"offset +0.000, +0.000"}},
    {"Notes",
     [] {
         return With(Reduction(), [](TRingAnalysis& a) {
             // The second note is too long for one line, to check that it wraps under its label
             // and that the next note gets a label of its own.
             a.Notes = {"The image's corners are a flat grey: the figures there are missing.",
                        "A second note that is long enough to need more than one line of the report, so that it wraps "
                        "under its own label and never runs past the window's edge."};
         });
     },
     {"  note           The image's corners are a flat grey: the figures there are missing.\n  note           A second",
      "A second note that is long enough to need more than one line of the report, so that it wraps under its own label "
      "and never runs past the window's edge."},
     {},
     {},
     [](const QJsonObject& o) {
         // ASSERT leaves the lambda at once, so the element below is not read from a list of the
         // wrong length.
         ASSERT_EQ(o["notes"].toArray().size(), 2);
         EXPECT_EQ(o["notes"][0].toString(), "The image's corners are a flat grey: the figures there are missing.");
     },
     {"note: The image's corners are a flat grey"}},
};

// gtest accepts only letters, digits and underscores in these names and wants them unique, which
// the Name of a new case must respect.
INSTANTIATE_TEST_SUITE_P(Cases, ReportWords, ::testing::ValuesIn(WordsCases),
                         [](const ::testing::TestParamInfo<TWordsCase>& c) { return std::string(c.param.Name); });

// The words follow the figure as printed, not the raw value: 0.0199 prints as 0.020 and is "few",
// 0.1998 prints as 0.200 and is "strong". Words and number can thus not disagree at a band's edge.
TEST(ReportSummary, NamesTheAliasBandWithItsFigure) {
    const struct {
        double Alias;
        int Tiles;
        const char* Words;
    } cases[] = {
        {0.0, 100, "no false rings (alias 0.000)"},   {0.019, 100, "no false rings (alias 0.019)"},
        {0.0199, 100, "few false rings (alias 0.020)"}, {0.03, 100, "few false rings (alias 0.030)"},
        {0.104, 100, "some false rings (alias 0.104)"}, {0.199, 100, "some false rings (alias 0.199)"},
        {0.1998, 100, "strong false rings (alias 0.200)"}, {0.2, 100, "strong false rings (alias 0.200)"},
        {0.35, 100, "strong false rings (alias 0.350)"}, {0.0, 0, "no false rings possible (nothing finer than the output grid);"},
    };
    for (const auto& c : cases) {
        TRingAnalysis a = Reduction();
        a.Channels[0].Alias = c.Alias;
        a.Channels[0].AliasTiles = c.Tiles;
        EXPECT_NE(ReportSummary(a).find(c.Words), std::string::npos) << c.Alias << ": " << ReportSummary(a);
    }
}

TEST(ReportSummary, SaysWhichWayGammaAveragingMovesTheLevel) {
    TRingAnalysis a = Reduction();
    // Above the linear mean of 0.5, so averaging encoded values raises the level.
    a.GammaSpaceMean = 0.6;  // a pattern whose gamma is below 1
    EXPECT_NE(ReportSummary(a).find("averages gamma-encoded values: fine detail brightens"), std::string::npos);
}

TEST(ReportSummary, GivesBothAxesWhenTheyDiffer) {
    TRingAnalysis a = Reduction();
    // At 0.2 this gives 1 - 3 x 0.04 = 0.88, against 0.906 horizontally, and it falls to half at
    // the square root of 1/6, 0.408. The summary then has to name the axes.
    a.Channels[0].Vertical = Points(0.46, [](double f) { return 1 - 3 * f * f; });
    a.Channels[0].Mtf50Vertical.F = 0.408;
    EXPECT_NE(ReportSummary(a).find("keeps 91 % horizontally, 88 % vertically at 0.2, half at 0.46 horizontally, 0.41 vertically"),
              std::string::npos)
        << ReportSummary(a);
}

TEST(ReportTable, ShowsNoFigureBeyondTheLimitsOrAboveTheWithheld) {
    const struct {
        const char* Name;
        TRingAnalysis Analysis;
        const char* Row;
        std::vector<std::string> Figures;
    } cases[] = {
        // The curve ends short of 0.5: the phase band near the output grid's limit.
        {"reduction", Reduction(), "horizontal", {"0.977", "0.906", "0.853", "0.788", "0.624", "-"}},
        {"reduction", Reduction(), "diagonal", {"0.977", "0.906", "0.853", "0.788", "0.624", "0.412"}},
        // The curve goes on past the source's limit of 0.33; the table stops there.
        {"enlargement", Enlargement(), "horizontal", {"0.910", "0.820", "0.775", "0.730", "-", "-"}},
        // Along the diagonal the source's rings reach sqrt 2 x 0.33 = 0.47.
        {"enlargement", Enlargement(), "diagonal", {"0.910", "0.820", "0.775", "0.730", "0.640", "-"}},
        {"withheld", Withheld(), "vertical", {"0.977", "0.906", "0.853", "0.788", "-", "-"}},
        {"all withheld", AllWithheld(), "diagonal", {"-", "-", "-", "-", "-", "-"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Row(ReportText(c.Analysis, {"x.png", "PNG", false}), c.Row), c.Figures) << c.Name << " " << c.Row;
}

TEST(ReportJson, KeepsEveryChannelAndEscapesTheName) {
    TRingAnalysis a = Reduction();
    // With several channels the first is the mean, whose figures stand at the top level of the
    // JSON; the "channels" object holds the other three.
    a.Channels[0].Name = "mean";
    for (const char* name : {"red", "green", "blue"}) a.Channels.push_back(Channel(name));
    // Index 2 is green and 3 is blue, after the mean and red. They are given different states to
    // show that one channel's figures do not leak into another.
    a.Channels[2].Mtf50Horizontal = TMtf50{std::nullopt, true};
    a.Channels[3].WithheldAbove = 0.25;
    a.Channels[3].WithheldReason = "too few rings";
    // A quote, a backslash and a tab must be escaped in JSON. The name is compared after parsing,
    // so whichever valid escape is used will do.
    const std::string name = "odd \"name\"\\ with\ta tab.png";
    const TReport r = Report(a, {name, "PNG", true});
    EXPECT_EQ(r.Object["file"].toString().toStdString(), name);
    EXPECT_TRUE(r.Object["lossy"].toBool());
    const QJsonObject channels = r.Object["channels"].toObject();
    ASSERT_EQ(channels.size(), 3);
    EXPECT_NEAR(channels["red"]["mtf50"]["horizontal"].toDouble(), 0.4613, 1e-9);
    EXPECT_TRUE(channels["green"]["mtf50"]["horizontal_stays_above"].toBool());
    EXPECT_TRUE(channels["green"]["mtf50"]["horizontal"].isNull());
    EXPECT_DOUBLE_EQ(channels["blue"]["withheld"]["above"].toDouble(), 0.25);
    EXPECT_TRUE(channels["red"]["withheld"].isNull());
    EXPECT_NE(r.Text.find("  green          MTF50 horizontal stays above half up to the limit; vertical 0.461"), std::string::npos)
        << r.Text;
}

TEST(ReportSvg, IsWellFormedWithThePlainLineFirst) {
    for (const TRingAnalysis& a : {Reduction(), Enlargement(), Withheld()}) {
        // The angle brackets and the ampersand would break the XML if written as they are; the
        // reader below gives them back unescaped.
        const std::string page = ReportSvg(a, {"a <b> & c.png", "PNG", false});
        QXmlStreamReader xml(QByteArray::fromStdString(page));
        std::vector<std::string> texts;
        // The loop also ends on malformed input, so hasError is asked afterwards to tell the two
        // endings apart.
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("text"))
                texts.push_back(xml.readElementText().toStdString());
        ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        // An ASSERT, because the first two texts are indexed next.
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Ringtide analysis: a <b> & c.png");
        // The summary, wrapped over the first lines after the title.
        EXPECT_EQ(ReportSummary(a).rfind(texts[1], 0), 0u) << texts[1];
    }
}

// The response plot spans 0 to 0.75 cycles per pixel over 400 pixels from x = 70.
double PlotX(double f) { return 70 + f / 0.75 * 400; }

// PlotX puts a limit of 0.5 at x = 336.7 and one of 1/3 at 247.8. In the last case the two axes
// have different limits, and the page must use the smaller.
TEST(ReportSvg, DrawsTheIdealAndTheBandAtTheLimitTheSourceHolds) {
    const struct {
        const char* Name;
        TRingAnalysis Analysis;
        double Limit;
    } cases[] = {
        {"reduction", Reduction(), 0.5},
        {"enlargement", Enlargement(), 1 / 3.0},
        {"enlarged down only", With(Enlargement(), [](TRingAnalysis& a) { a.LimitX = 0.5; }), 1 / 3.0},
    };
    // The ideal line has three points: level up to the limit, then straight down. The groups catch
    // the x of the second and third, which must be the same text.
    const std::regex ideal(R"re(stroke="#999" stroke-dasharray="6 4" points="[0-9.]+,[0-9.]+ ([0-9.]+),[0-9.]+ ([0-9.]+),)re");
    // The grey band is centred on the limit, so its left edge plus half its width is compared with
    // it.
    const std::regex band(R"re(<rect x="([0-9.]+)" y="[0-9.]+" width="([0-9.]+)" height="260.0" fill="#000" fill-opacity="0.06"/>)re");
    for (const auto& c : cases) {
        const std::string page = ReportSvg(c.Analysis, {"x.png", "PNG", false});
        // The match holds iterators into the searched string, so the page must be a named variable
        // that outlives it.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(page, m, ideal)) << c.Name;
        // Coordinates have one decimal, so rounding moves them by up to 0.05. The band's centre
        // adds half of a rounded width, up to 0.075 together, hence its wider 0.1.
        EXPECT_NEAR(std::stod(m[1]), PlotX(c.Limit), 0.06) << c.Name;
        EXPECT_EQ(m[1], m[2]) << c.Name;
        ASSERT_TRUE(std::regex_search(page, m, band)) << c.Name;
        EXPECT_NEAR(std::stod(m[1]) + std::stod(m[2]) / 2, PlotX(c.Limit), 0.1) << c.Name;
    }
}

TEST(ReportSvg, HatchesTheWithheldFiguresWithinThePlot) {
    const std::string page = ReportSvg(Withheld(), {"x.png", "PNG", false});
    const std::regex stroke(R"re(<line x1="([0-9.]+)" y1="([0-9.]+)" x2="([0-9.]+)" y2="([0-9.]+)" stroke="#c8c8c8")re");
    // The plot's frame gives its top edge, which the test does not assume; left edge, width and
    // height are fixed by the pattern.
    const std::regex frame(R"re(<rect x="70.0" y="([0-9.]+)" width="400.0" height="260.0")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, frame));
    const double top = std::stod(m[1]);
    // At 9 pixels apart, 500 pixels hold about 55 strokes; the check asks for more than 40.
    int strokes = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), stroke); it != std::sregex_iterator(); ++it, ++strokes)
        for (std::size_t i : {1u, 3u}) {
            // Groups 1 and 2 are the stroke's start and 3 and 4 its end, so i and i + 1 give one
            // end's x and y.
            const double x = std::stod((*it)[i]), y = std::stod((*it)[i + 1]);
            // PlotX(0.3) is 230, where the withheld part begins; the plot ends at 70 + 400 = 470.
            EXPECT_GE(x, PlotX(0.3) - 0.06);
            EXPECT_LE(x, 470.06);
            EXPECT_GE(y, top - 0.06);
            EXPECT_LE(y, top + 260.06);
        }
    // Strokes 9 pixels apart across a region 240 + 260 pixels along its diagonal's span.
    EXPECT_GT(strokes, 40);
    // Relies on this grey being used for the hatching alone: with nothing withheld it must not
    // occur on the page.
    EXPECT_EQ(ReportSvg(Reduction(), {"x.png", "PNG", false}).find("#c8c8c8"), std::string::npos);
    // All withheld: the hatching starts at the plot's left edge.
    const std::string all = ReportSvg(AllWithheld(), {"x.png", "PNG", false});
    ASSERT_TRUE(std::regex_search(all, m, stroke));
    EXPECT_NEAR(std::stod(m[1]), 70, 0.06);
}

// Mean levels far outside the pattern's range still get a grid of a few lines, not one every 0.1 over thousands.
TEST(ReportSvg, KeepsTheGridReadableWhateverTheMeanLevels) {
    const TRingAnalysis a = With(Reduction(), [](TRingAnalysis& r) {
        r.Channels.front().MeanLevel = Points(1.2, [](double f) { return f < 0.5 ? 0.5 : 5000.0; });
    });
    const std::string page = ReportSvg(a, {"x.png", "PNG", false});
    std::size_t lines = 0;
    // Counts grid lines by their colour, starting each search one character after the last hit.
    for (std::size_t at = page.find("stroke=\"#e4e4e4\""); at != std::string::npos; at = page.find("stroke=\"#e4e4e4\"", at + 1)) ++lines;
    // The lower bound makes sure that the grid was not simply dropped; the upper one is 104, since
    // 25 steps have 26 lines.
    EXPECT_GT(lines, 10u);
    EXPECT_LE(lines, 4 * 26u);  // two frames of two axes, at most 25 steps each
}

}  // namespace
}  // namespace ringtide
