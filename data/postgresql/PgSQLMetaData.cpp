// Catalogue queries of the PostgreSQL provider.
#include "data/postgresql/PgSQLMetaData.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/detail/PgMetaDataTexts.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "framework/NumberFormat.h"
#include "framework/Strings.h"
#include "framework/Text.h"

namespace txt = postgresql_detail::pgmeta;

namespace {

// Answers metadata requests by turning trimmed restriction values into a WHERE text, placing it in
// a statement template and opening the result on the object's record set. A request enters at
// InternalGetMetaData, which serves three kinds here and leaves the rest to the base class. Where
// the statements differ between server versions, the connection's version picks the template. The
// parameters of a routine take another path: the command looks the routine up and the rows are
// built in FMemData. The returned data stays with this object, and a later request of the same
// sort reuses it.
std::string Restriction(TStrings& Restrictions, const char* Name) {
    return Trim(Restrictions.Values(Name));
}

// Puts Args in place of the "%s" marks of a statement, in order.
std::string Fill(std::string SQL, std::initializer_list<std::string> Args) {
    // The search goes on behind the inserted text, so a "%s" inside a value is not taken for the
    // next mark. Filling "a %s b %s" with "x%s" and "y" finds the first mark at 2, goes on from 5
    // and gives "a x%s b y".
    size_t from = 0;
    for (const auto& a : Args) {
        const size_t at = SQL.find("%s", from);
        // Arguments beyond the last mark are dropped; with too few arguments the remaining marks
        // stay in the text.
        if (at == std::string::npos) break;
        SQL.replace(at, 2, a);
        from = at + a.size();
    }
    return SQL;
}

// For templates of the form "WHERE %s <fixed condition>".
std::string AndPrefix(const std::string& Where) {
    // Without conditions the fixed one follows WHERE directly; otherwise "a = 1" becomes "a = 1
    // AND ", which needs a condition right behind the mark.
    return Where.empty() ? Where : Where + " AND ";
}

// For templates with a bare "%s".
std::string WherePrefix(const std::string& Where) {
    // An empty text takes the keyword away with it, as a WHERE with nothing behind it would be a
    // syntax error.
    return Where.empty() ? Where : "WHERE " + Where;
}

// Joins with AND, which binds tighter than OR in SQL: a condition that contains an OR must bring
// its own parentheses.
void AppendCondition(std::string& Where, const std::string& Condition) {
    if (!Where.empty()) Where += " AND ";
    Where += Condition;
}

} // namespace

std::unique_ptr<TCRRecordSet> TPgSQLMetaData::CreateRecordSet() {
    auto rs = std::make_unique<TPgSQLRecordSet>();
    // Set before the record set is handed out, so these properties are in force for the statements
    // OpenSQL runs on it.
    rs->SetProp(prOIDAsInt, true);
    rs->SetProp(prExtendedFieldsInfo, false);
    rs->SetProp(prSimpleQueryExecute, true);
    return rs;
}

TPgSQLConnection* TPgSQLMetaData::GetConnection() {
    auto* connection = dynamic_cast<TPgSQLConnection*>(RecordSet().GetConnection());
    // The cast gives null for a record set without a connection as well as for a connection of
    // another class; the assertion covers both.
    ACCESS_ASSERT(connection != nullptr, postgresql_detail::pgprov::AssertionFailure,
                  postgresql_detail::pgprov::UnitPgClasses);
    return connection;
}

// Puts the statement into the shared record set and returns that same object. The caller borrows
// it and must finish with one result before asking for the next, which gets its statement through
// the same record set.
TData* TPgSQLMetaData::OpenSQL(const std::string& SQL) {
    TCRRecordSet& rs = RecordSet();
    rs.SetSQL(SQL);
    rs.Open();
    return &rs;
}

