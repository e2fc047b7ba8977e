// The window components of the point-of-sale screens off screen: the icon
// list and its stored form, the tray icon's rules, the application-event
// chain, the PNG helpers, the lookup box's caption label and the grid's
// check columns.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QStyle>
#include <QStyleHints>
#include <QTest>

#include "app/AppEvents.h"
#include "app/DBGridC.h"
#include "app/DBLookupComboBoxC.h"
#include "app/IconList.h"
#include "app/PngFunctions.h"
#include "app/RxTrayIcon.h"
#include "data/storage/MemDSTestSupport.h"
#include "framework/DBFields.h"
#include "framework/Streams.h"
#include "gui/Application.h"
#include "gui/Controls.h"
#include "gui/Cursors.h"
#include "gui/RecordingCanvas.h"
#include "gui/TrayIcon.h"
#include "support/TestSupport.h"

namespace {

// Paints each pixel opaque in one colour, so a test can recognise an icon by sampling any pixel,
// or by its width when the sides differ. The caller owns the result. Most tests hand over the raw
// pointer of a temporary that dies at the end of the statement, which works because the list keeps
// a copy of its own.
std::unique_ptr<TIcon> Icone(TColor cor, int lado = 16) {
    auto i = std::make_unique<TIcon>();
    i->SetSize(lado, lado);
    for (int y = 0; y < lado; ++y)
        for (int x = 0; x < lado; ++x)
            i->SetPixelRGBA(x, y, cor, 255);
    return i;
}

// Rewinds before reading, so the result is the whole stream wherever its position was. A caller
// that wants to load from the same stream afterwards has to set the position back to 0 itself.
std::vector<std::uint8_t> Bytes(TMemoryStream& s) {
    s.SetPosition(0);
    std::string b = s.ReadRemaining();
    return {b.begin(), b.end()};
}

} // namespace

TEST(IconList, StoresCountLengthsAndIconsAndReadsThemBack) {
    TIconList lista;
    lista.Add(Icone(clRed).get());
    // A null icon still takes a slot: it counts towards the 3, is stored as a length of zero with
    // no data behind it, and comes back as null.
    lista.AddIcon(nullptr);
    lista.Add(Icone(clBlue, 32).get());
    TMemoryStream s;
    lista.SaveToStream(s);
    auto b = Bytes(s);
    // The checks below index up to byte 11, so a shorter result has to end the test here.
    ASSERT_GE(b.size(), 12u);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 4), (std::vector<std::uint8_t>{3, 0, 0, 0}));
    // Bytes 0 to 3 hold the count and bytes 4 to 7 the first icon's length, least significant byte
    // first; the icon's own data start at byte 8.
    const std::uint32_t primeiro = b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24);
    // An icon file starts with reserved 0 and type 1.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 8, b.begin() + 12),
              (std::vector<std::uint8_t>{0, 0, 1, 0}));
    // The second length field follows the first icon's data directly: with a first length of 100
    // it would occupy bytes 108 to 111. It must be zero for the null icon.
    const size_t segundo = 8 + primeiro;
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + segundo, b.begin() + segundo + 4),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));

    TIconList lida;
    int mudancas = 0;
    // Set before the load to show that reading three entries is reported as one change, not one
    // per icon.
    lida.OnChange = [&](TObject*) { ++mudancas; };
    s.SetPosition(0);
    lida.LoadFromStream(s);
    EXPECT_EQ(mudancas, 1);
    ASSERT_EQ(lida.Count(), 3);
    EXPECT_EQ(lida.Get(1), nullptr);
    EXPECT_EQ(lida.Get(2)->Width(), 32);
    EXPECT_EQ(ColorToRGB(lida.Get(0)->Pixel(3, 3)), clRed);

    TMemoryStream ruim;
    // Count 1, length 4 and four bytes of data agree with each other, so the read itself succeeds
    // and the failure comes from bytes that are no icon: EInvalidGraphic, not EReadError.
    const std::uint8_t lixo[] = {1, 0, 0, 0, 4, 0, 0, 0, 'x', 'y', 'z', 'w'};
    ruim.WriteBuffer(lixo, sizeof lixo);
    ruim.SetPosition(0);
    EXPECT_THROW(lida.LoadFromStream(ruim), EInvalidGraphic);
}

