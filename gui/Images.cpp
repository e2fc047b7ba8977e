// Raster images, recorded vector pictures and the picture holder, kept in
// Qt's image and picture classes.
#include "gui/Images.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "framework/Reflection.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "framework/Work.h"
#include "gui/GuiApplication.h"
#include "gui/detail/QtGraphics.h"

using gui::gui_detail::DotsPerMeter;
using gui::gui_detail::FromQColor;
using gui::gui_detail::QtCanvas;
using gui::gui_detail::ToQColor;

namespace {
constexpr char kMetafileMagic[] = "MTVP";
constexpr char kWindowsMetafileRefused[] = "Windows metafiles (WMF and EMF) cannot be drawn on this system";
// The largest stored vector picture read, in pixels a side (over 8 metres
// at 96 pixels per inch).
constexpr int32_t kMaxMetafileSide = 32768;

uint32_t BigEndian32(std::string_view Bytes, size_t At) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(Bytes[At + i]);
    return v;
}

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The colour type of a PNG file's header (-1 for other bytes), and whether
// a gAMA chunk comes before the image data.
int PngColorTypeOf(const std::string& Bytes, bool& Gamma) {
    Gamma = false;
    if (Bytes.size() < 26 || Bytes.compare(0, 8, kPngSignature) != 0 || Bytes.compare(12, 4, "IHDR") != 0)
        return -1;
    for (size_t pos = 8; pos + 8 <= Bytes.size();) {
        const std::string type = Bytes.substr(pos + 4, 4);
        if (type == "gAMA") {
            Gamma = true;
            break;
        }
        if (type == "IDAT" || type == "IEND") break;
        pos += 12 + static_cast<size_t>(BigEndian32(Bytes, pos));
    }
    return static_cast<unsigned char>(Bytes[25]);
}

// The CRC of PNG chunks (zlib's crc32), over a chunk's type and data.
uint32_t ChunkCrc(std::string_view Bytes) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(Bytes.data()), static_cast<uInt>(Bytes.size())));
}

void PutBigEndian32(std::string& Bytes, size_t At, uint32_t Value) {
    for (size_t i = 0; i < 4; ++i)
        Bytes[At + i] = static_cast<char>((Value >> (24 - 8 * i)) & 0xFF);
}

// Text chunks are never shown, yet the reader inflates every zTXt and iTXt
// chunk and keeps every text with the image: a 17 KB file of 16 zTXt chunks
// of 1 MiB of text each took 145 MB, 254 KB of them 1.75 GB and minutes, and
// 4,000 small ones half a minute. Each is given this name instead, a private
// ancillary chunk (lower-case first and second letters) that every reader
// passes over unread, with its CRC made anew: the file keeps its size, so an
// icon's images keep their offsets, and no other chunk changes.
constexpr std::string_view kPassedOverChunk = "mtXx";

bool IsTextChunk(std::string_view Type) {
    return Type == "tEXt" || Type == "zTXt" || Type == "iTXt";
}

// The chunks walked so far in the PNG images of one icon file: where each
// starts and the bytes each covers (length, type, data and CRC), two bits a
// byte of the file. Walked chunks never overlap: a byte is marked once at
// most, and found unmarked once before it is marked.
class WalkedChunks {
public:
    explicit WalkedChunks(size_t Size) : FStarts(Size), FCovered(Size) {}
    bool Starts(size_t At) const { return FStarts[At]; }
    // Whether a walked chunk covers a byte of [Begin, End).
    bool Overlaps(size_t Begin, size_t End) const {
        for (size_t i = Begin; i < End; ++i)
            if (FCovered[i]) return true;
        return false;
    }
    void Add(size_t Begin, size_t End) {
        FStarts[Begin] = true;
        std::fill(FCovered.begin() + static_cast<std::ptrdiff_t>(Begin),
                  FCovered.begin() + static_cast<std::ptrdiff_t>(End), true);
    }

private:
    std::vector<bool> FStarts, FCovered;
};

