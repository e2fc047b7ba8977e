// SQL scripts: cutting a text into statements and running them one by one.
#include "data/access/DAScript.h"
#include "data/access/DADataSet.h"

#include "data/access/AccessAssert.h"
#include "data/access/Uni.h"
#include "data/access/UniProvider.h"
#include "data/access/detail/DAMessages.h"
#include "data/storage/CLRClasses.h"
#include "framework/DBTypes.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

// Batches of statements stay below this many characters.
constexpr size_t MaxBatchLength = 65535;

// ExecuteNext uses this on the blank after a "/": a line break in it means the "/" ends its line.
bool HasLineBreak(const std::string& Text) {
    return Text.find_first_of("\r\n") != std::string::npos;
}

// Each line without its trailing blanks, joined with "\r\n"; the last line
// keeps its blanks unless TrimEnd.
std::string TrimmedLines(const std::string& Text, bool TrimEnd) {
    // Cuts at "\n" and drops a "\r" before it, so both kinds of line end come out as "\r\n". With
    // TrimEnd false, "a  \nb " gives "a\r\nb "; with TrimEnd true, "a\r\nb".
    std::string result;
    size_t start = 0;
    for (;;) {
        size_t end = Text.find('\n', start);
        std::string line = Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) {
            result += TrimEnd ? TrimRight(line) : line;
            break;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result += TrimRight(line);
        result += "\r\n";
        start = end + 1;
    }
    return result;
}

// Sets a lexer up as the processor reads a script: blanks and comments
// kept, case kept, each string literal (in every form of the dialect) one
// lexeme.
void SetUpScriptLexer(TSQLParser& Parser) {
    // ScriptText and CreateParser both come through here, because the two passes have to agree on
    // where a string literal begins and ends.
    Parser.SetOmitBlank(false);
    Parser.SetOmitComment(false);
    Parser.SetUppered(false);
    Parser.SetQuotedString(true);
    Parser.SetAdvancedStringParsing(true);
}

// The text of a script given as SQL lines, as its lexer reads it: outside
// string literals each line loses its trailing blanks and lines are joined
// with "\r\n"; a literal passes through as written, its blanks and line
// breaks being part of its value.
std::string ScriptText(const std::string& Text, TSQLParserClass ParserClass) {
    // Text outside literals gathers in outside and is trimmed when a literal or the end comes.
    // From "SELECT  \n'a  \nb'  " the first part becomes "SELECT\r\n", the literal keeps its inner
    // blanks and bare line feed, and the two last blanks go.
    std::unique_ptr<TSQLParser> lexer = ParserClass(Text);
    SetUpScriptLexer(*lexer);
    std::string result, outside, lexem;
    for (;;) {
        const int code = lexer->GetNext(lexem);
        if (code == lcEnd) break;
        if (code == lcString) {
            // The last line keeps its blanks here because the literal follows on that same line:
            // in "x = 'a'" the blank after "=" stays.
            result += TrimmedLines(outside, false);
            outside.clear();
            result += lexem;
        } else {
            outside += lexem;
        }
    }
    result += TrimmedLines(outside, true);
    return result;
}

} // namespace

// ---- TDAScriptProcessor ------------------------------------------------------------------

TDAScriptProcessor::~TDAScriptProcessor() = default;

// A derived processor has to name its lexer. CheckProcessor asks for it right after creating the
// processor, so a plain TDAScript, which creates this base class, stops there.
TSQLParserClass TDAScriptProcessor::GetParserClass() {
    ::AccessAssertFailed("Should be overriden", "DAScript");
}

TCustomDASQL& TDAScriptProcessor::OwnerCommand() {
    return FOwner->Command();
}

// Also drops a half-read delimiter command. Execute calls this at its start, so a delimiter
// switched by the text of an earlier run does not carry over into the next one.
void TDAScriptProcessor::SetCurrentDelimiter(const std::string& Value) {
    FCurrDelimiter = Value;
    FDelimiterState = dsNone;
}

// A missing lexer is the sign of a break: ExecuteNext tests FParser after each statement and
// returns false without it. A later ExecuteNext builds a new lexer and begins at the start of the
// text.
void TDAScriptProcessor::BreakExec() {
    FParser.reset();
}

