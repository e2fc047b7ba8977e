// The command's text side: named parameters rewritten to "$n" with their
// positions, the statement kind, routine calls built from the catalogue, and
// statements with their parameter values written in for the simple protocol.
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgLargeObject.h"

#include "data/access/AccessAssert.h"
#include "data/postgresql/PgDataTypeMapUni.h"
#include "data/postgresql/PgParser.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <cstdio>

namespace txt = postgresql_detail::pgprov;

namespace {
// Keyword codes start at lxSQLFirst, so one comparison covers them. ParseSQL needs it because a
// parameter may carry a keyword's name: the lexeme after the colon then comes back with a keyword
// code instead of lcIdent and must still count as a parameter.
bool IsKeyword(int Code) {
    return Code >= lxSQLFirst;
}
} // namespace

// Empty pieces are kept, since callers match pieces by index: "a,,b" gives "a", "" and "b", and
// "a," gives "a" and "". Only an empty text gives no piece at all, so a routine without arguments
// ends up with no types.
std::vector<std::string> Split(const std::string& Text, char Separator) {
    std::vector<std::string> pieces;
    if (Text.empty()) return pieces;
    size_t start = 0;
    for (;;) {
        const size_t p = Text.find(Separator, start);
        if (p == std::string::npos) {
            pieces.push_back(Text.substr(start));
            return pieces;
        }
        pieces.push_back(Text.substr(start, p - start));
        start = p + 1;
    }
}

// ---- classes ----------------------------------------------------------------------------

TSQLInfoClass TPgSQLCommand::GetSQLInfoClass() {
    return ClassRefOf<TPgSQLInfo, TSQLInfo, TSQLParserClass>();
}

TSQLParserClass TPgSQLCommand::GetParserClass() {
    return NewSQLParser<TPgParser>;
}

TParamDescClass TPgSQLCommand::GetParamDescClass() {
    return ClassRefOf<TPgSQLParamDesc, TParamDesc>();
}

TCRMapRulesClass TPgSQLCommand::GetMapRulesClass() {
    return ClassRefOf<TPgMapRules, TCRMapRules>();
}

// ---- parameter scan -------------------------------------------------------------------------

