// The exact texts of the socket streams, in one place, and the formatter
// that fills in the system's description of a socket error code.
#pragma once

#include <string>

namespace net_detail::texts {

inline constexpr char SocketNotConnected[] = "Socket not connected";
inline constexpr char SocketWasAborted[] = "Socket was aborted";
inline constexpr char UnknownSocketError[] = "Unknown socket error";
inline constexpr char SocketError[] = "Socket error";
inline constexpr char CannotChangeHost[] = "Cannot change host for the active connection";
inline constexpr char CannotChangePort[] = "Cannot change port for the active connection";
inline constexpr char CannotChangeIPVersion[] = "Cannot change TCP/IP version for the active connection";
inline constexpr char WriteInvalidSocket[] = "Error on data writing to the connection: Invalid socket";

// Proxy exchanges (the SOCKS misspelling is the system's own text).
inline constexpr char SocksAccessDenied[] = "Socks access denided";
inline constexpr char UnknownSocksAddressType[] = "Unknown Socks address type";
inline constexpr char SocksResponseTooLarge[] = "Socks response is too large";
inline constexpr char SocksFieldTooLong[] = "The Socks %s is longer than 255 bytes";
inline constexpr char HttpResponseTooLarge[] = "HTTP response is too large";
inline constexpr char UnknownHttpVersion[] = "Unknown HTTP version: ";
inline constexpr char HttpError[] = "HTTP error: ";
inline constexpr char UnsupportedSocksCommand[] = "Unsupported Socks command type";
inline constexpr char UnsupportedSocksAuth[] = "Unsupported Socks auth type";
inline constexpr char UnknownSocksVersion[] = "Unknown Socks version";
inline constexpr char HttpConnectAuth[] = "CONNECT %s:%d HTTP/1.1%s\r\nProxy-Authorization: Basic %s\r\n\r\n";
inline constexpr char HttpConnect[] = "CONNECT %s:%d HTTP/1.0%s\r\n\r\n";
inline constexpr char UserAgentLine[] = "\r\nUser-Agent: ";

// Formats with "%s" = the system's text for the code (when the template has
// a second "%s", the first takes Name), "%d" and "%X" = the code.
inline constexpr char WaitingError[] =
    "Error on data waiting from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr char ReadingError[] =
    "Error on data reading from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr char WritingError[] =
    "Error on data writing to the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr char UnknownHost[] = "Unknown host '%s'.\r\nSocket Error Code: %d($%X)";
inline constexpr char CannotCreateSocket[] =
    "Cannot create TCP/IP socket:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr char CannotBind[] = "Cannot bind to address '%s':\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr char CannotConnect[] =
    "Cannot connect to server on host '%s':\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr char ConnectTimedOut[] = "Cannot connect to server on host '%s': Connection timed out";
// A failure of the connect that is no socket error, by what it was.
inline constexpr char OutOfMemory[] = "Out of memory";
inline constexpr char UnknownFailure[] = "Unknown failure";
inline std::string FormatConnectFailure(const std::string& Host, const std::string& What) {
    return "Cannot connect to server on host '" + Host + "': " + What;
}
inline constexpr char RetrievingOptions[] =
    "Error on retrieving socket options:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr char SettingOptions[] =
    "Error on setting socket options:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr char ListeningError[] =
    "Error on listening for incoming connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr char AcceptingError[] =
    "Error on accepting of incoming connection attempt:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr char GenericSocketError[] = "Socket error.\r\nSocket Error Code = %d($%X)";

// Fills a template of the list above: each "%s" in turn takes the next of
// Name (when given) and the system's text for Code; "%d" and "%X" take Code.
std::string FormatSocketError(const char* Template, int Code, const std::string* Name = nullptr);

} // namespace net_detail::texts
