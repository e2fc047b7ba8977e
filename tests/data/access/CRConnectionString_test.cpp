// Connection strings: parsing (quotes, comments, aliases, errors), reading
// into and writing from a component's settings, and the universal builder's
// provider key.
#include "data/access/CRConnectionString.h"
#include "data/access/CRProps.h"
#include "data/access/UniProvider.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The settings of a component as the builder sees them.
struct Settings {
    // These starting values are also the defaults: a setting that still holds its own is left out
    // of the written string.
    std::map<int, Variant> Values{{cpLoginPrompt, true},
                                  {cpPooling, false},
                                  {cpPoolId, 0},
                                  {cpMinPoolSize, 0},
                                  {cpMaxPoolSize, 100},
                                  {cpConnectionLifetime, 0},
                                  {cpValidateConnection, false},
                                  {prServer, ""},
                                  {prUsername, ""},
                                  {prPassword, ""},
                                  {prDatabase, ""},
                                  {prPort, 0},
                                  {cpProviderName, ""}};
    std::vector<int> Set;
    // The returned function keeps a pointer to this object, so the Settings must stay in place for
    // as long as the builder uses it.
    TConnectionStringSetProp Setter() {
        return [this](int code, const Variant& v) {
            Values[code] = v;
            Set.push_back(code);
        };
    }
    TConnectionStringGetProp Getter() {
        // The count check keeps operator[] from inserting an entry for a code that is merely asked
        // about; such a code reads as an empty Variant.
        return [this](int code) { return Values.count(code) ? Values[code] : Variant(); };
    }
};

class ConnectionStringTest : public ::testing::Test {
protected:
    // Must stay declared before Builder: members are initialised in this order, and Builder's
    // initialiser calls into S.
    Settings S;
    TUniConnectionStringBuilder Builder{S.Setter(), S.Getter()};

    // Gives the exception's class and message as one string, so the tests can tell the builder's
    // own EConnectionStringError from the parser's plain Exception.
    std::string ErrorOf(const std::string& text) {
        try {
            Builder.SetConnectionString(text);
        } catch (const Exception& e) {
            return std::string(e.ClassName()) + ": " + e.Message();
        }
        return "no error";
    }
};

TEST_F(ConnectionStringTest, SetsNamedKeysAndResetsTheOthers) {
    // Moved off their defaults first, so that the reset of keys missing from the text becomes
    // visible: the port goes back to 0 and the login prompt to true.
    S.Values[prPort] = 5432;
    S.Values[cpPooling] = true;
    S.Values[cpLoginPrompt] = false;
    Builder.SetConnectionString("Data Source=srv;User ID=u");
    EXPECT_EQ(S.Values[prServer].AsString(), "srv");
    EXPECT_EQ(S.Values[prUsername].AsString(), "u");
    EXPECT_EQ(S.Values[prPort].AsInteger(), 0);
    EXPECT_FALSE(S.Values[cpPooling].AsBoolean());
    EXPECT_TRUE(S.Values[cpLoginPrompt].AsBoolean());
    EXPECT_EQ(Builder.GetConnectionString(), "Data Source=srv;User ID=u");
}

TEST_F(ConnectionStringTest, ANameWithoutValueDoesNotSwallowTheNextPair) {
    // The semicolon ends the pair even without an equals sign, so Server gets an empty value.
    Builder.SetConnectionString("Server;User ID=u");
    EXPECT_EQ(S.Values[prServer].AsString(), "");
    EXPECT_EQ(S.Values[prUsername].AsString(), "u");
}

TEST_F(ConnectionStringTest, NamesAreTrimmedAndMatchedIgnoringCaseAndAliases) {
    // Covers blanks around names and values, the aliases uid and PWD, an empty pair between two
    // semicolons and a trailing one.
    Builder.SetConnectionString("server = srv ; uid = u ;; PWD=p;");
    EXPECT_EQ(S.Values[prServer].AsString(), "srv");
    EXPECT_EQ(S.Values[prUsername].AsString(), "u");
    EXPECT_EQ(S.Values[prPassword].AsString(), "p");
}