void TDAScriptProcessor::CreateParser() {
    FSQL.clear();
    if (TStream* stream = FOwner->FStream) {
        // Read as the statements are cut, not whole first: the byte-order
        // mark chooses the encoding (FF FE UTF-16 little-endian, EF BB BF
        // UTF-8, none the ANSI code page) and is skipped.
        stream->SetPosition(FOwner->FStreamStart);
        // The number of bytes read is tested along with their values, so a stream shorter than a
        // mark is read as plain text.
        unsigned char mark[3] = {0, 0, 0};
        const std::int64_t got = stream->Read(mark, 3);
        Encoding* encoding = Encoding::Default();
        std::int64_t skip = 0;
        if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
            encoding = Encoding::Unicode();
            skip = 2;
        } else if (got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
            encoding = Encoding::UTF8();
            skip = 3;
        }
        // The test above has moved the stream by up to three bytes. Going back to the start plus
        // the mark's length keeps the text's first characters: after FF FE the third byte is
        // already text.
        stream->SetPosition(FOwner->FStreamStart + skip);
        FParser = GetParserClass()(std::string_view());
        FParser->SetStream(stream, encoding);
    } else {
        FParser = GetParserClass()(ScriptText(FOwner->FSQL, GetParserClass()));
    }
    SetUpScriptLexer(*FParser);
}

// PrevSt matters only for a delimiter of two characters that the lexer splits: "$$" read as "$"
// and "$" matches on the second one. A longer delimiter has to arrive as one lexeme.
bool TDAScriptProcessor::CheckDelimeter(const std::string& PrevSt) const {
    if (FSt == FCurrDelimiter) return true;
    return FCurrDelimiter.size() == 2 && PrevSt == FCurrDelimiter.substr(0, 1) &&
           FSt == FCurrDelimiter.substr(1);
}

void TDAScriptProcessor::CheckLexem(int Code, int& StatementType, bool& /*Omit*/) {
    if (StatementType != ST_UNKNOWN && StatementType != ST_COMMENT) return;
    if (Code == lcComment) {
        if (StatementType == ST_UNKNOWN) StatementType = ST_COMMENT;
    } else if (Code != lcBlank) {
        StatementType = ST_STATEMENT;
    }
}

// False makes ExecuteStatement flush the waiting batch first. A single statement above the limit
// is still accepted into the emptied buffer, and the next statement then pushes it out alone.
bool TDAScriptProcessor::CanOptimize(const std::string& SQL, int /*StatementType*/) {
    return SQL.size() + FOwner->FBuffer.size() < MaxBatchLength;
}

// Runs after the BeforeExecute event, so handlers see comment-only texts too, but cannot have them
// executed by clearing Omit.
void TDAScriptProcessor::DoBeforeStatementExecute(std::string& /*SQL*/, int StatementType, bool& Omit) {
    if (StatementType == ST_COMMENT) Omit = true;
}

