// libFuzzer target: any bytes given to the image reader (PNG, BMP, PGM/PPM, JPEG) decode to a consistent image or are refused with a message.
#include "imaging/ImageReader.h"
#include "imaging/ImageTexts.h"
#include "platform/SysUtils.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ringtide;
    const std::vector<std::uint8_t> bytes(data, data + size);
    TSampleImage image;
    try {
        image = DecodeImage(bytes);
    } catch (const Exception&) {
        return 0;  // refused with a message: fine
    }
    // What was read is an image the analysis can take as it is.
    if (image.Width < 1 || image.Height < 1 || image.Width > 65535 || image.Height > 65535) std::abort();
    if (static_cast<std::int64_t>(image.Width) * image.Height > (std::int64_t{1} << 27)) std::abort();
    if (image.Channels != 1 && image.Channels != 3) std::abort();
    if (image.MaxValue < 1 || image.MaxValue > 65535) std::abort();
    const auto count = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * static_cast<std::size_t>(image.Channels);
    if (image.Samples.size() != count) std::abort();
    for (const std::uint16_t v : image.Samples)
        if (v > image.MaxValue) std::abort();
    if (image.Texts.size() > MaxImageTexts) std::abort();
    for (const auto& text : image.Texts)
        if (text.size() > MaxImageTextBytes) std::abort();
    return 0;
}
