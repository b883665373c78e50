// Image decoding for measurement, once the frame is walked: libpng and
// libjpeg (on Windows the system's imaging component), the program's own BMP
// layout, and PGM/PPM by hand, each into samples that grow row by row.
#include "imaging/ImageReader.h"

#include "imaging/BMPExtImage.h"
#include "imaging/ImageFrame.h"
#include "imaging/ImageTexts.h"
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
#include <jerror.h>
#include <csetjmp>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace ringtide {

namespace {

TSampleImage Describe(int width, int height, int channels, int maxValue, const char* format) {
    TSampleImage image;
    image.Width = width;
    image.Height = height;
    image.Channels = channels;
    image.MaxValue = maxValue;
    image.Format = format;
    return image;
}

// Room for one more row: the samples grow geometrically as rows arrive,
// never beyond the image's whole size, so that memory follows the data
// that has been decoded rather than what the header claims.
[[maybe_unused]] void GrowForRow(std::vector<std::uint16_t>& samples, std::size_t row, std::size_t total) {
    const std::size_t need = samples.size() + row;
    if (need > samples.capacity()) samples.reserve(std::min(total, std::max(need, 2 * samples.capacity())));
}

#ifndef _WIN32
// PNG through libpng, read from memory; errors come back through longjmp
// and leave as exceptions only after libpng's structures are released.
struct TPngSource {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Position;
};

constexpr const char* PngTruncated = "the PNG file is truncated";

void PngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
    if (count > source->Size - source->Position) png_error(png, PngTruncated);
    std::memcpy(out, source->Data + source->Position, count);
    source->Position += count;
}

void PngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

