// The SQL dataset's text editing (WHERE, ORDER BY, filter SQL, base text),
// master/detail links, searching, and questions about its fields.
#include "data/access/DADataSet.h"

#include "data/access/DADataSetService.h"
#include "data/access/detail/DAMessages.h"
#include "data/storage/CRClauseEdit.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

// ===========================================================================
// SQL text
// ===========================================================================

TSQLParserClass TCustomDADataSet::GetParserClass() {
    return &NewSQLParser<TSQLParser>;
}

// The second argument handed to the helper is this class's parser factory, so a derived dataset
// with its own SQL dialect needs only to supply another GetParserClass. MacroChar goes along as a
// one-character string.
std::string TCustomDADataSet::SQLGetFrom(const std::string& SQL) {
    return _GetFrom(SQL, GetParserClass(), false, std::string(1, MacroChar));
}

std::string TCustomDADataSet::SQLGetWhere(const std::string& SQL) {
    return _GetWhere(SQL, GetParserClass(), false, std::string(1, MacroChar));
}

std::string TCustomDADataSet::SQLAddWhere(const std::string& SQL, const std::string& Condition) {
    return _AddWhere(SQL, Condition, GetParserClass(), false, std::string(1, MacroChar));
}

// Deleting is done by setting an empty condition; there is no separate delete routine.
std::string TCustomDADataSet::SQLDeleteWhere(const std::string& SQL) {
    return _SetWhere(SQL, std::string(), GetParserClass(), true);
}

std::string TCustomDADataSet::SQLGetOrderBy(const std::string& SQL) {
    return _GetOrderBy(SQL, GetParserClass());
}

std::string TCustomDADataSet::SQLSetOrderBy(const std::string& SQL, const std::string& Fields) {
    return _SetOrderBy(SQL, Fields, GetParserClass());
}

// Common exit of the methods that edit the SQL text in place. NewSQL is compared with the trimmed
// current text because callers trim before editing, so an edit that changes nothing touches
// neither the SQL nor the base text.
void TCustomDADataSet::SaveModifiedSQL(const std::string& NewSQL) {
    const std::string current = SQL().Text();
    if (NewSQL == Trim(current)) return;
    // Only the first edit records the base text. After AddWhere("a = 1") and then SetOrderBy("b")
    // on SELECT * FROM t, FBaseSQL still holds SELECT * FROM t, so one RestoreSQL undoes both
    // edits.
    if (FBaseSQL.empty()) FBaseSQL = current;
    // DoSQLChanged clears FBaseSQL unless told to keep it. The copy lets the base text be put back
    // after SetText; with BaseSQLOldBehavior on, FBaseSQL stays as SetText left it.
    const std::string saved = FBaseSQL;
    SQL().SetText(NewSQL);
    if (!BaseSQLOldBehavior) FBaseSQL = saved;
}

void TCustomDADataSet::AddWhere(const std::string& Condition) {
    CheckSQL();
    SaveModifiedSQL(SQLAddWhere(Trim(SQL().Text()), Condition));
}

void TCustomDADataSet::DeleteWhere() {
    CheckSQL();
    SaveModifiedSQL(SQLDeleteWhere(Trim(SQL().Text())));
}

void TCustomDADataSet::SetOrderBy(const std::string& Fields) {
    CheckSQL();
    SaveModifiedSQL(SQLSetOrderBy(Trim(SQL().Text()), Fields));
}

std::string TCustomDADataSet::GetOrderBy() {
    return SQLGetOrderBy(Trim(SQL().Text()));
}

// Makes the current text the new base, so edits made before this call can no longer be undone by
// RestoreSQL.
void TCustomDADataSet::SaveSQL() {
    FBaseSQL = SQL().Text();
}

// An empty FBaseSQL means that no edit is pending, and the call does nothing. The local copy keeps
// the text intact if FBaseSQL is cleared during SetText, and the final clear makes BaseSQL report
// the live text again.
void TCustomDADataSet::RestoreSQL() {
    if (FBaseSQL.empty()) return;
    const std::string text = FBaseSQL;
    SQL().SetText(text);
    FBaseSQL.clear();
}

