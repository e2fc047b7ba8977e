// Raster pictures read from untrusted bytes: PNG files whose chunks claim
// more than the file holds are refused before anything is set aside for
// them, whole ones load whatever ancillary chunks they carry without their
// text taking memory, and the picture holder takes icons and refuses
// Windows metafiles by name.
#include <gtest/gtest.h>

#include <QByteArray>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "framework/Streams.h"
#include "gui/Images.h"
#include "support/TestSupport.h"

namespace {

uint32_t Crc32(const std::string& Bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : Bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

std::string BigEndian(uint32_t Value) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((Value >> (24 - 8 * i)) & 0xFF);
    return b;
}

// A chunk as a writer lays it out: length, type, data, CRC of type and data.
std::string Chunk(const std::string& Type, const std::string& Data) {
    return BigEndian(static_cast<uint32_t>(Data.size())) + Type + Data + BigEndian(Crc32(Type + Data));
}

// Text compressed the way zTXt and iTXt hold it (a zlib stream).
std::string Deflated(const std::string& Text) {
    const QByteArray packed = qCompress(QByteArray::fromStdString(Text));
    return packed.toStdString().substr(4); // Qt's own length prefix
}

// Paints the bitmap red all over at the given size.
void PaintRed(TBitmap& Bitmap, int Width, int Height) {
    Bitmap.SetSize(Width, Height);
    Bitmap.Canvas().Brush().SetColor(clRed);
    Bitmap.Canvas().FillRect(Rect(0, 0, Width, Height));
}

// A 6 x 3 red PNG with Extra put right after its header chunk, or right
// before its closing chunk.
std::string RedPngWith(const std::string& Extra, bool AfterTheImage = false) {
    TBitmap red;
    PaintRed(red, 6, 3);
    TPngImage png;
    png.Assign(&red);
    TStringStream saved;
    png.SaveToStream(saved);
    std::string bytes = saved.DataString();
    const size_t afterHeader = 8 + 12 + 13;
    return bytes.insert(AfterTheImage ? bytes.size() - 12 : afterHeader, Extra);
}

// The signature and a header chunk, then a chunk of Type that claims
// 2 GiB and holds four bytes: 45 bytes in all.
std::string Claims2GiB(const std::string& Type) {
    const std::string head = RedPngWith("").substr(0, 8 + 12 + 13);
    return head + BigEndian(0x7FFFFFFF) + Type + "abcd";
}

// A black-and-white PNG of Width x Height pixels, all black: a few bytes
// for each million pixels.
std::string BlackAndWhitePng(uint32_t Width, uint32_t Height) {
    const std::string header = BigEndian(Width) + BigEndian(Height) + std::string("\x01\0\0\0\0", 5);
    const std::string rows(static_cast<size_t>(Height) * (1 + (Width + 7) / 8), '\0');
    return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", header) + Chunk("IDAT", Deflated(rows)) + Chunk("IEND", "");
}

// A GIF file whose screen is Width x Height pixels, with one black pixel
// drawn on it.
std::string GifScreen(uint32_t Width, uint32_t Height) {
    auto le = [](uint32_t Value) {
        return std::string{static_cast<char>(Value & 0xFF), static_cast<char>(Value >> 8)};
    };
    return "GIF89a" + le(Width) + le(Height) + std::string("\x80\0\0\0\0\0\xFF\xFF\xFF", 9) +
           std::string("\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0\x3B", 16);
}

// A 143-byte GIF file of one pixel that takes entry 9 of its 16-colour
// palette, (32, 69, 77): bytes 40 to 43 of the file read " EMF", and the
// file is as long as an enhanced metafile's header.
std::string GifWithEmfAtByte40() {
    std::string palette;
    for (int i = 0; i < 16; ++i)
        palette += i == 9 ? std::string(" EM") : i == 10 ? std::string("F\0\0", 3) : std::string(3, '\0');
    // LZW codes of 5 bits: clear (16), 9, end (17).
    const std::string image("\x2C\0\0\0\0\x01\0\x01\0\0\x04\x02\x30\x45\0", 15);
    const std::string comment = std::string("\x21\xFE\x3E", 3) + std::string(62, 'c') + std::string(1, '\0');
    return "GIF89a" + std::string("\x01\0\x01\0\x83\0\0", 7) + palette + image + comment + "\x3B";
}

// A JPEG file of a red 6 x 3 picture with a comment that puts " EMF" at
// bytes 40 to 43.
std::string JpegWithEmfAtByte40() {
    TBitmap red;
    PaintRed(red, 6, 3);
    TJPEGImage jpeg;
    jpeg.Assign(&red);
    TStringStream saved;
    jpeg.SaveToStream(saved);
    std::string bytes = saved.DataString();
    // After the start marker and the 18-byte JFIF segment.
    const std::string comment = std::string("\xFF\xFE\0\x16", 4) + std::string(16, 'c') + " EMF";
    return bytes.insert(20, comment);
}

std::string LittleEndian(uint32_t Value) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
    return b;
}

