// The HTTP client against a loopback HTTP server: the request's header
// block and bodies byte for byte, counted, chunked and open-ended answers,
// redirections, retries, every status code, proxies and pooled connections
// (one left in the middle of a body is not pooled).
#include "net/CRHttp.h"

#include "framework/Streams.h"
#include "support/HttpTestServer.h"
#include "support/ReportedFailures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testsupport::HttpTestConnection;
using testsupport::HttpTestRequest;
using testsupport::HttpTestServer;

namespace {

// Answers every request with the same bytes and closes the connection.
HttpTestServer::Handler Fixed(const std::string& Answer) {
    // The answer is captured by value, because callers pass strings built on the spot that are
    // gone by the time a request arrives. Closing after the answer also ends bodies that carry no
    // usable length.
    return [Answer](const HttpTestRequest&, HttpTestConnection& c) {
        c.Send(Answer);
        return false;
    };
}

HttpTestServer::Handler Ok() {
    return [](const HttpTestRequest&, HttpTestConnection& c) {
        c.Answer(200, "OK", "");
        return false;
    };
}

// The response is kept in a variable until its body has been read. A status that counts as an
// error raises in GetResponse, before any reading.
std::string Fetch(TCRHttpWebRequest& Request) {
    auto response = Request.GetResponse();
    return response->ReadAsString();
}

// Lets a test compare an expected message directly: an action that raises nothing yields a text
// that no expected message equals. Exceptions of types outside Exception pass through and fail the
// test.
template <class F> std::string MessageOf(F&& Action) {
    try {
        Action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

} // namespace

// Compares each head as one exact string, so a header added, dropped, moved or spelled differently
// fails its case.
TEST(HttpRequest, WritesItsHeaderBlockInTheFixedOrder) {
    HttpTestServer server(Ok());
    // Host carries the port the server is listening on, so this line has to be built at run time.
    const std::string host = "Host: " + server.Host() + ":" + std::to_string(server.Port()) + "\r\n";
    struct Case {
        const char* name;
        std::string path;
        std::function<void(TCRHttpWebRequest&)> setup;
        std::string head;
    };
    const Case cases[] = {
        {"plain GET", "/x", [](TCRHttpWebRequest&) {},
         "GET /x HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n"},
        {"blank in the path", "/a b", [](TCRHttpWebRequest&) {},
         "GET /a+b HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n"},
        {"POST with type and length", "/p",
         [](TCRHttpWebRequest& r) {
             r.SetMethod(rmPOST);
             r.SetContentType("text/plain");
             // The length has to equal the bytes written next. A mismatch is refused before
             // connecting, as RefusesInconsistentRequestsBeforeConnecting shows.
             r.SetContentLength(5);
             r.WriteBuffer(TBytes{'h', 'e', 'l', 'l', 'o'});
         },
         "POST /p HTTP/1.1\r\n" + host +
             "Connection: keep-alive\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n"},
        {"everything a tunnel request carries", "/t?a=r",
         [](TCRHttpWebRequest& r) {
             r.SetCachePolicy(clNoCacheNoStore);
             TScNetworkCredential c;
             c.UserName = "tunnel";
             c.Password = "secret";
             r.SetCredentials(c);
             r.SetUserAgent("mt");
             r.SetCookies({"a=1", "b=2"});
             // A header added by the caller lands between Cookie and User-Agent, not at the end of
             // the block.
             r.Headers().Add("X-Extra", "1");
         },
         "GET /t?a=r HTTP/1.1\r\n" + host +
             "Cache-Control: no-store,no-cache\r\nPragma: no-cache\r\nAuthorization: Basic "
             "dHVubmVsOnNlY3JldA==\r\n"
             "Connection: keep-alive\r\nCookie: a=1;b=2\r\nX-Extra: 1\r\nUser-Agent: mt\r\n\r\n"},
        {"user without password sends no Authorization, closing connection", "/",
         [](TCRHttpWebRequest& r) {
             TScNetworkCredential c;
             // The password stays empty, and a user name alone must not produce an Authorization
             // header.
             c.UserName = "tunnel";
             r.SetCredentials(c);
             r.SetKeepAlive(false);
             r.SetCachePolicy(clReload);
         },
         "GET / HTTP/1.1\r\n" + host +
             "Cache-Control: no-cache\r\nPragma: no-cache\r\nConnection: close\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // The server keeps the heads of earlier cases. Comparing with this count shows that the
        // case sent exactly one request and that back() is its own head.
        const auto before = server.Heads().size();
        TCRHttpWebRequest request(server.Url(c.path));
        c.setup(request);
        Fetch(request);
        ASSERT_EQ(server.Heads().size(), before + 1) << c.name;
        EXPECT_EQ(server.Heads().back(), c.head) << c.name;
    }
}

TEST(HttpRequest, SendsBuffersAndChunkedStreamsWhole) {
    // The handler fills these before it answers, so they hold the request's data by the time Fetch
    // returns.
    std::string lastRaw, lastBody;
    HttpTestServer server([&](const HttpTestRequest& r, HttpTestConnection& c) {
        lastRaw = r.RawBody;
        lastBody = r.Body;
        c.Answer(200, "OK", "");
        return false;
    });
    // 20000 bytes exceed one 16384-byte send block. The repeating alphabet makes lost or reordered
    // data visible.
    std::string data(20000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);

    TMemoryStream stream;
    stream.WriteString(data);
    // Rewound after writing, as the expected chunks begin with the first byte of data.
    stream.SetPosition(0);
    TCRHttpWebRequest chunked(server.Url("/up"));
    chunked.SetMethod(rmPOST);
    chunked.SetSendChunked(true);
    // The request is given a pointer to the stream, which therefore has to stay alive until Fetch
    // returns.
    chunked.SetRequestStream(&stream);
    Fetch(chunked);
    // Chunk sizes are upper-case hex: 4000 is 16384, and the remaining 3616 bytes are E20. The
    // zero chunk and an empty line end the body.
    EXPECT_EQ(lastRaw,
              "4000\r\n" + data.substr(0, 16384) + "\r\nE20\r\n" + data.substr(16384) + "\r\n0\r\n\r\n");
    EXPECT_NE(server.Heads().back().find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    // The two ways of framing a body exclude each other, so a chunked request must not announce a
    // length as well.
    EXPECT_EQ(server.Heads().back().find("Content-Length"), std::string::npos);

    // A counted body larger than one send block arrives intact.
    TCRHttpWebRequest counted(server.Url("/up"));
    counted.SetMethod(rmPUT);
    // Counted bodies go through WriteBuffer rather than a stream, and the announced length must
    // equal the 20000 bytes written.
    counted.SetContentLength(static_cast<std::int64_t>(data.size()));
    counted.WriteBuffer(data.data(), 0, static_cast<int>(data.size()));
    Fetch(counted);
    EXPECT_EQ(lastBody, data);
}

TEST(HttpRequest, RefusesInconsistentRequestsBeforeConnecting) {
    struct Case {
        std::function<void(TCRHttpWebRequest&)> setup;
        std::string message;
    };
    // Each setup breaks a single rule and keeps the rest consistent, so that the message can be
    // traced to that rule.
    const Case cases[] = {
        {[](TCRHttpWebRequest& r) { r.SetContentLength(0); },
         "Cannot send a content-body with the GET verb-type"},
        {[](TCRHttpWebRequest& r) { r.SetMethod(rmPOST); },
         "ContentLength must be set for POST or PUT requests"},
        {[](TCRHttpWebRequest& r) {
             r.SetMethod(rmPOST);
             // Announces five bytes while four are written, so the request is one byte short.
             r.SetContentLength(5);
             r.WriteBuffer(TBytes{1, 2, 3, 4});
         },
         "You must write ContentLength bytes to the request buffer before calling GetResponse"},
        {[](TCRHttpWebRequest& r) {
             r.SetMethod(rmPOST);
             r.SetSendChunked(true);
         },
         "RequestStream must be assigned when SendChunked is set"},
        {[](TCRHttpWebRequest& r) {
             // Method, length and body agree here, which leaves the transfer encoding without
             // SendChunked as the one fault.
             r.SetMethod(rmPOST);
             r.SetContentLength(1);
             r.WriteBuffer(TBytes{1});
             r.SetTransferEncoding("chunked");
         },
         "SendChunked must be set when TransferEncoding is set"},
        {[](TCRHttpWebRequest& r) { r.Headers().Add("host", "elsewhere"); },
         "The 'host' header must be modified using the appropriate property or method"},
        {[](TCRHttpWebRequest& r) {
             r.SetSendChunked(true);
             r.SetTransferEncoding("binary");
         },
         "TransferEncoding can not be 'binary' when SendChunked is set"},
    };
    for (const auto& c : cases) {
        // Nothing listens there: a request that got as far as connecting
        // would fail with a socket error instead.
        TCRHttpWebRequest request("http://127.0.0.1:1/");
        // Setup runs inside the guarded action because a refusal may come from a setter as well as
        // from GetResponse.
        EXPECT_EQ(MessageOf([&] {
                      c.setup(request);
                      request.GetResponse();
                  }),
                  c.message);
    }
}

TEST(HttpResponse, ReadsCountedChunkedAndOpenEndedBodies) {
    struct Case {
        const char* name;
        std::string answer;
        std::string body;
        int status;
        std::string description;
        std::string version;
    };
    // The body's end is chosen in this order: a final "chunked" coding wins over a length, any
    // other coding reads up to the close, and otherwise Content-Length counts. So "hello" stops
    // before EXTRA, while the gzip case returns all 16 bytes despite a length of 10, and returns
    // them undecoded.
    const Case cases[] = {
        {"counted", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "hello", 200, "OK", "1.1"},
        {"chunked with an extension",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;ext=1\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n",
         "Wikipedia", 200, "OK", "1.1"},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: "
         "10\r\n\r\n4\r\nWiki\r\n0\r\n\r\n",
         "Wiki", 200, "OK", "1.1"},
        {"other coding: up to the end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 10\r\n\r\n0123456789abcdef",
         "0123456789abcdef", 200, "OK", "1.1"},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nhi", "hi", 200, "", "1.1"},
        {"lower-case protocol", "http/1.0 201 Created\r\nContent-Length: 0\r\n\r\n", "", 201, "Created",
         "1.0"},
    };
    for (const auto& c : cases) {
        // A server per case, since Fixed gives the same bytes to whatever is asked.
        HttpTestServer server(Fixed(c.answer));
        TCRHttpWebRequest request(server.Url("/"));
        auto response = request.GetResponse();
        EXPECT_EQ(response->ReadAsString(), c.body) << c.name;
        EXPECT_EQ(response->StatusNumber(), c.status) << c.name;
        EXPECT_EQ(response->StatusDescription(), c.description) << c.name;
        EXPECT_EQ(response->ProtocolVersion().ToString(), c.version) << c.name;
    }
}

TEST(HttpResponse, HandsOutOneChunkPerReadAndKeepsTheTrailer) {
    HttpTestServer server(
        Fixed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: a=1; b=2\r\n\r\n"
              "4\r\nWiki\r\n3\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n"));
    TCRHttpWebRequest request(server.Url("/"));
    auto response = request.GetResponse();
    char buffer[100];
    // The buffer has room for 100 bytes, but a read stops at the end of the current chunk: 4
    // bytes, then 3. Callers that want the whole body must read until they get 0.
    EXPECT_EQ(response->ReadBuffer(buffer, 0, 100), 4);
    EXPECT_TRUE(response->WaitForData(0));
    EXPECT_EQ(response->ReadBuffer(buffer, 0, 100), 3);
    // Zero marks the end of the body. The checks that follow depend on this read having reached
    // the last chunk and the trailer after it.
    EXPECT_EQ(response->ReadBuffer(buffer, 0, 100), 0);
    // The answer announced no length. Once the end is reached, the total of the chunks, 4 + 3, is
    // reported.
    EXPECT_EQ(response->ContentLength(), 7);
    EXPECT_FALSE(response->WaitForData(0));
    // Trailer fields join the response headers, and the lookup ignores case.
    EXPECT_EQ(response->GetResponseHeader("x-trailer"), "t");
    EXPECT_EQ(response->Cookies(), (std::vector<std::string>{"a=1", "b=2"}));
    // A missing header raises instead of returning an empty string, so callers can't confuse it
    // with a header that has no value.
    EXPECT_EQ(MessageOf([&] { response->GetResponseHeader("Missing"); }),
              "\"Missing\" header field is not found");
}

TEST(HttpResponse, BrokenAnswersAreErrors) {
    struct Case {
        std::string answer;
        std::string message;
    };
    // The empty answer is a server that closes without a word. In the "WikiXX0" case the line
    // break due after four bytes is missing. In the next one "10" is hex for 16 bytes, of which
    // five arrive. 3000000000 doesn't fit a signed 32-bit integer, whose limit is 2147483647.
    const Case cases[] = {
        {"FTP/1.0 200 OK\r\n\r\n", "Unknown protocol"},
        {"", "Error on data reading from the connection"},
        {"HTTP/1.1\r\n\r\n", "Invalid version format"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWikiXX0\r\n\r\n",
         "Protocol error: message is invalid"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort",
         "Protocol error: message length is invalid"},
        // Counted bodies cut short, also past 32 bits of length.
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", "Protocol error: message length is invalid"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\nabc",
         "Protocol error: message length is invalid"},
        // A status line without a reason phrase still has its code.
        {"HTTP/1.1 404\r\nContent-Length: 4\r\n\r\ngone", "HTTP 404"},
    };
    for (const auto& c : cases) {
        HttpTestServer server(Fixed(c.answer));
        TCRHttpWebRequest request(server.Url("/"));
        std::string message;
        try {
            request.GetResponse()->ReadAsString();
            message = "(nothing raised)";
        } catch (const HttpException& e) {
            // A positive status means the server's answer was itself an error, and its body is
            // added: the last case gives "HTTP 404 gone". A status of 0 marks a failure of the
            // protocol, described by the message alone.
            message = e.StatusNumber() > 0
                          ? "HTTP " + std::to_string(e.StatusNumber()) + " " + e.ServerMessage()
                          : e.Message();
        } catch (const Exception& e) {
            message = e.Message();
        }
        // Searches for the text instead of comparing whole strings, because some messages carry
        // more than the table states.
        EXPECT_NE(message.find(c.message), std::string::npos) << c.answer << ": " << message;
    }
}

// Interim answers ahead of the final one are passed over with their headers:
// the request ends as the final answer alone would end it. 101 switches
// protocols and is itself the response.
TEST(HttpResponse, InterimAnswersArePassedOverForTheFinalOne) {
    // What a request made of an answer: its status, reason, header lines
    // (CR LF each) and body, or the status of the error it raised.
    const auto outcome = [](const std::string& Answer) {
        HttpTestServer server(Fixed(Answer));
        TCRHttpWebRequest request(server.Url("/"));
        // No redirection is followed, so a 3xx final answer ends the request at once.
        request.SetMaximumAutomaticRedirections(0);
        try {
            auto response = request.GetResponse();
            const std::string body = response->ReadAsString();
            // Headers().Text() writes each field as name=value, not with the colon of the wire,
            // which is why the expected starts read "Content-Length=5".
            return std::to_string(response->StatusNumber()) + " " + response->StatusDescription() + "\n" +
                   response->Headers().Text() + "\n" + body;
        } catch (const HttpException& e) {
            return "raised " + std::to_string(e.StatusNumber()) + " " + e.Message();
        }
    };
    const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
    struct Case {
        const char* name;
        std::string interim; // what comes ahead of the final answer
        std::string final;
        std::string start; // how the outcome starts
    };
    // Only the start of the outcome is fixed here, since the message after "raised 304 " isn't the
    // subject. The 101 case has nothing ahead of it because it is the response itself.
    const Case cases[] = {
        {"one 100", "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
         "200 OK\nContent-Length=5\r\n\nhello"},
        {"100, 102 and 103 with headers",
         "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + hints,
         "HTTP/1.1 201 Created\r\nX-Final: yes\r\nContent-Length: 2\r\n\r\nhi",
         "201 Created\nX-Final=yes\r\nContent-Length=2\r\n\nhi"},
        {"101 is the response", "",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         "101 Switching Protocols\nUpgrade=websocket\r\nConnection=Upgrade\r\n\n"},
        {"100, then 204", "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 204 No Content\r\n\r\n",
         "204 No Content\n\n"},
        {"100, then 304", "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n",
         "raised 304 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = outcome(c.interim + c.final);
        EXPECT_EQ(got.substr(0, c.start.size()), c.start) << got;
        // Running the final answer alone and comparing everything shows that no interim header,
        // reason or status has leaked into the result.
        EXPECT_EQ(got, outcome(c.final));
    }
}

// The code of a status line is three digits from 100 to 599: anything else
// is a protocol error, never a success whose body is taken as data.
TEST(HttpResponse, AStatusCodeThatIsNotThreeDigitsIsAProtocolError) {
    struct Case {
        std::string statusLine;
        int code; // 0: refused
    };
    const Case cases[] = {
        {"HTTP/1.1  404 Two blanks", 0},
        {"HTTP/1.1 200x OK", 0},
        {"HTTP/1.1 2147483648", 0},
        {"HTTP/1.1 4294967496 OK", 0}, // 200 once cut to 32 bits
        {"HTTP/1.1 0200 OK", 0},
        {"HTTP/1.1 +200 OK", 0},
        {"HTTP/1.1 -200 OK", 0},
        {"HTTP/1.1 20 OK", 0},
        {"HTTP/1.1 099 Low", 0},
        {"HTTP/1.1 600 High", 0},
        {"HTTP/1.1 OK", 0},
        {"HTTP/1.1 ", 0},
        {"HTTP/1.1 200\tOK", 0},
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.1 201", 201},
        {"HTTP/1.0 299 Unusual but valid", 299},
    };
    // Each answer carries a well-formed body of four bytes, so a code wrongly accepted would come
    // back as a successful "body".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine);
        HttpTestServer server(Fixed(c.statusLine + "\r\nContent-Length: 4\r\n\r\nbody"));
        TCRHttpWebRequest request(server.Url("/"));
        // Without retries the outcome is that of the first answer.
        request.SetMaximumAutomaticReconnections(0);
        try {
            auto response = request.GetResponse();
            EXPECT_EQ(response->StatusNumber(), c.code);
            EXPECT_EQ(response->ReadAsString(), "body");
            // Reached when the answer was accepted, which is wrong for the rows whose code is 0.
            EXPECT_NE(c.code, 0) << "taken as a success";
        } catch (const HttpException& e) {
            EXPECT_EQ(c.code, 0) << e.Message();
            // The invalid code isn't handed on: callers see 0 and can tell this from a status the
            // server really sent.
            EXPECT_EQ(e.StatusNumber(), 0);
            EXPECT_EQ(e.Message(), "Protocol error: status code is invalid");
        }
    }
}

TEST(HttpRequest, ReportsEveryStatusByItsCodeAndReason) {
    HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
        // The path names the status to send, so "/404" gives 404. Reason and body repeat the
        // number, which ties each checked text to its own request.
        const int code = std::stoi(r.Target.substr(1));
        c.Answer(code, "Reason " + std::to_string(code), code >= 400 ? "body " + std::to_string(code) : "");
        return false;
    });
    // scUnknown serves as the upper limit of the table's indexes, so the enumerators ahead of it
    // must stay in step with HTTP_STATUS_CODES.
    for (int i = 0; i < scUnknown; ++i) {
        const int code = HTTP_STATUS_CODES[i];
        // Redirections and gateway failures are followed and retried (below).
        if ((code >= 300 && code <= 308) || (code >= 502 && code <= 504) || code < 200) continue;
        TCRHttpWebRequest request(server.Url("/" + std::to_string(code)));
        if (code < 400) {
            auto response = request.GetResponse();
            EXPECT_EQ(response->StatusCode(), ConvertToStatusCode(code));
            EXPECT_EQ(response->StatusDescription(), "Reason " + std::to_string(code));
            continue;
        }
        try {
            request.GetResponse();
            ADD_FAILURE() << code << " raised nothing";
        } catch (const HttpException& e) {
            EXPECT_EQ(e.StatusNumber(), code);
            EXPECT_EQ(e.StatusCode(), ConvertToStatusCode(code));
            EXPECT_EQ(e.Message(), "Reason " + std::to_string(code));
            EXPECT_EQ(e.ServerMessage(), "body " + std::to_string(code));
            // The request keeps the status too, so it can still be asked after the exception has
            // been handled.
            EXPECT_EQ(request.StatusNumber(), code);
        }
    }
    // An allowed error status comes back as a response.
    TCRHttpWebRequest allowed(server.Url("/404"));
    // Listing a status here turns off the exception for it; the caller then has to look at
    // StatusCode itself.
    allowed.SetAllowedStatuses({scNotFound});
    auto found = allowed.GetResponse();
    EXPECT_EQ(found->StatusCode(), scNotFound);
    EXPECT_EQ(found->ReadAsString(), "body 404") << "the allowed status keeps its body";
    EXPECT_EQ(ConvertToStatusCode(302), scFound);
    EXPECT_EQ(ConvertToStatusCode(307), scRedirectKeepVerb);
    // 299 has no enumerator and maps to scUnknown, though the number itself is still valid in a
    // status line.
    EXPECT_EQ(ConvertToStatusCode(299), scUnknown);
}

