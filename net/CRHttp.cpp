// HTTP client: status codes, header lists, the response reader and the
// request with its redirections and retries.
#include "net/CRHttp.h"

#include "framework/CancellationToken.h"
#include "framework/Cleanup.h"
#include "framework/DateTime.h"
#include "framework/HttpDates.h"
#include "framework/NumberFormat.h"
#include "framework/SharedExceptions.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "net/CRBase64.h"
#include "net/detail/HttpTexts.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace txt = net_detail::httptext;

// Indexed directly by TScRequestMethod, so the order here must stay that of the enumeration.
const char* const REQUEST_METHOD_STR[9] = {"GET",    "HEAD",  "OPTIONS", "POST", "PUT",
                                           "DELETE", "TRACE", "CONNECT", "PATCH"};

// Position i holds the number of enumeration value i, so the two must change together. 302, 303
// and 307 stand here twice, because several enumeration values share one number.
const int HTTP_STATUS_CODES[HttpStatusCodeCount] = {
    202, 208, 502, 400, 409, 100, 201, 103, 417, 424, 403, 302, 504, 410, 505, 226, 507,
    500, 411, 423, 508, 405, 421, 301, 300, 207, 511, 204, 203, 406, 510, 404, 501, 304,
    200, 206, 402, 308, 412, 428, 102, 407, 302, 307, 303, 416, 413, 431, 408, 414, 205,
    303, 503, 101, 307, 429, 401, 451, 422, 415, 306, 426, 305, 506, 0};

// A linear search in which the first match wins: 302 gives index 11, not the later entry with the
// same number. A number that is not found comes out as scUnknown, which is where the loop stops.
TScHttpStatusCode ConvertToStatusCode(int Code) {
    for (int i = 0; i < scUnknown; ++i)
        if (HTTP_STATUS_CODES[i] == Code) return static_cast<TScHttpStatusCode>(i);
    return scUnknown;
}

namespace {

// Replaces the first "%s" and leaves a template without one unchanged. Value is inserted as it is,
// so a "%s" inside it stays literal.
std::string Format1(const char* Template, const std::string& Value) {
    std::string out(Template);
    const auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, Value);
    return out;
}

// User "a" with password "b" becomes the text "a:b" and then "Basic YTpi".
std::string BasicCredentials(const std::string& User, const std::string& Password) {
    const std::string text = User + ":" + Password;
    const TBytes coded = TBase64::Encode(TBytes(text.begin(), text.end()));
    return "Basic " + std::string(coded.begin(), coded.end());
}

// Decides both whether SendRequest writes a body and whether the body headers are written. CONNECT
// is not among them, so the request that opens a proxy tunnel leaves the body for the real request
// that follows.
bool IsBodyMethod(TScRequestMethod Method) {
    return Method == rmOPTIONS || Method == rmPOST || Method == rmPUT || Method == rmDELETE ||
           Method == rmTRACE || Method == rmPATCH;
}

// A hexadecimal chunk size; anything else is the runtime's conversion error.
std::int64_t HexToInt64(const std::string& Text) {
    // Fifteen hex digits are 60 bits, so the multiplication below cannot overflow a signed 64-bit
    // value. Leading zeros count towards the limit.
    if (Text.empty() || Text.size() > 15) throw EConvertError("'" + Text + "' is not a valid integer value");
    std::int64_t value = 0;
    for (char c : Text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            throw EConvertError("'" + Text + "' is not a valid integer value");
        // "1A" gives 1, then 1 * 16 + 10 = 26.
        value = value * 16 + digit;
    }
    return value;
}

// The schemes carry their colon because FScheme does; the ports have none, unlike FPort.
const std::pair<const char*, const char*> PORTS[] = {
    {"http:", "80"},   {"https:", "443"}, {"ws:", "80"},    {"wss:", "443"},    {"ftp:", "21"},
    {"telnet:", "23"}, {"smtp:", "25"},   {"whois:", "43"}, {"whois++:", "63"}, {"gopher:", "70"},
    {"pop3:", "110"},  {"nntp:", "119"},  {"news:", "119"}, {"imap2:", "143"},  {"irc:", "194"},
    {"wais:", "210"},  {"imap3:", "220"}, {"ldap:", "389"}};

// The request writes these lines itself in ToString, so one added by the caller could appear twice
// or contradict a property. Authorization is not in the list: a caller may add it, and GetResponse
// deletes it when a redirection leaves the origin.
const char* const ProtectedHeaders[] = {
    "Accept",    "Cache-Control",    "Connection", "Content-Length", "Content-Type",      "Cookie",
    "Date",      "Expect",           "From",       "Host",           "If-Modified-Since", "Port",
    "Pragma",    "Proxy-Connection", "Range",      "Referer",        "Transfer-Encoding", "Upgrade",
    "User-Agent"};

bool HasLineBreak(const std::string& Text) {
    return Text.find_first_of("\r\n") != std::string::npos;
}

// A header line goes out whole or not at all: a CR or LF in its name or
// value would start a header (or a body) of the caller's text.
void CheckHeaderLine(const std::string& Name, const std::string& Value) {
    // A name that holds a line break is reported as "?", so that the message does not carry the
    // break on.
    if (HasLineBreak(Name) || HasLineBreak(Value))
        throw HttpException(Format1(txt::LineBreakInHeader, HasLineBreak(Name) ? std::string("?") : Name));
}

std::string JoinCookies(const std::vector<std::string>& Cookies) {
    std::string out;
    for (std::size_t i = 0; i < Cookies.size(); ++i)
        out += (i ? ";" : "") + Cookies[i];
    return out;
}

} // namespace

// ------------------------------------------------------------ header lists

void TScWebHeaderCollection::Add(const std::string& Key, const std::string& Value) {
    // A handler replaces the built-in check instead of adding to it. Either one refuses a header
    // by throwing, which happens before the item is stored. Duplicate keys are not looked for
    // here.
    if (OnCheckNewHeader)
        OnCheckNewHeader(Key, Value);
    else
        CheckNewValue(Key, Value);
    FItems.emplace_back(Key, Value);
}

// With duplicate keys the first one is found; -1 means the key is absent.
int TScWebHeaderCollection::IndexOf(const std::string& Key) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i].first, Key)) return static_cast<int>(i);
    return -1;
}

// An absent key and an empty value both give an empty string. Code that must tell them apart asks
// IndexOf first.
std::string TScWebHeaderCollection::Values(const std::string& Key) const {
    const int i = IndexOf(Key);
    return i < 0 ? std::string() : FItems[i].second;
}

// The line break ends each item instead of separating them, so the text can be followed directly
// by another header line or by the blank line.
std::string TScWebHeaderCollection::SaveToString(const std::string& Separator) const {
    std::string out;
    out.reserve(1024);
    for (const auto& [key, value] : FItems)
        out += key + Separator + value + "\r\n";
    return out;
}

