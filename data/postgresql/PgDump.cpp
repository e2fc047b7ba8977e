// The PostgreSQL dump processor: options, output, settings, the order of
// the object kinds, each kind's statements, and the table data.
#include "data/postgresql/PgDump.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRMetaData.h"
#include "data/access/CRProps.h"
#include "data/access/DBAccess.h"
#include "data/access/Uni.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgConverters.h"
#include "data/postgresql/detail/PgDumpTexts.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"

#include <cstdio>
#include <map>

namespace txt = postgresql_detail::pgdump;

namespace {

// One catalogue or data query of the dump, every value as the server's text.
class Rows {
public:
    // Every property is set before Open, which runs the query. prFetchAll reads the whole result
    // at that point, so Count() can give the total for the progress figures, and a second Rows can
    // use the same connection while this one is still being walked, as the nested queries below
    // do.
    Rows(TPgSQLConnection* Connection, const std::string& SQL)
        : FRecordSet(std::make_unique<TPgSQLRecordSet>()) {
        FRecordSet->SetConnection(Connection);
        FRecordSet->SetProp(prOIDAsInt, true);
        FRecordSet->SetProp(prExtendedFieldsInfo, false);
        FRecordSet->SetProp(prFetchAll, true);
        FRecordSet->SetProp(prFlatBuffers, false);
        FRecordSet->SetProp(prSimpleQueryExecute, true);
        // With fields as text, Bool() can compare with "t" and Int() can parse digits. The mapping
        // rules are switched off next, so that none of them turns a column into another type.
        FRecordSet->SetProp(prFieldsAsText, true);
        FRecordSet->DataTypeMap().SetEnabled(false);
        FRecordSet->SetSQL(SQL);
        FRecordSet->Open();
        FHelper = std::make_unique<TDataHelper>(*FRecordSet);
    }
    ~Rows() {
        // The helper was built on the record set, so it has to go before the record set is closed
        // and freed.
        FHelper.reset();
        RunInDestructor([&] { FRecordSet->Close(); });
    }
    int Count() { return FRecordSet->GetRecordCount(); }
    int FieldCount() { return FRecordSet->Fields().Count(); }
    std::string FieldName(int Index) { return FRecordSet->Fields()[Index]->Name(); }
    // Has to be called before the first row can be read. It counts the rows as it goes, so
    // Number() is 0 before the first call and 1 on the first row.
    bool Next() {
        if (!FHelper->NextRecord()) return false;
        ++FNumber;
        return true;
    }
    int Number() const { return FNumber; }
    // Callers count columns from 0, while the helper counts them from 1, hence the + 1 here and in
    // Text().
    bool IsNull(int Index) { return VarIsNull(FHelper->GetFieldValue(Index + 1)); }
    // NULL and an empty text both give an empty string; a caller that has to tell them apart asks
    // IsNull() first, as the DEFAULT clauses and the INSERT values do.
    std::string Text(int Index) {
        const Variant v = FHelper->GetFieldValue(Index + 1);
        return VarIsNull(v) || VarIsEmpty(v) ? std::string() : VarToStr(v);
    }
    bool Bool(int Index) { return Text(Index) == "t"; }
    // NULL or a text that is no integer gives 0, so a missing number and a real 0 look the same to
    // the caller.
    std::int64_t Int(int Index) { return StrToInt64Def(Text(Index), 0); }

private:
    std::unique_ptr<TPgSQLRecordSet> FRecordSet;
    std::unique_ptr<TDataHelper> FHelper;
    int FNumber = 0;
};

// Expects the bare name or value without quotes, since the text becomes the content of an SQL
// string constant. Names that were already quoted as identifiers go through UnQuote first.
std::string Literal(const std::string& Text) {
    return PgSQLInfo().ToStringConst(Text);
}

// The pieces of a catalogue array text such as "{a,b}" ("{}" and "" give none).
std::vector<std::string> SplitArray(const std::string& Text, char Separator) {
    std::vector<std::string> out;
    // A text of fewer than two characters cannot hold both braces. This also covers the empty
    // string that Rows::Text gives for a NULL array.
    if (Text.size() < 2) return out;
    // Drops the braces: "{i,o,t}" becomes "i,o,t" and yields the pieces i, o and t.
    const std::string body = Text.substr(1, Text.size() - 2);
    if (body.empty()) return out;
    size_t from = 0;
    for (;;) {
        const size_t end = body.find(Separator, from);
        std::string piece = body.substr(from, end == std::string::npos ? std::string::npos : end - from);
        // An empty array element is written as two double quotes. It stays in the list as an empty
        // piece, because BackupProcedures matches types, modes and names by position.
        if (piece == "\"\"") piece.clear();
        out.push_back(piece);
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return out;
}

std::vector<std::string> SplitBlanks(const std::string& Text) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from < Text.size()) {
        const size_t end = Text.find(' ', from);
        const std::string piece =
            Text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        // Runs of blanks and a trailing blank leave no empty pieces: "23  25 " gives just 23 and
        // 25.
        if (!piece.empty()) out.push_back(piece);
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return out;
}

// Fills the first mark only and returns the text unchanged if there is none. A statement with the
// same mark twice therefore needs two calls, and the calls fill the marks from left to right.
std::string Replace(std::string Text, const std::string& Mark, const std::string& Value) {
    const size_t at = Text.find(Mark);
    if (at != std::string::npos) Text.replace(at, Mark.size(), Value);
    return Text;
}

} // namespace

TCustomPgDumpProcessor::TCustomPgDumpProcessor()
    : FSchemas(std::make_unique<TStringList>()), FObjects(std::make_unique<TStringList>()) {}

TCustomPgDumpProcessor::~TCustomPgDumpProcessor() = default;