std::string TPgSQLCommand::ParseSQL(const std::string& SQL, TParamDescs* Params, const std::string&) {
    // Text between parameters is copied from SQL by offset and not rebuilt from lexemes, so
    // blanks, comments and literals stay as written. The same scan refines the statement kind and
    // notes the brackets that GetBatchSQL repeats for each row.
    ACCESS_ASSERT(Params != nullptr, txt::AssertionFailure, txt::UnitPgClasses);
    FParamsInfo.Clear();
    if (FScanParams) Params->Clear();
    // Must come before the scan: it sets FParsedSQLType back to the basic kind, which RETURNING
    // and CONFLICT refine below.
    ParseSQLType(SQL);

    TPgParser parser(SQL);
    // Blanks and comments have to arrive as lexemes, so that a colon followed by a blank is seen
    // as such and not as the start of a parameter.
    parser.SetOmitBlank(false);
    parser.SetOmitComment(false);
    parser.SetQuotedString(true);
    parser.SetUppered(false);
    parser.SetDecSeparator('.');

    std::string out;
    out.reserve(SQL.size() * 3 / 2);
    // Offset in SQL up to which the text is already in out; what lies between it and the current
    // lexeme is still pending.
    size_t copied = 0;
    int depth = 0;
    bool afterConflict = false;
    FLeftmostBracket = FRightmostBracket = 0;

    auto indexOfParam = [&](const std::string& Name) {
        for (int i = 0; i < Params->Count(); ++i) {
            const std::string& n = Params->GetItems(i)->GetName();
            if (!n.empty() && SameText(n, Name)) return i;
        }
        return -1;
    };
    // The 1-based position in the output of the lexeme that starts at Start.
    auto outPos = [&](size_t Start) { return static_cast<int>(out.size() + (Start - copied)) + 1; };

    std::string lexem;
    for (;;) {
        int code = parser.GetNext(lexem);
        if (code == lcEnd) break;
        size_t start = static_cast<size_t>(parser.PrevPos());
        if (code == lxColon) {
            const size_t colonStart = start;
            code = parser.GetNext(lexem);
            if (code == lcEnd) break;
            // Any other lexeme after the colon leaves both in the text. Should a cast such as
            // x::int arrive as two colon lexemes, the second is used up here, so int is not taken
            // for a parameter name.
            if (code == lcIdent || code == lcNumber || IsKeyword(code)) {
                std::string name = lexem;
                // A name written in double quotes is stored without them, so that it compares
                // equal to the parameter's own name.
                if (name.size() > 1 && name.front() == '"' && name.back() == '"')
                    name = name.substr(1, name.size() - 2);
                int number;
                TParamDesc* ref = nullptr;
                // With distinct parameters a repeated name shares one number: "a = :x or b = :x"
                // becomes "a = $1 or b = $1". Otherwise each occurrence gets a number of its own.
                const int found = FDistinctParams ? indexOfParam(name) : -1;
                if (found >= 0) {
                    number = found + 1;
                    ref = Params->GetItems(found);
                } else if (FScanParams) {
                    ref = AddParam();
                    ref->SetName(name);
                    number = Params->Count();
                } else {
                    // The parameter list is not being rebuilt here, so occurrences are numbered in
                    // text order and ref stays null; GetFinalSQLWithParamValues then finds the
                    // parameter by the index of the occurrence.
                    number = FParamsInfo.Count() + 1;
                }
                // For "id = :a" this copies the five characters before the colon, so startPos is 6
                // and, after "$1", the end position is 8: positions are 1-based and the end is
                // exclusive. Setting copied to the parser's position then skips the name.
                out.append(SQL, copied, colonStart - copied);
                const int startPos = static_cast<int>(out.size()) + 1;
                out += '$';
                out += std::to_string(number);
                AddParamPosition(name, startPos, static_cast<int>(out.size()) + 1, ref);
                copied = static_cast<size_t>(parser.CurrPos());
                continue;
            }
            // Not a parameter: both lexemes stay; the second is looked at below.
            start = static_cast<size_t>(parser.PrevPos());
        }
        // Brackets after CONFLICT are left out, or the conflict target in "VALUES (:id, :v) ON
        // CONFLICT (id)" would replace the value list as the group to repeat.
        if (code == lxCONFLICT) afterConflict = true;
        if (!afterConflict) {
            if (code == lxLeftBracket) {
                // Each new top-level group overwrites the last, so "INSERT INTO t (a) VALUES (:a)"
                // ends with the value list. Pending text counts too: in "x=:ab + (1)" out holds 4
                // characters, 5 of SQL are used and the bracket is at offset 8, which gives 4 + (8
                // - 5) + 1 = 8.
                if (depth == 0) FLeftmostBracket = outPos(start);
                ++depth;
            } else if (code == lxRightBracket) {
                --depth;
                if (depth == 0) FRightmostBracket = outPos(start);
            }
        }
        // ON CONFLICT stands before RETURNING in a statement, so the check at the end of the loop
        // has by then turned qtInsert into qtInsertOnConflict and the matching case applies.
        if (code == lxRETURNING) {
            switch (FParsedSQLType) {
            case qtInsert:
                FParsedSQLType = qtInsertReturning;
                break;
            case qtUpdate:
                FParsedSQLType = qtUpdateReturning;
                break;
            case qtDelete:
                FParsedSQLType = qtDeleteReturning;
                break;
            case qtInsertOnConflict:
                FParsedSQLType = qtInsertOnConflictReturning;
                break;
            default:
                break;
            }
        }
        if (code == lxCONFLICT && FParsedSQLType == qtInsert) FParsedSQLType = qtInsertOnConflict;
    }
    // Copies the tail after the last parameter, including a lone colon that ended the loop early.
    if (copied < SQL.size()) out.append(SQL, copied, std::string::npos);
    return out;
}

// ---- statement kind ----------------------------------------------------------------------------

