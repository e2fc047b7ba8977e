// The provider connection: connect with the server's settings (character
// set, date style, date-time and bytea forms), the schema search path, the
// spare connection and the property ids.
#include "data/postgresql/PgClassesUni.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "data/postgresql/PgDataTypeMapUni.h"
#include "data/postgresql/PgSQLAlerter.h"
#include "data/postgresql/detail/PgMetaDataCache.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "data/storage/CLRClasses.h"
#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "net/CRVio.h"
#include "platform/ScopeExit.h"

#include <cstdio>

namespace txt = postgresql_detail::pgprov;

const char* const _ProtocolVersionNames[3] = {"pv20", "pv30", "pvAuto"};
const char* const _IPVersionNames[3] = {"ivIPv4", "ivIPv6", "ivIPBoth"};

// Read once, when a connection is constructed. A later change reaches new connections, while
// existing ones change through prBCDPrecision.
std::string BCDPrecision;

// ---- unit routines -----------------------------------------------------------------

void ParseDateStyle(const std::string& S, TDateStyle& Style, TDateOrder& Order) {
    // The search is case-sensitive, so callers pass the text in upper case. The order word is
    // looked for first and the style word second, because some styles override or restrict the
    // order. "SQL, DMY" ends as dsSQL with doDMY. Text with no order word starts from doYMD.
    auto has = [&](const char* part) { return S.find(part) != std::string::npos; };
    if (has("DMY"))
        Order = doDMY;
    else if (has("MDY"))
        Order = doMDY;
    else if (has("HIDE_TIME"))
        Order = doHideTime;
    else if (has("SHOW_TIME"))
        Order = doShowTime;
    else
        Order = doYMD;
    // ISO output is year first whatever order word stands beside it, so "ISO, MDY" ends as doYMD.
    if (has("ISO")) {
        Style = dsISO;
        Order = doYMD;
    } else if (has("SQL") || has("POSTGRES")) {
        Style = has("SQL") ? dsSQL : dsPostgres;
        // These two styles accept month first or day first. Without either word the order still
        // holds the doYMD fallback, or a time word, and becomes doMDY.
        if (Order != doMDY && Order != doDMY) Order = doMDY;
    } else if (has("GERMAN")) {
        Style = dsGerman;
        Order = doDMY;
    } else if (has("REDWOOD")) {
        Style = dsRedwood;
        // SHOW_TIME and HIDE_TIME are kept in the order value for this style. Anything else that
        // is not doDMY, such as doMDY or the doYMD fallback, becomes doDMY.
        if (Order != doDMY && Order != doShowTime && Order != doHideTime) Order = doDMY;
    } else {
        Style = dsUnknown;
    }
}

namespace postgresql_detail {
using namespace access_detail;
using namespace storage_detail;
using namespace net_detail;

// The first non-empty source wins: the option, then the server's encoding, then UTF8 or the local
// default. UseUnicode counts only when both names are empty, so an empty option with server
// encoding "LATIN1" gives "LATIN1" even with UseUnicode set.
std::string ChooseClientCharset(const std::string& Charset, const std::string& ServerEncoding,
                                bool UseUnicode, const std::string& LocalDefault, bool Server81OrNewer) {
    std::string result = Charset;
    if (result.empty()) result = ServerEncoding;
    if (result.empty()) result = UseUnicode ? "UTF8" : LocalDefault;
    const std::string upper = UpperCase(result);
    // Both spellings of the UTF-8 name are brought to the one that fits the server's age: "UTF8"
    // from 8.1 on, "UNICODE" before. Other names pass through in the case they came in.
    if (upper == "UTF8" || upper == "UNICODE") result = Server81OrNewer ? "UTF8" : "UNICODE";
    return result;
}

// Counts the digits behind the separator that follows the first '1'. "1.00" gives 2, "$1.000"
// gives 3, and a bare "1" gives 0. The separator may be any single-byte non-digit, so a comma
// works like a point.
int MoneyDecimalsOfUnitText(const std::string& Text) {
    // Text not of the form asked for keeps the server's default, cents.
    const size_t one = Text.find('1');
    if (one == std::string::npos) return 2;
    // Fewer than two characters after the '1' cannot hold a separator and a digit, so the unit has
    // no decimals.
    if (one + 2 >= Text.size()) return 0;
    size_t i = one + 1;
    // A digit straight after the '1' means the text is not a unit amount, as with "100", so the
    // default of 2 is used.
    if (Text[i] >= '0' && Text[i] <= '9') return 2;
    ++i;
    int decimals = 0;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') {
        ++decimals;
        ++i;
    }
    return decimals;
}

// Largest number of bytes a character may take in the code page. A page not listed, including 0
// for an unknown one, counts as single-byte.
int CharLengthOfCodePage(std::uint32_t CodePage) {
    switch (CodePage) {
    case 932:
    case 936:
    case 949:
    case 950:
        return 2;
    case 1361:
    case 20932:
    case 51932:
    case 51936:
    case 51949:
    case 51950:
        return 3;
    case 54936:
    case 65001:
        return 4;
    default:
        return 1;
    }
}

} // namespace postgresql_detail

// ---- TPgSQLConnection: creation ----------------------------------------------------------

