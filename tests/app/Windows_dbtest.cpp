// The desktop windows on the test database, driven with QTest off screen:
// the main window's buttons against a real terminal socket, its terminal
// list against the microterminal rows, title sorting, the configuration
// window writing "MicroTerminal.ini" and both settings rows, and the
// window's hiding behind a notification area that is not there.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/DBGridC.h"
#include "app/uConfiguracao.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "data/access/Uni.h"
#include "framework/FormatSettings.h"
#include "gui/Application.h"
#include "gui/RecordingCanvas.h"
#include "support/AppFixture.h"

using apptest::Programa;
using apptest::Sql;
using apptest::Terminal;

namespace {

// Reads the file in binary and whole, so the tests compare it byte for byte, line ends included. A
// file that cannot be opened gives an empty text rather than an error.
std::string Le(const std::string& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fixture of the window tests. Message boxes end up in `mensagens`, so a test states the exact
// boxes it expects and none of them waits for a click. Each test makes its Programa as a local of
// its body, so the windows are gone before TearDown takes the handlers away and reloads the demo
// data.
class Janelas : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::RecarregaDadosDemo();
        gui::AttachDispatcherToGuiLoop();
        // Every box the windows would show is noted instead.
        app_detail::SetExibeMensagem([this](const std::string& t) { mensagens.push_back(t); });
        // A box that asks something gets 1 as its answer at once.
        gui::SetMessageHandler([this](const std::string& t, gui::TMsgDlgType, unsigned) {
            mensagens.push_back(t);
            return 1;
        });
    }
    void TearDown() override {
        // Only one test adds this constraint, hence "if exists". Dropped here and not in that
        // test, it goes even when a failed ASSERT leaves the test early.
        Sql("alter table configuracao2 drop constraint if exists impressora_proibida");
        // Both handlers hold this fixture's `this`, so they must not outlive it.
        app_detail::SetExibeMensagem({});
        gui::SetMessageHandler({});
        apptest::RecarregaDadosDemo();
    }

    // A terminal's TCP connection to the program's port from its own address.
    static bool Conecta(int porta, const std::string& ip) {
        // The simulator lives only for this call: the result tells whether the port took a
        // connection in time, and no terminal is kept for later steps.
        termsim::Options o;
        o.port = porta;
        o.localAddress = ip;
        termsim::TerminalSimulator t(o);
        return t.Connect(1000);
    }

    // The cells' texts from the top row down, so comparing the result checks the order of the rows
    // as well as their content.
    static std::vector<std::string> Coluna(TDBGrid& g, int c) {
        std::vector<std::string> r;
        for (int i = 0; i < g.RowCount(); ++i)
            r.push_back(g.CellText(i, c));
        return r;
    }

    // Opens the configuration window from the menu; Preenche runs while it
    // is shown and decides how it closes.
    void Configura(Programa& p, const std::function<void(TFConfiguracao&)>& Preenche) {
        bool viu = false;
        // Queued before the click, because Click returns only once the window has closed: the
        // timer fires in the event loop that runs while the window is shown. Preenche therefore
        // has to end with a button that closes it. A failed ASSERT in here leaves only the lambda;
        // `viu` then stays false and fails the check after the click too.
        QTimer::singleShot(0, [&] {
            ASSERT_NE(FConfiguracao, nullptr);
            viu = true;
            Preenche(*FConfiguracao);
        });
        p.Principal().Configurao1->Click();
        EXPECT_TRUE(viu);
    }

    std::vector<std::string> mensagens;
};

using Strings = std::vector<std::string>;

} // namespace

// The buttons' enabled states are just what the window says; connecting to the same port before,
// during and after the stop shows what the server does. Each attempt comes from an address of its
// own.
TEST_F(Janelas, DesativarStopsTheServerAndAtivarStartsItAgain) {
    Programa p;
    TFPrincipal& w = p.Principal();
    EXPECT_FALSE(w.btnAtivarEnabled());
    EXPECT_TRUE(w.btnDesativarEnabled());
    // Must hold before going on: if nothing listened from the start, the refused connection after
    // the stop would prove nothing.
    ASSERT_TRUE(Conecta(p.Porta(), "127.0.0.31"));

    QTest::mouseClick(w.btnDesativar->Widget(), Qt::LeftButton);
    EXPECT_TRUE(w.btnAtivarEnabled());
    EXPECT_FALSE(w.btnDesativarEnabled());
    EXPECT_FALSE(Conecta(p.Porta(), "127.0.0.32"));

    QTest::mouseClick(w.btnAtivar->Widget(), Qt::LeftButton);
    EXPECT_FALSE(w.btnAtivarEnabled());
    EXPECT_TRUE(Conecta(p.Porta(), "127.0.0.33"));
}

