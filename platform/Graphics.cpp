// Palettes, the bitmap's storage and its BMP writing, and the picture.
#include "platform/Graphics.h"

#include "platform/BitmapHeaders.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ringtide {

// Keeps palettes, bitmaps and pictures in memory and moves bitmaps to and from BMP data. TPicture
// finds a graphic class by file extension in a process-wide list, lets a new graphic load itself,
// and only then adopts it. TBitmap holds its rows top row first, each padded to four bytes, in a
// zeroed TPixelStore. A change runs from the graphic's Changed through its OnChange to the
// picture's Changed and the picture's own OnChange. Loading checks and reads into locals first, so
// a rejected file leaves the old image in place.
std::unique_ptr<TLogicalPalette> CreatePalette(const TLogPalette& description) {
    const auto n = description.palPalEntry.size();
    if (description.palVersion != 0x300 || n == 0 || n > 256) return nullptr;
    return std::make_unique<TLogicalPalette>(description.palPalEntry);
}

// Returns how many entries were copied, which may be fewer than asked: of 256 entries, start 250
// and count 10 give 6. A start at or past the end gives 0, which also keeps the subtraction below
// from wrapping.
unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, TPaletteEntry* entries) {
    if (palette == nullptr || entries == nullptr) return 0;
    const auto all = palette->Entries();
    if (start >= all.size()) return 0;
    const auto n = static_cast<unsigned>(std::min<std::size_t>(count, all.size() - start));
    std::copy_n(all.begin() + start, n, entries);
    return n;
}

void TGraphic::Changed() {
    if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
    TSaveFileStream stream(fileName);
    SaveToStream(stream);
    // Commit is reached only when SaveToStream has returned; an exception while writing skips it.
    stream.Commit();
}

TPixelStore::TPixelStore(std::size_t size) : FSize(size) {
    if (size == 0) return;
    // The memory must be zeroed: LoadFromStream leaves rows the file lacks untouched, and Allocate
    // does the same outside the old image. It comes from calloc, so TFree releases it with free.
    FData.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    if (!FData) throw std::bad_alloc();
}

void TPixelStore::TFree::operator()(std::uint8_t* p) const { std::free(p); }

std::unique_ptr<TLogicalPalette> TBitmap::HalftonePalette() {
    // A 6 x 6 x 6 colour cube followed by a run of greys that skips the
    // cube's own, as display drivers hand out for 8-bit surfaces.
    std::vector<TPaletteEntry> entries;
    entries.reserve(256);
    // Six levels in steps of 51 span 0 to 255 and fill the first 216 places, blue changing
    // fastest: the colour (r, g, b) lies at 36 * r + 6 * g + b.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                                   static_cast<std::uint8_t>(b * 51), 0});
    // The 40 places left, 216 to 255, take greys from 6 to 240, so i * 6 stays within a byte.
    for (int i = 1; entries.size() < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i * 6);
        entries.push_back({grey, grey, grey, 0});
    }
    return std::make_unique<TLogicalPalette>(std::move(entries));
}