TPgSQLConnection::TPgSQLConnection() : FTypes(std::make_unique<TPgSQLTypes>(this)) {
    // A precision text that does not convert must not stop a connection from being created, so
    // both numbers fall back to 0. Setting prBCDPrecision later has no such catch, and the error
    // reaches the caller there.
    try {
        GetPrecAndScale(BCDPrecision, FBCDPrecision, FBCDScale);
    } catch (const EConvertError&) {
        FBCDPrecision = FBCDScale = 0;
    }
    FNativeConnection = true;
    FMultipleConnections = true;
    FAutoCommit = true;
}

TPgSQLConnection::~TPgSQLConnection() {
    // Closing comes first because it needs the protocol object that DropProtocol frees further
    // down.
    RunInDestructor([&] { Disconnect(); });
    // The cached internal objects of the base use this connection's protocol.
    FRecordSet.reset();
    FCommand.reset();
    FInternalTransaction.reset();
    // Disconnect returns at once on a closed connection and then leaves a spare in place, so the
    // spare is released here in either case.
    FSwapConnection.reset();
    DropProtocol();
    FSchemas.clear();
}

// Frees the protocol object when this connection owns it. One borrowed through AssignConnect is
// merely forgotten, since its owner still uses it.
void TPgSQLConnection::DropProtocol() {
    if (FNativeConnection) FOwnedProtocol.reset();
    FProtocol = nullptr;
}

void TPgSQLConnection::CloseFailedProtocol() {
    // A connect that fails may run inside the error routine of a statement
    // that lost its link (a reconnect): that statement's command and record
    // set still hold this protocol object (its lock, its statements) on the
    // stack. Freeing it here would pull it from under them, so only its
    // transport goes; the next Connect resets the object and uses it again.
    try {
        FProtocol->Reset();
    } catch (...) {
        // Nothing was sent yet: a protocol that cannot even be reset is
        // left as it is for the next Connect, which resets it again.
    }
}

std::unique_ptr<TPgSQLProtocol> TPgSQLConnection::CreateProtocol(TProtocolVersion Version) {
    // Asked for 2.0, the session speaks 2.0; servers from version 14 on
    // refuse it at session start with their own error.
    if (Version == pv20) return std::make_unique<TPgSQLProtocol20>();
    // Any version other than pv20, pvAuto included, is served by the 3.0 protocol.
    return std::make_unique<TPgSQLProtocol30>();
}

void TPgSQLConnection::InitCommandProp(TCRCommand* Command) {
    Command->SetProp(prSimpleQueryExecute, true);
}

void TPgSQLConnection::InitRecordSetProp(TCRRecordSet* RecordSet) {
    // The base sets its defaults first, so the two values below have the last word.
    TCRConnection::InitRecordSetProp(RecordSet);
    RecordSet->SetProp(prSimpleQueryExecute, true);
    RecordSet->SetProp(prExtendedFieldsInfo, false);
}

TCRCommandClass TPgSQLConnection::GetCommandClass() {
    return ClassRefOf<TPgSQLCommand, TCRCommand>();
}

TCRRecordSetClass TPgSQLConnection::GetRecordSetClass() {
    return ClassRefOf<TPgSQLRecordSet, TCRRecordSet>();
}

TCRTransactionClass TPgSQLConnection::GetTransactionClass() {
    return ClassRefOf<TPgSQLTransaction, TCRTransaction>();
}

TCRMapRulesClass TPgSQLConnection::GetMapRulesClass() {
    return ClassRefOf<TPgMapRules, TCRMapRules>();
}

// dtObject is the one type supported here; any other raises an exception instead of returning
// null.
TDBObject* TPgSQLConnection::CreateObject(TDataType DataType, TCRTransaction*) {
    // A row without a row type: its holder sets one before use.
    if (DataType == dtObject) return new TPgRow();
    throw Exception(txt::InvalidObjectType);
}

// Created on first use and then kept, so callers need no null check.
postgresql_detail::PgMetaDataCache& TPgSQLConnection::MetaDataCache() {
    if (!FMetaDataCache) FMetaDataCache = std::make_unique<postgresql_detail::PgMetaDataCache>();
    return *FMetaDataCache;
}

void TPgSQLConnection::ForgetCatalogueAnswers() {
    // Cached catalogue answers and statement descriptions hold for one session; the next one may
    // reach another server or database. Both Connect and Disconnect therefore come through here.
    // The protocol is still null before the first connect.
    MetaDataCache().Clear();
    if (FProtocol) FProtocol->ForgetDescriptions();
}

// ---- connect and disconnect -----------------------------------------------------------------

