// SVG pages on Windows, drawn with GDI+. The pages are the program's own
// report pages, made of a few elements (svg, g, rect, line, polyline and
// text, with fills, strokes, dashes, opacity, bold text, text anchors and a
// translate-and-rotate transform); those are read here and drawn as an SVG
// renderer draws them, coordinates at pixel corners, antialiased unless a
// group asks for crisp edges. Anything else in a page is not drawn.
#include "platform/SvgImage.h"

#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/win32/WideStrings.h"

#include <objidl.h>
// GDI+'s headers expect min and max from the Windows headers.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace ringtide {

namespace {

using TAttributes = std::map<std::string, std::string>;

// GDI+ for as long as one page is drawn or encoded.
class TGdiplusScope {
public:
    TGdiplusScope() {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&FToken, &input, nullptr) != Gdiplus::Ok)
            throw EInvalidGraphic("The report page cannot be drawn: GDI+ does not start");
    }
    // The GDI+ objects must be gone by now, so a function declares its scope before its images;
    // locals are destroyed in reverse order.
    ~TGdiplusScope() { Gdiplus::GdiplusShutdown(FToken); }
    TGdiplusScope(const TGdiplusScope&) = delete;
    TGdiplusScope& operator=(const TGdiplusScope&) = delete;

private:
    ULONG_PTR FToken = 0;
};

std::string Unescape(const std::string& text) {
    // The text is replaced in one pass and the result is not looked at again, so "&amp;lt;" gives
    // "&lt;" and not "<". An ampersand that starts none of these is copied as it stands.
    static const std::pair<const char*, char> Entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&')
            for (const auto& [entity, c] : Entities)
                if (text.compare(i, std::strlen(entity), entity) == 0) {
                    out += c;
                    i += std::strlen(entity);
                    replaced = true;
                    break;
                }
        if (!replaced) out += text[i++];
    }
    return out;
}

double Number(const TAttributes& a, const char* name, double fallback = 0) {
    const auto it = a.find(name);
    // strtod reads the leading number and leaves the rest, so "12px" gives 12. The fallback is for
    // a missing attribute only; a value that is no number gives 0.
    return it == a.end() ? fallback : std::strtod(it->second.c_str(), nullptr);
}

std::string Text(const TAttributes& a, const char* name, const std::string& fallback = {}) {
    const auto it = a.find(name);
    return it == a.end() ? fallback : it->second;
}

// "#rgb" or "#rrggbb" with an opacity; "none" (or nothing) gives no colour.
bool ParseColour(const std::string& text, double opacity, Gdiplus::Color& colour) {
    if (text.size() != 4 && text.size() != 7) return false;
    // "none" has four characters too and is turned away here.
    if (text[0] != '#') return false;
    unsigned value = static_cast<unsigned>(std::strtoul(text.c_str() + 1, nullptr, 16));
    // Each digit of the short form is doubled: "#f80" is read as 0xF80, and 0xF * 0x110000 + 8 *
    // 0x1100 + 0 * 0x11 makes 0xFF8800.
    if (text.size() == 4)
        value = ((value >> 8) & 0xF) * 0x110000 + ((value >> 4) & 0xF) * 0x1100 + (value & 0xF) * 0x11;
    // An opacity of 0.5 gives 127.5, rounded to 128; clamping keeps values outside 0 to 1 from
    // wrapping round in a byte.
    const auto alpha = static_cast<BYTE>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
    colour = Gdiplus::Color(alpha, static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value));
    return true;
}

// Reads pairs until no number follows, so "10,20 30,40 50" gives two points and the lone 50 is
// dropped. Stroke reads dash patterns with it too, where "none" gives an empty list.
std::vector<Gdiplus::PointF> Points(const std::string& text) {
    std::vector<Gdiplus::PointF> points;
    const char* p = text.c_str();
    for (;;) {
        char* end = nullptr;
        const double x = std::strtod(p, &end);
        if (end == p) break;
        p = end;
        while (*p == ',' || *p == ' ') ++p;
        const double y = std::strtod(p, &end);
        if (end == p) break;
        p = end;
        points.emplace_back(static_cast<float>(x), static_cast<float>(y));
    }
    return points;
}