TParsedSQLType TPgSQLCommand::ParseSQLType(const std::string& SQL) {
    const TSQLInfo* info = GetSQLInfo();
    // The key is the text together with the SQL info object, and qtUnparsed means nothing is
    // stored yet. A hit must still write FParsedSQLType, because an earlier ParseSQL may have
    // refined it; the stored kind is the one before that refinement.
    if (FSQLTypeKnown != qtUnparsed && info == FSQLTypeInfo && SQL == FSQLTypeText) {
        FParsedSQLType = FSQLTypeKnown;
        return FParsedSQLType;
    }
    const TParsedSQLType type = ParseSQLTypeOf(SQL);
    FSQLTypeText = SQL;
    FSQLTypeInfo = info;
    FSQLTypeKnown = type;
    return type;
}

// Looks past a WITH list to the statement it serves: in "WITH a AS (SELECT 1), b AS (SELECT 2)
// DELETE FROM t" the loop stops at DELETE and the base class classifies only the text from there.
// Statements that do not start with WITH or EXECUTE go to the base class whole.
TParsedSQLType TPgSQLCommand::ParseSQLTypeOf(const std::string& SQL) {
    FParsedSQLType = qtUnknown;
    TPgParser parser(SQL);
    parser.SetOmitBlank(true);
    parser.SetOmitComment(true);
    std::string lexem;
    int code = parser.GetNext(lexem);
    if (code == lxEXECUTE) {
        FParsedSQLType = qtExecuteBlock;
        return FParsedSQLType;
    }
    if (code != lxWITH) return TCRCommand::ParseSQLType(SQL);

    // Stands as the answer when the text ends before a main statement is reached, or when no AS
    // follows.
    FParsedSQLType = qtSelect;
    // Called with the opening bracket already read, hence depth 1. Nested brackets are counted,
    // and the end of the text also ends the loop, so unbalanced brackets cannot keep it running.
    auto toEndBracket = [&] {
        int depth = 1;
        while (depth > 0) {
            const int c = parser.GetNext(lexem);
            if (c == lcEnd) return;
            if (c == lxLeftBracket)
                ++depth;
            else if (c == lxRightBracket)
                --depth;
        }
    };
    do {
        if (parser.ToLexem(lxAS) != lxAS) {
            code = lcEnd;
            break;
        }
        code = parser.GetNext(lexem);
        if (code != lxLeftBracket) break;
        toEndBracket();
        code = parser.GetNext(lexem);
    } while (code == lxComma);
    if (code != lcEnd) {
        // PrevPos is the start of the lexeme just read, the first one of the main statement.
        const size_t start = static_cast<size_t>(parser.PrevPos());
        TCRCommand::ParseSQLType(SQL.substr(start));
    }
    return FParsedSQLType;
}

// ---- routines -----------------------------------------------------------------------------------

namespace {

// Drops the first and last character of an array's text without looking at them: "{23,25}" becomes
// "23,25". Texts shorter than two characters give an empty string.
std::string Unbrace(const std::string& Text) {
    return Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : std::string();
}

// IsNull separates a null field from an empty text, which both come back as "". Callers reuse one
// flag, so it has to be tested before the next call.
std::string ValueText(TCRRecordSet& rs, void* buf, int Field, bool& IsNull) {
    Variant v;
    rs.GetFieldAsVariant(*rs.Fields()[Field], buf, v);
    IsNull = VarIsNull(v) || VarIsEmpty(v);
    return IsNull ? std::string() : VarToStr(v);
}

} // namespace

