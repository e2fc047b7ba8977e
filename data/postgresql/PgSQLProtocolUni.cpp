// PostgreSQL session start: transport and TLS, the startup packet, the
// authentication exchanges, session parameters and the server version.
#include "data/postgresql/PgSQLProtocolUni.h"

#include "data/postgresql/PgCrypt.h"
#include "data/postgresql/PgSQLReader.h"
#include "data/postgresql/detail/PgLinkCut.h"
#include "data/postgresql/detail/PgScram.h"
#include "data/postgresql/detail/PgTexts.h"
#include "data/storage/CLRClasses.h"
#include "framework/Strings.h"
#include "net/CRBase64.h"
#include "net/CRHash.h"
#include "net/CRSspi.h"
#include "net/CRVioHttp.h"
#include "net/CRVioTcp.h"
#include "net/CRVioTcpSSL.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"

#include <cctype>
#include <cstdio>
#include <string_view>

// CreateVio picks a name with the numeric value of FSSLMode, so the order here has to follow the
// values of TSSLMode.
const char* const _PgSSLModeNames[6] = {"smDisable", "smRequire",  "smPrefer",
                                        "smAllow",   "smVerifyCA", "smVerifyFull"};
// Indexed by TScramAuthType, like ChannelBindingFlag below, so the two arrays have to keep the
// same order: the plain mechanism first, the one with channel binding second.
const char* const AuthMechanismName[2] = {"SCRAM-SHA-256", "SCRAM-SHA-256-PLUS"};
const char* const ChannelBindingFlag[2] = {"n", "p=tls-server-end-point"};

// ISO 8859-6, -7 and -8 carry their own code pages; the first matching row
// wins in both directions.
const TPgCodePageRec CodePages[41] = {{866, "WIN866"},
                                      {874, "WIN874"},
                                      {936, "GBK"},
                                      {949, "UHC"},
                                      {950, "BIG5"},
                                      {1361, "JOHAB"},
                                      {1250, "WIN1250"},
                                      {1251, "WIN1251"},
                                      {1252, "WIN1252"},
                                      {1253, "WIN1253"},
                                      {1254, "WIN1254"},
                                      {1255, "WIN1255"},
                                      {1256, "WIN1256"},
                                      {1257, "WIN1257"},
                                      {1258, "WIN1258"},
                                      {20866, "KOI8R"},
                                      {21866, "KOI8U"},
                                      {28595, "ISO_8859_5"},
                                      {28596, "ISO_8859_6"},
                                      {28597, "ISO_8859_7"},
                                      {28598, "ISO_8859_8"},
                                      {28591, "LATIN1"},
                                      {28592, "LATIN2"},
                                      {28593, "LATIN3"},
                                      {28594, "LATIN4"},
                                      {28599, "LATIN5"},
                                      {28600, "LATIN6"},
                                      {28603, "LATIN7"},
                                      {28604, "LATIN8"},
                                      {28605, "LATIN9"},
                                      {54936, "GB18030"},
                                      {932, "SJIS"},
                                      {20932, "EUC_JIS_2004"},
                                      {50220, "EUC_JIS_2004"},
                                      {50221, "EUC_JIS_2004"},
                                      {50222, "EUC_JIS_2004"},
                                      {51932, "EUC_JP"},
                                      {51936, "EUC_CN"},
                                      {51949, "EUC_KR"},
                                      {51950, "EUC_TW"},
                                      {65001, "UTF8"}};

// Compares without regard to case but otherwise exactly, and gives 0 for an empty or unlisted
// name. "utf8" yields 65001, while "UTF-8" has one character more than the listed name and yields
// 0. MessagesEncoding reads 0 as "no such charset" and keeps the client encoding.
std::uint32_t EncodingToCodePage(const std::string& Name) {
    if (Name.empty()) return 0;
    for (const auto& rec : CodePages) {
        const std::string n = rec.Name;
        if (n.size() != Name.size()) continue;
        bool same = true;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char above 127 may have.
        for (size_t i = 0; i < n.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(n[i])) ==
                   std::toupper(static_cast<unsigned char>(Name[i]));
        if (same) return rec.CodePage;
    }
    return 0;
}

// Returns an empty string for a code page without a row. The round trip is not always exact: 50221
// gives EUC_JIS_2004, and that name leads back to 20932, the first row that carries it.
std::string CodePageToEncoding(std::uint32_t CodePage) {
    for (const auto& rec : CodePages)
        if (rec.CodePage == CodePage) return rec.Name;
    return std::string();
}

std::string DetectEncoding() {
    return CodePageToEncoding(AnsiCodePage);
}

// Builds the answer to the server's MD5 request: "md5" followed by the hex of MD5(hex(MD5(password
// + user)) + salt), 35 characters in all. The password comes before the user name in the inner
// hash; swapping them gives a different digest and the login fails.
std::string CalMD5PasswordHash(const std::string& UserName, const std::string& Password, const TBytes& Salt) {
    static const char* digits = "0123456789abcdef";
    // Writes two lowercase digits per byte, high half first, so 0xAF becomes "af". The case
    // matters, because the inner digest is hashed again as text.
    auto hex = [](const TBytes& b) {
        std::string s;
        for (auto v : b) {
            s += digits[v >> 4];
            s += digits[v & 15];
        }
        return s;
    };
    TMD5 md5;
    TBytes inner(Password.begin(), Password.end());
    inner.insert(inner.end(), UserName.begin(), UserName.end());
    const std::string innerHex = hex(md5.ComputeHash(inner));
    // The outer hash runs over the 32 hex characters of the inner one, not over its 16 raw bytes,
    // with the salt bytes appended as they arrived.
    TBytes outer(innerHex.begin(), innerHex.end());
    outer.insert(outer.end(), Salt.begin(), Salt.end());
    return "md5" + hex(md5.ComputeHash(outer));
}

