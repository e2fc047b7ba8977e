// Products sold by weight, end to end: a simulated terminal with a scale
// behind its serial port, the scale's model driver, the order line in the
// database; failures of the scale store nothing and leave the keys to the
// waiter.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/MicroTerminal.Base.h"
#include "support/AppFixture.h"

using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;
using termsim::ScaleState;

namespace {

class WeighedProducts : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    void TearDown() override { apptest::RecarregaDadosDemo(); }

    static void ComBalanca(const std::string& ip, const std::string& modelo) {
        Sql("insert into microterminal (ip, usabalanca, modelobalanca, portabalanca) values ('" + ip +
            "', true, '" + modelo + "', 1)");
    }
    static int Pedidos(Terminal& t, Programa& p, int n) {
        EXPECT_TRUE(p.Espera([&] { return t.Sim().ScaleRequests() >= n; })) << "scale request " << n;
        return t.Sim().ScaleRequests();
    }
    static long NoLog(Programa& p, const std::string& texto) {
        const auto& log = p.Log();
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& l) { return l.find(texto) != std::string::npos; });
    }
};

const Tela kAguardando{"Aguardando Peso", ""};
const Tela kMesa{"Mesa: ", ""};

TEST_F(WeighedProducts, ToledoWeightBecomesTheQuantityWhileUnstableAndOverloadStoreNothing) {
    ComBalanca("127.0.0.40", "Toledo");
    Programa p;
    Terminal t(p, "127.0.0.40");
    t.Conecta();
    t.Envia("1");

    struct Passo {
        ScaleState estado;
        const char* qual;
    } falhas[] = {{ScaleState::Unstable, "unstable"}, {ScaleState::Overload, "overload"}};
    int pedidos = 0;
    for (const auto& f : falhas) {
        t.Sim().SetScale(f.estado, 0);
        if (pedidos == 0)
            t.Envia("456"); // a product sold by the kilogram
        else
            t.Enter(); // asks the scale again
        pedidos = Pedidos(t, p, pedidos + 1);
        p.Pump(300);
        EXPECT_EQ(t.TelaAtual(), kAguardando) << f.qual;
        EXPECT_EQ(Sql("select count(*) from produtopedido"), "0") << f.qual;
    }

    t.Sim().SetWeightReply("\x02"
                           "000500\x03"); // 0.5 kg, six digits of grams
    t.Enter();
    EXPECT_EQ(t.EsperaTela({"Buffet por Quilo", "Q: 0,5 R$ 29,95"}),
              (Tela{"Buffet por Quilo", "Q: 0,5 R$ 29,95"}));
    t.Enter();
    EXPECT_EQ(Sql("select codproduto, quantidade, valortotal from produtopedido"), "456|0.5|29.95");
}

TEST_F(WeighedProducts, AfterAScaleTimeOutTheNextKeysAreKeysAgain) {
    ComBalanca("127.0.0.41", "Toledo");
    Programa p;
    Terminal t(p, "127.0.0.41"); // the scale never answers
    t.Conecta();
    t.Envia("2");
    t.Envia("456");
    Pedidos(t, p, 1);
    ASSERT_TRUE(p.Espera([&] { return NoLog(p, "RecebePeso: -9") == 1; }));
    EXPECT_EQ(t.TelaAtual(), kAguardando);

    // A digit is typed text, not a weight of five grams.
    t.Digita("5");
    p.Pump(200);
    EXPECT_EQ(t.TelaAtual(), (Tela{"Aguardando Peso", "5"}));
    ASSERT_NE(p.Dialogo("127.0.0.41"), nullptr);
    EXPECT_EQ(p.Dialogo("127.0.0.41")->Peso(), 0);

    // Enter asks again; after that time-out too, Escape leaves the wait.
    t.Enter();
    Pedidos(t, p, 2);
    ASSERT_TRUE(p.Espera([&] { return NoLog(p, "RecebePeso: -9") == 2; }));
    t.Escape();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "0");
}

} // namespace