// Reads "Key=Value" lines and splits at the first '=', so "A=b=c" gives key "A" and value "b=c". A
// line without '=', or starting with it, becomes a key with an empty value. The old items go
// first, and lines pass through Add, so a refused line leaves the list holding those before it.
void TScWebHeaderCollection::SetText(const std::string& Value) {
    FItems.clear();
    std::size_t start = 0;
    while (start < Value.size()) {
        std::size_t end = Value.find_first_of("\r\n", start);
        if (end == std::string::npos) end = Value.size();
        const std::string line = Value.substr(start, end - start);
        start = end;
        // Takes CR LF as one line end, and a lone CR or a lone LF as one too. Testing for CR first
        // is what keeps the pair from producing an empty line in between.
        if (start < Value.size() && Value[start] == '\r') ++start;
        if (start < Value.size() && Value[start] == '\n') ++start;
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            Add(line, std::string());
        else
            Add(line.substr(0, eq), line.substr(eq + 1));
    }
}

// The request's stricter form of the check: besides line breaks it refuses the headers that the
// request writes from its own properties.
void TScWebRequestHeaderCollection::CheckNewValue(const std::string& Key, const std::string& Value) {
    CheckHeaderLine(Key, Value);
    for (const char* name : ProtectedHeaders)
        if (SameText(Key, name)) throw Exception(Format1(txt::ProtectedHeader, Key));
}

// ------------------------------------------------------------ response

TCRHttpWebResponse::~TCRHttpWebResponse() {
    RunInDestructor([&] {
        // A link left in the middle of a body would hand its rest to the
        // next request as that one's answer: it goes, not back to the pool.
        platform::ScopeFail drop([&] {
            if (FSecureConnection) FSecureConnection->Abort();
        });
        // Reads the rest of a counted or chunked body, so that the next answer on this link would
        // start at its status line.
        SkipAll();
    });
    // Has to come before ReleaseConnection, which clears the pointer and gives up this object's
    // reference.
    if (FSecureConnection) RunInDestructor([&] { FSecureConnection->TryReturnToPool(); });
    ReleaseConnection();
}

// Takes a reference of its own beside the one the request holds, so the response can still read
// after the request is gone.
void TCRHttpWebResponse::SetConnection(TScSecureConnection* Connection) {
    ReleaseConnection();
    FSecureConnection = Connection;
    if (Connection) Connection->AddRef();
}

void TCRHttpWebResponse::ReleaseConnection() {
    TScSecureConnection* connection = FSecureConnection;
    // The field is cleared before the reference is given up, so it does not point at a connection
    // that may no longer exist.
    FSecureConnection = nullptr;
    TCRWebHandler::Release(connection);
}

// Reads the head of an answer and settles how the body is delimited, which InternalRead,
// WaitForData and SkipAll rely on. FContentLength is -1 for a body of unknown length, the full
// length for a counted one, and the sum of the chunk sizes seen so far for a chunked one. It runs
// once for a proxy's CONNECT answer and again for the real one, so it first resets the state of
// the previous answer.
void TCRHttpWebResponse::RetrieveHeaders(const TScCancellationToken* Token) {
    if (FSecureConnection) FSecureConnection->ClearBuffer();
    FStatusCode = 0;
    FStatusDescription.clear();
    FLocation.clear();
    FRetryAfter = 0;
    FContentLength = -1;
    FContentRead = 0;
    FChunked = false;

    // Interim answers (100 Continue, 102 Processing, 103 Early Hints, ...)
    // may come ahead of the final one: they and their headers are passed
    // over, or the final answer's head would be taken for a body. 101
    // (Switching Protocols) is the last answer on this protocol, so it is
    // the response.
    do {
        // Cleared on each turn, so the headers of an interim answer do not mix with the final
        // ones.
        FHeaders.Clear();
        // Without a connection the line is empty and fails the "HTTP/" test below.
        std::string line = FSecureConnection ? FSecureConnection->ReadLine(Token) : std::string();
        if (UpperCase(line.substr(0, 5)) != "HTTP/") throw HttpException(txt::UnknownProtocol);
        // Without a blank there is no version text (and no code) to take.
        const auto p = line.find(' ');
        // For "HTTP/1.1 404" the blank is at 8, so three characters from position 5 are taken:
        // "1.1".
        FProtocolVersion.Parse(p == std::string::npos ? std::string() : Trim(line.substr(5, p - 5)));
        // If there was no blank, p + 1 wraps round to 0 and nothing is erased; the test of p below
        // then rejects the line.
        line.erase(0, p + 1);
        // The reason phrase may be missing ("HTTP/1.1 404"): the code is all
        // there is. The code is three digits from 100 to 599 and nothing else:
        // any other answer is no status at all, never a success with the body
        // taken as data.
        const auto q = line.find(' ');
        // Without a second blank this takes the whole rest, which is how a status line with no
        // reason phrase still yields its code.
        const std::string code = line.substr(0, q);
        if (p == std::string::npos || code.size() != 3 || code[0] < '1' || code[0] > '5' ||
            code.find_first_not_of("0123456789") != std::string::npos)
            throw HttpException(txt::StatusCodeInvalid);
        // The three characters are known to be digits by now, so no conversion can fail: "404" is
        // 4 * 100 + 0 * 10 + 4.
        FStatusCode = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
        line = q == std::string::npos ? std::string() : line.substr(q + 1);
        FStatusDescription = line;

        // Belongs inside the loop: the headers of an interim answer must be consumed up to their
        // blank line before the next status line can be read.
        ReadHeaders(Token);
    } while (FStatusCode < 200 && FStatusCode != 101);

    FCookies.clear();
    if (FHeaders.IndexOf("Set-Cookie") >= 0)
        for (const auto& piece : TScHttpParser::ParseTokens(FHeaders.Values("Set-Cookie"), ';'))
            FCookies.push_back(Trim(piece));
    FLocation = FHeaders.Values("Location");
    // Accepts a plain number. The date form that HTTP also permits ends as 0, which GetResponse
    // takes as no waiting time given.
    if (!TryStrToInt(FHeaders.Values("Retry-After"), FRetryAfter)) FRetryAfter = 0;
    // Transfer-Encoding takes precedence, and a Content-Length beside it is ignored. If it does
    // not name "chunked", the length stays -1 and the body runs until the connection delivers no
    // more.
    if (FHeaders.IndexOf("Transfer-Encoding") >= 0) {
        if (TScHttpParser::ContainsItem("chunked", FHeaders.Values("Transfer-Encoding"))) {
            FChunked = true;
            // Starts the running sum at 0, equal to FContentRead, which tells InternalRead that a
            // chunk size line comes next.
            FContentLength = 0;
        }
    } else if (FHeaders.IndexOf("Content-Length") >= 0) {
        std::int64_t length = 0;
        // A negative or unreadable length becomes 0, an empty body. It must not become -1, which
        // would mean reading until the connection ends.
        FContentLength =
            TryStrToInt64(Trim(FHeaders.Values("Content-Length")), length) && length >= 0 ? length : 0;
    }
}

// Consumes lines up to and including the blank one. InternalRead uses it too for the trailer after
// the last chunk, whose fields are therefore added to the response headers.
void TCRHttpWebResponse::ReadHeaders(const TScCancellationToken* Token) {
    for (;;) {
        const std::string line = Trim(FSecureConnection->ReadLine(Token));
        if (line.empty()) return;
        std::string key, value;
        TScHttpParser::ParseKeyValue(line, key, value);
        FHeaders.Add(key, value);
    }
}

