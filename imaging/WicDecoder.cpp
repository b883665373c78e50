// The Windows Imaging Component decodes; we only pick the samples out. Its
// native pixel formats are copied sample for sample; the few it would hand
// over packed (palettes, 1 to 4-bit grey) go through its format converter
// to 8-bit BGRA, a lookup that expands them exactly, as a PNG reader must.
#include "imaging/WicDecoder.h"

#include "platform/SysUtils.h"

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ringtide {

namespace {

using Microsoft::WRL::ComPtr;

// COM on this thread for as long as the decoding takes; a thread that has
// it already, in either model, keeps it.
class TComScope {
public:
    TComScope() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~TComScope() {
        if (SUCCEEDED(FResult)) CoUninitialize();
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

private:
    HRESULT FResult;
};

// What the decoder's refusal means; the system has no texts for most of
// its codes.
std::string ResultText(HRESULT result) {
    struct TCode {
        HRESULT Result;
        const char* Text;
    };
    static const TCode Codes[] = {
        {WINCODEC_ERR_UNKNOWNIMAGEFORMAT, "the system's decoder cannot read it"},
        {WINCODEC_ERR_BADHEADER, "its header is damaged"},
        {WINCODEC_ERR_BADIMAGE, "its pixels are damaged"},
        {WINCODEC_ERR_FRAMEMISSING, "it holds no image"},
        {WINCODEC_ERR_STREAMREAD, "it is truncated"},
        {WINCODEC_ERR_STREAMNOTAVAILABLE, "it is truncated"},
        {WINCODEC_ERR_COMPONENTNOTFOUND, "the system has no decoder for it"},
        {E_OUTOFMEMORY, "not enough memory"},
    };
    for (const TCode& code : Codes)
        if (code.Result == result) return code.Text;
    char text[48];
    std::snprintf(text, sizeof text, "the system's decoder failed (0x%08lX)", static_cast<unsigned long>(result));
    return text;
}

// One layout the samples can be copied from: bytes per sample, samples per
// pixel, and where red, green and blue sit (grey: all three at 0).
struct TLayout {
    const GUID* Format;
    int SampleBytes;
    int Stride;
    int Red, Green, Blue;
};

const TLayout Layouts[] = {
    {&GUID_WICPixelFormat8bppGray, 1, 1, 0, 0, 0},     {&GUID_WICPixelFormat16bppGray, 2, 1, 0, 0, 0},
    {&GUID_WICPixelFormat24bppBGR, 1, 3, 2, 1, 0},     {&GUID_WICPixelFormat24bppRGB, 1, 3, 0, 1, 2},
    {&GUID_WICPixelFormat32bppBGR, 1, 4, 2, 1, 0},     {&GUID_WICPixelFormat32bppBGRA, 1, 4, 2, 1, 0},
    {&GUID_WICPixelFormat32bppRGBA, 1, 4, 0, 1, 2},    {&GUID_WICPixelFormat48bppRGB, 2, 3, 0, 1, 2},
    {&GUID_WICPixelFormat48bppBGR, 2, 3, 2, 1, 0},     {&GUID_WICPixelFormat64bppRGBA, 2, 4, 0, 1, 2},
    {&GUID_WICPixelFormat64bppBGRA, 2, 4, 2, 1, 0},    {&GUID_WICPixelFormat64bppRGB, 2, 4, 0, 1, 2},
};

const TLayout* FindLayout(const GUID& format) {
    for (const TLayout& layout : Layouts)
        if (IsEqualGUID(*layout.Format, format)) return &layout;
    return nullptr;
}

// A PNG's colour type from its header: grey (0) and grey with alpha (4)
// are measured as one channel, as libpng-based readers give them.
bool PngIsGrey(const std::uint8_t* data, std::size_t size) {
    if (size < 26 || std::memcmp(data + 12, "IHDR", 4) != 0) throw EInvalidGraphic("the PNG file is damaged: its header is missing");
    return data[25] == 0 || data[25] == 4;
}

}  // namespace

TSampleImage DecodeWithWic(const std::uint8_t* data, std::size_t size, bool jpeg) {
    const char* format = jpeg ? "JPEG" : "PNG";
    const bool pngGrey = !jpeg && PngIsGrey(data, size);
    if (size > MAXDWORD) throw EInvalidGraphic(std::string("the ") + format + " file is too large");
    const auto fail = [format](HRESULT result) {
        throw EInvalidGraphic(std::string("the ") + format + " file is damaged: " + ResultText(result));
    };
    TComScope com;
    ComPtr<IWICImagingFactory> factory;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    if (FAILED(result))
        throw EInvalidGraphic(std::string(format) + " images cannot be read here: the system's imaging component is missing");
    ComPtr<IWICStream> stream;
    if (FAILED(result = factory->CreateStream(&stream))) fail(result);
    // The stream reads the caller's bytes in place; WIC does not write to them.
    if (FAILED(result = stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size))))
        fail(result);
    ComPtr<IWICBitmapDecoder> decoder;
    const GUID& container = jpeg ? GUID_ContainerFormatJpeg : GUID_ContainerFormatPng;
    if (FAILED(result = factory->CreateDecoder(container, nullptr, &decoder))) fail(result);
    if (FAILED(result = decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand))) fail(result);
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(result = decoder->GetFrame(0, &frame))) fail(result);
    // The caller checked the size the file's header gives before the
    // decoder saw it (some decoders decode the whole frame here); the
    // frame's own size is checked again before its pixels are asked for.
    UINT width = 0, height = 0;
    if (FAILED(result = frame->GetSize(&width, &height))) fail(result);
    CheckImageSize(width, height, format);
    WICPixelFormatGUID native{};
    if (FAILED(result = frame->GetPixelFormat(&native))) fail(result);

    ComPtr<IWICBitmapSource> source = frame;
    const TLayout* layout = FindLayout(native);
    if (layout == nullptr) {
        // Palettes, packed grey, CMYK and the rest: 8-bit BGRA, whose green
        // is the grey of a grey file. (A conversion to grey would weigh the
        // three colours and could round a grey level down.)
        const GUID& target = GUID_WICPixelFormat32bppBGRA;
        ComPtr<IWICFormatConverter> converter;
        if (FAILED(result = factory->CreateFormatConverter(&converter))) fail(result);
        if (FAILED(result = converter->Initialize(frame.Get(), target, WICBitmapDitherTypeNone, nullptr, 0.0,
                                                  WICBitmapPaletteTypeCustom)))
            fail(result);
        source = converter;
        layout = FindLayout(target);
    }
    const bool grey = layout->Stride == 1 || pngGrey;
    TSampleImage image;
    image.Width = static_cast<int>(width);
    image.Height = static_cast<int>(height);
    image.Channels = grey ? 1 : 3;
    image.MaxValue = layout->SampleBytes == 2 ? 65535 : 255;
    image.Format = format;
    image.Lossy = jpeg;
    const std::size_t rowSamples = static_cast<std::size_t>(width) * static_cast<std::size_t>(image.Channels);
    const std::size_t total = rowSamples * height;

    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(layout->Stride * layout->SampleBytes);
    std::vector<BYTE> row(rowBytes);
    for (UINT y = 0; y < height; ++y) {
        const WICRect line{0, static_cast<INT>(y), static_cast<INT>(width), 1};
        if (FAILED(result = source->CopyPixels(&line, static_cast<UINT>(rowBytes), static_cast<UINT>(rowBytes), row.data())))
            fail(result);
        // The samples grow geometrically as rows arrive, up to the image's size.
        if (image.Samples.size() + rowSamples > image.Samples.capacity())
            image.Samples.reserve(std::min(total, std::max(image.Samples.size() + rowSamples, 2 * image.Samples.capacity())));
        image.Samples.resize(image.Samples.size() + rowSamples);
        std::uint16_t* out = image.Samples.data() + image.Samples.size() - rowSamples;
        for (UINT x = 0; x < width; ++x) {
            const BYTE* pixel = row.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(layout->Stride * layout->SampleBytes);
            const auto sample = [&](int at) -> std::uint16_t {
                if (layout->SampleBytes == 1) return pixel[at];
                std::uint16_t value;
                std::memcpy(&value, pixel + 2 * at, 2);
                return value;
            };
            if (grey) {
                *out++ = sample(layout->Green);
            } else {
                *out++ = sample(layout->Red);
                *out++ = sample(layout->Green);
                *out++ = sample(layout->Blue);
            }
        }
    }
    return image;
}

}  // namespace ringtide
