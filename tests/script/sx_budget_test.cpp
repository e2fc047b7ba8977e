// The memory budget of a script run: what the script's values take in all
// (texts, lists, arrays, streams, objects), whichever call takes it, stops
// the script with the budget's error once past the budget, also inside the
// script's own try blocks; values made and given back as a script goes do
// not add up. And long calls of the library check the time limit as they
// go, not only between statements.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "framework/Strings.h"
#include "script/sx_budget.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_timelimit.h"
#include "support/MemoryCgroup.h"
#include "support/ProgramCase.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBudget = std::size_t(32) << 20;
const char* const kOverBudget = "EsxMemoryBudget: Script stopped for holding more than 33554432 bytes";

// Compiles and runs a Pascal script under a budget of 32 MB.
std::string RunScript(const std::string& Text) {
    return scripttest::RunUnderBudget("PascalScript", Text, kBudget);
}

// A text of 2^Doublings copies of Piece, as the script Lines builds it in T.
std::string Doubled(const std::string& Piece, int Doublings) {
    return "T := " + Piece + "; for i := 1 to " + std::to_string(Doublings) + " do T := T + T;\n";
}

} // namespace

TEST(SxMemoryBudget, ValuesPastTheBudgetStopTheScriptWhicheverCallTakesThem) {
    const struct {
        const char* Name;
        std::string Text;
    } cases[] = {
        // 4,194,304 empty lines: 160 MB of list for a 4 MB text.
        {"a list's Text of line breaks", "var L: TStringList; T: String; i: Integer; begin " +
                                             Doubled("#10", 22) +
                                             "L := TStringList.Create; L.Text := T; end."},
        {"a list's CommaText", "var L: TStringList; T: String; i: Integer; begin " + Doubled("','", 22) +
                                   "L := TStringList.Create; L.CommaText := T; end."},
        // 1 MB each, kept: the 32nd passes.
        {"lists made from texts",
         "var L: array[1..40] of TStringList; T: String; i: Integer; begin " + Doubled("'ab'#13#10", 18) +
             "for i := 1 to 40 do begin L[i] := TStringList.Create; L[i].Text := T; end; end."},
        // Two items of 10 MB: their Text of 20 MB is refused before it is
        // made, with nothing else that would check after it.
        {"a list's Text of long items",
         "var L: TStringList; T: String; i: Integer; begin " + Doubled("'0123456789'", 20) +
             "L := TStringList.Create; L.Add(T); L.Add(T); T := ''; T := L.Text; end."},
        // 100 pieces of a million characters each.
        {"Format with many widths",
         "var F: String; A: Variant; i: Integer; begin A := VarArrayCreate([0, 99], varVariant);\n"
         "for i := 0 to 99 do begin F := F + '%1000000d'; A[i] := i; end; F := Format(F, A); end."},
        {"an array", "var A: Variant; begin A := VarArrayCreate([0, 9999999], varVariant); end."},
        {"SetLength of an array",
         "var A: Variant; begin A := VarArrayCreate([0, 1], varVariant); SetLength(A, 10000000); end."},
        {"a text grown by SetLength", "var T: String; begin T := 'a'; SetLength(T, 100000000); end."},
        {"a stream", "var M: TMemoryStream; T: String; i: Integer; begin " + Doubled("'0123456789'", 16) +
                         "M := TMemoryStream.Create; for i := 1 to 100 do M.Write(T, Length(T)); end."},
        {"objects",
         "var L: TStringList; i: Integer; begin for i := 1 to 900000 do L := TStringList.Create; end."},
        {"texts kept in a list", "var L: TStringList; T: String; i: Integer; begin " + Doubled("'abcd'", 18) +
                                     "L := TStringList.Create; for i := 1 to 100 do L.Add(T + ''); end."},
        {"inside the script's own try",
         "var L: TStringList; T: String; i: Integer; begin " + Doubled("#10", 22) +
             "L := TStringList.Create; try L.Text := T; except L.Add('caught'); end; end."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunScript(c.Text), kOverBudget) << c.Name;
}

// Values given back as the script goes count no more: a hundred texts,
// lists and arrays of 2 to 4 MB each, made and dropped, fit a budget of 32 MB.
TEST(SxMemoryBudget, ValuesGivenBackDoNotAddUp) {
    EXPECT_EQ(RunScript("var L: TStringList; T, U: String; A: Variant; i: Integer; begin " +
                        Doubled("'abcd'", 20) +
                        "for i := 1 to 100 do begin\n"
                        "  U := T + 'x';\n"
                        "  L := TStringList.Create; L.Text := T; L.Free;\n"
                        "  A := VarArrayCreate([0, 25000], varVariant);\n"
                        "end; end."),
              "finished");
}

// A budget holds for its run: started anew, what an earlier run kept in a
// global no longer counts (the host frees it with that run), and a second
// script counts against a budget of its own.
TEST(SxMemoryBudget, EachRunAndEachScriptHasItsOwnBudget) {
    auto script = [](TsxScript& s) {
        s.AddRTTI();
        s.SetText("var T: String; i: Integer; begin T := 'abcd'; for i := 1 to 21 do T := T + T; end.");
        ASSERT_TRUE(s.Compile());
    };
    TsxScript a, b;
    script(a);
    script(b);
    a.MemoryBudget()->Start(kBudget);
    b.MemoryBudget()->Start(kBudget);
    a.Execute(); // holds 8 MB in T
    EXPECT_GE(a.MemoryBudget()->Held(), std::int64_t(8) << 20);
    b.Execute();
    EXPECT_GE(b.MemoryBudget()->Held(), std::int64_t(8) << 20);
    EXPECT_LT(b.MemoryBudget()->Held(), std::int64_t(kBudget));
    a.MemoryBudget()->Start(kBudget);
    EXPECT_NO_THROW(a.Execute());
}

// One statement that is one long call of the library on 1,048,576 lines
// stops at a limit of 1 ms: before, no check came until the next
// statement, and a script of one such statement finished. Stopped, a sort
// leaves the lines as they were; the setters, which empty the list first,
// come last.
TEST(SxMemoryBudget, LongListCallsCheckTheTimeLimitAsTheyGo) {
    std::vector<std::string> lines;
    lines.reserve(std::size_t(1) << 20);
    for (int i = (1 << 20) - 1; i >= 0; --i)
        lines.push_back(std::to_string(std::int64_t(i) * 7919 % 1000003));
    TStringList list;
    list.SetLines(lines);
    const Variant comma(list.CommaText()), broken(list.Text());
    const char* const statements[] = {
        "begin L.Sort; end.",
        "begin L.Sorted := True; end.",
        "var T: String; begin T := L.CommaText; end.",
        "var T: String; begin T := L.Text; end.",
        "begin L.CommaText := C; end.",
        "begin L.Text := X; end.",
    };
    for (const char* text : statements) {
        TsxScript s;
        s.AddRTTI();
        s.MemoryBudget()->Start(0); // no budget: the time alone matters here
        s.AddObject("L", &list, sxTStringListClass());
        s.SetVariables("C", comma);
        s.SetVariables("X", broken);
        s.SetText(text);
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
        std::string error = "finished";
        try {
            TsxTimeLimit limit(1ms);
            s.Execute();
        } catch (const EsxTimeLimit& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, "Script stopped after running longer than 1 ms") << text;
        if (std::string(text).find("Sort") != std::string::npos) {
            ASSERT_EQ(list.Count(), 1 << 20) << text;
            EXPECT_FALSE(list.Sorted()) << text;
            EXPECT_EQ(list[0], lines[0]) << text;
            EXPECT_EQ(list[(1 << 20) - 1], lines.back()) << text;
        }
    }
}

// The library's long work on a text checks the time limit as it goes: under
// a limit already passed, a call on 64 KB stops inside, before its result
// is assigned (before, it ran to its end, and NameCase, walking the text
// from its start for each character, took seconds on 64 KB).
TEST(SxMemoryBudget, LongTextCallsCheckTheTimeLimitAsTheyGo) {
    std::string text;
    while (text.size() < (std::size_t(1) << 16))
        text += "ana maria ";
    for (const char* call : {"UpperCase", "LowerCase", "NameCase"}) {
        TsxScript s;
        s.AddRTTI();
        s.MemoryBudget()->Start(0); // no budget: the time alone matters here
        s.SetVariables("X", Variant(text));
        s.SetVariables("T", Variant("before"));
        s.SetText(std::string("begin T := ") + call + "(X); end.");
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
        std::string error = "finished";
        try {
            TsxTimeLimit limit(0ms);
            s.Execute();
        } catch (const EsxTimeLimit& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, "Script stopped after running longer than 0 ms") << call;
        EXPECT_EQ(s.GetVariables("T").AsString().substr(0, 16), "before") << call;
    }
}

// ---- Inside a memory cgroup smaller than the machine ---------------------------------------

namespace {

using testsupport::MemoryCgroup;

// Runs Text in a child process inside the cgroup, under a budget of 64 MB;
// answers what it ended with, or how the process ended when it did not
// answer (killed by the kernel for its memory, say).
std::string RunConfined(const MemoryCgroup& Cgroup, const std::string& Text) {
    return testsupport::RunForkedIn(Cgroup, [&]() -> std::string {
        TsxScript s;
        s.AddRTTI();
        s.MemoryBudget()->Start(std::size_t(64) << 20);
        s.SetText(Text);
        if (!s.Compile()) return "compile: " + s.ErrorMsg();
        s.Execute();
        return "finished";
    });
}

// Format's arguments of the script that asks for 16 GB in one call: a
// format of 16,384 specifiers of a million characters each, and as many
// numbers, written out (filling an array in a loop of the script would take
// the test's time, not Format's).
std::string SixteenThousandWidths() {
    std::string format = "'", values = "[";
    for (int i = 0; i < 16384; ++i) {
        format += "%1000000d";
        values += (i ? ", " : "") + std::to_string(i);
    }
    return format + "', " + values + "]";
}

// A text of 32 MB in T, made at once.
const std::string kText32MB = "T := 'x'; SetLength(T, 33554432); ";

// Name written Count times, joined by Between; with Numbered, each time
// followed by its number from 1.
std::string Repeated(const std::string& Name, int Count, const std::string& Between, bool Numbered = false) {
    std::string out;
    for (int i = 1; i <= Count; ++i)
        out += (i > 1 ? Between : "") + Name + (Numbered ? std::to_string(i) : "");
    return out;
}

} // namespace

// The runaway scripts that took a program down, each in a process confined
// to 384 MB (and what the instrumented build holds besides) under a budget
// of 64 MB (the texts they start from are smaller than the ones that did,
// for the test's time; what they ask for is still far beyond the cgroup):
// each stops with an error the host lists, and the process answers instead
// of being killed.
TEST(SxMemoryBudget, RunawayScriptsStopWithTheirErrorInACgroupSmallerThanTheMachine) {
    const MemoryCgroup cgroup((std::size_t(384) << 20) + testsupport::kInstrumentationBytes);
    if (cgroup.Dir.empty()) GTEST_SKIP() << "no memory cgroup can be made here";
    const std::string budget = "EsxMemoryBudget: Script stopped for holding more than 67108864 bytes";
    const struct {
        const char* Name;
        std::string Text;
        std::string Error;
    } cases[] = {
        // 33,554,432 empty lines would take 1.3 GB.
        {"a list's Text of 32 MB of line breaks",
         "var L: TStringList; T: String; i: Integer; begin " + Doubled("#10", 25) +
             "L := TStringList.Create; L.Text := T; end.",
         budget},
        // About 13 MB of list each; 400 MB in all.
        {"30 lists from 6 MB texts",
         "var L: array[1..30] of TStringList; T: String; i: Integer; begin " +
             Doubled("'" + std::string(46, 'x') + "'#13#10", 17) +
             "for i := 1 to 30 do begin L[i] := TStringList.Create; L[i].Text := T; end; end.",
         budget},
        // 2 GB in one call.
        {"Format's width of 2,000,000,000", "var T: String; begin T := Format('%*d', [2000000000, 7]); end.",
         "EConvertError: Format '%*d' invalid or incompatible with argument"},
        // 16 GB in one call.
        {"Format with 16,384 widths",
         "var F: String; begin F := Format(" + SixteenThousandWidths() + "); end.", budget},
        {"a list's Text of two 25 MB items",
         "var L: TStringList; T: String; i: Integer; begin " + Doubled("'abcdefghijklmnopqrstuvwxy'", 20) +
             "L := TStringList.Create; L.Add(T); L.Add(T); T := ''; T := L.Text; end.",
         budget},
        // Copies of a 32 MB text, 512 MB in all, in one statement or in
        // statements without a loop: each copy is checked, not the
        // statement's end or the next loop.
        {"a set of 16 copies",
         "var A: Variant; T: String; begin " + kText32MB + "A := [" + Repeated("T", 16, ", ") + "]; end.",
         budget},
        {"16 statements adding a copy to a list",
         "var L: TStringList; T: String; begin " + kText32MB + "L := TStringList.Create; " +
             Repeated("L.Add(T);", 16, " ") + " end.",
         budget},
        {"a routine's 16 arguments",
         "procedure P(" + Repeated("A", 16, ", ", true) + ": String); begin end;\n" +
             "var T: String; begin " + kText32MB + "P(" + Repeated("T", 16, ", ") + "); end.",
         budget},
        // Memory taken in one call, asked of the budget before it is taken.
        {"a stream written 2,000,000,000 bytes out",
         "var M: TMemoryStream; begin M := TMemoryStream.Create; M.Position := 2000000000; M.Write('x', 1); "
         "end.",
         budget},
        {"a bitmap of 20000 x 20000",
         "var B: TBitmap; begin B := TBitmap.Create; B.Width := 20000; B.Height := 20000; end.", budget},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunConfined(cgroup, c.Text), c.Error) << c.Name;
}

// The budget takes nothing from how the program frees its blocks: the
// script library replaces no operator new or delete (it did once, and that
// turned off the address checker's check of a block freed otherwise than
// it was taken, in every program that linked it). Under the address checker
// the check is on with a script in use.
TEST(SxMemoryBudget, TheAddressCheckerStillCatchesABlockFreedOtherwiseThanItWasTaken) {
#if defined(__SANITIZE_ADDRESS__)
    TsxScript s;
    s.AddRTTI();
    s.MemoryBudget()->Start(kBudget);
    s.SetText("var L: TStringList; begin L := TStringList.Create; L.Add('x'); L.Free; end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_DEATH(
        {
            int* volatile block = new int[4];
            delete block;
        },
        "alloc-dealloc-mismatch");
#else
    GTEST_SKIP() << "only the instrumented build checks how each block is freed";
#endif
}
