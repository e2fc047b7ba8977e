// Shared routines of the report engine: tolerant number parsing and short
// number printing, delimited and page-range texts, the [bracket] search,
// hexadecimal streams and CRC-32, component lookup by dotted name, the
// common error report, temporary files, display scale, rectangle areas and
// small drawing helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/Graphics.h"
#include "platform/Exception.h"

// A class or component that a stored name refers to is not there.
MT_DECLARE_EXCEPTION(EClassNotFound, Exception);

class TStream;
class TStrings;
class TComponent;
class TBitmap;
class TGraphic;
class TImageList;
class TMetafile;
class TdudComponent;
class TdudReport;

// ---- Geometry ------------------------------------------------------------------

// A rectangle in report pixels (96 per inch).
struct TdudRect {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
};

TdudRect dudRect(double Left, double Top, double Right, double Bottom);

// An area by its edges; overlap tests use the tolerance 0.0001.
class TdudRectArea {
public:
    TdudRectArea(double Left, double Top, double Right, double Bottom);
    // The component's absolute rectangle.
    explicit TdudRectArea(const TdudComponent* C);

    bool InterceptsX(const TdudRectArea& A) const;
    bool InterceptsY(const TdudRectArea& A) const;
    // The horizontal (vertical) overlap, or nullptr when there is none.
    std::unique_ptr<TdudRectArea> InterceptX(const TdudRectArea& A) const;
    std::unique_ptr<TdudRectArea> InterceptY(const TdudRectArea& A) const;
    static double Max(double A, double B) { return A > B ? A : B; }
    static double Min(double A, double B) { return A < B ? A : B; }

    double X, Y, X1, Y1;
};

// ---- Numbers and texts ---------------------------------------------------------

// "," and "." both count as the decimal separator and blanks are dropped;
// raises EConvertError for text that is no number.
double dudStrToFloat(const std::string& S);
// Whole numbers in the shortest form, others with two decimals ("2.50").
std::string dudFloatToStr(double D);
// The shortest text that reads back as D itself ("NaN", "INF" and "-INF"
// for those): how a refused value is shown, so one just outside a range
// does not show rounded into it.
std::string dudExactFloatToStr(double D);
// True when the values differ by more than 0.0001.
bool dudFloatDiff(double A, double B);
// Raises EConvertError "Invalid property value Name="Value" (Min to Max)"
// for a value outside the range or not a number: how a property setter
// refuses a size whose cost (pages, columns, pixels, copies, rows) it
// bounds, before anything changes, whether the value comes from code, a
// script or a template (whose reader lists the error and loads the rest).
void dudCheckPropertyRange(const char* Name, double Value, double Min, double Max);
// The same for a count bounded above only: "... (at most Max)".
void dudCheckPropertyMax(const char* Name, double Value, double Max);
std::string ChangeChars(const std::string& S, char FromChar, char ToChar);
std::string dudUnixPath2WinPath(const std::string& Path);

// The whole stream as upper-case hexadecimal text, two digits per byte,
// and back (stopping at the first character that is no hexadecimal digit).
std::string dudStreamToString(TStream& Stream);
void dudStringToStream(const std::string& S, TStream& Stream);
// CRC-32 of the whole stream; the position is kept.
uint32_t dudStreamCRC32(TStream& Stream);

// Pieces between separators; empty inner pieces are kept, a trailing
// separator adds nothing.
void dudSetCommaText(const std::string& Text, TStrings& List, char Comma = ';');
// Pieces cut at delimiters that do not start a piece; a text without any
// delimiter leaves the list empty.
void dudParseDilimitedText(TStrings& List, const std::string& Text, char Delimiter);
// "1,3,5-7" to the page numbers 1 3 5 6 7; a trailing "-" runs to Total.
// Raises EConvertError for a piece that is no integer.
void dudParsePageNumbers(const std::string& Text, TStrings& List, int Total);
// The expression of the bracketed span that starts at or after the 1-based
// position i, without its delimiters. On return i is the opener's position
// and j the position of the closer's last character; i == j means no span.
// Nested openers count; delimiters inside '...' or "..." are ignored.
std::string dudGetBrackedVariableW(const std::string& Str, const std::string& OpenBracket,
                                   const std::string& CloseBracket, int& i, int& j);

// ---- Components ---------------------------------------------------------------

