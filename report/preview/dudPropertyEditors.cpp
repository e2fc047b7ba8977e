// The property editors and their registry, filled at start.
#include "report/preview/dudPropertyEditors.h"

#include <algorithm>

#include "framework/DateTime.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "gui/Application.h"
#include "gui/ColorNames.h"
#include "gui/Dialogs.h"
#include "report/dudComponents.h"
#include "report/dudViews.h"
#include "report/preview/dudDesigner.h"

// ---- Types -------------------------------------------------------------------------------------

namespace dudTypes {
// Turns the properties of report objects into editable text and back, and finds the editor that
// fits a property. An editor keeps objects and property records in two parallel lists filled by
// AddObject: reads take the first object, writes run through the whole list. The subclasses
// convert between text and the stored number, float or string, several of them through the
// identifier tables. GetPropertyEditor compares types by address, so a type must remain the single
// static object its function returns. The registry is filled by the first call of
// dudPropertyEditors, and an index taken from it holds only until UnRegister moves the items.
#define DUD_TYPE(Fn, Name, Kind)                                                                             \
    const TdudPropertyType& Fn() {                                                                           \
        static const TdudPropertyType type{Name, TdudPropKind::Kind};                                        \
        return type;                                                                                         \
    }
DUD_TYPE(ComponentName, "TComponentName", String)
DUD_TYPE(Color, "TColor", Integer)
DUD_TYPE(Font, "TFont", Class)
DUD_TYPE(String, "string", String)
DUD_TYPE(Integer, "Integer", Integer)
DUD_TYPE(ModalResult, "TModalResult", Integer)
DUD_TYPE(ShortCut, "TShortCut", Integer)
DUD_TYPE(Cursor, "TCursor", Integer)
DUD_TYPE(DateTime, "TDateTime", Float)
DUD_TYPE(Date, "TDate", Float)
DUD_TYPE(Time, "TTime", Float)
DUD_TYPE(StringClassName, "TdudStringClassName", String)
#undef DUD_TYPE
} // namespace dudTypes

// ---- Identifier tables -------------------------------------------------------------------------

const std::vector<std::pair<std::string, TColor>>& dudColorIdents() {
    // Built once from kColorNames, in that order. NameOfValue hands out pointers into this table,
    // which stay valid because it is static and const.
    static const std::vector<std::pair<std::string, TColor>> idents = [] {
        std::vector<std::pair<std::string, TColor>> v;
        for (const TColorName& c : kColorNames)
            v.emplace_back(c.Name, c.Value);
        return v;
    }();
    return idents;
}