// Reads body bytes without regard to chunk framing, which InternalRead handles. The result is 0 at
// the end of a counted body or when the connection is no longer valid. A short count is normal
// only when the length is unknown.
int TCRHttpWebResponse::ReadChunk(void* Buffer, int Offset, int Count) {
    if (!FSecureConnection || !FSecureConnection->IsValid()) return 0;
    if (FContentLength >= 0) {
        if (FContentRead >= FContentLength) return 0;
        // With a length of 100 and 90 bytes read, a request for 32 is cut to 10, so the read does
        // not run into what follows the body. The minimum is taken in 64 bits, before the cast.
        Count = static_cast<int>(std::min<std::int64_t>(Count, FContentLength - FContentRead));
    }
    // Takes what the connection has already buffered before going to the source for the rest.
    int total = FSecureConnection->CopyData(Buffer, Offset, Count);
    while (total < Count) {
        // Without a length, hand out what has come once something has.
        if (FContentLength < 0 && total > 0 && !FSecureConnection->WaitForData(0)) break;
        const int n = FSecureConnection->Read(Buffer, Offset + total, Count - total);
        if (n <= 0) break;
        total += n;
    }
    // Counted before the checks below, so the progress handler sees a position that includes this
    // piece. Chunked bodies are left out of the length check because InternalRead makes its own.
    FContentRead += total;
    // A counted body that ends before its length is cut short.
    if (FContentLength >= 0 && !FChunked && total < Count) throw HttpException(txt::MessageLengthInvalid);
    if (OnProgress) {
        bool cancel = false;
        OnProgress(this, FContentRead, FContentLength, cancel);
        // The bytes of this piece are already counted as read, so the body cannot be resumed from
        // before it.
        if (cancel) throw OperationCanceledException(txt::ReadingCanceled);
    }
    return total;
}

// Adds the chunk's size to FContentLength, so that FContentLength - FContentRead is what remains
// of the current chunk. With chunks of 5 and 3 bytes the sum goes 0, 5, 8. An extension after ';'
// is dropped, so "1A;x=y" counts 26. A size of 0, or an empty line, clears FChunked, which tells
// the caller that the last chunk has been reached.
void TCRHttpWebResponse::ReadChunkSize() {
    std::string line = FSecureConnection->ReadLine();
    const auto semicolon = line.find(';');
    if (semicolon != std::string::npos) line.erase(semicolon);
    line = Trim(line);
    const std::int64_t size = line.empty() ? 0 : HexToInt64(line);
    if (size == 0)
        FChunked = false;
    else
        FContentLength += size;
}

// For a chunked body one call returns at most the rest of one chunk, so fewer bytes than asked for
// do not mean the end; a result of 0 does, provided Count was at least 1.
int TCRHttpWebResponse::InternalRead(void* Buffer, int Offset, int Count) {
    if (!FChunked) return ReadChunk(Buffer, Offset, Count);
    if (Count < 1 || !FSecureConnection) return 0;
    // Equal sums mean that the reader stands between two chunks, or before the first one, where
    // both are 0.
    if (FContentRead == FContentLength) {
        ReadChunkSize();
        if (!FChunked) {
            // Takes the trailer off the connection, so its lines are not left in front of the next
            // answer. The sums stay equal with FChunked off, so later reads return 0.
            ReadHeaders();
            return 0;
        }
    }
    // Limited to the current chunk, because the bytes after it are framing and not data.
    const int asked = static_cast<int>(std::min<std::int64_t>(Count, FContentLength - FContentRead));
    const int n = ReadChunk(Buffer, Offset, asked);
    // The connection ended in the middle of a chunk.
    if (n < asked) throw HttpException(txt::MessageLengthInvalid);
    // The data of a chunk is followed by CR LF. It is consumed as soon as the chunk is used up, so
    // that ReadChunkSize starts directly on the size line.
    if (FContentRead == FContentLength) {
        std::uint8_t tail[2] = {0, 0};
        if (FSecureConnection->CheckForDataOnSource(2, -1) < 2 ||
            FSecureConnection->CopyData(tail, 0, 2) != 2 || tail[0] != '\r' || tail[1] != '\n') {
            FChunked = false;
            throw HttpException(txt::MessageInvalid);
        }
    }
    return n;
}

int TCRHttpWebResponse::ReadBuffer(void* Buffer, int Offset, int Count) {
    return InternalRead(Buffer, Offset, Count);
}

int TCRHttpWebResponse::Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) {
    // The count is limited to INT_MAX before the cast, which would otherwise make a large request
    // negative.
    const int n = InternalRead(pv, 0, static_cast<int>(std::min<std::uint32_t>(cb, INT_MAX)));
    if (pcbRead) *pcbRead = static_cast<std::uint32_t>(std::max(n, 0));
    // The result is 0 whatever was read; the end of the body shows as a count of 0 in pcbRead.
    return 0;
}

int TCRHttpWebResponse::Write(const void*, std::uint32_t, std::uint32_t* pcbWritten) {
    // A response cannot be written to: nothing is taken and the result is not 0.
    if (pcbWritten) *pcbWritten = 0;
    return 1;
}

TBytes TCRHttpWebResponse::ReadAsBytes() {
    TBytes out;
    int used = 0;
    for (;;) {
        // Keeps at least 1024 bytes free for the next read. With 32000 of 32768 bytes used, 768
        // are left, so the buffer grows to 65536.
        if (static_cast<int>(out.size()) - used < 1024) out.resize(out.size() + 32768);
        const int n = InternalRead(out.data(), used, static_cast<int>(out.size()) - used);
        // Goes on until a read gives nothing, since a chunked or uncounted body arrives in pieces
        // of varying size.
        if (n <= 0) break;
        used += n;
    }
    // Cuts off the unused tail that the growth steps left.
    out.resize(used);
    return out;
}

std::string TCRHttpWebResponse::ReadAsString() {
    const TBytes bytes = ReadAsBytes();
    return std::string(bytes.begin(), bytes.end());
}

int TCRHttpWebResponse::ReadToStream(TStream& Stream) {
    // The buffer is a member, so it is kept for later calls, and the body passes through it piece
    // by piece without being held whole.
    if (FTmpBuf.size() < 32768) FTmpBuf.resize(32768);
    int total = 0;
    for (;;) {
        const int n = InternalRead(FTmpBuf.data(), 0, static_cast<int>(FTmpBuf.size()));
        if (n <= 0) break;
        Stream.WriteBuffer(FTmpBuf.data(), n);
        total += n;
    }
    return total;
}

// Waits on the connection only for a body of unknown length with nothing buffered. For chunked and
// counted bodies the answer comes from the framing state, so true means there may be more to read,
// not that a read will return at once.
bool TCRHttpWebResponse::WaitForData(int MillisecondsTimeout) {
    if (FChunked) return true;
    if (FSecureConnection && FSecureConnection->BufferedCount() > 0) return true;
    if (FContentLength < 0) return FSecureConnection && FSecureConnection->WaitForData(MillisecondsTimeout);
    return FContentRead < FContentLength;
}