TEST(IconList, IconsComeFromAModulesResourcesByNameWithoutRegardToCase) {
    // A module whose resources are a folder: its icons under ICON/.
    testsupport::TempDir module;
    ASSERT_EQ(::mkdir(module.File("ICON").c_str(), 0700), 0);
    // The file stream lives only inside the lambda, so each icon file is closed before the list
    // reads it.
    const auto put = [&](const std::string& name, TColor cor, int lado) {
        TFileStream f(module.File("ICON/" + name), fmCreate);
        Icone(cor, lado)->SaveToStream(f);
    };
    put("FRAME1.ico", clRed, 16);
    put("frame2.ico", clBlue, 32);
    {
        TFileStream f(module.File("ICON/texto.ico"), fmCreate);
        // 11 is the length of the text without its terminating zero.
        f.WriteBuffer("not an icon", 11);
    }
    const gui::TResourceModule instance{module.Path()};

    TIconList lista;
    int mudancas = 0;
    lista.OnChange = [&](TObject*) { ++mudancas; };
    EXPECT_EQ(lista.AddResource(instance, "frame1.ico"), 0);
    // Inserting at 0 moves the red icon to index 1, which is why the 32-pixel one is now found at
    // 0. Both calls also ask for a spelling that differs in case from the file's name.
    lista.InsertResource(0, instance, "FRAME2.ICO");
    ASSERT_EQ(lista.Count(), 2);
    EXPECT_EQ(lista.Get(0)->Width(), 32);
    EXPECT_EQ(ColorToRGB(lista.Get(1)->Pixel(3, 3)), clRed);
    EXPECT_EQ(mudancas, 2);

    // Several names load inside one update; an icon of the list that is
    // edited still reports a change of the list.
    mudancas = 0;
    // Loading appends to the two icons already there, giving four.
    lista.LoadResource(instance, {"frame1.ico", "frame2.ico"});
    EXPECT_EQ(mudancas, 1);
    EXPECT_EQ(lista.Count(), 4);
    // Index 3 is the last icon just loaded, so this shows that icons created by LoadResource are
    // wired to the list's change event as well.
    lista.Get(3)->SetSize(8, 8);
    EXPECT_EQ(mudancas, 2);

    // A name the module does not carry, one outside its icon folder and
    // bytes that are no icon change nothing.
    const struct {
        const char* Name;
        const char* Error;
    } ruins[] = {{"frame3.ico", "EResNotFound"},
                 {"../ICON/frame1.ico", "EResNotFound"},
                 {"texto.ico", "EInvalidGraphic"}};
    // The second name, followed as a path, would lead back into the very folder that holds the
    // icon; it must be refused as a name and not resolved.
    for (const auto& r : ruins) {
        SCOPED_TRACE(r.Name);
        try {
            lista.AddResource(instance, r.Name);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.ClassName(), r.Error);
            // The wording is checked only for names that are not found, where the message has to
            // carry the name exactly as it was asked for.
            if (std::string(r.Error) == "EResNotFound") {
                EXPECT_EQ(e.Message(), std::string("Resource ") + r.Name + " not found");
            }
        }
    }
    // The list holds four icons here, so index 9 is out of range and nothing is inserted.
    EXPECT_THROW(lista.InsertResource(9, instance, "frame1.ico"), EListError);
    // Here frame1.ico is appended before the second name fails, which takes the count from 4 to 5:
    // a failed load is not rolled back.
    EXPECT_THROW(lista.LoadResource(instance, {"frame1.ico", "nenhum.ico"}), EResNotFound);
    EXPECT_EQ(lista.Count(), 5) << "the icons before the missing name stay";
    EXPECT_EQ(gui::MainInstance().Root, ":/mt/");
    EXPECT_THROW(lista.AddResource(gui::MainInstance(), "nenhum"), EResNotFound);
}

TEST(IconList, ALengthBeyondTheStreamIsAReadErrorWithoutItsAllocation) {
    // Eight bytes announcing one icon of almost two gigabytes: the stored
    // length is no reason to reserve that much before the bytes are there.
    TMemoryStream curta;
    // Count 1, then the length 0x7FFFFFF0 with its low byte first. It is still positive as a
    // signed 32-bit number, so a check for negative lengths alone would let it through.
    const std::uint8_t bytes[] = {1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F};
    curta.WriteBuffer(bytes, sizeof bytes);
    curta.SetPosition(0);
    // ru_maxrss is the peak of resident memory and never falls, so a large buffer that was filled
    // and released before the exception would still show in the difference.
    rusage antes{};
    ::getrusage(RUSAGE_SELF, &antes);
    TIconList lida;
    EXPECT_THROW(lida.LoadFromStream(curta), EReadError);
    rusage depois{};
    ::getrusage(RUSAGE_SELF, &depois);
    // Linux reports the value in kilobytes, so the bound is 64 MB.
    EXPECT_LT(depois.ru_maxrss - antes.ru_maxrss, 64 * 1024) << "kB at the peak";
    // The failed load must not leave an entry for the icon it announced.
    EXPECT_EQ(lida.Count(), 0);

    // A length one byte past the end of a real icon fails the same way.
    TIconList lista;
    lista.Add(Icone(clRed).get());
    TMemoryStream s;
    lista.SaveToStream(s);
    auto b = Bytes(s);
    // The list has a single icon, so its data are the last bytes of the stream and a length one
    // greater needs exactly one byte that is not there.
    const std::uint32_t tamanho = (b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24)) + 1;
    // Writes the length back in the same byte order: 0x0000047F, for instance, becomes 7F 04 00
    // 00.
    for (int i = 0; i < 4; ++i)
        b[4 + i] = static_cast<std::uint8_t>(tamanho >> (8 * i));
    TMemoryStream torta;
    torta.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    torta.SetPosition(0);
    EXPECT_THROW(lida.LoadFromStream(torta), EReadError);
}

