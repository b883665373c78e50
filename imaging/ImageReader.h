// Reading images for measurement: PNG, BMP, binary PGM/PPM and JPEG into plain 16-bit samples.
#pragma once

#include "platform/SysUtils.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ringtide {

// An image as its samples: Channels (1 grey, 3 red-green-blue) interleaved,
// rows top first, each sample 0..MaxValue. Alpha is dropped and a palette
// is expanded to its colours.
struct TSampleImage {
    int Width = 0, Height = 0;
    int Channels = 1;
    int MaxValue = 255;
    std::vector<std::uint16_t> Samples;
    // Set for formats whose compression changes the values (JPEG).
    bool Lossy = false;
    std::string Format;  // "PNG", "BMP", "PGM", "PPM", "JPEG"
    // The texts the file carries, in UTF-8, in its order: PNG tEXt, zTXt and
    // iTXt with the keyword Comment or Description, a PGM or PPM header's
    // comment lines joined by line breaks, JPEG comment segments.
    std::vector<std::string> Texts;

    std::uint16_t At(int x, int y, int channel = 0) const {
        return Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)) *
                           static_cast<std::size_t>(Channels) +
                       static_cast<std::size_t>(channel)];
    }
};

// Reads an image from its bytes, the format told by its first bytes, not by
// a name. Raises EInvalidGraphic with a sentence saying what is wrong: not
// an image, an unsupported kind, a damaged or truncated file, or one too
// large to measure (beyond 65535 a side or 2^27 pixels).
//
// The size a header claims is checked as soon as the header is read, and
// memory follows the data that is there, not the claim: a file is refused
// as truncated before its samples are allocated when it cannot hold them
// (PGM, PPM, BMP, and PNG whose compressed data cannot inflate to its
// rows), and otherwise the samples grow as rows are decoded. A file is
// used up to where its format ends (PNG's IEND, JPEG's EOI, the samples
// or rows a PNM or BMP header gives); one that goes on beyond its pixels'
// data and a fixed allowance for its other contents, or a JPEG of more than
// a hundred scans or with many places of corrupt data, is refused as damaged.
TSampleImage DecodeImage(const std::vector<std::uint8_t>& bytes);

// Raised by ReadImageFile once its cancel flag is set.
class EImageReadCancelled : public Exception {
public:
    EImageReadCancelled() : Exception("The reading was cancelled") {}
};

// How ReadImageFile may wait for a file.
struct TImageFileOptions {
    // Set from another thread, it ends a read that waits for data (a pipe
    // nobody writes to) with EImageReadCancelled within a tenth of a second.
    const std::atomic<bool>* Cancel = nullptr;
    // Refuses anything but a regular file (a pipe, a device) before reading
    // a byte, with EReadError: for a file another program was to write.
    bool RegularFileOnly = false;
};

// Reads the file and decodes it, reading no more of it than its format can
// use, so that a device, a pipe or a huge file costs what its header
// allows and no more; EFOpenError / EReadError when it cannot be read. The
// file is opened without waiting for a pipe's writer.
TSampleImage ReadImageFile(const std::string& fileName, const TImageFileOptions& options = {});

// Raises EInvalidGraphic unless an image of width x height in the named
// format is one Ringtide measures; a large one is refused naming the limit.
void CheckImageSize(std::int64_t width, std::int64_t height, const char* format);

// Whether this build reads JPEG.
bool CanReadJpeg();

}  // namespace ringtide
