// Batch execution of a command: which statements may be batched, how many
// rows one statement carries, the multi-row INSERT or the joined statements
// that carry them, and the batch command that runs them.
#include "data/postgresql/PgClassesUni.h"

#include "data/postgresql/detail/PgProviderTexts.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>

// The record store's divisor search (CRFunctions); declared here because that
// header and the platform's date header both define MinDateTime.
int GetMaxDevider(int value, int maxDevider);

bool TPgSQLCommand::IsValidBatchSQL() {
    if (FParsedSQLType == qtUnparsed) ParseSQLType(FSQL);
    const TParsedSQLType t = FParsedSQLType;
    const bool valid = TCRCommand::IsValidBatchSQL() || t == qtCallProc || t == qtSelectProc ||
                       t == qtDeleteReturning || t == qtInsertOnConflict || t == qtInsertOnConflictReturning;
    if (!valid) return false;
    // ON CONFLICT is known to servers from 9.5 on, so an older server or a missing connection
    // rules the batch out.
    if (UpperCase(FSQL).find("ON CONFLICT") != std::string::npos)
        return FConnectionPg && FConnectionPg->VersionIsEqualOrHigher(9, 5);
    return true;
}

// Returns the rows one statement carries, so that rows times occurrences stays within
// MaxBatchParams. A divisor of Iters is preferred because equal statements let a prepared one be
// reused: with a limit of 1000 and 2500 rows, a divisor of 625 gives four equal statements instead
// of 1000, 1000 and 500. Divisors below a fifth of the limit would cost too many round trips and
// are refused.
int TPgSQLCommand::GetBatchIters(int Iters) {
    const int occurrences = FParamsInfo.Count();
    const int limit = occurrences > 0 ? MaxBatchParams / occurrences : MaxBatchParams;
    if (Iters < limit) return Iters;
    if (limit > 1 && limit < Iters) {
        const int d = GetMaxDevider(Iters, limit);
        if (d > 1 && d >= limit / 5) return d;
    }
    return limit;
}

// With two rows "INSERT INTO t (a) VALUES ($1)" becomes "INSERT INTO t (a) VALUES ($1),($2)" on
// servers from 8.2 on; counter runs on across rows, so no number repeats. Kinds outside the first
// cases are repeated whole, joined by semicolons. Offset is the first row's index in the parameter
// arrays and matters only for inlined values.
std::string TPgSQLCommand::GetBatchSQL(bool InlineValues, int Iters, int Offset) {
    const std::string text = Trim(FSQL);
    const bool endsWithSemicolon = !text.empty() && text.back() == ';';
    int counter = 1;
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(std::max(Iters, 1)));

    // Copies text[From, To) (0-based) with every occurrence inside replaced
    // by the value of row Row or by the next "$n".
    auto appendParams = [&](size_t From, size_t To, int Row) {
        size_t copied = From;
        for (int i = 0; i < FParamsInfo.Count(); ++i) {
            const TDAParamInfo* info = FParamsInfo[i];
            const size_t start = static_cast<size_t>(info->StartPosition - 1);
            const size_t end = static_cast<size_t>(info->EndPosition - 1);
            // Takes only occurrences wholly inside the range, so the same positions serve both a
            // row's bracket group and the whole text.
            if (start < From || end > To) continue;
            out.append(text, copied, start - copied);
            if (InlineValues)
                out += ParamValueText(info->ParamRef, Row + Offset);
            else
                out += "$" + std::to_string(counter++);
            copied = end;
        }
        out.append(text, copied, To - copied);
    };
    const bool hasOccurrences = FParamsInfo.Count() > 0;

    switch (FParsedSQLType) {
    case qtInsert:
    case qtInsertReturning:
    case qtInsertOnConflictReturning:
        if (!hasOccurrences) {
            for (int r = 0; r < Iters; ++r) {
                out += text;
                if (!endsWithSemicolon) out += ";";
            }
        } else {
            // ParseSQL's 1-based bracket positions become offsets: in "INSERT INTO t (a) VALUES
            // ($1)" the brackets at 26 and 29 give 25 and 28, and each row repeats the text from
            // 25 up to 29.
            const size_t left = static_cast<size_t>(FLeftmostBracket - 1);
            const size_t right = static_cast<size_t>(FRightmostBracket - 1);
            const bool multiRow = FConnectionPg && FConnectionPg->VersionIsEqualOrHigher(8, 2);
            out.append(text, 0, left);
            for (int r = 0; r < Iters; ++r) {
                if (r > 0) {
                    if (multiRow) {
                        out += ",";
                    } else {
                        out += ";";
                        out.append(text, 0, left);
                    }
                }
                appendParams(left, right + 1, r);
            }
            if (right + 1 < text.size()) out.append(text, right + 1, std::string::npos);
        }
        break;
    default:
        for (int r = 0; r < Iters; ++r) {
            if (hasOccurrences)
                appendParams(0, text.size(), r);
            else
                out += text;
            if (!endsWithSemicolon) out += ";";
        }
        break;
    }
    return out;
}

