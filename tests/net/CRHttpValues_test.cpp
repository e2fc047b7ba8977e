// HTTP value types: URL splitting, version text, header items and form
// encoding, each as a table of cases.
#include "net/CRHttpValues.h"

#include <gtest/gtest.h>

namespace {

// Fixes the contract of ParseURL's ten outputs. Scheme, port, parameters, query and fragment keep
// their separators ("http:", ":8080", ";a", "?b=1", "#f"), while user, password and location come
// without theirs.
TEST(HttpValues, ParseUrlSplitsEveryPart) {
    struct Case {
        std::string url;
        std::string scheme, user, password, location, port, path, resource, parameters, query, fragment;
    };
    // Without a scheme, text ahead of the first slash is the location, so "ab" is a host whose
    // path defaults to "/". A leading slash leaves the location empty. The user ends at the first
    // colon, which lets the password "s3cr:et" keep its own.
    const Case cases[] = {
        {"http://tunnel.example:8080/dir/x.php;a?b=1#f", "http:", "", "", "tunnel.example", ":8080", "/dir/",
         "x.php", ";a", "?b=1", "#f"},
        {"tunnel.example/index", "", "", "", "tunnel.example", "", "/index", "", "", "", ""},
        {"/a.b/c", "", "", "", "", "", "/a.b/", "c", "", "", ""},
        {"ab", "", "", "", "ab", "", "/", "", "", "", ""},
        {"", "", "", "", "", "", "/", "", "", "", ""},
        {"https://ana@h/", "https:", "ana", "", "h", "", "/", "", "", "", ""},
        {"https://ana:s3cr:et@h:443/t.php", "https:", "ana", "s3cr:et", "h", ":443", "/", "t.php", "", "",
         ""},
    };
    for (const auto& c : cases) {
        std::string s, u, pw, loc, port, path, res, params, q, frag;
        TScHttpParser::ParseURL(c.url, s, u, pw, loc, port, path, res, params, q, frag);
        EXPECT_EQ(s, c.scheme) << c.url;
        EXPECT_EQ(u, c.user) << c.url;
        EXPECT_EQ(pw, c.password) << c.url;
        EXPECT_EQ(loc, c.location) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(res, c.resource) << c.url;
        EXPECT_EQ(params, c.parameters) << c.url;
        EXPECT_EQ(q, c.query) << c.url;
        EXPECT_EQ(frag, c.fragment) << c.url;
    }
}

TEST(HttpValues, VersionTextRoundTripsAndRefusesBadForms) {
    struct Case {
        std::string text;
        int major, minor, build, revision;
    };
    // Parts not given are -1, but an empty part between dots counts as 0: "2..5" has minor 0,
    // build 5 and no revision.
    const Case good[] = {
        {"1.1", 1, 1, -1, -1}, {"1.2.3.4", 1, 2, 3, 4}, {"2..5", 2, 0, 5, -1}, {"0.9", 0, 9, -1, -1}};
    for (const auto& c : good) {
        TScVersion v;
        v.Parse(c.text);
        EXPECT_TRUE(v.IsEqual(TScVersion(c.major, c.minor, c.build, c.revision))) << c.text;
    }
    // At least two and at most four numeric parts are accepted, without blanks. 134217728 is 2^27,
    // refused as too large with the same message as the malformed texts.
    for (const std::string bad : {"1.2.3.4.5", "1", "1.x", "1 .1", "", "134217728.0"}) {
        TScVersion v;
        try {
            v.Parse(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid version format") << bad;
        }
    }
    EXPECT_EQ(TScVersion(1, 1).ToString(), "1.1");
    // A part of -1 is left out together with its dot, so the revision 4 moves up into third place
    // in the text.
    EXPECT_EQ(TScVersion(1, 1, -1, 4).ToString(), "1.1.4");
    TScVersion copy;
    const TScVersion source(3, 2, 1, 0);
    copy.Assign(&source);
    EXPECT_EQ(copy.ToString(), "3.2.1.0");
}

TEST(HttpValues, HeaderItemsAndTokens) {
    struct Case {
        std::string header, oldItem, newItem, result;
    };
    // The old item is found without regard to case and replaced where it stands. An empty new item
    // removes it along with its comma. When the old item is absent, a non-empty new one is
    // appended.
    const Case cases[] = {
        {"", "close", "keep-alive", "keep-alive"},
        {"close", "close", "", ""},
        {"a, close, b", "close", "keep-alive", "a, keep-alive, b"},
        {"a, CLOSE, b", "close", "", "a, b"},
        {"a, close", "close", "", "a"},
        {"Upgrade", "close", "keep-alive", "Upgrade, keep-alive"},
        {"Upgrade", "close", "", "Upgrade"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TScHttpParser::AppendOrReplaceHeaderItem(c.header, c.oldItem, c.newItem), c.result)
            << c.header;

    // A trailing separator adds no empty token, but a leading one does.
    EXPECT_EQ(TScHttpParser::ParseTokens("a; b;", ';'), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(TScHttpParser::ParseTokens(";a", ';'), (std::vector<std::string>{"", "a"}));
    EXPECT_TRUE(TScHttpParser::ParseTokens("", ';').empty());
    EXPECT_TRUE(TScHttpParser::ContainsItem("chunked", "gzip, Chunked"));
    EXPECT_FALSE(TScHttpParser::ContainsItem("chunked", "gzip"));
    std::string key, value;
    TScHttpParser::ParseKeyValue("Content-Length:  12 ", key, value);
    EXPECT_EQ(key, "Content-Length");
    EXPECT_EQ(value, "12");
    // The same variables are passed again, so this also shows that the value "12" from the
    // previous call is cleared.
    TScHttpParser::ParseKeyValue("novalue", key, value);
    EXPECT_EQ(key, "novalue");
    EXPECT_EQ(value, "");
    // Words are counted from 1 and empty ones count: in "a,b,,c" the third is empty and "c" is the
    // fourth. Past the last word the result is empty.
    EXPECT_EQ(TScHttpParser::NthWord("a,b,,c", ',', 4), "c");
    EXPECT_EQ(TScHttpParser::NthWord("a,b", ',', 3), "");
    EXPECT_EQ(TScHttpParser::WordsCount("a,b,,c", ','), 4);
    EXPECT_EQ(TScHttpParser::WordsCount("", ','), 0);
}

TEST(HttpValues, FormEncoding) {
    struct Case {
        std::string value;
        TUrlEncoding encoding;
        std::string encoded;
    };
    // Utf8 escapes the bytes as they are, while Ansi converts to code page 1252 first: C3 A9
    // becomes the single byte E9. A character outside that page turns into a decimal reference,
    // here U+0416 as 1046.
    const Case cases[] = {
        {"a b", TUrlEncoding::Utf8, "a+b"},
        {"?", TUrlEncoding::Utf8, "%3F"},
        {"?", TUrlEncoding::Ansi, "%3F"},
        {"caf\xC3\xA9", TUrlEncoding::Utf8, "caf%C3%A9"},
        {"caf\xC3\xA9", TUrlEncoding::Ansi, "caf%E9"},
        {"\xD0\x96", TUrlEncoding::Ansi, "&#1046;"}, // Cyrillic Zhe has no place in code page 1252
        {"x=1&y", TUrlEncoding::Utf8, "x%3D1%26y"},
        {"", TUrlEncoding::Utf8, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WWWUrlEncode(c.value, c.encoding), c.encoded) << c.value;
}

} // namespace
