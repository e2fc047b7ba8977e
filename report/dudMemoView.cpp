// The text object at run time: filling in data and bracketed expressions,
// display formats, zero and repeated values, highlights, measuring through
// the text renderer, splitting over pages, deferred values and drawing.
#include <cmath>

#include "framework/DateTime.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "gui/Images.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"
#include "report/detail/dudDeviceCoordinates.h"
#include "report/dudBands.h"
#include "report/dudDataSets.h"
#include "report/dudDrawText.h"
#include "report/dudPostProcessor.h"
#include "report/dudReport.h"
#include "report/dudUtils.h"
#include "report/dudVariables.h"
#include "report/dudWideStrings.h"
#include "report/dudXML.h"

namespace {

// Device coordinates and sizes: a stored size or place may be far beyond
// what an int holds.
int R(double v) {
    return report_detail::DeviceCoordinate(v);
}

// The value is not escaped here; callers pass free text through dudStrToXML first.
std::string Attr(const std::string& Name, const std::string& Value) {
    return " " + Name + "=\"" + Value + "\"";
}

std::string BoolText(bool Value) {
    return Value ? "1" : "0";
}

// The value, as a single-precision number, is zero within 0.0001.
bool IsZeroValue(const Variant& V) {
    // Null, empty and string values never count as zero, so a text "0" stays visible under
    // HideZeros.
    if (V.IsNull() || VarIsStr(V) || VarIsEmpty(V)) return false;
    try {
        // A value of 0.00005 counts as zero and 0.001 does not. One that cannot be converted ends
        // in the handler and is kept.
        return std::fabs(static_cast<float>(V.AsDouble())) <= 0.0001f;
    } catch (const std::exception&) {
        return false;
    }
}

// Holds the renderer's lock for a scope.
struct RendererLock {
    TdudDrawText& D;
    // Callers set font, options, gaps and text on the renderer one by one, so the lock must be
    // held from the first setting to the last result read.
    explicit RendererLock(TdudDrawText& AD) : D(AD) { D.Lock(); }
    ~RendererLock() { D.Unlock(); }
};

// Replaces every occurrence of Marker (ignoring case) by Value; searching
// goes on after each replacement.
bool ReplaceMarker(std::string& S, const std::string& Marker, const std::string& Value) {
    bool changed = false;
    size_t from = 0;
    const std::string upperMarker = UpperCase(Marker);
    for (;;) {
        // The upper-case copy is made anew in each round because S has changed. Positions found in
        // it are used in S, which relies on UpperCase keeping the byte length.
        const std::string upper = UpperCase(S);
        const size_t p = upper.find(upperMarker, from);
        if (p == std::string::npos) break;
        S.replace(p, Marker.size(), Value);
        // Going on behind the inserted value keeps a value that contains the marker from looping
        // forever.
        from = p + Value.size();
        changed = true;
    }
    return changed;
}

} // namespace

// ---- Print cycle -----------------------------------------------------------------------------

bool TdudCustomMemoView::CharsetConversion() const {
    // When true, the text methods below convert between UTF-8 and the font's own charset; the
    // default charset needs no conversion.
    return Font().Charset() != DEFAULT_CHARSET && !UseDefaultCharset;
}

// Keeps the text with its expressions, which GetData overwrites with results. A data field is
// filled from the data set each time, so it needs no copy.
void TdudCustomMemoView::BeforePrint() {
    TdudStretcheable::BeforePrint();
    if (!IsDataField()) {
        FTempMemo = Text();
        FTempSaved = true;
    }
}

void TdudCustomMemoView::AfterPrint() {
    // The flag, not the saved text, tells whether there is something to restore, since an empty
    // text is valid too.
    if (FTempSaved) {
        SetText(FTempMemo);
        FTempSaved = false;
    }
    RestoreHighlight();
    TdudStretcheable::AfterPrint();
}

