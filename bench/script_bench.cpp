// Cost of compiling and running script code: a typical report expression
// (compile once, evaluate many times), a loop of 1,000,000 iterations, and
// three small programs (recursive fib(25), a 10,000,000-iteration integer
// loop, 100,000 string appends) in PascalScript, C++Script, BasicScript and
// JScript set beside the same programs run by the stock Lua 5.4 interpreter,
// plus the compile time of a generated 1,000-line PascalScript program.
//
// Timing: our programs are compiled once and only Execute is timed (processor
// time per run, as Google Benchmark reports it). Lua is run as the `lua5.4`
// executable; each Lua program times itself with os.clock (processor time)
// around the work only, runs it several times and prints its best time, so
// neither process start nor Lua's own compile counts; with
// --benchmark_repetitions=N the table takes our best of N as well. Without
// lua5.4 on the PATH the Lua rows are skipped with a message. The table at
// the end gives each ratio ours / Lua.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "script/sx_iinterpreter.h"

namespace {

const char* kExpression = "FormatFloat('#,##0.00', 3 * 2.5) + ' x ' + IntToStr(7 div 2)";

void CompileReportExpression(benchmark::State& state) {
    TsxScript main;
    main.AddRTTI();
    int n = 0;
    for (auto _ : state) {
        TsxScript cache;
        cache.SetParent(&main);
        cache.SetText("function dud3f" + std::to_string(++n) + ": Variant; begin Result := " + kExpression +
                      " end; begin end.");
        if (!cache.Compile()) state.SkipWithError("compile failed");
    }
}
BENCHMARK(CompileReportExpression);

void EvaluateCompiledExpression(benchmark::State& state) {
    TsxScript main;
    main.AddRTTI();
    TsxScript cache;
    cache.SetParent(&main);
    cache.SetText(std::string("function dud3f1: Variant; begin Result := ") + kExpression +
                  " end; begin end.");
    if (!cache.Compile()) state.SkipWithError("compile failed");
    TsxCustomVariable* f = cache.FindLocal("dud3f1");
    for (auto _ : state)
        benchmark::DoNotOptimize(f->GetValue());
}
BENCHMARK(EvaluateCompiledExpression);

void EvaluateOneShot(benchmark::State& state) {
    TsxScript main;
    main.AddRTTI();
    for (auto _ : state)
        benchmark::DoNotOptimize(main.Evaluate(kExpression));
}
BENCHMARK(EvaluateOneShot);

void PascalLoopOfOneMillion(benchmark::State& state) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("var i, sum: Integer;\n"
              "begin\n"
              "  sum := 0;\n"
              "  for i := 1 to 1000000 do\n"
              "    if i mod 3 = 0 then sum := sum + 1;\n"
              "end.");
    if (!s.Compile()) state.SkipWithError("compile failed");
    for (auto _ : state)
        s.Execute();
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(PascalLoopOfOneMillion)->Unit(benchmark::kMillisecond);

void CppLoopOfOneMillion(benchmark::State& state) {
    TsxScript s;
    s.AddRTTI();
    s.SetSyntaxType("C++Script");
    s.SetText("int i, sum;\n"
              "{\n"
              "  sum = 0;\n"
              "  for (i = 1; i <= 1000000; i++) { if (i % 3 == 0) sum += 1; }\n"
              "}");
    if (!s.Compile()) state.SkipWithError("compile failed");
    for (auto _ : state)
        s.Execute();
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(CppLoopOfOneMillion)->Unit(benchmark::kMillisecond);

// Reference: the same loop in native code, for the ratio.
void NativeLoopOfOneMillion(benchmark::State& state) {
    for (auto _ : state) {
        int sum = 0;
        for (int i = 1; i <= 1000000; ++i) {
            benchmark::DoNotOptimize(i);
            if (i % 3 == 0) sum += 1;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(NativeLoopOfOneMillion)->Unit(benchmark::kMillisecond);

// ---- Side by side with Lua --------------------------------------------------

// One program in our four languages and in Lua. The check is a variable of
// our script that must hold `Expect` after a run, so a broken run is not
// timed as a fast one.
struct LuaPeer {
    const char* Name;
    const char* Pascal;
    const char* Cpp;
    const char* Basic;
    const char* JScript;
    const char* Lua;
    const char* ResultVar;
    const char* Expect;
    int LuaRepeats;
};

const LuaPeer kPeers[] = {
    {"Fib25",
     "function fib(n: Integer): Integer;\n"
     "begin\n"
     "  if n < 2 then Result := n else Result := fib(n - 1) + fib(n - 2);\n"
     "end;\n"
     "var r: Integer;\n"
     "begin\n"
     "  r := fib(25);\n"
     "end.",
     "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "int r;\n"
     "{\n"
     "  r = fib(25);\n"
     "}",
     "Function fib(n As Integer) As Integer\n"
     "  If n < 2 Then Return n\n"
     "  Return fib(n - 1) + fib(n - 2)\n"
     "End Function\n"
     "Dim r As Integer\n"
     "r = fib(25)\n",
     "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "var r = fib(25);\n",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "local r = fib(25) assert(r == 75025)",
     "r", "75025", 10},
    {"IntLoop10M",
     "var i, sum: Integer;\n"
     "begin\n"
     "  sum := 0;\n"
     "  for i := 1 to 10000000 do sum := sum + i mod 7;\n"
     "end.",
     "int i, sum;\n"
     "{\n"
     "  sum = 0;\n"
     "  for (i = 1; i <= 10000000; i++) sum = sum + i % 7;\n"
     "}",
     "Dim i As Integer, sum As Integer\n"
     "sum = 0\n"
     "For i = 1 To 10000000\n"
     "  sum = sum + i Mod 7\n"
     "Next\n",
     "var i, sum = 0;\n"
     "for (i = 1; i <= 10000000; i++) sum = sum + i % 7;\n",
     "local sum = 0 for i = 1, 10000000 do sum = sum + i % 7 end assert(sum == 29999997)", "sum", "29999997",
     5},
    {"StringBuild100K",
     "var i: Integer; s: String; n: Integer;\n"
     "begin\n"
     "  s := '';\n"
     "  for i := 1 to 100000 do s := s + 'ab';\n"
     "  n := Length(s);\n"
     "end.",
     "int i, n; String s;\n"
     "{\n"
     "  s = \"\";\n"
     "  for (i = 1; i <= 100000; i++) s = s + \"ab\";\n"
     "  n = Length(s);\n"
     "}",
     "Dim i As Integer, n As Integer, s As String\n"
     "s = \"\"\n"
     "For i = 1 To 100000\n"
     "  s = s & \"ab\"\n"
     "Next\n"
     "n = Length(s)\n",
     "var i, n, s = \"\";\n"
     "for (i = 1; i <= 100000; i++) s = s + \"ab\";\n"
     "n = Length(s);\n",
     "local s = '' for i = 1, 100000 do s = s .. 'ab' end local n = #s assert(n == 200000)", "n", "200000",
     3},
};

// The program in the script's language, set into a script with the RTTI.
void LoadPeer(TsxScript& s, const LuaPeer& peer, const char* syntax) {
    s.AddRTTI();
    s.SetSyntaxType(syntax);
    const std::string lang = syntax;
    s.SetText(lang == "C++Script"     ? peer.Cpp
              : lang == "BasicScript" ? peer.Basic
              : lang == "JScript"     ? peer.JScript
                                      : peer.Pascal);
}

void RunPeer(benchmark::State& state, const LuaPeer& peer, const char* syntax) {
    TsxScript s;
    LoadPeer(s, peer, syntax);
    if (!s.Compile()) {
        state.SkipWithError((s.ErrorMsg() + " at " + s.ErrorPos()).c_str());
        return;
    }
    try {
        for (auto _ : state)
            s.Execute();
    } catch (const Exception& e) {
        state.SkipWithError(("raised " + e.Message()).c_str());
        return;
    }
    const std::string got = VarToStr(s.FindLocal(peer.ResultVar)->GetValue());
    if (got != peer.Expect) state.SkipWithError(("wrong result " + got).c_str());
}

// A PascalScript program of `lines` lines: declarations, small procedures
// and functions, and a main block of assignments, branches and loops.
std::string ThousandLineProgram(int lines) {
    std::string src = "var a, b, c, i: Integer; s: String; f: Double;\n";
    int n = 1;
    int k = 0;
    while (n < lines - 40) {
        const std::string id = std::to_string(++k);
        src += "function Calc" + id +
               "(x, y: Integer): Integer;\n"
               "var t: Integer;\n"
               "begin\n"
               "  t := x * " +
               id +
               " + y div 3;\n"
               "  if t > 100 then t := t - 100 else t := t + 1;\n"
               "  Result := t;\n"
               "end;\n"
               "procedure Show" +
               id +
               "(const m: String);\n"
               "begin\n"
               "  s := s + m + IntToStr(" +
               id +
               ");\n"
               "  f := f + " +
               id +
               ".5 / 2;\n"
               "end;\n";
        n += 12;
    }
    src += "begin\n";
    n += 1;
    for (k = 1; n < lines - 1; ++k, n += 3) {
        const std::string id = std::to_string(k);
        src += "  a := Calc1(a, " + id + ") + b * (c - " + id +
               ");\n"
               "  for i := 1 to 3 do if (a mod 2 = 0) and (b < " +
               id +
               ") then b := b + i else c := c - 1;\n"
               "  Show1('line ' + IntToStr(a));\n";
    }
    src += "end.\n";
    return src;
}

int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

void CompileThousandLines(benchmark::State& state) {
    const std::string text = ThousandLineProgram(1000);
    TsxScript main;
    main.AddRTTI();
    for (auto _ : state) {
        TsxScript s;
        s.SetParent(&main);
        s.SetText(text);
        if (!s.Compile()) {
            state.SkipWithError((s.ErrorMsg() + " at " + s.ErrorPos()).c_str());
            break;
        }
    }
    state.counters["lines"] = CountLines(text);
}
BENCHMARK(CompileThousandLines)->Unit(benchmark::kMillisecond);

// The benchmark name's ending for a language.
const char* Suffix(const std::string& syntax) {
    if (syntax == "PascalScript") return "Pascal";
    if (syntax == "C++Script") return "Cpp";
    if (syntax == "BasicScript") return "Basic";
    return "JScript";
}

void RegisterPeers() {
    for (const LuaPeer& p : kPeers) {
        for (const char* syntax : {"PascalScript", "C++Script", "BasicScript", "JScript"}) {
            const std::string name = std::string(p.Name) + Suffix(syntax);
            benchmark::RegisterBenchmark(name.c_str(), [&p, syntax](benchmark::State& st) {
                RunPeer(st, p, syntax);
            })->Unit(benchmark::kMillisecond);
        }
    }
}

// Best processor time of a Lua program in seconds, or a negative number
// with `why` set when lua5.4 could not run it.
double TimeInLua(const LuaPeer& peer, std::string& why) {
    const std::string program = std::string("local best = math.huge\n"
                                            "for _ = 1, ") +
                                std::to_string(peer.LuaRepeats) +
                                " do\n"
                                "  local t0 = os.clock()\n"
                                "  do " +
                                peer.Lua +
                                " end\n"
                                "  best = math.min(best, os.clock() - t0)\n"
                                "end\n"
                                "io.stderr:write(string.format('LUATIME %.9f\\n', best))\n";
    std::string error, out;
    const int rc = platform::RunProgram({"lua5.4", "-e", program}, &error, &out);
    if (rc != 0) {
        why = rc < 0 ? "lua5.4 not available (" + error + ")" : "lua5.4 failed: " + out;
        return -1;
    }
    const auto at = out.rfind("LUATIME ");
    if (at == std::string::npos) {
        why = "lua5.4 printed no time: " + out;
        return -1;
    }
    return std::stod(out.substr(at + 8));
}

// Keeps the processor time per iteration of every run for the table.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration) {
                // With --benchmark_repetitions the best run counts, as for Lua.
                const double t = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
                auto [it, fresh] = Seconds.emplace(r.benchmark_name(), t);
                if (!fresh) it->second = std::min(it->second, t);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Seconds;
};

} // namespace

// `--run=NAME --times=N`: compiles one program of the Lua table (NAME as
// in the table, Fib25Pascal say) and runs it N times with no timing, so a
// profiler or `perf stat` sees only that work; runs of N and of 0 differ
// by N runs exactly.
int RunForProfiler(const std::string& name, int times) {
    for (const LuaPeer& p : kPeers)
        for (const char* syntax : {"PascalScript", "C++Script", "BasicScript", "JScript"}) {
            if (std::string(p.Name) + Suffix(syntax) != name) continue;
            TsxScript s;
            LoadPeer(s, p, syntax);
            if (!s.Compile()) {
                std::fprintf(stderr, "%s: %s at %s\n", name.c_str(), s.ErrorMsg().c_str(),
                             s.ErrorPos().c_str());
                return 1;
            }
            for (int i = 0; i < times; ++i)
                s.Execute();
            const std::string got = times > 0 ? VarToStr(s.FindLocal(p.ResultVar)->GetValue()) : p.Expect;
            if (got != p.Expect) {
                std::fprintf(stderr, "%s: wrong result %s\n", name.c_str(), got.c_str());
                return 1;
            }
            return 0;
        }
    std::fprintf(stderr, "no program %s\n", name.c_str());
    return 1;
}

int main(int argc, char** argv) {
    std::string run;
    int times = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--run=", 0) == 0) run = a.substr(6);
        if (a.rfind("--times=", 0) == 0) times = std::stoi(a.substr(8));
    }
    if (!run.empty()) return RunForProfiler(run, times);
    RegisterPeers();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // A time or ratio cell; "-" where the run was filtered out or skipped.
    const auto cell = [](double v, double scale) {
        char buf[32];
        if (v < 0)
            std::snprintf(buf, sizeof buf, "%s", "-");
        else
            // Small ratios keep their first significant digits.
            std::snprintf(buf, sizeof buf, v * scale < 0.1 ? "%.4f" : "%.2f", v * scale);
        return std::string(buf);
    };
    const char* const langs[] = {"Pascal", "Cpp", "Basic", "JScript"};
    std::printf("\n%-16s", "program");
    for (const char* l : langs)
        std::printf(" %9s ms", l);
    std::printf(" %9s ms", "Lua");
    for (const char* l : langs)
        std::printf(" %8s/Lua", l);
    std::printf("\n");
    for (const LuaPeer& p : kPeers) {
        double ours[4];
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            const auto it = reporter.Seconds.find(std::string(p.Name) + langs[k]);
            ours[k] = it == reporter.Seconds.end() ? -1.0 : it->second;
            any = any || ours[k] >= 0;
        }
        if (!any) continue; // filtered out
        std::string why;
        const double lua = TimeInLua(p, why);
        std::printf("%-16s", p.Name);
        for (double t : ours)
            std::printf(" %12s", cell(t, 1e3).c_str());
        if (lua <= 0) {
            std::printf(" %12s   (Lua row skipped: %s)\n", "-", why.c_str());
            continue;
        }
        std::printf(" %12s", cell(lua, 1e3).c_str());
        for (double t : ours)
            std::printf(" %12s", cell(t < 0 ? -1 : t / lua, 1).c_str());
        std::printf("\n");
    }
    const auto it = reporter.Seconds.find("CompileThousandLines");
    if (it != reporter.Seconds.end())
        std::printf("compile of a %d-line PascalScript program: %.2f ms\n",
                    CountLines(ThousandLineProgram(1000)), it->second * 1e3);
    benchmark::Shutdown();
    return 0;
}
