// Shared routines of the report engine that need no component: numbers,
// texts, brackets, page lists, hexadecimal streams, temporary files,
// display scale and drawing helpers.
#include "report/dudUtils.h"

#include <algorithm>

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>

#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "gui/Application.h"
#include "gui/ImageList.h"
#include "gui/Images.h"
#include "platform/Dispatcher.h"
#include "platform/Paths.h"
#include "platform/ScopeExit.h"

// ---- Geometry ------------------------------------------------------------------

TdudRect dudRect(double Left, double Top, double Right, double Bottom) {
    return TdudRect{Left, Top, Right, Bottom};
}

TdudRectArea::TdudRectArea(double Left, double Top, double Right, double Bottom)
    : X(Left), Y(Top), X1(Right), Y1(Bottom) {}

// Touching is not overlapping: the areas must share more than 0.0001 in width. One spanning 0 to
// 10 and another starting at 10 give false, so rounding noise at a common edge does not count.
bool TdudRectArea::InterceptsX(const TdudRectArea& A) const {
    return A.X < X1 - 0.0001 && A.X1 > X + 0.0001;
}

bool TdudRectArea::InterceptsY(const TdudRectArea& A) const {
    return A.Y < Y1 - 0.0001 && A.Y1 > Y + 0.0001;
}

// The shared strip as a new area owned by the caller, or null without an overlap. Only the
// horizontal bounds carry meaning, both vertical ones are 0: 0 to 10 with 5 to 20 gives 5 to 10.
std::unique_ptr<TdudRectArea> TdudRectArea::InterceptX(const TdudRectArea& A) const {
    if (!InterceptsX(A)) return nullptr;
    return std::make_unique<TdudRectArea>(Max(X, A.X), 0, Min(X1, A.X1), 0);
}

// The vertical counterpart, with X and X1 left at 0.
std::unique_ptr<TdudRectArea> TdudRectArea::InterceptY(const TdudRectArea& A) const {
    if (!InterceptsY(A)) return nullptr;
    return std::make_unique<TdudRectArea>(0, Max(Y, A.Y), 0, Min(Y1, A.Y1));
}

// ---- Numbers and texts ---------------------------------------------------------

double dudStrToFloat(const std::string& S) {
    const char sep = FormatSettings().DecimalSeparator;
    std::string t;
    t.reserve(S.size());
    for (char c : S) {
        if (c == ' ') continue;
        // Comma and point both become the current decimal separator, so "1,5" and "1.5" read alike
        // under either setting. Neither is taken as a thousands separator; only spaces may group
        // digits.
        t += (c == ',' || c == '.') ? sep : c;
    }
    return StrToFloat(t);
}

std::string dudFloatToStr(double D) {
    // Whole numbers are written without decimals, others rounded to two, so the text may lose
    // precision: 0.125 cannot be read back from it. Use dudExactFloatToStr where the value must
    // survive.
    if (D == std::trunc(D)) return FloatToStr(D);
    return Format("%2.2f", {D});
}

std::string dudExactFloatToStr(double D) {
    if (std::isnan(D)) return "NaN";
    if (std::isinf(D)) return D > 0 ? "INF" : "-INF";
    // 15 digits as the platform writes numbers, more only where those read
    // back as another number.
    for (int precision = 15; precision < 17; ++precision) {
        const std::string text = FloatToStrF(D, ffGeneral, precision, 0);
        double back = 0;
        if (TryStrToFloat(text, back) && back == D) return text;
    }
    // Seventeen significant digits identify a double, so this last form needs no reading back. The
    // sum 0.1 + 0.2 ends here as 0.30000000000000004, since 15 and 16 digits both read back as
    // 0.3.
    return FloatToStrF(D, ffGeneral, 17, 0);
}

bool dudFloatDiff(double A, double B) {
    return std::fabs(A - B) > 0.0001;
}