TEST(IconList, UpdatesRaiseOneChangeAndPutAtTheEndAppends) {
    TIconList lista;
    int mudancas = 0;
    lista.OnChange = [&](TObject*) { ++mudancas; };
    // The five additions are held back until EndUpdate, which raises a single change for them; the
    // Clear outside the bracket then raises the second.
    lista.BeginUpdate();
    for (int i = 0; i < 5; ++i)
        lista.Add(Icone(clRed).get());
    lista.EndUpdate();
    EXPECT_EQ(mudancas, 1);
    lista.Clear();
    EXPECT_EQ(mudancas, 2);

    auto original = Icone(clGreen);
    // The list is empty, so index 0 equals the count and Put appends instead of replacing.
    lista.Put(0, original.get());
    EXPECT_EQ(lista.Count(), 1);
    // Lookup goes by object identity: the original is not in the list because Put stored a copy,
    // while the pointer that Get returns is found.
    EXPECT_EQ(lista.IndexOf(original.get()), -1);
    EXPECT_EQ(lista.IndexOf(lista.Get(0)), 0);
    // Editing an icon the list holds is a change of the list.
    mudancas = 0;
    lista.Get(0)->SetSize(8, 8);
    // How many notifications one resize causes is left open here; at least one has to arrive.
    EXPECT_GE(mudancas, 1);
    EXPECT_THROW(lista.Get(5), EListError);
    // A PNG picture is no icon list, so assigning it must be refused with a conversion error.
    TPngImage outro;
    EXPECT_THROW(lista.Assign(&outro), EConvertError);
}

TEST(TrayIcon, AnEmptyIconIsNeverAddedAndAnimationNeedsFrames) {
    TRxTrayIcon t(nullptr);
    EXPECT_FALSE(t.Added());
    // Without frames the request is ignored rather than remembered, so it has to be made again
    // once the icons are there.
    t.SetAnimated(true);
    EXPECT_FALSE(t.Animated());
    t.Icons().Add(Icone(clRed).get());
    t.Icons().Add(Icone(clBlue).get());
    t.SetAnimated(true);
    EXPECT_TRUE(t.Animated());
    EXPECT_EQ(t.IconIndex(), 0);
    // Called directly to advance one frame without waiting for real time. With two frames the
    // index goes from 0 to 1 and then wraps back to 0.
    t.Timer();
    EXPECT_EQ(t.GetActiveIcon(), t.Icons().Get(1));
    t.Timer();
    EXPECT_EQ(t.IconIndex(), 0);
    // Removing the frames also ends the animation, and the active icon falls back to the
    // component's own.
    t.Icons().Clear();
    EXPECT_FALSE(t.Animated());
    EXPECT_EQ(t.GetActiveIcon(), &t.Icon());

    // The short hint is the part before the bar, cut to 127 characters: of the 130 letters three
    // are dropped.
    t.SetHint(std::string(130, 'a') + "|longa");
    EXPECT_EQ(t.ShortHint(), std::string(127, 'a'));
    t.SetHint("curta|dica longa");
    EXPECT_EQ(t.ShortHint(), "curta");
}

TEST(TrayIcon, ClicksGoToTheMenuOrToTheEvents) {
    TRxTrayIcon t(nullptr);
    std::vector<std::string> eventos;
    t.OnClick = [&](TObject*, TMouseButton b, TShiftState, int, int) {
        eventos.push_back(b == mbRight ? "click direito" : "click");
    };
    t.OnDblClick = [&](TObject*) { eventos.push_back("duplo"); };
    t.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { eventos.push_back("up"); };
    TPopupMenu menu(nullptr);
    TMenuItem abrir(nullptr);
    abrir.SetCaption("Abrir");
    abrir.OnClick = [&](TObject*) { eventos.push_back("abrir"); };
    menu.Add(&abrir);
    t.SetPopupMenu(&menu);

    t.HandleTrayAction(gui::TrayAction::RightClick);
    // The right click really opened the menu; it is closed here so that it does not stay open
    // during the following steps.
    menu.Menu()->hide();
    // When the menu opens, OnClick is not raised, but OnMouseUp still is.
    EXPECT_EQ(eventos, (std::vector<std::string>{"up"}));
    EXPECT_EQ(menu.PopupComponent(), &t);
    // With automatic opening off, the same click raises OnClick and then OnMouseUp, so the list
    // becomes up, click direito, up.
    menu.SetAutoPopup(false);
    t.HandleTrayAction(gui::TrayAction::RightClick);
    EXPECT_EQ(eventos.back(), "up");
    EXPECT_EQ(eventos[1], "click direito");

    eventos.clear();
    t.HandleTrayAction(gui::TrayAction::LeftDoubleClick);
    EXPECT_EQ(eventos, (std::vector<std::string>{"duplo"}));
    // An enabled default item takes the double click in place of OnDblClick; once it is disabled
    // further down, the event gets the double click again.
    abrir.SetDefault(true);
    eventos.clear();
    t.HandleTrayAction(gui::TrayAction::LeftDoubleClick);
    EXPECT_EQ(eventos, (std::vector<std::string>{"abrir"}));
    abrir.SetEnabled(false);
    eventos.clear();
    t.HandleTrayAction(gui::TrayAction::LeftDoubleClick);
    EXPECT_EQ(eventos, (std::vector<std::string>{"duplo"}));
    // The menu is declared after the tray icon and is therefore destroyed first, so it is detached
    // while both still exist.
    t.SetPopupMenu(nullptr);
}