// Takes the word between the first two separators, then the first two runs of digits in it.
// "PostgreSQL 9.6.24, compiled by" gives the word "9.6.24", major 9 and minor 6; the 24 is not
// looked at.
void postgresql_detail::ParseServerVersion(const std::string& Full, std::string& Word, int& Major,
                                           int& Minor) {
    auto isSep = [](char c) { return c == ' ' || c == ','; };
    size_t first = std::string::npos;
    for (size_t i = 0; i < Full.size(); ++i)
        if (isSep(Full[i])) {
            first = i;
            break;
        }
    if (first != std::string::npos) {
        size_t second = std::string::npos;
        for (size_t i = first + 1; i < Full.size(); ++i)
            if (isSep(Full[i])) {
                second = i;
                break;
            }
        // Both separators are needed to cut the word out. Two in a row give an empty word, and
        // with it the numbers 0 and 0.
        if (second != std::string::npos) Word = Full.substr(first + 1, second - first - 1);
    }
    // Both numbers start at 0, so a missing run reads as 0: "17devel" gives 17 and 0, while
    // "16beta1" gives 16 and 1, since letters between the runs are skipped.
    int runs[2] = {0, 0};
    int found = 0;
    size_t i = 0;
    while (i < Word.size() && found < 2) {
        if (std::isdigit(static_cast<unsigned char>(Word[i]))) {
            long value = 0;
            while (i < Word.size() && std::isdigit(static_cast<unsigned char>(Word[i]))) {
                // Digits stop counting once the value has reached 100000000, so it never exceeds
                // 999999999 and fits a 32-bit int. The index still moves on, so the rest of a long
                // run is consumed and not taken for the second number.
                if (value < 100000000) value = value * 10 + (Word[i] - '0');
                ++i;
            }
            runs[found++] = static_cast<int>(value);
        } else {
            ++i;
        }
    }
    Major = runs[0];
    Minor = runs[1];
}

// ------------------------------------------------------------------ statement

TPgSQLStatement::TPgSQLStatement() : FReadStream(std::make_unique<TPgSQLReadStream>(this)) {}
TPgSQLStatement::~TPgSQLStatement() = default;

namespace {

// Reports a call that breaks the statement's own rules as an assertion failure, not as an
// EPgError, so handlers for server errors do not catch it as one of theirs.
[[noreturn]] void StatementRule(const char* What) {
    throw EAssertionFailed(std::string("Assertion failure (PgSQLStatement): ") + What);
}

} // namespace

// Both sizes are checked before anything is stored, so a rejected call leaves the earlier settings
// whole. Zero is accepted.
void TPgSQLStatement::SetFetchMode(bool FetchAll, int FetchSize, int PrefetchSize) {
    if (FetchSize < 0 || PrefetchSize < 0) StatementRule("a negative fetch size");
    FFetchAll = FetchAll;
    FFetchSize = FetchSize;
    FPrefetchSize = PrefetchSize;
}

// Accepts -1 and upwards, and only while FStatementID is empty: once the session has named the
// statement, the count can no longer change.
void TPgSQLStatement::SetDescribableParams(int Value) {
    if (Value < -1) StatementRule("a negative count of describable parameters");
    if (!FStatementID.empty())
        StatementRule("describable parameters chosen after the statement was prepared");
    FDescribableParams = Value;
}

// Setting the mark requires a statement name; clearing it is accepted at any time.
void TPgSQLStatement::SetPrepared(bool Value) {
    if (Value && FStatementID.empty())
        StatementRule("a statement marked prepared that the session never named");
    FPrepared = Value;
}

// ------------------------------------------------------------------ protocol

namespace {
// Atomic because protocol objects may be constructed on several threads at once; each construction
// takes its own number, starting with 1.
std::atomic<std::uint64_t> ProtocolObjectNumbers{1};

// Whether the session runs TLS, directly or inside the HTTP tunnel.
bool SessionIsSecure(TCRVio* Vio) {
    // The two TLS transports are tried by type. A transport of neither type, or a null pointer,
    // counts as not secure.
    if (auto* ssl = dynamic_cast<TCRVioTcpSSL*>(Vio)) return ssl->isSecure();
    if (auto* carried = dynamic_cast<TCRVioStreamSSL*>(Vio)) return carried->isSecure();
    return false;
}

// The server certificate of a secure session (freed with X509_free), or null.
X509* SessionPeerCertificate(TCRVio* Vio) {
    if (!SessionIsSecure(Vio)) return nullptr;
    if (auto* ssl = dynamic_cast<TCRVioTcpSSL*>(Vio)) return ssl->GetPeerCertificate();
    // The static cast holds because SessionIsSecure returned true, which it does for these two
    // types only, and the first was ruled out on the line above.
    return static_cast<TCRVioStreamSSL*>(Vio)->GetPeerCertificate();
}
} // namespace

