// Aggregate calls: where they are looked for, how rows are accumulated and
// how page-footer totals follow rows that a keep moves to the next page.
#include "report/dudAggregate.h"

#include <algorithm>
#include <cstring>

#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "report/dudBands.h"
#include "report/dudReport.h"
#include "report/dudUtils.h"
#include "report/dudVariables.h"

namespace {

// Finds aggregate calls such as SUM(x) in memo texts, keeps an item for each, and feeds and reads
// the items while a report runs. AddItems walks a page's bands, FindAggregates cuts out the
// bracketed expressions, FindIn takes them apart and AddAggregate makes the item. An item has two
// bands: FBand, whose rows it counts, and FParentBand, where it is shown. AddValue, DeleteValue,
// SaveValue and RestoreValue select by the first, Reset and GetValue by the second. Page-footer
// items count aside between StartKeep and EndKeep.
constexpr int kArraySize = 1001; // vertical columns 0..1000

bool IsSeparator(char c) {
    if (c >= 1 && c <= 32) return true;
    // strchr also finds the terminating zero of its list, so a zero character has to be ruled out
    // separately.
    return std::strchr("!#$%&*+,-./0123456789=[]^|", c) != nullptr && c != '\0';
}

// Unlike IsSeparator this stops at "(" and lets digits through: a word cannot start with a digit
// but may contain one, and a call's name ends at its bracket.
bool IsIdentSeparator(char c) {
    if (c >= 1 && c <= 32) return true;
    return std::strchr("!#$%&(*+,-./=[]^|", c) != nullptr && c != '\0';
}

bool IsAggregateWord(const std::string& Word) {
    const std::string w = UpperCase(Word);
    return w == "SUM" || w == "MIN" || w == "MAX" || w == "AVG" || w == "COUNT";
}

// 1-based position of the bracket closing the one at Pos, or 0.
size_t MatchingClose(const std::string& Text, size_t Pos, char Open, char Close) {
    // Pos must be at the opening bracket, which takes the depth to 1. The result is a 0-based
    // index, npos when nothing closes it: for "(a(b)c)" from 0 it is 6.
    int depth = 0;
    for (size_t i = Pos; i < Text.size(); ++i) {
        if (Text[i] == Open) ++depth;
        if (Text[i] == Close && --depth == 0) return i;
    }
    return std::string::npos;
}

} // namespace

// Splits a call's arguments. Pos comes in as the 0-based index after "(" and goes out as the
// 1-based position after ")": for "SUM(a,b)" it enters as 4, the loop stops at index 7 and Pos
// becomes 9, with P1 "a" and P2 "b".
void Get3Params(const std::string& Text, int& Pos, std::string& P1, std::string& P2, std::string& P3) {
    P1.clear(), P2.clear(), P3.clear();
    int depth = 1;
    bool single = false, dbl = false;
    int commas = 0;
    std::string current;
    size_t i = static_cast<size_t>(Pos); // 0-based index of the character after "("
    for (; i < Text.size(); ++i) {
        const char c = Text[i];
        // A quote of one kind inside text quoted with the other is an ordinary character.
        if (c == '\'' && !dbl) single = !single;
        if (c == '"' && !single) dbl = !dbl;
        if (!single && !dbl) {
            if (c == '(') ++depth;
            if (c == ')') {
                if (--depth == 0) break;
            }
            // Commas in nested brackets or quotes stay part of the argument, so F(a,b) can be a
            // single one.
            if (c == ',' && depth == 1) {
                if (commas == 0)
                    P1 = current;
                else
                    P2 = current;
                ++commas;
                current.clear();
                continue;
            }
        }
        current += c;
    }
    // The last argument has no comma after it and is stored here.
    if (commas == 0)
        P1 = current;
    else if (commas == 1)
        P2 = current;
    else if (commas == 2)
        P3 = current;
    // Without a closing bracket i is the text's length, so Pos lies beyond the end and a caller
    // has to limit it.
    Pos = static_cast<int>(i) + 2;
}

// ---- TdudAggregateItem ------------------------------------------------------------------

void TdudAggregateItem::Accumulate(int& Count, Variant& Acc, const Variant& V) const {
    // Counted before the null check because COUNT passes null for each row. Only AVG skips null
    // rows: 10, null and 20 give 30 over 2, so 15 and not 10.
    if (FAggregateFunction != agAvg || !V.IsNull()) ++Count;
    if (V.IsNull()) return;
    if (Acc.IsNull()) {
        Acc = V;
        return;
    }
    switch (FAggregateFunction) {
    case agSum:
    case agAvg:
        Acc = VarAdd(Acc, V);
        break;
    case agMin:
        if (VarCompareValue(V, Acc) == vrLessThan) Acc = V;
        break;
    case agMax:
        if (VarCompareValue(V, Acc) == vrGreaterThan) Acc = V;
        break;
    case agCount:
        break;
    }
}