// Fields are read by index, so both select texts must keep one column order: 0 return type, 1 set
// flag, 2 and 3 argument types, 4 modes, 5 names, 6 schema. Overload counts from 1 and becomes a
// row offset, so overload 2 skips one match.
void TPgSQLCommand::GetProcParamsInfo(const std::string& Schema, const std::string& Name, int Overload,
                                      TProcParamsInfo& ParamsInfo) {
    CheckConnection();
    std::unique_ptr<TCRRecordSet> rs = FConnectionPg->GetRecordSet();
    // Declared before the row buffer's guard, so on leaving, by an exception too, the buffer is
    // freed first and the record set released after it.
    platform::ScopeExit release([&] { FConnectionPg->ReleaseRecordSet(rs); });
    rs->SetConnection(FConnectionPg);
    // Makes OID columns come as numbers, which the conversion of the return type below relies on.
    rs->SetProp(prOIDAsInt, true);
    auto* pgConnection = static_cast<TPgSQLConnection*>(rs->GetConnection());
    std::string sql = pgConnection->VersionIsEqualOrHigher(8, 1) ? txt::ProcSelect81 : txt::ProcSelectOld;
    char offset[64];
    std::snprintf(offset, sizeof offset, txt::ProcOffset, Overload - 1);
    // The names stand inside string literals: a quote in a name is
    // doubled, so that it cannot end the literal.
    auto literalBody = [](const std::string& Text) {
        const std::string quoted = PgSQLInfo().ToStringConst(Text);
        return quoted.substr(1, quoted.size() - 2);
    };
    // With several schemas the match is searched in the whole list and ordered by it, so the
    // offset counts overloads in that order. Each replace fills the first "%s" still left, so the
    // calls must follow the order of the placeholders.
    if (FUsedConnection->MultipleSchema()) {
        const std::string list = FUsedConnection->GetSchemaNamesForSQL(0);
        const std::string order = FUsedConnection->GetSchemaNamesForSQL(1);
        std::string from = txt::ProcFromMulti;
        from.replace(from.find("%s"), 2, list);
        from.replace(from.find("%s"), 2, literalBody(Name));
        from.replace(from.find("%s"), 2, order);
        sql += from;
    } else {
        std::string from = txt::ProcFromSingle;
        from.replace(from.find("%s"), 2, literalBody(Schema));
        from.replace(from.find("%s"), 2, literalBody(Name));
        sql += from;
    }
    sql += offset;
    rs->SetSQL(sql);
    rs->Open();
    if (rs->GetRecordCount() == 0) {
        std::string msg = txt::StoredProcNotFound;
        msg.replace(msg.find("%s"), 2, Schema);
        msg.replace(msg.find("%s"), 2, Name);
        throw Exception(msg);
    }
    void* buf = rs->AllocRecBuf();
    platform::ScopeExit cleanup([&] { TData::FreeRecBuf(buf); });
    rs->SetToBegin();
    rs->GetNextRecord(buf);
    bool isNull = false;
    ParamsInfo = TProcParamsInfo();
    // Converted through 64 bits because an OID is unsigned: values above 2147483647 do not fit a
    // signed 32-bit integer.
    ParamsInfo.RetTypeOID = static_cast<std::uint32_t>(StrToInt64(ValueText(*rs, buf, 0, isNull)));
    const std::string retSet = LowerCase(ValueText(*rs, buf, 1, isNull));
    ParamsInfo.IsReturnSet = retSet == "true" || retSet == "t" || retSet == "-1" || retSet == "1";
    // Field 3 is an array such as "{23,25}". When it is null, field 2 is used instead, whose types
    // are separated by blanks, as in "23 25".
    const std::string all = ValueText(*rs, buf, 3, isNull);
    std::vector<std::string> types;
    if (isNull)
        types = Split(Trim(ValueText(*rs, buf, 2, isNull)), ' ');
    else
        types = Split(Unbrace(all), ',');
    for (const auto& t : types)
        if (!t.empty()) ParamsInfo.TypeOIDs.push_back(static_cast<std::uint32_t>(StrToInt64(t)));
    const std::string modes = ValueText(*rs, buf, 4, isNull);
    if (!isNull) ParamsInfo.Modes = Split(Unbrace(modes), ',');
    const std::string names = ValueText(*rs, buf, 5, isNull);
    // Without stored names the arguments become p1, p2 and so on, one for each type.
    if (isNull) {
        for (size_t i = 0; i < ParamsInfo.TypeOIDs.size(); ++i)
            ParamsInfo.Names.push_back("p" + std::to_string(i + 1));
    } else {
        ParamsInfo.Names = Split(Unbrace(names), ',');
    }
    const std::string schema = ValueText(*rs, buf, 6, isNull);
    ParamsInfo.Schema = isNull ? Schema : schema;
}

