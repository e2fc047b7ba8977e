// In-place editors: the registry and a host's editors list, the walk of a
// manager over its editors (events, copy and paste, hit tests), and the
// objects that offer their events to their editors first.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "framework/IniFiles.h"
#include "report/dudClass.h"
#include "report/dudInPlaceEditors.h"

namespace {

using Log = std::vector<std::string>;

// An editor that writes what it is asked into a log shared by the test.
// Name says which editor wrote; Handles makes it take mouse events.
class RecordingEditor : public TdudInPlaceEditor {
public:
    // In L(L) the outer name is the member and the inner one the parameter. The log is not owned
    // and must outlive the editor.
    RecordingEditor(const TdudClassInfo* Cls, TWinControl* Owner, std::string Name, Log* L)
        : TdudInPlaceEditor(Cls, Owner), N(std::move(Name)), L(L) {}
    std::string N;
    Log* L;
    bool Handles = false;
    // The answer of DefaultContentType, which the manager asks for when a copy is requested as
    // cptDefault.
    TdudCopyPasteType Default = cptDefault;
    // Measured from the top left corner of the object, not of the page. Empty unless a test sets
    // it, and an empty rectangle is never hit.
    TdudRect Active{0, 0, 0, 0};

    TdudRect GetActiveRect() override { return Active; }
    bool EditInPlaceDone() override {
        L->push_back(N + " done");
        return true;
    }
    // Logs the whole-number position the editor receives and its scale in percent, 1.5 as 150%.
    // The result decides whether the walk over the editors goes on.
    bool DoMouseDown(int X, int Y, TMouseButton, TShiftState, TdudInteractiveEventsParams&) override {
        L->push_back(N + " down " + std::to_string(X) + "," + std::to_string(Y) + " at " +
                     std::to_string(static_cast<int>(Scale() * 100)) + "%");
        return Handles;
    }
    // The base call comes first, because the log line is to show the resolution that came in with
    // P.
    void InitializeUI(TdudInteractiveEventsParams& P) override {
        TdudInPlaceEditor::InitializeUI(P);
        L->push_back(N + " ui " + std::to_string(DevicePPI()));
    }
    void FinalizeUI(TdudInteractiveEventsParams&) override { L->push_back(N + " ui off"); }
    void CopyGoupContent(TObject*, TdudInteractiveEventsParams&, TStream*, TdudCopyPasteType) override {
        L->push_back(N + " group copy");
    }
    void CopyContent(TObject*, TdudInteractiveEventsParams&, TStream*, TdudCopyPasteType As) override {
        L->push_back(N + " copy as " + std::to_string(As));
    }
    // Agrees to everything, so a refusal seen by a test comes from the manager and not from the
    // editor.
    bool IsPasteAvailable(TObject*, TdudInteractiveEventsParams&, TdudCopyPasteType) override { return true; }
    TdudCopyPasteType DefaultContentType() override { return Default; }
};

// Shared by all tests of the process. The fixture clears it before each of its tests.
Log TheLog;

// Editor classes A, B and C, each making a RecordingEditor of that name.
const TdudInPlaceEditorClass* EditorClass(const std::string& Name) {
    // Kept for the whole run so that a name gives the same pointer each time. Sharing one A
    // between memos and pictures, and removing A by its class, both depend on that.
    static std::map<std::string, std::unique_ptr<TdudInPlaceEditorClass>> classes;
    auto& c = classes[Name];
    if (!c) {
        c = std::make_unique<TdudInPlaceEditorClass>();
        c->Name = "Tdud" + Name + "Editor";
        // Name is captured by value, since the function is called long after EditorClass has
        // returned.
        c->Create = [Name](const TdudClassInfo* Cls, TWinControl* Owner) {
            return std::make_unique<RecordingEditor>(Cls, Owner, Name, &TheLog);
        };
    }
    return c.get();
}

// A memo of a class of its own: editors of TdudMemoView do not serve it.
class TdudTestMemoView : public TdudMemoView {
public:
    using TdudMemoView::TdudMemoView;
    const char* ClassName() const noexcept override { return "TdudTestMemoView"; }
};

// The cast is not checked: it holds because the fixture registers nothing but RecordingEditor
// classes. An index past the end throws.
RecordingEditor* Editor(TdudComponentEditorsManager* M, int Index) {
    return static_cast<RecordingEditor*>(M->EditorsGlasses().at(static_cast<size_t>(Index)));
}

// A registry of its own (not the process-wide one): memos get A (preview
// only) and B (both, by default), pictures A, master data bands C
// (designer only).
struct Editors : ::testing::Test {
    TdudComponentEditorsClasses Registry;
    std::unique_ptr<TdudReportPage> Page = std::make_unique<TdudReportPage>(nullptr);
    TdudMemoView* Memo = nullptr;
    void SetUp() override {
        dudInitializeReportEngine();
        TheLog.clear();
        // The visibilities go with the editors by position. The list has one entry for two
        // editors, so A is limited to the preview and B, left without one, is shown everywhere.
        Registry.Register(TdudMemoView::StaticClassInfo(), {EditorClass("A"), EditorClass("B")},
                          {dudEditorInPreview});
        Registry.Register(TdudPictureView::StaticClassInfo(), {EditorClass("A")}, {});
        Registry.Register(TdudMasterData::StaticClassInfo(), {EditorClass("C")}, {dudEditorInDesigner});
        auto* band = new TdudMasterData(Page.get());
        // The memo's bounds count from its band, so on the page it covers 10 to 110 across and 105
        // to 125 down. The mouse and hit tests below use these page positions.
        band->SetBounds(0, 100, 300, 50);
        Memo = new TdudMemoView(band);
        Memo->SetBounds(10, 5, 100, 20);
    }
};

} // namespace