// The order matters: the text is filled first, then the value is given to the report, highlights
// are tested, repeated text is removed, and last the overflow goes to FlowTo.
void TdudCustomMemoView::GetData() {
    TdudStretcheable::GetData();
    // Makes sure there is at least one format before values are formatted.
    if (Formats().Count() == 0) Formats().Add();
    TdudReport* report = Report();
    const bool convert = CharsetConversion();
    if (DataSet() && !DataField().empty()) {
        TdudDataSet* ds = DataSet();
        if (ds->IsBlobField(DataField())) {
            ds->AssignBlobTo(DataField(), &Memo());
            // The text is turned back into single bytes and these are read again in the font's
            // charset, line by line.
            if (convert)
                for (int i = 0; i < Memo().Count(); ++i)
                    Memo().Put(i, AnsiToUnicode(Utf8ToCp1252(Memo()[i]), Font().Charset()));
        } else {
            Value = ds->GetValue(DataField());
            std::string text;
            if (DisplayFormat().Kind != fkText)
                text = FormatData(Value);
            else if (convert)
                text = AnsiToUnicode(Utf8ToCp1252(ds->GetDisplayText(DataField())), Font().Charset());
            else
                text = ds->GetDisplayText(DataField());
            // The test uses the raw value, because a formatted zero such as "0.00" is a string and
            // would not count.
            if (HideZeros && IsZeroValue(Value)) text.clear();
            SetText(text);
        }
    } else if (AllowExpressions) {
        std::string text = Text();
        ExpandMemoVariables(text);
        SetText(text);
    }
    // Must come before the highlights, whose conditions may refer to the value just read.
    if (report) report->SetLocalValue(Value);

    for (int i = 0; i < Highlights().Count(); ++i) {
        TdudHighlight* h = Highlights().Items(i);
        if (Trim(h->Condition).empty() || !report) continue;
        const Variant v = report->Calc(h->Condition);
        // A Boolean result is used directly; other types must compare equal to true.
        if (VarIsType(v, varBoolean) ? v.AsBoolean() : VarSameValue(v, Variant(true))) {
            // The normal look is saved only once. If GetData ran again before RestoreHighlight, a
            // second save would store the highlighted look as the normal one.
            if (!FHighlightActivated) {
                // The copy is created with the current fill's type, since the highlight may bring
                // a fill of another type.
                FTempFill = dudCreateFill(FillType());
                FTempFill->Assign(&Fill());
                FTempFont = std::make_unique<TFont>();
                FTempFont->Assign(&Font());
                FTempFrame = std::make_unique<TdudFrame>();
                FTempFrame->Assign(&Frame());
                FTempVisible = Visible();
                FHighlightActivated = true;
            }
            ApplyHighlight(h);
            // The first condition that holds wins; later highlights are not evaluated.
            break;
        }
    }

    // Compares with the last text shown: A, A, B prints as A, blank, B. FLastValue is left alone
    // for a repeat, so a third A would be blank too.
    if (SuppressRepeated) {
        const std::string text = Text();
        if (!FLastValue.IsNull() && VarToStr(FLastValue) == text && VarIsStr(FLastValue))
            SetText(std::string());
        else
            FLastValue = Variant(text);
    }

    // DrawPart keeps what fits in this view and leaves the rest in FPartMemo for the linked one.
    // Expressions are switched off there because the text is already expanded, and brackets that
    // came from data must not be calculated.
    if (FlowTo) {
        InitPart();
        DrawPart();
        FlowTo->SetText(FPartMemo);
        FlowTo->AllowExpressions = false;
    }
}

void TdudCustomMemoView::RestoreHighlight() {
    // Without an active highlight there are no saved objects, so nothing may be assigned. Clearing
    // the flag at the end lets the next record save its look again.
    if (!FHighlightActivated) return;
    if (FTempFill) SetFill(FTempFill.get());
    if (FTempFont) Font().Assign(FTempFont.get());
    if (FTempFrame) Frame().Assign(FTempFrame.get());
    SetVisible(FTempVisible);
    FTempFill.reset();
    FTempFont.reset();
    FTempFrame.reset();
    FHighlightActivated = false;
}

void TdudCustomMemoView::ExpandMemoVariables(std::string& S) {
    const std::string delims = ExpressionDelimiters;
    // The delimiters come as one string split at the comma: "[,]" gives "[" and "]". Without a
    // comma the whole string serves as both opening and closing mark.
    const size_t comma = delims.find(',');
    const std::string open = (comma == std::string::npos ? delims : delims.substr(0, comma)).substr(0, 255);
    const std::string close =
        (comma == std::string::npos ? std::string() : delims.substr(comma + 1)).substr(0, 255);
    // An empty opening mark would match at every position, so it ends the work here.
    if (open.empty() || S.find(open) == std::string::npos) return;
    // Positions are counted from 1, as dudGetBrackedVariableW expects; the string calls below
    // subtract 1.
    int i = 1;
    int formatIndex = 0;
    for (;;) {
        while (i < static_cast<int>(S.size()) &&
               S.compare(static_cast<size_t>(i - 1), open.size(), open) != 0)
            ++i;
        int start = i, j = 0;
        const std::string expr = dudGetBrackedVariableW(S, open, close.empty() ? open : close, start, j);
        // Equal or reversed bounds mean that no complete expression is left.
        if (start == j || j < start) break;
        // Removes the expression with its marks. In "Sum: [x]" start is 6 and j is 8, so three
        // characters go from index 5.
        S.erase(static_cast<size_t>(start - 1), static_cast<size_t>(j - start + 1));
        TdudFormat* format = Formats().Count() > 0 ? Formats().Items(formatIndex) : nullptr;
        const std::string value = CalcAndFormat(expr, format);
        S.insert(static_cast<size_t>(start - 1), value);
        // Scanning resumes after the inserted value, so brackets inside the data are not taken for
        // expressions.
        i = start + static_cast<int>(value.size());
        // Each expression moves on to the next format until the last, which then serves the rest:
        // with two formats, the third expression uses the second one.
        if (formatIndex < Formats().Count() - 1) ++formatIndex;
    }
}

