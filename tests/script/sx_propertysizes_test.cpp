// Every size a script can set on an object of the library costs no more
// than its bound: each writable integer or floating property of every
// class the library modules register is set to 0, -1, 2^31-1 and 10^7 on a
// new object, which the script then uses as the class allows (drawn,
// shown, copied, saved and loaded). Each row is either refused with its
// error ("Invalid property value ...", or the limit's or the budget's) or
// runs to its end within the time limit. The rows come from the classes a
// script finds registered; the table runs in a memory cgroup smaller than
// the machine where one can be made.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "framework/Text.h"
#include "gui/Application.h"
#include "script/sx_budget.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_timelimit.h"
#include "support/MemoryCgroup.h"
#include "support/RowWatch.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kValues[] = {"0", "-1", "2147483647", "10000000"};

// A class as the table uses it: how a script makes one, its writable
// numbers, and what the script does with one afterwards.
struct ClassUse {
    std::string Name;
    std::string Construct; // "TBitmap.Create", "TForm.Create(nil)"
    std::vector<std::string> Numbers;
    std::string Use;
};

// The arguments a constructor is given: the empty value of each type.
std::string EmptyArguments(TsxMethodHelper& Create) {
    std::string args;
    for (int i = 0; i < Create.ParamsCount(); ++i) {
        const TsxVarType t = Create.Params(i)->Typ;
        std::string a = t == fvtString || t == fvtChar     ? "''"
                        : t == fvtBool                     ? "False"
                        : t == fvtClass || t == fvtVariant ? "nil"
                                                           : "0";
        args += (i ? ", " : "") + a;
    }
    return args.empty() ? "" : "(" + args + ")";
}

// The members of a class and its ancestors, the most derived first.
std::vector<TsxCustomVariable*> MembersOf(TsxScript& S, TsxClassVariable* Class) {
    std::vector<TsxCustomVariable*> out;
    std::set<std::string> seen;
    for (int guard = 0; Class && guard < 64; ++guard) {
        for (int i = 0; i < Class->MembersCount(); ++i) {
            TsxCustomVariable* m = Class->Members(i);
            if (seen.insert(UpperCase(m->Name)).second) out.push_back(m);
        }
        if (Class->Ancestor.empty()) break;
        Class = S.FindClass(Class->Ancestor);
    }
    return out;
}

bool InheritsFrom(TsxScript& S, TsxClassVariable* Class, const char* Name) {
    for (int guard = 0; Class && guard < 64; ++guard) {
        if (SameText(Class->Name, Name)) return true;
        if (Class->Ancestor.empty()) break;
        Class = S.FindClass(Class->Ancestor);
    }
    return false;
}

// Whether a script makes an object by Construct.
bool Makes(const std::string& Construct) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("var O: Variant;\nbegin\n  O := " + Construct + ";\n  O.Free;\nend.");
    if (!s.Compile()) return false;
    try {
        s.Execute();
    } catch (const Exception&) {
        return false;
    }
    return true;
}

