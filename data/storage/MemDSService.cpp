// Helpers of TMemDataSet: the blob stream over a field of the active record,
// the updater through which changes reach the database, and the dataset
// service with field classes, number ranges and the XML rowset export.
#include "data/storage/MemDS.h"

#include "data/storage/CRXml.h"
#include "data/storage/detail/MemDSConsts.h"
#include "framework/Cleanup.h"
#include "framework/DBConsts.h"
#include "framework/DateTime.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <cmath>
#include <cstring>

using namespace memds;

namespace {

// Wraps a constructor call in a plain function, so a field class can be handed around as a value:
// GetFieldClass returns MakeField<T> without creating a field.
template <class T> TField* MakeField(TComponent* Owner) {
    return new T(Owner);
}

} // namespace

// ---------------------------------------------------------------------------
// TBlobStream
// ---------------------------------------------------------------------------

TBlobStream::TBlobStream(TField* Field, TBlobStreamMode Mode)
    : TBlobStream(Field, dynamic_cast<TMemDataSet*>(Field ? Field->DataSet() : nullptr), Mode) {}

// Uses the given dataset only if the field belongs to it; otherwise the field's own dataset is
// looked up and DataSet is ignored. A null Field is passed through so that the common constructor
// reports it.
TBlobStream::TBlobStream(TMemDataSet& DataSet, TField* Field, TBlobStreamMode Mode)
    : TBlobStream(Field,
                  Field && Field->DataSet() == &DataSet
                      ? &DataSet
                      : dynamic_cast<TMemDataSet*>(Field ? Field->DataSet() : nullptr),
                  Mode) {}

// The common constructor behind the two public forms. It finds the field's descriptor and the
// active record buffer, checks that the record may be changed, and then picks one of two storage
// paths: directly on the record's blob, or through a private blob (FMapped) when the column itself
// is not stored as one.
TBlobStream::TBlobStream(TField* Field, TMemDataSet* DataSet, TBlobStreamMode Mode)
    : FField(Field), FDataSet(DataSet) {
    MEMDS_ASSERT(Field != nullptr, SFieldNil);
    MEMDS_ASSERT(FDataSet != nullptr, "A blob stream needs a field of a memory dataset");
    MEMDS_ASSERT(Field->IsBlob(), "A blob stream needs a blob field");
    // Fields with a positive number are looked up by it; the others can be found only through the
    // field object.
    FFieldDesc =
        Field->FieldNo() > 0 ? FDataSet->GetFieldDesc(Field->FieldNo()) : FDataSet->GetFieldDesc(Field);
    TRecordBuffer buffer;
    // Without a descriptor or an active record the stream stays unopened: Size, Read and Write
    // then return 0, and Truncate and SetSize do nothing.
    if (!FFieldDesc || !FDataSet->GetActiveRecBuf(buffer)) return;
    FBuffer = buffer;
    // Only a writer needs to know whether the value was changed before.
    auto* blobField = Mode != bmRead ? dynamic_cast<TBlobField*>(Field) : nullptr;
    // A blob field already marked as modified skips both the read-only and the state check; any
    // other field must pass them before the stream can write.
    if (Mode != bmRead && !(blobField && blobField->Modified())) {
        if (Field->ReadOnly())
            DatabaseErrorFmt(framework::dbconsts::SFieldReadOnly, {Field->DisplayName()}, FDataSet);
        // dsNewValue is accepted next to the two edit states, so a value can also be written while
        // the dataset gives access to new values.
        const TDataSetState s = FDataSet->State();
        if (s != dsEdit && s != dsInsert && s != dsNewValue)
            DatabaseError(framework::dbconsts::SNotEditing, FDataSet);
    }
    FOpened = true;
    // The field is a blob for its users, but the column is stored as another type. The content is
    // kept in a private blob, and Data()->GetField and PutField convert between the two.
    if (!FFieldDesc->IsBlob()) {
        FMapped = new TBlob(FFieldDesc->GetMapDataType() == dtWideMemo);
        if (Mode == bmWrite) {
            // The new value is put back once written: a value the rule
            // refuses leaves the record as it was.
            FMappedPending = true;
        } else {
            // When a constructor throws, the destructor does not run, so a failing load has to
            // release the blob here.
            const platform::ScopeFail release([this] {
                FMapped->Free();
                FMapped = nullptr;
            });
            LoadMapped();
        }
        return;
    }
    // On the direct path, opening for writing cuts the stored value at once. The mapped path above
    // waits until content arrives or the stream is destroyed.
    if (Mode == bmWrite) Truncate();
}