void TCRHttpWebResponse::SkipAll() {
    if (!FSecureConnection) return;
    // A body of unknown length ends when the connection does, and reading that far could wait
    // indefinitely. Only the bytes already buffered are dropped.
    if (FContentLength < 0 && !FChunked) {
        FSecureConnection->CopyData(nullptr, 0, FSecureConnection->BufferedCount());
        return;
    }
    // A null buffer stands for discarding the data. A counted body takes one turn; a chunked one
    // takes a turn per chunk until the final chunk clears FChunked.
    do {
        InternalRead(nullptr, 0, INT_MAX);
    } while (FChunked);
}

std::string TCRHttpWebResponse::GetResponseHeader(const std::string& HeaderName) const {
    const int i = FHeaders.IndexOf(HeaderName);
    // Unlike Values, which gives an empty string, this treats an absent header as an error.
    if (i < 0) throw Exception(Format1(txt::HeaderNotFound, HeaderName));
    return FHeaders.ValueFromIndex(i);
}

void TCRHttpWebResponse::Abort() {
    if (FSecureConnection) FSecureConnection->Abort();
}

bool TCRHttpWebResponse::IsSecure() {
    return FSecureConnection && FSecureConnection->GetIsSecure();
}

double TCRHttpWebResponse::LastModified() const {
    const std::string value = FHeaders.Values("Last-Modified");
    // 0 stands for an absent header.
    return value.empty() ? 0 : InternetStrToDateTime(value);
}

// ------------------------------------------------------------ request

TCRHttpWebRequest::TCRHttpWebRequest(const std::string& Uri) : FRequestUri(Trim(Uri)), FAddress(FRequestUri) {
    FProxy.Port = DefValWebPort;
}

TCRHttpWebRequest::~TCRHttpWebRequest() {
    // Releases without disconnecting: a response may still read from it.
    ReleaseConnection();
}

// The pointer is taken out under the lock and released outside it. Abort on another thread
// therefore finds either a connection still referenced here or none, and the lock is not held
// during the release.
void TCRHttpWebRequest::ReleaseConnection() {
    TScSecureConnection* connection;
    {
        std::lock_guard lock(FConnectionLock);
        connection = FSecureConnection;
        FSecureConnection = nullptr;
    }
    TCRWebHandler::Release(connection);
}

// Takes over a reference that the caller already owns and adds none, unlike the method of the same
// name in the response. It does not release a previous connection either, so that must be done
// beforehand.
void TCRHttpWebRequest::SetConnection(TScSecureConnection* Connection) {
    std::lock_guard lock(FConnectionLock);
    FSecureConnection = Connection;
}

void TCRHttpWebRequest::CheckInactive() const {
    // Holding a connection is what marks the request as running. GetResponse keeps it after
    // success, so the setters and a further GetResponse are refused until Disconnect has been
    // called.
    if (FSecureConnection) throw HttpException(txt::NotAllowedWhileExecuted);
}

std::string TCRHttpWebRequest::DefaultPort(const std::string& Scheme) {
    // An unknown scheme falls through to "80".
    for (const auto& [scheme, port] : PORTS)
        if (SameText(Scheme, scheme)) return port;
    return "80";
}

void TCRHttpWebRequest::Abort() {
    // Held during the whole call, so ReleaseConnection on another thread cannot drop the reference
    // halfway through.
    std::lock_guard lock(FConnectionLock);
    if (FSecureConnection) FSecureConnection->Abort();
}

void TCRHttpWebRequest::Disconnect() {
    if (FSecureConnection) FSecureConnection->Disconnect();
    ReleaseConnection();
    // The buffered body goes too and must be written again before the next request that needs it.
    FSendBuffer.clear();
}

bool TCRHttpWebRequest::IsSecure() {
    return FSecureConnection && FSecureConnection->GetIsSecure();
}

// --- setters

void TCRHttpWebRequest::SetTransferEncoding(const std::string& Value) {
    CheckInactive();
    // The reverse order of calls is handled differently: SetSendChunked replaces "binary" with
    // "chunked" instead of throwing.
    if (FSendChunked && Value == "binary") throw EArgumentException(txt::BinaryWithChunked);
    FTransferEncoding = Value;
}
void TCRHttpWebRequest::SetCachePolicy(TScRequestCacheLevel Value) {
    CheckInactive();
    FCachePolicy = Value;
}
void TCRHttpWebRequest::SetContentLength(std::int64_t Value) {
    CheckInactive();
    FContentLength = Value;
}
void TCRHttpWebRequest::SetCookies(const std::vector<std::string>& Value) {
    CheckInactive();
    FCookies = Value;
}
void TCRHttpWebRequest::SetCredentials(const TScNetworkCredential& Value) {
    CheckInactive();
    FCredentials.Assign(&Value);
}
void TCRHttpWebRequest::SetDate(double Value) {
    CheckInactive();
    FDate = Value;
}
void TCRHttpWebRequest::SetIfModifiedSince(double Value) {
    CheckInactive();
    FIfModifiedSince = Value;
}
void TCRHttpWebRequest::SetKeepAlive(bool Value) {
    CheckInactive();
    if (FKeepAlive == Value) return;
    FKeepAlive = Value;
    CheckKeepAliveHeader();
}
void TCRHttpWebRequest::SetMethod(TScRequestMethod Value) {
    CheckInactive();
    FMethod = Value;
}
void TCRHttpWebRequest::SetProtocolVersion(const TScVersion& Value) {
    CheckInactive();
    FProtocolVersion.Assign(&Value);
}
void TCRHttpWebRequest::SetProxy(const TScWebProxy& Value) {
    CheckInactive();
    FProxy.Assign(&Value);
}
void TCRHttpWebRequest::SetReadWriteTimeout(int Value) {
    CheckInactive();
    FReadWriteTimeout = Value;
}
void TCRHttpWebRequest::SetRequestUri(const std::string& Value) {
    CheckInactive();
    FRequestUri = Trim(Value);
    // FAddress follows redirections during GetResponse, while FRequestUri keeps what the caller
    // asked for, so both start again here.
    FAddress = FRequestUri;
}
void TCRHttpWebRequest::SetIPVersion(TIPVersion Value) {
    CheckInactive();
    FIPVersion = Value;
}
void TCRHttpWebRequest::SetMaximumAutomaticRedirections(int Value) {
    CheckInactive();
    FMaximumAutomaticRedirections = Value;
}
void TCRHttpWebRequest::SetMaximumAutomaticReconnections(int Value) {
    CheckInactive();
    FMaximumAutomaticReconnections = Value;
}
void TCRHttpWebRequest::SetSendChunked(bool Value) {
    CheckInactive();
    FSendChunked = Value;
    if (Value && FTransferEncoding == "binary") FTransferEncoding = "chunked";
}
void TCRHttpWebRequest::SetSendBlockSize(int Value) {
    CheckInactive();
    FSendBlockSize = Value;
}
void TCRHttpWebRequest::SetAllowedStatuses(const std::set<TScHttpStatusCode>& Value) {
    CheckInactive();
    FAllowedStatuses = Value;
}
void TCRHttpWebRequest::SetRequestStream(TStream* Value) {
    CheckInactive();
    // Keeps the pointer alone, so the stream has to outlive the sending of the request.
    FRequestStream = Value;
}
void TCRHttpWebRequest::SetSSLOptions(const TSSLOptions& Value) {
    CheckInactive();
    FSSLOptions.Assign(Value);
}
void TCRHttpWebRequest::SetIOHandler(TCRIOHandler* Value) {
    CheckInactive();
    FIOHandler = Value;
}

