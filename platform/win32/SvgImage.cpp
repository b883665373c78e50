// SVG pages on Windows: the build carries no SVG renderer, so pages are
// offered as SVG files only and the window shows the report's figures.
#include "platform/SvgImage.h"

#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace ringtide {

namespace {

[[noreturn]] void NoRenderer() { throw EInvalidGraphic("this build draws no SVG pages; save the report as .svg"); }

}  // namespace

bool CanDrawSvg() { return false; }

std::unique_ptr<TBitmap> RenderSvg(const std::string&) { NoRenderer(); }

void WriteSvgAsPng(const std::string&, TStream&) { NoRenderer(); }

void SaveSvgAsPngFile(const std::string&, const std::string&) { NoRenderer(); }

}  // namespace ringtide
