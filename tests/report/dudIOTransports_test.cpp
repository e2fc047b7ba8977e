// I/O transports: streams by name in a tree of folders, the file system
// behind the file transport, the dialog transport handing work to the file
// type the user chose, templates loaded and saved through transports, and
// the compressor's registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "framework/Streams.h"
#include "report/dudClass.h"
#include "report/dudIOTransports.h"
#include "report/dudPlugins.h"
#include "support/TestSupport.h"

namespace {

// The stream closes when the function returns, so a test may reopen or remove the file straight
// after.
std::string ReadFile(const std::string& Name) {
    TFileStream f(Name, fmOpenRead);
    return f.ReadRemaining();
}

// Writes the bytes alone, with no length in front and no terminator, so the file's content can be
// compared with the text as it is.
void Write(TStream* S, const std::string& Text) {
    S->Write(Text.data(), static_cast<long long>(Text.size()));
}

// A registered transport of its own kind, offered in the designer's file
// dialogs, that writes through the file system.
class ZipLikeTransport : public TdudIOTransportFile {
public:
    using TdudIOTransportFile::TdudIOTransportFile;
    const char* ClassName() const noexcept override { return "ZipLikeTransport"; }
    // Only the bit for the designer's file dialogs is set. The dialog test therefore has to say it
    // was created from the designer before this transport joins its filter.
    TdudFilterVisibility GetVisibility() const override { return dudBit(fvDesignerFileFilter); }
    std::string GetDescription() override { return "Packed"; }
    std::string GetFilterString() override { return "Packed (*.pk)|*.pk"; }
    // Counts the call and answers true without calling the base, so a test can see that the dialog
    // opened the file type the user chose.
    bool OpenFilter() override {
        ++Opened;
        return true;
    }
    // Shared by the whole class, because NewOfSameClass makes further instances and a count kept
    // in one object would miss calls on the others. Nothing here resets it, so a test sets it to 0
    // before counting.
    static inline int Opened = 0;

protected:
    TdudCustomIOTransport* NewOfSameClass() override { return new ZipLikeTransport(nullptr, false); }
};

} // namespace

