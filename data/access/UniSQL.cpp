// The universal SQL command: universal expansion of the text, parameter
// scanning without a provider connection, parameter positions shared by one
// parameter, pinned transaction and error wrapping.
#include "data/access/Uni.h"
#include "data/access/UniSQLMonitor.h"

#include "data/access/AccessAssert.h"
#include "data/access/detail/DAMessages.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>

// Runs SQL through the provider of the current connection, and scans the text for parameters
// itself when there is no provider. The text has its macros expanded and its parameters collected,
// CreateParams and WriteParams tie those to the command's descriptors, and ReadParams brings
// results back. FParamRefs links the two lists: while the counts agree, entry i belongs to
// descriptor i, so several positions can share one parameter. FLockParamRefsReset protects it
// while methods here change FParams themselves. BeginConnection pins a transaction, which
// EndConnection releases once nothing is prepared.
TUniSQL::TUniSQL(TComponent* Owner)
    : TCustomDASQL(Owner),
      FSpecificOptions(std::make_unique<TSpecificOptionsHolder>(this, [this] { return GetProvider(); })) {
    FParams = CreateParamsObject();
    // Copies the global switch at construction. GetFinalSQL tests both, so turning either one off
    // stops macro expansion.
    FEnableUniSQL = EnableUniSQL;
    SetAutoCommit(true);
}

TUniSQL::~TUniSQL() {
    TCustomDASQLMonitor::ObjectDestroyed(&TUniSQLMonitor::GetMonitor, this);
    // Set before the members are destroyed, so that a ResetParamRefs call arriving during their
    // destruction does not touch FParamRefs.
    FInDestroy = true;
}

std::unique_ptr<TDAParams> TUniSQL::CreateParamsObject() {
    auto params = std::make_unique<TUniParams>(this);
    params->SetOwnerSQL(this);
    return params;
}

TUniConnection* TUniSQL::UsedUniConnection() const {
    return access_detail::UniConnectionOf(UsedConnection());
}

// Gives null when there is no connection, which lets callers fall back to a default; GetProvider
// raises an error in that case.
TUniProvider* TUniSQL::FindProvider() const {
    TUniConnection* c = UsedUniConnection();
    return c ? c->FindProvider() : nullptr;
}

TUniProvider* TUniSQL::GetProvider() const {
    TUniConnection* c = UsedUniConnection();
    if (!c) DatabaseError(damsg::SConnectionNotDefined);
    return c->GetProvider();
}

void TUniSQL::ResetParamRefs() {
    // The lock is held while this class edits FParams and maintains the references itself;
    // clearing them then would lose the positions being built.
    if (FInDestroy || FLockParamRefsReset) return;
    FParamRefs.clear();
}

// The name first goes through the provider's CheckParamName, so a lookup uses the provider's form
// of it. Without a provider it is used as given.
TDAParam* TUniSQL::FindParam(const std::string& Name) {
    TUniProvider* provider = FindProvider();
    return FParams->FindParam(provider ? provider->CheckParamName(Name) : Name);
}

TDAParam* TUniSQL::ParamByName(const std::string& Name) {
    TUniProvider* provider = FindProvider();
    return FParams->ParamByName(provider ? provider->CheckParamName(Name) : Name);
}

TParam* TUniSQL::FindResultParam() {
    TParam* result = TCustomDASQL::FindResultParam();
    if (!result) result = FParams->FindParam("Result");
    // The lookup has a side effect: a result parameter still without a type becomes an integer.
    if (result && result->DataType() == ftUnknown) result->SetDataType(ftInteger);
    return result;
}

bool TUniSQL::IsInOutParamSupported() {
    TUniProvider* provider = FindProvider();
    return provider ? provider->IsInOutParamSupported() : true;
}

bool TUniSQL::NeedRecreateProcCall() {
    TUniProvider* provider = FindProvider();
    return provider && provider->NeedRecreateProcCall();
}

const TFieldTypeMap& TUniSQL::GetFieldTypeMapClass() {
    TUniProvider* provider = FindProvider();
    if (!provider) return TCustomDASQL::GetFieldTypeMapClass();
    const TDAFieldTypeMapClass map = provider->GetFieldTypeMapClass();
    // The held map is made anew only when its class is not exactly the provider's, so a reference
    // obtained before a change of provider must not be kept.
    if (!map.IsExactClassOf(FFieldTypeMap.get())) FFieldTypeMap = map.Create();
    return *FFieldTypeMap;
}