// Tells a procedure from a function by the kind "p" of the matching row; with no match the answer
// is false, and CreateProcCall then builds a SELECT. A schema in the name wins over the schema
// list, and without either the current schema is searched.
bool TPgSQLCommand::IsProcedure(const std::string& Name, int Overload) {
    CheckConnection();
    TSQLObjectInfo info;
    PgSQLInfo().SplitObjectName(Name, info);
    const std::string schema = PgSQLInfo().NormalizeName(info.Schema, false, false);
    const std::string name = PgSQLInfo().NormalizeName(info.Name, false, false);
    // The routine's kind, in the order the search path finds it.
    std::string where, order;
    if (!schema.empty()) {
        where = "= " + PgSQLInfo().ToStringConst(PgSQLInfo().UnQuote(schema));
        order = "1";
    } else if (FUsedConnection->MultipleSchema()) {
        where = "in (" + FUsedConnection->GetSchemaNamesForSQL(0) + ")";
        order = "CASE n.nspname " + FUsedConnection->GetSchemaNamesForSQL(1) + " END";
    } else {
        where = "= current_schema()";
        order = "1";
    }
    // Placeholders are filled from left to right: schema condition, name, order. The offset has
    // its own "%d" and is again Overload - 1.
    std::string sql = txt::ProcKindQuery;
    sql.replace(sql.find("%s"), 2, where);
    sql.replace(sql.find("%s"), 2, PgSQLInfo().ToStringConst(PgSQLInfo().UnQuote(name)));
    sql.replace(sql.find("%s"), 2, order);
    sql.replace(sql.find("%d"), 2, std::to_string(Overload - 1));
    std::unique_ptr<TCRRecordSet> rs = FUsedConnection->GetRecordSet();
    bool result = false;
    {
        platform::ScopeExit cleanup([&] { FUsedConnection->ReleaseRecordSet(rs); });
        rs->SetSQL(sql);
        rs->Open();
        if (rs->GetRecordCount() > 0) {
            void* buf = rs->AllocRecBuf();
            rs->SetToBegin();
            rs->GetNextRecord(buf);
            bool isNull = false;
            result = ValueText(*rs, buf, 0, isNull) == "p";
            TData::FreeRecBuf(buf);
        }
    }
    return result;
}

// Modes are the catalogue's letters, except 'r', which InitProcParams passes for the function's
// return value. A letter outside these four fails the assertion.
void TPgSQLCommand::MakeSPParam(const std::string& Name, std::uint32_t TypeOID, char Mode) {
    TParamDesc* param = AddParam();
    param->SetName(Name);
    switch (Mode) {
    case 'i':
        param->SetParamType(pdInput);
        break;
    case 'o':
        param->SetParamType(pdOutput);
        break;
    case 'b':
        param->SetParamType(pdInputOutput);
        break;
    case 'r':
        param->SetParamType(pdResult);
        break;
    default:
        ::AccessAssertFailed(txt::AssertionFailure, txt::UnitPgClasses);
    }
    int length = 0, scale = 0, size = 0;
    // The -1 stands for no type modifier: a routine's signature keeps the argument's type but no
    // length or precision.
    TPgSQLTypes::DecodeTypeLength(TypeOID, -1, length, scale);
    TDataType dataType = dtUnknown, subDataType = dtUnknown;
    bool fixed = false;
    TObjectType* objectType = nullptr;
    FConnectionPg->GetTypes()->DetectDataType(TypeOID, nullptr, dataType, subDataType, length, length, scale,
                                              size, fixed, objectType,
                                              {.LongStrings = true,
                                               .FlatBuffers = true,
                                               .OIDAsInt = FOIDAsInt,
                                               .EnableBCD = FEnableBCD,
                                               .EnableFMTBCD = FEnableFMTBCD,
                                               .UnknownAsString = true});
    param->SetDataType(dataType);
    param->SetSubDataType(subDataType);
}