TEST_F(ConnectionStringTest, QuotedValuesAndBlockCommentsKeepSeparators) {
    Builder.SetConnectionString("Server=\"a;b\"");
    EXPECT_EQ(S.Values[prServer].AsString(), "a;b");
    EXPECT_EQ(Builder.GetConnectionString(), "Data Source=\"a;b\"");
    // A semicolon inside a block comment does not end the value, but the comment itself is kept as
    // part of it.
    Builder.SetConnectionString("Server=a/*;*/b");
    EXPECT_EQ(S.Values[prServer].AsString(), "a/*;*/b");
    // A doubled quotation mark inside quotes stands for one, and blanks at the ends are trimmed
    // even within the quotes. Writing the value back needs quotes again because it holds an equals
    // sign and quotation marks.
    Builder.SetConnectionString("Password=\" say \"\"hi\"\"=x \"");
    EXPECT_EQ(S.Values[prPassword].AsString(), "say \"hi\"=x");
    EXPECT_EQ(Builder.GetConnectionString(), "Password=\"say \"\"hi\"\"=x\"");
    // A lone apostrophe inside a value opens no quoted text.
    Builder.SetConnectionString("Password=it's");
    EXPECT_EQ(S.Values[prPassword].AsString(), "it's");
}

// A value holding a double quotation mark, written bare, would open a quoted
// text when read back and swallow the keys after it.
TEST_F(ConnectionStringTest, ValuesWithQuotesReadBackWithTheKeysAfterThem) {
    Builder.SetConnectionString("Server=\"a\"\"b\";Password=p;Database=d");
    const std::string written = Builder.GetConnectionString();
    // Cleared so that the values checked below can only come from reading the written string.
    S.Values[prServer] = "";
    S.Values[prPassword] = "";
    S.Values[prDatabase] = "";
    Builder.SetConnectionString(written);
    EXPECT_EQ(S.Values[prServer].AsString(), "a\"b") << written;
    EXPECT_EQ(S.Values[prPassword].AsString(), "p") << written;
    EXPECT_EQ(S.Values[prDatabase].AsString(), "d") << written;
}

TEST_F(ConnectionStringTest, ErrorsNameTheirCause) {
    EXPECT_EQ(ErrorOf("=x"), "EConnectionStringError: Connection parameter name missing");
    EXPECT_EQ(ErrorOf("Foo=1"), "EConnectionStringError: Connection parameter name is unknown: Foo");
    EXPECT_EQ(ErrorOf("Server=a;Server=b"),
              "EConnectionStringError: Connection parameter can't be added twice: Server");
    // Only the beginning is compared; rfind with position 0 serves as a prefix test, and the
    // conversion's own message follows.
    const std::string portError = ErrorOf("Port=abc");
    EXPECT_EQ(portError.rfind(
                  "EConnectionStringError: Invalid connection parameter or value:\r\n  Port=abc\r\n", 0),
              0u)
        << portError;
    // The literal is split because a hexadecimal escape takes in every hex digit after it, and the
    // b would otherwise become part of the character.
    EXPECT_EQ(ErrorOf(std::string("Server=a\x01"
                                  "b")),
              "Exception: Parser: The unknown symbol $0001  '\x01'");
}

TEST_F(ConnectionStringTest, FailedTextLeavesTheFormerSettings) {
    Builder.SetConnectionString("Server=old;Port=1");
    // Server=new is valid and stands before the bad port, yet it must not be applied either.
    EXPECT_NE(ErrorOf("Server=new;Port=abc"), "no error");
    EXPECT_EQ(S.Values[prServer].AsString(), "old");
    EXPECT_EQ(S.Values[prPort].AsInteger(), 1);
}

TEST_F(ConnectionStringTest, LaterPairOfOneKeyWins) {
    // The check for a repeated parameter goes by the name as written, so two aliases of one key
    // pass it and the later value stands.
    Builder.SetConnectionString("Server=a;Data Source=b");
    EXPECT_EQ(S.Values[prServer].AsString(), "b");
}

TEST_F(ConnectionStringTest, PersistSecurityInfoIsAcceptedAndIgnored) {
    Builder.SetConnectionString("Persist Security Info=False;Password=p");
    EXPECT_EQ(Builder.GetConnectionString(), "Password=p");
}

TEST_F(ConnectionStringTest, OnlyValuesOffTheirDefaultsAreWritten) {
    EXPECT_EQ(Builder.GetConnectionString(), "");
    S.Values[cpLoginPrompt] = false;
    S.Values[cpMaxPoolSize] = 100;
    S.Values[prPort] = 5432;
    // The port comes first although it was set last: the order of the text does not follow the
    // order of assignment. The pool size equals its default and is left out.
    EXPECT_EQ(Builder.GetConnectionString(), "Port=5432;Login Prompt=False");
}