// Splits "translate(a,b) rotate(r)" into its operations, applied in turn.
void ApplyTransform(Gdiplus::Graphics& g, const std::string& text) {
    // Each operation is put in front of those already in the matrix, so the last one listed meets
    // the coordinates first, as in SVG: "translate(100,50) rotate(90)" turns the text about the
    // origin and then moves it by 100 and 50.
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == ',') ++p;
        const char* open = std::strchr(p, '(');
        if (*p == '\0' || open == nullptr) return;
        const std::string name(p, static_cast<std::size_t>(open - p));
        char* end = nullptr;
        const double a = std::strtod(open + 1, &end);
        const char* q = end;
        while (*q == ' ' || *q == ',') ++q;
        // In "rotate(90)" no second number follows, and strtod gives 0.
        const double b = std::strtod(q, &end);
        if (name == "translate")
            g.TranslateTransform(static_cast<float>(a), static_cast<float>(b));
        else if (name == "rotate")
            g.RotateTransform(static_cast<float>(a));
        const char* close = std::strchr(open, ')');
        if (close == nullptr) return;
        p = close + 1;
    }
}

// Draws elements with the attributes in force around them. FScopes is the stack of those, the
// page's own at the bottom and the innermost open group's at the top; it is not empty once the
// constructor has run. The graphics object is borrowed and has to outlive the painter.
class TPagePainter {
public:
    TPagePainter(Gdiplus::Graphics& graphics, const TAttributes& root) : FGraphics(graphics) {
        // Comes first, since the font and smoothing lookups below search FScopes.
        FScopes.push_back(root);
        // The page's first family this system has; a generic sans-serif
        // one stands for "sans-serif" and for none found.
        std::string families = Inherited({}, "font-family");
        for (std::size_t from = 0; from <= families.size() && FFamily == nullptr;) {
            std::size_t to = families.find(',', from);
            if (to == std::string::npos) to = families.size();
            std::string name = families.substr(from, to - from);
            // Trims spaces and quotes. In a blank name neither search finds anything: the first
            // erase empties it, and npos + 1 wraps to 0, so the second erases nothing more.
            name.erase(0, name.find_first_not_of(" '\""));
            name.erase(name.find_last_not_of(" '\"") + 1);
            for (const std::string& candidate : name == "sans-serif" ? std::vector<std::string>{"Segoe UI", "Arial", "Tahoma"}
                                                                     : std::vector<std::string>{name}) {
                auto family = std::make_unique<Gdiplus::FontFamily>(Utf16(candidate).c_str());
                if (family->IsAvailable()) {
                    FFamily = std::move(family);
                    break;
                }
            }
            from = to + 1;
        }
        // The generic family belongs to GDI+, while FFamily deletes what it holds, so it gets a
        // copy. From here on FFamily is not null, which DrawText relies on.
        if (FFamily == nullptr) FFamily.reset(Gdiplus::FontFamily::GenericSansSerif()->Clone());
        Smooth();
    }

    void Element(const std::string& name, const TAttributes& a, const std::string& text) {
        if (name == "rect") Rect(a);
        else if (name == "line") Line(a);
        else if (name == "polyline") Polyline(a);
        else if (name == "text") DrawText(a, Unescape(text));
    }

    // Smoothing is worked out afresh on entering and on leaving a group, because shape-rendering
    // is inherited and the graphics object keeps the mode last set.
    void BeginGroup(const TAttributes& a) {
        FScopes.push_back(a);
        Smooth();
    }

    void EndGroup() {
        // The page's own attributes stay at the bottom even if a page closes more groups than it
        // opened.
        if (FScopes.size() > 1) FScopes.pop_back();
        Smooth();
    }

private:
    // An attribute of the element, else of its groups and the page, else the fallback.
    std::string Inherited(const TAttributes& a, const char* name, const std::string& fallback = {}) const {
        // The element's own value wins, then the innermost group's, then outwards to the page's.
        // Coordinates such as x and width are read with Number instead and so are not inherited.
        if (const auto it = a.find(name); it != a.end()) return it->second;
        for (auto scope = FScopes.rbegin(); scope != FScopes.rend(); ++scope)
            if (const auto it = scope->find(name); it != scope->end()) return it->second;
        return fallback;
    }

    void Smooth() {
        const bool crisp = Inherited({}, "shape-rendering") == "crispEdges";
        FGraphics.SetSmoothingMode(crisp ? Gdiplus::SmoothingModeNone : Gdiplus::SmoothingModeAntiAlias);
    }

