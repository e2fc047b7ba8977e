// Report data sets: record ranges and navigation, the user data set, field
// aliases, and the process-wide list of data sets.
#include "report/dudDataSets.h"

#include <algorithm>

#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "gui/ImageList.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"
#include "report/detail/dudClassBuilder.h"
#include "report/dudBands.h"
#include "report/dudDesignRegistry.h"
#include "report/dudReport.h"
#include "report/dudRes.h"

using report_detail::ClassBuilder;

// Keeps the record position of report data sets, maps field names to aliases and finds data sets
// by user name. A pass starts with First, which resets FRecNo and FEof, and then alternates Eof
// and Next; host callbacks run inside these calls and, for the user data set, supply the values.
// The TdudDataSet constructor and destructor enter the object in one process-wide list and take it
// out again, and dudGetDataSetList and dudFindDataSet walk that list under its lock. Each
// StaticClassInfo builds its description once, on the first call, starting from that of the base
// class.
#define DUD_FIELD(Type, Field)                                                                               \
    [](const Type* o) { return o->Field; }, [](Type* o, decltype(Type::Field) v) { o->Field = v; }

// ---- TdudDialogComponent -------------------------------------------------------------------

TdudDialogComponent::TdudDialogComponent(TComponent* AOwner) : TdudReportComponent(AOwner) {
    FWidth = 28;
    FHeight = 28;
    // Clears this one bit and leaves the style bits set by the base constructor as they are.
    FComponentStyle &= ~dudBit(csPreviewVisible);
}

TdudDialogComponent::~TdudDialogComponent() = default;

const TdudClassInfo* TdudDialogComponent::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDialogComponent", TdudReportComponent::StaticClassInfo());
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

void TdudDialogComponent::WriteExtraProperties(std::vector<TdudExtraValue>& Values) const {
    // Without a report nothing is written. Positions are rounded to whole numbers, so a Left of
    // 12.6 comes back from ReadExtraProperty as 13.
    if (!Report()) return;
    Values.push_back({"pLeft", Variant(static_cast<int>(Round(Left())))});
    Values.push_back({"pTop", Variant(static_cast<int>(Round(Top())))});
}

void TdudDialogComponent::ReadExtraProperty(const std::string& Name, const Variant& Value) {
    if (Name == "pLeft") SetLeft(Value.AsInteger());
    if (Name == "pTop") SetTop(Value.AsInteger());
}

void TdudDialogComponent::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                               double OffsetY) {
    (void)OffsetX, (void)OffsetY;
    // The size is put back to 28 by 28 at each painting, before the corners below are computed
    // from Width and Height.
    SetWidth(28);
    SetHeight(28);
    int l = static_cast<int>(Round(Left() * ScaleX)), t = static_cast<int>(Round(Top() * ScaleY));
    int r = static_cast<int>(Round((Left() + Width()) * ScaleX)),
        b = static_cast<int>(Round((Top() + Height()) * ScaleY));
    Canvas.Brush().SetStyle(bsSolid);
    Canvas.Brush().SetColor(clBtnFace);
    Canvas.FillRect(Rect(l, t, r, b));
    Canvas.Pen().SetColor(clBtnHighlight);
    Canvas.Line(l, t, r - 1, t);
    Canvas.Line(l, t, l, b - 1);
    Canvas.Pen().SetColor(clBtnShadow);
    // FillRect leaves out the right and bottom edge, so the shadow lines run at r - 1 and b - 1 to
    // stay inside the filled square.
    Canvas.Line(r - 1, t, r - 1, b - 1);
    Canvas.Line(l, b - 1, r - 1, b - 1);
    // The lookup goes by the exact class; -1 means no registered image, and then only the button
    // face and the name are drawn.
    const int image = dudObjects().ImageIndexOf(dudClassInfoOf(this));
    if (image != -1)
        dudResources().ObjectImages().Draw(Canvas, static_cast<int>(Round(l + 6 * ScaleX)),
                                           static_cast<int>(Round(t + 6 * ScaleY)), image);
    Canvas.Font().SetName("Tahoma");
    Canvas.Font().SetSize(8);
    Canvas.Font().SetColor(clBlack);
    Canvas.Font().SetStyle(0);
    Canvas.Brush().SetColor(clWindow);
    int tw = Canvas.TextWidth(Name());
    // Centres the name under the square: at scale 1 a text 48 pixels wide starts (48 - 28) / 2 =
    // 10 pixels left of l and ends 10 pixels right of the square.
    Canvas.TextOut(l - (tw - static_cast<int>(Round(28 * ScaleX))) / 2,
                   static_cast<int>(Round(b + 4 * ScaleY)), Name());
}

