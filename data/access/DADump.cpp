// The dump component and the provider-neutral part of its processor.
#include "data/access/DADump.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRProps.h"
#include "data/access/CRSQLInfo.h"
#include "data/access/DAConsts.h"
#include "data/access/DADataSet.h"
#include "data/access/DBAccess.h"
#include "data/access/detail/DAMessages.h"
#include "framework/DB.h"
#include "framework/DBFields.h"
#include "framework/DateTime.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kTooManyTables = "To execute BackupQuery TableNames must have not more than one table";
constexpr const char* kQueryOneTable = "Query must contain one table";

// A number in general format with "." whatever the locale says.
std::string General(double Value, int Digits) {
    char buf[64];
    // %g drops trailing zeros and may switch to an exponent. It writes the decimal separator of
    // the C locale, hence the replacement below.
    std::snprintf(buf, sizeof buf, "%.*g", Digits, Value);
    std::string s = buf;
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

std::string Quoted(const std::string& Text) {
    std::string out = "'";
    for (char c : Text) {
        // Doubling the quote keeps it inside the literal: O'Brien becomes 'O''Brien'.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

} // namespace

// ---- processor ----------------------------------------------------------------------------------

TDADumpProcessor::~TDADumpProcessor() = default;

TCustomDAConnection* TDADumpProcessor::GetConnection() const {
    // These accessors read the owner's fields on each call, so a processor kept between runs works
    // with the current connection, lists and stream. SetOwner must have been called before.
    return FOwner->FConnection;
}
TStringList& TDADumpProcessor::GetSQL() const {
    return *FOwner->FSQL;
}
TStringList& TDADumpProcessor::GetTables() const {
    return *FOwner->FTables;
}
TStream* TDADumpProcessor::GetStream() const {
    return FOwner->FStream;
}

void TDADumpProcessor::Add(const std::string& Line) {
    // While a stream is set the dump goes there and the SQL list gets no lines. The bytes are code
    // page 1252 without a byte order mark, the form RestoreFromStream assumes when it finds no
    // mark.
    if (TStream* stream = GetStream()) {
        const std::string bytes = Utf16ToCp1252(Utf8ToUtf16(Line)) + "\r\n";
        stream->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    } else {
        GetSQL().Add(Line);
    }
}

void TDADumpProcessor::AddLineToSQL(const std::string& Text) {
    size_t from = 0;
    // Splits at LF and drops a CR before it, because Add supplies the line ends itself. Text that
    // ends in a line break gives one more, empty line.
    for (;;) {
        size_t end = Text.find('\n', from);
        std::string line = Text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Add(line);
        if (end == std::string::npos) break;
        from = end + 1;
    }
}

void TDADumpProcessor::AddHeader() {
    if (FOwner->FOptions.GenerateHeader) AddLineToSQL(FOwner->GenerateHeaderText());
}

void TDADumpProcessor::CheckQuery() {
    // Made on first need and then kept with the processor. It serves the naming rules in SQLInfo;
    // the rows are read through separate datasets.
    if (!FQuery) FQuery = CreateQuery();
}

std::unique_ptr<TCustomDADataSet> TDADumpProcessor::CreateQuery() {
    return FOwner->CreateDataSet();
}

void TDADumpProcessor::DoBackupProgress(const std::string& ObjectName, int ObjectNum, int ObjectCount,
                                        int Percent) {
    if (FOwner->OnBackupProgress)
        FOwner->OnBackupProgress(FOwner, ObjectName, ObjectNum, ObjectCount, Percent);
}

TSQLInfo* TDADumpProcessor::SQLInfo() {
    CheckQuery();
    ACCESS_ASSERT(FQuery && FQuery->ICommand(), dacons::SAssertionFailure, "DADump");
    return FQuery->ICommand()->GetSQLInfo();
}

std::string TDADumpProcessor::QuoteName(const std::string& Name) {
    if (Name.empty()) return Name;
    TSQLInfo* info = SQLInfo();
    // With QuoteNames every name is quoted, otherwise just those the provider's rules say need it.
    if (FOwner->FOptions.QuoteNames || info->QuotesNeeded(Name)) return info->Quote(Name);
    return Name;
}

// No property is known at this level, so any number goes to UnknownProp.
bool TDADumpProcessor::SetProp(int Prop, const Variant&) {
    ::UnknownProp(Prop, "DADump");
}

bool TDADumpProcessor::GetProp(int Prop, Variant&) {
    ::UnknownProp(Prop, "DADump");
}

void TDADumpProcessor::CheckTables(const std::string& Query) {
    // A query's rows go into INSERT statements for one table, so a longer table list would
    // contradict it.
    if (!Query.empty() && GetTables().Count() > 1) throw Exception(kTooManyTables);
}

void TDADumpProcessor::Backup(const std::string& Query) {
    const std::string query = Trim(Query);
    // Checked before the list is cleared, so a refused call leaves the previous dump in SQL.
    CheckTables(query);
    TStringList& sql = GetSQL();
    sql.BeginUpdate();
    // Ends the update of the list even when reading a table raises, so the list is not left locked
    // in its updating state.
    platform::ScopeExit cleanup([&] { sql.EndUpdate(); });
    // The list is emptied for a stream dump too, although the lines then go elsewhere.
    sql.Clear();
    AddHeader();
    AddSettings();
    BackupObjects(query);
    RestoreSettings();
}

void TDADumpProcessor::BackupObjects(const std::string& Query) {
    CheckQuery();
    if (!Query.empty()) {
        // With no table name given, BackupData finds the name in the query itself; progress counts
        // it as object 1 of 1.
        BackupData(std::string(), Query, 1, 1);
        return;
    }
    TStringList names;
    bool fromConnection = false;
    if (GetTables().Count() > 0) {
        names.Assign(&GetTables());
    } else {
        GetConnection()->GetTableNames(names, false, true);
        fromConnection = true;
    }
    for (int i = 0; i < names.Count(); ++i) {
        // Names read from the connection are quoted as needed. Names set by the user go through
        // NormalizeName instead, which brings them to the provider's form.
        const std::string name = fromConnection
                                     ? QuoteName(names[i])
                                     : SQLInfo()->NormalizeName(names[i], FOwner->FOptions.QuoteNames);
        BackupData(name, std::string(), i + 1, names.Count());
    }
}

void TDADumpProcessor::BackupData(const std::string& TableName, const std::string& Query, int TableNum,
                                  int TableCount) {
    // A fresh dataset for each table, so the one behind SQLInfo stays free for name handling while
    // rows are being read.
    std::unique_ptr<TCustomDADataSet> q = CreateDataQuery();
    q->SetSQLText(Query.empty() ? "SELECT * FROM " + TableName : Query);
    q->Open();
    std::string name = TableName;
    if (name.empty()) {
        TCRTablesInfo tables(ClassRefOf<TCRTableInfo, TCRTableInfo, TCRTablesInfo*>());
        SQLInfo()->ParseTablesInfo(Query, tables);
        // The INSERT needs a single target, so a join or a query without a table is refused.
        if (tables.Count() != 1) throw Exception(kQueryOneTable);
        name = SQLInfo()->NormalizeName(tables[0]->TableName(), FOwner->FOptions.QuoteNames);
    }
    Add(std::string());
    // AddDrop empties the table and does not drop it. The line is written even when there are no
    // rows to insert.
    if (FOwner->FOptions.AddDrop) Add("DELETE FROM " + name + ";");
    if (!q->IsEmpty()) {
        std::string prefix = "INSERT INTO " + name;
        // A query may pick some of the columns or reorder them, so its columns are named even
        // without CompleteInsert.
        if (FOwner->FOptions.CompleteInsert || !Query.empty()) {
            prefix += "(";
            for (int i = 0; i < q->Fields().Count(); ++i) {
                if (i) prefix += ", ";
                prefix += QuoteName(q->Fields()[i]->FieldName());
            }
            prefix += ")";
        }
        // The part common to all rows is built once. A row then completes it, as in INSERT INTO
        // t(a, b) VALUES (1, 'x');
        prefix += " VALUES (";
        const int count = q->RecordCount();
        int number = 0;
        for (q->First(); !q->Eof(); q->Next()) {
            std::string line = prefix;
            for (int i = 0; i < q->Fields().Count(); ++i) {
                if (i) line += ", ";
                line += GetFieldValueForDump(*q->Fields()[i]);
            }
            Add(line + ");");
            ++number;
            // The percentage is that of the current table, in whole numbers: three rows report 33,
            // 66 and 100. A count of zero or less would break the division, so 100 is reported
            // then.
            DoBackupProgress(name, TableNum, TableCount, count > 0 ? number * 100 / count : 100);
        }
    }
    q->Close();
}

std::string TDADumpProcessor::GetFieldValueForDump(TField& Field) {
    // Tested before the type, so a null becomes the bare word NULL and not an empty or zero
    // literal.
    if (Field.IsNull()) return "NULL";
    switch (Field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftByte:
    case ftShortint:
    case ftLongWord:
    case ftLargeint:
        return std::to_string(Field.AsLargeInt());
    case ftBoolean:
        return Field.AsBoolean() ? "-1" : "0";
    case ftFloat:
    case ftSingle:
        // A double holds 15 decimal digits reliably. With more, 0.1 would be written with its
        // binary rounding error.
        return General(Field.AsFloat(), 15);
    case ftCurrency:
    case ftBCD: {
        // At most four decimals, no trailing zeros.
        std::string s = General(std::round(Field.AsFloat() * 10000) / 10000, 19);
        return s;
    }
    // Goes through text and not through a double, which could not hold all the digits of a long
    // decimal.
    case ftFMTBcd: {
        std::string s = Field.AsString();
        for (char& c : s)
            if (c == ',') c = '.';
        return s;
    }
    case ftDate:
        return "'" + FormatDateTime("yyyy-mm-dd", Field.AsDateTime()) + "'";
    case ftTime:
        // In this format nn is the minutes, as mm is the month.
        return "'" + FormatDateTime("hh:nn:ss", Field.AsDateTime()) + "'";
    case ftDateTime:
    case ftTimeStamp: {
        // Milliseconds are kept, always with three digits: a date-time
        // written without them loses them, and ".5" for 5 ms would come
        // back as half a second.
        std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Field.AsDateTime());
        // A zero fraction is cut off: "10:20:30.000" ends as "10:20:30", while "10:20:30.005"
        // stays whole.
        if (text.size() > 4 && text.compare(text.size() - 4, 4, ".000") == 0) text.resize(text.size() - 4);
        return "'" + text + "'";
    }
    default:
        // Everything else is written as quoted text.
        return Quoted(Field.AsString());
    }
}

// ---- component ----------------------------------------------------------------------------------

TDADump::TDADump(TComponent* Owner)
    : TComponent(Owner), FSQL(std::make_unique<TStringList>()), FTables(std::make_unique<TStringList>()) {}

TDADump::~TDADump() = default;

void TDADump::SetSQL(const std::string& Text) {
    // Setting the same text again leaves the list alone, so it causes no change notifications.
    if (FSQL->Text() == Text) return;
    FSQL->BeginUpdate();
    FSQL->SetText(Text);
    FSQL->EndUpdate();
}

std::string TDADump::GetTableNames() const {
    std::string out;
    for (int i = 0; i < FTables->Count(); ++i) {
        if (i) out += ";";
        out += (*FTables)[i];
    }
    return out;
}

void TDADump::SetTableNames(const std::string& Value) {
    FTables->Clear();
    size_t from = 0;
    // Commas and semicolons both separate, and empty pieces are dropped: "a, b;;c" gives three
    // names, which GetTableNames returns as "a;b;c". An empty value passes through once and adds
    // nothing.
    while (from <= Value.size()) {
        size_t end = Value.find_first_of(",;", from);
        if (end == std::string::npos) end = Value.size();
        const std::string name = Trim(Value.substr(from, end - from));
        if (!name.empty()) FTables->Add(name);
        from = end + 1;
    }
}

void TDADump::InternalBackup(const std::string& Query) {
    if (!FConnection) throw Exception(damsg::SConnectionNotDefined);
    FConnection->InternalConnect();
    // Set up after the connect succeeded, so each InternalConnect is matched by one
    // InternalDisconnect, also when the backup raises.
    platform::ScopeExit cleanup([&] { FConnection->InternalDisconnect(); });
    TDADumpProcessorClass cls = GetProcessorClass();
    // The processor is reused between runs and replaced when the required class is no longer
    // exactly the one it has.
    if (!FProcessor || !cls.IsExactClassOf(FProcessor.get())) {
        FProcessor = cls.Create();
        FProcessor->SetOwner(this);
    }
    // Repeated on every run, so that a reused processor gets the current settings.
    SetProcessorProps(*FProcessor);
    FProcessor->Backup(Query);
}

void TDADump::Backup() {
    InternalBackup(std::string());
}

void TDADump::BackupToStream(TStream& Stream, const std::string& Query) {
    FStream = &Stream;
    // The stream belongs to the caller. Forgetting it on every way out keeps a later Backup from
    // writing to a stream that may be gone.
    platform::ScopeExit cleanup([&] { FStream = nullptr; });
    InternalBackup(Query);
}

void TDADump::BackupToFile(const std::string& FileName, const std::string& Query) {
    TFileStream file(FileName, fmCreate);
    BackupToStream(file, Query);
}

void TDADump::BackupQuery(const std::string& Query) {
    // InternalBackup takes an empty query to mean "dump the tables", so a blank one has to be
    // stopped here.
    if (Trim(Query).empty()) throw EDatabaseError(damsg::SNoSQLStatement);
    TStringList saved;
    saved.Assign(FTables.get());
    // The table list is set aside because CheckTables would refuse a query next to several names.
    // It is put back even after an error.
    FTables->Clear();
    platform::ScopeExit cleanup([&] { FTables->Assign(&saved); });
    InternalBackup(Query);
}

void TDADump::RunScript(const std::string& Script) {
    // Lines end in CR LF in a stream and in the SQL list's text; inside a
    // routine's body or a view's definition the CR would become part of the
    // object. Values never hold a raw CR: the dump escapes it.
    std::string text;
    text.reserve(Script.size() + 3);
    // The byte order mark labels the text as UTF-8 for the script that reads the stream; it
    // accounts for the three extra bytes reserved.
    text = "\xEF\xBB\xBF";
    for (size_t i = 0; i < Script.size(); ++i)
        if (!(Script[i] == '\r' && i + 1 < Script.size() && Script[i + 1] == '\n')) text += Script[i];
    std::unique_ptr<TDAScript> script = CreateScript();
    script->SetConnection(FConnection);
    // Values are literals: a colon or an ampersand in them is data.
    script->SetScanParams(false);
    script->OnError = OnError;
    // Counted in UTF-16 units, less one for the byte order mark. An empty script gives 0, which
    // the handler below tests before dividing.
    const auto length = static_cast<std::int64_t>(Utf8ToUtf16(text).size()) - 1;
    int last = -1;
    script->AfterExecute = [&](TObject*, const std::string&) {
        if (!OnRestoreProgress || length <= 0) return;
        last = static_cast<int>(std::min<std::int64_t>(script->StartPos() * 100 / length, 100));
        OnRestoreProgress(this, last);
    };
    // Run as a stream: the text goes to the server as it is, where a text
    // given as SQL would have its lines trimmed (a routine's body with them).
    TMemoryStream stream;
    stream.Write(text.data(), static_cast<std::int64_t>(text.size()));
    // Writing left the position at the end, so without this the script would find nothing to read.
    stream.SetPosition(0);
    script->ExecuteStream(stream);
    // Sends a closing 100 unless the last statement already reported it. A script that raises does
    // not get here.
    if (OnRestoreProgress && length > 0 && last != 100) OnRestoreProgress(this, 100);
}

void TDADump::Restore() {
    RunScript(FSQL->Text());
}

void TDADump::RestoreFromStream(TStream& Stream) {
    // Reads from the stream's current position, not from its start, up to the end.
    std::string bytes(static_cast<size_t>(Stream.Size() - Stream.Position()), '\0');
    Stream.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    std::string text;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text = bytes.substr(3);
    else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
        // UTF-16 with the low byte first: the bytes 41 00 give U+0041. An odd byte at the end is
        // ignored by the division.
        std::u16string u((bytes.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < u.size(); ++i)
            u[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                         (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        text = Utf16ToUtf8(u);
    } else {
        // Without a mark the bytes are taken as code page 1252, which is what a stream backup
        // writes.
        text = Utf16ToUtf8(Cp1252ToUtf16(bytes));
    }
    RunScript(text);
}

void TDADump::RestoreFromFile(const std::string& FileName) {
    TFileStream file(FileName, fmOpenRead);
    RestoreFromStream(file);
}