TEST(HttpRequest, FollowsRedirectionsWithinLimits) {
    HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
        if (r.Target == "/moved") {
            // The redirection sets a cookie, and /next echoes what it receives. "arrived s=1" thus
            // shows that the cookie was carried to the next request.
            c.Answer(302, "Found", "", "Location: /next\r\nSet-Cookie: s=1\r\n");
        } else if (r.Target == "/next") {
            c.Answer(200, "OK", "arrived " + r.Header("Cookie"));
        } else if (r.Target == "/self") {
            // The handler is created before its server has an address, so the request supplies the
            // target in a header of its own.
            c.Answer(302, "Found", "", "Location: " + r.Header("X-Self") + "\r\n");
        } else if (r.Target == "/unchanged") {
            c.Answer(304, "Not Modified", "");
        } else {
            // /loopN sends on to /loopN+1 forever.
            c.Answer(301, "Moved Permanently", "",
                     "Location: /loop" + std::to_string(std::stoi(r.Target.substr(5)) + 1) + "\r\n");
        }
        return false;
    });
    TCRHttpWebRequest moved(server.Url("/moved"));
    auto response = moved.GetResponse();
    EXPECT_EQ(response->ReadAsString(), "arrived s=1");
    // ResponseUri gives the address that finally answered, not the one first asked for.
    EXPECT_EQ(response->ResponseUri(), server.Url("/next"));

    TCRHttpWebRequest self(server.Url("/self"));
    self.Headers().Add("X-Self", server.Url("/self"));
    TCRHttpWebRequest unchanged(server.Url("/unchanged"));
    TCRHttpWebRequest loop(server.Url("/loop0"));
    loop.SetMaximumAutomaticRedirections(3);
    // Three ways for a redirection status to become an error: a location equal to the current
    // address, a 304 with nowhere to go, and the limit reached. Each is reported with the last
    // status received.
    for (auto [request, status] : {std::pair{&self, 302}, {&unchanged, 304}, {&loop, 301}}) {
        try {
            request->GetResponse();
            ADD_FAILURE() << status << " raised nothing";
        } catch (const HttpException& e) {
            EXPECT_EQ(e.StatusNumber(), status);
        }
    }
    // With a limit of 3 the request moves from loop0 to loop1, loop2 and loop3. The next 301
    // raises, and the address stays at the last one asked.
    EXPECT_EQ(loop.Address(), server.Url("/loop3"));
}

