// The SQL dataset's editing side: the updater around insert, edit, delete,
// cancel and post, default values of new records, cached updates applied in
// a transaction, record refresh and locks, and field values for generated
// statements.
#include "data/access/DADataSet.h"
#include "data/access/DAEncryption.h"

#include <map>
#include <utility>

#include "data/access/DADataSetService.h"
#include "data/access/DADataSetUpdater.h"
#include "data/access/detail/DAMessages.h"
#include "data/storage/MemBlob.h"
#include "framework/FormatSettings.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

// Decides two things for default values: whether a decimal point is exchanged for the local
// separator, and whether the text goes in through SetAsString, which converts it, or as a string
// Variant.
bool IsNumericField(const TField* Field) {
    switch (Field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
    case ftLongWord:
    case ftShortint:
    case ftByte:
    case ftExtended:
    case ftSingle:
        return true;
    default:
        return false;
    }
}

// Gives a connection use back when the scope ends, unless released.
class UseScope {
public:
    // Taken only records a use the caller already took with BeginConnection; nothing is opened
    // here. With Taken false the destructor does nothing, so InternalPost and InternalCancel can
    // declare the scope unconditionally.
    UseScope(TCustomDADataSet* DataSet, bool Taken) : FDataSet(DataSet), FTaken(Taken) {}
    ~UseScope() {
        if (FTaken) FDataSet->EndConnection();
    }
    // A copy would call EndConnection a second time for a single BeginConnection, so copying is
    // ruled out.
    UseScope(const UseScope&) = delete;
    UseScope& operator=(const UseScope&) = delete;

private:
    TCustomDADataSet* FDataSet;
    bool FTaken;
};

} // namespace

// ---- edit, insert, delete, cancel, post ----------------------------------------------------

void TCustomDADataSet::InternalEdit() {
    // When the updater wants the connection early, the use taken here outlives this method on
    // success. InternalPost or InternalCancel gives it back later, once IsPreconnected tells them
    // to.
    TDADataSetUpdater* updater = Updater();
    const bool pre = updater->IsNeedEditPreconnect();
    if (pre) BeginConnection(true);
    // Runs only when an exception leaves the method. The edit has then not begun, so no post or
    // cancel would follow to balance BeginConnection.
    platform::ScopeFail undo([&] {
        if (pre) EndConnection();
    });
    updater->PrepareUpdate();
    TMemDataSet::InternalEdit();
}

// Follows the same contract as InternalEdit, with the insert's own preconnect test and
// PrepareAppend. A connection use taken here is held until the new record is posted or cancelled.
void TCustomDADataSet::InternalInsert() {
    TDADataSetUpdater* updater = Updater();
    const bool pre = updater->IsNeedInsertPreconnect();
    if (pre) BeginConnection(true);
    platform::ScopeFail undo([&] {
        if (pre) EndConnection();
    });
    updater->PrepareAppend();
    TMemDataSet::InternalInsert();
}

void TCustomDADataSet::InternalDelete() {
    Updater()->PrepareDelete();
    TMemDataSet::InternalDelete();
}

void TCustomDADataSet::InternalCancel() {
    TDADataSetUpdater* updater = Updater();
    // Read before UnPrepareAppendUpdateDelete, so that the updater's clean-up cannot change the
    // answer. The scope declared next keeps the connection in use until both the updater and the
    // base class have finished cancelling.
    const bool pre = updater->IsPreconnected();
    UseScope use(this, pre);
    updater->UnPrepareAppendUpdateDelete();
    TMemDataSet::InternalCancel();
}