// Gathers lexemes in FSQL until something ends the statement, hands it to ExecuteStatement and
// returns true after one statement, run, recorded or omitted. The lexer stays between calls, so
// each call goes on where the last one stopped. The critical section is held throughout, statement
// included, which makes a BreakExec from another thread wait before it drops the lexer.
bool TDAScriptProcessor::ExecuteNext() {
    TDAScript& s = *FOwner;
    TCriticalSectionGuard guard(s.FcsBreakMultiThread);
    if (!FParser) CreateParser();
    FSQL.clear();
    int kind = ST_UNKNOWN;
    bool omit = false;
    FDelimiterState = dsNone;
    std::string newDelimiter, prevSt;
    int prevCode = lcBlank;
    bool blankLine = true;
    s.FErrorOffset = 0;
    auto markStart = [&] {
        s.FStartPos = FParser->CurrPos();
        s.FStartLine = FParser->CurrLine();
        s.FStartOffset = FParser->CurrCol();
    };
    // The start is marked again for each leading blank skipped below, so in the end it points at
    // the first lexeme kept.
    markStart();
    Reset();

    bool result = false;
    int code = lcBlank;
    std::int64_t lexemStartLine = FParser->CurrLine();
    for (;;) {
        // What came before: a blank or comment that spans a line break
        // starts a new line; anything else is the last real lexeme.
        if (code == lcBlank || code == lcComment) {
            if (FParser->CurrLine() > lexemStartLine) blankLine = true;
        } else {
            prevSt = FSt;
            prevCode = code;
            blankLine = false;
        }
        lexemStartLine = FParser->CurrLine();
        code = FParser->GetNext(FSt);
        const bool isBlank = code == lcBlank;

        // Follows a delimiter command once a derived processor has set dsDelimiter: blanks lead to
        // dsBlank, and the first other lexeme, with or without a blank before it, begins the new
        // delimiter's text.
        switch (FDelimiterState) {
        case dsDelimiter:
        case dsBlank:
            if (!isBlank)
                FDelimiterState = dsValue;
            else if (FDelimiterState == dsDelimiter)
                FDelimiterState = dsBlank;
            break;
        default:
            break;
        }
        if (FDelimiterState == dsValue) {
            if (CheckDelimeter(prevSt)) {
                FDelimiterState = dsSet;
                if (newDelimiter.empty()) newDelimiter = FCurrDelimiter;
                // When the current delimiter was read as two lexemes, its first character has
                // already joined the new value. With "$$" in force and ";$$" to read, newDelimiter
                // is ";$" at this point and becomes ";".
                if (!newDelimiter.empty() && FCurrDelimiter.size() > 1 &&
                    newDelimiter.back() == FCurrDelimiter[0])
                    newDelimiter.pop_back();
            } else if (isBlank || code == lcEnd) {
                // By default a blank neither ends the new delimiter nor becomes part of it; a
                // processor decides otherwise through IsBlankEndsDelimeter.
                if (IsBlankEndsDelimeter()) FDelimiterState = dsSet;
            } else {
                newDelimiter += FSt;
            }
        }

        bool ready = FDelimiterState == dsSet || code == lcEnd || GetReady(code);
        // A delimiter of two characters that the lexer read as two lexemes:
        // the first one is in the statement already and is taken off it. A
        // string literal is never part of a delimiter, whatever it ends with.
        bool splitDelimiter = false;
        if (!ready && code != lcString) {
            if (CheckDelimeter(prevSt)) {
                // Inside a specific statement the delimiter belongs to the body and is added to
                // FSQL like other lexemes. Such a statement ends through GetReady, a "/" line or
                // the end of the text.
                ready = !IsSpecificSQL(kind);
                splitDelimiter = ready && FSt != FCurrDelimiter && prevCode != lcString;
            }
            // A "/" alone on its line also ends a statement, but only while the script's own
            // delimiter is in force, not one switched to by the text.
            if (!ready && FCurrDelimiter == s.FDelimiter && FSt == "/") {
                // Unless the processor treats "/" as a delimiter, it has to stand in the first
                // column; otherwise blanks or comments before it on the line are allowed.
                if (!SlashIsDelimiter()) blankLine = FParser->PrevCol() == 0;
                if (blankLine) {
                    std::string next;
                    // One lexeme of look-ahead tells a terminator from a division. In "SELECT 4\n/
                    // 2" the blank after "/" has no line break, so it is put back and "/" joins
                    // the statement; in "SELECT 1\n/\nSELECT 2" the statement ends.
                    const int nextCode = FParser->GetNext(next);
                    if (nextCode == lcEnd || (nextCode == lcBlank && HasLineBreak(next)))
                        ready = true;
                    else
                        FParser->Back();
                }
            }
        }

        if (ready) {
            std::string text = FSQL;
            // With "$$" read as two lexemes, FSQL holds "SELECT 1$": the "$" is cut off and both
            // end positions go back by one.
            if (splitDelimiter && text.size() >= prevSt.size() &&
                text.compare(text.size() - prevSt.size(), prevSt.size(), prevSt) == 0) {
                const size_t cut = prevSt.size();
                text.erase(text.size() - cut);
                s.FEndPos -= static_cast<std::int64_t>(cut);
                s.FEndOffset -= static_cast<std::int64_t>(cut);
            }
            // Blank text, as between the delimiters of ";;", is passed over and the loop goes on.
            // GetReady is asked here a second time for the same lexeme, so an override has to give
            // the same answer twice.
            if (!Trim(text).empty() || GetReady(code)) {
                // A delimiter command is for the processor alone: it is marked omitted, so it is
                // recorded but not executed, and the new delimiter holds from the next statement
                // on.
                omit = omit || FDelimiterState == dsSet;
                if (FDelimiterState == dsSet) FCurrDelimiter = newDelimiter;
                bool brk = false;
                ExecuteStatement(text, kind, omit, brk);
                // An omitted statement counts as a success, so the caller goes on to the next one.
                // Only a break raised by a statement that was not omitted ends the script here.
                if (!(!omit && brk))
                    result = true;
                else {
                    s.FStmtOffset = FParser ? FParser->CurrPos() : 0;
                    break;
                }
            }
            if (!FParser) break; // broken off inside the statement
            // The next statement begins behind the delimiter; InternalExecute reports this offset
            // as ErrorOffset if that statement fails. The start values move on as well, while the
            // end values still describe the statement just handled.
            s.FStmtOffset = FParser->CurrPos();
            markStart();
            if (result || code == lcEnd) break;
            FSQL.clear();
            kind = ST_UNKNOWN;
            omit = false;
            FDelimiterState = dsNone;
            newDelimiter.clear();
            continue;
        }

        CheckLexem(code, kind, omit);
        if (code == lcString || !isBlank || !FSQL.empty()) {
            FSQL += FSt;
            // The end values are inclusive, one less than where the lexer now stands.
            s.FEndPos = FParser->CurrPos() - 1;
            s.FEndLine = FParser->CurrLine();
            s.FEndOffset = FParser->CurrCol() - 1;
        } else {
            // Leading blanks are not part of the statement, so the offset moves past them: two
            // blanks after a delimiter add 2.
            s.FStmtOffset += static_cast<std::int64_t>(FSt.size());
            markStart();
        }
    }
    // Without a statement, at the end of the text or after a break, the lexer goes, and a further
    // call starts over from the beginning.
    if (!result) FParser.reset();
    return result;
}