void TdudAggregateItem::Calc() {
    if (FBand && !FBand->Visible() && !FCountInvisibleBands) return;
    Variant v = Null();
    if (FAggregateFunction != agCount && FReport) {
        // Set before the evaluation so that the expression is calculated with the memo as the
        // current object.
        FReport->CurObject = FMemoName;
        v = FReport->Calc(FExpression);
        // Makes conditions summable: SUM over a comparison yields the number of rows for which it
        // is true.
        if (VarIsType(v, varBoolean)) v = v.AsBoolean() ? Variant(1) : Variant(0);
    }
    // From column 1 on each column has its own total. These rows bypass both the keep and the
    // one-step undo below.
    if (FVColumn >= 1) {
        if (FItemsArray.empty()) {
            FItemsArray.assign(kArraySize, Null());
            FItemsCountArray.assign(kArraySize, 0);
        }
        const size_t c = static_cast<size_t>(FVColumn < kArraySize ? FVColumn : kArraySize - 1);
        Accumulate(FItemsCountArray[c], FItemsArray[c], v);
        return;
    }
    // Rows of a keep are set aside, as it is not yet settled which page they land on.
    if (FKeeping) {
        Accumulate(FTempItemsCount, FTempItemsValue, v);
        return;
    }
    // Remembers the state before this row for DeleteValue, which can therefore take back one row
    // and no more.
    FLastCount = FItemsCount;
    FLastValue = FItemsValue;
    Accumulate(FItemsCount, FItemsValue, v);
}

Variant TdudAggregateItem::Value() const {
    int count = FItemsCount;
    Variant value = FItemsValue;
    if (!FItemsArray.empty() && FVColumn >= 0 && FVColumn < kArraySize) {
        count = FItemsCountArray[static_cast<size_t>(FVColumn)];
        value = FItemsArray[static_cast<size_t>(FVColumn)];
    }
    Variant result;
    switch (FAggregateFunction) {
    case agAvg:
        result = count == 0 || value.IsNull() ? Null() : Variant(value.AsDouble() / count);
        break;
    case agCount:
        result = Variant(count);
        break;
    default:
        result = value;
        break;
    }
    // An aggregate without values shows 0. The Null from the list's GetValue is different: it
    // means that no item matched.
    return result.IsNull() ? Variant(0) : result;
}

void TdudAggregateItem::Reset() {
    // A running total survives once it has counted a row; ClearValues lifts the flag to get past
    // this.
    if (FDontReset && FItemsCount > 0) return;
    // The FTemp values are left alone on purpose of the keep: rows set aside survive a reset made
    // meanwhile and join the new total in EndKeep.
    FItemsCount = 0;
    FItemsValue = Null();
    FItemsArray.clear();
    FItemsCountArray.clear();
}

void TdudAggregateItem::DeleteValue() {
    FItemsCount = FLastCount;
    FItemsValue = FLastValue;
}

void TdudAggregateItem::SaveValue() {
    FSavedCount = FItemsCount;
    FSavedValue = FItemsValue;
}

void TdudAggregateItem::RestoreValue() {
    FItemsCount = FSavedCount;
    FItemsValue = FSavedValue;
}

void TdudAggregateItem::StartKeep() {
    // A second start during a keep is ignored, so the rows already set aside are not lost.
    if (!FIsPageFooter || FKeeping) return;
    FKeeping = true;
    FTempItemsCount = 0;
    FTempItemsValue = Null();
}

void TdudAggregateItem::EndKeep() {
    if (!FIsPageFooter || !FKeeping) return;
    FKeeping = false;
    // Added before the null check, since a COUNT item sets aside a count but no value.
    FItemsCount += FTempItemsCount;
    if (FTempItemsValue.IsNull()) return;
    if (FItemsValue.IsNull()) {
        FItemsValue = FTempItemsValue;
        return;
    }
    switch (FAggregateFunction) {
    case agMin:
        if (VarCompareValue(FTempItemsValue, FItemsValue) == vrLessThan) FItemsValue = FTempItemsValue;
        break;
    case agMax:
        if (VarCompareValue(FTempItemsValue, FItemsValue) == vrGreaterThan) FItemsValue = FTempItemsValue;
        break;
    default:
        // Sums add up, and AVG needs no more because its count was merged above: 30 over 3 rows
        // with 12 over 2 kept gives 42 over 5, so 8.4.
        FItemsValue = VarAdd(FItemsValue, FTempItemsValue);
        break;
    }
}

