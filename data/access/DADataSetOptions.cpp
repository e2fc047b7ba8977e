// Dataset options and smart-fetch settings: each change goes to the record
// set or command as a property id; layout options refuse an open dataset.
#include "data/access/DADataSet.h"

#include "data/access/detail/DAMessages.h"

// ---- TDADataSetOptions ------------------------------------------------------------------

TDADataSetOptions::TDADataSetOptions(TCustomDADataSet* Owner) : FOwner(Owner) {}

// Without an owner or a record set nothing is sent, and the setting lives only in the option's own
// field.
void TDADataSetOptions::RecordSetProp(int Prop, const Variant& Value) {
    if (FOwner && FOwner->IRecordSet()) FOwner->IRecordSet()->SetProp(Prop, Value);
}

void TDADataSetOptions::CommandProp(int Prop, const Variant& Value) {
    if (FOwner && FOwner->ICommand()) FOwner->ICommand()->SetProp(Prop, Value);
}

// Options that belong to no dataset can be changed freely, since there is nothing open to protect.
void TDADataSetOptions::CheckInactive() {
    if (FOwner) FOwner->CheckInactive();
}

void TDADataSetOptions::SetSetFieldsReadOnly(bool Value) {
    if (Value == FSetFieldsReadOnly) return;
    FSetFieldsReadOnly = Value;
    RecordSetProp(prSetFieldsReadOnly, Value);
}

// The field definitions are marked out of date because they carry the required flag. An open
// dataset rebuilds them at once; a closed one is left with the mark.
void TDADataSetOptions::SetRequiredFields(bool Value) {
    if (Value == FRequiredFields) return;
    FRequiredFields = Value;
    if (!FOwner) return;
    FOwner->SetLocalConstraints(Value);
    FOwner->FieldDefs().SetUpdated(false);
    if (FOwner->Active()) FOwner->FieldDefs().Update();
}

void TDADataSetOptions::SetNumberRange(bool Value) {
    FNumberRange = Value;
    if (FOwner) FOwner->SetNumberRange(Value);
}

// Unpreparing comes before the flag changes, so an error there leaves the old setting. The
// equality test matters to SelectDefaultValues, which sets this repeatedly on a query that should
// stay prepared.
void TDADataSetOptions::SetAutoPrepare(bool Value) {
    if (Value == FAutoPrepare) return;
    if (FOwner) FOwner->UnPrepare();
    FAutoPrepare = Value;
}

// Passed to the record set even when the value is unchanged, as there is no equality test. The
// same holds for SetTrimVarChar and SetSetEmptyStrToNull.
void TDADataSetOptions::SetTrimFixedChar(bool Value) {
    FTrimFixedChar = Value;
    if (FOwner && FOwner->IRecordSet()) FOwner->IRecordSet()->SetTrimFixedChar(Value);
}

void TDADataSetOptions::SetTrimVarChar(bool Value) {
    FTrimVarChar = Value;
    if (FOwner && FOwner->IRecordSet()) FOwner->IRecordSet()->SetTrimVarChar(Value);
}

void TDADataSetOptions::SetSetEmptyStrToNull(bool Value) {
    FSetEmptyStrToNull = Value;
    if (FOwner && FOwner->IRecordSet()) FOwner->IRecordSet()->SetSetEmptyStrToNull(Value);
}

// The check comes first and there is no equality test, so even assigning the current value is
// refused on an open dataset. AssignTo compares beforehand for that reason.
void TDADataSetOptions::SetLongStrings(bool Value) {
    CheckInactive();
    FLongStrings = Value;
    RecordSetProp(prLongStrings, Value);
    if (FOwner) FOwner->FieldDefs().SetUpdated(false);
}

// Refuses an open dataset even for an unchanged value, as SetLongStrings does, but leaves the
// field definitions as they are.
void TDADataSetOptions::SetFlatBuffers(bool Value) {
    CheckInactive();
    FFlatBuffers = Value;
    RecordSetProp(prFlatBuffers, Value);
}

// Can be changed on an open dataset. A dataset connected to a master is told through
// MDPropertiesChanged, as SetMasterFieldsNullable also does.
void TDADataSetOptions::SetQuoteNames(bool Value) {
    if (Value == FQuoteNames) return;
    FQuoteNames = Value;
    CommandProp(prQuoteNames, Value);
    if (FOwner && FOwner->IsConnectedToMaster()) FOwner->MDPropertiesChanged();
}

// The delay is stored in the dataset, not here. Options without an owner report 0 and ignore an
// assignment.
int TDADataSetOptions::DetailDelay() const {
    return FOwner ? FOwner->DetailDelay() : 0;
}