TData* TPgSQLMetaData::InternalGetMetaData(const std::string& MetaDataKind, TStrings& Restrictions) {
    // The comparison is exact, so the kind has to arrive in lower case: "Sequences", as the kinds
    // list spells it, would not match here and would go to the base.
    if (MetaDataKind == "sequences") return GetSequences(Restrictions);
    if (MetaDataKind == "schemas") return GetSchemas(Restrictions);
    if (MetaDataKind == "databases") return GetDatabases(Restrictions);
    return TCRMetaData::InternalGetMetaData(MetaDataKind, Restrictions);
}

void TPgSQLMetaData::InternalGetMetaDataKindsList(TStrings& List) {
    TCRMetaData::InternalGetMetaDataKindsList(List);
    for (const char* kind : {"Databases", "DataTypes", "Users", "Sequences", "Schemas"})
        List.Add(kind);
    // Sorting needs a TStringList; another kind of list keeps the base's names first and these
    // five behind them. The sort covers the whole list, so both groups are mixed.
    if (auto* sl = dynamic_cast<TStringList*>(&List)) {
        sl->CustomSort(
            [](TStringList* l, int a, int b) { return CompareText(l->Strings(a), l->Strings(b)); });
    }
}

void TPgSQLMetaData::InternalGetRestrictionsList(TStrings& List, const std::string& MetaDataKind) {
    // Clears first, so that names left from an earlier kind do not stay in the list.
    auto set = [&](std::initializer_list<const char*> Names) {
        List.Clear();
        for (const char* n : Names)
            List.Add(n);
    };
    if (MetaDataKind == "datatypes")
        set({"DATATYPE_SCHEMA", "DATATYPE_NAME", "DATATYPE_OID", "DATATYPE_TYPE"});
    else if (MetaDataKind == "sequences")
        set({"SEQUENCE_SCHEMA", "SEQUENCE_NAME", "SEQUENCE_OID"});
    else if (MetaDataKind == "procedures")
        set({"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PROCEDURE_TYPE",
             "PROCEDURE_OVERLOAD"});
    else
        TCRMetaData::InternalGetRestrictionsList(List, MetaDataKind);
}

void TPgSQLMetaData::AddScopeWhere(std::string& Where, TStrings& Restrictions,
                                   const std::string& SchemaRestriction) {
    const std::string scope = UpperCase(Restriction(Restrictions, "SCOPE"));
    // Outside the LOCAL scope, a missing one included, the caller's schema restriction decides.
    if (scope != "LOCAL") {
        AddWhere(Where, "n.nspname", Restriction(Restrictions, SchemaRestriction.c_str()));
        return;
    }
    // In the LOCAL scope the caller's schema restriction is not read here: the schemas of the
    // connection take its place. A single schema goes through AddWhere like a name typed by a
    // user, so it is quoted to keep its case; several come as a ready list for IN.
    TPgSQLConnection* connection = GetConnection();
    if (connection->MultipleSchema())
        AppendCondition(Where, "(n.nspname in (" + connection->GetSchemaNamesForSQL(0) + "))");
    else
        AddWhere(Where, "n.nspname", PgSQLInfo().Quote(connection->GetCachedSchema()));
}

TData* TPgSQLMetaData::GetTables(TStrings& Restrictions) {
    std::string where;
    AddScopeWhere(where, Restrictions, "TABLE_SCHEMA");
    AddWhere(where, "c.relname", Restriction(Restrictions, "TABLE_NAME"));
    AddWhere(where, "c.oid", Restriction(Restrictions, "TABLE_OID"));
    // No type means ordinary tables and views. "table" and "view" are accepted in either case;
    // another value is passed on as the relkind letter itself, so "m" asks for materialized views
    // and must be typed in lower case.
    const std::string type = Restriction(Restrictions, "TABLE_TYPE");
    std::string kinds;
    if (type.empty())
        kinds = "'r', 'v'";
    else if (UpperCase(type) == "TABLE")
        kinds = PgSQLInfo().ToStringConst("r");
    else if (UpperCase(type) == "VIEW")
        kinds = PgSQLInfo().ToStringConst("v");
    else
        kinds = PgSQLInfo().ToStringConst(type);
    // The order of the arguments is the order of the marks in the template: conditions first,
    // kinds second.
    return OpenSQL(Fill(txt::GetTablesSQL, {AndPrefix(where), kinds}));
}