void TPgSQLCommand::InitProcParams(const std::string& Name, int Overload) {
    TSQLObjectInfo info;
    PgSQLInfo().SplitObjectName(Name, info);
    const std::string schema = info.Schema.empty() ? FUsedConnection->GetCachedSchema()
                                                   : PgSQLInfo().NormalizeName(info.Schema, false, true);
    const std::string name = PgSQLInfo().NormalizeName(info.Name, false, true);
    TProcParamsInfo p;
    GetProcParamsInfo(schema, name, Overload, p);
    // Cleared only after the catalogue was read: a routine that is not found throws above and
    // leaves the parameters as they were.
    FParams.Clear();
    bool allInput = true;
    for (const auto& m : p.Modes)
        if (m.empty() || m[0] != 'i') allInput = false;
    // A return value becomes a parameter only for a plain function with inputs alone. With output
    // arguments the result is made of those arguments, so "result" would repeat them; rows of a
    // set are read from the record set.
    if (!p.IsReturnSet && p.RetTypeOID != SQL_PG_VOID && allInput) MakeSPParam("result", p.RetTypeOID, 'r');
    for (size_t i = 0; i < p.TypeOIDs.size(); ++i) {
        std::string paramName;
        if (i < p.Names.size()) {
            // Names are later written as ":name", where a blank would end the name, so "my arg"
            // becomes "my_arg". An argument without a name gets its position, "1" for the first.
            paramName = PgSQLInfo().UnQuote(p.Names[i]);
            for (char& ch : paramName)
                if (ch == ' ') ch = '_';
        }
        if (paramName.empty()) paramName = std::to_string(i + 1);
        // Keeps names unique, since parameters are looked up by name: an argument called "result"
        // of a function that already has the "result" parameter becomes "result_1", or "result_2"
        // if that is taken too.
        if (FParams.FindParam(paramName)) {
            for (int k = 1;; ++k) {
                const std::string candidate = paramName + "_" + std::to_string(k);
                if (!FParams.FindParam(candidate)) {
                    paramName = candidate;
                    break;
                }
            }
        }
        char mode = i < p.Modes.size() && !p.Modes[i].empty() ? p.Modes[i][0] : 'i';
        // The outputs of a set-returning function are columns of its rows, so only inputs become
        // parameters, and an in-out argument keeps just its input half.
        if (p.IsReturnSet) {
            if (mode == 'b') mode = 'i';
            if (mode != 'i') continue;
        }
        MakeSPParam(paramName, p.TypeOIDs[i], mode);
    }
}

std::string TPgSQLCommand::CreateProcCall(const std::string& Name, bool NeedDescribe, bool) {
    std::string name = Name;
    int overload = 1;
    const size_t colon = Name.find(':');
    // A number after the colon chooses the overload: "calc:2" calls the second calc, and 0 counts
    // as 1. If no number follows, the colon stays part of the name.
    if (colon != std::string::npos) {
        int value = 0;
        if (TryStrToInt(Trim(Name.substr(colon + 1)), value)) {
            overload = value == 0 ? 1 : value;
            name = Name.substr(0, colon);
        }
    }
    if (NeedDescribe) InitProcParams(name, overload);

    std::string prefix;
    // Procedures and CALL exist from PostgreSQL 11; on older servers the catalogue is not asked
    // and the call is a SELECT.
    if (FConnectionPg && FConnectionPg->VersionIsEqualOrHigher(11, 0) && IsProcedure(name, overload)) {
        prefix = "CALL ";
        FParsedSQLType = qtCallProc;
    } else {
        FParsedSQLType = qtSelectProc;
        // One returned value fits "SELECT f(...)". With several, that form would give a single
        // composite column, while "SELECT * FROM f(...)" gives a column for each; it also serves
        // sets and functions that return nothing.
        int returned = 0;
        for (int i = 0; i < FParams.Count(); ++i)
            if (FParams[i]->GetParamType() > pdInput) ++returned;
        prefix = returned == 1 ? "SELECT " : "SELECT * FROM ";
    }
    std::string user = prefix + name + "(";
    std::string server = user;
    FParamsInfo.Clear();
    int k = 0;
    for (int i = 0; i < FParams.Count(); ++i) {
        TParamDesc* param = FParams[i];
        const TParamDirection dir = param->GetParamType();
        // Pure outputs have no place in a function call, but CALL lists them as arguments.
        // SplitParams must choose the same parameters in the same order, or "$n" would meet the
        // wrong value.
        if (FParsedSQLType != qtCallProc && dir != pdUnknown && dir != pdInput && dir != pdInputOutput)
            continue;
        if (k > 0) {
            user += ", ";
            server += ", ";
        }
        ++k;
        user += ":" + param->GetName();
        // Positions refer to the server text: after "SELECT f(" with its 9 characters "$1" starts
        // at 10 and ends before 12.
        const int start = static_cast<int>(server.size()) + 1;
        server += "$" + std::to_string(k);
        AddParamPosition(param->GetName(), start, static_cast<int>(server.size()) + 1, param);
    }
    user += ")";
    server += ")";
    FSQL = server;
    FUserSQL = user;
    return user;
}