void TDADataSetOptions::SetDetailDelay(int Value) {
    if (FOwner) FOwner->SetDetailDelay(Value);
}

// The equality test comes before the check, so repeating the current mode is accepted on an open
// dataset. A real change marks the field definitions out of date.
void TDADataSetOptions::SetCompressBlobMode(TCompressBlobMode Value) {
    if (Value == FCompressBlobMode) return;
    CheckInactive();
    FCompressBlobMode = Value;
    RecordSetProp(prCompressBlobMode, static_cast<int>(Value));
    if (FOwner) FOwner->FieldDefs().SetUpdated(false);
}

void TDADataSetOptions::SetFullRefresh(bool Value) {
    if (Value == FFullRefresh) return;
    FFullRefresh = Value;
    RecordSetProp(prFullRefresh, Value);
}

// The local filter is updated whether the option goes on or off, while the SQL is assembled again
// only when it goes on. While it is on, InternalPost skips its comparison with the master.
void TDADataSetOptions::SetLocalMasterDetail(bool Value) {
    if (Value == FLocalMasterDetail) return;
    CheckInactive();
    FLocalMasterDetail = Value;
    if (!FOwner) return;
    FOwner->SetLocalDetailFilter();
    if (Value) FOwner->AssembleSQL();
}

bool TDADataSetOptions::CacheCalcFields() const {
    return FOwner && FOwner->CacheCalcFields();
}

// Compares with the owner's value, since the option keeps none. Without an owner the getter gives
// false, and setting true has no lasting effect.
void TDADataSetOptions::SetCacheCalcFields(bool Value) {
    if (Value == CacheCalcFields()) return;
    CheckInactive();
    if (FOwner) FOwner->SetCacheCalcFields(Value);
}

void TDADataSetOptions::SetFieldOrigins(TFieldOrigins Value) {
    if (Value == FFieldOrigins) return;
    CheckInactive();
    FFieldOrigins = Value;
    RecordSetProp(prFieldOrigins, static_cast<int>(Value));
}

// A yes or no view of FFieldOrigins. True picks foTableAndField only when the setting was foNone,
// so a more specific choice made earlier is kept.
void TDADataSetOptions::SetFieldsOrigin(bool Value) {
    if (!Value)
        FFieldOrigins = foNone;
    else if (FFieldOrigins == foNone)
        FFieldOrigins = foTableAndField;
}

void TDADataSetOptions::SetDefaultValues(bool Value) {
    if (Value == FDefaultValues) return;
    CheckInactive();
    FDefaultValues = Value;
    RecordSetProp(prDefaultValues, Value);
}

void TDADataSetOptions::SetExtendedFieldsInfo(bool Value) {
    if (Value == FExtendedFieldsInfo) return;
    CheckInactive();
    FExtendedFieldsInfo = Value;
    RecordSetProp(prExtendedFieldsInfo, Value);
}

// Goes to the command and not the record set, as do SetEnableFMTBCD and SetQuoteNames.
void TDADataSetOptions::SetEnableBCD(bool Value) {
    if (Value == FEnableBCD) return;
    CheckInactive();
    FEnableBCD = Value;
    CommandProp(prEnableBCD, Value);
}

void TDADataSetOptions::SetEnableFMTBCD(bool Value) {
    if (Value == FEnableFMTBCD) return;
    CheckInactive();
    FEnableFMTBCD = Value;
    CommandProp(prEnableFmtBCD, Value);
}

void TDADataSetOptions::SetMasterFieldsNullable(bool Value) {
    if (Value == FMasterFieldsNullable) return;
    FMasterFieldsNullable = Value;
    if (FOwner && FOwner->IsConnectedToMaster()) FOwner->MDPropertiesChanged();
}

void TDADataSetOptions::SetInsertAllSetFields(bool Value) {
    if (Value == FInsertAllSetFields) return;
    CheckInactive();
    FInsertAllSetFields = Value;
    RecordSetProp(prInsertAllSetFields, Value);
}