// SQL is a copy, so macros and handlers change only what is executed. Omit and Break go back to
// ExecuteNext, which decides from them whether to go on.
void TDAScriptProcessor::ExecuteStatement(std::string SQL, int StatementType, bool& Omit, bool& Break,
                                          TDAParams* Params) {
    TDAScript& s = *FOwner;
    Break = false;
    // The text is recorded with its macros unexpanded and no event fired; both happen when
    // TDAStatement::Execute brings the record back through here. The record points to the script,
    // which has to outlive it.
    if (FStatementsPopulating) {
        s.FStatements->push_back(TDAStatement{SQL, StatementType, Omit, s.FStartPos, s.FEndPos, s.FStartLine,
                                              s.FEndLine, s.FStartOffset, s.FEndOffset, &s, nullptr});
        return;
    }
    if (!SQL.empty()) {
        // Macros come first, so the handler sees the final text and may still change it or set
        // Omit.
        s.FMacros->Expand(SQL);
        if (s.BeforeExecute) s.BeforeExecute(&s, SQL, Omit);
        DoBeforeStatementExecute(SQL, StatementType, Omit);
    }
    if (Omit) return;
    // Runs even when the statement raises, unlike AfterExecute, and after AfterExecute when it
    // does not.
    platform::ScopeExit after([this, &SQL, Kind = StatementType] { DoAfterStatementExecute(SQL, Kind); });
    // Batching needs Execute, which alone allows it and flushes the rest at the end. With
    // delimiter ";" the statements A and B wait as "A;\r\nB"; AfterExecute then fires when a
    // statement joins the batch, before it has run.
    if (s.FUseOptimization && s.FAllowOptimization) {
        if (!CanOptimize(SQL, StatementType)) s.Flush(Break);
        if (!s.FBuffer.empty()) s.FBuffer += s.FDelimiter + "\r\n";
        s.FBuffer += SQL;
    } else {
        s.InternalExecute(SQL, Break, Params);
    }
    if (s.AfterExecute) s.AfterExecute(&s, SQL);
}

// ---- TDAScript -------------------------------------------------------------------------------

TDAScript::TDAScript(TComponent* Owner) : TComponent(Owner), FMacros(std::make_unique<TMacros>(this)) {}

TDAScript::~TDAScript() = default;

std::unique_ptr<TDAScriptProcessor> TDAScript::CreateProcessor() {
    return std::make_unique<TDAScriptProcessor>(this);
}

std::unique_ptr<TCustomDASQL> TDAScript::CreateCommand() {
    return std::make_unique<TCustomDASQL>(nullptr);
}

// Created on first use, because CreateCommand is virtual and cannot reach a derived class from the
// constructor. An AutoCommit set earlier is handed over here.
TCustomDASQL& TDAScript::Command() {
    if (!FCommand) {
        FCommand = CreateCommand();
        FCommand->SetAutoCommit(FAutoCommit);
    }
    return *FCommand;
}