TSampleImage DecodePng(const std::uint8_t* data, std::size_t size) {
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (png == nullptr) throw EOutOfResources("Not enough memory to read the PNG image");
    png_infop info = png_create_info_struct(png);
    TPngSource source{data, size, 0};
    TSampleImage image;
    // Everything with a destructor lives outside the jump's reach.
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint16_t> wide;
    volatile bool failed = false;
    if (setjmp(png_jmpbuf(png)) != 0) {
        failed = true;
    } else {
        if (info == nullptr) png_error(png, "not enough memory");
        png_set_read_fn(png, &source, PngRead);
        png_set_user_limits(png, static_cast<png_uint_32>(MaxImageSide), static_cast<png_uint_32>(MaxImageSide));
        png_read_info(png, info);
        const auto width = static_cast<std::int64_t>(png_get_image_width(png, info));
        const auto height = static_cast<std::int64_t>(png_get_image_height(png, info));
        if (width * height > MaxImagePixels) png_error(png, "too many pixels");
        const int colorType = png_get_color_type(png, info);
        const int depth = png_get_bit_depth(png, info);
        // Everything becomes 8 or 16-bit grey or RGB: palettes and low bit
        // depths expanded, alpha and transparency dropped, 16-bit samples
        // in the machine's order.
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if ((colorType & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
        if (depth == 16) png_set_swap(png);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const int channels = png_get_channels(png, info);
        const int outDepth = png_get_bit_depth(png, info);
        if (channels != 1 && channels != 3) png_error(png, "unexpected channel layout");
        image = Describe(static_cast<int>(width), static_cast<int>(height), channels, outDepth == 16 ? 65535 : 255, "PNG");
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        const std::size_t rowSamples = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
        const std::size_t total = rowSamples * static_cast<std::size_t>(height);
        if (passes > 1) {
            // Each interlace pass visits every row: the whole image at once,
            // 16-bit rows straight into the samples. It is made only when the
            // file's bytes can inflate to it.
            if (std::uint64_t{rowBytes} * static_cast<std::uint64_t>(height) > (std::uint64_t{size} + 64) * MaxDeflateRatio)
                png_error(png, PngTruncated);
            if (outDepth == 16) {
                image.Samples.resize(total);
            } else {
                buffer.resize(rowBytes * static_cast<std::size_t>(height));
            }
            auto* base = outDepth == 16 ? reinterpret_cast<std::uint8_t*>(image.Samples.data()) : buffer.data();
            rows.resize(static_cast<std::size_t>(height));
            for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = base + r * rowBytes;
            png_read_image(png, rows.data());
            if (outDepth != 16) image.Samples.assign(buffer.begin(), buffer.end());
        } else if (outDepth == 16) {
            wide.resize(rowSamples);
            for (std::int64_t y = 0; y < height; ++y) {
                png_read_row(png, reinterpret_cast<png_bytep>(wide.data()), nullptr);
                GrowForRow(image.Samples, rowSamples, total);
                image.Samples.insert(image.Samples.end(), wide.begin(), wide.end());
            }
        } else {
            buffer.resize(rowBytes);
            for (std::int64_t y = 0; y < height; ++y) {
                png_read_row(png, buffer.data(), nullptr);
                GrowForRow(image.Samples, rowSamples, total);
                image.Samples.insert(image.Samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(rowSamples));
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (failed) {
        if (error == PngTruncated) throw EInvalidGraphic(error);
        throw EInvalidGraphic("the PNG file is damaged: " + error);
    }
    return image;
}
#endif  // _WIN32

TSampleImage DecodePnm(const std::uint8_t* data, std::size_t size) {
    TImageBytes in(data, size);
    TPnmHeader p = ParsePnmHeader(in);
    if (size - p.DataStart < p.DataBytes) throw EInvalidGraphic(std::string("the ") + p.Format + " file is truncated");
    TSampleImage image = Describe(static_cast<int>(p.Width), static_cast<int>(p.Height), p.Colour ? 3 : 1,
                                  static_cast<int>(p.MaxValue), p.Format);
    if (p.Comments) image.Texts.push_back(std::move(*p.Comments));
    const bool wide = p.MaxValue >= 256;
    const std::size_t count = static_cast<std::size_t>(p.DataBytes) / (wide ? 2 : 1);
    // The samples are all there: the frame read them before this allocates.
    image.Samples.resize(count);
    const std::uint8_t* s = data + p.DataStart;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t v = wide ? static_cast<std::uint16_t>(s[2 * i] << 8 | s[2 * i + 1]) : s[i];
        if (v > p.MaxValue)
            throw EInvalidGraphic(std::string("the ") + p.Format + " file holds a sample above its maximum value");
        image.Samples[i] = v;
    }
    return image;
}

// BMP as the program's bitmap reader lays it out, straight into samples:
// an 8-bit image with a grey colour table gives one channel, others three.
TSampleImage DecodeBmp(const std::uint8_t* data, std::size_t size) {
    TImageBytes in(data, size);
    const TBmpLayout b = BmpLayout(in);
    if (!b.Valid || static_cast<std::uint64_t>(b.PixelStart + b.Stride * b.Rows) > size) throw EInvalidGraphic("the BMP file is truncated");
    // Entries beyond the table are black, as in the bitmap's palette.
    std::array<std::array<std::uint8_t, 3>, 256> table{};
    for (std::int64_t i = 0; i < std::min<std::int64_t>(b.Colours, 256); ++i) {
        const std::uint8_t* e = data + BitmapHeadersSize + 4 * i;
        table[static_cast<std::size_t>(i)] = {e[2], e[1], e[0]};
    }
    bool grey = b.BitCount == 8;
    for (const auto& e : table) grey = grey && e[0] == e[1] && e[1] == e[2];
    const int channels = grey ? 1 : 3;
    TSampleImage image = Describe(static_cast<int>(b.Width), static_cast<int>(b.Rows), channels, 255, "BMP");
    const auto width = static_cast<std::size_t>(b.Width);
    image.Samples.resize(width * static_cast<std::size_t>(b.Rows) * static_cast<std::size_t>(channels));
    for (std::int64_t fileRow = 0; fileRow < b.Rows; ++fileRow) {
        // Rows are stored bottom row first unless the height is negative.
        const std::int64_t y = b.TopDown ? fileRow : b.Rows - 1 - fileRow;
        const std::uint8_t* line = data + b.PixelStart + fileRow * b.Stride;
        std::uint16_t* out = image.Samples.data() + static_cast<std::size_t>(y) * width * static_cast<std::size_t>(channels);
        for (std::size_t x = 0; x < width; ++x) {
            if (b.BitCount == 8) {
                const auto& e = table[line[x]];
                if (grey) {
                    *out++ = e[0];
                } else {
                    *out++ = e[0];
                    *out++ = e[1];
                    *out++ = e[2];
                }
            } else {
                *out++ = line[3 * x + 2];
                *out++ = line[3 * x + 1];
                *out++ = line[3 * x];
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
    bool DataEnded = false;
    int Warnings = 0;
};

TJpegError& ErrorOf(j_common_ptr info) { return *reinterpret_cast<TJpegError*>(info->err); }

void JpegExit(j_common_ptr info) {
    TJpegError& error = ErrorOf(info);
    info->err->format_message(info, error.Message);
    std::longjmp(error.Jump, 1);
}

// libjpeg goes on after corrupt data with a warning and fills in what is
// missing: a file whose coded data ends before its pixels do is refused at
// once, one that keeps raising warnings once they are many. The input's end
// alone is not: a file without its end marker is whole otherwise, and what
// the decoder then lacks says whether it was cut short.
void JpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    TJpegError& error = ErrorOf(info);
    if (info->err->msg_code == JWRN_JPEG_EOF) return;
    if (info->err->msg_code == JWRN_HIT_MARKER) {
        error.DataEnded = true;
        info->err->format_message(info, error.Message);
        std::longjmp(error.Jump, 1);
    }
    if (++error.Warnings > MaxJpegWarnings) {
        std::snprintf(error.Message, sizeof error.Message, "it has more than %d places of corrupt data", MaxJpegWarnings);
        std::longjmp(error.Jump, 1);
    }
}

// The decoder calls this as it goes through the input, scan by scan.
void JpegProgress(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MaxJpegScans) {
        TJpegError& error = ErrorOf(info);
        std::snprintf(error.Message, sizeof error.Message, "it has more than %d scans", MaxJpegScans);
        std::longjmp(error.Jump, 1);
    }
}

// The steps that call libjpeg, each under its error handler: false when
// libjpeg gave up, its message in error. Nothing here has a destructor, so
// the jump back leaves nothing behind.
bool JpegHeader(jpeg_decompress_struct& info, TJpegError& error, const std::uint8_t* data, std::size_t size) {
    if (setjmp(error.Jump) != 0) return false;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    return true;
}

bool JpegStart(jpeg_decompress_struct& info, TJpegError& error) {
    if (setjmp(error.Jump) != 0) return false;
    if (info.num_components != 1) info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    return true;
}

bool JpegRead(jpeg_decompress_struct& info, TJpegError& error, std::uint8_t* row, std::vector<std::uint16_t>& samples) {
    if (setjmp(error.Jump) != 0) return false;
    const std::size_t rowSamples = static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components);
    const std::size_t total = rowSamples * info.output_height;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        GrowForRow(samples, rowSamples, total);
        samples.insert(samples.end(), row, row + rowSamples);
    }
    jpeg_finish_decompress(&info);
    return true;
}

TSampleImage DecodeJpeg(const std::uint8_t* data, std::size_t size) {
    jpeg_decompress_struct info{};
    TJpegError error{};
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegExit;
    error.Manager.emit_message = JpegMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = JpegProgress;
    jpeg_create_decompress(&info);
    info.progress = &progress;
    const auto fail = [&] {
        jpeg_destroy_decompress(&info);
        // Coded data that ends with the file is a file cut short; before a
        // marker, it is damaged.
        const bool endMarker = size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
        if (error.DataEnded && !endMarker) throw EInvalidGraphic("the JPEG file is truncated");
        throw EInvalidGraphic(std::string("the JPEG file is damaged: ") + error.Message);
    };
    if (!JpegHeader(info, error, data, size)) fail();
    try {
        // Before the decoder allocates for the whole image.
        CheckImageSize(info.image_width, info.image_height, "JPEG");
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    if (!JpegStart(info, error)) fail();
    TSampleImage image;
    std::vector<std::uint8_t> row;
    try {
        if (info.output_components != 1 && info.output_components != 3) throw EInvalidGraphic("the JPEG image has neither grey nor RGB pixels");
        image = Describe(static_cast<int>(info.output_width), static_cast<int>(info.output_height), info.output_components == 1 ? 1 : 3, 255,
                         "JPEG");
        row.resize(static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components));
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    image.Lossy = true;
    if (!JpegRead(info, error, row.data(), image.Samples)) fail();
    jpeg_destroy_decompress(&info);
    return image;
}
#endif

TSampleImage DecodeFramed(const std::vector<std::uint8_t>& bytes, const TFrame& frame) {
    const std::uint8_t* data = bytes.data();
    switch (frame.Kind) {
    case TImageKind::Png: {
        TPngChunks chunks = ScanPngChunks(bytes);
#ifdef _WIN32
        TSampleImage image = DecodeWithWic(data, frame.Used, false);
#else
        TSampleImage image = DecodePng(data, frame.Used);
#endif
        image.Texts = std::move(chunks.Texts);
        return image;
    }
    case TImageKind::Bmp:
        return DecodeBmp(data, frame.Used);
    case TImageKind::Pnm:
        return DecodePnm(data, frame.Used);
    case TImageKind::Jpeg: {
#ifdef RINGTIDE_HAVE_JPEG
        TSampleImage image = DecodeJpeg(data, frame.Used);
#elif defined(_WIN32)
        TSampleImage image = DecodeWithWic(data, frame.Used, true);
#else
        TSampleImage image;
        throw EInvalidGraphic("JPEG images cannot be read by this build");
#endif
        image.Texts = JpegComments(bytes);
        return image;
    }
    }
    throw EInvalidGraphic("not an image Ringtide reads (PNG, BMP, PGM, PPM or JPEG)");
}

}  // namespace

bool CanReadJpeg() {
#if defined(RINGTIDE_HAVE_JPEG) || defined(_WIN32)
    return true;
#else
    return false;
#endif
}

TSampleImage DecodeImage(const std::vector<std::uint8_t>& bytes) {
    TImageBytes in(bytes.data(), bytes.size());
    const TFrame frame = FrameImage(in);
    return DecodeFramed(bytes, frame);
}

TSampleImage ReadImageFile(const std::string& fileName, const TImageFileOptions& options) {
#ifdef _WIN32
    const int handle = _wopen(Utf16(fileName).c_str(), _O_RDONLY | _O_BINARY);
#else
    // Never blocked in the opening: a FIFO without a writer waits in the
    // reads, where the cancel flag is seen.
    const int handle = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
    if (handle < 0) throw EFOpenError(fileName + ": " + std::strerror(errno));
    struct TCloser {
        int Handle;
        ~TCloser() {
#ifdef _WIN32
            _close(Handle);
#else
            close(Handle);
#endif
        }
    } closer{handle};
    struct stat info {};
    if (fstat(handle, &info) != 0) throw EReadError(fileName + ": " + std::strerror(errno));
    const bool regular = (info.st_mode & S_IFMT) == S_IFREG;
    if (options.RegularFileOnly && !regular)
        throw EReadError(fileName + ": not a regular file but " + ((info.st_mode & S_IFMT) == S_IFDIR ? "a folder" :
#ifdef S_IFIFO
                                                                    (info.st_mode & S_IFMT) == S_IFIFO ? "a pipe" :
#endif
                                                                                                         "a device"));
    try {
        // Only as much of the file as its format uses is read: a device, a
        // pipe or a huge file is read no further than its header allows.
        TImageBytes in(handle, fileName, !regular, options.Cancel);
        const TFrame frame = FrameImage(in);
        return DecodeFramed(in.Take(), frame);
    } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic(fileName + ": " + e.Message());
    }
}

}  // namespace ringtide