// Listed by number, but the editor sorts its drop-down by name, so the order here does not reach
// the user.
const std::vector<std::pair<std::string, int>>& dudCharsetIdents() {
    static const std::vector<std::pair<std::string, int>> idents = {
        {"ANSI_CHARSET", 0},      {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},
        {"MAC_CHARSET", 77},      {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
        {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},   {"CHINESEBIG5_CHARSET", 136},
        {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162},  {"VIETNAMESE_CHARSET", 163},
        {"HEBREW_CHARSET", 177},  {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},
        {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238},
        {"OEM_CHARSET", 255},
    };
    return idents;
}

const std::vector<std::pair<std::string, int>>& dudCursorIdents() {
    static const std::vector<std::pair<std::string, int>> idents = {
        {"crDefault", 0},     {"crNone", -1},     {"crArrow", -2},    {"crCross", -3},     {"crIBeam", -4},
        {"crSizeNESW", -6},   {"crSizeNS", -7},   {"crSizeNWSE", -8}, {"crSizeWE", -9},    {"crUpArrow", -10},
        {"crHourGlass", -11}, {"crDrag", -12},    {"crNoDrop", -13},  {"crHSplit", -14},   {"crVSplit", -15},
        {"crMultiDrag", -16}, {"crSQLWait", -17}, {"crNo", -18},      {"crAppStart", -19}, {"crHelp", -20},
        {"crHandPoint", -21}, {"crSizeAll", -22},
    };
    return idents;
}

namespace {

// The modifier bits lie above the low byte, which holds the key code, so the two parts combine
// with | and separate again with & 0xFF.
constexpr int scShift = 8192, scCtrl = 16384, scAlt = 32768;
constexpr int vkBack = 8, vkInsert = 45, vkDelete = 46, vkF1 = 112;

// A name's position is its value: "mrCancel" at index 2 stands for 2. The editor's bounds of 0 to
// 14 are written out separately, so a name added here needs them changed too.
const char* const ModalResultNames[] = {"mrNone",     "mrOk",       "mrCancel", "mrAbort",   "mrRetry",
                                        "mrIgnore",   "mrYes",      "mrNo",     "mrClose",   "mrHelp",
                                        "mrTryAgain", "mrContinue", "mrAll",    "mrNoToAll", "mrYesToAll"};

// The "(None)" entry of shortcut lists.
constexpr const char* SNoShortCut = "(None)";

// The one source of key names for both directions: dudTextToShortCut finds a code by trying this
// function on the codes. Two codes must therefore not share a name, or the lower one would win. An
// empty result means that the key cannot be part of a shortcut.
std::string KeyName(int Key) {
    if (Key >= 'A' && Key <= 'Z') return std::string(1, static_cast<char>(Key));
    if (Key >= '0' && Key <= '9') return std::string(1, static_cast<char>(Key));
    // Covers codes 112 to 135 as F1 to F24; 116, for example, gives 116 - 112 + 1 = 5, hence "F5".
    if (Key >= vkF1 && Key < vkF1 + 24) return "F" + std::to_string(Key - vkF1 + 1);
    switch (Key) {
    case vkBack:
        return "BkSp";
    case 9:
        return "Tab";
    case 13:
        return "Enter";
    case 27:
        return "Esc";
    case 32:
        return "Space";
    case 33:
        return "PgUp";
    case 34:
        return "PgDn";
    case 35:
        return "End";
    case 36:
        return "Home";
    case 37:
        return "Left";
    case 38:
        return "Up";
    case 39:
        return "Right";
    case 40:
        return "Down";
    case vkInsert:
        return "Ins";
    case vkDelete:
        return "Del";
    default:
        return std::string();
    }
}

// Returns the first name whose value matches, so where two names share a value the earlier one is
// shown. The pointer leads into Table, which must outlive it; nullptr tells the caller to show the
// number instead.
template <class T>
const std::string* NameOfValue(const std::vector<std::pair<std::string, T>>& Table, int64_t Value) {
    for (const auto& [name, v] : Table)
        if (v == Value) return &name;
    return nullptr;
}

// Ignores case. Value is left untouched when the name is unknown, so a caller can preset a
// fallback, as the colour list does with black.
template <class T>
bool ValueOfName(const std::vector<std::pair<std::string, T>>& Table, const std::string& Name,
                 int64_t& Value) {
    for (const auto& [name, v] : Table)
        if (SameText(name, Name)) {
            Value = v;
            return true;
        }
    return false;
}

} // namespace

// Writes the modifiers in the fixed order Shift, Ctrl, Alt, whatever order the user typed. A key
// without a name gives an empty text even when modifiers are set, so 16384 alone yields "".
std::string dudShortCutToText(int ShortCut) {
    const std::string key = KeyName(ShortCut & 0xFF);
    if (key.empty()) return std::string();
    std::string out;
    if (ShortCut & scShift) out += "Shift+";
    if (ShortCut & scCtrl) out += "Ctrl+";
    if (ShortCut & scAlt) out += "Alt+";
    return out + key;
}

// Takes the prefixes in any order and case, then looks up what is left as a key name.
// "ctrl+shift+f5" leaves "f5", code 116, and gives 116 + 16384 + 8192 = 24692, which
// dudShortCutToText writes as "Shift+Ctrl+F5". The result is 0 when the rest names no key.
int dudTextToShortCut(const std::string& Text) {
    std::string rest = Text;
    int modifiers = 0;
    // Starts over as long as a pass removed something, because a prefix tried earlier in the pass
    // may come to the front only after a later one is gone, as in "Alt+Shift+A".
    for (bool found = true; found;) {
        found = false;
        for (auto [prefix, bit] : {std::pair{"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}}) {
            const size_t n = std::char_traits<char>::length(prefix);
            // The strict > keeps a prefix with nothing behind it: a bare "Ctrl+" stays whole,
            // matches no key name and ends as 0.
            if (rest.size() > n && SameText(rest.substr(0, n), prefix)) {
                modifiers |= bit;
                rest.erase(0, n);
                found = true;
            }
        }
    }
    // Code 0 is left out because 0 is the answer for failure.
    for (int key = 1; key < 256; ++key)
        if (const std::string name = KeyName(key); !name.empty() && SameText(name, rest))
            return key | modifiers;
    return 0;
}

// ---- TdudPropertyEditor ------------------------------------------------------------------------

TdudPropertyEditor::TdudPropertyEditor(TdudCustomDesigner* Designer) : FDesigner(Designer) {}

TdudPropertyEditor::~TdudPropertyEditor() = default;

// The only place that grows the two lists, always together: the setters use one index for both.
// The first pair added is the one whose value is shown.
void TdudPropertyEditor::AddObject(TObject* Obj, const TdudPropInfo* Prop) {
    FCompList.push_back(Obj);
    FPropList.push_back(Prop);
}

std::string TdudPropertyEditor::GetName() {
    return PropInfo() ? PropInfo()->Name : std::string();
}

void TdudPropertyEditor::GetValues() {
    FValues.clear();
}

// Steps to the next value in the list and wraps round: with A, B, C, the value C leads to A. A
// current value missing from the list also leads to the first entry. False means that there was
// nothing to step through and nothing was written.
bool TdudPropertyEditor::Edit() {
    GetValues();
    // Sorting comes before the search, so that the step follows the sorted order.
    if (GetAttributes() & dudAttr(paSortList)) std::sort(FValues.begin(), FValues.end());
    if (FValues.empty()) return false;
    const std::string current = GetValue();
    auto it = std::find(FValues.begin(), FValues.end(), current);
    const std::string next = it == FValues.end() || it + 1 == FValues.end() ? FValues.front() : *(it + 1);
    SetValue(next);
    return true;
}

// The text starts FItemHeight + 4 from the left, which leaves room for the swatch that
// TdudColorProperty adds after calling this. An index outside FValues paints just the background.
void TdudPropertyEditor::OnDrawLBItem(TCanvas& Canvas, int Index, const TRect& ARect, bool Selected) {
    (void)Selected;
    Canvas.FillRect(ARect);
    if (Index >= 0 && Index < static_cast<int>(FValues.size()))
        Canvas.TextOut(ARect.Left + FItemHeight + 4, ARect.Top + 1, FValues[static_cast<size_t>(Index)]);
    // Set last for what an override draws next: the frame of the colour swatch uses this pen.
    Canvas.Pen().SetColor(8421504);
}

void TdudPropertyEditor::OnDrawItem(TCanvas& Canvas, const TRect& ARect) {
    Canvas.TextOut(ARect.Left + FItemHeight - 2, ARect.Top, GetValue());
    Canvas.Pen().SetColor(8421504);
}

TObject* TdudPropertyEditor::Component() const {
    return FCompList.empty() ? nullptr : FCompList.front();
}

// Gives nullptr when the first object is not a TdudComponent, a font for instance, where Component
// still returns it.
TObject* TdudPropertyEditor::frComponent() const {
    return dynamic_cast<TdudComponent*>(Component());
}

const TdudPropInfo* TdudPropertyEditor::PropInfo() const {
    return FPropList.empty() ? nullptr : FPropList.front();
}

// Reads the first object only, even when several are being edited. With no object added, or a
// property without a getter, the result is 0; the float and string readers fall back in the same
// way.
int64_t TdudPropertyEditor::GetOrdValue() const {
    return PropInfo() && PropInfo()->Get ? PropInfo()->Get(Component()).AsInt64() : 0;
}

double TdudPropertyEditor::GetFloatValue() const {
    return PropInfo() && PropInfo()->Get ? PropInfo()->Get(Component()).AsDouble() : 0;
}

std::string TdudPropertyEditor::GetStrValue() const {
    return PropInfo() && PropInfo()->Get ? PropInfo()->Get(Component()).AsString() : std::string();
}

void TdudPropertyEditor::SetOrdValue(int64_t Value) {
    // The inspector is refreshed once, for the last object written.
    if (FDesigner && !FCompList.empty()) FDesigner->DisableInspectorUpdate();
    for (size_t i = 0; i < FCompList.size(); ++i) {
        // Enabled before the last write, not after it, so that this write is the one that can
        // trigger the refresh. With a single object the updates are back on before its only write.
        if (FDesigner && i + 1 == FCompList.size()) FDesigner->EnableInspectorUpdate();
        // Each object is written through its own property record, since the objects may be of
        // different classes; a property without a setter is passed over.
        if (FPropList[i]->Set) FPropList[i]->Set(FCompList[i], Variant(static_cast<long long>(Value)));
    }
}

void TdudPropertyEditor::SetFloatValue(double Value) {
    for (size_t i = 0; i < FCompList.size(); ++i)
        if (FPropList[i]->Set) FPropList[i]->Set(FCompList[i], Variant(Value));
}

void TdudPropertyEditor::SetStrValue(const std::string& Value) {
    for (size_t i = 0; i < FCompList.size(); ++i)
        if (FPropList[i]->Set) FPropList[i]->Set(FCompList[i], Variant(Value));
}

// ---- The family --------------------------------------------------------------------------------

std::string TdudIntegerProperty::GetValue() {
    return IntToStr(GetOrdValue());
}

// The text is converted before SetOrdValue runs, so no object changes until there is a number to
// write.
void TdudIntegerProperty::SetValue(const std::string& Value) {
    SetOrdValue(StrToInt64(Value));
}

std::string TdudClassProperty::GetValue() {
    const TdudPropInfo* p = PropInfo();
    // Without a class the result is "()".
    return "(" + (p && p->PropClass ? p->PropClass->Name() : std::string()) + ")";
}

void TdudClassNameProperty::SetValue(const std::string& Value) {
    SetStrValue(Value);
    // Must follow the write, so that the inspector reads the new value.
    if (FDesigner) FDesigner->UpdateInspector();
}

// Only an object that implements IdudClassList supplies names; for others the list stays empty,
// and the inherited Edit then returns false.
void TdudClassNameProperty::GetValues() {
    TdudPropertyEditor::GetValues();
    if (auto* list = dynamic_cast<IdudClassList*>(Component())) {
        const std::vector<const TdudClassInfo*> classes = list->GetClasses();
        for (size_t i = 0; i < classes.size(); ++i) {
            if (classes[i])
                GetStrProc(classes[i]->Name());
            else if (i == 0)
                GetStrProc("");
        }
    }
    std::sort(FValues.begin(), FValues.end());
}

std::string TdudColorProperty::GetValue() {
    const int64_t v = GetOrdValue();
    if (const std::string* name = NameOfValue(dudColorIdents(), v)) return *name;
    // A colour without a name is shown as eight hex digits: 0x123456 becomes "$00123456". The cast
    // keeps the low 32 bits, so a negative value also fits in eight digits.
    return "$" + IntToHex(static_cast<uint32_t>(v), 8);
}

void TdudColorProperty::SetValue(const std::string& Value) {
    int64_t v = 0;
    // Names are tried first; other text has to be a number.
    if (!ValueOfName(dudColorIdents(), Value, v)) v = StrToInt64(Value);
    SetOrdValue(v);
}

void TdudColorProperty::GetValues() {
    TdudPropertyEditor::GetValues();
    for (const auto& [name, v] : dudColorIdents())
        GetStrProc(name);
}

// Opens the colour dialog instead of stepping through the names. It starts from the first object's
// colour, and the pick goes to all the objects; cancelling writes nothing.
bool TdudColorProperty::Edit() {
    TColorDialog dialog(nullptr);
    dialog.Color = static_cast<TColor>(GetOrdValue());
    if (!dialog.Execute()) return false;
    SetOrdValue(dialog.Color);
    return true;
}

void TdudColorProperty::OnDrawLBItem(TCanvas& Canvas, int Index, const TRect& ARect, bool Selected) {
    TdudPropertyEditor::OnDrawLBItem(Canvas, Index, ARect, Selected);
    // Stays black when the entry is not a known colour name, because ValueOfName then leaves it
    // alone.
    int64_t colour = clBlack;
    if (Index >= 0 && Index < static_cast<int>(FValues.size()))
        ValueOfName(dudColorIdents(), FValues[static_cast<size_t>(Index)], colour);
    const int h = ARect.Bottom - ARect.Top;
    Canvas.Brush().SetColor(static_cast<TColor>(colour));
    // A square inset by 2 on each side: a row 20 high gets one of 16 by 16.
    Canvas.Rectangle(ARect.Left + 2, ARect.Top + 2, ARect.Left + h - 2, ARect.Bottom - 2);
}

void TdudColorProperty::OnDrawItem(TCanvas& Canvas, const TRect& ARect) {
    TdudPropertyEditor::OnDrawItem(Canvas, ARect);
    const int h = ARect.Bottom - ARect.Top;
    Canvas.Brush().SetColor(static_cast<TColor>(GetOrdValue()));
    // The square has sides of h - 5, so 15 in a row 20 high. That ends before the text, which the
    // base method starts at FItemHeight - 2, or 18 for the same height.
    Canvas.Rectangle(ARect.Left, ARect.Top + 1, ARect.Left + h - 5, ARect.Bottom - 4);
}

// The first object's font seeds the dialog, and the whole chosen font then goes to every object
// that can take it, so differences between their fonts are lost. False means that there was no
// font to edit or the dialog was cancelled.
bool TdudFontProperty::Edit() {
    const TdudPropInfo* p = PropInfo();
    auto* current = p && p->GetObject ? dynamic_cast<TFont*>(p->GetObject(Component())) : nullptr;
    if (!current) return false;
    TFontDialog dialog(nullptr);
    dialog.Font.Assign(current);
    // Taken before the dialog runs, as the value to restore afterwards.
    const TFontCharset previous = current->Charset();
    if (!dialog.Execute()) return false;
    // A dialog that falls back on the symbol set would make the text
    // unreadable: the font keeps the set it had.
    if (dialog.Font.Charset() == 2) dialog.Font.SetCharset(previous);
    // Same bracket as in SetOrdValue: updates come back on just before the last object is written.
    if (FDesigner && !FCompList.empty()) FDesigner->DisableInspectorUpdate();
    for (size_t i = 0; i < FCompList.size(); ++i) {
        if (FDesigner && i + 1 == FCompList.size()) FDesigner->EnableInspectorUpdate();
        if (FPropList[i]->SetObject) {
            // The pointer leads to a font inside the local dialog, so it is valid only during this
            // call. A property without an object setter has its existing font changed in place
            // instead.
            FPropList[i]->SetObject(FCompList[i], &dialog.Font);
        } else if (FPropList[i]->GetObject) {
            if (auto* f = dynamic_cast<TFont*>(FPropList[i]->GetObject(FCompList[i])))
                f->Assign(&dialog.Font);
        }
    }
    return true;
}

void TdudFontNameProperty::GetValues() {
    TdudPropertyEditor::GetValues();
    for (const std::string& name : gui::ScreenFontNames())
        GetStrProc(name);
    std::sort(FValues.begin(), FValues.end());
}

// A number missing from the table is shown as digits, which SetValue accepts again.
std::string TdudFontCharsetProperty::GetValue() {
    const int64_t v = GetOrdValue();
    if (const std::string* name = NameOfValue(dudCharsetIdents(), v)) return *name;
    return IntToStr(v);
}

void TdudFontCharsetProperty::SetValue(const std::string& Value) {
    int64_t v = 0;
    if (!ValueOfName(dudCharsetIdents(), Value, v)) v = StrToInt64(Value);
    SetOrdValue(v);
}

void TdudFontCharsetProperty::GetValues() {
    TdudPropertyEditor::GetValues();
    for (const auto& [name, v] : dudCharsetIdents())
        GetStrProc(name);
    std::sort(FValues.begin(), FValues.end());
}

std::string TdudModalResultProperty::GetValue() {
    const int64_t v = GetOrdValue();
    // The range test guards the array access: the table has entries for 0 to 14 only.
    if (v >= 0 && v <= 14) return ModalResultNames[v];
    return IntToStr(v);
}

void TdudModalResultProperty::SetValue(const std::string& Value) {
    // Clearing the text means 0, the value shown as "mrNone".
    if (Value.empty()) {
        SetOrdValue(0);
        return;
    }
    for (int i = 0; i <= 14; ++i)
        if (SameText(Value, ModalResultNames[i])) {
            SetOrdValue(i);
            return;
        }
    SetOrdValue(StrToInt64(Value));
}

void TdudModalResultProperty::GetValues() {
    TdudPropertyEditor::GetValues();
    for (const char* name : ModalResultNames)
        GetStrProc(name);
}

// 0 needs its own text, since dudShortCutToText would return an empty one for it.
std::string TdudShortCutProperty::GetValue() {
    const int64_t v = GetOrdValue();
    return v == 0 ? std::string(SNoShortCut) : dudShortCutToText(static_cast<int>(v));
}

void TdudShortCutProperty::SetValue(const std::string& Value) {
    // Both spellings of "no shortcut" are caught here, before the parser, whose 0 means failure.
    if (Value.empty() || SameText(Value, SNoShortCut)) {
        SetOrdValue(0);
        return;
    }
    const int shortcut = dudTextToShortCut(Value);
    // Text that names no key is refused rather than stored as "no shortcut".
    if (shortcut == 0) throw EConvertError("'" + Value + "' is not a valid shortcut");
    SetOrdValue(shortcut);
}

// Offers 109 entries: "(None)", 26 letters with Ctrl, 26 with Ctrl+Alt, 12 function keys under
// four modifier sets, and 8 combinations of editing keys. They are suggestions only: SetValue also
// takes others, such as "F13" or "Alt+X".
void TdudShortCutProperty::GetValues() {
    TdudPropertyEditor::GetValues();
    GetStrProc(SNoShortCut);
    auto add = [this](int ShortCut) { GetStrProc(dudShortCutToText(ShortCut)); };
    for (int k = 'A'; k <= 'Z'; ++k)
        add(k | scCtrl);
    for (int k = 'A'; k <= 'Z'; ++k)
        add(k | scCtrl | scAlt);
    for (int mods : {0, scCtrl, scShift, scShift | scCtrl})
        for (int k = vkF1; k < vkF1 + 12; ++k)
            add(k | mods);
    for (int s : {vkInsert, vkInsert | scShift, vkInsert | scCtrl, vkDelete, vkDelete | scShift,
                  vkDelete | scCtrl, vkBack | scAlt, vkBack | scShift | scAlt})
        add(s);
}

std::string TdudCursorProperty::GetValue() {
    const int64_t v = GetOrdValue();
    if (const std::string* name = NameOfValue(dudCursorIdents(), v)) return *name;
    return IntToStr(v);
}

void TdudCursorProperty::SetValue(const std::string& Value) {
    int64_t v = 0;
    if (!ValueOfName(dudCursorIdents(), Value, v)) v = StrToInt64(Value);
    SetOrdValue(v);
}

void TdudCursorProperty::GetValues() {
    TdudPropertyEditor::GetValues();
    for (const auto& [name, v] : dudCursorIdents())
        GetStrProc(name);
    std::sort(FValues.begin(), FValues.end());
}

// 0 stands for "not set" and is shown as empty text; SetValue turns empty text back into 0. The
// date and time editors below keep the same pairing.
std::string TdudDateTimeProperty::GetValue() {
    const double v = GetFloatValue();
    return v == 0 ? std::string() : DateTimeToStr(v);
}

void TdudDateTimeProperty::SetValue(const std::string& Value) {
    SetFloatValue(Value.empty() ? 0 : StrToDateTime(Value));
}

std::string TdudDateProperty::GetValue() {
    const double v = GetFloatValue();
    return v == 0 ? std::string() : DateToStr(v);
}

void TdudDateProperty::SetValue(const std::string& Value) {
    SetFloatValue(Value.empty() ? 0 : StrToDate(Value));
}

std::string TdudTimeProperty::GetValue() {
    const double v = GetFloatValue();
    return v == 0 ? std::string() : TimeToStr(v);
}

void TdudTimeProperty::SetValue(const std::string& Value) {
    SetFloatValue(Value.empty() ? 0 : StrToTime(Value));
}

// ---- Registry ----------------------------------------------------------------------------------

void TdudPropertyEditorCollection::Register(const TdudPropertyType* PropertyType,
                                            const TdudClassInfo* ComponentClass,
                                            const std::string& PropertyName, const std::string& EditorName,
                                            TdudPropertyEditorClass EditorClass) {
    FItems.push_back({PropertyType, ComponentClass, PropertyName, EditorName, std::move(EditorClass)});
}

void TdudPropertyEditorCollection::RegisterEventEditor(const std::string& EditorName,
                                                       TdudPropertyEditorClass EditorClass) {
    // With neither type nor class the entry can never match in the search of GetPropertyEditor; it
    // is reached only through FEventEditorItem.
    Register(nullptr, nullptr, "", EditorName, std::move(EditorClass));
    FEventEditorItem = Count() - 1;
}

void TdudPropertyEditorCollection::UnRegister(const std::string& EditorName) {
    // Removing items moves the ones after them: the event editor's index
    // follows its item, or becomes -1 when the item goes.
    std::vector<TdudPropertyEditorItem> kept;
    int eventItem = -1;
    for (int i = 0; i < Count(); ++i) {
        if (FItems[static_cast<size_t>(i)].EditorName == EditorName) continue;
        // The size of kept before the push is the item's new index: an event editor at 5 with two
        // items removed ahead of it moves to 3.
        if (i == FEventEditorItem) eventItem = static_cast<int>(kept.size());
        kept.push_back(std::move(FItems[static_cast<size_t>(i)]));
    }
    FItems = std::move(kept);
    FEventEditorItem = eventItem;
}

// Returns an index into the items, or -1 when nothing fits. An entry naming the property wins at
// once, the latest registered first. An entry for a whole type is only remembered while the search
// goes on, and among several of those the earliest registered is used. With the built-in entries,
// an Integer property "Charset" of a font finds the charset editor, while an Integer property of
// another class gives -1.
int TdudPropertyEditorCollection::GetPropertyEditor(const TdudPropertyType* PropertyType,
                                                    const TObject* Component,
                                                    const std::string& PropertyName) const {
    if (PropertyType) {
        const std::string name = LowerCase(PropertyType->Name);
        // Event types are recognised by name alone, ignoring case: "TdudNotifyEvent" goes straight
        // to the event editor without a search.
        if (name.starts_with("tdud") && name.ends_with("event")) return FEventEditorItem;
    }
    const TdudClassInfo* objectClass = Component ? dudClassInfoOf(Component) : nullptr;
    int remembered = -1;
    for (int i = Count() - 1; i >= 0; --i) {
        const TdudPropertyEditorItem& item = FItems[static_cast<size_t>(i)];
        if (!item.ComponentClass) {
            // The second test matters when the caller passes no type: null would equal the null
            // type of the event editor's entry.
            if (item.PropertyType != PropertyType || !PropertyType) continue;
            if (item.PropertyName.empty())
                remembered = i;
            else if (SameText(item.PropertyName, PropertyName))
                return i;
        } else if (objectClass && objectClass->InheritsFrom(item.ComponentClass) &&
                   SameText(item.PropertyName, PropertyName)) {
            return i;
        }
    }
    return remembered;
}

namespace {

// Wraps the constructor of E as a factory, so the registry can create editors without knowing
// their classes; the caller owns the editor it gets.
template <class E> TdudPropertyEditorClass Make() {
    return [](TdudCustomDesigner* Designer) -> std::unique_ptr<TdudPropertyEditor> {
        return std::make_unique<E>(Designer);
    };
}

} // namespace

TdudPropertyEditorCollection& dudPropertyEditors() {
    // The initialiser runs once, on the first call. The collection inside the lambda is static as
    // well, so the address it returns stays valid.
    static TdudPropertyEditorCollection* editors = [] {
        static TdudPropertyEditorCollection c;
        const TdudClassInfo* font = dudFontClassInfo();
        c.Register(&dudTypes::ComponentName(), nullptr, "Name", "TdudNameProperty", Make<TdudNameProperty>());
        c.Register(&dudTypes::Color(), nullptr, "", "TdudColorProperty", Make<TdudColorProperty>());
        c.Register(&dudTypes::Font(), nullptr, "", "TdudFontProperty", Make<TdudFontProperty>());
        // Bound to the font class, so that plain string and Integer properties elsewhere do not
        // get the font editors.
        c.Register(&dudTypes::String(), font, "Name", "TdudFontNameProperty", Make<TdudFontNameProperty>());
        c.Register(&dudTypes::Integer(), font, "Charset", "TdudFontCharsetProperty",
                   Make<TdudFontCharsetProperty>());
        c.Register(&dudTypes::ModalResult(), nullptr, "", "TdudModalResultProperty",
                   Make<TdudModalResultProperty>());
        c.Register(&dudTypes::ShortCut(), nullptr, "", "TdudShortCutProperty", Make<TdudShortCutProperty>());
        c.Register(&dudTypes::Cursor(), nullptr, "", "TdudCursorProperty", Make<TdudCursorProperty>());
        c.Register(&dudTypes::DateTime(), nullptr, "", "TdudDateTimeProperty", Make<TdudDateTimeProperty>());
        c.Register(&dudTypes::Date(), nullptr, "", "TdudDateProperty", Make<TdudDateProperty>());
        c.Register(&dudTypes::Time(), nullptr, "", "TdudTimeProperty", Make<TdudTimeProperty>());
        c.Register(&dudTypes::StringClassName(), nullptr, "", "TdudClassNameProperty",
                   Make<TdudClassNameProperty>());
        return &c;
    }();
    return *editors;
}