void TPgSQLConnection::Connect(const std::string& ConnectString) {
    // A second call on an open connection changes nothing. Settings altered since then that are
    // not applied at once wait for a disconnect and a new connect.
    if (FConnected) return;
    ForgetCatalogueAnswers();
    try {
        // An owned protocol object is reset and used again, because statements may still point to
        // it. With none, or with one borrowed from another connection, a new object is created and
        // this connection becomes its owner.
        if (FProtocol && FNativeConnection) {
            FProtocol->Reset();
        } else {
            FOwnedProtocol = CreateProtocol(FProtocolVersion);
            FProtocol = FOwnedProtocol.get();
            FNativeConnection = true;
        }
        // Character set and SSL choices are handed over before the protocol connects, because the
        // session start already depends on them.
        FProtocol->SetUseUnicode(FUseUnicode);
        FProtocol->SetMessagesCharset(FMessagesCharset);
        FProtocol->SetSSLOptions(FSSLMode, FIOHandler, FSSLOptions.get(), FProxyOptions.get(),
                                 FHttpOptions.get());
        int port = FPort;
        // Port 0 stands for "not set". The QuestDB flag is tested before the Redshift flag, so it
        // decides the default if both are on.
        if (port == 0)
            port = FQuestDBConnection ? QuestDBDefValPort : FRedhisftConnection ? RsDefValPort : PgDefValPort;
        FProtocol->FIsQuestDBServer = FQuestDBConnection;
        try {
            // The guard runs while the exception leaves this inner block, so the transport is
            // already closed when the handler below raises the error event and a reconnect may
            // start.
            platform::ScopeFail closeFailed([&] { CloseFailedProtocol(); });
            FProtocol->Connect(FServer, port, FConnectionTimeout, FDatabase, FUsername, FPassword,
                               FApplicationName, FIPVersion);
        } catch (const EPgError& E) {
            ProcessInternalException(E, FComponent);
        }
        // The option and the kind of server found must agree in both directions: a Redshift
        // connection refuses plain PostgreSQL, and a plain one refuses Redshift.
        if (FRedhisftConnection != FProtocol->FIsRedshiftServer) {
            // The session is open but of the wrong kind: its transport goes
            // too, or the server would keep a backend for a refused link.
            CloseFailedProtocol();
            throw Exception(FRedhisftConnection ? txt::PostgreSQLNotSupported : txt::RedshiftNotSupported);
        }

        // Must be set before the steps below. The version getters return 0 while this is false, so
        // each version test would take the path for old servers, and SetCurrentSchema would throw.
        // The Disconnect in the last handler also does nothing without it.
        FConnected = true;
        FProtocol->SetImmediateNotices(FImmediateNotices);
        FProtocol->SetKeepDescriptions(FProtocol->IsReaderSupported());
        // The callbacks capture this connection. When the protocol is shared through
        // AssignConnect, notices and notifications still arrive at the connection that opened it.
        FProtocol->FOnNotice = [this](TPgErrors& Errors) { DoOnNotice(Errors); };
        FProtocol->FOnNotification = [this](const std::string& Name, int PID, const std::string& Message) {
            DoOnNotification(Name, PID, Message);
        };
        // Comes before the settings queries below, so that their text and answers already use the
        // agreed encoding.
        SetClientEncoding();

        // For these two servers the forms are fixed here and nothing is asked.
        if (FRedhisftConnection || FQuestDBConnection) {
            FIntegerDateTimes = true;
            FByteaOutputAsHex = true;
            FMoneyDecimals = 2;
        } else {
            // A value the server reported at session start saves a query; the SHOW statement runs
            // only when the report is missing. The comparison is with "on", so any other reported
            // text means false.
            const std::string integer = LowerCase(FProtocol->GetServerParameter("integer_datetimes"));
            FIntegerDateTimes = integer.empty() ? GetIntegerDateTimes() : integer == "on";
            const std::string bytea = LowerCase(FProtocol->GetServerParameter("bytea_output"));
            FByteaOutputAsHex = bytea.empty() ? GetByteaOutput() : bytea == "hex";
            FMoneyDecimals = GetMoneyDecimals();
        }
        // Upper case is what ParseDateStyle expects. If Redshift or QuestDB reports no style, the
        // style and order fields keep the values they had.
        const std::string dateStyle = UpperCase(FProtocol->GetServerParameter("datestyle"));
        if (!dateStyle.empty()) {
            ::ParseDateStyle(dateStyle, FDateStyle, FDateOrder);
        } else if (!FRedhisftConnection && !FQuestDBConnection) {
            GetDateStyle();
        }
        // The option may have been set while the connection was closed, so it is applied now.
        // SetCurrentSchema also builds the list of schema names, which Assign does not copy.
        if (!FSchema.empty()) SetCurrentSchema(FSchema);
        TCRConnection::Connect(ConnectString);
    } catch (const EFailOver&) {
        // The error routine reconnected (a nested Connect): the connection is
        // open and the caller goes on.
        return;
    } catch (...) {
        // Not a guard: a fail-over above leaves the connection open.
        RunAfterFirstError([&] { Disconnect(); });
        throw;
    }
}

// Closes the session but keeps the protocol object, which the next Connect resets and uses again.
void TPgSQLConnection::Disconnect() {
    if (!FConnected) return;
    FCachedSchema.clear();
    ForgetCatalogueAnswers();
    // Cleared before the cleanup below, because ReleaseSwapConnection gives up the spare only when
    // it finds the connection closed.
    FConnected = false;
    // Runs on leaving the method, so the spare is released even if closing the protocol throws.
    platform::ScopeExit cleanup([&] { ReleaseSwapConnection(); });
    // A borrowed protocol stays open for its owner, and one whose transport is already gone needs
    // no closing.
    if (FNativeConnection && FProtocol && FProtocol->Net() && FProtocol->Net()->Vio())
        FProtocol->Disconnect();
}

void TPgSQLConnection::ProcessInternalException(const EPgError& E, TComponent* Component) {
    // A copy is made because the component has to be attached and the caught error is const.
    EPgError copy(E.Severity(), E.ErrorCode(), E.Message(), E.DetailMsg(), E.Hint(), E.CallStack(),
                  E.FileName(), E.ProcedureName(), E.Position(), E.LineNumber());
    copy.SetComponent(Component);
    bool fail = true;
    DoError(copy, fail);
    // This method does not return normally. With the flag still set the error goes on to the
    // caller; if the error handling cleared it, EAbort stops the operation instead, so code after
    // the failed call never runs as if it had succeeded.
    if (fail) throw copy;
    throw EAbort(std::string());
}