// Walks the chunks (length, type, data, CRC) of a PNG file at Start up to
// the closing one, renaming its text chunks (see kPassedOverChunk), and
// answers whether one runs past the end of Bytes: the reader sets aside what
// a chunk's length claims before it reads the data, so a 45-byte file
// claiming a 2 GiB text chunk had it take and fill 2 GB before finding the
// bytes missing. A file that ends at a chunk's end without the closing
// chunk is left to the reader.
//
// Walked, when given, holds the chunks walked from an earlier image of the
// same file. A walk that reaches one of them stops there: the rest was
// found whole (and its text chunks renamed), and is not repeated for every
// image that shares it. An image that starts inside one of them, or a chunk
// that covers part of one, is answered as running past too: images that
// overlap are no file a writer makes, and walking each would renew the CRC
// of the same bytes once per image (an icon of 65,535 images each starting
// inside the text chunk of the one before took half a minute).
bool PngChunksRunPast(std::string& Bytes, size_t Start = 0, WalkedChunks* Walked = nullptr) {
    if (std::string_view(Bytes).substr(Start).compare(0, kPngSignature.size(), kPngSignature) != 0)
        return false;
    if (Walked && Walked->Overlaps(Start, Start + kPngSignature.size())) return true;
    for (size_t pos = Start + kPngSignature.size(); pos < Bytes.size();) {
        if (Walked && Walked->Starts(pos)) return false;
        const size_t room = Bytes.size() - pos;
        if (room < 12 || BigEndian32(Bytes, pos) > room - 12) return true;
        const size_t length = BigEndian32(Bytes, pos);
        if (Walked) {
            if (Walked->Overlaps(pos, pos + 12 + length)) return true;
            Walked->Add(pos, pos + 12 + length);
        }
        const std::string_view type = std::string_view(Bytes).substr(pos + 4, 4);
        const bool last = type == "IEND";
        if (IsTextChunk(type)) {
            Bytes.replace(pos + 4, 4, kPassedOverChunk);
            PutBigEndian32(Bytes, pos + 8 + length,
                           ChunkCrc(std::string_view(Bytes).substr(pos + 4, 4 + length)));
        }
        pos += 12 + length;
        if (last) break;
    }
    return false;
}