// Copies through the setters, so the destination's own dataset, record set and command follow
// along. If that dataset is open, a differing layout option raises an error, and the options
// copied before it keep their new values.
void TDADataSetOptions::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TDADataSetOptions*>(Dest);
    if (!d) {
        TPersistent::AssignTo(Dest);
        return;
    }
    d->SetSetFieldsReadOnly(FSetFieldsReadOnly);
    d->SetRequiredFields(FRequiredFields);
    d->SetStrictUpdate(FStrictUpdate);
    d->SetNumberRange(FNumberRange);
    d->SetQueryRecCount(FQueryRecCount);
    d->SetAutoPrepare(FAutoPrepare);
    d->SetReturnParams(FReturnParams);
    d->SetTrimFixedChar(FTrimFixedChar);
    d->SetTrimVarChar(FTrimVarChar);
    d->SetSetEmptyStrToNull(FSetEmptyStrToNull);
    // Compared here because the setter itself refuses an open dataset even when nothing would
    // change; FlatBuffers below needs the same test.
    if (d->FLongStrings != FLongStrings) d->SetLongStrings(FLongStrings);
    d->SetRemoveOnRefresh(FRemoveOnRefresh);
    if (d->FFlatBuffers != FFlatBuffers) d->SetFlatBuffers(FFlatBuffers);
    d->SetQuoteNames(FQuoteNames);
    // Read through the getter, as is CacheCalcFields, because the source's dataset holds the
    // value.
    d->SetDetailDelay(DetailDelay());
    d->SetCompressBlobMode(FCompressBlobMode);
    d->SetFullRefresh(FFullRefresh);
    d->SetLocalMasterDetail(FLocalMasterDetail);
    d->SetCacheCalcFields(CacheCalcFields());
    d->SetFieldOrigins(FFieldOrigins);
    d->SetDefaultValues(FDefaultValues);
    d->SetExtendedFieldsInfo(FExtendedFieldsInfo);
    d->SetUpdateBatchSize(FUpdateBatchSize);
    d->SetUpdateAllFields(FUpdateAllFields);
    d->SetPrepareUpdateSQL(FPrepareUpdateSQL);
    d->SetEnableBCD(FEnableBCD);
    d->SetEnableFMTBCD(FEnableFMTBCD);
    d->SetMasterFieldsNullable(FMasterFieldsNullable);
    d->SetInsertAllSetFields(FInsertAllSetFields);
}

// ---- TSmartFetchOptions -----------------------------------------------------------------------

TSmartFetchOptions::TSmartFetchOptions(TCustomDADataSet* Owner) : FOwner(Owner) {}

// Raises an error only when smart fetch, live block and index field names would all be in force
// together. Any one of them missing lets the change through.
void TSmartFetchOptions::CheckLiveBlockConflict(bool Enabled, bool LiveBlock) {
    if (FOwner && Enabled && LiveBlock && !FOwner->IndexFieldNames().empty())
        DatabaseError(damsg::SIndexWithLiveBlock, FOwner);
}

// Both checks run before FEnabled is stored, so a refused change leaves the old state. Turning the
// option on puts the record set in sfMetaInfo, and turning it off in sfNone.
void TSmartFetchOptions::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    if (FOwner) FOwner->CheckInactive();
    CheckLiveBlockConflict(Value, FLiveBlock);
    FEnabled = Value;
    if (FOwner && FOwner->IRecordSet()) FOwner->IRecordSet()->SetSmartFetchState(Value ? sfMetaInfo : sfNone);
}

void TSmartFetchOptions::SetLiveBlock(bool Value) {
    if (Value == FLiveBlock) return;
    if (FOwner) FOwner->CheckInactive();
    // Stricter than CheckLiveBlockConflict: index field names rule out live block even while smart
    // fetch is off. SetEnabled still tests the combination, for names that were set after live
    // block.
    if (Value && FOwner && !FOwner->IndexFieldNames().empty())
        DatabaseError(damsg::SIndexWithLiveBlock, FOwner);
    FLiveBlock = Value;
    if (FOwner && FOwner->IRecordSet()) FOwner->IRecordSet()->SetProp(prLiveBlockOnSmartFetch, Value);
}

void TSmartFetchOptions::SetPrefetchedFields(const std::string& Value) {
    if (Value == FPrefetchedFields) return;
    if (FOwner) FOwner->CheckInactive();
    FPrefetchedFields = Value;
    if (FOwner && FOwner->IRecordSet()) FOwner->IRecordSet()->SetProp(prPrefetchedFields, Value);
}

// The three settings go through their setters and can be refused by an open destination or by its
// index field names. The two statements are copied straight into the destination, after the
// settings have been accepted.
void TSmartFetchOptions::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TSmartFetchOptions*>(Dest);
    if (!d) {
        TPersistent::AssignTo(Dest);
        return;
    }
    d->SetEnabled(FEnabled);
    d->SetLiveBlock(FLiveBlock);
    d->SetPrefetchedFields(FPrefetchedFields);
    d->FSQLGetKeyValues.Assign(&FSQLGetKeyValues);
    d->FSQLGetDataValues.Assign(&FSQLGetDataValues);
}
