// Every size an author can set costs no more than its bound: each writable
// integer or floating property of every registered report class (and of
// the objects it holds, such as a frame or a font) is set to 0, -1,
// 2^31-1 and 10^7, by the report's script and by its template, and the
// report is then used as a host uses one: prepared, its pages drawn,
// printed, exported, saved and loaded, and its template saved and loaded.
// Each row is either refused with "Invalid property value <property>..."
// or done within the script's time limit, with no other error. The rows
// come from the class registry; the table runs in a memory cgroup smaller
// than the machine where one can be made, so a size that takes the
// machine's memory ends the table rather than passing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Streams.h"
#include "gui/Application.h"
#include "gui/Images.h"
#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"
#include "report/dudDialogPage.h"
#include "report/dudEngine.h"
#include "report/dudPlugins.h"
#include "report/dudTypInfo.h"
#include "report/dudXMLSerializer.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"
#include "report/preview/support/CountingPrinter.h"
#include "support/MemoryCgroup.h"
#include "support/RowWatch.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kValues[] = {"0", "-1", "2147483647", "10000000"};

// One writable number of a class: its path from the object ("Frame.Width").
struct NumberProperty {
    std::string Path;
    const TdudPropInfo* Info;
};

// The writable integer and floating properties of a class and, by their
// paths, of the objects it holds (not those it refers to).
void CollectNumbers(const TdudClassInfo* Class, const std::string& Prefix, int Depth,
                    std::vector<NumberProperty>& Out) {
    for (const TdudPropInfo* p : Class->Properties()) {
        switch (p->Kind) {
        case TdudPropKind::Integer:
        case TdudPropKind::Int64:
        case TdudPropKind::Float:
            if (p->Set) Out.push_back({Prefix + p->Name, p});
            break;
        case TdudPropKind::Class:
            if (!p->IsReference && p->PropClass && p->GetObject && Depth < 3)
                CollectNumbers(p->PropClass, Prefix + p->Name + ".", Depth + 1, Out);
            break;
        default:
            break;
        }
    }
}

using testsupport::PrinterScope;

// An export that draws every object it is given onto a small picture, as a
// picture export would.
class DrawingExport : public TdudCustomExportFilter {
public:
    DrawingExport() : TdudCustomExportFilter(nullptr, false) {
        ShowDialog = false;
        ShowProgress = false;
        FPicture.SetSize(64, 64);
    }
    int Objects = 0;
    void ExportObject(TdudComponent* Obj) override {
        ++Objects;
        if (auto* v = dynamic_cast<TdudView*>(Obj)) v->Draw(FPicture.Canvas(), 1, 1, 0, 0);
    }

private:
    TBitmap FPicture;
};

// The report each class's rows start from: a page of A4 with a master
// data band of three rows and a page footer, the object of the class in
// its place (a view in the band, a band on the page, a page or a data
// component in the report), saved as a template.
struct ClassReport {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    TdudReport* Report = new TdudReport(Module.get());
    std::string Template;
    // Where the object's element starts in the template.
    std::string ObjectName;