// Returns the text as it was before the in-place edits, or the live text if there were none.
// Macros are expanded in the local copy, so FBaseSQL keeps its macro names and later macro values
// still take effect.
std::string TCustomDADataSet::BaseSQL() {
    std::string text = FBaseSQL.empty() ? SQL().Text() : FBaseSQL;
    if (MacroCount() > 0) Macros().Expand(text);
    return text;
}

// Drops what was derived from the old text: the open cursor, the prepared statement, the field
// definitions, and the cached key fields and table name. KeepBaseSQL spares the text that
// RestoreSQL needs, and LockAssembleSQL leaves the low-level command's state and type alone.
void TCustomDADataSet::DoSQLChanged(bool KeepBaseSQL, bool LockAssembleSQL) {
    if (!KeepBaseSQL) FBaseSQL.clear();
    Close();
    UnPrepare();
    FieldDefs().SetUpdated(false);
    if (!LockAssembleSQL && FICommand) {
        FICommand->SetCursorState(csInactive);
        FICommand->SetCommandType(ctUnknown);
    }
    FPSCachedKeyFields.clear();
    FPSCachedTableName.clear();
}

void TCustomDADataSet::ScanMacros() {
    if (!FCommand) return;
    Macros().Scan(MacroText());
}

// Joins the main SQL with the update statements, so a macro used only in an update statement is
// found by ScanMacros too. The result serves for scanning only: the parts are joined without a
// separator.
std::string TCustomDADataSet::MacroText() {
    std::string text = SQL().Text();
    for (const auto& list : FUpdateSQL)
        if (list) text += list->Text();
    return text;
}

// The modified mark is set before assembling, and UnPrepare follows because a statement prepared
// from the previous text no longer matches.
void TCustomDADataSet::AssembleSQL() {
    Command().SetSQLModified(true);
    Command().AssembleSQL();
    UnPrepare();
}

// Builds the text to execute in layers: the command's own SQL, then the filter SQL, then the
// master/detail condition, the last two added through SQLAddWhere. The stored SQL is not changed,
// so a filter or link can be altered without editing it.
std::string TCustomDADataSet::GetFinalSQL() {
    std::string text = Command().GetFinalSQL();
    if (!FFilterSQL.empty()) text = SQLAddWhere(text, FFilterSQL);
    if (IsConnectedToMaster() && !Options().LocalMasterDetail()) {
        TSQLInfo& info = GetSQLInfo();
        const bool quote = Options().QuoteNames();
        std::string condition;
        size_t mpos = 0, dpos = 0;
        // Walks both lists in step, pairing names by position and stopping when either list runs
        // out. Master fields "ID;YEAR" with detail fields "DEPT_ID;Y" give DEPT_ID = :ID AND Y =
        // :YEAR when no quoting applies.
        while (mpos < MasterFields().size() && dpos < DetailFields().size()) {
            const std::string master = TDataSet::ExtractFieldName(MasterFields(), mpos);
            const std::string detail = TDataSet::ExtractFieldName(DetailFields(), dpos);
            if (master.empty() || detail.empty()) break;
            // The master name becomes a parameter name, so it is quoted only if the SQL dialect
            // allows quoted parameters; the detail name is a column and follows the QuoteNames
            // option alone.
            const std::string m = info.NormalizeName(master, info.ParamQuoteAllowed() && quote);
            const std::string d = info.NormalizeName(detail, quote);
            if (!condition.empty()) condition += " AND ";
            // In SQL, NULL = NULL is not true, so a plain comparison would find no detail rows for
            // a null master value. The longer form also matches when column and parameter are both
            // null.
            if (Options().MasterFieldsNullable())
                condition +=
                    " ( ( " + d + " = :" + m + " ) OR ( ( " + d + " IS NULL ) AND ( :" + m + " IS NULL ) ) )";
            else
                condition += d + " = :" + m;
        }
        if (!condition.empty()) text = SQLAddWhere(text, condition);
    }
    return text;
}