    // A null brush means that nothing is to be filled, and callers skip the drawing. They pass
    // "#000" as the fallback, SVG's initial fill, so a shape that names no fill comes out black.
    std::unique_ptr<Gdiplus::Brush> Fill(const TAttributes& a, const char* fallback) const {
        Gdiplus::Color colour;
        if (!ParseColour(Inherited(a, "fill", fallback), std::strtod(Inherited(a, "fill-opacity", "1").c_str(), nullptr), colour))
            return nullptr;
        return std::make_unique<Gdiplus::SolidBrush>(colour);
    }

    std::unique_ptr<Gdiplus::Pen> Stroke(const TAttributes& a) const {
        Gdiplus::Color colour;
        if (!ParseColour(Inherited(a, "stroke", "none"), std::strtod(Inherited(a, "stroke-opacity", "1").c_str(), nullptr), colour))
            return nullptr;
        const float width = static_cast<float>(std::strtod(Inherited(a, "stroke-width", "1").c_str(), nullptr));
        auto pen = std::make_unique<Gdiplus::Pen>(colour, width);
        // GDI+ measures dashes in pen widths.
        std::vector<float> dashes;
        // With a width of 2, "6,3" becomes 3 and 1.5. Without pairs the line stays solid.
        for (const Gdiplus::PointF& pair : Points(Inherited(a, "stroke-dasharray", "none"))) {
            dashes.push_back(pair.X / width);
            dashes.push_back(pair.Y / width);
        }
        if (!dashes.empty()) pen->SetDashPattern(dashes.data(), static_cast<INT>(dashes.size()));
        return pen;
    }

    void Rect(const TAttributes& a) {
        const Gdiplus::RectF box(static_cast<float>(Number(a, "x")), static_cast<float>(Number(a, "y")),
                                 static_cast<float>(Number(a, "width")), static_cast<float>(Number(a, "height")));
        if (const auto brush = Fill(a, "#000")) FGraphics.FillRectangle(brush.get(), box);
        if (const auto pen = Stroke(a)) FGraphics.DrawRectangle(pen.get(), box);
    }

    void Line(const TAttributes& a) {
        if (const auto pen = Stroke(a))
            FGraphics.DrawLine(pen.get(), static_cast<float>(Number(a, "x1")), static_cast<float>(Number(a, "y1")),
                               static_cast<float>(Number(a, "x2")), static_cast<float>(Number(a, "y2")));
    }

    void Polyline(const TAttributes& a) {
        const std::vector<Gdiplus::PointF> points = Points(Text(a, "points"));
        if (points.size() < 2) return;
        // Filling joins the last point to the first, while DrawLines leaves the line open. A
        // polyline meant as a bare line needs a fill of "none", its own or inherited.
        if (const auto brush = Fill(a, "#000")) FGraphics.FillPolygon(brush.get(), points.data(), static_cast<INT>(points.size()));
        if (const auto pen = Stroke(a)) FGraphics.DrawLines(pen.get(), points.data(), static_cast<INT>(points.size()));
    }

    void DrawText(const TAttributes& a, const std::string& text) {
        const auto brush = Fill(a, "#000");
        if (brush == nullptr || text.empty()) return;
        const INT style = Inherited(a, "font-weight") == "bold" ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
        const auto size = static_cast<float>(std::strtod(Inherited(a, "font-size", "16").c_str(), nullptr));
        const Gdiplus::Font font(FFamily.get(), size, style, Gdiplus::UnitPixel);
        const std::wstring wide = Utf16(text);
        // The typographic format leaves out the margins GDI+ otherwise adds around a string, which
        // would shift anchored text. Trailing spaces are measured, so that they count in centring
        // and right alignment.
        Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
        format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        Gdiplus::RectF box;
        FGraphics.MeasureString(wide.c_str(), static_cast<INT>(wide.size()), &font, Gdiplus::PointF(0, 0), &format, &box);
        // x and y name the anchor on the baseline.
        const std::string anchor = Inherited(a, "text-anchor", "start");
        float x = static_cast<float>(Number(a, "x"));
        // With x = 100 and a width of 40, "middle" starts the text at 80 and "end" at 60.
        if (anchor == "middle") x -= box.Width / 2;
        else if (anchor == "end") x -= box.Width;
        // DrawString takes the top of the text, not its baseline. A size of 10 with an ascent of
        // 1800 in an em of 2000 puts the top 9 above the baseline, so y = 50 draws from 41.
        const float ascent = size * static_cast<float>(FFamily->GetCellAscent(style)) / static_cast<float>(FFamily->GetEmHeight(style));
        const float y = static_cast<float>(Number(a, "y")) - ascent;
        // The element's transform holds for this string alone; without the restore it would carry
        // over to the elements after it.
        const Gdiplus::GraphicsState state = FGraphics.Save();
        ApplyTransform(FGraphics, Text(a, "transform"));
        FGraphics.DrawString(wide.c_str(), static_cast<INT>(wide.size()), &font, Gdiplus::PointF(x, y), &format, brush.get());
        FGraphics.Restore(state);
    }