namespace {

// Each side at most 65535 and at most 2^28 pixels: beyond that no sane image lies.
constexpr std::int64_t MaxSide = 65535;
constexpr std::int64_t MaxPixels = std::int64_t{1} << 28;
// And however little a file holds, the pixels it claims never take more than 256 MiB.
constexpr std::int64_t MaxPixelBytes = std::int64_t{1} << 28;

int BitsFor(TPixelFormat format) { return format == TPixelFormat::pf8bit ? 8 : 24; }

// Bytes in one row, rounded up to whole 32-bit words as BMP rows are. Five pixels of 24 bits are
// 120 bits; (120 + 31) / 32 is 4 words, so 16 bytes.
std::int64_t StrideFor(int width, int bitsPerPixel) {
    return (static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

}  // namespace

// Replaces the pixel store, taking negative sides as 0. The size check and the allocation come
// before the first member is assigned, so a failure in either leaves the bitmap as it was. Callers
// run Changed themselves, once their own work is done.
void TBitmap::Allocate(int width, int height, TPixelFormat format) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width > MaxSide || height > MaxSide || static_cast<std::int64_t>(width) * height > MaxPixels)
        throw EInvalidGraphicOperation("Bitmap dimensions are too large");
    const std::int64_t stride = StrideFor(width, BitsFor(format));
    TPixelStore pixels(static_cast<std::size_t>(stride * height));
    // Pixels are not converted between formats, so a change of format yields a zeroed image.
    if (format == FPixelFormat && !FPixels.empty() && !pixels.empty()) {
        // Keep the overlapping top-left part of the old image.
        const std::int64_t rowBytes = std::min(stride, FStride);
        // Rows are copied one at a time because the strides can differ: widening a 24-bit image
        // from 5 to 10 pixels takes the stride from 16 to 32, and 16 bytes of each old row come
        // over.
        for (int r = 0; r < std::min(height, FHeight); ++r)
            std::memcpy(pixels.data() + r * stride, FPixels.data() + r * FStride, static_cast<std::size_t>(rowBytes));
    }
    FPixels = std::move(pixels);
    FWidth = width;
    FHeight = height;
    FStride = stride;
    FPixelFormat = format;
}

void TBitmap::SetSize(int width, int height) {
    if (width == FWidth && height == FHeight) return;
    Allocate(width, height, FPixelFormat);
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == FPixelFormat) return;
    Allocate(FWidth, FHeight, format);
    // An 8-bit pixel is an index and needs a palette to mean a colour. One that is already set is
    // kept, and it also outlasts a change to 24 bits and back.
    if (format == TPixelFormat::pf8bit && !FPalette) FPalette = HalftonePalette();
    Changed();
}

// Takes ownership. Null is accepted; an 8-bit bitmap is then saved with the halftone colours.
void TBitmap::SetPalette(std::unique_ptr<TLogicalPalette> palette) {
    FPalette = std::move(palette);
    Changed();
}