TEST(HttpRequest, RetriesGatewayFailures) {
    // Atomic because the handler counts on the server's side while the test reads and resets it.
    std::atomic<int> calls{0};
    HttpTestServer server([&](const HttpTestRequest& r, HttpTestConnection& c) {
        const int n = ++calls;
        // Only the first request to /busy is turned away, so a single retry after the requested
        // second succeeds.
        if (r.Target == "/busy" && n == 1)
            c.Answer(503, "Service Unavailable", "", "Retry-After: 1\r\n");
        else if (r.Target == "/busy")
            c.Answer(200, "OK", "served");
        else if (r.Target == "/later")
            c.Answer(503, "Service Unavailable", "", "Retry-After: 30\r\n");
        else
            c.Answer(502, "Bad Gateway", "");
        return false;
    });
    TCRHttpWebRequest busy(server.Url("/busy"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(busy), "served");
    // Checks that Retry-After was honoured. The limit is a little under the full second to leave
    // room for timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(calls, 2);

    struct Case {
        const char* path;
        int reconnections;
        int status;
        int requests;
    };
    // A Retry-After of 30 is not waited for even with 10 reconnections left, so /later sees one
    // request. /down has no such header and is tried again up to the limit: one reconnection makes
    // two requests.
    for (const Case& c : {Case{"/later", 10, 503, 1}, Case{"/down", 1, 502, 2}}) {
        calls = 0;
        TCRHttpWebRequest request(server.Url(c.path));
        request.SetMaximumAutomaticReconnections(c.reconnections);
        try {
            request.GetResponse();
            ADD_FAILURE() << c.path;
        } catch (const HttpException& e) {
            EXPECT_EQ(e.StatusNumber(), c.status) << c.path;
        }
        EXPECT_EQ(calls, c.requests) << c.path;
    }
}

TEST(HttpRequest, TunnelsThroughAnHttpProxyWithConnect) {
    // The "proxy" grants the CONNECT and then answers the tunnelled request itself.
    HttpTestServer proxy([](const HttpTestRequest& r, HttpTestConnection& c) {
        if (r.Method == "CONNECT") {
            if (r.Header("Proxy-Authorization") != "Basic dTpw") {
                c.Answer(407, "Proxy Authentication Required", "");
                return false;
            }
            // Sent raw because a granted CONNECT has no body: what follows on the connection
            // already belongs to the tunnel.
            c.Send("HTTP/1.1 200 Connection established\r\n\r\n");
            // The connection must stay open, since the tunnelled request arrives over it and
            // reaches this same handler.
            return true;
        }
        c.Answer(200, "OK", "through " + r.Target);
        return false;
    });
    TScWebProxy settings;
    settings.Address = proxy.Host();
    settings.Port = proxy.Port();
    settings.Credentials().UserName = "u";
    settings.Credentials().Password = "p";

    TCRHttpWebRequest request("http://db.example:8080/script?a=t");
    request.SetProxy(settings);
    request.SetCachePolicy(clNoCacheNoStore);
    EXPECT_EQ(Fetch(request), "through /script?a=t");
    const auto heads = proxy.Heads();
    // One head for the CONNECT and one for the request inside the tunnel, in that order.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0],
              "CONNECT db.example:8080 HTTP/1.1\r\nHost: db.example:8080\r\nProxy-Connection: keep-alive\r\n"
              "Port: 8080\r\nProxy-Authorization: Basic dTpw\r\n\r\n");
    // Inside the tunnel the request line has just the path and query, as if the client were
    // talking to the server directly.
    EXPECT_EQ(heads[1].substr(0, 30), "GET /script?a=t HTTP/1.1\r\nHost");
    // What is meant for the proxy stays out of the tunnel.
    for (const char* header : {"Proxy-Authorization", "Proxy-Connection", "Port:", "dTpw"})
        EXPECT_EQ(heads[1].find(header), std::string::npos) << header << " inside the tunnel:\n" << heads[1];

    settings.Credentials().Password = "wrong";
    TCRHttpWebRequest refused("http://db.example:8080/");
    refused.SetProxy(settings);
    try {
        refused.GetResponse();
        ADD_FAILURE() << "no error";
    } catch (const HttpException& e) {
        // A refused CONNECT surfaces as an ordinary HTTP error with the proxy's status and reason.
        EXPECT_EQ(e.StatusNumber(), 407);
        EXPECT_EQ(e.Message(), "Proxy Authentication Required");
    }
}