TPgSQLConnection* TCustomPgDumpProcessor::GetIConnection() {
    // The statements below need the PostgreSQL connection itself, so a connection object of
    // another class ends in the assertion instead of a null pointer in the callers.
    auto* c = dynamic_cast<TPgSQLConnection*>(GetConnection()->IConnection());
    ACCESS_ASSERT(c != nullptr, postgresql_detail::pgprov::AssertionFailure, "DADump");
    return c;
}

bool TCustomPgDumpProcessor::SetProp(int Prop, const Variant& Value) {
    // Stores the value and returns true in one step, so that each option can report itself as
    // handled; properties not listed here go on to the base class.
    auto flag = [&](bool& Field) {
        Field = Value.AsBoolean();
        return true;
    };
    switch (Prop) {
    case prCreateConstraints:
        return flag(FCreateConstraints);
    case prUseIdentity:
        return flag(FUseIdentity);
    case prAddDelete:
        return flag(FAddDelete);
    case prDumpMode:
        FMode = static_cast<_TPgDumpMode>(Value.AsInteger());
        return true;
    case prDumpDatabase:
        return flag(FDumpDatabase);
    case prDumpSchemas:
        return flag(FDumpSchemas);
    case prDumpLanguages:
        return flag(FDumpLanguages);
    case prDumpDomains:
        return flag(FDumpDomains);
    case prDumpTypes:
        return flag(FDumpTypes);
    case prDumpTables:
        return flag(FDumpTables);
    case prDumpViews:
        return flag(FDumpViews);
    case prDumpSequences:
        return flag(FDumpSequences);
    case prDumpProcs:
        return flag(FDumpProcs);
    case prDumpTriggers:
        return flag(FDumpTriggers);
    case prDumpIndexes:
        return flag(FDumpIndexes);
    case prSchemaNames:
        // The text is split into single names here and kept that way; CheckTables later turns the
        // lists into SQL literals. GetProp gives them back as comma text.
        PgSQLInfo().NamesToList(VarToStr(Value), *FSchemas, true);
        return true;
    case prObjectNames:
        PgSQLInfo().NamesToList(VarToStr(Value), *FObjects, true);
        return true;
    default:
        return TDADumpProcessor::SetProp(Prop, Value);
    }
}

bool TCustomPgDumpProcessor::GetProp(int Prop, Variant& Value) {
    switch (Prop) {
    case prCreateConstraints:
        Value = FCreateConstraints;
        return true;
    case prUseIdentity:
        Value = FUseIdentity;
        return true;
    case prAddDelete:
        Value = FAddDelete;
        return true;
    case prDumpMode:
        Value = static_cast<int>(FMode);
        return true;
    case prDumpDatabase:
        Value = FDumpDatabase;
        return true;
    case prDumpSchemas:
        Value = FDumpSchemas;
        return true;
    case prDumpLanguages:
        Value = FDumpLanguages;
        return true;
    case prDumpDomains:
        Value = FDumpDomains;
        return true;
    case prDumpTypes:
        Value = FDumpTypes;
        return true;
    case prDumpTables:
        Value = FDumpTables;
        return true;
    case prDumpViews:
        Value = FDumpViews;
        return true;
    case prDumpSequences:
        Value = FDumpSequences;
        return true;
    case prDumpProcs:
        Value = FDumpProcs;
        return true;
    case prDumpTriggers:
        Value = FDumpTriggers;
        return true;
    case prDumpIndexes:
        Value = FDumpIndexes;
        return true;
    case prSchemaNames:
        Value = FSchemas->CommaText();
        return true;
    case prObjectNames:
        Value = FObjects->CommaText();
        return true;
    default:
        return TDADumpProcessor::GetProp(Prop, Value);
    }
}

TSQLInfo* TCustomPgDumpProcessor::SQLInfo() {
    return &PgSQLInfo();
}

// ---- output ---------------------------------------------------------------------------------

