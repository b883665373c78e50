// Image reading for measurement: libpng and libjpeg (on Windows the system's
// imaging component), the program's own BMP reader, and PGM/PPM by hand.
#include "imaging/ImageReader.h"

#include "imaging/BMPExtImage.h"
#include "imaging/ImageTexts.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#ifndef _WIN32
#include <png.h>
#endif
#ifdef _WIN32
#include "imaging/WicDecoder.h"
#include "platform/win32/WideStrings.h"
#endif
#ifdef RINGTIDE_HAVE_JPEG
#include <cstdio>
#include <jpeglib.h>
#include <csetjmp>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>

namespace ringtide {

namespace {

constexpr std::int64_t MaxSide = 65535;
constexpr std::int64_t MaxPixels = std::int64_t{1} << 27;

}  // namespace

void CheckImageSize(std::int64_t width, std::int64_t height, const char* format) {
    if (width < 1 || height < 1) throw EInvalidGraphic(std::string("the ") + format + " image has no pixels");
    if (width > MaxSide || height > MaxSide || width * height > MaxPixels)
        throw EInvalidGraphic(std::string("the ") + format + " image is " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels, too large to measure: the limit is " +
                              std::to_string(MaxSide) + " pixels a side and " + std::to_string(MaxPixels) + " pixels in all");
}

namespace {

TSampleImage Allocate(int width, int height, int channels, int maxValue, const char* format) {
    TSampleImage image;
    image.Width = width;
    image.Height = height;
    image.Channels = channels;
    image.MaxValue = maxValue;
    image.Format = format;
    image.Samples.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels));
    return image;
}

#ifndef _WIN32
// PNG through libpng, read from memory; errors come back through longjmp
// and leave as exceptions only after libpng's structures are released.
struct TPngSource {
    const std::vector<std::uint8_t>* Bytes;
    std::size_t Position;
};

void PngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
    if (count > source->Bytes->size() - source->Position) png_error(png, "the PNG file is truncated");
    std::memcpy(out, source->Bytes->data() + source->Position, count);
    source->Position += count;
}

void PngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