// The channel, the reader and the buffer provider are missing from the initializer list because
// Init creates them; Reset uses the same routine for every later session.
TPgSQLProtocol::TPgSQLProtocol()
    : FServerDefaults(std::make_unique<TStringList>()), FObjectNumber(ProtocolObjectNumbers.fetch_add(1)),
      FLock(std::make_unique<TPgSQLCriticalSection>()) {
    Init();
}

TPgSQLProtocol::~TPgSQLProtocol() {
    Finalize();
}

// Prepares the state that belongs to one session. The order of creation counts: the buffer
// provider is handed the raw pointer of FNet, so the channel has to exist first.
void TPgSQLProtocol::Init() {
    FClosesPending = false; // a new channel has nothing waiting to be sent
    // Nothing the server said of the last session's statements holds for
    // this one.
    FStatementsToClose.clear();
    FDescriptions.clear();
    FIdleStatements = 0;
    // Grows with every new channel, so the number differs from that of the session before a Reset.
    ++FSessionNumber;
    FNet = std::make_unique<TPgSQLNet>();
    FReader = std::make_unique<TPgSQLReader>(this);
    FBufferProvider = std::make_unique<TPgNetBufferProvider>(FNet.get());
}

void TPgSQLProtocol::Finalize() {
    // The reader first: its thread may still be using the channel.
    FReader.reset();
    // The provider was built on the raw pointer of FNet, so it is destroyed before the channel.
    FBufferProvider.reset();
    FNet.reset();
}

// Replaces the channel and its helpers and forgets the active statement, error and notices. The
// lock, the transport options and the server parameters are left as they are, so the same object
// can connect again with its settings.
void TPgSQLProtocol::Reset() {
    Finalize();
    Init();
    FProtocolState = psNone;
    FActiveStmt = nullptr;
    FActiveError.reset();
    FActiveNotices.reset();
}

// Only stores the settings; they take effect when the next connection is opened. The pointers are
// kept as given and used again on each attempt, so the objects must still exist at that time.
// Handler, SSL options and HTTP options may be null.
void TPgSQLProtocol::SetSSLOptions(TSSLMode SSLMode, TCRIOHandler* IOHandler, TSSLOptions* SSLOptions,
                                   TProxyOptions* ProxyOptions, THttpOptions* HttpOptions) {
    FSSLMode = SSLMode;
    FIOHandler = IOHandler;
    FSSLOptions = SSLOptions;
    FProxyOptions = ProxyOptions;
    FHttpOptions = HttpOptions;
}

// Changes the timeout of the current transport only. The value is not kept: the next
// StartConnection builds a new transport, which begins with FConnectionTimeout.
void TPgSQLProtocol::SetTimeout(int Seconds) {
    if (!FNet || !FNet->Vio()) throw EAssertionFailed("Assertion failure (PgSQLProtocol): no transport");
    FNet->Vio()->SetTimeout(Seconds);
}

// The flag picks an encoding only when the channel has none yet, so an encoding set through
// SetClientEncoding is not overwritten, and a second call with the other value leaves the encoding
// alone.
void TPgSQLProtocol::SetUseUnicode(bool Value) {
    FNet->SetUseUnicode(Value);
    if (FNet->ClientEncoding() == nullptr)
        FNet->SetClientEncoding(Value ? Encoding::UTF8() : Encoding::Default());
}

void TPgSQLProtocol::SetClientEncoding(Encoding* Value) {
    FNet->SetClientEncoding(Value);
}

void TPgSQLProtocol::SetMessagesCharset(const std::string& Value) {
    if (Value != FMessagesCharset) FMessagesCharset = Value;
}

std::string TPgSQLProtocol::GetServerParameter(const std::string& Name) const {
    return FServerDefaults->Values(Name);
}

// Enters the critical section first and then waits for the reader to stop, so the holder does not
// share the channel with the reader's thread.
void TPgSQLProtocol::Lock() {
    FLock->Enter();
    // If the wait throws, the section is left here. Nobody else would do it: when the constructor
    // of TPgSQLProtocolLock fails, its destructor does not run.
    platform::ScopeFail leave([&] { FLock->Leave(); });
    FReader->WaitForStop();
}

void TPgSQLProtocol::Unlock() {
    FLock->Leave();
}

// Holds the protocol's lock for the lifetime of the object. A null protocol is accepted, and then
// both constructor and destructor do nothing.
TPgSQLProtocolLock::TPgSQLProtocolLock(TPgSQLProtocol* Protocol) : FProtocol(Protocol) {
    if (FProtocol) FProtocol->Lock();
}

TPgSQLProtocolLock::~TPgSQLProtocolLock() {
    if (FProtocol) FProtocol->Unlock();
}

// Starts from the client encoding and replaces it only if the caller allows that and
// FMessagesCharset names a listed encoding. An unknown name falls back to the client encoding
// without an error. The choice is also kept in FMessagesEncoding.
Encoding* TPgSQLProtocol::MessagesEncoding(bool UseClientEncoding) {
    Encoding* result = FNet->ClientEncoding();
    if (!UseClientEncoding && !FMessagesCharset.empty()) {
        const std::uint32_t cp = EncodingToCodePage(FMessagesCharset);
        if (cp != 0) result = Encoding::GetEncoding(cp);
    }
    FMessagesEncoding = result;
    return result;
}