TEST(HandCursors, AreTheScreensFromTheStartAsTheWindowSystemsHandShapes) {
    struct Caso {
        int cursor;
        gui::TCursorShape forma;
        Qt::CursorShape qt;
    } casos[] = {{crHand, gui::TCursorShape::PointingHand, Qt::PointingHandCursor},
                 {crDragHand, gui::TCursorShape::ClosedHand, Qt::ClosedHandCursor}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.cursor);
        ASSERT_TRUE(gui::CursorKnown(c.cursor));
        EXPECT_EQ(gui::CursorShape(c.cursor), c.forma);
        gui::SetScreenCursor(c.cursor);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), c.qt);
    }
    // Going back to the default removes the override cursor altogether instead of setting an arrow
    // as one.
    gui::SetScreenCursor(gui::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // A number that no cursor is registered under is an error, not a silent fallback.
    EXPECT_THROW(gui::SetScreenCursor(14999), Exception);
}

TEST(AppEvents, TheNewestHandlesFirstAndAnUnchainedOneStopsTheWalk) {
    gui::EnsureWidgetApplication();
    std::vector<std::string> vistos;
    // Set before any component exists, so it is the application's own handler, and it has to run
    // after those of all the components.
    gui::Application().OnMinimize = [&](TObject*) { vistos.push_back("aplicacao"); };
    {
        TAppEvents velho(nullptr);
        velho.OnMinimize = [&](TObject*) { vistos.push_back("velho"); };
        {
            TAppEvents novo(nullptr);
            novo.OnMinimize = [&](TObject*) { vistos.push_back("novo"); };
            gui::MinimizeApplication();
            EXPECT_EQ(vistos, (std::vector<std::string>{"novo", "velho", "aplicacao"}));
            vistos.clear();
            // An unchained component still runs its own handler; what it cuts off is everything
            // behind it, here both the older component and the application's handler.
            novo.SetChained(false);
            gui::MinimizeApplication();
            EXPECT_EQ(vistos, (std::vector<std::string>{"novo"}));
        }
        // A failure nobody handles is shown; one a component takes is not.
        std::vector<std::string> caixas;
        // Takes the place of the message box, so that no dialog waits for a user, and records the
        // text. The lambda refers to a local of this block, so it has to be removed before the
        // block ends.
        gui::SetMessageHandler([&](const std::string& t, gui::TMsgDlgType, unsigned) {
            caixas.push_back(t);
            return 1;
        });
        gui::HandleException(nullptr, std::make_exception_ptr(Exception("falhou")));
        EXPECT_EQ(caixas, (std::vector<std::string>{"falhou"}));
        // From here the component takes the failure, so the number of boxes must stay at one.
        velho.OnException = [&](TObject*, std::exception_ptr) { vistos.push_back("tratou"); };
        gui::HandleException(nullptr, std::make_exception_ptr(Exception("de novo")));
        EXPECT_EQ(caixas.size(), 1u);
        EXPECT_EQ(vistos.back(), "tratou");
        gui::SetMessageHandler({});
    }
    // The last one leaves the application without handlers.
    EXPECT_FALSE(gui::Application().OnMinimize);
}