// ---- TdudDataSet ------------------------------------------------------------------------------

TdudDataSet::TdudDataSet(TComponent* AOwner) : TdudDialogComponent(AOwner) {
    dudDataSetList().Add(this);
}

TdudDataSet::~TdudDataSet() {
    dudDataSetList().Remove(this);
}

namespace {
const TdudEnumInfo& RangeBeginInfo() {
    static const TdudEnumInfo info{"TdudRangeBegin", {"rbFirst", "rbCurrent"}};
    return info;
}
const TdudEnumInfo& RangeEndInfo() {
    // The names stand in the order of the TdudRangeEnd enumerators (reLast 0, reCurrent 1, reCount
    // 2); a change to one list needs the same change to the other.
    static const TdudEnumInfo info{"TdudRangeEnd", {"reLast", "reCurrent", "reCount"}};
    return info;
}
} // namespace

const TdudClassInfo* TdudDataSet::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDataSet", TdudDialogComponent::StaticClassInfo());
        ClassBuilder<TdudDataSet> b(self);
        // The last argument of these calls equals the member's initial value in the class
        // declaration; keep the two in step.
        b.Bool("Enabled", DUD_FIELD(TdudDataSet, Enabled), true);
        b.Enum("RangeBegin", RangeBeginInfo(), DUD_FIELD(TdudDataSet, RangeBegin), rbFirst);
        b.Enum("RangeEnd", RangeEndInfo(), DUD_FIELD(TdudDataSet, RangeEnd), reLast);
        b.Int("RangeEndCount", DUD_FIELD(TdudDataSet, RangeEndCount), 0);
        b.Str("UserName", &TdudDataSet::UserName, &TdudDataSet::SetUserName);
        b.Method("OnCheckEOF");
        b.Method("OnFirst");
        b.Method("OnNext");
        b.Method("OnPrior");
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

void TdudDataSet::SetUserName(const std::string& Value) {
    // Trimming serves the test only: " Orders " is stored with its blanks. The exception comes
    // before the assignment, so a refused name leaves the old one in place.
    if (Trim(Value).empty()) throw Exception(dudResources().Get("prInvProp"));
    FUserName = Value;
}

void TdudDataSet::SetName(const std::string& NewName) {
    TdudDialogComponent::SetName(NewName);
    // The first non-empty component name also becomes the user name; later renames leave it alone,
    // so lookups by user name keep working.
    if (FUserName.empty() && !NewName.empty()) FUserName = NewName;
}

void TdudDataSet::Open() {
    if (OnOpen) OnOpen(this);
}

void TdudDataSet::Close() {
    if (OnClose) OnClose(this);
}

void TdudDataSet::First() {
    FRecNo = 0;
    FEof = false;
    if (OnFirst) OnFirst(this);
}

void TdudDataSet::Next() {
    FEof = false;
    ++FRecNo;
    // With RangeEndCount 3, First gives record 0 and two calls of Next give 1 and 2. The third
    // call reaches 3, steps back to 2 and sets FEof, so RecNo stays on the last record. OnNext is
    // not called then, and the host does not move past the range.
    if (RangeEnd == reCount && FRecNo >= RangeEndCount) {
        FRecNo = RangeEndCount - 1;
        FEof = true;
        return;
    }
    if (OnNext) OnNext(this);
}

void TdudDataSet::Prior() {
    --FRecNo;
    if (OnPrior) OnPrior(this);
}