// Changes the filter that GetFinalSQL adds. Values are compared after trimming, so a difference in
// outer spaces does not close or reopen anything. The active state is read before Close, since it
// decides whether to reopen at the end.
void TCustomDADataSet::SetFilterSQL(const std::string& Value) {
    const std::string trimmed = Trim(Value);
    if (trimmed == FFilterSQL) return;
    const std::string old = FFilterSQL;
    const bool wasActive = Active();
    FFilterSQL = trimmed;
    if (!(ComponentState() & csReading)) {
        Close();
        UnPrepare();
    }
    AssembleSQL();
    if (!wasActive) return;
    // If reopening throws, the previous filter returns and the SQL is assembled again, so
    // FFilterSQL does not keep a condition that the server rejected. The exception still reaches
    // the caller.
    platform::ScopeFail undo([&] {
        FFilterSQL = old;
        AssembleSQL();
    });
    Open();
    // The local filter works on fetched rows, so it has to be evaluated again over the new row set
    // before moving to the first record.
    if (Filtered() && !Filter().empty() && FData) {
        FData->FilterUpdated();
        Resync(0);
        First();
    }
}

// ===========================================================================
// Master/detail
// ===========================================================================

bool TCustomDADataSet::UseLocalMasterDetailFilter() {
    return Options().LocalMasterDetail();
}

// Takes the next name from the list, advancing Pos, and keeps only its object name part. If
// splitting yields no name, the extracted text is returned unchanged. The const_cast is there
// because GetSQLInfo is not a const method.
std::string TCustomDADataSet::SplitFieldName(const std::string& Fields, size_t& Pos) const {
    const std::string name = TDataSet::ExtractFieldName(Fields, Pos);
    TSQLObjectInfo info;
    const_cast<TCustomDADataSet*>(this)->GetSQLInfo().SplitObjectName(name, info);
    return info.Name.empty() ? name : info.Name;
}

// With a master dataset and parameters, the links come from parameter names: each is looked up as
// a field of the master, and names the master lacks are passed over. Otherwise the base class
// resolves the links.
void TCustomDADataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                           std::vector<TField*>& DetailFields) {
    TDataSource* source = MasterSource();
    if (!source || !source->DataSet() || ParamCount() == 0) {
        TMemDataSet::GetDetailLinkFields(MasterFields, DetailFields);
        return;
    }
    MasterFields.clear();
    DetailFields.clear();
    for (int i = 0; i < Params().Count(); ++i) {
        TField* m = source->DataSet()->FindField(Params()[i]->Name());
        if (!m) continue;
        MasterFields.push_back(m);
        if (TField* d = FindField(Params()[i]->Name())) DetailFields.push_back(d);
    }
}

// Copies the master's current values into the parameters and returns true if something changed.
// With local master/detail no parameter is touched and SetLocalMDLinks does the work; MasterField
// matters only on that path. An inactive master gives false.
bool TCustomDADataSet::SetMasterParams(TDAParams& ParamList, TField* MasterField) {
    if (Options().LocalMasterDetail()) return SetLocalMDLinks(MasterField);
    if (!IsMasterDatasetActive()) return false;
    TDataSet* master = MasterSource()->DataSet();
    auto* daMaster = dynamic_cast<TCustomDADataSet*>(master);
    const int n = ParamList.Count();
    // Two candidate slots per parameter: slot i holds the field found by name, slot n + i the
    // field reached through the master's record description when the name search fails. With n =
    // 3, parameter 1 uses slots 1 and 4.
    std::vector<TField*> fields(size_t(2 * n), nullptr);
    TSQLInfo& info = GetSQLInfo();
    for (int i = 0; i < n; ++i) {
        const std::string name = info.UnQuote(ParamList[i]->Name());
        fields[size_t(i)] = master->FindField(name);
        if (!fields[size_t(i)] && daMaster && daMaster->IRecordSet())
            if (TFieldDesc* desc = daMaster->IRecordSet()->FindField(name))
                fields[size_t(n + i)] = daMaster->GetField(desc);
    }
    // A fallback field is dropped if another parameter already found the same field by its own
    // name, so the direct match wins.
    for (int i = n; i < 2 * n; ++i)
        for (int j = 0; j < n; ++j)
            if (fields[size_t(i)] && fields[size_t(i)] == fields[size_t(j)]) fields[size_t(i)] = nullptr;
    bool result = false;
    for (int i = 0; i < n; ++i) {
        TField* field = fields[size_t(i)] ? fields[size_t(i)] : fields[size_t(n + i)];
        TDAParam* param = ParamList[i];
        if (field) {
            // Blobs are passed as objects instead of values. A change is judged by whether the
            // parameter now refers to a different object, not by comparing contents.
            if (field->IsBlob()) {
                TSharedObject* obj =
                    daMaster ? daMaster->GetFieldObject(daMaster->GetFieldDesc(field)) : nullptr;
                param->SetDataType(field->DataType());
                TSharedObject* old = param->ParamObject();
                param->SetParamObject(obj);
                result = result || obj != old;
            } else {
                const Variant value = field->AsVariant();
                const Variant current = param->Value();
                // A value counts as unchanged if the dataset is active and the values are equal,
                // or if the parameter is empty and the field null. While the dataset is closed, a
                // parameter that already holds a value is always assigned again.
                const bool unchanged =
                    (Active() && !current.IsEmpty() && VarCompareValue(current, value) == vrEqual) ||
                    (current.IsEmpty() && field->IsNull());
                if (!unchanged) {
                    param->AssignFieldValue(field, value);
                    result = true;
                }
            }
        }
        // An unset direction becomes input even for parameters with no master field; a direction
        // chosen earlier is kept.
        if (param->ParamType() == ptUnknown) param->SetParamType(ptInput);
    }
    return result;
}