TEST(AppEvents, AHandledFlagStopsTheWalkBeforeOlderComponentsAndTheApplication) {
    gui::EnsureWidgetApplication();
    auto& app = gui::Application();
    std::vector<std::string> vistos;
    // The kinds with a handled flag, each run through the application's hook.
    struct Caso {
        const char* nome;
        // Gives a component a handler that records the name and sets the handled flag to the given
        // value. The name and the flag are captured by copy because the handler outlives the call
        // that installs it; only the list is shared by reference.
        std::function<void(TAppEvents&, std::string, bool)> liga;
        // Raises the event once; it must run after the components exist, as it reaches them
        // through the application.
        std::function<void()> dispara;
    } casos[] = {
        {"mensagem",
         [&](TAppEvents& c, std::string q, bool h) {
             c.OnMessage = [&vistos, q, h](gui::TMsg&, bool& t) {
                 vistos.push_back(q);
                 t = h;
             };
         },
         [&] {
             gui::TMsg m;
             bool t = false;
             app.OnMessage(m, t);
         }},
        {"atalho",
         [&](TAppEvents& c, std::string q, bool h) {
             c.OnShortCut = [&vistos, q, h](gui::TWMKey&, bool& t) {
                 vistos.push_back(q);
                 t = h;
             };
         },
         [&] {
             gui::TWMKey k;
             bool t = false;
             app.OnShortCut(k, t);
         }},
        {"acao",
         [&](TAppEvents& c, std::string q, bool h) {
             c.OnActionExecute = [&vistos, q, h](TObject*, bool& t) {
                 vistos.push_back(q);
                 t = h;
             };
         },
         [&] { gui::ApplicationActionExecute(nullptr); }},
        {"atualizacao",
         [&](TAppEvents& c, std::string q, bool h) {
             c.OnActionUpdate = [&vistos, q, h](TObject*, bool& t) {
                 vistos.push_back(q);
                 t = h;
             };
         },
         [&] { gui::ApplicationActionUpdate(nullptr); }},
        // A menu about to show asks its command through the same chain.
        {"menu",
         [&](TAppEvents& c, std::string q, bool h) {
             c.OnActionUpdate = [&vistos, q, h](TObject* a, bool& t) {
                 // An update request whose sender is not a menu item is neither recorded nor
                 // marked as handled, so the expected list holds the menu's own request alone.
                 if (!dynamic_cast<TMenuItem*>(a)) return;
                 vistos.push_back(q);
                 t = h;
             };
         },
         [&] {
             TPopupMenu menu(nullptr);
             TMenuItem item(nullptr);
             menu.Add(&item);
             menu.Popup(5, 5);
             menu.Menu()->hide();
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        vistos.clear();
        // Creation order decides the walk. The newest runs first and leaves the flag false, the
        // middle one sets it true and ends the walk, and the oldest is never reached.
        TAppEvents velho(nullptr), meio(nullptr), novo(nullptr);
        c.liga(velho, "velho", false);
        c.liga(meio, "meio", true);
        c.liga(novo, "novo", false);
        c.dispara();
        EXPECT_EQ(vistos, (std::vector<std::string>{"novo", "meio"}));
    }
    // The hint and the help walk the whole chain; help answers what the
    // last handler that ran said.
    vistos.clear();
    // The newer one answers true and the older one, which runs last, answers false; the overall
    // answer must therefore be false.
    TAppEvents velho(nullptr), novo(nullptr);
    velho.OnHelp = [&](uint16_t, intptr_t, bool&) {
        vistos.push_back("ajuda velho");
        return false;
    };
    novo.OnHelp = [&](uint16_t, intptr_t, bool&) {
        vistos.push_back("ajuda novo");
        return true;
    };
    EXPECT_FALSE(gui::ApplicationHelpCommand(gui::HELP_CONTEXT, 7));
    EXPECT_EQ(vistos, (std::vector<std::string>{"ajuda novo", "ajuda velho"}));
}

TEST(AppEvents, EveryComponentGetsTheSettingsChangeAndPaintsTheMinimizedIcon) {
    gui::EnsureWidgetApplication();
    TAppEvents um(nullptr), dois(nullptr);
    um.SetChained(false);
    int mudou = 0;
    um.OnSettingsChanged = [&](TObject*) { ++mudou; };
    dois.OnSettingsChanged = [&](TObject*) { ++mudou; };
    // Kept so that the second change puts the application's palette back, for the sake of the
    // tests that follow.
    const QPalette antes = QApplication::palette();
    QPalette outra = antes;
    outra.setColor(QPalette::Base, Qt::yellow);
    QApplication::setPalette(outra);
    QApplication::setPalette(antes);
    // Two palette changes, each reported to both components, make four.
    EXPECT_EQ(mudou, 4);
    // Only compared with null and never used for drawing later, because the canvas exists just
    // while the paint handler runs; afterwards Canvas returns null again.
    TCanvas* durante = nullptr;
    dois.OnPaintIcon = [&](TObject*) {
        durante = dois.Canvas();
        dois.Canvas()->Brush().SetColor(clBlue);
        dois.Canvas()->FillRect(TRect{0, 0, 32, 32});
    };
    gui::PaintMinimizedIcon();
    EXPECT_NE(durante, nullptr);
    EXPECT_EQ(dois.Canvas(), nullptr);
    TBitmap icone;
    gui::ApplicationIconImage(icone);
    // Pixel 5,5 lies inside the 32 by 32 square that the handler filled, so blue there shows that
    // its drawing reached the application's icon.
    EXPECT_EQ(ColorToRGB(icone.Pixel(5, 5)), RGB(0, 0, 255));
}

TEST(AppEvents, SettingsPropertiesReadAndWriteTheApplicationsOnesAndLoadedCopiesTheStoredOnes) {
    gui::EnsureWidgetApplication();
    TAppEvents ev(nullptr);
    ev.SetMouseDragThreshold(12);
    EXPECT_EQ(QGuiApplication::styleHints()->startDragDistance(), 12);
    // Changed behind the component's back: the property has to report the platform's current
    // value, not the 12 it wrote before.
    QGuiApplication::styleHints()->setStartDragDistance(3);
    EXPECT_EQ(ev.MouseDragThreshold(), 3);
    // A value the platform refuses is neither stored nor applied.
    EXPECT_THROW(ev.SetBiDiKeyboard("00000401"), Exception);
    EXPECT_EQ(ev.BiDiKeyboard(), "");
    // The stored defaults reach the application when the component is loaded.
    TAppEvents carregado(nullptr);
    // The drag distance is still 3 at this point, so the 5 read next can only come from the
    // defaults that Loaded applies.
    carregado.Loaded();
    EXPECT_EQ(QGuiApplication::styleHints()->startDragDistance(), 5);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    EXPECT_EQ(gui::ApplicationSettings::HintHidePause(), 2500);
    EXPECT_EQ(gui::ApplicationSettings::HintShortPause(), 50);
    EXPECT_TRUE(carregado.MouseDragImmediate());
    EXPECT_EQ(ColorToRGB(carregado.HintColor()), ColorToRGB(clInfoBk));
}

TEST(PngFunctions, BlendingAndGreyingFollowTheirFormulas) {
    TPngImage png;
    png.SetSize(2, 1);
    png.SetPixelRGBA(0, 0, RGB(200, 100, 50), 255);
    png.SetPixelRGBA(1, 0, RGB(10, 20, 30), 64);
    TPngImage blend;
    // The functions work in place, so each variant gets a copy and the original stays available
    // for comparison.
    blend.Assign(&png);
    MakeImageBlended(blend);
    EXPECT_EQ(blend.PixelAlpha(0, 0), 128); // 255 / 256 * 128 = 127.5, to even
    // 64 / 256 * 128 = 32: the existing alpha is scaled, not replaced.
    EXPECT_EQ(blend.PixelAlpha(1, 0), 32);
    TPngImage cinza;
    cinza.Assign(&png);
    MakeImageGrayscale(cinza, 255);
    // The weights add up to 256, hence the shift by 8: 15400 + 15000 + 1450 = 31850, and 31850 >>
    // 8 = 124.
    const int g = (77 * 200 + 150 * 100 + 29 * 50) >> 8;
    EXPECT_EQ(ColorToRGB(cinza.Pixel(0, 0)), RGB(g, g, g));
    EXPECT_EQ(cinza.PixelAlpha(1, 0), 64);
    TPngImage nada;
    nada.Assign(&png);
    // An amount of 0 is the other end of the range: the colour must come through unchanged.
    MakeImageGrayscale(nada, 0);
    EXPECT_EQ(ColorToRGB(nada.Pixel(0, 0)), RGB(200, 100, 50));
    // Drawing with options leaves the picture itself alone.
    TRecordingCanvas canvas;
    DrawPNG(png, canvas, TRect{0, 0, 2, 1},
            PngOption(pngBlendOnDisabled) | PngOption(pngGrayscaleOnDisabled));
    EXPECT_EQ(png.PixelAlpha(0, 0), 255);
}

namespace {

// A picture of Qt's format written as PNG (palette and grey pictures keep
// their colour type in the file), optionally with a gAMA chunk after the
// header.
std::string PngFile(const QImage& image, bool gamma) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    std::string file(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (!gamma) return file;
    auto crc32 = [](const std::string& data) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : data) {
            c ^= b;
            // One bit per pass of the CRC that PNG prescribes. The subtraction gives all ones when
            // the low bit is set and zero otherwise, so the polynomial is applied without a
            // branch.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its integers most significant byte first: 45455 becomes 00 00 B1 8F.
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The chunk holds the gamma times 100000, so this is 0.45455. Type and data are kept together
    // because the checksum covers both, but not the length.
    const std::string body = std::string("gAMA") + be32(45455);
    // The signature takes 8 bytes and the header chunk 25 (length 4, type 4, data 13, checksum 4),
    // so 33 is the first position after the header. The gamma chunk has to stand before the
    // palette and the image data. Its length field counts the 4 data bytes alone.
    return file.substr(0, 33) + be32(4) + body + be32(crc32(body)) + file.substr(33);
}

// Goes through the stream loader on purpose, so that the picture takes its colour type and gamma
// from the file.
std::unique_ptr<TPngImage> PngOf(const std::string& file) {
    auto png = std::make_unique<TPngImage>();
    TMemoryStream s;
    s.WriteBuffer(file.data(), file.size());
    s.SetPosition(0);
    png->LoadFromStream(s);
    return png;
}

QImage Palette() {
    QImage image(2, 1, QImage::Format_Indexed8);
    image.setColorTable({qRgb(200, 100, 50), qRgb(10, 20, 30)});
    // In an indexed picture the value set is a position in the colour table, not a colour.
    image.setPixel(0, 0, 0);
    image.setPixel(1, 0, 1);
    return image;
}

QImage Grey() {
    QImage image(2, 1, QImage::Format_Grayscale8);
    // Both pixels get the same grey, which matters where a transparent colour is chosen from one
    // of them.
    image.fill(90);
    return image;
}

} // namespace

TEST(PngFunctions, PaletteAndGreyPicturesTakeTheAmountAsTheirAlpha) {
    struct Caso {
        const char* nome;
        QImage imagem;
        int tipo;
    } casos[] = {{"paleta", Palette(), 3}, {"cinza", Grey(), 0}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto imagem = PngOf(PngFile(c.imagem, false));
        TPngImage& png = *imagem;
        EXPECT_EQ(png.ColorType(), c.tipo);
        // These pictures have no alpha of their own, so the amount becomes the alpha directly.
        // Scaling 255 as for other pictures would give 126.5 and not 127.
        MakeImageBlended(png, 127);
        EXPECT_EQ(png.PixelAlpha(0, 0), 127);
        EXPECT_EQ(png.PixelAlpha(1, 0), 127);
        // The transparent colour of a transparent picture is left out.
        auto outra = PngOf(PngFile(c.imagem, false));
        TPngImage& transparente = *outra;
        transparente.SetTransparent(true);
        // The colour is taken from the second pixel. In the palette picture it belongs to that
        // pixel alone; in the grey one it matches both.
        transparente.SetTransparentColor(transparente.Pixel(1, 0));
        MakeImageBlended(transparente, 200);
        EXPECT_EQ(transparente.PixelAlpha(1, 0), 0);
        // The grey picture's first pixel has the transparent colour too and stays at 0, while the
        // palette picture's first pixel takes the 200.
        EXPECT_EQ(transparente.PixelAlpha(0, 0), c.tipo == 0 ? 0 : 200);
    }
    // Greying a grey picture changes nothing, also where its grey is not
    // the formula's.
    auto grey = PngOf(PngFile(Grey(), false));
    TPngImage& cinza = *grey;
    const TColor antes = cinza.Pixel(0, 0);
    MakeImageGrayscale(cinza, 255);
    EXPECT_EQ(cinza.Pixel(0, 0), antes);
}

TEST(PngSpeedButton, AColourPictureLosesItsFilesGammaAndAGreyOneKeepsIt) {
    QImage rgb(2, 2, QImage::Format_RGB32);
    rgb.fill(qRgb(120, 60, 30));
    struct Caso {
        const char* nome;
        QImage imagem;
        bool gamaFica;
    } casos[] = {{"RGB", rgb, false}, {"paleta", Palette(), false}, {"cinza", Grey(), true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto imagem = PngOf(PngFile(c.imagem, true));
        TPngImage& png = *imagem;
        // Without a gamma in the loaded picture the comparison below would prove nothing for the
        // colour cases.
        ASSERT_TRUE(png.HasGamma());
        TPngSpeedButton b(nullptr);
        b.SetPngImage(&png);
        EXPECT_EQ(b.PngImage().HasGamma(), c.gamaFica);
        TMemoryStream s;
        b.PngImage().SaveToStream(s);
        s.SetPosition(0);
        const std::string salvo = s.ReadRemaining();
        // A writer may record the gamma as its own chunk or within a colour profile, so either
        // chunk name in the saved bytes counts as gamma kept.
        const bool gamaSalvo =
            salvo.find("gAMA") != std::string::npos || salvo.find("iCCP") != std::string::npos;
        EXPECT_EQ(gamaSalvo, c.gamaFica);
        EXPECT_TRUE(png.HasGamma()); // the given picture keeps its own
    }
}

TEST(PngFunctions, ButtonLayoutCentresTheGlyphWhenThereIsNoCaption) {
    TRecordingCanvas canvas;
    TPngImage png;
    png.SetSize(16, 16);
    struct Caso {
        bool pressionado;
        TPoint glifo;
    } casos[] = {{false, {3, 3}}, {true, {4, 4}}};
    for (const Caso& c : casos) {
        TPoint glifo, texto;
        // A margin of -1 asks for centring: (23 - 16) / 2 = 3 with the half dropped, and (22 - 16)
        // / 2 = 3. The pressed state moves the glyph one pixel right and down, to 4,4.
        CalcButtonLayout(canvas, &png, TRect{0, 0, 23, 22}, c.pressionado, false, "", blGlyphLeft, -1, 4,
                         glifo, texto);
        EXPECT_EQ(glifo, c.glifo);
    }
}

namespace {
// The bounding box (left, top, right, bottom; right and bottom exclusive)
// of the pixels that pass Test, inside the button's frame; empty when none.
template <class F> QRect InkBox(const QImage& Image, F Test) {
    // Starts as an empty rectangle, and uniting it with the first hit yields just that pixel;
    // without a hit it stays empty.
    QRect box;
    // Two pixels on each side are skipped so that the frame's dark lines are not taken for caption
    // ink.
    for (int y = 2; y < Image.height() - 2; ++y)
        for (int x = 2; x < Image.width() - 2; ++x)
            if (Test(Image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    // QRect's right and bottom name the last pixel covered, which is why the checks that use this
    // box add 1 to them.
    return box;
}
} // namespace

// The button's face keeps room for its picture and lays the caption out
// beside it as Layout, Margin and Spacing say, so picture and caption never
// cover each other; as painted on screen (the widget grabbed offscreen).
TEST(PngSpeedButton, TheCaptionIsPaintedBesideThePictureAsTheLayoutSays) {
    gui::EnsureWidgetApplication();
    TPngImage png;
    png.SetSize(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            png.SetPixelRGBA(x, y, 0x0000FF, 255); // red
    // The two tests cannot both hold for one pixel: this one needs a red value above 200, the ink
    // test one below 110.
    const auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    const auto ink = [](const QColor& c) { return c.red() < 110 && c.green() < 110 && c.blue() < 110; };
    struct Caso {
        const char* nome;
        TButtonLayout layout;
        int largura, altura;
    } casos[] = {{"glyph left", blGlyphLeft, 120, 30},
                 {"glyph right", blGlyphRight, 120, 30},
                 {"glyph top", blGlyphTop, 80, 60},
                 {"glyph bottom", blGlyphBottom, 80, 60}};
    const int margem = 5, espaco = 6;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TPngSpeedButton b(nullptr);
        b.SetBounds(0, 0, c.largura, c.altura);
        b.SetCaption("Mesa");
        b.SetLayout(c.layout);
        b.SetMargin(margem);
        b.SetSpacing(espaco);
        b.SetPngImage(&png);
        // Renders the widget into a picture without showing it, so the test sees what the button's
        // own painting produces.
        const QImage img = b.Widget()->grab().toImage();
        const QRect glifo = InkBox(img, red);
        const QRect texto = InkBox(img, [&](const QColor& k) { return ink(k) && !red(k); });
        // An exact size shows that no part of the glyph is covered or clipped and that nothing
        // else on the face is red.
        ASSERT_EQ(glifo.size(), QSize(16, 16));
        ASSERT_FALSE(texto.isEmpty());
        EXPECT_FALSE(glifo.intersects(texto));
        // The picture sits Margin from its edge, centred across; the
        // caption's ink starts within a pixel or two of Spacing beyond it.
        switch (c.layout) {
        case blGlyphLeft:
            // The glyph covers columns 5 to 20, so the caption's ink should start near column 27,
            // which is 21 plus the spacing of 6.
            EXPECT_EQ(glifo.left(), margem);
            EXPECT_NEAR(texto.left() - (glifo.right() + 1), espaco, 2);
            break;
        case blGlyphRight:
            // The mirror image: 120 - 5 - 16 puts the glyph on columns 99 to 114.
            EXPECT_EQ(c.largura - (glifo.right() + 1), margem);
            EXPECT_NEAR(glifo.left() - (texto.right() + 1), espaco, 2);
            break;
        case blGlyphTop:
            EXPECT_EQ(glifo.top(), margem);
            // The glyph covers rows 5 to 20, so ink may start between rows 27 and 33. The
            // allowance is one-sided because a line of text has empty space above its letters.
            EXPECT_GE(texto.top(), glifo.bottom() + 1 + espaco);
            EXPECT_LE(texto.top(), glifo.bottom() + 1 + espaco + 6);
            break;
        case blGlyphBottom:
            EXPECT_EQ(c.altura - (glifo.bottom() + 1), margem);
            // The glyph covers rows 39 to 54. The gap above it may be 6 to 12 pixels, as the
            // caption has no descenders and its ink ends above the bottom of its line.
            EXPECT_GE(glifo.top() - (texto.bottom() + 1), espaco);
            EXPECT_LE(glifo.top() - (texto.bottom() + 1), espaco + 6);
            break;
        }
        const bool horizontal = c.layout == blGlyphLeft || c.layout == blGlyphRight;
        if (horizontal) {
            // Rows 7 to 22 have the integer centre 14, while half the height is 15, hence the
            // tolerance of one pixel.
            EXPECT_NEAR(glifo.center().y(), c.altura / 2, 1);
            EXPECT_NEAR(texto.center().y(), c.altura / 2, 3);
        } else {
            EXPECT_NEAR(glifo.center().x(), c.largura / 2, 1);
            EXPECT_NEAR(texto.center().x(), c.largura / 2, 2);
        }
    }
}

TEST(LookupCombo, TheCaptionTurnsBoldWhileFocusedAndShowsTheRequiredFlag) {
    TForm f(nullptr);
    TLabel titulo(nullptr);
    TDBLookupComboBoxC box(&f);
    box.SetParent(&f);
    box.Set_02Titulo(&titulo);
    box.Set_01Obrigatorio(true);
    // The look of a required field without focus; with focus the underline goes and bold stays.
    const TFontStyles obrigatorio = FontStyle(fsBold) | FontStyle(fsUnderline);
    EXPECT_EQ(titulo.Font().Style(), obrigatorio);
    // The focus handlers are called directly, so the test needs no window that really has the
    // focus. The second call must bring back the required look and not a plain one.
    box.ColocaTitulo(&box);
    EXPECT_EQ(titulo.Font().Style(), FontStyle(fsBold));
    box.Retiratirulo(&box);
    EXPECT_EQ(titulo.Font().Style(), obrigatorio);
    int mudou = 0;
    box._OnChange = [&](TObject*) { ++mudou; };
    // Clearing through the menu item sets the key to 0, not to null, and reports one change.
    box.Limpar1->Click();
    EXPECT_EQ(VarToStr(box.KeyValue()), "0");
    EXPECT_EQ(mudou, 1);
    EXPECT_EQ(box.PopupMenu()->Items(0)->Caption(), "Limpar");
}

TEST(GridChecks, ALeftClickTogglesOnlyTheFieldOfTheSelectedColumn) {
    using namespace memdstest;
    auto ds = MakeDataSet({{"ID", dtInt32}, {"A", dtBoolean}, {"B", dtBoolean}});
    ds->Open();
    AddRow(*ds, {1, false, false});
    TDataSource fonte(nullptr);
    fonte.SetDataSet(ds.get());
    TDBGridC grid(nullptr);
    grid.SetDataSource(&fonte);
    grid._10UsaCampoMarcador = true;
    // Two fields are listed as markers, so the grid has to pick the one that belongs to the
    // selected column.
    grid._11CampoMarcador = "A,B";
    int depois = 0, ups = 0;
    grid._OnDepoisExecutarMarcador = [&] { ++depois; };
    grid._OnMouseUP = [&](TObject*, TMouseButton, TShiftState, int, int) { ++ups; };
    // Columns count from 0 in field order (ID, A, B), so 2 selects B.
    grid.SetSelectedIndex(2);
    grid.MarcaCampoMarcador(&grid, mbLeft, 0, 0, 0);
    EXPECT_FALSE(ds->FieldByName("A")->AsBoolean());
    EXPECT_TRUE(ds->FieldByName("B")->AsBoolean());
    // The right button leaves the value alone and does not raise the event that follows a toggle,
    // so that counter stays at 1; the mouse-up event is passed on for both clicks and reaches 2.
    grid.MarcaCampoMarcador(&grid, mbRight, 0, 0, 0);
    EXPECT_TRUE(ds->FieldByName("B")->AsBoolean());
    EXPECT_EQ(depois, 1);
    EXPECT_EQ(ups, 2);
}
