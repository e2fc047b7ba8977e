// Server errors: severity words, SQLSTATE as number, fatal and key
// violation tests, and the single-string error form.
#include "data/postgresql/PgError.h"

#include <gtest/gtest.h>

// Matching is on the whole word and its case: "error", the translated "FEHLER" and an empty string
// each give sUnknown.
TEST(PgError, SeverityWordsAreExactAndCaseSensitive) {
    const std::pair<const char*, TPgSeverity> cases[] = {
        {"ERROR", sError},   {"FATAL", sFatal},    {"PANIC", sPanic}, {"WARNING", sWarning},
        {"NOTICE", sNotice}, {"DEBUG", sDebug},    {"INFO", sInfo},   {"LOG", sLog},
        {"error", sUnknown}, {"FEHLER", sUnknown}, {"", sUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringToSeverity(c.first), c.second) << c.first;
    // The two characters of the SQLSTATE class are not enough to decide: 28000 and 28P01 share
    // class 28, yet only the first gives sFatal.
    EXPECT_EQ(ErrorCodeToSeverity("28000"), sFatal);
    EXPECT_EQ(ErrorCodeToSeverity("28P01"), sUnknown);
}

TEST(PgError, SqlStateGivesTheNumericCodeOnlyWhenAllDigits) {
    const EPgError dup(sError, "23505", "duplicate key", "", "", "", "", "", 0, 0);
    EXPECT_TRUE(dup.IsKeyViolation());
    EXPECT_FALSE(dup.IsFatalError());
    // The qualified call reaches the number kept by the base class, while the plain ErrorCode()
    // gives the SQLSTATE text.
    EXPECT_EQ(dup.EDAError::ErrorCode(), 23505);

    const EPgError missing(sError, "42P01", "no such table", "", "", "", "", "", 15, 0);
    EXPECT_EQ(missing.ErrorCode(), "42P01");
    // "42P01" contains a letter, so it has no numeric form and the number is 0; the text form
    // above stays complete.
    EXPECT_EQ(missing.EDAError::ErrorCode(), 0);
    EXPECT_EQ(missing.Position(), 15);

    // This constructor takes a number instead of a SQLSTATE, and the text code is its decimal
    // form, "111".
    const EPgError transport(sFatal, 111, "Connection refused");
    EXPECT_EQ(transport.ErrorCode(), "111");
    EXPECT_EQ(transport.EDAError::ErrorCode(), 111);
    EXPECT_TRUE(transport.IsFatalError());
    EXPECT_TRUE(EPgError(sPanic, "x").IsFatalError());
    EXPECT_STREQ(transport.ClassName(), "EPgError");
}

TEST(PgError, SplitErrorMsgTakesSeverityBeforeTheFirstColon) {
    struct Case {
        const char* Text;
        const char* Message;
        TPgSeverity Severity;
    } cases[] = {
        {"FATAL:  password authentication failed", "password authentication failed", sFatal},
        {"ERROR: a: b", "a: b", sError},
        {"  no colon here  ", "no colon here", sError},
        {"Something: else", "else", sUnknown},
    };
    for (const auto& c : cases) {
        std::string msg = c.Text;
        // Both arguments are changed in place. The severity starts as sLog, which no case expects,
        // so a call that left it untouched would fail.
        TPgSeverity severity = sLog;
        SplitErrorMsg(msg, severity);
        EXPECT_EQ(msg, c.Message) << c.Text;
        EXPECT_EQ(severity, c.Severity) << c.Text;
    }
}

TEST(PgError, NoticeListOwnsItsErrorsAndChecksIndexes) {
    TPgErrors list;
    list.Add(std::make_unique<EPgError>(sWarning, "careful"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetError(0)->Message(), "careful");
    // With one entry the valid range is 0 to 0, so index 1 is the first one past the end.
    EXPECT_THROW(list.GetError(1), EListError);
}