void TCustomDADataSet::InitMasterParams() {
    CheckDataSetService();
    if (auto* service = DAService()) service->InitMasterParams(Params());
}

// The link condition is part of the final SQL, so changed link properties need a closed cursor and
// newly assembled text. The dataset reopens only if it was open on entry.
void TCustomDADataSet::MDPropertiesChanged() {
    const bool wasActive = Active();
    Close();
    UnPrepare();
    AssembleSQL();
    if (wasActive) Open();
}

// Re-executes the open detail query with the master's new values. Local master/detail and a closed
// dataset are left to the base class, since there is no server cursor to rerun.
void TCustomDADataSet::RefreshDetail(TObject* Sender) {
    if (Options().LocalMasterDetail()) {
        TMemDataSet::RefreshDetail(Sender);
        return;
    }
    if (!Active()) {
        TMemDataSet::RefreshDetail(Sender);
        return;
    }
    DoBeforeRefresh();
    TCustomDAConnection* connection = UsedConnection();
    // The operation is recorded so that connection loss can be handled for a refresh; the scope
    // guard pops it on every way out, exceptions included.
    if (connection) connection->PushOperation(clRefresh, connection->IsFailOverAllowed());
    platform::ScopeExit pop([C = connection] {
        if (C) C->PopOperation();
    });
    BeginConnection(true);
    // An open cursor keeps one hold on the connection. If it already has one, the hold just taken
    // is released to keep the count balanced; otherwise the new hold becomes the cursor's and is
    // not released here.
    if (FCursorConnectionHeld)
        EndConnection();
    else
        FCursorConnectionHeld = true;
    DisableControls();
    platform::ScopeExit enable([this] { EnableControls(); });
    // The whole sequence is repeated after a fail-over: parameters are read from the master and
    // written to the command again, because the restored connection has to run the query anew.
    // Other exceptions leave the loop.
    for (;;) {
        try {
            SetMasterParams(Params(), nullptr);
            DoBeforeExecute();
            Command().WriteParams(true);
            CheckBrowseMode();
            UpdateCursorPos();
            {
                // If DataReopen throws, the record view is synchronised with the data that remains
                // before the exception moves on.
                platform::ScopeFail undo([&] {
                    Resync(0);
                    First();
                });
                DataReopen();
            }
            // Reopening brings rows in server order, so a local index has to be applied again
            // before the view is synchronised.
            if (auto* md = MemData(); md && md->IndexFieldCount() > 0) md->SortItems();
            Resync(0);
            First();
            break;
        } catch (const EFailOver&) {
            if (!connection) throw;
            connection->RestoreAfterFailOver();
        }
    }
    // Both counters describe the previous result set, so they return to their neutral values.
    FRecordCount = 0;
    FRowsAffected = -1;
    DoAfterRefresh();
}

// ===========================================================================
// Searching
// ===========================================================================