std::string TdudCustomMemoView::CalcAndFormat(const std::string& Expr, TdudFormat* Format) {
    std::string expr = Expr;
    std::unique_ptr<TdudFormat> temp;
    // An expression may carry its own format after " #", which replaces the one passed in. "Price
    // #n%2,2f" calculates Price as a number with the format "%2.2f" and a comma as decimal
    // separator.
    const size_t hash = expr.find(" #");
    if (hash != std::string::npos) {
        std::string formatText = expr.substr(hash + 2);
        // A closing parenthesis after the mark suggests that " #" belongs to a call's arguments,
        // so the expression is left whole.
        if (formatText.find(')') == std::string::npos && !formatText.empty()) {
            expr = expr.substr(0, hash);
            temp = std::make_unique<TdudFormat>(nullptr);
            switch (formatText[0]) {
            case 'N':
            case 'n':
                temp->Kind = fkNumeric;
                break;
            case 'D':
            case 'd':
            case 'T':
            case 't':
                temp->Kind = fkDateTime;
                break;
            case 'B':
            case 'b':
                temp->Kind = fkBoolean;
                break;
            default:
                temp->Kind = fkText;
                break;
            }
            if (temp->Kind == fkNumeric)
                for (char& c : formatText)
                    if (c == ',' || c == '-' || c == '.') {
                        // The character found is remembered as the separator to print and replaced
                        // by a point, which the format string needs.
                        temp->DecimalSeparator = std::string(1, c);
                        c = '.';
                    }
            temp->FormatStr = formatText.substr(1, 255);
            Format = temp.get();
        }
    }
    const std::string upper = UpperCase(Trim(expr));
    TdudReport* report = Report();
    // The total is not settled while pages are being built, so a marker is left in the text;
    // ExtractMacros replaces it at drawing time.
    if (upper == "TOTALPAGES#") {
        Value = Variant(std::string("[TotalPages#]"));
    } else if (upper == "COPYNAME#") {
        Value = Variant(std::string("[CopyName#]"));
    } else {
        std::string e = expr;
        if (CharsetConversion()) e = Cp1252ToUtf8(_UnicodeToAnsi(e, Font().Charset()));
        // Without a report the value is null, which FormatData turns into empty text.
        Value = report ? report->Calc(e) : Null();
    }
    if (HideZeros && IsZeroValue(Value)) return std::string();
    return FormatData(Value, Format);
}

std::string TdudCustomMemoView::FormatData(const Variant& AValue, TdudFormat* Format) {
    // Callers without a format of their own get the view's display format.
    if (!Format) Format = &DisplayFormat();
    if (AValue.IsNull()) return std::string();
    auto asText = [&]() {
        // A time of day alone (as "Time" gives it) has no date to show: the
        // day count 0 would print as 30/12/1899.
        const bool timeOnly = VarIsType(AValue, varDate) && AValue.AsDouble() > 0 && AValue.AsDouble() < 1;
        const std::string s = timeOnly ? TimeToStr(AValue.AsDouble()) : VarToStr(AValue);
        return CharsetConversion() ? AnsiToUnicode(Utf8ToCp1252(s), Font().Charset()) : s;
    };
    try {
        switch (Format->Kind) {
        case fkText:
            return asText();
        case fkNumeric: {
            const std::string& f = Format->FormatStr;
            const TFormatSettings& fs = FormatSettings();
            std::string result;
            if (f.find('#') != std::string::npos || (!f.empty() && f[0] == '0'))
                result = FormatFloat(f, AValue.AsDouble());
            else if (f.find('d') != std::string::npos || f.find('u') != std::string::npos)
                result = ::Format(f, {TVarRec(static_cast<int64_t>(AValue.AsInt64()))});
            else
                result = ::Format(f, {TVarRec(AValue.AsDouble())});
            // The decimal separator's place is noted before the thousands change, or the two could
            // be mixed up. Where the settings use "." and "," and the format wants them swapped,
            // "1,234.50" becomes "1.234.50" and then "1.234,50".
            size_t decimalPos = std::string::npos;
            if (Format->DecimalSeparator.size() == 1 && Format->DecimalSeparator[0] != fs.DecimalSeparator)
                decimalPos = result.rfind(fs.DecimalSeparator);
            if (Format->ThousandSeparator.size() == 1 && Format->ThousandSeparator[0] != fs.ThousandSeparator)
                for (size_t i = 0; i < result.size(); ++i)
                    if (result[i] == fs.ThousandSeparator && i != decimalPos)
                        result[i] = Format->ThousandSeparator[0];
            if (decimalPos != std::string::npos) result[decimalPos] = Format->DecimalSeparator[0];
            return result;
        }
        case fkDateTime:
            return FormatDateTime(Format->FormatStr, AValue.AsDateTime());
        case fkBoolean: {
            const std::string& f = Format->FormatStr;
            // The false text stands before the comma and the true text after it: "No,Yes" prints
            // Yes for true. Without a comma the string is for false only, and true prints nothing.
            const size_t comma = f.find(',');
            const bool isTrue =
                VarIsType(AValue, varBoolean) ? AValue.AsBoolean() : VarSameValue(AValue, Variant(true));
            if (comma == std::string::npos) return isTrue ? std::string() : f;
            return isTrue ? f.substr(comma + 1, 255) : f.substr(0, comma);
        }
        }
    } catch (const std::exception&) {
        // A value the format cannot take prints as plain text.
    }
    return asText();
}