void TPgSQLConnection::Ping() {
    if (!FProtocol) throw Exception(txt::ConnectionClosed);
    FProtocol->Ping(true);
}

bool TPgSQLConnection::CheckIsValid() {
    // Once marked invalid, the connection is not pinged again. A failed ping becomes the answer
    // false rather than an exception.
    if (!FIsValid) return false;
    try {
        Ping();
    } catch (...) {
        FIsValid = false;
    }
    return FIsValid;
}

void TPgSQLConnection::ReturnToPool() {
    TCRConnection::ReturnToPool();
    FOnNotice = nullptr;
    FOnNotification = nullptr;
}

std::string TPgSQLConnection::GetServerVersion() {
    // Needs just a protocol object, so the text can still be read after a disconnect. The numeric
    // getters also require an open connection.
    return FProtocol ? FProtocol->FServerVersion : std::string();
}

std::string TPgSQLConnection::GetServerVersionFull() {
    return FProtocol ? FProtocol->FServerVersionFull : std::string();
}

std::string TPgSQLConnection::GetClientVersion() {
    return txt::ClientVersion;
}

void TPgSQLConnection::SetServer(const std::string& Value) {
    if (Value != FServer) TCRConnection::SetServer(Value);
    // Full verification compares the certificate with the server name, so the expected name has to
    // follow a change of server. SetProp does the same when the mode is chosen after the server.
    if (FSSLMode == smVerifyFull) FSSLOptions->SetIdentityDNSName(FServer);
}

int TPgSQLConnection::GetMajorServerVersion() const {
    // 0 means "not connected", which makes VersionIsEqualOrHigher answer false for real versions.
    return FProtocol && FConnected ? FProtocol->FMajorServerVersion : 0;
}

int TPgSQLConnection::GetMinorServerVersion() const {
    return FProtocol && FConnected ? FProtocol->FMinorServerVersion : 0;
}

bool TPgSQLConnection::VersionIsEqualOrHigher(int Major, int Minor) const {
    const int major = GetMajorServerVersion();
    // The minor number counts only when the majors are equal. Against 8.3, server 9.1 passes on
    // its major alone, while 8.2 fails because 2 is below 3.
    return major > Major || (major == Major && GetMinorServerVersion() >= Minor);
}

int TPgSQLConnection::GetProcessID() const {
    // The backend's id exists only with a protocol object, so a call before any connect is a
    // caller's error.
    ACCESS_ASSERT(FProtocol != nullptr, txt::AssertionFailure, txt::UnitPgClasses);
    return FProtocol->GetBackendPID();
}

void TPgSQLConnection::BreakExec() {
    if (FProtocol) FProtocol->RequestCancel();
}

void TPgSQLConnection::DoOnNotice(TPgErrors& Errors) {
    if (FOnNotice) FOnNotice(Errors);
}

void TPgSQLConnection::DoOnNotification(const std::string& Name, int PID, const std::string& Message) {
    if (FOnNotification) FOnNotification(Name, PID, Message);
}

const postgresql_detail::PgConnectionState* TPgSQLConnection::CodecState() {
    // One member structure is refilled on each call and its address returned. The pointer stays
    // good as long as the connection lives, but its contents are a snapshot: after a change of
    // settings, call again.
    postgresql_detail::PgConnectionState& s = FCodecState;
    s.FIntegerDateTimes = FIntegerDateTimes;
    s.FEncoding = FEncoding;
    s.FUseUnicode = FUseUnicode;
    s.FMajorServerVersion = GetMajorServerVersion();
    s.FMinorServerVersion = GetMinorServerVersion();
    s.FUuidWithBraces = FUuidWithBraces;
    s.FTimeKind = static_cast<std::uint8_t>(FTimeKind);
    s.FDateStyle = FDateStyle;
    s.FDateOrder = FDateOrder;
    s.FByteaOutputAsHex = FByteaOutputAsHex;
    s.FMoneyDecimals = FMoneyDecimals;
    return &s;
}

// ---- server settings ----------------------------------------------------------------------

std::string TPgSQLConnection::QueryValue(const std::string& SQL) {
    // Gives the first field of the first row as text. No row, no field and a null value all come
    // back as an empty string, which callers read as "no answer".
    std::unique_ptr<TCRRecordSet> rs = GetRecordSet();
    std::string result;
    {
        // The record set goes back even if opening or reading it throws.
        platform::ScopeExit cleanup([&] { ReleaseRecordSet(rs); });
        rs->SetSQL(SQL);
        rs->Open();
        if (rs->GetRecordCount() > 0 && rs->Fields().Count() > 0) {
            void* buf = rs->AllocRecBuf();
            // This inner guard hides the outer one of the same name and runs first, so the row
            // buffer is freed before the record set is released.
            platform::ScopeExit cleanup([&] { TData::FreeRecBuf(buf); });
            rs->SetToBegin();
            rs->GetNextRecord(buf);
            Variant v;
            if (!rs->GetEOF()) rs->GetFieldAsVariant(*rs->Fields()[0], buf, v);
            result = VarIsNull(v) || VarIsEmpty(v) ? std::string() : VarToStr(v);
        }
    }
    return result;
}