TEST_F(ConnectionStringTest, ProviderNameMustBeKnownToTheRegistry) {
    EXPECT_EQ(ErrorOf("Provider Name=NoSuchDb"),
              "EConnectionStringError: Invalid connection parameter or value:\r\n  Provider Name=NoSuchDb\r\n"
              "NoSuchDb is not a valid provider name");
    // The blanks around the name are trimmed before it is looked up and stored.
    Builder.SetConnectionString("ProviderName= mysql ;Server=s");
    EXPECT_EQ(S.Values[cpProviderName].AsString(), "mysql");
    EXPECT_EQ(Builder.GetConnectionString(), "Provider Name=mysql;Data Source=s");
}

TEST(ConnectionStringValues, ConversionsOfKeyTypes) {
    // The using declarations make the inherited conversions callable from the test, and as static
    // members they need no builder object.
    struct Probe : TCRConnectionStringBuilder {
        using TConnectionStringBuilder::GetAsString;
        using TConnectionStringBuilder::GetAsVariant;
        using TCRConnectionStringBuilder::TCRConnectionStringBuilder;
    };
    TConnectionStringParam intKey;
    intKey.DataType = varInteger;
    TConnectionStringParam boolKey;
    boolKey.DataType = varBoolean;
    TConnectionStringParam enumKey;
    enumKey.DataType = varEnum;
    enumKey.TypeInfo = {"TSSLMode", {"smDisable", "smRequire"}, 0};
    // The prefix is dropped when a value is written, so 1 becomes "Require" and not "smRequire".
    // Reading accepts the name with or without it and ignores case.
    enumKey.EnumPrefix = "sm";
    enumKey.DefaultValue = 0;
    EXPECT_EQ(Probe::GetAsString(intKey, 12), "12");
    EXPECT_EQ(Probe::GetAsString(boolKey, true), "True");
    EXPECT_EQ(Probe::GetAsString(enumKey, 1), "Require");
    EXPECT_EQ(Probe::GetAsVariant(enumKey, "require").AsInteger(), 1);
    EXPECT_EQ(Probe::GetAsVariant(enumKey, "smDisable").AsInteger(), 0);
    // An unknown name raises no error when read and gives 0, the key's default. Writing is
    // stricter: the number 7, which has no name, throws below.
    EXPECT_EQ(Probe::GetAsVariant(enumKey, "other").AsInteger(), 0);
    EXPECT_TRUE(Probe::GetAsVariant(boolKey, "true").AsBoolean());
    struct Case {
        TConnectionStringParam* Key;
        Variant Value;
        const char* Message;
    } failures[] = {{&intKey, Variant(), "Value can't be Empty"},
                    {&intKey, Null(), "Value can't be Null"},
                    {&intKey, 1.5, "Could not convert into ordinal value"},
                    {&boolKey, 1, "Could not convert into boolean value"},
                    {&enumKey, 7, "Could not convert into enumeration"}};
    for (const auto& c : failures) {
        try {
            Probe::GetAsString(*c.Key, c.Value);
            // ADD_FAILURE records the failure and lets the loop go on to the remaining cases,
            // where FAIL would leave the test.
            ADD_FAILURE() << c.Message;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

TEST(ConnectionStringValues, QuotingOfWrittenValues) {
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("plain"), "plain");
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("a=b"), "\"a=b\"");
    // A value that already forms a complete quoted text is written unchanged.
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("\"x\""), "\"x\"");
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("x\";y"), "\"x\"\";y\"");
    // A double quotation mark or a control character needs the quotes too.
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("\""), "\"\"\"\"");
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("a\tb"), "\"a\tb\"");
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("\"a\"\"b\""), "\"a\"\"b\"");
    // This one begins and ends with a quotation mark, but the mark after q is not doubled, so it
    // is no complete quoted text and is quoted as a whole.
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("\"q\";\""), "\"\"\"q\"\";\"\"\"");
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("\"\"\""), "\"\"\"\"\"\"\"\"");
    // Between the outer marks are three, which do not pair up. All five are therefore doubled to
    // ten, and the two enclosing ones make twelve.
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue("\"\"\"\"\""), std::string(12, '"'));
    std::string text;
    // An empty part adds nothing, not even a separator, so the text does not begin with a
    // semicolon.
    TConnectionStringBuilder::AppendParamStr(text, "");
    TConnectionStringBuilder::AppendParam(text, "A", "1");
    TConnectionStringBuilder::AppendParamStr(text, "B=2");
    EXPECT_EQ(text, "A=1;B=2");
}

} // namespace