TEST_F(Janelas, GridListsEveryTerminalRowAndFollowsConnects) {
    // Inserted before the program starts, so the list has the rows when it opens. The .9 comes
    // before the .2 to show that an unsorted list is not ordered by address, and the two rows have
    // opposite flags, so swapped columns would be noticed.
    Sql("insert into microterminal (ip, status, entrega, liberaentrega, somentealerta) values "
        "('10.0.0.9', 'Inativo', true, false, true), ('10.0.0.2', 'Livre', false, true, false)");
    Programa p;
    TDBGridC& g = *p.Principal().DBGridC1;
    ASSERT_EQ(g.ColumnCount(), 4);
    Strings titulos;
    for (int i = 0; i < 4; ++i)
        titulos.push_back(g.Columns(i)->TitleCaption());
    EXPECT_EQ(titulos, (Strings{"IP", "Entrega", "Libera Entrega / Mesa", "somentealerta"}));
    EXPECT_EQ(Coluna(g, 0), (Strings{"10.0.0.9", "10.0.0.2"}));
    EXPECT_EQ(Coluna(g, 1), (Strings{"SIM", "NÃO"}));
    EXPECT_EQ(Coluna(g, 2), (Strings{"NÃO", "SIM"}));

    // A new terminal registers itself once it keys; the list shows it once
    // refreshed.
    Terminal t(p, "127.0.0.34");
    t.Conecta();
    t.Enter();
    EXPECT_TRUE(p.Espera([&] { return g.RowCount() == 3; }));
    EXPECT_EQ(g.CellText(2, 0), "127.0.0.34");
    // Deleted behind the program's back. The disconnect that follows gets the list refreshed: of
    // three rows two remain, and the terminal that left keeps its own.
    Sql("delete from microterminal where ip = '10.0.0.9'");
    t.Desconecta();
    EXPECT_TRUE(p.Espera([&] { return g.RowCount() == 2; }));
    EXPECT_EQ(Coluna(g, 0), (Strings{"10.0.0.2", "127.0.0.34"}));
}

TEST_F(Janelas, TitleClicksSortAscendingThenDescendingAndMarkOnlyTheSortColumn) {
    // Neither ascending nor descending as inserted (5, 7, 6), so each click has to move rows to
    // pass.
    Sql("insert into microterminal (ip, entrega) values ('10.0.0.5', true), ('10.0.0.7', false), "
        "('10.0.0.6', true)");
    Programa p;
    TDBGridC& g = *p.Principal().DBGridC1;
    g.TitleClick(0);
    EXPECT_EQ(Coluna(g, 0), (Strings{"10.0.0.5", "10.0.0.6", "10.0.0.7"}));
    EXPECT_EQ(g.Columns(0)->TitleCaption(), "IP ↓");
    EXPECT_TRUE(g.Columns(0)->TitleFont().Style() & FontStyle(fsBold));
    g.TitleClick(0);
    EXPECT_EQ(Coluna(g, 0), (Strings{"10.0.0.7", "10.0.0.6", "10.0.0.5"}));
    EXPECT_EQ(g.Columns(0)->TitleCaption(), "IP ↑");
    g.TitleClick(1);
    EXPECT_EQ(g.Columns(0)->TitleCaption(), "IP");
    EXPECT_FALSE(g.Columns(0)->TitleFont().Style() & FontStyle(fsBold));
    EXPECT_EQ(g.Columns(1)->TitleCaption(), "Entrega ↓");
    EXPECT_EQ(Coluna(g, 1), (Strings{"NÃO", "SIM", "SIM"}));
}

TEST_F(Janelas, RowsAlternateGreyAndWhiteAndTheSelectionIsHighlighted) {
    Sql("insert into microterminal (ip) values ('10.0.0.1'), ('10.0.0.2'), ('10.0.0.3')");
    Programa p;
    TDBGridC& g = *p.Principal().DBGridC1;
    struct Caso {
        int linha;
        TColor fundo;
    } casos[] = {{1, clWhite}, {2, dbgridc::kCinzaClaro}, {0, clMenuHighlight}};
    // Rows count from 0 and the even ones are grey, as row 2 shows. Row 0 would be grey too, so
    // its highlight shows that the selection wins over the stripe.
    g.SetSelectedIndex(0); // the current record (row 0) is the selected cell
    for (const Caso& c : casos) {
        // A new canvas for each cell, so the first FillRect found is this cell's background.
        TRecordingCanvas canvas;
        g.PaintCell(c.linha, 0, canvas);
        ASSERT_FALSE(canvas.CallsOf("FillRect").empty()) << c.linha;
        EXPECT_NE(canvas.CallsOf("FillRect")[0].find("brush=" + std::to_string(c.fundo)), std::string::npos)
            << c.linha << ": " << canvas.CallsOf("FillRect")[0];
    }
}