void TCustomDADataSet::InternalPost() {
    // In browse state there is no pending record, so neither the updater nor the connection is
    // touched.
    if (State() == dsBrowse) return;
    TDADataSetUpdater* updater = Updater();
    UseScope use(this, updater->IsPreconnected());
    TMemDataSet::InternalPost();
    // What follows applies only to a detail whose master is open and whose rows were selected by
    // master values. With LocalMasterDetail the method stops here and leaves the posted row where
    // it is.
    if (!IsConnectedToMaster() || Options().LocalMasterDetail() || !IsMasterDatasetActive()) return;
    TDataSet* master = MasterSource()->DataSet();
    size_t mpos = 0, dpos = 0;
    const bool caseSensitive = !FIRecordSet || FIRecordSet->IsCaseSensitive();
    // The two field lists are walked in step, and the loop depends on SplitFieldName moving mpos
    // and dpos forward, since the continue statements below advance nothing themselves. Names left
    // over in the longer list are not compared.
    while (mpos < MasterFields().size() && dpos < DetailFields().size()) {
        TField* masterField = master->FindField(SplitFieldName(MasterFields(), mpos));
        TField* detailField = FindField(SplitFieldName(DetailFields(), dpos));
        if (!masterField || !detailField) continue;
        const Variant mv = masterField->AsVariant();
        const Variant dv = detailField->AsVariant();
        bool same;
        // Case is ignored only when the record set says so and both values are strings, so "abc"
        // and "ABC" then count as one key. Without a record set the comparison is case sensitive.
        if (!caseSensitive && VarIsStr(mv) && VarIsStr(dv))
            same = AnsiSameText(mv.AsString(), dv.AsString());
        else
            same = VarCompareValue(mv, dv) == vrEqual;
        // One differing pair is enough. With the master at 10 and the detail just posted with 20,
        // the row is taken out of this dataset's memory and the loop ends; no delete statement is
        // run for it.
        if (same) continue;
        if (CachedUpdates()) throw EAssertionFailed(damsg::SMasterDetailCachedUpdates);
        // The row no longer belongs to this detail view.
        if (auto* md = MemData()) md->RemoveRecord();
        break;
    }
}

// A closed dataset answers false before the service is asked. CheckDataSetService has to come
// first, because DAService is read right after it.
bool TCustomDADataSet::GetCanModify() {
    if (!Active()) return false;
    CheckDataSetService();
    return DAService() && DAService()->DetectCanModify();
}

bool TCustomDADataSet::GetCanDelete() {
    if (!Active()) return false;
    CheckDataSetService();
    return DAService() && DAService()->DetectCanDelete();
}

// ---- default values -----------------------------------------------------------------------

namespace {

// What the lexer makes of a default expression: a literal (its text, and
// whether it is a number) or something the server has to evaluate.
struct SimpleValue {
    bool Simple = false;
    bool IsNumber = false;
    std::string Text;
};

// Accepts one literal, optionally wrapped in brackets. "((5))" opens 2 and closes 2, so it is
// simple with the text "5". "(5" opens 1 and closes 0, and "5 + 1" has a lexem after the number,
// so both are left for the server.
SimpleValue ReadSimpleValue(TSQLParserClass ParserClass, const std::string& Expression) {
    std::unique_ptr<TSQLParser> parser = ParserClass(Expression);
    parser->SetOmitBlank(true);
    parser->SetOmitComment(true);
    parser->SetUppered(false);
    parser->SetQuotedString(false);
    parser->SetDecSeparator('.');
    SimpleValue result;
    std::string lexem;
    int opened = 0;
    int code = parser->GetNext(lexem);
    while (code == lxLeftBracket) {
        ++opened;
        code = parser->GetNext(lexem);
    }
    // An empty expression, or one holding only blanks and comments, counts as simple with empty
    // text. After a lone "(" this branch is reached too, but then opened is 1 and closed 0, so the
    // result is not simple.
    if (code == lcEnd) {
        result.Text.clear();
    } else if (code == lcNumber) {
        result.Text = lexem;
        result.IsNumber = true;
    } else if (code == lcString) {
        result.Text = lexem;
    } else if ((code == lcIdent || code >= lxSQLFirst) &&
               (SameText(lexem, "true") || SameText(lexem, "false"))) {
        result.Text = lexem;
    } else {
        return result;
    }
    int closed = 0;
    if (code != lcEnd) {
        code = parser->GetNext(lexem);
        while (code == lxRightBracket) {
            ++closed;
            code = parser->GetNext(lexem);
        }
        if (code != lcEnd) return result;
    }
    // Text may already be filled when the brackets do not match, so callers have to test Simple
    // before they use it.
    result.Simple = opened == closed;
    return result;
}

// Every appended row reads the same few default expressions: each is lexed
// once per dialect. Bounded, as expressions are only ever a handful.
const SimpleValue& KnownSimpleValue(TSQLParserClass ParserClass, const std::string& Expression) {
    // One map per thread, so no lock is needed. The returned reference stays valid while entries
    // are added, but the clear at 256 entries destroys them all, so a caller must copy what it
    // needs before the next lookup.
    thread_local std::map<std::pair<TSQLParserClass, std::string>, SimpleValue> known;
    auto key = std::make_pair(ParserClass, Expression);
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    if (known.size() >= 256) known.clear();
    return known.emplace(std::move(key), ReadSimpleValue(ParserClass, Expression)).first->second;
}

} // namespace

