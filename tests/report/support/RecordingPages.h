// A prepared-pages store for engine tests that records what the engine
// writes: pages, and for every band put on a page its bounds and the texts
// and bounds of its memos (as the engine left them at that moment).
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "report/dudClass.h"
#include "report/dudEngine.h"

namespace enginetest {

// Stands behind the engine as its pages store and keeps plain copies of what it is given, so tests
// can read them after the report's objects have changed. AddPage opens a page and makes it
// current; AddObject, the cut and paste pair and the position queries work on the page at Cur,
// where -1 means none. Band positions are indexes into that page's list: GetCurPosition gives a
// mark that CutObjects or DeleteObjects can take later.
struct MemoShot {
    std::string Name;
    std::string Text;
    double Left = 0, Top = 0, Width = 0, Height = 0; // relative to the band
};

struct BandShot {
    std::string Name;
    std::string Class;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<MemoShot> Memos;
    // Gives the first memo of that name, or null. The pointer leads into Memos, so it lasts no
    // longer than this shot.
    const MemoShot* Memo(const std::string& N) const {
        for (const MemoShot& m : Memos)
            if (m.Name == N) return &m;
        return nullptr;
    }
};

struct PageShot {
    std::vector<BandShot> Bands;
    double Width = 0, Height = 0; // set for resized (endless) pages
    // The bands of that name, in output order.
    std::vector<const BandShot*> Named(const std::string& N) const {
        // These point into Bands, so adding or cutting bands on this page may leave them stale.
        std::vector<const BandShot*> out;
        for (const BandShot& b : Bands)
            if (b.Name == N) out.push_back(&b);
        return out;
    }
};

class RecordingPages : public TdudCustomPreviewPages {
public:
    std::vector<PageShot> Pages;
    int Cur = -1;
    int FirstPassStart = 0;
    std::vector<BandShot> Clipboard;
    int Finished = 0;

    void Clear() override {
        Pages.clear();
        Cur = -1;
        PostProcessor()->Clear();
    }
    int Count() override { return static_cast<int>(Pages.size()); }
    int CurPage() override { return Cur; }
    int GetLogicalPageNo() override { return Cur + 1; }
    // As the real store: the page count the first of two passes found.
    int GetLogicalTotalPages() override {
        return Report && Report->Engine() ? Report->Engine()->TotalPages : 0;
    }
    TdudReport* Report = nullptr;
    bool Print() override { return false; }

    int GetCount() override { return Count(); }
    TdudReportPage* GetPage(int) override { return nullptr; }
    void Initialize() override {}
    void AddSourcePage(TdudReportPage*) override {}
    void AddToSourcePage(TdudComponent*) override {}
    void DeleteObjects(int Position) override {
        // Position must be below the count, so resize can shrink the list but not grow it:
        // position 3 of 5 bands keeps the first three.
        if (Cur >= 0 && Position >= 0 && Position < GetCurPosition())
            Pages[static_cast<size_t>(Cur)].Bands.resize(static_cast<size_t>(Position));
    }
    void DeleteAnchors(int) override {}
    void IncLogicalPageNumber() override {}
    void ResetLogicalPageNumber() override {}
    void ShiftAnchors(int, int) override {}
    void AddPicture(TdudPictureView*) override {}
    int GetAnchorCurPosition() override { return 0; }
    void AddAnchor(const std::string&, double) override {}
    void BeginPass() override { FirstPassStart = Count(); }
    void ClearFirstPassPages() override {
        // Pages from before BeginPass stay: with 2 there and 3 from the first pass, indexes 2 to 4
        // go and Cur becomes 1.
        Pages.erase(Pages.begin() + FirstPassStart, Pages.end());
        Cur = Count() - 1;
    }
    void Finish() override { ++Finished; }
    void AddPage(TdudReportPage*) override {
        Pages.emplace_back();
        Cur = Count() - 1;
    }
    // Value must be below Count(), as the methods that index by Cur test just for a negative one.
    void SetCurPage(int Value) override { Cur = Value; }
    void AddObject(TdudComponent* Obj) override {
        if (Cur < 0) return;
        BandShot b;
        b.Name = Obj->Name();
        b.Class = Obj->ClassName();
        b.Left = Obj->Left(), b.Top = Obj->Top(), b.Width = Obj->Width(), b.Height = Obj->Height();
        // Hidden and unnamed memos are left out; the shots are looked up by name.
        for (TdudComponent* c : Obj->AllObjects())
            if (auto* m = dynamic_cast<TdudCustomMemoView*>(c); m && m->Visible() && !m->Name().empty())
                b.Memos.push_back({m->Name(), m->Text(), m->Left(), m->Top(), m->Width(), m->Height()});
        Pages[static_cast<size_t>(Cur)].Bands.push_back(b);
    }
    bool BandExists(TdudBand* Band) override {
        if (Cur < 0) return false;
        for (const BandShot& b : Pages[static_cast<size_t>(Cur)].Bands)
            if (b.Name == Band->Name()) return true;
        return false;
    }
    int GetCurPosition() override {
        return Cur < 0 ? 0 : static_cast<int>(Pages[static_cast<size_t>(Cur)].Bands.size());
    }
    void CutObjects(int Position) override {
        if (Cur < 0) return;
        auto& bands = Pages[static_cast<size_t>(Cur)].Bands;
        if (Position < 0 || Position > static_cast<int>(bands.size())) return;
        // Added at the end, so the bands of several cuts gather in order until a paste.
        Clipboard.insert(Clipboard.end(), bands.begin() + Position, bands.end());
        bands.erase(bands.begin() + Position, bands.end());
    }
    void PasteObjects(double X, double Y) override {
        if (Cur < 0 || Clipboard.empty()) return;
        // The first band cut lands at X, Y and the others keep their distance to it: tops 100 and
        // 120 pasted at 10 become 10 and 30.
        const double dx = X - Clipboard.front().Left, dy = Y - Clipboard.front().Top;
        for (BandShot b : Clipboard) {
            if (dx != 0) b.Left += dx;
            b.Top += dy;
            Pages[static_cast<size_t>(Cur)].Bands.push_back(b);
        }
        Clipboard.clear();
    }
    double GetLastY(double Column) override {
        if (Cur < 0) return 0;
        double y = 0;
        for (const BandShot& b : Pages[static_cast<size_t>(Cur)].Bands) {
            // Footers and overlays stand outside the flow of bands down the page, so they must not
            // move the last position.
            if (b.Class == "TdudPageFooter" || b.Class == "TdudOverlay") continue;
            // Column 0 counts bands of any column; another value takes those whose Left is within
            // 0.001 of it. Bands at 0 and 20 with heights 20 and 18 give 38.
            if (Column == 0 || std::abs(b.Left - Column) < 0.001) y = std::max(y, b.Top + b.Height);
        }
        return y;
    }
    void UpdatePageDimensions(TdudReportPage*, double W, double H) override {
        if (Cur < 0) return;
        Pages[static_cast<size_t>(Cur)].Width = W;
        Pages[static_cast<size_t>(Cur)].Height = H;
    }

    PageShot& Page(int I) { return Pages.at(static_cast<size_t>(I)); }
};

} // namespace enginetest
