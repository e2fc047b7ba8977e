// What a script makes the program read is bounded: a file only when it is a
// regular file (a device is read without end, a FIFO waits for ever), and
// by its size, which the run's budget is asked for first; the compile that
// reads a script's units runs under the limits its run has. Each reader a
// script is given, and the include form of each registered language, is
// tried on a device, a FIFO and a sparse file of 1 GB; the rows that would
// take the machine's memory run in a child process confined to a memory
// cgroup smaller than the machine, which must answer instead of being
// killed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/sx_budget.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_itools.h"
#include "script/sx_timelimit.h"
#include "support/LanguageForms.h"
#include "support/MemoryCgroup.h"
#include "support/ProgramCase.h"
#include "support/RegisteredReaders.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBudget = std::size_t(64) << 20;
const char* const kOverBudget = "EsxMemoryBudget: Script stopped for holding more than 67108864 bytes";

std::string NotRegular(const std::string& File) {
    return "Cannot open file \"" + File + "\". Not a regular file";
}

// Files that are no regular file, and a sparse file of 1 GB (one byte
// written past a gigabyte of nothing), in a folder of their own.
struct Files {
    testsupport::TempDir Dir;
    std::string Fifo = Dir.File("fifo");
    std::string Sparse = Dir.File("sparse.bin");
    Files() {
        if (mkfifo(Fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
        std::ofstream(Sparse) << 'x';
        std::filesystem::resize_file(Sparse, std::uintmax_t(1) << 30);
    }
    // What is no regular file: a device and a FIFO.
    std::vector<std::string> NoRegularFiles() const { return {"/dev/zero", Fifo}; }
};

// A process confined to 384 MB (and what the instrumented build holds
// besides): far less than what the faults take.
const testsupport::MemoryCgroup& Cgroup() {
    static const testsupport::MemoryCgroup cgroup((std::size_t(384) << 20) +
                                                  testsupport::kInstrumentationBytes);
    return cgroup;
}

// Runs a PascalScript program under a budget of 64 MB in a confined child:
// the class and message of what it raised, "finished", a compile error, or
// how the child ended without answering.
std::string RunConfined(const std::string& Program) {
    return testsupport::RunForkedIn(
        Cgroup(), [&] { return scripttest::RunUnderBudget("PascalScript", Program, kBudget); }, 60s);
}

// Compiles Text in Language, with Folder after the current one in the
// include path (when given), under a budget of 64 MB in a confined child:
// "compiled", "compile: MSG @ POS in 'UNIT'", or the class and message of
// what the compile raised.
std::string CompileConfined(const std::string& Language, const std::string& Text,
                            const std::string& Folder = std::string()) {
    return testsupport::RunForkedIn(
        Cgroup(),
        [&] {
            TsxScript s;
            s.AddRTTI();
            s.MemoryBudget()->Start(kBudget);
            if (!Folder.empty()) s.IncludePath().assign({std::string(), Folder});
            s.SetSyntaxType(Language);
            s.SetText(Text);
            try {
                if (s.Compile()) return std::string("compiled");
            } catch (const Exception& e) {
                return std::string(e.ClassName()) + ": " + e.Message();
            }
            return "compile: " + s.ErrorMsg() + " @ " + s.ErrorPos() + " in '" + s.ErrorUnit() + "'";
        },
        60s);
}

} // namespace

// Every reader a script is given refuses a device and a FIFO with the same
// error, before it opens them: a list read "/dev/zero" as empty and a
// document read it for ever, and every one of them waited for ever for a
// FIFO's writer.
TEST(ScriptFileReads, EveryReaderRefusesWhatIsNoRegularFile) {
    const Files files;
    const auto readers = scripttest::RegisteredFileReaders();
    ASSERT_FALSE(readers.empty());
    for (const auto& r : readers) {
        ASSERT_FALSE(r.Program.empty()) << r.Name << ": no registered class under it can be made";
        for (const std::string& file : files.NoRegularFiles())
            EXPECT_EQ(RunConfined(r.ProgramFor(file)), "EFNotRegularFile: " + NotRegular(file))
                << r.Name << " on " << file;
    }
}

// A file is read by its size, asked of the budget first: a sparse file of
// 1 GB (3 GB once in a list) stops the script with the budget's error, and
// the process lives. A constructor may only open the file (a file stream,
// an INI file read at each access): it then reads nothing to stop.
TEST(ScriptFileReads, ALargeFileStopsAtTheBudgetInACgroupSmallerThanTheMachine) {
    if (!Cgroup().Made()) GTEST_SKIP() << "no memory cgroup can be made here";
    const Files files;
    for (const auto& r : scripttest::RegisteredFileReaders()) {
        const std::string answer = RunConfined(r.ProgramFor(files.Sparse));
        if (r.Constructor && answer == "finished") continue;
        EXPECT_EQ(answer, kOverBudget) << r.Name;
    }
}

// A unit named by a program in any registered language is read only when it
// is a regular file: a device or a FIFO is a compile error at the construct
// that names it (in the unit that names it), where the compile read
// "/dev/zero" until the kernel killed the process, or waited for ever.
TEST(ScriptFileReads, AUnitThatIsNoRegularFileIsACompileErrorInEveryLanguage) {
    const Files files;
    std::ofstream(files.Dir.File("unit.txt")).flush();
    for (const std::string& language : sxLanguageNames()) {
        const scripttest::LanguageForms* forms = scripttest::FormsOf(language);
        ASSERT_NE(forms, nullptr) << language << " has no forms in LanguageForms.h";
        for (const std::string& file : files.NoRegularFiles()) {
            SCOPED_TRACE(language + " including " + file);
            EXPECT_EQ(CompileConfined(language, forms->Including(file)),
                      "compile: " + NotRegular(file) + " @ 1:1 in ''");
            // Named by a unit: the error is that unit's.
            std::ofstream(files.Dir.File("unit.txt"), std::ios::trunc) << forms->Including(file);
            EXPECT_EQ(CompileConfined(language, forms->Including("unit.txt"), files.Dir.Path()),
                      "compile: " + NotRegular(file) + " @ 1:1 in 'unit.txt'");
        }
    }
}

// A unit is read by its size, asked of the budget, which the compile counts
// against as the run does: a unit of 1 GB stops the compile with the
// budget's error instead of being read and then held four times over by
// the lexer.
TEST(ScriptFileReads, ALargeUnitStopsTheCompileAtTheBudgetInEveryLanguage) {
    if (!Cgroup().Made()) GTEST_SKIP() << "no memory cgroup can be made here";
    const Files files;
    for (const std::string& language : sxLanguageNames()) {
        const scripttest::LanguageForms* forms = scripttest::FormsOf(language);
        ASSERT_NE(forms, nullptr) << language << " has no forms in LanguageForms.h";
        EXPECT_EQ(CompileConfined(language, forms->Including(files.Sparse)), kOverBudget) << language;
    }
}

// A document of 8,388,608 elements read in one call (32 MB of "<a/>", far
// more than the cgroup once read) checks the budget element by element: the
// script stops with its error at 256 MB (which the text and the stream it
// is read from leave room for), where the document was read whole,
// unchecked, and the kernel killed the process.
TEST(ScriptFileReads, ADocumentParsedPastTheBudgetStopsInACgroupSmallerThanTheMachine) {
    if (!Cgroup().Made()) GTEST_SKIP() << "no memory cgroup can be made here";
    const std::string program = "var s: String; i: Integer; M: TMemoryStream; X: TsxXMLDocument;\r\n"
                                "begin\r\n"
                                "  s := '<a/>';\r\n"
                                "  for i := 1 to 23 do s := s + s;\r\n"
                                "  s := '<?xml version=\"1.0\"?><r>' + s + '</r>';\r\n"
                                "  M := TMemoryStream.Create;\r\n"
                                "  M.Write(s, Length(s));\r\n"
                                "  s := '';\r\n"
                                "  M.Position := 0;\r\n"
                                "  X := TsxXMLDocument.Create;\r\n"
                                "  X.LoadFromStream(M);\r\n"
                                "end.";
    EXPECT_EQ(testsupport::RunForkedIn(
                  Cgroup(),
                  [&] { return scripttest::RunUnderBudget("PascalScript", program, std::size_t(256) << 20); },
                  60s),
              "EsxMemoryBudget: Script stopped for holding more than 268435456 bytes");
}

// A compile checks the limits of its thread as a run does: a program that
// takes longer than the time limit, or more than the budget, to translate
// stops with their error (the compile ran to its end whatever they were).
TEST(ScriptCompileLimits, ACompileStopsAtTheTimeLimitAndAtTheBudgetInEveryLanguage) {
    for (const std::string& language : sxLanguageNames()) {
        const scripttest::LanguageForms* forms = scripttest::FormsOf(language);
        ASSERT_NE(forms, nullptr) << language << " has no forms in LanguageForms.h";
        SCOPED_TRACE(language);
        const std::string text = forms->Statements(20000);
        auto compile = [&](std::size_t Budget, bool Limit) {
            TsxScript s;
            s.AddRTTI();
            s.MemoryBudget()->Start(Budget);
            s.SetSyntaxType(language);
            s.SetText(text);
            try {
                std::optional<TsxTimeLimit> limit;
                if (Limit) limit.emplace(1ms);
                return s.Compile() ? std::string("compiled") : "compile: " + s.ErrorMsg();
            } catch (const EsxLimit& e) {
                return std::string(e.ClassName()) + ": " + e.Message();
            }
        };
        EXPECT_EQ(compile(0, false), "compiled");
        EXPECT_EQ(compile(0, true), "EsxTimeLimit: Script stopped after running longer than 1 ms");
        EXPECT_EQ(compile(std::size_t(1) << 20, false),
                  "EsxMemoryBudget: Script stopped for holding more than 1048576 bytes");
    }
}