TSampleImage DecodePng(const std::vector<std::uint8_t>& bytes) {
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (png == nullptr) throw EOutOfResources("Not enough memory to read the PNG image");
    png_infop info = png_create_info_struct(png);
    TPngSource source{&bytes, 0};
    TSampleImage image;
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> buffer;
    volatile bool failed = false;
    if (setjmp(png_jmpbuf(png)) != 0) {
        failed = true;
    } else {
        if (info == nullptr) png_error(png, "not enough memory");
        png_set_read_fn(png, &source, PngRead);
        png_set_user_limits(png, static_cast<png_uint_32>(MaxSide), static_cast<png_uint_32>(MaxSide));
        png_read_info(png, info);
        const auto width = static_cast<std::int64_t>(png_get_image_width(png, info));
        const auto height = static_cast<std::int64_t>(png_get_image_height(png, info));
        if (width * height > MaxPixels) png_error(png, "too many pixels");
        const int colorType = png_get_color_type(png, info);
        const int depth = png_get_bit_depth(png, info);
        // Everything becomes 8 or 16-bit grey or RGB: palettes and low bit
        // depths expanded, alpha and transparency dropped, 16-bit samples
        // in the machine's order.
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if ((colorType & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
        if (depth == 16) png_set_swap(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const int channels = png_get_channels(png, info);
        const int outDepth = png_get_bit_depth(png, info);
        if (channels != 1 && channels != 3) png_error(png, "unexpected channel layout");
        image = Allocate(static_cast<int>(width), static_cast<int>(height), channels, outDepth == 16 ? 65535 : 255, "PNG");
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        buffer.resize(rowBytes * static_cast<std::size_t>(height));
        rows.resize(static_cast<std::size_t>(height));
        for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = buffer.data() + r * rowBytes;
        png_read_image(png, rows.data());
        const std::size_t count = image.Samples.size();
        if (outDepth == 16) {
            std::memcpy(image.Samples.data(), buffer.data(), count * 2);
        } else {
            std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count), image.Samples.begin());
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (failed) {
        throw EInvalidGraphic("the PNG file is damaged: " + error);
    }
    return image;
}
#endif  // _WIN32

// Binary PGM (P5) and PPM (P6): maxval below 256 one byte a sample, else two, most significant first.
TSampleImage DecodePnm(const std::vector<std::uint8_t>& bytes) {
    const bool colour = bytes[1] == '6';
    const char* format = colour ? "PPM" : "PGM";
    std::size_t at = 2;
    std::int64_t fields[3] = {0, 0, 0};
    std::string comments;
    bool commented = false;
    for (std::int64_t& field : fields) {
        // Whitespace and comments before each number.
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                const std::size_t start = ++at;
                while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
                // The text after "#" and its blanks; the lines joined as one text, kept while it is short.
                std::size_t from = start;
                while (from < at && (bytes[from] == ' ' || bytes[from] == '\t')) ++from;
                if (comments.size() + (at - from) < MaxImageTextBytes) {
                    if (commented) comments += '\n';
                    comments.append(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(at));
                    commented = true;
                }
            } else if (std::isspace(bytes[at]) != 0) {
                ++at;
            } else {
                break;
            }
        }
        if (at >= bytes.size() || std::isdigit(bytes[at]) == 0)
            throw EInvalidGraphic(std::string("the ") + format + " header is damaged");
        while (at < bytes.size() && std::isdigit(bytes[at]) != 0) {
            field = field * 10 + (bytes[at] - '0');
            if (field > 1'000'000) throw EInvalidGraphic(std::string("the ") + format + " header is damaged");
            ++at;
        }
    }
    if (at >= bytes.size() || std::isspace(bytes[at]) == 0) throw EInvalidGraphic(std::string("the ") + format + " header is damaged");
    ++at;  // the single whitespace before the samples
    CheckImageSize(fields[0], fields[1], format);
    const std::int64_t maxValue = fields[2];
    if (maxValue < 1 || maxValue > 65535)
        throw EInvalidGraphic(std::string("the ") + format + " maximum value " + std::to_string(maxValue) + " is not 1 to 65535");
    const int channels = colour ? 3 : 1;
    TSampleImage image = Allocate(static_cast<int>(fields[0]), static_cast<int>(fields[1]), channels, static_cast<int>(maxValue), format);
    if (commented) image.Texts.push_back(std::move(comments));
    const std::size_t sampleBytes = maxValue < 256 ? 1 : 2;
    const std::size_t count = image.Samples.size();
    if (bytes.size() - at < count * sampleBytes) throw EInvalidGraphic(std::string("the ") + format + " file is truncated");
    const std::uint8_t* p = bytes.data() + at;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t v = sampleBytes == 1 ? p[i] : static_cast<std::uint16_t>(p[2 * i] << 8 | p[2 * i + 1]);
        if (v > maxValue) throw EInvalidGraphic(std::string("the ") + format + " file holds a sample above its maximum value");
        image.Samples[i] = v;
    }
    return image;
}

// BMP through the program's own reader; 8-bit pixels through their colour table.
TSampleImage DecodeBmp(const std::vector<std::uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    TExtBitmap bitmap;
    bitmap.LoadFromStream(stream);
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    CheckImageSize(width, height, "BMP");
    TSampleImage image = Allocate(width, height, 3, 255, "BMP");
    std::array<TPaletteEntry, 256> table{};
    if (bitmap.PixelFormat() == TPixelFormat::pf8bit && bitmap.Palette() != nullptr)
        GetPaletteEntries(bitmap.Palette(), 0, 256, table.data());
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* line = bitmap.ScanLine(y);
        std::uint16_t* out = image.Samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (int x = 0; x < width; ++x, out += 3) {
            if (bitmap.PixelFormat() == TPixelFormat::pf8bit) {
                const TPaletteEntry& e = table[line[x]];
                out[0] = e.peRed;
                out[1] = e.peGreen;
                out[2] = e.peBlue;
            } else {
                out[0] = line[3 * x + 2];
                out[1] = line[3 * x + 1];
                out[2] = line[3 * x];
            }
        }
    }
    return image;
}