// --- body buffer

void TCRHttpWebRequest::WriteBuffer(const void* Buffer, int Offset, int Count) {
    // With chunked sending FSendBuffer is the staging area that InternalWriteData fills from the
    // stream, so it cannot hold a body as well.
    if (FSendChunked) throw HttpException(txt::BufferedWithChunked);
    const auto* src = static_cast<const std::uint8_t*>(Buffer) + Offset;
    // Appends, so a body can be built in several calls. The content length is not adjusted; the
    // caller sets it.
    FSendBuffer.insert(FSendBuffer.end(), src, src + Count);
}

void TCRHttpWebRequest::WriteData(TStream& Stream) {
    if (FSendChunked) throw HttpException(txt::BufferedWithChunked);
    const std::string rest = Stream.ReadRemaining();
    // Replaces whatever was buffered, where WriteBuffer would append to it.
    FSendBuffer.assign(rest.begin(), rest.end());
}

void TCRHttpWebRequest::WriteAsStringParams(const std::vector<std::string>& Params, TUrlEncoding Encoding) {
    std::string text;
    for (std::size_t i = 0; i < Params.size(); ++i) {
        if (i) text += "&";
        // The first '=' is the separator and stays as it is; later ones belong to the value and go
        // through the encoder. An item without '=' is encoded whole.
        const auto eq = Params[i].find('=');
        if (eq == std::string::npos)
            text += WWWUrlEncode(Params[i], Encoding);
        else
            text += WWWUrlEncode(Params[i].substr(0, eq), Encoding) + "=" +
                    WWWUrlEncode(Params[i].substr(eq + 1), Encoding);
    }
    WriteBuffer(text.data(), 0, static_cast<int>(text.size()));
}

int TCRHttpWebRequest::Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten) {
    WriteBuffer(pv, 0, static_cast<int>(cb));
    if (pcbWritten) *pcbWritten = cb;
    return 0;
}

// Copies from the start of the buffered body and keeps no position, so a second call gives the
// same bytes. With 10 bytes buffered, a content length of 4 and cb of 8, it copies 4.
int TCRHttpWebRequest::Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) const {
    std::int64_t n = std::min<std::int64_t>(cb, static_cast<std::int64_t>(FSendBuffer.size()));
    if (FContentLength != -1) n = std::min(n, FContentLength);
    if (n > 0) std::memcpy(pv, FSendBuffer.data(), static_cast<std::size_t>(n));
    if (pcbRead) *pcbRead = static_cast<std::uint32_t>(std::max<std::int64_t>(n, 0));
    return 0;
}

TBytes TCRHttpWebRequest::ReadBuffer() const {
    TBytes out = FSendBuffer;
    // Cuts the copy to the part that would be sent; FSendBuffer itself is unchanged.
    if (FContentLength >= 0 && static_cast<std::int64_t>(out.size()) > FContentLength)
        out.resize(static_cast<std::size_t>(FContentLength));
    return out;
}

// --- the request text

void TCRHttpWebRequest::CheckKeepAliveHeader() {
    // The opposite item is taken out before the own one is put in, so that the header does not ask
    // for both.
    if (FKeepAlive) {
        FConnection = TScHttpParser::AppendOrReplaceHeaderItem(FConnection, "close", "");
        FConnection = TScHttpParser::AppendOrReplaceHeaderItem(FConnection, "keep-alive", "keep-alive");
    } else {
        FConnection = TScHttpParser::AppendOrReplaceHeaderItem(FConnection, "keep-alive", "");
        FConnection = TScHttpParser::AppendOrReplaceHeaderItem(FConnection, "close", "close");
    }
}

// Builds the header lines without the closing blank line, which SendRequest adds. The values come
// from the owning request, not just from this list. Lines are checked again here because a
// BeforeSendRequest handler can change properties after CheckRequest has run.
std::string TScWebRequestHeaderCollection::ToString() const {
    TCRHttpWebRequest& r = *FOwner;
    std::string out;
    auto line = [&out](const char* Name, const std::string& Value) {
        CheckHeaderLine(Name, Value);
        out += Name;
        out += ": ";
        out += Value;
        out += "\r\n";
    };
    auto optional = [&line](const char* Name, const std::string& Value) {
        if (!Value.empty()) line(Name, Value);
    };
    // FPort contains its colon and is empty if the URL names no port, so joining gives
    // "example.com:8080" or plain "example.com".
    line("Host", r.FHost.empty() ? r.FNetworkLocation + r.FPort : r.FHost);
    // What the proxy is told goes to the proxy only: on the CONNECT that
    // opens the tunnel (or a CONNECT of the caller's), never on a request
    // inside the tunnel, which reaches the server.
    if (!r.FProxy.Address.empty() && r.FProxy.SocksVersion == svNoSocks && r.FMethod == rmCONNECT) {
        if (r.FKeepAlive) line("Proxy-Connection", "keep-alive");
        line("Port", std::to_string(r.FPortNo));
        const auto& pc = r.FProxy.Credentials();
        if (!pc.UserName.empty() && !pc.Password.empty())
            line("Proxy-Authorization", BasicCredentials(pc.UserName, pc.Password));
    }
    // The request's own CONNECT to a proxy carries nothing meant for the server.
    if (!(r.FMethod == rmCONNECT && r.FOldMethod != rmCONNECT)) {
        if (r.FCachePolicy == clNoCacheNoStore) {
            line("Cache-Control", "no-store,no-cache");
            line("Pragma", "no-cache");
        } else if (r.FCachePolicy == clReload) {
            line("Cache-Control", "no-cache");
            line("Pragma", "no-cache");
        }
        if (!r.FCredentials.UserName.empty() && !r.FCredentials.Password.empty())
            line("Authorization", BasicCredentials(r.FCredentials.UserName, r.FCredentials.Password));
        optional("Upgrade", r.FUpgrade);
        // Brings FConnection into line with FKeepAlive just before it is written, which changes
        // the request although this method is const.
        r.CheckKeepAliveHeader();
        optional("Connection", r.FConnection);
        if (r.FDate != 0) line("Date", DateTimeToHttpStr(r.FDate));
        optional("Transfer-Encoding", r.FTransferEncoding);
        optional("Accept", r.FAccept);
        optional("Expect", r.FExpect);
        optional("From", r.FFrom);
        if (r.FIfModifiedSince != 0) line("If-Modified-Since", DateTimeToHttpStr(r.FIfModifiedSince));
        optional("Range", r.FRange);
        optional("Referer", r.FReferer);
        if (!r.FCookies.empty()) line("Cookie", JoinCookies(r.FCookies));
        if (IsBodyMethod(r.FMethod)) {
            optional("Content-Type", r.FContentType);
            // In chunked sending a content length merely limits how much is sent; the chunks
            // themselves mark the end, so it is not announced.
            if (r.FContentLength >= 0 && !r.FSendChunked)
                line("Content-Length", std::to_string(r.FContentLength));
        }
        // These items may have been accepted by an OnCheckNewHeader handler in place of the
        // built-in check.
        for (int i = 0; i < Count(); ++i)
            CheckHeaderLine(Keys(i), ValueFromIndex(i));
        out += SaveToString(": ");
    }
    optional("User-Agent", r.FUserAgent);
    return out;
}