// An icon file whose one image (6 x 3, 32 bits) is the PNG file Png.
std::string IconHolding(const std::string& Png) {
    return std::string("\0\0\1\0\1\0", 6) + std::string("\x06\x03\0\0\1\0\x20\0", 8) +
           LittleEndian(static_cast<uint32_t>(Png.size())) + LittleEndian(22) + Png;
}

// An icon file of Images entries, each pointing at a PNG signature
// followed by a text chunk that runs to the end of the file; each image
// starts inside the text chunk of the one before. Innermost first puts the
// entries in the reverse order, so that each chunk covers those walked
// before it.
std::string IconOfNestedTextChunks(uint32_t Images, bool InnermostFirst) {
    const uint32_t first = 6 + 16 * Images, size = first + 16 * Images + 4;
    std::string icon = std::string("\0\0\1\0", 4) +
                       std::string{static_cast<char>(Images & 0xFF), static_cast<char>(Images >> 8)};
    for (uint32_t i = 0; i < Images; ++i) {
        const uint32_t at = first + 16 * (InnermostFirst ? Images - 1 - i : i);
        icon += std::string("\x06\x03\0\0\1\0\x20\0", 8) + LittleEndian(size - at) + LittleEndian(at);
    }
    for (uint32_t i = 0; i < Images; ++i) {
        const uint32_t at = first + 16 * i;
        icon += "\x89PNG\r\n\x1a\n" + BigEndian(size - 4 - (at + 16)) + "tEXt";
    }
    return icon + BigEndian(0);
}

// Processor time of the process so far: unlike the clock, a busy machine
// does not stretch it.
std::chrono::microseconds CpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

long PeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(PngChunks, WholeFilesLoadWithTheirTextAndOtherAncillaryChunks) {
    const std::string exif("MM\0*\0\0\0\x08\0\0", 10);
    struct Case {
        const char* What;
        std::string Extra;
    } cases[] = {
        {"tEXt", Chunk("tEXt", std::string("Comment\0a plain note", 20))},
        {"zTXt", Chunk("zTXt", std::string("Description\0\0", 13) + Deflated("a compressed note"))},
        {"iTXt uncompressed",
         Chunk("iTXt", std::string("Title\0\0\0en\0Titel\0", 17) + "an international note")},
        {"iTXt compressed",
         Chunk("iTXt", std::string("Title\0\1\0en\0Titel\0", 17) + Deflated("an international note"))},
        {"sPLT", Chunk("sPLT", std::string("colours\0\x08", 9) + std::string("\xFF\0\0\xFF\0\x01", 6))},
        {"eXIf", Chunk("eXIf", exif)},
        {"all of them", Chunk("tEXt", std::string("Comment\0note", 12)) +
                            Chunk("zTXt", std::string("Comment\0\0", 9) + Deflated("note")) +
                            Chunk("iTXt", std::string("Comment\0\1\0\0\0", 12) + Deflated("note")) +
                            Chunk("eXIf", exif)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TStringStream stream(RedPngWith(c.Extra));
        TPicture picture;
        ASSERT_NO_THROW(picture.LoadFromStream(stream));
        ASSERT_STREQ(picture.Graphic()->ClassName(), "TPngImage");
        auto& png = static_cast<TPngImage&>(*picture.Graphic());
        EXPECT_EQ(png.Width(), 6);
        EXPECT_EQ(png.Height(), 3);
        EXPECT_EQ(png.Pixel(5, 2), clRed);
        TStringStream icon(IconHolding(RedPngWith(c.Extra)));
        TIcon fromIcon;
        ASSERT_NO_THROW(fromIcon.LoadFromStream(icon));
        EXPECT_EQ(fromIcon.Width(), 6);
        EXPECT_EQ(fromIcon.Pixel(5, 2), clRed);
    }
}

// A chunk whose length runs past the end of the bytes, whichever the type,
// is refused at once: a 45-byte file claiming a 2 GiB text chunk had the
// reader set aside and fill 2 GB before finding out.
TEST(PngChunks, AChunkRunningPastTheDataIsRefusedWithoutSettingItsLengthAside) {
    const std::string whole = RedPngWith(Chunk("tEXt", std::string("Comment\0note", 12)));
    const size_t data = whole.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    struct Case {
        const char* What;
        std::string Bytes;
    } cases[] = {
        {"zTXt of 2 GiB", Claims2GiB("zTXt")},
        {"iTXt of 2 GiB", Claims2GiB("iTXt")},
        {"tEXt of 2 GiB", Claims2GiB("tEXt")},
        {"sPLT of 2 GiB", Claims2GiB("sPLT")},
        {"eXIf of 2 GiB", Claims2GiB("eXIf")},
        {"an unknown chunk of 2 GiB", Claims2GiB("zzZz")},
        {"a length over 2^31", Claims2GiB("tEXt").replace(33, 4, BigEndian(0xFFFFFFF0))},
        {"a text chunk one byte longer than the file", Claims2GiB("zTXt").replace(33, 4, BigEndian(5))},
        {"cut inside the image data", whole.substr(0, data + 6)},
        {"cut inside a chunk's CRC", whole.substr(0, whole.size() - 2)},
        {"an icon holding a zTXt of 2 GiB", IconHolding(Claims2GiB("zTXt"))},
        {"an icon holding a PNG cut inside its image data", IconHolding(whole.substr(0, data + 6))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const long peakBefore = PeakKiB();
        const auto start = std::chrono::steady_clock::now();
        // The holder picks the class by the first bytes; an image class
        // reads whatever it is given.
        TStringStream stream(c.Bytes);
        TPicture picture;
        EXPECT_THROW(picture.LoadFromStream(stream), EInvalidGraphic);
        EXPECT_TRUE(picture.Empty());
        TIcon icon;
        TStringStream again(c.Bytes);
        EXPECT_THROW(icon.LoadFromStream(again), EInvalidGraphic);
        EXPECT_TRUE(icon.Empty());
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_LT(elapsed, std::chrono::seconds(1));
        EXPECT_LT(PeakKiB() - peakBefore, 64 * 1024) << "kB at the peak";
    }
}

// Every image of an icon file is checked, yet a PNG file shared by many of
// them is walked once: 65535 images of one PNG of 80000 chunks are not
// five billion steps.
TEST(PngChunks, AnIconWhoseImagesShareOnePngIsWalkedOnce) {
    std::string chunks;
    for (int i = 0; i < 80000; ++i)
        chunks += Chunk("zzZz", "");
    const std::string png = RedPngWith(chunks);
    const uint32_t images = 65535, at = 6 + 16 * images;
    std::string icon = std::string("\0\0\1\0\xFF\xFF", 6);
    for (uint32_t i = 0; i < images; ++i)
        icon += std::string("\x06\x03\0\0\1\0\x20\0", 8) + LittleEndian(static_cast<uint32_t>(png.size())) +
                LittleEndian(at);
    icon += png;
    const auto start = std::chrono::steady_clock::now();
    TStringStream stream(icon);
    TIcon loaded;
    ASSERT_NO_THROW(loaded.LoadFromStream(stream));
    EXPECT_EQ(loaded.Width(), 6);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// An icon's PNG images are walked at a cost bounded by the file's size,
// however many images it lists: 65,535 images each starting inside the
// text chunk of the one before (3 MB) took half a minute, the CRC of each
// chunk being made anew once per image. Images that overlap so are
// refused; images side by side load.
TEST(PngChunks, AnIconsImagesCostNoMoreThanItsBytesWhateverTheirNumber) {
    const std::string png = RedPngWith(Chunk("tEXt", std::string("Comment\0note", 12)));
    const uint32_t at = 6 + 2 * 16, size = static_cast<uint32_t>(png.size());
    const std::string sideBySide = std::string("\0\0\1\0\2\0", 6) + std::string("\x06\x03\0\0\1\0\x20\0", 8) +
                                   LittleEndian(size) + LittleEndian(at) +
                                   std::string("\x06\x03\0\0\1\0\x20\0", 8) + LittleEndian(size) +
                                   LittleEndian(at + size) + png + png;
    struct Case {
        const char* What;
        std::string Icon;
        bool Loads;
    } cases[] = {
        {"65,535 images, each inside the one before", IconOfNestedTextChunks(65535, false), false},
        {"65,535 images, each covering the one before", IconOfNestedTextChunks(65535, true), false},
        {"two whole images side by side", sideBySide, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const auto start = CpuTime();
        TStringStream stream(c.Icon);
        TPicture picture;
        TIcon icon;
        TStringStream again(c.Icon);
        if (c.Loads) {
            ASSERT_NO_THROW(picture.LoadFromStream(stream));
            EXPECT_EQ(picture.Width(), 6);
            ASSERT_NO_THROW(icon.LoadFromStream(again));
            EXPECT_EQ(icon.Pixel(5, 2), clRed);
        } else {
            EXPECT_THROW(picture.LoadFromStream(stream), EInvalidGraphic);
            EXPECT_TRUE(picture.Empty());
            EXPECT_THROW(icon.LoadFromStream(again), EInvalidGraphic);
            EXPECT_TRUE(icon.Empty());
        }
        EXPECT_LT(CpuTime() - start, std::chrono::seconds(1));
    }
}

// Text chunks are never shown: however many a file holds and whatever they
// inflate to, it loads at once and their text takes no memory, as a PNG of
// its own and inside an icon. A 17 KB file of 16 zTXt chunks of 1 MiB of
// text each took 145 MB, and 4,000 small compressed chunks ten seconds.
TEST(PngChunks, TextChunksCostNeitherMemoryNorTimeWhateverTheirNumberAndSize) {
    const std::string mebibyte = Deflated(std::string(1 << 20, 'a'));
    std::string zTXt, iTXt, zTXt4000;
    for (int i = 0; i < 16; ++i) {
        zTXt += Chunk("zTXt", std::string("Comment\0\0", 9) + mebibyte);
        iTXt += Chunk("iTXt", std::string("Comment\0\1\0\0\0", 12) + mebibyte);
    }
    // Letters that hardly compress, so that each chunk holds about 1 kB.
    uint32_t seed = 1;
    for (int i = 0; i < 4000; ++i) {
        std::string text(1000, ' ');
        for (char& ch : text)
            ch = static_cast<char>('a' + (seed = seed * 1103515245 + 12345) % 26);
        zTXt4000 += Chunk("zTXt", std::string("Comment\0\0", 9) + Deflated(text));
    }
    struct Case {
        const char* What;
        std::string Png;
    } cases[] = {
        {"16 zTXt of 1 MiB", RedPngWith(zTXt)},
        {"16 iTXt of 1 MiB", RedPngWith(iTXt)},
        {"16 zTXt of 1 MiB after the image data", RedPngWith(zTXt, true)},
        {"4,000 zTXt of 1 kB", RedPngWith(zTXt4000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string icon = IconHolding(c.Png);
        const long peakBefore = PeakKiB();
        const auto start = CpuTime();
        TStringStream stream(c.Png);
        TPicture picture;
        ASSERT_NO_THROW(picture.LoadFromStream(stream));
        EXPECT_EQ(picture.Width(), 6);
        EXPECT_EQ(static_cast<TPngImage&>(*picture.Graphic()).Pixel(5, 2), clRed);
        TStringStream inIcon(icon);
        TIcon fromIcon;
        ASSERT_NO_THROW(fromIcon.LoadFromStream(inIcon));
        EXPECT_EQ(fromIcon.Pixel(5, 2), clRed);
        EXPECT_LT(CpuTime() - start, std::chrono::seconds(1));
        EXPECT_LT(PeakKiB() - peakBefore, 64 * 1024) << "kB at the peak";
    }
}

// The pixels are kept at 32 bits each whatever the file stores: a picture
// whose pixels would take more than 128 MB so is refused before anything is
// set aside for it, whichever format claims it. A few bytes of a file stand
// for millions of pixels here.
TEST(PictureSize, PicturesOfMoreThan128MBOfPixelsAreRefusedBeforeTheyAreRead) {
    struct Case {
        const char* What;
        std::string Bytes;
        int Width; // 0: refused
    } cases[] = {
        {"PNG of 2000 x 1000", BlackAndWhitePng(2000, 1000), 2000},
        {"PNG of 8192 x 4096, 128 MB", BlackAndWhitePng(8192, 4096), 8192},
        {"PNG of 8192 x 4097", BlackAndWhitePng(8192, 4097), 0},
        {"PNG of 10000 x 10000", BlackAndWhitePng(10000, 10000), 0},
        {"GIF of 3000 x 3000", GifScreen(3000, 3000), 3000},
        {"GIF of 16000 x 16000", GifScreen(16000, 16000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const long peakBefore = PeakKiB();
        TStringStream stream(c.Bytes);
        TPicture picture;
        if (c.Width > 0) {
            ASSERT_NO_THROW(picture.LoadFromStream(stream));
            EXPECT_EQ(picture.Width(), c.Width);
            continue;
        }
        EXPECT_THROW(picture.LoadFromStream(stream), EInvalidGraphic);
        EXPECT_TRUE(picture.Empty());
        EXPECT_LT(PeakKiB() - peakBefore, 64 * 1024) << "kB at the peak";
    }
}

// The holder knows an icon by its first bytes and by its extension, and
// keeps it an icon when copied; a Windows metafile, which nothing here can
// play, is refused saying so rather than as an unknown format.
TEST(PictureFormats, IconsLoadAndWindowsMetafilesAreRefusedByName) {
    testsupport::TempDir dir;
    TBitmap red;
    PaintRed(red, 5, 4);
    TIcon made;
    made.Assign(&red);
    TStringStream saved;
    made.SaveToStream(saved);
    const std::string ico = saved.DataString();
    framework::WriteFileBytes(dir.File("logo.ico"), ico);

    TPicture fromBytes, fromFile, copy;
    TStringStream stream(ico);
    ASSERT_NO_THROW(fromBytes.LoadFromStream(stream));
    ASSERT_NO_THROW(fromFile.LoadFromFile(dir.File("logo.ico")));
    copy.Assign(&fromBytes);
    for (TPicture* p : {&fromBytes, &fromFile, &copy}) {
        ASSERT_NE(p->Graphic(), nullptr);
        EXPECT_STREQ(p->Graphic()->ClassName(), "TIcon");
        EXPECT_EQ(p->Width(), 5);
        EXPECT_EQ(static_cast<TIcon&>(*p->Graphic()).Pixel(4, 3), clRed);
    }

    const std::string wmf = std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0');
    const std::string emf =
        std::string("\x01\0\0\0", 4) + std::string(36, '\0') + " EMF" + std::string(80, '\0');
    framework::WriteFileBytes(dir.File("placeable.wmf"), wmf);
    framework::WriteFileBytes(dir.File("enhanced.emf"), emf);
    // A metafile without the placeable header is known by its name only.
    framework::WriteFileBytes(dir.File("plain.wmf"),
                              std::string("\x01\0\x09\0\0\x03", 6) + std::string(40, '\0'));
    const std::string refused = "Windows metafiles (WMF and EMF) cannot be drawn on this system";
    for (const std::string& bytes : {wmf, emf}) {
        TStringStream in(bytes);
        TPicture picture;
        try {
            picture.LoadFromStream(in);
            ADD_FAILURE() << "a metafile was taken";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), refused);
        }
        EXPECT_TRUE(picture.Empty());
    }
    for (const char* name : {"placeable.wmf", "enhanced.emf", "plain.wmf"}) {
        SCOPED_TRACE(name);
        TPicture picture;
        try {
            picture.LoadFromFile(dir.File(name));
            ADD_FAILURE() << "a metafile was taken";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), refused);
        }
        EXPECT_TRUE(picture.Empty());
    }
}

// A Windows metafile is known by its signature only when no other format's
// first bytes claim the file: a GIF whose palette, or a JPEG whose comment,
// holds " EMF" at byte 40 was refused as an enhanced metafile.
TEST(PictureFormats, AGifOrJpegHoldingEmfAtByte40LoadsAsItself) {
    testsupport::TempDir dir;
    struct Case {
        const char* What;
        std::string Bytes;
        const char* File;
        TColor Pixel;
    } cases[] = {
        {"GIF", GifWithEmfAtByte40(), "palette.gif", RGB(32, 69, 77)},
        {"JPEG", JpegWithEmfAtByte40(), "comment.jpg", clRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_EQ(c.Bytes.substr(40, 4), " EMF");
        ASSERT_GE(c.Bytes.size(), 108u);
        framework::WriteFileBytes(dir.File(c.File), c.Bytes);
        TPicture fromBytes, fromFile;
        TStringStream in(c.Bytes);
        ASSERT_NO_THROW(fromBytes.LoadFromStream(in));
        ASSERT_NO_THROW(fromFile.LoadFromFile(dir.File(c.File)));
        for (TPicture* p : {&fromBytes, &fromFile}) {
            ASSERT_NE(p->Graphic(), nullptr);
            auto& raster = static_cast<TRasterGraphic&>(*p->Graphic());
            const TColor pixel = raster.Pixel(0, 0);
            // JPEG keeps colours only nearly.
            EXPECT_NEAR(pixel & 0xFF, c.Pixel & 0xFF, 8);
            EXPECT_NEAR((pixel >> 8) & 0xFF, (c.Pixel >> 8) & 0xFF, 8);
            EXPECT_NEAR((pixel >> 16) & 0xFF, (c.Pixel >> 16) & 0xFF, 8);
        }
    }
}