bool TCustomDADataSet::LocateRecord(const std::vector<TFieldDesc*>& KeyFields, const Variant& KeyValues,
                                    TLocateExOptions Options, bool SavePos) {
    if (GetNonBlocking() && FIRecordSet) FIRecordSet->WaitForFetch();
    return TMemDataSet::LocateRecord(KeyFields, KeyValues, Options, SavePos);
}

// Each key position takes its TField if there is one, else the field description at the same
// index; a position with neither is left out. The before-scroll event fires even when nothing is
// found, the after-scroll event only on success.
bool TCustomDADataSet::LocateEx(const std::vector<TField*>& KeyFields, const Variant& KeyValues,
                                TLocateExOptions Options, const std::vector<TFieldDesc*>& FieldDescs) {
    DoBeforeScroll();
    CheckActive();
    std::vector<TFieldDesc*> list;
    const size_t n = std::max(KeyFields.size(), FieldDescs.size());
    for (size_t i = 0; i < n; ++i) {
        if (i < KeyFields.size() && KeyFields[i])
            list.push_back(GetFieldDesc(KeyFields[i]));
        else if (i < FieldDescs.size() && FieldDescs[i])
            list.push_back(FieldDescs[i]);
    }
    if (!LocateRecord(list, KeyValues, Options, false)) return false;
    if (LocateExOldBehavior || FData->GetEOF() || FData->GetBOF())
        Resync(0);
    else
        Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
}

// Searches by the record set's key fields, in their order, and raises an error if there are none.
// The match options come from FFindKeyOptions, which is how FindNearest changes the search.
bool TCustomDADataSet::FindKey(const std::vector<Variant>& KeyValues) {
    CheckBrowseMode();
    TFieldDescArray keys;
    if (FIRecordSet) FIRecordSet->GetKeyFieldDescs(keys);
    if (keys.empty()) DatabaseError(damsg::SNoKeyFieldsForFindKey);
    for (size_t i = 0; i < KeyValues.size(); ++i) {
        const Variant& v = KeyValues[i];
        // An unknown-type value with no object stands for an unassigned key part and is accepted;
        // real object references cannot be compared with a column and raise an error.
        if (v.VType() == varUnknown && !v.AsObject()) continue;
        if (v.VType() == varUnknown || v.VType() == varDispatch)
            DatabaseErrorFmt(damsg::SInvalidKeyValue, {std::to_string(i)});
    }
    Variant values;
    if (keys.size() == 1) {
        values = KeyValues.empty() ? Unassigned() : KeyValues[0];
        if (values.VType() == varUnknown) values = Unassigned();
    } else {
        // A composite key goes down as an array with one item per key field. Two values for three
        // key fields leave the third item at its default, and values beyond the key count are
        // ignored.
        std::vector<Variant> items(keys.size());
        for (size_t i = 0; i < keys.size() && i < KeyValues.size(); ++i)
            items[i] = KeyValues[i].VType() == varUnknown ? Unassigned() : KeyValues[i];
        values = VarArrayOf(std::span<const Variant>(items));
    }
    std::vector<TField*> fields;
    for (TFieldDesc* d : keys)
        fields.push_back(GetField(d));
    return TMemDataSet::LocateEx(fields, values, FFindKeyOptions);
}

void TCustomDADataSet::FindNearest(const std::vector<Variant>& KeyValues) {
    // The option is passed through a member, so the guard must reset it even if FindKey throws;
    // otherwise later FindKey calls would also accept a nearest match. lxNearest is a bit
    // position, hence the shift.
    FFindKeyOptions = TLocateExOptions(1u << lxNearest);
    platform::ScopeExit reset([&O = FFindKeyOptions] { O = 0; });
    FindKey(KeyValues);
}

// Reads the key from the other dataset and looks it up here by field name, for example
// "ORDER_ID;LINE". Without a usable key, or when this dataset has no such row, it moves to the
// first record.
void TCustomDADataSet::GotoCurrent(TCustomDADataSet* DataSet) {
    TFieldDescArray descs;
    std::vector<TField*> fields;
    Variant values;
    DataSet->GetCurrentKeysAndValues(descs, fields, values);
    std::string names;
    for (TFieldDesc* d : descs) {
        if (!names.empty()) names += ";";
        names += d->Name();
    }
    if (!descs.empty() && !values.IsEmpty()) {
        if (!Locate(names, values, 0)) First();
    } else {
        First();
    }
}