// Every class of the library modules that a script can make and that has
// a writable number, with the uses its members allow.
std::vector<ClassUse> Classes() {
    TsxScript s;
    s.AddRTTI();
    std::vector<ClassUse> out;
    for (int i = 0; i < s.Count(); ++i) {
        auto* cls = dynamic_cast<TsxClassVariable*>(s.GetItem(i));
        if (!cls || !cls->ClassRef) continue;
        const std::vector<TsxCustomVariable*> members = MembersOf(s, cls);
        ClassUse use;
        use.Name = cls->Name;
        std::set<std::string> has;
        for (TsxCustomVariable* m : members) {
            has.insert(UpperCase(m->Name));
            auto* p = dynamic_cast<TsxPropertyHelper*>(m);
            if (p && !p->IsReadOnly && (p->Typ == fvtInt || p->Typ == fvtInt64 || p->Typ == fvtFloat))
                use.Numbers.push_back(p->Name);
            auto* c = dynamic_cast<TsxMethodHelper*>(m);
            if (c && use.Construct.empty() && SameText(c->Name, "Create"))
                use.Construct = cls->Name + ".Create" + EmptyArguments(*c);
        }
        if (use.Numbers.empty() || use.Construct.empty()) continue;
        // A class the script cannot make (an abstract one) has no rows.
        if (!Makes(use.Construct)) continue;
        // What a script does with an object of the class: draw it, show and
        // paint it, copy it, write it to a stream and read it back.
        if (InheritsFrom(s, cls, "TGraphic"))
            use.Use += "  B.Canvas.Draw(0, 0, O);\n  B.Canvas.Draw(-8, -8, O);\n";
        if (InheritsFrom(s, cls, "TCanvas"))
            use.Use += "  O.TextOut(0, 0, 'x');\n  O.Rectangle(0, 0, 8, 8);\n";
        if (InheritsFrom(s, cls, "TFont") || InheritsFrom(s, cls, "TPen") || InheritsFrom(s, cls, "TBrush")) {
            const std::string part = InheritsFrom(s, cls, "TFont")  ? "Font"
                                     : InheritsFrom(s, cls, "TPen") ? "Pen"
                                                                    : "Brush";
            use.Use += "  B.Canvas." + part +
                       ".Assign(O);\n  B.Canvas.TextOut(0, 0, 'x');\n"
                       "  B.Canvas.Rectangle(0, 0, 8, 8);\n";
        }
        if (has.count("SHOW") && has.count("HIDE"))
            use.Use += "  O.Show;\n  Application.ProcessMessages;\n  O.Hide;\n";
        if (has.count("REPAINT")) use.Use += "  O.Repaint;\n";
        // Not every class copies another of its kind.
        if (has.count("ASSIGN"))
            use.Use += "  C := " + use.Construct + ";\n  try C.Assign(O); except end;\n  C.Free;\n";
        if (has.count("SAVETOSTREAM") && has.count("LOADFROMSTREAM"))
            use.Use += "  S := TMemoryStream.Create;\n  O.SaveToStream(S);\n  S.Position := 0;\n"
                       "  O.LoadFromStream(S);\n  S.Free;\n";
        out.push_back(use);
    }
    return out;
}

// What one row ended with: "finished", or the error that stopped it.
std::string RunRow(const ClassUse& C, const std::string& Property, const char* Value) {
    TsxScript s;
    s.AddRTTI();
    s.MemoryBudget()->Start(TsxMemoryBudget::kDefaultBytes);
    s.SetText("var O, C, B, S: Variant;\nbegin\n  B := TBitmap.Create;\n  B.Width := 32;\n  B.Height := 32;\n"
              "  O := " +
              C.Construct + ";\n  O." + Property + " := " + Value + ";\n" + C.Use +
              "  O.Free;\n  B.Free;\nend.");
    if (!s.Compile()) return "compile: " + s.ErrorMsg() + " @ " + s.ErrorPos();
    try {
        TsxTimeLimit limit(10s);
        s.Execute();
    } catch (const EsxLimit& e) {
        return "limit";
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "finished";
}

void RunTable() {
    gui::EnsureWidgetApplication();
    const std::vector<ClassUse> classes = Classes();
    EXPECT_GT(classes.size(), 5u);
    int rows = 0;
    const auto began = Clock::now();
    testsupport::RowWatch watch(120s);
    for (const ClassUse& c : classes)
        for (const std::string& property : c.Numbers)
            for (const char* value : kValues) {
                const std::string row = c.Name + "." + property + " := " + value;
                watch.Start(row);
                const auto start = Clock::now();
                const std::string answer = RunRow(c, property, value);
                ++rows;
                // The library's errors for a value a property does not take.
                const bool refused =
                    answer.rfind("EConvertError: Invalid property value " + property + "=", 0) == 0 ||
                    answer == std::string("EListError: List index out of bounds (") + value + ")";
                EXPECT_TRUE(answer == "finished" || answer == "limit" || refused) << row << ": " << answer;
                EXPECT_LT(Clock::now() - start, 12s) << row;
            }
    std::printf("%d rows of %zu classes in %.1f s\n", rows, classes.size(),
                std::chrono::duration<double>(Clock::now() - began).count());
}

} // namespace

TEST(ScriptSizes, EveryNumberOfEveryLibraryClassIsRefusedOrCostsItsBound) {
    testsupport::RunTestConfined(testsupport::kTableBytes, RunTable);
}