TEST(HttpRequest, PooledConnectionsAreReusedAndReplacedWhenTheServerDropsThem) {
    std::atomic<bool> dropNext{false};
    HttpTestServer server([&](const HttpTestRequest&, HttpTestConnection& c) {
        // exchange reads and clears the flag in one step, so a single request is dropped and its
        // retry is answered.
        if (dropNext.exchange(false)) return false; // closes without an answer
        c.Answer(200, "OK", "pooled");
        return true;
    });
    auto get = [&] {
        TCRHttpWebRequest request(server.Url("/"));
        // The group name is part of what identifies a pool, so requests must share it to share a
        // connection.
        request.SetConnectionGroupName("tests");
        return Fetch(request);
    };
    EXPECT_EQ(get(), "pooled");
    EXPECT_EQ(get(), "pooled");
    // Two requests but one accepted connection: the second ran over the pooled one.
    EXPECT_EQ(server.Accepted(), 1);
    // A broken pooled connection becomes a retry on a new one.
    dropNext = true;
    EXPECT_EQ(get(), "pooled");
    // The retry opened a second connection, and the caller saw nothing but the normal answer.
    EXPECT_EQ(server.Accepted(), 2);
    // The pool outlives the requests, so it is emptied here to keep links to this server away from
    // later tests.
    TScConnectionPoolManager::Clear();
    EXPECT_EQ(TScConnectionPoolManager::PoolCount(), 0);
}