// Finishes a pending clear, releases the private blob and then announces the change. The field is
// marked modified before the event is sent, so handlers of deFieldChange already see the new
// state.
TBlobStream::~TBlobStream() {
    if (FMapped) {
        // Nothing written to a stream opened for writing: the value is
        // cleared. (Written content was put back or refused with an error.)
        if (FMappedPending && FMapped->GetSize() == 0) {
            // PutMapped can fail when the value is refused, and an exception leaving a destructor
            // would end the program, so the call goes through RunInDestructor. FModified is set
            // after the put, so a refused clear is not announced as a change.
            RunInDestructor([&] {
                PutMapped();
                FModified = true;
            });
        }
        FMapped->Free();
    }
    if (FOpened && FModified)
        if (auto* blobField = dynamic_cast<TBlobField*>(FField)) blobField->SetModified(true);
    if (FModified) {
        RunInDestructor([&] { FDataSet->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(FField)); });
    }
}

bool TBlobStream::WideMemo() const {
    return FField->DataType() == ftWideMemo;
}
// In dsOldValue state the reads on the direct path ask for the value before the edit. A mapped
// blob holds just one version, so its calls pass false instead.
bool TBlobStream::OldValue() const {
    return FDataSet->State() == dsOldValue;
}

// Fills the private blob from the record. GetField receives the address of a pointer to the blob
// and writes into that object; the returned length and blank flag are not needed, as a blank value
// simply leaves the blob to be read as it is.
void TBlobStream::LoadMapped() {
    FMapped->Clear();
    void* cell = FMapped;
    int len = 0;
    bool blank = true;
    FDataSet->Data()->GetField(*FFieldDesc, FBuffer, &cell, len, true, blank);
}

// Converts the private blob back into the record. Empty content is passed as a null pointer with
// length 0, which clears the value instead of running an empty text through the conversion.
void TBlobStream::PutMapped() {
    if (FMapped->GetSize() == 0) {
        FDataSet->Data()->PutField(*FFieldDesc, FBuffer, nullptr, 0, true);
    } else {
        void* cell = FMapped;
        FDataSet->Data()->PutField(*FFieldDesc, FBuffer, &cell, int(FMapped->GetSize()), true);
    }
    // Reached only if PutField did not throw, so a refused value stays pending. The destructor
    // does not try it again unless the blob is empty.
    FMappedPending = false;
}

std::int64_t TBlobStream::Size() {
    if (!FOpened) return 0;
    if (FMapped) return FDataSet->Data()->GetBlobSize(*FMapped, false, WideMemo());
    return FDataSet->Data()->GetBlobSize(*FFieldDesc, FBuffer, OldValue(), WideMemo());
}

// Reads at most what is left after the position: with a size of 10, a position of 8 and a Count of
// 5, two bytes are requested. The position moves by the number of bytes delivered, which is also
// the result. At or past the end the result is 0.
std::int64_t TBlobStream::Read(void* Buffer, std::int64_t Count) {
    if (!FOpened || Count <= 0) return 0;
    const std::int64_t size = Size();
    if (FPosition >= size) return 0;
    const std::int64_t count = std::min(Count, size - FPosition);
    if (FMapped) {
        const std::uint32_t n = FDataSet->Data()->ReadBlob(*FMapped, std::uint32_t(FPosition),
                                                           std::uint32_t(count), Buffer, false, WideMemo());
        FPosition += n;
        return n;
    }
    const std::uint32_t n = FDataSet->Data()->ReadBlob(*FFieldDesc, FBuffer, std::uint32_t(FPosition),
                                                       std::uint32_t(count), Buffer, OldValue(), WideMemo());
    FPosition += n;
    return n;
}