// Row 0 is the top row, and each row holds FStride bytes, padding included. The pointer lasts only
// until the pixel store is replaced by a new size, a new format or a load.
std::uint8_t* TBitmap::ScanLine(int row) {
    if (row < 0 || row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
    return FPixels.data() + static_cast<std::int64_t>(row) * FStride;
}

// Shares the range check with the other overload, which changes no member.
const std::uint8_t* TBitmap::ScanLine(int row) const { return const_cast<TBitmap*>(this)->ScanLine(row); }

void TBitmap::SaveToStream(TStream& stream) {
    // The standard uncompressed layout: 14-byte file header, 40-byte info
    // header, colour table as (blue, green, red, 0), rows bottom row first.
    std::vector<TPaletteEntry> table;
    // A palette that is set is written for a 24-bit bitmap too, where the table is optional.
    if (FPalette) {
        const auto entries = FPalette->Entries();
        table.assign(entries.begin(), entries.end());
    } else if (FPixelFormat == TPixelFormat::pf8bit) {
        const auto halftone = HalftonePalette();
        table.assign(halftone->Entries().begin(), halftone->Entries().end());
    }
    // An 8-bit image of 5 x 2 pixels with 256 colours has a stride of 8: the table takes 1024
    // bytes, the image 16, and the pixels begin at 54 + 1024 = 1078.
    const std::int64_t tableBytes = 4 * static_cast<std::int64_t>(table.size());
    const std::int64_t imageBytes = FStride * FHeight;
    const std::int64_t offset = BitmapHeadersSize + tableBytes;

    TBitmapHeaderBytes h{};
    // Stored low byte first, this value reads "BM", the mark LoadFromStream asks for.
    PutLe16(h, bfType, 0x4D42);
    PutLe32(h, bfFileSize, static_cast<std::uint32_t>(offset + imageBytes));
    PutLe32(h, bfPixelOffset, static_cast<std::uint32_t>(offset));
    PutLe32(h, biSize, 40);
    PutLe32(h, biWidth, static_cast<std::uint32_t>(FWidth));
    // A positive height declares the rows bottom row first, which the writing loop at the end must
    // match.
    PutLe32(h, biHeight, static_cast<std::uint32_t>(FHeight));
    PutLe16(h, biPlanes, 1);
    PutLe16(h, biBitCount, static_cast<std::uint32_t>(BitsPerPixel()));
    PutLe32(h, biImageSize, static_cast<std::uint32_t>(imageBytes));
    PutLe32(h, biColoursUsed, static_cast<std::uint32_t>(table.size()));
    // Reserved fields, compression, resolutions and important colours stay 0.
    std::vector<std::uint8_t> bytes(h.begin(), h.end());
    for (const TPaletteEntry& e : table) bytes.insert(bytes.end(), {e.peBlue, e.peGreen, e.peRed, 0});
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    for (int r = FHeight - 1; r >= 0; --r) stream.WriteBuffer(ScanLine(r), FStride);
}

namespace {

std::string Num(std::int64_t n) { return std::to_string(n); }

}  // namespace

void TBitmap::LoadFromStream(TStream& stream) {
    // Everything is checked against the stream before it is read, sizes in
    // 64 bits; the bitmap changes only once the whole image has been read.
    if (stream.Remaining() < BitmapHeadersSize) throw EInvalidGraphic("Bitmap file is too short for its headers");
    TBitmapHeaderBytes bytes{};
    stream.ReadBuffer(bytes.data(), BitmapHeadersSize);
    const TBitmapHeaders h(bytes);
    if (!h.IsBitmap) throw EInvalidGraphic("Not a bitmap file: it does not begin with \"BM\"");
    if (h.InfoSize != 40)
        throw EInvalidGraphic("Unsupported bitmap info header of " + Num(h.InfoSize) + " bytes: only the 40-byte header is read");
    const std::int32_t width = h.Width;
    const std::int32_t height = h.Height;
    const std::uint32_t planes = h.Planes;
    const std::uint32_t bitCount = h.BitCount;
    const std::uint32_t compression = h.Compression;
    const std::uint32_t imageSize = h.ImageSize;
    const std::uint32_t coloursUsed = h.ColoursUsed;
    if (planes != 1) throw EInvalidGraphic("Bitmap has " + Num(planes) + " planes instead of 1");
    if (bitCount != 8 && bitCount != 24)
        throw EInvalidGraphic("Unsupported bitmap of " + Num(bitCount) + " bits per pixel: only 8 and 24 are read");
    if (compression != 0) throw EInvalidGraphic("Unsupported compressed bitmap (compression " + Num(compression) + ")");
    if (width <= 0 || width > MaxSide) throw EInvalidGraphic("Bitmap width " + Num(width) + " is outside 1..65535");
    // Widened before taking the absolute value, since the lowest 32-bit height has no positive
    // counterpart in 32 bits; it then fails the limit below.
    const std::int64_t rows = std::abs(static_cast<std::int64_t>(height));
    if (rows == 0 || rows > MaxSide) throw EInvalidGraphic("Bitmap height " + Num(height) + " is outside 1..65535 either way");
    if (width * rows > MaxPixels)
        throw EInvalidGraphic("Bitmap of " + Num(width) + " x " + Num(rows) + " pixels is larger than 2^28 pixels");
    // A count of 0 stands for the full 256 entries in an 8-bit file, and for no table in a 24-bit
    // one.
    const std::int64_t colours = coloursUsed == 0 && bitCount == 8 ? 256 : coloursUsed;
    if (colours > 256) throw EInvalidGraphic("Bitmap colour table of " + Num(colours) + " entries is longer than 256");
    if (stream.Remaining() < 4 * colours) throw EInvalidGraphic("Bitmap colour table is cut short");

    std::vector<TPaletteEntry> table(static_cast<std::size_t>(colours));
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(4 * colours));
    stream.ReadBuffer(raw.data(), 4 * colours);
    // The file stores blue, green, red and a spare byte; the entry wants red first.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = {raw[4 * i + 2], raw[4 * i + 1], raw[4 * i], 0};

    // The pixels follow the table at once; the image-size field says how many
    // bytes there are (the padded rows when it is 0), the stream how many can
    // be. What is not there stays zero.
    const std::int64_t stride = StrideFor(width, static_cast<int>(bitCount));
    const std::int64_t needed = stride * rows;
    // The limit on pixels does not bound the bytes: 2^28 pixels of 24 bits would take 768 MiB.
    if (needed > MaxPixelBytes)
        throw EInvalidGraphic("Bitmap of " + Num(width) + " x " + Num(rows) + " pixels needs more than 256 MiB");
    const std::int64_t stated = imageSize != 0 ? imageSize : needed;
    // The smaller of the two counts is used, so a file cut short within its pixels loads as far as
    // it goes instead of failing.
    const std::int64_t present = std::min(stated, stream.Remaining());
    TPixelStore pixels(static_cast<std::size_t>(needed));
    // Rows are stored bottom row first unless the height is negative.
    for (std::int64_t fileRow = 0; fileRow < rows; ++fileRow) {
        // The last row present may be partial. With a stride of 16 and 40 bytes present, file rows
        // 0 and 1 read 16 bytes each, row 2 reads 8, and row 3 gets 0 and ends the loop.
        const std::int64_t rowBytes = std::clamp<std::int64_t>(present - fileRow * stride, 0, stride);
        if (rowBytes == 0) break;
        // In a bottom-up image of 4 rows, file row 0 goes to row 3 of the store.
        const std::int64_t row = height > 0 ? rows - 1 - fileRow : fileRow;
        stream.ReadBuffer(pixels.data() + row * stride, rowBytes);
    }
    // A stated size beyond the rows: the stream is left after what it said.
    if (present > needed) stream.Seek(present - needed, TSeekOrigin::soCurrent);

    FWidth = width;
    // The height is kept positive whatever its sign in the file, as the stored rows are now top
    // row first.
    FHeight = static_cast<int>(rows);
    FStride = stride;
    FPixelFormat = bitCount == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
    FPixels = std::move(pixels);
    // Without a table the palette becomes null, so one from an earlier image is not carried over.
    FPalette = table.empty() ? nullptr : std::make_unique<TLogicalPalette>(std::move(table));
    Changed();
}