// The state is always stored, but the statement is taken over in three states only. There a null
// Stmt clears the active statement; in all other states the argument is ignored and the active
// statement stays.
void TPgSQLProtocol::SetProtocolState(TPgProtocolState State, TPgSQLStatement* Stmt) {
    FProtocolState = State;
    switch (State) {
    case psIsReadyForQuery:
    case psStmtPreparing:
    case psStmtExecuting:
        FActiveStmt = Stmt;
        break;
    case psStmtFetching:
        // Fetching concerns the statement that is already active, which is why Stmt is not used
        // here.
        if (FActiveStmt) FActiveStmt->FNoData = false;
        break;
    default:
        break;
    }
}

// Takes ownership of the notice and drops it when no handler is set. The list is local to this
// call, so a handler must not keep a reference to it.
void TPgSQLProtocol::DeliverNotice(std::unique_ptr<EPgError> Notice) {
    if (!FOnNotice) return;
    TPgErrors list;
    list.Add(std::move(Notice));
    FOnNotice(list);
}

// The severity is always sFatal. Connect relies on it: under smAllow, a fatal error during
// authentication leads to a second attempt with TLS.
void TPgSQLProtocol::RaiseError(const std::string& Msg) {
    throw EPgError(sFatal, Msg);
}

// ------------------------------------------------------------------ transport

std::unique_ptr<TCRVio> TPgSQLProtocol::CreateVio() {
    using namespace postgresql_detail::pgtext;
    const bool http = FHttpOptions && FHttpOptions->Enabled();
    std::unique_ptr<TCRVio> vio;
    // An IO handler carries the session when it is a TLS handler or TLS is
    // asked for; otherwise the session goes over plain TCP without it.
    if (FIOHandler && (FIOHandler->GetHandlerType() == "ssl" || FSSLMode != smDisable)) {
        vio = std::make_unique<TCRVioHandler>(FServer, static_cast<int>(FPort), FIOHandler, FHttpOptions,
                                              FProxyOptions, FSSLOptions, nullptr, FIPVersion);
    } else if (FSSLMode == smDisable) {
        // Through the tunnel the proxy settings belong to the road to the
        // web server, not to the database server.
        if (http)
            vio = std::make_unique<TCRVioHttp>(FIOHandler, FHttpOptions, FProxyOptions, FServer,
                                               static_cast<int>(FPort), FIPVersion);
        else
            vio =
                std::make_unique<TCRVioTcp>(FProxyOptions, "", FServer, static_cast<int>(FPort), FIPVersion);
    } else {
        // Turns backslashes in file paths into forward slashes, so "certs\ca.pem" becomes
        // "certs/ca.pem". The cipher text is no path and is passed on unchanged.
        auto slashes = [](std::string s) {
            for (char& c : s)
                if (c == '\\') c = '/';
            return s;
        };
        const std::string key = FSSLOptions ? slashes(FSSLOptions->Key()) : std::string();
        const std::string cert = FSSLOptions ? slashes(FSSLOptions->Cert()) : std::string();
        const std::string ca = FSSLOptions ? slashes(FSSLOptions->CA()) : std::string();
        const std::string cipher = FSSLOptions ? FSSLOptions->Cipher() : std::string();
        // Verifying modes check the server's certificate against the CA,
        // and verify-full also that it names the server.
        if ((FSSLMode == smVerifyCA || FSSLMode == smVerifyFull) && ca.empty()) {
            // snprintf cuts a longer message off at 159 characters and the terminator instead of
            // writing past the buffer.
            char text[160];
            std::snprintf(text, sizeof text, SSLVerifyNeedsCA, _PgSSLModeNames[FSSLMode]);
            throw EPgError(sError, text);
        }
        if (http) {
            // The server's TLS runs inside the tunnel: the relay script
            // passes the session's records on as they are.
            auto ssl = std::make_unique<TCRVioStreamSSL>(
                std::make_unique<TCRVioHttp>(FIOHandler, FHttpOptions, FProxyOptions, FServer,
                                             static_cast<int>(FPort), FIPVersion),
                key, cert, ca, "", cipher);
            if (FSSLMode == smVerifyFull) ssl->SetVerifyHostName(FServer);
            vio = std::move(ssl);
        } else {
            auto ssl = std::make_unique<TCRVioTcpSSL>(FServer, static_cast<int>(FPort), key, cert, ca, "",
                                                      cipher, FIPVersion);
            if (FSSLMode == smVerifyFull) ssl->SetVerifyHostName(FServer);
            vio = std::move(ssl);
        }
    }
    // Set before Connect, so that the timeout already applies while the connection is being
    // opened.
    vio->SetTimeout(static_cast<int>(FConnectionTimeout));
    // A thread whose links were cut opens none; a cut while this one
    // connects gives the connect up.
    const std::shared_ptr<postgresql_detail::LinkCutState> cut = postgresql_detail::CurrentLinkCut();
    try {
        // This object refers to vio and lives only inside the try block, so it is gone before the
        // handler below destroys vio.
        const postgresql_detail::KnownLink known(cut, *vio, true);
        vio->Connect();
    } catch (const SocketException& e) {
        // Asked first, because a cut reaches this thread as an ordinary socket exception; without
        // the check the caller would see a network error instead of the cut.
        if (cut && cut->IsCut()) throw EPgError(sFatal, LinkCut);
        // A proxy's refusal carries its text in the exception only.
        const std::string text = e.Message().empty() ? vio->LastError() : e.Message();
        const int code = e.Message().empty() ? vio->LastErrorCode() : e.ErrorCode();
        // Text and code were copied before this point, since LastError and LastErrorCode can be
        // asked only while vio exists.
        vio.reset();
        throw EPgError(sFatal, code, text);
    }
    return vio;
}