TData* TPgSQLMetaData::GetColumns(TStrings& Restrictions) {
    std::string where;
    AddScopeWhere(where, Restrictions, "TABLE_SCHEMA");
    AddWhere(where, "c.relname", Restriction(Restrictions, "TABLE_NAME"));
    AddWhere(where, "c.oid", Restriction(Restrictions, "TABLE_OID"));
    AddWhere(where, "a.attname", Restriction(Restrictions, "COLUMN_NAME"));
    std::string sql = txt::ColumnsSQLStart;
    // The statement is put together from three pieces, of which the middle one depends on the
    // server version. The conditions go into the last piece, the one that is passed through Fill.
    sql += GetConnection()->VersionIsEqualOrHigher(8, 0) ? txt::ColumnsSQL8 : txt::ColumnsSQL7;
    sql += Fill(txt::ColumnsSQLEnd, {AndPrefix(where)});
    return OpenSQL(sql);
}

TData* TPgSQLMetaData::GetProcedures(TStrings& Restrictions) {
    std::string where;
    AddScopeWhere(where, Restrictions, "PROCEDURE_SCHEMA");
    AddWhere(where, "p.proname", Restriction(Restrictions, "PROCEDURE_NAME"));
    // pg_proc has the prokind column from PostgreSQL 11 on, so the type restriction is read just
    // for such servers. Older ones ignore it, and a type other than PROCEDURE or FUNCTION adds no
    // condition either.
    const bool v11 = GetConnection()->VersionIsEqualOrHigher(11, 0);
    if (v11) {
        const std::string type = UpperCase(Restriction(Restrictions, "PROCEDURE_TYPE"));
        if (type == "PROCEDURE")
            AddWhere(where, "p.prokind", "p");
        else if (type == "FUNCTION")
            AddWhere(where, "p.prokind", "f");
    }
    std::string sql = Fill(v11 ? txt::GetProceduresSQL11 : txt::GetProceduresSQL, {WherePrefix(where)});
    // A missing or unreadable number becomes -1 and leaves the result unlimited. The limit is
    // appended after Fill because its mark takes a number, not a text.
    const int overload = StrToIntDef(Restriction(Restrictions, "PROCEDURE_OVERLOAD"), -1);
    if (overload >= 0) {
        char limit[64];
        std::snprintf(limit, sizeof limit, txt::OffsetLimit, overload);
        sql += limit;
    }
    return OpenSQL(sql);
}

void TPgSQLMetaData::CreateProcedureParametersFields() {
    // The old rows are released and the data closed before the field list changes, since the
    // records are laid out by that list. The order of the AddField calls gives the field numbers
    // that GetProcedureParameters writes to: PROCEDURE_CATALOG is 1, DATA_TYPE is 7, DATA_SCALE is
    // 10. Inserting a field means renumbering there.
    FMemDataHelper->FreeBuffer();
    FMemData->Close();
    FMemData->Fields().Clear();
    AddField("PROCEDURE_CATALOG", dtString, 100);
    AddField("PROCEDURE_SCHEMA", dtString, 100);
    AddField("PROCEDURE_NAME", dtString, 100);
    AddField("PARAMETER_NAME", dtString, 100);
    AddField("POSITION", dtInt32);
    AddField("DIRECTION", dtString, 10);
    AddField("DATA_TYPE", dtInt32);
    AddField("DATA_LENGTH", dtInt32);
    AddField("DATA_PRECISION", dtInt32);
    AddField("DATA_SCALE", dtInt32);
    FMemData->ExplicitInitFields();
}

