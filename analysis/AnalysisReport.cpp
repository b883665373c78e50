// Text, JSON and SVG forms of an analysis, written without any window library.
#include "analysis/AnalysisReport.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cctype>
#include <cstring>
#include <string_view>
#include <cstdio>
#include <sstream>

namespace ringtide {

namespace {

std::string Number(double v, const char* format = "%.6g") {
    if (!std::isfinite(v)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string Optional(const std::optional<double>& v, const char* format = "%.6g") { return v ? Number(*v, format) : "null"; }
std::string Optional(const TMtf50& v, const char* format = "%.6g") { return Optional(v.F, format); }

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonCurve(const std::vector<TCurvePoint>& curve) {
    std::string out = "[";
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (i > 0) out += ", ";
        out += "[" + Number(curve[i].F, "%.4f") + ", " + Number(curve[i].A, "%.4f") + "]";
    }
    return out + "]";
}

std::string JsonChannel(const TChannelAnalysis& c, const std::string& indent) {
    std::string out;
    out += indent + "\"response\": {\"horizontal\": " + JsonCurve(c.Horizontal) + ",\n";
    out += indent + "  \"vertical\": " + JsonCurve(c.Vertical) + ",\n";
    out += indent + "  \"diagonal\": " + JsonCurve(c.Diagonal) + "},\n";
    out += indent + "\"mtf50\": {\"horizontal\": " + Optional(c.Mtf50Horizontal, "%.4f") +
           ", \"vertical\": " + Optional(c.Mtf50Vertical, "%.4f") + "},\n";
    out += indent + "\"alias\": " + Number(c.Alias, "%.4f") + ",\n";
    out += indent + "\"alias_tiles\": " + std::to_string(c.AliasTiles) + ",\n";
    out += indent + "\"mean_level\": " + JsonCurve(c.MeanLevel) + ",\n";
    out += indent + "\"verdict\": " + JsonString(c.Verdict) + ",\n";
    out += indent + "\"working_gamma\": " + Optional(c.WorkingGamma, "%.3f");
    return out;
}

std::string GammaLine(const TChannelAnalysis& c) {
    if (c.Verdict == "undetermined") return "undetermined (the scaler blends too little to tell)";
    const std::string space = c.Verdict == "linear" ? "averages in linear light" : "averages gamma-encoded values";
    return c.Verdict + ": the scaler " + space + " (working gamma " + Optional(c.WorkingGamma, "%.2f") + ")";
}

}  // namespace

std::optional<std::string> GammaFromFileName(const std::string& fileName) {
#ifdef _WIN32
    const auto slash = fileName.find_last_of("/\\:");
#else
    const auto slash = fileName.find_last_of('/');
#endif
    std::string_view name(fileName);
    if (slash != std::string::npos) name.remove_prefix(slash + 1);
    // ringtide-<digits>x<digits>-gamma-<g>.<letters and digits>
    auto take = [&](std::string_view text) {
        if (name.substr(0, text.size()) != text) return false;
        name.remove_prefix(text.size());
        return true;
    };
    auto digits = [&] {
        std::size_t n = 0;
        while (n < name.size() && std::isdigit(static_cast<unsigned char>(name[n])) != 0) ++n;
        name.remove_prefix(n);
        return n > 0;
    };
    if (!take("ringtide-") || !digits() || !take("x") || !digits() || !take("-gamma-")) return std::nullopt;
    for (const char* gamma : {"0.67", "1.0", "1.5", "2.2", "none"}) {
        std::string_view rest = name;
        if (rest.substr(0, std::strlen(gamma)) != gamma) continue;
        rest.remove_prefix(std::strlen(gamma));
        if (rest.size() < 2 || rest[0] != '.') continue;
        rest.remove_prefix(1);
        if (std::all_of(rest.begin(), rest.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            return std::string(gamma);
    }
    return std::nullopt;
}

std::string ReportText(const TRingAnalysis& a, const TReportSource& source) {
    std::ostringstream out;
    const TChannelAnalysis& c = a.Channels.front();
    out << "Ringtide analysis of " << source.FileName << " (" << source.Format
        << (source.Lossy ? ", lossy: its compression distorts the figures" : "") << ")\n";
    out << "  image        " << a.Width << " x " << a.Height << " pixels, pattern gamma " << source.GammaText
        << (source.GammaFromName ? " (from the file name)" : "") << "\n";
    out << "  source       " << a.SourceWidth << " x " << a.SourceHeight
        << (a.SourceEstimated ? " (estimated from the ring spacing)" : " (given)") << "\n";
    out << "  scale        x " << Number(a.ScaleX, "%.5f") << ", y " << Number(a.ScaleY, "%.5f") << "\n";
    out << "  centre       (" << Number(a.CentreX, "%.3f") << ", " << Number(a.CentreY, "%.3f") << "): " << a.Convention
        << " (offset " << Number(a.OffsetX, "%+.3f") << ", " << Number(a.OffsetY, "%+.3f") << " pixels)\n";
    out << "  gamma        " << GammaLine(c) << "\n";
    out << "  response     cycles/pixel";
    for (double f : TableFrequencies) out << "  " << Number(f, "%5.2f");
    out << "\n";
    const std::pair<const char*, const std::vector<TCurvePoint>*> rows[] = {
        {"horizontal", &c.Horizontal}, {"vertical", &c.Vertical}, {"diagonal", &c.Diagonal}};
    for (const auto& [name, curve] : rows) {
        char label[32];
        std::snprintf(label, sizeof label, "    %-22s", name);
        out << label;
        for (double f : TableFrequencies) {
            const auto v = ResponseAt(*curve, f, c.MaxStep);
            out << "  " << (v ? Number(*v, "%5.3f") : std::string("    -"));
        }
        out << "\n";
    }
    out << "  MTF50        horizontal " << Optional(c.Mtf50Horizontal, "%.3f") << ", vertical "
        << Optional(c.Mtf50Vertical, "%.3f") << " cycles per pixel\n";
    out << "  alias        " << Number(c.Alias, "%.3f") << " (RMS of A over " << c.AliasTiles
        << " tiles beyond 0.5 cycles per pixel)\n";
    for (std::size_t i = 1; i < a.Channels.size(); ++i) {
        const TChannelAnalysis& k = a.Channels[i];
        out << "  " << k.Name << ": MTF50 " << Optional(k.Mtf50Horizontal, "%.3f") << " / "
            << Optional(k.Mtf50Vertical, "%.3f") << ", alias " << Number(k.Alias, "%.3f") << ", gamma " << GammaLine(k)
            << "\n";
    }
    out << "  (- : no figure there; within 0.03 of 0.5 cycles per pixel the rings' phase decides)\n";
    return out.str();
}

std::string ReportJson(const TRingAnalysis& a, const TReportSource& source) {
    const TChannelAnalysis& c = a.Channels.front();
    std::string out = "{\n";
    out += "  \"file\": " + JsonString(source.FileName) + ",\n";
    out += "  \"format\": " + JsonString(source.Format) + ", \"lossy\": " + (source.Lossy ? "true" : "false") + ",\n";
    out += "  \"width\": " + std::to_string(a.Width) + ", \"height\": " + std::to_string(a.Height) + ",\n";
    out += "  \"source\": {\"width\": " + std::to_string(a.SourceWidth) + ", \"height\": " + std::to_string(a.SourceHeight) +
           ", \"estimated\": " + (a.SourceEstimated ? "true" : "false") + "},\n";
    out += "  \"scale\": {\"x\": " + Number(a.ScaleX, "%.6f") + ", \"y\": " + Number(a.ScaleY, "%.6f") + "},\n";
    out += "  \"centre\": {\"x\": " + Number(a.CentreX, "%.4f") + ", \"y\": " + Number(a.CentreY, "%.4f") + "},\n";
    out += "  \"offset\": {\"x\": " + Number(a.OffsetX, "%.4f") + ", \"y\": " + Number(a.OffsetY, "%.4f") + "},\n";
    out += "  \"convention\": " + JsonString(a.Convention) + ",\n";
    out += "  \"response\": {\"horizontal\": " + JsonCurve(c.Horizontal) + ",\n";
    out += "    \"vertical\": " + JsonCurve(c.Vertical) + ",\n";
    out += "    \"diagonal\": " + JsonCurve(c.Diagonal) + "},\n";
    out += "  \"mtf50\": {\"horizontal\": " + Optional(c.Mtf50Horizontal, "%.4f") +
           ", \"vertical\": " + Optional(c.Mtf50Vertical, "%.4f") + "},\n";
    out += "  \"alias\": " + Number(c.Alias, "%.4f") + ",\n";
    out += "  \"alias_tiles\": " + std::to_string(c.AliasTiles) + ",\n";
    out += "  \"gamma\": {\"pattern\": " + Number(a.Gamma, "%.4g") + ", \"verdict\": " + JsonString(c.Verdict) +
           ", \"working_gamma\": " + Optional(c.WorkingGamma, "%.3f") + ",\n";
    out += "    \"linear_mean\": " + Number(a.LinearMean, "%.4f") + ", \"gamma_space_mean\": " +
           Number(a.GammaSpaceMean, "%.4f") + "},\n";
    out += "  \"mean_level\": " + JsonCurve(c.MeanLevel);
    if (a.Channels.size() > 1) {
        out += ",\n  \"channels\": {";
        for (std::size_t i = 1; i < a.Channels.size(); ++i) {
            out += (i > 1 ? ",\n    " : "\n    ") + JsonString(a.Channels[i].Name) + ": {\n";
            out += JsonChannel(a.Channels[i], "      ") + "}";
        }
        out += "}";
    }
    out += "\n}\n";
    return out;
}

}  // namespace ringtide

namespace ringtide {

namespace {

// A plot's frame: data ranges onto a rectangle of the page.
struct TFrame {
    double X, Y, W, H;
    double F0, F1, A0, A1;
    double Px(double f) const { return X + (f - F0) / (F1 - F0) * W; }
    double Py(double a) const { return Y + H - (std::clamp(a, A0, A1) - A0) / (A1 - A0) * H; }
};

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string Text(double x, double y, const std::string& text, const char* extra = "") {
    return "<text x=\"" + Number(x, "%.1f") + "\" y=\"" + Number(y, "%.1f") + "\"" + extra + ">" + Escape(text) + "</text>\n";
}

std::string Axes(const TFrame& f, double fStep, double aStep, const std::string& xLabel, const std::string& yLabel) {
    std::string out = "<rect x=\"" + Number(f.X) + "\" y=\"" + Number(f.Y) + "\" width=\"" + Number(f.W) + "\" height=\"" +
                      Number(f.H) + "\" fill=\"#ffffff\" stroke=\"#888\"/>\n";
    for (double v = f.F0; v <= f.F1 + 1e-9; v += fStep) {
        out += "<line x1=\"" + Number(f.Px(v), "%.1f") + "\" y1=\"" + Number(f.Y) + "\" x2=\"" + Number(f.Px(v), "%.1f") +
               "\" y2=\"" + Number(f.Y + f.H) + "\" stroke=\"#e4e4e4\"/>\n";
        out += Text(f.Px(v), f.Y + f.H + 14, Number(v, "%.2g"), " text-anchor=\"middle\"");
    }
    for (double v = f.A0; v <= f.A1 + 1e-9; v += aStep) {
        out += "<line x1=\"" + Number(f.X) + "\" y1=\"" + Number(f.Py(v), "%.1f") + "\" x2=\"" + Number(f.X + f.W) + "\" y2=\"" +
               Number(f.Py(v), "%.1f") + "\" stroke=\"#e4e4e4\"/>\n";
        out += Text(f.X - 6, f.Py(v) + 4, Number(v, "%.3g"), " text-anchor=\"end\"");
    }
    out += Text(f.X + f.W / 2, f.Y + f.H + 30, xLabel, " text-anchor=\"middle\"");
    out += "<text transform=\"translate(" + Number(f.X - 40) + "," + Number(f.Y + f.H / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + Escape(yLabel) + "</text>\n";
    return out;
}

// A curve as polylines, broken where it has a gap.
std::string Curve(const TFrame& f, const std::vector<TCurvePoint>& curve, const char* colour, double breakAt = 0.035,
                  const char* dashes = nullptr) {
    std::string out;
    std::string points;
    auto flush = [&] {
        if (!points.empty())
            out += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\"" +
                   (dashes ? std::string(" stroke-dasharray=\"") + dashes + "\"" : std::string()) + " points=\"" + points + "\"/>\n";
        points.clear();
    };
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (curve[i].F < f.F0 || curve[i].F > f.F1) continue;
        if (i > 0 && curve[i].F - curve[i - 1].F > breakAt) flush();
        points += Number(f.Px(curve[i].F), "%.1f") + "," + Number(f.Py(curve[i].A), "%.1f") + " ";
    }
    flush();
    return out;
}

// A perceptually ordered colour for A in 0..1.2 (dark blue through green to yellow).
std::string MapColour(double a) {
    static const double stops[][3] = {{0.07, 0.04, 0.30}, {0.23, 0.32, 0.55}, {0.13, 0.57, 0.55},
                                      {0.37, 0.79, 0.38}, {0.99, 0.91, 0.14}, {1.00, 0.55, 0.35}};
    const double t = std::clamp(a / 1.2, 0.0, 1.0) * 5;
    const int i = std::min(static_cast<int>(t), 4);
    const double u = t - i;
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(255 * (stops[i][0] + u * (stops[i + 1][0] - stops[i][0]))),
                  static_cast<int>(255 * (stops[i][1] + u * (stops[i + 1][1] - stops[i][1]))),
                  static_cast<int>(255 * (stops[i][2] + u * (stops[i + 1][2] - stops[i][2]))));
    return text;
}

}  // namespace

std::string ReportSvg(const TRingAnalysis& a, const TReportSource& source) {
    const TChannelAnalysis& c = a.Channels.front();
    constexpr int PageW = 1000, PageH = 760;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(PageW) + "\" height=\"" +
                      std::to_string(PageH) + "\" viewBox=\"0 0 " + std::to_string(PageW) + " " + std::to_string(PageH) +
                      "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"12\">\n"
                      "<rect width=\"" + std::to_string(PageW) + "\" height=\"" + std::to_string(PageH) + "\" fill=\"#fafafa\"/>\n";
    out += Text(24, 30, "Ringtide analysis: " + source.FileName, " font-size=\"18\" font-weight=\"bold\"");
    out += Text(24, 50, std::to_string(a.Width) + " x " + std::to_string(a.Height) + " from " + std::to_string(a.SourceWidth) +
                            " x " + std::to_string(a.SourceHeight) + (a.SourceEstimated ? " (estimated)" : "") +
                            ", scale " + Number(a.ScaleX, "%.4f") + " x " + Number(a.ScaleY, "%.4f") + ", " + a.Convention +
                            ", pattern gamma " + source.GammaText);

    // Response curves with the ideal: everything kept up to the new grid's limit, nothing after.
    const TFrame response{70, 80, 400, 260, 0, 0.75, 0, 1.2};
    out += Text(response.X, response.Y - 8, "Response A against frequency", " font-weight=\"bold\"");
    out += Axes(response, 0.1, 0.2, "cycles per output pixel", "A (1 = kept whole)");
    out += "<rect x=\"" + Number(response.Px(0.47), "%.1f") + "\" y=\"" + Number(response.Y) + "\" width=\"" +
           Number(response.Px(0.53) - response.Px(0.47), "%.1f") + "\" height=\"" + Number(response.H) +
           "\" fill=\"#000\" fill-opacity=\"0.06\"/>\n";
    out += "<polyline fill=\"none\" stroke=\"#999\" stroke-dasharray=\"6 4\" points=\"" + Number(response.Px(0), "%.1f") + "," +
           Number(response.Py(1), "%.1f") + " " + Number(response.Px(0.5), "%.1f") + "," + Number(response.Py(1), "%.1f") + " " +
           Number(response.Px(0.5), "%.1f") + "," + Number(response.Py(0), "%.1f") + "\"/>\n";
    out += Text(response.Px(0.5) + 4, response.Y + 14, "grid limit 0.5", " fill=\"#777\"");
    out += Curve(response, c.Horizontal, "#1f77b4", c.MaxStep);
    // Dashed, so that where it lies on the horizontal curve both show.
    out += Curve(response, c.Vertical, "#ff7f0e", c.MaxStep, "6 4");
    out += Curve(response, c.Diagonal, "#2ca02c", c.MaxStep);
    const std::pair<const char*, const char*> legend[] = {{"horizontal", "#1f77b4"}, {"vertical", "#ff7f0e"}, {"diagonal", "#2ca02c"}};
    for (int i = 0; i < 3; ++i) {
        const double y = response.Y + 50 + 16 * i;
        out += "<line x1=\"" + Number(response.Px(0.56)) + "\" y1=\"" + Number(y - 4) + "\" x2=\"" + Number(response.Px(0.6)) +
               "\" y2=\"" + Number(y - 4) + "\" stroke=\"" + legend[i].second + "\" stroke-width=\"2\"" +
               (i == 1 ? " stroke-dasharray=\"6 4\"" : "") + "/>\n";
        out += Text(response.Px(0.61), y, legend[i].first);
    }

    // The map of A over the image, tiles at their places, with the lines where
    // the rings reach the output grid's limit.
    const double mapSide = 300;
    const double cell = std::min(mapSide / std::max(c.TilesX, 1), mapSide / std::max(c.TilesY, 1));
    const double mx = 560, my = 80;
    out += Text(mx, my - 8, "A over the image (tile by tile)", " font-weight=\"bold\"");
    out += "<g shape-rendering=\"crispEdges\">\n";
    for (int ty = 0; ty < c.TilesY; ++ty) {
        int tx = 0;
        while (tx < c.TilesX) {
            const TTileFit& f = c.Tiles[static_cast<std::size_t>(ty) * static_cast<std::size_t>(c.TilesX) + static_cast<std::size_t>(tx)];
            const std::string colour = f.Valid ? MapColour(std::round(f.A * 20) / 20) : "#d0d0d0";
            int run = 1;
            while (tx + run < c.TilesX) {
                const TTileFit& g = c.Tiles[static_cast<std::size_t>(ty) * static_cast<std::size_t>(c.TilesX) + static_cast<std::size_t>(tx + run)];
                if ((g.Valid ? MapColour(std::round(g.A * 20) / 20) : "#d0d0d0") != colour) break;
                ++run;
            }
            out += "<rect x=\"" + Number(mx + tx * cell, "%.2f") + "\" y=\"" + Number(my + ty * cell, "%.2f") + "\" width=\"" +
                   Number(run * cell + 0.5, "%.2f") + "\" height=\"" + Number(cell + 0.5, "%.2f") + "\" fill=\"" + colour + "\"/>\n";
            tx += run;
        }
    }
    out += "</g>\n";
    // Tile centres are 8 pixels apart: the limit's lines at their pixel places.
    if (!c.Tiles.empty()) {
        const TTileFit& first = c.Tiles.front();
        auto toMapX = [&](double x) { return mx + (x - first.X) / 8 * cell + cell / 2; };
        auto toMapY = [&](double y) { return my + (y - first.Y) / 8 * cell + cell / 2; };
        const double alphaX = a.ScaleX > 0 ? std::numbers::pi / 2 / (a.ScaleX * a.ScaleX * (std::max(a.SourceWidth, a.SourceHeight) - 1) / 2.0) : 0;
        const double alphaY = a.ScaleY > 0 ? std::numbers::pi / 2 / (a.ScaleY * a.ScaleY * (std::max(a.SourceWidth, a.SourceHeight) - 1) / 2.0) : 0;
        const double right = mx + c.TilesX * cell, bottom = my + c.TilesY * cell;
        for (int s : {-1, 1}) {
            if (alphaX > 0) {
                const double x = toMapX(a.CentreX + s * 0.5 * std::numbers::pi / alphaX);
                if (x > mx && x < right)
                    out += "<line x1=\"" + Number(x, "%.1f") + "\" y1=\"" + Number(my) + "\" x2=\"" + Number(x, "%.1f") + "\" y2=\"" +
                           Number(bottom, "%.1f") + "\" stroke=\"#fff\" stroke-dasharray=\"4 3\"/>\n";
            }
            if (alphaY > 0) {
                const double y = toMapY(a.CentreY + s * 0.5 * std::numbers::pi / alphaY);
                if (y > my && y < bottom)
                    out += "<line x1=\"" + Number(mx) + "\" y1=\"" + Number(y, "%.1f") + "\" x2=\"" + Number(right, "%.1f") + "\" y2=\"" +
                           Number(y, "%.1f") + "\" stroke=\"#fff\" stroke-dasharray=\"4 3\"/>\n";
            }
        }
        out += "<rect x=\"" + Number(mx) + "\" y=\"" + Number(my) + "\" width=\"" + Number(right - mx, "%.1f") + "\" height=\"" +
               Number(bottom - my, "%.1f") + "\" fill=\"none\" stroke=\"#888\"/>\n";
    }
    for (int i = 0; i <= 6; ++i) {
        const double v = 0.2 * i;
        out += "<rect x=\"" + Number(mx + 320) + "\" y=\"" + Number(my + 260 - i * 40, "%.0f") +
               "\" width=\"16\" height=\"40\" fill=\"" + MapColour(v) + "\"/>\n";
        out += Text(mx + 342, my + 304 - i * 40 - 40 + 4, Number(v, "%.1f"));
    }
    out += Text(mx, my + mapSide + 18, "grey: no figure (gap or folded to zero); dashes: 0.5 cycles per pixel");

    // The mean level: where the scaler blends, averaging in gamma space pulls it down.
    double lo = std::min(a.GammaSpaceMean, a.LinearMean), hi = std::max(a.GammaSpaceMean, a.LinearMean);
    for (const TCurvePoint& p : c.MeanLevel) {
        lo = std::min(lo, p.A);
        hi = std::max(hi, p.A);
    }
    const double pad = std::max(0.02, (hi - lo) * 0.15);
    const double step = (hi - lo + 2 * pad) > 0.3 ? 0.1 : 0.05;
    lo = std::floor((lo - pad) / step) * step;
    hi = std::ceil((hi + pad) / step) * step;
    double fMax = 0.75;
    for (const TCurvePoint& p : c.MeanLevel) fMax = std::max(fMax, p.F);
    fMax = std::min(std::ceil(fMax * 4) / 4, 2.0);
    const TFrame level{70, 430, 400, 240, 0, fMax, lo, hi};
    out += Text(level.X, level.Y - 8, "Mean level (linear light) against |f|", " font-weight=\"bold\"");
    out += Axes(level, fMax > 1 ? 0.25 : 0.1, step, "cycles per output pixel, |(fx, fy)|", "mean level");
    auto reference = [&](double v, const char* colour, const std::string& label) {
        out += "<line x1=\"" + Number(level.X) + "\" y1=\"" + Number(level.Py(v), "%.1f") + "\" x2=\"" + Number(level.X + level.W) +
               "\" y2=\"" + Number(level.Py(v), "%.1f") + "\" stroke=\"" + colour + "\" stroke-dasharray=\"6 4\"/>\n";
        out += Text(level.X + level.W - 4, level.Py(v) - 4, label, (std::string(" text-anchor=\"end\" fill=\"") + colour + "\"").c_str());
    };
    reference(a.LinearMean, "#2a7", "linear light keeps " + Number(a.LinearMean, "%.3f"));
    if (std::abs(a.GammaSpaceMean - a.LinearMean) > 0.005)
        reference(a.GammaSpaceMean, "#c33", "gamma space, fully blended " + Number(a.GammaSpaceMean, "%.3f"));
    out += Curve(level, c.MeanLevel, "#444", 0.05);

    // The summary.
    const double sx = 560, sy = 450;
    out += Text(sx, sy - 28, "Summary", " font-weight=\"bold\"");
    std::vector<std::string> lines = {
        "gamma: " + c.Verdict + (c.WorkingGamma ? " (working gamma " + Number(*c.WorkingGamma, "%.2f") + ")" : ""),
        "MTF50: horizontal " + Optional(c.Mtf50Horizontal, "%.3f") + ", vertical " + Optional(c.Mtf50Vertical, "%.3f"),
        "alias: " + Number(c.Alias, "%.3f") + " (RMS of A beyond 0.5, " + std::to_string(c.AliasTiles) + " tiles)",
        "centre: (" + Number(a.CentreX, "%.2f") + ", " + Number(a.CentreY, "%.2f") + "), offset " + Number(a.OffsetX, "%+.3f") +
            ", " + Number(a.OffsetY, "%+.3f"),
    };
    for (std::size_t i = 0; i < lines.size(); ++i) out += Text(sx, sy + 18.0 * static_cast<double>(i), lines[i]);
    const double ty = sy + 18.0 * static_cast<double>(lines.size()) + 14;
    out += Text(sx, ty, "f", " font-weight=\"bold\"");
    const char* names[] = {"horizontal", "vertical", "diagonal"};
    const std::vector<TCurvePoint>* curves[] = {&c.Horizontal, &c.Vertical, &c.Diagonal};
    for (int r = 0; r < 3; ++r) out += Text(sx, ty + 18 * (r + 1), names[r]);
    int column = 0;
    for (double f : TableFrequencies) {
        const double x = sx + 110 + 48 * column++;
        out += Text(x, ty, Number(f, "%.2f"), " font-weight=\"bold\" text-anchor=\"end\"");
        for (int r = 0; r < 3; ++r) {
            const auto v = ResponseAt(*curves[r], f, c.MaxStep);
            out += Text(x, ty + 18 * (r + 1), v ? Number(*v, "%.3f") : "-", " text-anchor=\"end\"");
        }
    }
    out += Text(sx, ty + 90, "A at f cycles per output pixel, linear light; - : no figure");
    out += "</svg>\n";
    return out;
}

}  // namespace ringtide
