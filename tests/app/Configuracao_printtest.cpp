// The configuration window's printer list comes from the print server: the
// private CUPS server's queues, while a name the row holds stays as it is.
#include <gtest/gtest.h>

#include <QTimer>

#include "app/uConfiguracao.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "gui/Application.h"
#include "support/AppFixture.h"
#include "support/TestPrinter.h"

using apptest::Programa;
using apptest::Sql;
using testsupport::TestPrinter;

// Plants a printer name in the settings row, opens the configuration window through the main
// window's menu and compares what its combo box offered with the test server's two queues.
TEST(ConfiguracaoImpressoras, ListsThePrintServersQueuesAndKeepsTheRowsName) {
    const auto& cups = TestPrinter();
    apptest::RecarregaDadosDemo();
    Sql("update configuracao2 set mtimpressoraproduto = 'fila que saiu'");
    gui::SetMessageHandler([](const std::string&, gui::TMsgDlgType, unsigned) { return 1; });
    app_detail::SetExibeMensagem([](const std::string&) {});
    {
        Programa p;
        p.Principal().btnDesativarClick();
        std::vector<std::string> itens;
        std::string texto;
        // Queued before the click that opens the window, since the callback can only run once that
        // click processes events; it copies the combo's state while the window is up, then presses
        // a button so the click can return.
        QTimer::singleShot(0, [&] {
            itens = FConfiguracao->DBComboBox1->Items();
            texto = FConfiguracao->DBComboBox1->Text();
            FConfiguracao->BitBtn2->Click();
        });
        p.Principal().Configurao1->Click();
        EXPECT_NE(std::find(itens.begin(), itens.end(), cups.Queue), itens.end());
        EXPECT_NE(std::find(itens.begin(), itens.end(), cups.Queue2), itens.end());
        EXPECT_EQ(texto, "fila que saiu");
    }
    // The inner block has already destroyed the program, so the replaced handlers stayed in place
    // through its shutdown.
    app_detail::SetExibeMensagem({});
    gui::SetMessageHandler({});
    apptest::RecarregaDadosDemo();
}