// Asks the server for TLS before anything else is sent. The request has no type letter: just its
// length, 8, which counts itself, and the request code.
void TPgSQLProtocol::TryToInitiateSSL(TPgSQLNet* Net) {
    Net->WriteInt32(8);
    Net->WriteInt32(80877103);
    Net->FlushSend();
    // The answer is one bare byte without a length. On 'S' the handshake starts on this same
    // connection; with any other answer smPrefer, and smAllow on its second attempt, go on without
    // TLS.
    const char answer = Net->ReadAnsiChar();
    if (answer == 'S') {
        if (auto* handler = dynamic_cast<TCRVioHandler*>(Net->Vio())) {
            handler->SetIsSecure(true); // the handler's own TLS; its failures pass through
            return;
        }
        auto* ssl = dynamic_cast<TCRVioTcpSSL*>(Net->Vio());
        auto* carried = dynamic_cast<TCRVioStreamSSL*>(Net->Vio());
        if (!ssl && !carried)
            throw EAssertionFailed("Assertion failure (PgSQLProtocol): the transport cannot do TLS");
        try {
            if (ssl)
                ssl->SetisSecure(true);
            else
                carried->SetisSecure(true);
        } catch (const EPgError&) {
            // EPgError is also an Exception, so it is let through here first; the next handler
            // would replace its severity and code.
            throw;
        } catch (const Exception& e) {
            // A failed handshake ends this connection attempt.
            throw EPgError(sFatal, e.Message());
        }
        return;
    }
    if (FSSLMode == smRequire || FSSLMode == smVerifyCA || FSSLMode == smVerifyFull)
        throw EPgError(sFatal, postgresql_detail::pgtext::SSLNotAllowed);
}

// Opens one fresh connection and sends the startup packet on it. The TLS request has to come
// first, so that user and database names already travel encrypted when the server agrees.
void TPgSQLProtocol::StartConnection(bool ForceSSL, const std::string& Database, const std::string& UserName,
                                     const std::string& ApplicationName) {
    // Bytes left over from an earlier attempt would otherwise go out at the head of the new
    // connection.
    FNet->ClearWriteBuffer();
    FNet->SetVio(CreateVio());
    FProtocolState = psNone;
    // smAllow is absent from the list because it tries without TLS first; Connect then sets
    // ForceSSL for its second attempt.
    if (ForceSSL || FSSLMode == smRequire || FSSLMode == smPrefer || FSSLMode == smVerifyCA ||
        FSSLMode == smVerifyFull)
        TryToInitiateSSL(FNet.get());
    SendStartUpMsg(Database, UserName, ApplicationName);
}

// Each pass of the loop opens a new connection. There are two reasons to repeat, TLS under smAllow
// and a rejected application name, and each can occur once, so there are three passes at most.
// Both decisions outlive the pass: a retry without the name still asks for TLS if the first retry
// did.
void TPgSQLProtocol::Connect(const std::string& Server, int Port, int ConnectionTimeout,
                             const std::string& Database, const std::string& UserName,
                             const std::string& Password, const std::string& ApplicationName,
                             TIPVersion IPVersion) {
    FServer = Server;
    FPort = static_cast<std::uint32_t>(Port);
    FConnectionTimeout = static_cast<std::uint32_t>(ConnectionTimeout);
    FIPVersion = IPVersion;
    std::string applicationName = ApplicationName;
    bool forceSSL = false;
    FActiveError.reset();
    FActiveNotices.reset();
    for (;;) {
        // Stands outside the try block, so a failure to reach the server or to negotiate TLS ends
        // Connect at once and is not retried.
        StartConnection(forceSSL, Database, UserName, applicationName);
        try {
            Authenticate(UserName, Password);
        } catch (const Exception& e) {
            const auto* pg = dynamic_cast<const EPgError*>(&e);
            // Under smAllow a retry follows either a fatal EPgError or an exception of another
            // type, such as the plain Exception that the SCRAM exchange throws. An EPgError of
            // lower severity goes on to the checks below.
            if (!forceSSL && FSSLMode == smAllow && (!pg || pg->Severity() == sFatal)) {
                forceSSL = true; // the second attempt asks for TLS
                continue;
            }
            // A closed connection without a word from the server: say what
            // may be the cause.
            if (!e.Message().empty() && e.Message() != postgresql_detail::pgtext::ForciblyClosed) throw;
            std::string msg = postgresql_detail::pgtext::ForciblyClosed;
            if (Database.empty()) msg += std::string(". ") + postgresql_detail::pgtext::SpecifyDatabase;
            // The qualified call fetches the code kept by the base class EDAError, not EPgError's
            // own, which is compared with an SQLSTATE text further down.
            if (pg) throw EPgError(sFatal, pg->EDAError::ErrorCode(), msg);
            throw Exception(msg);
        }
        if (FProtocolState != psAuthenticated) return;
        try {
            // In the PostgreSQL protocol 'K' carries the key data for cancelling and 'Z' says that
            // the server is ready for a query. For a QuestDB server the queue is processed with
            // 'Z' instead of 'K'.
            ProcessMessageQueue(FIsQuestDBServer ? 'Z' : 'K');
        } catch (const EPgError& e) {
            // A server that rejects application_name is asked once more
            // without it; an empty name cannot be the cause, so this never
            // repeats.
            if (e.Severity() == sFatal && e.ErrorCode() == "42704" && !applicationName.empty()) {
                // The name is part of the startup packet, which is sent once per connection, so
                // leaving it out takes a new connection and a new login.
                applicationName.clear();
                continue;
            }
            throw;
        }
        if (!FIsQuestDBServer) ProcessMessageQueue('N', true);
        break;
    }
    // Comes last because it runs a query, which needs a session that has finished its start.
    RequestServerVersion();
}