TEST_F(Janelas, ConfigurationSavesTheIniFileAndBothRowsAndTheNextActivationUsesThem) {
    Programa p;
    const std::string ini = app_detail::PastaConfiguracao() + "MicroTerminal.ini";
    // Held to the end of the test, which needs a port other than the program's first one.
    const testsupport::ReservedPort reservada;
    const int novaPorta = reservada.Number();
    QTest::mouseClick(p.Principal().btnDesativar->Widget(), Qt::LeftButton);

    Configura(p, [&](TFConfiguracao& f) {
        // What the window shows before anything is changed: the settings the program runs with.
        EXPECT_EQ(f.cbModelo->Text(), "mtrPMTG");
        EXPECT_EQ(f.edTimeout->Text(), "3000");
        EXPECT_EQ(f.rgTipomesa->ItemIndex(), 0);
        f.cbModelo->SetText("mtrStxEtx");
        f.edPorta->SetText(std::to_string(novaPorta));
        f.edTimeout->SetText("4500");
        // Index 1 is stored as `tipomesa` false, the "f" read back below.
        f.rgTipomesa->SetItemIndex(1);
        QTest::mouseClick(f.DBCheckBox2->Widget(), Qt::LeftButton);
        f.DBComboBox1->SetText("Fila da cozinha");
        // Called by hand after SetText, so that the handler runs as it does for a user's choice.
        f.DBComboBox1->OnChange(f.DBComboBox1);
        QTest::mouseClick(f.BitBtn1->Widget(), Qt::LeftButton);
    });
    EXPECT_EQ(mensagens, (Strings{app_detail::kConfiguracaoSalva}));
    EXPECT_EQ(Le(ini), "[Terminal]\nModelo=mtrStxEtx\nPorta=" + std::to_string(novaPorta) +
                           "\nTimeOut=4500\nEchoMode=mdeNormal\nTerminador=\n");
    EXPECT_EQ(Sql("select tipomesa, cancelamentotablet from configuracao"), "f|t");
    EXPECT_EQ(Sql("select mtimpressoraproduto from configuracao2"), "Fila da cozinha");
    // The component has the new settings at once (no PMTG keep-alive left
    // behind by the model it had); the server stays stopped.
    EXPECT_EQ(p.DM().RUDUMicroTerminal->Modelo(), mtrStxEtx);
    EXPECT_EQ(p.DM().RUDUMicroTerminal->KeepAlive(), 0);
    EXPECT_EQ(p.DM().RUDUMicroTerminal->TimeOut(), 4500);
    EXPECT_FALSE(p.DM().RUDUMicroTerminal->Ativo());

    QTest::mouseClick(p.Principal().btnAtivar->Widget(), Qt::LeftButton);
    // The server now listens on the new port. Porta() still gives the one the program started
    // with, which must refuse.
    EXPECT_TRUE(Conecta(novaPorta, "127.0.0.35"));
    EXPECT_FALSE(Conecta(p.Porta(), "127.0.0.36"));
}

TEST_F(Janelas, CancelOrABadTimeOutLeavesTheFileAndTheRowsAsTheyWere) {
    Programa p;
    const std::string ini = app_detail::PastaConfiguracao() + "MicroTerminal.ini";
    const std::string antes = Le(ini);
    // Whole rows as text, so a change in whichever column shows.
    const std::string linhas = Sql("select * from configuracao") + Sql("select * from configuracao2");
    QTest::mouseClick(p.Principal().btnDesativar->Widget(), Qt::LeftButton);

    Configura(p, [](TFConfiguracao& f) {
        f.cbModelo->SetText("mtrVT100");
        // Puts an edit on the row, so that cancelling has something to undo.
        QTest::mouseClick(f.DBCheckBox1->Widget(), Qt::LeftButton);
        QTest::mouseClick(f.BitBtn2->Widget(), Qt::LeftButton);
    });
    EXPECT_EQ(mensagens, (Strings{app_detail::kOperacaoCancelada}));

    mensagens.clear();
    Configura(p, [](TFConfiguracao& f) {
        QTest::mouseClick(f.DBCheckBox1->Widget(), Qt::LeftButton);
        f.edTimeout->SetText("cinco");
        QTest::mouseClick(f.BitBtn1->Widget(), Qt::LeftButton);
    });
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_NE(mensagens[0].find("cinco"), std::string::npos) << mensagens[0];
    EXPECT_EQ(Le(ini), antes);
    EXPECT_EQ(Sql("select * from configuracao") + Sql("select * from configuracao2"), linhas);
    // The failed save must not leave the table in edit mode either.
    EXPECT_EQ(p.DM().TabConfiguracao->State(), dsBrowse);
}