// ---- TdudAggregateList -------------------------------------------------------------------

TdudAggregateList::~TdudAggregateList() = default;

void TdudAggregateList::Clear() {
    FList.clear();
}

void TdudAggregateList::ScanBand(TdudBand* Band, TdudDataBand* DataBand) {
    // The band and its child chain.
    for (TdudBand* b = Band; b; b = b->Child()) {
        for (TdudComponent* c : b->AllObjects())
            if (auto* memo = dynamic_cast<TdudCustomMemoView*>(c)) FindAggregates(memo, DataBand);
        // Ends the walk when a child chain leads back to its first band, which would otherwise
        // loop forever.
        if (b->Child() == Band) break;
    }
}

// Collects the totals belonging to one data band and passes that band along as the one to count
// when a call names none. Bands of another kind are ignored.
void TdudAggregateList::ScanDataBand(TdudBand* Band) {
    auto* data = dynamic_cast<TdudDataBand*>(Band);
    if (!data) return;
    if (data->FFooter) ScanBand(data->FFooter, data);
    if (data->FGroup)
        for (TdudBand* g : data->FGroup->FSubBands)
            if (g->FFooter) ScanBand(g->FFooter, data);
    // A total shown ahead of its rows (deferred to the end of the group or
    // the data) gets its own aggregate, counted with the rows after it.
    std::vector<TdudBand*> ahead;
    if (data->FHeader) ahead.push_back(data->FHeader);
    if (data->FGroup)
        ahead.insert(ahead.end(), data->FGroup->FSubBands.begin(), data->FGroup->FSubBands.end());
    for (TdudBand* h : ahead)
        for (TdudComponent* c : h->AllObjects())
            if (auto* memo = dynamic_cast<TdudCustomMemoView*>(c);
                memo && memo->Processing().ProcessAt != paDefault)
                FindAggregates(memo, data);
    // A vertical band's own memos may hold totals too; for other data bands they are not searched
    // here.
    if (data->Vertical)
        for (TdudComponent* c : data->AllObjects())
            if (auto* memo = dynamic_cast<TdudCustomMemoView*>(c)) FindAggregates(memo, data);
    // Each nested data band becomes the default for its own footers.
    for (TdudBand* sub : data->FSubBands)
        ScanDataBand(sub);
}

void TdudAggregateList::AddItems(TdudReportPage* Page) {
    for (TdudBand* b : Page->FSubBands)
        ScanDataBand(b);
    for (TdudBand* b : Page->FVSubBands)
        ScanDataBand(b);
    // Page footer, column footer and summary belong to no data band, so the page's first band
    // serves as their default, horizontal ones before vertical. If it is not a data band the
    // default is null, and a call must name its band.
    TdudBand* first = !Page->FSubBands.empty()
                          ? Page->FSubBands.front()
                          : (!Page->FVSubBands.empty() ? Page->FVSubBands.front() : nullptr);
    if (!first) return;
    auto* data = dynamic_cast<TdudDataBand*>(first);
    for (const TdudClassInfo* cls : {TdudPageFooter::StaticClassInfo(), TdudColumnFooter::StaticClassInfo(),
                                     TdudReportSummary::StaticClassInfo()})
        if (TdudBand* b = Page->FindBand(cls)) ScanBand(b, data);
}

void TdudAggregateList::FindAggregates(TdudCustomMemoView* Memo, TdudDataBand* DataBand) {
    if (!Memo->AllowExpressions) return;
    const std::string delims = Memo->ExpressionDelimiters;
    // Delimiters are stored as a pair split by a comma: "[,]" gives "[" and "]". If either is
    // missing nothing is searched.
    const size_t comma = delims.find(',');
    const std::string open = comma == std::string::npos ? delims : delims.substr(0, comma);
    const std::string close = comma == std::string::npos ? std::string() : delims.substr(comma + 1);
    if (open.empty() || close.empty()) return;
    const std::string text = Memo->Text();
    int i = 1;
    while (i <= static_cast<int>(text.size())) {
        const size_t open_at = text.find(open, static_cast<size_t>(i - 1));
        if (open_at == std::string::npos) break;
        // Positions passed to the bracket reader are 1-based: in "Total: [SUM(x)]" the bracket is
        // at index 7 and i becomes 8.
        i = static_cast<int>(open_at) + 1;
        int j = 0;
        const std::string expr = dudGetBrackedVariableW(text, open, close, i, j);
        // No usable end position means no complete bracket, and going on would not advance.
        if (i == j || j < i) break;
        FindIn(expr, Memo, DataBand);
        i = j + 1;
    }
}