TFieldType TUniSQL::FieldTypeOf(TDataType DataType) {
    return TCustomDASQL::FieldTypeOf(DataType);
}

TDataType TUniSQL::DataTypeOf(TFieldType FieldType, TDataType SubDataType) {
    return TCustomDASQL::DataTypeOf(FieldType, SubDataType);
}

// ---- provider objects and connection use ---------------------------------------------------

void TUniSQL::SetICommand(TCRCommand* Value) {
    TCustomDASQL::SetICommand(Value);
    // A new command has none of the specific options yet, so they are applied as soon as it is
    // set. A null command, or no provider, skips this.
    if (Value)
        if (TUniProvider* provider = FindProvider()) provider->SetObjectProps(Value, SpecificOptions());
}

void TUniSQL::BeginConnection(bool NoConnectCheck) {
    TCustomDASQL::BeginConnection(NoConnectCheck);
    // Covers options changed after the command was created. Without a command the flag stays set,
    // and the change is taken up by a later call.
    if (FSpecificOptions->IsModified() && FICommand) {
        GetProvider()->SetObjectProps(FICommand, SpecificOptions());
        FSpecificOptions->SetIsModified(false);
    }
    // From here UsedTransaction returns this same object, even if the transaction settings change
    // before the work ends. An earlier pin is not replaced.
    if (!FFixedUsedTransaction) FFixedUsedTransaction = UsedTransaction();
}

void TUniSQL::EndConnection() {
    TCustomDASQL::EndConnection();
    // A prepared statement keeps its transaction between executions, so the pin outlives the
    // connection use until it is unprepared.
    if (!Prepared()) FFixedUsedTransaction = nullptr;
}

TDATransaction* TUniSQL::UsedTransaction() {
    return FFixedUsedTransaction ? FFixedUsedTransaction : TCustomDASQL::UsedTransaction();
}

// Looks in order at the command's own transaction, that of its dataset, and the connection's
// default. The default is left out under OldTransactionBehaviour and for an inherited component,
// which then get null.
TDATransaction* TUniSQL::GetTransaction() {
    if (FTransaction) return FTransaction;
    if (FDataSet)
        if (TDATransaction* t = FDataSet->UsedTransaction()) return t;
    if (!OldTransactionBehaviour && !(ComponentState() & csAncestor))
        if (TUniConnection* c = UsedUniConnection()) return c->DefaultTransaction();
    return nullptr;
}

// ---- preparing and executing ---------------------------------------------------------------------

void TUniSQL::CheckUniMacros() {
    TUniConnection* c = UsedUniConnection();
    // Nothing to do while the text was assembled with the current macros. If it was assembled at
    // version 3 and the connection is now at 4, the command gets its text again and 4 is recorded,
    // so the next call returns here.
    if (!EnableUniSQL || !c || FMacrosVersion >= c->MacrosVersion()) return;
    if (FICommand) {
        SetICommandSQL();
        // The new text may come with other descriptors, so the parameters are written again with
        // their values.
        WriteParams(true);
    }
    FMacrosVersion = c->MacrosVersion();
}

void TUniSQL::InternalPrepare() {
    CheckUniMacros();
    try {
        TCustomDASQL::InternalPrepare();
    } catch (...) {
        // Called inside the handler, while the caught exception is still the current one.
        HandleInternalError();
    }
}

void TUniSQL::InternalUnPrepare() {
    try {
        TCustomDASQL::InternalUnPrepare();
    } catch (...) {
        HandleInternalError();
    }
}

void TUniSQL::InternalExecute(int Iters, int Offset) {
    // Macros can change between prepare and execute, so the version is checked here as well as in
    // InternalPrepare.
    CheckUniMacros();
    try {
        TCustomDASQL::InternalExecute(Iters, Offset);
    } catch (...) {
        HandleInternalError();
    }
}

void TUniSQL::InternalCreateProcCall(const std::string& Name, bool NeedDescription, bool IsQuery) {
    const bool saved = FWriteAllParams;
    // Without a description from the server, the base class writes the whole parameter list. The
    // scope exit restores the old setting even if the call throws.
    if (!NeedDescription) FWriteAllParams = true;
    {
        platform::ScopeExit cleanup([&] { FWriteAllParams = saved; });
        TCustomDASQL::InternalCreateProcCall(Name, NeedDescription, IsQuery);
    }
    // Reached only on success: from now on GetFinalSQL leaves the text of this object unexpanded.
    FEnableUniSQL = false;
}

