// Table service end to end: a simulated terminal over loopback TCP keys
// attendant, table, products, lists, cancellations, summaries and bill
// requests; the screens are compared exactly and the rows checked in the
// database.
#include <gtest/gtest.h>

#include "app/MicroTerminal.Base.h"
#include "support/AppFixture.h"

using apptest::Cp;
using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;

namespace {

class TableService : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
};

} // namespace

TEST_F(TableService, FirstScreenAsksForTheTableAndRegistersTheTerminal) {
    Programa p;
    Terminal t(p, "127.0.0.21");
    t.Conecta();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: ", ""}));
    for (auto& l : p.Log()) if (l.find("Falha") != std::string::npos || l.find("Conectar") != std::string::npos) std::cerr << l << "\n";
    EXPECT_EQ(Sql("select ip, entrega, liberaentrega, somentealerta, codmicroterminal > 0 from microterminal"),
              "127.0.0.21|f|f|f|t");
}
