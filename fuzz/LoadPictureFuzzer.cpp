// libFuzzer target: any bytes loaded as a ".bmp" picture must load or be refused cleanly.
#include "imaging/BMPExtImage.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ringtide;
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    TPicture picture;
    try {
        picture.LoadFromStream(stream, "fuzz.bmp");
    } catch (const Exception&) {
        return 0;  // refused with a message: fine
    }
    // What was read must write and read back to the same pixels; checked
    // for images up to 4 MiB, where it costs the fuzzer little.
    auto* bitmap = dynamic_cast<TBitmap*>(picture.Graphic());
    if (bitmap == nullptr) std::abort();
    if (bitmap->BytesPerLine() * bitmap->Height() > (std::int64_t{1} << 22)) return 0;
    TMemoryStream saved;
    bitmap->SaveToStream(saved);
    saved.SetPosition(0);
    TExtBitmap again;
    again.LoadFromStream(saved);
    if (again.Width() != bitmap->Width() || again.Height() != bitmap->Height()) std::abort();
    const auto rowBytes = static_cast<std::size_t>(bitmap->Width()) * static_cast<std::size_t>(bitmap->BitsPerPixel() / 8);
    for (int r = 0; r < bitmap->Height(); ++r)
        if (std::memcmp(again.ScanLine(r), bitmap->ScanLine(r), rowBytes) != 0) std::abort();
    return 0;
}