// Does not create the command: the result is null until something else has called for it.
TCustomDAConnection* TDAScript::Connection() const {
    return FCommand ? FCommand->Connection() : nullptr;
}

TCustomDAConnection* TDAScript::UsedConnection() const {
    if (FDataSet && FDataSet->UsedConnection()) return FDataSet->UsedConnection();
    return Connection();
}

// The free notification lets Notification clear the pointer if the dataset is destroyed first. The
// processor is dropped because another dataset may bring another connection and with it another
// lexer.
void TDAScript::SetDataSet(TCustomDADataSet* Value) {
    if (Value == FDataSet) return;
    if (FDataSet) FDataSet->RemoveFreeNotification(this);
    FDataSet = Value;
    if (Value) Value->FreeNotification(this);
    if (FProcessor) FProcessor.reset();
}

void TDAScript::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == static_cast<TComponent*>(FDataSet)) FDataSet = nullptr;
}

TDAParams& TDAScript::Params() {
    return FDataSet ? FDataSet->Params() : Command().Params();
}

bool TDAScript::Debug() const {
    return FCommand && FCommand->Debug();
}

void TDAScript::SetDebug(bool Value) {
    Command().SetDebug(Value);
}

// Parses in a throwaway command, so the parameters and text of the script's own command stay as
// they are. The result is a copy because that command ends with this call.
std::unique_ptr<TDAParams> TDAScript::ParseParams(const std::string& SQL) {
    std::unique_ptr<TCustomDASQL> parser = CreateCommand();
    parser->SetConnection(UsedConnection());
    parser->SetParamCheck(true);
    parser->SetSQLText(SQL);
    auto params = std::make_unique<TDAParams>(nullptr);
    params->Assign(&parser->Params());
    return params;
}

// ---- statements and the utilities ---------------------------------------------------------------

TDAParams& TDAStatement::Params() {
    if (!FParams) FParams = std::shared_ptr<TDAParams>(Script->ParseParams(SQL).release());
    return *FParams;
}

void TDAStatement::Execute() {
    Script->CheckProcessor();
    // A copy of the flag, so a handler that changes Omit does not alter the record.
    bool omit = Omit;
    bool brk = false;
    // Drops the values taken for this run, so the next statement run alone picks up the script's
    // parameter values afresh.
    platform::ScopeExit forget([S = Script] { S->FParamValues.reset(); });
    Script->FProcessor->ExecuteStatement(SQL, StatementType, omit, brk, &Params());
}

void TDAScriptUtils::SetCommand(TDAScript& Script, std::unique_ptr<TCustomDASQL> Value) {
    Script.FCommand = std::move(Value);
}

// The stream is not owned and has to live until Close. Its present position is kept because
// CreateParser returns to it whenever it builds a lexer, so the stream has to be seekable.
void TDAScriptUtils::Open(TDAScript& Script, TStream& Stream) {
    if (Script.FStream) ::AccessAssertFailed("A script stream is open already", "DAScript");
    Script.FStream = &Stream;
    Script.FStreamStart = Stream.Position();
}

void TDAScriptUtils::Close(TDAScript& Script) {
    Script.FStream = nullptr;
    Script.FStreamStart = 0;
}

// An attached dataset decides alone here; unlike UsedConnection, there is no falling back to the
// command.
TDATransaction* TDAScriptUtils::UsedTransaction(TDAScript& Script) {
    return Script.FDataSet ? Script.FDataSet->UsedTransaction() : Script.Command().UsedTransaction();
}

TDATransaction* TDAScriptUtils::GetTransaction(TDAScript& Script) {
    return Script.Command().Transaction();
}

void TDAScriptUtils::SetTransaction(TDAScript& Script, TDATransaction* Value) {
    Script.Command().SetTransaction(Value);
}

// Reaches the internal command only, not an attached dataset. The processor is dropped since its
// lexer may depend on the connection.
void TDAScript::SetConnection(TCustomDAConnection* Value) {
    Command().SetConnection(Value);
    if (FProcessor) FProcessor.reset();
}

void TDAScript::SetAutoCommit(bool Value) {
    FAutoCommit = Value;
    Command().SetAutoCommit(Value);
}