TData* TPgSQLMetaData::GetProcedureParameters(TStrings& Restrictions) {
    TPgSQLConnection* connection = GetConnection();
    // A given schema is normalized like a typed name. Without one the connection's own schema is
    // searched, or its whole list when it works with several.
    std::string schema = Restriction(Restrictions, "PROCEDURE_SCHEMA");
    if (!schema.empty())
        schema = PgSQLInfo().NormalizeName(schema, false, true);
    else
        schema = connection->MultipleSchema() ? connection->GetSchemaNamesForSQL(0)
                                              : connection->GetCachedSchema();
    const std::string name =
        PgSQLInfo().NormalizeName(Restriction(Restrictions, "PROCEDURE_NAME"), false, true);
    // The lookup is for one routine, so unlike the other kinds this one cannot run without a name.
    if (name.empty()) throw Exception(txt::ProcedureNameRequired);
    const std::string overloadText = Restriction(Restrictions, "PROCEDURE_OVERLOAD");
    // Overloads count from 1 here: a missing number, 0 and negative numbers all mean the first.
    int overload = overloadText.empty() ? 1 : StrToInt(overloadText);
    if (overload <= 0) overload = 1;

    auto* command = dynamic_cast<TPgSQLCommand*>(RecordSet().GetCommand());
    ACCESS_ASSERT(command != nullptr, postgresql_detail::pgprov::AssertionFailure,
                  postgresql_detail::pgprov::UnitPgClasses);
    TProcParamsInfo info;
    command->GetProcParamsInfo(schema, name, overload, info);

    // The order matters: the fields define the record, Open makes the data ready for rows, and
    // AllocBuffer then provides the record that startRow fills.
    CreateProcedureParametersFields();
    FMemData->Open();
    FMemDataHelper->AllocBuffer();
    const std::string catalog = connection->Database();
    // Fills the columns that are the same in each row. The schema is the one the lookup reported,
    // because the requested text may be a list of several.
    auto startRow = [&] {
        FMemDataHelper->InitRecord();
        FMemDataHelper->SetFieldValue(1, catalog);
        FMemDataHelper->SetFieldValue(2, info.Schema);
        FMemDataHelper->SetFieldValue(3, name);
    };
    // An empty mode list also counts as all input. The result then has no parameter of its own and
    // gets a row at position 0 with direction OUT. For one input argument the rows are 0 OUT and 1
    // IN; with the modes "i" and "o" they are 1 IN and 2 OUT, without a row 0.
    bool allInput = true;
    for (const auto& m : info.Modes)
        if (m != "i") allInput = false;
    if (allInput) {
        startRow();
        FMemDataHelper->SetFieldValue(5, 0);
        FMemDataHelper->SetFieldValue(6, std::string("OUT"));
        // DATA_TYPE carries the server's type oid, for example 25 for text, and not a dt constant.
        // Length, precision and scale are not set in these rows.
        FMemDataHelper->SetFieldValue(7, static_cast<int>(info.RetTypeOID));
        FMemDataHelper->AppendRecord();
    }
    // The type list decides the number of rows. The names and modes may be shorter, so each is
    // checked against its own size.
    for (size_t i = 0; i < info.TypeOIDs.size(); ++i) {
        startRow();
        // An unnamed argument may also come as a pair of quotes; its name field is then left as
        // InitRecord made it.
        if (i < info.Names.size() && !info.Names[i].empty() && info.Names[i] != "\"\"")
            FMemDataHelper->SetFieldValue(4, info.Names[i]);
        FMemDataHelper->SetFieldValue(5, static_cast<int>(i + 1));
        // A missing or empty mode means an input argument.
        const char mode = i < info.Modes.size() && !info.Modes[i].empty() ? info.Modes[i][0] : 'i';
        // Variadic arguments are passed in; the columns of a table result
        // come out.
        std::string direction;
        switch (mode) {
        case 'o':
        case 't':
            direction = "OUT";
            break;
        case 'b':
            direction = "IN/OUT";
            break;
        default:
            direction = "IN";
            break;
        }
        FMemDataHelper->SetFieldValue(6, direction);
        FMemDataHelper->SetFieldValue(7, static_cast<int>(info.TypeOIDs[i]));
        FMemDataHelper->AppendRecord();
    }
    // Appending leaves the position at the rows just added; the caller expects to read from the
    // first one.
    FMemData->SetToBegin();
    return FMemData.get();
}