bool TdudDataSet::Eof() {
    // FEof is needed because Next has already put FRecNo back below the count. With RangeEndCount
    // 0 the test is true right after First, so the pass has no records. For the other range ends
    // the result is false unless OnCheckEOF, which sees the result and may change it either way,
    // says otherwise.
    bool result = RangeEnd == reCount && (FRecNo >= RangeEndCount || FEof);
    if (OnCheckEOF) OnCheckEOF(this, result);
    return result;
}

int TdudDataSet::RecordCount() {
    // 0 also stands for a count that is not known in advance, so callers can't take it to mean an
    // empty data set.
    return RangeBegin == rbFirst && RangeEnd == reCount ? RangeEndCount : 0;
}

bool TdudDataSet::HasField(const std::string& FieldName) {
    TStringList list;
    GetFieldList(list);
    return list.IndexOf(FieldName) >= 0;
}

// ---- TdudUserDataSet ---------------------------------------------------------------------------

TdudUserDataSet::TdudUserDataSet(TComponent* AOwner)
    : TdudDataSet(AOwner), FFields(std::make_unique<TStringList>()) {}

TdudUserDataSet::~TdudUserDataSet() = default;

const TdudClassInfo* TdudUserDataSet::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudUserDataSet", TdudDataSet::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudUserDataSet(o); });
        ClassBuilder<TdudUserDataSet> b(self);
        // The property has no setter; the getter hands out the live list. The cast is needed
        // because Fields() is not a const method.
        b.Obj("Fields", nullptr,
              [](const TdudUserDataSet* d) { return &const_cast<TdudUserDataSet*>(d)->Fields(); });
        b.Method("OnGetValue");
        b.Method("OnNewGetValue");
        // This class passes a creator function and is registered, while the base classes above
        // pass none and are only declared.
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

Variant TdudUserDataSet::GetValue(const std::string& Index) {
    Variant v = Null();
    if (OnGetValue) OnGetValue(Index, v);
    // Both handlers work on the same variant: OnNewGetValue sees what OnGetValue left and may keep
    // or replace it. With neither set the value is Null.
    if (OnNewGetValue) OnNewGetValue(this, Index, v);
    return v;
}

std::string TdudUserDataSet::GetDisplayText(const std::string& Index) {
    std::string text;
    if (OnGetValue) {
        Variant v = Null();
        OnGetValue(Index, v);
        text = VarToStr(v);
    }
    if (OnNewGetValue) {
        Variant v = Null();
        OnNewGetValue(this, Index, v);
        // Here the second handler starts from a fresh Null, and its text replaces that of
        // OnGetValue when both are set.
        text = VarToStr(v);
    }
    return text;
}

bool TdudUserDataSet::IsBlobField(const std::string& Field) {
    return OnIsBlobField ? OnIsBlobField(this, Field) : false;
}

void TdudUserDataSet::AssignBlobTo(const std::string& FieldName, TObject* Obj) {
    if (OnGetBlobValue) OnGetBlobValue(this, FieldName, Obj);
}

void TdudUserDataSet::GetFieldList(TStrings& List) {
    List.Assign(FFields.get());
}

// ---- TdudCustomDBDataSet ------------------------------------------------------------------------

TdudCustomDBDataSet::TdudCustomDBDataSet(TComponent* AOwner)
    : TdudDataSet(AOwner), FFieldAliases(std::make_unique<TStringList>()) {}

TdudCustomDBDataSet::~TdudCustomDBDataSet() = default;

const TdudClassInfo* TdudCustomDBDataSet::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudCustomDBDataSet", TdudDataSet::StaticClassInfo());
        ClassBuilder<TdudCustomDBDataSet> b(self);
        b.Bool("CloseDataSource", DUD_FIELD(TdudCustomDBDataSet, CloseDataSource), false);
        b.Obj("FieldAliases", nullptr, [](const TdudCustomDBDataSet* d) {
            return &const_cast<TdudCustomDBDataSet*>(d)->FieldAliases();
        });
        b.Bool("OpenDataSource", DUD_FIELD(TdudCustomDBDataSet, OpenDataSource), true);
        b.Method("OnClose");
        b.Method("OnOpen");
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