// Stops the reader before touching the channel, since its thread may still be reading. FNet itself
// stays and only loses its transport, so a later Connect can give it a new one.
void TPgSQLProtocol::Disconnect() {
    if (FReader) FReader->Stop();
    if (FNet->Vio()) {
        // Drops a message that was not sent yet, so the goodbye does not land in the middle of it.
        // The goodbye is the letter 'X' and a length of 4, which counts only itself.
        FNet->ClearWriteBuffer();
        FNet->WriteAnsiChar('X');
        FNet->WriteInt32(4);
        try {
            FNet->FlushSend();
        } catch (const EPgError&) {
            // A socket close: a link that cannot take the goodbye is gone
            // already, and the server ends a session whose socket closes.
        }
    }
    FNet->SetVio(nullptr);
    FProtocolState = psNone;
    FActiveStmt = nullptr;
}

// The server leads the exchange: each 'R' message carries a code, the matching method answers, and
// the loop reads the next message. A login with MD5 passes through code 5 and then code 0. Code 0
// is the only way out without an exception.
void TPgSQLProtocol::Authenticate(const std::string& UserName, const std::string& Password) {
    SetProtocolState(psAuthenticating);
    for (;;) {
        const char type = FNet->ReadMessageType();
        if (type == 'E') {
            std::unique_ptr<EPgError> error = ReadError(true, false);
            // Throws a copy, because the object itself is freed with the unique_ptr. Its severity
            // stays available to Connect.
            throw EPgError(*error);
        }
        if (type != 'R') RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
        // The length counts itself and the code, 8 bytes together. An MD5 request has length 12,
        // which leaves 4 bytes of salt. Whatever follows the code must be read in full by the
        // called method, or the next message type would be taken from the middle of this message.
        const int length = GetSize();
        const int code = FNet->ReadInt32();
        switch (code) {
        case 0:
            SetProtocolState(psAuthenticated);
            return;
        case 3:
            AuthenticateClearText(Password);
            break;
        case 4:
            AuthenticateCrypt(Password);
            break;
        case 5:
            AuthenticateMD5(UserName, Password);
            break;
        case 7: // GSSAPI
        case 9: // SSPI: answered through GSSAPI here as well
            AuthenticateSSPI();
            break;
        case 8:
            AuthenticateSSPIContinue(length);
            break;
        case 10:
            // Runs the whole SASL exchange, including the messages with codes 11 and 12. The loop
            // then still waits for code 0.
            AuthenticateSASL(UserName, Password, length);
            break;
        default:
            RaiseError(postgresql_detail::pgtext::UnknownAuthMethod);
        }
    }
}

// Runs the version query as an ordinary result set and fails the connection unless exactly one row
// with at least one column comes back. The Redshift test looks for the word in the full text, with
// its case.
void TPgSQLProtocol::RequestServerVersion() {
    TPgSQLResultSet rs(this);
    rs.Open(postgresql_detail::pgtext::SelectVersion);
    if (rs.RecordCount() != 1 || rs.FieldCount() < 1)
        throw EPgError(sFatal, postgresql_detail::pgtext::NoServerVersion);
    FServerVersionFull = rs.GetValue(0, 0);
    postgresql_detail::ParseServerVersion(FServerVersionFull, FServerVersion, FMajorServerVersion,
                                          FMinorServerVersion);
    FIsRedshiftServer = FServerVersionFull.find("Redshift") != std::string::npos;
}

// ------------------------------------------------------------------ 3.0 start

TPgSQLProtocol30::TPgSQLProtocol30() : FNTLMAuth(std::make_unique<TCRNTLMAuth>()) {}
TPgSQLProtocol30::~TPgSQLProtocol30() = default;

// The startup packet has no type letter. It holds the protocol version, then pairs of name and
// value, each text ended by a zero byte, and one more zero byte that closes the list.
void TPgSQLProtocol30::SendStartUpMsg(const std::string& Database, const std::string& UserName,
                                      const std::string& ApplicationName) {
    // Texts go out as UTF-8 whatever the client encoding will be: the
    // server has not been told one yet.
    auto put = [this](const std::string& s) { FNet->WriteAnsiString(s); };
    FNet->EnterSizeBlock();
    // 196608 is 3 * 65536: protocol version 3.0, with the major number in the upper 16 bits.
    FNet->WriteInt32(196608);
    put("user");
    put(UserName);
    put("database");
    put(Database);
    // An empty name leaves out the whole pair. Connect uses this for its second try at a server
    // that rejected application_name.
    if (!ApplicationName.empty()) {
        put("application_name");
        put(ApplicationName);
    }
    FNet->WriteByte(0);
    FNet->LeaveSizeBlock(true);
    FNet->FlushSend();
}