std::string TPgSQLConnection::GetServerEncoding() {
    return QueryValue(txt::ShowServerEncoding);
}

void TPgSQLConnection::SetClientEncoding() {
    // Runs at connect and again when the charset or Unicode option changes on an open session. It
    // picks the charset, tells the server if needed, and then sets the fields and the protocol to
    // match.
    std::string serverEncoding = UpperCase(FProtocol->GetServerParameter("server_encoding"));
    // The query is a fallback for plain PostgreSQL that did not report its encoding. For the other
    // two servers the name stays empty and the charset option stands in for it below.
    if (serverEncoding.empty() && !FRedhisftConnection && !FQuestDBConnection)
        serverEncoding = GetServerEncoding();
    if (serverEncoding.empty()) serverEncoding = FCharset;
    const std::string clientEncoding = UpperCase(FProtocol->GetServerParameter("client_encoding"));
    const std::string localDefault = DetectEncoding();
    const std::string charset = postgresql_detail::ChooseClientCharset(
        FCharset, serverEncoding, FUseUnicode, localDefault, VersionIsEqualOrHigher(8, 1));
    // No statement is sent when the session already uses this charset, which saves a round trip.
    // The comparison ignores case.
    if (!charset.empty() && UpperCase(charset) != clientEncoding) {
        // The name stands inside a string literal: quotes in it are doubled.
        const std::string literal = PgSQLInfo().ToStringConst(charset);
        std::string sql = txt::SetClientEncoding;
        // The four characters replaced include the quotes around %s, because the literal brings
        // its own. The SQL text must contain that mark, or replace throws.
        sql.replace(sql.find("'%s'"), 4, literal);
        ExecuteSQL(sql);
    }
    // With Unicode the factor is 1; otherwise it comes from the local default encoding, not from
    // the charset chosen above.
    FCharLength = FUseUnicode ? 1 : postgresql_detail::CharLengthOfCodePage(EncodingToCodePage(localDefault));
    const std::uint32_t cp = EncodingToCodePage(charset);
    // Code page 0 means the charset name has no known code page. Then, or if no encoding object is
    // found, the system default is used, so FEncoding has a value in these cases too.
    FEncoding = cp != 0 ? Encoding::GetEncoding(cp) : nullptr;
    if (!FEncoding) FEncoding = Encoding::Default();
    const std::string upperServer = UpperCase(serverEncoding);
    // An encoding that could not be learned counts as Unicode.
    FUnicodeServer = upperServer.empty() || upperServer == "UTF8" || upperServer == "UNICODE";
    // Handed over last, after the SET statement has gone out, so the protocol switches its
    // conversion only once the server has accepted the new charset.
    FProtocol->SetClientEncoding(FEncoding);
}

bool TPgSQLConnection::GetIntegerDateTimes() {
    // Servers older than 8.0 are not asked, and the answer is false.
    if (!VersionIsEqualOrHigher(8, 0)) return false;
    return LowerCase(QueryValue(txt::ShowIntegerDateTimes)) == "on";
}

bool TPgSQLConnection::GetByteaOutput() {
    // The bytea_output setting came with 9.0; older servers know only the escape form, so false is
    // right without asking.
    if (!VersionIsEqualOrHigher(9, 0)) return false;
    return LowerCase(QueryValue(txt::ShowByteaOutput)) == "hex";
}

// Money values travel in the smallest units of the server's currency
// (its lc_monetary), so their scale is asked at every connect. The answer
// comes back as text: read as money it would pass through the very decoder
// whose scale is being asked, and come back as a bare number that no longer
// shows its decimals. Casting through numeric gives the unit with exactly
// the money's decimals and a "." whatever the locale; a server without that
// cast gives its currency text, and one older than 8.3 counts cents.
int TPgSQLConnection::GetMoneyDecimals() {
    if (!VersionIsEqualOrHigher(8, 3)) return 2;
    const char* sql = VersionIsEqualOrHigher(9, 1) ? txt::SelectMoneyUnit : txt::SelectMoneyUnitText;
    return postgresql_detail::MoneyDecimalsOfUnitText(QueryValue(sql));
}

void TPgSQLConnection::GetDateStyle() {
    // On servers older than 8.0 the style and order fields keep their values. From 8.0 on, an
    // empty answer sets them to dsUnknown and doYMD.
    if (!VersionIsEqualOrHigher(8, 0)) return;
    const std::string style = UpperCase(QueryValue(txt::ShowDateStyle));
    if (style.empty()) {
        FDateStyle = dsUnknown;
        FDateOrder = doYMD;
    } else {
        ::ParseDateStyle(style, FDateStyle, FDateOrder);
    }
}

// ---- schema search path ------------------------------------------------------------------

std::string TPgSQLConnection::GetSchemaNamesForSQL(int Mode) const {
    // Mode 0 gives a list for IN; any other mode gives the branches of a CASE that ranks schemas
    // by their place in the search path. For public and app these are 'public','app' and WHEN
    // 'public' THEN 0 WHEN 'app' THEN 1. With no schemas the result is empty, and the caller has
    // to allow for that.
    std::string result;
    for (size_t i = 0; i < FSchemas.size(); ++i) {
        const std::string literal = PgSQLInfo().ToStringConst(FSchemas[i]);
        if (Mode == 0) {
            if (!result.empty()) result += ",";
            result += literal;
        } else {
            if (!result.empty()) result += " ";
            result += "WHEN " + literal + " THEN " + std::to_string(i);
        }
    }
    return result;
}