void TdudAggregateList::FindIn(const std::string& Text, TdudCustomMemoView* Memo, TdudDataBand* DataBand,
                               int Depth) {
    if (Depth > 32) return; // a variable that refers to itself
    // Tells whether Name is a known variable or dataset field. A variable's value is searched as
    // well, so a total inside a variable is found through the memo that uses it.
    auto examineName = [&](const std::string& Name) -> bool {
        const std::string t = Trim(Name);
        if (t.empty() || !FReport) return false;
        if (FReport->Variables().IndexOf(t) >= 0) {
            const Variant v = FReport->Variables().GetVariable(t);
            FindIn(v.IsNull() ? std::string() : VarToStr(v), Memo, DataBand, Depth + 1);
            return true;
        }
        TdudDataSet* ds = nullptr;
        std::string field;
        FReport->GetDatasetAndField(t, ds, field);
        return ds != nullptr && !field.empty();
    };
    // The whole text is tried first because a name may contain blanks or dots, at which the loop
    // below would split it.
    if (examineName(Text)) return;
    size_t i = 0;
    while (i < Text.size()) {
        const char c = Text[i];
        if (IsSeparator(c)) {
            ++i;
        } else if (c == '\'' || c == '"') {
            // Quoted text is skipped, so "SUM(x)" in a string literal makes no item.
            const size_t q = Text.find(c, i + 1);
            i = q == std::string::npos ? Text.size() : q + 1;
        } else if (c == '(' || c == '<') {
            const size_t q = MatchingClose(Text, i, c, c == '(' ? ')' : '>');
            const size_t end = q == std::string::npos ? Text.size() : q;
            FindIn(Text.substr(i + 1, end - i - 1), Memo, DataBand, Depth + 1);
            i = end + 1;
        } else {
            size_t e = i;
            while (e < Text.size() && !IsIdentSeparator(Text[e]))
                ++e;
            if (e == i) {
                ++i;
                continue;
            }
            const std::string word = Text.substr(i, e - i);
            if (!IsAggregateWord(word)) {
                // The result does not matter here; the call is made to search a variable's value.
                examineName(word);
                // The bracket must follow directly: SUM(x) makes an item, while for SUM (x) only
                // the x is searched.
                i = e;
            } else if (e < Text.size() - 1 && Text[e] == '(') {
                int pos = static_cast<int>(e) + 1;
                std::string p1, p2, p3;
                Get3Params(Text, pos, p1, p2, p3);
                // Converts the position back to an index and limits it for an unclosed call. For
                // "SUM(a)*2" pos is 7 and end 6, which cuts out "SUM(a)".
                const size_t end = std::min(Text.size(), static_cast<size_t>(pos - 1));
                AddAggregate(Text.substr(i, end - i), Memo, DataBand);
                i = end;
            } else {
                i = e;
            }
        }
    }
}

void TdudAggregateList::ParseName(const std::string& CallText, TdudAggregateItem& Item,
                                  TdudDataBand* DataBand) {
    const size_t open = CallText.find('(');
    const std::string fn = UpperCase(Trim(CallText.substr(0, open)));
    Item.FAggregateFunction = fn == "SUM"   ? agSum
                              : fn == "AVG" ? agAvg
                              : fn == "MIN" ? agMin
                              : fn == "MAX" ? agMax
                                            : agCount;
    std::string p1, p2, p3;
    if (open != std::string::npos) {
        int pos = static_cast<int>(open) + 1;
        Get3Params(CallText, pos, p1, p2, p3);
    }
    p1 = Trim(p1), p2 = Trim(p2), p3 = Trim(p3);
    std::string bandName, flags;
    // COUNT has no expression, so its arguments move up by one: COUNT(Band,flags) against
    // SUM(expression,Band,flags).
    if (Item.FAggregateFunction == agCount) {
        Item.FExpression.clear();
        bandName = p1;
        flags = p2;
    } else {
        Item.FExpression = p1;
        bandName = p2;
        flags = p3;
    }
    TdudDataBand* band = nullptr;
    if (!bandName.empty() && FReport) band = dynamic_cast<TdudDataBand*>(FReport->FindObject(bandName));
    // A name that is missing, unknown or not that of a data band falls back to the band the memo
    // was found for.
    Item.FBand = band ? band : DataBand;
    // The flags are bits: 1 counts invisible bands, 2 keeps the total through resets, 3 does both.
    const int f = flags.empty() ? 0 : StrToInt(flags);
    Item.FCountInvisibleBands = (f & 1) != 0;
    Item.FDontReset = (f & 2) != 0;
}