// Runs once per GetResponse, before a connection exists, so a request refused here has sent
// nothing. Later steps rely on it: the body source and its length are not fully checked again.
void TCRHttpWebRequest::CheckRequest() {
    // Line breaks are refused before anything is sent.
    if (HasLineBreak(FAddress)) throw HttpException(txt::LineBreakInAddress);
    const std::pair<const char*, const std::string*> texts[] = {{"Host", &FHost},
                                                                {"User-Agent", &FUserAgent},
                                                                {"Accept", &FAccept},
                                                                {"Connection", &FConnection},
                                                                {"Content-Type", &FContentType},
                                                                {"Expect", &FExpect},
                                                                {"From", &FFrom},
                                                                {"Range", &FRange},
                                                                {"Referer", &FReferer},
                                                                {"Upgrade", &FUpgrade},
                                                                {"Transfer-Encoding", &FTransferEncoding}};
    for (const auto& [name, value] : texts)
        CheckHeaderLine(name, *value);
    for (const std::string& cookie : FCookies)
        CheckHeaderLine("Cookie", cookie);
    for (int i = 0; i < FHeaders.Count(); ++i)
        CheckHeaderLine(FHeaders.Keys(i), FHeaders.ValueFromIndex(i));
    if ((FMethod == rmGET || FMethod == rmHEAD) && (FContentLength >= 0 || FSendChunked))
        throw HttpException(Format1(txt::BodyWithVerb, REQUEST_METHOD_STR[FMethod]));
    // -1 means that no length was set. A length of 0 is accepted, so an empty POST has to say so.
    if ((FMethod == rmPOST || FMethod == rmPUT) && FContentLength == -1 && !FSendChunked)
        throw HttpException(txt::ContentLengthNeeded);
    if (FSendChunked) {
        if (FRequestStream || OnGetNextChunkData) {
            // Buffered bytes would be overwritten when the buffer is filled from the stream, so
            // they are refused instead of being lost.
            if (!FSendBuffer.empty()) throw HttpException(txt::BufferedDataWithChunked);
        } else {
            throw HttpException(txt::RequestStreamNeeded);
        }
    } else {
        if (FRequestStream) throw HttpException(txt::RequestStreamNeedsChunked);
        // InternalWriteData takes FContentLength bytes straight from the buffer and would run past
        // its end if there were fewer. Surplus bytes are allowed and are not sent.
        if (FContentLength > 0 && static_cast<std::int64_t>(FSendBuffer.size()) < FContentLength)
            throw HttpException(txt::WriteContentLength);
        // The header would announce chunks while the body went out plain.
        if (FTransferEncoding == "chunked") throw HttpException(txt::ChunkedNeedsSendChunked);
    }
}

void TCRHttpWebRequest::SendRequest(const TScCancellationToken* Token) {
    if (FSendChunked && FTransferEncoding.empty()) FTransferEncoding = "chunked";
    // CONNECT names host and port, with the default port written out, as in "example.com:443". The
    // other methods send the path form.
    std::string target = FMethod == rmCONNECT ? FNetworkLocation + ":" + std::to_string(FPortNo)
                                              : FPath + FResource + FParameters + FQuery + FFragment;
    // A blank would end the target early in the request line, so "/a b" goes out as "/a+b".
    std::replace(target.begin(), target.end(), ' ', '+');
    // Repeated from CheckRequest, because a redirection can have supplied a new address since
    // then.
    if (HasLineBreak(target)) throw HttpException(txt::LineBreakInAddress);
    const std::string text = std::string(REQUEST_METHOD_STR[FMethod]) + " " + target + " HTTP/" +
                             FProtocolVersion.ToString() + "\r\n" + FHeaders.ToString() + "\r\n";
    // Head and body leave in blocks rather than one small write each.
    FSecureConnection->BeginWriteBuffering();
    FSecureConnection->Write(text.data(), 0, static_cast<int>(text.size()));
    if (Token) Token->ThrowIfCancellationRequested();
    if (IsBodyMethod(FMethod)) InternalWriteData(Token);
    // Must come before the answer is awaited, as the end of the request may still be held back in
    // the buffer.
    FSecureConnection->EndWriteBuffering();
}

// Points Data at the next piece and returns its size, with 0 for the end. From a handler the
// memory remains the handler's and must stay valid until WriteChunk has written it; a null pointer
// ends the body. From a stream the piece lies in FSendBuffer, whose size sets the largest piece.
int TCRHttpWebRequest::GetNextChunkData(const std::uint8_t*& Data) {
    if (!FRequestStream) {
        int count = 0;
        Data = nullptr;
        OnGetNextChunkData(this, Data, count);
        return Data ? count : 0;
    }
    std::int64_t wanted = static_cast<std::int64_t>(FSendBuffer.size());
    // With a content length of 20000 and blocks of 16000, the second piece is cut to 4000.
    if (FContentLength != -1) wanted = std::min(wanted, FContentLength - FContentWrote);
    const auto n = FRequestStream->Read(FSendBuffer.data(), wanted);
    Data = FSendBuffer.data();
    return static_cast<int>(n);
}

void TCRHttpWebRequest::WriteChunk(const std::uint8_t* Data, int Count, const TScCancellationToken* Token) {
    if (BeforeSendData) {
        bool cancel = false;
        // The handler gets the number of bytes sent before this piece. Cancelling leaves the body
        // incomplete, and GetResponse then drops the connection.
        BeforeSendData(this, FContentWrote, FContentLength, cancel);
        if (cancel) throw OperationCanceledException(txt::SendingCanceled);
    }
    FSecureConnection->Write(Data, 0, Count);
    FContentWrote += Count;
    if (Token) Token->ThrowIfCancellationRequested();
}