int32_t LittleEndian32(std::string_view Bytes, size_t At) {
    uint32_t v = 0;
    for (size_t i = 4; i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(Bytes[At + i]);
    return static_cast<int32_t>(v);
}

int LittleEndian16(std::string_view Bytes, size_t At) {
    return static_cast<unsigned char>(Bytes[At]) | static_cast<unsigned char>(Bytes[At + 1]) << 8;
}

// An icon or cursor file one of whose images is a PNG file with a chunk
// running past the end of the bytes (the icon reader hands such an image
// to the PNG reader), or whose PNG images overlap; the text chunks of its
// PNG images are renamed on the way, as in a PNG file of its own. The work
// is bounded by the file's size, whatever the number of images.
bool IconPngChunksRunPast(std::string& Bytes) {
    if (Bytes.size() < 6 || LittleEndian16(Bytes, 0) != 0) return false;
    const int type = LittleEndian16(Bytes, 2);
    if (type != 1 && type != 2) return false;
    const size_t count = static_cast<size_t>(LittleEndian16(Bytes, 4));
    WalkedChunks walked(Bytes.size());
    for (size_t i = 0, entry = 6; i < count && entry + 16 <= Bytes.size(); ++i, entry += 16) {
        const auto offset = static_cast<uint32_t>(LittleEndian32(Bytes, entry + 12));
        if (offset < Bytes.size() && PngChunksRunPast(Bytes, offset, &walked)) return true;
    }
    return false;
}

// An uncompressed bitmap file whose rows are not all in the file: its
// header alone would make the reader set aside the whole picture (a 70-byte
// file claiming 16 million pixels across), so it is refused before. The
// last row's padding may be missing, as some writers leave it out.
bool BitmapRowsMissing(const std::string& Bytes) {
    if (Bytes.size() < 26 || Bytes.compare(0, 2, "BM") != 0) return false;
    const int32_t offset = LittleEndian32(Bytes, 10), header = LittleEndian32(Bytes, 14);
    int64_t width, height;
    int bits, compression = 0;
    if (header == 12) {
        width = LittleEndian16(Bytes, 18);
        height = LittleEndian16(Bytes, 20);
        bits = LittleEndian16(Bytes, 24);
    } else {
        if (header < 40 || Bytes.size() < 34) return false;
        width = LittleEndian32(Bytes, 18);
        height = LittleEndian32(Bytes, 22);
        bits = LittleEndian16(Bytes, 28);
        compression = LittleEndian32(Bytes, 30);
    }
    // Run-length and embedded JPEG or PNG data may be smaller than the rows.
    if (compression != 0 && compression != 3 && compression != 6) return false;
    if (width <= 0 || height == 0 || bits <= 0 || offset < 0) return true;
    // Counted without overflow: a header may claim 2^31 rows of 2^31 pixels.
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    const uint64_t rowBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bits);
    const uint64_t stride = (rowBits + 31) / 32 * 4, lastRow = (rowBits + 7) / 8;
    if (static_cast<uint64_t>(offset) > Bytes.size()) return true;
    const uint64_t room = Bytes.size() - static_cast<uint64_t>(offset);
    if (lastRow > room) return true;
    return rows > 1 && rows - 1 > (room - lastRow) / stride;
}
// A script may hold handles of a graphic, of its canvas and of the canvas's
// font, pen and brush, while the picture the graphic belongs to may free it
// any time (cleared, given another graphic, loaded anew): a graphic retires
// them when it is destroyed, so that the script's next use raises "Invalid
// object reference" instead of reaching freed memory. This retires those of
// a canvas that is about to go.
void ForgetCanvas(TCanvas* Canvas) {
    if (!Canvas) return;
    framework::handles::Forget(static_cast<TObject*>(&Canvas->Font()));
    framework::handles::Forget(static_cast<TObject*>(&Canvas->Pen()));
    framework::handles::Forget(static_cast<TObject*>(&Canvas->Brush()));
    framework::handles::Forget(static_cast<TObject*>(Canvas));
}

// Makes the table of script handles before the object that will retire its
// handles there: statics are destroyed in the reverse order of their making,
// so a graphic or picture kept in a static made before any script ran would
// otherwise retire its handles in a table already destroyed at exit.
void EnsureHandleTable() {
    (void)framework::handles::IsValid(framework::handles::Handle::None);
}
} // namespace

// ---- TGraphic ------------------------------------------------------------------

void TGraphic::LoadFromFile(const std::string& FileName, TFileKind Kind) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite, Kind);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& FileName) const {
    TFileStream stream(FileName, fmCreate);
    SaveToStream(stream);
}

// ---- TRasterGraphic ------------------------------------------------------------

TRasterGraphic::TRasterGraphic() : FData(std::make_unique<gui::gui_detail::RasterData>()) {
    gui::EnsureGuiApplication();
    EnsureHandleTable();
}

TRasterGraphic::~TRasterGraphic() {
    ForgetCanvas(FData->Canvas.get());
    framework::handles::Forget(static_cast<TObject*>(this));
}

int TRasterGraphic::Width() const {
    return FData->Image.width();
}

int TRasterGraphic::Height() const {
    return FData->Image.height();
}

void TRasterGraphic::SetSize(int AWidth, int AHeight) {
    if (AWidth < 0) AWidth = 0;
    if (AHeight < 0) AHeight = 0;
    if (AWidth == Width() && AHeight == Height()) return;
    FData->EndPaint();
    QImage::Format format = FData->Image.isNull() ? QImage::Format_RGB32 : FData->Image.format();
    // The pixels are taken whole and painted at once: the work's check (a
    // script's budget) is asked for them first, at 32 bits each.
    framework::CheckWork(std::size_t(AWidth) * std::size_t(AHeight) * 4);
    QImage image(AWidth, AHeight, format);
    if (!image.isNull()) {
        image.fill(Qt::white);
        image.setDotsPerMeterX(DotsPerMeter(FData->Dpi));
        image.setDotsPerMeterY(DotsPerMeter(FData->Dpi));
        if (!FData->Image.isNull()) {
            QPainter p(&image);
            p.drawImage(0, 0, FData->Image);
        }
    }
    FData->Image = image;
    FData->PngColorType = -1;
    Changed();
}