// Follows the registry from registration to the editors a host gets, then takes an editor class
// and an object class out again.
TEST_F(Editors, EachHostGetsTheEditorsOfItsPlaceSharedBetweenClasses) {
    EXPECT_EQ(Registry.Editors(0)->EditorVisibility(1), dudEditorEverywhere);
    auto preview = Registry.CreateEditorsInstances(evPreview, nullptr);
    ASSERT_EQ(preview->Count(), 3);
    TdudComponentEditorsManager* memo = dudGetInPlaceEditor(preview.get(), Memo);
    ASSERT_NE(memo, nullptr);
    ASSERT_EQ(memo->EditorsGlasses().size(), 2u);
    EXPECT_EQ(Editor(memo, 0)->N, "A");
    // One instance of A serves memos and pictures.
    EXPECT_EQ(preview->Editors(1)->EditorsGlasses().at(0), memo->EditorsGlasses().at(0));
    // Three entries but two instances: A, shared, and B. C is for the designer only and is not
    // made.
    EXPECT_EQ(preview->EditorsInstances().size(), 2u);
    // Master data bands have an entry but no editor in a preview.
    EXPECT_EQ(preview->Editors(2)->EditorsGlasses().size(), 0u);
    EXPECT_EQ(dudGetInPlaceEditor(preview.get(), Memo->Parent()), nullptr);
    TdudTestMemoView subclass(nullptr);
    // The lookup goes by the exact class. A class derived from TdudMemoView gets no editors from
    // its base.
    EXPECT_EQ(dudGetInPlaceEditor(preview.get(), &subclass), nullptr);

    auto designer = Registry.CreateEditorsInstances(evDesigner, nullptr);
    ASSERT_NE(dudGetInPlaceEditor(designer.get(), Memo->Parent()), nullptr);
    // A is for the preview only, which leaves B.
    EXPECT_EQ(dudGetInPlaceEditor(designer.get(), Memo)->EditorsGlasses().size(), 1u);

    Registry.UnRegisterEditor(EditorClass("A"));
    EXPECT_EQ(Registry.Editors(0)->Count(), 1);
    // B has moved from index 1 to 0 and its visibility has moved with it. Had only the editor been
    // removed, B would now show A's preview setting.
    EXPECT_EQ(Registry.Editors(0)->EditorVisibility(0), dudEditorEverywhere);
    EXPECT_EQ(Registry.Editors(1)->Count(), 0);
    Registry.UnRegister(TdudPictureView::StaticClassInfo());
    EXPECT_EQ(Registry.IndexOf("tdudpictureview"), -1);
}