void TCustomPgDumpProcessor::Add(const std::string& Line) {
    TStream* stream = GetStream();
    // Without a stream the dump collects in the SQL list, which keeps lines as they are; the
    // encoding and the line ends below concern the stream alone.
    if (!stream) {
        GetSQL().Add(Line);
        return;
    }
    // Lines are held as UTF-8. They go out unchanged on a Unicode connection and as code page 1252
    // otherwise, each closed with CR LF, so an empty Line still writes a line break.
    const std::string bytes =
        (GetIConnection()->UseUnicode() ? Line : Utf16ToCp1252(Utf8ToUtf16(Line))) + "\r\n";
    stream->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// Puts an empty line before each statement. The text may span several lines, as the CREATE
// statements built below do.
void TCustomPgDumpProcessor::AddStatement(const std::string& Text) {
    Add(std::string());
    AddLineToSQL(Text);
}

void TCustomPgDumpProcessor::AddDrop(const std::string& Text) {
    // The one place where the AddDrop option is checked for the kinds that write through here;
    // BackupSequences checks it itself because it collects its lines before writing them.
    if (FOwner->Options().AddDrop) AddStatement(Text);
}

void TCustomPgDumpProcessor::Backup(const std::string& Query) {
    // The UTF-8 byte order mark has to be the first thing in the stream, so it is written before
    // the base class starts the dump. A dump into the SQL list, or one on a connection without
    // Unicode, gets none.
    if (TStream* stream = GetStream(); stream && GetIConnection()->UseUnicode())
        stream->Write("\xEF\xBB\xBF", 3);
    TDADumpProcessor::Backup(Query);
}

// Turns a list of names into the inside of an IN clause: the names a and b give 'a', 'b'. An empty
// list gives an empty text, which Filter() takes as "no restriction".
std::string TCustomPgDumpProcessor::GetListForSQL(TStrings& List) {
    std::string out;
    for (int i = 0; i < List.Count(); ++i) {
        if (i) out += ", ";
        // With QuoteNames the names are taken as written, minus any quotes; otherwise they are
        // normalized first, because the literal is compared with the name as the catalogue stores
        // it.
        const std::string name = FOwner->Options().QuoteNames
                                     ? PgSQLInfo().UnQuote(List[i])
                                     : PgSQLInfo().NormalizeName(List[i], false, true);
        out += Literal(name);
    }
    return out;
}

void TCustomPgDumpProcessor::CheckTables(const std::string& Query) {
    // Without a query the three filters come from the option lists. They have to be ready before
    // BackupObjects runs, since each kind's catalogue query is narrowed by them.
    if (Query.empty()) {
        FSchemaList = GetListForSQL(*FSchemas);
        FTableList = GetListForSQL(GetTables());
        FObjectList = GetListForSQL(*FObjects);
        return;
    }
    TDADumpProcessor::CheckTables(Query);
    TCRTablesInfo tables(ClassRefOf<TCRTableInfo, TCRTableInfo, TCRTablesInfo*>());
    // The shared SQL info has no parser; a command's has.
    TPgSQLCommand command;
    command.GetSQLInfo()->ParseTablesInfo(Query, tables);
    // The rows of the query are written as INSERTs into a single table, so a query over no table
    // or over several cannot be dumped.
    if (tables.Count() != 1) throw Exception(txt::QueryOneTable);
    const std::string name = tables[0]->TableName();
    const size_t dot = name.find('.');
    // A name without a schema is looked up in the connection's cached schema; "s.t" is split at
    // the first dot into schema s and table t. The filters then select just that table, so
    // BackupTables pairs the query with its own table.
    if (dot == std::string::npos) {
        FSchemaList = Literal(GetIConnection()->GetCachedSchema());
        FTableList = Literal(PgSQLInfo().NormalizeName(name, false, true));
    } else {
        FSchemaList = Literal(PgSQLInfo().NormalizeName(name.substr(0, dot), false, true));
        FTableList = Literal(PgSQLInfo().NormalizeName(name.substr(dot + 1), false, true));
    }
}

void TCustomPgDumpProcessor::AddSettings() {
    TPgSQLConnection* c = GetIConnection();
    // Names the encoding the script is written for, so that the server reading it converts the
    // texts properly. If Unicode is off and no charset is set, the line is left out and the
    // reader's own setting applies.
    if (c->UseUnicode())
        Add("SET client_encoding = 'UTF8';");
    else if (!c->Charset().empty())
        Add("SET client_encoding = '" + c->Charset() + "';");
    for (const char* line : txt::Settings)
        Add(line);
}

// Gives a further condition, so the SQL before it must already have its WHERE clause.
// Filter("n.nspname", "'a', 'b'") gives a new line with AND n.nspname IN ('a', 'b'); an empty list
// gives nothing and all rows pass.
std::string TCustomPgDumpProcessor::Filter(const char* Column, const std::string& List) {
    return List.empty() ? std::string() : std::string("\nAND ") + Column + " IN (" + List + ")";
}

// The statements name their objects without a schema and rely on the search_path written here. It
// is written again only when the schema changes, which is why the catalogue queries that sort by
// schema first keep the script short. The argument must be in its quoted form, as that is what
// FCurSchema holds.
void TCustomPgDumpProcessor::SwitchSchema(const std::string& QuotedSchema) {
    if (QuotedSchema == FCurSchema) return;
    Add(std::string());
    Add("SET search_path = " + QuotedSchema + ", pg_catalog;");
    FCurSchema = QuotedSchema;
}

bool TCustomPgDumpProcessor::Identities() {
    // Identity columns exist from server 10 on, so on older servers the option has no effect and
    // FindIdentity is not run.
    return FUseIdentity && GetIConnection()->VersionIsEqualOrHigher(10, 0);
}

void TCustomPgDumpProcessor::BackupObjects(const std::string& Query) {
    // Forgets the schema of an earlier run, so that the first object of this script gets its own
    // SET search_path.
    FCurSchema.clear();
    // A data-only dump writes no definitions: it skips this block, runs BackupTables if tables are
    // chosen, and returns. Schemas, domains and types come before the tables because columns may
    // use them.
    if (FMode != _dmData) {
        if (FDumpDatabase) BackupDatabase();
        if (FDumpSchemas) BackupSchemas();
        if (FDumpLanguages) BackupLanguages();
        if (FDumpDomains) BackupDomains();
        if (FDumpTypes) BackupTypes();
    }
    if (FDumpTables) BackupTables(Query);
    if (FMode == _dmData) return;
    if (FDumpViews) BackupViews();
    // The order from here on matters. Sequences follow the tables because OWNED BY names a table
    // column, and defaults follow the sequences and procedures because a default may call them.
    // Constraints come after the rows, so that the INSERTs are not checked against them while
    // tables are still being filled.
    if (FDumpSequences || FDumpTables) BackupSequences();
    if (FDumpProcs) BackupProcedures();
    if (FDumpTables) BackupDefaults();
    if (FDumpTables && FCreateConstraints) BackupConstraints();
    if (FDumpTriggers) BackupTriggers();
    if (FDumpIndexes) BackupIndexes();
}

// ---- types ----------------------------------------------------------------------------------

std::string TCustomPgDumpProcessor::TypeModToStr(std::uint32_t TypeOID, std::int32_t TypeModifier) {
    // -1 is the catalogue's mark for "no modifier", so the type is written without parentheses.
    if (TypeModifier == -1) return std::string();
    int length = 0, scale = 0;
    TPgSQLTypes::DecodeTypeLength(TypeOID, TypeModifier, length, scale);
    char buf[48];
    // For the first four OIDs the modifier is itself the number to print: OID 1114 with modifier 3
    // gives (3). OID 1700 prints length and scale, so a decoded 10 and 2 give (10,2); the rest
    // print the decoded length alone.
    switch (TypeOID) {
    case 1083:
    case 1114:
    case 1184:
    case 1266:
        std::snprintf(buf, sizeof buf, "(%d)", TypeModifier);
        break;
    case 1700:
        std::snprintf(buf, sizeof buf, "(%d,%d)", length, scale);
        break;
    default:
        std::snprintf(buf, sizeof buf, "(%d)", length);
        break;
    }
    return buf;
}

// In SQL a bare char means the padded type that the catalogue calls bpchar, while the catalogue's
// own char is a different, one-byte type that can be named only in double quotes. Without this
// exchange a restored column would get the wrong type.
std::string TCustomPgDumpProcessor::ConvertType(const std::string& TypeName) {
    if (TypeName == "char") return "\"char\"";
    if (TypeName == "bpchar") return "char";
    return TypeName;
}

// ---- kinds ----------------------------------------------------------------------------------

void TCustomPgDumpProcessor::BackupDatabase() {
    TPgSQLConnection* c = GetIConnection();
    const std::string name = PgSQLInfo().NormalizeName(c->Database(), false, true);
    std::string sql =
        Replace(txt::DatabaseSQL, "%s", c->VersionIsEqualOrHigher(8, 1) ? "datconnlimit" : "-1");
    const std::string literal = Literal(name);
    // The literal loses its first and last character, the quotes, but keeps the escaping inside.
    sql = Replace(sql, "%s", literal.substr(1, literal.size() - 2));
    Rows rows(c, sql);
    Add(std::string());
    if (!rows.Next()) return;
    const std::string quoted = PgSQLInfo().QuoteIfNeed(name);
    AddDrop("DROP DATABASE IF EXISTS " + quoted + ";");
    std::string create = "CREATE DATABASE " + quoted + " WITH TEMPLATE = template0\nENCODING = '" +
                         rows.Text(1) + "'\nTABLESPACE = " + QuoteName(rows.Text(2));
    // A limit of -1 means unlimited, which is also the server's default, so the clause is written
    // only from 0 up.
    if (rows.Int(3) >= 0) create += "\nCONNECTION LIMIT = " + rows.Text(3);
    AddStatement(create + ";");
    AddStatement("ALTER DATABASE " + quoted + " OWNER TO " + QuoteName(rows.Text(0)) + ";");
}

void TCustomPgDumpProcessor::BackupSchemas() {
    Rows rows(GetIConnection(), std::string(txt::SchemasSQL) + Filter("n.nspname", FSchemaList));
    Add(std::string());
    while (rows.Next()) {
        const std::string name = QuoteName(rows.Text(0));
        AddDrop("DROP SCHEMA IF EXISTS " + name + ";");
        AddStatement("CREATE SCHEMA " + name + ";");
        AddStatement("ALTER SCHEMA " + name + " OWNER TO " + QuoteName(rows.Text(1)) + ";");
        DoBackupProgress(rows.Text(0), rows.Number(), rows.Count(), 0);
    }
}

void TCustomPgDumpProcessor::BackupLanguages() {
    Rows rows(GetIConnection(), std::string(txt::LanguagesSQL) + Filter("l.lanname", FObjectList));
    Add(std::string());
    while (rows.Next()) {
        const std::string name = QuoteName(rows.Text(0));
        AddDrop("DROP PROCEDURAL LANGUAGE IF EXISTS " + name + ";");
        std::string create =
            std::string("CREATE ") + (rows.Bool(1) ? "TRUSTED " : "") + "PROCEDURAL LANGUAGE " + name;
        // Handler and validator are optional; NULL reads as an empty text here and leaves the
        // clause out.
        if (!rows.Text(2).empty()) create += "\nHANDLER " + rows.Text(2);
        if (!rows.Text(3).empty()) create += "\nVALIDATOR " + rows.Text(3);
        AddStatement(create + ";");
        DoBackupProgress(rows.Text(0), rows.Number(), rows.Count(), 0);
    }
}

void TCustomPgDumpProcessor::BackupDomains() {
    Rows rows(GetIConnection(), std::string(txt::DomainsSQL) + Filter("n.nspname", FSchemaList) +
                                    Filter("t.typname", FObjectList) + "\nORDER BY n.nspname, t.typname ");
    Add(std::string());
    while (rows.Next()) {
        SwitchSchema(QuoteName(rows.Text(1)));
        const std::string name = QuoteName(rows.Text(0));
        AddDrop("DROP DOMAIN IF EXISTS " + name + ";");
        // The parts have to follow in this order: type name, modifier, array brackets, NOT NULL,
        // DEFAULT, constraint. A base type varchar with a decoded length of 20 and a nonzero array
        // column gives varchar(20)[].
        std::string create =
            "CREATE DOMAIN " + name + " AS " + ConvertType(rows.Text(7)) +
            TypeModToStr(static_cast<std::uint32_t>(rows.Int(4)), static_cast<std::int32_t>(rows.Int(5)));
        if (rows.Int(8) != 0) create += "[]";
        if (rows.Bool(3)) create += " NOT NULL";
        if (!rows.IsNull(6)) create += " DEFAULT " + rows.Text(6);
        if (!rows.IsNull(9)) create += " CONSTRAINT " + QuoteName(rows.Text(9)) + " " + rows.Text(10);
        AddStatement(create + ";");
        AddStatement("ALTER DOMAIN " + name + " OWNER TO " + QuoteName(rows.Text(2)) + ";");
        DoBackupProgress(rows.Text(0), rows.Number(), rows.Count(), 0);
    }
}

void TCustomPgDumpProcessor::BackupTypes() {
    TPgSQLConnection* c = GetIConnection();
    std::string sql = txt::TypesSQLStart;
    // Enum types exist from server 8.3 on; for older servers the condition that selects them stays
    // out of the query.
    if (c->VersionIsEqualOrHigher(8, 3)) sql += txt::TypesSQLEnum;
    sql += txt::TypesSQLEnd;
    Rows rows(c, sql + Filter("n.nspname", FSchemaList) + Filter("t.typname", FObjectList) +
                     "\nORDER BY n.nspname, t.typname ");
    Add(std::string());
    while (rows.Next()) {
        SwitchSchema(QuoteName(rows.Text(1)));
        const std::string name = QuoteName(rows.Text(0));
        AddDrop("DROP TYPE IF EXISTS " + name + " cascade;");
        std::string create;
        // "c" marks a composite type, whose attributes are read by a second query. Whatever else
        // the query returns is written as an enum from its labels.
        if (rows.Text(4) == "c") {
            create = "CREATE TYPE " + name + " AS (";
            Rows attrs(c, Replace(txt::TypeAttributesSQL, ":oid", rows.Text(3)));
            std::vector<std::string> lines;
            while (attrs.Next()) {
                std::string line = "    " + QuoteName(attrs.Text(0)) + " " + QuoteName(attrs.Text(1)) +
                                   TypeModToStr(static_cast<std::uint32_t>(attrs.Int(2)),
                                                static_cast<std::int32_t>(attrs.Int(3)));
                if (attrs.Bool(4)) line += " NOT NULL";
                if (!attrs.IsNull(5)) line += " DEFAULT " + attrs.Text(5);
                lines.push_back(line);
            }
            // The lines are collected first because only then is it known which one is last and
            // goes without a comma.
            for (size_t i = 0; i < lines.size(); ++i)
                create += "\n" + lines[i] + (i + 1 < lines.size() ? "," : "");
        } else {
            create = "CREATE TYPE " + name + " AS ENUM(";
            Rows labels(c, Replace(txt::EnumLabelsSQL, ":oid", rows.Text(3)));
            std::vector<std::string> lines;
            while (labels.Next())
                lines.push_back(Literal(labels.Text(0)));
            for (size_t i = 0; i < lines.size(); ++i)
                create += "\n" + lines[i] + (i + 1 < lines.size() ? "," : "");
        }
        AddStatement(create + "\n);");
        AddStatement("ALTER TYPE " + name + " OWNER TO " + QuoteName(rows.Text(2)) + ";");
        DoBackupProgress(rows.Text(0), rows.Number(), rows.Count(), 0);
    }
}

namespace {

// The identity columns of a table that the server generates ("ALWAYS").
struct IdentityInfo {
    bool Always = false;
    std::string Increment, Start, Minimum, Maximum;
};

// Table, schema and column are bare names, not quoted identifiers, because they become literals or
// are compared with catalogue texts. If the column is not among the rows, the result keeps Always
// false and its other texts empty. Each call runs a query of its own.
IdentityInfo FindIdentity(TPgSQLConnection* C, const std::string& Table, const std::string& Schema,
                          const std::string& Column) {
    std::string sql = Replace(txt::IdentitySQL, ":table_name", Literal(Table));
    sql = Replace(sql, ":table_schema", Literal(Schema));
    Rows rows(C, sql);
    IdentityInfo info;
    while (rows.Next()) {
        if (rows.Text(6) != Column) continue;
        info.Always = rows.Text(1).find("ALWAYS") != std::string::npos;
        info.Increment = rows.Text(2);
        info.Start = rows.Text(3);
        info.Minimum = rows.Text(4);
        info.Maximum = rows.Text(5);
    }
    return info;
}

} // namespace

void TCustomPgDumpProcessor::BackupTables(const std::string& Query) {
    TPgSQLConnection* c = GetIConnection();
    const std::string sql =
        std::string(c->VersionIsEqualOrHigher(12, 0) ? txt::TablesSQL12 : txt::TablesSQL) +
        Filter("n.nspname", FSchemaList) + Filter("c.relname", FTableList) +
        "\nORDER BY n.nspname, c.relname ";
    Rows rows(c, sql);
    Add(std::string());
    const bool identities = Identities();
    while (rows.Next()) {
        const std::string schema = QuoteName(rows.Text(2));
        const std::string name = QuoteName(rows.Text(4));
        // Needed in a data-only dump too: the INSERT and DELETE lines name the table without its
        // schema.
        SwitchSchema(schema);
        if (FMode != _dmData) {
            AddDrop("DROP TABLE IF EXISTS " + name + " cascade;");
            std::string create = "CREATE TABLE " + name + " (";
            Rows columns(c, Replace(txt::TableColumnsSQL, ":oid", rows.Text(0)));
            std::vector<std::string> lines;
            while (columns.Next()) {
                const std::uint32_t typeOid = static_cast<std::uint32_t>(columns.Int(1));
                const auto typmod = static_cast<std::int32_t>(columns.Int(2));
                const auto elem = static_cast<std::uint32_t>(columns.Int(5));
                // For an array column the modifier belongs to the element type, so it is decoded
                // with the element's OID: element 1114 with modifier 3 gives (3)[], and with -1
                // just [].
                std::string line =
                    "    " + QuoteName(columns.Text(0)) + " " + ConvertType(columns.Text(4)) +
                    (elem != 0 ? TypeModToStr(elem, typmod) + "[]" : TypeModToStr(typeOid, typmod));
                if (columns.Bool(3)) line += " NOT NULL";
                // Only columns the server always generates get the clause here. Other defaults are
                // not part of CREATE TABLE; BackupDefaults adds them once the sequences exist.
                if (identities) {
                    const IdentityInfo id = FindIdentity(c, rows.Text(4), rows.Text(2), columns.Text(0));
                    if (id.Always)
                        line += " GENERATED ALWAYS AS IDENTITY ( INCREMENT " + id.Increment + " START " +
                                id.Start + " MINVALUE " + id.Minimum + " MAXVALUE " + id.Maximum + ")";
                }
                lines.push_back(line);
            }
            for (size_t i = 0; i < lines.size(); ++i)
                create += "\n" + lines[i] + (i + 1 < lines.size() ? "," : "");
            create += "\n)";
            if (rows.Bool(5)) create += "\nWITH OIDS";
            if (!rows.Text(3).empty()) create += "\nTABLESPACE " + QuoteName(rows.Text(3));
            AddStatement(create + ";");
            AddStatement("ALTER TABLE " + name + " OWNER TO " + QuoteName(rows.Text(1)) + ";");
        }
        DoBackupProgress(rows.Text(4), rows.Number(), rows.Count(), 0);
        // The rows of each table follow its definition directly. The schema-only mode stops before
        // them.
        if (FMode != _dmSchema) BackupData(schema, name, Query, rows.Number(), rows.Count());
    }
}

void TCustomPgDumpProcessor::BackupData(const std::string& Schema, const std::string& Table,
                                        const std::string& Query, int TableNum, int TableCount) {
    TPgSQLConnection* c = GetIConnection();
    // The query runs on the live connection, whose search path the script's SET lines do not
    // change, so the table is named with its schema here but without it in the written statements.
    Rows rows(c, Query.empty() ? "SELECT * FROM " + Schema + "." + Table : Query);
    // Written before the row count is checked, so that an empty source table also empties the
    // target.
    if (FAddDelete) {
        Add(std::string());
        Add("DELETE FROM " + Table + ";");
    }
    Add(std::string());
    if (rows.Count() == 0) return;
    const bool identities = Identities();
    std::vector<int> written;
    for (int i = 0; i < rows.FieldCount(); ++i) {
        // PostgreSQL refuses a plain INSERT that gives a value for a GENERATED ALWAYS column, so
        // such columns are left out and the server numbers the rows anew. Table and Schema arrive
        // quoted and are unquoted for the lookup.
        if (identities &&
            FindIdentity(c, PgSQLInfo().UnQuote(Table), PgSQLInfo().UnQuote(Schema), rows.FieldName(i))
                .Always)
            continue;
        written.push_back(i);
    }
    std::string head = "INSERT INTO " + Table;
    // Once identity columns may be missing from the values, the values no longer line up with the
    // table's columns by position, so the column list is written even if CompleteInsert is off.
    if (FOwner->Options().CompleteInsert || identities) {
        head += "(";
        for (size_t k = 0; k < written.size(); ++k)
            head += (k ? ", " : "") + QuoteName(rows.FieldName(written[k]));
        head += ")";
    }
    head += " VALUES (";
    const bool escapeSign = c->VersionIsEqualOrHigher(8, 2);
    while (rows.Next()) {
        std::string line = head;
        for (size_t k = 0; k < written.size(); ++k) {
            if (k) line += ", ";
            const int i = written[k];
            // NULL is tested first, because Text() would turn it into an empty string. Other
            // values are written as string constants whatever the column's type; the server
            // converts them on INSERT.
            if (rows.IsNull(i))
                line += "NULL";
            else
                line += TPgTextConverter::ValueToText(Variant(rows.Text(i)), dtString, 1, c->UseUnicode(),
                                                      c->UnicodeServer(), true, false, escapeSign, false,
                                                      c->GetEncoding());
        }
        Add(line + ");");
        // The last argument is the percentage of this table's rows: row 50 of 200 gives 25. The
        // early return above keeps the divisor from being 0.
        DoBackupProgress(Table, TableNum, TableCount, rows.Number() * 100 / rows.Count());
    }
}

void TCustomPgDumpProcessor::BackupViews() {
    // Views can be chosen by object name; if no object names are given, the table list restricts
    // them instead.
    Rows rows(GetIConnection(), std::string(txt::ViewsSQL) + Filter("v.schemaname", FSchemaList) +
                                    Filter("v.viewname", FObjectList.empty() ? FTableList : FObjectList) +
                                    "\nORDER BY v.schemaname, v.viewname ");
    Add(std::string());
    while (rows.Next()) {
        SwitchSchema(QuoteName(rows.Text(0)));
        const std::string name = QuoteName(rows.Text(1));
        AddDrop("DROP VIEW IF EXISTS " + name + ";");
        AddStatement("CREATE VIEW " + name + " AS\n" + rows.Text(3));
        AddStatement("ALTER TABLE " + name + " OWNER TO " + QuoteName(rows.Text(2)) + ";");
        DoBackupProgress(rows.Text(1), rows.Number(), rows.Count(), 0);
    }
}

void TCustomPgDumpProcessor::BackupSequences() {
    TPgSQLConnection* c = GetIConnection();
    std::string sql =
        std::string(txt::SequencesSQL) + Filter("n.nspname", FSchemaList) + Filter("c.relname", FObjectList);
    // If sequences were not asked for but tables were, the query is narrowed to the sequences that
    // belong to tables. The added piece leaves a parenthesis open, so the table names have to go
    // in before it is closed.
    if (!FDumpSequences) {
        sql += txt::SequencesOfTablesStart;
        if (!FTableList.empty()) sql += "  AND t.relname IN (" + FTableList + ")";
        sql += "\n)";
    }
    Rows rows(c, sql + "\nORDER BY n.nspname, c.relname ");
    Add(std::string());
    const bool identities = Identities();
    const bool v10 = c->VersionIsEqualOrHigher(10, 0);
    while (rows.Next()) {
        const std::string schema = QuoteName(rows.Text(1));
        const std::string name = QuoteName(rows.Text(0));
        const std::string oid = rows.Text(3);
        // From server 10 on the values come from a statement that needs the sequence name in two
        // places and the OID in one, hence the nested calls. Older servers are read from the
        // sequence itself, by appending its name.
        std::string values =
            v10 ? Replace(Replace(Replace(txt::SequenceValuesSQL10, ":seq", schema + "." + name), ":seq",
                                  schema + "." + name),
                          ":oid", oid)
                : std::string(txt::SequenceValuesSQL) + schema + "." + name;
        Rows v(c, values);
        if (!v.Next()) continue;
        const std::int64_t last = v.Int(0), increment = v.Int(1), maximum = v.Int(2), minimum = v.Int(3),
                           cache = v.Int(4);
        const bool cycled = v.Bool(5), called = v.Bool(6);
        // Older servers report no type; "bigint" then keeps the AS clause out of the statement.
        const std::string type = v10 ? v.Text(7) : std::string("bigint");

        // The statements are collected instead of written at once, because the owner lookup
        // further down may still drop the whole sequence.
        std::vector<std::string> lines;
        auto statement = [&](const std::string& Text) {
            lines.emplace_back();
            lines.push_back(Text);
        };
        // Does the work of SwitchSchema in the collected lines. FCurSchema changes only after the
        // sequence is certain to be written; set here, a dropped sequence would leave the next
        // object without its SET search_path.
        if (schema != FCurSchema) {
            lines.emplace_back();
            lines.push_back("SET search_path = " + schema + ", pg_catalog;");
        }
        if (FOwner->Options().AddDrop) statement("DROP SEQUENCE IF EXISTS " + name + ";");
        // A sequence of a 32- or 16-bit column keeps its type, so that its
        // limits come back with it.
        std::string create = "CREATE SEQUENCE " + name;
        if (type != "bigint") create += " AS " + type;
        if (increment != 1) create += " INCREMENT BY " + std::to_string(increment);
        // Limits equal to the defaults are left out. An increment of 1 with minimum 1 writes
        // nothing; an increment of -1 with minimum -100 writes MINVALUE -100.
        if (!((increment > 0 && minimum == 1) || (increment < 0 && minimum == INT64_MIN)))
            create += " MINVALUE " + std::to_string(minimum);
        // The default upper limit of an ascending sequence depends on its type: a smallint
        // sequence ending at 32767 gets no MAXVALUE, one ending at 1000 gets MAXVALUE 1000.
        const std::int64_t typeMax = type == "integer" ? 2147483647 : type == "smallint" ? 32767 : INT64_MAX;
        if (!((increment > 0 && maximum == typeMax) || (increment < 0 && maximum == -1)))
            create += " MAXVALUE " + std::to_string(maximum);
        if (cache != 1) create += " CACHE " + std::to_string(cache);
        if (cycled) create += " CYCLE";
        statement(create + ";");
        statement("ALTER TABLE " + name + " OWNER TO " + QuoteName(rows.Text(2)) + ";");
        Rows owner(c, Replace(txt::SequenceOwnerSQL, "%d", oid));
        if (owner.Next()) {
            // The GENERATED ALWAYS clause in CREATE TABLE makes the column's sequence by itself,
            // and a second CREATE SEQUENCE would clash with it. All lines collected for this
            // sequence are discarded, the SET search_path included.
            if (identities && FindIdentity(c, owner.Text(0), rows.Text(1), owner.Text(1)).Always) continue;
            statement("ALTER SEQUENCE " + name + " OWNED BY " + QuoteName(owner.Text(0)) + "." +
                      QuoteName(owner.Text(1)) + ";");
        }
        // The sequence's own "called" state: written as false after a value
        // was taken, the restored sequence would hand that value out again.
        statement("SELECT pg_catalog.setval('" + name + "', " + std::to_string(last) + ", " +
                  (called ? "true" : "false") + ");");
        if (schema != FCurSchema) FCurSchema = schema;
        DoBackupProgress(rows.Text(0), rows.Number(), rows.Count(), 0);
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        AddLineToSQL(text);
    }
}

void TCustomPgDumpProcessor::BackupProcedures() {
    TPgSQLConnection* c = GetIConnection();
    const bool v81 = c->VersionIsEqualOrHigher(8, 1), v11 = c->VersionIsEqualOrHigher(11, 0);
    // The catalogue's columns differ between server versions, so the query is put together from
    // pieces: the argument part changes at 8.1 and the kind part at 11. The column numbers read
    // below hold for each combination.
    std::string sql = std::string(txt::ProcsSQLStart) + (v81 ? txt::ProcsSQLArgs81 : txt::ProcsSQLArgs) +
                      txt::ProcsSQLSource + (v11 ? txt::ProcsSQLKind11 : txt::ProcsSQLKind) +
                      txt::ProcsSQLEnd;
    Rows rows(c, sql + Filter("n.nspname", FSchemaList) + Filter("p.proname", FObjectList) +
                     "\nORDER BY n.nspname, p.proname ");
    Add(std::string());
    while (rows.Next()) {
        SwitchSchema(QuoteName(rows.Text(1)));
        const std::string name = QuoteName(rows.Text(0));
        std::string typesSQL = std::string(txt::ProcTypesStart) +
                               (v11 ? txt::ProcTypesKind11 : txt::ProcTypesKind) + txt::ProcTypesJoin;
        Rows types(c, Replace(typesSQL, ":oid", rows.Text(14)));
        // Maps the type OIDs, kept as text, to the names to write, so that argument and return
        // types can be looked up by the OIDs in the procedure's row.
        std::map<std::string, std::string> typeName;
        std::string kind;
        while (types.Next()) {
            typeName[types.Text(0)] = ConvertType(types.Text(1));
            kind = types.Text(3);
        }
        // The full argument array is there only if some argument is not a plain input. Otherwise
        // it is empty and the blank-separated list of input types is used, with no modes, so each
        // argument falls back to 'i' below.
        std::vector<std::string> argTypes =
            rows.Text(10).empty() ? SplitBlanks(rows.Text(9)) : SplitArray(rows.Text(10), ',');
        const std::vector<std::string> modes = SplitArray(rows.Text(11), ',');
        const std::vector<std::string> names = SplitArray(rows.Text(12), ',');
        std::string args, columns;
        for (size_t i = 0; i < argTypes.size(); ++i) {
            const char mode = i < modes.size() && !modes[i].empty() ? modes[i][0] : 'i';
            std::string text;
            switch (mode) {
            case 'b':
                text = "INOUT ";
                break;
            case 'i':
            case 'v':
                text = "IN ";
                break;
            case 'o':
                text = "OUT ";
                break;
            case 't':
                break;
            default:
                ACCESS_ASSERT(false, postgresql_detail::pgprov::AssertionFailure, "PgServices");
            }
            // Array text may put a name in double quotes, so it is unquoted before QuoteName
            // applies the dump's own rule. An unnamed argument gives just its type.
            text += (i < names.size() ? QuoteName(PgSQLInfo().UnQuote(names[i])) : std::string()) + " " +
                    typeName[argTypes[i]];
            // Mode 't' marks a result column of RETURNS TABLE, which belongs in the return clause
            // and not in the argument list.
            std::string& list = mode == 't' ? columns : args;
            list += (list.empty() ? "" : ", ") + text;
        }
        std::string returns = typeName[rows.Text(8)];
        // A function that returns a set is written as TABLE(...) if it has such columns, otherwise
        // as SETOF its type.
        if (rows.Bool(6)) returns = columns.empty() ? "SETOF " + returns : "TABLE(" + columns + ")";
        const bool procedure = kind == "p";
        AddDrop(std::string(procedure ? "DROP PROCEDURE" : "DROP FUNCTION") + " IF EXISTS " + name + ";");
        // The body stands between two equal dollar tags and needs no escaping as long as it does
        // not contain the tag. A body with $BODY$ in it gets $_BODY$, one with both gets $__BODY$,
        // and so on.
        std::string tag = "$BODY$";
        const std::string body = rows.Text(13);
        while (body.find(tag) != std::string::npos)
            tag.insert(1, "_");
        std::string create = std::string(procedure ? "CREATE PROCEDURE " : "CREATE FUNCTION ") + name + "(" +
                             args + ")\n  RETURNS " + returns + " AS\n" + tag + body + tag +
                             "\n  LANGUAGE '" + QuoteName(rows.Text(3)) + "'";
        const std::string volatility = rows.Text(7);
        create += volatility == "i" ? " IMMUTABLE" : volatility == "s" ? " STABLE" : " VOLATILE";
        if (rows.Bool(5)) create += " STRICT";
        if (rows.Bool(4)) create += " SECURITY DEFINER";
        AddStatement(create + ";");
        AddStatement("ALTER FUNCTION " + name + "(" + rows.Text(15) + ") OWNER TO " +
                     QuoteName(rows.Text(2)) + ";");
        DoBackupProgress(rows.Text(0), rows.Number(), rows.Count(), 0);
    }
}

// Defaults are set by separate statements after the tables, the sequences and the procedures,
// since an expression may call nextval or a function that must exist by then.
void TCustomPgDumpProcessor::BackupDefaults() {
    Rows rows(GetIConnection(), std::string(txt::DefaultsSQL) + Filter("n.nspname", FSchemaList) +
                                    Filter("c.relname", FTableList));
    Add(std::string());
    while (rows.Next()) {
        SwitchSchema(QuoteName(rows.Text(1)));
        const std::string table = QuoteName(rows.Text(0)), column = QuoteName(rows.Text(2));
        AddDrop("ALTER TABLE " + table + " ALTER COLUMN " + column + " DROP DEFAULT;");
        AddStatement("ALTER TABLE " + table + " ALTER COLUMN " + column + "\nSET DEFAULT " + rows.Text(3) +
                     ";");
    }
}

// Adds each constraint to a table that already holds its rows, so the server checks the data once
// here. The order comes from the query's own closing text.
void TCustomPgDumpProcessor::BackupConstraints() {
    Rows rows(GetIConnection(), std::string(txt::ConstraintsSQL) + Filter("n.nspname", FSchemaList) +
                                    Filter("cls.relname", FTableList) + txt::ConstraintsOrder);
    Add(std::string());
    while (rows.Next()) {
        SwitchSchema(QuoteName(rows.Text(1)));
        const std::string table = QuoteName(rows.Text(0)), name = QuoteName(rows.Text(2));
        AddDrop("ALTER TABLE " + table + " DROP CONSTRAINT IF EXISTS " + name + ";");
        AddStatement("ALTER TABLE ONLY " + table + " ADD CONSTRAINT " + name + "\n" + rows.Text(3) + ";");
    }
}

void TCustomPgDumpProcessor::BackupTriggers() {
    TPgSQLConnection* c = GetIConnection();
    // Object names and table names both apply, so with both lists given a trigger must match each
    // of them.
    Rows rows(c, std::string(txt::TriggersSQL) +
                     (c->VersionIsEqualOrHigher(9, 0) ? txt::TriggersUser90 : txt::TriggersUser) +
                     Filter("n.nspname", FSchemaList) + Filter("tr.tgname", FObjectList) +
                     Filter("cls.relname", FTableList));
    Add(std::string());
    while (rows.Next()) {
        SwitchSchema(QuoteName(rows.Text(0)));
        // DROP TRIGGER needs the table the trigger is on.
        AddDrop("DROP TRIGGER IF EXISTS " + QuoteName(rows.Text(2)) + " ON " + QuoteName(rows.Text(3)) + ";");
        // The definition comes complete from the server, without the closing semicolon; the same
        // holds for the indexes below.
        AddStatement(rows.Text(1) + ";");
    }
}

// Runs last, so the indexes are built over the loaded rows instead of being updated with each
// INSERT.
void TCustomPgDumpProcessor::BackupIndexes() {
    Rows rows(GetIConnection(), std::string(txt::IndexesSQL) + Filter("n.nspname", FSchemaList) +
                                    Filter("c.relname", FObjectList) + Filter("cls.relname", FTableList));
    Add(std::string());
    while (rows.Next()) {
        SwitchSchema(QuoteName(rows.Text(0)));
        AddDrop("DROP INDEX IF EXISTS " + QuoteName(rows.Text(2)) + ";");
        AddStatement(rows.Text(1) + ";");
    }
}