void TPgSQLConnection::SetCurrentSchema(const std::string& Value) {
    if (!FConnected) throw Exception(txt::ConnectionClosed);
    std::string list;
    std::vector<std::string> names;
    // An empty value means the public schema, not an empty search path.
    if (Value.empty()) {
        list = "public";
        names.push_back("public");
    } else {
        // Returns the list quoted for SQL and fills names with the separate schemas, so the SQL
        // form and the plain names stay apart.
        list = PgSQLInfo().QuoteSchemasIfNeed(Value, names);
    }
    ExecuteSQL(std::string(txt::SetSearchPath) + list);
    // The fields change only after the server has accepted the path, so a refused statement leaves
    // the old schema in force here too. The cached name is cleared with them, or GetCachedSchema
    // would go on giving the former schema.
    FSchemas = names;
    FSchema = list;
    FCachedSchema.clear();
    FMultipleSchema = names.size() > 1;
}

std::string TPgSQLConnection::GetCurrentSchema() {
    if (!FConnected) throw Exception(txt::ConnectionClosed);
    // Asks the server on each call; GetCachedSchema is the way to avoid the round trip.
    return QueryValue(txt::SelectCurrentSchema);
}

std::string TPgSQLConnection::GetCachedSchema() {
    // The name as the catalogue holds it: the first schema of the option
    // (its names are kept unquoted, in their exact case), else what the
    // server says. Whoever puts it into SQL quotes it there, once.
    if (FCachedSchema.empty())
        FCachedSchema = !FSchema.empty() && !FSchemas.empty() ? FSchemas.front() : GetCurrentSchema();
    // The name is kept until SetCurrentSchema or Disconnect clears it. An empty answer is not
    // remembered as one, so the next call asks again.
    return FCachedSchema;
}

// ---- spare connection ------------------------------------------------------------------------

std::unique_ptr<TPgSQLConnection> TPgSQLConnection::GetNewConnection() {
    std::unique_ptr<TPgSQLConnection> result;
    // The pool hook is optional. Without it, or when it gives no connection of this class, a new
    // one is made below.
    if (GetPooledConnection) {
        std::unique_ptr<TCRConnection> pooled = GetPooledConnection();
        if (auto* pg = dynamic_cast<TPgSQLConnection*>(pooled.get())) {
            // Ownership moves from the base pointer to the typed one. A pooled object of another
            // class is not released, so it is destroyed at the end of this block.
            pooled.release();
            result.reset(pg);
        }
    }
    if (!result) result = std::make_unique<TPgSQLConnection>();
    // An already open pooled connection is taken with the settings it has. A closed one gets this
    // connection's settings and handlers, and opening it is left to the caller.
    if (!result->GetConnected()) {
        result->Assign(this);
        result->OnReconnectError = OnReconnectError;
        result->OnReconnectSuccess = OnReconnectSuccess;
        result->OnError = OnError;
        result->FOnNotice = FOnNotice;
        result->FOnNotification = FOnNotification;
    }
    return result;
}

std::unique_ptr<TPgSQLConnection> TPgSQLConnection::QuerySwapConnection() {
    std::unique_ptr<TPgSQLConnection> result;
    {
        // The lock covers just the move of the pointer. The caller then owns the spare, so a
        // second caller meanwhile finds none and gets a connection of its own. Opening it happens
        // outside the lock, so a slow connect does not hold up others.
        TCriticalSectionGuard guard(FLock);
        result = std::move(FSwapConnection);
    }
    if (!result) result = GetNewConnection();
    if (!result->GetConnected()) result->Connect(std::string());
    return result;
}

void TPgSQLConnection::ReturnSwapConnection(std::unique_ptr<TPgSQLConnection>& Connection) {
    if (!Connection) return;
    // Declared outside the locked block so that a connection not kept is destroyed, and its
    // session closed, after the lock is released.
    std::unique_ptr<TPgSQLConnection> surplus;
    {
        TCriticalSectionGuard guard(FLock);
        // Three ways out: a pooled connection goes back to its pool, one that is invalid or finds
        // the place taken is dropped, and otherwise it becomes the spare for the next
        // QuerySwapConnection.
        if (Connection->Pool()) {
            TPgSQLConnection* pooled = Connection.release();
            pooled->ReturnToPool();
        } else if (!Connection->IsValid() || FSwapConnection) {
            surplus = std::move(Connection);
        } else {
            FSwapConnection = std::move(Connection);
        }
    }
    // The caller's pointer is empty on return in all three cases, so the connection cannot be used
    // by mistake afterwards.
    Connection.reset();
    surplus.reset();
    // This connection may have been closed while the spare was out. Its Disconnect could not
    // release it then, so that is made up for here.
    ReleaseSwapConnection();
}

void TPgSQLConnection::ReleaseSwapConnection() {
    // Declared before the lock is taken and destroyed after it is released, so closing the spare's
    // session does not happen under the lock. While the connection is open the spare stays.
    std::unique_ptr<TPgSQLConnection> spare;
    {
        TCriticalSectionGuard guard(FLock);
        if (!FConnected) spare = std::move(FSwapConnection);
    }
}