TEST(HttpRequest, AResponseLeftMidBodyReportsItAndItsLinkIsNotPooled) {
    // Declared ahead of the server and the requests so that it is in place when a response's
    // destructor reports its failure.
    const testsupport::ReportedFailures reported;
    HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
        if (r.Target == "/slow") {
            // Half the body, then the rest after the client stopped waiting.
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello");
            // Longer than the read timeout of 1 set below, so the client gives up before the rest
            // of the body is sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(1600));
            c.Send("world");
        } else {
            c.Answer(200, "OK", "fresh");
        }
        return true;
    });
    auto request = [&](const std::string& Path) {
        auto r = std::make_unique<TCRHttpWebRequest>(server.Url(Path));
        r->SetConnectionGroupName("mid-body");
        r->SetReadWriteTimeout(1);
        return r;
    };
    {
        // Declared before the response, so the response is destroyed first and can still use its
        // request while skipping the body.
        auto slow = request("/slow");
        auto response = slow->GetResponse(); // dropped unread: its destructor skips the body
    }
    // A destructor can't pass the timeout on as an exception, so it is reported instead, exactly
    // once.
    EXPECT_EQ(reported.Messages().size(), 1u);
    // The late half of the old body is never read as the next answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // By now about 1.8 seconds have passed: 1 for the timeout and 0.8 of waiting. The late "world"
    // went out after 1.6, so a wrongly pooled link would have it waiting ahead of the next answer.
    auto next = request("/next");
    EXPECT_EQ(Fetch(*next), "fresh");
    // The second connection shows that the unfinished one was not lent again.
    EXPECT_EQ(server.Accepted(), 2);
    TScConnectionPoolManager::Clear();
}

