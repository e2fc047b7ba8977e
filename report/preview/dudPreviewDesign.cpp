// The preview's way into the designer: a prepared page edited as a page of
// its own, and the source pages of the prepared report.
#include <set>
#include <string>

#include "gui/Application.h"
#include "platform/ScopeExit.h"
#include "report/dudClass.h"
#include "report/dudDMP.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewPages.h"

namespace {

// The page as a designer can take it: objects keep where they show and how
// they look, but nothing of the run that made them (data links,
// restrictions, the bands that placed them).
void FlattenForDesign(TdudReportPage& Page) {
    for (TdudComponent* c : std::vector<TdudComponent*>(Page.AllObjects()))
        if (auto* v = dynamic_cast<TdudView*>(c)) {
            v->SetDataField("");
            v->SetDataSet(nullptr);
            v->SetRestrictions(0);
        }
    std::vector<TdudBand*> bands;
    std::set<std::string> names;
    for (TdudComponent* c : std::vector<TdudComponent*>(Page.Objects().List()))
        if (auto* b = dynamic_cast<TdudBand*>(c))
            bands.push_back(b);
        else
            names.insert(dudNameKey(c->Name()));
    for (TdudBand* b : bands) {
        for (TdudComponent* c : std::vector<TdudComponent*>(b->Objects().List())) {
            // A band printed several times holds objects of the same name;
            // on one page they need names of their own, or all but one
            // would be lost when the page is stored.
            if (!c->Name().empty() && !names.insert(dudNameKey(c->Name())).second) {
                int n = 2;
                while (!names.insert(dudNameKey(c->Name() + "_" + std::to_string(n))).second)
                    ++n;
                c->SetName(c->Name() + "_" + std::to_string(n));
            }
            const double left = c->AbsLeft() - Page.AbsLeft(), top = c->AbsTop() - Page.AbsTop();
            // The font it shows with now is its own from here on.
            TFont font;
            font.Assign(&c->Font());
            c->SetParent(&Page);
            c->SetParentFont(false);
            c->Font().Assign(&font);
            c->SetLeft(left);
            c->SetTop(top);
            if (auto* v = dynamic_cast<TdudView*>(c); v && (v->Align() == baBottom || v->Align() == baClient))
                v->SetAlign(baNone);
        }
        delete b;
    }
}

} // namespace

void TdudPreview::Edit() {
    TdudPreviewPages* store = GetPreviewPages();
    if (Busy() || !store || PageCount() == 0) return;
    try {
        std::unique_ptr<TdudReportPage> page = store->CopyOfPage(FPageNo - 1);
        if (!page) return;
        TdudReport copy(nullptr);
        copy.DotMatrixReport = GetReport() && GetReport()->DotMatrixReport;
        if (copy.DotMatrixReport) {
            // A dot-matrix report is designed on its own kind of page.
            std::unique_ptr<TdudReportPage> dmp(new TdudDMPPage(nullptr));
            dmp->Assign(page.get());
            for (TdudComponent* c : std::vector<TdudComponent*>(page->Objects().List()))
                c->SetParent(dmp.get());
            page = std::move(dmp);
        }
        FlattenForDesign(*page);
        // From here the copy's tree holds the page and frees it.
        page->SetParent(&copy);
        page.release();
        if (!copy.DesignPreviewPage()) return;
        auto* edited = copy.PagesCount() > 0 ? dynamic_cast<TdudReportPage*>(copy.Pages(0)) : nullptr;
        if (!edited) return;
        const bool locked = Lock();
        platform::ScopeExit unlocking([&] {
            if (locked) Unlock();
        });
        store->ModifyPage(FPageNo - 1, edited);
    } catch (...) {
        // Whatever the designer or the copy raised is shown to the user;
        // the prepared page stays as it was.
        gui::HandleException(this, std::current_exception());
    }
}

void TdudPreview::EditTemplate() {
    TdudPreviewPages* store = GetPreviewPages();
    if (Busy() || !store || store->SourcePageCount() == 0) return;
    TdudReport temp(nullptr);
    std::vector<TdudReportPage*> lent;
    // The pages go back before the temporary report is freed, whatever the
    // designer did.
    platform::ScopeExit giveBack([&] {
        for (TdudReportPage* p : lent)
            p->SetParent(nullptr);
    });
    for (int i = 0; i < store->SourcePageCount(); ++i)
        if (TdudReportPage* p = store->SourcePages(i)) {
            p->SetParent(&temp);
            lent.push_back(p);
        }
    temp.DesignReport(true, false);
}
