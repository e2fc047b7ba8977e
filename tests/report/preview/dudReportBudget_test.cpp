// What a report's run holds against its memory budget: what its handlers
// take and the engine frees later is given back, so a long report whose
// handlers set texts on every row prepares under a budget far smaller than
// all the texts together; what a run leaves in the process-wide variables
// is bounded; and the door by which the author's code enters sets up the
// report's frame, the time limit and the budget, each needed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "gui/Images.h"
#include "report/dudClass.h"
#include "report/dudVariables.h"
#include "report/support/ListReport.h"
#include "script/sx_budget.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_timelimit.h"
#include "support/MemoryCgroup.h"

using reporttest::ListReport;
using testsupport::MemoryCgroup;

namespace {

using namespace std::chrono_literals;

// A cgroup of 384 MB (and what the instrumented build holds besides), far
// below what the runs below would hold if nothing were given back or
// bounded.
constexpr std::size_t kCgroupBytes = (std::size_t(384) << 20) + testsupport::kInstrumentationBytes;

// The report's errors after a preparation, or "prepared".
std::string Prepared(TdudReport& R) {
    return R.PrepareReport() ? std::string("prepared") : R.Errors().Text();
}

// ---- Texts set on every row ------------------------------------------------------------------

struct RowText {
    const char* Name;
    int TextBytes; // the text a row's handler sets, made by doubling
    int Rows;
    int BudgetMB;
};

// Each run sets, over its rows, several times its budget in texts: the
// memo's text of a row is freed by the engine once the row is printed,
// outside the handler that set it.
const RowText kRowTexts[] = {
    {"A128KBTextOn500Rows", 1 << 17, 500, 16},
    {"A1KBTextOn3000Rows", 1 << 10, 3000, 1},
};

void PrintTo(const RowText& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class TextsSetOnEveryRow : public ::testing::TestWithParam<RowText> {};

TEST_P(TextsSetOnEveryRow, PrepareUnderABudgetSmallerThanTheirSum) {
    const MemoryCgroup cgroup(kCgroupBytes);
    if (cgroup.Dir.empty()) GTEST_SKIP() << "no memory cgroup can be made here";
    const RowText& row = GetParam();
    int doublings = 0;
    while ((1 << doublings) < row.TextBytes)
        ++doublings;
    const std::string answer = testsupport::RunTestIn(cgroup, [&] {
        ListReport list(row.Rows);
        TdudReport& r = *list.Report;
        r.EngineOptions().ScriptMemoryLimit = row.BudgetMB;
        r.ScriptText().SetText(
            "var S: String; I: Integer;\r\n"
            "procedure Ev(Sender: TdudComponent);\r\nbegin\r\n  Descricao.Text := S + '';\r\nend;\r\n"
            "begin\r\n  S := 'x';\r\n  for I := 1 to " +
            std::to_string(doublings) + " do S := S + S;\r\n  Descricao.OnBeforePrint := 'Ev';\r\nend.");
        const std::string result = Prepared(r);
        return result == "prepared" ? result + " " + std::to_string(list.Store().Count()) + " pages" : result;
    });
    EXPECT_EQ(answer.substr(0, 9), "prepared ") << answer;
}

INSTANTIATE_TEST_SUITE_P(Texts, TextsSetOnEveryRow, ::testing::ValuesIn(kRowTexts),
                         [](const ::testing::TestParamInfo<RowText>& Info) {
                             return std::string(Info.param.Name);
                         });

// ---- The process-wide variables --------------------------------------------------------------

// A kept report whose script stores a 16 MB text under a new name of
// dudGlobalVariables each run: the store that would take the variables past
// their bound of 64 MB is refused with its error, which the run lists; the
// variables keep what they held, and a run storing under a name they hold
// already still prepares.
TEST(ProcessWideVariables, WhatRunsLeaveThereIsBounded) {
    const MemoryCgroup cgroup(kCgroupBytes);
    if (cgroup.Dir.empty()) GTEST_SKIP() << "no memory cgroup can be made here";
    const std::string answer = testsupport::RunTestIn(cgroup, [] {
        ListReport list(3);
        TdudReport& r = *list.Report;
        // Each run: "prepared" or "refused", and the names the variables hold.
        auto run = [&r] {
            const bool prepared = r.PrepareReport();
            const bool refused =
                r.Errors().Text().find("dudGlobalVariables would hold more than 67108864 bytes") !=
                std::string::npos;
            return std::string(prepared  ? "prepared "
                               : refused ? "refused "
                                         : r.Errors().Text()) +
                   std::to_string(dudGlobalVariables().Count()) + "\n";
        };
        r.ScriptText().SetText(
            "var S: String; I: Integer;\r\nbegin\r\n  S := 'x';\r\n"
            "  for I := 1 to 24 do S := S + S;\r\n"
            "  dudGlobalVariables['run' + IntToStr(dudGlobalVariables.Count)] := S;\r\nend.");
        std::string runs;
        for (int i = 0; i < 6; ++i)
            runs += run();
        r.ScriptText().SetText("begin\r\n  dudGlobalVariables['run0'] := 'short';\r\nend.");
        return runs + run();
    });
    EXPECT_EQ(answer, "prepared 1\nprepared 2\nprepared 3\nrefused 3\nrefused 3\nrefused 3\nprepared 3\n");
}

// ---- The door --------------------------------------------------------------------------------

// What the door sets up around the author's code it runs (here, code of
// its own, entered as a window the script made enters it), and what shows
// that it did: the report's frame refuses a Clear of the report, the
// report's time limit stops long work that checks it, the run's budget
// refuses a picture past it.
struct DoorRow {
    const char* Name;
    std::function<void(TdudReport&)> Code;
    std::string Listed;
    std::function<bool(TdudReport&)> Intact;
};

void PrintTo(const DoorRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

const DoorRow kDoorRows[] = {
    {"Frame", [](TdudReport& R) { R.Clear(); },
     "Report.Clear is not allowed while the report is being prepared",
     [](TdudReport& R) { return R.FindObject("Descricao") != nullptr; }},
    {"TimeLimit",
     [](TdudReport&) {
         for (;;)
             sxCheckLimits();
     },
     "Script stopped after running longer than 100 ms", nullptr},
    {"Budget",
     [](TdudReport&) {
         TBitmap picture;
         picture.SetSize(4096, 4096);
     },
     "Script stopped for holding more than 16777216 bytes", nullptr},
};

class TheDoor : public ::testing::TestWithParam<DoorRow> {};

TEST_P(TheDoor, SetsUpWhatTheAuthorsCodeRunsUnder) {
    const DoorRow& row = GetParam();
    ListReport list(3);
    TdudReport& r = *list.Report;
    r.EngineOptions().ScriptTimeLimit = 100;
    r.EngineOptions().ScriptMemoryLimit = 16;
    r.ScriptText().SetText("begin\r\nend.");
    ASSERT_TRUE(r.PrepareReport()) << r.Errors().Text();
    r.Errors().Clear();
    {
        // Without the door's limit, this one would end the long work, with
        // another error.
        TsxTimeLimit backstop(5s);
        r.Script().Door([&] { row.Code(r); });
    }
    EXPECT_NE(r.Errors().Text().find(row.Listed), std::string::npos) << r.Errors().Text();
    if (row.Intact) {
        EXPECT_TRUE(row.Intact(r));
    }
}

INSTANTIATE_TEST_SUITE_P(EachSetUp, TheDoor, ::testing::ValuesIn(kDoorRows),
                         [](const ::testing::TestParamInfo<DoorRow>& Info) {
                             return std::string(Info.param.Name);
                         });

} // namespace