void TPgSQLProtocol30::AuthenticateClearText(const std::string& Password) {
    PutMsgStart('p');
    FNet->WriteAnsiString(Password);
    PutMsgEnd();
    FNet->FlushSend();
}

// The two salt bytes follow the code in the server's message and have to be read before the answer
// is written.
void TPgSQLProtocol30::AuthenticateCrypt(const std::string& Password) {
    TBytes salt(2);
    FNet->ReadBytes(salt.data(), 0, 2);
    const TBytes hash = TUnixCrypt::Crypt(salt, TBytes(Password.begin(), Password.end()));
    PutMsgStart('p');
    FNet->WriteStringAsBytes(hash);
    PutMsgEnd();
    FNet->FlushSend();
}

// Reads the four salt bytes that follow the code. They go into the outer hash only, so the answer
// differs from one salt to the next.
void TPgSQLProtocol30::AuthenticateMD5(const std::string& UserName, const std::string& Password) {
    TBytes salt(4);
    FNet->ReadBytes(salt.data(), 0, 4);
    PutMsgStart('p');
    FNet->WriteAnsiString(CalMD5PasswordHash(UserName, Password, salt));
    PutMsgEnd();
    FNet->FlushSend();
}

void TPgSQLProtocol30::AuthenticateSSPI() {
    // The first token of the Kerberos exchange for the server's principal
    // postgres/<server>; the server's tokens come back as continuations.
    FNTLMAuth->SetTarget("postgres", FServer);
    // The first token is produced only if initialization gave 0; a failure of either step reaches
    // the same check below with its own status.
    int status = FNTLMAuth->Initialize();
    TBytes token;
    if (status == 0) status = FNTLMAuth->StartAuthentication(token);
    if (status != 0) throw EPgError(sFatal, FNTLMAuth->ErrorText(status));
    SendAuthenticationToken(token);
}

void TPgSQLProtocol30::AuthenticateSSPIContinue(int Length) {
    if (Length < 8) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    // The token's length is only what the server claims: it is read as the
    // bytes arrive, so a message that breaks off early has not made the
    // session set the whole claim aside first.
    int count = Length - 8;
    const std::uint8_t* token = FNet->ReadStringAsBytes(count);
    // The token is copied before the answer is written to the same channel.
    const TBytes serverToken(token, token + count);
    TBytes answer;
    const int status = FNTLMAuth->FinishAuthentication(serverToken, answer);
    if (status != 0) throw EPgError(sFatal, FNTLMAuth->ErrorText(status));
    // A finished exchange may have nothing more to say.
    if (!answer.empty()) SendAuthenticationToken(answer);
}

// The token goes out as raw bytes without a terminator. The length counts itself but not the
// letter 'p', so a token of 100 bytes is announced as 104.
void TPgSQLProtocol30::SendAuthenticationToken(const TBytes& Token) {
    FNet->WriteAnsiChar('p');
    FNet->WriteInt32(static_cast<int>(Token.size()) + 4);
    FNet->WriteBytes(Token);
    FNet->FlushSend();
}

void TPgSQLProtocol30::AuthenticateSASL(const std::string& UserName, const std::string& Password,
                                        int Length) {
    // The mechanism list: names, each zero-terminated, and an empty name.
    // It is read whole and only within the message, so the stream stays in
    // step however many mechanisms the server offers, and a name never
    // runs on into the next message.
    if (Length < 8) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    int count = Length - 8;
    const std::uint8_t* list = FNet->ReadStringAsBytes(count);
    // A view onto the bytes just read, without a copy. It is used only up to the choice below,
    // before anything else is read from the channel.
    const std::string_view names(reinterpret_cast<const char*>(list), static_cast<size_t>(count));
    bool plus = false, plain = false;
    // For a list of "SCRAM-SHA-256-PLUS" and "SCRAM-SHA-256" the message length is 42 and count is
    // 34: the names end at offsets 18 and 32, and the empty name at 33 ends the loop. A name
    // without its zero byte is refused. Unknown names are skipped.
    for (size_t at = 0; at < names.size();) {
        const size_t end = names.find('\0', at);
        if (end == std::string_view::npos) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
        const std::string_view name = names.substr(at, end - at);
        if (name.empty()) break;
        if (name == AuthMechanismName[stSha256Plus]) plus = true;
        if (name == AuthMechanismName[stSha256]) plain = true;
        at = end + 1;
    }
    // Channel binding needs the TLS session's certificate.
    const bool tls = SessionIsSecure(FNet->Vio());
    // Channel binding is preferred when it is both offered and possible. Without a TLS session
    // known to SessionIsSecure, the plain mechanism is used.
    if (plus && tls)
        AuthenticateScram(UserName, Password, stSha256Plus);
    else if (plain || plus)
        AuthenticateScram(UserName, Password, stSha256);
    else
        RaiseError(postgresql_detail::pgtext::UnknownAuthMethod);
}