// One transport goes through both halves: written and closed, then used again for reading.
// CloseFilter empties the tree in between, so what the second half reads comes from the files and
// not from streams left open.
TEST(IOTransports, StreamsByNameInFoldersOnTheFileSystem) {
    testsupport::TempDir dir;
    TdudIOTransportFile t(nullptr, false);
    // Relative names are resolved against this folder: "b.txt" below ends up in the temporary
    // folder, next to the file given by its full name.
    t.BasePath = dir.Path();
    t.FilterAccess = faWrite;
    ASSERT_TRUE(t.OpenFilter());
    // A missing folder is made for writing.
    TStream* a = t.GetStream(dir.File("sub/deeper/a.txt"));
    ASSERT_NE(a, nullptr);
    // The node in the tree keeps its open stream, so asking for the name again gives the same
    // pointer, not a second stream on the same file.
    EXPECT_EQ(t.GetStream(dir.File("sub/deeper/a.txt")), a);
    Write(a, "first");
    TStream* b = t.GetStream("b.txt");
    Write(b, "second");
    // With false only the direct children of the root are searched, where "sub" and "b.txt" are.
    // The file a.txt hangs two folders lower, under sub/deeper, and needs the deep search asked
    // for with true.
    EXPECT_NE(t.Root()->Find("sub", false), nullptr);
    EXPECT_NE(t.Root()->Find("b.txt", false), nullptr);
    EXPECT_EQ(t.Root()->Find("a.txt", true)->OriginalName(), dir.File("sub/deeper/a.txt"));
    TStringList names;
    t.CopyStreamsNames(names);
    // Two names for four nodes: a.txt and b.txt are listed, the folders sub and deeper are not.
    EXPECT_EQ(names.Count(), 2);
    // Frees the stream but leaves the node, which is still found afterwards with no data. The
    // pointer must not be used from here on.
    t.FreeStream(a);
    EXPECT_EQ(t.Root()->Find("a.txt", true)->ObjectData(), nullptr);
    t.CloseFilter();
    // Closing drops the whole tree. The stream of b.txt was never freed by hand, yet its text is
    // in the file afterwards.
    EXPECT_EQ(t.Root()->Count(), 0);
    EXPECT_EQ(ReadFile(dir.File("sub/deeper/a.txt")), "first");
    EXPECT_EQ(ReadFile(dir.File("b.txt")), "second");

    // Reading: the same name gives the same stream; the other access a new
    // one; a missing folder is not made and the open fails.
    t.FilterAccess = faRead;
    TStream* r = t.GetStream(dir.File("b.txt"));
    EXPECT_EQ(r->ReadRemaining(), "second");
    EXPECT_EQ(t.GetStream(dir.File("b.txt")), r);
    t.FilterAccess = faWrite;
    EXPECT_NE(t.GetStream(dir.File("b.txt")), nullptr);
    t.CloseFilter();
    t.FilterAccess = faRead;
    EXPECT_ANY_THROW(t.GetStream(dir.File("none/c.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("none")));
    t.CloseFilter();
}

TEST(IOTransports, FoldersAndTheCurrentFolder) {
    TdudIOTransportFile t(nullptr, false);
    t.FilterAccess = faRead;
    t.CreateContainer("pages");
    t.CreateContainer("pages/first");
    // A folder under a missing one is not made.
    t.CreateContainer("missing/second");
    // Just "pages" is a direct child: "first" lies inside it, and "missing/second" was dropped
    // whole, without "missing" being added on the way.
    EXPECT_EQ(t.Root()->Count(), 1);
    t.SetCurrentContainer("pages");
    EXPECT_EQ(t.GetCurrentContainer(), "pages");
    // The name is taken from the current folder, so "first" here means pages/first.
    t.DeleteContainer("first");
    EXPECT_EQ(t.Root()->Find("pages", false)->Count(), 0);
    // An empty name leads back to the root.
    t.SetCurrentContainer("");
    EXPECT_EQ(t.GetCurrentContainer(), "");
    EXPECT_EQ(t.GetFileNode(), nullptr);
}

TEST(IOTransports, TheRegistryOffersTransportsByContext) {
    TStringList list;
    // The registry is shared by the process and may hold other transports, so the test compares
    // with this count instead of expecting a fixed number.
    dudIOTransports().FillItemsList(list, fvOther);
    const int before = list.Count();
    {
        ZipLikeTransport packed(nullptr);
        dudIOTransports().FillItemsList(list, fvDesignerFileFilter);
        ASSERT_GE(list.Count(), 1);
        // A newly registered transport goes to the end of the list.
        EXPECT_EQ(list[list.Count() - 1], "Packed");
        // The plain file transport is never offered.
        TdudIOTransportFile plain(nullptr);
        dudIOTransports().FillItemsList(list, fvDesignerFileFilter);
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_NE(list.Objects(i), &plain);
    }
    // Both transports are destroyed by now. The list is filled anew on each call: were entries
    // added to the old ones, the designer's would still be counted here.
    dudIOTransports().FillItemsList(list, fvOther);
    EXPECT_EQ(list.Count(), before);
    EXPECT_EQ(GetFilterDialogVisibility(fvPreview), fvPreviewFileFilter);
    EXPECT_EQ(GetFilterDialogVisibility(fvOther), fvOther);
}

// Runs the same save twice, with a replaced dialog runner in the user's place. The first answer
// picks the dialog's own file type, the second the registered one, and both must leave the file on
// disk.
TEST(IOTransports, TheDialogHandsTheWorkToTheChosenFileType) {
    testsupport::TempDir dir;
    ZipLikeTransport packed(nullptr);
    TdudReport report(nullptr);
    // The name suggested to the user comes from here without folder and extension: "ticket".
    report.FileName = "/somewhere/ticket.dud3";
    struct Case {
        int FilterIndex;
        bool Chosen;
    } cases[] = {{1, false}, {2, true}};
    // FilterIndex counts from 1 over the joined filter: 1 is the dialog's own "Report" entry, 2 is
    // "Packed", the one that belongs to another transport.
    for (const Case& c : cases) {
        TdudFileDialogRequest asked;
        // The runner is one setting for all dialogs, and this one refers to local variables of the
        // loop. The old one has to be put back before they go out of scope.
        auto old = dudSetFileDialogRunner([&](const TdudFileDialogRequest& R) {
            asked = R;
            TdudFileDialogAnswer a;
            a.Accepted = true;
            a.FileName = dir.File("saved");
            a.FilterIndex = c.FilterIndex;
            return a;
        });
        TdudIOTransportFileDialog dialog(nullptr, false);
        dialog.CreatedFrom = fvDesigner;
        dialog.DefaultExt = ".dud3";
        dialog.SetFilterString("Report (*.dud3)|*.dud3");
        dialog.Report = &report;
        dialog.FilterAccess = faWrite;
        ZipLikeTransport::Opened = 0;
        ASSERT_TRUE(dialog.OpenFilter());
        EXPECT_TRUE(asked.Save);
        EXPECT_EQ(asked.FileName, "ticket");
        // The dialog's own filter comes first and those of the registered transports follow,
        // joined by "|". The indexes in the cases rest on this order.
        EXPECT_EQ(asked.Filter, "Report (*.dud3)|*.dud3|Packed (*.pk)|*.pk");
        EXPECT_EQ(dialog.ChosenFilter() != nullptr, c.Chosen);
        EXPECT_EQ(ZipLikeTransport::Opened, c.Chosen ? 1 : 0);
        // Without a name the stream is opened on the file the dialog answered. It is "saved"
        // exactly: DefaultExt is not added to it.
        TStream* s = dialog.GetStream();
        ASSERT_NE(s, nullptr);
        Write(s, "x");
        dialog.FreeStream(s);
        dialog.CloseFilter();
        EXPECT_TRUE(std::filesystem::exists(dir.File("saved")));
        // Removed so that the second case cannot pass on the file the first one left.
        std::filesystem::remove(dir.File("saved"));
        dudSetFileDialogRunner(old);
    }
    // A cancelled dialog opens nothing.
    auto old = dudSetFileDialogRunner([](const TdudFileDialogRequest&) { return TdudFileDialogAnswer{}; });
    TdudIOTransportFileDialog dialog(nullptr, false);
    EXPECT_FALSE(dialog.OpenFilter());
    dudSetFileDialogRunner(old);
}

TEST(IOTransports, TemplatesLoadAndSaveThroughATransport) {
    testsupport::TempDir dir;
    TdudReport report(nullptr);
    auto* page = new TdudReportPage(&report);
    page->SetName("Page1");
    auto* memo = new TdudMemoView(new TdudMasterData(page));
    memo->SetName("Texto");
    memo->SetText("saved through a transport");
    TdudIOTransportFile file(nullptr, false);
    file.BasePath = dir.Path();
    EXPECT_TRUE(report.SaveToFilter(&file, dir.File("t.dud3")));
    // The transport does not keep the report after the call, so either of them may be destroyed
    // first.
    EXPECT_EQ(file.Report, nullptr);

    TdudReport loaded(nullptr);
    TdudIOTransportFile reader(nullptr, false);
    EXPECT_TRUE(loaded.LoadFromFilter(&reader, dir.File("t.dud3")));
    auto* m = dynamic_cast<TdudMemoView*>(loaded.FindObject("Texto"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Text(), "saved through a transport");
    // No transport at all is answered with false, unlike a missing file, which throws.
    EXPECT_FALSE(loaded.LoadFromFilter(nullptr, dir.File("t.dud3")));
    // A missing file reaches the caller; the transport is closed anyway.
    EXPECT_ANY_THROW(loaded.LoadFromFilter(&reader, dir.File("none.dud3")));
    EXPECT_EQ(reader.Root()->Count(), 0);
    EXPECT_EQ(reader.Report, nullptr);
}

namespace {

class NullCompressor : public TdudCustomCompressor {
public:
    // The base gets a function that makes another object of this class. That is what the
    // registered class can be asked for later, when this object is not at hand.
    explicit NullCompressor(TComponent* Owner)
        : TdudCustomCompressor(Owner, [](TComponent* O) { return new NullCompressor(O); }) {}
    bool Decompress(TStream*) override { return false; }
    void Compress(TStream*) override {}
};

} // namespace

// Constructing a compressor fills the process-wide slot and destroying it empties the slot, so the
// inner block marks how long the class is registered.
TEST(IOTransports, ACompressorIsTheRegisteredClassWhileItLives) {
    EXPECT_FALSE(dudCompressorClass());
    {
        NullCompressor c(nullptr);
        EXPECT_TRUE(dudCompressorClass());
        c.SetIsDUD3File(false);
        EXPECT_EQ(c.FilterTransport()->GetFilterString(), "Compressed prepared report (*.dup3)|*.dup3");
        EXPECT_EQ(c.FilterTransport()->DefaultExt, ".dup3");
        // Stream() has nothing to give until CreateStream has made the buffer.
        c.CreateStream();
        EXPECT_NE(c.Stream(), nullptr);
        TdudReport report(nullptr);
        c.FilterTransport()->Report = &report;
        // Opening this transport switches compression on in the report's options.
        EXPECT_TRUE(c.FilterTransport()->OpenFilter());
        EXPECT_TRUE(report.ReportOptions().Compressed);
    }
    EXPECT_FALSE(dudCompressorClass());
}

namespace {

// A "compressor" that marks its output with "PK" and reverses the bytes,
// and a crypter that XORs with the key's first byte after a "CR" mark:
// enough to tell that each saw the data, in which order, and that a load
// undoes them.
class MarkingCompressor : public TdudCustomCompressor {
public:
    explicit MarkingCompressor(TComponent* Owner)
        : TdudCustomCompressor(Owner, [](TComponent* O) { return new MarkingCompressor(O); }) {}
    // Takes the mark off, turns the rest round and leaves the result in Stream(): "PKcba" becomes
    // "cba", then "abc". The mark has to go first, or it would end up reversed at the end of the
    // data.
    bool Decompress(TStream* Source) override {
        std::string s = Source->ReadRemaining();
        if (s.rfind("PK", 0) != 0) {
            // The test for the mark has read the source to its end. It is put back to the start so
            // that whoever gets the stream next sees all of it.
            Source->SetPosition(0);
            return false;
        }
        if (s == "PKbroken") throw Exception("broken");
        s.erase(0, 2);
        std::reverse(s.begin(), s.end());
        Stream()->Write(s.data(), static_cast<long long>(s.size()));
        return true;
    }
    void Compress(TStream* Dest) override {
        // The data to pack waits in Stream(), whose position is after the last write. Without
        // going back to 0 nothing would be read.
        Stream()->SetPosition(0);
        std::string s = Stream()->ReadRemaining();
        std::reverse(s.begin(), s.end());
        s = "PK" + s;
        Dest->Write(s.data(), static_cast<long long>(s.size()));
    }
};

class XorCrypter : public TdudCustomCrypter {
public:
    explicit XorCrypter(TComponent* Owner)
        : TdudCustomCrypter(Owner, [](TComponent* O) { return new XorCrypter(O); }) {}
    bool Decrypt(TStream* Source, const std::string& Key) override {
        std::string s = Source->ReadRemaining();
        if (s.rfind("CR", 0) != 0) {
            Source->SetPosition(0);
            return false;
        }
        s.erase(0, 2);
        // XOR with the same byte undoes itself: with key "k" (0x6B), "a" (0x61) becomes 0x0A, and
        // 0x0A becomes 0x61 again. An empty key leaves the bytes as they are.
        for (char& c : s)
            c = static_cast<char>(c ^ (Key.empty() ? 0 : Key[0]));
        Stream()->Write(s.data(), static_cast<long long>(s.size()));
        return true;
    }
    void Crypt(TStream* Dest, const std::string& Key) override {
        Stream()->SetPosition(0);
        std::string s = Stream()->ReadRemaining();
        for (char& c : s)
            c = static_cast<char>(c ^ Key[0]);
        // The mark is added after the XOR, so Decrypt can recognise it without knowing the key.
        s = "CR" + s;
        Dest->Write(s.data(), static_cast<long long>(s.size()));
    }
};

std::string Saved(TdudReport& Report) {
    TMemoryStream s;
    Report.SaveToStream(s);
    s.SetPosition(0);
    return s.ReadRemaining();
}

} // namespace

TEST(IOTransports, TemplatesGoThroughTheRegisteredCompressorAndCrypter) {
    TdudReport report(nullptr);
    report.EngineOptions().NewSilentMode = simSilent;
    auto* page = new TdudReportPage(&report);
    page->SetName("Page1");
    report.ReportOptions().Compressed = true;
    report.ReportOptions().Password = "k";
    // Nothing registered: plain XML whatever the options say.
    EXPECT_NE(Saved(report).find("<TdudReport"), std::string::npos);

    // A crypter stays registered after it goes: the test takes it out.
    struct Unregister {
        // Declared before the compressor and the crypter, so it runs after both are destroyed, and
        // also when an ASSERT leaves the test early.
        ~Unregister() { dudCrypterClass() = nullptr; }
    } unregister;
    MarkingCompressor compressor(nullptr);
    XorCrypter crypter(nullptr);
    const std::string packed = Saved(report);
    // Enciphered first, then packed around it.
    ASSERT_EQ(packed.rfind("PK", 0), 0u);
    // Undoes MarkingCompressor by hand to look at what it was given: the inner text must already
    // carry the crypter's mark.
    std::string inner = packed.substr(2);
    std::reverse(inner.begin(), inner.end());
    EXPECT_EQ(inner.rfind("CR", 0), 0u);
    EXPECT_EQ(inner.find("<TdudReport"), std::string::npos);

    TdudReport loaded(nullptr);
    loaded.EngineOptions().NewSilentMode = simSilent;
    // The saved Password lies inside the enciphered text and cannot be read before deciphering, so
    // the key has to be given to the loading report beforehand.
    loaded.ReportOptions().HiddenPassword = "k";
    TMemoryStream in;
    in.Write(packed.data(), static_cast<long long>(packed.size()));
    in.SetPosition(0);
    loaded.LoadFromStream(in);
    EXPECT_NE(loaded.FindObject("Page1"), nullptr) << loaded.Errors().Text();

    // A stream the compressor cannot unpack loads nothing and says so.
    TdudReport broken(nullptr);
    broken.EngineOptions().NewSilentMode = simSilent;
    TMemoryStream bad;
    // 8 is the length without the closing zero. MarkingCompressor throws only when the whole
    // content equals this text, so one byte more would miss the case.
    bad.Write("PKbroken", 8);
    bad.SetPosition(0);
    broken.LoadFromStream(bad);
    EXPECT_NE(broken.Errors().Text().find("Stream decompress error"), std::string::npos);
}