// Writes at the current position and moves it by Count. On the mapped path the whole value, not
// just the new piece, is converted and put into the record after each call, so a conversion error
// surfaces here, at the write that caused it.
std::int64_t TBlobStream::Write(const void* Buffer, std::int64_t Count) {
    if (!FOpened || Count <= 0) return 0;
    if (FMapped) {
        FDataSet->Data()->WriteBlob(*FMapped, std::uint32_t(FPosition), std::uint32_t(Count), Buffer,
                                    WideMemo());
        FPosition += Count;
        FMappedPending = true;
        PutMapped();
        // Set after PutMapped, so a refused value does not mark the field as changed.
        FModified = true;
        return Count;
    }
    FDataSet->Data()->WriteBlob(*FFieldDesc, FBuffer, std::uint32_t(FPosition), std::uint32_t(Count), Buffer,
                                WideMemo());
    FPosition += Count;
    FModified = true;
    return Count;
}

// Moves the position without checking it against the size; Read copes with a position past the
// end. For soEnd the offset is added, so going back takes a negative one: size 10 and offset -4
// give 6. An unknown origin leaves the position alone.
std::int64_t TBlobStream::Seek(std::int64_t Offset, int Origin) {
    switch (Origin) {
    case soBeginning:
        FPosition = Offset;
        break;
    case soCurrent:
        FPosition += Offset;
        break;
    case soEnd:
        FPosition = Size() + Offset;
        break;
    default:
        break;
    }
    return FPosition;
}

// Cuts the value at the current position, so callers seek first. On the mapped path a cut at
// position 0 leaves an empty blob, which PutMapped stores as a cleared value.
void TBlobStream::Truncate() {
    if (!FOpened) return;
    if (FMapped) {
        FDataSet->Data()->TruncateBlob(*FMapped, std::uint32_t(FPosition), WideMemo());
        FMappedPending = true;
        PutMapped();
        FModified = true;
        return;
    }
    FDataSet->Data()->TruncateBlob(*FFieldDesc, FBuffer, std::uint32_t(FPosition), WideMemo());
    FModified = true;
}

// Resizes the value without moving the position. On the mapped path the resized content goes
// through the conversion again, as it does after a write.
void TBlobStream::SetSize(std::int64_t NewSize) {
    if (!FOpened) return;
    if (FMapped) {
        FDataSet->Data()->SetBlobSize(*FMapped, std::uint32_t(NewSize), false, WideMemo());
        FMappedPending = true;
        PutMapped();
        FModified = true;
        return;
    }
    TBlob* blob = FDataSet->Data()->GetBlob(*FFieldDesc, FBuffer);
    FDataSet->Data()->SetBlobSize(*blob, std::uint32_t(NewSize), OldValue(), WideMemo());
}

// ---------------------------------------------------------------------------
// TDataSetUpdater
// ---------------------------------------------------------------------------

TDataSetUpdater::TDataSetUpdater(TDataSetService* AOwner)
    : FDataSet(AOwner ? AOwner->DataSet() : nullptr), FDataSetService(AOwner) {
    // The initializer list tolerates a null owner just so that this check can report it.
    MEMDS_ASSERT(AOwner != nullptr, "An updater needs its dataset service");
}

namespace {
// Keeps the dataset's modified flag across an update hook.
class ModifiedKeeper {
public:
    // Reads the flag on construction and writes it back on destruction, so it is restored even
    // when the hook throws. Declare it before calling the hook.
    explicit ModifiedKeeper(TMemDataSet* ds) : FDataSet(ds), FModified(ds->Modified()) {}
    ~ModifiedKeeper() { FDataSet->SetModified(FModified); }

private:
    TMemDataSet* FDataSet;
    bool FModified;
};
} // namespace

// Entry point for sending a new row to the database. Datasets in local update mode skip the hook,
// so the row stays in memory only; the same rule holds for delete and update below.
void TDataSetUpdater::DoPerformAppend() {
    if (FDataSet->LocalUpdate()) return;
    ModifiedKeeper keep(FDataSet);
    // During a deferred post the row was written already.
    if (FDataSet->InDeferredPost())
        PerformUpdate();
    else
        PerformAppend();
}

void TDataSetUpdater::DoPerformDelete() {
    if (FDataSet->LocalUpdate()) return;
    ModifiedKeeper keep(FDataSet);
    PerformDelete();
}

void TDataSetUpdater::DoPerformUpdate() {
    if (FDataSet->LocalUpdate()) return;
    ModifiedKeeper keep(FDataSet);
    PerformUpdate();
}