void TdudAggregateList::AddAggregate(const std::string& CallText, TdudCustomMemoView* Memo,
                                     TdudDataBand* DataBand) {
    auto item = std::make_unique<TdudAggregateItem>(FReport);
    ParseName(CallText, *item, DataBand);
    TdudBand* parent = nullptr;
    // The nearest enclosing band counts, as a memo may sit inside other containers.
    for (TdudComponent* p = Memo->Parent(); p; p = p->Parent())
        if ((parent = dynamic_cast<TdudBand*>(p))) break;
    if (auto* original = dynamic_cast<TdudBand*>(Memo->OriginalBand())) {
        const int n = original->BandNumber();
        // For these band numbers the item is tied to the memo's original band, not to the one it
        // sits in.
        if (n == 1 || n == 3 || n == 5 || n == 13) parent = original;
    }
    item->FParentBand = parent;
    // Must follow the choice of parent above; StartKeep and EndKeep do nothing for items without
    // this flag.
    item->FIsPageFooter = dynamic_cast<TdudPageFooter*>(parent) != nullptr;
    item->FOriginalName = Trim(CallText);
    item->FMemoName = Memo->Name();
    item->Reset();
    FList.push_back(std::move(item));
}

void TdudAggregateList::AddValue(TdudBand* Band, int VColumn) {
    for (auto& item : FList)
        if (item->FBand == Band) {
            // Set before Calc, which picks the total to add to by this column.
            item->FVColumn = VColumn;
            item->Calc();
        }
}

void TdudAggregateList::DeleteValue(TdudBand* Band) {
    for (auto& item : FList)
        if (item->FBand == Band) item->DeleteValue();
}

void TdudAggregateList::Reset(TdudBand* ParentBand) {
    for (auto& item : FList)
        if (item->FParentBand == ParentBand) item->Reset();
}

void TdudAggregateList::ClearValues() {
    for (auto& item : FList) {
        // Lifts the flag for one Reset so that running totals are cleared too, then puts it back.
        const bool keep = item->FDontReset;
        item->FDontReset = false;
        item->Reset();
        item->FDontReset = keep;
    }
}

void TdudAggregateList::StartKeep() {
    for (auto& item : FList)
        item->StartKeep();
}

void TdudAggregateList::EndKeep() {
    for (auto& item : FList)
        item->EndKeep();
}

Variant TdudAggregateList::GetValue(TdudBand* ParentBand, int VColumn, const std::string& Name,
                                    const std::string& Expression, TdudBand* Band, int Flags) {
    const std::string fn = UpperCase(Name);
    const TdudAggregateFunction f = fn == "SUM"   ? agSum
                                    : fn == "AVG" ? agAvg
                                    : fn == "MIN" ? agMin
                                    : fn == "MAX" ? agMax
                                                  : agCount;
    const std::string expr = Trim(Expression);
    for (auto& item : FList) {
        if (item->FParentBand != ParentBand || item->FAggregateFunction != f) continue;
        // Items for COUNT store an empty expression, so they match only when Expression is blank.
        if (!SameText(item->FExpression, expr)) continue;
        // A null Band accepts an item whatever band it counts; the first match in list order wins.
        if (Band && item->FBand != Band) continue;
        if (item->FCountInvisibleBands != ((Flags & 1) != 0) || item->FDontReset != ((Flags & 2) != 0))
            continue;
        item->FVColumn = VColumn;
        return item->Value();
    }
    return Null();
}

Variant TdudAggregateList::GetValue(TdudBand* ParentBand, const std::string& ComplexName, int VColumn) {
    const std::string name = Trim(ComplexName);
    // Matches the call's full text without regard to case. Only outer blanks are trimmed, so
    // "SUM(a, b)" does not find "SUM(a,b)".
    for (auto& item : FList)
        if (item->FParentBand == ParentBand && SameText(item->FOriginalName, name)) {
            item->FVColumn = VColumn;
            return item->Value();
        }
    return Null();
}

// Each item has a single saved state, so a second save replaces the first. Column totals and rows
// set aside by a keep are not part of it.
void TdudAggregateList::SaveValue(TdudBand* Band) {
    for (auto& item : FList)
        if (item->FBand == Band) item->SaveValue();
}

void TdudAggregateList::RestoreValue(TdudBand* Band) {
    for (auto& item : FList)
        if (item->FBand == Band) item->RestoreValue();
}
