// Graphics: logical palettes, the device-independent bitmap and the picture that holds a graphic.
#pragma once

#include "platform/Classes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ringtide {

class TStream;

struct TPaletteEntry {
    std::uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

struct TLogPalette {
    std::uint16_t palVersion = 0x300;
    std::vector<TPaletteEntry> palPalEntry;
};

// A created logical palette; whoever holds the unique_ptr owns it.
class TLogicalPalette {
public:
    explicit TLogicalPalette(std::vector<TPaletteEntry> entries) : FEntries(std::move(entries)) {}
    std::span<const TPaletteEntry> Entries() const { return FEntries; }

private:
    std::vector<TPaletteEntry> FEntries;
};

using HPALETTE = const TLogicalPalette*;

// Null when the description is not a valid palette (wrong version, 0 or more than 256 entries).
std::unique_ptr<TLogicalPalette> CreatePalette(const TLogPalette& description);
// Copies up to count entries from start; returns how many were copied, 0 on failure.
unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, TPaletteEntry* entries);

class TGraphic;

// A graphic class as the picture's tables know it: its name, its base class
// (so that a class can be removed with all derived from it), and a factory.
struct TGraphicClassInfo {
    const char* Name;
    const TGraphicClassInfo* Parent;
    std::unique_ptr<TGraphic> (*Create)();
};
using TGraphicClass = const TGraphicClassInfo*;
bool InheritsFrom(TGraphicClass graphicClass, TGraphicClass base);

class TGraphic : public TObject {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    bool Empty() const { return Width() == 0 || Height() == 0; }

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromFile(const std::string& fileName);
    virtual void SaveToFile(const std::string& fileName);

    // Tells the owner (the picture, and through it the view) that the image changed.
    void Modified() { Changed(); }
    TNotifyEvent OnChange;

protected:
    virtual void Changed();
};

enum class TPixelFormat { pf8bit, pf24bit };

// Zeroed pixel storage. Large blocks come from the system as zero pages that
// take no memory until written, so an image whose file holds few of its
// pixels costs little more than those.
class TPixelStore {
public:
    TPixelStore() = default;
    // Raises std::bad_alloc when the memory cannot be had.
    explicit TPixelStore(std::size_t size);
    std::uint8_t* data() const { return FData.get(); }
    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }

private:
    struct TFree {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, TFree> FData;
    std::size_t FSize = 0;
};

// Rows are stored top row first, each padded to a multiple of 4 bytes.
// An 8-bit bitmap always shows through a palette: the default halftone
// palette until another is set. Re-dimensioning keeps the format, the
// palette and the overlapping pixels.
class TBitmap : public TGraphic {
public:
    TBitmap() = default;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetWidth(int value) override { SetSize(value, FHeight); }
    void SetHeight(int value) override { SetSize(FWidth, value); }
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat format);
    int BitsPerPixel() const { return FPixelFormat == TPixelFormat::pf8bit ? 8 : 24; }

    HPALETTE Palette() const { return FPalette.get(); }
    // Takes ownership; the previous palette is released. Null removes the palette.
    void SetPalette(std::unique_ptr<TLogicalPalette> palette);

    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;
    std::int64_t BytesPerLine() const { return FStride; }

    // Reads an uncompressed 8- or 24-bit BMP with the 40-byte info header,
    // bottom-up or top-down, from the stream's position: a colour table of
    // "colours used" entries (256 for 8 bits when 0), the pixels directly
    // after it, as many bytes as the image-size field gives (the padded rows
    // when 0) but no more than the stream holds; pixels beyond those bytes
    // are 0. Each side is at most 65535, the image at most 2^28 pixels and
    // 256 MiB. Anything else raises EInvalidGraphic naming what is wrong, and
    // leaves the bitmap as it was.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

    // The platform's 8-bit default: a halftone colour palette.
    static std::unique_ptr<TLogicalPalette> HalftonePalette();

    static TGraphicClass ClassInfo();

private:
    void Allocate(int width, int height, TPixelFormat format);

    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FPixelFormat = TPixelFormat::pf24bit;
    std::int64_t FStride = 0;
    TPixelStore FPixels;
    std::unique_ptr<TLogicalPalette> FPalette;
};

// Clipboard formats of the picture's table; on Windows the system's own.
#ifndef CF_DIB
inline constexpr std::uint16_t CF_BITMAP = 2;
inline constexpr std::uint16_t CF_DIB = 8;
#endif

// Holds one graphic and tells its owner when it changes. Its two tables say
// which graphic class reads which file extension and which clipboard format;
// the platform starts them with TBitmap for "bmp" and "dib", CF_BITMAP and CF_DIB.
class TPicture : public TObject {
public:
    static void RegisterFileFormat(const std::string& extension, const std::string& description, TGraphicClass graphicClass);
    static void RegisterClipboardFormat(std::uint16_t format, TGraphicClass graphicClass);
    // Takes graphicClass and every class derived from it out of both tables.
    static void UnregisterGraphicClass(TGraphicClass graphicClass);
    // The class for an extension (without the dot, any letter case), or null.
    static TGraphicClass FileFormatClass(const std::string& extension);
    static std::string FileFormatDescription(const std::string& extension);
    static TGraphicClass ClipboardFormatClass(std::uint16_t format);

    // Loads a file, or a stream holding a file of that name, into a new
    // graphic of the class registered for its extension.
    void LoadFromFile(const std::string& fileName);
    void LoadFromStream(TStream& stream, const std::string& fileName);

    TPicture() = default;
    ~TPicture() override;
    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    // The graphic when it is a bitmap; otherwise it is replaced by a new, empty TBitmap.
    TBitmap* Bitmap();
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

    TNotifyEvent OnChange;

private:
    void Changed();
    std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace ringtide
