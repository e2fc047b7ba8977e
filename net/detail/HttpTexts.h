// The exact texts of the HTTP client and the HTTP tunnel, in one place.
#pragma once

namespace net_detail::httptext {

// Requests
inline constexpr char NotAllowedWhileExecuted[] = "The operation is not allowed when the request is executed";
// TransferEncoding and SendChunked are tied by two texts: this one excludes 'binary' with chunked
// sending, ChunkedNeedsSendChunked demands SendChunked for a TransferEncoding.
inline constexpr char BinaryWithChunked[] = "TransferEncoding can not be 'binary' when SendChunked is set";
inline constexpr char BufferedWithChunked[] = "You can not write buffered data when SendChunked is set";
// The placeholder stands for the header's name.
inline constexpr char ProtectedHeader[] =
    "The '%s' header must be modified using the appropriate property or method";
inline constexpr char BodyWithVerb[] = "Cannot send a content-body with the %s verb-type";
inline constexpr char ContentLengthNeeded[] = "ContentLength must be set for POST or PUT requests";
// Close to BufferedWithChunked in meaning but a separate text, so the two cannot be swapped
// without changing what a user sees.
inline constexpr char BufferedDataWithChunked[] = "Buffered data should not be wrote when SendChunked is set";
// This and the next text are the two halves of one rule: RequestStream and SendChunked go
// together.
inline constexpr char RequestStreamNeeded[] = "RequestStream must be assigned when SendChunked is set";
inline constexpr char RequestStreamNeedsChunked[] = "RequestStream can only be sent when SendChunked is set";
inline constexpr char WriteContentLength[] =
    "You must write ContentLength bytes to the request buffer before calling GetResponse";
inline constexpr char ChunkedNeedsSendChunked[] = "SendChunked must be set when TransferEncoding is set";
inline constexpr char SendingCanceled[] = "Data sending canceled";
inline constexpr char LineBreakInHeader[] = "The '%s' header must not contain a line break";
// Has no placeholder, unlike the header text above it.
inline constexpr char LineBreakInAddress[] = "The request address must not contain a line break";

// Responses
inline constexpr char UnknownProtocol[] = "Unknown protocol";
// Puts the name in double quotes, where the request texts use single ones.
inline constexpr char HeaderNotFound[] = "\"%s\" header field is not found";
inline constexpr char MessageLengthInvalid[] = "Protocol error: message length is invalid";
inline constexpr char MessageInvalid[] = "Protocol error: message is invalid";
inline constexpr char StatusCodeInvalid[] = "Protocol error: status code is invalid";
inline constexpr char ReadingCanceled[] = "Data reading canceled";

// Tunnel script
inline constexpr char CommandClose[] = "x";
inline constexpr char CommandRead[] = "r";
inline constexpr char CommandWrite[] = "w";
// In the queries below a command is the value of "a", so their "s=" key does not clash with this
// letter.
inline constexpr char CommandSelect[] = "s";
inline constexpr char CommandLease[] = "l";
inline constexpr char CommandConnect[] = "c";
inline constexpr char CommandTest[] = "t";
// Both flags have three characters, colon included; sizeof gives 4 because of the closing zero.
inline constexpr char FlagSuccess[] = "OK:";
inline constexpr char FlagError[] = "ER:";
// Takes a string, an integer and a string, in that order: "?a=c&s=host&p=80&id=7". The command
// letter is written out here, so a change to CommandConnect must be repeated in this text.
inline constexpr char ConnectQuery[] = "?a=c&s=%s&p=%d&id=%s";
// The same layout with CommandTest's letter.
inline constexpr char TestQuery[] = "?a=t&s=%s&p=%d&id=%s";
inline constexpr char OctetStream[] = "application/octet-stream";
inline constexpr char FailedToReadFlag[] = "Invalid script response. Failed to read success flag";
// Ends in a colon and a space, ready for details to follow.
inline constexpr char ScriptUnknownError[] = "HTTP script unknown error: ";
inline constexpr char ScriptReportedError[] = "HTTP script reported error";
inline constexpr char InvalidConnectResponse[] = "Invalid HTTP script response on connection";
inline constexpr char CannotEstablish[] = "Cannot establish HTTP connection";
// The message of an error status whose line has no reason phrase, before
// the code.
inline constexpr char HttpErrorStatus[] = "HTTP error ";

} // namespace net_detail::httptext