    Gdiplus::Graphics& FGraphics;
    std::vector<TAttributes> FScopes;
    std::unique_ptr<Gdiplus::FontFamily> FFamily;
};

[[noreturn]] void Unreadable() { throw EInvalidGraphic("The report page cannot be drawn"); }

// Reads the page element by element and draws it onto a white bitmap of its
// size times scale.
std::unique_ptr<Gdiplus::Bitmap> Draw(const std::string& svg, double scale = 1.0) {
    // Destroyed in reverse order, also when an exception leaves the function, so each goes before
    // what it draws on.
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    std::unique_ptr<Gdiplus::Graphics> graphics;
    std::unique_ptr<TPagePainter> painter;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at)) {
        if (svg.compare(at, 2, "<?") == 0 || svg.compare(at, 2, "<!") == 0) {
            // A tag that is not closed gives npos here, and the next search from npos ends the
            // loop.
            at = svg.find('>', at);
            continue;
        }
        if (svg.compare(at, 2, "</") == 0) {
            if (svg.compare(at, 4, "</g>") == 0 && painter != nullptr) painter->EndGroup();
            at = svg.find('>', at);
            continue;
        }
        std::size_t p = at + 1;
        const std::size_t nameEnd = svg.find_first_of(" \t\r\n/>", p);
        if (nameEnd == std::string::npos) Unreadable();
        const std::string name = svg.substr(p, nameEnd - p);
        TAttributes attributes;
        p = nameEnd;
        for (;;) {
            p = svg.find_first_not_of(" \t\r\n", p);
            if (p == std::string::npos) Unreadable();
            if (svg[p] == '/' || svg[p] == '>') break;
            const std::size_t equals = svg.find('=', p);
            // An attribute has to be written name="value", with the double quote right after the
            // equals sign; single quotes or a missing value make the page unreadable.
            if (equals == std::string::npos || equals + 1 >= svg.size() || svg[equals + 1] != '"') Unreadable();
            const std::size_t close = svg.find('"', equals + 2);
            if (close == std::string::npos) Unreadable();
            attributes[svg.substr(p, equals - p)] = Unescape(svg.substr(equals + 2, close - equals - 2));
            p = close + 1;
        }
        const bool empty = svg[p] == '/';
        at = svg.find('>', p);
        if (at == std::string::npos) Unreadable();
        ++at;
        std::string text;
        if (name == "text" && !empty) {
            // The content is taken raw up to the end tag, so tags inside it are drawn as text. The
            // position then passes the 7 characters of "</text>".
            const std::size_t end = svg.find("</text>", at);
            if (end == std::string::npos) Unreadable();
            text = svg.substr(at, end - at);
            at = end + 7;
        }
        if (name == "svg") {
            const double width = Number(attributes, "width") * scale, height = Number(attributes, "height") * scale;
            // Written as a negated range so that NaN fails as well; a missing width counts as 0
            // and fails too, as does a second svg element. A page 800 wide at a scale of 2 gives
            // 1600 pixels.
            if (bitmap != nullptr || !(width >= 1 && width <= 16384 && height >= 1 && height <= 16384)) Unreadable();
            bitmap = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(width), static_cast<INT>(height), PixelFormat24bppRGB);
            graphics = std::make_unique<Gdiplus::Graphics>(bitmap.get());
            if (bitmap->GetLastStatus() != Gdiplus::Ok || graphics->GetLastStatus() != Gdiplus::Ok)
                throw EOutOfResources("Not enough memory to draw the report page");
            graphics->Clear(Gdiplus::Color(255, 255, 255));
            // Coordinates at pixel corners, as in SVG.
            graphics->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
            graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
            graphics->ScaleTransform(static_cast<float>(scale), static_cast<float>(scale));
            painter = std::make_unique<TPagePainter>(*graphics, attributes);
        } else if (painter == nullptr) {
            Unreadable();
        } else if (name == "g") {
            // "<g/>" has no end tag that would take its attributes off the stack again.
            if (!empty) painter->BeginGroup(attributes);
        } else {
            painter->Element(name, attributes, text);
        }
    }
    if (bitmap == nullptr) Unreadable();
    // The painter goes before the graphics object it uses, and both before the caller gets the
    // bitmap, so nothing is still attached to it.
    painter.reset();
    graphics.reset();
    return bitmap;
}