std::string TdudCustomMemoView::GetComponentText() {
    std::string s = Text();
    if (AllowExpressions) {
        const size_t p = UpperCase(s).find("[TOTALPAGES]");
        // The 12 is the length of the marker with its brackets. Only the first occurrence is
        // replaced, in a copy; the view's own text stays.
        if (p != std::string::npos) s.replace(p, 12, std::to_string(FTotalPages));
    }
    return s;
}

// Copies only the parts that the style is marked to apply, so the other settings of the view
// survive.
void TdudCustomMemoView::ApplyStyle(TdudStyleItem* AStyle) {
    if (!AStyle) return;
    if (AStyle->ApplyFill) SetFill(&AStyle->Fill());
    if (AStyle->ApplyFont) Font().Assign(&AStyle->Font());
    if (AStyle->ApplyFrame) Frame().Assign(&AStyle->Frame());
}

void TdudCustomMemoView::ApplyHighlight(TdudHighlight* AHighlight) {
    if (!AHighlight) return;
    if (AHighlight->ApplyFont) Font().Assign(&AHighlight->Font());
    if (AHighlight->ApplyFill) SetFill(&AHighlight->Fill());
    if (AHighlight->ApplyFrame) Frame().Assign(&AHighlight->Frame());
    // Visibility has no apply flag, so it is set by each highlight; a highlight can thus hide the
    // view.
    SetVisible(AHighlight->Visible);
}

void TdudCustomMemoView::ApplyPreviewHighlight() {
    // Goes by the stored Active flag of the first highlight and evaluates no condition. The
    // earlier look is not saved here.
    if (Highlights().Count() > 0 && Highlights().Items(0)->Active) ApplyHighlight(Highlights().Items(0));
}

int TdudCustomMemoView::ReducedAngle() const {
    // The remainder keeps the sign of the rotation, so -90 must be lifted to 270; 450 becomes 90.
    const int a = Rotation() % 360;
    return a < 0 ? a + 360 : a;
}

// ---- Deferred values ---------------------------------------------------------------------------

bool TdudCustomMemoView::IsPostProcessAllowed() const {
    // Handling duplicates needs the dictionary as well, even when the value itself is not
    // deferred.
    return TdudStretcheable::IsPostProcessAllowed() || Duplicates != dmShow;
}

void TdudCustomMemoView::SaveContentToDictionary(TdudReport* aReport, TdudPostProcessor* PostProcessor) {
    std::string text;
    if (IsDataField() && aReport && DataSet())
        text = VarToStr(aReport->Calc(DataSet()->UserName() + ".\"" + DataField() + "\""));
    else
        text = Memo().Text();
    // One closing line break is cut, so that text from a memo and text from a field compare alike.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    const TdudProcessAtMode at = const_cast<TdudCustomMemoView*>(this)->Processing().ProcessAt;
    const bool suppress = (at != paDefault || Duplicates != dmShow) && Parent() != nullptr;
    const int index = PostProcessor->Add(Parent() ? Parent()->Name() : std::string(), Name(), text, at, this,
                                         suppress, false);
    // From here on the text is just the entry's number, which LoadContentFromDictionary looks up
    // when the page is drawn. With -1 the real text stays.
    if (index != -1) SetText(std::to_string(index));
}

bool TdudCustomMemoView::LoadContentFromDictionary(TdudReport* aReport, TdudMacrosItem* ItemName) {
    (void)aReport;
    // The text may be read as an entry number only once: after loading, a real value such as "12"
    // would itself look like one.
    if (!ItemName || FMacroLoaded || Memo().Count() == 0) return false;
    int index;
    if (!TryStrToInt(Trim(Memo()[0]), index)) return false;
    FMacroLoaded = true;
    bool result = false;
    // For dmClear a repeated entry becomes an empty text, but the view is still drawn.
    if (Duplicates == dmClear && index == ItemName->FLastIndex)
        SetText(std::string());
    else
        SetText(ItemName->Items(index));
    if (Duplicates != dmShow && index == ItemName->FLastIndex) {
        if (Duplicates == dmMerge && ItemName->FComponent) {
            TdudComponent* first = ItemName->FComponent;
            // The first view of a run is stretched down to this one's lower edge: with the first
            // at 100 and this one at 140 and 20 high, its height becomes 60.
            first->SetHeight(AbsTop() - first->AbsTop() + Height());
        }
        // True tells Draw to leave this view out.
        result = Duplicates == dmHide || Duplicates == dmMerge;
    } else {
        // Only a view that starts a new run is remembered, so later duplicates keep stretching the
        // same one.
        ItemName->FComponent = this;
    }
    ItemName->FLastIndex = index;
    return result;
}