// Returns the text of the next SASL message. Notices that arrive in between are delivered and
// skipped, an error from the server is thrown, and any other type is refused. Codes 11 and 12 are
// both accepted on each call; the caller judges the content.
std::string TPgSQLProtocol30::ReadSaslPayload() {
    char type;
    while ((type = FNet->ReadMessageType()) != 'R') {
        if (type == 'E') {
            std::unique_ptr<EPgError> error = ReadError(true, false);
            throw EPgError(*error);
        }
        if (type != 'N') RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
        DeliverNotice(ReadError(false, true));
    }
    const int length = GetSize();
    const int code = FNet->ReadInt32();
    // Checked before the subtraction below, so count cannot become negative.
    if (length < 8 || (code != 11 && code != 12))
        RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    int count = length - 8;
    const std::uint8_t* payload = FNet->ReadStringAsBytes(count);
    return std::string(reinterpret_cast<const char*>(payload), static_cast<size_t>(count));
}

// Runs the SCRAM exchange: first message with our nonce, the server's reply, the proof, and the
// server's own signature. The texts sent and received are kept as they were on the wire, because
// the proof is computed over them.
void TPgSQLProtocol30::AuthenticateScram(const std::string& /*UserName*/, const std::string& Password,
                                         TScramAuthType Type) {
    const std::string nonce = postgresql_detail::NewScramNonce();
    // The user name is left empty: the server takes it from the startup packet.
    const std::string bare = "n=,r=" + nonce;
    // Gives "n,," for the plain mechanism and "p=tls-server-end-point,," with channel binding. The
    // same text enters the binding data further down, so the server can tell if it was changed on
    // the way.
    const std::string gs2 = std::string(ChannelBindingFlag[Type]) + ",,";
    const std::string mechanism = AuthMechanismName[Type];

    FNet->WriteAnsiChar('p');
    // The 9 is made up of this length (4), the zero byte after the mechanism name (1) and the
    // inner length (4). With the plain mechanism and a nonce of 24 characters: 3 + 29 + 13 + 9 =
    // 54.
    FNet->WriteInt32(static_cast<int>(gs2.size() + bare.size() + mechanism.size()) + 9);
    FNet->WriteAnsiString(mechanism);
    // Counts only the two parts that follow, 32 in the same example, and not itself.
    FNet->WriteInt32(static_cast<int>(gs2.size() + bare.size()));
    FNet->WriteBytes(gs2.data(), 0, static_cast<int>(gs2.size()));
    FNet->WriteBytes(bare.data(), 0, static_cast<int>(bare.size()));
    FNet->FlushSend();

    const std::string serverFirst = ReadSaslPayload();
    const postgresql_detail::ScramServerFirst first = postgresql_detail::ParseScramServerFirst(serverFirst);
    // Comes before the password is used: a reply that fails the check gets no proof from us.
    postgresql_detail::CheckScramServerFirst(first, nonce);

    std::string binding;
    if (Type == stSha256) {
        // Base64 of "n,,", the header sent above for this mechanism.
        binding = "biws";
    } else {
        using namespace sslapi;
        X509* cert = SessionPeerCertificate(FNet->Vio());
        if (!cert) throw Exception(postgresql_detail::pgtext::AuthenticationFailed);
        // 64 bytes hold the longest digest in use here, that of SHA-512; the vector is cut to the
        // real length afterwards.
        TBytes hash(64);
        unsigned int hashLength = 0;
        bool ok = false;
        int mdNid = 0, pkNid = 0;
        // The certificate is hashed with the digest of its own signature algorithm, so one signed
        // with SHA-256 gives 32 bytes. If the algorithm or its digest cannot be found, ok stays
        // false and the login ends.
        if (OBJ_find_sigid_algs(X509_get_signature_nid(cert), &mdNid, &pkNid)) {
            std::string digest = OBJ_nid2sn(mdNid) ? OBJ_nid2sn(mdNid) : "";
            // RFC 5929: certificates signed with MD5 or SHA-1 bind with SHA-256.
            if (digest == "MD5" || digest == "SHA1") digest = "SHA256";
            const EVP_MD* md = digest.empty() ? nullptr : EVP_get_digestbyname(digest.c_str());
            ok = md && X509_digest(cert, md, hash.data(), &hashLength) == 1;
        }
        // Released before the result is tested, so the failing path frees the certificate too.
        X509_free(cert);
        if (!ok) throw Exception(postgresql_detail::pgtext::AuthenticationFailed);
        hash.resize(hashLength);
        // The binding data is the header followed by the certificate hash. With SHA-256 that is 24
        // + 32 = 56 bytes, or 76 characters of Base64.
        TBytes data(gs2.begin(), gs2.end());
        data.insert(data.end(), hash.begin(), hash.end());
        binding = postgresql_detail::Base64Text(data);
    }

    // Also yields the text the server must answer with, so its last message can be compared as a
    // whole.
    const postgresql_detail::ScramClientFinal final =
        postgresql_detail::MakeScramClientFinal(Password, bare, serverFirst, first, binding);
    FNet->WriteAnsiChar('p');
    FNet->WriteInt32(static_cast<int>(final.Message.size()) + 4);
    FNet->WriteBytes(final.Message.data(), 0, static_cast<int>(final.Message.size()));
    FNet->FlushSend();

    const std::string serverFinal = ReadSaslPayload();
    // A match shows that the server, too, holds the secret derived from the password; without it
    // the session is given up even if the server would accept us. The comparison takes no less
    // time for an early difference, and so does not tell where the texts part.
    if (!postgresql_detail::ConstantTimeEquals(serverFinal, final.ExpectedServerFinal))
        throw Exception(postgresql_detail::pgtext::AuthenticationFailed);
}