// Applies one cached change and reports the outcome in Action. The dataset's OnUpdateRecord
// handler goes first and may settle the record itself; with uaDefault the matching Perform method
// runs. Database errors from either are offered to OnUpdateError, which can replace them with an
// action.
void TDataSetUpdater::DoApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem) {
    ModifiedKeeper keep(FDataSet);
    // Set first, so the caller finds a failure in Action if an exception leaves the method.
    Action = urFail;
    try {
        if (FDataSet->OnUpdateRecord) {
            // A handler that does not touch the action makes the update fail.
            TUpdateAction act = uaFail;
            FDataSet->OnUpdateRecord(FDataSet, UpdateKind, act);
            // Raised inside the try block, so this failure also passes through OnUpdateError. With
            // the flag set, uaFail is returned in Action instead.
            if (act == uaFail && !DoNotRaiseExcetionOnUaFail) DatabaseError(SUpdateFailed);
            if (act == uaAbort) throw EAbort("Operation aborted");
            if (act != uaDefault) {
                // The cast relies on both enumerations using the same values for the same
                // outcomes; keep them in step. The catch block below depends on this too.
                Action = TUpdateRecAction(act);
                return;
            }
        }
        switch (UpdateKind) {
        case ukUpdate:
            PerformUpdate();
            break;
        case ukInsert:
            PerformAppend();
            break;
        case ukDelete:
            PerformDelete();
            break;
        }
        if (BatchUpdate()) {
            // In batch mode the record is only queued so far. It is reported as suspended unless
            // the batch can be flushed now or this is the last item, which forces the flush.
            if (!LastItem && !CanFlushBatch()) {
                Action = urSuspended;
                return;
            }
            FlushBatch();
        }
        Action = urApplied;
    } catch (EDatabaseError& e) {
        // Without a handler, or when it leaves uaFail, the original exception goes on to the
        // caller unchanged.
        if (!FDataSet->OnUpdateError) throw;
        TUpdateAction act = uaFail;
        FDataSet->OnUpdateError(FDataSet, e, UpdateKind, act);
        if (act == uaFail) throw;
        if (act == uaAbort) throw EAbort("Operation aborted");
        Action = TUpdateRecAction(act);
    }
}

// Sends what is still queued in the batch once the records have been gone through.
void TDataSetUpdater::DoAfterApplyUpdates() {
    if (BatchUpdate()) FlushBatch();
}

// ---------------------------------------------------------------------------
// TDataSetService
// ---------------------------------------------------------------------------

TDataSetService::TDataSetService(TMemDataSet* AOwner) : FDataSet(AOwner) {
    // While this constructor runs, the object is still a base service, so an override in a
    // descendant would not be reached; the qualified call makes that plain. Descendants install
    // their own updater through SetDataSetUpdater.
    TDataSetService::CreateDataSetUpdater();
}

TDataSetService::~TDataSetService() = default;

void TDataSetService::CreateDataSetUpdater() {
    SetDataSetUpdater(std::make_unique<TDataSetUpdater>(this));
}

void TDataSetService::SetDataSetUpdater(std::unique_ptr<TDataSetUpdater> Value) {
    FUpdater = std::move(Value);
}

// The base service knows no provider property; descendants answer for
// theirs and pass the others here.
bool TDataSetService::SetProp(int, const Variant&) {
    return false;
}
bool TDataSetService::GetProp(int, Variant&) {
    return false;
}

TFieldClass TDataSetService::GetFieldClass(TFieldType FieldType, TDataType) {
    if (FieldType == ftDATimeStampOffset) return MakeField<TSQLTimeStampOffsetField>;
    return DefaultFieldClass(FieldType);
}

// With fields defined by the user, marks as updateable only those columns that have a field in the
// dataset. Default fields cover the columns themselves, so nothing is done for them. Columns with
// a parent are matched by their actual name.
void TDataSetService::PreInitCursor() {
    TData* data = FDataSet->Data();
    if (!data || FDataSet->DefaultFields() || FDataSet->FieldCount() == 0) return;
    for (const auto& d : data->Fields()) {
        const std::string& name = d->HasParent() ? d->ActualName() : d->Name();
        d->SetUpdateable(FDataSet->FindField(name) != nullptr);
    }
}