// Value is written only when the result is true. The text is copied from the cached entry first,
// so exchanging the separator below does not alter the cache.
bool TCustomDADataSet::ExtractSimpleValue(TField* Field, const std::string& Expression, std::string& Value) {
    const SimpleValue& read = KnownSimpleValue(GetParserClass(), Expression);
    if (!read.Simple) return false;
    Value = read.Text;
    const char sep = FormatSettings().DecimalSeparator;
    // The lexer reads numbers with a point, while text conversion of a field uses the local
    // format. Where the separator is a comma, "1.5" becomes "1,5". A quoted '1.5' is changed as
    // well if the field is numeric.
    if (sep != '.' && (read.IsNumber || IsNumericField(Field))) {
        const size_t dot = Value.find('.');
        if (dot != std::string::npos) Value[dot] = sep;
    }
    return true;
}

// Tries the cheapest source first for each field: a literal read here, then a value the updater
// can supply, and last a single query for whatever remains. Fields without a default expression
// are left alone.
void TCustomDADataSet::SetDefaultExpressionValues() {
    FInSettingDefaultExpressionValues = true;
    // Clears the flag on an exception too; otherwise a failed default would leave the dataset
    // believing it is still setting defaults.
    platform::ScopeExit reset([&] { FInSettingDefaultExpressionValues = false; });

    std::vector<TField*> pending;
    std::string pendingText;
    for (TField* field : Fields()) {
        const std::string expression = field->DefaultExpression();
        if (expression.empty()) continue;
        bool isPending = false;
        // The old behaviour hands the raw expression to the field and lets the conversion decide.
        // For an integer field "5" is stored, while text that raises an Exception is passed on as
        // pending.
        if (DefaultExpressionOldBehavior) {
            try {
                field->SetAsString(expression);
            } catch (const Exception&) {
                isPending = true;
            }
        } else {
            std::string value;
            if (ExtractSimpleValue(field, expression, value)) {
                if (IsNumericField(field))
                    field->SetAsString(value);
                else
                    field->SetAsVariant(Variant(value));
            } else {
                isPending = true;
            }
        }
        if (!isPending) continue;
        Variant value;
        if (Updater()->GetDefaultExpressionValue(expression, value)) {
            field->SetAsVariant(value);
            continue;
        }
        // Expressions and fields are collected in the same order, because the query's values are
        // matched by position. Two pending expressions A and B give "A, B", whose first value goes
        // to pending[0].
        if (!pendingText.empty()) pendingText += ", ";
        pendingText += expression;
        pending.push_back(field);
    }
    if (pendingText.empty()) return;
    CheckDataSetService();
    SelectDefaultValues(DAService()->SQLGenerator()->GenerateSelectValues(pendingText), pending);
}

// Uses the updater's stCustom query, which PSExecuteStatement shares. Its text and parameters may
// therefore come from another statement, which is why both are checked before the text is kept.
void TCustomDADataSet::SelectDefaultValues(const std::string& SQL, const std::vector<TField*>& Fields) {
    TDADataSetUpdater* updater = Updater();
    updater->CheckUpdateQuery(stCustom);
    TCustomDADataSet* query = updater->UpdateQuery();
    // Appending row after row asks for the same expressions: the text is
    // parsed again only when it changed.
    if (!TDADataSetUpdater::SameStatementText(query->SQL(), SQL) || query->Params().Count() != 0)
        query->SetSQLText(SQL);
    // Where update statements stay prepared, so does this one: each
    // appended row then only runs it.
    TCustomDAConnection* connection = UsedConnection();
    if (Options().PrepareUpdateSQL() && connection && !connection->Options().DisconnectedMode())
        query->Options().SetAutoPrepare(true);
    BeginConnection(true);
    // Declared after BeginConnection, so a connection that fails to open is not given back, while
    // a failing query or assignment still releases it.
    UseScope use(this, true);
    // One row of values: the record set gives them without the query
    // making fields of its own for them.
    const std::vector<Variant> values = query->SelectFirstRow();
    // The shorter of the two lists sets the limit, so a field without a matching value keeps what
    // it had.
    for (size_t i = 0; i < Fields.size() && i < values.size(); ++i)
        Fields[i]->SetAsVariant(values[i]);
}

// ---- cached updates --------------------------------------------------------------------------