    // False when the class has no place in a report.
    bool Build(const TdudClassInfo* Class) {
        Report->SetName("Sizes");
        auto* page = new TdudReportPage(Report);
        page->SetName("Page1");
        page->SetSizeAndDimensions(9, 210, 297);
        auto* data = new TdudMasterData(page);
        data->SetName("MasterData1");
        data->SetBounds(0, 40, 700, 20);
        data->SetRowCount(3);
        auto* memo = new TdudMemoView(data);
        memo->SetName("Memo1");
        memo->SetBounds(0, 0, 200, 18);
        memo->SetText("Linha [Line#]");
        auto* footer = new TdudPageFooter(page);
        footer->SetName("PageFooter1");
        footer->SetBounds(0, 200, 700, 20);
        auto* folha = new TdudMemoView(footer);
        folha->SetName("Folha");
        folha->SetBounds(0, 0, 200, 18);
        folha->SetText("Folha [Page#]");
        if (Class == TdudReport::StaticClassInfo()) {
            ObjectName = "";
        } else {
            TObject* made = Class->Create(nullptr);
            auto* c = dynamic_cast<TdudComponent*>(made);
            if (!c) {
                delete made;
                return false;
            }
            // A dialog control lies on a dialog page, whose window the run
            // shows (and the table answers at once).
            TdudComponent* parent = data;
            if (c->AsPage())
                parent = Report;
            else if (dynamic_cast<TdudBand*>(c) || dynamic_cast<TdudDialogComponent*>(c))
                parent = page;
            else if (dynamic_cast<TdudDialogControl*>(c)) {
                auto* dialog = new TdudDialogPage(Report);
                dialog->SetName("DialogPage1");
                parent = dialog;
            }
            try {
                c->SetParent(parent);
            } catch (const Exception&) {
                delete c;
                return false;
            }
            c->CreateUniqueName();
            if (dynamic_cast<TdudBand*>(c))
                c->SetBounds(0, 100, 700, 20);
            else if (!c->AsPage())
                c->SetBounds(210, 0, 100, 18);
            ObjectName = c->Name();
        }
        TMemoryStream s;
        Report->SaveToStream(s);
        Template.assign(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
        return true;
    }

    // The template with Path="Value" on the object's element (in place of
    // the value it stored).
    std::string TemplateWith(const std::string& Path, const std::string& Value) const {
        std::string t = Template;
        size_t start = ObjectName.empty() ? t.find("<TdudReport") : t.find(" Name=\"" + ObjectName + "\"");
        if (start == std::string::npos) return t;
        size_t end = t.find('>', start);
        if (end > 0 && t[end - 1] == '/') --end;
        const std::string attribute = " " + Path + "=\"";
        if (size_t at = t.find(attribute, start); at < end) {
            const size_t close = t.find('"', at + attribute.size());
            t.erase(at, close + 1 - at);
            end -= close + 1 - at;
        }
        t.insert(end, attribute + Value + "\"");
        return t;
    }

    void Load(const std::string& Text) {
        TStringStream s(Text);
        Report->LoadFromStream(s);
    }
};

// What one row did: the errors its report listed, and whether every use
// ran to its end.
std::string UseReport(TdudReport& Report) {
    std::string failure;
    auto step = [&](const char* Name, const std::function<void()>& Do) {
        if (!failure.empty()) return;
        try {
            Do();
        } catch (const Exception& e) {
            failure = std::string(Name) + ": " + e.ClassName() + ": " + e.Message();
        }
    };
    auto& store = *dynamic_cast<TdudPreviewPages*>(Report.PreviewPages());
    step("prepare", [&] { Report.PrepareReport(); });
    step("draw", [&] {
        TBitmap picture;
        picture.SetSize(200, 280);
        TRecordingCanvas recording;
        for (int i = 0; i < store.Count(); ++i) {
            store.DrawPage(i, picture.Canvas(), 0.25, 0.25, 0, 0);
            store.DrawPage(i, recording, 1, 1, 0, 0);
            recording.ClearCalls();
        }
    });
    step("print", [&] {
        int printed = 0;
        PrinterScope printers(printed);
        Report.PrintOptions().ShowDialog = false;
        Report.Print();
    });
    step("export", [&] {
        DrawingExport filter;
        store.Export(&filter);
    });
    step("save and load the prepared pages", [&] {
        TMemoryStream saved;
        store.SaveToStream(saved);
        saved.SetPosition(0);
        TComponent module(nullptr);
        auto* other = new TdudReport(&module);
        other->EngineOptions().NewSilentMode = simSilent;
        auto& loaded = *dynamic_cast<TdudPreviewPages*>(other->PreviewPages());
        loaded.LoadFromStream(saved);
        for (int i = 0; i < loaded.Count(); ++i)
            loaded.GetPage(i);
    });
    step("save and load the template", [&] {
        TMemoryStream saved;
        Report.SaveToStream(saved);
        saved.SetPosition(0);
        TComponent module(nullptr);
        auto* other = new TdudReport(&module);
        other->EngineOptions().NewSilentMode = simSilent;
        other->LoadFromStream(saved);
        for (int i = 0; i < other->Errors().Count(); ++i)
            Report.Errors().Add("template read back: " + other->Errors()[i]);
    });
    return failure;
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < Text.size();) {
        size_t eol = Text.find_first_of("\r\n", at);
        if (eol == std::string::npos) eol = Text.size();
        if (eol > at) out.push_back(Text.substr(at, eol - at));
        at = eol + 1;
    }
    return out;
}