// Derives the limits of a numeric field from the length and scale of its column. Other types, and
// names without a field or a descriptor, are left as they are.
void TDataSetService::SetNumberRange(TFieldDef* FieldDef) {
    const TFieldType t = FieldDef->DataType();
    if (t != ftSmallint && t != ftInteger && t != ftFloat && t != ftLargeint) return;
    TField* field = FDataSet->FindField(FieldDef->Name());
    if (!field) return;
    // Checked before the casts below, so a field of the wrong type is reported as incompatible
    // first.
    FDataSet->CheckFieldCompatibility(field, FieldDef);
    TFieldDesc* desc = FDataSet->Data()->FindField(FieldDef->Name());
    if (!desc) return;
    const int length = desc->Length();
    if (t == ftFloat) {
        auto* f = dynamic_cast<TFloatField*>(field);
        MEMDS_ASSERT(f != nullptr, "A float definition needs a float field");
        // A double keeps 15 decimal digits for sure; for longer columns the limit could not be
        // represented exactly, so none is set. An unknown length (0) sets none either.
        if (length <= 0 || length > 15) return;
        const int scale = desc->Scale();
        f->SetPrecision(length);
        // Largest value with the given digits: length 5 and scale 2 give 1000 - 0.01 = 999.99.
        const double max = std::pow(10.0, length - scale) - std::pow(10.0, -scale);
        f->SetMaxValue(max);
        f->SetMinValue(-max);
        return;
    }
    auto* f = dynamic_cast<TIntegerField*>(field);
    MEMDS_ASSERT(f != nullptr, "An integer definition needs an integer field");
    // 10 to the power of 18 still fits into a signed 64-bit integer, 10 to the power of 19 does
    // not, so the loop below cannot overflow. Length 3 gives 1000 - 1 = 999.
    if (length <= 0 || length > 18) return;
    std::int64_t max = 1;
    for (int i = 0; i < length; ++i)
        max *= 10;
    --max;
    f->SetMaxValue(max);
    f->SetMinValue(-max);
}

// ---------------------------------------------------------------------------
// XML rowset
// ---------------------------------------------------------------------------