// "Form.Component", "Form.Frame.Component" or a plain name of Owner (or of
// the owner of Owner when Owner is a report); nullptr when nothing is found.
// A failing lookup raises EClassNotFound "Missing " + Name.
TComponent* dudFindComponent(TComponent* Owner, const std::string& Name);
// The name by which Owner refers to C ("" for none).
std::string dudGetFullName(TComponent* Owner, TComponent* C);
// Forms and data modules that dotted names can reach. The application
// registers its data modules here (they are the roots of its components).
void dudRegisterGlobalComponent(TComponent* C);
void dudUnregisterGlobalComponent(TComponent* C);
TComponent* dudFindGlobalComponent(const std::string& Name);

// ---- Errors ---------------------------------------------------------------------

// Reports Text as the report's engine options say: a message, nothing, or
// an exception with the text.
void dudCommonErrorHandler(TdudReport* Report, const std::string& Text);
// Shows an error message titled with the "mbError" text through the
// handler set below.
void dudErrorMsg(const std::string& Text);
// Hands a caption and a text to the message handler. The default one shows
// a message box (an error box when there is a caption) on the main thread
// and writes "Caption: Text" to standard error on any other; without a
// display the box's text goes to standard error too.
void dudShowMessage(const std::string& Caption, const std::string& Text);
using TdudMessageHandler = std::function<void(const std::string& Caption, const std::string& Text)>;
TdudMessageHandler dudSetMessageHandler(TdudMessageHandler Handler);

// ---- Files ----------------------------------------------------------------------

std::string GetTemporaryFolder();
// A new empty file whose name starts with "fr", in the temporary folder.
std::string GetTempFile();
// The same in Folder (the temporary folder when empty).
std::string dudCreateTempFile(const std::string& Folder);
// Saves a file whole or not at all: Write fills a new file beside FileName,
// which then takes FileName's place in one step, so a failed or interrupted
// save leaves the old file as it was. Raises what Write or the file system
// raises (EFCreateError, EWriteError "Cannot save file ..."); the new file
// is removed then.
void dudSaveFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write);
std::string GetAppFileName();
// With a trailing path delimiter.
std::string GetAppPath();

// ---- Display --------------------------------------------------------------------

// The canvas density relative to 96 dots per inch.
void GetDisplayScale(TCanvas& Canvas, bool Flag, double& ScaleX, double& ScaleY);
// Stretches the bitmap by PPI / 96 when PPI is above 96.
void ScaleBitmap(TBitmap& Bitmap, int PPI);

// ---- Drawing helpers --------------------------------------------------------------

void dudSetBkMode(TCanvas& Canvas, TBkMode Mode);
// Blends Color over the rectangle at half strength.
void TransparentFillRect(TCanvas& Canvas, int Left, int Top, int Right, int Bottom, TColor Color);
// Greys every pixel: min(255, round(((R + G + B) div 3) / 3) + 150).
void dudMakeDisabledImage(TBitmap& Bitmap);
// Cuts a strip into DX x DY cells, row by row, into List (and greyed
// copies into DisabledList when given).
void dudAssignImages(TBitmap& Bitmap, int DX, int DY, TImageList& List, TImageList* DisabledList);
void dudDrawTransparent(TCanvas& Canvas, int X, int Y, const TBitmap* Bitmap);
void PrintBitmap(TCanvas& Canvas, const TRect& R, const TGraphic& Bitmap);
void DrawBitmap(TCanvas& Canvas, const TRect& R, const TGraphic& Bitmap);
void dudDrawTransparentBitmap(TCanvas& Canvas, const TRect& R, const TBitmap& Bitmap, TColor TransparentColor,
                              bool UseDIB);
void dudDrawGraphic(TCanvas& Canvas, const TRect& R, const TGraphic& Graphic, bool IsPrinting,
                    bool HighQuality, bool Transparent, TColor TransparentColor);
void SwapInt(int& A, int& B);
// A filled triangle pointing down (or up with Reversed) when Vertical,
// right (or left) otherwise.
void dudDrawArrow(TCanvas& Canvas, const TRect& R, TColor Color, bool Vertical, bool Reversed);
// Plays a vector picture into R (nothing without one).
void dudDrawMetafile(TCanvas& Canvas, const TRect& R, const TMetafile* Metafile);