// The table, run in this process.
void RunTable() {
    gui::EnsureWidgetApplication();
    // A dialog page's window is answered as soon as it shows.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    answer.start(20);
    dudRegisterEngine();
    dudRegisterPreviewPages();
    // A row is done within the script's time limit; the watch ends a row
    // that is far past it.
    const auto rowLimit = std::chrono::seconds(10);
    testsupport::RowWatch watch(std::chrono::seconds(120));
    int rows = 0, classes = 0;
    const auto began = Clock::now();
    for (const TdudClassInfo* cls : dudRegisteredClasses()) {
        if (!cls->CanCreate() || !cls->InheritsFrom(TdudComponent::StaticClassInfo())) continue;
        std::vector<NumberProperty> numbers;
        CollectNumbers(cls, "", 0, numbers);
        if (numbers.empty()) continue;
        ClassReport base;
        if (!base.Build(cls)) continue;
        ++classes;
        const std::string object = base.ObjectName.empty() ? "Report" : base.ObjectName;
        ClassReport& r = base;
        // What the class's report lists as it is (a band the engine does not
        // take where the table puts it, say): a row may list that too.
        // A band moved to the top of its page (Top 0 or -1) comes before the
        // master data band: what the engine lists of that arrangement (a
        // footer before its data) is no fault of a size either.
        std::vector<std::string> asBuilt;
        for (const std::string& text : {r.Template, r.TemplateWith("Top", "0")}) {
            r.Load(text);
            r.Report->EngineOptions().NewSilentMode = simSilent;
            EXPECT_EQ(UseReport(*r.Report), "") << cls->Name();
            for (const std::string& e : Lines(r.Report->Errors().Text()))
                asBuilt.push_back(e);
        }
        for (const NumberProperty& n : numbers)
            for (const char* value : kValues)
                for (const bool byScript : {true, false}) {
                    const std::string row = cls->Name() + "." + n.Path + " := " + value +
                                            (byScript ? " (script)" : " (template)");
                    SCOPED_TRACE(row);
                    watch.Start(row);
                    const auto start = Clock::now();
                    if (byScript) {
                        r.Load(r.Template);
                        r.Report->ScriptText().SetText("begin\n  " + object + "." + n.Path + " := " + value +
                                                       ";\nend.");
                    } else {
                        r.Load(r.TemplateWith(n.Path, value));
                    }
                    r.Report->EngineOptions().NewSilentMode = simSilent;
                    const std::string listedOnLoad = r.Report->Errors().Text();
                    const std::string failure = UseReport(*r.Report);
                    const auto took = Clock::now() - start;
                    EXPECT_EQ(failure, "");
                    std::vector<std::string> errors = Lines(listedOnLoad + r.Report->Errors().Text());
                    // A property the script's class of the object does not offer
                    // (a font's Charset) is set by templates only.
                    if (byScript && errors.size() == 1 &&
                        errors[0].find("Undeclared identifier: '" + n.Info->Name + "'") != std::string::npos)
                        continue;
                    ++rows;
                    // A refusal names the property and the value refused; the
                    // script's listing puts where it stopped before it.
                    const std::string refused =
                        "Invalid property value " + n.Info->Name + "=\"" + value + "\"";
                    std::erase_if(errors, [&](const std::string& e) {
                        return e.find(refused) != std::string::npos ||
                               std::find(asBuilt.begin(), asBuilt.end(), e) != asBuilt.end();
                    });
                    EXPECT_EQ(errors, std::vector<std::string>());
                    EXPECT_LT(took, rowLimit);
                }
    }
    EXPECT_GT(classes, 20);
    std::printf("%d rows of %d classes in %.1f s\n", rows, classes,
                std::chrono::duration<double>(Clock::now() - began).count());
}

} // namespace