namespace {

// Letters, digits (not first) and the underscore; the empty name is valid.
bool IsValidXMLName(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

// XML numbers need a point whatever the local settings say. Replacing the first separator is
// enough, as a formatted number has just one.
std::string ChangeDecimalSeparator(std::string text) {
    const char sep = FormatSettings().DecimalSeparator;
    if (sep == '.') return text;
    const size_t p = text.find(sep);
    if (p != std::string::npos) text[p] = '.';
    return text;
}

// Pads on the left and never shortens: 7 with width 2 becomes 07, while 123 with width 2 stays
// 123.
std::string ZeroPadded(int value, int width) {
    std::string s = std::to_string(value);
    while (int(s.size()) < width)
        s.insert(s.begin(), '0');
    return s;
}

std::string EncodeXMLDate(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return ZeroPadded(y, 4) + "-" + ZeroPadded(m, 2) + "-" + ZeroPadded(d, 2);
}

// Milliseconds are decoded but not written, so exported times are cut to whole seconds.
std::string EncodeXMLTime(TDateTime value) {
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    return ZeroPadded(h, 2) + ":" + ZeroPadded(n, 2) + ":" + ZeroPadded(s, 2);
}

// Two digits per byte, high half first: the bytes 10 and 255 become 0AFF.
std::string HexBytes(const std::uint8_t* data, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Types that may carry the rs:long mark. The first test is a range, so it depends on the string
// types lying next to each other in TDataType.
bool IsTextRow(TDataType t) {
    return (t >= dtString && t <= dtExtWideString) || t == dtMemo || t == dtWideMemo || t == dtBytes ||
           t == dtVarBytes || t == dtExtVarBytes || t == dtBlob;
}

} // namespace

// Writes the attributes that name a column and describe its role. With an alias, name carries the
// alias used in the rows and rs:name keeps the real column name, so a reader can map one to the
// other.
void TDataSetService::WriteFieldXMLAttributeType(TField* Field, TFieldDesc* FieldDesc,
                                                 const std::string& FieldAlias, XmlTextWriter& XMLWriter) {
    if (!FieldAlias.empty()) {
        XMLWriter.WriteAttributeString("name", FieldAlias);
        XMLWriter.WriteAttributeString("rs:name", FieldDesc->Name());
    } else {
        XMLWriter.WriteAttributeString("name", FieldDesc->Name());
    }
    XMLWriter.WriteAttributeString("rs:number", std::to_string(FieldDesc->FieldNo()));
    if (!Field->Required() && !Field->ReadOnly()) XMLWriter.WriteAttributeString("rs:nullable", "true");
    if (!Field->ReadOnly()) XMLWriter.WriteAttributeString("rs:writeunknown", "true");
    if (!FieldDesc->ActualName().empty())
        XMLWriter.WriteAttributeString("rs:basecolumn", FieldDesc->ActualName());
    if (FieldDesc->IsKey()) XMLWriter.WriteAttributeString("rs:keycolumn", "true");
    if (FieldDesc->IsAutoIncrement()) XMLWriter.WriteAttributeString("rs:autoincrement", "true");
}

// Writes the s:datatype attributes, which must follow directly on the element's start. Length,
// scale and size come from the descriptor; a type without a case raises an error and so stops the
// export.
void TDataSetService::WriteFieldXMLDataType(TField* Field, TFieldDesc* FieldDesc, const std::string&,
                                            XmlTextWriter& XMLWriter) {
    const TDataType t = FieldDesc->DataType();
    const std::string L = std::to_string(FieldDesc->Length());
    const std::string S = std::to_string(FieldDesc->Scale());
    const std::string Z = std::to_string(FieldDesc->Size());
    auto attr = [&](const char* name, const std::string& value) {
        XMLWriter.WriteAttributeString(name, value);
    };
    auto type = [&](const char* name) { attr("dt:type", name); };
    auto maxLength = [&](const std::string& v) { attr("dt:maxLength", v); };
    auto precision = [&](const std::string& v) { attr("rs:precision", v); };
    switch (t) {
    case dtUnknown:
    case dtVariant:
        type("string");
        break;
    case dtString:
    case dtExtString:
        type("string");
        maxLength(L);
        attr("rs:dbtype", "str");
        break;
    case dtWideString:
    case dtExtWideString:
        type("string");
        maxLength(L);
        break;
    case dtMemo:
        type("string");
        // The largest signed 32-bit value stands for a length without a practical limit; it is
        // used for memo and blob columns.
        maxLength("2147483647");
        attr("rs:dbtype", "str");
        break;
    case dtWideMemo:
        type("string");
        maxLength("2147483647");
        break;
    case dtInt8:
        type("i1");
        maxLength(Z);
        precision(L);
        break;
    case dtInt16:
        type("i2");
        maxLength(Z);
        // The fixed precisions of the signed types are the digits of their largest values: 32767
        // has 5, 2147483647 has 10 and the 64-bit maximum has 19.
        precision("5");
        break;
    case dtInt32:
        type("int");
        maxLength(Z);
        precision("10");
        break;
    case dtInt64:
        type("i8");
        maxLength(Z);
        precision("19");
        break;
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
        type(t == dtUInt8 ? "ui1" : t == dtUInt16 ? "ui2" : "ui4");
        maxLength(Z);
        precision(L);
        break;
    case dtUInt64:
        type("ui8");
        maxLength(Z);
        precision("19");
        break;
    case dtSingle:
    case dtFloat:
    case dtExtended:
        // Up to 7 digits in at most 4 bytes fit a single-precision number and are declared as r4;
        // a longer or wider column is declared as float.
        if (FieldDesc->Length() > 7 || FieldDesc->Size() > 4) {
            type("float");
            maxLength(Z);
        } else {
            type("r4");
            maxLength("4");
        }
        precision(L);
        break;
    case dtCurrency:
    case dtBCD:
        type("number");
        attr("rs:dbtype", "currency");
        maxLength(Z);
        precision(L);
        break;
    case dtFMTBCD:
        type("number");
        attr("rs:dbtype", "numeric");
        maxLength(Z);
        attr("rs:scale", S);
        precision(L);
        break;
    case dtDate:
    case dtTime:
        type(t == dtDate ? "date" : "time");
        maxLength(Z);
        attr("rs:scale", S);
        precision(L);
        break;
    case dtDateTime:
    case dtSQLTimeStamp:
        type("datetime");
        attr("rs:dbtype", t == dtDateTime ? "variantdate" : "timestamp");
        maxLength(Z);
        attr("rs:scale", S);
        precision(L);
        break;
    case dtBoolean:
        type("boolean");
        maxLength(Z);
        break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
        type("bin.hex");
        maxLength(L);
        break;
    case dtBlob:
        type("bin.hex");
        maxLength("2147483647");
        break;
    case dtGuid:
        type("uuid");
        // 32 hex digits, 4 hyphens and 2 braces.
        maxLength("38");
        break;
    default:
        DatabaseError(SDataTypeNotSupported, FDataSet);
    }
    if (IsTextRow(t) && Field->IsBlob() && !FieldDesc->Fixed()) attr("rs:long", "true");
    if (FieldDesc->Fixed() && t != dtUnknown && t != dtVariant) attr("rs:fixedlength", "true");
    if (Field->Required() && !Field->ReadOnly()) attr("rs:maybenull", "false");
}

// Turns the current value into the text of a row attribute. NeedEncoding stays false for numbers,
// dates, booleans and hex, whose characters have no special meaning in XML; text from the default
// branch must be encoded by the caller. Nulls are expected to be filtered out before the call.
void TDataSetService::GetFieldXMLValue(TField* Field, TFieldDesc* FieldDesc, std::string& Value,
                                       bool& NeedEncoding) {
    NeedEncoding = false;
    const TDataType t = FieldDesc->DataType();
    switch (t) {
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64:
        Value = Field->AsString();
        break;
    case dtSingle:
    case dtExtended:
        // Without a declared length the number is formatted with 15 digits; without length and
        // scale it takes the plain shortest form.
        if (FieldDesc->Length() > 0 || FieldDesc->Scale() > 0)
            Value = FloatToStrF(Field->AsFloat(), ffGeneral,
                                FieldDesc->Length() > 0 ? FieldDesc->Length() : 15, FieldDesc->Scale());
        else
            Value = FloatToStr(Field->AsFloat());
        Value = ChangeDecimalSeparator(Value);
        break;
    case dtFloat:
        // A column with a scale gets a fixed number of decimals: 2.5 with scale 2 is written as
        // 2.50.
        if (FieldDesc->Scale() > 0)
            Value = FloatToStrF(Field->AsFloat(), ffFixed, FieldDesc->Length() > 0 ? FieldDesc->Length() : 15,
                                FieldDesc->Scale());
        else
            Value = FloatToStr(Field->AsFloat());
        Value = ChangeDecimalSeparator(Value);
        break;
    case dtCurrency:
    case dtBCD:
        Value = ChangeDecimalSeparator(CurrToStr(Field->AsCurrency()));
        break;
    case dtFMTBCD:
        Value = ChangeDecimalSeparator(BcdToStr(Field->AsBCD()));
        break;
    case dtDate:
        Value = EncodeXMLDate(Field->AsDateTime());
        break;
    case dtTime:
        Value = EncodeXMLTime(Field->AsDateTime());
        break;
    case dtDateTime:
    case dtSQLTimeStamp: {
        const TDateTime v = Field->AsDateTime();
        Value = EncodeXMLDate(v) + "T" + EncodeXMLTime(v);
        break;
    }
    case dtBoolean:
        Value = Field->AsBoolean() ? "True" : "False";
        break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
    case dtBlob: {
        const std::vector<std::uint8_t> bytes = Field->AsBytes();
        Value = HexBytes(bytes.data(), bytes.size());
        break;
    }
    default:
        Value = Field->AsString();
        NeedEncoding = true;
        break;
    }
}

// Exports the dataset as a rowset: first a schema with one s:AttributeType per column, then one
// z:row element per record. It walks the dataset's own cursor, so controls are disabled meanwhile,
// and the open state and position are put back afterwards.
void TDataSetService::SaveToXML(TStream& Stream) {
    TMemDataSet* ds = FDataSet;
    const bool wasActive = ds->Active();
    ds->DisableControls();
    TBookmark bookmark;
    // Shared by the success and the failure path. EnableControls sits in a scope guard, so it
    // balances DisableControls even if closing or repositioning throws. A dataset opened just for
    // the export is closed again.
    auto restore = [&] {
        platform::ScopeExit cleanup([&] { ds->EnableControls(); });
        if (!wasActive)
            ds->Close();
        else if (!bookmark.empty() && ds->BookmarkValid(bookmark))
            ds->GotoBookmark(bookmark);
    };
    {
        // Runs only when an exception leaves this block. It is declared before the writers, so
        // they are destroyed before the dataset is restored.
        platform::ScopeFail undo([&] {
            try {
                restore();
            } catch (...) {
                // The export's own failure is the one to report.
            }
        });
        if (!wasActive) ds->Open();
        bookmark = ds->GetBookmark();
        StreamWriter writer(&Stream, Encoding::UTF8());
        XmlTextWriter xml(&writer);
        // The rows are built by hand with single quotes, so the schema uses the same quote.
        xml.SetQuoteChar(u'\'');
        xml.SetFormatting(fmtIndented);
        xml.SetIndentation(2);
        xml.SetIndentChar(u' ');

        xml.WriteStartElement("xml");
        xml.WriteAttributeString("xmlns:s", "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
        xml.WriteAttributeString("xmlns:dt", "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
        xml.WriteAttributeString("xmlns:rs", "urn:schemas-microsoft-com:rowset");
        xml.WriteAttributeString("xmlns:z", "#RowsetSchema");
        xml.WriteStartElement("s:Schema");
        xml.WriteAttributeString("id", "RowsetSchema");
        xml.WriteStartElement("s:ElementType");
        xml.WriteAttributeString("name", "row");
        xml.WriteAttributeString("content", "eltOnly");
        xml.WriteAttributeString("rs:updatable", "true");

        struct Column {
            TField* Field;
            TFieldDesc* Desc;
            std::string Name;
        };
        std::vector<Column> columns;
        int aliases = 0;
        for (TField* f : ds->Fields()) {
            // Calculated and lookup fields are left out of both schema and rows.
            if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) continue;
            TFieldDesc* desc = ds->GetFieldDesc(f);
            if (!desc) continue;
            std::string alias;
            // Names that cannot be used as attribute names are replaced by c1, c2 and so on; a
            // column called Unit Price, with its space, would get the next one. The counter moves
            // only for such columns.
            if (!IsValidXMLName(desc->Name())) alias = "c" + std::to_string(++aliases);
            xml.WriteStartElement("s:AttributeType");
            WriteFieldXMLAttributeType(f, desc, alias, xml);
            xml.WriteStartElement("s:datatype");
            WriteFieldXMLDataType(f, desc, alias, xml);
            xml.WriteEndElement();
            xml.WriteFullEndElement();
            // Keeps field, descriptor and final name together, so the row loop writes the same
            // columns in the same order as the schema.
            columns.push_back({f, desc, alias.empty() ? f->FieldName() : alias});
        }
        xml.WriteStartElement("s:extends");
        xml.WriteAttributeString("type", "rs:rowbase");
        xml.WriteEndElement();
        xml.WriteFullEndElement();
        // Closes s:Schema; the outer xml element stays open for the data.
        xml.WriteFullEndElement();

        // From here the rows go straight to the stream writer. The XML writer does not know about
        // rs:data, so its end tag has to be written by hand as well.
        writer.Write(std::string_view("\r  <rs:data>"));
        ds->First();
        while (!ds->Eof()) {
            std::string row = "\r    <z:row";
            for (const Column& c : columns) {
                // A null is expressed by leaving the attribute out, which keeps it apart from an
                // empty string, written as an empty attribute.
                if (c.Field->IsNull()) continue;
                std::string value;
                bool encode = false;
                GetFieldXMLValue(c.Field, c.Desc, value, encode);
                row += " " + c.Name + "='" + (encode ? XmlTextWriter::XMLEncode(value) : value) + "'";
            }
            row += " />";
            writer.Write(std::string_view(row));
            ds->Next();
        }
        writer.Write(std::string_view("\r  </rs:data>"));
        // Closes the xml element opened at the start, after the handwritten data section is
        // complete.
        xml.WriteFullEndElement();
        xml.Close();
    }
    // Called outside the guarded block, so an error while restoring reaches the caller here
    // instead of being swallowed.
    restore();
}