void TCRHttpWebRequest::InternalWriteData(const TScCancellationToken* Token) {
    // Reset here because a retry or a redirection sends the body again from its start.
    FContentWrote = 0;
    if (FSendChunked) {
        if (!FRequestStream && !OnGetNextChunkData) throw HttpException(txt::RequestStreamNeeded);
        if (FRequestStream)
            FSendBuffer.assign(FSendBlockSize > 0   ? FSendBlockSize
                               : FContentLength > 0 ? FContentLength
                                                    : 16384,
                               0);
        for (;;) {
            // With a length set, sending stops once it is reached even if the source has more;
            // with -1 the source alone decides.
            if (FContentLength != -1 && FContentWrote >= FContentLength) break;
            const std::uint8_t* data = nullptr;
            const int n = GetNextChunkData(data);
            // An empty piece must not be written, since a chunk of size 0 would end the body.
            if (n <= 0) break;
            char size[24];
            // The size goes out in hexadecimal: 16384 bytes are announced as "4000".
            std::snprintf(size, sizeof size, "%X\r\n", static_cast<unsigned>(n));
            FSecureConnection->Write(size, 0, static_cast<int>(std::strlen(size)));
            WriteChunk(data, n, Token);
            FSecureConnection->Write("\r\n", 0, 2);
        }
        // The chunk of size 0 and the blank line after it mark the end of the body.
        FSecureConnection->Write("0\r\n\r\n", 0, 5);
        // Left filled, the staging buffer would be taken for buffered data by the next
        // CheckRequest and refused.
        FSendBuffer.clear();
        return;
    }
    // A length of 10 with blocks of 4 goes out as 4, 4 and 2. A length of -1 or 0 writes nothing.
    // The buffer is kept, so that another attempt can send it again.
    while (FContentWrote < FContentLength) {
        std::int64_t n = FContentLength - FContentWrote;
        if (FSendBlockSize > 0) n = std::min<std::int64_t>(n, FSendBlockSize);
        WriteChunk(FSendBuffer.data() + FContentWrote, static_cast<int>(n), Token);
    }
}

// --- execution

void TCRHttpWebRequest::ParseAddress() {
    std::string user, password;
    TScHttpParser::ParseURL(FAddress, FScheme, user, password, FNetworkLocation, FPort, FPath, FResource,
                            FParameters, FQuery, FFragment);
    if (FScheme.empty()) FScheme = "http:";
    // Credentials in the URL replace those set on the request; a URL without them leaves the
    // others in place.
    if (!user.empty() || !password.empty()) {
        FCredentials.UserName = user;
        FCredentials.Password = password;
    }
    // FPort is like ":8080", so the colon is skipped. Without a port the scheme decides, giving
    // 443 for "https:".
    FPortNo = StrToInt(FPort.empty() ? DefaultPort(FScheme) : FPort.substr(1));
}

// Makes one attempt: connect, open a tunnel if an HTTP proxy is set, send, and read the head of
// the answer. What the status means is left to GetResponse. On return the request and the response
// each hold a reference to the connection.
void TCRHttpWebRequest::ExecuteOnce(TCRHttpWebResponse& Response, bool& ConnectionFailed,
                                    TScCancellationToken* Token) {
    // Runs while no connection is set and before the address is parsed, so a handler can still use
    // the setters, including the one for the URL.
    if (BeforeSendRequest) BeforeSendRequest(this);
    ParseAddress();
    const bool viaHttpProxy = !FProxy.Address.empty() && FProxy.SocksVersion == svNoSocks;
    const bool secure = SameText(FScheme, "https:") || SameText(FScheme, "wss:");
    // Names the origin even if the connection goes to an HTTP proxy, since the secured exchange
    // takes place with the server at the far end of the tunnel.
    FSSLOptions.SetIdentityDNSName(FNetworkLocation);

    TScSecureConnectionParameters params;
    params.ConnectionGroupName = FConnectionGroupName;
    // An HTTP proxy becomes the host that is connected to, and the origin is named later by
    // CONNECT. With a SOCKS proxy the origin stays the host and the proxy is passed in the options
    // below.
    params.Hostname = viaHttpProxy ? FProxy.Address : FNetworkLocation;
    params.Port = viaHttpProxy ? FProxy.Port : FPortNo;
    params.IPVersion = FIPVersion;
    params.Timeout = FReadWriteTimeout;
    params.IsSecure = secure;
    params.SSLOptions().Assign(FSSLOptions);
    params.IOHandler = FIOHandler;
    if (!FProxy.Address.empty() && FProxy.SocksVersion != svNoSocks) {
        params.ProxyOptions().SetHostname(FProxy.Address);
        params.ProxyOptions().SetPort(FProxy.Port);
        params.ProxyOptions().SetUsername(FProxy.Credentials().UserName);
        params.ProxyOptions().SetPassword(FProxy.Credentials().Password);
        params.ProxyOptions().SetSocksVersion(FProxy.SocksVersion);
    }
    const bool pooled = !FConnectionGroupName.empty() && FKeepAlive;
    if (pooled) {
        TScSecureConnection* connection = TScConnectionPoolManager::GetConnection(params);
        // SetConnection takes over a reference, so the request needs one of its own beside the
        // pool's.
        connection->AddRef();
        SetConnection(connection);
        // A pooled connection may still have the timeout of an earlier request.
        connection->SetReadWriteTimeout(FReadWriteTimeout);
    } else {
        SetConnection(new TScSecureConnection()); // the request holds its first reference
        FSecureConnection->CreateVio(params);
    }
    Response.SetConnection(FSecureConnection);
    Response.FMethod = FMethod;
    // 0 means that no answer has come yet, which the test after connecting counts as permission to
    // go on.
    Response.FStatusCode = 0;
    if (Token) Token->ThrowIfCancellationRequested();

    // A pooled connection that is still open skips this block, with its tunnel already in place. A
    // CONNECT made by the caller opens no tunnel first, because it is itself the request for the
    // proxy.
    if (!FSecureConnection->CheckIsConnected()) {
        FSecureConnection->Connect(Token);
        if (viaHttpProxy && FMethod != rmCONNECT) {
            FOldMethod = FMethod;
            FMethod = rmCONNECT;
            // Restores the method also if the exchange with the proxy throws; otherwise a later
            // attempt would send CONNECT in place of the real request.
            platform::ScopeExit restore([this] { FMethod = FOldMethod; });
            SendRequest(Token);
            Response.RetrieveHeaders(Token);
        }
    }
    // Another status from the proxy means there is no tunnel. The request is not sent, and
    // GetResponse treats the proxy's status as the outcome.
    if (Response.FStatusCode == 0 || Response.FStatusCode == 200) {
        try {
            // Clears the proxy's 200, so a failure before the server answers is not taken for a
            // success.
            Response.FStatusCode = 0;
            // Comes after the tunnel is open, because the CONNECT exchange with the proxy is not
            // part of the secured stream.
            if (secure) FSecureConnection->SetIsSecure(true);
            // Equal methods tell ToString to write the full set of headers, also for a CONNECT
            // made by the caller.
            FOldMethod = FMethod;
            SendRequest(Token);
            if (AfterSendRequest) AfterSendRequest(this);
            if (OnConnected) OnConnected(this);
            Response.RetrieveHeaders(Token);
            if (AfterRetrieveHeaders) AfterRetrieveHeaders(this);
        } catch (const SocketException&) {
            // A pooled connection may have been closed by the server while
            // idle: retry on a new one as for a gateway failure.
            if (!pooled) throw;
            // Sends GetResponse into its branch for gateway failures. The status is made up, so
            // ConnectionFailed records that and lets the socket error be reported in its place.
            Response.FStatusCode = 504;
            ConnectionFailed = true;
        }
    }
}