void TPgSQLCommand::ExecuteBatch(int Iters, int Offset) {
    // A command past the prepared state is still executing or has an open cursor, so the call does
    // nothing.
    if (GetCursorState() > csPrepared) return;
    FParamsToRead = true;
    TCRCommand::ExecuteBatch(Iters, Offset);
}

void TPgSQLCommand::InternalExecuteBatch(int Iters, int Offset) {
    TPgSQLCommand* batch = BatchCommand();
    batch->FParsedSQLType = FParsedSQLType;
    const bool multiRowInsert = (FParsedSQLType == qtInsert || FParsedSQLType == qtInsertReturning ||
                                 FParsedSQLType == qtInsertOnConflictReturning) &&
                                FConnectionPg->VersionIsEqualOrHigher(8, 2);
    // The extended protocol takes one statement per message, which only the multi-row INSERT is.
    // Joined statements need the simple protocol, with their values written into the text.
    batch->FForcedProtocol = multiRowInsert ? pv30 : pv20;
    FRowsAffected = 0;
    FParamsProcessed = 0;
    const int perStatement = GetBatchIters(Iters);
    const bool extended = !batch->UseSimpleProtocol();
    const bool wasPrepared = GetPrepared();
    const TCursorState state = GetCursorState();
    const bool returning = FParsedSQLType == qtInsertReturning || FParsedSQLType == qtUpdateReturning ||
                           FParsedSQLType == qtDeleteReturning ||
                           FParsedSQLType == qtInsertOnConflictReturning;
    {
        // If a statement fails, a batch command prepared here is unprepared again; one that
        // belongs to a prepared command stays for the next batch.
        platform::ScopeFail undo([&] {
            if (extended && !wasPrepared && batch->GetPrepared()) batch->Unprepare();
        });
        int done = 0;
        while (done < Iters) {
            const int rows = std::min(perStatement, Iters - done);
            // Extended text depends only on the row count, so a prepared statement is kept while
            // that stays the same and just FBatchOffset moves on. Simple text holds the values and
            // is built anew each time. With 1000 rows per statement and 2003 rows, the last 3
            // force a new prepare.
            if (!extended || !batch->GetPrepared() || batch->FUserSQL != FUserSQL ||
                rows != FLastBatchIters) {
                if (batch->GetPrepared()) batch->Unprepare();
                batch->FSQL = GetBatchSQL(!extended, rows, done + Offset);
                batch->FUserSQL = FUserSQL;
                FLastBatchIters = rows;
            }
            batch->FParsedSQLType = FParsedSQLType;
            batch->FBatchIters = 1;
            batch->FBatchOffset = done + Offset;
            batch->FCommandType = FCommandType;
            if (returning) batch->FRecordSet = FRecordSet;
            if (extended && !batch->GetPrepared()) batch->Prepare();
            if (FCommandType == ctCursor && batch->GetPrepared() && batch->Stmt() && Stmt()) {
                TPgSQLStatement* own = Stmt();
                // The rows are fetched through the batch command's statement, so it must take over
                // this command's fetch mode and hold setting; its own prefetch size stays.
                batch->Stmt()->SetFetchMode(own->FetchAll(), own->FetchSize(), batch->Stmt()->PrefetchSize());
                batch->Stmt()->SetWithHold(own->WithHold());
            }
            batch->Execute();
            FRowsAffected += batch->FRowsAffected;
            FParamsProcessed += rows;
            FLastInsertOID = batch->FLastInsertOID;
            done += rows;
        }
        // A record set reads the rows of the last statement; a plain command
        // stays ready for its next batch.
        SetCursorState(FRecordSet ? csExecuted : state);
    }
    // Had this command been prepared before, the batch command would stay prepared for reuse;
    // otherwise its statement must not outlive the call.
    if (extended && !wasPrepared && batch->GetPrepared()) batch->Unprepare();
}