void TCustomDADataSet::SetFiltered(bool Value) {
    if (Value == Filtered()) return;
    if (Value && GetCloned()) DatabaseError(damsg::SFilterWithClone);
    // The key of the current record is captured before the switch, because afterwards the position
    // may have moved. Relocation goes by field descriptions, which also works for key columns
    // without a TField. A record hidden by the filter is simply not found.
    TFieldDescArray descs;
    std::vector<TField*> fields;
    Variant values;
    if (Active()) GetCurrentKeysAndValues(descs, fields, values);
    TMemDataSet::SetFiltered(Value);
    if (Active() && !IsEmpty() && !descs.empty() && !values.IsEmpty())
        LocateEx(std::vector<TField*>(), values, 0, std::vector<TFieldDesc*>(descs.begin(), descs.end()));
    // The set of visible rows has changed, so the aggregates are computed again whether or not the
    // record was found.
    CalcAggregates();
}

void TCustomDADataSet::CloneCursor(TMemDataSet* Source, bool Reset, bool KeepSettings) {
    Close();
    CheckIRecordSet();
    auto* source = dynamic_cast<TCustomDADataSet*>(Source);
    if (source && source->UniDirectional()) DatabaseError(damsg::SCloneUniDirectional);
    if (source) Assign(source);
    // Tested after Assign, so the check sees the settings this dataset ends up with.
    if (FUniDirectional) DatabaseError(damsg::SUniDirectionalClone);
    TMemDataSet::CloneCursor(Source, Reset, KeepSettings);
}

// ===========================================================================
// Field questions
// ===========================================================================

TSQLInfo& TCustomDADataSet::GetSQLInfo() {
    if (FICommand) return *FICommand->GetSQLInfo();
    return DefaultSQLInfo();
}

// Quotes if the option asks for it or the name itself requires it; otherwise the name is returned
// as given.
std::string TCustomDADataSet::QuoteName(const std::string& Name) {
    TSQLInfo& info = GetSQLInfo();
    if (!Options().QuoteNames() && !info.QuotesNeeded(Name)) return Name;
    return info.Quote(Name);
}

// Matches by the column's actual name and its table, ignoring case. A column without table
// information has an empty table name, so it matches only an empty TableName.
TCRFieldDesc* TCustomDADataSet::GetFieldDescOf(const std::string& FieldName, const std::string& TableName) {
    if (!FIRecordSet) DatabaseErrorFmt(damsg::SFieldNotFoundFmt, {FieldName});
    for (int i = 0; i < FIRecordSet->Fields().Count(); ++i) {
        auto* f = access_detail::CRFieldDescOf(FIRecordSet->Fields()[i]);
        if (!f || !AnsiSameText(f->ActualName(), FieldName)) continue;
        const std::string table = f->TableInfo() ? f->TableInfo()->TableName() : std::string();
        if (AnsiSameText(table, TableName)) return f;
    }
    return nullptr;
}

TDataType TCustomDADataSet::GetDataType(const std::string& FieldName) {
    if (!FIRecordSet) DatabaseErrorFmt(damsg::SFieldNotFoundFmt, {FieldName});
    return FIRecordSet->FieldByName(FieldName).DataType();
}

// Precision is the described length, reported for numeric types alone. An unknown field gives 0,
// unlike GetDataType, which looks the field up with FieldByName.
int TCustomDADataSet::GetFieldPrecision(const std::string& FieldName) {
    if (!FIRecordSet) DatabaseErrorFmt(damsg::SFieldNotFoundFmt, {FieldName});
    TFieldDesc* f = FIRecordSet->FindField(FieldName);
    if (!f) return 0;
    switch (f->DataType()) {
    case dtInt32:
    case dtInt64:
    case dtSingle:
    case dtFloat:
    case dtBCD:
    case dtFMTBCD:
        return f->Length();
    default:
        return 0;
    }
}

int TCustomDADataSet::GetFieldScale(const std::string& FieldName) {
    if (!FIRecordSet) DatabaseErrorFmt(damsg::SFieldNotFoundFmt, {FieldName});
    TFieldDesc* f = FIRecordSet->FindField(FieldName);
    if (!f) return 0;
    switch (f->DataType()) {
    case dtInt32:
    case dtInt64:
    case dtSingle:
    case dtFloat:
    case dtBCD:
    case dtFMTBCD:
        return f->Scale();
    default:
        return 0;
    }
}