// Repeats ExecuteOnce through gateway failures and redirections until an answer can be handed over
// or an error is final. On success the caller owns the response, and the request keeps its
// connection too. On failure the connection is dropped, and the status and its text stay readable
// in the request.
std::unique_ptr<TCRHttpWebResponse> TCRHttpWebRequest::GetResponse(TScCancellationToken* Token) {
    CheckInactive();
    CheckRequest();
    FStatusCode = 0;
    FStatusDescription.clear();
    // Both counters cover the whole call, each against its own limit, so a redirection does not
    // renew the allowance for retries.
    int reconnections = 0, redirections = 0;
    auto response = std::make_unique<TCRHttpWebResponse>();
    bool connectionFailed = false;
    // Declared outside the try, so that the handler below can still pass on the error body after
    // the response is gone.
    std::string serverMessage;
    try {
        // Whoever waits for OnConnected hears of the end too, also of a failure.
        // A handler that fails cannot change the request's outcome: its
        // failure is reported.
        platform::ScopeExit notify([this] {
            // As the guard stands inside the try, it runs before the handler below disconnects.
            try {
                if (OnConnected) OnConnected(this);
            } catch (...) {
                ReportDroppedFailure(std::current_exception());
            }
        });
        for (;;) {
            connectionFailed = false;
            ExecuteOnce(*response, connectionFailed, Token);
            const int status = response->FStatusCode;
            // A status line without a reason phrase still says what failed.
            const std::string description = Trim(response->FStatusDescription).empty()
                                                ? txt::HttpErrorStatus + std::to_string(status)
                                                : response->FStatusDescription;
            if (status >= 502 && status <= 504) {
                // A limit of 2 allows two retries: the third failure makes the counter 3 and is
                // reported.
                if (++reconnections > FMaximumAutomaticReconnections) {
                    // Needs the connection that failed, so it has to come before the release at
                    // the end of the loop.
                    if (connectionFailed) FSecureConnection->RaiseLastError();
                    throw HttpException(status, description);
                }
                if (status == 503) {
                    const int wait = response->FRetryAfter;
                    // Without a usable Retry-After the wait is 0 and the error is reported at
                    // once, as it is for a wait longer than the timeout.
                    if (wait <= 0 || wait > FReadWriteTimeout) throw HttpException(503, description);
                    platform::Sleep(wait * 1000);
                } else {
                    // The pause grows with each attempt: 1000 for the first retry, 2000 for the
                    // second.
                    platform::Sleep(reconnections * 1000);
                }
            } else if (status >= 300 && status <= 308) {
                // "Use Proxy" is not followed: the proxy it names would be
                // sent the request, with the origin's and the configured
                // proxy's credentials, on the word of the server alone.
                if (status == 305 || ++redirections > FMaximumAutomaticRedirections ||
                    response->FLocation.empty() || response->FLocation == FAddress)
                    throw HttpException(status, description);
                // Credentials are for the origin that was asked: a
                // redirection to another scheme, host or port goes
                // without them.
                std::string scheme, user, password, host, port, path, resource, parameters, query, fragment;
                // Parsed into local variables, because the comparison below still needs the parts
                // of the current address in the members.
                TScHttpParser::ParseURL(response->FLocation, scheme, user, password, host, port, path,
                                        resource, parameters, query, fragment);
                if (scheme.empty()) scheme = FScheme;
                const int portNo = host.empty()
                                       ? FPortNo
                                       : StrToIntDef(port.empty() ? DefaultPort(scheme) : port.substr(1), 0);
                if (!host.empty() &&
                    (!SameText(scheme, FScheme) || !SameText(host, FNetworkLocation) || portNo != FPortNo)) {
                    // Clears the credentials property as well as a header the caller added. The
                    // loop is needed because the list accepts duplicates.
                    FCredentials = TScNetworkCredential();
                    for (int i = FHeaders.IndexOf("Authorization"); i >= 0;
                         i = FHeaders.IndexOf("Authorization"))
                        FHeaders.Delete(i);
                }
                FAddress = response->FLocation;
                if (!response->FCookies.empty()) FCookies = response->FCookies;
                // A CONNECT made by the caller goes on as GET; other methods are repeated
                // unchanged.
                if (FMethod == rmCONNECT) FMethod = rmGET;
                // A location such as "/b" is completed with the current origin, giving "http:" +
                // "//" + "example.com" + ":8080" + "/b".
                if (!FAddress.empty() && FAddress.find("//") == std::string::npos && FAddress[0] == '/')
                    FAddress = FScheme + "//" + FNetworkLocation + FPort + FAddress;
            } else {
                if (status == 401 && OnAuthenticationNeeded) {
                    // The 401 answer is then returned to the caller like a success, with its body
                    // unread. Without a handler it is treated like other error statuses.
                    OnAuthenticationNeeded(this);
                } else if (status >= 400 && !FAllowedStatuses.count(ConvertToStatusCode(status))) {
                    // An allowed error status keeps its body for the caller.
                    if (response->FContentLength > 0 || response->FChunked)
                        serverMessage = response->ReadAsString();
                    throw HttpException(status, description, serverMessage);
                }
                break;
            }
            // The next attempt starts on a fresh connection.
            FSecureConnection->Disconnect();
            // The request's SetConnection does not release what it replaces, so the reference must
            // be given up before the next attempt.
            ReleaseConnection();
            response->ReleaseConnection();
        }
    } catch (const std::exception& e) {
        // Saved before the response is destroyed, since the decision below needs the status.
        FStatusCode = response->FStatusCode;
        FStatusDescription =
            Trim(response->FStatusDescription).empty() ? e.what() : response->FStatusDescription;
        try {
            // Closes the connection for good, as an unfinished exchange may have left part of a
            // request or an answer on it.
            if (FSecureConnection) FSecureConnection->Disconnect();
        } catch (...) {
            // The failure being reported matters more than this one.
        }
        ReleaseConnection();
        response.reset();
        // Once a server has answered with a status other than 200, a failure is reported under
        // that status together with the error body. The made-up 504 of a broken connection is
        // excluded, so the socket error comes through.
        if (!connectionFailed && FStatusCode != 0 && FStatusCode != 200)
            throw HttpException(FStatusCode, FStatusDescription, serverMessage);
        // Passes on the original exception with its own type, for instance a cancellation or a
        // socket error.
        throw;
    }
    // The address after redirections, which can differ from the one the caller asked for.
    response->FResponseUri = FAddress;
    return response;
}

void TCRHttpWebRequest::DefineProperties(TFiler& Filer) {
    const std::string text = FHeaders.Text();
    // Reading goes through SetText, so stored headers replace the current ones and pass the same
    // checks as added ones. An empty list is marked as having nothing to store.
    Filer.DefineProperty(
        "HeadersText", [this](TReader& r) { Headers().SetText(r.ReadString()); },
        [&text](TWriter& w) { w.WriteString(text); }, !text.empty());
}