// Setting the same text again changes nothing, so a script being stepped through keeps its place.
// A new text gets its macros scanned, loses the lexer and positions, and discards the recorded
// statements, which ends references obtained from Statements.
void TDAScript::SetSQL(const std::string& Value) {
    if (Value == FSQL) return;
    FSQL = Value;
    FMacros->Scan(FSQL);
    BreakExec();
    FStatements.reset();
}

void TDAScript::SetDelimiter(const std::string& Value) {
    FDelimiter = Value;
    if (FProcessor) FProcessor->SetCurrentDelimiter(Value);
}

// The macros get the processor's lexer class, so both read the text by the same dialect.
void TDAScript::CheckProcessor() {
    if (FProcessor) return;
    FProcessor = CreateProcessor();
    FMacros->SetParserClass(FProcessor->GetParserClass());
}

void TDAScript::BreakExec() {
    // Set before waiting for the lock: ExecuteNext holds it while a statement runs, and Execute
    // has to find the flag when that statement returns, or it could begin another one first.
    FBreakExecution = true;
    TCriticalSectionGuard guard(FcsBreakMultiThread);
    if (FProcessor) FProcessor->BreakExec();
    FStmtOffset = FStartPos = FEndPos = FStartLine = FEndLine = FStartOffset = FEndOffset = 0;
}

void TDAScript::InternalExecute(const std::string& SQL, bool& Break, TDAParams* Params) {
    // Values of the script's parameters (or a statement's own) reach the
    // statement's parameters of the same name.
    if (!FParamValues) {
        // Outside Execute no values have been taken yet. They are copied before the new text is
        // set, since Params belongs to the very dataset or command that is about to receive it.
        FParamValues = std::make_unique<TDAParams>(nullptr);
        FParamValues->Assign(&this->Params());
    }
    // The statement's own values are applied last and win: with ID = 1 on the script and ID = 2 on
    // the statement, it runs with 2.
    auto copyValues = [&](TDAParams& target, const TDAParams& saved) {
        for (int i = 0; i < target.Count(); ++i)
            if (TDAParam* p = saved.FindParam(target.Items(i)->Name())) target.Items(i)->Assign(p);
        if (Params)
            for (int i = 0; i < Params->Count(); ++i)
                if (TDAParam* p = target.FindParam(Params->Items(i)->Name())) p->Assign(Params->Items(i));
    };
    try {
        TDAParams& saved = *FParamValues;
        if (FDataSet) {
            FDataSet->Close();
            FDataSet->SetParamCheck(FScanParams);
            FDataSet->SetSQLText(SQL);
            copyValues(FDataSet->Params(), saved);
            FDataSet->Execute();
            // A negative count from the dataset is taken as 0, so it cannot lower the total.
            FRowsAffected += std::max(0, FDataSet->RowsAffected());
        } else {
            TCustomDASQL& command = Command();
            command.SetParamCheck(FScanParams);
            command.SetSQLText(SQL);
            copyValues(command.Params(), saved);
            command.Execute();
            FRowsAffected += command.RowsAffected();
        }
    } catch (const std::exception& e) {
        FErrorOffset = FStmtOffset;
        // Without a handler, or with one that leaves the action alone, the error is raised again;
        // eaFail ends in the same branch.
        TErrorAction action = eaException;
        if (OnError) OnError(this, e, Trim(SQL), action);
        switch (action) {
        case eaAbort:
            // Break ends the current ExecuteNext, while FBreakExecution stops the loop in Execute
            // and its final flush.
            Break = true;
            FBreakExecution = true;
            break;
        case eaContinue:
            break;
        default:
            // No application-wide handler exists here: the error goes to the
            // caller.
            throw;
        }
    }
}

void TDAScript::Flush(bool& Break) {
    if (FBuffer.empty()) return;
    // The buffer is emptied before the batch runs, so a batch that fails is not sent a second
    // time.
    const std::string batch = std::move(FBuffer);
    FBuffer.clear();
    InternalExecute(batch, Break);
}