void TdudCustomMemoView::ProcessDictionary(TdudMacrosItem* aItem, TdudReport* aReport,
                                           TdudPostProcessor* PostProcessor) {
    (void)PostProcessor;
    const std::string savedText = Text();
    const std::string savedName = aReport ? aReport->CurObject : std::string();
    // GetData overwrites the text and the report's current object is switched below, so both are
    // put back on leaving, even after an exception.
    platform::ScopeExit cleanup([&] {
        SetText(savedText);
        if (aReport) aReport->CurObject = savedName;
    });
    if (aReport) aReport->CurObject = Name();
    GetData();
    if (aReport) aReport->DoNotifyEvent(this, OnAfterData);
    std::string text = Memo().Text();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    // The finished text takes the place of the last entry of the item, the one still waiting for
    // its value.
    if (aItem->Count() > 0) aItem->SetItems(aItem->Count() - 1, text);
}

void TdudCustomMemoView::ExtractMacros(TdudPostProcessor* Dictionary) {
    // A value found in the dictionary is final, so no markers are looked for in it.
    if (Dictionary && Dictionary->LoadValue(this)) return;
    if (!AllowExpressions) return;
    std::string s = Text();
    int total = FTotalPages;
    // When no total was set, the number of prepared pages is used, if there are preview pages.
    if (total == 0)
        if (TdudReport* r = GetGlobalReport())
            if (r->PreviewPages()) total = r->PreviewPages()->Count();
    bool changed = ReplaceMarker(s, "[TOTALPAGES#]", std::to_string(total));
    if (UpperCase(s).find("[COPYNAME#]") != std::string::npos) {
        // The name is held in a global variable numbered by copy, such as CopyName2 for copy 2; an
        // unknown one gives empty text.
        const std::string name = "CopyName" + std::to_string(FCopyNo);
        const int idx = dudGlobalVariables().IndexOf(name);
        const std::string value = idx >= 0 ? VarToStr(dudGlobalVariables().GetVariable(name)) : std::string();
        // ReplaceMarker stands first because || would skip the call if changed were already true.
        changed = ReplaceMarker(s, "[COPYNAME#]", value) || changed;
    }
    if (changed) SetText(s);
}

// ---- Geometry and measuring ----------------------------------------------------------------------

double TdudCustomMemoView::AdjustCalcWidth() const {
    // What the view needs beyond the text itself: the gaps on both sides, the parts of the frame
    // lines that reach inwards, and the shadow.
    double w = 2 * GapX;
    const TdudFrame& f = Frame();
    if (f.Has(ftLeft)) w += (f.Width() - 1) / 2;
    if (f.Has(ftRight)) w += f.Width() / 2;
    if (f.DropShadow()) w += f.ShadowWidth();
    return w;
}

double TdudCustomMemoView::AdjustCalcHeight() const {
    double h = 2 * GapY;
    const TdudFrame& f = Frame();
    if (f.Has(ftTop)) h += (f.Width() - 1) / 2;
    if (f.Has(ftBottom)) h += f.Width() / 2;
    if (f.DropShadow()) h += f.ShadowWidth();
    return h;
}

void TdudCustomMemoView::CalcTextRect(double OffsetX, double OffsetY, double ScaleX, double ScaleY) {
    const TdudFrame& f = Frame();
    const double shadow = f.DropShadow() ? f.ShadowWidth() : 0;
    // Each term rounded on its own, summed where no int can overflow, and
    // the sums held within the canvas's range.
    const auto n = [](double v) { return std::nearbyint(v); };
    // A frame line is centred on the edge, so about half of it covers the inside. At scale 1 a
    // width of 3 takes 1 on the left and, 1.5 being rounded, 2 on the right.
    const double leftInset = n((ScaleX * f.Width() - 1) / 2), rightInset = n(ScaleX * f.Width() / 2);
    const double topInset = n((ScaleY * f.Width() - 1) / 2), bottomInset = n(ScaleY * f.Width() / 2);
    const double x = n(OffsetX + ScaleX * AbsLeft()), y = n(OffsetY + ScaleY * AbsTop());
    const double w = n(ScaleX * (Width() - shadow)), h = n(ScaleY * (Height() - shadow));
    const double gx = n(ScaleX * GapX), gy = n(ScaleY * GapY);
    TRect r;
    r.Left = R(x + gx + (f.Has(ftLeft) ? leftInset : 0));
    r.Top = R(y + gy + (f.Has(ftTop) ? topInset : 0));
    // The added 1 puts the edge just past the last unit of text. With left 10, width 100, gap 2
    // and no frame, the text runs from 12 to 109.
    r.Right = R(x + w - (f.Has(ftRight) ? rightInset : 0) - gx + 1);
    r.Bottom = R(y + h - (f.Has(ftBottom) ? bottomInset : 0) - gy + 1);
    // The plain call, with scale 1 and no offset, fills the rectangle used for measuring; other
    // calls fill the one used for drawing.
    if (ScaleX == 1 && ScaleY == 1 && OffsetX == 0 && OffsetY == 0)
        FTextRect = r;
    else
        FScaledRect = r;
}

