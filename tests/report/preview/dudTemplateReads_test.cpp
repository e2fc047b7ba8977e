// What a report template reads is bounded: the units its script names and
// the files the script loads are read only when they are regular files,
// and the compile of the script runs under the limit and the budget its run
// has, so a template (which users exchange as files) can neither hang the
// program nor take its memory before any limit exists. Each row prepares a
// small report as a host does, in every registered language and through
// every reader a script is given (the report's own among them); those whose
// fault held the program or took its memory run in a child process
// confined to a memory cgroup smaller than the machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/dudEngine.h"
#include "report/preview/dudPreviewPages.h"
#include "script/support/LanguageForms.h"
#include "script/support/RegisteredReaders.h"
#include "script/sx_itools.h"
#include "support/MemoryCgroup.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// A page with a band of two rows and a memo without expressions: what the
// template reads is its script's doing alone.
const char* const kTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
    "<TdudReport Version=\"6.7.6\" ScriptLanguage=\"PascalScript\">"
    "<TdudReportPage Name=\"Page1\" PaperWidth=\"100\" PaperHeight=\"100\" PaperSize=\"256\" "
    "LeftMargin=\"0\" "
    "RightMargin=\"0\" TopMargin=\"0\" BottomMargin=\"0\">"
    "<TdudMasterData Name=\"MasterData1\" Height=\"40\" Left=\"0\" Top=\"20\" Width=\"300\" RowCount=\"2\">"
    "<TdudMemoView Name=\"Memo1\" Left=\"0\" Top=\"2\" Width=\"100\" Height=\"18\" Text=\"x\"/>"
    "</TdudMasterData></TdudReportPage></TdudReport>";

std::string NotRegular(const std::string& File) {
    return "Cannot open file \"" + File + "\". Not a regular file";
}

struct TemplateReads : ::testing::Test {
    testsupport::TempDir Dir;
    std::string Fifo = Dir.File("fifo");

    void SetUp() override {
        gui::EnsureGuiApplication();
        dudRegisterEngine();
        dudRegisterPreviewPages();
        // The user's settings: none, so the limit is 10 s and the budget 512 MB.
        setenv("XDG_CONFIG_HOME", Dir.Path().c_str(), 1);
        if (mkfifo(Fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // What is no regular file: a device and a FIFO.
    std::vector<std::string> NoRegularFiles() const { return {"/dev/zero", Fifo}; }

    // The template with Script in Language, prepared as a host prepares it:
    // "prepared", or the errors it listed.
    static std::string Prepare(const std::string& Language, const std::string& Script,
                               const std::function<void(TdudReport&)>& Options = nullptr) {
        TComponent owner(nullptr);
        auto* r = new TdudReport(&owner);
        r->EngineOptions().NewSilentMode = simSilent;
        TStringStream stream(kTemplate);
        r->LoadFromStream(stream);
        r->SetScriptLanguage(Language);
        r->ScriptText().SetText(Script);
        if (Options) Options(*r);
        return r->PrepareReport() ? std::string("prepared") : r->Errors().Text();
    }

    // Prepare in a child process confined to 384 MB (and what the
    // instrumented build holds besides).
    static std::string PrepareConfined(const std::string& Language, const std::string& Script) {
        static const testsupport::MemoryCgroup cgroup((std::size_t(384) << 20) +
                                                      testsupport::kInstrumentationBytes);
        return testsupport::RunForkedIn(
            cgroup, [&] { return Prepare(Language, Script); }, 60s);
    }
};

} // namespace

// A unit that is no regular file is listed as the script's compile error in
// every language, where the compile read "/dev/zero" until the kernel
// killed the program or waited for ever for a FIFO's writer.
TEST_F(TemplateReads, AUnitThatIsNoRegularFileIsListedInEveryLanguage) {
    for (const std::string& language : sxLanguageNames()) {
        const scripttest::LanguageForms* forms = scripttest::FormsOf(language);
        ASSERT_NE(forms, nullptr) << language << " has no forms in LanguageForms.h";
        for (const std::string& file : NoRegularFiles()) {
            const std::string listed = PrepareConfined(language, forms->Including(file));
            EXPECT_NE(listed.find(NotRegular(file)), std::string::npos)
                << language << " on " << file << ": " << listed;
        }
    }
}

// Every reader a template's script is given (the report's own among them)
// refuses a device and a FIFO with that error, which the run lists.
TEST_F(TemplateReads, EveryReaderOfAScriptRefusesWhatIsNoRegularFile) {
    const auto readers = scripttest::RegisteredFileReaders();
    // The report's own readers are registered beside the library's.
    ASSERT_TRUE(std::any_of(readers.begin(), readers.end(),
                            [](const scripttest::FileReader& r) { return r.Name.rfind("Tdud", 0) == 0; }));
    for (const auto& r : readers) {
        ASSERT_FALSE(r.Program.empty()) << r.Name << ": no registered class under it can be made";
        for (const std::string& file : NoRegularFiles()) {
            const std::string listed = PrepareConfined("PascalScript", r.ProgramFor(file));
            EXPECT_NE(listed.find(NotRegular(file)), std::string::npos)
                << r.Name << " on " << file << ": " << listed;
        }
    }
}

// The script is compiled under the run's time limit and budget: a text that
// takes longer than the limit, or more than the budget, to compile stops
// with their error, which the run lists (it was compiled before any limit
// existed). The same text prepares under the defaults.
TEST_F(TemplateReads, ACompilePastTheTimeLimitOrTheBudgetIsListedInEveryLanguage) {
    for (const std::string& language : sxLanguageNames()) {
        const scripttest::LanguageForms* forms = scripttest::FormsOf(language);
        ASSERT_NE(forms, nullptr) << language << " has no forms in LanguageForms.h";
        SCOPED_TRACE(language);
        const std::string script = forms->Statements(20000);
        EXPECT_EQ(Prepare(language, script), "prepared");
        const std::string late =
            Prepare(language, script, [](TdudReport& r) { r.EngineOptions().ScriptTimeLimit = 1; });
        EXPECT_NE(late.find("Script stopped after running longer than 1 ms"), std::string::npos) << late;
        const std::string big =
            Prepare(language, script, [](TdudReport& r) { r.EngineOptions().ScriptMemoryLimit = 1; });
        EXPECT_NE(big.find("Script stopped for holding more than 1048576 bytes"), std::string::npos) << big;
    }
}