// Runs the whole text from its start. While statements are being collected it only walks the text:
// no connection is opened and the dataset's controls are left alone.
void TDAScript::Execute() {
    FBreakExecution = false;
    CheckProcessor();
    TCustomDAConnection* connection = nullptr;
    if (!FProcessor->FStatementsPopulating) {
        connection = UsedConnection();
        if (!connection) DatabaseError(damsg::SConnectionNotDefined);
        if (!FNoPreconnect) connection->InternalConnect();
    }
    // An attached dataset's controls wait for the end of the script.
    TCustomDADataSet* const controlled = FProcessor->FStatementsPopulating ? nullptr : FDataSet;
    if (controlled) controlled->DisableControls();
    platform::ScopeExit controls([controlled] {
        if (controlled) controlled->EnableControls();
    });
    // Runs on errors too and before the controls are enabled again, being declared later. It
    // discards a batch that was not sent, takes the lock because BreakExec may touch the lexer
    // from another thread, and undoes the InternalConnect above.
    platform::ScopeExit release([this, C = connection] {
        FAllowOptimization = false;
        FBuffer.clear();
        FParamValues.reset();
        {
            TCriticalSectionGuard guard(FcsBreakMultiThread);
            if (FProcessor) FProcessor->FParser.reset();
        }
        if (C && !FNoPreconnect) C->InternalDisconnect();
    });
    FAllowOptimization = true;
    FRowsAffected = 0;
    // The values set on the script's parameters before it runs reach every
    // statement that names them.
    FParamValues = std::make_unique<TDAParams>(nullptr);
    FParamValues->Assign(&Params());
    // Restores the script's own delimiter and drops a lexer left by single ExecuteNext calls, so
    // the run does not begin in the middle of the text.
    FProcessor->SetCurrentDelimiter(FDelimiter);
    FProcessor->FParser.reset();
    while (!FBreakExecution && FProcessor->ExecuteNext()) {
    }
    bool brk = false;
    // Sends the statements still waiting in the batch; after a break they are dropped.
    if (!FBreakExecution) Flush(brk);
}

// Steps through the script one statement at a time. Called outside Execute, it makes no connection
// beforehand and does not batch.
bool TDAScript::ExecuteNext() {
    CheckProcessor();
    // An attached dataset traces as the script does while it runs here.
    if (!FDataSet) return FProcessor->ExecuteNext();
    const bool saved = FDataSet->Debug();
    FDataSet->SetDebug(Debug());
    platform::ScopeExit restore([D = FDataSet, saved] { D->SetDebug(saved); });
    return FProcessor->ExecuteNext();
}

void TDAScript::ExecuteFile(const std::string& FileName) {
    // Other programs may read the file but not write to it during the run, which matters because
    // the text is read while its statements execute.
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    ExecuteStream(file);
}

void TDAScript::ExecuteStream(TStream& Stream) {
    TDAScriptUtils::Open(*this, Stream);
    // Closes on errors as well. Execute has released its lexer by then, so none is left reading
    // from the stream.
    platform::ScopeExit close([this] { TDAScriptUtils::Close(*this); });
    Execute();
}

std::vector<TDAStatement>& TDAScript::Statements() {
    if (!FStatements) {
        CheckProcessor();
        FStatements = std::make_unique<std::vector<TDAStatement>>();
        // With this flag ExecuteStatement records instead of running, so Execute fills the list.
        // The list is then kept, and later calls return it until SetSQL sets another text.
        FProcessor->FStatementsPopulating = true;
        platform::ScopeExit done([&P = *FProcessor] { P.FStatementsPopulating = false; });
        Execute();
    }
    return *FStatements;
}

// ---- TUniScript ------------------------------------------------------------------------------

namespace {

// Cuts with the lexer of the provider of the script's connection.
class TUniScriptProcessor : public TDAScriptProcessor {
public:
    using TDAScriptProcessor::TDAScriptProcessor;

protected:
    // Asked again for each new lexer. A connection that is not a TUniConnection counts as none and
    // raises the same error.
    TSQLParserClass GetParserClass() override {
        // The connection used: an attached dataset's, else the command's.
        auto* connection = dynamic_cast<TUniConnection*>(FOwner->UsedConnection());
        if (!connection) DatabaseError(damsg::SConnectionNotDefined);
        return connection->GetProvider()->GetParserClass();
    }
};

} // namespace

std::unique_ptr<TDAScriptProcessor> TUniScript::CreateProcessor() {
    return std::make_unique<TUniScriptProcessor>(this);
}

// ParseParams creates its throwaway command here too, so a statement's parameters are found by the
// same class that runs it.
std::unique_ptr<TCustomDASQL> TUniScript::CreateCommand() {
    return std::make_unique<TUniSQL>(nullptr);
}