void TdudCustomMemoView::SetDrawParams(TdudDrawText& D, TCanvas& Canvas, double ScaleX, double ScaleY) {
    (void)Canvas;
    D.UseDefaultCharset = UseDefaultCharset;
    D.UseMonoFont = DrawAsMask();
    D.SetFont(Font());
    D.SetOptions(WordWrap, AllowHTMLTags, Rotation(), Wysiwyg, Clipped, WordBreak, RTLReading);
    D.SetGaps(ParagraphGap, CharSpacing, LineSpacing);
    if (!IsPrinting()) FPrintScale = 1;
    // At scale 1 without offset CalcTextRect has filled only FTextRect, so FScaledRect may be left
    // from an earlier drawing and must not be used.
    const bool unscaled = ScaleX == 1 && ScaleY == 1 && FOffsetX == 0 && FOffsetY == 0;
    D.SetDimensions(ScaleX, ScaleY, FPrintScale, FTextRect, unscaled ? FTextRect : FScaledRect);
    D.SetText(Memo(), FirstParaBreak);
    D.SetParaBreaks(FirstParaBreak, LastParaBreak);
}

void TdudCustomMemoView::BeginDraw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                                   double OffsetY) {
    // AutoWidth changes the view's size, so it has to run before the base class prepares the
    // drawing coordinates.
    if (!IsDesigning() && AutoWidth) {
        const TdudRect saved{Left(), Top(), Width(), Height()};
        TdudDrawText& D = dudDrawText();
        RendererLock lock(D);
        D.SetFont(Font());
        // Wrapping is off and the box below is very large, so the width measured is that of the
        // longest line.
        D.SetOptions(false, AllowHTMLTags, Rotation(), Wysiwyg, Clipped, WordBreak, RTLReading);
        D.SetGaps(ParagraphGap, CharSpacing, LineSpacing);
        const TRect big{0, 0, 10000, 10000};
        D.SetDimensions(1, 1, 1, big, big);
        D.SetText(Memo());
        const int a = ReducedAngle();
        // Text turned by 90 or 270 degrees takes up its line height across the page.
        const double measured = (a == 90 || a == 270) ? D.CalcHeight() : D.CalcWidth();
        // The left edge is moved while Width still holds the old value. Going from left 100, width
        // 50 to width 80, right alignment moves left to 70 and centring to 85.
        const double newWidth = measured + AdjustCalcWidth();
        if (HAlign == haRight)
            SetLeft(Left() + Width() - newWidth);
        else if (HAlign == haCenter)
            SetLeft(Left() + (Width() - newWidth) / 2);
        SetWidth(newWidth);
        (void)saved;
        // The new width may affect the neighbours, so the parent aligns its children again.
        if (Parent()) Parent()->AlignChildren();
    }
    TdudStretcheable::BeginDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    CalcTextRect(OffsetX, OffsetY, ScaleX, ScaleY);
    // Both rectangles are needed: the scaled one for drawing and this one as the reference for
    // line breaks.
    CalcTextRect(0, 0, 1, 1);
}

double TdudCustomMemoView::CalcHeight() {
    TdudDrawText& D = dudDrawText();
    RendererLock lock(D);
    CalcTextRect(0, 0, 1, 1);
    D.UseDefaultCharset = UseDefaultCharset;
    D.SetFont(Font());
    D.SetOptions(WordWrap, AllowHTMLTags, Rotation(), Wysiwyg, Clipped, WordBreak, RTLReading);
    D.SetGaps(ParagraphGap, CharSpacing, LineSpacing);
    const int a = ReducedAngle();
    const TRect big{0, 0, 10000, 10000};
    // Upright text wraps at the view's width, so its height depends on it. Turned or auto-width
    // text is measured in a box so large that the view does not limit it.
    const TRect r = (a == 90 || a == 270 || AutoWidth) ? big : FTextRect;
    D.SetDimensions(1, 1, 1, r, r);
    D.SetText(Memo(), FirstParaBreak);
    // For turned text the length of the lines runs down the page and so gives the height.
    if (a == 90 || a == 270) return R(D.CalcWidth() + AdjustCalcHeight());
    return R(D.CalcHeight() + AdjustCalcHeight());
}