// Walks up the Parent chain. A class counts as inheriting from itself, and a null class from
// nothing.
bool InheritsFrom(TGraphicClass graphicClass, TGraphicClass base) {
    for (TGraphicClass c = graphicClass; c != nullptr; c = c->Parent)
        if (c == base) return true;
    return false;
}

TGraphicClass TBitmap::ClassInfo() {
    // The record is a single static object, so a class can be recognised by its address, as
    // InheritsFrom does.
    static const TGraphicClassInfo info{"TBitmap", nullptr, +[]() -> std::unique_ptr<TGraphic> { return std::make_unique<TBitmap>(); }};
    return &info;
}

namespace {

struct TFileFormat {
    std::string Extension;  // lower case, without the dot
    std::string Description;
    TGraphicClass Class;
};

struct TClipboardFormat {
    std::uint16_t Format;
    TGraphicClass Class;
};

std::string Lower(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which bytes beyond ASCII can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Newest registration first: it wins over older ones for the same key.
std::vector<TFileFormat>& FileFormats() {
    // Built on first use, so a registration made while other statics are being initialised finds
    // the list ready, with the built-in formats behind it.
    static std::vector<TFileFormat> formats{{"bmp", "Bitmaps", TBitmap::ClassInfo()},
                                            {"dib", "Device-independent bitmaps", TBitmap::ClassInfo()}};
    return formats;
}

// Searched from the front like FileFormats, so here too the newest entry for a format wins.
std::vector<TClipboardFormat>& ClipboardFormats() {
    static std::vector<TClipboardFormat> formats{{CF_BITMAP, TBitmap::ClassInfo()}, {CF_DIB, TBitmap::ClassInfo()}};
    return formats;
}

// Makes an empty graphic of the class registered for the name's extension. An unknown extension
// throws here, before the picture opens the file or gives up its present graphic.
std::unique_ptr<TGraphic> NewGraphicFor(const std::string& fileName) {
    const std::string extension = ExtractFileExt(fileName);
    TGraphicClass graphicClass = TPicture::FileFormatClass(extension);
    if (graphicClass == nullptr) throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", extension));
    return graphicClass->Create();
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description, TGraphicClass graphicClass) {
    // An older entry for the same extension is hidden, not replaced; it answers again if the newer
    // class is unregistered and the older one does not derive from it.
    FileFormats().insert(FileFormats().begin(), {Lower(extension), description, graphicClass});
}

void TPicture::RegisterClipboardFormat(std::uint16_t format, TGraphicClass graphicClass) {
    ClipboardFormats().insert(ClipboardFormats().begin(), {format, graphicClass});
}

// Entries of derived classes go as well, and built-in entries are not exempt: passing TBitmap's
// class removes "bmp" and "dib" too.
void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
    std::erase_if(FileFormats(), [&](const TFileFormat& f) { return InheritsFrom(f.Class, graphicClass); });
    std::erase_if(ClipboardFormats(), [&](const TClipboardFormat& f) { return InheritsFrom(f.Class, graphicClass); });
}

TGraphicClass TPicture::FileFormatClass(const std::string& extension) {
    const std::string key = Lower(extension);
    for (const TFileFormat& f : FileFormats())
        if (f.Extension == key) return f.Class;
    return nullptr;
}

// Gives the description of the same entry that FileFormatClass would choose, or an empty string
// for an unknown extension.
std::string TPicture::FileFormatDescription(const std::string& extension) {
    const std::string key = Lower(extension);
    for (const TFileFormat& f : FileFormats())
        if (f.Extension == key) return f.Description;
    return {};
}

TGraphicClass TPicture::ClipboardFormatClass(std::uint16_t format) {
    for (const TClipboardFormat& f : ClipboardFormats())
        if (f.Format == format) return f.Class;
    return nullptr;
}

void TPicture::LoadFromFile(const std::string& fileName) {
    std::unique_ptr<TGraphic> graphic = NewGraphicFor(fileName);
    graphic->LoadFromFile(fileName);
    // Adopted last, so a load that throws keeps the present graphic. Until then the new graphic is
    // not connected to the picture, whose OnChange therefore runs once, for the finished image.
    SetGraphic(std::move(graphic));
}

// The name only chooses the class by its extension; the data comes from the stream.
void TPicture::LoadFromStream(TStream& stream, const std::string& fileName) {
    std::unique_ptr<TGraphic> graphic = NewGraphicFor(fileName);
    graphic->LoadFromStream(stream);
    SetGraphic(std::move(graphic));
}

TPicture::~TPicture() {
    // The graphic must not call back into a picture that is going.
    if (FGraphic) FGraphic->OnChange = nullptr;
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    // Disconnected before it is destroyed, so the outgoing graphic can no longer report to this
    // picture.
    if (FGraphic) FGraphic->OnChange = nullptr;
    FGraphic = std::move(graphic);
    // The handler holds a plain pointer to this picture, which is why the destructor clears it.
    if (FGraphic) FGraphic->OnChange = [this](TObject*) { Changed(); };
    Changed();
}

// Gives the graphic as a bitmap. If there is none, or it is of another class, an empty bitmap
// takes its place: the old image is lost and OnChange runs. The picture keeps ownership, so the
// pointer ends with the next SetGraphic.
TBitmap* TPicture::Bitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(FGraphic.get())) return bitmap;
    SetGraphic(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(FGraphic.get());
}

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

}  // namespace ringtide
