// What one value of a script may hold: a runaway text, list or array stops
// the script with its error before it takes the machine's memory, in each
// way a script grows one; values up to the bound are made as before.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "script/sx_budget.h"
#include "script/sx_iinterpreter.h"
#include "support/ProgramCase.h"

namespace {

const char* const kTextTooLong = "Script text longer than 268435456 bytes";
const char* const kTooManyItems = "Script list or array longer than 16777216 items";

struct Case {
    const char* Name;
    const char* Syntax;
    const char* Text;
    const char* Error;
    bool AtCompile = false; // the error stops the compile
};

// Compiles and runs the script with the host's text Big; the bounds on one
// value apply apart from the run's budget on all of them.
std::string RunScript(const Case& c) {
    static const Variant big(std::string((std::size_t(1) << 27) + 1, 'a'));
    const bool usesBig = std::string_view(c.Text).find("Big") != std::string_view::npos;
    return scripttest::RunUnderBudget(c.Syntax, c.Text, std::size_t(4) << 30, usesBig ? &big : nullptr);
}

} // namespace

TEST(SxValueSizes, RunawayTextsListsAndArraysStopWithTheirError) {
    // Big, the host's text of 128 MB and a byte, passes 256 MB joined to
    // itself.
    const Case cases[] = {
        // Each doubling joins the text to itself: the 29th would pass 256 MB,
        // the 34th 16 GB.
        {"34 doublings of a String", "PascalScript",
         "var s: String; i: Integer; begin s := 'a'; for i := 1 to 34 do s := s + s; end.", kTextTooLong},
        {"a Variant joined to itself in place", "BasicScript", "Dim s\ns = Big\ns = s & s\n", kTextTooLong},
        {"JScript's +", "JScript", "var s = Big;\ns = s + s;\n", kTextTooLong},
        {"a text joined into another", "PascalScript", "var s, t: String; begin s := Big; t := s + s; end.",
         kTextTooLong},
        {"Insert", "PascalScript", "var s: String; begin s := Big; Insert(s, s, 1) end.", kTextTooLong},
        {"SetLength of a text", "PascalScript",
         "var t: Variant; begin t := 'x'; SetLength(t, 300000000) end.", kTextTooLong},
        {"SetLength of an array", "PascalScript",
         "var a: Variant; begin a := VarArrayCreate([0, 1], varVariant); SetLength(a, 20000000) end.",
         kTooManyItems},
        {"an array's declaration", "PascalScript", "var a: array[0..99999999] of Integer; begin end.",
         kTooManyItems, true},
        {"VarArrayCreate", "PascalScript",
         "var a: Variant; begin a := VarArrayCreate([0, 99999, 0, 999], varVariant) end.", kTooManyItems},
        // 16,777,216 empty lines, then one more.
        {"a string list's Add", "PascalScript",
         "var l: TStringList; s: String; i: Integer; begin s := #10; for i := 1 to 24 do s := s + s;\n"
         "  l := TStringList.Create; try l.Text := s; s := ''; l.Add('') finally l.Free end; end.",
         kTooManyItems},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunScript(c), std::string(c.AtCompile ? "compile: " : "EOutOfMemory: ") + c.Error)
            << c.Name;
}

TEST(SxValueSizes, ValuesUpToTheBoundAreMade) {
    const Case cases[] = {
        {"a text of 256 MB", "PascalScript",
         "var s: String; begin s := 'a'; SetLength(s, 268435456);\n"
         "  if Length(s) <> 268435456 then RaiseException('short') end.",
         nullptr},
        {"an array of 16,777,216 items", "PascalScript",
         "var a: Variant; begin a := VarArrayCreate([0, 4095, 1, 4096], varByte) end.", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunScript(c), "finished") << c.Name;
}
