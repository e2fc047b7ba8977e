// The database data set adapter over a platform dataset.
#include "report/dudDBSet.h"

#include "framework/DB.h"
#include "framework/DBFields.h"
#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "report/detail/dudClassBuilder.h"
#include "report/dudReport.h"
#include "report/dudRes.h"

using report_detail::ClassBuilder;

namespace {

// Feeds a report from a live dataset by wrapping that dataset's event handlers and caching its
// field pointers under the names the report uses. Initialize installs the hooks, the first access
// opens the source through OpenIfNeeded, and Finalize restores position and handlers. A value
// lookup goes from alias to cached entry to field, so the cache is rebuilt when the source opens.
// FInitialized records that opening has been done, and the bookmark taken then drives the range
// checks in First and Next as well as the final repositioning.
bool IsWideKind(TFieldType t) {
    return t == ftWideString || t == ftFixedWideChar || t == ftWideMemo;
}

} // namespace

TdudDBDataset::TdudDBDataset(TComponent* AOwner) : TdudCustomDBDataSet(AOwner) {}

TdudDBDataset::~TdudDBDataset() {
    Unhook();
}

const TdudClassInfo* TdudDBDataset::StaticClassInfo() {
    // The lambda runs on the first call only, so the class is described and registered once, and
    // the parent's description exists before this one refers to it.
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDBDataset", TdudCustomDBDataSet::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudDBDataset(o); });
        ClassBuilder<TdudDBDataset> b(self);
        b.Bool(
            "BCDToCurrency", [](const TdudDBDataset* d) { return d->BCDToCurrency; },
            [](TdudDBDataset* d, bool v) { d->BCDToCurrency = v; }, false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// The free notification moves with the pointer: it is withdrawn from the old dataset before the
// pointer is overwritten. Passing null detaches the dataset but leaves FDataSource as it is. The
// hooks stay put here; Initialize moves them once FHooked differs from the source.
void TdudDBDataset::SetDataSet(TDataSet* Value) {
    if (FDataSet) RemoveFreeNotification(FDataSet);
    FDataSet = Value;
    if (Value) {
        FreeNotification(Value);
        if (FDataSource) RemoveFreeNotification(FDataSource);
        FDataSource = nullptr;
    }
    FNeedRebuild = true;
}

void TdudDBDataset::SetDataSource(TDataSource* Value) {
    if (FDataSource) RemoveFreeNotification(FDataSource);
    FDataSource = Value;
    if (Value) {
        FreeNotification(Value);
        if (FDataSet) RemoveFreeNotification(FDataSet);
        FDataSet = nullptr;
    }
    FNeedRebuild = true;
}

TDataSet* TdudDBDataset::SourceDataSet() const {
    if (FDataSet) return FDataSet;
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TdudDBDataset::Notification(TComponent* AComponent, TOperation Operation) {
    TdudCustomDBDataSet::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    // Forgetting the hooked dataset keeps a later Unhook from writing handlers into a destroyed
    // object.
    if (AComponent == static_cast<TComponent*>(FHooked)) FHooked = nullptr;
    if (AComponent == static_cast<TComponent*>(FDataSet)) FDataSet = nullptr;
    if (AComponent == static_cast<TComponent*>(FDataSource)) FDataSource = nullptr;
    // The cached TField pointers may belong to what is being removed, so the whole list goes.
    FFields.clear();
    FNeedRebuild = true;
}

// ---- Hooks ---------------------------------------------------------------------------------

void TdudDBDataset::Initialize() {
    TDataSet* source = SourceDataSet();
    if (!source) throw Exception(Format(dudResources().Get("dbNotConn"), {Name()}));
    // Hooking the same source twice would save this adapter's own lambdas as the previous
    // handlers, and they would then call themselves without end.
    if (FHooked != source) {
        Unhook();
        FSavedAfterOpen = source->AfterOpen;
        FSavedBeforeClose = source->BeforeClose;
        FSavedAfterRefresh = source->AfterRefresh;
        source->AfterOpen = [this](TDataSet* ds) {
            RebuildFieldList();
            if (FSavedAfterOpen && ds) FSavedAfterOpen(ds);
        };
        // The application's handler runs first, while the bookmark and the open state are still in
        // place.
        source->BeforeClose = [this](TDataSet* ds) {
            if (FSavedBeforeClose && ds) FSavedBeforeClose(ds);
            BeforeCloseWork();
        };
        source->AfterRefresh = [this](TDataSet* ds) {
            if (FNeedRebuild) RebuildFieldList();
            if (FSavedAfterRefresh && ds) FSavedAfterRefresh(ds);
        };
        FHooked = source;
    }
    FEof2 = false;
    FInitialized = false;
}

// Does nothing when no hook is set, so the destructor, Finalize and Initialize can call it in any
// state.
void TdudDBDataset::Unhook() {
    if (!FHooked) return;
    FHooked->AfterOpen = FSavedAfterOpen;
    FHooked->BeforeClose = FSavedBeforeClose;
    FHooked->AfterRefresh = FSavedAfterRefresh;
    FSavedAfterOpen = nullptr;
    FSavedBeforeClose = nullptr;
    FSavedAfterRefresh = nullptr;
    FHooked = nullptr;
}

void TdudDBDataset::BeforeCloseWork() {
    FBookmark.clear();
    FHasBookmark = false;
    FInitialized = false;
}

void TdudDBDataset::Finalize() {
    TDataSet* source = SourceDataSet();
    if (!source) return;
    // The position has to be restored before Close, which drops the bookmark and leaves no open
    // dataset to move in.
    if (FHasBookmark && source->Active()) {
        try {
            source->GotoBookmark(FBookmark);
        } catch (...) {
            // The record may be gone; the dataset stays where it is.
        }
    }
    FBookmark.clear();
    FHasBookmark = false;
    if (CloseDataSource) Close();
    Unhook();
    FInitialized = false;
}

// ---- Navigation --------------------------------------------------------------------------------

void TdudDBDataset::OpenIfNeeded() {
    if (!FInitialized) Open();
}

void TdudDBDataset::Open() {
    if (FInitialized) return;
    TDataSet* source = SourceDataSet();
    if (!source) throw Exception(Format(dudResources().Get("dbNotConn"), {Name()}));
    // Set before the source opens, so that a handler calling back into OpenIfNeeded during the
    // opening does not start it again.
    FInitialized = true;
    source->Open();
    // The after-open hook does not cover a source that was already open, so the list is also built
    // here.
    RebuildFieldList();
    // A bookmark is taken only when one end of the range is the current record; for other ranges
    // Finalize leaves the source where the report ended.
    if (RangeBegin == rbCurrent || RangeEnd == reCurrent) {
        FBookmark = source->GetBookmark();
        FHasBookmark = true;
    } else {
        FBookmark.clear();
        FHasBookmark = false;
    }
    TdudCustomDBDataSet::Open();
}

void TdudDBDataset::Close() {
    TdudCustomDBDataSet::Close();
    // Clears the bookmark even when no hook is installed; with the hook in place a second run
    // during the source's closing changes nothing.
    BeforeCloseWork();
    if (TDataSet* source = SourceDataSet()) source->Close();
}

void TdudDBDataset::First() {
    OpenIfNeeded();
    TDataSet* source = SourceDataSet();
    if (RangeBegin == rbCurrent && FHasBookmark)
        source->GotoBookmark(FBookmark);
    else
        source->First();
    FEof2 = false;
    TdudCustomDBDataSet::First();
}

void TdudDBDataset::Next() {
    OpenIfNeeded();
    TDataSet* source = SourceDataSet();
    FEof2 = false;
    // The comparison is made before moving, because it asks whether the record being left is the
    // last wanted one. With the bookmark on the third record, the calls made on records one and
    // two leave FEof2 false, and the call made on the third sets it, so the third record is still
    // reported.
    if (RangeEnd == reCurrent && FHasBookmark &&
        source->CompareBookmarks(source->GetBookmark(), FBookmark) == 0)
        FEof2 = true;
    // RecNo counts from zero here: with RangeEndCount 5, the call made at RecNo 4 finds 4 + 1 >= 5
    // and leaves the source on the fifth record.
    const bool countDone = RangeEnd == reCount && RecNo() + 1 >= RangeEndCount;
    // Both ends on the current record mean a range of one, so the source never leaves it.
    const bool single = RangeEnd == reCurrent && RangeBegin == rbCurrent;
    if (!countDone && !single) source->Next();
    TdudCustomDBDataSet::Next();
}

void TdudDBDataset::Prior() {
    OpenIfNeeded();
    SourceDataSet()->Prior();
    TdudCustomDBDataSet::Prior();
}

bool TdudDBDataset::Eof() {
    OpenIfNeeded();
    return TdudCustomDBDataSet::Eof() || SourceDataSet()->Eof() || FEof2;
}

int TdudDBDataset::RecordCount() {
    OpenIfNeeded();
    return SourceDataSet()->RecordCount();
}

bool TdudDBDataset::IsHasMaster() {
    TDataSet* source = SourceDataSet();
    return source && source->GetDataSource() != nullptr;
}

// ---- Fields -------------------------------------------------------------------------------------

void TdudDBDataset::GetFieldList(TStrings& List) {
    List.Clear();
    // Once aliases exist they are the complete list, and the source is not asked. An entry
    // "CUST_NO=Customer" yields "Customer", while "-CITY=City" is hidden by its leading minus.
    if (FFieldAliases->Count() > 0) {
        for (int i = 0; i < FFieldAliases->Count(); ++i) {
            std::string name = FFieldAliases->Names(i);
            if (!name.empty() && name[0] == '-') continue;
            List.Add(FFieldAliases->ValueFromIndex(i));
        }
        return;
    }
    TDataSet* source = SourceDataSet();
    if (!source) return;
    try {
        for (const std::string& name : source->GetFieldNames())
            List.Add(name);
    } catch (...) {
        // What was collected so far stands.
    }
}

void TdudDBDataset::RebuildFieldList() {
    FFields.clear();
    TDataSet* source = SourceDataSet();
    TStringList names;
    GetFieldList(names);
    for (int i = 0; i < names.Count(); ++i) {
        FieldEntry e;
        e.Alias = names[i];
        // An alias whose field is missing keeps its entry with a null Field, which lets GetValue
        // tell an unknown alias from a known one without a field.
        e.Field = source ? source->FindField(ConvertAlias(e.Alias)) : nullptr;
        FFields.push_back(e);
    }
    FNeedRebuild = false;
}

// Ignores case, and the first of several equal aliases wins. The pointer leads into FFields and is
// valid only until the list is next rebuilt or cleared.
const TdudDBDataset::FieldEntry* TdudDBDataset::FindEntry(const std::string& Alias) const {
    for (const FieldEntry& e : FFields)
        if (AnsiSameText(e.Alias, Alias)) return &e;
    return nullptr;
}

void TdudDBDataset::AddFieldError(const std::string& Name) {
    // Without any report to collect it, the message is dropped.
    TdudReport* report = ReportLink ? ReportLink : Report();
    if (!report) return;
    std::string line = dudResources().Get("dbFldNotFound") + " " + UserName() + ".\"" + Name + "\"";
    if (!report->CurObject.empty()) line = report->CurObject + ": " + line;
    report->Errors().Add(line);
}

Variant TdudDBDataset::GetValue(const std::string& Index) {
    OpenIfNeeded();
    const FieldEntry* e = FindEntry(Index);
    if (!e) {
        AddFieldError(Index);
        return Null();
    }
    TField* f = e->Field;
    if (!f) {
        // The alias is known here, so the message names the underlying field it stands for.
        AddFieldError(ConvertAlias(Index));
        return Null();
    }
    switch (f->DataType()) {
    case ftBCD:
    case ftFMTBcd:
        // Null is tested before the typed accessors, whose plain numbers and dates could not
        // express it.
        if (f->IsNull()) return Null();
        return BCDToCurrency ? Variant(f->AsCurrency()) : Variant(f->AsFloat());
    case ftLargeint:
        if (f->IsNull()) return Null();
        return Variant(static_cast<long long>(f->AsLargeInt()));
    case ftTimeStamp:
        if (f->IsNull()) return Null();
        return Variant::FromDate(f->AsDateTime());
    default:
        break;
    }
    if (f->IsBlob()) {
        if (IsWideKind(f->DataType())) return Variant(f->AsWideString());
        return Variant(f->AsString());
    }
    return f->AsVariant();
}

std::string TdudDBDataset::GetDisplayText(const std::string& Index) {
    OpenIfNeeded();
    TDataSet* source = SourceDataSet();
    // A closed source gives a placeholder such as Orders."Total" instead of an error.
    if (!source->Active()) return UserName() + ".\"" + Index + "\"";
    if (FFields.empty()) return source->FieldByName(Index)->DisplayText();
    const FieldEntry* e = FindEntry(Index);
    if (!e || !e->Field) {
        std::string name = e ? ConvertAlias(Index) : Index;
        AddFieldError(name);
        return dudResources().Get("dbFldNotFound") + " " + UserName() + ".\"" + name + "\"";
    }
    if (e->Field->DataType() == ftWideString) return e->Field->AsString();
    return e->Field->DisplayText();
}

TdudFieldType TdudDBDataset::GetFieldType(const std::string& Index) {
    TDataSet* source = SourceDataSet();
    if (!source) return fftNumeric;
    const std::string name = ConvertAlias(Index);
    // A name found neither among the fields nor in the definitions keeps ftInteger and so ends as
    // fftNumeric. The source is not opened for this, which lets a closed dataset be asked.
    TFieldType t = ftInteger;
    if (TField* f = source->FindField(name)) {
        t = f->DataType();
    } else {
        try {
            source->FieldDefs().Update();
            if (TFieldDef* d = source->FieldDefs().Find(name)) t = d->DataType();
        } catch (...) {
            // A definition that cannot be read counts as missing.
        }
    }
    switch (t) {
    case ftString:
    case ftMemo:
    case ftWideString:
        return fftString;
    case ftBoolean:
        return fftBoolean;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return fftDateTime;
    default:
        return fftNumeric;
    }
}

int TdudDBDataset::GetDisplayWidth(const std::string& Index) {
    TDataSet* source = SourceDataSet();
    if (!source) return 10;
    const std::string name = ConvertAlias(Index);
    TFieldType t = ftUnknown;
    int size = 0;
    if (TField* f = source->FindField(name)) {
        t = f->DataType();
        size = f->Size();
    } else {
        try {
            source->FieldDefs().Update();
            if (TFieldDef* d = source->FieldDefs().Find(name)) {
                t = d->DataType();
                size = d->Size();
            }
        } catch (...) {
            // A source that cannot describe its fields gets the default width.
        }
    }
    switch (t) {
    case ftString:
    case ftWideString:
        // Text takes its declared size, so a string field of size 30 is 30 wide; the other types
        // get fixed widths.
        return size;
    case ftDateTime:
        return 20;
    case ftLargeint:
        return 15;
    default:
        return 10;
    }
}

bool TdudDBDataset::IsBlobField(const std::string& Field) {
    OpenIfNeeded();
    const FieldEntry* e = FindEntry(Field);
    return e && e->Field && e->Field->IsBlob();
}

bool TdudDBDataset::IsWideMemoBlobField(const std::string& Field) {
    OpenIfNeeded();
    const FieldEntry* e = FindEntry(Field);
    return e && e->Field && e->Field->IsBlob() && IsWideKind(e->Field->DataType());
}

void TdudDBDataset::AssignBlobTo(const std::string& FieldName, TObject* Obj) {
    OpenIfNeeded();
    const FieldEntry* e = FindEntry(FieldName);
    // Obj keeps its previous content when the field is unknown, unresolved or not a blob.
    if (!e || !e->Field || !e->Field->IsBlob()) return;
    auto* blob = dynamic_cast<TBlobField*>(e->Field);
    if (auto* list = dynamic_cast<TStrings*>(Obj)) {
        list->SetText(e->Field->AsString());
    } else if (auto* stream = dynamic_cast<TStream*>(Obj)) {
        // A wide memo goes into a string stream as converted text, whereas other stream targets
        // receive the blob's stored bytes.
        if (e->Field->DataType() == ftWideMemo && dynamic_cast<TStringStream*>(Obj))
            stream->WriteString(e->Field->AsString());
        else if (blob)
            blob->SaveToStream(*stream);
        // Rewinds so that the receiver reads from the start, not from the end of what was just
        // written.
        stream->SetPosition(0);
    }
}