void TCustomDADataSet::ApplyUpdates(TUpdateRecKinds UpdateRecKinds) {
    CheckActive();
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) DatabaseError(damsg::SConnectionNotDefined);
    TDATransaction* transaction = UsedUpdateTransaction();
    // Fail over repeats the work from the start. With auto commit on, it is allowed only if the
    // connection supports multiple transactions.
    const bool allowFailOver =
        connection->IsFailOverAllowed() && (!FAutoCommit || connection->IsMultipleTransactionsSupported());
    connection->PushOperation(clApply, allowFailOver);
    platform::ScopeExit pop([C = connection] { C->PopOperation(); });
    for (;;) {
        try {
            const bool savedAutoCommit = FAutoCommit;
            bool startedHere = false;
            if (connection->ApplyUpdatesInTransaction() ||
                (connection->Options().DisconnectedMode() && !FAutoCommit)) {
                // Only a transaction that was not active yet counts as started here. That decides
                // below between a full Commit and DoCommitRetaining, which is used for a
                // transaction someone else opened.
                startedHere = transaction && !transaction->GetActive();
                if (startedHere) transaction->StartTransaction();
                // Auto commit is off while the records are applied, so that they are not committed
                // one at a time. The cleanup scope puts the saved value back before the commit
                // test below reads FAutoCommit again.
                SetAutoCommit(false);
            }
            if (!startedHere)
                if (TDADataSetUpdater* updater = Updater())
                    startedHere = updater->LockTrStarted() == ltsOnLockCachedUpdates;
            {
                platform::ScopeExit cleanup([&] { SetAutoCommit(savedAutoCommit); });
                TMemDataSet::ApplyUpdates(UpdateRecKinds);
            }
            if (connection->ApplyUpdatesInTransaction() && FAutoCommit && transaction) {
                if (startedHere)
                    transaction->Commit();
                else if (connection->IsMultipleTransactionsSupported())
                    transaction->DoCommitRetaining();
            }
            break;
        } catch (const EFailOver& e) {
            // Only a loss reported for the apply itself is handled by another pass. An EFailOver
            // with a different cause goes on to the caller.
            if (e.ConnLostCause() != clApply) throw;
            connection->RestoreAfterFailOver();
        }
    }
}

// ---- refresh and lock ------------------------------------------------------------------------------

void TCustomDADataSet::RefreshRecord() {
    CheckActive();
    if (State() == dsEdit)
        Cancel();
    else if (State() == dsInsert) {
        Cancel();
        return;
    } else if (State() == dsSetKey) {
        Post();
    }
    if (IsEmpty()) return;
    UpdateCursorPos();
    Updater()->PerformRefreshRecord();
    // Zero rows means the record was not found, and it is removed only if RemoveOnRefresh is set.
    // A negative count matches neither branch and leaves the view as it is.
    if (FRowsAffected == 0) {
        if (Options().RemoveOnRefresh())
            if (auto* md = MemData()) md->RemoveRecord();
        Resync(0);
    } else if (FRowsAffected > 0) {
        Resync(0);
    }
}

void TCustomDADataSet::Lock() {
    CheckActive();
    Updater()->PerformLock();
}

void TCustomDADataSet::UnLock() {
    CheckActive();
    Updater()->PerformUnLock();
}

// Params is passed on by reference, so a handler can still change the values before the statement
// runs.
void TCustomDADataSet::DoBeforeUpdateExecute(TStatementTypes StatementTypes, TDAParams& Params) {
    if (BeforeUpdateExecute) BeforeUpdateExecute(this, StatementTypes, Params);
}

void TCustomDADataSet::DoAfterUpdateExecute(TStatementTypes StatementTypes, TDAParams& Params) {
    if (AfterUpdateExecute) AfterUpdateExecute(this, StatementTypes, Params);
}

// ---- values of generated statements ---------------------------------------------------------------

void TCustomDADataSet::AssignFieldType(TDAParam& Param, TFieldDesc* FieldDesc) {
    TFieldType type = GetFieldTypeMapClass().GetFieldType(FieldDesc->DataType());
    if (type == ftString && FieldDesc->Fixed())
        type = ftFixedChar;
    else if (type == ftWideString && FieldDesc->Fixed())
        type = ftFixedWideChar;
    else if (type == ftMemo && FieldDesc->Length() >= 256)
        type = ftString;
    else if (type == ftWideMemo && FieldDesc->Length() >= 256)
        type = ftWideString;
    if (Param.DataType() != type) Param.SetDataType(type);
    // The subtype falls back to the column's main data type when the description has none, so the
    // parameter does not carry dtUnknown merely because the subtype is missing.
    Param.SetSubDataType(std::int16_t(FieldDesc->SubDataType() != dtUnknown ? FieldDesc->SubDataType()
                                                                            : FieldDesc->DataType()));
    if (auto* cr = access_detail::CRFieldDescOf(FieldDesc)) Param.SetNational(cr->IsNational());
    Param.SetSize(FieldDesc->Length());
    Param.SetNumericScale(FieldDesc->Scale());
}