// ---- settings copy and sharing ----------------------------------------------------------------

void TPgSQLConnection::Assign(TCRConnection* Source) {
    // Copies settings, not the session: protocol, encoding and schema list are left alone and are
    // set up by the next Connect. A source of another class gives just what the base copies.
    TCRConnection::Assign(Source);
    auto* src = dynamic_cast<TPgSQLConnection*>(Source);
    if (!src) return;
    FDatabase = src->FDatabase;
    FPort = src->FPort;
    FProtocolVersion = src->FProtocolVersion;
    FConnectionTimeout = src->FConnectionTimeout;
    FCommandTimeout = src->FCommandTimeout;
    FSSLMode = src->FSSLMode;
    FUseUnicode = src->FUseUnicode;
    FCharset = src->FCharset;
    FMessagesCharset = src->FMessagesCharset;
    FSchema = src->FSchema;
    FEnablePgTimeStamps = src->FEnablePgTimeStamps;
    FIntervalAsString = src->FIntervalAsString;
    FEnableGeometrics = src->FEnableGeometrics;
    FEnableComposites = src->FEnableComposites;
    FEnableDomains = src->FEnableDomains;
    FEnableNumerics = src->FEnableNumerics;
    FEnablePgGis = src->FEnablePgGis;
    FBCDPrecision = src->FBCDPrecision;
    FBCDScale = src->FBCDScale;
    FApplicationName = src->FApplicationName;
    FIPVersion = src->FIPVersion;
    FIntegerDateTimes = src->FIntegerDateTimes;
    FImmediateNotices = src->FImmediateNotices;
    FRedhisftConnection = src->FRedhisftConnection;
    FMultipleConnections = src->FMultipleConnections;
}

void TPgSQLConnection::AssignConnect(TCRConnection* Source) {
    // Sharing with itself would first close the very session to be shared.
    if (Source == this) return;
    // The own session is closed before the source's class is checked, so a source of another class
    // leaves this connection closed.
    Disconnect();
    auto* src = dynamic_cast<TPgSQLConnection*>(Source);
    if (!src) return;
    Assign(src);
    // Must run while FNativeConnection still has its old value, since that decides whether the
    // protocol object held so far is freed.
    DropProtocol();
    // Only the pointer is shared. The source keeps ownership, so it must outlive this connection's
    // use of the protocol.
    FProtocol = src->FProtocol;
    GetInternalTransaction()->AssignConnect(src->GetInternalTransaction());
    // Open or closed follows the shared protocol's transport, not the source's own flag.
    FConnected = FProtocol && FProtocol->Net() && FProtocol->Net()->Vio();
    // From here on Disconnect and DropProtocol leave the shared session and object alone. A later
    // Connect creates an own protocol and sets this back to true.
    FNativeConnection = false;
    // These values were settled during the source's connect. No Connect runs here, so they are
    // copied or the decoders would read the shared session's data with the wrong forms.
    FEncoding = src->FEncoding;
    FCharLength = src->FCharLength;
    FUnicodeServer = src->FUnicodeServer;
    FByteaOutputAsHex = src->FByteaOutputAsHex;
    FMoneyDecimals = src->FMoneyDecimals;
    FDateStyle = src->FDateStyle;
    FDateOrder = src->FDateOrder;
}

// ---- property ids ------------------------------------------------------------------------------