double TdudCustomMemoView::CalcWidth() {
    TdudDrawText& D = dudDrawText();
    RendererLock lock(D);
    CalcTextRect(0, 0, 1, 1);
    D.UseDefaultCharset = UseDefaultCharset;
    D.SetFont(Font());
    D.SetOptions(WordWrap, AllowHTMLTags, Rotation(), Wysiwyg, Clipped, WordBreak, RTLReading);
    D.SetGaps(ParagraphGap, CharSpacing, LineSpacing);
    const int a = ReducedAngle();
    const TRect big{0, 0, 10000, 10000};
    // The reverse of CalcHeight: here turned text is bound to the view's rectangle, and other text
    // is measured without limit.
    const TRect r = (a == 90 || a == 270) ? FTextRect : big;
    D.SetDimensions(1, 1, 1, r, r);
    D.SetText(Memo(), FirstParaBreak);
    if (a == 90 || a == 270) return R(D.CalcHeight() + AdjustCalcWidth());
    return R(D.CalcWidth() + AdjustCalcWidth());
}

void TdudCustomMemoView::SetLineSpacing(double Value) {
    TdudDrawText& D = dudDrawText();
    RendererLock lock(D);
    D.SetFont(Font());
    // The gaps are zeroed so that LineHeight reports the font alone, without the current spacing.
    D.SetGaps(0, 0, 0);
    const double least = -D.LineHeight();
    // With a line height of 15, -15 is accepted and -16 refused. NaN fails the comparison too, and
    // a refused value leaves LineSpacing as it was.
    if (Value >= least) {
        LineSpacing = Value;
        return;
    }
    throw EConvertError("Invalid property value LineSpacing=\"" + dudExactFloatToStr(Value) + "\" (" +
                        dudExactFloatToStr(least) + " or more)");
}

// Must run before the first DrawPart: it puts the whole text in line for splitting and clears both
// paragraph flags.
void TdudCustomMemoView::InitPart() {
    FPartMemo = Text();
    FirstParaBreak = false;
    LastParaBreak = false;
}

double TdudCustomMemoView::DrawPart() {
    TdudDrawText& D = dudDrawText();
    RendererLock lock(D);
    // Each call starts from what the last one left over, lays it out in the current size, keeps
    // what fits and stores the remainder in FPartMemo.
    SetText(FPartMemo);
    CalcTextRect(0, 0, 1, 1);
    FOffsetX = FOffsetY = 0;
    D.UseDefaultCharset = UseDefaultCharset;
    D.SetFont(Font());
    D.SetOptions(WordWrap, AllowHTMLTags, Rotation(), Wysiwyg, Clipped, WordBreak, RTLReading);
    D.SetGaps(ParagraphGap, CharSpacing, LineSpacing);
    D.SetDimensions(1, 1, 1, FTextRect, FTextRect);
    D.SetText(Memo(), FirstParaBreak);
    D.SetParaBreaks(FirstParaBreak, LastParaBreak);
    bool paraBreak = false;
    FPartMemo = D.GetOutBoundsText(paraBreak);
    SetText(D.GetInBoundsText());
    // Records whether the cut fell inside a paragraph, so that the last line of this part can be
    // laid out as a continued one.
    LastParaBreak = paraBreak;
    const double unused = D.UnusedSpace();
    // A result of zero from the renderer is reported as the full height; otherwise both vertical
    // gaps are added to the unused space.
    return unused == 0 ? Height() : unused + 2 * GapY;
}

std::string TdudCustomMemoView::WrapText(bool WrapWords) {
    TdudDrawText& D = dudDrawText();
    RendererLock lock(D);
    CalcTextRect(0, 0, 1, 1);
    D.UseDefaultCharset = UseDefaultCharset;
    D.SetFont(Font());
    D.SetOptions(WordWrap, AllowHTMLTags, Rotation(), Wysiwyg, Clipped, WordBreak, RTLReading);
    D.SetGaps(ParagraphGap, CharSpacing, LineSpacing);
    D.SetDimensions(1, 1, 1, FTextRect, FTextRect);
    D.SetText(Memo(), FirstParaBreak);
    // Gives the text as broken into lines for the current rectangle, or the unbroken text with its
    // tags removed.
    if (WrapWords) return D.WrappedText();
    return D.DeleteTags(Text());
}

// ---- Drawing ---------------------------------------------------------------------------------

void TdudCustomMemoView::DrawText() {
    // Markers must be replaced before the text is handed to the renderer in SetDrawParams.
    if (!IsDesigning()) ExtractMacros();
    TdudDrawText& D = dudDrawText();
    RendererLock lock(D);
    // In the designer a bound view shows its field's name in place of data; the real text is put
    // back at the end.
    const std::string savedText = Text();
    if (IsDesigning() && IsDataField() && DataSet())
        SetText(ExpressionDelimiters.substr(0, 1) + DataSet()->UserName() + ".\"" + DataField() + "\"]");
    SetDrawParams(D, *FCanvas, FScaleX, FScaleY);
    // Underlines are prepared for unrotated text only and take the frame's colour and width.
    if (FUnderlinesTextMode != ulmNone && Rotation() == 0) {
        FCanvas->Pen().SetColor(Frame().Color());
        FCanvas->Pen().SetWidth(FFrameWidth);
        FCanvas->Pen().SetStyle(psSolid);
        FCanvas->Pen().SetMode(pmCopy);
    }
    D.VC = VectorCanvas;
    {
        // The renderer is shared, so the canvas pointer is cleared even if drawing throws;
        // otherwise the next view would find it there.
        platform::ScopeExit cleanup([&] { D.VC = nullptr; });
        D.DrawText(*FCanvas, HAlign, VAlign, FUnderlinesTextMode);
    }
    if (IsDesigning() && IsDataField()) SetText(savedText);
}