void TCustomDADataSet::AssignFieldValue(TDAParam& Param, TFieldDesc* FieldDesc, bool Old) {
    AssignFieldType(Param, FieldDesc);
    // New values of encrypted fields go to the server in their stored form;
    // old values (key conditions) stay as the record holds them.
    TUniEncryptor* encryptor = FEncryption->Encryptor();
    const TCRFieldDesc* crField = FieldDesc->AsCRFieldDesc();
    if (!Old && encryptor && crField && crField->EncryptState() >= 0)
        Param.SetEncryptor(
            [encryptor](const std::vector<std::uint8_t>& Plain) { return encryptor->Encrypt(Plain); });
    else
        Param.SetEncryptor(nullptr);
    TRecordBuffer buffer = Old ? GetOldRecBuf() : GetNewRecBuf();
    if (FData->IsSharedObjectDataType(FieldDesc->DataType())) {
        TSharedObject* obj = buffer ? GetFieldObject(FieldDesc, buffer) : nullptr;
        auto* blob = dynamic_cast<TBlob*>(obj);
        // For a blob that can be rolled back, the old value is a clone made for the parameter, not
        // the object the record is using. Release gives up the reference from Clone, so the
        // parameter has to hold its own.
        if (Old && blob && blob->CanRollback()) {
            TBlob* clone = blob->Clone(true);
            Param.SetParamObject(clone);
            clone->Release();
        } else {
            Param.SetParamObject(obj);
        }
        return;
    }
    Variant value = Null();
    if (buffer) FData->GetMappedFieldAsVariant(*FieldDesc, buffer, value);
    if (value.IsNull() || value.IsEmpty())
        Param.Clear();
    else
        Param.SetValue(value);
}

void TCustomDADataSet::AssignFieldValue(TDAParam& Param, TField* Field, bool Old) {
    // Fields with no positive FieldNo have no column description here. They take their value from
    // the TField alone and skip the type step at the end.
    TFieldDesc* desc = Field->FieldNo() > 0 ? GetFieldDesc(Field) : nullptr;
    if (desc && FData->IsSharedObjectDataType(desc->DataType())) {
        Param.SetDataType(Field->DataType());
        TRecordBuffer buffer = Old ? GetOldRecBuf() : GetNewRecBuf();
        Param.SetParamObject(buffer ? GetFieldObject(desc, buffer) : nullptr);
        return;
    }
    Param.AssignFieldValue(Field, Old ? Field->OldValue() : Field->NewValue());
    // Comes after the value, so the type, size and scale from the column description replace those
    // the field assignment set.
    if (desc) AssignFieldType(Param, desc);
}

void TCustomDADataSet::GetCurrentKeys(TFieldDescArray& FieldDescs, std::vector<TField*>& Fields) {
    FieldDescs.clear();
    Fields.clear();
    if (!FIRecordSet) return;
    FIRecordSet->GetKeyFieldDescs(FieldDescs);
    // Without detected keys the whole row serves as the key: plain data columns, leaving out
    // blobs, objects and the children of other fields. FieldDescs and Fields stay parallel, entry
    // by entry.
    if (FieldDescs.empty())
        for (int i = 0; i < FIRecordSet->Fields().Count(); ++i) {
            TFieldDesc* f = FIRecordSet->Fields()[i];
            if (f->FieldDescKind() == fdkData && !f->IsBlob() && !f->IsObject() && !f->HasParent())
                FieldDescs.push_back(f);
        }
    for (TFieldDesc* f : FieldDescs)
        Fields.push_back(GetField(f));
}

// The shape depends on the number of columns: none gives Unassigned, one gives the bare value such
// as 7, and two give an array such as [7, 2]. Callers have to handle all three.
Variant TCustomDADataSet::GetCurrentValues(const TFieldDescArray& FieldDescs) {
    if (FieldDescs.empty()) return Unassigned();
    TRecordBuffer buffer;
    std::vector<Variant> values(FieldDescs.size());
    if (GetActiveRecBuf(buffer))
        for (size_t i = 0; i < FieldDescs.size(); ++i)
            FData->GetMappedFieldAsVariant(*FieldDescs[i], buffer, values[i]);
    if (values.size() == 1) return values[0];
    return VarArrayOf(std::span<const Variant>(values));
}

// The key columns are filled in even for a closed or empty dataset; only Values is then
// Unassigned.
void TCustomDADataSet::GetCurrentKeysAndValues(TFieldDescArray& FieldDescs, std::vector<TField*>& Fields,
                                               Variant& Values) {
    GetCurrentKeys(FieldDescs, Fields);
    Values = Active() && !IsEmpty() ? GetCurrentValues(FieldDescs) : Unassigned();
}