CLSID PngEncoder() {
    UINT count = 0, bytes = 0;
    Gdiplus::GetImageEncodersSize(&count, &bytes);
    // The size covers the records and the strings they point to, which is more than count times
    // the record size. Those pointers lead into this buffer, so it has to live as long as the
    // records are read.
    std::vector<std::uint8_t> buffer(bytes);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (bytes == 0 || Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok)
        throw EInvalidGraphic("The report page cannot be encoded as PNG");
    for (UINT i = 0; i < count; ++i)
        if (std::wcscmp(encoders[i].MimeType, L"image/png") == 0) return encoders[i].Clsid;
    throw EInvalidGraphic("The report page cannot be encoded as PNG");
}

}  // namespace

bool CanDrawSvg() { return true; }

std::unique_ptr<TBitmap> RenderSvg(const std::string& svg, double scale) {
    TGdiplusScope gdiplus;
    const std::unique_ptr<Gdiplus::Bitmap> image = Draw(svg, scale);
    const auto width = static_cast<INT>(image->GetWidth()), height = static_cast<INT>(image->GetHeight());
    Gdiplus::BitmapData data{};
    Gdiplus::Rect all(0, 0, width, height);
    if (image->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat24bppRGB, &data) != Gdiplus::Ok)
        throw EInvalidGraphic("The report page cannot be drawn");
    // The copy goes row by row because a GDI+ row may end in padding: 5 pixels are 15 bytes, but a
    // row aligned to four bytes takes 16. Only the width * 3 bytes of pixels are taken.
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    bitmap->SetSize(width, height);
    // Both keep rows top first, each pixel blue, green, red.
    for (INT y = 0; y < height; ++y)
        std::memcpy(bitmap->ScanLine(y), static_cast<const std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride,
                    static_cast<std::size_t>(width) * 3);
    image->UnlockBits(&data);
    return bitmap;
}

void WriteSvgAsPng(const std::string& svg, TStream& stream) {
    TGdiplusScope gdiplus;
    const std::unique_ptr<Gdiplus::Bitmap> image = Draw(svg);
    const CLSID encoder = PngEncoder();
    IStream* memory = nullptr;
    // TRUE ties the memory block to the stream, so the last Release frees it.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memory))) throw EOutOfResources("Not enough memory to encode the report page");
    std::vector<std::uint8_t> bytes;
    STATSTG stat{};
    const bool saved = image->Save(memory, &encoder, nullptr) == Gdiplus::Ok && SUCCEEDED(memory->Stat(&stat, STATFLAG_NONAME));
    if (saved) {
        bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
        LARGE_INTEGER start{};
        ULONG read = 0;
        // Saving has moved the position, so reading starts with a seek back. A short read counts
        // as a failure, and empty bytes are the one sign of failure checked after the stream is
        // released.
        if (FAILED(memory->Seek(start, STREAM_SEEK_SET, nullptr)) ||
            FAILED(memory->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) || read != bytes.size())
            bytes.clear();
    }
    memory->Release();
    if (bytes.empty()) throw EInvalidGraphic("The report page cannot be encoded as PNG");
    // Reached only with the whole image encoded, so a failed encoding writes nothing to the
    // caller's stream.
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void SaveSvgAsPngFile(const std::string& svg, const std::string& fileName) {
    TSaveFileStream out(fileName, {.SyncToDisk = false});
    WriteSvgAsPng(svg, out);
    // Reached only when the page was drawn and written; an exception from either passes it by.
    out.Commit();
}

}  // namespace ringtide