void TdudCustomMemoView::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    // A prepared page holds deferred and duplicate-handled values as
    // entries of its dictionary: the text is read from there once.
    if (!IsDesigning() && !FMacroLoaded && IsPostProcessAllowed())
        if (TdudReport* r = GetGlobalReport(); r && r->PreviewPages())
            if (TdudMacrosItem* item = r->PreviewPages()->PostProcessor()->GetMacroList(Name()))
                if (LoadContentFromDictionary(r, item)) return; // a duplicate hidden or merged away
    BeginDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    // With a vector canvas only the text is drawn, without background and frame.
    if (!VectorCanvas) {
        DrawBackground();
        DrawFrame();
    }
    DrawText();
}

// ---- Prepared-page attributes ------------------------------------------------------------------

std::string TdudCustomMemoView::Diff(TdudComponent* AComponent) {
    std::string s = TdudStretcheable::Diff(AComponent);
    auto* a = dynamic_cast<TdudCustomMemoView*>(AComponent);
    // Without a memo to compare with, only the text, the hint and the paragraph flags are added to
    // the base class's attributes.
    if (a) {
        if (AutoWidth != a->AutoWidth) s += Attr("AutoWidth", BoolText(AutoWidth));
        if (dudFloatDiff(CharSpacing, a->CharSpacing)) s += Attr("CharSpacing", FloatToStr(CharSpacing));
        if (dudFloatDiff(GapX, a->GapX)) s += Attr("GapX", FloatToStr(GapX));
        if (dudFloatDiff(GapY, a->GapY)) s += Attr("GapY", FloatToStr(GapY));
        if (HAlign != a->HAlign) s += Attr("HAlign", IntToStr(HAlign));
        if (dudFloatDiff(LineSpacing, a->LineSpacing)) s += Attr("LineSpacing", FloatToStr(LineSpacing));
        if (UseDefaultCharset != a->UseDefaultCharset)
            s += Attr("UseDefaultCharset", BoolText(UseDefaultCharset));
    }
    // The text is written without comparing, since it usually differs from one record to the next.
    s += Attr("u", dudStrToXML(Text()));
    if (!Hint().empty()) s += Attr("Hint", dudStrToXML(Hint()));
    if (a) {
        if (dudFloatDiff(ParagraphGap, a->ParagraphGap)) s += Attr("ParagraphGap", FloatToStr(ParagraphGap));
        if (Rotation() != a->Rotation()) s += Attr("Rotation", IntToStr(Rotation()));
        if (RTLReading != a->RTLReading) s += Attr("RTLReading", BoolText(RTLReading));
        if (FUnderlinesTextMode != a->FUnderlinesTextMode)
            s += Attr("UnderlinesTextMode", IntToStr(FUnderlinesTextMode));
        if (VAlign != a->VAlign) s += Attr("VAlign", IntToStr(VAlign));
        if (WordWrap != a->WordWrap) s += Attr("WordWrap", BoolText(WordWrap));
        // These attributes describe a single format, so they are left out when the view has
        // several.
        if (Formats().Count() == 1) {
            TdudFormat& f = DisplayFormat();
            TdudFormat& af = a->DisplayFormat();
            if (f.Kind != af.Kind) s += Attr("DisplayFormat.Kind", IntToStr(f.Kind));
            if (f.DecimalSeparator != af.DecimalSeparator)
                s += Attr("DisplayFormat.DecimalSeparator", dudStrToXML(f.DecimalSeparator));
            if (f.ThousandSeparator != af.ThousandSeparator)
                s += Attr("DisplayFormat.ThousandSeparator", dudStrToXML(f.ThousandSeparator));
            if (f.FormatStr != af.FormatStr) s += Attr("DisplayFormat.FormatStr", dudStrToXML(f.FormatStr));
        }
    }
    // Both flags are written before they are moved on below. A part that ended inside a paragraph
    // writes LastParaBreak, and the next part then writes FirstParaBreak.
    if (FirstParaBreak) s += Attr("FirstParaBreak", "1");
    if (LastParaBreak) s += Attr("LastParaBreak", "1");
    // The next part of a split memo starts inside a paragraph.
    FirstParaBreak = LastParaBreak;
    LastParaBreak = false;
    return s;
}