TEST_F(Editors, VisibilitiesSurviveASettingsFile) {
    const std::string path = "/tmp/editors-" + std::to_string(getpid()) + ".ini";
    {
        TMemIniFile ini(path);
        Registry.Editors(0)->SetEditorVisibility(1, dudEditorInDesigner);
        Registry.SaveToIni(ini);
        // TMemIniFile keeps changes in memory, and only this call writes the file that the second
        // object reads.
        ini.UpdateFile();
    }
    TdudComponentEditorsClasses fresh;
    // Registered without visibilities, so what differs from "everywhere" after loading can only
    // come from the file.
    fresh.Register(TdudMemoView::StaticClassInfo(), {EditorClass("A"), EditorClass("B")}, {});
    fresh.Register(TdudMasterData::StaticClassInfo(), {EditorClass("C")}, {});
    TMemIniFile ini(path);
    // The section is the object's class, the key the editor's class, and the value the visibility
    // as a number.
    EXPECT_EQ(ini.ReadInteger("TdudMemoView", "TdudBEditor", 0), 2);
    fresh.LoadFromIni(ini);
    EXPECT_EQ(fresh.Editors(0)->EditorVisibility(0), dudEditorInPreview);
    EXPECT_EQ(fresh.Editors(0)->EditorVisibility(1), dudEditorInDesigner);
    EXPECT_EQ(fresh.Editors(1)->EditorVisibility(0), dudEditorInDesigner);
    std::filesystem::remove(path);
}

TEST_F(Editors, ObjectsOfferTheirEventsToTheirEditorsFirst) {
    auto list = Registry.CreateEditorsInstances(evPreview, nullptr);
    TdudInteractiveEventsParams p;
    p.EventSender = esPreview;
    p.EditorsList = list.get();
    p.Scale = 1.5;
    p.DevicePPI = 144;
    // Entering finds the manager in p.EditorsList, attaches it to the memo and sets up the UI of
    // each of its editors.
    Memo->MouseEnter(nullptr, p);
    TdudComponentEditorsManager* m = Memo->ComponentEditors();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Component(), Memo);
    // The first editor that handles the event ends the walk.
    Editor(m, 0)->Handles = true;
    // The position is rounded, not cut: 20.4 becomes 20 and 110.6 becomes 111. A handles the
    // event, so B has no "down" in the log.
    EXPECT_TRUE(Memo->MouseDown(20.4, 110.6, 0, 0, p));
    Memo->MouseLeave(500, 500, nullptr, p);
    EXPECT_EQ(TheLog, (Log{"A ui 144", "B ui 144", "A down 20,111 at 150%", "A ui off", "B ui off"}));

    // Objects that must not be edited in a preview keep their editors out.
    TheLog.clear();
    auto* locked = new TdudMemoView(Memo->Parent());
    locked->SetRestrictions(dudBit(rfDontEditInPreview));
    // The restriction is checked before anything is attached, so the object has no manager
    // afterwards either.
    EXPECT_FALSE(locked->MouseDown(20, 110, 0, 0, p));
    EXPECT_EQ(locked->ComponentEditors(), nullptr);

    // A freed object is let go by its editors.
    delete Memo;
    // The editors belong to the list and outlive the memo. They are told to finish, which gives
    // the two "done" lines, and then drop their pointer to it.
    EXPECT_EQ(Editor(m, 0)->Component(), nullptr);
    EXPECT_EQ(TheLog, (Log{"A done", "B done"}));
}

TEST_F(Editors, ALockedEditorStaysOnItsObject) {
    auto list = Registry.CreateEditorsInstances(evPreview, nullptr);
    TdudComponentEditorsManager* m = dudGetInPlaceEditor(list.get(), Memo);
    m->SetComponent(Memo);
    TdudMemoView other(nullptr);
    other.SetComponentEditors(m);
    Editor(m, 0)->Locked = true;
    // The locked editor refuses the new object and keeps the memo. The refused object also loses
    // the link to the manager set above, while the memo keeps its own.
    Editor(m, 0)->SetComponent(&other);
    EXPECT_EQ(Editor(m, 0)->Component(), Memo);
    EXPECT_EQ(other.ComponentEditors(), nullptr);
    EXPECT_EQ(Memo->ComponentEditors(), m);
}

