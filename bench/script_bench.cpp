// Cost of compiling and running script code: a typical report expression
// (compile once, evaluate many times) and a loop of 1,000,000 iterations.
#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