// ---- text -----------------------------------------------------------------------------------------------

std::string TUniSQL::GetFinalSQL() {
    std::string text = TCustomDASQL::GetFinalSQL();
    if (FEnableUniSQL && EnableUniSQL)
        if (TUniConnection* c = UsedUniConnection()) c->ExpandMacros(text);
    return text;
}

std::string TUniSQL::ParseSQL(const std::string& SQL, TDAParams* Params) {
    char leftQuote = '"', rightQuote = '"';
    TSQLParserClass parserClass = &NewSQLParser<TSQLParser>;
    bool supported = true;
    TUniConnection* connection = UsedUniConnection();
    // A provider can only come from a connection, so connection is not null inside this block.
    if (TUniProvider* provider = FindProvider()) {
        TUniSqlFormatter& formatter = connection->SqlFormatter();
        leftQuote = formatter.LeftQuote();
        rightQuote = formatter.RightQuote();
        parserClass = provider->GetParserClass();
        supported = provider->IsParamsSupported();
    }
    if (Params) {
        Params->BeginUpdate();
        Params->Clear();
    }
    // Closes the update on each way out, including the early return below and an exception from
    // the parser.
    platform::ScopeExit end([&] {
        if (Params) Params->EndUpdate();
    });
    // The text goes back untouched, and Params, already cleared, stays empty.
    if (!supported) return SQL;

    std::string result;
    result.reserve(SQL.size() + SQL.size() / 2);
    std::unique_ptr<TSQLParser> parser = parserClass(SQL);
    // Blanks arrive as tokens, so a colon followed by a space is not taken for a parameter.
    parser->SetOmitBlank(false);
    // A colon inside a comment must not start a parameter. The comment itself survives, because
    // the output is copied from SQL by position and not built from tokens.
    parser->SetOmitComment(true);
    parser->SetUppered(false);
    parser->SetQuotedString(true);
    std::string lexem;
    size_t copied = 0;
    int code;
    while ((code = parser->GetNext(lexem)) != lcEnd) {
        if (code != lxColon) continue;
        const size_t colonPos = size_t(parser->PrevPos());
        std::string next;
        int nextCode = parser->GetNext(next);
        std::string prefix;
        // The @ belongs to the name, so ":@p" yields the parameter "@p".
        if (nextCode == lxAt || (nextCode == lcSymbol && next == "@")) {
            prefix = "@";
            nextCode = parser->GetNext(next);
        }
        const bool isName = nextCode == lcIdent || nextCode == lcNumber || nextCode >= lxSQLFirst;
        // "::" casts and ":=" stay as they are: the token after the colon
        // is taken along unchanged.
        if (!Params || !isName) continue;
        std::string name = prefix + next;
        // Quotes are delimiters and not part of the name. The length test keeps a lone quote
        // character from being cut.
        if (next.size() > 1 && next.front() == leftQuote && next.back() == rightQuote)
            name = prefix + next.substr(1, next.size() - 2);
        // Copies the text since the last replacement, then the marker. For "a=:x or b=:x" the
        // pieces are "a=", "?", " or b=" and "?", giving "a=? or b=?" with one parameter x.
        result += SQL.substr(copied, colonPos - copied);
        result += "?";
        copied = size_t(parser->CurrPos());
        // A repeated name adds a marker but no second parameter.
        if (!Params->FindParam(name)) Params->CreateParam(ftUnknown, name, ptUnknown);
    }
    result += SQL.substr(copied);
    return result;
}