// A field that is not complex raises an error even if the buffer is null; a null buffer with a
// proper field gives nullptr. Blobs are fetched through FData, while other complex fields store an
// object handle directly in the record.
TSharedObject* TCustomDADataSet::GetFieldObject(TFieldDesc* FieldDesc, void* RecBuf) {
    if (!FieldDesc || !FieldDesc->IsComplex()) DatabaseError(damsg::SFieldNotBlob);
    if (!RecBuf) return nullptr;
    if (FieldDesc->IsBlob()) return FData->GetBlob(*FieldDesc, RecBuf);
    void* handle = nullptr;
    std::uint16_t* len = nullptr;
    std::uint8_t* data = TData::GetDataBuf(RecBuf, *FieldDesc, len);
    // Copied byte by byte, since a field inside the packed record need not be aligned for a
    // pointer.
    std::memcpy(&handle, data, sizeof(handle));
    return TSharedObject::FromHandle(handle);
}

// Without an active record the buffer becomes null and the result is nullptr instead of an error.
TSharedObject* TCustomDADataSet::GetFieldObject(TFieldDesc* FieldDesc) {
    TRecordBuffer buffer;
    if (!GetActiveRecBuf(buffer)) buffer = nullptr;
    return GetFieldObject(FieldDesc, buffer);
}

TSharedObject* TCustomDADataSet::GetFieldObject(const std::string& FieldName) {
    if (!FIRecordSet) DatabaseErrorFmt(damsg::SFieldNotFoundFmt, {FieldName});
    return GetFieldObject(&FIRecordSet->FieldByName(FieldName));
}

TCRCursor* TCustomDADataSet::Cursor() const {
    return FICommand ? FICommand->GetCursor() : nullptr;
}

// Attaches an existing cursor in place of SQL text. The old result set and its field definitions
// go first, and CheckIRecordSet comes before FICommand is dereferenced.
void TCustomDADataSet::SetCRCursor(TCRCursor* Value) {
    if (Value == Cursor()) return;
    CheckConnection();
    Close();
    UnPrepare();
    FieldDefs().SetUpdated(false);
    CheckIRecordSet();
    FICommand->SetCursor(Value);
    FICommand->SetCommandType(ctCursor);
}

TDACursorField::TDACursorField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftCursor);
    SetReadOnly(true);
}

// Returns nullptr for a closed dataset, a dataset of another class, no active record, a null
// value, or an object that is not a cursor.
TCRCursor* TDACursorField::AsCursor() const {
    auto* ds = dynamic_cast<TCustomDADataSet*>(DataSet());
    if (!ds || !ds->Active() || !ds->Data()) return nullptr;
    TFieldDesc* desc = ds->GetFieldDesc(const_cast<TDACursorField*>(this));
    TRecordBuffer buffer;
    if (!desc || !desc->IsComplex() || !ds->GetActiveRecBuf(buffer)) return nullptr;
    if (ds->Data()->GetNull(*desc, buffer)) return nullptr;
    return dynamic_cast<TCRCursor*>(ds->GetFieldObject(desc, buffer));
}

std::string TDACursorField::GetAsString() const {
    // A cursor has no text of its own; the field reads as empty.
    return std::string();
}

TField* TCustomDADataSet::GetField(TFieldDesc* FieldDesc) {
    if (!FieldDesc) return nullptr;
    // Calculated and lookup fields are skipped by the kind test, as they do not correspond to a
    // column of the record set.
    for (TField* f : Fields())
        if (f->FieldNo() == FieldDesc->FieldNo() && f->FieldKind() == fkData) return f;
    return nullptr;
}

void TCustomDADataSet::GetKeyFieldNames(TStrings& List) {
    // The list is emptied before the checks, so a closed dataset gives an empty list instead of
    // the caller's old contents.
    List.Clear();
    if (!Active() || !FIRecordSet) return;
    TFieldDescArray keys;
    FIRecordSet->GetKeyFieldDescs(keys);
    for (TFieldDesc* f : keys)
        List.Add(f->Name());
}
