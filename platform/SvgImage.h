// SVG pages drawn into bitmaps and PNG files.
#pragma once

#include <memory>
#include <string>

namespace ringtide {

class TBitmap;
class TStream;

// Whether this build can draw SVG pages; where it cannot, the functions
// below raise EInvalidGraphic.
bool CanDrawSvg();

// Draws an SVG page into a new 24-bit bitmap at its own size times scale (a
// display's scale factor, for a page as sharp as its letters); EInvalidGraphic
// when the page cannot be read.
std::unique_ptr<TBitmap> RenderSvg(const std::string& svg, double scale = 1.0);

// Writes the page as an RGB PNG picture.
void WriteSvgAsPng(const std::string& svg, TStream& stream);

// For programs without a window: draws with an off-screen graphics system
// set up for the purpose, and writes the PNG file whole or not at all.
void SaveSvgAsPngFile(const std::string& svg, const std::string& fileName);

}  // namespace ringtide