void TUniSQL::AssembleSQL() {
    FWriteAllParams = FLockScanParams;
    TUniConnection* connection = UsedUniConnection();
    if (connection && connection->FindProvider()) {
        TCustomDASQL::AssembleSQL();
    } else {
        const std::string text = FDataSet ? FDataSet->GetFinalSQL() : GetFinalSQL();
        // Parameters just read from the form being loaded stay (see
        // KeepFormParams).
        bool keep = false;
        if (FFormParams) {
            const TComponent& loaded = FDataSet ? static_cast<const TComponent&>(*FDataSet) : *this;
            keep = (loaded.ComponentState() & csLoading) != 0;
            if (!keep) FFormParams = false;
        }
        if ((FParamCheck || (ComponentState() & csDesigning)) && !FLockScanParams && !keep) {
            // The scan fills a separate list, so that values already set can be carried over
            // before FParams is overwritten.
            TUniParams fresh(nullptr);
            ParseSQL(text, &fresh);
            fresh.AssignValues(*FParams);
            FLockParamRefsReset = true;
            {
                platform::ScopeExit cleanup([&] { FLockParamRefsReset = false; });
                FParams->Assign(&fresh);
            }
            // One entry for each distinct parameter, not for each marker. With ":a, :b, :a" there
            // are two entries against three descriptors, and WriteParams then drops them and looks
            // up by name.
            FParamRefs.clear();
            for (int i = 0; i < FParams->Count(); ++i)
                FParamRefs.push_back(FParams->Items(i));
        }
    }
    if (connection) FMacrosVersion = connection->MacrosVersion();
}

// ---- parameters -------------------------------------------------------------------------------------------

void TUniSQL::CreateParams() {
    if (!FICommand) return;
    TParamDescs& descs = FICommand->Params();
    FLockParamRefsReset = true;
    FParams->BeginUpdate();
    platform::ScopeExit cleanup([&] {
        FParams->EndUpdate();
        FLockParamRefsReset = false;
    });
    FParams->Clear();
    FParamRefs.clear();
    for (int i = 0; i < descs.Count(); ++i) {
        // Descriptors named a, b, a give two parameters but three references, the first and third
        // to the same object.
        TDAParam* param = FParams->FindParam(descs[i]->GetName());
        if (!param) {
            param = FParams->Add();
            AssignParamDesc(*param, *descs[i]);
        }
        FParamRefs.push_back(param);
    }
}

void TUniSQL::WriteParams(bool WriteValue) {
    if (!FICommand) return;
    const TParamsChangeType change = FParams->ParamsChangeType();
    // Here the base class matches the lists its own way. A list changed by the user is held back
    // for the name comparison further down.
    if ((!FParamCheck || FWriteAllParams) && change != ctUsers) {
        TCustomDASQL::WriteParams(WriteValue);
        return;
    }
    TParamDescs& descs = FICommand->Params();
    // The descriptors added by the last write, when they are still there.
    const int appended = static_cast<int>(FAppendedParams.size());
    if (appended > 0 && descs.Count() >= appended) {
        bool same = true;
        // Compares the tail of the descriptors with the names added last time. If the command has
        // rebuilt its list the tail differs, and nothing may be cut off.
        for (int i = 0; same && i < appended; ++i)
            same = descs[descs.Count() - appended + i]->GetName() == FAppendedParams[size_t(i)];
        if (same) {
            // References shrink along with the descriptors. With three from the text and two
            // appended, both lists go from five back to three; a list of another length does not
            // include the appended ones.
            if (int(FParamRefs.size()) == descs.Count())
                FParamRefs.resize(FParamRefs.size() - size_t(appended));
            descs.Truncate(descs.Count() - appended);
        }
    }
    FAppendedParams.clear();
    if (change == ctUsers) {
        bool same = FParams->Count() == descs.Count();
        for (int i = 0; same && i < descs.Count(); ++i)
            same = FParams->Items(i)->Name() == descs[i]->GetName();
        // The user's list no longer follows the descriptors name by name, so the old positions
        // mean nothing.
        if (!same) FParamRefs.clear();
        TCustomDASQL::WriteParams(WriteValue);
        return;
    }
    // References are usable only one to one with the descriptors; on any other count each is found
    // again by name.
    if (int(FParamRefs.size()) != descs.Count()) FParamRefs.clear();
    const bool keep = !FParamRefs.empty();
    // The kept references are brought up to date in place; the list is
    // only made anew when there were none.
    std::vector<TDAParam*> made;
    FLockParamRefsReset = true;
    {
        platform::ScopeExit cleanup([&] { FLockParamRefsReset = false; });
        for (int i = 0; i < descs.Count(); ++i) {
            TDAParam* param = keep ? FParamRefs[size_t(i)] : FParams->FindParam(descs[i]->GetName());
            // Only a generated list may gain parameters here; otherwise an unmatched descriptor is
            // left without one.
            if (!param && change == ctGenerated) {
                param = FParams->Add();
                AssignParamDesc(*param, *descs[i]);
            }
            if (keep)
                FParamRefs[size_t(i)] = param;
            else
                made.push_back(param);
            // The null stays in the list as a placeholder, so that later entries keep their
            // positions.
            if (!param) continue;
            AssignParam(*descs[i], *param);
            if (WriteValue) AssignParamValue(*descs[i], *param);
        }
    }
    // Output and result parameters the text does not name (the columns of
    // a routine's result row, a returned cursor) still go to the command,
    // after those of the text: the command fills them from the result.
    std::vector<TDAParam*>& refs = keep ? FParamRefs : made;
    for (int i = 0; i < FParams->Count(); ++i) {
        TDAParam* param = FParams->Items(i);
        if (param->ParamType() != ptOutput && param->ParamType() != ptResult) continue;
        // Already bound to a position in the text; a second descriptor would pass it twice.
        if (std::find(refs.begin(), refs.end(), param) != refs.end()) continue;
        TParamDesc* desc = FICommand->AddParam();
        refs.push_back(param);
        // Remembered by name so that the next write can recognise and remove these descriptors,
        // which would otherwise pile up with each execution.
        FAppendedParams.push_back(param->Name());
        AssignParam(*desc, *param);
        if (WriteValue) AssignParamValue(*desc, *param);
    }
    if (!keep) FParamRefs = std::move(made);
    FParams->SetParamsChangeType(ctGenerated);
}