// Runs the table in a process of its own confined to a memory cgroup when
// one can be made (the process must answer, not be killed), else here.
TEST(AuthorSizes, EveryNumberOfEveryReportClassIsRefusedOrCostsItsBound) {
    testsupport::RunTestConfined(testsupport::kTableBytes, RunTable);
}

// Two sizes together: a page's columns are bounded by its printable width
// in millimetres and by what each column costs (its position text, made
// for the page and again for every copy the prepared pages keep): ten
// million columns on the widest paper held the thread past two minutes at
// 1 GB. The bound is the same from a script and from a template; a
// hundred thousand columns or fewer are made as before.
TEST(AuthorSizes, ColumnsOnTheWidestPaperAreBoundedByWhatTheyCost) {
    gui::EnsureWidgetApplication();
    dudRegisterEngine();
    dudRegisterPreviewPages();
    const struct {
        const char* PaperWidth;
        const char* Columns;
        const char* Error; // nullptr: made
    } cases[] = {
        {"10000000", "10000000", "Invalid property value Columns=\"10000000\" (0 to 100000)"},
        {"10000000", "100001", "Invalid property value Columns=\"100001\" (0 to 100000)"},
        {"10000000", "100000", nullptr},
        {"100000", "99000", nullptr},
    };
    testsupport::RowWatch watch(std::chrono::seconds(120));
    for (const auto& c : cases)
        for (const bool byScript : {true, false}) {
            const std::string row = std::string("PaperWidth ") + c.PaperWidth + ", Columns " + c.Columns +
                                    (byScript ? " (script)" : " (template)");
            SCOPED_TRACE(row);
            watch.Start(row);
            TComponent module(nullptr);
            auto* report = new TdudReport(&module);
            report->EngineOptions().NewSilentMode = simSilent;
            // What the script set stays after the run, to be looked at.
            report->EngineOptions().DestroyForms = false;
            const std::string page = std::string("<TdudReportPage Name=\"Page1\" PaperHeight=\"300\" ") +
                                     "PaperSize=\"256\" LeftMargin=\"0\" RightMargin=\"0\" " +
                                     (byScript ? std::string()
                                               : std::string("PaperWidth=\"") + c.PaperWidth +
                                                     "\" Columns=\"" + c.Columns + "\"") +
                                     "/>";
            const std::string script =
                byScript ? std::string("begin&#13;&#10;  Page1.PaperWidth := ") + c.PaperWidth +
                               ";&#13;&#10;  Page1.Columns := " + c.Columns + ";&#13;&#10;end."
                         : std::string("begin&#13;&#10;end.");
            TStringStream text("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
                               "<TdudReport ScriptLanguage=\"PascalScript\" ScriptText.Text=\"" +
                               script + "\">" + page + "</TdudReport>");
            report->LoadFromStream(text);
            // A run lists its own errors anew.
            std::string errors = report->Errors().Text();
            report->PrepareReport();
            errors += report->Errors().Text();
            auto* page1 = dynamic_cast<TdudReportPage*>(report->FindObject("Page1"));
            ASSERT_NE(page1, nullptr);
            if (c.Error) {
                EXPECT_NE(errors.find(c.Error), std::string::npos) << errors;
                EXPECT_EQ(page1->Columns(), 0);
                EXPECT_EQ(page1->ColumnPositions().Count(), 0);
            } else {
                EXPECT_EQ(errors, "");
                EXPECT_EQ(page1->Columns(), std::stoi(c.Columns));
                EXPECT_EQ(page1->ColumnPositions().Count(), std::stoi(c.Columns));
            }
        }
}