std::string TdudCustomDBDataSet::GetAlias(const std::string& FieldName) const {
    // The first matching line wins, ignoring case: with "CustNo=Customer", "custno" gives
    // "Customer". A field without a line is its own alias.
    for (int i = 0; i < FFieldAliases->Count(); ++i)
        if (AnsiSameText(FFieldAliases->Names(i), FieldName)) return FFieldAliases->ValueFromIndex(i);
    return FieldName;
}

std::string TdudCustomDBDataSet::ConvertAlias(const std::string& Alias) const {
    // The reverse of GetAlias: "Customer" gives "CustNo", and a text that matches no alias is
    // returned as it came, so plain field names pass through.
    for (int i = 0; i < FFieldAliases->Count(); ++i)
        if (AnsiSameText(FFieldAliases->ValueFromIndex(i), Alias)) return FFieldAliases->Names(i);
    return Alias;
}

int TdudCustomDBDataSet::FieldsCount() {
    TStringList list;
    // An override of GetFieldList must not call FieldsCount, or the two would call each other
    // without end.
    GetFieldList(list);
    return list.Count();
}

// ---- The global list ------------------------------------------------------------------------------

TdudGlobalDataSetList::TdudGlobalDataSetList() : FCriticalSection(std::make_unique<TCriticalSection>()) {}

TdudGlobalDataSetList::~TdudGlobalDataSetList() {
    FCriticalSection.reset();
}

void TdudGlobalDataSetList::Lock() {
    if (FCriticalSection) FCriticalSection->Enter();
}

void TdudGlobalDataSetList::Unlock() {
    if (FCriticalSection) FCriticalSection->Leave();
}

void TdudGlobalDataSetList::Add(TdudDataSet* DataSet) {
    Lock();
    // The list holds plain pointers and owns nothing; its order is that of construction, which
    // decides which of two equal user names dudFindDataSet returns.
    FItems.push_back(DataSet);
    Unlock();
}

void TdudGlobalDataSetList::Remove(TdudDataSet* DataSet) {
    Lock();
    auto it = std::find(FItems.begin(), FItems.end(), DataSet);
    if (it != FItems.end()) FItems.erase(it);
    Unlock();
}

std::vector<TdudDataSet*> TdudGlobalDataSetList::Items() {
    Lock();
    // Callers walk a copy, so a data set added or removed during their loop does not invalidate
    // their iterators.
    std::vector<TdudDataSet*> copy = FItems;
    Unlock();
    return copy;
}

TdudGlobalDataSetList& dudDataSetList() {
    // Never destroyed: data sets of static reports may go away at the very
    // end of the process and still need the list.
    static TdudGlobalDataSetList* list = [] {
        static TdudGlobalDataSetList instance;
        return &instance;
    }();
    return *list;
}

void dudGetDataSetList(TStrings& List, bool OnlyDB) {
    TdudGlobalDataSetList& list = dudDataSetList();
    list.Lock();
    // Releases the lock on every way out, also when AddObject throws. Items() locks again on the
    // same thread, so the critical section has to be re-entrant.
    platform::ScopeExit cleanup([&] { list.Unlock(); });
    for (TdudDataSet* ds : list.Items()) {
        if (!ds->Enabled || ds->UserName().empty()) continue;
        if (OnlyDB && dynamic_cast<TdudUserDataSet*>(ds)) continue;
        // Entries are appended; List is not cleared first, so a caller that reuses a list has to
        // empty it.
        List.AddObject(ds->UserName(), ds);
    }
}

TdudDataSet* dudFindDataSet(TdudDataSet* DataSet, const std::string& Name, TComponent* Owner) {
    (void)DataSet;
    TdudGlobalDataSetList& list = dudDataSetList();
    auto* ownerReport = dynamic_cast<TdudReport*>(Owner);
    TdudDataSet* found = nullptr;
    list.Lock();
    for (TdudDataSet* ds : list.Items()) {
        if (!AnsiSameText(ds->UserName(), Name)) continue;
        if (ownerReport) {
            TdudReport* dsReport = ds->Report();
            // A data set that belongs to no report is open to each of them. When Owner is not a
            // report, the first match by name is taken whatever its report. Enabled is not looked
            // at here.
            if (dsReport && dsReport != ownerReport) continue;
        }
        found = ds;
        break;
    }
    list.Unlock();
    return found;
}