TEST(HttpRequest, RefusesChangesWhileExecuted) {
    HttpTestServer server(Fixed("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    TCRHttpWebRequest request(server.Url("/"));
    // An answered request still counts as executed, so its settings stay locked until Disconnect.
    auto response = request.GetResponse();
    EXPECT_EQ(MessageOf([&] { request.SetAccept("*/*"); }),
              "The operation is not allowed when the request is executed");
    request.Disconnect();
    EXPECT_NO_THROW(request.SetAccept("*/*"));
}

TEST(HttpRequest, ACancelledTokenStopsTheRequest) {
    // The head comes in two parts; the token is cancelled in between, and
    // the second part only follows once it is.
    std::atomic<bool> headStarted{false}, cancelled{false};
    HttpTestServer server([&](const HttpTestRequest&, HttpTestConnection& c) {
        c.Send("HTTP/1.1 200 OK\r\n");
        headStarted = true;
        // Holds back the end of the head until the token is cancelled. The client therefore can't
        // finish normally before the cancellation.
        testsupport::WaitUntil([&] { return cancelled.load(); });
        c.Send("Content-Length: 0\r\n\r\n");
        return false;
    });
    TScCancellationToken before;
    before.Cancel();
    TCRHttpWebRequest early(server.Url("/"));
    EXPECT_EQ(MessageOf([&] { early.GetResponse(&before); }), "Operation canceled");
    // A token cancelled beforehand stops the request before any head reaches the server.
    EXPECT_TRUE(server.Heads().empty());

    TScCancellationToken during;
    std::thread canceller([&] {
        testsupport::WaitUntil([&] { return headStarted.load(); });
        // Cancel comes before the flag. The other way round, the server could complete the head
        // and the request succeed before the token was cancelled.
        during.Cancel();
        cancelled = true;
    });
    TCRHttpWebRequest late(server.Url("/"));
    try {
        late.GetResponse(&during);
        ADD_FAILURE() << "not cancelled";
    } catch (const OperationCanceledException& e) {
        EXPECT_STREQ(e.what(), "Operation canceled");
    }
    // Joined after the exception has been caught: the thread uses locals of this test, and
    // destroying a thread that is still joinable ends the program.
    canceller.join();
    // One head shows that the cancellation isn't treated as a broken connection and retried.
    EXPECT_EQ(server.Heads().size(), 1u);
}

TEST(HttpRequest, BodyBufferAsASequentialStream) {
    TCRHttpWebRequest request("http://127.0.0.1:1/");
    std::uint32_t n = 0;
    // Returns 0 for success and reports the number of bytes taken through the last argument.
    EXPECT_EQ(request.Write("hello world", 11, &n), 0);
    EXPECT_EQ(n, 11u);
    // Eleven bytes are buffered, but the content length limits what counts as the body. Both Read
    // and ReadBuffer stop after the first five, "hello".
    request.SetContentLength(5);
    char out[32] = {};
    EXPECT_EQ(request.Read(out, sizeof out, &n), 0);
    EXPECT_EQ(std::string(out, n), "hello");
    EXPECT_EQ(request.ReadBuffer().size(), 5u);
    request.SetSendChunked(true);
    EXPECT_EQ(MessageOf([&] { request.Write("x", 1, &n); }),
              "You can not write buffered data when SendChunked is set");

    HttpTestServer server(Fixed("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"));
    TCRHttpWebRequest get(server.Url("/"));
    auto response = get.GetResponse();
    // A response can't be written to: the call returns 1 and a count of 0 and doesn't raise. The
    // body can still be read afterwards.
    EXPECT_EQ(response->Write("x", 1, &n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(response->Read(out, sizeof out, &n), 0);
    EXPECT_EQ(std::string(out, n), "body");
}

// The extra headers travel in form data as one text and come back through
// the header list, whose rules still hold.
TEST(CRHttpFormData, ExtraHeadersAreKeptAsHeadersText) {
    TCRHttpWebRequest request("http://127.0.0.1:1/");
    // The value contains an equals sign, so reading name=value back must split at the first one.
    request.Headers().Add("X-Trace", "a=b; c");
    request.Headers().Add("Accept-Language", "pt-BR");
    TStringStream s;
    {
        // The inner scope destroys the writer before the stream is rewound and read.
        TWriter w(s);
        w.WriteProperties(request);
        w.WriteListEnd();
    }
    s.SetPosition(0);
    TCRHttpWebRequest back("http://127.0.0.1:1/");
    TReader(s).ReadProperties(back);
    EXPECT_EQ(back.Headers().Text(), request.Headers().Text());
    EXPECT_EQ(back.Headers().Values("X-Trace"), "a=b; c");

    // Nothing to keep: nothing written.
    TStringStream empty;
    TCRHttpWebRequest plain("http://127.0.0.1:1/");
    TWriter(empty).WriteProperties(plain);
    // No list end is written here, so a size of 0 means that a request without extra headers
    // stores no property at all.
    EXPECT_EQ(empty.Size(), 0);

    // A protected header in stored form data is refused by the list.
    TStringStream bad;
    {
        TWriter w(bad);
        // Builds the stored property by hand, name first and then value, because the header list
        // would refuse Host before it could be written.
        w.WriteStr("HeadersText");
        w.WriteString("Host=elsewhere");
        w.WriteListEnd();
    }
    bad.SetPosition(0);
    TCRHttpWebRequest target("http://127.0.0.1:1/");
    EXPECT_EQ(MessageOf([&] { TReader(bad).ReadProperties(target); }),
              "The 'Host' header must be modified using the appropriate property or method");
}

TEST(HttpRequest, CredentialsStayWithTheOriginThatWasAsked) {
    // Declared before origin, whose handler holds a reference to it for the Location header.
    HttpTestServer other([](const HttpTestRequest& r, HttpTestConnection& c) {
        // Echoes the Authorization header in brackets, so "[]" in the body proves that it was
        // absent.
        c.Answer(200, "OK", "other saw [" + r.Header("Authorization") + "]");
        return false;
    });
    HttpTestServer origin([&](const HttpTestRequest& r, HttpTestConnection& c) {
        if (r.Target == "/away")
            c.Answer(302, "Found", "", "Location: " + other.Url("/landing") + "\r\n");
        else if (r.Target == "/near")
            c.Answer(302, "Found", "", "Location: /here\r\n");
        else
            c.Answer(200, "OK", "origin saw [" + r.Header("Authorization") + "]");
        return false;
    });
    const std::string basic = "Basic dTpw"; // u:p
    struct Case {
        const char* what;
        std::string address;
        bool propertyCredentials;
        std::string body;
    };
    const std::string withUser = "http://u:p@" + origin.Host() + ":" + std::to_string(origin.Port());
    // Crosses the two sources of credentials, property and URL, with the two kinds of target.
    // Staying within the origin must keep them, or the redirected request would arrive without
    // authorization.
    const Case cases[] = {
        {"to another host", origin.Url("/away"), true, "other saw []"},
        {"URL credentials to another host", withUser + "/away", false, "other saw []"},
        {"within the origin", origin.Url("/near"), true, "origin saw [" + basic + "]"},
        {"URL credentials within the origin", withUser + "/near", false, "origin saw [" + basic + "]"},
    };
    for (const Case& c : cases) {
        TCRHttpWebRequest request(c.address);
        if (c.propertyCredentials) {
            TScNetworkCredential credentials;
            credentials.UserName = "u";
            credentials.Password = "p";
            request.SetCredentials(credentials);
        }
        EXPECT_EQ(Fetch(request), c.body) << c.what;
    }
    // A header of the caller's naming the credentials goes no further either.
    TCRHttpWebRequest request(origin.Url("/away"));
    // Set as a plain header, the value bypasses the credentials property, yet it must be dropped
    // on the way to another host just the same.
    request.Headers().Add("Authorization", basic);
    EXPECT_EQ(Fetch(request), "other saw []");
}

TEST(HttpRequest, LineBreaksNeverReachTheWire) {
    HttpTestServer server(Ok());
    struct Case {
        const char* what;
        std::function<void(TCRHttpWebRequest&)> setup;
    };
    // Covers CR LF, a lone LF and a lone CR, in names and values, through the header list and
    // through the separate properties. Any of them reaching the head would start a header line of
    // its own.
    const Case cases[] = {
        {"header value", [](TCRHttpWebRequest& r) { r.Headers().Add("X-Note", "a\r\nInjected: yes"); }},
        {"header name", [](TCRHttpWebRequest& r) { r.Headers().Add("X-Note\nInjected", "yes"); }},
        {"bare LF", [](TCRHttpWebRequest& r) { r.Headers().Add("X-Note", "a\nInjected: yes"); }},
        {"Host", [](TCRHttpWebRequest& r) { r.SetHost("example\r\nInjected: yes"); }},
        {"UserAgent", [](TCRHttpWebRequest& r) { r.SetUserAgent("mt\r\nInjected: yes"); }},
        {"cookie",
         [](TCRHttpWebRequest& r) {
             r.SetCookies({"a=1", "b=2\r\nInjected: yes"});
         }},
        {"Referer", [](TCRHttpWebRequest& r) { r.SetReferer("x\rInjected: yes"); }},
    };
    for (const Case& c : cases) {
        TCRHttpWebRequest request(server.Url("/"));
        // Setting and sending are both guarded, as the refusal may come at either point. What
        // counts is that it comes before the head is sent.
        const std::string message = MessageOf([&] {
            c.setup(request);
            request.GetResponse();
        });
        EXPECT_NE(message.find("must not contain a line break"), std::string::npos)
            << c.what << ": " << message;
    }
    // The headers text of form data splits into lines of its own.
    TCRHttpWebRequest split(server.Url("/"));
    split.Headers().SetText("X-A=1\r\nX-B=2");
    // In this text the line break is the separator between entries, so it yields two headers
    // instead of a refusal.
    EXPECT_EQ(split.Headers().Count(), 2);
    // Covers all cases at once: the server has seen no head whatsoever. The front() in the message
    // is evaluated only on failure, when the list isn't empty.
    EXPECT_TRUE(server.Heads().empty()) << server.Heads().front();
}

// "305 Use Proxy" names a host to send the request to, on the word of the
// server: nothing goes there, least of all the credentials.
TEST(HttpRequest, UseProxyIsAnErrorAndSendsNothingToTheNamedHost) {
    // Answers with 200, so a request that did follow the location would succeed and run into
    // ADD_FAILURE.
    HttpTestServer named([](const HttpTestRequest&, HttpTestConnection& c) {
        c.Answer(200, "OK", "named host");
        return false;
    });
    HttpTestServer origin([&](const HttpTestRequest&, HttpTestConnection& c) {
        c.Answer(305, "Use Proxy", "", "Location: " + named.Url("/") + "\r\n");
        return false;
    });
    TCRHttpWebRequest request(origin.Url("/"));
    TScNetworkCredential credentials;
    credentials.UserName = "u";
    credentials.Password = "p";
    request.SetCredentials(credentials);
    try {
        request.GetResponse();
        ADD_FAILURE() << "no error";
    } catch (const HttpException& e) {
        EXPECT_EQ(e.StatusNumber(), 305);
        EXPECT_EQ(e.StatusCode(), scUseProxy);
        EXPECT_EQ(e.Message(), "Use Proxy");
    }
    EXPECT_EQ(named.Accepted(), 0);
    // A single connection to the origin shows that 305 is not retried either.
    EXPECT_EQ(origin.Accepted(), 1);
}

// A status line without a reason phrase still gives an error that says
// what failed, whatever path raised it.
TEST(HttpRequest, AnErrorStatusWithoutAReasonPhraseNamesItsCode) {
    struct Case {
        std::string statusLine;
        int code;
        std::string message;
    };
    // When the reason is missing or just blanks, "HTTP error" and the code stand in for it. A
    // reason that was sent is kept as it is.
    const Case cases[] = {
        {"HTTP/1.1 404", 404, "HTTP error 404"},    {"HTTP/1.1 404 ", 404, "HTTP error 404"},
        {"HTTP/1.1 500   ", 500, "HTTP error 500"}, {"HTTP/1.1 599", 599, "HTTP error 599"},
        {"HTTP/1.1 302", 302, "HTTP error 302"}, // a redirection without a location
        {"HTTP/1.1 503", 503, "HTTP error 503"}, // no Retry-After
        {"HTTP/1.1 404 Not Here", 404, "Not Here"},
    };
    for (const Case& c : cases) {
        HttpTestServer server(Fixed(c.statusLine + "\r\nContent-Length: 0\r\n\r\n"));
        TCRHttpWebRequest request(server.Url("/"));
        // Otherwise the 503 case would be asked again before its error is raised.
        request.SetMaximumAutomaticReconnections(0);
        try {
            request.GetResponse();
            ADD_FAILURE() << c.statusLine << ": no error";
        } catch (const HttpException& e) {
            EXPECT_EQ(e.StatusNumber(), c.code) << c.statusLine;
            EXPECT_EQ(e.Message(), c.message) << c.statusLine;
            // The substitute text is stored in the request too, so both places describe the
            // failure alike.
            EXPECT_EQ(request.StatusDescription(), c.message) << c.statusLine;
        }
    }
}