void dudCheckPropertyMax(const char* Name, double Value, double Max) {
    // NaN fails this comparison too and is therefore rejected like a value that is too large.
    if (Value <= Max) return;
    throw EConvertError(std::string("Invalid property value ") + Name + "=\"" + dudExactFloatToStr(Value) +
                        "\" (at most " + dudExactFloatToStr(Max) + ")");
}

void dudCheckPropertyRange(const char* Name, double Value, double Min, double Max) {
    // Both bounds are allowed values; NaN satisfies neither comparison and ends in the exception.
    if (Value >= Min && Value <= Max) return;
    throw EConvertError(std::string("Invalid property value ") + Name + "=\"" + dudExactFloatToStr(Value) +
                        "\" (" + dudExactFloatToStr(Min) + " to " + dudExactFloatToStr(Max) + ")");
}

std::string ChangeChars(const std::string& S, char FromChar, char ToChar) {
    std::string r = S;
    for (char& c : r)
        if (c == FromChar) c = ToChar;
    return r;
}

std::string dudUnixPath2WinPath(const std::string& Path) {
    return ChangeChars(Path, '/', '\\');
}

std::string dudStreamToString(TStream& Stream) {
    static const char digits[] = "0123456789ABCDEF";
    // The whole stream is converted wherever its position was, and the position is not put back
    // afterwards, unlike in dudStreamCRC32.
    Stream.SetPosition(0);
    std::string bytes = Stream.ReadRemaining();
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes must be unsigned here: a negative char would shift to a negative index into the
    // digits. Byte 0x1F gives "1F", high half first.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

void dudStringToStream(const std::string& S, TStream& Stream) {
    std::string bytes;
    // Digits are taken in pairs, and a single one left at the end is ignored.
    for (size_t i = 0; i + 1 < S.size(); i += 2) {
        int hi = HexValue(S[i]), lo = HexValue(S[i + 1]);
        // Decoding stops at the first pair that is not hexadecimal, without an error; the bytes
        // before it are still written. "41zz42" writes the one byte 0x41.
        if (hi < 0 || lo < 0) break;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    Stream.SetPosition(0);
    Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

uint32_t dudStreamCRC32(TStream& Stream) {
    // The checksum covers the stream from its start, and the caller's position is restored, so a
    // stream can be checked in the middle of being read.
    int64_t keep = Stream.Position();
    Stream.SetPosition(0);
    std::string bytes = Stream.ReadRemaining();
    Stream.SetPosition(keep);
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void dudSetCommaText(const std::string& Text, TStrings& List, char Comma) {
    List.Clear();
    size_t p = 0;
    // Pieces are cut as they stand, without quoting or trimming. An empty piece between two
    // separators is kept, one after a final separator is not: "a,,b," gives "a", an empty text and
    // "b".
    while (p < Text.size()) {
        size_t sep = Text.find(Comma, p);
        if (sep == std::string::npos) {
            List.Add(Text.substr(p));
            break;
        }
        List.Add(Text.substr(p, sep - p));
        p = sep + 1;
    }
}

void dudParseDilimitedText(TStrings& List, const std::string& Text, char Delimiter) {
    List.Clear();
    if (Text.empty() || (Text.size() == 1 && Text[0] == Delimiter)) return;
    // 1-based positions as the rule is stated: a delimiter at the start of
    // a piece belongs to that piece.
    size_t s = 1;
    const size_t n = Text.size();
    for (size_t i = 1; i <= n; ++i) {
        // A cut needs at least one character before the delimiter in the current piece. With ";"
        // the text ";a;b;" therefore gives ";a" and then "b;".
        const bool cut = Text[i - 1] == Delimiter && i > s;
        if (i == n) {
            // The last piece keeps a final delimiter.
            if (cut || List.Count() > 0) List.Add(Text.substr(s - 1));
        } else if (cut) {
            List.Add(Text.substr(s - 1, i - s));
            s = i + 1;
        }
    }
}

void dudParsePageNumbers(const std::string& Text, TStrings& List, int Total) {
    List.Clear();
    std::string s;
    for (char c : Text)
        if (c != ' ') s += c;
    if (s.empty()) return;
    // An open range runs to the last page: "5-" with a Total of 12 becomes "5-12".
    if (s.back() == '-') s += IntToStr(Total);
    // The added comma lets the last item be finished by the same branch as the others.
    s += ',';
    std::string current;
    int rangeStart = -1;
    for (char c : s) {
        if (c == '-') {
            // The number read so far becomes the start of a range, which stays pending until the
            // next comma supplies its end.
            rangeStart = StrToInt(current);
            current.clear();
        } else if (c == ',') {
            int value = StrToInt(current);
            current.clear();
            if (rangeStart >= 0) {
                // Pages beyond the last one cannot be printed: a range
                // stops there, so that "1-2000000000" does not fill the
                // memory with numbers of pages that do not exist.
                const int last = std::min(value, std::max(Total, 0));
                // With a Total of 4, "3-9" adds 3 and 4. A range whose end lies below its start
                // adds nothing.
                for (int n = rangeStart; n <= last; ++n)
                    List.Add(IntToStr(n));
                rangeStart = -1;
            } else {
                // A single number is taken as given; Total limits ranges only, so the caller may
                // receive a page beyond the last one.
                List.Add(IntToStr(value));
            }
        } else {
            current += c;
        }
    }
}

std::string dudGetBrackedVariableW(const std::string& Str, const std::string& OpenBracket,
                                   const std::string& CloseBracket, int& i, int& j) {
    // Positions i and j count from 1. On success i is the first character of the opening bracket
    // and j the last of the closing one: "<%a%>" scanned from 1 gives "a" with i = 1 and j = 5.
    std::string result;
    j = i;
    const int len = static_cast<int>(Str.size());
    if (len == 0 || len < j) return result;
    int depth = 0;
    bool inDouble = false, inSingle = false;
    int p = i - 1;
    do {
        ++p;
        if (p > len) break;
        const size_t at = static_cast<size_t>(p - 1);
        // Brackets inside quotes do not count, so a text such as ["]"] ends at its second closing
        // bracket.
        if (!inDouble && !inSingle) {
            if (Str.compare(at, OpenBracket.size(), OpenBracket) == 0) {
                // Only the outermost opening bracket moves i; nested ones just deepen the count,
                // so "[a[b]]" yields "a[b]".
                if (depth == 0) i = p;
                ++depth;
            } else if (Str.compare(at, CloseBracket.size(), CloseBracket) == 0) {
                --depth;
            }
        }
        // A quote of one kind inside the other is plain text and switches nothing.
        if (Str[at] == '"' && !inSingle)
            inDouble = !inDouble;
        else if (Str[at] == '\'' && !inDouble)
            inSingle = !inSingle;
    } while (depth != 0 && p < len);
    j = p;
    // Equal positions with an empty result tell the caller that no bracketed text began here.
    if (i == j) return result;
    int start = i + static_cast<int>(OpenBracket.size());
    if (j - start > 0) result = Str.substr(static_cast<size_t>(start - 1), static_cast<size_t>(j - start));
    j = j + static_cast<int>(CloseBracket.size()) - 1;
    return result;
}

// ---- Errors ---------------------------------------------------------------------

namespace {
std::mutex& MessageLock() {
    static std::mutex lock;
    return lock;
}
TdudMessageHandler& MessageHandler() {
    // A person at a display reads it in a message box. A worker thread may
    // open no window (the order server prepares its tickets on one), and
    // without a display the platform writes the text to standard error.
    static TdudMessageHandler handler = [](const std::string& Caption, const std::string& Text) {
        if (!platform::Dispatcher::Instance().IsMainThread()) {
            std::cerr << Caption << ": " << Text << std::endl;
            return;
        }
        // The caption only selects the kind of box, information when empty and error otherwise;
        // its text is not shown.
        gui::MessageDlg(Text, Caption.empty() ? gui::mtInformation : gui::mtError, gui::mbOK);
    };
    return handler;
}
} // namespace

TdudMessageHandler dudSetMessageHandler(TdudMessageHandler Handler) {
    std::lock_guard<std::mutex> guard(MessageLock());
    // The former handler goes back to the caller, who can install it again later. An empty handler
    // silences messages, as dudShowMessage tests for one.
    TdudMessageHandler old = std::move(MessageHandler());
    MessageHandler() = std::move(Handler);
    return old;
}

void dudShowMessage(const std::string& Caption, const std::string& Text) {
    TdudMessageHandler handler;
    {
        std::lock_guard<std::mutex> guard(MessageLock());
        // The handler is copied under the lock but called outside it. The mutex is not recursive,
        // so a handler that shows another message or replaces the handler would otherwise lock up,
        // and an open message box would hold up other threads.
        handler = MessageHandler();
    }
    if (handler) handler(Caption, Text);
}

// ---- Files ----------------------------------------------------------------------

std::string GetTemporaryFolder() {
    std::error_code ec;
    // This overload reports failure through ec instead of throwing, which leaves room for the
    // fallback.
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) dir = "/tmp";
    return dir;
}

std::string GetTempFile() {
    // The file already exists, empty, when its name is returned; removing it is up to the caller.
    return dudCreateTempFile(std::string());
}

void dudSaveFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write) {
    // The new file lives in the same folder, so that taking the old one's
    // place is a rename within one file system.
    static std::mutex lock;
    static std::mt19937 random{std::random_device{}()};
    unsigned n;
    {
        // The generator is shared by all threads and its state is not synchronized, so drawing a
        // number needs the lock.
        std::lock_guard<std::mutex> guard(lock);
        n = random();
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x~", n);
    const std::string tmp = FileName + suffix;
    std::error_code ec;
    {
        // Declared before the stream so that it is destroyed after it: when Write throws, the file
        // is closed first and then removed, and the old file under FileName stays untouched.
        platform::ScopeFail undo([&] { std::filesystem::remove(tmp, ec); });
        TFileStream stream(tmp, fmCreate);
        Write(stream);
    }
    // The inner block has ended, so the stream is closed before its file takes the final name.
    std::filesystem::rename(tmp, FileName, ec);
    if (ec) {
        // A separate error code keeps the removal from overwriting ec, whose message goes into the
        // exception.
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        throw EWriteError("Cannot save file \"" + FileName + "\". " + ec.message());
    }
}

std::string dudCreateTempFile(const std::string& Folder) {
    // A folder that does not exist is replaced by the temporary folder without an error.
    std::string dir = Folder.empty() || !DirectoryExists(Folder) ? GetTemporaryFolder() : Folder;
    dir = IncludeTrailingPathDelimiter(dir);
    static std::mutex lock;
    static std::mt19937 random{std::random_device{}()};
    // Any failed opening, whether the name is taken or the folder cannot be written, costs one
    // attempt; the limit keeps an unwritable folder from looping forever.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned n;
        {
            std::lock_guard<std::mutex> guard(lock);
            n = random() & 0xFFFF;
        }
        std::string name = dir + "fr" + IntToHex(static_cast<int32_t>(n), 4) + ".tmp";
        // "x": created here, never an existing file.
        if (FILE* f = std::fopen(name.c_str(), "wbx")) {
            std::fclose(f);
            return name;
        }
    }
    throw EFCreateError("Cannot create a temporary file in \"" + dir + "\"");
}

std::string GetAppFileName() {
    return platform::ExecutablePath();
}

std::string GetAppPath() {
    return IncludeTrailingPathDelimiter(ExtractFilePath(GetAppFileName()));
}

// ---- Display --------------------------------------------------------------------

void GetDisplayScale(TCanvas& Canvas, bool Flag, double& ScaleX, double& ScaleY) {
    // Without display modes to ask, the canvas density is all there is.
    (void)Flag;
    // 96 pixels per inch is scale 1, so 144 gives 1.5. The vertical scale is taken to be the same.
    ScaleX = Canvas.PixelsPerInch() / 96.0;
    ScaleY = ScaleX;
}

void ScaleBitmap(TBitmap& Bitmap, int PPI) {
    // Bitmaps are only enlarged; at 96 or below the bitmap keeps its size.
    if (PPI <= 96) return;
    TBitmap source;
    // The pixels are copied first because the resizing below discards them. At 144 a 16 by 16
    // bitmap becomes 24 by 24.
    source.Assign(&Bitmap);
    int w = static_cast<int>(Round(Bitmap.Width() * PPI / 96.0));
    int h = static_cast<int>(Round(Bitmap.Height() * PPI / 96.0));
    Bitmap.SetSize(0, 0);
    Bitmap.SetSize(w, h);
    Bitmap.Canvas().StretchDraw(Rect(0, 0, w, h), source);
}

// ---- Drawing helpers --------------------------------------------------------------

void dudSetBkMode(TCanvas& Canvas, TBkMode Mode) {
    Canvas.SetBkMode(Mode);
}

void TransparentFillRect(TCanvas& Canvas, int Left, int Top, int Right, int Bottom, TColor Color) {
    Canvas.TranslucentFillRect(Rect(Left, Top, Right, Bottom), Color);
}

void dudMakeDisabledImage(TBitmap& Bitmap) {
    for (int y = 0; y < Bitmap.Height(); ++y)
        for (int x = 0; x < Bitmap.Width(); ++x) {
            int32_t c = ColorToRGB(Bitmap.Pixel(x, y));
            int avg = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
            // The gray is compressed into the light range from 150 for black to 235 for white; an
            // average of 120 becomes 190.
            int v = std::min<int>(255, static_cast<int>(Round(avg / 3.0)) + 150);
            Bitmap.SetPixel(x, y, RGB(v, v, v));
        }
}

void dudAssignImages(TBitmap& Bitmap, int DX, int DY, TImageList& List, TImageList* DisabledList) {
    // A step of zero or less would keep the loop below from ever reaching the end of the bitmap.
    if (DX <= 0 || DY <= 0) return;
    int x = 0, y = 0;
    while (y < Bitmap.Height()) {
        TBitmap cell;
        cell.SetSize(DX, DY);
        // The whole bitmap is drawn unscaled but shifted, so that the part at x, y falls into the
        // cell. Cells are taken row by row: a 48 by 16 strip with 16 by 16 cells gives three.
        cell.Canvas().StretchDraw(Rect(-x, -y, Bitmap.Width() - x, Bitmap.Height() - y), Bitmap);
        // The bottom left pixel of each cell names its transparent colour.
        TColor mask = cell.Pixel(0, DY - 1);
        List.AddMasked(cell, mask);
        if (DisabledList) {
            dudMakeDisabledImage(cell);
            // The mask is read again because graying has changed that pixel's colour too. Adding
            // to both lists in step keeps the indexes matching if they started with equal counts.
            DisabledList->AddMasked(cell, cell.Pixel(0, DY - 1));
        }
        x += DX;
        if (x >= Bitmap.Width()) {
            x = 0;
            y += DY;
        }
    }
}

void dudDrawTransparent(TCanvas& Canvas, int X, int Y, const TBitmap* Bitmap) {
    if (!Bitmap) return;
    TBitmap copy;
    // Transparency is set on a copy, since the caller's bitmap is const and must keep its own
    // setting.
    copy.Assign(Bitmap);
    copy.SetTransparent(true);
    Canvas.Draw(X, Y, copy);
}

void PrintBitmap(TCanvas& Canvas, const TRect& R, const TGraphic& Bitmap) {
    Canvas.StretchDraw(R, Bitmap);
}

void DrawBitmap(TCanvas& Canvas, const TRect& R, const TGraphic& Bitmap) {
    Canvas.StretchDraw(R, Bitmap);
}

void dudDrawTransparentBitmap(TCanvas& Canvas, const TRect& R, const TBitmap& Bitmap, TColor TransparentColor,
                              bool UseDIB) {
    (void)UseDIB;
    TBitmap copy;
    copy.Assign(&Bitmap);
    copy.SetTransparentColor(TransparentColor);
    copy.SetTransparent(true);
    Canvas.StretchDraw(R, copy);
}

void dudDrawGraphic(TCanvas& Canvas, const TRect& R, const TGraphic& Graphic, bool IsPrinting,
                    bool HighQuality, bool Transparent, TColor TransparentColor) {
    (void)IsPrinting;
    (void)HighQuality;
    // The white brush stays selected on the canvas after the call.
    Canvas.Brush().SetColor(clWhite);
    if (Transparent) {
        // Only raster pictures can have a colour left out; others are stretched as they are, even
        // with Transparent set. A TransparentColor of clNone stands for the picture's own
        // transparent colour.
        if (auto* bmp = dynamic_cast<const TRasterGraphic*>(&Graphic)) {
            TBitmap copy;
            copy.Assign(bmp);
            dudDrawTransparentBitmap(Canvas, R, copy,
                                     TransparentColor == clNone ? copy.TransparentColor() : TransparentColor,
                                     false);
            return;
        }
    }
    Canvas.StretchDraw(R, Graphic);
}

void SwapInt(int& A, int& B) {
    std::swap(A, B);
}

void dudDrawArrow(TCanvas& Canvas, const TRect& R, TColor Color, bool Vertical, bool Reversed) {
    // Brush and pen are not restored, so the caller sets them anew before drawing anything else.
    Canvas.Brush().SetColor(Color);
    Canvas.Brush().SetStyle(bsSolid);
    Canvas.Pen().SetColor(Color);
    Canvas.Pen().SetWidth(1);
    Canvas.Pen().SetStyle(psSolid);
    int w = R.Width(), h = R.Height();
    // An even width or height has no middle pixel, so the arrow moves one pixel left or up.
    int ox = (w % 2 == 0) ? -1 : 0;
    int oy = (h % 2 == 0) ? -1 : 0;
    int q = static_cast<int>(Round((w / 2) * 0.5));
    int p = w - 2 * q;
    // An even base puts the tip exactly halfway. For 20 by 20, q is 5, p is 10, the arrow's depth
    // a is 5 and d is 8.
    if (p % 2) --p;
    int a = p / 2;
    int d = h / 2 - a / 2;
    TRect r = R;
    if (Vertical) {
        r.Left += q;
        r.Right -= q;
        r.Top += d;
        r.Bottom -= d;
        r.Left += ox;
        r.Right += ox;
        int top = r.Top;
        // Reversing swaps base and tip within the same space. In the 20 by 20 case at the origin,
        // the base at 8 with its tip at 13 becomes a base at 13 with its tip at 8.
        if (Reversed) {
            top = r.Top + a;
            a = -a;
        }
        TPoint pts[3] = {{r.Left, top}, {r.Left + p / 2, top + a}, {r.Left + p, top}};
        Canvas.Polygon(pts);
    } else {
        // The sideways arrow uses the same offsets with the axes exchanged; as q comes from the
        // width and d from the height, it is centred when R is square.
        r.Left += d;
        r.Right -= d;
        r.Top += q;
        r.Bottom -= q;
        r.Top += oy;
        r.Bottom += oy;
        int left = r.Left;
        if (Reversed) {
            left = r.Left + a;
            a = -a;
        }
        TPoint pts[3] = {{left, r.Top}, {left, r.Top + p}, {left + a, r.Top + p / 2}};
        Canvas.Polygon(pts);
    }
}

void dudDrawMetafile(TCanvas& Canvas, const TRect& R, const TMetafile* Metafile) {
    if (!Metafile || Metafile->Empty()) return;
    Canvas.StretchDraw(R, *Metafile);
}
