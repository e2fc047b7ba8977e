// Pictures of the desktop framework: the abstract graphic, raster images
// (Windows bitmap, PNG, JPEG), the recorded vector picture and the picture
// holder that picks the class by the first bytes of a stream.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/Streams.h"
#include "gui/Graphics.h"

// Raised for data no graphic class can read, or a stream a class cannot
// decode ("Unknown picture format", "Bitmap image is not valid", ...).
MT_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

namespace gui::gui_detail {
struct RasterData;
struct PictureData;
} // namespace gui::gui_detail

// Something that can be drawn on a canvas at any size. Empty graphics draw
// nothing. Transparent graphics leave the pixels of their transparent
// colour (by default the colour of the bottom-left pixel) undrawn.
class TGraphic : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TGraphic"; }

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }
    virtual void SetSize(int AWidth, int AHeight) = 0;

    // Raise EInvalidGraphic for data the class cannot decode.
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) const = 0;
    // Kind: TFileKind::Regular for a file a script names (a device or a
    // FIFO is refused with EFNotRegularFile, framework/Streams.h).
    void LoadFromFile(const std::string& FileName, TFileKind Kind = TFileKind::Any);
    void SaveToFile(const std::string& FileName) const;

    bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool Value) { FTransparent = Value; }

    TNotifyEvent OnChange;

protected:
    void Changed() {
        if (OnChange) OnChange(this);
    }
    bool FTransparent = false;
};

enum TPixelFormat { pfDevice, pf1bit, pf8bit, pf24bit, pf32bit };

// A raster image held in memory; the three file formats differ only in
// how they are written. Its canvas draws into the pixels.
class TRasterGraphic : public TGraphic {
public:
    TRasterGraphic();
    ~TRasterGraphic() override;
    const char* ClassName() const noexcept override { return "TRasterGraphic"; }

    int Width() const override;
    int Height() const override;
    void SetSize(int AWidth, int AHeight) override;
    // Reads any of BMP, PNG and JPEG, whatever the class.
    void LoadFromStream(TStream& Stream) override;
    void Assign(const TPersistent* Source) override;

    // A canvas over the pixels, made on first use; it stays valid until the
    // image is destroyed.
    TCanvas& Canvas();
    TColor Pixel(int X, int Y) const;
    void SetPixel(int X, int Y, TColor Color);
    // ---- alpha channel (0 transparent .. 255 opaque)
    bool HasAlphaChannel() const;
    // Gives the pixels an alpha channel, fully opaque where there was none.
    void AddAlphaChannel();
    int PixelAlpha(int X, int Y) const;
    // Colour and alpha of one pixel (an image without alpha gets one).
    void SetPixelRGBA(int X, int Y, TColor Color, int Alpha);
    TPixelFormat PixelFormat() const;
    void SetPixelFormat(TPixelFormat Value);
    TColor TransparentColor() const;
    void SetTransparentColor(TColor Value);
    // Dots per inch of the pixels (96 unless set), used by the canvas for
    // font sizes.
    int PixelsPerInch() const;
    void SetPixelsPerInch(int Value);

    gui::gui_detail::RasterData& Data() const { return *FData; }

protected:
    // Writes the pixels in the given format ("BMP", "PNG", "JPG").
    void SaveAs(TStream& Stream, const char* Format, int Quality = -1) const;

private:
    std::unique_ptr<gui::gui_detail::RasterData> FData;
};

// A Windows bitmap (BMP) image.
class TBitmap : public TRasterGraphic {
public:
    const char* ClassName() const noexcept override { return "TBitmap"; }
    void SaveToStream(TStream& Stream) const override { SaveAs(Stream, "BMP"); }
};

// A Portable Network Graphics image.
class TPngImage : public TRasterGraphic {
public:
    const char* ClassName() const noexcept override { return "TPngImage"; }
    void SaveToStream(TStream& Stream) const override { SaveAs(Stream, "PNG"); }
    // The PNG colour type the picture was read with (0 grey, 2 RGB, 3
    // palette, 4 grey with alpha, 6 RGB with alpha); a picture made, resized
    // or given an alpha channel in memory is 2, or 6 with an alpha channel.
    int ColorType() const;
    // The file's gamma (its gAMA chunk): kept with the pixels and written
    // back with them; RemoveGamma drops it.
    bool HasGamma() const;
    void RemoveGamma();
};

// A Windows icon (ICO file format, alpha kept).
class TIcon : public TRasterGraphic {
public:
    const char* ClassName() const noexcept override { return "TIcon"; }
    void SaveToStream(TStream& Stream) const override { SaveAs(Stream, "ICO"); }
};

// A JPEG image; CompressionQuality (1..100, default 90) applies to saving.
class TJPEGImage : public TRasterGraphic {
public:
    const char* ClassName() const noexcept override { return "TJPEGImage"; }
    void SaveToStream(TStream& Stream) const override { SaveAs(Stream, "JPG", FQuality); }
    int CompressionQuality() const { return FQuality; }
    void SetCompressionQuality(int Value) { FQuality = Value; }

private:
    int FQuality = 90;
};

// A recorded vector picture: drawing on its canvas is kept as commands and
// replayed, scaled, wherever the picture is drawn. Width and Height are its
// size in pixels; the canvas must be released (ReleaseCanvas) before the
// picture is drawn or saved. Streams hold the recording in the platform's
// own format.
class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;
    const char* ClassName() const noexcept override { return "TMetafile"; }

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetSize(int AWidth, int AHeight) override;
    bool Empty() const override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) const override;
    void Assign(const TPersistent* Source) override;

    // A canvas that records into the picture (begun anew, discarding the
    // previous recording).
    TCanvas& Canvas();
    void ReleaseCanvas();

    gui::gui_detail::PictureData& Data() const { return *FData; }

private:
    int FWidth = 0;
    int FHeight = 0;
    std::unique_ptr<gui::gui_detail::PictureData> FData;
};

// Makes a graphic of a registered class.
using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// Holds one graphic of any class. Loading picks the class by the first
// bytes (BMP, PNG, JPEG, icon, vector picture) or, for files, also by the
// registered file extension; Windows metafiles are refused by name.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    const char* ClassName() const noexcept override { return "TPicture"; }

    TGraphic* Graphic() const { return FGraphic.get(); }
    // Keeps a copy of Value (nothing for nullptr).
    void SetGraphic(const TGraphic* Value);
    // The graphic as a bitmap: a graphic of another class is replaced by an
    // empty bitmap, which is made when there is none.
    TBitmap& Bitmap();
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }
    bool Empty() const { return !FGraphic || FGraphic->Empty(); }
    void Clear();

    // EInvalidGraphic "Unknown picture format" for bytes no class knows.
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;
    // Kind as TGraphic::LoadFromFile's.
    void LoadFromFile(const std::string& FileName, TFileKind Kind = TFileKind::Any);
    void SaveToFile(const std::string& FileName) const;
    void Assign(const TPersistent* Source) override;

    // Extension without the dot, compared without case.
    static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                   TGraphicFactory Factory);
    static std::string FileFormatDescription(const std::string& Extension);

    TNotifyEvent OnChange;

private:
    void Changed() {
        if (OnChange) OnChange(this);
    }
    std::unique_ptr<TGraphic> FGraphic;
};

// A graphic of the class the first bytes of Bytes belong to, or nullptr.
std::unique_ptr<TGraphic> CreateGraphicForData(const std::string& Bytes);