TEST_F(Editors, CopyAndPasteFollowTheSelectionAndTheRestrictions) {
    auto list = Registry.CreateEditorsInstances(evPreview, nullptr);
    TdudComponentEditorsManager* m = dudGetInPlaceEditor(list.get(), Memo);
    // The two defaults differ so that the log shows whose was used: both editors are expected to
    // copy in A's form, since A comes first.
    Editor(m, 0)->Default = cptText;
    Editor(m, 1)->Default = cptImage;
    TdudSelectedObjectsList selection;
    TdudMemoView second(nullptr);
    struct Case {
        const char* What;
        bool Restricted;
        bool Several;
        Log Expected;
    };
    const Case cases[] = {
        {"the first editor's form for all", false, false, {"A copy as 1", "B copy as 1"}},
        {"a restricted object copies nothing", true, false, {}},
        {"a group copy skips the restriction", true, true, {"A group copy", "B group copy"}},
    };
    for (const Case& c : cases) {
        TheLog.clear();
        selection.Clear();
        selection.Add(Memo);
        if (c.Several) selection.Add(&second);
        // Set in every case, also back to 0, because all cases use the same memo.
        Memo->SetRestrictions(c.Restricted ? dudBit(rfDontEditInPreview) : 0);
        TdudInteractiveEventsParams p;
        p.SelectionList = &selection;
        m->CopyContent(Memo, p, nullptr, cptDefault);
        EXPECT_EQ(TheLog, c.Expected) << c.What;
        // Pasting depends on the memo's restriction alone: in the third case the group is copied,
        // yet pasting is still refused.
        EXPECT_EQ(m->IsPasteAvailable(Memo, p, cptDefault), !c.Restricted) << c.What;
    }
    // The second memo is destroyed before the list, so the list is emptied while both objects
    // still exist.
    selection.Clear();
}

TEST_F(Editors, AnEditorsHandleCountsAsPartOfItsObject) {
    auto list = Registry.CreateEditorsInstances(evPreview, nullptr);
    TdudComponentEditorsManager* m = dudGetInPlaceEditor(list.get(), Memo);
    m->SetComponent(Memo);
    // A: a handle right of the memo, 10 x 10 from (100, 0) of the object.
    Editor(m, 0)->Active = TdudRect{100, 0, 110, 10};
    // B: no height, never hit.
    Editor(m, 1)->Active = TdudRect{0, 0, 500, 0};
    // The memo on the page: left 10, top 100 + 5, then 100 wide and 20 high.
    const TdudRect object{10, 105, 110, 125};
    struct Case {
        double X, Y;
        bool Inside;
    };
    // On the page A's handle covers (110, 105) to (120, 115). Its far corner still counts, half a
    // unit beyond it does not. The last point lies on B's rectangle, which has no height.
    for (const Case& c : {Case{115, 110, true}, Case{120, 115, true}, Case{120.5, 110, false},
                          Case{115, 116, false}, Case{300, 105, false}}) {
        EXPECT_EQ(m->IsContain(object, c.X, c.Y), c.Inside) << c.X << "," << c.Y;
        // The memo asks its manager itself, which works because SetComponent attached it above.
        EXPECT_EQ(Memo->IsContain(c.X, c.Y), c.Inside) << c.X << "," << c.Y;
    }
    const std::vector<TRect> rects = m->EditorsActiveRects(Memo);
    EXPECT_EQ(rects.at(0), Rect(110, 105, 120, 115));
}

TEST(EditorFinish, TheHostIsToldOncePerEdit) {
    dudInitializeReportEngine();
    TdudMemoView memo(nullptr);
    RecordingEditor e(TdudMemoView::StaticClassInfo(), nullptr, "A", &TheLog);
    e.SetComponent(&memo);
    int calls = 0;
    // The sender is the edited object, although the editor passed itself to DoFinishInPlace.
    e.OnFinishInPlace = [&](TObject* Sender, bool Refresh, bool Modified) {
        ++calls;
        EXPECT_EQ(Sender, &memo);
        EXPECT_TRUE(Refresh);
        EXPECT_FALSE(Modified);
    };
    e.DoFinishInPlace(&e, true, false);
    // The edit has already been finished, so the second call must not reach the host.
    e.DoFinishInPlace(&e, true, false);
    EXPECT_EQ(calls, 1);
    e.SetComponent(nullptr);
}