TData* TPgSQLMetaData::GetIndexes(TStrings& Restrictions) {
    std::string where;
    // The schema restriction is used directly, without a SCOPE. Here t is the table and c the
    // index, whereas c is the table in GetTables.
    AddWhere(where, "n.nspname", Restriction(Restrictions, "TABLE_SCHEMA"));
    AddWhere(where, "t.relname", Restriction(Restrictions, "TABLE_NAME"));
    AddWhere(where, "i.indrelid", Restriction(Restrictions, "TABLE_OID"));
    AddWhere(where, "c.relname", Restriction(Restrictions, "INDEX_NAME"));
    AddWhere(where, "i.indexrelid", Restriction(Restrictions, "INDEX_OID"));
    std::string sql = txt::IndexesSQLStart;
    sql += GetConnection()->VersionIsEqualOrHigher(8, 1) ? txt::IndexesSQL8 : txt::IndexesSQL7;
    sql += Fill(txt::IndexesSQLEnd, {WherePrefix(where)});
    return OpenSQL(sql);
}

TData* TPgSQLMetaData::GetIndexColumns(TStrings& Restrictions) {
    std::string where;
    AddWhere(where, "n.nspname", Restriction(Restrictions, "TABLE_SCHEMA"));
    AddWhere(where, "t.relname", Restriction(Restrictions, "TABLE_NAME"));
    AddWhere(where, "i.indrelid", Restriction(Restrictions, "TABLE_OID"));
    AddWhere(where, "c.relname", Restriction(Restrictions, "INDEX_NAME"));
    AddWhere(where, "i.indexrelid", Restriction(Restrictions, "INDEX_OID"));
    // Just "1" and "0" filter; another value, like none, returns unique and other indexes alike.
    const std::string unique = Restriction(Restrictions, "UNIQUE");
    if (unique == "1")
        AppendCondition(where, "i.indisunique");
    else if (unique == "0")
        AppendCondition(where, "not i.indisunique");
    TPgSQLConnection* connection = GetConnection();
    // Tested from the newest version down, so the first match is the right one: a server 8.2 fails
    // the test for 8.3, passes the one for 8.1 and gets GetIndexColumnsSQL81.
    const char* sql = connection->VersionIsEqualOrHigher(8, 3)   ? txt::GetIndexColumnsSQL83
                      : connection->VersionIsEqualOrHigher(8, 1) ? txt::GetIndexColumnsSQL81
                                                                 : txt::GetIndexColumnsSQL7;
    return OpenSQL(Fill(sql, {WherePrefix(where)}));
}

TData* TPgSQLMetaData::GetConstraints(TStrings& Restrictions) {
    std::string where;
    AddScopeWhere(where, Restrictions, "TABLE_SCHEMA");
    // In the LOCAL scope AddScopeWhere does not look at TABLE_SCHEMA, so this condition still
    // narrows the connection's schemas to the requested one.
    AddWhere(where, "n.nspname", Restriction(Restrictions, "TABLE_SCHEMA"));
    AddWhere(where, "c.relname", Restriction(Restrictions, "TABLE_NAME"));
    AddWhere(where, "con.conrelid", Restriction(Restrictions, "TABLE_OID"));
    AddWhere(where, "con.conname", Restriction(Restrictions, "CONSTRAINT_NAME"));
    const std::string type = LowerCase(Restriction(Restrictions, "CONSTRAINT_TYPE"));
    if (!type.empty()) {
        // The spelled-out types become the letters of pg_constraint.contype, so "Primary Key" ends
        // as con.contype = 'p'. Another value is used as the letter itself, such as "x" for
        // exclusion constraints.
        std::string letter = type;
        if (type == "check")
            letter = "c";
        else if (type == "foreign key")
            letter = "f";
        else if (type == "primary key")
            letter = "p";
        else if (type == "unique")
            letter = "u";
        AppendCondition(where, "con.contype = " + PgSQLInfo().ToStringConst(letter));
    }
    return OpenSQL(Fill(txt::GetConstraintsSQL, {WherePrefix(where)}));
}

