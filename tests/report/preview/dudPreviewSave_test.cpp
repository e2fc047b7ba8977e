// Saving a prepared report from the preview window: through the file
// dialog's transport, and through each transport registered for the
// preview when there is more than one.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>

#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/dudIOTransports.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"
#include "support/TestSupport.h"

namespace {

using reporttest::ListReport;

// A second way to store a prepared report, offered in the preview: it
// writes to the file the test names, without a dialog, and keeps the
// folder it used as a setting its copies share.
class PackedTransport : public TdudIOTransportFile {
public:
    using TdudIOTransportFile::TdudIOTransportFile;
    const char* ClassName() const noexcept override { return "PackedTransport"; }
    TdudFilterVisibility GetVisibility() const override {
        return dudBit(fvPreview) | dudBit(fvPreviewFileFilter);
    }
    std::string GetDescription() override { return "Packed"; }
    bool OpenFilter() override {
        SeenFilter = GetFilterString();
        SeenExt = DefaultExt;
        FileName = Target;
        LastFolder = std::filesystem::path(Target).parent_path().string();
        return true;
    }
    void AssignSharedProperties(TdudCustomIOTransport* Source) override {
        if (auto* p = dynamic_cast<PackedTransport*>(Source)) LastFolder = p->LastFolder;
    }
    std::string LastFolder;
    static inline std::string Target, SeenFilter, SeenExt;

protected:
    TdudCustomIOTransport* NewOfSameClass() override { return new PackedTransport(nullptr, false); }
};

struct PreviewSave : ::testing::Test {
    std::unique_ptr<testsupport::TempDir> Settings;
    testsupport::TempDir Dir;
    TdudFileDialogRunner OldRunner;
    std::vector<TdudFileDialogRequest> Asked;
    bool Accept = true;

    void SetUp() override {
        gui::EnsureGuiApplication();
        Settings = std::make_unique<testsupport::TempDir>();
        setenv("XDG_CONFIG_HOME", Settings->Path().c_str(), 1);
        OldRunner = dudSetFileDialogRunner([this](const TdudFileDialogRequest& R) {
            Asked.push_back(R);
            TdudFileDialogAnswer a;
            a.Accepted = Accept;
            a.FileName = Dir.File("chosen.dup3");
            return a;
        });
    }
    void TearDown() override {
        dudSetFileDialogRunner(OldRunner);
        unsetenv("XDG_CONFIG_HOME");
    }

    static std::unique_ptr<TdudPreviewForm> Open(TdudReport& R) {
        R.PreviewOptions().Maximized = false;
        auto f = std::make_unique<TdudPreviewForm>(nullptr);
        f->Init(&R);
        f->Show();
        QTest::qWait(20);
        return f;
    }

    // The pages of a prepared-report file, read back by a store of its own.
    static int PagesIn(const std::string& File) {
        ListReport other(1);
        other.Store().LoadFromFile(File, true);
        return other.Store().GetCount();
    }
};

} // namespace

TEST_F(PreviewSave, TheSaveItemAsksThroughTheFileDialogTransportAndWritesTheFile) {
    ListReport list(120);
    ASSERT_TRUE(list.Report->PrepareReport());
    auto form = Open(*list.Report);
    TMenuItem* save = form->ExportPopup->Items(0);
    ASSERT_EQ(save->Count(), 0) << "one transport: the item saves at once";

    Accept = false;
    save->Click();
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("chosen.dup3"))) << "a cancelled dialog writes nothing";

    Accept = true;
    save->Click();
    ASSERT_EQ(Asked.size(), 2u);
    const TdudFileDialogRequest& r = Asked.back();
    EXPECT_TRUE(r.Save);
    EXPECT_TRUE(r.OverwritePrompt);
    EXPECT_EQ(r.DefaultExt, ".dup3");
    EXPECT_EQ(r.Filter.rfind("Prepared Report (*.dup3)|*.dup3", 0), 0u) << r.Filter;
    ASSERT_TRUE(std::filesystem::exists(Dir.File("chosen.dup3")));
    EXPECT_EQ(PagesIn(Dir.File("chosen.dup3")), list.Store().GetCount());
    EXPECT_FALSE(form->Preview->Locked());
}

TEST_F(PreviewSave, WithASecondTransportTheSaveItemOffersEachAndSavesThroughACopyOfIt) {
    PackedTransport packed(nullptr); // registered while it lives
    PackedTransport::Target = Dir.File("packed.dup3");
    ListReport list(120);
    ASSERT_TRUE(list.Report->PrepareReport());
    auto form = Open(*list.Report);
    TMenuItem* save = form->ExportPopup->Items(0);
    EXPECT_EQ(save->Caption(), "Prepared Report...");
    EXPECT_FALSE(save->OnClick) << "the item itself does nothing, its sub-items save";
    ASSERT_EQ(save->Count(), 2);
    TMenuItem* packedItem = nullptr;
    for (int i = 0; i < save->Count(); ++i)
        if (save->Items(i)->Caption() == "Packed") packedItem = save->Items(i);
    ASSERT_NE(packedItem, nullptr);

    packedItem->Click();
    EXPECT_TRUE(Asked.empty()) << "the packed transport asks nothing";
    EXPECT_EQ(PackedTransport::SeenFilter, "Prepared Report (*.dup3)|*.dup3");
    EXPECT_EQ(PackedTransport::SeenExt, ".dup3");
    ASSERT_TRUE(std::filesystem::exists(Dir.File("packed.dup3")));
    EXPECT_EQ(PagesIn(Dir.File("packed.dup3")), list.Store().GetCount());
    // The registered transport kept what its copy shares, not the copy's file.
    EXPECT_EQ(packed.LastFolder, Dir.Path());
    EXPECT_TRUE(packed.FileName.empty());

    // The right-click menu offers the same choice under its Save item.
    bool offered = false;
    for (int i = 0; i < form->RightMenu->Count(); ++i) {
        TMenuItem* item = form->RightMenu->Items(i);
        if (item->Count() > 0 && item->Items(0)->Caption() == "Prepared Report...")
            offered = item->Items(0)->Count() == 2;
    }
    EXPECT_TRUE(offered);
}