void TRasterGraphic::LoadFromStream(TStream& Stream) {
    std::string bytes = Stream.ReadRemaining();
    QImage image;
    if (BitmapRowsMissing(bytes) || PngChunksRunPast(bytes) || IconPngChunksRunPast(bytes) ||
        !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
        throw EInvalidGraphic("Bitmap image is not valid");
    FData->EndPaint();
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.setDotsPerMeterX(DotsPerMeter(FData->Dpi));
    image.setDotsPerMeterY(DotsPerMeter(FData->Dpi));
    FData->Image = image;
    FData->PngColorType = PngColorTypeOf(bytes, FData->PngGamma);
    Changed();
}

void TRasterGraphic::SaveAs(TStream& Stream, const char* Format, int Quality) const {
    FData->EndPaint();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!FData->Image.isNull()) {
        QImage image = FData->Image;
        if (std::string(Format) != "PNG" && std::string(Format) != "ICO")
            image = image.convertToFormat(QImage::Format_RGB888);
        if (!image.save(&buffer, Format, Quality))
            throw EInvalidGraphic(std::string("Cannot write ") + Format + " image");
    }
    Stream.WriteBuffer(bytes.constData(), bytes.size());
}

void TRasterGraphic::Assign(const TPersistent* Source) {
    if (Source == this) return;
    if (auto* r = dynamic_cast<const TRasterGraphic*>(Source)) {
        FData->EndPaint();
        r->FData->EndPaint();
        FData->Image = r->FData->Image.copy();
        FData->Dpi = r->FData->Dpi;
        FData->TransparentColor = r->FData->TransparentColor;
        FData->PngColorType = r->FData->PngColorType;
        FData->PngGamma = r->FData->PngGamma;
        FTransparent = r->FTransparent;
        Changed();
        return;
    }
    if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
        // Another kind of graphic: render it at its own size.
        SetSize(0, 0);
        SetSize(g->Width(), g->Height());
        if (!g->Empty()) {
            Canvas().StretchDraw(TRect{0, 0, g->Width(), g->Height()}, *g);
            FData->EndPaint();
        }
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

TCanvas& TRasterGraphic::Canvas() {
    if (!FData->Canvas) FData->Canvas = std::make_unique<QtCanvas>(&FData->Image, FData->Dpi);
    return *FData->Canvas;
}

TColor TRasterGraphic::Pixel(int X, int Y) const {
    FData->EndPaint();
    if (!FData->Image.valid(X, Y)) return clNone;
    return FromQColor(QColor::fromRgb(FData->Image.pixel(X, Y)));
}

void TRasterGraphic::SetPixel(int X, int Y, TColor Color) {
    FData->EndPaint();
    if (!FData->Image.valid(X, Y)) return;
    FData->Image.setPixel(X, Y, ToQColor(Color).rgb());
}

bool TRasterGraphic::HasAlphaChannel() const {
    return FData->Image.hasAlphaChannel();
}

void TRasterGraphic::AddAlphaChannel() {
    FData->EndPaint();
    if (FData->Image.isNull() || FData->Image.hasAlphaChannel()) return;
    FData->Image = FData->Image.convertToFormat(QImage::Format_ARGB32);
    FData->PngColorType = -1;
    Changed();
}

int TRasterGraphic::PixelAlpha(int X, int Y) const {
    FData->EndPaint();
    if (!FData->Image.valid(X, Y)) return 0;
    return qAlpha(FData->Image.pixel(X, Y));
}

void TRasterGraphic::SetPixelRGBA(int X, int Y, TColor Color, int Alpha) {
    FData->EndPaint();
    if (!FData->Image.valid(X, Y)) return;
    if (FData->Image.format() != QImage::Format_ARGB32) {
        FData->Image = FData->Image.convertToFormat(QImage::Format_ARGB32);
        FData->PngColorType = -1;
    }
    QColor c = ToQColor(Color);
    FData->Image.setPixel(X, Y, qRgba(c.red(), c.green(), c.blue(), std::clamp(Alpha, 0, 255)));
}

TPixelFormat TRasterGraphic::PixelFormat() const {
    switch (FData->Image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return pf1bit;
    case QImage::Format_Indexed8:
        return pf8bit;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return pf32bit;
    default:
        return pf24bit;
    }
}

void TRasterGraphic::SetPixelFormat(TPixelFormat Value) {
    if (FData->Image.isNull()) {
        QImage::Format f = Value == pf32bit ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        FData->Image = QImage(0, 0, f);
        return;
    }
    FData->EndPaint();
    switch (Value) {
    case pf1bit:
        FData->Image = FData->Image.convertToFormat(QImage::Format_Mono);
        break;
    case pf8bit:
        FData->Image = FData->Image.convertToFormat(QImage::Format_Indexed8);
        break;
    case pf32bit:
        FData->Image = FData->Image.convertToFormat(QImage::Format_ARGB32);
        break;
    default:
        FData->Image = FData->Image.convertToFormat(QImage::Format_RGB32);
        break;
    }
}

TColor TRasterGraphic::TransparentColor() const {
    if (FData->TransparentColor != clDefault) return FData->TransparentColor;
    if (FData->Image.isNull()) return clNone;
    return Pixel(0, Height() - 1);
}

void TRasterGraphic::SetTransparentColor(TColor Value) {
    FData->TransparentColor = Value;
}

int TRasterGraphic::PixelsPerInch() const {
    return FData->Dpi;
}

void TRasterGraphic::SetPixelsPerInch(int Value) {
    if (Value <= 0) return;
    FData->EndPaint();
    FData->Dpi = Value;
    if (!FData->Image.isNull()) {
        FData->Image.setDotsPerMeterX(DotsPerMeter(Value));
        FData->Image.setDotsPerMeterY(DotsPerMeter(Value));
    }
    if (FData->Canvas) FData->Canvas->SetDevice(&FData->Image, Value);
}

// ---- TPngImage -------------------------------------------------------------------

int TPngImage::ColorType() const {
    if (Data().PngColorType >= 0) return Data().PngColorType;
    return HasAlphaChannel() ? 6 : 2;
}

bool TPngImage::HasGamma() const {
    return Data().PngGamma;
}

void TPngImage::RemoveGamma() {
    Data().EndPaint();
    // Qt keeps the file's gamma as the image's colour space.
    Data().Image.setColorSpace(QColorSpace());
    Data().PngGamma = false;
}

// ---- TMetafile -------------------------------------------------------------------

TMetafile::TMetafile() : FData(std::make_unique<gui::gui_detail::PictureData>()) {
    gui::EnsureGuiApplication();
    EnsureHandleTable();
}

TMetafile::~TMetafile() {
    ForgetCanvas(FData->Canvas.get());
    framework::handles::Forget(static_cast<TObject*>(this));
}

void TMetafile::SetSize(int AWidth, int AHeight) {
    FWidth = std::max(0, AWidth);
    FHeight = std::max(0, AHeight);
    FData->Picture.setBoundingRect(QRect(0, 0, FWidth, FHeight));
    Changed();
}

bool TMetafile::Empty() const {
    return FWidth == 0 || FHeight == 0 || FData->Picture.isNull();
}

TCanvas& TMetafile::Canvas() {
    FData->EndPaint();
    ForgetCanvas(FData->Canvas.get());
    FData->Picture = QPicture();
    FData->Canvas = std::make_unique<QtCanvas>(&FData->Picture, 96);
    return *FData->Canvas;
}

void TMetafile::ReleaseCanvas() {
    FData->EndPaint();
    // Painting recomputes the bounds; the picture keeps the size it was
    // given.
    FData->Picture.setBoundingRect(QRect(0, 0, FWidth, FHeight));
}

void TMetafile::LoadFromStream(TStream& Stream) {
    std::string bytes = Stream.ReadRemaining();
    // Our own header keeps the picture's size, which the recording itself
    // does not (it knows only the painted area).
    if (bytes.size() < 12 || bytes.compare(0, 4, kMetafileMagic) != 0)
        throw EInvalidGraphic("Metafile is not valid");
    int32_t w = 0, h = 0;
    std::memcpy(&w, bytes.data() + 4, 4);
    std::memcpy(&h, bytes.data() + 8, 4);
    FData->EndPaint();
    QPicture picture;
    picture.setData(bytes.data() + 12, static_cast<uint>(bytes.size() - 12));
    if (picture.isNull() || w < 0 || h < 0) throw EInvalidGraphic("Metafile is not valid");
    // The size is only what the header claims; no page holds more, and
    // drawing a picture of billions of pixels at any scale leaves the
    // range of device coordinates.
    if (w > kMaxMetafileSide || h > kMaxMetafileSide)
        throw EInvalidGraphic("Metafile of " + std::to_string(w) + " x " + std::to_string(h) +
                              " pixels is larger than " + std::to_string(kMaxMetafileSide) +
                              " pixels a side");
    FData->Picture = picture;
    FWidth = w;
    FHeight = h;
    Changed();
}

void TMetafile::SaveToStream(TStream& Stream) const {
    FData->EndPaint();
    if (FData->Picture.isNull()) return;
    int32_t size[2] = {FWidth, FHeight};
    Stream.WriteBuffer(kMetafileMagic, 4);
    Stream.WriteBuffer(size, sizeof size);
    Stream.WriteBuffer(FData->Picture.data(), FData->Picture.size());
}

void TMetafile::Assign(const TPersistent* Source) {
    if (Source == this) return;
    if (auto* m = dynamic_cast<const TMetafile*>(Source)) {
        FData->EndPaint();
        m->FData->EndPaint();
        FData->Picture = m->FData->Picture;
        FWidth = m->FWidth;
        FHeight = m->FHeight;
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

// ---- TPicture --------------------------------------------------------------------

namespace {

struct FileFormat {
    std::string Description;
    TGraphicFactory Factory;
};

std::map<std::string, FileFormat>& Formats() {
    static std::map<std::string, FileFormat> formats = {
        {"bmp", {"Bitmaps", [] { return std::make_unique<TBitmap>(); }}},
        {"png", {"Portable Network Graphics", [] { return std::make_unique<TPngImage>(); }}},
        {"jpg", {"JPEG Image File", [] { return std::make_unique<TJPEGImage>(); }}},
        {"jpeg", {"JPEG Image File", [] { return std::make_unique<TJPEGImage>(); }}},
        {"ico", {"Icons", [] { return std::make_unique<TIcon>(); }}},
    };
    return formats;
}

std::mutex& FormatsLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<TGraphic> CloneGraphic(const TGraphic& Source) {
    std::unique_ptr<TGraphic> copy;
    std::string name = Source.ClassName();
    if (name == "TBitmap")
        copy = std::make_unique<TBitmap>();
    else if (name == "TPngImage")
        copy = std::make_unique<TPngImage>();
    else if (name == "TJPEGImage")
        copy = std::make_unique<TJPEGImage>();
    else if (name == "TIcon")
        copy = std::make_unique<TIcon>();
    else if (name == "TMetafile")
        copy = std::make_unique<TMetafile>();
    else {
        // An unknown class: keep its pixels.
        copy = std::make_unique<TBitmap>();
    }
    copy->Assign(&Source);
    copy->SetTransparent(Source.Transparent());
    return copy;
}

// A Windows metafile: placeable (WMF) or enhanced (EMF). Linux has nothing
// to play its drawing commands with. Asked only of bytes no other format
// claims by its first bytes: the enhanced form is known by " EMF" at byte
// 40, which a GIF's palette or a JPEG's comment may hold too.
bool IsWindowsMetafile(std::string_view Bytes) {
    return (Bytes.size() >= 22 && Bytes.compare(0, 4, "\xD7\xCD\xC6\x9A") == 0) ||
           (Bytes.size() >= 108 && Bytes.compare(40, 4, " EMF") == 0);
}

void RefuseWindowsMetafile(std::string_view Bytes) {
    if (IsWindowsMetafile(Bytes)) throw EInvalidGraphic(kWindowsMetafileRefused);
}

} // namespace

std::unique_ptr<TGraphic> CreateGraphicForData(const std::string& Bytes) {
    auto starts = [&](std::string_view magic) { return Bytes.compare(0, magic.size(), magic) == 0; };
    if (starts("BM")) return std::make_unique<TBitmap>();
    if (starts("\x89PNG")) return std::make_unique<TPngImage>();
    if (starts("\xFF\xD8")) return std::make_unique<TJPEGImage>();
    if (starts("GIF8")) return std::make_unique<TBitmap>();
    if (starts(kMetafileMagic)) return std::make_unique<TMetafile>();
    if (starts(std::string_view("\0\0\1\0", 4))) return std::make_unique<TIcon>();
    return nullptr;
}

TPicture::TPicture() {
    EnsureHandleTable();
}

TPicture::~TPicture() {
    framework::handles::Forget(static_cast<TObject*>(this));
}

void TPicture::SetGraphic(const TGraphic* Value) {
    if (Value == FGraphic.get()) return;
    FGraphic = Value ? CloneGraphic(*Value) : nullptr;
    Changed();
}

TBitmap& TPicture::Bitmap() {
    if (!dynamic_cast<TBitmap*>(FGraphic.get())) FGraphic = std::make_unique<TBitmap>();
    return static_cast<TBitmap&>(*FGraphic);
}

void TPicture::Clear() {
    FGraphic.reset();
    Changed();
}

void TPicture::LoadFromStream(TStream& Stream) {
    int64_t start = Stream.Position();
    std::string bytes = Stream.ReadRemaining();
    auto graphic = CreateGraphicForData(bytes);
    if (!graphic) {
        RefuseWindowsMetafile(bytes);
        throw EInvalidGraphic("Unknown picture format");
    }
    TStringStream data(bytes);
    graphic->LoadFromStream(data);
    (void)start;
    FGraphic = std::move(graphic);
    Changed();
}

void TPicture::SaveToStream(TStream& Stream) const {
    if (FGraphic) FGraphic->SaveToStream(Stream);
}

void TPicture::LoadFromFile(const std::string& FileName, TFileKind Kind) {
    std::string bytes = framework::ReadFileBytes(FileName, Kind);
    auto graphic = CreateGraphicForData(bytes);
    if (!graphic) {
        RefuseWindowsMetafile(bytes);
        std::string ext = LowerCase(ExtractFileExt(FileName));
        if (!ext.empty()) ext.erase(0, 1);
        // A metafile without the placeable header is known by its name only.
        if (ext == "wmf" || ext == "emf") throw EInvalidGraphic(kWindowsMetafileRefused);
        std::lock_guard<std::mutex> guard(FormatsLock());
        auto it = Formats().find(ext);
        if (it == Formats().end()) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
        graphic = it->second.Factory();
    }
    TStringStream data(bytes);
    graphic->LoadFromStream(data);
    FGraphic = std::move(graphic);
    Changed();
}

void TPicture::SaveToFile(const std::string& FileName) const {
    if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::Assign(const TPersistent* Source) {
    if (Source == nullptr) {
        Clear();
        return;
    }
    if (auto* p = dynamic_cast<const TPicture*>(Source)) {
        if (p == this) return;
        SetGraphic(p->Graphic());
        return;
    }
    if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
        SetGraphic(g);
        return;
    }
    TPersistent::Assign(Source);
}

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  TGraphicFactory Factory) {
    std::lock_guard<std::mutex> guard(FormatsLock());
    Formats()[LowerCase(Extension)] = FileFormat{Description, std::move(Factory)};
}

std::string TPicture::FileFormatDescription(const std::string& Extension) {
    std::lock_guard<std::mutex> guard(FormatsLock());
    auto it = Formats().find(LowerCase(Extension));
    return it == Formats().end() ? std::string() : it->second.Description;
}