// ---- texts sent ------------------------------------------------------------------------------------

TParsedSQLType TPgSQLCommand::GetParsedSQLType() {
    if (NativeCursor() || !FCursorRef) return FParsedSQLType;
    return qtCursor;
}

std::string TPgSQLCommand::GetFinalSQL() {
    // On a returned cursor the text is the cursor's quoted name.
    if (!NativeCursor())
        if (auto* ref = dynamic_cast<TPgRefCursor*>(FCursorRef)) {
            // A double quote inside the name is doubled, so the cursor a"b is written as "a""b".
            std::string quoted = "\"";
            for (char c : ref->CursorName())
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            return quoted + "\"";
        }
    return FSQL;
}

// Row picks the element of an array parameter. A missing parameter, a null value and a cursor
// parameter all become the word null.
std::string TPgSQLCommand::ParamValueText(TParamDesc* Param, int Row) {
    if (!Param || Param->GetItemNull(Row) || Param->GetDataType() == dtCursor) return "null";
    TPgSQLConnection* c = FUsedConnection;
    return TPgTextConverter::ValueToText(Param->GetItemValue(Row), Param->GetDataType(),
                                         Param->GetSubDataType(), c->UseUnicode(), c->UnicodeServer(), true,
                                         false, c->VersionIsEqualOrHigher(8, 2), true, c->GetEncoding());
}

std::string TPgSQLCommand::GetFinalSQLWithParamValues() {
    std::string sql = GetFinalSQL();
    // The positions belong to FSQL. On a returned cursor the text is only the cursor's name, so
    // nothing may be replaced in it.
    if (!NativeCursor() || FParamsInfo.Count() == 0) return sql;
    std::string out;
    out.reserve(sql.size() + 16 * static_cast<size_t>(FParamsInfo.Count()));
    size_t copied = 0;
    for (int i = 0; i < FParamsInfo.Count(); ++i) {
        const TDAParamInfo* info = FParamsInfo[i];
        const size_t start = static_cast<size_t>(info->StartPosition - 1);
        const size_t end = static_cast<size_t>(info->EndPosition - 1);
        // Skips an occurrence that overlaps the one before or runs past the text; the copying
        // below needs ascending ranges inside it.
        if (start < copied || end > sql.size()) continue;
        out.append(sql, copied, start - copied);
        TParamDesc* param = info->ParamRef;
        // An occurrence recorded without its parameter takes the parameter of the same index.
        if (!param && i < FParams.Count()) param = FParams[i];
        out += ParamValueText(param, 0);
        copied = end;
    }
    out.append(sql, copied, std::string::npos);
    return out;
}

// Sorts the parameters into those bound and those returned. An in-out parameter counts as both,
// while a pure output is bound only for CALL, matching the placeholders CreateProcCall writes.
void TPgSQLCommand::SplitParams() {
    ResetParams();
    for (int i = 0; i < FParams.Count(); ++i) {
        TParamDesc* param = FParams[i];
        switch (param->GetParamType()) {
        case pdUnknown:
        case pdInput:
            FBindParamRefs.push_back(param);
            break;
        case pdInputOutput:
            FBindParamRefs.push_back(param);
            ++FOutParamsCount;
            break;
        case pdOutput:
        case pdResult:
            ++FOutParamsCount;
            if (FParsedSQLType == qtCallProc) FBindParamRefs.push_back(param);
            break;
        }
    }
    FBindParamsCount = static_cast<int>(FBindParamRefs.size());
}

void TPgSQLCommand::ResetParams() {
    FBindParamsCount = 0;
    FOutParamsCount = 0;
    FBindParamRefs.clear();
}
