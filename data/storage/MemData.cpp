// TData: life cycle, field list, record-buffer layout and the objects that
// complex fields point to.
#include "data/storage/MemData.h"
#include "data/storage/AnsiText.h"
#include "data/storage/MemFilter.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool IsExtType(TDataType t) {
    return t == dtExtString || t == dtExtWideString || t == dtExtVarBytes;
}

std::uint8_t* SlotAt(void* recBuf, const TFieldDesc& field) {
    return static_cast<std::uint8_t*>(recBuf) + field.DataOffset();
}
void* GetSlot(void* recBuf, const TFieldDesc& field) {
    return storage_detail::LoadSlot(SlotAt(recBuf, field));
}
void SetSlot(void* recBuf, const TFieldDesc& field, void* value) {
    storage_detail::StoreSlot(SlotAt(recBuf, field), value);
}

bool IsDataField(const TFieldDesc& f) {
    return f.FieldDescKind() != fdkCalculated && !f.HasParent();
}

} // namespace

TData::TData() {
    TData::CreateDataObjects();
}

TData::~TData() {
    // Clones must not outlive the data they point at.
    while (!FClonedDataList.empty())
        FClonedDataList.back()->UnbindData();
    if (FSourceData) {
        auto& list = FSourceData->FClonedDataList;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TData::CreateDataObjects() {
    FFields = std::make_shared<TFieldDescs>();
    FStringHeap = std::make_shared<TStringHeap>();
    FConstraints = std::make_shared<std::vector<std::unique_ptr<TConstraint>>>();
    FFieldConstraints = std::make_shared<std::vector<std::unique_ptr<TFieldConstraint>>>();
    FFilterCondition.reset();
}

void TData::FreeDataObjects() {
    if (FSourceData) return;
    FFilterCondition.reset();
    FConstraints.reset();
    FFieldConstraints.reset();
    FFields.reset();
    FStringHeap.reset();
}

// ---------------------------------------------------------------------------
// Clones
// ---------------------------------------------------------------------------

void TData::BindData(TData* source) {
    Close();
    if (!source) return;
    FreeDataObjects();
    FFields = source->FFields;
    FStringHeap = source->FStringHeap;
    FConstraints = source->FConstraints;
    FFieldConstraints = source->FFieldConstraints;
    FFilterCondition = source->FFilterCondition;
    FPrepared = source->FPrepared;
    FHasBlobFields = source->FHasBlobFields;
    FHasComplexFields = source->FHasComplexFields;
    FDataSize = source->FDataSize;
    FRecordSize = source->FRecordSize;
    FCalcDataSize = source->FCalcDataSize;
    FCalcRecordSize = source->FCalcRecordSize;
    FRecordNoOffset = source->FRecordNoOffset;
    FRecordCount = source->FRecordCount;
    FBOF = source->FBOF;
    FEOF = source->FEOF;
    FSourceData = source;
    platform::ScopeFail undo([&] { UnbindData(); });
    source->FClonedDataList.push_back(this);
}

void TData::UnbindData() {
    if (!FSourceData) return;
    auto& list = FSourceData->FClonedDataList;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    FSourceData = nullptr;
    CreateDataObjects();
}

void TData::MoveData(TData& dest) {
    dest.BindData(this);
    FClonedDataList.erase(std::remove(FClonedDataList.begin(), FClonedDataList.end(), &dest),
                          FClonedDataList.end());
    dest.FSourceData = nullptr;
    CreateDataObjects();
    InitData(); // the rows went with the data
}

void TData::UpdateClones() {
    for (TData* clone : std::vector<TData*>(FClonedDataList))
        clone->InternalUpdateClonedData();
}

void TData::NotifyClonedData() {
    for (TData* clone : std::vector<TData*>(FClonedDataList))
        clone->InternalNotifyClonedData();
}

void TData::InternalUpdateClonedData() {
    if (FSourceData) {
        FBOF = FSourceData->FBOF;
        FEOF = FSourceData->FEOF;
        FRecordCount = FSourceData->FRecordCount;
    }
    UpdateClonedData();
}

void TData::CloseClonedData() {
    if (FClonedDataList.empty()) return;
    if (!FCloneSection) FCloneSection = std::make_unique<std::mutex>();
    std::lock_guard<std::mutex> lock(*FCloneSection);
    const std::vector<TData*> clones(FClonedDataList);
    for (auto it = clones.rbegin(); it != clones.rend(); ++it) {
        if ((*it)->OnClose)
            (*it)->OnClose();
        else
            (*it)->Close();
    }
}

std::mutex* TData::AcquireCloneSection() {
    if (FClonedDataList.empty()) return nullptr;
    if (!FCloneSection) FCloneSection = std::make_unique<std::mutex>();
    FCloneSection->lock();
    return FCloneSection.get();
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

void TData::InitData() {
    FBOF = true;
    FEOF = true;
    FRecordCount = 0;
    FRecordNoOffset = 0;
    FFetchedBlobs.Reset();
}

void TData::FreeData() {
    TData::InitData();
}

void TData::Prepare() {
    InternalPrepare();
    FPrepared = true;
}

void TData::UnPrepare() {
    if (!FPrepared) return;
    FPrepared = false;
    if (FAutoInitFields) ClearFields();
    InternalUnPrepare();
}

void TData::Open() {
    if (FActive) return;
    InitData();
    {
        platform::ScopeFail undo([&] {
            FreeData();
            if (FFilterCondition) FFilterCondition->FreeExpression();
        });
        InternalOpen();
        if (FFilterCondition && !FFilterCondition->Text().empty()) {
            platform::ScopeFail undo([&] { InternalClose(); });
            FFilterCondition->CreateExpression();
        }
    }
    FActive = true;
}

void TData::Close() {
    auto finish = [this]() {
        FActive = false;
        FreeData();
        if (FAutoInitFields && !FPrepared) ClearFields();
        if (FFilterCondition) FFilterCondition->FreeExpression();
    };
    platform::ScopeExit cleanup([&] { finish(); });
    if (FActive) {
        CloseClonedData();
        if (FSourceData)
            UnbindData();
        else
            InternalClose();
    }
}

void TData::Reopen() {
    Close();
    Open();
}

// ---------------------------------------------------------------------------
// Fields and layout
// ---------------------------------------------------------------------------

std::unique_ptr<TFieldDesc> TData::CreateFieldDesc() {
    return std::make_unique<TFieldDesc>(&DataTypeClass());
}

TFieldDesc& TData::AddField(const std::string& name, TDataType dataType, int length, TFieldDescKind kind) {
    auto field = CreateFieldDesc();
    field->SetName(name);
    field->SetActualName(name);
    field->SetDataType(dataType);
    field->SetLength(std::uint16_t(length));
    field->SetSize(GetBufferSize(dataType, length));
    field->SetFieldDescKind(kind);
    field->SetFieldNo(std::uint16_t(FFields->Count() + 1));
    if (kind != fdkCalculated) field->SetActualFieldNo(FFields->Count() + 1);
    TFieldDesc& ref = *field;
    FFields->Add(std::move(field));
    return ref;
}

void TData::FieldsChanged() {
    if (!FSuppressFieldsChanged && OnFieldsChanged) OnFieldsChanged();
}

void TData::InitFields() {
    InternalInitFieldDescs();
    InitRecordSize();
    InitCalcDataSize();
    FieldsChanged();
}

void TData::ClearFields() {
    FFields->Clear();
    FieldsChanged();
}

std::string TData::GetArrayFieldName(TObjectType*, int itemIndex) const {
    return "[" + std::to_string(itemIndex) + "]";
}

bool TData::IsEqualDataType(const TFieldDesc& f1, const TFieldDesc& f2) const {
    return f1.DataType() == f2.DataType() && (f1.DataType() != dtBytes || f1.Length() == f2.Length()) &&
           !f1.IsBlob();
}

bool TData::CheckHasBlobFields() {
    FHasBlobFields = std::any_of(FFields->begin(), FFields->end(), [](auto& f) { return f->IsBlob(); });
    return FHasBlobFields;
}

bool TData::CheckHasComplexFields() {
    FHasComplexFields = std::any_of(FFields->begin(), FFields->end(), [](auto& f) { return f->IsComplex(); });
    return FHasComplexFields;
}

void TData::InitRecordSize() {
    FDataSize = 0;
    for (const auto& f : *FFields) {
        if (!IsDataField(*f)) continue;
        int pad = 0;
        if (f->DataType() == dtWideString && (FDataSize & 1)) pad = 1;
        f->SetOffset(FDataSize + pad);
        f->SetDataOffset(f->Offset() + (f->HasValueLen() ? 2 : 0));
        FDataSize += pad + f->Size();
    }
    FRecordSize = FDataSize + GetIndicatorSize();
    if (FRecordSize & 1) ++FRecordSize;
    // When every field is a top-level data field without a blob, numbered in
    // order, a new record's NULL marks are one fill (see InitPlainRecord).
    FPlainIndicatorCount = 0;
    for (const auto& f : *FFields) {
        if (!IsDataField(*f) || f->IsBlob() || f->FieldNo() != FPlainIndicatorCount + 1) {
            FPlainIndicatorCount = -1;
            break;
        }
        ++FPlainIndicatorCount;
    }
}

void TData::InitCalcDataSize() {
    FCalcDataSize = 0;
    int k = 0;
    for (const auto& f : *FFields) {
        if (f->FieldDescKind() != fdkCalculated) continue;
        int pad = 0;
        if (f->DataType() == dtWideString && ((FRecordSize + FCalcDataSize) & 1)) pad = 1;
        f->SetOffset(FRecordSize + FCalcDataSize + pad);
        f->SetDataOffset(f->Offset() + (f->HasValueLen() ? 2 : 0));
        FCalcDataSize += pad + f->Size();
        f->SetActualFieldNo(++k);
    }
    FCalcRecordSize = k * GetIndicatorItemSize() + FCalcDataSize;
    if (FCalcRecordSize > 0 && (FCalcRecordSize & 1)) ++FCalcRecordSize;
}

void TData::InternalInitFieldDescs() {
    if (FAutoInitFields) {
        const bool saved = FSuppressFieldsChanged;
        FSuppressFieldsChanged = true;
        {
            platform::ScopeExit cleanup([&] { FSuppressFieldsChanged = saved; });
            ClearFields();
        }
        CreateFieldDescs();
        if (OnGetCachedFields) OnGetCachedFields();
        InitAliases();
    }
    CheckHasBlobFields();
    CheckHasComplexFields();
}

void TData::InitAliases() {
    std::vector<TFieldDesc*> top;
    for (const auto& f : *FFields)
        if (!f->HasParent()) top.push_back(f.get());
    // The usual result: ASCII names, none empty, no two alike. Nothing is
    // renamed then, and telling so needs no collation and no sort.
    bool plain = true;
    for (size_t i = 0; plain && i < top.size(); ++i) {
        const std::string& name = top[i]->Name();
        if (name.empty() || !IsAsciiText(name)) plain = false;
        // Both names are ASCII here (an earlier one that was not ended the
        // test), so two of different lengths never match.
        for (size_t j = 0; plain && j < i; ++j)
            if (top[j]->Name().size() == name.size() && SameText(top[j]->Name(), name)) plain = false;
    }
    if (plain) {
        for (auto* f : top)
            f->FReserved = false;
        return;
    }
    auto cmpName = [](const std::string& a, const std::string& b) { return ::AnsiCollate(a, b, true); };
    std::stable_sort(top.begin(), top.end(), [&](TFieldDesc* a, TFieldDesc* b) {
        int c = cmpName(a->Name(), b->Name());
        return c != 0 ? c < 0 : a->FieldNo() < b->FieldNo();
    });
    for (auto* f : top)
        f->FReserved = false;
    for (size_t i = 1; i < top.size(); ++i)
        if (cmpName(top[i - 1]->Name(), top[i]->Name()) == 0)
            top[i - 1]->FReserved = top[i]->FReserved = true;
    int n = 0;
    for (size_t i = 0; i < top.size(); ++i) {
        TFieldDesc* f = top[i];
        if (!f->FReserved && !f->Name().empty()) {
            n = 0;
            continue;
        }
        if (n > 1 && i > 0) {
            // The previous field carries "<name><sep><n-1>": compare its base.
            const std::string& prev = top[i - 1]->Name();
            const size_t cut = UniqueFieldIndexSeparator.size() + std::to_string(n - 1).size();
            const std::string base = prev.size() >= cut ? prev.substr(0, prev.size() - cut) : std::string();
            if (cmpName(base, f->Name()) != 0) n = 0;
        }
        if (n > 0 || f->Name().empty()) {
            const std::string base = f->Name();
            std::string candidate = base + UniqueFieldIndexSeparator + std::to_string(n);
            while (FFields->FindField(candidate))
                candidate = base + UniqueFieldIndexSeparator + std::to_string(++n);
            f->SetName(candidate);
        }
        ++n;
    }
    for (auto* f : top)
        f->FReserved = false;
}

void TData::InitObjectFields(TObjectType* objectType, TFieldDesc* parentField) {
    if (!objectType) return;
    const bool single =
        objectType->FDataType == dtObject || objectType->FDataType == dtTable || FSparseArrays;
    const int repeats = single ? 1 : std::min(objectType->FSize, MaxArrayItem);
    for (int a = 0; a < objectType->GetAttributeCount(); ++a) {
        TAttribute* attr = objectType->GetAttributes(a);
        for (int i = 0; i < repeats; ++i) {
            auto field = CreateFieldDesc();
            field->SetParentField(parentField);
            const std::string parentActual = parentField ? parentField->ActualName() : std::string();
            if (objectType->FDataType == dtObject || objectType->FDataType == dtTable) {
                field->SetName(attr->FName);
                field->SetActualName(parentActual.empty() ? attr->FName : parentActual + "." + attr->FName);
            } else {
                field->SetName(GetArrayFieldName(objectType, i));
                field->SetActualName(parentActual + field->Name());
            }
            field->SetDataType(attr->FDataType);
            field->SetSize(attr->FSize);
            field->SetFixed(attr->FFixed);
            field->SetLength(attr->FLength);
            field->SetObjectType(attr->FObjectType);
            field->SetFieldNo(std::uint16_t(FFields->Count() + 1));
            if (parentField) field->SetReadOnly(parentField->ReadOnly());
            TFieldDesc* raw = field.get();
            FFields->Add(std::move(field));
            if (raw->DataType() == dtObject || raw->DataType() == dtArray)
                InitObjectFields(raw->ObjectType(), raw);
        }
    }
}

// ---------------------------------------------------------------------------
// Record buffers and complex fields
// ---------------------------------------------------------------------------

void TData::AllocRecBuf(void*& recBuf) const {
    recBuf = std::malloc(size_t(std::max(FRecordSize + FCalcRecordSize, 1)));
    if (!recBuf) throw std::bad_alloc();
}

void TData::FreeRecBuf(void* recBuf) {
    std::free(recBuf);
}

void TData::InitRecord(void* recBuf) {
    if (FHasComplexFields) std::memset(recBuf, 0, size_t(FRecordSize));
    for (const auto& f : *FFields)
        if (IsDataField(*f)) SetNull(*f, recBuf, true);
}

void TData::InitPlainRecord(void* recBuf) {
    if (FHasComplexFields) std::memset(recBuf, 0, size_t(FRecordSize));
    auto* indicators = static_cast<std::uint8_t*>(recBuf) + FDataSize;
    if (FPlainIndicatorCount > 0 && FPlainIndicatorCount == FFields->Count()) {
        std::memset(indicators, 1, size_t(FPlainIndicatorCount));
        return;
    }
    for (const auto& f : *FFields) {
        if (!IsDataField(*f)) continue;
        // SetNull's work: a blob also empties its value.
        if (f->IsBlob())
            TData::SetNull(*f, recBuf, true);
        else
            indicators[f->FieldNo() - 1] = 1;
    }
}

void TData::CreateComplexFields(void* recBuf, bool withBlob) {
    if (!FHasComplexFields) return;
    for (const auto& f : *FFields)
        if (f->IsComplex() && IsDataField(*f) && (withBlob || !f->IsBlob())) CreateComplexField(recBuf, *f);
}

void TData::CreateComplexField(void* recBuf, const TFieldDesc& field) {
    const TDataType t = field.DataType();
    if (IsExtType(t)) {
        SetSlot(recBuf, field, nullptr);
    } else if (IsBlobDataType(t)) {
        auto* blob = new TCompressedBlob(t == dtWideMemo);
        blob->EnableRollback();
        SetSlot(recBuf, field, blob->GetGCHandle());
    } else if (t == dtVariant) {
        SetSlot(recBuf, field, (new TVariantObject())->GetGCHandle());
    } else {
        // Structured values are created by the providers that know them.
        SetSlot(recBuf, field, nullptr);
    }
}

void TData::AddRefComplexFields(void* recBuf, bool createBlob) {
    if (!FHasComplexFields) return;
    for (const auto& f : *FFields) {
        if (!f->IsComplex() || !IsDataField(*f)) continue;
        void* slot = GetSlot(recBuf, *f);
        if (IsExtType(f->DataType())) {
            FStringHeap->AddRef(slot);
        } else if (slot) {
            TSharedObject::FromHandle(slot)->AddRef();
        } else if (createBlob) {
            CreateComplexField(recBuf, *f);
        }
    }
}

void TData::FreeComplexFields(void* recBuf, bool withBlob) {
    if (!FHasComplexFields) return;
    for (const auto& f : *FFields)
        if (f->IsComplex() && IsDataField(*f) && (withBlob || !f->IsBlob())) FreeComplexField(recBuf, *f);
}

void TData::FreeComplexField(void* recBuf, const TFieldDesc& field) {
    void* slot = GetSlot(recBuf, field);
    if (IsExtType(field.DataType())) {
        if (FStringHeap->Empty() || !slot) return;
        const bool last = TStringHeap::Marker(slot) == TStringHeap::RefNull;
        FStringHeap->DisposeBuf(slot);
        if (last) SetSlot(recBuf, field, nullptr);
        return;
    }
    if (!slot) return;
    TSharedObject* obj = TSharedObject::FromHandle(slot);
    const bool last = obj->RefCount() == 1;
    obj->Free();
    if (last) SetSlot(recBuf, field, nullptr);
}

void TData::CopyComplexFields(void* sourceRecBuf, void* destRecBuf, bool withBlob) {
    if (!FHasComplexFields) return;
    for (const auto& f : *FFields)
        if (f->IsComplex() && IsDataField(*f) && (withBlob || !f->IsBlob()))
            CopyComplexField(sourceRecBuf, destRecBuf, *f);
}

void TData::CopyComplexField(void* sourceRecBuf, void* destRecBuf, const TFieldDesc& field) {
    const TDataType t = field.DataType();
    if (t == dtVariant) {
        auto* src = static_cast<TVariantObject*>(TSharedObject::FromHandle(GetSlot(sourceRecBuf, field)));
        auto* dst = static_cast<TVariantObject*>(TSharedObject::FromHandle(GetSlot(destRecBuf, field)));
        if (src && dst) dst->Value = src->Value;
        return;
    }
    if (!IsExtType(t)) return; // blobs are shared, not copied
    void* src = GetSlot(sourceRecBuf, field);
    std::uint8_t* srcLen = static_cast<std::uint8_t*>(sourceRecBuf) + field.Offset();
    std::uint8_t* dstLen = static_cast<std::uint8_t*>(destRecBuf) + field.Offset();
    if (!src) {
        SetSlot(destRecBuf, field, nullptr);
        storage_detail::StoreLen(dstLen, 0);
        return;
    }
    const int len = storage_detail::LoadLen(srcLen);
    // A variable binary's heap buffer starts with its own 16-bit length.
    int bytes = t == dtExtString ? len + 1 : t == dtExtWideString ? 2 * (len + 1) : len + 2;
    void* copy = FStringHeap->NewBuf(std::max(bytes, 1));
    std::memcpy(copy, src, size_t(bytes));
    SetSlot(destRecBuf, field, copy);
    storage_detail::StoreLen(dstLen, std::uint16_t(len));
}

// ---------------------------------------------------------------------------
// Record operations shared by every store
// ---------------------------------------------------------------------------

void TData::AppendBlankRecord() {
    void* buf = AllocRecBuf();
    platform::ScopeExit cleanup([&] { FreeRecBuf(buf); });
    InitRecord(buf);
    AppendRecord(buf);
}

void TData::EditRecord(void* recBuf) {
    CheckFetched(recBuf, nullptr);
    void* tmp = AllocRecBuf();
    platform::ScopeExit cleanup([&] { FreeRecBuf(tmp); });
    GetRecord(tmp);
    CreateComplexFields(tmp, false);
    CopyComplexFields(recBuf, tmp, false);
    PutRecord(tmp);
}

namespace {
template <class F> void ForEachBlob(TData& data, void* recBuf, F f) {
    for (const auto& field : data.Fields()) {
        if (!field->IsBlob() || field->HasParent() || field->FieldDescKind() == fdkCalculated) continue;
        void* handle = storage_detail::LoadSlot(static_cast<std::uint8_t*>(recBuf) + field->DataOffset());
        if (handle) f(static_cast<TBlob*>(TSharedObject::FromHandle(handle)));
    }
}
} // namespace

void TData::PostRecord(void* recBuf) {
    const bool saved = FFilterUseRollBack;
    FFilterUseRollBack = true;
    void* old = AllocRecBuf();
    platform::ScopeExit cleanup([&] {
        FFilterUseRollBack = saved;
        FreeRecBuf(old);
    });
    GetRecord(old);
    UpdateRecord(recBuf);
    ForEachBlob(*this, recBuf, [](TBlob* b) { b->Commit(); });
    FreeComplexFields(old, false);
}

void TData::CancelRecord(void* recBuf) {
    ForEachBlob(*this, recBuf, [](TBlob* b) { b->Cancel(); });
    FreeComplexFields(recBuf, false);
}

void TData::SetToBegin() {
    FBOF = true;
    FEOF = false;
}

void TData::SetToEnd() {
    FEOF = true;
    FBOF = false;
}

void TData::InternalAppend(void* /*recBuf*/) {
    if (OnAppend) OnAppend();
}
void TData::InternalDelete() {
    if (OnDelete) OnDelete();
}
void TData::InternalUpdate(void* /*recBuf*/) {
    if (OnUpdate) OnUpdate();
}
void TData::InternalCacheChanged() {
    if (OnCacheChanged) OnCacheChanged();
}
void TData::InternalCacheApplied() {
    if (OnCacheApplied) OnCacheApplied();
}
void TData::InternalCacheCanceled() {
    if (OnCacheCanceled) OnCacheCanceled();
}

void TData::ApplyRecord(TUpdateRecKind updateKind, TUpdateRecAction& action, bool lastItem) {
    if (OnApplyRecord) OnApplyRecord(updateKind, action, lastItem);
}

void TData::DoAfterApplyUpdates() {
    if (AfterApplyUpdates) AfterApplyUpdates();
}

void TData::SetCachedUpdates(bool value) {
    if (value == FCachedUpdates) return;
    if (!value) CancelUpdates();
    FCachedUpdates = value;
    SetFilterItemTypes(ItemTypeBit(isUnmodified) | ItemTypeBit(isUpdated) | ItemTypeBit(isAppended));
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

TTimeStamp DateTimeToTimeStamp(double dateTime) {
    TTimeStamp ts;
    const double whole = std::trunc(dateTime);
    std::int64_t ms = std::llround(std::fabs(dateTime - whole) * MSecsPerDay);
    std::int64_t date = std::int64_t(whole) + DateDelta;
    if (ms >= std::int64_t(MSecsPerDay)) {
        // Rounding reached the next midnight.
        ms -= std::int64_t(MSecsPerDay);
        date += dateTime < 0 ? -1 : 1;
    }
    ts.Time = std::int32_t(ms);
    ts.Date = std::int32_t(date);
    return ts;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
    return double(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
    TTimeStamp ts;
    const std::int64_t ms = std::int64_t(msecs);
    ts.Date = std::int32_t(ms / std::int64_t(MSecsPerDay));
    ts.Time = std::int32_t(ms % std::int64_t(MSecsPerDay));
    return ts;
}

void TData::GetDateFromBuf(const void* buf, void* date, bool, TDateFormat format) {
    double dt;
    std::memcpy(&dt, buf, 8);
    switch (format) {
    case dfMSecs: {
        const double ms = TimeStampToMSecs(DateTimeToTimeStamp(dt));
        std::memcpy(date, &ms, 8);
        break;
    }
    case dfDateTime:
        std::memcpy(date, &dt, 8);
        break;
    case dfTime: {
        const std::int32_t t = DateTimeToTimeStamp(dt).Time;
        std::memcpy(date, &t, 4);
        break;
    }
    case dfDate: {
        const std::int32_t d = DateTimeToTimeStamp(dt).Date;
        std::memcpy(date, &d, 4);
        break;
    }
    }
}

void TData::PutDateToBuf(void* buf, const void* date, bool, TDateFormat format) {
    double dt = 0;
    switch (format) {
    case dfMSecs: {
        double ms;
        std::memcpy(&ms, date, 8);
        // Half away from zero, as round() does, without the library call.
        const std::int64_t whole = std::int64_t(ms >= 0 ? ms + 0.5 : ms - 0.5);
        const std::int64_t dayNo = whole / std::int64_t(MSecsPerDay);
        const std::int64_t time = whole % std::int64_t(MSecsPerDay);
        if (dayNo <= 0 || time < 0) {
            dt = TimeStampToDateTime(MSecsToTimeStamp(double(whole))); // raises for stamps before day 1
        } else {
            // Before 30 December 1899 the time of day counts backwards.
            const double days = double(dayNo - DateDelta);
            dt = days < 0 ? days - double(time) / MSecsPerDay : days + double(time) / MSecsPerDay;
        }
        break;
    }
    case dfDateTime:
        std::memcpy(&dt, date, 8);
        break;
    case dfTime: {
        TTimeStamp ts;
        std::memcpy(&ts.Time, date, 4);
        ts.Date = DateDelta;
        dt = TimeStampToDateTime(ts);
        break;
    }
    case dfDate: {
        TTimeStamp ts;
        std::memcpy(&ts.Date, date, 4);
        ts.Time = 0;
        dt = TimeStampToDateTime(ts);
        break;
    }
    }
    std::memcpy(buf, &dt, 8);
}