bool TPgSQLConnection::SetProp(int Prop, const Variant& Value) {
    // True means the id was handled; unknown ids go to the base. Some settings act on an open
    // session at once, such as timeout, charset and schema, while others, such as port and
    // database, are first used by the next Connect.
    switch (Prop) {
    case prConnectionTimeout:
        FConnectionTimeout = Value.AsInteger();
        if (FConnected && FProtocol) FProtocol->SetTimeout(FConnectionTimeout);
        return true;
    case prCommandTimeout:
        FCommandTimeout = Value.AsInteger();
        return true;
    case prDatabase:
        FDatabase = Value.AsString();
        return true;
    case prPort:
        FPort = Value.AsInteger();
        return true;
    case prLastInsertId:
        FLastInsertId = Value.AsInt64();
        return true;
    case prMultipleConnections:
        FMultipleConnections = Value.AsBoolean();
        return true;
    case prIPVersion:
        FIPVersion = static_cast<TIPVersion>(Value.AsInteger());
        return true;
    case prUseUnicode: {
        const bool v = Value.AsBoolean();
        if (v == FUseUnicode) return true;
        // Redshift connections are kept on Unicode whatever is asked.
        FUseUnicode = FRedhisftConnection ? true : v;
        if (FConnected && FProtocol) {
            // The protocol has to know the new mode before the charset is chosen again, because
            // SetClientEncoding may already send queries.
            FProtocol->SetUseUnicode(FUseUnicode);
            SetClientEncoding();
        }
        return true;
    }
    case prSchema: {
        // The schema option is not used with Redshift: it is emptied and reported as handled.
        if (FRedhisftConnection) {
            FSchema.clear();
            return true;
        }
        const std::string v = Value.AsString();
        if (v != FSchema) {
            // The server is told first, so a refused path throws and leaves the option unchanged.
            // Afterwards the caller's own text replaces the quoted list that SetCurrentSchema
            // stored.
            if (FConnected) SetCurrentSchema(v);
            FSchema = v;
        }
        return true;
    }
    case prCharset: {
        const std::string v = Trim(Value.AsString());
        if (v != FCharset) {
            // Stored first, because SetClientEncoding reads the option from the field.
            FCharset = v;
            if (FConnected && FProtocol) SetClientEncoding();
        }
        return true;
    }
    case prEnablePgTimeStamps:
        FEnablePgTimeStamps = Value.AsBoolean();
        return true;
    case prIntervalAsString:
        FIntervalAsString = Value.AsBoolean();
        return true;
    case prEnableGeometrics:
        FEnableGeometrics = Value.AsBoolean();
        return true;
    case prEnableComposites:
        FEnableComposites = Value.AsBoolean();
        return true;
    case prProtocolVersion: {
        TProtocolVersion v = static_cast<TProtocolVersion>(Value.AsInteger());
        if (FRedhisftConnection) v = pv30;
        if (v == FProtocolVersion) return true;
        // The version is fixed by the class of the protocol object, and Connect would reuse an
        // owned one. The session is therefore closed and the object dropped, so that the next
        // Connect creates the right class.
        Disconnect();
        DropProtocol();
        FProtocolVersion = v;
        return true;
    }
    case prSSLMode:
        FSSLMode = static_cast<TSSLMode>(Value.AsInteger());
        // Both verify modes force certificate checking on; full verification also needs the server
        // name to compare. Other modes lift the force and leave the trust setting itself as it is.
        if (FSSLMode == smVerifyCA || FSSLMode == smVerifyFull) {
            FSSLOptions->SetTrustServerCertificate(false);
            FSSLOptions->SetForceUseTrustServerCertificate(true);
            if (FSSLMode == smVerifyFull) FSSLOptions->SetIdentityDNSName(FServer);
        } else {
            FSSLOptions->SetForceUseTrustServerCertificate(false);
        }
        return true;
    case prApplicationName:
        FApplicationName = Value.AsString();
        return true;
    case prBCDPrecision:
        GetPrecAndScale(Value.AsString(), FBCDPrecision, FBCDScale);
        return true;
    case prEnableDomains:
        FEnableDomains = Value.AsBoolean();
        return true;
    case prImmediateNotices:
        FImmediateNotices = Value.AsBoolean();
        if (FConnected && FProtocol) FProtocol->SetImmediateNotices(FImmediateNotices);
        return true;
    case prMessagesCharset: {
        const std::string v = Trim(Value.AsString());
        if (v != FMessagesCharset) {
            FMessagesCharset = v;
            // Passed on even while closed, as long as a protocol object exists; Connect passes it
            // again in any case.
            if (FProtocol) FProtocol->SetMessagesCharset(v);
        }
        return true;
    }
    case prRedshiftConnection:
        // Set this before the Unicode, schema and protocol version options: they look at the flag
        // when they are set, and values stored earlier are not revisited here.
        FRedhisftConnection = Value.AsBoolean();
        return true;
    case prQuestDBConnection:
        FQuestDBConnection = Value.AsBoolean();
        return true;
    case prEnablePgGis:
        FEnablePgGis = Value.AsBoolean();
        return true;
    case prEnableNumerics:
        FEnableNumerics = Value.AsBoolean();
        return true;
    default:
        return TCRConnection::SetProp(Prop, Value);
    }
}

bool TPgSQLConnection::GetProp(int Prop, Variant& Value) {
    // Answers come from the stored fields without asking the server. Enumerations are returned as
    // integers, the form SetProp casts back.
    switch (Prop) {
    case prConnectionTimeout:
        Value = FConnectionTimeout;
        return true;
    case prCommandTimeout:
        Value = FCommandTimeout;
        return true;
    case prDatabase:
        Value = FDatabase;
        return true;
    case prPort:
        Value = FPort;
        return true;
    case prLastInsertId:
        Value = static_cast<long long>(FLastInsertId);
        return true;
    case prMultipleConnections:
        Value = FMultipleConnections;
        return true;
    case prIPVersion:
        Value = static_cast<int>(FIPVersion);
        return true;
    case prUseUnicode:
        Value = FUseUnicode;
        return true;
    case prSchema:
        // After a connect with a schema set, this is the quoted list as sent to the server, which
        // can differ from the text first given.
        Value = FSchema;
        return true;
    case prCharset:
        Value = FCharset;
        return true;
    case prEnablePgTimeStamps:
        Value = FEnablePgTimeStamps;
        return true;
    case prIntervalAsString:
        Value = FIntervalAsString;
        return true;
    case prEnableGeometrics:
        Value = FEnableGeometrics;
        return true;
    case prEnableComposites:
        Value = FEnableComposites;
        return true;
    case prProtocolVersion:
        Value = static_cast<int>(FProtocolVersion);
        return true;
    case prSSLMode:
        Value = static_cast<int>(FSSLMode);
        return true;
    case prEnableDomains:
        Value = FEnableDomains;
        return true;
    case prImmediateNotices:
        Value = FImmediateNotices;
        return true;
    case prMessagesCharset:
        Value = FMessagesCharset;
        return true;
    case prRedshiftConnection:
        Value = FRedhisftConnection;
        return true;
    case prQuestDBConnection:
        Value = FQuestDBConnection;
        return true;
    case prEnablePgGis:
        Value = FEnablePgGis;
        return true;
    case prEnableNumerics:
        Value = FEnableNumerics;
        return true;
    default:
        return TCRConnection::GetProp(Prop, Value);
    }
}