TEST_F(Janelas, ARowThatCannotBeSavedLeavesTheIniFileUntouched) {
    Programa p;
    const std::string ini = app_detail::PastaConfiguracao() + "MicroTerminal.ini";
    const std::string antes = Le(ini);
    const std::string linha = Sql("select impressaoautomaticabalcao from configuracao");
    QTest::mouseClick(p.Principal().btnDesativar->Widget(), Qt::LeftButton);
    // The database refuses this printer name.
    Sql("alter table configuracao2 add constraint impressora_proibida check (mtimpressoraproduto <> "
        "'proibida')");
    Configura(p, [](TFConfiguracao& f) {
        // One change for each place a save writes to: the time-out for the file and the component,
        // the check box for `configuracao`, and the printer for `configuracao2`, which alone is
        // refused.
        f.edTimeout->SetText("7000");
        QTest::mouseClick(f.DBCheckBox1->Widget(), Qt::LeftButton);
        f.DBComboBox1->SetText("proibida");
        f.DBComboBox1->OnChange(f.DBComboBox1);
        QTest::mouseClick(f.BitBtn1->Widget(), Qt::LeftButton);
    });
    ASSERT_EQ(mensagens.size(), 1u);
    // Only the start of the message is fixed; what follows it may vary.
    EXPECT_EQ(mensagens[0].rfind(app_detail::kNadaSalvo, 0), 0u) << mensagens[0];
    EXPECT_EQ(Le(ini), antes);
    EXPECT_EQ(p.DM().RUDUMicroTerminal->TimeOut(), 3000);
    // Neither row was saved: the first table's change went back too.
    EXPECT_EQ(Sql("select impressaoautomaticabalcao from configuracao"), linha);
}

TEST_F(Janelas, ConfigurationOpensNothingWhileTheServerRuns) {
    Programa p;
    // Clicked directly and not through Configura, which fails when no window appears.
    p.Principal().Configurao1->Click();
    EXPECT_EQ(mensagens, (Strings{app_detail::kDesativeServidor}));
    EXPECT_EQ(FConfiguracao, nullptr);
}

TEST_F(Janelas, CommissionFieldTakesOnlyDigitsAndTheDecimalSeparator) {
    Programa p;
    QTest::mouseClick(p.Principal().btnDesativar->Widget(), Qt::LeftButton);
    std::string digitado;
    const std::string sep(1, FormatSettings().DecimalSeparator);
    Configura(p, [&](TFConfiguracao& f) {
        f.DBEdit1->SetText("");
        // Sent key by key through the widget, since the filter acts on typing. With "," as
        // separator, "1a2,5x" leaves "12,5".
        QTest::keyClicks(f.DBEdit1->Widget(), QString::fromStdString("1a2" + sep + "5x"));
        // Read while the window is still open; the cancel after it keeps the value out of the
        // database.
        digitado = f.DBEdit1->Text();
        QTest::mouseClick(f.BitBtn2->Widget(), Qt::LeftButton);
    });
    EXPECT_EQ(digitado, "12" + sep + "5");
}

TEST_F(Janelas, WithoutANotificationAreaTheWindowStaysAndSaysSo) {
    Programa p;
    TFPrincipal& w = p.Principal();
    w.Mostra();
    EXPECT_TRUE(w.Showing());
    // The three-second timer ends; the limit only ends a hang.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Timer1->Enabled(); }, 30000));
    EXPECT_TRUE(w.Showing());
    // The notice is looked for in the program's log, where other lines may stand before or after
    // it.
    bool avisou = false;
    for (const std::string& l : p.Log())
        avisou |= l.find(app_detail::kSemBandeja) != std::string::npos;
    EXPECT_TRUE(avisou);
    // Minimizing does not hide it either.
    w.AppEventsMinimize();
    EXPECT_TRUE(w.Showing());
    // A double click on the icon brings a hidden window back for good.
    w.Hide();
    // The timer must stay off after this, or it could hide the window again.
    w.RxTrayIcon1DblClick();
    EXPECT_TRUE(w.Showing());
    EXPECT_FALSE(w.Timer1->Enabled());
    w.Hide();
}