TData* TPgSQLMetaData::GetConstraintColumns(TStrings& Restrictions) {
    std::string where;
    AddScopeWhere(where, Restrictions, "TABLE_SCHEMA");
    AddWhere(where, "n.nspname", Restriction(Restrictions, "TABLE_SCHEMA"));
    AddWhere(where, "c.relname", Restriction(Restrictions, "TABLE_NAME"));
    AddWhere(where, "con.conrelid", Restriction(Restrictions, "TABLE_OID"));
    AddWhere(where, "con.conname", Restriction(Restrictions, "CONSTRAINT_NAME"));
    AddWhere(where, "a.attname", Restriction(Restrictions, "COLUMN_NAME"));
    return OpenSQL(Fill(txt::GetConstraintColumnsSQL, {WherePrefix(where)}));
}

TData* TPgSQLMetaData::GetDataTypes(TStrings& Restrictions) {
    std::string where;
    AddWhere(where, "n.nspname", Restriction(Restrictions, "DATATYPE_SCHEMA"));
    AddWhere(where, "t.typname", Restriction(Restrictions, "DATATYPE_NAME"));
    AddWhere(where, "t.oid", Restriction(Restrictions, "DATATYPE_OID"));
    const std::string type = LowerCase(Restriction(Restrictions, "DATATYPE_TYPE"));
    if (!type.empty()) {
        // The same scheme as for constraints, with the letters of pg_type.typtype: "enum" becomes
        // 'e', and "r" can be given directly for range types.
        std::string letter = type;
        if (type == "base")
            letter = "b";
        else if (type == "composite")
            letter = "c";
        else if (type == "domain")
            letter = "d";
        else if (type == "enum")
            letter = "e";
        else if (type == "pseudo")
            letter = "p";
        AppendCondition(where, "t.typtype = " + PgSQLInfo().ToStringConst(letter));
    }
    return OpenSQL(Fill(txt::GetDataTypesSQL, {WherePrefix(where)}));
}

TData* TPgSQLMetaData::GetSequences(TStrings& Restrictions) {
    std::string where;
    AddScopeWhere(where, Restrictions, "SEQUENCE_SCHEMA");
    AddWhere(where, "c.relname", Restriction(Restrictions, "SEQUENCE_NAME"));
    AddWhere(where, "c.oid", Restriction(Restrictions, "SEQUENCE_OID"));
    // AndPrefix, not WherePrefix: this template brings its own WHERE and a fixed condition behind
    // the mark.
    return OpenSQL(Fill(txt::GetSequencesSQL, {AndPrefix(where)}));
}

TData* TPgSQLMetaData::GetSchemas(TStrings&) {
    return OpenSQL(txt::GetSchemasSQL);
}

TData* TPgSQLMetaData::GetDatabases(TStrings&) {
    return OpenSQL(txt::GetDatabasesSQL);
}

TData* TPgSQLMetaData::GetUsers(TStrings&) {
    return OpenSQL(txt::GetUsersSQL);
}

// Connects the provider's connection with this reader: code that knows just TCRMetaData gets the
// class to create from here.
TCRMetaDataClass TPgSQLConnection::GetMetaDataClass() {
    return ClassRefOf<TPgSQLMetaData, TCRMetaData>();
}