void TUniSQL::ReadParams() {
    if (!FParamCheck || FWriteAllParams) {
        TCustomDASQL::ReadParams();
        return;
    }
    ACCESS_ASSERT(FICommand != nullptr, "No provider command", "Uni");
    Variant can;
    // Output values are read only when the command reports them ready. Clearing the property at
    // the end keeps a second call from reading them again.
    if (!FICommand->GetProp(prCanReadParams, can) || !can.AsBoolean()) return;
    TParamDescs& descs = FICommand->Params();
    for (int i = 0; i < descs.Count(); ++i) {
        // The reference is preferred, as it also covers the descriptors WriteParams appended.
        TDAParam* param =
            i < int(FParamRefs.size()) ? FParamRefs[size_t(i)] : FParams->FindParam(descs[i]->GetName());
        if (!param || param->ParamType() == ptInput) continue;
        // A parameter of unknown direction might be an output, so it is read only where the
        // provider supports in-out parameters.
        if (param->ParamType() == ptUnknown && !IsInOutParamSupported()) continue;
        AssignParamDescValue(*param, *descs[i]);
    }
    FICommand->SetProp(prCanReadParams, false);
}

void TUniSQL::AssignParamValue(TParamDesc& Desc, TDAParam& Param) {
    // Asked only of an array of objects: a single value is the common case.
    auto* uni = Param.ValueCount() > 1 ? dynamic_cast<TUniParam*>(&Param) : nullptr;
    if (uni && (Param.IsBlob() || Param.DataType() == ftCursor)) {
        // The array lives in the parameter because the descriptor is given a pointer to it; a
        // local vector would be gone by the time the command runs.
        std::vector<Variant>& natives = uni->NativeDataArr();
        natives.assign(size_t(Param.ValueCount()), Variant());
        for (int i = 0; i < Param.ValueCount(); ++i) {
            TDAParamValue* element = Param.GetParamValue(i);
            TSharedObject* obj = element->GetValueObject();
            // An element without a value object gets one now, so that the provider has an object
            // to fill or read. Elements with no native object keep an empty variant, and the
            // indexes stay aligned.
            if (!obj) obj = element->CreateValueObject();
            if (TSharedObject* native = uni->GetNativeParamObject(obj))
                natives[size_t(i)] = native->ToVariant();
        }
        Desc.SetObjectArr(&natives);
        return;
    }
    TCustomDASQL::AssignParamValue(Desc, Param);
}

void TUniSQL::AssignTo(TPersistent* Dest) const {
    TCustomDASQL::AssignTo(Dest);
    // Specific options exist only on this class, so another kind of target receives just what the
    // base class copies.
    if (auto* d = dynamic_cast<TUniSQL*>(Dest))
        d->SpecificOptions().Assign(&const_cast<TUniSQL*>(this)->SpecificOptions());
}