#ifdef RINGTIDE_HAVE_JPEG
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void JpegExit(j_common_ptr info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    info->err->format_message(info, error->Message);
    std::longjmp(error->Jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

// The steps that call libjpeg, each under its error handler: false when
// libjpeg gave up, its message in error. Nothing here has a destructor, so
// the jump back leaves nothing behind.
bool JpegStart(jpeg_decompress_struct& info, TJpegError& error, const std::vector<std::uint8_t>& bytes) {
    if (setjmp(error.Jump) != 0) return false;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (info.num_components != 1) info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    return true;
}

bool JpegRead(jpeg_decompress_struct& info, TJpegError& error, std::uint8_t* row, std::uint16_t* samples) {
    if (setjmp(error.Jump) != 0) return false;
    const std::size_t rowSamples = static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row};
        std::uint16_t* out = samples + static_cast<std::size_t>(info.output_scanline) * rowSamples;
        jpeg_read_scanlines(&info, rows, 1);
        std::copy(row, row + rowSamples, out);
    }
    jpeg_finish_decompress(&info);
    return true;
}

TSampleImage DecodeJpeg(const std::vector<std::uint8_t>& bytes) {
    jpeg_decompress_struct info{};
    TJpegError error{};
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegExit;
    error.Manager.emit_message = JpegSilence;
    jpeg_create_decompress(&info);
    const auto fail = [&] {
        jpeg_destroy_decompress(&info);
        throw EInvalidGraphic(std::string("the JPEG file is damaged: ") + error.Message);
    };
    if (!JpegStart(info, error, bytes)) fail();
    TSampleImage image;
    std::vector<std::uint8_t> row;
    try {
        CheckImageSize(info.output_width, info.output_height, "JPEG");
        if (info.output_components != 1 && info.output_components != 3) throw EInvalidGraphic("the JPEG image has neither grey nor RGB pixels");
        image = Allocate(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                         info.output_components == 1 ? 1 : 3, 255, "JPEG");
        row.resize(static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components));
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    image.Lossy = true;
    if (!JpegRead(info, error, row.data(), image.Samples.data())) fail();
    jpeg_destroy_decompress(&info);
    return image;
}
#endif

}  // namespace

bool CanReadJpeg() {
#if defined(RINGTIDE_HAVE_JPEG) || defined(_WIN32)
    return true;
#else
    return false;
#endif
}

TSampleImage DecodeImage(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::equal(PngSignature, PngSignature + 8, bytes.begin())) {
        // The header's size is checked before any decoder allocates for it,
        // so that a valid but large file is called large, not damaged; a
        // size no PNG can have is left to the decoder to call damaged.
        TPngChunks chunks = ScanPngChunks(bytes);
        if (chunks.Width && chunks.Height && *chunks.Width >= 1 && *chunks.Height >= 1 && *chunks.Width <= 0x7FFFFFFFu &&
            *chunks.Height <= 0x7FFFFFFFu)
            CheckImageSize(*chunks.Width, *chunks.Height, "PNG");
#ifdef _WIN32
        TSampleImage image = DecodeWithWic(bytes, false);
#else
        TSampleImage image = DecodePng(bytes);
#endif
        image.Texts = std::move(chunks.Texts);
        return image;
    }
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes);
    if (bytes.size() >= 3 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6') && std::isspace(bytes[2]) != 0)
        return DecodePnm(bytes);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
#ifdef RINGTIDE_HAVE_JPEG
        TSampleImage image = DecodeJpeg(bytes);
#elif defined(_WIN32)
        TSampleImage image = DecodeWithWic(bytes, true);
#else
        throw EInvalidGraphic("JPEG images cannot be read by this build");
#endif
#if defined(RINGTIDE_HAVE_JPEG) || defined(_WIN32)
        image.Texts = JpegComments(bytes);
        return image;
#endif
    }
    if (bytes.empty()) throw EInvalidGraphic("the file is empty");
    throw EInvalidGraphic("not an image Ringtide reads (PNG, BMP, PGM, PPM or JPEG)");
}

TSampleImage ReadImageFile(const std::string& fileName) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
#ifdef _WIN32
        _wfopen(Utf16(fileName).c_str(), L"rb"),
#else
        std::fopen(fileName.c_str(), "rb"),
#endif
        std::fclose);
    if (!file) throw EFOpenError(fileName + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) break;
        // A file this large holds more than the largest image we measure.
        if (bytes.size() > (std::size_t{1} << 31)) throw EInvalidGraphic(fileName + ": the file is too large to be an image Ringtide measures");
    }
    if (std::ferror(file.get()) != 0) throw EReadError(fileName + ": " + std::strerror(errno));
    try {
        return DecodeImage(bytes);
    } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic(fileName + ": " + e.Message());
    }
}

}  // namespace ringtide
